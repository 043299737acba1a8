// The game fade on the engine's wipes: its ramps up and down, a fade replacing the one that runs,
// when it counts as done, and what it shows once its wipe has ended.
#include "game/hud/gamefade.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pc/display/dk_pal.h"

namespace
{

constexpr int32_t ONE = 0x10000;

class GameFadeTest : public testing::Test
{
protected:
    void SetUp() override { DkStopAllWipes(); }
    void TearDown() override { DkStopAllWipes(); }

    // The levels of the steps until the fade is done, at most nLimit of them.
    static std::vector<int32_t> RunOut(int nLimit = 100)
    {
        std::vector<int32_t> levels;
        while (!GameFade_IsDone() && static_cast<int>(levels.size()) < nLimit)
            levels.push_back(GameFade_Step());
        return levels;
    }
};

// Over 12 frames the fade in rises from black to full and the fade out falls from full to
// black, a step a frame; the fade is done on the frame that reaches the end and not before, and
// from then on it stays at the end without stepping.
TEST_F(GameFadeTest, InRisesAndOutFallsOverTheFramesGiven)
{
    struct Case
    {
        const char* what;
        void (*start)(int32_t);
        int32_t xFrom, xTo;
    } const cases[] = {
        {"in", GameFade_In, 0, ONE},
        {"out", GameFade_Out, ONE, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.start(12);
        EXPECT_FALSE(GameFade_IsDone());
        const std::vector<int32_t> levels = RunOut();
        ASSERT_EQ(levels.size(), 12u);
        EXPECT_EQ(levels.front(), c.xFrom);
        EXPECT_EQ(levels.back(), c.xTo);
        for (size_t i = 1; i < levels.size(); ++i)
        {
            // Each frame moves towards the end, by no more than two twelfths.
            const int32_t nMove =
                c.xTo > c.xFrom ? levels[i] - levels[i - 1] : levels[i - 1] - levels[i];
            EXPECT_GT(nMove, 0) << "frame " << i;
            EXPECT_LE(nMove, 2 * ONE / 12 + 1) << "frame " << i;
        }
        EXPECT_TRUE(GameFade_IsDone());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(GameFade_Step(), c.xTo);
        EXPECT_TRUE(GameFade_IsDone());
    }
}

// A fade started while one runs replaces it: its own frames from its own start, and no frame of
// the old one after it.
TEST_F(GameFadeTest, AFadeStartedWhileOneRunsReplacesIt)
{
    GameFade_Out(12);
    for (int i = 0; i < 5; ++i)
        GameFade_Step();
    GameFade_In(4);
    EXPECT_EQ(RunOut(), (std::vector<int32_t>{0, ONE / 4, ONE / 2, ONE}));
    EXPECT_EQ(GameFade_Step(), ONE);
}

// Once its wipe has ended, the fade's slot is free for any other wipe: stepping the ended fade
// leaves the wipe that took the slot where it was.
TEST_F(GameFadeTest, AnEndedFadeLeavesAWipeThatTookItsSlotAlone)
{
    GameFade_Out(2);
    RunOut();
    uint8_t uOther = 0xFF;
    DkStartWipe(&uOther, DKWIPE_LINEAR, 4, 0, 100, 500, FALSE);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(GameFade_Step(), 0);
    EXPECT_TRUE(GameFade_IsDone());
    EXPECT_EQ(DkStepWipe(uOther), 100) << "the other wipe's first frame";
    EXPECT_EQ(DkStepWipe(uOther), 200);
    EXPECT_TRUE(DkIsWipeRunning(&uOther));
}

} // namespace
