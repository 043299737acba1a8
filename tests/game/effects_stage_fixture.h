// Greece's first stage (the surfaces stage, so that the families its surfaces name are the ones
// loaded) on the demo installation with the effects on, drawn on the software device: the first
// player's camera placed by hand behind the car at its start, and the frame drawn through it as
// a race view draws it (the effects queued first), without the on-screen display.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_actor.h"
#include "engine/pc/3d/c3d.h"
#include "engine/pc/3d/cameras.h"
#include "engine/pc/3d/dk_rendr.h"
#include "game/effects/effects.h"
#include "tests/game/demo_stage_screen.h"
#include "tests/support/golden.h"
#include "tools/datakit/surfaces_stage_writer.h"

namespace effects_stage
{

constexpr StageScreen kScreen = {320, 240, 0};

class EffectsStageTest : public DemoStageScreenTest
{
protected:
    void SetUp() override
    {
        DemoStageScreenTest::SetUp();
        datakit::InstallSummary summary;
        output +=
            CaptureOutput([&] { datakit::WriteSurfacesStage(summary, env.Path("disc/game")); });
        // The effects run where the device draws 3D bitmaps, as the configuration's default has it.
        DkSetUse3DBitmaps(1);
        LoadDemoStage(kScreen, 1, GAME_STATE_RACE,
                      [this]
                      {
                          gaTestGameData[GD_STAGE_SELECTION] = 0x01;
                          gaTestGameData[GD_GRAPHICS_OPTIONS] |= 0x40;
                          SetGameData();
                      });
        ASSERT_TRUE(gboDoEffects);
        Effects_SeedForTests(1);
    }

    // A test's own game data bytes, set before the stage loads.
    virtual void SetGameData() {}

    // The first player's camera at (x, y, z) from the car's start, turned down by the pitch
    // (radians) from looking up the road (+z).
    void LookFrom(double x, double y, double z, double dPitch)
    {
        DK_ACTOR* pCamera = gapPlayerCamera[0];
        ASSERT_NE(pCamera, nullptr);
        start = gaCarBody[0].Position;
        DK_MATRIX m = {};
        m.m[0][0] = ONE;
        m.m[1][1] = Fixed(std::cos(dPitch));
        m.m[1][2] = Fixed(std::sin(dPitch));
        m.m[2][1] = Fixed(-std::sin(dPitch));
        m.m[2][2] = Fixed(std::cos(dPitch));
        m.m[3][0] = start.x + Fixed(x);
        m.m[3][1] = start.y + Fixed(y);
        m.m[3][2] = start.z + Fixed(z);
        pCamera->Local = m;
        pCamera->World = m;
    }
    // A point from the car's start.
    DK_VECTOR At(double x, double y, double z) const
    {
        return {start.x + Fixed(x), start.y + Fixed(y), start.z + Fixed(z)};
    }

    // The frame's copy taken, the effects queued by draw, then the scene drawn through the first
    // player's camera as the race's last view draws it; the pixels.
    std::vector<uint8_t> Draw(const std::function<void()>& draw)
    {
        output += CaptureOutput(
            [&]
            {
                Effects_TakeFrameSnapshot(ONE);
                DkSetDrawingFrame(1);
                DkClearTarget();
                DkClearZBuffer();
                DK_ACTOR* pCamera = gapPlayerCamera[0];
                const DK_RECT whole = {0, 0, static_cast<int16_t>(d2d->nWidth),
                                       static_cast<int16_t>(d2d->nHeight)};
                DkSetCameraTransform(pCamera);
                draw();
                DkSetTrackDrawParamA(1);
                DkRender3D(DkGetWorldActor(), pCamera, &whole, gaCarBody[0].paCar,
                           gaCarBody[0].paBodyDummy, 0);
                DkSetDrawingFrame(0);
            });
        return stage::BackRgb();
    }

    void ExpectGolden(const std::vector<uint8_t>& rgb, const std::string& name)
    {
        ExpectGoldenRgb(rgb, d2d->nWidth, d2d->nHeight, DEZOR_GAME_GOLDEN_DIR, name);
    }

    DK_VECTOR start{};
};

} // namespace effects_stage
