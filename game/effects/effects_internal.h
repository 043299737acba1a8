// What the effects' own files share: the frame's copy of the tick's effects, the module's
// random sequence, the scene light and the 16.16 helpers.
#pragma once

#include <cstdint>

#include "engine/include/dk_ff.h"
#include "game/effects/effects.h"
#include "game/effects/surface.h"
#include "game/vehicle/carmodel.h"
#include "game/vehicle/trigger.h"

namespace effects
{

constexpr int32_t ONE = DK_FIXED_ONE;
// A decimal of the tables as 16.16: the value x 65,536, truncated toward zero.
constexpr int32_t Fx(double d)
{
    return static_cast<int32_t>(d * 65536.0);
}

// What the lamps and the shadows read of one car's tick records (by car slot).
struct CarFrame
{
    // The body model, which carries the drawn body and its wheels (a replay's restored car state
    // may change it on the tick). The lamps are placed and drawn on it: the root and the sway
    // pivot under it carry no part of the body that is drawn.
    DK_ACTOR* pCar;
    // The height of the body's own frame (where the lamp tables lie) over the body model's
    // origin, along its up row: negative, the body being drawn lower than the simulated car by
    // the offset its wheels take.
    int32_t xBodyHeight;
    int nCarNumber;
    int nCarType;
    BOOL boBrakeLamp;
    BOOL boLightsOn;
    BOOL boReversing;
    BOOL boNoDamage;
    int16_t nLightsOut; // the event timer: no lamps while it is not 0
    int32_t xHalfHeight;
    // The simulated placement: position, the X (forward), Y (up) and Z rows, the box's eight
    // corners in the world, the ground height under each, whether each is more than 0.1 up,
    // whether none is near the ground, and the ground normal.
    DK_VECTOR Position;
    DK_VECTOR Row[3];
    DK_VECTOR Corner[8];
    int32_t axCornerGround[8];
    uint8_t auCornerUp[8];
    uint8_t uAllUp;
    DK_VECTOR GroundNormal;
    int32_t xThrottle;
    int32_t xMaxThrottle;
    int32_t xWaterDamage;
    int32_t xFrontDeformation;
    int32_t anBrokenLamp[6];
    int32_t anLampPartSmashed[2]; // the role 11 and role 12 parts
    int32_t nModelSlot;           // the loaded car model bound to the car
};

// The frame's copy of what it draws and reads of the tick, taken inside the critical section.
struct FrameCopy
{
    int nCars; // the cars whose particles and marks were copied
    int anNextSlot[EFFECTS_PLAYERS];
    WheelMarks aMarks[EFFECTS_PLAYERS][EFFECTS_WHEELS];
    // The wheels' surface values, which the drawing lists for a particle without an image.
    WheelSurfaceSample aSamples[EFFECTS_PLAYERS][EFFECTS_WHEELS];
    WallImpact aWallImpact[MAX_CARS];
    int anCarNumber[MAX_CARS];
    BOOL aboFadeToWhite[MAX_CARS];
    BOOL aboPodiumRunning[3];
    BOOL aboRemoteActive[7];
    // Each view's camera cut on the last tick (the weather's particles stay put over a cut).
    BOOL aboCameraCut[2];
    // Each view's car: its wheels on water (the view in water).
    int anWheelsInWater[2];
    CarFrame aCar[MAX_CARS];
    // Each view's camera heading (0..4095) and whether it is inside or on its car.
    int anViewHeading[2];
    BOOL aboViewInCar[2];
    // A championship's super special stage, whose shell the first view's camera deforms: the
    // game type and stage as they stood at the copy (the network's settings for the next stage
    // write them on the tick).
    BOOL boSuperSpecialShell;
};
extern FrameCopy gFrame;
static_assert(sizeof(FrameCopy::aSamples) == sizeof gaWheelSurfaceSample,
              "the frame copies every car's wheel values");

// The module's own random sequence: 0..DK_RAND_MAX.
int Rand();
// A random 16.16 fraction 0..1.0, and a signed one -1.0..1.0.
int32_t RandFraction();
int32_t RandSigned();

// The scene light the particles and marks take (red, green, blue): the stage's track colour.
void SceneLight(uint8_t* pRgb);
// 1 at 25 ticks a second, 2 at 50.
int TickRate();
// Whether the particles and marks run (the stage loading's decision).
bool EffectsOn();
// The cars of the stage whose effects step (at most EFFECTS_PLAYERS).
int Cars();

inline DK_VECTOR Add(const DK_VECTOR& a, const DK_VECTOR& b)
{
    return {FfAdd(a.x, b.x), FfAdd(a.y, b.y), FfAdd(a.z, b.z)};
}
inline DK_VECTOR Sub(const DK_VECTOR& a, const DK_VECTOR& b)
{
    return {FfSub(a.x, b.x), FfSub(a.y, b.y), FfSub(a.z, b.z)};
}
inline DK_VECTOR Scaled(const DK_VECTOR& v, int32_t k)
{
    return {FfMul(v.x, k), FfMul(v.y, k), FfMul(v.z, k)};
}
inline int32_t Dot(const DK_VECTOR& a, const DK_VECTOR& b)
{
    return static_cast<int32_t>((int64_t{a.x} * b.x + int64_t{a.y} * b.y + int64_t{a.z} * b.z) >>
                                16);
}
inline int32_t Magnitude(int32_t x)
{
    return x < 0 ? (x == INT32_MIN ? INT32_MAX : -x) : x;
}

// The particles' part of the frame and of the stage's set-up.
void ResetParticleStores();
void ReleaseImages();
// The lamps' and shadows' part of the frame copy (lights.cpp).
void CopyCarsForFrame();
// The tyre marks' part of the frame copy.
void CopyMarksForFrame(int nCars);
// The drawing's record for the tests.
void NoteParticlesDrawn(int nPlayer, int nCount);
void NoteParticleDepth(int32_t xDepth);
void NoteMarkQuad(int nOlderAlpha, int nNewerAlpha);

} // namespace effects
