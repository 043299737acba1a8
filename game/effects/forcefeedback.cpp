#include "game/effects/forcefeedback.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <initializer_list>

#include "engine/include/dk_ff.h"
#include "engine/pc/input/dk_ffeed.h"
#include "game/data/gamedata.h"
#include "game/race/gameflow.h"
#include "game/vehicle/carmodel.h"
#include "game/vehicle/damage.h"

namespace
{

// The surfaces' rows: the ids that share one, and its four values.
struct SurfaceRows
{
    std::initializer_list<int> ids;
    SurfaceForceFeedback row;
};

constexpr std::array<SurfaceForceFeedback, FORCEFEEDBACK_SURFACES> MakeSurfaceTable()
{
    const SurfaceRows rows[] = {
        {{0, 1, 2}, {2000, 0, 0, 4000}},               // tarmac: dry, wet, dusty
        {{9}, {4500, 7000, 10000, 0}},                 // quarry road merge
        {{10, 11, 12, 16}, {2000, 2000, 10000, 5000}}, // grey gravel roads, dry dusty red gravel
        {{13}, {1000, 2000, 10000, 1000}},             // gravel and snow road
        {{14}, {8000, 10000, 10000, 0}},               // quarry
        {{15}, {5500, 7000, 10000, 2000}},             // quarry and grass
        {{17}, {3000, 2500, 10000, 6000}},             // dusty rocky red gravel
        {{18}, {3000, 4000, 10000, 6000}},             // dry grass and big grey gravel
        {{20, 21, 24, 26, 28, 29}, {4000, 3000, 10000, 7000}}, // dry grasses and scrub
        {{22, 23, 25, 27}, {3000, 3000, 10000, 6000}},         // wet grasses
        {{30, 31}, {1000, 1500, 10000, 4000}},                 // dry mud
        {{32, 33}, {3000, 1500, 10000, 7000}},                 // wet mud
        {{34}, {3000, 1500, 10000, 4000}},                     // damp mud
        {{35}, {2000, 1750, 10000, 5000}},                     // dry mud and loose gravel
        {{36, 37}, {2500, 2000, 10000, 5000}},                 // dry mud then grass
        {{38, 39}, {2000, 2000, 10000, 5000}},                 // wet mud with snow patches
        {{40}, {4000, 3500, 10000, 0}},                        // dry mud bank
        {{41}, {6000, 3500, 10000, 0}},                        // wet mud bank
        {{42, 45}, {8000, 10000, 10000, 0}},                   // mud ditch, grass ditch
        {{43}, {8000, 4000, 3000, 0}},                         // ploughed mud
        {{44}, {1000, 1500, 10000, 3000}},                     // dry dusty mud
        {{46}, {4000, 1500, 10000, 6000}},                     // wet mud of the islands
        {{47}, {3000, 1750, 10000, 6000}},                     // wet mud and wet gravel
        {{48, 49}, {3500, 2000, 10000, 6000}},                 // wet mud and wet grass
        {{50}, {-500, 0, 0, 0}},                               // light snow on the road
        {{51}, {0, 0, 0, 0}},                                  // medium snow on the road
        {{52, 53, 58, 60}, {-1000, 0, 0, 0}},                  // snow on ice, packed deep snow, ice
        {{54}, {-1000, 3000, 10000, 0}},                       // light snow on grass
        {{55}, {-500, 3000, 10000, 0}},                        // medium snow on grass
        {{56}, {1000, 1500, 10000, 2000}},                     // light snow on wet mud
        {{57}, {1500, 1500, 10000, 2000}},                     // medium snow on wet mud
        {{59, 63, 64}, {8000, 5000, 10000, 0}},                // deep powder snow, snow banks
        {{61}, {-1000, 1500, 10000, 0}},                       // mud patches on snow
        {{62}, {3000, 1500, 10000, 6000}},                     // slush
        {{70}, {2000, 1500, 10000, 5000}},                     // track sand
        {{71, 72}, {6000, 3000, 10000, 0}},                    // beach sand, dry beach grass
        {{80, 81, 83}, {9000, 8000, 10000, 0}},                // shallow and deep water, a stream
        {{82}, {10000, 0, 0, 0}},                              // the sea
        {{90}, {3000, 3000, 4000, 3000}},                      // cobble stones
        {{91, 93, 97}, {6000, 5000, 10000, 0}},                // dry rock, rock bank, rock face
        {{92}, {1000, 5000, 10000, 0}},                        // wet rock
        {{94, 96}, {1000, 0, 0, 0}},                           // stone bridge, armco
        {{95}, {1000, 3000, 4000, 0}},                         // wooden bridge
        {{98}, {2000, 8000, 10000, 0}},                        // cattle grid
        {{99, 100}, {5000, 4500, 10000, 0}},                   // mulch, bracken
        {{101}, {4000, 3000, 10000, 6000}},                    // dry leaves on dry grass
    };
    std::array<SurfaceForceFeedback, FORCEFEEDBACK_SURFACES> table{};
    for (const SurfaceRows& r : rows)
        for (int id : r.ids)
            table[static_cast<size_t>(id)] = r.row;
    return table;
}
} // namespace

constexpr std::array<SurfaceForceFeedback, FORCEFEEDBACK_SURFACES> gaSurfaceForceFeedback =
    MakeSurfaceTable();
static_assert(gaSurfaceForceFeedback[16].nSpeedTerm == 5000 &&
              gaSurfaceForceFeedback[43].nPeriod == 3000 &&
              gaSurfaceForceFeedback[60].nDampingBase == -1000 &&
              gaSurfaceForceFeedback[119].nDampingBase == 0);

const SurfaceForceFeedback& ForceFeedback_SurfaceRow(int nSurface)
{
    static constexpr SurfaceForceFeedback kNone{};
    return nSurface >= 0 && nSurface < FORCEFEEDBACK_SURFACES
               ? gaSurfaceForceFeedback[static_cast<size_t>(nSurface)]
               : kNone;
}

namespace
{

constexpr int32_t ONE = DK_FIXED_ONE;
constexpr int32_t kFull = 10000;
constexpr uint32_t kInfinite = 0xFFFFFFFFu;
// A jolt or impact below a tenth does nothing.
constexpr int32_t kWeakest = 6554;
// The wheel's half of the scale of its impact; above this the impact is full at once.
constexpr int32_t kWheelDoubles = 5000;

// The effects as the stage makes them.
constexpr uint32_t kJoltPeriod = 35974;
constexpr uint32_t kVibrationPeriod = 100000;
constexpr int32_t kRight = 9000;
constexpr int32_t kLeft = 27000;
constexpr uint32_t kSteeringMagnitude = 5000;

// The road's damping: full up to a crawl, nothing from a walk; a heavily loaded front wheel
// damps less; speed along the heading past 0.7 takes the surface's speed term away.
constexpr int32_t kCrawl = 2621;     // 0.04
constexpr int32_t kWalk = 13107;     // 0.2
constexpr int32_t kFastFrom = 45875; // 0.7
constexpr int32_t kFastOver = 19661; // 0.3
constexpr int32_t kLoadLoss = 1000;
constexpr int32_t kDamageDamping = 4000;
// The vibration: a spinning or sliding wheel (a slip past the skid's 0.2) shakes fully; the
// car's damage adds up to a fifth; the whole is scaled by the sideways speed over 1.3.
constexpr int32_t kSlipping = 13107; // 0.2
constexpr int32_t kDamageShake = 2000;
constexpr int32_t kSideways = 85197; // 1.3
constexpr int32_t kShortestPeriod = 1000;
// The steering pull: the front wheels' angle in degrees weighted by their surface's shake (at
// most 1.5), a full pull at 20 degrees, fading in between 0.04 and 0.5 of speed; the damaged
// steering's offset pulls fully at its largest, 68 angle units (5.98 degrees).
constexpr int32_t kShakeWeight = 19;
constexpr int32_t kMostWeight = 98304; // 1.5
constexpr int32_t kFullPullDegrees = 20;
constexpr int32_t kPullFrom = 2621;  // 0.04
constexpr int32_t kPullSpan = 30147; // 0.46
constexpr int32_t kFullOffset = 68;

// What a player's record holds to send.
struct Sendable
{
    int32_t nJolt = 0;
    int32_t nImpact = 0;
    int32_t nImpactDirection = 0;
    int32_t nSteering = 0;
    int32_t nSteeringDirection = kRight;
    int32_t nVibration = 0;
};

struct Record
{
    int32_t nJoltLevel = 0;
    int32_t nJoltDecay = 0;
    int32_t nImpactLevel = 0;
    int32_t nImpactDecay = 0;
    int32_t nImpactDirection = 0;
    int32_t nDampingNow = 0;
    int32_t nDampingSent = 0;
    Sendable now;
    Sendable prev;
    int32_t nPeriodSent = kVibrationPeriod;
    int32_t nPeriodNow = kVibrationPeriod;
    BOOL boWheel = FALSE;
};
Record gaRecords[FORCEFEEDBACK_PLAYERS];
std::atomic<int> gboRunning{FALSE};

// Test hooks' counts.
int gnJoltCalls = 0;
ForceFeedbackCall gLastJolt{};
int gnImpactCalls = 0;
ForceFeedbackCall gLastImpact{};
int gnStartCalls = 0;

bool ValidPlayer(int nPlayer)
{
    return nPlayer >= 0 && nPlayer < FORCEFEEDBACK_PLAYERS;
}

bool OptionOn(int nPlayer)
{
    return (GameData_GetPlayerInfo(nPlayer)[PI_CONTROLLER_OPTIONS] & FF_OPTION_BIT) != 0;
}

int32_t Magnitude(int32_t x)
{
    return x < 0 ? (x == INT32_MIN ? INT32_MAX : -x) : x;
}

int32_t Clamp(int64_t v, int32_t lo, int32_t hi)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi));
}

int32_t Scaled(int64_t nValue, int32_t x)
{
    return static_cast<int32_t>(nValue * x >> 16);
}

// The decay a tick that takes the level from full to nothing in 0.2 s at full strength and
// scale; at least 1.
int32_t Decay(int32_t xStrength, int32_t xScale)
{
    const int32_t nTicks = gbo50HzMode ? 10 : 5;
    return std::max(1, Scaled(Scaled(kFull / nTicks, xStrength), xScale));
}

// The bearing in whole degrees (0..359) of a direction in the car's frame: 0 to the side the
// car's side row points, 90 ahead, 270 behind.
int Bearing(int32_t xAhead, int32_t xSide)
{
    constexpr int32_t kHalfTurn = 2 * DK_QUARTER_TURN;
    constexpr int32_t kFullTurn = 4 * DK_QUARTER_TURN;
    // The table's arctangent of the two sizes, in the first quarter.
    const int32_t nAngle = FfAtan(Magnitude(xAhead), Magnitude(xSide));
    int32_t nTurn = nAngle;
    if (xSide < 0)
        nTurn = xAhead < 0 ? kHalfTurn + nAngle : kHalfTurn - nAngle;
    else if (xAhead < 0)
        nTurn = kFullTurn - nAngle;
    return nTurn * 360 / kFullTurn % 360;
}

void Send(Record& r)
{
    const Sendable& n = r.now;
    const Sendable& p = r.prev;
    const bool boShake = n.nVibration != p.nVibration;
    const bool boPeriod = r.nPeriodNow != r.nPeriodSent;
    if (boShake && boPeriod)
        DkSetEffectParams(FF_SLOT_VIBRATION, static_cast<uint32_t>(n.nVibration),
                          static_cast<uint32_t>(r.nPeriodNow));
    else if (boShake)
        DkSetEffectGain(FF_SLOT_VIBRATION, static_cast<uint32_t>(n.nVibration));
    else if (boPeriod)
        DkSetEffectSamplePeriod(FF_SLOT_VIBRATION, static_cast<uint32_t>(r.nPeriodNow));
    r.nPeriodSent = r.nPeriodNow;
    if (n.nJolt != p.nJolt)
        DkSetEffectGain(FF_SLOT_JOLT, static_cast<uint32_t>(n.nJolt));
    const auto aimed =
        [](int nSlot, int32_t nGain, int32_t nWas, int32_t nDirection, int32_t nDirectionWas)
    {
        if (nGain != nWas && nDirection != nDirectionWas)
            DkSetEffectDirectionAndMagnitude(nSlot, static_cast<uint32_t>(nGain), nDirection);
        else if (nGain != nWas)
            DkSetEffectGain(nSlot, static_cast<uint32_t>(nGain));
        else if (nDirection != nDirectionWas)
            DkSetEffectDirection(nSlot, nDirection);
    };
    aimed(FF_SLOT_IMPACT, n.nImpact, p.nImpact, n.nImpactDirection, p.nImpactDirection);
    aimed(FF_SLOT_STEERING, n.nSteering, p.nSteering, n.nSteeringDirection, p.nSteeringDirection);
    if (r.nDampingNow != r.nDampingSent)
    {
        DkSetEffectCoefficient(FF_SLOT_DAMPER, r.nDampingNow);
        r.nDampingSent = r.nDampingNow;
    }
}

// ---------------------------------------------------------------------------------------------
// What the effects read of the car records, one accessor a field. Where the car model keeps no
// such word the choice is made here:
//
//   field                          read from
//   a wheel touching the ground    CarBody.WheelOnGround (wheels 0 and 1 the front)
//   the car's speed                CarBody.Speed (a tick's distance)
//   the wheel data's validity      always valid: the car step keeps every wheel's words
//   a front wheel's load value     CarBody.SuspTravel, the wheel's compression: negative while
//                                  the wheel hangs, which damps the road less
//   a wheel's surface              CarMechanics.WheelSurface
//   spinning or sliding            a slip along (WheelSlipOut) or across (WheelSideSpeed) the
//                                  wheel of more than 0.2, where the skid's noise starts
//   the front damage values        the car's DamageRecord.DamageValue 0 and 1 (front corners)
//   the vibration's damage value   DamageValue 5, the corners' mean
//   the steering damage angle      DamageRecord.SteeringOffset, angle units
//   the front wheels' direction    CarBody.FrontWheelForward

bool OnGround(const CarBody& b, int w)
{
    return b.WheelOnGround[w] != 0;
}

bool Slipping(const CarMechanics& m, int w)
{
    return Magnitude(m.WheelSlipOut[w]) > kSlipping || Magnitude(m.WheelSideSpeed[w]) > kSlipping;
}

const DamageRecord* DamageOf(const CarBody& b)
{
    return b.nCarNumber >= 0 && b.nCarNumber < MAX_DAMAGE_RECORDS ? &gaDamage[b.nCarNumber]
                                                                  : nullptr;
}

int32_t RoadDamping(const CarBody& b, const CarMechanics& m, const DamageRecord* pDamage)
{
    const bool boFront = OnGround(b, 0) || OnGround(b, 1);
    const int32_t v = b.Speed;
    int32_t s = 0;
    if (boFront)
        s = v <= kCrawl ? kFull
            : v < kWalk
                ? kFull - static_cast<int32_t>(int64_t{kFull} * (v - kCrawl) / (kWalk - kCrawl))
                : 0;
    const int32_t xAhead = Magnitude(FfVecDot(&b.Velocity, &b.OrientRow0));
    const int32_t f = Clamp((int64_t{xAhead} - kFastFrom) * ONE / kFastOver, 0, ONE);
    int64_t nSum = 0;
    for (int w = 0; w < 2; ++w)
    {
        if (!OnGround(b, w))
            continue;
        const int32_t c = Clamp(-10 * int64_t{b.SuspTravel[w]}, 0, ONE);
        const int32_t e = -Scaled(kLoadLoss, c);
        const SurfaceForceFeedback& row = ForceFeedback_SurfaceRow(m.WheelSurface[w]);
        nSum += e + row.nDampingBase + s - Scaled(e + row.nSpeedTerm, f);
    }
    int32_t nDamping = static_cast<int32_t>(std::min<int64_t>(nSum / 2, kFull));
    if (pDamage != nullptr)
    {
        const int32_t xMean =
            static_cast<int32_t>((int64_t{pDamage->DamageValue[0]} + pDamage->DamageValue[1]) / 2);
        if (xMean > 0)
            nDamping = std::min(nDamping + Scaled(kDamageDamping, xMean), kFull);
    }
    return nDamping;
}

void Vibration(Record& r, const CarBody& b, const CarMechanics& m, const DamageRecord* pDamage)
{
    int64_t nSum = 0;
    int32_t nPeriod = 0;
    for (int w = 0; w < CAR_WHEELS; ++w)
    {
        if (!OnGround(b, w))
            continue;
        const SurfaceForceFeedback& row = ForceFeedback_SurfaceRow(m.WheelSurface[w]);
        nSum += row.nVibration + (Slipping(m, w) ? kFull : 0);
        nPeriod = std::max(nPeriod, row.nPeriod);
    }
    int32_t nShake = static_cast<int32_t>(std::min<int64_t>(nSum / 4, kFull));
    if (pDamage != nullptr && pDamage->DamageValue[5] > 0)
        nShake = std::min(
            nShake + std::min(Scaled(kDamageShake, pDamage->DamageValue[5]), kDamageShake), kFull);
    if (nShake != 0)
    {
        const int32_t xAhead = FfVecDot(&b.Velocity, &b.OrientRow0);
        DK_VECTOR along{};
        FfVecScale(&along, &b.OrientRow0, xAhead);
        const DK_VECTOR side = {FfSub(b.Velocity.x, along.x), FfSub(b.Velocity.y, along.y),
                                FfSub(b.Velocity.z, along.z)};
        const int32_t xFactor = Clamp(int64_t{FfVecLength(&side)} * ONE / kSideways, 0, ONE);
        nShake = Scaled(nShake, xFactor);
        r.nPeriodNow = std::max(kShortestPeriod, static_cast<int32_t>(kVibrationPeriod) -
                                                     10 * Scaled(nPeriod, xFactor));
    }
    r.now.nVibration = nShake;
}

void Steering(Record& r, const CarBody& b, const CarMechanics& m, const DamageRecord* pDamage)
{
    const int32_t xDot = FfVecDot(&b.FrontWheelForward, &b.OrientRow0);
    int64_t xSum = 0;
    if (xDot < ONE)
    {
        // 90 degrees less the arcsine: the angle between the heading and the wheels, in 16.16
        // degrees, on the side the wheels point to.
        const int32_t nUnits = DK_QUARTER_TURN - FfAsin(xDot);
        int64_t xDegrees = int64_t{nUnits} * 90 * ONE / DK_QUARTER_TURN;
        if (FfVecDot(&b.FrontWheelForward, &b.OrientRow2) < 0)
            xDegrees = -xDegrees;
        for (int w = 0; w < 2; ++w)
            if (OnGround(b, w))
            {
                const SurfaceForceFeedback& row = ForceFeedback_SurfaceRow(m.WheelSurface[w]);
                const int32_t xWeight = static_cast<int32_t>(
                    std::min<int64_t>(int64_t{row.nVibration} * kShakeWeight, kMostWeight));
                xSum += xDegrees * xWeight >> 16;
            }
    }
    const int32_t xPull = Clamp(xSum / kFullPullDegrees, -ONE, ONE);
    const int32_t xSpeed = Clamp((int64_t{b.Speed} - kPullFrom) * ONE / kPullSpan, 0, ONE);
    int64_t nTotal = Scaled(Scaled(kFull, xPull), xSpeed);
    if (pDamage != nullptr)
        nTotal +=
            Scaled(kFull, Clamp(int64_t{pDamage->SteeringOffset} * ONE / kFullOffset, -ONE, ONE));
    const int32_t nPull = Clamp(nTotal, -kFull, kFull);
    r.now.nSteeringDirection = nPull <= 0 ? kRight : kLeft;
    r.now.nSteering = nPull <= 0 ? -nPull : nPull;
}

} // namespace

void ForceFeedback_CreateEffects(void)
{
    for (Record& r : gaRecords)
    {
        r = Record{};
        r.boWheel = TRUE;
    }
    DkReleaseAllEffects();
    DkCreatePeriodicEffect(1, kInfinite, kJoltPeriod, kRight, kFull, 0, 0, 0, 0, 0,
                           DK_FF_NO_TRIGGER);
    DkCreateConstantForceEffect(kInfinite, 0, kFull, 0, 0, 0, 0, DK_FF_NO_TRIGGER);
    DkCreateSpringEffect(kInfinite, 0, 0, 0, 0, DK_FF_NO_TRIGGER);
    DkCreateDamperEffect(kInfinite, 0, 0, DK_FF_NO_TRIGGER);
    DkCreateConstantForceEffect(kInfinite, kRight, kSteeringMagnitude, 0, 0, 0, 0,
                                DK_FF_NO_TRIGGER);
    DkCreatePeriodicEffect(1, kInfinite, kVibrationPeriod, kRight, kFull, 0, 0, 0, 0, 0,
                           DK_FF_NO_TRIGGER);
    for (int nSlot : {FF_SLOT_JOLT, FF_SLOT_IMPACT, FF_SLOT_STEERING, FF_SLOT_VIBRATION})
        DkSetEffectGain(nSlot, 0);
    DkSetEffectSamplePeriod(FF_SLOT_VIBRATION, kVibrationPeriod);
    gboRunning = FALSE;
}

void ForceFeedback_StartEffects(void)
{
    ++gnStartCalls;
    if (!OptionOn(0) && !(IsTwoPlayerGame() && OptionOn(1)))
        return;
    for (int nSlot = 0; nSlot < FORCEFEEDBACK_EFFECTS; ++nSlot)
        DkStartEffect(nSlot);
    gboRunning = TRUE;
}

void ForceFeedback_StopEffects(void)
{
    for (int nSlot = 0; nSlot < FORCEFEEDBACK_EFFECTS; ++nSlot)
        DkStopEffect(nSlot);
    gboRunning = FALSE;
}

void ForceFeedback_Silence(void)
{
    for (Record& r : gaRecords)
    {
        r.prev = r.now;
        r.now.nVibration = r.now.nJolt = r.now.nImpact = r.now.nSteering = 0;
        Send(r);
    }
}

void ForceFeedback_Jolt(int nCar, int32_t xStrength, int32_t xLength)
{
    ++gnJoltCalls;
    gLastJolt = {nCar, {0, 0, 0}, xStrength, xLength, 0};
    if (!ValidPlayer(nCar) || xStrength < kWeakest)
        return;
    const int32_t s = std::min(xStrength, ONE);
    const int32_t nLevel = Scaled(kFull, s);
    Record& r = gaRecords[nCar];
    if (r.nJoltLevel >= nLevel)
        return;
    r.nJoltLevel = nLevel;
    r.nJoltDecay = Decay(s, xLength);
}

void ForceFeedback_Impact(int nCar, const DK_VECTOR* pDirection, int32_t xStrength, int32_t xLength,
                          int nSkipIfWheel)
{
    ++gnImpactCalls;
    gLastImpact = {nCar, pDirection != nullptr ? *pDirection : DK_VECTOR{0, 0, 0}, xStrength,
                   xLength, nSkipIfWheel};
    if (!ValidPlayer(nCar))
        return;
    Record& r = gaRecords[nCar];
    if ((nSkipIfWheel != 0 && r.boWheel) || xStrength < kWeakest)
        return;
    const int32_t s = std::min(xStrength, ONE);
    const int32_t nLevel = Scaled(kFull, s);
    if (r.nImpactLevel >= nLevel)
        return;
    int32_t xScale = xLength;
    if (r.boWheel)
    {
        r.nImpactLevel = nLevel > kWheelDoubles ? kFull : 2 * nLevel;
        xScale /= 2;
    }
    else
        r.nImpactLevel = nLevel;
    r.nImpactDecay = Decay(s, xScale);
    // The bearing of the direction in the car's frame (the car model's rows: 0 ahead, 2 to the
    // side), turned half round.
    const CarBody& b = gaCarBody[nCar];
    const DK_VECTOR d = pDirection != nullptr ? *pDirection : DK_VECTOR{0, 0, 0};
    const int nBearing =
        (Bearing(FfVecDot(&d, &b.OrientRow0), FfVecDot(&d, &b.OrientRow2)) + 180) % 360;
    if (r.boWheel)
        r.nImpactDirection = nBearing > 0 && nBearing < 180     ? kRight
                             : nBearing > 180 && nBearing < 360 ? kLeft
                                                                : 0;
    else
        r.nImpactDirection = nBearing * 100;
}

void ForceFeedback_Update(int nPlayer)
{
    if (!ValidPlayer(nPlayer) || !gboRunning.load() || !OptionOn(nPlayer))
        return;
    Record& r = gaRecords[nPlayer];
    const CarBody& b = gaCarBody[nPlayer];
    const CarMechanics& m = gaCarMechanics[nPlayer];
    const DamageRecord* pDamage = DamageOf(b);
    r.prev = r.now;
    r.nDampingNow = RoadDamping(b, m, pDamage);
    Vibration(r, b, m, pDamage);
    r.now.nJolt = r.nJoltLevel;
    r.now.nImpact = r.nImpactLevel;
    r.now.nImpactDirection = r.nImpactDirection;
    r.nJoltLevel = std::max(0, r.nJoltLevel - r.nJoltDecay);
    r.nImpactLevel = std::max(0, r.nImpactLevel - r.nImpactDecay);
    Steering(r, b, m, pDamage);
    Send(r);
}

int ForceFeedback_GetJoltCallsForTests(void)
{
    return gnJoltCalls;
}

ForceFeedbackCall ForceFeedback_GetLastJoltForTests(void)
{
    return gLastJolt;
}

int ForceFeedback_GetImpactCallsForTests(void)
{
    return gnImpactCalls;
}

ForceFeedbackCall ForceFeedback_GetLastImpactForTests(void)
{
    return gLastImpact;
}

int ForceFeedback_GetStartCallsForTests(void)
{
    return gnStartCalls;
}

BOOL ForceFeedback_IsRunningForTests(void)
{
    return gboRunning.load();
}

ForceFeedbackValues ForceFeedback_GetValuesForTests(int nPlayer)
{
    if (!ValidPlayer(nPlayer))
        return {};
    const Record& r = gaRecords[nPlayer];
    return {r.nJoltLevel,       r.nJoltDecay,  r.nImpactLevel,  r.nImpactDecay,
            r.nImpactDirection, r.nDampingNow, r.now.nSteering, r.now.nSteeringDirection,
            r.now.nVibration,   r.nPeriodNow};
}

void ForceFeedback_ResetForTests(void)
{
    gnJoltCalls = gnImpactCalls = gnStartCalls = 0;
    gLastJolt = gLastImpact = ForceFeedbackCall{};
    for (Record& r : gaRecords)
        r = Record{};
    gboRunning = FALSE;
}
