// The program's menus, run headless on the demo installation and driven by input scripts timed
// in menu ticks: the legal picture, the pan to the main menu, a move to the options and back,
// a championship and a time trial into the demo stage, the rally school's item, and the quit.

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/integration/spawn_env.h"
#include "tests/support/png_read.h"
#include "tests/support/test_env.h"
#include "tools/datakit/install.h"

namespace
{

// The assertion reports on a run's standard error: the start-up's own notice is always one.
int CountReports(const std::string& text)
{
    int n = 0;
    for (size_t at = text.find("ASSERT() failed!"); at != std::string::npos;
         at = text.find("ASSERT() failed!", at + 1))
        ++n;
    return n;
}

struct ProgramRun
{
    std::string name;
    pid_t pid = -1;
    std::string stderrPath, tracePath, framesDir;
};

// Starts the program on a fresh demo installation under the test's root, with the script, its
// states traced, its frames captured and its log on drive C:, its clocks at the rate given.
ProgramRun Start(const TestEnv& env, const std::string& name, const std::string& script,
                 const char* pszClockRate = kEndToEndClockRate)
{
    const datakit::InstallSummary demo = datakit::InstallDemo(env.Path(name));
    ProgramRun run{name, -1, env.Path(name + ".stderr"), env.Path(name + ".trace"),
                   env.Path(name + "-frames")};
    std::filesystem::create_directories(run.framesDir);
    WriteWholeFile(env.Path(name + ".input"), script);
    const std::map<std::string, std::string> vars = {{"SDL_VIDEODRIVER", "dummy"},
                                                     {"SDL_AUDIODRIVER", "dummy"},
                                                     {"XDG_RUNTIME_DIR", env.Path(name + "-run")},
                                                     {"DEZOR_REGISTRY", demo.registryFile.string()},
                                                     {"DEZOR_INPUT", env.Path(name + ".input")},
                                                     {"DEZOR_TRACE", run.tracePath},
                                                     {"DEZOR_CAPTURE", run.framesDir},
                                                     {"DEZOR_CLOCK_RATE", pszClockRate},
                                                     {"DEZOR_DEBUG", "1"},
                                                     {"DEZOR_LOG", "1"},
                                                     {"DEZOR_GAME_DATA", ""},
                                                     {"DEZOR_NET", ""}};
    std::filesystem::create_directories(env.Path(name + "-run"));
    run.pid = SpawnWithEnvironment(DEZOR_BINARY, vars, run.stderrPath);
    EXPECT_GT(run.pid, 0) << "cannot start " << DEZOR_BINARY;
    return run;
}

// The exit status, or -1 when the process did not end within the time allowed (a safety net
// for a run that hangs: far more than any machine needs).
int WaitFor(const ProgramRun& run, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        int status = 0;
        if (waitpid(run.pid, &status, WNOHANG) == run.pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(run.pid, SIGKILL);
    waitpid(run.pid, nullptr, 0);
    return -1;
}

struct Frame
{
    std::vector<BYTE> rgb;
    DWORD width = 0, height = 0;
};

std::vector<Frame> ReadFrames(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    std::vector<Frame> frames;
    for (const std::string& name : names)
    {
        Frame f;
        if (DecodePng(ReadWholeFile(name), f.rgb, f.width, f.height))
            frames.push_back(std::move(f));
    }
    return frames;
}

// The mean brightness of a frame, 0 to 255.
int Brightness(const Frame& f)
{
    uint64_t sum = 0;
    for (BYTE b : f.rgb)
        sum += b;
    return f.rgb.empty() ? 0 : static_cast<int>(sum / f.rgb.size());
}

// Whether two frames show the same backdrop: the top quarter, above every menu's text, alike.
bool SameBackdrop(const Frame& a, const Frame& b)
{
    if (a.width != b.width || a.height != b.height)
        return false;
    const size_t bytes = static_cast<size_t>(a.width) * 3 * (a.height / 4);
    return std::equal(a.rgb.begin(), a.rgb.begin() + bytes, b.rgb.begin());
}

// The game states the trace went through, in first-reached order.
std::vector<int> States(const std::string& trace)
{
    std::vector<int> states;
    for (size_t at = trace.find("state "); at != std::string::npos;
         at = trace.find("state ", at + 1))
    {
        const int s = std::atoi(trace.c_str() + at + 6);
        if (std::find(states.begin(), states.end(), s) == states.end())
            states.push_back(s);
    }
    return states;
}

// The quit from the main menu when its item is the one given: right to the seventh, Return.
std::string QuitFrom(int nItem)
{
    std::string script;
    int nTick = 3;
    for (int n = nItem; n < 6; ++n, nTick += 3)
        script += "tick " + std::to_string(nTick) + " tap RIGHT\n";
    return script + "tick " + std::to_string(nTick) + " tap RETURN\n";
}

std::string LogFile(const TestEnv& env, const std::string& name)
{
    return env.Path(name + "/c/error.txt");
}

std::string ConfigFile(const TestEnv& env, const std::string& name)
{
    return env.Path(name + "/c/Dezor/save/diVevov.cfg");
}

// The legal picture, the pan to the main menu, a move to the options (left three times from
// the first item) and back with Escape, and the quit from the main menu: the program ends with
// status 0, reporting nothing, and the quit saved the settings with the quit item as the main
// menu's last. Its frames are looked at: the clocks keep their own rate, so that even a slow
// (sanitized) build draws most of the pans' ticks.
TEST(FrontendRunTest, TheMenusPanToTheOptionsAndBackAndTheQuitEndsTheProgram)
{
    TestEnv env;
    const ProgramRun run = Start(env, "menus",
                                 "tick 0 from MainMenu\ntick 3 tap LEFT\ntick 6 tap LEFT\n"
                                 "tick 9 tap LEFT\ntick 12 tap RETURN\n"
                                 "tick 0 from OptionsMenu\ntick 5 tap ESCAPE\n"
                                 "tick 0 from MainMenu\n" +
                                     QuitFrom(4) + "tick 400 end\n",
                                 "1");
    ASSERT_EQ(WaitFor(run, 120), 0) << ReadWholeFile(run.stderrPath);
    const std::string errors = ReadWholeFile(run.stderrPath);
    EXPECT_EQ(CountReports(errors), 1) << "only the start-up's notice: " << errors;
    EXPECT_EQ(ReadWholeFile(run.tracePath), "") << "no game ran";
    const std::string config = ReadWholeFile(ConfigFile(env, "menus"));
    ASSERT_EQ(config.size(), 7712u) << "the quit menu saved the settings";
    EXPECT_EQ(static_cast<uint8_t>(config[36]), 6) << "the main menu's last item";

    const std::vector<Frame> frames = ReadFrames(run.framesDir);
    ASSERT_GT(frames.size(), 5u);
    // The legal picture first, dark; then the main menu over the bright backdrop.
    EXPECT_LT(Brightness(frames[0]), 60);
    const Frame& mainMenu = frames[1];
    EXPECT_GT(Brightness(mainMenu), 100);
    // The pan leaves the main menu's window, passes windows of neither menu, rests at the
    // options' window and comes back to the main menu's, where the program ends.
    size_t nElsewhere = 0, nPanning = 0;
    const Frame* pOptions = nullptr;
    for (size_t i = 2; i + 1 < frames.size(); ++i)
    {
        if (SameBackdrop(frames[i], mainMenu))
            continue;
        ++nElsewhere;
        if (SameBackdrop(frames[i], frames[i + 1]))
            pOptions = &frames[i];
        else
            ++nPanning;
    }
    // Two pans of 13 ticks each; a busy machine draws fewer frames than ticks, but some.
    EXPECT_GT(nPanning, 0u);
    ASSERT_NE(pOptions, nullptr) << "the options rested";
    EXPECT_GT(nElsewhere, nPanning);
    EXPECT_TRUE(SameBackdrop(frames.back(), mainMenu));
}

// A championship from the main menu's first item: its set-up's OK item (current on entry) and
// the name shown lead into the game, which loads the demo stage and races it.
TEST(FrontendRunTest, TheChampionshipGoesFromTheMainMenuToTheDemoStage)
{
    TestEnv env;
    const ProgramRun run = Start(env, "championship",
                                 "tick 0 from MainMenu\ntick 3 tap RETURN\n"
                                 "tick 0 from ChampionshipSetupMenu\ntick 3 tap RETURN\n"
                                 "tick 0 from ChampionshipNameEntryMenu\ntick 3 tap RETURN\n"
                                 "tick 0 from go\ntick 25 end\n");
    ASSERT_EQ(WaitFor(run, 120), 0) << ReadWholeFile(run.stderrPath);
    const std::string errors = ReadWholeFile(run.stderrPath);
    EXPECT_EQ(CountReports(errors), 1) << errors;
    const std::vector<int> states = States(ReadWholeFile(run.tracePath));
    EXPECT_NE(std::find(states.begin(), states.end(), 5), states.end()) << "the race ran";
    // The settings were saved as the game started, the championship's mode in them.
    const std::string config = ReadWholeFile(ConfigFile(env, "championship"));
    ASSERT_EQ(config.size(), 7712u);
    EXPECT_EQ(static_cast<uint8_t>(config[384]) & 3, 0);
}

// A time trial (its first stage ticked) raced until Escape pauses it and Shift+Q leaves it:
// the game hands back, the loading picture shows while the menus are built again, the pan
// comes back to the main menu (at the time trial's item) and the quit ends the program.
TEST(FrontendRunTest, ShiftQInATimeTrialsPauseGoesBackToTheMainMenu)
{
    TestEnv env;
    const ProgramRun run = Start(env, "timetrial",
                                 "tick 0 from MainMenu\ntick 3 tap RIGHT\ntick 6 tap RIGHT\n"
                                 "tick 9 tap RETURN\n"
                                 "tick 0 from TimeTrialSetupMenu\ntick 3 tap RETURN\n"
                                 "tick 0 from TimeTrialNameEntryMenu\ntick 3 tap RETURN\n"
                                 "tick 0 from go\ntick 10 down ESCAPE\ntick 15 up ESCAPE\n"
                                 "tick 30 down SHIFT\ntick 32 down Q\n"
                                 "tick 0 from MainMenu\ntick 1 up Q\ntick 2 up SHIFT\n" +
                                     QuitFrom(2) + "tick 400 end\n");
    ASSERT_EQ(WaitFor(run, 120), 0) << ReadWholeFile(run.stderrPath);
    const std::string errors = ReadWholeFile(run.stderrPath);
    EXPECT_EQ(CountReports(errors), 1) << errors;
    const std::string trace = ReadWholeFile(run.tracePath);
    const size_t pause = trace.find("state 5 next 10 ");
    ASSERT_NE(pause, std::string::npos) << trace.substr(0, 300);
    const size_t leave = trace.find("state 10 next 11 ", pause);
    ASSERT_NE(leave, std::string::npos);
    EXPECT_NE(trace.find("state 11 next 12 ", leave), std::string::npos) << "the game ended";

    const std::vector<Frame> frames = ReadFrames(run.framesDir);
    ASSERT_GT(frames.size(), 5u);
    const Frame& mainMenu = frames[1];
    // After the race (frames of neither menu nor picture), the dark loading picture, then the
    // main menu's window again.
    size_t nLast = frames.size() - 1;
    ASSERT_TRUE(SameBackdrop(frames[nLast], mainMenu));
    while (nLast > 0 && SameBackdrop(frames[nLast - 1], mainMenu))
        --nLast;
    ASSERT_GT(nLast, 2u);
    EXPECT_LT(Brightness(frames[nLast - 1]), 60) << "the loading picture before the menus";
}

// The rally school's item pans to its marker and hands over to the school, which comes straight
// back while its menus are not there; the main menu comes up again and the quit ends the
// program.
TEST(FrontendRunTest, TheRallySchoolItemGoesIntoTheSchoolAndBack)
{
    TestEnv env;
    const ProgramRun run = Start(env, "school",
                                 "tick 0 from MainMenu\ntick 3 tap RIGHT\ntick 6 tap RIGHT\n"
                                 "tick 9 tap RIGHT\ntick 12 tap RETURN\n"
                                 "tick 0 from MainMenu\n" +
                                     QuitFrom(3) + "tick 400 end\n");
    ASSERT_EQ(WaitFor(run, 120), 0) << ReadWholeFile(run.stderrPath);
    const std::string errors = ReadWholeFile(run.stderrPath);
    EXPECT_EQ(CountReports(errors), 1) << errors;
    // The school's welcome state ran its menus, and the game ended without a stage.
    const std::vector<int> states = States(ReadWholeFile(run.tracePath));
    EXPECT_NE(std::find(states.begin(), states.end(), 2), states.end());
    EXPECT_EQ(std::find(states.begin(), states.end(), 5), states.end()) << "no race";
    const std::string log = ReadWholeFile(LogFile(env, "school"));
    EXPECT_NE(log.find("MENUMOVE_GO_TO_RALLY_SCHOOL"), std::string::npos) << log;
    EXPECT_NE(log.find("*** GOING INTO THE RALLY SCHOOL FRONTEND ***"), std::string::npos);
    EXPECT_NE(log.find("!!! QUIT !!!"), std::string::npos) << "the quit menu ended it";
}

} // namespace
