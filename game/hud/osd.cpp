#include "game/hud/osd.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/common/dk_heap.h"
#include "engine/include/dk_entries.h"
#include "engine/include/dk_ff.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/dk_image.h"
#include "game/data/gamedata.h"
#include "game/effects/vrooom.h"
#include "game/hud/catseye.h"
#include "game/race/display.h"
#include "game/race/gmhndlr.h"
#include "game/race/netplay.h"

std::atomic<BOOL> gboRaceFinished{FALSE};
DK_TEXTURE* gpOsdCountdownTexture = nullptr;
DK_TEXTURE* gpOsdGoTexture = nullptr;

namespace
{
constexpr int kViews = 2;
constexpr const char* kNoTrack = "NO TRACK";

int gnSplitMarkCalls = 0;
OsdSplitMark gLastSplitMark{-1, FALSE, -1};
// Per view and split, the marker set this stage: 0 none, 1 not better, 2 better.
constexpr int kSplitMarks = 9;
// The display sets them, the tick reads them (the second secret stage's finish waits for one).
std::atomic<int> ganSplitMark[kViews][kSplitMarks];
// Per view, the pace-note icon slots' lives.
int ganSlotLife[kViews][OSD_MESSAGE_SLOTS];
BOOL gboDebugTextOn = FALSE;
char gaszDebugLine[OSD_DEBUG_LINES][OSD_DEBUG_TEXT_SIZE];

void ClearSplitMarks()
{
    for (auto& view : ganSplitMark)
        for (std::atomic<int>& n : view)
            n = 0;
}

char gszOsdTrackName[DK_HD_PATH_SIZE] = "NO TRACK";
// Per view, the finish has been shown; per stage, the finish message has gone out and the
// engine sound has been lowered.
BOOL gaboFinishShown[kViews];
BOOL gboFinishMessageSent = FALSE;
BOOL gboEngineLowered = FALSE;
// What a test set as the remote slots' network places.
int ganNetworkPlace[NETPLAY_REMOTE_SLOTS] = {};

DK_TEXTURE* LoadTexture(const char* pszPath)
{
    void* pImage = DkMallocLoadFile(pszPath, DKLF_CD);
    if (pImage == nullptr)
        return nullptr;
    DK_TEXTURE* pTexture = DkImageToTexture(pImage, DkGetLastFileSize(), ITT_BMP);
    DkHeapFree(pImage);
    return pTexture;
}

// Whether the view's player has run out the after-finish hold, as the frame's copy has it (the
// tick counts the hold down).
bool HoldRunOut(int nPlayer)
{
    return gDispFrame.anStartHold[nPlayer] <= 0;
}
} // namespace

void Osd_SetSplitMark(int nSplit, BOOL boBetter, int nPlayer)
{
    ++gnSplitMarkCalls;
    gLastSplitMark = {nSplit, boBetter, nPlayer};
    if (nPlayer >= 0 && nPlayer < kViews && nSplit >= 0 && nSplit < kSplitMarks)
        ganSplitMark[nPlayer][nSplit] = boBetter ? 2 : 1;
}

int Osd_GetSplitMark(int nSplit, int nPlayer)
{
    if (nPlayer < 0 || nPlayer >= kViews || nSplit < 0 || nSplit >= kSplitMarks)
        return -1;
    return ganSplitMark[nPlayer][nSplit] - 1;
}

void Osd_SetTrackName(const char* pszPath)
{
    if (pszPath == nullptr || pszPath[0] == '\0')
    {
        std::strcpy(gszOsdTrackName, kNoTrack);
        return;
    }
    const char* pszSlash = std::strrchr(pszPath, '\\');
    const char* pszName = pszSlash != nullptr ? pszSlash + 1 : pszPath;
    size_t n = 0;
    for (; pszName[n] != '\0' && n + 1 < sizeof(gszOsdTrackName); ++n)
        gszOsdTrackName[n] =
            static_cast<char>(std::toupper(static_cast<unsigned char>(pszName[n])));
    gszOsdTrackName[n] = '\0';
}

const char* Osd_GetTrackName(void)
{
    return gszOsdTrackName;
}

BOOL Osd_Load(void)
{
    Osd_ResetState();
    gpOsdGoTexture = LoadTexture("images\\go!.bmp");
    gpOsdCountdownTexture = LoadTexture("images\\cntdown2.bmp");
    return gpOsdGoTexture != nullptr && gpOsdCountdownTexture != nullptr ? TRUE : FALSE;
}

void Osd_ResetState(void)
{
    CatsEye_ResetState();
    ClearSplitMarks();
    for (BOOL& bo : gaboFinishShown)
        bo = FALSE;
    gboFinishMessageSent = FALSE;
    gboEngineLowered = FALSE;
    gboRaceFinished = FALSE;
}

void Osd_PrepareView(int) {}

void Osd_DrawPlayerPanel(int) {}

void Osd_DrawPlayerView(int) {}

void Osd_DrawFinish(int nPlayer)
{
    if (nPlayer < 0 || nPlayer >= kViews)
        return;
    if (gboNetworkGame && !gboFinishMessageSent)
    {
        NetPlay_SendFinish(static_cast<uint32_t>(gDispFrame.anFinishHundredths[0]));
        gboFinishMessageSent = TRUE;
    }
    if (!HoldRunOut(nPlayer))
    {
        if (!GameData_IsRallySchool())
            gaboFinishShown[nPlayer] = TRUE;
    }
    else if (gboNetworkGame)
    {
        if (NetPlay_HaveAllFinished())
            gboRaceFinished = TRUE;
    }
    else if (IsTwoPlayerGame())
    {
        if (HoldRunOut(0) && HoldRunOut(1))
            gboRaceFinished = TRUE;
    }
    else
        gboRaceFinished = TRUE;
    if (!gboEngineLowered)
    {
        CarSound_SetLevel(0, nPlayer);
        gboEngineLowered = TRUE;
    }
}

BOOL Osd_IsFinishShown(int nPlayer)
{
    return nPlayer >= 0 && nPlayer < kViews ? gaboFinishShown[nPlayer] : FALSE;
}

void Osd_DrawDebugText(int) {}

void Osd_ClearMessageSlot(int, int) {}

void Osd_AgeMessageSlots(int nView)
{
    if (nView < 0 || nView >= kViews)
        return;
    for (int i = 0; i < OSD_MESSAGE_SLOTS; ++i)
    {
        int& nLife = ganSlotLife[nView][i];
        if (nLife <= 0)
            continue;
        if (--nLife <= 0)
            Osd_ClearMessageSlot(i, nView);
    }
}

void Osd_UpdateMeter(int) {}

BOOL Osd_IsDebugTextOn(void)
{
    return gboDebugTextOn;
}

void Osd_SetDebugLine(int nLine, const char* pszText)
{
    if (nLine < 0 || nLine >= OSD_DEBUG_LINES || pszText == nullptr)
        return;
    std::snprintf(gaszDebugLine[nLine], OSD_DEBUG_TEXT_SIZE, "%s", pszText);
}

const char* Osd_GetDebugLine(int nLine)
{
    return nLine >= 0 && nLine < OSD_DEBUG_LINES ? gaszDebugLine[nLine] : "";
}

void Osd_SetDebugTextOnForTests(BOOL boOn)
{
    gboDebugTextOn = boOn;
}

void Osd_SetMessageSlotLifeForTests(int nView, int nSlot, int nLife)
{
    if (nView >= 0 && nView < kViews && nSlot >= 0 && nSlot < OSD_MESSAGE_SLOTS)
        ganSlotLife[nView][nSlot] = nLife;
}

int Osd_GetMessageSlotLifeForTests(int nView, int nSlot)
{
    if (nView >= 0 && nView < kViews && nSlot >= 0 && nSlot < OSD_MESSAGE_SLOTS)
        return ganSlotLife[nView][nSlot];
    return 0;
}

int Osd_GetNetworkPlace(int nSlot)
{
    return nSlot >= 0 && nSlot < NETPLAY_REMOTE_SLOTS ? ganNetworkPlace[nSlot] : 0;
}

void Osd_SetNetworkPlaceForTests(int nSlot, int nPlace)
{
    if (nSlot >= 0 && nSlot < NETPLAY_REMOTE_SLOTS)
        ganNetworkPlace[nSlot] = nPlace;
}

int Osd_GetSplitMarkCallsForTests(void)
{
    return gnSplitMarkCalls;
}

OsdSplitMark Osd_GetLastSplitMarkForTests(void)
{
    return gLastSplitMark;
}

void Osd_ResetForTests(void)
{
    ClearSplitMarks();
    gnSplitMarkCalls = 0;
    gLastSplitMark = {-1, FALSE, -1};
}
