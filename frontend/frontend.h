// The front end's main step and menu tick. Frontend_Update runs on every pass of the message
// loop while the program is active: it builds the front end when it is entered, draws one frame
// per menu tick, and once the player has left the menus for a game or the rally school hands
// every pass to the game until it returns. Frontend_MenuTick runs on the timer thread 43 times a
// second: it reads the keys and controllers, feeds the current menu, runs the pans between
// menus, starts the attract demo after a minute without input and performs the moves into the
// game or the school.
//
// The two threads share the state below, the menus and GAME_INFO. The main thread draws inside
// the engine's critical section, so a tick falling due while a frame is drawn runs after it and
// never meets a half-drawn frame; a frames-drawn word lets the main thread draw one frame a tick.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/include/dk_types.h"

struct DK_MENU;

// What the menu tick does next.
#define MENU_TICK_INPUT 1
#define MENU_TICK_WIPE 2
#define MENU_TICK_WIPE_DONE 3
#define MENU_TICK_MOVE 4

// The menu input flags.
#define MENU_LEFT 0x01
#define MENU_RIGHT 0x02
#define MENU_UP 0x04
#define MENU_DOWN 0x08
#define MENU_SELECT 0x10
#define MENU_BACK 0x20

// Milliseconds without input on the main menu before the attract demo starts.
#define ATTRACT_IDLE_MS 60000
// The menu tick: its first tick a period after the start, then 43 a second.
#define MENU_TICK_PERIOD_MS 33
#define MENU_TICK_RATE 43

extern std::atomic<int32_t> gboReturnedFromGame;
extern std::atomic<int32_t> gboFirstGamePass;
// The phase the menu tick ran last (0 before the first tick of a build).
extern std::atomic<int32_t> gnFrontendGameState;
extern std::atomic<int32_t> gnMenuTickPhase;
extern std::atomic<int32_t> gnFrontendFramesDrawn;
// The menu that gets input and is drawn, and the one a running pan leads to.
extern std::atomic<DK_MENU*> gpFrontendMenu;
extern std::atomic<DK_MENU*> gpFrontendNextMenu;
// The C library clock at the last input, and the key the key reader gave this tick.
extern std::atomic<long> gnLastInputTime;
extern std::atomic<int> gnKeyPressed;
extern std::atomic<int> gnKeyShift;

// One pass of the front end; the engine's message loop calls it while the program is active.
// Returns 0.
int Frontend_Update(void);
// One menu tick (the timer's callback). Returns 0.
int Frontend_MenuTick(void);
// Draws one front-end frame: the backdrop at the pan, the current menu, the front-end scene.
void Frontend_Render(void);
// Tears the front end down before a game: music, configuration saved (not in the attract demo),
// surfaces cleared, heaps reset.
void Frontend_Shutdown(void);
// The menu flags of the key read this tick ORed into uFlags.
uint32_t Frontend_KeyToMenuFlags(uint32_t uFlags);
// First-run defaults of the display device and the detail settings by the registry's hardware
// class.
void GameInfo_SetHardwareDefaults(void);
BOOL Frontend_IsAtMainMenu(void);
// 1 unless the menu tick is reading input.
int Frontend_MenuTickIsNotInput(void);
// NumLock: switched on for the menus, and put back as it was when the program quits.
void Frontend_SetNumLock(BOOL boOn);
void Frontend_SaveNumLock(void);
void Frontend_RestoreNumLock(void);
// The newly pressed function bits of local player 1's controller this tick, or 0 when it is a
// keyboard (the keys are read as keys then).
uint32_t Frontend_GetPlayerOneControllerPressed(void);
// Starts the attract demo: a time trial of one of four stages, handed over, with the menus moved
// to the start marker.
void Frontend_StartAttractDemo(void);

// Splits and logs the command line at start-up.
void Frontend_LogCommandLine(char* lpCmdLine);

// Test hooks behind DEZOR_GAME_DATA and DEZOR_NET, and what the tests of a game's start share.
// The hand-over of a game started by the hook: the record's settings into the game data, then a
// game of one stage with the middle object detail, then the hook's entries (pszHook, NULL
// without the hook) over them.
void Frontend_FillGameData(const char* pszHook);
// Sets game data bytes from "offset=value,..." (decimal or 0x hexadecimal; offsets 0 to 1731,
// values 0 to 255). A malformed entry is reported on standard error and left out. Returns the
// number of bytes set.
int Frontend_ApplyGameDataHook(const char* pszEntries);
// What the front end has done to the controls by a game's start: the controllers found, both
// local players' keys from their records, and a player whose controller is not there back on
// its own keyboard.
void Frontend_SetUpControllers(void);

// Registers the front end's entries with the engine (engine/include/dk_entries.h).
void Frontend_RegisterEntries(void);

// Test hooks: the game's pass the leaving path calls (NULL: GameHandler_Frame), and the front
// end's state back to a program's start.
void Frontend_SetGamePassForTests(void (*pfnGamePass)(void));
void Frontend_ResetForTests(void);
