// The front end's main step and menu tick on the demo installation.

#include <string>

#include <gtest/gtest.h>

#include "frontend/screenwipe.h"
#include "tests/frontend/frontend_fixture.h"

namespace
{

class MainStepTest : public FrontendTest
{
};

TEST_F(MainStepTest, TheFirstBuildPansToTheMainMenu)
{
    Build();
    EXPECT_EQ(gpFrontendMenu.load(), &gMainMenu);
    EXPECT_TRUE(DkIsTimerEnabled());
    TickUntilInput();
    EXPECT_EQ(DkMenu_GetCurrentMenu(), &gMainMenu);
    const std::string log = Log();
    EXPECT_NE(log.find("InitialiseFrontend - end"), std::string::npos) << log;
}

TEST_F(MainStepTest, RightTwiceAndReturnEntersTheTimeTrialSetUp)
{
    Build();
    TickUntilInput();
    Press(DK_VK_RIGHT);
    for (int n = 0; n < 3; ++n)
        Tick(), Pass();
    Press(DK_VK_RIGHT);
    for (int n = 0; n < 3; ++n)
        Tick(), Pass();
    Press(DK_VK_RETURN);
    TickUntilInput();
    EXPECT_EQ(gpFrontendMenu.load(), &gTimeTrialSetupMenu) << Frontend_GetMenuName(gpFrontendMenu);
    EXPECT_EQ(pGameInfo->uMode & 3, 2);
}

} // namespace
namespace {
TEST_F(MainStepTest, ScratchLog)
{
    Build();
    std::vector<UINT> d = TimeFakeTakeDelays();
    for (UINT u : d) printf("delay %u\n", u);
    printf("state %d phase %d\n", gnFrontendGameState.load(), gnMenuTickPhase.load());
    for (int n = 0; n < 20; ++n) { Tick(); Pass(); printf("tick %d: state %d phase %d ms %u\n", n, gnFrontendGameState.load(), gnMenuTickPhase.load(), DkGetMilliseconds()); }
    printf("%s\n---OUTPUT---\n%s\n", Log().c_str(), output.c_str());
}
}
