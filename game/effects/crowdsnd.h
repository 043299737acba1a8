// The crowd's cheer when spectator groups stand near the player's car, the storm's thunder after
// each lightning flash, and a one-off special sample the car model asks for, all on one mixer
// channel of its own. The groups are the stage's type-14 positions. Once a stage's first thunder
// has sounded the crowd is not heard again in it; each load starts without it. Everything runs
// on the tick.
#pragma once

#include "engine/include/dk_types.h"

// Opens the channel and loads the crowd and special waves, and on a rain stage the two claps and
// two rumbles. Called by the stage loader.
void CrowdNoise_Load(void);
BOOL CrowdNoise_Init(void);
BOOL CrowdNoise_Destroy(void);

// One tick of the crowd and the thunder.
void CrowdNoise_Update(void);
// The special sample: started at full volume (the channel stopped first), and its mark cleared by
// a later call once the channel is idle.
void CrowdNoise_PlayAbduct(void);
// The channel stopped; the channel stopped in the views inside or on the car (types 2 to 4).
// Nothing calls them.
void CrowdNoise_Stop(void);
void CrowdNoise_StopForView(int nType);

// The channel (-1 before a load).
int CrowdNoise_GetChannel(void);

// Test hooks: the marks, the first wave, the thunder's source (the weather's by default) and
// everything back to the start.
struct CrowdNoiseState
{
    BOOL boInitialised;
    BOOL boCrowdPlaying;
    BOOL boSpecialPlaying;
    BOOL boThunder;
    int nFirstWave;
    int nWaves; // the waves loaded
};
CrowdNoiseState CrowdNoise_GetStateForTests(void);
void CrowdNoise_SetThunderForTests(BOOL (*pfnDue)(void), void (*pfnPick)(int*, int*));
// A channel taken as loaded with no waves (the mixer may be closed).
void CrowdNoise_SetChannelForTests(int nChannel);
void CrowdNoise_ResetForTests(void);
