// Where the in-game sounds are heard from. Once a tick, before the sound modules run, each car
// heard gets three attenuations (its front, centre and rear, by their distance from the player's
// camera), two pans (the front and rear points' bearing in the camera's heading) and a side
// factor (how far the car points along the camera's heading). The sound modules then weight
// their volumes and place their channels through the calls below. The three volume classes
// live in game/data/soundvol.h.
//
// The cars heard are the local players' cars, numbered as their players (0 and 1), each heard
// from its own player's view. Any other car number changes nothing: its volumes come back as
// given and its azimuths are 0. All of it runs on the tick; nothing here feeds the simulation.
#pragma once

#include <cstdint>

#include "engine/common/matrixop.h"

// The attenuation of a source at the listener, and the distance (in whole units) from which a
// source is silent.
#define SOUNDMIX_FULL 1000
#define SOUNDMIX_RANGE 20
// The pans run a quarter turn each way.
#define SOUNDMIX_PAN_LIMIT 1024

// The frequency raised by 2000 Hz in the fast game-speed mode, else as given (a 16-bit value).
int SoundMix_AdjustFrequency(int nFrequency);

// Recomputes the car's attenuations, pans and side factor from its player's view.
void SoundMix_UpdateCarPan(int nCar);

// The volume by the car's centre attenuation; a third of it at least.
int SoundMix_ScaleByDistance(int nCar, int nVolume);
// The volume by the front (left) or rear (right) attenuation, a third of it at least; outside
// the car views a fifth of it times the side factor is taken from the left and given to the
// right, and the result kept within 0..32767.
int SoundMix_LeftVolume(int nCar, int nVolume);
int SoundMix_RightVolume(int nCar, int nVolume);

// The azimuth in degrees (-90..90) of a world point for the car's player: its bearing from the
// camera in the far chase view, from the car in the others.
int SoundMix_PanForPoint(int nCar, const DK_VECTOR* pPoint);
// The azimuths in degrees (-90..90) of the engine (front pan) and the exhaust (rear pan); 0 in
// the views inside or on the car.
int SoundMix_GetEngineAzimuth(int nCar);
int SoundMix_GetExhaustAzimuth(int nCar);

// The replay's music, streamed looping on a channel of its own, and its wave freed. Nothing
// plays it at present.
void SoundMix_StartReplayMusic(void);
void SoundMix_FreeReplayMusic(void);

// Test hooks: the car's values as the last update left them (zeros for another car), and every
// car back to its start.
struct SoundMixCar
{
    int nFrontAttenuation; // 0..1000
    int nCentreAttenuation;
    int nRearAttenuation;
    int16_t nFrontPan; // -1024..1024
    int16_t nRearPan;
    int32_t xSide; // 16.16
};
SoundMixCar SoundMix_GetCarForTests(int nCar);
void SoundMix_ResetForTests(void);
