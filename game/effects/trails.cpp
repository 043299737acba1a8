/*
 * Keeps one short point history per brake lamp and draws each as a camera-facing ribbon of red
 * triangles that fade with age. Lights_UpdateTrail pushes the lamp's newest point to the front and
 * shifts the rest back. It refills the whole history with that point when the car has jumped from
 * the position last given to Lights_SetTrailCarPosition. Lights_DrawTrail walks the points from
 * newest to oldest, building edge pairs with TrailEdges and passing each segment to
 * DrawTrailSegment. DrawTrailSegment also adds what it drew to gRecord, which keeps growing across
 * draws until Lights_ResetTrailsForTests.
 */
#include "game/effects/trails.h"

#include <cstdlib>
#include <cstring>

#include "engine/common/dk_actor.h"
#include "engine/common/dk_rand.h"
#include "engine/include/dk_ff.h"
#include "engine/pc/3d/cameras.h"
#include "engine/pc/3d/dk_tri.h"
#include "engine/pc/display/2dinit.h"
#include "game/effects/effects_internal.h"
#include "game/effects/lights.h"
#include "game/race/display.h"
#include "game/vehicle/carmodel.h"

namespace
{
using effects::Add;
using effects::ONE;
using effects::Scaled;
using effects::Sub;

// Index 0 is the newest point. Each width is added to kHalfWidth at that point.
struct Trail
{
    DK_VECTOR aPoint[TRAIL_POINTS];
    int32_t axWidth[TRAIL_POINTS];
};

constexpr int32_t kJump = 4 * ONE;
constexpr int32_t kJitter = 3276;     // 0.05
constexpr int32_t kEdgeShrink = 6553; // 0.1
constexpr int32_t kHalfWidth = 6553;  // 0.1
constexpr int32_t kFirstAlpha = 200 * ONE;
// In 16.16 fixed point. Only the first 18 of the 19 segments subtract it, so the alpha ends near
// 200 - 18 x 10.53 = 10.5.
constexpr int32_t kAlphaStep = 689852; // 200 / 19
constexpr int kSegments = TRAIL_POINTS - 1;

Trail gaTrail[2] = {};
DK_VECTOR gLastCarPosition = {};
// The trails' own sequence, so that the frame never moves the game's.
unsigned int guSeed = 1;
TrailDrawRecord gRecord = {};

// Strictly greater on any one axis; a diagonal move under 4.0 per axis is never a jump.
bool Jumped(const DK_VECTOR& a, const DK_VECTOR& b)
{
    return effects::Magnitude(FfSub(a.x, b.x)) > kJump ||
           effects::Magnitude(FfSub(a.y, b.y)) > kJump ||
           effects::Magnitude(FfSub(a.z, b.z)) > kJump;
}

// A ribbon edge across the trail at the point, facing the camera.
void TrailEdges(const DK_VECTOR& direction, const DK_VECTOR& camera, const DK_VECTOR& point,
                DK_VECTOR* pOut, int32_t xWidth)
{
    // Removing the part of camera-to-point that runs along direction leaves a vector square to the
    // trail, so the cross product below lies across the ribbon as the camera sees it.
    DK_VECTOR v = Sub(camera, point);
    v = Sub(v, Scaled(direction, FfVecDot(&v, &direction)));
    v = Scaled(v, kEdgeShrink);
    DK_VECTOR n, unit;
    FfVecCross(&n, &v, &direction);
    FfVecNormalise(&unit, &n);
    n = Scaled(unit, FfAdd(kHalfWidth, xWidth));
    pOut[0] = Add(point, n);
    pOut[1] = Sub(point, n);
}

// Points: near A, near B, far A, far B, near centre, far centre.
void DrawTrailSegment(const DK_VECTOR* p, int32_t xNear, int32_t xFar)
{
    // Takes the whole part of a 16.16 alpha as a byte, e.g. 200 x ONE gives 200; a negative alpha
    // gives 0.
    const int nNear = xNear < 0 ? 0 : (xNear >> 16) & 255;
    const int nFar = xFar < 0 ? 0 : (xFar >> 16) & 255;
    const uint8_t edge[4] = {255, 0, 0, 0};
    const uint8_t near[4] = {255, 0, 0, static_cast<uint8_t>(nNear)};
    const uint8_t far[4] = {255, 0, 0, static_cast<uint8_t>(nFar)};
    // When the hardware type is 0, every vertex takes the near colour, so each segment is drawn
    // evenly.
    const bool boFlat = DkGetHardwareType() == 0;
    struct Corner
    {
        int nPoint;
        const uint8_t* pColour;
    };
    // Outer edges have alpha 0 and the centre line carries the segment's alpha, so the ribbon
    // fades toward both sides.
    const Corner aTriangle[4][3] = {
        {{0, edge}, {2, edge}, {4, near}},
        {{4, near}, {2, edge}, {5, far}},
        {{4, near}, {5, far}, {3, edge}},
        {{1, edge}, {4, near}, {3, edge}},
    };
    for (int t = 0; t < 4; ++t)
    {
        const uint8_t* c[3];
        for (int k = 0; k < 3; ++k)
        {
            c[k] = boFlat ? near : aTriangle[t][k].pColour;
            std::memcpy(gRecord.auLastColours[t][k], c[k], 4);
        }
        DkDrawTriangle(&p[aTriangle[t][0].nPoint], &p[aTriangle[t][1].nPoint],
                       &p[aTriangle[t][2].nPoint], c[0], c[1], c[2]);
        ++gRecord.nTriangles;
    }
    // Only the first segment drawn since the reset sets the first alphas.
    if (gRecord.nSegments == 0)
    {
        gRecord.anFirstAlpha[0] = nNear;
        gRecord.anFirstAlpha[1] = nFar;
    }
    gRecord.anLastAlpha[0] = nNear;
    gRecord.anLastAlpha[1] = nFar;
    std::memcpy(gRecord.aLastPoints, p, sizeof gRecord.aLastPoints);
    ++gRecord.nSegments;
}
} // namespace

void Lights_UpdateTrail(const CarBody* pBody, const DK_VECTOR* pPoint, int nLamp)
{
    if (pBody == nullptr || pPoint == nullptr || (nLamp != 0 && nLamp != 1))
        return;
    // The slot comes from the body's place in gaCarBody; outside the range, or with no car, the
    // position stays zero.
    const std::ptrdiff_t nSlot = pBody - gaCarBody;
    DK_VECTOR at = {};
    if (nSlot >= 0 && nSlot < MAX_CARS && effects::gFrame.aCar[nSlot].pCar != nullptr)
        FfMatGetPosition(&at, &effects::gFrame.aCar[nSlot].pCar->Local);
    Trail& t = gaTrail[nLamp];
    if (Jumped(at, gLastCarPosition))
    {
        for (int i = 0; i < TRAIL_POINTS; ++i)
        {
            t.aPoint[i] = *pPoint;
            t.axWidth[i] = 0;
        }
        return;
    }
    // memmove is used because the source and destination ranges overlap.
    std::memmove(&t.aPoint[1], &t.aPoint[0], sizeof(DK_VECTOR) * (TRAIL_POINTS - 1));
    std::memmove(&t.axWidth[1], &t.axWidth[0], sizeof(int32_t) * (TRAIL_POINTS - 1));
    t.aPoint[0] = *pPoint;
    const DK_VECTOR step = Sub(t.aPoint[0], t.aPoint[1]);
    // Example: a step of length 0.2 gives xMove 0.6; with r = 0.5 the width is 0.05 x 0.6 x 0.5 =
    // 0.015.
    const int32_t xMove = FfMul(3 * ONE, FfVecLength(&step));
    // The 64-bit product keeps the draw times ONE from overflowing before it is scaled to 0..1.0.
    const int32_t r = static_cast<int32_t>(int64_t{DkRandNext(&guSeed)} * ONE / DK_RAND_MAX);
    t.axWidth[0] = FfMul(FfMul(kJitter, xMove < ONE ? xMove : ONE), r);
}

void Lights_DrawTrail(int nView, int nLamp)
{
    if ((nLamp != 0 && nLamp != 1) || nView < 0 || nView >= 2)
        return;
    const Trail& t = gaTrail[nLamp];
    DK_VECTOR camera = {};
    if (const DK_ACTOR* pCamera = gapPlayerCamera[nView])
        FfMatGetPosition(&camera, &pCamera->World);
    DK_VECTOR p[6];
    // The near pair of the first segment runs across the lamp's current position's way.
    const DK_VECTOR first = Sub(gaCarLights[0].aRear[nLamp], t.aPoint[1]);
    TrailEdges(first, camera, t.aPoint[0], &p[0], t.axWidth[0]);
    int32_t xAlpha = kFirstAlpha;
    for (int i = 0; i < kSegments; ++i)
    {
        // On the last segment (i = 18) the far point falls back to aPoint[18], while the direction
        // still uses aPoint[19].
        const DK_VECTOR& far = t.aPoint[i + 1 < kSegments ? i + 1 : i];
        const DK_VECTOR direction = Sub(t.aPoint[i], t.aPoint[i + 1]);
        TrailEdges(direction, camera, far, &p[2], t.axWidth[i + 1]);
        p[4] = t.aPoint[i];
        p[5] = far;
        const int32_t xNear = xAlpha;
        // The last segment keeps its near alpha as its far alpha.
        if (i < kSegments - 1)
            xAlpha = FfSub(xAlpha, kAlphaStep);
        DrawTrailSegment(p, xNear, xAlpha);
        // This segment's far edge becomes the next segment's near edge, so neighbouring segments
        // share their vertices.
        p[0] = p[2];
        p[1] = p[3];
    }
}

void Lights_SetTrailCarPosition(const DK_VECTOR* pPosition)
{
    if (pPosition != nullptr)
        gLastCarPosition = *pPosition;
}

void Lights_GetTrailForTests(int nLamp, DK_VECTOR* pPoints, int32_t* pxWidths)
{
    // Any lamp number other than 1 reads trail 0.
    const Trail& t = gaTrail[nLamp == 1 ? 1 : 0];
    if (pPoints != nullptr)
        std::memcpy(pPoints, t.aPoint, sizeof t.aPoint);
    if (pxWidths != nullptr)
        std::memcpy(pxWidths, t.axWidth, sizeof t.axWidth);
}

TrailDrawRecord Lights_GetTrailDrawRecordForTests(void)
{
    return gRecord;
}

void Lights_ResetTrailsForTests(unsigned int uSeed)
{
    // Zero points and widths make the first update after a reset compare against a car position of
    // zero.
    gaTrail[0] = gaTrail[1] = Trail{};
    gLastCarPosition = {};
    guSeed = uSeed;
    gRecord = TrailDrawRecord{};
}
