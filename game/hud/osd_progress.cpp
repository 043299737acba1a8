// The parts of a view's display that follow the car along the stage: the progress bar with its
// split and car markers, the co-driver's arrows, the meter, and the wrong-way and finish texts.
// The tick ages the arrows and works out the meter; the frame draws them.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/common/dk_text.h"
#include "engine/include/dk_ff.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_pblit.h"
#include "engine/pc/display/dk_surf.h"
#include "game/data/gamedata.h"
#include "game/effects/vrooom.h"
#include "game/hud/catseye.h"
#include "game/hud/endstage.h"
#include "game/hud/resultscr.h"
#include "game/hud/osd.h"
#include "game/hud/osd_internal.h"
#include "game/hud/rs_main.h"
#include "game/race/cameras.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/gmhndlr.h"
#include "game/race/netplay.h"
#include "game/race/splttime.h"
#include "game/race/superspecial.h"
#include "game/vehicle/carmodel.h"

using namespace osd;

namespace
{

// The co-driver's icons: each lives twelve cat's eyes; with one view it drops in from above the
// screen 10 pixels a frame; with two views a new one waits a moment.
constexpr int kIconLife = 12;
constexpr int kIconX = 288;
constexpr int kIconEnterY = -64;
constexpr int kIconStep = 10;
constexpr int kIconSpacing = 65;
constexpr int kIconTop = 46;
constexpr int kIconSize = 64;
constexpr uint8_t kIconColour[4] = {255, 255, 255, 170};
// Slots 0 to 8 use their own tile of the arrow sheet; slots from 9 on reuse tile s % 9 and are
// drawn mirrored in u with DKPB_MIRROR_U in place of the display's blit flags.
constexpr int kMirroredSlots = 9;
// The arrow sheet's tiles of the slots 0-8 (and again 9-17, mirrored).
constexpr int16_t kIconTile[kMirroredSlots][2] = {
    {192, 64}, {192, 64}, {128, 64}, {64, 64}, {0, 64}, {192, 0}, {128, 0}, {64, 0}, {0, 0}};
// Each view keeps a mark for each of the nine split fractions: 0 unset, kMarkAhead or kMarkBehind.
constexpr int kSplits = 9;
constexpr uint8_t kMarkAhead = 1;
constexpr uint8_t kMarkBehind = 255;
constexpr uint8_t kStretchGreen[4] = {0, 255, 0, 128};
constexpr uint8_t kStretchRed[4] = {255, 0, 0, 128};
constexpr uint8_t kMeterGreen[4] = {0, 255, 0, 128};
constexpr uint8_t kMeterRed[4] = {255, 0, 0, 128};
// Tick lines are drawn only for splits above 0.01 and up to 0.99 of the stage, so none sits on the
// bar's ends.
constexpr int32_t kTickLow = 655;    // 0.01
constexpr int32_t kTickHigh = 64880; // 0.99
constexpr int kTextWrongWay = 43;
constexpr int kTextFinish = 44;
constexpr int kMarkerSize = 32;

// One arrow's life and place; nLife is atomic because the tick ages it while the frame restarts
// it, whereas nX and nY belong to the frame alone.
struct IconSlot
{
    std::atomic<int8_t> nLife; // cat's eyes left; aged by the tick, started by the frame
    uint8_t aFlags[2];
    DK_RECT source;
    int16_t nX, nY;
};

struct ViewIcons
{
    IconSlot aSlot[OSD_MESSAGE_SLOTS];
    // The co-driver's current icons, as the tick keeps them; the frame reads them.
    std::atomic<uint8_t> aCurrent[2];
    std::atomic<uint8_t> nCount;
    // The frame's: the icons last taken and how many, and the delay of a two-view screen.
    uint8_t aPrevious[2];
    uint8_t nShown;
    // Two-view frames left before a change of icons is taken up; while it is above the wait the
    // icons stay hidden.
    int nDelay;
};
ViewIcons gaIcons[OSD_VIEWS];

// Written by Osd_SetSplitMark and read by the bar's drawing, so the entries are atomic.
std::atomic<uint8_t> gaSplitMark[OSD_VIEWS][kSplits];
// The timed-jump meter as a 16.16 fraction clamped to 0..kOne, written by Osd_UpdateMeter.
std::atomic<int32_t> gaxTickMeter[OSD_VIEWS];

BOOL gaboFinishShown[OSD_VIEWS];
// One flag for all views: after a reset only the first view to draw the finish lowers its engine
// sound.
BOOL gboEngineLowered = FALSE;

// The test hooks' record of Osd_SetSplitMark, kept even for calls it then rejects.
int gnSplitMarkCalls = 0;
OsdSplitMark gLastSplitMark{-1, FALSE, -1};

bool ValidView(int nView)
{
    return nView >= 0 && nView < OSD_VIEWS;
}

// Whether the view's player has run out the after-finish hold, as the frame's copy has it.
bool HoldRunOut(int nView)
{
    // A hold of zero or below counts as run out.
    return gDispFrame.anStartHold[nView] <= 0;
}

// The display's progress parts are live: in the school until it holds them, elsewhere outside
// the end of the stage and the attract demo.
bool ProgressLive()
{
    if (GameData_IsRallySchool())
        return School_IsProgressHeld() == FALSE;
    return gDispFrame.nState != GAME_STATE_END_STAGE && !GameData_IsAttractDemo();
}

// A fraction's height on the bar, in 640x480 terms (the marker's centre).
int BarY(int32_t xFraction)
{
    // The bar runs upward from the bottom: with a length of 300, fraction 0 gives 300 + 16 = 316,
    // 0x8000 gives 300 - 150 + 16 = 166 and kOne gives 16; callers subtract half a marker to get
    // its top.
    const int nL = gnOsdBarLength;
    return nL - static_cast<int>(static_cast<int64_t>(nL) * xFraction >> 16) + kMarkerSize / 2;
}

void DrawMarker(int nImage, int nX, int nY)
{
    const DK_RECT at = MakeRect(nX, nY, kMarkerSize, kMarkerSize);
    Blit(gapCommon[nImage], CommonSource(nImage), *Osd_ScaleRect(&at), kWhite, 2, BlitFlags());
}

// The shared bar across a two-player screen and the view's marker on it.
void DrawSharedBar(const OsdViewState& v, int nView)
{
    // The black edges are 2 units thick on a 320-wide screen, else 4.
    const int nEdge = ScreenWidth() == 320 ? 2 : 4;
    if (gboSplitHorizontal)
    {
        // Only view 0 draws the shared strip, so it appears once per frame while each view adds
        // its own marker.
        if (nView == 0)
        {
            DrawPatch(kImgGrey, MakeRect(0, 234, 640, 12), kWhite);
            DrawPatch(kImgBlack, MakeRect(0, 234, 640, nEdge), kWhite);
            DrawPatch(kImgBlack, MakeRect(0, 246, 640, nEdge), kWhite);
        }
        // Across the screen: x is 620 x progress less 6, so half way gives 304, on a y just above
        // the strip at 234.
        DrawMarker(kImgRedSpot, static_cast<int>(620LL * v.progress >> 16) - 6, 224);
    }
    else
    {
        if (nView == 0)
        {
            DrawPatch(kImgGrey, MakeRect(314, 0, 14, 480), kWhite);
            DrawPatch(kImgBlack, MakeRect(314, 0, nEdge, 480), kWhite);
            DrawPatch(kImgBlack, MakeRect(326, 0, nEdge, 480), kWhite);
        }
        // Down the screen the start is at the bottom: y is 460 x (1 - progress) less 6, so 454 at
        // the start and -6 at the finish.
        DrawMarker(kImgRedSpot, 306, static_cast<int>(460LL * (kOne - v.progress) >> 16) - 6);
    }
}

void DrawBar(const OsdViewState& v, int nView)
{
    const DK_RECT& fill = gaRect[kRectBarFill];
    if (!GameData_IsRallySchool())
    {
        // The stretches passed, each in the colour of the split that ends it.
        int nBelow = BarY(0);
        for (int i = 0; i < kSplits; ++i)
        {
            const int32_t xSplit = gaSplitFraction[i];
            // The loop stops at the first split the car has not passed, so every split after it is
            // left out whatever its fraction.
            if (xSplit >= v.progress)
                break;
            const int nY = BarY(xSplit);
            // An unset mark draws red like a behind one.
            const bool boAhead = gaSplitMark[nView][i].load() == kMarkAhead;
            DrawPatch(kImgWhite, MakeRect(fill.x, nY, fill.w, nBelow - nY),
                      boAhead ? kStretchGreen : kStretchRed);
            nBelow = nY;
        }
        // A tick line reaches 3 units past each side of the fill and is 2 units tall.
        for (int i = 0; i < kSplits; ++i)
        {
            const int32_t xSplit = gaSplitFraction[i];
            if (xSplit > kTickLow && xSplit <= kTickHigh)
                DrawPatch(kImgWhite, MakeRect(fill.x - 3, BarY(xSplit), fill.w + 6, 2), kWhite);
        }
    }
    const bool boNetwork = gboNetworkGame != FALSE;
    // The green spot of the other car on a super special, only outside record runs and network
    // games.
    if (gDispFrame.boSuperSpecial && v.nGameMode != GAME_MODE_AGAINST_RECORD && !boNetwork)
        DrawMarker(kImgGreenSpot, 610, BarY(v.otherProgress) - kMarkerSize / 2);
    if (boNetwork)
        for (int s = 0; s < NETPLAY_REMOTE_SLOTS; ++s)
            if (v.aboRemoteRacing[s])
                DrawMarker(kImgRedSpot, 610, BarY(v.aRemoteProgress[s]) - kMarkerSize / 2);
    // The view's own marker is drawn last, above the others.
    DrawMarker(kImgRedSpot, 610, BarY(v.progress) - kMarkerSize / 2);
}

void ClearSplitMarks()
{
    for (auto& view : gaSplitMark)
        for (std::atomic<uint8_t>& mark : view)
            mark = 0;
}

// Only lives and flags are cleared; the sheet source and the positions stay.
void ClearIcons(ViewIcons& icons)
{
    for (IconSlot& slot : icons.aSlot)
    {
        slot.nLife = 0;
        slot.aFlags[0] = slot.aFlags[1] = 0;
    }
}

} // namespace

namespace osd
{

int32_t TickMeter(int nView)
{
    return ValidView(nView) ? gaxTickMeter[nView].load() : 0;
}

// Nothing is written for an invalid view.
void TickIcons(int nView, uint8_t aSlot[2], uint8_t* pnCount)
{
    if (!ValidView(nView))
        return;
    aSlot[0] = gaIcons[nView].aCurrent[0];
    aSlot[1] = gaIcons[nView].aCurrent[1];
    *pnCount = gaIcons[nView].nCount;
}

// Also clears gboRaceFinished, so a new stage starts unfinished.
void ResetProgressState()
{
    for (ViewIcons& icons : gaIcons)
    {
        ClearIcons(icons);
        icons.aCurrent[0] = icons.aCurrent[1] = OSD_NO_ICON;
        icons.aPrevious[0] = icons.aPrevious[1] = OSD_NO_ICON;
        icons.nCount = icons.nShown = 0;
        icons.nDelay = 0;
    }
    ClearSplitMarks();
    for (std::atomic<int32_t>& meter : gaxTickMeter)
        meter = 0;
    for (BOOL& bo : gaboFinishShown)
        bo = FALSE;
    gboEngineLowered = FALSE;
    gboRaceFinished = FALSE;
}

void SetUpIconSlots()
{
    for (ViewIcons& icons : gaIcons)
    {
        ClearIcons(icons);
        for (int s = 0; s < OSD_MESSAGE_SLOTS; ++s)
        {
            // For example slot 10 takes tile 1, {192, 64}, the same tile as slots 0 and 1.
            const int16_t* pTile = kIconTile[s % kMirroredSlots];
            icons.aSlot[s].source = MakeRect(pTile[0], pTile[1], kIconSize, kIconSize);
        }
    }
}

} // namespace osd

// ---- Split marks ----

void Osd_SetSplitMark(int nSplit, BOOL boAhead, int nView)
{
    // Recorded before the checks, so the test hooks see rejected calls too.
    ++gnSplitMarkCalls;
    gLastSplitMark = {nSplit, boAhead, nView};
    if (!ValidView(nView) || nSplit < 0 || nSplit >= kSplits)
        return;
    // Split 0 is always marked behind, even when boAhead is TRUE.
    gaSplitMark[nView][nSplit] = nSplit >= 1 && boAhead ? kMarkAhead : kMarkBehind;
}

int Osd_GetSplitMark(int nSplit, int nView)
{
    if (!ValidView(nView) || nSplit < 0 || nSplit >= kSplits)
        return 0;
    // 0 means either an unset mark or a rejected split or view.
    return gaSplitMark[nView][nSplit];
}

// ---- The co-driver's icons ----

void Osd_SetCoDriverIcons(int nView, int nSlot0, int nSlot1, int nCount)
{
    if (!ValidView(nView))
        return;
    ViewIcons& icons = gaIcons[nView];
    // A slot number out of range is stored as OSD_NO_ICON; the count is clamped to 0..2 but not
    // checked against the slots.
    icons.aCurrent[0] =
        static_cast<uint8_t>(nSlot0 >= 0 && nSlot0 < OSD_MESSAGE_SLOTS ? nSlot0 : OSD_NO_ICON);
    icons.aCurrent[1] =
        static_cast<uint8_t>(nSlot1 >= 0 && nSlot1 < OSD_MESSAGE_SLOTS ? nSlot1 : OSD_NO_ICON);
    icons.nCount = static_cast<uint8_t>(std::clamp(nCount, 0, 2));
}

void Osd_GetCoDriverIcons(int nView, int* pnSlot0, int* pnSlot1, int* pnCount)
{
    // With any null pointer nothing is written.
    if (pnSlot0 == nullptr || pnSlot1 == nullptr || pnCount == nullptr)
        return;
    if (!ValidView(nView))
    {
        *pnSlot0 = *pnSlot1 = OSD_NO_ICON;
        *pnCount = 0;
        return;
    }
    const ViewIcons& icons = gaIcons[nView];
    *pnSlot0 = icons.aCurrent[0];
    *pnSlot1 = icons.aCurrent[1];
    *pnCount = icons.nCount;
}

// Zeroes only nSlot's life, but the current list always loses its first entry: {3, 5} with count 2
// becomes {5, OSD_NO_ICON} with count 1, and a count of 1 becomes 0.
void Osd_ClearMessageSlot(int nSlot, int nView)
{
    if (!ValidView(nView) || nSlot < 0 || nSlot >= OSD_MESSAGE_SLOTS)
        return;
    ViewIcons& icons = gaIcons[nView];
    const int nCount = std::min<int>(icons.nCount, 2);
    if (nCount == 0)
        return;
    icons.aSlot[nSlot].nLife = 0;
    if (nCount == 2)
        icons.aCurrent[0] = icons.aCurrent[1].load();
    icons.aCurrent[nCount - 1] = OSD_NO_ICON;
    icons.nCount = static_cast<uint8_t>(nCount - 1);
}

void Osd_AgeMessageSlots(int nView)
{
    if (!ValidView(nView))
        return;
    for (int i = 0; i < OSD_MESSAGE_SLOTS; ++i)
    {
        std::atomic<int8_t>& nLife = gaIcons[nView].aSlot[i].nLife;
        // Slots already at zero are skipped, so a slot is cleared only once, on the step that
        // takes it from 1 to 0.
        if (nLife.load() <= 0)
            continue;
        if (nLife.fetch_sub(1) - 1 <= 0)
            Osd_ClearMessageSlot(i, nView);
    }
}

void Osd_DrawCoDriverIcons(int nView)
{
    if (!ValidView(nView))
        return;
    const OsdViewState& v = View(nView);
    ViewIcons& icons = gaIcons[nView];
    const bool boTwo = TwoViews();
    // The wait is 75 frames at 50 ticks a second, else 37.
    const bool bo50 = TicksPerSecond() == 50;
    const int nWait = bo50 ? 75 : 37;
    // A lone view takes the prepared icons every frame; with two views a change is taken only when
    // the delay is out, and changes during a delay wait for it.
    if (!boTwo)
    {
        icons.nShown = v.nIconCount;
        icons.aPrevious[0] = v.aIconSlot[0];
        icons.aPrevious[1] = v.aIconSlot[1];
    }
    else if (icons.nDelay > 0)
        --icons.nDelay;
    else if (v.aIconSlot[0] != icons.aPrevious[0] || v.aIconSlot[1] != icons.aPrevious[1])
    {
        icons.nShown = v.nIconCount;
        // At 50 ticks this is 10 + 75 = 85, so the new icons stay hidden for ten frames until the
        // delay falls to 75.
        icons.nDelay = TicksPerSecond() / 5 + nWait;
        icons.aPrevious[0] = v.aIconSlot[0];
        icons.aPrevious[1] = v.aIconSlot[1];
    }
    if (boTwo && icons.nDelay > nWait)
        return;
    const int nCount = std::min<int>(icons.nShown, 2);
    // A lone view's arrows drop in from above the screen past the split line at its top: while a
    // split shows they are drawn only below it.
    const int nClipTop = boTwo ? 0 : SplitTime_GetLineBottom(nView);
    const DK_RECT clip = MakeRect(0, nClipTop, ScreenWidth(), ScreenHeight() - nClipTop);
    // The same slot twice, or two views, shows one icon at most.
    const int nIcons =
        icons.aPrevious[0] == icons.aPrevious[1] || boTwo ? std::min(nCount, 1) : nCount;
    for (int i = 0; i < nIcons; ++i)
    {
        const int s = icons.aPrevious[i];
        // Slot numbers out of range, as OSD_NO_ICON may be, draw nothing.
        if (s >= OSD_MESSAGE_SLOTS)
            continue;
        IconSlot& slot = icons.aSlot[s];
        // An expired slot is given a new life of 12, and with one view it starts again above the
        // screen at (288, -64).
        if (slot.nLife.load() < 1)
        {
            slot.nLife = kIconLife;
            if (!boTwo)
            {
                slot.nY = kIconEnterY;
                slot.nX = kIconX;
            }
        }
        // With two icons the first sits at 84 and the second at 19; a lone icon sits at 19.
        const int nTarget = nCount * kIconSpacing - kIconTop - kIconSpacing * i;
        if (boTwo)
        {
            slot.nX = kIconX;
            slot.nY = static_cast<int16_t>(nTarget);
        }
        else if (std::abs(nTarget - slot.nY) <= kIconStep)
            slot.nY = static_cast<int16_t>(nTarget);
        else
            slot.nY = static_cast<int16_t>(slot.nY + (nTarget > slot.nY ? kIconStep : -kIconStep));
        // The drawn rectangle sits half an icon below the slot's y.
        const DK_RECT at = MakeRect(slot.nX, slot.nY + kIconSize / 2, kIconSize, kIconSize);
        Blit(gpArrowTexture, slot.source, *Osd_IconRect(&at, nView), kIconColour, 2,
             s < kMirroredSlots ? BlitFlags() : DKPB_MIRROR_U, 0, nullptr,
             nClipTop > 0 ? &clip : nullptr);
    }
}

// ---- Progress ----

void Osd_DrawProgress(int nView)
{
    if (!ValidView(nView) || !ProgressLive())
        return;
    const OsdViewState& v = View(nView);
    const bool boSchool = GameData_IsRallySchool();
    // The wrong-way text is checked before the display level, so it shows at every level; its
    // countdown runs only on frames where it is printed.
    if ((!boSchool || School_IsWrongWayShown()) && CatsEye_GetWrongWayTimer(nView) > 0)
    {
        int32_t xX, yY;
        TextPoint(nView, &xX, &yY);
        Print(xX, yY, DkGetText(kTextWrongWay), gpTitleFont, kWhite, DKJ_CENTRE | 0x10);
        CatsEye_CountDownWrongWay(nView);
    }
    // The bar appears only at display level 2.
    if (DisplayLevel() != 2)
        return;
    if (TwoViews())
        DrawSharedBar(v, nView);
    else
        DrawBar(v, nView);
}

// ---- The meter ----

void Osd_UpdateMeter(int nCar)
{
    if (!GameData_IsOptionSet(OPTION_TIMED_JUMP) || !ValidView(nCar))
        return;
    const int nTicks = TicksPerSecond();
    // At 50 ticks nLow is 180 and nHigh 200: the meter is full at 0 jump ticks, 0.5 at 90, empty
    // at 180, 0.5 at 190 and full from 200 on, values above kOne being clamped.
    const int32_t nLow = nTicks * 36 / 10;
    const int32_t nHigh = nTicks * 4;
    const int32_t nB = gaCarBody[nCar].JumpTicks;
    int32_t xMeter;
    if (nB > nLow)
        xMeter = kOne - FfDiv((nHigh - nB) << 16, (nHigh - nLow) << 16);
    else
        xMeter = kOne + nB * FfDiv(-kOne, nLow << 16);
    gaxTickMeter[nCar] = std::clamp(xMeter, 0, kOne);
}

void Osd_DrawMeter(int nView)
{
    if (!ValidView(nView) || d2d == nullptr)
        return;
    const OsdViewState& v = View(nView);
    if (!v.boTimedJump)
        return;
    const int nW = ScreenWidth();
    const int nH = ScreenHeight();
    // The meter is 100 pixels wide when full; with a side-by-side split it moves a quarter of the
    // width into its view, and on a top-and-bottom split view 0 moves up half the height.
    int nX = nW / 2 - 50;
    int nY = nH - 26;
    if (TwoViews())
    {
        if (!gboSplitHorizontal)
            nX += nView == 0 ? -nW / 4 : nW / 4;
        else if (nView == 0)
            nY -= nH / 2;
    }
    // For example a meter of 0x8000 is 50 pixels wide; a width of zero draws nothing.
    const int nWidth = static_cast<int>(100LL * v.meter >> 16);
    if (nWidth <= 0)
        return;
    const DK_RECT rect = MakeRect(nX, nY, nWidth, 10);
    // Green only when the meter is exactly full, otherwise red.
    DkFillPolyRect(&d2d->BackSurface, &rect, v.meter == kOne ? kMeterGreen : kMeterRed);
}

// ---- The finish ----

void Osd_DrawFinish(int nView)
{
    if (!ValidView(nView))
        return;
    // The tick sends a network game's finish message and ends the race when the holds run out.
    if (!HoldRunOut(nView) && !GameData_IsRallySchool())
        gaboFinishShown[nView] = TRUE;
    if (!gboEngineLowered)
    {
        CarSound_SetLevel(0, nView);
        gboEngineLowered = TRUE;
    }
    // A network game draws the results frame in place of the finish text.
    if (gboNetworkGame)
        EndStage_DrawResultsFrame();
    else
    {
        int32_t xX, yY;
        TextPoint(nView, &xX, &yY);
        Print(xX, yY, DkGetText(kTextFinish), gpTitleFont, kWhite, DKJ_CENTRE | 0x10);
    }
}

BOOL Osd_IsFinishShown(int nView)
{
    return ValidView(nView) ? gaboFinishShown[nView] : FALSE;
}

// ---- Test hooks ----

void Osd_SetMessageSlotLifeForTests(int nView, int nSlot, int nLife)
{
    // The life is narrowed to int8_t.
    if (ValidView(nView) && nSlot >= 0 && nSlot < OSD_MESSAGE_SLOTS)
        gaIcons[nView].aSlot[nSlot].nLife = static_cast<int8_t>(nLife);
}

int Osd_GetMessageSlotLifeForTests(int nView, int nSlot)
{
    if (ValidView(nView) && nSlot >= 0 && nSlot < OSD_MESSAGE_SLOTS)
        return gaIcons[nView].aSlot[nSlot].nLife;
    return 0;
}

void Osd_GetIconPositionForTests(int nView, int nSlot, int* pnX, int* pnY)
{
    // For rejected arguments the outputs are left untouched.
    if (!ValidView(nView) || nSlot < 0 || nSlot >= OSD_MESSAGE_SLOTS)
        return;
    *pnX = gaIcons[nView].aSlot[nSlot].nX;
    *pnY = gaIcons[nView].aSlot[nSlot].nY;
}

int32_t Osd_GetTickMeterForTests(int nView)
{
    return TickMeter(nView);
}

int Osd_GetSplitMarkCallsForTests(void)
{
    return gnSplitMarkCalls;
}

OsdSplitMark Osd_GetLastSplitMarkForTests(void)
{
    return gLastSplitMark;
}

// Clears only the split marks and their call record; the icons, meter and finish flags are left as
// they are.
void Osd_ResetForTests(void)
{
    ClearSplitMarks();
    gnSplitMarkCalls = 0;
    gLastSplitMark = {-1, FALSE, -1};
}
