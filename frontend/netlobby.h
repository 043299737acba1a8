// The network lobby: the players in the session with their cars, the chat, the host's choice of
// country (and, in the time trial, stage), the session kept open to joiners while there is
// room, and the host's Start, after which every machine passes to the wait menu. A joiner first
// asks the host what the session is doing; when a game is already running it goes straight to
// the wait menu to join it. Messages are polled, one a tick.
#pragma once

#include <cstdint>

#include "engine/common/dk_menu.h"
#include "engine/include/dk_types.h"

#define LOBBY_START_ITEM 0
#define LOBBY_COUNTRY_ITEM 1
#define LOBBY_STAGE_ITEM 2
#define LOBBY_NAME_SIZE 50
#define LOBBY_ROWS 8

extern BOOL gboLobbyActive;
extern BOOL gboLobbyReceiving;
// A joiner's: the host has answered the state query, and said that its game runs.
extern BOOL gboLobbyStateKnown;
extern BOOL gboLobbyGameRunning;
extern int gnLobbyPlayers;
extern char gaszLobbyNames[LOBBY_ROWS][LOBBY_NAME_SIZE];
// 1 while the menu has the keys, 0 while the player types a chat line.
extern int gnLobbyChatMode;

DK_MENU* NetworkLobbyMenu_Initialise(DK_MENU* pMenu, uint8_t uArgument);
void NetworkLobbyMenu_Handler(DK_MENU* pMenu);
void NetworkLobbyMenu_Draw(DK_MENU* pMenu);
void NetworkLobbyMenu_Leave(DK_MENU* pMenu, uint8_t uGoingBack);
void NetworkLobbyMenu_Exit(DK_MENU* pMenu);
// The chat's keys of this tick (the end of every tick's handler).
void NetworkLobbyMenu_ReadChatKeys(DK_MENU* pMenu);

void NetworkLobby_SendQueryState(void);
void NetworkLobby_SendLobbyOpen(void);
void NetworkLobby_SendStageChoice(int nCountry, int nStage);
// A joiner's three lines from the host's choice: the mode's name, the country, the stage.
void NetworkLobby_ShowStageChoice(int nCountry, int nStage);
// Tells every player that this game runs (the race's answer to a state query).
void Network_SendGameRunning(void);
// A message of the lobby's own that arrived during a stage: the stage choice is shown.
void Network_HandleLobbyMessage(const void* pData, uint32_t uSize, DPID idFrom);

// The lines NetworkLobby_ShowStageChoice made; the country and stage the host last sent.
const char* NetworkLobby_GetChoiceLine(int nLine);
void NetworkLobby_GetLastSent(int* pnCountry, int* pnStage);
// How many countries the host may choose from (byte 42).
int NetworkLobby_GetOpenCountries(void);

void NetworkLobby_RegisterEntries(void);
void NetworkLobby_ResetForTests(void);
