// The real program, started headless as a player or a second copy would start it.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <numeric>
#include <fcntl.h>
#include <functional>
#include <cstdlib>
#include <optional>
#include <span>
#include <sstream>
#include <spawn.h>
#include <string>
#include <sched.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/time/time.h"
#include "platform/win/win.h"
#include "tests/integration/drive_plan_run.h"
#include "tests/integration/replay_file.h"
#include "tests/integration/spawn_env.h"
#include "tests/support/png_read.h"
#include "tests/support/sound_measure.h"
#include "tests/support/test_env.h"
#include "tests/support/xvfb.h"
#include "tests/support/demo_install.h"
#include "tools/datakit/codriver_writer.h"
#include "tools/datakit/config_writer.h"
#include "tools/datakit/crash_sound_writer.h"
#include "tools/datakit/engine_sound_writer.h"
#include "tools/datakit/file_io.h"
#include "tools/datakit/ground_sound_writer.h"
#include "tools/datakit/hud_writer.h"
#include "tools/datakit/install.h"
#include "tools/datakit/replay_writer.h"
#include "tools/datakit/stage_writer.h"
#include "tools/datakit/surfaces_stage_writer.h"
#include "tools/datakit/trackcam_writer.h"

extern char** environ;

namespace
{

const std::string kBangs(48, '!');
// The end of a script that drives a stage to its finish: the program closes once the game has
// handed back to the front end (and written its results).
const char* const kEndWhenHandedBack = "0 from back\n0 end\n";
// The end-of-stage screens of the game data hook's single stage, a stage's record set: Return on
// the stage times, the record with its code, the rally standings and the option list's continue.
const std::string kThroughTheRecordsScreens = ThroughTheEndScreens("RRRR");
// The quit from the main menu as a game leaves it: the first item is chosen, so the quit is one
// move to the left, and Return once the carousel has turned (eight ticks). Timed in the menu's
// ticks, so that a busy machine's late ticks miss no key.
const char* const kQuitFromTheMainMenu =
    "tick 0 from MainMenu\ntick 3 tap LEFT\ntick 13 tap RETURN\n";
// The game data entry of the 320x240 screen size, put before a test's own entries.
const std::string kSmallScreen = "11=0,";

struct Process
{
    pid_t pid = -1;
    std::string stderrPath;
};

// Without game data the program ends at once: a run on the test's own registry file gets the
// demo installation written into the test's root first (once), so that the registry file and
// drive C: stay the test's own.
void InstallOnTheTestsRoot(const TestEnv& env)
{
    const char* pszRegistry = std::getenv("DEZOR_REGISTRY");
    if (pszRegistry != nullptr && pszRegistry == env.RegistryFile() &&
        !std::filesystem::exists(env.Path("disc")))
        InstallDemoCopy(env.Root());
}

// Starts dezor with the test's environment plus SDL's dummy drivers, standard error to a file;
// with `debugger`, DEZOR_DEBUG=1 lets the engine's debugger output through as well. Without
// `display`, nothing names a display or a video driver, as on a machine without one. With `log`,
// DEZOR_LOG=1 keeps the program's log (C:\error.txt) written.
Process Start(const TestEnv& env, const std::string& name, const std::string& script,
              const std::string& captureDir = "", bool debugger = true, bool display = true,
              bool log = false)
{
    InstallOnTheTestsRoot(env);
    SavedVariable x11("DISPLAY"), wayland("WAYLAND_DISPLAY"), driver("SDL_VIDEODRIVER");
    Process p;
    std::string scriptPath = env.Path(name + ".input");
    WriteWholeFile(scriptPath, script);
    p.stderrPath = env.Path(name + ".stderr");

    if (display)
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    else
    {
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("DEZOR_INPUT", scriptPath.c_str(), 1);
    // The end-to-end rate, unless the test chose one.
    SavedVariable rate("DEZOR_CLOCK_RATE");
    if (std::getenv("DEZOR_CLOCK_RATE") == nullptr)
        setenv("DEZOR_CLOCK_RATE", kEndToEndClockRate, 1);
    if (log)
        setenv("DEZOR_LOG", "1", 1);
    else
        unsetenv("DEZOR_LOG");
    if (captureDir.empty())
        unsetenv("DEZOR_CAPTURE");
    else
        setenv("DEZOR_CAPTURE", captureDir.c_str(), 1);
    const char* was = std::getenv("DEZOR_DEBUG");
    const std::string debugWas = was != nullptr ? was : "";
    if (debugger)
        setenv("DEZOR_DEBUG", "1", 1);
    else
        unsetenv("DEZOR_DEBUG");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, p.stderrPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    char* argv[] = {const_cast<char*>(DEZOR_BINARY), nullptr};
    int rc = posix_spawn(&p.pid, DEZOR_BINARY, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    unsetenv("DEZOR_INPUT");
    unsetenv("DEZOR_CAPTURE");
    unsetenv("DEZOR_LOG");
    if (was != nullptr)
        setenv("DEZOR_DEBUG", debugWas.c_str(), 1);
    else
        unsetenv("DEZOR_DEBUG");
    EXPECT_EQ(rc, 0) << "cannot start " << DEZOR_BINARY;
    return p;
}

// The stages of each rally (bit s: stage index s) that a service comes before: the second
// stage of New Zealand, for one, is driven straight after the first without one.
constexpr uint8_t kServiceBeforeStage[] = {0x15, 0x65, 0x15, 0x55, 0x15, 0x65, 0x15, 0x55, 0x0F};

// The set-up and repair screen passed for each player the game data hook's game serves before
// its first stage: none in the attract demo (byte 0 bit 0) or when a rally's selected stage
// (byte 360: low nibble the rally, high nibble the stage) comes without a service (the demo
// installation plays at a difficulty that keeps to the services), two when two players share
// the screen or take turns (byte 358, bits 2-4), else one.
std::string ThroughTheServices(const char* gameData)
{
    int nGameType = 0;
    int nMode = 0;
    int nSelection = 0;
    bool boAttract = false;
    for (const char* p = gameData; p != nullptr && *p != '\0';)
    {
        char* pEnd = nullptr;
        const long nOffset = std::strtol(p, &pEnd, 0);
        const long nValue = *pEnd == '=' ? std::strtol(pEnd + 1, &pEnd, 0) : 0;
        if (nOffset == 0)
            boAttract = (nValue & 1) != 0;
        else if (nOffset == 358)
        {
            nGameType = static_cast<int>((nValue >> 2) & 7);
            nMode = static_cast<int>(nValue & 3);
        }
        else if (nOffset == 360)
            nSelection = static_cast<int>(nValue & 0xFF);
        p = std::strchr(p, ',');
        if (p != nullptr)
            ++p;
    }
    if (boAttract)
        return "";
    const int nRally = nSelection & 0x0F;
    const int nStage = nSelection >> 4;
    constexpr int kAgainstTheRecord = 2;
    if (nMode != kAgainstTheRecord && nRally < static_cast<int>(std::size(kServiceBeforeStage)) &&
        ((kServiceBeforeStage[nRally] >> nStage) & 1) == 0)
        return "";
    const std::string once = kThroughTheService;
    return nGameType >= 1 && nGameType <= 3 ? once + once : once;
}

// A game started at once by the game data hook (gameData) on a fresh demo installation, with its
// states traced into NAME.trace and the debugger's output on standard error. The script's
// sections follow those that pass the set-up and repair screen before the first stage.
// The finishing times go to NAME.results, the frames (with captureDir) there. With replayFile,
// that file is the demo stage's replay. The race is drawn at 320x240 unless gameData names
// another screen size: a quarter of the default's pixels keeps the sanitized drives quick. With
// `log`, the program's log is kept (DemoLog). addToDemo adds to the installation before the run.
Process StartOnDemo(const TestEnv& env, const std::string& name, const char* gameData,
                    const std::string& script, const std::string& captureDir = "",
                    const std::string& replayFile = "", bool log = false,
                    const std::function<void(const datakit::InstallSummary&)>& addToDemo = {})
{
    const datakit::InstallSummary demo = InstallDemoCopy(env.Path("demo"));
    if (addToDemo)
        addToDemo(demo);
    if (!replayFile.empty())
        for (const std::filesystem::path& file : demo.files)
            if (file.filename() == "NZ1.REP")
                std::filesystem::copy_file(replayFile, file,
                                           std::filesystem::copy_options::overwrite_existing);
    SavedVariable registry("DEZOR_REGISTRY"), hook("DEZOR_GAME_DATA"), tracePath("DEZOR_TRACE"),
        results("DEZOR_RESULTS");
    setenv("DEZOR_REGISTRY", demo.registryFile.c_str(), 1);
    setenv("DEZOR_GAME_DATA", (kSmallScreen + gameData).c_str(), 1);
    setenv("DEZOR_TRACE", env.Path(name + ".trace").c_str(), 1);
    setenv("DEZOR_RESULTS", env.Path(name + ".results").c_str(), 1);
    if (!captureDir.empty())
        std::filesystem::create_directories(captureDir);
    return Start(env, name, ThroughTheServices(gameData) + script, captureDir, true, true, log);
}

// The log of the last run on the demo installation that kept one.
std::string DemoLog(const TestEnv& env)
{
    return ReadWholeFile(env.Path("demo/c/error.txt"));
}

// How many reports (failed assertions) standard error holds.
size_t CountReports(const std::string& errors)
{
    size_t uReports = 0;
    for (size_t at = 0; (at = errors.find("ASSERT() failed!", at)) != std::string::npos; ++at)
        ++uReports;
    return uReports;
}

// The exit status, or -1 when the process did not end within the hang guard.
int WaitFor(const Process& p)
{
    return WaitForExit(p.pid);
}

TEST(DezorRunTest, AHeadlessRunStartsReportsAndEndsCleanly)
{
    TestEnv env;
    Process p = Start(env, "run", "100 tap ESCAPE\n");
    ASSERT_EQ(WaitFor(p), 0);

    std::string err = ReadWholeFile(p.stderrPath);
    std::string block = "\n" + kBangs + "\nASSERT() failed!\n";
    size_t start = err.find(block);
    ASSERT_NE(start, std::string::npos) << err;
    size_t message = err.find("\nTRYBOOLS SHOULD NOW BE DISABLED !!!!!!!\n", start);
    size_t end = err.find("\n" + kBangs + "\n\n", start + block.size());
    EXPECT_NE(message, std::string::npos) << err;
    EXPECT_LT(message, end) << "the message stands between the two rows";

    ASSERT_TRUE(FileExists(env.DriveC() + "/error.txt"));
    EXPECT_EQ(ReadWholeFile(env.DriveC() + "/error.txt"), "");
}

// What the engine writes for a debugger is dropped without one: a player's start and exit
// leaves standard error empty.
TEST(DezorRunTest, WithoutADebuggerARunLeavesStandardErrorEmpty)
{
    TestEnv env;
    Process p = Start(env, "quiet", "100 tap ESCAPE\n", "", false);
    ASSERT_EQ(WaitFor(p), 0);
    EXPECT_EQ(ReadWholeFile(p.stderrPath), "");
}

// A capture directory that cannot be made (it would lie under a regular file) is reported
// once, not at every one of the frames presented.
TEST(DezorRunTest, AnUnwritableCaptureDirectoryIsReportedOnce)
{
    TestEnv env;
    WriteWholeFile(env.Path("plain"), "a file, not a directory");
    const std::string frames = env.Path("plain/frames");
    Process p = Start(env, "badcapture", "400 tap ESCAPE\n", frames, false);
    ASSERT_EQ(WaitFor(p), 0);
    EXPECT_EQ(ReadWholeFile(p.stderrPath), "dezor: cannot write the frame " + frames +
                                               "/frame-00001.png; no more frames are captured\n");
}

// With no display the program does not run unseen: it says so and fails, after the usual
// shutdown (the log file is closed as ever).
TEST(DezorRunTest, WithoutADisplayItSaysSoAndFails)
{
    TestEnv env;
    Process p = Start(env, "nodisplay", "5000 tap ESCAPE\n", "", false, false);
    EXPECT_EQ(WaitFor(p), 1);
    EXPECT_EQ(ReadWholeFile(p.stderrPath),
              "dezor: no display found (DISPLAY is not set); start it from a desktop session, or "
              "set SDL_VIDEODRIVER=dummy to run without one\n");
    EXPECT_TRUE(FileExists(env.DriveC() + "/error.txt"));
}

// A window destroyed from outside (not asked to close) ends the game as a quit does: the
// usual shutdown, no X error, status 0. On a virtual X display, where the game runs on the
// X11 driver as on a desktop.
TEST(DezorRunTest, AWindowDestroyedFromOutsideEndsTheGameAsAQuit)
{
    if (!HaveXvfbRun())
        GTEST_SKIP() << "xvfb-run is not installed";
    TestEnv env;
    InstallOnTheTestsRoot(env);
    const std::string scriptPath = env.Path("long.input");
    WriteWholeFile(scriptPath, "60000 end\n");
    const std::string errPath = env.Path("destroyed.stderr");
    SavedVariable driver("SDL_VIDEODRIVER"), input("DEZOR_INPUT"), debug("DEZOR_DEBUG"),
        asan("ASAN_OPTIONS"), renderer("SDL_RENDER_DRIVER");
    unsetenv("SDL_VIDEODRIVER");
    // The virtual display has only the software GL driver, whose drawing code writes into a
    // shared-memory image that goes with the window: a frame being drawn as the window is
    // destroyed crashes inside the driver now and then, even with its drawing kept on the one
    // thread. That is the driver's own fault, not the game's; what is tested here is the game's
    // answer to the X errors that follow, which SDL's software renderer meets just the same.
    setenv("SDL_RENDER_DRIVER", "software", 1);
    // The system's GL driver is unloaded at exit and leaves allocations LeakSanitizer cannot
    // name (any run on a real display does); the leak check belongs to the headless tests.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    unsetenv("DEZOR_DEBUG");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("DEZOR_INPUT", scriptPath.c_str(), 1);

    // The shell's status is the game's; 99 when the window never came.
    const char* shell = "\"$0\" & pid=$!; \"$1\" \"Dravik Dezor\" || { kill $pid; exit 99; }; "
                        "wait $pid";
    Process p;
    p.stderrPath = errPath;
    p.pid = SpawnUnderXvfb(env, {"sh", "-c", shell, DEZOR_BINARY, X11_CLOSE_WINDOW}, errPath);
    ASSERT_GT(p.pid, 0);

    int status = WaitFor(p);
    if (status == -1)
        kill(-p.pid, SIGKILL);
    EXPECT_EQ(status, 0) << ReadWholeFile(errPath);
    EXPECT_EQ(ReadWholeFile(errPath).find("X Error"), std::string::npos);
    EXPECT_TRUE(FileExists(env.DriveC() + "/error.txt"));
}

TEST(DezorRunTest, TheDisplayShowsFramesThatACaptureSaves)
{
    TestEnv env;
    const std::string frames = env.Path("frames");
    std::filesystem::create_directories(frames);
    Process p = Start(env, "capture", "400 tap ESCAPE\n", frames);
    ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);

    std::string png = ReadWholeFile(frames + "/frame-00001.png");
    std::vector<BYTE> rgb;
    DWORD width = 0, height = 0;
    ASSERT_TRUE(DecodePng(png, rgb, width, height)) << "the first frame was saved";
    // The 640x480 display of the front end.
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
}

TEST(DezorRunTest, ASecondCopyReturnsAtOnceAndLeavesTheLogUntouched)
{
    TestEnv env;
    // The first copy runs until it is told to stop.
    Process first = Start(env, "first", "600000 end\n");
    // Its window comes up however long a busy machine takes, unless the copy ends first.
    bool up = false;
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(kHangGuardSeconds);
    while (!up && waitpid(first.pid, nullptr, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() < guard)
    {
        up = FindWindowA("Dravik Dezor", "Dravik Dezor") != nullptr;
        if (!up)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(up) << ReadWholeFile(first.stderrPath);

    const std::string logPath = env.DriveC() + "/error.txt";
    WriteWholeFile(logPath, "written while the first copy runs");

    Process second = Start(env, "second", "");
    EXPECT_EQ(WaitFor(second), 0);
    EXPECT_EQ(ReadWholeFile(second.stderrPath), "") << "the second copy reports nothing";
    EXPECT_EQ(ReadWholeFile(logPath), "written while the first copy runs");

    // An interrupt from the system ends the first copy normally.
    kill(first.pid, SIGINT);
    EXPECT_EQ(WaitFor(first), 0);
    EXPECT_EQ(FindWindowA("Dravik Dezor", "Dravik Dezor"), nullptr);
}

// The game data hook starts a game at once: the front end hands its passes to the game
// handler, whose ticks the trace records, and the input script still ends the program. Return
// held from the start starts one through the menus: the main menu's first item (the
// championship), its set-up's OK and the name shown.
TEST(DezorRunTest, AGameStartedByTheHookOrByReturnRunsUntilTheScriptEnds)
{
    struct Case
    {
        const char* name;
        const char* gameData; // nullptr: no hook
        std::string script;
    };
    const Case cases[] = {
        {"hook", "20=0,358=0x00,0x2c=0",
         std::string(kThroughTheService) + "tick 0 from go\ntick 5 end\n"},
        {"optimised", "20=1", std::string(kThroughTheService) + "tick 0 from go\ntick 5 end\n"},
        // Return held through the menus, which repeat it, to the name entry, which takes a
        // key only once the one held over its coming is let go: pressed again there.
        {"return", nullptr,
         "0 from MainMenu\n100 down RETURN\ntick 0 from ChampionshipNameEntryMenu\n"
         "tick 0 up RETURN\ntick 20 tap RETURN\n" +
             std::string(kThroughTheService) + "tick 0 from go\ntick 5 end\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestEnv env;
        const std::string trace = env.Path(std::string(c.name) + ".trace");
        SavedVariable hook("DEZOR_GAME_DATA"), tracePath("DEZOR_TRACE");
        if (c.gameData != nullptr)
            setenv("DEZOR_GAME_DATA", c.gameData, 1);
        else
            unsetenv("DEZOR_GAME_DATA");
        setenv("DEZOR_TRACE", trace.c_str(), 1);
        Process p = Start(env, c.name, c.script, "", false);
        ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
        EXPECT_EQ(ReadWholeFile(p.stderrPath), "");
        ASSERT_TRUE(FileExists(trace));
        // The screens before the stage (a championship's welcome screen, state 2, and the set-up
        // and repair screen, state 3, left with Continue), then the stage's initialisation into
        // the race, where it stays.
        const std::string lines = ReadWholeFile(trace);
        const size_t start = lines.find("state 3 next 4\nstate 4 next 5\n");
        ASSERT_NE(start, std::string::npos) << lines.substr(0, 200);
        EXPECT_NE(lines.rfind("state 3 next 3\n", start), std::string::npos) << "the service ran";
        EXPECT_EQ(lines.substr(0, start).find("state 4"), std::string::npos);
        EXPECT_EQ(lines.substr(0, start).find("state 5"), std::string::npos);
        EXPECT_NE(lines.find("state 5 next 5"), std::string::npos) << lines.substr(0, 200);
        EXPECT_EQ(lines.find("next 6"), std::string::npos);
        EXPECT_EQ(lines.find("next 8"), std::string::npos);
        EXPECT_EQ(lines.find("next 11"), std::string::npos);
    }
}

// Escape pauses the race and Shift+Q leaves the stage; a game with no stage after it (stage
// mode 3) goes back to the menus, where Return held through them and pressed again at the name
// entry starts the next one.
TEST(DezorRunTest, ShiftQInThePauseLeavesTheGameForTheMenusAndReturnStartsAnother)
{
    TestEnv env;
    const std::string trace = env.Path("again.trace");
    SavedVariable hook("DEZOR_GAME_DATA"), tracePath("DEZOR_TRACE");
    setenv("DEZOR_GAME_DATA", "358=3", 1);
    setenv("DEZOR_TRACE", trace.c_str(), 1);
    // The stage's display, 3D device and heaps are all let go on the way back: the leak check
    // of a sanitized build sees nothing left of the first game.
    // Shift and Q stay held as the game leaves (no tick is left to read their release) and are
    // let go in the menus.
    Process p = Start(env, "again",
                      std::string(kThroughTheService) +
                          "tick 0 from go\ntick 10 down ESCAPE\ntick 15 up ESCAPE\n"
                          "tick 30 down SHIFT\ntick 32 down Q\n"
                          "tick 0 from MainMenu\ntick 1 up Q\ntick 2 up SHIFT\ntick 3 down RETURN\n"
                          "tick 0 from ChampionshipNameEntryMenu\ntick 0 up RETURN\n"
                          "tick 20 tap RETURN\n" +
                          kThroughTheService + "tick 0 from go\ntick 5 end\n",
                      "", false);
    ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
    const std::string lines = ReadWholeFile(trace);
    const size_t pause = lines.find("state 5 next 10 ");
    ASSERT_NE(pause, std::string::npos) << lines.substr(0, 200);
    const size_t leave = lines.find("state 10 next 11 ", pause);
    ASSERT_NE(leave, std::string::npos) << lines.substr(pause, 300);
    const size_t over = lines.find("state 11 next 12 ", leave);
    ASSERT_NE(over, std::string::npos) << lines.substr(leave, 300);
    EXPECT_NE(lines.find("state 3 next 4", over), std::string::npos)
        << "a second game: " << lines.substr(over, 300);
}

// On the demo installation a game started by the hook loads the demo stage and races it: the
// welcome screen and the set-up screen, the stage's initialisation, then the race, where it
// stays, reporting nothing.
TEST(DezorRunTest, OnTheDemoInstallationTheGameRacesTheDemoStage)
{
    TestEnv env;
    // The reports go to standard error: the only one is the start-up's own notice.
    Process p = StartOnDemo(env, "demo", "358=0", "tick 0 from go\ntick 30 end\n");
    ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
    const std::string errors = ReadWholeFile(p.stderrPath);
    EXPECT_EQ(CountReports(errors), 1u) << errors;
    EXPECT_NE(errors.find("TRYBOOLS SHOULD NOW BE DISABLED"), std::string::npos) << errors;
    const std::string lines = ReadWholeFile(env.Path("demo.trace"));
    const size_t start = lines.find("state 3 next 4\nstate 4 next 5");
    ASSERT_NE(start, std::string::npos) << lines.substr(0, 200);
    EXPECT_EQ(lines.substr(0, start).find("state 4"), std::string::npos);
    EXPECT_EQ(lines.substr(0, start).find("state 5"), std::string::npos);
    int nRace = 0;
    for (size_t at = lines.find("\nstate 4 next 5") + 1;
         (at = lines.find('\n', at)) != std::string::npos;)
    {
        ++at;
        if (at >= lines.size())
            break;
        ASSERT_EQ(lines.compare(at, 15, "state 5 next 5 "), 0) << lines.substr(at, 100);
        ++nRace;
    }
    EXPECT_GT(nRace, 25) << "a second of the race at least";
}

// The demo race driven by the keys: the car accelerates, changes up and steers, the change-view
// key blends through the cameras, and a pause comes and goes, while the ticks run on the timer
// thread beside the frames. It reports nothing but the start-up's notice and ends cleanly (under
// ThreadSanitizer too, where any race the two threads run makes the exit status fail).
TEST(DezorRunTest, TheDemoRaceDrivenByTheKeysRunsCleanBesideItsFrames)
{
    TestEnv env;
    // The conventional pacing: the ticks on the timer thread.
    Process p = StartOnDemo(env, "driven", "358=0,20=0",
                            "tick 0 from go\n0 down UP\n25 down NUMPAD6\n30 up NUMPAD6\n"
                            "38 down NUMPAD8\n43 up NUMPAD8\n50 down LEFT\n65 up LEFT\n"
                            "75 down NUMPAD6\n80 up NUMPAD6\n100 down NUMPAD6\n105 up NUMPAD6\n"
                            "125 up UP\n130 down ESCAPE\n135 up ESCAPE\n150 down ESCAPE\n"
                            "155 up ESCAPE\n163 down UP\n200 end\n");
    ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
    const std::string errors = ReadWholeFile(p.stderrPath);
    EXPECT_EQ(CountReports(errors), 1u) << errors;
    const std::string lines = ReadWholeFile(env.Path("driven.trace"));
    EXPECT_NE(lines.find("state 5 next 10"), std::string::npos) << "the pause";
    EXPECT_NE(lines.find("state 10 next 5"), std::string::npos) << "back to the race";
}

// Greece's surfaces stage written beside the demo installation.
void AddTheSurfacesStage(const datakit::InstallSummary& demo)
{
    datakit::InstallSummary added;
    datakit::WriteSurfacesStage(added, demo.root / "disc" / "game");
}

// The drive on it, in the chase view from afar: away from the start with the wheels spinning,
// hard on the brakes on the tarmac, steered right along the wall, then left through the ford
// into the wall beyond (the script's end is the caller's).
const std::string kSurfacesDrive =
    "tick 0 from go\ntick 0 tap PRIOR\ntick 0 down UP\ntick 25 down RIGHT\n"
    "tick 45 up RIGHT\ntick 46 up UP\ntick 46 down DOWN\ntick 46 down NUMPAD0\n"
    "tick 56 up DOWN\ntick 56 up NUMPAD0\ntick 57 down UP\ntick 100 down LEFT\n"
    "tick 112 up LEFT\n";

// Greece's surfaces stage (written beside the demo installation) driven by the keys in the chase
// view from afar, the ticks on the timer thread beside the frames: the car spins its wheels away
// from the start and brakes hard on the tarmac, laying marks; steered right, it scrapes along the
// wall; steered left, it crosses the ford and runs into the wall beyond. The trace's effects
// show the marks laid on the tarmac, particles thrown on the ford and the wall scraped; the
// frames' effects (DEZOR_EFFECTS_OUT) draw particles, mark strips and sparks; the frames are
// captured, five of them as shots at ticks where the car runs along the wall at the end,
// scraping it every tick (ticks 209 to 230: then it stands against the wall and only touches it
// now and then). Each shot holds the race until its frame, so that frame shows the race as the
// shot's tick left it, and sparks thrown there are drawn two frames on, by the next shot's
// frame, however few frames a busy run draws (a shot that let the race run on would find the
// car long past its scrape when the frames lag far behind the ticks). Nothing is reported but the
// start-up's notice, and under ThreadSanitizer no access of the two threads races.
TEST(DezorRunTest, TheSurfacesStageDriveLaysMarksThrowsParticlesAndScrapesAWallWithSparks)
{
    TestEnv env;
    const std::string frames = env.Path("surfaces-frames");
    SavedVariable effectsOut("DEZOR_EFFECTS_OUT"), traceEffects("DEZOR_TRACE_EFFECTS"),
        seed("DEZOR_RANDOM_SEED");
    setenv("DEZOR_EFFECTS_OUT", env.Path("surfaces.effects").c_str(), 1);
    setenv("DEZOR_TRACE_EFFECTS", "1", 1);
    // The stage's seed fixed, the drive is the same in every run, the shots' ticks with it.
    setenv("DEZOR_RANDOM_SEED", "1", 1);
    Process p = StartOnDemo(env, "surfaces", "358=0,20=0,360=1",
                            kSurfacesDrive + "tick 214 shot scraping-1 hold\n"
                                             "tick 215 shot scraping-2 hold\n"
                                             "tick 216 shot scraping-3 hold\n"
                                             "tick 217 shot scraping-4 hold\n"
                                             "tick 218 shot scraping-5 hold\ntick 240 end\n",
                            frames, "", false, AddTheSurfacesStage);
    ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
    const std::string errors = ReadWholeFile(p.stderrPath);
    EXPECT_EQ(CountReports(errors), 1u) << errors;

    // The race's ticks: the first car's live particles, marks laid, wall scraped and surfaces.
    int nMarksOnTarmac = 0, nParticlesInTheFord = 0, nScrapes = 0, nMarks = 0;
    // Each race tick's scrape; the shots stop the race with the script's clock, so the last
    // traced tick is the script's end, tick 240.
    std::vector<int> anWall;
    const std::string trace = ReadWholeFile(env.Path("surfaces.trace"));
    for (size_t at = 0; at < trace.size();)
    {
        const size_t end = std::min(trace.find('\n', at), trace.size());
        const std::string line = trace.substr(at, end - at);
        at = end + 1;
        const size_t effects = line.find(" | effects ");
        int nState = 0, nParticles = 0, nLaid = 0, nWall = 0;
        int anSurface[4] = {};
        if (std::sscanf(line.c_str(), "state %d", &nState) != 1 || nState != 5 ||
            effects == std::string::npos ||
            std::sscanf(line.c_str() + effects, " | effects %d %d %d %d %d %d %d", &nParticles,
                        &nLaid, &nWall, &anSurface[0], &anSurface[1], &anSurface[2],
                        &anSurface[3]) != 7)
            continue;
        const bool boTarmac =
            std::all_of(std::begin(anSurface), std::end(anSurface), [](int s) { return s <= 2; });
        if (nLaid > nMarks && boTarmac)
            nMarksOnTarmac += nLaid - nMarks;
        nMarks = nLaid;
        if (std::count(std::begin(anSurface), std::end(anSurface), 80) >= 2 && nParticles > 0)
            ++nParticlesInTheFord;
        nScrapes += nWall;
        anWall.push_back(nWall);
    }
    EXPECT_GT(nMarksOnTarmac, 40) << "the wheels spun and locked on the tarmac";
    EXPECT_GT(nParticlesInTheFord, 3) << "particles thrown through the ford";
    EXPECT_GT(nScrapes, 5) << "ticks scraping a wall";
    ASSERT_GT(anWall.size(), 240u);
    for (int nTick = 214; nTick <= 218; ++nTick)
        EXPECT_EQ(anWall[anWall.size() - 1 - (240 - nTick)], 1)
            << "a shot's tick scrapes: " << nTick;

    // The frames drew them.
    int nWithParticles = 0, nWithMarks = 0, nWithSparks = 0;
    std::istringstream drawn(ReadWholeFile(env.Path("surfaces.effects")));
    for (std::string line; std::getline(drawn, line);)
    {
        int nFrame = 0, nView = 0, nParticles = 0, nQuads = 0, nSparks = 0;
        if (std::sscanf(line.c_str(), "frame %d view %d particles %d marks %d sparks %d", &nFrame,
                        &nView, &nParticles, &nQuads, &nSparks) != 5)
            continue;
        nWithParticles += nParticles > 0 ? 1 : 0;
        nWithMarks += nQuads > 0 ? 1 : 0;
        nWithSparks += nSparks > 0 ? 1 : 0;
    }
    EXPECT_GT(nWithParticles, 0);
    EXPECT_GT(nWithMarks, 0);
    EXPECT_GT(nWithSparks, 0);
    for (const char* shot : {"scraping-1", "scraping-2", "scraping-3", "scraping-4", "scraping-5"})
        EXPECT_TRUE(std::filesystem::exists(frames + "/" + shot + ".png")) << shot;
}

// The sky and the weather on three stages of the demo installation, each driven up the road
// with the weather option on, their frames captured (a shot at the start before the drive and
// two after it, looked at by hand): the storm on Indonesia's third stage draws rain in every
// frame of the race and at least one lightning flash; a clear night (the dark option) draws the
// moon and stars; New Zealand's second stage, clear by day with the sun ahead at its start,
// draws its sun and halo, and the flare's chain in the frames after one whose pixel at the sun
// showed it (the flip's sample). The stage counter keeps the selected stage at the game's start;
// no service comes before that stage, so its script passes no set-up screen. The frames' effects
// come from DEZOR_EFFECTS_OUT: per view, the weather's particles, the flash's alpha and the sky's
// sprites (the sun and halo two, the chain's elements and its glare beyond them).
TEST(DezorRunTest, TheStormTheClearNightAndTheClearDayDrawTheirSkyAndWeather)
{
    struct Case
    {
        const char* name;
        const char* gameData;
        bool boRain, boFlash, boSky;
        bool boChain; // the sun's flare: once drawn, more than half the frames draw its chain
    } kCases[] = {
        {"storm", "358=0,20=0,8=64,360=38,359=2", true, true, false, false},
        {"night", "358=0,20=0,8=64,35=128", false, false, true, false},
        {"day", "358=0,20=0,8=64,360=16,359=2", false, false, true, true},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        TestEnv env;
        const std::string frames = env.Path(std::string(c.name) + "-frames");
        SavedVariable effectsOut("DEZOR_EFFECTS_OUT");
        const std::string drawnPath = env.Path(std::string(c.name) + ".effects");
        setenv("DEZOR_EFFECTS_OUT", drawnPath.c_str(), 1);
        const std::string name = c.name;
        // The flare's chain follows the flip's sample of the sun's pixel, which only a
        // hardware device reads: the day runs on the hardware class 0, whose device is that.
        const auto onHardware = [&c](const datakit::InstallSummary& demo)
        {
            if (!c.boChain)
                return;
            std::string registry = ReadWholeFile(demo.registryFile.string());
            const size_t at = registry.find("Hardware=");
            ASSERT_NE(at, std::string::npos);
            registry.replace(at, registry.find('\n', at) - at, "Hardware=0");
            WriteWholeFile(demo.registryFile.string(), registry);
        };
        Process p = StartOnDemo(env, c.name, c.gameData,
                                "tick 0 from go\ntick 20 shot " + name +
                                    "-1\ntick 21 down UP\ntick 110 up UP\ntick 115 shot " + name +
                                    "-2\ntick 125 shot " + name + "-3\ntick 130 end\n",
                                frames, "", false, onHardware);
        ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
        const std::string errors = ReadWholeFile(p.stderrPath);
        EXPECT_EQ(CountReports(errors), 1u) << errors;
        int nLines = 0, nWithRain = 0, nWithFlash = 0, nWithSky = 0, nWithChain = 0;
        // The frames from the first that drew the chain: those before it waited for the flip's
        // sample, and a loaded machine draws few frames, so they can be most of the run.
        int nSinceChain = 0;
        std::istringstream drawn(ReadWholeFile(drawnPath));
        for (std::string line; std::getline(drawn, line);)
        {
            int nFrame = 0, nView = 0, nParticles = 0, nQuads = 0, nSparks = 0, nWeather = 0,
                nFlash = 0, nSky = 0;
            int nGlows = 0, nShadows = 0;
            if (std::sscanf(line.c_str(),
                            "frame %d view %d particles %d marks %d sparks %d glows %d shadows %d "
                            "weather %d flash %d sky %d",
                            &nFrame, &nView, &nParticles, &nQuads, &nSparks, &nGlows, &nShadows,
                            &nWeather, &nFlash, &nSky) != 10)
                continue;
            ++nLines;
            nWithRain += nWeather > 0 ? 1 : 0;
            nWithFlash += nFlash > 0 ? 1 : 0;
            nWithSky += nSky > 0 ? 1 : 0;
            nWithChain += nSky > 2 ? 1 : 0;
            nSinceChain += nWithChain > 0 ? 1 : 0;
        }
        EXPECT_GT(nLines, 0);
        EXPECT_EQ(nWithRain > nLines / 2, c.boRain) << nWithRain << " of " << nLines;
        EXPECT_EQ(nWithFlash > 0, c.boFlash) << nWithFlash;
        EXPECT_EQ(nWithSky > nLines / 2, c.boSky) << nWithSky << " of " << nLines;
        if (c.boChain)
        {
            EXPECT_GT(nWithChain, 0) << "no frame drew the chain";
            EXPECT_GT(nWithChain, nSinceChain / 2) << nWithChain << " of the " << nSinceChain
                                                   << " frames from the first with the chain";
        }
        for (int k = 1; k <= 3; ++k)
            EXPECT_TRUE(
                std::filesystem::exists(frames + "/" + name + "-" + std::to_string(k) + ".png"));
    }
}

// Each stage is raced under the sky its conditions name: New Zealand's first at dawn, its second on
// a morning, and the first by night in the dark mode, which has no sky but a black background. A
// frame shot at the start shows the sky over the road (the top of the view, left and right of the
// display's middle): warm and dim at dawn, blue by day, near black by night; none is the plain pale
// blue the view is cleared to where no sky is drawn.
TEST(DezorRunTest, EachStageIsDrawnUnderTheSkyItsConditionsName)
{
    enum Sky
    {
        kDawn,
        kMorning,
        kNight,
    };
    struct Case
    {
        const char* name;
        const char* gameData;
        Sky sky;
    } kCases[] = {
        {"dawn", "358=0,20=0,8=64,360=0", kDawn},
        {"morning", "358=0,20=0,8=64,360=16,359=2", kMorning},
        {"night", "358=0,20=0,8=64,35=128", kNight},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        TestEnv env;
        const std::string frames = env.Path(std::string(c.name) + "-frames");
        const std::string name = c.name;
        Process p = StartOnDemo(env, c.name, c.gameData,
                                "tick 0 from go\ntick 5 shot " + name + "\ntick 10 end\n", frames);
        ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
        std::vector<BYTE> rgb;
        DWORD width = 0, height = 0;
        ASSERT_TRUE(DecodePng(ReadWholeFile(frames + "/" + name + ".png"), rgb, width, height));
        ASSERT_EQ(rgb.size(), size_t{width} * height * 3);
        // The sky's band: rows 8% to 20% down, a fifth of the width either side of the middle
        // (the display's boxes stand in the corners).
        double sum[3] = {};
        int n = 0;
        for (DWORD y = height * 8 / 100; y < height * 20 / 100; ++y)
            for (DWORD x = width * 3 / 10; x < width * 7 / 10; ++x)
            {
                for (int k = 0; k < 3; ++k)
                    sum[k] += rgb[(size_t{y} * width + x) * 3 + k];
                ++n;
            }
        ASSERT_GT(n, 0);
        const double r = sum[0] / n, g = sum[1] / n, b = sum[2] / n;
        const double light = (r + g + b) / 3;
        SCOPED_TRACE(testing::Message() << "the sky's mean colour " << r << ", " << g << ", " << b);
        const double fromBackground = std::abs(r - 178) + std::abs(g - 204) + std::abs(b - 229);
        EXPECT_GT(fromBackground, 45) << "the sky is drawn";
        switch (c.sky)
        {
            case kDawn:
                EXPECT_GT(r, g) << "warm";
                EXPECT_LT(light, 150);
                EXPECT_GT(light, 60);
                break;
            case kMorning:
                EXPECT_GT(b, r + 50) << "blue";
                EXPECT_GT(light, 100);
                break;
            case kNight:
                EXPECT_LT(light, 40);
                break;
        }
    }
}

// The demo stage by night (the dark option, weather and sky on), driven and braked in the chase
// view with its ticks on the timer thread beside the frames, alone and on a split screen: the
// frames (DEZOR_EFFECTS_OUT) draw the cars' lamp glows and shadows in every view, a shot is
// captured, nothing is reported but the start-up's notice, and under ThreadSanitizer no access of
// the two threads races.
TEST(DezorRunTest, ANightRaceShowsTheCarsLampsAndShadowsInEveryView)
{
    struct Case
    {
        const char* pszName;
        const char* pszGameData;
        int nViews;
    };
    for (const Case& c : {Case{"night", "358=0,20=0,35=128,8=64", 1},
                          Case{"night-split", "358=4,20=0,35=128,8=64", 2}})
    {
        SCOPED_TRACE(c.pszName);
        TestEnv env;
        const std::string frames = env.Path(std::string(c.pszName) + "-frames");
        SavedVariable effectsOut("DEZOR_EFFECTS_OUT");
        const std::string drawnPath = env.Path(std::string(c.pszName) + ".effects");
        setenv("DEZOR_EFFECTS_OUT", drawnPath.c_str(), 1);
        Process p = StartOnDemo(env, c.pszName, c.pszGameData,
                                "tick 0 from go\ntick 0 down UP\ntick 40 up UP\n"
                                "tick 40 down DOWN\ntick 70 shot braking\ntick 80 end\n",
                                frames);
        ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
        const std::string errors = ReadWholeFile(p.stderrPath);
        EXPECT_EQ(CountReports(errors), 1u) << errors;
        int anGlows[2] = {}, anShadows[2] = {};
        std::istringstream drawn(ReadWholeFile(drawnPath));
        for (std::string line; std::getline(drawn, line);)
        {
            int nFrame = 0, nView = 0, nParticles = 0, nQuads = 0, nSparks = 0, nGlows = 0,
                nShadows = 0;
            if (std::sscanf(line.c_str(),
                            "frame %d view %d particles %d marks %d sparks %d glows %d shadows %d",
                            &nFrame, &nView, &nParticles, &nQuads, &nSparks, &nGlows,
                            &nShadows) != 7 ||
                nView < 0 || nView > 1)
                continue;
            anGlows[nView] += nGlows > 0 ? 1 : 0;
            anShadows[nView] += nShadows > 0 ? 1 : 0;
        }
        for (int v = 0; v < c.nViews; ++v)
        {
            EXPECT_GT(anGlows[v], 0) << "view " << v;
            EXPECT_GT(anShadows[v], 0) << "view " << v;
        }
        EXPECT_TRUE(std::filesystem::exists(frames + "/braking.png"));
    }
}

// The demo stage by night at 640x480, driven up the road and then braked in the chase view: the
// shot while it brakes, past the line a little after the start that a timed event would take,
// shows the car's lamps lit and glowing. The camera behind the car keeps its tail in the lower
// middle of the view; there, by night, nothing but the lamps' glows is nearly white.
TEST(DezorRunTest, ANightCarsLampsGlowInTheChaseViewWhileItBrakes)
{
    TestEnv env;
    const std::string frames = env.Path("glows-frames");
    Process p = StartOnDemo(env, "glows", "11=2,358=0,20=0,35=128,8=64",
                            "tick 0 from go\ntick 0 down UP\ntick 40 up UP\n"
                            "tick 40 down DOWN\ntick 55 shot braking hold\ntick 60 end\n",
                            frames);
    ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
    std::vector<BYTE> rgb;
    DWORD w = 0, h = 0;
    ASSERT_TRUE(DecodePng(ReadWholeFile(frames + "/braking.png"), rgb, w, h));
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(h, 480u);
    // The car's tail: the middle two fifths across, from 0.6 to 0.9 of the height down.
    int nBright = 0, nPixels = 0;
    for (DWORD y = h * 6 / 10; y < h * 9 / 10; ++y)
        for (DWORD x = w * 3 / 10; x < w * 7 / 10; ++x, ++nPixels)
        {
            const BYTE* px = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            nBright += px[0] + px[1] + px[2] >= 330 ? 1 : 0;
        }
    EXPECT_GT(nBright, nPixels / 200) << "glow pixels about the car's lamps";
}

// The states a trace passed through (those that ticked and the last one next), each once, in
// the order first reached.
std::vector<int> StatesReached(const std::string& trace)
{
    std::vector<int> states;
    for (size_t at = 0; at < trace.size();)
    {
        int anStates[2] = {-1, -1};
        if (std::sscanf(trace.c_str() + at, "state %d next %d", &anStates[0], &anStates[1]) == 2)
            for (int nState : anStates)
                if (std::find(states.begin(), states.end(), nState) == states.end())
                    states.push_back(nState);
        const size_t next = trace.find('\n', at);
        at = next == std::string::npos ? trace.size() : next + 1;
    }
    return states;
}

// The first player's stage time in hundredths from the results, or -1.
int StageTime(const TestEnv& env, const std::string& name)
{
    int nTime = -1;
    std::sscanf(ReadWholeFile(env.Path(name + ".results")).c_str(), "%d", &nTime);
    return nTime;
}

// A player on one traced tick: the state that ticked, its car's x and z (in units) and its
// progress: the next cat's eye, the last split passed (-1 before the first), its place in the
// field there (100 before any) and the time the split is compared with.
struct Progress
{
    int state = -1;
    double x = 0.0, z = 0.0;
    int head = -1, split = -1, place = -1;
    uint32_t reference = 0;
};

// The progress of player nPlayer (0 or 1) on every traced tick that has it, whatever other
// sections its line has.
std::vector<Progress> PlayerProgress(const std::string& trace, int nPlayer = 0)
{
    const std::string carTag = " | car " + std::to_string(nPlayer) + " ";
    const std::string progressTag = " | progress " + std::to_string(nPlayer) + " ";
    std::vector<Progress> ticks;
    for (size_t at = 0; at < trace.size();)
    {
        const size_t end = std::min(trace.find('\n', at), trace.size());
        const std::string line = trace.substr(at, end - at);
        at = end + 1;
        const size_t car = line.find(carTag), progress = line.find(progressTag);
        Progress p;
        int nX = 0, nZ = 0;
        if (car == std::string::npos || progress == std::string::npos ||
            std::sscanf(line.c_str(), "state %d", &p.state) != 1 ||
            std::sscanf(line.c_str() + car, " | car %*d %d %*d %d", &nX, &nZ) != 2 ||
            std::sscanf(line.c_str() + progress, " | progress %*d %d %d %d %u", &p.head, &p.split,
                        &p.place, &p.reference) != 4)
            continue;
        p.x = nX / 65536.0;
        p.z = nZ / 65536.0;
        ticks.push_back(p);
    }
    return ticks;
}

// The first tick and each tick whose split differs from the tick before.
std::vector<Progress> SplitChanges(const std::vector<Progress>& ticks)
{
    std::vector<Progress> changes;
    for (const Progress& p : ticks)
        if (changes.empty() || p.split != changes.back().split)
            changes.push_back(p);
    return changes;
}

// The splits of a whole stage in the order a car passes them: the start, the seven between, the
// finish.
const std::vector<int> kEverySplit = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8};
// No reference time at a split.
constexpr uint32_t kNoReference = 1000000000u;

// The split points' places along the road, in the order the stage is driven: the chain's first
// cat's eye, the split lines, its last one (the finish line).
std::vector<double> SplitZ(bool boReversed)
{
    std::vector<double> z = {datakit::kDemoCatsEyeFirstZ};
    z.insert(z.end(), datakit::kDemoSplitZ.begin(), datakit::kDemoSplitZ.end());
    z.push_back(datakit::kDemoFinishZ);
    if (boReversed)
        std::reverse(z.begin(), z.end());
    return z;
}

// A drive's progress, split by split: the splits come in the stage's order, each once and never
// back, each passed where its cat's eye lies along the road (just past it in the way of
// travel), and the stage ends only after the finish, which was passed in the race.
void ExpectEverySplitInOrder(const std::vector<Progress>& ticks, bool boReversed)
{
    const std::vector<Progress> changes = SplitChanges(ticks);
    std::vector<int> splits;
    for (const Progress& p : changes)
        splits.push_back(p.split);
    ASSERT_EQ(splits, kEverySplit);
    const std::vector<double> at = SplitZ(boReversed);
    for (size_t k = 1; k < changes.size(); ++k)
    {
        SCOPED_TRACE("split " + std::to_string(changes[k].split));
        const double past = boReversed ? at[k - 1] - changes[k].z : changes[k].z - at[k - 1];
        EXPECT_GE(past, -1.5) << "passed at z " << changes[k].z;
        EXPECT_LE(past, 2.5) << "passed at z " << changes[k].z;
    }
    EXPECT_EQ(changes.back().state, 5) << "the finish is passed in the race";
    const auto ended =
        std::find_if(ticks.begin(), ticks.end(), [](const Progress& p) { return p.state == 8; });
    ASSERT_NE(ended, ticks.end()) << "the stage ended";
    EXPECT_EQ(ended->split, 8) << "the stage ends after its finish";
}

// The rivals' stage totals a stage's load logged ("Player NN: T"), those that race (not -1).
std::vector<int> RivalTotals(const std::string& log)
{
    std::vector<int> totals;
    for (size_t at = 0; (at = log.find("Player ", at)) != std::string::npos; ++at)
    {
        int nEntry = -1, nTotal = -1;
        if (std::sscanf(log.c_str() + at, "Player %d: %d", &nEntry, &nTotal) == 2 && nTotal >= 0)
            totals.push_back(nTotal);
    }
    return totals;
}

// A drive of the whole stage (the other way with boReversed) against the field: the splits in
// order; from the first split on the player has a place, and from the second a real time to
// compare with; at the finish that time is the best rival's stage total, and the player's place
// is that of the stage time among the rivals' totals.
void ExpectTheFieldAtEverySplit(const std::string& trace, const std::string& log, int nStageTime,
                                bool boReversed)
{
    const std::vector<Progress> ticks = PlayerProgress(trace);
    ExpectEverySplitInOrder(ticks, boReversed);
    for (const Progress& p : ticks)
    {
        if (p.split < 0)
            continue;
        ASSERT_LT(p.place, 16) << "a place in the field of 16 at split " << p.split;
    }
    for (const Progress& p : SplitChanges(ticks))
    {
        if (p.split < 1)
            continue;
        EXPECT_LT(p.reference, kNoReference) << "split " << p.split;
    }
    const std::vector<int> totals = RivalTotals(log);
    ASSERT_GE(totals.size(), 7u) << "the rivals' totals are logged: " << log.substr(0, 2000);
    const Progress finish = SplitChanges(ticks).back();
    ASSERT_EQ(finish.split, 8);
    EXPECT_EQ(finish.reference,
              static_cast<uint32_t>(*std::min_element(totals.begin(), totals.end())))
        << "the best rival's total";
    const auto nAhead =
        std::count_if(totals.begin(), totals.end(), [&](int t) { return t < nStageTime; });
    const auto nLevel =
        std::count_if(totals.begin(), totals.end(), [&](int t) { return t <= nStageTime; });
    EXPECT_GE(finish.place, nAhead) << "stage time " << nStageTime;
    EXPECT_LE(finish.place, nLevel) << "stage time " << nStageTime;
}

// The demo stage driven with the keys from the lights to the finish, twice. The script's keys
// count the ticks from the lights going out, so the drive does not depend on how long the
// loading took or how the ticks were timed: both runs drive the plan's drive and finish in its
// time. The stage's random numbers (the engine's rev sweep before the start draws one) are the
// plan's. The first run's trace follows the player through the stage's splits, and its log
// holds the field's made-up stage totals, against which the player is placed.
// The field after the stage as the results hook writes it, below the players' times: each
// player's places ("places p stage rally championship") and each entrant ("entrant e total
// points-by-rally... wins").
struct FieldResults
{
    std::vector<std::array<int, 3>> places;
    std::vector<int> totals;
    std::vector<std::array<int, 8>> points;
};

FieldResults ReadFieldResults(const std::string& text)
{
    FieldResults r;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        std::array<int, 3> place{};
        int p = 0, e = 0, total = 0, wins = 0;
        std::array<int, 8> points{};
        if (std::sscanf(line.c_str(), "places %d %d %d %d", &p, &place[0], &place[1], &place[2]) ==
            4)
            r.places.push_back(place);
        else if (std::sscanf(line.c_str(), "entrant %d %d %d %d %d %d %d %d %d %d %d", &e, &total,
                             &points[0], &points[1], &points[2], &points[3], &points[4], &points[5],
                             &points[6], &points[7], &wins) == 11)
        {
            r.totals.push_back(total);
            r.points.push_back(points);
        }
    }
    return r;
}

TEST(DezorRunTest, TheDemoStageIsDrivenWithTheKeysFromTheLightsToTheFinish)
{
    TestEnv env;
    SavedVariable seed("DEZOR_RANDOM_SEED");
    setenv("DEZOR_RANDOM_SEED", "1", 1);
    const DrivePlan plan = PlanDrive(env);
    ASSERT_GT(plan.nFinishTicks, 0) << ReadWholeFile(env.Path("plan.stderr"));
    // After the finish the stage ends (the drive sets the stage's record), the game returns to
    // the front end, and the script's end closes the program.
    const std::string script = plan.script + kThroughTheRecordsScreens + kEndWhenHandedBack;
    // The shortest time the stage's road allows the plan's cruising speed (0.9 a tick), from
    // the start at 22.5 to the finish at 1230, in hundredths.
    const int nFastest = static_cast<int>((1230.0 - 22.5) / (0.9 * 25) * 100);
    int anTimes[2] = {-1, -1};
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run == 0 ? "the first run" : "the second run");
        const std::string name = run == 0 ? "drive" : "again";
        // The second run is the rally's last stage (a rally of one stage): its field scores.
        Process p =
            StartOnDemo(env, name, run == 0 ? "20=0" : "20=0,357=1", script, "", "", run == 0);
        ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
        const std::string errors = ReadWholeFile(p.stderrPath);
        EXPECT_EQ(CountReports(errors), 1u) << errors;
        EXPECT_EQ(StatesReached(ReadWholeFile(env.Path(name + ".trace"))),
                  (std::vector<int>{3, 4, 5, 8, 11, 12}));
        anTimes[run] = StageTime(env, name);
        // The stage clock counts hundredths, four a tick.
        EXPECT_GE(anTimes[run], nFastest);
        EXPECT_NEAR(anTimes[run], plan.nFinishTicks * 4, 5 * 4);
        if (run == 0)
            ExpectTheFieldAtEverySplit(ReadWholeFile(env.Path(name + ".trace")), DemoLog(env),
                                       anTimes[run], false);
        // The player's places among the sixteen, and the field's totals: the rally's first stage
        // makes each racing entrant's total its stage time.
        const std::string results = ReadWholeFile(env.Path(name + ".results"));
        const FieldResults field = ReadFieldResults(results);
        ASSERT_EQ(field.places.size(), 1u);
        ASSERT_EQ(field.totals.size(), 16u);
        for (int place : field.places[0])
        {
            EXPECT_GE(place, 1);
            EXPECT_LE(place, 16);
        }
        EXPECT_EQ(std::count(field.totals.begin(), field.totals.end(), anTimes[run]), 1)
            << "the player's total is the stage time\n"
            << results;
        // Points only at a rally's end: 10, 6, 4, 3, 2 and 1 to the first six of the rally.
        int nPoints = 0, nScorers = 0;
        for (const auto& points : field.points)
        {
            nPoints += std::accumulate(points.begin(), points.end(), 0);
            nScorers += points[0] > 0;
        }
        EXPECT_EQ(nPoints, run == 0 ? 0 : 26);
        EXPECT_EQ(nScorers, run == 0 ? 0 : 6);
    }
    EXPECT_NEAR(anTimes[1], anTimes[0], 5 * 4) << "the second run finishes within a few ticks";
}

// The player's times at the nine splits as the results hook writes them ("splits P T0 ... T8"),
// none when the line is missing.
std::vector<int> SplitTimes(const std::string& results, int nPlayer = 0)
{
    const std::string tag = "splits " + std::to_string(nPlayer) + " ";
    std::istringstream in(results);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(tag, 0) == 0)
        {
            std::istringstream words(line.substr(tag.size()));
            std::vector<int> times;
            for (int nTime = 0; words >> nTime;)
                times.push_back(nTime);
            return times;
        }
    return {};
}

// The race's ticks in a trace: how many the race state (5) ticked, and the traced tick (counted
// from the first traced line) on which it went on to another state; -1 when it never did.
std::pair<int, int> RaceTicks(const std::string& trace)
{
    int nTicks = 0, nLine = 0, nLeft = -1;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line); ++nLine)
    {
        int nState = -1, nNext = -1;
        if (std::sscanf(line.c_str(), "state %d next %d", &nState, &nNext) != 2 || nState != 5)
            continue;
        ++nTicks;
        if (nNext != 5 && nLeft < 0)
            nLeft = nLine;
    }
    return {nTicks, nLeft};
}

// The demo drive on the smallest screen and on the largest: the large screen's frames come
// fewer to a tick than the small one's, but the ticks alone decide the race. Each split is taken
// by the tick that passes it and the race ends on the tick the finish hold runs out, so both
// drives race as many ticks, leave the race on the same traced tick and keep the same times at
// every split: growing split by split from the start line to the finish, where the split is the
// stage time.
TEST(DezorRunTest, TheDemoDriveKeepsTheSameSplitTimesAtEveryScreenSize)
{
    TestEnv env;
    SavedVariable seed("DEZOR_RANDOM_SEED");
    setenv("DEZOR_RANDOM_SEED", "1", 1);
    const DrivePlan plan = PlanDrive(env);
    ASSERT_GT(plan.nFinishTicks, 0) << ReadWholeFile(env.Path("plan.stderr"));
    const std::string script = plan.script + kThroughTheRecordsScreens + kEndWhenHandedBack;
    struct Run
    {
        const char* name;
        const char* gameData;
    };
    const Run runs[] = {{"small", "20=0,11=0"}, {"large", "20=0,11=3"}};
    std::vector<int> firstSplits;
    std::pair<int, int> firstRace{-1, -1};
    for (const Run& r : runs)
    {
        SCOPED_TRACE(r.name);
        const std::string name = r.name;
        Process p = StartOnDemo(env, name, r.gameData, script);
        ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
        const std::pair<int, int> race = RaceTicks(ReadWholeFile(env.Path(name + ".trace")));
        EXPECT_GT(race.first, plan.nFinishTicks);
        EXPECT_GE(race.second, 0) << "the race was left";
        const std::string results = ReadWholeFile(env.Path(name + ".results"));
        const std::vector<int> splits = SplitTimes(results);
        ASSERT_EQ(splits.size(), 9u) << results;
        EXPECT_GT(splits[0], 0) << "the start line lies ahead of the car";
        for (size_t k = 1; k < splits.size(); ++k)
            EXPECT_GT(splits[k], splits[k - 1]) << "split " << k;
        EXPECT_EQ(splits.back(), StageTime(env, name)) << "the finish";
        if (firstSplits.empty())
        {
            firstSplits = splits;
            firstRace = race;
            continue;
        }
        EXPECT_EQ(race, firstRace) << "the race's ticks and the tick it was left on";
        EXPECT_EQ(splits, firstSplits);
    }
}

// With the reversed-stage option the stage is run the other way: the cars start at the road's
// far end (the start positions' second set) and the chain is turned round, so a drive down the
// road passes the split points in order from the finish line to the first cat's eye, at falling
// z, and finishes there, placed against the field at each. The stage's set-up takes the game's
// option bits from the record's, so the option is turned on in the configuration file the program
// starts with (byte 45, bit 3).
TEST(DezorRunTest, TheReversedDemoStageIsDrivenFromItsFarEndToItsStart)
{
    TestEnv env;
    SavedVariable seed("DEZOR_RANDOM_SEED");
    setenv("DEZOR_RANDOM_SEED", "1", 1);
    const DrivePlan plan = PlanDrive(env, "plan", "", 0, "", "", true);
    ASSERT_GT(plan.nFinishTicks, 0) << ReadWholeFile(env.Path("plan.stderr"));
    InstallDemoCopy(env.Path("demo"));
    datakit::WriteConfigFile(env.Path("demo/c/Dezor/save/diVevov.cfg"), "45=8");
    // The reversed stage sets no record: Return on the stage times, the rally standings and
    // continue.
    Process p =
        StartOnDemo(env, "reversed", "20=0",
                    plan.script + ThroughTheEndScreens("RRR") + kEndWhenHandedBack, "", "", true);
    ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
    const std::string errors = ReadWholeFile(p.stderrPath);
    EXPECT_EQ(CountReports(errors), 1u) << errors;
    const std::string trace = ReadWholeFile(env.Path("reversed.trace"));
    EXPECT_EQ(StatesReached(trace), (std::vector<int>{3, 4, 5, 8, 11, 12}));
    const int nTime = StageTime(env, "reversed");
    EXPECT_NEAR(nTime, plan.nFinishTicks * 4, 5 * 4);

    const std::vector<Progress> ticks = PlayerProgress(trace);
    ASSERT_FALSE(ticks.empty());
    EXPECT_NEAR(ticks.front().z, datakit::kDemoReverseStartZ, 1.0) << "the far end's start";
    ExpectTheFieldAtEverySplit(trace, DemoLog(env), nTime, true);
}

// The configuration file, "save\diVevov.cfg" under the hard-disk root (C:\Dezor in the demo
// installation): the whole settings record. Its layout: player 1's record at 52 (its name
// first), with the repairable parts 110 and the damage percentages 125 bytes into it, and the
// network block at 388.
constexpr size_t kConfigSize = 7712;
constexpr size_t kPlayer1 = 52, kNameSize = 12, kRepairs = 110, kDamage = 125, kDamageValues = 13;
constexpr size_t kRepairParts = 5, kNetworkBlock = 388;

std::string ConfigFile(const TestEnv& env)
{
    return env.Path("demo/c/Dezor/save/diVevov.cfg");
}

// A stage driven into a wall and on to the finish: the game takes the damage back, and the
// quit from the main menu keeps the record on disk with it. A second run
// takes that file: the name the test gave player 1 and the damage come back in the file it
// writes before its own game, whose network block is cleared again as every loading clears it.
TEST(DezorRunTest, TheConfigurationFileKeepsADrivesDamageForTheNextRun)
{
    TestEnv env;
    // The plan and the program start the stage with the same random numbers: the same drive,
    // the same knock.
    SavedVariable seed("DEZOR_RANDOM_SEED");
    setenv("DEZOR_RANDOM_SEED", "1", 1);
    const DrivePlan plan = PlanDrive(env, "plan", "", 0, "100");
    ASSERT_GT(plan.nFinishTicks, 0) << ReadWholeFile(env.Path("plan.stderr"));
    ASSERT_EQ(plan.damage.size(), kDamageValues);
    ASSERT_GT(*std::max_element(plan.damage.begin(), plan.damage.end()), 0)
        << "the knock damaged the car";

    // The quit menu saves and ends the program; the script's own end comes later.
    Process p = StartOnDemo(env, "knocked", "20=0",
                            plan.script + kThroughTheRecordsScreens + kQuitFromTheMainMenu +
                                "tick 400 end\n");
    ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
    EXPECT_EQ(CountReports(ReadWholeFile(p.stderrPath)), 1u) << ReadWholeFile(p.stderrPath);
    EXPECT_NEAR(StageTime(env, "knocked"), plan.nFinishTicks * 4, 5 * 4) << "the stage finished";
    std::string file = ReadWholeFile(ConfigFile(env));
    ASSERT_EQ(file.size(), kConfigSize);
    const std::string damage = file.substr(kPlayer1 + kDamage, kDamageValues);
    int nWorst = 0;
    for (size_t v = 0; v < kDamageValues; ++v)
    {
        const int nPercent = static_cast<uint8_t>(damage[v]);
        EXPECT_NEAR(nPercent, plan.damage[v], 1) << "damage value " << v;
        nWorst = std::max(nWorst, nPercent);
    }
    EXPECT_GT(nWorst, 0);
    // Each repairable part: its cost, its condition (out of 100) and its condition at the start.
    int nWorn = 0;
    for (size_t r = 0; r < kRepairParts; ++r)
        nWorn += static_cast<uint8_t>(file[kPlayer1 + kRepairs + 3 * r + 1]) < 100;
    EXPECT_GT(nWorn, 0) << "the damage shows in the repairable parts";

    const std::string name("LOADED\0\0\0\0\0\0", kNameSize);
    file.replace(kPlayer1, kNameSize, name);
    file[kNetworkBlock] = 0x55;
    WriteWholeFile(ConfigFile(env), file);
    // The game's start saves the record; the program closes once the race has begun.
    Process q = StartOnDemo(env, "next", "20=0", "tick 0 from go\ntick 1 end\n");
    ASSERT_EQ(WaitFor(q), 0) << ReadWholeFile(q.stderrPath);
    const std::string again = ReadWholeFile(ConfigFile(env));
    ASSERT_EQ(again.size(), kConfigSize);
    EXPECT_EQ(again[kNetworkBlock], 0) << "the file was written again";
    EXPECT_EQ(again.substr(kPlayer1, kNameSize), name);
    EXPECT_EQ(again.substr(kPlayer1 + kDamage, kDamageValues), damage);
}

// The attract demo keeps its hands off the configuration file: started as the tests start it,
// it runs and leaves none.
TEST(DezorRunTest, TheAttractDemoWritesNoConfigurationFile)
{
    TestEnv env;
    Process p = StartOnDemo(env, "attract", "0=1,20=0", "tick 0 from demo\ntick 5 end\n");
    ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
    EXPECT_NE(ReadWholeFile(env.Path("attract.trace")).find("state 8 next 8"), std::string::npos)
        << "the demo ran";
    EXPECT_FALSE(FileExists(ConfigFile(env)));
}

// The cars' columns of every traced tick that has cars.
std::vector<std::string> CarLines(const std::string& trace)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < trace.size();)
    {
        const size_t end = std::min(trace.find('\n', at), trace.size());
        const size_t bar = trace.find('|', at);
        if (bar < end)
            lines.push_back(trace.substr(bar, end - bar));
        at = end + 1;
    }
    return lines;
}

// Busy loops on every processor the test may run on (all of the machine's, or those taskset or
// a container gives it), until the hog goes or a minute and a half has passed.
class CpuHog
{
public:
    CpuHog()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        cpu_set_t set;
        CPU_ZERO(&set);
        const int n = sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set))
                                                                   : 1;
        for (int i = 0; i < n; ++i)
            threads_.emplace_back(
                [this, until]
                {
                    volatile uint64_t spin = 0;
                    while (!stop_.load() && std::chrono::steady_clock::now() < until)
                        for (int k = 0; k < 100000; ++k)
                            spin = spin + 1;
                });
    }
    ~CpuHog()
    {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// The drive is timed in ticks, so its trace is the same bytes however fast the program's clocks
// run and however busy the machine is: at the normal rate, eight times faster, and eight times
// faster beside busy loops on every core. The script ends 50 ticks past the plan's finish,
// which the trace records last (the program is then on its way out).
TEST(DezorRunTest, TheDemoDriveTracesTheSameAtAnyClockRateAndAnyLoad)
{
    TestEnv env;
    SavedVariable planSeed("DEZOR_RANDOM_SEED");
    setenv("DEZOR_RANDOM_SEED", "1", 1);
    const DrivePlan plan = PlanDrive(env);
    ASSERT_GT(plan.nFinishTicks, 0) << ReadWholeFile(env.Path("plan.stderr"));
    const std::string script =
        plan.script + "tick " + std::to_string(plan.nFinishTicks + 50) + " end\n";
    struct Run
    {
        const char* name;
        const char* rate;
        bool hog;
    };
    const Run runs[] = {{"rate1", "1", false}, {"rate8", "8", false}, {"hogged", "8", true}};
    std::string first;
    for (const Run& r : runs)
    {
        SCOPED_TRACE(r.name);
        SavedVariable rate("DEZOR_CLOCK_RATE"), seed("DEZOR_RANDOM_SEED");
        setenv("DEZOR_CLOCK_RATE", r.rate, 1);
        setenv("DEZOR_RANDOM_SEED", "1", 1);
        std::optional<CpuHog> hog;
        if (r.hog)
            hog.emplace();
        Process p = StartOnDemo(env, r.name, "20=0", script);
        ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
        hog.reset();
        const std::string trace = ReadWholeFile(env.Path(std::string(r.name) + ".trace"));
        const std::vector<std::string> cars = CarLines(trace);
        ASSERT_GT(cars.size(), static_cast<size_t>(plan.nFinishTicks)) << "the drive was traced";
        if (first.empty())
            first = trace;
        else
            EXPECT_TRUE(trace == first) << "the trace differs from the first run's";
    }
}

// The traced ticks' columns with the effects' own left out: what the simulation decides.
std::vector<std::string> WithoutEffects(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& line : lines)
        out.push_back(line.substr(0, line.find(" | effects ")));
    return out;
}

// The first traced tick two runs differ on, or "" when they agree.
std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    if (a == b)
        return "";
    const auto differ = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return "traced tick " + std::to_string(differ.first - a.begin()) + ":\n" +
           (differ.first != a.end() ? *differ.first : "(none)") + "\n" +
           (differ.second != b.end() ? *differ.second : "(none)");
}

// The surfaces stage's drive, its random numbers fixed, with its wheel effects on at two clock
// rates and off: at the slower rate the frames run several times for each tick, at the faster
// about once, so the frames' share of the effects (particles placed between ticks, sparks
// thrown from the ticks' wall impacts, marks copied for drawing) falls between other ticks.
// With the effects on, the traces agree line for line: the cars, their progress and the ticks'
// own effects (live particles, marks laid, the wall scraped, the wheels' surfaces). With them
// off, the cars and their progress are the same: nothing of the effects reaches the simulation.
TEST(DezorRunTest, TheSurfacesStageDriveTracesTheSameWithOrWithoutItsEffectsAtAnyClockRate)
{
    SavedVariable traceEffects("DEZOR_TRACE_EFFECTS"), seed("DEZOR_RANDOM_SEED");
    setenv("DEZOR_TRACE_EFFECTS", "1", 1);
    setenv("DEZOR_RANDOM_SEED", "1", 1);
    struct Run
    {
        const char* name;
        const char* rate;
        const char* config; // entries of the configuration file the run starts with, over the
                            // data kit's defaults
    };
    // The effects go off in the last run with the 3D bitmaps they are drawn as: the
    // configuration's graphics byte (16) at the defaults' 0xD4 less bit 7. (The secret mode's
    // option, which also turns them off, changes the ground the cars drive on.)
    const Run runs[] = {
        {"on-rate2", "2", ""}, {"on-rate16", "16", ""}, {"off-rate16", "16", "16=84"}};
    std::vector<std::string> on;
    for (const Run& r : runs)
    {
        SCOPED_TRACE(r.name);
        // Each run on a fresh installation: what a first start leaves in the registry turns
        // the effects off for the next.
        TestEnv env;
        SavedVariable clock("DEZOR_CLOCK_RATE");
        setenv("DEZOR_CLOCK_RATE", r.rate, 1);
        Process p = StartOnDemo(
            env, r.name, "358=0,20=0,360=1", kSurfacesDrive + "tick 240 end\n", "", "", false,
            [&env, &r](const datakit::InstallSummary& demo)
            {
                AddTheSurfacesStage(demo);
                datakit::WriteConfigFile(env.Path("demo/c/Dezor/save/diVevov.cfg"), r.config);
            });
        ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
        const std::vector<std::string> lines =
            CarLines(ReadWholeFile(env.Path(r.name + std::string(".trace"))));
        const bool boParticles =
            std::any_of(lines.begin(), lines.end(),
                        [](const std::string& line)
                        {
                            return line.find(" | effects 0 ") == std::string::npos &&
                                   line.find(" | effects ") != std::string::npos;
                        });
        const bool boOn = std::string(r.name).starts_with("on");
        EXPECT_EQ(boParticles, boOn) << "particles thrown with the effects on, none with them off";
        if (on.empty())
            on = lines;
        else if (boOn)
            EXPECT_EQ(FirstDifference(on, lines), "");
        else
            EXPECT_EQ(FirstDifference(WithoutEffects(on), WithoutEffects(lines)), "");
    }
}

// The sound of a race as DEZOR_AUDIO_OUT writes it: 16-bit stereo at 22,050 Hz, one game tick's
// 882 frames (25 ticks a second) for each tick the trace holds, in the trace's order, after
// whatever the front end's ticks wrote before the game's first.
constexpr double kRaceSoundRate = 22050;
constexpr size_t kRaceTickFrames = 882;

// The frames of each traced tick of a run whose script ended in the game (nothing written after
// its last tick); empty when the sound is shorter than the trace.
std::vector<std::vector<double>> TickSounds(const std::string& trace,
                                            const std::vector<double>& sound)
{
    const size_t nTicks = static_cast<size_t>(std::count(trace.begin(), trace.end(), '\n'));
    if (sound.size() < nTicks * kRaceTickFrames)
        return {};
    const size_t nFirst = sound.size() - nTicks * kRaceTickFrames;
    std::vector<std::vector<double>> ticks;
    for (size_t n = 0; n < nTicks; ++n)
    {
        const auto from = sound.begin() + static_cast<std::ptrdiff_t>(nFirst + n * kRaceTickFrames);
        ticks.emplace_back(from, from + static_cast<std::ptrdiff_t>(kRaceTickFrames));
    }
    return ticks;
}

// A traced tick and what it sounded like: the state that ticked, the car's z, the level, and
// the strongest pitch of the demo car's mid pair (set 0: its samples' band from their own pitch
// to four times it) over the tick and its neighbours.
struct HeardTick
{
    int state = -1;
    double z = 0.0;
    double level = 0.0;
    double pitch = 0.0;
    std::vector<double> frames;
};

std::vector<HeardTick> HeardTicks(const std::string& trace, const std::vector<double>& sound)
{
    const std::vector<std::vector<double>> frames = TickSounds(trace, sound);
    std::vector<HeardTick> ticks;
    for (size_t at = 0; at < trace.size() && ticks.size() < frames.size();)
    {
        const size_t end = std::min(trace.find('\n', at), trace.size());
        HeardTick t;
        std::sscanf(trace.c_str() + at, "state %d", &t.state);
        const size_t car = trace.find(" | car 0 ", at);
        int nX = 0, nY = 0, nZ = 0;
        if (car < end && std::sscanf(trace.c_str() + car, " | car 0 %d %d %d", &nX, &nY, &nZ) == 3)
            t.z = nZ / 65536.0;
        t.frames = frames[ticks.size()];
        t.level = sound::Rms(t.frames);
        ticks.push_back(t);
        at = end + 1;
    }
    const double lo = datakit::EngineLoopHertz(0, 2) - 5;
    const double hi = 4 * datakit::EngineLoopHertz(0, 3) + 5;
    for (size_t n = 0; n < ticks.size(); ++n)
    {
        std::vector<double> around;
        for (size_t k = n > 0 ? n - 1 : 0; k <= n + 1 && k < ticks.size(); ++k)
            around.insert(around.end(), ticks[k].frames.begin(), ticks[k].frames.end());
        ticks[n].pitch = sound::PitchBetween(around, lo, hi, kRaceSoundRate);
    }
    return ticks;
}

// The demo drive heard (DEZOR_AUDIO_OUT), the car's engine from its records. Before the race
// nothing sounds at the engine's pitches; the race's first ticks, while the car model's start
// waits, sound the ignition at its own pitch; the lights out and the car driven off, the mid
// pair's pitch climbs from near the samples' own to near four times it before the first change
// up, and rises again through each gear after a drop at each change. Past the plan's end
// Escape pauses the race, which silences the car, and Escape resumes it, which brings it back.
TEST(DezorRunTest, TheDemoDriveIsHeardFromTheIgnitionThroughEachGearAndThePause)
{
    TestEnv env;
    SavedVariable seed("DEZOR_RANDOM_SEED"), audioOut("DEZOR_AUDIO_OUT");
    setenv("DEZOR_RANDOM_SEED", "1", 1);
    const DrivePlan plan = PlanDrive(env, "plan", "", 0, "", "", false, "700");
    ASSERT_GT(plan.nFinishTicks, 0) << ReadWholeFile(env.Path("plan.stderr"));
    const std::string soundPath = env.Path("heard.wav");
    setenv("DEZOR_AUDIO_OUT", soundPath.c_str(), 1);
    const std::string script = plan.script + "tick " + std::to_string(plan.nFinishTicks + 5) +
                               " tap ESCAPE\ntick 0 from pause\ntick 30 tap ESCAPE\n"
                               "tick 70 end\n";
    Process p = StartOnDemo(env, "heard", "20=0", script);
    ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
    EXPECT_EQ(CountReports(ReadWholeFile(p.stderrPath)), 1u) << ReadWholeFile(p.stderrPath);

    const std::string trace = ReadWholeFile(env.Path("heard.trace"));
    const std::vector<HeardTick> ticks =
        HeardTicks(trace, sound::ReadStereoAsMono(soundPath, kRaceSoundRate));
    ASSERT_GT(ticks.size(), static_cast<size_t>(plan.nFinishTicks)) << "a tick of sound a tick";
    std::string heard;
    for (size_t n = 0; n < ticks.size(); ++n)
        heard += std::to_string(n) + ": state " + std::to_string(ticks[n].state) + " z " +
                 std::to_string(ticks[n].z) + " level " + std::to_string(ticks[n].level) +
                 " pitch " + std::to_string(ticks[n].pitch) + "\n";
    SCOPED_TRACE(heard);

    // Before the race (the set-up screen has its music) nothing at the ignition's or the idle
    // pair's pitches; in the race's first twelve ticks the ignition.
    const auto race =
        std::find_if(ticks.begin(), ticks.end(), [](const HeardTick& t) { return t.state == 5; });
    ASSERT_NE(race, ticks.end());
    const size_t nRace = static_cast<size_t>(race - ticks.begin());
    ASSERT_EQ(std::string(datakit::kSharedEngineSounds[1].name), "IGNITION.WAV");
    const double ignition = datakit::kSharedEngineSounds[1].hertz;
    const double loud = sound::PowerAt(ticks[nRace].frames, ignition, kRaceSoundRate);
    EXPECT_GT(loud, 1e4) << "the ignition on the race's first tick";
    for (size_t n = 0; n < nRace; ++n)
        for (double hertz :
             {ignition, datakit::EngineLoopHertz(0, 0), datakit::EngineLoopHertz(0, 1)})
            EXPECT_LT(sound::PowerAt(ticks[n].frames, hertz, kRaceSoundRate), loud / 1000)
                << "tick " << n << " before the race, at " << hertz << " Hz";
    for (size_t n = nRace; n < nRace + 12; ++n)
        EXPECT_NEAR(sound::PitchBetween(ticks[n].frames, 20, 2000, kRaceSoundRate), ignition, 10)
            << "tick " << n;

    // The drive, from the car's first move: its first 50 ticks climb through the gears. A
    // change up drops the pitch below nine tenths of the highest of the three ticks before.
    const auto moved =
        std::find_if(race, ticks.end(), [&](const HeardTick& t) { return t.z > race->z + 0.05; });
    ASSERT_NE(moved, ticks.end());
    const size_t nGo = static_cast<size_t>(moved - ticks.begin());
    ASSERT_LT(nGo + 50, ticks.size());
    const double own = datakit::EngineLoopHertz(0, 2);
    std::vector<std::pair<size_t, size_t>> runs; // first and highest tick of each gear
    runs.emplace_back(nGo, nGo);
    for (size_t n = nGo + 1; n < nGo + 50; ++n)
    {
        const double before =
            std::max({ticks[n - 1].pitch, ticks[n - 2].pitch, ticks[n - 3].pitch});
        if (ticks[n].pitch < 0.9 * before && n > runs.back().second + 2)
            runs.emplace_back(n, n);
        else if (ticks[n].pitch > ticks[runs.back().second].pitch)
            runs.back().second = n;
    }
    ASSERT_GE(runs.size(), 3u) << "two changes up at least";
    EXPECT_LT(ticks[runs[0].first].pitch, 1.6 * own) << "from near the idle";
    EXPECT_GT(ticks[runs[0].second].pitch, 3.5 * own) << "to near the top before changing up";
    for (size_t r = 0; r + 1 < runs.size(); ++r)
    {
        SCOPED_TRACE(testing::Message() << "gear " << r + 1 << " from tick " << runs[r].first);
        EXPECT_GT(ticks[runs[r].second].pitch, 1.15 * ticks[runs[r].first].pitch) << "it rose";
        EXPECT_GE(runs[r].second - runs[r].first, 5u) << "for a while";
    }

    // The pause silences the car; resumed, it is heard again.
    const size_t paused = trace.find("state 5 next 10 ");
    ASSERT_NE(paused, std::string::npos) << "Escape paused";
    const size_t resumed = trace.find("state 10 next 5 ", paused);
    ASSERT_NE(resumed, std::string::npos) << "Escape resumed";
    const auto line = [&](size_t at)
    { return static_cast<size_t>(std::count(trace.begin(), trace.begin() + at, '\n')); };
    ASSERT_LT(line(resumed) + 10, ticks.size());
    EXPECT_GT(ticks[line(paused) - 1].level, 100.0) << "heard before the pause";
    for (size_t n = line(paused) + 1; n < line(resumed); ++n)
        EXPECT_LT(ticks[n].level, 2.0) << "tick " << n << " in the pause";
    for (size_t n = line(resumed) + 1; n < line(resumed) + 10; ++n)
        EXPECT_GT(ticks[n].level, 100.0) << "tick " << n << " after the pause";
}

// The surfaces stage's drive heard (DEZOR_AUDIO_OUT) in the chase view from afar, whose class
// takes the outside samples: on the gravel the rolling noise sounds at the gravel's own pitches,
// which the tarmac never sounds; with the handbrake pulled on the tarmac the tarmac's skids sound
// at theirs, which the car waiting at the start never does.
TEST(DezorRunTest, TheSurfacesStageIsHeardRollingOnGravelAndSkiddingOnTarmac)
{
    TestEnv env;
    SavedVariable audioOut("DEZOR_AUDIO_OUT"), traceEffects("DEZOR_TRACE_EFFECTS");
    const std::string soundPath = env.Path("ground.wav");
    setenv("DEZOR_AUDIO_OUT", soundPath.c_str(), 1);
    setenv("DEZOR_TRACE_EFFECTS", "1", 1);
    // Up the road, the handbrake pulled on the tarmac, then on through the bands.
    Process p = StartOnDemo(env, "ground", "358=0,20=0,360=1",
                            "tick 0 from go\ntick 0 tap PRIOR\ntick 0 down UP\n"
                            "tick 30 down NUMPAD0\ntick 38 up NUMPAD0\ntick 260 end\n",
                            "", "", false, AddTheSurfacesStage);
    ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
    // The race's ticks, from its first, and their sound at the file's end.
    const std::string whole = ReadWholeFile(env.Path("ground.trace"));
    const size_t nRaceAt = whole.find("state 5 next 5");
    ASSERT_NE(nRaceAt, std::string::npos);
    const std::string trace = whole.substr(nRaceAt);
    const std::vector<std::vector<double>> ticks =
        TickSounds(trace, sound::ReadStereoAsMono(soundPath, kRaceSoundRate));
    ASSERT_FALSE(ticks.empty()) << "a tick of sound a race tick";

    // The power at a surface's pitches of a kind over frames.
    auto power = [&](const std::vector<double>& frames, int nSurface, int nKind, int nCount)
    {
        double sum = 0;
        for (int i = 0; i < nCount; ++i)
            sum += sound::PowerAt(frames, datakit::GroundSoundHertz(nSurface, nKind, i),
                                  kRaceSoundRate);
        return sum;
    };
    struct Tick
    {
        std::string surfaces;
        double speed;
        int nOnGravel;
        bool boTarmac;
    };
    std::vector<Tick> race;
    double lastX = 0, lastZ = 0;
    for (size_t at = 0; at < trace.size() && race.size() < ticks.size();)
    {
        const size_t end = std::min(trace.find('\n', at), trace.size());
        const std::string line = trace.substr(at, end - at);
        at = end + 1;
        int nX = 0, nY = 0, nZ = 0, nParticles = 0, nLaid = 0, nWall = 0;
        int s[4] = {-1, -1, -1, -1};
        const size_t car = line.find(" | car 0 ");
        const size_t effects = line.find(" | effects ");
        if (car != std::string::npos)
            std::sscanf(line.c_str() + car, " | car 0 %d %d %d", &nX, &nY, &nZ);
        if (effects != std::string::npos)
            std::sscanf(line.c_str() + effects, " | effects %d %d %d %d %d %d %d", &nParticles,
                        &nLaid, &nWall, &s[0], &s[1], &s[2], &s[3]);
        const double x = nX / 65536.0, z = nZ / 65536.0;
        Tick t;
        t.speed = race.empty() ? 0.0 : std::hypot(x - lastX, z - lastZ);
        lastX = x;
        lastZ = z;
        for (int v : s)
            t.surfaces += std::to_string(v) + " ";
        t.nOnGravel = static_cast<int>(std::count(std::begin(s), std::end(s), 10));
        t.boTarmac =
            std::all_of(std::begin(s), std::end(s), [](int v) { return v >= 0 && v <= 2; });
        race.push_back(t);
    }

    // The gravel heard in windows of three ticks on the same surfaces: with three wheels or more
    // on it at its pitches, and not at all on the tarmac.
    std::string heard;
    double gravel = 0, onTarmac = 0;
    int nGravel = 0;
    for (size_t n = 0; n + 3 <= race.size(); n += 3)
    {
        const Tick& t = race[n];
        if (race[n + 1].surfaces != t.surfaces || race[n + 2].surfaces != t.surfaces)
            continue;
        std::vector<double> frames;
        for (size_t k = n; k < n + 3; ++k)
            frames.insert(frames.end(), ticks[k].begin(), ticks[k].end());
        const double rolling = power(frames, 10, datakit::kGroundOutside, 3);
        heard += std::to_string(n) + ": " + t.surfaces + "speed " + std::to_string(t.speed) +
                 " rolling " + std::to_string(rolling) + "\n";
        if (t.nOnGravel >= 3 && t.speed > 0.5)
        {
            gravel = std::max(gravel, rolling);
            ++nGravel;
        }
        if (t.boTarmac)
            onTarmac = std::max(onTarmac, rolling);
    }
    SCOPED_TRACE(heard);
    ASSERT_GT(nGravel, 0) << "driven on the gravel";
    EXPECT_GT(gravel, 1e4) << "the gravel's rolling heard";
    EXPECT_LT(onTarmac, gravel / 100) << "and not on the tarmac";

    // The handbrake on the tarmac skids: the tarmac's skids are heard while it is held, and not
    // while the car waits at the start.
    const size_t go = static_cast<size_t>(
        std::find_if(race.begin(), race.end(), [](const Tick& t) { return t.speed > 0.01; }) -
        race.begin());
    ASSERT_LT(go + 40, race.size());
    double skid = 0;
    for (size_t n = go + 30; n < go + 40; ++n)
        if (race[n].boTarmac)
            skid = std::max(skid, power(ticks[n], 0, datakit::kGroundSkidOutside, 4));
    EXPECT_GT(skid, 1e4) << "the tarmac's skids heard";
    for (size_t n = 0; n + 5 < go; ++n)
        EXPECT_LT(power(ticks[n], 0, datakit::kGroundSkidOutside, 4), 10.0) << "tick " << n;
}

// The storm stage's weather waves made silent in the demo installation: the rain inside the car
// and the four thunders, each of the same length as before.
void SilenceTheStorm(const datakit::InstallSummary& demo)
{
    const std::filesystem::path weather = demo.root / "disc" / "game" / "sounds" / "weather";
    for (const char* pszName : {"rain_in", "clap1", "clap2", "rumble1", "rumble2"})
    {
        const std::filesystem::path file = weather / (std::string(pszName) + ".wav");
        std::string bytes = ReadDataFile(file.string());
        ASSERT_GT(bytes.size(), 44u) << file;
        std::fill(bytes.begin() + 44, bytes.end(), '\0');
        datakit::WriteFileAtomically(file, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
}

// A traced tick of a run with DEZOR_TRACE_FRAMES: the state, the car's place and the frames
// drawn by then.
struct FramedTick
{
    int state = -1;
    double x = 0, z = 0;
    int frames = 0;
};

std::vector<FramedTick> FramedTicks(const std::string& trace)
{
    std::vector<FramedTick> ticks;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);)
    {
        FramedTick t;
        std::sscanf(line.c_str(), "state %d", &t.state);
        int nX = 0, nY = 0, nZ = 0;
        const size_t car = line.find(" | car 0 ");
        if (car != std::string::npos &&
            std::sscanf(line.c_str() + car, " | car 0 %d %d %d", &nX, &nY, &nZ) == 3)
        {
            t.x = nX / 65536.0;
            t.z = nZ / 65536.0;
        }
        const size_t frames = line.find(" | frames ");
        if (frames != std::string::npos)
            t.frames = std::atoi(line.c_str() + frames + 10);
        ticks.push_back(t);
    }
    return ticks;
}

// The mean brightness of a captured frame (0 to 255), -1 when it cannot be read.
double Brightness(const std::filesystem::path& png)
{
    std::vector<BYTE> rgb;
    DWORD w = 0, h = 0;
    if (!DecodePng(ReadWholeFile(png.string()), rgb, w, h) || rgb.empty())
        return -1;
    double sum = 0;
    for (BYTE v : rgb)
        sum += v;
    return sum / static_cast<double>(rgb.size());
}

// The storm stage heard from inside the car (the in-car camera, the player record's stored
// choice), driven up the road and left to roll to a stop, its frames captured. A second run of
// the same keys on an installation whose rain and thunder waves are silent traces the same
// ticks and sounds the same but for them, so the difference of the two rendered files is the
// rain and the thunder alone. The rain: at rest at twice its wave's pitch (22,050 Hz), and
// rising with the road speed, each window's pitch above it in proportion to the speed while its
// level falls by nine tenths of that rise (to a tenth at twice the pitch). The thunder: the
// lightning counts frames, so each flash seen in the captured frames (and in what the frames
// drew) is placed among the ticks by the frames the trace counts; the thunder is heard once
// after each flash whose thunder is due before the run's end, within 101 frames of its end, a
// clap when the delay was 12 frames or less and a rumble from 13. The crowd beside the road is
// heard before it.
TEST(DezorRunTest, TheStormIsHeardInsideTheCarRainRisingWithSpeedAndThunderAfterEachFlash)
{
    TestEnv env;
    SavedVariable seed("DEZOR_RANDOM_SEED"), audioOut("DEZOR_AUDIO_OUT"),
        effectsOut("DEZOR_EFFECTS_OUT"), traceFrames("DEZOR_TRACE_FRAMES");
    setenv("DEZOR_RANDOM_SEED", "1", 1);
    setenv("DEZOR_TRACE_FRAMES", "1", 1);
    // The weather option, the storm stage (India's third, kept by the stage counter) and the
    // in-car camera; a game of that one stage.
    const char* const kGameData = "8=64,20=0,360=38,359=2,183=16";
    const std::string drive = "tick 0 from go\ntick 0 down UP\ntick 260 up UP\n";
    // The thunder comes up to 101 frames after its flash, and a busy machine may draw few frames
    // a tick: once the keys are up, a shot every 32 ticks holds the storm's run until two frames
    // more have been drawn, so that it draws at least 130 and the thunder of the flash at the
    // storm's start is due before it ends. A machine that keeps up is not held at all.
    std::string script = drive;
    for (int n = 0; n < 65; ++n)
        script += "tick " + std::to_string(300 + 32 * n) + " shot wait-" + std::to_string(n) + "\n";
    script += "tick 2400 end\n";
    const std::string frames = env.Path("storm-frames");
    setenv("DEZOR_AUDIO_OUT", env.Path("storm.wav").c_str(), 1);
    setenv("DEZOR_EFFECTS_OUT", env.Path("storm.effects").c_str(), 1);
    Process p = StartOnDemo(env, "storm", kGameData, script, frames, "", true);
    ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
    EXPECT_EQ(CountReports(ReadWholeFile(p.stderrPath)), 1u) << ReadWholeFile(p.stderrPath);
    const std::string log = DemoLog(env);
    EXPECT_NE(log.find("It's raining!"), std::string::npos);
    EXPECT_NE(log.find("Crowd = 1"), std::string::npos) << "the crowd beside the road heard";
#if defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer the storm's run is what is looked at, its flashes counted by the frames
    // while the ticks sound their thunder; the quiet run and what the two are heard to differ by
    // are the sanitised tree's, where they cost a sixth as much.
    return;
#endif

    // The quiet run takes no shots: it runs on for at least as many ticks as the storm's run
    // took, of which the storm's are compared.
    const std::string trace = ReadWholeFile(env.Path("storm.trace"));
    const std::vector<FramedTick> ticks = FramedTicks(trace);
    unsetenv("DEZOR_EFFECTS_OUT");
    setenv("DEZOR_AUDIO_OUT", env.Path("quiet.wav").c_str(), 1);
    Process q = StartOnDemo(env, "quiet", kGameData,
                            drive + "tick " + std::to_string(ticks.size()) + " end\n", "", "",
                            false, SilenceTheStorm);
    ASSERT_EQ(WaitFor(q), 0) << ReadWholeFile(q.stderrPath);

    const std::string quietTrace = ReadWholeFile(env.Path("quiet.trace"));
    const auto same = [](const std::string& t, size_t nLines)
    {
        // The first lines; the frames drawn differ from run to run, the rest of each line not.
        std::string lines;
        std::istringstream in(t);
        std::string line;
        for (size_t n = 0; n < nLines && std::getline(in, line); ++n)
            lines += line.substr(0, line.find(" | frames ")) + "\n";
        return lines;
    };
    ASSERT_EQ(same(trace, ticks.size()), same(quietTrace, ticks.size()))
        << "the same keys, the same ticks";
    const std::vector<std::vector<double>> heard =
        TickSounds(trace, sound::ReadStereoAsMono(env.Path("storm.wav"), kRaceSoundRate));
    std::vector<std::vector<double>> quiet =
        TickSounds(quietTrace, sound::ReadStereoAsMono(env.Path("quiet.wav"), kRaceSoundRate));
    ASSERT_GE(quiet.size(), ticks.size());
    quiet.resize(ticks.size());
    ASSERT_EQ(heard.size(), ticks.size()) << "a tick of sound a tick";
    ASSERT_EQ(quiet.size(), ticks.size());
    std::vector<std::vector<double>> storm(ticks.size());
    for (size_t n = 0; n < ticks.size(); ++n)
        for (size_t i = 0; i < heard[n].size(); ++i)
            storm[n].push_back(heard[n][i] - quiet[n][i]);

    // The thunder in each tick: its strongest wave's power and whether that is a rumble; the
    // crowd's power (the two runs' crowds fall silent at their own thunders).
    const double kThunder[4] = {datakit::kClapHertz[0], datakit::kClapHertz[1],
                                datakit::kRumbleHertz[0], datakit::kRumbleHertz[1]};
    std::vector<double> thunder(ticks.size()), crowd(ticks.size());
    std::vector<bool> rumble(ticks.size());
    for (size_t n = 0; n < ticks.size(); ++n)
    {
        for (int k = 0; k < 4; ++k)
        {
            const double power = sound::PowerAt(storm[n], kThunder[k], kRaceSoundRate);
            if (power > thunder[n])
            {
                thunder[n] = power;
                rumble[n] = k >= 2;
            }
        }
        crowd[n] = sound::PowerAt(storm[n], datakit::kCrowdHertz, kRaceSoundRate);
    }

    // The rain, in windows of ten ticks of the race whose speeds keep within a tenth of their
    // mean and without thunder or crowd: pitch, level and the car's speed (units a tick).
    struct Window
    {
        size_t n;
        double speed, pitch, level;
    };
    std::vector<Window> windows;
    std::string rain;
    for (size_t n = 1; n + 10 <= ticks.size(); n += 10)
    {
        if (ticks[n].state != 5)
            continue;
        double lo = 1e9, hi = 0, sum = 0, loud = 0;
        std::vector<double> frames10;
        for (size_t k = n; k < n + 10; ++k)
        {
            const double speed =
                std::hypot(ticks[k].x - ticks[k - 1].x, ticks[k].z - ticks[k - 1].z);
            lo = std::min(lo, speed);
            hi = std::max(hi, speed);
            sum += speed;
            loud = std::max({loud, thunder[k], crowd[k]});
            frames10.insert(frames10.end(), storm[k].begin(), storm[k].end());
        }
        // The level over whole loops of the rain's wave at the pitch heard (twice the wave's own
        // at rest), as a loop's stretch of noise is louder or softer than another's.
        const double pitch = sound::PitchBetween(frames10, 850, 1850, kRaceSoundRate);
        const double loop = static_cast<double>(datakit::kGroundLoopFrames) * 2 *
                            datakit::kRainHertz / std::max(pitch, 1.0);
        const size_t whole = static_cast<size_t>(
            std::lround(loop * std::floor(static_cast<double>(frames10.size()) / loop)));
        frames10.resize(std::clamp<size_t>(whole, 1, frames10.size()));
        const Window w{n, sum / 10, pitch, sound::Rms(frames10)};
        rain += std::to_string(n) + ": speed " + std::to_string(w.speed) + " pitch " +
                std::to_string(w.pitch) + " level " + std::to_string(w.level) + "\n";
        if (hi - lo <= 0.1 * w.speed + 1e-6 && loud < 1e3 && w.speed < 20)
            windows.push_back(w);
    }
    SCOPED_TRACE(rain);
    const double kRest = 2 * datakit::kRainHertz;
    // At rest: the windows before the car first moves, but the race's intro shots, not in the car
    // (the rain waits for the in-car view).
    std::vector<Window> rest, moving;
    for (const Window& w : windows)
        (w.speed == 0 && moving.empty() ? rest : moving).push_back(w);
    std::erase_if(moving, [](const Window& w) { return w.speed == 0; });
    std::erase_if(rest, [](const Window& w) { return w.level < 10; });
    ASSERT_GE(rest.size(), 3u) << "the car waiting at the start, the rain heard";
    double restLevel = 0, restPitch = 0;
    for (const Window& w : rest)
    {
        EXPECT_NEAR(w.pitch, kRest, 8.0) << "at rest, tick " << w.n;
        restLevel += w.level / static_cast<double>(rest.size());
        restPitch += w.pitch / static_cast<double>(rest.size());
    }
    // At speed: the pitch above the rest's in proportion to the speed (the rise f), and the
    // level at 1 - 0.9 f of the rest's. The car's other sounds may differ a little between the
    // runs now and then (what the frames had drawn of the view), so a few windows may miss.
    std::vector<double> ratios, levels;
    double highest = 0;
    std::vector<double> fast; // the levels of the windows above a fifth, to the rest's
    for (const Window& w : moving)
        if (w.speed > 0.8)
        {
            const double f = w.pitch / restPitch - 1;
            ratios.push_back(f / w.speed);
            highest = std::max(highest, f);
            levels.push_back(w.level / restLevel / (1 - 0.9 * f));
            if (f > 0.2)
                fast.push_back(w.level / restLevel);
        }
    ASSERT_GE(ratios.size(), 5u) << "the car driven";
    EXPECT_GT(highest, 0.2) << "the pitch rose with the speed";
    const auto median = [](std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double rise = median(ratios);
    const auto near = std::count_if(ratios.begin(), ratios.end(),
                                    [rise](double r) { return std::abs(r - rise) < 0.15 * rise; });
    EXPECT_GE(static_cast<size_t>(near) * 5, ratios.size() * 4) << "the pitch follows the speed";
    EXPECT_NEAR(median(levels), 1.0, 0.05) << "the level falls by nine tenths of the rise";
    ASSERT_FALSE(fast.empty());
    EXPECT_LT(median(fast), 0.85) << "quieter at speed";

    // The flashes the frames drew (DEZOR_EFFECTS_OUT: frame and alpha) and saw: the race's
    // frames are the last captured, one a line; a flash brightens its frame over the one before.
    std::vector<std::pair<int, int>> drawn; // frame, alpha
    std::istringstream effects(ReadWholeFile(env.Path("storm.effects")));
    for (std::string line; std::getline(effects, line);)
    {
        int nFrame = 0, nView = 0, nParticles = 0, nQuads = 0, nSparks = 0, nGlows = 0,
            nShadows = 0, nWeather = 0, nFlash = 0;
        if (std::sscanf(line.c_str(),
                        "frame %d view %d particles %d marks %d sparks %d glows %d shadows %d "
                        "weather %d flash %d",
                        &nFrame, &nView, &nParticles, &nQuads, &nSparks, &nGlows, &nShadows,
                        &nWeather, &nFlash) == 9)
            drawn.emplace_back(nFrame, nFlash);
    }
    std::vector<std::filesystem::path> pngs;
    for (const auto& entry : std::filesystem::directory_iterator(frames))
        if (entry.path().filename().string().starts_with("frame-"))
            pngs.push_back(entry.path());
    std::sort(pngs.begin(), pngs.end());
    ASSERT_GE(pngs.size(), drawn.size());
    const size_t nFirstPng = pngs.size() - drawn.size();
    std::vector<std::pair<int, int>> flashes; // first and last frame of each flash drawn
    std::string seen;
    for (size_t i = 1; i < drawn.size(); ++i)
    {
        const auto [nFrame, nAlpha] = drawn[i];
        if (nAlpha >= 100 || drawn[i - 1].second >= 100)
        {
            const double before = Brightness(pngs[nFirstPng + i - 1]);
            const double now = Brightness(pngs[nFirstPng + i]);
            seen += "frame " + std::to_string(nFrame) + " alpha " + std::to_string(nAlpha) +
                    " brightness " + std::to_string(before) + " -> " + std::to_string(now) + "\n";
            if (nAlpha >= 100 && drawn[i - 1].second == 0)
            {
                EXPECT_GT(now, before + 20) << "the flash seen in frame " << nFrame;
            }
        }
        if (nAlpha == 0)
            continue;
        if (!flashes.empty() && nFrame - flashes.back().second <= 3)
            flashes.back().second = nFrame;
        else
            flashes.emplace_back(nFrame, nFrame);
    }
    SCOPED_TRACE(seen);
    ASSERT_FALSE(flashes.empty()) << "a flash at the storm's start";

    // The thunders heard: their first ticks.
    std::vector<size_t> onsets;
    for (size_t n = 1; n < ticks.size(); ++n)
        if (thunder[n] > 1e5 && thunder[n - 1] <= 1e5)
            onsets.push_back(n);
    std::string placed;
    for (size_t n : onsets)
        placed += "thunder at tick " + std::to_string(n) + " frames " +
                  std::to_string(ticks[n].frames) + (rumble[n] ? " rumble\n" : " clap\n");
    for (const auto& [first, last] : flashes)
        placed += "flash frames " + std::to_string(first) + " to " + std::to_string(last) + "\n";
    SCOPED_TRACE(placed);
    // Each flash's thunder: the one heard after the flash, before the next flash's; the thunder's
    // delay in frames lies between the frames drawn three ticks before it and at its tick.
    const int nLastFrames = ticks.back().frames;
    size_t nDue = 0;
    for (size_t k = 0; k < flashes.size(); ++k)
    {
        SCOPED_TRACE(testing::Message() << "flash " << k);
        const int nEnd = flashes[k].second;
        const int nNext = k + 1 < flashes.size() ? flashes[k + 1].first : INT32_MAX - 3;
        std::vector<size_t> after;
        for (size_t n : onsets)
            if (ticks[n].frames >= nEnd && ticks[n >= 3 ? n - 3 : 0].frames <= nEnd + 102 &&
                ticks[n].frames < nNext + 3)
                after.push_back(n);
        // A thunder is due at most 101 frames after its flash: one whose latest time falls
        // within a few ticks of the run's end may not have come yet. A busy machine draws few
        // frames a tick, so that can be the storm's only flash; a thunder heard is checked
        // wherever it falls.
        if (after.empty() && nEnd + 101 + 20 > nLastFrames)
            continue;
        ++nDue;
        ASSERT_EQ(after.size(), 1u) << "heard once";
        const size_t n = after[0];
        const int nLongest = ticks[n].frames - nEnd + 1;
        const int nShortest = ticks[n >= 3 ? n - 3 : 0].frames - nEnd - 1;
        if (nLongest <= 12)
        {
            EXPECT_FALSE(rumble[n]) << "a near flash's clap";
        }
        if (nShortest >= 13)
        {
            EXPECT_TRUE(rumble[n]) << "a far flash's rumble";
        }
    }
    EXPECT_GE(nDue, 1u) << "a thunder heard, or due within the " << nLastFrames << " frames drawn";
    EXPECT_LE(onsets.size(), flashes.size()) << "no thunder without its flash";
}

// The first tick in [from, to) whose sound is strong at the frequency and was not on the tick
// before; -1 for none.
int Onset(const std::vector<std::vector<double>>& ticks, double hertz, size_t from, size_t to)
{
    for (size_t n = std::max<size_t>(from, 1); n < to && n < ticks.size(); ++n)
        if (sound::PowerAt(ticks[n], hertz, kRaceSoundRate) > 1e4 &&
            sound::PowerAt(ticks[n - 1], hertz, kRaceSoundRate) < 1e3)
            return static_cast<int>(n);
    return -1;
}

// The strongest pitch between lo and hi hertz of ticks [n, n + 2).
double PitchOfTicks(const std::vector<std::vector<double>>& ticks, size_t n, double lo, double hi)
{
    std::vector<double> frames;
    for (size_t k = n; k < n + 2 && k < ticks.size(); ++k)
        frames.insert(frames.end(), ticks[k].begin(), ticks[k].end());
    return sound::PitchBetween(frames, lo, hi, kRaceSoundRate);
}

// The demo drive heard and felt (DEZOR_AUDIO_OUT, DEZOR_HAPTIC_OUT), force feedback on for
// player 1 in the configuration file (controller options, byte 68, value 8), driven into the
// left wall past z = 150 and on to z = 240. The countdown speaks the lights, "5.wav" to "1.wav"
// twenty ticks apart and "go!.wav" as they run out, before the car moves off. Once the car has
// crossed the first pace note's line the co-driver speaks its parts and then the next call's,
// joined by "into": caution, 3, left, over crest, into, 2 and the bend's side, each on the first
// tick after the one before ends (a word is two and a half ticks long) at its own pitch. A second
// run of the same keys with the crash sounds off (configuration byte 47, bit 0) traces the same
// drive and sounds the same but for the crash sounds: nothing until the bump, where the
// difference starts with an impact's wave or a breaking part's (the demo's plain walls knock the
// car's parts and make no impact sound of their own). The first run's device: the six effects made
// and started, the road's damping sent as it changes (a tick at most, and only while the race
// runs), and a jolt at the wall that decays by equal steps to nothing.
TEST(DezorRunTest, TheDemoDriveSpeaksItsNotesAndIsHeardAndFeltAtTheWall)
{
    TestEnv env;
    SavedVariable seed("DEZOR_RANDOM_SEED"), audioOut("DEZOR_AUDIO_OUT"),
        hapticOut("DEZOR_HAPTIC_OUT");
    setenv("DEZOR_RANDOM_SEED", "1", 1);
    const DrivePlan plan = PlanDrive(env, "plan", "", 0, "150", "", false, "240");
    ASSERT_GT(plan.nFinishTicks, 0) << ReadWholeFile(env.Path("plan.stderr"));
    const std::string script = plan.script + "tick " + std::to_string(plan.nFinishTicks + 5) +
                               " tap ESCAPE\ntick 0 from pause\ntick 30 tap ESCAPE\n"
                               "tick 40 end\n";
    const auto run = [&](const std::string& name, const std::string& config)
    {
        InstallDemoCopy(env.Path("demo"));
        datakit::WriteConfigFile(env.Path("demo/c/Dezor/save/diVevov.cfg"), config);
        setenv("DEZOR_AUDIO_OUT", env.Path(name + ".wav").c_str(), 1);
        setenv("DEZOR_HAPTIC_OUT", env.Path(name + ".haptic").c_str(), 1);
        Process p = StartOnDemo(env, name, "20=0", script);
        EXPECT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
        const std::string trace = ReadWholeFile(env.Path(name + ".trace"));
        return std::make_pair(
            trace,
            TickSounds(trace, sound::ReadStereoAsMono(env.Path(name + ".wav"), kRaceSoundRate)));
    };
    const auto [trace, ticks] = run("heard", "68=8");
    const auto [quietTrace, quiet] = run("quiet", "68=8,47=1");
    ASSERT_FALSE(ticks.empty()) << "a tick of sound a tick";
    EXPECT_TRUE(trace == quietTrace) << "the crash sounds move nothing of the game";
    ASSERT_EQ(quiet.size(), ticks.size());
    std::vector<double> z;
    for (size_t at = 0; at < trace.size();)
    {
        const size_t end = std::min(trace.find('\n', at), trace.size());
        const size_t car = trace.find(" | car 0 ", at);
        int nX = 0, nY = 0, nZ = 0;
        z.push_back(
            car < end && std::sscanf(trace.c_str() + car, " | car 0 %d %d %d", &nX, &nY, &nZ) == 3
                ? nZ / 65536.0
                : 0.0);
        at = end + 1;
    }
    ASSERT_GE(z.size(), ticks.size());
    const auto firstAt = [&z, &heardTicks = ticks](double atZ)
    {
        size_t n = 0;
        while (n < heardTicks.size() && z[n] < atZ)
            ++n;
        return n;
    };

    // The countdown on the lights, before the car moves off.
    const int nGo = Onset(ticks, datakit::CountdownHertz(0, 0), 1, ticks.size());
    ASSERT_GT(nGo, 100);
    for (int k = 1; k <= 5; ++k)
    {
        SCOPED_TRACE(testing::Message() << k << " lights left");
        const double hertz = datakit::CountdownHertz(0, k);
        const int nAt =
            Onset(ticks, hertz, static_cast<size_t>(nGo - 20 * k - 3), static_cast<size_t>(nGo));
        // The first light's sample comes on the countdown's first tick, which counts as the
        // light's first; each later one on the tick its light comes on.
        EXPECT_EQ(nAt, nGo - 20 * k + (k == 5 ? 1 : 0));
        if (nAt > 0)
        {
            EXPECT_NEAR(PitchOfTicks(ticks, static_cast<size_t>(nAt), 1900, 2600), hertz, 3.0);
        }
    }
    const size_t nMoved = firstAt(z[static_cast<size_t>(nGo)] + 0.05);
    EXPECT_GE(nMoved, static_cast<size_t>(nGo));
    EXPECT_LE(nMoved, static_cast<size_t>(nGo + 10));

    // The first pace notes from their line on, three ticks a word.
    const std::vector<datakit::StagePaceNote> notes = datakit::PaceNotesOf(datakit::DemoRoad());
    ASSERT_GE(notes.size(), 2u);
    const int nSide = 10 + (notes[1].call >> 7 & 3);
    const int words[] = {0, 5, 12, 13, 39, 4, nSide};
    const size_t nLine = firstAt(notes[0].z);
    const int nFirst = Onset(ticks, datakit::CoDriverWordHertz(0, 0), nLine - 5, nLine + 5);
    ASSERT_GT(nFirst, 0) << "caution heard near the line, tick " << nLine;
    for (size_t k = 0; k < std::size(words); ++k)
    {
        SCOPED_TRACE(testing::Message() << "word " << k);
        EXPECT_NEAR(PitchOfTicks(ticks, static_cast<size_t>(nFirst) + 3 * k, 640, 1060),
                    datakit::CoDriverWordHertz(0, words[k]), 3.0);
    }

    // The crash sounds alone, from the race's first tick (the set-up screen's music before it
    // streams as its own thread goes): silence until the bump, then an impact.
    const size_t nRace = static_cast<size_t>(std::count(
        trace.begin(),
        trace.begin() + static_cast<std::ptrdiff_t>(std::min(trace.find("state 5 "), trace.size())),
        '\n'));
    ASSERT_LT(nRace, ticks.size());
    std::vector<std::vector<double>> crash(ticks.size());
    size_t nHit = 0;
    for (size_t n = nRace; n < ticks.size(); ++n)
    {
        for (size_t i = 0; i < ticks[n].size(); ++i)
            crash[n].push_back(ticks[n][i] - quiet[n][i]);
        if (nHit == 0 && sound::Rms(crash[n]) > 100)
            nHit = n;
    }
    ASSERT_GT(nHit, 0u) << "a crash heard";
    EXPECT_GE(z[nHit], 150.0) << "nothing crashed before the bump, tick " << nHit;
    const double hit = PitchOfTicks(crash, nHit, 2550, 3850);
    bool boImpact = false;
    for (int w : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 32, 33, 34, 35})
        boImpact = boImpact || std::abs(hit - datakit::CrashSoundHertz(w)) < 3.0;
    EXPECT_TRUE(boImpact) << "heard at " << hit << " Hz, tick " << nHit;

    // What the device felt.
    std::vector<std::string> lines;
    std::istringstream haptic(ReadWholeFile(env.Path("heard.haptic")));
    for (std::string line; std::getline(haptic, line);)
        lines.push_back(line);
    struct Line
    {
        std::string op;
        int effect = -1;
        unsigned gain = 0;
        int force = 0;
    };
    std::vector<Line> felt;
    for (const std::string& text : lines)
    {
        Line l;
        char op[16] = {};
        unsigned period = 0, type = 0, value = 0;
        int dir = 0;
        if (std::sscanf(text.c_str(), "%15s %d gain %u period %u type %u dir %d force %d value %u",
                        op, &l.effect, &l.gain, &period, &type, &dir, &l.force, &value) == 8)
        {
            l.op = op;
            felt.push_back(l);
        }
    }
    ASSERT_EQ(felt.size(), lines.size()) << ReadWholeFile(env.Path("heard.haptic"));
    std::vector<int> made;
    int nStarted = 0;
    for (const Line& l : felt)
    {
        if (l.op == "create")
            made.push_back(l.effect);
        nStarted += l.op == "start" ? 1 : 0;
    }
    ASSERT_GE(made.size(), 6u);
    EXPECT_EQ(nStarted, 6);
    const int nJolt = made[made.size() - 6], nDamper = made[made.size() - 3];
    int nDamping = 0;
    std::vector<unsigned> jolt;
    for (const Line& l : felt)
    {
        nDamping += l.op == "update" && l.effect == nDamper ? 1 : 0;
        if (l.op == "update" && l.effect == nJolt && !(jolt.empty() && l.gain == 0))
            jolt.push_back(l.gain);
    }
    const size_t nRaceTicks = static_cast<size_t>(
        std::count_if(trace.begin(), trace.end(), [](char c) { return c == '\n'; }));
    EXPECT_GT(nDamping, 10);
    EXPECT_LE(static_cast<size_t>(nDamping), nRaceTicks);
    ASSERT_GE(jolt.size(), 3u) << "a jolt at the wall";
    EXPECT_EQ(jolt.back(), 0u);
    for (size_t k = 1; k + 1 < jolt.size(); ++k)
        EXPECT_EQ(jolt[k - 1] - jolt[k], jolt[0] - jolt[1]) << "step " << k;
}

// One run drives the demo stage and writes its recorder's replay through DEZOR_REPLAY_OUT; that
// recording is the data kit's demo drive (the snapshot and controls kept in tools/datakit/golden,
// rewritten from this run with DEZOR_UPDATE_GOLDEN=1); a second run plays the recorded file in
// the attract demo, and its car drives tick for tick as the first run's did.
TEST(DezorRunTest, ARecordedDriveReplaysTickForTickInTheAttractDemo)
{
    TestEnv env;
    SavedVariable planSeed("DEZOR_RANDOM_SEED");
    setenv("DEZOR_RANDOM_SEED", "1", 1);
    const DrivePlan plan = PlanDrive(env);
    ASSERT_GT(plan.nFinishTicks, 0) << ReadWholeFile(env.Path("plan.stderr"));
    const std::string recorded = env.Path("recorded");
    std::filesystem::create_directories(recorded);
    {
        // The stage's random numbers (the engine's idle at the start) as when the data kit's
        // drive was recorded.
        SavedVariable out("DEZOR_REPLAY_OUT"), seed("DEZOR_RANDOM_SEED");
        setenv("DEZOR_REPLAY_OUT", recorded.c_str(), 1);
        setenv("DEZOR_RANDOM_SEED", "1", 1);
        Process p = StartOnDemo(env, "record", "20=0",
                                plan.script + kThroughTheRecordsScreens + kEndWhenHandedBack);
        ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
    }
    const std::string replayPath = recorded + "/recorder0.REP";
    const std::string file = ReadWholeFile(replayPath);
    // The player's recorder: one scene of 7,500 frames.
    ASSERT_EQ(file.size(), 64u + 86510u + 7500u * 4u);
    ReplayScene scene;
    ASSERT_TRUE(ReadScene0(file, scene));
    int nTicks = 0;
    for (const datakit::ReplayFrame& f : scene.frames)
        nTicks += f[2] & 0x3F;
    EXPECT_GE(nTicks, plan.nFinishTicks) << "the recording holds the drive to the finish";

    const char* pszUpdate = std::getenv("DEZOR_UPDATE_GOLDEN");
    if (pszUpdate != nullptr && std::string(pszUpdate) == "1")
    {
        const std::string golden = std::string(DEZOR_SOURCE_DIR) + "/tools/datakit/golden/";
        WriteWholeFile(golden + "demo_drive.snapshot",
                       std::string(scene.snapshot.begin(), scene.snapshot.end()));
        WriteWholeFile(golden + "demo_drive.runs", RunsText(scene.frames, "The demo drive's"));
    }
    else
    {
        const std::span<const uint8_t> snapshot = datakit::DemoDriveSnapshot();
        EXPECT_TRUE(std::equal(snapshot.begin(), snapshot.end(), scene.snapshot.begin(),
                               scene.snapshot.end()))
            << "the data kit's demo snapshot is not the game's: run this test with "
               "DEZOR_UPDATE_GOLDEN=1 and rebuild";
        EXPECT_TRUE(datakit::ReplayFrames(datakit::ParseReplayRuns(datakit::DemoDriveRuns())) ==
                    scene.frames)
            << "the data kit's demo drive is not the game's recording: run this test with "
               "DEZOR_UPDATE_GOLDEN=1 and rebuild";
    }

    // The attract demo plays the recorded file as the stage's replay; the script's end closes
    // the program once the replay has played through (the demo's 30 seconds held off).
    SavedVariable endless("DEZOR_DEMO_ENDLESS");
    setenv("DEZOR_DEMO_ENDLESS", "1", 1);
    Process q = StartOnDemo(env, "attract", "0=1,20=0",
                            "tick 0 from demo\ntick " + std::to_string(nTicks + 100) + " end\n", "",
                            replayPath);
    ASSERT_EQ(WaitFor(q), 0) << ReadWholeFile(q.stderrPath);
    EXPECT_EQ(CountReports(ReadWholeFile(q.stderrPath)), 1u) << ReadWholeFile(q.stderrPath);
    const std::string attractTrace = ReadWholeFile(env.Path("attract.trace"));
    // The demo runs in the end-stage state until the script closes the program.
    EXPECT_EQ(StatesReached(attractTrace), (std::vector<int>{3, 4, 8}));

    // From the first tick the replayed car moves, the two runs' cars agree tick for tick, past
    // the finish.
    const std::vector<std::string> driven = CarLines(ReadWholeFile(env.Path("record.trace")));
    const std::vector<std::string> replayed = CarLines(attractTrace);
    ASSERT_FALSE(replayed.empty());
    const auto moves = std::find_if(replayed.begin(), replayed.end(),
                                    [&](const std::string& s) { return s != replayed[0]; });
    ASSERT_NE(moves, replayed.end()) << "the replayed car never moves";
    const auto from = std::find(driven.begin(), driven.end(), *moves);
    ASSERT_NE(from, driven.end()) << "the replayed car's first move is not the driven car's";
    const auto agree = std::mismatch(moves, replayed.end(), from, driven.end());
    EXPECT_GE(agree.first - moves, plan.nFinishTicks)
        << "first difference: " << (agree.first != replayed.end() ? *agree.first : "") << " / "
        << (agree.second != driven.end() ? *agree.second : "");
}

// The attract demo with the car's textures at full size: the replay's start writes the clean copy
// of the body texture, stored when the stage was set up, back over it, so that the replay shows the
// car as it set out, whatever an earlier drive painted on it.
TEST(DezorRunTest, TheAttractDemosReplayStartsWithTheCarClean)
{
    TestEnv env;
    SavedVariable seed("DEZOR_RANDOM_SEED");
    setenv("DEZOR_RANDOM_SEED", "1", 1);
    Process p = StartOnDemo(env, "attract", "0=1,20=0,12=1", "tick 0 from demo\ntick 25 end\n", "",
                            "", true);
    ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
    EXPECT_EQ(CountReports(ReadWholeFile(p.stderrPath)), 1u) << ReadWholeFile(p.stderrPath);
    const std::string log = DemoLog(env);
    // The clean copy taken for the one player, then given back at the replay's start.
    const size_t stored = log.find("gNumberOfPlayers 1  gpCleanCarTexture0 1");
    ASSERT_NE(stored, std::string::npos) << log;
    // The demo installation's hardware class takes palettised textures on our device.
    const size_t restored = log.find("Starting restored texture 8 bit", stored);
    ASSERT_NE(restored, std::string::npos) << log.substr(stored, 400);
    const size_t next = log.find('\n', restored);
    ASSERT_NE(next, std::string::npos);
    EXPECT_EQ(log.compare(next + 1, 22, "Ended restored texture"), 0) << log.substr(restored, 200);
}

// ---- The race's display in the captured frames ----

// A frame the capture saved: its file's name and its pixels.
struct Frame
{
    std::string name;
    std::vector<BYTE> rgb;
    DWORD width = 0, height = 0;
    const BYTE* At(int x, int y) const
    {
        return &rgb[(static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 3];
    }
};

// The frames a capture saved, in the order they were presented.
std::vector<std::string> CapturedFrames(const std::string& dir)
{
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

bool ReadFrame(const std::string& path, Frame& frame)
{
    frame.name = std::filesystem::path(path).filename().string();
    return DecodePng(ReadWholeFile(path), frame.rgb, frame.width, frame.height);
}

// The surfaces stage's drive with the car's textures at full size, so that what the wheels throw
// up and the walls' scrapes are painted into its body: through the ford and into the wall beyond,
// where it comes to rest. The same drive with the effects off (the configuration's graphics
// byte 16 without its 3D bitmaps bit, which the effects and the painting need) moves the car
// tick for tick the same, so a shot after the last key finds it in the same place from the same
// camera; the two differ over its body, where the first is dirty. So it is on hardware class 0,
// whose car bodies are 16-bit textures, and on the demo installation's class 5, whose bodies are
// palettised: the mud is painted in the body's own palette.
TEST(DezorRunTest, TheSurfacesStageDriveLeavesTheCarDirty)
{
    SavedVariable seed("DEZOR_RANDOM_SEED");
    setenv("DEZOR_RANDOM_SEED", "1", 1);
    struct Run
    {
        const char* name;
        const char* config; // over the data kit's defaults (graphics byte 16 at 0xD4)
    };
    const Run runs[] = {{"dirty", ""}, {"clean", "16=84"}};
    for (const char* hardware : {"0", "5"})
    {
        SCOPED_TRACE(std::string("hardware class ") + hardware);
        Frame shots[2];
        for (int i = 0; i < 2; ++i)
        {
            SCOPED_TRACE(runs[i].name);
            // Each run on a fresh installation, as the registry a run leaves keeps its options.
            // The class is the registry's and the configuration's (byte 18).
            TestEnv env;
            const std::string frames = env.Path("frames");
            const std::string config = std::string("18=") + hardware +
                                       (*runs[i].config != '\0' ? "," : "") + runs[i].config;
            Process p = StartOnDemo(
                env, runs[i].name, "358=0,20=0,360=1,12=1",
                "tick 0 from go\ntick 0 down UP\ntick 25 down RIGHT\n"
                "tick 45 up RIGHT\ntick 46 up UP\ntick 46 down DOWN\ntick 46 down NUMPAD0\n"
                "tick 56 up DOWN\ntick 56 up NUMPAD0\ntick 57 down UP\ntick 100 down LEFT\n"
                "tick 112 up LEFT\ntick 160 up UP\ntick 260 shot rest\ntick 270 end\n",
                frames, "", true,
                [&env, &config, hardware](const datakit::InstallSummary& demo)
                {
                    datakit::InstallSummary added;
                    datakit::WriteSurfacesStage(added, demo.root / "disc" / "game");
                    datakit::WriteConfigFile(env.Path("demo/c/Dezor/save/diVevov.cfg"), config);
                    std::string registry = ReadWholeFile(demo.registryFile.string());
                    const size_t at = registry.find("Hardware=");
                    ASSERT_NE(at, std::string::npos);
                    registry.replace(at, registry.find('\n', at) - at,
                                     std::string("Hardware=") + hardware);
                    WriteWholeFile(demo.registryFile.string(), registry);
                });
            ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
            EXPECT_EQ(CountReports(ReadWholeFile(p.stderrPath)), 1u) << ReadWholeFile(p.stderrPath);
            const std::string log = DemoLog(env);
            EXPECT_EQ(log.find("Standard texture format : 8 bit palettised") != std::string::npos,
                      *hardware == '5');
            // The first run keeps a clean copy of the body to start the next stage from.
            if (i == 0)
            {
                EXPECT_NE(log.find("Ended Storing Clean Texture"), std::string::npos);
            }
            ASSERT_TRUE(ReadFrame(frames + "/rest.png", shots[i]));
        }
        const Frame& dirty = shots[0];
        const Frame& clean = shots[1];
        ASSERT_EQ(dirty.width, clean.width);
        ASSERT_EQ(dirty.height, clean.height);
        ASSERT_EQ(dirty.width, 320u);
        auto differs = [&](int x, int y)
        {
            const BYTE* a = dirty.At(x, y);
            const BYTE* b = clean.At(x, y);
            return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 40;
        };
        // The scene between the display's top rows and the car, left of the progress bar and
        // the rev counter, is all but the same: the car stands in the same place, seen from the
        // same camera. (The top rows hold the split's difference, which the two runs' displays
        // may show a few hundredths apart; the dust the wheels threw may still hang in the air
        // with the effects on, over a few pixels; a car elsewhere would change thousands.)
        int nMoved = 0;
        for (int y = 45; y < 110; ++y)
            for (int x = 0; x < 240; ++x)
                nMoved += differs(x, y) ? 1 : 0;
        EXPECT_LT(nMoved, 300) << "the car stands where it stood without the effects";
        // The car's back and sides fill (106..212, 125..197): a brown streak down its left side
        // and spots of mud at its edges. (The splashes the wheels threw up on the ford differ
        // too, white and blue: mud is brown.)
        const auto brown = [](const BYTE* c)
        { return c[0] > c[1] && c[1] >= c[2] + 10 && c[0] < 200; };
        int nDirty = 0, nMud = 0;
        for (int y = 125; y < 197; ++y)
            for (int x = 106; x < 212; ++x)
                if (differs(x, y))
                {
                    ++nDirty;
                    nMud += brown(dirty.At(x, y)) ? 1 : 0;
                }
        EXPECT_GT(nDirty, 60) << "the car's body is as clean as without the effects";
        EXPECT_GT(nMud, 150) << "the car's body shows no mud";
    }
}

// The kinds of pixel the display's parts are told by, with room for the scene behind them (the
// demo stage's sky, grass, road and cars).
// The sky: bluer than green (a day's blue, or a dawn's violet), or a cloud lit warm by a low sun.
bool IsSky(const BYTE* c)
{
    return (c[2] > c[1] && c[2] >= 80) ||
           (c[0] >= 150 && c[1] >= 120 && c[2] >= 100 && c[0] > c[2]);
}
bool IsDark(const BYTE* c)
{
    return std::max({c[0], c[1], c[2]}) < 70;
}
// The light grey of the progress bar's sides.
bool IsLightGrey(const BYTE* c)
{
    return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}) <= 20 &&
           std::min({c[0], c[1], c[2]}) >= 100;
}
// The green and red patches of the standings' highlight and the bar's stretches (the stretches
// half see-through): far greener, or redder, than any grass.
bool IsPatchGreen(const BYTE* c)
{
    return c[1] - std::max(c[0], c[2]) >= 75;
}
bool IsPatchRed(const BYTE* c)
{
    return c[0] - std::max(c[1], c[2]) >= 75;
}
// The title font's yellow: the wrong-way and finish texts.
bool IsTitleYellow(const BYTE* c)
{
    return c[0] >= 200 && c[1] >= 150 && c[2] <= 100;
}
// The title font tinted half see-through green: a split-screen place.
bool IsPlaceGreen(const BYTE* c)
{
    return c[1] - c[0] >= 80 && c[1] - c[2] >= 50;
}

// A rectangle of pixels, its right and bottom edges outside it.
struct Box
{
    int x0, y0, x1, y1;
    int Area() const { return (x1 - x0) * (y1 - y0); }
};

int Count(const Frame& f, const Box& box, bool (*kind)(const BYTE*))
{
    int n = 0;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x)
            n += kind(f.At(x, y));
    return n;
}

// Where the display's parts lie on the 320x240 screen of the runs: the 640x480 layout halved,
// the Modern cluster as drawn at 320x240.
constexpr DWORD kRaceWidth = 320, kRaceHeight = 240;
// Inside the Modern cluster's backplate (72x36 at 245,201) of one view; of two side by side, the
// views' lie 166 (left) and 6 (right) pixels farther left.
constexpr Box kBackplate = {248, 203, 314, 235};
constexpr int kBackplateShift[2] = {-166, -6};
// The progress bar down the right edge: its two sides, the middle of its fill, the fill's top and
// bottom.
constexpr int kBarSideX[2] = {309, 315};
constexpr int kBarFillX = 312;
constexpr int kBarTop = 7, kBarBottom = 159;
// The four standings rows top left.
constexpr Box kStandings = {9, 7, 70, 46};
// A text centred at (0.5, 0.3): the wrong-way and the finish texts.
constexpr Box kCentreText = {80, 66, 240, 97};
constexpr int kTextPixels = 100;
// The bar two views side by side share between them, with its dark edges.
constexpr int kSharedBarX0 = 157, kSharedBarX1 = 164;

// The Modern cluster's dark backplate, of the view shifted by `dx`.
bool ShowsCluster(const Frame& f, int dx = 0)
{
    const Box box = {kBackplate.x0 + dx, kBackplate.y0, kBackplate.x1 + dx, kBackplate.y1};
    return Count(f, box, IsDark) * 2 >= box.Area();
}

// The progress bar's two light sides down the right edge (the marker on it hides a little).
bool ShowsBar(const Frame& f)
{
    for (int x : kBarSideX)
    {
        const Box side = {x, 15, x + 1, 151};
        if (Count(f, side, IsLightGrey) * 5 < side.Area() * 4)
            return false;
    }
    return true;
}

// The rows of the bar's fill in the green or red of the stretches passed, the marker's left out:
// the rows where both the bar's light sides show (the marker covers them), whatever the scene
// beside the bar.
int StretchRows(const Frame& f)
{
    int nRows = 0;
    for (int y = kBarTop; y < kBarBottom; ++y)
    {
        const BYTE* fill = f.At(kBarFillX, y);
        nRows += (IsPatchGreen(fill) || IsPatchRed(fill)) && IsLightGrey(f.At(kBarSideX[0], y)) &&
                 IsLightGrey(f.At(kBarSideX[1], y));
    }
    return nRows;
}
constexpr int kStretchRows = 8;

// The pixel rows of the standings mostly in a highlight's green or red.
int HighlightRows(const Frame& f)
{
    int nRows = 0;
    for (int y = kStandings.y0; y < kStandings.y1; ++y)
    {
        const Box row = {kStandings.x0, y, kStandings.x1, y + 1};
        nRows += (Count(f, row, IsPatchGreen) + Count(f, row, IsPatchRed)) * 2 >= row.Area();
    }
    return nRows;
}
// A highlighted row, less what the texts over it hide.
constexpr int kHighlightRows = 4;

// The bar of a split screen down the middle: every column of it dark from top to bottom but for
// the players' markers on it, the views' columns beside it not.
bool ShowsSharedBar(const Frame& f)
{
    for (int x = kSharedBarX0 - 1; x <= kSharedBarX1; ++x)
    {
        const Box column = {x, 0, x + 1, static_cast<int>(f.height)};
        const bool boBar = x >= kSharedBarX0 && x < kSharedBarX1;
        if (boBar ? Count(f, column, IsDark) * 4 < column.Area() * 3
                  : Count(f, column, IsDark) * 2 >= column.Area())
            return false;
    }
    return true;
}

// A one-player race frame's display, as the tests look for it.
struct Display
{
    std::string name;
    bool boShown = false; // the cluster and the progress bar
    int nStretchRows = 0, nHighlightRows = 0, nTextPixels = 0;
};

// The display of every race frame (of the race's screen size) a capture saved, in order.
std::vector<Display> RaceDisplays(const std::string& dir)
{
    std::vector<Display> displays;
    Frame f;
    for (const std::string& path : CapturedFrames(dir))
    {
        if (!ReadFrame(path, f))
        {
            ADD_FAILURE() << "cannot read the frame " << path;
            continue;
        }
        if (f.width != kRaceWidth || f.height != kRaceHeight)
            continue;
        displays.push_back({f.name, ShowsCluster(f) && ShowsBar(f), StretchRows(f),
                            HighlightRows(f), Count(f, kCentreText, IsTitleYellow)});
    }
    return displays;
}

// The first frame at or after `from` that shows a split passed: the player's standings row
// highlighted.
std::vector<Display>::const_iterator PastASplit(const std::vector<Display>& displays,
                                                std::vector<Display>::const_iterator from)
{
    return std::find_if(from, displays.end(),
                        [](const Display& d)
                        { return d.boShown && d.nHighlightRows >= kHighlightRows; });
}

// The display along the demo stage driven with the plan's keys, found in the captured frames by
// what they show (which frame shows what depends on how fast the machine drew them). At the
// lights: the Modern cluster bottom right, the progress bar down the right edge with nothing
// passed and the standings empty. Past the first split line: the player's standings row
// highlighted and the bar's stretch below the marker coloured. At the finish: the finish text
// over the view on every frame to the display's last, the stretches filling the bar; in that
// place nothing before (no wrong-way text on a drive the right way).
TEST(DezorRunTest, TheDemoDriveShowsTheDisplayFromTheLightsToTheFinish)
{
    TestEnv env;
    // What the display shows is looked for among the frames the run happens to draw: at a quarter
    // of the end-to-end clock rate, a busy machine still draws frames of every display it shows.
    SavedVariable seed("DEZOR_RANDOM_SEED"), rate("DEZOR_CLOCK_RATE");
    setenv("DEZOR_CLOCK_RATE", "4", 1);
    setenv("DEZOR_RANDOM_SEED", "1", 1);
    const DrivePlan plan = PlanDrive(env);
    ASSERT_GT(plan.nFinishTicks, 0) << ReadWholeFile(env.Path("plan.stderr"));
    const std::string frames = env.Path("frames");
    Process p = StartOnDemo(env, "shown", "20=0",
                            plan.script + kThroughTheRecordsScreens + kEndWhenHandedBack, frames);
    ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
    EXPECT_EQ(CountReports(ReadWholeFile(p.stderrPath)), 1u) << ReadWholeFile(p.stderrPath);
    EXPECT_EQ(StatesReached(ReadWholeFile(env.Path("shown.trace"))),
              (std::vector<int>{3, 4, 5, 8, 11, 12}))
        << "the stage was driven to its finish";

    const std::vector<Display> displays = RaceDisplays(frames);
    const auto lights =
        std::find_if(displays.begin(), displays.end(), [](const Display& d) { return d.boShown; });
    ASSERT_TRUE(lights != displays.end()) << "no frame shows the cluster and the progress bar";
    EXPECT_EQ(lights->nHighlightRows, 0) << lights->name << ": no standings at the lights";
    EXPECT_LT(lights->nStretchRows, kStretchRows) << lights->name << ": nothing passed yet";

    const auto split = PastASplit(displays, lights);
    ASSERT_TRUE(split != displays.end()) << "no frame shows a split passed";
    EXPECT_GE(split->nStretchRows, kStretchRows) << split->name << ": the stretch passed";

    // The frames from the split to the display's last.
    const auto end =
        std::find_if(displays.rbegin(), displays.rend(), [](const Display& d) { return d.boShown; })
            .base();
    ASSERT_TRUE(end > split);
    const auto finish =
        std::find_if(split, end, [](const Display& d) { return d.nTextPixels >= kTextPixels; });
    ASSERT_TRUE(finish != end) << "no frame shows the finish text";
    std::string before, gaps;
    for (auto it = split; it != finish; ++it)
        if (it->nTextPixels >= kTextPixels / 4 && before.empty())
            before = it->name;
    for (auto it = finish; it != end; ++it)
        if (it->nTextPixels < kTextPixels && gaps.empty())
            gaps = it->name;
    EXPECT_EQ(before, "") << "a text where the finish's shows, before the finish";
    EXPECT_EQ(gaps, "") << "the finish text is gone before the display";
    EXPECT_GE((end - 1)->nStretchRows, (kBarBottom - kBarTop) * 3 / 4)
        << (end - 1)->name << ": the stretches of the whole stage fill the bar";
}

// Driving back down the road over the cat's eyes: the car that has passed six of them backwards
// in a row is told it is going the wrong way, the text over the view. The plan's keys drive it up
// the road past the first split line; from there it reverses, over a good many cat's eyes (they
// lie 20 apart).
TEST(DezorRunTest, DrivingBackOverTheCatsEyesShowsTheWrongWayText)
{
    TestEnv env;
    // What the display shows is looked for among the frames the run happens to draw: at a quarter
    // of the end-to-end clock rate, a busy machine still draws frames of every display it shows.
    SavedVariable seed("DEZOR_RANDOM_SEED"), rate("DEZOR_CLOCK_RATE");
    setenv("DEZOR_CLOCK_RATE", "4", 1);
    setenv("DEZOR_RANDOM_SEED", "1", 1);
    const DrivePlan plan = PlanDrive(env, "plan", "", 0, "", "", false, "220");
    ASSERT_GT(plan.nFinishTicks, 0) << ReadWholeFile(env.Path("plan.stderr"));
    const int nBack = plan.nFinishTicks + 1;
    const std::string script = plan.script + "tick " + std::to_string(nBack) + " down DOWN\n" +
                               "tick " + std::to_string(nBack + 250) + " up DOWN\n" + "tick " +
                               std::to_string(nBack + 300) + " end\n";
    const std::string frames = env.Path("frames");
    Process p = StartOnDemo(env, "back", "20=0", script, frames);
    ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
    EXPECT_EQ(CountReports(ReadWholeFile(p.stderrPath)), 1u) << ReadWholeFile(p.stderrPath);

    // The drive: past the first split line, then back over more than six cat's eyes in a row.
    const std::vector<Progress> ticks = PlayerProgress(ReadWholeFile(env.Path("back.trace")));
    ASSERT_FALSE(ticks.empty());
    int nMostBack = 0;
    for (size_t i = 1, nBackInARow = 0; i < ticks.size(); ++i)
    {
        if (ticks[i].head > ticks[i - 1].head)
            nBackInARow = 0;
        else if (ticks[i].head < ticks[i - 1].head)
            nMostBack = std::max(nMostBack, static_cast<int>(++nBackInARow));
    }
    const auto farthest = std::max_element(
        ticks.begin(), ticks.end(), [](const Progress& a, const Progress& b) { return a.z < b.z; });
    EXPECT_GE(farthest->split, 1) << "up to z " << farthest->z;
    EXPECT_GE(nMostBack, 7) << "back to z " << ticks.back().z;

    const std::vector<Display> displays = RaceDisplays(frames);
    const auto split = PastASplit(displays, displays.begin());
    ASSERT_TRUE(split != displays.end()) << "no frame shows a split passed";
    EXPECT_TRUE(std::any_of(split, displays.end(),
                            [](const Display& d) { return d.nTextPixels >= kTextPixels; }))
        << "no frame shows the wrong-way text";
}

// The demo stage's colours as the race shows them: the road's warm greys, the verges' greens,
// the car's red body and yellow stripes.
bool IsRoadGrey(const BYTE* c)
{
    return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}) <= 24 && c[0] >= 60 &&
           c[0] <= 150 && c[0] >= c[2];
}
bool IsGrass(const BYTE* c)
{
    return c[1] >= 50 && c[1] >= c[0] + 20 && c[1] >= c[2] + 20;
}
bool IsCarRed(const BYTE* c)
{
    return c[0] >= 120 && c[1] <= c[0] / 3 && c[2] <= c[0] / 3;
}
bool IsCarYellow(const BYTE* c)
{
    return c[0] >= 80 && c[1] >= 80 && c[2] <= c[0] / 3 && std::abs(c[0] - c[1]) <= 40;
}

// The hardware class that forces the 8-bit palettised display, on the software 3D device, drives
// the demo stage as the 16-bit display does: the plan's keys take the car from the lights to the
// finish, and every race frame up to the finish shows the display's cluster and bar over the stage
// in its colours: the road and the verges filling much of the view's lower half, and the car's red
// and yellow between them. (The frames come through the display's palette: a stage drawn untextured, or its
// textures shown through the wrong palette, has none of these colours.)
TEST(DezorRunTest, OnThePalettisedDisplayTheDemoStageIsDrivenInItsColours)
{
    TestEnv env;
    SavedVariable seed("DEZOR_RANDOM_SEED"), rate("DEZOR_CLOCK_RATE");
    setenv("DEZOR_CLOCK_RATE", "4", 1);
    setenv("DEZOR_RANDOM_SEED", "1", 1);
    const DrivePlan plan = PlanDrive(env);
    ASSERT_GT(plan.nFinishTicks, 0) << ReadWholeFile(env.Path("plan.stderr"));
    const std::string frames = env.Path("frames");
    Process p =
        StartOnDemo(env, "palettised", "20=0",
                    plan.script + kThroughTheRecordsScreens + kEndWhenHandedBack, frames, "", true,
                    [](const datakit::InstallSummary& demo)
                    {
                        std::string registry = ReadWholeFile(demo.registryFile.string());
                        const size_t at = registry.find("Hardware=5");
                        ASSERT_NE(at, std::string::npos);
                        registry.replace(at, 10, "Hardware=6");
                        WriteWholeFile(demo.registryFile.string(), registry);
                    });
    ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
    EXPECT_EQ(CountReports(ReadWholeFile(p.stderrPath)), 1u) << ReadWholeFile(p.stderrPath);
    EXPECT_EQ(StatesReached(ReadWholeFile(env.Path("palettised.trace"))),
              (std::vector<int>{3, 4, 5, 8, 11, 12}))
        << "the stage was driven to its finish";
    const std::string log = DemoLog(env);
    EXPECT_NE(log.find("Setting display mode 320x240x8"), std::string::npos);
    EXPECT_NE(log.find("Standard texture format : 8 bit palettised"), std::string::npos);

    // The view between the standings and the cluster: its lower half, left of the bar.
    constexpr Box kLowerView = {0, 120, 300, 200};
    int nShown = 0, nBare = 0, nNoCar = 0;
    std::string bare, noCar;
    Frame f;
    for (const std::string& path : CapturedFrames(frames))
    {
        if (!ReadFrame(path, f) || f.width != kRaceWidth || f.height != kRaceHeight ||
            !ShowsCluster(f) || !ShowsBar(f))
            continue;
        // Frames with a text over the view are left out: the stage's title before the start,
        // and the finish's, past which the car runs on off the stage's end.
        if (Count(f, kCentreText, IsTitleYellow) >= kTextPixels)
            continue;
        ++nShown;
        const int nRoad = Count(f, kLowerView, IsRoadGrey), nGrass = Count(f, kLowerView, IsGrass);
        // The first few frames that fail are named.
        if (nRoad < kLowerView.Area() / 8 || nGrass < kLowerView.Area() / 16)
            if (++nBare <= 5)
                bare += " " + f.name + " (road " + std::to_string(nRoad) + ", grass " +
                        std::to_string(nGrass) + ")";
        const int nRed = Count(f, kLowerView, IsCarRed),
                  nYellow = Count(f, kLowerView, IsCarYellow);
        if (nRed < 100 || nYellow < 10)
            if (++nNoCar <= 5)
                noCar += " " + f.name + " (red " + std::to_string(nRed) + ", yellow " +
                         std::to_string(nYellow) + ")";
    }
    EXPECT_GE(nShown, 50) << "race frames with the cluster and the bar";
    EXPECT_EQ(nBare, 0) << bare;
    EXPECT_EQ(nNoCar, 0) << noCar;
}

// Two players share the screen, each on a keyboard layout of their own: two views side by side
// with the progress bar they share between them, each following its own car from behind, while
// each player's keys drive their own car. The plan's keys (player 1 on the arrows, player 2 on
// R, A and S) keep each car in a lane of its own, 2.0 to its side of the centre line, past the
// first split line: there each view shows its player's place in the field, in green for a place
// better than the one before (the places the ticks give only get better up to there, so any
// frames a machine draws see them so).
TEST(DezorRunTest, TwoPlayersOnTheTwoKeyboardLayoutsEachHaveAViewAndACar)
{
    TestEnv env;
    SavedVariable seed("DEZOR_RANDOM_SEED");
    setenv("DEZOR_RANDOM_SEED", "1", 1);
    const char* const kTwoPlayers = "20=0,358=7";
    constexpr double kLane = 2.0;
    const DrivePlan plan = PlanTwoPlayerDrive(env, "plan", kTwoPlayers, "-2,2", "230");
    ASSERT_GT(plan.nFinishTicks, 0) << ReadWholeFile(env.Path("plan.stderr"));
    const std::string frames = env.Path("frames");
    // The shot at the drive's end is the frame drawn after its tick, however far the frames lag.
    Process p =
        StartOnDemo(env, "split", kTwoPlayers,
                    plan.script + "tick " + std::to_string(plan.nFinishTicks + 5) +
                        " shot last\ntick " + std::to_string(plan.nFinishTicks + 10) + " end\n",
                    frames);
    ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
    EXPECT_EQ(CountReports(ReadWholeFile(p.stderrPath)), 1u);

    // Both cars drove off up the road to the first split line, each in its own lane there: each
    // player's keys reached their own car. Each player's place there is better than the one
    // before (at the chain's first cat's eye, behind the field). (The cars roll on unsteered
    // after the plan's keys, for as many ticks as the shot's frame takes to come.)
    const std::string trace = ReadWholeFile(env.Path("split.trace"));
    for (int nPlayer = 0; nPlayer < 2; ++nPlayer)
    {
        SCOPED_TRACE("player " + std::to_string(nPlayer + 1));
        const std::vector<Progress> ticks = PlayerProgress(trace, nPlayer);
        ASSERT_FALSE(ticks.empty());
        const auto atSplit = std::find_if(ticks.begin(), ticks.end(),
                                          [](const Progress& t) { return t.split >= 1; });
        ASSERT_NE(atSplit, ticks.end()) << "no split passed, up to z " << ticks.back().z;
        EXPECT_NEAR(atSplit->x, datakit::DemoRoadside(atSplit->z, nPlayer == 0 ? -kLane : kLane).x,
                    1.0)
            << "at z " << atSplit->z;
        std::vector<int> places;
        for (auto t = ticks.begin(); t != atSplit + 1; ++t)
            if (places.empty() || t->place != places.back())
                places.push_back(t->place);
        ASSERT_GE(places.size(), 2u);
        EXPECT_LT(places.back(), places[places.size() - 2]);
    }

    // The frame at the drive's end: the shared bar down the middle, and on either side a view
    // with the sky above the ground, and a display of its own: the Modern cluster at its bottom
    // right and the player's place right-aligned a little left of its middle.
    Frame f;
    ASSERT_TRUE(ReadFrame(frames + "/last.png", f));
    ASSERT_EQ(f.width, kRaceWidth);
    ASSERT_EQ(f.height, kRaceHeight);
    ASSERT_TRUE(ShowsSharedBar(f)) << "the bar between two views";
    for (int nView = 0; nView < 2; ++nView)
    {
        SCOPED_TRACE(f.name + ", view " + std::to_string(nView));
        const int x0 = nView == 0 ? 0 : kSharedBarX1;
        const int x1 = nView == 0 ? kSharedBarX0 : static_cast<int>(kRaceWidth);
        const Box top = {x0, 0, x1, 8}, bottomLeft = {x0 + 4, 200, x0 + 70, 236};
        EXPECT_GE(Count(f, top, IsSky) * 2, top.Area()) << "the sky above";
        EXPECT_LE(Count(f, bottomLeft, IsSky) * 10, bottomLeft.Area()) << "the ground below";
        EXPECT_TRUE(ShowsCluster(f, kBackplateShift[nView]));
        const int nRight = nView == 0 ? 150 : 310;
        const Box place = {nRight - 64, 138, nRight + 2, 172};
        EXPECT_GE(Count(f, place, IsPlaceGreen), 20) << "the place";
    }
}

// Two players on one screen, each car heard: the pause (Escape) silences both cars and the
// resume brings both back, while the ticks run on the timer thread beside the frames (under
// ThreadSanitizer too, where a race between the pause's level calls and the engine sound of
// the tick fails the run).
TEST(DezorRunTest, TwoPlayersPauseAndBothCarsFallSilentUntilTheResume)
{
    TestEnv env;
    SavedVariable audioOut("DEZOR_AUDIO_OUT");
    const std::string soundPath = env.Path("split.wav");
    setenv("DEZOR_AUDIO_OUT", soundPath.c_str(), 1);
    Process p = StartOnDemo(env, "split", "20=0,358=7",
                            "tick 0 from go\ntick 0 down UP\ntick 0 down R\ntick 30 up UP\n"
                            "tick 30 up R\ntick 40 tap ESCAPE\ntick 0 from pause\n"
                            "tick 25 tap ESCAPE\ntick 60 end\n");
    ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
    EXPECT_EQ(CountReports(ReadWholeFile(p.stderrPath)), 1u) << ReadWholeFile(p.stderrPath);
    const std::string trace = ReadWholeFile(env.Path("split.trace"));
    const std::vector<std::vector<double>> ticks =
        TickSounds(trace, sound::ReadStereoAsMono(soundPath, kRaceSoundRate));
    ASSERT_FALSE(ticks.empty()) << "a tick of sound a tick";
    const size_t paused = trace.find("state 5 next 10 ");
    ASSERT_NE(paused, std::string::npos) << "Escape paused";
    const size_t resumed = trace.find("state 10 next 5 ", paused);
    ASSERT_NE(resumed, std::string::npos) << "Escape resumed";
    const auto line = [&](size_t at)
    { return static_cast<size_t>(std::count(trace.begin(), trace.begin() + at, '\n')); };
    ASSERT_LT(line(resumed) + 10, ticks.size());
    const auto level = [&](size_t n) { return sound::Rms(ticks[n]); };
    EXPECT_GT(level(line(paused) - 1), 100.0) << "both cars heard before the pause";
    for (size_t n = line(paused) + 1; n < line(resumed); ++n)
        EXPECT_LT(level(n), 2.0) << "tick " << n << " in the pause";
    for (size_t n = line(resumed) + 1; n < line(resumed) + 10; ++n)
        EXPECT_GT(level(n), 100.0) << "tick " << n << " after the pause";
}

// The lower half of the pause menu's title, yellow, centred at 0.35 down the screen (below the
// start's waiting text, centred at 0.3).
constexpr Box kPauseTitle = {100, 89, 220, 98};
constexpr int kPauseTitlePixels = 40;
// The settings record's effects level (bits 0-6; 3 in a new record) and graphics options (the
// co-driver's icons on in a new record).
constexpr size_t kEffectsLevel = 14, kGraphicsOptions = 16;
constexpr int kCoDriverIcons = 0x04;

// The pause menu in the demo race, in one run: Escape pauses (the frames show the menu), the
// sound page's effects level goes up one and the display page turns the co-driver's icons off
// (the frames draw the display the while), Escape resumes and the car drives on; then the window
// loses its focus, which pauses again, and the quit page's yes leaves the game (state 11) for
// the front end's main menu, whose quit keeps both options in the configuration file.
TEST(DezorRunTest, ThePauseMenuChangesAnOptionResumesAndQuitsToTheMainMenu)
{
    TestEnv env;
    const std::string frames = env.Path("frames");
    // The keys in the pause count from its start, which a lost focus brings whenever the main
    // thread takes the window's message.
    const std::string script =
        "tick 0 from go\n"
        "tick 0 down UP\ntick 50 up UP\ntick 52 tap ESCAPE\n"
        // A frame of the menu is shot before its first key, however long the frames take to
        // come. Down (round) to the sound page, effects up, back; down to the display page, the
        // co-driver's icons off; resume, drive on.
        "tick 0 from pause\ntick 2 shot pause-menu\ntick 4 tap DOWN\ntick 8 tap RETURN\ntick 12 tap RIGHT\n"
        "tick 16 tap UP\ntick 20 tap RETURN\ntick 24 tap DOWN\ntick 28 tap RETURN\n"
        "tick 32 tap RIGHT\ntick 36 tap ESCAPE\ntick 40 down UP\ntick 76 up UP\n"
        "tick 78 focus lost\n"
        // Up to quit, into it, up to yes, yes.
        "tick 0 from pause\ntick 4 tap UP\ntick 8 tap RETURN\ntick 12 tap UP\n"
        "tick 16 tap RETURN\n" +
        std::string(kQuitFromTheMainMenu) + "tick 400 end\n";
    Process p = StartOnDemo(env, "paused", "358=0,20=0", script, frames);
    ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
    EXPECT_EQ(CountReports(ReadWholeFile(p.stderrPath)), 1u) << ReadWholeFile(p.stderrPath);

    // The states: the race, paused, the race again, paused again, left for the menus.
    const std::string trace = ReadWholeFile(env.Path("paused.trace"));
    const size_t first = trace.find("state 5 next 10 ");
    ASSERT_NE(first, std::string::npos) << "Escape paused";
    const size_t resumed = trace.find("state 10 next 5 ", first);
    ASSERT_NE(resumed, std::string::npos) << "Escape resumed";
    const size_t second = trace.find("state 5 next 10 ", resumed);
    ASSERT_NE(second, std::string::npos) << "the lost focus paused";
    const size_t left = trace.find("state 10 next 11 ", second);
    ASSERT_NE(left, std::string::npos) << "yes on the quit page left the game";
    EXPECT_EQ(trace.find("state 10 next 5 ", second), std::string::npos);

    // Between the two pauses the car drove on up the road.
    const std::vector<Progress> afterResume =
        PlayerProgress(trace.substr(resumed, second - resumed));
    ASSERT_GE(afterResume.size(), 2u);
    EXPECT_GT(std::abs(afterResume.back().z - afterResume.front().z), 5.0) << "the drive went on";

    // The level and the icons' bit as the quit from the main menu saved them.
    const std::string file = ReadWholeFile(ConfigFile(env));
    ASSERT_EQ(file.size(), kConfigSize);
    EXPECT_EQ(static_cast<uint8_t>(file[kEffectsLevel]), 4);
    EXPECT_EQ(file[kGraphicsOptions] & kCoDriverIcons, 0);

    // A frame shows the menu's title over the race (the shot's, at least).
    ASSERT_TRUE(FileExists(frames + "/pause-menu.png")) << "the pause's shot was taken";
    int nShown = 0;
    Frame f;
    for (const std::string& path : CapturedFrames(frames))
    {
        ASSERT_TRUE(ReadFrame(path, f)) << path;
        if (f.width == kRaceWidth && f.height == kRaceHeight &&
            Count(f, kPauseTitle, IsTitleYellow) >= kPauseTitlePixels)
            ++nShown;
    }
    EXPECT_GT(nShown, 0) << "no frame shows the pause menu";
}

// A malformed entry of the hook is named on standard error and left out; the rest applies and
// the game starts.
TEST(DezorRunTest, AMalformedGameDataEntryIsReportedAndLeftOut)
{
    TestEnv env;
    const std::string trace = env.Path("bad.trace");
    SavedVariable hook("DEZOR_GAME_DATA"), tracePath("DEZOR_TRACE");
    setenv("DEZOR_GAME_DATA", "1732=1,20=0", 1);
    setenv("DEZOR_TRACE", trace.c_str(), 1);
    Process p = Start(env, "bad", std::string(kThroughTheService) + "tick 0 from go\ntick 1 end\n",
                      "", false);
    ASSERT_EQ(WaitFor(p), 0);
    EXPECT_EQ(ReadWholeFile(p.stderrPath),
              "DEZOR_GAME_DATA: \"1732=1\" is not offset=value (offset 0 to 1731, value 0 to "
              "255); left out\n");
    EXPECT_TRUE(FileExists(trace));
}

// A registry file that DEZOR_REGISTRY names but that does not exist is said; with no game folder
// where the registry leads (none at all without a registry) the program says what it looked for
// and how to write the demo installation, and ends with status 1 after the usual shutdown.
TEST(DezorRunTest, WithoutGameDataItSaysWhatItLookedForAndFails)
{
    const std::string kHint = "dezor: write the demo installation with \"bash tools/play.sh\", or "
                              "with \"dezor-datakit install DIR\" and start the game with "
                              "DEZOR_REGISTRY=DIR/registry.ini\n";
    struct Case
    {
        const char* name;
        bool boRegistry; // else DEZOR_REGISTRY names a file that is not there
    };
    const Case cases[] = {{"no registry file", false}, {"no game folder", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestEnv env;
        SavedVariable registry("DEZOR_REGISTRY");
        std::string expected;
        if (c.boRegistry)
        {
            InstallOnTheTestsRoot(env);
            std::filesystem::remove_all(env.Path("disc/game"));
            expected = "dezor: no game data found: the game folder D:\\game (" +
                       env.Path("disc/game") + ") does not exist (CDPath=D: in " +
                       env.RegistryFile() + ")\n";
        }
        else
        {
            const std::string missing = env.Path("nonexistent.ini");
            setenv("DEZOR_REGISTRY", missing.c_str(), 1);
            expected = "dezor: the registry file " + missing +
                       " named by DEZOR_REGISTRY does not exist\n"
                       "dezor: no game data found: the game folder Q:\\Game (drive Q: is not in "
                       "the registry's drive map) does not exist (CDPath is not set in " +
                       missing + ")\n";
        }
        Process p = Start(env, "nodata", "60000 end\n", "", false);
        EXPECT_EQ(WaitFor(p), 1);
        EXPECT_EQ(ReadWholeFile(p.stderrPath), expected + kHint);
        if (c.boRegistry)
        {
            EXPECT_TRUE(FileExists(env.DriveC() + "/error.txt")) << "the log was opened and closed";
        }
    }
}

// A file the stage cannot run without that is missing or damaged (and the car's model): the
// game names it and why on standard error and nothing else, never races, and goes back to the
// main menu, which tells the player; the player's quit there (the script's end, timed from the
// main menu's entry) ends the program with status 0. The runs go side by side, each on its own
// copy of the demo installation with a runtime directory of its own.
TEST(DezorRunTest, AStageThatCannotRunIsNamedAndTheGameGoesBackToTheMainMenu)
{
    TestEnv env;
    struct Case
    {
        const char* name;
        const char* file; // under the installation's root
        int nBytes; // -1 removed, -2 renamed, else its data cut (or grown with zeros) to this size
        const char* shown; // the file as the game names it
        const char* said;  // the verdict and the reason (its start)
    };
    const char* kStage = "the stage file D:\\game\\NZ\\1\\";
    const char* kMissing = "cannot be read: No such file or directory\n";
    const Case cases[] = {
        {"track missing", "disc/game/NZ/1/NZ1.c3d", -1, "NZ1.c3d", kMissing},
        {"track cut short", "disc/game/NZ/1/NZ1.c3d", 1000, "NZ1.c3d",
         "is damaged: ERROR (Loading C3D File): the objects start at "},
        {"height data missing", "disc/game/NZ/1/NZ1.hpc", -1, "NZ1.hpc", kMissing},
        {"height data cut short", "disc/game/NZ/1/NZ1.hpc", 100, "NZ1.hpc",
         "is damaged: HeightData_Parse() : the file ends inside its node tables (100 bytes)\n"},
        {"lines missing", "disc/game/NZ/1/NZ1.dat", -1, "NZ1.dat", kMissing},
        {"lines cut short", "disc/game/NZ/1/NZ1.dat", 100, "NZ1.dat",
         "is damaged: its 100 bytes are not a whole number of 48-byte records\n"},
        {"checkpoints missing", "disc/game/NZ/1/NZ1.cat", -1, "NZ1.cat", kMissing},
        {"checkpoints cut short", "disc/game/NZ/1/NZ1.cat", 100, "NZ1.cat",
         "is damaged: its 100 bytes are not a whole number of 28-byte records\n"},
        {"stage folder renamed", "disc/game/NZ/1", -2, "NZ1.c3d", kMissing},
        // The default car detail (medium) gives one player the full model.
        {"car missing", "c/Dezor/OBJECTS/CARS/ORI/ORIDAY.C3D", -1, "", kMissing},
    };
    struct Run
    {
        std::string name, root, expected;
        pid_t pid = -1;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        Run run{c.name, env.Path("case" + std::to_string(i)), ""};
        // Each case's file is removed or replaced whole, never written in place: the copy's
        // stage files may be links to the template's.
        const std::filesystem::path root = run.root;
        InstallDemoCopy(root);
        const std::filesystem::path file = root / c.file;
        if (c.nBytes == -1)
            std::filesystem::remove(file);
        else if (c.nBytes == -2)
            std::filesystem::rename(file, file.string() + ".old");
        else
        {
            // The data cut short as the reader gets it, stored plain: the reader's verdict on
            // the data, not the loader's on a cut gzip stream.
            std::string data = ReadDataFile(file.string());
            data.resize(static_cast<size_t>(c.nBytes));
            std::filesystem::remove(file);
            WriteWholeFile(file.string(), data);
        }
        const std::string host = c.nBytes == -2 ? (file / c.shown).string() : file.string();
        run.expected = c.shown[0] != '\0'
                           ? std::string("dezor: ") + kStage + c.shown + " (" + host + ") " + c.said
                           : std::string("dezor: the car file C:\\Dezor\\OBJECTS\\CARS\\ORI\\"
                                         "ORIDAY.C3D (") +
                                 host + ") " + c.said;
        const std::string runtime = run.root + "-run";
        std::filesystem::create_directories(runtime);
        // The script ends once the main menu is back (its second entry: the first is the
        // program's, then the game's service before the stage), and the program then quits.
        WriteWholeFile(run.root + ".input", "0 from MainMenu\n" + std::string(kThroughTheService) +
                                                "0 from MainMenu\n300 end\n");
        std::map<std::string, std::string> vars = {
            {"SDL_VIDEODRIVER", "dummy"},
            {"SDL_AUDIODRIVER", "dummy"},
            {"XDG_RUNTIME_DIR", runtime},
            {"DEZOR_REGISTRY", run.root + "/registry.ini"},
            {"DEZOR_GAME_DATA", "20=0"},
            {"DEZOR_INPUT", run.root + ".input"},
            {"DEZOR_TRACE", run.root + ".trace"},
            {"DEZOR_DEBUG", ""},
            {"DEZOR_LOG", ""},
            {"DEZOR_RESULTS", run.root + ".results"},
            {"DEZOR_CAPTURE", i == 0 ? run.root + "-frames" : ""}};
        if (i == 0)
            std::filesystem::create_directories(run.root + "-frames");
        run.pid = SpawnWithEnvironment(DEZOR_BINARY, vars, run.root + ".stderr");
        EXPECT_GT(run.pid, 0) << "cannot start " << DEZOR_BINARY;
        runs.push_back(run);
    }
    for (const Run& run : runs)
    {
        SCOPED_TRACE(run.name);
        Process p{run.pid, run.root + ".stderr"};
        EXPECT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
        const std::string errors = ReadWholeFile(p.stderrPath);
        EXPECT_EQ(errors.rfind(run.expected, 0), 0u) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << "one line: " << errors;
        const std::string trace = ReadWholeFile(run.root + ".trace");
        EXPECT_EQ(trace.find("state 5 "), std::string::npos) << "no race tick: " << trace;
        EXPECT_NE(trace.find("state 11 next 12"), std::string::npos) << trace;
        EXPECT_FALSE(FileExists(run.root + ".results")) << "no results of a stage never run";
    }

    // The main menu's last frame tells the player on a black band along its foot.
    std::vector<std::string> frames;
    for (const auto& entry : std::filesystem::directory_iterator(runs[0].root + "-frames"))
        frames.push_back(entry.path().string());
    ASSERT_FALSE(frames.empty());
    std::sort(frames.begin(), frames.end());
    std::vector<BYTE> rgb;
    DWORD width = 0, height = 0;
    ASSERT_TRUE(DecodePng(ReadWholeFile(frames.back()), rgb, width, height));
    auto at = [&](DWORD x, DWORD y) { return &rgb[(y * width + x) * 3]; };
    int nLit = 0, nDark = 0;
    for (DWORD y = height * 27 / 32; y < height; ++y)
        for (DWORD x = 0; x < width; ++x)
        {
            const BYTE* c = at(x, y);
            nLit += c[0] > 200 && c[1] > 200 && c[2] > 200;
            nDark += c[0] < 16 && c[1] < 16 && c[2] < 16;
        }
    const int nBand = static_cast<int>(width * (height - height * 27 / 32));
    EXPECT_GT(nLit, 200) << "the message's text";
    EXPECT_GT(nDark + nLit, nBand * 99 / 100) << "the band is black but for the text";
}

// A machine without a sound device: the game says so in one line, races on silent and ends
// cleanly; the sound libraries' own complaints stay off the terminal. OpenAL Soft's ALSA output
// with an empty ALSA configuration finds no device on any machine.
TEST(DezorRunTest, WithoutASoundDeviceTheGameSaysSoOnceAndPlaysSilent)
{
    TestEnv env;
    const datakit::InstallSummary demo = InstallDemoCopy(env.Path("demo"));
    const std::string noDevices = env.Path("empty-alsa.conf");
    WriteWholeFile(noDevices, "");
    WriteWholeFile(env.Path("silent.input"),
                   std::string(kThroughTheService) + "tick 0 from go\ntick 5 end\n");
    const std::map<std::string, std::string> vars = {{"SDL_VIDEODRIVER", "dummy"},
                                                     {"SDL_AUDIODRIVER", ""},
                                                     {"ALSOFT_DRIVERS", "alsa"},
                                                     {"ALSOFT_LOGLEVEL", ""},
                                                     {"ALSA_CONFIG_PATH", noDevices},
                                                     {"DEZOR_DEBUG", ""},
                                                     {"DEZOR_LOG", ""},
                                                     {"DEZOR_CAPTURE", ""},
                                                     {"DEZOR_REGISTRY", demo.registryFile.string()},
                                                     {"DEZOR_GAME_DATA", "358=0"},
                                                     {"DEZOR_INPUT", env.Path("silent.input")},
                                                     {"DEZOR_CLOCK_RATE", kEndToEndClockRate},
                                                     {"DEZOR_TRACE", env.Path("silent.trace")}};
    Process p{SpawnWithEnvironment(DEZOR_BINARY, vars, env.Path("silent.stderr")),
              env.Path("silent.stderr")};
    ASSERT_GT(p.pid, 0);
    ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
    EXPECT_EQ(ReadWholeFile(p.stderrPath), "dezor: no sound device: playing silent\n");
    EXPECT_NE(ReadWholeFile(env.Path("silent.trace")).find("state 5 next 5"), std::string::npos)
        << "the race ran";
}

// The width and height a PNG file's header gives.
std::pair<uint32_t, uint32_t> PngSize(const std::string& png)
{
    auto word = [&](size_t at)
    {
        uint32_t v = 0;
        for (size_t i = 0; i < 4 && at + i < png.size(); ++i)
            v = v << 8 | static_cast<uint8_t>(png[at + i]);
        return v;
    };
    return {word(16), word(20)};
}

// A game started from the menus is drawn at 640x480, the front end's default screen size,
// unless the game data hook names another.
TEST(DezorRunTest, TheRaceIsDrawnAtTheDefaultScreenSizeUnlessTheHookSetsOne)
{
    struct Case
    {
        const char* name;
        const char* gameData;
        std::pair<uint32_t, uint32_t> raceSize;
    };
    const Case cases[] = {{"default", "20=0", {640, 480}}, {"small", "20=0,11=0", {320, 240}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestEnv env;
        const datakit::InstallSummary demo = InstallDemoCopy(env.Path("demo"));
        const std::string name = c.name, frames = env.Path("frames");
        std::filesystem::create_directories(frames);
        WriteWholeFile(env.Path(name + ".input"),
                       std::string(kThroughTheService) + "tick 0 from go\ntick 5 end\n");
        const std::map<std::string, std::string> vars = {
            {"SDL_VIDEODRIVER", "dummy"},
            {"SDL_AUDIODRIVER", "dummy"},
            {"DEZOR_LOG", ""},
            {"DEZOR_CAPTURE", frames},
            {"DEZOR_REGISTRY", demo.registryFile.string()},
            {"DEZOR_GAME_DATA", c.gameData},
            {"DEZOR_INPUT", env.Path(name + ".input")},
            {"DEZOR_CLOCK_RATE", kEndToEndClockRate},
            {"DEZOR_TRACE", env.Path(name + ".trace")}};
        Process p{SpawnWithEnvironment(DEZOR_BINARY, vars, env.Path(name + ".stderr")),
                  env.Path(name + ".stderr")};
        ASSERT_GT(p.pid, 0);
        ASSERT_EQ(WaitFor(p), 0) << ReadWholeFile(p.stderrPath);
        ASSERT_NE(ReadWholeFile(env.Path(name + ".trace")).find("state 5 next 5"),
                  std::string::npos)
            << "the race ran";
        // Every frame is the menus' 640x480 or the race's (its loading screen included).
        int nRaceFrames = 0;
        std::string odd;
        for (const auto& entry : std::filesystem::directory_iterator(frames))
        {
            const auto size = PngSize(ReadWholeFile(entry.path().string()));
            nRaceFrames += size == c.raceSize;
            if (size != c.raceSize && size != std::pair<uint32_t, uint32_t>{640, 480})
                odd = entry.path().filename().string() + " is " + std::to_string(size.first) + "x" +
                      std::to_string(size.second);
        }
        EXPECT_EQ(odd, "");
        EXPECT_GT(nRaceFrames, 0);
    }
}

} // namespace
