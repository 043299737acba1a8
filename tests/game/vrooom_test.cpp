// The engine sound of the local cars, on a mixer that renders only when asked and the data
// kit's engine sets: the rev tables and the channels they set, the throttle's slew, the gear
// clunk and the dip, pops and crackle by car, the rear loop's start by car, the starter and the
// start sequence, the level calls and what they refuse, and the mix heard: its pitches against
// the revs, the throttle and the road speed, for one car and for two on one screen.
#include "game/effects/vrooom.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/common/dk_rand.h"
#include "engine/include/dk_ff.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/gamedata.h"
#include "game/data/soundvol.h"
#include "game/effects/soundmix.h"
#include "game/race/cameras.h"
#include "game/race/gameflow.h"
#include "game/vehicle/carmodel.h"
#include "platform/qmix/qmix.h"
#include "tests/game/race_fixture.h"
#include "tests/support/sound_measure.h"
#include "tools/datakit/engine_sound_writer.h"
#include "tools/datakit/wave_writer.h"

namespace
{

constexpr double kOutputRate = 22050;
constexpr int kLoopRate = 11025;

// One tick's engine as the car records give it.
struct Engine
{
    int nRevs = 2000;
    int nSpeed = 0; // km/h
    int nGear = 0;
    int nThrottle = 0; // percent of the pedal
    int nBackFire = 0;
};

// The smallest 16.16 value v in 0..hi with f(v) == want, f rising there.
template <typename F> int32_t Inverse(int want, int32_t hi, F f)
{
    int32_t lo = 0;
    while (lo < hi)
    {
        const int32_t mid = lo + (hi - lo) / 2;
        if (f(mid) >= want)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

class VrooomTest : public RaceTest
{
protected:
    void SetUp() override
    {
        RaceTest::SetUp();
        Cameras_ResetForTests();
        SoundMix_ResetForTests();
        CarSound_ResetForTests();
        for (CarBody& body : gaCarBody)
            body = CarBody{};
        for (CarMechanics& m : gaCarMechanics)
            m = CarMechanics{};
        gNumberOfPlayers = 1;
        SoundMix_SetCarPercent(100);
        datakit::InstallSummary summary;
        datakit::WriteEngineSounds(summary, env.Path("disc/game"));
        DkSetCDPath(env.Path("disc/game").c_str());
        QmixUseLoopbackForTests(TRUE);
        nSoundMark = gnNumDestructors;
        output = CaptureOutput([] { DkInitQSound(); });
        ASSERT_TRUE(DkIsQSoundInitialised()) << output;
        for (int p = 0; p < CAMERA_PLAYERS; ++p)
            HearFromTheCar(p, CAMERA_TYPE_IN_CAR);
    }
    void TearDown() override
    {
        CaptureOutput([] { DkCallAllDestructors(); });
        QmixUseLoopbackForTests(FALSE);
        DkResetDataPathsForTests();
        SoundMix_SetCarPercent(0);
        CarSound_ResetForTests();
        SoundMix_ResetForTests();
        Cameras_ResetForTests();
        gNumberOfPlayers = 1;
        RaceTest::TearDown();
    }

    // Player p's view of type nType with its eye on the car: every volume as given on both
    // sides.
    static void HearFromTheCar(int p, int nType)
    {
        Cameras_SetMode(p, nType, FALSE);
        DK_MATRIX& m = gaPlayerView[p].View.View;
        DkIdentityMatrix(&m);
        gaCarBody[p].Position = {0, 0, 0};
        gaCarBody[p].OrientRow0 = {0, 0, DK_FIXED_ONE};
    }

    // The mixer closed and opened afresh, and the engine sound as before its first load.
    void Reopen()
    {
        CaptureOutput([this] { DkCallDestructors(nSoundMark); });
        CarSound_ResetForTests();
        CaptureOutput([] { DkInitQSound(); });
        ASSERT_TRUE(DkIsQSoundInitialised());
    }

    // Loads the stage's engine sound for the first player's car code, with nPlayers players.
    void Load(int nCarCode, int nPlayers = 1)
    {
        gNumberOfPlayers = nPlayers;
        GameData_GetPlayerInfoForWrite(0)[PI_CAR_TYPE] = static_cast<uint8_t>(nCarCode);
        output = CaptureOutput([] { CarSound_Load(); });
        ASSERT_EQ(CountReports(output), 0) << output;
        first = CarSound_GetFirstChannelForTests();
        wave = CarSound_GetFirstWaveForTests();
    }

    // One tick of the car: its records set to give the engine's values, its pan, its sound.
    void Tick(int nCar, const Engine& e)
    {
        CarMechanics& m = gaCarMechanics[nCar];
        CarBody& b = gaCarBody[nCar];
        m.InverseMaxRevs = DK_FIXED_ONE;
        m.EngineRevs = Inverse(e.nRevs, DK_FIXED_ONE,
                               [](int32_t x) { return 2000 + static_cast<int>(x * 6500LL >> 16); });
        b.Speed = Inverse(e.nSpeed, 4 * DK_FIXED_ONE,
                          [](int32_t x) { return FfDiv(FfMul(x, 4395368), 40697) >> 16; });
        m.Gear = static_cast<int8_t>(e.nGear);
        m.Throttle = Inverse(e.nThrottle, DK_FIXED_ONE,
                             [](int32_t x) { return static_cast<int>(x * 100LL >> 16); });
        b.LeanAngle = static_cast<int8_t>(e.nBackFire);
        SoundMix_UpdateCarPan(nCar);
        output += CaptureOutput([nCar] { CarSound_Update(nCar); });
    }
    void Ticks(int nCar, const Engine& e, int n)
    {
        for (int i = 0; i < n; ++i)
            Tick(nCar, e);
    }

    int Channel(int nCar, int k) const { return first + CARSOUND_CHANNELS * nCar + k; }
    int Volume(int nCar, int k) const { return DkGetQChannelVolume(Channel(nCar, k)); }
    int Frequency(int nCar, int k) const { return DkGetQChannelFrequency(Channel(nCar, k)); }
    bool Playing(int nCar, int k) const { return DkIsQChannelPlaying(Channel(nCar, k)) != FALSE; }
    // The wave the channel last started, numbered within the set (-1 none of the set's).
    int Sample(int nCar, int k) const
    {
        const int n = DkGetQChannelSampleId(Channel(nCar, k));
        return n >= wave && n < wave + CARSOUND_SAMPLES ? n - wave : -1;
    }

    // The mix heard: a first stretch dropped while the changes settle, then nFrames mono.
    static std::vector<double> Listen(int nFrames = 8192)
    {
        std::vector<int16_t> out(static_cast<size_t>(2 * std::max(nFrames, 2048)));
        QmixRenderForTests(DkGetQSoundSession(), out.data(), 2048);
        QmixRenderForTests(DkGetQSoundSession(), out.data(), nFrames);
        std::vector<double> mono(static_cast<size_t>(nFrames));
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = (out[2 * i] + out[2 * i + 1]) / 2.0;
        return mono;
    }
    static double PowerAt(const std::vector<double>& heard, double hertz)
    {
        return sound::PowerAt(heard, hertz, kOutputRate);
    }

    int nSoundMark = 0;
    int first = -1;
    int wave = -1;
    std::string output;
};

// The four tables at their edges, their hertz truncated: a step is steps x (v - low) / (high -
// low) within the range and none outside it.
TEST_F(VrooomTest, TheRevTablesMapTheirRangeToStepsOfTruncatedHertz)
{
    struct Case
    {
        CarSoundTable eTable;
        int nValue;
        int nStep, nHertz, nVolume;
    };
    const Case cases[] = {
        {CARSOUND_TABLE_IDLE, 1999, -1, -1, -1},      {CARSOUND_TABLE_IDLE, 2000, 0, 22050, 83},
        {CARSOUND_TABLE_IDLE, 2650, 13, 24678, 77},   {CARSOUND_TABLE_IDLE, 3000, 20, 26222, 0},
        {CARSOUND_TABLE_IDLE, 3001, -1, -1, -1},      {CARSOUND_TABLE_MID, 2000, -1, -1, -1},
        {CARSOUND_TABLE_MID, 2200, 0, 11025, 0},      {CARSOUND_TABLE_MID, 2250, 1, 11146, 28},
        {CARSOUND_TABLE_MID, 2599, 7, 11907, 77},     {CARSOUND_TABLE_MID, 2600, 8, 12039, 83},
        {CARSOUND_TABLE_MID, 5350, 63, 22050, 83},    {CARSOUND_TABLE_MID, 8500, 126, 44100, 83},
        {CARSOUND_TABLE_MID, 8501, -1, -1, -1},       {CARSOUND_TABLE_HIGH, 2199, -1, -1, -1},
        {CARSOUND_TABLE_HIGH, 8500, 126, 44100, 100}, {CARSOUND_TABLE_WHINE, -1, -1, -1, -1},
        {CARSOUND_TABLE_WHINE, 0, 0, 11025, 77},      {CARSOUND_TABLE_WHINE, 10, 10, 11846, 74},
        {CARSOUND_TABLE_WHINE, 110, 110, 24295, 50},  {CARSOUND_TABLE_WHINE, 187, 187, 42239, 10},
        {CARSOUND_TABLE_WHINE, 190, 190, 43159, 0},   {CARSOUND_TABLE_WHINE, 193, 193, 44100, 0},
        {CARSOUND_TABLE_WHINE, 194, -1, -1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "table " << c.eTable << " value " << c.nValue);
        const int nStep = CarSound_TableStep(c.eTable, c.nValue);
        EXPECT_EQ(nStep, c.nStep);
        EXPECT_EQ(CarSound_TableFrequency(c.eTable, nStep), c.nHertz);
        EXPECT_EQ(CarSound_TableVolume(c.eTable, nStep), c.nVolume);
    }
    // Every step's hertz is the rule's, truncated.
    struct Rule
    {
        CarSoundTable eTable;
        int nSteps;
        double base, octavesPerStep;
    };
    for (const Rule& r : {Rule{CARSOUND_TABLE_IDLE, 20, 22050, 1 / 80.0},
                          Rule{CARSOUND_TABLE_MID, 126, 11025, 1 / 63.0},
                          Rule{CARSOUND_TABLE_HIGH, 126, 11025, 1 / 63.0},
                          Rule{CARSOUND_TABLE_WHINE, 193, 11025, 2 / 193.0}})
        for (int i = 0; i <= r.nSteps; ++i)
            EXPECT_EQ(CarSound_TableFrequency(r.eTable, i),
                      static_cast<int>(std::floor(r.base * std::exp2(i * r.octavesPerStep) + 1e-9)))
                << "table " << r.eTable << " step " << i;
    EXPECT_EQ(CarSound_HighRangeFrequency(2199), 11025);
    EXPECT_EQ(CarSound_HighRangeFrequency(8500), 44100);
}

// What the tables make of the channels after a few ticks at the same engine: the idle pair
// from 2,000 to 3,000 revs, silent above; no mid or high pair below 2,200; the whine at rest
// (11,025 Hz, silent) in neutral or from 193 km/h. Volumes are the table's x 100 (the car
// heard from inside it, at full attenuation).
TEST_F(VrooomTest, TheTablesSetTheChannelsPitchesAndVolumes)
{
    constexpr int kTable = -1;
    struct Case
    {
        const char* pszName;
        Engine e;
        int nIdle;                 // volume of both idle channels
        int nMidHertz, nMidVolume; // of both mid channels (kTable: the mid table's hertz)
        bool boHigh;               // the high pair plays
        int nWhineHertz;           // -1: not looked at
        bool boWhineSilent;
    };
    const Case cases[] = {
        {"rest", {2000, 0, 0, 0}, 8300, 11025, 0, false, 11025, true},
        {"idle's top", {3000, 0, 1, 0}, 0, kTable, 83, false, -1, false},
        {"past the idle", {3001, 0, 1, 0}, 0, kTable, 83, false, -1, false},
        {"the top", {8500, 150, 5, 100}, 0, 44100, 83, true, -1, false},
        {"fast", {6000, 193, 6, 100}, 0, kTable, 83, true, 11025, true},
        {"neutral", {6000, 100, 0, 100}, 0, kTable, 83, true, 11025, true},
    };
    Load(0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        Ticks(0, c.e, 12);
        const int nMidHertz =
            c.nMidHertz != kTable
                ? c.nMidHertz
                : CarSound_TableFrequency(CARSOUND_TABLE_MID,
                                          CarSound_TableStep(CARSOUND_TABLE_MID, c.e.nRevs));
        EXPECT_EQ(Volume(0, CARSOUND_IDLE_FRONT), c.nIdle);
        EXPECT_EQ(Volume(0, CARSOUND_IDLE_REAR), c.nIdle);
        for (int k : {CARSOUND_MID_FRONT, CARSOUND_MID_REAR})
        {
            EXPECT_EQ(Frequency(0, k), nMidHertz);
            EXPECT_EQ(Volume(0, k), c.nMidVolume * 100);
        }
        EXPECT_EQ(Playing(0, CARSOUND_HIGH_FRONT), c.boHigh);
        EXPECT_EQ(Playing(0, CARSOUND_HIGH_REAR), c.boHigh);
        if (c.boHigh)
        {
            EXPECT_EQ(Frequency(0, CARSOUND_HIGH_REAR), nMidHertz);
        }
        if (c.nWhineHertz >= 0)
        {
            EXPECT_EQ(Frequency(0, CARSOUND_WHINE), c.nWhineHertz);
        }
        if (c.boWhineSilent)
        {
            EXPECT_EQ(Volume(0, CARSOUND_WHINE), 0);
        }
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

// The high pair's volume follows the throttle slewed up 20 a tick and down 10: a jump from 0 to
// 100 is whole in five ticks, a drop back takes ten; a throttle pedal below half counts as 0.
TEST_F(VrooomTest, TheThrottleSlewsUpInFiveTicksAndDownInTen)
{
    Load(0);
    Ticks(0, {6000, 80, 3, 0}, 3);
    const int anUp[] = {20, 40, 60, 80, 100, 100};
    for (int t : anUp)
    {
        Tick(0, {6000, 80, 3, 100});
        EXPECT_EQ(CarSound_GetCarForTests(0).nVolumeThrottle, t);
        EXPECT_EQ(Volume(0, CARSOUND_HIGH_REAR), t * 100);
    }
    const int anDown[] = {90, 80, 70, 60, 50, 40, 30, 20, 10, 0};
    for (int t : anDown)
    {
        Tick(0, {6000, 80, 3, 49});
        EXPECT_EQ(CarSound_GetCarForTests(0).nVolumeThrottle, t);
        if (t > 0)
        {
            EXPECT_EQ(Volume(0, CARSOUND_HIGH_REAR), t * 100);
        }
    }
    EXPECT_FALSE(Playing(0, CARSOUND_HIGH_REAR)) << "shut with the throttle";
}

// First gear (or reverse) after another plays the gear clunk once on the transient channel at
// twice its rate; staying in it plays nothing more, and a change between higher gears none.
TEST_F(VrooomTest, FirstGearAfterAnotherPlaysTheClunkOnce)
{
    Load(0);
    const struct
    {
        int nGear;
        bool boClunk;
    } ticks[] = {{0, false}, {0, false}, {1, true}, {1, false}, {2, false}, {3, false},
                 {1, true},  {1, false}, {7, true}, {7, false}, {1, true},  {0, false}};
    int n = 0;
    for (const auto& t : ticks)
    {
        SCOPED_TRACE(testing::Message() << "tick " << n++ << " gear " << t.nGear);
        DkStopQChannel(Channel(0, CARSOUND_TRANSIENT));
        Tick(0, {2400, 10, t.nGear, 60});
        EXPECT_EQ(Playing(0, CARSOUND_TRANSIENT), t.boClunk);
        if (t.boClunk)
        {
            EXPECT_EQ(Sample(0, CARSOUND_TRANSIENT), CARSOUND_WAVE_GEAR);
            EXPECT_EQ(Frequency(0, CARSOUND_TRANSIENT), 22050);
        }
    }
}

// One change up in four dips the whine (the sound's own generator, seeded, decides which): its
// pitch then falls by the dip sequence's percent of its step, 20, 10, 20, 50... on the ticks after
// the change, in the first four gears. The game's own sequence is left as it was.
TEST_F(VrooomTest, OneChangeUpInFourDipsTheWhine)
{
    Load(0);
    CarSound_SeedForTests(65);
    DkSRand(99);
    const int nGameDraw = DkRand();
    DkSRand(99);
    constexpr int kChanges = 400;
    int nDips = 0;
    bool boPitchChecked = false;
    for (int i = 0; i < kChanges; ++i)
    {
        Tick(0, {5000, 100, 1, 100});
        Tick(0, {5000, 100, 2, 100});
        if (CarSound_GetCarForTests(0).nDipStep != 1)
            continue;
        ++nDips;
        if (boPitchChecked)
            continue;
        // The dip's first four ticks, at 100 km/h in second.
        const int nStep = CarSound_TableStep(CARSOUND_TABLE_WHINE, 100);
        int nTick = 0;
        for (int d : {20, 10, 20, 50})
        {
            if (nTick++ > 0)
                Tick(0, {5000, 100, 2, 100});
            EXPECT_EQ(Frequency(0, CARSOUND_WHINE),
                      CarSound_TableFrequency(CARSOUND_TABLE_WHINE, nStep - d * nStep / 100))
                << "dip " << d;
        }
        boPitchChecked = true;
    }
    EXPECT_TRUE(boPitchChecked);
    EXPECT_NEAR(nDips, kChanges / 4, kChanges / 16);
    EXPECT_EQ(DkRand(), nGameDraw) << "the game's sequence untouched";
}

// At 4,501 revs and more a small car pops on the transient channel as its back-fire count
// (the limiter's bounce) falls, and a big car crackles with its pop loops once the throttle is
// lifted; neither makes the other's sound. A big car that ran above 5,000 revs in a gear above
// first chatters once on the over-run on the high front channel.
TEST_F(VrooomTest, SmallCarsPopAndBigCarsCrackleByCarCode)
{
    struct Case
    {
        int nCarCode;
        bool boSmall;
    };
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{5, true},
                          Case{6, false}, Case{7, true}, Case{9, false}, Case{11, true}})
    {
        SCOPED_TRACE(testing::Message() << "car code " << c.nCarCode);
        ASSERT_NO_FATAL_FAILURE(Reopen());
        ASSERT_NO_FATAL_FAILURE(Load(c.nCarCode));
        EXPECT_EQ(CarSound_IsSmallCarForTests(), c.boSmall ? TRUE : FALSE);
        CarSound_SeedForTests(7);
        Ticks(0, {6000, 120, 3, 100}, 3);
        // The limiter bounces: the count set at the limit, then falling.
        Tick(0, {6000, 120, 3, 100, 3});
        DkStopQChannel(Channel(0, CARSOUND_TRANSIENT));
        Tick(0, {6000, 120, 3, 100, 2});
        const int nPop = Playing(0, CARSOUND_TRANSIENT) ? Sample(0, CARSOUND_TRANSIENT) : -1;
        if (c.boSmall)
        {
            EXPECT_GE(nPop, CARSOUND_WAVE_CHATTER);
            EXPECT_LE(nPop, CARSOUND_WAVE_POP_LOOP + 3);
            EXPECT_EQ(Frequency(0, CARSOUND_TRANSIENT), CarSound_HighRangeFrequency(6000));
        }
        else
            EXPECT_EQ(nPop, -1) << "a big car does not pop with the throttle open";
        // The throttle lifted at 5,000 revs.
        DkStopQChannel(Channel(0, CARSOUND_TRANSIENT));
        Tick(0, {5000, 120, 3, 0});
        const int nCrackle = Playing(0, CARSOUND_TRANSIENT) ? Sample(0, CARSOUND_TRANSIENT) : -1;
        if (c.boSmall)
            EXPECT_EQ(nCrackle, -1) << "a small car does not crackle";
        else
        {
            EXPECT_GE(nCrackle, CARSOUND_WAVE_POP_LOOP);
            EXPECT_LE(nCrackle, CARSOUND_WAVE_POP_LOOP + 3);
            EXPECT_TRUE(CarSound_GetCarForTests(0).boLiftOffArmed);
        }
        // The over-run chatter, once the volume throttle has run down.
        bool boChatter = false;
        for (int i = 0; i < 10; ++i)
        {
            Tick(0, {5000, 120, 3, 0});
            boChatter = boChatter || (Playing(0, CARSOUND_HIGH_FRONT) &&
                                      Sample(0, CARSOUND_HIGH_FRONT) == CARSOUND_WAVE_CHATTER);
        }
        EXPECT_EQ(boChatter, !c.boSmall);
        EXPECT_EQ(CarSound_GetCarForTests(0).boChatterPlaying, c.boSmall ? FALSE : TRUE);
        EXPECT_EQ(CountReports(output), 0) << output;
    }
}

// The rear high loop repeats from a point by car code. A rear high sample of the test's own,
// silent up to 32,081 frames and then four tones, one a stretch between the four loop starts:
// once the first pass has played (at the sample's own rate, revs 2,200), the repeat sounds the
// stretch its loop starts in.
TEST_F(VrooomTest, TheRearHighLoopStartsWhereTheCarCodeSays)
{
    constexpr int kStarts[] = {32081, 36115, 39755, 41061};
    constexpr double kHertz[] = {300, 420, 540, 680}; // clear of the idle and high pairs
    constexpr int kFrames = 41061 + 2205;
    std::vector<int16_t> samples(kFrames, 0);
    for (int s = 0; s < 4; ++s)
    {
        const int nEnd = s < 3 ? kStarts[s + 1] : kFrames;
        const std::vector<int16_t> tone =
            datakit::Tone(kHertz[s], static_cast<size_t>(nEnd - kStarts[s]), kLoopRate, 12000);
        std::copy(tone.begin(), tone.end(), samples.begin() + kStarts[s]);
    }
    struct Case
    {
        int nCarCode;
        int nStretch;
    };
    for (const Case& c : {Case{1, 2}, Case{7, 2}, Case{2, 0}, Case{11, 0}, Case{6, 1}, Case{10, 1},
                          Case{0, 3}, Case{3, 3}})
    {
        SCOPED_TRACE(testing::Message() << "car code " << c.nCarCode);
        const int nSet = CarSound_SetForCarCode(c.nCarCode);
        datakit::WriteWaveFile(env.Path("disc/game/sounds/car/") + datakit::EngineLoopName(nSet, 5),
                               samples, kLoopRate);
        ASSERT_NO_FATAL_FAILURE(Reopen());
        ASSERT_NO_FATAL_FAILURE(Load(c.nCarCode));
        Tick(0, {2200, 0, 1, 100});
        ASSERT_TRUE(Playing(0, CARSOUND_HIGH_REAR));
        // The first pass, at the sample's own rate into 22,050 Hz, and a little more; then the
        // repeat's first 500 frames.
        constexpr int kPass = 2 * kFrames + 100, kHeard = 1000;
        std::vector<int16_t> out(2 * (kPass + kHeard));
        QmixRenderForTests(DkGetQSoundSession(), out.data(), kPass);
        QmixRenderForTests(DkGetQSoundSession(), out.data(), kHeard);
        std::vector<double> heard(kHeard);
        for (size_t i = 0; i < heard.size(); ++i)
            heard[i] = (out[2 * i] + out[2 * i + 1]) / 2.0;
        int nLoudest = 0;
        for (int s = 1; s < 4; ++s)
            if (PowerAt(heard, kHertz[s]) > PowerAt(heard, kHertz[nLoudest]))
                nLoudest = s;
        EXPECT_EQ(nLoudest, c.nStretch);
    }
}

// The start sequence (the car model's wait before its rev sweep, 13 or 23 ticks): silent on
// its first count, then the ignition looping on the idle front channel until the wait ends,
// when the engine's loops take over. With the engine off and the starter turning, the
// ignition loops on the transient channel, its count restarting at 13 while the starter
// turns; let go, the count runs out and the channel stops.
TEST_F(VrooomTest, TheIgnitionSoundsThroughTheStartAndWhileTheStarterTurns)
{
    Load(0);
    for (int nFirst : {23, 13})
    {
        SCOPED_TRACE(testing::Message() << "a wait of " << nFirst);
        DkStopQChannel(Channel(0, CARSOUND_IDLE_FRONT));
        gaCarBody[0].EngineStarting = 1;
        for (int n = nFirst; n >= 1; --n)
        {
            gaCarBody[0].EngineStartTicks = static_cast<int16_t>(n);
            Tick(0, {2000, 0, 0, 0});
            const bool boIgnition = n != nFirst;
            EXPECT_EQ(Playing(0, CARSOUND_IDLE_FRONT), boIgnition) << "count " << n;
            if (boIgnition)
            {
                EXPECT_EQ(Sample(0, CARSOUND_IDLE_FRONT), CARSOUND_WAVE_IGNITION) << "count " << n;
            }
        }
        gaCarBody[0].EngineStarting = 0;
        gaCarBody[0].EngineStartTicks = 25;
        Tick(0, {2000, 0, 0, 0});
        EXPECT_EQ(Sample(0, CARSOUND_IDLE_FRONT), CARSOUND_WAVE_IDLE_FRONT);
        EXPECT_FALSE(CarSound_GetCarForTests(0).boIgnitionLooping);
        for (int k : {CARSOUND_IDLE_REAR, CARSOUND_MID_FRONT, CARSOUND_MID_REAR, CARSOUND_WHINE})
            EXPECT_EQ(Sample(0, k), k);
    }

    CarSound_SetEngineOffForTests(0, TRUE, TRUE);
    Tick(0, {2000, 0, 0, 0});
    EXPECT_EQ(Volume(0, CARSOUND_IDLE_FRONT), 0) << "the engine's loops are silent";
    EXPECT_EQ(Sample(0, CARSOUND_TRANSIENT), CARSOUND_WAVE_IGNITION);
    EXPECT_EQ(CarSound_GetCarForTests(0).nStarterTicks, 13);
    Ticks(0, {2000, 0, 0, 0}, 13);
    EXPECT_EQ(CarSound_GetCarForTests(0).nStarterTicks, 13) << "restarted while it turns";
    EXPECT_TRUE(Playing(0, CARSOUND_TRANSIENT));
    CarSound_SetEngineOffForTests(0, TRUE, FALSE);
    Ticks(0, {2000, 0, 0, 0}, 12);
    EXPECT_TRUE(Playing(0, CARSOUND_TRANSIENT));
    Tick(0, {2000, 0, 0, 0});
    EXPECT_FALSE(Playing(0, CARSOUND_TRANSIENT)) << "let go, its count ran out";
    EXPECT_EQ(CountReports(output), 0) << output;
}

// The level calls: a car's playing channels to level x the game's level byte / 128, a level of
// 128 or more reported; car 1 without its channels (one player), and cars outside 0 and 1, are
// left alone, whatever channels follow car 0's; the second turn's restore presets car 0 again.
TEST_F(VrooomTest, TheLevelCallsSetOnlyTheCarsOwnChannels)
{
    Load(0);
    // Another module's channels right after car 0's.
    for (int k = 0; k < CARSOUND_CHANNELS; ++k)
    {
        DkOpenQChannel(Channel(1, k));
        DkPlayQSample(wave, Channel(1, k), -1);
        DkSetQChannelVolume(Channel(1, k), 12345);
    }
    Ticks(0, {4000, 50, 2, 100}, 6);
    GameData_SetByte(offsetof(GameData, Options) + offsetof(GameOptions, uLevel), 64);
    output = CaptureOutput(
        []
        {
            CarSound_SetLevel(100, 0);
            CarSound_SetLevel(0, 1);
            CarSound_Update(1);
            CarSound_SetLevel(0, -1);
            CarSound_SetLevel(0, 2);
            CarSound_Update(2);
            CarSound_Update(-1);
            ThrottleVolumeAdjust(100, 2);
        });
    EXPECT_EQ(CountReports(output), 0) << output;
    for (int k = 0; k < CARSOUND_CHANNELS; ++k)
    {
        SCOPED_TRACE(k);
        if (Playing(0, k))
        {
            EXPECT_EQ(Volume(0, k), 50);
        }
        EXPECT_EQ(Volume(1, k), 12345);
    }
    output = CaptureOutput([] { CarSound_SetLevel(128, 0); });
    EXPECT_TRUE(Reported(output, "Bad level dude")) << output;
    output = CaptureOutput([] { CarSound_SetLevel(127, 0); });
    EXPECT_EQ(CountReports(output), 0) << output;

    CarSound_RestoreVolume();
    EXPECT_EQ(Volume(0, CARSOUND_IDLE_FRONT), 32767);
    for (int k = CARSOUND_IDLE_REAR; k <= CARSOUND_HIGH_REAR; ++k)
        EXPECT_EQ(Volume(0, k), 0) << k;
}

// The car code picks the engine set and whether the car is small; the rally school's car is
// code 2's; a code outside the table takes set 0.
TEST_F(VrooomTest, TheCarCodePicksTheSet)
{
    struct Case
    {
        int nCode;
        bool boSchool;
        int nSet;
        bool boSmall;
    };
    const Case cases[] = {{0, false, 0, false},  {1, false, 8, true},   {2, false, 7, true},
                          {3, false, 6, false},  {4, false, 4, false},  {5, false, 11, true},
                          {6, false, 1, false},  {7, false, 9, true},   {8, false, 5, false},
                          {9, false, 3, false},  {10, false, 2, false}, {11, false, 10, true},
                          {12, false, 0, false}, {15, false, 0, false}, {9, true, 7, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "code " << c.nCode << (c.boSchool ? " school" : ""));
        ASSERT_NO_FATAL_FAILURE(Reopen());
        gboRaceSchool = c.boSchool ? TRUE : FALSE;
        ASSERT_NO_FATAL_FAILURE(Load(c.nCode));
        EXPECT_EQ(CarSound_GetSetForTests(), c.nSet);
        EXPECT_EQ(CarSound_IsSmallCarForTests(), c.boSmall ? TRUE : FALSE);
        EXPECT_NE(std::string(gaQWaves[wave].name).find(datakit::kEngineSetFolders[c.nSet]),
                  std::string::npos)
            << gaQWaves[wave].name;
    }
    gboRaceSchool = FALSE;
}

// Heard: at rest only the idle pair, at the samples' own pitches; the mid pair's pitch is the
// sample's times the table's hertz over 11,025, rising with the revs.
TEST_F(VrooomTest, TheIdleIsHeardAtRestAndTheMidPairsPitchRisesWithTheRevs)
{
    Load(0);
    const double idleFront = datakit::EngineLoopHertz(0, 0),
                 idleRear = datakit::EngineLoopHertz(0, 1);
    const double midFront = datakit::EngineLoopHertz(0, 2),
                 midRear = datakit::EngineLoopHertz(0, 3);
    Ticks(0, {2000, 0, 0, 0}, 3);
    std::vector<double> heard = Listen();
    EXPECT_GT(PowerAt(heard, idleFront), 1e4);
    EXPECT_GT(PowerAt(heard, idleRear), 1e4);
    EXPECT_LT(PowerAt(heard, midFront), PowerAt(heard, idleFront) / 1000);

    double last = 0;
    for (int nRevs : {2400, 3500, 5350, 7000, 8500})
    {
        SCOPED_TRACE(testing::Message() << nRevs << " revs");
        Ticks(0, {nRevs, 0, 1, 0}, 3);
        const double ratio =
            CarSound_TableFrequency(CARSOUND_TABLE_MID,
                                    CarSound_TableStep(CARSOUND_TABLE_MID, nRevs)) /
            static_cast<double>(kLoopRate);
        heard = Listen();
        const double pitch = sound::PitchBetween(heard, 100, 1100, kOutputRate);
        EXPECT_GE(pitch, midFront * ratio - 3);
        EXPECT_LE(pitch, midRear * ratio + 3);
        EXPECT_GT(pitch, last);
        last = pitch;
        if (nRevs > 3000)
        {
            EXPECT_LT(PowerAt(heard, idleFront), PowerAt(heard, midFront * ratio) / 100)
                << "the idle pair is silent above 3,000 revs";
        }
    }
}

// Heard: the high pair comes in as the throttle opens, at the mid pair's rate; the whine rises
// with the road speed with the throttle held open, and is gone from 193 km/h.
TEST_F(VrooomTest, TheHighPairComesInWithTheThrottleAndTheWhineFollowsTheSpeed)
{
    Load(0);
    const double highFront = datakit::EngineLoopHertz(0, 4);
    const double whine = datakit::kSharedEngineSounds[0].hertz;
    const int nRevs = 6000;
    const double ratio = CarSound_HighRangeFrequency(nRevs) / static_cast<double>(kLoopRate);
    Ticks(0, {nRevs, 80, 5, 0}, 4);
    const double shut = PowerAt(Listen(), highFront * ratio);
    Ticks(0, {nRevs, 80, 5, 100}, 6);
    const double open = PowerAt(Listen(), highFront * ratio);
    EXPECT_GT(open, 1e4);
    EXPECT_LT(shut, open / 1000);

    double last = 0;
    for (int nSpeed : {40, 100, 160})
    {
        SCOPED_TRACE(testing::Message() << nSpeed << " km/h");
        Ticks(0, {nRevs, nSpeed, 5, 100}, 12);
        const double expected = whine * CarSound_TableFrequency(CARSOUND_TABLE_WHINE, nSpeed) /
                                static_cast<double>(kLoopRate);
        const std::vector<double> heard = Listen();
        EXPECT_NEAR(sound::PitchBetween(heard, expected - 20, expected + 20, kOutputRate), expected,
                    expected / 200);
        EXPECT_GT(PowerAt(heard, expected), 1e4);
        EXPECT_GT(expected, last);
        last = expected;
    }
    Ticks(0, {nRevs, 193, 5, 100}, 3);
    EXPECT_EQ(Volume(0, CARSOUND_WHINE), 0);
    EXPECT_EQ(Frequency(0, CARSOUND_WHINE), 11025);
}

// Two cars on one screen, each heard from its own player's view: each car's channels carry its
// own revs and throttle, whatever the other's, and the level call of one silences exactly its
// eight channels, the other still heard.
TEST_F(VrooomTest, TwoCarsOnOneScreenEachSoundTheirOwnEngine)
{
    Load(0, 2);
    ASSERT_TRUE(CarSound_IsCarLoadedForTests(1));
    EXPECT_EQ(CarSound_GetFirstWaveForTests(), wave);
    struct Car
    {
        Engine e;
        int nVolumeThrottle;
        bool boHigh;
    };
    const Car cars[2] = {{{3000, 30, 1, 0}, 0, false}, {{7000, 120, 4, 100}, 100, true}};
    for (int i = 0; i < 8; ++i)
        for (int n = 0; n < 2; ++n)
            Tick(n, cars[n].e);
    for (int n = 0; n < 2; ++n)
    {
        SCOPED_TRACE(testing::Message() << "car " << n);
        const int nMid = CarSound_TableFrequency(
            CARSOUND_TABLE_MID, CarSound_TableStep(CARSOUND_TABLE_MID, cars[n].e.nRevs));
        EXPECT_EQ(Frequency(n, CARSOUND_MID_FRONT), nMid);
        EXPECT_EQ(Frequency(n, CARSOUND_MID_REAR), nMid);
        EXPECT_EQ(CarSound_GetCarForTests(n).nVolumeThrottle, cars[n].nVolumeThrottle);
        EXPECT_EQ(Playing(n, CARSOUND_HIGH_REAR), cars[n].boHigh);
        EXPECT_EQ(CarSound_GetCarForTests(n).nWhineRamp, cars[n].e.nThrottle == 100 ? 80 : 0);
    }
    const double midFront = datakit::EngineLoopHertz(0, 2);
    const double at0 = midFront * Frequency(0, CARSOUND_MID_FRONT) / kLoopRate;
    const double at1 = midFront * Frequency(1, CARSOUND_MID_FRONT) / kLoopRate;
    std::vector<double> heard = Listen();
    EXPECT_GT(PowerAt(heard, at0), 1e4);
    EXPECT_GT(PowerAt(heard, at1), 1e4);

    int anCar0[CARSOUND_CHANNELS];
    for (int k = 0; k < CARSOUND_CHANNELS; ++k)
        anCar0[k] = Volume(0, k);
    CarSound_SetLevel(0, 1);
    for (int k = 0; k < CARSOUND_CHANNELS; ++k)
    {
        if (Playing(1, k))
        {
            EXPECT_EQ(Volume(1, k), 0) << k;
        }
        EXPECT_EQ(Volume(0, k), anCar0[k]) << k;
    }
    heard = Listen();
    EXPECT_GT(PowerAt(heard, at0), 1e4);
    EXPECT_LT(PowerAt(heard, at1), PowerAt(heard, at0) / 1000);
}

// The pause and the finish set the levels from the main thread while the tick sounds both
// cars: the tick carries on, and every channel ends as the last call left it.
TEST_F(VrooomTest, TheLevelCallsRunBesideTheTick)
{
    Load(0, 2);
    std::atomic<bool> boDone{false};
    std::thread menu(
        [&boDone]
        {
            while (!boDone.load())
                for (int n : {0, 1})
                    CarSound_SetLevel(0, n);
        });
    for (int i = 0; i < 300; ++i)
        for (int n = 0; n < 2; ++n)
            Tick(n, {2000 + 20 * i, i % 150, 1 + i / 60, i % 2 ? 100 : 0});
    boDone = true;
    menu.join();
    for (int n = 0; n < 2; ++n)
        CarSound_SetLevel(0, n);
    for (int n = 0; n < 2; ++n)
        for (int k = 0; k < CARSOUND_CHANNELS; ++k)
            if (Playing(n, k))
            {
                EXPECT_EQ(Volume(n, k), 0) << "car " << n << " channel " << k;
            }
    EXPECT_EQ(CountReports(output), 0) << output;
}

} // namespace
