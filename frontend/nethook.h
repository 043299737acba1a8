// A test hook that plays a network game's menus instead of a player, from the environment
// (also usable by hand):
//
//   DEZOR_NET=host:N      a rally hosted on the UDP device, started once N players (2 to 8,
//                         this one included) are in the lobby
//   DEZOR_NET=join        joins the first session the UDP device finds (DEZOR_DPLAY_HOSTS,
//                         DEZOR_DPLAY_PORT), looking again while there is none
//   DEZOR_NET_TIMEOUT=S   seconds to wait for the game to start (default 60)
//
// The players' names are the configuration's. A setting it cannot use, a wait that runs out or
// a step the menus refuse is said in one line on standard error, and the program ends with
// status 1.
#pragma once

#include <cstdint>

#include "engine/common/dk_menu.h"
#include "engine/include/dk_types.h"

// Whether DEZOR_NET asks for a network game.
BOOL NetHook_IsAsked(void);
// Reads the settings and sends the menus to the link menu in a rally with the host's or the
// joiner's players setting; FALSE after a failure was said.
BOOL NetHook_Begin(void);
// This menu tick's moves in the current menu: the menu input flags to add. *pboFailed is set
// once a failure was said.
uint32_t NetHook_Tick(DK_MENU* pMenu, BOOL* pboFailed);
// The menus have handed over to a game: the hook's work is done, and the menus after it are
// the player's.
void NetHook_GameBegun(void);
void NetHook_ResetForTests(void);
