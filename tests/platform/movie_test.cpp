// The movie device through its command interface: the driver, opening files, playing with
// the end-of-play notification, pausing, and the sound that goes to the mixer.

#include "platform/movie/movie.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/qmix/qmix.h"
#include "platform/time/time.h"
#include "platform/win/win.h"
#include "tests/support/test_env.h"
#include "tools/datakit/avi_writer.h"
#include "tools/datakit/wave_writer.h"

namespace
{

// Five frames at 25 per second make the silent movie last 200 ms.
constexpr int kFrames = 5;
constexpr int kFps = 25;
// The movie with sound lasts 30 s, a tone in its first second and silence after it: what is heard
// first must be the tone, however long the sound took to set up, and a test held back by a busy
// machine must not reach the movie's end.
constexpr int kSoundFrames = 30 * kFps;
constexpr int kToneFrames = kFps;

datakit::AviMovie Movie(bool sound)
{
    // The sound movie has 750 frames; the silent one has five.
    const int frames = sound ? kSoundFrames : kFrames;
    // Both colours are the same grey, so every frame is a solid grey.
    const uint8_t grey[3] = {90, 90, 90};
    datakit::AviMovie movie;
    movie.width = 16;
    movie.height = 16;
    movie.framesPerSecond = kFps;
    for (int f = 0; f < frames; ++f)
        movie.frames.push_back(datakit::TwoColourFrame(16, 16, 8, grey, grey));
    if (sound)
    {
        // The tone covers 22050 * 25 / 25 = 22050 samples. Padding with zeros brings the sound to
        // 22050 * 750 / 25 = 661500 samples, the same length in seconds as the frames.
        movie.sound = datakit::Tone(441.0, 22050 * kToneFrames / kFps, 22050, 12000);
        movie.sound.resize(22050 * frames / kFps, 0);
    }
    return movie;
}

class MovieDeviceTest : public testing::Test
{
protected:
    // The window is both the movie's parent and the target of its notifications; both test files
    // are written to drive C before each test.
    void SetUp() override
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "MovieDeviceTest";
        ASSERT_NE(RegisterClassA(&wc), 0);
        hWnd = CreateWindowExA(0, "MovieDeviceTest", "Movie", WS_CAPTION, 0, 0, 320, 240, nullptr,
                               nullptr, nullptr, nullptr);
        ASSERT_NE(hWnd, nullptr);
        datakit::WriteAviFile(env.DriveC() + "/sound.avi", Movie(true));
        datakit::WriteAviFile(env.DriveC() + "/silent.avi", Movie(false));
    }
    // Every test must close what it opens, since no movie device and no mixer session may outlive
    // it.
    void TearDown() override
    {
        QmixUseLoopbackForTests(FALSE);
        DestroyWindow(hWnd);
        UnregisterClassA("MovieDeviceTest", nullptr);
        EXPECT_EQ(MovieOpenDevices(), 0);
        EXPECT_EQ(QmixLiveSessions(), 0);
    }

    MCIERROR Open(const char* name, MCIDEVICEID& id)
    {
        MCI_ANIM_OPEN_PARMSA open{};
        open.lpstrElementName = name;
        open.hWndParent = hWnd;
        MCIERROR error =
            mciSendCommandA(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_ANIM_OPEN_WS | MCI_ANIM_OPEN_PARENT,
                            reinterpret_cast<DWORD_PTR>(&open));
        // The device ID is read back even when the open fails.
        id = open.wDeviceID;
        return error;
    }

    MCIERROR Play(MCIDEVICEID id, bool notify)
    {
        MCI_PLAY_PARMS play{};
        // The callback window is always set, and the notify flag alone decides whether a
        // notification is posted.
        play.dwCallback = reinterpret_cast<DWORD_PTR>(hWnd);
        return mciSendCommandA(id, MCI_PLAY, notify ? MCI_NOTIFY : 0,
                               reinterpret_cast<DWORD_PTR>(&play));
    }

    // Pumps until the notification comes (or a generous time has passed); its message.
    MSG WaitForNotification(DWORD limitMs = 10000)
    {
        MSG msg{};
        DWORD until = timeGetTime() + limitMs;
        // Pumping busy-waits. Other messages are taken out of the queue and dropped, and on
        // timeout the empty MSG carries no message, so checks on it fail.
        while (timeGetTime() < until)
        {
            if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message == MM_MCINOTIFY)
                return msg;
        }
        ADD_FAILURE() << "no notification";
        return MSG{};
    }

    TestEnv env;
    HWND hWnd = nullptr;
};

TEST_F(MovieDeviceTest, TheDriverOpensOnceAndClosesByItsName)
{
    MCI_ANIM_OPEN_PARMSA open{};
    open.lpstrDeviceType = "avivideo";
    ASSERT_EQ(mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE, reinterpret_cast<DWORD_PTR>(&open)), 0u);
    // The lookup by name ignores case.
    MCIDEVICEID driver = mciGetDeviceIDA("AVIVideo");
    EXPECT_EQ(driver, open.wDeviceID);
    EXPECT_EQ(mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE, reinterpret_cast<DWORD_PTR>(&open)),
              static_cast<MCIERROR>(MCIERR_DEVICE_OPEN));
    open.lpstrDeviceType = "cdaudio";
    EXPECT_EQ(mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE, reinterpret_cast<DWORD_PTR>(&open)),
              static_cast<MCIERROR>(MCIERR_INVALID_DEVICE_NAME));
    // The driver-only device accepts no play command.
    EXPECT_EQ(mciSendCommandA(driver, MCI_PLAY, 0, 0),
              static_cast<MCIERROR>(MCIERR_UNRECOGNIZED_COMMAND));
    EXPECT_EQ(mciSendCommandA(driver, MCI_CLOSE, 0, 0), 0u);
    EXPECT_EQ(mciGetDeviceIDA("avivideo"), 0u);
    // Once closed, the ID is unknown.
    EXPECT_EQ(mciSendCommandA(driver, MCI_CLOSE, 0, 0),
              static_cast<MCIERROR>(MCIERR_INVALID_DEVICE_ID));
}

TEST_F(MovieDeviceTest, FilesThatCannotPlayAreRefused)
{
    WriteWholeFile(env.DriveC() + "/junk.avi", std::string(600, 'x'));
    datakit::WriteWaveFile(env.DriveC() + "/sound.wav", datakit::Tone(440, 2000, 22050, 9000),
                           22050);
    struct Case
    {
        const char* name;
        MCIERROR error;
    };
    // A missing file and an unmapped drive both give MCIERR_FILE_NOT_FOUND; bytes that are not a
    // movie, including a WAVE file, give MCIERR_INVALID_FILE. No device stays open after any of
    // these failures.
    for (Case c :
         {Case{"c:\\absent.avi", MCIERR_FILE_NOT_FOUND},
          Case{"z:\\sound.avi", MCIERR_FILE_NOT_FOUND}, Case{"c:\\junk.avi", MCIERR_INVALID_FILE},
          Case{"c:\\sound.wav", MCIERR_INVALID_FILE}})
    {
        MCIDEVICEID id = 0;
        EXPECT_EQ(Open(c.name, id), c.error) << c.name;
        EXPECT_EQ(MovieOpenDevices(), 0) << c.name;
    }
}

// Without the movie libraries a movie cannot be opened and says why on standard error; the
// driver opens all the same, and with the libraries back the movie opens.
TEST_F(MovieDeviceTest, WithoutTheLibrariesAMovieIsRefusedWithAMessage)
{
    // The switch forces the library load to fail; it is turned back off before the final open.
    MovieFailLibrariesForTests(TRUE);
    MCIDEVICEID id = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Open("c:\\silent.avi", id), static_cast<MCIERROR>(MCIERR_CANNOT_LOAD_DRIVER));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("dezor: movies cannot be played: libavutil.so."), std::string::npos)
        << said;
    EXPECT_EQ(MovieOpenDevices(), 0);
    MCI_ANIM_OPEN_PARMSA open{};
    open.lpstrDeviceType = "avivideo";
    ASSERT_EQ(mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE, reinterpret_cast<DWORD_PTR>(&open)), 0u);
    EXPECT_EQ(mciSendCommandA(open.wDeviceID, MCI_CLOSE, 0, 0), 0u);
    MovieFailLibrariesForTests(FALSE);
    ASSERT_EQ(Open("c:\\silent.avi", id), 0u);
    EXPECT_EQ(mciSendCommandA(id, MCI_CLOSE, 0, 0), 0u);
}

TEST_F(MovieDeviceTest, PlayNotifiesItsWindowAtTheEndAndPausingHoldsIt)
{
    MCIDEVICEID id = 0;
    ASSERT_EQ(Open("c:\\silent.avi", id), 0u);
    EXPECT_EQ(mciGetDeviceIDA("c:\\silent.avi"), id);
    DWORD start = timeGetTime();
    ASSERT_EQ(Play(id, true), 0u);
    EXPECT_TRUE(MovieAnyPlaying());
    // Paused for 400 ms after the first pump: the 200 ms movie ends no sooner than 600 ms.
    MSG msg;
    // This first pump starts the playback that the pause then holds.
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    ASSERT_EQ(mciSendCommandA(id, MCI_PAUSE, 0, 0), 0u);
    DWORD pausedAt = timeGetTime();
    // No notification may arrive while the movie is paused.
    while (timeGetTime() - pausedAt < 400)
        EXPECT_FALSE(PeekMessageA(&msg, nullptr, MM_MCINOTIFY, MM_MCINOTIFY, PM_REMOVE));
    ASSERT_EQ(Play(id, false), 0u) << "resumes and keeps the notification asked for";
    msg = WaitForNotification();
    // The 200 ms of playback plus the 400 ms pause give at least 600 ms.
    EXPECT_GE(timeGetTime() - start, 600u);
    EXPECT_EQ(msg.hwnd, hWnd);
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(MCI_NOTIFY_SUCCESSFUL));
    // The notification carries the device ID in lParam and the result in wParam.
    EXPECT_EQ(msg.lParam, static_cast<LPARAM>(id));
    EXPECT_FALSE(MovieAnyPlaying());
    EXPECT_EQ(MovieMixerForTests(id), nullptr) << "a silent movie opens no mixer";

    // Played again from its end, it starts over.
    ASSERT_EQ(Play(id, true), 0u);
    msg = WaitForNotification();
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(MCI_NOTIFY_SUCCESSFUL));
    EXPECT_EQ(mciSendCommandA(id, MCI_CLOSE, 0, 0), 0u);
}

TEST_F(MovieDeviceTest, ClosingTakesBackANotificationStillInTheQueue)
{
    MCIDEVICEID first = 0, second = 0;
    ASSERT_EQ(Open("c:\\silent.avi", first), 0u);
    ASSERT_EQ(Play(first, true), 0u);
    MSG ended = WaitForNotification();
    ASSERT_EQ(ended.message, static_cast<UINT>(MM_MCINOTIFY));

    // Both movies have reached their end and posted; nobody has taken the messages yet.
    ASSERT_EQ(Open("c:\\silent.avi", second), 0u);
    ASSERT_EQ(Play(first, true), 0u);
    ASSERT_EQ(Play(second, true), 0u);
    // 400 ms is longer than both 200 ms movies.
    Sleep(400);
    MSG msg;
    // The WM_USER filter takes nothing from the queue; the call only drives the devices so that
    // they post.
    PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE); // pumps the devices
    EXPECT_FALSE(MovieAnyPlaying());

    EXPECT_EQ(mciSendCommandA(first, MCI_CLOSE, 0, 0), 0u);
    std::vector<LPARAM> left;
    while (PeekMessageA(&msg, nullptr, MM_MCINOTIFY, MM_MCINOTIFY, PM_REMOVE))
        left.push_back(msg.lParam);
    // Closing the first device took back its queued notification; only the second's is left.
    EXPECT_EQ(left, std::vector<LPARAM>{static_cast<LPARAM>(second)});
    EXPECT_EQ(mciSendCommandA(second, MCI_CLOSE, 0, 0), 0u);
}

TEST_F(MovieDeviceTest, TheSoundPlaysThroughTheMixer)
{
    QmixUseLoopbackForTests(TRUE);
    MCIDEVICEID id = 0;
    ASSERT_EQ(Open("c:\\sound.avi", id), 0u);
    ASSERT_EQ(Play(id, true), 0u);
    HQMIXER mixer = MovieMixerForTests(id);
    ASSERT_NE(mixer, nullptr);
    EXPECT_FALSE(QSWaveMixIsChannelDone(mixer, 0));
    // 2205 frames in two channels make 4410 samples.
    std::vector<int16_t> out(2 * 2205);
    ASSERT_TRUE(QmixRenderForTests(mixer, out.data(), 2205));
    double sum = 0.0;
    for (int16_t s : out)
        sum += static_cast<double>(s) * s;
    // A root mean square above 2000 shows the tone is heard, not the silence that follows it.
    EXPECT_GT(std::sqrt(sum / static_cast<double>(out.size())), 2000.0)
        << "the tone is heard from the movie's start";

    ASSERT_EQ(mciSendCommandA(id, MCI_PAUSE, 0, 0), 0u);
    EXPECT_TRUE(QSWaveMixIsChannelDone(mixer, 0)) << "pausing stops the sound";
    ASSERT_EQ(Play(id, false), 0u);
    EXPECT_FALSE(QSWaveMixIsChannelDone(mixer, 0)) << "and resuming starts it again";
    EXPECT_EQ(mciSendCommandA(id, MCI_CLOSE, 0, 0), 0u);
    EXPECT_EQ(QmixLiveSessions(), 0) << "closing the movie closes its mixer";
}

} // namespace
