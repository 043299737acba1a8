#include "frontend/frontend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/common/destruct.h"
#include "engine/common/dk_actor.h"
#include "engine/common/dk_heap.h"
#include "engine/common/dk_menu.h"
#include "engine/common/dk_rand.h"
#include "engine/common/dk_text.h"
#include "engine/include/dk_entries.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/core/cmd_line.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/dk_timer.h"
#include "engine/pc/core/main.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_dvice.h"
#include "engine/pc/display/dk_pal.h"
#include "engine/pc/input/dk_input.h"
#include "engine/pc/network/dk_play.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "frontend/carselect.h"
#include "frontend/fedraw.h"
#include "frontend/mainmenu.h"
#include "frontend/menusound.h"
#include "frontend/menutree.h"
#include "frontend/chat.h"
#include "frontend/nethook.h"
#include "frontend/netlobby.h"
#include "frontend/netlink.h"
#include "frontend/screenwipe.h"
#include "frontend/startup.h"
#include "game/data/config.h"
#include "game/data/frontshared.h"
#include "game/data/gamedata.h"
#include "game/data/handover.h"
#include "game/race/gameflow.h"
#include "game/race/gmhndlr.h"
#include "game/race/loading.h"
#include "game/race/netplay.h"

std::atomic<int32_t> gboReturnedFromGame{0};
std::atomic<int32_t> gboFirstGamePass{1};
std::atomic<int32_t> gnFrontendGameState{0};
std::atomic<int32_t> gnMenuTickPhase{MENU_TICK_WIPE};
std::atomic<int32_t> gnFrontendFramesDrawn{0};
std::atomic<DK_MENU*> gpFrontendMenu{nullptr};
std::atomic<DK_MENU*> gpFrontendNextMenu{nullptr};
std::atomic<long> gnLastInputTime{0};
std::atomic<int> gnKeyPressed{0};
std::atomic<int> gnKeyShift{0};

namespace
{

constexpr int kLanguages = 5;
constexpr int kFrontendStrings = 254;
// The fifth language's texts are the first's: the menus have no Italian of their own.
const char* const kLanguageFiles[kLanguages] = {"english", "french", "german", "spanish",
                                                "english"};
constexpr int kItalian = 4;
constexpr uint8_t kLanguageBits = 0x07;
constexpr uint8_t kAttractDemo = 0x01;

constexpr int kKeyboardController = 1;

// How often the main thread looks at its messages while it waits for the next menu tick (the
// tick itself wakes it at once), and the ticks it has seen run.
constexpr uint32_t kMessageLookMs = 8;
uint64_t guTicksSeen = 0;

// A menu tick that moved anything (a key, a move between menus, a wipe of the screen) counts
// here; the main thread compares it with the count its last frame saw.
std::atomic<uint32_t> guMenuChanges{0};
uint32_t guChangesDrawn = 0;
// Frames in a row drawn with nothing moving before or after them and no tick's change between:
// once one such frame has been presented, the next would be the same picture and is left out.
int gnStillFramesDrawn = 0;

// The attract demo's stages: country in the low nibble, stage number plus one in the high.
constexpr uint8_t kDemoStages[4] = {0x20, 0x53, 0x24, 0x36};

// The stage mode (bits 0-1 of the game-type byte) of a game of one stage, and the graphics
// options' middle object detail: what a game started by the DEZOR_GAME_DATA hook plays.
constexpr uint8_t kSingleStageMode = 3;
constexpr uint8_t kMiddleObjectDetail = 2;

int gnFrontendCommandLineParams = 0;
BOOL gboFirstPassDone = FALSE;
// Saved by the main step on every pass, put back by the quit menu on the menu tick.
std::atomic<BOOL> gboSavedNumLock{FALSE};
void (*gpfnGamePassForTests)(void) = nullptr;

// The hooks that start a game without the menus: DEZOR_GAME_DATA hands over its bytes on the
// first input tick; DEZOR_NET runs the network exchange's stand-in from then until it starts.
const char* gpszGameDataHook = nullptr;
std::atomic<BOOL> gboGameDataHookPending{FALSE};
std::atomic<BOOL> gboNetHookPending{FALSE};
// With both hooks the game data's game comes first, and the network's exchange once that game
// has handed back: a machine that played a game of its own before it joins or hosts.
std::atomic<BOOL> gboNetHookAfterGame{FALSE};

DK_PALETTE_ENTRY gaBasePalette[256];
DK_PALETTE_ENTRY gaBlackPalette[256];
// The language files' images, which the texts point into, live on the main heap.
char* gapLanguageImages[kLanguages];
uint32_t gauLanguageSizes[kLanguages];
BOOL gboLanguageMissingSaid = FALSE;

// Whether there is game data to play: the game's folder on the disc (the registry's CDPath
// followed by "\game", as the game builds it) must exist, or every stage would be missing. Without
// it the program says what it looked for and how to write the demo installation. A registry
// file that DEZOR_REGISTRY names but that does not exist is said first.
BOOL FindGameData()
{
    const std::string registry = DkRegGetFilePath();
    const char* pszNamed = std::getenv("DEZOR_REGISTRY");
    if (pszNamed != nullptr && pszNamed[0] != '\0' && !DkRegFileFound())
        std::fprintf(stderr, "dezor: the registry file %s named by DEZOR_REGISTRY does not exist\n",
                     registry.c_str());
    Loading_BuildGameRoot();
    std::string root = gszGameRoot;
    root.pop_back();
    if (DkIsFolder(root.c_str()))
        return TRUE;
    char szHost[2 * STAGE_PATH_LENGTH];
    const std::string where =
        DkGetHostPath(root.c_str(), szHost, sizeof szHost)
            ? root + " (" + szHost + ")"
            : root + " (drive " + root.substr(0, 2) + " is not in the registry's drive map)";
    const std::string cd = DkRegGetString("CDPath");
    const std::string from =
        cd.empty() ? "CDPath is not set in " + registry : "CDPath=" + cd + " in " + registry;
    const std::string line =
        "no game data found: the game folder " + where + " does not exist (" + from + ")";
    std::fprintf(stderr, "dezor: %s\n", line.c_str());
    std::fprintf(stderr, "dezor: write the demo installation with \"bash tools/play.sh\", or with "
                         "\"dezor-datakit install DIR\" and start the game with "
                         "DEZOR_REGISTRY=DIR/registry.ini\n");
    DkLog(line.c_str());
    return FALSE;
}

void GamePass()
{
    if (gpfnGamePassForTests != nullptr)
        gpfnGamePassForTests();
    else
        GameHandler_Frame();
}

// Whether a game has been gone into (the front end shut down for it) and its hand-back not yet
// taken. Only the main thread changes gboFirstGamePass, so this holds from one pass to the next
// whatever the game's tick does meanwhile.
bool InGame()
{
    return gboFirstGamePass == 0;
}

// The main thread's side of the game's hand-back. The game leaves its stage to the heaps' reset
// of its last frame; when that frame never came (the timer ran on into the idle state first),
// the stage's display, sound and heaps are let go here, before the front end sets its own up
// again on the next pass.
void TakeHandBack()
{
    if (d2d != nullptr && d2d->PrimarySurface.lpSurface != nullptr)
        DkResetAllHeaps();
    gboFrontendNeedsInit = 1;
    gboReturnedFromGame = 1;
    gboFirstGamePass = 1;
    if (gboNetHookAfterGame.exchange(FALSE))
        gboNetHookPending = TRUE;
}

// One pass of the game; boRunning is the flag of its kind, which the game lowers as it hands
// back.
void RunGame(const std::atomic<int32_t>& boRunning)
{
    GamePass();
    if (!boRunning)
        TakeHandBack();
}

// The leaving path: the front end has handed over to the game or the school.
void LeaveForGame()
{
    if (gboGoIntoGame)
    {
        if (!InGame())
        {
            Frontend_Shutdown();
            DkLog("\n\n***************************");
            DkLog("*** GOING INTO THE GAME ***");
            DkLog("***************************\n\n");
        }
        RunGame(gboGoIntoGame);
    }
    else if (gboRallySchool)
    {
        if (!InGame())
        {
            DkLog("_IN_RALLY_SCHOOL: gpDk_Shared_Data, gpGame_Data");
            CopyFrontendDataToGameData(pGameInfo, gpGame_Data);
            Frontend_Shutdown();
            DkLog("\n\n********************************************");
            DkLog("*** GOING INTO THE RALLY SCHOOL FRONTEND ***");
            DkLog("********************************************\n\n");
        }
        RunGame(gboRallySchool);
    }
    else if (InGame() && gboFrontendActive)
    {
        // The game's tick handed back since this pass looked at gboFrontendActive.
        TakeHandBack();
    }
    else
        DkTryBoolFailed(
            DkFormatString("ERROR : The game state %d is not valid", gnFrontendGameState.load()),
            __LINE__, __FILE__);
}

// The five language files from the disc; FALSE when the first is missing.
BOOL LoadLanguages()
{
    for (int n = 0; n < kLanguages; ++n)
    {
        const std::string name = std::string("language\\") + kLanguageFiles[n] + ".txt";
        gapLanguageImages[n] = static_cast<char*>(DkMallocLoadFile(name.c_str(), DKLF_CD));
        gauLanguageSizes[n] = gapLanguageImages[n] != nullptr ? DkGetLastFileSize() : 0;
        if (n == 0 && gapLanguageImages[n] == nullptr)
            return FALSE;
    }
    DkInitialiseLanguageText(kLanguages, kFrontendStrings, gapLanguageImages, gauLanguageSizes);
    return TRUE;
}

// Builds the front end; FALSE when the pass is to end here.
BOOL BuildFrontend()
{
    const BOOL boFirstEntry = gboReturnedFromGame ? FALSE : TRUE;
    Frontend_SetNumLock(TRUE);
    if (!InitialiseFrontend(boFirstEntry))
        return FALSE;
    if (!LoadLanguages())
    {
        // Perhaps a disc still to come: the build is tried again, from nothing, a little later.
        if (!gboLanguageMissingSaid)
            std::fprintf(stderr,
                         "dezor: the menus' texts \"language\\english.txt\" are not on "
                         "the disc (%s); waiting for them\n",
                         DkGetCDPath());
        gboLanguageMissingSaid = TRUE;
        DkLog("The menus' English texts are missing: the front end is built again later");
        DkResetAllHeaps();
        DkSleep(500);
        return FALSE;
    }
    if (boFirstEntry)
    {
        GameInfo_Initialise(pGameInfo);
        GameInfo_LoadConfig();
        pGameInfo->uSessionFlags &= static_cast<uint8_t>(~kAttractDemo);
        uint8_t& uLanguage = pGameInfo->Options.uLanguage;
        if ((uLanguage & kLanguageBits) == kItalian)
            uLanguage = static_cast<uint8_t>(uLanguage & ~kLanguageBits);
        DkSetWipesInstant((pGameInfo->Options.uGraphicsBits & GRAPHICS_WIPES) ? FALSE : TRUE);
    }
    else
    {
        CopyGameDataToFrontendData(gpGame_Data, pGameInfo);
        Network_ResetRemotePlayers(TRUE);
    }
    DkSetLanguage(pGameInfo->Options.uLanguage & kLanguageBits);
    gnFrontendGameState = 0;
    gpMainMenuObjectActor = DkCreateActor(gpFrontendScene);
    gboFrontendNeedsInit = 0;
    return TRUE;
}

// The first frame after a build: the menus, the mixer and the menu tick.
BOOL StartMenus()
{
    gboNetworkGame = FALSE;
    DkSetActivateDispatch(FALSE);
    Network_ResetRemotePlayers(TRUE);
    if (gboLinkOpen && CloseLink())
        gboLinkOpen = FALSE;
    Frontend_ClearOverlayOffset();
    ScreenWipe_Reset();
    if (!Frontend_LoadResources())
    {
        DkSetActivateDispatch(TRUE);
        return FALSE;
    }
    DkLoadPalette("ini\\basepal.pal", gaBasePalette, DKLF_CD);
    std::memset(gaBlackPalette, 0, sizeof gaBlackPalette);
    DkStopAllWipes();
    Frontend_BuildMenus();
    DkInitQSound();
    MenuSound_Initialise();
    if (d2d->nBitsPerPixel == 8)
        DkSetPalette(gaBlackPalette);
    gnFrontendGameState = MENU_TICK_WIPE;
    gnMenuTickPhase = MENU_TICK_WIPE;
    gnStillFramesDrawn = 0;
    DkSetActivateDispatch(TRUE);
    gpFrontendMenu = &gMainMenu;
    DkStartTimerProcedure(MENU_TICK_PERIOD_MS, Frontend_MenuTick, MENU_TICK_RATE);
    gnLastInputTime = DkClock();
    return TRUE;
}

// The menus whose pictures stand still once their items, panels and wipes have come to rest: the
// options branch and its panels. The others turn a model, count a cursor or show what the
// network brings, and draw every tick.
bool IsStillMenu(const DK_MENU* pMenu)
{
    for (const DK_MENU* pStill :
         {&gOptionsMenu, &gGameOptionsMenu, &gRecordsMenu, &gDifficultyMenu, &gGraphicsOptionsMenu,
          &gDetailOptionsMenu, &gDisplayOptionsMenu, &gSoundOptionsMenu})
        if (pMenu == pStill)
            return true;
    return false;
}

// Whether nothing on the screen moves now: the tick only reads keys on a still menu and no
// wipe runs.
bool ScreenAtRest()
{
    return gnMenuTickPhase == MENU_TICK_INPUT && IsStillMenu(gpFrontendMenu.load()) &&
           !DkAnyWipeRunning();
}

// One frame a menu tick; between ticks the main thread has nothing to do but take its
// messages, and waits for the next tick (woken by it) looking at them every few milliseconds.
void DrawFrame()
{
    if (gnFrontendFramesDrawn != 0)
    {
        DkSleepUntilTick(guTicksSeen, kMessageLookMs);
        // A tick that ran while the frame was drawn has been waited for now: the next wait is
        // for the one after it.
        guTicksSeen = DkTicksRun();
        return;
    }
    gnFrontendFramesDrawn = 1;
    guTicksSeen = DkTicksRun();
    // A screen at rest, with no tick's change since a frame drawn at rest was presented, would
    // show that frame again: nothing is drawn, unless the display asks for a frame. The menu
    // tick starts and steps the wipes inside the section, so the screen is judged inside it.
    DkEnterCriticalSection();
    const uint32_t uChanges = guMenuChanges;
    const bool boAtRest = uChanges == guChangesDrawn && ScreenAtRest();
    if (boAtRest && gnStillFramesDrawn > 0 && !DkFrameWanted())
    {
        DkExitCriticalSection();
        return;
    }
    Frontend_Render();
    DkExitCriticalSection();
    if (d2d->nBitsPerPixel == 8)
        Frontend_ApplyPendingPalette();
    DkFlip();
    // Drawing may start a wipe, and a tick may have come meanwhile.
    DkEnterCriticalSection();
    const bool boStillAtRest = boAtRest && ScreenAtRest() && guMenuChanges == uChanges;
    DkExitCriticalSection();
    gnStillFramesDrawn = boStillAtRest ? gnStillFramesDrawn + 1 : 0;
    guChangesDrawn = uChanges;
}

// A notice at the foot of the screen, on a black band: a heading and a line.
void DrawNotice(const char* pszHeading, const char* pszLine)
{
    DK_SURFACE_LOCK lock;
    if (DkLockSurface(&d2d->BackSurface, &lock) == nullptr)
        return;
    const int32_t nBandTop = lock.nHeight * 27 / 32;
    const size_t uRowBytes = static_cast<size_t>(lock.nWidth) * (d2d->nBitsPerPixel / 8);
    for (int32_t y = nBandTop; y < lock.nHeight; ++y)
        std::memset(static_cast<uint8_t*>(lock.pPixels) + y * lock.nPitch, 0, uRowBytes);
    DkUnlockSurface(&d2d->BackSurface);
    const int nX = d2d->nWidth / 16;
    DkDebugText(pszHeading, nX, nBandTop + 8, 0x00FFFFFF);
    DkDebugText(pszLine, nX, nBandTop + 26, 0x00FFFFFF);
}

// A stage the last game could not run is named at the foot of the main menu, on a black band,
// until the next game starts; so is a network game whose session was lost, there and at the link
// menu, where a wait for the host ends.
void DrawGameNotice()
{
    const char* pszFailure = GameFlow_GetStageFailure();
    const BOOL boLost = GameFlow_WasNetworkGameLost();
    const DK_MENU* pMenu = gpFrontendMenu.load();
    if (boLost && (pMenu == &gMainMenu || pMenu == &gLinkDeviceMenu))
    {
        DrawNotice("The network game was lost:", "the other players have gone.");
        return;
    }
    if (pszFailure[0] == '\0' || pMenu != &gMainMenu)
        return;
    DrawNotice("The stage could not be loaded:", pszFailure);
}

bool IsNameEntryMenu(const DK_MENU* pMenu)
{
    return pMenu == &gChampionshipNameEntryMenu || pMenu == &gRallyNameEntryMenu ||
           pMenu == &gTimeTrialNameEntryMenu;
}

// The hooks' moves of the first input tick: the game data's leaves for the start marker, the
// network's for the link menu.
void RunStartHooks()
{
    if (gboGameDataHookPending.exchange(FALSE))
    {
        Frontend_FillGameData(gpszGameDataHook);
        // The hook may start the attract demo in the game data alone: the record is marked as
        // the menus mark it for the demo, so that the demo leaves the configuration file as it
        // was. The game's hand-back clears the mark.
        pGameInfo->uSessionFlags |= gpGame_Data->uSessionFlags & kAttractDemo;
        DkMenu_SetPendingMenu(&gStartMarkerMenu);
        return;
    }
    if (gboNetHookPending.exchange(FALSE) && !NetHook_Begin())
        DkRequestQuitWithFailure();
}

void MenuInput()
{
    gnFrontendGameState = MENU_TICK_INPUT;
    Controls_EnsureKeyboardDefaults();
    // All eighteen, as the game's tick reads them: a test's input script counts its ticks here.
    DkReadAllControllers();
    int nShift = 0;
    gnKeyPressed = Frontend_ReadKeyRepeat(&nShift);
    gnKeyShift = nShift;
    DK_MENU* pMenu = gpFrontendMenu;
    RunStartHooks();
    uint32_t uFlags = 0;
    // The name entries read the keys themselves.
    if (!IsNameEntryMenu(pMenu))
        uFlags = Frontend_KeyToMenuFlags(Frontend_GetPlayerOneControllerPressed());
    BOOL boHookFailed = FALSE;
    uFlags |= NetHook_Tick(pMenu, &boHookFailed);
    if (boHookFailed)
    {
        DkRequestQuitWithFailure();
        return;
    }
    const long nNow = DkClock();
    if (pMenu == &gMainMenu && uFlags == 0)
    {
        if (nNow - gnLastInputTime >= ATTRACT_IDLE_MS)
            Frontend_StartAttractDemo();
    }
    else
        gnLastInputTime = nNow;
    DK_MENU* pNext = DkMenu_HandleInput(pMenu, uFlags);
    if (pNext != nullptr)
    {
        gpFrontendNextMenu = pNext;
        gnMenuTickPhase = MENU_TICK_MOVE;
    }
    if (uFlags != 0 || gnKeyPressed != 0 || pNext != nullptr || gpFrontendMenu.load() != pMenu)
        ++guMenuChanges;
}

void EnterNextMenu()
{
    DK_MENU* pNext = gpFrontendNextMenu;
    DkMenu_Enter(pNext, 0);
    gpFrontendMenu = pNext;
    // A test's input script may time its keys from a menu's entry.
    const char* pszName = Frontend_GetMenuName(pNext);
    if (pszName[0] != '\0')
        DkInputScriptMark(pszName);
    DkMenu_HandleInput(pNext, 0);
    gnMenuTickPhase = MENU_TICK_WIPE_DONE;
}

} // namespace

int Frontend_Update(void)
{
    if (!gboFirstPassDone)
    {
        gboFirstPassDone = TRUE;
        if (!FindGameData())
        {
            DkRequestQuitWithFailure();
            return 0;
        }
        gpszGameDataHook = std::getenv("DEZOR_GAME_DATA");
        gboGameDataHookPending = gpszGameDataHook != nullptr ? TRUE : FALSE;
        gboNetHookPending = NetHook_IsAsked();
        if (gboNetHookPending && gpszGameDataHook != nullptr && gpszGameDataHook[0] != '\0')
        {
            gboNetHookAfterGame = TRUE;
            gboNetHookPending = FALSE;
        }
        else if (gboNetHookPending)
            gboGameDataHookPending = FALSE;
    }
    if (!gboReturnedFromGame)
        Frontend_SaveNumLock();
    if (!gboFrontendActive)
        LeaveForGame();
    else if (InGame())
    {
        // The game hands back from its tick, on the timer thread: here it did so after the last
        // game pass had looked, and the front end is built over nothing of the game's only once
        // the hand-back has been taken.
        TakeHandBack();
    }
    else if (!gboFrontendNeedsInit || BuildFrontend())
    {
        if (gnFrontendGameState == 0)
            StartMenus();
        else
            DrawFrame();
    }
    // A test's input script ends the program when it runs out.
    if (DkInputScriptEnded())
        DkRequestQuit();
    return 0;
}

int Frontend_MenuTick(void)
{
    if (!gfIsActive)
    {
        // The attract demo's count does not run while the program is in the background.
        gnLastInputTime = DkClock();
        return 0;
    }
    // A pan that handed the front end over to the game or the school did so once: from then on
    // the main thread owns the settings, the log and the front end's teardown, and the ticks
    // that fall due before its shutdown stops the timer leave them alone.
    if (!gboFrontendActive)
        return 0;
    gnFrontendFramesDrawn = 0;
    DK_MENU* pMenu = gpFrontendMenu;
    // Every phase but the reading of keys moves the screen; the keys say so themselves.
    if (gnMenuTickPhase != MENU_TICK_INPUT)
        ++guMenuChanges;
    switch (gnMenuTickPhase)
    {
        case MENU_TICK_INPUT:
            MenuInput();
            break;
        case MENU_TICK_MOVE:
            gnFrontendGameState = MENU_TICK_MOVE;
            DkMenu_HandleInput(pMenu, 0);
            // The quit menu stands where the main menu does and is never shown: a pan to it
            // would only hold the bare backdrop still before the window closes, so the program
            // ends on this tick.
            if (gpFrontendNextMenu.load() == &gQuitMenu)
            {
                EnterNextMenu();
                break;
            }
            ScreenWipe_StartFromItem(pMenu, gpFrontendNextMenu);
            gnMenuTickPhase = MENU_TICK_WIPE;
            break;
        case MENU_TICK_WIPE:
        {
            gnFrontendGameState = MENU_TICK_WIPE;
            const int nResult = ScreenWipe_Update();
            DkMenu_HandleInput(pMenu, 0);
            // The flag of the game's kind goes up before the front end lets go, so that the main
            // thread never finds the front end left for nothing.
            if (nResult == WIPE_START_GAME)
            {
                NetHook_GameBegun();
                gboGoIntoGame = 1;
                gboFrontendActive = 0;
            }
            else if (nResult == WIPE_START_SCHOOL)
            {
                DkLog("MENUMOVE_GO_TO_RALLY_SCHOOL: gpDk_Shared_Data, gpGame_Data");
                CopyFrontendDataToGameData(pGameInfo, gpGame_Data);
                gboRallySchool = 1;
                gboFrontendActive = 0;
            }
            else if (nResult == WIPE_IDLE)
                EnterNextMenu();
            break;
        }
        case MENU_TICK_WIPE_DONE:
        {
            gnFrontendGameState = MENU_TICK_WIPE_DONE;
            const int nResult = ScreenWipe_Update();
            DkMenu_HandleInput(pMenu, 0);
            if (nResult == WIPE_IDLE)
                gnMenuTickPhase = MENU_TICK_INPUT;
            break;
        }
        default:
            break;
    }
    // The sound written out for tests (DEZOR_AUDIO_OUT) follows the menu ticks.
    DkRenderQSoundTick(MENU_TICK_RATE);
    return 0;
}

void Frontend_Render(void)
{
    ScreenWipe_Apply();
    if (DkMenu_IsOutsideCallback())
        DkMenu_Draw(gpFrontendMenu);
    DrawGameNotice();
    DkClearZBuffer();
    DkRender3DActorTree(gpFrontendScene, gpFrontendCamera, &gFrontendViewport, 0);
    CarSelect_HideModels();
    MainMenu_HideObjects();
}

void Frontend_Shutdown(void)
{
    // The menu tick runs on until the heaps' reset stops it: the record is saved with it kept out.
    DkEnterCriticalSection();
    Music_Stop();
    if (!(pGameInfo->uSessionFlags & kAttractDemo))
        GameInfo_SaveConfig();
    DkExitCriticalSection();
    DkClearSurface(&d2d->BackSurface);
    DkClearSurface(&d2d->PrimarySurface);
    DkDumpDestructors();
    DkResetAllHeaps();
    gboFirstGamePass = 0;
}

uint32_t Frontend_KeyToMenuFlags(uint32_t uFlags)
{
    switch (gnKeyPressed)
    {
        case DK_VK_ESCAPE:
            return uFlags | MENU_BACK;
        case DK_VK_UP:
            return uFlags | MENU_UP;
        case DK_VK_DOWN:
            return uFlags | MENU_DOWN;
        case DK_VK_LEFT:
            return uFlags | MENU_LEFT;
        case DK_VK_RIGHT:
            return uFlags | MENU_RIGHT;
        case DK_VK_RETURN:
            return uFlags | MENU_SELECT;
        default:
            return uFlags;
    }
}

uint32_t Frontend_GetPlayerOneControllerPressed(void)
{
    const PlayerInfo& player = pGameInfo->aPlayers[0];
    if (static_cast<int32_t>(GameInfo_Get32(player.aControllerType)) == kKeyboardController)
        return 0;
    const int nController = GameInfo_Get16(player.aController);
    if (nController >= DK_MAX_CONTROLLERS)
        return 0;
    const DK_CONTROLLER* pController = DkGetController(nController);
    return pController != nullptr ? pController->uPressed : 0;
}

void Frontend_StartAttractDemo(void)
{
    // One of four equal ranges of the runtime's generator.
    const uint8_t uStage = kDemoStages[DkRand() * 4 / (DK_RAND_MAX + 1)];
    pGameInfo->uSessionFlags |= kAttractDemo;
    GameData& game = *gpGame_Data;
    game.uGameType = static_cast<uint8_t>(game.uGameType & ~0x60 & ~0x1C);
    game.uStageCounters = static_cast<uint8_t>(game.uStageCounters & ~0x3F);
    game.uGameType = static_cast<uint8_t>((game.uGameType & ~0x03) | 2);
    game.uSelection = static_cast<uint8_t>(uStage - 0x10);
    PlayerInfo& player = game.aPlayers[0];
    player.uCarType = static_cast<uint8_t>(player.uCarType & ~0x0F);
    const uint8_t aChoices[SETUP_ITEMS] = {/* TYRES */ 0, /* SUSPENSION */ 1, /* BRAKES */ 1,
                                           /* STEERING */ 1, /* GEAR_RATIO */ 2};
    for (int n = 0; n < SETUP_ITEMS; ++n)
        player.aSetup[n][1] = static_cast<uint8_t>((player.aSetup[n][1] & ~0x07) | aChoices[n]);
    for (int n = 0; n < REPAIR_PARTS; ++n)
        player.aRepair[n][1] = 100;
    DkMenu_SetPendingMenuB(&gStartMarkerMenu);
    CopyFrontendDataToGameData(pGameInfo, gpGame_Data);
}

void GameInfo_SetHardwareDefaults(void)
{
    GameOptions& options = pGameInfo->Options;
    const int nDevices = DkGetNumDisplayDevices();
    options.uDisplayDevice = static_cast<uint8_t>(nDevices > 0 ? nDevices - 1 : 0);
    DkSetDisplayDevice(options.uDisplayDevice);
    struct Defaults
    {
        uint8_t uObjects, u22, u23, uCar;
        bool boWeather, bo3DBitmaps;
        uint8_t uScreen, uDisplayItem;
    };
    static constexpr Defaults kByClass[8] = {
        {1, 2, 2, 2, true, false, 2, 1},  // 0
        {1, 2, 2, 2, true, true, 0, 1},   // 1
        {0, 0, 0, 0, false, false, 0, 0}, // 2
        {0, 0, 0, 0, false, false, 0, 0}, // 3
        {1, 1, 1, 1, true, true, 0, 0},   // 4
        {1, 2, 2, 2, true, true, 2, 1},   // 5: the screen by the 3D device, below
        {0, 0, 0, 0, false, false, 0, 0}, // 6
        {1, 2, 2, 2, true, true, 2, 1},   // 7 and any other class
    };
    const int nClass = DkRegGetHardware();
    const Defaults& d = kByClass[nClass >= 0 && nClass < 7 ? nClass : 7];
    options.uObjectPriority = d.uObjects;
    options.uDetail13 = d.u22;
    options.uDetail14 = d.u23;
    options.uCarResolution = d.uCar;
    options.uGraphicsBits = static_cast<uint8_t>(
        (options.uGraphicsBits & ~(GRAPHICS_WEATHER | GRAPHICS_3D_BITMAPS)) |
        (d.boWeather ? GRAPHICS_WEATHER : 0) | (d.bo3DBitmaps ? GRAPHICS_3D_BITMAPS : 0));
    options.uScreenSize = d.uScreen;
    options.uDisplayItem = d.uDisplayItem;
    if (nClass == 5 && pGameInfo->Network.aLinkDevice[0] == 0)
    {
        if (gboPowerVR)
            options.uScreenSize = options.uDisplayItem = 0;
        else if (!gboDeviceTextureAlpha)
            options.uScreenSize = options.uDisplayItem = 1;
    }
    DkSetEngineOptionA(options.uDisplayItem == 0 ? TRUE : FALSE);
}

BOOL Frontend_IsAtMainMenu(void)
{
    return gpFrontendMenu.load() == &gMainMenu ? TRUE : FALSE;
}

int Frontend_MenuTickIsNotInput(void)
{
    return gnMenuTickPhase != MENU_TICK_INPUT ? 1 : 0;
}

void Frontend_SetNumLock(BOOL boOn)
{
    DkLog("Num lock!");
    DkSetNumLock(boOn);
}

void Frontend_SaveNumLock(void)
{
    gboSavedNumLock = DkGetNumLock();
}

void Frontend_RestoreNumLock(void)
{
    DkLog(DkFormatString("Restoring NumLock to %d", gboSavedNumLock ? 1 : 0));
    DkSetNumLock(gboSavedNumLock);
}

void Frontend_FillGameData(const char* pszHook)
{
    CopyFrontendDataToGameData(pGameInfo, gpGame_Data);
    gpGame_Data->uGameType = static_cast<uint8_t>(gpGame_Data->uGameType | kSingleStageMode);
    gpGame_Data->Options.uObjectPriority = kMiddleObjectDetail;
    if (pszHook != nullptr)
        Frontend_ApplyGameDataHook(pszHook);
}

void Frontend_SetUpControllers(void)
{
    DkSearchForControllers(2);
    Controls_ApplyPlayerKeys();
    Controls_EnsureKeyboardDefaults();
}

int Frontend_ApplyGameDataHook(const char* pszEntries)
{
    int nApplied = 0;
    const char* p = pszEntries;
    while (*p != '\0')
    {
        const char* pEnd = std::strchr(p, ',');
        const size_t uLength = pEnd != nullptr ? static_cast<size_t>(pEnd - p) : std::strlen(p);
        char szEntry[64] = {};
        bool boGood = uLength > 0 && uLength < sizeof(szEntry);
        long nOffset = -1, nValue = -1;
        if (boGood)
        {
            std::memcpy(szEntry, p, uLength);
            char* pAfter = nullptr;
            nOffset = std::strtol(szEntry, &pAfter, 0);
            boGood = pAfter != szEntry && *pAfter == '=';
            if (boGood)
            {
                const char* pValue = pAfter + 1;
                nValue = std::strtol(pValue, &pAfter, 0);
                boGood = pAfter != pValue && *pAfter == '\0';
            }
        }
        if (boGood && nOffset >= 0 && nOffset < DK_GAME_DATA_SIZE && nValue >= 0 && nValue <= 255)
        {
            GameData_SetByte(static_cast<int>(nOffset), static_cast<uint8_t>(nValue));
            ++nApplied;
        }
        else
        {
            std::fprintf(stderr,
                         "DEZOR_GAME_DATA: \"%.*s\" is not offset=value (offset 0 to %d, value 0 "
                         "to 255); left out\n",
                         static_cast<int>(uLength), p, DK_GAME_DATA_SIZE - 1);
        }
        if (pEnd == nullptr)
            break;
        p = pEnd + 1;
    }
    return nApplied;
}

void Frontend_LogCommandLine(char* lpCmdLine)
{
    gnFrontendCommandLineParams = DkParseCommandLine(lpCmdLine);
    DkLog(DkFormatString("Found %d Command Line parameters\n", gnFrontendCommandLineParams));
}

void Frontend_RegisterEntries(void)
{
    GameData_RegisterEntries();
    Network_RegisterEntries();
    NetworkLobby_RegisterEntries();
    Chat_RegisterEntries();
    DK_ENTRIES entries{};
    entries.Frontend_Update = Frontend_Update;
    entries.Frontend_LogCommandLine = Frontend_LogCommandLine;
    DkRegisterEntries(&entries);
}

void Frontend_SetGamePassForTests(void (*pfnGamePass)(void))
{
    gpfnGamePassForTests = pfnGamePass;
}

void Frontend_ResetForTests(void)
{
    gboFirstPassDone = FALSE;
    gboReturnedFromGame = 0;
    gboFirstGamePass = 1;
    gnFrontendGameState = 0;
    gnMenuTickPhase = MENU_TICK_WIPE;
    gnFrontendFramesDrawn = 0;
    gnStillFramesDrawn = 0;
    guChangesDrawn = guMenuChanges;
    gpFrontendMenu = nullptr;
    gpFrontendNextMenu = nullptr;
    gnLastInputTime = 0;
    gnKeyPressed = 0;
    gnKeyShift = 0;
    gboGameDataHookPending = FALSE;
    gboNetHookPending = FALSE;
    gboNetHookAfterGame = FALSE;
    NetHook_ResetForTests();
    gboLanguageMissingSaid = FALSE;
    gpszGameDataHook = nullptr;
    gpfnGamePassForTests = nullptr;
    gboFrontendActive = 1;
    gboGoIntoGame = 0;
    gboFrontendNeedsInit = 1;
    gboRallySchool = 0;
}
