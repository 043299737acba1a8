// The tyres' noise on a mixer that renders only when asked, with the data kit's waves, heard
// from the car itself (every distance at full): what the stage's surface file loads, how the
// wheels are counted on their surfaces, the rolling and skid levels, tarmac's wheel-by-wheel
// skids, the view classes, and what the mix sounds like.
#include "game/effects/wchhhh.h"

#include <cmath>
#include <filesystem>
#include <atomic>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/common/dk_rand.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/gamedata.h"
#include "game/data/soundvol.h"
#include "game/effects/soundmix.h"
#include "game/effects/weathsnd.h"
#include "game/race/cameras.h"
#include "game/race/gameflow.h"
#include "game/vehicle/carmodel.h"
#include "platform/qmix/qmix.h"
#include "tests/game/ground_sound_fixture.h"
#include "tests/support/sound_measure.h"
#include "tools/datakit/ground_sound_writer.h"

namespace
{

namespace fs = std::filesystem;

constexpr int32_t ONE = 0x10000;
constexpr int kNoWave = SURFNOISE_NO_WAVE;

class SurfaceNoiseTest : public GroundSoundTest
{
protected:
    void SetUp() override
    {
        GroundSoundTest::SetUp();
        SurfaceNoise_OnViewChange(0, CAMERA_TYPE_IN_CAR);
    }

    // Writes the stage's surface file and loads from its base path.
    void Load(const std::vector<uint8_t>& surfaces)
    {
        const std::string base = WriteSurfaceFile(surfaces);
        output += CaptureOutput([&] { SurfaceNoise_Load(base.c_str()); });
        first = SurfaceNoise_GetChannel();
        wave = SurfaceNoise_GetFirstWave();
    }

    int Channel(int c) const { return first + c; }
    bool Playing(int c) const { return DkIsQChannelPlaying(Channel(c)) != FALSE; }
    int Volume(int c) const { return DkGetQChannelVolume(Channel(c)); }
    // The channel's wave relative to the module's first.
    int Sample(int c) const { return DkGetQChannelSampleId(Channel(c)) - wave; }
    int WaveOf(int nKind, int nSurface, int nEntry) const
    {
        return SurfaceNoise_GetWaveForTests(nKind, nSurface, nEntry);
    }
    static SurfaceNoiseState& State() { return *SurfaceNoise_GetStateForTests(); }
    // The entry a pair's rolling channel took inside the car: the last drawn of several, else
    // the only one.
    static int Drawn(int nSurface, bool boPrimary)
    {
        if (SurfaceNoise_Row(nSurface).anCount[SURFNOISE_INSIDE] <= 1)
            return 0;
        return boPrimary ? State().nLastPrimaryWave : State().nLastSecondaryWave;
    }
    // Reports made since the mark.
    uint32_t Reports() const { return DkGetReportCount() - uReportMark; }

    // The four wheels' surfaces, on the ground.
    static void Wheels(std::initializer_list<int> surfaces)
    {
        int w = 0;
        for (int s : surfaces)
        {
            gaCarMechanics[0].WheelSurface[w] = static_cast<int16_t>(s);
            gaCarBody[0].PointOffGround[w] = 0;
            ++w;
        }
    }
    static void Airborne(bool boOff)
    {
        for (int w = 0; w < CAR_WHEELS; ++w)
            gaCarBody[0].PointOffGround[w] = boOff ? 1 : 0;
    }
    // Every wheel's two slips.
    static void Slip(double d1, double d2)
    {
        for (int w = 0; w < CAR_WHEELS; ++w)
        {
            gaCarMechanics[0].WheelSlipOut[w] = static_cast<int32_t>(std::lround(d1 * ONE));
            gaCarMechanics[0].WheelSideSpeed[w] = static_cast<int32_t>(std::lround(d2 * ONE));
        }
    }
    // The road speed whose speed factor's whole part is n.
    static void Speed(int n)
    {
        int32_t s = static_cast<int32_t>(static_cast<int64_t>(n) * ONE * ONE / 0x431168);
        while ((FfMul(s, 0x431168) >> 16) < n)
            ++s;
        gaCarBody[0].Speed = s;
    }
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            output += CaptureOutput([] { SurfaceNoise_Update(); });
    }
    uint32_t uReportMark = 0;
    int first = -1;
    int wave = -1;
};

// The base by the wheels counted and the speed factor's whole part, and a level weighted by a
// volume percent and 0.8.
int Base(int nSpeed, int nWheels)
{
    return nSpeed * 8000 * nWheels / 110;
}
int Weighted(int nLevel, int nVolume)
{
    return std::min(nLevel * nVolume * 8 / 1000, 32767);
}

// Only the sound surfaces the file names load, each file at the next relative number; the
// quarry and the mud ditch borrow the gravel's and mud's last skids when those load; a wet id
// marks the stage wet though it sounds as another surface.
TEST_F(SurfaceNoiseTest, TheSurfaceFileLoadsTheSoundSurfacesItUses)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        std::set<int> used;
        int nWaves;
        BOOL boWet;
    };
    const Case cases[] = {
        {"gravel and quarry", {10, 14, 10}, {10, 14}, 6, FALSE},
        {"quarry alone", {14}, {14}, 2, FALSE},
        {"mud and its ditch", {30, 42}, {30, 42}, 6, FALSE},
        {"wet tarmac", {1}, {0}, 8, TRUE},
        {"grasses, one wet", {21, 22, 26}, {20}, 4, TRUE},
        {"cobbles and the merge", {90, 9}, {0, 14}, 10, FALSE},
        {"ids beyond the table", {120, 200, 255}, {}, 0, FALSE},
        {"nothing", {}, {}, 0, FALSE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Reopen();
        uReportMark = DkGetReportCount();
        const int nBefore = DkGetNumQSamples();
        Load(c.bytes);
        EXPECT_EQ(wave, nBefore);
        EXPECT_EQ(DkGetNumQSamples() - wave, c.nWaves);
        EXPECT_EQ(SurfaceNoise_StageHasWetStuff(), c.boWet);
        std::set<int> used;
        for (int s = 0; s < SURFNOISE_SURFACES; ++s)
            if (State().aboUsed[s])
                used.insert(s);
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(Reports(), 0u) << output;
        output.clear();
    }

    // Gravel first: three outside waves (the first also inside), its inside, then the skid
    // outside (the first skid inside too) and skid inside; the quarry rolls on the gravel's last
    // skids and loads nothing.
    Reopen();
    Load({14, 10});
    EXPECT_EQ(DkGetNumQSamples() - wave, 6);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WaveOf(SURFNOISE_OUTSIDE, 10, i), i);
    EXPECT_EQ(WaveOf(SURFNOISE_INSIDE, 10, 0), 3);
    EXPECT_EQ(WaveOf(SURFNOISE_INSIDE, 10, 1), 1); // never chosen: the outside wave kept
    EXPECT_EQ(WaveOf(SURFNOISE_SKID_OUTSIDE, 10, 0), 4);
    EXPECT_EQ(WaveOf(SURFNOISE_SKID_INSIDE, 10, 0), 5);
    EXPECT_EQ(WaveOf(SURFNOISE_OUTSIDE, 14, 0), 4);
    EXPECT_EQ(WaveOf(SURFNOISE_INSIDE, 14, 0), 5);
    EXPECT_EQ(WaveOf(SURFNOISE_OUTSIDE, 20, 0), kNoWave);

    // The mud ditch on the mud's.
    Reopen();
    Load({42, 30});
    EXPECT_EQ(WaveOf(SURFNOISE_OUTSIDE, 42, 0), WaveOf(SURFNOISE_SKID_OUTSIDE, 30, 0));
    EXPECT_EQ(WaveOf(SURFNOISE_INSIDE, 42, 0), WaveOf(SURFNOISE_SKID_INSIDE, 30, 0));
    EXPECT_NE(WaveOf(SURFNOISE_INSIDE, 42, 0), kNoWave);
}

// A wave file that is missing still takes its number, so the files after it keep theirs and
// sound at their own pitch; a missing surface file marks nothing and still opens the channels;
// a path too short to hold an extension is refused with a report.
TEST_F(SurfaceNoiseTest, AMissingFileKeepsItsWaveNumber)
{
    fs::remove(env.Path("disc/game/sounds/newsurfs/10_o1.wav"));
    uReportMark = DkGetReportCount();
    Load({10});
    EXPECT_GE(Reports(), 2u) << output; // can't find it, not loaded
    EXPECT_NE(std::string(DkGetLastReportMessage()).find("not loaded properly"), std::string::npos);
    EXPECT_EQ(DkGetNumQSamples() - wave, 6);
    EXPECT_EQ(WaveOf(SURFNOISE_OUTSIDE, 10, 2), 2);
    DkSetQChannelVolume(Channel(0), 32767);
    DkPlayQSample(wave + 2, Channel(0), 0);
    EXPECT_NEAR(sound::PitchBetween(Listen(4000), 500, 3500, kOutputRate),
                datakit::GroundSoundHertz(10, datakit::kGroundOutside, 2), 8.0);

    SurfaceNoise_ResetForTests();
    const int nChannels = DkGetNumQChannels();
    uReportMark = DkGetReportCount();
    output += CaptureOutput([] { SurfaceNoise_Load("c:\\NOWHERE\\XX1.hpc"); });
    EXPECT_EQ(SurfaceNoise_GetChannel(), nChannels);
    EXPECT_EQ(DkGetNumQChannels(), nChannels + SURFNOISE_CHANNELS);
    EXPECT_EQ(DkGetNumQSamples(), wave + 6);

    const char kShort[] = "ab";
    Reopen();
    uReportMark = DkGetReportCount();
    output += CaptureOutput([&] { SurfaceNoise_Load(kShort); });
    EXPECT_EQ(Reports(), 1u) << DkGetLastReportMessage();
    EXPECT_NE(std::string(DkGetLastReportMessage()).find("too short"), std::string::npos);
    EXPECT_STREQ(kShort, "ab");
}

// The wheels are counted before their surfaces are mapped: the first wheel's surface is the
// primary; once the secondary counts, each further wheel on it counts twice. A pair plays from
// two wheels; a surface without a rolling sample and the air count nothing.
TEST_F(SurfaceNoiseTest, TheWheelsAreCountedOnTheirSurfaces)
{
    struct Case
    {
        const char* what;
        std::vector<int> wheels;
        int nPrimary, nSecondary; // the pairs' sound surfaces, -1 for a fading pair
        int nPrimaryRolling, nSecondaryRolling;
    };
    constexpr int kSpeed = 50;
    const Case cases[] = {
        {"gravel then three grass", {10, 20, 20, 20}, -1, 20, 0, Weighted(Base(kSpeed, 5), 75)},
        {"two grasses",
         {20, 20, 21, 21},
         20,
         20,
         Weighted(Base(kSpeed, 2), 75),
         Weighted(Base(kSpeed, 3), 75)},
        {"one wheel alone", {10, 110, 110, 110}, -1, -1, 0, 0},
        {"red gravel on mud's samples",
         {16, 16, 16, 16},
         30,
         -1,
         Weighted(Base(kSpeed, 4), 100),
         0},
        {"ids outside the table", {-3, 500, 10, 10}, 10, -1, Weighted(Base(kSpeed, 2), 100), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Reopen();
        SurfaceNoise_OnViewChange(0, CAMERA_TYPE_IN_CAR);
        Load({10, 20, 30});
        Wheels({c.wheels[0], c.wheels[1], c.wheels[2], c.wheels[3]});
        Speed(kSpeed);
        Slip(0, 0);
        Tick();
        EXPECT_EQ(Playing(0), c.nPrimary >= 0);
        EXPECT_EQ(Playing(2), c.nSecondary >= 0);
        EXPECT_FALSE(Playing(1));
        EXPECT_FALSE(Playing(3));
        if (c.nPrimary >= 0)
        {
            EXPECT_EQ(State().nPrimary, c.nPrimary);
            EXPECT_EQ(Volume(0), c.nPrimaryRolling);
            EXPECT_EQ(Sample(0), WaveOf(SURFNOISE_INSIDE, c.nPrimary, Drawn(c.nPrimary, true)));
        }
        if (c.nSecondary >= 0)
        {
            EXPECT_EQ(State().nSecondary, c.nSecondary);
            EXPECT_EQ(Volume(2), c.nSecondaryRolling);
            EXPECT_EQ(Sample(2),
                      WaveOf(SURFNOISE_INSIDE, c.nSecondary, Drawn(c.nSecondary, false)));
        }
        EXPECT_EQ(State().nPrimaryRolling, c.nPrimaryRolling);
        EXPECT_EQ(State().nSecondaryRolling, c.nSecondaryRolling);
        // The car's record is the simulation's: the sound renames on its own copy.
        for (int w = 0; w < CAR_WHEELS; ++w)
            EXPECT_EQ(gaCarMechanics[0].WheelSurface[w], c.wheels[static_cast<size_t>(w)]);
    }
}

// The renamed surfaces sound as the surface they resemble, and the car keeps its own ids.
TEST_F(SurfaceNoiseTest, TheRenamingIsDoneOnACopy)
{
    Load({90, 4, 9, 10});
    Wheels({9, 9, 90, 4});
    Speed(40);
    Slip(1.2, 0);
    Tick();
    EXPECT_EQ(State().nPrimary, 14);
    EXPECT_TRUE(Playing(0));
    EXPECT_EQ(Sample(0), WaveOf(SURFNOISE_INSIDE, 14, 0));
    EXPECT_EQ(gaCarMechanics[0].WheelSurface[0], 9);
    EXPECT_EQ(gaCarMechanics[0].WheelSurface[2], 90);
    EXPECT_EQ(gaCarMechanics[0].WheelSurface[3], 4);
}

// Below a speed factor of 1.0 the rolling base is 0 while the slip still skids; the skid falls
// by at most an eighth a tick, loses a sixteenth once the slip ends and snaps to 0 (the channel
// stopped) at 8,000 or below. With every wheel in the air both pairs fade by an eighth, and a
// level of 1 to 7 no longer falls.
TEST_F(SurfaceNoiseTest, TheSkidFallsSlowlyAndSnapsToSilence)
{
    Load({10});
    Wheels({10, 10, 10, 10});
    Speed(0);
    Slip(1.2, 0); // x = 1.0
    Tick();
    EXPECT_TRUE(Playing(0));
    EXPECT_EQ(State().nPrimaryRolling, 0);
    EXPECT_EQ(Volume(0), 0);
    ASSERT_TRUE(Playing(1));
    EXPECT_EQ(Sample(1), WaveOf(SURFNOISE_SKID_INSIDE, 10, 0));
    EXPECT_EQ(Volume(1), Weighted(32000, 100));
    // The slip across counts over a range of 2.0, capped at 2.2 in the primary pair.
    Slip(0, 3.0);
    Tick();
    EXPECT_EQ(Volume(1), Weighted(32000, 100)); // (2.2 - 0.2) / 2 x 32,000
    Slip(0.5, 0); // 0.3 x 32,000 x 0.8 = 7,680: held to an eighth's fall
    std::vector<int> levels;
    for (int i = 0; i < 3; ++i)
    {
        Tick();
        levels.push_back(Volume(1));
    }
    EXPECT_EQ(levels, (std::vector<int>{22400, 19600, 17150}));
    Slip(0.1, 0.1);
    int nLevel = 17150;
    while (nLevel - nLevel / 16 > 8000)
    {
        nLevel -= nLevel / 16;
        Tick();
        ASSERT_TRUE(Playing(1));
        EXPECT_EQ(Volume(1), nLevel);
    }
    Tick();
    EXPECT_FALSE(Playing(1));
    EXPECT_EQ(State().nPrimarySkid, 0);

    // In the air: the rolling noise fades an eighth a tick; at 7 it holds.
    Speed(60);
    Tick();
    const int nRolling = Weighted(Base(60, 4), 100);
    EXPECT_EQ(Volume(0), nRolling);
    Airborne(true);
    Tick();
    EXPECT_EQ(Volume(0), nRolling - nRolling / 8);
    State().nPrimaryRolling = 7;
    Tick(5);
    EXPECT_TRUE(Playing(0));
    EXPECT_EQ(State().nPrimaryRolling, 7);
    EXPECT_EQ(Volume(0), 7);
}

// A rolling surface of several waves draws one every tick, again while it repeats the last, at
// most three more times.
TEST_F(SurfaceNoiseTest, ARollingWaveIsRedrawnAtMostThreeTimes)
{
    // Seeds whose first four draws below 3 agree, and whose fifth differs or agrees.
    auto draws = [](unsigned int uSeed, int n)
    {
        std::vector<int> v;
        for (int i = 0; i < n; ++i)
        {
            const int k = DkRandNext(&uSeed) * 3 / DK_RAND_MAX;
            v.push_back(k >= 3 ? 2 : k);
        }
        return v;
    };
    unsigned int uFour = 0;
    for (unsigned int s = 1; uFour == 0; ++s)
    {
        const std::vector<int> v = draws(s, 5);
        if (v[0] == v[1] && v[1] == v[2] && v[2] == v[3] && v[4] != v[3])
            uFour = s;
    }
    const int nRepeated = draws(uFour, 1)[0];
    Load({20});
    Wheels({20, 20, 20, 20});
    Speed(30);
    Slip(0, 0);
    State().nLastPrimaryWave = nRepeated;
    SurfaceNoise_SeedForTests(uFour);
    Tick();
    EXPECT_EQ(State().nLastPrimaryWave, nRepeated) << "a fifth draw was made";
    // With a different last wave the first draw stands.
    State().nLastPrimaryWave = (nRepeated + 1) % 3;
    SurfaceNoise_SeedForTests(uFour);
    Tick();
    EXPECT_EQ(State().nLastPrimaryWave, nRepeated);
}

// On tarmac each wheel skids on its own channel with a wave no other wheel plays; with a wheel
// on dusty tarmac only wheels 0 to 2 skid and channel 3 carries the dusty tarmac's loop.
TEST_F(SurfaceNoiseTest, OnTarmacEachWheelSkidsOnItsOwnChannel)
{
    // A wheel on dusty tarmac: wheel 3's channel takes the loop, at the rolling level of four
    // wheels; wheels 0 to 2 skid.
    Load({0, 2});
    Wheels({0, 0, 0, 2});
    Speed(40);
    Slip(0.7, 0); // x = 0.5: 12,000 at full
    Tick();
    ASSERT_TRUE(Playing(3));
    EXPECT_EQ(Sample(3), WaveOf(SURFNOISE_INSIDE, 2, 0));
    EXPECT_EQ(State().nTarmacRolling, Weighted(Base(40, 4), 100));
    EXPECT_EQ(Volume(3), Weighted(Base(40, 4), 100));
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_TRUE(Playing(c)) << c;
        EXPECT_EQ(Volume(c), Weighted(12000, 100)) << c;
    }

    // Every wheel on tarmac: four channels, four different waves of the tarmac's skids.
    Reopen();
    Load({0, 2});
    Wheels({0, 0, 1, 0});
    Tick();
    std::set<int> waves, tarmac;
    for (int c = 0; c < 4; ++c)
    {
        ASSERT_TRUE(Playing(c)) << c;
        waves.insert(Sample(c));
        tarmac.insert(WaveOf(SURFNOISE_SKID_INSIDE, 0, c));
        EXPECT_EQ(Volume(c), Weighted(12000, 100)) << c;
    }
    EXPECT_EQ(waves, tarmac);
    // A wheel lifted stops its skid. With every wheel in the air the pairs' fades take the
    // wheels' channels too, from the pairs' own levels (none in tarmac mode): silent at once.
    gaCarBody[0].PointOffGround[1] = 1;
    Tick();
    EXPECT_FALSE(Playing(1));
    Airborne(true);
    Tick();
    for (int c : {0, 2, 3})
    {
        EXPECT_TRUE(Playing(c)) << c;
        EXPECT_EQ(Volume(c), 0) << c;
    }
}

// The option bit leaves every channel as it is, fading ones too.
TEST_F(SurfaceNoiseTest, TheOptionBitChangesNothing)
{
    Load({10, 20});
    Wheels({10, 10, 20, 20});
    Speed(60);
    Slip(1.0, 0);
    Tick();
    auto snapshot = [this]
    {
        std::vector<int> v;
        for (int c = 0; c < 4; ++c)
            v.insert(v.end(), {Playing(c) ? 1 : 0, Volume(c), Sample(c)});
        return v;
    };
    const std::vector<int> before = snapshot();
    GameData_SetByte(OPTION_SURFACE_NOISE_OFF.nByte,
                     static_cast<uint8_t>(1 << OPTION_SURFACE_NOISE_OFF.nBit));
    Airborne(true);
    Tick(3);
    EXPECT_EQ(snapshot(), before);
}

// A change to a view of another class stops all four channels; the next tick starts them again
// with that class's waves and volume column. The second player's views change nothing.
TEST_F(SurfaceNoiseTest, AViewOfAnotherClassRestartsTheChannels)
{
    Load({10});
    Wheels({10, 10, 10, 10});
    Speed(55);
    Slip(1.2, 0);
    Tick();
    EXPECT_EQ(Sample(1), WaveOf(SURFNOISE_SKID_INSIDE, 10, 0));
    SurfaceNoise_OnViewChange(1, CAMERA_TYPE_CHASE_FAR);
    EXPECT_TRUE(Playing(0));
    EXPECT_EQ(State().nViewClass, 0);
    SurfaceNoise_OnViewChange(0x100, CAMERA_TYPE_CHASE_FAR);
    EXPECT_EQ(State().nViewClass, 2);
    for (int c = 0; c < 4; ++c)
        EXPECT_FALSE(Playing(c)) << c;
    Tick();
    ASSERT_TRUE(Playing(0));
    ASSERT_TRUE(Playing(1));
    EXPECT_EQ(Sample(1), WaveOf(SURFNOISE_SKID_OUTSIDE, 10, 0));
    bool boOutside = false;
    for (int i = 0; i < 3; ++i)
        boOutside = boOutside || Sample(0) == WaveOf(SURFNOISE_OUTSIDE, 10, i);
    EXPECT_TRUE(boOutside) << Sample(0);
    EXPECT_EQ(Volume(0), Weighted(Base(55, 4), 75));
    // The skid's new column falls to at most an eighth below its last level.
    EXPECT_EQ(Volume(1), Weighted(32000, 100) - Weighted(32000, 100) / 8);
    struct Case
    {
        int nType, nClass;
    };
    for (const Case& c : {Case{1, 0}, Case{4, 0}, Case{10, 0}, Case{5, 1}, Case{7, 2}, Case{0, 2}})
    {
        SurfaceNoise_OnViewChange(0, c.nType);
        EXPECT_EQ(State().nViewClass, c.nClass) << c.nType;
    }
}

// Heard: the gravel's rolling noise at its own pitch, louder the faster the car; the skid's tone.
TEST_F(SurfaceNoiseTest, TheRollingNoiseIsHeardGrowingWithSpeed)
{
    Load({10});
    SurfaceNoise_OnViewChange(0, CAMERA_TYPE_CHASE_NEAR); // three outside waves, played once
    Wheels({10, 10, 10, 10});
    Slip(0, 0);
    std::vector<double> power;
    for (int nSpeed : {20, 80})
    {
        Speed(nSpeed);
        Tick();
        const int nWave = Sample(0);
        double hertz = 0;
        for (int i = 0; i < 3; ++i)
            if (nWave == WaveOf(SURFNOISE_OUTSIDE, 10, i))
                hertz = datakit::GroundSoundHertz(10, datakit::kGroundOutside, i);
        ASSERT_GT(hertz, 0);
        const std::vector<double> heard = Listen(3000);
        EXPECT_NEAR(sound::PitchBetween(heard, 900, 3000, kOutputRate), hertz, 8.0);
        power.push_back(sound::Rms(heard));
    }
    EXPECT_GT(power[1], 3.0 * power[0]);

    Speed(0);
    Slip(1.2, 0);
    Tick();
    const std::vector<double> heard = Listen(3000);
    EXPECT_NEAR(sound::PitchBetween(heard, 900, 3000, kOutputRate),
                datakit::GroundSoundHertz(10, datakit::kGroundSkidOutside, 0), 3.0);
}

// The stop silences the four channels and the weather's, in a one-player game only.
TEST_F(SurfaceNoiseTest, TheStopSilencesTheWeatherChannelToo)
{
    Load({0, 1});
    output += CaptureOutput([] { WeatherNoise_Load(); });
    const int nWeather = WeatherNoise_GetChannel();
    ASSERT_EQ(nWeather, Channel(4));
    for (int nPlayers : {2, 1})
    {
        for (int c = 0; c < 5; ++c)
            DkPlayQSample(wave, Channel(c), -1);
        gNumberOfPlayers = nPlayers;
        SurfaceNoise_StopAll();
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(Playing(c), nPlayers == 2) << nPlayers << " " << c;
    }
}

} // namespace

namespace
{

// The pause's stop comes from the main thread while the tick mixes: the two meet only in the
// mixer and the module's channel numbers.
TEST_F(SurfaceNoiseTest, ThePauseStopsTheNoiseFromAnotherThread)
{
    Load({0, 2, 10, 11});
    output += CaptureOutput([] { WeatherNoise_Load(); });
    Wheels({10, 10, 11, 2});
    Speed(50);
    Slip(1.0, 0.5);
    std::atomic<int> nTicks{0};
    std::thread tick(
        [&nTicks]
        {
            for (int i = 0; i < 300; ++i)
            {
                SurfaceNoise_Update();
                WeatherSounds();
                nTicks.fetch_add(1);
            }
        });
    for (int i = 0; i < 300; ++i)
        SurfaceNoise_StopAll();
    tick.join();
    EXPECT_EQ(nTicks.load(), 300);
    SurfaceNoise_StopAll();
    for (int c = 0; c < 5; ++c)
        EXPECT_FALSE(Playing(c)) << c;
}

} // namespace
