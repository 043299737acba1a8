// The configuration file (the whole settings record on the hard disk), the three records
// tables kept inside it, and both local players' default keyboard controls.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"
#include "game/data/gameinfo.h"

// The configuration file under the hard-disk root.
#define CONFIG_FILE_NAME "save\\diVevov.cfg"

// Loads the configuration file over the record when it is exactly the record's size (any other
// file is not taken and the hardware type comes from the registry), then applies the display,
// hardware, detail and 3D-bitmap settings to the engine. A file not taken, or one whose fields
// the load changed, is kept beside it as it was (CONFIG_FILE_NAME ".bad"), said on standard
// error and in the log, and left for the front end to show (GameInfo_GetConfigNotice).
void GameInfo_LoadConfig(void);
// The line the player is to be shown of the last load's file, "" when none or once it has been
// shown (the menus say so).
const char* GameInfo_GetConfigNotice(void);
void GameInfo_SetConfigNoticeShown(void);
// Each records table (a championship or rally table, a stage's entry) with a holder whose name
// holds a character the game never writes takes its default; the number of tables changed.
int Records_CheckHolders(GAME_INFO* pInfo);
// Writes the record to the configuration file, except in the attract demo. FALSE when it could
// not be written (logged); the previous file then stays as it was.
BOOL GameInfo_SaveConfig(void);

// Copies the default records tables over the record.
void Records_SetDefaults(GAME_INFO* pInfo);
// The records inserts: the place taken (0-4) or -1; the stage time 1 when stored, else 0. A
// record set marks the game data (byte 24 bit 6) and counts it (byte 25).
int Records_InsertChampionship(const char* pszName, int nCarType, int nTie, int nPoints,
                               int nDifficulty, int nGearbox, int nCheck);
int Records_InsertRallyTime(int nCountry, const char* pszName, int nCarType, int32_t nTotal,
                            int nGearbox, int nCheck);
int Records_SetStageTime(int nCountry, int nStage, const char* pszName, int nCarType,
                         const uint32_t* puSplits, uint32_t uTotal, int nGearbox, int nCheck);
// 1 when none of the option bits that bar records is set in the game data.
BOOL Frontend_TimesMayBeRecorded(const GameData* pData);
// The check character of the entry and hi-score codes for a four-digit number.
char Frontend_CodeCheckDigit(int nNumber);

// The default key of a control for player 0 or 1 (0 for a bit without one).
int Controls_GetDefaultKey(uint32_t uFunction, int nPlayer);
// Maps the nine default keys of the player (0 or 1) into keyboard controller 0 or 1.
void Controls_SetDefaultKeys(int nPlayer);
// Hands both local players' stored function bits and keys to their keyboard controllers.
void Controls_ApplyPlayerKeys(void);
// Puts each local player whose controller is neither a keyboard nor an attached joystick back
// on its own keyboard with the default keys.
void Controls_EnsureKeyboardDefaults(void);
