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
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/core/dk_timer.h"
#include "game/effects/effects.h"
#include "game/effects/sparks.h"
#include "game/effects/surfaces.h"
#include "game/race/interp.h"
#include "game/vehicle/trigger.h"
#include "tests/game/effects_stage_fixture.h"
#include "tests/support/golden.h"
#include "tools/datakit/surfaces_stage_writer.h"

namespace
{

class EffectsFramesTest : public effects_stage::EffectsStageTest
{
protected:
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
};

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

} // namespace
