// The sky: the sun's lens flare on clear days, the moon and stars of a clear night, and the tint
// of a view in water; and the camera's projection of a world point onto the screen.
//
// Threads: the night sky turns on the tick (Sky_StepNight); Sky_InterpolateLight blends the last
// two ticks' turn inside the critical section into the frame's own copy, which alone the drawing
// reads. The flare, the water view and their loads are the frame's.
#pragma once

#include <cstdint>

#include "engine/common/matrixop.h"
#include "engine/include/dk_types.h"

struct DK_ACTOR;
struct DK_RECT;

// The night sky's turn at the frame's tick fraction, for the frame's drawing.
void Sky_InterpolateLight(int32_t xFraction);

// Projects a world point through the camera (its world matrix: side, up and forward rows, then
// its position) with the device's projection onto the whole screen, as the renderer maps its
// viewport: pOut[0] and pOut[1] are the pixel column and row, 16.16. FALSE, with nothing
// written, for a point at or behind the camera's plane, without a camera or without a screen.
BOOL Sky_ProjectPoint(int32_t* pOut, const DK_VECTOR* pPoint, const DK_ACTOR* pCamera);

void Sky_LoadLensFlare(void);
void Sky_LoadNightSky(void);
void Sky_StepNight(void);
// The viewport's rectangle, its camera and the sky's point (the camera raised by the horizon).
void Sky_DrawLensFlare(const DK_RECT* pRect, DK_ACTOR* pCamera, const DK_VECTOR* pSkyPoint);
void Sky_DrawNightSky(const DK_RECT* pRect, DK_ACTOR* pCamera, const DK_VECTOR* pSkyPoint);
void Effects_DrawWaterView(const DK_RECT* pRect, DK_ACTOR* pCamera, int nPlayer);

// The flare's state, for the tests.
#define SKY_FLARE_ELEMENTS 14
struct SkyFlare
{
    int32_t axSun[2]; // the sun's screen point, pixels 16.16
    int32_t xFade;    // F: 1.0 while the sun showed in the last sample, 0 hidden
    uint8_t uChainAlpha;
    uint8_t uGlareAlpha;
    uint8_t auChainColour[4];
    uint8_t auGlareColour[4];
    uint8_t auThreshold[3];
    uint8_t auSampled[4];                     // the colour sampled at the sun point
    int32_t axElement[SKY_FLARE_ELEMENTS][2]; // where each chain element went, pixels 16.16
    int nDrawn;                               // sprites and blits queued by the last draw
};
SkyFlare* Sky_GetFlareForTests(void);
// The chain alpha and the glare alpha for a sun r pixels (16.16) from the viewport's centre.
uint8_t Sky_ChainAlpha(int32_t xR, int32_t xFade);
uint8_t Sky_GlareAlpha(int32_t xR, int32_t xFade);
// Whether a sampled colour (R | G << 8 | B << 16) reaches the thresholds.
BOOL Sky_SunVisible(uint32_t uSample, const uint8_t* pThreshold);
// Test hook: the sample the next flare draws take in place of the device's (-1: the device's).
void Sky_SetSampleForTests(int64_t nSample);

// The night sky, for the tests: 100 stars (azimuth 65536 a turn, elevation a 16.16 fraction of a
// quarter turn up from the horizon, brightness), the tick's turn and its speed.
#define SKY_STARS 100
#define SKY_FIXED_STARS 7
struct SkyStar
{
    uint16_t uAzimuth;
    int32_t xElevation;
    uint8_t uBrightness;
};
struct SkyNight
{
    SkyStar aStar[SKY_STARS];
    uint32_t uTurn, uPreviousTurn; // 16.16 of azimuth units: one turn wraps the word
    int32_t xSpeed, xTargetSpeed;  // 16.16 azimuth units a tick
    uint32_t uFrameTurn;           // the frame's blend
};
SkyNight* Sky_GetNightForTests(void);
// Sets the night sky's tick sequence (the load starts it from 1).
void Sky_SeedNightForTests(unsigned int uSeed);
// The water view's depth counter for a player, and the bubbles showing.
int Sky_GetWaterDepthForTests(int nPlayer);
int Sky_GetBubblesForTests(void);
// The sun, halo, chain, moon and star sprites drawn since the last call, taken.
int Sky_TakeDrawnForTests(void);
void Sky_ResetForTests(void);
