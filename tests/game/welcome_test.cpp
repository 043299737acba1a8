// The welcome screen on the data kit's demo installation, on a 640x480 8-bit display and the
// fake clock: when it is shown, how long it stays and what ends it, the podium's empty turn, its
// closing (the log line and the heaps reset), the files it does without, the flag's grey from the
// fade's level, and a golden frame of it.
#include "game/hud/welcome.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_heap.h"
#include "engine/include/dk_entries.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_pal.h"
#include "engine/pc/input/dk_input.h"
#include "game/data/gamedata.h"
#include "game/hud/gamefade.h"
#include "game/race/gameflow.h"
#include "platform/reg/reg.h"
#include "platform/time/time.h"
#include "platform/win/keys.h"
#include "platform/win/win_internal.h"
#include "tests/support/demo_install.h"
#include "tests/support/engine_test.h"
#include "tests/support/golden.h"
#include "tools/bench/stage_frame.h"

namespace
{
namespace fs = std::filesystem;

constexpr uint64_t kNsPerMs = 1000000ull;
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr const char* kCloseLine = "-------------> CloseWelcomeScreen <-----------------";
constexpr uint8_t kBonusStages = 0x20;

std::array<uint8_t, DK_GAME_DATA_SIZE> gaGameData{};

class WelcomeTest : public LoggedTest
{
protected:
    void SetUp() override
    {
        LoggedTest::SetUp();
        output += CaptureOutput([&] { InstallDemoCopy(env.Root()); });
        RegReload();
        gaGameData.fill(0);
        GameData_UseRecordForTests(gaGameData.data());
        DK_ENTRIES entries{};
        entries.IsRallySchool = GameData_IsRallySchool;
        DkRegisterEntries(&entries);
        gboGoToPodium = FALSE;
        Welcome_ResetForTests();
        DkStopAllWipes();
        stage::DisplayOptions options;
        options.width = kWidth;
        options.height = kHeight;
        options.bits = 8;
        std::string problem;
        output += CaptureOutput([&] { ASSERT_TRUE(stage::PrepareDisplay(options, &problem)); });
        // The game's folder as the game's start sets it, for the texts.
        SetCDPathFromRegistry();
        WinKeysReset();
        output += CaptureOutput([] { DkSearchForControllers(2); });
        TimeFakeClock(TRUE);
        At(0);
    }
    void TearDown() override
    {
        TimeFakeClock(FALSE);
        WinKeysReset();
        gboGoToPodium = FALSE;
        DkStopAllWipes();
        output += CaptureOutput([] { stage::CloseDisplay(); });
        DkResetEntries();
        DkResetDataPathsForTests();
        LoggedTest::TearDown();
    }

    // The fake clock at uMs past the base, half a millisecond into it so that the counter's
    // rounding never moves a millisecond.
    void At(uint64_t uMs) { TimeFakeSetNs((uBaseMs + uMs) * kNsPerMs + kNsPerMs / 2); }
    // One tick of the welcome state at uMs: the controllers read, then the screen's update.
    BOOL Tick(uint64_t uMs)
    {
        At(uMs);
        BOOL boOver = FALSE;
        output += CaptureOutput(
            [&]
            {
                DkReadAllControllers();
                boOver = Welcome_Update();
            });
        return boOver;
    }
    void Select(int nRally, int nStage, uint8_t uGameType = 0)
    {
        gaGameData[GD_STAGE_SELECTION] = static_cast<uint8_t>(nStage << 4 | nRally);
        gaGameData[GD_GAME_TYPE] = uGameType;
    }
    // The display's back surface as RGB, and one pixel of it.
    static std::vector<uint8_t> Screen() { return stage::BackRgb(); }
    static std::array<uint8_t, 3> Pixel(const std::vector<uint8_t>& rgb, int x, int y)
    {
        const size_t at = (static_cast<size_t>(y) * kWidth + x) * 3;
        return {rgb[at], rgb[at + 1], rgb[at + 2]};
    }
    // Whether the rows hold the greeting's gold.
    static bool GoldIn(const std::vector<uint8_t>& rgb, int y0, int y1)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (Pixel(rgb, x, y) == std::array<uint8_t, 3>{250, 210, 60})
                    return true;
        return false;
    }
    static bool WhiteIn(const std::vector<uint8_t>& rgb, int y0, int y1)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (Pixel(rgb, x, y) == std::array<uint8_t, 3>{255, 255, 255})
                    return true;
        return false;
    }
    static bool DisplayUp() { return d2d->PrimarySurface.lpSurface != nullptr; }
    fs::path WelcomeDir(const std::string& code) const
    {
        return fs::path(env.Root()) / "disc" / "game" / "WELCOME" / code;
    }

    uint64_t uBaseMs = 86400000;
    std::string output;
};

// Shown in the championship and the rally (not the stage against the record, nor mode 3): before
// a rally's first stage, before every stage of the bonus stages, and before the podium.
TEST_F(WelcomeTest, IsShownByModeBonusFlagStageAndPodium)
{
    struct Case
    {
        int nMode;
        bool boBonus;
        uint8_t uSelection; // stage in the high nibble, rally in the low one
        bool boPodium;
        bool boShown;
    } const cases[] = {
        {0, false, 0x00, false, true},  {0, false, 0x05, false, true},
        {0, false, 0x25, false, false}, {0, true, 0x25, false, true},
        {0, false, 0x25, true, true},   {1, false, 0x03, false, true},
        {1, false, 0x13, false, false}, {1, true, 0x61, false, true},
        {1, false, 0x13, true, true},   {2, false, 0x00, false, false},
        {2, true, 0x00, true, false},   {3, false, 0x00, false, false},
        {3, true, 0x00, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.nMode << " bonus " << c.boBonus << " selection "
                     << int{c.uSelection} << " podium " << c.boPodium);
        gaGameData[GD_GAME_TYPE] = static_cast<uint8_t>(c.nMode | (c.boBonus ? kBonusStages : 0));
        gaGameData[GD_STAGE_SELECTION] = c.uSelection;
        gboGoToPodium = c.boPodium ? TRUE : FALSE;
        EXPECT_EQ(Welcome_IsShown() != FALSE, c.boShown);
    }
}

// Without a key the screen closes on the first tick more than 2,000 ms after its first, also
// across the clock's wrap: the palette faded to black, the line in the log, the display gone and
// the heaps empty. The display pass that follows answers TRUE.
TEST_F(WelcomeTest, ClosesTwoSecondsAfterItsFirstTickAndResetsTheHeaps)
{
    for (uint64_t uBase : {uint64_t{86400000}, uint64_t{0xFFFFFFFFu - 700}})
    {
        SCOPED_TRACE(uBase);
        uBaseMs = uBase;
        Welcome_ResetForTests();
        Select(0, 0);
        EXPECT_FALSE(Tick(0));
        EXPECT_TRUE(DisplayUp());
        EXPECT_FALSE(Welcome_Handler()) << "nothing to report while it shows";
        for (uint64_t uMs : {500u, 1999u, 2000u})
            EXPECT_FALSE(Tick(uMs)) << uMs;
        EXPECT_TRUE(Tick(2001));
        EXPECT_FALSE(DisplayUp());
        EXPECT_EQ(DkHeapGetBytesUsed(), 0u);
        EXPECT_TRUE(Welcome_Handler());
    }
    const std::string log = Log();
    EXPECT_EQ(CountOf(log, "\nENTERING WELCOME SCREEN\n"), 2) << log;
    EXPECT_EQ(CountOf(log, kCloseLine), 2) << log;
    EXPECT_EQ(CountReports(output), 0) << output;
}

// A key newly pressed closes the screen on that tick; a key held down from before the screen
// does not, however long it is held, until it is let go and pressed again.
TEST_F(WelcomeTest, ANewKeyClosesItAtOnceAKeyHeldFromBeforeNever)
{
    Select(0, 0);
    EXPECT_FALSE(Tick(0));
    WinKeyEvent(VK_RETURN, TRUE);
    EXPECT_TRUE(Tick(100));
    EXPECT_TRUE(Welcome_Handler());
    WinKeyEvent(VK_RETURN, FALSE);

    // The key goes down on the screen before and is read there.
    Welcome_ResetForTests();
    WinKeyEvent(VK_RETURN, TRUE);
    output += CaptureOutput([] { DkReadAllControllers(); });
    EXPECT_FALSE(Tick(200));
    for (uint64_t uMs : {300u, 1000u, 2000u})
        EXPECT_FALSE(Tick(uMs)) << "held at " << uMs;
    WinKeyEvent(VK_RETURN, FALSE);
    EXPECT_FALSE(Tick(2100));
    WinKeyEvent(VK_RETURN, TRUE);
    EXPECT_TRUE(Tick(2150));
    EXPECT_EQ(CountOf(Log(), kCloseLine), 2);
}

// Before the podium the screen shows nothing: its first tick ends it, with no display set up, no
// heap reset and nothing for the display pass.
TEST_F(WelcomeTest, BeforeThePodiumItEndsOnItsFirstTickShowingNothing)
{
    Select(3, 2);
    gboGoToPodium = TRUE;
    EXPECT_TRUE(Tick(0));
    EXPECT_FALSE(DisplayUp());
    EXPECT_FALSE(Welcome_Handler());
    const std::string log = Log();
    EXPECT_EQ(log.find("ENTERING WELCOME SCREEN"), std::string::npos) << log;
    EXPECT_EQ(log.find(kCloseLine), std::string::npos) << log;
}

// A file of the rally's set that is missing is reported and its part of the screen left out;
// the screen still closes through the heaps' reset.
TEST_F(WelcomeTest, AMissingFileIsReportedAndItsPartLeftOut)
{
    struct Case
    {
        const char* file;
        bool boFlag, boGreeting, boName;
    } const cases[] = {
        {"flag_NEW.bmp", false, true, true},
        {"fonts/NEW_wel.fon", true, false, true},
        {"fonts/main_NEW.fon", true, true, false},
        {"NEW.pal", true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const fs::path file = WelcomeDir("NEW") / c.file;
        const fs::path aside = file.string() + ".aside";
        fs::rename(file, aside);
        Welcome_ResetForTests();
        Select(0, 0);
        Log();
        DkOpenLogFile("c:\\error.txt");
        EXPECT_FALSE(Tick(0));
        const std::vector<uint8_t> rgb = Screen();
        std::string name = c.file;
        std::replace(name.begin(), name.end(), '/', '\\');
        EXPECT_NE(Log().find("Welcome screen: cannot load D:\\GAME\\WELCOME\\NEW\\" + name),
                  std::string::npos);
        DkOpenLogFile("c:\\error.txt");
        if (std::string(c.file) != "NEW.pal")
        {
            // The flag's cloth, the greeting's gold, the name's white.
            EXPECT_EQ((Pixel(rgb, 300, 160) != std::array<uint8_t, 3>{0, 0, 0}), c.boFlag);
            EXPECT_EQ(GoldIn(rgb, 330, 380), c.boGreeting);
            EXPECT_EQ(WhiteIn(rgb, 330, 430), c.boName);
        }
        EXPECT_TRUE(Tick(2001));
        EXPECT_FALSE(DisplayUp());
        EXPECT_NE(Log().find(kCloseLine), std::string::npos);
        DkOpenLogFile("c:\\error.txt");
        fs::rename(aside, file);
    }
}

// The rally nibble reaches 15 while the sets go to rally 8 (the super special stages): beyond it
// there is no set to look for, nothing is drawn, and the screen still ends.
TEST_F(WelcomeTest, BeyondTheLastSetNothingIsDrawnAndTheScreenStillEnds)
{
    for (int nRally : {9, 15})
    {
        SCOPED_TRACE(nRally);
        Welcome_ResetForTests();
        Select(nRally, 0, kBonusStages);
        EXPECT_FALSE(Tick(0));
        const std::vector<uint8_t> rgb = Screen();
        bool boPlain = true;
        for (size_t i = 3; i < rgb.size(); ++i)
            boPlain = boPlain && rgb[i] == rgb[i % 3];
        EXPECT_TRUE(boPlain) << "nothing drawn";
        EXPECT_TRUE(Tick(2001));
        EXPECT_FALSE(DisplayUp());
        const std::string log = Log();
        EXPECT_NE(log.find("Welcome screen: no welcome files for rally " + std::to_string(nRally)),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("GAME\\WELCOME"), std::string::npos) << log;
        DkOpenLogFile("c:\\error.txt");
    }
}

// The flag is drawn at the grey of the fade's level: the 16.16 level's share of 255 (the level
// an ended fade ended at). A fade still running holds the screen's closing until it has run out.
TEST_F(WelcomeTest, TheFlagsGreyIsTheFadesLevelOf255)
{
    struct Case
    {
        const char* what;
        void (*start)(int32_t);
        int nStepsBefore;
        int32_t nGrey;
    } const cases[] = {
        {"a fade in that has ended", GameFade_In, 4, 255},
        {"a fade in at half way", GameFade_In, 2, 127},
        {"a fade in at its start", GameFade_In, 0, 0},
        {"a fade out at its start", GameFade_Out, 0, 255},
        {"a fade out that has ended", GameFade_Out, 4, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.start(4);
        for (int i = 0; i < c.nStepsBefore; ++i)
            GameFade_Step();
        Welcome_ResetForTests();
        Select(0, 0);
        EXPECT_FALSE(Tick(0));
        EXPECT_EQ(Welcome_GetFlagGreyForTests(), c.nGrey);
        if (!GameFade_IsDone())
        {
            EXPECT_FALSE(Tick(2001)) << "the fade still runs";
            while (!GameFade_IsDone())
                GameFade_Step();
        }
        EXPECT_TRUE(Tick(2002));
        EXPECT_TRUE(Welcome_Handler());
    }
}

// The first stage of the championship: New Zealand's flag, the greeting in gold and the name in
// white under it, through the set's palette.
TEST_F(WelcomeTest, TheWelcomeScreenAsShown)
{
    Select(0, 0);
    EXPECT_FALSE(Tick(0));
    ExpectGoldenRgb(Screen(), kWidth, kHeight, DEZOR_GAME_GOLDEN_DIR, "welcome_new");
    EXPECT_EQ(CountReports(output), 0) << output;
}

} // namespace
