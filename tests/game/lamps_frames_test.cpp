// The car lamps and shadows drawn on the software device into Greece's surfaces stage, golden
// frames: the shadow of four, seven and eleven points under a low sun, on the flat and on a climb
// (the stage's variant that climbs through its start, its sun record's low sun), a night car's
// lamps with their glows, a braking car's trails and dimmed lamps. The camera stands behind the car
// at its start, looking up the road over it.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_actor.h"
#include "engine/include/dk_ff.h"
#include "engine/pc/3d/dk_shad.h"
#include "engine/pc/3d/dk_tri.h"
#include "game/effects/effects_internal.h"
#include "game/effects/lights.h"
#include "game/effects/randfrac.h"
#include "game/effects/shadows.h"
#include "game/effects/sun.h"
#include "game/effects/trails.h"
#include "game/effects/weather.h"
#include "game/race/cameras.h"
#include "game/race/display.h"
#include "game/race/interp.h"
#include "game/race/pertick.h"
#include "game/race/stageinfo.h"
#include "tests/game/effects_stage_fixture.h"
#include "tools/datakit/surfaces_stage_writer.h"

namespace
{

class LampsFramesTest : public EffectsStageTest
{
protected:
    void SetUp() override
    {
        EffectsStageTest::SetUp();
        Lights_ResetForTests();
        Lights_ResetTrailsForTests(1);
        Effects_SetRandomFractionsForTests(nullptr, 0);
        // Two ticks and the frame's blend place the car's actors as a race frame finds them.
        output += CaptureOutput(
            []
            {
                UpdateMechanics();
                UpdateMechanics();
                InterpolateSceneForDisplay(ONE);
                // The world matrices a frame's drawing leaves, which the lamps take.
                DkUpdateActorMatrix(gaCarBody[0].paBodyDummy);
                DkUpdateActorMatrix(gaCarBody[0].paCar);
            });
    }
    void TearDown() override
    {
        Sun_SetVector(50 * ONE, 75 * ONE, 75 * ONE);
        Sun_SetStrengthForTests(ONE);
        EffectsStageTest::TearDown();
    }
    // The camera behind the car, its view's heading the frame's.
    void Behind(double dHeight = 1.6, double dPitch = 0.12, double dBack = 6.5)
    {
        LookFrom(0.0, dHeight, -dBack, dPitch);
        gaPlayerView[0].View.View = gapPlayerCamera[0]->World;
    }
    void Lamps(bool boBrake, bool boLights, bool boReversing)
    {
        CarBody& b = gaCarBody[0];
        b.BrakeLamp = boBrake ? 1 : 0;
        b.WetStage = boLights ? 1 : 0;
        b.Reversing = boReversing ? 1 : 0;
        output += CaptureOutput([&] { InitialiseAllLights(&b, 0); });
    }
    // The frame's copy, the lamps placed and queued in view 0.
    static void DrawLamps()
    {
        Lights_Update(&gaCarBody[0], &gaCarMechanics[0], 0);
        Lights_Render(&gaCarBody[0], &gaCarMechanics[0], 0);
    }
};

// A low sun from the car's front left: a footprint alone (no sun strength), the car on its side
// (seven points) and upright (eleven).
TEST_F(LampsFramesTest, ShadowsOfFourSevenAndElevenPointsUnderALowSun)
{
    Behind(4.5, 0.5);
    struct Case
    {
        const char* pszName;
        int32_t xStrength;
        bool boOnItsSide;
        int nShape;
    };
    const Case kCases[] = {
        {"lamps_shadow_4", 0, false, DK_SHADOW_QUAD},
        {"lamps_shadow_7", ONE + ONE / 2, true, DK_SHADOW_RING6},
        {"lamps_shadow_11", ONE + ONE / 2, false, DK_SHADOW_RING10},
    };
    // The car's up row as the shadows take it (the display's copy once the frame has blended).
    DK_VECTOR& upRow = gaCarBody[0].DisplayRow[1];
    const DK_VECTOR up = upRow;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        Sun_SetVector(-80 * ONE, 25 * ONE, 55 * ONE);
        Sun_SetStrengthForTests(c.xStrength);
        output += CaptureOutput([] { InitialiseShadows(); });
        upRow = c.boOnItsSide ? DK_VECTOR{ONE * 19 / 20, ONE / 5, 0} : up;
        const std::vector<uint8_t> rgb = Draw(
            []
            {
                Shadow_UpdateAll();
                Shadow_DrawAll(0);
            });
        upRow = up;
        EXPECT_EQ(gaCarShadow[gaCarBody[0].nCarNumber].nShape, c.nShape);
        ExpectGolden(rgb, c.pszName);
    }
}

// The surfaces stage climbing through the car's start, its sun record a low sun ahead of the car
// and to its left: the stage's load reads the record, and each shadow is cast back and to the
// right, down the slope.
class SlopeShadowFramesTest : public LampsFramesTest
{
protected:
    // The camera at (x, y, z) from the car's start, looking at (tx, ty, tz) from it, level.
    void LookAt(double x, double y, double z, double tx, double ty, double tz)
    {
        DK_ACTOR* pCamera = gapPlayerCamera[0];
        ASSERT_NE(pCamera, nullptr);
        start = gaCarBody[0].Position;
        const double sx = start.x / 65536.0, sy = start.y / 65536.0, sz = start.z / 65536.0;
        stage::Look(pCamera, sx + x, sy + y, sz + z, sx + tx, sy + ty, sz + tz);
        pCamera->World = pCamera->Local;
        gaPlayerView[0].View.View = pCamera->World;
    }
    void WriteStage(datakit::InstallSummary& summary, const std::string& gameDir) override
    {
        datakit::WriteSlopedSurfacesStage(summary, gameDir);
    }
};

// The height data's road, flat across, runs straight along z between its rows of vertices (every
// 8.0): the ground under a point on it.
double RoadGround(const datakit::StageRoad& road, double z)
{
    constexpr double kRows = 8.0;
    const double z0 = std::floor(z / kRows) * kRows;
    const double t = (z - z0) / kRows;
    return road.Height(z0) + (road.Height(z0 + kRows) - road.Height(z0)) * t;
}

// On the climb under the stage's low sun, seen from behind the car's right where the shadow
// falls: the footprint alone (no sun strength), the car on its side (seven points) and upright
// (eleven). The car stands where the grade steepens (the height data's rows meet under it), so
// its own plane is not the ground's: each point settles onto the ground under it, its height the
// data kit's own road there, and the tail behind the car lies lower than the footprint's front.
TEST_F(SlopeShadowFramesTest, ShadowsOfFourSevenAndElevenPointsOnASlopeUnderALowSun)
{
    // The record's sun: 8 degrees up (the strongest shadow), ahead and to the left.
    EXPECT_EQ(Sun_GetStrength(), ONE + ONE / 2);
    const DK_VECTOR sun = *Sun_GetVector();
    EXPECT_LT(sun.x, 0);
    EXPECT_GT(sun.z, 0);
    EXPECT_LT(sun.y, 15 * ONE);
    const datakit::StageRoad road = datakit::SlopedSurfacesRoad();
    const double dStartZ = gaCarBody[0].Position.z / 65536.0;
    ASSERT_GT(dStartZ, datakit::kSlopeFrom);
    ASSERT_LT(dStartZ, datakit::kSlopeTo) << "the car starts on the climb";
    // From behind the car's right, over where the shadow falls.
    LookAt(2.6, 4.2, -5.2, 0.9, -0.8, -1.2);
    struct Case
    {
        const char* pszName;
        int32_t xStrength;
        bool boOnItsSide;
        int nShape;
        int nPoints;
    };
    const Case kCases[] = {
        {"shadow_slope_4", 0, false, DK_SHADOW_QUAD, 4},
        {"shadow_slope_7", ONE + ONE / 2, true, DK_SHADOW_RING6, 7},
        {"shadow_slope_11", ONE + ONE / 2, false, DK_SHADOW_RING10, 11},
    };
    DK_VECTOR& upRow = gaCarBody[0].DisplayRow[1];
    const DK_VECTOR up = upRow;
    const int nCar = gaCarBody[0].nCarNumber;
    ASSERT_GE(nCar, 0);
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        Sun_SetVector(sun.x, sun.y, sun.z);
        Sun_SetStrengthForTests(c.xStrength);
        output += CaptureOutput([] { InitialiseShadows(); });
        upRow = c.boOnItsSide ? DK_VECTOR{ONE * 19 / 20, ONE / 5, 0} : up;
        // The ground following moves a point at most 0.5 a pass: a few passes settle it.
        for (int nPass = 0; nPass < 4; ++nPass)
            Shadow_UpdateAll();
        const std::vector<uint8_t> rgb = Draw(
            []
            {
                Shadow_UpdateAll();
                Shadow_DrawAll(0);
            });
        upRow = up;
        const DK_SHADOW& shadow = gaCarShadow[nCar];
        EXPECT_EQ(shadow.nShape, c.nShape);
        double dLowest = 1e9, dHighest = -1e9;
        for (int k = 0; k < c.nPoints; ++k)
        {
            const DK_VECTOR& p = shadow.aPoints[k];
            const double x = p.x / 65536.0, y = p.y / 65536.0, z = p.z / 65536.0;
            EXPECT_NEAR(y, RoadGround(road, z), 0.01) << "point " << k << " at " << x << ", " << z;
            dLowest = std::min(dLowest, y);
            dHighest = std::max(dHighest, y);
        }
        EXPECT_GT(dHighest - dLowest, 0.5) << "the shadow lies along the slope";
        ExpectGolden(rgb, c.pszName);
    }
}

// At night the car's tail lamps, brake lamps and reversing lamps lit, with their glows.
class NightLampsFramesTest : public LampsFramesTest
{
protected:
    void SetGameData() override { gaTestGameData[35] = 0x80; }
};

TEST_F(NightLampsFramesTest, ANightCarsLampsWithTheirGlows)
{
    ASSERT_EQ(StageInfo_GetLight(), 8);
    ASSERT_NE(gpBrakeGlowTexture, nullptr);
    ASSERT_NE(gpHeadGlowTexture, nullptr);
    Behind(0.9, 0.04, 4.0);
    Lamps(true, true, true);
    ExpectGolden(Draw(DrawLamps), "lamps_night_glows");
    EXPECT_GT(Lights_GetDrawRecordForTests().nGlows, 0);
}

TEST_F(NightLampsFramesTest, DimmedLamps)
{
    Behind(0.9, 0.04, 4.0);
    Lamps(true, true, false);
    gaDamage[gaCarBody[0].nCarNumber].DamageValue[4] = ONE / 2;
    ExpectGolden(Draw(DrawLamps), "lamps_dimmed");
    EXPECT_TRUE(Lights_IsDimForTests(gaCarBody[0].nCarNumber));
}

// Under the trail option a braking car driven up the road leaves two red ribbons behind it.
TEST_F(LampsFramesTest, ABrakingCarsTrails)
{
    gaTestGameData[38] |= 2;
    Behind();
    Lamps(true, false, false);
    // The body model, which carries the drawn body and its lamps.
    DK_ACTOR* pBody = gaCarBody[0].paCar;
    ASSERT_NE(pBody, nullptr);
    const int32_t z0 = pBody->Local.m[3][2], x0 = pBody->Local.m[3][0];
    // Twenty frames of the car coming up the road toward its start, 0.25 a frame, weaving a
    // little (the frames' lamps placed, not drawn; each frame's drawing records where the car
    // was).
    for (int f = 0; f <= 20; ++f)
    {
        pBody->Local.m[3][2] = z0 + (f - 20) * (ONE / 4);
        pBody->Local.m[3][0] = x0 + static_cast<int32_t>(std::sin(f * 0.4) * ONE / 8);
        DkMarkActorDirty(pBody);
        DkUpdateActorMatrix(pBody);
        if (f == 20)
            break;
        output += CaptureOutput(
            [&]
            {
                Effects_TakeFrameSnapshot(ONE);
                Lights_Update(&gaCarBody[0], &gaCarMechanics[0], 0);
                DK_VECTOR at;
                FfMatGetPosition(&at, &pBody->Local);
                Lights_SetTrailCarPosition(&at);
            });
    }
    ExpectGolden(Draw(DrawLamps), "lamps_brake_trails");
    EXPECT_GT(Lights_GetTrailDrawRecordForTests().nSegments, 0);
}

} // namespace
