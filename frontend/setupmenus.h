// The three game set-up menus: championship, rally and time trial. Each lets the player choose
// the cars and gearboxes (and, but for the championship, the players and the country) before
// the name entry; the choices are written into the record on the way out, forwards or back. The
// items swing in along the front end's arc and the info panel slides in beside them.
#pragma once

#include <cstdint>

#include "engine/common/dk_menu.h"
#include "engine/include/dk_types.h"
#include "frontend/carselect.h"
#include "frontend/fedraw.h"

// GAME_INFO byte 384 bits 0-1.
#define GAME_MODE_CHAMPIONSHIP 0
#define GAME_MODE_RALLY 1
#define GAME_MODE_TIME_TRIAL 2

// The item slots of a set-up screen, and the ids of the items in them.
enum SetupSlot
{
    SETUP_SLOT_PLAYERS,
    SETUP_SLOT_CAR_1,
    SETUP_SLOT_GEARBOX_1,
    SETUP_SLOT_CAR_2,
    SETUP_SLOT_GEARBOX_2,
    SETUP_SLOT_COUNTRY,
    SETUP_SLOT_OK,
    SETUP_SLOTS
};
#define SETUP_ID_PLAYERS 1
#define SETUP_ID_CAR_1 2
#define SETUP_ID_CAR_2 3
#define SETUP_ID_GEARBOX_1 4
#define SETUP_ID_GEARBOX_2 5
#define SETUP_ID_COUNTRY 6
#define SETUP_ID_OK 7

// GAME_INFO byte 386 bits 0-2.
#define PLAYERS_ONE 0
#define PLAYERS_NETWORK_HOST 4
#define PLAYERS_NETWORK_JOIN 5
#define SETUP_PLAYER_VALUES 6

// A set-up screen's layout: each slot's swing, the info panel's anchor and style, the items'
// justification, the menu's own background drawer (the name entry draws it behind itself), the
// car view and the car's placement.
struct SetupLayout
{
    ItemSwing aSwings[SETUP_SLOTS];
    FrontendPoint Anchor;
    int nPanelStyle;
    int nJustification;
    DK_MENU_FN pfnBackground;
    DK_RECT CarView;
    CarPlacement Car;
};

DK_MENU* ChampionshipSetupMenu_Initialise(DK_MENU* pMenu, uint8_t uArgument);
DK_MENU* RallySetupMenu_Initialise(DK_MENU* pMenu, uint8_t uArgument);
DK_MENU* TimeTrialSetupMenu_Initialise(DK_MENU* pMenu, uint8_t uArgument);
void ChampionshipSetupMenu_Handler(DK_MENU* pMenu);
void SetupMenus_Handler(DK_MENU* pMenu);
void SetupMenus_Leave(DK_MENU* pMenu, uint8_t uGoingBack);
void SetupMenus_Exit(DK_MENU* pMenu);
void ChampionshipSetupMenu_Draw(DK_MENU* pMenu);
void RallySetupMenu_Draw(DK_MENU* pMenu);
void TimeTrialSetupMenu_Draw(DK_MENU* pMenu);
void SetupMenus_DrawPlayersItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boCurrent);
void SetupMenus_DrawCountryItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boCurrent);
void SetupMenus_DrawOkItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boCurrent);

// The layout of a mode, and the one the last set-up menu entered chose.
const SetupLayout* SetupMenus_GetLayoutOf(int nMode);
const SetupLayout* SetupMenus_GetLayout(void);
// Whether pictures (flags, the players picture) stand in the near place beside the layout's info
// panel (see Frontend_DrawFlag), where its style leaves room for them.
BOOL SetupMenus_PicturesNearPanelOf(const SetupLayout* pLayout);
// Where an item of the set-up screen stands now (16.16 screen fractions); FALSE for an item
// without a slot.
BOOL SetupMenus_GetItemPosition(const DK_MENU_ITEM* pItem, int32_t* pxX, int32_t* pxY);
// The car type at a position of the visit's car list, or -1.
int SetupMenus_GetListedCar(int nPosition);
// An item showing a choice that cannot be taken keeps the OK item from being chosen this frame.
void SetupMenus_BlockOk(void);
// The countries this visit offers (8, 9 or 10) and whether a country may be chosen now.
int SetupMenus_GetCountryCount(void);
BOOL SetupMenus_IsCountryAvailable(int nCountry);
// Whether the players item shows two players on this machine.
BOOL SetupMenus_IsTwoPlayers(void);
// The language text of a country's name.
int SetupMenus_GetCountryNameText(int nCountry);

// Test hooks.
BOOL SetupMenus_IsOkAllowed(void);
void SetupMenus_ResetForTests(void);
