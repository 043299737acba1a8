// Setting a car up: its actors, its per-type constants, the player's set-up choices and its
// resting pose on the ground at the start.
#include <cstring>

#include "engine/common/dk_actor.h"
#include "engine/common/dk_rand.h"
#include "engine/include/dk_entries.h"
#include "engine/include/dk_services.h"
#include "game/data/gamedata.h"
#include "game/effects/weather.h"
#include "game/hud/rs_main.h"
#include "game/race/display.h"
#include "game/race/gmhndlr.h"
#include "game/race/stageinfo.h"
#include "game/race/startup.h"
#include "game/race/superspecial.h"
#include "game/vehicle/carmodel_internal.h"

namespace
{

constexpr int32_t ONE = DK_FIXED_ONE;
constexpr int32_t HALF = 0x8000;

constexpr int32_t kMass = 65536000; // 1000.0
// Weight = 1000.0 + 120.0 = 1120.0, and InverseWeight is its reciprocal.
constexpr int32_t kWeightExtra = 120 * ONE;
constexpr int32_t kSteerLimitCut = 1310;  // 0.02
constexpr int32_t kMorePowerRevs = 78643; // 1.2
constexpr int32_t kBandHigh = 64225;      // 0.98
constexpr int32_t kBandLowSecond = HALF;
constexpr int32_t kBandLowUpper = 43253; // 0.66
// Ratio per gear index: 0 for gear 0; about 3.14, 2.22, 1.68, 1.37, 1.16 and 1.0 for gears 1 to 6;
// and gear 1's ratio negated last.
constexpr int32_t kBaseRatios[CAR_GEARS] = {0,     205783, 145489, 110100,
                                            89784, 76021,  65536,  -205783};
// About 0.05 and 0.2 as per-step base rates; the grip offset below is about -0.3.
constexpr int32_t kRate005 = 3276;
constexpr int32_t kRate02 = 13107;
constexpr int32_t kRearGripOffset = -19660;
constexpr int32_t kLowGravity = 0x1999;    // 0.1
constexpr int32_t kNormalGravity = 0x9999; // 0.6
// The length of gaSchoolTyreTable as SchoolTyre indexes it.
constexpr int kSchoolTyreEntries = 16;
// A stage whose light setting equals this counts as wet, as a wet-weather stage does.
constexpr int kSpecialLight = 8;
// Ids searched under the body dummy's children: id 5 must exist, while id 111 may be missing and
// leaves paReflection null.
constexpr uint32_t kSpecialActorId = 5;
constexpr uint32_t kReflectionActorId = 111;

// Sets the per-type and common values of a valid type, and logs the type's text.
void SetTypeValues(CarBody* pBody, CarMechanics* pMech, int nCarType)
{
    // The type index is not checked here; InitialiseCar refuses types outside the table first.
    const CarTypeRow& row = gaCarTypeTable[nCarType];
    pBody->BoxSize = {row.xLength, row.xHeight, row.xWidth};
    pMech->SteerLimit = row.xSteerLimit;
    pMech->DriveShareFront = row.xDriveShareFront;
    pMech->RampValue = row.xRampValue;
    pMech->MaxRevs = row.xMaxRevs;
    pBody->FrontOverhang = row.xFrontOverhang;
    pBody->RearOverhang = row.xRearOverhang;
    pBody->HalfTrack = row.xHalfTrack;
    pBody->FrontWheelDrop = row.xFrontWheelDrop;
    pBody->RearWheelDrop = row.xRearWheelDrop;

    pMech->Mass = kMass;
    // Rev bands: high is 0.98 for gears 1 to 5, and low is 0.5 for gear 2 and 0.66 for gears 3 to
    // 6. Gear 1's low end and gear 6's high end are set later in InitialiseCar.
    for (int g = 1; g <= 5; ++g)
        pMech->RevBandHigh[g] = kBandHigh;
    pMech->RevBandLow[2] = kBandLowSecond;
    for (int g = 3; g <= 6; ++g)
        pMech->RevBandLow[g] = kBandLowUpper;
    // GearRatio is reset from the base table here, so CarModel_SetGearRatios must come after this
    // call to spread fresh ratios.
    std::memcpy(pMech->GearRatio, kBaseRatios, sizeof(kBaseRatios));
    DkLog(row.pszName);
}

// The tyre the rally school's lesson gives, or -1 for the player's own.
int SchoolTyre(void)
{
    const int g = GameData_GetSchoolGroup();
    const int t = GameData_GetSchoolTask();
    if (g >= 2 && t >= 4)
        return -1;
    // E.g. group 1, task 3 reads entry 8; group 2 or higher with task 4 or more gets -1 before any
    // lookup.
    const int nEntry = g * 5 + t;
    // Group 3 with tasks 1 to 3 lies past the table: those lessons keep the player's tyres.
    return nEntry < kSchoolTyreEntries ? gaSchoolTyreTable[nEntry] : -1;
}

BOOL IsHalfSize(void)
{
    return GameData_IsOptionSet(OPTION_HALF_SIZE);
}

} // namespace

namespace
{
// The record's part of the binding; the two actors whose parents the binding sets are left in
// ppCar and ppSpecial.
BOOL BindRecord(int nIndex, CarBody* pBody, DK_ACTOR** ppCar, DK_ACTOR** ppSpecial)
{
    // Fails, writing nothing to pBody, on a bad index, a model without its car or body dummy
    // actor, a missing wheel id 1 to 4 under the car, or a missing id-5 actor under the body
    // dummy.
    if (pBody == nullptr || nIndex < 0 || nIndex >= MAX_LOADED_CARS)
    {
        DKREPORT(DkFormatString("CarModel_BindActors() : no loaded car %d", nIndex));
        return FALSE;
    }
    const LoadedCar& car = gaLoadedCar[nIndex];
    if (car.paBodyDummy == nullptr || car.paCar == nullptr)
    {
        DKREPORT(DkFormatString("CarModel_BindActors() : loaded car %d has no model", nIndex));
        return FALSE;
    }
    // Everything is found before anything moves: the wheels hang under the body, which leaves
    // the root below.
    DK_ACTOR* apWheel[CAR_WHEELS];
    for (int w = 0; w < CAR_WHEELS; ++w)
    {
        apWheel[w] = DkFindActorById(car.paCar->pChild, static_cast<uint32_t>(w + 1));
        if (apWheel[w] == nullptr)
        {
            DKREPORT(
                DkFormatString("CarModel_BindActors() : car %d has no wheel %d", nIndex, w + 1));
            return FALSE;
        }
    }
    DK_ACTOR* pSpecial = DkFindActorById(car.paBodyDummy->pChild, kSpecialActorId);
    if (pSpecial == nullptr)
    {
        DKREPORT(DkFormatString("CarModel_BindActors() : car %d has no actor %u", nIndex,
                                kSpecialActorId));
        return FALSE;
    }

    pBody->paCar = car.paCar;
    pBody->paBodyDummy = car.paBodyDummy;
    // The loaded index is filed under the car number only when that number is in range.
    if (pBody->nCarNumber >= 0 && pBody->nCarNumber < MAX_CARS)
        gaCarIndexByDamageSlot[pBody->nCarNumber] = nIndex;
    pBody->paSpecialActor = pSpecial;
    for (int w = 0; w < CAR_WHEELS; ++w)
        pBody->paWheel[w] = apWheel[w];
    // The wheels' rest positions are read from their local matrices before anything reparents
    // them.
    pBody->paReflection = DkFindActorById(car.paBodyDummy->pChild, kReflectionActorId);
    for (int w = 0; w < CAR_WHEELS; ++w)
        FfMatGetPosition(&pBody->WheelRestPosition[w], &apWheel[w]->Local);
    *ppCar = car.paCar;
    *ppSpecial = pSpecial;
    return TRUE;
}
} // namespace

// Binds the loaded record and reparents at once with dkChangeActorParent: the car actor goes under
// the world actor and the id-5 actor under the body dummy.
BOOL CarModel_BindActors(int nIndex, CarBody* pBody)
{
    DK_ACTOR* pCar = nullptr;
    DK_ACTOR* pSpecial = nullptr;
    if (!BindRecord(nIndex, pBody, &pCar, &pSpecial))
        return FALSE;
    // The scene root is the world actor.
    dkChangeActorParent(pCar, DkGetWorldActor());
    dkChangeActorParent(pSpecial, pBody->paBodyDummy);
    return TRUE;
}

// The same binding, with the reparenting passed to Disp_ChangeActorParent.
BOOL CarModel_BindActorsOnTick(int nIndex, CarBody* pBody)
{
    DK_ACTOR* pCar = nullptr;
    DK_ACTOR* pSpecial = nullptr;
    if (!BindRecord(nIndex, pBody, &pCar, &pSpecial))
        return FALSE;
    Disp_ChangeActorParent(pCar, DkGetWorldActor());
    Disp_ChangeActorParent(pSpecial, pBody->paBodyDummy);
    return TRUE;
}

BOOL InitialiseCar(CarBody* pBody, CarMechanics* pMech, DK_ACTOR* pStartActor, int nCarType,
                   const DK_VECTOR* pStartPosition, int nCarNumber)
{
    // A type beyond the table (the front end's "default" entry) gets no per-type values, and a
    // car without them divides by zero further on: it is refused before anything is set.
    if (nCarType < 0 || nCarType >= NUM_CAR_TYPES)
    {
        DKREPORT("Error in InitialiseCar: Pass a real car in (not DEFAULT)");
        return FALSE;
    }
    if (pBody == nullptr || pMech == nullptr || pStartActor == nullptr ||
        pStartPosition == nullptr || nCarNumber < 0 || nCarNumber >= MAX_CARS)
    {
        DKREPORT(
            DkFormatString("InitialiseCar() : car %d has no records, start or number", nCarNumber));
        return FALSE;
    }

    // The globals must name this car before the set-up helpers below run, since they read
    // gpCurrentCarBody and gpCurrentCarMechanics.
    gpCurrentCarBody = pBody;
    gpCurrentCarMechanics = pMech;
    // The car number first: the binding files the loaded model under it.
    pBody->nCarNumber = static_cast<int8_t>(nCarNumber);
    // The car number doubles as the loaded-car index.
    if (!CarModel_BindActors(nCarNumber, pBody))
        return FALSE;
    pBody->nCarType = static_cast<int8_t>(nCarType);
    pBody->Position = *pStartPosition;

    const DK_MATRIX& start = pStartActor->Local;
    // In split-screen collision or two-player games outside the rally school and the super special
    // stage, car 0 starts 2.0 along the start actor's third row and any other car 2.0 the other
    // way.
    if (!GameData_IsRallySchool() && (IsSplitScreenCollisionGame() || IsTwoPlayerGame()) &&
        !IsSuperSpecialStage())
    {
        // Two cars start side by side.
        DK_VECTOR side;
        FfMatGetRow2(&side, &start);
        pBody->Position =
            VecAdd(pBody->Position, VecScaled(side, nCarNumber == 0 ? 2 * ONE : -2 * ONE));
    }

    pBody->Velocity = {};
    pBody->AngularVelocity = {};
    pMech->EngineRevs = 0;
    pMech->BrakeInput = 0;
    pMech->xFixed752 = 0;
    pMech->HandbrakeTorque = 0;
    pMech->xFixed760 = 0;
    pMech->AccelControl = 0;
    pMech->SteerAngle = 0;
    pMech->ClutchOut = 0;
    // Gear 1 on the podium stage, 0 elsewhere.
    pMech->Gear = boThisIsPodiumStage ? 1 : 0;
    for (int w = 0; w < CAR_WHEELS; ++w)
        pMech->WheelGripOffset[w] = pMech->WheelGripOffset2[w] = 0;

    pBody->pMatrix = &pBody->Matrix;
    FfMatGetRow0(&pBody->OrientRow0, &start);
    FfMatGetRow1(&pBody->UpAxis, &start);
    FfMatGetRow2(&pBody->OrientRow2, &start);
    FfMatSetRow0(&pBody->OrientRow0, &pBody->Matrix);
    FfMatSetRow1(&pBody->UpAxis, &pBody->Matrix);
    FfMatSetRow2(&pBody->OrientRow2, &pBody->Matrix);
    pMech->pSwayMatrix = &pMech->SwayMatrix;
    pMech->pDisplayMatrix = &pMech->DisplayMatrix;
    // The id-5 actor's rows are copied last and stand.
    FfMatCopy(&pBody->paBodyDummy->Local, &pBody->Matrix);
    FfMatCopy(&pBody->paSpecialActor->Local, &pBody->Matrix);
    pMech->SwayBaseY = pMech->SwayMatrix.m[3][1];

    SetTypeValues(pBody, pMech, nCarType);
    // The cut comes before the more-power doubling: a table limit of 0.5 becomes 0.48, then 0.96.
    pMech->SteerLimit -= kSteerLimitCut;
    if (GameData_IsOptionSet(OPTION_MORE_POWER))
    {
        pMech->MaxRevs = FfMul(pMech->MaxRevs, kMorePowerRevs);
        pMech->SteerLimit = FfMul(pMech->SteerLimit, 2 * ONE);
    }
    // Half size halves the box and wheel geometry; the inverse inertia is doubled further down.
    if (IsHalfSize())
    {
        pBody->BoxSize = VecScaled(pBody->BoxSize, HALF);
        pBody->FrontOverhang = FfMul(pBody->FrontOverhang, HALF);
        pBody->RearOverhang = FfMul(pBody->RearOverhang, HALF);
        pBody->HalfTrack = FfMul(pBody->HalfTrack, HALF);
        pBody->FrontWheelDrop = FfMul(pBody->FrontWheelDrop, HALF);
        pBody->RearWheelDrop = FfMul(pBody->RearWheelDrop, HALF);
    }
    // Weight is set after the type values; CarModel_SetSuspension reads it for the load transfer.
    pBody->Weight = pMech->Mass + kWeightExtra;
    pBody->InverseWeight = FfDiv(ONE, pBody->Weight);

    // These read the current car number's set-up choices. The gear spread works on the ratios
    // SetTypeValues just reset, so it must run before the inverse ratios below.
    CarModel_SetBrakeBalance();
    CarModel_SetGearRatios();
    CarModel_SetSuspension();

    Car_SetTyreType(pBody, GameData_IsRallySchool() ? SchoolTyre() : -1);
    DkLog(DkFormatString("Tyres chosen %d", pBody->TyreType));

    // The base keeps the steer limit after both the cut and the more-power doubling.
    pMech->SteerLimitBase = pMech->SteerLimit;
    pBody->Speed = 0;
    pMech->InputSwap = 0;
    pMech->RevBandHigh[6] = kBandHigh;
    pMech->RevBandLow[1] = HALF;
    pMech->EngineFriction = 131;
    pMech->SteerRate = pMech->SteerRateBase = kRate005;
    // Taken after more-power scaling, so rev shares use the raised limit.
    pMech->InverseMaxRevs = FfDiv(ONE, pMech->MaxRevs);
    pMech->RampRateA = pMech->RampRateABase = kRate005;
    pMech->RampRateB = pMech->RampRateBBase = kRate005;
    pMech->RampRateMid = HALF;
    pMech->ControlByte = 3;
    pMech->TargetSteerAngle = 682;
    pMech->RampRateC = pMech->RampRateCBase = kRate02;
    pMech->MaxThrottle = pMech->MaxThrottleCopy = ONE;

    // Gear 0's ratio is 0, so its inverse is set to 0 rather than divided.
    pMech->InverseGearRatio[0] = 0;
    for (int g = 1; g < CAR_GEARS; ++g)
        pMech->InverseGearRatio[g] = FfDiv(ONE, pMech->GearRatio[g]);
    std::memcpy(pMech->GearRatioCopy, pMech->GearRatio, sizeof(pMech->GearRatio));
    std::memcpy(pMech->InverseGearRatioCopy, pMech->InverseGearRatio,
                sizeof(pMech->InverseGearRatio));

    // Top speed is MaxRevs divided by the sixth ratio: MaxRevs 6.0 with a sixth ratio of 1.0 gives
    // 6.0, and TopSpeedFactor = 1 / (6.0 / 4) ≈ 0.667.
    const int32_t xTopSpeed = FfMul(pMech->MaxRevs, pMech->InverseGearRatio[6]);
    pMech->TopSpeed = xTopSpeed;
    pMech->TopSpeedFactor = FfDiv(ONE, FfDiv(xTopSpeed, 4 * ONE));

    // The radius is half the box diagonal.
    pBody->BoundingRadius = FfMul(FfVecLength(&pBody->BoxSize), HALF);
    // These are raw fixed-point units, not 1.0 and 2.0; half size doubles them to {2, 4, 2}.
    pBody->InverseInertia = {1, 2, 1};
    if (IsHalfSize())
        pBody->InverseInertia = VecScaled(pBody->InverseInertia, 2 * ONE);
    pBody->InverseBoxSize = {FfDiv(ONE, pBody->BoxSize.x), FfDiv(ONE, pBody->BoxSize.y),
                             FfDiv(ONE, pBody->BoxSize.z)};

    for (int i = 0; i < CAR_POINTS; ++i)
        pMech->PointSlideLimit[i] = pMech->PointPeakLimit[i] = 0;
    // Corners 0 to 3 lie on the bottom face (-hy) and 4 to 7 on the top face (+hy); the top ones
    // are the corners the frame code offsets for object collisions.
    pBody->HalfSize = {pBody->BoxSize.x >> 1, pBody->BoxSize.y >> 1, pBody->BoxSize.z >> 1};
    const int32_t hx = pBody->HalfSize.x, hy = pBody->HalfSize.y, hz = pBody->HalfSize.z;
    const DK_VECTOR corners[CAR_POINTS] = {{hx, -hy, hz},   {hx, -hy, -hz}, {-hx, -hy, hz},
                                           {-hx, -hy, -hz}, {hx, hy, hz},   {hx, hy, -hz},
                                           {-hx, hy, hz},   {-hx, hy, -hz}};
    std::memcpy(pBody->LocalCorner, corners, sizeof(corners));

    const BOOL boFlatGravel = GameData_IsOptionSet(OPTION_FLAT_GRAVEL);
    for (int w = 0; w < CAR_WHEELS; ++w)
    {
        pMech->WheelSpeed[w] = 0;
        pMech->WheelSpinSpeed[w] = 0;
        // Flat gravel starts each wheel's shake at -0.5.
        pBody->WheelShake[w] = boFlatGravel ? -HALF : 0;
        pBody->WheelShakePhase[w] = 0;
    }
    pMech->CarGripOffset[0] = pMech->CarGripOffset[1] = 0;

    CarModel_UpdateCorners(pBody);
    for (int16_t& nSurface : pMech->WheelSurface)
        nSurface = 0;
    // A cleared cache names triangle 0; the car stands somewhere new.
    CarModel_ForgetTriangles(pMech);
    // A downward vector of length 0.5 is in place before the first ground query.
    gDownVector = {0, -HALF, 0};
    CarModel_UpdateBodyContacts(pBody, pMech);
    CarModel_GroundNormal();

    CarModel_AlignToGround(pBody);
    CarModel_WriteMatrix(pBody);
    CarModel_UpdateCorners(pBody);

    // Moves the car up or down so that contact point 0 sits on its ground height: ground at 12.0
    // under a point at 11.5 raises the car by 0.5. The matrix, actor and corners then follow.
    pBody->Position.y =
        FfAdd(pBody->Position.y, FfSub(pBody->PointGroundHeight[0], pBody->ContactPoint[0].y));
    FfMatSetPosition(&pBody->Position, &pBody->Matrix);
    DkSetActorPosition(pBody->paBodyDummy, &pBody->Position);
    CarModel_UpdateCorners(pBody);
    CarModel_UpdateTouchingPoints();

    pBody->ExtForce = {};
    pBody->ExtTorque = {};
    pBody->AxisDotGround[0] = 0;
    pBody->AxisDotGround[1] = ONE;
    pBody->AxisDotGround[2] = 0;
    for (int w = 0; w < CAR_WHEELS; ++w)
        pMech->WheelSlipOut[w] = pMech->WheelSideSpeed[w] = 0;

    // Gearbox mode 1 when the car's gearbox bit is set, otherwise 2.
    pMech->GearboxMode = GameData_GetGearboxBit(nCarNumber) ? 1 : 2;
    pMech->Stuck = pMech->UpsideDown = pMech->OnSide = pMech->OnEnd = 0;
    pMech->FlipTicksUp = pMech->FlipTicksSide = pMech->FlipTicksEnd = 0;
    pBody->WasUpsideDown = 0;
    pBody->RollAngle = 0;
    pBody->TipValue = 0;
    pBody->TipCounter = 0;
    pBody->RearWheelForward = pBody->OrientRow0;
    pMech->RearGripOffset = kRearGripOffset;
    pBody->RollTicks = 0;
    pBody->nCounter1764 = 0;
    pMech->RescueActive = 0;

    // Wet when the stage light has the special value or the weather marks the stage wet.
    pBody->WetStage = StageInfo_GetLight() == kSpecialLight || Weather_IsWetStage() ? 1 : 0;
    pBody->DamageActive = 1;

    if (gNumberOfPlayers == 2 || GameData_IsRallySchool())
    {
        pMech->RevSweepOn = 0;
        pMech->RevSweepPeriod = 0;
    }
    else
    {
        pMech->RevSweepOn = 1;
        // 13 or 23 ticks for a non-negative DkRand value; there is no sweep in two-player games or
        // the rally school.
        pMech->RevSweepPeriod = static_cast<int16_t>(10 * (DkRand() % 2) + 13);
    }
    // The engine start waits and sweeps on the body's copies.
    pBody->EngineStarting = pMech->RevSweepOn;
    pBody->EngineStartTicks = pMech->RevSweepPeriod;

    // A copy of the resting pose and corners as placed here.
    std::memcpy(pBody->StartCorner, pBody->ContactPoint, sizeof(pBody->ContactPoint));
    pBody->StartRow[0] = pBody->OrientRow0;
    pBody->StartRow[1] = pBody->UpAxis;
    pBody->StartRow[2] = pBody->OrientRow2;
    pBody->StartPosition = pBody->Position;
    pBody->StartGroundNormal = pBody->GroundNormal;

    pBody->PreJumpByte = 0;
    pBody->JumpTicks = 0;
    pMech->RescueFade = 0;
    pMech->PowerSlide = 1;

    // Gravity scale is 0.1 with the low-gravity option and 0.6 otherwise; it is global, so the
    // last car set up decides it.
    gxGravityScale = GameData_IsOptionSet(OPTION_LOW_GRAVITY) ? kLowGravity : kNormalGravity;
    if (GameData_IsRallySchool())
        School_SavePlayerInfo();
    return TRUE;
}

void CarModel_SetBrakeBalance(void)
{
    const int nChoice = GameData_GetSetupChoice(gpCurrentCarBody->nCarNumber, SETUP_BRAKES);
    DkLog(DkFormatString("Brakes chosen %d", nChoice));
    // Choice 0 gives 0.25, choice 1 gives 0.5, and any other gives 0.75.
    gpCurrentCarMechanics->BrakeBalance = nChoice == 0 ? 0x4000 : nChoice == 1 ? 0x8000 : 0xC000;
}

void CarModel_SetGearRatios(void)
{
    struct Spread
    {
        int32_t xScale, xShift;
    };
    // Choices 0 to 3; any other takes the last row.
    static constexpr Spread kSpreads[] = {
        {72089, -13107}, {68812, -6553}, {ONE, 0}, {62259, 6553}, {58983, 13107}};
    const int nChoice = GameData_GetSetupChoice(gpCurrentCarBody->nCarNumber, SETUP_GEAR_RATIO);
    DkLog(DkFormatString("Gear ratios chosen %d", nChoice));
    const Spread& spread = kSpreads[nChoice < 4 ? nChoice : 4];
    int32_t* pRatio = gpCurrentCarMechanics->GearRatio;
    // The five gaps between gears 1 to 6 are scaled, gear 1 is shifted, and gears 2 to 6 are
    // rebuilt from gear 1 by the scaled gaps; gears 0 and 7 are left as they are. Choice 0 scales
    // by about 1.1 and lowers gear 1 by 0.2, so base gears 1 and 2 at about 3.14 and 2.22 become
    // about 2.94 and 1.93; choice 2 changes nothing. Each call works on the ratios as they stand,
    // so a second call compounds.
    int32_t axGap[5];
    for (int i = 1; i <= 5; ++i)
        axGap[i - 1] = FfMul(FfSub(pRatio[i + 1], pRatio[i]), spread.xScale);
    pRatio[1] = FfAdd(pRatio[1], spread.xShift);
    for (int i = 1; i <= 5; ++i)
        pRatio[i + 1] = FfAdd(pRatio[i], axGap[i - 1]);
}

void CarModel_SetSuspension(void)
{
    struct Column
    {
        int32_t xLastSway, xChoice, xFollowBase, xFollowExtra, xTravelMax, xRelax, xThreshold;
        int32_t xSlopeDivisor, xAntiRollDivisor;
    };
    // Choices 0 to 2; any other takes the first column.
    static constexpr Column kColumns[] = {
        {13107, 13107, 22937, 36044, 3276, 655, 65, 436928, 19660},
        {39321, 26214, 22937, 36044, 3276, 655, 65, 327680, 13107},
        {ONE, 39321, HALF, 26214, 0, 1310, 65, 218431, 6553},
    };
    CarMechanics* pMech = gpCurrentCarMechanics;
    // Flat gravel forces choice 0; only choices 1 and 2 select their own column.
    const int nChoice =
        GameData_IsOptionSet(OPTION_FLAT_GRAVEL)
            ? 0
            : GameData_GetSetupChoice(gpCurrentCarBody->nCarNumber, SETUP_SUSPENSION);
    DkLog(DkFormatString("Suspension chosen %d", nChoice));
    const Column& c = kColumns[nChoice == 1 || nChoice == 2 ? nChoice : 0];

    // The nine sway constants in record order; the drawn-body sway names them (carmodel.h).
    pMech->SwaySpring = 5898;
    pMech->SwaySpring2 = ONE;
    pMech->SwayLimitX = 5898;
    pMech->SwayLimitZ = 6553;
    pMech->SwayUpLength = ONE;
    pMech->SwayHeightGain = -19660;
    pMech->SwayHeightLimit = 13107;
    // The step-scaled values use gStepScale as it stands now; CarModel_ScaleRates does not redo
    // them, so a later CarModel_SetStepRate leaves them unchanged.
    pMech->SwayStepLimit = FfMul(786, gStepScale);
    pMech->SwayBaseHeight = c.xLastSway;
    pMech->FollowThreshold = 6553;
    pMech->FollowGain = FfMul(157286, gStepScale);
    pMech->SwayOffsetLimit = 0x4000;
    // 1 / 0.25 = 4.0.
    pMech->SwayLoadGain = FfDiv(ONE, 0x4000);
    pMech->FollowBase = c.xFollowBase;
    pMech->FollowExtra = c.xFollowExtra;
    // Weight / 8: 1120.0 gives 140.0.
    pMech->LoadTransferGain = gpCurrentCarBody->Weight >> 3;
    // Column 0's divisor 19660 is about 0.3, so its gain is about 3.33; SlopeChangeGain likewise
    // divides 1.0 by about 6.67 before step scaling.
    pMech->AntiRollGain = FfDiv(ONE, c.xAntiRollDivisor);
    pMech->SuspTravelMax = c.xTravelMax;
    pMech->SuspRelax = c.xRelax;
    pMech->SlopeChangeThreshold = c.xThreshold;
    pMech->SlopeChangeGain = FfMul(FfDiv(ONE, c.xSlopeDivisor), gStepScale);
    pMech->SuspensionConstant = c.xChoice;
}
