#include "game/race/headdk.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "engine/common/dk_actor.h"
#include "engine/common/dk_heap.h"
#include "engine/common/dk_rand.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/3d/c3d.h"
#include "engine/pc/core/dk_file.h"
#include "game/data/gamedata.h"
#include "game/race/cameras.h"
#include "game/race/camviews.h"
#include "game/race/gameflow.h"
#include "game/race/gmhndlr.h"
#include "game/race/stageinfo.h"
#include "game/race/startup.h"
#include "game/vehicle/carmodel.h"

HeadInterior gaHeadInterior[HEAD_PLAYERS];
HeadMotion gaHeadMotion[HEAD_PLAYERS];

namespace
{
constexpr int32_t ONE = DK_FIXED_ONE;

// A real number as 16.16, rounded to the nearest step (compile-time only).
constexpr int32_t Fx(double v)
{
    return static_cast<int32_t>(v * 65536.0 + (v < 0 ? -0.5 : 0.5));
}

// ---- The interior's files and places by car type -------------------------------------------

constexpr int kFallbackRow = HEAD_CAR_TYPES;
constexpr int kRows = HEAD_CAR_TYPES + 1;

constexpr std::array<InteriorFiles, kRows> kInteriorFiles = {{
    {"Loading Oriban Interior", "Loading Oriban Dash", "ORIBANDO.C3D", "WHEEL5.C3D", "LARMRED.C3D",
     "RARMRED.C3D"},
    {"Loading Pela Salma Interior", nullptr, "PELA.C3D", "WHEEL.C3D", "LARMYEL.C3D", "RARMYEL.C3D"},
    {"Loading Brank Interior", nullptr, "BRANK.C3D", "WHEEL.C3D", "LARMGRE.C3D", "RARMGRE.C3D"},
    {"Loading Arlo Torquad Interior", nullptr, "ARLO.C3D", "WHEEL3.C3D", "LARMBLK.C3D",
     "RARMBLK.C3D"},
    {"Loading Talven KV220 Interior", nullptr, "KV220.C3D", "WHEEL3.C3D", "LARMBLU.C3D",
     "RARMBLU.C3D"},
    {"Loading Mk II Talven Interior", nullptr, "MK2.C3D", "WHEEL3.C3D", "LARMBLU.C3D",
     "RARMBLU.C3D"},
    {"Loading KORVANSAKI Interior", "Loading KORVANSAKI Dash", "KORVAN.C3D", "WHEEL5.C3D",
     "LARMRED.C3D", "RARMRED.C3D"},
    {"Loading TM Pika Interior", "Loading Pika Dash", "PIKA.C3D", "WHEEL7.C3D", "LARMRED.C3D",
     "RARMRED.C3D"},
    {"Loading Mirela Altissima Interior", nullptr, "MIRELA.C3D", "WHEEL3.C3D", "LARMBLK.C3D",
     "RARMBLK.C3D"},
    {"Loading Sanryu Interior", nullptr, "SANRYU.C3D", "WHEEL3.C3D", "LARMBLK.C3D", "RARMBLK.C3D"},
    {"Loading Talven Draymoor Interior", nullptr, "DRYMOR.C3D", "WHEEL3.C3D", "LARMBLU.C3D",
     "RARMBLU.C3D"},
    {"Loading Lumier Interior", "Loading Lumier Dash", "LUMER.C3D", "WHEEL5.C3D", "LARMYEL.C3D",
     "RARMYEL.C3D"},
    // The special car has a cockpit, wheel and arms of its own.
    {"Loading Special Car Interior", nullptr, "SPECIAL.C3D", "WHEELSP.C3D", "LARMSP.C3D",
     "RARMSP.C3D"},
    {"Loading Alcyna Altissima Interior", nullptr, "ALCYNA.C3D", "WHEEL3.C3D", "LARMBLK.C3D",
     "RARMBLK.C3D"},
    // Any other type.
    {"Loading Oriban Interior", nullptr, "ORIBANDO.C3D", "WHEEL.C3D", "LARMBLK.C3D", "RARMBLK.C3D"},
}};

// Where the interior sits in the car's frame (x forward, y up, z to the side), by row: the
// steering wheel's centre, the wipers' pivots at the foot of the windscreen (right, left) and
// how far the wipers sweep (percent of the curve).
struct InteriorPlaces
{
    DK_VECTOR WheelPoint;
    std::array<DK_VECTOR, 2> aWiper;
    int nWiperPercent;
};
constexpr InteriorPlaces Places(double xWheel, double yWheel, double xScreen, double yScreen,
                                int nPercent)
{
    InteriorPlaces places{};
    places.WheelPoint = {Fx(xWheel), Fx(yWheel), Fx(0.4)};
    places.aWiper[0] = {Fx(xScreen), Fx(yScreen), Fx(-0.55)};
    places.aWiper[1] = {Fx(xScreen), Fx(yScreen), Fx(-0.05)};
    places.nWiperPercent = nPercent;
    return places;
}
constexpr std::array<InteriorPlaces, kRows> kInteriorPlaces = {{
    Places(0.65, 0.3, 1.0, 0.42, 100),
    Places(0.62, 0.29, 0.95, 0.42, 95),
    Places(0.63, 0.29, 0.95, 0.42, 95),
    Places(0.66, 0.31, 1.0, 0.43, 100),
    Places(0.64, 0.29, 0.97, 0.41, 90),
    Places(0.64, 0.29, 0.97, 0.41, 90),
    Places(0.65, 0.3, 1.0, 0.42, 100),
    Places(0.63, 0.31, 0.98, 0.43, 105),
    Places(0.64, 0.3, 0.98, 0.42, 95),
    Places(0.65, 0.3, 1.0, 0.42, 100),
    Places(0.64, 0.29, 0.97, 0.41, 90),
    Places(0.65, 0.3, 1.0, 0.42, 100),
    Places(0.55, 0.25, 0.85, 0.45, 110),
    Places(0.64, 0.3, 0.98, 0.42, 95),
    Places(0.65, 0.3, 1.0, 0.42, 100),
}};

// The wheel's point is the type's plus this (the column's reach toward the driver).
constexpr DK_VECTOR kWheelReach = {Fx(-0.02), 0, 0};
// The driver's eye in the car's frame, on the wheel's side.
constexpr DK_VECTOR kEye = {Fx(0.2), Fx(0.5), Fx(0.4)};
// The gear lever beside the driver, and the right glove's offset on car type 9.
constexpr DK_VECTOR kLever = {Fx(0.45), Fx(0.1), Fx(0.1)};
constexpr DK_VECTOR kGloveOffset = {0, Fx(0.02), Fx(-0.03)};
constexpr int kGloveCarType = 9;
constexpr int kSpecialCarType = 12;

// The arms' turns as built, the wheel's rest turn and the mirror mode's extra turn, the arms'
// turns on the wheel and in mirror mode (4096 a turn, taken modulo a turn).
constexpr int kLeftArmBuildTurn = 17036;
constexpr int kRightArmBuildTurn = 30013;
constexpr int kWheelRestTurn = -550;
constexpr int kMirrorWheelTurn = 1848;
constexpr int kMirrorArmTurn[3] = {945, 1318, 65329};
constexpr int kArmTurnOnWheel = 1024;
constexpr int kArmTurn[2] = {2048, 65280}; // y and z
// The wheel's glove offset counts 0.137 of itself.
constexpr int32_t kGloveScale = 8978;

// The hand's trip: it moves a half of the way a tick and arrives within 131 units; it stays at
// the lever 9 ticks on car type 9 (shaking while more than 7 are left), 6 on the others.
constexpr int32_t kHandArrived = 131;
constexpr int kHandHoldTicks = 6;
constexpr int kHandHoldTicksGlove = 9;
constexpr int kHandShakeAbove = 7;
constexpr DK_VECTOR kHandShake = {0, Fx(-0.01), Fx(0.03)};

// The steering wheel turns twice the front wheels' angle, leads by 1.5 of their change, and
// shakes by -35..34 units scaled by the front wheels' shake over 3.0.
constexpr int kWheelTurnFactor = 2;
constexpr int32_t kWheelLead = Fx(1.5);
constexpr int kShakeSpread = 70;
constexpr int kShakeCentre = 35;
constexpr int32_t kShakeDivisor = Fx(3.0);

// The wipers: the curve of their angle over a sweep, and their rest angles (right, left).
constexpr std::array<int16_t, HEAD_WIPER_CURVE> kWiperCurve = {
    47,   50,   64,  112, 177, 238, 356, 477, 525, 821, 1133, 1291, 1430, 1510, 1584, 1530,
    1347, 1223, 985, 795, 642, 488, 354, 274, 206, 150, 125,  85,   63,   53,   49};
constexpr int kWiperBase[2] = {-24, -24};
constexpr int kWeatherRain = 3;
constexpr int kWeatherSnow = 4;
constexpr int kWiperSlowPeriod = 30;
constexpr int kWiperFastPeriod = 60;
constexpr int kWiperFastStep = 3;
constexpr int kWiperStartSpread = 1000;
constexpr uint8_t kShownPasses = 0xFF;
// The interior is lit as the car's own model is: by the car's lights at night.
constexpr uint32_t kNightOptions = 2;

// The colours: the shared interior colour, the special car's wipers, and the body parts that
// take the car's colour (below 17, 19 on car type 3, never part 12). Parts carry the attribute
// 6 + their number.
constexpr int kSharedInteriorColour = 0;
constexpr int kSpecialWiperColour = 3;
constexpr int kPartLimit = 17;
constexpr int kPartLimitType3 = 19;
constexpr int kUncolouredPart = 12;
constexpr uint32_t kFirstPartId = 6;
constexpr GameOption OPTION_KEEP_WHEEL_COLOUR = {38, 1};
constexpr GameOption OPTION_NO_EXTRA_COLOUR = {38, 0};
constexpr GameOption OPTION_MIRROR_DRIVE = {36, 7};

// The head: the up row's follow rate (0.1, up to 0.9 as the rows part beyond 0.26), the
// offset's push (side x 1.57, forward x 0.6, from 0.01 on, a tenth of the rest), its cap and
// its return, and the lean (yaw rate x 5.0 in 4096-a-turn units, 3 units a tick).
constexpr int32_t kFollowBase = Fx(0.1);
constexpr int32_t kFollowExtra = Fx(0.8);
constexpr int32_t kFollowStart = Fx(0.26);
constexpr int32_t kFollowGain = Fx(2.0);
constexpr int32_t kRowsSame = Fx(0.001);
constexpr int32_t kPushSide = Fx(1.57);
constexpr int32_t kPushForward = Fx(0.6);
constexpr int32_t kPushFloor = Fx(0.01);
constexpr int32_t kPushShare = Fx(0.1);
constexpr int32_t kOffsetCap = Fx(0.1);
constexpr int32_t kOffsetReturn = Fx(0.007);
constexpr int32_t kYawDeadBand = Fx(0.05);
constexpr int32_t kLeanGain = Fx(5.0);
constexpr int32_t kRadiansToUnits = Fx(651.9);
constexpr int kLeanStep = 3;

// The view values of the in-car view, and the preset's (A, D, B).
constexpr int32_t kFieldOfView = Fx(0.5);
constexpr int32_t kValueB = Fx(0.1);
constexpr int32_t kPresetLift = Fx(1.0);
constexpr int32_t kPresetFieldOfView = Fx(0.625);
constexpr int32_t kPresetValueB = Fx(0.1);

// ---- Vectors --------------------------------------------------------------------------------

DK_VECTOR Add(const DK_VECTOR& a, const DK_VECTOR& b)
{
    return {FfAdd(a.x, b.x), FfAdd(a.y, b.y), FfAdd(a.z, b.z)};
}

DK_VECTOR Sub(const DK_VECTOR& a, const DK_VECTOR& b)
{
    return {FfSub(a.x, b.x), FfSub(a.y, b.y), FfSub(a.z, b.z)};
}

DK_VECTOR Scaled(const DK_VECTOR& v, int32_t s)
{
    DK_VECTOR out;
    FfVecScale(&out, &v, s);
    return out;
}

int32_t Dot(const DK_VECTOR& a, const DK_VECTOR& b)
{
    return FfVecDot(&a, &b);
}

int32_t Length(const DK_VECTOR& v)
{
    return FfVecLength(&v);
}

// v normalised; a zero vector gives `fallback`.
DK_VECTOR Unit(const DK_VECTOR& v, const DK_VECTOR& fallback)
{
    DK_VECTOR out;
    FfVecNormalise(&out, &v);
    return out.x == 0 && out.y == 0 && out.z == 0 ? fallback : out;
}

DK_VECTOR Cross(const DK_VECTOR& a, const DK_VECTOR& b)
{
    DK_VECTOR out;
    FfVecCross(&out, &a, &b);
    return out;
}

DK_VECTOR Row(const DK_MATRIX* pMatrix, int nRow)
{
    DK_VECTOR v;
    FfMatGetRow(&v, pMatrix, nRow);
    return v;
}

int16_t Turn(int nAngle)
{
    return static_cast<int16_t>(nAngle & DK_ANGLE_MASK);
}

// ---- Loading --------------------------------------------------------------------------------

bool ValidPlayer(int nPlayer)
{
    return nPlayer >= 0 && nPlayer < HEAD_PLAYERS;
}

int RowOf(int nCarType)
{
    return nCarType >= 0 && nCarType < HEAD_CAR_TYPES ? nCarType : kFallbackRow;
}

// One interior model from the disc under the car's body; NULL when missing or empty.
DK_ACTOR* LoadInteriorModel(const char* pszFile, DK_ACTOR* pCarBody)
{
    char szPath[64];
    std::snprintf(szPath, sizeof szPath, "%s%s", INTERIOR_FOLDER, pszFile);
    void* pImage = DkMallocLoadFile(szPath, DKLF_CD);
    if (pImage == nullptr)
        return nullptr;
    const uint32_t uOptions =
        StageInfo_GetLight() == STAGEINFO_LIGHT_NIGHT ? kNightOptions : DK3D_OPT_CAR_LIGHT;
    DK_ACTOR* pActor =
        DkProcessC3dObject(pImage, DkGetLastFileSize(), DK3D_CAR, pCarBody, FALSE, uOptions);
    DkHeapFree(pImage);
    return pActor;
}

// The interior's actors by their place in the record.
enum
{
    kDashboardActor,
    kWheelActor,
    kLeftArmActor,
    kRightArmActor,
    kWiperRightActor,
    kWiperLeftActor
};
// The place of an interior actor, for the next frame to put on it.
void Place(HeadInterior& interior, int nActor, const DK_VECTOR& at, int nX, int nY, int nZ)
{
    HeadPlacement& placed = interior.aPlaced[nActor];
    placed.At = at;
    placed.anTurns[0] = Turn(nX);
    placed.anTurns[1] = Turn(nY);
    placed.anTurns[2] = Turn(nZ);
    placed.boSet = TRUE;
}

void PlaceInterior(HeadInterior& interior)
{
    DK_ACTOR* const apActor[HEAD_INTERIOR_ACTORS] = {interior.paDashboard,  interior.paWheel,
                                                     interior.paLeftArm,    interior.paRightArm,
                                                     interior.paWiperRight, interior.paWiperLeft};
    for (int n = 0; n < HEAD_INTERIOR_ACTORS; ++n)
    {
        DK_ACTOR* pActor = apActor[n];
        const HeadPlacement& placed = interior.aPlaced[n];
        if (pActor != nullptr && placed.boSet)
            DkSetActor(pActor, &placed.At, placed.anTurns);
    }
    for (DK_ACTOR* pWiper : {interior.paWiperRight, interior.paWiperLeft})
        if (pWiper != nullptr)
        {
            const uint8_t uMask = interior.boWipersShown ? kShownPasses : 0;
            if (pWiper->uPassMask != uMask)
            {
                pWiper->uPassMask = uMask;
                DkMarkActorDirty(pWiper);
            }
        }
}

bool HasInterior(const HeadInterior& interior)
{
    return interior.paDashboard != nullptr && interior.paWheel != nullptr &&
           interior.paLeftArm != nullptr && interior.paRightArm != nullptr;
}

const CarBody* BodyOf(int nCar)
{
    return nCar >= 0 && nCar < MAX_CARS ? &gaCarBody[nCar] : nullptr;
}

// ---- The head -------------------------------------------------------------------------------

void SetUnitRows(DK_VECTOR (&aRows)[3])
{
    aRows[0] = {ONE, 0, 0};
    aRows[1] = {0, ONE, 0};
    aRows[2] = {0, 0, ONE};
}

void SetMatrixRows(DK_MATRIX* pOut, const DK_VECTOR& side, const DK_VECTOR& up,
                   const DK_VECTOR& forward, const DK_VECTOR& position)
{
    FfMatSetRow0(&side, pOut);
    FfMatSetRow1(&up, pOut);
    FfMatSetRow2(&forward, pOut);
    FfMatSetPosition(&position, pOut);
    pOut->m[0][3] = pOut->m[1][3] = pOut->m[2][3] = 0;
    pOut->m[3][3] = ONE;
}

// The car's rows as a view's: side (the negated third row), up, forward (the first row).
void CarRows(const DK_MATRIX* pCar, DK_VECTOR& side, DK_VECTOR& up, DK_VECTOR& forward)
{
    const DK_VECTOR third = Row(pCar, 2);
    side = {FfNeg(third.x), FfNeg(third.y), FfNeg(third.z)};
    up = Row(pCar, 1);
    forward = Row(pCar, 0);
}

// The offset's push from the car's change of velocity: the head lags, so it is pushed against
// the change, sideways by 1.57 of it and lengthwise by 0.6 (in the car's frame).
void MoveOffset(HeadMotion* pHead, const CarBody* pBody, const DK_MATRIX* pCar)
{
    const DK_VECTOR change = Sub(pBody->Velocity, pHead->LastVelocity);
    pHead->LastVelocity = pBody->Velocity;
    if (pHead->nTicks == 0)
        return;
    const int32_t xSide = Dot(change, Row(pCar, 2));
    const int32_t xForward = Dot(change, Row(pCar, 0));
    const DK_VECTOR push = {FfNeg(FfMul(xForward, kPushForward)), 0,
                            FfNeg(FfMul(xSide, kPushSide))};
    const int32_t xPush = Length(push);
    if (xPush >= kPushFloor)
    {
        const DK_VECTOR direction = Scaled(push, FfDiv(ONE, xPush));
        pHead->Offset =
            Add(pHead->Offset, Scaled(direction, FfMul(FfSub(xPush, kPushFloor), kPushShare)));
        const int32_t xLength = Length(pHead->Offset);
        if (xLength > kOffsetCap)
            pHead->Offset = Scaled(pHead->Offset, FfDiv(kOffsetCap, xLength));
        return;
    }
    const int32_t xLength = Length(pHead->Offset);
    if (xLength <= kOffsetReturn)
        pHead->Offset = {0, 0, 0};
    else
        pHead->Offset = Scaled(pHead->Offset, FfDiv(FfSub(xLength, kOffsetReturn), xLength));
}

// The lean toward the car's yaw rate, 3 units a tick at most.
void MoveLean(HeadMotion* pHead, const CarBody* pBody)
{
    const int32_t xYaw = pBody->AngularVelocity.y;
    int nTarget = 0;
    if (xYaw > kYawDeadBand || xYaw < -kYawDeadBand)
        nTarget = FfMul(FfMul(xYaw, kLeanGain), kRadiansToUnits) / ONE;
    const int nLean = pHead->nLean;
    const int nStep = nTarget > nLean ? std::min(nTarget - nLean, kLeanStep)
                                      : -std::min(nLean - nTarget, kLeanStep);
    pHead->nLean = static_cast<int16_t>(nLean + nStep);
}

// The view's rows: the head's rows tilted toward the offset (its side part rolls the up row
// over, its forward part pitches the forward row down), then leaned about the car's up row.
void BuildHeadMatrix(HeadMotion* pHead, const DK_MATRIX* pCar)
{
    DK_VECTOR up = pHead->aRows[1];
    DK_VECTOR forward = pHead->aRows[2];
    up = Unit(Add(up, Scaled(pHead->aRows[0], pHead->Offset.z)), pHead->aRows[1]);
    forward = Sub(forward, Scaled(up, pHead->Offset.x));
    forward = Unit(Sub(forward, Scaled(up, Dot(forward, up))), pHead->aRows[2]);
    DK_VECTOR side = Unit(Cross(up, forward), pHead->aRows[0]);
    if (pHead->nLean != 0)
    {
        DK_MATRIX turn;
        const DK_VECTOR axis = Row(pCar, 1);
        DkAxisAngleToMatrix(&turn, &axis, pHead->nLean);
        DK_VECTOR turned;
        DkTransformPointTransposed(&turned, &side, &turn);
        side = turned;
        DkTransformPointTransposed(&turned, &up, &turn);
        up = turned;
        DkTransformPointTransposed(&turned, &forward, &turn);
        forward = turned;
    }
    SetMatrixRows(&pHead->Head, side, up, forward, pHead->Position);
}

void IdlePose(HeadMotion* pHead)
{
    pHead->Position = pHead->Offset = {0, 0, 0};
    pHead->nTicks = pHead->nIdleTicks = 0;
    pHead->nLean = 0;
    SetUnitRows(pHead->aRows);
    DkIdentityMatrix(&pHead->Head);
    DkIdentityMatrix(&pHead->Idle);
    pHead->xLimitLow = -ONE;
}

// ---- The view -------------------------------------------------------------------------------

// The eye: the seat plus the head's place, in the car's frame, then the car's; the view's rows
// are the head's (the car's while the head idles).
void PlaceView(CameraView* pView, const HeadMotion& head, int nCar)
{
    const DK_MATRIX* pCar = Cameras_GetCarMatrix(nCar);
    DK_VECTOR side, up, forward;
    if (head.boIdle)
        CarRows(pCar, side, up, forward);
    else
    {
        side = Row(&head.Head, 0);
        up = Row(&head.Head, 1);
        forward = Row(&head.Head, 2);
    }
    const DK_VECTOR seat = Add(kEye, head.Position);
    DK_VECTOR eye;
    DkApplyMatrixToVector(&eye, &seat, pCar);
    eye.y = FfAdd(eye.y, CamViews_CarEyeLift(nCar));
    SetMatrixRows(&pView->View, Unit(side, side), Unit(up, up), Unit(forward, forward), eye);
    pView->xLift = 0;
    pView->xTrackDraw = 0;
    pView->xLiftHeight = 0;
}

// The steering wheel's angle from the front wheels': twice their angle, leading by 1.5 of their
// change, shaken by the front wheels' shake.
void TurnWheel(HeadInterior& interior, int nCar)
{
    if (nCar < 0 || nCar >= MAX_CARS)
        return;
    const CarMechanics& mechanics = gaCarMechanics[nCar];
    const CarBody& body = gaCarBody[nCar];
    const int nSteer = mechanics.SteerAngle;
    const int nChange = nSteer - interior.nLastSteer;
    interior.nLastSteer = static_cast<int16_t>(nSteer);
    int nAngle = nSteer * kWheelTurnFactor + (FfMul(nChange * ONE, kWheelLead) >> 16);
    const int32_t xShake = body.WheelShake[0] < 0 ? FfNeg(body.WheelShake[0]) : body.WheelShake[0];
    if (xShake != 0)
    {
        const int nJitter = DkRand() % kShakeSpread - kShakeCentre;
        nAngle += FfMul(nJitter * ONE, FfDiv(xShake, kShakeDivisor)) >> 16;
    }
    interior.nWheelAngle = static_cast<int16_t>(nAngle);
}

// Steps the hand toward pTarget by half the way; true once within 131 units.
bool MoveHand(DK_VECTOR& hand, const DK_VECTOR& target)
{
    const DK_VECTOR gap = Sub(target, hand);
    if (Length(gap) < kHandArrived)
    {
        hand = target;
        return true;
    }
    hand = Add(hand, Scaled(gap, ONE / 2));
    return false;
}

bool LeverAsked(int nCar)
{
    if (nCar < 0 || nCar >= MAX_CARS)
        return false;
    const CarMechanics& mechanics = gaCarMechanics[nCar];
    return mechanics.ShiftPending == 1 || mechanics.InputHandbrake != 0;
}
} // namespace

// ---- Entry points ---------------------------------------------------------------------------

const InteriorFiles* HeadCam_GetInteriorFiles(int nCarType)
{
    return &kInteriorFiles[RowOf(nCarType)];
}

void HeadCam_FreeInterior(void)
{
    for (HeadInterior& interior : gaHeadInterior)
        interior = HeadInterior{};
}

void HeadCam_ResetForTests(void)
{
    HeadCam_FreeInterior();
    for (HeadMotion& head : gaHeadMotion)
        head = HeadMotion{};
}

void InitialiseHead(DK_ACTOR* pCarBody, int nCarType, int nPlayer)
{
    DkLog(DkFormatString("gboDoInterior was %d", gboDoInterior));
    if (!gboDoInterior)
    {
        DkLog("gboDoInterior was false so later..");
        return;
    }
    if (!ValidPlayer(nPlayer))
    {
        DKREPORT(DkFormatString("InitialiseHead() : no interior for player %d", nPlayer));
        return;
    }
    if (IsAlternatingGame())
    {
        const int nOther = GameData_GetPlayerInfo(1 - nPlayer)[PI_CAR_TYPE] & 0x0F;
        if (nOther != nCarType)
        {
            DkLog("Late Fix to stop mix colour gloves");
            return;
        }
    }
    DkLog(DkFormatString("About to do dashboard for car type %d", nCarType));
    DkLog(DkFormatString("Player : %d", nPlayer));

    HeadInterior& interior = gaHeadInterior[nPlayer];
    interior = HeadInterior{};
    interior.nCarType = nCarType;
    interior.nRow = RowOf(nCarType);
    if (interior.nRow == kFallbackRow)
        DkLog(DkFormatString("ERROR What Car Type is this ? nCarType : %d", nCarType));
    const InteriorFiles& files = kInteriorFiles[interior.nRow];
    DkLog(files.pszLog);
    if (files.pszDashLog != nullptr)
        DkLog(files.pszDashLog);
    DkLog("Finished assigning filenames");
    interior.boGlove = nCarType == kGloveCarType ? TRUE : FALSE;
    DkLog(DkFormatString("File Pointers Dash %s Wheel %s Left Arm %s Right Arm %s FileNameWiper %s",
                         files.pszDashboard, files.pszWheel, files.pszLeftArm, files.pszRightArm,
                         INTERIOR_WIPER_FILE));
    if (!TRYBOOL_MSG(pCarBody != nullptr, "Failed to find car body"))
        return;

    DkLog(DkFormatString("About to load %s", files.pszDashboard));
    interior.paDashboard = LoadInteriorModel(files.pszDashboard, pCarBody);
    if (interior.paDashboard != nullptr)
        DkLog("Dashboard loaded");
    DkLog(DkFormatString("About to load %s  nPlayer %d", files.pszRightArm, nPlayer));
    interior.paRightArm = LoadInteriorModel(files.pszRightArm, pCarBody);
    DkLog(DkFormatString("nPlayer : %d  RightArm[nPlayer] : %d", nPlayer,
                         interior.paRightArm != nullptr ? 1 : 0));
    DkLog(DkFormatString("About to load %s", files.pszWheel));
    interior.paWheel = LoadInteriorModel(files.pszWheel, pCarBody);
    DkLog(DkFormatString("About to load %s  nPlayer %d", files.pszLeftArm, nPlayer));
    interior.paLeftArm = LoadInteriorModel(files.pszLeftArm, pCarBody);
    DkLog(DkFormatString("nPlayer : %d  LeftArm[nPlayer] : %d", nPlayer,
                         interior.paLeftArm != nullptr ? 1 : 0));
    interior.paWiperRight = LoadInteriorModel(INTERIOR_WIPER_FILE, pCarBody);
    DkLog(interior.paWiperRight != nullptr ? DkFormatString("Loaded WiperRight %d", nPlayer)
                                           : "Failed to load WiperRight");
    interior.paWiperLeft = LoadInteriorModel(INTERIOR_WIPER_FILE, pCarBody);
    DkLog(interior.paWiperLeft != nullptr ? DkFormatString("Loaded WiperLeft %d", nPlayer)
                                          : "Failed to load WiperLeft");

    const InteriorPlaces& places = kInteriorPlaces[interior.nRow];
    interior.WheelPoint = Add(places.WheelPoint, kWheelReach);
    interior.ArmBase = interior.WheelPoint;
    interior.HandPosition = interior.ArmBase;
    interior.GloveOffset = interior.boGlove ? kGloveOffset : DK_VECTOR{0, 0, 0};
    Place(interior, kDashboardActor, DK_VECTOR{0, 0, 0}, 0, 0, 0);
    Place(interior, kWheelActor, interior.WheelPoint, kWheelRestTurn, 0, 0);
    Place(interior, kLeftArmActor, interior.ArmBase, kLeftArmBuildTurn, 0, 0);
    Place(interior, kRightArmActor, interior.ArmBase, kRightArmBuildTurn, 0, 0);
    Place(interior, kWiperRightActor, places.aWiper[0], kWiperBase[0], 0, 0);
    Place(interior, kWiperLeftActor, places.aWiper[1], kWiperBase[1], 0, 0);
    interior.boWipersShown = FALSE;
    PlaceInterior(interior);
    interior.nWiperStep = DkRand() % kWiperStartSpread;
    interior.nInteriorColour = kSharedInteriorColour;
    interior.nCarColour = -1;
    DkLog("Completed Initialise Head");
}

void HeadCam_Start(CameraView* pView, int nCarType)
{
    const int nPlayer = pView->nPlayer;
    if (!ValidPlayer(nPlayer))
        return;
    gaHeadInterior[nPlayer].nCarType = nCarType;
    HeadCam_InitPlayerView(pView);
    HeadMotion& head = gaHeadMotion[nPlayer];
    head.pView = pView;
    head.pBody = BodyOf(pView->nCar);
    HeadMotion_Reset(&head);
}

void HeadCam_InitPlayerView(CameraView* pView)
{
    const int nPlayer = pView->nPlayer;
    if (!ValidPlayer(nPlayer))
        return;
    HeadInterior& interior = gaHeadInterior[nPlayer];
    interior.boVerticalSplit = gNumberOfPlayers > 1 && !gboSplitHorizontal ? TRUE : FALSE;
    HeadCam_SetDriverColours(nPlayer, 1, 0);
    interior.boWipersRun = TRUE;
    interior.nHandState = HAND_ON_WHEEL;
    interior.nHandCount = 0;
    interior.HandPosition = interior.ArmBase;
    pView->xFieldOfView = kFieldOfView;
    pView->xValueB = kValueB;
}

void HeadCam_Stop(int nPlayer)
{
    if (!ValidPlayer(nPlayer))
        return;
    HeadCam_SetDriverColours(nPlayer, 0, 1);
    HeadInterior& interior = gaHeadInterior[nPlayer];
    interior.boWipersRun = FALSE;
    interior.nHandState = HAND_ON_WHEEL;
    interior.nHandCount = 0;
}

void HeadCam_Update(CameraView* pView, BOOL boHold)
{
    const int nPlayer = pView->nPlayer;
    if (!ValidPlayer(nPlayer))
        return;
    const int nCar = pView->nCar < MAX_CARS ? pView->nCar : 0;
    HeadMotion& head = gaHeadMotion[nPlayer];
    head.pView = pView;
    head.pBody = &gaCarBody[nCar];
    HeadMotion_Step(&head, head.pBody, nPlayer, boHold ? FALSE : TRUE);
    HeadInterior& interior = gaHeadInterior[nPlayer];
    if (HasInterior(interior))
    {
        TurnWheel(interior, nCar);
        HeadCam_UpdateWipers(nPlayer, StageInfo_GetWeather(), StageInfo_GetTime());
        HeadCam_UpdateInterior(nPlayer);
    }
    PlaceView(pView, head, nCar);
    // The dashboard turns about the column with the wheel.
    if (HasInterior(interior))
        Place(interior, kDashboardActor, DK_VECTOR{0, 0, 0}, interior.nWheelAngle, 0, 0);
}

void HeadCam_SetDriverColours(int nPlayer, int nFirst, int nSecond)
{
    if (!ValidPlayer(nPlayer))
        return;
    HeadInterior& interior = gaHeadInterior[nPlayer];
    // Each player's own colour is its number + 1; 0 is the colour both share.
    const int nOwn = nPlayer + 1;
    const int nInterior = nFirst == 1 ? nOwn : kSharedInteriorColour;
    const int nCar = nSecond == 1 ? -1 : nOwn;
    interior.nInteriorColour = nInterior;
    interior.nCarColour = nCar;

    const CarBody* pBody = BodyOf(nPlayer);
    if (pBody != nullptr)
    {
        if (!GameData_IsOptionSet(OPTION_KEEP_WHEEL_COLOUR))
            for (DK_ACTOR* pWheel : pBody->paWheel)
                if (pWheel != nullptr)
                    DkSetActorColourIndex(pWheel, nCar);
        if (!gboMediumDetailCar && pBody->paCar != nullptr)
        {
            const int nLimit = pBody->nCarType == 3 ? kPartLimitType3 : kPartLimit;
            for (int nPart = 0; nPart < nLimit; ++nPart)
                if (nPart != kUncolouredPart)
                    if (DK_ACTOR* pPart = DkFindActorById(
                            pBody->paCar->pChild, kFirstPartId + static_cast<uint32_t>(nPart)))
                        DkSetActorColourIndex(pPart, nCar);
        }
        // The extra model keeps colour 0 on a car that takes no damage, by the option or its
        // own flag.
        if (pBody->paSpecialActor != nullptr)
            DkSetActorColourIndex(
                pBody->paSpecialActor,
                GameData_IsOptionSet(OPTION_NO_EXTRA_COLOUR) || pBody->NoDamage ? 0 : nCar);
    }
    if (HasInterior(interior))
        for (DK_ACTOR* pActor :
             {interior.paDashboard, interior.paLeftArm, interior.paRightArm, interior.paWheel})
            DkSetActorColourIndex(pActor, nInterior);
    const int nWiper = interior.nCarType == kSpecialCarType ? kSpecialWiperColour : nInterior;
    for (DK_ACTOR* pWiper : {interior.paWiperRight, interior.paWiperLeft})
        if (pWiper != nullptr)
            DkSetActorColourIndex(pWiper, nWiper);
}

void HeadCam_PresetViewValues(CameraView* pView)
{
    if (pView == nullptr)
        return;
    pView->xLift = kPresetLift;
    pView->xFieldOfView = kPresetFieldOfView;
    pView->xValueB = kPresetValueB;
}

void HeadCam_Open(void) {}
void HeadCam_Close(void) {}
void HeadCam_Draw(int) {}
void HeadCam_Pause(int) {}
int HeadCam_IsLookingAround(int)
{
    return 0;
}

void HeadMotion_Reset(HeadMotion* pHead)
{
    pHead->Position = pHead->Offset = pHead->LastVelocity = {0, 0, 0};
    pHead->nTicks = pHead->nIdleTicks = 0;
    pHead->nLean = 0;
    pHead->xFollow = kFollowBase;
    SetUnitRows(pHead->aRows);
    DkIdentityMatrix(&pHead->Head);
    DkIdentityMatrix(&pHead->Idle);
    pHead->xLimitLow = -ONE;
    pHead->xLimitHigh = -ONE / 2;
    pHead->boIdle = FALSE;
    pHead->boActive = TRUE;
}

void HeadMotion_Step(HeadMotion* pHead, const CarBody* pBody, int nPlayer, BOOL boFollow)
{
    if (boFollow)
    {
        pHead->boIdle = FALSE;
        HeadMotion_Update(pHead, pBody, nPlayer);
        return;
    }
    if (pHead->boIdle)
        return;
    IdlePose(pHead);
    pHead->boIdle = TRUE;
}

void HeadMotion_Update(HeadMotion* pHead, const CarBody* pBody, int nPlayer)
{
    if (pBody == nullptr || !ValidPlayer(nPlayer))
        return;
    const int nCar = pBody->nCarNumber >= 0 && pBody->nCarNumber < MAX_CARS ? pBody->nCarNumber : 0;
    const DK_MATRIX* pCar = Cameras_GetCarMatrix(nCar);
    DK_VECTOR carSide, carUp, carForward;
    CarRows(pCar, carSide, carUp, carForward);
    // The first update after a reset (or the idle pose) starts on the car's rows.
    if (pHead->nTicks == 0)
    {
        pHead->aRows[0] = carSide;
        pHead->aRows[1] = carUp;
        pHead->aRows[2] = carForward;
    }

    // 1. The up row follows the car's, faster the further they part.
    const int32_t xApart = Length(Sub(carUp, pHead->aRows[1]));
    int32_t xFollow = kFollowBase;
    if (xApart > kFollowStart)
        xFollow = FfAdd(
            kFollowBase,
            FfMul(kFollowExtra, std::min(FfMul(FfSub(xApart, kFollowStart), kFollowGain), ONE)));
    pHead->xFollow = xFollow;
    DK_VECTOR up = carUp;
    if (xApart > kRowsSame)
        up = Unit(Add(pHead->aRows[1], Scaled(Sub(carUp, pHead->aRows[1]), xFollow)), carUp);

    // 2. The forward row: the car's, less (1 - k) of its part along the head's up row, square
    // to the up row; the side row from both.
    DK_VECTOR forward = carForward;
    if (Length(Sub(carForward, pHead->aRows[2])) > kRowsSame)
        forward = Sub(carForward, Scaled(up, FfMul(Dot(carForward, up), FfSub(ONE, xFollow))));
    forward = Unit(Sub(forward, Scaled(up, Dot(forward, up))), carForward);
    const DK_VECTOR side = Unit(Cross(up, forward), carSide);
    pHead->aRows[0] = side;
    pHead->aRows[1] = up;
    pHead->aRows[2] = forward;

    // 3. The offset from the car's change of velocity; the head sits at it.
    MoveOffset(pHead, pBody, pCar);
    pHead->Position = pHead->Offset;

    // 4. The lean, and the view's rows.
    MoveLean(pHead, pBody);
    BuildHeadMatrix(pHead, pCar);
    ++pHead->nTicks;
}

void HeadCam_UpdateWipers(int nPlayer, int nWeather, int nSeverity)
{
    if (!ValidPlayer(nPlayer))
        return;
    HeadInterior& interior = gaHeadInterior[nPlayer];
    const bool boWet = nWeather == kWeatherRain || nWeather == kWeatherSnow;
    interior.boWipersShown = boWet ? TRUE : FALSE;
    if (!boWet || !interior.boWipersRun)
        return;
    int nCurve;
    if (nSeverity == 1)
    {
        interior.nWiperStep = (interior.nWiperStep + 1) % kWiperSlowPeriod;
        nCurve = interior.nWiperStep;
    }
    else
    {
        interior.nWiperStep = (interior.nWiperStep + kWiperFastStep) % kWiperFastPeriod;
        nCurve = interior.nWiperStep / 2;
    }
    const int nPercent = kInteriorPlaces[interior.nRow].nWiperPercent;
    const InteriorPlaces& places = kInteriorPlaces[interior.nRow];
    for (int w = 0; w < 2; ++w)
    {
        interior.anWiperAngle[w] = kWiperCurve[nCurve] * nPercent / 100 + kWiperBase[w];
        Place(interior, kWiperRightActor + w, places.aWiper[w], interior.anWiperAngle[w], 0, 0);
    }
}

void HeadCam_UpdateInterior(int nPlayer)
{
    if (!ValidPlayer(nPlayer))
        return;
    HeadInterior& interior = gaHeadInterior[nPlayer];
    if (!HasInterior(interior))
        return;
    const bool boMirror = GameData_IsOptionSet(OPTION_MIRROR_DRIVE) != FALSE;
    const int nWheelTurn =
        interior.nWheelAngle + kWheelRestTurn + (boMirror ? kMirrorWheelTurn : 0);
    const DK_VECTOR wheelAt = Add(interior.WheelPoint, Scaled(interior.GloveOffset, kGloveScale));
    Place(interior, kWheelActor, wheelAt, nWheelTurn, 0, 0);

    // The right hand leaves the wheel for the lever when a gear change waits or the handbrake
    // is pulled, and comes back after its hold.
    const int nCar = nPlayer;
    switch (interior.nHandState)
    {
        case HAND_ON_WHEEL:
            if (LeverAsked(nCar))
                interior.nHandState = HAND_TO_LEVER;
            break;
        case HAND_TO_LEVER:
            if (MoveHand(interior.HandPosition, kLever))
            {
                interior.nHandState = HAND_AT_LEVER;
                interior.nHandCount =
                    interior.nCarType == kGloveCarType ? kHandHoldTicksGlove : kHandHoldTicks;
            }
            break;
        case HAND_AT_LEVER:
            if (--interior.nHandCount <= 0)
                interior.nHandState = HAND_TO_WHEEL;
            break;
        case HAND_TO_WHEEL:
            if (MoveHand(interior.HandPosition, interior.ArmBase))
                interior.nHandState = HAND_ON_WHEEL;
            break;
        default:
            interior.nHandState = HAND_ON_WHEEL;
            break;
    }
    DK_VECTOR handAt = interior.HandPosition;
    if (interior.nHandState == HAND_AT_LEVER && interior.nCarType == kGloveCarType &&
        interior.nHandCount > kHandShakeAbove)
        handAt = Add(handAt, kHandShake);

    if (boMirror)
    {
        Place(interior, kLeftArmActor, interior.ArmBase, kMirrorArmTurn[0], kMirrorArmTurn[1],
              kMirrorArmTurn[2]);
        Place(interior, kRightArmActor, handAt, kMirrorArmTurn[0], kMirrorArmTurn[1],
              kMirrorArmTurn[2]);
        return;
    }
    const int nArmTurn = interior.nWheelAngle + kArmTurnOnWheel;
    Place(interior, kLeftArmActor, interior.ArmBase, nArmTurn, kArmTurn[0], kArmTurn[1]);
    Place(interior, kRightArmActor, handAt, nArmTurn, kArmTurn[0], kArmTurn[1]);
}

void HeadCam_PlaceForFrame(void)
{
    for (HeadInterior& interior : gaHeadInterior)
        PlaceInterior(interior);
}
