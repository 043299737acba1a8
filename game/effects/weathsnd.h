// The weather's noise on one mixer channel of its own: rain on the roof in the views inside the
// car (camera types 3 and 4), its pitch rising and its level falling with speed, and the hiss of
// wet tyres in the other views. Every volume passes 66 percent of the wanted level to the car
// class. The rain wave loads on a rain stage (weather type 3), the wet wave when the stage's
// surface file holds a wet surface; each plays only when it loaded. Everything runs on the tick
// but the pause's stop (through SurfaceNoise_StopAll), which reads the channel.
#pragma once

#include "engine/include/dk_types.h"

// Opens the channel, loads the rain and wet waves the stage needs and starts the rain at once in
// the views inside the car. Called by the stage loader after the surface noise.
void WeatherNoise_Load(void);
BOOL WeatherNoise_Init(void);
BOOL WeatherNoise_Destroy(void);

// One tick of the weather's noise, and its stop.
void WeatherSounds(void);
void WeatherNoise_Stop(void);
// The camera director's news of a change of camera type.
void WeatherNoise_OnViewChange(int nOldType, int nNewType);

// The channel (-1 before a load).
int WeatherNoise_GetChannel(void);

// Test hooks: what the tick keeps (the waves relative to the first, -1 for none), and everything
// back to the start.
struct WeatherNoiseState
{
    BOOL boInitialised;
    BOOL boRaining;
    int nLevel;
    int nFirstWave;
    int nRainWave, nWetWave;
};
WeatherNoiseState WeatherNoise_GetStateForTests(void);
void WeatherNoise_ResetForTests(void);
