// Weather: rain and snow as a cloud of particles that travels with each viewport's camera,
// pushed by a gusting wind; the stage's fog; and the storm's lightning, whose thunder the crowd
// sounds play.
//
// Threads: the set-up runs while the stage loads; the wind, the count, the lightning's step, the
// particles' move and every drawing run in the frame on the main thread (they count displayed
// updates, and read nothing the tick writes but the frame's copy). The tick asks only for the
// thunder: Weather_IsThunderDue takes the latched mark in one atomic exchange, so each flash's
// thunder is heard once whatever the frame and tick rates.
#pragma once

#include <cstdint>

#include "engine/common/matrixop.h"
#include "engine/include/dk_types.h"

struct DK_ACTOR;
struct DK_TEXTURE;

// Whether the stage is wet, from the stage's conditions (whatever the weather option, and
// before the weather's set-up): not under the night light type 8; rain and snow unless of
// severity 1; fog always.
BOOL Weather_IsWetStage(void);
// The severity a stage's time type stands for: 1..3, anything else 1.
int Weather_Severity(int nTime);

#define WEATHER_RAIN 3
#define WEATHER_SNOW 4
#define WEATHER_FOG 5
#define WEATHER_VIEWPORTS 2
#define WEATHER_PARTICLES 200

// The stage's weather and its severity, as the set-up chose them.
extern int gnWeatherType;
extern int gnWeatherSeverity;
// The stage's weather from player 1's camera, the weather type and the time of day (the
// severity).
void InitialiseWeather(DK_ACTOR* pCamera, int nWeather, int nTime);
void Weather_UpdateWind(void);
void Weather_UpdateCount(void);
// The weather particles' move in the viewport of the camera and player.
void Weather_Move(DK_ACTOR* pCamera, int nPlayer);
void Weather_Draw(int nPlayer);
void Weather_ResetLightning(void);
void Weather_UpdateLightning(void);
void Weather_DrawLightning(void);
// The flash's alpha this update (0 while not flashing).
uint8_t Weather_GetFlashAlpha(void);
// What the drawing drew since the last call (the particles, the flash's alpha), taken.
void Weather_TakeDrawnForTests(int* pnParticles, int* pnFlashAlpha);

// The thunder: TRUE once for each flash, when its thunder is due (taking the mark); then the
// sample (0, 1 the claps, 2, 3 the rumbles) and volume by the taken flash's distance. The tick
// asks; the sample's choice between the two of its kind has a sequence of its own.
BOOL Weather_IsThunderDue(void);
void Weather_PickThunderSample(int* pnSample, int* pnVolume);

// The stage's fog as the set-up chose it (for the tests).
struct WeatherFog
{
    BOOL boOn;
    int32_t xStart, xEnd; // 16.16
    float fDensity;
    int32_t xValue; // the horizon's fog distance
    uint8_t auColour[4];
};
// The fog's choice by weather, severity, light setting (the low four bits of the light byte) and
// light type.
WeatherFog Weather_ChooseFog(int nWeather, int nSeverity, int nLightSetting, int nLightType);

// What the tests look at.
struct WeatherWind
{
    int nDirection, nTargetDirection; // 4096 a turn
    int32_t xStrength, xTargetStrength;
    int nGustCounter, nGustLimit;
    BOOL boCalm; // a calm runs: at its end the next gust is drawn
    DK_VECTOR Vector;
};
struct WeatherLightning
{
    BOOL boFlashing;
    int16_t nCounter;
    int nPattern;
    int16_t nThunderCountdown;
    int16_t nThunderDelay;
};
struct WeatherViewport
{
    DK_VECTOR aOffset[WEATHER_PARTICLES]; // from the box's centre
    uint8_t auAlpha[WEATHER_PARTICLES];
    DK_VECTOR Centre;
    DK_VECTOR LastCamera;
    BOOL boPlaced;
};
struct WeatherCount
{
    int nBase;    // the severity's count (halved in a split screen)
    int nSlots;   // the particles moved
    int nVisible; // drawn
    int nTarget;  // what the visible count moves towards
    int nTimer;   // updates to the next renewal
    int32_t xVisibleFraction;
    int32_t xFall; // the fall a move, from the visible fraction and the weather's pair
};
WeatherWind* Weather_GetWindForTests(void);
WeatherLightning* Weather_GetLightningForTests(void);
WeatherViewport* Weather_GetViewportForTests(int nViewport);
WeatherCount* Weather_GetCountForTests(void);
// The weather's own frame sequence started again from a seed (the set-up starts it from 1), the
// state back to nothing set up, and the snow's texture.
void Weather_SeedForTests(unsigned int uSeed);
void Weather_ResetForTests(void);
DK_TEXTURE* Weather_GetSnowTexture(void);
// The camera cut the frame's copy saw for a player (the move skips such a pass).
void Weather_SetCameraCutForTests(int nPlayer, BOOL boCut);
