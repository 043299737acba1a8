// The name entry of each local player after a set-up menu. The player types a name; the same
// box takes a cheat name, which switches an unlock on or off, and an entry code, which keys the
// hi-score codes of the end-of-stage screens. After the last player's name the settings go to
// the game and the menus move on to the start of the game, the stage select or the network
// link menu.
#pragma once

#include <cstdint>

#include "engine/common/dk_menu.h"
#include "engine/include/dk_types.h"

// The cheat names the box knows.
#define NAME_ENTRY_CHEATS 26

// The local player being named (0 or 1); it lasts from one visit to the next and goes back to
// the first player after the set-up menus, on going back and after the last player.
extern int gnNameEntryPlayer;

DK_MENU* ChampionshipNameEntryMenu_Initialise(DK_MENU* pMenu, uint8_t uArgument);
DK_MENU* RallyNameEntryMenu_Initialise(DK_MENU* pMenu, uint8_t uArgument);
DK_MENU* TimeTrialNameEntryMenu_Initialise(DK_MENU* pMenu, uint8_t uArgument);
void NameEntryMenus_Handler(DK_MENU* pMenu);
void NameEntryMenus_Draw(DK_MENU* pMenu);
void NameEntryMenus_Leave(DK_MENU* pMenu, uint8_t uGoingBack);
void NameEntryMenus_Exit(DK_MENU* pMenu);

// One key of the player's typing, on the menu tick.
void NameEntry_ReadName(DK_MENU* pMenu);
// Whether the text is an entry code: "ZUQ", four digits and their check character. The code's
// number comes back through pnValue (may be NULL).
BOOL NameEntry_IsEntryCode(const char* pszText, int* pnValue);
// Whether the text is a cheat name; one that is switches its unlock, and *pboOn (may be NULL)
// says whether it is on now.
BOOL NameEntry_CheckCheatName(const char* pszText, BOOL* pboOn);
// The set-up menus start the naming again at the first player.
void NameEntry_StartAtFirstPlayer(void);

// The name being entered, and the menus this visit leads back and on to.
const char* NameEntry_GetEditBuffer(void);
DK_MENU* NameEntry_GetBackMenu(void);
DK_MENU* NameEntry_GetForwardMenu(void);
// Test hooks: the current player, and a cheat name in its readable form (list position 1-26).
int NameEntry_GetCurrentPlayer(void);
// The y of the summary's info panel (16.16, before the wipe centre) for the mode: below the car
// in the championship, otherwise wholly above the car's badge at the info panel's point.
int32_t NameEntry_GetSummaryY(int nMode, BOOL boTwoPlayers);
const char* NameEntry_GetCheatNameForTests(int nEntry);
void NameEntry_ResetForTests(void);
