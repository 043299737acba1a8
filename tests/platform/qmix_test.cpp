// The wave mixer, heard through OpenAL Soft's loopback device: what the channels play is
// rendered into buffers and measured.

#include "platform/qmix/qmix.h"

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"
#include "tools/datakit/wave_writer.h"

namespace
{

// The sampling rate for the loopback sessions and for every wave made here. At this rate 441 Hz is
// 50 samples a cycle, so a 2,200-sample tone holds 44 whole cycles and 4,410 frames last 0.2 s.
constexpr DWORD kRate = 22050;
// The output is dithered: silence measures about half a step.
constexpr double kSilence = 2.0;

// Loudness and pitch of a rendered stereo buffer, as found by Measure.
struct Levels
{
    // RMS of the left samples, in sample units; the right field is the same for the right samples.
    double left = 0.0;
    double right = 0.0;
    int crossings = 0; // sign changes of left + right
};

// Takes interleaved left, right pairs. It returns each side's RMS over the frames and counts the
// sign changes of their sum. A sine of peak A has an RMS of about 0.707 A, and a tone crosses zero
// twice a cycle.
Levels Measure(const std::vector<int16_t>& stereo)
{
    Levels l;
    double sl = 0.0, sr = 0.0;
    // An odd trailing value, half a frame, is left out.
    size_t frames = stereo.size() / 2;
    int lastSign = 0;
    for (size_t i = 0; i < frames; ++i)
    {
        double a = stereo[2 * i], b = stereo[2 * i + 1];
        sl += a * a;
        sr += b * b;
        // Left and right are summed so that a sound panned wholly to one side still shows its
        // pitch.
        double m = a + b;
        int sign = m > 0 ? 1 : (m < 0 ? -1 : 0);
        // Zero sums are skipped and keep lastSign, so +3, 0, -2 counts one crossing, not two.
        if (sign != 0)
        {
            if (lastSign != 0 && sign != lastSign)
                ++l.crossings;
            lastSign = sign;
        }
    }
    // Root of the mean square per frame: 2,205 frames at a constant 100 give 100.
    l.left = std::sqrt(sl / static_cast<double>(frames));
    l.right = std::sqrt(sr / static_cast<double>(frames));
    return l;
}

// Opens a four-channel loopback session at kRate for each test and renders it into buffers on
// demand. TearDown also checks that no session outlives the test.
class QmixTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // This must come before QSWaveMixInitEx. The loopback choice is taken when a session is
        // made: the tests below switch it off right after init and still render that session.
        QmixUseLoopbackForTests(TRUE);
        QMIXCONFIG config{};
        config.dwSize = sizeof config;
        config.dwSamplingRate = kRate;
        // Channels 0 to 3 are valid, and BadWavesAndChannelsAreRefused relies on 4 being out of
        // range.
        config.iChannels = 4;
        mixer = QSWaveMixInitEx(&config);
        // A failed ASSERT here ends the test. mixer then stays null, and TearDown skips the close.
        ASSERT_NE(mixer, nullptr);
        // Every channel is opened up front so that any test may play on any of 0 to 3.
        for (int channel = 0; channel < 4; ++channel)
            ASSERT_EQ(QSWaveMixOpenChannel(mixer, channel, 0), MMSYSERR_NOERROR);
    }
    // The loopback flag is reset so that later tests start on the default output. The live-session
    // count catches a test that opened a session and never closed it.
    void TearDown() override
    {
        if (mixer != nullptr)
        {
            EXPECT_EQ(QSWaveMixCloseSession(mixer), MMSYSERR_NOERROR);
        }
        QmixUseLoopbackForTests(FALSE);
        EXPECT_EQ(QmixLiveSessions(), 0);
    }

    // Builds a mono 16-bit PCM wave at kRate in memory. The fields are tag, channels, rate, bytes
    // a second (kRate × 2), block alignment 2 and bits 16.
    LPMIXWAVE Wave(const std::vector<int16_t>& samples)
    {
        // The format is a fixture member, not a local, so it stays at hand:
        // SessionsOnSeveralThreadsKeepToTheirOwnChannels opens a second session's wave with it.
        format = PCMWAVEFORMAT{WAVE_FORMAT_PCM, 1, kRate, kRate * 2, 2, 16};
        // The byte count is two per 16-bit sample: 2,200 samples give 4,400 bytes, the count
        // QmixWaveBytesForTests reports.
        QMIXWAVEPARAMS params{&format, samples.data(), static_cast<DWORD>(samples.size() * 2)};
        return QSWaveMixOpenWave(mixer, &params, nullptr, QMIX_WAVE_MEMORY);
    }

    // Each frame is two int16 values, so 1,024 frames fill 2,048. EXPECT rather than ASSERT lets a
    // failed render still return its zero-filled buffer.
    std::vector<int16_t> Render(int frames)
    {
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
        EXPECT_TRUE(QmixRenderForTests(mixer, out.data(), frames));
        return out;
    }

    // The level once a change has settled: a first stretch is rendered and dropped.
    Levels Settled(int frames = 4410)
    {
        // 1,024 frames, about 46 ms, are rendered and thrown away so that a new volume, pitch or
        // position has taken effect before measuring.
        Render(1024);
        // The default 4,410 frames are 0.2 s at kRate.
        return Measure(Render(frames));
    }

    // Null until SetUp succeeds.
    HQMIXER mixer = nullptr;
    // The format the last Wave call used.
    PCMWAVEFORMAT format{};
};

// 441 Hz is exactly 50 samples a cycle at 22,050 Hz, so 2,200 samples loop without a seam.
std::vector<int16_t> LoopTone()
{
    // 2,200 samples are 0.1 s at kRate.
    return datakit::Tone(441.0, 2200, kRate, 12000);
}

// The channel's level at its default volume is the baseline; each later volume's level is compared
// with it.
TEST_F(QmixTest, VolumeScalesTheAmplitude)
{
    std::vector<int16_t> tone = LoopTone();
    LPMIXWAVE wave = Wave(tone);
    ASSERT_NE(wave, nullptr);
    ASSERT_EQ(QSWaveMixPlayEx(mixer, 0, 0, wave, QMIX_LOOP_FOREVER, nullptr), MMSYSERR_NOERROR);
    double full = Settled().left;
    // A baseline near silence would make every ratio meaningless, so it must be clearly loud.
    ASSERT_GT(full, 1000.0);

    struct Case
    {
        int volume;
        double ratio;
    };
    // 16384 gives half the default's level and 8192 a quarter, so the level is linear in the
    // volume. 60000 plays no louder than the default. Because 0 comes before 60000, the last case
    // also shows a channel coming back from silence.
    for (Case c : {Case{16384, 0.5}, Case{8192, 0.25}, Case{0, 0.0}, Case{60000, 1.0}})
    {
        ASSERT_EQ(QSWaveMixSetVolume(mixer, 0, 0, c.volume), MMSYSERR_NOERROR);
        int read = -1;
        ASSERT_EQ(QSWaveMixGetVolume(mixer, 0, &read), MMSYSERR_NOERROR);
        // The value read back is the one set, even 60000, which plays no louder than the default.
        EXPECT_EQ(read, c.volume);
        EXPECT_NEAR(Settled().left / full, c.ratio, 0.03) << "volume " << c.volume;
    }
}

// Pitch is measured by zero crossings. The same wave played at a higher frequency covers more
// cycles in the same 0.2 s.
TEST_F(QmixTest, FrequencySetsThePitchAgainstTheWavesRate)
{
    std::vector<int16_t> tone = LoopTone();
    LPMIXWAVE wave = Wave(tone);
    ASSERT_EQ(QSWaveMixPlayEx(mixer, 0, 0, wave, QMIX_LOOP_FOREVER, nullptr), MMSYSERR_NOERROR);
    DWORD frequency = 0;
    ASSERT_EQ(QSWaveMixGetFrequency(mixer, 0, &frequency), MMSYSERR_NOERROR);
    EXPECT_EQ(frequency, kRate) << "a channel plays at the wave's own rate until told otherwise";
    // 0.2 s of 441 Hz is 88.2 cycles, so about 176 crossings.
    int base = Settled().crossings;
    // 441 Hz over 0.2 s crosses zero about 176 times.
    EXPECT_NEAR(base, 176, 4);

    // 44100 is twice the wave's rate and should give about 353 crossings. 11025 is half and should
    // give about 88.
    for (DWORD hz : {44100u, 11025u})
    {
        ASSERT_EQ(QSWaveMixSetFrequency(mixer, 0, 0, hz), MMSYSERR_NOERROR);
        ASSERT_EQ(QSWaveMixGetFrequency(mixer, 0, &frequency), MMSYSERR_NOERROR);
        EXPECT_EQ(frequency, hz);
        double ratio = static_cast<double>(Settled().crossings) / base;
        EXPECT_NEAR(ratio, static_cast<double>(hz) / kRate, 0.05) << hz << " Hz";
    }
}

// The QSPOLAR values are azimuth, a middle value held at 1000, and elevation. 90 puts the sound
// right. -90 and 270 both put it left, so azimuth wraps. 0 and 180 stay even. 60 with 30 of
// elevation still leans right.
TEST_F(QmixTest, AzimuthMovesTheSoundToThatSide)
{
    std::vector<int16_t> tone = LoopTone();
    LPMIXWAVE wave = Wave(tone);
    ASSERT_EQ(QSWaveMixPlayEx(mixer, 0, 0, wave, QMIX_LOOP_FOREVER, nullptr), MMSYSERR_NOERROR);
    struct Case
    {
        int azimuth;
        int elevation;
        int side; // -1 left louder, 0 even, 1 right louder
    };
    for (Case c : {Case{90, 0, 1}, Case{-90, 0, -1}, Case{270, 0, -1}, Case{0, 0, 0},
                   Case{180, 0, 0}, Case{60, 30, 1}})
    {
        QSPOLAR where{c.azimuth, 1000, c.elevation};
        ASSERT_EQ(QSWaveMixSetPosition(mixer, 0, 0, &where), MMSYSERR_NOERROR);
        Levels l = Settled();
        // The louder side must be more than twice the other in RMS, not merely ahead.
        if (c.side > 0)
            EXPECT_GT(l.right, 2.0 * l.left) << "azimuth " << c.azimuth;
        else if (c.side < 0)
            EXPECT_GT(l.left, 2.0 * l.right) << "azimuth " << c.azimuth;
        else
            EXPECT_NEAR(l.left / l.right, 1.0, 0.1) << "azimuth " << c.azimuth;
    }
}

// Channel 0 loops forever, channel 1 plays the 2,200 frames once, and channel 2 with a loop count
// of 2 plays them three times, ending at 6,600 frames.
TEST_F(QmixTest, LoopsPlayOnAndSingleShotsEnd)
{
    std::vector<int16_t> tone = LoopTone(); // 2,200 frames, 0.1 s
    LPMIXWAVE wave = Wave(tone);
    ASSERT_NE(wave, nullptr);
    // 2,200 samples at two bytes each.
    EXPECT_EQ(QmixWaveBytesForTests(mixer, wave), 4400u);
    // A channel that has played nothing counts as done.
    EXPECT_TRUE(QSWaveMixIsChannelDone(mixer, 0)) << "nothing played yet";

    ASSERT_EQ(QSWaveMixPlayEx(mixer, 0, 0, wave, QMIX_LOOP_FOREVER, nullptr), MMSYSERR_NOERROR);
    ASSERT_EQ(QSWaveMixPlayEx(mixer, 1, 0, wave, 0, nullptr), MMSYSERR_NOERROR);
    ASSERT_EQ(QSWaveMixPlayEx(mixer, 2, 0, wave, 2, nullptr), MMSYSERR_NOERROR);
    // Done turns false as soon as PlayEx returns, before any render.
    EXPECT_FALSE(QSWaveMixIsChannelDone(mixer, 1));

    struct Step
    {
        int frames; // rendered since the start
        bool loopDone, onceDone, threeDone;
    };
    int rendered = 0;
    // 2,600 is past the single play's 2,200 frames. 6,400 is short of the triple play's 6,600 and
    // 7,000 is past it. 30,000 shows the endless loop still running.
    for (Step s : {Step{1800, false, false, false}, Step{2600, false, true, false},
                   Step{6400, false, true, false}, Step{7000, false, true, true},
                   Step{30000, false, true, true}})
    {
        // Only the difference is rendered, so each step's frame count is measured from the start.
        Render(s.frames - rendered);
        rendered = s.frames;
        EXPECT_EQ(QSWaveMixIsChannelDone(mixer, 0) != FALSE, s.loopDone) << s.frames;
        EXPECT_EQ(QSWaveMixIsChannelDone(mixer, 1) != FALSE, s.onceDone) << s.frames;
        EXPECT_EQ(QSWaveMixIsChannelDone(mixer, 2) != FALSE, s.threeDone) << s.frames;
    }
    // 2,205 frames are 0.1 s, one full pass of the loop.
    EXPECT_GT(Measure(Render(2205)).left, 1000.0) << "the loop is still heard";

    ASSERT_EQ(QSWaveMixStopChannel(mixer, 0, 0), MMSYSERR_NOERROR);
    // Stopping marks the channel done at once, without a render in between.
    EXPECT_TRUE(QSWaveMixIsChannelDone(mixer, 0));
    // 256 frames are dropped so the measured stretch lies wholly after the stop.
    Render(256);
    EXPECT_LT(Measure(Render(1024)).left, kSilence) << "silence once stopped";
}

TEST_F(QmixTest, LoopStartRepeatsOnlyTheTail)
{
    // A loud first half and a quiet second half: looping from the middle repeats the quiet one.
    std::vector<int16_t> tone = LoopTone();
    // The first half is doubled and the second quartered, so the halves differ eightfold in level.
    for (size_t i = 0; i < 1100; ++i)
        tone[i] = static_cast<int16_t>(tone[i] * 2);
    for (size_t i = 1100; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(tone[i] / 4);
    LPMIXWAVE wave = Wave(tone);
    QMIX_PLAYPARAMS params{};
    params.dwSize = 36;
    // The loop point is a sample index, 1,100, the middle of the tone.
    params.lStartLoop = 1100;
    ASSERT_EQ(QSWaveMixPlayEx(mixer, 0, 0, wave, QMIX_LOOP_FOREVER, &params), MMSYSERR_NOERROR);
    // The first 1,000 frames lie wholly in the loud half.
    double first = Measure(Render(1000)).left;
    Render(2000);
    // Frames 3,000 to 5,000 come after the first pass ended at 2,200. Since only samples 1,100
    // onward repeat, all of these frames are quiet.
    double later = Measure(Render(2000)).left;
    EXPECT_GT(first, 4.0 * later);
    // The quiet tail is still heard, so looping from the middle does not end in silence.
    EXPECT_GT(later, 100.0);
    EXPECT_FALSE(QSWaveMixIsChannelDone(mixer, 0));
}

// Freeing a wave that is playing stops its channel. The handle is then unknown to every call, and
// its byte count reads 0.
TEST_F(QmixTest, FreeingAPlayingWaveSilencesItAndForgetsTheHandle)
{
    std::vector<int16_t> tone = LoopTone();
    LPMIXWAVE wave = Wave(tone);
    ASSERT_EQ(QSWaveMixPlayEx(mixer, 0, 0, wave, QMIX_LOOP_FOREVER, nullptr), MMSYSERR_NOERROR);
    Render(512);
    EXPECT_EQ(QSWaveMixFreeWave(mixer, wave), MMSYSERR_NOERROR);
    EXPECT_TRUE(QSWaveMixIsChannelDone(mixer, 0));
    EXPECT_EQ(QSWaveMixFreeWave(mixer, wave), MMSYSERR_INVALPARAM);
    EXPECT_EQ(QSWaveMixPlayEx(mixer, 0, 0, wave, 0, nullptr), MMSYSERR_INVALPARAM);
    EXPECT_EQ(QmixWaveBytesForTests(mixer, wave), 0u);
}

TEST_F(QmixTest, BadWavesAndChannelsAreRefused)
{
    std::vector<int16_t> tone = LoopTone();
    struct Case
    {
        const char* what;
        PCMWAVEFORMAT format;
        DWORD bytes;
    };
    // The rejections are: 0 bytes; 1 byte, under one 2-byte sample; tag 3 where WAVE_FORMAT_PCM is
    // 1; two channels with a block alignment of 2 where 16-bit stereo needs 4; 12 bits; and a rate
    // of 0.
    for (Case c : {Case{"no data", {1, 1, kRate, kRate * 2, 2, 16}, 0},
                   Case{"less than a sample", {1, 1, kRate, kRate * 2, 2, 16}, 1},
                   Case{"not PCM", {3, 1, kRate, kRate * 2, 2, 16}, 400},
                   Case{"block alignment wrong", {1, 2, kRate, kRate * 2, 2, 16}, 400},
                   Case{"twelve bits", {1, 1, kRate, kRate * 2, 2, 12}, 400},
                   Case{"no rate", {1, 1, 0, 0, 2, 16}, 400}})
    {
        QMIXWAVEPARAMS params{&c.format, tone.data(), c.bytes};
        EXPECT_EQ(QSWaveMixOpenWave(mixer, &params, nullptr, QMIX_WAVE_MEMORY), nullptr) << c.what;
    }
    LPMIXWAVE wave = Wave(tone);
    // -1 is below the range, and 4 and 30 are past the four channels SetUp opened.
    for (int channel : {-1, 4, 30})
    {
        EXPECT_EQ(QSWaveMixPlayEx(mixer, channel, 0, wave, 0, nullptr), MMSYSERR_INVALPARAM);
        // An invalid channel reads as done rather than as an error.
        EXPECT_TRUE(QSWaveMixIsChannelDone(mixer, channel));
        EXPECT_EQ(QSWaveMixSetVolume(mixer, channel, 0, 100), MMSYSERR_INVALPARAM);
    }
}

// The return values inside the threads are not checked. The test looks for crashes while rendering
// and for the last volume each thread set to survive.
TEST_F(QmixTest, BothGameThreadsMayCallAtOnce)
{
    std::vector<int16_t> tone = LoopTone();
    LPMIXWAVE wave = Wave(tone);
    ASSERT_NE(wave, nullptr);
    // The timer thread's sound updates and the main thread's menu sounds meet in the mixer
    // while it renders.
    auto worker = [&](int channel)
    {
        for (int i = 0; i < 500; ++i)
        {
            // Every third play loops forever; the others play once.
            QSWaveMixPlayEx(mixer, channel, 0, wave, i % 3 == 0 ? QMIX_LOOP_FOREVER : 0, nullptr);
            QSWaveMixSetVolume(mixer, channel, 0, i * 50);
            // The frequency climbs from 11025 to 11025 + 499 × 20 = 21,005.
            QSWaveMixSetFrequency(mixer, channel, 0, 11025u + static_cast<DWORD>(i) * 20);
            QSPOLAR where{i % 360, 100, 0};
            QSWaveMixSetPosition(mixer, channel, 0, &where);
            QSWaveMixIsChannelDone(mixer, channel);
            // Every 50th round stops the channel, so stops meet plays that are in progress.
            if (i % 50 == 0)
                QSWaveMixStopChannel(mixer, channel, 0);
        }
    };
    // Each thread keeps to its own channel, so only thread a sets channel 0's volume. Channel 0
    // must end at its last value, 499 × 50 = 24,950.
    std::thread a(worker, 0), b(worker, 1);
    for (int i = 0; i < 50; ++i)
        Render(256);
    a.join();
    b.join();
    int volume = 0;
    EXPECT_EQ(QSWaveMixGetVolume(mixer, 0, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 499 * 50);
}

// Adds a TestEnv whose drive C directory holds the files that streams are opened from by path.
class QmixStreamTest : public QmixTest
{
protected:
    // Writes the file under drive C: and opens it as a stream.
    LPMIXWAVE Stream(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // A file written under env.DriveC() is opened as "c:\name". data() gives a non-const
        // char*, the type the open call takes.
        WriteWholeFile(env.DriveC() + "/" + name, std::string(bytes.begin(), bytes.end()));
        std::string path = "c:\\" + name;
        return QSWaveMixOpenWave(mixer, path.data(), nullptr, QMIX_WAVE_STREAM);
    }

    TestEnv env;
};

TEST_F(QmixStreamTest, AStreamLoopsUntilStoppedAndPlaysOnceOtherwise)
{
    // 0.3 s of tone, longer than the stream's buffers together.
    std::vector<int16_t> tone = datakit::Tone(441.0, 6600, kRate, 12000);
    // The file holds 6,600 samples at kRate.
    LPMIXWAVE stream = Stream("music.wav", datakit::FormatWaveFile(tone, kRate));
    ASSERT_NE(stream, nullptr);
    // A stream's byte count covers the samples, 13,200 bytes, plus kWaveTailSize.
    EXPECT_EQ(QmixWaveBytesForTests(mixer, stream), 6600u * 2 + datakit::kWaveTailSize);

    ASSERT_EQ(QSWaveMixPlayEx(mixer, 0, 0, stream, QMIX_LOOP_FOREVER, nullptr), MMSYSERR_NOERROR);
    // Three seconds is ten passes of the 0.3 s file; it must stay loud and never read done.
    for (int second = 0; second < 3; ++second)
    {
        Levels l = Measure(Render(static_cast<int>(kRate)));
        EXPECT_GT(l.left, 3000.0) << "second " << second;
        EXPECT_FALSE(QSWaveMixIsChannelDone(mixer, 0)) << "second " << second;
    }

    // The same stream is played again with no loop on the same channel. The file lasts 0.3 s, so
    // at 0.2 s it is still playing and by 1.2 s it is done.
    ASSERT_EQ(QSWaveMixPlayEx(mixer, 0, 0, stream, 0, nullptr), MMSYSERR_NOERROR);
    Render(4410);
    EXPECT_FALSE(QSWaveMixIsChannelDone(mixer, 0));
    Render(static_cast<int>(kRate));
    EXPECT_TRUE(QSWaveMixIsChannelDone(mixer, 0));
    EXPECT_LT(Measure(Render(2048)).left, kSilence);
}

// The offsets follow the canonical 44-byte WAV header: "RIFF" at 0, "WAVE" at 8, the format chunk
// size at 16, its tag at 20 and channel count at 22, the data size at 40 and the data at 44.
TEST_F(QmixStreamTest, EveryLengthOfTheStreamsFileIsChecked)
{
    std::vector<int16_t> tone = datakit::Tone(441.0, 2200, kRate, 12000);
    std::vector<uint8_t> good = datakit::FormatWaveFile(tone, kRate);
    // Returns the good file with bytes overwritten at an offset.
    auto with = [&](size_t at, std::vector<uint8_t> bytes)
    {
        std::vector<uint8_t> f = good;
        std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<long>(at));
        return f;
    };
    // Returns the good file cut to its first size bytes.
    auto cut = [&](size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + size); };
    struct Case
    {
        const char* what;
        std::vector<uint8_t> file;
        DWORD bytes; // 0: refused
    };
    // "format chunk says 8 bytes" is too small for a PCM format. "data chunk cut short" leaves
    // 1,001 bytes, counted down to 1,000, whole samples only. A data size of 0x7FFFFFFF is held to
    // what the file holds, the same 4,500 as the whole file.
    const Case cases[] = {
        {"whole file", good, 4500},
        {"not RIFF", with(0, {'R', 'I', 'F', 'X'}), 0},
        {"not WAVE", with(8, {'A', 'V', 'I', ' '}), 0},
        {"empty", {}, 0},
        {"header only", cut(12), 0},
        {"format chunk cut short", cut(30), 0},
        {"format chunk says 8 bytes", with(16, {8, 0, 0, 0}), 0},
        {"format chunk runs past the end", with(16, {0xF0, 0xFF, 0xFF, 0xFF}), 0},
        {"data chunk cut short", cut(44 + 1001), 1000},
        {"data chunk longer than the file", with(40, {0xFF, 0xFF, 0xFF, 0x7F}), 4500},
        {"no data in the data chunk", cut(44), 0},
        {"not PCM", with(20, {3, 0}), 0},
        {"three channels", with(22, {3, 0}), 0},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // Each case gets a file name of its own, so no open can meet an earlier case's file.
        LPMIXWAVE stream = Stream("s" + std::to_string(n++) + ".wav", c.file);
        EXPECT_EQ(QmixWaveBytesForTests(mixer, stream), c.bytes) << c.what;
        // A refused open returns null, and null's byte count is 0.
        EXPECT_EQ(stream != nullptr, c.bytes != 0) << c.what;
    }
    std::string missing = "c:\\missing.wav";
    EXPECT_EQ(QSWaveMixOpenWave(mixer, missing.data(), nullptr, QMIX_WAVE_STREAM), nullptr);
}

TEST_F(QmixStreamTest, SessionsOnSeveralThreadsKeepToTheirOwnChannels)
{
    // A session on the null output streams music: its own thread makes its context OpenAL's
    // current one, over and over, while two threads drive two other sessions. The sources of
    // every session have the same numbers, so a call made in the wrong context would move or
    // silence another session's sound.
    std::vector<int16_t> tone = LoopTone();
    datakit::WriteWaveFile(env.DriveC() + "/music.wav", tone, kRate);
    // The fixture left loopback on. It is turned off so music opens on the null output with its
    // own stream thread, then turned back on so other renders like the fixture's session.
    QmixUseLoopbackForTests(FALSE);
    QMIXCONFIG config{};
    config.dwSize = sizeof config;
    // config is reused. music has no rate set, and only other gets kRate.
    config.iChannels = 2;
    HQMIXER music = QSWaveMixInitEx(&config);
    ASSERT_NE(music, nullptr);
    QmixUseLoopbackForTests(TRUE);
    config.dwSamplingRate = kRate;
    HQMIXER other = QSWaveMixInitEx(&config);
    ASSERT_NE(other, nullptr);

    std::string path = "c:\\music.wav";
    ASSERT_EQ(QSWaveMixOpenChannel(music, 0, 0), MMSYSERR_NOERROR);
    LPMIXWAVE stream = QSWaveMixOpenWave(music, path.data(), nullptr, QMIX_WAVE_STREAM);
    // This loops throughout, so music's thread keeps working while the two threads below run.
    ASSERT_EQ(QSWaveMixPlayEx(music, 0, 0, stream, QMIX_LOOP_FOREVER, nullptr), MMSYSERR_NOERROR);

    // mine and theirs hold the same samples in two different sessions, one for each thread.
    LPMIXWAVE mine = Wave(tone);
    ASSERT_EQ(QSWaveMixOpenChannel(other, 0, 0), MMSYSERR_NOERROR);
    QMIXWAVEPARAMS params{&format, tone.data(), static_cast<DWORD>(tone.size() * 2)};
    LPMIXWAVE theirs = QSWaveMixOpenWave(other, &params, nullptr, QMIX_WAVE_MEMORY);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);

    // Each of 300 rounds replays, sets the volume to 20000 + i and sets one fixed azimuth. The
    // final volume is 20,299, and the sound sits wholly on one side.
    auto drive = [](HQMIXER m, LPMIXWAVE w, int azimuth)
    {
        for (int i = 0; i < 300; ++i)
        {
            QSWaveMixPlayEx(m, 0, 0, w, QMIX_LOOP_FOREVER, nullptr);
            QSWaveMixSetVolume(m, 0, 0, 20000 + i);
            QSPOLAR where{azimuth, 100, 0};
            QSWaveMixSetPosition(m, 0, 0, &where);
            QSWaveMixIsChannelDone(m, 0);
        }
    };
    // The fixture's session is sent left and other's right, so crossed contexts would show as the
    // wrong or an even balance.
    std::thread left(drive, mixer, mine, -90), right(drive, other, theirs, 90);
    left.join();
    right.join();

    for (HQMIXER m : {mixer, other})
    {
        int volume = 0;
        EXPECT_EQ(QSWaveMixGetVolume(m, 0, &volume), MMSYSERR_NOERROR);
        EXPECT_EQ(volume, 20299);
        EXPECT_FALSE(QSWaveMixIsChannelDone(m, 0));
    }
    Levels mineHeard = Settled();
    std::vector<int16_t> out(2 * 4410);
    // other is rendered directly, as Settled only renders the fixture's session.
    ASSERT_TRUE(QmixRenderForTests(other, out.data(), 4410));
    Levels theirsHeard = Measure(out);
    EXPECT_GT(mineHeard.left, 2.0 * mineHeard.right);
    EXPECT_GT(theirsHeard.right, 2.0 * theirsHeard.left);
    EXPECT_FALSE(QSWaveMixIsChannelDone(music, 0)) << "the music streams on";

    // TearDown closes only the fixture's session, so these two are closed here. Its live-session
    // check then confirms all three are gone.
    EXPECT_EQ(QSWaveMixCloseSession(other), MMSYSERR_NOERROR);
    EXPECT_EQ(QSWaveMixCloseSession(music), MMSYSERR_NOERROR);
}

// No session: refused, or the sound library missing (said once, and a session opened before
// plays on).
TEST(QmixNoSession, EveryCallIsHarmless)
{
    // hook turns one failure on or off. said is the exact standard-error text expected from the
    // two failing opens together.
    struct Case
    {
        const char* name;
        void (*hook)(BOOL);
        const char* said;
    };
    const Case cases[] = {
        {"refused", QmixForceNoSessionForTests, ""},
        {"no library", QmixFailLibraryForTests,
         "dezor: no sound: libopenal.so.1 was not found (the mixer needs OpenAL Soft, "
         "libopenal.so.1)\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QMIXCONFIG config{};
        config.dwSize = sizeof config;
        config.dwSamplingRate = kRate;
        config.iChannels = 2;
        QmixUseLoopbackForTests(TRUE);
        // A loopback session is opened before the failure so the test can show it keeps working
        // through it.
        HQMIXER before = QSWaveMixInitEx(&config);
        QmixUseLoopbackForTests(FALSE);
        ASSERT_NE(before, nullptr);
        // The hook is set only after before opened, so before was made with the library.
        c.hook(TRUE);
        testing::internal::CaptureStderr();
        HQMIXER mixer = QSWaveMixInitEx(&config);
        // A second attempt shows the message is written only once.
        HQMIXER again = QSWaveMixInitEx(&config);
        const std::string err = testing::internal::GetCapturedStderr();
        c.hook(FALSE);
        EXPECT_EQ(mixer, nullptr);
        EXPECT_EQ(again, nullptr);
        EXPECT_EQ(err, c.said);
        // Only before is live; neither failed open left a session behind.
        EXPECT_EQ(QmixLiveSessions(), 1);
        std::vector<int16_t> heard(2 * 64);
        // The earlier session still renders after the failures.
        EXPECT_TRUE(QmixRenderForTests(before, heard.data(), 64));
        EXPECT_EQ(QSWaveMixCloseSession(before), MMSYSERR_NOERROR);

        // 64 zero samples, 128 bytes.
        int16_t samples[64] = {};
        PCMWAVEFORMAT format{WAVE_FORMAT_PCM, 1, kRate, kRate * 2, 2, 16};
        QMIXWAVEPARAMS params{&format, samples, sizeof samples};
        QSPOLAR where{90, 0, 0};
        int volume = 7;
        DWORD frequency = 7;
        EXPECT_EQ(QSWaveMixActivate(mixer, TRUE), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(QSWaveMixOpenChannel(mixer, 0, 0), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(QSWaveMixEnableChannel(mixer, 0, 8, 0), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(QSWaveMixOpenWave(mixer, &params, nullptr, QMIX_WAVE_MEMORY), nullptr);
        EXPECT_EQ(QSWaveMixPlayEx(mixer, 0, 0, nullptr, 0, nullptr), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(QSWaveMixStopChannel(mixer, 0, 0), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(QSWaveMixFlushChannel(mixer, 0, QMIX_ALL), MMSYSERR_INVALHANDLE);
        EXPECT_TRUE(QSWaveMixIsChannelDone(mixer, 0));
        EXPECT_EQ(QSWaveMixSetVolume(mixer, 0, 0, 100), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(QSWaveMixGetVolume(mixer, 0, &volume), MMSYSERR_INVALHANDLE);
        // A failed get leaves its out-parameter as it was, still 7.
        EXPECT_EQ(volume, 7);
        EXPECT_EQ(QSWaveMixSetFrequency(mixer, 0, 0, 100), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(QSWaveMixGetFrequency(mixer, 0, &frequency), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(frequency, 7u);
        EXPECT_EQ(QSWaveMixSetPosition(mixer, 0, 0, &where), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(QSWaveMixFreeWave(mixer, nullptr), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(QSWaveMixCloseSession(mixer), MMSYSERR_INVALHANDLE);
        // Rendering through a null handle fails rather than crashing.
        EXPECT_FALSE(QmixRenderForTests(mixer, samples, 32));
    }
    // Only dwSize is set, so rate and channel count are zero. With the hook off, a loopback
    // session opens on these values.
    QMIXCONFIG config{};
    config.dwSize = sizeof config;
    QmixUseLoopbackForTests(TRUE);
    HQMIXER after = QSWaveMixInitEx(&config);
    QmixUseLoopbackForTests(FALSE);
    EXPECT_NE(after, nullptr) << "the library is found again";
    EXPECT_EQ(QSWaveMixCloseSession(after), MMSYSERR_NOERROR);
}

// Without an output device a session still opens: every call does what it does with a device,
// nothing is heard, and the player is told so once.
TEST(QmixNoDevice, TheSessionPlaysSilentAndEveryCallSucceeds)
{
    // With this on, sessions open without a device. The hook is turned off right after the two
    // opens; the sessions stay silent.
    QmixForceNoDeviceForTests(TRUE);
    QMIXCONFIG config{};
    config.dwSize = sizeof config;
    config.dwSamplingRate = kRate;
    config.iChannels = 2;
    testing::internal::CaptureStderr();
    HQMIXER mixer = QSWaveMixInitEx(&config);
    HQMIXER movie = QSWaveMixInitEx(&config);
    const std::string err = testing::internal::GetCapturedStderr();
    QmixForceNoDeviceForTests(FALSE);
    ASSERT_NE(mixer, nullptr);
    ASSERT_NE(movie, nullptr);
    // Two sessions open but only one message is written.
    EXPECT_EQ(err, "dezor: no sound device: playing silent\n") << "once for both sessions";
    EXPECT_EQ(QmixLiveSessions(), 2);

    std::vector<int16_t> tone = LoopTone();
    PCMWAVEFORMAT format{WAVE_FORMAT_PCM, 1, kRate, kRate * 2, 2, 16};
    QMIXWAVEPARAMS params{&format, tone.data(), static_cast<DWORD>(tone.size() * 2)};
    // The stream below reads music.wav from this env's drive C.
    TestEnv env;
    datakit::WriteWaveFile(env.DriveC() + "/music.wav", tone, kRate);
    QSPOLAR where{90, 0, 0};
    int volume = 0;
    DWORD frequency = 0;
    EXPECT_EQ(QSWaveMixActivate(mixer, TRUE), MMSYSERR_NOERROR);
    EXPECT_EQ(QSWaveMixOpenChannel(mixer, 0, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(QSWaveMixOpenChannel(mixer, 1, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(QSWaveMixEnableChannel(mixer, 0, 8, 0), MMSYSERR_NOERROR);
    LPMIXWAVE wave = QSWaveMixOpenWave(mixer, &params, nullptr, QMIX_WAVE_MEMORY);
    ASSERT_NE(wave, nullptr);
    LPMIXWAVE stream =
        QSWaveMixOpenWave(mixer, const_cast<char*>("c:\\music.wav"), nullptr, QMIX_WAVE_STREAM);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(QSWaveMixSetVolume(mixer, 0, 0, 12000), MMSYSERR_NOERROR);
    EXPECT_EQ(QSWaveMixGetVolume(mixer, 0, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 12000);
    EXPECT_EQ(QSWaveMixSetFrequency(mixer, 0, 0, 11025), MMSYSERR_NOERROR);
    EXPECT_EQ(QSWaveMixGetFrequency(mixer, 0, &frequency), MMSYSERR_NOERROR);
    EXPECT_EQ(frequency, 11025u);
    EXPECT_EQ(QSWaveMixSetPosition(mixer, 0, 0, &where), MMSYSERR_NOERROR);
    EXPECT_EQ(QSWaveMixPlayEx(mixer, 0, 0, wave, QMIX_LOOP_FOREVER, nullptr), MMSYSERR_NOERROR);
    EXPECT_EQ(QSWaveMixPlayEx(mixer, 1, 0, stream, QMIX_LOOP_FOREVER, nullptr), MMSYSERR_NOERROR);
    EXPECT_FALSE(QSWaveMixIsChannelDone(mixer, 0));
    EXPECT_FALSE(QSWaveMixIsChannelDone(mixer, 1));
    // Even with a null buffer, only a loopback session renders.
    EXPECT_FALSE(QmixRenderForTests(mixer, nullptr, 0)) << "only a test's loopback renders here";
    EXPECT_EQ(QSWaveMixActivate(mixer, FALSE), MMSYSERR_NOERROR);
    EXPECT_EQ(QSWaveMixStopChannel(mixer, 0, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(QSWaveMixFlushChannel(mixer, 0, QMIX_ALL), MMSYSERR_NOERROR);
    EXPECT_TRUE(QSWaveMixIsChannelDone(mixer, 0));
    // Only channel 0 was stopped and flushed, yet channel 1 also reads done after these calls.
    EXPECT_TRUE(QSWaveMixIsChannelDone(mixer, 1));
    EXPECT_EQ(QSWaveMixActivate(mixer, TRUE), MMSYSERR_NOERROR);
    EXPECT_EQ(QSWaveMixFreeWave(mixer, wave), MMSYSERR_NOERROR);
    // movie is closed first, and the count then reaches 0 with both gone.
    EXPECT_EQ(QSWaveMixCloseSession(movie), MMSYSERR_NOERROR);
    EXPECT_EQ(QSWaveMixCloseSession(mixer), MMSYSERR_NOERROR);
    EXPECT_EQ(QmixLiveSessions(), 0);
}

TEST(QmixDevice, SessionsClosedAsSoonAsOpenedCloseCleanly)
{
    // OpenAL Soft starts threads of its own for every context (and a null output its mixer), and
    // a session on the null output its stream feeder: a session closed at once stops them all,
    // whether or not they have run yet. Each session closed so is a chance for them to be caught
    // before their first look at what they share.
    struct Case
    {
        BOOL loopback;
        int sessions;
    };
    // Thirty loopback sessions and five on the default output, each closed as soon as it opens.
    for (Case c : {Case{TRUE, 30}, Case{FALSE, 5}})
    {
        // Each case sets the loopback flag for all its sessions, and it is reset after the loop.
        QmixUseLoopbackForTests(c.loopback);
        for (int i = 0; i < c.sessions; ++i)
        {
            QMIXCONFIG config{};
            config.dwSize = sizeof config;
            config.iChannels = 1;
            HQMIXER mixer = QSWaveMixInitEx(&config);
            ASSERT_NE(mixer, nullptr) << "loopback " << c.loopback << ", session " << i;
            EXPECT_EQ(QSWaveMixCloseSession(mixer), MMSYSERR_NOERROR);
        }
    }
    QmixUseLoopbackForTests(FALSE);
    EXPECT_EQ(QmixLiveSessions(), 0);
}

TEST(QmixDevice, AHeadlessRunOpensTheNullOutput)
{
    // The tests run with SDL_AUDIODRIVER=dummy: the session opens without a sound server.
    QMIXCONFIG config{};
    config.dwSize = sizeof config;
    // Channels 0 to 29 are valid, so 29 opens and 30 is refused.
    config.iChannels = 30;
    HQMIXER mixer = QSWaveMixInitEx(&config);
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(QSWaveMixOpenChannel(mixer, 29, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(QSWaveMixOpenChannel(mixer, 30, 0), MMSYSERR_INVALPARAM);
    // A session on the default output refuses test rendering, whatever the buffer.
    EXPECT_FALSE(QmixRenderForTests(mixer, nullptr, 0)) << "only a loopback session renders here";
    EXPECT_EQ(QSWaveMixCloseSession(mixer), MMSYSERR_NOERROR);
}

// The context is made for the session's channels: every one of the largest session opens,
// each with a source of its own.
TEST(QmixDevice, EveryChannelOfTheLargestSessionOpens)
{
    QMIXCONFIG config{};
    config.dwSize = sizeof config;
    // All 64 channels are opened, each expected to succeed.
    config.iChannels = 64;
    HQMIXER mixer = QSWaveMixInitEx(&config);
    ASSERT_NE(mixer, nullptr);
    for (int channel = 0; channel < 64; ++channel)
        EXPECT_EQ(QSWaveMixOpenChannel(mixer, channel, 0), MMSYSERR_NOERROR) << channel;
    EXPECT_EQ(QSWaveMixCloseSession(mixer), MMSYSERR_NOERROR);
}

} // namespace
