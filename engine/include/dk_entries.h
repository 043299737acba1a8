// What the layers above the engine give it. The engine never calls the front end or the game
// by name: at start-up each registers its entries here (frontend/entry.cpp does it for the
// program), and the engine calls through them. An entry nobody registered answers as an idle
// program would: no front-end pass, no stage, no loading screen, a one-player game. So a test
// registers only what it uses.
#pragma once

#include "engine/include/dk_types.h"

struct DK_ENTRIES
{
    // The front end.
    // One pass of the front end; WinMain calls it while the application is active. Returns 0.
    int (*Frontend_Update)(void);
    // Splits and logs the command line at start-up.
    void (*Frontend_LogCommandLine)(char* lpCmdLine);
    // The game type of the game data (the record under game/data registers it): 0 one player,
    // 1 and 3 two players on one screen (3 with collisions between their cars), 2 two players
    // taking turns; for the game-mode predicates of dk_ff.h.
    int (*GetGameType)(void);
    // Whether the rally school runs (always a one-player game).
    BOOL (*IsRallySchool)(void);
    // The network lobby's side of a network game. The session's name for the game type and
    // the local player's name, into nSize bytes (unregistered: an empty name, and the session
    // keeps its own).
    void (*Network_FormatSessionName)(char* pszOut, int nSize);
    // The chat: a line for the history, received (origin 1) or typed here (0); the history
    // and the input line emptied; a character typed (returns the length before) or the last
    // one taken back; the input line sent to every player as the local player's; line n of
    // the history (0 oldest to 19 newest) and its origin; the input line.
    void (*Chat_AddLine)(const char* pszLine, int nOrigin);
    void (*Chat_Clear)(void);
    int (*Chat_AddChar)(char c);
    void (*Chat_RemoveChar)(void);
    void (*Chat_SendLine)(void);
    void (*Chat_GetLine)(int n, char* pszOut, int nSize, int* pnOrigin);
    void (*Chat_GetInputLine)(char* pszOut, int nSize);
    // Tells the player who asked that the game is running.
    void (*Network_SendGameRunning)(void);
    // A message of the lobby's own that arrived during a stage (joining, settings, lobby
    // state, stage choice), checked whole.
    void (*Network_HandleLobbyMessage)(const void* pData, uint32_t uSize, DPID idFrom);

    // The game.
    // Whether a stage, the school menu or the set-up screen has set up the game display.
    BOOL (*IsGameDisplayReady)(void);
    // Whether the race flow shows its loading screen; texture fonts then blit at once rather
    // than queue behind a scene that is not drawn.
    BOOL (*IsLoadingScreenUp)(void);
    // Whether a stage is running: the game states from the stage's set-up to its end.
    BOOL (*IsStageRunning)(void);
    // Whether the medium-detail car models are in use: the DK3D reader loads car textures at
    // full size then.
    BOOL (*IsMediumDetailCar)(void);
    // The number of cars simulated in the stage (gnNumMechCars); the track drawing lights each
    // car below it. Unregistered: 0.
    int (*GetNumMechCars)(void);
};

// Takes the entries the caller sets; its null members leave those registered before as they
// are, so the front end and the game may each register their own.
void DkRegisterEntries(const DK_ENTRIES* pEntries);
// The registered entries; every member is callable.
const DK_ENTRIES& DkEntries(void);
// Test hook: back to nothing registered.
void DkResetEntries(void);
