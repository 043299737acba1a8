// The front end's main step and menu tick on the demo installation: the build on the first
// entry and after a game, one frame a tick, the moves between menus, the hand-over to the game
// and the rally school, and the attract demo's start.

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_rand.h"
#include "engine/pc/network/dk_play.h"
#include "frontend/mainmenu.h"
#include "frontend/netlink.h"
#include "frontend/screenwipe.h"
#include "game/race/gameflow.h"
#include "tests/frontend/frontend_fixture.h"
#include "tests/frontend/net_reset.h"
#include "tools/datakit/config_writer.h"
#include "tools/datakit/image_writer.h"

namespace
{

constexpr uint64_t kNsPerMs = 1000000ull;
constexpr uint8_t kAttractDemo = 0x01;
constexpr uint8_t kSchoolChosen = 0x20;
constexpr int kMainSchoolItem = 3;
constexpr int kMainQuitItem = 6;

// What the menu tick left after one tick.
struct TickState
{
    int nState;
    int nPhase;
    DK_MENU* pMenu;
    bool operator==(const TickState&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TickState& s)
{
    return os << "{state " << s.nState << ", phase " << s.nPhase << ", "
              << Frontend_GetMenuName(s.pMenu) << "}";
}

class MainStepTest : public FrontendTest
{
protected:
    void SetUp() override
    {
        FrontendTest::SetUp();
        m_uReportsBefore = DkGetReportCount();
    }
    void TearDown() override
    {
        DkSetWipesInstant(FALSE);
        FrontendTest::TearDown();
    }

    // Reports made since the test began (standard error shows them only with DEZOR_DEBUG=1).
    uint32_t NewReports() const { return DkGetReportCount() - m_uReportsBefore; }
    uint32_t m_uReportsBefore = 0;

    std::string SaveDir() const { return env.DriveC() + "/Dezor/save"; }
    std::string ConfigPath() const { return SaveDir() + "/diVevov.cfg"; }
    void WriteConfig(const std::string& entries) const
    {
        std::filesystem::create_directories(SaveDir());
        datakit::WriteConfigFile(ConfigPath(), entries);
    }

    // The start-up pictures in one colour each, to tell on the screen which one was shown.
    void WriteStartScreens(datakit::Rgb legal, datakit::Rgb loading) const
    {
        const auto solid = [](datakit::Rgb colour)
        {
            datakit::Image image;
            image.width = 640;
            image.height = 480;
            image.bits = 8;
            image.colours = {colour};
            image.pixels.assign(640 * 480, 0);
            return datakit::FormatBmp(image);
        };
        const std::string ini = env.DriveC() + "/Dezor/ini";
        for (const char* pszLanguage : datakit::kLanguageDirectories)
            datakit::WriteImageFile(ini + "/" + pszLanguage + "/legal.bmp", solid(legal));
        datakit::WriteImageFile(ini + "/loading.bmp", solid(loading));
    }
    // The display's 16-bit value of a colour whose channels are each 0 or 255.
    static uint32_t Pixel16(datakit::Rgb c)
    {
        const auto full = [](int nBits) { return (1u << nBits) - 1; };
        uint32_t u = 0;
        if (c.red)
            u |= full(d2d->uRedBits) << (d2d->uGreenBits + d2d->uBlueBits);
        if (c.green)
            u |= full(d2d->uGreenBits) << d2d->uBlueBits;
        if (c.blue)
            u |= full(d2d->uBlueBits);
        return u;
    }
    static uint32_t PrimaryPixel(int nX, int nY)
    {
        DK_SURFACE_LOCK lock{};
        if (DkLockSurface(&d2d->PrimarySurface, &lock) == nullptr)
            return 0xFFFFFFFFu;
        uint16_t u = 0;
        std::memcpy(&u, static_cast<const uint8_t*>(lock.pPixels) + nY * lock.nPitch + 2 * nX, 2);
        DkUnlockSurface(&d2d->PrimarySurface);
        return u;
    }

    static TickState Now()
    {
        return {gnFrontendGameState.load(), gnMenuTickPhase.load(), gpFrontendMenu.load()};
    }
    // One tick and the main thread's pass after it; what the tick left.
    TickState Step()
    {
        EXPECT_TRUE(Tick());
        const TickState s = Now();
        Pass();
        return s;
    }
    // Moves to a menu the way a menu callback asks for one, and waits for its input.
    void MoveTo(DK_MENU* pMenu)
    {
        DkMenu_SetPendingMenu(pMenu);
        Step();
        TickUntilInput();
        ASSERT_EQ(gpFrontendMenu.load(), pMenu) << Frontend_GetMenuName(gpFrontendMenu);
    }
    // Ticks (with passes) until the tick lets the front end go; the tick it did, or -1.
    int TicksUntilLeft(int nMax = 40)
    {
        for (int n = 1; n <= nMax; ++n)
        {
            EXPECT_TRUE(Tick());
            if (!gboFrontendActive)
                return n;
            Pass();
        }
        return -1;
    }

    // The next tick at C library clock nClock (ms), with the clock moved straight there: no
    // tick runs in between. The clock differs from the fake clock's by whole milliseconds.
    void TickAtClock(long nClock)
    {
        const long nNow = DkClock();
        ASSERT_GE(nClock, nNow);
        TimeFakeSetNs(TimeNowNs() + static_cast<uint64_t>(nClock - nNow) * kNsPerMs);
        ASSERT_TRUE(Tick());
        ASSERT_EQ(DkClock(), nClock) << "a tick was due after the time asked for";
    }
    static bool DemoStarted()
    {
        return (pGameInfo->uSessionFlags & kAttractDemo) != 0 &&
               gpFrontendNextMenu.load() == &gStartMarkerMenu && gnMenuTickPhase == MENU_TICK_MOVE;
    }
};

// The first entry: the front end is built, the configuration taken with what the first entry
// puts right in it, and the menu tick started; the main thread then draws one frame a tick.
TEST_F(MainStepTest, TheFirstEntryBuildsLoadsTheConfigurationAndStartsTheTick)
{
    const uint8_t uGraphics = datakit::DefaultConfig()[16] & ~GRAPHICS_WIPES;
    // The demo bit, an out-of-range car volume (the load says so in the log), Italian as the
    // chosen language with difficulty 1, and the pans not animated.
    WriteConfig("8=1,13=9,16=" + std::to_string(uGraphics) + ",32=0x2C");
    const int nFramesBefore = DdFramesPresented();
    const uint64_t uStartNs = TimeNowNs();

    Pass();
    ASSERT_EQ(gnFrontendGameState.load(), MENU_TICK_WIPE) << output;
    EXPECT_EQ(gnMenuTickPhase.load(), MENU_TICK_WIPE);
    EXPECT_EQ(pGameInfo->uSessionFlags & kAttractDemo, 0);
    EXPECT_EQ(pGameInfo->Options.uCarVolume, 3) << "the configuration was not loaded";
    EXPECT_EQ(pGameInfo->Options.uLanguage, 0x28) << "Italian becomes English, the rest kept";
    EXPECT_EQ(pGameInfo->Options.uGraphicsBits & GRAPHICS_WIPES, 0);
    EXPECT_EQ(gpFrontendMenu.load(), &gMainMenu);
    EXPECT_EQ(DkMenu_GetCurrentMenu(), &gMainMenu);
    EXPECT_TRUE(DkIsTimerEnabled());
    // Without the animated pans a wipe starts at its end.
    uint8_t uHandle = 0;
    DkStartWipe(&uHandle, DKWIPE_LINEAR, 10, 0, 0, 1000, FALSE);
    EXPECT_EQ(DkStepWipe(uHandle), 1000);
    DkStopWipe(&uHandle);

    // The tick: its first a period of 33 ms after the start, then 43 a second.
    const std::vector<UINT> delays = TimeFakeTakeDelays();
    ASSERT_FALSE(delays.empty());
    EXPECT_EQ(delays.front(), 33u);
    ASSERT_TRUE(Tick());
    EXPECT_EQ(TimeNowNs() - uStartNs, 33 * kNsPerMs);
    const uint64_t uFirstNs = TimeNowNs();
    int nTicks = 0;
    while (Tick() && TimeNowNs() < uFirstNs + 10000 * kNsPerMs)
        ++nTicks;
    EXPECT_NEAR(nTicks, 430, 1) << "ticks in ten seconds after the first";

    // One frame a tick, however many passes come between.
    const auto framesOver = [&](int nPasses)
    {
        const int n = DdFramesPresented();
        for (int i = 0; i < nPasses; ++i)
            Pass();
        return DdFramesPresented() - n;
    };
    EXPECT_EQ(framesOver(3), 1);
    EXPECT_EQ(framesOver(3), 0);
    Tick();
    EXPECT_EQ(framesOver(4), 1);
    Tick();
    Tick();
    EXPECT_EQ(framesOver(2), 1);
    EXPECT_GT(DdFramesPresented(), nFramesBefore);
    EXPECT_EQ(NewReports(), 0u) << DkGetLastReportMessage();

    const std::string log = Log();
    size_t at = 0;
    for (const char* pszLine :
         {"Num lock!", "InitialiseFrontend - start", "CONTROLLERS CONNECTED",
          "InitialiseFrontend - end",
          "Configuration: 1 settings out of range were given their defaults", "TIMER VALUES"})
    {
        const size_t next = log.find(pszLine, at);
        EXPECT_NE(next, std::string::npos) << "\"" << pszLine << "\" not after the lines before";
        if (next != std::string::npos)
            at = next;
    }
}

TEST_F(MainStepTest, RightTwiceAndReturnEntersTheTimeTrialSetUp)
{
    Build();
    TickUntilInput();
    // Each move turns the carousel, which takes no Return until it stands.
    for (int nMove = 0; nMove < 2; ++nMove)
    {
        Press(DK_VK_RIGHT);
        for (int n = 0; n < MAIN_MENU_TURN_TICKS + 2; ++n)
            Tick(), Pass();
    }
    Press(DK_VK_RETURN);
    TickUntilInput();
    EXPECT_EQ(gpFrontendMenu.load(), &gTimeTrialSetupMenu) << Frontend_GetMenuName(gpFrontendMenu);
    EXPECT_EQ(pGameInfo->uMode & 3, 2);
}

// The stored language, the animated-pans bit and the demo bit on the first entry, from the
// configuration file or, without one, as the record holds them.
struct FirstEntryCase
{
    bool boFile;
    int nLanguage;
    bool boAnimatedWipes;
    int nLanguageAfter;
};

class FirstEntryTest : public MainStepTest, public testing::WithParamInterface<FirstEntryCase>
{
};

TEST_P(FirstEntryTest, TheLanguageThePansAndTheDemoBitAreSettled)
{
    const FirstEntryCase c = GetParam();
    uint8_t uGraphics = datakit::DefaultConfig()[16] & ~GRAPHICS_WIPES;
    if (c.boAnimatedWipes)
        uGraphics |= GRAPHICS_WIPES;
    const uint8_t uLanguage = static_cast<uint8_t>(0x20 | c.nLanguage);
    if (c.boFile)
        WriteConfig("8=1,16=" + std::to_string(uGraphics) + ",32=" + std::to_string(uLanguage));
    else
    {
        pGameInfo->uSessionFlags |= kAttractDemo;
        pGameInfo->Options.uGraphicsBits = uGraphics;
        pGameInfo->Options.uLanguage = uLanguage;
    }
    Build();
    EXPECT_EQ(pGameInfo->uSessionFlags & kAttractDemo, 0);
    EXPECT_EQ(pGameInfo->Options.uLanguage & 7, c.nLanguageAfter);
    // The main menu holds its wipes instant and leaves them as the bit says.
    TickUntilInput();
    Press(DK_VK_RETURN);
    Tick();
    ASSERT_TRUE(MainMenu_IsLeaving());
    uint8_t uHandle = 0;
    DkStartWipe(&uHandle, DKWIPE_LINEAR, 10, 0, 0, 1000, FALSE);
    EXPECT_EQ(DkStepWipe(uHandle) == 1000, !c.boAnimatedWipes) << "a wipe starts at its end";
    DkStopWipe(&uHandle);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstEntryTest,
    testing::Values(FirstEntryCase{true, 4, false, 0}, FirstEntryCase{true, 4, true, 0},
                    FirstEntryCase{true, 2, true, 2}, FirstEntryCase{true, 3, false, 3},
                    FirstEntryCase{false, 4, true, 0}, FirstEntryCase{false, 1, false, 1}));

// After a game the front end takes the results back, empties the remote slots, shows the
// loading picture and leaves the controllers as the game had them.
TEST_F(MainStepTest, ALaterEntryTakesTheGamesResultsBack)
{
    const datakit::Rgb kGreen{0, 255, 0}, kRed{255, 0, 0};
    WriteStartScreens(kGreen, kRed);
    Build();
    EXPECT_EQ(PrimaryPixel(320, 240), Pixel16(kGreen)) << "the legal picture on the first entry";
    TickUntilInput();
    DkMenu_SetPendingMenu(&gStartMarkerMenu);
    ASSERT_GT(TicksUntilLeft(), 0);
    Pass();
    ASSERT_EQ(gGamePasses.nPasses, 1);

    // The game's results and a remote player left in the game data.
    PlayerInfo& player = gpGame_Data->aPlayers[0];
    player.aDamage[3] = 77;
    std::strcpy(player.szName, "WINNER");
    gpGame_Data->Options.uCarVolume = 5;
    PlayerInfo& remote = pGameInfo->Network.aRemote[2];
    std::strcpy(remote.szName, "REMOTE");
    GameInfo_Put32(remote.aInGame, 1);
    GameInfo_Put32(remote.aPlayerId, 1234);
    gGamePasses.boHandBack = true;
    Pass();
    ASSERT_EQ(gGamePasses.nPasses, 2);
    EXPECT_EQ(gboReturnedFromGame.load(), 1);

    Pass();
    EXPECT_EQ(gGamePasses.nPasses, 2);
    ASSERT_EQ(gnFrontendGameState.load(), MENU_TICK_WIPE) << output;
    EXPECT_EQ(PrimaryPixel(320, 240), Pixel16(kRed)) << "the loading picture after a game";
    EXPECT_EQ(pGameInfo->aPlayers[0].aDamage[3], 77);
    EXPECT_STREQ(pGameInfo->aPlayers[0].szName, "WINNER");
    EXPECT_EQ(pGameInfo->Options.uCarVolume, 5);
    EXPECT_EQ(remote.szName[0], '\0');
    EXPECT_EQ(GameInfo_Get32(remote.aInGame), 0u);
    EXPECT_EQ(GameInfo_Get32(remote.aPlayerId), 0u);
    EXPECT_EQ(gpFrontendMenu.load(), &gMainMenu);
    EXPECT_TRUE(DkIsTimerEnabled());
    TickUntilInput();
    EXPECT_EQ(NewReports(), 0u) << DkGetLastReportMessage();

    const std::string log = Log();
    EXPECT_EQ(CountOf(log, "InitialiseFrontend - end"), 2) << log;
    // The first entry searched for the controllers; the second searched none.
    const size_t uSecondEntry = log.rfind("InitialiseFrontend - start");
    ASSERT_NE(uSecondEntry, std::string::npos) << log;
    EXPECT_GT(CountOf(log.substr(0, uSecondEntry), "CONTROLLERS CONNECTED"), 0) << log;
    EXPECT_EQ(CountOf(log.substr(uSecondEntry), "CONTROLLERS CONNECTED"), 0) << log;
    EXPECT_EQ(CountOf(log, "controller 0 type"), 1) << log;
}

// A stage's display, set up by the game's pass as a stage's loading sets it up; the game hands
// back only when the test does it for its tick.
void StagePass(void)
{
    ++gGamePasses.nPasses;
    if (d2d->PrimarySurface.lpSurface == nullptr)
        DkInitialiseDisplay(nullptr, 0, nullptr, DKID_16BIT, DKLF_CD);
}

// The game hands back from its tick, on the timer thread, whenever that comes: here between two
// of the main thread's passes, after the game's last pass had looked. The front end is built
// only once the stage is let go, whether or not an earlier stage's leaving frame (one of a
// championship's) had already asked for the build, and takes the game's results back as after
// any game.
class HandBackBetweenPassesTest : public MainStepTest, public testing::WithParamInterface<bool>
{
};

TEST_P(HandBackBetweenPassesTest, TheStageIsLetGoBeforeTheFrontEndIsBuilt)
{
    const bool boBuildAsked = GetParam();
    Build();
    TickUntilInput();
    Frontend_SetGamePassForTests(StagePass);
    DkMenu_SetPendingMenu(&gStartMarkerMenu);
    ASSERT_GT(TicksUntilLeft(), 0);
    Pass();
    Pass();
    ASSERT_EQ(gGamePasses.nPasses, 2);
    ASSERT_NE(d2d->PrimarySurface.lpSurface, nullptr) << "the stage's display is up";
    if (boBuildAsked)
        gboFrontendNeedsInit = 1;
    std::strcpy(gpGame_Data->aPlayers[0].szName, "WINNER");

    output += CaptureOutput([] { GameHandler_ReturnToFrontend(); });
    Pass();
    EXPECT_EQ(gGamePasses.nPasses, 2) << "no game pass after the hand-back";
    EXPECT_EQ(d2d->PrimarySurface.lpSurface, nullptr) << "the stage's display let go";
    EXPECT_EQ(gboReturnedFromGame.load(), 1);

    Pass();
    ASSERT_EQ(gnFrontendGameState.load(), MENU_TICK_WIPE) << output;
    EXPECT_EQ(gpFrontendMenu.load(), &gMainMenu);
    EXPECT_TRUE(DkIsTimerEnabled());
    EXPECT_STREQ(pGameInfo->aPlayers[0].szName, "WINNER") << "the game's results taken back";
    TickUntilInput();
    EXPECT_EQ(NewReports(), 0u) << DkGetLastReportMessage() << output;
    EXPECT_EQ(CountOf(Log(), "InitialiseFrontend - end"), 2);

    // The next game goes in as the first did: the front end shut down before its first pass.
    gGamePasses = GamePassRecord{};
    Frontend_SetGamePassForTests(RecordingGamePass);
    DkMenu_SetPendingMenu(&gStartMarkerMenu);
    ASSERT_GT(TicksUntilLeft(), 0);
    Pass();
    ASSERT_EQ(gGamePasses.nPasses, 1);
    EXPECT_FALSE(gGamePasses.displayUp[0]) << "the front end was not shut down first";
}

INSTANTIATE_TEST_SUITE_P(Cases, HandBackBetweenPassesTest, testing::Bool());

// How the menus are left, and the lines the leaving pass logs.
struct LeaveCase
{
    const char* pszName;
    bool boSchool;
    bool boAttract;
    std::vector<std::string> lines;
    bool boConfigSaved;
};

class LeaveTest : public MainStepTest, public testing::WithParamInterface<LeaveCase>
{
};

TEST_P(LeaveTest, TheTickLetsGoMidPanAndTheGameRunsUntilItHandsBack)
{
    const LeaveCase& c = GetParam();
    Build();
    TickUntilInput();
    if (c.boAttract)
        TickAtClock(gnLastInputTime + ATTRACT_IDLE_MS);
    else if (c.boSchool)
    {
        DkMenu_SetOption(&gMainMenu, kMainSchoolItem);
        WinKeyEvent(DK_VK_RETURN, TRUE);
        Tick();
        WinKeyEvent(DK_VK_RETURN, FALSE);
    }
    else
    {
        DkMenu_SetPendingMenu(&gStartMarkerMenu);
        Tick();
    }
    ASSERT_EQ(Now(), (TickState{MENU_TICK_INPUT, MENU_TICK_MOVE, &gMainMenu}));
    Pass();
    EXPECT_EQ(Step(), (TickState{MENU_TICK_MOVE, MENU_TICK_WIPE, &gMainMenu}));
    // The sixth of the thirteen pan ticks: the pan still runs.
    EXPECT_EQ(TicksUntilLeft(), 6);
    EXPECT_EQ(gnMenuTickPhase.load(), MENU_TICK_WIPE);
    EXPECT_EQ(gboGoIntoGame.load(), c.boSchool ? 0 : 1);
    EXPECT_EQ(gboRallySchool.load(), c.boSchool ? 1 : 0);
    EXPECT_EQ((pGameInfo->uPlayers & kSchoolChosen) != 0, c.boSchool);
    EXPECT_FALSE(std::filesystem::exists(ConfigPath()));
    // The pan's ticks that fall due before the main thread's pass (past the pan's end) act on
    // nothing: the hand-over was made once (its log line is logged once, below), and the main
    // thread owns the front end from here.
    const TickState handedOver = Now();
    for (int n = 0; n < 10; ++n)
        ASSERT_TRUE(Tick());
    EXPECT_EQ(Now(), handedOver);

    for (int n = 0; n < 3; ++n)
        Pass();
    EXPECT_EQ(gGamePasses.nPasses, 3);
    ASSERT_FALSE(gGamePasses.displayUp.empty());
    EXPECT_FALSE(gGamePasses.displayUp[0]) << "the front end was not shut down first";
    EXPECT_FALSE(DkIsTimerEnabled());
    EXPECT_EQ(std::filesystem::exists(ConfigPath()), c.boConfigSaved);

    gGamePasses.boHandBack = true;
    Pass();
    EXPECT_EQ(gGamePasses.nPasses, 4);
    Pass();
    EXPECT_EQ(gGamePasses.nPasses, 4);
    EXPECT_EQ(gnFrontendGameState.load(), MENU_TICK_WIPE) << output;
    EXPECT_EQ(gpFrontendMenu.load(), &gMainMenu);
    EXPECT_TRUE(DkIsTimerEnabled());
    EXPECT_EQ(pGameInfo->uPlayers & kSchoolChosen, 0);
    EXPECT_EQ(pGameInfo->uSessionFlags & kAttractDemo, 0);
    TickUntilInput();
    EXPECT_EQ(NewReports(), 0u) << DkGetLastReportMessage();

    const std::string log = Log();
    size_t at = 0;
    for (const std::string& message : c.lines)
    {
        // Each message is a line of the log of its own.
        const std::string line = message + "\r\n";
        EXPECT_EQ(CountOf(log, line), 1) << line;
        const size_t next = log.find(line, at);
        EXPECT_NE(next, std::string::npos) << "\"" << line << "\" not after the lines before";
        if (next != std::string::npos)
            at = next;
    }
    EXPECT_EQ(CountOf(log, "InitialiseFrontend - end"), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeaveTest,
    testing::Values(LeaveCase{"Game",
                              false,
                              false,
                              {"\n\n***************************", "*** GOING INTO THE GAME ***",
                               "***************************\n\n"},
                              true},
                    LeaveCase{"AttractDemo", false, true, {"*** GOING INTO THE GAME ***"}, false},
                    LeaveCase{"RallySchool",
                              true,
                              false,
                              {"MENUMOVE_GO_TO_RALLY_SCHOOL: gpDk_Shared_Data, gpGame_Data",
                               "_IN_RALLY_SCHOOL: gpDk_Shared_Data, gpGame_Data",
                               "\n\n********************************************",
                               "*** GOING INTO THE RALLY SCHOOL FRONTEND ***",
                               "********************************************\n\n"},
                              true}),
    [](const testing::TestParamInfo<LeaveCase>& info) { return info.param.pszName; });

// The network hook plays the menus up to its game and no further: the pan that hands the menus
// over to the game ends it, so that back in the menus after the game its wait for the start,
// long run out by then, neither ends the program nor says a failure.
TEST_F(MainStepTest, TheNetworkHookIsDoneOnceItsGameHasBegun)
{
    SavedVariable net("DEZOR_NET");
    SavedVariable timeout("DEZOR_NET_TIMEOUT");
    setenv("DEZOR_NET", "join", 1);
    setenv("DEZOR_NET_TIMEOUT", "5", 1);
    ResetNetworkMenus();
    struct LinkCloser
    {
        std::string& output;
        ~LinkCloser()
        {
            output += CaptureOutput([] { CloseLink(); });
            ResetNetworkMenus();
        }
    } closer{output};
    Build();
    TickUntilInput();
    // The hook's first input tick sends the menus to the link menu.
    Step();
    TickUntilInput();
    ASSERT_EQ(gpFrontendMenu.load(), &gLinkDeviceMenu);
    // The game begins from here, as the wait menu's exchange begins it, before the hook has
    // chosen its device (the menu takes no choice this tick): the in-process device is the one
    // the menu's leaving opens, so that no datagram leaves the test.
    int nLoopback = -1;
    for (int n = 0; n < LINK_DEVICE_ITEMS; ++n)
        if (std::strncmp(gaszLinkDeviceNames[n], "THIS-COMPUTER-ONLY", 18) == 0)
            nLoopback = n;
    ASSERT_GE(nLoopback, 0);
    gLinkDeviceMenu.nCurrentItem = nLoopback;
    gLinkDeviceMenu.uAcceptAllowed = 0;
    DkMenu_SetPendingMenu(&gStartMarkerMenu);
    Step();
    ASSERT_GT(TicksUntilLeft(), 0);
    ASSERT_EQ(gboGoIntoGame.load(), 1);
    Pass();
    gGamePasses.boHandBack = true;
    Pass();
    Pass();
    TickUntilInput();
    ASSERT_EQ(gpFrontendMenu.load(), &gMainMenu);

    // Ten seconds in the main menu, twice the hook's wait and short of the attract demo's.
    TickAtClock(DkClock() + 10000);
    Step();
    EXPECT_FALSE(gfQuitRequested.load());
    EXPECT_EQ(output.find("DEZOR_NET:"), std::string::npos) << output;
    EXPECT_EQ(CountOf(Log(), "Network hook:"), 0) << Log();
}

// The front end let go with neither a game nor the school to run is reported and nothing runs.
TEST_F(MainStepTest, LeavingForNothingIsReported)
{
    Build();
    TickUntilInput();
    Step();
    ASSERT_EQ(gnFrontendGameState.load(), MENU_TICK_INPUT);
    ASSERT_EQ(NewReports(), 0u) << DkGetLastReportMessage();
    gboFrontendActive = 0;
    Pass();
    EXPECT_EQ(NewReports(), 1u);
    EXPECT_STREQ(DkGetLastReportMessage(), "ERROR : The game state 1 is not valid");
    EXPECT_EQ(gGamePasses.nPasses, 0);
    EXPECT_TRUE(DkIsTimerEnabled()) << "the front end was shut down";
    EXPECT_EQ(CountOf(Log(), "GOING INTO"), 0);
}

// Without the menus' English texts the build is said once on standard error, torn down again
// (no display, no tick left behind) and tried on later passes, which build the menus once the
// file is there.
TEST_F(MainStepTest, MissingTextsAreSaidOnceAndTheBuildIsTriedAgainUntilTheyCome)
{
    const std::filesystem::path texts = env.Path("disc/new_fe/language/english.txt");
    const std::filesystem::path aside = env.Path("english.txt");
    std::filesystem::rename(texts, aside);
    for (int n = 0; n < 3; ++n)
    {
        SCOPED_TRACE(n);
        Pass();
        EXPECT_EQ(gnFrontendGameState.load(), 0);
        EXPECT_EQ(gboFrontendNeedsInit.load(), 1);
        EXPECT_FALSE(DkIsTimerEnabled());
        EXPECT_EQ(d2d->PrimarySurface.lpSurface, nullptr) << "the build's display was let go";
    }
    EXPECT_EQ(CountOf(output, "are not on the disc"), 1) << output;
    std::filesystem::rename(aside, texts);
    Build();
    TickUntilInput();
    EXPECT_EQ(gpFrontendMenu.load(), &gMainMenu);
}

// A move to a menu at the same place still pans for the full thirteen ticks (the quit, below,
// excepted): the move's tick, thirteen pan ticks, the entry, the pan's end, then input.
struct SamePlaceCase
{
    DK_MENU* pFrom;
    int nItem;
    DK_MENU* pTo;
};

class SamePlaceTest : public MainStepTest, public testing::WithParamInterface<SamePlaceCase>
{
};

TEST_P(SamePlaceTest, AMoveRunsItsPhasesInOrder)
{
    const SamePlaceCase c = GetParam();
    Build();
    TickUntilInput();
    if (c.pFrom != &gMainMenu)
        MoveTo(c.pFrom);
    // A menu takes Return once its items have swung in.
    for (int n = 0; n < 40 && !c.pFrom->uAcceptAllowed; ++n)
        Step();
    int32_t xCentreX = 0, xCentreY = 0;
    ScreenWipe_GetCentreRaw(&xCentreX, &xCentreY);
    DkMenu_SetOption(c.pFrom, c.nItem);
    WinKeyEvent(DK_VK_RETURN, TRUE);
    ASSERT_TRUE(Tick());
    WinKeyEvent(DK_VK_RETURN, FALSE);
    std::vector<TickState> states = {Now()};
    Pass();
    while (states.size() < 40 && states.back().nPhase != MENU_TICK_INPUT)
    {
        states.push_back(Step());
        int32_t x = 0, y = 0;
        ScreenWipe_GetCentreRaw(&x, &y);
        EXPECT_EQ(x, xCentreX);
        EXPECT_EQ(y, xCentreY);
    }
    std::vector<TickState> expected = {{MENU_TICK_INPUT, MENU_TICK_MOVE, c.pFrom},
                                       {MENU_TICK_MOVE, MENU_TICK_WIPE, c.pFrom}};
    for (int n = 0; n < SCREEN_WIPE_TICKS; ++n)
        expected.push_back({MENU_TICK_WIPE, MENU_TICK_WIPE, c.pFrom});
    expected.push_back({MENU_TICK_WIPE, MENU_TICK_WIPE_DONE, c.pTo});
    expected.push_back({MENU_TICK_WIPE_DONE, MENU_TICK_INPUT, c.pTo});
    EXPECT_EQ(states, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SamePlaceTest,
                         testing::Values(SamePlaceCase{&gOptionsMenu, 0, &gGameOptionsMenu},
                                         SamePlaceCase{&gGameOptionsMenu, 4, &gOptionsMenu}));

// Return on Quit ends the program on the move's tick: the quit menu, never shown, stands where
// the main menu does, so a pan to it would only hold the screen still before the end. The
// settings are saved as the quit menu is entered.
TEST_F(MainStepTest, QuitEndsTheProgramOnTheTickAfterItsKeyWithoutAPan)
{
    Build();
    TickUntilInput();
    for (int n = 0; n < 40 && !gMainMenu.uAcceptAllowed; ++n)
        Step();
    int32_t xCentreX = 0, xCentreY = 0;
    ScreenWipe_GetCentreRaw(&xCentreX, &xCentreY);
    DkMenu_SetOption(&gMainMenu, kMainQuitItem);
    WinKeyEvent(DK_VK_RETURN, TRUE);
    ASSERT_TRUE(Tick());
    WinKeyEvent(DK_VK_RETURN, FALSE);
    EXPECT_EQ(Now(), (TickState{MENU_TICK_INPUT, MENU_TICK_MOVE, &gMainMenu}));
    EXPECT_FALSE(gfQuitRequested.load());
    Pass();
    EXPECT_EQ(Step(), (TickState{MENU_TICK_MOVE, MENU_TICK_WIPE_DONE, &gQuitMenu}));
    EXPECT_TRUE(gfQuitRequested.load());
    EXPECT_EQ(CountOf(Log(), "!!! QUIT !!! QUIT !!! QUIT !!! QUIT !!! QUIT !!! QUIT !!! QUIT !!!"), 1)
        << Log();
    int32_t x = 0, y = 0;
    ScreenWipe_GetCentreRaw(&x, &y);
    EXPECT_EQ(x, xCentreX);
    EXPECT_EQ(y, xCentreY);
}

// The name entry menus read the keys themselves: the tick gives their framework no flags, where
// another menu's framework would follow the arrows to a linked menu.
struct NameEntryCase
{
    DK_MENU* pMenu;
    bool boFlagsFed;
};

class NameEntryFlagsTest : public MainStepTest, public testing::WithParamInterface<NameEntryCase>
{
};

TEST_P(NameEntryFlagsTest, ArrowsReachTheFrameworkOnlyOutsideTheNameEntries)
{
    const NameEntryCase c = GetParam();
    Build();
    TickUntilInput();
    MoveTo(c.pMenu);
    // Every arrow would leave for the options, were it passed on.
    DkMenu_SetKeyFlags(c.pMenu, 1, 1, 1, 1);
    DkMenu_SetLinks(c.pMenu, nullptr, 0, nullptr, 0, &gOptionsMenu, 0, &gOptionsMenu, 0);
    bool boMoved = false;
    for (int nKey : {DK_VK_LEFT, DK_VK_RIGHT, DK_VK_UP, DK_VK_DOWN})
    {
        WinKeyEvent(nKey, TRUE);
        Tick();
        WinKeyEvent(nKey, FALSE);
        boMoved = boMoved || gnMenuTickPhase != MENU_TICK_INPUT;
        Pass();
        if (boMoved)
            break;
        Step();
    }
    EXPECT_EQ(boMoved, c.boFlagsFed);
    if (c.boFlagsFed)
        EXPECT_EQ(gpFrontendNextMenu.load(), &gOptionsMenu);
    else
        EXPECT_EQ(gpFrontendMenu.load(), c.pMenu);
}

INSTANTIATE_TEST_SUITE_P(Cases, NameEntryFlagsTest,
                         testing::Values(NameEntryCase{&gChampionshipNameEntryMenu, false},
                                         NameEntryCase{&gRallyNameEntryMenu, false},
                                         NameEntryCase{&gTimeTrialNameEntryMenu, false},
                                         NameEntryCase{&gTimeTrialSetupMenu, true}));

// The attract demo: a minute without input on the main menu, counted from the last key that
// meant something to the menu.
TEST_F(MainStepTest, TheAttractDemoStartsAfterAMinuteWithoutInput)
{
    Build();
    TickUntilInput();
    Press(DK_VK_UP);
    long nLast = gnLastInputTime;
    EXPECT_EQ(nLast, DkClock());
    TickAtClock(nLast + ATTRACT_IDLE_MS - 1);
    EXPECT_FALSE(DemoStarted());
    // Each of the menu's keys starts the count again.
    for (int nKey : {DK_VK_UP, DK_VK_DOWN, DK_VK_LEFT, DK_VK_RIGHT, DK_VK_ESCAPE})
    {
        Press(nKey);
        ASSERT_EQ(gpFrontendMenu.load(), &gMainMenu);
        ASSERT_EQ(gnMenuTickPhase.load(), MENU_TICK_INPUT);
        EXPECT_EQ(gnLastInputTime.load(), DkClock()) << nKey;
        nLast = gnLastInputTime;
        TickAtClock(nLast + ATTRACT_IDLE_MS - 1);
        EXPECT_FALSE(DemoStarted()) << nKey;
    }
    Press(DK_VK_UP);
    nLast = gnLastInputTime;
    TickAtClock(nLast + ATTRACT_IDLE_MS);
    EXPECT_TRUE(DemoStarted());
    EXPECT_EQ(gpGame_Data->uSessionFlags & kAttractDemo, kAttractDemo);
    EXPECT_EQ(gpGame_Data->uGameType & 3, 2);
}

TEST_F(MainStepTest, TheAttractDemoWaitsOnOtherMenusAndWhileInactive)
{
    Build();
    TickUntilInput();
    MoveTo(&gOptionsMenu);
    TickAtClock(DkClock() + 10 * ATTRACT_IDLE_MS);
    EXPECT_FALSE(DemoStarted());
    EXPECT_EQ(gnLastInputTime.load(), DkClock());

    MoveTo(&gMainMenu);
    Press(DK_VK_UP);
    const long nLast = gnLastInputTime;
    // Time in the background does not count: the tick there starts the count again.
    gfIsActive = FALSE;
    TickAtClock(nLast + 50000);
    EXPECT_EQ(gnLastInputTime.load(), nLast + 50000);
    gfIsActive = TRUE;
    TickAtClock(nLast + ATTRACT_IDLE_MS);
    EXPECT_FALSE(DemoStarted());
    TickAtClock(nLast + 50000 + ATTRACT_IDLE_MS);
    EXPECT_TRUE(DemoStarted());
}

// The four demo stages, each drawn by the tick thread's generator.
struct DemoStageCase
{
    int nIndex;
    uint8_t uSelection; // the table's entry with one taken off its stage
};

class DemoStageTest : public MainStepTest, public testing::WithParamInterface<DemoStageCase>
{
};

TEST_P(DemoStageTest, TheDrawnStageIsSetUpAsATimeTrial)
{
    const DemoStageCase c = GetParam();
    Build();
    TickUntilInput();
    // A seed whose first number falls in the case's quarter.
    unsigned int uSeed = 1;
    for (;; ++uSeed)
    {
        DkSRand(uSeed);
        if (DkRand() * 4 / (DK_RAND_MAX + 1) == c.nIndex)
            break;
    }
    // What a previous game left in the game data.
    GameData& game = *gpGame_Data;
    game.uGameType = 0x7D;
    game.uStageCounters = 0xFF;
    game.uSelection = 0xFF;
    PlayerInfo& player = game.aPlayers[0];
    player.uCarType = 0x1F;
    for (auto& setup : player.aSetup)
        setup[1] = 0xFF;
    for (auto& part : player.aRepair)
        part[1] = 3;

    DkSRand(uSeed);
    TickAtClock(gnLastInputTime + ATTRACT_IDLE_MS);
    ASSERT_TRUE(DemoStarted());
    EXPECT_EQ(game.uSelection, c.uSelection);
    EXPECT_EQ(game.uGameType, 0x02) << "time trial, one player, no second mode, no secret stages";
    EXPECT_EQ(game.uStageCounters, 0xC0);
    EXPECT_EQ(player.uCarType, 0x10) << "car 0, the gearbox kept";
    const uint8_t aChoices[SETUP_ITEMS] = {0, 1, 1, 1, 2};
    for (int n = 0; n < SETUP_ITEMS; ++n)
        EXPECT_EQ(player.aSetup[n][1], 0xF8 | aChoices[n]) << "set-up item " << n;
    for (int n = 0; n < REPAIR_PARTS; ++n)
        EXPECT_EQ(player.aRepair[n][1], 100) << "part " << n;
    EXPECT_EQ(pGameInfo->uSessionFlags & kAttractDemo, kAttractDemo);
}

INSTANTIATE_TEST_SUITE_P(Cases, DemoStageTest,
                         testing::Values(DemoStageCase{0, 0x10}, DemoStageCase{1, 0x43},
                                         DemoStageCase{2, 0x14}, DemoStageCase{3, 0x26}));

} // namespace
