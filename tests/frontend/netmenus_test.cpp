// The network menus up to the lobby: the names every machine reads (the session's and the
// players'), the link menu's devices and rate and what leaving it opens, the session list (its
// parser, the eight rows, Tab, the join and a refused one), and the chat: its history, its input
// line, its message, and the lobby's keys that feed it. This process is the local machine; the
// other machines are transport objects of the test's own on the loopback provider.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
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
#include "platform/win/keys.h"
#include "tests/frontend/frontend_fixture.h"
#include "tests/frontend/menu_keys.h"
#include "tests/frontend/net_machine.h"
#include "tests/frontend/net_reset.h"

namespace
{

using Bytes = std::vector<uint8_t>;

constexpr int kModeChampionship = 0;
constexpr int kModeRally = 1;
constexpr int kModeTimeTrial = 2;
constexpr uint8_t kCanary = 0x7F;

std::string Text(int nId)
{
    return DkGetText(nId);
}

std::string Printable(const std::string& s)
{
    std::string out;
    for (unsigned char c : s)
        out += c >= 32 && c < 127 ? std::string(1, static_cast<char>(c))
                                  : "\\" + std::to_string(static_cast<int>(c));
    return out;
}

uint32_t Word(const uint8_t* p)
{
    return GameInfo_Get32(p);
}

// The chat messages among those that have arrived for the machine (the rest are let go).
std::vector<Bytes> ChatsReceived(NetMachine& machine)
{
    std::vector<Bytes> got;
    for (NetMessage& m : machine.Receive())
        if (m.Type() == NETMSG_CHAT)
            got.push_back(std::move(m.data));
    return got;
}

// ---- Names ----

// A buffer filled with the canary, so that a write past the size the routine was given shows.
struct Guarded
{
    char sz[96];
    Guarded() { std::memset(sz, kCanary, sizeof sz); }
    bool IntactFrom(int n) const
    {
        for (size_t i = static_cast<size_t>(n); i < sizeof sz; ++i)
            if (static_cast<uint8_t>(sz[i]) != kCanary)
                return false;
        return true;
    }
};

// The session's name: the mode's letter, eight '0's, the host's name (at most the 11 its field
// holds, even without a terminator) and '#', never past the buffer and always terminated.
TEST(NetworkNames, TheSessionNameCarriesModeAndHostWithinItsBuffer)
{
    const char kTwelve[PLAYER_NAME_SIZE] = {'A', 'B', 'C', 'D', 'E', 'F',
                                            'G', 'H', 'I', 'J', 'K', 'L'};
    struct
    {
        const char* pszWhat;
        int nMode;
        const char* pszName;
        int nSize;
        std::string expected;
    } const aCases[] = {
        {"rally", kModeRally, "ANNE", 64, "R00000000ANNE#"},
        {"time trial", kModeTimeTrial, "ANNE", 64, "T00000000ANNE#"},
        {"championship", kModeChampionship, "BOB", 64, "R00000000BOB#"},
        {"eleven characters", kModeRally, "ABCDEFGHIJK", 64, "R00000000ABCDEFGHIJK#"},
        {"a full field without its end", kModeRally, kTwelve, 64, "R00000000ABCDEFGHIJK#"},
        {"a buffer of 8", kModeRally, "ANNE", 8, "R000000"},
        {"a buffer of 1", kModeTimeTrial, "ANNE", 1, ""},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pszWhat);
        Guarded out;
        Network_FormatSessionName(out.sz, c.nSize, c.nMode, c.pszName);
        ASSERT_LT(strnlen(out.sz, sizeof out.sz), static_cast<size_t>(c.nSize));
        EXPECT_EQ(std::string(out.sz), c.expected);
        EXPECT_TRUE(out.IntactFrom(c.nSize));
    }
}

// A player's name: one character, the car type (the low four bits of its byte) plus 101 for the
// host and plus 1 for a joiner, then the name, cut at 11 when its field has no end; never past
// the buffer.
TEST(NetworkNames, ThePlayerNameLeadsWithTheCarCharacter)
{
    struct
    {
        const char* pszWhat;
        uint8_t uCarByte;
        bool boHost;
        bool boFullField;
        int nSize;
        std::string expected;
    } const aCases[] = {
        {"host, car 3", 3, true, false, 64, std::string(1, static_cast<char>(104)) + "ANNE"},
        {"joiner, car 3", 3, false, false, 64,
         "\x04"
         "ANNE"},
        {"joiner, car 13", 13, false, false, 64,
         "\x0E"
         "ANNE"},
        {"the gearbox bit is no part of the type", 0x13, false, false, 64,
         "\x04"
         "ANNE"},
        {"a name field without its end", 0, false, true, 64,
         "\x01"
         "ABCDEFGHIJK"},
        {"a buffer of 3", 3, true, false, 3, std::string(1, static_cast<char>(104)) + "A"},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pszWhat);
        PlayerInfo player{};
        if (c.boFullField)
            std::memcpy(player.szName, "ABCDEFGHIJKL", PLAYER_NAME_SIZE);
        else
            std::strcpy(player.szName, "ANNE");
        // The bytes after the name, which a read past its field would take.
        std::memcpy(player.szInitials, "XYZ", 4);
        player.uCarType = c.uCarByte;
        Guarded out;
        Network_FormatPlayerName(out.sz, c.nSize, player, c.boHost ? TRUE : FALSE);
        ASSERT_LT(strnlen(out.sz, sizeof out.sz), static_cast<size_t>(c.nSize));
        EXPECT_EQ(Printable(out.sz), Printable(c.expected));
        EXPECT_TRUE(out.IntactFrom(c.nSize));
    }
}

// ---- Chat lines ----

TEST(ChatLines, TheInputLineTakesFiftyCharactersAndDropsTheRest)
{
    Chat_Clear();
    std::string typed;
    for (int n = 0; n < CHAT_INPUT_LENGTH; ++n)
    {
        const char c = static_cast<char>('A' + n % 26);
        EXPECT_EQ(Chat_AddChar(c), n);
        typed += c;
    }
    EXPECT_EQ(Chat_AddChar('!'), CHAT_INPUT_LENGTH);
    EXPECT_EQ(Chat_AddChar('?'), CHAT_INPUT_LENGTH);
    EXPECT_EQ(std::string(gszChatLine), typed);
    Chat_RemoveChar();
    EXPECT_EQ(std::string(gszChatLine), typed.substr(0, CHAT_INPUT_LENGTH - 1));
    Chat_Clear();
}

// The history keeps the newest twenty lines in order, each with its own origin; a line longer
// than the history's 276 bytes is kept cut and terminated.
TEST(ChatLines, TheHistoryKeepsTheLastTwentyLinesWithTheirOrigins)
{
    Chat_Clear();
    auto line = [](int n) { return "LINE " + std::to_string(n); };
    auto origin = [](int n) { return n % 3 == 0 ? CHAT_RECEIVED : CHAT_TYPED_HERE; };
    for (int n = 0; n < CHAT_LINES + 1; ++n)
        Chat_AddLine(line(n).c_str(), origin(n));
    for (int n = 0; n < CHAT_LINES; ++n)
    {
        int nOrigin = -1;
        EXPECT_EQ(std::string(Chat_GetLine(n, &nOrigin)), line(n + 1)) << "row " << n;
        EXPECT_EQ(nOrigin, origin(n + 1)) << "row " << n;
    }

    const std::string longLine(CHAT_LINE_SIZE + 40, 'W');
    Chat_AddLine(longLine.c_str(), CHAT_RECEIVED);
    int nOrigin = -1;
    const char* pszNewest = Chat_GetLine(CHAT_LINES - 1, &nOrigin);
    EXPECT_EQ(strnlen(pszNewest, CHAT_LINE_SIZE), static_cast<size_t>(CHAT_LINE_SIZE - 1));
    EXPECT_EQ(nOrigin, CHAT_RECEIVED);
    EXPECT_EQ(std::string(Chat_GetLine(CHAT_LINES - 2, nullptr)), line(CHAT_LINES));
    Chat_Clear();
}

// ---- The menus on the demo installation ----

class NetMenusTest : public FrontendTest
{
protected:
    void SetUp() override
    {
        FrontendTest::SetUp();
        if (HasFatalFailure())
            return;
        ResetNetworkMenus();
        ASSERT_NO_FATAL_FAILURE(Build());
        PlayerInfo& player = pGameInfo->aPlayers[0];
        std::memset(player.szName, 0, sizeof player.szName);
        std::strcpy(player.szName, "ANNE");
        std::memcpy(player.szInitials, "ANN", 4);
        player.uCarType = static_cast<uint8_t>((player.uCarType & 0xF0) | 3);
        SetMode(kModeRally);
    }
    void TearDown() override
    {
        for (int nKey : {VK_LSHIFT, VK_TAB, static_cast<int>('Q')})
            WinKeyEvent(nKey, FALSE);
        output += CaptureOutput([] { CloseLink(); });
        machines.clear();
        DpResetTestHooks();
        FrontendTest::TearDown();
    }

    static void SetMode(int nMode)
    {
        pGameInfo->uMode = static_cast<uint8_t>((pGameInfo->uMode & ~3) | nMode);
    }
    static void SetPlayers(int nPlayers)
    {
        pGameInfo->uPlayers = static_cast<uint8_t>((pGameInfo->uPlayers & ~7) | nPlayers);
    }

    NetMachine& AddMachine()
    {
        machines.push_back(std::make_unique<NetMachine>());
        return *machines.back();
    }

    // The application id the module gives its sessions, read back from a session it creates.
    GUID AppGuid()
    {
        GUID app{};
        output += CaptureOutput([&] { app = ProbeModuleApp(); });
        EXPECT_FALSE(IsEqualGUID(app, GUID_NULL));
        return app;
    }

    // The link menu's item of the listed device named so, or -1.
    static int DeviceItem(const char* pszName)
    {
        for (int n = 0; n < LINK_DEVICE_ITEMS; ++n)
            if (std::string(gaszLinkDeviceNames[n]) == pszName)
                return n;
        return -1;
    }

    // The link menu's callbacks as the framework calls them: entry, then the item chosen.
    void EnterLinkMenuDirectly()
    {
        output += CaptureOutput([] { LinkDeviceMenu_Initialise(&gLinkDeviceMenu, 0); });
    }
    void LeaveLinkMenuForward(int nItem)
    {
        gLinkDeviceMenu.nCurrentItem = DkMenu_FindItem(&gLinkDeviceMenu, nItem);
        output += CaptureOutput([] { LinkDeviceMenu_Leave(&gLinkDeviceMenu, 0); });
    }

    template <typename Pred> void StepUntil(Pred pred, int nMaxTicks = 200)
    {
        for (int n = 0; n < nMaxTicks && !pred(); ++n)
            ASSERT_NO_FATAL_FAILURE(Step());
        ASSERT_TRUE(pred()) << "menu " << Frontend_GetMenuName(gpFrontendMenu);
    }
    // Until the menu is current, the tick reads input and the menu takes keys, then one input
    // tick without keys, so that the key that led here counts again when pressed anew.
    void StepUntilIn(DK_MENU* pMenu)
    {
        ASSERT_NO_FATAL_FAILURE(StepUntil(
            [pMenu]
            {
                return gpFrontendMenu.load() == pMenu &&
                       gnMenuTickPhase.load() == MENU_TICK_INPUT && pMenu->uAcceptAllowed;
            }));
        ASSERT_NO_FATAL_FAILURE(Step());
    }
    void Enter(DK_MENU* pMenu)
    {
        ASSERT_NO_FATAL_FAILURE(TickUntilInput());
        DkMenu_SetPendingMenu(pMenu);
        ASSERT_NO_FATAL_FAILURE(StepUntilIn(pMenu));
    }
    // The item chosen with Return.
    void Choose(DK_MENU* pMenu, int nId)
    {
        pMenu->nCurrentItem = DkMenu_FindItem(pMenu, nId);
        Press(DK_VK_RETURN);
    }

    // Through the link menu on the loopback device: the host to its lobby, a joiner to the
    // session list.
    void HostToLobby()
    {
        SetPlayers(NET_PLAYERS_HOST);
        ASSERT_NO_FATAL_FAILURE(Enter(&gLinkDeviceMenu));
        ASSERT_NO_FATAL_FAILURE(Choose(&gLinkDeviceMenu, DeviceItem("THIS-COMPUTER-ONLY")));
        ASSERT_NO_FATAL_FAILURE(StepUntilIn(&gNetworkLobbyMenu));
        ASSERT_EQ(gnNetSessionState, 1);
    }
    void JoinerToSessionList()
    {
        SetPlayers(NET_PLAYERS_JOIN);
        // Back at the link menu already (a refused join) it is not entered again.
        if (gpFrontendMenu.load() != &gLinkDeviceMenu)
        {
            ASSERT_NO_FATAL_FAILURE(Enter(&gLinkDeviceMenu));
        }
        ASSERT_NO_FATAL_FAILURE(Choose(&gLinkDeviceMenu, DeviceItem("THIS-COMPUTER-ONLY")));
        ASSERT_NO_FATAL_FAILURE(StepUntilIn(&gSessionListMenu));
        ASSERT_TRUE(gboLinkOpen);
    }

    // Other machines hosting sessions of the game, named "R00000000P1#" and on.
    void HostSessions(const GUID& app, int nCount)
    {
        for (int n = 1; n <= nCount; ++n)
            ASSERT_TRUE(AddMachine().Host(app, "R00000000P" + std::to_string(n) + "#"));
    }

    static std::vector<int> ShownItems(DK_MENU* pMenu, int nItems)
    {
        std::vector<int> shown;
        for (int n = 0; n < nItems; ++n)
        {
            const DK_MENU_ITEM* pItem = DkMenu_GetItem(pMenu, n);
            if (pItem != nullptr && pItem->uEnabled && pItem->uDisplayed)
                shown.push_back(n);
        }
        return shown;
    }

    // A key typed in the lobby: held for one tick (with the left Shift, as the keyboard sends
    // it, when asked), then a tick without keys.
    void Type(int nKey, bool boShift = false)
    {
        if (boShift)
            WinKeyEvent(VK_LSHIFT, TRUE);
        Press(nKey);
        if (boShift)
            WinKeyEvent(VK_LSHIFT, FALSE);
        Step();
    }

    std::vector<std::unique_ptr<NetMachine>> machines;
};

// ---- The link menu ----

// The devices are listed cut at the first space (and to 29 characters) in capitals, at most
// seven of them; items without a device stay hidden and disabled.
TEST_F(NetMenusTest, DevicesAreListedCutAtTheirFirstSpaceInCapitalsSevenAtMost)
{
    SetPlayers(NET_PLAYERS_JOIN);
    EnterLinkMenuDirectly();
    EXPECT_EQ(gnNumLinkDevices, 2);
    EXPECT_EQ(ShownItems(&gLinkDeviceMenu, LINK_DEVICE_ITEMS), (std::vector<int>{0, 1}));

    const char* const apszProviders[] = {
        "TCP/IP Connection For DirectPlay",
        "Modem Connection For DirectPlay",
        "serial cable",
        "abcdefghijklmnopqrstuvwxyz0123456789",
        "IPX",
        "Eighth Connection",
    };
    for (size_t n = 0; n < std::size(apszProviders); ++n)
        DpAddProviderForTests(GUID{0x7e570010u + static_cast<uint32_t>(n), 1, 2, {3}},
                              apszProviders[n]);
    EnterLinkMenuDirectly();
    EXPECT_EQ(gnNumLinkDevices, 8);
    const std::vector<std::string> expected = {"UDP/IP", "THIS-COMPUTER-ONLY",
                                               "TCP/IP", "MODEM",
                                               "SERIAL", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012",
                                               "IPX"};
    std::vector<std::string> listed;
    for (const auto& szName : gaszLinkDeviceNames)
        listed.emplace_back(szName, strnlen(szName, LINK_DEVICE_NAME_SIZE));
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(ShownItems(&gLinkDeviceMenu, LINK_DEVICE_ITEMS),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

// The rate item is the host's alone and shows 10 (its value 9) on entry; leaving forward stores
// its value plus one (1 to 10) in byte 1489. A joiner neither sees it nor stores a rate.
TEST_F(NetMenusTest, TheRateItemIsTheHostsAndStoresOneToTen)
{
    struct
    {
        int nPlayers;
        int nValue; // -1: left as on entry
        bool boShown;
        int nStored;
    } const aCases[] = {
        {NET_PLAYERS_HOST, -1, true, 10},
        {NET_PLAYERS_HOST, 0, true, 1},
        {NET_PLAYERS_HOST, 4, true, 5},
        {NET_PLAYERS_JOIN, -1, false, 0x55},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << "players " << c.nPlayers << ", value " << c.nValue);
        SetPlayers(c.nPlayers);
        pGameInfo->Network.uSendRate = 0x55;
        EnterLinkMenuDirectly();
        DK_MENU_ITEM* pRate = DkMenu_GetItem(&gLinkDeviceMenu, LINK_RATE_ITEM);
        ASSERT_NE(pRate, nullptr);
        EXPECT_EQ(pRate->uDisplayed != 0, c.boShown);
        EXPECT_EQ(pRate->uEnabled != 0, c.boShown);
        EXPECT_EQ(pRate->nValueCount, 10);
        if (c.nValue >= 0)
            pRate->nValue = c.nValue;
        else
        {
            EXPECT_EQ(pRate->nValue, 9);
        }
        LeaveLinkMenuForward(DeviceItem("THIS-COMPUTER-ONLY"));
        EXPECT_EQ(pGameInfo->Network.uSendRate, c.nStored);
        output += CaptureOutput([] { CloseLink(); });
        // The next entry starts from the record again.
        pRate->nValue = 9;
    }
}

// Leaving forward as the host opens the device, creates the session named from the mode and
// the record's name, creates the local player under its car character and name (its id at 140,
// alive), stores the device, and opens the session to joiners.
TEST_F(NetMenusTest, TheHostCreatesANamedSessionWithItsPlayerAndOpensIt)
{
    struct
    {
        int nMode;
        const char* pszSession;
    } const aCases[] = {{kModeRally, "R00000000ANNE#"}, {kModeTimeTrial, "T00000000ANNE#"}};
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pszSession);
        SetMode(c.nMode);
        SetPlayers(NET_PLAYERS_HOST);
        PlayerInfo& player = pGameInfo->aPlayers[0];
        GameInfo_Put32(player.aPlayerId, 0);
        GameInfo_Put32(player.aInGame, 0);
        GameInfo_Put32(player.aJoining, 0xAAAAAAAAu);
        GameInfo_Put32(player.aNetworkSpare, 0xAAAAAAAAu);
        GameInfo_Put32(pGameInfo->Network.aLinkDevice, 0xEEu);
        EnterLinkMenuDirectly();
        const int nDevice = DeviceItem("THIS-COMPUTER-ONLY");
        ASSERT_GE(nDevice, 0);
        LeaveLinkMenuForward(nDevice);

        EXPECT_EQ(gnLinkDevice, nDevice);
        EXPECT_TRUE(gboLinkOpen);
        EXPECT_EQ(Word(pGameInfo->Network.aLinkDevice), static_cast<uint32_t>(nDevice));
        const GUID app = DkGetStoredSessionDesc()->guidApplication;
        EXPECT_EQ(AddMachine().SessionNames(app), std::vector<std::string>{c.pszSession});

        DkEnumPlayers();
        ASSERT_EQ(DkGetNumPlayers(), 1);
        EXPECT_NE(Word(player.aPlayerId), 0u);
        EXPECT_EQ(Word(player.aPlayerId), DkGetPlayerId(0));
        EXPECT_EQ(Word(player.aInGame), 1u);
        EXPECT_EQ(Word(player.aJoining), 0u);
        EXPECT_EQ(Word(player.aNetworkSpare), 0u);
        EXPECT_EQ(Printable(DkGetPlayerShortName(0)),
                  Printable(std::string(1, static_cast<char>(104)) + "ANNE"));
        EXPECT_EQ(std::string(DkGetPlayerLongName(0)), "ANN");

        EXPECT_EQ(gnNetSessionState, 1);
        EXPECT_EQ(DkGetSessionFlags() & DK_DP_SESSION_JOIN_DISABLED, 0u);
        output += CaptureOutput([] { CloseLink(); });
        machines.clear();
    }
}

// A joiner leaving forward looks for the game's sessions and creates none.
TEST_F(NetMenusTest, TheJoinerLooksForTheGamesSessions)
{
    const GUID app = AppGuid();
    ASSERT_NO_FATAL_FAILURE(HostSessions(app, 2));
    GUID other = app;
    other.Data1 ^= 0xFFFFu;
    ASSERT_TRUE(AddMachine().Host(other, "R00000000ELSE#"));
    SetPlayers(NET_PLAYERS_JOIN);
    pGameInfo->Network.uSendRate = 0x55;
    EnterLinkMenuDirectly();
    LeaveLinkMenuForward(DeviceItem("THIS-COMPUTER-ONLY"));
    EXPECT_EQ(gnLinkDevice, DeviceItem("THIS-COMPUTER-ONLY"));
    EXPECT_TRUE(gboLinkOpen);
    EXPECT_EQ(gnNumSessions, 2);
    EXPECT_EQ(Word(pGameInfo->aPlayers[0].aInGame), 0u);
    EXPECT_EQ(gnNetSessionState, 0);
    EXPECT_EQ(pGameInfo->Network.uSendRate, 0x55);
}

// A device that cannot be opened leaves none open (and nothing made); a host whose player the
// transport refuses keeps its session but neither a live player nor an open session.
TEST_F(NetMenusTest, ADeviceOrPlayerTheTransportRefusesLeavesItsMark)
{
    struct
    {
        const char* pszWhat;
        int nPlayers;
        DpCall call;
        int nDevice; // 1: the device chosen
        bool boLinkOpen;
    } const aCases[] = {
        {"host, the device refused", NET_PLAYERS_HOST, DpCall::Create, -1, false},
        {"joiner, the device refused", NET_PLAYERS_JOIN, DpCall::Create, -1, false},
        {"host, the player refused", NET_PLAYERS_HOST, DpCall::CreatePlayer, 1, true},
    };
    const GUID app = AppGuid();
    ASSERT_NO_FATAL_FAILURE(HostSessions(app, 1));
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pszWhat);
        SetPlayers(c.nPlayers);
        GameInfo_Put32(pGameInfo->aPlayers[0].aInGame, 0);
        EnterLinkMenuDirectly();
        const int nDevice = DeviceItem("THIS-COMPUTER-ONLY");
        DpFailNextCallForTests(c.call, DPERR_UNAVAILABLE);
        LeaveLinkMenuForward(nDevice);
        EXPECT_EQ(gnLinkDevice, c.nDevice < 0 ? -1 : nDevice);
        EXPECT_EQ(gboLinkOpen != FALSE, c.boLinkOpen);
        EXPECT_EQ(gnNumSessions, 0);
        EXPECT_EQ(Word(pGameInfo->aPlayers[0].aInGame), 0u);
        EXPECT_EQ(gnNetSessionState, 0);
        output += CaptureOutput([] { CloseLink(); });
        DpResetTestHooks();
    }
}

// ---- The session list ----

// A session's name read as a table: mode, country, stage flags and the listed text (the host's
// name and the mode's name in brackets), always within the 60 bytes of the text and terminated.
TEST_F(NetMenusTest, SessionNamesAreReadIntoModeCountryStagesAndText)
{
    const std::string rally = Text(1);
    const std::string trial = Text(120);
    // A name that fills the 60 bytes the transport may hand over, without an end, then bytes
    // that a longer read would take.
    std::string full = "T00000000" + std::string(51, 'A');
    ASSERT_EQ(full.size(), static_cast<size_t>(SESSION_TEXT_SIZE));
    full += std::string(20, 'Z');
    struct
    {
        const char* pszWhat;
        std::string name;
        int nMode;
        int nCountry;
        std::vector<int> stages;
        std::string text; // empty: checked below
    } const aCases[] = {
        {"a rally", "R00000000ANNE#", 1, 0, {}, "ANNE(" + rally + ")"},
        {"a time trial", "T31000000BOB#", 2, 3, {0}, "BOB(" + trial + ")"},
        {"country S", "RS0000001CY#", 1, 8, {6}, "CY(" + rally + ")"},
        {"country B", "TB1010100DI#", 2, 9, {0, 2, 4}, "DI(" + trial + ")"},
        {"an unknown country", "RX0000000EVE#", 1, 5, {}, "EVE(" + rally + ")"},
        {"shorter than its fields", "R007", 1, 0, {}, "(" + rally + ")"},
        {"cut at the first #", "R00000000FAY#GUY#", 1, 0, {}, "FAY(" + rally + ")"},
        {"60 characters without an end", full, 2, 0, {}, ""},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pszWhat);
        NetSessionInfo info{};
        info.uCountry = 5;
        std::fill(std::begin(info.aboStages), std::end(info.aboStages), TRUE);
        Guarded text;
        SessionList_Parse(c.name.c_str(), text.sz, &info);
        EXPECT_EQ(info.uMode, c.nMode);
        EXPECT_EQ(info.uCountry, c.nCountry);
        std::vector<int> stages;
        for (int n = 0; n < SESSION_STAGE_FLAGS; ++n)
            if (info.aboStages[n])
                stages.push_back(n);
        EXPECT_EQ(stages, c.stages);
        ASSERT_LT(strnlen(text.sz, sizeof text.sz), static_cast<size_t>(SESSION_TEXT_SIZE));
        EXPECT_TRUE(text.IntactFrom(SESSION_TEXT_SIZE));
        const std::string listed = text.sz;
        if (!c.text.empty())
        {
            EXPECT_EQ(listed, c.text);
            continue;
        }
        // The host's part as far as the name holds it, then as much of the brackets as fits.
        EXPECT_EQ(listed.find('Z'), std::string::npos) << listed;
        EXPECT_EQ(listed.size(), static_cast<size_t>(SESSION_TEXT_SIZE - 1)) << listed;
        const size_t uHost = listed.find_first_not_of('A');
        ASSERT_GE(uHost, 50u) << listed;
        const std::string brackets = "(" + trial + ")";
        EXPECT_EQ(brackets.compare(0, listed.size() - uHost, listed, uHost), 0) << listed;
    }
}

// Nine sessions list eight, in order, each leading to the lobby; Tab lists them again from a
// fresh look (two of them gone, the ninth now shown).
TEST_F(NetMenusTest, NineSessionsListEightAndTabLooksAgain)
{
    const GUID app = AppGuid();
    ASSERT_NO_FATAL_FAILURE(HostSessions(app, 9));
    ASSERT_NO_FATAL_FAILURE(JoinerToSessionList());
    EXPECT_EQ(gnNumSessions, 9);
    EXPECT_EQ(ShownItems(&gSessionListMenu, SESSION_LIST_ITEMS),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    for (int n = 0; n < SESSION_LIST_ITEMS; ++n)
    {
        EXPECT_EQ(std::string(gaszSessionTexts[n]),
                  "P" + std::to_string(n + 1) + "(" + Text(1) + ")");
        EXPECT_EQ(DkMenu_GetItem(&gSessionListMenu, n)->pSubmenu, &gNetworkLobbyMenu) << n;
    }

    machines.erase(machines.begin(), machines.begin() + 2);
    Press(VK_TAB);
    EXPECT_EQ(gnNumSessions, 7);
    EXPECT_EQ(ShownItems(&gSessionListMenu, SESSION_LIST_ITEMS),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    for (int n = 0; n < 7; ++n)
        EXPECT_EQ(std::string(gaszSessionTexts[n]),
                  "P" + std::to_string(n + 3) + "(" + Text(1) + ")");
    EXPECT_EQ(gaszSessionTexts[7][0], '\0');
    EXPECT_EQ(gpFrontendMenu.load(), &gSessionListMenu);
}

// With no session the one item shows text 214 and leads back to the link menu, the link closed.
TEST_F(NetMenusTest, NoSessionLeadsBackToTheLinkMenuWithTheLinkClosed)
{
    ASSERT_NO_FATAL_FAILURE(JoinerToSessionList());
    EXPECT_EQ(gnNumSessions, 0);
    EXPECT_EQ(ShownItems(&gSessionListMenu, SESSION_LIST_ITEMS), std::vector<int>{0});
    EXPECT_EQ(std::string(gaszSessionTexts[0]), Text(214));
    EXPECT_EQ(DkMenu_GetItem(&gSessionListMenu, 0)->pSubmenu, &gLinkDeviceMenu);

    ASSERT_NO_FATAL_FAILURE(Choose(&gSessionListMenu, 0));
    EXPECT_EQ(gpFrontendNextMenu.load(), &gLinkDeviceMenu);
    EXPECT_FALSE(gboLinkOpen);
    EXPECT_FALSE(gboJoinedSession);
    ASSERT_NO_FATAL_FAILURE(StepUntilIn(&gLinkDeviceMenu));
}

// Choosing a session joins that one with the local player named by its car character (type + 1)
// and its name; the lobby comes next.
TEST_F(NetMenusTest, ChoosingASessionJoinsItWithTheLocalPlayer)
{
    const GUID app = AppGuid();
    ASSERT_NO_FATAL_FAILURE(HostSessions(app, 3));
    ASSERT_NO_FATAL_FAILURE(JoinerToSessionList());
    ASSERT_NO_FATAL_FAILURE(Choose(&gSessionListMenu, 1));
    EXPECT_EQ(gpFrontendNextMenu.load(), &gNetworkLobbyMenu);
    EXPECT_TRUE(gboJoinedSession);
    EXPECT_TRUE(gboLinkOpen);
    EXPECT_EQ(gnSelectedSession, 1);

    const PlayerInfo& player = pGameInfo->aPlayers[0];
    EXPECT_EQ(Word(player.aInGame), 1u);
    const DPID id = Word(player.aPlayerId);
    ASSERT_NE(id, 0u);
    DkEnumPlayers();
    const int nIndex = DkGetPlayerIndex(id);
    ASSERT_LT(nIndex, DkGetNumPlayers());
    EXPECT_EQ(Printable(DkGetPlayerShortName(nIndex)), Printable("\x04"
                                                                 "ANNE"));
    // The second session's host has the player; the others have none.
    EXPECT_EQ(machines[0]->PlayerCount(), 0);
    EXPECT_EQ(machines[1]->PlayerCount(), 1);
    EXPECT_EQ(machines[2]->PlayerCount(), 0);
}

// A join the transport refuses (the session or the player) closes the link and makes the link
// menu the next.
TEST_F(NetMenusTest, ARefusedJoinClosesTheLinkAndReturnsToTheLinkMenu)
{
    const GUID app = AppGuid();
    ASSERT_NO_FATAL_FAILURE(HostSessions(app, 1));
    for (DpCall call : {DpCall::Open, DpCall::CreatePlayer})
    {
        SCOPED_TRACE(call == DpCall::Open ? "the session refused" : "the player refused");
        ASSERT_NO_FATAL_FAILURE(JoinerToSessionList());
        ASSERT_EQ(gnNumSessions, 1);
        DpFailNextCallForTests(call, DPERR_UNAVAILABLE);
        ASSERT_NO_FATAL_FAILURE(Choose(&gSessionListMenu, 0));
        EXPECT_EQ(gpFrontendNextMenu.load(), &gLinkDeviceMenu);
        EXPECT_FALSE(gboLinkOpen);
        EXPECT_FALSE(gboJoinedSession);
        EXPECT_EQ(Word(pGameInfo->aPlayers[0].aInGame), 0u);
        ASSERT_NO_FATAL_FAILURE(StepUntilIn(&gLinkDeviceMenu));
        EXPECT_EQ(machines[0]->PlayerCount(), 0);
        DpResetTestHooks();
    }
}

// ---- Chat through the session ----

// The line goes out as "NAME: line" in one chat message to every other player, and the input
// line is emptied.
TEST_F(NetMenusTest, ASentLineReachesEveryPlayerWithTheSendersName)
{
    SetPlayers(NET_PLAYERS_HOST);
    EnterLinkMenuDirectly();
    LeaveLinkMenuForward(DeviceItem("THIS-COMPUTER-ONLY"));
    ASSERT_EQ(gnNetSessionState, 1);
    const GUID app = DkGetStoredSessionDesc()->guidApplication;
    NetMachine& first = AddMachine();
    NetMachine& second = AddMachine();
    ASSERT_TRUE(first.Join(app, "R00000000ANNE#"));
    ASSERT_TRUE(first.AddPlayer("GUEST", 1, false));
    ASSERT_TRUE(second.Join(app, "R00000000ANNE#"));
    ASSERT_TRUE(second.AddPlayer("GUEST", 1, false));

    for (char c : std::string("HELLO ALL"))
        Chat_AddChar(c);
    output += CaptureOutput([] { Chat_SendLine(); });
    EXPECT_EQ(gszChatLine[0], '\0');
    for (NetMachine* pMachine : {&first, &second})
    {
        const std::vector<Bytes> got = ChatsReceived(*pMachine);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].size(), static_cast<size_t>(NETMSG_SIZE_CHAT));
        char szLine[NETMSG_CHAT_TEXT];
        ASSERT_TRUE(NetMsg_ReadChat(got[0].data(), got[0].size(), szLine));
        EXPECT_EQ(std::string(szLine), "ANNE: HELLO ALL");
    }
}

// ---- The lobby's chat keys ----

class LobbyChatTest : public NetMenusTest
{
protected:
    // The host in its lobby with a guest; the Start item shown.
    void HostWithGuest()
    {
        ASSERT_NO_FATAL_FAILURE(HostToLobby());
        NetMachine& guest = AddMachine();
        ASSERT_TRUE(guest.Join(DkGetStoredSessionDesc()->guidApplication, "R00000000ANNE#"));
        ASSERT_TRUE(guest.AddPlayer("GUEST", 1, false));
        ASSERT_NO_FATAL_FAILURE(Step());
        ASSERT_EQ(gnLobbyPlayers, 2);
    }
    static const DK_MENU_ITEM& Start()
    {
        return *DkMenu_GetItem(&gNetworkLobbyMenu, LOBBY_START_ITEM);
    }
};

// A key held on entry does nothing (Tab included) until a tick has passed without keys.
TEST_F(LobbyChatTest, TypingIsArmedOnlyAfterATickWithoutKeys)
{
    SetPlayers(NET_PLAYERS_HOST);
    ASSERT_NO_FATAL_FAILURE(Enter(&gLinkDeviceMenu));
    ASSERT_NO_FATAL_FAILURE(Choose(&gLinkDeviceMenu, DeviceItem("THIS-COMPUTER-ONLY")));
    // Held from before the lobby is entered.
    WinKeyEvent('Q', TRUE);
    ASSERT_NO_FATAL_FAILURE(StepUntilIn(&gNetworkLobbyMenu));
    ASSERT_NO_FATAL_FAILURE(Steps(3));
    Press(VK_TAB);
    EXPECT_EQ(gnLobbyChatMode, 1);
    WinKeyEvent('Q', FALSE);
    ASSERT_NO_FATAL_FAILURE(Step());
    Press(VK_TAB);
    EXPECT_EQ(gnLobbyChatMode, 0);
}

// Tab switches between the menu and typing: while typing the host's Start is hidden and off and
// only Back is taken; back in the menu the Start returns (two players), every key is taken, and
// the input line is empty.
TEST_F(LobbyChatTest, TabSwitchesBetweenMenuAndTyping)
{
    ASSERT_NO_FATAL_FAILURE(HostWithGuest());
    EXPECT_EQ(gnLobbyChatMode, 1);
    EXPECT_TRUE(Start().uEnabled && Start().uDisplayed);
    EXPECT_EQ(MenuKeyFlags(&gNetworkLobbyMenu), kAllKeys);

    ASSERT_NO_FATAL_FAILURE(Type(VK_TAB));
    EXPECT_EQ(gnLobbyChatMode, 0);
    EXPECT_FALSE(Start().uEnabled || Start().uDisplayed);
    EXPECT_EQ(MenuKeyFlags(&gNetworkLobbyMenu), (KeyFlags{0, 0, 0, 1}));
    ASSERT_NO_FATAL_FAILURE(Type('H'));
    ASSERT_NO_FATAL_FAILURE(Type('I'));
    EXPECT_EQ(std::string(gszChatLine), "HI");
    EXPECT_FALSE(Start().uEnabled || Start().uDisplayed);

    ASSERT_NO_FATAL_FAILURE(Type(VK_TAB));
    EXPECT_EQ(gnLobbyChatMode, 1);
    EXPECT_EQ(gszChatLine[0], '\0');
    EXPECT_TRUE(Start().uEnabled && Start().uDisplayed);
    EXPECT_EQ(MenuKeyFlags(&gNetworkLobbyMenu), kAllKeys);
}

// What each key types: letters in capitals whatever Shift says, digits only without Shift,
// space, '.', ',' and the apostrophe without Shift, ':', '?', '!', '(' and ')' with it, and
// nothing else; Backspace and Delete take the last character off; Return shows "NAME: line" as
// typed here, sends it and empties the line.
TEST_F(LobbyChatTest, KeysTypeTheirCharactersAndReturnSendsTheLine)
{
    ASSERT_NO_FATAL_FAILURE(HostWithGuest());
    ASSERT_NO_FATAL_FAILURE(Type(VK_TAB));
    ASSERT_EQ(gnLobbyChatMode, 0);
    ChatsReceived(*machines[0]);

    struct
    {
        char cKeyOf; // the key that types this character (DkVkKeyScan)
        bool boShift;
        char cTyped; // 0: nothing
    } const aCases[] = {
        {'A', false, 'A'},   {'Z', true, 'Z'},  {'7', false, '7'}, {'0', false, '0'},
        {'7', true, 0},      {' ', false, ' '}, {'.', false, '.'}, {',', false, ','},
        {'\'', false, '\''}, {'.', true, 0},    {':', true, ':'},  {'?', true, '?'},
        {'!', true, '!'},    {'(', true, '('},  {')', true, ')'},  {':', false, 0},
        {'-', false, 0},     {'-', true, 0},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(testing::Message()
                     << "the key of '" << c.cKeyOf << "'" << (c.boShift ? " with Shift" : ""));
        const int16_t nScan = DkVkKeyScan(c.cKeyOf);
        ASSERT_GT(nScan, 0);
        const std::string before = gszChatLine;
        ASSERT_NO_FATAL_FAILURE(Type(nScan & 0xFF, c.boShift));
        EXPECT_EQ(std::string(gszChatLine), c.cTyped != 0 ? before + c.cTyped : before);
    }

    ASSERT_NO_FATAL_FAILURE(Type('O'));
    ASSERT_NO_FATAL_FAILURE(Type('K'));
    std::string line = gszChatLine;
    ASSERT_GE(line.size(), 2u);
    ASSERT_NO_FATAL_FAILURE(Type(VK_BACK));
    ASSERT_NO_FATAL_FAILURE(Type(VK_DELETE));
    line.resize(line.size() - 2);
    EXPECT_EQ(std::string(gszChatLine), line);

    ASSERT_NO_FATAL_FAILURE(Type(VK_RETURN));
    const std::string said = "ANNE: " + line;
    int nOrigin = -1;
    EXPECT_EQ(std::string(Chat_GetLine(CHAT_LINES - 1, &nOrigin)), said);
    EXPECT_EQ(nOrigin, CHAT_TYPED_HERE);
    EXPECT_EQ(gszChatLine[0], '\0');
    EXPECT_EQ(gnLobbyChatMode, 0);
    EXPECT_EQ(gpFrontendMenu.load(), &gNetworkLobbyMenu);
    const std::vector<Bytes> got = ChatsReceived(*machines[0]);
    ASSERT_EQ(got.size(), 1u);
    char szLine[NETMSG_CHAT_TEXT];
    ASSERT_TRUE(NetMsg_ReadChat(got[0].data(), got[0].size(), szLine));
    EXPECT_EQ(std::string(szLine), said);
}

} // namespace
