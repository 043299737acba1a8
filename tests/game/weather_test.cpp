// The sun from its record, the lens flare's alphas and visibility, the night sky's stars and
// turn, the lightning and its thunder, and the weather's particles, wind, count and fog, on
// records set by hand.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_actor.h"
#include "game/effects/effects.h"
#include "game/effects/randfrac.h"
#include "game/effects/sky.h"
#include "game/effects/sun.h"
#include "game/effects/weather.h"
#include "game/race/stageinfo.h"
#include "tests/game/car_fixture.h"

namespace
{

// Pi to double precision, for the sun record's radians and the test's sines.
constexpr double kPi = 3.14159265358979323846;

// Builds a sun record of size zeroed bytes: the colour little-endian at bytes 4 to 7, the
// azimuth's double at 28 to 35 and the elevation's at 36 to 43. A short size drops every byte past
// its end, so 43 loses the elevation's top byte.
std::vector<uint8_t> SunBytes(uint32_t uColour, double dAzimuth, double dElevation,
                              size_t size = 44)
{
    std::vector<uint8_t> b(size, 0);
    // The second bound keeps a record shorter than 8 bytes from writing past its end.
    for (int i = 0; i < 4 && 4 + i < static_cast<int>(size); ++i)
        b[4 + i] = static_cast<uint8_t>(uColour >> (8 * i));
    const auto put = [&](size_t at, double d)
    {
        // The double's bit pattern goes through memcpy so that its bytes can be written low byte
        // first.
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        for (int i = 0; i < 8 && at + i < size; ++i)
            b[at + i] = static_cast<uint8_t>(bits >> (8 * i));
    };
    put(28, dAzimuth);
    put(36, dElevation);
    return b;
}

// The elevation angle of a sun h degrees above the horizon.
double Elevation(double dHeight)
{
    // For example, 15 degrees gives pi - pi/12, about 2.880, 90 gives pi/2, and -10 gives a value
    // past pi, which is the "below the horizon" case.
    return kPi - dHeight * kPi / 180.0;
}

// SetUp clears the sun, sky and weather and sets stage weather 1 at severity 1 with light 2.
// TearDown clears them in reverse order and zeroes the stage, the light and the split-screen game
// type, so that no test inherits another's state.
class WeatherTest : public CarTest
{
protected:
    void SetUp() override
    {
        CarTest::SetUp();
        Sun_ResetForTests();
        Sky_ResetForTests();
        Weather_ResetForTests();
        StageInfo_SetWeatherForTests(1, 1);
        StageInfo_SetLightForTests(2);
        // Zeroed, then given a unit diagonal: no rotation and the camera at the origin, so box
        // centres and offsets in the tests come from known numbers.
        camera.World = {};
        camera.World.m[0][0] = camera.World.m[1][1] = camera.World.m[2][2] = ONE;
    }
    void TearDown() override
    {
        Weather_ResetForTests();
        Sky_ResetForTests();
        Sun_ResetForTests();
        StageInfo_SetWeatherForTests(0, 0);
        StageInfo_SetLightForTests(0);
        gnTestGameType = 0;
        CarTest::TearDown();
    }

    // Sets the stage info and passes the same weather and severity to InitialiseWeather, so both
    // agree; the set-up's output is kept in output.
    void SetUpWeather(int nWeather, int nSeverity)
    {
        StageInfo_SetWeatherForTests(nWeather, nSeverity);
        output += CaptureOutput([&] { InitialiseWeather(&camera, nWeather, nSeverity); });
    }
    // Adds to the translation row m[3] only, so the camera moves without turning.
    void MoveCamera(double dx, double dy, double dz)
    {
        camera.World.m[3][0] += Fixed(dx);
        camera.World.m[3][1] += Fixed(dy);
        camera.World.m[3][2] += Fixed(dz);
    }

    DK_ACTOR camera{};
};

// ---- The sun ----

TEST_F(WeatherTest, TheSunsStrengthFallsAsItClimbsAndItsVectorPointsAtIt)
{
    // Strengths are 16.16: 98304 is 1.5, 49152 is 0.75. 52.5 is half way from 15 to 90, so 0.75 is
    // half of 1.5. Heights below 15 give the same as 15.
    struct Case
    {
        const char* name;
        double dHeight, dAzimuthDegrees;
        int32_t xStrength;
    } kCases[] = {
        {"15 degrees", 15.0, 30.0, 98304},
        {"below 15 degrees", 5.0, 30.0, 98304},
        {"52.5 degrees", 52.5, 30.0, 49152},
        {"overhead", 90.0, 30.0, 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        SunAngles angles{};
        // Colour 0x00C0D0E0 is stored low byte first, so it reads back E0, D0, C0, and its top
        // byte 0 comes back as alpha 255.
        ASSERT_TRUE(Sun_ReadRecord(
            SunBytes(0x00C0D0E0, c.dAzimuthDegrees * kPi / 180, Elevation(c.dHeight)).data(), 44,
            &angles));
        SetSunFromAngles(&angles);
        EXPECT_EQ(Sun_GetStrength(), c.xStrength);
        const uint8_t* pColour = Sun_GetColour();
        EXPECT_EQ(std::vector<int>(pColour, pColour + 4),
                  (std::vector<int>{0xE0, 0xD0, 0xC0, 255}));
        // 100 units towards the sun: up by the sine of its height.
        const DK_VECTOR* v = Sun_GetVector();
        // The vector is 100 units long, with y = 100 sin(height): about 25.88 at 15 degrees and
        // 100 overhead.
        EXPECT_NEAR(v->y / 65536.0, 100 * std::sin(c.dHeight * kPi / 180), 0.01);
        EXPECT_NEAR(std::hypot(v->x / 65536.0, v->y / 65536.0, v->z / 65536.0), 100.0, 0.01);
    }
}

TEST_F(WeatherTest, ANegativeAzimuthGivesTheVectorOfAFullTurnMore)
{
    // The two azimuths differ by exactly 2 pi, and the equality checks below are exact, so both
    // must reduce to the same vector bit for bit.
    SunAngles a{}, b{};
    ASSERT_TRUE(Sun_ReadRecord(SunBytes(0, -2.0, Elevation(30)).data(), 44, &a));
    ASSERT_TRUE(Sun_ReadRecord(SunBytes(0, -2.0 + 2 * kPi, Elevation(30)).data(), 44, &b));
    SetSunFromAngles(&a);
    const DK_VECTOR va = *Sun_GetVector();
    SetSunFromAngles(&b);
    const DK_VECTOR vb = *Sun_GetVector();
    EXPECT_EQ(va.x, vb.x);
    EXPECT_EQ(va.y, vb.y);
    EXPECT_EQ(va.z, vb.z);
    EXPECT_LT(va.z, 0); // sin(-2) < 0: the sun is on the -z side
}

TEST_F(WeatherTest, AMissingShortOrOutOfRangeRecordGivesTheDefaultSunAndIsReported)
{
    // The environment's C drive, so the "c:\\sun.shp" given to Sun_LoadData is dir + "/sun.shp".
    const std::string dir = env.DriveC();
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool boFile, boReported;
    } kCases[] = {
        {"no file", {}, false, false},
        {"43 bytes", SunBytes(0, 1.0, Elevation(30), 43), true, true},
        {"a NaN azimuth", SunBytes(0, std::nan(""), Elevation(30)), true, true},
        {"an infinite elevation", SunBytes(0, 1.0, INFINITY), true, true},
        {"a huge azimuth", SunBytes(0, 1e300, Elevation(30)), true, true},
        {"below the horizon", SunBytes(0, 1.0, Elevation(-10)), true, true},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // A sun set from a record first, so that the defaults show.
        SunAngles angles{};
        ASSERT_TRUE(Sun_ReadRecord(SunBytes(0x112233, 0.5, Elevation(60)).data(), 44, &angles));
        SetSunFromAngles(&angles);
        const std::string path = dir + "/sun.shp";
        // Clears the previous case's file, so the "no file" case finds none.
        std::remove(path.c_str());
        if (c.boFile)
            WriteWholeFile(path, std::string(c.bytes.begin(), c.bytes.end()));
        // Empties the log, so the check for "refused" sees only this load.
        TakeLog();
        output += CaptureOutput([] { Sun_LoadData("c:\\sun.shp"); });
        const DK_VECTOR* v = Sun_GetVector();
        // The defaults, (50, 75, 75) with strength 1.0, replace the sun set just above. A missing
        // file gets them too, but without a report.
        EXPECT_EQ(v->x, 50 * ONE);
        EXPECT_EQ(v->y, 75 * ONE);
        EXPECT_EQ(v->z, 75 * ONE);
        EXPECT_EQ(Sun_GetStrength(), ONE);
        // The colour stays as it was.
        EXPECT_EQ(Sun_GetColour()[0], 0x33);
        EXPECT_EQ(TakeLog().find("refused") != std::string::npos, c.boReported);
    }
}

TEST_F(WeatherTest, AZeroSunVectorMeansTheSunStraightAbove)
{
    // A zero vector becomes straight up at length 100, while a nonzero one is kept as given.
    Sun_SetVector(0, 0, 0);
    EXPECT_EQ(Sun_GetVector()->x, 0);
    EXPECT_EQ(Sun_GetVector()->y, 100 * ONE);
    EXPECT_EQ(Sun_GetVector()->z, 0);
    Sun_SetVector(ONE, 0, 0);
    EXPECT_EQ(Sun_GetVector()->x, ONE);
}

// ---- The lens flare's alphas and visibility ----

TEST_F(WeatherTest, TheChainFadesFrom100To400PixelsAndTheGlareShowsInside20)
{
    // r is the distance in pixels and fade the multiplier. The chain is 255 up to 100 and falls
    // linearly to 0 at 400, so 250, half way, gives 127. The glare falls from 80 at 0 through 40
    // at 10 to 0 from 20. A fade of 0 zeroes both.
    struct Case
    {
        double r, fade;
        int chain, glare;
    } kCases[] = {
        {0, 1, 255, 80},  {10, 1, 255, 40}, {19.99, 1, 255, 0}, {20, 1, 255, 0},
        {100, 1, 255, 0}, {250, 1, 127, 0}, {399.9, 1, 0, 0},   {400, 1, 0, 0},
        {1000, 1, 0, 0},  {0, 0, 0, 0},     {50, 0, 0, 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.r);
        EXPECT_NEAR(Sky_ChainAlpha(Fixed(c.r), Fixed(c.fade)), c.chain, 1);
        EXPECT_NEAR(Sky_GlareAlpha(Fixed(c.r), Fixed(c.fade)), c.glare, 1);
    }
}

TEST_F(WeatherTest, TheSunShowsOnlyWhereEachChannelReachesItsThreshold)
{
    // Channel 0 is the packed colour's low byte. A channel equal to its threshold counts as
    // reaching it, and one short in any channel hides the sun.
    const uint8_t threshold[3] = {200, 180, 160};
    EXPECT_TRUE(Sky_SunVisible(200 | 180 << 8 | 160 << 16, threshold));
    EXPECT_TRUE(Sky_SunVisible(0xFFFFFF, threshold));
    EXPECT_FALSE(Sky_SunVisible(199 | 255 << 8 | 255 << 16, threshold));
    EXPECT_FALSE(Sky_SunVisible(255 | 179 << 8 | 255 << 16, threshold));
    EXPECT_FALSE(Sky_SunVisible(255 | 255 << 8 | 159 << 16, threshold));
}

// ---- The night sky ----

TEST_F(WeatherTest, TheSevenFixedStarsTakeTheirPlacesAndTheOthersKeepOutOfTheirBox)
{
    // Stars 0 to 6 have fixed places at full brightness. All the others must lie outside a box
    // over azimuths 2613 to 2724 and elevations 4915 to 13762, widened by 2621 on each side, with
    // brightness at least 128 and elevation in 0 to 1.0.
    output += CaptureOutput([] { Sky_LoadNightSky(); });
    const SkyNight& n = *Sky_GetNightForTests();
    const int az[7] = {2616, 2646, 2678, 2681, 2691, 2701, 2721};
    const int el[7] = {13762, 13762, 11140, 7208, 8519, 4915, 4915};
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(n.aStar[i].uAzimuth, az[i]);
        EXPECT_EQ(n.aStar[i].xElevation, el[i]);
        EXPECT_EQ(n.aStar[i].uBrightness, 255);
    }
    for (int i = 7; i < SKY_STARS; ++i)
    {
        const SkyStar& s = n.aStar[i];
        const bool boInBox = s.uAzimuth >= 2613 && s.uAzimuth <= 2724 &&
                             s.xElevation >= 4915 - 2621 && s.xElevation <= 13762 + 2621;
        EXPECT_FALSE(boInBox) << i;
        EXPECT_GE(s.uBrightness, 128);
        EXPECT_GE(s.xElevation, 0);
        EXPECT_LE(s.xElevation, ONE);
    }
}

TEST_F(WeatherTest, TheSkysTurnWandersUpTo20ByAtMost0Point3ATick)
{
    output += CaptureOutput([] { Sky_LoadNightSky(); });
    // A fixed seed makes the 5000-tick walk repeatable.
    Sky_SeedNightForTests(7);
    SkyNight& n = *Sky_GetNightForTests();
    int32_t xBiggest = 0;
    for (int t = 0; t < 5000; ++t)
    {
        const int32_t xBefore = n.xSpeed;
        const uint32_t uBefore = n.uTurn;
        Sky_StepNight();
        // 19661 is the name's 0.3 in 16.16, checked for every tick, as are both speed limits of
        // 20.0.
        ASSERT_LE(std::abs(n.xSpeed - xBefore), 19661);
        ASSERT_LE(std::abs(n.xSpeed), 20 * ONE);
        ASSERT_LE(std::abs(n.xTargetSpeed), 20 * ONE);
        // Unsigned subtraction, so a turn that wraps past 2^32 still shows an advance of exactly
        // the speed.
        ASSERT_EQ(n.uTurn - uBefore, static_cast<uint32_t>(n.xSpeed));
        xBiggest = std::max(xBiggest, std::abs(n.xSpeed));
    }
    // At some point the speed goes past 5.0, so the walk does not stay near zero.
    EXPECT_GT(xBiggest, 5 * ONE);
    // The frame blends the last two ticks' turns.
    n.uPreviousTurn = 100u << 16;
    n.uTurn = 110u << 16;
    Sky_InterpolateLight(ONE / 2);
    EXPECT_EQ(n.uFrameTurn, 105u << 16);
    // Across the turn's wrap, the short way.
    n.uPreviousTurn = 0xFFFFFFFFu - (4u << 16) + 1;
    // The previous turn is -4.0 modulo 2^32 and this one is 4.0. The short way is 8.0 across zero,
    // and half way is 0.
    n.uTurn = 4u << 16;
    Sky_InterpolateLight(ONE / 2);
    EXPECT_EQ(n.uFrameTurn, 0u);
}

// ---- Lightning and thunder ----

TEST_F(WeatherTest, TheGapAndTheThunderComeFromTheTablesEntry)
{
    // Every random fraction is set to the entry, so each draw returns it. The gap is 500 + 125 ×
    // entry, truncated (0.5 gives 562), and the delay is 1 + 100 × entry.
    struct Case
    {
        const char* name;
        int32_t xEntry;
        int nGap, nDelay;
    } kCases[] = {
        {"an entry of 0", 0, 500, 1},
        {"an entry of one half", ONE / 2, 562, 51},
        {"an entry of 1.0", ONE, 625, 101},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // Set up afresh for each case, so the lightning starts from its initial state.
        SetUpWeather(WEATHER_RAIN, 3);
        for (int i = 0; i < EFFECTS_RANDOM_FRACTIONS; ++i)
            Effects_SetRandomFractionForTests(i, c.xEntry);
        const WeatherLightning& l = *Weather_GetLightningForTests();
        // The first flash starts on the first update, counts 5 down to 0, and ends on the next.
        Weather_UpdateLightning();
        EXPECT_TRUE(l.boFlashing);
        // Six updates take the counter from 5 to 0, and no thunder is due while the flash lasts.
        for (int k = 0; k < 6; ++k)
        {
            EXPECT_EQ(l.nCounter, 5 - k);
            EXPECT_FALSE(Weather_IsThunderDue());
            Weather_UpdateLightning();
        }
        EXPECT_FALSE(l.boFlashing);
        EXPECT_EQ(l.nCounter, c.nGap);
        EXPECT_EQ(l.nThunderDelay, c.nDelay);
        // Thunder due on the update the flash ends (a delay of 1), or delay - 1 updates later.
        for (int k = 1; k < c.nDelay; ++k)
        {
            EXPECT_FALSE(Weather_IsThunderDue()) << k;
            Weather_UpdateLightning();
        }
        // Weather_IsThunderDue takes the mark: a second call on the same tick answers false.
        EXPECT_TRUE(Weather_IsThunderDue());
        EXPECT_FALSE(Weather_IsThunderDue()); // taken once
    }
}

TEST_F(WeatherTest, TheThunderWaitsForTheTickWhateverTheUpdatesBetween)
{
    SetUpWeather(WEATHER_RAIN, 3);
    // An entry of 0 gives a delay of 1, so thunder is due on the seventh update. The 13 updates
    // after it must not clear the mark.
    for (int i = 0; i < EFFECTS_RANDOM_FRACTIONS; ++i)
        Effects_SetRandomFractionForTests(i, 0);
    // Many frames between two ticks: the mark set on one update is not lost on the next.
    for (int k = 0; k < 20; ++k)
        Weather_UpdateLightning();
    EXPECT_TRUE(Weather_IsThunderDue());
    EXPECT_FALSE(Weather_IsThunderDue());
    int nSample = -1, nVolume = -1;
    Weather_PickThunderSample(&nSample, &nVolume);
    EXPECT_TRUE(nSample == 0 || nSample == 1);
    EXPECT_NEAR(nVolume, 31967, 2); // a delay of 1: the nearest clap
}

TEST_F(WeatherTest, FarThunderRumblesAndNearThunderClaps)
{
    // Delays of 1 and 12 pick a clap (sample 0 or 1); 13 and above pick a rumble (2 or 3).
    struct Case
    {
        int nDelay;
        bool boRumble;
        int nVolume;
    } kCases[] = {
        {1, false, 31967}, {12, false, 23167}, {13, true, 32709},
        {56, true, 27796}, {100, true, 22767},
    };
    // The reference is taken before SetUpWeather and used after it, so the test relies on the
    // lightning state keeping its address across set-up.
    WeatherLightning& l = *Weather_GetLightningForTests();
    SetUpWeather(WEATHER_RAIN, 3);
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.nDelay);
        bool seen[4] = {};
        for (int k = 0; k < 40; ++k)
        {
            // Each round forces the state: no flash, a counter of 100 so that none starts, and a
            // countdown of 1 so that this update marks thunder with the case's delay.
            l.boFlashing = FALSE;
            l.nCounter = 100;
            l.nThunderCountdown = 1;
            l.nThunderDelay = static_cast<int16_t>(c.nDelay);
            Weather_UpdateLightning();
            ASSERT_TRUE(Weather_IsThunderDue());
            int nSample = -1, nVolume = -1;
            Weather_PickThunderSample(&nSample, &nVolume);
            ASSERT_EQ(nSample >= 2, c.boRumble);
            ASSERT_GE(nSample, 0);
            ASSERT_LE(nSample, 3);
            seen[nSample] = true;
            EXPECT_NEAR(nVolume, c.nVolume, 2);
        }
        // Both of the kind's samples are heard.
        EXPECT_TRUE(c.boRumble ? seen[2] && seen[3] : seen[0] && seen[1]);
    }
}

TEST_F(WeatherTest, BothFlashPatternsShowTheirAlphasInOrder)
{
    // An entry just above one half picks the pattern that opens 0, 0; one half picks the one that
    // opens 180, 0. Six updates cover the flash, and the seventh shows alpha 0.
    struct Case
    {
        int32_t xEntry;
        std::vector<int> alphas;
    } kCases[] = {
        {ONE / 2 + 1, {0, 0, 180, 140, 100, 60}},
        {ONE / 2, {180, 0, 180, 140, 100, 60}},
    };
    for (const Case& c : kCases)
    {
        SetUpWeather(WEATHER_RAIN, 3);
        for (int i = 0; i < EFFECTS_RANDOM_FRACTIONS; ++i)
            Effects_SetRandomFractionForTests(i, c.xEntry);
        std::vector<int> alphas;
        for (int k = 0; k < 6; ++k)
        {
            Weather_UpdateLightning();
            alphas.push_back(Weather_GetFlashAlpha());
        }
        EXPECT_EQ(alphas, c.alphas);
        Weather_UpdateLightning();
        EXPECT_EQ(Weather_GetFlashAlpha(), 0);
    }
    // Only the storm's severity flashes.
    SetUpWeather(WEATHER_RAIN, 2);
    Weather_UpdateLightning();
    EXPECT_FALSE(Weather_GetLightningForTests()->boFlashing);
}

// ---- The weather ----

TEST_F(WeatherTest, TheParticleCountFollowsTheSeverityAndHalvesInASplitScreen)
{
    // The base is 50, 100 or 200 for severity 1, 2 or 3, and 50 for a severity outside them (0,
    // 7). A split screen halves the base and the slots, and fog has no particles. nVisible starts
    // at the base.
    struct Case
    {
        int nWeather, nTime;
        bool boSplit;
        int nBase, nSlots;
    } kCases[] = {
        {WEATHER_RAIN, 1, false, 50, 200},  {WEATHER_RAIN, 2, false, 100, 200},
        {WEATHER_RAIN, 3, false, 200, 200}, {WEATHER_SNOW, 3, false, 200, 200},
        {WEATHER_SNOW, 0, false, 50, 200},  {WEATHER_RAIN, 7, false, 50, 200},
        {WEATHER_RAIN, 3, true, 100, 100},  {WEATHER_SNOW, 2, true, 50, 100},
        {WEATHER_FOG, 3, false, 0, 0},
    };
    for (const Case& c : kCases)
    {
        // Folds the case into one number: weather × 10 + time, plus 100 when split.
        SCOPED_TRACE(c.nWeather * 10 + c.nTime + (c.boSplit ? 100 : 0));
        gnTestGameType = c.boSplit ? 1 : 0;
        SetUpWeather(c.nWeather, c.nTime);
        const WeatherCount& n = *Weather_GetCountForTests();
        EXPECT_EQ(n.nBase, c.nBase);
        EXPECT_EQ(n.nSlots, c.nSlots);
        EXPECT_EQ(n.nVisible, c.nBase);
        for (int v = 0; v < (c.boSplit ? 2 : 1); ++v)
            for (int i = 0; i < n.nSlots; ++i)
            {
                const DK_VECTOR& p = Weather_GetViewportForTests(v)->aOffset[i];
                ASSERT_LE(std::max({std::abs(p.x), std::abs(p.y), std::abs(p.z)}), 6 * ONE);
            }
    }
}

TEST_F(WeatherTest, TheFogFollowsTheWeatherAndSeverityAndGoesAtNight)
{
    // Rain's fog ends at 140, and fog's and snow's at 80. At light 8, rain and snow have no fog,
    // but the fog weather keeps it. Weather 1 gives none. Density and value both rise with
    // severity.
    struct Case
    {
        int nWeather, nSeverity, nSetting, nLight;
        bool boOn;
        double dEnd, dDensity, dValue;
        std::vector<int> colour;
    } kCases[] = {
        {WEATHER_FOG, 2, 2, 2, true, 80, 0.8, 70, {100, 100, 100, 120}},
        {WEATHER_FOG, 1, 8, 8, true, 80, 0.8, 70, {100, 100, 100, 120}},
        {WEATHER_RAIN, 1, 2, 2, true, 140, 0.2, 20, {100, 100, 100, 120}},
        {WEATHER_RAIN, 2, 3, 3, true, 140, 0.4, 40, {42, 73, 100, 120}},
        {WEATHER_RAIN, 3, 7, 7, true, 140, 0.6, 60, {100, 100, 100, 120}},
        {WEATHER_SNOW, 1, 4, 4, true, 80, 0.4, 40, {255, 255, 255, 120}},
        {WEATHER_SNOW, 2, 6, 6, true, 80, 0.6, 60, {42, 73, 100, 120}},
        {WEATHER_SNOW, 3, 5, 5, true, 80, 0.8, 80, {100, 100, 100, 120}},
        {WEATHER_RAIN, 3, 8, 8, false, 0, 0, 0, {100, 100, 100, 120}},
        {WEATHER_SNOW, 3, 8, 8, false, 0, 0, 0, {255, 255, 255, 120}},
        {1, 3, 2, 2, false, 0, 0, 0, {100, 100, 100, 120}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.nWeather * 100 + c.nSeverity * 10 + c.nLight);
        const WeatherFog f = Weather_ChooseFog(c.nWeather, c.nSeverity, c.nSetting, c.nLight);
        EXPECT_EQ(f.boOn == TRUE, c.boOn);
        EXPECT_EQ(std::vector<int>(f.auColour, f.auColour + 4), c.colour);
        if (!c.boOn)
            continue;
        EXPECT_EQ(f.xStart, 10 * ONE);
        EXPECT_EQ(f.xEnd, Fixed(c.dEnd));
        EXPECT_NEAR(f.fDensity, c.dDensity, 1e-6);
        EXPECT_EQ(f.xValue, Fixed(c.dValue));
    }
}

TEST_F(WeatherTest, TheWindChasesItsTargetsAtMost0Point005And11UnitsAnUpdate)
{
    // Refilling the random fractions every 23 updates gives the wind new targets to chase.
    SetUpWeather(WEATHER_RAIN, 2);
    const WeatherWind& w = *Weather_GetWindForTests();
    bool boCalmSeen = false, boTurned = false;
    for (int k = 0; k < 3000; ++k)
    {
        if (k % 23 == 0)
            Effects_FillRandomFractions();
        const WeatherWind before = w;
        Weather_UpdateWind();
        ASSERT_LE(std::abs(w.xStrength - before.xStrength), 327);
        // Directions run over 4096 steps. Adding 2048, masking and subtracting brings the change
        // into -2048 to 2047, so 4095 to 0 counts as a turn of 1.
        const int nTurn = ((w.nDirection - before.nDirection + 2048) & 4095) - 2048;
        ASSERT_LE(std::abs(nTurn), 11);
        ASSERT_GE(w.xStrength, 0);
        ASSERT_LE(w.xStrength, ONE / 2);
        boCalmSeen |= w.boCalm && w.xTargetStrength == 0;
        boTurned |= nTurn != 0;
        const double dLength = std::hypot(w.Vector.x / 65536.0, w.Vector.z / 65536.0);
        // The wind's horizontal vector has the strength as its length, within 0.002.
        ASSERT_NEAR(dLength, w.xStrength / 65536.0, 0.002);
    }
    EXPECT_TRUE(boCalmSeen);
    EXPECT_TRUE(boTurned);
}

TEST_F(WeatherTest, ParticlesWrapIntoTheBoxAndACutOrAJumpMovesNothing)
{
    SetUpWeather(WEATHER_RAIN, 3);
    // The first move gives the camera's position a reference before the loop.
    Weather_Move(&camera, 0);
    const WeatherViewport& v = *Weather_GetViewportForTests(0);
    for (int k = 0; k < 50; ++k)
    {
        Weather_UpdateWind();
        // 3.9 along x stays under the 4.0 jump, so every step moves the particles; the check below
        // holds the box within ±6.0.
        MoveCamera(3.9, -1.0, 2.0);
        Weather_Move(&camera, 0);
        for (int i = 0; i < WEATHER_PARTICLES; ++i)
            ASSERT_LE(std::max({std::abs(v.aOffset[i].x), std::abs(v.aOffset[i].y),
                                std::abs(v.aOffset[i].z)}),
                      6 * ONE);
    }
    // The box sits 10.0 ahead of the camera.
    EXPECT_EQ(v.Centre.z, camera.World.m[3][2] + 10 * ONE);
    struct Case
    {
        const char* name;
        double dx;
        bool boCut;
        bool boMoves;
    } kCases[] = {
        {"a step", 1.0, false, true},
        {"a jump above 4.0", 4.01, false, false},
        {"a cut", 0.5, true, false},
        {"a jump back", -6.0, false, false},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // A copy of the viewport before the move, compared byte for byte with it after.
        const WeatherViewport before = v;
        MoveCamera(c.dx, 0, 0);
        Weather_SetCameraCutForTests(0, c.boCut ? TRUE : FALSE);
        Weather_Move(&camera, 0);
        // Cleared straight away, so that the next case is not taken as a cut.
        Weather_SetCameraCutForTests(0, FALSE);
        EXPECT_EQ(std::memcmp(before.aOffset, v.aOffset, sizeof v.aOffset) != 0, c.boMoves);
    }
}

TEST_F(WeatherTest, AtNightEverySecondParticleLightsThePatchBeforeTheCar)
{
    struct Case
    {
        int nWeather, nLight, nOther;
    } kCases[] = {{WEATHER_RAIN, 8, 50}, {WEATHER_SNOW, 8, 20}, {WEATHER_RAIN, 2, 128}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.nWeather * 10 + c.nLight);
        StageInfo_SetLightForTests(c.nLight);
        SetUpWeather(c.nWeather, 2);
        // The car at the origin facing +z puts the patch's point at (0, 6, 8). With the box's
        // centre at (0, 0, 10), offset (0, 6, -2) lands exactly on it.
        CarBody& car = gaCarBody[0];
        car.DisplayPosition = {0, 0, 0};
        car.DisplayRow[2] = {0, 0, ONE};
        Weather_Move(&camera, 0);
        WeatherViewport& v = *Weather_GetViewportForTests(0);
        // Particle 0 at the patch's point (8.0 ahead, 6.0 up), particle 2 4.0 from it, 4 beyond
        // its reach: the box's centre is (0, 0, 10).
        v.aOffset[0] = {0, 6 * ONE, -2 * ONE};
        v.aOffset[2] = {0, 6 * ONE, 2 * ONE};
        v.aOffset[4] = {0, -6 * ONE, -6 * ONE};
        // As a cut, the move leaves the hand-set offsets in place but still sets the alphas from
        // them.
        Weather_SetCameraCutForTests(0, TRUE);
        Weather_Move(&camera, 0);
        Weather_SetCameraCutForTests(0, FALSE);
        if (c.nLight == 8)
        {
            EXPECT_EQ(v.auAlpha[0], 255);
            // At 4.0 from the patch's point, particle 2 gets about half of 255.
            EXPECT_NEAR(v.auAlpha[2], 127, 1);
            EXPECT_EQ(v.auAlpha[4], 0);
        }
        else
            EXPECT_EQ(v.auAlpha[0], 128);
        EXPECT_EQ(v.auAlpha[1], c.nOther);
        EXPECT_EQ(v.auAlpha[3], c.nOther);
    }
}

TEST_F(WeatherTest, TheCountsTargetIsRenewedWithinItsLimits)
{
    struct Case
    {
        int nSeverity;
        bool boSplit;
    } kCases[] = {{1, false}, {2, false}, {3, false}, {3, true}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.nSeverity * 10 + c.boSplit);
        gnTestGameType = c.boSplit ? 1 : 0;
        SetUpWeather(WEATHER_RAIN, c.nSeverity);
        WeatherCount& n = *Weather_GetCountForTests();
        // Split screen narrows the target's spread from 25 to 12 around the base.
        const int nSpread = c.boSplit ? 12 : 25;
        int nRenewals = 0, nZero = 0;
        for (int k = 0; k < 200000 && nRenewals < 200; ++k)
        {
            const int nBefore = n.nTimer;
            Weather_UpdateCount();
            // A timer above 1 only counts down by one. A renewal comes when it was at 1 or below.
            if (nBefore > 1)
            {
                ASSERT_EQ(n.nTimer, nBefore - 1);
                continue;
            }
            ++nRenewals;
            // A target of 0 comes only at severity 1, with a timer of at least 1000. Other
            // renewals take 200 to 999 updates, with a target within the base ± the spread, at
            // least 5 and at most the slots.
            if (n.nTarget == 0)
            {
                ++nZero;
                ASSERT_EQ(c.nSeverity, 1);
                ASSERT_GE(n.nTimer, 1000);
                continue;
            }
            ASSERT_GE(n.nTimer, 200);
            ASSERT_LT(n.nTimer, 1000);
            ASSERT_GE(n.nTarget, std::max(5, n.nBase - nSpread));
            ASSERT_LE(n.nTarget, std::min(n.nSlots, n.nBase + nSpread));
        }
        EXPECT_EQ(nRenewals, 200);
        if (c.nSeverity == 1)
        {
            // Over 200 renewals at severity 1, zero targets must be neither rare nor most of them.
            EXPECT_GT(nZero, 10);
            EXPECT_LT(nZero, 80);
        }
    }
}

TEST_F(WeatherTest, TheVisibleCountStepsTowardsItsTargetAsTheEdgeParticleWraps)
{
    SetUpWeather(WEATHER_RAIN, 2);
    WeatherCount& n = *Weather_GetCountForTests();
    // Severity 2 starts nVisible at 100. A target of 90 makes it step down, and the huge timer
    // keeps the target from being renewed.
    n.nTarget = 90;
    n.nTimer = 1000000;
    Weather_Move(&camera, 0);
    int nLast = n.nVisible;
    for (int k = 0; k < 2000 && n.nVisible != n.nTarget; ++k)
    {
        // Moving half a unit forward each step carries particles past the box's edge, which is
        // when the count may change, by at most one a move.
        MoveCamera(0, 0, 0.5);
        Weather_Move(&camera, 0);
        ASSERT_LE(nLast - n.nVisible, 1);
        ASSERT_GE(n.nVisible, 90);
        nLast = n.nVisible;
    }
    EXPECT_EQ(n.nVisible, 90);
    // The fraction is derived from the count's distance above 50.
    EXPECT_EQ(n.xVisibleFraction, (90 - 50) * 436);
}

TEST_F(WeatherTest, TheStageIsWetByItsConditionsWhateverTheWeatherOption)
{
    struct Case
    {
        int nWeather, nTime, nLight;
        bool boWet;
    } kCases[] = {
        {1, 2, 2, false},           {WEATHER_RAIN, 1, 2, false}, {WEATHER_RAIN, 2, 2, true},
        {WEATHER_RAIN, 3, 7, true}, {WEATHER_RAIN, 3, 8, false}, {WEATHER_SNOW, 1, 2, false},
        {WEATHER_SNOW, 2, 2, true}, {WEATHER_SNOW, 0, 2, false}, {WEATHER_SNOW, 9, 2, false},
        {WEATHER_FOG, 1, 2, true},  {WEATHER_FOG, 3, 8, false},  {2, 3, 2, false},
    };
    // The graphics option is zeroed, so only the stage's conditions decide. Rain at 2 or 3, snow
    // at 2 and fog at any severity are wet, except at light 8. Severities outside the range, and
    // weathers 1 and 2, are dry.
    gaTestGameData[GD_GRAPHICS_OPTIONS] = 0;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.nWeather * 100 + c.nTime * 10 + c.nLight);
        StageInfo_SetWeatherForTests(c.nWeather, c.nTime);
        StageInfo_SetLightForTests(c.nLight);
        EXPECT_EQ(Weather_IsWetStage() == TRUE, c.boWet);
    }
}

TEST_F(WeatherTest, AMissingSnowImageLeavesTheRestOfTheSetUp)
{
    TakeLog();
    // The snow image is not found here. The test expects its failure in the log and a null
    // texture, while the count and the storm's lightning are still set up.
    StageInfo_SetWeatherForTests(WEATHER_SNOW, 3);
    output += CaptureOutput([&] { InitialiseWeather(&camera, WEATHER_SNOW, 3); });
    EXPECT_NE(TakeLog().find("Failed to load IMAGES\\SNOW.BMP"), std::string::npos);
    EXPECT_EQ(Weather_GetSnowTexture(), nullptr);
    // The particles are placed and the storm's lightning is set up all the same.
    EXPECT_EQ(Weather_GetCountForTests()->nVisible, 200);
    Weather_UpdateLightning();
    EXPECT_TRUE(Weather_GetLightningForTests()->boFlashing);
}

} // namespace
