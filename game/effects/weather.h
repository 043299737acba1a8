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

// The thunder: TRUE once for each flash, when its thunder is due (taking the mark); then the
// sample (0, 1 the claps, 2, 3 the rumbles) and volume by the taken flash's distance. No
// lightning runs yet: never due.
BOOL Weather_IsThunderDue(void);
void Weather_PickThunderSample(int* pnSample, int* pnVolume);
