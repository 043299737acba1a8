// The chat of a network game: the last twenty lines, each marked as received or typed here,
// the input line of at most fifty characters, and the message that carries a line to the
// other players. The lobby reads the keys into the input line and draws the panel; the race's
// message handler and the end-of-stage screen reach the same history through the engine's
// entries, so a line received during a race or typed on a results screen lands here too.
#pragma once

#include "engine/include/dk_types.h"

struct DK_MENU;

#define CHAT_LINES 20
#define CHAT_LINE_SIZE 276
#define CHAT_INPUT_LENGTH 50

// Where a line came from.
#define CHAT_TYPED_HERE 0
#define CHAT_RECEIVED 1

// Line CHAT_LINES - 1 is the newest.
extern char gaszChatLines[CHAT_LINES][CHAT_LINE_SIZE];
extern char gszChatLine[CHAT_INPUT_LENGTH + 1];

// Every line empty and typed here, the input line empty.
void Chat_Clear(void);
// Scrolls the history up by one line and stores the text (cut to the line and terminated) as
// the newest line, with its origin.
void Chat_AddLine(const char* pszText, int nOrigin);
// Appends a character to the input line while it holds fewer than fifty; returns the length
// before.
int Chat_AddChar(char c);
// Removes the input line's last character.
void Chat_RemoveChar(void);
// "name: line" of player 1's name and the input line, as every machine shows it.
void Chat_FormatOwnLine(char* pszOut, int nSize);
// Sends "name: line" (player 1's name) to every player, guaranteed, and empties the input line.
void Chat_SendLine(void);
// Line n's text and origin (n 0 to CHAT_LINES - 1; outside, an empty line typed here).
const char* Chat_GetLine(int n, int* pnOrigin);

// The chat panel of the menu pMenu, shifted right by nSlide pixels of the 640-wide layout: the
// newest line and a hint while the menu has the keys, every line and the input line with a
// blinking cursor while the player types.
void Chat_DrawPanel(DK_MENU* pMenu, int nSlide, BOOL boTyping);

// The chat's members of the engine's entries.
void Chat_RegisterEntries(void);
