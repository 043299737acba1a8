// The race's on-screen display as it is drawn, on the data kit's demo installation and its demo
// stage: golden frames of the display alone (no scene behind it) for the Modern and Classic
// clusters at three screen sizes with the standings after a split, two players sharing the
// screen both ways, the wrong-way text and the finish; and of a whole race frame with the display
// on the 16-bit and the 8-bit display.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_actor.h"
#include "engine/include/dk_services.h"
#include "engine/pc/3d/cameras.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_pal.h"
#include "game/data/gamedata.h"
#include "game/hud/catseye.h"
#include "game/hud/osd.h"
#include "game/hud/rivals.h"
#include "game/race/cameras.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/loading.h"
#include "platform/reg/reg.h"
#include "tests/game/demo_stage_screen.h"
#include "tests/support/demo_install.h"
#include "tests/support/golden.h"
#include "tools/bench/stage_frame.h"

namespace
{
namespace fs = std::filesystem;

constexpr StageScreen kScreens[] = {{320, 240, 0}, {640, 480, 2}, {800, 600, 3}};
constexpr int kModernCar = 0;
constexpr int kClassicCar = 3;

class OsdFramesTest : public DemoStageScreenTest
{
protected:
    // The demo stage with the car type of both players.
    void Load(const StageScreen& screen, int nCarType, int nPlayers = 1)
    {
        LoadDemoStage(screen, nPlayers, GAME_STATE_RACE,
                      [&]
                      {
                          for (int p = 0; p < 2; ++p)
                          {
                              gaTestGameData[PlayerByte(p, PI_CAR_TYPE)] =
                                  static_cast<uint8_t>(nCarType);
                              // The standings print the player's surname.
                              const char* pszName = p == 0 ? "Ada Quist" : "Bo Lind";
                              std::memcpy(&gaTestGameData[PlayerByte(p, PI_NAME)], pszName,
                                          std::strlen(pszName) + 1);
                          }
                      });
    }

    // Each player as the frame finds it after the third split: the place taken there, the
    // engine at three quarters of its revs in third gear, two co-driver icons up.
    void AfterASplit(int nPlayers, int32_t xSpeed)
    {
        for (int v = 0; v < nPlayers; ++v)
        {
            const int32_t nEye = CatsEye_GetSplitPointEye(3);
            ASSERT_GT(nEye, 0);
            gaCatsEyeHead[v] = nEye + 4 + 10 * v;
            CatsEye_SetSplitIndexForTests(v, 3);
            Rivals_RecordSplit(CatsEye_GetSplitBit(v), 3, 2400 + 300 * v);
            gaCarMechanics[v].EngineRevs = gaCarMechanics[v].MaxRevs / 4 * 3;
            gaCarMechanics[v].Gear = 3;
            gaCarBody[v].Speed = xSpeed;
            gaCarBody[v].StartCountdown = 100;
            Osd_SetCoDriverIcons(v, 3, 12, 2);
            Osd_SetSplitMark(1, TRUE, v);
            Osd_SetSplitMark(2, FALSE, v);
            Osd_SetSplitMark(3, TRUE, v);
        }
    }

    // The display alone: the frame's snapshot, a cleared screen, each view's display (and the
    // finish display of a player who has finished), the queued blits drawn; the pixels.
    std::vector<uint8_t> Frame(int nViews, int nFrames = 1)
    {
        for (int f = 0; f < nFrames; ++f)
            output += CaptureOutput(
                [&]
                {
                    Disp_TakeFrameSnapshot(0);
                    DkSetDrawingFrame(1);
                    DkClearTarget();
                    for (int v = 0; v < nViews; ++v)
                    {
                        Osd_DrawPlayerView(v);
                        if (gDispFrame.aboFinished[v])
                            Osd_DrawFinish(v);
                    }
                    DK_ACTOR* pEmpty = DkCreateActor(nullptr);
                    const DK_RECT whole = {0, 0, static_cast<int16_t>(d2d->nWidth),
                                           static_cast<int16_t>(d2d->nHeight)};
                    stage::DrawActorTree(pEmpty, gapPlayerCamera[0], whole);
                    DkSetDrawingFrame(0);
                });
        return stage::BackRgb();
    }

    void ExpectGolden(const std::vector<uint8_t>& rgb, const std::string& name)
    {
        ExpectGoldenRgb(rgb, d2d->nWidth, d2d->nHeight, DEZOR_GAME_GOLDEN_DIR, name);
    }

    std::string output;
};

// One player after the third split at each size, Modern and Classic: the cluster with its revs,
// speed and gear, the standings around the player, the progress bar with the passed stretches
// green and red and the split ticks, the two icons dropped into place.
TEST_F(OsdFramesTest, ModernAndClassicAtEachSizeAfterASplit)
{
    for (const StageScreen& screen : kScreens)
        for (int nCar : {kModernCar, kClassicCar})
        {
            const std::string name = "osd_" +
                                     std::string(nCar == kModernCar ? "modern" : "classic") + "_" +
                                     std::to_string(screen.nWidth);
            SCOPED_TRACE(name);
            Load(screen, nCar);
            AfterASplit(1, 2 * ONE);
            // The icons drop in over a dozen frames.
            ExpectGolden(Frame(1, 14), name);
        }
}

// A whole race frame after the third split, the display over the stage behind the car, on the
// 16-bit display and on the palettised hardware type's 8-bit one, where the display's pictures
// are blitted from their surfaces: the Modern cluster, the standings, the bar and the icons in
// their colours through the race's palette.
TEST_F(OsdFramesTest, ARaceFrameWithTheDisplayOnEitherDepth)
{
    for (int nBits : {16, 8})
    {
        const std::string name = nBits == 8 ? "osd_race_frame_320_8bit" : "osd_race_frame_320";
        SCOPED_TRACE(name);
        Load({320, 240, 0, nBits}, kModernCar);
        ASSERT_EQ(d2d->nBitsPerPixel, nBits);
        AfterASplit(1, 2 * ONE);
        std::vector<uint8_t> rgb;
        for (int f = 0; f < 14; ++f)
            rgb = DrawRaceFrame(output);
        ExpectGolden(rgb, name);
        EXPECT_EQ(CountReports(output), 0) << output;
    }
}

// Two players sharing a 640x480 screen, stacked and side by side: each view's cluster, its place
// and the shared progress bar between the views, one icon each.
TEST_F(OsdFramesTest, TwoPlayersSplitBothWays)
{
    for (BOOL boHorizontal : {TRUE, FALSE})
    {
        const std::string name = boHorizontal ? "osd_two_stacked" : "osd_two_side_by_side";
        SCOPED_TRACE(name);
        Load(kScreens[1], kModernCar, 2);
        gboSplitHorizontal = boHorizontal;
        AfterASplit(2, 3 * ONE);
        // The icons wait a moment with two views.
        ExpectGolden(Frame(2, 14), name);
    }
}

// Driving back: the wrong-way text over the display, for its 15 frames.
TEST_F(OsdFramesTest, TheWrongWayText)
{
    Load(kScreens[1], kModernCar);
    AfterASplit(1, ONE);
    CatsEye_SetWrongWayTimerForTests(0, 15);
    ExpectGolden(Frame(1), "osd_wrong_way");
    EXPECT_EQ(CatsEye_GetWrongWayTimer(0), 14);
}

// The finish: the finish text over the display, the marker at the top of the bar.
TEST_F(OsdFramesTest, TheFinish)
{
    Load(kScreens[1], kModernCar);
    AfterASplit(1, 0);
    output += CaptureOutput([] { OnPlayerFinished(0); });
    ExpectGolden(Frame(1), "osd_finish");
    EXPECT_TRUE(Osd_IsFinishShown(0));
}

} // namespace
