/*
 * Plays the network menus in place of a player. NetHook_Begin reads DEZOR_NET and
 * DEZOR_NET_TIMEOUT, writes the mode and players bits into pGameInfo and sends the menus to the
 * link menu. After that, NetHook_Tick checks the time limit on each menu tick. Then, by which menu
 * is current, it picks an item and returns the accept flag, or fakes a Tab press. Progress lives
 * in the file's globals, which Begin resets, and every failure goes through Fail, which reports it
 * once and ends the hook.
 */
#include "frontend/nethook.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/dk_timer.h"
#include "engine/pc/input/dk_input.h"
#include "frontend/frontend.h"
#include "frontend/menutree.h"
#include "frontend/netlink.h"
#include "frontend/netlobby.h"
#include "game/data/gameinfo.h"

namespace
{
constexpr int kDefaultTimeoutSeconds = 60;
constexpr int kMaxTimeoutSeconds = 3600;
// The device the hook chooses: the one whose listed name begins so.
constexpr const char* kDevice = "UDP";
constexpr uint8_t kModeBits = 0x03;
constexpr uint8_t kModeRally = 1;
constexpr uint8_t kModeTimeTrial = 2;
// What follows host:N for a time trial rather than a rally.
constexpr const char* kTimeTrialSuffix = ":trial";
constexpr uint8_t kPlayersBits = 0x07;
// A joiner that finds no session looks again this often, in menu ticks.
constexpr int kLookAgainTicks = 20;
// The host starts this many menu ticks after the last player came: a joiner that has not yet
// heard that the session is in its lobby takes the start for one begun without it, and leaves.
constexpr int kStartAfterTicks = 60;

// kOff before Begin, kRunning while the hook drives, and kDone once it has finished, failed or was
// not asked; only kRunning ticks act.
enum class Step
{
    kOff,
    kRunning,
    kDone,
};

Step gStep = Step::kOff;
BOOL gboHost = FALSE;
uint8_t guMode = kModeRally;
int gnPlayersWanted = 0;
uint32_t guStartMs = 0;
uint32_t guTimeoutMs = 0;
bool gboDeviceChosen = false;
bool gboJoined = false;
// The exchange reached the wait menu: a session lost there sends the menus back to the link menu,
// where the player, not the hook, goes on.
bool gboWaited = false;
// Counts ticks for the current menu: in the session list it paces the next look, and in the lobby
// it times the start after the last player came.
int gnTicksWithout = 0;

// Always returns FALSE, so callers write *pboFailed = !Fail(...) to flag the failure; kDone turns
// every later tick into a no-op.
BOOL Fail(const char* pszWhy)
{
    std::fprintf(stderr, "DEZOR_NET: %s\n", pszWhy);
    DkLog(DkFormatString("Network hook: %s", pszWhy));
    gStep = Step::kDone;
    return FALSE;
}

uint32_t Accept(DK_MENU* pMenu, int nItem)
{
    pMenu->nCurrentItem = nItem;
    return DK_MENU_INPUT_ACCEPT;
}

// The order of the checks matters. A return after the wait menu means the session was lost, and a
// return after a device was chosen means the join was refused. Only a first visit chooses the
// device.
uint32_t InLinkMenu(DK_MENU* pMenu, BOOL* pboFailed)
{
    if (gboWaited)
    {
        // *pboFailed stays FALSE here, so the hook stops without flagging a failure and the player
        // carries on from the link menu.
        Fail("the session was lost: back at the link menu");
        return 0;
    }
    if (gboDeviceChosen)
    {
        // Back at the link menu: the join was refused.
        *pboFailed = !Fail("the session found could not be joined");
        return 0;
    }
    if (!pMenu->uAcceptAllowed)
        return 0;
    // Takes the first device whose name starts with UDP; LinkDeviceMenu_ListDevices stores the
    // names upper-cased and fills item n with device n.
    for (int n = 0; n < LINK_DEVICE_ITEMS; ++n)
        if (std::strncmp(gaszLinkDeviceNames[n], kDevice, std::strlen(kDevice)) == 0)
        {
            gboDeviceChosen = true;
            return Accept(pMenu, n);
        }
    *pboFailed = !Fail("the UDP provider cannot be used");
    return 0;
}

uint32_t InSessionList(DK_MENU* pMenu, BOOL* pboFailed)
{
    // -1 means the chosen device could not be used when the link menu was left.
    if (gnLinkDevice == -1)
    {
        *pboFailed = !Fail("the UDP provider cannot be used");
        return 0;
    }
    if (!pMenu->uAcceptAllowed)
        return 0;
    if (gnNumSessions <= 0)
    {
        // On every kLookAgainTicks-th tick without a session, a Tab press is set through
        // gnKeyPressed so that the list looks again.
        if (++gnTicksWithout % kLookAgainTicks == 0)
            gnKeyPressed = DK_VK_TAB;
        return 0;
    }
    gboJoined = true;
    return Accept(pMenu, 0);
}

uint32_t InLobby(DK_MENU* pMenu, BOOL* pboFailed)
{
    if (!gboHost)
        return 0;
    if (gnLinkDevice == -1)
    {
        *pboFailed = !Fail("the UDP provider cannot be used");
        return 0;
    }
    // Network_CreateLocalPlayer sets aInGame to 1, so 0 means the host's player was never created.
    if (pGameInfo->aPlayers[0].aInGame[0] == 0)
    {
        *pboFailed = !Fail("no player could be created in the session");
        return 0;
    }
    // While players are missing the count restarts, so the delay runs from the tick the lobby
    // filled. Wanting 3 players, a third arriving at tick t starts the game at tick t + 60 at the
    // earliest.
    if (gnLobbyPlayers < gnPlayersWanted)
    {
        gnTicksWithout = 0;
        return 0;
    }
    const int nStart = DkMenu_FindItem(pMenu, LOBBY_START_ITEM);
    if (++gnTicksWithout < kStartAfterTicks || !pMenu->uAcceptAllowed || nStart < 0 ||
        !pMenu->aItems[nStart].uEnabled)
        return 0;
    return Accept(pMenu, nStart);
}

const char* TimeOutLine()
{
    if (gboHost)
        return "the players did not all come in time";
    return gboJoined ? "the host's game settings did not come in time" : "no session found in time";
}

} // namespace

BOOL NetHook_IsAsked(void)
{
    const char* pszNet = std::getenv("DEZOR_NET");
    return pszNet != nullptr && pszNet[0] != '\0' ? TRUE : FALSE;
}

BOOL NetHook_Begin(void)
{
    const char* pszNet = std::getenv("DEZOR_NET");
    // This is set first so that an absent or bad request leaves the hook inert; an empty or absent
    // DEZOR_NET is not a failure.
    gStep = Step::kDone;
    if (pszNet == nullptr || pszNet[0] == '\0')
        return TRUE;
    guMode = kModeRally;
    // host:N may end in :trial for a time trial, and nothing else may follow. host:4 and
    // host:4:trial pass, while host:4x and host::trial fail.
    if (std::strncmp(pszNet, "host:", 5) == 0)
    {
        char* pEnd = nullptr;
        const long nPlayers = std::strtol(pszNet + 5, &pEnd, 10);
        if (pEnd != pszNet + 5 && std::strcmp(pEnd, kTimeTrialSuffix) == 0)
        {
            guMode = kModeTimeTrial;
            pEnd += std::strlen(kTimeTrialSuffix);
        }
        if (pEnd == pszNet + 5 || *pEnd != '\0' || nPlayers < 2 ||
            nPlayers > NET_MAX_SESSION_PLAYERS)
            return Fail("host:N needs N from 2 to 8");
        gboHost = TRUE;
        gnPlayersWanted = static_cast<int>(nPlayers);
    }
    else if (std::strcmp(pszNet, "join") == 0)
        gboHost = FALSE;
    else
        return Fail("expected host:N or join");

    long nSeconds = kDefaultTimeoutSeconds;
    if (const char* pszTimeout = std::getenv("DEZOR_NET_TIMEOUT"))
    {
        char* pEnd = nullptr;
        nSeconds = std::strtol(pszTimeout, &pEnd, 10);
        // The whole value must be a number of seconds in range; 3600 s makes 3,600,000 ms, well
        // inside 32 bits.
        if (pEnd == pszTimeout || *pEnd != '\0' || nSeconds < 1 || nSeconds > kMaxTimeoutSeconds)
            return Fail("DEZOR_NET_TIMEOUT needs seconds from 1 to 3600");
    }
    guTimeoutMs = static_cast<uint32_t>(nSeconds) * 1000u;
    guStartMs = DkGetMilliseconds();
    gboDeviceChosen = false;
    gboJoined = false;
    gboWaited = false;
    gnTicksWithout = 0;

    GAME_INFO& info = *pGameInfo;
    // Only the low mode bits and players bits are replaced; the rest of each byte is kept.
    info.uMode = static_cast<uint8_t>((info.uMode & ~kModeBits) | guMode);
    info.uPlayers = static_cast<uint8_t>((info.uPlayers & ~kPlayersBits) |
                                         (gboHost ? NET_PLAYERS_HOST : NET_PLAYERS_JOIN));
    DkMenu_SetPendingMenu(&gLinkDeviceMenu);
    gStep = Step::kRunning;
    return TRUE;
}

uint32_t NetHook_Tick(DK_MENU* pMenu, BOOL* pboFailed)
{
    *pboFailed = FALSE;
    if (gStep != Step::kRunning)
        return 0;
    // Unsigned subtraction keeps the elapsed time right across a wrap of the millisecond counter.
    if (DkGetMilliseconds() - guStartMs > guTimeoutMs)
    {
        *pboFailed = !Fail(TimeOutLine());
        return 0;
    }
    // This is marked before the dispatch, so a later return to the link menu reads as a lost
    // session.
    if (pMenu == &gNetworkWaitMenu)
        gboWaited = true;
    if (pMenu == &gLinkDeviceMenu)
        return InLinkMenu(pMenu, pboFailed);
    if (pMenu == &gSessionListMenu)
        return InSessionList(pMenu, pboFailed);
    if (pMenu == &gNetworkLobbyMenu)
        return InLobby(pMenu, pboFailed);
    return 0;
}

void NetHook_GameBegun(void)
{
    if (gStep == Step::kRunning)
        gStep = Step::kDone;
}

void NetHook_ResetForTests(void)
{
    gStep = Step::kOff;
    gboHost = FALSE;
    guMode = kModeRally;
    gnPlayersWanted = 0;
    gboDeviceChosen = false;
    gboJoined = false;
    gboWaited = false;
    gnTicksWithout = 0;
}
