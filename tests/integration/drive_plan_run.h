// The drive planner (drive_plan.cpp) run from a test: the keys of a drive of the demo stage
// from the lights to the finish, planned on the stage run in-process. The test target defines
// DRIVE_PLAN as the planner's path.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "tests/support/test_env.h"

extern char** environ;

// The script's lines, and the ticks the plan took from the lights to the finish (-1 when no
// plan was made).
struct DrivePlan
{
    std::string script;
    int nFinishTicks = -1;
};

// Plans the drive on a demo installation of its own under the test's directory; its files are
// named NAME.*. The planner runs the stage tick by tick, as fast as the machine allows; it is
// stopped only if it has not finished after ten minutes, far past any machine's need. With `across`
// (the planner's ACROSS), the drive keeps to that side of the road; with `nWait`, the car stands
// that many ticks after the lights before its first key. Plans may be made on several threads
// at once.
inline DrivePlan PlanDrive(const TestEnv& env, const std::string& name = "plan",
                           const std::string& across = "", int nWait = 0)
{
    DrivePlan plan;
    const std::string scriptPath = env.Path(name + ".input"), outPath = env.Path(name + ".out");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, env.Path(name + ".stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string installDir = env.Path(name + "-demo");
    const std::string wait = std::to_string(nWait);
    std::vector<char*> argv = {const_cast<char*>(DRIVE_PLAN)};
    if (nWait > 0)
    {
        argv.push_back(const_cast<char*>("--wait"));
        argv.push_back(const_cast<char*>(wait.c_str()));
    }
    argv.push_back(const_cast<char*>(installDir.c_str()));
    argv.push_back(const_cast<char*>(scriptPath.c_str()));
    if (!across.empty())
        argv.push_back(const_cast<char*>(across.c_str()));
    argv.push_back(nullptr);
    // The test's environment with SDL's drivers headless, given to the planner alone.
    std::vector<std::string> vars;
    for (char** p = environ; *p != nullptr; ++p)
        if (std::strncmp(*p, "SDL_VIDEODRIVER=", 16) != 0 &&
            std::strncmp(*p, "SDL_AUDIODRIVER=", 16) != 0)
            vars.emplace_back(*p);
    vars.emplace_back("SDL_VIDEODRIVER=dummy");
    vars.emplace_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> envp;
    for (std::string& v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, DRIVE_PLAN, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return plan;
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
    while (waitpid(pid, &status, WNOHANG) != pid)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return plan;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return plan;
    plan.script = ReadWholeFile(scriptPath);
    std::sscanf(ReadWholeFile(outPath).c_str(), "finish %d", &plan.nFinishTicks);
    return plan;
}
