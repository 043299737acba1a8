// The player's car on the data kit's demo stage at 640x480, seen from each of the race's views
// once the start lights are out: the chase views near and far, the bonnet and roof views and the
// driver's seat, as golden frames. From the driver's seat the road and the scenery fill the upper
// half of the screen, and the wheel and the arms stay in its lower part.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/include/dk_services.h"
#include "engine/pc/3d/cameras.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/dk_qtime.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_pal.h"
#include "game/data/gamedata.h"
#include "game/vehicle/carmodel.h"
#include "game/race/cameras.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/headdk.h"
#include "game/race/interp.h"
#include "game/race/loading.h"
#include "platform/reg/reg.h"
#include "tests/game/demo_stage_screen.h"
#include "tests/support/demo_install.h"
#include "tests/support/golden.h"
#include "tools/bench/stage_frame.h"

namespace
{
namespace fs = std::filesystem;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kTicksPerSecond = 25;

class CarViewsFramesTest : public DemoStageScreenTest
{
protected:
    void SetUp() override
    {
        DemoStageScreenTest::SetUp();
        Cameras_ResetForTests();
        LoadDemoStage({kWidth, kHeight, 2}, 1, GAME_STATE_RACE);
        QuickTime_Init();
    }
    std::vector<uint8_t> Frame() { return DrawRaceFrame(output); }
    void Tick() { RaceTick(output); }
    // The lights out and the last one faded from the view, the car at the line.
    void PastTheLights()
    {
        Frame();
        for (int nTicks = 0; !StartSeq_IsCountdownDone(0) && nTicks < 20 * kTicksPerSecond;
             ++nTicks)
            Tick();
        ASSERT_TRUE(StartSeq_IsCountdownDone(0));
        for (int k = 0; k < 2 * kTicksPerSecond; ++k)
            Tick();
    }
    // The view of the type, settled for two ticks, then drawn.
    std::vector<uint8_t> ViewOf(int nType)
    {
        output += CaptureOutput([&] { Cameras_SetMode(0, nType, FALSE); });
        Tick();
        Tick();
        return Frame();
    }
};

// Colour classes of what a player sees: the sky's blues and violets and the warm glow and clouds
// of a dawn, the grass and trees' greens, the road's warm greys. Anything else over the scenery is
// the car's own.
bool IsSky(int r, int g, int b)
{
    return (b >= 90 && b >= g) || (r >= 120 && g >= 90 && b >= 90);
}
bool IsGreenery(int r, int g, int b)
{
    return g > r && g > b && g >= 40;
}
bool IsRoad(int r, int g, int b)
{
    return std::max({r, g, b}) - std::min({r, g, b}) <= 30 && r >= 70 && r <= 200;
}
bool IsScenery(int r, int g, int b)
{
    return IsSky(r, g, b) || IsGreenery(r, g, b) || IsRoad(r, g, b);
}

// Pixels of rows [top, bottom) (of columns [left, right)) whose colour passes the test.
template <typename Test>
int CountRows(const std::vector<uint8_t>& rgb, int top, int bottom, Test test, int left = 0,
              int right = kWidth)
{
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
        {
            const size_t i = (static_cast<size_t>(y) * kWidth + x) * 3;
            n += test(rgb[i], rgb[i + 1], rgb[i + 2]) ? 1 : 0;
        }
    return n;
}

struct ViewCase
{
    const char* golden;
    int nType;
};

TEST_F(CarViewsFramesTest, EachViewOfTheCarOnTheDemoStage)
{
    PastTheLights();
    const ViewCase cases[] = {{"carviews_chase_near", 5},
                              {"carviews_chase_far", 6},
                              {"carviews_bonnet", 1},
                              {"carviews_roof", 2}};
    for (const ViewCase& c : cases)
    {
        SCOPED_TRACE(c.golden);
        const std::vector<uint8_t> rgb = ViewOf(c.nType);
        ExpectGoldenRgb(rgb, kWidth, kHeight, DEZOR_GAME_GOLDEN_DIR, c.golden);
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

// The driver's red gloves in the cabin's shade (the demo car's type wears red ones; the
// scenery's red marks are brighter).
bool IsGlove(int r, int g, int b)
{
    return r >= 70 && r <= 160 && g * 3 <= r && b * 3 <= r;
}

// From the driver's seat the upper half of the screen is the stage seen through the glass: at
// least nine pixels in ten are sky, greenery or road. The hands hold the wheel below the middle
// of the view, between the display's gauges at its sides, and none shows above it. Below the
// dashboard's top everything is the cabin: hidden with the car, hardly a pixel there stays as it
// was (the scenery seen through the cabin would), away from the display's clock and gauges.
TEST_F(CarViewsFramesTest, TheDriversSeatLooksOutAtTheRoad)
{
    PastTheLights();
    const std::vector<uint8_t> rgb = ViewOf(3);
    EXPECT_TRUE(Cameras_IsInCar(0));
    const int nUpper = kWidth * kHeight / 2;
    const int nScenery = CountRows(rgb, 0, kHeight / 2, IsScenery);
    EXPECT_GE(nScenery * 10, nUpper * 9) << nScenery << " of " << nUpper;
    const int nGlovesAbove = CountRows(rgb, 0, kHeight / 2, IsGlove, kWidth / 4, 3 * kWidth / 4);
    const int nGlovesBelow =
        CountRows(rgb, kHeight / 2, kHeight, IsGlove, kWidth / 4, 3 * kWidth / 4);
    EXPECT_GE(nGlovesBelow, 100) << "the hands on the wheel";
    EXPECT_LE(nGlovesAbove * 50, nGlovesBelow) << nGlovesAbove << " above, " << nGlovesBelow;
    ExpectGoldenRgb(rgb, kWidth, kHeight, DEZOR_GAME_GOLDEN_DIR, "carviews_drivers_seat");

    // The car and its cabin hidden: the body's and the root's parts, and the cabin's own, out
    // of every pass.
    const HeadInterior& cabin = gaHeadInterior[0];
    for (DK_ACTOR* pActor : {gaCarBody[0].paBodyDummy, gaCarBody[0].paCar, cabin.paDashboard,
                             cabin.paWheel, cabin.paLeftArm, cabin.paRightArm})
    {
        ASSERT_NE(pActor, nullptr);
        for (DK_ACTOR* pPart = pActor; pPart != nullptr;
             pPart = pPart == pActor ? pActor->pChild : pPart->pNext)
        {
            pPart->uPassMask = 0;
            DkMarkActorDirty(pPart);
        }
    }
    const std::vector<uint8_t> without = Frame();
    struct Area
    {
        int top, bottom, left, right;
    };
    // Below the dashboard's top: the middle down to the foot of the view, and the left side
    // above the clock (the gauges fill the right).
    const Area areas[] = {{5 * kHeight / 8, kHeight, kWidth / 4, 3 * kWidth / 4},
                          {5 * kHeight / 8, 6 * kHeight / 7, kWidth / 25, kWidth / 4}};
    int nArea = 0, nSeenThrough = 0;
    for (const Area& a : areas)
        for (int y = a.top; y < a.bottom; ++y)
            for (int x = a.left; x < a.right; ++x)
            {
                const size_t i = (static_cast<size_t>(y) * kWidth + x) * 3;
                ++nArea;
                nSeenThrough += rgb[i] == without[i] && rgb[i + 1] == without[i + 1] &&
                                        rgb[i + 2] == without[i + 2]
                                    ? 1
                                    : 0;
            }
    EXPECT_LE(nSeenThrough * 50, nArea)
        << nSeenThrough << " of " << nArea << " pixels below the dashboard show the stage";
    EXPECT_EQ(CountReports(output), 0) << output;
}

// The storm stage (India's third, with the weather option) from the driver's seat, the lights
// out: rain falling past the glass and the wipers partway through a sweep, as a golden frame.
TEST_F(CarViewsFramesTest, TheDriversSeatInTheStormWithTheWipersSweeping)
{
    LoadDemoStage({kWidth, kHeight, 2}, 1, GAME_STATE_RACE,
                  []
                  {
                      gaTestGameData[GD_GRAPHICS_OPTIONS] = 0x14 | 64;
                      gaTestGameData[GD_STAGE_SELECTION] = 38;
                      gaTestGameData[GD_STAGE_COUNTERS] = 2;
                  });
    QuickTime_Init();
    PastTheLights();
    ViewOf(3);
    ASSERT_TRUE(Cameras_IsInCar(0));
    // A frame a tick, as the race draws them: the lightning counts frames, and its first flash
    // is over after a few.
    for (int k = 0; k < 12; ++k)
    {
        Tick();
        Frame();
    }
    const std::vector<uint8_t> rgb = Frame();
    ExpectGoldenRgb(rgb, kWidth, kHeight, DEZOR_GAME_GOLDEN_DIR, "carviews_drivers_seat_storm");
    EXPECT_EQ(CountReports(output), 0) << output;
}

} // namespace

namespace
{

// The race's TV shot stands within a few metres of the car, where the view fades the scenery it
// draws near the camera (the track-draw value). The car is not scenery: it is drawn whole and
// opaque, so that where it stands in the frame (the pixels that change when it is hidden) few
// pixels have the colours of the road, the verge or the sky (the car's own greys pass for the
// road's; a car drawn faded shows the scenery through about half of its pixels).
TEST_F(CarViewsFramesTest, TheTvShotShowsTheCarWhole)
{
    Frame();
    output += CaptureOutput([&] { Cameras_SetMode(0, CAMERA_TYPE_TV, FALSE); });
    Tick();
    Tick();
    const std::vector<uint8_t> rgb = Frame();
    // Hidden: the body's and the root's parts leave every pass (a part out of the pass is not
    // drawn, nor anything below it).
    for (DK_ACTOR* pActor : {gaCarBody[0].paBodyDummy, gaCarBody[0].paCar})
    {
        ASSERT_NE(pActor, nullptr);
        for (DK_ACTOR* pPart = pActor; pPart != nullptr;
             pPart = pPart == pActor ? pActor->pChild : pPart->pNext)
        {
            pPart->uPassMask = 0;
            DkMarkActorDirty(pPart);
        }
    }
    const std::vector<uint8_t> without = Frame();
    int nCar = 0, nSceneryThrough = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    {
        if (rgb[i] == without[i] && rgb[i + 1] == without[i + 1] && rgb[i + 2] == without[i + 2])
            continue;
        ++nCar;
        nSceneryThrough += IsScenery(rgb[i], rgb[i + 1], rgb[i + 2]) ? 1 : 0;
    }
    EXPECT_GE(nCar, kWidth * kHeight / 20) << "the shot stands near the car";
    EXPECT_LE(nSceneryThrough * 4, nCar)
        << nSceneryThrough << " of the car's " << nCar << " pixels show the scenery's colours";
    EXPECT_EQ(CountReports(output), 0) << output;
}

} // namespace
