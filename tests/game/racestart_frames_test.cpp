// The race's frames at the start of the data kit's demo stage, drawn in this process tick by
// tick as the race's display draws them: a player who touches nothing for a minute still sees
// the road and the car in every frame, and the start lights' gantry, lit red and then green, as
// golden frames at 640x480.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/include/dk_services.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/dk_qtime.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_pal.h"
#include "game/data/gamedata.h"
#include "game/race/cameras.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/interp.h"
#include "game/race/loading.h"
#include "platform/reg/reg.h"
#include "tests/game/car_fixture.h"
#include "tests/game/demo_stage_screen.h"
#include "tests/support/golden.h"
#include "tools/bench/stage_frame.h"
#include "tests/support/demo_install.h"
#include "tools/datakit/install.h"
#include "tools/datakit/stage_writer.h"

namespace
{
namespace fs = std::filesystem;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kTicksPerSecond = 25;

class RaceStartFramesTest : public CarTest
{
protected:
    RaceStartFramesTest(int nWidth = kWidth, int nHeight = kHeight, int nScreenSize = 0,
                        int nBits = 16)
        : width(nWidth), height(nHeight), screenSize(nScreenSize), bits(nBits)
    {
    }
    void SetUp() override
    {
        CarTest::SetUp();
        output += CaptureOutput([&] { InstallDemoCopy(env.Root()); });
        RegReload();
        Cameras_ResetForTests();
        Disp_ResetForTests();
        gboStageInitialised = FALSE;
        gboGameDisplayReady = FALSE;
        stage::DisplayOptions options;
        options.width = width;
        options.height = height;
        options.threads = 1;
        // The 8-bit display is the palettised hardware type's, on the software device.
        options.bits = bits;
        options.hardwareType = bits == 8 ? 6 : 0;
        std::string problem;
        output += CaptureOutput([&] { ASSERT_TRUE(stage::PrepareDisplay(options, &problem)); });
        RegisterTestEntries();
        DkSetHardDrivePath((fs::path(env.DriveC()) / "Dezor").string().c_str());
        gaTestGameData[GD_CAR_RESOLUTION] = 1;
        gaTestGameData[GD_SCREEN_SIZE] = static_cast<uint8_t>(screenSize);
        gaTestGameData[GD_OBJECT_PRIORITY] = 2;
        // The stage's start as the game flow makes it, then its display set-up.
        output += CaptureOutput(
            []
            {
                InitStage();
                DispInitStage();
            });
        ASSERT_TRUE(gboStageInitialised) << output;
        ASSERT_EQ(gnNumMechCars, 1);
        QuickTime_Init();
        GameHandler_SetStateForTests(GAME_STATE_RACE);
        // The set-up's own reports (the heaps made again) are not the race's.
        output.clear();
    }
    void TearDown() override
    {
        // No fade carried into the next test.
        DkStopAllWipes();
        Disp_ResetForTests();
        output += CaptureOutput([] { stage::CloseDisplay(); });
        DkResetDataPathsForTests();
        CarTest::TearDown();
    }
    std::vector<uint8_t> Frame() { return DrawRaceFrame(output); }
    void Tick() { RaceTick(output); }
    // The golden image's name: the 8-bit display's end in "_8bit".
    std::string Golden(const std::string& name) const { return bits == 8 ? name + "_8bit" : name; }
    const int width, height, screenSize, bits;
    std::string output;
};

// On the 16-bit display and on the palettised hardware type's 8-bit one.
class RaceStartFramesDepthTest : public RaceStartFramesTest, public testing::WithParamInterface<int>
{
protected:
    RaceStartFramesDepthTest() : RaceStartFramesTest(kWidth, kHeight, 0, GetParam()) {}
};

// The same at 640x480, the screen size the display options call 2.
class RaceStartFrames640Test : public RaceStartFramesTest, public testing::WithParamInterface<int>
{
protected:
    RaceStartFrames640Test() : RaceStartFramesTest(640, 480, 2, GetParam()) {}
};

std::string DepthName(const testing::TestParamInfo<int>& info)
{
    return info.param == 8 ? "EightBit" : "SixteenBit";
}

// Pixels of the lower half whose colour passes the test.
template <typename Test> int CountLowerHalf(const std::vector<uint8_t>& rgb, Test test)
{
    int n = 0;
    for (size_t i = static_cast<size_t>(kWidth) * (kHeight / 2) * 3; i + 2 < rgb.size(); i += 3)
        if (test(rgb[i], rgb[i + 1], rgb[i + 2]))
            ++n;
    return n;
}

// The road's gravel: warm greys.
bool IsRoad(int r, int g, int b)
{
    return std::max({r, g, b}) - std::min({r, g, b}) <= 24 && r >= 60 && r <= 150 && r >= b;
}

// The car's yellow stripes, which nothing else in the lower half of the screen shows, down to the
// dimmer light the intro's cameras see its flanks in.
bool IsCarStripe(int r, int g, int b)
{
    return r >= 80 && g >= 80 && b <= r / 3 && std::abs(r - g) <= 40;
}

// A player who touches nothing: the car rolls back from the start line once the lights are
// out, down to the wall across the road's start, and for the minute the road fills an eighth of the
// lower half of every frame, the car showing in each frame that the start lights do not cover.
TEST_P(RaceStartFramesDepthTest, AStillPlayerSeesTheRoadAndTheCarForAMinute)
{
    constexpr int kTicks = 60 * kTicksPerSecond;
    constexpr int kLeastRoad = kWidth * kHeight / 2 / 8;
    int nNoRoad = -1, nNoCar = -1, nLeastRoad = kWidth * kHeight;
    for (int nTick = 0; nTick <= kTicks; ++nTick)
    {
        const std::vector<uint8_t> rgb = Frame();
        const int nRoad = CountLowerHalf(rgb, IsRoad);
        nLeastRoad = std::min(nLeastRoad, nRoad);
        if (nRoad < kLeastRoad && nNoRoad < 0)
            nNoRoad = nTick;
        const int nPhase = Disp_GetFrameRecordForTests().nStartPhase;
        const bool boLightShown = nPhase == DISP_START_LIGHTS || nPhase == DISP_START_RUN_IN;
        if (!boLightShown && CountLowerHalf(rgb, IsCarStripe) == 0 && nNoCar < 0)
            nNoCar = nTick;
        if (nTick < kTicks)
            Tick();
    }
    EXPECT_EQ(nNoRoad, -1) << "the road is gone from the frame of tick " << nNoRoad << " (car at z "
                           << gaCarBody[0].Position.z / 65536.0 << " after the minute)";
    EXPECT_EQ(nNoCar, -1) << "the car is gone from the frame of tick " << nNoCar;
    EXPECT_GE(nLeastRoad, kLeastRoad);
    // The lights went out and the car, let go, rolled back to the wall across the road's start.
    EXPECT_TRUE(StartSeq_IsCountdownDone(0));
    EXPECT_GT(gaCarBody[0].Position.z, static_cast<int32_t>(datakit::kDemoRoadStart * ONE));
    EXPECT_EQ(CountReports(output), 0) << output;
}

// Pixels of the frame whose colour passes the test, in rows from `top` to `bottom`.
template <typename Test>
int CountRows(const std::vector<uint8_t>& rgb, int nWidth, int top, int bottom, Test test)
{
    int n = 0;
    for (size_t i = static_cast<size_t>(nWidth) * top * 3;
         i + 2 < rgb.size() && i < static_cast<size_t>(nWidth) * bottom * 3; i += 3)
        if (test(rgb[i], rgb[i + 1], rgb[i + 2]))
            ++n;
    return n;
}

bool IsLitRed(int r, int g, int b)
{
    return r >= 150 && g <= r / 3 && b <= r / 3;
}

// A green lamp, fading over the sky (whose own colours show through it): a brighter, purer green
// than any grass.
bool IsLitGreen(int r, int g, int b)
{
    return g >= 150 && g >= r + 60 && g >= b + 60;
}

// The third light from the end, three quarters through its time: the gantry with three of its
// five lamps lit red, shrinking and fading over the top of the view; the road and the car show
// around it, the gantry's clear surround keyed out.
TEST_P(RaceStartFrames640Test, TheStartLightsAsTheyStandOverTheCar)
{
    Frame();
    int nTicks = 0;
    while (!(StartLights_GetLightsLeft(0) == 3 && StartLights_GetTickCounter(0) == 14) &&
           nTicks++ < 10 * kTicksPerSecond)
        Tick();
    ASSERT_EQ(StartLights_GetLightsLeft(0), 3);
    const std::vector<uint8_t> rgb = Frame();
    const DispFrameRecord r = Disp_GetFrameRecordForTests();
    EXPECT_EQ(r.nStartPhase, DISP_START_LIGHTS);
    EXPECT_EQ(r.nLightSource, 2);
    // The lamps stand in the upper third of the view; the lower half is the road's and the car's.
    EXPECT_GT(CountRows(rgb, width, 0, height / 3, IsLitRed), 1000);
    EXPECT_GT(CountRows(rgb, width, height / 2, height, IsRoad), width * height / 2 / 8);
    ExpectGoldenRgb(rgb, width, height, DEZOR_GAME_GOLDEN_DIR, Golden("racestart_lights_640"));
    EXPECT_EQ(CountReports(output), 0) << output;
}

// The lights out: the gantry's five lamps green as it grows over the run-in.
TEST_P(RaceStartFrames640Test, TheLightsOutShowEveryLampGreen)
{
    Frame();
    int nTicks = 0;
    while (Disp_GetFrameRecordForTests().nStartPhase != DISP_START_RUN_IN &&
           nTicks++ < 10 * kTicksPerSecond)
    {
        Tick();
        Frame();
    }
    ASSERT_EQ(Disp_GetFrameRecordForTests().nStartPhase, DISP_START_RUN_IN);
    for (int i = 0; i < 8; ++i)
        Tick();
    const std::vector<uint8_t> rgb = Frame();
    EXPECT_EQ(Disp_GetFrameRecordForTests().nStartPhase, DISP_START_RUN_IN);
    EXPECT_GT(CountRows(rgb, width, 0, height / 2, IsLitGreen), 500);
    EXPECT_EQ(CountRows(rgb, width, 0, height / 3, IsLitRed), 0);
    ExpectGoldenRgb(rgb, width, height, DEZOR_GAME_GOLDEN_DIR, Golden("racestart_go_640"));
}

INSTANTIATE_TEST_SUITE_P(Depths, RaceStartFramesDepthTest, testing::Values(16, 8), DepthName);
INSTANTIATE_TEST_SUITE_P(Depths, RaceStartFrames640Test, testing::Values(16, 8), DepthName);

} // namespace
