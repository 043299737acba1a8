// The dirty car on Greece's first stage as the game loads it with the effects on: the data kit's
// car found by its body texture, painted by a scripted run of deposits and hits (golden textures
// in 16 bits, and in 8 bits on a texture of the test's own), a frame of the dirty car, the clean
// copy given back, and ticks on the timer thread handing their deposits to the frames.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pc/3d/c3d.h"
#include "engine/pc/core/dk_timer.h"
#include "engine/pc/display/dk_image.h"
#include "game/effects/effects.h"
#include "game/effects/muddycar.h"
#include "game/effects/surfaces.h"
#include "tests/game/effects_stage_fixture.h"
#include "tools/datakit/muddycar_writer.h"

namespace
{

class MuddyCarFramesTest : public EffectsStageTest
{
protected:
    // Textures at their full size (the reduced ones are not painted): the configuration's
    // texture-reduction byte set.
    void SetGameData() override { gaTestGameData[12] = 1; }
    void SetUp() override
    {
        EffectsStageTest::SetUp();
        MuddyCar_SeedForTests(3);
        // The frame's state, which the frame snapshot takes.
        gDispFrame.nState = GAME_STATE_RACE;
        pBody = DkFindC3dTexture("SUBBODY");
    }

    // The body texture's pixels as RGB (5-6-5 widened), and its size.
    std::vector<uint8_t> BodyRgb()
    {
        std::vector<uint8_t> rgb;
        DK_SURFACE_LOCK lock{};
        if (pBody == nullptr || DkLockSurface(pBody->pSourceSurface, &lock) == nullptr)
            return rgb;
        w = lock.nWidth;
        h = lock.nHeight;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const uint8_t* p = static_cast<const uint8_t*>(lock.pPixels) +
                                   static_cast<size_t>(y) * lock.nPitch + 2 * x;
                const int v = p[0] | p[1] << 8;
                rgb.push_back(static_cast<uint8_t>((v >> 11) * 255 / 31));
                rgb.push_back(static_cast<uint8_t>((v >> 5 & 63) * 255 / 63));
                rgb.push_back(static_cast<uint8_t>((v & 31) * 255 / 31));
            }
        DkUnlockSurface(pBody->pSourceSurface);
        return rgb;
    }

    DK_TEXTURE* pBody = nullptr;
    int w = 0, h = 0;
};

// Twelve frames of mud, dust and snow on every counter at rates across the range, and wall hits
// on every scrape start, each handed over and painted as a race frame does.
void ScriptedRun()
{
    const int32_t axRates[4] = {ONE, Fixed(0.8), ONE, Fixed(0.9)};
    for (int frame = 0; frame < 12; ++frame)
    {
        for (int c = 0; c < 4; ++c)
        {
            MuddyCar_AddMud(0, c, 30 + 6 * frame, axRates[(c + frame) % 4]);
            MuddyCar_AddDust(0, c, 12, axRates[c]);
            MuddyCar_AddSnow(0, c, 9, axRates[c]);
            MuddyCar_CountHit(0, c, ONE);
        }
        MuddyCar_TakeFrame();
        MuddyCar_UpdateAll();
    }
}

TEST_F(MuddyCarFramesTest, TheCarIsFoundAndItsScriptedDirtIsTheGoldenTexture)
{
    ASSERT_NE(pBody, nullptr);
    const MuddyCarState before = MuddyCar_GetStateForTests(0);
    EXPECT_TRUE(before.boIdentified);
    EXPECT_TRUE(gboMuddyCarInitialised[0]);
    EXPECT_TRUE(MuddyCar_GetWheelStateForTests(0).boSwitching);
    const MuddyCarTextureRange range = MuddyCar_GetTextureRange(0);
    EXPECT_LT(range.nLowNo, range.nHighNo);
    const std::vector<uint8_t> clean = BodyRgb();
    ASSERT_EQ(w, 256);
    output += CaptureOutput([] { ScriptedRun(); });
    const std::vector<uint8_t> dirty = BodyRgb();
    EXPECT_NE(dirty, clean);
    EXPECT_GT(MuddyCar_GetStateForTests(0).nUploads, 0);
    ExpectGoldenRgb(dirty, w, h, DEZOR_GAME_GOLDEN_DIR, "muddycar_body_16");

    // A frame of the dirty car from its side (the body's sides carry the whole texture): the
    // camera to the left of the start, turned a quarter to look across the road at the car.
    LookFrom(0.0, 0.0, 0.0, 0.0);
    DK_ACTOR* pCamera = gapPlayerCamera[0];
    DK_MATRIX m = {};
    m.m[0][2] = -ONE;
    m.m[1][1] = ONE;
    m.m[2][0] = ONE;
    m.m[3][0] = start.x - Fixed(5.0);
    m.m[3][1] = start.y + Fixed(0.9);
    m.m[3][2] = start.z;
    pCamera->Local = pCamera->World = m;
    ExpectGolden(Draw([] {}), "muddycar_dirty_car");

    // A replay's start gives the clean body back.
    output += CaptureOutput(
        []
        {
            MuddyCar_RestoreCleanCar(0);
            MuddyCar_TakeFrame();
            MuddyCar_UpdateAll();
        });
    EXPECT_EQ(BodyRgb(), clean);
}

TEST_F(MuddyCarFramesTest, TheScriptedDirtOnAnEightBitTextureIsTheGoldenTexture)
{
    // A 256 x 256 body in a palette of reds and browns, each row band a shade of red.
    std::vector<uint8_t> pixels(256 * 256);
    std::vector<DK_PALETTE_ENTRY> palette(256);
    for (int i = 0; i < 256; ++i)
        palette[i] = {static_cast<uint8_t>(i < 128 ? 100 + i : (i - 100) * 2),
                      static_cast<uint8_t>(i < 128 ? 20 + i / 4 : (i - 100) * 3 / 2),
                      static_cast<uint8_t>(i < 128 ? 20 + i / 4 : i - 100), 0};
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            pixels[y * 256 + x] = static_cast<uint8_t>(x % 64 == 0 ? 2 : 40 + y / 4);
    const std::string text = datakit::MuddyRegionText(0);
    MuddyCarRegions regions{};
    output += CaptureOutput(
        [&]
        {
            MuddyCar_ReadRegions(text.data(), static_cast<uint32_t>(text.size()), 0, &regions);
            MuddyCar_AttachCanvasForTests(0, 0, {pixels.data(), 256, 256, 256, 8}, palette.data(),
                                          6, FALSE, regions);
            ScriptedRun();
        });
    std::vector<uint8_t> rgb;
    for (uint8_t p : pixels)
        rgb.insert(rgb.end(), {palette[p].red, palette[p].green, palette[p].blue});
    ExpectGoldenRgb(rgb, 256, 256, DEZOR_GAME_GOLDEN_DIR, "muddycar_body_8");
}

// Car type 13 on the same stage: its body texture is named "CELBOD".
class CarTypeThirteenFramesTest : public MuddyCarFramesTest
{
protected:
    void SetGameData() override
    {
        MuddyCarFramesTest::SetGameData();
        gaTestGameData[PlayerByte(0, PI_CAR_TYPE)] = 13;
    }
};

TEST_F(CarTypeThirteenFramesTest, ItsBodyIsFoundByItsOwnNameAndGetsDirty)
{
    ASSERT_EQ(gaLoadedCar[0].nCarType, 13);
    pBody = DkFindC3dTexture("CELBOD");
    ASSERT_NE(pBody, nullptr);
    EXPECT_TRUE(MuddyCar_GetStateForTests(0).boIdentified);
    const std::vector<uint8_t> clean = BodyRgb();
    ASSERT_EQ(w, 256);
    output += CaptureOutput([] { ScriptedRun(); });
    EXPECT_NE(BodyRgb(), clean);
    EXPECT_GT(MuddyCar_GetStateForTests(0).nUploads, 0);
}

// Ticks on the timer thread throw mud off wet wheels and add deposits and hits, while the main
// thread hands them over inside the critical section and paints: the car gets dirty, and what
// the ticks added arrives whole.
constexpr int kTicks = 60;
std::atomic<int> gnTicks{0};

int32_t MudTick(void)
{
    const int n = gnTicks.load();
    if (n >= kTicks)
        return 0;
    CarBody& body = gaCarBody[0];
    CarMechanics& mech = gaCarMechanics[0];
    for (int w = 0; w < CAR_WHEELS; ++w)
    {
        body.WheelOnGround[w] = 1;
        body.PointOffGround[w] = 0;
        mech.WheelSurface[w] = SURFACE_WET_MUD1;
        mech.WheelSlipOut[w] = 3 * ONE;
        mech.WheelSideSpeed[w] = ONE;
    }
    Effects_StepAll();
    Effects_UpdateAll();
    MuddyCar_AddMud(0, MUDDYCAR_LEFT, 12, ONE);
    MuddyCar_CountHit(0, n & 3, ONE);
    gnTicks.store(n + 1);
    return 0;
}

TEST_F(MuddyCarFramesTest, TicksOnTheTimerThreadHandTheirDirtToTheFrames)
{
    ASSERT_NE(pBody, nullptr);
    const std::vector<uint8_t> clean = BodyRgb();
    gnTicks = 0;
    ASSERT_TRUE(DkStartTimerProcedure(5, MudTick, 200));
    int nHits = 0;
    for (int nAfter = 0; nAfter < 2;)
    {
        if (gnTicks.load() >= kTicks)
            ++nAfter;
        DkEnterCriticalSection();
        Effects_TakeFrameSnapshot(DkGetTickFraction());
        MuddyCar_TakeFrame();
        DkExitCriticalSection();
        const MuddyCarState s = MuddyCar_GetStateForTests(0);
        nHits += s.anHits[0] + s.anHits[1] + s.anHits[2] + s.anHits[3];
        Effects_Update();
    }
    DkStopTimerProcedure();
    EXPECT_NE(BodyRgb(), clean);
    EXPECT_GT(MuddyCar_GetStateForTests(0).nUploads, 0);
    EXPECT_GT(nHits, 0);
}

} // namespace
