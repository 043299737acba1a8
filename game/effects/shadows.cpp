/*
 * Builds flat car shadows on the ground and queues them for drawing. Once a stage,
 * InitialiseShadows turns the per-type outline table into each car's side profile, shift limits
 * and tail reaches, resets the ground caches, and derives the light direction from the sun. In
 * each pass, Shadow_UpdateAll clears the active flags and rebuilds every slot's polygon: a box
 * footprint in the ground plane, either left as a quad or stretched into light tails and a cabin
 * silhouette, then eased onto the ground. Shadow_DrawAll and Shadow_DrawObject queue copies nudged
 * toward the camera. Frame data is read by slot, but every shadow array is indexed by car number
 * through CarIndex.
 */
#include "game/effects/shadows.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/common/dk_actor.h"
#include "engine/common/dk_model.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/3d/cameras.h"
#include "game/data/gamedata.h"
#include "game/effects/effects.h"
#include "game/effects/effects_internal.h"
#include "game/effects/sun.h"
#include "game/effects/weather.h"
#include "game/race/gameflow.h"
#include "game/race/interp.h"
#include "game/race/stageinfo.h"
#include "game/vehicle/carmodel.h"
#include "game/vehicle/heightdata.h"

DK_SHADOW gaCarShadow[SHADOW_CARS] = {};
int32_t gaShadowActive[SHADOW_CARS] = {};
DK_VECTOR gaShadowProfile[SHADOW_CARS][4] = {};
int32_t gaShadowProfileLimit[SHADOW_CARS][2] = {};
int32_t gaShadowFrontReach[SHADOW_CARS] = {};
int32_t gaShadowRearReach[SHADOW_CARS] = {};
// Both caches are kept per car number and per outline point, so point k reuses what point k found
// in the last pass; InitialiseShadows resets them.
int16_t gaShadowTriangleCache[SHADOW_CARS][SHADOW_POINTS] = {};
int32_t gaShadowGroundHeight[SHADOW_CARS][SHADOW_POINTS] = {};
DK_VECTOR gxShadowDirection = {};

namespace
{
using effects::Add;
using effects::Fx;
using effects::ONE;
using effects::Scaled;
using effects::Sub;

// One car type's outline in its own (x, z) plane, in 16.16: the four-point side profile, the two
// bumper ends that InitialiseShadows turns into the profile's frame and shift limits, and the two
// tail reach factors.
struct ShadowGeometry
{
    int32_t axProfile[4][2]; // (x, z) front to back
    int32_t axFrontEnd[2];
    int32_t axRearEnd[2];
    int32_t xFrontReach;
    int32_t xRearReach;
};
// Takes fourteen decimals in ShadowGeometry's field order and converts each with Fx, so a row
// reads as profile points, front end, rear end, front reach, rear reach.
#define SHADOW_ROW(p1x, p1z, p2x, p2z, p3x, p3z, p4x, p4z, fx, fz, rx, rz, fr, rr)                 \
    ShadowGeometry                                                                                 \
    {                                                                                              \
        {{Fx(p1x), Fx(p1z)}, {Fx(p2x), Fx(p2z)}, {Fx(p3x), Fx(p3z)}, {Fx(p4x), Fx(p4z)}},          \
            {Fx(fx), Fx(fz)}, {Fx(rx), Fx(rz)}, Fx(fr), Fx(rr)                                     \
    }
// clang-format off
constexpr ShadowGeometry kShadowGeometry[NUM_CAR_TYPES] = {
    SHADOW_ROW(0.863, 0.281, 0.265, 0.650, -0.890, 0.678, -1.440, 0.281, 2.031, 0.080, -2.010, 0.297, 0.690, 0.979),
    SHADOW_ROW(0.935, 0.278, 0.107, 0.731, -1.317, 0.698, -1.796, 0.327, 1.829, 0.045, -1.796, 0.327, 0.759, 1.041),
    SHADOW_ROW(0.971, 0.262, 0.275, 0.667, -1.150, 0.640, -1.769, 0.251, 1.820, -0.034, -1.769, 0.251, 0.428, 0.658),
    SHADOW_ROW(0.654, 0.279, 0.028, 0.636, -1.098, 0.629, -1.578, 0.433, 1.904, 0.006, -2.062, 0.659, 0.610, 1.089),
    SHADOW_ROW(0.750, 0.225, -0.169, 0.563, -0.916, 0.611, -1.661, 0.292, 1.795, 0.088, -1.982, 0.386, 0.559, 0.857),
    SHADOW_ROW(0.617, 0.222, 0.206, 0.617, -0.859, 0.572, -1.394, 0.262, 1.923, 0.115, -1.935, 0.155, 0.777, 0.817),
    SHADOW_ROW(1.078, 0.264, 0.228, 0.686, -0.968, 0.668, -1.539, 0.341, 1.947, 0.061, -2.039, 0.537, 0.767, 1.243),
    SHADOW_ROW(0.983, 0.291, 0.194, 0.727, -1.632, 0.618, -1.907, 0.173, 1.844, 0.111, -1.907, 0.173, 0.585, 0.647),
    SHADOW_ROW(0.862, 0.200, 0.264, 0.649, -1.138, 0.677, -1.826, 0.250, 1.921, 0.084, -1.826, 0.250, 0.765, 0.931),
    SHADOW_ROW(0.852, 0.256, 0.089, 0.707, -1.772, 0.672, -1.873, 0.259, 1.923, 0.049, -1.873, 0.259, 0.739, 0.949),
    SHADOW_ROW(0.999, 0.230, 0.270, 0.636, -1.042, 0.664, -1.642, 0.436, 1.888, 0.042, -1.959, 0.577, 0.555, 0.912),
    SHADOW_ROW(0.842, 0.298, 0.123, 0.704, -1.044, 0.649, -1.664, 0.392, 1.806, 0.090, -1.901, 0.481, 0.756, 1.147),
    SHADOW_ROW(1.552, 0.250, 0.785, 0.669, -0.545, 0.780, -1.556, 0.184, 1.778, -0.061, -1.819, -0.007, 0.660, 0.718),
    SHADOW_ROW(0.876, 0.232, 0.189, 0.542, -0.938, 0.577, -1.626, 0.364, 2.090, -0.024, -2.029, 0.543, 0.378, 0.899),
};
// clang-format on
#undef SHADOW_ROW
// Pins Fx as truncating: 0.863 × 65536 is 56557.57 and must be stored as 56557, and -0.890 gives
// -58327.
static_assert(kShadowGeometry[0].axProfile[0][0] == 56557 &&
              kShadowGeometry[0].axProfile[2][0] == -58327);

// An axis is taken from row 0 only if its dot with the ground normal is at most this; a row nearly
// along the normal would project to almost nothing in the ground plane.
constexpr int32_t kNearlyAlongNormal = 64880; // 0.99
constexpr int32_t kFarAboveGround = 10000 * ONE;
// The airborne shrink is s = 1 - h × 0.05, floored at 0.4. A car 2.0 above the ground gets 0.9,
// and one 12.0 or higher gets 0.4.
constexpr int32_t kLiftShrink = 3276;      // 0.05
constexpr int32_t kSmallestShrink = 26214; // 0.4
// kUprightScale is 1 / 0.7, so (u - 0.3) × 1.429 runs from 0 at the threshold to 1.0 when u
// reaches 1.0.
constexpr int32_t kUpright = 19660;        // 0.3
constexpr int32_t kEdgeShare = 13107;      // 0.2
constexpr int32_t kUprightScale = 93650;   // 1.429
constexpr int32_t kGroundStep = 32768;     // 0.5
constexpr int kNightLight = 8;
constexpr int kQuadPoints = 4;

int gnObjectShadows = 0;
DK_SHADOW gLastObjectShadow = {};
int gnQueued = 0;
DK_SHADOW gLastQueued = {};

void Queue(const DK_SHADOW& shadow)
{
    ++gnQueued;
    gLastQueued = shadow;
    DkDrawShadow(&shadow);
}

// The number of points in a shadow of this shape: a quad has 4, a ring6 has 7, and any other shape
// has 11. This bounds the loop in Shadow_MoveTowardCamera.
int Points(int32_t nShape)
{
    return nShape == DK_SHADOW_QUAD ? 4 : nShape == DK_SHADOW_RING6 ? 7 : 11;
}

// Car numbers outside 0..7 are clamped, so two such cars would share one entry.
int CarIndex(int n)
{
    return std::clamp(n, 0, SHADOW_CARS - 1);
}

bool SplitScreen()
{
    return IsTwoPlayerGame() && !GameData_IsRallySchool();
}

int ShadowCars()
{
    return std::clamp(static_cast<int>(gnNumMechCars), 0, MAX_CARS);
}

DK_VECTOR Normalised(const DK_VECTOR& v)
{
    DK_VECTOR out;
    FfVecNormalise(&out, &v);
    return out;
}

DK_VECTOR Cross(const DK_VECTOR& a, const DK_VECTOR& b)
{
    DK_VECTOR out;
    FfVecCross(&out, &a, &b);
    return out;
}

int32_t Dot(const DK_VECTOR& a, const DK_VECTOR& b)
{
    return FfVecDot(&a, &b);
}

DK_VECTOR Negated(const DK_VECTOR& v)
{
    return {-v.x, -v.y, -v.z};
}

// The height lookup is given each point's cached triangle and last height and refreshes both. The
// point then moves at most 0.5 toward the ground: a point at 2.0 over ground at 0.7 goes to 1.5,
// then 1.0, then 0.7 over later passes.
void FollowGround(int n, DK_VECTOR* pPoints, int nCount)
{
    for (int k = 0; k < nCount; ++k)
    {
        DK_VECTOR normal;
        int16_t nSurface = 0;
        const int32_t h =
            FindHeightOnTrack(&pPoints[k], &normal, &nSurface, &gaShadowTriangleCache[n][k],
                              gaShadowGroundHeight[n][k]);
        gaShadowGroundHeight[n][k] = h;
        const int64_t nStep =
            std::clamp<int64_t>(int64_t{h} - pPoints[k].y, -kGroundStep, kGroundStep);
        pPoints[k].y = FfAdd(pPoints[k].y, static_cast<int32_t>(nStep));
    }
}

// Whether two outline points lie closer than a tenth of a unit on the ground.
bool Close(const DK_VECTOR& a, const DK_VECTOR& b)
{
    // The squares are formed in 64 bits because a 16.16 difference above about 0.7 units would
    // square past 32 bits.
    constexpr int64_t kGap = ONE / 10;
    const int64_t dx = static_cast<int64_t>(a.x) - b.x;
    const int64_t dz = static_cast<int64_t>(a.z) - b.z;
    return dx * dx + dz * dz < kGap * kGap;
}

// The cabin's silhouette beyond the far edge: (the seven points, the footprint's axes, the
// edge's middle and frame), into points 5..10 by the table of the light's side.
void AddSilhouette(int n, DK_SHADOW& shadow, const DK_VECTOR& A, const DK_VECTOR& B,
                   const DK_VECTOR& Mf, const DK_VECTOR& U, const DK_VECTOR& W, int32_t e,
                   int32_t u, int32_t s, int32_t xStrength, bool boFlag)
{
    // The silhouette's height factor is v = (u - 0.3) × 1.429 × s × sun strength, and the shift
    // range is a fifth of the far edge's half length e.
    const int32_t uPrime = FfSub(u, kUpright);
    const int32_t ePrime = FfMul(e, kEdgeShare);
    const int32_t v = FfMul(FfMul(FfMul(uPrime, kUprightScale), s), xStrength);
    // The light's direction expressed in the footprint axes. Its normalised A share c is near ±1
    // when the light runs along the car and near 0 when it runs across it.
    const DK_VECTOR across = {Dot(A, gxShadowDirection), 0, Dot(B, gxShadowDirection)};
    const int32_t c = Normalised(across).x;
    const int32_t xAbsC = effects::Magnitude(c);
    // The profile slides along the edge by 0.2e × c, but no further than the front limit when c >
    // 0, or the rear limit otherwise.
    int32_t o = FfMul(ePrime, c);
    if (c > 0)
        o = std::min(o, gaShadowProfileLimit[n][0]);
    else
        o = std::max(o, gaShadowProfileLimit[n][1]);
    const DK_VECTOR* q = gaShadowProfile[n];
    DK_VECTOR S[4];
    for (int i = 0; i < 4; ++i)
    {
        int32_t x = q[i].x;
        // Both inner points shift by |c| times the gap of the first pair (c > 0) or of the last
        // pair, so at |c| = 1 one inner point lands on its end point.
        if (i == 1 || i == 2)
            x = FfAdd(x, c > 0 ? FfMul(FfSub(q[0].x, q[1].x), xAbsC)
                               : FfMul(FfSub(q[3].x, q[2].x), xAbsC));
        x = FfMul(FfAdd(x, o), s);
        // Heights are multiplied by 1 - |c|, so light straight along the car flattens the
        // silhouette onto the edge; boFlag negates the height just as it negated U.
        int32_t z = FfMul(q[i].z, v);
        z = FfSub(z, FfMul(z, xAbsC));
        if (boFlag)
            z = -z;
        S[i] = Add(Mf, Add(Scaled(U, x), Scaled(W, z)));
    }
    const int32_t xBPart = across.z;
    DK_VECTOR* p = shadow.aPoints;
    // Each branch splices S into the ring by the light's quadrant. The far edge's points move out
    // to 9 and 10 (only point 6 in the first and third branches), and S fills the gap in the order
    // that keeps the ring running one way round.
    if (c >= 0 && xBPart <= 0)
    {
        p[10] = p[6];
        p[6] = S[0], p[7] = S[1], p[8] = S[2], p[9] = S[3];
    }
    else if (c <= 0 && xBPart <= 0)
    {
        p[9] = p[5], p[10] = p[6];
        p[5] = S[0], p[6] = S[1], p[7] = S[2], p[8] = S[3];
    }
    else if (c <= 0 && xBPart >= 0)
    {
        p[10] = p[6];
        p[6] = S[3], p[7] = S[2], p[8] = S[1], p[9] = S[0];
    }
    else
    {
        p[9] = p[5], p[10] = p[6];
        p[5] = S[3], p[6] = S[2], p[7] = S[1], p[8] = S[0];
    }
    // As the light comes along the car the shift brings the cabin's inner corner up to its end
    // corner. The shadow is drawn as a fan from its middle through the ring P0, P1, P4 ... P10,
    // P3, and two ring points a few centimetres apart would make a triangle as long as the shadow
    // and a pixel wide, carrying the blob's dark middle out to the ring: a dark line across the
    // ground. An outline point that close to the one before it in the ring becomes that point.
    constexpr int kRing[] = {1, 4, 5, 6, 7, 8, 9, 10};
    for (size_t k = 1; k < std::size(kRing); ++k)
        if (Close(p[kRing[k]], p[kRing[k - 1]]))
            p[kRing[k]] = p[kRing[k - 1]];
    // P10 is followed by P3 in the ring, so it is checked against P3 after the loop.
    if (Close(p[10], p[3]))
        p[10] = p[3];
    shadow.nShape = DK_SHADOW_RING10;
}
} // namespace

void InitialiseShadows(void)
{
    Effects_NoteSeam("InitialiseShadows");
    // The alternating game sets up two cars whatever gnNumMechCars says; either count is clamped
    // to 0..MAX_CARS.
    const int nCars = std::clamp(
        IsAlternatingGame() && !GameData_IsRallySchool() ? 2 : static_cast<int>(gnNumMechCars), 0,
        MAX_CARS);
    for (int c = 0; c < nCars; ++c)
    {
        const int n = CarIndex(gaCarBody[c].nCarNumber);
        for (int k = 0; k < SHADOW_POINTS; ++k)
        {
            // -1: no triangle yet (0 names one an empty height file lacks).
            gaShadowTriangleCache[n][k] = -1;
            gaShadowGroundHeight[n][k] = 0;
        }
    }
    const DK_VECTOR sun = *Sun_GetVector();
    // Dividing by minus the largest component points the vector away from the sun and keeps each
    // component within ±1 before normalising. A sun of (0, -3.0, 4.0) becomes (0, 0.75, -1.0),
    // then (0, 0.6, -0.8). A zero sun leaves the direction zero.
    const int32_t xLargest =
        std::max({effects::Magnitude(sun.x), effects::Magnitude(sun.y), effects::Magnitude(sun.z)});
    gxShadowDirection = {};
    if (xLargest != 0)
    {
        DK_VECTOR scaled;
        FfVecDivide(&scaled, &sun, -xLargest);
        gxShadowDirection = Normalised(scaled);
    }
    const bool boHalf = GameData_IsOptionSet(OPTION_HALF_SIZE);
    for (int c = 0; c < nCars; ++c)
    {
        const int n = CarIndex(gaCarBody[c].nCarNumber);
        const int nType = gaCarBody[c].nCarType;
        const ShadowGeometry& g = kShadowGeometry[nType >= 1 && nType < NUM_CAR_TYPES ? nType : 0];
        const int32_t k = boHalf ? ONE / 2 : ONE;
        for (int i = 0; i < 4; ++i)
            gaShadowProfile[n][i] = {FfMul(g.axProfile[i][0], k), 0, FfMul(g.axProfile[i][1], k)};
        gaShadowFrontReach[n] = FfMul(g.xFrontReach, k);
        gaShadowRearReach[n] = FfMul(g.xRearReach, k);
        const DK_VECTOR front = {FfMul(g.axFrontEnd[0], k), 0, FfMul(g.axFrontEnd[1], k)};
        const DK_VECTOR rear = {FfMul(g.axRearEnd[0], k), 0, FfMul(g.axRearEnd[1], k)};
        // The bumper line: its unit direction, its middle and the perpendicular.
        const DK_VECTOR d = Sub(front, rear);
        // A zero-length bumper line leaves D zero, which makes both limits and the whole profile
        // zero.
        const int32_t L = FfVecLength(&d);
        DK_VECTOR D = {};
        if (L != 0)
            FfVecDivide(&D, &d, L);
        const DK_VECTOR M = Add(rear, Scaled(D, FfMul(L, ONE / 2)));
        const DK_VECTOR P = {-D.z, 0, D.x};
        // Both limits are measured along D, from profile point 0 to the front end and from point 3
        // to the rear end. They must be taken before the loop below rewrites the profile into the
        // bumper frame.
        gaShadowProfileLimit[n][0] = Dot(Sub(front, gaShadowProfile[n][0]), D);
        gaShadowProfileLimit[n][1] = Dot(Sub(rear, gaShadowProfile[n][3]), D);
        DkLog(DkFormatString("%d", gaShadowProfileLimit[n][0]));
        DkLog(DkFormatString("%d", gaShadowProfileLimit[n][1]));
        for (int i = 0; i < 4; ++i)
        {
            const DK_VECTOR r = Sub(gaShadowProfile[n][i], M);
            gaShadowProfile[n][i] = {Dot(r, D), 0, Dot(r, P)};
        }
    }
}

void Shadow_ClearActive(void)
{
    for (int c = 0; c < ShadowCars(); ++c)
        gaShadowActive[CarIndex(effects::gFrame.aCar[c].nCarNumber)] = 0;
}

void Shadow_UpdateAll(void)
{
    Effects_NoteSeam("Shadow_UpdateAll");
    Shadow_ClearActive();
    for (int c = 0; c < ShadowCars(); ++c)
        Shadow_BuildCarShadow(c);
}

void Shadow_BuildCarShadow(int nSlot)
{
    // Slots outside 0..MAX_CARS-1 are ignored.
    if (nSlot < 0 || nSlot >= MAX_CARS)
        return;
    const effects::CarFrame& f = effects::gFrame.aCar[nSlot];
    const int n = CarIndex(f.nCarNumber);
    const CarBody& body = gaCarBody[nSlot];
    // Once the initial shadow position is set, the body's display pose replaces the frame's pose;
    // the ground under corner 1 used below still comes from the frame.
    const bool boDisplay = gboInitialShadowPositionSet != FALSE;
    const DK_VECTOR pos = boDisplay ? body.DisplayPosition : f.Position;
    const DK_VECTOR* rows = boDisplay ? body.DisplayRow : f.Row;
    const DK_VECTOR* corners = boDisplay ? body.DisplayCorner : f.Corner;
    const DK_VECTOR N = boDisplay ? body.DisplayGroundNormal : f.GroundNormal;

    // 1. The footprint's frame in the ground plane.
    const DK_VECTOR& R =
        effects::Magnitude(Dot(N, rows[0])) > kNearlyAlongNormal ? rows[1] : rows[0];
    // A is the chosen row with its normal part removed, then normalised; B = A × N completes a
    // right-angled frame in the ground plane.
    const DK_VECTOR A = Normalised(Sub(R, Scaled(N, Dot(N, R))));
    const DK_VECTOR B = Cross(A, N);
    // 2, 3. Its size and corners.
    int32_t a = 0, b = 0;
    // a and b are the largest corner offsets along A and B, starting at 0. K is the box ±a, ±b
    // taken round in order, so the footprint is centred on the car even when its corners are not.
    for (int k = 0; k < CAR_POINTS; ++k)
    {
        const DK_VECTOR r = Sub(corners[k], pos);
        a = std::max(a, Dot(r, A));
        b = std::max(b, Dot(r, B));
    }
    const DK_VECTOR Ha = Scaled(A, a), Hb = Scaled(B, b);
    DK_VECTOR K[4] = {Add(Ha, Hb), Sub(Ha, Hb), Sub(Negated(Ha), Hb), Sub(Hb, Ha)};
    // 4. The centre dropped onto the ground plane through the ground under corner 1.
    const DK_VECTOR G = {f.Corner[1].x, f.axCornerGround[1], f.Corner[1].z};
    // C is pos moved along N onto the plane through G, by the signed distance (G - pos)·N.
    const DK_VECTOR C = Add(pos, Scaled(N, Dot(Sub(G, pos), N)));
    // 5. A car in the air casts a smaller footprint.
    int32_t s = ONE;
    if (f.uAllUp != 0)
    {
        // h is the smallest height among the raised corners. If no corner is flagged, h stays at
        // 10000 and s floors at 0.4.
        int32_t h = kFarAboveGround;
        for (int k = 0; k < CAR_POINTS; ++k)
            if (f.auCornerUp[k] != 0)
                h = std::min(h, effects::Magnitude(FfSub(f.axCornerGround[k], f.Corner[k].y)));
        s = std::max(FfSub(ONE, std::min(ONE, FfMul(h, kLiftShrink))), kSmallestShrink);
    }
    for (DK_VECTOR& k : K)
    {
        if (s != ONE)
            k = Scaled(k, s);
        k = Add(k, C);
    }
    DK_SHADOW& shadow = gaCarShadow[n];
    const int32_t xStrength = Sun_GetStrength();
    const bool boSimple = StageInfo_GetLight() == kNightLight || Weather_IsWetStage() ||
                          SplitScreen() || boThisIsPodiumStage || f.nModelSlot == 2 ||
                          xStrength == 0;
    int nPoints = kQuadPoints;
    if (boSimple)
    {
        // 13. The footprint alone.
        for (int i = 0; i < 4; ++i)
            shadow.aPoints[i] = K[i];
        shadow.nShape = DK_SHADOW_QUAD;
        // In a split screen the quad's points stay on the ground plane and no height lookups are
        // made.
        if (!SplitScreen())
            FollowGround(n, shadow.aPoints, kQuadPoints);
    }
    else
    {
        // 7. The tails along the light flattened into the ground.
        const DK_VECTOR T = Sub(gxShadowDirection, Scaled(N, Dot(N, gxShadowDirection)));
        const int32_t k = FfMul(s, xStrength);
        const DK_VECTOR Lf = Scaled(T, FfMul(gaShadowFrontReach[n], k));
        const DK_VECTOR Lr = Scaled(T, FfMul(gaShadowRearReach[n], k));
        // The signs of the front tail along A and B pick the quadrant. Each branch extends the
        // three corners on the far side, and lists the ring so that nFarFrom and nFarTo are the
        // two tails that bound the far edge. boFlag is true when the light has a -B part.
        const int32_t da = Dot(Lf, A), db = Dot(Lf, B);
        // 8. Seven points by the light's quadrant.
        DK_VECTOR* p = shadow.aPoints;
        int nFarFrom, nFarTo;
        bool boFlag;
        if (da >= 0 && db <= 0)
        {
            const DK_VECTOR E[3] = {Add(K[0], Lf), Add(K[1], Lf), Add(K[2], Lr)};
            const DK_VECTOR q[7] = {K[3], K[0], K[1], K[2], E[0], E[1], E[2]};
            std::copy(q, q + 7, p);
            nFarFrom = 5, nFarTo = 6, boFlag = true;
        }
        else if (da <= 0 && db <= 0)
        {
            const DK_VECTOR E[3] = {Add(K[1], Lf), Add(K[2], Lr), Add(K[3], Lr)};
            const DK_VECTOR q[7] = {K[0], K[1], K[2], K[3], E[0], E[1], E[2]};
            std::copy(q, q + 7, p);
            nFarFrom = 4, nFarTo = 5, boFlag = true;
        }
        else if (da <= 0 && db >= 0)
        {
            const DK_VECTOR E[3] = {Add(K[0], Lf), Add(K[2], Lr), Add(K[3], Lr)};
            const DK_VECTOR q[7] = {K[1], K[2], K[3], K[0], E[1], E[2], E[0]};
            std::copy(q, q + 7, p);
            nFarFrom = 5, nFarTo = 6, boFlag = false;
        }
        else
        {
            const DK_VECTOR E[3] = {Add(K[0], Lf), Add(K[1], Lf), Add(K[3], Lr)};
            const DK_VECTOR q[7] = {K[2], K[3], K[0], K[1], E[2], E[0], E[1]};
            std::copy(q, q + 7, p);
            nFarFrom = 4, nFarTo = 5, boFlag = false;
        }
        shadow.nShape = DK_SHADOW_RING6;
        nPoints = 7;
        // 9. An upright car casts its cabin beyond the far edge.
        const int32_t u = Dot(rows[1], N);
        // Above the upright threshold the cabin is added, which takes the ring from 7 points to
        // 11.
        if (u > kUpright)
        {
            // H is half the far edge, e its length and Mf its middle. U is the edge's unit
            // direction, signed by boFlag, and W lies across it in the ground plane; a zero-length
            // edge leaves U zero.
            const DK_VECTOR H = Scaled(Sub(p[nFarFrom], p[nFarTo]), ONE / 2);
            const int32_t e = FfVecLength(&H);
            const DK_VECTOR Mf = Add(H, p[nFarTo]);
            DK_VECTOR U = {};
            if (e != 0)
                FfVecDivide(&U, &H, boFlag ? e : -e);
            const DK_VECTOR W = Normalised(Cross(U, N));
            AddSilhouette(n, shadow, A, B, Mf, U, W, e, u, s, xStrength, boFlag);
            nPoints = SHADOW_POINTS;
        }
        // 12.
        FollowGround(n, shadow.aPoints, nPoints);
    }
    // 14. The halved cars' shadows grow with the start scale about their mean point.
    const int32_t xStartScale = nSlot < 2 ? gaPlayerStartScale[nSlot] : 0;
    if (GameData_IsOptionSet(OPTION_HALF_SIZE) && xStartScale != 0)
    {
        const DK_VECTOR origin = f.Position;
        // The mean is taken from offsets to the car's position, summed in 64 bits. A start scale
        // of 0.5 then puts every point 1.5 times as far from that mean.
        int64_t sum[3] = {};
        for (int i = 0; i < nPoints; ++i)
        {
            sum[0] += FfSub(shadow.aPoints[i].x, origin.x);
            sum[1] += FfSub(shadow.aPoints[i].y, origin.y);
            sum[2] += FfSub(shadow.aPoints[i].z, origin.z);
        }
        const DK_VECTOR m = Add(origin, {static_cast<int32_t>(sum[0] / nPoints),
                                         static_cast<int32_t>(sum[1] / nPoints),
                                         static_cast<int32_t>(sum[2] / nPoints)});
        const int32_t xGrow = FfAdd(ONE, xStartScale);
        for (int i = 0; i < nPoints; ++i)
            shadow.aPoints[i] = Add(m, Scaled(Sub(shadow.aPoints[i], m), xGrow));
    }
    gaShadowActive[n] = 1;
}

void Shadow_MoveTowardCamera(const DK_SHADOW* pSource, DK_SHADOW* pDestination,
                             const DK_ACTOR* pCamera)
{
    if (pSource == nullptr || pDestination == nullptr)
        return;
    // The copy is made before any early return, so with no camera the destination equals the
    // source.
    std::memcpy(pDestination, pSource, sizeof(DK_SHADOW));
    if (pCamera == nullptr)
        return;
    const int nPoints = Points(pSource->nShape);
    DK_VECTOR camera;
    FfMatGetPosition(&camera, &pCamera->World);
    const bool boSplit = SplitScreen() && nPoints == kQuadPoints;
    // Dividing d by length × factor gives a step 1/factor long toward the camera. A point 5.0 away
    // normally ends up 4.0 away; points within the distance stay where they are.
    const int32_t xFactor = boSplit ? ONE / 2 : ONE;
    const int32_t xDistance = boSplit ? 3 * ONE : 2 * ONE;
    for (int i = 0; i < nPoints; ++i)
    {
        DK_VECTOR& p = pDestination->aPoints[i];
        const DK_VECTOR d = Sub(camera, p);
        const int32_t xLength = FfVecLength(&d);
        if (xLength <= xDistance)
            continue;
        DK_VECTOR step;
        FfVecDivide(&step, &d, FfMul(xLength, xFactor));
        p = Add(p, step);
    }
}

void Shadow_DrawAll(int nPlayer)
{
    Effects_NoteSeam("Shadow_DrawAll");
    if (nPlayer < 0 || nPlayer >= DK_PLAYER_CAMERAS)
        return;
    for (int c = 0; c < ShadowCars(); ++c)
    {
        const int n = CarIndex(effects::gFrame.aCar[c].nCarNumber);
        if (!gaShadowActive[n])
            continue;
        // A player viewing from inside their own car gets no shadow of that car in their own
        // viewport.
        if (c == nPlayer && nPlayer < 2 && effects::gFrame.aboViewInCar[nPlayer])
            continue;
        DK_SHADOW copy;
        Shadow_MoveTowardCamera(&gaCarShadow[n], &copy, gapPlayerCamera[nPlayer]);
        Queue(copy);
    }
}

void Shadow_DrawObject(DK_ACTOR* pActor, int nPlayer)
{
    Effects_NoteSeam("Shadow_DrawObject");
    if (pActor == nullptr || nPlayer < 0 || nPlayer >= DK_PLAYER_CAMERAS)
        return;
    // The outline comes from the child actor with id 6, which must be a model carrying an object.
    const DK_ACTOR* pFound = DkFindActorById(pActor->pChild, 6);
    if (pFound == nullptr || pFound->uType != DK_ACTOR_MODEL || pFound->pObject == nullptr)
        return;
    const DK_MODEL* pModel = static_cast<const DK_MODEL*>(pFound->pObject);
    DK_VECTOR position, X, Y, Z;
    FfMatGetPosition(&position, &pActor->Local);
    FfMatGetRow0(&X, &pActor->Local);
    FfMatGetRow1(&Y, &pActor->Local);
    FfMatGetRow2(&Z, &pActor->Local);
    // The half extents are the model's scale times the child's, halved. The base centre is the
    // position minus half of row 1, and the four corners lie at ±X ±Z around it.
    const int32_t sx = FfMul(pModel->Scale.x, pFound->Scale.x);
    const int32_t sy = FfMul(pModel->Scale.y, pFound->Scale.y);
    const int32_t sz = FfMul(pModel->Scale.z, pFound->Scale.z);
    if (sx == 0 || sy == 0 || sz == 0)
        return;
    X = Scaled(X, sx / 2);
    Y = Scaled(Y, sy / 2);
    Z = Scaled(Z, sz / 2);
    const DK_VECTOR Cb = Sub(position, Y);
    DK_SHADOW shadow = {};
    shadow.aPoints[0] = Add(Cb, Add(X, Z));
    shadow.aPoints[1] = Sub(Add(Cb, X), Z);
    shadow.aPoints[2] = Sub(Sub(Cb, X), Z);
    shadow.aPoints[3] = Add(Sub(Cb, X), Z);
    shadow.nShape = DK_SHADOW_QUAD;
    ++gnObjectShadows;
    gLastObjectShadow = shadow;
    DK_SHADOW copy;
    Shadow_MoveTowardCamera(&shadow, &copy, gapPlayerCamera[nPlayer]);
    Queue(copy);
}

int Shadow_GetObjectShadowsForTests(DK_SHADOW* pLast)
{
    if (pLast != nullptr)
        *pLast = gLastObjectShadow;
    return gnObjectShadows;
}

int Shadow_GetQueuedForTests(DK_SHADOW* pLast)
{
    if (pLast != nullptr)
        *pLast = gLastQueued;
    return gnQueued;
}

void Shadow_ResetForTests(void)
{
    gnQueued = 0;
    gLastQueued = {};
    gnObjectShadows = 0;
    gLastObjectShadow = {};
    std::memset(gaCarShadow, 0, sizeof gaCarShadow);
    std::memset(gaShadowActive, 0, sizeof gaShadowActive);
}
