/*
 * Opens the network link behind the network menus. The link device menu lists the engine's service
 * providers as items. Leaving it forward opens the chosen device; for a joiner it then counts the
 * sessions, and for a host it creates a session, the local player and an opening to others, before
 * the lobby or session list. The link state sits in globals that the other network menus and the
 * test hook read. Going back slides the panel out, and the next entry slides it in.
 */
#include "frontend/netlink.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/common/dk_text.h"
#include "engine/include/dk_entries.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/main.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_pal.h"
#include "engine/pc/input/dk_input.h"
#include "engine/pc/network/dk_play.h"
#include "frontend/carselect.h"
#include "frontend/fedraw.h"
#include "frontend/menutree.h"
#include "frontend/netdraw.h"
#include "frontend/startup.h"
#include "game/data/gameinfo.h"
#include "game/race/netmsg.h"
#include "game/race/netplay.h"

// -1 while no device is in use; it is set only after UseLinkDevice succeeds.
int gnLinkDevice = -1;
BOOL gboLinkOpen = FALSE;
int gnNumLinkDevices = 0;
int gnNumSessions = 0;
// 0 until a hosted session is opened to others, then 1, so the opening is asked for only once.
int gnNetSessionState = 0;
BOOL gboJoinedSession = FALSE;
char gaszLinkDeviceNames[LINK_DEVICE_ITEMS][LINK_DEVICE_NAME_SIZE];

namespace
{
// The game's own application id: sessions of other applications are not listed.
constexpr DK_GUID kApplicationGuid = {
    0x5d3e7a21u, 0x64c1u, 0x4b0fu, {0x9a, 0x18, 0x2e, 0x77, 0xd4, 0x03, 0xb6, 0x5c}};
constexpr DPID kToAll = 0;
constexpr int kTextTitle = 207;
constexpr int kTextRate = 206;
constexpr uint8_t kPlayersBits = 0x07;
constexpr uint8_t kModeBits = 0x03;
constexpr int kModeTimeTrial = 2;
// The car-type character of a player's name: the type plus this for the host, plus 1 else.
constexpr int kHostNameBase = 101;
constexpr int kJoinerNameBase = 1;
// The record's bytes at 12 are the player's long name.
constexpr int kLongNameLength = 4;
// The rows of the device items and of the rate item, in the 480-high layout.
constexpr int kDeviceRows[LINK_DEVICE_ITEMS] = {192, 216, 240, 264, 288, 312, 336};
constexpr int kRateRow = 379;

// The slide of the menu's panel: its value, its wipe, and whether the next entry slides in.
int32_t gnSlide = NET_SLIDE_REST;
uint8_t guSlideWipe = 0;
bool gboSlideInNext = false;

void SetAllKeys(DK_MENU* pMenu, uint8_t uOn)
{
    DkMenu_SetKeyFlags(pMenu, uOn, uOn, uOn, uOn);
}

// The session's name for the game's mode and the local player (the race renames its session
// at each stage start with it).
void SessionNameEntry(char* pszOut, int nSize)
{
    Network_FormatSessionName(pszOut, nSize, gpGame_Data->uGameType & kModeBits,
                              gpGame_Data->aPlayers[0].szName);
}

} // namespace

int Network_GetPlayersSetting(void)
{
    return pGameInfo->uPlayers & kPlayersBits;
}

// Every call points the engine at the game's id and clears all remote slots; only at game over are
// the network and host flags dropped too.
void Network_ResetRemotePlayers(BOOL boGameOver)
{
    if (boGameOver)
    {
        gboNetworkGame = FALSE;
        gboSessionHost = FALSE;
    }
    // The engine keeps the pointer: the id lives as long as the program.
    DkSetSessionGuid(reinterpret_cast<const GUID*>(&kApplicationGuid));
    for (PlayerInfo& slot : pGameInfo->Network.aRemote)
    {
        GameInfo_Put32(slot.aPlayerId, 0);
        GameInfo_Put32(slot.aInGame, 0);
        GameInfo_Put32(slot.aJoining, 0);
        GameInfo_Put32(slot.aNetworkSpare, 0);
        slot.szName[0] = '\0';
    }
}

// The name is T for a time trial or R otherwise, then eight '0's, at most PLAYER_NAME_SIZE - 1
// characters of the name, and '#': mode 2 and ANN give T00000000ANN#. snprintf cuts it at nSize,
// and a null name counts as empty.
void Network_FormatSessionName(char* pszOut, int nSize, int nMode, const char* pszName)
{
    if (pszOut == nullptr || nSize <= 0)
        return;
    std::snprintf(pszOut, static_cast<size_t>(nSize), "%c%c%c%c%c%c%c%c%c%.*s#",
                  nMode == kModeTimeTrial ? 'T' : 'R', '0', '0', '0', '0', '0', '0', '0', '0',
                  PLAYER_NAME_SIZE - 1, pszName != nullptr ? pszName : "");
}

void Network_FormatPlayerName(char* pszOut, int nSize, const PlayerInfo& player, BOOL boHost)
{
    if (pszOut == nullptr || nSize <= 0)
        return;
    // Adds the low four bits of the car type to the base: car type 5 gives character 106 for a
    // host and 6 for a joiner, so the first character carries both role and car.
    const int nCar = (player.uCarType & 0x0F) + (boHost ? kHostNameBase : kJoinerNameBase);
    std::snprintf(pszOut, static_cast<size_t>(nSize), "%c%.*s", static_cast<char>(nCar),
                  PLAYER_NAME_SIZE - 1, player.szName);
}

BOOL Network_CreateLocalPlayer(BOOL boHost)
{
    PlayerInfo& player = pGameInfo->aPlayers[0];
    char szShort[2 * PLAYER_NAME_SIZE];
    Network_FormatPlayerName(szShort, sizeof szShort, player, boHost);
    // The four initial bytes go into a zeroed five-byte buffer, so the long name is terminated
    // even when all four are used.
    char szLong[kLongNameLength + 1] = {};
    std::memcpy(szLong, player.szInitials, kLongNameLength);
    DPID id = 0;
    // On failure the player's record is left as it was.
    if (!DkCreatePlayer(szShort, szLong, &id, nullptr))
        return FALSE;
    GameInfo_Put32(player.aPlayerId, id);
    GameInfo_Put32(player.aInGame, 1);
    GameInfo_Put32(player.aJoining, 0);
    GameInfo_Put32(player.aNetworkSpare, 0);
    return TRUE;
}

void Network_CloseLink(BOOL boDestroyPlayer)
{
    // There is nothing to close without a device and an open link. The flag clears only when
    // CloseLink succeeds, so a failed close leaves the link marked open.
    if (gnLinkDevice == -1 || !gboLinkOpen)
        return;
    if (boDestroyPlayer)
        DkDestroyPlayer(GameInfo_Get32(pGameInfo->aPlayers[0].aPlayerId));
    if (CloseLink())
        gboLinkOpen = FALSE;
}

BOOL Network_Send(const uint8_t* pMessage, size_t uSize, DWORD dwFlags)
{
    return DkSendData(pMessage, static_cast<DWORD>(uSize), dwFlags, kToAll) ? TRUE : FALSE;
}

BOOL Network_SendEmpty(uint32_t uType, DWORD dwFlags)
{
    uint8_t aMessage[NETMSG_SIZE_EMPTY];
    // NetMsg_WriteEmpty fills the buffer and returns the length to send.
    return Network_Send(aMessage, NetMsg_WriteEmpty(uType, aMessage), dwFlags);
}

// Moves the current item forward, wrapping, to the first enabled one: with seven items, current 5,
// and items 5 and 6 disabled, it lands on 0. With no enabled item, or no items, the current item
// is kept.
void Network_SkipDisabledItems(DK_MENU* pMenu)
{
    const int nCount = pMenu->nItemCount;
    for (int n = 0; n < nCount; ++n)
    {
        const int nItem = (pMenu->nCurrentItem + n) % nCount;
        if (pMenu->aItems[nItem].uEnabled)
        {
            pMenu->nCurrentItem = nItem;
            return;
        }
    }
}

DK_MENU* LinkDeviceMenu_Initialise(DK_MENU* pMenu, uint8_t /*uArgument*/)
{
    gnNetSessionState = 0;
    gboLinkOpen = FALSE;
    gnLinkDevice = -1;
    gnNumLinkDevices = 0;
    gnNumSessions = 0;
    gboJoinedSession = FALSE;
    Frontend_ForgetLastFlag();
    CarSelect_ForgetLastCar();
    // The role comes from the players setting, and the parent makes going back lead to the name
    // entry of the game's mode.
    gboSessionHost = Network_GetPlayersSetting() == NET_PLAYERS_HOST ? TRUE : FALSE;
    DkMenu_SetParent(pMenu, (pGameInfo->uMode & kModeBits) == kModeTimeTrial
                                ? &gTimeTrialNameEntryMenu
                                : &gRallyNameEntryMenu);
    LinkDeviceMenu_ListDevices(pMenu);
    Frontend_SelectPalette(0, PALETTE_GROUP_NETWORK);
    // A panel that left by going back slides in from off the screen, and otherwise appears at
    // rest; keys stay off until the handler sees the wipe end.
    if (gboSlideInNext)
        DkStartWipe(&guSlideWipe, DKWIPE_DECELERATE, NET_SLIDE_TICKS, 0, NET_SLIDE_OUT,
                    NET_SLIDE_REST, FALSE);
    else
        gnSlide = NET_SLIDE_REST;
    gboSlideInNext = false;
    SetAllKeys(pMenu, 0);
    return pMenu;
}

void LinkDeviceMenu_ListDevices(DK_MENU* pMenu)
{
    // Every device item is hidden first, so only as many items as the engine lists providers are
    // shown; the rate item is shown only to a host.
    for (int n = 0; n < LINK_DEVICE_ITEMS; ++n)
    {
        DkMenu_SetItemEnabled(pMenu, n, 0);
        DkMenu_SetItemDisplayed(pMenu, n, 0);
        gaszLinkDeviceNames[n][0] = '\0';
    }
    DkMenu_SetItemEnabled(pMenu, LINK_RATE_ITEM, gboSessionHost ? 1 : 0);
    DkMenu_SetItemDisplayed(pMenu, LINK_RATE_ITEM, gboSessionHost ? 1 : 0);
    DkSetNormalPriority();
    DkEnumServiceProviders();
    gnNumLinkDevices = DkGetNumServiceProviders();
    DK_MENU* pNext = gboSessionHost ? &gNetworkLobbyMenu : &gSessionListMenu;
    for (int n = 0; n < LINK_DEVICE_ITEMS && n < gnNumLinkDevices; ++n)
    {
        char* pszName = gaszLinkDeviceNames[n];
        const char* pszProvider = DkGetServiceProviderName(n);
        // A name keeps at most 29 characters, cut at its first space and upper-cased, so Tcp over
        // ip becomes TCP.
        std::snprintf(pszName, LINK_DEVICE_NAME_SIZE, "%.29s",
                      pszProvider != nullptr ? pszProvider : "");
        if (char* pSpace = std::strchr(pszName, ' '))
            *pSpace = '\0';
        for (char* p = pszName; *p != '\0'; ++p)
            *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        DkMenu_SetItemEnabled(pMenu, n, 1);
        DkMenu_SetItemDisplayed(pMenu, n, 1);
    }
    // Every device item leads to the lobby for a host and to the session list for a joiner.
    for (int n = 0; n < LINK_DEVICE_ITEMS; ++n)
        DkMenu_SetItemSubmenu(pMenu, n, pNext);
}

void LinkDeviceMenu_Handler(DK_MENU* pMenu)
{
    DkReadAllControllers();
    // While the slide runs, gnSlide follows it and the keys stay off; once it ends, they are
    // switched on each tick.
    if (DkIsWipeRunning(&guSlideWipe))
        gnSlide = DkStepWipe(guSlideWipe);
    else
        SetAllKeys(pMenu, 1);
    Network_SkipDisabledItems(pMenu);
}

void LinkDeviceMenu_Leave(DK_MENU* pMenu, uint8_t uGoingBack)
{
    if (uGoingBack)
    {
        // Going back closes the link and slides the panel out, and the flag makes the next entry
        // slide in.
        if (CloseLink())
            gboLinkOpen = FALSE;
        DkStartWipe(&guSlideWipe, DKWIPE_DECELERATE, NET_SLIDE_TICKS, 0, NET_SLIDE_REST,
                    NET_SLIDE_OUT, FALSE);
        gboSlideInNext = true;
    }
    else
    {
        // The rate item's value is 0-based; the stored rate, like the drawn one, is one more.
        if (gboSessionHost)
            pGameInfo->Network.uSendRate =
                static_cast<uint8_t>(DkMenu_GetItemValue(pMenu, LINK_RATE_ITEM) + 1);
        // The device's own dialogs (an address to call) need the system's surface and the
        // pointer.
        DkFlipToGDISurface();
        DkShowCursor(TRUE);
        LinkDeviceMenu_HostOrJoin(pMenu->aItems[pMenu->nCurrentItem].nId);
        DkShowCursor(FALSE);
        DkRestoreGameWindow();
    }
    SetAllKeys(pMenu, 0);
}

void LinkDeviceMenu_HostOrJoin(int nDevice)
{
    // An open link is closed and DkInitPlay run again first; if the close fails, the link stays
    // open and nothing more is done.
    if (gnLinkDevice != -1 && gboLinkOpen && CloseLink())
    {
        gboLinkOpen = FALSE;
        DkInitPlay();
    }
    if (gboLinkOpen)
        return;
    const int nPlayers = Network_GetPlayersSetting();
    if (nPlayers != NET_PLAYERS_HOST && nPlayers != NET_PLAYERS_JOIN)
        return;
    if (!UseLinkDevice(nDevice))
    {
        // -1 tells the next menus and the test hook that the device could not be used.
        gnLinkDevice = -1;
        return;
    }
    Network_ResetRemotePlayers(FALSE);
    gnLinkDevice = nDevice;
    if (nPlayers == NET_PLAYERS_JOIN)
    {
        DkEnumSessions();
        gnNumSessions = DkGetNumSessions();
        gboLinkOpen = TRUE;
        return;
    }
    char szSession[DK_DP_SESSION_NAME_LENGTH];
    Network_FormatSessionName(szSession, sizeof szSession, pGameInfo->uMode & kModeBits,
                              pGameInfo->aPlayers[0].szName);
    DkCreateSession(szSession, NET_MAX_SESSION_PLAYERS);
    gboLinkOpen = TRUE;
    GameInfo_Put32(pGameInfo->Network.aLinkDevice, static_cast<uint32_t>(nDevice));
    // If the player cannot be created, the session and open link remain, but others are never let
    // in.
    if (!Network_CreateLocalPlayer(TRUE))
        return;
    if (gnNetSessionState == 0 && AllowOthersToJoinSession(TRUE))
        gnNetSessionState = 1;
}

void LinkDeviceMenu_Draw(DK_MENU* pMenu)
{
    // At rest the offset is 0; fully out it is 612 layout pixels, which puts the panel's left edge
    // past the 640-wide layout.
    const int nOffset = gnSlide - NET_SLIDE_REST;
    NetDraw_Background(pMenu, nOffset);
    NetDraw_Print(pMenu, 320 + nOffset, 70, DkGetText(kTextTitle), FONT_WHITTIT, nullptr,
                  DKJ_CENTRE);
    for (int n = 0; n < LINK_DEVICE_ITEMS; ++n)
    {
        DK_MENU_ITEM* pItem = DkMenu_GetItem(pMenu, n);
        if (pItem != nullptr && pItem->uDisplayed)
            NetDraw_Item(pMenu, pItem, 320 + nOffset, kDeviceRows[n], gaszLinkDeviceNames[n],
                         pMenu->nCurrentItem == n);
    }
    DK_MENU_ITEM* pRate = DkMenu_GetItem(pMenu, LINK_RATE_ITEM);
    if (pRate != nullptr && pRate->uDisplayed)
    {
        char szRate[64];
        std::snprintf(szRate, sizeof szRate, "%s: %d", DkGetText(kTextRate), pRate->nValue + 1);
        NetDraw_Item(pMenu, pRate, 320 + nOffset, kRateRow, szRate,
                     pMenu->nCurrentItem == DkMenu_FindItem(pMenu, LINK_RATE_ITEM));
    }
}

void LinkDeviceMenu_Exit(DK_MENU* /*pMenu*/)
{
    DkStopWipe(&guSlideWipe);
}

// Hands the engine SessionNameEntry; the other entries stay zeroed by the value initialisation.
void Network_RegisterEntries(void)
{
    DK_ENTRIES entries{};
    entries.Network_FormatSessionName = SessionNameEntry;
    DkRegisterEntries(&entries);
}

void LinkDeviceMenu_ResetForTests(void)
{
    gnLinkDevice = -1;
    gboLinkOpen = FALSE;
    gnNumLinkDevices = 0;
    gnNumSessions = 0;
    gnNetSessionState = 0;
    gboJoinedSession = FALSE;
    gnSlide = NET_SLIDE_REST;
    guSlideWipe = 0;
    gboSlideInNext = false;
    std::memset(gaszLinkDeviceNames, 0, sizeof gaszLinkDeviceNames);
}
