// The main menu, the hub of the front end: championship, rally, time trial, rally school,
// options, load game and quit. Until its carousel is drawn it shows the chosen item's name
// between two arrows at the foot of the backdrop.
#pragma once

#include "engine/common/dk_menu.h"
#include "engine/include/dk_types.h"

struct DK_ACTOR;

// The actor under the front-end scene that carries the main menu's objects; made at each build.
extern DK_ACTOR* gpMainMenuObjectActor;

// Loads the pictures the menus share: the backdrop the pans cross. FALSE when it is missing:
// that is said on standard error and the program is asked to end as a failure.
BOOL Frontend_LoadResources(void);
// Hides the main menu's objects; each frame shows only those drawn in that frame.
void MainMenu_HideObjects(void);

DK_MENU* MainMenu_Initialise(DK_MENU* pMenu, uint8_t uArgument);
void MainMenu_Handler(DK_MENU* pMenu);
void MainMenu_Draw(DK_MENU* pMenu);
void MainMenu_Leave(DK_MENU* pMenu, uint8_t uGoingBack);
void MainMenu_Exit(DK_MENU* pMenu);
void MainMenu_DrawItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boSelected);
