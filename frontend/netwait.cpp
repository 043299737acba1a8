/*
 * Runs the network wait menu that every machine passes through between the lobby's start and the
 * race. On entry each machine clears its remote slots and sends its own player record to all. Each
 * tick it reads messages, filling remote slots from records; the host also notes which joiners
 * report holding every record. Once both counts equal the other players, the host sends the game
 * settings once and a joiner copies them into its record. Either way the start flag leads to
 * Network_StartGameFromMessage. A change in the session's player count restarts the exchange, and
 * a lost session returns to the link menu.
 */
#include "frontend/netwait.h"

#include <cstring>

#include "engine/common/dk_text.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/network/dk_play.h"
#include "frontend/menutree.h"
#include "frontend/netdraw.h"
#include "frontend/netlink.h"
#include "frontend/netlobby.h"
#include "frontend/startup.h"
#include "game/data/cartable.h"
#include "game/data/gameinfo.h"
#include "game/data/handover.h"
#include "game/race/gameflow.h"
#include "game/race/netmsg.h"
#include "game/race/netplay.h"

// Set by the host after sending the settings and by a joiner on receiving them; while set, each
// tick starts the game.
BOOL gboNetStartPending = FALSE;
BOOL gboGameSettingsSent = FALSE;
// Includes this machine, so the other counts must reach one less.
int gnWaitPlayerCount = 0;
DPID gHostPlayerId = 0;

namespace
{
constexpr int kTextJoiningRunningGame = 252;
constexpr int kRemoteSlots = REMOTE_PLAYERS;
constexpr uint8_t kModeBits = 0x03;
constexpr uint8_t kSecretBit = 0x08;
constexpr uint8_t kSecondModeBit = 0x10;
constexpr int kSuperSpecialCountry = 8;
constexpr int kSecretCountry = 9;
// The record's bytes from the first player record on, which the settings carry.
constexpr size_t kSettingsStart = offsetof(GAME_INFO, aPlayers);
static_assert(kSettingsStart + NETMSG_SETTINGS_BYTES <= sizeof(GAME_INFO));

// The ids of the players that sent players-known, one per remote slot; 0 marks a free entry.
DPID gaAcknowledged[kRemoteSlots];
// The session went (the host left, or stopped answering past the transport's time-out) while
// this machine waited: nobody will send what it waits for.
bool gboWaitSessionLost = false;

bool SlotInUse(const PlayerInfo& slot)
{
    return GameInfo_Get32(slot.aInGame) != 0;
}

// The state changes only when the transport accepts the close.
void CloseSessionToJoiners()
{
    if (gnNetSessionState != 0 && AllowOthersToJoinSession(FALSE))
        gnNetSessionState = 0;
}

// A joiner takes the host's mode, country and stage, stage bits, network settings and the
// countries' words; its players setting stays its own.
void ApplySettings(const NetGameSettings& settings)
{
    GAME_INFO& info = *pGameInfo;
    // Keeps the record's upper mode bits: a mode of 0x41 with settings 0x02 becomes 0x42.
    info.uMode = static_cast<uint8_t>((info.uMode & ~kModeBits) | (settings.uGameType & kModeBits));
    info.uSelection = settings.uCountryStage;
    const uint8_t uBits = kSecretBit | kSecondModeBit;
    // Only bits 3 and 4 come from the host; the rest of the byte, the players setting included,
    // stays this machine's.
    info.uPlayers = static_cast<uint8_t>((info.uPlayers & ~uBits) | (settings.uStageFlags & uBits));
    info.Network.uSetting = settings.uNetworkOption;
    info.Network.uSendRate = settings.uCarStateRate;
    static_assert(sizeof settings.aCountryWords <= sizeof info.aCountryWords);
    std::memcpy(info.aCountryWords, settings.aCountryWords, sizeof settings.aCountryWords);
}

// Every message waiting (a joiner: until the settings come); TRUE when the settings came.
bool TakeMessages()
{
    const void* pData = nullptr;
    uint32_t uSize = 0;
    DPID idFrom = 0;
    while (NetPlay_ReceiveNext(&pData, &uSize, &idFrom))
    {
        if (idFrom == 0)
        {
            if (NetMsg_GetType(pData, uSize) == NETSYS_SESSION_LOST)
            {
                gboWaitSessionLost = true;
                return false;
            }
            DkHandleSystemMessage(pData, uSize);
            continue;
        }
        switch (NetMsg_GetType(pData, uSize))
        {
            case NETMSG_PLAYER_INFO:
            {
                uint8_t aRecord[NETMSG_PLAYER_RECORD_SIZE];
                if (!NetMsg_ReadPlayerInfo(pData, uSize, aRecord))
                    break;
                NetworkWait_AddRemotePlayer(aRecord, idFrom);
                // A joiner says so again for every record that comes while it holds them all.
                if (!gboSessionHost && NetworkWait_AllPlayersKnown())
                    NetworkWait_SendPlayersKnown();
                break;
            }
            case NETMSG_PLAYERS_KNOWN:
                if (gboSessionHost && NetMsg_IsWhole(pData, uSize))
                    NetworkWait_NoteAcknowledged(idFrom);
                break;
            case NETMSG_GAME_SETTINGS:
            {
                NetGameSettings settings;
                if (gboSessionHost)
                    break;
                if (!NetMsg_ReadGameSettings(pData, uSize, &settings))
                {
                    DkLog("Network game settings the game cannot use: dropped");
                    break;
                }
                gHostPlayerId = idFrom;
                ApplySettings(settings);
                gboNetStartPending = TRUE;
                return true;
            }
            default:
                break;
        }
    }
    return false;
}

} // namespace

// The host asks the session to close before counting. Both flags, every remote slot and every
// acknowledgement are cleared, and only this machine's first player record is sent. Called on
// entry and whenever the count changes.
void NetworkWait_SendPlayerInfo(void)
{
    if (gboSessionHost)
        CloseSessionToJoiners();
    gboNetStartPending = FALSE;
    gboGameSettingsSent = FALSE;
    DkEnumPlayers();
    gnWaitPlayerCount = DkGetNumPlayers();
    for (PlayerInfo& slot : pGameInfo->Network.aRemote)
    {
        GameInfo_Put32(slot.aInGame, 0);
        GameInfo_Put32(slot.aJoining, 0);
        GameInfo_Put32(slot.aNetworkSpare, 0);
        slot.szName[0] = '\0';
    }
    std::memset(gaAcknowledged, 0, sizeof gaAcknowledged);
    DkLog(DkFormatString("Network wait: %d players, the records go round", gnWaitPlayerCount));
    uint8_t aMessage[NETMSG_SIZE_PLAYER_INFO];
    Network_Send(
        aMessage,
        NetMsg_WritePlayerInfo(reinterpret_cast<const uint8_t*>(&pGameInfo->aPlayers[0]), aMessage),
        NET_SEND_GUARANTEED);
}

void NetworkWait_SendGameSettings(void)
{
    static uint8_t aMessage[NETMSG_SIZE_GAME_SETTINGS];
    Network_Send(aMessage,
                 NetMsg_WriteGameSettings(
                     reinterpret_cast<const uint8_t*>(pGameInfo) + kSettingsStart, aMessage),
                 NET_SEND_GUARANTEED);
}

void NetworkWait_SendPlayersKnown(void)
{
    Network_SendEmpty(NETMSG_PLAYERS_KNOWN, NET_SEND_GUARANTEED);
}

// A repeated id is ignored, and with every entry in use a new one is dropped.
void NetworkWait_NoteAcknowledged(DPID id)
{
    for (DPID known : gaAcknowledged)
        if (known == id)
            return;
    for (DPID& entry : gaAcknowledged)
        if (entry == 0)
        {
            entry = id;
            return;
        }
}

BOOL NetworkWait_AllAcknowledged(void)
{
    int nUsed = 0;
    for (DPID known : gaAcknowledged)
        nUsed += known != 0 ? 1 : 0;
    // With 4 players three acknowledgements are needed; with 1 none are, so the result is TRUE at
    // once.
    return nUsed == gnWaitPlayerCount - 1 ? TRUE : FALSE;
}

// A record is refused when it comes from the system, claims another sender's id, has a car type
// (low nibble) outside the table, or repeats an id already held. Otherwise it takes the first free
// slot with its name terminated and the slot's index is returned; -1 means refused or full.
int NetworkWait_AddRemotePlayer(const uint8_t* pRecord, DPID idFrom)
{
    PlayerInfo record;
    std::memcpy(&record, pRecord, sizeof record);
    // A record speaks only for its sender, of a car there is.
    const DPID idClaimed = GameInfo_Get32(record.aPlayerId);
    if (idFrom == 0 || idClaimed != idFrom || (record.uCarType & 0x0F) >= CAR_TYPES)
        return -1;
    PlayerInfo* aSlots = pGameInfo->Network.aRemote;
    for (int s = 0; s < kRemoteSlots; ++s)
        if (SlotInUse(aSlots[s]) && GameInfo_Get32(aSlots[s].aPlayerId) == idClaimed)
            return -1;
    for (int s = 0; s < kRemoteSlots; ++s)
        if (!SlotInUse(aSlots[s]))
        {
            aSlots[s] = record;
            aSlots[s].szName[PLAYER_NAME_SIZE - 1] = '\0';
            return s;
        }
    return -1;
}

BOOL NetworkWait_AllPlayersKnown(void)
{
    int nKnown = 0;
    for (const PlayerInfo& slot : pGameInfo->Network.aRemote)
        nKnown += SlotInUse(slot) ? 1 : 0;
    return nKnown == gnWaitPlayerCount - 1 ? TRUE : FALSE;
}

// Both country bits are cleared, then country 8 sets bit 4 and country 9 sets bits 4 and 3, so a
// selection of 0x19 gets both. The record is copied to the game data before the start marker menu
// is queued.
void Network_StartGameFromMessage(void)
{
    gboNetworkGame = TRUE;
    GAME_INFO& info = *pGameInfo;
    const int nCountry = info.uSelection & 0x0F;
    uint8_t uPlayers = static_cast<uint8_t>(info.uPlayers & ~(kSecretBit | kSecondModeBit));
    if (nCountry == kSuperSpecialCountry || nCountry == kSecretCountry)
        uPlayers |= kSecondModeBit;
    if (nCountry == kSecretCountry)
        uPlayers |= kSecretBit;
    info.uPlayers = uPlayers;
    CopyFrontendDataToGameData(pGameInfo, gpGame_Data);
    if (gboSessionHost)
        CloseSessionToJoiners();
    DkMenu_SetPendingMenu(&gStartMarkerMenu);
}

DK_MENU* NetworkWaitMenu_Initialise(DK_MENU* pMenu, uint8_t /*uArgument*/)
{
    gHostPlayerId = 0;
    gboWaitSessionLost = false;
    NetworkWait_SendPlayerInfo();
    return pMenu;
}

void NetworkWaitMenu_Handler(DK_MENU* /*pMenu*/)
{
    // A changed count restarts the exchange instead of reading messages on that tick. The settings
    // go out only once per exchange.
    DkEnumPlayers();
    if (DkGetNumPlayers() != gnWaitPlayerCount)
        NetworkWait_SendPlayerInfo();
    else if (gboSessionHost)
    {
        TakeMessages();
        if (NetworkWait_AllAcknowledged() && NetworkWait_AllPlayersKnown() && !gboGameSettingsSent)
        {
            NetworkWait_SendGameSettings();
            gboGameSettingsSent = TRUE;
            gboNetStartPending = TRUE;
        }
    }
    else
        TakeMessages();
    if (gboWaitSessionLost)
    {
        // Back to the link menu, as Escape goes, rather than wait for ever.
        DkLog("Network wait: the session was lost");
        // Flags are cleared before the link closes so the start cannot follow on a later tick.
        GameFlow_SetNetworkGameLost();
        gboWaitSessionLost = false;
        gboNetStartPending = FALSE;
        Network_CloseLink(TRUE);
        DkMenu_SetPendingMenu(&gLinkDeviceMenu);
        return;
    }
    if (gboNetStartPending)
        Network_StartGameFromMessage();
}

void NetworkWaitMenu_Draw(DK_MENU* pMenu)
{
    NetDraw_Background(pMenu, 0);
    // The text shows only for a joiner that found the host's game already running.
    if (gboLobbyGameRunning)
        NetDraw_PrintText(pMenu, 320, 240, DkGetText(kTextJoiningRunningGame), FONT_WHITE, nullptr,
                          DKJ_CENTRE | DKJ_VCENTRE);
}

void NetworkWaitMenu_Leave(DK_MENU* /*pMenu*/, uint8_t uGoingBack)
{
    // Going back destroys the local player and closes the link; going forward keeps it for the
    // race.
    if (uGoingBack)
        Network_CloseLink(TRUE);
}

void NetworkWaitMenu_Exit(DK_MENU* /*pMenu*/) {}

// Clears every module variable, the acknowledgements included.
void NetworkWait_ResetForTests(void)
{
    gboNetStartPending = FALSE;
    gboGameSettingsSent = FALSE;
    gnWaitPlayerCount = 0;
    gHostPlayerId = 0;
    gboWaitSessionLost = false;
    std::memset(gaAcknowledged, 0, sizeof gaAcknowledged);
}
