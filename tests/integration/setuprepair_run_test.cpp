// The set-up and repair screen in the whole program, headless on a fresh demo installation: a
// championship started from the main menu shows the welcome screen, then the service, where the
// player changes the tyres and continues, and the stage loads with the new choice; the two
// players of a rally are served in turn; the attract demo shows neither screen. The scripts count
// ticks from the moments the program reports ("setup" as the service's menus take keys), never the
// wall clock.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/integration/menu_run.h"
#include "tests/integration/program_run.h"
#include "tests/integration/spawn_env.h"
#include "tests/support/demo_install.h"
#include "tests/support/test_env.h"

namespace
{

// From the main menu's first item, the championship, through its set-up's OK to the name entry,
// whose name (the first run's) is taken as it is.
const char* const kToTheChampionship =
    "tick 0 from MainMenu\ntick 3 tap RETURN\n"
    "tick 0 from ChampionshipSetupMenu\ntick 30 tap RETURN\n"
    "tick 0 from ChampionshipNameEntryMenu\ntick 20 tap RETURN\n";

// In the service, from the continue bar: down into the set-up menu (its first item, the tyres,
// or the next nSetting items down), the setting's submenu, one value right and chosen; up to
// the continue bar and Continue.
std::string ChangeOneSetting(int nSetting)
{
    std::string script = "tick 0 from setup\ntick 1 tap DOWN\n";
    int nTick = 3;
    for (int n = 0; n < nSetting; ++n, nTick += 2)
        script += "tick " + std::to_string(nTick) + " tap DOWN\n";
    const auto tap = [&](const char* pszKey)
    {
        script += "tick " + std::to_string(nTick) + " tap " + pszKey + "\n";
        nTick += 2;
    };
    tap("RETURN");
    tap("RIGHT");
    tap("RETURN");
    for (int n = 0; n <= nSetting; ++n)
        tap("UP");
    tap("RETURN");
    return script;
}

// The values a log line "<label> N" gives, in the order the log has them.
std::vector<int> Chosen(const std::string& log, const std::string& label)
{
    std::vector<int> values;
    for (size_t at = log.find(label + " "); at != std::string::npos;
         at = log.find(label + " ", at + 1))
    {
        int nValue = -1;
        if (std::sscanf(log.c_str() + at + label.size() + 1, "%d", &nValue) == 1)
            values.push_back(nValue);
    }
    return values;
}

// How many traced ticks ran state nState.
int TicksIn(const std::string& trace, int nState)
{
    const std::string prefix = "state " + std::to_string(nState) + " next ";
    int n = 0;
    for (size_t at = trace.find(prefix); at != std::string::npos; at = trace.find(prefix, at + 1))
        n += at == 0 || trace[at - 1] == '\n';
    return n;
}

// A frame that shows the service: the clock's first mark lit red on the left of the screen.
bool ShowsTheService(const Frame& f)
{
    if (f.width != 640 || f.height != 480)
        return false;
    const size_t at = (static_cast<size_t>(118) * f.width + 89) * 3;
    return f.rgb[at] > 200 && f.rgb[at + 1] < 100 && f.rgb[at + 2] < 100;
}

// A championship from the main menu: the welcome screen, then the service, where the tyres go
// one choice up (New Zealand's 1 to 2, three minutes) and Continue starts the stage, whose car
// is set up with them.
TEST(SetupRepairRunTest, TheChampionshipsServiceChangesTheTyresForTheStage)
{
    TestEnv env;
    RunOptions options;
    options.capture = true;
    const ProgramRun run = StartProgram(env, "tyres",
                                        std::string(kToTheChampionship) + ChangeOneSetting(0) +
                                            "tick 0 from go\ntick 5 end\n",
                                        options);
    ASSERT_EQ(WaitForExit(run.pid), 0) << ReadWholeFile(run.stderrPath);
    const std::string errors = ReadWholeFile(run.stderrPath);
    EXPECT_EQ(CountReports(errors), 1) << errors;
    const std::string trace = ReadWholeFile(run.tracePath);
    const size_t welcome = trace.find("state 2 next 3");
    const size_t service = trace.find("state 3 next 4");
    ASSERT_NE(welcome, std::string::npos) << "the welcome screen came first";
    ASSERT_NE(service, std::string::npos);
    EXPECT_LT(welcome, service);
    EXPECT_GT(TicksIn(trace, 3), 10) << "the service ran its fades and menus";
    EXPECT_NE(trace.find("state 5 next 5", service), std::string::npos) << "the race ran";

    const std::string log = ReadWholeFile(run.logPath);
    const size_t entered = log.find("ENTERING SETUP REPAIR");
    const size_t closed = log.find("*** CLOSING SETUP/REPAIR ***");
    ASSERT_NE(entered, std::string::npos);
    ASSERT_NE(closed, std::string::npos);
    EXPECT_LT(entered, closed);
    EXPECT_EQ(Chosen(log.substr(closed), "Tyres chosen"), std::vector<int>{2})
        << "the stage's car has the tyres chosen";
    EXPECT_EQ(Chosen(log.substr(closed), "Suspension chosen"), std::vector<int>{1})
        << "and the rest as the country's";

    const std::vector<Frame> frames = ReadFrames(run.framesDir);
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), ShowsTheService))
        << "a frame shows the service";
}

// A rally for two players sharing the screen (the championship is for one): the two are served
// in turn, the first changing the tyres, the second the suspension, and each car of the stage is
// set up with its player's choices.
TEST(SetupRepairRunTest, TwoPlayersAreServedInTurn)
{
    TestEnv env;
    // The rally's set-up: up from OK to the players item, right to two players, up (round) to OK;
    // each player's name taken as it is.
    const ProgramRun run = StartProgram(
        env, "two",
        "tick 0 from MainMenu\ntick 3 tap RIGHT\ntick 16 tap RETURN\n"
        "tick 0 from RallySetupMenu\ntick 30 tap UP\ntick 35 tap UP\ntick 40 tap UP\n"
        "tick 45 tap UP\ntick 50 tap RIGHT\ntick 55 tap UP\ntick 60 tap RETURN\n"
        "tick 0 from RallyNameEntryMenu\ntick 20 tap RETURN\n"
        "tick 0 from RallyNameEntryMenu\ntick 20 tap RETURN\n" +
            ChangeOneSetting(0) + ChangeOneSetting(1) + "tick 0 from go\ntick 5 end\n");
    ASSERT_EQ(WaitForExit(run.pid), 0) << ReadWholeFile(run.stderrPath);
    const std::string errors = ReadWholeFile(run.stderrPath);
    EXPECT_EQ(CountReports(errors), 1) << errors;
    const std::string log = ReadWholeFile(run.logPath);
    const size_t closed = log.find("*** CLOSING SETUP/REPAIR ***");
    ASSERT_NE(closed, std::string::npos);
    EXPECT_EQ(log.find("ENTERING SETUP REPAIR", log.find("ENTERING SETUP REPAIR") + 1),
              std::string::npos)
        << "one visit for both";
    // The cars in player order.
    EXPECT_EQ(Chosen(log.substr(closed), "Tyres chosen"), (std::vector<int>{2, 1}));
    EXPECT_EQ(Chosen(log.substr(closed), "Suspension chosen"), (std::vector<int>{1, 2}));
}

// The attract demo goes straight to its stage: no welcome screen, no service.
TEST(SetupRepairRunTest, TheAttractDemoShowsNeitherScreen)
{
    TestEnv env;
    const datakit::InstallSummary demo = InstallDemoCopy(env.Path("attract"));
    WriteWholeFile(env.Path("attract.input"), "tick 0 from demo\ntick 5 end\n");
    std::filesystem::create_directories(env.Path("attract-run"));
    const std::map<std::string, std::string> vars = {{"SDL_VIDEODRIVER", "dummy"},
                                                     {"SDL_AUDIODRIVER", "dummy"},
                                                     {"XDG_RUNTIME_DIR", env.Path("attract-run")},
                                                     {"DEZOR_REGISTRY", demo.registryFile.string()},
                                                     {"DEZOR_GAME_DATA", "0=1,11=0"},
                                                     {"DEZOR_INPUT", env.Path("attract.input")},
                                                     {"DEZOR_TRACE", env.Path("attract.trace")},
                                                     {"DEZOR_CLOCK_RATE", kEndToEndClockRate},
                                                     {"DEZOR_DEBUG", "1"},
                                                     {"DEZOR_LOG", "1"},
                                                     {"DEZOR_CAPTURE", ""},
                                                     {"DEZOR_NET", ""}};
    const pid_t pid = SpawnWithEnvironment(DEZOR_BINARY, vars, env.Path("attract.stderr"));
    ASSERT_GT(pid, 0);
    ASSERT_EQ(WaitForExit(pid), 0) << ReadWholeFile(env.Path("attract.stderr"));
    const std::string trace = ReadWholeFile(env.Path("attract.trace"));
    EXPECT_NE(trace.find("state 8 next 8"), std::string::npos) << "the demo ran its stage";
    EXPECT_EQ(TicksIn(trace, 2), 0);
    EXPECT_LE(TicksIn(trace, 3), 1) << "the service's state passes on at once";
    const std::string log = ReadWholeFile((demo.root / "c" / "error.txt").string());
    EXPECT_EQ(log.find("ENTERING SETUP REPAIR"), std::string::npos);
    EXPECT_EQ(log.find("ENTERING WELCOME SCREEN"), std::string::npos);
}

} // namespace
