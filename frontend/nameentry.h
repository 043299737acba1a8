// The name entry of each local player after a set-up menu. Until typing is taken, Return keeps
// the name shown and Escape goes back; after the last player's name the settings go to the game
// and the menus move on to the start of the game (in a time trial with the country's first
// stage ticked) or to the network link menu.
#pragma once

#include "engine/common/dk_menu.h"

// The local player being named (0 or 1); reset by going back and after the last player.
extern int gnNameEntryPlayer;

DK_MENU* ChampionshipNameEntryMenu_Initialise(DK_MENU* pMenu, uint8_t uArgument);
DK_MENU* RallyNameEntryMenu_Initialise(DK_MENU* pMenu, uint8_t uArgument);
DK_MENU* TimeTrialNameEntryMenu_Initialise(DK_MENU* pMenu, uint8_t uArgument);
void NameEntryMenus_Handler(DK_MENU* pMenu);
void NameEntryMenus_Draw(DK_MENU* pMenu);

// The name being entered, and the menus this visit leads back and on to.
const char* NameEntry_GetEditBuffer(void);
DK_MENU* NameEntry_GetBackMenu(void);
DK_MENU* NameEntry_GetForwardMenu(void);
