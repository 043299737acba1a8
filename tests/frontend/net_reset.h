// Puts the network menus' state back as the program starts it: no transport hooks, no link,
// no session, lobby, wait or chat lines, neither host nor network game. The tests of the
// network menus and their fuzz target start every case from here.
#pragma once

#include "frontend/chat.h"
#include "frontend/netlink.h"
#include "frontend/netlobby.h"
#include "frontend/netwait.h"
#include "frontend/sessionlist.h"
#include "game/race/netplay.h"
#include "platform/dplay/dplay_internal.h"

inline void ResetNetworkMenus()
{
    DpResetTestHooks();
    LinkDeviceMenu_ResetForTests();
    SessionList_ResetForTests();
    NetworkLobby_ResetForTests();
    NetworkWait_ResetForTests();
    Chat_Clear();
    gboSessionHost = FALSE;
    gboNetworkGame = FALSE;
}
