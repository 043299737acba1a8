// Brake-lamp trails: under one option, outside two-player games, the two brake lamps leave
// fading red ribbons in the world. The two trails are shared by every car that places its brake
// lamps; the car lights feed and draw them.
#pragma once

#include <cstdint>

#include "engine/common/matrixop.h"
#include "engine/include/dk_types.h"

struct CarBody;

#define TRAIL_POINTS 20

// Lamp 0 or 1's new world position: a car moved more than 4.0 on an axis since the last
// recorded position restarts the trail at the point; otherwise the trail shifts back one place.
void Lights_UpdateTrail(const CarBody* pBody, const DK_VECTOR* pPoint, int nLamp);
// Lamp 0 or 1's ribbon in the viewport of nView: 19 segments fading from 200 toward 10.5.
void Lights_DrawTrail(int nView, int nLamp);
// Where the last drawn car was (its body actor's local position).
void Lights_SetTrailCarPosition(const DK_VECTOR* pPosition);

// Test hooks: a trail's points and widths; the segments drawn since the reset with the last
// one's alphas and colours; a fresh start with the trails' own random sequence seeded.
void Lights_GetTrailForTests(int nLamp, DK_VECTOR* pPoints, int32_t* pxWidths);
struct TrailDrawRecord
{
    int nSegments;
    int nTriangles;
    int anFirstAlpha[2];            // the first segment's near and far alphas
    int anLastAlpha[2];             // the last segment's
    uint8_t auLastColours[4][3][4]; // the last segment's triangles' vertex colours
    DK_VECTOR aLastPoints[6];
};
TrailDrawRecord Lights_GetTrailDrawRecordForTests(void);
void Lights_ResetTrailsForTests(unsigned int uSeed);
