// The main menu, the hub of the front end: championship, rally, time trial, rally school,
// options, load game and quit, shown as a carousel. The chosen mode's label panel and its
// animation picture in the player's language sit over the backdrop, a centre icon marks the
// item and the mode's 3D object spins while its item is chosen.
//
// This module also loads, at each build, every picture the menus share.
#pragma once

#include <cstdint>

#include "engine/common/dk_menu.h"
#include "engine/include/dk_types.h"

struct DK_ACTOR;
struct DK_SURFACE;

#define MAIN_MENU_ITEMS 7
#define MAIN_MENU_MODE_OBJECTS 6
#define MAIN_MENU_ICONS 6
// The objects' spin a drawn frame, 4096 a turn.
#define MAIN_MENU_SPIN_STEP 8
// Ticks the carousel takes to turn to an item.
#define MAIN_MENU_TURN_TICKS 8

// The actor under the front-end scene that carries the main menu's objects; made at each build.
extern DK_ACTOR* gpMainMenuObjectActor;

// The build's pictures, palettes, flags and objects. FALSE when a picture every build needs is
// missing: that is said on standard error and the program is asked to end as a failure.
BOOL Frontend_LoadResources(void);
BOOL MainMenu_LoadGraphics(void);
void MainMenu_LoadObjects(void);
void MainMenu_ResetObjects(void);
void MainMenu_LoadModeObject(int nIndex);
void MainMenu_SpinModeObject(int nIndex, int32_t nStep);
// The item's label panel (with its shadow and animation picture) when the carousel stands at
// the item's angle, in whole degrees.
void MainMenu_DrawModePanel(int32_t xAngle, int nItem);
// Hides the main menu's objects; each frame shows only those drawn in that frame.
void MainMenu_HideObjects(void);

DK_MENU* MainMenu_Initialise(DK_MENU* pMenu, uint8_t uArgument);
void MainMenu_Handler(DK_MENU* pMenu);
void MainMenu_Draw(DK_MENU* pMenu);
// Where the hint along the foot of the screen is centred (justification 34): at (320, 470) of a
// 640x480 screen and in proportion on the others, lifted as far as the text's height needs so
// that none of it is cut off by the screen's foot.
void MainMenu_GetFootPoint(const char* pszText, int* pnX, int* pnY);
void MainMenu_Leave(DK_MENU* pMenu, uint8_t uGoingBack);
void MainMenu_Exit(DK_MENU* pMenu);
void MainMenu_DrawItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boSelected);

// Each item's carousel angle (16.16 turns) and its centre icon.
int32_t MainMenu_GetItemAngle(int nItem);
int MainMenu_GetItemIcon(int nItem);

// Test hooks.
int32_t MainMenu_GetCarouselAngle(void);
int32_t MainMenu_GetSecondValue(void);
BOOL MainMenu_IsLeaving(void);
BOOL MainMenu_IsReady(void);
// The icon-group palette index the menu left with.
int MainMenu_GetLeavingPaletteIndex(void);
DK_ACTOR* MainMenu_GetModeActor(int nIndex);
int32_t MainMenu_GetModeAngle(int nIndex);
BOOL MainMenu_IsModeShown(int nIndex);
DK_SURFACE* MainMenu_GetIcon(int nIcon);
DK_SURFACE* MainMenu_GetAnimation(int nItem);
DK_SURFACE* MainMenu_GetLabels(void);
// The source rectangle of an item's label panel in a language: x, y, w, h.
void MainMenu_GetPanelSource(int nItem, int nLanguage, int16_t anRect[4]);
void MainMenu_ResetForTests(void);
