// Every road a player can take through a game, headless on the demo installation: each kind of
// game (championship, rally, time trial, a single stage, split screen, taking turns, the super
// special stage, the attract demo, the rally school) taken through each change of state a player
// can make in it (Shift+Q in the pause, the pause's restart and quit, a pause and its resume, the
// window's focus lost), each run on for a few hundred ticks after the change: the program keeps
// running or ends cleanly, with nothing said by the sanitizers. And the turn of the second player
// of a game taken in turns, after Shift+Q and after the first player's finish.

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/integration/drive_plan_run.h"
#include "tests/integration/spawn_env.h"
#include "tests/support/demo_install.h"
#include "tests/support/test_env.h"
#include "tools/datakit/config_writer.h"
#include "tools/datakit/install.h"

namespace
{

// The game data's player records (two of 156 bytes at byte 44): the car type in byte 138.
constexpr int kFirstCarType = 44 + 138;
constexpr int kSecondCarType = 44 + 156 + 138;
// Car types whose cluster is the Classic one; the others show the Modern one.
constexpr int kClassicCar = 3;
constexpr int kModernCar = 0;
// A game of one stage (stage mode 3) taken in turns (players setting 2).
constexpr const char* kTakingTurns = "20=0,358=0x0B";
// The stage's random numbers, in every run and in the plans of its drives: a plan is followed
// only by a run seeded alike.
constexpr const char* kSeed = "1";

struct GameRun
{
    std::string name;
    pid_t pid = -1;
    std::string stderrPath, tracePath;
};

// Starts dezor on a fresh demo installation of its own under NAME at 320x240, with the game data
// hook's entries (none: the menus), the script, its trace, and the configuration entries.
GameRun Start(const TestEnv& env, const std::string& name, const std::string& gameData,
              const std::string& script, const std::string& config = "")
{
    GameRun run;
    run.name = name;
    const datakit::InstallSummary demo = InstallDemoCopy(env.Path(name));
    if (!config.empty())
        datakit::WriteConfigFile((demo.root / "c" / "Dezor" / "save" / "diVevov.cfg").string(),
                                 config);
    run.stderrPath = env.Path(name + ".stderr");
    run.tracePath = env.Path(name + ".trace");
    WriteWholeFile(env.Path(name + ".input"), script);
    std::filesystem::create_directories(env.Path(name + "-run"));
    std::map<std::string, std::string> vars = {{"SDL_VIDEODRIVER", "dummy"},
                                               {"SDL_AUDIODRIVER", "dummy"},
                                               {"XDG_RUNTIME_DIR", env.Path(name + "-run")},
                                               {"DEZOR_REGISTRY", demo.registryFile.string()},
                                               {"DEZOR_INPUT", env.Path(name + ".input")},
                                               {"DEZOR_TRACE", run.tracePath},
                                               {"DEZOR_RESULTS", env.Path(name + ".results")},
                                               {"DEZOR_RANDOM_SEED", kSeed},
                                               {"DEZOR_CLOCK_RATE", kEndToEndClockRate},
                                               {"DEZOR_DEBUG", "1"},
                                               {"DEZOR_LOG", ""},
                                               {"DEZOR_CAPTURE", ""},
                                               {"DEZOR_NET", ""},
                                               {"DEZOR_GAME_DATA", "11=0," + gameData}};
    if (gameData.empty())
        vars.erase("DEZOR_GAME_DATA");
    run.pid = SpawnWithEnvironment(DEZOR_BINARY, vars, run.stderrPath);
    EXPECT_GT(run.pid, 0) << "cannot start " << DEZOR_BINARY;
    return run;
}

// The exit status (128 + the signal of one killed), or -1 when the program had not ended in the
// time allowed: a safety net for a run that hangs, far more than any machine needs.
int WaitFor(const GameRun& run, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (run.pid > 0 && std::chrono::steady_clock::now() < deadline)
    {
        int status = 0;
        if (waitpid(run.pid, &status, WNOHANG) == run.pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (run.pid > 0)
    {
        kill(run.pid, SIGKILL);
        waitpid(run.pid, nullptr, 0);
    }
    return -1;
}

// What the sanitizers said on standard error, if anything.
std::string SanitizerReport(const std::string& errors)
{
    for (const char* pszWhat : {"AddressSanitizer", "LeakSanitizer",
                                "runtime error:", "UndefinedBehaviorSanitizer", "ThreadSanitizer"})
    {
        const size_t at = errors.find(pszWhat);
        if (at != std::string::npos)
            return errors.substr(at >= 200 ? at - 200 : 0, 3000);
    }
    return "";
}

// The script's set-up and repair screens before the first stage: one for each player served
// (two in a game for two), none where the first stage comes without one (the attract demo).
std::string Services(int nServed)
{
    std::string script;
    for (int n = 0; n < nServed; ++n)
        script += kThroughTheService;
    return script;
}

// ---- Taking turns ----

struct Turns
{
    const char* name;
    int nFirstCar, nSecondCar;
};
const Turns kTurns[] = {
    {"modern_then_classic", kModernCar, kClassicCar},
    {"classic_then_modern", kClassicCar, kModernCar},
};

// Each pair of cars is a test of its own, so that no ctest entry runs more than one game.
class TakingTurnsTest : public testing::TestWithParam<Turns>
{
};

std::string TurnsData(const Turns& t)
{
    return std::string(kTakingTurns) + "," + std::to_string(kFirstCarType) + "=" +
           std::to_string(t.nFirstCar) + "," + std::to_string(kSecondCarType) + "=" +
           std::to_string(t.nSecondCar);
}

// The second player's turn ran: the first turn left (state 11) straight for the race (state 5),
// which then ran on for a hundred ticks and more, drawing the second player's cluster.
void ExpectTheSecondTurnRaced(const GameRun& run, int nStatus)
{
    const std::string errors = ReadWholeFile(run.stderrPath);
    EXPECT_EQ(nStatus, 0) << errors.substr(errors.size() > 4000 ? errors.size() - 4000 : 0);
    EXPECT_EQ(SanitizerReport(errors), "");
    const std::string trace = ReadWholeFile(run.tracePath);
    const size_t turn = trace.find("state 11 next 5 ");
    ASSERT_NE(turn, std::string::npos) << "no turn for the second player";
    size_t uRaced = 0;
    for (size_t at = trace.find("state 5 next 5 ", turn); at != std::string::npos;
         at = trace.find("state 5 next 5 ", at + 1))
        ++uRaced;
    EXPECT_GE(uRaced, 100u) << "the second turn's race";
}

// Player 1 pauses and leaves the stage with Shift+Q: the stage is handed to player 2, whose
// race runs (its cluster, Modern or Classic, drawn in every frame) until the script ends.
TEST_P(TakingTurnsTest, ShiftQInTheFirstTurnHandsTheStageToTheSecondPlayer)
{
    const Turns& t = GetParam();
    TestEnv env;
    const GameRun run =
        Start(env, "turns", TurnsData(t),
              Services(2) + "tick 0 from go\ntick 20 tap ESCAPE\ntick 30 down SHIFT\n"
                            "tick 32 down Q\ntick 36 up Q\ntick 37 up SHIFT\n"
                            "tick 0 from go\ntick 150 end\n");
    ExpectTheSecondTurnRaced(run, WaitFor(run, kHangGuardSeconds));
}

// Player 1 drives to the finish and passes the end-of-stage screens: the stage is handed to
// player 2, whose race runs on. Each pair of cars has its own plan of player 1's drive.
TEST_P(TakingTurnsTest, TheFirstPlayersFinishHandsTheStageToTheSecondPlayer)
{
    // The screens of the turn, each passed with Return, long before the second turn's lights.
    std::string screens = "tick 0 from results\n";
    for (int n = 1; n <= 12; ++n)
        screens += "tick " + std::to_string(n * 10) + " tap RETURN\n";
    const Turns& t = GetParam();
    TestEnv env;
    SavedVariable seed("DEZOR_RANDOM_SEED");
    setenv("DEZOR_RANDOM_SEED", kSeed, 1);
    const DrivePlan plan = RunDrivePlanner(env, "plan", {"--data", TurnsData(t)});
    ASSERT_GT(plan.nFinishTicks, 0) << ReadWholeFile(env.Path("plan.stderr"));
    const GameRun run =
        Start(env, "finish", TurnsData(t),
              Services(2) + plan.script + screens + "tick 0 from go\ntick 150 end\n");
    ExpectTheSecondTurnRaced(run, WaitFor(run, kHangGuardSeconds));
}

INSTANTIATE_TEST_SUITE_P(Cars, TakingTurnsTest, testing::ValuesIn(kTurns),
                         [](const testing::TestParamInfo<Turns>& info)
                         { return std::string(info.param.name); });

// ---- The table of game kinds and state changes ----

struct Kind
{
    const char* name;
    const char* gameData; // nullptr: the rally school, from the menus
    int nServed;          // set-up screens before the first stage
    const char* mark;     // the moment the changes count from
};

// The main menu's school item (the fourth), the school's level and lesson chosen with Return; the
// lesson's drive counts from its start.
constexpr const char* kIntoALesson = "tick 0 from MainMenu\ntick 3 tap RIGHT\ntick 6 tap RIGHT\n"
                                     "tick 9 tap RIGHT\ntick 19 tap RETURN\n"
                                     "tick 0 from school\ntick 2 tap RETURN\ntick 6 tap RETURN\n";

const Kind kKinds[] = {
    {"championship", "20=0,358=0", 1, "go"},
    {"rally", "20=0,358=1", 1, "go"},
    {"time-trial", "20=0,358=2", 1, "go"},
    {"single-stage", "20=0,358=3", 1, "go"},
    {"split-screen", "20=0,358=7", 2, "go"},
    {"taking-turns", "20=0,358=0x0B", 2, "go"},
    {"super-special", "20=0,358=0,360=0x60", 1, "go"},
    {"attract-demo", "20=0,0=1", 0, "demo"},
    {"school", nullptr, 0, "lesson"},
};

struct Change
{
    const char* name;
    const char* keys; // ticks from the kind's moment
};

// Escape pauses on the moment's 20th tick; the pause's main page opens on its resume line, with
// the quit line above it and the restart line (where the game has one) above that; a page's
// yes is above its back line, where it opens.
const Change kChanges[] = {
    {"shift-q", "tick 20 tap ESCAPE\ntick 30 down SHIFT\ntick 32 down Q\ntick 36 up Q\n"
                "tick 37 up SHIFT\n"},
    {"quit", "tick 20 tap ESCAPE\ntick 30 tap UP\ntick 35 tap RETURN\ntick 40 tap UP\n"
             "tick 45 tap RETURN\n"},
    {"restart", "tick 20 tap ESCAPE\ntick 30 tap UP\ntick 35 tap UP\ntick 40 tap RETURN\n"
                "tick 45 tap UP\ntick 50 tap RETURN\n"},
    {"pause-resume", "tick 20 tap ESCAPE\ntick 40 tap ESCAPE\n"},
    {"focus-lost", "tick 20 focus lost\ntick 40 tap ESCAPE\n"},
};

// The ticks every run goes on after its moment, through whatever the change led to.
constexpr int kRunTicks = 400;

class LifecycleTableTest : public testing::TestWithParam<Kind>
{
};

// Each change in the kind's game, a run of its own; a run that hangs, dies or trips a sanitizer
// fails with its name.
TEST_P(LifecycleTableTest, EachChangeOfStateRunsOnOrEndsCleanly)
{
    const Kind& k = GetParam();
    TestEnv env;
    for (const Change& c : kChanges)
    {
        SCOPED_TRACE(std::string(k.name) + " x " + c.name);
        const std::string start = k.gameData == nullptr ? kIntoALesson : Services(k.nServed);
        const std::string script = start + "tick 0 from " + k.mark + "\n" + c.keys + "tick " +
                                   std::to_string(kRunTicks) + " end\n";
        const GameRun run = Start(env, c.name, k.gameData == nullptr ? "" : k.gameData, script);
        const int nStatus = WaitFor(run, kHangGuardSeconds);
        const std::string errors = ReadWholeFile(run.stderrPath);
        EXPECT_EQ(nStatus, 0) << errors.substr(errors.size() > 4000 ? errors.size() - 4000 : 0);
        EXPECT_EQ(SanitizerReport(errors), "");
        // The moment came, so the change was made in the kind's game.
        EXPECT_NE(ReadWholeFile(run.tracePath), "") << "no game ran";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, LifecycleTableTest, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<Kind>& info)
                         {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

} // namespace
