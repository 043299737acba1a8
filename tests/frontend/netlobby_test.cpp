// The network lobby and the wait menu in one process on the loopback provider: the engine's
// network module is this machine, transport objects of the test's own are the others. The
// host's Start, the session kept open while there is room, the host's choice and the messages
// that carry it; a joiner's state query and the ways it leaves the lobby; the exchange of player
// records and settings in the wait menu from both sides, and what a machine takes from them.
// The menus are driven through the menu framework, one call a tick, as the front end's tick
// drives them.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pc/network/dk_play.h"
#include "frontend/chat.h"
#include "frontend/netlink.h"
#include "frontend/netlobby.h"
#include "frontend/netwait.h"
#include "frontend/sessionlist.h"
#include "game/race/netmsg.h"
#include "game/race/netplay.h"
#include "platform/dplay/dplay.h"
#include "platform/dplay/dplay_internal.h"
#include "tests/frontend/frontend_fixture.h"
#include "tests/frontend/net_machine.h"
#include "tests/frontend/net_reset.h"
#include "tests/support/loopback.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// The application of the sessions the test's machines host (a joining module looks for it).
const GUID kTestApp = {
    0x6A41C0DE, 0x54B0, 0x4C1A, {0x8E, 0x21, 0x05, 0x3F, 0x7B, 0x90, 0xD2, 0x1C}};

// The lobby lists its items one under another: these change the current item's value.
constexpr uint32_t kValueDown = DK_MENU_INPUT_1;
constexpr uint32_t kValueUp = DK_MENU_INPUT_2;
constexpr int kModeRally = 1;
constexpr int kModeTimeTrial = 2;
constexpr int kKeyTab = 9;
// GAME_INFO offset of the first byte the settings carry.
constexpr int kSettingsFrom = 52;

Bytes Empty(uint32_t uType)
{
    Bytes m(NETMSG_MAX_SIZE);
    m.resize(NetMsg_WriteEmpty(uType, m.data()));
    return m;
}

Bytes StageChoice(int32_t nCountry, int32_t nStage)
{
    Bytes m(NETMSG_MAX_SIZE);
    m.resize(NetMsg_WriteStageChoice(nCountry, nStage, m.data()));
    return m;
}

Bytes ChatMessage(const char* pszText)
{
    Bytes m(NETMSG_MAX_SIZE);
    m.resize(NetMsg_WriteChat(pszText, m.data()));
    return m;
}

// A player record as a machine sends it: its name, car, the id it claims and its alive word.
Bytes Record(const char* pszName, DPID id, uint8_t uCarType)
{
    PlayerInfo record{};
    std::strncpy(record.szName, pszName, PLAYER_NAME_SIZE - 1);
    record.uCarType = uCarType;
    GameInfo_Put32(record.aPlayerId, id);
    GameInfo_Put32(record.aInGame, 1);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
    return Bytes(p, p + sizeof record);
}

Bytes PlayerInfoMessage(const Bytes& record)
{
    Bytes m(NETMSG_MAX_SIZE);
    m.resize(NetMsg_WritePlayerInfo(record.data(), m.data()));
    return m;
}

// A host's settings: the record bytes a test sets, the rest zero.
struct Settings
{
    uint8_t uMode = kModeRally; // 384
    uint8_t uSelection = 0;     // 385
    uint8_t uPlayers = 4;       // 386
    uint8_t uSetting = 0;       // 1488
    uint8_t uRate = 10;         // 1489
    uint8_t aWords[20] = {};    // 364: the ten countries' words
};

Bytes SettingsMessage(const Settings& s)
{
    Bytes body(NETMSG_SETTINGS_BYTES, 0);
    std::memcpy(&body[364 - kSettingsFrom], s.aWords, sizeof s.aWords);
    body[384 - kSettingsFrom] = s.uMode;
    body[385 - kSettingsFrom] = s.uSelection;
    body[386 - kSettingsFrom] = s.uPlayers;
    body[1488 - kSettingsFrom] = s.uSetting;
    body[1489 - kSettingsFrom] = s.uRate;
    Bytes m(NETMSG_MAX_SIZE);
    m.resize(NetMsg_WriteGameSettings(body.data(), m.data()));
    return m;
}

std::vector<uint32_t> Types(const std::vector<NetMessage>& got)
{
    std::vector<uint32_t> types;
    for (const NetMessage& g : got)
        types.push_back(g.Type());
    return types;
}

class NetLobbyTest : public FrontendTest
{
protected:
    void SetUp() override
    {
        FrontendTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Build());
        ResetNetworkMenus();
        gnKeyPressed = 0;
        PlayerInfo& player = pGameInfo->aPlayers[0];
        std::memset(player.szName, 0, sizeof player.szName);
        std::strcpy(player.szName, "ANNE");
        player.uCarType = 3;
        for (auto& word : pGameInfo->aCountryWords)
            word[0] = 0;
        output += CaptureOutput([] { DkEnumServiceProviders(); });
        for (int n = 0; n < DkGetNumServiceProviders(); ++n)
            if (std::string(DkGetServiceProviderName(n)) == "This-computer-only Connection")
                nLoopback = n;
        ASSERT_GE(nLoopback, 0);
    }

    void TearDown() override
    {
        machines.clear();
        output += CaptureOutput([] { CloseLink(); });
        ResetNetworkMenus();
        gnKeyPressed = 0;
        FrontendTest::TearDown();
    }

    void SetRecord(int nMode, uint8_t uProgress, uint8_t uUnlock, int nPlayers)
    {
        pGameInfo->uMode = static_cast<uint8_t>((pGameInfo->uMode & ~3) | nMode);
        pGameInfo->uProgress = uProgress;
        pGameInfo->aUnlockBits[0] = uUnlock;
        pGameInfo->uSelection = 0;
        pGameInfo->uPlayers = static_cast<uint8_t>(nPlayers);
    }

    // This machine hosts a session of the mode as the link menu makes it.
    void BeHost(int nMode, uint8_t uProgress = 0x80, uint8_t uUnlock = 0)
    {
        SetRecord(nMode, uProgress, uUnlock, NET_PLAYERS_HOST);
        gboSessionHost = TRUE;
        output += CaptureOutput([&] { LinkDeviceMenu_HostOrJoin(nLoopback); });
        ASSERT_TRUE(gboLinkOpen);
        ASSERT_EQ(gnNetSessionState, 1);
        app = DkGetStoredSessionDesc()->guidApplication;
        ownId = GameInfo_Get32(pGameInfo->aPlayers[0].aPlayerId);
        ASSERT_NE(ownId, 0u);
    }

    // Another machine joins this one's session with a player.
    NetMachine& Joiner(const char* pszName = "BOB", int nCarType = 2)
    {
        machines.push_back(std::make_unique<NetMachine>());
        NetMachine& m = *machines.back();
        EXPECT_TRUE(m.Join(app));
        m.AddPlayer(pszName, nCarType, false);
        return m;
    }

    // Another machine hosts a session of that name; this one joins it as the session list
    // does.
    void BeJoiner(const char* pszSessionName)
    {
        SetRecord(pszSessionName[0] == 'T' ? kModeTimeTrial : kModeRally, 0x80, 0,
                  NET_PLAYERS_JOIN);
        gboSessionHost = FALSE;
        machines.push_back(std::make_unique<NetMachine>());
        host = machines.back().get();
        EXPECT_TRUE(host->Host(kTestApp, pszSessionName));
        hostId = host->AddPlayer("ANNE", 3, true);
        app = kTestApp;
        output += CaptureOutput(
            [&]
            {
                UseLoopbackProvider(kTestApp);
                ASSERT_EQ(DkEnumSessions(), DP_OK);
                ASSERT_EQ(DkGetNumSessions(), 1);
                ASSERT_EQ(DkJoinSession(0), 1);
                ASSERT_TRUE(Network_CreateLocalPlayer(FALSE));
            });
        ASSERT_FALSE(HasFatalFailure()) << output;
        gnLinkDevice = nLoopback;
        gboLinkOpen = TRUE;
        gboJoinedSession = TRUE;
        gnSelectedSession = 0;
        SessionList_Parse(DkGetSessionName(0), gaszSessionTexts[0], &gaSessionInfo[0]);
        ownId = GameInfo_Get32(pGameInfo->aPlayers[0].aPlayerId);
        ASSERT_NE(ownId, 0u);
    }

    void Enter(DK_MENU* pMenu)
    {
        output += CaptureOutput([&] { DkMenu_Enter(pMenu, 0); });
    }
    // One tick of the menu with the menu keys given; the menu it leaves for, if any.
    DK_MENU* Tick(DK_MENU* pMenu, uint32_t uFlags = 0)
    {
        DK_MENU* pNext = nullptr;
        output += CaptureOutput([&] { pNext = DkMenu_HandleInput(pMenu, uFlags); });
        return pNext;
    }
    DK_MENU* Lobby(uint32_t uFlags = 0) { return Tick(&gNetworkLobbyMenu, uFlags); }
    DK_MENU* Wait() { return Tick(&gNetworkWaitMenu); }
    void LobbyTicks(int nTicks)
    {
        for (int n = 0; n < nTicks; ++n)
            EXPECT_EQ(Lobby(), nullptr);
    }
    // Ticks until the lobby leaves (at most nTicks); the menu it leaves for.
    DK_MENU* LobbyUntilLeaving(int nTicks = 6)
    {
        for (int n = 0; n < nTicks; ++n)
            if (DK_MENU* pNext = Lobby())
                return pNext;
        return nullptr;
    }
    // A key read by the key repeat on one tick (no key held down).
    void LobbyKey(int nKey)
    {
        gnKeyPressed = nKey;
        Lobby();
        gnKeyPressed = 0;
    }

    DK_MENU_ITEM* Item(int nId) { return DkMenu_GetItem(&gNetworkLobbyMenu, nId); }
    bool StartShown()
    {
        const DK_MENU_ITEM* p = Item(LOBBY_START_ITEM);
        return p->uEnabled != 0 && p->uDisplayed != 0;
    }
    void Select(int nId)
    {
        gNetworkLobbyMenu.nCurrentItem = DkMenu_FindItem(&gNetworkLobbyMenu, nId);
    }
    bool SessionClosed() { return (DkGetSessionFlags() & DK_DP_SESSION_JOIN_DISABLED) != 0; }

    int nLoopback = -1;
    GUID app{};
    DPID ownId = 0;
    NetMachine* host = nullptr;
    DPID hostId = 0;
    std::vector<std::unique_ptr<NetMachine>> machines;
};

struct Choice
{
    int32_t nCountry;
    int32_t nStage;
};

std::vector<Choice> Choices(const std::vector<NetMessage>& got)
{
    std::vector<Choice> choices;
    for (const NetMessage& g : got)
    {
        Choice c{-1, -1};
        if (NetMsg_ReadStageChoice(g.data.data(), g.data.size(), &c.nCountry, &c.nStage))
            choices.push_back(c);
    }
    return choices;
}

bool operator==(const Choice& a, const Choice& b)
{
    return a.nCountry == b.nCountry && a.nStage == b.nStage;
}

std::ostream& operator<<(std::ostream& os, const Choice& c)
{
    return os << "(" << c.nCountry << ", " << c.nStage << ")";
}

// ---- The host's lobby ----

// Start needs a second player and the menu's keys: it shows on the tick after one comes unless
// the host is typing, comes back when the host stops typing, and goes with the second player.
TEST_F(NetLobbyTest, HostsStartWaitsForASecondPlayerAndTheMenuMode)
{
    ASSERT_NO_FATAL_FAILURE(BeHost(kModeRally));
    Enter(&gNetworkLobbyMenu);
    EXPECT_FALSE(StartShown());
    LobbyTicks(2);
    EXPECT_FALSE(StartShown()) << "one player";
    EXPECT_EQ(Item(LOBBY_START_ITEM)->uEnabled, 0);

    LobbyKey(kKeyTab);
    ASSERT_EQ(gnLobbyChatMode, 0);
    NetMachine& bob = Joiner();
    LobbyTicks(1);
    EXPECT_EQ(gnLobbyPlayers, 2);
    EXPECT_FALSE(StartShown()) << "the host types";
    LobbyKey(kKeyTab);
    ASSERT_EQ(gnLobbyChatMode, 1);
    EXPECT_TRUE(StartShown()) << "back in the menu";

    bob.RemovePlayer(bob.Id());
    LobbyTicks(1);
    EXPECT_FALSE(StartShown()) << "alone again";
    bob.AddPlayer("BOB", 2, false);
    LobbyTicks(1);
    EXPECT_TRUE(StartShown()) << "the tick after a second player came";
}

// The eighth player closes the session to joiners; a leaver opens it again on the next tick.
TEST_F(NetLobbyTest, EighthPlayerClosesTheSessionAndALeaverOpensIt)
{
    ASSERT_NO_FATAL_FAILURE(BeHost(kModeRally));
    Enter(&gNetworkLobbyMenu);
    NetMachine& crowd = Joiner();
    for (int n = 0; n < 5; ++n)
        crowd.AddPlayer("CROWD", 2, false);
    LobbyTicks(1);
    ASSERT_EQ(gnLobbyPlayers, 7);
    EXPECT_FALSE(SessionClosed());
    EXPECT_EQ(gnNetSessionState, 1);

    const DPID idLast = crowd.AddPlayer("LAST", 2, false);
    LobbyTicks(1);
    ASSERT_EQ(gnLobbyPlayers, 8);
    EXPECT_TRUE(SessionClosed());
    EXPECT_EQ(gnNetSessionState, 0);

    crowd.RemovePlayer(idLast);
    NetMachine late;
    EXPECT_FALSE(late.FindsSession(app)) << "closed until the lobby sees the leaver";
    LobbyTicks(1);
    EXPECT_EQ(gnLobbyPlayers, 7);
    EXPECT_FALSE(SessionClosed());
    EXPECT_EQ(gnNetSessionState, 1);
    EXPECT_TRUE(late.FindsSession(app));
}

// In a rally the country item offers the countries opened in byte 42's high nibble (eight at
// most), whatever the item held at entry.
TEST_F(NetLobbyTest, RallyCountryItemKeepsToTheOpenCountries)
{
    struct Case
    {
        uint8_t uProgress;
        int nLast;
    };
    const Case cases[] = {{0x40, 3}, {0x20, 1}, {0x70, 6}, {0xF0, 7}};
    ASSERT_NO_FATAL_FAILURE(BeHost(kModeRally));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "byte 42 = " << int(c.uProgress));
        pGameInfo->uProgress = c.uProgress;
        pGameInfo->uSelection = 0;
        Enter(&gNetworkLobbyMenu);
        LobbyTicks(1);
        Select(LOBBY_COUNTRY_ITEM);
        std::vector<int> seen = {Item(LOBBY_COUNTRY_ITEM)->nValue};
        for (int n = 0; n < 10; ++n)
        {
            Lobby(kValueUp);
            seen.push_back(Item(LOBBY_COUNTRY_ITEM)->nValue);
        }
        for (int n = 0; n < 10; ++n)
        {
            Lobby(kValueDown);
            seen.push_back(Item(LOBBY_COUNTRY_ITEM)->nValue);
        }
        EXPECT_EQ(*std::min_element(seen.begin(), seen.end()), 0);
        EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), c.nLast);
        for (int n = 0; n <= c.nLast; ++n)
            EXPECT_NE(std::find(seen.begin(), seen.end(), n), seen.end()) << "country " << n;
    }
}

// Outside the rally the stage item follows the country: an even country has 6 stages, an odd
// one 7 once byte 43's bits 1-3 reach (country + 2) / 2, a country not open has 1; the stage
// is lowered into the count.
TEST_F(NetLobbyTest, StageCountFollowsTheCountry)
{
    struct Case
    {
        uint8_t uProgress;
        uint8_t uUnlock;
        int nCountry;
        int nCount;
    };
    const Case cases[] = {
        {0x40, 0x00, 0, 6}, {0x40, 0x00, 2, 6}, {0x20, 0x00, 2, 1}, {0x20, 0x0E, 3, 1},
        {0x40, 0x00, 1, 6}, {0x40, 0x01, 1, 6}, {0x40, 0x02, 1, 7}, {0x40, 0x02, 3, 6},
        {0x40, 0x04, 3, 7}, {0x80, 0x06, 5, 7}, {0x80, 0x06, 7, 6}, {0x80, 0x08, 7, 7},
        {0x80, 0x0E, 6, 6}, {0xF0, 0x00, 6, 6},
    };
    ASSERT_NO_FATAL_FAILURE(BeHost(kModeTimeTrial));
    Enter(&gNetworkLobbyMenu);
    LobbyTicks(1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "byte 42 = " << int(c.uProgress) << ", byte 43 = "
                                        << int(c.uUnlock) << ", country " << c.nCountry);
        pGameInfo->uProgress = c.uProgress;
        pGameInfo->aUnlockBits[0] = c.uUnlock;
        Item(LOBBY_COUNTRY_ITEM)->nValue = c.nCountry;
        Item(LOBBY_STAGE_ITEM)->nValue = 6;
        LobbyTicks(1);
        EXPECT_EQ(Item(LOBBY_STAGE_ITEM)->nValueCount, c.nCount);
        EXPECT_EQ(Item(LOBBY_STAGE_ITEM)->nValue, c.nCount - 1);
    }
}

// The choice goes out when the host changes the country or the stage and when a player comes,
// never on a quiet tick.
TEST_F(NetLobbyTest, StageChoiceIsSentOnAChangeAndToANewPlayer)
{
    ASSERT_NO_FATAL_FAILURE(BeHost(kModeTimeTrial));
    Enter(&gNetworkLobbyMenu);
    LobbyTicks(2);
    NetMachine& bob = Joiner();
    LobbyTicks(3);
    EXPECT_EQ(Choices(bob.Receive()), (std::vector<Choice>{{0, 0}})) << "a player came";
    LobbyTicks(3);
    EXPECT_TRUE(bob.Receive().empty()) << "nothing changed";

    Select(LOBBY_COUNTRY_ITEM);
    Lobby(kValueUp);
    EXPECT_EQ(Choices(bob.Receive()), (std::vector<Choice>{{1, 0}}));
    Select(LOBBY_STAGE_ITEM);
    Lobby(kValueUp);
    Lobby(kValueUp);
    EXPECT_EQ(Choices(bob.Receive()), (std::vector<Choice>{{1, 1}, {1, 2}}));
    LobbyTicks(3);
    EXPECT_TRUE(bob.Receive().empty());

    Joiner("CARL", 4);
    LobbyTicks(3);
    EXPECT_EQ(Choices(bob.Receive()), (std::vector<Choice>{{1, 2}})) << "another player came";
}

// A joiner's state query is answered with "lobby open" and then the current choice.
TEST_F(NetLobbyTest, StateQueryIsAnsweredWithLobbyOpenThenTheChoice)
{
    ASSERT_NO_FATAL_FAILURE(BeHost(kModeTimeTrial));
    Enter(&gNetworkLobbyMenu);
    NetMachine& bob = Joiner();
    Item(LOBBY_COUNTRY_ITEM)->nValue = 2;
    Item(LOBBY_STAGE_ITEM)->nValue = 3;
    LobbyTicks(4);
    bob.Receive();

    bob.Send(Empty(NETMSG_QUERY_STATE), ownId);
    LobbyTicks(2);
    const std::vector<NetMessage> got = bob.Receive();
    ASSERT_EQ(Types(got), (std::vector<uint32_t>{NETMSG_LOBBY_OPEN, NETMSG_STAGE_CHOICE}));
    EXPECT_EQ(got[0].data.size(), size_t{NETMSG_SIZE_EMPTY});
    EXPECT_EQ(Choices(got), (std::vector<Choice>{{2, 3}}));
    LobbyTicks(3);
    EXPECT_TRUE(bob.Receive().empty()) << "one answer a query";
}

// Start: the choice stored in byte 385 (the time trial's stage in the high nibble, and that
// country's progress byte holding the stage alone), byte 1488 cleared, the start sent, a
// rally's session closed, the record handed to the game data; the wait menu next.
struct StartCase
{
    const char* pszName;
    int nMode;
    int nCountry;
    int nStage;
    uint8_t uSelection;
    int nWord; // the country's progress byte afterwards; -1 untouched
    bool boClosed;
};

class NetLobbyStartTest : public NetLobbyTest, public testing::WithParamInterface<StartCase>
{
};

TEST_P(NetLobbyStartTest, StartStoresTheChoiceAndSendsIt)
{
    const StartCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(BeHost(c.nMode, 0x80, 0x04));
    pGameInfo->aCountryWords[c.nCountry][0] = 0xBF;
    pGameInfo->Network.uSetting = 9;
    gpGame_Data->uSelection = 0xEE;
    Enter(&gNetworkLobbyMenu);
    NetMachine& bob = Joiner();
    Item(LOBBY_COUNTRY_ITEM)->nValue = c.nCountry;
    Item(LOBBY_STAGE_ITEM)->nValue = c.nStage;
    LobbyTicks(3);
    ASSERT_TRUE(StartShown());
    bob.Receive();

    Select(LOBBY_START_ITEM);
    EXPECT_EQ(Lobby(DK_MENU_INPUT_ACCEPT), &gNetworkWaitMenu);
    EXPECT_EQ(pGameInfo->uSelection, c.uSelection);
    EXPECT_EQ(pGameInfo->aCountryWords[c.nCountry][0], c.nWord < 0 ? 0xBF : c.nWord);
    EXPECT_EQ(pGameInfo->Network.uSetting, 0);
    EXPECT_EQ(Types(bob.Receive()), std::vector<uint32_t>{NETMSG_LOBBY_START});
    EXPECT_EQ(SessionClosed(), c.boClosed);
    EXPECT_EQ(gnNetSessionState, c.boClosed ? 0 : 1);
    EXPECT_FALSE(gboLobbyReceiving);
    EXPECT_EQ(gpGame_Data->uSelection, c.uSelection) << "the record handed over";
    EXPECT_EQ(gpGame_Data->aCountryWord[0], pGameInfo->aCountryWords[c.nCountry][0]);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, NetLobbyStartTest,
    testing::Values(StartCase{"Rally", kModeRally, 3, 0, 0x03, -1, true},
                    StartCase{"TimeTrialSuperSpecial", kModeTimeTrial, 3, 6, 0x63, 0x40, false},
                    StartCase{"TimeTrialFirstStage", kModeTimeTrial, 0, 0, 0x00, 0x01, false}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.pszName); });

// A start the transport refuses hands nothing to the game data; the wait menu comes all the
// same.
TEST_F(NetLobbyTest, StartThatCannotBeSentLeavesTheGameDataAlone)
{
    ASSERT_NO_FATAL_FAILURE(BeHost(kModeTimeTrial));
    gpGame_Data->uSelection = 0xEE;
    Enter(&gNetworkLobbyMenu);
    NetMachine& bob = Joiner();
    Item(LOBBY_COUNTRY_ITEM)->nValue = 2;
    LobbyTicks(3);
    ASSERT_TRUE(StartShown());
    bob.Receive();

    Select(LOBBY_START_ITEM);
    DpFailNextCallForTests(DpCall::Send, DPERR_GENERIC);
    EXPECT_EQ(Lobby(DK_MENU_INPUT_ACCEPT), &gNetworkWaitMenu);
    EXPECT_EQ(pGameInfo->uSelection, 0x02);
    EXPECT_EQ(gpGame_Data->uSelection, 0xEE);
    EXPECT_TRUE(bob.Receive().empty());
}

// A chat line from another machine is added as received, on the host and on a joiner.
class NetLobbyChatTest : public NetLobbyTest, public testing::WithParamInterface<bool>
{
};

TEST_P(NetLobbyChatTest, ReceivedChatLineIsAddedAsReceived)
{
    NetMachine* pOther = nullptr;
    if (GetParam())
    {
        ASSERT_NO_FATAL_FAILURE(BeHost(kModeRally));
        Enter(&gNetworkLobbyMenu);
        pOther = &Joiner();
    }
    else
    {
        ASSERT_NO_FATAL_FAILURE(BeJoiner("R00000000ANNE#"));
        Enter(&gNetworkLobbyMenu);
        pOther = host;
        host->Send(Empty(NETMSG_LOBBY_OPEN), ownId);
    }
    LobbyTicks(3);
    pOther->Send(ChatMessage("BOB: HELLO THERE"));
    LobbyTicks(3);
    int nOrigin = -1;
    EXPECT_STREQ(Chat_GetLine(CHAT_LINES - 1, &nOrigin), "BOB: HELLO THERE");
    EXPECT_EQ(nOrigin, CHAT_RECEIVED);
    EXPECT_STREQ(Chat_GetLine(CHAT_LINES - 2, &nOrigin), "");
}

INSTANTIATE_TEST_SUITE_P(Roles, NetLobbyChatTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info)
                         { return std::string(info.param ? "Host" : "Joiner"); });

// ---- A flooding player ----

// The host's lobby takes one message a tick while one player floods it, a second honest player
// chatting beside; the transport's clock runs with the ticks. Each tick, which honest lines the
// history has shown so far.
class NetLobbyFloodTest : public NetLobbyTest
{
protected:
    static constexpr int kTicksASecond = 43;
    static constexpr int kHonestLines = 31;

    std::string HonestLine(int n) { return "BOB: LINE " + std::to_string(n); }

    // One lobby tick at the tick's time; the honest lines seen for the first time are stamped
    // with it.
    void FloodTick()
    {
        DpSetClockForTests(int64_t{1000} + int64_t{nTick} * 1000 / kTicksASecond);
        ASSERT_EQ(DkMenu_HandleInput(&gNetworkLobbyMenu, 0), nullptr);
        for (int n = 0; n < CHAT_LINES; ++n)
        {
            const char* pszLine = Chat_GetLine(n, nullptr);
            for (int k = 0; k < kHonestLines; ++k)
                if (anShown[k] < 0 && HonestLine(k) == pszLine)
                    anShown[k] = nTick;
        }
        ++nTick;
    }

    // Every honest line sent was shown within a second of its tick.
    void ExpectEachLineWithinASecond()
    {
        for (int k = 0; k < kHonestLines; ++k)
        {
            SCOPED_TRACE(HonestLine(k));
            ASSERT_GE(anSent[k], 0);
            EXPECT_GE(anShown[k], anSent[k]);
            EXPECT_LE(anShown[k] - anSent[k], kTicksASecond);
        }
    }

    int nTick = 0;
    int anSent[kHonestLines];
    int anShown[kHonestLines];

    void SetUp() override
    {
        NetLobbyTest::SetUp();
        std::fill(std::begin(anSent), std::end(anSent), -1);
        std::fill(std::begin(anShown), std::end(anShown), -1);
    }
};

// A minute of a flood of chat messages of any bytes and any length up to the largest, 145 a
// second, beside 31 honest lines: each honest line is shown within a second, and the flooding
// player, sending far faster than the lobby reads, is let go.
TEST_F(NetLobbyFloodTest, AFloodDelaysNoOtherPlayersLines)
{
    ASSERT_NO_FATAL_FAILURE(BeHost(kModeRally));
    Enter(&gNetworkLobbyMenu);
    NetMachine& flood = Joiner("FLOOD", 1);
    NetMachine& bob = Joiner("BOB", 2);
    std::mt19937 random(101);
    std::uniform_int_distribution<size_t> length(4, DP_MAX_MESSAGE_SIZE);
    const int nTicks = 60 * kTicksASecond;
    const int nLineTicks = nTicks / kHonestLines;
    int nFlooded = 0;
    bool boFlooding = true;
    for (int t = 0; t < nTicks; ++t)
    {
        // 145 a second (27 messages every 8 ticks) for as long as the machine is in the session.
        for (const int nDue = (t + 1) * 27 / 8; boFlooding && nFlooded < nDue; ++nFlooded)
        {
            Bytes m(length(random) & ~size_t{3});
            for (size_t i = 0; i < m.size(); i += 4)
                GameInfo_Put32(&m[i], static_cast<uint32_t>(random()));
            GameInfo_Put32(m.data(), NETMSG_CHAT);
            boFlooding = flood.TrySend(m);
        }
        const int nLine = t / nLineTicks;
        if (t % nLineTicks == 0 && nLine < kHonestLines)
        {
            bob.Send(ChatMessage(HonestLine(nLine).c_str()));
            anSent[nLine] = nTick;
        }
        ASSERT_NO_FATAL_FAILURE(FloodTick());
    }
    ExpectEachLineWithinASecond();
    EXPECT_EQ(gnLobbyPlayers, 2) << "the flooding player was let go";
}

// A player let go for a flood of malformed messages takes them with it: the honest player's
// lines that follow are each shown within a second.
TEST_F(NetLobbyFloodTest, APlayerLetGoTakesItsFloodWithIt)
{
    ASSERT_NO_FATAL_FAILURE(BeHost(kModeRally));
    Enter(&gNetworkLobbyMenu);
    NetMachine& flood = Joiner("FLOOD", 1);
    NetMachine& bob = Joiner("BOB", 2);
    ASSERT_NO_FATAL_FAILURE(FloodTick());
    // Messages of no type the game has, as fast as they go, until the host lets the machine go.
    Bytes bad = Empty(NETMSG_LOBBY_OPEN);
    GameInfo_Put32(bad.data(), 99);
    int nSent = 0;
    while (nSent <= 2 * static_cast<int>(DP_QUEUE_PLAYER_MESSAGES) && flood.TrySend(bad))
        ++nSent;
    EXPECT_GT(nSent, 0);
    for (int k = 0; k < kHonestLines; ++k)
    {
        bob.Send(ChatMessage(HonestLine(k).c_str()));
        anSent[k] = nTick;
        for (int t = 0; t < kTicksASecond / 4; ++t)
            ASSERT_NO_FATAL_FAILURE(FloodTick());
    }
    for (int t = 0; t < kTicksASecond; ++t)
        ASSERT_NO_FATAL_FAILURE(FloodTick());
    ExpectEachLineWithinASecond();
    EXPECT_EQ(gnLobbyPlayers, 2);
}

// ---- A joiner's lobby ----

// The joiner asks on every tick until the host answers, then stops; an open lobby leaves it in
// the lobby with the state known.
TEST_F(NetLobbyTest, JoinerQueriesEveryTickUntilAnswered)
{
    ASSERT_NO_FATAL_FAILURE(BeJoiner("R00000000ANNE#"));
    Enter(&gNetworkLobbyMenu);
    for (int n = 0; n < 3; ++n)
    {
        EXPECT_EQ(Lobby(), nullptr);
        const std::vector<NetMessage> got = host->Receive();
        EXPECT_EQ(Types(got), std::vector<uint32_t>{NETMSG_QUERY_STATE}) << "tick " << n;
        if (!got.empty())
        {
            EXPECT_EQ(got[0].data.size(), size_t{NETMSG_SIZE_EMPTY});
        }
    }
    EXPECT_FALSE(gboLobbyStateKnown);

    host->Send(Empty(NETMSG_LOBBY_OPEN), ownId);
    for (int n = 0; n < 4 && !gboLobbyStateKnown; ++n)
        EXPECT_EQ(Lobby(), nullptr);
    ASSERT_TRUE(gboLobbyStateKnown);
    EXPECT_FALSE(gboLobbyGameRunning);
    host->Receive();
    LobbyTicks(3);
    EXPECT_TRUE(host->Receive().empty()) << "answered";
    EXPECT_TRUE(gboLobbyActive);
    EXPECT_TRUE(gboLobbyReceiving);
}

// Until the session is joined the joiner's lobby reads only the chat keys: it neither asks the
// host nor takes a message, and once joined it asks and takes the answer.
TEST_F(NetLobbyTest, JoinerWaitsForTheJoinedSessionBeforeItTalks)
{
    ASSERT_NO_FATAL_FAILURE(BeJoiner("R00000000ANNE#"));
    gboJoinedSession = FALSE;
    Enter(&gNetworkLobbyMenu);
    host->Send(Empty(NETMSG_LOBBY_OPEN), ownId);
    LobbyTicks(3);
    EXPECT_TRUE(host->Receive().empty());
    EXPECT_FALSE(gboLobbyStateKnown);
    EXPECT_EQ(gnLobbyPlayers, 0);
    // The chat keys are read all the same.
    LobbyKey(kKeyTab);
    EXPECT_EQ(gnLobbyChatMode, 0);
    LobbyKey(kKeyTab);
    EXPECT_EQ(gnLobbyChatMode, 1);

    gboJoinedSession = TRUE;
    for (int n = 0; n < 4 && !gboLobbyStateKnown; ++n)
        EXPECT_EQ(Lobby(), nullptr);
    EXPECT_TRUE(gboLobbyStateKnown);
    EXPECT_EQ(gnLobbyPlayers, 2);
    EXPECT_EQ(Types(host->Receive()).at(0), uint32_t{NETMSG_QUERY_STATE});
}

// A host whose game runs sends the joiner to the wait menu, which says so while it waits.
TEST_F(NetLobbyTest, JoinerGoesToTheWaitMenuWhenTheGameRuns)
{
    ASSERT_NO_FATAL_FAILURE(BeJoiner("R00000000ANNE#"));
    Enter(&gNetworkLobbyMenu);
    host->Send(Empty(NETMSG_GAME_RUNNING), ownId);
    EXPECT_EQ(LobbyUntilLeaving(), &gNetworkWaitMenu);
    EXPECT_TRUE(gboLobbyStateKnown);
    EXPECT_TRUE(gboLobbyGameRunning);
    EXPECT_FALSE(gboLobbyReceiving);
    EXPECT_TRUE(gboLinkOpen);

    host->Receive();
    Enter(&gNetworkWaitMenu);
    const std::vector<NetMessage> got = host->Receive();
    ASSERT_EQ(Types(got), std::vector<uint32_t>{NETMSG_PLAYER_INFO}) << "its record";
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(Wait(), nullptr);
    EXPECT_TRUE(gboLobbyGameRunning) << "the wait menu's text for a running game";
}

// Leaving the lobby as a joiner: a start seen before the host answered, a lost session, or this
// machine made the host (the one it joined has gone) sends it back to the link menu with its
// player gone and the link closed; a start after the answer to the wait menu.
struct LeaveCase
{
    const char* pszName;
    bool boAnswered;
    uint32_t uMessage; // 0: the host leaves; DPSYS_HOST: the transport says this machine hosts
    bool boToLinkMenu;
};

class NetLobbyJoinerLeaveTest : public NetLobbyTest, public testing::WithParamInterface<LeaveCase>
{
};

TEST_P(NetLobbyJoinerLeaveTest, JoinerLeavesTheLobby)
{
    const LeaveCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(BeJoiner("R00000000ANNE#"));
    Enter(&gNetworkLobbyMenu);
    EXPECT_EQ(Lobby(), nullptr);
    if (c.boAnswered)
        host->Send(Empty(NETMSG_LOBBY_OPEN), ownId);
    if (c.uMessage == NETMSG_GAME_SETTINGS)
        host->Send(SettingsMessage(Settings{}), ownId);
    else if (c.uMessage == DPSYS_HOST)
        ASSERT_TRUE(DpQueueSystemMessageForTests(DkGetDirectPlayForTests(), DPSYS_HOST));
    else if (c.uMessage != 0)
        host->Send(Empty(c.uMessage), ownId);
    else
        host->Close();

    DK_MENU* pNext = LobbyUntilLeaving();
    if (!c.boToLinkMenu)
    {
        EXPECT_EQ(pNext, &gNetworkWaitMenu);
        EXPECT_TRUE(gboLinkOpen);
        EXPECT_TRUE(gboLobbyActive);
        return;
    }
    EXPECT_EQ(pNext, &gLinkDeviceMenu);
    EXPECT_FALSE(gboLinkOpen);
    EXPECT_EQ(gNetworkLobbyMenu.uNavigateAllowed | gNetworkLobbyMenu.uBackAllowed, 0) << "keys off";
    if (c.uMessage == 0 || c.uMessage == DPSYS_HOST)
    {
        EXPECT_FALSE(gboLobbyActive);
    }
    if (c.uMessage != 0)
    {
        const std::vector<DPID> players = host->Players();
        EXPECT_EQ(std::find(players.begin(), players.end(), ownId), players.end())
            << "the joiner's player left the session";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetLobbyJoinerLeaveTest,
    testing::Values(LeaveCase{"SettingsBeforeTheAnswer", false, NETMSG_GAME_SETTINGS, true},
                    LeaveCase{"StartBeforeTheAnswer", false, NETMSG_LOBBY_START, true},
                    LeaveCase{"SessionLost", false, 0, true},
                    LeaveCase{"SessionLostAfterTheAnswer", true, 0, true},
                    LeaveCase{"MadeTheHost", true, DPSYS_HOST, true},
                    LeaveCase{"StartAfterTheAnswer", true, NETMSG_LOBBY_START, false}),
    [](const testing::TestParamInfo<LeaveCase>& info) { return std::string(info.param.pszName); });

// The host's choice on a joiner's screen: the mode of the session, the country, and in the time
// trial the stage ("SS" for the seventh); a choice outside the tables is dropped.
class NetLobbyChoiceTest : public NetLobbyTest, public testing::WithParamInterface<const char*>
{
};

TEST_P(NetLobbyChoiceTest, JoinerShowsTheHostsChoice)
{
    const bool boTimeTrial = GetParam()[0] == 'T';
    ASSERT_NO_FATAL_FAILURE(BeJoiner(GetParam()));
    Enter(&gNetworkLobbyMenu);
    host->Send(Empty(NETMSG_LOBBY_OPEN), ownId);
    LobbyTicks(3);
    ASSERT_TRUE(gboLobbyStateKnown);

    auto text = [](int n) { return std::string(DkGetText(n)); };
    struct Case
    {
        int nCountry;
        int nStage;
        const char* pszStage; // in the time trial
    };
    const Case cases[] = {{2, 6, "SS"}, {0, 0, "1"}, {7, 5, "6"}, {8, 3, "4"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "country " << c.nCountry << ", stage " << c.nStage);
        host->Send(StageChoice(c.nCountry, c.nStage), ownId);
        LobbyTicks(2);
        EXPECT_EQ(NetworkLobby_GetChoiceLine(0), text(boTimeTrial ? 120 : 1));
        EXPECT_EQ(NetworkLobby_GetChoiceLine(1), text(205) + ": " + text(34 + c.nCountry));
        EXPECT_EQ(NetworkLobby_GetChoiceLine(2),
                  boTimeTrial ? text(2) + ": " + c.pszStage : std::string());
    }

    const std::string country = NetworkLobby_GetChoiceLine(1);
    const std::string stage = NetworkLobby_GetChoiceLine(2);
    const Choice outside[] = {{10, 0}, {-1, 0}, {0, 7}, {0, -1}, {0x7FFFFFFF, 2}};
    for (const Choice& c : outside)
    {
        SCOPED_TRACE(testing::Message() << "choice " << c);
        host->Send(StageChoice(c.nCountry, c.nStage), ownId);
        LobbyTicks(2);
        EXPECT_EQ(NetworkLobby_GetChoiceLine(1), country);
        EXPECT_EQ(NetworkLobby_GetChoiceLine(2), stage);
    }
    EXPECT_EQ(Lobby(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sessions, NetLobbyChoiceTest,
                         testing::Values("R00000000ANNE#", "T00000000ANNE#"),
                         [](const testing::TestParamInfo<const char*>& info)
                         { return std::string(info.param[0] == 'T' ? "TimeTrial" : "Rally"); });

// ---- The wait menu ----

// The host sends its settings only once the joiner's record is in and the joiner has said that
// it holds every record; a record that claims another player's id or names no car does not
// count.
struct WaitStep
{
    enum Kind
    {
        kOwnRecord,
        kForeignRecord,
        kNoCarRecord,
        kAllKnown,
    } eKind;
    bool boSettings; // the settings went out on this step's tick
};

class NetWaitHostTest : public NetLobbyTest,
                        public testing::WithParamInterface<std::vector<WaitStep>>
{
};

TEST_P(NetWaitHostTest, HostSendsTheSettingsAfterEveryRecordAndAcknowledgement)
{
    ASSERT_NO_FATAL_FAILURE(BeHost(kModeRally));
    pGameInfo->uSelection = 0x02;
    NetMachine& bob = Joiner();
    const DPID idBob = bob.Id();
    Enter(&gNetworkWaitMenu);
    const std::vector<NetMessage> first = bob.Receive();
    ASSERT_EQ(Types(first), std::vector<uint32_t>{NETMSG_PLAYER_INFO});
    EXPECT_EQ(GameInfo_Get32(&first[0].data[4 + 140]), ownId);
    EXPECT_TRUE(SessionClosed()) << "no joiner during the exchange";
    EXPECT_EQ(Wait(), nullptr);
    EXPECT_TRUE(bob.Receive().empty()) << "nothing from the joiner yet";

    int nStep = 0;
    for (const WaitStep& step : GetParam())
    {
        SCOPED_TRACE(testing::Message() << "step " << nStep++);
        switch (step.eKind)
        {
            case WaitStep::kOwnRecord:
                bob.Send(PlayerInfoMessage(Record("BOB", idBob, 2)));
                break;
            case WaitStep::kForeignRecord:
                bob.Send(PlayerInfoMessage(Record("EVE", ownId, 2)));
                break;
            case WaitStep::kNoCarRecord:
                bob.Send(PlayerInfoMessage(Record("BOB", idBob, 14)));
                break;
            case WaitStep::kAllKnown:
                bob.Send(Empty(NETMSG_PLAYERS_KNOWN));
                break;
        }
        DK_MENU* pNext = Wait();
        const std::vector<NetMessage> got = bob.Receive();
        if (!step.boSettings)
        {
            EXPECT_EQ(pNext, nullptr);
            EXPECT_TRUE(got.empty());
            continue;
        }
        EXPECT_EQ(pNext, &gStartMarkerMenu);
        ASSERT_EQ(Types(got), std::vector<uint32_t>{NETMSG_GAME_SETTINGS});
        ASSERT_EQ(got[0].data.size(), size_t{NETMSG_SIZE_GAME_SETTINGS});
        EXPECT_EQ(std::memcmp(got[0].data.data() + 4, GameInfo_Bytes() + kSettingsFrom,
                              NETMSG_SETTINGS_BYTES),
                  0)
            << "the record from byte 52";
        EXPECT_TRUE(gboNetworkGame);
        EXPECT_EQ(GameInfo_Get32(pGameInfo->Network.aRemote[0].aPlayerId), idBob);
        EXPECT_STREQ(pGameInfo->Network.aRemote[0].szName, "BOB");
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, NetWaitHostTest,
                         testing::Values(std::vector<WaitStep>{{WaitStep::kOwnRecord, false},
                                                               {WaitStep::kAllKnown, true}},
                                         std::vector<WaitStep>{{WaitStep::kAllKnown, false},
                                                               {WaitStep::kOwnRecord, true}},
                                         std::vector<WaitStep>{{WaitStep::kForeignRecord, false},
                                                               {WaitStep::kAllKnown, false},
                                                               {WaitStep::kOwnRecord, true}},
                                         std::vector<WaitStep>{{WaitStep::kNoCarRecord, false},
                                                               {WaitStep::kAllKnown, false},
                                                               {WaitStep::kOwnRecord, true}}));

// A joiner acknowledges once it holds every record and starts on the host's settings: mode,
// country and stage, byte 1488, the rate and the words of countries 0-8 become the host's; its
// players setting stays its own.
TEST_F(NetLobbyTest, JoinerStartsOnTheSettingsKeepingItsPlayersSetting)
{
    ASSERT_NO_FATAL_FAILURE(BeJoiner("R00000000ANNE#"));
    pGameInfo->uMode = 0x05;
    pGameInfo->uPlayers = NET_PLAYERS_JOIN | 0x18;
    for (auto& word : pGameInfo->aCountryWords)
        word[0] = word[1] = 0x11;
    pGameInfo->Network.uSetting = 0;
    pGameInfo->Network.uSendRate = 3;
    Enter(&gNetworkWaitMenu);
    const std::vector<NetMessage> first = host->Receive();
    ASSERT_EQ(Types(first), std::vector<uint32_t>{NETMSG_PLAYER_INFO});
    EXPECT_EQ(GameInfo_Get32(&first[0].data[4 + 140]), ownId);

    host->Send(PlayerInfoMessage(Record("ANNE", hostId, 3)));
    EXPECT_EQ(Wait(), nullptr);
    EXPECT_EQ(Types(host->Receive()), std::vector<uint32_t>{NETMSG_PLAYERS_KNOWN});

    Settings s;
    s.uMode = kModeTimeTrial;
    s.uSelection = 0x23;
    s.uPlayers = NET_PLAYERS_HOST | 0x18;
    s.uSetting = 7;
    s.uRate = 5;
    for (int n = 0; n < 20; ++n)
        s.aWords[n] = static_cast<uint8_t>(n < 18 ? 0x40 + n : 0x99);
    host->Send(SettingsMessage(s));
    EXPECT_EQ(Wait(), &gStartMarkerMenu);
    EXPECT_EQ(pGameInfo->uMode, 0x06) << "the mode's bits only";
    EXPECT_EQ(pGameInfo->uSelection, 0x23);
    EXPECT_EQ(pGameInfo->uPlayers, NET_PLAYERS_JOIN) << "country 3: neither stage bit";
    EXPECT_EQ(pGameInfo->Network.uSetting, 7);
    EXPECT_EQ(pGameInfo->Network.uSendRate, 5);
    for (int n = 0; n < 9; ++n)
    {
        EXPECT_EQ(pGameInfo->aCountryWords[n][0], 0x40 + 2 * n) << "country " << n;
        EXPECT_EQ(pGameInfo->aCountryWords[n][1], 0x41 + 2 * n) << "country " << n;
    }
    EXPECT_EQ(pGameInfo->aCountryWords[9][0], 0x11) << "nine countries' words only";
    EXPECT_EQ(gHostPlayerId, hostId);
    EXPECT_TRUE(gboNetworkGame);
    EXPECT_EQ(gpGame_Data->uSelection, 0x23) << "the record handed over";
    EXPECT_EQ(gpGame_Data->Network.uSendRate, 5);
    EXPECT_EQ(gpGame_Data->aCountryWord[0], 0x46);
}

// Settings the game cannot use (the reader refuses them) do not start the game, and a joiner
// goes on waiting for usable ones.
TEST_F(NetLobbyTest, UnusableSettingsDoNotStartTheGame)
{
    struct Case
    {
        const char* pszWhat;
        uint8_t uMode;
        uint8_t uSelection;
        uint8_t uRate;
    };
    const Case cases[] = {
        {"mode 3", 3, 0x01, 5},     {"rate 0", 1, 0x01, 0},       {"rate 11", 1, 0x01, 11},
        {"country 10", 1, 0x0A, 5}, {"stage 7 of 6", 2, 0x60, 5}, {"stage 8 of 7", 2, 0x71, 5},
    };
    ASSERT_NO_FATAL_FAILURE(BeJoiner("R00000000ANNE#"));
    pGameInfo->uSelection = 0x04;
    Enter(&gNetworkWaitMenu);
    host->Send(PlayerInfoMessage(Record("ANNE", hostId, 3)));
    EXPECT_EQ(Wait(), nullptr);
    host->Receive();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        Settings s;
        s.uMode = c.uMode;
        s.uSelection = c.uSelection;
        s.uRate = c.uRate;
        host->Send(SettingsMessage(s));
        EXPECT_EQ(Wait(), nullptr);
        EXPECT_FALSE(gboNetStartPending);
        EXPECT_FALSE(gboNetworkGame);
        EXPECT_EQ(pGameInfo->uSelection, 0x04);
        EXPECT_EQ(pGameInfo->uMode & 3, kModeRally);
    }
    Settings usable;
    usable.uSelection = 0x01;
    host->Send(SettingsMessage(usable));
    EXPECT_EQ(Wait(), &gStartMarkerMenu);
    EXPECT_EQ(pGameInfo->uSelection, 0x01);
}

// A player who leaves during the exchange restarts it: the slots and acknowledgements emptied,
// the record sent again, and the settings wait for the exchange of the new count.
TEST_F(NetLobbyTest, ChangeInThePlayersRestartsTheExchange)
{
    ASSERT_NO_FATAL_FAILURE(BeHost(kModeRally));
    NetMachine& bob = Joiner();
    NetMachine& carl = Joiner("CARL", 4);
    const DPID idBob = bob.Id();
    Enter(&gNetworkWaitMenu);
    EXPECT_EQ(gnWaitPlayerCount, 3);
    bob.Receive();
    bob.Send(PlayerInfoMessage(Record("BOB", idBob, 2)));
    bob.Send(Empty(NETMSG_PLAYERS_KNOWN));
    EXPECT_EQ(Wait(), nullptr);
    EXPECT_TRUE(bob.Receive().empty()) << "CARL's record is missing";
    EXPECT_EQ(GameInfo_Get32(pGameInfo->Network.aRemote[0].aInGame), 1u);

    carl.Close();
    EXPECT_EQ(Wait(), nullptr);
    EXPECT_EQ(gnWaitPlayerCount, 2);
    EXPECT_EQ(Types(bob.Receive()), std::vector<uint32_t>{NETMSG_PLAYER_INFO}) << "sent again";
    for (const PlayerInfo& slot : pGameInfo->Network.aRemote)
        EXPECT_EQ(GameInfo_Get32(slot.aInGame), 0u);
    EXPECT_FALSE(NetworkWait_AllAcknowledged());

    bob.Send(PlayerInfoMessage(Record("BOB", idBob, 2)));
    EXPECT_EQ(Wait(), nullptr);
    EXPECT_TRUE(bob.Receive().empty()) << "the acknowledgement before the change is forgotten";
    bob.Send(Empty(NETMSG_PLAYERS_KNOWN));
    EXPECT_EQ(Wait(), &gStartMarkerMenu);
    EXPECT_EQ(Types(bob.Receive()), std::vector<uint32_t>{NETMSG_GAME_SETTINGS});
}

// A record goes into the first free slot once: a second record of a known id, one that speaks
// for another player, one of a car that is not there and an eighth are left out.
TEST_F(NetLobbyTest, RemoteRecordsFillEachSlotOnce)
{
    Network_ResetRemotePlayers(FALSE);
    struct Case
    {
        const char* pszName;
        DPID idClaimed;
        DPID idFrom;
        uint8_t uCarType;
        int nSlot;
    };
    const Case cases[] = {
        {"A", 11, 11, 2, 0},  {"A2", 11, 11, 3, -1}, {"X", 12, 12, 14, -1},  {"X", 12, 12, 15, -1},
        {"Y", 11, 13, 2, -1}, {"Y", 13, 0, 2, -1},   {"B", 12, 12, 0x1D, 1}, {"C", 13, 13, 0, 2},
        {"D", 14, 14, 1, 3},  {"E", 15, 15, 1, 4},   {"F", 16, 16, 1, 5},    {"G", 17, 17, 1, 6},
        {"H", 18, 18, 1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.pszName << " claims " << c.idClaimed << " from "
                                        << c.idFrom << ", car " << int(c.uCarType));
        EXPECT_EQ(NetworkWait_AddRemotePlayer(Record(c.pszName, c.idClaimed, c.uCarType).data(),
                                              c.idFrom),
                  c.nSlot);
    }
    const char* names[] = {"A", "B", "C", "D", "E", "F", "G"};
    for (int s = 0; s < REMOTE_PLAYERS; ++s)
    {
        EXPECT_STREQ(pGameInfo->Network.aRemote[s].szName, names[s]);
        EXPECT_EQ(GameInfo_Get32(pGameInfo->Network.aRemote[s].aPlayerId), DPID(11 + s));
    }
}

// The start takes the stage bits of byte 386 from the country: 9 sets bits 3 and 4, 8 bit 4
// alone, any other neither; the players bits stay, and the game data follows.
TEST_F(NetLobbyTest, StartSetsTheStageBitsFromTheCountry)
{
    struct Case
    {
        int nCountry;
        uint8_t uBefore;
        uint8_t uBits;
        uint8_t uGameType; // the game data's second mode and secret bits
    };
    const Case cases[] = {{9, 0x00, 0x18, 0x60}, {8, 0x08, 0x10, 0x20}, {8, 0x00, 0x10, 0x20},
                          {7, 0x18, 0x00, 0x00}, {0, 0x10, 0x00, 0x00}, {3, 0x00, 0x00, 0x00}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "country " << c.nCountry << ", byte 386 before " << int(c.uBefore));
        gboNetworkGame = FALSE;
        pGameInfo->uSelection = static_cast<uint8_t>(0x20 | c.nCountry);
        pGameInfo->uPlayers = static_cast<uint8_t>(NET_PLAYERS_JOIN | c.uBefore);
        output += CaptureOutput([] { Network_StartGameFromMessage(); });
        EXPECT_EQ(pGameInfo->uPlayers, NET_PLAYERS_JOIN | c.uBits);
        EXPECT_TRUE(gboNetworkGame);
        EXPECT_EQ(gpGame_Data->uGameType & 0x60, c.uGameType);
    }
}

} // namespace
