// A car left on its roof is put back on the road: the demo stage run in this process as the
// game runs it, tick by tick, with the accelerator held from the lights until the car has left
// the road and rolled over.

#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "engine/pc/core/dk_file.h"
#include "engine/pc/input/dk_input.h"
#include "frontend/frontend.h"
#include "game/data/gamedata.h"
#include "game/race/gameflow.h"
#include "game/race/gmhndlr.h"
#include "game/race/loading.h"
#include "game/race/splttime.h"
#include "game/vehicle/carmodel.h"
#include "platform/win/keys.h"
#include "platform/win/win_internal.h"
#include "tests/support/test_env.h"
#include "tools/bench/bench_install.h"
#include "tools/bench/stage_frame.h"
#include "tools/datakit/stage_writer.h"

namespace
{

double Unit(int32_t x)
{
    return x / 65536.0;
}

// The demo stage loaded for one player, its start sequence run to the lights going out.
void LoadDemoStageToTheLights(const TestEnv& env)
{
    const std::string hardDisk = bench::InstallDemoAt(env.Path("demo"));
    Frontend_RegisterEntries();
    uint8_t* pData = reinterpret_cast<uint8_t*>(gpGame_Data);
    pData[GD_GAME_TYPE] = 3;
    pData[GD_OBJECT_PRIORITY] = 2;
    stage::DisplayOptions options;
    options.width = 320;
    options.height = 240;
    std::string problem;
    ASSERT_TRUE(stage::PrepareDisplay(options, &problem)) << problem;
    Frontend_SetUpControllers();
    DkSetHardDrivePath(hardDisk.c_str());
    InitStage();
    DispInitStage();
    ASSERT_TRUE(gboStageInitialised);
    ASSERT_EQ(gnNumMechCars, 1);
    GameHandler_SetStateForTests(GAME_STATE_RACE);
    gboFirstFrameDrawn = TRUE;
    for (int nTick = 0; nTick < 1000 && !StartSeq_IsCountdownDone(0); ++nTick)
    {
        DkReadAllControllers();
        GameState_Race();
    }
    ASSERT_TRUE(StartSeq_IsCountdownDone(0));
}

// Full throttle for six seconds from the lights takes the car off the road at the bend after
// the crest, where it rolls onto its roof and comes to rest. The body update counts the ticks
// a body corner touches and asks for a rescue; the cat's eyes put the car back: faded out, set
// on the road at the next cat's eye facing along it, faded in. The stage clock runs on.
TEST(RescueTest, ACarLeftOnItsRoofIsPutBackOnTheRoadFacingAlongIt)
{
    TestEnv env;
    LoadDemoStageToTheLights(env);
    constexpr int kThrottleTicks = 150;
    constexpr int kTicks = 1200;
    int nUpsideDown = -1, nRescued = -1, nPlaced = -1;
    int32_t nClockAtRoll = -1;
    const CarBody& body = gaCarBody[0];
    const CarMechanics& mech = gaCarMechanics[0];
    for (int nTick = 0; nTick < kTicks && nPlaced < 0; ++nTick)
    {
        if (nTick == 0)
            WinKeyEvent(VK_UP, TRUE);
        if (nTick == kThrottleTicks)
            WinKeyEvent(VK_UP, FALSE);
        DkReadAllControllers();
        GameState_Race();
        if (nUpsideDown < 0 && Unit(body.UpAxis.y) < -0.9)
        {
            nUpsideDown = nTick;
            nClockAtRoll = StageTimer_GetHundredths(0);
        }
        if (nUpsideDown >= 0 && nRescued < 0 && mech.RescueActive)
            nRescued = nTick;
        if (nRescued >= 0 && !mech.RescueActive && body.NeedsRescue == 0)
            nPlaced = nTick;
    }
    ASSERT_GE(nUpsideDown, 0) << "the car did not roll over: the scenario no longer holds";
    ASSERT_GE(nRescued, 0) << "the car on its roof was never rescued";
    ASSERT_GE(nPlaced, 0) << "the rescue did not end";
    // Settling on the roof, the count of touching ticks (100) and the rescue's fade out and in
    // (10 ticks each), with time to come to rest first.
    EXPECT_LE(nPlaced - nUpsideDown, 400);

    // Upright on the road, facing along it.
    const double x = Unit(body.Position.x), z = Unit(body.Position.z);
    const datakit::StagePoint road = datakit::DemoCentreLine(z);
    EXPECT_GT(Unit(body.UpAxis.y), 0.95);
    EXPECT_LT(std::abs(x - road.x), datakit::kDemoRoadHalfWidth) << "at z " << z;
    const double along = (Unit(body.OrientRow0.x) * road.dx + Unit(body.OrientRow0.z) * road.dz) /
                         std::hypot(road.dx, road.dz);
    EXPECT_GT(along, 0.9);
    EXPECT_EQ(body.Rolling, 0);

    // The clock ran on through the rescue: four hundredths a tick.
    EXPECT_EQ(StageTimer_GetHundredths(0) - nClockAtRoll, (nPlaced - nUpsideDown) * 4);
    stage::CloseDisplay();
}

} // namespace
