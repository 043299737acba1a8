// The effects drawn on the software device into Greece's first stage (the surfaces stage, so that
// the families its surfaces name are the ones loaded), golden frames: the particles of dust,
// gravel and a splash with the data kit's images, a tyre-mark strip fading at its tail, sparks
// off a wall, and the two fade rectangles. The camera stands behind the car at its start; the
// frame is the scene through it as a race view draws it (the effects queued first), without the
// on-screen display.
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_actor.h"
#include "engine/pc/3d/c3d.h"
#include "engine/pc/3d/cameras.h"
#include "engine/pc/3d/dk_fog.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/core/dk_timer.h"
#include "game/effects/effects.h"
#include "game/effects/randfrac.h"
#include "game/effects/sky.h"
#include "game/effects/sparks.h"
#include "game/effects/sun.h"
#include "game/effects/surfaces.h"
#include "game/effects/weather.h"
#include "game/race/stageinfo.h"
#include "game/race/interp.h"
#include "game/vehicle/trigger.h"
#include "tests/game/effects_stage_fixture.h"
#include "tests/support/golden.h"
#include "tools/datakit/surfaces_stage_writer.h"

namespace
{

using EffectsFramesTest = EffectsStageTest;

// Four dust puffs across the top, a row of grey gravel in the middle and the droplets of a
// splash below, each with its family's images in turn.
TEST_F(EffectsFramesTest, DustGravelAndASplash)
{
    ASSERT_NE(Effects_GetFamilyImage(EF_DUST, 0), nullptr);
    ASSERT_NE(Effects_GetFamilyImage(EF_GREY_GRAVEL, 0), nullptr);
    ASSERT_NE(Effects_GetFamilyImage(EF_SPLASH, 0), nullptr);
    // Behind the car, looking up the road over it; the particles this side of it.
    LookFrom(0.0, 1.2, -7.0, 0.08);
    for (int k = 0; k < 4; ++k)
    {
        const double x = -2.7 + 1.8 * k;
        Place(PK_DUST, x, 1.9, -2.5, 0.45, static_cast<uint8_t>(110 + 40 * k), 2 * k);
        Place(PK_GREY_GRAVEL, x, 1.1, -2.5, 0.2, 255, 2 * k);
        Place(PK_SPLASH, x, 0.4, -2.5, 0.4, 200, 2 * k);
    }
    ExpectGolden(Draw([] { Effects_DrawAll(0); }), "effects_dust_gravel_splash");
}

// A strip of 40 marks laid on consecutive ticks running away from the camera, the oldest at the
// far end: the last ten, past 1,240 ticks, fade to nothing at its tail.
TEST_F(EffectsFramesTest, AMarkStripFadingAtItsTail)
{
    // Above the road behind the car, looking down it: the strip runs from beside the camera up
    // the road, on the road's surface beside the car.
    LookFrom(0.0, 1.8, -8.0, 0.3);
    WheelMarks& marks = gaWheelMarks[0][0];
    constexpr int kMarks = 40;
    const double y = Units(gaCarBody[0].ContactPoint[0].y - start.y) + 0.01;
    for (int k = 0; k < kMarks; ++k)
    {
        // k = 0 the newest, nearest the camera.
        TyreMarkRecord& r = marks.aRecords[kMarks - 1 - k];
        const double z = -5.5 + 0.3 * k;
        const double x = -1.6 + 0.4 * std::sin(z * 0.5);
        r.Left = At(x - 0.12, y, z);
        r.Right = At(x + 0.12, y, z);
        r.nAge = 1212 + k;
        r.uIntensity = 255;
        r.nActive = 1;
        r.nFrame = 500 - k;
        r.auColour[0] = r.auColour[1] = r.auColour[2] = 2;
    }
    marks.nNewest = kMarks - 1;
    ExpectGolden(Draw([] { Effects_DrawTyreMarks(0); }), "effects_mark_strip_fading");
}

// A car scraping a wall to its left: the sparks of three frames thrown off along the wall,
// seen from close by.
TEST_F(EffectsFramesTest, SparksOffAWall)
{
    LookFrom(-2.2, 0.45, -4.7, 0.0);
    InitialiseSparks();
    Sparks_SeedForTests(5);
    gaWallImpact[0] = {ONE, {-ONE, 0, 0}, At(-2.0, 0.3, -3.2), {0, 0, Fixed(0.02)}, 1};
    for (int f = 0; f < 3; ++f)
    {
        output += CaptureOutput([] { Effects_TakeFrameSnapshot(ONE); });
        Sparks_SpawnForCar(0);
        Sparks_Update();
    }
    gaWallImpact[0].nActive = 0;
    ExpectGolden(Draw([] { Sparks_DrawForView(0); }), "effects_sparks_off_a_wall");
    EXPECT_GT(Sparks_GetDrawnForTests(), 0);
}

// The fade rectangles over the middle of the screen: black at level 100 (alpha 200), white at
// level 150 (alpha 150).
TEST_F(EffectsFramesTest, BothFades)
{
    LookFrom(0.0, 1.2, -7.0, 0.08);
    const DK_RECT rect = {40, 30, 240, 180};
    const int nCar = gaCarBody[0].nCarNumber;
    ASSERT_GE(nCar, 0);
    struct Case
    {
        const char* pszName;
        uint8_t uLevel;
        int32_t nWhite;
    };
    for (const Case& c : {Case{"effects_fade_black", 100, 0}, Case{"effects_fade_white", 150, 1}})
    {
        SCOPED_TRACE(c.pszName);
        gaDisplayFadeLevel[nCar] = c.uLevel;
        gaCarMechanics[0].FadeToWhite = c.nWhite;
        ExpectGolden(Draw([&] { Effects_DrawFadeRect(0, &rect); }), c.pszName);
    }
    gaDisplayFadeLevel[nCar] = 0;
    gaCarMechanics[0].FadeToWhite = 0;
}

// The ticks on the timer thread step the effects of a car sliding through the mud and scraping
// a wall (its particles thrown and moved, its marks laid, its wall-impact record raised and
// cleared) while this thread takes the frame's copy inside the critical section and draws it:
// the frames see the particles, the marks and the sparks, and under ThreadSanitizer no access of
// the two threads races.
std::atomic<int> gnEffectsTicks{0};
constexpr int kEffectsTicks = 150;
static_assert(kEffectsTicks % 2 == 0, "the last tick (an odd one) scrapes the wall");

int EffectsTick()
{
    const int n = gnEffectsTicks++;
    if (n >= kEffectsTicks)
        return 0;
    CarBody& body = gaCarBody[0];
    CarMechanics& mech = gaCarMechanics[0];
    // A tick's move up the road, the wheels sliding in the mud; a wall scraped every other tick,
    // the last tick among them.
    constexpr int32_t kStep = ONE / 4;
    body.Position.z += kStep;
    for (int w = 0; w < CAR_POINTS; ++w)
        body.ContactPoint[w].z += kStep;
    for (int w = 0; w < CAR_WHEELS; ++w)
    {
        body.WheelOnGround[w] = 1;
        body.PointOffGround[w] = 0;
        mech.WheelSurface[w] = SURFACE_WET_MUD1;
        mech.WheelSlipOut[w] = 3 * ONE;
        mech.WheelSideSpeed[w] = ONE;
    }
    gaWallImpact[0] = {ONE, {0, 0, -ONE}, body.ContactPoint[1], {0, 0, kStep}, n & 1};
    Effects_StepAll();
    Effects_UpdateAll();
    return 0;
}

TEST_F(EffectsFramesTest, TheTicksStepTheEffectsBesideTheFramesThatDrawThem)
{
    LookFrom(0.0, 1.8, -8.0, 0.15);
    InitialiseSparks();
    gnEffectsTicks = 0;
    ASSERT_TRUE(DkStartTimerProcedure(5, EffectsTick, 200));
    int nFrames = 0, nParticles = 0, nMarks = 0, nSparks = 0;
    // Frames are drawn while the ticks run, however many the machine manages, and then three
    // more on what the last tick left (its wall scraped), so that a spark thrown in the first of
    // them is drawn in the third whatever the two threads' pace.
    for (int nAfter = 0; nAfter < 3;)
    {
        if (gnEffectsTicks >= kEffectsTicks)
            ++nAfter;
        // Not captured: a report of ThreadSanitizer's goes to standard error.
        DkEnterCriticalSection();
        Effects_TakeFrameSnapshot(DkGetTickFraction());
        DkExitCriticalSection();
        DkSetDrawingFrame(1);
        DkClearTarget();
        DkClearZBuffer();
        Effects_Update();
        Effects_Draw(0);
        const EffectsDrawRecord r = Effects_GetDrawRecordForTests();
        nParticles = std::max(nParticles, r.anParticles[0]);
        nMarks = std::max(nMarks, r.nMarkQuads);
        nSparks = std::max(nSparks, Sparks_GetDrawnForTests());
        const DK_RECT whole = {0, 0, static_cast<int16_t>(d2d->nWidth),
                               static_cast<int16_t>(d2d->nHeight)};
        DkSetTrackDrawParamA(1);
        DkRender3D(DkGetWorldActor(), gapPlayerCamera[0], &whole, gaCarBody[0].paCar,
                   gaCarBody[0].paBodyDummy, 0);
        DkSetDrawingFrame(0);
        ++nFrames;
    }
    DkStopTimerProcedure();
    EXPECT_GT(nFrames, 0);
    EXPECT_GT(nParticles, 0);
    EXPECT_GT(nMarks, 0);
    EXPECT_GT(nSparks, 0);
}

// ---- The sky and the weather ----

class SkyFramesTest : public EffectsFramesTest
{
protected:
    void SetUp() override
    {
        EffectsFramesTest::SetUp();
        gboEffectsCapable = TRUE;
        Sky_ResetForTests();
        Weather_ResetForTests();
        Sun_ResetForTests();
    }
    void TearDown() override
    {
        Sky_ResetForTests();
        Weather_ResetForTests();
        Sun_ResetForTests();
        output += CaptureOutput([] { DkDisableFog(); });
        StageInfo_SetWeatherForTests(0, 0);
        EffectsFramesTest::TearDown();
    }
    DK_RECT Whole() const
    {
        return {0, 0, static_cast<int16_t>(d2d->nWidth), static_cast<int16_t>(d2d->nHeight)};
    }
    DK_VECTOR SkyPoint() const
    {
        const DK_MATRIX& m = gapPlayerCamera[0]->World;
        return {m.m[3][0], m.m[3][1], m.m[3][2]};
    }
    void SetUpWeather(int nWeather, int nSeverity)
    {
        StageInfo_SetWeatherForTests(nWeather, nSeverity);
        output +=
            CaptureOutput([&] { InitialiseWeather(gapPlayerCamera[0], nWeather, nSeverity); });
    }
};

// The sun straight ahead and then off to the upper left: the chain runs from the sun through the
// screen's centre; the glare whitens the view only while the sun stands within 20 pixels of it.
TEST_F(SkyFramesTest, TheLensFlareCentredAndOffCentre)
{
    LookFrom(0.0, 1.2, -7.0, 0.0);
    output += CaptureOutput([] { Sky_LoadLensFlare(); });
    // The frame before showed the sun: its pixel white.
    Sky_SetSampleForTests(0xFFFFFF);
    struct Case
    {
        const char* name;
        double x, y;
        bool boGlare;
    } kCases[] = {{"sky_flare_centred", 0.0, 0.0, true},
                  {"sky_flare_off_centre", -40.0, 30.0, false}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        Sun_SetVector(Fixed(c.x), Fixed(c.y), 100 * ONE);
        const DK_RECT rect = Whole();
        const DK_VECTOR sky = SkyPoint();
        ExpectGolden(Draw([&] { Sky_DrawLensFlare(&rect, gapPlayerCamera[0], &sky); }), c.name);
        const SkyFlare& f = *Sky_GetFlareForTests();
        EXPECT_EQ(f.uGlareAlpha != 0, c.boGlare);
        EXPECT_GT(f.uChainAlpha, 0);
        // Each element on the line from the sun through the centre, at its factor / 10 of the way.
        const double cx = d2d->nWidth / 2.0, cy = d2d->nHeight / 2.0;
        const double sx = f.axSun[0] / 65536.0, sy = f.axSun[1] / 65536.0;
        const double factors[SKY_FLARE_ELEMENTS] = {-2.4, 2.7,  3.6,  3.2,  5.2,  6.8,  9.0,
                                                    10.1, 10.6, 10.5, 12.1, 14.8, 17.2, 0};
        for (int i = 0; i < SKY_FLARE_ELEMENTS; ++i)
        {
            EXPECT_NEAR(f.axElement[i][0] / 65536.0, sx + (cx - sx) * factors[i] / 10, 0.01) << i;
            EXPECT_NEAR(f.axElement[i][1] / 65536.0, sy + (cy - sy) * factors[i] / 10, 0.01) << i;
        }
    }
}

// Without the test's sample, the flare sees what the device drew: frames drawn and flipped in
// turn, each flip reading the finished frame at the sun's point for the next frame's draw. A sun
// set low enough for the road ahead to cover it reads the road, and no frame draws a chain.
// Raised into the sky up to the left: the first frame's sample is still the road's (from the flip
// before, at the old point), so it draws the sun and halo alone; its flip reads the sun's white, so
// the second frame turns the fade on (its chain alpha still from the hidden fade) and the third
// draws the chain: the same frame as the test's white sample gave.
TEST_F(SkyFramesTest, TheFlipsSampleOfTheFinishedFrameShowsOrHidesTheChain)
{
    LookFrom(0.0, 1.2, -7.0, 0.0);
    output += CaptureOutput([] { Sky_LoadLensFlare(); });
    ASSERT_TRUE(d2d->boFullScreen) << "the full-screen flip samples the frame";
    Sky_SetSampleForTests(-1);
    const DK_RECT rect = Whole();
    const DK_VECTOR sky = SkyPoint();
    const auto frame = [&]
    {
        std::vector<uint8_t> rgb =
            Draw([&] { Sky_DrawLensFlare(&rect, gapPlayerCamera[0], &sky); });
        output += CaptureOutput([] { DkFlip(); });
        return rgb;
    };
    struct Step
    {
        int32_t xFade;
        uint8_t uChainAlpha;
        bool boChain;
    };
    Sun_SetVector(0, -30 * ONE, 100 * ONE);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        frame();
        EXPECT_EQ(Sky_GetFlareForTests()->xFade, 0);
        EXPECT_EQ(Sky_GetFlareForTests()->nDrawn, 2) << "the sun and halo, under the road";
    }
    EXPECT_NE(DkGetLastSample(), 0xFFFFFFu) << "the road's pixel";

    Sun_SetVector(-40 * ONE, 30 * ONE, 100 * ONE);
    const Step kInView[] = {{0, 0, false}, {ONE, 0, false}, {ONE, 255, true}};
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < std::size(kInView); ++i)
    {
        SCOPED_TRACE(i);
        rgb = frame();
        const SkyFlare& f = *Sky_GetFlareForTests();
        EXPECT_EQ(f.xFade, kInView[i].xFade);
        EXPECT_EQ(f.uChainAlpha, kInView[i].uChainAlpha);
        EXPECT_EQ(f.nDrawn > 2, kInView[i].boChain) << f.nDrawn;
    }
    ExpectGolden(rgb, "sky_flare_off_centre");
}

// A sun behind the camera or hidden in the last frame draws no chain; a hidden one turns the
// fade off until the sun shows again.
TEST_F(SkyFramesTest, AHiddenSunDrawsNoChain)
{
    LookFrom(0.0, 1.2, -7.0, 0.0);
    output += CaptureOutput([] { Sky_LoadLensFlare(); });
    const DK_RECT rect = Whole();
    const DK_VECTOR sky = SkyPoint();
    Sky_SetSampleForTests(0xFFFFFF);
    Sun_SetVector(0, Fixed(10), -100 * ONE);
    output += CaptureOutput([&] { Sky_DrawLensFlare(&rect, gapPlayerCamera[0], &sky); });
    EXPECT_EQ(Sky_GetFlareForTests()->nDrawn, 0);
    // In front, but the last frame's pixel there was the scene's: the sun and halo only.
    Sun_SetVector(0, Fixed(10), 100 * ONE);
    Sky_SetSampleForTests(0x808080);
    output += CaptureOutput([&] { Sky_DrawLensFlare(&rect, gapPlayerCamera[0], &sky); });
    EXPECT_EQ(Sky_GetFlareForTests()->nDrawn, 2);
    EXPECT_EQ(Sky_GetFlareForTests()->xFade, 0);
    // The next frame's alphas start from the hidden fade.
    Sky_SetSampleForTests(0xFFFFFF);
    output += CaptureOutput([&] { Sky_DrawLensFlare(&rect, gapPlayerCamera[0], &sky); });
    EXPECT_EQ(Sky_GetFlareForTests()->uChainAlpha, 0);
    EXPECT_EQ(Sky_GetFlareForTests()->xFade, ONE);
    output += CaptureOutput([&] { Sky_DrawLensFlare(&rect, gapPlayerCamera[0], &sky); });
    EXPECT_GT(Sky_GetFlareForTests()->nDrawn, 2);
}

// The moon, the stars and the odd one out, turned so that the fixed group stands ahead.
TEST_F(SkyFramesTest, TheNightSky)
{
    LookFrom(0.0, 1.2, -7.0, -0.25);
    output += CaptureOutput([] { Sky_LoadNightSky(); });
    Sky_GetNightForTests()->uFrameTurn = static_cast<uint32_t>(16384 - 2670) << 16;
    const DK_RECT rect = Whole();
    const DK_VECTOR sky = SkyPoint();
    ExpectGolden(Draw([&] { Sky_DrawNightSky(&rect, gapPlayerCamera[0], &sky); }), "sky_night");
}

// Rain and snow of the storm's severity after a few frames of wind.
TEST_F(SkyFramesTest, RainAndSnow)
{
    LookFrom(0.0, 1.2, -7.0, 0.08);
    for (const auto& [nWeather, name] :
         {std::pair{WEATHER_RAIN, "weather_rain"}, std::pair{WEATHER_SNOW, "weather_snow"}})
    {
        SCOPED_TRACE(name);
        SetUpWeather(nWeather, 3);
        if (nWeather == WEATHER_SNOW)
        {
            ASSERT_NE(Weather_GetSnowTexture(), nullptr);
        }
        for (int k = 0; k < 30; ++k)
        {
            Weather_UpdateWind();
            Weather_Move(gapPlayerCamera[0], 0);
        }
        const std::string golden = name;
        ExpectGolden(Draw([] { Weather_Draw(0); }), golden);
    }
}

// The fog of rain at each severity, and of the fog weather.
TEST_F(SkyFramesTest, FogAtEachSeverity)
{
    LookFrom(0.0, 1.8, -8.0, 0.05);
    struct Case
    {
        int nWeather, nSeverity;
        const char* name;
    } kCases[] = {{WEATHER_RAIN, 1, "weather_fog_rain_1"},
                  {WEATHER_RAIN, 2, "weather_fog_rain_2"},
                  {WEATHER_RAIN, 3, "weather_fog_rain_3"},
                  {WEATHER_FOG, 1, "weather_fog"}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        SetUpWeather(c.nWeather, c.nSeverity);
        ExpectGolden(Draw([] {}), c.name);
    }
}

// A storm's flash at its brightest (pattern 1, counter 3: alpha 180).
TEST_F(SkyFramesTest, ALightningFlash)
{
    LookFrom(0.0, 1.2, -7.0, 0.08);
    SetUpWeather(WEATHER_RAIN, 3);
    for (int i = 0; i < EFFECTS_RANDOM_FRACTIONS; ++i)
        Effects_SetRandomFractionForTests(i, ONE);
    for (int k = 0; k < 3; ++k)
        Weather_UpdateLightning();
    ASSERT_EQ(Weather_GetFlashAlpha(), 180);
    ExpectGolden(Draw([] { Weather_DrawLightning(); }), "weather_lightning");
}

// The car in the ford: the view tinted after two seconds in the water, bubbles rising.
TEST_F(SkyFramesTest, TheViewInWater)
{
    LookFrom(0.0, 1.2, -7.0, 0.08);
    for (int w = 0; w < CAR_WHEELS; ++w)
        gaCarMechanics[0].WheelSurface[w] = SURFACE_SHALLOW_WATER;
    const DK_RECT rect = Whole();
    std::vector<uint8_t> rgb;
    for (int f = 0; f < 50; ++f)
        rgb = Draw([&] { Effects_DrawWaterView(&rect, gapPlayerCamera[0], 0); });
    EXPECT_EQ(Sky_GetWaterDepthForTests(0), 50);
    EXPECT_GT(Sky_GetBubblesForTests(), 0);
    ExpectGolden(rgb, "sky_water_view");
    // Out of the water the tint goes at once.
    for (int w = 0; w < CAR_WHEELS; ++w)
        gaCarMechanics[0].WheelSurface[w] = SURFACE_DRY_GREY_GRAVEL_ROAD;
    Draw([&] { Effects_DrawWaterView(&rect, gapPlayerCamera[0], 0); });
    EXPECT_EQ(Sky_GetWaterDepthForTests(0), 0);
    EXPECT_EQ(Sky_GetBubblesForTests(), 0);
}

// The night sky turns on the timer thread's ticks while this thread blends the last two inside
// the critical section and draws the stars from its own copy: under ThreadSanitizer no access
// of the two threads races, and the frames see the sky turn.
std::atomic<int> gnSkyTicks{0};
constexpr int kSkyTicks = 120;

int SkyTick()
{
    if (gnSkyTicks++ < kSkyTicks)
        Effects_Tick();
    return 0;
}

TEST_F(SkyFramesTest, TheNightSkyTurnsOnTheTicksBesideTheFramesThatDrawIt)
{
    LookFrom(0.0, 1.2, -7.0, -0.25);
    output += CaptureOutput([] { Sky_LoadNightSky(); });
    Sky_SeedNightForTests(3);
    gaTestGameData[37] |= 0x80;
    gnSkyTicks = 0;
    const DK_RECT rect = Whole();
    const DK_VECTOR sky = SkyPoint();
    ASSERT_TRUE(DkStartTimerProcedure(5, SkyTick, 200));
    std::vector<uint32_t> turns;
    while (gnSkyTicks < kSkyTicks)
    {
        DkEnterCriticalSection();
        Sky_InterpolateLight(DkGetTickFraction());
        DkExitCriticalSection();
        turns.push_back(Sky_GetNightForTests()->uFrameTurn);
        DkSetDrawingFrame(1);
        Sky_DrawNightSky(&rect, gapPlayerCamera[0], &sky);
        DkSetDrawingFrame(0);
        DkRender3D(DkGetWorldActor(), gapPlayerCamera[0], &rect, gaCarBody[0].paCar,
                   gaCarBody[0].paBodyDummy, 0);
    }
    DkStopTimerProcedure();
    gaTestGameData[37] &= 0x7F;
    DkEnterCriticalSection();
    Sky_InterpolateLight(ONE);
    DkExitCriticalSection();
    EXPECT_NE(Sky_GetNightForTests()->uFrameTurn, 0u);
    EXPECT_EQ(Sky_GetNightForTests()->uFrameTurn, Sky_GetNightForTests()->uTurn);
    EXPECT_FALSE(turns.empty());
}

} // namespace
