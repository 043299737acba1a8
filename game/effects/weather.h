// Weather particles and fog. So far the wet-stage question the car set-up asks, and the seams
// the effects manager calls, which do nothing yet: the stage's weather set-up, the wind, the
// weather particles' count, move and drawing, and the lightning's step and flash.
#pragma once

#include "engine/include/dk_types.h"

struct DK_ACTOR;

BOOL Weather_IsWetStage(void);

// Test hook: what the next calls answer (FALSE until set).
void Weather_SetWetForTests(BOOL boWet);

// The stage's weather and its severity, as the set-up chose them.
extern int gnWeatherType;
extern int gnWeatherSeverity;
// The stage's weather from player 1's camera, the weather type and the time of day.
void InitialiseWeather(DK_ACTOR* pCamera, int nWeather, int nTime);
void Weather_UpdateWind(void);
void Weather_UpdateCount(void);
// The weather particles' move in the viewport of the camera and player.
void Weather_Move(DK_ACTOR* pCamera, int nPlayer);
void Weather_Draw(int nPlayer);
void Weather_UpdateLightning(void);
void Weather_DrawLightning(void);

// The weather's shared table of 23 random fractions (16.16, 0..1.0): the next entry, the index
// wrapping after 22. Zeros until the weather fills it.
int32_t Weather_NextRandomFraction(void);
// Test hook: the table's entries (at most 23) and its index back to 0.
void Weather_SetRandomFractionsForTests(const int32_t* pxFractions, int nCount);
