// The engine sound of the local players' cars. Each car heard (car 0, and car 1 when two
// players share the screen) owns eight mixer channels from the stage's first one:
//
//   0, 1  the idle pair (front, rear), at the samples' own pitch below 3,000 revs
//   2, 3  the mid pair, pitched by the revs
//   4     the whine, pitched by the road speed while the throttle is held open
//   5, 6  the high pair, pitched by the revs, loud with the throttle
//   7     the transients: the gear clunk, pops, lift-off crackle and the starter
//
// Both cars play the first player's engine set (the car code picks one of twelve). The pitches
// come from four rev tables of truncated hertz; every volume goes through the car class of the
// mixing helpers, weighted left and right by the car's place before the camera.
//
// The sound runs on the thread that runs the tick; the level calls of the pause and the finish
// may come from the main thread, so the words they read are atomic and the mixer locks for
// itself. The sound reads the car records and never writes them. A car index other than 0 or 1
// is refused by every call, and a car whose channels were not opened this stage (car 1 with
// one player) is left alone. Its random draws come from a sequence of its own, so that the
// game's (which the race's computer car and cameras draw from) does not hang on the sound.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"

#define CARSOUND_CARS 2
#define CARSOUND_CHANNELS 8
#define CARSOUND_SAMPLES 14
#define CARSOUND_SETS 12

// The channels of a car, by their place in its eight.
#define CARSOUND_IDLE_FRONT 0
#define CARSOUND_IDLE_REAR 1
#define CARSOUND_MID_FRONT 2
#define CARSOUND_MID_REAR 3
#define CARSOUND_WHINE 4
#define CARSOUND_HIGH_FRONT 5
#define CARSOUND_HIGH_REAR 6
#define CARSOUND_TRANSIENT 7

// The samples of a set, in the order they load (wave numbers from the first).
#define CARSOUND_WAVE_IDLE_FRONT 0
#define CARSOUND_WAVE_IDLE_REAR 1
#define CARSOUND_WAVE_MID_FRONT 2
#define CARSOUND_WAVE_MID_REAR 3
#define CARSOUND_WAVE_WHINE 4
#define CARSOUND_WAVE_HIGH_FRONT 5
#define CARSOUND_WAVE_HIGH_REAR 6
#define CARSOUND_WAVE_CHATTER 7
#define CARSOUND_WAVE_POP_LOOP 8 // four, 8..11
#define CARSOUND_WAVE_IGNITION 12
#define CARSOUND_WAVE_GEAR 13

// One tick's engine as the sound hears it: revs 2000..8500, road speed 0..260, gear 0..6 (7,
// reverse, and anything outside sounds as first after the gear clunk's test), throttle
// 0..100; with either flag set the whine keeps its pitch and its volume is left alone (the
// tick sets both to 0).
struct CarSoundInput
{
    int32_t nRevs;
    int32_t nSpeed;
    int32_t nGear;
    int32_t nThrottle;
    int32_t nFlag1;
    int32_t nFlag2;
};

// The stage's engine sound: the set by the first player's car code, the fourteen samples from
// "sounds\car\" under the disc root, car 0's channels (and car 1's with two players), then
// CarSound_Init. Called by the stage loader.
void CarSound_Load(void);
// Puts both cars' engine state back to its start, presets the levels of each car loaded and
// registers CarSound_Destroy.
void CarSound_Init(void);
BOOL CarSound_Destroy(void);

// Once a tick for each car heard, after its pan: the starter, the start sequence, and the
// engine from the car's records.
void CarSound_Update(int nCar);
// Sets the positions, pitches and volumes of the car's eight channels from the input.
void CarSound_DoEngineSound(const CarSoundInput* pInput, int nCar);
// Slews the car's volume throttle towards the throttle: up 20 a call at most, down 10.
void ThrottleVolumeAdjust(int nThrottle, int nCar);
// Sets the car's playing channels to the level (0..127) times the game's level byte / 128;
// 0 silences the car until its next update.
void CarSound_SetLevel(int nLevel, int nCar);
// The second turn of an alternating game: car 0's levels preset again as CarSound_Init does.
void CarSound_RestoreVolume(void);
// The high table's hertz for revs 2200..8500, else 11,025. Nothing calls it.
int CarSound_HighRangeFrequency(int nRevs);
// Called when a car is put back on the road; does nothing.
void CarSound_Nothing(int nCar);

// The four rev tables, for tests: a value in the table's range maps to a step, else -1; each
// step has its hertz and its volume in percent.
enum CarSoundTable
{
    CARSOUND_TABLE_IDLE,
    CARSOUND_TABLE_MID,
    CARSOUND_TABLE_HIGH,
    CARSOUND_TABLE_WHINE,
};
int CarSound_TableStep(CarSoundTable eTable, int nValue);
int CarSound_TableFrequency(CarSoundTable eTable, int nStep);
int CarSound_TableVolume(CarSoundTable eTable, int nStep);

// Test hooks.
// The engine set chosen by a car code (0..15), and whether the code is a small car's.
int CarSound_SetForCarCode(int nCarCode);
BOOL CarSound_IsSmallCarCode(int nCarCode);
// What the last load chose: the set, the small-car flag, the first wave and first channel;
// whether the car's channels are open, and the module initialised.
int CarSound_GetSetForTests(void);
BOOL CarSound_IsSmallCarForTests(void);
int CarSound_GetFirstWaveForTests(void);
int CarSound_GetFirstChannelForTests(void);
BOOL CarSound_IsCarLoadedForTests(int nCar);
BOOL CarSound_IsInitialisedForTests(void);
// A car's engine state as the last update left it.
struct CarSoundCarForTests
{
    int nSlewedThrottle;
    int nVolumeThrottle;
    int nDipStep;
    int nWhineRamp;
    int nWhineLevel;
    int nGearChangeFrames;
    int nLastGear;
    int nViewType;
    BOOL boIgnitionLooping;
    BOOL boClunkPending;
    BOOL boPopsActive;
    BOOL boLiftOffArmed;
    BOOL boChatterPlaying;
    int nLiftOffVolume;
    int nStarterTicks;
};
CarSoundCarForTests CarSound_GetCarForTests(int nCar);
// Starts the sound's own random sequence (the engine's generator, apart from the game's) from a
// seed; each stage's set-up starts it from 1.
void CarSound_SeedForTests(unsigned int uSeed);
// The engine-off and starter flags of a car, which the car model has no words for: while the
// engine is off the starter turns it over with the ignition sample.
void CarSound_SetEngineOffForTests(int nCar, BOOL boEngineOff, BOOL boStarter);
// Everything back to before the first load, and the counts below cleared.
void CarSound_ResetForTests(void);
// The calls since the last reset: loads, rescues (and the car of the last), level settings
// (and the last one's arguments).
int CarSound_GetLoadCallsForTests(void);
int CarSound_GetNothingCallsForTests(void);
int CarSound_GetLastNothingCarForTests(void);
int CarSound_GetSetLevelCallsForTests(void);
int CarSound_GetLastLevelForTests(void);
int CarSound_GetLastLevelPlayerForTests(void);
