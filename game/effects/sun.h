// Ambient light and the sun. So far the stage's ambient light and the sun data's loader, which
// the stage loading calls with the stage's ".shp" file.
#pragma once

// Loads the sun data of the stage; a missing file leaves the defaults. Keeps nothing yet
// (records the call).
void Sun_LoadData(const char* pszPath);

// Test hooks: the calls since the reset.
int Sun_GetLoadCallsForTests(void);
void Sun_ResetForTests(void);

// The stage's start: the stage conditions looked up, the stage's own face colours switched on
// for the loads to come, and the conditions' track colours as the renderer's ambient light.
void InitialiseAmbientLight(void);

#include <cstdint>

#include "engine/common/matrixop.h"
#include "engine/include/dk_types.h"

// The sun of the stage: a point 100 units toward it (16.16) and the shadows' strength (16.16,
// 0 when the sun is high). A stage without a sun record has (50.0, 75.0, 75.0) and 1.0.
void Sun_SetVector(int32_t x, int32_t y, int32_t z);
DK_VECTOR Sun_GetVector(void);
int32_t Sun_GetStrength(void);
// Test hook: the strength the next calls answer.
void Sun_SetStrengthForTests(int32_t xStrength);
