// Knocked-over objects: the rigid-body step of the records the collisions set moving, their
// reset for a replay, and the record's byte image.
#include "game/vehicle/knockedover.h"

#include <cstddef>

#include "engine/common/dk_actor.h"
#include "engine/include/dk_services.h"
#include "engine/pc/3d/dk_tblk.h"
#include "game/vehicle/carmodel_internal.h"
#include "game/vehicle/gencoll.h"
#include "game/vehicle/heightdata.h"
#include "game/vehicle/le_bytes.h"

// One row of records per set. UpdateSet steps the first gnNumMovingObjects of a row, and
// HitObjects_NumSets decides how many rows are stepped each tick.
HitObject gaHitObjects[HIT_OBJECT_SETS][HIT_OBJECT_RECORDS];
// Records in use in each set. UpdateSet treats a negative count as 0, and both UpdateSet and
// HitObjects_Reset cap it at HIT_OBJECT_RECORDS.
int32_t gnNumMovingObjects = 0;
// While FALSE only set 0 is stepped. While TRUE there is one set per gnNumMechCars, held to
// 1..HIT_OBJECT_SETS.
BOOL gboAllCarsMoveObjects = FALSE;
// Indices into gaHitObjects[nSet] of the listed records stepped this tick, rebuilt by UpdateSet
// each tick. Past HIT_OBJECT_MOVING entries, further records are still stepped but left off the
// list.
int16_t gaMovingObjectList[HIT_OBJECT_SETS][HIT_OBJECT_MOVING];
// Zeroed at the start of each UpdateSet and by HitObjects_Reset, so it never carries entries from
// an earlier tick.
int16_t gaNumMovingInList[HIT_OBJECT_SETS];

namespace
{

constexpr int32_t ONE = DK_FIXED_ONE;
constexpr int32_t kTickLength = 2621;     // 0.04 s at one step a tick
constexpr int32_t kGravity = 2621;        // 0.04, x dt a tick on the vertical velocity
constexpr int32_t kImpulseShare = 13107;  // 0.2
constexpr int32_t kDamping = 52428;       // 0.8
constexpr int32_t kLeastSpeed = 65;       // 0.001
constexpr int32_t kLeastSpin = 655;       // 0.01
constexpr int32_t kAirborneDepth = -6553; // more than 0.1 above the ground
constexpr int32_t kSettleStep = 13107;    // 0.2 of the way a tick
// Settle snaps the rest axis onto its target once the gap between them is at most this long.
constexpr int32_t kSettledWithin = 654;
constexpr int32_t kRadiansToAngle = 651; // 4096 / 2 pi

// The state lives in the HIT_STATE_MASK bits of uFlags, beside independent flags such as
// HIT_MOVING and HIT_SPINNING.
int State(const HitObject& o)
{
    return (o.uFlags & HIT_STATE_MASK) >> HIT_STATE_SHIFT;
}

void SetState(HitObject* pO, int nState)
{
    // Only the state bits change and the other flags are kept; nState must fit the mask, since the
    // result is cut to 8 bits.
    pO->uFlags = static_cast<uint8_t>((pO->uFlags & ~HIT_STATE_MASK) | (nState << HIT_STATE_SHIFT));
}

bool IsCone(const HitObject& o)
{
    // Both the kind and bit 1 of uRestFlags are needed: a cone kind without that bit is handled as
    // a box when measuring ground contact and when settling.
    return (o.uKind & HIT_KIND_MASK) == HIT_KIND_CONE && (o.uRestFlags & 0x02) != 0;
}

int32_t Component(const DK_VECTOR& v, int i)
{
    // Any index other than 0 or 1 gives z.
    return i == 0 ? v.x : i == 1 ? v.y : v.z;
}

// The length of a vector in raw units, exact: the 16.16 length of a vector this short is 0.
int32_t RawLength(const DK_VECTOR& v)
{
    // Each square is at most 2^62, so the unsigned sum of three cannot overflow 64 bits.
    const uint64_t uSquares = static_cast<uint64_t>(static_cast<int64_t>(v.x) * v.x) +
                              static_cast<uint64_t>(static_cast<int64_t>(v.y) * v.y) +
                              static_cast<uint64_t>(static_cast<int64_t>(v.z) * v.z);
    uint64_t uRoot = 0;
    // Bit-by-bit integer square root from 2^32 down, keeping each trial bit whose square stays
    // within the sum. Limiting trials to UINT32_MAX keeps uTry * uTry from overflowing. Example:
    // (3, 4, 0) sums to 25 and gives 5.
    for (uint64_t uBit = uint64_t{1} << 32; uBit != 0; uBit >>= 1)
    {
        const uint64_t uTry = uRoot | uBit;
        if (uTry <= UINT32_MAX && uTry * uTry <= uSquares)
            uRoot = uTry;
    }
    return uRoot > INT32_MAX ? INT32_MAX : static_cast<int32_t>(uRoot);
}

// The ground normal in the object's own axes.
DK_VECTOR ToObject(const HitObject& o, const DK_VECTOR& v)
{
    // The rows are the object's axes in world space, so the dot with each row gives the vector's
    // component along that axis.
    return {FfVecDot(&o.aRows[0], &v), FfVecDot(&o.aRows[1], &v), FfVecDot(&o.aRows[2], &v)};
}

// Turns the rows toward the ground normal; TRUE once the rest axis lies on it.
bool Settle(HitObject* pO, const DK_VECTOR& n)
{
    int nAxis = -1;
    int32_t xBest = -1;
    // Only axes whose bits 0..2 in uRestFlags are set may rest on the ground. An axis pointing
    // into the ground counts only if its bit 3..5 (8 << k) lets it rest upside down. xBest starts
    // at -1 so the first eligible axis wins even at a dot of 0.
    for (int k = 0; k < 3; ++k)
    {
        if (!(pO->uRestFlags & (1 << k)))
            continue;
        const int32_t xDot = FfVecDot(&pO->aRows[k], &n);
        if (xDot < 0 && !(pO->uRestFlags & (8 << k)))
            continue;
        if (FfAbs(xDot) > xBest)
        {
            xBest = FfAbs(xDot);
            nAxis = k;
        }
    }
    if (nAxis < 0)
        nAxis = 1;
    DK_VECTOR& row = pO->aRows[nAxis];
    const bool boUpsideDown = FfVecDot(&row, &n) < 0 && (pO->uRestFlags & (8 << nAxis));
    const DK_VECTOR target = boUpsideDown ? VecScaled(n, -ONE) : n;
    const DK_VECTOR gap = VecSub(target, row);
    const bool boSettled = FfVecLength(&gap) <= kSettledWithin;
    // Short of the snap, the row moves 0.2 of the gap and is renormalised, so the gap shrinks by
    // about a fifth a tick.
    row = boSettled ? target : VecNormalised(VecAdd(row, VecScaled(gap, kSettleStep)));
    DK_VECTOR& next = pO->aRows[(nAxis + 1) % 3];
    DK_VECTOR& last = pO->aRows[(nAxis + 2) % 3];
    // The other two rows are rebuilt from the turned one by cross products, keeping all three
    // perpendicular and of unit length.
    next = VecNormalised(VecCross(last, row));
    last = VecNormalised(VecCross(row, next));
    if (boSettled)
    {
        // Set on the face: its half-extent along the rest axis above the ground.
        const int32_t xUp = n.y != 0 ? FfDiv(Component(pO->HalfExtents, nAxis), n.y) : 0;
        const int32_t xRise = FfSub(FfAdd(pO->xGroundHeight, xUp), pO->Position.y);
        // A cone is not lifted here; StepRecord lifts it by a fresh penetration once it has
        // settled.
        if (!IsCone(*pO))
        {
            pO->Position.y = FfAdd(pO->Position.y, xRise);
            pO->Translation.y = FfAdd(pO->Translation.y, xRise);
        }
    }
    return boSettled;
}

void StepRecord(HitObject* pO, int32_t dt)
{
    int nState = State(*pO);
    // HIT and HIT_UNLISTED mark a record whose collision impulse has not yet been applied; it is
    // applied on this one tick only.
    const bool boJustHit = nState == HIT_STATE_HIT || nState == HIT_STATE_HIT_UNLISTED;
    DK_VECTOR impulseTerm{};
    if (boJustHit)
    {
        // Velocity gains 0.2 x impulse x dt, and spin loses the spin impulse scaled per axis by
        // the inverse inertia. Both impulses are then cleared, and the state moves to its moving
        // counterpart, keeping listed or unlisted.
        impulseTerm = VecScaled(VecScaled(pO->Impulse, kImpulseShare), dt);
        pO->Velocity = VecAdd(pO->Velocity, impulseTerm);
        const DK_VECTOR spinChange = {
            FfMul(FfMul(pO->SpinImpulse.x, static_cast<int32_t>(pO->auInverseInertia[0])), dt),
            FfMul(FfMul(pO->SpinImpulse.y, static_cast<int32_t>(pO->auInverseInertia[1])), dt),
            FfMul(FfMul(pO->SpinImpulse.z, static_cast<int32_t>(pO->auInverseInertia[2])), dt)};
        pO->Spin = VecSub(pO->Spin, spinChange);
        pO->Impulse = pO->SpinImpulse = {0, 0, 0};
        nState = nState == HIT_STATE_HIT ? HIT_STATE_MOVING : HIT_STATE_MOVING_UNLISTED;
        SetState(pO, nState);
        pO->uFlags |= HIT_SPINNING | HIT_MOVING;
    }
    if (pO->uFlags & HIT_MOVING)
    {
        // Velocity already holds the whole kick of this tick, so taking back half of it times dt
        // moves the object as if the kick grew evenly over the tick. Translation moves with
        // Position so the actor follows.
        const DK_VECTOR d = VecSub(VecScaled(pO->Velocity, dt), VecScaled(impulseTerm, dt / 2));
        pO->Position = VecAdd(pO->Position, d);
        pO->Translation = VecAdd(pO->Translation, d);
    }
    if (pO->uFlags & HIT_SPINNING)
    {
        const DK_VECTOR turn = VecScaled(pO->Spin, dt);
        // Spin x dt in radians becomes table angle units. Example: a turn of ONE (1 radian) gives
        // 65536 x 651 >> 16 = 651.
        const int16_t anAngles[3] = {
            static_cast<int16_t>((static_cast<int64_t>(turn.x) * kRadiansToAngle) >> 16),
            static_cast<int16_t>((static_cast<int64_t>(turn.y) * kRadiansToAngle) >> 16),
            static_cast<int16_t>((static_cast<int64_t>(turn.z) * kRadiansToAngle) >> 16)};
        HitObjects_RotateAboutAxes(pO->aRows, anAngles);
    }
    DK_VECTOR n = {0, ONE, 0};
    // n starts pointing up and is overwritten with the ground normal under the object.
    const int32_t xDepth = HitObjects_GroundPenetration(pO, &n);
    // A negative depth means the lowest point is above the ground. Past kAirborneDepth gravity
    // acts, and HIT_MOVING is set so even a resting record falls.
    const bool boAirborne = xDepth < kAirborneDepth;
    if (boAirborne)
    {
        pO->uFlags |= HIT_AIRBORNE | HIT_MOVING;
        pO->Velocity.y = FfSub(pO->Velocity.y, FfMul(kGravity, dt));
    }
    else
    {
        pO->uFlags &= ~HIT_AIRBORNE;
        const int nClass = pO->uFlags & HIT_MASS_MASK;
        const DK_VECTOR nObject = ToObject(*pO, n);
        // On the ground a record with a nonzero mass class, or a cone, keeps only its spin about
        // the normal, so it cannot tumble; a light object keeps all its spin.
        if (nClass != 0 || IsCone(*pO))
            pO->Spin = VecScaled(nObject, FfVecDot(&pO->Spin, &nObject));
        // The record is raised by the depth so its lowest point sits on the ground. Then only
        // velocity into the ground is removed, leaving any slide along it.
        pO->Position.y = FfAdd(pO->Position.y, xDepth);
        pO->Translation.y = FfAdd(pO->Translation.y, xDepth);
        const int32_t xInto = FfVecDot(&pO->Velocity, &n);
        if (xInto < 0)
            pO->Velocity = VecSub(pO->Velocity, VecScaled(n, xInto));
    }
    // Damping is skipped on the hit tick so the new kick is not cut at once. After that each tick
    // scales by 0.8, so a speed of 1.0 takes 31 ticks to fall below 0.001 and stop.
    if (!boJustHit)
    {
        if (pO->uFlags & HIT_MOVING)
        {
            pO->Velocity = VecScaled(pO->Velocity, kDamping);
            if (RawLength(pO->Velocity) < kLeastSpeed)
            {
                pO->Velocity = {0, 0, 0};
                pO->uFlags &= ~HIT_MOVING;
            }
        }
        if (pO->uFlags & HIT_SPINNING)
        {
            pO->Spin = VecScaled(pO->Spin, kDamping);
            if (RawLength(pO->Spin) < kLeastSpin)
            {
                pO->Spin = {0, 0, 0};
                pO->uFlags &= ~HIT_SPINNING;
            }
        }
    }
    // Only an object on the ground settles. A light object tries once its tumbling (its spin
    // across the ground normal) has died away.
    bool boSettled = false;
    if (!boAirborne)
    {
        // A record with a nonzero mass class tries to settle every grounded tick; a light one
        // tries once its spin flag has cleared or its tumbling has died away.
        bool boTry = (pO->uFlags & HIT_MASS_MASK) != 0 || !(pO->uFlags & HIT_SPINNING);
        if (!boTry)
        {
            const DK_VECTOR nObject = ToObject(*pO, n);
            const DK_VECTOR across =
                VecSub(pO->Spin, VecScaled(nObject, FfVecDot(&pO->Spin, &nObject)));
            boTry = RawLength(across) < kLeastSpin;
        }
        if (boTry)
        {
            boSettled = Settle(pO, n);
            if (boSettled && IsCone(*pO))
            {
                // Settle does not move a cone, so it is raised by a fresh penetration against the
                // turned rows.
                const int32_t xLift = HitObjects_GroundPenetration(pO, &n);
                pO->Position.y = FfAdd(pO->Position.y, xLift);
                pO->Translation.y = FfAdd(pO->Translation.y, xLift);
            }
        }
    }
    // Only a settled record that has stopped both moving and spinning leaves the stepped states. A
    // light non-cone becomes INERT, anything else REST, and UpdateSet skips both from then on.
    if (boSettled && !(pO->uFlags & (HIT_MOVING | HIT_SPINNING)))
        SetState(pO, (pO->uFlags & HIT_MASS_MASK) == 0 && !IsCone(*pO) ? HIT_STATE_INERT
                                                                       : HIT_STATE_REST);
}

void UpdateSet(int nSet, int32_t dt)
{
    gaNumMovingInList[nSet] = 0;
    const int nRecords = gnNumMovingObjects < 0                    ? 0
                         : gnNumMovingObjects > HIT_OBJECT_RECORDS ? HIT_OBJECT_RECORDS
                                                                   : gnNumMovingObjects;
    for (int i = 0; i < nRecords; ++i)
    {
        HitObject* pO = &gaHitObjects[nSet][i];
        const int nState = State(*pO);
        // REST, INERT and any state above MOVING_UNLISTED are skipped without a step.
        if (nState == HIT_STATE_REST || nState == HIT_STATE_INERT ||
            nState > HIT_STATE_MOVING_UNLISTED)
            continue;
        StepRecord(pO, dt);
        // This tests the state from before the step. Unlisted records get their track block
        // recomputed from the new position, while listed ones enter the moving list.
        if (nState == HIT_STATE_HIT_UNLISTED || nState == HIT_STATE_MOVING_UNLISTED)
            pO->uBlock = static_cast<uint16_t>(
                DkGetTrackBlockIndex(pO->Position.x, pO->Position.y, pO->Position.z));
        else if (gaNumMovingInList[nSet] < HIT_OBJECT_MOVING)
            gaMovingObjectList[nSet][gaNumMovingInList[nSet]++] = static_cast<int16_t>(i);
    }
}

// The image's fields: offset, and count of 32-bit words, in record order.
constexpr size_t kPositionAt = 4;
constexpr size_t kHalfExtentsAt = 16;
constexpr size_t kVelocityAt = 28;
constexpr size_t kSpinAt = 40;
constexpr size_t kSpinImpulseAt = 52;
constexpr size_t kImpulseAt = 64;
constexpr size_t kInverseInertiaAt = 76;
constexpr size_t kRowsAt = 88;
constexpr size_t kTranslationAt = 124;
constexpr size_t kRadiusAt = 136;
constexpr size_t kGroundHeightAt = 140;
constexpr size_t kKindAt = 144;
constexpr size_t kGroundTriangleAt = 146;
constexpr size_t kBlockAt = 148;
constexpr size_t kFlagsAt = 150;
constexpr size_t kRestFlagsAt = 151;
constexpr size_t kNextAt = 152;
constexpr size_t kPrevAt = 156;
// Each offset must equal the previous one plus that field's size, so a misplaced field fails to
// compile.
static_assert(kHalfExtentsAt == kPositionAt + 12 && kVelocityAt == kHalfExtentsAt + 12);
static_assert(kSpinAt == kVelocityAt + 12 && kSpinImpulseAt == kSpinAt + 12);
static_assert(kImpulseAt == kSpinImpulseAt + 12 && kInverseInertiaAt == kImpulseAt + 12);
static_assert(kRowsAt == kInverseInertiaAt + 12 && kTranslationAt == kRowsAt + 36);
static_assert(kRadiusAt == kTranslationAt + 12 && kGroundHeightAt == kRadiusAt + 4);
static_assert(kKindAt == kGroundHeightAt + 4 && kGroundTriangleAt == kKindAt + 2);
static_assert(kBlockAt == kGroundTriangleAt + 2 && kFlagsAt == kBlockAt + 2);
static_assert(kRestFlagsAt == kFlagsAt + 1 && kNextAt == kRestFlagsAt + 1);
static_assert(kPrevAt + 4 == HIT_OBJECT_IMAGE_SIZE, "the image is 160 bytes");

void PutVector(uint8_t* p, const DK_VECTOR& v)
{
    // Three little-endian words in x, y, z order.
    LeWrite32(p, v.x);
    LeWrite32(p + 4, v.y);
    LeWrite32(p + 8, v.z);
}

DK_VECTOR GetVector(const uint8_t* p)
{
    return {LeRead32(p), LeRead32(p + 4), LeRead32(p + 8)};
}

} // namespace

int HitObjects_NumSets(void)
{
    if (!gboAllCarsMoveObjects)
        return 1;
    return gnNumMechCars < 1                 ? 1
           : gnNumMechCars > HIT_OBJECT_SETS ? HIT_OBJECT_SETS
                                             : gnNumMechCars;
}

void HitObjects_UpdateAll(void)
{
    // The tick length is scaled by gStepScale.
    const int32_t dt = FfMul(kTickLength, gStepScale);
    // HitObjects_NumSets is re-evaluated on each pass of the loop.
    for (int nSet = 0; nSet < HitObjects_NumSets(); ++nSet)
        UpdateSet(nSet, dt);
}

void HitObjects_Reset(int nSet)
{
    // An out-of-range set is ignored entirely, leaving its moving list as it was.
    if (nSet < 0 || nSet >= HIT_OBJECT_SETS)
        return;
    const int nRecords =
        gnNumMovingObjects > HIT_OBJECT_RECORDS ? HIT_OBJECT_RECORDS : gnNumMovingObjects;
    // A replay's start on the timer thread leaves the actors to the frames, which walk the tree
    // while they draw: each frame's blend places every knocked object from its record.
    const bool boPlaceActors = !DkIsTimerThread();
    // A negative count runs no iterations. Each record with an actor writes its rows and
    // translation into the actor's local matrix and marks it dirty.
    for (int i = 0; i < nRecords; ++i)
    {
        HitObject& o = gaHitObjects[nSet][i];
        if (o.pActor == nullptr || !boPlaceActors)
            continue;
        FfMatSetRow0(&o.aRows[0], &o.pActor->Local);
        FfMatSetRow1(&o.aRows[1], &o.pActor->Local);
        FfMatSetRow2(&o.aRows[2], &o.pActor->Local);
        FfMatSetPosition(&o.Translation, &o.pActor->Local);
        DkMarkActorDirty(o.pActor);
    }
    gaNumMovingInList[nSet] = 0;
    MovingObjects_Reset(nSet);
}

void HitObjects_RotateAboutAxes(DK_VECTOR aRows[3], const int16_t anAngles[3])
{
    // About x the y and z rows turn, about y the z and x rows, about z the x and y rows.
    for (int k = 0; k < 3; ++k)
    {
        // Axes are turned in x, y, z order, each on rows already turned by the one before, so the
        // order changes the result. Angles are table units wrapped by DK_ANGLE_MASK, and a zero
        // angle is skipped.
        if (anAngles[k] == 0)
            continue;
        const int32_t s = gaSinTable[anAngles[k] & DK_ANGLE_MASK];
        // The cosine is the sine a quarter turn ahead.
        const int32_t c = gaSinTable[(anAngles[k] + DK_QUARTER_TURN) & DK_ANGLE_MASK];
        DK_VECTOR& a = aRows[(k + 1) % 3];
        DK_VECTOR& b = aRows[(k + 2) % 3];
        const DK_VECTOR a2 = VecAdd(VecScaled(a, c), VecScaled(b, s));
        const DK_VECTOR b2 = VecSub(VecScaled(b, c), VecScaled(a, s));
        a = a2;
        b = b2;
    }
}

int32_t HitObjects_GroundPenetration(HitObject* pO, DK_VECTOR* pNormal)
{
    DK_VECTOR n = {0, DK_FIXED_ONE, 0};
    int16_t nSurface = 0;
    // The ground height is kept in xGroundHeight, which Settle reads when setting the object on a
    // face. n stays pointing up unless FindHeightOnTrack changes it.
    pO->xGroundHeight =
        FindHeightOnTrack(&pO->Position, &n, &nSurface, &pO->nGroundTriangle, pO->Position.y);
    *pNormal = n;
    DK_VECTOR corners[8];
    TransformPoint(corners, &pO->Position, pO->aRows, &pO->HalfExtents);
    const DK_VECTOR ground = {pO->Position.x, pO->xGroundHeight, pO->Position.z};
    DK_VECTOR lowest;
    if (IsCone(*pO))
    {
        // The four base corners and the apex, above the middle of the base.
        lowest = VecAdd(corners[4], VecScaled(VecSub(corners[7], corners[4]), ONE / 2));
        for (int i = 0; i < 4; ++i)
            if (FfVecDot(&corners[i], &n) < FfVecDot(&lowest, &n))
                lowest = corners[i];
    }
    else
    {
        const DK_VECTOR down = ToObject(*pO, VecScaled(n, -ONE));
        // The corner index is built from the signs of the downward direction in the object's axes:
        // 4 from y, 2 from x, 1 from z.
        lowest = corners[(down.y >= 0 ? 4 : 0) + (down.x < 0 ? 2 : 0) + (down.z < 0 ? 1 : 0)];
    }
    const DK_VECTOR gap = VecSub(ground, lowest);
    // The gap along the normal is converted to a vertical one; a positive result means the lowest
    // point is below the ground. When n.y is 0 the result is 0.
    return n.y != 0 ? FfDiv(FfVecDot(&gap, &n), n.y) : 0;
}

uint32_t HitObjects_WriteImage(const HitObject* pO, uint8_t* pOut, uint32_t uSize)
{
    // Returns 0 when either pointer is null or the buffer is short; otherwise it returns the
    // number of bytes written.
    if (pO == nullptr || pOut == nullptr || uSize < HIT_OBJECT_IMAGE_SIZE)
        return 0;
    // The first word and the two link words are always written as 0.
    LeWrite32(pOut, 0);
    PutVector(pOut + kPositionAt, pO->Position);
    PutVector(pOut + kHalfExtentsAt, pO->HalfExtents);
    PutVector(pOut + kVelocityAt, pO->Velocity);
    PutVector(pOut + kSpinAt, pO->Spin);
    PutVector(pOut + kSpinImpulseAt, pO->SpinImpulse);
    PutVector(pOut + kImpulseAt, pO->Impulse);
    for (int k = 0; k < 3; ++k)
    {
        LeWrite32(pOut + kInverseInertiaAt + 4 * k, static_cast<int32_t>(pO->auInverseInertia[k]));
        PutVector(pOut + kRowsAt + 12 * k, pO->aRows[k]);
    }
    PutVector(pOut + kTranslationAt, pO->Translation);
    LeWrite32(pOut + kRadiusAt, pO->xRadius);
    LeWrite32(pOut + kGroundHeightAt, pO->xGroundHeight);
    LeWrite16(pOut + kKindAt, pO->uKind);
    LeWrite16(pOut + kGroundTriangleAt, pO->nGroundTriangle);
    LeWrite16(pOut + kBlockAt, pO->uBlock);
    pOut[kFlagsAt] = pO->uFlags;
    pOut[kRestFlagsAt] = pO->uRestFlags;
    LeWrite32(pOut + kNextAt, 0);
    LeWrite32(pOut + kPrevAt, 0);
    return HIT_OBJECT_IMAGE_SIZE;
}

BOOL HitObjects_ReadImage(HitObject* pO, const uint8_t* pIn, uint32_t uSize)
{
    if (pO == nullptr || pIn == nullptr || uSize < HIT_OBJECT_IMAGE_SIZE)
    {
        DKREPORT("HitObjects_ReadImage(): short image");
        return FALSE;
    }
    // Both checks run before any field is written, so a rejected image leaves the record
    // unchanged.
    const uint8_t uFlags = pIn[kFlagsAt];
    const uint16_t uBlock = LeRead16(pIn + kBlockAt);
    // A state past MOVING_UNLISTED, or a block outside COLL_TRACK_BLOCKS, rejects the image. The
    // first word and the link words are never read.
    if (((uFlags & HIT_STATE_MASK) >> HIT_STATE_SHIFT) > HIT_STATE_MOVING_UNLISTED ||
        uBlock >= COLL_TRACK_BLOCKS)
    {
        DKREPORT(DkFormatString("HitObjects_ReadImage(): flags %d, block %d out of range", uFlags,
                                uBlock));
        return FALSE;
    }
    pO->Position = GetVector(pIn + kPositionAt);
    pO->HalfExtents = GetVector(pIn + kHalfExtentsAt);
    pO->Velocity = GetVector(pIn + kVelocityAt);
    pO->Spin = GetVector(pIn + kSpinAt);
    pO->SpinImpulse = GetVector(pIn + kSpinImpulseAt);
    pO->Impulse = GetVector(pIn + kImpulseAt);
    for (int k = 0; k < 3; ++k)
    {
        pO->auInverseInertia[k] = static_cast<uint32_t>(LeRead32(pIn + kInverseInertiaAt + 4 * k));
        pO->aRows[k] = GetVector(pIn + kRowsAt + 12 * k);
    }
    pO->Translation = GetVector(pIn + kTranslationAt);
    pO->xRadius = LeRead32(pIn + kRadiusAt);
    pO->xGroundHeight = LeRead32(pIn + kGroundHeightAt);
    pO->uKind = LeRead16(pIn + kKindAt);
    pO->nGroundTriangle = static_cast<int16_t>(LeRead16(pIn + kGroundTriangleAt));
    pO->uBlock = uBlock;
    pO->uFlags = uFlags;
    pO->uRestFlags = pIn[kRestFlagsAt];
    return TRUE;
}
