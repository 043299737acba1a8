// The first network menu: the link devices (the transport's service providers) and, for the
// host, the network rate. Leaving it forward opens the chosen device and either creates the
// session and its local player (host) or looks for the sessions of the game (joiner). The
// module also keeps what the network menus share: the open link, the session's state, the
// remote player slots' reset, and the names every machine shows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/common/dk_menu.h"
#include "engine/include/dk_types.h"

struct PlayerInfo;

#define LINK_DEVICE_ITEMS 7
#define LINK_RATE_ITEM 7
#define LINK_DEVICE_NAME_SIZE 30
// The players setting (GAME_INFO byte 386, bits 0-2) of a network game.
#define NET_PLAYERS_HOST 4
#define NET_PLAYERS_JOIN 5
// A session holds at most eight players.
#define NET_MAX_SESSION_PLAYERS 8

// The device opened (-1 none); whether a device is open with a session made or looked for.
extern int gnLinkDevice;
extern BOOL gboLinkOpen;
extern int gnNumLinkDevices;
extern int gnNumSessions;
// 1 while the host's session takes joiners.
extern int gnNetSessionState;
// A joiner's player is in the session.
extern BOOL gboJoinedSession;
extern char gaszLinkDeviceNames[LINK_DEVICE_ITEMS][LINK_DEVICE_NAME_SIZE];

DK_MENU* LinkDeviceMenu_Initialise(DK_MENU* pMenu, uint8_t uArgument);
void LinkDeviceMenu_Handler(DK_MENU* pMenu);
void LinkDeviceMenu_Draw(DK_MENU* pMenu);
void LinkDeviceMenu_Leave(DK_MENU* pMenu, uint8_t uGoingBack);
void LinkDeviceMenu_Exit(DK_MENU* pMenu);
// Items 0-6 from the devices found (names cut at the first space, in capitals).
void LinkDeviceMenu_ListDevices(DK_MENU* pMenu);
// Opens device n and creates the session and its player (host) or looks for sessions.
void LinkDeviceMenu_HostOrJoin(int nDevice);

// Sets the game's session id and empties the seven remote slots; with boGameOver also
// forgets the network game and the session's host.
void Network_ResetRemotePlayers(BOOL boGameOver);
// The session's name: 'T' for the time trial (mode 2), else 'R', a country digit and seven
// stage flags (all '0' here), the host's name and '#'.
void Network_FormatSessionName(char* pszOut, int nSize, int nMode, const char* pszName);
// The name a player is shown by: one character, the car type plus 101 for the host or plus 1
// for a joiner, then the player's name.
void Network_FormatPlayerName(char* pszOut, int nSize, const PlayerInfo& player, BOOL boHost);
// The local player in the session under the name above; the record gets its id and its alive
// word. FALSE when the transport refuses.
BOOL Network_CreateLocalPlayer(BOOL boHost);
// Closes the link when one is open; with boDestroyPlayer the local player leaves first.
void Network_CloseLink(BOOL boDestroyPlayer);
// DirectPlay's send flags the network menus use: guaranteed, and guaranteed at high priority.
#define NET_SEND_GUARANTEED 1u
#define NET_SEND_URGENT 3u
// A message of the catalogue sent to every player; FALSE when the transport refuses it.
BOOL Network_Send(const uint8_t* pMessage, size_t uSize, DWORD dwFlags);
// A message that carries only its type.
BOOL Network_SendEmpty(uint32_t uType, DWORD dwFlags);
// Moves the menu's current item on to the first enabled one.
void Network_SkipDisabledItems(DK_MENU* pMenu);
// The players setting of the record.
int Network_GetPlayersSetting(void);

// The lobby's members of the engine's entries (the session's name during a game).
void Network_RegisterEntries(void);

// Test hook: the module as at start-up.
void LinkDeviceMenu_ResetForTests(void);
