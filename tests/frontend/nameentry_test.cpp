// The name entry on the demo installation, driven by keys through the menu tick: the first key
// replacing the shown name, the keys that type and the length cap, a key held over from the menu
// before, the name and initials stored, the menus before and after each player, the hand-over
// after the last player, entry codes and cheat names.

#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pc/sound/dk_qsnd.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "frontend/fedraw.h"
#include "frontend/mainmenu.h"
#include "frontend/menusound.h"
#include "frontend/nameentry.h"
#include "frontend/screenwipe.h"
#include "frontend/setupmenus.h"
#include "frontend/startup.h"
#include "game/data/config.h"
#include "platform/win/keys.h"
#include "tests/frontend/frontend_fixture.h"

namespace
{

constexpr int kNameOffset = 52;
constexpr int kSecondNameOffset = 208;
constexpr int kEntryCodeOffset = 40;
constexpr int kSchoolProgressOffset = 3221;
constexpr const char* kHandOverLine = "Advance to the next player: gpDk_Shared_Data, gpGame_Data";
// Idle ticks after a menu's pan: the two panel wipes in, and a tick without a key before typing.
constexpr int kSettleTicks = 20;

uint8_t* Record()
{
    return reinterpret_cast<uint8_t*>(pGameInfo);
}

// A name as the record holds it: 12 bytes, zero after the text.
std::array<uint8_t, PLAYER_NAME_SIZE> NameBytes(const char* pszName)
{
    std::array<uint8_t, PLAYER_NAME_SIZE> bytes{};
    std::memcpy(bytes.data(), pszName, std::strlen(pszName));
    return bytes;
}

std::array<uint8_t, PLAYER_NAME_SIZE> StoredName(int nOffset)
{
    std::array<uint8_t, PLAYER_NAME_SIZE> bytes{};
    std::memcpy(bytes.data(), Record() + nOffset, bytes.size());
    return bytes;
}

std::string Initials(int nPlayer)
{
    const char* p = pGameInfo->aPlayers[nPlayer].szInitials;
    return std::string(p, p + 4);
}

// An entry code for a number: "ZUQ", the four digits and the check character.
std::string EntryCode(int nValue)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "ZUQ%04d%c", nValue, Frontend_CodeCheckDigit(nValue));
    return sz;
}

class NameEntryTest : public FrontendTest
{
protected:
    void SetUp() override
    {
        FrontendTest::SetUp();
        NameEntry_ResetForTests();
        SetupMenus_ResetForTests();
    }

    static void SetName(int nPlayer, const char* pszName, const char* pszInitials = "")
    {
        PlayerInfo& player = pGameInfo->aPlayers[nPlayer];
        std::memset(player.szName, 0, sizeof player.szName);
        std::strncpy(player.szName, pszName, sizeof player.szName - 1);
        std::memset(player.szInitials, 0, sizeof player.szInitials);
        std::strncpy(player.szInitials, pszInitials, sizeof player.szInitials - 1);
    }
    static void SetPlayers(int nPlayers)
    {
        pGameInfo->uPlayers = static_cast<uint8_t>((pGameInfo->uPlayers & ~7) | nPlayers);
    }
    static int ModeOf(const DK_MENU* pMenu)
    {
        return pMenu == &gChampionshipNameEntryMenu ? GAME_MODE_CHAMPIONSHIP
               : pMenu == &gTimeTrialNameEntryMenu  ? GAME_MODE_TIME_TRIAL
                                                    : GAME_MODE_RALLY;
    }

    // Ticks through the pan to the menu asked for and on until it takes keys.
    void Settle(DK_MENU* pMenu)
    {
        ASSERT_NE(gnMenuTickPhase.load(), MENU_TICK_INPUT) << "no move started";
        TickUntilInput();
        ASSERT_EQ(gpFrontendMenu.load(), pMenu) << Frontend_GetMenuName(gpFrontendMenu);
        for (int n = 0; n < kSettleTicks; ++n)
            Tick(), Pass();
    }
    // A name entry made the next menu, as the set-up's OK makes it, for a mode's players and a
    // player; the menus are built first when they are not up yet. The settings are made once the
    // menu before has been left (a set-up writes them as it goes).
    void Enter(DK_MENU* pMenu, int nPlayers = PLAYERS_ONE, int nPlayer = 0)
    {
        if (gnFrontendGameState == 0)
        {
            Build();
            TickUntilInput();
        }
        DkMenu_SetPendingMenu(pMenu);
        Tick(), Pass();
        pGameInfo->uMode = static_cast<uint8_t>((pGameInfo->uMode & ~3) | ModeOf(pMenu));
        SetPlayers(nPlayers);
        gnNameEntryPlayer = nPlayer;
        Settle(pMenu);
    }

    // A key down for a tick, then a tick with it up, so that the key repeat takes the next one.
    void Key(int nKey)
    {
        Press(nKey);
        Tick(), Pass();
    }
    static int KeyOf(char c)
    {
        if (c == '.')
            return DkVkKeyScan('.') & 0xFF;
        if (c == '\b')
            return VK_BACK;
        return static_cast<unsigned char>(c);
    }
    void Type(const std::string& text)
    {
        for (char c : text)
            Key(KeyOf(c));
    }
    // Return, and the menu the tick made next.
    DK_MENU* Submit()
    {
        Press(DK_VK_RETURN);
        return gpFrontendNextMenu.load();
    }

    // The main menu's rally item chosen: the rally set-up up, its items swung in.
    void ToRallySetUp()
    {
        Build();
        TickUntilInput();
        Press(DK_VK_RIGHT);
        for (int n = 0; n < MAIN_MENU_TURN_TICKS + 2; ++n)
            Tick(), Pass();
        Press(DK_VK_RETURN);
        Tick(), Pass();
        TickUntilInput();
        ASSERT_EQ(gpFrontendMenu.load(), &gRallySetupMenu) << Frontend_GetMenuName(gpFrontendMenu);
        for (int n = 0; n < 40; ++n)
            Tick(), Pass();
    }
};

// The summary's frame, a picture 144 pixels high drawn 2 above its point, and its lines stand
// wholly above the car's badge, which the car select draws at the info panel's point, with one
// player's lines and with two; the championship's stays below.
TEST_F(NameEntryTest, TheSummaryPanelLeavesTheCarsBadgeClear)
{
    struct Case
    {
        DK_MENU* pMenu;
        int nPlayers;
    };
    for (const Case& c : {Case{&gRallyNameEntryMenu, PLAYERS_ONE}, Case{&gRallyNameEntryMenu, 2},
                          Case{&gTimeTrialNameEntryMenu, PLAYERS_ONE}})
    {
        SCOPED_TRACE(Frontend_GetMenuName(c.pMenu));
        Enter(c.pMenu, c.nPlayers);
        ASSERT_NE(gFrontendSprites.pInfoRight, nullptr);
        const int nFrame = gFrontendSprites.pInfoRight->rect.h;
        int nBadgeX = 0, nBadgeY = 0;
        Frontend_GetInfoPanelPixels(&nBadgeX, &nBadgeY);
        const int32_t xSummaryY = NameEntry_GetSummaryY(ModeOf(c.pMenu), c.nPlayers != PLAYERS_ONE);
        // Both points take the same wipe centre: the distance between them is the fractions'.
        const int nSummaryY =
            nBadgeY - Frontend_Pixels(gFrontendInfoPanel.xY - xSummaryY, d2d->nHeight);
        EXPECT_LE(nSummaryY - 2 + nFrame, nBadgeY) << "the frame comes down over the badge";
        // Its lines: five of the game from 0.03 of the screen below its point, then 0.02 lower
        // the car's two and, with two players, the player's.
        const auto step = [](int nFont)
        { return gapFrontendFonts[nFont]->nHeight + gapFrontendFonts[nFont]->nVSpacing; };
        const int nLinesFoot = nSummaryY + Frontend_Pixels(Frontend_Fraction(0.05), d2d->nHeight) +
                               5 * step(FONT_BL_INFO) +
                               (c.nPlayers != PLAYERS_ONE ? 3 : 2) * step(FONT_GR_INFO);
        EXPECT_LE(nLinesFoot, nBadgeY + 1) << "the lines come down over the badge";
        EXPECT_GE(nSummaryY - 2, 0) << "the frame leaves the screen's top";
    }
    EXPECT_GT(NameEntry_GetSummaryY(GAME_MODE_CHAMPIONSHIP, FALSE), gFrontendInfoPanel.xY);
}

// The first key of a visit clears the name shown, whichever key it is but Return and Escape;
// later keys edit what is there.
TEST_F(NameEntryTest, TheFirstKeyReplacesTheShownName)
{
    struct Case
    {
        const char* pszKey;
        int nKey;
        const char* pszAfterFirst;
    };
    const Case cases[] = {
        {"letter", 'B', "B"},      {"digit", '7', "7"},         {"Backspace", VK_BACK, ""},
        {"Delete", VK_DELETE, ""}, {"Left", DK_VK_LEFT, ""},    {"Down", DK_VK_DOWN, ""},
        {"F1", VK_F1, ""},         {"comma", VK_OEM_COMMA, ""}, {"numpad 3", VK_NUMPAD0 + 3, ""},
    };
    SetName(0, "OLDNAME", "OLD");
    Enter(&gRallyNameEntryMenu);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszKey);
        ASSERT_STREQ(NameEntry_GetEditBuffer(), "OLDNAME");
        Key(c.nKey);
        EXPECT_STREQ(NameEntry_GetEditBuffer(), c.pszAfterFirst);
        // The second key adds to it.
        Key('C');
        EXPECT_EQ(std::string(NameEntry_GetEditBuffer()), std::string(c.pszAfterFirst) + "C");
        // Entered again, as a cheat or code would have it: the stored name is shown again.
        DkMenu_SetPendingMenu(&gRallyNameEntryMenu);
        Tick(), Pass();
        Settle(&gRallyNameEntryMenu);
    }
}

// Return at once takes the name shown: the stored name stays and the initials are made from it.
TEST_F(NameEntryTest, ReturnAtOnceStoresTheShownName)
{
    SetName(0, "OLDNAME", "XYZ");
    Enter(&gRallyNameEntryMenu);
    EXPECT_EQ(Submit(), &gStartMarkerMenu);
    EXPECT_EQ(StoredName(kNameOffset), NameBytes("OLDNAME"));
    EXPECT_EQ(Initials(0), std::string("OLD\0", 4));
}

// At most 11 characters; space, letters, digits and the full stop type, other keys nothing.
TEST_F(NameEntryTest, ElevenCharactersAtMostAndOnlyTheNameKeysType)
{
    SetName(0, "OLDNAME");
    Enter(&gRallyNameEntryMenu);
    Type("ABCDEFGHIJKL");
    EXPECT_STREQ(NameEntry_GetEditBuffer(), "ABCDEFGHIJK");
    Type("\b");
    EXPECT_STREQ(NameEntry_GetEditBuffer(), "ABCDEFGHIJ");
    Type("Z9");
    EXPECT_STREQ(NameEntry_GetEditBuffer(), "ABCDEFGHIJZ");

    struct Case
    {
        const char* pszKey;
        int nKey;
        const char* pszTyped;
    };
    const Case cases[] = {
        {"space", ' ', " "},
        {"A", 'A', "A"},
        {"Z", 'Z', "Z"},
        {"0", '0', "0"},
        {"9", '9', "9"},
        {"full stop", VK_OEM_PERIOD, "."},
        {"F1", VK_F1, ""},
        {"comma", VK_OEM_COMMA, ""},
        {"minus", VK_OEM_MINUS, ""},
        {"numpad 0", VK_NUMPAD0, ""},
        {"numpad 9", VK_NUMPAD0 + 9, ""},
        {"numpad point", VK_DECIMAL, ""},
        {"Tab", VK_TAB, ""},
        {"Up", DK_VK_UP, ""},
        {"Right", DK_VK_RIGHT, ""},
    };
    Type("\b\b\b\b\b\b\b\b\b\b\b");
    ASSERT_STREQ(NameEntry_GetEditBuffer(), "");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszKey);
        Key('X');
        Key(c.nKey);
        EXPECT_EQ(std::string(NameEntry_GetEditBuffer()), std::string("X") + c.pszTyped);
        Type("\b\b");
        ASSERT_STREQ(NameEntry_GetEditBuffer(), "");
    }
}

// The set-up's OK, Return tapped: the naming starts at the first player whatever the last visit
// left, and the first key typed replaces the name.
TEST_F(NameEntryTest, FromTheSetUpsOkTheFirstPlayerIsNamed)
{
    SetName(0, "FIRST");
    SetName(1, "SECOND");
    ToRallySetUp();
    gnNameEntryPlayer = 1;
    Press(DK_VK_RETURN);
    EXPECT_EQ(gpFrontendNextMenu.load(), &gRallyNameEntryMenu);
    Settle(&gRallyNameEntryMenu);
    EXPECT_EQ(NameEntry_GetCurrentPlayer(), 0);
    EXPECT_STREQ(NameEntry_GetEditBuffer(), "FIRST");
    EXPECT_EQ(NameEntry_GetBackMenu(), &gRallySetupMenu);
    EXPECT_EQ(NameEntry_GetForwardMenu(), &gStartMarkerMenu);
    Type("JO");
    EXPECT_STREQ(NameEntry_GetEditBuffer(), "JO");
}

// A key still held when the name entry comes up, Return that chose OK or another, does nothing
// until it is let go, however long it is held and the key repeat fires: the key repeat reads no
// key between two repeats of a held key, and a latch that listened to it would take the next
// repeat as a key typed (a letter) or the name taken (Return).
struct HeldKeyCase
{
    const char* pszKey;
    int nKey;
};

class HeldKeyTest : public NameEntryTest, public testing::WithParamInterface<HeldKeyCase>
{
};

TEST_P(HeldKeyTest, AKeyHeldFromTheSetUpDoesNothingUntilLetGo)
{
    const HeldKeyCase& c = GetParam();
    SetName(0, "OLDNAME", "OLD");
    ToRallySetUp();
    ASSERT_EQ(pGameInfo->uPlayers & 7, PLAYERS_ONE);
    // Held down over the set-up's Return; the key read is the lowest held, Return.
    WinKeyEvent(c.nKey, TRUE);
    if (c.nKey != DK_VK_RETURN)
    {
        Tick(), Pass();
        Press(DK_VK_RETURN);
    }
    for (int n = 0; n < 40 && gpFrontendMenu.load() != &gRallyNameEntryMenu; ++n)
        Tick(), Pass();
    ASSERT_EQ(gpFrontendMenu.load(), &gRallyNameEntryMenu);
    // Some two seconds: the repeat's first delay and many repeats after it.
    for (int n = 0; n < 100; ++n)
    {
        Tick(), Pass();
        ASSERT_EQ(gpFrontendMenu.load(), &gRallyNameEntryMenu) << "tick " << n;
        ASSERT_EQ(gnMenuTickPhase.load(), MENU_TICK_INPUT) << "tick " << n;
        ASSERT_STREQ(NameEntry_GetEditBuffer(), "OLDNAME") << "tick " << n;
    }
    EXPECT_EQ(std::string(pGameInfo->aPlayers[0].szInitials), "OLD");
    WinKeyEvent(c.nKey, FALSE);
    Tick(), Pass();
    Key('Q');
    EXPECT_STREQ(NameEntry_GetEditBuffer(), "Q");
}

INSTANTIATE_TEST_SUITE_P(Keys, HeldKeyTest,
                         testing::Values(HeldKeyCase{"Return", DK_VK_RETURN},
                                         HeldKeyCase{"Letter", 'A'}),
                         [](const testing::TestParamInfo<HeldKeyCase>& info)
                         { return std::string(info.param.pszKey); });

// The name typed is stored with the zeros after it; the initials are its first three
// characters and a NUL, empty for an empty name.
struct StoredNameCase
{
    const char* pszKeys; // '\b' Backspace
    const char* pszName;
    std::string initials;
};

class StoredNameTest : public NameEntryTest, public testing::WithParamInterface<StoredNameCase>
{
};

TEST_P(StoredNameTest, TheNameAndItsInitialsAreStored)
{
    const StoredNameCase& c = GetParam();
    SetName(0, "OLDNAME", "OLD");
    Enter(&gRallyNameEntryMenu);
    Type(c.pszKeys);
    EXPECT_EQ(Submit(), &gStartMarkerMenu);
    EXPECT_EQ(StoredName(kNameOffset), NameBytes(c.pszName));
    EXPECT_EQ(Initials(0), c.initials);
}

INSTANTIATE_TEST_SUITE_P(
    Names, StoredNameTest,
    testing::Values(StoredNameCase{"\b", "", std::string(4, '\0')},
                    StoredNameCase{"AB", "AB", std::string("AB\0\0", 4)},
                    StoredNameCase{"JOHN SMITH.", "JOHN SMITH.", std::string("JOH\0", 4)},
                    StoredNameCase{"ABCDEFGHIJ\b\b\b\b\bX", "ABCDEX", std::string("ABC\0", 4)}));

// The menus Escape and Return lead to, by mode, players and the player being named.
TEST_F(NameEntryTest, TheBackAndForwardMenusFollowTheModeAndPlayers)
{
    struct Case
    {
        DK_MENU* pMenu;
        int nPlayers;
        int nPlayer;
        DK_MENU* pBack;
        DK_MENU* pForward;
    };
    DK_MENU* const pChampionship = &gChampionshipNameEntryMenu;
    DK_MENU* const pRally = &gRallyNameEntryMenu;
    DK_MENU* const pTimeTrial = &gTimeTrialNameEntryMenu;
    std::vector<Case> cases;
    for (int nPlayers = 0; nPlayers <= PLAYERS_NETWORK_JOIN; ++nPlayers)
        cases.push_back({pChampionship, nPlayers, 0, &gChampionshipSetupMenu, &gStartMarkerMenu});
    for (DK_MENU* pMenu : {pRally, pTimeTrial})
    {
        DK_MENU* const pSetup = pMenu == pRally ? &gRallySetupMenu : &gTimeTrialSetupMenu;
        // The time trial's last name goes on to the stage select.
        DK_MENU* const pLast = pMenu == pRally ? &gStartMarkerMenu : &gSelectYourStageMenu;
        cases.push_back({pMenu, PLAYERS_ONE, 0, pSetup, pLast});
        for (int nPlayers : {PLAYERS_NETWORK_HOST, PLAYERS_NETWORK_JOIN})
            cases.push_back({pMenu, nPlayers, 0, pSetup, &gLinkDeviceMenu});
        for (int nPlayers = 1; nPlayers <= 3; ++nPlayers)
        {
            cases.push_back({pMenu, nPlayers, 0, pSetup, pMenu});
            cases.push_back({pMenu, nPlayers, 1, pMenu, pLast});
        }
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(Frontend_GetMenuName(c.pMenu)) + " players " +
                     std::to_string(c.nPlayers) + " player " + std::to_string(c.nPlayer + 1));
        Enter(c.pMenu, c.nPlayers, c.nPlayer);
        EXPECT_EQ(NameEntry_GetCurrentPlayer(), c.nPlayer);
        EXPECT_EQ(NameEntry_GetBackMenu(), c.pBack)
            << Frontend_GetMenuName(NameEntry_GetBackMenu());
        EXPECT_EQ(NameEntry_GetForwardMenu(), c.pForward)
            << Frontend_GetMenuName(NameEntry_GetForwardMenu());
    }
}

// Escape on the second player's name goes back to the first player's, in the same menu; Escape
// there goes back to the set-up.
TEST_F(NameEntryTest, EscapeOnTheSecondPlayerGoesBackToTheFirst)
{
    for (DK_MENU* pMenu : {&gRallyNameEntryMenu, &gTimeTrialNameEntryMenu})
    {
        SCOPED_TRACE(Frontend_GetMenuName(pMenu));
        DK_MENU* const pSetup =
            pMenu == &gRallyNameEntryMenu ? &gRallySetupMenu : &gTimeTrialSetupMenu;
        SetName(0, "FIRST");
        SetName(1, "SECOND");
        Enter(pMenu, 2, 1);
        ASSERT_STREQ(NameEntry_GetEditBuffer(), "SECOND");
        Type("XY");
        Press(DK_VK_ESCAPE);
        EXPECT_EQ(gpFrontendNextMenu.load(), pMenu);
        EXPECT_EQ(gnNameEntryPlayer, 0);
        Settle(pMenu);
        EXPECT_EQ(NameEntry_GetCurrentPlayer(), 0);
        EXPECT_STREQ(NameEntry_GetEditBuffer(), "FIRST");
        EXPECT_STREQ(pGameInfo->aPlayers[1].szName, "SECOND") << "nothing stored on the way back";
        EXPECT_EQ(NameEntry_GetBackMenu(), pSetup);
        Press(DK_VK_ESCAPE);
        EXPECT_EQ(gpFrontendNextMenu.load(), pSetup);
        EXPECT_EQ(gnNameEntryPlayer, 0);
        Settle(pSetup);
    }
}

// After the last player's name the record goes to the game data, the hand-over is logged once
// and the naming starts at the first player again.
struct HandOverCase
{
    int nPlayers;
    std::vector<std::string> names;
    DK_MENU* pAfter;
};

class HandOverTest : public NameEntryTest, public testing::WithParamInterface<HandOverCase>
{
};

TEST_P(HandOverTest, TheLastPlayerHandsTheNamesToTheGame)
{
    const HandOverCase& c = GetParam();
    SetName(0, "OLD1", "OL1");
    SetName(1, "OLD2", "OL2");
    Enter(&gRallyNameEntryMenu, c.nPlayers, 0);
    for (PlayerInfo& player : gpGame_Data->aPlayers)
        std::strcpy(player.szName, "STALE");
    for (size_t n = 0; n < c.names.size(); ++n)
    {
        const bool boLast = n + 1 == c.names.size();
        ASSERT_EQ(NameEntry_GetCurrentPlayer(), static_cast<int>(n));
        EXPECT_STREQ(NameEntry_GetEditBuffer(), n == 0 ? "OLD1" : "OLD2");
        Type(c.names[n]);
        DK_MENU* const pNext = Submit();
        if (!boLast)
        {
            ASSERT_EQ(pNext, &gRallyNameEntryMenu);
            EXPECT_EQ(gnNameEntryPlayer, 1);
            EXPECT_STREQ(gpGame_Data->aPlayers[0].szName, "STALE") << "not handed over yet";
            Settle(&gRallyNameEntryMenu);
        }
        else
            EXPECT_EQ(pNext, c.pAfter) << Frontend_GetMenuName(pNext);
    }
    EXPECT_EQ(gnNameEntryPlayer, 0);
    EXPECT_EQ(StoredName(kNameOffset), NameBytes(c.names[0].c_str()));
    EXPECT_STREQ(gpGame_Data->aPlayers[0].szName, c.names[0].c_str());
    if (c.names.size() == 2)
    {
        EXPECT_EQ(StoredName(kSecondNameOffset), NameBytes("BOB"));
        EXPECT_EQ(Initials(1), std::string("BOB\0", 4));
        EXPECT_STREQ(gpGame_Data->aPlayers[1].szName, "BOB");
    }
    const std::string log = Log();
    const size_t at = log.find(kHandOverLine);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(kHandOverLine, at + 1), std::string::npos) << "logged once";
}

INSTANTIATE_TEST_SUITE_P(Players, HandOverTest,
                         testing::Values(HandOverCase{PLAYERS_ONE, {"ANNA"}, &gStartMarkerMenu},
                                         HandOverCase{2, {"ANNA", "BOB"}, &gStartMarkerMenu},
                                         HandOverCase{
                                             PLAYERS_NETWORK_HOST, {"ANNA"}, &gLinkDeviceMenu}));

// "ZUQ", four digits and their check character: the number goes into the record, every sound
// stops for the secret's, which the menu's leaving and coming back leave playing, and the menu
// stays without storing a name. A wrong check character
// makes it a name like any other.
TEST_F(NameEntryTest, AnEntryCodeIsStoredAndAWrongOneIsAName)
{
    const int nValue = 4271;
    const std::string code = EntryCode(nValue);
    ASSERT_TRUE(code[7] >= '0' && code[7] <= '9') << code;
    SetName(0, "OLDNAME", "OLD");
    Record()[kEntryCodeOffset] = Record()[kEntryCodeOffset + 1] = 0;
    Enter(&gRallyNameEntryMenu);
    ASSERT_TRUE(DkIsQSoundInitialised());
    DkPlayQSample(MENU_SAMPLE_COMPO, 1, -1);
    Type(code);
    EXPECT_EQ(Submit(), &gRallyNameEntryMenu);
    EXPECT_EQ(GameInfo_Get16(pGameInfo->aEntryCode), nValue);
    EXPECT_EQ(Record()[kEntryCodeOffset] | (Record()[kEntryCodeOffset + 1] << 8), nValue);
    EXPECT_FALSE(DkIsQChannelPlaying(1)) << "the secret stops every channel";
    EXPECT_EQ(DkGetQChannelSampleId(0), MENU_SAMPLE_COMPO);
    EXPECT_EQ(StoredName(kNameOffset), NameBytes("OLDNAME"));
    Settle(&gRallyNameEntryMenu);
    EXPECT_STREQ(NameEntry_GetEditBuffer(), "OLDNAME");
    EXPECT_EQ(DkGetQChannelSampleId(0), MENU_SAMPLE_COMPO) << "the panels' sound cut it";

    std::string wrong = code;
    wrong[7] = wrong[7] == '9' ? '0' : static_cast<char>(wrong[7] + 1);
    DkPlayQSample(MENU_SAMPLE_COMPO, 1, -1);
    Type(wrong);
    EXPECT_EQ(Submit(), &gStartMarkerMenu);
    EXPECT_EQ(StoredName(kNameOffset), NameBytes(wrong.c_str()));
    EXPECT_EQ(GameInfo_Get16(pGameInfo->aEntryCode), nValue) << "the code kept";
    EXPECT_TRUE(DkIsQChannelPlaying(1));
}

TEST(NameEntryCodeTest, WhatAnEntryCodeIs)
{
    struct Case
    {
        std::string text;
        bool boCode;
        int nValue;
    };
    // A number whose check character is past '9' has no code anyone can type.
    int nUntypable = -1;
    for (int n = 0; n <= 9999 && nUntypable < 0; ++n)
        if (Frontend_CodeCheckDigit(n) > '9')
            nUntypable = n;
    ASSERT_GE(nUntypable, 0);
    const std::string untypable = EntryCode(nUntypable);
    ASSERT_TRUE(untypable[7] >= ':' && untypable[7] <= '?') << untypable;

    const std::string good = EntryCode(1234);
    std::vector<Case> cases = {
        {good, true, 1234},
        {EntryCode(0), true, 0},
        {EntryCode(9999), true, 9999},
        {good.substr(0, 7), false, 0},
        {good + "0", false, 0},
        {"ZUR" + good.substr(3), false, 0},
        {"zuq" + good.substr(3), false, 0},
        {"AZUQ" + good.substr(3, 4), false, 0},
        {"ZUQ12A4" + good.substr(7), false, 0},
        {"ZUQ 234" + good.substr(7), false, 0},
        {good.substr(0, 7) + (good[7] == '9' ? '0' : static_cast<char>(good[7] + 1)), false, 0},
        {"", false, 0},
        {untypable, false, 0},
    };
    for (char c = '0'; c <= '9'; ++c)
        cases.push_back({untypable.substr(0, 7) + c, false, 0});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        int nValue = -1;
        EXPECT_EQ(NameEntry_IsEntryCode(c.text.c_str(), &nValue) != FALSE, c.boCode);
        if (c.boCode)
        {
            EXPECT_EQ(nValue, c.nValue);
            EXPECT_TRUE(NameEntry_IsEntryCode(c.text.c_str(), nullptr));
        }
    }
}

// What each cheat name switches, by its place in the list: a bit or two to turn over, the first
// of them the one reported.
struct CheatBit
{
    int nByte;
    int nBit;
};
const std::vector<CheatBit> kCheatToggles[NAME_ENTRY_CHEATS + 1] = {
    {},        {},        {{48, 3}},          {{44, 6}},          {{44, 7}}, {{45, 0}},
    {{45, 1}}, {{45, 2}}, {{45, 3}},          {{45, 4}},          {{45, 5}}, {{45, 6}},
    {{45, 7}}, {{46, 0}}, {{46, 1}},          {{46, 3}},          {{46, 5}}, {{46, 7}},
    {{47, 1}}, {{47, 2}}, {{47, 3}, {44, 4}}, {{48, 1}, {44, 5}}, {{47, 4}}, {{47, 5}},
    {{47, 6}}, {{47, 7}}, {{48, 2}},
};

// The first offset where two records differ, or -1.
int FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return static_cast<int>(i);
    return -1;
}

std::vector<uint8_t> RecordNow()
{
    return std::vector<uint8_t>(Record(), Record() + GAME_INFO_SIZE);
}

// Each cheat name switches its bits and nothing else in the record, on and off again, from any
// state of the bytes around them; the first opens the game and stays on.
TEST(NameEntryCheatTest, EachCheatSwitchesItsBitsAndNothingElse)
{
    GameInfo_ResetForTests();
    struct Start
    {
        const char* pszName;
        uint8_t aBytes[7]; // 42..48
        uint8_t uSchool;
    };
    // The mixed start has the bits reported by entries 20 and 21 off and their partners on.
    const Start starts[] = {
        {"zeros", {0, 0, 0, 0, 0, 0, 0}, 0},
        {"ones", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFF},
        {"mixed", {0x3C, 0xA5, 0x30, 0x96, 0x69, 0x00, 0x00}, 0xA9},
    };
    for (const Start& start : starts)
        for (int nEntry = 1; nEntry <= NAME_ENTRY_CHEATS; ++nEntry)
        {
            SCOPED_TRACE(std::string(start.pszName) + " entry " + std::to_string(nEntry));
            std::memcpy(Record() + 42, start.aBytes, sizeof start.aBytes);
            Record()[kSchoolProgressOffset] = start.uSchool;
            const std::vector<uint8_t> before = RecordNow();
            const std::string name = NameEntry_GetCheatNameForTests(nEntry);
            std::vector<uint8_t> expected = before;
            bool boExpectedOn = true;
            if (nEntry == 1)
            {
                expected[43] = static_cast<uint8_t>((expected[43] & ~0x0E) | (5 << 1));
                expected[42] = static_cast<uint8_t>((expected[42] & 0x0F) | (8 << 4));
                expected[kSchoolProgressOffset] =
                    static_cast<uint8_t>((expected[kSchoolProgressOffset] & ~0x1F) | 2 | (4 << 2));
            }
            else
            {
                for (const CheatBit& bit : kCheatToggles[nEntry])
                    expected[bit.nByte] ^= static_cast<uint8_t>(1 << bit.nBit);
                const CheatBit& reported = kCheatToggles[nEntry][0];
                boExpectedOn = ((expected[reported.nByte] >> reported.nBit) & 1) != 0;
            }
            BOOL boOn = !boExpectedOn;
            ASSERT_TRUE(NameEntry_CheckCheatName(name.c_str(), &boOn));
            EXPECT_EQ(boOn != FALSE, boExpectedOn);
            EXPECT_EQ(FirstDifference(RecordNow(), expected), -1);

            // Again: the switches go back; the first entry stays as it is.
            boOn = !boExpectedOn;
            ASSERT_TRUE(NameEntry_CheckCheatName(name.c_str(), &boOn));
            if (nEntry == 1)
            {
                EXPECT_TRUE(boOn);
                EXPECT_EQ(FirstDifference(RecordNow(), expected), -1);
            }
            else
            {
                EXPECT_EQ(boOn != FALSE, !boExpectedOn);
                EXPECT_EQ(FirstDifference(RecordNow(), before), -1);
            }
            EXPECT_TRUE(NameEntry_CheckCheatName(name.c_str(), nullptr));
        }
}

// The names can all be typed in the box, and no two are alike.
TEST(NameEntryCheatTest, TheNamesCanBeTypedAndDiffer)
{
    std::set<std::string> names;
    for (int nEntry = 1; nEntry <= NAME_ENTRY_CHEATS; ++nEntry)
    {
        SCOPED_TRACE(nEntry);
        const char* pszName = NameEntry_GetCheatNameForTests(nEntry);
        ASSERT_NE(pszName, nullptr);
        const std::string name = pszName;
        EXPECT_GE(name.size(), 1u);
        EXPECT_LE(name.size(), 11u);
        for (char c : name)
            EXPECT_TRUE(c == ' ' || c == '.' || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(NAME_ENTRY_CHEATS));
    EXPECT_EQ(NameEntry_GetCheatNameForTests(0), nullptr);
    EXPECT_EQ(NameEntry_GetCheatNameForTests(NAME_ENTRY_CHEATS + 1), nullptr);
}

// Only the whole name, as it is written, is a cheat: no record byte changes for anything else,
// and the result flag is cleared.
TEST(NameEntryCheatTest, NearMissesAreNotCheats)
{
    GameInfo_ResetForTests();
    const std::string name = NameEntry_GetCheatNameForTests(2);
    std::string lower = name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    const std::string cases[] = {"",
                                 name.substr(0, name.size() - 1),
                                 name + "A",
                                 " " + name,
                                 lower,
                                 "OLDNAME",
                                 EntryCode(1234)};
    const std::vector<uint8_t> before = RecordNow();
    for (const std::string& text : cases)
    {
        SCOPED_TRACE(text);
        BOOL boOn = TRUE;
        EXPECT_FALSE(NameEntry_CheckCheatName(text.c_str(), &boOn));
        EXPECT_FALSE(boOn);
        EXPECT_EQ(FirstDifference(RecordNow(), before), -1);
    }
}

// A cheat typed in the box: its bit goes on with the cheat-on jingle, off again with the
// cheat-off one; the menu stays and the name is not stored. The second name has a full stop.
TEST_F(NameEntryTest, ATypedCheatSwitchesItsBitAndTheMenuStays)
{
    struct Case
    {
        int nEntry;
        CheatBit bit;
    };
    SetName(0, "OLDNAME", "OLD");
    Enter(&gRallyNameEntryMenu);
    ASSERT_TRUE(DkIsQSoundInitialised());
    for (const Case& c : {Case{2, {48, 3}}, Case{26, {48, 2}}})
    {
        const std::string name = NameEntry_GetCheatNameForTests(c.nEntry);
        SCOPED_TRACE(name);
        if (c.nEntry == 26)
        {
            ASSERT_NE(name.find('.'), std::string::npos);
        }
        Record()[c.bit.nByte] = 0;
        for (bool boOn : {true, false})
        {
            Type(name);
            ASSERT_STREQ(NameEntry_GetEditBuffer(), name.c_str());
            EXPECT_EQ(Submit(), &gRallyNameEntryMenu);
            EXPECT_EQ((Record()[c.bit.nByte] >> c.bit.nBit) & 1, boOn ? 1 : 0);
            EXPECT_EQ(DkGetQChannelSampleId(1), boOn ? MENU_SAMPLE_CHEATON : MENU_SAMPLE_CHEATOFF);
            EXPECT_EQ(StoredName(kNameOffset), NameBytes("OLDNAME"));
            Settle(&gRallyNameEntryMenu);
            EXPECT_STREQ(NameEntry_GetEditBuffer(), "OLDNAME");
        }
    }
}

// Player 2's cheat in a two-player rally: the menu comes back for player 2, whose name stays.
TEST_F(NameEntryTest, TheSecondPlayersCheatKeepsTheSecondPlayersMenu)
{
    SetName(0, "FIRST");
    SetName(1, "SECOND");
    Enter(&gRallyNameEntryMenu, 1, 0);
    Type("ANNA");
    ASSERT_EQ(Submit(), &gRallyNameEntryMenu);
    Settle(&gRallyNameEntryMenu);
    ASSERT_EQ(NameEntry_GetCurrentPlayer(), 1);

    const uint8_t uBefore = Record()[45];
    Type(NameEntry_GetCheatNameForTests(5));
    EXPECT_EQ(Submit(), &gRallyNameEntryMenu);
    EXPECT_EQ(Record()[45], uBefore ^ 0x01);
    Settle(&gRallyNameEntryMenu);
    EXPECT_EQ(NameEntry_GetCurrentPlayer(), 1);
    EXPECT_EQ(gnNameEntryPlayer, 1);
    EXPECT_STREQ(NameEntry_GetEditBuffer(), "SECOND");
    EXPECT_EQ(StoredName(kSecondNameOffset), NameBytes("SECOND"));
    EXPECT_EQ(StoredName(kNameOffset), NameBytes("ANNA"));
    EXPECT_EQ(NameEntry_GetBackMenu(), &gRallyNameEntryMenu);
    EXPECT_EQ(NameEntry_GetForwardMenu(), &gStartMarkerMenu);
}

} // namespace
