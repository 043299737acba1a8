// A stage run again, headless on a fresh demo installation: the pause's restart in a
// championship, the end screens' "try again" in a time trial and their restart in a rally. Each
// run reaches the same stage's lights again, with the game's progress as the stage found it, and
// is then left from the pause for the menus. The scripts count ticks from the moments the program
// reports, never the wall clock.

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/integration/drive_plan_run.h"
#include "tests/integration/menu_run.h"
#include "tests/integration/program_run.h"
#include "tests/integration/spawn_env.h"
#include "tests/support/test_env.h"

namespace
{

// The stage's random numbers of the plan and of every run: the same drive.
constexpr const char* kSeed = "1";

// The trace's state changes, "from>to", in order; the idle state's after a game is left out.
std::vector<std::string> Changes(const std::string& trace)
{
    std::vector<std::string> changes;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line))
    {
        int nState = -1, nNext = -1;
        if (std::sscanf(line.c_str(), "state %d next %d", &nState, &nNext) == 2 &&
            nState != nNext && nNext != 0)
            changes.push_back(std::to_string(nState) + ">" + std::to_string(nNext));
    }
    return changes;
}

// The stages the log says were loaded, in order, under the game's folder ("NZ\1\NZ1").
std::vector<std::string> StagesLoaded(const std::string& log)
{
    std::vector<std::string> stages;
    const std::string tag = " for path in game";
    for (size_t at = log.find(tag); at != std::string::npos; at = log.find(tag, at + 1))
    {
        const size_t from = log.rfind("game\\", at);
        if (from != std::string::npos)
            stages.push_back(log.substr(from + 5, at - from - 5));
    }
    return stages;
}

// The field's totals (hundredths) and the points of each entrant's first rally, as the results
// hook writes them at the hand-back.
struct Field
{
    std::vector<int> totals, points;
};

Field ReadField(const std::string& results)
{
    Field f;
    std::istringstream in(results);
    std::string line;
    while (std::getline(in, line))
    {
        int nEntrant = 0, nTotal = 0, nPoints = 0;
        if (std::sscanf(line.c_str(), "entrant %d %d %d", &nEntrant, &nTotal, &nPoints) == 3)
        {
            f.totals.push_back(nTotal);
            f.points.push_back(nPoints);
        }
    }
    return f;
}

// The pause, opened at the lights' going out: up to the restart, into it, up to yes, yes.
const char* const kPauseRestart = "tick 0 from go\ntick 10 down ESCAPE\ntick 15 up ESCAPE\n"
                                  "tick 0 from pause\ntick 4 tap UP\ntick 8 tap UP\n"
                                  "tick 12 tap RETURN\ntick 16 tap UP\ntick 20 tap RETURN\n";
// The same for the quit, one item lower; then the main menu again.
const char* const kPauseQuit = "tick 0 from go\ntick 10 down ESCAPE\ntick 15 up ESCAPE\n"
                               "tick 0 from pause\ntick 4 tap UP\ntick 8 tap RETURN\n"
                               "tick 12 tap UP\ntick 16 tap RETURN\n"
                               "tick 0 from back\ntick 0 from MainMenu\n";
// The end screens' option list: left from continue to the restart, Return, and the prompt's
// yes, above its no, where it opens. Each screen reads keys six ticks after it came.
const char* const kEndRestart = "tick 20 tap LEFT\ntick 30 tap RETURN\ntick 45 tap UP\n"
                                "tick 55 tap RETURN\n";

// The quit from the main menu with its item nItem under the cursor: right to the seventh.
std::string QuitFrom(int nItem)
{
    std::string script;
    int nTick = 20;
    for (int n = nItem; n < 6; ++n, nTick += 3)
        script += "tick " + std::to_string(nTick) + " tap RIGHT\n";
    return script + "tick " + std::to_string(nTick + 7) + " tap RETURN\ntick 400 end\n";
}

struct Road
{
    const char* pszName;
    std::string config;
    std::string script; // from the main menu to the stage's second lights and the pause's quit
    int nQuitFrom;      // the main menu's item after the game
    std::vector<std::string> changes;
    std::vector<std::string> stages;
};

} // namespace

// Each road to a restart ends on the same stage's lights: the trace goes from the leaving state
// (11) back to the stage's service (3) and start (4, 5), the log loads the stage again, and the
// field the game hands back holds the progress from before the restarted stage: the
// championship's first stage's time, nothing of the time trial's, nothing of the rally's stage
// that was run to its end and its points.
TEST(RestartRunTest, ARestartRunsTheSameStageAgainWithTheProgressAsItWas)
{
    TestEnv env;
    DrivePlan plans[2];
    // Byte 365: New Zealand's stage count. The championship's plan is made on its own game.
    const std::string championship = "365=2";
    {
        SavedVariable seed("DEZOR_RANDOM_SEED");
        setenv("DEZOR_RANDOM_SEED", kSeed, 1);
        plans[0] = PlanDrive(env, "plan");
        plans[1] = PlanDrive(env, "plan2", "", 0, "", championship);
    }
    ASSERT_GT(plans[0].nFinishTicks, 0) << ReadWholeFile(env.Path("plan.stderr"));
    ASSERT_GT(plans[1].nFinishTicks, 0) << ReadWholeFile(env.Path("plan2.stderr"));
    const DrivePlan& plan = plans[0];

    const Road roads[] = {
        {"championship",
         championship,
         // The first stage driven and continued, the second's pause restart, then its quit.
         std::string("tick 0 from MainMenu\ntick 3 tap RETURN\n"
                     "tick 0 from ChampionshipSetupMenu\ntick 30 tap RETURN\n"
                     "tick 0 from ChampionshipNameEntryMenu\ntick 20 tap RETURN\n") +
             kThroughTheService + plans[1].script + ThroughTheEndScreens("RRRR") + kPauseRestart +
             kPauseQuit,
         0,
         {"2>3", "3>4", "4>5", "5>8", "8>11", "11>3", "3>4", "4>5", "5>10", "10>11", "11>3", "3>4",
          "4>5", "5>10", "10>11", "11>12"},
         {"NZ\\1\\NZ1", "NZ\\2\\NZ2", "NZ\\2\\NZ2"}},
        {"time trial",
         "",
         // The demo stage ticked and driven, its time and record, try again, then the quit.
         std::string("tick 0 from MainMenu\ntick 3 tap RIGHT\ntick 6 tap RIGHT\n"
                     "tick 16 tap RETURN\n"
                     "tick 0 from TimeTrialSetupMenu\ntick 30 tap RETURN\n"
                     "tick 0 from TimeTrialNameEntryMenu\ntick 20 tap RETURN\n"
                     "tick 0 from SelectYourStageMenu\ntick 20 tap RETURN\ntick 25 shot ticked\n"
                     "tick 120 tap UP\ntick 130 tap RETURN\n") +
             kThroughTheService + plan.script + ThroughTheEndScreens("RR") + kEndRestart +
             kThroughTheService + kPauseQuit,
         2,
         {"3>4", "4>5", "5>8", "8>11", "11>3", "3>4", "4>5", "5>10", "10>11", "11>12"},
         {"NZ\\1\\NZ1", "NZ\\1\\NZ1"}},
        {"rally",
         "365=1",
         // The rally's one stage driven to its end (the rally's points given), restarted from the
         // end screens, then the quit.
         std::string("tick 0 from MainMenu\ntick 3 tap RIGHT\ntick 16 tap RETURN\n"
                     "tick 0 from RallySetupMenu\ntick 30 tap RETURN\n"
                     "tick 0 from RallyNameEntryMenu\ntick 20 tap RETURN\n") +
             kThroughTheService + plan.script + ThroughTheEndScreens("RRR") + kEndRestart +
             kThroughTheService + kPauseQuit,
         1,
         {"2>3", "3>4", "4>5", "5>8", "8>11", "11>3", "3>4", "4>5", "5>10", "10>11", "11>12"},
         {"NZ\\1\\NZ1", "NZ\\1\\NZ1"}},
    };
    std::vector<ProgramRun> runs;
    for (const Road& road : roads)
    {
        RunOptions options;
        options.configEntries = road.config;
        options.seed = kSeed;
        // The stage select's OK waits for a frame drawn after the tick: its shot holds the script
        // until one has.
        options.capture = road.nQuitFrom == 2;
        runs.push_back(
            StartProgram(env, road.pszName, road.script + QuitFrom(road.nQuitFrom), options));
    }
    for (size_t r = 0; r < std::size(roads); ++r)
    {
        const Road& road = roads[r];
        const ProgramRun& run = runs[r];
        SCOPED_TRACE(road.pszName);
        const int nStatus = WaitForExit(run.pid);
        const std::string trace = ReadWholeFile(run.tracePath);
        std::string states;
        for (const std::string& change : Changes(trace))
            states += " " + change;
        ASSERT_EQ(nStatus, 0) << "states:" << states << "\n" << ReadWholeFile(run.stderrPath);
        EXPECT_EQ(Changes(trace), road.changes);
        EXPECT_EQ(StagesLoaded(ReadWholeFile(run.logPath)), road.stages);
        const Field field = ReadField(ReadWholeFile(run.resultsPath));
        ASSERT_EQ(field.totals.size(), 16u) << ReadWholeFile(run.resultsPath);
        const int nFirst = plans[1].nFinishTicks * 4;
        if (std::string(road.pszName) == "championship")
        {
            // The first stage's times, the player's among them; nothing of the stage restarted.
            EXPECT_EQ(std::count_if(field.totals.begin(), field.totals.end(),
                                    [&](int t) { return std::abs(t - nFirst) <= 5 * 4; }),
                      1)
                << "the player's total is the first stage's time";
            EXPECT_EQ(std::count(field.totals.begin(), field.totals.end(), 0), 0);
        }
        else
        {
            EXPECT_EQ(field.totals, std::vector<int>(16, 0)) << "no stage run yet";
            EXPECT_EQ(field.points, std::vector<int>(16, 0));
        }
    }
}
