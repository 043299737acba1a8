// Rally-school lessons run from the front end's school item, headless, on the data kit's
// courses: the school's menus choose the lesson the configuration file's school selection names
// (opened by its progress), its movies play, the lesson is loaded, its intro pan played, driven
// with scripted keys, marked, closed with its exit pan; the school's results page shows the marks,
// the school is left and the main menu comes back. The scripts count ticks from the main menu's
// showing, from the moments the school's pages take keys and from the lesson's start, never the
// wall clock.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/integration/drive_plan_run.h"
#include "tests/integration/menu_run.h"
#include "tests/integration/program_run.h"
#include "tests/integration/replay_file.h"
#include "tests/integration/spawn_env.h"
#include "tests/support/test_env.h"
#include "tools/datakit/school_writer.h"

namespace
{

// The configuration file's bytes of the school selection and progress (the game data's 1,728 and
// 1,729 in the file's game data record at 1,492): the selection's bits 3-4 the level, 5-7 the
// lesson; the progress's bits 0-1 the furthest level open, 2-4 the furthest lesson open in it.
constexpr int kSchoolSelectionByte = 1492 + 1728;
constexpr int kSchoolProgressByte = 1492 + 1729;

// The lesson chosen, and opened as the furthest so far.
std::string Selection(int nLevel, int nTask)
{
    return std::to_string(kSchoolSelectionByte) + "=" + std::to_string(nLevel << 3 | nTask << 5) +
           "," + std::to_string(kSchoolProgressByte) + "=" + std::to_string(nLevel | nTask << 2);
}

// The main menu's school item (the fourth); the school's menus open on the selection's level and
// lesson, so Return chooses the level and Return the lesson; its movies play, the lesson's stage
// loads and its intro pan plays out. The lesson's keys count from the moment its drive begins
// (`lesson`: the car back at the start, the lesson waiting for the accelerator).
const char* const kIntoALesson = "tick 0 from MainMenu\ntick 3 tap RIGHT\ntick 6 tap RIGHT\n"
                                 "tick 9 tap RIGHT\ntick 19 tap RETURN\n"
                                 "tick 0 from school\ntick 2 tap RETURN\ntick 6 tap RETURN\n"
                                 "tick 0 from lesson\n";
// The school's results page after the lesson (the accelerator let go, in case the lesson ended
// with it down), left with Return; back from the lesson's menu to the school's main menu and out
// of the school with Escape; at the front end's main menu, on the school item: right to the quit,
// and Return once the carousel has turned (eight ticks).
const char* const kBackAndQuit = "tick 0 from school-results\ntick 0 up UP\ntick 2 tap RETURN\n"
                                 "tick 0 from school\ntick 2 tap ESCAPE\ntick 6 tap ESCAPE\n"
                                 "tick 0 from back\ntick 0 from MainMenu\n"
                                 "tick 20 tap RIGHT\n"
                                 "tick 23 tap RIGHT\ntick 26 tap RIGHT\ntick 36 tap RETURN\n"
                                 "tick 400 end\n";

// The game's ticks spent in each state, in order, a run of equal states as one entry.
std::vector<std::pair<int, int>> StateRuns(const std::string& trace)
{
    std::vector<std::pair<int, int>> runs;
    for (size_t at = 0; at < trace.size();)
    {
        int nState = -1;
        if (std::sscanf(trace.c_str() + at, "state %d", &nState) == 1)
        {
            if (runs.empty() || runs.back().first != nState)
                runs.push_back({nState, 0});
            ++runs.back().second;
        }
        const size_t end = trace.find('\n', at);
        at = end == std::string::npos ? trace.size() : end + 1;
    }
    return runs;
}

std::vector<int> StatesInOrder(const std::string& trace)
{
    std::vector<int> states;
    for (const auto& [nState, nTicks] : StateRuns(trace))
        states.push_back(nState);
    return states;
}

// The eight marks of the results' "school marks" line (position, direction, sliding, car
// sympathy, speed, brakes, gears, instruction), each 10 less the penalty, four bits; empty when
// the line is missing.
std::vector<int> Marks(const std::string& results)
{
    std::vector<int> marks(8, -1);
    const size_t at = results.find("school marks");
    if (at == std::string::npos ||
        std::sscanf(results.c_str() + at, "school marks %d %d %d %d %d %d %d %d", &marks[0],
                    &marks[1], &marks[2], &marks[3], &marks[4], &marks[5], &marks[6],
                    &marks[7]) != 8)
        return {};
    return marks;
}

enum Mark
{
    kPosition,
    kDirection,
    kSliding,
    kSympathy,
    kSpeed,
    kBrakes,
    kGears,
    kInstruction
};

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

ProgramRun Start(const TestEnv& env, const std::string& name, const std::string& keys,
                 const std::string& selection,
                 const std::function<void(const std::filesystem::path&)>& prepare = nullptr)
{
    RunOptions options;
    options.configEntries = selection;
    options.prepare = prepare;
    return StartProgram(env, name, std::string(kIntoALesson) + keys + kBackAndQuit, options);
}

std::string Story(const ProgramRun& run)
{
    std::string text = "states:";
    for (const auto& [nState, nTicks] : StateRuns(ReadWholeFile(run.tracePath)))
        text += " " + std::to_string(nState) + "x" + std::to_string(nTicks);
    return text + "\n" + ReadWholeFile(run.stderrPath);
}

// ---- The whole school

// The planner's drive of a lesson: its script and the marks it got, eight as the results page
// reads them.
struct LessonPlan
{
    int nLevel = 0, nTask = 0;
    std::string script;
    std::vector<int> marks;
};

LessonPlan PlanLesson(const TestEnv& env, int nLevel, int nTask)
{
    LessonPlan plan{nLevel, nTask, {}, {}};
    const std::string name = "plan" + std::to_string(nLevel) + std::to_string(nTask);
    plan.script = RunDrivePlanner(
                      env, name, {"--school", std::to_string(nLevel) + "," + std::to_string(nTask)})
                      .script;
    const std::string out = ReadWholeFile(env.Path(name + ".out"));
    const size_t at = out.find("marks");
    std::vector<int> marks(8, -1);
    if (at != std::string::npos &&
        std::sscanf(out.c_str() + at, "marks %d %d %d %d %d %d %d %d", &marks[0], &marks[1],
                    &marks[2], &marks[3], &marks[4], &marks[5], &marks[6], &marks[7]) == 8)
        plan.marks = marks;
    return plan;
}

// Every lesson of the level planned, on threads of their own.
std::vector<LessonPlan> PlanLevel(const TestEnv& env, int nLevel)
{
    std::vector<std::future<LessonPlan>> plans;
    for (int nTask = 0; nTask < datakit::SchoolTasks(nLevel); ++nTask)
        plans.push_back(std::async(std::launch::async, [&env, nLevel, nTask]
                                   { return PlanLesson(env, nLevel, nTask); }));
    std::vector<LessonPlan> done;
    for (std::future<LessonPlan>& plan : plans)
        done.push_back(plan.get());
    return done;
}

// The results page's verdict on the marks: the rows it shows (six in level 2's third lesson,
// which has no instruction row, seven elsewhere; never the gears) against three quarters of ten
// a row.
bool PassedOnThePage(int nLevel, int nTask, const std::vector<int>& marks)
{
    const bool boShort = nLevel == 2 && nTask == 2;
    int nSum = 0;
    for (int m : {kPosition, kDirection, kSliding, kSympathy, kSpeed, kBrakes})
        nSum += marks[static_cast<size_t>(m)];
    if (!boShort)
        nSum += marks[kInstruction];
    const int nRows = boShort ? 6 : 7;
    return nSum * 4 >= 30 * nRows;
}

// The marks of each lesson the run marked, in order, from the log's last lines of each marking
// (the eight penalties, each mark 10 less its penalty in four bits).
std::vector<std::vector<int>> LoggedMarks(const std::string& log)
{
    std::vector<std::vector<int>> all;
    const std::string head = "\n\nposition ";
    for (size_t at = log.find(" total score: "); at != std::string::npos;
         at = log.find(" total score: ", at + 1))
    {
        const size_t from = log.rfind(head, at);
        std::vector<int> p(8, 0);
        if (from == std::string::npos ||
            std::sscanf(log.c_str() + from + 2,
                        "position %d\ndirection %d\nsliding %d\ncar symp %d\nspeed %d\nbrakes "
                        "%d\ngears %d\ninstruction %d",
                        &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7]) != 8)
            return {};
        for (int& n : p)
            n = (10 - n) & 15;
        all.push_back(p);
    }
    return all;
}

// Into the school from the front end's main menu (its fourth item), the level's first lesson
// chosen (the school's menus open on the selection's level and lesson), then each lesson of the
// level in turn: its planned drive (the car set-up lessons' set-up screen passed first, the car
// as it was), its results page left with Return (a pass chooses the next
// lesson, on whose menu Return starts it), and after the last its certificate, shot and left;
// the level done, out of the school (the last level's certificate ends the school itself) and,
// from the main menu, the quit.
std::string WholeLevelScript(int nLevel, const std::vector<LessonPlan>& plans)
{
    std::string script = "tick 0 from MainMenu\ntick 3 tap RIGHT\ntick 6 tap RIGHT\n"
                         "tick 9 tap RIGHT\ntick 19 tap RETURN\n"
                         "tick 0 from school\ntick 2 tap RETURN\ntick 6 tap RETURN\n";
    for (size_t n = 0; n < plans.size(); ++n)
    {
        // The car set-up lessons open the set-up screen first: left as it is.
        if (nLevel == 2 && n >= 3)
            script += kThroughTheService;
        script += plans[n].script;
        script += "tick 0 from school-results\ntick 0 up UP\n";
        if (n == 1)
            script +=
                "tick 4 shot results-" + std::to_string(nLevel) + "-" + std::to_string(n) + "\n";
        script += "tick 6 tap RETURN\n";
        if (n + 1 < plans.size())
            script += "tick 0 from school\ntick 2 tap RETURN\n";
    }
    script += "tick 0 from school-complete\ntick 4 shot certificate-" + std::to_string(nLevel) +
              "\ntick 6 tap RETURN\n";
    if (nLevel < 2)
        script += "tick 0 from school\ntick 2 tap ESCAPE\n";
    return script + "tick 0 from back\ntick 0 from MainMenu\ntick 20 tap RIGHT\n"
                    "tick 23 tap RIGHT\ntick 26 tap RIGHT\ntick 36 tap RETURN\ntick 400 end\n";
}

// The level's every lesson planned, then driven in one run from its first: each is marked as the
// planner's drive was, passed, and opens the next; the looping ones go their four loops to the
// home line; the level's certificate follows its last lesson, and the progress kept opens the
// next level (the last level's stays where its last lesson left it).
void DriveTheWholeLevel(int nLevel)
{
    TestEnv env;
    const std::vector<LessonPlan> plans = PlanLevel(env, nLevel);
    for (const LessonPlan& plan : plans)
    {
        SCOPED_TRACE("lesson " + std::to_string(plan.nTask));
        ASSERT_FALSE(plan.script.empty()) << ReadWholeFile(
            env.Path("plan" + std::to_string(nLevel) + std::to_string(plan.nTask) + ".stderr"));
        ASSERT_EQ(plan.marks.size(), 8u);
        EXPECT_TRUE(PassedOnThePage(nLevel, plan.nTask, plan.marks));
    }
    RunOptions options;
    options.configEntries = Selection(nLevel, 0);
    options.capture = true;
    const ProgramRun run = StartProgram(env, "level" + std::to_string(nLevel),
                                        WholeLevelScript(nLevel, plans), options);
    ASSERT_EQ(WaitForExit(run.pid), 0) << Story(run);
    EXPECT_EQ(CountReports(ReadWholeFile(run.stderrPath)), 1) << Story(run);
    const std::string log = ReadWholeFile(run.logPath);
    const std::vector<std::vector<int>> marks = LoggedMarks(log);
    ASSERT_EQ(marks.size(), plans.size()) << Story(run);
    for (size_t n = 0; n < plans.size(); ++n)
    {
        SCOPED_TRACE("lesson " + std::to_string(n));
        EXPECT_NE(log.find("RS               level:" + std::to_string(nLevel) + ", task " +
                           std::to_string(n)),
                  std::string::npos);
        // Driven as planned; the car set-up lessons' instruction mark is the set-up's, which
        // their set-up screen gives (the planner's car keeps the configuration's).
        std::vector<int> driven = marks[n], planned = plans[n].marks;
        if (nLevel == 2 && n >= 3)
            driven.pop_back(), planned.pop_back();
        EXPECT_EQ(driven, planned) << "driven as planned";
        EXPECT_TRUE(PassedOnThePage(nLevel, static_cast<int>(n), marks[n]));
    }
    // Four loops counted in each looping lesson, each lesson's fourth followed by its home line.
    int nLooping = 0;
    for (int nTask = 0; nTask < datakit::SchoolTasks(nLevel); ++nTask)
        nLooping += datakit::SchoolLessonLoops(nLevel, nTask) ? 1 : 0;
    EXPECT_EQ(Count(log, "RS               loop: 4"), nLooping);
    EXPECT_EQ(Count(log, "loops completed b4 init: 4"), nLooping);
    EXPECT_FALSE(ShotFrame(run.framesDir, "certificate-" + std::to_string(nLevel)).rgb.empty());
    EXPECT_NE(log.find("!!! QUIT !!!"), std::string::npos) << "the main menu's quit ended it";
    const std::string config = ReadWholeFile(run.configPath);
    ASSERT_GT(config.size(), static_cast<size_t>(kSchoolProgressByte));
    const int nProgress = static_cast<uint8_t>(config[kSchoolProgressByte]);
    if (nLevel < 2)
        EXPECT_EQ(nProgress, nLevel + 1) << "the next level open at its first lesson";
    else
        EXPECT_EQ(nProgress, 2 | 4 << 2) << "the last level's last lesson open";
}

} // namespace

// Level 0's first lesson, the stopping lesson, driven as a player new to it would from its film:
// the accelerator held to start the clock and the car set off straight up the corridor of cones
// over its four lines, let roll from a steady pace and braked by the last line, so that it comes
// to rest a few metres short of the mark (no plan: a few keys held and let go). The run is
// complete at the last line, marked on where the car stopped, its time (well inside the
// reference) and its speed at the last line; straight and undamaged, with the gearbox of the
// defaults. It passes. Then the exit pan, and back to the main menu.
TEST(SchoolRunTest, TheStoppingLessonIsDrivenOverItsLinesToItsMarkAndMarked)
{
    TestEnv env;
    const ProgramRun run = Start(env, "stop",
                                 "tick 0 down UP\ntick 0 from go\ntick 2 down LEFT\n"
                                 "tick 18 up LEFT\ntick 70 up UP\ntick 105 down DOWN\n"
                                 "tick 185 up DOWN\n",
                                 Selection(0, 0));
    ASSERT_EQ(WaitForExit(run.pid), 0) << Story(run);
    EXPECT_EQ(CountReports(ReadWholeFile(run.stderrPath)), 1) << Story(run);
    // The school state (its intro pan), the lesson's race, the exit pan, the leaving; the school's
    // welcome state, then the end of the game.
    const std::vector<int> states = StatesInOrder(ReadWholeFile(run.tracePath));
    EXPECT_EQ(states, (std::vector<int>{2, 3, 4, 7, 5, 9, 11, 2})) << Story(run);
    const std::string log = ReadWholeFile(run.logPath);
    EXPECT_NE(log.find("RALLSCHL\\TRACKS\\EASY\\TASK1\\TASK1 for path in game"), std::string::npos);
    EXPECT_NE(log.find("4 Dezor School Lines found"), std::string::npos);
    for (int n = 0; n < 4; ++n)
        EXPECT_NE(log.find("Line Index: " + std::to_string(n) + ","), std::string::npos) << n;
    EXPECT_NE(log.find("!!! QUIT !!!"), std::string::npos) << "the main menu's quit ended it";

    const std::vector<int> marks = Marks(ReadWholeFile(run.resultsPath));
    ASSERT_EQ(marks.size(), 8u) << ReadWholeFile(run.resultsPath);
    EXPECT_GE(marks[kPosition], 7) << "at rest within about five metres of the mark";
    EXPECT_GE(marks[kDirection], 8) << "nearly straight over the lines";
    EXPECT_EQ(marks[kSympathy], 10) << "no damage";
    EXPECT_GE(marks[kSpeed], 4) << "a little fast at the last line";
    EXPECT_GE(marks[kBrakes], 7);
    EXPECT_EQ(marks[kGears], 11) << "not the gearbox mode 0";
    EXPECT_GE(marks[kInstruction], 7);

    // The instructor's verdict on the total of the eight marks, spoken as the exit pan plays.
    int nTotal = 0;
    for (int nMark : marks)
        nTotal += nMark;
    EXPECT_NE(log.find("total mark for the rally school : " + std::to_string(nTotal)),
              std::string::npos);
    // The results page's seven rows (the gears are not shown) pass at 53 of 70: the next lesson
    // is opened and chosen, and the quit saves both in the configuration file.
    const int nShown = nTotal - marks[kGears];
    ASSERT_GE(nShown, 53) << "the lesson is passed";
    const std::string config = ReadWholeFile(run.configPath);
    ASSERT_GT(config.size(), static_cast<size_t>(kSchoolProgressByte));
    EXPECT_EQ(static_cast<uint8_t>(config[kSchoolProgressByte]), 0 | 1 << 2)
        << "level 0's second lesson open";
    EXPECT_EQ(static_cast<uint8_t>(config[kSchoolSelectionByte]) & 0xF8, 0 << 3 | 1 << 5)
        << "level 0's second lesson chosen";
}

// Level 2's first lesson loops: the car sent straight off up the right half of the road, over the
// far lane's lines the wrong way, into the wall. The lesson runs on until it has taken longer
// than the reference by more than its limit (25 s), ends over time with the time penalty (every
// mark but the gears' at most 7: 3 added to each penalty below 7), then the exit pan and the main
// menu.
TEST(SchoolRunTest, ALoopingLessonThatRunsOverItsTimeIsMarkedWithTheTimePenalty)
{
    TestEnv env;
    const ProgramRun run = Start(env, "loop", "tick 50 down UP\ntick 250 up UP\n", Selection(2, 0));
    ASSERT_EQ(WaitForExit(run.pid), 0) << Story(run);
    EXPECT_EQ(CountReports(ReadWholeFile(run.stderrPath)), 1) << Story(run);
    const std::string trace = ReadWholeFile(run.tracePath);
    EXPECT_EQ(StatesInOrder(trace), (std::vector<int>{2, 3, 4, 7, 5, 9, 11, 2})) << Story(run);
    const std::string log = ReadWholeFile(run.logPath);
    EXPECT_NE(log.find("RALLSCHL\\TRACKS\\HARD\\TASK1\\TASK1 for path in game"), std::string::npos);
    const datakit::SchoolCourse course = datakit::MakeSchoolCourse(2, 0);
    EXPECT_NE(log.find(std::to_string(course.lines.size()) + " Dezor School Lines found"),
              std::string::npos);
    EXPECT_GE(Count(log, "Line Index: "), 1);
    EXPECT_NE(log.find("!!! QUIT !!!"), std::string::npos) << "the main menu's quit ended it";
    // The race ran past the reference time and the limit, at 25 ticks a second.
    int nRaceTicks = 0;
    for (const auto& [nState, nTicks] : StateRuns(trace))
        if (nState == 5)
            nRaceTicks += nTicks;
    EXPECT_GT(nRaceTicks, (course.reference.time / 100 + 25) * 25);

    const std::vector<int> marks = Marks(ReadWholeFile(run.resultsPath));
    ASSERT_EQ(marks.size(), 8u) << ReadWholeFile(run.resultsPath);
    for (int m : {kPosition, kDirection, kSliding, kSympathy, kSpeed, kBrakes, kInstruction})
        EXPECT_LE(marks[m], 7) << "mark " << m;
    EXPECT_EQ(marks[kGears], 11);
    EXPECT_GT(*std::max_element(marks.begin(), marks.begin() + kGears), 0) << "not failed";
}

// Level 0's first lesson with a course of the test's own: the data kit's lines and reference, its
// cones taken away and rows of cones set across the corridor after the first line, close enough
// that a car driven straight up it cannot pass a row without knocking some over. More than ten
// hits end the lesson in its cones state: the failed remark, the run stopped and marked with the
// time penalty (every mark but the gears' at most 7, the line passed keeps it from a failed run's
// all 0), then the exit pan and the main menu.
TEST(SchoolRunTest, TooManyConesEndTheLessonWithTheTimePenalty)
{
    TestEnv env;
    const auto withConeRows = [](const std::filesystem::path& root)
    {
        datakit::SchoolCourse course = datakit::MakeSchoolCourse(0, 0);
        course.cones.clear();
        // Rows 2.0 apart from z 84, 24.0 past the first line, each of three cones 0.8 apart
        // across x 237.0, the drive's way up the road from its start (x 236.5 to 237.7 there).
        for (int row = 0; row < 28; ++row)
            for (int k = -1; k <= 1; ++k)
                course.cones.push_back({237.0 + 0.8 * k, 84.0 + 2.0 * row});
        datakit::WriteSchoolLesson(root / "disc" / "game", course);
    };
    const ProgramRun run =
        Start(env, "cones", "tick 50 down UP\ntick 52 down LEFT\ntick 68 up LEFT\n",
              Selection(0, 0), withConeRows);
    ASSERT_EQ(WaitForExit(run.pid), 0) << Story(run);
    EXPECT_EQ(CountReports(ReadWholeFile(run.stderrPath)), 1) << Story(run);
    const std::string trace = ReadWholeFile(run.tracePath);
    EXPECT_EQ(StatesInOrder(trace), (std::vector<int>{2, 3, 4, 7, 5, 9, 11, 2})) << Story(run);
    const std::string log = ReadWholeFile(run.logPath);
    EXPECT_NE(log.find("Line Index: 0,"), std::string::npos) << "the first line passed";
    // The eleventh hit fails the lesson, and no cone counts after it.
    EXPECT_NE(log.find("11 cones hit!"), std::string::npos) << Story(run);
    EXPECT_EQ(log.find("12 cones hit!"), std::string::npos);
    // Ended by the cones, long before the reference time.
    int nRaceTicks = 0;
    for (const auto& [nState, nTicks] : StateRuns(trace))
        if (nState == 5)
            nRaceTicks += nTicks;
    EXPECT_LT(nRaceTicks, datakit::MakeSchoolCourse(0, 0).reference.time / 100 * 25);
    EXPECT_NE(log.find("!!! QUIT !!!"), std::string::npos) << "the main menu's quit ended it";

    const std::vector<int> marks = Marks(ReadWholeFile(run.resultsPath));
    ASSERT_EQ(marks.size(), 8u) << ReadWholeFile(run.resultsPath);
    for (int m : {kPosition, kDirection, kSliding, kSympathy, kSpeed, kBrakes, kInstruction})
        EXPECT_LE(marks[m], 7) << "mark " << m;
    EXPECT_EQ(marks[kGears], 11);
}

// A file of the school's own front end missing from the installation: the school's set-up names
// it on standard error, and the program ends through its main loop's usual close (the destroy
// callbacks run, the log closed) with a failure status.
TEST(SchoolRunTest, AMissingSchoolFileEndsTheProgramWithAFailure)
{
    TestEnv env;
    RunOptions options;
    options.prepare = [](const std::filesystem::path& root)
    {
        std::filesystem::remove(root / "disc" / "game" / "RALLSCHL" / "images" / "MENU" /
                                "RSBACK.BMP");
    };
    const ProgramRun run = StartProgram(env, "missing",
                                        "tick 0 from MainMenu\ntick 3 tap RIGHT\ntick 6 tap RIGHT\n"
                                        "tick 9 tap RIGHT\ntick 19 tap RETURN\ntick 2000 end\n",
                                        options);
    ASSERT_EQ(WaitForExit(run.pid), 1) << Story(run);
    const std::string errors = ReadWholeFile(run.stderrPath);
    const size_t at =
        errors.find("ERROR!!!  File not found.\nD:\\Game\\RallSchl\\IMAGES\\MENU\\RSBACK.BMP\n");
    ASSERT_NE(at, std::string::npos) << errors;
    EXPECT_NE(errors.find("Calling destructor", at), std::string::npos)
        << "the destroy callbacks ran";
    const std::string log = ReadWholeFile(run.logPath);
    EXPECT_NE(log.find("*** GOING INTO THE RALLY SCHOOL FRONTEND ***"), std::string::npos);
    EXPECT_NE(log.find("* Program finished normally *"), std::string::npos) << "the log closed";
}

// Records the intro pan kept in tools/datakit/golden (school_pan) when run with
// DEZOR_UPDATE_GOLDEN=1: the planner drives the pan's path on the first course it is shown before,
// recording the car from the start to rest, and the recording's snapshot and controls become the
// pan. Rebuild the data kit after.
TEST(SchoolRunTest, RecordsTheIntroPanWithDezorUpdateGolden)
{
    const char* pszUpdate = std::getenv("DEZOR_UPDATE_GOLDEN");
    if (pszUpdate == nullptr || std::string(pszUpdate) != "1")
        GTEST_SKIP() << "records only with DEZOR_UPDATE_GOLDEN=1";
    TestEnv env;
    const DrivePlan plan = RunDrivePlanner(env, "pan", {"--school-pan"});
    ReplayScene scene;
    ASSERT_TRUE(ReadScene0(plan.script, scene)) << ReadWholeFile(env.Path("pan.stderr"));
    const std::string golden = std::string(DEZOR_SOURCE_DIR) + "/tools/datakit/golden/school_pan";
    WriteWholeFile(golden + ".snapshot", std::string(scene.snapshot.begin(), scene.snapshot.end()));
    WriteWholeFile(golden + ".runs",
                   RunsText(scene.frames, "The rally school's intro pan's drive's"));
}

// The whole school, a level a test: each lesson of the level passed in turn with the planner's
// drive, up to the level's certificate.
TEST(SchoolRunTest, EveryEasyLessonIsPassedInTurnUpToTheCertificate)
{
    DriveTheWholeLevel(0);
}

TEST(SchoolRunTest, EveryMediumLessonIsPassedInTurnUpToTheCertificate)
{
    DriveTheWholeLevel(1);
}

TEST(SchoolRunTest, EveryHardLessonIsPassedInTurnUpToTheCertificate)
{
    DriveTheWholeLevel(2);
}
