#include "game/hud/pause.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/common/dk_text.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/3d/dk_3dcap.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/main.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_surf.h"
#include "engine/pc/input/dk_input.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/gamedata.h"
#include "game/data/soundvol.h"
#include "game/effects/codriver.h"
#include "game/effects/prangsnd.h"
#include "game/effects/vrooom.h"
#include "game/effects/wchhhh.h"
#include "game/hud/rs_main.h"
#include "game/race/cameras.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/keys.h"
#include "game/race/netplay.h"
#include "game/vehicle/le_bytes.h"

namespace
{

constexpr int32_t kOne = 0x10000;

// Language texts: page titles, items, and the values the item lines show.
constexpr int32_t kTextPaused = 0;
constexpr int32_t kTextSound = 1;
constexpr int32_t kTextDisplay = 2;
constexpr int32_t kTextQuit = 3;
constexpr int32_t kTextContinue = 5;
constexpr int32_t kTextSoundTitle = 6;
constexpr int32_t kTextEffectsVolume = 7;
constexpr int32_t kTextCarVolume = 8;
constexpr int32_t kTextBack = 9;
constexpr int32_t kTextDisplayTitle = 10;
constexpr int32_t kTextCoDriverIcons = 11;
constexpr int32_t kTextSplit = 12;
constexpr int32_t kTextQuitTitle = 13;
constexpr int32_t kTextYes = 14;
constexpr int32_t kTextNo = 15;
constexpr int32_t kTextRestartStage = 224;
constexpr int32_t kTextRestartStageTitle = 225;
constexpr int32_t kTextTryAgain = 226;
constexpr int32_t kTextTryAgainTitle = 227;
constexpr int32_t kTextDisplayLevel = 234;
constexpr int32_t kTextOn = 235;
constexpr int32_t kTextOff = 236;
constexpr int32_t kTextLevels[3] = {kTextOff, 237, 238};
constexpr int32_t kTextStacked = 240;
constexpr int32_t kTextSideBySide = 241;
constexpr int32_t kTextForceFeedbackTitle = 251;
constexpr int32_t kTextForceFeedback = 274;

// The ids of the items that hold a value.
constexpr int32_t kIdCoDriverIcons = 1;
constexpr int32_t kIdDisplayLevel = 2;
constexpr int32_t kIdEffectsVolume = 3;
constexpr int32_t kIdSplit = 4;
constexpr int32_t kIdCarVolume = 5;
constexpr int32_t kIdForceFeedback = 7;

constexpr int32_t kVolumeLevels = 6;
constexpr int32_t kDisplayLevels = 3;
// A level times this is the sound class's percentage.
constexpr int kPercentPerLevel = 20;

// The game data's option bytes the pages edit: the two volume levels (bits 0-6, bit 7 kept), the
// graphics options (bit 2 the co-driver's icons, bits 3-4 the display level), and in the pausing
// player's record the controller option bits (bit 3 force feedback).
constexpr int kCarVolumeByte = offsetof(GameData, Options) + offsetof(GameOptions, uCarVolume);
constexpr int kEffectsVolumeByte =
    offsetof(GameData, Options) + offsetof(GameOptions, uEffectsVolume);
constexpr uint8_t kLevelBits = 0x7F;
constexpr uint8_t kCoDriverIconsBit = 0x04;
constexpr int kDisplayLevelShift = 3;
constexpr uint8_t kDisplayLevelBits = 0x18;
constexpr uint8_t kForceFeedbackBit = 0x08;

constexpr int kGameModeWithoutRestart = 3;
// The hardware type whose item font is the result font's other cut.
constexpr int kGrFontHardware = 6;

// The menu sounds, in their wave order from the first wave number.
enum MenuWave
{
    kWaveForward,
    kWaveBackward,
    kWaveLeftRight,
    kWaveUpDown,
    kMenuWaves
};
constexpr const char* kMenuWaveFiles[kMenuWaves] = {"FORWARD.WAV", "BACKWARD.WAV", "LEFTRIGH.WAV",
                                                    "UPDOWN.WAV"};
constexpr int kMenuSampleRate = 22050;
constexpr int kMenuSampleBits = 16;
constexpr int kMenuVolume = 0x7FFF;
// The volume preview: the channel's volume a level, and the crash sample it plays.
constexpr int kPreviewVolumePerLevel = 6550;
constexpr int kCrashPreviewSample = 7;

// Drawing, in 16.16 fractions of the screen.
constexpr int32_t kCentreX = kOne / 2;
constexpr int32_t kTitleY = kOne * 35 / 100;
constexpr int32_t kTitleGap = kOne * 25 / 1000;
constexpr int32_t kLineGap = kOne / 100;
constexpr int32_t kBoxTop = kOne * 3 / 10;
constexpr int32_t kBoxExtraWidth = kOne / 10;
constexpr int32_t kBoxExtraHeight = kOne * 2 / 100;
// Each line centred on x, its top at y.
constexpr int kCentredJustification = 0x12;
constexpr uint8_t kYellow[4] = {255, 255, 0, 255};
constexpr uint8_t kWhite[4] = {255, 255, 255, 255};
constexpr uint8_t kGrey[4] = {128, 128, 128, 255};
constexpr uint8_t kTranslucentBlack[4] = {0, 0, 0, 128};
constexpr uint8_t kDarkGrey[4] = {20, 20, 20, 255};

// The flags. Asked for (until the menu is built), entered (until the display takes it), left
// (two copies, each until taken), the three results, and whether the keys act (only after a poll
// with no menu key down, so that a key held into the menu does nothing).
std::atomic<BOOL> gboRequested{FALSE};
std::atomic<BOOL> gboEntered{FALSE};
std::atomic<int> gnPausingPlayer{0};
std::atomic<BOOL> gboResumed{FALSE};
std::atomic<BOOL> gboResumedB{FALSE};
std::atomic<BOOL> gboQuitChosen{FALSE};
std::atomic<BOOL> gboSchoolQuitChosen{FALSE};
std::atomic<BOOL> gboRestartChosen{FALSE};
std::atomic<BOOL> gboInputArmed{FALSE};
// Pauses started: the pages are built once at each.
std::atomic<int> gnPausesBuilt{0};

// The pages, rebuilt at every pause so that they show the settings of the moment, and the end
// marker: the main page's parent, whose return leaves the pause. The tick alone touches them.
DK_MENU gMainPage;
DK_MENU gSoundPage;
DK_MENU gDisplayPage;
DK_MENU gQuitPage;
DK_MENU gRestartPage;
DK_MENU gForceFeedbackPage;
DK_MENU gEndMarker;
std::atomic<DK_MENU*> gpCurrentPage{nullptr};

// The pages' menu sounds: the first table for every page but the sound page, whose value changes
// play the volume preview instead. Filled when the menu is built.
DK_MENU_FEEDBACK gFirstSoundTable = {};
DK_MENU_FEEDBACK gSecondSoundTable = {};
// The menu sounds' channel and first wave number, from the stage's load (-1 before).
std::atomic<int> gnMenuChannel{-1};
std::atomic<int> gnMenuWaveBase{-1};

// The current page's lines as the tick last published them, for the drawer; both sides copy them
// inside the engine's critical section.
PauseMenuLines gPublished = {};

// The drawer's own (main thread): the lines of the last drawing and the layout of the page being
// drawn, the box's width and the cursor below the last line.
PauseMenuLines gDrawn = {};
int32_t gxBoxWidth = 0;
int32_t gxLayoutCursor = 0;

std::atomic<int> gnRequests{0};
std::atomic<int> gnLastPlayer{-1};
std::atomic<int> gnResets{0};

// The first player's menu keys of this poll: the keyboard's, with a controller's new presses.
uint32_t ReadPauseKeys(void)
{
    const uint32_t uController = LeRead16(GameData_GetPlayerInfo(0) + PI_CONTROLLER);
    uint32_t uBits = 0;
    if (uController < DK_MAX_CONTROLLERS)
    {
        const DK_CONTROLLER* pController = DkGetController(static_cast<int>(uController));
        if (pController->nType != DKCT_KEYBOARD)
            uBits = pController->uPressed;
    }
    return ReadMenuKeys(uBits);
}

// ---- Menu sounds ----

void PlayMenuWave(MenuWave eWave, int32_t nPlay)
{
    const int nChannel = gnMenuChannel;
    const int nBase = gnMenuWaveBase;
    if ((nPlay & 0xFF) == 0 || nChannel < 0 || nBase < 0)
        return;
    SoundMix_SetCarChannelVolume(nChannel, kMenuVolume);
    DkStopQChannel(nChannel);
    DkPlayQSample(nBase + eWave, nChannel, 0);
}

void PlayBackwardSample(DK_MENU*, DK_MENU_ITEM*, int32_t nPlay)
{
    PlayMenuWave(kWaveBackward, nPlay);
}

void PlayLeftRightSample(DK_MENU*, DK_MENU_ITEM*, int32_t nPlay)
{
    PlayMenuWave(kWaveLeftRight, nPlay);
}

// A volume changed on the sound page: a sample of the class at the new level. The first line
// (the effects volume, outside a split screen) plays the co-driver's first sample, any other the
// crash sounds' eighth. With no item the level is the loudest.
void PlayVolumePreview(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int32_t)
{
    const int32_t nLevel = pItem != nullptr ? pItem->nValue : kVolumeLevels - 1;
    int nChannel = PrangSnd_GetChannel();
    int nFirst = PrangSnd_GetFirstSample();
    int nWave = nFirst + kCrashPreviewSample;
    if (pMenu != nullptr && pMenu->nCurrentItem == 0 && !IsTwoPlayerGame())
    {
        nChannel = CoDriver_GetChannel();
        nFirst = nWave = CoDriver_GetFirstSample();
    }
    // A module whose sounds are not loaded has nothing to play.
    if (nChannel < 0 || nFirst < 0)
        return;
    if (DkIsQChannelPlaying(nChannel))
        DkStopQChannel(nChannel);
    DkPlayQSample(nWave, nChannel, 0);
    DkSetQChannelVolume(nChannel, nLevel * kPreviewVolumePerLevel);
}

// ---- The pages ----

void SetItemValue(DK_MENU* pMenu, int32_t nId, int32_t nValue)
{
    if (DK_MENU_ITEM* pItem = DkMenu_GetItem(pMenu, nId))
        pItem->nValue = std::clamp(nValue, 0, std::max(pItem->nValueCount - 1, 0));
}

// A level into its byte, the top bit kept.
void StoreLevel(int nByte, int32_t nLevel)
{
    GameData_SetByte(nByte, static_cast<uint8_t>((GameData_GetByte(nByte) & ~kLevelBits) |
                                                 (nLevel & kLevelBits)));
}

DK_MENU* SoundPage_Initialise(DK_MENU* pMenu, uint8_t)
{
    SetItemValue(pMenu, kIdCarVolume, GameData_GetByte(kCarVolumeByte) & kLevelBits);
    SetItemValue(pMenu, kIdEffectsVolume, GameData_GetByte(kEffectsVolumeByte) & kLevelBits);
    return pMenu;
}

// After every poll: the levels into the options and the sound classes at once.
void SoundPage_Handler(DK_MENU* pMenu)
{
    if (const DK_MENU_ITEM* pItem = DkMenu_GetItem(pMenu, kIdCarVolume))
    {
        StoreLevel(kCarVolumeByte, pItem->nValue);
        SoundMix_SetCarPercent(pItem->nValue * kPercentPerLevel);
    }
    if (const DK_MENU_ITEM* pItem = DkMenu_GetItem(pMenu, kIdEffectsVolume))
    {
        StoreLevel(kEffectsVolumeByte, pItem->nValue);
        SoundMix_SetEffectsPercent(pItem->nValue * kPercentPerLevel);
    }
}

DK_MENU* DisplayPage_Initialise(DK_MENU* pMenu, uint8_t)
{
    const uint8_t uOptions = GameData_GetByte(GD_GRAPHICS_OPTIONS);
    SetItemValue(pMenu, kIdCoDriverIcons, (uOptions & kCoDriverIconsBit) != 0 ? 1 : 0);
    SetItemValue(pMenu, kIdDisplayLevel, (uOptions & kDisplayLevelBits) >> kDisplayLevelShift);
    return pMenu;
}

// After every poll: the icons bit, and the display level where the page has its line (at 50
// ticks a second it has none, and the bits keep their value).
void DisplayPage_Handler(DK_MENU* pMenu)
{
    uint8_t uOptions = GameData_GetByte(GD_GRAPHICS_OPTIONS);
    if (const DK_MENU_ITEM* pItem = DkMenu_GetItem(pMenu, kIdCoDriverIcons))
        uOptions = static_cast<uint8_t>((uOptions & ~kCoDriverIconsBit) |
                                        (pItem->nValue == 1 ? kCoDriverIconsBit : 0));
    if (const DK_MENU_ITEM* pItem = DkMenu_GetItem(pMenu, kIdDisplayLevel))
        uOptions =
            static_cast<uint8_t>((uOptions & ~kDisplayLevelBits) |
                                 ((pItem->nValue << kDisplayLevelShift) & kDisplayLevelBits));
    GameData_SetByte(GD_GRAPHICS_OPTIONS, uOptions);
}

DK_MENU* ForceFeedbackPage_Initialise(DK_MENU* pMenu, uint8_t)
{
    const uint8_t uBits = GameData_GetPlayerInfo(gnPausingPlayer)[PI_CONTROLLER_OPTIONS];
    SetItemValue(pMenu, kIdForceFeedback, (uBits & kForceFeedbackBit) != 0 ? 1 : 0);
    return pMenu;
}

void ForceFeedbackPage_Handler(DK_MENU* pMenu)
{
    uint8_t* pPlayer = GameData_GetPlayerInfoForWrite(gnPausingPlayer);
    const DK_MENU_ITEM* pItem = DkMenu_GetItem(pMenu, kIdForceFeedback);
    if (pPlayer == nullptr || pItem == nullptr)
        return;
    uint8_t& uBits = pPlayer[PI_CONTROLLER_OPTIONS];
    uBits = static_cast<uint8_t>((uBits & ~kForceFeedbackBit) |
                                 (pItem->nValue == 1 ? kForceFeedbackBit : 0));
}

void ResumeAction(DK_MENU*, DK_MENU_ITEM*)
{
    PauseMenu_Leave();
}

void RestartAction(DK_MENU*, DK_MENU_ITEM*)
{
    PauseMenu_Leave();
    gboRestartChosen = TRUE;
}

void InitPage(DK_MENU* pPage, int32_t nTitle, DK_MENU* pParent, const DK_MENU_FEEDBACK* pSounds,
              DK_MENU_INIT_FN pfnInitialise = nullptr, DK_MENU_FN pfnHandler = nullptr)
{
    DkMenu_Init(pPage, nullptr, nTitle, nullptr, pParent, pSounds);
    DkMenu_SetCallbacks(pPage, pfnInitialise, pfnHandler, nullptr, nullptr, nullptr);
    DkMenu_SetWrap(pPage, 1);
}

// An item holding a value, with its id.
void AddValueItem(DK_MENU* pPage, int32_t nText, int32_t nValues, int32_t nId)
{
    DkMenu_AddRangeItem(pPage, nullptr, nText, nValues, 0, 0, nullptr);
    DkMenu_SetItemId(pPage, nullptr, nullptr, nId);
}

void AddToggleItem(DK_MENU* pPage, int32_t nText, BOOL boOn, int32_t nId)
{
    DkMenu_AddToggleItem(pPage, nullptr, nText, boOn ? 1 : 0, nullptr);
    DkMenu_SetItemId(pPage, nullptr, nullptr, nId);
}

// The question pages: yes with its action, then no (back to the main page), chosen at entry.
void AddQuestion(DK_MENU* pPage, DK_MENU_ITEM_FN pfnYes)
{
    DkMenu_AddListItem(pPage, nullptr, kTextYes, 0, nullptr);
    DkMenu_SetItemId(pPage, nullptr, pfnYes, 0);
    DkMenu_AddTextItem(pPage, nullptr, kTextNo);
    DkMenu_SelectLastItem(pPage);
}

// ---- The lines ----

void FormatValueLine(char* pszLine, const char* pszText, int32_t nValueText)
{
    std::snprintf(pszLine, PAUSE_LINE_SIZE, "%s - %s", pszText, DkGetText(nValueText));
}

// An item's line, its own text first; a volume shows its level as five marks.
void FormatItemLine(const DK_MENU_ITEM& item, char* pszLine)
{
    const char* pszText = item.pszText != nullptr ? item.pszText : "";
    switch (item.nId)
    {
        case kIdCoDriverIcons:
        case kIdForceFeedback:
            FormatValueLine(pszLine, pszText, item.nValue == 1 ? kTextOn : kTextOff);
            return;
        case kIdSplit:
            FormatValueLine(pszLine, pszText, item.nValue == 1 ? kTextStacked : kTextSideBySide);
            return;
        case kIdDisplayLevel:
            FormatValueLine(pszLine, pszText,
                            kTextLevels[std::clamp(item.nValue, 0, kDisplayLevels - 1)]);
            return;
        case kIdEffectsVolume:
        case kIdCarVolume:
        {
            if (item.nValue <= 0)
            {
                FormatValueLine(pszLine, pszText, kTextOff);
                return;
            }
            char szMarks[kVolumeLevels] = {};
            for (int32_t n = 0; n < kVolumeLevels - 1; ++n)
                szMarks[n] = n < item.nValue ? 'O' : '-';
            std::snprintf(pszLine, PAUSE_LINE_SIZE, "%s - %s", pszText, szMarks);
            return;
        }
        default:
            std::snprintf(pszLine, PAUSE_LINE_SIZE, "%s", pszText);
            return;
    }
}

// The current page's lines for the drawer, after every change the tick makes.
void PublishLines(void)
{
    PauseMenuLines lines = {};
    lines.nHighlighted = -1;
    lines.nSplitLayout = -1;
    if (const DK_MENU* pPage = gpCurrentPage.load())
    {
        lines.boShown = TRUE;
        std::snprintf(lines.szTitle, sizeof lines.szTitle, "%s",
                      pPage->pszTitle != nullptr ? pPage->pszTitle : "");
        for (int32_t n = 0; n < pPage->nItemCount && n < DK_MENU_MAX_ITEMS; ++n)
        {
            const DK_MENU_ITEM& item = pPage->aItems[n];
            if (item.uDisplayed != 1)
                continue;
            if (n == pPage->nCurrentItem)
                lines.nHighlighted = lines.nLines;
            if (item.nId == kIdSplit)
                lines.nSplitLayout = item.nValue == 1 ? 1 : 0;
            FormatItemLine(item, lines.aszLines[lines.nLines++]);
        }
    }
    DkSectionGuard excluded;
    gPublished = lines;
}

// ---- Drawing (main thread) ----

int Pixels(int32_t xFraction, int nSize)
{
    return static_cast<int>(static_cast<int64_t>(xFraction) * nSize >> 16);
}

// The split toggle takes effect as it is drawn: both players' views are made again for the new
// layout, so that the frame behind the menu shows it at once. Inside the critical section.
void ApplySplitLayout(BOOL boHorizontal)
{
    if (gboSplitHorizontal == boHorizontal)
        return;
    gboSplitHorizontal = boHorizontal;
    for (int p = 0; p < CAMERA_PLAYERS; ++p)
        Cameras_GetActiveView(p);
    for (int p = 0; p < CAMERA_PLAYERS; ++p)
        Cameras_GetBlendedMatrix(p, kOne);
}

// The page drawing: its title, yellow, from which the lines go down and the box takes its first
// width.
void DrawPageTitle(DK_MENU* pMenu)
{
    const int32_t xBottom = DkPrintTextScaled(kCentreX, kTitleY, pMenu->pszTitle, pMenu->apFonts[0],
                                              &d2d->BackSurface, kYellow, kCentredJustification);
    gxLayoutCursor = xBottom + kTitleGap;
    gxBoxWidth = gxTextWidestLine;
}

// A line under the last, white in the highlighted font when it is the current item.
void DrawItemLine(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boHighlighted)
{
    DK_FONT* pFont = pMenu->apFonts[boHighlighted ? 2 : 1];
    const int32_t xBottom =
        DkPrintTextScaled(kCentreX, gxLayoutCursor, pItem->pszText, pFont, &d2d->BackSurface,
                          boHighlighted ? kWhite : kGrey, kCentredJustification);
    gxLayoutCursor = xBottom + kLineGap;
    gxBoxWidth = std::max(gxBoxWidth, gxTextWidestLine);
}

// The half see-through box behind the lines, from 0.3 down to below the last.
void DrawBox(void)
{
    const int32_t xWidth = gxBoxWidth + kBoxExtraWidth;
    const int32_t xBottom = gxLayoutCursor + kBoxExtraHeight;
    const int nWidth = d2d->nWidth;
    const int nHeight = d2d->nHeight;
    const DK_RECT box = {static_cast<int16_t>(Pixels(kCentreX - xWidth / 2, nWidth)),
                         static_cast<int16_t>(Pixels(kBoxTop, nHeight)),
                         static_cast<int16_t>(Pixels(xWidth, nWidth)),
                         static_cast<int16_t>(Pixels(xBottom - kBoxTop, nHeight))};
    DkFillPolyRectAlpha(&d2d->BackSurface, &box, DkCapGetD() ? kTranslucentBlack : kDarkGrey);
}

} // namespace

void DoPauseMode(int nPlayer)
{
    ++gnRequests;
    gnLastPlayer = nPlayer;
    gboRequested = TRUE;
    gboEntered = TRUE;
    gnPausingPlayer = nPlayer;
    gboResumed = FALSE;
    gboResumedB = FALSE;
    DkLog("In DoPauseMode...");
}

BOOL PauseMenu_Start(void)
{
    if (!gboRequested && !gboFocusLostInGame)
        return FALSE;
    CarSound_SetLevel(0, 0);
    if (IsTwoPlayerGame())
        CarSound_SetLevel(0, 1);
    SurfaceNoise_StopAll();
    CoDriver_Mute();
    PauseMenu_Build();
    gboInputArmed = FALSE;
    gboRequested = FALSE;
    // A test's input script may time its keys from here (a lost focus pauses whenever the main
    // thread comes to the window's message).
    DkInputScriptMark("pause");
    return TRUE;
}

void PauseMenu_Build(void)
{
    ++gnPausesBuilt;
    const BOOL boSplitScreen = IsTwoPlayerGame();
    const BOOL boSchool = GameData_IsRallySchool();
    const int nMode = GameData_GetGameMode();

    InitPage(&gMainPage, kTextPaused, &gEndMarker, &gFirstSoundTable);
    DkMenu_AddSubmenuItem(&gMainPage, nullptr, kTextSound, &gSoundPage);
    DkMenu_AddSubmenuItem(&gMainPage, nullptr, kTextDisplay, &gDisplayPage);
    if (!boSchool && !gboNetworkGame && nMode != kGameModeWithoutRestart)
        DkMenu_AddSubmenuItem(&gMainPage, nullptr,
                              nMode == GAME_MODE_AGAINST_RECORD ? kTextTryAgain : kTextRestartStage,
                              &gRestartPage);
    DkMenu_AddSubmenuItem(&gMainPage, nullptr, kTextQuit, &gQuitPage);
    DkMenu_AddListItem(&gMainPage, nullptr, kTextContinue, 0, nullptr);
    DkMenu_SetItemId(&gMainPage, nullptr, ResumeAction, 0);
    DkMenu_SelectLastItem(&gMainPage);

    InitPage(&gSoundPage, kTextSoundTitle, &gMainPage, &gSecondSoundTable, SoundPage_Initialise,
             SoundPage_Handler);
    // Two players sharing the screen hear no effects to set.
    if (!boSplitScreen)
        AddValueItem(&gSoundPage, kTextEffectsVolume, kVolumeLevels, kIdEffectsVolume);
    AddValueItem(&gSoundPage, kTextCarVolume, kVolumeLevels, kIdCarVolume);
    DkMenu_AddTextItem(&gSoundPage, nullptr, kTextBack);

    InitPage(&gDisplayPage, kTextDisplayTitle, &gMainPage, &gFirstSoundTable,
             DisplayPage_Initialise, DisplayPage_Handler);
    AddToggleItem(&gDisplayPage, kTextCoDriverIcons, FALSE, kIdCoDriverIcons);
    if (!gbo50HzMode)
        AddValueItem(&gDisplayPage, kTextDisplayLevel, kDisplayLevels, kIdDisplayLevel);
    if (boSplitScreen)
        AddToggleItem(&gDisplayPage, kTextSplit, gboSplitHorizontal, kIdSplit);
    DkMenu_AddTextItem(&gDisplayPage, nullptr, kTextBack);

    InitPage(&gQuitPage, kTextQuitTitle, &gMainPage, &gFirstSoundTable);
    AddQuestion(&gQuitPage, PauseMenu_OnQuitConfirmed);

    InitPage(&gRestartPage,
             nMode == GAME_MODE_AGAINST_RECORD ? kTextTryAgainTitle : kTextRestartStageTitle,
             &gMainPage, &gFirstSoundTable);
    AddQuestion(&gRestartPage, RestartAction);

    InitPage(&gForceFeedbackPage, kTextForceFeedbackTitle, &gMainPage, &gFirstSoundTable,
             ForceFeedbackPage_Initialise, ForceFeedbackPage_Handler);
    AddToggleItem(&gForceFeedbackPage, kTextForceFeedback, FALSE, kIdForceFeedback);
    DkMenu_AddTextItem(&gForceFeedbackPage, nullptr, kTextBack);

    for (DK_MENU* pPage :
         {&gMainPage, &gSoundPage, &gDisplayPage, &gQuitPage, &gRestartPage, &gForceFeedbackPage})
        DkMenu_Finish(pPage);

    gpCurrentPage = &gMainPage;
    DkMenu_Enter(&gMainPage, 0);
    gFirstSoundTable = {PauseMenu_PlayUpDownSample, PlayLeftRightSample,
                        PauseMenu_PlayForwardSample, PlayBackwardSample};
    gSecondSoundTable = {PauseMenu_PlayUpDownSample, PlayVolumePreview, PauseMenu_PlayForwardSample,
                         PlayBackwardSample};
    PublishLines();
}

void PauseMenu_HandleInput(void)
{
    const uint32_t uKeys = ReadPauseKeys();
    const BOOL boArmed = gboInputArmed;
    if ((uKeys & MENU_KEY_BACK) && boArmed)
        PauseMenu_Leave();
    else if (boArmed)
    {
        DK_MENU* pNext = DkMenu_HandleInput(gpCurrentPage, uKeys);
        if (pNext == &gEndMarker)
            PauseMenu_Leave();
        else if (pNext != nullptr)
        {
            gpCurrentPage = pNext;
            DkMenu_Enter(pNext, 0);
        }
    }
    if (uKeys == 0)
        gboInputArmed = TRUE;
    PublishLines();
}

namespace
{

bool SameLines(const PauseMenuLines& a, const PauseMenuLines& b)
{
    if (a.boShown != b.boShown || a.nLines != b.nLines || a.nHighlighted != b.nHighlighted ||
        a.nSplitLayout != b.nSplitLayout || std::strcmp(a.szTitle, b.szTitle) != 0)
        return false;
    for (int32_t n = 0; n < a.nLines && n < DK_MENU_MAX_ITEMS; ++n)
        if (std::strcmp(a.aszLines[n], b.aszLines[n]) != 0)
            return false;
    return true;
}

} // namespace

void PauseMenu_Draw(void)
{
    PauseMenu_TakePage();
    PauseMenu_DrawPage();
}

BOOL PauseMenu_TakePage(void)
{
    DkSectionGuard excluded;
    const PauseMenuLines before = gDrawn;
    gDrawn = gPublished;
    if (gDrawn.nSplitLayout >= 0)
        ApplySplitLayout(gDrawn.nSplitLayout == 1 ? TRUE : FALSE);
    return SameLines(before, gDrawn) ? FALSE : TRUE;
}

int PauseMenu_GetPausesBuilt(void)
{
    return gnPausesBuilt.load();
}

void PauseMenu_DrawPage(void)
{
    if (!gDrawn.boShown || d2d == nullptr)
        return;
    // The copy drawn as a page of its own: the title, then each line.
    DK_MENU page;
    DkMenu_Init(&page, gDrawn.szTitle, -1, nullptr, nullptr, nullptr);
    for (int32_t n = 0; n < gDrawn.nLines; ++n)
    {
        DkMenu_AddTextItem(&page, gDrawn.aszLines[n], -1);
        DkMenu_SetItemId(&page, DrawItemLine, nullptr, 0);
    }
    DkMenu_SetCallbacks(&page, nullptr, nullptr, DrawPageTitle, nullptr, nullptr);
    DK_FONT* pItemFont = DkGetHardwareType() == kGrFontHardware ? gpResultGrFont : gpResultFont;
    DkMenu_SetFonts(&page, gpTitleFont, pItemFont, gpResultFont, gpResultFont);
    DkMenu_SetOption(&page, gDrawn.nHighlighted);

    DkSetTextBlitOrder(1);
    DkMenu_Draw(&page);
    DrawBox();
    DkSetTextBlitOrder(2);
}

void PauseMenu_Leave(void)
{
    gboFocusLostInGame = FALSE;
    gboResumed = TRUE;
    gboResumedB = TRUE;
    gboInputArmed = FALSE;
}

void PauseMenu_OnQuitConfirmed(DK_MENU*, DK_MENU_ITEM*)
{
    PauseMenu_Leave();
    if (GameData_IsRallySchool())
    {
        gboSchoolQuitChosen = TRUE;
        gboSchoolFailed = TRUE;
        gnSchoolState = 1;
        School_EndRun();
    }
    else
        gboQuitChosen = TRUE;
}

BOOL PauseMenu_TakeEnteredFlag(void)
{
    return gboEntered.exchange(FALSE);
}

BOOL PauseMenu_TakeResumedFlag(void)
{
    if (!gboResumed.exchange(FALSE))
        return FALSE;
    CoDriver_Unmute();
    return TRUE;
}

BOOL PauseMenu_TakeResumedFlagB(void)
{
    return gboResumedB.exchange(FALSE);
}

BOOL PauseMenu_GetQuitChoice(void)
{
    return gboQuitChosen;
}

BOOL PauseMenu_GetModeChoice(void)
{
    return gboRestartChosen;
}

BOOL PauseMenu_GetSchoolQuitChoice(void)
{
    return gboSchoolQuitChosen;
}

void PauseMenu_Reset(void)
{
    ++gnResets;
    gboRequested = FALSE;
    gboResumed = FALSE;
    gboResumedB = FALSE;
    gboQuitChosen = FALSE;
    gboSchoolQuitChosen = FALSE;
    gboRestartChosen = FALSE;
}

const DK_MENU_FEEDBACK* PauseMenu_GetFirstSoundTable(void)
{
    return &gFirstSoundTable;
}

void PauseMenu_PlayForwardSample(DK_MENU*, DK_MENU_ITEM*, int32_t nPlay)
{
    PlayMenuWave(kWaveForward, nPlay);
}

void PauseMenu_PlayUpDownSample(DK_MENU*, DK_MENU_ITEM*, int32_t nPlay)
{
    PlayMenuWave(kWaveUpDown, nPlay);
}

void PauseMenu_FillRect(DK_SURFACE* pSurface, const DK_RECT* pRect, const uint8_t* pColour)
{
    // The colour fill reports its own failure.
    if (pSurface == nullptr && d2d != nullptr)
        pSurface = &d2d->BackSurface;
    DkFillRect(pSurface, pRect, pColour);
}

void MenuSound_Load(void)
{
    const int nChannel = DkGetNumQChannels();
    const int nBase = DkGetNumQSamples();
    DkOpenQChannel(nChannel);
    SoundMix_SetCarChannelVolume(nChannel, kMenuVolume);
    const std::string root = DkGetCDPath() != nullptr ? DkGetCDPath() : "";
    for (const char* pszFile : kMenuWaveFiles)
        DkLoadQSample((root + "sounds\\menu\\" + pszFile).c_str(), kMenuSampleRate, kMenuSampleBits,
                      0);
    gnMenuChannel = nChannel;
    gnMenuWaveBase = nBase;
}

int PauseMenu_GetRequestsForTests(void)
{
    return gnRequests;
}

int PauseMenu_GetLastPlayerForTests(void)
{
    return gnLastPlayer;
}

int PauseMenu_GetResetsForTests(void)
{
    return gnResets;
}

void PauseMenu_ResetForTests(void)
{
    PauseMenu_Reset();
    gboEntered = FALSE;
    gboInputArmed = FALSE;
    gnPausingPlayer = 0;
    gpCurrentPage = nullptr;
    gFirstSoundTable = {};
    gSecondSoundTable = {};
    gnMenuChannel = -1;
    gnMenuWaveBase = -1;
    {
        DkSectionGuard excluded;
        gPublished = {};
    }
    gDrawn = {};
    gnRequests = 0;
    gnResets = 0;
    gnLastPlayer = -1;
}

void PauseMenu_SetChoicesForTests(BOOL boQuit, BOOL boRestart, BOOL boSchoolQuit)
{
    gboQuitChosen = boQuit;
    gboRestartChosen = boRestart;
    gboSchoolQuitChosen = boSchoolQuit;
}

DK_MENU* PauseMenu_GetPageForTests(PausePage ePage)
{
    DK_MENU* const apPages[PAUSE_PAGES] = {&gMainPage, &gSoundPage,   &gDisplayPage,
                                           &gQuitPage, &gRestartPage, &gForceFeedbackPage};
    return ePage >= 0 && ePage < PAUSE_PAGES ? apPages[ePage] : nullptr;
}

DK_MENU* PauseMenu_GetCurrentPageForTests(void)
{
    return gpCurrentPage;
}

PauseMenuLines PauseMenu_GetLinesForTests(void)
{
    DkSectionGuard excluded;
    return gPublished;
}

PauseMenuLines PauseMenu_GetDrawnLinesForTests(void)
{
    return gDrawn;
}

int PauseMenu_GetMenuChannelForTests(void)
{
    return gnMenuChannel;
}

int PauseMenu_GetMenuWaveBaseForTests(void)
{
    return gnMenuWaveBase;
}
