// The front end's frames as golden images: the legal picture of the first build, the main menu
// at rest and the pan to the options half-way; the main menu on three of its items in two
// languages, on an 8-bit display and at 320x240; and the shared drawing routines' info panel
// with a flag, text box, switches and LED rows over the main menu's frame; the three set-up
// menus at rest with a car, a country, the OK item and the players current, in 16 and 8 bits;
// the name entry with a name typed, for one player and for the second of two; the time trial's
// stage select with a thumbnail and on its OK item; the load-game menu over saved slots; the
// network menus: the host's link menu, the session list with sessions and without, the host's
// and a joiner's lobby in menu mode and while typing, and a joiner waiting for a running game;
// the controller pages for a keyboard (in two languages, with the key prompt), a four-button
// pad and an analogue wheel; the options menu swinging in and at rest, the graphics, detail,
// display and sound panels in 16 and 8 bits (and one at 320x240), and the three records tables
// with players' entries among the default ones.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>

#include "engine/pc/network/dk_play.h"
#include "frontend/carselect.h"
#include "frontend/chat.h"
#include "frontend/fedraw.h"
#include "frontend/loadgame.h"
#include "frontend/m_cntrl.h"
#include "frontend/mainmenu.h"
#include "frontend/nameentry.h"
#include "frontend/netlink.h"
#include "frontend/netlobby.h"
#include "frontend/netwait.h"
#include "frontend/optmenus.h"
#include "frontend/optpanels.h"
#include "frontend/recview.h"
#include "frontend/screenwipe.h"
#include "frontend/sessionlist.h"
#include "frontend/setupmenus.h"
#include "frontend/stageselect.h"
#include "game/hud/savegame.h"
#include "game/race/netmsg.h"
#include "game/race/netplay.h"
#include "platform/ddraw/ddraw_internal.h"
#include "platform/dplay/dplay.h"
#include "platform/dplay/dplay_internal.h"
#include "platform/win/input_script.h"
#include "platform/win/keys.h"
#include "platform/win/win_internal.h"
#include "tests/frontend/frontend_fixture.h"
#include "tests/frontend/net_machine.h"
#include "tests/frontend/net_reset.h"
#include "tests/frontend/saved_slot.h"
#include "tests/support/golden.h"
#include "tools/datakit/config_writer.h"

namespace
{

class FrontendFramesTest : public FrontendTest
{
protected:
    // What the display shows: the surface the last flip made the front one.
    void ExpectShown(const std::string& name)
    {
        ExpectGoldenFrame(*DdData(d2d->PrimarySurface.lpSurface), DEZOR_FRONTEND_GOLDEN_DIR, name);
    }
    // What the frame being drawn holds so far.
    void ExpectDrawn(const std::string& name)
    {
        ExpectGoldenFrame(*DdData(d2d->BackSurface.lpSurface), DEZOR_FRONTEND_GOLDEN_DIR, name);
    }

    // The configuration file the first entry reads: the defaults with some bytes changed.
    void WriteConfig(const std::string& entries) const
    {
        const std::string dir = env.DriveC() + "/Dezor/save";
        std::filesystem::create_directories(dir);
        datakit::WriteConfigFile(dir + "/diVevov.cfg", entries);
    }
    // The display the build is to open, in place of the fixture's 640x480 in 16 bits. An 8-bit
    // display is what the software class of hardware gets.
    static void UseDisplay(int nWidth, int nHeight, int nBits)
    {
        const DdMode modes[] = {
            {static_cast<DWORD>(nWidth), static_cast<DWORD>(nHeight), static_cast<DWORD>(nBits)}};
        DdSetModesForTests(modes, 1, 0x7E0);
        DkForgetDisplayCapabilities();
        DkSetHardwareType(nBits == 8 ? 6 : 0);
    }
    void BuildToInput()
    {
        Build();
        TickUntilInput();
        ASSERT_EQ(gpFrontendMenu.load(), &gMainMenu);
    }
    // Turns the main menu to an item, a key at a time, and waits until the turn is over.
    void GoTo(int nItem)
    {
        for (int n = 0; n < MAIN_MENU_ITEMS && gMainMenu.nCurrentItem != nItem; ++n)
        {
            const int nAhead = (nItem - gMainMenu.nCurrentItem + MAIN_MENU_ITEMS) % MAIN_MENU_ITEMS;
            Press(nAhead <= MAIN_MENU_ITEMS / 2 ? DK_VK_RIGHT : DK_VK_LEFT);
            for (int t = 0; t < 20 && !gMainMenu.uAcceptAllowed; ++t)
                Tick(), Pass();
        }
        ASSERT_EQ(gMainMenu.nCurrentItem, nItem);
        ASSERT_TRUE(gMainMenu.uAcceptAllowed);
    }
};

TEST_F(FrontendFramesTest, TheLegalPictureTheMainMenuAndThePanHalfWay)
{
    // The record's pans animated.
    WriteConfig("16=" + std::to_string(datakit::DefaultConfig()[16] | GRAPHICS_WIPES));
    // The build's pass shows the legal picture while the menus are made.
    Pass();
    ASSERT_NE(gnFrontendGameState.load(), 0) << output;
    ExpectShown("frontend_legal");

    TickUntilInput();
    ExpectShown("frontend_main_menu");

    // Three to the left from the championship is the options' item; the pan to their place
    // (0.0325, -0.5) from the main menu's (0.5, 0.0) is drawn after each of its ticks.
    GoTo(4);
    Press(DK_VK_RETURN);
    ASSERT_EQ(gnMenuTickPhase.load(), MENU_TICK_MOVE);
    Tick(), Pass(); // the move starts the pan
    for (int n = 0; n < SCREEN_WIPE_TICKS / 2; ++n)
        Tick(), Pass();
    ExpectShown("frontend_pan_half_way");
    EXPECT_EQ(CountReports(output), 0) << output;
}

struct LanguageCase
{
    int nLanguage;
    const char* pszName;
};
void PrintTo(const LanguageCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class MainMenuFramesTest : public FrontendFramesTest,
                           public testing::WithParamInterface<LanguageCase>
{
};

// The championship, the time trial and the options, each with its label, picture, icon and
// object.
TEST_P(MainMenuFramesTest, ThreeItemsInTheLanguage)
{
    const LanguageCase& c = GetParam();
    WriteConfig("32=" + std::to_string(0x20 | c.nLanguage));
    BuildToInput();
    const struct
    {
        int nItem;
        const char* pszName;
    } aItems[] = {{0, "championship"}, {2, "time_trial"}, {4, "options"}};
    for (const auto& item : aItems)
    {
        GoTo(item.nItem);
        ExpectShown(std::string("frontend_main_menu_") + c.pszName + "_" + item.pszName);
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

INSTANTIATE_TEST_SUITE_P(Languages, MainMenuFramesTest,
                         testing::Values(LanguageCase{0, "english"}, LanguageCase{3, "spanish"}));

// On an 8-bit display the frame goes through the palette bank: the backdrop's colours and the
// icon's own.
TEST_F(FrontendFramesTest, TheMainMenuOnAnEightBitDisplay)
{
    UseDisplay(640, 480, 8);
    BuildToInput();
    ASSERT_EQ(d2d->nBitsPerPixel, 8);
    GoTo(2);
    ExpectShown("frontend_main_menu_8bit");
    EXPECT_EQ(CountReports(output), 0) << output;
}

TEST_F(FrontendFramesTest, TheMainMenuAt320x240)
{
    UseDisplay(320, 240, 16);
    BuildToInput();
    ASSERT_EQ(d2d->nWidth, 320);
    ExpectShown("frontend_main_menu_320x240");
    EXPECT_EQ(CountReports(output), 0) << output;
}

// The shared drawing routines over the main menu's frame, whose place puts the layout's y 0.5
// lower than the screen's.
TEST_F(FrontendFramesTest, AnInfoPanelWithItsFlag)
{
    BuildToInput();
    Frontend_Render();
    gFrontendInfoPanel = {-3932, -26214}; // (-0.06, 0.1) on the screen
    int nTextX = 0, nTextY = 0;
    Frontend_DrawInfoPanel(gFrontendInfoPanel.xX, gFrontendInfoPanel.xY, 0, &nTextX, &nTextY,
                           "STAGE THREE", "Gravel, 14 km");
    Frontend_DrawFlag(3, FALSE);
    ExpectDrawn("frontend_info_panel_flag");
    EXPECT_EQ(CountReports(output), 0) << output;
}

TEST_F(FrontendFramesTest, ATextBoxSwitchesAndLedRows)
{
    BuildToInput();
    Frontend_Render();
    // Places on the screen in the comments; the boxes 0.35 of the screen wide.
    Frontend_DrawTextBox(3277, -29491, 22938, "PLAYER ONE", TRUE);  // (0.05, 0.05)
    Frontend_DrawTextBox(3277, -24576, 22938, "PLAYER TWO", FALSE); // (0.05, 0.125)
    Frontend_DrawSwitch(45875, -29491, TRUE, "SOUND");              // (0.7, 0.05)
    Frontend_DrawSwitch(45875, -24576, FALSE, "MUSIC");             // (0.7, 0.125)
    Frontend_DrawLedRow(1311, -13107, 9, 5, TRUE, FALSE, TRUE);     // (0.02, 0.3)
    Frontend_DrawLedRow(1311, -9830, 9, 5, FALSE, FALSE, FALSE);    // (0.02, 0.35)
    Frontend_DrawLedRow(49152, -13107, 6, 3, TRUE, TRUE, TRUE);     // (0.75, 0.3), dimmed
    ExpectDrawn("frontend_text_box_switch_leds");
    EXPECT_EQ(CountReports(output), 0) << output;
}

// --- The set-up menus and the name entry

// The car, the flags and the menus keep their state from one build to the next (the car's turn,
// the flag's frame and the time of its last change): each frame starts from them cleared, and
// leaves them so for the frames after it.
class SetupFramesTest : public FrontendFramesTest
{
protected:
    void SetUp() override
    {
        ResetModules();
        FrontendFramesTest::SetUp();
    }
    void TearDown() override
    {
        FrontendFramesTest::TearDown();
        ResetModules();
    }
    static void ResetModules()
    {
        CarSelect_ResetForTests();
        SetupMenus_ResetForTests();
        NameEntry_ResetForTests();
        Frontend_ResetDrawingForTests();
    }

    void Type(const char* pszName)
    {
        for (const char* p = pszName; *p != '\0'; ++p)
            Tap(static_cast<unsigned char>(*p));
    }

    // The record every frame shows: the highest difficulty (every car may be taken), two
    // countries opened and the second chosen, one player, player 1 in the third car of the list
    // and player 2 in the fifth, both with the first gearbox; the pans and swings move. Made
    // again before each set-up visit, since leaving one writes the record (the championship
    // writes country 0).
    static void SetRecord()
    {
        uint8_t* pRecord = reinterpret_cast<uint8_t*>(pGameInfo);
        pRecord[32] = static_cast<uint8_t>((pRecord[32] & ~0x18) | (2 << 3));
        pRecord[42] = 0x22;
        pGameInfo->aPlayers[0].uCarType = 10;
        pGameInfo->aPlayers[1].uCarType = 11;
        pGameInfo->uSelection = 1;
        pGameInfo->uPlayers = PLAYERS_ONE;
        pGameInfo->Options.uGraphicsBits |= GRAPHICS_WIPES;
    }
    void BuildWithRecord()
    {
        ASSERT_NO_FATAL_FAILURE(BuildToInput());
        SetRecord();
    }
    // The first case of a table builds the front end; each later one goes back to the main
    // menu at rest, with the record set again.
    void BuildOrReturnToMainMenu()
    {
        if (gnFrontendGameState == 0)
        {
            ASSERT_NO_FATAL_FAILURE(BuildWithRecord());
            return;
        }
        DkMenu_SetPendingMenu(&gMainMenu);
        Step();
        TickUntilInput();
        ASSERT_EQ(gpFrontendMenu.load(), &gMainMenu);
        SetRecord();
    }
    // From the main menu at rest into a set-up menu, until its items have swung in and its
    // panel slid in (the keys come on then); the OK item is current.
    void EnterSetup(DK_MENU* pMenu)
    {
        ASSERT_EQ(gnMenuTickPhase.load(), MENU_TICK_INPUT);
        DkMenu_SetPendingMenu(pMenu);
        Step();
        TickUntilInput();
        ASSERT_EQ(gpFrontendMenu.load(), pMenu) << Frontend_GetMenuName(gpFrontendMenu);
        for (int n = 0; n < 40 && !pMenu->uNavigateAllowed; ++n)
            Step();
        ASSERT_TRUE(pMenu->uNavigateAllowed);
        ASSERT_EQ(CurrentId(pMenu), SETUP_ID_OK);
    }
    static int32_t CurrentId(const DK_MENU* pMenu)
    {
        return pMenu->aItems[pMenu->nCurrentItem].nId;
    }
    // Moves the selection to an item with one key, a tap at a time (down from the OK item wraps
    // round to the first).
    void Select(DK_MENU* pMenu, int32_t nId, int nKey)
    {
        for (int n = 0; n < DK_MENU_MAX_ITEMS && CurrentId(pMenu) != nId; ++n)
            Tap(nKey);
        ASSERT_EQ(CurrentId(pMenu), nId);
    }
    // From a set-up menu's OK item into its name entry, until both panels have slid in.
    void EnterNameEntry(DK_MENU* pSetup, DK_MENU* pNameEntry)
    {
        ASSERT_EQ(CurrentId(pSetup), SETUP_ID_OK);
        ASSERT_TRUE(SetupMenus_IsOkAllowed());
        Press(DK_VK_RETURN);
        ASSERT_NO_FATAL_FAILURE(SettleNameEntry(pNameEntry));
    }
    void SettleNameEntry(DK_MENU* pNameEntry)
    {
        ASSERT_NE(gnMenuTickPhase.load(), MENU_TICK_INPUT) << "no move started";
        TickUntilInput();
        ASSERT_EQ(gpFrontendMenu.load(), pNameEntry) << Frontend_GetMenuName(gpFrontendMenu);
        Steps(kNameEntrySettleTicks);
    }

    // Frames drawn after the last key: the badge stands still for a frame before its car shows.
    static constexpr int kRestFrames = 4;
    // The two panel wipes of the name entry in, and a tick without a key.
    static constexpr int kNameEntrySettleTicks = 20;
};

struct SetupFrameCase
{
    const char* pszName;
    DK_MENU* pMenu;
    int32_t nItem;
    int nKey; // the way round to the item from the OK item
};
constexpr SetupFrameCase kSetupFrames[] = {
    {"championship_car", &gChampionshipSetupMenu, SETUP_ID_CAR_1, DK_VK_DOWN},
    {"rally_country", &gRallySetupMenu, SETUP_ID_COUNTRY, DK_VK_UP},
    {"time_trial_ok", &gTimeTrialSetupMenu, SETUP_ID_OK, DK_VK_UP},
};

class SetupMenuFramesTest : public SetupFramesTest, public testing::WithParamInterface<int>
{
};

// Each set-up menu at rest on a different item: the championship on its car (the item's name,
// the panel's short name and figures, the badge with the turning car over it), the rally on its
// country (name, information and flag) and the time trial on its OK item (the chequered flag).
// An 8-bit display shows them through the car's and the flags' palettes.
TEST_P(SetupMenuFramesTest, EachMenuAtRestOnAnItem)
{
    const int nBits = GetParam();
    if (nBits == 8)
        UseDisplay(640, 480, 8);
    for (const SetupFrameCase& c : kSetupFrames)
    {
        SCOPED_TRACE(c.pszName);
        ASSERT_NO_FATAL_FAILURE(BuildOrReturnToMainMenu());
        ASSERT_EQ(d2d->nBitsPerPixel, nBits);
        ASSERT_NO_FATAL_FAILURE(EnterSetup(c.pMenu));
        ASSERT_NO_FATAL_FAILURE(Select(c.pMenu, c.nItem, c.nKey));
        Steps(kRestFrames);
        ExpectShown(std::string("frontend_setup_") + c.pszName + (nBits == 8 ? "_8bit" : ""));
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

INSTANTIATE_TEST_SUITE_P(Bits, SetupMenuFramesTest, testing::Values(16, 8),
                         [](const testing::TestParamInfo<int>& info)
                         { return std::to_string(info.param) + "bit"; });

// The rally's players item on two players at this machine: its text and the two players'
// picture beside the panel, and the second car's items selectable.
TEST_F(SetupFramesTest, TheRallysPlayersItemOnTwoPlayers)
{
    ASSERT_NO_FATAL_FAILURE(BuildWithRecord());
    ASSERT_NO_FATAL_FAILURE(EnterSetup(&gRallySetupMenu));
    ASSERT_NO_FATAL_FAILURE(Select(&gRallySetupMenu, SETUP_ID_PLAYERS, DK_VK_DOWN));
    Tap(DK_VK_RIGHT);
    ASSERT_EQ(DkMenu_GetItemValue(&gRallySetupMenu, SETUP_ID_PLAYERS), 1);
    Steps(kRestFrames);
    EXPECT_TRUE(SetupMenus_IsTwoPlayers());
    ExpectShown("frontend_setup_rally_two_players");
    EXPECT_EQ(CountReports(output), 0) << output;
}

// At rest, each set-up's info frame, whose place would take it past the screen's right edge,
// is drawn closed on the screen, and the same frame under the name entry's summary, whose place
// starts off the left edge and runs under the name panel, is drawn closed between the left edge
// and the name panel, which stands at 0.518 of the width in the championship and 0.5 in the
// others. Each frame keeps its text: the set-up's heading column and the summary's
// right-aligned lines (0.71 of the width from the panel's point) lie inside it.
TEST_F(SetupFramesTest, TheInfoFrameIsDrawnClosedOnTheScreenAndLeftOfTheNamePanel)
{
    struct Case
    {
        const char* pszName;
        DK_MENU* pSetup;
        DK_MENU* pNameEntry;
        int32_t xNamePanel;
    };
    const Case kCases[] = {
        {"championship", &gChampionshipSetupMenu, &gChampionshipNameEntryMenu,
         Frontend_Fraction(0.518)},
        {"rally", &gRallySetupMenu, &gRallyNameEntryMenu, Frontend_Fraction(0.5)},
        {"time trial", &gTimeTrialSetupMenu, &gTimeTrialNameEntryMenu, Frontend_Fraction(0.5)},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        ASSERT_NO_FATAL_FAILURE(BuildOrReturnToMainMenu());
        ASSERT_NO_FATAL_FAILURE(EnterSetup(c.pSetup));
        Steps(kRestFrames);
        int nX = 0, nY = 0, nLeft = -1, nRight = -1;
        Frontend_GetInfoPanelPixels(&nX, &nY);
        Frontend_GetInfoFrameColumnsForTests(&nLeft, &nRight);
        EXPECT_GE(nLeft, 0) << "the set-up's frame";
        EXPECT_LE(nRight, d2d->nWidth) << "the set-up's frame";
        const int nHeadingX = nX + Frontend_Pixels(Frontend_Fraction(0.518), d2d->nWidth);
        EXPECT_LT(nLeft, nHeadingX);
        EXPECT_GT(nRight, nHeadingX + 100) << "room for the heading's lines";

        ASSERT_NO_FATAL_FAILURE(EnterNameEntry(c.pSetup, c.pNameEntry));
        Steps(kRestFrames);
        Frontend_GetInfoPanelPixels(&nX, &nY);
        Frontend_GetInfoFrameColumnsForTests(&nLeft, &nRight);
        int nNamePanelX = 0;
        Frontend_OnMenuPixels(c.pNameEntry, c.xNamePanel, Frontend_Fraction(0.2), &nNamePanelX,
                              nullptr);
        EXPECT_GE(nLeft, 0) << "the summary's frame";
        EXPECT_LT(nRight, nNamePanelX) << "the summary's frame";
        const int nLinesEnd = nX + Frontend_Pixels(Frontend_Fraction(0.71), d2d->nWidth);
        EXPECT_LT(nLinesEnd, nRight) << "the summary's lines";
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

class NameEntryFramesTest : public SetupFramesTest, public testing::WithParamInterface<int>
{
protected:
    // The display the test asks for, and the golden's name for it.
    std::string UseBits(const std::string& name)
    {
        if (GetParam() == 8)
            UseDisplay(640, 480, 8);
        return name + (GetParam() == 8 ? "_8bit" : "");
    }
};

// The championship's name entry for its one player, a name typed in the box, over the set-up
// screen with the player's car turning and the game's summary.
TEST_P(NameEntryFramesTest, TheChampionshipsNameEntryWithANameTyped)
{
    const std::string golden = UseBits("frontend_name_entry_championship");
    ASSERT_NO_FATAL_FAILURE(BuildWithRecord());
    ASSERT_NO_FATAL_FAILURE(EnterSetup(&gChampionshipSetupMenu));
    ASSERT_NO_FATAL_FAILURE(EnterNameEntry(&gChampionshipSetupMenu, &gChampionshipNameEntryMenu));
    Type("CLARA");
    ASSERT_STREQ(NameEntry_GetEditBuffer(), "CLARA");
    Steps(kRestFrames);
    EXPECT_EQ(CarSelect_GetLastCar(), 10);
    ExpectShown(golden);
    EXPECT_EQ(CountReports(output), 0) << output;
}

// The rally's name entry for the second of two players, after the first has been named: the
// player's line over the box, the second player's car and the summary with both blocks.
TEST_P(NameEntryFramesTest, TheRallysNameEntryForTheSecondPlayer)
{
    const std::string golden = UseBits("frontend_name_entry_rally_player_2");
    ASSERT_NO_FATAL_FAILURE(BuildWithRecord());
    ASSERT_NO_FATAL_FAILURE(EnterSetup(&gRallySetupMenu));
    ASSERT_NO_FATAL_FAILURE(Select(&gRallySetupMenu, SETUP_ID_PLAYERS, DK_VK_DOWN));
    Tap(DK_VK_RIGHT);
    ASSERT_NO_FATAL_FAILURE(Select(&gRallySetupMenu, SETUP_ID_OK, DK_VK_UP));
    ASSERT_NO_FATAL_FAILURE(EnterNameEntry(&gRallySetupMenu, &gRallyNameEntryMenu));
    ASSERT_EQ(NameEntry_GetCurrentPlayer(), 0);
    Type("ANNA");
    Press(DK_VK_RETURN);
    ASSERT_NO_FATAL_FAILURE(SettleNameEntry(&gRallyNameEntryMenu));
    ASSERT_STREQ(pGameInfo->aPlayers[0].szName, "ANNA");
    ASSERT_EQ(NameEntry_GetCurrentPlayer(), 1);
    Type("BORIS");
    ASSERT_STREQ(NameEntry_GetEditBuffer(), "BORIS");
    Steps(kRestFrames);
    EXPECT_EQ(CarSelect_GetLastCar(), 11);
    ExpectShown(golden);
    EXPECT_EQ(CountReports(output), 0) << output;
}

INSTANTIATE_TEST_SUITE_P(Bits, NameEntryFramesTest, testing::Values(16, 8),
                         [](const testing::TestParamInfo<int>& info)
                         { return std::to_string(info.param) + "bit"; });

// --- The stage select and the load game

class GameChoiceFramesTest : public SetupFramesTest
{
protected:
    void SetUp() override
    {
        StageSelect_ResetForTests();
        LoadGame_ResetForTests();
        SaveGame_FreeSlots();
        SetupFramesTest::SetUp();
    }
    void TearDown() override
    {
        SetupFramesTest::TearDown();
        StageSelect_ResetForTests();
        LoadGame_ResetForTests();
        SaveGame_FreeSlots();
    }
    // From the main menu at rest into a menu, until its keys have come on and a thumbnail's or
    // a panel's swing has ended.
    void Enter(DK_MENU* pMenu)
    {
        ASSERT_EQ(gnMenuTickPhase.load(), MENU_TICK_INPUT);
        DkMenu_SetPendingMenu(pMenu);
        Step();
        TickUntilInput();
        ASSERT_EQ(gpFrontendMenu.load(), pMenu) << Frontend_GetMenuName(gpFrontendMenu);
        for (int n = 0; n < 40 && !pMenu->uNavigateAllowed; ++n)
            Step();
        ASSERT_TRUE(pMenu->uNavigateAllowed);
        Steps(kSwingTicks);
    }
    void BackToMainMenu()
    {
        DkMenu_SetPendingMenu(&gMainMenu);
        Step();
        TickUntilInput();
        ASSERT_EQ(gpFrontendMenu.load(), &gMainMenu);
    }
    // The time trial's country with its opened counts, its ticked stages and the secret set's bits.
    static void SetStages(int nCountry, uint8_t uOpened, uint8_t uMask, uint8_t uSecret = 0)
    {
        SetRecord();
        uint8_t* pRecord = reinterpret_cast<uint8_t*>(pGameInfo);
        pRecord[42] = uOpened;
        pRecord[47] = uSecret;
        pGameInfo->uSelection = static_cast<uint8_t>(nCountry);
        pGameInfo->aCountryWords[nCountry][0] = uMask;
    }

    static constexpr int kSwingTicks = 20;
};

struct StageSelectFrameCase
{
    const char* pszName;
    int nCountry;
    uint8_t uOpened; // record byte 42: fully opened countries (high nibble), half opened (low)
    uint8_t uMask;
    uint8_t uSecret; // record byte 47
    int nMoves;      // taps of DOWN from the first stage
};
constexpr StageSelectFrameCase kStageSelectFrames[] = {
    // Greece fully opened, its third stage under the cursor, two stages ticked.
    {"greece_open", 1, 0x80, 0x05, 0, 2},
    // Australia half opened: three stages to choose, the first ticked, on the second.
    {"australia_half", 3, 0x04, 0x01, 0, 1},
    // The secret set with two of its stages open, on the second open one.
    {"secret", 9, 0x80, 0x00, 0x50, 1},
};

// The stage select at rest: the lines with their best times and ticks, the heading, the flag
// and the thumbnail of the stage under the cursor in its frame with its caption.
TEST_F(GameChoiceFramesTest, TheStageSelectWithAThumbnail)
{
    ASSERT_NO_FATAL_FAILURE(BuildWithRecord());
    for (const StageSelectFrameCase& c : kStageSelectFrames)
    {
        SCOPED_TRACE(c.pszName);
        SetStages(c.nCountry, c.uOpened, c.uMask, c.uSecret);
        ASSERT_NO_FATAL_FAILURE(Enter(&gSelectYourStageMenu));
        for (int n = 0; n < c.nMoves; ++n)
            Tap(DK_VK_DOWN);
        Steps(kSwingTicks);
        EXPECT_EQ(StageSelect_GetShownThumbnail(), gSelectYourStageMenu.nCurrentItem);
        ASSERT_NE(StageSelect_GetThumbnail(StageSelect_GetShownThumbnail()), nullptr);
        ExpectShown(std::string("frontend_stage_select_") + c.pszName);
        ASSERT_NO_FATAL_FAILURE(BackToMainMenu());
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

// On the OK item the thumbnail has swung away and the done button is lit.
TEST_F(GameChoiceFramesTest, TheStageSelectOnItsOkItem)
{
    ASSERT_NO_FATAL_FAILURE(BuildWithRecord());
    SetStages(0, 0x80, 0x03);
    ASSERT_NO_FATAL_FAILURE(Enter(&gSelectYourStageMenu));
    Tap(DK_VK_UP);
    Steps(kSwingTicks);
    ASSERT_EQ(gSelectYourStageMenu.aItems[gSelectYourStageMenu.nCurrentItem].nId,
              STAGE_SELECT_OK_ID);
    EXPECT_EQ(StageSelect_GetShownThumbnail(), STAGE_SELECT_NO_THUMBNAIL);
    ExpectShown("frontend_stage_select_ok");
    EXPECT_EQ(CountReports(output), 0) << output;
}

// A saved slot: the player's name, the rally (country) index and the next stage, the car and the
// difficulty; player 1's entrant with points from the rallies before this one.
SaveSlotRecord SavedGame(const char* pszName, int nCar, int nRally, int nStageIndex,
                         int nDifficulty)
{
    Slot slot{.pszName = pszName,
              .uCar1 = static_cast<uint8_t>(nCar),
              .uCar2 = 1,
              .uSelection = static_cast<uint8_t>(nRally | nStageIndex << 4),
              .uType = 0,
              .uDifficulty = static_cast<uint8_t>(nDifficulty),
              .nPlayer1Entrant = 0,
              .pszInitials = "",
              .pszSecondName = "SECOND",
              .uKey = 0xAA012345u};
    for (int r = 0; r < nRally; ++r)
        slot.aPoints[r] = static_cast<uint8_t>(6 + r);
    return MakeSlot(slot);
}

// The load game over three slot files among empty slots: on the first (its panel with the
// slot's summary and the car standing still on it), and on the back item (the chequered flag).
TEST_F(GameChoiceFramesTest, TheLoadGameOnASlotAndOnItsBackItem)
{
    const SaveSlotRecord first = SavedGame("CLARA", 3, 2, 1, 1);
    const SaveSlotRecord second = SavedGame("BORIS", 9, 0, 2, 2);
    const SaveSlotRecord third = SavedGame("ANNA", 12, 5, 0, 0);
    const std::filesystem::path hardDisk = std::filesystem::path(env.DriveC()) / "Dezor";
    PutSlotFile(hardDisk, 0, first, {2026, 12, 12, 10, 15, 0});
    PutSlotFile(hardDisk, 3, second, {2026, 12, 13, 18, 40, 21});
    PutSlotFile(hardDisk, 7, third, {2026, 12, 14, 7, 5, 59});
    ASSERT_NO_FATAL_FAILURE(BuildWithRecord());
    ASSERT_NO_FATAL_FAILURE(Enter(&gLoadGameMenu));
    ASSERT_EQ(gLoadGameMenu.nCurrentItem, 0);
    Steps(kRestFrames);
    ExpectShown("frontend_load_game_slot");
    // Down skips the empty slots: the other two saved ones, then the back item.
    for (int n = 0; n < 3; ++n)
        Tap(DK_VK_DOWN);
    Steps(kRestFrames);
    ASSERT_EQ(gLoadGameMenu.aItems[gLoadGameMenu.nCurrentItem].nId, LOAD_GAME_BACK_ID);
    ExpectShown("frontend_load_game_back");
    EXPECT_EQ(CountReports(output), 0) << output;
}

// --- The network menus

std::vector<uint8_t> EmptyMessage(uint32_t uType)
{
    std::vector<uint8_t> m(NETMSG_MAX_SIZE);
    m.resize(NetMsg_WriteEmpty(uType, m.data()));
    return m;
}
std::vector<uint8_t> ChatMessage(const char* pszLine)
{
    std::vector<uint8_t> m(NETMSG_MAX_SIZE);
    m.resize(NetMsg_WriteChat(pszLine, m.data()));
    return m;
}
std::vector<uint8_t> StageChoiceMessage(int32_t nCountry, int32_t nStage)
{
    std::vector<uint8_t> m(NETMSG_MAX_SIZE);
    m.resize(NetMsg_WriteStageChoice(nCountry, nStage, m.data()));
    return m;
}

// The network menus reached as a player does: from the main menu into the link menu, a device
// chosen with Return, and on. This process is the local machine.
class NetworkFramesTest : public SetupFramesTest
{
protected:
    void SetUp() override
    {
        SetupFramesTest::SetUp();
        if (HasFatalFailure())
            return;
        ResetNetworkMenus();
    }
    void TearDown() override
    {
        WinKeyEvent(VK_TAB, FALSE);
        output += CaptureOutput([] { CloseLink(); });
        machines.clear();
        ResetNetworkMenus();
        SetupFramesTest::TearDown();
    }

    // The record after the build: the local player, the mode, host or join, every country open
    // and the one given chosen.
    static void SetNetworkRecord(const char* pszName, int nCarType, int nMode, int nPlayers,
                                 int nCountry)
    {
        SetRecord();
        PlayerInfo& player = pGameInfo->aPlayers[0];
        std::memset(player.szName, 0, sizeof player.szName);
        std::strncpy(player.szName, pszName, PLAYER_NAME_SIZE - 1);
        std::memcpy(player.szInitials, pszName, 3);
        player.szInitials[3] = '\0';
        player.uCarType = static_cast<uint8_t>(nCarType);
        pGameInfo->uMode = static_cast<uint8_t>((pGameInfo->uMode & ~3) | nMode);
        pGameInfo->uPlayers = static_cast<uint8_t>((pGameInfo->uPlayers & ~7) | nPlayers);
        pGameInfo->uProgress = 0x80;
        pGameInfo->uSelection = static_cast<uint8_t>(nCountry);
    }

    NetMachine& AddMachine()
    {
        machines.push_back(std::make_unique<NetMachine>());
        return *machines.back();
    }

    // The application the module's sessions belong to, read back from a session it makes.
    GUID ModuleApp()
    {
        GUID app{};
        output += CaptureOutput(
            [&]
            {
                Network_ResetRemotePlayers(FALSE);
                app = ProbeModuleApp();
            });
        EXPECT_FALSE(IsEqualGUID(app, GUID_NULL));
        return app;
    }

    // Until the menu is current, the tick reads input and the menu takes a key (a joiner's
    // lobby takes only Escape), then one tick more.
    void StepUntilIn(DK_MENU* pMenu, int nMaxTicks = 200)
    {
        auto in = [pMenu]
        {
            return gpFrontendMenu.load() == pMenu && gnMenuTickPhase.load() == MENU_TICK_INPUT &&
                   (pMenu->uAcceptAllowed || pMenu->uBackAllowed);
        };
        for (int n = 0; n < nMaxTicks && !in(); ++n)
            ASSERT_NO_FATAL_FAILURE(Step());
        ASSERT_TRUE(in()) << Frontend_GetMenuName(gpFrontendMenu);
        ASSERT_NO_FATAL_FAILURE(Step());
    }
    // The link menu from the main menu at rest.
    void EnterLinkMenu()
    {
        ASSERT_EQ(gnMenuTickPhase.load(), MENU_TICK_INPUT);
        DkMenu_SetPendingMenu(&gLinkDeviceMenu);
        ASSERT_NO_FATAL_FAILURE(StepUntilIn(&gLinkDeviceMenu));
    }
    static int DeviceItem(const char* pszName)
    {
        for (int n = 0; n < LINK_DEVICE_ITEMS; ++n)
            if (std::string(gaszLinkDeviceNames[n]) == pszName)
                return n;
        return -1;
    }
    // An item chosen with Return, and the menu it leads to entered.
    void Choose(DK_MENU* pMenu, int nId, DK_MENU* pNext)
    {
        ASSERT_GE(DkMenu_FindItem(pMenu, nId), 0);
        pMenu->nCurrentItem = DkMenu_FindItem(pMenu, nId);
        Press(DK_VK_RETURN);
        ASSERT_NO_FATAL_FAILURE(StepUntilIn(pNext));
    }
    // A line typed into the chat a key at a time (letters, digits and spaces), each key let go
    // for a tick.
    void TypeChat(const char* pszText)
    {
        for (const char* p = pszText; *p != '\0'; ++p)
            Tap(static_cast<unsigned char>(*p));
    }
    DPID OwnId() const { return GameInfo_Get32(pGameInfo->aPlayers[0].aPlayerId); }

    // The chat's input line blinks its cursor, a frame on and a frame off, and the blink goes
    // on from whatever frames the panel drew before, earlier tests' included: steps to a frame
    // that shows the cursor, the brighter of two in a row across the input line's row.
    void StepToCursorShown()
    {
        auto inputRow = []
        {
            const DdSurfaceData& surface = *DdData(d2d->PrimarySurface.lpSurface);
            const std::vector<BYTE> rgb = DdSurfaceToRgb(surface);
            uint64_t uSum = 0;
            for (DWORD y = kInputRowTop; y < kInputRowBottom && y < surface.height; ++y)
                for (DWORD x = 0; x < surface.width; ++x)
                    for (int c = 0; c < 3; ++c)
                        uSum += rgb[(y * surface.width + x) * 3 + c];
            return uSum;
        };
        ASSERT_NO_FATAL_FAILURE(Step());
        const uint64_t uFirst = inputRow();
        ASSERT_NO_FATAL_FAILURE(Step());
        const uint64_t uSecond = inputRow();
        ASSERT_NE(uFirst, uSecond) << "the cursor does not blink";
        if (uFirst > uSecond)
        {
            ASSERT_NO_FATAL_FAILURE(Step());
        }
    }

    // A joiner in the session list of the sessions the machines host.
    void JoinerToSessionList(const std::vector<std::string>& sessions)
    {
        ASSERT_NO_FATAL_FAILURE(BuildWithRecord());
        SetNetworkRecord("CLARA", 5, 1, NET_PLAYERS_JOIN, 0);
        app = ModuleApp();
        for (const std::string& name : sessions)
        {
            NetMachine& host = AddMachine();
            ASSERT_TRUE(host.Host(app, name));
            // The hosting player: the session's name from its ninth character to the '#'.
            const std::string player = name.substr(9, name.find('#') - 9);
            ASSERT_TRUE(host.AddPlayer(player.c_str(), 9, true));
        }
        ASSERT_NO_FATAL_FAILURE(EnterLinkMenu());
        ASSERT_NO_FATAL_FAILURE(
            Choose(&gLinkDeviceMenu, DeviceItem("THIS-COMPUTER-ONLY"), &gSessionListMenu));
        ASSERT_EQ(gnNumSessions, static_cast<int>(sessions.size()));
    }
    // The joiner in the lobby of session n once its host has answered.
    void JoinAndHearTheHost(int nSession, int32_t nCountry, int32_t nStage)
    {
        ASSERT_NO_FATAL_FAILURE(Choose(&gSessionListMenu, nSession, &gNetworkLobbyMenu));
        ASSERT_TRUE(gboJoinedSession);
        NetMachine& host = *machines[static_cast<size_t>(nSession)];
        host.Send(EmptyMessage(NETMSG_LOBBY_OPEN), OwnId());
        host.Send(StageChoiceMessage(nCountry, nStage), OwnId());
        ASSERT_NO_FATAL_FAILURE(Steps(kMessageTicks));
        ASSERT_TRUE(gboLobbyStateKnown);
    }

    // Ticks for the messages waiting to be taken, one a tick.
    static constexpr int kMessageTicks = 8;
    // The rows of the 640 x 480 screen the input line takes: below the newest chat line, above
    // the hint.
    static constexpr DWORD kInputRowTop = 368, kInputRowBottom = 390;
    // The application of the sessions the machines host.
    GUID app{};
    std::vector<std::unique_ptr<NetMachine>> machines;
};

// The host's link menu: its title, the two devices (the first current) and the rate at 10.
// Then the host's lobby with two guests, the players' rows with names, cars and badges, and
// Start; and the same while the host types, the chat's lines (received and typed) and its input
// line in place of the rows.
TEST_F(NetworkFramesTest, TheHostsLinkMenuAndLobby)
{
    ASSERT_NO_FATAL_FAILURE(BuildWithRecord());
    SetNetworkRecord("ANNE", 3, 1, NET_PLAYERS_HOST, 2);
    ASSERT_NO_FATAL_FAILURE(EnterLinkMenu());
    ASSERT_EQ(DeviceItem("UDP/IP"), 0);
    ASSERT_EQ(DeviceItem("THIS-COMPUTER-ONLY"), 1);
    ASSERT_EQ(gLinkDeviceMenu.nCurrentItem, 0);
    ASSERT_EQ(DkMenu_GetItemValue(&gLinkDeviceMenu, LINK_RATE_ITEM), 9);
    Steps(kRestFrames);
    ExpectShown("frontend_network_link_host");

    ASSERT_NO_FATAL_FAILURE(
        Choose(&gLinkDeviceMenu, DeviceItem("THIS-COMPUTER-ONLY"), &gNetworkLobbyMenu));
    const GUID app = DkGetStoredSessionDesc()->guidApplication;
    NetMachine& bob = AddMachine();
    ASSERT_TRUE(bob.Join(app));
    ASSERT_TRUE(bob.AddPlayer("BOB", 7, false));
    NetMachine& dave = AddMachine();
    ASSERT_TRUE(dave.Join(app));
    ASSERT_TRUE(dave.AddPlayer("DAVE", 12, false));
    Steps(kMessageTicks);
    ASSERT_EQ(gnLobbyPlayers, 3);
    // Each row's name as the game makes it: the car's character (the host's 101 on), the name.
    ASSERT_STREQ(gaszLobbyNames[0], "\x68"
                                    "ANNE");
    ASSERT_STREQ(gaszLobbyNames[1], "\x08"
                                    "BOB");
    ASSERT_STREQ(gaszLobbyNames[2], "\x0D"
                                    "DAVE");
    ASSERT_TRUE(DkMenu_GetItem(&gNetworkLobbyMenu, LOBBY_START_ITEM)->uDisplayed);
    ASSERT_EQ(gnLobbyChatMode, 1);
    ExpectShown("frontend_network_lobby_host");

    Tap(VK_TAB);
    ASSERT_EQ(gnLobbyChatMode, 0);
    bob.Send(ChatMessage("BOB: HELLO ANNE"));
    Steps(kMessageTicks);
    TypeChat("HI BOB");
    Tap(DK_VK_RETURN);
    dave.Send(ChatMessage("DAVE: READY WHEN YOU ARE"));
    Steps(kMessageTicks);
    TypeChat("GREECE IT IS");
    ASSERT_STREQ(gszChatLine, "GREECE IT IS");
    ASSERT_STREQ(Chat_GetLine(CHAT_LINES - 2, nullptr), "ANNE: HI BOB");
    ASSERT_STREQ(Chat_GetLine(CHAT_LINES - 1, nullptr), "DAVE: READY WHEN YOU ARE");
    ASSERT_NO_FATAL_FAILURE(StepToCursorShown());
    ExpectShown("frontend_network_lobby_host_typing");
    EXPECT_EQ(CountReports(output), 0) << output;
}

// The session list with three sessions, the second current, and with none.
TEST_F(NetworkFramesTest, TheSessionListWithSessionsAndWithout)
{
    ASSERT_NO_FATAL_FAILURE(
        JoinerToSessionList({"R00000000ANNE#", "T31000000BOB#", "R50000000EVE#"}));
    Tap(DK_VK_DOWN);
    ASSERT_EQ(gSessionListMenu.nCurrentItem, 1);
    Steps(kRestFrames);
    ExpectShown("frontend_network_sessions_found");

    machines.clear();
    Tap(VK_TAB);
    ASSERT_EQ(gnNumSessions, 0);
    Steps(kRestFrames);
    ExpectShown("frontend_network_sessions_none");
    EXPECT_EQ(CountReports(output), 0) << output;
}

// A joiner's lobby of a time trial once the host has answered with its choice (country 3, the
// third stage): the choice's lines and the players' rows; then the joiner typing.
TEST_F(NetworkFramesTest, AJoinersLobby)
{
    ASSERT_NO_FATAL_FAILURE(JoinerToSessionList({"T31000000BOB#"}));
    NetMachine& host = *machines[0];
    NetMachine& dave = AddMachine();
    ASSERT_TRUE(dave.Join(app));
    ASSERT_TRUE(dave.AddPlayer("DAVE", 12, false));
    ASSERT_NO_FATAL_FAILURE(JoinAndHearTheHost(0, 3, 2));
    ASSERT_EQ(gnLobbyPlayers, 3);
    ASSERT_EQ(std::string(NetworkLobby_GetChoiceLine(2)), std::string(DkGetText(2)) + ": 3");
    ExpectShown("frontend_network_lobby_joiner");

    Tap(VK_TAB);
    ASSERT_EQ(gnLobbyChatMode, 0);
    host.Send(ChatMessage("BOB: WELCOME CLARA"));
    Steps(kMessageTicks);
    TypeChat("THANKS");
    Tap(DK_VK_RETURN);
    TypeChat("WHICH CAR");
    ASSERT_STREQ(Chat_GetLine(CHAT_LINES - 1, nullptr), "CLARA: THANKS");
    ASSERT_NO_FATAL_FAILURE(StepToCursorShown());
    ExpectShown("frontend_network_lobby_joiner_typing");
    EXPECT_EQ(CountReports(output), 0) << output;
}

// The host's chat on the menus' 640 x 480 display, every line as long as a line can be and the
// input line full, against the same frames with the chat empty: every pixel the chat changed
// lies in the panel's window, its lines between the host's choice and the input line, the input
// line above the hint; each row of lines is whole and its capitals stand tall enough to read.
// Back in menu mode, the newest line alone stands on the input line's row, cut as well.
class ChatFramesTest : public NetworkFramesTest
{
protected:
    // The capitals of the other menus' texts, which a player reads from the sofa.
    static constexpr int kReadable = 12;
    // In the 640 x 480 layout: the panel's window inside its frame, the bottom of the host's
    // stage line, the top of the input line's row and of the hint's under it.
    static constexpr int kWindowLeft = 48, kWindowRight = 592;
    static constexpr int kChoiceBottom = 101, kInputTop = 370, kHintTop = 391;

    // A band of screen rows whose changed pixels hold ink (bright, where the outline is dark).
    struct Band
    {
        int nTop, nHeight;
    };

    static int Y(int n) { return n * d2d->nHeight / 480; }
    static std::vector<BYTE> Shown()
    {
        return DdSurfaceToRgb(*DdData(d2d->PrimarySurface.lpSurface));
    }
    // Where two frames differ: each pixel inside the window from row nTop to nBottom of the
    // layout; the bands of ink among the changes, top to bottom.
    static std::vector<Band> ChangedBands(const std::vector<BYTE>& before,
                                          const std::vector<BYTE>& after, int nTop, int nBottom)
    {
        const int nWidth = d2d->nWidth, nHeight = d2d->nHeight;
        const int nLeft = kWindowLeft * nWidth / 640, nRight = kWindowRight * nWidth / 640;
        EXPECT_EQ(before.size(), after.size());
        std::vector<Band> bands;
        int nOutside = 0;
        std::string first;
        for (int py = 0; py < nHeight; ++py)
        {
            bool boInk = false;
            for (int px = 0; px < nWidth; ++px)
            {
                const size_t at = (static_cast<size_t>(py) * nWidth + px) * 3;
                if (at + 2 >= after.size() || at + 2 >= before.size() ||
                    std::equal(&before[at], &before[at] + 3, &after[at]))
                    continue;
                if ((px < nLeft || px >= nRight || py < Y(nTop) || py >= Y(nBottom)) &&
                    nOutside++ == 0)
                    first = "(" + std::to_string(px) + ", " + std::to_string(py) + ")";
                boInk = boInk || after[at + 1] >= 150;
            }
            if (boInk && (bands.empty() || bands.back().nTop + bands.back().nHeight != py))
                bands.push_back(Band{py, 0});
            if (boInk)
                ++bands.back().nHeight;
        }
        EXPECT_EQ(nOutside, 0) << "pixels changed outside the box, the first at " << first;
        return bands;
    }
};

TEST_F(ChatFramesTest, TheChatReadsAndKeepsToItsBox)
{
    ASSERT_NO_FATAL_FAILURE(BuildWithRecord());
    SetNetworkRecord("ANNE", 3, 1, NET_PLAYERS_HOST, 2);
    ASSERT_NO_FATAL_FAILURE(EnterLinkMenu());
    ASSERT_NO_FATAL_FAILURE(
        Choose(&gLinkDeviceMenu, DeviceItem("THIS-COMPUTER-ONLY"), &gNetworkLobbyMenu));
    Steps(kRestFrames);
    const std::vector<BYTE> menuEmpty = Shown();
    Tap(VK_TAB);
    ASSERT_EQ(gnLobbyChatMode, 0);
    Steps(kRestFrames);
    const std::vector<BYTE> typingEmpty = Shown();

    // Typed lines of the widest capital and received ones of the next, the newest received.
    for (int n = 0; n < CHAT_LINES; ++n)
    {
        const bool boReceived = n % 2 == 1;
        const std::string line =
            (boReceived ? "BOB: " : "ANNE: ") + std::string(CHAT_LINE_SIZE, boReceived ? 'W' : 'M');
        Chat_AddLine(line.c_str(), boReceived ? CHAT_RECEIVED : CHAT_TYPED_HERE);
    }
    for (int n = 0; n < CHAT_INPUT_LENGTH; ++n)
        Chat_AddChar('W');
    Step();
    {
        SCOPED_TRACE("typing");
        const std::vector<Band> bands = ChangedBands(typingEmpty, Shown(), kChoiceBottom, kHintTop);
        ASSERT_GE(bands.size(), 3u) << "lines, then the input line";
        for (size_t n = 0; n < bands.size(); ++n)
        {
            SCOPED_TRACE("band at row " + std::to_string(bands[n].nTop));
            EXPECT_GE(bands[n].nHeight, kReadable);
            // Each row on its side of the input line's top: the lines above, the input below.
            const bool boInput = n + 1 == bands.size();
            EXPECT_EQ(bands[n].nTop >= Y(kInputTop), boInput);
            EXPECT_EQ(bands[n].nTop + bands[n].nHeight > Y(kInputTop), boInput);
        }
    }

    Tap(VK_TAB);
    ASSERT_EQ(gnLobbyChatMode, 1);
    Steps(kRestFrames);
    {
        SCOPED_TRACE("menu mode, the newest line");
        const std::vector<Band> bands = ChangedBands(menuEmpty, Shown(), kInputTop, kHintTop);
        ASSERT_EQ(bands.size(), 1u);
        EXPECT_GE(bands[0].nHeight, kReadable);
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

// A joiner whose host says its game runs waits in the wait menu, saying so.
TEST_F(NetworkFramesTest, AJoinerWaitingForARunningGame)
{
    ASSERT_NO_FATAL_FAILURE(JoinerToSessionList({"R00000000ANNE#"}));
    ASSERT_NO_FATAL_FAILURE(Choose(&gSessionListMenu, 0, &gNetworkLobbyMenu));
    machines[0]->Send(EmptyMessage(NETMSG_GAME_RUNNING), OwnId());
    for (int n = 0; n < 100 && gpFrontendMenu.load() != &gNetworkWaitMenu; ++n)
        Step();
    ASSERT_EQ(gpFrontendMenu.load(), &gNetworkWaitMenu) << Frontend_GetMenuName(gpFrontendMenu);
    TickUntilInput();
    Steps(kRestFrames);
    ASSERT_TRUE(gboLobbyGameRunning);
    ExpectShown("frontend_network_wait_running");
    EXPECT_EQ(CountReports(output), 0) << output;
}

// --- The controller pages

// Player 1's controller pages reached as a player reaches them: the options from the main menu,
// the game options, the player's controller item. Joysticks are SDL's virtual ones, attached
// before the build so that the front end's search for controllers finds them.
class ControllerFramesTest : public FrontendFramesTest
{
protected:
    void SetUp() override
    {
        ControlsChain_ResetForTests();
        FrontendFramesTest::SetUp();
    }
    void TearDown() override
    {
        DetachJoysticks();
        FrontendFramesTest::TearDown();
        ControlsChain_ResetForTests();
    }

    void AttachJoystick(int nAxes, int nButtons)
    {
        if (!boJoystickUp)
        {
            ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
            boJoystickUp = true;
        }
        const int nIndex =
            SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, nAxes, nButtons, 0);
        ASSERT_GE(nIndex, 0) << SDL_GetError();
        instances.push_back(SDL_JoystickGetDeviceInstanceID(nIndex));
    }
    void DetachJoysticks()
    {
        for (const SDL_JoystickID instance : instances)
            for (int n = 0; n < SDL_NumJoysticks(); ++n)
                if (SDL_JoystickGetDeviceInstanceID(n) == instance)
                    SDL_JoystickDetachVirtual(n);
        instances.clear();
        // The input layer lets go of the joysticks it opened once it sees them gone.
        DkGetAttachedControllersMask();
        if (boJoystickUp)
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        boJoystickUp = false;
    }

    static int32_t CurrentId(const DK_MENU* pMenu)
    {
        return pMenu->aItems[pMenu->nCurrentItem].nId;
    }
    // A key that leads to another menu, and the ticks of the pan, the panel's slide and its
    // settling.
    void Follow(int nKey, DK_MENU* pNext)
    {
        Press(nKey);
        Steps(kSettleTicks);
        ASSERT_EQ(gpFrontendMenu.load(), pNext) << Frontend_GetMenuName(gpFrontendMenu);
    }
    // From the main menu at rest to player 1's controller selection page, settled.
    void EnterSelectionPage()
    {
        ASSERT_NO_FATAL_FAILURE(BuildToInput());
        ASSERT_NO_FATAL_FAILURE(GoTo(4));
        ASSERT_NO_FATAL_FAILURE(Follow(DK_VK_RETURN, &gOptionsMenu));
        ASSERT_NO_FATAL_FAILURE(Follow(DK_VK_RETURN, &gGameOptionsMenu));
        Tap(DK_VK_DOWN);
        Tap(DK_VK_DOWN);
        ASSERT_EQ(CurrentId(&gGameOptionsMenu), 16);
        ASSERT_NO_FATAL_FAILURE(Follow(DK_VK_RETURN, &gControllerMenu));
        ASSERT_TRUE(ControlsChain_GetForTests().boSettled);
        ASSERT_EQ(ControlsChain_GetForTests().nPlayer, 0);
        ASSERT_EQ(CurrentId(&gControllerMenu), CONTROLS_ID_CONTROLLER);
    }
    // Down to an item of the page, a tap at a time.
    void DownTo(DK_MENU* pMenu, int nItem)
    {
        for (int n = 0; n < DK_MENU_MAX_ITEMS && pMenu->nCurrentItem != nItem; ++n)
            Tap(DK_VK_DOWN);
        ASSERT_EQ(pMenu->nCurrentItem, nItem);
    }

    static constexpr int kSettleTicks = 40;
    // The continue items of the selection page and the options page.
    static constexpr int kSelectionContinue = 3;
    static constexpr int kOptionsContinue = 4;

    bool boJoystickUp = false;
    std::vector<SDL_JoystickID> instances;
};

class KeyboardControllerFramesTest : public ControllerFramesTest,
                                     public testing::WithParamInterface<LanguageCase>
{
};

// The keyboard: the selection page with the kind left blank and greyed, the key page with the
// steering lines and the keys' names in the game's language, and the prompt on the first control
// once it is chosen.
TEST_P(KeyboardControllerFramesTest, TheSelectionPageTheKeyPageAndThePrompt)
{
    const LanguageCase& c = GetParam();
    pGameInfo->Options.uLanguage = static_cast<uint8_t>(0x20 | c.nLanguage);
    ASSERT_NO_FATAL_FAILURE(EnterSelectionPage());
    EXPECT_EQ(DkMenu_GetItemValue(&gControllerMenu, CONTROLS_ID_CONTROLLER), 0);
    EXPECT_EQ(DkMenu_GetItemValue(&gControllerMenu, CONTROLS_ID_KIND), -1);
    ExpectShown(std::string("frontend_controller_keyboard_select_") + c.pszName);

    // Down passes over the disabled kind: the calibration, then continue.
    ASSERT_NO_FATAL_FAILURE(DownTo(&gControllerMenu, kSelectionContinue));
    ASSERT_NO_FATAL_FAILURE(Follow(DK_VK_RETURN, &gRedefineKeysMenu));
    const ControlsChain& chain = ControlsChain_GetForTests();
    ASSERT_EQ(chain.nKind, CONTROLS_KIND_KEYBOARD);
    ASSERT_EQ(chain.nPage, CONTROLS_PAGE_KEYS);
    EXPECT_EQ(chain.anKeys[0], DK_VK_LEFT);
    ExpectShown(std::string("frontend_controller_keyboard_keys_") + c.pszName);

    Press(DK_VK_RETURN);
    Steps(3);
    ASSERT_EQ(chain.nPage, CONTROLS_PAGE_CAPTURE);
    ASSERT_EQ(chain.nRedefining, 0);
    ExpectShown(std::string("frontend_controller_keyboard_capture_") + c.pszName);
    EXPECT_EQ(CountReports(output), 0) << output;
}

INSTANTIATE_TEST_SUITE_P(Languages, KeyboardControllerFramesTest,
                         testing::Values(LanguageCase{0, "english"}, LanguageCase{2, "german"}));

// A digital pad of four buttons: the selection page on joystick 1 and its kind; the key page
// without the steering lines, the pedals on the Y axis, the buttons up to 4 and the controls
// whose buttons the pad lacks on keys.
TEST_F(ControllerFramesTest, AFourButtonPad)
{
    ASSERT_NO_FATAL_FAILURE(AttachJoystick(2, 4));
    ASSERT_NO_FATAL_FAILURE(EnterSelectionPage());
    Tap(DK_VK_RIGHT);
    ASSERT_EQ(DkMenu_GetItemValue(&gControllerMenu, CONTROLS_ID_CONTROLLER), 1);
    ASSERT_EQ(DkMenu_GetItemValue(&gControllerMenu, CONTROLS_ID_KIND), 0);
    ExpectShown("frontend_controller_pad_select");

    ASSERT_NO_FATAL_FAILURE(DownTo(&gControllerMenu, kSelectionContinue));
    ASSERT_NO_FATAL_FAILURE(Follow(DK_VK_RETURN, &gRedefineKeysMenu));
    const ControlsChain& chain = ControlsChain_GetForTests();
    ASSERT_EQ(chain.nKind, CONTROLS_KIND_DIGITAL);
    ASSERT_EQ(chain.nButtonCount, 4);
    // 0x100 and 0x200 would be buttons 5 and 6.
    EXPECT_EQ(chain.auCodes[4], 0);
    EXPECT_NE(chain.anKeys[4], 0);
    EXPECT_EQ(chain.auCodes[5], 0);
    EXPECT_NE(chain.anKeys[5], 0);
    ExpectShown("frontend_controller_pad_keys");
    EXPECT_EQ(CountReports(output), 0) << output;
}

// An analogue wheel: the selection page on the analogue kind; the options page with steering on,
// the accelerator switched on and force feedback greyed (no device has it); the key page without
// the accelerator's line.
TEST_F(ControllerFramesTest, AnAnalogueWheel)
{
    ASSERT_NO_FATAL_FAILURE(AttachJoystick(3, 8));
    ASSERT_NO_FATAL_FAILURE(EnterSelectionPage());
    Tap(DK_VK_RIGHT);
    Tap(DK_VK_DOWN);
    Tap(DK_VK_RIGHT);
    ASSERT_EQ(CurrentId(&gControllerMenu), CONTROLS_ID_KIND);
    ASSERT_EQ(DkMenu_GetItemValue(&gControllerMenu, CONTROLS_ID_KIND), 1);
    ExpectShown("frontend_controller_wheel_select");

    ASSERT_NO_FATAL_FAILURE(DownTo(&gControllerMenu, kSelectionContinue));
    ASSERT_NO_FATAL_FAILURE(Follow(DK_VK_RETURN, &gControllerOptionsMenu));
    ASSERT_EQ(ControlsChain_GetForTests().nKind, CONTROLS_KIND_ANALOGUE);
    Tap(DK_VK_DOWN);
    ASSERT_EQ(CurrentId(&gControllerOptionsMenu), CONTROLS_ID_ACCELERATOR);
    Tap(DK_VK_RIGHT);
    ASSERT_EQ(DkMenu_GetItemValue(&gControllerOptionsMenu, CONTROLS_ID_STEERING), 1);
    ASSERT_EQ(DkMenu_GetItemValue(&gControllerOptionsMenu, CONTROLS_ID_ACCELERATOR), 1);
    ASSERT_EQ(DkMenu_GetItemValue(&gControllerOptionsMenu, CONTROLS_ID_FORCE_FEEDBACK), 0);
    ExpectShown("frontend_controller_wheel_options");

    ASSERT_NO_FATAL_FAILURE(DownTo(&gControllerOptionsMenu, kOptionsContinue));
    ASSERT_NO_FATAL_FAILURE(Follow(DK_VK_RETURN, &gRedefineKeysMenu));
    const ControlsChain& chain = ControlsChain_GetForTests();
    ASSERT_TRUE(chain.boAcceleratorAxis);
    ASSERT_FALSE(chain.boBrakeAxis);
    ASSERT_EQ(chain.nButtonCount, 8);
    ExpectShown("frontend_controller_wheel_keys");
    EXPECT_EQ(CountReports(output), 0) << output;
}

// --- The options

// The options' menus reached as a player reaches them: the options' item of the main menu, then
// one item after another, each pressed once the menu's items have swung in or its panel has slid
// in. The record's pans and swings move.
class OptionsFramesTest : public FrontendFramesTest
{
protected:
    void SetUp() override
    {
        ResetModules();
        FrontendFramesTest::SetUp();
    }
    void TearDown() override
    {
        FrontendFramesTest::TearDown();
        ResetModules();
    }
    static void ResetModules()
    {
        OptionsMenus_ResetForTests();
        OptionPanels_ResetForTests();
        Frontend_ResetDrawingForTests();
    }

    // The record's other changes in the configuration's entries.
    void BuildWithSwings(const std::string& entries = "")
    {
        WriteConfig("16=" + std::to_string(datakit::DefaultConfig()[16] | GRAPHICS_WIPES) +
                    (entries.empty() ? "" : "," + entries));
        ASSERT_NO_FATAL_FAILURE(BuildToInput());
    }
    // Steps until the menu is the current one, reads keys and takes Return.
    void Settle(DK_MENU* pMenu)
    {
        for (int n = 0; n < kSettleTicks &&
                        !(gpFrontendMenu.load() == pMenu &&
                          gnMenuTickPhase.load() == MENU_TICK_INPUT && pMenu->uAcceptAllowed);
             ++n)
            ASSERT_NO_FATAL_FAILURE(Step());
        ASSERT_EQ(gpFrontendMenu.load(), pMenu) << Frontend_GetMenuName(gpFrontendMenu);
        ASSERT_EQ(gnMenuTickPhase.load(), MENU_TICK_INPUT);
        ASSERT_TRUE(pMenu->uAcceptAllowed) << Frontend_GetMenuName(pMenu);
    }
    // From the main menu at rest into the options menu, its items swung in.
    void EnterOptions()
    {
        ASSERT_NO_FATAL_FAILURE(GoTo(4));
        Press(DK_VK_RETURN);
        ASSERT_NO_FATAL_FAILURE(Settle(&gOptionsMenu));
    }
    // From the current menu at rest down to an item, and into the menu it leads to, at rest.
    void Choose(int nItem, DK_MENU* pNext)
    {
        DK_MENU* pMenu = gpFrontendMenu;
        ASSERT_NO_FATAL_FAILURE(Down(pMenu, nItem));
        Press(DK_VK_RETURN);
        ASSERT_NO_FATAL_FAILURE(Settle(pNext));
    }
    void Down(DK_MENU* pMenu, int nItem)
    {
        for (int n = 0; n < DK_MENU_MAX_ITEMS && pMenu->nCurrentItem != nItem; ++n)
            Tap(DK_VK_DOWN);
        ASSERT_EQ(pMenu->nCurrentItem, nItem) << Frontend_GetMenuName(pMenu);
    }

    // The slowest way in: the pan, then the last item's swing (its delay and 15 ticks).
    static constexpr int kSettleTicks = 60;
    // Frames after the last key, the bounce and the highlight moving on.
    static constexpr int kRestFrames = 4;
};

// The options menu as its items swing in along the arc after the pan (the first near its place,
// the next two on their way up, the last not yet in sight), and at rest on its first item.
TEST_F(OptionsFramesTest, TheOptionsMenuSwingingInAndAtRest)
{
    ASSERT_NO_FATAL_FAILURE(BuildWithSwings());
    ASSERT_NO_FATAL_FAILURE(GoTo(4));
    Press(DK_VK_RETURN);
    for (int n = 0; n < kSettleTicks && gpFrontendMenu.load() != &gOptionsMenu; ++n)
        Step();
    ASSERT_EQ(gpFrontendMenu.load(), &gOptionsMenu) << Frontend_GetMenuName(gpFrontendMenu);
    int nCount = 0;
    const ItemSwingRecord* pSet = OptionsMenus_GetSwingSet(&gOptionsMenu, &nCount);
    ASSERT_NE(pSet, nullptr);
    ASSERT_EQ(nCount, 4);
    // Ten ticks in: every swing still running, the last one's (6 ticks later) just begun.
    Steps(10);
    ASSERT_TRUE(DkIsWipeRunning(&pSet[0].uWipe));
    ASSERT_TRUE(DkIsWipeRunning(&pSet[3].uWipe));
    ASSERT_FALSE(gOptionsMenu.uAcceptAllowed);
    ExpectShown("frontend_options_menu_swinging");

    ASSERT_NO_FATAL_FAILURE(Settle(&gOptionsMenu));
    ASSERT_TRUE(OptionsMenus_IsSettled(&gOptionsMenu));
    Steps(kRestFrames);
    EXPECT_EQ(gOptionsMenu.nCurrentItem, 0);
    ExpectShown("frontend_options_menu");
    EXPECT_EQ(CountReports(output), 0) << output;
}

// A menu at rest presents no new frame while nothing on it moves (the picture shown stays the
// menu's), and presents frames again as soon as something does: a key, a wipe, a shot of the
// input script waiting for its frame; then it rests again.
TEST_F(OptionsFramesTest, AStillMenuPresentsFramesOnlyWhileSomethingMoves)
{
    ASSERT_NO_FATAL_FAILURE(BuildWithSwings());
    ASSERT_NO_FATAL_FAILURE(EnterOptions());
    Steps(kRestFrames);
    const auto framesOver = [&](int nTicks)
    {
        const int n = DdFramesPresented();
        Steps(nTicks);
        return DdFramesPresented() - n;
    };
    const auto shown = [] { return DdData(d2d->PrimarySurface.lpSurface)->pixels; };
    EXPECT_EQ(framesOver(10), 0) << "at rest";
    ExpectShown("frontend_options_menu");

    const std::string shots = env.Root() + "/shots";
    std::filesystem::create_directories(shots);
    SavedVariable capture("DEZOR_CAPTURE");
    uint8_t uWipe = 0;
    struct Case
    {
        const char* pszName;
        std::function<void()> move;
        bool boPictureChanges;
    };
    const Case aCases[] = {
        {"a key moves the highlight", [&] { Tap(DK_VK_DOWN); }, true},
        {"a wipe runs",
         [&]
         {
             DkStartWipe(&uWipe, DKWIPE_LINEAR, 100, 0, 0, 100, FALSE);
             EXPECT_EQ(framesOver(3), 3) << "a frame a tick while the wipe runs";
             DkStopWipe(&uWipe);
         },
         false},
        {"a shot waits for its frame",
         [&]
         {
             setenv("DEZOR_CAPTURE", shots.c_str(), 1);
             ASSERT_TRUE(WinInputScriptLoadText("0 from rest ticks\n1 shot at-rest\n"));
             WinInputScriptStart();
             WinInputScriptMark("rest");
             Steps(6);
             EXPECT_TRUE(std::filesystem::exists(shots + "/at-rest.png"));
             WinInputScriptClear();
             unsetenv("DEZOR_CAPTURE");
         },
         false},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        const std::vector<BYTE> before = shown();
        const int nFrames = DdFramesPresented();
        c.move();
        EXPECT_GT(DdFramesPresented(), nFrames);
        EXPECT_EQ(shown() != before, c.boPictureChanges);
        Steps(kRestFrames);
        EXPECT_EQ(framesOver(10), 0) << "at rest again";
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

// The way to a panel from the options menu: the items chosen one after another.
struct MenuChoice
{
    int nItem;
    DK_MENU* pMenu;
};
struct PanelFrameCase
{
    const char* pszName;
    MenuChoice aPath[3];
    int nCurrent; // the item current in the frame
    int nRights;  // taps of RIGHT on it
};
constexpr PanelFrameCase kPanelFrames[] = {
    // The switches and the effects range, the two submenus and the back item.
    {"graphics", {{0, &gGameOptionsMenu}, {0, &gGraphicsOptionsMenu}}, 0, 0},
    // A row of lights current (lit) among the others (green).
    {"detail",
     {{0, &gGameOptionsMenu}, {0, &gGraphicsOptionsMenu}, {4, &gDetailOptionsMenu}},
     1,
     0},
    // The device, the hardware's name and the resolution.
    {"display",
     {{0, &gGameOptionsMenu}, {0, &gGraphicsOptionsMenu}, {5, &gDisplayOptionsMenu}},
     2,
     0},
    // The effects volume turned up a light.
    {"sound", {{0, &gGameOptionsMenu}, {1, &gSoundOptionsMenu}}, 1, 1},
};

class PanelFramesTest : public OptionsFramesTest, public testing::WithParamInterface<int>
{
protected:
    // Into a panel from the options menu at rest, its item made current and changed.
    void EnterPanel(const PanelFrameCase& c)
    {
        DK_MENU* pPanel = nullptr;
        for (const MenuChoice& choice : c.aPath)
            if (choice.pMenu != nullptr)
            {
                ASSERT_NO_FATAL_FAILURE(Choose(choice.nItem, choice.pMenu));
                pPanel = choice.pMenu;
            }
        ASSERT_TRUE(OptionPanel_GetForTests().boSettled);
        ASSERT_NO_FATAL_FAILURE(Down(pPanel, c.nCurrent));
        for (int n = 0; n < c.nRights; ++n)
            Tap(DK_VK_RIGHT);
        Steps(kRestFrames);
    }
};

// Each panel at rest: the metal panel with the title, the labels, the values in their boxes or
// as rows of lights, and the done buttons of the submenus and the back item. An 8-bit display
// shows them through the options' palette, with the record's hardware the software class (type
// 6): the car's detail and the 3D sprites held at their lowest.
TEST_P(PanelFramesTest, EachPanelAtRest)
{
    const int nBits = GetParam();
    if (nBits == 8)
        UseDisplay(640, 480, 8);
    ASSERT_NO_FATAL_FAILURE(BuildWithSwings(nBits == 8 ? "18=6" : ""));
    ASSERT_EQ(d2d->nBitsPerPixel, nBits);
    const int nEffects = pGameInfo->Options.uEffectsVolume & 0x7F;
    ASSERT_LT(nEffects, 5);
    for (const PanelFrameCase& c : kPanelFrames)
    {
        SCOPED_TRACE(c.pszName);
        if (gpFrontendMenu.load() == &gMainMenu)
            ASSERT_NO_FATAL_FAILURE(EnterOptions());
        else
        {
            DkMenu_SetPendingMenu(&gOptionsMenu);
            ASSERT_NO_FATAL_FAILURE(Settle(&gOptionsMenu));
        }
        ASSERT_NO_FATAL_FAILURE(EnterPanel(c));
        ExpectShown(std::string("frontend_options_") + c.pszName + (nBits == 8 ? "_8bit" : ""));
    }
    // The sound panel's change reached the record; the software class keeps the car's detail low.
    EXPECT_EQ(pGameInfo->Options.uEffectsVolume & 0x7F, nEffects + 1);
    if (nBits == 8)
    {
        EXPECT_EQ(pGameInfo->Options.uCarResolution, 0);
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

INSTANTIATE_TEST_SUITE_P(Bits, PanelFramesTest, testing::Values(16, 8),
                         [](const testing::TestParamInfo<int>& info)
                         { return std::to_string(info.param) + "bit"; });

// The graphics panel on the smallest screen: the same layout in fractions of it.
TEST_F(OptionsFramesTest, TheGraphicsPanelAt320x240)
{
    UseDisplay(320, 240, 16);
    ASSERT_NO_FATAL_FAILURE(BuildWithSwings());
    ASSERT_EQ(d2d->nWidth, 320);
    ASSERT_NO_FATAL_FAILURE(EnterOptions());
    ASSERT_NO_FATAL_FAILURE(Choose(0, &gGameOptionsMenu));
    ASSERT_NO_FATAL_FAILURE(Choose(0, &gGraphicsOptionsMenu));
    Steps(kRestFrames);
    ExpectShown("frontend_options_graphics_320x240");
    EXPECT_EQ(CountReports(output), 0) << output;
}

// Players' entries put among the default ones, as the game stores them.
void PutStage(int nCountry, int nStage, const char* pszHolder, uint16_t uTotal, int nCar)
{
    StageRecord& entry = pGameInfo->aStages[nCountry][nStage];
    std::memset(entry.szHolder, 0, sizeof entry.szHolder);
    std::memcpy(entry.szHolder, pszHolder, std::strlen(pszHolder));
    GameInfo_Put16(entry.aTotal, uTotal);
    GameInfo_Put16(entry.aFlags, static_cast<uint16_t>(nCar | 0x10 | 1 << 5 | 9 << 6));
}
void PutRally(int nCountry, int nPlace, const char* pszHolder, uint32_t uTotal, int nCar)
{
    RallyRecord& entry = pGameInfo->aRally[nCountry][nPlace];
    std::memset(entry.szHolder, 0, sizeof entry.szHolder);
    std::memcpy(entry.szHolder, pszHolder, std::strlen(pszHolder));
    GameInfo_Put32(entry.aValue, uTotal | static_cast<uint32_t>(nCar) << 19 | 1u << 23 | 21u << 25);
}
void PutChampionship(int nDifficulty, int nPlace, const char* pszHolder, int nPoints, int nTie,
                     int nCar)
{
    ChampionshipRecord& entry = pGameInfo->aChampionship[nDifficulty][nPlace];
    std::memset(entry.szHolder, 0, sizeof entry.szHolder);
    std::memcpy(entry.szHolder, pszHolder, std::strlen(pszHolder));
    entry.uPoints = static_cast<uint8_t>(nPoints | 0x80);
    entry.uTie = static_cast<uint8_t>(nTie | nCar << 4);
    entry.uFlags = static_cast<uint8_t>(1 | 13 << 1);
}

struct RecordsFrameCase
{
    const char* pszName;
    int nItem; // of the records menu
    DK_MENU* pTable;
    int nRights; // taps of RIGHT on the selector
};
constexpr RecordsFrameCase kRecordsFrames[] = {
    {"championship", 0, &gRecordsTableMenuC, 0},
    {"rally", 1, &gRecordsTableMenuB, 0},
    // Greece's seven stages.
    {"stage", 2, &gRecordsTableMenuA, 1},
};

// Each records table with two players' entries among the default ones: the selector, the
// headings, the rows (holder, car, time or points) and under each player's row its code (none
// yet: the rows of every entry in the dimmer colour). Escape goes back to the records menu.
TEST_F(OptionsFramesTest, TheRecordsTablesWithPlayersEntries)
{
    ASSERT_NO_FATAL_FAILURE(BuildWithSwings());
    PutChampionship(0, 1, "CLARA", 42, 3, 12);
    PutChampionship(0, 4, "BORIS", 7, 0, 2);
    PutRally(0, 0, "ANNA", 118204, 8);
    PutRally(0, 3, "BORIS", 159000, 13);
    PutStage(1, 1, "CLARA", 15432, 3);
    PutStage(1, 6, "ANNABELLE", 5100, 10);
    ASSERT_NO_FATAL_FAILURE(EnterOptions());
    ASSERT_NO_FATAL_FAILURE(Choose(1, &gRecordsMenu));
    for (const RecordsFrameCase& c : kRecordsFrames)
    {
        SCOPED_TRACE(c.pszName);
        ASSERT_NO_FATAL_FAILURE(Choose(c.nItem, c.pTable));
        for (int n = 0; n < c.nRights; ++n)
            Tap(DK_VK_RIGHT);
        ASSERT_EQ(c.pTable->aItems[0].nValue, c.nRights);
        Steps(kRestFrames);
        ExpectShown(std::string("frontend_options_records_") + c.pszName);
        Press(DK_VK_ESCAPE);
        ASSERT_NO_FATAL_FAILURE(Settle(&gRecordsMenu));
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

} // namespace
