// The surface table's survey and wheel samples, the particles, the tyre marks, the sparks and
// the effects manager, on car records set by hand and the manager's recording seams.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_rand.h"
#include "engine/pc/3d/cameras.h"
#include "engine/pc/3d/dk_line.h"
#include "engine/pc/display/dk_image.h"
#include "game/effects/effects.h"
#include "game/effects/sparks.h"
#include "game/effects/surface.h"
#include "game/race/cameras.h"
#include "game/race/display.h"
#include "game/race/interp.h"
#include "game/race/loading.h"
#include "game/vehicle/trigger.h"
#include "tests/game/car_fixture.h"

namespace
{

// Builds on the car fixture: each test starts with the effects, surface and display state reset,
// effects on, one mechanical car and a scene light of 200. The helpers stand player cars by hand,
// set their wheel slides and split the log into lines, so tests can check the effects code through
// globals, logs and recorded seams.
class EffectsTest : public CarTest
{
protected:
    // CarTest::SetUp runs first so the car records exist before the effects state is reset over
    // them.
    void SetUp() override
    {
        CarTest::SetUp();
        // The reset's console output goes into output with the rest of the test's, not to the
        // console.
        output += CaptureOutput([] { Effects_ResetForTests(); });
        Surface_ResetForTests();
        Disp_ResetForTests();
        // Effects are turned on here so every test runs them unless it turns them off itself; only
        // player 0's car counts as mechanical, and 50 Hz mode is off.
        gboDoEffects = TRUE;
        gnNumMechCars = 1;
        gbo50HzMode = FALSE;
        // A scene light of 200 in every channel.
        StageInfo_SetTrackColour(200);
        // Every wall impact is cleared, so a scrape left by an earlier test cannot reach the
        // sparks or the debris.
        for (WallImpact& r : gaWallImpact)
            r = WallImpact{};
    }
    // Tests can point the seam recorder at a local vector, so it is detached here before that
    // vector is gone. Cameras set to actors a test created are cleared before CarTest tears down.
    void TearDown() override
    {
        Effects_RecordSeamsForTests(nullptr);
        gboDoEffects = FALSE;
        gnNumMechCars = 0;
        for (DK_ACTOR*& pCamera : gapPlayerCamera)
            pCamera = nullptr;
        CarTest::TearDown();
    }

    // Player p's car standing level at x along +x, its wheels on surface nSurface.
    void PlaceCar(int p, double x, int nSurface, bool boOnGround = true)
    {
        // The car stands at height 0.5 with z at 10 per player, so different players' cars never
        // overlap. The box is 2 long, 1 high and 1.6 wide.
        CarBody& b = gaCarBody[p];
        CarMechanics& m = gaCarMechanics[p];
        b.nCarNumber = static_cast<int8_t>(p);
        b.Position = {Fixed(x), Fixed(0.5), Fixed(10.0 * p)};
        b.OrientRow0 = {ONE, 0, 0};
        b.UpAxis = {0, ONE, 0};
        b.OrientRow2 = {0, 0, ONE};
        b.HalfSize = {Fixed(1.0), Fixed(0.5), Fixed(0.8)};
        // Wheels 0 and 1 sit at +1 in x and wheels 2 and 3 at -1; even wheels sit at -0.8 in z,
        // odd ones at +0.8. For player 0 at x 0, wheel 2 touches (-1, 0, -0.8).
        const double ax[4] = {1.0, 1.0, -1.0, -1.0}, az[4] = {-0.8, 0.8, -0.8, 0.8};
        for (int w = 0; w < CAR_WHEELS; ++w)
        {
            b.ContactPoint[w] = {Fixed(x + ax[w]), 0, Fixed(10.0 * p + az[w])};
            // Entries 4 to 7 hold the same four corners one unit higher, at the top of the box.
            b.ContactPoint[w + 4] = {Fixed(x + ax[w]), Fixed(1.0), Fixed(10.0 * p + az[w])};
            b.PointNormal[w] = {0, ONE, 0};
            // The on-ground and off-ground flags are always set opposite to each other, so no
            // wheel reads as both.
            b.WheelOnGround[w] = boOnGround ? 1 : 0;
            b.PointOffGround[w] = boOnGround ? 0 : 1;
            m.WheelSurface[w] = static_cast<int16_t>(nSurface);
        }
    }

    // Every wheel of player 0 sliding: the slip along the wheel (raw) and across it.
    void Slide(int32_t xAlong, int32_t xAcross = 0)
    {
        // All four wheels get the same slip, so every wheel lays marks or throws particles alike.
        for (int w = 0; w < CAR_WHEELS; ++w)
        {
            gaCarMechanics[0].WheelSlipOut[w] = xAlong;
            gaCarMechanics[0].WheelSideSpeed[w] = xAcross;
        }
    }

    // The lines of the log since the last call, without their line ends.
    std::vector<std::string> LogLines()
    {
        // TakeLog empties the log, so a test calls it once beforehand to drop earlier lines, then
        // once here for its own.
        std::vector<std::string> lines;
        std::string text = TakeLog();
        size_t at = 0;
        // The text is split on '\n' and a trailing '\r' is dropped, so CRLF lines compare equal to
        // the expected strings. A final '\n' adds no empty line. For "a\r\nb\n" the result is
        // {"a", "b"}. Empty lines inside the text are kept as empty strings.
        while (at < text.size())
        {
            size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(at, end - at);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            at = end + 1;
        }
        return lines;
    }
};

// ---- The survey ----

TEST_F(EffectsTest, TheSurveyTotalsEachSurfacePresentOnceAndIgnoresBytesBeyondTheTable)
{
    // Each case gives the stage's surface bytes and only the totals expected to be non-zero. Every
    // other value must read 0.
    struct Case
    {
        const char* pszName;
        std::vector<uint8_t> bytes;
        std::vector<std::pair<int, int32_t>> totals; // the non-zero ones
    };
    // A thousand bytes of one surface total the same 20 as a single byte, so each surface counts
    // once however often it appears.
    const std::vector<uint8_t> wetMud(1000, SURFACE_WET_MUD1);
    const Case kCases[] = {
        {"dry tarmac alone", {SURFACE_DRY_TARMAC, SURFACE_DRY_TARMAC}, {}},
        {"1,000 bytes of wet mud", wetMud, {{SV_MUD, 20}}},
        {"wet mud and shallow water",
         {SURFACE_WET_MUD1, SURFACE_SHALLOW_WATER},
         {{SV_MUD, 20}, {SV_WET, 50}}},
        {"bytes of 120 and above name nothing", {120, 200, 255, SURFACE_WET_MUD1}, {{SV_MUD, 20}}},
        {"dry grass and dusty tarmac",
         {SURFACE_DRY_GRASS1, SURFACE_DUSTY_TARMAC},
         {{SV_DUST, 14}, {SV_GRASS1, 15}}},
        {"grey gravel dust",
         {SURFACE_DRY_DUSTY_GREY_GRAVEL_ROAD},
         {{SV_GREY_GRAVEL, 20}, {SV_GREY_GRAVEL_DUST, 10}}},
        {"nothing", {}, {}},
    };
    // Each survey replaces the totals of the one before, so the cases can run one after another
    // without a reset.
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        Effects_SurveyTrackSurfaces(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        // Every surface value is checked, not just the listed ones, so a stray non-zero total
        // fails the case.
        for (int v = 0; v < SURFACE_VALUES; ++v)
        {
            int32_t xWant = 0;
            for (const auto& [nValue, xTotal] : c.totals)
                if (nValue == v)
                    xWant = xTotal;
            EXPECT_EQ(Effects_GetTrackTotal(v), xWant) << "value " << v;
        }
    }
    // A second stage's totals are its own.
    const uint8_t first[] = {SURFACE_WET_MUD1};
    const uint8_t second[] = {SURFACE_BEACH_SAND};
    // After wet mud, a survey of beach sand leaves mud at 0 and loose sand at 13: nothing carries
    // over.
    Effects_SurveyTrackSurfaces(first, 1);
    Effects_SurveyTrackSurfaces(second, 1);
    EXPECT_EQ(Effects_GetTrackTotal(SV_MUD), 0);
    EXPECT_EQ(Effects_GetTrackTotal(SV_LOOSE_SAND), 13);
    // No file at all.
    Effects_SurveyTrackSurfaces(nullptr, 5);
    EXPECT_EQ(Effects_GetTrackTotal(SV_LOOSE_SAND), 0);
}

TEST_F(EffectsTest, TheSurveyLogsTheSizeThePresentSurfacesAndTheTotalsInItsOrder)
{
    // Drains the log left by SetUp, so only the survey's own lines follow.
    TakeLog();
    const uint8_t bytes[] = {SURFACE_WET_MUD1, SURFACE_WET_TARMAC, SURFACE_WET_MUD1,
                             SURFACE_DRY_DUSTY_RED_GRAVEL};
    // The bytes hold wet mud twice and in no sorted order. The log lists each surface once, by
    // ascending id (001, 016, 032). Wet tarmac adds 4 wetness, and red gravel adds 20 of its own
    // and 10 of its dust.
    Effects_SurveyTrackSurfaces(bytes, sizeof bytes);
    const std::vector<std::string> lines = LogLines();
    const std::vector<std::string> want = {
        "Effects file size : 4 bytes",     "Surfaces Present",
        "Surface : 001 WET_TARMAC",        "Surface : 016 DRY_DUSTY_RED_GRAVEL",
        "Surface : 032 WET_MUD1",          "Track mudiness             : 20",
        "Track wetness              : 4",  "track_dustines             : 0",
        "Track loose_sandiness      : 0",  "track_solid_sandiness      : 0",
        "track_dry_snowiness        : 0",  "track_grass1iness          : 0",
        "track_grass2iness          : 0",  "track_yellow_grassiness    : 0",
        "track_leafiness            : 0",  "track_mulch_scrubiness     : 0",
        "track_dry_mud1iness        : 0",  "track_grey_graveliness     : 0",
        "track_grey_gravel_dustines : 0",  "track_red_graveliness      : 20",
        "track_red_gravel_dustiness : 10",
    };
    // The comparison starts at the size line. The slice is cut at the log's end, so a log that
    // stops early fails the check instead of reading past the end.
    auto first = std::find(lines.begin(), lines.end(), want.front());
    ASSERT_NE(first, lines.end());
    EXPECT_EQ(std::vector<std::string>(
                  first, first + std::min<ptrdiff_t>(want.size(), lines.end() - first)),
              want);
}

// ---- The wheel samples ----

TEST_F(EffectsTest, TheWheelSamplesFollowTheSurfaceTickByTick)
{
    // A stage of the weather type wanted, found in the conditions' tables.
    auto stageOfWeather = [](int nWeather) -> int
    {
        // The selection byte puts the country in the low nibble and the stage in the high one:
        // country 2, stage 1 gives 0x12. The first match in country order wins. -1 means no stage
        // has that weather.
        for (int r = 0; r < STAGEINFO_COUNTRIES; ++r)
            for (int s = 0; s < STAGEINFO_STAGES; ++s)
                if (StageInfo_LookupWeather(r, s) == nWeather)
                    return r | s << 4;
        return -1;
    };
    // One tick: the wheel's ground state and surface, and the sample's value expected afterwards.
    struct Tick
    {
        bool boOnGround;
        int nSurface;
        int32_t nWant; // the value after the tick
    };
    struct Case
    {
        const char* pszName;
        int nSelection; // country and stage, -1 keep
        int nWeather;   // the stage's weather wanted, 0: any
        int nValue;
        std::vector<Tick> ticks;
    };
    // Mud off the ground goes 20, 16, 12, 9. Dry grass in country 1 builds 7, 13, 18 while on it.
    // Dust drops to 0 at once when the wheel leaves the ground. Ids 200 and -5 both read as
    // nothing.
    const Case kCases[] = {
        {"mud kept off the ground, falling a fifth a tick",
         0x01,
         0,
         SV_MUD,
         {{true, SURFACE_WET_MUD1, 20},
          {false, SURFACE_WET_MUD1, 16},
          {false, 0, 12},
          {false, 0, 9}}},
        {"dry mud kept off the ground",
         0x01,
         0,
         SV_DRY_MUD1,
         {{true, SURFACE_DRY_MUD1, 20}, {false, SURFACE_DRY_MUD1, 20}}},
        {"dust dropped off the ground",
         0x01,
         0,
         SV_DUST,
         {{true, SURFACE_DUSTY_TARMAC, 7}, {false, SURFACE_DUSTY_TARMAC, 0}}},
        {"dry grass in country 0 throws no dust",
         0x00,
         0,
         SV_DUST,
         {{true, SURFACE_DRY_GRASS1, 0}, {true, SURFACE_DRY_GRASS1, 0}}},
        {"dry grass in country 1: 7, then the decayed value plus 7",
         0x01,
         0,
         SV_DUST,
         {{true, SURFACE_DRY_GRASS1, 7},
          {true, SURFACE_DRY_GRASS1, 13},
          {true, SURFACE_DRY_GRASS1, 18}}},
        {"rain lays the dust",
         -1,
         3,
         SV_DUST,
         {{true, SURFACE_DUSTY_TARMAC, 0}, {true, SURFACE_DRY_DUSTY_MUD, 0}}},
        {"snow lays the gravel dust",
         -1,
         4,
         SV_GREY_GRAVEL_DUST,
         {{true, SURFACE_DRY_DUSTY_GREY_GRAVEL_ROAD, 0}}},
        {"shallow water's wetness",
         0x01,
         0,
         SV_WET,
         {{true, SURFACE_SHALLOW_WATER, 20}, {true, SURFACE_SHALLOW_WATER, 20}}},
        {"water lays the dust",
         0x01,
         0,
         SV_DUST,
         {{true, SURFACE_DUSTY_TARMAC, 7}, {true, SURFACE_SHALLOW_WATER, 0}}},
        {"grass is set, not gathered",
         0x01,
         0,
         SV_GRASS1,
         {{true, SURFACE_DRY_GRASS1, 15}, {true, SURFACE_DRY_GRASS1, 15}}},
        {"an id beyond the table reads as nothing",
         0x01,
         0,
         SV_MUD,
         {{true, 200, 0}, {true, -5, 0}}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        // Samples start from zero in each case, so no value decays in from an earlier case.
        Surface_ResetForTests();
        int nSelection = c.nSelection;
        if (c.nWeather != 0)
            nSelection = stageOfWeather(c.nWeather);
        // Stops the case if the conditions' tables hold no stage of the weather asked for, rather
        // than running on selection -1.
        ASSERT_GE(nSelection, 0) << "no stage of weather " << c.nWeather;
        gaTestGameData[GD_STAGE_SELECTION] = static_cast<uint8_t>(nSelection);
        // Conditions are read again from the selection, so the country and weather of this case
        // apply to the samples.
        StageInfo_InitConditions();
        for (size_t t = 0; t < c.ticks.size(); ++t)
        {
            // The car is placed again each tick, so its wheel flags and surface change between
            // samples.
            PlaceCar(0, 0.0, c.ticks[t].nSurface, c.ticks[t].boOnGround);
            // Only wheel 1 of player 0 is sampled and checked.
            Effects_SampleWheelSurface(0, 1);
            EXPECT_EQ(gaWheelSurfaceSample[0][1].anValue[c.nValue], c.ticks[t].nWant)
                << "tick " << t;
        }
    }
}

TEST_F(EffectsTest, AWheelOnAnIdBeyondTheTableIsLoggedAndRefusedPlayersAreLeftAlone)
{
    TakeLog();
    // Surface 130 lies beyond the table on every wheel of player 0.
    PlaceCar(0, 0.0, 130);
    Effects_SampleWheelSurface(0, 0);
    const std::vector<std::string> lines = LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Surface out of range : 130"), lines.end());
    EXPECT_FALSE(Surface_TakesMarks(130));
    // Nothing outside the players and wheels is touched.
    Effects_SampleWheelSurface(8, 0);
    Effects_SampleWheelSurface(0, 4);
    Effects_SampleWheelSurface(-1, -1);
}

TEST_F(EffectsTest, TheParameterFileListsTheRowsAndTheSurfaces)
{
    const std::string path = env.Path("effects.dat");
    // Saving must succeed for a writable path; the checks below match exact padding and
    // six-decimal numbers, so any change to the row format shows here.
    ASSERT_TRUE(SaveEffectFile(path.c_str()));
    const std::string text = ReadWholeFile(path);
    EXPECT_NE(text.find("                   Gas_per_wheel    2 0.000000 \n"), std::string::npos);
    EXPECT_NE(text.find("              Minimum_separation    0 -0.109985 \n"), std::string::npos);
    EXPECT_EQ(text.find("Track_Decay_Life"), std::string::npos) << "rows 28 and 29 are left out";
    EXPECT_NE(text.find("      WET_MUD1  20   0   0   0   0   0\n"), std::string::npos);
    EXPECT_NE(text.find(".end.\n//Filename of this file"), std::string::npos);
    // A path into a folder that does not exist gives false.
    EXPECT_FALSE(SaveEffectFile(env.Path("no/such/dir/effects.dat").c_str()));
}

// ---- Particles ----

TEST_F(EffectsTest, TheSpawnersCountRule)
{
    // Each case gives a surface value, a slip and the limit the slip is held against.
    struct Case
    {
        int nValue;
        int32_t xSecondSlip;
        int32_t xLimit;
    };
    const Case kCases[] = {
        {0, 0, 19660},      {1, 0, 19660},        {20, 19659, 19660},   {20, -19659, 19660},
        {20, 19660, 19660}, {13, 2 * ONE, 19660}, {16, 2 * ONE, 19660}, {30, 2 * ONE, 19660},
        {30, 78642, 78643}, {30, 78643, 78643},
    };
    // Each seed is run through every case, so the draw's outcomes are covered, not just one.
    for (unsigned int uSeed : {1u, 7u, 1234u, 99991u})
        for (const Case& c : kCases)
        {
            SCOPED_TRACE(testing::Message()
                         << "v " << c.nValue << " slip " << c.xSecondSlip << " seed " << uSeed);
            // The expected count comes from a copy of the same seed drawn once with DkRandNext, so
            // this matches only if Effects_SpawnCount draws once, from that generator, and only
            // when the slip reaches the limit.
            unsigned int uDraw = uSeed;
            int nWant = 0;
            if (c.nValue >= 1)
            {
                // The slip is taken by size, so -19,659 is below 19,660 and gives one.
                const int32_t xSlip = c.xSecondSlip < 0 ? -c.xSecondSlip : c.xSecondSlip;
                if (xSlip < c.xLimit)
                    nWant = 1;
                else
                {
                    // The draw is taken modulo the value. For value 16 the remainder runs 0 to 15,
                    // giving 1 or 2. Only a value above 16 can reach 4.
                    const int r = DkRandNext(&uDraw) % c.nValue;
                    nWant = r < 13 ? 1 : r < 16 ? 2 : 4;
                }
            }
            Effects_SeedForTests(uSeed);
            EXPECT_EQ(Effects_SpawnCount(c.nValue, c.xSecondSlip, c.xLimit), nWant);
        }
    // Below 13 every draw gives one.
    Effects_SeedForTests(5);
    // With value 13 the remainder is always below 13, so fifty draws must all give one.
    for (int k = 0; k < 50; ++k)
        EXPECT_EQ(Effects_SpawnCount(13, 3 * ONE, 19660), 1);
}

TEST_F(EffectsTest, TheRingReplacesItsOldestAndAFreedParticleLiesUnshownUnderTheStage)
{
    // One more than the ring holds: the last, at height EFFECTS_PARTICLES, wraps into slot 0 over
    // the oldest, and slot 1 still holds the second.
    for (int k = 0; k <= EFFECTS_PARTICLES; ++k)
        ASSERT_NE(Effects_NewParticle(0, PK_MUD, {0, Fixed(k), 0}, {}), nullptr);
    EXPECT_EQ(gaParticles[0][0].Position.y, Fixed(EFFECTS_PARTICLES)) << "the 101st in the first";
    EXPECT_EQ(gaParticles[0][1].Position.y, Fixed(1));
    // Interpolation sets the display flags from the particles, so shown-ness is read only after it
    // runs.
    Effects_InterpolateParticles(0, ONE);
    EXPECT_TRUE(gaParticleDisplay[0][5].uFlags & EFFECT_SHOWN);
    // A freed particle keeps a slot but is of no kind and lies 100 below the stage. The next
    // interpolation marks it unshown.
    Effects_FreeParticle(0, 5);
    EXPECT_EQ(gaParticles[0][5].uKind, PK_NONE);
    EXPECT_EQ(gaParticles[0][5].Position.y, -100 * ONE);
    Effects_InterpolateParticles(0, ONE);
    EXPECT_FALSE(gaParticleDisplay[0][5].uFlags & EFFECT_SHOWN);
    // Player 8 and the kind PARTICLE_KINDS are both refused with null.
    EXPECT_EQ(Effects_NewParticle(8, PK_MUD, {}, {}), nullptr);
    EXPECT_EQ(Effects_NewParticle(0, PARTICLE_KINDS, {}, {}), nullptr);
}

TEST_F(EffectsTest, TheDrawListIsFarFirstAndHoldsAHundredOwnAndThirtyOfAnother)
{
    // All four images of both mud families are set, so every mud particle has something to draw.
    static DK_TEXTURE images[2] = {};
    Effects_SetFamilyImageForTests(EF_MUD_CLOTS, 0, &images[0]);
    Effects_SetFamilyImageForTests(EF_MUD_SPLATS, 0, &images[1]);
    for (int k = 1; k < 4; ++k)
    {
        Effects_SetFamilyImageForTests(EF_MUD_CLOTS, k, &images[0]);
        Effects_SetFamilyImageForTests(EF_MUD_SPLATS, k, &images[1]);
    }
    gnNumMechCars = 2;
    // Each player gets 120 mud particles along +z from 1 to 60.5, more than either list takes.
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < 120; ++k)
            Effects_NewParticle(p, PK_MUD, {0, 0, Fixed(1.0 + k * 0.5)}, {});
    // Both cameras sit at the origin with identity rotation, looking up +z at every particle.
    DK_ACTOR* apCamera[2] = {DkCreateActor(world), DkCreateActor(world)};
    for (DK_ACTOR* pCamera : apCamera)
    {
        pCamera->World = {};
        for (int i = 0; i < 3; ++i)
            pCamera->World.m[i][i] = ONE;
    }
    gapPlayerCamera[0] = apCamera[0];
    gapPlayerCamera[1] = apCamera[1];
    Effects_TakeFrameSnapshot(ONE);
    struct Case
    {
        int nView;
        int nOwn, nOther;
    };
    // From either view, the list takes 100 of that view's own player's particles and 30 of the
    // other's.
    for (const Case& c : {Case{0, 100, 30}, Case{1, 100, 30}})
    {
        SCOPED_TRACE(c.nView);
        output += CaptureOutput([&] { Effects_DrawAll(c.nView); });
        const EffectsDrawRecord r = Effects_GetDrawRecordForTests();
        EXPECT_EQ(r.anParticles[c.nView], c.nOwn);
        EXPECT_EQ(r.anParticles[1 - c.nView], c.nOther);
        // The last list (player 1's) far first.
        ASSERT_GT(r.nDepths, 1);
        // Depths must not rise along the record, so the farthest particle is drawn first.
        for (int i = 1; i < r.nDepths; ++i)
            EXPECT_GE(r.axDepth[i - 1], r.axDepth[i]);
    }
    // Behind the camera nothing is listed.
    apCamera[0]->World.m[2][2] = -ONE;
    output += CaptureOutput([] { Effects_DrawAll(0); });
    EXPECT_EQ(Effects_GetDrawRecordForTests().anParticles[0], 0);
}

// A particle whose family has no image is not drawn; the drawing lists the wheels' values
// instead, as the frame's copy holds them, not as the tick has moved them on since.
TEST_F(EffectsTest, AParticleWithoutAnImageIsNotDrawnAndTheWheelsListedAreTheFramesCopy)
{
    // The wheel on wet mud samples a mud value of 20 before the frame's copy is taken.
    PlaceCar(0, 0.0, SURFACE_WET_MUD1);
    Effects_SampleWheelSurface(0, 0);
    ASSERT_NE(Effects_NewParticle(0, PK_MUD, {0, 0, Fixed(5.0)}, {}), nullptr);
    Effects_TakeFrameSnapshot(ONE);
    // The next tick, off the ground, before the frame draws.
    PlaceCar(0, 0.0, SURFACE_WET_MUD1, false);
    Effects_SampleWheelSurface(0, 0);
    TakeLog();
    output += CaptureOutput([] { Effects_DrawAll(0); });
    // No family image was set, so no particle is drawn.
    EXPECT_EQ(Effects_GetDrawRecordForTests().anParticles[0], 0);
    const std::vector<std::string> lines = LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "No texture: player 0 wheel 0 mud 20 wet 0 dust 0 sand 0 snow 0 grass 0 "
                        "gravel 0/0"),
              lines.end());
}

// A wall impact asked for is spent by the player's next update, once: debris thrown from the
// car's corner, the more the larger the value (the largest fills the ring), none below zero.
TEST_F(EffectsTest, AWallImpactThrowsDebrisFromItsCornerAtTheNextUpdateOnce)
{
    Effects_SetFamilyLoadedForTests(EF_DUST, TRUE);
    PlaceCar(0, 0.0, SURFACE_DRY_TARMAC);
    auto debris = []
    {
        int n = 0;
        for (const EffectParticle& p : gaParticles[0])
            n += p.uKind == PK_WALL_DEBRIS ? 1 : 0;
        return n;
    };
    // Corner 2 with strength ONE, spent by the next update.
    Effects_QueueWallImpact(0, 2, ONE);
    Effects_UpdatePlayer(0);
    const int nThrown = debris();
    EXPECT_GT(nThrown, 0);
    for (const EffectParticle& p : gaParticles[0])
        if (p.uKind == PK_WALL_DEBRIS)
        {
            // Each piece starts at contact point 2's x, -1 for the car at 0.
            EXPECT_EQ(p.PrevPosition.x, gaCarBody[0].ContactPoint[2].x);
        }
    Effects_UpdatePlayer(0);
    EXPECT_EQ(debris(), nThrown) << "spent";
    // Particles are cleared between cases, so each count starts from none.
    KillAllEffectStuff();
    // The largest strength throws enough to fill all EFFECTS_PARTICLES slots.
    Effects_QueueWallImpact(0, 0, INT32_MAX);
    Effects_UpdatePlayer(0);
    EXPECT_EQ(debris(), EFFECTS_PARTICLES) << "the ring filled";
    KillAllEffectStuff();
    // A negative strength throws nothing.
    Effects_QueueWallImpact(0, 0, -100 * ONE);
    Effects_UpdatePlayer(0);
    EXPECT_EQ(debris(), 0);
}

TEST_F(EffectsTest, MudIsDimOnTheNightStagesAndEachParticleTakesItsBrightness)
{
    struct Case
    {
        int nLight;
        int nMud;          // the fixed mud brightness, 0 none
        uint8_t uParticle; // a new gravel particle's
    };
    // The night case expects mud fixed at 50, logged, and new mud and gravel particles both at 50.
    // Light 2 fixes no mud brightness, and both particles take the track colour of 200.
    for (const Case& c : {Case{STAGEINFO_LIGHT_NIGHT, 50, 50}, Case{2, 0, 200}})
    {
        SCOPED_TRACE(c.nLight);
        StageInfo_SetLightForTests(c.nLight);
        StageInfo_SetTrackColour(200);
        TakeLog();
        // Effects are off for the set-up, so no family loads; the brightness is still set and
        // logged.
        gboDoEffects = FALSE;
        output += CaptureOutput([] { InitializeEffects(); });
        EXPECT_EQ(Effects_GetMudBrightness(), c.nMud);
        const std::vector<std::string> lines = LogLines();
        EXPECT_EQ(std::find(lines.begin(), lines.end(), "Fixed Mud Brightness : 50") != lines.end(),
                  c.nMud == 50);
        EXPECT_EQ(Effects_NewParticle(0, PK_MUD, {}, {})->uBrightness, c.nMud != 0 ? c.nMud : 200);
        EXPECT_EQ(Effects_NewParticle(0, PK_GREY_GRAVEL, {}, {})->uBrightness, c.uParticle);
    }
}

TEST_F(EffectsTest, WithoutWheelGeometryTheContactFactorsFallBack)
{
    // No wheel actor: said, and the factors left as they were.
    gaEffectPlayer[0].xNearFactor = 1234;
    TakeLog();
    SetupWheelFactors(0);
    const std::vector<std::string> lines = LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "SetupWheelFactors returning as wheel actor NULL for Player : 0"),
              lines.end());
    EXPECT_EQ(gaEffectPlayer[0].xNearFactor, 1234);
    // A wheel whose hub cannot be placed in the box: a box of no height, a hub above the box.
    DK_ACTOR* pWheel = DkCreateActor(world);
    gaCarBody[0].paWheel[0] = pWheel;
    gaCarBody[0].HalfSize = {ONE, 0, ONE};
    const uint32_t uReports = DkGetReportCount();
    output += CaptureOutput([] { SetupWheelFactors(0); });
    // The failure is raised as exactly one report with that message, and the fallback factors are
    // used.
    EXPECT_EQ(DkGetReportCount(), uReports + 1);
    EXPECT_STREQ(DkGetLastReportMessage(), "Could not determine wheel contact factors");
    EXPECT_EQ(gaEffectPlayer[0].xNearFactor, 51118);
    EXPECT_EQ(gaEffectPlayer[0].xFarFactor, 14417);
    gaCarBody[0].HalfSize = {ONE, ONE / 2, ONE};
    // A hub at height ONE lies above a box whose half height is ONE / 2, so it falls back too.
    gaCarBody[0].WheelRestPosition[0].y = ONE;
    output += CaptureOutput([] { SetupWheelFactors(0); });
    EXPECT_EQ(gaEffectPlayer[0].xNearFactor, 51118);
    // A hub a quarter of the way down from the top.
    gaCarBody[0].WheelRestPosition[0].y = ONE / 4;
    output += CaptureOutput([] { SetupWheelFactors(0); });
    EXPECT_EQ(gaEffectPlayer[0].xNearFactor, ONE / 4);
    EXPECT_EQ(gaEffectPlayer[0].xFarFactor, 3 * ONE / 4);
    // The wheel pointer is cleared so later tests do not see this test's actor on the car.
    gaCarBody[0].paWheel[0] = nullptr;
}

TEST_F(EffectsTest, WithEffectsOffNothingLoadsAndNothingIsThrown)
{
    const uint8_t mud[] = {SURFACE_WET_MUD1};
    // The stage holds only wet mud, so mud families can load and dust cannot.
    Effects_SurveyTrackSurfaces(mud, 1);
    for (BOOL boOn : {FALSE, TRUE})
    {
        SCOPED_TRACE(boOn);
        // The case with effects off runs first, then the same steps with them on.
        gboDoEffects = boOn;
        TakeLog();
        output += CaptureOutput([] { InitializeEffects(); });
        EXPECT_EQ(Effects_IsFamilyLoadedForTests(EF_MUD_CLOTS), boOn);
        EXPECT_FALSE(Effects_IsFamilyLoadedForTests(EF_DUST)) << "no dust on the stage";
        const std::vector<std::string> lines = LogLines();
        // The triangles line is logged only with effects off.
        EXPECT_EQ(std::find(lines.begin(), lines.end(),
                            "Triangles Initialised as otherwise brake lights crash it") !=
                      lines.end(),
                  !boOn);
        PlaceCar(0, 0.0, SURFACE_WET_MUD1);
        // Five steps with a hard slide on mud throw particles with effects on. With them off, not
        // one is thrown.
        Slide(3 * ONE, 2 * ONE);
        for (int t = 0; t < 5; ++t)
            Effects_StepAll();
        int nLive = 0;
        for (const EffectParticle& p : gaParticles[0])
            nLive += p.uKind != PK_NONE ? 1 : 0;
        EXPECT_EQ(nLive > 0, boOn == TRUE);
    }
}

TEST_F(EffectsTest, AClotThatMeetsTheCarsSideIsReportedOnThatSidesCounter)
{
    std::vector<std::string> seams;
    Effects_RecordSeamsForTests(&seams);
    PlaceCar(0, 0.0, SURFACE_DRY_TARMAC);
    // From beside the car's right side into its box, then on through it.
    EffectParticle* p =
        Effects_NewParticle(0, PK_MUD, {0, Fixed(0.3), Fixed(1.0)}, {0, 0, -Fixed(0.4)});
    ASSERT_NE(p, nullptr);
    // The clot's ground is set as low as an int32 goes, so only the car's box lies in its way.
    p->xGround = INT32_MIN;
    Effects_UpdateParticles(0);
    EXPECT_EQ(std::count(seams.begin(), seams.end(), "MuddyCar_AddMud"), 1);
    // A second update carries the clot further inside without another report.
    Effects_UpdateParticles(0);
    EXPECT_EQ(std::count(seams.begin(), seams.end(), "MuddyCar_AddMud"), 1) << "once, on entry";
}

// ---- Tyre marks ----

class TyreMarksTest : public EffectsTest
{
protected:
    // One tick of player 0 on the surface, the car moved 0.5 along x, sliding by xAlong.
    void Tick(int nSurface, int32_t xAlong)
    {
        // Each tick moves the car 0.5 along x, so successive marks have length. x keeps growing
        // across ticks and cases.
        x += 0.5;
        PlaceCar(0, x, nSurface);
        Slide(xAlong);
        Effects_UpdatePlayer(0);
    }
    // The index of wheel w's newest mark record.
    int Newest(int w = 0) const { return gaWheelMarks[0][w].nNewest; }
    // How many marks wheel w has laid.
    int Laid(int w = 0) const { return gaWheelMarks[0][w].nCount; }
    double x = 0.0;
};

// 39,321 is the 0.6 slip from which intensity counts. The two further units saturate it, giving
// the 255 the last case below expects.
constexpr int32_t kSkid = 39321 + 2 * ONE; // a full slide

TEST_F(TyreMarksTest, MarksAreLaidOnlyWhereBothTheLastAndThisSurfaceTakeThem)
{
    // Twelve ticks without slip let the wheels settle before marks can be laid.
    for (int t = 0; t < 12; ++t)
        Tick(SURFACE_DRY_TARMAC, 0);
    struct Step
    {
        int nSurface;
        bool boLays;
    };
    // Dry tarmac after grass lays nothing, since the last surface took no marks. The next dry
    // tarmac does lay. Water and id 200 lay nothing.
    const Step kSteps[] = {
        {SURFACE_DRY_TARMAC, true},     {SURFACE_WET_TARMAC, true},
        {SURFACE_WET_TARMAC, true},     {SURFACE_DRY_GRASS1, false},
        {SURFACE_DRY_TARMAC, false},    {SURFACE_DRY_TARMAC, true},
        {SURFACE_SHALLOW_WATER, false}, {200, false},
    };
    for (size_t k = 0; k < std::size(kSteps); ++k)
    {
        const int nBefore = Laid();
        Tick(kSteps[k].nSurface, kSkid);
        EXPECT_EQ(Laid() - nBefore, kSteps[k].boLays ? 1 : 0) << "step " << k;
        EXPECT_EQ(gaWheelMarks[0][0].boMarking, kSteps[k].boLays ? TRUE : FALSE) << "step " << k;
    }
}

TEST_F(TyreMarksTest, TheIntensityMustPassEightyAndTheWheelsMustHaveSettled)
{
    // 255 x (slip - 0.6) is 80.8 at 20,770 past 0.6, 81.0 at 20,818.
    struct Case
    {
        int32_t xAlong;
        int32_t xAcross;
        int nWarmUp;
        bool boLays;
        int nIntensity;
    };
    const Case kCases[] = {
        {39321 + 20770, 0, 12, false, 0},
        {39321 + 20818, 0, 12, true, 81},
        {-(39321 + 20818), 0, 12, true, 81},
        {0, 39321 + 2 * 20818, 12, true, 81},
        {kSkid, 0, 10, false, 0},
        {kSkid, 0, 11, true, 255},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.xAlong << " " << c.xAcross << " " << c.nWarmUp);
        // Effect state and the player's record are reset, so the warm-up counts from zero in each
        // case.
        Effects_ResetForTests();
        gaEffectPlayer[0] = EffectPlayer{};
        for (int t = 0; t < c.nWarmUp; ++t)
            Tick(SURFACE_DRY_TARMAC, 0);
        x += 0.5;
        PlaceCar(0, x, SURFACE_DRY_TARMAC);
        for (int w = 0; w < CAR_WHEELS; ++w)
        {
            gaCarMechanics[0].WheelSlipOut[w] = c.xAlong;
            gaCarMechanics[0].WheelSideSpeed[w] = c.xAcross;
        }
        Effects_UpdatePlayer(0);
        // At 20,770 past 0.6 the intensity is 80.8 and nothing is laid. At 20,818 it is 81 and one
        // mark is laid. A negative slip counts by size. An across slip of 39,321 plus twice 20,818
        // gives the same 81. Ten settling ticks are too few; eleven suffice.
        EXPECT_EQ(Laid(), c.boLays ? 1 : 0);
        if (c.boLays)
        {
            EXPECT_EQ(gaWheelMarks[0][0].aRecords[Newest()].uIntensity, c.nIntensity);
        }
    }
}

TEST_F(TyreMarksTest, TheStripIsTwentyFourHundredthsWideOrTwelveWithTheNarrowBit)
{
    for (bool boNarrow : {false, true})
    {
        SCOPED_TRACE(boNarrow);
        // Bit 0x04 of game data byte 37 selects the narrow strip.
        gaTestGameData[37] = boNarrow ? 0x04 : 0;
        Effects_ResetTyreMarks();
        for (int t = 0; t < 12; ++t)
            Tick(SURFACE_DRY_TARMAC, 0);
        Tick(SURFACE_DRY_TARMAC, kSkid);
        // Wheel 2's newest record is checked.
        const TyreMarkRecord& r = gaWheelMarks[0][2].aRecords[Newest(2)];
        // The car moves along x, so the strip's two edges share x and differ only in z.
        EXPECT_EQ(r.Left.x, r.Right.x) << "across the move";
        // -15,728 is the 0.24 width and -7,864 the 0.12 one, within 2 for rounding.
        EXPECT_NEAR(r.Left.z - r.Right.z, boNarrow ? -7864 : -15728, 2);
        // Raised by (wheel + 4) x 0.002.
        EXPECT_EQ(r.Left.y, 6 * 131);
        // Dry tarmac's 2 in a light of 200.
        EXPECT_EQ(r.auColour[0], 2 * 200 / 255);
    }
    // The narrow bit is cleared so later tests lay full-width marks.
    gaTestGameData[37] = 0;
}

TEST_F(TyreMarksTest, AOneTickGapBreaksTheStripAndOldMarksFadeOut)
{
    for (int t = 0; t < 12; ++t)
        Tick(SURFACE_DRY_TARMAC, 0);
    // Three marks, a tick with no slide, then two more.
    for (int32_t xAlong : {kSkid, kSkid, kSkid, 0, kSkid, kSkid})
        Tick(SURFACE_DRY_TARMAC, xAlong);
    // Draws come from the frame's copy, so it is taken after the ticks.
    Effects_TakeFrameSnapshot(0);
    output += CaptureOutput([] { Effects_DrawTyreMarks(0); });
    // Two pairs before the gap and one after it, on each of the four wheels.
    EXPECT_EQ(Effects_GetDrawRecordForTests().nMarkQuads, 4 * 3);

    struct Case
    {
        int nOlderAge;
        int nOlderAlpha;
        int nQuads;
    };
    for (const Case& c :
         {Case{1240, 200, 1}, Case{1245, 100, 1}, Case{1249, 20, 1}, Case{1251, 0, 0}})
    {
        SCOPED_TRACE(c.nOlderAge);
        Effects_ResetForTests();
        // Two hand-made marks on wheel 0, newest in slot 1, one age apart, so they make one quad.
        WheelMarks& marks = gaWheelMarks[0][0];
        marks.nNewest = 1;
        marks.aRecords[0] = {{0, 0, 0}, {0, 0, ONE}, c.nOlderAge, 200, 1, 7, {2, 2, 2, 0}};
        marks.aRecords[1] = {{ONE, 0, 0}, {ONE, 0, ONE}, c.nOlderAge - 1, 200, 1, 8, {2, 2, 2, 0}};
        Effects_TakeFrameSnapshot(0);
        output += CaptureOutput([] { Effects_DrawTyreMarks(0); });
        const EffectsDrawRecord r = Effects_GetDrawRecordForTests();
        // Older ages 1240, 1245 and 1249 give alphas 200, 100 and 20. At 1251 no quad is drawn.
        EXPECT_EQ(r.nMarkQuads, c.nQuads);
        if (c.nQuads > 0)
        {
            EXPECT_EQ(r.anLastMarkAlpha[0], c.nOlderAlpha);
        }
    }
}

// ---- Sparks ----

class SparksTest : public EffectsTest
{
protected:
    // Each sparks test starts with an empty pool and seed 3, so spawn counts repeat from run to
    // run.
    void SetUp() override
    {
        EffectsTest::SetUp();
        InitialiseSparks();
        Sparks_SeedForTests(3);
    }
    // Car nCar scraped this tick with the strength, and the frame's copy taken.
    void Scrape(int nCar, int32_t xStrength)
    {
        // One active scrape of the given strength on the car. The snapshot comes after it, since
        // spawning reads the frame's copy.
        gaWallImpact[nCar] = {xStrength, {ONE, 0, 0}, {0, ONE, 0}, {0, 0, 0}, 1};
        Effects_TakeFrameSnapshot(0);
    }
};

TEST_F(SparksTest, APoolNearlyFullSpawnsOnlyWhatFitsAndAFullOneNone)
{
    for (int nLive : {95, 99, 100})
    {
        SCOPED_TRACE(nLive);
        // Thirty-nine seeds vary how many sparks each scrape asks for.
        for (unsigned int uSeed = 1; uSeed < 40; ++uSeed)
        {
            Sparks_SetPoolForTests(0, nLive % SPARKS, nLive);
            Sparks_SeedForTests(uSeed);
            Scrape(0, ONE);
            Sparks_SpawnForCar(0);
            const int nAfter = Sparks_GetPoolForTests().nLive;
            EXPECT_LE(nAfter, SPARKS);
            // The pool never holds more than SPARKS: growth stays within the room left, and a full
            // pool gains none.
            EXPECT_LE(nAfter - nLive, nLive == 100 ? 0 : SPARKS - nLive);
        }
    }
    Sparks_SetPoolForTests(0, 0, 0);
    Scrape(0, ONE);
    Sparks_SpawnForCar(0);
    // An empty pool gains between 1 and 9 from one scrape.
    EXPECT_GE(Sparks_GetPoolForTests().nLive, 1);
    EXPECT_LE(Sparks_GetPoolForTests().nLive, 9);
}

TEST_F(SparksTest, TheStrengthIsHeldBetweenAQuarterAndOne)
{
    struct Case
    {
        int32_t xGiven, xStored;
    };
    // A strength of 2 is held to 1, and a tenth is raised to a quarter. A half is kept.
    for (const Case& c : {Case{2 * ONE, ONE}, Case{ONE / 10, ONE / 4}, Case{ONE / 2, ONE / 2}})
    {
        SCOPED_TRACE(c.xGiven);
        Scrape(0, c.xGiven);
        Sparks_SpawnForCar(0);
        EXPECT_EQ(Effects_GetFrameWallImpactForTests(0).xIntensity, c.xStored);
        const SparkRecord& s = Sparks_GetRecordForTests(0);
        EXPECT_EQ(s.uLife, SPARK_LIFE);
        // The tail is 0.3 of the stored strength long.
        EXPECT_NEAR(FfVecLength(&s.Tail), FfMul(19661, c.xStored), 80);
        // The pool is emptied between cases, so record 0 is always the new spark.
        InitialiseSparks();
    }
}

TEST_F(SparksTest, ASparkIsNotDrawnInTheFrameItIsSpawnedNorTheNextAndLastsSevenFrames)
{
    // A frame: the update (spawning, then the move) and the drawing of one viewport.
    auto frame = [](bool boScrape)
    {
        // Only the first frame scrapes; after it the impact is inactive.
        if (!boScrape)
            gaWallImpact[0].nActive = 0;
        Effects_TakeFrameSnapshot(0);
        Sparks_SpawnForCar(0);
        Sparks_Update();
        Sparks_DrawForView(0);
        return Sparks_GetDrawnForTests();
    };
    Scrape(0, ONE);
    // One spawn from seed 3 counts the sparks. The pool is then emptied and reseeded, so the
    // frames spawn the same number.
    const int nSpawned = (Sparks_SpawnForCar(0), Sparks_GetPoolForTests().nLive);
    InitialiseSparks();
    Sparks_SeedForTests(3);
    Scrape(0, ONE);
    std::vector<int> drawn = {frame(true)};
    for (int f = 0; f < 10; ++f)
        drawn.push_back(frame(false));
    // Nothing is drawn in the spawning frame or the next. All spawned sparks are drawn for seven
    // frames, then none, and the pool is empty.
    EXPECT_EQ(drawn, (std::vector<int>{0, 0, nSpawned, nSpawned, nSpawned, nSpawned, nSpawned,
                                       nSpawned, nSpawned, 0, 0}));
    EXPECT_EQ(Sparks_GetPoolForTests().nLive, 0);
}

TEST_F(SparksTest, CarMountedCamerasDrawNoneOfTheirOwnCarsSparksAndEveryOtherOnce)
{
    gnNumMechCars = 2;
    for (int nCar : {0, 1})
    {
        Scrape(nCar, ONE);
        Sparks_SpawnForCar(nCar);
    }
    // The impacts are cleared, so the updates below spawn nothing more.
    gaWallImpact[0].nActive = gaWallImpact[1].nActive = 0;
    // Left as they are by the update of the pass that spawned them, drawn after two more.
    for (int k = 0; k < 3; ++k)
        Sparks_Update();
    int anByCar[2] = {};
    // Live sparks are counted by the car that threw them.
    for (int k = 0; k < Sparks_GetPoolForTests().nLive; ++k)
        ++anByCar[Sparks_GetRecordForTests(k).nCar];
    for (int nType = 0; nType < CAMERA_TYPES; ++nType)
    {
        SCOPED_TRACE(nType);
        gDispFrame.anCameraType[0] = nType;
        Sparks_DrawForView(0);
        // Camera types 1 to 3 ride the car. View 0 belongs to car 0, so only car 1's sparks are
        // drawn there. Every other type draws both cars' sparks.
        const bool boMounted = nType >= 1 && nType <= 3;
        EXPECT_EQ(Sparks_GetDrawnForTests(), boMounted ? anByCar[1] : anByCar[0] + anByCar[1]);
    }
    // A full pool draws all of its hundred.
    for (int k = 0; k < SPARKS; ++k)
        Sparks_SetRecordForTests(k, SparkRecord{{}, {ONE, 0, 0}, {}, 3, 1});
    Sparks_SetPoolForTests(0, 0, SPARKS);
    gDispFrame.anCameraType[0] = CAMERA_TYPE_CHASE_NEAR;
    Sparks_DrawForView(0);
    EXPECT_EQ(Sparks_GetDrawnForTests(), SPARKS);
    // With two cars there are views 0 and 1 only, so view 2 draws nothing.
    Sparks_DrawForView(2);
    EXPECT_EQ(Sparks_GetDrawnForTests(), 0) << "only the players have views";
}

// ---- The manager ----

TEST_F(EffectsTest, TheStageSetUpAnnouncesEachStepInOrder)
{
    struct Case
    {
        const char* pszName;
        uint8_t uGraphics;
        int nGameType;
        int nCars;
        std::vector<std::string> want;
    };
    // Weather on (0x40) adds the weather steps. Two players taking turns (game type 2) or two cars
    // on a split screen initialise the lights twice.
    const Case kCases[] = {
        {"weather on",
         0x40,
         0,
         1,
         {"InitialiseShadows", "InitializeEffects", "InitialiseWeather", "Weather : 1 Severity : 1",
          "InitialiseAllLights", "InitialiseSparks"}},
        {"weather off",
         0x00,
         0,
         1,
         {"InitialiseShadows", "InitializeEffects", "InitialiseAllLights", "InitialiseSparks"}},
        {"two taking turns",
         0x00,
         2,
         1,
         {"InitialiseShadows", "InitializeEffects", "InitialiseAllLights", "InitialiseAllLights",
          "InitialiseSparks"}},
        {"two on a split screen",
         0x00,
         1,
         2,
         {"InitialiseShadows", "InitializeEffects", "InitialiseAllLights", "InitialiseAllLights",
          "InitialiseSparks"}},
    };
    // Only these step names and the weather line are compared; any other log line is dropped.
    const std::vector<std::string> steps = {"InitialiseShadows", "InitializeEffects",
                                            "InitialiseWeather", "InitialiseAllLights",
                                            "InitialiseSparks"};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        gaTestGameData[GD_GRAPHICS_OPTIONS] = c.uGraphics;
        gaTestGameData[GD_STAGE_SELECTION] = 0x01;
        // Conditions come from stage 0x01 before each set-up, so the weather line reads the same
        // in every case.
        StageInfo_InitConditions();
        gnTestGameType = c.nGameType;
        gnNumMechCars = c.nCars;
        // Effects are off for the set-up.
        gboDoEffects = FALSE;
        TakeLog();
        output += CaptureOutput([] { Effects_InitialiseStage(nullptr); });
        std::vector<std::string> got;
        for (const std::string& line : LogLines())
            if (std::find(steps.begin(), steps.end(), line) != steps.end() ||
                line.rfind("Weather : ", 0) == 0)
                got.push_back(line);
        EXPECT_EQ(got, c.want);
    }
    // The game type is set back for later tests.
    gnTestGameType = 0;
}

TEST_F(EffectsTest, ThePauseUpdatesNothingAndTheUpdateKeepsItsOrder)
{
    std::vector<std::string> seams;
    Effects_RecordSeamsForTests(&seams);
    gDispFrame.uGraphicsOptions = 0x40;
    // Paused, the update calls none of its parts.
    gDispFrame.nState = GAME_STATE_PAUSE;
    Effects_Update();
    EXPECT_TRUE(seams.empty());
    gDispFrame.nState = GAME_STATE_RACE;
    Effects_Update();
    // Running, the shadows come first, then wind, count and lightning, then muddy cars and lights.
    EXPECT_EQ(seams, (std::vector<std::string>{"Shadow_UpdateAll", "Weather_UpdateWind",
                                               "Weather_UpdateCount", "Weather_UpdateLightning",
                                               "MuddyCar_UpdateAllWithWheels", "Lights_Update"}));
}

TEST_F(EffectsTest, TheSkyByWeatherLightAndScreen)
{
    struct Case
    {
        const char* pszName;
        uint8_t uGraphics;
        int nGameType;
        int nLight;
        int nState;
        std::vector<std::string> want;
    };
    // A clear day draws the lens flare, and night draws the night sky. Weather off draws only the
    // water view. A split screen (game type 1) draws only the weather's move. A pause skips the
    // move but still draws the sky and the water.
    const Case kCases[] = {
        {"clear day",
         0x40,
         0,
         2,
         GAME_STATE_RACE,
         {"Weather_Move", "Sky_DrawLensFlare", "Effects_DrawWaterView"}},
        {"clear night",
         0x40,
         0,
         STAGEINFO_LIGHT_NIGHT,
         GAME_STATE_RACE,
         {"Weather_Move", "Sky_DrawNightSky", "Effects_DrawWaterView"}},
        {"weather off", 0x00, 0, 2, GAME_STATE_RACE, {"Effects_DrawWaterView"}},
        {"split screen", 0x40, 1, 2, GAME_STATE_RACE, {"Weather_Move"}},
        {"paused", 0x40, 0, 2, GAME_STATE_PAUSE, {"Sky_DrawLensFlare", "Effects_DrawWaterView"}},
    };
    // Stage 0x01's weather is 1, checked before the cases rely on it.
    gaTestGameData[GD_STAGE_SELECTION] = 0x01; // a clear stage
    StageInfo_InitConditions();
    ASSERT_EQ(StageInfo_GetWeather(), 1);
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        std::vector<std::string> seams;
        Effects_RecordSeamsForTests(&seams);
        gDispFrame.uGraphicsOptions = c.uGraphics;
        gDispFrame.nState = c.nState;
        gnTestGameType = c.nGameType;
        StageInfo_SetLightForTests(c.nLight);
        Effects_DrawSky(nullptr, 0);
        EXPECT_EQ(seams, c.want);
    }
    gnTestGameType = 0;
}

TEST_F(EffectsTest, TheFadeRectangleIsBlackAtTwiceTheLevelOrWhiteAtIt)
{
    struct Case
    {
        int nLevel;
        bool boWhite;
        int nAlpha; // -1 nothing drawn
        uint8_t uGrey;
    };
    // Black is twice the level: 60 gives 120, 125 gives 250, 126 gives 255, not 252. White takes
    // the level itself, 200, in grey 255. Level 0 draws nothing in either colour.
    const Case kCases[] = {{0, false, -1, 0},    {60, false, 120, 0},   {125, false, 250, 0},
                           {126, false, 255, 0}, {200, true, 200, 255}, {0, true, -1, 0}};
    // Car number 0 ties the fade to player 0's record.
    gaCarBody[0].nCarNumber = 0;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.nLevel << (c.boWhite ? " white" : " black"));
        gaDisplayFadeLevel[0] = static_cast<uint8_t>(c.nLevel);
        gaCarMechanics[0].FadeToWhite = c.boWhite ? 1 : 0;
        // The fade is drawn from the frame's copy, so it is taken after the level is set.
        Effects_TakeFrameSnapshot(0);
        const DK_RECT rect = {0, 0, 64, 48};
        output += CaptureOutput([&] { Effects_DrawFadeRect(0, &rect); });
        const EffectsDrawRecord r = Effects_GetDrawRecordForTests();
        EXPECT_EQ(r.nFadeAlpha, c.nAlpha);
        if (c.nAlpha >= 0)
        {
            EXPECT_EQ(r.auFade[0], c.uGrey);
        }
    }
    // The fade level is cleared for later tests.
    gaDisplayFadeLevel[0] = 0;
}

TEST_F(EffectsTest, ThePodiumDrawsTheShadowsOfTheModelsAboveTheHighestSlotNotRunning)
{
    struct Case
    {
        bool aboRunning[3];
        std::vector<int> slots;
    };
    // Shadows are drawn only for slots above the highest one not running: with slot 1 stopped,
    // only slot 2 is drawn, even with slot 0 running.
    const Case kCases[] = {
        {{false, false, false}, {}},     {{false, false, true}, {2}}, {{false, true, true}, {1, 2}},
        {{true, true, true}, {0, 1, 2}}, {{true, false, true}, {2}},
    };
    // The podium flag is set for the cases and cleared at the end.
    boThisIsPodiumStage = TRUE;
    for (const Case& c : kCases)
    {
        std::vector<std::string> seams;
        Effects_RecordSeamsForTests(&seams);
        for (int k = 0; k < 3; ++k)
            Effects_SetPodiumRunningForTests(k, c.aboRunning[k] ? TRUE : FALSE);
        output += CaptureOutput([] { Effects_Draw(0); });
        const EffectsDrawRecord r = Effects_GetDrawRecordForTests();
        EXPECT_EQ(std::vector<int>(r.anPodiumSlot, r.anPodiumSlot + r.nPodiumShadows), c.slots);
        // Each listed slot draws exactly one shadow object.
        EXPECT_EQ(std::count(seams.begin(), seams.end(), "Shadow_DrawObject"),
                  static_cast<long>(c.slots.size()));
    }
    boThisIsPodiumStage = FALSE;
}

TEST_F(EffectsTest, RequestsAndSteppersOutOfRangeAreRefusedAndTheFadeNeverWraps)
{
    struct Request
    {
        int nPlayer, nCorner;
        bool boTaken;
    };
    // Players 0 to 7 and corners 0 to 3 are taken. A corner of 4 or -1, or a player of 8 or -1, is
    // refused without being counted.
    for (const Request& r : {Request{0, 0, true}, Request{7, 3, true}, Request{0, 4, false},
                             Request{0, -1, false}, Request{8, 0, false}, Request{-1, 0, false}})
    {
        SCOPED_TRACE(testing::Message() << r.nPlayer << " " << r.nCorner);
        const int nBefore = Effects_GetWallImpactsForTests();
        Effects_QueueWallImpact(r.nPlayer, r.nCorner, ONE / 10);
        EXPECT_EQ(Effects_GetWallImpactsForTests() - nBefore, r.boTaken ? 1 : 0);
    }
    // Up from 240: full at once, not 14.
    gaCarMechanics[1].RescueFade = 240;
    EXPECT_EQ(Effects_FadeUp(1), 1);
    EXPECT_EQ(gaCarMechanics[1].RescueFade, 255);
    EXPECT_EQ(Effects_FadeUp(1), 0) << "done already";
    gaCarMechanics[1].RescueFade = 20;
    // Down from 20 the fade stops at 0 rather than wrapping, and the car is not marked done.
    Effects_FadeDown(1);
    EXPECT_EQ(gaCarMechanics[1].RescueFade, 0);
    EXPECT_FALSE(gaCarFadeDone[1]);
    gaCarMechanics[1].RescueFade = 100;
    // From 100 one step gives 130, and FadeUp returns 0 while below full.
    EXPECT_EQ(Effects_FadeUp(1), 0);
    EXPECT_EQ(gaCarMechanics[1].RescueFade, 130);
    // Player 8, -1 and 99 are outside the cars, and the calls return with nothing changed.
    EXPECT_EQ(Effects_FadeUp(8), 0);
    Effects_FadeFull(-1);
    Effects_FadeDown(99);
}

// The network debug lines join car 0 to each remote car in a slot in use, once each way; a slot
// in use without a car loaded is passed over, and a game off the network draws none.
TEST_F(EffectsTest, TheNetworkLinesJoinCarZeroToEachRemoteCarThatIsThere)
{
    output += CaptureOutput([] { DkInitialiseLines(); });
    // Bit 0x04 of game data byte 39 is set for the whole test and cleared at the end.
    gaTestGameData[39] = 0x04;
    for (int s : {0, 1, 2})
        gaTestGameData[GD_REMOTE_PLAYERS + s * 156 + PI_IN_GAME] = 1;
    DK_ACTOR* apRoot[2] = {DkCreateActor(world), DkCreateActor(world)};
    // Slot s uses loaded car s + 1. Slot 1 is in the game with no car loaded, so it is passed
    // over.
    gaLoadedCar[1].paBodyDummy = apRoot[0]; // slot 0
    gaLoadedCar[3].paBodyDummy = apRoot[1]; // slot 2
    for (BOOL boNetwork : {FALSE, TRUE})
    {
        SCOPED_TRACE(boNetwork);
        gboNetworkGame = boNetwork;
        Effects_TakeFrameSnapshot(0);
        // The line count starts at zero for each case. With two remote cars joined both ways, a
        // network game draws 4 lines.
        gnNumLines = 0;
        output += CaptureOutput([] { Effects_DrawNetworkLines(); });
        EXPECT_EQ(gnNumLines, boNetwork ? 4 : 0);
    }
    // Network and option byte are set back for later tests.
    gboNetworkGame = FALSE;
    gaTestGameData[39] = 0;
}

} // namespace
