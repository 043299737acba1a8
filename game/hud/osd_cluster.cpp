// The instrument clusters in the lower right corner of a view: the Modern one (a backplate with a
// 15-segment rev bar, digital speed and gear) and the Classic one (panels with a rev needle and a
// turning drum of speed numerals, and the gear). Their rectangles are in the screen size's own
// pixels, only moved for split screen.
#include <algorithm>
#include <utility>
#include <cstdio>

#include "engine/include/dk_ff.h"
#include "engine/pc/display/dk_font.h"
#include "game/data/gamedata.h"
#include "game/hud/osd.h"
#include "game/hud/osd_internal.h"
#include "game/race/cameras.h"
#include "game/race/display.h"
#include "game/vehicle/carmodel.h"

using namespace osd;

namespace
{

// Road speed (16.16) to miles an hour, and miles to kilometres.
constexpr int32_t kMphFactor = 4395368;
constexpr int32_t kKmhFactor = 105512;
// The rev bar: segment k is lit once the rev fraction passes k / 16.
constexpr int kSegments = 15;
constexpr int32_t kSegmentStep = 0x1000;
constexpr uint8_t kSegmentColour[4] = {255, 255, 255, 192};
constexpr uint8_t kTextColour[4] = {255, 255, 255, 192};
constexpr uint8_t kPanelColour[4] = {255, 255, 255, 200};
// The Modern speed's right-aligned x by digits, its y, and the gear's point.
constexpr int32_t kSpeedX1 = 0xd8d4;
constexpr int32_t kSpeedX2 = 0xd6c8;
constexpr int32_t kSpeedX3 = 0xd4bc;
constexpr int32_t kSpeedY = 0xda9f;
constexpr int32_t kModernGearX = 0xf1a9;
constexpr int32_t kModernGearY = 0xac49;
constexpr int32_t kClassicGearX = 56295;
constexpr int32_t kClassicGearY = 48037;
// The Classic needle: its angle is (rev fraction x 20) - 18 degrees.
constexpr int kNeedleSweep = 20;
constexpr int kNeedleRest = 18;
// The drum: numerals 20 degrees apart, shown within 49 of the top; the drum turns 1.8 degrees a
// unit of speed.
constexpr int kDrumNumerals = 21;
constexpr int kDrumStep = 20;
constexpr int kDrumShown = 49;
constexpr int kDrumOffset = 12;
constexpr int kReverseGear = 7;
constexpr int kEnglish = 0;

// Inside the frame's snapshot, from the game data.
int Language()
{
    return GameData_GetByte(GD_LANGUAGE) & 7;
}

DK_RECT Shifted(const DK_RECT& rect, int nView)
{
    return *Osd_ShiftForView(&rect, nView);
}

DK_RECT ScaledShifted(const DK_RECT& rect640, int nView)
{
    return *Osd_ScaleAndShift(&rect640, nView);
}

void GearText(int nGear, char* pszOut, size_t uSize)
{
    if (nGear == 0)
        std::snprintf(pszOut, uSize, "N");
    else if (nGear == kReverseGear)
        std::snprintf(pszOut, uSize, "R");
    else
        std::snprintf(pszOut, uSize, "%d", nGear);
}

void PrintShifted(int32_t xX, int32_t xY, const char* pszText, DK_FONT* pFont, int nView)
{
    Osd_ShiftPoint(&xX, &xY, nView);
    Print(xX, xY, pszText, pFont, kTextColour, 0x11);
}

// The progress bar's cap and its two bars, over the cluster with one view at display level 2.
void DrawBarFrame(int nLeft, int nRight)
{
    if (TwoViews() || DisplayLevel() != 2)
        return;
    DrawElement(kImgBarCap, kRectBarCap, true);
    DrawElement(kImgVBar, nLeft);
    DrawElement(kImgVBar, nRight);
}

} // namespace

void Osd_PrepareInstruments(int nView)
{
    if (nView < 0 || nView >= OSD_VIEWS)
        return;
    OsdViewState& v = ViewForWrite(nView);
    const CarMechanics& m = gaCarMechanics[nView];
    const CarBody& body = gaCarBody[nView];
    const int32_t xRatio = m.MaxRevs != 0 ? FfDiv(m.EngineRevs, m.MaxRevs) : 0;
    int32_t xSpeed = FfMul(body.Speed, kMphFactor);
    v.boKmh = Language() != kEnglish ? TRUE : FALSE;
    if (v.boKmh)
        xSpeed = FfMul(xSpeed, kKmhFactor);
    const int32_t nSpeed = xSpeed < kOne ? 0 : xSpeed >> 16;
    v.gear = m.Gear;
    if (GameData_IsRallySchool() || !IsClassicType(ViewCarType(nView)))
    {
        v.revs = xRatio;
        v.speed = nSpeed;
    }
    else
    {
        v.revs =
            static_cast<int32_t>(static_cast<int64_t>(xRatio) * kNeedleSweep / kOne) - kNeedleRest;
        v.speed = nSpeed * 180 / 100;
    }
}

void Osd_DrawModernCluster(int nView)
{
    if (DisplayLevel() == 0 || nView < 0 || nView >= OSD_VIEWS)
        return;
    const OsdViewState& v = View(nView);
    const uint32_t uFlags = BlitFlags();
    for (int i : {kModernBackplate, kModernStrip})
        Blit(gpModernTexture, gaModernPair[i].source, Shifted(gaModernPair[i].destination, nView),
             kWhite, 2, uFlags);
    const RectPair& units = gaModernPair[v.boKmh ? kModernKmh : kModernMph];
    Blit(gpModernTexture, units.source, Shifted(units.destination, nView), kWhite, 2, uFlags);
    DrawBarFrame(kRectBarLeft, kRectBarRight);
    for (int k = 1; k <= kSegments; ++k)
    {
        if (k > 1 && v.revs <= k * kSegmentStep)
            continue;
        const RectPair& segment = gaModernPair[kModernSegment1 + k - 1];
        Blit(gpModernTexture, segment.source, Shifted(segment.destination, nView), kSegmentColour,
             1, uFlags);
    }
    char szText[16];
    std::snprintf(szText, sizeof szText, "%d", v.speed);
    const int32_t xX = v.speed < 10 ? kSpeedX1 : v.speed < 100 ? kSpeedX2 : kSpeedX3;
    PrintShifted(xX, kSpeedY, szText, gpNumbersFont, nView);
    GearText(v.gear, szText, sizeof szText);
    PrintShifted(kModernGearX, kModernGearY, szText, gpNumbersFont, nView);
    for (const auto& [nImage, nRect] :
         {std::pair{kImgHBar, kRectRightFoot}, {kImgBarEnd, kRectFootEnd}})
        Blit(gapCommon[nImage], CommonSource(nImage), ScaledShifted(gaRect[nRect], nView), kWhite,
             2, uFlags);
}

void Osd_DrawClassicCluster(int nView)
{
    if (DisplayLevel() == 0 || nView < 0 || nView >= OSD_VIEWS)
        return;
    const OsdViewState& v = View(nView);
    const uint32_t uFlags = BlitFlags();
    const int nW = ScreenWidth();
    const int nH = ScreenHeight();
    DK_VECTOR needlePivot = {nW * 578 / 640, nH * 804 / 480, 0};
    DK_VECTOR drumPivot = {nW * 705 / 640, nH * 365 / 480, 0};
    if (TwoViews())
    {
        // Both pivots move with the view; on a vertical split by a share of the height too.
        if (gboSplitHorizontal)
        {
            const int nUp = nH * (nView == 1 ? 10 : 250) / 480;
            needlePivot.y -= nUp;
            drumPivot.y -= nUp;
        }
        else
        {
            const int nLeft = nH * (nView == 1 ? 13 : 440) / 640;
            needlePivot.x -= nLeft;
            drumPivot.x -= nLeft;
        }
    }
    const DK_RECT needleClip = ScaledShifted(MakeRect(374, 409, 264, 62), nView);
    const DK_RECT drumClip = ScaledShifted(MakeRect(575, 268, 55, 142), nView);

    const RectPair& second = gaClassicPair[kClassicC2];
    Blit(gapClassicPanel[kClassicC], second.source, Shifted(second.destination, nView),
         kPanelColour, 2, uFlags);
    for (int i : {kClassicA, kClassicB, kClassicC})
        Blit(gapClassicPanel[i], gaClassicPair[i].source,
             Shifted(gaClassicPair[i].destination, nView), kPanelColour, 2, uFlags);
    Blit(gapWheel[0], MakeRect(0, 0, 4, 64), ScaledShifted(MakeRect(576, 419, 4, 64), nView),
         kPanelColour, 2, uFlags, v.revs, &needlePivot, &needleClip);
    DrawBarFrame(kRectClassicBarLeft, kRectClassicBarRight);
    char szGear[8];
    GearText(v.gear, szGear, sizeof szGear);
    PrintShifted(kClassicGearX, kClassicGearY, szGear, gpClassicFont, nView);
    int nAngle = v.speed - kDrumOffset;
    for (int k = 1; k <= kDrumNumerals; ++k, nAngle -= kDrumStep)
    {
        if (nAngle < -kDrumShown || nAngle > kDrumShown)
            continue;
        const DK_RECT at = ScaledShifted(MakeRect(k <= 10 ? 580 : 585, 336, 32, 32), nView);
        Blit(gapWheel[k], MakeRect(0, 0, 32, 32), at, kPanelColour, 2, uFlags, -nAngle, &drumPivot,
             &drumClip);
    }
}
