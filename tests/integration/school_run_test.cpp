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
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/integration/menu_run.h"
#include "tests/integration/program_run.h"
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

} // namespace

// Level 0's first lesson, the stopping lesson: the car set off straight up the corridor of cones
// over its four lines, let roll and braked, so that it comes to rest a few metres short of the
// mark. The run is complete at the last line, marked on where the car stopped, its time (well
// inside the reference) and its speed at the last line; straight and undamaged, with the gearbox
// of the defaults. Then the exit pan, and back to the main menu.
TEST(SchoolRunTest, TheStoppingLessonIsDrivenOverItsLinesToItsMarkAndMarked)
{
    TestEnv env;
    const ProgramRun run = Start(env, "stop",
                                 "tick 50 down UP\ntick 52 down LEFT\ntick 68 up LEFT\n"
                                 "tick 120 up UP\ntick 155 down DOWN\ntick 235 up DOWN\n",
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
    EXPECT_EQ(marks[kDirection], 10);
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
