#include "frontend/frontend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/common/destruct.h"
#include "engine/common/dk_heap.h"
#include "engine/include/dk_entries.h"
#include "engine/pc/3d/3dinit.h"
#include "engine/pc/core/cmd_line.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/main.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/input/dk_input.h"
#include "frontend/netlobby.h"
#include "game/data/config.h"
#include "game/data/gamedata.h"
#include "game/data/handover.h"
#include "game/race/gmhndlr.h"
#include "game/race/loading.h"

namespace
{
// The stage mode (bits 0-1 of the game-type byte) of a game of one stage.
constexpr uint8_t kSingleStageMode = 3;
constexpr uint8_t kMiddleObjectDetail = 2;

constexpr int kVkReturn = 0x0D;

int gnFrontendCommandLineParams = 0;
BOOL gboFrontendDisplayUp = FALSE;
DK_PALETTE_ENTRY gaFrontendPalette[256];
// The next game pass is the first after leaving the test card: the shutdown is still to do.
BOOL gboFirstGamePass = TRUE;
BOOL gboReturnedFromGame = FALSE;
// The first pass keeps the settings record and reads DEZOR_GAME_DATA; with the hook the first
// game starts at once.
BOOL gboFirstEntryDone = FALSE;
const char* gpszGameDataHook = nullptr;
BOOL gboStartAtOnce = FALSE;
// DEZOR_NET: the lobby's stand-in runs its exchange each pass until the game starts.
BOOL gboInNetLobby = FALSE;
// Return starts a game when it goes down, not while it is held from before.
BOOL gboReturnWasHeld = TRUE;
// Escape that left a game does not also quit at the test card: it must come up first.
BOOL gboEscapeFromGame = FALSE;

// Leaves the test card for a game: the controllers found, the players given their controls,
// the settings handed over (a network game's were handed over before its lobby wrote its own)
// and kept on disk, and the game takes the next pass.
void StartGame(BOOL boHandOver)
{
    Frontend_SetUpControllers();
    if (boHandOver)
        Frontend_FillGameData(gpszGameDataHook);
    // The hook starts the attract demo in the game data alone: the record is marked as the
    // menus mark it for the demo, so that the demo leaves the configuration file as it was. The
    // game's hand-back clears the mark.
    pGameInfo->uSessionFlags |= gpGame_Data->uSessionFlags & 1u;
    GameInfo_SaveConfig();
    gboFrontendActive = 0;
    gboGoIntoGame = 1;
}

// The two data roots from the registry: the disc's front-end folder and the installation on
// the hard disk (where the game also finds its cars and the clock's fonts).
void Startup_SetPaths()
{
    const char* pszCd = DkRegGetString("CDPath");
    if (pszCd != nullptr && pszCd[0] != '\0')
        DkSetCDPath((std::string(pszCd) + "\\new_fe").c_str());
    else
    {
        DkSetCDPath("q:\\new_fe");
        DkLog(DkFormatString("\nNO REGISTRY ENTRY : CD path is %s\n", DkGetCDPath()));
    }
    DkLog(DkFormatString("Using '%s' as a CD path\n", DkGetCDPath()));
    const char* pszHd = DkRegGetString("HDPath");
    if (pszHd != nullptr && pszHd[0] != '\0')
        DkSetHardDrivePath(pszHd);
    else
    {
        DkSetHardDrivePath("c:\\velmorra\\divevov");
        DkLog(DkFormatString("\nNO REGISTRY ENTRY : HD path is %s\n", DkGetHardDrivePath()));
    }
    DkLog(DkFormatString("Using '%s' as a HD path\n", DkGetHardDrivePath()));
}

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

// The front end's teardown before a game: its display and everything on the heaps.
void Frontend_Shutdown()
{
    DkDumpDestructors();
    DkResetAllHeaps();
    gboFrontendDisplayUp = FALSE;
    gboFirstGamePass = FALSE;
}

// The game's passes, until it returns to the test card.
void GamePass()
{
    if (gboFirstGamePass)
    {
        Frontend_Shutdown();
        DkLog("\n\n***************************");
        DkLog("*** GOING INTO THE GAME ***");
        DkLog("***************************\n\n");
    }
    GameHandler_Frame();
    if (!gboGoIntoGame)
    {
        // The game leaves its stage to the heaps' reset of its last frame; when that frame
        // never came (the timer ran on into the idle state first), the stage's display, sound
        // and heaps are let go here, before the front end sets its own up again.
        if (d2d != nullptr && d2d->PrimarySurface.lpSurface != nullptr)
            DkResetAllHeaps();
        CopyGameDataToFrontendData(gpGame_Data, pGameInfo);
        gboFrontendNeedsInit = 1;
        gboReturnedFromGame = TRUE;
        gboEscapeFromGame = TRUE;
        gboFirstGamePass = TRUE;
    }
}

// Until the menus exist, the front end shows a test card: colour bars of the 5:6:5 display
// and the program's name.
void DrawTestCard()
{
    DK_SURFACE_LOCK lock;
    if (DkLockSurface(&d2d->BackSurface, &lock) == nullptr)
        return;
    static const uint16_t kBars[8] = {0xFFFF, 0xFFE0, 0x07FF, 0x07E0,
                                      0xF81F, 0xF800, 0x001F, 0x0000};
    for (int32_t y = 0; y < lock.nHeight; ++y)
    {
        uint16_t* row =
            reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(lock.pPixels) + y * lock.nPitch);
        for (int32_t x = 0; x < lock.nWidth; ++x)
            row[x] = y < lock.nHeight * 2 / 3
                         ? kBars[x * 8 / lock.nWidth]
                         : static_cast<uint16_t>((x * 32 / lock.nWidth) * 0x0841);
    }
    DkUnlockSurface(&d2d->BackSurface);
    DkDebugTextLarge("Dravik Dezor", d2d->nWidth / 16, d2d->nHeight * 3 / 4, 0x00FFFFFF);
    // The last game's stage could not be run: the player is told why, on a black band below.
    const char* pszFailure = GameFlow_GetStageFailure();
    if (pszFailure[0] == '\0' || DkLockSurface(&d2d->BackSurface, &lock) == nullptr)
        return;
    const int32_t nBandTop = lock.nHeight * 27 / 32;
    for (int32_t y = nBandTop; y < lock.nHeight; ++y)
        std::memset(static_cast<uint8_t*>(lock.pPixels) + y * lock.nPitch, 0,
                    static_cast<size_t>(lock.nWidth) * 2);
    DkUnlockSurface(&d2d->BackSurface);
    const int nX = d2d->nWidth / 16;
    DkDebugText("The stage could not be loaded:", nX, nBandTop + 8, 0x00FFFFFF);
    DkDebugText(pszFailure, nX, nBandTop + 26, 0x00FFFFFF);
    DkDebugText("Return tries again; Escape leaves.", nX, nBandTop + 44, 0x00FFFFFF);
}
} // namespace

int Frontend_Update(void)
{
    if (!gboFirstEntryDone)
    {
        gboFirstEntryDone = TRUE;
        if (!FindGameData())
        {
            DkRequestQuitWithFailure();
            return 0;
        }
        Startup_SetPaths();
        // The players' default keys are the keyboards' own.
        DkSearchForControllers(2);
        GameInfo_Initialise(pGameInfo);
        GameInfo_LoadConfig();
        gpszGameDataHook = std::getenv("DEZOR_GAME_DATA");
        if (gpszGameDataHook != nullptr)
            gboStartAtOnce = TRUE;
        // Before the display: the link it opens must outlive the display's teardown.
        const NetLobbyStatus net = NetLobby_Begin();
        if (net == NETLOBBY_FAILED)
        {
            DkRequestQuitWithFailure();
            return 0;
        }
        if (net == NETLOBBY_WAITING)
        {
            // The lobby writes the players and the settings it agrees into the game data
            // itself, over the record's.
            Frontend_FillGameData(gpszGameDataHook);
            gboInNetLobby = TRUE;
            gboStartAtOnce = FALSE;
        }
    }
    if (!gboFrontendActive)
    {
        if (gboGoIntoGame)
            GamePass();
        else
            DkTryBoolFailed("ERROR : The game state 0 is not valid", __LINE__, __FILE__);
        // A test's input script still ends the program in a game.
        if (DkInputScriptEnded())
            DkRequestQuit();
        return 0;
    }
    if (!gboFrontendDisplayUp || gboFrontendNeedsInit)
    {
        Startup_SetPaths();
        DkSetActivateDispatch(FALSE);
        DkInitialiseDisplay(gaFrontendPalette, 2, "", DKID_16BIT, DKLF_AS_GIVEN);
        DkInit3D();
        DkSetActivateDispatch(TRUE);
        gboFrontendDisplayUp = TRUE;
        gboFrontendNeedsInit = 0;
    }
    DrawTestCard();
    DkWaitAndFlip();
    if (gboReturnedFromGame)
    {
        // A test's input script may time its keys from the test card's return.
        gboReturnedFromGame = FALSE;
        DkInputScriptMark("card");
    }
    const BOOL boReturnHeld = DkIsKeyHeld(kVkReturn);
    const BOOL boReturnPressed = boReturnHeld && !gboReturnWasHeld;
    gboReturnWasHeld = boReturnHeld;
    if (gboInNetLobby)
    {
        const NetLobbyStatus net = NetLobby_Update();
        if (net == NETLOBBY_FAILED)
            DkRequestQuitWithFailure();
        else if (net == NETLOBBY_START)
        {
            gboInNetLobby = FALSE;
            StartGame(FALSE);
        }
        return 0;
    }
    if (gboStartAtOnce || boReturnPressed)
    {
        gboStartAtOnce = FALSE;
        StartGame(TRUE);
        return 0;
    }
    // The player leaves with Escape (a test, when its input script ends).
    const BOOL boEscapeHeld = DkIsKeyHeld(DK_VK_ESCAPE);
    if (!boEscapeHeld)
        gboEscapeFromGame = FALSE;
    if ((boEscapeHeld && !gboEscapeFromGame) || DkInputScriptEnded())
        DkRequestQuit();
    return 0;
}

void Frontend_FillGameData(const char* pszHook)
{
    CopyFrontendDataToGameData(pGameInfo, gpGame_Data);
    // Until the menus choose a championship, a game is the one stage of the stage selection
    // (stage mode 3: no stage follows it) and hands back to the test card.
    gpGame_Data->uGameType = static_cast<uint8_t>(gpGame_Data->uGameType | kSingleStageMode);
    // The graphics options' middle object detail: the stage's own clip and horizon distances.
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
    DK_ENTRIES entries{};
    entries.Frontend_Update = Frontend_Update;
    entries.Frontend_LogCommandLine = Frontend_LogCommandLine;
    DkRegisterEntries(&entries);
}
