// The data kit's fourteen car types side by side on the demo stage, as the stage viewer's
// --cars option draws them: a golden frame at 640x480.
#include "tests/engine/stage_fixture.h"
#include "tests/support/golden.h"

namespace
{

class CarLineupTest : public StageTest
{
protected:
    void DrawLineUp(bool dented, const char* golden)
    {
        stage::DisplayOptions options;
        options.width = 640;
        options.height = 480;
        std::string problem;
        bool ok = false;
        output += CaptureOutput([&] { ok = stage::OpenDisplay(options, &problem); });
        if (ok)
            output += CaptureOutput([&] { ok = stage::LoadStage(false, &s, &problem); });
        ASSERT_TRUE(ok) << problem << output;
        output += CaptureOutput([&] { ok = stage::LineUpCars(s, dented); });
        ASSERT_TRUE(ok) << output;
        output += CaptureOutput([&] { stage::DrawFrame(s, false); });
        ExpectGoldenRgb(stage::BackRgb(), 640, 480, DEZOR_ENGINE_GOLDEN_DIR, golden);
        EXPECT_EQ(CountReports(output), 0) << output;
    }
};

TEST_F(CarLineupTest, TheFourteenCarsSideBySide)
{
    DrawLineUp(false, "cars_side_by_side");
}

// Nearer, every body panel the damage model moves dented all the way: the roofs pushed down, the
// doors, noses and rear panels in, the bonnets and boots down, their seams showing dark.
TEST_F(CarLineupTest, TheFourteenCarsDented)
{
    DrawLineUp(true, "cars_side_by_side_dented");
}

} // namespace
