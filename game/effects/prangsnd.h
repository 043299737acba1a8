// The crash sounds of the player's car, on five channels of their own from the stage's first:
//
//   0     impacts: a swipe for a light one up to a heavy collision, by the strength
//   1     the struck object's layer: placed and levelled with the impact, never started
//   2, 3  landings and body scrapes, in turn
//   4     breaking parts: headlights, the windscreen, a mirror
//
// and the start's countdown, which the pre-race module plays on the co-driver's channel. The 48
// waves load from "sounds\prangs\" and "sounds\accident\" under the disc root; every level goes
// through the car class of the mixing helpers, scaled by car 0's distance from its camera and
// placed by the contact point's bearing. The crash-sounds-off bit silences all of it. Everything
// runs on the tick; the pause menu reads the channel and the first wave from the main thread.
// Random draws come from a sequence of the module's own: some are made only while a channel is
// idle, which on a sound device follows the wall clock, and the game's must not.
#pragma once

#include <cstdint>

#include "engine/common/matrixop.h"
#include "engine/include/dk_types.h"
#include "game/data/gamedata.h"

#define PRANGSND_CHANNELS 5
#define PRANGSND_SAMPLES 48
#define PRANGSND_VOLUME 32000

// The channels, by their place in the five.
#define PRANGSND_IMPACT 0
#define PRANGSND_OBJECT 1
#define PRANGSND_LANDING_A 2
#define PRANGSND_LANDING_B 3
#define PRANGSND_PARTS 4

// The waves, by their place in the 48.
#define PRANGSND_WAVE_SWIPE 0   // 0-3, then the collisions 4-9
#define PRANGSND_WAVE_OBJECT 10 // 10-26, object kinds 1-17
#define PRANGSND_WAVE_ROLL 27   // 27-31
#define PRANGSND_WAVE_HEADLIGHT 32
#define PRANGSND_WAVE_SCREEN 34
#define PRANGSND_WAVE_MIRROR 35
#define PRANGSND_WAVE_ACCIDENT 36 // 36-47, the co-driver's remarks

// The bit that silences the crash sounds; a cheat's, seen in every game mode.
inline constexpr GameOption OPTION_CRASH_SOUNDS_OFF = {39, 0};

// Opens the five channels at the crash volume, loads the 48 waves and initialises the module.
// Called by the stage loader.
void PrangSnd_Load(void);
// The landing channel back to the first, nothing airborne or touching; registers
// PrangSnd_Destroy.
void PrangSnd_Init(void);
BOOL PrangSnd_Destroy(void);

// An impact of the strength (16.16, clamped to 0..0.99) at the world point: while the impact
// channel is idle the strength's tenth picks its wave; its hundredth sets the level. An object
// kind 1..16 (nSound's low byte; 0 is the car on the ground) places and levels the object
// channel too.
void PrangSnd_PlayImpact(int32_t xStrength, const DK_VECTOR* pPoint, int nSound);
// A breaking part at the world point: kind 2 the windscreen, 3 a mirror, any other a headlight.
void PrangSnd_PlayObjectHit(int32_t nKind, const DK_VECTOR* pPoint);
// Once a tick with one player: a landing after more than five ticks with all four wheels off
// the ground, louder the longer the flight (full after 35); a top corner of the body touching
// down.
void PrangSnd_Update(void);
// The start's countdown: the sample for the lights left, and the "go".
void PrangSnd_PlayCountdown(int nLightsLeft);
void PrangSnd_PlayGo(void);

// Nothing calls these: all five channels stopped; the co-driver's remarks on an accident of a
// kind (one time in six; a particular one for kind 3) and at random, each only while the
// co-driver is silent; the last object struck shown on the first debug line.
void PrangSnd_StopAll(void);
void PrangSnd_AccidentRemark(int nKind);
void PrangSnd_RandomRemark(void);
void PrangSnd_PrintDebug(void);

// The crash sounds' first channel and the wave number of their first sample (-1 before they
// are loaded), which the pause menu's sound page plays from as a preview.
int PrangSnd_GetChannel(void);
int PrangSnd_GetFirstSample(void);

// Test hooks: what was asked since the last reset.
struct PrangSndCall
{
    int32_t nValue; // the strength of an impact, the kind of an object hit
    DK_VECTOR Point;
    int nSound; // impacts only
};
int PrangSnd_GetImpactCallsForTests(void);
PrangSndCall PrangSnd_GetLastImpactForTests(void);
int PrangSnd_GetObjectHitCallsForTests(void);
PrangSndCall PrangSnd_GetLastObjectHitForTests(void);
// The channel and first sample as a test sets them (the module then plays nothing of its own),
// the loads, the landing channel next in turn, the debug text; the countdown's calls and their
// lights left in order (at most 8 kept) and the "go"s; the module's random sequence from a seed;
// everything back to before the first load.
void PrangSnd_SetSoundForTests(int nChannel, int nFirstSample);
int PrangSnd_GetLoadCallsForTests(void);
int PrangSnd_GetLandingChannelForTests(void);
const char* PrangSnd_GetDebugTextForTests(void);
int PrangSnd_GetCountdownCallsForTests(void);
int PrangSnd_GetCountdownLightsForTests(int nCall);
int PrangSnd_GetGoCallsForTests(void);
void PrangSnd_ResetCountdownForTests(void);
void PrangSnd_SeedForTests(unsigned int uSeed);
void PrangSnd_ResetForTests(void);
