// The attract demo's end (a new press or the clock) and prompt, the message roll's scroll,
// title slide, reward and unscrambled lines, and the donut replay's load.
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_text.h"
#include "engine/include/dk_entries.h"
#include "engine/pc/input/dk_input.h"
#include "game/data/gamedata.h"
#include "game/race/attract.h"
#include "game/race/gameflow.h"
#include "game/race/loading.h"
#include "game/race/replay.h"
#include "tests/game/race_fixture.h"
#include "tools/datakit/attract_writer.h"
#include "tools/datakit/file_io.h"
#include "tools/datakit/install.h"
#include "tools/datakit/language_writer.h"
#include "tools/datakit/replay_writer.h"

namespace fs = std::filesystem;

namespace
{
// Fixture for the attract code. SetUp points game data at gaRaceGameData, resets the attract
// state, and leaves every controller cleared and typed as none at 25 steps a second. TearDown
// clears the controllers again and frees any loaded texts, so no test's input or texts reach the
// next.
class AttractTest : public RaceTest
{
protected:
    void SetUp() override
    {
        RaceTest::SetUp();
        DK_ENTRIES entries{};
        // The difficulty, guard and roll bytes the tests write into gaRaceGameData are what the
        // attract code is expected to read back.
        GameData_UseRecordForTests(gaRaceGameData.data());
        DkRegisterEntries(&entries);
        Attract_ResetForTests();
        for (DK_CONTROLLER& c : gaControllers)
            c = DK_CONTROLLER{};
        // The controllers are zeroed first and then typed as none, so no controller counts as
        // present until Buttons types one.
        for (DK_CONTROLLER& c : gaControllers)
            c.nType = DKCT_NONE;
        gbo50HzMode = FALSE;
    }
    void TearDown() override
    {
        for (DK_CONTROLLER& c : gaControllers)
            c = DK_CONTROLLER{};
        Attract_ResetForTests();
        // Frees the texts LoadTexts handed over; it runs after every test, including those that
        // never called LoadTexts.
        DkFreeLanguageText();
        RaceTest::TearDown();
    }
    // Input goes to controller 3 as a joypad, and the demo's end reads these held buttons. The
    // roll-skip test instead writes controller 0's pressed word directly.
    static void Buttons(uint32_t uHeld)
    {
        gaControllers[3].nType = DKCT_JOYPAD;
        gaControllers[3].uHeld = uHeld;
    }
    // The whole byte is replaced, so the 0xC0 bits a reward sets are cleared too. With the reward
    // cases reading difficulty from bit 3 up, difficulty 2 writes 2 << 3 = 16.
    static void SetDifficulty(int nDifficulty)
    {
        gaRaceGameData[ATTRACT_DIFFICULTY_BYTE] =
            static_cast<uint8_t>(nDifficulty << ATTRACT_DIFFICULTY_SHIFT);
    }
    // The game's texts as the data kit writes them: text n reads "<word> n".
    void LoadTexts()
    {
        const std::vector<std::string> texts =
            datakit::PlaceholderTexts(datakit::TextSet::Game, 0, datakit::kGameStrings);
        // text_ stays in the fixture, so the buffer pImage points into lives for the whole test.
        text_ = datakit::FormatLanguageText(texts);
        char* pImage = text_.data();
        uint32_t uSize = static_cast<uint32_t>(text_.size());
        DkInitialiseLanguageText(1, datakit::kGameStrings, &pImage, &uSize);
    }
    std::string text_;
};

// Only a newly set bit ends the demo. 0x10 held from the start never does, while going from 0x10
// to 0x30 on tick 3 adds bit 0x20 and ends it there.
TEST_F(AttractTest, OnlyANewPressEndsTheDemo)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> buttons; // the held buttons on each tick, from the first
        int nEndTick;                  // the tick (1-based) that ends the demo, 0 none
    };
    const Case cases[] = {
        {"held from before the demo", {0x10, 0x10, 0x10, 0x10}, 0},
        {"held, then another pressed", {0x10, 0x10, 0x30, 0x30}, 3},
        {"held, then let go", {0x10, 0x10, 0, 0}, 0},
        {"let go, then pressed again", {0x10, 0, 0x10, 0x10}, 3},
        {"a press after nothing", {0, 0, 0, 0x20}, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Attract_ResetForTests();
        int nEnd = 0;
        // The loop stops at the first nonzero update, so nEnd is the earliest ending tick and no
        // later ticks are fed.
        for (size_t t = 0; t < c.buttons.size() && nEnd == 0; ++t)
        {
            Buttons(c.buttons[t]);
            if (DemoLogo_Update() != 0)
                nEnd = static_cast<int>(t) + 1;
        }
        EXPECT_EQ(nEnd, c.nEndTick);
    }
}

TEST_F(AttractTest, TheClockEndsTheDemoOnTheTickItPassesThirtySeconds)
{
    // A tick is 1310 (1/50 s) or 2621 (1/25 s) of 16.16 seconds.
    const struct
    {
        BOOL bo50Hz;
        int nEndTick;
    } cases[] = {{TRUE, 1501}, {FALSE, 751}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bo50Hz ? "50 steps" : "25 steps");
        Attract_ResetForTests();
        gbo50HzMode = c.bo50Hz;
        // Thirty seconds is 30 × 65536 = 1966080. At 50 steps, 1500 × 1310 = 1965000 stays within
        // it and tick 1501 reaches 1966310. At 25 steps, 750 × 2621 = 1965750 and tick 751 reaches
        // 1968371.
        for (int t = 1; t < c.nEndTick; ++t)
            ASSERT_EQ(DemoLogo_Update(), 0) << "tick " << t;
        EXPECT_LE(DemoLogo_GetClockForTests(), DEMO_LOGO_END_TIME);
        // Draw reports the end without moving the clock: 0 before the update that passes the time,
        // 1 after it.
        EXPECT_EQ(DemoLogo_Draw(), 0);
        EXPECT_EQ(DemoLogo_Update(), 1);
        EXPECT_GT(DemoLogo_GetClockForTests(), DEMO_LOGO_END_TIME);
        EXPECT_EQ(DemoLogo_Draw(), 1);
    }
}

TEST_F(AttractTest, ThePromptShowsOnSixteenFramesOfEveryTwentySix)
{
    std::string pattern;
    // The frame count starts from the reset in SetUp, so the first draw falls in the shown part of
    // the 26-frame period.
    for (int f = 0; f < 52; ++f)
    {
        DemoLogo_Draw();
        pattern += DemoLogo_GetDrawRecordForTests().boPrompt ? '#' : '.';
    }
    const std::string period = std::string(16, '#') + std::string(10, '.');
    EXPECT_EQ(pattern, period + period);
}

TEST_F(AttractTest, TheDemoSlidesTheRollsTitlesOnlyWhenTheGameDataAsks)
{
    for (const uint8_t uFlags : {0x01, 0x03})
    {
        SCOPED_TRACE(uFlags);
        Attract_ResetForTests();
        gaRaceGameData[ATTRACT_ROLL_IN_DEMO_BYTE] = uFlags;
        // boAsked is computed from the flag itself, so the expectations hold for whichever of the
        // two values sets ATTRACT_ROLL_IN_DEMO_BIT.
        const bool boAsked = (uFlags & ATTRACT_ROLL_IN_DEMO_BIT) != 0;
        DemoLogo_Update();
        DemoLogo_Update();
        // Two ticks from just off the right edge: 40 pixels each.
        EXPECT_EQ(MessageRoll_GetTitleForTests().nX, boAsked ? 560 : 0);
        DemoLogo_Draw();
        EXPECT_EQ(DemoLogo_GetDrawRecordForTests().boTitle, boAsked ? TRUE : FALSE);
    }
}

TEST_F(AttractTest, TheRollScrollsUpAndWrapsAfterSeventyLines)
{
    MessageRoll_Init(0);
    // No display: 480 rows, lines 68 apart, so a line leaves the top every 34 ticks.
    EXPECT_EQ(MessageRoll_GetScrollForTests(), 480);
    // tops holds the starting top line and each new one. The first advance comes after (480 + 68)
    // / 2 = 274 ticks, and 71 × 34 more allow 71 others. So at least 72 are seen: 0 to 69, then 0
    // and 1 again when MESSAGE_ROLL_LINES is seventy.
    std::vector<int> tops = {MessageRoll_GetTopLineForTests()};
    // The first line leaves after (480 + 68) / 2 ticks.
    for (int t = 0; t < 274 + 71 * 34; ++t)
    {
        ASSERT_EQ(MessageRoll_Update(), 0);
        if (MessageRoll_GetTopLineForTests() != tops.back())
            tops.push_back(MessageRoll_GetTopLineForTests());
    }
    ASSERT_GE(tops.size(), 72u);
    for (int n = 0; n < 72; ++n)
        EXPECT_EQ(tops[n], n % MESSAGE_ROLL_LINES) << "advance " << n;
    EXPECT_STREQ(MessageRoll_GetLine(MESSAGE_ROLL_LINES), MessageRoll_GetLine(0));
}

// In mode 1, only 0x10 and 0x20 in controller 0's pressed word end the roll with 1; 0x01 and 0x08
// leave it running.
TEST_F(AttractTest, TheFirstPlayersSelectOrBackSkipsTheRoll)
{
    const struct
    {
        uint32_t uPressed;
        int32_t nResult;
    } cases[] = {{0x10, 1}, {0x20, 1}, {0x01, 0}, {0x08, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.uPressed);
        MessageRoll_Init(1);
        gaControllers[0].uPressed = 0;
        MessageRoll_Update(); // the menu keys' last word back to nothing
        gaControllers[0].uPressed = c.uPressed;
        EXPECT_EQ(MessageRoll_Update(), c.nResult);
    }
}

TEST_F(AttractTest, TheTitleSlideCyclesLinesTenToFiftyFive)
{
    // No display: 640 wide, 40 pixels a tick, a line of no width. The first line slides in
    // from x 640 and stops at the centre (320) on its eighth tick.
    struct Run
    {
        int nState;
        int nTicks;
        int nLine;
    };
    std::vector<Run> runs;
    // One line's cycle takes 87 ticks (8 sliding in, 50 held, 9 sliding out, 20 waiting), so 48
    // cycles give more than 47 holds and over 4 × 47 runs.
    for (int t = 0; t < 48 * 87; ++t)
    {
        MessageRoll_UpdateEntrance();
        const RollTitleState s = MessageRoll_GetTitleForTests();
        if (runs.empty() || runs.back().nState != s.nState)
            runs.push_back({s.nState, 0, s.nLine});
        ++runs.back().nTicks;
    }
    const Run first[] = {{ROLL_TITLE_SLIDE_IN, 7, 10},  {ROLL_TITLE_HOLD, 50, 10},
                         {ROLL_TITLE_SLIDE_OUT, 9, 10}, {ROLL_TITLE_WAIT, 20, 11},
                         {ROLL_TITLE_SLIDE_IN, 8, 11},  {ROLL_TITLE_HOLD, 50, 11}};
    ASSERT_GT(runs.size(), 4u * 47);
    for (size_t n = 0; n < std::size(first); ++n)
    {
        EXPECT_EQ(runs[n].nState, first[n].nState) << "run " << n;
        EXPECT_EQ(runs[n].nTicks, first[n].nTicks) << "run " << n;
        EXPECT_EQ(runs[n].nLine, first[n].nLine) << "run " << n;
    }
    // Each hold shows the next line: 10 to 55, then 10 again.
    std::vector<int> held;
    for (const Run& r : runs)
        if (r.nState == ROLL_TITLE_HOLD)
            held.push_back(r.nLine);
    ASSERT_GE(held.size(), 47u);
    for (int n = 0; n < 47; ++n)
        EXPECT_EQ(held[n], 10 + n % 46) << "hold " << n;

    MessageRoll_ResetEntrance();
    // One tick after the reset, the first title line is at 640 - 40 = 600, so the slide has
    // started over from the right edge.
    MessageRoll_UpdateEntrance();
    EXPECT_EQ(MessageRoll_GetTitleForTests().nLine, MESSAGE_ROLL_TITLE_FIRST);
    EXPECT_EQ(MessageRoll_GetTitleForTests().nX, 600);
}

TEST_F(AttractTest, TheTitleIsDrawnBetweenTheLastTwoTicks)
{
    // After this tick the drawn x lies a fraction of the way from 640 to 600. 0x4000 is a quarter,
    // giving 640 - 10 = 630. 21845 is about a third, 40 × 21845 / 65536 ≈ 13.3, drawn at 627.
    // 0x10000 lands on 600.
    MessageRoll_UpdateEntrance(); // 640 to 600
    const struct
    {
        int32_t xFraction;
        int32_t nX;
    } cases[] = {{0, 640}, {0x4000, 630}, {21845, 627}, {0x8000, 620}, {0x10000, 600}};
    for (const auto& c : cases)
    {
        MessageRoll_SetEntrancePosition(c.xFraction);
        EXPECT_EQ(MessageRoll_GetTitleForTests().nDrawnX, c.nX) << c.xFraction;
    }
}

// Per the table, a nonzero mode lifts difficulty 0 to 1 and 1 to 2, while 2 and 3 stay. Only the
// 1-to-2 step also sets the 0xC0 bits and the guard byte. Mode 0 changes nothing.
TEST_F(AttractTest, TheRewardRaisesTheDifficultyAndSetsItsBitsOnce)
{
    struct Case
    {
        int32_t nMode;
        int nDifficulty;
        uint8_t uByteAfter;  // the difficulty byte
        uint8_t uGuardAfter; // the reward guard byte
    };
    const Case cases[] = {
        {1, 0, 1 << 3, 0}, {1, 1, 0xC0 | 2 << 3, 1}, {1, 2, 2 << 3, 0},
        {1, 3, 3 << 3, 0}, {6, 1, 0xC0 | 2 << 3, 1}, {0, 0, 0 << 3, 0},
        {0, 1, 1 << 3, 0}, {0, 2, 2 << 3, 0},        {0, 3, 3 << 3, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.nMode << " difficulty " << c.nDifficulty);
        // The guard is cleared for each case, so the guard set by a 1-to-2 case cannot carry into
        // the next one.
        gaRaceGameData[ATTRACT_REWARD_GUARD_BYTE] = 0;
        SetDifficulty(c.nDifficulty);
        MessageRoll_Init(c.nMode);
        MessageRoll_GrantReward();
        EXPECT_EQ(gaRaceGameData[ATTRACT_DIFFICULTY_BYTE], c.uByteAfter);
        EXPECT_EQ(gaRaceGameData[ATTRACT_REWARD_GUARD_BYTE], c.uGuardAfter);
    }

    // Back at difficulty 1 with the guard set, the bits are not set again.
    MessageRoll_Init(1);
    SetDifficulty(1);
    gaRaceGameData[ATTRACT_REWARD_GUARD_BYTE] = ATTRACT_REWARD_GUARD_BIT;
    MessageRoll_GrantReward();
    // With the guard already set, difficulty still rises to 2 but without the 0xC0 bits.
    EXPECT_EQ(gaRaceGameData[ATTRACT_DIFFICULTY_BYTE], 2 << 3);
}

TEST_F(AttractTest, TheRollsLinesComeFromTheTextsAndTheUnscrambler)
{
    LoadTexts();
    const std::string kFurther = "Game text 297";
    struct Case
    {
        int32_t nMode;
        int nDifficulty;
        std::vector<std::string> lines; // lines 1 to 7
    };
    const Case cases[] = {
        {1,
         0,
         {"Game text 296", kFurther, "KEEP THE SHINY SIDE UP", kFurther, "MIND THE SHEEP", kFurther,
          "FLAT OUT OVER THE CREST"}},
        {3,
         2,
         {"Game text 296", kFurther, "KEEP THE SHINY SIDE UP", kFurther, "MIND THE SHEEP", kFurther,
          "FLAT OUT OVER THE CREST"}},
        {1, 1, {"Game text 294Game text 295", "", "", "", "", "", ""}},
        {0, 1, {"Game text 294", "", "", "", "", "", ""}},
        {0, 0, {"Game text 296", "", "", "", "", "", ""}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.nMode << " difficulty " << c.nDifficulty);
        SetDifficulty(c.nDifficulty);
        MessageRoll_Init(c.nMode);
        EXPECT_STREQ(MessageRoll_GetLine(0), "Game text 119");
        for (int n = 1; n <= 7; ++n)
            EXPECT_EQ(MessageRoll_GetLine(n), c.lines[n - 1]) << "line " << n;
        EXPECT_STREQ(MessageRoll_GetLine(8), "Game text 293");
        EXPECT_STREQ(MessageRoll_GetLine(10), "Game text 300");
        EXPECT_STREQ(MessageRoll_GetLine(54), "Game text 317");
    }
}

// Both root spellings, with and without the trailing backslash, must yield the same full path in
// the log, so the loader joins root and name with one separator either way.
TEST_F(AttractTest, TheDonutReplayLoadsFromTheGameRoot)
{
    CaptureOutput([] { Replay_Init(); });
    const std::string kPath = "c:\\game\\UK\\8\\UK8.DNT";
    for (const char* pszRoot : {"c:\\game\\", "c:\\game"})
    {
        SCOPED_TRACE(pszRoot);
        std::snprintf(gszGameRoot, sizeof gszGameRoot, "%s", pszRoot);
        // Drains earlier log lines so the search sees only this load's output.
        TakeLog();
        CaptureOutput([] { LoadDonutReplay("UK\\8\\UK8"); });
        EXPECT_NE(TakeLog().find("Donut replay " + kPath + " not found"), std::string::npos);
    }

    // env.DriveC() is the directory standing for drive c:, so the file written here is the one the
    // path c:\game\UK\8\UK8.DNT names.
    const fs::path dir = fs::path(env.DriveC()) / "game" / "UK" / "8";
    fs::create_directories(dir);
    // The data kit's donut replay: the demo car turning circles.
    const std::span<const uint8_t> snapshot = datakit::DemoDriveSnapshot();
    datakit::WriteFileAtomically(
        dir / "UK8.DNT",
        datakit::FormatReplay({snapshot.begin(), snapshot.end()}, datakit::DonutRuns(), 0));
    std::snprintf(gszGameRoot, sizeof gszGameRoot, "%s", "c:\\game\\");
    CaptureOutput([] { LoadDonutReplay("UK\\8\\UK8"); });
    const std::string log = TakeLog();
    EXPECT_NE(log.find("Donut replay " + kPath + " found"), std::string::npos) << log;
    // A successful load must not also log a miss.
    EXPECT_EQ(log.find("not found"), std::string::npos) << log;

    // The donut replay plays only for a roll that grants a reward.
    ReplayHeader* pDonut = nullptr;
    // The last non-null loaded replay is taken as the donut.
    for (ReplayHeader* p : gapLoadedReplays)
        if (p != nullptr)
            pDonut = p;
    ASSERT_NE(pDonut, nullptr);
    // Mode 0 leaves the donut idle; after Init with mode 1 the same call starts it.
    MessageRoll_Init(0);
    PlayDonutReplay();
    EXPECT_FALSE(Replay_IsPlaying(pDonut));
    MessageRoll_Init(1);
    CaptureOutput([] { PlayDonutReplay(); });
    EXPECT_TRUE(Replay_IsPlaying(pDonut));
    // The replay is destroyed and the root cleared, so later tests start with neither loaded nor
    // set.
    CaptureOutput([] { Replay_Destructor(); });
    gszGameRoot[0] = '\0';
}

} // namespace
