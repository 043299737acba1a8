// Three real copies of the program race the demo stage over the network on 127.0.0.1: a host
// and two joiners, headless, each with its own installation, registry and window lock, brought
// together by the network menus, which the test hook DEZOR_NET plays, and driven by input
// scripts from the lights.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/integration/drive_plan_run.h"
#include "tests/integration/program_run.h"
#include "tests/integration/spawn_env.h"
#include "tests/support/test_env.h"
#include "tests/support/demo_install.h"
#include "tools/datakit/config_writer.h"
#include "tools/datakit/install.h"

extern char** environ;

namespace
{

// A UDP port of this run's own, free when the test starts, so that other tests hosting sessions,
// and other copies of this test on the machine (another build tree's), never meet its sessions.
const std::string& TestPort()
{
    static const std::string port = FreeUdpPort(28731);
    return port;
}
// The stage seed every machine and its plan take.
constexpr const char* kPlanSeed = "1";
// The car-state rate the host's link menu offers first and the joiners take from its settings:
// a state every (10 - 10) + 1 = 1 tick.
constexpr int kRate = 10;
constexpr int kSendEvery = (10 - kRate) + 1;
constexpr int kTicksPerSecond = 25;
constexpr int kRemoteSlots = 7;

using Clock = std::chrono::steady_clock;

struct Machine
{
    std::string name;
    std::string net;     // DEZOR_NET
    int nDelayTicks = 0; // the drive starts this many ticks after the lights
    pid_t pid = -1;
    int nStatus = -2; // exit status, 128 + signal, or -1 when it did not end in time
    // Configuration entries besides the display's, and whether the installation holds every
    // country's stages.
    std::string config = "";
    bool boEveryCountry = false;
};

// The configuration entries that name player 1.
std::string NameEntries(const std::string& name)
{
    std::string entries;
    for (size_t i = 0; i <= name.size(); ++i)
        entries += "," + std::to_string(52 + i) + "=" +
                   std::to_string(i < name.size() ? static_cast<int>(name[i]) : 0);
    return entries;
}

// Each machine's drive plan, made side by side with the stage seed the machines take; a machine
// whose plan cannot be made is reported and left out.
std::map<std::string, DrivePlan> PlanDrives(const TestEnv& env,
                                            const std::vector<Machine>& machines)
{
    SavedVariable seed("DEZOR_RANDOM_SEED");
    setenv("DEZOR_RANDOM_SEED", kPlanSeed, 1);
    std::vector<DrivePlan> made(machines.size());
    std::vector<std::thread> planners;
    for (size_t i = 0; i < machines.size(); ++i)
        planners.emplace_back(
            [&env, &made, &machines, i]
            { made[i] = PlanDrive(env, machines[i].name + "-plan", "", machines[i].nDelayTicks); });
    for (std::thread& t : planners)
        t.join();
    std::map<std::string, DrivePlan> plans;
    for (size_t i = 0; i < machines.size(); ++i)
    {
        if (made[i].nFinishTicks > 0)
            plans[machines[i].name] = made[i];
        else
            ADD_FAILURE() << machines[i].name << ": no drive plan: "
                          << ReadWholeFile(env.Path(machines[i].name + "-plan.stderr"));
    }
    return plans;
}

// Where machine m's installation keeps its log.
std::string LogPath(const TestEnv& env, const Machine& m)
{
    return env.Path(m.name) + "/c/error.txt";
}

// Starts dezor as machine m: its own demo installation, registry, drive C, window lock and
// trace, standard error to a file (with the debugger's output, DEZOR_DEBUG).
pid_t Start(const TestEnv& env, const Machine& m, const std::string& script,
            const std::map<std::string, std::string>& overrides = {})
{
    const datakit::InstallSummary demo = m.boEveryCountry ? datakit::InstallDemo(env.Path(m.name))
                                                          : InstallDemoCopy(env.Path(m.name));
    const std::string runtime = env.Path(m.name + "-run");
    mkdir(runtime.c_str(), 0700);
    WriteWholeFile(env.Path(m.name + ".input"), script);
    std::map<std::string, std::string> vars;
    vars["SDL_VIDEODRIVER"] = "dummy";
    vars["SDL_AUDIODRIVER"] = "dummy";
    vars["XDG_RUNTIME_DIR"] = runtime;
    vars["DEZOR_REGISTRY"] = demo.registryFile;
    vars["DEZOR_INPUT"] = env.Path(m.name + ".input");
    vars["DEZOR_TRACE"] = env.Path(m.name + ".trace");
    vars["DEZOR_NET"] = m.net;
    vars["DEZOR_NET_TIMEOUT"] = "60";
    vars["DEZOR_DPLAY_PORT"] = TestPort();
    vars["DEZOR_DPLAY_HOSTS"] = "127.0.0.1:" + TestPort();
    vars["DEZOR_DEBUG"] = "1";
    // The demo stage on the conventional pacing at 320x240 (a quarter of the default screen's
    // pixels for three sanitized copies at once), from the configuration the menus hand on; the
    // host's rally is New Zealand's first stage alone, which the joiners take from it.
    datakit::WriteConfigFile((demo.root / "c" / "Dezor" / "save" / "diVevov.cfg").string(),
                             "19=0,28=0,29=0,30=0,31=0,365=1" + m.config);
    vars["DEZOR_GAME_DATA"] = "";
    // Real time: the transport lets a silent machine go after seconds of the real clock, which
    // the test counts in ticks.
    vars["DEZOR_CLOCK_RATE"] = "1";
    vars["DEZOR_LOG"] = m.config.empty() ? "" : "1";
    vars["DEZOR_CAPTURE"] = "";
    vars["DEZOR_RESULTS"] = env.Path(m.name + ".results");
    // The stage's random numbers its plan was made with (the rev sweep at set-up draws one).
    vars["DEZOR_RANDOM_SEED"] = kPlanSeed;
    for (const auto& [key, value] : overrides)
        vars[key] = value;
    const pid_t pid = SpawnWithEnvironment(DEZOR_BINARY, vars, env.Path(m.name + ".stderr"));
    EXPECT_GT(pid, 0) << "cannot start " << DEZOR_BINARY;
    return pid;
}

// The exit status, or -1 (the process killed) when it did not end within the time allowed.
int WaitFor(pid_t pid, int seconds)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline)
    {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// A machine's drive: its own plan, which stands nDelayTicks after the lights (the keys of one
// plan moved later would not do: a car released at the lights does not stand quite still, and
// the least difference at the lights takes an unsteered drive onto another line), after the
// set-up and repair screen before the stage. The program closes once the game has handed back
// to the front end. The host passes the end-of-stage screens (the stage's standings, the rally's,
// then on the chat screen Tab to continue and Return, once the joiners have long finished), which
// ends the rally of one stage on every machine; a joiner follows the host.
std::string Script(const DrivePlan& plan, bool boHost)
{
    const std::string screens =
        boHost ? ThroughTheEndScreens("RR") + "tick 150 tap TAB\ntick 152 tap RETURN\n" : "";
    return kThroughTheService + plan.script + screens + "0 from back\n0 end\n";
}

struct Vec
{
    double x = 0, y = 0, z = 0;
};

double Distance(const Vec& a, const Vec& b)
{
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

// One tick of a trace: the local car (when there is one) and each remote slot's view.
struct Tick
{
    long long nAtMs = -1; // when it ran, by the machine's real clock
    bool boCar = false;
    Vec car;
    bool aboActive[kRemoteSlots] = {};
    Vec aView[kRemoteSlots];
    // The ticks each view has gone on without a state (0: one came this tick).
    int anMissed[kRemoteSlots] = {};
    // The local car's engine, and whether its lights are out (-1 when the line does not say).
    int nRevs = 0, nThrottle = 0;
    int nLightsOut = -1;
};

// One line of a trace.
Tick ReadTick(const std::string& line)
{
    Tick t;
    size_t at = 0;
    while ((at = line.find(" | ", at)) != std::string::npos)
    {
        at += 3;
        int n = -1, nActive = 0, x = 0, y = 0, z = 0, nMissed = 0;
        long long nAtMs = -1;
        if (std::sscanf(line.c_str() + at, "at %lld", &nAtMs) == 1)
            t.nAtMs = nAtMs;
        else if (std::sscanf(line.c_str() + at, "car %d %d %d %d", &n, &x, &y, &z) == 4 && n == 0)
        {
            t.boCar = true;
            t.car = {x / 65536.0, y / 65536.0, z / 65536.0};
        }
        else if (std::sscanf(line.c_str() + at, "remote %d %d %d %d %d %d", &n, &nActive, &x, &y,
                             &z, &nMissed) == 6 &&
                 n >= 0 && n < kRemoteSlots)
        {
            t.aboActive[n] = nActive != 0;
            t.aView[n] = {x / 65536.0, y / 65536.0, z / 65536.0};
            t.anMissed[n] = nMissed;
        }
        else if (std::sscanf(line.c_str() + at, "engine %d %d", &x, &y) == 2)
        {
            t.nRevs = x;
            t.nThrottle = y;
        }
        else if (std::sscanf(line.c_str() + at, "lights %d", &n) == 1)
            t.nLightsOut = n;
    }
    return t;
}

std::vector<Tick> ReadTrace(const std::string& text)
{
    std::vector<Tick> ticks;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        ticks.push_back(ReadTick(line));
    return ticks;
}

// The first tick whose car has left its place on the road by more than half a unit: the
// drive's first keys took hold. -1 when it never moved.
int FirstMove(const std::vector<Tick>& ticks)
{
    const Vec* pRest = nullptr;
    for (size_t i = 0; i < ticks.size(); ++i)
    {
        if (!ticks[i].boCar)
            continue;
        if (pRest == nullptr)
            pRest = &ticks[i].car;
        else if (std::hypot(ticks[i].car.x - pRest->x, ticks[i].car.z - pRest->z) > 0.5)
            return static_cast<int>(i);
    }
    return -1;
}

// The last tick of the start before the lights went out (the car held through the whole start),
// and the ticks the start held the car before it: -1 when the lights never went out.
int LastHeldTick(const std::vector<Tick>& ticks, int* pnHeldTicks)
{
    int nHeld = 0;
    for (size_t i = 0; i < ticks.size(); ++i)
    {
        if (ticks[i].nLightsOut == 0)
            ++nHeld;
        else if (ticks[i].nLightsOut == 1 && nHeld > 0)
        {
            *pnHeldTicks = nHeld;
            return static_cast<int>(i) - 1;
        }
    }
    return -1;
}

// The most the car moved in one tick before tick nEnd.
double TopSpeed(const std::vector<Tick>& ticks, size_t uEnd)
{
    double top = 0;
    for (size_t i = 1; i < ticks.size() && i < uEnd; ++i)
        if (ticks[i].boCar && ticks[i - 1].boCar)
            top = std::max(top, Distance(ticks[i].car, ticks[i - 1].car));
    return top;
}

int ActiveSlots(const Tick& t)
{
    return static_cast<int>(std::count(std::begin(t.aboActive), std::end(t.aboActive), true));
}

// The active slots of a trace's last line.
int ActiveSlotsNow(const std::string& path)
{
    const std::vector<Tick> ticks = ReadTrace(ReadWholeFile(path));
    return ticks.empty() ? -1 : ActiveSlots(ticks.back());
}

// The local player's stage time in hundredths from machine m's results, or -1.
int StageTime(const TestEnv& env, const std::string& name)
{
    int nTime = -1;
    std::sscanf(ReadWholeFile(env.Path(name + ".results")).c_str(), "%d", &nTime);
    return nTime;
}

size_t CountLines(const std::string& path)
{
    const std::string text = ReadWholeFile(path);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Waits until the file at path holds text; FALSE when it did not within the hang guard.
bool WaitForText(const std::string& path, const std::string& text)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kHangGuardSeconds);
    while (Clock::now() < deadline)
    {
        if (ReadWholeFile(path).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// What each machine said of its network game: its hook's line on standard error and its log's
// lines of the lobby, the wait and the hook, and what it heard or dropped of the others' times.
std::string NetworkStory(const TestEnv& env, const std::vector<Machine>& machines)
{
    std::string story;
    for (const Machine& m : machines)
    {
        story += "--- " + m.name + "\n";
        for (const std::string& path : {env.Path(m.name + ".stderr"), LogPath(env, m)})
        {
            std::istringstream in(ReadWholeFile(path));
            std::string line;
            while (std::getline(in, line))
                if (line.rfind("DEZOR_NET", 0) == 0 || line.rfind("Network lobby", 0) == 0 ||
                    line.rfind("Network wait", 0) == 0 || line.rfind("Network hook", 0) == 0 ||
                    line.rfind("Network player", 0) == 0)
                    story += line + "\n";
        }
    }
    return story;
}

// The finishing times machine m's debugger output reports, by remote slot.
std::map<int, int> FinishesLogged(const TestEnv& env, const std::string& name)
{
    std::map<int, int> finishes;
    const std::string log = ReadWholeFile(env.Path(name + ".stderr"));
    for (size_t at = 0; (at = log.find("Network player ", at)) != std::string::npos; ++at)
    {
        int nSlot = -1;
        unsigned uTime = 0;
        if (std::sscanf(log.c_str() + at, "Network player %d finished: %u", &nSlot, &uTime) == 2)
            finishes[nSlot] = static_cast<int>(uTime);
    }
    return finishes;
}

// The network hook fails cleanly: a setting it cannot use, or a wait that runs out, is
// said on standard error and the program ends with status 1 (the debugger's output is off, so
// standard error holds that line alone).
TEST(NetRaceTest, TheNetworkHookSaysWhyItCannotStartAndFails)
{
    struct Case
    {
        const char* net;
        const char* timeout;
        const char* said;
    };
    const Case cases[] = {
        {"join", "2", "DEZOR_NET: no session found in time\n"},
        {"host:2", "2", "DEZOR_NET: the players did not all come in time\n"},
        {"host:1", "60", "DEZOR_NET: host:N needs N from 2 to 8\n"},
        {"host:9", "60", "DEZOR_NET: host:N needs N from 2 to 8\n"},
        {"guest", "60", "DEZOR_NET: expected host:N or join\n"},
        {"join", "0", "DEZOR_NET: DEZOR_NET_TIMEOUT needs seconds from 1 to 3600\n"},
    };
    TestEnv env;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.net) + ", time-out " + c.timeout);
        Machine m{"alone", c.net, 0};
        m.pid =
            Start(env, m, "60000 end\n", {{"DEZOR_NET_TIMEOUT", c.timeout}, {"DEZOR_DEBUG", ""}});
        ASSERT_GT(m.pid, 0);
        EXPECT_EQ(WaitForExit(m.pid), 1);
        EXPECT_EQ(ReadWholeFile(env.Path("alone.stderr")), c.said);
    }
}

// Readies machine m for another start: a copy still running from the last is killed, and its
// installation, runtime folder and trace go.
void StartAfresh(const TestEnv& env, Machine& m)
{
    if (m.nStatus == -2 && m.pid > 0)
    {
        kill(m.pid, SIGKILL);
        WaitFor(m.pid, 10);
    }
    m.pid = -1;
    m.nStatus = -2;
    std::error_code ec;
    for (const std::string& path :
         {env.Path(m.name), env.Path(m.name + "-run"), env.Path(m.name + ".trace")})
        std::filesystem::remove_all(path, ec);
}

bool IsRaceTick(const std::string& line)
{
    return line.rfind("state 5 ", 0) == 0;
}

// A machine's trace from the first tick of its last race (state 5) on, whatever states came after
// it, a line each; none before its first race.
std::vector<std::string> SinceLastRaceBegan(const std::string& trace)
{
    std::vector<std::string> lines;
    std::istringstream in(trace);
    std::string line;
    bool boRacing = false;
    while (std::getline(in, line))
    {
        const bool boRaceTick = IsRaceTick(line);
        if (boRaceTick && !boRacing)
            lines.clear();
        boRacing = boRaceTick;
        if (boRacing || !lines.empty())
            lines.push_back(line);
    }
    return lines;
}

// Whether machine m's drive fell short of the finish: it still races (state 5) long after its
// plan should have crossed the line, and the other machine never heard it finish though its own
// race ran as long past that tick, or its drive is over (m heard it finish: a machine past its
// finish may hold its ticks or leave the race). Its car left the lights in another state than its
// plan's (a network start that held it as long as the others' loading took by the real clock once
// did), and the stage would never end on either machine. Both sides are counted in ticks: a
// machine the load holds back runs its ticks late, and hears the finish on its first tick after.
bool FellShort(const TestEnv& env, const Machine& m, const DrivePlan& plan, const Machine& other)
{
    constexpr size_t kMarginTicks = 500;
    const size_t uPast = static_cast<size_t>(plan.nFinishTicks) + kMarginTicks;
    const std::vector<std::string> since =
        SinceLastRaceBegan(ReadWholeFile(env.Path(m.name + ".trace")));
    if (since.empty() || !IsRaceTick(since.back()))
        return false;
    std::vector<Tick> ticks;
    for (const std::string& line : since)
        ticks.push_back(ReadTick(line));
    const int nMove = FirstMove(ticks);
    if (nMove < 0 || ticks.size() - static_cast<size_t>(nMove) <= uPast ||
        !FinishesLogged(env, other.name).empty())
        return false;
    return SinceLastRaceBegan(ReadWholeFile(env.Path(other.name + ".trace"))).size() > uPast ||
           !FinishesLogged(env, m.name).empty();
}

// A host for three and two joiners meet in the lobby and race; the second joiner is killed
// mid-race.
//  - In the lobby the second joiner's chat line shows on both others, and the host's country on
//    both joiners.
//  - A fourth machine that joins once the race is on hears that the game runs and waits in the
//    wait menu.
//  - The handshake: every machine's car moves after the lights, and the lights go out on every
//    machine at once, on the host's start message: each trace's tick of the lights (its drive's
//    first move less the drive's delay) ran within three seconds of the others' by the real
//    clock, which the traces of a network game give (on a machine as loaded as a test run's,
//    three copies of the program under the sanitizers beside other tests, a process can wait
//    its turn for over a second), while the five lights before them run for four seconds.
//  - Each machine's view of each other car follows that car's own trace, compared at the same
//    moment of the real clock (each machine's ticks keep their own time: a busy machine runs
//    them late, and one that the machine's load stalls loses the ticks it missed). While states
//    come, a view carries a state at most one send interval old (a state every kSendEvery
//    ticks), plus the time the state takes to arrive through the host (well under a tick on
//    127.0.0.1) and a tick or two before the viewer's tick reads it: four ticks in all. Dead
//    reckoning moves the view on the state's last displacement, so it can be no further from
//    the car than the car can go in kSendEvery + 4 ticks at its top speed. When no state comes
//    (the sender, or the host relaying its states, stalled for seconds by the load), the view
//    goes on along the last displacement, at most a tick at top speed each tick, while the car
//    goes as far as the sender's ticks meanwhile take it; each state that comes then halves the
//    view's gap. Each tick's bound carries that allowance, so that a stall of any length is
//    judged by what the game does about it, and the trace tells which ticks had a state. A view
//    that took no states would be judged on nothing: at least half of the ticks compared must
//    be settled, their allowance for silence no more than the bound itself. A view of the wrong
//    car (the drives start a second, 22 units, apart) fails the bound on the settled ticks.
//  - The finishing times of the two who finish reach each other.
//  - The killed joiner's slot goes inactive on both others within the transport's time-out
//    (5 s without an answer), while they race on to the finish.
TEST(NetRaceTest, ThreeMachinesMeetInTheLobbyRaceAndLoseAKilledJoiner)
{
    TestEnv env;
    std::vector<Machine> machines = {
        {"host", "host:3", 0}, {"first", "join", 25}, {"second", "join", 50}};
    // The players' own names.
    machines[0].config = NameEntries("ANNE");
    machines[1].config = NameEntries("BOB");
    machines[2].config = NameEntries("CLEO");
    // In the lobby the second joiner types a chat line.
    const std::map<std::string, std::string> lobby = {
        {"second", "tick 0 from NetworkLobbyMenu\ntick 10 tap TAB\ntick 15 tap H\n"
                   "tick 20 tap I\ntick 25 tap RETURN\n"}};
    // The three plans side by side, with the seed the machines take.
    const std::map<std::string, DrivePlan> plans = PlanDrives(env, machines);
    ASSERT_EQ(plans.size(), machines.size());
    // Whatever fails, no copy outlives the test.
    Machine late{"late", "join"};
    late.config = NameEntries("DAN");
    struct Reaper
    {
        std::vector<Machine>& machines;
        Machine& late;
        ~Reaper()
        {
            for (Machine* m : {&machines[0], &machines[1], &machines[2], &late})
                if (m->nStatus == -2 && m->pid > 0)
                    m->nStatus = WaitFor(m->pid, 0);
        }
    } reaper{machines, late};
    Machine& host = machines[0];
    Machine& first = machines[1];
    Machine& second = machines[2];

    // A drive that falls short of the finish (see FellShort) never lets the stage end: it is
    // told at once.
    size_t uHostAtKill = 0, uFirstAtKill = 0;
    std::string shortDrive;
    for (Machine& m : machines)
    {
        const auto moves = lobby.find(m.name);
        m.pid = Start(env, m,
                      (moves != lobby.end() ? moves->second : "") +
                          Script(plans.at(m.name), m.name == "host"));
        ASSERT_GT(m.pid, 0);
        // The host's session is open before the joiners look for it (they retry anyway).
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    // Once the race is on, a late joiner hears that the host's game runs and waits in the
    // wait menu (a hundred ticks) for the settings the host sends before its next stage.
    ASSERT_TRUE(WaitForText(env.Path("host.trace"), "state 5 next 5"))
        << "the race began:\n"
        << NetworkStory(env, machines);
    late.pid = Start(env, late, "tick 0 from NetworkWaitMenu\ntick 100 end\n");
    ASSERT_GT(late.pid, 0);

    // Mid-race: the second joiner has driven about 400 ticks (16 s) after its drive began.
    const std::string secondTrace = env.Path("second.trace");
    // (The deadlines only stop a run that hangs: the hang guard, beyond the test's limit.)
    const Clock::time_point raceDeadline = Clock::now() + std::chrono::seconds(kHangGuardSeconds);
    bool boMidRace = false;
    while (!boMidRace && Clock::now() < raceDeadline)
    {
        const std::vector<Tick> ticks = ReadTrace(ReadWholeFile(secondTrace));
        const int nMove = FirstMove(ticks);
        boMidRace = nMove >= 0 && static_cast<int>(ticks.size()) > nMove + 400;
        if (!boMidRace)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(boMidRace) << "the race did not get going:\n"
                           << ReadWholeFile(env.Path("host.stderr")) << "\n"
                           << ReadWholeFile(env.Path("second.stderr"));
    ASSERT_EQ(ActiveSlotsNow(env.Path("host.trace")), 2);
    ASSERT_EQ(ActiveSlotsNow(env.Path("first.trace")), 2);
    kill(second.pid, SIGKILL);
    second.nStatus = WaitFor(second.pid, 10);
    uHostAtKill = CountLines(env.Path("host.trace"));
    uFirstAtKill = CountLines(env.Path("first.trace"));

    // The transport lets a silent machine go after 5 s; the host then tells the first joiner.
    const Clock::time_point goneDeadline = Clock::now() + std::chrono::seconds(kHangGuardSeconds);
    bool boGone = false;
    while (!boGone && Clock::now() < goneDeadline)
    {
        boGone = ActiveSlotsNow(env.Path("host.trace")) == 1 &&
                 ActiveSlotsNow(env.Path("first.trace")) == 1;
        if (!boGone)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(boGone) << "the killed joiner's car stayed on the others";

    // The two race on to the finish and end.
    const Clock::time_point endDeadline = Clock::now() + std::chrono::seconds(kHangGuardSeconds);
    for (bool boRunning = true; boRunning && shortDrive.empty() && Clock::now() < endDeadline;)
    {
        boRunning = false;
        for (Machine* m : {&host, &first})
        {
            int status = 0;
            if (m->nStatus == -2 && waitpid(m->pid, &status, WNOHANG) == m->pid)
                m->nStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            boRunning = boRunning || m->nStatus == -2;
            const Machine& other = m == &host ? first : host;
            if (m->nStatus == -2 && FellShort(env, *m, plans.at(m->name), other))
                shortDrive = m->name;
        }
        if (boRunning && shortDrive.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(shortDrive.empty())
        << shortDrive << "'s drive fell short of the finish: its car left the lights otherwise "
        << "than its plan's did\n"
        << NetworkStory(env, machines);
    if (host.nStatus == -2)
        host.nStatus = WaitFor(host.pid, 0);
    if (first.nStatus == -2)
        first.nStatus = WaitFor(first.pid, 0);
    EXPECT_EQ(host.nStatus, 0) << ReadWholeFile(env.Path("host.stderr"));
    EXPECT_EQ(first.nStatus, 0) << ReadWholeFile(env.Path("first.stderr"));
    EXPECT_EQ(second.nStatus, 128 + SIGKILL);

    std::map<std::string, std::vector<Tick>> traces;
    std::map<std::string, int> go;
    for (const Machine& m : machines)
    {
        SCOPED_TRACE(m.name);
        traces[m.name] = ReadTrace(ReadWholeFile(env.Path(m.name + ".trace")));
        const int nMove = FirstMove(traces[m.name]);
        ASSERT_GE(nMove, 0) << "the car never moved: the lights did not go";
        go[m.name] = nMove - m.nDelayTicks;
        ASSERT_GE(go[m.name], 0);
        ASSERT_GE(traces[m.name][go[m.name]].nAtMs, 0) << "a network game's trace tells the time";
    }
    for (const Machine& m : machines)
        EXPECT_NEAR(traces[m.name][go[m.name]].nAtMs, traces["host"][go["host"]].nAtMs, 3000)
            << m.name << "'s lights went out apart from the host's";
    // Each machine's start held its car as long as the slowest machine's loading took, in
    // ticks of its own, and the car met the lights in the same state on every machine: the
    // engine as far through its start as a start alone leaves it, which the drives' plans were
    // made from.
    for (const Machine& m : machines)
    {
        SCOPED_TRACE(m.name);
        int nHeld = 0, nHostHeld = 0;
        const int nLast = LastHeldTick(traces[m.name], &nHeld);
        const int nHostLast = LastHeldTick(traces["host"], &nHostHeld);
        ASSERT_GE(nLast, 0) << "the trace tells the lights";
        ASSERT_GE(nHostLast, 0);
        const Tick& t = traces[m.name][nLast];
        const Tick& h = traces["host"][nHostLast];
        std::printf("%s: the start held the car %d ticks; at the lights revs %d, throttle %d\n",
                    m.name.c_str(), nHeld, t.nRevs, t.nThrottle);
        EXPECT_EQ(t.nRevs, h.nRevs) << "held " << nHeld << " ticks, the host " << nHostHeld;
        EXPECT_EQ(t.nThrottle, h.nThrottle);
    }

    // Which of a machine's slots shows which other machine: the one its view follows.
    for (const Machine& viewer : machines)
    {
        if (&viewer == &second)
            continue;
        SCOPED_TRACE("the view of " + viewer.name);
        const std::vector<Tick>& mine = traces[viewer.name];
        std::vector<std::string> shown;
        for (int s = 0; s < kRemoteSlots; ++s)
        {
            bool boUsed = false;
            for (const Tick& t : mine)
                boUsed = boUsed || t.aboActive[s];
            if (!boUsed)
                continue;
            std::string follows;
            for (const Machine& sender : machines)
            {
                if (&sender == &viewer)
                    continue;
                const std::vector<Tick>& theirs = traces[sender.name];
                // Up to the sender's finish, after which its car is put aside.
                const size_t uRaceEnd =
                    static_cast<size_t>(go[sender.name] + plans.at(sender.name).nFinishTicks);
                const double top = TopSpeed(theirs, uRaceEnd);
                const double bound = (kSendEvery + 4) * top;
                // What the view may be off beyond the bound after ticks without a state.
                double silence = 0, mostSilence = 0;
                // Per tick compared, how far the view was beyond its bound.
                std::vector<double> excess;
                size_t uSettled = 0;
                size_t uSender = 0;
                for (size_t u = 0; u < mine.size(); ++u)
                {
                    // The sender's last tick by the time of this one, while it still ran (a
                    // killed machine's view dead-reckons on until the transport lets it go).
                    const size_t uSenderBefore = uSender;
                    while (uSender + 1 < theirs.size() &&
                           theirs[uSender + 1].nAtMs <= mine[u].nAtMs)
                        ++uSender;
                    // How far the car went since the viewer's last tick, and how far the view
                    // could go without a state.
                    const double travel =
                        u == 0 ? 0 : top * static_cast<double>(uSender - uSenderBefore);
                    if (!mine[u].aboActive[s])
                        silence = 0;
                    else if (mine[u].anMissed[s] == 0)
                        silence = (silence + travel) / 2;
                    else
                        silence += top + travel;
                    const bool boRunning =
                        uSender + 1 < theirs.size() && theirs[uSender].nAtMs <= mine[u].nAtMs;
                    const long v = boRunning ? static_cast<long>(uSender) : -1;
                    const Vec& view = mine[u].aView[s];
                    // No state has come yet while the view is still at the origin.
                    if (!mine[u].aboActive[s] || v < 0 ||
                        v >= static_cast<long>(std::min(theirs.size(), uRaceEnd)) ||
                        !theirs[v].boCar || (view.x == 0 && view.y == 0 && view.z == 0))
                        continue;
                    excess.push_back(Distance(view, theirs[v].car) - (bound + silence));
                    mostSilence = std::max(mostSilence, silence);
                    if (silence <= bound)
                        ++uSettled;
                }
                // Nearly every tick within its bound: the load can still put a state and the
                // tick that reads it a moment apart now and then, which the other machines' cars
                // (tens of ticks of travel apart) never come near doing for long.
                std::sort(excess.begin(), excess.end());
                const double nearly = excess.empty() ? 0 : excess[excess.size() * 95 / 100];
                const double worst = excess.empty() ? 0 : excess.back();
                if (excess.size() > 400 && 2 * uSettled >= excess.size() && nearly <= 0)
                    follows = sender.name;
                std::printf("%s slot %d vs %s: %zu ticks compared, %zu settled, 95%% within "
                            "%.2f of their bound, worst %.2f beyond it; bound %.2f, the most "
                            "allowed for ticks without a state %.2f\n",
                            viewer.name.c_str(), s, sender.name.c_str(), excess.size(), uSettled,
                            nearly, worst, bound, mostSilence);
            }
            EXPECT_FALSE(follows.empty()) << "slot " << s << " follows no other car";
            shown.push_back(follows);
            if (follows == "second")
            {
                // Active until the kill, inactive from a few seconds after it to the end.
                const size_t uAtKill = &viewer == &host ? uHostAtKill : uFirstAtKill;
                ASSERT_LT(uAtKill, mine.size());
                EXPECT_TRUE(mine[uAtKill > 0 ? uAtKill - 1 : 0].aboActive[s]);
                size_t uGone = uAtKill;
                while (uGone < mine.size() && mine[uGone].aboActive[s])
                    ++uGone;
                EXPECT_LE(uGone - uAtKill, static_cast<size_t>(10 * kTicksPerSecond))
                    << "ticks from the kill until the slot went";
                for (size_t u = uGone; u < mine.size(); ++u)
                    ASSERT_FALSE(mine[u].aboActive[s]) << "tick " << u;
                // The viewer races on: its own car still covers road after the slot went.
                ASSERT_LT(uGone + 100, mine.size());
                EXPECT_GT(Distance(mine[uGone + 100].car, mine[uGone].car), 20.0);
            }
        }
        std::sort(shown.begin(), shown.end());
        std::vector<std::string> others;
        for (const Machine& m : machines)
            if (&m != &viewer)
                others.push_back(m.name);
        std::sort(others.begin(), others.end());
        EXPECT_EQ(shown, others) << "each other machine in a slot of its own";
    }

    late.nStatus = WaitForExit(late.pid);
    EXPECT_EQ(late.nStatus, 0) << "the late joiner came to the wait menu: "
                               << ReadWholeFile(env.Path("late.stderr"));
    EXPECT_NE(ReadWholeFile(LogPath(env, late)).find("Network lobby: the host's game is running"),
              std::string::npos);

    // In the lobby: the second joiner's chat line on both others, the host's choices on both
    // joiners.
    for (const Machine& m : machines)
    {
        SCOPED_TRACE(m.name);
        const std::string log = ReadWholeFile(LogPath(env, m));
        if (&m != &second)
        {
            EXPECT_NE(log.find("Network lobby: chat line \"CLEO: HI\""), std::string::npos);
        }
        if (&m != &host)
        {
            EXPECT_NE(log.find("the host chose Country: New Zealand"), std::string::npos);
        }
    }

    // Each finisher's time reached the other as its own results give it.
    const std::map<int, int> hostHeard = FinishesLogged(env, "host");
    const std::map<int, int> firstHeard = FinishesLogged(env, "first");
    ASSERT_EQ(hostHeard.size(), 1u) << "the host heard one finish";
    ASSERT_EQ(firstHeard.size(), 1u) << "the first joiner heard one finish";
    EXPECT_EQ(hostHeard.begin()->second, StageTime(env, "first"));
    EXPECT_EQ(firstHeard.begin()->second, StageTime(env, "host"));
}

// Whether the network hook of machine m said that it could not bring its machine into the game:
// a joiner that took the host's start, on a loaded machine, for one begun without it. The hook
// says so before its game begins; a line of it after the game began (the log holds both, the
// hook's line beside the one on standard error) is a fault of the run, not a missed meeting. A
// machine without a log is taken at its word.
bool MissedTheMeeting(const TestEnv& env, const Machine& m)
{
    if (ReadWholeFile(env.Path(m.name + ".stderr")).find("DEZOR_NET: ") == std::string::npos)
        return false;
    const std::string log = ReadWholeFile(LogPath(env, m));
    const size_t began = log.find("*** GOING INTO THE GAME ***");
    const size_t said = log.find("Network hook: ");
    return began == std::string::npos || said < began;
}

// A file made as soon as a machine has ended, for another machine's script to hold its ticks
// until then (hold-until): that machine then takes what the ended one sent before it went on
// the tick after its hold, however late the one machine ran against the other.
struct EndSignal
{
    std::string machine;
    std::string path;
};

// When the test program started. A meeting's ctest entry runs the program for that meeting
// alone, so the entry's limit counts from here, the drive plans made before the meeting
// included.
const Clock::time_point gProgramStart = Clock::now();

// Runs the machines' meeting with their scripts, in order, until every machine has ended: each
// machine with a plan drives it, the others stand. The clocks run at the other end-to-end runs'
// rate: the transport's time-outs are real time, the scripts count ticks. A machine that missed
// the meeting (the lobby's exchange runs by the real clock) is told and the whole meeting is run
// again, at most five times, and only while one as long as the longest run so far still ends
// within 840 s of the program's start: on a slow machine a run begun late would otherwise take
// the entry past its limit (1000 s) before it could tell its story. A drive that falls short of
// the finish (see FellShort) fails at once, its machines killed (their status -1), as does a
// machine that runs past the hang guard or 960 s from the program's start. Each signal's file is
// made once its machine has ended.
void MeetAndFinish(const TestEnv& env, std::vector<Machine>& machines,
                   const std::map<std::string, DrivePlan>& plans,
                   const std::map<std::string, std::string>& scripts,
                   const std::vector<EndSignal>& signals = {})
{
    const std::map<std::string, std::string> overrides = {{"DEZOR_CLOCK_RATE", kEndToEndClockRate},
                                                          {"DEZOR_NET_TIMEOUT", "600"}};
    constexpr int kAttempts = 5;
    const Clock::time_point giveUp = gProgramStart + std::chrono::seconds(840);
    Clock::duration longest{0};
    bool boMissed = true;
    for (int nAttempt = 1; nAttempt <= kAttempts && boMissed; ++nAttempt)
    {
        const Clock::time_point begun = Clock::now();
        for (const EndSignal& signal : signals)
            std::filesystem::remove(signal.path);
        for (Machine& m : machines)
        {
            StartAfresh(env, m);
            m.pid = Start(env, m, scripts.at(m.name), overrides);
            ASSERT_GT(m.pid, 0);
            // The host's session is open before the joiner looks for it (it retries anyway).
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        // Both machines end within the hang guard, a safety net for a run that hangs, which
        // ends the run before the entry's limit so that the test can tell what the machines
        // said; a drive that fell short ends the run at once.
        std::string shortDrive;
        const Clock::time_point deadline =
            std::min(Clock::now() + std::chrono::seconds(kHangGuardSeconds),
                     gProgramStart + std::chrono::seconds(960));
        for (bool boRunning = true; boRunning && shortDrive.empty() && Clock::now() < deadline;)
        {
            boRunning = false;
            for (Machine& m : machines)
            {
                int status = 0;
                if (m.nStatus == -2 && waitpid(m.pid, &status, WNOHANG) == m.pid)
                    m.nStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                boRunning = boRunning || m.nStatus == -2;
            }
            for (const EndSignal& signal : signals)
                for (const Machine& m : machines)
                    if (m.name == signal.machine && m.nStatus != -2 &&
                        !std::filesystem::exists(signal.path))
                        WriteWholeFile(signal.path, "");
            for (const Machine& m : machines)
            {
                const auto plan = plans.find(m.name);
                if (m.nStatus != -2 || plan == plans.end())
                    continue;
                const Machine& other = &m == &machines[0] ? machines[1] : machines[0];
                if (FellShort(env, m, plan->second, other))
                    shortDrive = m.name;
            }
            if (boRunning && shortDrive.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        for (Machine& m : machines)
            if (m.nStatus == -2)
                m.nStatus = WaitFor(m.pid, 0);
        ASSERT_TRUE(shortDrive.empty())
            << shortDrive << "'s drive fell short of the finish: its car left the lights "
            << "otherwise than its plan's did\n"
            << NetworkStory(env, machines);
        longest = std::max(longest, Clock::now() - begun);
        const bool boRoomForAnother = nAttempt < kAttempts && Clock::now() + longest < giveUp;
        boMissed = false;
        for (const Machine& m : machines)
            if (!boMissed && MissedTheMeeting(env, m))
            {
                boMissed = true;
                std::printf("attempt %d: %s missed the meeting; %s\n", nAttempt, m.name.c_str(),
                            boRoomForAnother ? "trying again" : "giving up");
            }
        if (!boRoomForAnother)
            break;
    }
}

// The scripts' end at the next stage's start: the joiner ends at its fifth tick after the
// lights, the host holds its fifth tick until the joiner has ended (the file at joinerEnded, made
// by MeetAndFinish). Each machine's lights go out the same ticks after the host's start message,
// counted on its own ticks: a host that ended at its own fifth tick could be gone before a joiner
// running slower (a loaded machine) had its lights, and that joiner would lose the session at its
// start and wait at the menus for lights that never come. A host slower than the joiner reaches
// its lights alone: the joiner's leaving loses it no session.
std::string EndAtTheNextStart(bool boHost, const std::string& joinerEnded)
{
    return std::string("tick 0 from go\n") +
           (boHost ? "tick 5 hold-until " + joinerEnded + "\ntick 6 end\n" : "tick 5 end\n");
}

// Whatever fails, no machine outlives its test.
struct Reaper
{
    std::vector<Machine>& machines;
    ~Reaper()
    {
        for (Machine& m : machines)
            if (m.nStatus == -2 && m.pid > 0)
                m.nStatus = WaitFor(m.pid, 0);
    }
};

// The network game's end-of-stage screens (the trace's ids): the stage's table, the rally's, and
// the chat screen of the host and of a guest.
constexpr int kStageScreen = 22, kRallyScreen = 23, kHostChatScreen = 26, kGuestChatScreen = 27;

// A host and a joiner meet in the lobby for a rally of New Zealand's two stages and drive the
// first, the host finishing first (the joiner's drive waits a hundred ticks). On the end screens
// each types a line on the chat screen, which the other's game hears; the host, long after the
// joiner has finished, continues, and both go on to the rally's second stage, the host's
// settings sending the joiner on.
TEST(NetRaceTest, TwoMachinesChatOnTheEndScreenAndGoOnToTheHostsNextStage)
{
    TestEnv env;
    std::vector<Machine> machines = {{"host", "host:2", 0}, {"joiner", "join", 100}};
    Reaper reaper{machines};
    machines[0].config = NameEntries("ANNE") + ",365=2";
    machines[1].config = NameEntries("BOB") + ",365=2";
    const std::map<std::string, DrivePlan> plans = PlanDrives(env, machines);
    ASSERT_EQ(plans.size(), machines.size());
    // The stage's screens and the rally's (Return on each), then on the chat screen a line typed
    // and sent; the host, long after, moves from the chat line to continue (Tab) and takes it.
    // The second stage (no service before it) ends the run at its start (EndAtTheNextStart).
    const std::string chat = ThroughTheEndScreens("RR");
    const std::map<std::string, std::string> screens = {
        {"host", chat + "tick 20 tap H\ntick 22 tap I\ntick 24 tap RETURN\n"
                        "tick 500 tap TAB\ntick 502 tap RETURN\n"},
        {"joiner", chat + "tick 20 tap Y\ntick 22 tap O\ntick 24 tap RETURN\n"}};
    const std::string joinerEnded = env.Path("joiner-ended");
    std::map<std::string, std::string> scripts;
    for (const Machine& m : machines)
        scripts[m.name] = kThroughTheService + plans.at(m.name).script + screens.at(m.name) +
                          EndAtTheNextStart(&m == &machines[0], joinerEnded);
    MeetAndFinish(env, machines, plans, scripts, {{"joiner", joinerEnded}});
    for (const Machine& m : machines)
    {
        SCOPED_TRACE(m.name);
        ASSERT_EQ(m.nStatus, 0) << ReadWholeFile(env.Path(m.name + ".stderr"))
                                << NetworkStory(env, machines);
        EXPECT_EQ(CountReports(ReadWholeFile(env.Path(m.name + ".stderr"))), 1)
            << ReadWholeFile(env.Path(m.name + ".stderr"));
        const std::string log = ReadWholeFile(LogPath(env, m));
        const std::string heard = &m == &machines[0] ? "BOB: YO" : "ANNE: HI";
        EXPECT_NE(log.find("Network game: chat line \"" + heard + "\""), std::string::npos)
            << "the other's line came";
        const size_t first = log.find("NZ\\1\\NZ1 for path in game");
        ASSERT_NE(first, std::string::npos);
        EXPECT_NE(log.find("NZ\\2\\NZ2 for path in game", first), std::string::npos)
            << "the rally's second stage followed";
        const int nChat = &m == &machines[0] ? kHostChatScreen : kGuestChatScreen;
        EXPECT_EQ(EndScreens(ReadWholeFile(env.Path(m.name + ".trace"))),
                  (std::vector<std::vector<int>>{{kStageScreen, kRallyScreen, nChat}}));
    }
}

// What the last tick of a network chat screen in a trace showed on its rows of the next rally
// and stage ("rally stage"), or "" when no tick did.
std::string LastChatChoice(const std::string& trace)
{
    const size_t at = trace.rfind(" | next ");
    if (at == std::string::npos)
        return "";
    int nRally = -1, nStage = -1;
    if (std::sscanf(trace.c_str() + at, " | next %d %d", &nRally, &nStage) != 2)
        return "";
    return std::to_string(nRally) + " " + std::to_string(nStage);
}

// A host and a joiner meet for a time trial of New Zealand's first stage and drive it, the host
// finishing first (the joiner's drive waits a hundred ticks). On its chat screen the host goes
// from the chat line to continue (Tab), up to the stage row and on to the second stage (Right),
// which it tells the joiner, and back down to continue, which it takes long after the joiner has
// finished. Each machine then runs the stage chosen, after its service, and ends at its start
// (EndAtTheNextStart).
// One meeting, which the tests below read.
class NetTimeTrialTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        env = std::make_unique<TestEnv>();
        machines = {{"host", "host:2:trial", 0}, {"joiner", "join", 100}};
        // The time trial's one stage ticked: New Zealand's first.
        machines[0].config = NameEntries("ANNE") + ",364=1";
        machines[1].config = NameEntries("BOB") + ",364=1";
        Reaper reaper{machines};
        const std::map<std::string, DrivePlan> plans = PlanDrives(*env, machines);
        if (plans.size() != machines.size())
            return;
        const std::string screens = ThroughTheEndScreens("R");
        const std::string chosen = "tick 20 tap TAB\ntick 24 tap UP\ntick 28 tap RIGHT\n"
                                   "tick 32 tap DOWN\ntick 500 tap RETURN\n";
        const std::string joinerEnded = env->Path("joiner-ended");
        const std::map<std::string, std::string> scripts = {
            {"host", kThroughTheService + plans.at("host").script + screens + chosen +
                         kThroughTheService + EndAtTheNextStart(true, joinerEnded)},
            {"joiner", kThroughTheService + plans.at("joiner").script + screens +
                           kThroughTheService + EndAtTheNextStart(false, joinerEnded)}};
        MeetAndFinish(*env, machines, plans, scripts, {{"joiner", joinerEnded}});
    }
    static void TearDownTestSuite() { env.reset(); }

    // Both machines ended cleanly.
    static void BothEnded()
    {
        for (const Machine& m : machines)
        {
            SCOPED_TRACE(m.name);
            ASSERT_EQ(m.nStatus, 0)
                << ReadWholeFile(env->Path(m.name + ".stderr")) << NetworkStory(*env, machines);
        }
    }
    static std::string Trace(const Machine& m)
    {
        return ReadWholeFile(env->Path(m.name + ".trace"));
    }

    static inline std::unique_ptr<TestEnv> env;
    static inline std::vector<Machine> machines;
};

// The stage the host chose is the one both machines run next: the time trial's step onto the
// next stage lands on the one stage ticked rather than finding none after it and ending the game.
TEST_F(NetTimeTrialTest, BothMachinesRunTheStageTheHostChose)
{
    ASSERT_NO_FATAL_FAILURE(BothEnded());
    for (const Machine& m : machines)
    {
        SCOPED_TRACE(m.name);
        const std::string log = ReadWholeFile(LogPath(*env, m));
        const size_t first = log.find("NZ\\1\\NZ1 for path in game");
        ASSERT_NE(first, std::string::npos);
        EXPECT_NE(log.find("NZ\\2\\NZ2 for path in game", first), std::string::npos)
            << "the chosen stage followed";
        const int nChat = &m == &machines[0] ? kHostChatScreen : kGuestChatScreen;
        EXPECT_EQ(EndScreens(Trace(m)), (std::vector<std::vector<int>>{{kStageScreen, nChat}}));
    }
}

// The joiner's rows of the next rally and stage show the host's choice as it came, as the
// host's own do.
TEST_F(NetTimeTrialTest, TheJoinersRowsShowTheHostsChoice)
{
    ASSERT_NO_FATAL_FAILURE(BothEnded());
    EXPECT_EQ(LastChatChoice(Trace(machines[0])), "0 1");
    EXPECT_EQ(LastChatChoice(Trace(machines[1])), "0 1");
}

// A host and a joiner meet for a rally of New Zealand's two stages and drive the first, the host
// finishing first. The joiner crosses the line and, still in its run after the finish, holds
// its ticks; the joiner's finish takes the host to its end screens, where it quits the game (Tab
// to continue, Right to quit, Return), goes back to the menus and ends. The joiner, whose stage
// still runs, then ends its game as a quit does and goes back to the menus at once: it begins
// no end screens that would wait for a host that has gone (its run after the finish had ninety
// ticks left), and the session that went with the host is no loss to tell.
TEST(NetRaceTest, AJoinerStillRacingWhenTheHostQuitsLeavesAsAQuitDoes)
{
    TestEnv env;
    std::vector<Machine> machines = {{"host", "host:2", 0}, {"joiner", "join", 100}};
    Reaper reaper{machines};
    machines[0].config = NameEntries("ANNE") + ",365=2";
    machines[1].config = NameEntries("BOB") + ",365=2";
    const std::map<std::string, DrivePlan> plans = PlanDrives(env, machines);
    ASSERT_EQ(plans.size(), machines.size());
    // The joiner holds five ticks after it crosses the line until the host has ended.
    const std::string hostEnded = env.Path("host-ended");
    const std::string back = "tick 0 from back\ntick 20 end\n";
    const std::map<std::string, std::string> scripts = {
        {"host", kThroughTheService + plans.at("host").script + ThroughTheEndScreens("RR") +
                     "tick 20 tap TAB\ntick 24 tap RIGHT\ntick 28 tap RETURN\n" + back},
        {"joiner", kThroughTheService + plans.at("joiner").script +
                       "tick 0 from finish\ntick 5 hold-until " + hostEnded + "\n" + back}};
    MeetAndFinish(env, machines, plans, scripts, {{"host", hostEnded}});
    for (const Machine& m : machines)
    {
        SCOPED_TRACE(m.name);
        ASSERT_EQ(m.nStatus, 0) << ReadWholeFile(env.Path(m.name + ".stderr"))
                                << NetworkStory(env, machines);
    }
    const Machine& host = machines[0];
    const Machine& joiner = machines[1];
    EXPECT_EQ(EndScreens(ReadWholeFile(env.Path(host.name + ".trace"))),
              (std::vector<std::vector<int>>{{kStageScreen, kRallyScreen, kHostChatScreen}}));
    EXPECT_NE(ReadWholeFile(LogPath(env, host)).find("EndStageQuit"), std::string::npos);

    const std::string log = ReadWholeFile(LogPath(env, joiner));
    const std::string trace = ReadWholeFile(env.Path(joiner.name + ".trace"));
    EXPECT_NE(log.find("Network game: the host ended the game"), std::string::npos);
    EXPECT_NE(log.find("The host ended the network game: leaving the game for the menus"),
              std::string::npos);
    EXPECT_EQ(log.find("Network session lost: leaving"), std::string::npos) << "no loss told";
    EXPECT_EQ(trace.find("state 8 "), std::string::npos) << "no end screens";
    const size_t left = trace.find("state 5 next 11 ");
    ASSERT_NE(left, std::string::npos) << "left the stage from its run after the finish";
    EXPECT_NE(trace.find("state 11 next 12 ", left), std::string::npos) << "the game ended";
}

// A host and a joiner meet and start the stage; neither drives. The joiner holds its ticks from
// the host's start, before its lights, until the host has ended at its fifth tick after its own
// lights: a joiner as much slower than its host as a loaded machine may make it. The joiner then
// loses the session at its start, says so, and goes back to the menus once (its script ends
// there); it neither waits for lights nor runs another game.
TEST(NetRaceTest, AJoinerWhoseHostEndsBeforeItsLightsLeavesForTheMenusOnce)
{
    TestEnv env;
    std::vector<Machine> machines = {{"host", "host:2"}, {"joiner", "join"}};
    Reaper reaper{machines};
    machines[0].config = NameEntries("ANNE");
    machines[1].config = NameEntries("BOB");
    const std::string hostEnded = env.Path("host-ended");
    const std::map<std::string, std::string> scripts = {
        {"host", std::string(kThroughTheService) + "tick 0 from go\ntick 5 end\n"},
        {"joiner", std::string(kThroughTheService) + "tick 0 from start\ntick 0 hold-until " +
                       hostEnded + "\ntick 0 from back\ntick 20 end\n"}};
    MeetAndFinish(env, machines, {}, scripts, {{"host", hostEnded}});
    for (const Machine& m : machines)
    {
        SCOPED_TRACE(m.name);
        ASSERT_EQ(m.nStatus, 0) << ReadWholeFile(env.Path(m.name + ".stderr"))
                                << NetworkStory(env, machines);
    }
    const Machine& joiner = machines[1];
    const std::string log = ReadWholeFile(LogPath(env, joiner));
    const std::string trace = ReadWholeFile(env.Path(joiner.name + ".trace"));
    const auto count = [](const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(log, "Network session lost: leaving the game for the menus"), 1u) << log;
    EXPECT_EQ(count(log, "*** GOING INTO THE GAME ***"), 1u) << "one game, the network's";
    EXPECT_EQ(trace.find("lights 1"), std::string::npos) << "the joiner's lights never went out";
    const size_t left = trace.find("state 5 next 11 ");
    ASSERT_NE(left, std::string::npos) << "left the stage from its start";
    EXPECT_EQ(count(trace, "state 11 next 12 "), 1u);
    EXPECT_EQ(trace.find("state ", trace.find("state 11 next 12 ") + 1), std::string::npos)
        << "no tick after the game ended";
}

// The active slots on the tick the lights went out, on the trace at path: -1 when they never did.
int ActiveSlotsAtTheLights(const std::string& path)
{
    for (const Tick& t : ReadTrace(ReadWholeFile(path)))
        if (t.nLightsOut == 1)
            return ActiveSlots(t);
    return -1;
}

// A joiner that stops answering once it is in the lobby is killed while the host and the other
// joiner wait in the wait menu for its record: when the transport lets it go, the two left
// start the exchange again without it and race together. Each of the two sees the other's car
// at its lights, and the host still sees it on its last tick: the host holds its end until the
// first joiner's lights are out, and the joiner holds its own until the host has gone, however
// far apart the load puts the two machines' starts.
TEST(NetRaceTest, AJoinerKilledInTheWaitExchangeIsLeftOutAndTheOthersStart)
{
    TestEnv env;
    std::vector<Machine> machines = {{"host", "host:3"}, {"first", "join"}, {"second", "join"}};
    for (Machine& m : machines)
        m.config = NameEntries(m.name == "host" ? "ANNE" : m.name == "first" ? "BOB" : "CLEO");
    struct Reaper
    {
        std::vector<Machine>& machines;
        ~Reaper()
        {
            for (Machine& m : machines)
                if (m.nStatus == -2 && m.pid > 0)
                {
                    kill(m.pid, SIGCONT);
                    m.nStatus = WaitFor(m.pid, 0);
                }
        }
    } reaper{machines};
    Machine& host = machines[0];
    Machine& first = machines[1];
    Machine& second = machines[2];
    const std::string firstRacing = env.Path("first-racing");
    const std::string hostEnded = env.Path("host-ended");
    const auto race = [](const std::string& holdUntil)
    {
        return std::string(kThroughTheService) + "tick 0 from go\ntick 50 hold-until " + holdUntil +
               "\ntick 51 end\n";
    };
    for (Machine& m : machines)
    {
        m.pid = Start(env, m, race(&m == &first ? hostEnded : firstRacing));
        ASSERT_GT(m.pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // The host starts a second and more after the third player came; the second joiner stops
    // as soon as it knows the host is in its lobby, before the start reaches it.
    ASSERT_TRUE(WaitForText(LogPath(env, second), "Network lobby: the host is in its lobby"));
    kill(second.pid, SIGSTOP);
    ASSERT_TRUE(WaitForText(LogPath(env, host), "Network wait: 3 players"))
        << "the host pressed Start";
    std::this_thread::sleep_for(std::chrono::seconds(2));
    kill(second.pid, SIGKILL);
    second.nStatus = WaitFor(second.pid, 10);
    ASSERT_TRUE(WaitForText(env.Path("first.trace"), "| lights 1 |"))
        << "the first joiner's lights went out";
    WriteWholeFile(firstRacing, "");
    host.nStatus = WaitForExit(host.pid);
    WriteWholeFile(hostEnded, "");
    first.nStatus = WaitForExit(first.pid);
    for (const Machine* m : {&host, &first})
    {
        SCOPED_TRACE(m->name);
        EXPECT_EQ(m->nStatus, 0) << ReadWholeFile(env.Path(m->name + ".stderr"));
        EXPECT_EQ(ActiveSlotsAtTheLights(env.Path(m->name + ".trace")), 1) << "the other one raced";
    }
    EXPECT_EQ(ActiveSlotsNow(env.Path("host.trace")), 1) << "the first joiner raced to the end";
}

} // namespace
