// The tyre marks: laid by the tick, drawn from the frame's copy; and the back-fire records.
#include <algorithm>
#include <cstring>

#include "engine/include/dk_services.h"
#include "engine/pc/3d/dk_tri.h"
#include "game/data/gamedata.h"
#include "game/effects/effects.h"
#include "game/effects/effects_internal.h"
#include "game/effects/surface.h"
#include "game/race/stageinfo.h"

WheelMarks gaWheelMarks[EFFECTS_PLAYERS][EFFECTS_WHEELS];

namespace
{
using namespace effects;

// A slide lays a mark only above this intensity.
constexpr int kLeastIntensity = 80;
// The skid values start to count above 0.6.
constexpr int32_t kSkidStart = 39321;
// Half the strip's width, halved again by the narrow-marks bit (byte 37, bit 2).
constexpr int32_t kHalfWidth = 7864; // 0.12
constexpr GameOption kNarrowMarks = {37, 2};
// A wheel lays marks once it has touched the ground this many ticks in a row, and while at
// least this many of the car's wheels touch it.
constexpr int kGroundTicks = 10;
constexpr int kWheelsOnGround = 2;
// Nothing is drawn of a quad whose newer mark has this alpha or less.
constexpr int kFaintest = 4;
// The ambient light's share of the colour: a channel of 200 keeps it.
constexpr int kAmbientScale = 200;
// DRY_DUSTY_MUD's colour in country 3, and elsewhere.
constexpr uint8_t kDustyMudCountry3[3] = {140, 74, 8};
constexpr uint8_t kDustyMudElsewhere[3] = {170, 155, 108};
constexpr int kSchoolCountry = 7;

BackFireState gBackFires = {};
constexpr int32_t kBackFireCorner = 6553; // 0.1
constexpr uint8_t kBackFireAlpha = 200;
constexpr int kBackFireCoolDown = 100;
constexpr int kBackFireToggle = 2;
constexpr int32_t kBackFireTrigger = 39321; // 0.6

int Country()
{
    return GameData_IsRallySchool() ? kSchoolCountry : GameData_GetByte(GD_STAGE_SELECTION) & 0x0F;
}

// The vector scaled to the length, its direction found in 64 bits (short moves keep it): the
// length is the integer square root of the 32.32 square, found by halving.
DK_VECTOR WithLength(const DK_VECTOR& v, int32_t xLength)
{
    const int64_t x = v.x, y = v.y, z = v.z;
    const uint64_t uSquared =
        static_cast<uint64_t>(x * x) + static_cast<uint64_t>(y * y) + static_cast<uint64_t>(z * z);
    if (uSquared == 0)
        return {};
    uint64_t lo = 0, hi = uint64_t{1} << 32;
    while (lo + 1 < hi)
    {
        const uint64_t mid = (lo + hi) / 2;
        if (mid * mid <= uSquared)
            lo = mid;
        else
            hi = mid;
    }
    const int64_t nLength = static_cast<int64_t>(lo);
    if (nLength == 0)
        return {};
    return {static_cast<int32_t>(x * xLength / nLength),
            static_cast<int32_t>(y * xLength / nLength),
            static_cast<int32_t>(z * xLength / nLength)};
}

int MarkAlpha(const TyreMarkRecord& r, bool boFading)
{
    const int nLife = gaEffectParams[EP_TRACK_DECAY_LIFE].nCount;
    const int nRate = gaEffectParams[EP_TRACK_DECAY_RATE].nCount;
    int nAlpha = r.uIntensity;
    if (boFading && nLife > 0)
        nAlpha = r.uIntensity -
                 static_cast<int>(int64_t{r.uIntensity} * (r.nAge - nLife) * nRate / nLife);
    return std::clamp(nAlpha, 0, 255);
}

} // namespace

void Effects_ResetTyreMarks(void)
{
    for (auto& player : gaWheelMarks)
        for (WheelMarks& wheel : player)
        {
            for (TyreMarkRecord& r : wheel.aRecords)
            {
                r.nActive = 0;
                r.nAge = 0;
            }
            wheel.nNewest = 0;
            wheel.nCount = 0;
            wheel.boMarking = FALSE;
        }
    const uint8_t* pColour = Country() == 3 ? kDustyMudCountry3 : kDustyMudElsewhere;
    std::memcpy(gaTyreMarkSurfaces[SURFACE_DRY_DUSTY_MUD].auColour, pColour, 3);
}

void Effects_UpdateTyreMarks(int nPlayer)
{
    if (nPlayer < 0 || nPlayer >= EFFECTS_PLAYERS || nPlayer >= MAX_CARS)
        return;
    uint8_t light[3];
    SceneLight(light);
    const CarBody& body = gaCarBody[nPlayer];
    const CarMechanics& mech = gaCarMechanics[nPlayer];
    const EffectPlayer& e = gaEffectPlayer[nPlayer];
    for (int w = 0; w < EFFECTS_WHEELS; ++w)
    {
        WheelMarks& marks = gaWheelMarks[nPlayer][w];
        for (TyreMarkRecord& r : marks.aRecords)
            if (r.nActive)
                ++r.nAge;
        const EffectWheel& wheel = e.aWheel[w];
        // The car model keeps every wheel's words each step: its wheel data is always valid.
        const bool boLays = body.WheelOnGround[w] == 1 && wheel.nGroundTicks > kGroundTicks &&
                            e.nWheelsOnGround >= kWheelsOnGround && body.PointOffGround[w] != 1 &&
                            Surface_TakesMarks(mech.WheelSurface[w]) &&
                            Surface_TakesMarks(wheel.nPrevSurface);
        if (!boLays)
        {
            marks.boMarking = FALSE;
            continue;
        }
        // The first skid value is the one the record keeps after the other: across the wheel.
        const int32_t A = FfSub(Magnitude(mech.WheelSideSpeed[w]), kSkidStart);
        const int32_t B = FfSub(Magnitude(mech.WheelSlipOut[w]), kSkidStart);
        if (A <= 0 && B <= 0)
        {
            marks.boMarking = FALSE;
            continue;
        }
        const int32_t x = std::max(A / 2, B);
        const int nIntensity = static_cast<int>(std::min<int64_t>(int64_t{255} * x >> 16, 255));
        if (nIntensity <= kLeastIntensity)
            continue;

        marks.nNewest = (marks.nNewest + 1) % TYRE_MARKS;
        ++marks.nCount;
        TyreMarkRecord& r = marks.aRecords[marks.nNewest];
        const DK_VECTOR& now = body.ContactPoint[w];
        DK_VECTOR back = Sub(wheel.PrevContact, now);
        DK_VECTOR across;
        FfVecCross(&across, &back, &body.PointNormal[w]);
        int32_t xHalf = kHalfWidth;
        if (GameData_IsOptionSet(kNarrowMarks))
            xHalf /= 2;
        across = WithLength(across, xHalf);
        // Raised off the ground a little more for each wheel, so the strips never fight.
        const int32_t xRaise = (w + 4) * gaEffectParams[EP_ABIT].xValue;
        r.Left = Add(now, across);
        r.Right = Sub(now, across);
        r.Left.y = FfAdd(r.Left.y, xRaise);
        r.Right.y = FfAdd(r.Right.y, xRaise);
        r.nAge = 0;
        r.uIntensity = static_cast<uint8_t>(nIntensity);
        r.nActive = 1;
        r.nFrame = e.nStepCounter;
        const int nId = wheel.nPrevSurface;
        const uint8_t* c = gaTyreMarkSurfaces[nId].auColour;
        for (int k = 0; k < 3; ++k)
            r.auColour[k] = static_cast<uint8_t>(c[k] * light[k] / 255);
        r.auColour[3] = c[3];
        marks.boMarking = TRUE;
        marks.aRecords[(marks.nNewest + 1) % TYRE_MARKS].uIntensity = 0;
    }
}

void effects::CopyMarksForFrame(int nCars)
{
    for (int p = 0; p < nCars && p < EFFECTS_PLAYERS; ++p)
        std::memcpy(gFrame.aMarks[p], gaWheelMarks[p], sizeof gaWheelMarks[p]);
}

void Effects_DrawTyreMarks(int nPlayer)
{
    if (nPlayer < 0 || nPlayer >= EFFECTS_PLAYERS || nPlayer >= gFrame.nCars)
        return;
    uint8_t ambient[3];
    SceneLight(ambient);
    const int nLife = gaEffectParams[EP_TRACK_DECAY_LIFE].nCount;
    for (const WheelMarks& marks : gFrame.aMarks[nPlayer])
    {
        int nNewer = marks.nNewest;
        for (int k = 0; k < TYRE_MARKS - 1; ++k)
        {
            const int nOlder = (nNewer + TYRE_MARKS - 1) % TYRE_MARKS;
            const TyreMarkRecord& newer = marks.aRecords[nNewer];
            const TyreMarkRecord& older = marks.aRecords[nOlder];
            nNewer = nOlder;
            if (!newer.nActive || !older.nActive || older.nFrame + 1 != newer.nFrame)
                continue;
            const bool boFading = older.nAge > nLife;
            const int nNewerAlpha = MarkAlpha(newer, boFading);
            const int nOlderAlpha = MarkAlpha(older, boFading);
            if (nNewerAlpha <= kFaintest)
                continue;
            uint8_t o[4], n[4];
            for (int c = 0; c < 3; ++c)
            {
                o[c] = static_cast<uint8_t>(
                    std::min(255, older.auColour[c] * ambient[c] / kAmbientScale));
                n[c] = static_cast<uint8_t>(
                    std::min(255, newer.auColour[c] * ambient[c] / kAmbientScale));
            }
            o[3] = static_cast<uint8_t>(nOlderAlpha);
            n[3] = static_cast<uint8_t>(nNewerAlpha);
            DkDrawTriangle(&older.Left, &older.Right, &newer.Right, o, o, n);
            DkDrawTriangle(&older.Left, &newer.Right, &newer.Left, o, n, n);
            NoteMarkQuad(nOlderAlpha, nNewerAlpha);
        }
    }
}

void InitBackFires(void)
{
    DkLog("Start InitBackFires");
    for (int i = 0; i < BACK_FIRES; ++i)
    {
        BackFireRecord& r = gBackFires.aRecords[i];
        r.aCorner[0] = {-kBackFireCorner, -kBackFireCorner, 0};
        r.aCorner[1] = {kBackFireCorner, kBackFireCorner, 0};
        r.uAlpha = kBackFireAlpha;
        r.nNext = (i + 1) % BACK_FIRES;
    }
    gBackFires.nCount = 0;
    for (BOOL& bo : gBackFires.aboCarFlag)
        bo = FALSE;
    gBackFires.nCoolDown = kBackFireCoolDown;
    gBackFires.nToggle = kBackFireToggle;
    DkLog("Reset back fires");
    Effects_ClearBackFires();
    DkLog("End InitBackFires");
}

void Effects_ClearBackFires(void)
{
    gBackFires.nCount = 0;
    for (BOOL& bo : gBackFires.aboCarFlag)
        bo = FALSE;
}

void Effects_StepBackFires(void)
{
    if (gBackFires.nCoolDown > 0)
        --gBackFires.nCoolDown;
    gBackFires.nToggle = gBackFires.nToggle == 0 ? kBackFireToggle : gBackFires.nToggle - 1;
}

void Effects_TriggerBackFire(int nCar, int32_t xEngineDifference)
{
    if (nCar < 0 || nCar >= EFFECTS_PLAYERS || nCar >= MAX_CARS)
        return;
    if (xEngineDifference < kBackFireTrigger || gBackFires.nCoolDown != 0 ||
        gBackFires.nToggle != 0 || gBackFires.boBlocked)
        return;
    // The exhaust: the back of the car's box, low down.
    const CarBody& body = gaCarBody[nCar];
    BackFireRecord& r = gBackFires.aRecords[gBackFires.nNext];
    r.Position = Sub(Sub(body.Position, Scaled(body.OrientRow0, body.HalfSize.x)),
                     Scaled(body.UpAxis, body.HalfSize.y / 2));
    gBackFires.nNext = r.nNext;
    gBackFires.nCount = std::min(gBackFires.nCount + 1, BACK_FIRES);
    gBackFires.aboCarFlag[nCar] = TRUE;
    gBackFires.nCoolDown = kBackFireCoolDown;
}

const BackFireState& Effects_GetBackFiresForTests(void)
{
    return gBackFires;
}
