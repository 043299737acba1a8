// The front end: its main step and its start-up logging. Until its menus exist it shows a test
// card that keeps the settings record, hands it over and starts the game.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"

// One pass of the front end; the engine's message loop calls it while the application is
// active. Returns 0.
int Frontend_Update(void);

// Splits and logs the command line at start-up.
void Frontend_LogCommandLine(char* lpCmdLine);

// The test card's hand-over until the menus choose a game: the record's settings go into the
// game data, then a game of one stage with the middle object detail, then the DEZOR_GAME_DATA
// hook's entries (pszHook, NULL without the hook) over them.
void Frontend_FillGameData(const char* pszHook);
// Test hook behind DEZOR_GAME_DATA: sets game data bytes from "offset=value,..." (decimal or
// 0x hexadecimal; offsets 0 to 1731, values 0 to 255). A malformed entry is reported on
// standard error and left out. Returns the number of bytes set.
int Frontend_ApplyGameDataHook(const char* pszEntries);
// What a game's start does to the controls: the controllers found, both local players' keys
// from their records, and a player whose controller is not there back on its own keyboard.
void Frontend_SetUpControllers(void);

// Registers the front end's entries with the engine (engine/include/dk_entries.h).
void Frontend_RegisterEntries(void);
