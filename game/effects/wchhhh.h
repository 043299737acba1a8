// The noise of the local car's tyres on the ground, on four channels of their own from the
// stage's first:
//
//   channel  loose surfaces                      tarmac
//   0        the primary surface's rolling       wheel 0's skid
//   1        the primary surface's skid          wheel 1's skid
//   2        the secondary surface's rolling     wheel 2's skid
//   3        the secondary surface's skid        wheel 3's skid, or the dusty tarmac's rolling
//
// A rolling noise grows with road speed and the number of wheels on a surface, a skid with the
// wheels' slip. Both are chosen by the surface under the wheels (through the sound surface it
// borrows its samples from) and by the view class: 0 inside the car (camera types 1-4 and 10),
// 1 the near chase view (5), 2 any other view. Only the surfaces the stage's ".srf" file names
// are loaded, from "sounds\newsurfs\" under the disc root.
//
// The module reads the car through accessors and never writes a car record: a wheel's surface
// is renamed (90 as 0, 4 as 2, 9 as 14) on its own copy, and an id outside the table reads as a
// surface without samples. Its random draws come from a sequence of its own, started afresh at
// each load. The update, the view change and the loader run on the tick; the stop may come from
// the pause menu on the main thread, and touches only the mixer.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"
#include "game/data/gamedata.h"

#define SURFNOISE_CHANNELS 4
#define SURFNOISE_SURFACES 120
#define SURFNOISE_MAX_SAMPLES 6
// A wave table entry that names no loaded wave.
#define SURFNOISE_NO_WAVE 255
// A pair's surface after its rolling noise has faded out.
#define SURFNOISE_NO_SURFACE 999

// The bit that leaves the surface noise as it is, every channel unchanged.
inline constexpr GameOption OPTION_SURFACE_NOISE_OFF = {38, 1};

// The four kinds of sample, in the order of a surface's counts.
enum SurfaceNoiseKind
{
    SURFNOISE_SKID_INSIDE = 0,
    SURFNOISE_INSIDE = 1,
    SURFNOISE_SKID_OUTSIDE = 2,
    SURFNOISE_OUTSIDE = 3,
};

// The surfaces' tables: the sample counts (skid-inside, inside, skid-outside, outside), the
// volume percent by view class, the sound surface, and the wet surfaces.
struct SurfaceNoiseRow
{
    int8_t anCount[4];
    int8_t anVolume[3];
    int32_t nSoundSurface;
};
const SurfaceNoiseRow& SurfaceNoise_Row(int nSurface); // any id; outside 0..119 a silent row
BOOL SurfaceNoise_IsWetSurface(int nSurface);

// Loads the stage's surface sounds: the path's copy takes the extension "srf", the file's bytes
// mark the sound surfaces used, four channels open and the used surfaces' waves load. A path
// shorter than an extension is refused with a report (no surface is marked, the channels still
// open). Ends with SurfaceNoise_Init.
void SurfaceNoise_Load(const char* pszBasePath);
// The older loader by a table of names, which nothing calls: six channels at volume 0, and the
// named files of each surface the ".srf" holds; it keeps no wave table.
void SurfaceNoise_LoadNamedSamples(const char* pszBasePath);
BOOL SurfaceNoise_Init(void);
BOOL SurfaceNoise_Destroy(void);

// One tick of the tyres' noise.
void SurfaceNoise_Update(void);
// The camera director's news of player nPlayer's (low byte) new camera type: for the first
// player the view class changes and every playing channel stops, so that the next tick starts
// the other class's samples.
void SurfaceNoise_OnViewChange(int nPlayer, int nType);
// Silences the four channels and the weather noise's; in a one-player game only.
void SurfaceNoise_StopAll(void);
// Test hook: the stop's calls (with or without a load).
int SurfaceNoise_GetStopAllCallsForTests(void);

// Whether the stage's surface file holds a wet surface; whether a wheel of the local car is on
// one. Both report being asked before the load, and answer.
BOOL SurfaceNoise_StageHasWetStuff(void);
BOOL WetStuff(void);

void SurfaceNoise_StopChannel(int nChannel);
void SurfaceNoise_PlaySample(int nSurface, int nVariant, int nWave, int nChannel, int nLoop);
BOOL SurfaceNoise_IsChannelPlaying(int nChannel);
// The first of the four channels and the first wave (-1 before a load).
int SurfaceNoise_GetChannel(void);
int SurfaceNoise_GetFirstWave(void);

// Test hooks. What the tick keeps, the loaded wave tables (relative wave numbers,
// SURFNOISE_NO_WAVE for none), the random sequence's seed and everything back to the start.
struct SurfaceNoiseState
{
    BOOL boInitialised;
    BOOL boStageWet;
    int nViewClass;
    int nPrimary, nSecondary;
    int nLastPrimaryStarted, nLastSecondaryStarted;
    int nLastPrimaryWave, nLastSecondaryWave;
    int nPrimaryRolling, nPrimarySkid;
    int nSecondaryRolling, nSecondarySkid;
    int nTarmacRolling;
    BOOL boPrimarySeen, boSecondarySeen, boTarmacSeen;
    uint8_t auLastSurface[8];
    BOOL aboUsed[SURFNOISE_SURFACES];
};
SurfaceNoiseState* SurfaceNoise_GetStateForTests(void);
int SurfaceNoise_GetWaveForTests(int nKind, int nSurface, int nEntry);
void SurfaceNoise_SeedForTests(unsigned int uSeed);
void SurfaceNoise_ResetForTests(void);
