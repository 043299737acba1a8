/*
 * Runs the network lobby menu for both the host and a joiner. Each tick it polls one transport
 * message, refreshes the player list from the session, and then reads the chat keys after the
 * role's own handler. The host's handler limits the country and stage items to the record's
 * progress, sends a stage choice whenever either value changes, and opens or closes the session to
 * joiners by player count. Its forward Leave writes the choice into the record and sends the start
 * message. A joiner first queries the host's state and acts on chat, stage choices or start only
 * after the host answers with lobby-open or game-running. Drawing reads the same module state,
 * offset by the slide wipe that a forward leave starts.
 */
#include "frontend/netlobby.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/common/dk_text.h"
#include "engine/include/dk_entries.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_pal.h"
#include "engine/pc/input/dk_input.h"
#include "engine/pc/network/dk_play.h"
#include "frontend/chat.h"
#include "frontend/fedraw.h"
#include "frontend/frontend.h"
#include "frontend/menutree.h"
#include "frontend/netdraw.h"
#include "frontend/netlink.h"
#include "frontend/sessionlist.h"
#include "frontend/startup.h"
#include "game/data/cartable.h"
#include "game/data/gameinfo.h"
#include "game/data/handover.h"
#include "game/race/netmsg.h"
#include "game/race/netplay.h"

// Set TRUE by Initialise and FALSE when a joiner's session is lost; while FALSE the handler does
// nothing and no panel is drawn.
BOOL gboLobbyActive = FALSE;
// Gates every poll of the transport; cleared when passing to the wait menu or on the host's
// forward leave, so the lobby stops taking messages from then on.
BOOL gboLobbyReceiving = FALSE;
BOOL gboLobbyStateKnown = FALSE;
BOOL gboLobbyGameRunning = FALSE;
// Filled each tick by ReadPlayers, clamped to zero when the session reports a negative count.
int gnLobbyPlayers = 0;
char gaszLobbyNames[LOBBY_ROWS][LOBBY_NAME_SIZE];
int gnLobbyChatMode = 1;

namespace
{
constexpr int kModeRally = 1;
constexpr int kModeTimeTrial = 2;
constexpr uint8_t kModeBits = 0x03;
// Text ids handed to DkGetText; a country's text is kTextFirstCountry plus its index, except
// country 9.
constexpr int kTextRally = 1;
constexpr int kTextStage = 2;
constexpr int kTextFirstCountry = 34;
constexpr int kTextSecretCountry = 201;
constexpr int kTextTimeTrial = 120;
constexpr int kTextCountry = 205;
constexpr int kTextTitle = 216;
constexpr int kTextStart = 217;
constexpr int kTextHostWaiting = 220;
constexpr int kTextJoinerWaiting = 221;
// A session of more than seven is closed to joiners.
constexpr int kOpenBelow = 8;
constexpr int kCountries = 8;
// The stage value shown as the super special stage.
constexpr int kSuperSpecialStage = 6;
// The name's first character: the car type plus 101 for the host, plus 1 for a joiner.
constexpr int kHostMark = 100;
// A badge in a player's row, in the 640 x 480 layout: its size, and how far above the row.
constexpr int kBadgeWidth = 33, kBadgeHeight = 22, kBadgeRise = 3;
// The part of the car's maker picture the row shows: the emblem at the left end of the plate
// along the picture's top, in the badge's proportions. The rest of the picture is the ground the
// car select stands the turning car on, and the whole of it squeezed into a row is a smudge.
constexpr DK_RECT kBadgeEmblem = {0, 0, 45, 30};

// The slide's position; the draw subtracts NET_SLIDE_REST, so the offset is 0 at rest and grows as
// the forward wipe runs.
int32_t gnSlide = NET_SLIDE_REST;
uint8_t guSlideWipe = 0;
// The menu keys are switched on once, on the first tick the wipe is not running.
bool gboKeysOn = false;
// Set by every leave path; after it the handler, the chat keys and the panels stop.
bool gboLeaving = false;
// The chat reads keys only after one tick with no key held, so a key already down on entry or
// across a Tab is not taken as typing.
bool gboChatArmed = false;
// The country and stage the host last sent, compared each tick so a choice is sent only when it
// changes.
int gnLastCountry = 0;
int gnLastStage = 0;
int gnModeText = kTextRally;
// A joiner's three display lines, written by NetworkLobby_ShowStageChoice.
char gszModeLine[64];
char gszCountryLine[96];
char gszStageLine[64];

// The low two bits of the mode byte: 1 is the rally, 2 the time trial.
int Mode()
{
    return pGameInfo->uMode & kModeBits;
}

// The countries opened in the record (byte 42's high nibble), at most the eight there are.
int OpenCountries()
{
    // The nibble is promoted to int before std::min, so 0xA0 gives 10 and is capped to 8.
    return std::min(pGameInfo->uProgress >> 4, kCountries);
}

bool IsOpen(int nCountry)
{
    return nCountry < OpenCountries();
}

int CountryText(int nCountry)
{
    // Country 3 gives text 37; country 9 has its own text.
    return nCountry == 9 ? kTextSecretCountry : kTextFirstCountry + nCountry;
}

DK_MENU_ITEM* Item(DK_MENU* pMenu, int nId)
{
    // May return null for an absent item; every caller here checks before touching it.
    return DkMenu_GetItem(pMenu, nId);
}

int ItemValue(DK_MENU* pMenu, int nId)
{
    const DK_MENU_ITEM* pItem = Item(pMenu, nId);
    return pItem != nullptr ? pItem->nValue : 0;
}

// An item's count of values, its value lowered into it.
void SetCount(DK_MENU* pMenu, int nId, int nCount)
{
    DK_MENU_ITEM* pItem = Item(pMenu, nId);
    if (pItem == nullptr)
        return;
    // A count of 0 becomes 1; a value of 5 with a count of 4 is lowered to 3.
    pItem->nValueCount = std::max(nCount, 1);
    if (pItem->nValue >= pItem->nValueCount)
        pItem->nValue = pItem->nValueCount - 1;
    if (pItem->nValue < 0)
        pItem->nValue = 0;
}

void ShowItem(DK_MENU* pMenu, int nId, bool boShown)
{
    // Enabled and displayed always change together, so a hidden item cannot be selected.
    DkMenu_SetItemEnabled(pMenu, nId, boShown ? 1 : 0);
    DkMenu_SetItemDisplayed(pMenu, nId, boShown ? 1 : 0);
}

void SetKeys(DK_MENU* pMenu, bool boAll)
{
    const uint8_t u = boAll ? 1 : 0;
    // The first three key flags follow boAll and the fourth is always on, so a joiner gets 0, 0,
    // 0, 1.
    DkMenu_SetKeyFlags(pMenu, u, u, u, 1);
}

void KeysOff(DK_MENU* pMenu)
{
    DkMenu_SetKeyFlags(pMenu, 0, 0, 0, 0);
}

// The highest stage flag set among bits 1-6 of a progress byte (6 down to 1), or 0.
int HighestStage(uint8_t uFlags)
{
    // Bit 0 is never tested: 0x14 gives 4, while 0x01 gives 0.
    for (int n = 6; n >= 1; --n)
        if (uFlags & (1u << n))
            return n;
    return 0;
}

// The stage count the host may choose from for a country outside the rally.
int StageCount(int nCountry)
{
    // A closed country offers one stage and an even one six. An odd country offers seven only when
    // bits 1-3 of the first unlock byte reach (n + 2) / 2. With those bits at 2, country 3 needs 2
    // and gets 7, while country 5 needs 3 and gets 6.
    if (!IsOpen(nCountry))
        return 1;
    if (nCountry % 2 == 0)
        return 6;
    const int nSuperSpecials = (pGameInfo->aUnlockBits[0] >> 1) & 7;
    return nSuperSpecials < (nCountry + 2) / 2 ? 6 : 7;
}

// The players' names as the session lists them.
void ReadPlayers()
{
    // The players are re-enumerated before counting. Rows past the count are emptied, a null name
    // becomes empty, and names are cut to LOBBY_NAME_SIZE.
    DkEnumPlayers();
    gnLobbyPlayers = std::max(DkGetNumPlayers(), 0);
    for (int n = 0; n < LOBBY_ROWS; ++n)
    {
        const char* pszName = n < gnLobbyPlayers ? DkGetPlayerShortName(n) : nullptr;
        std::snprintf(gaszLobbyNames[n], LOBBY_NAME_SIZE, "%s", pszName != nullptr ? pszName : "");
    }
}

// A joiner that cannot stay: the local player leaves, the link closes, the link menu next.
void LeaveToLinkMenu(DK_MENU* pMenu)
{
    // Keys off and gboLeaving come before the close, so nothing more is handled or drawn in the
    // lobby; TRUE makes the local player leave the session first.
    KeysOff(pMenu);
    gboLeaving = true;
    Network_CloseLink(TRUE);
    DkMenu_SetPendingMenu(&gLinkDeviceMenu);
}

void GoToWaitMenu()
{
    // Clearing the flag stops the lobby polling, leaving the following messages to the wait menu.
    gboLobbyReceiving = FALSE;
    DkMenu_SetPendingMenu(&gNetworkWaitMenu);
}

// The host's items follow the record: the countries open, the stages of the country.
void LimitItems(DK_MENU* pMenu)
{
    // Runs before the items are read each tick, so the values the host sends are already within
    // range.
    if (Mode() == kModeRally)
        SetCount(pMenu, LOBBY_COUNTRY_ITEM, OpenCountries());
    else
        SetCount(pMenu, LOBBY_STAGE_ITEM, StageCount(ItemValue(pMenu, LOBBY_COUNTRY_ITEM)));
}

// A line another player typed.
void TakeChatLine(const char* pszLine)
{
    Chat_AddLine(pszLine, CHAT_RECEIVED);
    DkLog(DkFormatString("Network lobby: chat line \"%s\"", pszLine));
}

// Takes at most one message. A system message (sender 0) announcing a new player makes the host
// resend its current choice instead of passing the message to the engine. Other players' messages
// of other types are dropped.
void HostTakesMessage()
{
    const void* pData = nullptr;
    uint32_t uSize = 0;
    DPID idFrom = 0;
    if (!NetPlay_ReceiveNext(&pData, &uSize, &idFrom))
        return;
    const uint32_t uType = NetMsg_GetType(pData, uSize);
    if (idFrom == 0)
    {
        if (uType == NETSYS_CREATE_PLAYER)
            NetworkLobby_SendStageChoice(gnLastCountry, gnLastStage);
        else
            DkHandleSystemMessage(pData, uSize);
        return;
    }
    char szLine[NETMSG_CHAT_TEXT];
    if (uType == NETMSG_CHAT && NetMsg_ReadChat(pData, uSize, szLine))
        TakeChatLine(szLine);
    else if (uType == NETMSG_QUERY_STATE && NetMsg_IsWhole(pData, uSize))
    {
        // Lobby-open goes first because a joiner drops stage choices until it has heard lobby-open
        // or game-running.
        NetworkLobby_SendLobbyOpen();
        NetworkLobby_SendStageChoice(gnLastCountry, gnLastStage);
    }
}

// The transport's answer decides gnNetSessionState, so a refused open or close is tried again on
// the next tick. With eight or more players the session closes to joiners; below that it reopens.
void HostHandler(DK_MENU* pMenu)
{
    LimitItems(pMenu);
    const int nCountry = ItemValue(pMenu, LOBBY_COUNTRY_ITEM);
    const int nStage = ItemValue(pMenu, LOBBY_STAGE_ITEM);
    if (nCountry != gnLastCountry || nStage != gnLastStage)
    {
        gnLastCountry = nCountry;
        gnLastStage = nStage;
        NetworkLobby_SendStageChoice(nCountry, nStage);
    }
    ReadPlayers();
    if (gnLobbyPlayers >= kOpenBelow)
    {
        if (gnNetSessionState != 0 && AllowOthersToJoinSession(FALSE))
            gnNetSessionState = 0;
    }
    else if (gnNetSessionState == 0 && AllowOthersToJoinSession(TRUE))
        gnNetSessionState = 1;
    if (gboLobbyReceiving)
        HostTakesMessage();
    // Start needs a second player and the menu to have the keys, not the chat.
    ShowItem(pMenu, LOBBY_START_ITEM, gnLobbyPlayers > 1 && gnLobbyChatMode == 1);
}

void JoinerHandler(DK_MENU* pMenu)
{
    // Until the session is joined only the chat keys are read (after this handler).
    if (!gboJoinedSession)
        return;
    ReadPlayers();
    // The query is sent again on every tick until the host's answer sets gboLobbyStateKnown.
    if (!gboLobbyStateKnown)
        NetworkLobby_SendQueryState();
    const void* pData = nullptr;
    uint32_t uSize = 0;
    DPID idFrom = 0;
    if (gboLobbyReceiving && NetPlay_ReceiveNext(&pData, &uSize, &idFrom))
    {
        const uint32_t uType = NetMsg_GetType(pData, uSize);
        if (idFrom == 0)
        {
            // Both the session-lost and the host system messages are taken as losing the session:
            // the lobby goes inactive and the link menu is queued.
            if (uType == NETSYS_SESSION_LOST || uType == NETSYS_HOST)
            {
                DkLog("Network lobby: the session was lost");
                gboLobbyActive = FALSE;
                LeaveToLinkMenu(pMenu);
                return;
            }
            DkHandleSystemMessage(pData, uSize);
        }
        else if (!NetMsg_IsWhole(pData, uSize))
            DkLog(DkFormatString("Network message of type %u and %u bytes dropped", uType, uSize));
        else if (gboLobbyStateKnown)
        {
            char szLine[NETMSG_CHAT_TEXT];
            int32_t nCountry = 0, nStage = 0;
            if (uType == NETMSG_LOBBY_START)
                GoToWaitMenu();
            else if (uType == NETMSG_CHAT && NetMsg_ReadChat(pData, uSize, szLine))
                TakeChatLine(szLine);
            else if (uType == NETMSG_STAGE_CHOICE &&
                     NetMsg_ReadStageChoice(pData, uSize, &nCountry, &nStage))
            {
                NetworkLobby_ShowStageChoice(nCountry, nStage);
                DkLog(DkFormatString("Network lobby: the host chose %s", gszCountryLine));
            }
        }
        else if (uType == NETMSG_GAME_SETTINGS || uType == NETMSG_LOBBY_START)
        {
            // The host is starting without this player.
            DkLog("Network lobby: the game started before the host answered");
            LeaveToLinkMenu(pMenu);
            return;
        }
        else if (uType == NETMSG_GAME_RUNNING)
        {
            DkLog("Network lobby: the host's game is running");
            gboLobbyStateKnown = TRUE;
            gboLobbyGameRunning = TRUE;
        }
        else if (uType == NETMSG_LOBBY_OPEN)
        {
            DkLog("Network lobby: the host is in its lobby");
            gboLobbyStateKnown = TRUE;
        }
    }
    // Checked every tick, so once the host reports a running game the joiner goes straight to the
    // wait menu.
    if (gboLobbyGameRunning)
        GoToWaitMenu();
}

// The character a key types into the chat line with Shift held or not, or 0.
char ChatCharacter(int nKey, bool boShift)
{
    if (nKey == 0)
        return 0;
    if (nKey == DK_VK_SPACE)
        return ' ';
    if (nKey >= 'A' && nKey <= 'Z')
        return static_cast<char>(nKey);
    // Some of the punctuation is on the digits' keys with Shift.
    for (char c : {'.', ',', '\'', ':', '?', '!', '(', ')'})
    {
        const int16_t nScan = DkVkKeyScan(c);
        if (nScan < 0 || (nScan & 0xFF) != nKey)
            continue;
        const bool boNeedsShift = (nScan & 0x100) != 0;
        if (boNeedsShift == boShift)
            return c;
    }
    if (nKey >= '0' && nKey <= '9' && !boShift)
        return static_cast<char>(nKey);
    return 0;
}

} // namespace

// With bit 7 set all eight countries are open. From 64 up the high nibble counts, so 0x50 gives 5.
// Below 64 the result is 4, so 0x30 also gives 4.
int NetworkLobby_GetOpenCountries(void)
{
    const uint8_t uProgress = pGameInfo->uProgress;
    if (uProgress & 0x80)
        return kCountries;
    if (uProgress >= 64)
        return std::min(uProgress >> 4, kCountries);
    return 4;
}

// The host's items start from the record: the country from the selection's low nibble, and the
// stage from the highest flag in that country's first word. A closed country gives 0 for both.
DK_MENU* NetworkLobbyMenu_Initialise(DK_MENU* pMenu, uint8_t /*uArgument*/)
{
    const bool boHost = gboSessionHost != FALSE;
    if (boHost)
    {
        const int nCountry = pGameInfo->uSelection & 0x0F;
        DK_MENU_ITEM* pCountry = Item(pMenu, LOBBY_COUNTRY_ITEM);
        DK_MENU_ITEM* pStage = Item(pMenu, LOBBY_STAGE_ITEM);
        const bool boOpen = IsOpen(nCountry);
        if (pCountry != nullptr)
            pCountry->nValue = boOpen ? nCountry : 0;
        if (pStage != nullptr)
            pStage->nValue = boOpen ? HighestStage(pGameInfo->aCountryWords[nCountry][0]) : 0;
    }
    // Runs for both roles; the stage shown is the last flagged index, or 0 when none is flagged.
    const NetSessionInfo& session = SessionList_GetSelected();
    int nFlagged = 0;
    for (int n = 0; n < SESSION_STAGE_FLAGS; ++n)
        if (session.aboStages[n])
            nFlagged = n;
    NetworkLobby_ShowStageChoice(session.uCountry, nFlagged);

    gnLastCountry = 0;
    gnLastStage = 0;
    gnLobbyPlayers = 0;
    gboLobbyGameRunning = FALSE;
    gboLobbyStateKnown = FALSE;
    Chat_Clear();
    gboChatArmed = false;
    gnLobbyChatMode = 1;

    // The host takes its mode from the record and a joiner from the session it chose.
    const int nMode = boHost ? Mode() : session.uMode;
    gnModeText = nMode == kModeTimeTrial ? kTextTimeTrial : kTextRally;
    gboLobbyActive = TRUE;
    // Going back returns to the link menu; Start leads to the wait menu but stays hidden until
    // HostHandler shows it.
    DkMenu_SetParent(pMenu, &gLinkDeviceMenu);
    DkMenu_SetItemSubmenu(pMenu, LOBBY_START_ITEM, &gNetworkWaitMenu);
    ShowItem(pMenu, LOBBY_START_ITEM, false);
    if (boHost)
    {
        ShowItem(pMenu, LOBBY_COUNTRY_ITEM, true);
        SetCount(pMenu, LOBBY_COUNTRY_ITEM, NetworkLobby_GetOpenCountries());
        ShowItem(pMenu, LOBBY_STAGE_ITEM, Mode() == kModeTimeTrial);
    }
    else
    {
        ShowItem(pMenu, LOBBY_COUNTRY_ITEM, false);
        ShowItem(pMenu, LOBBY_STAGE_ITEM, false);
    }
    gnSlide = NET_SLIDE_REST;
    // The keys stay off until the handler sees the wipe stopped, and receiving is switched on only
    // after all the state is reset.
    KeysOff(pMenu);
    gboKeysOn = false;
    gboLeaving = false;
    gboLobbyReceiving = TRUE;
    return pMenu;
}

// While the wipe runs only the slide moves. When it stops, the keys come on once: all of them for
// the host, only the fourth flag for a joiner. The chat keys are skipped when the role's handler
// began leaving on this tick.
void NetworkLobbyMenu_Handler(DK_MENU* pMenu)
{
    if (!gboLobbyActive || gboLeaving)
        return;
    if (DkIsWipeRunning(&guSlideWipe))
        gnSlide = DkStepWipe(guSlideWipe);
    else if (!gboKeysOn)
    {
        gboKeysOn = true;
        SetKeys(pMenu, gboSessionHost != FALSE);
    }
    if (gboSessionHost)
        HostHandler(pMenu);
    else
        JoinerHandler(pMenu);
    if (!gboLeaving)
        NetworkLobbyMenu_ReadChatKeys(pMenu);
}

// Tab switches between the menu and typing, clears the typed line and disarms the chat until the
// keys are released. Returning to the menu turns all four key flags on for either role and shows
// the host's Start again when there is a second player. Starting to type limits the host's keys
// and hides Start, while a joiner's keys are left as they are.
void NetworkLobbyMenu_ReadChatKeys(DK_MENU* pMenu)
{
    if (!gboChatArmed)
    {
        if (DkGetPressedKey(nullptr) > 0)
            return;
        gboChatArmed = true;
    }
    const int nKey = gnKeyPressed.load();
    if (nKey == DK_VK_TAB)
    {
        gboChatArmed = false;
        std::memset(gszChatLine, 0, sizeof gszChatLine);
        if (gnLobbyChatMode == 0)
        {
            gnLobbyChatMode = 1;
            if (gboSessionHost)
                ShowItem(pMenu, LOBBY_START_ITEM, gnLobbyPlayers > 1);
            DkMenu_SetKeyFlags(pMenu, 1, 1, 1, 1);
        }
        else
        {
            gnLobbyChatMode = 0;
            if (gboSessionHost)
            {
                DkMenu_SetKeyFlags(pMenu, 0, 0, 0, 1);
                ShowItem(pMenu, LOBBY_START_ITEM, false);
            }
        }
        return;
    }
    if (gnLobbyChatMode != 0)
        return;
    // Return shows the typed line locally as this machine's own and sends it to the others.
    if (nKey == DK_VK_RETURN)
    {
        char szLine[CHAT_LINE_SIZE];
        Chat_FormatOwnLine(szLine, sizeof szLine);
        Chat_AddLine(szLine, CHAT_TYPED_HERE);
        Chat_SendLine();
        return;
    }
    if (nKey == DK_VK_DELETE || nKey == DK_VK_BACK)
    {
        Chat_RemoveChar();
        return;
    }
    // Keys that give no character (0) are ignored.
    if (const char c = ChatCharacter(nKey, gnKeyShift.load() != 0))
        Chat_AddChar(c);
}

// A joiner closes the link, destroying its player, only when going back; going forward it changes
// nothing here. The host going back closes the link without first destroying its player.
void NetworkLobbyMenu_Leave(DK_MENU* pMenu, uint8_t uGoingBack)
{
    if (!gboSessionHost)
    {
        if (uGoingBack)
        {
            KeysOff(pMenu);
            gboLeaving = true;
            Network_CloseLink(TRUE);
        }
        return;
    }
    KeysOff(pMenu);
    gboLeaving = true;
    if (uGoingBack)
    {
        Network_CloseLink(FALSE);
        return;
    }
    // A forward leave slides the panels out while the menu changes.
    DkStartWipe(&guSlideWipe, DKWIPE_DECELERATE, NET_SLIDE_TICKS, 0, NET_SLIDE_REST, NET_SLIDE_OUT,
                FALSE);
    // Only a rally closes the session to joiners here.
    if (Mode() == kModeRally && gnNetSessionState != 0 && AllowOthersToJoinSession(FALSE))
        gnNetSessionState = 0;
    DkEnumPlayers();
    pGameInfo->Network.uSetting = 0;
    const int nCountry = ItemValue(pMenu, LOBBY_COUNTRY_ITEM) & 0x0F;
    const int nStage = ItemValue(pMenu, LOBBY_STAGE_ITEM) & 0x0F;
    // The time trial packs the stage into the high nibble and leaves just that stage's flag in the
    // country's first word: country 3 at stage 6 gives 0x63 and 0x40. The rally keeps only the
    // country.
    if (Mode() == kModeTimeTrial)
    {
        pGameInfo->uSelection = static_cast<uint8_t>(nCountry | nStage << 4);
        pGameInfo->aCountryWords[nCountry][0] = static_cast<uint8_t>(1u << nStage);
    }
    else
        pGameInfo->uSelection = static_cast<uint8_t>(nCountry);
    const BOOL boSent = Network_SendEmpty(NETMSG_LOBBY_START, NET_SEND_GUARANTEED);
    gboLobbyReceiving = FALSE;
    // Receiving stops whether or not the start was sent, but the record reaches the game data only
    // when the send succeeded.
    if (boSent)
        CopyFrontendDataToGameData(pGameInfo, gpGame_Data);
}

void NetworkLobbyMenu_Exit(DK_MENU* /*pMenu*/)
{
    // Stops the slide wipe this module started.
    DkStopWipe(&guSlideWipe);
}

void NetworkLobby_SendQueryState(void)
{
    Network_SendEmpty(NETMSG_QUERY_STATE, NET_SEND_URGENT);
}

void NetworkLobby_SendLobbyOpen(void)
{
    Network_SendEmpty(NETMSG_LOBBY_OPEN, NET_SEND_URGENT);
}

void NetworkLobby_SendStageChoice(int nCountry, int nStage)
{
    uint8_t aMessage[NETMSG_SIZE_STAGE_CHOICE];
    // The writer fills the buffer and returns the byte count that is sent.
    Network_Send(aMessage, NetMsg_WriteStageChoice(nCountry, nStage, aMessage),
                 NET_SEND_GUARANTEED);
}

void Network_SendGameRunning(void)
{
    Network_SendEmpty(NETMSG_GAME_RUNNING, NET_SEND_URGENT);
}

// A choice out of range is ignored, leaving the old lines. The mode line follows the selected
// session, not the arguments. In the time trial, stage 2 shows as 3 and stages above 5 show as SS;
// the rally leaves the stage line empty.
void NetworkLobby_ShowStageChoice(int nCountry, int nStage)
{
    if (nCountry < 0 || nCountry >= NETMSG_COUNTRIES || nStage < 0 || nStage >= NETMSG_STAGES)
        return;
    const bool boTimeTrial = SessionList_GetSelected().uMode == kModeTimeTrial;
    std::snprintf(gszModeLine, sizeof gszModeLine, "%s",
                  DkGetText(boTimeTrial ? kTextTimeTrial : kTextRally));
    std::snprintf(gszCountryLine, sizeof gszCountryLine, "%s: %s", DkGetText(kTextCountry),
                  DkGetText(CountryText(nCountry)));
    if (!boTimeTrial)
        gszStageLine[0] = '\0';
    else if (nStage > 5)
        std::snprintf(gszStageLine, sizeof gszStageLine, "%s: SS", DkGetText(kTextStage));
    else
        std::snprintf(gszStageLine, sizeof gszStageLine, "%s: %d", DkGetText(kTextStage),
                      nStage + 1);
}

const char* NetworkLobby_GetChoiceLine(int nLine)
{
    switch (nLine)
    {
        case 0:
            return gszModeLine;
        case 1:
            return gszCountryLine;
        case 2:
            return gszStageLine;
        default:
            return "";
    }
}

// Either pointer may be null and is then skipped.
void NetworkLobby_GetLastSent(int* pnCountry, int* pnStage)
{
    if (pnCountry != nullptr)
        *pnCountry = gnLastCountry;
    if (pnStage != nullptr)
        *pnStage = gnLastStage;
}

// Only a message that reads as a stage choice changes the lines; the sender is not used.
void Network_HandleLobbyMessage(const void* pData, uint32_t uSize, DPID /*idFrom*/)
{
    int32_t nCountry = 0, nStage = 0;
    if (NetMsg_ReadStageChoice(pData, uSize, &nCountry, &nStage))
        NetworkLobby_ShowStageChoice(nCountry, nStage);
}

namespace
{

// A row of players: the name without its car character, the car's name and its badge twice.
void DrawPlayerRows(DK_MENU* pMenu, int nOffset)
{
    // A name's first byte is its car code: above 100 the host mark is taken off, then 1 is
    // subtracted. So 103 and 3 both give car 2, and 101 gives car 0. The name is drawn from its
    // second character. A code outside the car table leaves the row with only the name. Rows start
    // at 127 and are 25 apart, with a badge at each end.
    const int nRows = std::min(gnLobbyPlayers, LOBBY_ROWS);
    for (int n = 0; n < nRows; ++n)
    {
        const char* pszName = gaszLobbyNames[n];
        if (pszName[0] == '\0')
            continue;
        int nCar = static_cast<uint8_t>(pszName[0]);
        if (nCar > kHostMark)
            nCar -= kHostMark;
        --nCar;
        const int nY = 127 + 25 * n;
        NetDraw_Print(pMenu, 156 + nOffset, nY, pszName + 1, FONT_WHITE, nullptr, 0);
        if (nCar < 0 || nCar >= CAR_TYPES)
            continue;
        NetDraw_Print(pMenu, 320 + nOffset, nY, CarTable_GetShortName(nCar), FONT_WHITE, nullptr,
                      0);
        for (int nX : {95, 492})
            NetDraw_SpritePart(pMenu, gFrontendSprites.apCarLogos[nCar], kBadgeEmblem, nX + nOffset,
                               nY - kBadgeRise, kBadgeWidth, kBadgeHeight);
    }
}

// The country item is highlighted while it is the current item, and the stage item appears only in
// the time trial, where 6 and above show as SS. While typing (chat mode 0) the waiting text, the
// rows and Start are not drawn.
void DrawHostPanel(DK_MENU* pMenu, int nOffset)
{
    NetDraw_Print(pMenu, 540 + nOffset, 57, DkGetText(gnModeText), FONT_WHITE, nullptr, DKJ_RIGHT);
    const int nCountry = ItemValue(pMenu, LOBBY_COUNTRY_ITEM);
    char szLine[96];
    std::snprintf(szLine, sizeof szLine, "%s: %s", DkGetText(kTextCountry),
                  DkGetText(CountryText(nCountry)));
    DK_MENU_ITEM* pCountry = Item(pMenu, LOBBY_COUNTRY_ITEM);
    NetDraw_ItemAt(pMenu, pCountry, 53 + nOffset, 57, szLine,
                   pMenu->nCurrentItem == DkMenu_FindItem(pMenu, LOBBY_COUNTRY_ITEM), 0);
    if (Mode() == kModeTimeTrial)
    {
        const int nStage = ItemValue(pMenu, LOBBY_STAGE_ITEM);
        if (nStage >= kSuperSpecialStage)
            std::snprintf(szLine, sizeof szLine, "%s: SS", DkGetText(kTextStage));
        else
            std::snprintf(szLine, sizeof szLine, "%s: %d", DkGetText(kTextStage), nStage + 1);
        NetDraw_ItemAt(pMenu, Item(pMenu, LOBBY_STAGE_ITEM), 53 + nOffset, 83, szLine,
                       pMenu->nCurrentItem == DkMenu_FindItem(pMenu, LOBBY_STAGE_ITEM), 0);
    }
    if (gnLobbyChatMode != 1)
        return;
    if (gnLobbyPlayers < LOBBY_ROWS)
        NetDraw_Print(pMenu, 91 + nOffset, 334, DkGetText(kTextHostWaiting), FONT_WHITE, nullptr,
                      0);
    DrawPlayerRows(pMenu, nOffset);
    DK_MENU_ITEM* pStart = Item(pMenu, LOBBY_START_ITEM);
    // Start is drawn only while HostHandler or the chat keys have it displayed.
    if (pStart != nullptr && pStart->uDisplayed)
        NetDraw_ItemAt(pMenu, pStart, 538 + nOffset, 334, DkGetText(kTextStart),
                       pMenu->nCurrentItem == DkMenu_FindItem(pMenu, LOBBY_START_ITEM), DKJ_RIGHT);
}

// The joiner's panel shows the lines made from the host's last choice, with no selectable items.
void DrawJoinerPanel(DK_MENU* pMenu, int nOffset)
{
    NetDraw_Print(pMenu, 540 + nOffset, 57, gszModeLine, FONT_WHITE, nullptr, DKJ_RIGHT);
    NetDraw_Print(pMenu, 91 + nOffset, 57, gszCountryLine, FONT_WHITE, nullptr, 0);
    NetDraw_Print(pMenu, 91 + nOffset, 83, gszStageLine, FONT_WHITE, nullptr, 0);
    if (gnLobbyChatMode != 1)
        return;
    if (gnLobbyPlayers < LOBBY_ROWS)
        NetDraw_Print(pMenu, 320 + nOffset, 334, DkGetText(kTextJoinerWaiting), FONT_WHITE, nullptr,
                      DKJ_CENTRE);
    DrawPlayerRows(pMenu, nOffset);
}

} // namespace

void NetworkLobbyMenu_Draw(DK_MENU* pMenu)
{
    // The offset is 0 at rest, so every element is placed by its 640 x 480 position plus the
    // slide.
    const int nOffset = gnSlide - NET_SLIDE_REST;
    NetDraw_Background(pMenu, nOffset);
    NetDraw_Print(pMenu, 320 + nOffset, 20, DkGetText(kTextTitle), FONT_WHITTIT, nullptr,
                  DKJ_CENTRE);
    // A joiner sees its panel and the chat only once the host has answered and no game is running.
    // The chat panel is drawn even while leaving.
    const bool boJoinerIn = !gboSessionHost && gboLobbyStateKnown && !gboLobbyGameRunning;
    if (gboLobbyActive && !gboLeaving)
    {
        if (gboSessionHost)
            DrawHostPanel(pMenu, nOffset);
        else if (boJoinerIn)
            DrawJoinerPanel(pMenu, nOffset);
    }
    if (gboSessionHost || boJoinerIn)
        Chat_DrawPanel(pMenu, nOffset, gnLobbyChatMode == 0);
}

void NetworkLobby_RegisterEntries(void)
{
    // Value-initialised, so every entry not set here is zero.
    DK_ENTRIES entries{};
    entries.Network_SendGameRunning = Network_SendGameRunning;
    entries.Network_HandleLobbyMessage = Network_HandleLobbyMessage;
    DkRegisterEntries(&entries);
}

// Puts every module variable back to its start-up value without stopping a running wipe.
void NetworkLobby_ResetForTests(void)
{
    gboLobbyActive = FALSE;
    gboLobbyReceiving = FALSE;
    gboLobbyStateKnown = FALSE;
    gboLobbyGameRunning = FALSE;
    gnLobbyPlayers = 0;
    std::memset(gaszLobbyNames, 0, sizeof gaszLobbyNames);
    gnLobbyChatMode = 1;
    gnSlide = NET_SLIDE_REST;
    guSlideWipe = 0;
    gboKeysOn = false;
    gboLeaving = false;
    gboChatArmed = false;
    gnLastCountry = 0;
    gnLastStage = 0;
    gnModeText = kTextRally;
    gszModeLine[0] = gszCountryLine[0] = gszStageLine[0] = '\0';
}
