// The quit menu, whose entry saves the configuration and ends the program, and the load-game
// menu of the saved championships: the twelve slots with date, car and standing, one of which
// is put back into the record and the game data to start the game at its saved stage.
#pragma once

#include <cstdint>

#include "engine/common/dk_menu.h"
#include "engine/include/dk_types.h"

struct SaveSlotRecord;

// The back item's id, and the first slot item's (which draws the list's panel).
#define LOAD_GAME_BACK_ID 8
#define LOAD_GAME_FIRST_SLOT_ID 99

DK_MENU* QuitMenu_Initialise(DK_MENU* pMenu, uint8_t uArgument);
void QuitMenu_Draw(DK_MENU* pMenu);

DK_MENU* LoadGameSlotSelect_Initialise(DK_MENU* pMenu, uint8_t uArgument);
void LoadGameSlotSelect_Handler(DK_MENU* pMenu);
void LoadGameSlotSelect_Draw(DK_MENU* pMenu);
// The list's point (where the load panel's corner stands) and where the menu's title is centred,
// the middle of that panel, in pixels.
void LoadGame_GetListPixels(const DK_MENU* pMenu, int* pnX, int* pnY);
void LoadGame_GetTitlePixels(const DK_MENU* pMenu, int* pnX, int* pnY);
void LoadGameSlotSelect_Leave(DK_MENU* pMenu, uint8_t uGoingBack);
void LoadGameSlotSelect_Exit(DK_MENU* pMenu);
// A slot item's line (and, when current, its panel and car); the back item's too.
void LoadGameSlotSelect_DrawSlot(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boCurrent);
// Choosing a slot: the saved game goes back into the record and the game data, and the game
// starts.
void LoadGameSlotSelect_LoadSlot(DK_MENU* pMenu, DK_MENU_ITEM* pItem);

// Whether a slot record can be loaded: besides the slot's own check, its country, stage, stage
// count, mode, players, difficulty and cars must be ones the record can hold.
BOOL LoadGame_IsRecordLoadable(const SaveSlotRecord* pRecord);
// Puts a slot record back into the record and the game data (the load action without the menu).
void LoadGame_Apply(const SaveSlotRecord* pRecord);

// Test hooks: the slots listed this visit, a slot's line text, and the panel's and list's place.
int LoadGame_GetValidCount(void);
BOOL LoadGame_IsSlotListed(int nSlot);
void LoadGame_FormatLine(int nSlot, char* pszOut, int nSize);
void LoadGame_FormatBody(int nSlot, char* pszOut, int nSize);
void LoadGame_GetPanelPosition(int32_t* pxX, int32_t* pxY);
void LoadGame_GetListPosition(int32_t* pxX, int32_t* pxY);
void LoadGame_ResetForTests(void);
