#include "game/race/splttime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/common/dk_heap.h"
#include "engine/include/dk_entries.h"
#include "engine/include/dk_services.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/gamedata.h"
#include "game/hud/catseye.h"
#include "game/hud/osd.h"
#include "game/race/cameras.h"
#include "game/race/gmhndlr.h"

static_assert((STAGE_CLOCK_LIMIT & 0xFFFF) == 0, "the ceiling is whole seconds");

int16_t gaSplitsPassed[8];
int32_t gnLastSplitTime = 0;
int32_t gnLastSplitState = -1;
int32_t gboFinishReached = 0;
int32_t gaPlayerFinishTime[SPLIT_PLAYERS];
int32_t gaSplitTimeTable[SPLIT_PLAYERS][SPLIT_TIMES];
DK_FONT* gapTimeFont[2] = {};

namespace
{

enum
{
    kSlower,
    kFaster,
    kEqual
};
constexpr int kCueDown = 0;
constexpr int kCueUp = 1;
constexpr int kSampleRate = 11025;
constexpr int kChannelVolume = 7000;
constexpr int kPlayVolume = 11250;
// The time-display option: two bits of the graphics option byte.
constexpr int kGraphicsOptions = 8;
constexpr int kTimeDisplayShift = 3;
constexpr int kSplitLineRise = 24;
constexpr int32_t kOne = 1 << 16;
// The sign colours: slower, faster, equal.
constexpr uint8_t kColours[3][3] = {{255, 72, 72}, {72, 255, 72}, {255, 255, 255}};
constexpr const char* kSigns[3] = {"+", "-", ""};
// Split 0 is the start line, the chain's first cat's eye; the seven between and the finish
// follow.
constexpr int kStartSplit = 0;

int32_t gxClock = 0;
int gnAdvanceCalls = 0;
int32_t gxLastAdvance = 0;

int32_t gaxStart[SPLIT_PLAYERS] = {};
BOOL gaboRunning[SPLIT_PLAYERS] = {};
int64_t gnLastDifference = 0;
BOOL gboSplitsEnabled = FALSE;

// The tick's split display of each player: the split shown (-1 none), the ticks it has been
// up, the time taken there, its comparison, the line it shows and the line's colour.
constexpr int16_t kNoSplit = -1;
int16_t ganShownSplit[SPLIT_PLAYERS] = {kNoSplit, kNoSplit};
int32_t ganCounter[SPLIT_PLAYERS] = {};
int ganState[SPLIT_PLAYERS] = {kEqual, kEqual};
char gaszText[SPLIT_PLAYERS][SPLIT_TEXT_SIZE] = {};
char gaszLine[SPLIT_PLAYERS][SPLIT_TEXT_SIZE] = {};
uint8_t gaauColour[SPLIT_PLAYERS][4] = {};

// The frame's copy of each player's clock and split display, taken by SplitTime_TakeFrame
// inside the display's critical section: the frame never reads the tick's own.
struct FrameSplit
{
    int32_t nTime;
    int16_t nShown; // the split shown, -1 none
    int32_t nSplitTime;
    char szLine[SPLIT_TEXT_SIZE];
    uint8_t auColour[4];
};
FrameSplit gaFrame[SPLIT_PLAYERS] = {};
// The frame's copy of the graphics options, whose display level shows the clock (the pause
// menu's display page changes them on the tick).
uint8_t guFrameGraphics = 0;

void ClearFrame()
{
    for (FrameSplit& f : gaFrame)
    {
        f = FrameSplit{};
        f.nShown = kNoSplit;
    }
}

// The line's alpha after nCounter ticks up: full, then fading over the last 24 ticks.
uint8_t Alpha(int32_t nCounter)
{
    return static_cast<uint8_t>(nCounter < SPLIT_FADE_TICK ? 255 : 1205 - nCounter * 10);
}

// The display of the player's split is over: none shown, and none in the tick's record.
void EndSplit(int p)
{
    ganCounter[p] = 0;
    ganShownSplit[p] = kNoSplit;
    gaSplitsPassed[p] = kNoSplit;
}

int gnFirstWave = -1;
int gnChannel = -1;
int gnCues = 0;
int gnLastCue = -1;

bool ValidPlayer(int nPlayer)
{
    return nPlayer >= 0 && nPlayer < SPLIT_PLAYERS;
}

// "mm:ss.hh" of a time in hundredths.
void FormatTime(char* pszOut, size_t uSize, const char* pszSign, int64_t nHundredths)
{
    std::snprintf(pszOut, uSize, "%s%02d:%02d.%02d", pszSign, static_cast<int>(nHundredths / 6000),
                  static_cast<int>(nHundredths / 100 % 60), static_cast<int>(nHundredths % 100));
}

void PlayCue(int nCue)
{
    ++gnCues;
    gnLastCue = nCue;
    if (gnFirstWave < 0)
        return;
    DkSetQChannelVolume(gnChannel, kPlayVolume);
    DkPlayQSample(gnFirstWave + nCue, gnChannel, 0);
}

// The tick that passes the split: its time taken, compared with the reference (the field
// re-ranked there by this tick), its cue, sign, colour and text.
void TakeSplit(int p, int nIndex, int32_t nTime)
{
    gaSplitTimeTable[p][nIndex] = nTime;
    if (nIndex == kStartSplit)
    {
        // The start line: its time is kept and the progress bar's first stretch marked, but it
        // is no split to race the field to (everyone's time there is the standing start).
        if (gboSplitsEnabled)
            Osd_SetSplitMark(nIndex, FALSE, p);
        gnLastDifference = 0;
        return;
    }
    const uint32_t uReference = gaBestSplitTimes[nIndex];
    uint32_t uDifference = 0;
    const BOOL boFaster =
        SplitTime_Difference(&uDifference, static_cast<uint32_t>(nTime), uReference);
    const int nState = boFaster ? kFaster : uDifference == 0 ? kEqual : kSlower;
    ganState[p] = nState;
    if (nIndex != 0 && nState != kEqual)
        PlayCue(nState == kFaster ? kCueUp : kCueDown);
    std::memcpy(gaauColour[p], kColours[nState], 3);
    if (gboSplitsEnabled)
    {
        FormatTime(gaszText[p], SPLIT_TEXT_SIZE, kSigns[nState], uDifference);
        const int64_t nSigned = static_cast<int64_t>(nTime) - uReference;
        Osd_SetSplitMark(nIndex, nSigned <= gnLastDifference ? TRUE : FALSE, p);
        gnLastDifference = nIndex == 0 ? 0 : nSigned;
    }
    else
        FormatTime(gaszText[p], SPLIT_TEXT_SIZE, kSigns[nState], nTime);
    std::snprintf(gaszLine[p], SPLIT_TEXT_SIZE, "%s",
                  uReference == NO_SPLIT_REFERENCE ? "00:00.00" : gaszText[p]);
}

// Where the split's difference line is drawn, as fractions of the screen.
void DifferencePosition(int p, int32_t* pxX, int32_t* pxY)
{
    if (gNumberOfPlayers != 2)
    {
        *pxX = kOne / 2;
        *pxY = 4260; // 0.065
    }
    else if (gboSplitHorizontal)
    {
        *pxX = kOne / 2;
        *pxY = p == 0 ? 4260 : 37028; // 0.065, 0.565
    }
    else
    {
        *pxX = p == 0 ? kOne / 4 : 3 * kOne / 4;
        *pxY = 17367; // 0.265
    }
}

void Print(int nX, int nY, const char* pszText, const uint8_t* pColour)
{
    if (d2d != nullptr && gapTimeFont[0] != nullptr)
        DkPrintText(nX, nY, pszText, gapTimeFont[0], &d2d->BackSurface, pColour, 0);
}

} // namespace

void StageTimer_Start(int nPlayer)
{
    if (!ValidPlayer(nPlayer))
        return;
    if (gaboRunning[nPlayer])
    {
        DkLog("\n ATTEMPTED TO START TIMER, BUT IT WAS ALREADY RUNNING");
        return;
    }
    gaxStart[nPlayer] = gxClock;
    gaboRunning[nPlayer] = TRUE;
}

void StageTimer_Stop(int nPlayer)
{
    if (ValidPlayer(nPlayer))
        gaboRunning[nPlayer] = FALSE;
}

BOOL StageTimer_IsRunning(int nPlayer)
{
    return ValidPlayer(nPlayer) && gaboRunning[nPlayer] ? TRUE : FALSE;
}

void StageTimer_ResetAll(void)
{
    gxClock = 0;
    for (int p = 0; p < SPLIT_PLAYERS; ++p)
    {
        gaxStart[p] = 0;
        gaboRunning[p] = FALSE;
    }
}

void StageTimer_Advance(int32_t xSeconds)
{
    ++gnAdvanceCalls;
    gxLastAdvance = xSeconds;
    if (gxClock < STAGE_CLOCK_LIMIT)
        gxClock += xSeconds;
}

int32_t StageTimer_GetSeconds(int nPlayer)
{
    if (!StageTimer_IsRunning(nPlayer))
        return 0;
    return (gxClock - gaxStart[nPlayer]) >> 16;
}

int32_t StageTimer_GetHundredths(int nPlayer)
{
    if (!StageTimer_IsRunning(nPlayer))
        return 0;
    const int32_t xElapsed = gxClock - gaxStart[nPlayer];
    return (xElapsed >> 16) * 100 + (((xElapsed & 0xFFFF) * 100) >> 16);
}

void SplitTime_Reset(void)
{
    for (int p = 0; p < SPLIT_PLAYERS; ++p)
    {
        gaSplitsPassed[p] = kNoSplit;
        gaboRunning[p] = FALSE;
        ganCounter[p] = 0;
        ganShownSplit[p] = kNoSplit;
    }
    gnLastDifference = 0;
    ClearFrame();
}

void SplitTime_TakeFrame(void)
{
    for (int p = 0; p < SPLIT_PLAYERS; ++p)
    {
        FrameSplit& f = gaFrame[p];
        f.nTime = StageTimer_GetHundredths(p);
        f.nShown = ganShownSplit[p];
        if (f.nShown == kNoSplit)
            continue;
        f.nSplitTime = gaSplitTimeTable[p][f.nShown];
        std::memcpy(f.szLine, gaszLine[p], SPLIT_TEXT_SIZE);
        std::memcpy(f.auColour, gaauColour[p], 3);
        f.auColour[3] = Alpha(ganCounter[p]);
    }
    guFrameGraphics = GameData_GetByte(kGraphicsOptions);
}

const char* SplitTime_GetFontPath(int nWidth)
{
    switch (nWidth)
    {
        case 320:
            return "fonts\\320x240\\timenum.fon";
        case 512:
            return "fonts\\512x384\\timenum.fon";
        case 800:
            return "fonts\\800x600\\timenum.fon";
        default:
            return "fonts\\640x480\\timenum.fon";
    }
}

void SplitTime_LoadFont(void)
{
    const char* pszPath = SplitTime_GetFontPath(d2d != nullptr ? d2d->nWidth : 640);
    DK_FONT* pFont = DkLoadFont(pszPath, DKLF_HARDDRIVE);
    if (pFont == nullptr)
        DKREPORT(DkFormatString("Error creating font, from file %s", pszPath));
    gapTimeFont[0] = gapTimeFont[1] = pFont;
}

void SplitTime_EnableSplits(const char*)
{
    gboSplitsEnabled = TRUE;
}

BOOL SplitTime_Difference(uint32_t* pOut, uint32_t uA, uint32_t uB)
{
    if (pOut != nullptr)
        *pOut = uA > uB ? uA - uB : uB - uA;
    return uA < uB ? TRUE : FALSE;
}

void SplitTime_GetClockPosition(int nPlayer, int nWidth, int nHeight, int* pnX, int* pnY)
{
    if (gNumberOfPlayers != 2)
    {
        *pnX = nWidth * 28 / 640;
        *pnY = nHeight * 428 / 480;
    }
    else if (gboSplitHorizontal)
    {
        *pnX = nWidth * 28 / 640;
        *pnY = nHeight * (nPlayer == 1 ? 428 : 194) / 480;
    }
    else
    {
        *pnX = nWidth * 22 / 640 + (nPlayer == 1 ? nWidth / 2 : 0);
        *pnY = nHeight * 70 / 480;
    }
}

void SplitTime_Draw(int nPlayer, BOOL boShowSplit)
{
    if (!ValidPlayer(nPlayer))
        return;
    const FrameSplit& f = gaFrame[nPlayer];
    int nX = 0, nY = 0;
    if (d2d != nullptr)
        SplitTime_GetClockPosition(nPlayer, d2d->nWidth, d2d->nHeight, &nX, &nY);
    if (((guFrameGraphics >> kTimeDisplayShift) & 3) != 0)
    {
        char szClock[SPLIT_TEXT_SIZE];
        FormatTime(szClock, sizeof szClock, "", f.nTime);
        Print(nX, nY, szClock, nullptr);
    }
    if (GameData_IsRallySchool() || !boShowSplit || f.nShown == kNoSplit)
        return;
    char szSplit[SPLIT_TEXT_SIZE];
    FormatTime(szSplit, sizeof szSplit, "", f.nSplitTime);
    Print(nX, nY - kSplitLineRise, szSplit, f.auColour);
    int32_t xX = 0, xY = 0;
    DifferencePosition(nPlayer, &xX, &xY);
    if (d2d != nullptr && gapTimeFont[0] != nullptr)
        DkPrintTextScaled(xX, xY, f.szLine, gapTimeFont[0], &d2d->BackSurface, f.auColour,
                          DKJ_CENTRE);
}

int SplitTime_GetLineBottom(int nPlayer)
{
    if (!ValidPlayer(nPlayer) || gaFrame[nPlayer].nShown == kNoSplit || d2d == nullptr ||
        GameData_IsRallySchool())
        return 0;
    int32_t xX = 0, xY = 0;
    DifferencePosition(nPlayer, &xX, &xY);
    const int nTop = static_cast<int>(static_cast<int64_t>(xY) * d2d->nHeight >> 16);
    const int nHeight =
        gapTimeFont[0] != nullptr ? DkStringHeight(gaFrame[nPlayer].szLine, gapTimeFont[0]) : 0;
    return nTop + nHeight;
}

void SplitTime_PassSplit(int nPlayer, int nIndex, int32_t nTime)
{
    // Only a player with a view of their own shows splits: not the podium's cars.
    if (!ValidPlayer(nPlayer) || nPlayer >= std::max<int>(1, gNumberOfPlayers) ||
        boThisIsPodiumStage || GameData_IsRallySchool())
        return;
    const int p = nPlayer;
    // The index comes from the checkpoint records: a stage with more split points than the
    // table holds shows none of the extra ones.
    if (nIndex < 0 || nIndex >= SPLIT_TIMES)
    {
        TRYBOOL_MSG(FALSE, "The split index is beyond the split table");
        EndSplit(p);
        return;
    }
    TakeSplit(p, nIndex, nTime);
    if (nIndex == kStartSplit)
    {
        EndSplit(p);
        return;
    }
    // A newer split takes over the line at once.
    ganShownSplit[p] = static_cast<int16_t>(nIndex);
    ganCounter[p] = 0;
}

void SplitTime_AgeSplits(void)
{
    for (int p = 0; p < SPLIT_PLAYERS; ++p)
        if (ganShownSplit[p] != kNoSplit && ++ganCounter[p] >= SPLIT_DISPLAY_TICKS)
            EndSplit(p);
}

void SplitTime_RecordFinish(void)
{
    for (int p = 0; p < SPLIT_PLAYERS; ++p)
        if (!HasPlayerFinished(p))
            gaPlayerFinishTime[p] = StageTimer_GetHundredths(p);
}

void SplitTime_LoadSounds(void)
{
    gnChannel = DkGetNumQChannels();
    DkOpenQChannel(gnChannel);
    gnFirstWave = DkGetNumQSamples();
    const char* pszRoot = DkGetCDPath() != nullptr ? DkGetCDPath() : "";
    for (const char* pszName : {"DOWN.WAV", "UP.WAV"})
        DkLoadQSample(DkFormatString("%ssounds\\%s", pszRoot, pszName), kSampleRate, 16, 0);
    if (DkGetNumQSamples() < gnFirstWave + 2)
        gnFirstWave = -1;
    DkSetQChannelVolume(gnChannel, kChannelVolume);
}

void SplitTime_InitStage(void)
{
    SplitTime_Reset();
    SplitTime_EnableSplits(nullptr);
}

int32_t StageTimer_GetClockForTests(void)
{
    return gxClock;
}

int StageTimer_GetAdvanceCallsForTests(void)
{
    return gnAdvanceCalls;
}

int32_t StageTimer_GetLastAdvanceForTests(void)
{
    return gxLastAdvance;
}

void StageTimer_ResetForTests(void)
{
    StageTimer_ResetAll();
    gnAdvanceCalls = 0;
    gxLastAdvance = 0;
    for (int16_t& nPassed : gaSplitsPassed)
        nPassed = 0;
    ClearFrame();
    gnLastSplitTime = 0;
    gnLastSplitState = -1;
    gboFinishReached = 0;
    for (int p = 0; p < SPLIT_PLAYERS; ++p)
    {
        ganCounter[p] = 0;
        ganShownSplit[p] = kNoSplit;
        ganState[p] = kEqual;
        gaszText[p][0] = gaszLine[p][0] = '\0';
        gaPlayerFinishTime[p] = 0;
        for (int32_t& nTime : gaSplitTimeTable[p])
            nTime = 0;
    }
    gnLastDifference = 0;
    gboSplitsEnabled = FALSE;
    gnFirstWave = gnChannel = -1;
    gnCues = 0;
    gnLastCue = -1;
    for (uint32_t& uTime : gaBestSplitTimes)
        uTime = NO_SPLIT_REFERENCE;
}

SplitTimeView SplitTime_GetViewForTests(int nPlayer)
{
    SplitTimeView view{};
    if (!ValidPlayer(nPlayer))
        return view;
    std::memcpy(view.szText, gaszLine[nPlayer], SPLIT_TEXT_SIZE);
    std::memcpy(view.auColour, gaauColour[nPlayer], 3);
    view.auColour[3] = Alpha(ganCounter[nPlayer]);
    view.nState = ganState[nPlayer];
    view.nCounter = ganCounter[nPlayer];
    return view;
}

SplitFrameView SplitTime_GetFrameViewForTests(int nPlayer)
{
    SplitFrameView view{kNoSplit, 0, {}, {}};
    if (!ValidPlayer(nPlayer) || gaFrame[nPlayer].nShown == kNoSplit)
        return view;
    const FrameSplit& f = gaFrame[nPlayer];
    view.nSplit = f.nShown;
    view.nSplitTime = f.nSplitTime;
    std::memcpy(view.szText, f.szLine, SPLIT_TEXT_SIZE);
    std::memcpy(view.auColour, f.auColour, 4);
    return view;
}

int SplitTime_GetCuesForTests(void)
{
    return gnCues;
}

int SplitTime_GetLastCueForTests(void)
{
    return gnLastCue;
}

BOOL SplitTime_GetSplitsEnabledForTests(void)
{
    return gboSplitsEnabled;
}
