// The crowd and weather sounds on a mixer that renders only when asked, with the data kit's
// waves, heard from the car itself: the crowd near spectator groups, the thunder that silences
// it for the rest of a storm stage, the special sample, rain on the roof by speed and wet tyres
// outside the car.
#include "game/effects/crowdsnd.h"
#include "game/effects/weathsnd.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/gamedata.h"
#include "game/data/soundvol.h"
#include "game/effects/randfrac.h"
#include "game/effects/soundmix.h"
#include "game/effects/weather.h"
#include "game/effects/wchhhh.h"
#include "game/race/cameras.h"
#include "game/race/gameflow.h"
#include "game/race/stageinfo.h"
#include "game/race/startup.h"
#include "game/vehicle/carmodel.h"
#include "platform/qmix/qmix.h"
#include "tests/game/ground_sound_fixture.h"
#include "tests/support/sound_measure.h"
#include "tools/datakit/ground_sound_writer.h"

namespace
{

constexpr int32_t ONE = 0x10000;

// The thunder the crowd is told of: due once per call of Strike, with its sample and volume.
int gnThunderSample = 0;
int gnThunderVolume = 0;
bool gboThunderDue = false;
BOOL FakeDue(void)
{
    const bool bo = gboThunderDue;
    gboThunderDue = false;
    return bo ? TRUE : FALSE;
}
void FakePick(int* pnSample, int* pnVolume)
{
    *pnSample = gnThunderSample;
    *pnVolume = gnThunderVolume;
}

class AmbienceTest : public GroundSoundTest
{
protected:
    void SetUp() override
    {
        GroundSoundTest::SetUp();
        CrowdNoise_SetThunderForTests(FakeDue, FakePick);
        gnNumType14Positions = 0;
    }
    void TearDown() override
    {
        Weather_ResetForTests();
        gnNumType14Positions = 0;
        GroundSoundTest::TearDown();
    }

    static void View(int nType) { Cameras_SetMode(0, nType, FALSE); }
    // The stage's weather: a stage whose weather type is the one asked for.
    static void Weather(int nWeather)
    {
        for (int r = 0; r < 16; ++r)
            for (int s = 0; s < 16; ++s)
                if (StageInfo_LookupWeather(r, s) == nWeather)
                {
                    GameData_SetByte(GD_STAGE_SELECTION, static_cast<uint8_t>(s << 4 | r));
                    StageInfo_InitConditions();
                    ASSERT_EQ(StageInfo_GetWeather(), nWeather);
                    return;
                }
        FAIL() << "no stage of weather " << nWeather;
    }
    // The stage's surfaces, then the weather noise and the crowd, as the stage loader has them.
    void Load(const std::vector<uint8_t>& surfaces)
    {
        const std::string base = WriteSurfaceFile(surfaces);
        const uint32_t uReports = DkGetReportCount();
        output += CaptureOutput(
            [&]
            {
                SurfaceNoise_Load(base.c_str());
                WeatherNoise_Load();
                CrowdNoise_Load();
            });
        ASSERT_EQ(DkGetReportCount(), uReports) << output;
        weather = WeatherNoise_GetChannel();
        crowd = CrowdNoise_GetChannel();
    }
    void Reload(const std::vector<uint8_t>& surfaces)
    {
        CaptureOutput([this] { DkCallDestructors(nSoundMark); });
        CaptureOutput([] { DkInitQSound(); });
        ASSERT_TRUE(DkIsQSoundInitialised());
        Load(surfaces);
    }
    static bool Playing(int c) { return DkIsQChannelPlaying(c) != FALSE; }
    static int Wave(int c) { return DkGetQChannelSampleId(c); }
    int CrowdWave(int c) const { return Wave(c) - CrowdNoise_GetStateForTests().nFirstWave; }
    int WeatherWave(int c) const { return Wave(c) - WeatherNoise_GetStateForTests().nFirstWave; }
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            output += CaptureOutput(
                []
                {
                    WeatherSounds();
                    CrowdNoise_Update();
                });
    }
    static void Group(int i, double x, double z)
    {
        gaType14Positions[i] = {static_cast<int32_t>(x * ONE), 0, static_cast<int32_t>(z * ONE)};
        gnNumType14Positions = std::max(gnNumType14Positions, i + 1);
    }
    static void Strike(int nSample, int nVolume)
    {
        gboThunderDue = true;
        gnThunderSample = nSample;
        gnThunderVolume = nVolume;
    }

    // The storm's lightning running, set as the stage's weather set-up leaves it.
    static void StartStorm()
    {
        Weather_ResetForTests();
        gnWeatherType = WEATHER_RAIN;
        gnWeatherSeverity = 3;
        Weather_ResetLightning();
    }
    // The random table's fraction whose thunder follows its flash after nDelay updates.
    static int32_t Delay(int nDelay) { return ((nDelay - 1) * ONE + ONE / 2) / 100; }
    static void SetFractions(int32_t xFraction)
    {
        for (int i = 0; i < EFFECTS_RANDOM_FRACTIONS; ++i)
            Effects_SetRandomFractionForTests(i, xFraction);
    }
    // A flash in its last frame, ended by the next update with its thunder nDelay updates away
    // (due on that update for a delay of 1).
    static void EndFlash(int nDelay)
    {
        SetFractions(Delay(nDelay));
        WeatherLightning& l = *Weather_GetLightningForTests();
        l.boFlashing = TRUE;
        l.nCounter = 0;
        Weather_UpdateLightning();
        ASSERT_FALSE(l.boFlashing);
        ASSERT_EQ(l.nThunderDelay, nDelay);
    }

    int weather = -1;
    int crowd = -1;
};

// Groups within 25 units cheer, louder the farther they stand (their squared distances summed,
// as the crowd's level has always been figured); none within 25 units stops the loop at once.
TEST_F(AmbienceTest, TheCrowdCheersNearSpectators)
{
    Load({10});
    struct Case
    {
        const char* what;
        std::vector<std::pair<double, double>> groups;
        bool boPlays;
        int nVolume;
    };
    const Case cases[] = {
        {"one group 10 away", {{10, 0}}, true, 100 * 32000 / 5000},
        {"two groups, 15 and 20 away", {{0, 15}, {-20, 0}}, true, 625 * 32000 / 5000},
        {"groups far and near", {{0, 24}, {0, 26}, {3, 4}}, true, (576 + 25) * 32000 / 5000},
        {"many near: held at 32,000",
         {{0, 24},
          {0, -24},
          {24, 0},
          {-24, 0},
          {17, 17},
          {-17, 17},
          {17, -17},
          {-17, -17},
          {24, 1}},
         true,
         32000},
        {"none within 25", {{0, 26}, {18, 18}}, false, 0},
        {"no groups", {}, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        gnNumType14Positions = 0;
        for (size_t i = 0; i < c.groups.size(); ++i)
            Group(static_cast<int>(i), c.groups[i].first, c.groups[i].second);
        Tick();
        EXPECT_EQ(Playing(crowd), c.boPlays);
        EXPECT_EQ(CrowdNoise_GetStateForTests().boCrowdPlaying, c.boPlays ? TRUE : FALSE);
        if (c.boPlays)
        {
            EXPECT_EQ(CrowdWave(crowd), 0);
            EXPECT_EQ(DkGetQChannelVolume(crowd), c.nVolume);
        }
    }
    Group(0, 5, 0);
    Tick();
    EXPECT_NEAR(sound::PitchBetween(Listen(3000), 300, 2000, kOutputRate), datakit::kCrowdHertz,
                3.0);
}

// Thunder stops the crowd and plays its wave; the crowd is not heard again in that stage, even
// after the thunder ends, and is again after the next load. A further thunder plays only on an
// idle channel.
TEST_F(AmbienceTest, ThunderSilencesTheCrowdForTheRestOfTheStage)
{
    Weather(3);
    Load({10});
    EXPECT_EQ(CrowdNoise_GetStateForTests().nWaves, 6);
    Group(0, 5, 0);
    Tick();
    ASSERT_TRUE(Playing(crowd));
    Strike(2, 30000);
    Tick();
    EXPECT_TRUE(Playing(crowd));
    EXPECT_EQ(CrowdWave(crowd), 2 + 2);
    EXPECT_EQ(DkGetQChannelVolume(crowd), 30000);
    EXPECT_TRUE(CrowdNoise_GetStateForTests().boThunder);
    EXPECT_FALSE(CrowdNoise_GetStateForTests().boCrowdPlaying);
    EXPECT_NEAR(sound::PitchBetween(Listen(4000), 100, 400, kOutputRate), datakit::kRumbleHertz[0],
                3.0);
    // A clap while the rumble still sounds is not heard.
    Strike(0, 32767);
    Tick();
    EXPECT_EQ(CrowdWave(crowd), 4);
    Listen(30000);
    ASSERT_FALSE(Playing(crowd));
    Tick(3);
    EXPECT_FALSE(Playing(crowd)) << "the crowd is heard again after the thunder";
    Strike(1, 25000);
    Tick();
    EXPECT_EQ(CrowdWave(crowd), 2 + 1);
    Listen(30000);

    // The next stage starts without the storm's mark.
    Weather(0);
    Reload({10});
    EXPECT_EQ(CrowdNoise_GetStateForTests().nWaves, 2);
    EXPECT_FALSE(CrowdNoise_GetStateForTests().boThunder);
    Tick();
    EXPECT_TRUE(Playing(crowd));
    EXPECT_EQ(CrowdWave(crowd), 0);
    // Thunder without its waves (not a rain stage) plays nothing of the module's others.
    Strike(3, 30000);
    Tick();
    EXPECT_FALSE(Playing(crowd));
}

// The storm's own thunder: the flash the frames count ends, and its delay later the crowd's tick
// takes the thunder the weather picks. A near flash (a delay of 12 updates or less) claps and a
// far one (13 or more) rumbles, at the weather's volume; the first thunder silences the crowd
// for the rest of the stage, and the next stage's load brings it back.
TEST_F(AmbienceTest, EachFlashIsFollowedByItsThunderNearOnesClapFarOnesRumble)
{
    CrowdNoise_SetThunderForTests(nullptr, nullptr);
    Weather(3);
    Load({10});
    Group(0, 5, 0);
    Tick();
    ASSERT_TRUE(Playing(crowd));
    StartStorm();
    struct Case
    {
        int nDelay;
        bool boRumble;
        int nVolume;
    };
    for (const Case& c : {Case{12, false, 23167}, Case{13, true, 32709}, Case{1, false, 31967},
                          Case{101, true, 22767}})
    {
        SCOPED_TRACE(c.nDelay);
        EndFlash(c.nDelay);
        for (int k = 1; k < c.nDelay; ++k)
        {
            Tick();
            ASSERT_FALSE(Playing(crowd) && CrowdWave(crowd) != 0) << "no thunder yet, update " << k;
            Weather_UpdateLightning();
        }
        Tick();
        ASSERT_TRUE(Playing(crowd));
        EXPECT_EQ(CrowdWave(crowd) >= 2 + 2, c.boRumble) << "wave " << CrowdWave(crowd);
        EXPECT_GE(CrowdWave(crowd), 2);
        EXPECT_NEAR(DkGetQChannelVolume(crowd), c.nVolume, 2);
        const double hertz = c.boRumble ? datakit::kRumbleHertz[CrowdWave(crowd) - 4]
                                        : datakit::kClapHertz[CrowdWave(crowd) - 2];
        EXPECT_NEAR(sound::PitchBetween(Listen(4000), 100, 400, kOutputRate), hertz, 3.0);
        Listen(30000);
        ASSERT_FALSE(Playing(crowd));
        Tick(3);
        EXPECT_FALSE(Playing(crowd)) << "the crowd keeps quiet after the thunder";
    }
    Weather(0);
    Reload({10});
    Tick();
    EXPECT_TRUE(Playing(crowd)) << "heard again on the next stage";
    EXPECT_EQ(CrowdWave(crowd), 0);
}

// Whatever the rates of the frames (which count the lightning's updates) and the ticks (which
// take the thunder), each flash's thunder plays once: the frames several to a tick, or a tick
// several to a frame. (The two on threads of their own meet in the storm's end-to-end run.)
TEST_F(AmbienceTest, EachFlashsThunderPlaysOnceWhateverTheFrameAndTickRates)
{
    CrowdNoise_SetThunderForTests(nullptr, nullptr);
    Weather(3);
    Load({10});
    struct Case
    {
        const char* name;
        int nFramesATick, nTicksAFrame;
    };
    for (const Case& c : {Case{"a frame a tick", 1, 1}, Case{"three frames a tick", 3, 1},
                          Case{"four ticks a frame", 1, 4}})
    {
        SCOPED_TRACE(c.name);
        StartStorm();
        // A delay of 20 updates after each flash, the next flash 500 updates after the last.
        SetFractions(Delay(20));
        constexpr int kFlashes = 3;
        // The frame's updates until the third flash's thunder is due; the flashes counted as
        // they end.
        int nEnded = 0;
        bool boFramesDone = false;
        const auto frames = [&nEnded, &boFramesDone](int nUpdates)
        {
            const WeatherLightning& l = *Weather_GetLightningForTests();
            for (int k = 0; k < nUpdates && !boFramesDone; ++k)
            {
                const bool boWas = l.boFlashing != FALSE;
                Weather_UpdateLightning();
                if (boWas && !l.boFlashing && ++nEnded == kFlashes)
                {
                    // On to its thunder.
                    while (l.nThunderCountdown != 0)
                        Weather_UpdateLightning();
                    boFramesDone = true;
                }
            }
        };
        int nHeard = 0;
        const auto tick = [&]
        {
            CrowdNoise_Update();
            if (Playing(crowd) && CrowdWave(crowd) >= 2)
            {
                ++nHeard;
                DkStopQChannel(crowd);
            }
        };
        while (!boFramesDone)
        {
            frames(c.nFramesATick);
            for (int t = 0; t < c.nTicksAFrame; ++t)
                tick();
        }
        tick();
        tick();
        EXPECT_EQ(nEnded, kFlashes);
        EXPECT_EQ(nHeard, kFlashes);
    }
}

// The special sample stops the crowd and plays once at full volume; while marked the crowd keeps
// quiet; a later call clears the mark once the channel is idle.
TEST_F(AmbienceTest, TheSpecialSamplePlaysOnceAndClearsItsMark)
{
    Load({10});
    Group(0, 5, 0);
    Tick();
    CrowdNoise_PlayAbduct();
    EXPECT_EQ(CrowdWave(crowd), 1);
    EXPECT_EQ(DkGetQChannelVolume(crowd), 32767);
    EXPECT_TRUE(CrowdNoise_GetStateForTests().boSpecialPlaying);
    EXPECT_NEAR(sound::PitchBetween(Listen(3000), 300, 2000, kOutputRate), datakit::kAbductHertz,
                3.0);
    Tick();
    EXPECT_EQ(CrowdWave(crowd), 1);
    CrowdNoise_PlayAbduct();
    EXPECT_TRUE(CrowdNoise_GetStateForTests().boSpecialPlaying);
    Listen(30000);
    ASSERT_FALSE(Playing(crowd));
    CrowdNoise_PlayAbduct();
    EXPECT_FALSE(CrowdNoise_GetStateForTests().boSpecialPlaying);
    Tick();
    EXPECT_EQ(CrowdWave(crowd), 0);
}

// In the views inside the car the rain's pitch rises from 22,050 Hz at rest to 44,100 at full
// speed while its level falls to a tenth; every volume passes 66 percent. A change of view stops
// it outside and restarts it inside.
TEST_F(AmbienceTest, RainOnTheRoofRisesWithSpeed)
{
    Weather(3);
    Load({10});
    ASSERT_TRUE(WeatherNoise_GetStateForTests().boRaining);
    ASSERT_TRUE(Playing(weather)) << "started at the load in the view inside";
    EXPECT_EQ(WeatherWave(weather), 0);
    gaCarMechanics[0].TopSpeedFactor = ONE / 8; // a top speed of 32.0
    struct Case
    {
        double dSpeed;
        int nPitch;
        int nPercent;
    };
    for (const Case& c :
         {Case{0, 22050, 100}, Case{16, 33075, 55}, Case{32, 44100, 10}, Case{48, 44100, 10}})
    {
        SCOPED_TRACE(c.dSpeed);
        gaCarBody[0].Speed = static_cast<int32_t>(c.dSpeed * ONE);
        Tick();
        EXPECT_EQ(DkGetQChannelFrequency(weather), c.nPitch);
        EXPECT_EQ(DkGetQChannelVolume(weather), c.nPercent * 32000 * 8 / 1000 * 66 / 100);
        EXPECT_NEAR(sound::PitchBetween(Listen(4000), 600, 2200, kOutputRate),
                    datakit::kRainHertz * c.nPitch / 11025.0, 30.0);
    }
    WeatherNoise_OnViewChange(CAMERA_TYPE_IN_CAR, CAMERA_TYPE_CHASE_NEAR);
    EXPECT_FALSE(Playing(weather));
    WeatherNoise_OnViewChange(CAMERA_TYPE_CHASE_NEAR, CAMERA_TYPE_SPARE);
    EXPECT_TRUE(Playing(weather));
    EXPECT_EQ(WeatherWave(weather), 0);
    // From the bonnet view nothing changes; nor to a view beyond 6.
    WeatherNoise_OnViewChange(CAMERA_TYPE_BONNET, CAMERA_TYPE_CHASE_NEAR);
    WeatherNoise_OnViewChange(CAMERA_TYPE_IN_CAR, CAMERA_TYPE_ORBIT);
    EXPECT_TRUE(Playing(weather));
}

// Outside the car wet tyres hiss with speed and slip, only on a wet surface and with a wheel on
// the ground; they fade by an eighth a tick otherwise. Without a wet surface in the stage's file
// the wet wave is not loaded, and the weather plays no wave of another module's.
TEST_F(AmbienceTest, WetTyresHissOutsideTheCar)
{
    Weather(3);
    Load({10, 11});
    View(CAMERA_TYPE_CHASE_NEAR);
    EXPECT_EQ(WeatherNoise_GetStateForTests().nWetWave, 1);
    for (int w = 0; w < CAR_WHEELS; ++w)
        gaCarMechanics[0].WheelSurface[w] = 11;
    struct Case
    {
        int nSpeed;
        double dSlip1, dSlip2;
        int nLevel;
    };
    const Case cases[] = {
        {0, 0.0, 0.0, 0},
        {50, 0.0, 0.0, 50 * 32000 / 110},
        {50, 0.45, 0.0, 50 * 32000 / 110 + 16000},
        {50, 0.0, 0.7, 50 * 32000 / 110 + 16000},
        {100, 1.0, 0.0, 32767},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nSpeed);
        int32_t s = static_cast<int32_t>(static_cast<int64_t>(c.nSpeed) * ONE * ONE / 0x431168);
        while ((FfMul(s, 0x431168) >> 16) < c.nSpeed)
            ++s;
        gaCarBody[0].Speed = c.nSpeed == 0 ? 0 : s;
        for (int w = 0; w < CAR_WHEELS; ++w)
        {
            gaCarMechanics[0].WheelSlipOut[w] = static_cast<int32_t>(std::lround(c.dSlip1 * ONE));
            gaCarMechanics[0].WheelSideSpeed[w] = static_cast<int32_t>(std::lround(c.dSlip2 * ONE));
        }
        Tick();
        ASSERT_TRUE(Playing(weather));
        EXPECT_EQ(WeatherWave(weather), 1);
        EXPECT_EQ(WeatherNoise_GetStateForTests().nLevel, c.nLevel);
        EXPECT_EQ(DkGetQChannelVolume(weather), c.nLevel * 66 / 100);
    }
    EXPECT_NEAR(sound::PitchBetween(Listen(4000), 1500, 3000, kOutputRate), datakit::kWetHertz,
                12.0);
    for (int w = 0; w < CAR_WHEELS; ++w)
        gaCarBody[0].PointOffGround[w] = 1;
    Tick();
    EXPECT_EQ(WeatherNoise_GetStateForTests().nLevel, 32767 - 32767 / 8);

    // Rain, no wet surface in the file, a wheel on one all the same: nothing plays outside.
    Reload({10});
    View(CAMERA_TYPE_CHASE_NEAR);
    EXPECT_EQ(WeatherNoise_GetStateForTests().nWetWave, -1);
    for (int w = 0; w < CAR_WHEELS; ++w)
        gaCarBody[0].PointOffGround[w] = 0;
    Tick();
    EXPECT_FALSE(Playing(weather));
}

// The modules register their own destroy callbacks, which run at the stage's end; all three are
// listed under the surface noise's name.
TEST_F(AmbienceTest, EachModuleRegistersItsOwnDestroyCallback)
{
    Load({1});
    for (DK_DESTRUCTOR_FN pfn : {SurfaceNoise_Destroy, WeatherNoise_Destroy, CrowdNoise_Destroy})
    {
        int n = 0;
        for (int i = 0; i < gnNumDestructors; ++i)
            if (gaDestructors[i].pfnCallback == pfn)
            {
                ++n;
                EXPECT_EQ(std::string(gaDestructors[i].szName), "SurfaceNoise_Destroy");
            }
        EXPECT_EQ(n, 1);
    }
    EXPECT_TRUE(CrowdNoise_GetStateForTests().boInitialised);
    EXPECT_TRUE(WeatherNoise_GetStateForTests().boInitialised);
    CaptureOutput([this] { DkCallDestructors(nSoundMark); });
    EXPECT_FALSE(CrowdNoise_GetStateForTests().boInitialised);
    EXPECT_FALSE(WeatherNoise_GetStateForTests().boInitialised);
    EXPECT_FALSE(SurfaceNoise_GetStateForTests()->boInitialised);
}

} // namespace
