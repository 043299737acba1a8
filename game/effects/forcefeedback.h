// The game's force feedback: six standing effects on the engine's force-feedback device,
// created once a stage and then only re-tuned every tick.
//
//   slot  effect                              tuned by
//   0     sine, the jolt of a collision       its gain: the jolt's level, decaying
//   1     constant force, the impact          gain and direction: the impact's level and bearing
//   2     spring                              nothing (both coefficients 0)
//   3     damper                              its coefficient: the road's damping
//   4     constant force, the steering pull   gain and direction: the pull's size and side
//   5     sine, the surface's vibration       gain and sample period
//
// Each player (0..7; the local players are 0 and 1, but the collision code names any car) has
// a record of levels and of the values sent; a tick sends only what changed since the tick
// before, and the pause's silence sends the gains as 0, so that the next tick sends the live
// ones again. Values are the device's: gains and magnitudes 0..10000, directions in hundredths
// of a degree, periods in microseconds; the game's arithmetic is 16.16.
//
// Everything runs on the tick but the effects' creation and start, which the stage set-up
// makes; the engine's layer locks for itself. A device that is missing, or an effect the
// device refused, takes the calls and does nothing.
#pragma once

#include <array>
#include <cstdint>

#include "engine/common/matrixop.h"
#include "engine/include/dk_types.h"

#define FORCEFEEDBACK_PLAYERS 8
#define FORCEFEEDBACK_EFFECTS 6
#define FORCEFEEDBACK_SURFACES 120

// The slots, in the order the effects are made.
#define FF_SLOT_JOLT 0
#define FF_SLOT_IMPACT 1
#define FF_SLOT_SPRING 2
#define FF_SLOT_DAMPER 3
#define FF_SLOT_STEERING 4
#define FF_SLOT_VIBRATION 5

// The player's force-feedback bit: value 8 of the player record's controller option byte.
#define FF_OPTION_BIT 0x08

// Per surface id: the damper's base, the vibration's magnitude and period, and the damper's
// loss with speed.
struct SurfaceForceFeedback
{
    int32_t nDampingBase;
    int32_t nVibration;
    int32_t nPeriod;
    int32_t nSpeedTerm;
};
extern const std::array<SurfaceForceFeedback, FORCEFEEDBACK_SURFACES> gaSurfaceForceFeedback;
// The row of a wheel's surface id; an id outside 0..119 reads a row of zeros.
const SurfaceForceFeedback& ForceFeedback_SurfaceRow(int nSurface);

// The stage's six effects, silent, made afresh on whatever the engine held before (InitStage).
void ForceFeedback_CreateEffects(void);
// Starts the six effects when player 0 (or with two players on one screen, either player) has
// force feedback on (the stage's display set-up).
void ForceFeedback_StartEffects(void);
// Stops the six effects (end of stage, exit pan).
void ForceFeedback_StopEffects(void);
// Every player's gains to 0 (the pause); the tick after sends the live ones again.
void ForceFeedback_Silence(void);

// A jolt on the car's player's device: strength and length (the decay's scale) 16.16. Below 0.1
// nothing; above 1.0 as 1.0; a weaker jolt never restarts a stronger one; it lasts 0.2 s times
// its strength over its length at either tick rate.
void ForceFeedback_Jolt(int nCar, int32_t xStrength, int32_t xLength);
// A directional impact along the world direction, its bearing taken in the car's frame;
// nSkipIfWheel set, a wheel's device takes none.
void ForceFeedback_Impact(int nCar, const DK_VECTOR* pDirection, int32_t xStrength, int32_t xLength,
                          int nSkipIfWheel);
// One tick of the player's effects (0 or 1): road damping, vibration, the jolt's and impact's
// decay and the steering pull from the car's records, and what changed sent.
void ForceFeedback_Update(int nPlayer);

// Test hooks: what was asked since the last reset; the starts; whether the effects run; the
// values a player's record holds to send; everything back to before the first stage.
struct ForceFeedbackCall
{
    int nCar;
    DK_VECTOR Direction; // impacts only
    int32_t xStrength;
    int32_t xLength;
    int nFlag; // impacts only
};
int ForceFeedback_GetJoltCallsForTests(void);
ForceFeedbackCall ForceFeedback_GetLastJoltForTests(void);
int ForceFeedback_GetImpactCallsForTests(void);
ForceFeedbackCall ForceFeedback_GetLastImpactForTests(void);
int ForceFeedback_GetStartCallsForTests(void);
BOOL ForceFeedback_IsRunningForTests(void);
struct ForceFeedbackValues
{
    int32_t nJoltLevel;
    int32_t nJoltDecay;
    int32_t nImpactLevel;
    int32_t nImpactDecay;
    int32_t nImpactDirection;
    int32_t nDamping;
    int32_t nSteering;
    int32_t nSteeringDirection;
    int32_t nVibration;
    int32_t nPeriod;
};
ForceFeedbackValues ForceFeedback_GetValuesForTests(int nPlayer);
void ForceFeedback_ResetForTests(void);
