// The three game set-up menus: championship, rally and time trial. Each lets the player choose
// cars and gearboxes (and, but for the championship, the players and the country) before the
// name entry. Entering one records its game mode.
#pragma once

#include "engine/common/dk_menu.h"

// GAME_INFO byte 384 bits 0-1.
#define GAME_MODE_CHAMPIONSHIP 0
#define GAME_MODE_RALLY 1
#define GAME_MODE_TIME_TRIAL 2

DK_MENU* ChampionshipSetupMenu_Initialise(DK_MENU* pMenu, uint8_t uArgument);
DK_MENU* RallySetupMenu_Initialise(DK_MENU* pMenu, uint8_t uArgument);
DK_MENU* TimeTrialSetupMenu_Initialise(DK_MENU* pMenu, uint8_t uArgument);
