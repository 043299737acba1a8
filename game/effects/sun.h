// Ambient light and the sun. The stage's ambient light, and the sun the stage's ".shp" record
// gives: its colour, its direction (a point 100 units away, y up) and the shadows' strength, which
// falls as the sun climbs. Set while the stage loads and only read afterwards (the shadows, the
// lens flare).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/common/matrixop.h"
#include "engine/include/dk_types.h"

// The fields of the sun record the game reads: the colour word at 4 (red in the low byte, then
// green, then blue), the azimuth at 28 and the elevation angle at 36 (little-endian doubles,
// radians). A record shorter than this is none.
#define SUN_RECORD_SIZE 44
struct SunAngles
{
    uint32_t uColour;
    double dAzimuth;   // radians
    double dElevation; // radians; the height above the horizon is (pi - this), in degrees
};

// Reads a sun record from its bytes: FALSE, with nothing written, for one too short, or whose
// angles are not finite or lie outside -2 pi..2 pi (azimuth) or 0..pi (elevation, the sun on or
// above the horizon).
BOOL Sun_ReadRecord(const uint8_t* pBytes, size_t uSize, SunAngles* pOut);

// Loads the stage's sun record from the file and sets the sun from it; a missing or refused file
// sets the defaults (a refused one is reported).
void Sun_LoadData(const char* pszPath);

// Sets the sun from the record's angles and colour; without one the vector (50, 75, 75) and the
// strength 1.0, the colour left as it was.
void SetSunFromAngles(const SunAngles* pRecord);

// Stores the sun vector (16.16). A zero vector means the sun straight above: (0, 100, 0).
void Sun_SetVector(int32_t xX, int32_t xY, int32_t xZ);

// The sun: its vector towards the sun (16.16, never zero), the shadows' strength (16.16,
// 0..1.5) and its colour (red, green, blue, 255).
const DK_VECTOR* Sun_GetVector(void);
int32_t Sun_GetStrength(void);
// Test hook: the strength the next calls answer.
void Sun_SetStrengthForTests(int32_t xStrength);
const uint8_t* Sun_GetColour(void);

// Test hooks: the loads since the reset, and the sun set back to its program-start state.
int Sun_GetLoadCallsForTests(void);
void Sun_ResetForTests(void);

// The stage's start: the stage conditions looked up, the stage's own face colours switched on
// for the loads to come, and the conditions' track colours as the renderer's ambient light.
void InitialiseAmbientLight(void);
