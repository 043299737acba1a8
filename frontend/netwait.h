// The last network menu: every machine's player record goes to every other, the host waits
// until each joiner says it holds them all, then sends its game settings; each machine takes
// them, marks the game as a network game and leaves the front end for the stage. A joiner that
// came to a running game waits here, saying so, until the host sends the settings before its
// next stage.
#pragma once

#include <cstdint>

#include "engine/common/dk_menu.h"
#include "engine/include/dk_types.h"

extern BOOL gboNetStartPending;
extern BOOL gboGameSettingsSent;
extern int gnWaitPlayerCount;
extern DPID gHostPlayerId;

DK_MENU* NetworkWaitMenu_Initialise(DK_MENU* pMenu, uint8_t uArgument);
void NetworkWaitMenu_Handler(DK_MENU* pMenu);
void NetworkWaitMenu_Draw(DK_MENU* pMenu);
void NetworkWaitMenu_Leave(DK_MENU* pMenu, uint8_t uGoingBack);
void NetworkWaitMenu_Exit(DK_MENU* pMenu);

// The exchange (again) from its start: the remote slots and acknowledgements emptied, the local
// record sent to every player.
void NetworkWait_SendPlayerInfo(void);
void NetworkWait_SendGameSettings(void);
void NetworkWait_SendPlayersKnown(void);
void NetworkWait_NoteAcknowledged(DPID id);
BOOL NetworkWait_AllAcknowledged(void);
// A player record that came from idFrom into the first free remote slot: the slot, or -1 when
// the record claims another player's id, names no car there is, is known already, or no slot
// is free.
int NetworkWait_AddRemotePlayer(const uint8_t* pRecord, DPID idFrom);
BOOL NetworkWait_AllPlayersKnown(void);
// The game starts: a network game of the record's settings, the front end's data handed over.
void Network_StartGameFromMessage(void);

void NetworkWait_ResetForTests(void);
