// Network games left on every road, two real copies of the program over UDP on 127.0.0.1, each
// with its own installation, registry, runtime folder and trace: a host that raced the super
// special stage before it hosts, Shift+Q in the pause of either machine, a host that dies at the
// start, and the state changes of each machine's game. No machine waits for ever: one whose
// peers have gone says so and goes back to the menus. Moments are the programs' own (the script's
// `from` sections) and their ticks; the real clock only guards against a hang.

#include <sys/stat.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/integration/spawn_env.h"
#include "tests/support/demo_install.h"
#include "tests/support/test_env.h"
#include "tools/datakit/config_writer.h"
#include "tools/datakit/install.h"

namespace
{

using Clock = std::chrono::steady_clock;

// A UDP port of this run's own, free when the test starts, so that no other test's sessions meet
// its machines.
const std::string& TestPort()
{
    static const std::string port = FreeUdpPort(28931);
    return port;
}

struct Machine
{
    std::string name;
    pid_t pid = -1;
    int nStatus = -2; // exit status, 128 + signal, -1 when it did not end in time
};

// Starts machine NAME: DEZOR_NET (host:2 or join), the game data hook's game before it (none:
// straight to the network menus), the script, its log kept; the rally the host offers has
// nStages of New Zealand's stages.
Machine Start(const TestEnv& env, const std::string& name, const std::string& net,
              const std::string& gameData, const std::string& script, int nStages = 2)
{
    Machine m{name};
    const datakit::InstallSummary demo = InstallDemoCopy(env.Path(name));
    const std::string runtime = env.Path(name + "-run");
    mkdir(runtime.c_str(), 0700);
    WriteWholeFile(env.Path(name + ".input"), script);
    // The demo stage at 320x240 on the conventional pacing; the host's rally is New Zealand's
    // first stages, which the joiner takes from it: with two, a stage left early has one after it.
    datakit::WriteConfigFile((demo.root / "c" / "Dezor" / "save" / "diVevov.cfg").string(),
                             "19=0,28=0,29=0,30=0,31=0,365=" + std::to_string(nStages));
    const std::map<std::string, std::string> vars = {
        {"SDL_VIDEODRIVER", "dummy"},
        {"SDL_AUDIODRIVER", "dummy"},
        {"XDG_RUNTIME_DIR", runtime},
        {"DEZOR_REGISTRY", demo.registryFile.string()},
        {"DEZOR_INPUT", env.Path(name + ".input")},
        {"DEZOR_TRACE", env.Path(name + ".trace")},
        {"DEZOR_NET", net},
        {"DEZOR_NET_TIMEOUT", "600"},
        {"DEZOR_DPLAY_PORT", TestPort()},
        {"DEZOR_DPLAY_HOSTS", "127.0.0.1:" + TestPort()},
        {"DEZOR_DEBUG", "1"},
        {"DEZOR_GAME_DATA", gameData.empty() ? "" : "11=0," + gameData},
        // The transport lets a silent machine go after seconds of the real clock; the scripts
        // count ticks, whatever the rate.
        {"DEZOR_CLOCK_RATE", kEndToEndClockRate},
        {"DEZOR_LOG", "1"},
        {"DEZOR_CAPTURE", ""},
        {"DEZOR_RANDOM_SEED", "1"}};
    m.pid = SpawnWithEnvironment(DEZOR_BINARY, vars, env.Path(name + ".stderr"));
    EXPECT_GT(m.pid, 0) << "cannot start " << DEZOR_BINARY;
    return m;
}

// Waits for machine m's end; a machine still running after the seconds given (far more than any
// machine needs) is killed and counts as hung.
void WaitFor(Machine& m, int seconds)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    while (m.nStatus == -2 && m.pid > 0)
    {
        int status = 0;
        if (waitpid(m.pid, &status, WNOHANG) == m.pid)
        {
            m.nStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return;
        }
        if (Clock::now() >= deadline)
        {
            kill(m.pid, SIGKILL);
            waitpid(m.pid, nullptr, 0);
            m.nStatus = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Whatever fails, no copy outlives the test.
struct Reaper
{
    std::vector<Machine*> machines;
    ~Reaper()
    {
        for (Machine* m : machines)
            if (m->nStatus == -2 && m->pid > 0)
                WaitFor(*m, 0);
    }
};

bool WaitForText(const std::string& path, const std::string& text, int seconds)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline)
    {
        if (ReadWholeFile(path).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string LogOf(const TestEnv& env, const Machine& m)
{
    return ReadWholeFile(env.Path(m.name) + "/c/error.txt");
}

// What the sanitizers said on machine m's standard error, if anything.
std::string SanitizerReport(const TestEnv& env, const Machine& m)
{
    const std::string errors = ReadWholeFile(env.Path(m.name + ".stderr"));
    for (const char* pszWhat : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
    {
        const size_t at = errors.find(pszWhat);
        if (at != std::string::npos)
            return errors.substr(at >= 200 ? at - 200 : 0, 3000);
    }
    return "";
}

std::string Story(const TestEnv& env, const std::vector<const Machine*>& machines)
{
    std::string story;
    for (const Machine* m : machines)
    {
        const std::string errors = ReadWholeFile(env.Path(m->name + ".stderr"));
        story += "--- " + m->name + " (status " + std::to_string(m->nStatus) + ")\n" +
                 errors.substr(errors.size() > 3000 ? errors.size() - 3000 : 0) + "\n";
    }
    return story;
}

// The ticks of the race (state 5) a trace holds after the text given.
size_t RaceTicksAfter(const std::string& trace, const std::string& after)
{
    const size_t from = trace.find(after);
    if (from == std::string::npos)
        return 0;
    size_t n = 0;
    for (size_t at = trace.find("state 5 next 5 ", from); at != std::string::npos;
         at = trace.find("state 5 next 5 ", at + 1))
        ++n;
    return n;
}

// Escape, then Shift+Q in the pause, from the 30th tick after the lights.
constexpr const char* kShiftQ = "tick 30 tap ESCAPE\ntick 40 down SHIFT\ntick 42 down Q\n"
                                "tick 46 up Q\ntick 47 up SHIFT\n";

} // namespace

// A host that raced the super special stage (two cars, a computer car's among them) and went
// back to the menus hosts a stage of one car a machine: the super special's damage records of
// the computer's car are not walked in the new stage's heap. Both machines race the stage and
// end cleanly, without a sanitizer's word.
TEST(NetLifecycleTest, AHostThatRacedTheSuperSpecialStageHostsAStage)
{
    TestEnv env;
    // The super special stage driven for a while, then quit from the pause (up to the quit line,
    // into it, up to yes, yes); back in the menus the network hook hosts.
    const std::string hostScript =
        std::string(kThroughTheService) +
        "tick 0 from go\ntick 0 down UP\ntick 80 up UP\ntick 90 tap ESCAPE\n"
        "tick 0 from pause\ntick 4 tap UP\ntick 8 tap RETURN\ntick 12 tap UP\ntick 16 tap RETURN\n"
        "tick 0 from back\n" +
        kThroughTheService + "tick 0 from go\ntick 0 down UP\ntick 150 end\n";
    const std::string guestScript =
        std::string(kThroughTheService) + "tick 0 from go\ntick 0 down UP\ntick 150 end\n";
    Machine host = Start(env, "host", "host:2", "20=0,358=0,360=0x60", hostScript);
    Machine guest;
    Reaper reaper{{&host, &guest}};
    // The guest looks for the session once the host is back in the menus.
    ASSERT_TRUE(WaitForText(env.Path("host.trace"), "state 11 next 12 ", kHangGuardSeconds))
        << Story(env, {&host});
    guest = Start(env, "guest", "join", "", guestScript);
    WaitFor(host, kHangGuardSeconds);
    WaitFor(guest, kHangGuardSeconds);
    EXPECT_EQ(host.nStatus, 0) << Story(env, {&host, &guest});
    EXPECT_EQ(guest.nStatus, 0) << Story(env, {&host, &guest});
    EXPECT_EQ(SanitizerReport(env, host), "");
    EXPECT_EQ(SanitizerReport(env, guest), "");
    // The host's network stage ran past its lights.
    const std::string trace = ReadWholeFile(env.Path("host.trace"));
    EXPECT_GE(RaceTicksAfter(trace, "state 11 next 12 "), 100u);
}

// Shift+Q in the pause of a network game leaves that machine's game for the menus: a stage goes
// on only with the host's settings, so a machine never runs the next stage alone. A guest that
// leaves is let go by the host, which races on; a host that leaves takes the session with it,
// and its guest says so and goes back to the menus rather than wait.
TEST(NetLifecycleTest, ShiftQLeavesTheNetworkGameAndNoMachineWaitsForEver)
{
    struct Case
    {
        const char* who; // the machine that presses Shift+Q
    };
    for (const Case c : {Case{"guest"}, Case{"host"}})
    {
        SCOPED_TRACE(std::string("Shift+Q on the ") + c.who);
        TestEnv env;
        const bool boHostLeaves = std::string(c.who) == "host";
        // The leaver goes back to the menus; the other races on (the guest left) or goes back
        // to the menus too (the host left), after which its script ends. A machine that stays
        // on waiting never ends its script: the hang guard then tells.
        const std::string leaver = std::string(kThroughTheService) + "tick 0 from go\n" + kShiftQ +
                                   "tick 0 from back\ntick 20 end\n";
        const std::string stayer =
            std::string(kThroughTheService) + "tick 0 from go\n" +
            (boHostLeaves ? "tick 0 from back\ntick 20 end\n" : "tick 600 end\n");
        Machine host = Start(env, "host", "host:2", "", boHostLeaves ? leaver : stayer);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Machine guest = Start(env, "guest", "join", "", boHostLeaves ? stayer : leaver);
        Reaper reaper{{&host, &guest}};
        WaitFor(host, kHangGuardSeconds);
        WaitFor(guest, kHangGuardSeconds);
        EXPECT_EQ(host.nStatus, 0) << Story(env, {&host, &guest});
        EXPECT_EQ(guest.nStatus, 0) << Story(env, {&host, &guest});
        EXPECT_EQ(SanitizerReport(env, host), "");
        EXPECT_EQ(SanitizerReport(env, guest), "");
        const Machine& left = boHostLeaves ? host : guest;
        const Machine& other = boHostLeaves ? guest : host;
        const std::string leftTrace = ReadWholeFile(env.Path(left.name + ".trace"));
        const size_t pause = leftTrace.find("state 10 next 11 ");
        ASSERT_NE(pause, std::string::npos) << "Shift+Q left the stage";
        EXPECT_NE(leftTrace.find("state 11 next 12 ", pause), std::string::npos)
            << "the game ended, no stage after it";
        EXPECT_EQ(leftTrace.find("state 4 ", pause), std::string::npos) << "no stage alone";
        EXPECT_NE(LogOf(env, left).find("Shift+Q: leaving the network game"), std::string::npos);
        const std::string otherTrace = ReadWholeFile(env.Path(other.name + ".trace"));
        if (boHostLeaves)
        {
            EXPECT_NE(LogOf(env, other).find("Network session lost"), std::string::npos);
            EXPECT_NE(otherTrace.find("state 11 next 12 "), std::string::npos);
        }
        else
            EXPECT_GE(RaceTicksAfter(otherTrace, "state 5 "), 500u) << "the host raced on";
    }
}

// A host that dies while its guest waits at the start line: the transport gives up on it, and the
// guest says the session is lost and goes back to the menus. A third machine that waits in the
// wait menu for the host's next stage goes back to the link menu.
TEST(NetLifecycleTest, MachinesWaitingForAHostThatDiedGoBackToTheMenus)
{
    TestEnv env;
    // The host never gets past its start: it is killed once its stage has begun.
    Machine host = Start(env, "host", "host:2", "",
                         std::string(kThroughTheService) + "tick 0 from go\ntick 100000 end\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Machine guest = Start(env, "guest", "join", "",
                          std::string(kThroughTheService) + "tick 0 from back\ntick 20 end\n");
    Machine late;
    Reaper reaper{{&host, &guest, &late}};
    // The guest waits at the start line (the race state) when the host dies.
    ASSERT_TRUE(WaitForText(env.Path("guest.trace"), "state 5 next 5 ", kHangGuardSeconds))
        << Story(env, {&host, &guest});
    kill(host.pid, SIGKILL);
    WaitFor(host, kHangGuardSeconds);
    WaitFor(guest, kHangGuardSeconds);
    EXPECT_EQ(guest.nStatus, 0) << Story(env, {&host, &guest});
    EXPECT_EQ(SanitizerReport(env, guest), "");
    EXPECT_NE(LogOf(env, guest).find("Network session lost"), std::string::npos);

    // A host racing with a guest, and a late joiner waiting for its next stage in the wait menu
    // (a rally's session takes players in its last stage, here its only one): the host dies, and
    // the late joiner goes back to the link menu.
    Machine host2 = Start(env, "host2", "host:2", "",
                          std::string(kThroughTheService) + "tick 0 from go\ntick 100000 end\n", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Machine guest2 = Start(env, "guest2", "join", "",
                           std::string(kThroughTheService) + "tick 0 from back\ntick 20 end\n", 1);
    Reaper reaper2{{&host2, &guest2}};
    ASSERT_TRUE(WaitForText(env.Path("host2.trace"), "state 5 next 5 ", kHangGuardSeconds))
        << Story(env, {&host2, &guest2});
    late = Start(env, "late", "join", "",
                 "tick 0 from NetworkWaitMenu\ntick 0 from LinkDeviceMenu\ntick 20 end\n", 1);
    ASSERT_TRUE(WaitForText(env.Path("late") + "/c/error.txt", "Network wait:", kHangGuardSeconds))
        << Story(env, {&host2, &guest2, &late});
    kill(host2.pid, SIGKILL);
    WaitFor(host2, kHangGuardSeconds);
    WaitFor(late, kHangGuardSeconds);
    WaitFor(guest2, kHangGuardSeconds);
    EXPECT_EQ(late.nStatus, 0) << Story(env, {&host2, &guest2, &late});
    EXPECT_NE(LogOf(env, late).find("Network wait: the session was lost"), std::string::npos);
    EXPECT_EQ(guest2.nStatus, 0) << Story(env, {&host2, &guest2, &late});
    EXPECT_EQ(SanitizerReport(env, late), "");
    EXPECT_EQ(SanitizerReport(env, guest2), "");
}

namespace
{

struct NetChange
{
    const char* name;
    const char* keys; // ticks from the lights
    bool boLeaves;    // the machine leaves the game for the menus
};

// The pause's quit (up to its line, into it, up to yes, yes), a pause and its resume, the
// window's focus lost and the resume.
const NetChange kNetChanges[] = {
    {"quit",
     "tick 30 tap ESCAPE\ntick 40 tap UP\ntick 45 tap RETURN\ntick 50 tap UP\ntick 55 tap RETURN\n",
     true},
    {"pause-resume", "tick 30 tap ESCAPE\ntick 60 tap ESCAPE\n", false},
    {"focus-lost", "tick 30 focus lost\ntick 60 tap ESCAPE\n", false},
};

class NetLifecycleTableTest : public testing::TestWithParam<const char*>
{
};

} // namespace

// Each change made on one machine of a network game (the parameter: the host or the guest), a
// meeting of its own: both machines keep running or end cleanly, and one that leaves takes
// nobody's wait with it.
TEST_P(NetLifecycleTableTest, EachChangeOfStateOnOneMachineLeavesBothRunningOrEndedCleanly)
{
    const bool boOnHost = std::string(GetParam()) == "host";
    for (const NetChange& c : kNetChanges)
    {
        SCOPED_TRACE(std::string(c.name) + " on the " + GetParam());
        TestEnv env;
        const std::string back = "tick 0 from back\ntick 20 end\n";
        const std::string changer = std::string(kThroughTheService) + "tick 0 from go\n" + c.keys +
                                    (c.boLeaves ? back : "tick 400 end\n");
        // The other machine races on, or goes back to the menus when the host left.
        const std::string other = std::string(kThroughTheService) + "tick 0 from go\n" +
                                  (c.boLeaves && boOnHost ? back : "tick 400 end\n");
        Machine host = Start(env, "host", "host:2", "", boOnHost ? changer : other);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Machine guest = Start(env, "guest", "join", "", boOnHost ? other : changer);
        Reaper reaper{{&host, &guest}};
        WaitFor(host, kHangGuardSeconds);
        WaitFor(guest, kHangGuardSeconds);
        EXPECT_EQ(host.nStatus, 0) << Story(env, {&host, &guest});
        EXPECT_EQ(guest.nStatus, 0) << Story(env, {&host, &guest});
        EXPECT_EQ(SanitizerReport(env, host), "");
        EXPECT_EQ(SanitizerReport(env, guest), "");
        const Machine& changed = boOnHost ? host : guest;
        EXPECT_NE(ReadWholeFile(env.Path(changed.name + ".trace")).find("next 10 "),
                  std::string::npos)
            << "the change paused the game";
    }
}

INSTANTIATE_TEST_SUITE_P(Roles, NetLifecycleTableTest, testing::Values("host", "guest"),
                         [](const testing::TestParamInfo<const char*>& info)
                         { return std::string(info.param); });
