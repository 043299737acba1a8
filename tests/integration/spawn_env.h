// Starting the program from an end-to-end test with an environment of its own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <spawn.h>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// A UDP port free when asked, for a test's sessions of its own; uFallback when the system gives
// none.
inline std::string FreeUdpPort(uint16_t uFallback)
{
    uint16_t uPort = uFallback;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        uPort = ntohs(address.sin_port);
    if (fd >= 0)
        close(fd);
    return std::to_string(uPort);
}

// The clock rate (DEZOR_CLOCK_RATE) of the end-to-end runs: their drives are timed in ticks, so
// the rate changes how long they take, not what they do.
constexpr const char* kEndToEndClockRate = "16";

// How long a test waits for a program it started. The wait is a guard against a hang, never the
// measure of success: a busy machine may take any time. It is longer than every end-to-end
// entry's ctest limit, so a hang meets that limit first, which ends the test and the programs it
// started.
constexpr int kHangGuardSeconds = 3600;

// The process's exit status; -1 when it did not end within the guard, or -2, at once, when
// `giveUp` (asked every hundredth look) says it went astray. A process that has not ended is
// killed.
inline int WaitForExit(pid_t pid, const std::function<bool()>& giveUp = nullptr)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(kHangGuardSeconds);
    for (int n = 1; std::chrono::steady_clock::now() < deadline; ++n)
    {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (giveUp && n % 100 == 0 && giveUp())
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// The set-up and repair screen that comes before a stage with service (a game's first stage
// among them): from the moment its menus take keys, Return on Continue, where the screen opens,
// after which the screen fades out and closes. A script passes it once for each player served,
// before the stage's own section.
constexpr const char* kThroughTheService = "tick 0 from setup\ntick 1 tap RETURN\n";

// The end-of-stage screens, from the moment they show ("results"), passed as a player passes
// them: each letter is what the next screen takes, 'R' Return (on the last, the option list's
// "continue", which leaves the screens), 'S' the save screen's question answered No (down to it,
// then Return), 'V' the question answered Yes and the game saved in the list's first slot (an
// empty one), 'T' Tab (the network chat screen's move from the chat line to the options). A
// screen reads its first key six ticks after it came, five waiting and one that sees the keys up
// (a key held across the change is no new press), so a change of screen costs seven ticks.
inline std::string ThroughTheEndScreens(const std::string& keys)
{
    std::string script = "tick 0 from results\n";
    int nTick = 0;
    const auto tap = [&script](int nAt, const char* pszKey)
    { script += "tick " + std::to_string(nAt) + " tap " + pszKey + "\n"; };
    for (char c : keys)
    {
        if (c == 'S')
        {
            tap(nTick, "DOWN");
            tap(nTick + 7, "RETURN");
            // The screen ends on the tick after the answer.
            nTick += 15;
        }
        else if (c == 'V')
        {
            tap(nTick, "RETURN");
            tap(nTick + 7, "RETURN");
            // The saving, then its message for a second, and the next screen.
            nTick += 52;
        }
        else if (c == 'T')
        {
            tap(nTick, "TAB");
            nTick += 2;
        }
        else
        {
            tap(nTick, "RETURN");
            nTick += 7;
        }
    }
    return script;
}

// Each visit of the end-of-stage screens in a run's trace (DEZOR_TRACE, whose ticks there name
// the screen they ran): the screens it showed, in order.
inline std::vector<std::vector<int>> EndScreens(const std::string& trace)
{
    std::vector<std::vector<int>> visits;
    bool boIn = false;
    for (size_t at = 0; at < trace.size();)
    {
        const size_t end = std::min(trace.find('\n', at), trace.size());
        const std::string line = trace.substr(at, end - at);
        at = end + 1;
        const size_t screen = line.find(" | screen ");
        if (screen == std::string::npos)
        {
            boIn = false;
            continue;
        }
        const int nScreen = std::atoi(line.c_str() + screen + 10);
        if (!boIn)
            visits.emplace_back();
        boIn = true;
        if (visits.back().empty() || visits.back().back() != nScreen)
            visits.back().push_back(nScreen);
    }
    return visits;
}

// Starts `binary` with `args` and this process's environment changed by `changes` (an empty
// value removes the variable), standard input from /dev/null, standard error to stderrPath and,
// when stdoutPath is given, standard output there. The process id, or -1 when it could not be
// started. It changes nothing of this process, so threads may start processes at once.
inline pid_t SpawnWithEnvironment(const char* binary,
                                  const std::map<std::string, std::string>& changes,
                                  const std::string& stderrPath,
                                  const std::vector<std::string>& args = {},
                                  const std::string& stdoutPath = "")
{
    std::map<std::string, std::string> vars;
    for (char** p = environ; *p != nullptr; ++p)
    {
        const std::string entry = *p;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos)
            vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [key, value] : changes)
    {
        if (value.empty())
            vars.erase(key);
        else
            vars[key] = value;
    }
    std::vector<std::string> entries;
    for (const auto& [key, value] : vars)
        entries.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (!stdoutPath.empty())
        posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv = {const_cast<char*>(binary)};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, binary, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}
