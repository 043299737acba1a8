// A one-player race of the demo installation's super special stage (the demo country's seventh
// stage), headless: the player drives the left lane with the keys while the computer's car
// drives the right lane from its lane ghost.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/integration/drive_plan_run.h"
#include "tests/integration/replay_file.h"
#include "tests/integration/spawn_env.h"
#include "tests/support/test_env.h"
#include "tests/support/demo_install.h"
#include "tools/datakit/install.h"
#include "tools/datakit/replay_writer.h"
#include "tools/datakit/stage_writer.h"
#include "tools/datakit/superspecial_writer.h"

namespace
{

// The demo country's seventh stage (stage index 6 in the selection's high four bits), at 25
// ticks a second on the timer thread.
constexpr const char* kSuperSpecialGame = "360=0x60,20=0";
constexpr int kTicksPerSecond = 25;
constexpr int kLaneL = 0, kLaneR = 1;

struct GameRun
{
    std::string name;
    pid_t pid = -1;
};

// Starts dezor on a fresh demo installation under NAME (with `replace`'s files, relative to the
// game root, rewritten) and a runtime directory of its own, so that runs may overlap: the game
// data hook (after the 320x240 screen size, which it may override: a quarter of the default's
// pixels keeps four sanitized copies at once to their timing), the trace in NAME.trace, the
// results in NAME.results, the debugger's output with standard error in NAME.stderr, and the
// extra variables.
GameRun StartRun(const TestEnv& env, const std::string& name, const std::string& gameData,
                 const std::string& script, const std::map<std::string, std::string>& extra,
                 const std::map<std::string, std::vector<uint8_t>>& replace = {})
{
    GameRun run{name};
    const datakit::InstallSummary demo = InstallDemoCopy(env.Path(name));
    for (const auto& [file, bytes] : replace)
        WriteWholeFile((demo.root / "disc" / "game" / file).string(),
                       std::string(bytes.begin(), bytes.end()));
    const std::string runtime = env.Path(name + "-run");
    mkdir(runtime.c_str(), 0700);
    WriteWholeFile(env.Path(name + ".input"), script);
    std::map<std::string, std::string> vars = {{"SDL_VIDEODRIVER", "dummy"},
                                               {"SDL_AUDIODRIVER", "dummy"},
                                               {"XDG_RUNTIME_DIR", runtime},
                                               {"DEZOR_REGISTRY", demo.registryFile.string()},
                                               {"DEZOR_GAME_DATA", "11=0," + gameData},
                                               {"DEZOR_INPUT", env.Path(name + ".input")},
                                               {"DEZOR_TRACE", env.Path(name + ".trace")},
                                               {"DEZOR_RESULTS", env.Path(name + ".results")},
                                               {"DEZOR_DEBUG", "1"},
                                               {"DEZOR_CLOCK_RATE", kEndToEndClockRate},
                                               {"DEZOR_LOG", ""},
                                               {"DEZOR_CAPTURE", ""}};
    for (const auto& [key, value] : extra)
        vars[key] = value;
    run.pid = SpawnWithEnvironment(DEZOR_BINARY, vars, env.Path(name + ".stderr"));
    EXPECT_GT(run.pid, 0) << "cannot start " << DEZOR_BINARY;
    return run;
}

// The exit status, or -1 (the process killed) when it did not end within the hang guard.
int Finish(const GameRun& run)
{
    return run.pid > 0 ? WaitForExit(run.pid) : -1;
}

// The recorded runs as key events in ticks from the lights going out: a run that starts at
// recording tick t (tick 0 is the one the lights go out on, whose keys were read before) has its
// keys read at the script's tick t - 1, as the drive planner timed the keys that were recorded.
// Then `end`: the script's last lines.
std::string KeysOfRuns(const std::vector<datakit::ReplayRun>& runs, const std::string& end)
{
    constexpr const char* kNames[] = {"UP", "DOWN", "LEFT", "RIGHT"};
    bool held[4] = {};
    std::string script = "tick 0 from go\n";
    int nTick = 0;
    for (const datakit::ReplayRun& run : runs)
    {
        const bool want[4] = {run.accel > 0, run.brake > 0, run.steerLeft > 0, run.steerRight > 0};
        const int nAt = std::max(0, nTick - 1);
        for (int k = 0; k < 4; ++k)
            if (want[k] != held[k])
            {
                held[k] = want[k];
                script += "tick " + std::to_string(nAt) + (want[k] ? " down " : " up ") +
                          kNames[k] + "\n";
            }
        nTick += run.ticks;
    }
    return script + end;
}

// The recording tick the accelerator is first pressed on.
int FirstAcceleration(const std::vector<datakit::ReplayRun>& runs)
{
    int nTick = 0;
    for (const datakit::ReplayRun& run : runs)
    {
        if (run.accel > 0)
            return nTick;
        nTick += run.ticks;
    }
    return -1;
}

struct CarAt
{
    double x = 0, z = 0;
};
// A traced tick: its state, the next, and the cars' places in whole units.
struct Tick
{
    int nState = -1, nNext = -1;
    std::vector<CarAt> cars;
};

std::vector<Tick> ReadTrace(const std::string& text)
{
    std::vector<Tick> ticks;
    for (size_t at = 0; at < text.size();)
    {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        Tick t;
        if (std::sscanf(line.c_str(), "state %d next %d", &t.nState, &t.nNext) != 2)
            continue;
        for (size_t bar = line.find("| car "); bar != std::string::npos;
             bar = line.find("| car ", bar + 1))
        {
            int n = 0, x = 0, y = 0, z = 0;
            if (std::sscanf(line.c_str() + bar, "| car %d %d %d %d", &n, &x, &y, &z) == 4)
                t.cars.push_back({x / 65536.0, z / 65536.0});
        }
        ticks.push_back(t);
    }
    return ticks;
}

// The index of the first race tick on which car nCar has moved more than 0.2 up the road from
// where the race found it, or -1.
int FirstMove(const std::vector<Tick>& ticks, size_t nCar)
{
    double zStart = 0;
    bool boSeen = false;
    for (size_t i = 0; i < ticks.size(); ++i)
    {
        if (ticks[i].nState != 5 || ticks[i].cars.size() <= nCar)
            continue;
        if (!boSeen)
            zStart = ticks[i].cars[nCar].z, boSeen = true;
        else if (ticks[i].cars[nCar].z > zStart + 0.2)
            return static_cast<int>(i);
    }
    return -1;
}

// How far the car stands from the road's centre line, to the right of a car driving up it.
double Across(const CarAt& car)
{
    return car.x - datakit::DemoCentreLine(car.z).x;
}

size_t CountReports(const std::string& errors)
{
    size_t uReports = 0;
    for (size_t at = 0; (at = errors.find("ASSERT() failed!", at)) != std::string::npos; ++at)
        ++uReports;
    return uReports;
}

// The player on the left lane drives the left lane's recorded drive with the keys; the
// computer's car drives the right lane from the ghost of a player on the left lane. One run
// goes on past the finish, three more (other seeds) end soon after the start; all run at once.
TEST(SuperSpecialRunTest, TheComputerCarDrivesItsLaneFromTheGhostAndTheStageEndsAfterTheFinish)
{
    TestEnv env;
    const std::vector<datakit::ReplayRun> player =
        datakit::ParseReplayRuns(datakit::SuperSpecialGhostRuns(kLaneL));
    const std::vector<datakit::ReplayRun> ghost =
        datakit::ParseReplayRuns(datakit::SuperSpecialGhostRuns(kLaneR));
    ASSERT_GT(FirstAcceleration(player), -1);
    ASSERT_GT(FirstAcceleration(ghost), -1);
    // The full run closes the program once the game has handed back to the front end, past the
    // end-of-stage screens (Return on the super special's result, the stage times, the rally
    // standings and continue: the seventh stage keeps no record); the others a few seconds after
    // the lights.
    const std::string fullEnd = ThroughTheEndScreens("RRRR") + "0 from back\n0 end\n";
    const std::string shortEnd = "tick 100 end\n";
    // The classic generator's first draw after a small seed is small: seeds far apart give
    // start delays across the second.
    const std::string seeds[] = {"1", "2718281", "12345", "31337"};
    std::vector<GameRun> runs;
    for (const std::string& seed : seeds)
        runs.push_back(StartRun(env, "seed" + seed, kSuperSpecialGame,
                                KeysOfRuns(player, seed == "1" ? fullEnd : shortEnd),
                                {{"DEZOR_RANDOM_SEED", seed}}));
    std::vector<int> delays;
    for (const GameRun& run : runs)
    {
        SCOPED_TRACE(run.name);
        ASSERT_EQ(Finish(run), 0) << ReadWholeFile(env.Path(run.name + ".stderr"));
        const std::string errors = ReadWholeFile(env.Path(run.name + ".stderr"));
        EXPECT_EQ(CountReports(errors), 1u) << "only the start-up's notice: " << errors;
        const std::vector<Tick> ticks = ReadTrace(ReadWholeFile(env.Path(run.name + ".trace")));
        const int nMove0 = FirstMove(ticks, 0), nMove1 = FirstMove(ticks, 1);
        ASSERT_GE(nMove0, 0) << "the player's car never moves";
        ASSERT_GE(nMove1, 0) << "the computer's car never moves";
        // Both cars move off as their drives accelerate; what is left over is the computer's
        // start delay.
        delays.push_back((nMove1 - nMove0) -
                         (FirstAcceleration(ghost) - FirstAcceleration(player)));
    }
    for (int nDelay : delays)
    {
        // Within a tick of 0 to 1 s after the lights.
        EXPECT_GE(nDelay, -1);
        EXPECT_LE(nDelay, kTicksPerSecond + 1);
    }
    EXPECT_NE(*std::min_element(delays.begin(), delays.end()),
              *std::max_element(delays.begin(), delays.end()))
        << "the start delay is drawn at random";

    // The full run: the computer's car keeps to its lane to the finish, and the stage ends after
    // the player has finished, once the finish display has counted down: the end-stage state, the
    // leaving and back to the front end.
    const std::vector<Tick> ticks = ReadTrace(ReadWholeFile(env.Path("seed1.trace")));
    std::vector<int> states;
    for (const Tick& t : ticks)
        for (int s : {t.nState, t.nNext})
            if (std::find(states.begin(), states.end(), s) == states.end())
                states.push_back(s);
    EXPECT_EQ(states, (std::vector<int>{3, 4, 5, 8, 11, 12}));
    double zMax[2] = {0, 0};
    int nFinish = -1, nEnd = -1;
    for (size_t i = 0; i < ticks.size(); ++i)
    {
        const Tick& t = ticks[i];
        if (t.nState != 5 || t.cars.size() != 2)
            continue;
        // Up the road to the finish the computer's car keeps to its lane. (The player's keys
        // drive open-loop and need only bring the car to the finish.)
        if (t.cars[1].z < datakit::kDemoFinishZ)
        {
            EXPECT_GT(Across(t.cars[1]), 0.5) << "tick " << i;
            EXPECT_LT(Across(t.cars[1]), datakit::kDemoRoadHalfWidth) << "tick " << i;
        }
        for (int c = 0; c < 2; ++c)
            zMax[c] = std::max(zMax[c], t.cars[c].z);
        if (nFinish < 0 && t.cars[0].z > datakit::kDemoFinishZ)
            nFinish = static_cast<int>(i);
        if (t.nNext == 8 && nEnd < 0)
            nEnd = static_cast<int>(i);
    }
    EXPECT_GT(zMax[0], datakit::kDemoFinishZ) << "the player reaches the finish";
    EXPECT_GT(zMax[1], datakit::kDemoFinishZ) << "the computer's car reaches the finish";
    ASSERT_GE(nFinish, 0);
    EXPECT_GT(nEnd, nFinish) << "the stage ends after the player's finish";
    int nTime = -1;
    std::sscanf(ReadWholeFile(env.Path("seed1.results")).c_str(), "%d", &nTime);
    EXPECT_GT(nTime, 0) << "the player's stage time";
}

// Records the lanes' drives kept in tools/datakit/golden (superspecial_L and superspecial_R)
// when run with DEZOR_UPDATE_GOLDEN=1: for each lane a drive that keeps to it is planned on the
// demo stage NZ1 with the lane's start as its first start position, the game drives it there
// with the random seed fixed and writes its recorder, and the recording's snapshot and controls
// become the lane's drive. Rebuild the data kit after.
TEST(SuperSpecialRunTest, RecordsTheLaneDrivesWithDezorUpdateGolden)
{
    const char* pszUpdate = std::getenv("DEZOR_UPDATE_GOLDEN");
    if (pszUpdate == nullptr || std::string(pszUpdate) != "1")
        GTEST_SKIP() << "records only with DEZOR_UPDATE_GOLDEN=1";
    TestEnv env;
    for (int lane : {kLaneL, kLaneR})
    {
        const std::string letter(1, datakit::kSuperSpecialLaneLetters[lane]);
        SCOPED_TRACE("lane " + letter);
        const double across = datakit::SuperSpecialLaneAcross(lane);
        const DrivePlan plan = PlanDrive(env, "plan" + letter, std::to_string(across));
        ASSERT_GT(plan.nFinishTicks, 0) << ReadWholeFile(env.Path("plan" + letter + ".stderr"));
        const std::string recorded = env.Path("recorded" + letter);
        std::filesystem::create_directories(recorded);
        datakit::StartSet set = datakit::SuperSpecialStartSet();
        if (lane == kLaneR)
            std::swap(set[0], set[1]);
        const GameRun run = StartRun(env, "record" + letter, "20=0",
                                     kThroughTheService + plan.script +
                                         ThroughTheEndScreens("RRRR") + "0 from back\n0 end\n",
                                     {{"DEZOR_RANDOM_SEED", "1"}, {"DEZOR_REPLAY_OUT", recorded}},
                                     {{"NZ/1/NZ1.csp", datakit::FormatStartPositions({set})}});
        ASSERT_EQ(Finish(run), 0) << ReadWholeFile(env.Path(run.name + ".stderr"));
        ReplayScene scene;
        ASSERT_TRUE(ReadScene0(ReadWholeFile(recorded + "/recorder0.REP"), scene));
        const std::string golden =
            std::string(DEZOR_SOURCE_DIR) + "/tools/datakit/golden/superspecial_" + letter;
        WriteWholeFile(golden + ".snapshot",
                       std::string(scene.snapshot.begin(), scene.snapshot.end()));
        WriteWholeFile(golden + ".runs", RunsText(scene.frames, "The super special stage's lane " +
                                                                    letter + " drive's"));
    }
}

} // namespace
