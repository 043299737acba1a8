// The super special stage's writer: its two lanes' start against the demo road, and the lane
// ghosts as the game picks them (the ghost for a player on one lane drives the other).

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"
#include "tools/datakit/file_io.h"
#include "tools/datakit/install.h"
#include "tools/datakit/replay_writer.h"
#include "tools/datakit/stage_writer.h"
#include "tools/datakit/superspecial_writer.h"

namespace
{

using Bytes = std::vector<uint8_t>;

int16_t I16(const Bytes& b, size_t at)
{
    return static_cast<int16_t>(b[at] | b[at + 1] << 8);
}

// How far (x, z) lies from the demo road's centre line, positive to the right of a car driving
// up it.
double Across(double x, double z)
{
    const datakit::StagePoint c = datakit::DemoCentreLine(z);
    return (x - c.x) * c.dz - (z - c.z) * c.dx;
}

TEST(SuperSpecialStage, StartsLaneLLeftAndLaneRRightOfTheCentreLineFacingUpTheRoad)
{
    const datakit::StartSet set = datakit::SuperSpecialStartSet();
    const double expected[datakit::kSuperSpecialLanes] = {-datakit::kSuperSpecialLaneAcross,
                                                          datakit::kSuperSpecialLaneAcross};
    for (int lane = 0; lane < datakit::kSuperSpecialLanes; ++lane)
    {
        SCOPED_TRACE(lane);
        const datakit::StartPosition& p = set[lane];
        EXPECT_NEAR(Across(p.x, p.z), expected[lane], 0.01);
        // A car 2.0 wide stays inside its half of the road.
        EXPECT_GT(std::abs(Across(p.x, p.z)) - 1.0, 0.0);
        EXPECT_LT(std::abs(Across(p.x, p.z)) + 1.0, datakit::kDemoRoadHalfWidth);
        EXPECT_NEAR(p.y, datakit::DemoGroundHeight(p.x, p.z), 1e-9);
        const datakit::StagePoint c = datakit::DemoCentreLine(datakit::kDemoStartZ);
        EXPECT_EQ(p.angles[1], datakit::HeadingAngle(c.dx, c.dz));
    }
    EXPECT_EQ(datakit::FormatStartPositions({set}).size(), datakit::kStartSetSize)
        << "one set: the stage is never run in reverse";
    EXPECT_THROW(datakit::SuperSpecialLaneAcross(2), datakit::Error);
    EXPECT_THROW(datakit::SuperSpecialGhost(-1), datakit::Error);
}

// Each of the six ghost files is a one-scene replay of car 1 made of the other lane's drive,
// the three difficulties of a lane alike.
TEST(SuperSpecialStage, WritesEachLanesGhostFromTheOtherLanesDriveForCarOne)
{
    TestEnv env;
    datakit::InstallSummary summary;
    datakit::WriteSuperSpecialStage(summary, env.Path("game"));
    const std::string dir = env.Path("game/NZ/7/");
    EXPECT_EQ(datakit::ReadFileBytes(dir + "NZ7.csp"),
              datakit::FormatStartPositions({datakit::SuperSpecialStartSet()}));
    for (int lane = 0; lane < datakit::kSuperSpecialLanes; ++lane)
    {
        const int other = 1 - lane;
        const std::span<const uint8_t> snapshot = datakit::SuperSpecialGhostSnapshot(other);
        ASSERT_EQ(snapshot.size(), datakit::kReplaySnapshotSize);
        const std::vector<datakit::ReplayFrame> frames =
            datakit::ReplayFrames(datakit::ParseReplayRuns(datakit::SuperSpecialGhostRuns(other)));
        ASSERT_FALSE(frames.empty());
        for (char difficulty : datakit::kSuperSpecialDifficulties)
        {
            const std::string name = std::string("NZ7") + datakit::kSuperSpecialLaneLetters[lane] +
                                     "1" + difficulty + ".SSR";
            SCOPED_TRACE(name);
            const Bytes b = datakit::ReadFileBytes(dir + name);
            ASSERT_EQ(b.size(), 64 + 86510 + frames.size() * 4);
            EXPECT_EQ(b[28], 1) << "car 1";
            EXPECT_EQ(I16(b, 48), 1) << "scenes";
            EXPECT_EQ(I16(b, 52), 1) << "scenes used";
            EXPECT_EQ(I16(b, b.size() - 2), static_cast<int>(frames.size()));
            EXPECT_EQ(std::memcmp(b.data() + 64, snapshot.data(), snapshot.size()), 0);
            EXPECT_EQ(std::memcmp(b.data() + 64 + 86508, frames.data(), frames.size() * 4), 0);
        }
    }
}

} // namespace
