// The joiner's second network menu: the sessions the link menu found (at most eight), Tab to
// look again, and the join of the one chosen, which goes on to the lobby. Backing out closes the
// link.
#pragma once

#include <cstdint>

#include "engine/common/dk_menu.h"
#include "engine/include/dk_types.h"

#define SESSION_LIST_ITEMS 8
#define SESSION_TEXT_SIZE 60
#define SESSION_STAGE_FLAGS 7

// What a session's name says: the mode (2 time trial, 1 else), the country and the stages.
struct NetSessionInfo
{
    uint8_t uMode;
    uint8_t uCountry;
    BOOL aboStages[SESSION_STAGE_FLAGS];
};

extern char gaszSessionTexts[SESSION_LIST_ITEMS][SESSION_TEXT_SIZE];
extern NetSessionInfo gaSessionInfo[SESSION_LIST_ITEMS];
// The session joined; the lobby reads its record.
extern int gnSelectedSession;

DK_MENU* SessionListMenu_Initialise(DK_MENU* pMenu, uint8_t uArgument);
void SessionListMenu_Handler(DK_MENU* pMenu);
void SessionListMenu_Draw(DK_MENU* pMenu);
void SessionListMenu_Leave(DK_MENU* pMenu, uint8_t uGoingBack);
void SessionListMenu_Exit(DK_MENU* pMenu);

// Reads a session's name (at most SESSION_TEXT_SIZE characters, need not be terminated) into
// its record and its listed text: the host's name and the mode's name in brackets.
void SessionList_Parse(const char* pszName, char* pszText, NetSessionInfo* pInfo);
// The chosen session's record (the first when none was chosen).
const NetSessionInfo& SessionList_GetSelected(void);

void SessionList_ResetForTests(void);
