/*
 * Places and draws the lamps on each car: brake, tail, reversing and extra rear lamps as flat
 * coloured outlines on the car's model, plus screen-aligned glow sprites and, optionally,
 * brake-lamp trails. Each frame, effects::CopyCarsForFrame first snapshots the car bodies,
 * mechanics and damage into effects::gFrame; Lights_Update and Lights_Render then read only that
 * snapshot. Lights_Update decides per view whether the car's rear or front faces the camera, and
 * how faded, and puts the lamps' world positions into gaCarLights. Lights_Render draws from those
 * records. InitialiseAllLights fills a car's colours, glow textures and lamp centres, so
 * Lights_LoadGlowTextures must run before it.
 */
#include "game/effects/lights.h"

#include <algorithm>
#include <cstring>

#include "engine/common/dk_actor.h"
#include "engine/common/dk_heap.h"
#include "engine/common/matrixop.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/3d/cameras.h"
#include "engine/pc/3d/dk_3dbmp.h"
#include "engine/pc/3d/dk_light.h"
#include "engine/pc/3d/dk_tri.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_image.h"
#include "game/data/gamedata.h"
#include "game/effects/effects.h"
#include "game/effects/effects_internal.h"
#include "game/effects/randfrac.h"
#include "game/effects/trails.h"
#include "game/effects/weather.h"
#include "game/race/cameras.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/gmhndlr.h"
#include "game/race/interp.h"
#include "game/race/stageinfo.h"
#include "game/vehicle/carmodel.h"
#include "game/vehicle/damage.h"

// Indexed by car number after CarNumber's clamp, not by body slot. It holds each view's facing
// flags and fade, the lamps' world positions, and the colour and glow texture pointers set up by
// InitialiseAllLights.
CarLightRecord gaCarLights[8] = {};
// Both are null when effects are not supported or the image failed to load. InitialiseAllLights
// copies these pointers into each car's record, so a texture loaded later never reaches a car that
// is already set up.
DK_TEXTURE* gpHeadGlowTexture = nullptr;
DK_TEXTURE* gpBrakeGlowTexture = nullptr;

namespace
{
using effects::Add;
using effects::Fx;
using effects::ONE;
using effects::Scaled;
using effects::Sub;
// Converts each coordinate with Fx, so the lamp tables below can be written in decimal body-frame
// units.
constexpr DK_VECTOR P(double x, double y, double z)
{
    return {Fx(x), Fx(y), Fx(z)};
}

// A lamp's outline in the body frame. Only vertex counts 4, 5, 6 and 8 have triangle lists; any
// other count is pulled toward the camera but never drawn or recorded.
struct Outline
{
    int nCount;
    DK_VECTOR aVertex[8];
};

// clang-format off
constexpr Outline kBrakeOutline[NUM_CAR_TYPES] = {
    {6, {P(-1.798, 0.022, 0.760), P(-1.826, 0.061, 0.740), P(-1.891, 0.102, 0.711), P(-1.931, 0.037, 0.701), P(-1.897, 0.011, 0.716), P(-1.891, -0.024, 0.722)}},
    {4, {P(-1.685, 0.212, 0.744), P(-1.730, 0.212, 0.617), P(-1.748, 0.140, 0.617), P(-1.708, 0.140, 0.744)}},
    {4, {P(-1.769, 0.056, 0.671), P(-1.779, 0.056, 0.555), P(-1.778, -0.045, 0.555), P(-1.782, -0.042, 0.672)}},
    {4, {P(-2.030, -0.083, 0.694), P(-2.028, -0.088, 0.630), P(-2.025, -0.144, 0.629), P(-2.026, -0.144, 0.694)}},
    {4, {P(-1.860, 0.085, 0.691), P(-1.874, 0.085, 0.582), P(-1.888, -0.025, 0.582), P(-1.870, -0.024, 0.691)}},
    {4, {P(-1.930, -0.026, 0.629), P(-1.941, -0.026, 0.520), P(-1.926, -0.118, 0.520), P(-1.913, -0.118, 0.629)}},
    {4, {P(-1.987, 0.270, 0.605), P(-2.018, 0.098, 0.517), P(-1.977, 0.097, 0.701), P(-1.974, 0.166, 0.696)}},
    {6, {P(-1.789, 0.095, 0.706), P(-1.814, 0.095, 0.697), P(-1.823, 0.095, 0.643), P(-1.824, 0.009, 0.643), P(-1.816, 0.009, 0.705), P(-1.816, 0.009, 0.705)}},
    {6, {P(-1.778, 0.036, 0.797), P(-1.829, 0.027, 0.784), P(-1.836, 0.027, 0.688), P(-1.835, -0.075, 0.688), P(-1.826, -0.075, 0.794), P(-1.779, -0.083, 0.804)}},
    {6, {P(-1.786, 0.220, 0.740), P(-1.763, 0.244, 0.732), P(-1.745, 0.307, 0.676), P(-1.818, 0.264, 0.647), P(-1.846, 0.231, 0.664), P(-1.847, 0.220, 0.723)}},
    {4, {P(-1.926, 0.122, 0.577), P(-1.933, 0.122, 0.505), P(-1.933, 0.032, 0.485), P(-1.923, 0.032, 0.577)}},
    {5, {P(-1.816, 0.165, 0.494), P(-1.814, 0.136, 0.504), P(-1.800, 0.121, 0.544), P(-1.785, 0.136, 0.580), P(-1.780, 0.165, 0.588)}},
    {8, {P(-1.557, 0.068, 0.686), P(-1.588, 0.046, 0.651), P(-1.610, 0.047, 0.593), P(-1.607, 0.069, 0.546), P(-1.642, 0.030, 0.536), P(-1.675, -0.027, 0.587), P(-1.643, -0.027, 0.663), P(-1.585, 0.024, 0.705)}},
    {4, {P(-1.969, 0.163, 0.595), P(-1.948, 0.162, 0.544), P(-2.005, 0.037, 0.544), P(-1.990, 0.037, 0.595)}},
};

// The tail outlines that differ from the brake outline (count 0: the brake outline's).
constexpr Outline kOwnTailOutline[NUM_CAR_TYPES] = {
    {6, {P(-1.891, 0.102, 0.711), P(-2.008, 0.101, 0.667), P(-2.016, 0.101, 0.615), P(-2.019, 0.036, 0.615), P(-2.009, 0.036, 0.670), P(-1.931, 0.037, 0.701)}},
    {}, {},
    {4, {P(-2.028, -0.084, 0.620), P(-2.024, -0.084, 0.553), P(-2.023, -0.143, 0.553), P(-2.024, -0.144, 0.620)}},
    {},
    {4, {P(-1.941, -0.026, 0.519), P(-1.943, -0.026, 0.484), P(-1.930, -0.118, 0.485), P(-1.927, -0.118, 0.519)}},
    {},
    {4, {P(-1.823, 0.095, 0.643), P(-1.841, 0.095, 0.543), P(-1.839, 0.009, 0.543), P(-1.824, 0.009, 0.643)}},
    {4, {P(-1.836, 0.027, 0.688), P(-1.843, 0.027, 0.602), P(-1.842, -0.075, 0.602), P(-1.835, -0.075, 0.688)}},
    {},
    {4, {P(-1.917, 0.126, 0.668), P(-1.926, 0.122, 0.577), P(-1.923, 0.032, 0.577), P(-1.910, 0.033, 0.668)}},
    {},
    {8, {P(-1.637, 0.063, 0.466), P(-1.655, 0.047, 0.437), P(-1.664, 0.047, 0.389), P(-1.654, 0.065, 0.359), P(-1.686, 0.028, 0.346), P(-1.712, -0.013, 0.385), P(-1.702, -0.014, 0.445), P(-1.660, 0.030, 0.483)}},
    {},
};

// The side-0 reversing lamp. Lights_Render draws side 1 from this same outline with the mirrored
// flag set, and LampCentres reflects its centre in z.
constexpr Outline kReverseOutline[NUM_CAR_TYPES] = {
    {4, {P(-2.041, 0.034, 0.477), P(-2.060, 0.034, 0.365), P(-2.061, -0.029, 0.365), P(-2.043, -0.029, 0.477)}},
    {4, {P(-1.679, 0.283, 0.694), P(-1.707, 0.284, 0.617), P(-1.726, 0.225, 0.617), P(-1.698, 0.224, 0.694)}},
    {6, {P(-1.756, 0.113, 0.657), P(-1.766, 0.113, 0.555), P(-1.777, 0.086, 0.555), P(-1.779, 0.056, 0.555), P(-1.771, 0.056, 0.657), P(-1.769, 0.081, 0.657)}},
    {4, {P(-2.031, -0.002, 0.660), P(-2.027, -0.002, 0.575), P(-2.026, -0.051, 0.574), P(-2.030, -0.051, 0.660)}},
    {4, {P(-1.877, 0.085, 0.554), P(-1.886, 0.085, 0.491), P(-1.904, -0.026, 0.491), P(-1.893, -0.026, 0.584)}},
    {4, {P(-1.941, -0.026, 0.519), P(-1.943, -0.026, 0.484), P(-1.930, -0.118, 0.485), P(-1.927, -0.118, 0.519)}},
    {4, {P(-2.006, 0.097, 0.572), P(-2.019, 0.097, 0.517), P(-2.027, 0.049, 0.493), P(-2.015, 0.049, 0.547)}},
    {4, {P(-1.823, 0.140, 0.643), P(-1.848, 0.140, 0.514), P(-1.847, 0.095, 0.514), P(-1.823, 0.095, 0.643)}},
    {4, {P(-1.844, 0.171, 0.316), P(-1.844, 0.171, 0.272), P(-1.857, 0.056, 0.272), P(-1.857, 0.056, 0.316)}},
    {6, {P(-1.852, 0.183, 0.679), P(-1.858, 0.183, 0.638), P(-1.867, 0.147, 0.621), P(-1.870, 0.112, 0.640), P(-1.865, 0.110, 0.678), P(-1.855, 0.143, 0.700)}},
    {4, {P(-1.925, 0.188, 0.596), P(-1.932, 0.188, 0.531), P(-1.932, 0.134, 0.515), P(-1.924, 0.135, 0.596)}},
    {5, {P(-1.780, 0.175, 0.587), P(-1.782, 0.205, 0.574), P(-1.795, 0.217, 0.537), P(-1.809, 0.205, 0.504), P(-1.815, 0.175, 0.493)}},
    {6, {P(-1.628, 0.083, 0.436), P(-1.636, 0.084, 0.389), P(-1.654, 0.065, 0.359), P(-1.664, 0.047, 0.389), P(-1.655, 0.047, 0.437), P(-1.637, 0.063, 0.466)}},
    {4, {P(-2.005, 0.132, 0.488), P(-2.018, 0.132, 0.434), P(-2.031, 0.071, 0.434), P(-2.016, 0.071, 0.488)}},
};

// The extra rear lamp: 0 none, 1 one more brake lamp, 2 a pair of white lamps.
constexpr int kExtraRearKind[NUM_CAR_TYPES] = {0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0};
// Empty wherever kExtraRearKind is 0. Kind 1 draws the outline once in the brake colour; kind 2
// draws it once plain and once mirrored, in white.
constexpr Outline kExtraRearOutline[NUM_CAR_TYPES] = {
    {}, {},
    {4, {P(-1.303, 0.571, 0.104), P(-1.303, 0.571, -0.104), P(-1.326, 0.554, -0.104), P(-1.326, 0.554, 0.104)}},
    {}, {}, {},
    {4, {P(-2.045, 0.180, 0.172), P(-2.045, 0.180, 0.122), P(-2.045, 0.130, 0.122), P(-2.045, 0.130, 0.172)}},
    {}, {}, {}, {},
    {4, {P(-1.860, 0.315, 0.090), P(-1.860, 0.315, -0.090), P(-1.859, 0.292, -0.090), P(-1.859, 0.292, 0.090)}},
    {}, {},
};

// When set and the brake lamp is lit, the tail outlines are not drawn, because the brake outline
// already covers them. The tail glows are still queued.
constexpr int kTailSharesBrake[NUM_CAR_TYPES] = {1, 1, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1};

// A car type's front lamps. Headlamps always glow when the front faces the view; the extras glow
// only at night on full-detail cars and until they break.
struct FrontLamps
{
    int nHeadlamps;
    int nExtra; // breakable, in breakage order after the headlamps
    // Headlamp points come first, then the extras. Every row has at most eight points, e.g. 2+6 or
    // 4+4.
    DK_VECTOR aPoint[8];
};
constexpr FrontLamps kFrontLamps[NUM_CAR_TYPES] = {
    {2, 4, {P(1.971, -0.033, -0.488), P(1.970, -0.034, 0.492), P(2.114, 0.031, -0.303), P(2.033, 0.206, -0.111), P(2.033, 0.205, 0.113), P(2.114, 0.030, 0.308)}},
    {2, 4, {P(1.779, -0.049, -0.570), P(1.779, -0.049, 0.570), P(1.893, 0.143, -0.366), P(1.893, 0.143, -0.124), P(1.893, 0.143, 0.124), P(1.893, 0.143, 0.366)}},
    {2, 2, {P(1.812, -0.062, 0.466), P(1.812, -0.062, -0.466), P(1.976, -0.249, 0.428), P(1.976, -0.249, -0.428)}},
    {2, 6, {P(1.796, -0.058, 0.607), P(1.796, -0.058, -0.607), P(1.995, -0.085, 0.394), P(1.995, -0.085, -0.394), P(1.995, -0.287, 0.509), P(1.995, -0.287, -0.509), P(1.995, -0.287, 0.261), P(1.995, -0.287, -0.261)}},
    {2, 2, {P(1.838, -0.014, -0.549), P(1.833, -0.006, 0.551), P(1.972, -0.289, -0.410), P(1.973, -0.295, 0.401)}},
    {2, 4, {P(1.923, -0.029, -0.589), P(1.923, -0.029, 0.589), P(2.033, -0.019, -0.343), P(2.033, -0.264, -0.270), P(2.033, -0.264, 0.270), P(2.033, -0.019, 0.343)}},
    {2, 4, {P(1.983, -0.047, -0.496), P(1.983, -0.047, 0.496), P(2.202, -0.044, -0.294), P(2.200, 0.088, -0.098), P(2.200, 0.088, 0.098), P(2.202, -0.044, 0.294)}},
    {2, 4, {P(1.819, 0.007, -0.510), P(1.819, 0.007, 0.533), P(1.907, 0.126, -0.339), P(1.907, 0.126, -0.101), P(1.907, 0.126, 0.124), P(1.907, 0.126, 0.362)}},
    {4, 4, {P(1.845, -0.038, -0.653), P(1.845, -0.035, -0.506), P(1.845, -0.038, 0.653), P(1.845, -0.035, 0.506), P(1.978, -0.072, -0.339), P(1.978, -0.238, -0.468), P(1.978, -0.058, 0.339), P(1.978, -0.224, 0.468)}},
    {2, 6, {P(1.892, -0.049, -0.520), P(1.889, -0.048, 0.529), P(2.015, -0.249, -0.703), P(2.033, 0.082, -0.327), P(2.033, 0.081, -0.107), P(2.033, 0.080, 0.110), P(2.033, 0.082, 0.330), P(2.015, -0.249, 0.702)}},
    {2, 4, {P(1.850, -0.038, 0.631), P(1.843, -0.040, -0.663), P(2.051, -0.046, 0.364), P(2.051, 0.094, 0.152), P(2.051, 0.097, -0.163), P(2.051, -0.046, -0.356)}},
    {4, 4, {P(1.754, -0.034, -0.523), P(1.753, -0.035, 0.527), P(1.994, -0.298, -0.604), P(1.994, -0.299, 0.608), P(2.021, 0.022, -0.304), P(2.021, 0.037, -0.105), P(2.021, 0.037, 0.109), P(2.021, 0.022, 0.307)}},
    {4, 4, {P(1.341, 0.204, -0.358), P(1.490, 0.163, -0.247), P(1.490, 0.163, 0.247), P(1.341, 0.204, 0.358), P(1.745, -0.193, -0.390), P(1.766, -0.145, -0.143), P(1.766, -0.145, 0.143), P(1.745, -0.193, 0.390)}},
    {2, 6, {P(1.901, -0.051, 0.630), P(1.901, -0.051, -0.630), P(2.320, -0.336, -0.439), P(2.256, 0.072, -0.149), P(2.320, -0.336, 0.439), P(2.316, -0.082, 0.384), P(2.256, 0.072, 0.149), P(2.316, -0.082, -0.384)}},
};

// An outline's triangles by its vertex count; other counts draw nothing.
constexpr uint8_t kTriangles4[] = {0, 1, 2, 3, 0, 2};
// Each triple indexes the outline's vertices. An n-vertex outline gets n-2 triangles: 2, 3, 4 and
// 6 for counts 4, 5, 6 and 8.
constexpr uint8_t kTriangles5[] = {0, 3, 4, 0, 1, 3, 1, 2, 3};
constexpr uint8_t kTriangles6[] = {0, 1, 4, 5, 0, 4, 1, 2, 3, 4, 1, 3};
constexpr uint8_t kTriangles8[] = {0, 1, 7, 1, 6, 7, 1, 2, 6, 2, 5, 6, 2, 3, 4, 2, 4, 5};
struct TriangleList
{
    const uint8_t* puIndex;
    int nTriangles;
};
// Indexed by vertex count, 0..8. Empty entries have 0 triangles, so DrawOutline returns before
// drawing.
constexpr TriangleList kOutlineTriangles[9] = {
    {}, {}, {}, {}, {kTriangles4, 2}, {kTriangles5, 3}, {kTriangles6, 4}, {}, {kTriangles8, 6},
};
// clang-format on

constexpr int32_t kHeadlampGlow = 200 * ONE;

// Four bytes each, passed unchanged as the triangle colour. The dim variants replace these while a
// water-damaged car flickers dim.
constexpr uint8_t kBrakeColour[4] = {255, 10, 10, 128};
constexpr uint8_t kTailColour[4] = {180, 10, 10, 128};
constexpr uint8_t kWhiteColour[4] = {200, 200, 200, 128};
constexpr uint8_t kDimRedColour[4] = {128, 5, 5, 120};
constexpr uint8_t kDimWhiteColour[4] = {128, 128, 128, 120};

// Indexes CarLightRecord::apColour. Car type 5 swaps its tail entries to the white colours.
enum Colour
{
    COLOUR_BRAKE,
    COLOUR_TAIL,
    COLOUR_WHITE,
    COLOUR_DIM_BRAKE,
    COLOUR_DIM_TAIL,
    COLOUR_DIM_WHITE
};
// Indexes CarLightRecord::apGlow. Car type 5's tail glow uses the headlamp texture instead of the
// brake one.
enum Glow
{
    GLOW_BRAKE,
    GLOW_TAIL,
    GLOW_WHITE,
    GLOW_HEADLAMP
};
// Indexes gaSprite and gaxSpriteBase. The small headlamp sprite has no row in the tables below; it
// is copied from the headlamp sprite and halved.
enum Sprite
{
    SPRITE_BRAKE,
    SPRITE_TAIL,
    SPRITE_WHITE,
    SPRITE_HEADLAMP,
    SPRITE_SMALL_HEADLAMP,
    SPRITES
};
// Half the side of each sprite's square, before the half-size option halves it again.
constexpr int32_t kSpriteHalfSize[SPRITES - 1] = {Fx(0.2), Fx(0.15), Fx(0.15), Fx(0.3)};
// 16.16 base intensity. Multiplied by the view's fade, its integer part clamped to 0..255 becomes
// the sprite's alpha.
constexpr int32_t kSpriteBase[SPRITES - 1] = {100 * ONE, 100 * ONE, 80 * ONE, kHeadlampGlow};

// The option bits: the halved cars (byte 37 bit 2), the brake-lamp trails (byte 38 bit 1).
constexpr GameOption kHalfSize = OPTION_HALF_SIZE;
constexpr GameOption kTrails = {38, 1};
// The StageInfo_GetLight value at which extra front lamps are placed and glow, unless the car is
// medium detail.
constexpr int kNightLight = 8;
// The hardware type without brake and reversing lamps.
constexpr int kNoBrakeLampHardware = 6;
constexpr uint8_t kGlowKind = DK3DB_SCREEN_ALIGNED | DK3DB_ADDITIVE;
// Glows move this far toward the camera so they do not sink into the body.
constexpr int32_t kGlowPull = Fx(0.25);
// Front deformation above this breaks the first extra lamp. Above kSecondBreak it breaks the
// second. No more than two ever break, because the test needs 0 or 1 already broken.
constexpr int32_t kSingleBreak = Fx(0.2);
constexpr int32_t kSecondBreak = Fx(0.4);
constexpr int32_t kDegreesPerAngleUnit = 5760;  // 90 / 1024 in 16.16
constexpr int kDimCalls = 4;                    // the counter runs to -4: five dim calls
constexpr int32_t kFlickerWaterCeiling = 78643; // 1.2
constexpr uint32_t kGlowTextureFlags = 41;
// The stage light sits at (100, 100, 100) in whole 16.16 units.
constexpr int32_t kStageLightDistance = 100 << 16;

// Per car number, the mean of each lamp outline in the body frame. Index 1 is index 0 reflected in
// z, except aExtraRear[1], which is set only for extra kind 2.
struct LampCentres
{
    DK_VECTOR aBrake[2];
    DK_VECTOR aTail[2];
    DK_VECTOR aReverse[2];
    DK_VECTOR aExtraRear[2];
};

LampCentres gaCentres[8] = {};
// Rewritten on every UpdateFlicker call. Lights_Render uses it to pick the dim colours, and
// UpdateViewFacing uses it to halve the fade.
BOOL gaboDim[8] = {};
// Above 0: lit calls left before the next dim run. 0 down to -4: the dim run in progress.
int16_t ganFlicker[8] = {};
// Shared by every car and view. Each glow sets the sprite's position and intensity immediately
// before it is queued.
DK_3DBITMAP gaSprite[SPRITES] = {};
int32_t gaxSpriteBase[SPRITES] = {};
// Counters for the test hooks. They keep counting past the arrays' capacity; only the first
// entries are stored.
LightsDrawRecord gRecord = {};
int gnBreakageCalls = 0;
const CarBody* gpLastBreakageCar = nullptr;
// The camera point of the car being drawn, in its body's frame, and the height of that frame's
// origin on the body model, which the outlines are queued on.
DK_VECTOR gCameraPoint = {};
// Added back to each outline vertex after the pull, to move it from the body frame into the frame
// of the model it is drawn on.
int32_t gxBodyHeight = 0;
// Per car number the camera its lamps were last drawn for (world), which the body's shell is
// drawn toward: handed to the damage model by the next frame's copy, inside the critical
// section, as the tick deforms the same shapes.
DK_VECTOR gaShellCamera[8] = {};
// Set by Lights_Render for each car whose camera exists, and cleared when the next
// CopyCarsForFrame consumes it, so each render feeds the deformation at most once.
bool gaboShellCamera[8] = {};

// Out-of-range numbers map to 0, so such a car shares car 0's records.
int CarNumber(int n)
{
    return n >= 0 && n < 8 ? n : 0;
}

int CarType(int n)
{
    return n >= 0 && n < NUM_CAR_TYPES ? n : 0;
}

const Outline& TailOutline(int nType)
{
    return kOwnTailOutline[nType].nCount != 0 ? kOwnTailOutline[nType] : kBrakeOutline[nType];
}

// The body's index within gaCarBody, or -1 for a pointer outside it. Lights_Render draws nothing
// for -1.
int SlotOf(const CarBody* pBody)
{
    const std::ptrdiff_t n = pBody - gaCarBody;
    return n >= 0 && n < MAX_CARS ? static_cast<int>(n) : -1;
}

bool TwoPlayer()
{
    return IsTwoPlayerGame() == TRUE;
}

// Trails are never drawn or updated in a two-player game, even with the option set.
bool TrailsOn()
{
    return GameData_IsOptionSet(kTrails) && !TwoPlayer();
}

// Sums the vertices, then scales by 1/n: four vertices scale the sum by 0.25.
DK_VECTOR Mean(const DK_VECTOR* pVertices, int nCount)
{
    DK_VECTOR sum = {};
    for (int i = 0; i < nCount; ++i)
        sum = Add(sum, pVertices[i]);
    DK_VECTOR out;
    FfVecScale(&out, &sum, FfDiv(ONE, nCount << 16));
    return out;
}

// Tables give side 0 only. Side 1 is its reflection across the z = 0 plane.
void CentrePair(DK_VECTOR* pPair, const DK_VECTOR& centre)
{
    pPair[0] = centre;
    pPair[1] = {centre.x, centre.y, -centre.z};
}

DK_VECTOR Mirrored(const DK_VECTOR& v)
{
    return {v.x, v.y, -v.z};
}

// The view's camera: the view's own in a two-player game outside the school, else player 0's.
const DK_ACTOR* GlowCamera(int nView)
{
    const int n = TwoPlayer() && !GameData_IsRallySchool() && nView == 1 ? 1 : 0;
    return gapPlayerCamera[n];
}

// The origin for a null actor, so a missing camera or car still yields a point.
DK_VECTOR ActorPosition(const DK_ACTOR* pActor)
{
    DK_VECTOR v = {};
    if (pActor != nullptr)
        FfMatGetPosition(&v, &pActor->World);
    return v;
}

// Moves the point xDistance along the unit direction toward the camera.
DK_VECTOR TowardCamera(const DK_VECTOR& point, const DK_VECTOR& camera, int32_t xDistance)
{
    DK_VECTOR d = Sub(camera, point), u;
    FfVecNormalise(&u, &d);
    return Add(point, Scaled(u, xDistance));
}

// Records the lamp and its alpha while space remains, but counts every glow.
void NoteGlow(int nLamp, int nIntensity)
{
    if (gRecord.nGlows < static_cast<int>(std::size(gRecord.anGlow)))
    {
        gRecord.anGlow[gRecord.nGlows] = nLamp;
        gRecord.anGlowIntensity[gRecord.nGlows] = nIntensity;
    }
    ++gRecord.nGlows;
}

// pNext is cleared so exactly one bitmap is queued. The alpha just set is recorded for the tests.
void QueueGlow(DK_3DBITMAP& sprite, const DK_TEXTURE* pTexture, int nLamp)
{
    // A glow whose image did not load is left out: the queue takes no texture-less bitmaps.
    if (pTexture == nullptr)
        return;
    sprite.pNext = nullptr;
    DkDraw3DBitmap(&sprite, 1, pTexture, kGlowKind, 0);
    NoteGlow(nLamp, static_cast<int>(sprite.uColourA));
}

void SetIntensity(DK_3DBITMAP& sprite, int32_t xIntensity)
{
    // Takes the integer part of the 16.16 value. Base 100 with fade 0.5 gives alpha 50; anything
    // past 255 is held at 255.
    sprite.uColourA = static_cast<uint32_t>(std::clamp(xIntensity >> 16, 0, 255));
    sprite.uColourB = 255;
}

// A square of side 2h, centred on the sprite's position.
void SetHalfSize(DK_3DBITMAP& sprite, int32_t xHalf)
{
    // Corner (-h, -h, 0) and corner (h, h, 0).
    sprite.axExtent[0] = -xHalf;
    sprite.axExtent[1] = -xHalf;
    sprite.axExtent[2] = 0;
    sprite.axExtent[3] = xHalf;
    sprite.axExtent[4] = xHalf;
    sprite.axExtent[5] = 0;
}

// Halves all six extents. Used both for the half-size option and to make the small headlamp
// sprite.
void HalveCorners(DK_3DBITMAP& sprite)
{
    for (int32_t& x : sprite.axExtent)
        x /= 2;
}

// Moves each vertex one unit toward the camera point, both in the body frame, so the outline lies
// just in front of the body. Mirrored vertices are flipped first, so the direction matches the
// side drawn, then flipped back.
void PullOutlineToCamera(DK_VECTOR* pVertices, int nCount, bool boMirrored, const DK_VECTOR& camera)
{
    const bool boHalf = GameData_IsOptionSet(kHalfSize);
    // Half-size cars use s = 0.5 + 0.5 times player 0's start scale: a scale of 0 gives s = 0.5
    // and an inverse of 2. The vertex and the pull are both scaled by s and then by 1/s. The net
    // move is therefore still one unit, but its direction comes from the scaled vertex.
    const int32_t s = boHalf ? FfAdd(ONE / 2, FfMul(ONE / 2, gaPlayerStartScale[0])) : ONE;
    const int32_t xInverse = boHalf && s != 0 ? FfDiv(ONE, s) : ONE;
    for (int i = 0; i < nCount; ++i)
    {
        DK_VECTOR v = pVertices[i];
        if (boMirrored)
            v.z = -v.z;
        if (boHalf)
            v = Scaled(v, s);
        DK_VECTOR d = Sub(camera, v), u;
        FfVecNormalise(&u, &d);
        if (boHalf)
            u = Scaled(u, s);
        v = Add(v, u);
        if (boHalf)
            v = Scaled(v, xInverse);
        if (boMirrored)
            v.z = -v.z;
        pVertices[i] = v;
    }
}

// Draws one lamp outline as triangles on the actor and records it for the tests. The table is
// copied, so the pull never alters it.
void DrawOutline(DK_ACTOR* pActor, const Outline& outline, const uint8_t* pColour, bool boMirrored,
                 int nLamp)
{
    DK_VECTOR aVertex[8];
    std::memcpy(aVertex, outline.aVertex, sizeof aVertex);
    const int nCount = std::clamp(outline.nCount, 0, 8);
    PullOutlineToCamera(aVertex, nCount, boMirrored, gCameraPoint);
    // The count is clamped to 0..8 so it always indexes this table.
    const TriangleList& list = kOutlineTriangles[nCount];
    if (list.nTriangles == 0)
        return;
    for (int k = 0; k < nCount; ++k)
        aVertex[k].y = FfAdd(aVertex[k].y, gxBodyHeight);
    for (int t = 0; t < list.nTriangles; ++t)
    {
        const uint8_t* i = list.puIndex + 3 * t;
        // The vertices are left unmirrored. The side is passed only as the last argument, 1 for
        // the mirrored side.
        DkDrawActorTriangle(pActor, &aVertex[i[0]], &aVertex[i[1]], &aVertex[i[2]], pColour,
                            boMirrored ? 1 : 0);
    }
    if (gRecord.nOutlines < static_cast<int>(std::size(gRecord.anOutline)))
    {
        gRecord.anOutline[gRecord.nOutlines] = nLamp;
        std::memcpy(gRecord.auOutlineColour[gRecord.nOutlines], pColour, 4);
    }
    ++gRecord.nOutlines;
    gRecord.nOutlineTriangles += list.nTriangles;
}

// Called once per view, so in a two-view game the counter moves twice per Lights_Update. Without
// water damage the car is never dim and the counter is left as it is.
void UpdateFlicker(int nCar, const effects::CarFrame& car)
{
    gaboDim[nCar] = FALSE;
    const int32_t w = car.xWaterDamage;
    if (w == 0)
        return;
    int16_t& nCounter = ganFlicker[nCar];
    if (nCounter > 0)
    {
        --nCounter;
        return;
    }
    gaboDim[nCar] = TRUE;
    // The dim run lasts five calls: counter 0, -1, -2, -3, then -4, where a new lit count is
    // drawn.
    if (nCounter > -kDimCalls)
        --nCounter;
    else
    {
        // For a fraction r of 0 or more, the lit count is 500 × r × (1.2 − w). With r = 0.5 and w
        // = 0.2 that is 250 lit calls. At w of 1.2 or more the result is 0 or less, so every call
        // stays dim.
        const int32_t r = Effects_TakeRandomFraction();
        nCounter =
            static_cast<int16_t>(FfMul(FfMul(500 * ONE, r), FfSub(kFlickerWaterCeiling, w)) >> 16);
    }
}

// Clears both facing flags. If no lamp is lit they stay clear and the fade is left as it was.
void UpdateViewFacing(int nCar, const effects::CarFrame& car, int nView)
{
    CarLightRecord& rec = gaCarLights[nCar];
    UpdateFlicker(nCar, car);
    rec.aboRearFacing[nView] = rec.aboFrontFacing[nView] = 0;
    if (!car.boBrakeLamp && !car.boLightsOn && !car.boReversing)
        return;
    const int h = effects::gFrame.anViewHeading[nView] & DK_ANGLE_MASK;
    // 1024 angle units are a quarter turn, so this is (sin h, 0, cos h), the view's heading as a
    // unit vector in the ground plane.
    const DK_VECTOR v = {gaSinTable[h], 0, gaSinTable[(h + 1024) & DK_ANGLE_MASK]};
    const int32_t d = FfVecDot(&v, &car.Row[0]);
    int32_t a;
    // Clamped ends: d ≥ 1 gives 0° and d ≤ −1 gives 180°. Otherwise 1024 − asin(d) units times
    // 90/1024 gives the angle in degrees: d = 0 gives 90°.
    if (d >= ONE || d <= -ONE)
        a = d > 0 ? 0 : 180 * ONE;
    else
        a = (1024 - FfAsin(d)) * kDegreesPerAngleUnit;
    // m is a plain integer, so FfMul(90 × ONE, 720) is about 0.99 at 0°. Dim cars reach about half
    // that.
    const int32_t m = gaboDim[nCar] ? 360 : 720;
    // At 90° exactly the rear counts as facing, with fade 0. At 45° the fade is FfMul(45 × ONE,
    // 720) = 32400, about 0.49.
    if (a <= 90 * ONE)
    {
        rec.axFade[nView] = FfMul(90 * ONE - a, m);
        rec.aboRearFacing[nView] = 1;
    }
    else
    {
        rec.axFade[nView] = FfMul(a - 90 * ONE, m);
        rec.aboFrontFacing[nView] = 1;
    }
}

// The lamp's world position from its point in the body's frame: turned as the body model and
// added to the base, the body's origin in the world.
DK_VECTOR PlaceLamp(int nSlot, const effects::CarFrame& car, const DK_VECTOR& local,
                    const DK_VECTOR& base, int nLamp)
{
    DK_VECTOR p = local;
    if (GameData_IsOptionSet(kHalfSize))
    {
        // The scale for slot 0 or 1, clamped, so other slots use player 1's. The lift (s − 0.5) ×
        // half height is 0.25 × half height when s = 0.75.
        const int32_t s =
            FfAdd(ONE / 2, FfMul(ONE / 2, gaPlayerStartScale[std::clamp(nSlot, 0, 1)]));
        p = Scaled(p, s);
        p.y = FfAdd(p.y, FfMul(s - ONE / 2, car.xHalfHeight));
    }
    DK_VECTOR q = p;
    if (car.pCar != nullptr)
        DkTransformPointTransposed(&q, &p, &car.pCar->Local);
    const DK_VECTOR world = Add(q, base);
    // Only brake lamps 0 and 1 feed the trails, on every placement while trails are on.
    if (TrailsOn() && (nLamp == 0 || nLamp == 1))
        Lights_UpdateTrail(&gaCarBody[nSlot], &world, nLamp);
    return world;
}

// The body's origin in the world: the body model's position moved along the up row by the
// body's height. The lamps sit on the body where it is drawn, not where the drawn body's sway
// and lag would carry it: no part of the body that is drawn hangs on the root or its pivot.
DK_VECTOR BasePosition(const effects::CarFrame& car, const DK_VECTOR& up)
{
    DK_VECTOR base = {};
    if (car.pCar != nullptr)
        FfMatGetPosition(&base, &car.pCar->Local);
    // Lights_Update passes DisplayRow[1] as the up row for rear lamps and Row[1] for front lamps.
    return Add(base, Scaled(up, car.xBodyHeight));
}

// Queues one rear-lamp glow from the position Lights_Update last stored for that lamp index.
void DrawGlow(int nLamp, int nCar, const effects::CarFrame& car, int nView)
{
    if (!gboEffectsCapable)
        return;
    // With the trails option set, tail lamps 2 and 3 get no glow at all, even in a two-player game
    // where trails are off.
    if (GameData_IsOptionSet(kTrails) && (nLamp == 2 || nLamp == 3))
        return;
    const CarLightRecord& rec = gaCarLights[nCar];
    if (!rec.aboRearFacing[nView])
        return;
    const int nKind = kExtraRearKind[CarType(car.nCarType)];
    DK_3DBITMAP* pSprite;
    DK_TEXTURE* pTexture;
    int32_t xBase;
    // Lamps 0 and 1, and lamp 6 on a kind-1 car, use the brake sprite. Lamps 2 and 3 use the tail
    // sprite. The reversing lamps and kind 2's lamps 6 and 7 use the white sprite.
    if (nLamp == 0 || nLamp == 1 || (nLamp == 6 && nKind == 1))
    {
        pSprite = &gaSprite[SPRITE_BRAKE];
        pTexture = rec.apGlow[GLOW_BRAKE];
        xBase = gaxSpriteBase[SPRITE_BRAKE];
    }
    else if (nLamp == 2 || nLamp == 3)
    {
        pSprite = &gaSprite[SPRITE_TAIL];
        pTexture = rec.apGlow[GLOW_TAIL];
        xBase = gaxSpriteBase[SPRITE_TAIL];
    }
    else
    {
        pSprite = &gaSprite[SPRITE_WHITE];
        pTexture = rec.apGlow[GLOW_WHITE];
        xBase = gaxSpriteBase[SPRITE_WHITE];
    }
    pSprite->Position = TowardCamera(rec.aRear[nLamp], ActorPosition(GlowCamera(nView)), kGlowPull);
    const bool boTrailBrake = GameData_IsOptionSet(kTrails) && (nLamp == 0 || nLamp == 1);
    if (boTrailBrake)
    {
        const int32_t xPedal = car.xMaxThrottle != 0 ? FfDiv(car.xThrottle, car.xMaxThrottle) : 0;
        // Under trails the brake glow follows the throttle ratio: 255 × (ratio + 0.5), held at
        // 255. A ratio of 0.2 gives 178.5, and 0.5 or more gives 255. A zero maximum throttle
        // gives 127.5.
        xBase = std::min(FfMul(255 * ONE, FfAdd(xPedal, ONE / 2)), 255 * ONE);
    }
    SetIntensity(*pSprite, FfMul(xBase, rec.axFade[nView]));
    QueueGlow(*pSprite, pTexture, nLamp);
    // Under trails the brake glow is queued a second time with the same sprite.
    if (boTrailBrake)
        QueueGlow(*pSprite, pTexture, nLamp);
}

// Each front lamp gets two glows at one position: the headlamp sprite (lamp 10 + i) and the
// half-sized copy (20 + i), both at the same intensity.
void DrawHeadlampGlows(int nCar, const effects::CarFrame& car, int nView)
{
    const CarLightRecord& rec = gaCarLights[nCar];
    if (!gboEffectsCapable || !rec.aboFrontFacing[nView])
        return;
    const FrontLamps& lamps = kFrontLamps[CarType(car.nCarType)];
    const int32_t xIntensity = FfMul(gaxSpriteBase[SPRITE_HEADLAMP], rec.axFade[nView]);
    SetIntensity(gaSprite[SPRITE_HEADLAMP], xIntensity);
    SetIntensity(gaSprite[SPRITE_SMALL_HEADLAMP], xIntensity);
    const DK_VECTOR camera = ActorPosition(GlowCamera(nView));
    auto glow = [&](int i)
    {
        gaSprite[SPRITE_HEADLAMP].Position = TowardCamera(rec.aFront[i], camera, kGlowPull);
        QueueGlow(gaSprite[SPRITE_HEADLAMP], rec.apGlow[GLOW_HEADLAMP], 10 + i);
        gaSprite[SPRITE_SMALL_HEADLAMP].Position = gaSprite[SPRITE_HEADLAMP].Position;
        QueueGlow(gaSprite[SPRITE_SMALL_HEADLAMP], rec.apGlow[GLOW_HEADLAMP], 20 + i);
    };
    // The condition matches Lights_Update's, so only lamps it placed are read. A car with 2
    // headlamps and 4 extras uses points 2..5 for unbroken extras, queued before the headlamps.
    if (StageInfo_GetLight() == kNightLight && !gboMediumDetailCar)
        for (int k = 0; k < lamps.nExtra && k < DAMAGE_LIGHTS; ++k)
            if (car.anBrokenLamp[k] == 0)
                glow(lamps.nHeadlamps + k);
    for (int i = 0; i < lamps.nHeadlamps; ++i)
        glow(i);
}

DK_TEXTURE* LoadGlow(const char* pszPath)
{
    // Returns null if the file fails to load or convert. The file buffer is freed once the texture
    // exists.
    void* pImage = DkMallocLoadFile(pszPath, DKLF_CD);
    if (pImage == nullptr)
        return nullptr;
    DK_TEXTURE* pTexture = DkImageToTexture(pImage, DkGetLastFileSize(), kGlowTextureFlags);
    DkHeapFree(pImage);
    if (pTexture != nullptr)
        NoteTextureLoaded(pTexture);
    return pTexture;
}
} // namespace

// ---------------------------------------------------------------------------------------------

void effects::CopyCarsForFrame()
{
    // Cameras recorded by the last Lights_Render are handed to the damage model here, at most once
    // each, before the snapshot is taken.
    for (int n = 0; n < 8; ++n)
        if (gaboShellCamera[n])
        {
            gaboShellCamera[n] = false;
            Damage_DeformNearPoint(n, &gaShellCamera[n]);
        }
    for (int c = 0; c < MAX_CARS; ++c)
    {
        const CarBody& b = gaCarBody[c];
        const CarMechanics& m = gaCarMechanics[c];
        CarFrame& f = gFrame.aCar[c];
        f.pCar = b.paCar;
        f.xBodyHeight = Interp_GetHeightOffset(&b);
        f.nCarNumber = b.nCarNumber;
        f.nCarType = b.nCarType;
        f.boBrakeLamp = b.BrakeLamp != 0 ? TRUE : FALSE;
        // Lights-on follows the body's WetStage flag. nLightsOut comes from StartCountdown, and
        // Lights_Render draws nothing while it is nonzero.
        f.boLightsOn = b.WetStage != 0 ? TRUE : FALSE;
        f.boReversing = b.Reversing != 0 ? TRUE : FALSE;
        f.boNoDamage = b.NoDamage != 0 ? TRUE : FALSE;
        f.nLightsOut = b.StartCountdown;
        f.xHalfHeight = b.HalfSize.y;
        f.Position = b.Position;
        f.Row[0] = b.OrientRow0;
        f.Row[1] = b.UpAxis;
        f.Row[2] = b.OrientRow2;
        for (int k = 0; k < 8; ++k)
        {
            f.Corner[k] = b.ContactPoint[k];
            f.axCornerGround[k] = b.PointGroundHeight[k];
            f.auCornerUp[k] = b.PointOffGround[k];
        }
        f.uAllUp = b.AllPointsOff;
        f.GroundNormal = b.GroundNormal;
        f.xThrottle = m.Throttle;
        f.xMaxThrottle = m.MaxThrottle;
        f.nModelSlot = gaCarIndexByDamageSlot[c];
        // A car number outside the damage records gets no water damage, no deformation and no
        // broken lamps.
        const bool boValid = b.nCarNumber >= 0 && b.nCarNumber < MAX_DAMAGE_RECORDS;
        const DamageRecord* pDamage = boValid ? &gaDamage[b.nCarNumber] : nullptr;
        f.xWaterDamage = pDamage != nullptr ? pDamage->DamageValue[4] : 0;
        f.xFrontDeformation =
            pDamage != nullptr
                ? pDamage->xDeformation[pDamage->auRole[DAMAGE_ROLE_FRONT] % DAMAGE_PARTS]
                : 0;
        for (int k = 0; k < DAMAGE_LIGHTS; ++k)
            f.anBrokenLamp[k] = pDamage != nullptr ? pDamage->anBrokenLight[k] : 0;
        Damage_GetLampPartsSmashed(&b, &f.anLampPartSmashed[0], &f.anLampPartSmashed[1]);
    }
    // Both views' headings are snapshotted, though Lights_Update reads the second only in a
    // two-view game.
    for (int v = 0; v < 2; ++v)
    {
        gFrame.anViewHeading[v] = Cameras_GetHeadingFromView(v);
        gFrame.aboViewInCar[v] = Cameras_IsInCar(v);
    }
}

void Lights_Init(void)
{
    const DK_VECTOR position = {kStageLightDistance, kStageLightDistance, kStageLightDistance};
    const int16_t anAngles[3] = {0, 0, 0};
    // One light on the world actor, with all three components at 1.0 in 16.16 and all angles zero.
    DkCreateLight(0, 1 << 16, 1 << 16, 1 << 16, &position, anAngles, DkGetWorldActor());
    DkLog("Lights initialised");
}

void Lights_LoadGlowTextures(void)
{
    // Both pointers are cleared first, so an unsupported device or failed load leaves null, and
    // QueueGlow then skips those glows.
    gpHeadGlowTexture = gpBrakeGlowTexture = nullptr;
    if (!gboEffectsCapable)
        return;
    gpHeadGlowTexture = LoadGlow("images\\headglow.bmp");
    gpBrakeGlowTexture = LoadGlow("images\\bglow2.bmp");
}

// Sets up one car's lamp records, keyed by car number. It also rebuilds the shared sprites, so
// every call resets them for all cars.
void InitialiseAllLights(CarBody* pBody, int nCar)
{
    Effects_NoteSeam("InitialiseAllLights");
    if (pBody == nullptr)
        return;
    const int n = CarNumber(pBody->nCarNumber);
    const int nType = CarType(pBody->nCarType);
    (void)nCar;
    gaboDim[n] = FALSE;
    ganFlicker[n] = 0;
    // No camera of the last stage reaches this one's shell.
    gaboShellCamera[n] = false;
    // Only the first four sprites come from the tables. The small headlamp is derived at the end.
    for (int s = 0; s < SPRITE_SMALL_HEADLAMP; ++s)
    {
        gaSprite[s] = DK_3DBITMAP{};
        SetHalfSize(gaSprite[s], kSpriteHalfSize[s]);
        gaxSpriteBase[s] = kSpriteBase[s];
        if (GameData_IsOptionSet(kHalfSize))
            HalveCorners(gaSprite[s]);
    }
    CarLightRecord& rec = gaCarLights[n];
    // Car type 5 shows white tail lamps with the headlamp glow texture.
    const bool boType5 = nType == 5;
    rec.apColour[COLOUR_BRAKE] = kBrakeColour;
    rec.apColour[COLOUR_TAIL] = boType5 ? kWhiteColour : kTailColour;
    rec.apColour[COLOUR_WHITE] = kWhiteColour;
    rec.apColour[COLOUR_DIM_BRAKE] = kDimRedColour;
    rec.apColour[COLOUR_DIM_TAIL] = boType5 ? kDimWhiteColour : kDimRedColour;
    rec.apColour[COLOUR_DIM_WHITE] = kDimWhiteColour;
    rec.apGlow[GLOW_BRAKE] = gpBrakeGlowTexture;
    rec.apGlow[GLOW_TAIL] = boType5 ? gpHeadGlowTexture : gpBrakeGlowTexture;
    rec.apGlow[GLOW_WHITE] = gpHeadGlowTexture;
    rec.apGlow[GLOW_HEADLAMP] = gpHeadGlowTexture;

    LampCentres& c = gaCentres[n];
    const Outline& brake = kBrakeOutline[nType];
    // Type 0's brake and tail outlines together form one lamp. Both centres are the mean of all
    // twelve vertices, and the tail centre equals the brake centre.
    if (nType == 0)
    {
        // Room for the two outlines' counts, at most eight each.
        DK_VECTOR aBoth[16];
        const Outline& tail = TailOutline(0);
        std::memcpy(aBoth, brake.aVertex, sizeof(DK_VECTOR) * brake.nCount);
        std::memcpy(aBoth + brake.nCount, tail.aVertex, sizeof(DK_VECTOR) * tail.nCount);
        CentrePair(c.aBrake, Mean(aBoth, brake.nCount + tail.nCount));
        CentrePair(c.aTail, c.aBrake[0]);
    }
    else
    {
        CentrePair(c.aBrake, Mean(brake.aVertex, brake.nCount));
        const Outline& tail = TailOutline(nType);
        CentrePair(c.aTail, Mean(tail.aVertex, tail.nCount));
    }
    const Outline& reverse = kReverseOutline[nType];
    CentrePair(c.aReverse, Mean(reverse.aVertex, reverse.nCount));
    c.aExtraRear[0] = c.aExtraRear[1] = DK_VECTOR{};
    if (kExtraRearKind[nType] != 0)
    {
        const Outline& extra = kExtraRearOutline[nType];
        c.aExtraRear[0] = Mean(extra.aVertex, extra.nCount);
        if (kExtraRearKind[nType] == 2)
            c.aExtraRear[1] = Mirrored(c.aExtraRear[0]);
    }
    // The copy is made after the loop, so it carries any half-size halving. Half-size 0.3 becomes
    // 0.15, and with the option set, 0.15 then 0.075.
    gaSprite[SPRITE_SMALL_HEADLAMP] = gaSprite[SPRITE_HEADLAMP];
    gaxSpriteBase[SPRITE_SMALL_HEADLAMP] = gaxSpriteBase[SPRITE_HEADLAMP];
    HalveCorners(gaSprite[SPRITE_SMALL_HEADLAMP]);
}

void Lights_CheckBreakage(CarBody* pBody)
{
    // Counted and noted for the tests even when the body is null or has no damage record.
    ++gnBreakageCalls;
    gpLastBreakageCar = pBody;
    if (pBody == nullptr || pBody->nCarNumber < 0 || pBody->nCarNumber >= MAX_DAMAGE_RECORDS)
        return;
    DamageRecord& d = gaDamage[pBody->nCarNumber];
    const int32_t x = d.xDeformation[d.auRole[DAMAGE_ROLE_FRONT] % DAMAGE_PARTS];
    const int n = d.uBrokenLights;
    // At most two breaks: deformation 0.3 breaks one when none are broken, but nothing once one
    // is.
    if (!((x > kSingleBreak && n == 0) || (x > kSecondBreak && n == 1)))
        return;
    const FrontLamps& lamps = kFrontLamps[CarType(pBody->nCarType)];
    int nBest = -1;
    // Unbroken extras nearer than 10000 units can be chosen. On a tie the lower index stays,
    // because the test is strict.
    int32_t xBest = 10000 * ONE;
    for (int k = 0; k < lamps.nExtra && k < DAMAGE_LIGHTS; ++k)
    {
        if (d.anBrokenLight[k] != 0)
            continue;
        DK_VECTOR diff = Sub(lamps.aPoint[lamps.nHeadlamps + k], pBody->ImpactOffset);
        const int32_t xDistance = FfVecLength(&diff);
        if (xDistance < xBest)
        {
            xBest = xDistance;
            nBest = k;
        }
    }
    // When every extra is already broken, the broken count is left unchanged.
    if (nBest < 0)
        return;
    ++d.uBrokenLights;
    d.anBrokenLight[nBest] = 1;
}

// Reads the snapshot, not the body and mechanics passed in, and works out facing and positions for
// the views in play.
void Lights_Update(CarBody*, CarMechanics*, int nSlot)
{
    Effects_NoteSeam("Lights_Update");
    if (nSlot < 0 || nSlot >= MAX_CARS)
        return;
    const effects::CarFrame& car = effects::gFrame.aCar[nSlot];
    const int n = CarNumber(car.nCarNumber);
    const int nType = CarType(car.nCarType);
    CarLightRecord& rec = gaCarLights[n];
    // Two views only in a two-player game outside the rally school. Otherwise only view 0 is
    // checked, and view 1's flags keep their last values.
    const int nViews = TwoPlayer() && !GameData_IsRallySchool() ? 2 : 1;
    bool boRear = false, boFront = false;
    for (int v = 0; v < nViews; ++v)
    {
        UpdateViewFacing(n, car, v);
        boRear = boRear || rec.aboRearFacing[v] != 0;
        boFront = boFront || rec.aboFrontFacing[v] != 0;
    }
    const LampCentres& c = gaCentres[n];
    const int nKind = kExtraRearKind[nType];
    // Rear lamps are placed even when no view faces them while trails are on, because the trails
    // need the brake-lamp positions.
    if (boRear || GameData_IsOptionSet(kTrails))
    {
        // A smashed lamp part stops its side's brake, tail and reversing lamps from being placed,
        // leaving their old positions in the record.
        const bool s0 = car.anLampPartSmashed[0] != 0, s1 = car.anLampPartSmashed[1] != 0;
        const CarBody& body = gaCarBody[nSlot];
        // The rear base uses the live body's DisplayRow[1], read outside the snapshot.
        const DK_VECTOR base = BasePosition(car, body.DisplayRow[1]);
        auto place = [&](int nLamp, const DK_VECTOR& local)
        { rec.aRear[nLamp] = PlaceLamp(nSlot, car, local, base, nLamp); };
        if (car.boBrakeLamp)
        {
            if (!s0)
                place(0, c.aBrake[0]);
            if (!s1)
                place(1, c.aBrake[1]);
            if (nKind == 1)
                place(6, c.aExtraRear[0]);
        }
        if (car.boLightsOn)
        {
            if (!s0)
                place(2, c.aTail[0]);
            if (!s1)
                place(3, c.aTail[1]);
            if (nKind == 2)
            {
                place(6, c.aExtraRear[0]);
                place(7, c.aExtraRear[1]);
            }
        }
        if (car.boReversing)
        {
            if (!s0)
                place(4, c.aReverse[0]);
            if (!s1)
                place(5, c.aReverse[1]);
        }
    }
    if (boFront)
    {
        const DK_VECTOR base = BasePosition(car, car.Row[1]);
        const FrontLamps& lamps = kFrontLamps[nType];
        const int nCount = StageInfo_GetLight() == kNightLight && !gboMediumDetailCar
                               ? lamps.nHeadlamps + lamps.nExtra
                               : lamps.nHeadlamps;
        // Front lamps go from index 10 upward, capped at LIGHTS_FRONT_LAMPS.
        for (int i = 0; i < nCount && i < LIGHTS_FRONT_LAMPS; ++i)
            rec.aFront[i] = PlaceLamp(nSlot, car, lamps.aPoint[i], base, 10 + i);
    }
}

// Draws one car's lamps for one view and notes the view's camera for the shell deformation.
void Lights_Render(CarBody* pBody, CarMechanics*, int nView)
{
    Effects_NoteSeam("Lights_Render");
    const int nSlot = SlotOf(pBody);
    if (nSlot < 0 || nView < 0 || nView >= LIGHTS_VIEWS)
        return;
    const effects::CarFrame& car = effects::gFrame.aCar[nSlot];
    const int n = CarNumber(car.nCarNumber);
    const int nType = CarType(car.nCarType);
    DK_ACTOR* pActor = car.pCar;
    const DK_ACTOR* pCamera = gapPlayerCamera[nView];
    // The camera in the body's frame: in the body model's, then from the body's origin.
    DK_VECTOR camera = Sub(ActorPosition(pCamera), ActorPosition(pActor));
    if (pActor != nullptr)
    {
        DK_MATRIX rotation = pActor->World;
        // With half-size cars the world matrix is scaled, so its rows are made unit length first.
        // This keeps the camera offset from shrinking with the car.
        if (GameData_IsOptionSet(kHalfSize))
            for (int r = 0; r < 3; ++r)
            {
                DK_VECTOR row, unit;
                FfMatGetRow(&row, &rotation, r);
                FfVecNormalise(&unit, &row);
                rotation.m[r][0] = unit.x;
                rotation.m[r][1] = unit.y;
                rotation.m[r][2] = unit.z;
            }
        const DK_VECTOR world = camera;
        DkTransformPoint(&camera, &world, &rotation);
    }
    // Taking off the body height puts the camera in the frame whose origin is the body's origin,
    // matching the lamp tables.
    camera.y = FfSub(camera.y, car.xBodyHeight);
    gCameraPoint = camera;
    gxBodyHeight = car.xBodyHeight;
    // Recorded before any early return, so the shell deforms toward the camera even when no lamp
    // is drawn.
    gaShellCamera[n] = ActorPosition(pCamera);
    gaboShellCamera[n] = pCamera != nullptr;
    if (car.nLightsOut != 0 || GameData_IsOptionSet(OPTION_DAMAGE_OFF) || car.boNoDamage ||
        boThisIsPodiumStage || car.nModelSlot == 2 || pActor == nullptr)
        return;
    const bool s0 = car.anLampPartSmashed[0] != 0, s1 = car.anLampPartSmashed[1] != 0;
    const CarLightRecord& rec = gaCarLights[n];
    const bool boDim = gaboDim[n] != FALSE;
    const uint8_t* pRed = rec.apColour[boDim ? COLOUR_DIM_BRAKE : COLOUR_BRAKE];
    const uint8_t* pTail = rec.apColour[boDim ? COLOUR_DIM_TAIL : COLOUR_TAIL];
    const uint8_t* pWhite = rec.apColour[boDim ? COLOUR_DIM_WHITE : COLOUR_WHITE];
    // Null until InitialiseAllLights has run for this car number.
    if (pRed == nullptr || pTail == nullptr || pWhite == nullptr)
        return; // not set up
    // Hardware type 6 shows no brake or reversing lamps. Tail and head lamps still show.
    const bool boHardwareLamps = DkGetHardwareType() != kNoBrakeLampHardware;
    const int nKind = kExtraRearKind[nType];
    const Outline& brake = kBrakeOutline[nType];
    const Outline& tail = TailOutline(nType);
    const bool boTrails = TrailsOn();
    // Brake lamps: side 0 is lamp 0 and side 1 is lamp 1. Each side draws its outline, type 0's
    // tail outline in red as well, its glow, and a trail.
    if (car.boBrakeLamp && boHardwareLamps)
    {
        for (int side = 0; side < 2; ++side)
        {
            if (side == 0 ? s0 : s1)
                continue;
            DrawOutline(pActor, brake, pRed, side == 1, side);
            if (nType == 0)
                DrawOutline(pActor, tail, pRed, side == 1, side);
            DrawGlow(side, n, car, nView);
            if (boTrails)
            {
                Lights_DrawTrail(nView, side);
                ++gRecord.nTrails;
            }
        }
        if (nKind == 1)
        {
            DrawOutline(pActor, kExtraRearOutline[nType], pRed, false, 8);
            DrawGlow(6, n, car, nView);
        }
    }
    if (car.boReversing && boHardwareLamps)
    {
        // Car type 5 has no side-0 reversing lamp.
        if (nType != 5 && !s0)
        {
            DrawOutline(pActor, kReverseOutline[nType], pWhite, false, 4);
            DrawGlow(4, n, car, nView);
        }
        if (!s1)
        {
            DrawOutline(pActor, kReverseOutline[nType], pWhite, true, 5);
            DrawGlow(5, n, car, nView);
        }
    }
    if (car.boLightsOn)
    {
        // Type 5's tail lamps go out while reversing, but its headlamp glows still show.
        if (!(nType == 5 && car.boReversing))
        {
            // Sharing applies only while the brake lamp is lit. Otherwise the tail outlines draw
            // in the tail colour, and type 0's brake outline with them.
            const bool boShared = kTailSharesBrake[nType] != 0 && car.boBrakeLamp;
            for (int side = 0; side < 2; ++side)
            {
                if (side == 0 ? s0 : s1)
                    continue;
                if (!boShared)
                {
                    DrawOutline(pActor, tail, pTail, side == 1, 2 + side);
                    if (nType == 0)
                        DrawOutline(pActor, brake, pTail, side == 1, 2 + side);
                }
                DrawGlow(2 + side, n, car, nView);
            }
            if (nKind == 2)
            {
                DrawOutline(pActor, kExtraRearOutline[nType], pWhite, false, 6);
                DrawOutline(pActor, kExtraRearOutline[nType], pWhite, true, 7);
                DrawGlow(6, n, car, nView);
                DrawGlow(7, n, car, nView);
            }
        }
        DrawHeadlampGlows(n, car, nView);
    }
    // The trail code receives the car model's position once per render.
    if (boTrails)
    {
        DK_VECTOR at = {};
        if (car.pCar != nullptr)
            FfMatGetPosition(&at, &car.pCar->Local);
        Lights_SetTrailCarPosition(&at);
    }
}

// ---------------------------------------------------------------------------------------------
// Test hooks.

LightsDrawRecord Lights_GetDrawRecordForTests(void)
{
    // A copy of the counts and the first stored entries since the last reset.
    return gRecord;
}

void Lights_ResetDrawRecordForTests(void)
{
    gRecord = LightsDrawRecord{};
}

BOOL Lights_IsDimForTests(int nCarNumber)
{
    // Whether the car number's lamps were dim at their last flicker update. Out-of-range numbers
    // read car 0.
    return gaboDim[CarNumber(nCarNumber)];
}

int Lights_GetFlickerForTests(int nCarNumber)
{
    return ganFlicker[CarNumber(nCarNumber)];
}

int Lights_PullOutlineForTests(DK_VECTOR* pVertices, int nCount, BOOL boMirrored,
                               const DK_VECTOR* pCamera)
{
    // Rejects null pointers or counts outside 0..8 and returns 0. Otherwise it pulls in place and
    // returns the count.
    if (pVertices == nullptr || pCamera == nullptr || nCount < 0 || nCount > 8)
        return 0;
    PullOutlineToCamera(pVertices, nCount, boMirrored != FALSE, *pCamera);
    return nCount;
}

int Lights_OutlineTrianglesForTests(int nCount, const uint8_t** ppIndices)
{
    // Counts outside 0..8 give an empty list: 0 triangles and null indices.
    const TriangleList list =
        nCount >= 0 && nCount <= 8 ? kOutlineTriangles[nCount] : TriangleList{};
    if (ppIndices != nullptr)
        *ppIndices = list.puIndex;
    return list.nTriangles;
}

int Lights_GetBreakageCallsForTests(void)
{
    return gnBreakageCalls;
}

const CarBody* Lights_GetLastBreakageCarForTests(void)
{
    return gpLastBreakageCar;
}

// Clears the counters, pending shell cameras and flicker. Lamp records, centres and sprites keep
// their values.
void Lights_ResetForTests(void)
{
    gnBreakageCalls = 0;
    gpLastBreakageCar = nullptr;
    gRecord = LightsDrawRecord{};
    for (int n = 0; n < 8; ++n)
    {
        gaboShellCamera[n] = false;
        gaboDim[n] = FALSE;
        ganFlicker[n] = 0;
    }
}
