// The front end's frames as golden images: the legal picture of the first build, the main menu
// at rest and the pan to the options half-way; the main menu on three of its items in two
// languages, on an 8-bit display and at 320x240; and the shared drawing routines' info panel
// with a flag, text box, switches and LED rows over the main menu's frame.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/fedraw.h"
#include "frontend/mainmenu.h"
#include "frontend/screenwipe.h"
#include "platform/ddraw/ddraw_internal.h"
#include "tests/frontend/frontend_fixture.h"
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
    gFrontendInfoPanel = {-3932, -26214}; // (-0.06, 0.1) on the screen: the heading on it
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

} // namespace
