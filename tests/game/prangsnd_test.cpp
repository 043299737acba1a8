// The crash and countdown sounds on a mixer that renders only when asked, with the data kit's
// waves, heard from the car itself (every distance at full): the impact's wave and level by its
// strength, the object channel, the landings and scrapes on their two channels in turn, the
// breaking parts, the crash-sounds-off bit, and the countdown of a race and of the school on
// the co-driver's channel.
#include "game/effects/prangsnd.h"

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/gamedata.h"
#include "game/data/soundvol.h"
#include "game/effects/codriver.h"
#include "game/effects/pregame.h"
#include "game/effects/soundmix.h"
#include "game/race/cameras.h"
#include "game/vehicle/carmodel.h"
#include "platform/qmix/qmix.h"
#include "tests/game/race_fixture.h"
#include "tests/support/sound_measure.h"
#include "tools/datakit/codriver_writer.h"
#include "tools/datakit/crash_sound_writer.h"

namespace
{

constexpr double kOutputRate = 22050;
constexpr int kUntouched = 1234;

class PrangSndTest : public RaceTest
{
protected:
    void SetUp() override
    {
        RaceTest::SetUp();
        Cameras_ResetForTests();
        SoundMix_ResetForTests();
        PrangSnd_ResetForTests();
        PreSnd_ResetForTests();
        CoDriver_ResetForTests();
        for (CarBody& body : gaCarBody)
            body = CarBody{};
        gNumberOfPlayers = 1;
        SoundMix_SetCarPercent(100);
        SoundMix_SetEffectsPercent(100);
        datakit::InstallSummary summary;
        datakit::WriteCrashSounds(summary, env.Path("disc/game"));
        datakit::WriteCoDriverSpeech(summary, env.Path("disc/game"));
        DkSetCDPath(env.Path("disc/game").c_str());
        QmixUseLoopbackForTests(TRUE);
        nSoundMark = gnNumDestructors;
        output = CaptureOutput([] { DkInitQSound(); });
        ASSERT_TRUE(DkIsQSoundInitialised()) << output;
        // Heard from the car: every distance at full.
        Cameras_SetMode(0, CAMERA_TYPE_IN_CAR, FALSE);
        DkIdentityMatrix(&gaPlayerView[0].View.View);
        gaCarBody[0].OrientRow0 = {0, 0, DK_FIXED_ONE};
        SoundMix_UpdateCarPan(0);
        Airborne(false);
    }
    void TearDown() override
    {
        CaptureOutput([] { DkCallAllDestructors(); });
        QmixUseLoopbackForTests(FALSE);
        DkResetDataPathsForTests();
        SoundMix_SetCarPercent(0);
        SoundMix_SetEffectsPercent(0);
        PrangSnd_ResetForTests();
        PreSnd_ResetForTests();
        CoDriver_ResetForTests();
        SoundMix_ResetForTests();
        Cameras_ResetForTests();
        RaceTest::TearDown();
    }

    void Load()
    {
        output += CaptureOutput(
            []
            {
                PrangSnd_Load();
                CoDriver_LoadSamples();
                PreSnd_Load();
            });
        ASSERT_EQ(CountReports(output), 0) << output;
        first = PrangSnd_GetChannel();
        wave = PrangSnd_GetFirstSample();
    }
    void Reopen()
    {
        CaptureOutput([this] { DkCallDestructors(nSoundMark); });
        PrangSnd_ResetForTests();
        PreSnd_ResetForTests();
        CoDriver_ResetForTests();
        CaptureOutput([] { DkInitQSound(); });
        ASSERT_TRUE(DkIsQSoundInitialised());
    }

    int Channel(int k) const { return first + k; }
    bool Playing(int k) const { return DkIsQChannelPlaying(Channel(k)) != FALSE; }
    int Volume(int k) const { return DkGetQChannelVolume(Channel(k)); }
    // The crash wave the channel last started, by its place in the 48.
    int Sample(int k) const { return DkGetQChannelSampleId(Channel(k)) - wave; }
    // Whether any of the five plays.
    bool AnyPlaying() const
    {
        for (int k = 0; k < PRANGSND_CHANNELS; ++k)
            if (Playing(k))
                return true;
        return false;
    }
    // The mix rendered for a while: every one-shot sound has ended after it.
    static std::vector<double> Listen(int nFrames = 2400)
    {
        std::vector<int16_t> out(static_cast<size_t>(2 * nFrames));
        QmixRenderForTests(DkGetQSoundSession(), out.data(), nFrames);
        std::vector<double> mono(static_cast<size_t>(nFrames));
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = (out[2 * i] + out[2 * i + 1]) / 2.0;
        return mono;
    }
    static double Pitch(const std::vector<double>& heard)
    {
        return sound::PitchBetween(heard, 500, 4000, kOutputRate);
    }

    // Car 0's four wheels off the ground or on it, its top corners clear.
    static void Airborne(bool boOff)
    {
        CarBody& b = gaCarBody[0];
        for (int i = 0; i < CAR_POINTS; ++i)
            b.PointOffGround[i] = i >= CAR_WHEELS || boOff ? 1 : 0;
    }
    void Update()
    {
        output += CaptureOutput([] { PrangSnd_Update(); });
    }

    int nSoundMark = 0;
    int first = -1;
    int wave = -1;
    std::string output;
};

// The impact's tenth picks the wave (0.35 a light swipe, 0.99 the heaviest collision; 1.0 and
// above count as 0.99, just under it, below 0 as 0) and its hundredth the level, 16000 and 1600
// a hundredth; an object kind 1..16 (the low byte) places and levels the object channel, which
// starts nothing.
TEST_F(PrangSndTest, AnImpactsStrengthPicksItsWaveAndLevel)
{
    struct Case
    {
        double dStrength;
        int nSound;
        int nWave, nVolume, nObjectVolume;
    };
    const Case cases[] = {
        {0.35, 0, 3, 24000, kUntouched},  {0.99, 0, 9, 28800, kUntouched},
        {1.0, 0, 9, 28800, kUntouched},   {1.5, 0, 9, 28800, kUntouched},
        {-0.3, 0, 0, 16000, kUntouched},  {0.075, 0, 0, 27200, kUntouched},
        {0.35, 3, 3, 24000, 16000},       {0.99, 0x110, 9, 28800, 25600},
        {0.35, 17, 3, 24000, kUntouched}, {0.5, 5, 5, 16000, 0},
    };
    Load();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.dStrength << " kind " << c.nSound);
        DkSetQChannelVolume(Channel(PRANGSND_OBJECT), kUntouched);
        const DK_VECTOR point = {DK_FIXED_ONE, 0, 0};
        PrangSnd_PlayImpact(static_cast<int32_t>(std::lround(c.dStrength * 65536)), &point,
                            c.nSound);
        ASSERT_TRUE(Playing(PRANGSND_IMPACT));
        EXPECT_EQ(Sample(PRANGSND_IMPACT), c.nWave);
        EXPECT_EQ(Volume(PRANGSND_IMPACT), c.nVolume);
        EXPECT_EQ(Volume(PRANGSND_OBJECT), c.nObjectVolume);
        EXPECT_FALSE(Playing(PRANGSND_OBJECT));
        EXPECT_NEAR(Pitch(Listen()), datakit::CrashSoundHertz(c.nWave), 3.0);
        EXPECT_FALSE(Playing(PRANGSND_IMPACT));
    }
    EXPECT_NE(std::string(PrangSnd_GetDebugTextForTests()).find("= 5     METAL.WAV"),
              std::string::npos)
        << PrangSnd_GetDebugTextForTests();

    // While an impact sounds a second one changes its level only.
    PrangSnd_PlayImpact(22938, nullptr, 0);
    PrangSnd_PlayImpact(64880, nullptr, 0);
    EXPECT_EQ(Sample(PRANGSND_IMPACT), 3);
    EXPECT_EQ(Volume(PRANGSND_IMPACT), 28800);
    EXPECT_EQ(CountReports(output), 0) << output;
}

// A landing after more than five ticks with every wheel in the air plays a roll wave, a third of
// full after six ticks and full from 36 on; landings take the two landing channels in turn, as
// does a top corner touching down (once until it lifts).
TEST_F(PrangSndTest, LandingsAndScrapesTakeTheLandingChannelsInTurn)
{
    struct Case
    {
        int nAirborne;
        int nVolume; // -1: nothing heard
    };
    const Case cases[] = {{5, -1}, {6, 11377}, {40, 32000}, {35, 31999}, {36, 32000}, {2, -1}};
    Load();
    int nNext = PRANGSND_LANDING_A;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.nAirborne << " ticks in the air");
        Airborne(true);
        for (int t = 0; t < c.nAirborne; ++t)
            Update();
        EXPECT_FALSE(AnyPlaying());
        Airborne(false);
        Update();
        Update();
        if (c.nVolume < 0)
            EXPECT_FALSE(AnyPlaying());
        else
        {
            ASSERT_TRUE(Playing(nNext));
            EXPECT_GE(Sample(nNext), PRANGSND_WAVE_ROLL);
            EXPECT_LT(Sample(nNext), PRANGSND_WAVE_ROLL + 5);
            EXPECT_EQ(Volume(nNext), c.nVolume);
            EXPECT_NEAR(Pitch(Listen()), datakit::CrashSoundHertz(Sample(nNext)), 3.0);
            nNext = nNext == PRANGSND_LANDING_A ? PRANGSND_LANDING_B : PRANGSND_LANDING_A;
        }
        Listen();
    }

    // A top corner down: a scrape on the next channel, once while it stays down.
    gaCarBody[0].PointOffGround[6] = 0;
    Update();
    ASSERT_TRUE(Playing(nNext));
    EXPECT_EQ(Volume(nNext), 32000);
    Listen();
    Update();
    EXPECT_FALSE(AnyPlaying());
    gaCarBody[0].PointOffGround[6] = 1;
    Update();
    gaCarBody[0].PointOffGround[6] = 0;
    Update();
    EXPECT_TRUE(Playing(nNext == PRANGSND_LANDING_A ? PRANGSND_LANDING_B : PRANGSND_LANDING_A));
    EXPECT_EQ(CountReports(output), 0) << output;
}

// A breaking part: kind 2 the windscreen (wave 34), 3 a mirror (35), any other a headlight (32
// or 33, both heard over a dozen); the parts' channel at full, its next sound only once idle.
TEST_F(PrangSndTest, BreakingPartsPlayTheirWaves)
{
    Load();
    struct Case
    {
        int nKind;
        std::set<int> waves;
    };
    const Case cases[] = {{2, {34}}, {3, {35}}, {1, {32, 33}}, {0, {32, 33}}, {200, {32, 33}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << c.nKind);
        std::set<int> heard;
        for (int n = 0; n < 12; ++n)
        {
            PrangSnd_PlayObjectHit(c.nKind, nullptr);
            ASSERT_TRUE(Playing(PRANGSND_PARTS));
            const int nWave = Sample(PRANGSND_PARTS);
            heard.insert(nWave);
            EXPECT_EQ(Volume(PRANGSND_PARTS), 32000);
            EXPECT_NEAR(Pitch(Listen()), datakit::CrashSoundHertz(nWave), 3.0);
        }
        EXPECT_EQ(heard, c.waves);
    }
}

// The crash-sounds-off bit silences every crash sound.
TEST_F(PrangSndTest, TheCrashSoundsOffBitSilencesAll)
{
    Load();
    GameData_SetByte(OPTION_CRASH_SOUNDS_OFF.nByte,
                     static_cast<uint8_t>(1 << OPTION_CRASH_SOUNDS_OFF.nBit));
    PrangSnd_PlayImpact(64880, nullptr, 3);
    PrangSnd_PlayObjectHit(2, nullptr);
    Airborne(true);
    for (int t = 0; t < 40; ++t)
        Update();
    Airborne(false);
    Update();
    gaCarBody[0].PointOffGround[5] = 0;
    Update();
    EXPECT_FALSE(AnyPlaying());
    EXPECT_LT(sound::Rms(Listen()), 1.0);
}

// The countdown on the co-driver's channel: a race plays "5.wav" down to "1.wav" and "go!.wav"
// as the lights go and the lights run out; the school's lessons with lights play their three
// and "go.wav", and the first two lessons load none, so nothing plays; nor does a sample beyond
// those loaded.
TEST_F(PrangSndTest, TheCountdownSpeaksTheLightsOnTheCoDriversChannel)
{
    struct Case
    {
        bool boSchool;
        int nTask;
        int nLights;
        std::vector<double> hertz; // the lights' down to 1, then the go's
    };
    const Case cases[] = {
        {false,
         0,
         5,
         {datakit::CountdownHertz(0, 5), datakit::CountdownHertz(0, 4),
          datakit::CountdownHertz(0, 3), datakit::CountdownHertz(0, 2),
          datakit::CountdownHertz(0, 1), datakit::CountdownHertz(0, 0)}},
        {true,
         2,
         3,
         {datakit::SchoolCountdownHertz(0, 3), datakit::SchoolCountdownHertz(0, 2),
          datakit::SchoolCountdownHertz(0, 1), datakit::SchoolCountdownHertz(0, 0)}},
        {true, 1, 3, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.boSchool ? "school task " : "race ") << c.nTask);
        ASSERT_NO_FATAL_FAILURE(Reopen());
        gboRaceSchool = c.boSchool ? TRUE : FALSE;
        GameData_SetByte(GD_SCHOOL_SELECTION, static_cast<uint8_t>(c.nTask << 5));
        TakeLog();
        Load();
        const std::string log = TakeLog();
        EXPECT_EQ(log.find("intro2\\one.wav") != std::string::npos, c.boSchool && c.nTask >= 2)
            << log;
        const int nChannel = CoDriver_GetChannel();
        std::vector<double> heard;
        for (int n = c.nLights; n >= 0; --n)
        {
            if (n > 0)
                PrangSnd_PlayCountdown(n);
            else
                PrangSnd_PlayGo();
            if (!DkIsQChannelPlaying(nChannel))
                continue;
            EXPECT_EQ(DkGetQChannelSampleId(nChannel) - PreSnd_GetFirstSampleForTests(), n);
            heard.push_back(Pitch(Listen()));
        }
        ASSERT_EQ(heard.size(), c.hertz.size());
        for (size_t i = 0; i < heard.size(); ++i)
            EXPECT_NEAR(heard[i], c.hertz[i], 3.0) << "sample " << i;
        for (int n : {-1, PRESND_SCHOOL_SAMPLES + (c.boSchool ? 0 : 2)})
        {
            PreSnd_Play(n);
            EXPECT_FALSE(DkIsQChannelPlaying(nChannel)) << n;
        }
    }
    gboRaceSchool = FALSE;
}

} // namespace
