/*
 * Lists the sessions the transport has named, in eight fixed items. Each name is parsed into a
 * listed text and a record; the items past the last session are hidden, and with no sessions a
 * single item leads back to the link-device menu. The handler steps the slide wipe, turns the keys
 * on once the wipe has stopped, and enumerates again on Tab. Leave either joins the session under
 * the cursor or closes the link, and in both cases starts the slide out, by which Draw offsets
 * everything. The texts and records are globals that other screens read.
 */
#include "frontend/sessionlist.h"

#include <cstdio>
#include <cstring>

#include "engine/common/dk_text.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_pal.h"
#include "engine/pc/input/dk_input.h"
#include "engine/pc/network/dk_play.h"
#include "frontend/frontend.h"
#include "frontend/menutree.h"
#include "frontend/netdraw.h"
#include "frontend/netlink.h"
#include "frontend/startup.h"
#include "game/data/gameinfo.h"

// Each item's pszText points into this array, so the array outlives any one listing. FillList
// re-points the items every time.
char gaszSessionTexts[SESSION_LIST_ITEMS][SESSION_TEXT_SIZE];
NetSessionInfo gaSessionInfo[SESSION_LIST_ITEMS];
// Set only once the transport has accepted a join.
int gnSelectedSession = 0;

namespace
{
constexpr int kTextTitle = 215;
constexpr int kTextStatus = 212;
constexpr int kTextSearching = 213;
constexpr int kTextNoSessions = 214;
constexpr int kTextRally = 1;
constexpr int kTextTimeTrial = 120;
constexpr int kModeTimeTrial = 2;
constexpr int kModeOther = 1;
// The name's fields: the mode, the country, the seven stage flags, then the host's name.
constexpr int kCountryChar = 1;
constexpr int kFirstFlagChar = 2;
constexpr int kNameStart = 9;
// The rows of the list in the 480-high layout: 0.325 of the height, then 0.05 apart.
constexpr int kFirstRow = 156;
constexpr int kRowStep = 24;

// Draw subtracts NET_SLIDE_REST, so at rest the screen has no offset.
int32_t gnSlide = NET_SLIDE_REST;
uint8_t guSlideWipe = 0;
// False when the list shows only the "no sessions" item. Leave then closes the link instead of
// joining.
bool gboHaveSessions = false;
int gnSlideElements = 0;
int gnStatusText = kTextStatus;

// Zeroing the arrays gives hidden items empty texts and a parsed record a country of 0 when its
// name carries none.
void ClearList()
{
    std::memset(gaszSessionTexts, 0, sizeof gaszSessionTexts);
    std::memset(gaSessionInfo, 0, sizeof gaSessionInfo);
}

// Every pass first hides and disables all eight items and points them at the lobby, so nothing
// from an earlier, longer list survives. With three sessions, items 0 to 2 are shown and items 3
// to 7 stay hidden.
void FillList(DK_MENU* pMenu)
{
    gboHaveSessions = false;
    for (int n = 0; n < SESSION_LIST_ITEMS; ++n)
    {
        DkMenu_SetItemEnabled(pMenu, n, 0);
        DkMenu_SetItemDisplayed(pMenu, n, 0);
        DkMenu_SetItemSubmenu(pMenu, n, &gNetworkLobbyMenu);
        if (DK_MENU_ITEM* pItem = DkMenu_GetItem(pMenu, n))
            pItem->pszText = gaszSessionTexts[n];
    }
    if (gnNumSessions <= 0)
    {
        gnSlideElements = 1;
        std::snprintf(gaszSessionTexts[0], SESSION_TEXT_SIZE, "%s", DkGetText(kTextNoSessions));
        DkMenu_SetItemEnabled(pMenu, 0, 1);
        DkMenu_SetItemDisplayed(pMenu, 0, 1);
        // Choosing the "no sessions" item leads back to the link-device menu rather than the
        // lobby.
        DkMenu_SetItemSubmenu(pMenu, 0, &gLinkDeviceMenu);
        return;
    }
    gboHaveSessions = true;
    // The list holds at most eight sessions, even when the transport reports more.
    for (int n = 0; n < gnNumSessions && n < SESSION_LIST_ITEMS; ++n)
    {
        const char* pszName = DkGetSessionName(n);
        // A null name is parsed as an empty one: mode 1, country left at 0, no stages, and a text
        // of just the bracketed mode name.
        SessionList_Parse(pszName != nullptr ? pszName : "", gaszSessionTexts[n],
                          &gaSessionInfo[n]);
        DkMenu_SetItemEnabled(pMenu, n, 1);
        DkMenu_SetItemDisplayed(pMenu, n, 1);
    }
    gnSlideElements = gnNumSessions < SESSION_LIST_ITEMS ? gnNumSessions : SESSION_LIST_ITEMS;
}

void SetAllKeys(DK_MENU* pMenu, uint8_t uOn)
{
    DkMenu_SetKeyFlags(pMenu, uOn, uOn, uOn, uOn);
}

// The chosen session joined with the local player. FALSE when the transport refuses either.
bool Join(int nSession)
{
    // A refused join leaves gnSelectedSession as it was.
    if (!DkJoinSession(nSession))
        return false;
    gnSelectedSession = nSession;
    if (!Network_CreateLocalPlayer(FALSE))
        return false;
    // The players are enumerated before the lobby opens, and the joined flag is set only when both
    // steps have succeeded.
    DkEnumPlayers();
    gboJoinedSession = TRUE;
    return true;
}

} // namespace

void SessionList_Parse(const char* pszName, char* pszText, NetSessionInfo* pInfo)
{
    char szName[SESSION_TEXT_SIZE] = {};
    // strncpy into a zero-filled buffer leaves room for the terminator, so a name that is not
    // terminated stops at 59 characters.
    std::strncpy(szName, pszName, SESSION_TEXT_SIZE - 1);
    pInfo->uMode = szName[0] == 'T' ? kModeTimeTrial : kModeOther;
    const char cCountry = szName[kCountryChar];
    // Any other character leaves uCountry as the caller's record had it.
    if (cCountry >= '0' && cCountry <= '7')
        pInfo->uCountry = static_cast<uint8_t>(cCountry - '0');
    else if (cCountry == 'S')
        pInfo->uCountry = 8;
    else if (cCountry == 'B')
        pInfo->uCountry = 9;
    // The flags are read from the zero-filled copy, so a short name gives FALSE for the missing
    // flags. For example, "R21110000Ann#7" gives mode 1, country 2, the first three stages, and
    // the text "Ann" followed by the rally name in brackets.
    for (int n = 0; n < SESSION_STAGE_FLAGS; ++n)
        pInfo->aboStages[n] = szName[kFirstFlagChar + n] == '1' ? TRUE : FALSE;
    // A name too short to hold the fields lists nothing of it.
    const size_t uLength = std::strlen(szName);
    // A name exactly nine characters long also gives an empty host. strcspn stops the host at the
    // first '#' or at the end.
    const char* pszHost = uLength > kNameStart ? szName + kNameStart : "";
    const size_t uHost = std::strcspn(pszHost, "#");
    std::memset(pszText, 0, SESSION_TEXT_SIZE);
    std::snprintf(pszText, SESSION_TEXT_SIZE, "%.*s(%s)", static_cast<int>(uHost), pszHost,
                  DkGetText(pInfo->uMode == kModeTimeTrial ? kTextTimeTrial : kTextRally));
}

const NetSessionInfo& SessionList_GetSelected(void)
{
    // An index outside the list falls back to the first record.
    const int n =
        gnSelectedSession >= 0 && gnSelectedSession < SESSION_LIST_ITEMS ? gnSelectedSession : 0;
    return gaSessionInfo[n];
}

// Lists the sessions that were already counted, without enumerating again. The keys stay off until
// a handler tick finds the slide wipe stopped.
DK_MENU* SessionListMenu_Initialise(DK_MENU* pMenu, uint8_t /*uArgument*/)
{
    gnStatusText = kTextStatus;
    ClearList();
    FillList(pMenu);
    gnSlide = NET_SLIDE_REST;
    SetAllKeys(pMenu, 0);
    return pMenu;
}

void SessionListMenu_Handler(DK_MENU* pMenu)
{
    DkReadAllControllers();
    // While the slide runs the keys stay off. On every tick after it stops, they are turned on.
    if (DkIsWipeRunning(&guSlideWipe))
        gnSlide = DkStepWipe(guSlideWipe);
    else
        SetAllKeys(pMenu, 1);
    if (gnKeyPressed.load() == DK_VK_TAB)
    {
        // Enumeration runs inside the handler, so the keys are off for its length. The list is
        // then rebuilt from scratch.
        SetAllKeys(pMenu, 0);
        gnStatusText = kTextSearching;
        DkEnumSessions();
        gnNumSessions = DkGetNumSessions();
        ClearList();
        FillList(pMenu);
        gnStatusText = kTextStatus;
        SetAllKeys(pMenu, 1);
    }
    Network_SkipDisabledItems(pMenu);
}

void SessionListMenu_Leave(DK_MENU* pMenu, uint8_t uGoingBack)
{
    if (uGoingBack || !gboHaveSessions)
        Network_CloseLink(FALSE);
    else if (!Join(pMenu->aItems[pMenu->nCurrentItem].nId))
    {
        DkLog("The session could not be joined");
        Network_CloseLink(FALSE);
        DkMenu_SetPendingMenu(&gLinkDeviceMenu);
    }
    // The slide out starts whether the menu joined, failed or went back.
    DkStartWipe(&guSlideWipe, DKWIPE_DECELERATE, NET_SLIDE_TICKS, 0, NET_SLIDE_REST, NET_SLIDE_OUT,
                FALSE);
    SetAllKeys(pMenu, 0);
}

void SessionListMenu_Draw(DK_MENU* pMenu)
{
    const int nOffset = gnSlide - NET_SLIDE_REST;
    NetDraw_Background(pMenu, nOffset);
    NetDraw_Print(pMenu, 320 + nOffset, 70, DkGetText(kTextTitle), FONT_WHITTIT, nullptr,
                  DKJ_CENTRE);
    NetDraw_Print(pMenu, 320 + nOffset, 378, DkGetText(gnStatusText), FONT_WHITE, nullptr,
                  DKJ_CENTRE);
    for (int n = 0; n < SESSION_LIST_ITEMS; ++n)
    {
        DK_MENU_ITEM* pItem = DkMenu_GetItem(pMenu, n);
        if (pItem != nullptr && pItem->uDisplayed)
            NetDraw_Item(pMenu, pItem, 320 + nOffset, kFirstRow + kRowStep * n, gaszSessionTexts[n],
                         pMenu->nCurrentItem == n);
    }
}

void SessionListMenu_Exit(DK_MENU* /*pMenu*/)
{
    DkStopWipe(&guSlideWipe);
}

void SessionList_ResetForTests(void)
{
    ClearList();
    gnSelectedSession = 0;
    gnSlide = NET_SLIDE_REST;
    guSlideWipe = 0;
    gboHaveSessions = false;
    gnSlideElements = 0;
    gnStatusText = kTextStatus;
}
