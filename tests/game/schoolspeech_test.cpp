// The rally-school instructor on a mixer that renders only when asked and the data kit's speech,
// with a seeded generator: the samples of each lesson at their fixed offsets, the language
// folders, the advice after a line by its verdicts, filter, category and cones, its pacing, the
// remarks of scripted ticks (collisions by severity and object, after a crash, damage, reversing,
// standing still, leaving the road, the end near, the wrong way and the failing warnings that end
// in a failed lesson), the verdict on the total mark, and samples a lesson did not load.
#include "game/hud/schoolspeech.h"

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/common/dk_rand.h"
#include "engine/include/dk_trigger.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/soundvol.h"
#include "game/effects/codriver.h"
#include "game/effects/pregame.h"
#include "game/hud/catseye.h"
#include "game/hud/rs_main.h"
#include "game/race/splttime.h"
#include "game/vehicle/gencoll.h"
#include "platform/qmix/qmix.h"
#include "tests/game/car_fixture.h"
#include "tools/datakit/hud_writer.h"
#include "tools/datakit/school_speech_writer.h"

namespace
{

constexpr int kSelectionByte = 1728;
constexpr int kMarksByte = 1724;
constexpr int kLanguageByte = 24;
constexpr unsigned kSeed = 64;
// Samples heard: none.
constexpr int kSilent = -1;

// The first offsets the sets load at, category by category.
constexpr int32_t kOffsets[SPEECH_CATEGORIES] = {0,  21, 31, 40, 42, 45, 48, 53, 56,
                                                 58, 61, 66, 73, 77, 83, 87, 88};

uint8_t Selection(int nLevel, int nTask)
{
    return static_cast<uint8_t>(nLevel << 3 | nTask << 5);
}

// A deviation as the marking hands it over.
struct Deviation
{
    int32_t nSpeed = 0, nHeading = 0, nSlide = 0, nDistance = 0, nBrake = 0, nHandbrake = 0,
            nCone = 0;
};

class SchoolSpeechTest : public CarTest
{
protected:
    void SetUp() override
    {
        CarTest::SetUp();
        SchoolSpeech_ResetForTests();
        PreSnd_ResetForTests();
        Coll_SetNewHitForTests(FALSE);
        Coll_SetLastHitKindForTests(0);
        CoDriver_SetSoundForTests(-1, -1);
        CatsEye_ResetState();
        // A long road ahead: the end is not near.
        gpCatsEyes = nullptr;
        gnNumCatsEyes = 100;
        gaCatsEyeHead[0] = 0;
        SoundMix_SetEffectsPercent(100);
        WriteLanguage(0);
        DkSetCDPath(env.Path("disc/game").c_str());
        QmixUseLoopbackForTests(TRUE);
        output += CaptureOutput([this] { nSoundMark = DkInitQSound(); });
        ASSERT_TRUE(DkIsQSoundInitialised()) << output;
        SchoolSpeech_SeedForTests(kSeed);
        Moving();
    }
    void TearDown() override
    {
        CoDriver_SetSoundForTests(-1, -1);
        Coll_SetNewHitForTests(FALSE);
        Coll_SetLastHitKindForTests(0);
        CaptureOutput([] { DkCallAllDestructors(); });
        QmixUseLoopbackForTests(FALSE);
        DkResetDataPathsForTests();
        SoundMix_SetEffectsPercent(0);
        School_ResetForTests();
        SchoolSpeech_ResetForTests();
        PreSnd_ResetForTests();
        gpCatsEyes = nullptr;
        gnNumCatsEyes = 0;
        gaCatsEyeHead[0] = 0;
        CarTest::TearDown();
    }

    void WriteLanguage(int nLanguage)
    {
        datakit::InstallSummary summary;
        summary.root = env.Root();
        datakit::WriteSchoolSpeechLanguage(summary, env.Path("disc/game"), nLanguage);
    }
    // A fresh mixer, as a new stage has, and the module as the program starts.
    void NewProgram()
    {
        output += CaptureOutput(
            [this]
            {
                DkCallDestructors(nSoundMark);
                nSoundMark = DkInitQSound();
            });
        SchoolSpeech_ResetForTests();
        School_ResetForTests();
    }
    // The lesson's speech loaded as the lesson run loads it, its advice only where it gives
    // any; the log of the load and the reports it made.
    std::string Lesson(int nLevel, int nTask)
    {
        gaTestGameData[kSelectionByte] = Selection(nLevel, nTask);
        School_SetLessonForTests(nLevel, nTask);
        TakeLog();
        const uint32_t uBefore = DkGetReportCount();
        output += CaptureOutput(
            [&]
            {
                SchoolSpeech_LoadIntroExit();
                if (!(nLevel == 2 && nTask > 1))
                    SchoolSpeech_LoadAdvice();
            });
        uReports = DkGetReportCount();
        uLoadReports = uReports - uBefore;
        return TakeLog();
    }
    // Reports since the last lesson was loaded.
    uint32_t ReportsSinceLoad() const { return DkGetReportCount() - uReports; }

    // Player 1's car on the road, moving (no standing-still remark), in a forward gear.
    static void Moving()
    {
        CarBody& b = gaCarBody[0];
        b.Speed = ONE;
        b.Rolling = 0;
        b.OrientRow2 = {0, 0, ONE};
        b.Velocity = {0, 0, 0};
        CarMechanics& m = gaCarMechanics[0];
        m.Gear = 1;
        for (int w = 0; w < CAR_WHEELS; ++w)
            m.WheelSurface[w] = 1;
    }
    // The slide measure: the car's velocity along its third row.
    static void SlideMeasure(int32_t xMeasure) { gaCarBody[0].Velocity = {0, 0, xMeasure}; }

    // Player 1's stage timer reading exactly nHundredths.
    static void SetTime(int32_t nHundredths)
    {
        StageTimer_ResetAll();
        StageTimer_Start(0);
        StageTimer_Advance(static_cast<int32_t>((int64_t{nHundredths} * ONE + 99) / 100));
    }
    // The advice sample playing on the speech channel (its offset), kSilent when none.
    static int Heard()
    {
        const int nChannel = SchoolSpeech_GetSpeechChannelForTests();
        if (!DkIsQChannelPlaying(nChannel))
            return kSilent;
        return DkGetQChannelSampleId(nChannel) - SchoolSpeech_GetSpeechBaseForTests();
    }
    // The speech ends.
    static void Hush()
    {
        DkStopQChannel(SchoolSpeech_GetSpeechChannelForTests());
        DkStopQChannel(SchoolSpeech_GetChannel());
    }
    // One instructor's tick at the time given; what plays after it.
    int Tick(int32_t nHundredths)
    {
        SetTime(nHundredths);
        output += CaptureOutput([] { SchoolSpeech_Update(); });
        return Heard();
    }
    int Advise(int32_t nHundredths, const Deviation& d)
    {
        SetTime(nHundredths);
        const int32_t a[7] = {d.nSpeed, d.nHeading,   d.nSlide, d.nDistance,
                              d.nBrake, d.nHandbrake, d.nCone};
        output += CaptureOutput([&] { SchoolSpeech_ChooseAdvice(a); });
        return Heard();
    }

    // A channel of the co-driver's, speaking.
    int CoDriverSpeaks()
    {
        const int nChannel = DkGetNumQChannels();
        DkOpenQChannel(nChannel);
        CoDriver_SetSoundForTests(nChannel, 0);
        DkPlayQSample(SchoolSpeech_GetExitBaseForTests(), nChannel, 0);
        return nChannel;
    }

    // The loop's lines 0 to 6 driven four times and a start line 7 beside them, recording with
    // the timer running; crossing the start line during the loops is the wrong way.
    void LoopingWrongWay()
    {
        std::vector<TrackTrigger> lines;
        for (int n = 0; n < 8; ++n)
        {
            TrackTrigger t{};
            t.ax = t.bx = (10 * n) << 16;
            t.bz = 8 << 16;
            t.uType = 3;
            lines.push_back(t);
        }
        output += CaptureOutput(
            [&] { School_NumberLines(lines.data(), static_cast<int32_t>(lines.size())); });
        SchoolLineRecord* pReference = School_GetReferenceForTests();
        for (int i = 0; i < 28; ++i)
            pReference[i].nLine = static_cast<int8_t>(i % 7);
        School_StartRun();
        StageTimer_Start(0);
        output += CaptureOutput(
            []
            {
                for (int n : {0, 1, 7})
                    School_PassLine(n);
            });
        ASSERT_TRUE(School_IsLoopWrongWay());
        Hush();
    }
    // Player 1 drives up a straight chain of 40 cat's eyes past the tenth, then back past five.
    void SingleRunWrongWay()
    {
        std::vector<datakit::CatsEye> eyes;
        for (int i = 0; i < 40; ++i)
        {
            datakit::CatsEye e;
            e.x = 2.0;
            e.z = 10.0 * (i + 1);
            e.order = static_cast<uint16_t>(i);
            eyes.push_back(e);
        }
        const std::vector<uint8_t> bytes = datakit::FormatCatsEyes(eyes);
        output += CaptureOutput(
            [&]
            {
                ASSERT_TRUE(CatsEye_SetChain(bytes.data(), static_cast<uint32_t>(bytes.size())));
                CatsEye_ResetState();
                for (int k = 0; k < 10; ++k)
                {
                    gaCarBody[0].Position = {Fixed(2.0), 0, Fixed(10.0 * (k + 1) + 1.0)};
                    CatsEye_UpdateCar(0);
                }
                for (int k = 9; k >= 5; --k)
                {
                    gaCarBody[0].Position = {Fixed(2.0), 0, Fixed(10.0 * (k + 1) - 1.0)};
                    CatsEye_UpdateCar(0);
                }
            });
        ASSERT_TRUE(CatsEye_IsWrongWay(0));
    }

    int nSoundMark = 0;
    std::string output;
    uint32_t uReports = 0;
    uint32_t uLoadReports = 0;
};

std::string WaveName(int nWave)
{
    return gaQWaves[nWave].name;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// ---- Loading ----

// Each lesson's samples: the load log gives every set group's first sample at its fixed offset
// from the speech base (the cone sets only in looping lessons), the total, and the table of the
// seventeen offsets; the stopping lesson's own pair follows; the lessons of level 2 above task 1
// load no advice. The intro comes from the lesson's folder, the verdicts follow it, and the
// intro and speech channels are the next two, at the speech volume.
TEST_F(SchoolSpeechTest, EachLessonLoadsItsSetsAtTheFixedOffsets)
{
    struct Case
    {
        int nLevel, nTask;
        bool boAdvice;
        int nAdviceWavs; // then the stopping lesson's pair
        int nTaskWavs;
    };
    const Case aCases[] = {
        {1, 0, true, 91, 0}, {0, 0, true, 87, 2}, {1, 3, true, 87, 0}, {2, 3, false, 0, 0}};
    const struct
    {
        const char* pszLog;
        int nCategory;
    } aGroups[] = {{"Offset for Speed: %d", SPEECH_SPEED},
                   {"Offset for Direction: %d", SPEECH_DIRECTION},
                   {"Offset for Siding: %d", SPEECH_SLIDING},
                   {"Offset for Position: %d", SPEECH_POSITION},
                   {"Offset for Braking: %d", SPEECH_BRAKE},
                   {"Offset for Hand Brake: %d", SPEECH_HANDBRAKE},
                   {"Offset for Damage: %d", SPEECH_DAMAGE_1},
                   {"Offset for Post Crash: %d", SPEECH_AFTER_CRASH},
                   {"Offset for Sniper: %d", SPEECH_SNIPER},
                   {"Offset for Fail: %d", SPEECH_FAILED},
                   {"Offset for Object: %d", SPEECH_OBJECT},
                   {"Offset for Near finish: %d", SPEECH_NEAR_END},
                   {"Offset for Close Cones: %d", SPEECH_CLOSE_TO_CONE},
                   {"Offset for Wide Cones: %d", SPEECH_WIDE_OF_CONE}};
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << "level " << c.nLevel << " task " << c.nTask);
        NewProgram();
        // Something loaded before the school's samples.
        DkOpenQChannel(DkGetNumQChannels());
        output += CaptureOutput(
            [this] {
                DkLoadQSample(env.Path("disc/game/RALLSCHL/sounds/english/exit/0.wav").c_str(),
                              11025, 16, 0);
            });
        const int nChannels = DkGetNumQChannels();
        const int nWaves = DkGetNumQSamples();
        const std::string log = Lesson(c.nLevel, c.nTask);
        EXPECT_EQ(uLoadReports, 0u) << DkGetLastReportMessage();

        const int nIntro = nWaves;
        EXPECT_EQ(SchoolSpeech_GetChannel(), nChannels);
        EXPECT_NE(log.find(DkFormatString("total wavs loaded: %d\r\n", nIntro + 1)),
                  std::string::npos)
            << log;
        const std::string intro = WaveName(nIntro);
        const int nFolder = std::min(c.nTask, 2);
        EXPECT_NE(intro.find(DkFormatString("\\english\\intro%d\\", nFolder)), std::string::npos)
            << intro;
        const int nVariant = intro.back() == 'v' ? intro[intro.size() - 5] - '0' : -1;
        EXPECT_TRUE(nVariant >= 0 && nVariant < (nFolder == 2 ? 4 : 3)) << intro;
        EXPECT_EQ(SchoolSpeech_GetExitBaseForTests(), nIntro + 1);
        for (int k = 0; k < SPEECH_EXIT_WAVS; ++k)
            EXPECT_TRUE(EndsWith(WaveName(nIntro + 1 + k), DkFormatString("exit\\%d.wav", k)));
        EXPECT_EQ(DkGetQChannelVolume(SchoolSpeech_GetChannel()), SPEECH_VOLUME);

        const int nBase = nIntro + 1 + SPEECH_EXIT_WAVS;
        if (!c.boAdvice)
        {
            EXPECT_EQ(SchoolSpeech_GetSpeechBaseForTests(), -1);
            EXPECT_EQ(log.find("Offset for"), std::string::npos);
            EXPECT_EQ(DkGetNumQSamples(), nBase);
            continue;
        }
        EXPECT_EQ(SchoolSpeech_GetSpeechChannelForTests(), nChannels + 1);
        EXPECT_EQ(DkGetQChannelVolume(nChannels + 1), SPEECH_VOLUME);
        EXPECT_EQ(SchoolSpeech_GetSpeechBaseForTests(), nBase);
        for (const auto& g : aGroups)
        {
            const bool boLoaded = kOffsets[g.nCategory] < c.nAdviceWavs;
            const std::string line =
                std::string(DkFormatString(g.pszLog, nBase + kOffsets[g.nCategory])) + "\r\n";
            EXPECT_EQ(log.find(line) != std::string::npos, boLoaded) << line;
            if (!boLoaded)
            {
                EXPECT_EQ(log.find(std::string(g.pszLog, std::strlen(g.pszLog) - 2)),
                          std::string::npos);
            }
        }
        const int nTotal = nBase + c.nAdviceWavs;
        EXPECT_NE(log.find(DkFormatString("TOTAL WAVS NOW LOADED: %d\r\n", nTotal)),
                  std::string::npos);
        EXPECT_NE(log.find(DkFormatString("Offset for Task Specific: %d\r\n", nTotal)),
                  std::string::npos);
        EXPECT_EQ(DkGetNumQSamples(), nTotal + c.nTaskWavs);
        size_t at = 0;
        for (int32_t nOffset : kOffsets)
        {
            at = log.find(DkFormatString("Offset: %d\r\n", nOffset), at);
            ASSERT_NE(at, std::string::npos) << nOffset;
        }
        // Each category's first sample is the first file of its set.
        const char* const apszFirst[SPEECH_CATEGORIES] = {
            "speed\\toofast\\0.wav",  "dirctn\\wrong\\0.wav",  "sliding\\toomuch\\0.wav",
            "position\\wrong\\0.wav", "brake\\toomuch\\0.wav", "hndbrake\\toomuch\\0.wav",
            "damage\\damage0.wav",    "damage\\damage5.wav",   "damage\\damage8.wav",
            "apcrash\\0.wav",         "sniper\\0.wav",         "failing\\0.wav",
            "failing\\7.wav",         "objects\\0.wav",        "nearend\\0.wav",
            "cones\\tooclose\\0.wav", "cones\\toowide\\0.wav"};
        for (int n = 0; n < SPEECH_CATEGORIES; ++n)
            if (kOffsets[n] < c.nAdviceWavs)
            {
                EXPECT_TRUE(EndsWith(WaveName(nBase + kOffsets[n]),
                                     std::string("\\english\\advice\\") + apszFirst[n]))
                    << n << " " << WaveName(nBase + kOffsets[n]);
            }
        if (c.nTaskWavs > 0)
        {
            EXPECT_TRUE(EndsWith(WaveName(nTotal + 1), "\\easy\\task1\\intask\\1.wav"));
        }
    }
}

// A missing sample keeps its number and its name: the report names it, and the sets after it
// stay at their offsets.
TEST_F(SchoolSpeechTest, AMissingSampleKeepsItsPlace)
{
    std::filesystem::remove(env.Path("disc/game/RALLSCHL/sounds/english/advice/sniper/2.wav"));
    Lesson(1, 2);
    EXPECT_GT(uLoadReports, 0u);
    EXPECT_NE(std::string(DkGetLastReportMessage()).find("english\\advice\\sniper\\2.wav"),
              std::string::npos)
        << DkGetLastReportMessage();
    const int nBase = SchoolSpeech_GetSpeechBaseForTests();
    EXPECT_TRUE(EndsWith(WaveName(nBase + 63), "english\\advice\\sniper\\2.wav"))
        << WaveName(nBase + 63);
    EXPECT_TRUE(EndsWith(WaveName(nBase + 66), "english\\advice\\failing\\0.wav"));
    EXPECT_EQ(DkGetNumQSamples(), nBase + 87);
}

// The sound folder by the language bits of the game data, English for a language without one;
// the countdown's loader takes the same folder, and a French lesson loads French samples.
TEST_F(SchoolSpeechTest, TheLanguageChoosesTheFolder)
{
    const char* const apszFolder[] = {"rallschl\\sounds\\english\\", "rallschl\\sounds\\french\\",
                                      "rallschl\\sounds\\german\\", "rallschl\\sounds\\spanish\\",
                                      "rallschl\\sounds\\italian\\"};
    for (int nLanguage = 0; nLanguage < 8; ++nLanguage)
    {
        SCOPED_TRACE(nLanguage);
        gaTestGameData[kLanguageByte] = static_cast<uint8_t>(0xF8 | nLanguage);
        const char* pszExpected = apszFolder[nLanguage < 5 ? nLanguage : 0];
        EXPECT_STREQ(SchoolSpeech_SetLanguage(), pszExpected);
        PreSnd_Load();
        EXPECT_STREQ(PreSnd_GetLanguageFolderForTests(), pszExpected);
    }
    WriteLanguage(1);
    gaTestGameData[kLanguageByte] = 1;
    Lesson(1, 1);
    EXPECT_EQ(uLoadReports, 0u) << DkGetLastReportMessage();
    const int nBase = SchoolSpeech_GetSpeechBaseForTests();
    EXPECT_TRUE(
        EndsWith(WaveName(nBase + 90), "rallschl\\sounds\\french\\advice\\cones\\toowide\\2.wav"))
        << WaveName(nBase + 90);
}

// ---- Advice ----

// The advice after a line, case by case: the verdicts at their thresholds, the filter that
// clears what the driver is already doing, the category as the first of the largest values,
// and the cone advice when the cone value is at least the largest. Each case is heard well
// after the last speech.
TEST_F(SchoolSpeechTest, TheAdviceFollowsTheVerdictOfTheLargestDeviation)
{
    enum Controls
    {
        NONE = 0,
        ACCEL = 1,
        BRAKE = 2,
        HANDBRAKE = 4,
        SWAP = 8
    };
    struct Case
    {
        const char* pszName;
        int nLevel, nTask;
        Deviation d;
        int32_t xSlideMeasure;
        int nControls;
        int nLow, nHigh; // the offsets one of which plays; kSilent: none
    };
    const Case aCases[] = {
        {"too fast", 1, 2, {.nSpeed = 41}, 0, NONE, 0, 6},
        {"too fast while sliding: the seventh", 1, 2, {.nSpeed = 41}, 1, NONE, 6, 6},
        {"speed 40 is right", 1, 2, {.nSpeed = 40}, 0, NONE, 7, 13},
        {"speed -10 is right", 1, 2, {.nSpeed = -10}, 0, NONE, 7, 13},
        {"too slow", 1, 2, {.nSpeed = -11}, 0, NONE, 14, 20},
        {"heading 341 is wrong", 1, 2, {.nHeading = 341}, 0, NONE, 21, 25},
        {"heading 340 is right", 1, 2, {.nHeading = 340}, 0, NONE, 26, 30},
        {"heading 21 wrong at task 0", 0, 0, {.nHeading = 21}, 0, NONE, 21, 25},
        {"heading 20 right at task 0", 0, 0, {.nHeading = 20}, 0, NONE, 26, 30},
        {"no direction in a loop", 1, 0, {.nHeading = 900}, 0, NONE, 7, 13},
        {"slide 56 too much", 1, 2, {.nSlide = 56}, 0, NONE, 31, 33},
        {"slide 55 sliding right", 1, 2, {.nSlide = 55}, 30001, NONE, 34, 36},
        {"slide 55 not sliding: speed", 1, 2, {.nSpeed = 3, .nSlide = 55}, 30000, NONE, 7, 13},
        {"slide -56 too little", 1, 2, {.nSpeed = -4, .nSlide = -56}, 2000, NONE, 37, 39},
        {"slide -56 slowing: no verdict", 1, 2, {.nSpeed = -5, .nSlide = -56}, 50000, NONE, 7, 13},
        {"position 40 is right", 1, 2, {.nDistance = 40}, 0, NONE, 41, 41},
        {"position 41: never wrong from a line",
         1,
         2,
         {.nDistance = 41},
         0,
         NONE,
         kSilent,
         kSilent},
        {"brake 31 too much", 1, 2, {.nSpeed = -1, .nBrake = 31}, 0, NONE, 42, 42},
        {"brake 29 right", 1, 2, {.nSpeed = -1, .nBrake = 29}, 0, NONE, 43, 43},
        {"brake -31 too little", 1, 2, {.nSpeed = -1, .nBrake = -31}, 0, NONE, 44, 44},
        {"brake 30: no verdict", 1, 2, {.nSpeed = -1, .nBrake = 30}, 0, NONE, 7, 13},
        {"brake 44 right in a loop", 1, 0, {.nSpeed = -1, .nBrake = 44}, 0, NONE, 43, 43},
        {"brake 45: no verdict in a loop", 1, 0, {.nSpeed = -1, .nBrake = 45}, 0, NONE, 7, 13},
        {"brake 46 too much in a loop", 1, 0, {.nSpeed = -1, .nBrake = 46}, 0, NONE, 42, 42},
        {"handbrake 31 too much", 1, 2, {.nHandbrake = 31}, 0, NONE, 45, 45},
        {"handbrake -31 too little", 1, 2, {.nHandbrake = -31}, 0, NONE, 47, 47},
        {"handbrake 30: no verdict", 1, 2, {.nSpeed = 2, .nHandbrake = 30}, 0, NONE, 7, 13},
        {"filter: handbrake held", 1, 2, {.nHeading = 50, .nHandbrake = -40}, 0, HANDBRAKE, 26, 30},
        {"filter: still, not sliding", 1, 2, {.nHeading = 50, .nSlide = -60}, 999, NONE, 26, 30},
        {"filter: brake held",
         1,
         2,
         {.nSpeed = -1, .nHeading = 50, .nBrake = -40},
         0,
         BRAKE,
         26,
         30},
        {"filter: accelerator held", 1, 2, {.nSpeed = -20, .nHeading = 50}, 0, ACCEL, 26, 30},
        {"no filter reversing by the brake",
         1,
         2,
         {.nSpeed = -20, .nHeading = 50},
         0,
         ACCEL | SWAP,
         14,
         20},
        {"the first of the largest", 1, 2, {.nSpeed = 20, .nHeading = 200}, 0, NONE, 7, 13},
        {"a larger later value", 1, 2, {.nSpeed = 20, .nHeading = 210}, 0, NONE, 26, 30},
        {"close to a cone", 1, 0, {.nSpeed = 20, .nCone = -41}, 0, NONE, 87, 87},
        {"close as large as the largest", 1, 0, {.nSpeed = 41, .nCone = -41}, 0, NONE, 87, 87},
        {"a larger value than the cone", 1, 0, {.nSpeed = 42, .nCone = -41}, 0, NONE, 0, 6},
        {"wide of a cone", 1, 0, {.nCone = 41}, 0, NONE, 88, 90},
        {"not wide at 40", 1, 0, {.nCone = 40}, 0, NONE, 7, 13},
        {"wide above 10 in level 1 task 1", 1, 1, {.nCone = 11}, 0, NONE, 88, 90},
        {"not wide at 11 in level 0 task 1", 0, 1, {.nCone = 11}, 0, NONE, 7, 13},
        {"not close at -40", 1, 0, {.nCone = -40}, 0, NONE, 7, 13},
    };
    Lesson(1, 0);
    int32_t nTime = 0;
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        School_SetLessonForTests(c.nLevel, c.nTask);
        SlideMeasure(c.xSlideMeasure);
        CarMechanics& m = gaCarMechanics[0];
        m.InputAccel = (c.nControls & ACCEL) != 0 ? ONE : 0;
        m.InputBrake = (c.nControls & BRAKE) != 0 ? ONE : 0;
        m.InputHandbrake = (c.nControls & HANDBRAKE) != 0 ? 1 : 0;
        m.InputSwap = (c.nControls & SWAP) != 0 ? 1 : 0;
        // The generator's sequence moves on with every case; each case is tried a few times.
        for (int n = 0; n < 6; ++n)
        {
            nTime += 1000;
            Hush();
            const int nHeard = Advise(nTime, c.d);
            if (c.nLow == kSilent)
                EXPECT_EQ(nHeard, kSilent);
            else
                EXPECT_TRUE(nHeard >= c.nLow && nHeard <= c.nHigh) << nHeard;
        }
    }
    EXPECT_EQ(ReportsSinceLoad(), 0u) << DkGetLastReportMessage();
}

// No advice within 400 + 100 x (rand mod 5) hundredths of the last speech (never before 400,
// always from 800, sometimes between), nor while the co-driver or the introduction speaks.
TEST_F(SchoolSpeechTest, AdviceWaitsForAPauseAndASilence)
{
    Lesson(1, 2);
    const Deviation tooFast{.nSpeed = 50};
    int32_t nTime = 1000;
    ASSERT_NE(Advise(nTime, tooFast), kSilent);
    int nSpokenAt600 = 0;
    for (int n = 0; n < 30; ++n)
    {
        Hush();
        EXPECT_EQ(Advise(nTime + 399, tooFast), kSilent) << "at 399";
        Hush();
        if (Advise(nTime + 600, tooFast) != kSilent)
        {
            ++nSpokenAt600;
            nTime += 600;
            continue;
        }
        Hush();
        EXPECT_NE(Advise(nTime + 800, tooFast), kSilent) << "at 800";
        nTime += 800;
    }
    EXPECT_GT(nSpokenAt600, 0);
    EXPECT_LT(nSpokenAt600, 30);

    Hush();
    const int nCoDriver = CoDriverSpeaks();
    EXPECT_EQ(Advise(nTime + 1000, tooFast), kSilent) << "the co-driver speaks";
    DkStopQChannel(nCoDriver);
    output += CaptureOutput([] { SchoolSpeech_PlayIntro(); });
    ASSERT_TRUE(DkIsQChannelPlaying(SchoolSpeech_GetChannel()));
    EXPECT_EQ(Advise(nTime + 1000, tooFast), kSilent) << "the introduction plays";
    DkStopQChannel(SchoolSpeech_GetChannel());
    EXPECT_NE(Advise(nTime + 1000, tooFast), kSilent);
}

// ---- Remarks ----

// A collision's remark waits until more than 20 hundredths have passed and no channel plays.
TEST_F(SchoolSpeechTest, ACollisionRemarkWaitsForItsDelayAndASilence)
{
    Lesson(1, 2);
    SchoolSpeech_SetCollisionSeverity(ONE / 10);
    Coll_SetNewHitForTests(TRUE);
    EXPECT_EQ(Tick(1000), kSilent);
    Coll_SetNewHitForTests(FALSE);
    TakeLog();
    EXPECT_EQ(Tick(1010), kSilent);
    EXPECT_EQ(Tick(1020), kSilent);
    const int nCoDriver = CoDriverSpeaks();
    EXPECT_EQ(Tick(1021), kSilent);
    DkStopQChannel(nCoDriver);
    const int nHeard = Tick(1022);
    EXPECT_TRUE(nHeard >= 48 && nHeard <= 52) << nHeard;
    Hush();
    EXPECT_EQ(Tick(1400), kSilent) << "said once";
}

// A collision below 0.3 says the remark of the object hit, or (with chance one half, and for any
// other object) a damage remark of level 1; above it, level 2, or level 3 while the car is
// crashing, with "After crash" once the crash is over.
TEST_F(SchoolSpeechTest, TheCollisionRemarkFollowsSeverityObjectAndCrash)
{
    struct Case
    {
        const char* pszName;
        int32_t xSeverity;
        uint8_t uKind;
        bool boCrashing;
        int nLow, nHigh;   // the remark of this collision
        bool boOrDamage;   // or one of level 1
        bool boAfterCrash; // "After crash" once the crash is over
    };
    const Case aCases[] = {
        {"metal", 19659, 5, false, 79, 79, true, false},
        {"hay bale", 19659, 8, false, 78, 78, true, false},
        {"plastic", 19659, 13, false, 80, 82, true, false},
        {"rubber", 19659, 16, false, 77, 77, true, false},
        {"other", 19659, 3, false, 48, 52, false, false},
        {"hard", 19660, 5, false, 53, 55, false, false},
        {"hard and crashing", 19660, 5, true, 56, 57, false, true},
    };
    Lesson(1, 2);
    int32_t nTime = 1000;
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        std::set<int> heard;
        for (int n = 0; n < 12; ++n, nTime += 1000)
        {
            Coll_SetLastHitKindForTests(c.uKind);
            SchoolSpeech_SetCollisionSeverity(c.xSeverity);
            gaCarBody[0].Rolling = c.boCrashing ? 1 : 0;
            Coll_SetNewHitForTests(TRUE);
            TakeLog();
            ASSERT_EQ(Tick(nTime), kSilent);
            Coll_SetNewHitForTests(FALSE);
            EXPECT_NE(TakeLog().find("KERASH!!!\n"), std::string::npos);
            const int nHeard = Tick(nTime + 21);
            const bool boOwn = nHeard >= c.nLow && nHeard <= c.nHigh;
            EXPECT_TRUE(boOwn || (c.boOrDamage && nHeard >= 48 && nHeard <= 52)) << nHeard;
            heard.insert(boOwn ? c.nLow : -2);
            Hush();
            EXPECT_EQ(Tick(nTime + 250), kSilent) << "still crashing, or nothing";
            gaCarBody[0].Rolling = 0;
            const int nAfter = Tick(nTime + 500);
            if (c.boAfterCrash)
                EXPECT_TRUE(nAfter >= 58 && nAfter <= 60) << nAfter;
            else
                EXPECT_EQ(nAfter, kSilent);
            Hush();
        }
        EXPECT_EQ(heard.count(c.nLow), 1u) << "its own remark heard";
        EXPECT_EQ(heard.count(-2), c.boOrDamage ? 1u : 0u) << "a damage remark heard";
    }
}

// Damage that grows makes a collision of its own, except on part 12 and while someone speaks.
TEST_F(SchoolSpeechTest, GrowingDamageStartsARemarkUnlessSomeoneSpeaks)
{
    Lesson(1, 2);
    DamageRecord& d = gaDamage[0];
    d.nNoOfParts = 13;
    d.xDeformation[12] = ONE;
    EXPECT_EQ(Tick(1000), kSilent);
    EXPECT_EQ(Tick(1021), kSilent) << "part 12 does not count";
    const int nCoDriver = CoDriverSpeaks();
    d.xDeformation[3] = ONE / 4;
    EXPECT_EQ(Tick(1030), kSilent);
    DkStopQChannel(nCoDriver);
    EXPECT_EQ(Tick(1100), kSilent);
    EXPECT_EQ(Tick(1200), kSilent) << "taken while the co-driver spoke";
    d.xDeformation[3] += ONE / 4;
    EXPECT_EQ(Tick(1300), kSilent);
    const int nHeard = Tick(1321);
    EXPECT_TRUE(nHeard >= 48 && nHeard <= 52) << nHeard;
}

// Reversing on the road is remarked on once more than 500 hundredths have passed since the
// first tick (or the last such remark), with all four wheels on a road surface.
TEST_F(SchoolSpeechTest, ReversingOnTheRoadIsRemarkedOnAfterFiveSeconds)
{
    Lesson(1, 2);
    CarMechanics& m = gaCarMechanics[0];
    m.Gear = 7;
    EXPECT_EQ(Tick(1000), kSilent);
    EXPECT_EQ(Tick(1500), kSilent);
    for (int16_t nSurface : {0, 15})
    {
        m.WheelSurface[2] = nSurface;
        EXPECT_EQ(Tick(1501), kSilent) << nSurface;
    }
    m.WheelSurface[2] = 1;
    m.Gear = 1;
    EXPECT_EQ(Tick(1501), kSilent) << "a forward gear";
    m.Gear = 7;
    EXPECT_EQ(Tick(1501), 55);
    Hush();
    EXPECT_EQ(Tick(2302), 55) << "again, once the pause after it is over";
}

// Standing still (speed at most 0.3) for more than 500 hundredths brings a "Sniper" remark;
// moving forgets the start; the start wait's forced call says it at once.
TEST_F(SchoolSpeechTest, StandingStillIsRemarkedOnAfterFiveSeconds)
{
    Lesson(1, 2);
    CarBody& b = gaCarBody[0];
    b.Speed = 19659;
    EXPECT_EQ(Tick(1000), kSilent);
    b.Speed = 19660;
    EXPECT_EQ(Tick(1400), kSilent);
    b.Speed = 0;
    EXPECT_EQ(Tick(1450), kSilent);
    EXPECT_EQ(Tick(1950), kSilent);
    int nHeard = Tick(1951);
    EXPECT_TRUE(nHeard >= 61 && nHeard <= 65) << nHeard;
    Hush();

    SetTime(0);
    output += CaptureOutput(
        []
        {
            SchoolSpeech_IdleRemark(0, TRUE);
            SchoolSpeech_IdleRemark(20, FALSE);
        });
    EXPECT_EQ(Heard(), kSilent);
    output += CaptureOutput([] { SchoolSpeech_IdleRemark(1000, FALSE); });
    nHeard = Heard();
    EXPECT_TRUE(nHeard >= 61 && nHeard <= 65) << nHeard;
}

// All four wheels off the road (surfaces 20 to 29) in a single run: "Position" wrong; never in a
// looping lesson.
TEST_F(SchoolSpeechTest, LeavingTheRoadIsRemarkedOnInSingleRuns)
{
    struct Case
    {
        int nLevel, nTask;
        int16_t anSurface[4];
        int nHeard;
    };
    const Case aCases[] = {
        {1, 2, {20, 25, 29, 29}, 40},      {2, 0, {20, 20, 20, 20}, kSilent},
        {1, 2, {20, 20, 20, 30}, kSilent}, {1, 2, {19, 20, 20, 20}, kSilent},
        {2, 2, {29, 29, 29, 29}, 40},
    };
    Lesson(1, 0);
    int32_t nTime = 0;
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << "level " << c.nLevel << " task " << c.nTask << " "
                                        << c.anSurface[0] << " " << c.anSurface[3]);
        School_SetLessonForTests(c.nLevel, c.nTask);
        for (int w = 0; w < 4; ++w)
            gaCarMechanics[0].WheelSurface[w] = c.anSurface[w];
        nTime += 1000;
        Hush();
        EXPECT_EQ(Tick(nTime), c.nHeard);
    }
}

// The end is near, said once after the program starts: the stopping lesson after 200
// hundredths, a looping lesson in its fourth loop, a single run with fewer than 20 cat's eyes
// ahead.
TEST_F(SchoolSpeechTest, TheEndIsNearOncePerProgram)
{
    struct Case
    {
        const char* pszName;
        int nLevel, nTask;
        int32_t nLoops;
        int32_t nHead; // of 100 cat's eyes
        int32_t nFirstTime;
        int nLow, nHigh;
    };
    const Case aCases[] = {
        {"stopping", 0, 0, 0, 0, 200, 85, 86},
        {"looping", 1, 0, 3, 0, 1000, 84, 84},
        {"single run", 1, 2, 0, 81, 1000, 83, 83},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        NewProgram();
        Lesson(c.nLevel, c.nTask);
        School_SetLoopsForTests(c.nLoops - 1 < 0 ? 0 : c.nLoops - 1);
        gaCatsEyeHead[0] = c.nHead - 1;
        EXPECT_EQ(Tick(c.nFirstTime), kSilent) << "not yet";
        School_SetLoopsForTests(c.nLoops);
        gaCatsEyeHead[0] = c.nHead;
        const int nHeard = Tick(c.nFirstTime + 1);
        EXPECT_TRUE(nHeard >= c.nLow && nHeard <= c.nHigh) << nHeard;
        Hush();
        EXPECT_EQ(Tick(c.nFirstTime + 2000), kSilent);
        // A new attempt of the lesson.
        Lesson(c.nLevel, c.nTask);
        EXPECT_EQ(Tick(c.nFirstTime + 3000), kSilent) << "once after the program starts";
    }
}

// Going the wrong way is remarked on from the wrong-way flag of a looping lesson and from the
// cat's eyes on a single run; never in the final approach.
TEST_F(SchoolSpeechTest, TheWrongWayComesFromTheLoopOrTheCatsEyes)
{
    for (const bool boLooping : {true, false})
    {
        SCOPED_TRACE(boLooping ? "looping" : "single run");
        NewProgram();
        Lesson(1, boLooping ? 0 : 2);
        SetTime(0);
        if (boLooping)
            LoopingWrongWay();
        else
            SingleRunWrongWay();
        gboSchoolFinalApproach = TRUE;
        EXPECT_EQ(Tick(5000), kSilent) << "the final approach";
        gboSchoolFinalApproach = FALSE;
        const int nHeard = Tick(6000);
        EXPECT_TRUE(nHeard >= 21 && nHeard <= 25) << nHeard;
    }
}

// A wrong-way spell: two different wrong-way remarks, then the failing warnings. A new spell
// opens with two wrong-way remarks again, and the warnings go on from their stage: two of the
// first four, two of the next three (after which the run has the time penalty), and the next
// fails the lesson with every mark 0.
TEST_F(SchoolSpeechTest, ALongWrongWaySpellFailsTheLesson)
{
    Lesson(1, 0);
    gaTestGameData[kMarksByte] = 0x55;
    SetTime(0);
    LoopingWrongWay();
    int32_t nTime = 1000;
    const auto next = [&]
    {
        Hush();
        nTime += 1000;
        return Tick(nTime);
    };
    std::vector<int> heard;
    // The remarks draw from the speech's own sequence, never the game's.
    DkSRand(kSeed);
    const int nGameDraw = DkRand();
    DkSRand(kSeed);
    for (int n = 0; n < 3; ++n)
        heard.push_back(next());
    EXPECT_EQ(DkRand(), nGameDraw) << "the game's sequence untouched";
    // The spell ends as a line is passed the right way; the next one starts at the start line.
    output += CaptureOutput([] { School_PassLine(2); });
    ASSERT_FALSE(School_IsLoopWrongWay());
    EXPECT_EQ(next(), kSilent);
    output += CaptureOutput([] { School_PassLine(7); });
    ASSERT_TRUE(School_IsLoopWrongWay());
    for (int n = 0; n < 5; ++n)
    {
        heard.push_back(next());
        EXPECT_FALSE(gboSchoolRunEnded);
    }
    ASSERT_EQ(heard.size(), 8u);
    const auto in = [](int n, int nLow, int nHigh) { return n >= nLow && n <= nHigh; };
    for (int i : {0, 1, 3, 4})
        EXPECT_TRUE(in(heard[i], 21, 25)) << i << ": " << heard[i];
    EXPECT_NE(heard[0], heard[1]);
    EXPECT_NE(heard[3], heard[4]);
    for (int i : {2, 5})
        EXPECT_TRUE(in(heard[i], 66, 69)) << i << ": " << heard[i];
    for (int i : {6, 7})
        EXPECT_TRUE(in(heard[i], 70, 72)) << i << ": " << heard[i];
    EXPECT_NE(heard[6], heard[7]);
    EXPECT_TRUE(gboSchoolTimePenalty);

    next();
    EXPECT_TRUE(gboSchoolRunEnded);
    EXPECT_EQ(School_GetEndRunCallsForTests(), 1);
    EXPECT_EQ(gnSchoolAttempts.load(), 0) << "recording stopped";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(gaTestGameData[kMarksByte + i], 0) << "every mark 0";
    EXPECT_EQ(SchoolSpeech_GetFailingStageForTests(), 0) << "the warnings start again";
}

// In the second stage a car at most at 4000 may hear the stage's last two warnings again; a
// faster one hears two different ones.
TEST_F(SchoolSpeechTest, ASlowCarMayHearTheSecondStageWarningsAgain)
{
    for (const int32_t xSpeed : {4000, 4001})
    {
        SCOPED_TRACE(xSpeed);
        int nRepeats = 0;
        for (unsigned uSeed = 1; uSeed <= 20; ++uSeed)
        {
            NewProgram();
            SchoolSpeech_SeedForTests(uSeed);
            Lesson(1, 0);
            SetTime(0);
            LoopingWrongWay();
            int32_t nTime = 1000;
            std::vector<int> heard;
            for (int n = 0; n < 6; ++n)
            {
                gaCarBody[0].Speed = n < 4 ? ONE : xSpeed;
                Hush();
                nTime += 1000;
                heard.push_back(Tick(nTime));
            }
            for (int i : {4, 5})
                EXPECT_TRUE(heard[i] >= 70 && heard[i] <= 72) << uSeed << ": " << heard[i];
            nRepeats += heard[4] == heard[5] ? 1 : 0;
        }
        if (xSpeed <= 4000)
            EXPECT_GT(nRepeats, 0);
        else
            EXPECT_EQ(nRepeats, 0);
    }
}

// ---- The verdict ----

// The verdict on the total of the eight marks, the gears mark (11 here) among them: up to 40
// wav 0, to 70 one of 1 to 3, to 75 one of 4 to 6, above that 7; on the speech channel, or on
// the intro's in a lesson without advice.
TEST_F(SchoolSpeechTest, TheVerdictFollowsTheTotalMark)
{
    struct Case
    {
        uint8_t auMarks[4]; // position/direction ... gears/instruction, low nibble first
        int32_t nTotal;
        int nLow, nHigh;
    };
    const Case aCases[] = {
        {{0xAA, 0x00, 0x00, 0x9B}, 40, 0, 0}, {{0xAA, 0x00, 0x00, 0xAB}, 41, 1, 3},
        {{0xAA, 0xAA, 0x27, 0xAB}, 70, 1, 3}, {{0xAA, 0xAA, 0x28, 0xAB}, 71, 4, 6},
        {{0xAA, 0xAA, 0x4A, 0xAB}, 75, 4, 6}, {{0xAA, 0xAA, 0x5A, 0xAB}, 76, 7, 7},
    };
    for (const bool boAdvice : {true, false})
    {
        SCOPED_TRACE(boAdvice ? "with advice" : "without");
        NewProgram();
        Lesson(boAdvice ? 1 : 2, 3);
        const int nChannel =
            boAdvice ? SchoolSpeech_GetSpeechChannelForTests() : SchoolSpeech_GetChannel();
        for (const Case& c : aCases)
        {
            SCOPED_TRACE(c.nTotal);
            std::memcpy(&gaTestGameData[kMarksByte], c.auMarks, 4);
            for (int n = 0; n < 8; ++n)
            {
                DkStopQChannel(nChannel);
                TakeLog();
                output += CaptureOutput([] { SchoolSpeech_SayTotalMark(); });
                const std::string log = TakeLog();
                EXPECT_NE(log.find(DkFormatString(
                              "RS\t\t\t\ttotal mark for the rally school : %d\r\n", c.nTotal)),
                          std::string::npos)
                    << log;
                ASSERT_TRUE(DkIsQChannelPlaying(nChannel));
                const int nWav =
                    DkGetQChannelSampleId(nChannel) - SchoolSpeech_GetExitBaseForTests();
                EXPECT_TRUE(nWav >= c.nLow && nWav <= c.nHigh) << nWav;
            }
        }
        EXPECT_EQ(ReportsSinceLoad(), 0u) << DkGetLastReportMessage();
    }
}

// ---- Samples not loaded ----

// Advice a lesson did not load is never played in its place: the cone sets on a single run
// (where the stopping lesson's own pair follows the advice), and any advice in a lesson
// without it.
TEST_F(SchoolSpeechTest, SamplesALessonDidNotLoadAreNeverPlayed)
{
    Lesson(0, 0);
    SetTime(1000);
    output += CaptureOutput([] { SchoolSpeech_Say(SPEECH_CLOSE_TO_CONE, SPEECH_TOO_MUCH, 87); });
    EXPECT_EQ(Heard(), kSilent);
    output += CaptureOutput([] { SchoolSpeech_Say(SPEECH_NEAR_END, SPEECH_TOO_MUCH, 86); });
    EXPECT_EQ(Heard(), 86) << "the last advice sample is there";

    NewProgram();
    Lesson(2, 4);
    const int nWaves = DkGetNumQSamples();
    output += CaptureOutput(
        []
        {
            SchoolSpeech_SayFailedRemark();
            SchoolSpeech_SayLastLap();
        });
    for (int nChannel = 0; nChannel < DkGetNumQChannels(); ++nChannel)
        EXPECT_FALSE(DkIsQChannelPlaying(nChannel)) << nChannel;
    EXPECT_EQ(DkGetNumQSamples(), nWaves);
    EXPECT_EQ(ReportsSinceLoad(), 0u) << DkGetLastReportMessage();
}

} // namespace
