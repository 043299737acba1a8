// The front end's frames as golden images: the legal picture of the first build, the main menu
// at rest, and the pan to the options half-way.

#include <vector>

#include <gtest/gtest.h>

#include "platform/ddraw/ddraw_internal.h"
#include "tests/frontend/frontend_fixture.h"
#include "tests/support/golden.h"
#include "frontend/screenwipe.h"

namespace
{

class FrontendFramesTest : public FrontendTest
{
protected:
    // What the display shows: the surface the last flip made the front one.
    void ExpectShown(const char* pszName)
    {
        ExpectGoldenFrame(*DdData(d2d->PrimarySurface.lpSurface), DEZOR_FRONTEND_GOLDEN_DIR,
                          pszName);
    }
};

TEST_F(FrontendFramesTest, TheLegalPictureTheMainMenuAndThePanHalfWay)
{
    // The build's pass shows the legal picture while the menus are made.
    Pass();
    ASSERT_NE(gnFrontendGameState.load(), 0) << output;
    ExpectShown("frontend_legal");

    TickUntilInput();
    ExpectShown("frontend_main_menu");

    // Three to the left from the championship is the options' item; the pan to their place
    // (0.0325, -0.5) from the main menu's (0.5, 0.0) is drawn after each of its ticks.
    for (int n = 0; n < 3; ++n)
    {
        Press(DK_VK_LEFT);
        Tick(), Pass();
    }
    Press(DK_VK_RETURN);
    ASSERT_EQ(gnMenuTickPhase.load(), MENU_TICK_MOVE);
    Tick(), Pass(); // the move starts the pan
    for (int n = 0; n < SCREEN_WIPE_TICKS / 2; ++n)
        Tick(), Pass();
    ExpectShown("frontend_pan_half_way");
    EXPECT_EQ(CountReports(output), 0) << output;
}

} // namespace
