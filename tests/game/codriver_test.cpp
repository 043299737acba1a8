// The co-driver on a mixer that renders only when asked, with the data kit's voices: the call
// words spoken part by part, each on the first tick after the one before ends, heard by pitch;
// the queue's limit; the arrows of one and of two players; the rally school's waits; the rate
// and the folders; and the pause's mute from another thread while the tick speaks.
#include "game/effects/codriver.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/gamedata.h"
#include "game/data/soundvol.h"
#include "game/effects/soundmix.h"
#include "game/hud/osd.h"
#include "game/hud/schoolspeech.h"
#include "game/vehicle/carmodel.h"
#include "platform/qmix/qmix.h"
#include "tests/game/race_fixture.h"
#include "tests/support/sound_measure.h"
#include "tools/datakit/codriver_writer.h"
#include "tools/datakit/lines_writer.h"
#include "tools/datakit/school_speech_writer.h"

namespace
{

constexpr double kOutputRate = 22050;
constexpr int kTickFrames = 882; // a tick at 25 a second
// An idle tick on which nothing started.
constexpr int kNothing = -1;

int32_t Call(const datakit::PaceNote& note)
{
    return datakit::PaceNoteCall(note);
}

class CoDriverTest : public RaceTest
{
protected:
    void SetUp() override
    {
        RaceTest::SetUp();
        CoDriver_ResetForTests();
        SchoolSpeech_ResetForTests();
        Osd_ResetState();
        gNumberOfPlayers = 1;
        gnNumMechCars = 1;
        SoundMix_SetEffectsPercent(100);
        datakit::InstallSummary summary;
        datakit::WriteCoDriverSpeech(summary, env.Path("disc/game"));
        datakit::WriteSchoolSpeechLanguage(summary, env.Path("disc/game"), 0);
        DkSetCDPath(env.Path("disc/game").c_str());
        QmixUseLoopbackForTests(TRUE);
        nSoundMark = gnNumDestructors;
        output = CaptureOutput([] { DkInitQSound(); });
        ASSERT_TRUE(DkIsQSoundInitialised()) << output;
    }
    void TearDown() override
    {
        CaptureOutput([] { DkCallAllDestructors(); });
        QmixUseLoopbackForTests(FALSE);
        DkResetDataPathsForTests();
        SoundMix_SetEffectsPercent(0);
        CoDriver_ResetForTests();
        SchoolSpeech_ResetForTests();
        gnNumMechCars = 0;
        RaceTest::TearDown();
    }

    void Load()
    {
        output += CaptureOutput([] { CoDriver_LoadSamples(); });
        channel = CoDriver_GetChannel();
        first = CoDriver_GetFirstSample();
    }
    // The mixer closed and opened afresh, as a new stage has it.
    void Reopen()
    {
        CaptureOutput([this] { DkCallDestructors(nSoundMark); });
        CoDriver_ResetForTests();
        CaptureOutput([] { DkInitQSound(); });
        ASSERT_TRUE(DkIsQSoundInitialised());
    }
    static void SetOption(GameOption option, bool boOn)
    {
        const uint8_t uBit = static_cast<uint8_t>(1 << option.nBit);
        const uint8_t u = GameData_GetByte(option.nByte);
        GameData_SetByte(option.nByte, static_cast<uint8_t>(boOn ? u | uBit : u & ~uBit));
    }

    bool Playing() const { return DkIsQChannelPlaying(channel) != FALSE; }

    // n ticks of the co-driver and of the mix. On each tick the channel was idle before the
    // update, what started (its sample, or kNothing), from the first start to the last; and
    // the pitch each start was heard at over its first two ticks.
    struct Heard
    {
        std::vector<int> samples;
        std::vector<double> pitches;
    };
    Heard Ticks(int n, double lo = 600, double hi = 2200)
    {
        Heard heard;
        std::vector<int> starts;
        std::vector<double> mix;
        std::vector<int16_t> out(2 * kTickFrames);
        for (int t = 0; t < n; ++t)
        {
            const bool boBefore = Playing();
            output += CaptureOutput([] { CoDriver_Update(); });
            if (!boBefore)
            {
                const bool boStarted = Playing();
                heard.samples.push_back(boStarted ? DkGetQChannelSampleId(channel) - first
                                                  : kNothing);
                if (boStarted)
                    starts.push_back(t);
            }
            QmixRenderForTests(DkGetQSoundSession(), out.data(), kTickFrames);
            for (int i = 0; i < kTickFrames; ++i)
                mix.push_back((out[2 * i] + out[2 * i + 1]) / 2.0);
        }
        const auto firstStart = std::find_if(heard.samples.begin(), heard.samples.end(),
                                             [](int s) { return s != kNothing; });
        heard.samples.erase(heard.samples.begin(), firstStart);
        while (!heard.samples.empty() && heard.samples.back() == kNothing)
            heard.samples.pop_back();
        for (int t : starts)
            heard.pitches.push_back(sound::PitchBetween(sound::TickFrames(mix, t, 2, kTickFrames),
                                                        lo, hi, kOutputRate));
        return heard;
    }

    struct Arrows
    {
        int s0, s1, n;
        bool operator==(const Arrows&) const = default;
    };
    static Arrows ArrowsOf(int nView)
    {
        Arrows a{};
        Osd_GetCoDriverIcons(nView, &a.s0, &a.s1, &a.n);
        return a;
    }

    int nSoundMark = 0;
    int channel = -1;
    int first = -1;
    std::string output;
};

// Each call queued before the ticks: its parts spoken in order, each on the first tick after
// the one before has ended (a tick with nothing started where the queue moves on between two
// calls), and heard at its own pitch. A call with a severity that waits as another ends is
// joined to it with "INTO.WAV"; a long warning with the long bit says "LONG.WAV" twice; in
// mirror mode right and left trade places and a direction of 3 stays as it is, a value that
// names no word; such values, and bits above the hazard's, are passed over unspoken.
TEST_F(CoDriverTest, CallsAreSpokenPartByPartEachOnTheFirstTickAfterTheLast)
{
    using datakit::PaceNote;
    struct Case
    {
        const char* what;
        std::vector<int32_t> calls;
        bool boMirror;
        std::vector<int> samples;
    };
    const Case cases[] = {
        {"caution, 3, left, over crest",
         {Call({.warning = 1, .severity = 3, .direction = 2, .modifier = 1})},
         false,
         {0, 5, 12, 13}},
        {"a call with a severity joined with into",
         {Call({.warning = 1, .severity = 3, .direction = 2, .modifier = 1}),
          Call({.severity = 2, .direction = 1})},
         false,
         {0, 5, 12, 13, 39, 4, 11}},
        {"long twice", {Call({.warning = 3, .longBit = 1})}, false, {2, 2}},
        {"mirror mode",
         {Call({.severity = 1, .direction = 1}), Call({.severity = 4, .direction = 3}),
          Call({.direction = 2})},
         true,
         {3, 12, 39, 6, kNothing, 11}},
        {"values that name no word",
         {Call({.warning = 2, .severity = 12, .direction = 1}) | 1 << 24,
          Call({.shape = 2, .hazard = 25}), Call({.hazard = 18})},
         false,
         {1, 11, kNothing, 20, kNothing, 39}},
    };
    Load();
    ASSERT_EQ(CountReports(output), 0) << output;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetOption({37, 5}, c.boMirror);
        for (int32_t nCall : c.calls)
            CoDriver_QueueCall(nCall, 0);
        const Heard heard = Ticks(40);
        EXPECT_EQ(heard.samples, c.samples);
        std::vector<int> spoken;
        for (int s : c.samples)
            if (s != kNothing)
                spoken.push_back(s);
        ASSERT_EQ(heard.pitches.size(), spoken.size());
        for (size_t i = 0; i < spoken.size(); ++i)
            EXPECT_NEAR(heard.pitches[i], datakit::CoDriverWordHertz(0, spoken[i]), 2.5)
                << "word " << i;
        EXPECT_EQ(CoDriver_GetWaitingCallsForTests(), 0);
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

// The ring holds seven: an eighth call queued before any is spoken is dropped with a log line,
// and the seven are spoken; afterwards the queue takes calls again.
TEST_F(CoDriverTest, AnEighthWaitingCallIsDroppedAndTheSevenAreSpoken)
{
    Load();
    TakeLog();
    for (uint32_t m = 1; m <= 7; ++m)
        CoDriver_QueueCall(Call({.modifier = m}), 0);
    CoDriver_QueueCall(Call({.hazard = 1}), 0);
    EXPECT_EQ(CoDriver_GetWaitingCallsForTests(), 7);
    EXPECT_NE(TakeLog().find("dropped"), std::string::npos);
    const Heard heard = Ticks(60);
    EXPECT_EQ(heard.samples, (std::vector<int>{13, kNothing, 14, kNothing, 15, kNothing, 16,
                                               kNothing, 17, kNothing, 18, kNothing, 19}));
    CoDriver_QueueCall(Call({.hazard = 1}), 0);
    EXPECT_EQ(Ticks(10).samples, (std::vector<int>{22}));
}

// With one player the arrow of each spoken direction goes into view 0: the severity's arrow on
// its side; a call spoken alone takes the first arrow away, one joined with "into" keeps it.
TEST_F(CoDriverTest, OnePlayersArrowsFollowTheSpokenCalls)
{
    const int32_t a = Call({.severity = 3, .direction = 2}); // arrow 12
    const int32_t b = Call({.severity = 2, .direction = 1}); // arrow 2
    const int32_t c = Call({.severity = 5, .direction = 2}); // arrow 14
    struct Step
    {
        std::vector<int32_t> calls;
        Arrows arrows;
    };
    const Step steps[] = {
        {{a}, {12, OSD_NO_ICON, 1}},
        {{b}, {2, OSD_NO_ICON, 1}},
        {{a, b}, {12, 2, 2}},
        {{c}, {2, 14, 2}},
    };
    Load();
    for (const Step& s : steps)
    {
        for (int32_t nCall : s.calls)
            CoDriver_QueueCall(nCall, 0);
        Ticks(30);
        EXPECT_EQ(ArrowsOf(0), s.arrows) << "after " << s.calls.size() << " calls";
    }
    EXPECT_EQ(ArrowsOf(1), (Arrows{OSD_NO_ICON, OSD_NO_ICON, 0}));
}

// Two players on one screen: the channel is opened but nothing is loaded or spoken; each call
// with a direction shows its arrow at once in its car's view, the view's earlier one cleared;
// calls without a direction, of other cars or with values that name no arrow show nothing.
TEST_F(CoDriverTest, TwoPlayersSeeArrowsAndHearNothing)
{
    gnRaceGameType = 1;
    gNumberOfPlayers = 2;
    const int nWaves = DkGetNumQSamples();
    Load();
    EXPECT_GE(channel, 0);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(DkGetNumQSamples(), nWaves);
    struct Case
    {
        int nCar;
        int32_t nCall;
        Arrows view0, view1;
    };
    const Case cases[] = {
        {0,
         Call({.severity = 3, .direction = 2}),
         {12, OSD_NO_ICON, 1},
         {OSD_NO_ICON, OSD_NO_ICON, 0}},
        {1, Call({.severity = 2, .direction = 1}), {12, OSD_NO_ICON, 1}, {2, OSD_NO_ICON, 1}},
        {0, Call({.severity = 8, .direction = 1}), {8, OSD_NO_ICON, 1}, {2, OSD_NO_ICON, 1}},
        {0, Call({.warning = 1, .severity = 4}), {8, OSD_NO_ICON, 1}, {2, OSD_NO_ICON, 1}},
        {2, Call({.severity = 1, .direction = 1}), {8, OSD_NO_ICON, 1}, {2, OSD_NO_ICON, 1}},
        {-1, Call({.severity = 1, .direction = 1}), {8, OSD_NO_ICON, 1}, {2, OSD_NO_ICON, 1}},
        {1, Call({.severity = 9, .direction = 1}), {8, OSD_NO_ICON, 1}, {2, OSD_NO_ICON, 1}},
        {1, Call({.severity = 2, .direction = 3}), {8, OSD_NO_ICON, 1}, {2, OSD_NO_ICON, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "car " << c.nCar << " call " << c.nCall);
        CoDriver_QueueCall(c.nCall, c.nCar);
        EXPECT_EQ(ArrowsOf(0), c.view0);
        EXPECT_EQ(ArrowsOf(1), c.view1);
    }
    EXPECT_TRUE(Ticks(20).samples.empty());
    EXPECT_FALSE(Playing());
}

// In the rally school the co-driver waits while the instructor speaks and speaks only in the
// school's speech mode 2: then the call starts on the first tick after the instructor ends; in
// another mode the call passes unheard.
TEST_F(CoDriverTest, InTheSchoolTheCoDriverWaitsForTheInstructorAndSpeaksOnlyInMode2)
{
    gboRaceSchool = TRUE;
    GameData_SetByte(GD_SCHOOL_SELECTION, 2);
    output += CaptureOutput([] { SchoolSpeech_LoadIntroExit(); });
    Load();
    ASSERT_EQ(CountReports(output), 0) << output;
    const int nInstructor = SchoolSpeech_GetChannel();
    SchoolSpeech_PlayIntro();
    ASSERT_TRUE(DkIsQChannelPlaying(nInstructor));
    CoDriver_QueueCall(Call({.warning = 1}), 0);
    std::vector<int16_t> out(2 * kTickFrames);
    int nTicks = 0;
    while (DkIsQChannelPlaying(nInstructor) && nTicks < 20)
    {
        CoDriver_Update();
        EXPECT_FALSE(Playing()) << "tick " << nTicks << ", the instructor speaking";
        QmixRenderForTests(DkGetQSoundSession(), out.data(), kTickFrames);
        ++nTicks;
    }
    ASSERT_LT(nTicks, 20);
    CoDriver_Update();
    EXPECT_TRUE(Playing()) << "on the first tick after the instructor";
    EXPECT_EQ(DkGetQChannelSampleId(channel) - first, CODRIVER_SAMPLE_CAUTION);
    Ticks(10);

    GameData_SetByte(GD_SCHOOL_SELECTION, 3);
    CoDriver_QueueCall(Call({.warning = 2, .severity = 1}), 0);
    EXPECT_TRUE(Ticks(10).samples.empty());
    EXPECT_EQ(CoDriver_GetWaitingCallsForTests(), 0) << "the call passed unheard";
}

// The folder and the rate: a language without a folder of its own (5 to 7) speaks English,
// either helium bit speaks the helium voice (its codes an octave up) whatever the language, and
// the rate option sets the channel to 16,640 Hz every tick, heard as the pitch raised by
// 16,640 / 11,025.
TEST_F(CoDriverTest, TheFolderAndTheRateFollowTheGameData)
{
    struct Case
    {
        int nLanguage;
        GameOption helium;
        bool boRate;
        const char* folder;
        double hertz;
    };
    const GameOption kNone = {36, 0};
    const Case cases[] = {
        {1, kNone, false, "french", datakit::CoDriverWordHertz(1, 0)},
        {6, kNone, false, "english", datakit::CoDriverWordHertz(0, 0)},
        {2, OPTION_HELIUM_VOICE_A, false, "helium", datakit::CoDriverWordHertz(5, 0)},
        {4, OPTION_HELIUM_VOICE_B, false, "helium", datakit::CoDriverWordHertz(5, 0)},
        {0, kNone, true, "english", datakit::CoDriverWordHertz(0, 0) * 16640 / 11025},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "language " << c.nLanguage << " " << c.folder);
        ASSERT_NO_FATAL_FAILURE(Reopen());
        GameData_SetByte(GD_LANGUAGE, static_cast<uint8_t>(c.nLanguage));
        GameData_SetByte(37, 0);
        GameData_SetByte(38, 0);
        if (c.helium.nByte != kNone.nByte)
            SetOption(c.helium, true);
        SetOption(OPTION_CODRIVER_ALTERNATIVE_RATE, c.boRate);
        Load();
        const std::string name = gaQWaves[first].name;
        EXPECT_NE(name.find(std::string("\\") + c.folder + "\\codriver\\CAUTION.WAV"),
                  std::string::npos)
            << name;
        CoDriver_QueueCall(Call({.warning = 1}), 0);
        const Heard heard = Ticks(6, 600, 2600);
        ASSERT_EQ(heard.pitches.size(), 1u);
        EXPECT_NEAR(heard.pitches[0], c.hertz, 3.0);
        if (c.boRate)
        {
            EXPECT_EQ(DkGetQChannelFrequency(channel), CODRIVER_ALTERNATIVE_RATE);
        }
    }
}

// The pause mutes and unmutes from the main thread while the tick speaks and the frame reads
// the arrows: the speech carries on, and the channel ends at the volume of the last call.
TEST_F(CoDriverTest, ThePausesMuteRunsBesideTheTick)
{
    Load();
    std::atomic<bool> boDone{false};
    std::thread pause(
        [&boDone]
        {
            int s0 = 0, s1 = 0, n = 0;
            while (!boDone.load())
            {
                CoDriver_Mute();
                Osd_GetCoDriverIcons(0, &s0, &s1, &n);
                CoDriver_Unmute();
            }
        });
    std::vector<int16_t> out(2 * kTickFrames);
    int nStarted = 0;
    for (int t = 0; t < 200; ++t)
    {
        if (t % 20 == 0)
            CoDriver_QueueCall(Call({.warning = 1, .severity = 3, .direction = 2}), 0);
        const bool boBefore = Playing();
        CoDriver_Update();
        nStarted += !boBefore && Playing() ? 1 : 0;
        QmixRenderForTests(DkGetQSoundSession(), out.data(), kTickFrames);
    }
    boDone = true;
    pause.join();
    EXPECT_EQ(nStarted, 30) << "ten calls of three words";
    CoDriver_Mute();
    EXPECT_EQ(DkGetQChannelVolume(channel), 0);
    CoDriver_Unmute();
    EXPECT_EQ(DkGetQChannelVolume(channel), CODRIVER_VOLUME);
}

} // namespace
