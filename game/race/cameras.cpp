/*
 * Keeps each player's camera as two view records, one shown and one spare that a blend brings in,
 * plus a director that can cut between car cameras and track-side cameras by itself. On the tick,
 * Cameras_SetMode starts a type either in place or on the spare record with a blend count.
 * Cameras_Update then moves the records, swaps them when the count reaches zero, writes the shown
 * view into gaPlayerView and runs the director. On the frame, Cameras_GetBlendedMatrix
 * interpolates from the record saved before the tick to that view, lifts the eye clear of the
 * ground and writes the camera actor; Cameras_GetFieldOfView then sets the projection from the
 * values it copied. Record 2p+1 is shown while the director's nActive is 0, and record 2p
 * otherwise.
 */
#include "game/race/cameras.h"

#include <algorithm>
#include <cstdlib>

#include "engine/common/dk_actor.h"
#include "engine/common/dk_rand.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/3d/3dinit.h"
#include "engine/pc/3d/cameras.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/display/2dinit.h"
#include "game/data/gamedata.h"
#include "game/effects/wchhhh.h"
#include "game/effects/weathsnd.h"
#include "game/race/camviews.h"
#include "game/race/gameflow.h"
#include "game/race/gmhndlr.h"
#include "game/race/headdk.h"
#include "game/race/interp.h"
#include "game/race/startup.h"
#include "game/race/superspecial.h"
#include "game/race/trackcam.h"
#include "game/vehicle/carmodel.h"
#include "game/vehicle/heightdata.h"

// One entry per player: the view the tick produced (one record or a blend of two) and the type
// shown, which is CAMERA_TYPE_BLEND while a blend runs.
PlayerView gaPlayerView[CAMERA_PLAYERS];
// Two records per player, numbered 2p and 2p+1; which of them is shown follows the director's
// nActive.
CameraView gaCameraViews[CAMERA_RECORDS];
// Per-player state that lasts across ticks: the blend count and length, the shown record, ticks
// since the last cut, the last nearest track camera, the ground lift and the record saved before
// the tick.
CameraDirector gaCameraDirector[CAMERA_PLAYERS];
// Values copied at GetBlendedMatrix, so the projection is set from the same view the frame's
// matrix was built from.
CameraFrameView gaCameraFrameView[CAMERA_PLAYERS];
// In a two-player race, TRUE multiplies the vertical projection scale by four; FALSE halves it and
// doubles the horizontal scale.
BOOL gboSplitHorizontal = FALSE;

namespace
{
// 1.0 in 16.16 fixed point.
constexpr int32_t ONE = DK_FIXED_ONE;

// A blend lasts one second, two when a track-side camera is in it.
constexpr int kBlendTicks = 25;
// Both counts are multiplied by RateScale, so at 50 ticks a second they become 50 and 100 ticks,
// still one and two seconds.
constexpr int kTrackBlendTicks = 50;
// The director: a track camera counts within 75.0 of the car; a car camera is held at least
// three seconds before a cut to a track camera; one cut in five from a track camera goes to a
// car camera.
constexpr int32_t kDirectorRange = 75 * ONE;
// DirectorNearest tests kDirectorRange on each axis and as a squared distance; the hold is doubled
// at 50 Hz.
constexpr int kDirectorHoldTicks = 75;
// The ground lift keeps the eye 1.0 above the ground; it rises at once and sinks back by
// 23.75/25 of the gap a step at 25 ticks a second (23.75/50 at 50).
constexpr int32_t kGroundClearance = ONE;
// Example at 25 ticks a second: a lift of 1.0 whose target drops to 0 keeps 0.05 after one tick.
// At 50 ticks the fall is halved to 0.475, leaving 0.525.
constexpr int32_t kLiftFall = 62259; // 0.95
// The projection: the horizontal and vertical scales by the field-of-view value D.
constexpr int32_t kFovScale = 161219;        // 2.46
constexpr int32_t kFovScaleX = 74711;        // 1.14
constexpr int32_t kFovScaleY = 178913;       // 2.73
// Shortens the far plane to four fifths while the director drives the camera.
constexpr int32_t kDirectorFarScale = 52429; // 0.8
// The culling order: counter-clockwise faces are culled, clockwise in mirror mode.
constexpr uint32_t kCullClockwise = 2;
// Mirror mode negates the horizontal scale, which reverses every face's winding, so the culled
// winding is swapped with it.
constexpr uint32_t kCullCounterClockwise = 3;
// The clip and horizon distances by the detail level 0..6.
constexpr int32_t kDetailScale[7] = {ONE / 2, 3 * ONE / 4, ONE, 183501, 4 * ONE, 4 * ONE, 4 * ONE};
// The stored choice, bits 2-6 of the player record's camera byte: codes 0 to 4.
constexpr int kChoiceShift = 2;
// 0x7C: the five bits that hold the code; writes keep the byte's other bits.
constexpr uint8_t kChoiceMask = 0x1F << kChoiceShift;
// A code is its index here: 0 chase near, 1 chase far, 2 roof, 3 bonnet, 4 in car. Types not in
// this list are never stored.
constexpr int kChoiceTypes[5] = {CAMERA_TYPE_CHASE_NEAR, CAMERA_TYPE_CHASE_FAR, CAMERA_TYPE_ROOF,
                                 CAMERA_TYPE_BONNET, CAMERA_TYPE_IN_CAR};

constexpr GameOption OPTION_RESTRICTED_CAMERAS = {37, 2};
constexpr GameOption OPTION_MIRROR_MODE = {37, 5};
constexpr GameOption OPTION_NO_IN_CAR_VIEW = {38, 0};

// The detail level the clip distances were last scaled for (-1: none yet).
int gnScaledDetail = -1;
// -1 matches no country nibble (0 to 15), so the first scaling after a reset always runs.
int gnScaledCountry = -1;

int RateScale()
{
    // Durations counted in ticks are multiplied by this and per-tick rates divided by it, so both
    // keep their real-time length at 50 Hz.
    return gbo50HzMode ? 2 : 1;
}

int ClampPlayer(int nPlayer)
{
    // -1 for any index outside the player table; IsPlayer runs this test before each public call
    // touches the per-player arrays.
    return nPlayer >= 0 && nPlayer < CAMERA_PLAYERS ? nPlayer : -1;
}

CameraView& ActiveRecord(int nPlayer)
{
    // A nonzero nActive selects the even record and zero selects the odd one; OtherRecord always
    // returns the other one of the pair.
    return gaCameraViews[2 * nPlayer + (gaCameraDirector[nPlayer].nActive ? 0 : 1)];
}

CameraView& OtherRecord(int nPlayer)
{
    return gaCameraViews[2 * nPlayer + (gaCameraDirector[nPlayer].nActive ? 1 : 0)];
}

DK_VECTOR CarPosition(int nCar)
{
    DK_VECTOR position;
    // The car's current snapshot matrix; out-of-range car numbers fall back to car 0.
    FfMatGetPosition(&position, Cameras_GetCarMatrix(nCar));
    return position;
}

const CarBody* Body(int nCar)
{
    // Null outside the car table, so both hold tests answer not held for such a car.
    return nCar >= 0 && nCar < MAX_CARS ? &gaCarBody[nCar] : nullptr;
}

// The chase views hold their own rotation while the car rolls over or the finish holds it.
BOOL ChaseHold(const CameraView& view)
{
    const CarBody* pBody = Body(view.nCar);
    const bool boRolling = pBody != nullptr && pBody->Rolling != 0;
    // Only players 0 and 1 are checked against gaStartHold.
    const bool boFinished = view.nPlayer < 2 && gaStartHold[view.nPlayer] < START_HOLD_TICKS;
    return boRolling || boFinished ? TRUE : FALSE;
}

// The car-mounted and in-car views take the car's rotation at once while it rolls over or waits
// to be put back on the road.
BOOL MountedHold(const CameraView& view)
{
    const CarBody* pBody = Body(view.nCar);
    return pBody != nullptr && (pBody->Rolling != 0 || pBody->NeedsRescue != 0) ? TRUE : FALSE;
}

void NotifyViewChange(int nPlayer, int nOldType, int nNewType)
{
    SurfaceNoise_OnViewChange(nPlayer, nNewType);
    WeatherNoise_OnViewChange(nOldType, nNewType);
}

// The placement that starts a type on a record.
void StartType(CameraView& view, int nType, int nTrackCamera)
{
    view.nType = nType;
    switch (nType)
    {
        case CAMERA_TYPE_BONNET:
            CarCamA_SetViewWithOffset(&view, 1);
            break;
        case CAMERA_TYPE_ROOF:
            CarCamA_SetViewWithOffset(&view, 0);
            break;
        case CAMERA_TYPE_IN_CAR:
        {
            const CarBody* pBody = Body(view.nCar);
            // Car type 0 is passed when the record's car lies outside the car table.
            HeadCam_Start(&view, pBody != nullptr ? pBody->nCarType : 0);
            break;
        }
        case CAMERA_TYPE_CHASE_NEAR:
            CarCamB_SetViewWithMode(&view, 0);
            break;
        case CAMERA_TYPE_CHASE_FAR:
            CarCamB_SetViewWithMode(&view, 3);
            break;
        case CAMERA_TYPE_ORBIT_HIGH:
            TvCam_PlaceRandomOrbit(&view, 1);
            break;
        case CAMERA_TYPE_TV:
            TvCam_PickRandomType(&view);
            break;
        case CAMERA_TYPE_ORBIT:
            TvCam_PlaceRandomOrbit(&view, 0);
            break;
        case CAMERA_TYPE_LOOK_BACK:
            CarCamB_SetViewWithMode(&view, 6);
            break;
        case CAMERA_TYPE_TRACK:
        {
            // The track camera number is put on the record first; TrackCam_AttachFixed then gets
            // the record and the car's current snapshot position.
            view.nTrackCamera = static_cast<int16_t>(nTrackCamera);
            const DK_VECTOR car = CarPosition(view.nCar);
            TrackCam_AttachFixed(&view, &car);
            break;
        }
        default:
            break;
    }
}

// What a record's type does when it is left, and when it is entered.
void LeaveType(const CameraView& view)
{
    // Leaving the in-car view stops the head camera. Leaving bonnet or roof calls
    // HeadCam_SetDriverColours with 1 as the last argument, and EnterType calls it with 0 for the
    // same two types.
    if (view.nType == CAMERA_TYPE_IN_CAR)
        HeadCam_Stop(view.nPlayer);
    else if (view.nType == CAMERA_TYPE_BONNET || view.nType == CAMERA_TYPE_ROOF)
        HeadCam_SetDriverColours(view.nPlayer, 0, 1);
}

void EnterType(const CameraView& view)
{
    if (view.nType == CAMERA_TYPE_BONNET || view.nType == CAMERA_TYPE_ROOF)
        HeadCam_SetDriverColours(view.nPlayer, 0, 0);
}

void TickType(CameraView& view)
{
    // Runs once a tick on the shown record and, during a blend, on the incoming record as well.
    // The hold tests supply the second argument of the car and chase calls.
    switch (view.nType)
    {
        case CAMERA_TYPE_BONNET:
        case CAMERA_TYPE_ROOF:
            CarCamA_SetViewRotated(&view, MountedHold(view));
            break;
        case CAMERA_TYPE_IN_CAR:
            HeadCam_Update(&view, MountedHold(view));
            break;
        case CAMERA_TYPE_CHASE_NEAR:
        case CAMERA_TYPE_CHASE_FAR:
        case CAMERA_TYPE_LOOK_BACK:
            CarCamB_SetViewRotated(&view, ChaseHold(view));
            break;
        case CAMERA_TYPE_ORBIT_HIGH:
        case CAMERA_TYPE_ORBIT:
            TvCam_UpdateOrbit(&view);
            break;
        case CAMERA_TYPE_TV:
            TvCam_UpdateShake(&view);
            break;
        case CAMERA_TYPE_TRACK:
        {
            const DK_VECTOR car = CarPosition(view.nCar);
            TrackCam_AttachMoving(&view, &car);
            break;
        }
        default:
            break;
    }
}

void FinishType(CameraView& view)
{
    // Cameras_GetActiveView runs this after the tick's moves; types without a case have no final
    // step.
    switch (view.nType)
    {
        case CAMERA_TYPE_BONNET:
        case CAMERA_TYPE_ROOF:
            CarCamA_FinishView(&view);
            break;
        case CAMERA_TYPE_CHASE_NEAR:
        case CAMERA_TYPE_CHASE_FAR:
        case CAMERA_TYPE_LOOK_BACK:
            CarCamB_SetViewTurned(&view);
            break;
        case CAMERA_TYPE_TRACK:
        {
            const DK_VECTOR car = CarPosition(view.nCar);
            TrackCam_Aim(&view, &car);
            break;
        }
        default:
            break;
    }
}

void ReplaceType(CameraView& view)
{
    // Re-places a record on its car without a blend. A track record moves to the camera nearest
    // the car, or keeps its old camera when none is found.
    switch (view.nType)
    {
        case CAMERA_TYPE_BONNET:
        case CAMERA_TYPE_ROOF:
            CarCamA_SetView(&view);
            break;
        case CAMERA_TYPE_CHASE_NEAR:
        case CAMERA_TYPE_CHASE_FAR:
        case CAMERA_TYPE_LOOK_BACK:
            CarCamB_SetView(&view);
            break;
        case CAMERA_TYPE_TRACK:
        {
            const int nNearest = TrackCam_FindNearest(view.nCar, nullptr);
            if (nNearest >= 0)
                view.nTrackCamera = static_cast<int16_t>(nNearest);
            const DK_VECTOR car = CarPosition(view.nCar);
            TrackCam_AttachStatic(&view, &car);
            break;
        }
        default:
            break;
    }
}

int32_t Lerp(int32_t a, int32_t b, int32_t xWeight)
{
    // a + (b - a) * w in 16.16: w of 0 gives a, and w of ONE gives b.
    return FfAdd(a, FfMul(FfSub(b, a), xWeight));
}

// The blend of two records by the weight of the second: the matrix and the five view values.
void BlendRecords(CameraView* pOut, const CameraView& from, const CameraView& to, int32_t xWeight)
{
    // Starting from the second record keeps its type, car, player and other fields, so a blend
    // takes everything except the six blended values from the incoming view.
    CameraView out = to;
    // Mode 1 rebuilds the rotation from the blended forward and up rows.
    BlendMatrices(&out.View, &from.View, &to.View, xWeight, xWeight, xWeight, 1);
    out.xLift = Lerp(from.xLift, to.xLift, xWeight);
    out.xValueB = Lerp(from.xValueB, to.xValueB, xWeight);
    out.xTrackDraw = Lerp(from.xTrackDraw, to.xTrackDraw, xWeight);
    out.xFieldOfView = Lerp(from.xFieldOfView, to.xFieldOfView, xWeight);
    out.xLiftHeight = Lerp(from.xLiftHeight, to.xLiftHeight, xWeight);
    *pOut = out;
}

// The director's cuts: to a car camera (orbit or look-back, even chance), or to a track camera.
void CutToCarCamera(int nPlayer)
{
    CameraDirector& d = gaCameraDirector[nPlayer];
    // Bit 0 of the random number chooses: set gives look-back, clear gives orbit.
    const int nType = (DkRand() & 1) != 0 ? CAMERA_TYPE_LOOK_BACK : CAMERA_TYPE_ORBIT;
    // The car camera's hold starts counting here; a cut to a track camera leaves the counter
    // unchanged.
    d.nTicksSinceCut = 0;
    Cameras_SetMode(nPlayer, nType, GameData_IsOptionSet(OPTION_DIRECTOR_BLENDS));
}

void CutToTrackCamera(int nPlayer, int nCamera)
{
    Cameras_SetMode(nPlayer, CAMERA_TYPE_TRACK, GameData_IsOptionSet(OPTION_DIRECTOR_BLENDS),
                    nCamera);
}

// The track camera nearest the followed car that the director may cut to, or -1. While a cut to
// the track cameras is asked for (the tick count negative) any camera counts; otherwise only one
// within 75.0 of the car.
int DirectorNearest(int nCar, int nTicksSinceCut)
{
    const int nNearest = TrackCam_FindNearest(nCar, nullptr);
    if (nNearest < 0 || nTicksSinceCut < 0)
        return nNearest;
    DK_VECTOR point;
    if (!TrackCam_GetPoint(nNearest, &point))
        return -1;
    const DK_VECTOR car = CarPosition(nCar);
    // The differences are taken in 64 bits, and each is bounded by the range before squaring. 75.0
    // is 4915200, and its square is about 2.4e13, so the sum of squares fits easily. Height is
    // ignored.
    const int64_t dx = static_cast<int64_t>(point.x) - car.x;
    const int64_t dz = static_cast<int64_t>(point.z) - car.z;
    const int64_t nRange = kDirectorRange;
    // Example: a camera 60.0 away along x and 50.0 along z passes both axis tests, but its squared
    // distance of 6100 exceeds 5625, so it is out of range.
    if (std::llabs(dx) > nRange || std::llabs(dz) > nRange || dx * dx + dz * dz > nRange * nRange)
        return -1;
    return nNearest;
}

void RunDirector(int nPlayer)
{
    CameraDirector& d = gaCameraDirector[nPlayer];
    const CameraView& active = ActiveRecord(nPlayer);
    // Three seconds at either rate: 75 ticks at 25 Hz, 150 at 50 Hz.
    const int nHold = kDirectorHoldTicks * RateScale();
    const int nNearest = DirectorNearest(active.nCar, d.nTicksSinceCut);
    // The counter climbs only while a car camera is shown and stops at the hold. A negative
    // counter, meaning a cut was asked for, is left unchanged.
    if (active.nType != CAMERA_TYPE_TRACK && d.nTicksSinceCut >= 0 && d.nTicksSinceCut < nHold)
        ++d.nTicksSinceCut;
    // Nothing happens while the nearest camera stays the same; the -2 set by a reset makes the
    // next tick act.
    if (nNearest != d.nLastNearest)
    {
        // On a track camera, no camera in range cuts to a car camera. A different nearest camera
        // is cut to, except one time in five (DkRand below a fifth of its range, and never while a
        // cut is asked for) when a car camera is chosen instead.
        if (active.nType == CAMERA_TYPE_TRACK)
        {
            if (nNearest < 0)
                CutToCarCamera(nPlayer);
            else if (nNearest != active.nTrackCamera)
            {
                // One cut in five goes to a car camera.
                if (d.nTicksSinceCut >= 0 && DkRand() < (DK_RAND_MAX + 1) / 5)
                    CutToCarCamera(nPlayer);
                else
                    CutToTrackCamera(nPlayer, nNearest);
            }
        }
        else if (nNearest >= 0)
        {
            // A car camera is held its time before the cut; until then the camera in range
            // stays new, so the cut comes as soon as the time is up.
            if (d.nTicksSinceCut >= 0 && d.nTicksSinceCut < nHold)
                return;
            // Reached once the hold is over or the counter is negative. The early return above
            // skips storing nLastNearest, so the same camera still counts as new on the next tick
            // and the cut comes on the tick the hold ends.
            CutToTrackCamera(nPlayer, nNearest);
        }
    }
    // Stored only when the director did not wait.
    d.nLastNearest = static_cast<int16_t>(nNearest);
}

// The eye lifted clear of the ground under it, turned back toward the point it looked at. The
// lift sinks back slowly; it rises at once.
void LiftView(int nPlayer, DK_MATRIX* pView, const CameraView& view)
{
    // The lift is kept per player between frames so that it can sink gradually.
    CameraDirector& d = gaCameraDirector[nPlayer];
    DK_VECTOR eye;
    FfMatGetPosition(&eye, pView);
    DK_VECTOR normal{0, ONE, 0};
    int16_t nSurface = 0;
    int16_t nTriangle = -1;
    const int32_t xGround = FindHeightOnTrack(&eye, &normal, &nSurface, &nTriangle, eye.y);
    // How far the eye is below a point 1.0 above the ground; 0 when the eye is already higher.
    int32_t xLift = FfSub(FfAdd(xGround, kGroundClearance), eye.y);
    if (xLift < 0)
        xLift = 0;
    // A lower target closes only 95% of the gap per 25 Hz tick and half of that per 50 Hz tick; a
    // higher target is taken at once.
    if (xLift < d.xGroundLift)
    {
        const int32_t xFall = FfMul(FfSub(d.xGroundLift, xLift), kLiftFall) / RateScale();
        xLift = FfSub(d.xGroundLift, xFall);
    }
    d.xGroundLift = xLift;
    // With no lift the blended view is left as it is.
    if (xLift <= 0)
        return;
    // On super special stages the lift is still tracked but not applied, except in rally school
    // and once the stage has ended.
    if (IsSuperSpecialStage() && !GameData_IsRallySchool() &&
        GetGameState() != GAME_STATE_END_STAGE)
        return;
    // The view's own xLift scales the lift; an xLift of zero leaves the view unraised.
    const int32_t xRise = FfMul(view.xLift, xLift);
    if (xRise == 0)
        return;
    DK_VECTOR forward;
    FfMatGetRow2(&forward, pView);
    DK_VECTOR target;
    // The point the eye looked at, xLiftHeight along the forward row. It is taken before the eye
    // rises so that the raised eye can turn back toward it.
    FfVecScale(&target, &forward, view.xLiftHeight);
    target = {FfAdd(eye.x, target.x), FfAdd(eye.y, target.y), FfAdd(eye.z, target.z)};
    eye.y = FfAdd(eye.y, xRise);
    FfMatSetPosition(&eye, pView);
    // With no look distance only the position moves, and the rotation is kept.
    if (view.xLiftHeight == 0)
        return;
    DK_VECTOR look = {FfSub(target.x, eye.x), FfSub(target.y, eye.y), FfSub(target.z, eye.z)};
    FfVecNormalise(&look, &look);
    // A horizontal side vector at right angles to the look direction, so the rebuilt view has no
    // roll; up then follows as look x side.
    DK_VECTOR side = {look.z, 0, FfNeg(look.x)};
    FfVecNormalise(&side, &side);
    DK_VECTOR up;
    FfVecCross(&up, &look, &side);
    FfVecNormalise(&up, &up);
    FfMatSetRow0(&side, pView);
    FfMatSetRow1(&up, pView);
    FfMatSetRow2(&look, pView);
}

// The clip and horizon distances for the detail level, once per change; on the stages of
// country 1 never beyond the stage's own. Taken with the frame's snapshot: the loaded distances
// and the game data it reads are the tick's to change.
void ScaleClipDistances()
{
    // Detail levels above 6 use level 6's scale.
    const int nDetail = std::min<int>(GameData_GetByte(GD_OBJECT_PRIORITY), 6);
    const int nCountry = GameData_GetByte(GD_STAGE_SELECTION) & 0x0F;
    if (nDetail == gnScaledDetail && nCountry == gnScaledCountry)
        return;
    gnScaledDetail = nDetail;
    gnScaledCountry = nCountry;
    int32_t xScale = kDetailScale[nDetail];
    // Country 1 is capped at 1.0: for example, detail 4 scales by 1.0 there instead of 4.0, while
    // detail 0 still halves the distances.
    if (nCountry == 1)
        xScale = std::min(xScale, ONE);
    // Always scaled from the loaded values, so repeated changes never compound.
    gxObjectClipDistance = FfMul(gxLoadedObjectClipDistance, xScale);
    gxHorizonDistance = FfMul(gxLoadedHorizonDistance, xScale);
}

BOOL IsPlayer(int nPlayer)
{
    return ClampPlayer(nPlayer) >= 0 ? TRUE : FALSE;
}

} // namespace

namespace
{
DK_VECTOR BlendRow(const DK_MATRIX* pFrom, const DK_MATRIX* pTo, int nRow, int32_t xWeight)
{
    // One matrix row interpolated linearly by the weight; rotation rows come out shortened, so the
    // caller renormalises them.
    DK_VECTOR a, b, d;
    FfMatGetRow(&a, pFrom, nRow);
    FfMatGetRow(&b, pTo, nRow);
    const DK_VECTOR diff = {FfSub(b.x, a.x), FfSub(b.y, a.y), FfSub(b.z, a.z)};
    FfVecScale(&d, &diff, xWeight);
    return {FfAdd(a.x, d.x), FfAdd(a.y, d.y), FfAdd(a.z, d.z)};
}
} // namespace

// Position uses the first weight and every rotation row uses the second. nMode chooses which pair
// of rotation rows is blended; cross products then rebuild the third row into an orthonormal
// frame.
void BlendMatrices(DK_MATRIX* pOut, const DK_MATRIX* pFrom, const DK_MATRIX* pTo,
                   int32_t xPositionWeight, int32_t xRotationWeight, int32_t, int nMode)
{
    // The rows are worked on copies, so pOut may be either input.
    const DK_MATRIX from = *pFrom;
    const DK_MATRIX to = *pTo;
    *pOut = to;
    // Row 3 holds the position.
    const DK_VECTOR position = BlendRow(&from, &to, 3, xPositionWeight);
    DK_VECTOR up = BlendRow(&from, &to, 1, xRotationWeight);
    FfVecNormalise(&up, &up);
    DK_VECTOR side, forward;
    if (nMode == 0)
    {
        // Side and up: forward = side x up, then the side made square to both.
        side = BlendRow(&from, &to, 0, xRotationWeight);
        FfVecCross(&forward, &side, &up);
        FfVecNormalise(&forward, &forward);
        // Up and forward are unit length and at right angles, so their cross product needs no
        // normalising.
        FfVecCross(&side, &up, &forward);
    }
    else
    {
        // Forward and up: side = up x forward, then the forward made square to both.
        forward = BlendRow(&from, &to, 2, xRotationWeight);
        FfVecCross(&side, &up, &forward);
        FfVecNormalise(&side, &side);
        // Side and up are unit length and at right angles, so this forward needs no normalising.
        FfVecCross(&forward, &side, &up);
    }
    FfMatSetRow0(&side, pOut);
    FfMatSetRow1(&up, pOut);
    FfMatSetRow2(&forward, pOut);
    FfMatSetPosition(&position, pOut);
}

const DK_MATRIX* Cameras_GetCarMatrix(int nCar)
{
    // Out-of-range car numbers read car 0's matrix.
    if (nCar < 0 || nCar >= SNAP_RECORDS)
        nCar = 0;
    return &gaSnapCarMatrix[nCar][SNAP_CURRENT];
}

int32_t Cameras_BlendWeight(int nTicksLeft, int nLength)
{
    // A zero or negative length gives full weight, so the blend ends on the incoming view.
    if (nLength <= 0)
        return ONE;
    // Progress from 0 at the blend's start to 1.0 at its end.
    const int32_t xF =
        ONE - static_cast<int32_t>((static_cast<int64_t>(nTicksLeft) << 16) / nLength);
    // The cosine of progress times a half turn: 2048 steps make a half turn, and adding 1024 turns
    // the sine into a cosine.
    const int32_t xCos = gaSinTable[((xF * 2048 >> 16) + 1024) & DK_ANGLE_MASK];
    const int32_t xC = (ONE + xCos) / 2;
    // Example: at the start the weight is 0, at the end 1.0, and halfway the cosine is 0 and xC is
    // 0.5, giving 0.75. The curve is flat at both ends.
    return ONE - FfMul(xC, xC);
}

namespace
{
// Every record numbered and empty, every player without a blend, director or lift.
void ResetRecords()
{
    for (int i = 0; i < CAMERA_RECORDS; ++i)
    {
        CameraView& v = gaCameraViews[i];
        v = CameraView{};
        v.nIndex = static_cast<uint8_t>(i);
        // Player and car both start as i/2, so each player's pair of records follows that player's
        // own car.
        v.nPlayer = static_cast<uint8_t>(i / 2);
        v.nCar = static_cast<uint8_t>(i / 2);
        v.nBounceTicks = -1;
        DkIdentityMatrix(&v.View);
    }
    for (int p = 0; p < CAMERA_PLAYERS; ++p)
    {
        CameraDirector& d = gaCameraDirector[p];
        d = CameraDirector{};
        // -1 means no blend is running; Cameras_Update tests for a count of 0 or more.
        d.nBlendTicks = -1;
        // -2 matches no DirectorNearest result, so the director acts on its first tick.
        d.nLastNearest = -2;
        // With nActive 0 the odd record is the shown one, so Previous and the view start from it.
        d.Previous = gaCameraViews[2 * p + 1];
        gaPlayerView[p].nCameraType = CAMERA_TYPE_NONE;
        gaPlayerView[p].View = gaCameraViews[2 * p + 1];
        gaCameraFrameView[p] = CameraFrameView{};
    }
    // Forces ScaleClipDistances to recompute on its next call.
    gnScaledDetail = -1;
    gnScaledCountry = -1;
}
} // namespace

void Cameras_ResetForTests(void)
{
    ResetRecords();
    gboSplitHorizontal = FALSE;
}

void Cameras_Init(void)
{
    ResetRecords();
    // At least one player is set up, even when the player count is 0.
    const int nPlayers = std::clamp<int>(gNumberOfPlayers, 1, CAMERA_PLAYERS);
    for (int p = 0; p < nPlayers; ++p)
    {
        // An existing camera actor is kept across inits.
        if (gapPlayerCamera[p] == nullptr)
            gapPlayerCamera[p] = DkCreateCamera(nullptr, nullptr, nullptr, DkGetWorldActor());
        Cameras_SetMode(p, CAMERA_TYPE_CHASE_NEAR, FALSE);
        // One update, so the view and the saved previous record hold a placed camera before the
        // first frame.
        Cameras_Update(p);
    }
}

void Cameras_SetMode(int nPlayer, int nType, BOOL boBlend, int nTrackCamera)
{
    // Requests made while a blend runs are dropped, as are bad players and bad types.
    if (!IsPlayer(nPlayer) || nType < 0 || nType >= CAMERA_TYPES ||
        gaPlayerView[nPlayer].nCameraType == CAMERA_TYPE_BLEND)
        return;
    CameraDirector& d = gaCameraDirector[nPlayer];
    CameraView& active = ActiveRecord(nPlayer);
    const int nOldType = active.nType;
    // Switches into or out of the in-car view always take effect at once.
    if (nOldType == CAMERA_TYPE_IN_CAR || nType == CAMERA_TYPE_IN_CAR)
        boBlend = FALSE;
    if (!boBlend)
    {
        // In place: the shown record is left, restarted as the new type and entered at once.
        LeaveType(active);
        StartType(active, nType, nTrackCamera);
        EnterType(active);
        d.boViewChanged = TRUE;
        gaPlayerView[nPlayer].nCameraType = nType;
        NotifyViewChange(nPlayer, nOldType, nType);
        return;
    }
    CameraView& other = OtherRecord(nPlayer);
    // The spare record becomes a copy of the shown one but keeps its own index, and the new type
    // starts from that copy.
    const uint8_t nIndex = other.nIndex;
    other = active;
    other.nIndex = nIndex;
    StartType(other, nType, nTrackCamera);
    const bool boTrack = nOldType == CAMERA_TYPE_TRACK || nType == CAMERA_TYPE_TRACK;
    // Example: chase to track at 50 Hz gives 50 * 2 = 100 ticks. LeaveType, EnterType and the
    // notification wait for the swap in Cameras_Update.
    d.nBlendLength = static_cast<int16_t>((boTrack ? kTrackBlendTicks : kBlendTicks) * RateScale());
    d.nBlendTicks = d.nBlendLength;
    gaPlayerView[nPlayer].nCameraType = CAMERA_TYPE_BLEND;
}

namespace
{
// The types the change-view key steps through.
bool IsAllowedType(int nType)
{
    if (GameData_IsOptionSet(OPTION_RESTRICTED_CAMERAS))
        return nType == CAMERA_TYPE_CHASE_NEAR || nType == CAMERA_TYPE_CHASE_FAR ||
               nType == CAMERA_TYPE_ORBIT_HIGH;
    switch (nType)
    {
        case CAMERA_TYPE_BONNET:
        case CAMERA_TYPE_ROOF:
        case CAMERA_TYPE_CHASE_NEAR:
        case CAMERA_TYPE_CHASE_FAR:
            return true;
        case CAMERA_TYPE_IN_CAR:
            // In car only when gboMediumDetailCar is 0 and the option forbidding the in-car view
            // is off.
            return gboMediumDetailCar == 0 && !GameData_IsOptionSet(OPTION_NO_IN_CAR_VIEW);
        default:
            return false;
    }
}

// The record that keeps the player's camera choice: the driver's own in a game of turns.
int ChoicePlayer(int nPlayer)
{
    // In a game of turns, every player slot reads and writes the current driver's record.
    return IsAlternatingGame() ? gnCurrentPlayer : nPlayer;
}
} // namespace

void Cameras_NextMode(int nPlayer)
{
    if (!IsPlayer(nPlayer))
        return;
    const int nType = gaPlayerView[nPlayer].nCameraType;
    // The change-view key does nothing while the TV view is shown or a blend runs.
    if (nType == CAMERA_TYPE_TV || nType == CAMERA_TYPE_BLEND)
        return;
    int nNext = nType;
    // Tries each type after the current one in order, wrapping around. k = CAMERA_TYPES is the
    // current type itself, so when nothing else is allowed the same type is set again.
    for (int k = 1; k <= CAMERA_TYPES; ++k)
    {
        const int nCandidate = (nType + k) % CAMERA_TYPES;
        if (IsAllowedType(nCandidate))
        {
            nNext = nCandidate;
            break;
        }
    }
    Cameras_SetMode(nPlayer, nNext, TRUE);
    // Only the five types in kChoiceTypes have a stored code. For example, chase far is code 1 and
    // is written as 0x04 in bits 2-6.
    const int* pCode = std::find(std::begin(kChoiceTypes), std::end(kChoiceTypes), nNext);
    uint8_t* pRecord = GameData_GetPlayerInfoForWrite(ChoicePlayer(nPlayer));
    if (pCode != std::end(kChoiceTypes) && pRecord != nullptr)
    {
        const auto uCode = static_cast<uint8_t>(pCode - std::begin(kChoiceTypes));
        pRecord[PI_CAMERA_CHOICE] = static_cast<uint8_t>(
            (pRecord[PI_CAMERA_CHOICE] & ~kChoiceMask) | (uCode << kChoiceShift));
    }
}

void Cameras_SetStoredMode(int nPlayer, BOOL boBlend)
{
    if (!IsPlayer(nPlayer))
        return;
    int nType = CAMERA_TYPE_CHASE_NEAR;
    // Under restricted cameras the stored choice is ignored and chase near is used.
    if (!GameData_IsOptionSet(OPTION_RESTRICTED_CAMERAS))
    {
        const uint8_t* pRecord = GameData_GetPlayerInfo(ChoicePlayer(nPlayer));
        const int nCode = (pRecord[PI_CAMERA_CHOICE] & kChoiceMask) >> kChoiceShift;
        // Codes 5 to 31 give CAMERA_TYPE_NONE.
        nType = nCode < 5 ? kChoiceTypes[nCode] : CAMERA_TYPE_NONE;
        if (nType == CAMERA_TYPE_IN_CAR && gboMediumDetailCar != 0)
            nType = CAMERA_TYPE_ROOF;
    }
    Cameras_SetMode(nPlayer, nType, boBlend);
}

void Cameras_Update(int nPlayer)
{
    if (!IsPlayer(nPlayer))
        return;
    CameraDirector& d = gaCameraDirector[nPlayer];
    CameraView& active = ActiveRecord(nPlayer);
    // The shown record is saved before it moves, for the frame's interpolation between the two
    // ticks.
    d.Previous = active;
    TickType(active);
    if (d.nBlendTicks >= 0)
    {
        CameraView& other = OtherRecord(nPlayer);
        TickType(other);
        // The last blend tick: the incoming record becomes the shown one, and the leave and enter
        // steps that SetMode put off run here.
        if (d.nBlendTicks == 0)
        {
            LeaveType(active);
            d.nActive = d.nActive ? 0 : 1;
            EnterType(other);
            // active still refers to the outgoing record here, because the reference was taken
            // before the swap.
            NotifyViewChange(nPlayer, active.nType, other.nType);
            gaPlayerView[nPlayer].nCameraType = other.nType;
        }
    }
    // Runs after the swap, so on the swap tick nBlendTicks is 0 and the view is the new record
    // alone.
    Cameras_GetActiveView(nPlayer);
    if (d.nBlendTicks >= 0)
        --d.nBlendTicks;
    // A change flagged since the last update shows in boViewChangedPrev for one tick.
    d.boViewChangedPrev = d.boViewChanged;
    d.boViewChanged = FALSE;
    // The director runs last: a cut it makes starts on the records now and reaches the view at the
    // next update.
    if (d.boDirector)
        RunDirector(nPlayer);
}

void Cameras_GetActiveView(int nPlayer)
{
    if (!IsPlayer(nPlayer))
        return;
    CameraDirector& d = gaCameraDirector[nPlayer];
    CameraView& active = ActiveRecord(nPlayer);
    // Each record's final step runs before the view is taken from it.
    FinishType(active);
    if (d.nBlendTicks > 0)
    {
        CameraView& other = OtherRecord(nPlayer);
        FinishType(other);
        // active is the outgoing record and other the incoming one, so the weight is the new
        // view's share.
        BlendRecords(&gaPlayerView[nPlayer].View, active, other,
                     Cameras_BlendWeight(d.nBlendTicks, d.nBlendLength));
    }
    else
        gaPlayerView[nPlayer].View = active;
}

void Cameras_Reattach(int nPlayer)
{
    if (!IsPlayer(nPlayer))
        return;
    CameraDirector& d = gaCameraDirector[nPlayer];
    // Both records are re-placed, so a later blend or swap also starts from the car's current
    // place.
    ReplaceType(gaCameraViews[2 * nPlayer]);
    ReplaceType(gaCameraViews[2 * nPlayer + 1]);
    // Makes the director act again on its next run, and drops any lift so that the eye does not
    // sink from its old height.
    d.nLastNearest = -2;
    d.boViewChanged = TRUE;
    d.xGroundLift = 0;
}

void Cameras_SetLookBack(BOOL boDirector, BOOL boCut, int nPlayer, int nCar)
{
    if (!IsPlayer(nPlayer))
        return;
    CameraDirector& d = gaCameraDirector[nPlayer];
    // -1 asks for track cameras: the director then takes any nearest camera and skips both the
    // hold and the one-in-five car cut.
    const auto nRestart = static_cast<int16_t>(boCut ? -1 : 0);
    // The counter restarts when the director is just switched on or the cut request changes;
    // otherwise it keeps counting.
    if ((boDirector && !d.boDirector) || (boCut != 0) != (d.nTicksSinceCut < 0))
        d.nTicksSinceCut = nRestart;
    d.boDirector = boDirector;
    d.nLastNearest = -2;
    CameraView& active = ActiveRecord(nPlayer);
    // Following a new car: both records move to it and are re-placed, and any blend is dropped,
    // with the shown record's type becoming the reported one.
    if (nCar >= 0 && nCar < SNAP_RECORDS && nCar != active.nCar)
    {
        gaCameraViews[2 * nPlayer].nCar = static_cast<uint8_t>(nCar);
        gaCameraViews[2 * nPlayer + 1].nCar = static_cast<uint8_t>(nCar);
        Cameras_Reattach(nPlayer);
        d.nTicksSinceCut = nRestart;
        if (d.nBlendTicks >= 0)
        {
            d.nBlendTicks = -1;
            gaPlayerView[nPlayer].nCameraType = active.nType;
        }
    }
    // A cut request goes straight to the nearest track camera, without a blend, when one exists.
    if (boCut)
    {
        const int nNearest = TrackCam_FindNearest(active.nCar, nullptr);
        if (nNearest >= 0)
            Cameras_SetMode(nPlayer, CAMERA_TYPE_TRACK, FALSE, nNearest);
    }
}

void Cameras_GetBlendedMatrix(int nPlayer, int32_t xFraction)
{
    if (!IsPlayer(nPlayer))
        return;
    const CameraDirector& d = gaCameraDirector[nPlayer];
    const CameraView& view = gaPlayerView[nPlayer].View;
    DK_MATRIX m;
    // xFraction is the frame's place between the last two ticks (0 to 1.0, 16.16); mode 1 keeps
    // the forward row true.
    BlendMatrices(&m, &d.Previous.View, &view.View, xFraction, xFraction, xFraction, 1);
    CameraFrameView& frame = gaCameraFrameView[nPlayer];
    // Copied here so that Cameras_GetFieldOfView uses the same view as this matrix, even if a tick
    // changes gaPlayerView before the projection is set.
    frame.xValueB = view.xValueB;
    frame.xTrackDraw = view.xTrackDraw;
    frame.xFieldOfView = view.xFieldOfView;
    frame.boDirector = d.boDirector;
    // The lift changes only the interpolated matrix; the tick's records stay unraised.
    LiftView(nPlayer, &m, view);
    DK_ACTOR* pCamera = gapPlayerCamera[nPlayer];
    if (pCamera != nullptr)
    {
        pCamera->Local = m;
        // The actor is marked dirty so that its new local matrix is taken up.
        DkMarkActorDirty(pCamera);
    }
}

void Cameras_TakeClipDistances(void)
{
    ScaleClipDistances();
}

void Cameras_GetFieldOfView(int nPlayer)
{
    if (!IsPlayer(nPlayer) || d2d == nullptr || d2d->nHeight <= 0)
        return;
    const CameraFrameView& frame = gaCameraFrameView[nPlayer];
    const int32_t xBase = FfMul(kFovScale, frame.xFieldOfView);
    // The horizontal scale includes the screen's width over height; at 640 by 480 it is 1.14 *
    // xBase * 4 / 3. The product is formed in 64 bits before the divide.
    int32_t xScaleX = static_cast<int32_t>(static_cast<int64_t>(FfMul(kFovScaleX, xBase)) *
                                           d2d->nWidth / d2d->nHeight);
    int32_t xScaleY = FfMul(kFovScaleY, xBase);
    const int nState = GetGameState();
    // Only during a two-player race; the end-of-stage and leave-game states use the full-screen
    // scales.
    if (gNumberOfPlayers == 2 && nState != GAME_STATE_END_STAGE && nState != GAME_STATE_LEAVE_GAME)
    {
        if (gboSplitHorizontal)
            xScaleY *= 4;
        else
        {
            xScaleY /= 2;
            xScaleX *= 2;
        }
    }
    const bool boMirror = GameData_IsOptionSet(OPTION_MIRROR_MODE) != 0;
    // A negated horizontal scale mirrors the picture left to right.
    if (boMirror)
        xScaleX = -xScaleX;
    DkSetCullingOrder(boMirror ? kCullClockwise : kCullCounterClockwise);
    int32_t xFar = gxHorizonDistance;
    // The far plane is shortened only while the director drives the camera.
    if (frame.boDirector)
        xFar = FfMul(xFar, kDirectorFarScale);
    // Value B is the view's near plane: the views inside and on the car bring it up to the
    // glass, so that the cabin and the bonnet in front of the eye are drawn whole, and nothing
    // of the scenery beyond them shows through where the plane would cut them away.
    if (xScaleX != 0 && xScaleY != 0 && xFar > 0)
        DkSetProjection(xScaleX, xScaleY, xFar,
                        frame.xValueB > 0 && frame.xValueB < xFar ? frame.xValueB : 0);
    // A nonzero track-draw value switches track-draw parameter B on and passes the value as
    // parameter C; zero switches B off.
    if (frame.xTrackDraw != 0)
    {
        DkSetTrackDrawParamB(1);
        DkSetTrackDrawParamC(frame.xTrackDraw);
    }
    else
        DkSetTrackDrawParamB(0);
}

int Cameras_GetType(int nPlayer)
{
    // Returns the shown record's car number, whatever the name says; 0 for a bad player.
    return IsPlayer(nPlayer) ? ActiveRecord(nPlayer).nCar : 0;
}

BOOL Cameras_IsInCar(int nPlayer)
{
    if (!IsPlayer(nPlayer))
        return FALSE;
    const int nType = ActiveRecord(nPlayer).nType;
    return nType == CAMERA_TYPE_BONNET || nType == CAMERA_TYPE_ROOF || nType == CAMERA_TYPE_IN_CAR
               ? TRUE
               : FALSE;
}

namespace
{
int HeadingOfRow(const DK_VECTOR& forward)
{
    // The angle from 0 to a quarter turn is taken from the absolute components, mirrored across
    // 2048 (a half turn) when z points backward and negated when x is negative. The mask wraps
    // negative angles into range.
    int nAngle = FfAtan(std::abs(forward.x), std::abs(forward.z));
    if (forward.z < 0)
        nAngle = 2048 - nAngle;
    if (forward.x < 0)
        nAngle = -nAngle;
    return nAngle & DK_ANGLE_MASK;
}
} // namespace

int Cameras_GetHeadingFromView(int nPlayer)
{
    if (!IsPlayer(nPlayer))
        return 0;
    DK_VECTOR forward;
    // The forward row of the tick's view, not of the frame's interpolated matrix.
    FfMatGetRow2(&forward, &gaPlayerView[nPlayer].View.View);
    return HeadingOfRow(forward);
}

int Cameras_GetHeadingFromObject(int nCar)
{
    DK_VECTOR forward;
    // Row 0 of the car's current snapshot matrix.
    FfMatGetRow0(&forward, Cameras_GetCarMatrix(nCar));
    return HeadingOfRow(forward);
}

void Cameras_GetRelativePosition(int nPlayer, DK_VECTOR* pOut)
{
    if (pOut == nullptr)
        return;
    *pOut = DK_VECTOR{};
    if (!IsPlayer(nPlayer))
        return;
    DK_VECTOR from, to;
    FfMatGetPosition(&from, &ActiveRecord(nPlayer).View);
    FfMatGetPosition(&to, &gaPlayerView[nPlayer].View.View);
    *pOut = {FfSub(to.x, from.x), FfSub(to.y, from.y), FfSub(to.z, from.z)};
}

void Cameras_GetViewPosition(int nPlayer, DK_VECTOR* pOut)
{
    if (pOut == nullptr)
        return;
    *pOut = DK_VECTOR{};
    if (IsPlayer(nPlayer))
        FfMatGetPosition(pOut, &gaPlayerView[nPlayer].View.View);
}

void Cameras_ResetOrientation(DK_MATRIX* pMatrix, int nAngle)
{
    if (pMatrix == nullptr)
        return;
    // Sine, and cosine through the quarter-turn shift of 1024.
    const int32_t s = gaSinTable[nAngle & DK_ANGLE_MASK];
    const int32_t c = gaSinTable[(nAngle + 1024) & DK_ANGLE_MASK];
    DK_VECTOR up, forward;
    FfMatGetRow1(&up, pMatrix);
    FfMatGetRow2(&forward, pMatrix);
    // Rotates up and forward about the side row, which is left unchanged. For example, a quarter
    // turn (1024) gives up = old forward and forward = minus old up.
    const DK_VECTOR newUp = {FfAdd(FfMul(c, up.x), FfMul(s, forward.x)),
                             FfAdd(FfMul(c, up.y), FfMul(s, forward.y)),
                             FfAdd(FfMul(c, up.z), FfMul(s, forward.z))};
    const DK_VECTOR newForward = {FfSub(FfMul(c, forward.x), FfMul(s, up.x)),
                                  FfSub(FfMul(c, forward.y), FfMul(s, up.y)),
                                  FfSub(FfMul(c, forward.z), FfMul(s, up.z))};
    FfMatSetRow1(&newUp, pMatrix);
    FfMatSetRow2(&newForward, pMatrix);
}
