// Greece's first stage (the surfaces stage) loaded on the software device with the effects on,
// as the configuration's default has them (the demo installation's first start turns the 3D
// bitmaps off): the camera placed from the car's start, the frame drawn as a race view draws it,
// and golden frames.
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
#include "game/race/interp.h"
#include "tests/game/demo_stage_screen.h"
#include "tests/support/golden.h"
#include "tools/datakit/surfaces_stage_writer.h"

inline constexpr StageScreen kEffectsStageScreen = {320, 240, 0};

class EffectsStageTest : public DemoStageScreenTest
{
protected:
    void SetUp() override
    {
        DemoStageScreenTest::SetUp();
        datakit::InstallSummary summary;
        output += CaptureOutput([&] { WriteStage(summary, env.Path("disc/game")); });
        // The effects run where the device draws 3D bitmaps, as the configuration's default has it.
        DkSetUse3DBitmaps(1);
        LoadDemoStage(kEffectsStageScreen, 1, GAME_STATE_RACE,
                      [this]
                      {
                          gaTestGameData[GD_STAGE_SELECTION] = 0x01;
                          gaTestGameData[GD_GRAPHICS_OPTIONS] |= 0x40;
                          SetGameData();
                      });
        ASSERT_TRUE(gboDoEffects);
        Effects_SeedForTests(1);
    }

    // Further game data bytes of a test's own, set before the stage loads.
    virtual void SetGameData() {}
    // The stage's folder (the surfaces stage, unless a test's fixture has its own variant).
    virtual void WriteStage(datakit::InstallSummary& summary, const std::string& gameDir)
    {
        datakit::WriteSurfacesStage(summary, gameDir);
    }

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

    // A particle of the kind standing still at (x, y, z) from the car's start, of the half size,
    // opacity and image.
    void Place(int nKind, double x, double y, double z, double dSize, uint8_t uAlpha, int nImage)
    {
        EffectParticle* p = Effects_NewParticle(0, nKind, At(x, y, z), {});
        ASSERT_NE(p, nullptr);
        p->xSize = Fixed(dSize);
        p->uAlpha = uAlpha;
        p->uImage = static_cast<uint8_t>(nImage);
        p->uMirror = 0;
        p->uBrightness = 230;
    }

    DK_VECTOR start{};
};
