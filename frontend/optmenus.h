// The options branch's own menus: the options menu (game options, records, difficulty), the game
// options menu (graphics, sound, the two players' controllers), the records menu (the three
// records tables) and the difficulty menu. Their items swing in along the front end's arc when a
// menu is entered and out again when it is left; the keys stay off until every swing has ended.
// The title drawer is shared with the panel menus that open from the options.
#pragma once

#include <cstdint>

#include "engine/common/dk_menu.h"
#include "engine/include/dk_types.h"
#include "frontend/fedraw.h"

// The menu's title, faded with the pan, at the top left of the options' place; the title of the
// game options menu and of every panel menu opened from the options.
void GameOptionsMenu_Draw(DK_MENU* pMenu);

// The start routines swing each menu's items in from the start angle (keys off until they rest);
// the step routines step the swings and switch every key on once none runs any more. The
// options and records handlers step theirs in place.
void OptionsMenu_StartItems(DK_MENU* pMenu);
void GameOptionsMenu_StartItems(DK_MENU* pMenu);
void RecordsMenu_StartItems(DK_MENU* pMenu);
void DifficultyMenu_StartItems(DK_MENU* pMenu);
void GameOptionsMenu_StepItems(DK_MENU* pMenu);
void DifficultyMenu_StepItems(DK_MENU* pMenu);

DK_MENU* OptionsMenu_Initialise(DK_MENU* pMenu, uint8_t uReturning);
void OptionsMenu_Handler(DK_MENU* pMenu);
void OptionsMenu_Draw(DK_MENU* pMenu);
void OptionsMenu_Leave(DK_MENU* pMenu, uint8_t uGoingBack);
void OptionsMenu_Exit(DK_MENU* pMenu);
void OptionsMenu_DrawItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boSelected);

DK_MENU* GameOptionsMenu_Initialise(DK_MENU* pMenu, uint8_t uReturning);
// The swings' step, then the current item moved on past items not enabled.
void GameOptionsMenu_Handler(DK_MENU* pMenu);
void GameOptionsMenu_Leave(DK_MENU* pMenu, uint8_t uGoingBack);
void GameOptionsMenu_Exit(DK_MENU* pMenu);
void GameOptionsMenu_DrawItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boSelected);

DK_MENU* RecordsMenu_Initialise(DK_MENU* pMenu, uint8_t uReturning);
void RecordsMenu_Handler(DK_MENU* pMenu);
void RecordsMenu_Draw(DK_MENU* pMenu);
void RecordsMenu_Leave(DK_MENU* pMenu, uint8_t uGoingBack);
void RecordsMenu_Exit(DK_MENU* pMenu);
void RecordsMenu_DrawItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boSelected);

// Entering afresh selects the item of the stored difficulty; the hardest is offered only once
// unlocked (record byte 43 bit 0).
DK_MENU* DifficultyMenu_Initialise(DK_MENU* pMenu, uint8_t uReturning);
void DifficultyMenu_Handler(DK_MENU* pMenu);
void DifficultyMenu_Draw(DK_MENU* pMenu);
void DifficultyMenu_Leave(DK_MENU* pMenu, uint8_t uGoingBack);
void DifficultyMenu_Exit(DK_MENU* pMenu);
void DifficultyMenu_DrawItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boSelected);
// The action of the difficulty items 24, 25 and 26: difficulty 0, 1 or 2 into record byte 32
// bits 3-4; the next game starts again from the first country and stage (byte 384 bits 2-7 and
// byte 385 cleared). The items are plain: the framework then goes back to the options menu.
void DifficultyMenu_SelectItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem);

// Gives the four menus (built by the menu tree with their items and ids) their callbacks, their
// wrapping, every item its drawer and the difficulty items their action; the game options'
// controller items keep theirs. Called after each build of the menus; calling it again changes
// nothing.
void OptionsMenus_SetCallbacks(void);

// Test hooks: where an item of one of the four menus stands now (16.16 screen fractions; FALSE
// for another menu or an id without a slot), a menu's swing records (NULL for another menu),
// whether its swings have all ended, and the state forgotten.
BOOL OptionsMenus_GetItemPosition(const DK_MENU* pMenu, const DK_MENU_ITEM* pItem, int32_t* pxX,
                                  int32_t* pxY);
ItemSwingRecord* OptionsMenus_GetSwingSet(const DK_MENU* pMenu, int* pnCount);
BOOL OptionsMenus_IsSettled(const DK_MENU* pMenu);
void OptionsMenus_ResetForTests(void);
