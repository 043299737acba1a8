// The game's sound module on the mixer's loopback device: loading WAV files by number, playing
// them on channels, streams, the reports, a machine without a sound device, and the sessions'
// output written a tick at a time (DEZOR_AUDIO_OUT).

#include "engine/pc/sound/dk_qsnd.h"

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/common/dk_heap.h"
#include "platform/qmix/qmix.h"
#include "tests/support/engine_test.h"
#include "tools/datakit/wave_writer.h"

namespace
{

// The rate used for every load, the rate a newly opened channel plays at, and the rate of the
// written file. At 25 ticks a second a tick is 22050 / 25 = 882 frames, and at 50 it is 441.
constexpr int kRate = 22050;

// A file of `size` bytes: header bytes of 0x11, then sample bytes of +10,000 up to the last
// 100 bytes, which hold -10,000 (they must never be heard).
std::string MarkedFile(size_t size)
{
    // Bytes 0 to 43 stay 0x11, filling the header the loader skips.
    std::string file(size, '\x11');
    // Writes one 16-bit sample little-endian, low byte first.
    auto put = [&](size_t at, int16_t v)
    {
        file[at] = static_cast<char>(v & 0xFF);
        file[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    // For size 1000, bytes 44 to 899 hold +10,000 (856 bytes, 428 samples) and bytes 900 to 999,
    // the 100-byte tail, hold -10,000. An odd size leaves its last byte as 0x11.
    for (size_t at = 44; at + 1 < size; at += 2)
        put(at, at + 100 < size ? 10000 : -10000);
    return file;
}

class QSoundTest : public LoggedTest
{
protected:
    void SetUp() override
    {
        LoggedTest::SetUp();
        // Destructors run first, so module state an earlier test left behind is gone before the
        // heaps are set up again.
        CaptureOutput([] { DkCallAllDestructors(); });
        DkTempHeapInit(64 * 1024);
        DkHeapInit(1024 * 1024);
        QmixUseLoopbackForTests(TRUE);
    }
    void TearDown() override
    {
        CaptureOutput([] { DkCallAllDestructors(); });
        // Every test hook is switched off, so a test that turned one on cannot affect the next.
        QmixUseLoopbackForTests(FALSE);
        QmixForceNoDeviceForTests(FALSE);
        QmixForceNoSessionForTests(FALSE);
        QmixFailLibraryForTests(FALSE);
        // Every session opened during the test must be closed by the destructors above.
        EXPECT_EQ(QmixLiveSessions(), 0);
        LoggedTest::TearDown();
    }

    // Initialising must succeed and report nothing; the tests that need a working session start
    // here.
    void Init()
    {
        std::string out = CaptureOutput([] { DkInitQSound(); });
        ASSERT_TRUE(DkIsQSoundInitialised());
        ASSERT_EQ(CountReports(out), 0) << out;
    }

    // Writes c:\<name> and loads it (16-bit mono, 22,050 Hz); returns the new count.
    int Load(const std::string& name, const std::string& bytes)
    {
        WriteWholeFile(env.DriveC() + "/" + name, bytes);
        std::string path = "c:\\" + name;
        int count = 0;
        output = CaptureOutput([&] { count = DkLoadQSample(path.c_str(), kRate, 16, 0); });
        return count;
    }

    // The same load without writing the file, so the loader meets a missing file.
    int LoadAbsent(const std::string& name)
    {
        std::string path = "c:\\" + name;
        int count = 0;
        output = CaptureOutput([&] { count = DkLoadQSample(path.c_str(), kRate, 16, 0); });
        return count;
    }

    // The number of bytes the mixer holds for the wave after the loader dropped the header and
    // tail.
    DWORD WaveBytes(int wave)
    {
        return QmixWaveBytesForTests(DkGetQSoundSession(), gaQWaves[wave].handle);
    }

    // Two int16 values per frame, left then right, taken from the loopback device.
    std::vector<int16_t> Render(int frames)
    {
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
        EXPECT_TRUE(QmixRenderForTests(DkGetQSoundSession(), out.data(), frames));
        return out;
    }

    std::string output;
};

TEST_F(QSoundTest, WavesLoadByNumberWithoutTheirHeaderAndTail)
{
    Init();
    struct Case
    {
        const char* what;
        size_t size; // 0: no file
        DWORD bytes; // 0: refused
        const char* report;
    };
    // Sizes are traced against the 44-byte header and 100-byte tail: 1000 - 144 = 856 bytes kept,
    // and 146 leaves 2 bytes, one sample. 145 leaves one byte, half a sample, and is refused like
    // everything smaller. A missing file gets its own report, and every case, loaded or not, takes
    // the next number.
    const Case cases[] = {
        {"1,000 bytes", 1000, 856, nullptr},
        {"one sample", 146, 2, nullptr},
        {"half a sample", 145, 0,
         "DkLoadQSample - Error - Wave File c:\\w2.wav not loaded properly"},
        {"header and tail only", 144, 0,
         "DkLoadQSample - Error - Wave File c:\\w3.wav not loaded properly"},
        {"shorter than the tail", 100, 0,
         "DkLoadQSample - Error - Wave File c:\\w4.wav not loaded properly"},
        {"shorter than the header", 20, 0,
         "DkLoadQSample - Error - Wave File c:\\w5.wav not loaded properly"},
        {"missing", 0, 0, "Can't find c:\\w6.wav"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // Names follow the wave number (w0, w1 and so on), so each report names the file of the
        // case.
        std::string name = "w" + std::to_string(n) + ".wav";
        EXPECT_EQ(DkGetNumQSamples(), n);
        int count = c.size != 0 ? Load(name, MarkedFile(c.size)) : LoadAbsent(name);
        ++n;
        EXPECT_EQ(count, n) << c.what << ": every load takes the next number";
        EXPECT_EQ(gaQWaves[n - 1].number, n - 1) << c.what;
        EXPECT_EQ(std::string(gaQWaves[n - 1].name), "c:\\" + name) << c.what;
        // A wave has a mixer handle exactly when it loaded.
        EXPECT_EQ(gaQWaves[n - 1].handle != nullptr, c.bytes != 0) << c.what;
        if (c.bytes != 0)
        {
            EXPECT_EQ(WaveBytes(n - 1), c.bytes) << c.what;
        }
        if (c.report != nullptr)
            EXPECT_TRUE(Reported(output, c.report)) << c.what << "\n" << output;
        else
            EXPECT_EQ(CountReports(output), 0) << c.what << "\n" << output;
    }
}

TEST_F(QSoundTest, TheTableHoldsMaxWavsWaves)
{
    Init();
    WriteWholeFile(env.DriveC() + "/w.wav", MarkedFile(200));
    // The same file loaded over and over fills every slot, each load getting the next number.
    for (int n = 0; n < MAX_WAVS; ++n)
        ASSERT_EQ(DkLoadQSample("c:\\w.wav", kRate, 16, 0), n + 1);
    // Once the table is full, a further load returns MAX_WAVS and reports, and setting up a stream
    // reports the same way. The count stays at MAX_WAVS.
    output = CaptureOutput([] { EXPECT_EQ(DkLoadQSample("c:\\w.wav", kRate, 16, 0), MAX_WAVS); });
    EXPECT_TRUE(Reported(output, "wavs loaded > MAX_WAVS")) << output;
    output = CaptureOutput([] { DkSetUpQStream("c:\\w.wav"); });
    EXPECT_TRUE(Reported(output, "wavs loaded > MAX_WAVS")) << output;
    EXPECT_EQ(DkGetNumQSamples(), MAX_WAVS);
    // Freeing a full table of loaded waves reports nothing.
    output = CaptureOutput([] { DkFreeAllQSamples(); });
    EXPECT_EQ(CountReports(output), 0) << output;
}

TEST_F(QSoundTest, OnlyTheWaveBetweenHeaderAndTailIsHeard)
{
    Init();
    ASSERT_EQ(Load("w.wav", MarkedFile(1000)), 1);
    DkOpenQChannel(0);
    DkPlayQSample(0, 0, 0);
    EXPECT_TRUE(DkIsQChannelPlaying(0));
    EXPECT_TRUE(DkIsQSamplePlaying(0));
    // 2000 frames are more than the 428 samples, so the wave plays to its end within this render.
    std::vector<int16_t> out = Render(2000);
    int loud = 0, negative = 0;
    for (size_t i = 0; i < out.size(); i += 2)
    {
        // Only the left channel, the even indices, is counted. The ±2000 threshold separates the
        // ±10,000 samples from silence.
        loud += out[i] > 2000;
        negative += out[i] < -2000;
    }
    // The tolerance of 4 frames allows for the edges of the wave.
    EXPECT_NEAR(loud, 428, 4) << "856 bytes are 428 samples";
    EXPECT_EQ(negative, 0) << "the tail is not played";
    EXPECT_FALSE(DkIsQChannelPlaying(0));
    EXPECT_FALSE(DkIsQSamplePlaying(0));
}

TEST_F(QSoundTest, PlayingChecksTheWaveAndTheChannel)
{
    Init();
    ASSERT_EQ(Load("good.wav", MarkedFile(1000)), 1);
    // The missing file still takes number 1, with no handle, so playing wave 1 is refused like a
    // number out of range.
    output = CaptureOutput([] { DkLoadQSample("c:\\absent.wav", kRate, 16, 0); });
    DkOpenQChannel(0);
    DkOpenQChannel(1);
    // Channel 1 keeps looping wave 0 through every refused call below, which shows a refusal
    // changes nothing.
    DkPlayQSample(0, 1, QMIX_LOOP_FOREVER);
    ASSERT_EQ(DkGetQChannelSampleId(1), 0);
    EXPECT_EQ(std::string(DkGetQChannelSampleName(1)), "c:\\good.wav");

    struct Case
    {
        int wave;
        int channel;
        const char* report;
    };
    // Wave 1 has no handle, -1 is negative, 300 is past the table and 2 is past the count; all
    // four give the same report. Channels 30 and -1 are out of range. DkPlayQSampleEx reports with
    // the same text as DkPlayQSample.
    const Case cases[] = {
        {1, 1, "DkPlayQSample - Error - Wave File 1 not loaded"},
        {-1, 1, "DkPlayQSample - Error - Wave File -1 not loaded"},
        {300, 1, "DkPlayQSample - Error - Wave File 300 not loaded"},
        {2, 1, "DkPlayQSample - Error - Wave File 2 not loaded"},
        {0, 30, "DkPlayQSample - Error - Channel 30 out of range"},
        {0, -1, "DkPlayQSample - Error - Channel -1 out of range"},
    };
    for (const Case& c : cases)
    {
        output = CaptureOutput([&] { DkPlayQSample(c.wave, c.channel, 0); });
        EXPECT_TRUE(Reported(output, c.report)) << output;
        output = CaptureOutput([&] { DkPlayQSampleEx(c.wave, c.channel, 0, 0, 0, 0, 0); });
        EXPECT_TRUE(Reported(output, c.report)) << output;
        EXPECT_EQ(DkGetQChannelSampleId(1), 0) << "the channel table is untouched";
        EXPECT_TRUE(DkIsQChannelPlaying(1)) << "the channel plays on";
    }
    // Out-of-range channels give -1 as the sample id and an empty name.
    EXPECT_EQ(DkGetQChannelSampleId(30), -1);
    EXPECT_EQ(std::string(DkGetQChannelSampleName(-1)), "");
}

TEST_F(QSoundTest, SamplePlayingLooksOnlyAtTheOpenedCount)
{
    Init();
    ASSERT_EQ(Load("w.wav", MarkedFile(1000)), 1);
    // Opening any channel number raises the open count by one, so after this call the count is 1
    // and channel 5 is open.
    DkOpenQChannel(5); // one channel open, numbered 5
    EXPECT_EQ(DkGetNumQChannels(), 1);
    DkPlayQSample(0, 5, QMIX_LOOP_FOREVER);
    EXPECT_TRUE(DkIsQChannelPlaying(5));
    // Sample playing scans only channel numbers below the open count, so channel 5, with a count
    // of 1, is not seen.
    EXPECT_FALSE(DkIsQSamplePlaying(0)) << "channel 5 is at or above the open count";
    DkOpenQChannel(0);
    DkPlayQSample(0, 0, QMIX_LOOP_FOREVER);
    EXPECT_TRUE(DkIsQSamplePlaying(0));
    DkStopAllQChannels(); // channels 0 and 1 only
    EXPECT_FALSE(DkIsQChannelPlaying(0));
    EXPECT_TRUE(DkIsQChannelPlaying(5));
    // Flushing all reaches channel 5, which stopping all left playing.
    DkFlushAllQChannels();
    EXPECT_FALSE(DkIsQChannelPlaying(5));
}

TEST_F(QSoundTest, ChannelSettingsReachTheMixer)
{
    Init();
    DkOpenQChannel(0);
    // A newly opened channel plays at full volume 32767 and at kRate.
    EXPECT_EQ(DkGetQChannelVolume(0), 32767);
    DkSetQChannelVolume(0, 12000);
    EXPECT_EQ(DkGetQChannelVolume(0), 12000);
    EXPECT_EQ(DkGetQChannelFrequency(0), kRate);
    DkSetQChannelFrequency(0, 11025);
    EXPECT_EQ(DkGetQChannelFrequency(0), 11025);

    struct Case
    {
        int azimuth, range, elevation;
        std::vector<std::string> reports;
    };
    // The bounds are inclusive: azimuth -180 to 360, range 0 to 32767, elevation -90 to 90. Each
    // field out of range gets its own report, so the last case gives two and its in-range azimuth
    // gives none.
    const Case cases[] = {
        {-180, 0, -90, {}},
        {360, 32767, 90, {}},
        {-181, 0, 0, {"error - sample position out of range (-180 to 360)"}},
        {0, 32768, 0, {"error - sample range out of range (0 to 32767)"}},
        {0,
         -1,
         91,
         {"error - sample range out of range (0 to 32767)",
          "error - sample elevation out of range (-90 to 90)"}},
    };
    for (const Case& c : cases)
    {
        output = CaptureOutput([&] { DkSetQChannelPosition(0, c.azimuth, c.range, c.elevation); });
        EXPECT_EQ(CountReports(output), static_cast<int>(c.reports.size())) << output;
        for (const std::string& r : c.reports)
            EXPECT_TRUE(Reported(output, r)) << output;
    }
}

TEST_F(QSoundTest, FreedWavesAreNotFreedOrPlayedAgain)
{
    Init();
    ASSERT_EQ(Load("a.wav", MarkedFile(1000)), 1);
    ASSERT_EQ(Load("b.wav", MarkedFile(1000)), 2);
    // Waves are numbered a = 0, b = 1 and absent = 2, the last with no handle.
    output = CaptureOutput([] { DkLoadQSample("c:\\absent.wav", kRate, 16, 0); });
    DkOpenQChannel(0);
    DkPlayQSample(0, 0, QMIX_LOOP_FOREVER);
    output = CaptureOutput([] { DkFreeQSample(0); });
    EXPECT_EQ(CountReports(output), 0) << output;
    // Freeing wave 0 also stops the channel playing it.
    EXPECT_FALSE(DkIsQChannelPlaying(0)) << "a freed wave stops";
    output = CaptureOutput([] { DkPlayQSample(0, 0, 0); });
    EXPECT_TRUE(Reported(output, "DkPlayQSample - Error - Wave File 0 not loaded")) << output;
    // A wave already freed is reported when it is freed again.
    output = CaptureOutput([] { DkFreeQSample(0); });
    EXPECT_TRUE(Reported(output, "DkFreeQSample - Error - Wave File not loaded")) << output;

    output = CaptureOutput([] { DkFreeAllQSamples(); });
    // Wave 0, already freed, is not reported again; only wave 2, which never loaded, is.
    EXPECT_EQ(CountReports(output), 1) << "only the wave that never loaded is reported\n" << output;
    EXPECT_TRUE(Reported(output, "DkFreeAllQSamples - Error - Wave File not loaded"));
    EXPECT_EQ(DkGetNumQSamples(), 0);
    EXPECT_EQ(Load("c.wav", MarkedFile(1000)), 1) << "numbering starts again at 0";
    EXPECT_EQ(gaQWaves[0].number, 0);
}

// A stream takes the next wave number, 1 here, and plays like a wave. Two seconds of rendering on
// a looping channel must leave it still playing.
TEST_F(QSoundTest, StreamsTakeTheNextNumberAndLoop)
{
    Init();
    std::vector<int16_t> tone = datakit::Tone(441.0, 6600, kRate, 12000);
    datakit::WriteWaveFile(env.DriveC() + "/music.wav", tone, kRate);
    ASSERT_EQ(Load("w.wav", MarkedFile(1000)), 1);
    output = CaptureOutput([] { DkSetUpQStream("c:\\music.wav"); });
    EXPECT_EQ(CountReports(output), 0) << output;
    ASSERT_EQ(DkGetNumQSamples(), 2);
    DkOpenQChannel(3);
    DkPlayQSample(1, 3, QMIX_LOOP_FOREVER);
    Render(kRate * 2);
    EXPECT_TRUE(DkIsQChannelPlaying(3)) << "the stream loops";

    // A stream whose file is missing reports and still raises the count to 3.
    output = CaptureOutput([] { DkSetUpQStream("c:\\nothing.wav"); });
    EXPECT_TRUE(Reported(output, "DkSetUpQStream - Error - Link to Wave file not set up properly"))
        << output;
    EXPECT_EQ(DkGetNumQSamples(), 3) << "a failed stream still takes its number";
}

TEST_F(QSoundTest, InitialisingTwiceAndTheDestructor)
{
    Init();
    int channels = DkGetNumQChannels();
    // A second initialisation returns 0 and warns. The first session and its channels stay as they
    // were.
    output = CaptureOutput([] { EXPECT_EQ(DkInitQSound(), 0); });
    EXPECT_TRUE(Reported(output, "DkInitQSound() : *** WARNING ***\nQSound already initialised"))
        << output;
    EXPECT_EQ(QmixLiveSessions(), 1) << "no second session";
    EXPECT_EQ(DkGetNumQChannels(), channels);

    ASSERT_EQ(Load("w.wav", MarkedFile(1000)), 1);
    DkOpenQChannel(0);
    // The destructor resets everything: not initialised, no waves, no channels, no live session.
    // It writes a line ending in CR LF to the log.
    CaptureOutput([] { DkCallAllDestructors(); });
    EXPECT_FALSE(DkIsQSoundInitialised());
    EXPECT_EQ(DkGetNumQSamples(), 0);
    EXPECT_EQ(DkGetNumQChannels(), 0);
    EXPECT_EQ(QmixLiveSessions(), 0);
    EXPECT_NE(Log().find("QSound Destructor done\r\n"), std::string::npos);
}

TEST_F(QSoundTest, BothGameThreadsPlayWhileMusicStreams)
{
    // The null output, not the loopback: its streaming thread feeds the music meanwhile.
    QmixUseLoopbackForTests(FALSE);
    Init();
    std::vector<int16_t> tone = datakit::Tone(441.0, 6600, kRate, 12000);
    datakit::WriteWaveFile(env.DriveC() + "/music.wav", tone, kRate);
    ASSERT_EQ(Load("a.wav", MarkedFile(1000)), 1);
    ASSERT_EQ(Load("b.wav", MarkedFile(2000)), 2);
    CaptureOutput([] { DkSetUpQStream("c:\\music.wav"); });
    ASSERT_NE(gaQWaves[2].handle, nullptr);
    for (int channel = 0; channel < 4; ++channel)
        DkOpenQChannel(channel);
    // The music loops on channel 3, which neither thread below touches except through reads.
    DkPlayQSample(2, 3, QMIX_LOOP_FOREVER);

    // The timer thread's engine sounds and the main thread's menu sounds share channels 0-2.
    auto sounds = [](int first)
    {
        for (int i = 0; i < 300; ++i)
        {
            // One thread starts at channel 1 and the other at 0, both cycling through 0 to 2, so
            // they keep writing the same channels.
            int channel = (first + i) % 3;
            // Even rounds play wave 0 through DkPlayQSample, every tenth of them looping; odd
            // rounds play wave 1 through DkPlayQSampleEx.
            if (i % 2 == 0)
                DkPlayQSample(i % 2, channel, i % 5 == 0 ? QMIX_LOOP_FOREVER : 0);
            else
                DkPlayQSampleEx(i % 2, channel, 0, 0, 0, 0, 0);
            DkSetQChannelVolume(channel, (i * 97) % 32768);
            DkSetQChannelFrequency(channel, 11025 + i * 10);
            DkSetQChannelPosition(channel, i % 360, 100, 0);
            DkIsQSamplePlaying(i % 2);
            DkGetQChannelSampleId(channel);
            if (i % 40 == 0)
                DkStopQChannel(channel);
        }
    };
    std::thread timer(sounds, 1);
    sounds(0);
    timer.join();
    EXPECT_TRUE(DkIsQChannelPlaying(3)) << "the music streams on";
    for (int channel = 0; channel < 3; ++channel)
    {
        int wave = DkGetQChannelSampleId(channel);
        // Whatever order the threads ran in, each channel must end up holding one of the two
        // waves, never another value.
        EXPECT_TRUE(wave == 0 || wave == 1) << "channel " << channel;
    }
    DkStopAllQChannels();
    EXPECT_FALSE(DkIsQChannelPlaying(3));
}

// With no session every call is silent: nothing reported, nothing loaded, zeros back.
void ExpectSilentModule(const std::string& wavePath)
{
    std::string out = CaptureOutput(
        [&]
        {
            EXPECT_EQ(DkOpenQChannel(0), 0);
            EXPECT_EQ(DkLoadQSample(wavePath.c_str(), kRate, 16, 0), 0);
            DkSetUpQStream(wavePath.c_str());
            DkPlayQSample(0, 0, 0);
            DkPlayQSampleEx(0, 0, -1, 1, 2, 3, 4);
            DkStopQChannel(0);
            DkStopAllQChannels();
            DkFlushQChannel(0);
            DkFlushAllQChannels();
            EXPECT_EQ(DkSetQChannelVolume(0, 100), 0);
            EXPECT_EQ(DkGetQChannelVolume(0), 0);
            EXPECT_EQ(DkSetQChannelFrequency(0, 100), 0);
            EXPECT_EQ(DkGetQChannelFrequency(0), 0);
            DkSetQChannelPosition(0, 999, -5, 999);
            EXPECT_FALSE(DkIsQChannelPlaying(0));
            EXPECT_FALSE(DkIsQSamplePlaying(0));
            DkFreeQSample(0);
            DkFreeAllQSamples();
        });
    EXPECT_EQ(CountReports(out), 0) << out;
    EXPECT_EQ(DkGetNumQSamples(), 0);
    EXPECT_EQ(DkGetNumQChannels(), 0);
    EXPECT_EQ(DkGetQSoundSession(), nullptr);
}

TEST_F(QSoundTest, WithoutASessionEveryCallIsSilent)
{
    WriteWholeFile(env.DriveC() + "/w.wav", MarkedFile(1000));
    ExpectSilentModule("c:\\w.wav"); // never initialised

    // No session is given, or the sound library is missing (which the mixer says itself).
    struct Case
    {
        const char* name;
        void (*hook)(BOOL);
    };
    // Each hook makes DkInitQSound fail to get a session, in one case as if the sound library were
    // absent.
    for (const Case& c : {Case{"no session", QmixForceNoSessionForTests},
                          Case{"no library", QmixFailLibraryForTests}})
    {
        SCOPED_TRACE(c.name);
        c.hook(TRUE);
        // The destructor count before the call shows whether initialisation registered a
        // destructor.
        int destructors = gnNumDestructors;
        int result = -1;
        output = CaptureOutput([&] { result = DkInitQSound(); });
        // The hook is switched off straight after the call, so the calls that follow run with no
        // hook and must still be silent, since no session exists.
        c.hook(FALSE);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(CountReports(output), 0) << output;
        EXPECT_FALSE(DkIsQSoundInitialised());
        EXPECT_EQ(gnNumDestructors, destructors) << "no destructor without a session";
        ExpectSilentModule("c:\\w.wav");
    }
}

// A machine without a sound device: the session plays silent, and the module runs as it does
// with one (waves take their numbers, channels keep their settings), reporting nothing.
TEST_F(QSoundTest, WithoutASoundDeviceTheModuleRunsAsWithOne)
{
    QmixUseLoopbackForTests(FALSE);
    QmixForceNoDeviceForTests(TRUE);
    output = CaptureOutput([] { DkInitQSound(); });
    ASSERT_TRUE(DkIsQSoundInitialised());
    // The missing device is announced once, at initialisation, and never again in the calls below.
    EXPECT_EQ(output, "dezor: no sound device: playing silent\n");
    WriteWholeFile(env.DriveC() + "/w.wav", MarkedFile(1000));
    datakit::WriteWaveFile(env.DriveC() + "/s.wav", datakit::Tone(441.0, 2205, kRate, 12000),
                           kRate);
    output = CaptureOutput(
        [&]
        {
            EXPECT_EQ(DkOpenQChannel(0), 0);
            EXPECT_EQ(DkLoadQSample("c:\\w.wav", kRate, 16, 0), 1);
            DkSetUpQStream("c:\\s.wav");
            EXPECT_EQ(DkGetNumQSamples(), 2);
            DkPlayQSample(0, 0, QMIX_LOOP_FOREVER);
            EXPECT_TRUE(DkIsQSamplePlaying(0));
            EXPECT_EQ(DkGetQChannelSampleId(0), 0);
            EXPECT_EQ(DkSetQChannelVolume(0, 100), 0);
            EXPECT_EQ(DkGetQChannelVolume(0), 100);
            EXPECT_EQ(DkSetQChannelFrequency(0, 11025), 0);
            EXPECT_EQ(DkGetQChannelFrequency(0), 11025);
            DkSetQChannelPosition(0, 90, 100, 0);
            DkStopAllQChannels();
            EXPECT_FALSE(DkIsQChannelPlaying(0));
            DkFreeQSample(0);
            DkFreeAllQSamples();
        });
    // Nothing at all is printed, although a wave, a stream and a looping play were set up.
    EXPECT_EQ(output, "") << "nothing reported, the device's absence not again";
    EXPECT_EQ(DkGetNumQSamples(), 0);
}

// DEZOR_AUDIO_OUT: the sessions' output written a tick at a time into a WAV file.

// A file to load (16-bit mono): a header, a square wave of ±12,000 with a period of 20 samples,
// and the tail that is never played.
std::string SquareFile(int samples)
{
    // 44 zero bytes for the header the loader drops.
    std::string file(44, '\0');
    for (int n = 0; n < samples; ++n)
    {
        // Samples 0 to 9 of each 20 are +12,000 and 10 to 19 are -12,000, so no sample is ever 0.
        const int16_t v = n % 20 < 10 ? 12000 : -12000;
        file.push_back(static_cast<char>(v & 0xFF));
        file.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    // 100 zero bytes match the tail the loader drops; 4000 samples make a file of 44 + 8000 + 100
    // bytes.
    return file + std::string(100, '\0');
}

uint32_t Little(const std::string& bytes, size_t at, int size)
{
    // Reads size bytes little-endian, taking the highest byte first. For example the bytes 0x22
    // 0x56 give 0x5622, which is 22050.
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return v;
}

// A WAV file as written: its header's fields, and its frames (left, right).
struct Wav
{
    std::string riff, wave, fmt, data;
    uint32_t riffSize = 0, fmtSize = 0, rate = 0, byteRate = 0, dataSize = 0;
    uint32_t format = 0, channels = 0, blockAlign = 0, bits = 0;
    std::vector<int16_t> samples;
    size_t Frames() const { return samples.size() / 2; }
};

// Fields are read at the fixed offsets of a 44-byte PCM header, and every following byte pair is a
// sample. A file shorter than 44 bytes gives an empty Wav with 0 frames.
Wav ReadWav(const std::string& path)
{
    const std::string b = ReadWholeFile(path);
    Wav w;
    if (b.size() < 44)
        return w;
    w.riff = b.substr(0, 4);
    w.riffSize = Little(b, 4, 4);
    w.wave = b.substr(8, 4);
    w.fmt = b.substr(12, 4);
    w.fmtSize = Little(b, 16, 4);
    w.format = Little(b, 20, 2);
    w.channels = Little(b, 22, 2);
    w.rate = Little(b, 24, 4);
    w.byteRate = Little(b, 28, 4);
    w.blockAlign = Little(b, 32, 2);
    w.bits = Little(b, 34, 2);
    w.data = b.substr(36, 4);
    w.dataSize = Little(b, 40, 4);
    for (size_t at = 44; at + 1 < b.size(); at += 2)
        w.samples.push_back(static_cast<int16_t>(Little(b, at, 2)));
    return w;
}

// The header of a file holding `frames` frames, and the file's length agreeing with it.
void ExpectHeader(const Wav& w, size_t frames)
{
    EXPECT_EQ(w.riff, "RIFF");
    EXPECT_EQ(w.wave, "WAVE");
    EXPECT_EQ(w.fmt, "fmt ");
    EXPECT_EQ(w.fmtSize, 16u);
    EXPECT_EQ(w.format, 1u) << "PCM";
    EXPECT_EQ(w.channels, 2u);
    EXPECT_EQ(w.rate, static_cast<uint32_t>(kRate));
    EXPECT_EQ(w.byteRate, static_cast<uint32_t>(kRate * 4));
    EXPECT_EQ(w.blockAlign, 4u);
    EXPECT_EQ(w.bits, 16u);
    EXPECT_EQ(w.data, "data");
    EXPECT_EQ(w.dataSize, frames * 4);
    EXPECT_EQ(w.riffSize, 36 + frames * 4);
    EXPECT_EQ(w.Frames(), frames) << "the file holds what its header says";
}

// Frames [first, first + count) that are not silent, in either channel.
size_t Loud(const Wav& w, size_t first, size_t count)
{
    size_t loud = 0;
    // The range is clipped to the file, and a frame counts as loud if either channel is non-zero.
    for (size_t f = first; f < first + count && f < w.Frames(); ++f)
        loud += w.samples[2 * f] != 0 || w.samples[2 * f + 1] != 0;
    return loud;
}

class AudioOutTest : public QSoundTest
{
protected:
    void SetUp() override
    {
        QSoundTest::SetUp();
        // The hook alone puts the session on the loopback device.
        QmixUseLoopbackForTests(FALSE);
        WriteWholeFile(env.DriveC() + "/square.wav", SquareFile(4000));
    }

    // A session with the square wave loaded as wave 0 and channel 0 open.
    void Open()
    {
        // Wave 0 is the square wave and channel 0 is open, ready to play.
        Init();
        ASSERT_EQ(DkLoadQSample("c:\\square.wav", kRate, 16, 0), 1);
        DkOpenQChannel(0);
    }

    // Ends the sessions, as a stage's end does, and sets the heaps up again for the next.
    static void Close()
    {
        // Running the destructors ends the session, and the heaps are then set again so that a
        // later Open in the same test can load.
        CaptureOutput([] { DkCallAllDestructors(); });
        DkTempHeapInit(64 * 1024);
        DkHeapInit(1024 * 1024);
    }

    // Each DkRenderQSoundTick(rate) adds kRate / rate frames to the file: 882 at 25, 441 at 50.
    static void Ticks(int n, int rate)
    {
        for (int i = 0; i < n; ++i)
            DkRenderQSoundTick(rate);
    }

    SavedVariable audioOut{"DEZOR_AUDIO_OUT"};
};

// A stage's session: three quiet ticks, then the square wave played (looping) for four, at 25
// ticks a second; the next stage's session at 50 a second adds its ticks to the same file.
TEST_F(AudioOutTest, EveryTickOfEverySessionGoesToTheFile)
{
    const std::string path = env.Path("out.wav");
    setenv("DEZOR_AUDIO_OUT", path.c_str(), 1);
    Open();
    EXPECT_NE(DkGetQSoundSession(), nullptr);
    Ticks(3, 25);
    // The header is already right after three ticks: 3 * 882 = 2646 frames.
    ExpectHeader(ReadWav(path), 3 * 882);
    DkPlayQSample(0, 0, QMIX_LOOP_FOREVER);
    Ticks(4, 25);
    // Right after every tick, before the session closes, as a killed run would leave it.
    ExpectHeader(ReadWav(path), 7 * 882);
    Close();

    Wav w = ReadWav(path);
    ExpectHeader(w, 7 * 882);
    EXPECT_EQ(Loud(w, 0, 3 * 882), 0u) << "nothing played in the first three ticks";
    // 90 % of the 3528 played frames is 3175, and the square wave has no zero samples.
    EXPECT_GT(Loud(w, 3 * 882, 4 * 882), 4 * 882 * 9 / 10) << "the square wave is heard";

    Open();
    Ticks(2, 50);
    DkPlayQSample(0, 0, 0);
    Ticks(2, 50);
    Close();
    w = ReadWav(path);
    // The second session appends 4 * 441 = 1764 frames to the first session's 6174, giving 7938.
    ExpectHeader(w, 7 * 882 + 4 * 441);
    EXPECT_EQ(Loud(w, 7 * 882, 2 * 441), 0u) << "the new session starts silent";
    EXPECT_GT(Loud(w, 7 * 882 + 2 * 441, 2 * 441), 2 * 441 * 9 / 10);

    // No session, or a session opened without the hook: the ticks write nothing.
    Ticks(2, 25);
    unsetenv("DEZOR_AUDIO_OUT");
    Init();
    Ticks(2, 25);
    Close();
    EXPECT_EQ(ReadWav(path).Frames(), 7 * 882 + 4 * 441u);
}

// The file holds what was played in the ticks and nothing else: the same plays give the same
// bytes.
TEST_F(AudioOutTest, TheSamePlaysGiveTheSameFile)
{
    std::string files[2];
    for (int run = 0; run < 2; ++run)
    {
        const std::string path = env.Path("run" + std::to_string(run) + ".wav");
        setenv("DEZOR_AUDIO_OUT", path.c_str(), 1);
        Open();
        Ticks(1, 25);
        DkPlayQSample(0, 0, 0);
        // Every change falls between ticks, so both runs apply them at the same frame.
        DkSetQChannelPosition(0, 90, 100, 0);
        Ticks(2, 25);
        DkSetQChannelFrequency(0, 16000);
        Ticks(2, 25);
        DkStopQChannel(0);
        Ticks(1, 25);
        Close();
        files[run] = ReadWholeFile(path);
    }
    // Six ticks at 25 a second: 44 + 6 * 882 * 4 = 21212 bytes.
    EXPECT_EQ(files[0].size(), 44u + 6 * 882 * 4);
    EXPECT_TRUE(files[0] == files[1]);
}

// A file that cannot be written is said once; the game plays on, its sessions on the sound
// device as without the hook.
TEST_F(AudioOutTest, AFileThatCannotBeWrittenIsSaidOnceAndTheGamePlaysOn)
{
    const std::string path = env.Path("no-such-directory/out.wav");
    setenv("DEZOR_AUDIO_OUT", path.c_str(), 1);
    // Two sessions, each opened and closed, check that the message comes only once across both.
    for (int session = 0; session < 2; ++session)
    {
        output = CaptureOutput(
            [&]
            {
                DkInitQSound();
                DkLoadQSample("c:\\square.wav", kRate, 16, 0);
                DkOpenQChannel(0);
                DkPlayQSample(0, 0, QMIX_LOOP_FOREVER);
                Ticks(3, 25);
                EXPECT_TRUE(DkIsQChannelPlaying(0));
            });
        Close();
        EXPECT_EQ(CountReports(output), 0) << output;
        // The first session's output must begin with the message naming the path and the system
        // error.
        if (session == 0)
            EXPECT_EQ(output.find("dezor: cannot write the sound to " + path +
                                  " (No such file or directory); no more sound is written\n"),
                      0u)
                << output;
        else
            EXPECT_EQ(output.find("dezor: "), std::string::npos) << "said once\n" << output;
    }
    // The file was never created, since its directory does not exist.
    EXPECT_FALSE(FileExists(path));
}

// The tick renders on the timer thread while the main thread plays, stops and moves sounds on
// the same channels.
TEST_F(AudioOutTest, TheTickRendersWhileTheMainThreadPlays)
{
    const std::string path = env.Path("threads.wav");
    setenv("DEZOR_AUDIO_OUT", path.c_str(), 1);
    Open();
    ASSERT_EQ(Load("marked.wav", MarkedFile(2000)), 2);
    DkOpenQChannel(1);
    constexpr int kTicks = 200;
    // kTicks needs no capture, since a constexpr local can be read inside a lambda without one.
    std::thread timer([] { Ticks(kTicks, 25); });
    for (int i = 0; i < 300; ++i)
    {
        const int channel = i % 2;
        DkPlayQSample(i % 2, channel, i % 5 == 0 ? QMIX_LOOP_FOREVER : 0);
        DkSetQChannelVolume(channel, (i * 97) % 32768);
        DkSetQChannelFrequency(channel, 11025 + i * 10);
        DkSetQChannelPosition(channel, i % 360, 100, 0);
        if (i % 7 == 0)
            DkStopQChannel(channel);
    }
    timer.join();
    Close();
    // However the main thread's calls fell between ticks, the file holds exactly 200 ticks of 882
    // frames.
    ExpectHeader(ReadWav(path), kTicks * 882);
}

} // namespace
