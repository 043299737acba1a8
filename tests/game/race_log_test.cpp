// The demo stage's race frame recorded through the 3D device's call log (tools/bench/race_log.h,
// what the scene benchmark replays) and drawn again through a fresh device of its own: the
// replay gives the frame the game drew byte for byte, so the log holds all of the frame's
// drawing, the state it started from and the texels it drew with.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"
#include "tools/bench/bench_scene.h"
#include "tools/bench/race_log.h"

namespace
{

TEST(RaceLogTest, TheReplayedRaceFrameIsTheFrameTheGameDrew)
{
    TestEnv env;
    const SavedVariable driver("SDL_VIDEODRIVER");
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    bench::RecordedFrame frame;
    std::string problem;
    ASSERT_TRUE(bench::RecordRaceFrame(&frame, &problem, env.Path("demo"))) << problem;
    EXPECT_GT(frame.triangles, 100u);
    EXPECT_GT(frame.textures.size(), 1u);
    ASSERT_EQ(frame.picture.size(), static_cast<size_t>(bench::kWidth) * bench::kHeight);

    bench::OurDevice device;
    ASSERT_TRUE(device.Ok());
    bench::RaceReplay replay(device, frame);
    // Twice, so that whatever the frame leaves alone holds the frame before, as in the game.
    replay.Frame();
    replay.Frame();
    const std::vector<uint32_t> drawn = device.Snapshot();
    ASSERT_EQ(drawn.size(), frame.picture.size());
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < drawn.size(); ++i)
        if (drawn[i] != frame.picture[i] && differ++ == 0)
            first = i;
    EXPECT_EQ(differ, 0u) << "first difference at (" << first % bench::kWidth << ", "
                          << first / bench::kWidth << ")";
}

} // namespace
