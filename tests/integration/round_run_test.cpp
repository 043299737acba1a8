// The whole round through the menus, run headless on a fresh demo installation: the legal
// picture, the main menu, a game's set-up, name and stages, the demo stage driven to its finish
// with the planned keys, the game's hand-back and the menus again. The scripts count menu and
// race ticks from the moments the program reports, never the wall clock.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/config.h"
#include "game/data/gameinfo.h"
#include "game/hud/endstage.h"
#include "tests/integration/drive_plan_run.h"
#include "tests/integration/menu_run.h"
#include "tests/integration/program_run.h"
#include "tests/integration/spawn_env.h"
#include "tests/support/demo_install.h"
#include "tests/support/test_env.h"
#include "tools/datakit/config_writer.h"
#include "tools/datakit/podium_writer.h"
#include "tools/datakit/save_slot_writer.h"

namespace
{

// The stage's random numbers of the plan and of every run: the same drive.
constexpr const char* kSeed = "1";

// The configuration file's stage records: 30 bytes a stage, seven stages a country, the
// holder's name first and the 16-bit total in hundredths 26 bytes in.
constexpr size_t kStageRecord = 30, kStageTotal = 26, kHolderSize = 12;

// Starts the program on a fresh demo installation NAME with the script, the stage seeded as
// the plan's.
ProgramRun Start(const TestEnv& env, const std::string& name, const std::string& script,
                 const std::string& configEntries = "", bool capture = false,
                 bool everyCountry = false)
{
    RunOptions options;
    options.configEntries = configEntries;
    options.capture = capture;
    options.everyCountry = everyCountry;
    options.seed = kSeed;
    return StartProgram(env, name, script, options);
}

// The trace's state changes, "from>to", each as often as it happened, in order; but the idle
// state's after a game, whose one tick may come or not before the hand-back.
std::vector<std::string> Changes(const std::string& trace)
{
    std::vector<std::string> changes;
    for (size_t at = 0; at < trace.size();)
    {
        int nState = -1, nNext = -1;
        if (std::sscanf(trace.c_str() + at, "state %d next %d", &nState, &nNext) == 2 &&
            nState != nNext && nNext != 0)
            changes.push_back(std::to_string(nState) + ">" + std::to_string(nNext));
        const size_t end = trace.find('\n', at);
        at = end == std::string::npos ? trace.size() : end + 1;
    }
    return changes;
}

// How many stages the game started.
int StagesStarted(const ProgramRun& run)
{
    const std::vector<std::string> changes = Changes(ReadWholeFile(run.tracePath));
    return static_cast<int>(std::count(changes.begin(), changes.end(), "4>5"));
}

// The exit status; -1 when the process did not end within the hang guard, or -2, at once,
// when its game started more stages than the script drives: the script then waits for a
// hand-back that does not come.
int WaitFor(const ProgramRun& run, int nStages)
{
    return WaitForExit(run.pid, [&] { return StagesStarted(run) > nStages; });
}

// What a failed run left to say why: the states it went through and its standard error.
std::string Story(const ProgramRun& run, int nStatus)
{
    std::string text = nStatus == -2 ? "its game went on to another stage; " : "";
    text += "states:";
    for (const std::string& change : Changes(ReadWholeFile(run.tracePath)))
        text += " " + change;
    return text + "\n" + ReadWholeFile(run.stderrPath);
}

// The drive of the demo stage from the lights to the finish, planned with the runs' seed.
// With `config`, the plan is made for the run given the same configuration entries.
DrivePlan Plan(const TestEnv& env, const std::string& config = "")
{
    SavedVariable seed("DEZOR_RANDOM_SEED");
    setenv("DEZOR_RANDOM_SEED", kSeed, 1);
    return PlanDrive(env, "plan", "", 0, "", config);
}

// The first player's stage time in hundredths from the results, or -1.
int StageTime(const ProgramRun& run)
{
    int nTime = -1;
    std::sscanf(ReadWholeFile(run.resultsPath).c_str(), "%d", &nTime);
    return nTime;
}

// The name of kHolderSize bytes at a configuration file's offset, up to its NUL.
std::string Name(const std::string& config, size_t at)
{
    const std::string field = config.substr(at, kHolderSize);
    return field.substr(0, field.find('\0'));
}

// A stage's record in a configuration file's bytes: its best time in hundredths, its holder.
size_t RecordAt(int nCountry, int nStage)
{
    return datakit::kConfigStageTimes +
           kStageRecord * static_cast<size_t>(STAGES_PER_COUNTRY * nCountry + nStage);
}

int RecordTime(const std::string& config, int nCountry, int nStage)
{
    const size_t at = RecordAt(nCountry, nStage) + kStageTotal;
    return static_cast<uint8_t>(config[at]) | static_cast<uint8_t>(config[at + 1]) << 8;
}

std::string RecordHolder(const std::string& config, int nCountry, int nStage)
{
    return Name(config, RecordAt(nCountry, nStage));
}

// The best time the game's own first run keeps for a stage.
int DefaultRecordTime(int nCountry, int nStage)
{
    GAME_INFO info{};
    Records_SetDefaults(&info);
    const std::string bytes(reinterpret_cast<const char*>(&info), sizeof info);
    return RecordTime(bytes, nCountry, nStage);
}

// How many times the log says a stage was loaded.
int StagesLoaded(const std::string& log)
{
    int n = 0;
    for (size_t at = log.find(" for path in game"); at != std::string::npos;
         at = log.find(" for path in game", at + 1))
        ++n;
    return n;
}

// The game's hand-back, then the main menu as the front end comes up again.
const char* const kBackAtTheMainMenu = "tick 0 from back\ntick 0 from MainMenu\n";

// The tick of the main menu's first move in the scripts' quits (QuitFrom): it takes its first
// moves a moment after it comes back from a game.
constexpr int kFirstQuitMove = 20;

} // namespace

// A time trial on a first run: the main menu's third item, the set-up's OK, a name, the demo
// stage ticked at the stage select and driven to its finish with the planned keys; the
// hand-back, the main menu, the time trial again up to its stage select, then back out to the
// main menu and its quit. The stage's time beat the first run's record, so the configuration
// the quit saves holds it under the name typed, and the second stage select drew it.
TEST(RoundRunTest, ATimeTrialsTimeIsTheStagesRecordAtTheNextStageSelect)
{
    TestEnv env;
    const DrivePlan plan = Plan(env);
    ASSERT_GT(plan.nFinishTicks, 0) << ReadWholeFile(env.Path("plan.stderr"));
    const ProgramRun run =
        Start(env, "timetrial",
              "tick 0 from MainMenu\ntick 3 tap RIGHT\ntick 6 tap RIGHT\ntick 16 tap RETURN\n"
              "tick 0 from TimeTrialSetupMenu\ntick 30 tap RETURN\n"
              "tick 0 from TimeTrialNameEntryMenu\n" +
                  TypeName("KEA", 20) +
                  // The stage select at rest, taken as a shot; the demo stage ticked, up
                  // (round) to OK, and OK. OK is enabled only as a frame draws the tick: the
                  // second shot holds the script until one has.
                  "tick 0 from SelectYourStageMenu\ntick 15 shot stage-select\n"
                  "tick 20 tap RETURN\ntick 25 shot stage-ticked\ntick 120 tap UP\n"
                  "tick 130 tap RETURN\n" +
                  kThroughTheService + plan.script +
                  // The stage times, the record set and continue.
                  ThroughTheEndScreens("RRR") + kBackAtTheMainMenu +
                  "tick 10 tap RETURN\n"
                  "tick 0 from TimeTrialSetupMenu\ntick 30 tap RETURN\n"
                  "tick 0 from TimeTrialNameEntryMenu\ntick 20 tap RETURN\n"
                  // A shot at rest, so that however few frames a busy run draws, one
                  // shows the stage select settled again.
                  "tick 0 from SelectYourStageMenu\ntick 115 shot stage-select-again\n"
                  "tick 120 tap ESCAPE\n"
                  "tick 0 from TimeTrialNameEntryMenu\ntick 20 tap ESCAPE\n"
                  "tick 0 from TimeTrialSetupMenu\ntick 30 tap ESCAPE\n"
                  "tick 0 from MainMenu\n" +
                  QuitFrom(2, kFirstQuitMove) + "tick 400 end\n",
              "", true);
    const int nStatus = WaitFor(run, 1);
    ASSERT_EQ(nStatus, 0) << Story(run, nStatus);
    const std::string errors = ReadWholeFile(run.stderrPath);
    EXPECT_EQ(CountReports(errors), 1) << "only the start-up's notice: " << errors;
    EXPECT_EQ(Changes(ReadWholeFile(run.tracePath)),
              (std::vector<std::string>{"3>4", "4>5", "5>8", "8>11", "11>12"}));
    const int nTime = StageTime(run);
    EXPECT_NEAR(nTime, plan.nFinishTicks * 4, 5 * 4) << "the stage clock: four hundredths a tick";
    const std::string log = ReadWholeFile(run.logPath);
    EXPECT_NE(log.find("!!! QUIT !!!"), std::string::npos) << "the main menu's quit ended it";

    const int nDefault = DefaultRecordTime(0, 0);
    ASSERT_GT(nDefault, nTime) << "the drive beats the first run's record";
    const std::string config = ReadWholeFile(run.configPath);
    ASSERT_EQ(config.size(), datakit::kConfigSize) << "the quit saved the settings";
    EXPECT_EQ(RecordTime(config, 0, 0), nTime);
    EXPECT_EQ(RecordHolder(config, 0, 0), "KEA");
    EXPECT_EQ(RecordTime(config, 0, 1), DefaultRecordTime(0, 1)) << "no other stage changed";

    // The stage select drawn again after the race, at the backdrop's same place, with the
    // stage's new record.
    const Frame before = ShotFrame(run.framesDir, "stage-select");
    const Frame after = ShotFrame(run.framesDir, "stage-select-again");
    ASSERT_FALSE(before.rgb.empty());
    ASSERT_FALSE(after.rgb.empty());
    EXPECT_TRUE(SameBackdrop(before, after));
    // The first stage's time, right of the middle in the first row (0.18 to 0.24 down).
    bool boTimeChanged = false;
    const size_t uRow = static_cast<size_t>(after.width) * 3;
    for (size_t y = after.height * 18 / 100; y < after.height * 24 / 100; ++y)
        boTimeChanged |= !std::equal(before.rgb.begin() + y * uRow + uRow / 2,
                                     before.rgb.begin() + (y + 1) * uRow,
                                     after.rgb.begin() + y * uRow + uRow / 2);
    EXPECT_TRUE(boTimeChanged) << "the new record drawn";
}

// A rally of New Zealand with a configuration that gives the country one stage: the main menu's
// second item, the set-up's OK (New Zealand), the name shown, the welcome screen and the set-up
// and repair screen left with Continue; the stage driven to its finish
// ends the rally, which hands back to the main menu, whose quit ends the program. One stage
// loaded, raced and left; with the country's usual six the game would go on to the second.
TEST(RoundRunTest, ARallyOfOneStageEndsAfterItAtTheMainMenu)
{
    TestEnv env;
    const DrivePlan plan = Plan(env);
    ASSERT_GT(plan.nFinishTicks, 0) << ReadWholeFile(env.Path("plan.stderr"));
    // Byte 365: New Zealand's stage count.
    const ProgramRun run =
        Start(env, "rally",
              "tick 0 from MainMenu\ntick 3 tap RIGHT\ntick 16 tap RETURN\n"
              "tick 0 from RallySetupMenu\ntick 30 tap RETURN\n"
              "tick 0 from RallyNameEntryMenu\ntick 20 tap RETURN\n" +
                  std::string(kThroughTheService) + plan.script +
                  // The stage times, the record set, the rally standings and continue.
                  ThroughTheEndScreens("RRRR") + kBackAtTheMainMenu + QuitFrom(1, kFirstQuitMove) +
                  "tick 400 end\n",
              "365=1");
    const int nStatus = WaitFor(run, 1);
    ASSERT_EQ(nStatus, 0) << Story(run, nStatus);
    const std::string errors = ReadWholeFile(run.stderrPath);
    EXPECT_EQ(CountReports(errors), 1) << errors;
    EXPECT_EQ(Changes(ReadWholeFile(run.tracePath)),
              (std::vector<std::string>{"2>3", "3>4", "4>5", "5>8", "8>11", "11>12"}));
    EXPECT_NEAR(StageTime(run), plan.nFinishTicks * 4, 5 * 4);
    const std::string log = ReadWholeFile(run.logPath);
    EXPECT_EQ(StagesLoaded(log), 1) << log;
    EXPECT_NE(log.find("NZ\\1\\NZ1 for path in game"), std::string::npos);
    EXPECT_NE(log.find("!!! QUIT !!!"), std::string::npos) << "the main menu's quit ended it";
    const std::string config = ReadWholeFile(run.configPath);
    ASSERT_EQ(config.size(), datakit::kConfigSize);
    EXPECT_EQ(static_cast<uint8_t>(config[384]) & 3, 1) << "a rally";
    EXPECT_EQ(static_cast<uint8_t>(config[385]) & 0x0F, 0) << "of New Zealand";
}

// A championship at the lowest difficulty (three stages a country, New Zealand to Corsica): its
// first stage driven to the finish, then every later stage loaded, started and ended at once with
// Shift+Q in the pause, as the pause's Shift+Q ends a stage, the game going on as after the
// finish. After the last country the main menu comes back; the first stage's time is in the saved
// records under player 1's name.
TEST(RoundRunTest, AChampionshipGoesThroughEveryCountryAndKeepsItsFirstStagesTime)
{
    TestEnv env;
    // Difficulty 0 (the language's byte keeps English and its having been chosen), where a
    // championship counts three stages a country, and a car that difficulty offers (a kit car)
    // for player 1, which the set-up keeps.
    const std::string entries = "32=0x20,190=1";
    const DrivePlan plan = Plan(env, entries);
    ASSERT_GT(plan.nFinishTicks, 0) << ReadWholeFile(env.Path("plan.stderr"));
    const char* const kCountries[] = {"NZ", "GR", "MC", "AU", "SW", "CO"};
    constexpr int kStagesEach = 3;
    std::string skips;
    for (size_t n = 1; n < std::size(kCountries) * kStagesEach; ++n)
        skips += std::string(kThroughTheService) +
                 "tick 0 from go\ntick 10 down ESCAPE\ntick 15 up ESCAPE\n"
                 "tick 30 down SHIFT\ntick 32 down Q\ntick 40 up Q\ntick 41 up SHIFT\n";
    const ProgramRun run = Start(env, "championship",
                                 "tick 0 from MainMenu\ntick 3 tap RETURN\n"
                                 "tick 0 from ChampionshipSetupMenu\ntick 30 tap RETURN\n"
                                 "tick 0 from ChampionshipNameEntryMenu\ntick 20 tap RETURN\n" +
                                     std::string(kThroughTheService) + plan.script +
                                     // The stage times, the record set, the rally standings, the
                                     // save declined and continue.
                                     ThroughTheEndScreens("RRRSR") + skips + kBackAtTheMainMenu +
                                     QuitFrom(0, kFirstQuitMove) + "tick 400 end\n",
                                 entries, false, true);
    const int nStatus = WaitFor(run, static_cast<int>(std::size(kCountries)) * kStagesEach);
    ASSERT_EQ(nStatus, 0) << Story(run, nStatus);
    const std::string errors = ReadWholeFile(run.stderrPath);
    EXPECT_EQ(CountReports(errors), 1) << errors;
    const std::string log = ReadWholeFile(run.logPath);
    EXPECT_EQ(StagesLoaded(log), static_cast<int>(std::size(kCountries)) * kStagesEach) << log;
    size_t at = 0;
    for (const char* pszCountry : kCountries)
        for (int nStage = 1; nStage <= kStagesEach; ++nStage)
        {
            const std::string code = pszCountry + std::to_string(nStage);
            const std::string path = std::string(pszCountry) + "\\" + std::to_string(nStage) +
                                     "\\" + code + " for path in game";
            at = log.find(path, at);
            ASSERT_NE(at, std::string::npos) << code << " loaded after the stage before";
        }
    EXPECT_NE(log.find("!!! QUIT !!!"), std::string::npos) << "the main menu's quit ended it";

    const std::string config = ReadWholeFile(run.configPath);
    ASSERT_EQ(config.size(), datakit::kConfigSize);
    EXPECT_EQ(static_cast<uint8_t>(config[384]) & 3, 0) << "a championship";
    EXPECT_NEAR(RecordTime(config, 0, 0), plan.nFinishTicks * 4, 5 * 4);
    EXPECT_EQ(RecordHolder(config, 0, 0), Name(config, 52)) << "player 1's";
    const std::vector<uint8_t> given = datakit::FormatConfig(entries);
    EXPECT_EQ(RecordTime(config, 0, 1), RecordTime(std::string(given.begin(), given.end()), 0, 1))
        << "a stage left is no record";
}

namespace
{

// The installation's Greece, where a championship goes after New Zealand: its first stage a
// copy of the demo stage under Greece's names, with New Zealand's loading fonts and palette (the
// installation for tests holds New Zealand's stages alone).
void AddGreece(const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    const fs::path game = root / "disc" / "game";
    fs::create_directories(game / "GR" / "1");
    for (const fs::directory_entry& entry : fs::directory_iterator(game / "NZ" / "1"))
    {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.rfind("NZ1", 0) == 0)
            fs::copy_file(entry.path(), game / "GR" / "1" / ("GR1" + name.substr(3)));
    }
    fs::copy(game / "NZ" / "FONT", game / "GR" / "FONT", fs::copy_options::recursive);
    fs::copy_file(game / "NZ" / "Loading.pal", game / "GR" / "Loading.pal");
}

// The places and the field's points the results give.
struct Standing
{
    int nStage = 0, nRally = 0, nChampionship = 0;
    std::vector<std::vector<int>> points; // by entrant, by rally
};

Standing ReadStanding(const std::string& results)
{
    Standing s;
    std::istringstream in(results);
    std::string line;
    while (std::getline(in, line))
    {
        int nPlayer = -1;
        if (std::sscanf(line.c_str(), "places %d %d %d %d", &nPlayer, &s.nStage, &s.nRally,
                        &s.nChampionship) == 4)
            continue;
        std::istringstream words(line);
        std::string word;
        int nEntrant = 0, nTotal = 0;
        if (!(words >> word >> nEntrant >> nTotal) || word != "entrant")
            continue;
        std::vector<int> values;
        for (int n; words >> n;)
            values.push_back(n);
        // The points of each rally, then the wins.
        if (!values.empty())
            values.pop_back();
        s.points.push_back(values);
    }
    return s;
}

} // namespace

// A championship of New Zealand at difficulty 1, the country given two stages: the records' stage
// table looked at first; both stages driven with the planned keys, each passing its end screens
// (the stage times, the record set, the rally standings; after the second, the rally over, the
// championship standings and the save, taken into the first slot); the rally won, the podium,
// which ends by itself; the championship goes on to Greece, whose pause quits the game for the
// main menu, where the stage table shows the new times.
TEST(RoundRunTest, AChampionshipRallySavesReachesThePodiumAndTheRecordsShowItsTime)
{
    TestEnv env;
    // Byte 365: New Zealand's stage count.
    const std::string entries = "365=2";
    const DrivePlan plan = Plan(env, entries);
    ASSERT_GT(plan.nFinishTicks, 0) << ReadWholeFile(env.Path("plan.stderr"));
    RunOptions options;
    options.configEntries = entries;
    options.capture = true;
    options.seed = kSeed;
    options.prepare = AddGreece;
    // The longest of the runs, at twice their usual clock: what it does is counted in ticks.
    options.clockRate = "8";
    const ProgramRun run = StartProgram(
        env, "podium",
        // The options three to the left, the stage table, then from the options' item three to
        // the right, the championship.
        "tick 0 from MainMenu\ntick 3 tap LEFT\ntick 6 tap LEFT\ntick 9 tap LEFT\n"
        "tick 19 tap RETURN\n" +
            ThroughTheStageTable("table-before") +
            "tick 20 tap RIGHT\ntick 23 tap RIGHT\ntick 26 tap RIGHT\ntick 36 tap RETURN\n"
            "tick 0 from ChampionshipSetupMenu\ntick 30 tap RETURN\n"
            "tick 0 from ChampionshipNameEntryMenu\n" +
            TypeName("KEA", 20) + kThroughTheService + plan.script + ThroughTheEndScreens("RRRR") +
            // The second stage has no service.
            plan.script + ThroughTheEndScreens("RRRRVR") +
            // Greece's service, its start and the pause's quit: up to quit, into it, up to yes,
            // yes.
            kThroughTheService +
            "tick 0 from go\ntick 10 down ESCAPE\ntick 15 up ESCAPE\n"
            "tick 0 from pause\ntick 4 tap UP\ntick 8 tap RETURN\ntick 12 tap UP\n"
            "tick 16 tap RETURN\n" +
            kBackAtTheMainMenu + "tick " + std::to_string(kFirstQuitMove) +
            " tap LEFT\ntick 23 tap LEFT\ntick 26 tap LEFT\ntick 36 tap RETURN\n" +
            ThroughTheStageTable("table-after") + QuitFrom(4, kFirstQuitMove) + "tick 400 end\n",
        options);
    const int nStatus = WaitFor(run, 4);
    ASSERT_EQ(nStatus, 0) << Story(run, nStatus);
    const std::string errors = ReadWholeFile(run.stderrPath);
    EXPECT_EQ(CountReports(errors), 1) << "only the start-up's notice: " << errors;

    // The states: New Zealand's two stages (the second without service), the podium after the
    // welcome screen, Greece's first stage paused and left.
    const std::string trace = ReadWholeFile(run.tracePath);
    EXPECT_EQ(Changes(trace), (std::vector<std::string>{
                                  "2>3",  "3>4",  "4>5",  "5>8", "8>11", "11>3",  "3>4",  "4>5",
                                  "5>8",  "8>11", "11>2", "2>3", "3>4",  "4>6",   "6>8",  "8>11",
                                  "11>2", "2>3",  "3>4",  "4>5", "5>10", "10>11", "11>12"}));
    EXPECT_EQ(EndScreens(trace),
              (std::vector<std::vector<int>>{
                  {ENDSTAGE_STAGE_TIMES, ENDSTAGE_STAGE_RECORD, ENDSTAGE_RALLY_STANDINGS,
                   ENDSTAGE_OPTIONS},
                  {ENDSTAGE_STAGE_TIMES, ENDSTAGE_STAGE_RECORD, ENDSTAGE_RALLY_STANDINGS,
                   ENDSTAGE_CHAMPIONSHIP_STANDINGS, ENDSTAGE_SAVE, ENDSTAGE_OPTIONS}}));
    const std::string log = ReadWholeFile(run.logPath);
    size_t at = 0;
    for (const char* pszStage : {"NZ\\1\\NZ1", "NZ\\2\\NZ2", "NZ\\8\\NZ8", "GR\\1\\GR1"})
    {
        at = log.find(std::string(pszStage) + " for path in game", at);
        ASSERT_NE(at, std::string::npos) << pszStage << " loaded after the stage before";
    }
    EXPECT_EQ(StagesLoaded(log), 4) << log;
    // The podium played its three replays, then showed the names until its time was up.
    int nPodiumTicks = 0;
    for (size_t line = trace.find("state 6 next "); line != std::string::npos;
         line = trace.find("state 6 next ", line + 1))
        ++nPodiumTicks;
    int nReplayTicks = 0;
    for (int nTicks : datakit::kPodiumReplayTicks)
        nReplayTicks += nTicks;
    EXPECT_NEAR(nPodiumTicks, nReplayTicks + 250, 5);

    // The save in the first slot: player 1's name, the rally's second stage, and the field with
    // player 1's entrant marked.
    const std::string slot = ReadWholeFile(
        (std::filesystem::path(run.configPath).parent_path() / "SAVESLOT0.dks").string());
    ASSERT_EQ(slot.size(), datakit::kSaveSlotSize);
    EXPECT_EQ(Name(slot, datakit::kSaveSlotPlayers), "KEA");
    EXPECT_EQ(static_cast<uint8_t>(slot[datakit::kSaveSlotSelection]), 0x10)
        << "New Zealand's second stage";
    // An entrant's player byte: bit 4 a local player.
    constexpr size_t kEntrantPlayer = 12;
    int nPlayerEntrant = -1;
    for (int e = 0; e < GAME_ENTRANTS; ++e)
        if (slot[datakit::kSaveSlotEntrants + datakit::kSaveSlotEntrantSize * e + kEntrantPlayer] &
            0x10)
            nPlayerEntrant = e;
    ASSERT_GE(nPlayerEntrant, 0);

    // The results: the stage, the rally and the championship won, the rally's points to the
    // first six of the field, player 1's the winner's.
    const Standing standing = ReadStanding(ReadWholeFile(run.resultsPath));
    EXPECT_EQ(standing.nStage, 1);
    EXPECT_EQ(standing.nRally, 1);
    EXPECT_EQ(standing.nChampionship, 1);
    ASSERT_EQ(standing.points.size(), static_cast<size_t>(GAME_ENTRANTS));
    std::vector<int> rallyPoints;
    for (const std::vector<int>& points : standing.points)
        rallyPoints.push_back(points.empty() ? -1 : points[0]);
    EXPECT_EQ(rallyPoints[nPlayerEntrant], 10);
    std::sort(rallyPoints.rbegin(), rallyPoints.rend());
    EXPECT_EQ(rallyPoints, (std::vector<int>{10, 6, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // Both stages' records under the name typed, kept by the main menu's quit.
    const std::string config = ReadWholeFile(run.configPath);
    ASSERT_EQ(config.size(), datakit::kConfigSize);
    for (int nStage = 0; nStage < 2; ++nStage)
    {
        SCOPED_TRACE(nStage);
        EXPECT_NEAR(RecordTime(config, 0, nStage), plan.nFinishTicks * 4, 5 * 4);
        EXPECT_EQ(RecordHolder(config, 0, nStage), "KEA");
    }

    // The stage table before the game and after it, each shot while it waited: the rows of both
    // stages hold the new records.
    const Frame before = ShotFrame(run.framesDir, "table-before");
    const Frame after = ShotFrame(run.framesDir, "table-after");
    ASSERT_FALSE(before.rgb.empty());
    ASSERT_FALSE(after.rgb.empty());
    ExpectTheFirstRowsChanged(before, after, 2);
}
