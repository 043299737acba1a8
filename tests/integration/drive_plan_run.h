// The drive planner (drive_plan.cpp) run from a test: the keys of a drive of the demo stage
// from the lights to the finish, planned on the stage run in-process. The test target defines
// DRIVE_PLAN as the planner's path.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tests/integration/spawn_env.h"
#include "tests/support/test_env.h"

// The script's lines, the ticks the plan took from the lights to the finish (or to its end short
// of it; -1 when no plan was made), and the damage percentages the stage then keeps for the
// player (13 values).
struct DrivePlan
{
    std::string script;
    int nFinishTicks = -1;
    std::vector<int> damage;
};

// Runs the planner with ARGS (its options, then the demo directory and the script's path) on a
// demo installation of its own under the test's directory; its files are named NAME.*.
inline DrivePlan RunDrivePlanner(const TestEnv& env, const std::string& name,
                                 std::vector<std::string> args, const std::string& across = "")
{
    DrivePlan plan;
    const std::string scriptPath = env.Path(name + ".input"), outPath = env.Path(name + ".out");
    args.push_back(env.Path(name + "-demo"));
    args.push_back(scriptPath);
    if (!across.empty())
        args.push_back(across);
    const pid_t pid = SpawnWithEnvironment(
        DRIVE_PLAN, {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}},
        env.Path(name + ".stderr"), args, outPath);
    if (pid < 0)
        return plan;
    if (WaitForExit(pid) != 0)
        return plan;
    plan.script = ReadWholeFile(scriptPath);
    const std::string out = ReadWholeFile(outPath);
    std::sscanf(out.c_str(), "finish %d", &plan.nFinishTicks);
    const size_t damage = out.find("\ndamage");
    if (damage != std::string::npos)
    {
        const char* p = out.c_str() + damage + 7;
        for (int nPercent = 0, nRead = 0; std::sscanf(p, " %d%n", &nPercent, &nRead) == 1;
             p += nRead)
            plan.damage.push_back(nPercent);
    }
    return plan;
}

// Plans the drive on a demo installation of its own under the test's directory; its files are
// named NAME.*. The planner runs the stage tick by tick, as fast as the machine allows; it is
// stopped only if it has not finished after ten minutes, far past any machine's need. With `across`
// (the planner's ACROSS), the drive keeps to that side of the road; with `nWait`, the car stands
// that many ticks after the lights before its first key; with `bumpZ`, the car is driven into
// the wall once past that place along the road; with `config`, the stage is set up from a
// configuration file of the defaults changed by those entries ("offset=value,..."), as the
// program given the same file runs it; with `reverse`, the stage is driven the other way, as the
// reversed-stage option runs it; with `untilZ`, the plan ends once the car has passed that place
// along the road, and nFinishTicks are the ticks it took. Plans may be made on several threads at
// once.
inline DrivePlan PlanDrive(const TestEnv& env, const std::string& name = "plan",
                           const std::string& across = "", int nWait = 0,
                           const std::string& bumpZ = "", const std::string& config = "",
                           bool reverse = false, const std::string& untilZ = "")
{
    std::vector<std::string> args;
    if (nWait > 0)
        args = {"--wait", std::to_string(nWait)};
    if (!bumpZ.empty())
    {
        args.push_back("--bump");
        args.push_back(bumpZ);
    }
    if (!config.empty())
    {
        args.push_back("--config");
        args.push_back(config);
    }
    if (reverse)
        args.push_back("--reverse");
    if (!untilZ.empty())
    {
        args.push_back("--until");
        args.push_back(untilZ);
    }
    return RunDrivePlanner(env, name, args, across);
}

// Plans a drive of both cars of a two-player game on one screen, the game the program's game
// data hook starts with `gameData` ("offset=value,..."): each car from where the game starts it
// towards its lane, `lanes` ("ACROSS0,ACROSS1") from the centre line, player 1 on the arrows and
// player 2 on R, A and S, until both have passed `untilZ` along the road (nFinishTicks).
inline DrivePlan PlanTwoPlayerDrive(const TestEnv& env, const std::string& name,
                                    const std::string& gameData, const std::string& lanes,
                                    const std::string& untilZ)
{
    return RunDrivePlanner(env, name, {"--data", gameData, "--lanes", lanes, "--until", untilZ});
}
