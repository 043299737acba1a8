// The car shadows: every car's flat shadow polygon on the ground, rebuilt in each viewport pass
// and queued into each viewport. The footprint of the body's box under the car; under a shining
// sun (day, dry, one screen) stretched away from it into seven points, with the cabin's side
// silhouette beyond when the car is upright (eleven); each point eased toward the ground. The
// podium's car models get a plain box footprint. Everything runs on the main thread from the
// frame's copy of the cars' tick values.
#pragma once

#include <cstdint>

#include "engine/common/matrixop.h"
#include "engine/include/dk_types.h"
#include "engine/pc/3d/dk_shad.h"

struct DK_ACTOR;

#define SHADOW_CARS 8
#define SHADOW_POINTS 11

// By car number: the shadows of the pass and whether each was built.
extern DK_SHADOW gaCarShadow[SHADOW_CARS];
extern int32_t gaShadowActive[SHADOW_CARS];
// Per car the cabin's side silhouette (four points in the bumper line's frame: along it from its
// middle, y 0, height across it), the limits of its shift forward and backward, and the tails'
// length factors of the front and rear corners. The alternating two-player game exchanges the
// two players' with their cars.
extern DK_VECTOR gaShadowProfile[SHADOW_CARS][4];
extern int32_t gaShadowProfileLimit[SHADOW_CARS][2];
extern int32_t gaShadowFrontReach[SHADOW_CARS];
extern int32_t gaShadowRearReach[SHADOW_CARS];
// Per car and point the height data's cached triangle (-1 none) and the ground last found.
extern int16_t gaShadowTriangleCache[SHADOW_CARS][SHADOW_POINTS];
extern int32_t gaShadowGroundHeight[SHADOW_CARS][SHADOW_POINTS];
// A unit vector away from the sun.
extern DK_VECTOR gxShadowDirection;

// Once a stage, after the sun and the cars: the per-car geometry and the ground caches.
void InitialiseShadows(void);
// First in each viewport pass: every car's shadow built again.
void Shadow_UpdateAll(void);
void Shadow_ClearActive(void);
// The shadow of the car in slot nSlot (0..gnNumMechCars-1).
void Shadow_BuildCarShadow(int nSlot);
// The built shadows into the viewport of nPlayer.
void Shadow_DrawAll(int nPlayer);
// A copy of the shadow whose points farther than 2.0 from the camera come 1.0 nearer it (a
// split screen's footprints: farther than 3.0 come 2.0 nearer).
void Shadow_MoveTowardCamera(const DK_SHADOW* pSource, DK_SHADOW* pDestination,
                             const DK_ACTOR* pCamera);
// The shadow of a podium car model's actor in the viewport of nPlayer.
void Shadow_DrawObject(DK_ACTOR* pActor, int nPlayer);

// Test hook: the shadows Shadow_DrawObject built since the reset, and the last.
int Shadow_GetObjectShadowsForTests(DK_SHADOW* pLast);
// The shadows this module queued since the reset, and the last.
int Shadow_GetQueuedForTests(DK_SHADOW* pLast);
void Shadow_ResetForTests(void);
