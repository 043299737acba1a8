// The rally school's marking: the reference file read field by field and its bad sizes, the
// school lines numbered in fixture trigger tables, the lesson's set-up refusing lessons that do
// not exist, the line passes (twice in a row, the last five, before the start, skipped lines,
// the wrong way, the fourth loop and the final approach, the heading's seam), and the marks of
// fixture runs worked out by hand; player 1's car kept over the intro pan.
#include "game/hud/rs_score.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/include/dk_trigger.h"
#include "game/data/gameinfo.h"
#include "game/hud/rs_main.h"
#include "game/hud/schoolspeech.h"
#include "game/race/splttime.h"
#include "game/vehicle/gencoll.h"
#include "game/vehicle/knockedover.h"
#include "tests/game/car_fixture.h"

namespace
{
namespace fs = std::filesystem;

// The game data's bytes of the lesson: the selection and the four bytes of marks.
constexpr int kSelectionByte = 1728;
constexpr int kMarksByte = 1724;

uint8_t Selection(int nLevel, int nTask)
{
    return static_cast<uint8_t>(nLevel << 3 | nTask << 5);
}

// A reference entry with the fields a test cares about; the rest 0.
struct Entry
{
    int32_t x = 0;
    int16_t nHeading = 0;
    int32_t xSpeed = 0;
    int8_t nLine = 0;
};

void Put32(std::vector<uint8_t>& bytes, size_t at, int32_t n)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(n) >> (8 * i));
}
void Put16(std::vector<uint8_t>& bytes, size_t at, int16_t n)
{
    bytes[at] = static_cast<uint8_t>(n);
    bytes[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(n) >> 8);
}

// A ".rsf" image: the reference time, then the entries.
std::vector<uint8_t> ReferenceFile(int32_t nTime, const std::vector<Entry>& entries)
{
    std::vector<uint8_t> bytes(4 + 40 * entries.size());
    Put32(bytes, 0, nTime);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const size_t at = 4 + 40 * i;
        Put32(bytes, at, entries[i].x);
        Put16(bytes, at + 12, entries[i].nHeading);
        Put32(bytes, at + 20, entries[i].xSpeed);
        bytes[at + 37] = static_cast<uint8_t>(entries[i].nLine);
    }
    return bytes;
}

// Trigger records: nLines school lines across x = 10 n, each repeated on nRepeats blocks.
std::vector<TrackTrigger> SchoolLines(int nLines, int nRepeats = 1)
{
    std::vector<TrackTrigger> records;
    for (int n = 0; n < nLines; ++n)
        for (int r = 0; r < nRepeats; ++r)
        {
            TrackTrigger t{};
            t.ax = t.bx = (10 * n) << 16;
            t.az = 0;
            t.bz = 8 << 16;
            t.uType = 3;
            t.uNext = static_cast<uint32_t>(r);
            t.nParam = 77;
            records.push_back(t);
        }
    return records;
}

class SchoolScoreTest : public CarTest
{
protected:
    void SetUp() override
    {
        CarTest::SetUp();
        SchoolSpeech_ResetForTests();
        Coll_SetNewHitForTests(FALSE);
        gbo50HzMode = FALSE;
        gnNumMovingObjects = 0;
    }
    void TearDown() override
    {
        School_ResetForTests();
        SchoolSpeech_ResetForTests();
        gNumberOfPlayers = 1;
        CarTest::TearDown();
    }

    // The lesson of level and task with nLines lines and the reference passes, recording from a
    // fresh run with player 1's timer running (or not).
    void Lesson(int nLevel, int nTask, int nLines, const std::vector<Entry>& reference,
                bool boTimer = true, int32_t nTime = 100000)
    {
        School_ResetForTests();
        gaTestGameData[kSelectionByte] = Selection(nLevel, nTask);
        School_SetLessonForTests(nLevel, nTask);
        std::vector<TrackTrigger> lines = SchoolLines(nLines);
        output += CaptureOutput(
            [&] { School_NumberLines(lines.data(), static_cast<int32_t>(lines.size())); });
        const std::vector<uint8_t> file = ReferenceFile(nTime, reference);
        ASSERT_TRUE(School_ReadReference(file.data(), static_cast<uint32_t>(file.size())));
        School_StartRun();
        StageTimer_ResetAll();
        if (boTimer)
            StageTimer_Start(0);
    }
    // A looping course of nLoopLines lines a loop (0 .. nLoopLines - 1) driven four times, and a
    // start line beside it (numbered nLoopLines).
    void LoopingLesson(int nLevel, int nTask, int nLoopLines, bool boTimer = true)
    {
        std::vector<Entry> reference;
        for (int k = 0; k < 4; ++k)
            for (int n = 0; n < nLoopLines; ++n)
                reference.push_back({0, 0, 0, static_cast<int8_t>(n)});
        Lesson(nLevel, nTask, nLoopLines + 1, reference, boTimer);
    }
    // Single run: lines 0 .. nLines - 1 in order, all at the origin heading 0 speed 0.
    void SingleRun(int nLevel, int nTask, int nLines, bool boTimer = true)
    {
        std::vector<Entry> reference;
        for (int n = 0; n < nLines; ++n)
            reference.push_back({0, 0, 0, static_cast<int8_t>(n)});
        Lesson(nLevel, nTask, nLines, reference, boTimer);
    }
    // Player 1 crosses the lines in order.
    void Pass(std::initializer_list<int> lines)
    {
        output += CaptureOutput(
            [&]
            {
                for (int n : lines)
                    School_PassLine(n);
            });
    }
    // The car standing at the origin facing heading 0 (its first row along x).
    static void CarAtRest()
    {
        CarBody& b = gaCarBody[0];
        b.Position = {0, 0, 0};
        b.OrientRow0 = {ONE, 0, 0};
        b.OrientRow2 = {0, 0, ONE};
        b.Velocity = {0, 0, 0};
        b.Speed = 0;
    }
    static int Mark(int i)
    {
        const uint8_t uByte = gaTestGameData[kMarksByte + i / 2];
        return (i & 1) != 0 ? uByte >> 4 : uByte & 15;
    }
    static std::vector<int> Marks()
    {
        std::vector<int> marks;
        for (int i = 0; i < 8; ++i)
            marks.push_back(Mark(i));
        return marks;
    }
    // Ends the run and returns the log of the marking.
    std::string EndRun()
    {
        TakeLog();
        output += CaptureOutput([] { School_EndRun(); });
        return TakeLog();
    }
    int LineIndexLogs(const std::string& log) const
    {
        int n = 0;
        for (size_t at = log.find("Line Index: "); at != std::string::npos;
             at = log.find("Line Index: ", at + 1))
            ++n;
        return n;
    }

    std::string output;
};

// ---- The reference file ----

TEST_F(SchoolScoreTest, TheReferenceIsReadFieldByField)
{
    std::vector<uint8_t> bytes(4 + 40);
    Put32(bytes, 0, -1234);
    Put32(bytes, 4, 0x11223344);
    Put32(bytes, 8, -5);
    Put32(bytes, 12, 0x7FFFFFFF);
    Put16(bytes, 16, 2047);
    Put16(bytes, 18, -3);
    Put32(bytes, 20, 30000);
    Put32(bytes, 24, -40000);
    Put32(bytes, 28, 65536);
    Put32(bytes, 32, 2);
    Put32(bytes, 36, 123456);
    bytes[40] = 7;
    bytes[41] = 0xFE; // line -2
    Put16(bytes, 42, 0x5A5A);
    ASSERT_TRUE(School_ReadReference(bytes.data(), static_cast<uint32_t>(bytes.size())));
    int32_t nTime = 0;
    CaptureOutput([&] { GetFastestLap(&nTime); });
    EXPECT_EQ(nTime, -1234);
    EXPECT_EQ(School_GetReferenceTime(), -1234);
    const SchoolLineRecord& r = School_GetReferenceForTests()[0];
    EXPECT_EQ(r.x, 0x11223344);
    EXPECT_EQ(r.y, -5);
    EXPECT_EQ(r.z, 0x7FFFFFFF);
    EXPECT_EQ(r.nHeading, 2047);
    EXPECT_EQ(r.nMechanic, -3);
    EXPECT_EQ(r.xSlide, 30000);
    EXPECT_EQ(r.xSpeed, -40000);
    EXPECT_EQ(r.xBrake, 65536);
    EXPECT_EQ(r.xHandbrake, 2);
    EXPECT_EQ(r.xConeDistance, 123456);
    EXPECT_EQ(r.nGear, 7);
    EXPECT_EQ(r.nLine, -2);
    EXPECT_EQ(r.uUnused, 0x5A5A);
}

// A file of any size fills the 200-entry block without running past it: a longer one is cut to
// 200 entries with a report, a shorter one leaves nothing of the last lesson's entries behind,
// and one without a whole reference time counts as missing.
TEST_F(SchoolScoreTest, AnyFileSizeFillsTheBlockAndNoMore)
{
    struct Case
    {
        const char* pszName;
        uint32_t uSize;
        bool boRead;
        int nEntries; // entries read from the file
        bool boReported;
    };
    const Case aCases[] = {
        {"empty", 0, false, 0, false},
        {"three bytes", 3, false, 0, false},
        {"the time alone", 4, true, 0, false},
        {"one entry and a part", 4 + 40 + 20, true, 1, false},
        {"the whole block", SCHOOL_FILE_SIZE, true, 200, false},
        {"a longer file", SCHOOL_FILE_SIZE + 40 * 5 + 3, true, 200, true},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        // The last lesson's entries everywhere.
        for (int i = 0; i < SCHOOL_MAX_LINES; ++i)
            School_GetReferenceForTests()[i].x = 999;
        std::vector<uint8_t> bytes(c.uSize + 1, 0);
        if (c.uSize >= 4)
            Put32(bytes, 0, 4321);
        for (uint32_t at = 4; at + 40 <= c.uSize; at += 40)
        {
            Put32(bytes, at, 5);
            bytes[at + 37] = static_cast<uint8_t>((at - 4) / 40 % 100);
        }
        BOOL boRead = FALSE;
        const uint32_t uReports = DkGetReportCount();
        CaptureOutput([&] { boRead = School_ReadReference(bytes.data(), c.uSize); });
        EXPECT_EQ(boRead != FALSE, c.boRead);
        EXPECT_EQ(School_GetReferenceTime(), c.boRead ? 4321 : 0);
        for (int i = 0; i < SCHOOL_MAX_LINES; ++i)
            ASSERT_EQ(School_GetReferenceForTests()[i].x, i < c.nEntries ? 5 : 0) << i;
        EXPECT_EQ(DkGetReportCount() - uReports, c.boReported ? 1u : 0u);
        if (c.boReported)
        {
            EXPECT_NE(std::string(DkGetLastReportMessage()).find("more than 200 lines"),
                      std::string::npos)
                << DkGetLastReportMessage();
        }
    }
}

// ---- The school lines ----

TEST_F(SchoolScoreTest, SchoolLinesAreNumberedInFileOrder)
{
    // Line 0 on two blocks, a pace note, line 1 on three blocks, a pace note followed by a record
    // equal to it, and line 2.
    std::vector<TrackTrigger> records;
    const std::vector<TrackTrigger> lines = SchoolLines(3, 3);
    TrackTrigger note{};
    note.ax = 500 << 16;
    note.uType = 0;
    note.nParam = 1234;
    records.push_back(lines[0]);
    records.push_back(lines[1]);
    records.push_back(note);
    records.push_back(lines[3]);
    records.push_back(lines[4]);
    records.push_back(lines[5]);
    records.push_back(note);
    TrackTrigger sameAsNote = note;
    sameAsNote.uType = 3;
    sameAsNote.uNext = 9;
    records.push_back(sameAsNote);
    records.push_back(lines[6]);
    TakeLog();
    const char* pszText = School_NumberLines(records.data(), static_cast<int32_t>(records.size()));
    EXPECT_STREQ(pszText, "3 Dezor School Lines found");
    EXPECT_NE(TakeLog().find("3 Dezor School Lines found"), std::string::npos);
    const int32_t anExpected[] = {0, 0, 1234, 1, 1, 1, 1234, 1234, 2};
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i].nParam, anExpected[i]) << i;
    EXPECT_EQ(School_GetNumLines(), 3);
}

// Lines past the 200 the block holds are not numbered (-1), and their passes index nothing.
TEST_F(SchoolScoreTest, LinesPastTwoHundredAreNotNumbered)
{
    std::vector<TrackTrigger> records = SchoolLines(203);
    std::string out;
    output += CaptureOutput(
        [&] { out = School_NumberLines(records.data(), static_cast<int32_t>(records.size())); });
    EXPECT_EQ(out, "200 Dezor School Lines found");
    EXPECT_STREQ(DkGetLastReportMessage(),
                 "More than 200 school lines: the others are not numbered");
    EXPECT_EQ(records[199].nParam, 199);
    EXPECT_EQ(records[200].nParam, -1);
    EXPECT_EQ(records[202].nParam, -1);
    // A run over all of them: the unnumbered lines and line fields out of range record nothing.
    std::vector<Entry> reference;
    for (int n = 0; n < 200; ++n)
        reference.push_back({0, 0, 0, static_cast<int8_t>(n % 128)});
    School_SetLessonForTests(1, 2);
    const std::vector<uint8_t> file = ReferenceFile(100, reference);
    ASSERT_TRUE(School_ReadReference(file.data(), static_cast<uint32_t>(file.size())));
    School_StartRun();
    StageTimer_Start(0);
    CarAtRest();
    Pass({0, 1, 2, 3, 4, -1, 200, 1000, -7, 0x7FFFFFFF});
    EXPECT_EQ(School_GetLastSequence(), 4);
    EXPECT_EQ(gnSchoolState.load(), 0) << "a line without a number ends nothing";
}

// ---- The lesson's set-up ----

// School_Init reads the lesson from the selection: a level above 2 or a task past its level's
// lessons is refused as a missing file, the reference left zeroed.
TEST_F(SchoolScoreTest, TheSetUpRefusesLessonsThatDoNotExistAndMissingFiles)
{
    const std::string dir = env.DriveC() + "/school";
    fs::create_directories(dir);
    const std::vector<uint8_t> file = ReferenceFile(2500, {{1, 0, 0, 0}, {2, 0, 0, 1}});
    WriteWholeFile(dir + "/task.rsf", std::string(file.begin(), file.end()));
    struct Case
    {
        const char* pszName;
        int nLevel, nTask;
        const char* pszFile;
        bool boSetUp;
    };
    const Case aCases[] = {
        {"level 0 task 2", 0, 2, "task.rsf", true},  {"level 2 task 4", 2, 4, "task.rsf", true},
        {"level 0 task 3", 0, 3, "task.rsf", false}, {"level 1 task 4", 1, 4, "task.rsf", false},
        {"level 3", 3, 0, "task.rsf", false},        {"no file", 1, 1, "none.rsf", false},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        School_ResetForTests();
        School_GetReferenceForTests()[1].x = 77;
        gaTestGameData[kSelectionByte] = Selection(c.nLevel, c.nTask);
        BOOL boSetUp = FALSE;
        const std::string path = std::string("c:\\school\\") + c.pszFile;
        TakeLog();
        output += CaptureOutput([&] { boSetUp = School_Init(path.c_str()); });
        const std::string log = TakeLog();
        EXPECT_EQ(boSetUp != FALSE, c.boSetUp);
        EXPECT_EQ(School_GetReferenceTime(), c.boSetUp ? 2500 : 0);
        EXPECT_EQ(School_GetReferenceForTests()[1].x, c.boSetUp ? 2 : 0);
        EXPECT_EQ(gnSchoolAttempts.load(), c.boSetUp ? 1 : 0) << "recording";
        if (c.boSetUp)
        {
            EXPECT_NE(log.find("GetFastestLap() - Fastest time is 2500"), std::string::npos);
            EXPECT_NE(
                log.find(DkFormatString("RS               level:%d, task %d", c.nLevel, c.nTask)),
                std::string::npos)
                << log;
        }
    }
}

// What the set-up decides by lesson: the first state, the pan flag, the advice speech and the
// destroy callback.
TEST_F(SchoolScoreTest, TheSetUpStartsEachLessonAsItsKindAsks)
{
    const std::string dir = env.DriveC() + "/school";
    fs::create_directories(dir);
    const std::vector<uint8_t> file = ReferenceFile(2500, {{0, 0, 0, 0}});
    WriteWholeFile(dir + "/task.rsf", std::string(file.begin(), file.end()));
    struct Case
    {
        int nLevel, nTask;
        bool boLooping;
        int nState;
        bool boPan;
        bool boAdvice;
    };
    const Case aCases[] = {
        {0, 0, false, 0, false, true}, {0, 1, true, 0, false, true},  {0, 2, false, 1, true, true},
        {1, 0, true, 0, false, true},  {1, 1, true, 0, false, true},  {1, 3, false, 1, true, true},
        {2, 1, true, 0, false, true},  {2, 2, false, 1, true, false}, {2, 4, false, 1, true, false},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << "level " << c.nLevel << " task " << c.nTask);
        School_ResetForTests();
        SchoolSpeech_ResetForTests();
        gaTestGameData[kSelectionByte] = Selection(c.nLevel, c.nTask);
        BOOL boSetUp = FALSE;
        output += CaptureOutput([&] { boSetUp = School_Init("c:\\school\\task.rsf"); });
        ASSERT_TRUE(boSetUp);
        EXPECT_EQ(gboSchoolLooping != FALSE, c.boLooping);
        EXPECT_EQ(School_GetState(), c.nState);
        EXPECT_EQ(gboSchoolPanActive.load() != FALSE, c.boPan);
        EXPECT_EQ(SchoolSpeech_GetCallsForTests().nLoadIntroExit, 1);
        EXPECT_EQ(SchoolSpeech_GetCallsForTests().nLoadAdvice, c.boAdvice ? 1 : 0);
        EXPECT_TRUE(DkIsDestructorAdded(School_Destroy));
        EXPECT_TRUE(School_IsRunActive());
        EXPECT_FALSE(StageTimer_IsRunning(0));
    }
}

// ---- Line passes ----

TEST_F(SchoolScoreTest, ALineCrossedTwiceInARowCountsOnce)
{
    SingleRun(1, 2, 6);
    CarAtRest();
    TakeLog();
    Pass({0, 0, 1, 1});
    const std::string log = TakeLog();
    EXPECT_EQ(LineIndexLogs(log), 2) << log;
    EXPECT_EQ(School_GetLastSequence(), 1);
    EXPECT_FALSE(School_IsLineArmedForTests(0));
    EXPECT_FALSE(School_IsLineArmedForTests(1));
    EXPECT_TRUE(School_IsLineArmedForTests(2));
}

// Before the start (the timer not running) only the lesson's first line counts.
TEST_F(SchoolScoreTest, BeforeTheStartOnlyTheFirstLineCounts)
{
    SingleRun(1, 2, 6, false);
    CarAtRest();
    Pass({2, 1});
    EXPECT_EQ(School_GetLastSequence(), -1);
    EXPECT_TRUE(School_IsLineArmedForTests(1));
    Pass({0});
    EXPECT_EQ(School_GetLastSequence(), 0);
    EXPECT_EQ(SchoolSpeech_GetCallsForTests().nChooseAdvice, 0);
}

// Lines skipped between two passes are zeroed, counted and disarmed: crossing one later
// records nothing.
TEST_F(SchoolScoreTest, SkippedLinesAreZeroedCountedAndDisarmed)
{
    SingleRun(1, 2, 6);
    CarAtRest();
    Pass({0});
    School_GetRecordedForTests()[1].x = School_GetRecordedForTests()[2].x = 55;
    Pass({3});
    EXPECT_EQ(School_GetSkippedForTests(), 2);
    EXPECT_EQ(School_GetRecordedForTests()[1].x, 0);
    EXPECT_EQ(School_GetRecordedForTests()[2].x, 0);
    EXPECT_FALSE(School_IsLineArmedForTests(1));
    EXPECT_FALSE(School_IsLineArmedForTests(2));
    Pass({1});
    EXPECT_EQ(School_GetLastSequence(), 3);
    EXPECT_EQ(School_GetRecordedForTests()[1].nLine, 0);
}

// A loop counts at its last line; its lines are armed again, but one among the last five taken
// still does not count.
TEST_F(SchoolScoreTest, ALineAmongTheLastFiveIsIgnoredEvenWhenArmed)
{
    LoopingLesson(1, 0, 7);
    CarAtRest();
    Pass({0, 1, 2, 3, 4, 5, 6});
    ASSERT_EQ(School_GetLoopsForTests(), 1);
    EXPECT_TRUE(School_IsLineArmedForTests(5));
    const int32_t nLast = School_GetLastSequence();
    Pass({5});
    EXPECT_EQ(School_GetLastSequence(), nLast);
    EXPECT_TRUE(School_IsLineArmedForTests(5));
    Pass({0});
    EXPECT_EQ(School_GetLastSequence(), 7) << "the second loop's first pass";
}

// A new run (the next attempt at the lesson, or the drive after the intro pan) counts its own
// lines from the first: the lines the last run took last are not held against it.
TEST_F(SchoolScoreTest, ANewRunCountsTheLinesTheLastRunTookLast)
{
    SingleRun(0, 2, 4);
    CarAtRest();
    Pass({0, 1, 2, 3});
    ASSERT_EQ(gnSchoolState, SCHOOL_RUN_COMPLETE);
    gnSchoolState = 0;
    output += CaptureOutput([] { School_StartRun(); });
    StageTimer_Start(0);
    Pass({0, 1});
    EXPECT_EQ(School_GetLastSequence(), 1);
    EXPECT_FALSE(School_IsLineArmedForTests(1));
}

// The intro pan's car crosses the course's first line before the clock starts, which counts for
// a run: once the intro is over and the car put back, the run starts afresh, every line armed and
// nothing recorded.
TEST_F(SchoolScoreTest, TheRunStartsAfreshWhenTheCarIsPutBackAfterTheIntro)
{
    SingleRun(0, 1, 4, false);
    CarAtRest();
    gNumberOfPlayers = 1;
    output += CaptureOutput([] { School_SavePlayerInfo(); });
    Pass({0, 1, 2});
    ASSERT_EQ(School_GetLastSequence(), 0) << "the pan's pass of the first line";
    School_GetRecordedForTests()[0].x = 77;
    output += CaptureOutput([] { School_RestorePlayerInfo(); });
    EXPECT_EQ(School_GetLastSequence(), -1);
    EXPECT_EQ(School_GetRecordedForTests()[0].x, 0);
    EXPECT_TRUE(School_IsLineArmedForTests(0));
    EXPECT_NE(gnSchoolAttempts, 0) << "recording";
    StageTimer_Start(0);
    Pass({0, 1, 2});
    EXPECT_EQ(School_GetLastSequence(), 2) << "the lines the pan took count again";
}

// Six line passes at falling positions set the wrong-way flag and void the loop: its last line
// arms the lines again without counting it.
TEST_F(SchoolScoreTest, DrivingTheLoopBackwardsVoidsTheLoop)
{
    LoopingLesson(1, 1, 7);
    CarAtRest();
    Pass({5, 4, 3, 2, 1});
    EXPECT_FALSE(School_IsLoopWrongWay()) << "five falling positions";
    EXPECT_TRUE(School_IsLoopValidForTests());
    Pass({0});
    EXPECT_TRUE(School_IsLoopWrongWay());
    EXPECT_FALSE(School_IsLoopValidForTests());
    Pass({6});
    EXPECT_EQ(School_GetLoopsForTests(), 0);
    EXPECT_TRUE(School_IsLoopValidForTests());
    EXPECT_TRUE(School_IsLineArmedForTests(3));
}

// The fourth loop counted starts the final approach (with the last-lap remark); a course line
// does not end it, the start line beside the course completes the run.
TEST_F(SchoolScoreTest, TheFourthLoopStartsTheFinalApproachAndTheStartLineEndsIt)
{
    LoopingLesson(0, 1, 7);
    CarAtRest();
    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_EQ(School_GetLoopNumber(), k + 1);
        Pass({0, 1, 2, 3, 4, 5, 6});
        EXPECT_EQ(School_GetLoopsForTests(), k + 1);
        EXPECT_EQ(gboSchoolFinalApproach != FALSE, k == 3);
    }
    EXPECT_EQ(SchoolSpeech_GetCallsForTests().nSayLastLap, 1);
    EXPECT_EQ(School_GetLastSequence(), 27);
    Pass({0});
    EXPECT_EQ(gnSchoolState.load(), 0);
    EXPECT_NE(gnSchoolAttempts.load(), 0);
    Pass({7});
    EXPECT_EQ(gnSchoolState.load(), SCHOOL_RUN_COMPLETE);
    EXPECT_EQ(gnSchoolAttempts.load(), 0) << "recording stopped";
    EXPECT_FALSE(gboSchoolFinalApproach);
}

// Crossing the start line during the loops is off the course: the wrong way once, latched.
TEST_F(SchoolScoreTest, TheStartLineDuringTheLoopsIsOffTheCourse)
{
    LoopingLesson(1, 0, 7);
    CarAtRest();
    Pass({0, 1, 7});
    EXPECT_TRUE(School_IsOffCourseForTests());
    EXPECT_TRUE(School_IsLoopWrongWay());
    EXPECT_EQ(School_GetLastSequence(), 1);
}

// A looping lesson without lines takes no modulo by its zero lines.
TEST_F(SchoolScoreTest, ALoopingLessonWithoutLinesPassesNothing)
{
    Lesson(1, 0, 0, {});
    Pass({0, 1, -1});
    EXPECT_EQ(School_GetLastSequence(), -1);
}

// The heading comparison folds the reference into the other half only across the 0/2048 seam.
TEST_F(SchoolScoreTest, TheHeadingFoldsOnlyAcrossTheSeam)
{
    struct Case
    {
        DK_VECTOR row0;
        int16_t nReference;
        int32_t nPenalty;
    };
    const Case aCases[] = {
        {{ONE, 0, 0}, 2040, 8},    // 0 against 2040: folded to 8
        {{ONE, 0, 0}, 1537, 511},  // folded to 511
        {{ONE, 0, 0}, 1536, 1536}, // not past 1536: as it is
        {{ONE, 0, 0}, 511, 511},   // same half
        {{0, 0, ONE}, 2040, 1016}, // 1024 against 2040: no seam
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.nReference);
        SchoolSpeech_ResetForTests();
        Lesson(1, 2, 3, {{0, 0, 0, 0}, {0, c.nReference, 0, 1}, {0, 0, 0, 2}});
        CarAtRest();
        Pass({0});
        gaCarBody[0].OrientRow0 = c.row0;
        Pass({1});
        ASSERT_EQ(SchoolSpeech_GetCallsForTests().nChooseAdvice, 1);
        EXPECT_EQ(SchoolSpeech_GetCallsForTests().anLastDeviation[1], c.nPenalty);
        EXPECT_EQ(gaSchoolPenalty[SCHOOL_DIRECTION], c.nPenalty);
    }
    // A heading just below the seam (row 0 turned back by an eighth) against one just above it.
    SchoolSpeech_ResetForTests();
    Lesson(1, 2, 3, {{0, 0, 0, 0}, {0, 10, 0, 1}, {0, 0, 0, 2}});
    CarAtRest();
    Pass({0});
    gaCarBody[0].OrientRow0 = {ONE, 0, -ONE / 4};
    Pass({1});
    const int16_t nHeading = School_GetRecordedForTests()[1].nHeading;
    ASSERT_GT(nHeading, 1536);
    EXPECT_EQ(gaSchoolPenalty[SCHOOL_DIRECTION], std::abs(nHeading - 2038));
}

// The advice gets the scaled deviation; it is not asked for in the quiet lessons, for the
// first line, or before the start.
TEST_F(SchoolScoreTest, TheDeviationIsScaledForTheAdvice)
{
    Lesson(1, 2, 3, {{0, 0, 0, 0}, {0, 0, 10000, 1}, {0, 0, 0, 2}});
    CarAtRest();
    Pass({0});
    gaCarBody[0].Position = {200000, 0, 0};
    gaCarBody[0].Speed = 10000 + 3000;
    gaCarMechanics[0].BrakeInput = 40;
    gaCarMechanics[0].HandbrakeTorque = 950;
    Pass({1});
    ASSERT_EQ(SchoolSpeech_GetCallsForTests().nChooseAdvice, 1);
    const int32_t* p = SchoolSpeech_GetCallsForTests().anLastDeviation;
    EXPECT_EQ(p[0], 3000 / 200) << "speed";
    EXPECT_EQ(p[3], 3) << "distance / 61250";
    EXPECT_EQ(p[4], 40) << "brake as it is";
    EXPECT_EQ(p[5], 9) << "handbrake / 100";
    for (const auto& [nLevel, nTask] : {std::pair{2, 3}, std::pair{0, 0}})
    {
        SchoolSpeech_ResetForTests();
        Lesson(nLevel, nTask, 3, {{0, 0, 0, 0}, {0, 0, 10000, 1}, {0, 0, 0, 2}});
        CarAtRest();
        Pass({0, 1});
        EXPECT_EQ(SchoolSpeech_GetCallsForTests().nChooseAdvice, 0) << nLevel << nTask;
    }
}

// ---- Marking ----

// A perfect single run: every mark 10 but gears, 7 in gearbox mode 0 and the nibble 11 else.
TEST_F(SchoolScoreTest, APerfectRunGivesTenButGears)
{
    for (int nMode : {0, 1, 2})
    {
        SCOPED_TRACE(nMode);
        SingleRun(1, 2, 6);
        CarAtRest();
        gaCarMechanics[0].GearboxMode = nMode;
        Pass({0, 1, 2, 3, 4, 5});
        EXPECT_EQ(gnSchoolState.load(), SCHOOL_RUN_COMPLETE);
        const std::string log = EndRun();
        const int nGears = nMode == 0 ? 7 : 11;
        EXPECT_EQ(Marks(), (std::vector<int>{10, 10, 10, 10, 10, 10, nGears, 10}));
        EXPECT_EQ(gaTestGameData[kMarksByte + 3], nGears | 10 << 4);
        EXPECT_NE(log.find(DkFormatString("\n total score: %d", 70 + nGears)), std::string::npos)
            << log;
        EXPECT_NE(log.find("\nSCALE: \nposition 0\ndirection 0"), std::string::npos);
        EXPECT_TRUE(gboSchoolRunEnded);
        EXPECT_TRUE(School_IsExitPanRequested());
    }
}

TEST_F(SchoolScoreTest, AFailedRunGivesZeroEverywhere)
{
    SingleRun(1, 2, 6);
    CarAtRest();
    Pass({0, 1, 2});
    gboSchoolFailed = TRUE;
    EndRun();
    EXPECT_EQ(Marks(), std::vector<int>(8, 0));
}

// No line reached: the report, then the run marked as failed rather than divided by nothing.
TEST_F(SchoolScoreTest, NoLineReachedIsReportedAndMarkedFailed)
{
    SingleRun(1, 2, 6);
    std::string log = EndRun();
    EXPECT_STREQ(DkGetLastReportMessage(), "ERROR - 6 lines missed, 6 lines !");
    EXPECT_EQ(Marks(), std::vector<int>(8, 0));
}

// Fewer than five lines reached with none skipped: the missed lines are logged and nothing is
// drawn from an empty range.
TEST_F(SchoolScoreTest, FewLinesReachedWithNoneSkippedAddsNothing)
{
    SingleRun(1, 2, 3);
    CarAtRest();
    gaCarMechanics[0].GearboxMode = 1;
    Pass({0, 1, 2});
    const std::string log = EndRun();
    EXPECT_NE(log.find("0 lines missed in school"), std::string::npos) << log;
    EXPECT_EQ(Marks(), (std::vector<int>{10, 10, 10, 10, 10, 10, 11, 10}));
}

// A run whose direction comes to 6 and speed to 7 (row 5: direction / 50, speed less 2,400 /
// 1,500; three lines reached): with the time penalty every mark below 7 gets 3 more (6 gives
// 9, mark 1), 7 stays, gears too; the flags are cleared once marked.
TEST_F(SchoolScoreTest, TheTimePenaltyAddsThreeBelowSeven)
{
    struct Case
    {
        bool boTimePenalty;
        std::vector<int> marks;
    };
    const Case aCases[] = {
        {false, {10, 4, 10, 10, 3, 10, 7, 9}},
        {true, {7, 1, 7, 7, 3, 7, 7, 6}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.boTimePenalty);
        SchoolSpeech_ResetForTests();
        Lesson(1, 2, 3, {{0, 0, 0, 0}, {0, 1000, 0, 1}, {0, 0, 0, 2}});
        CarAtRest();
        gaCarMechanics[0].GearboxMode = 0;
        Pass({0});
        gaCarBody[0].Speed = 3 * 13500;
        Pass({1});
        gaCarBody[0].Speed = 0;
        Pass({2});
        gboSchoolTimePenalty = c.boTimePenalty ? TRUE : FALSE;
        EndRun();
        EXPECT_EQ(Marks(), c.marks);
        EXPECT_FALSE(gboSchoolTimePenalty);
        EXPECT_EQ(SchoolSpeech_GetCallsForTests().nClearFailingStage, c.boTimePenalty ? 1 : 0);
    }
}

// Cones in a looping lesson: 7 hits score 3 at level 0 (7 / 2: position and car sympathy + 3,
// direction + 1) and 5 at level 1 (the score stops at 5); off the course adds 2 to six marks.
TEST_F(SchoolScoreTest, ConesAndLeavingTheCourseAddToTheLoopingMarks)
{
    struct Case
    {
        const char* pszName;
        int nLevel, nTask;
        int nCones;
        bool boOffCourse;
        std::vector<int> marks;
        const char* pszLog;
    };
    const Case aCases[] = {
        {"level 0, 7 cones",
         0,
         1,
         7,
         false,
         {7, 9, 10, 7, 10, 10, 11, 9},
         "7 cones hit in school, score = 3"},
        {"level 1, 7 cones",
         1,
         0,
         7,
         false,
         {5, 9, 10, 5, 10, 10, 11, 9},
         "7 cones hit in school, score = 5"},
        {"level 1, 2 cones",
         1,
         1,
         2,
         false,
         {8, 10, 10, 8, 10, 10, 11, 10},
         "2 cones hit in school, score = 2"},
        {"off the course",
         1,
         0,
         0,
         true,
         {8, 8, 8, 8, 8, 8, 11, 9},
         "0 cones hit in school, score = 0"},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        LoopingLesson(c.nLevel, c.nTask, 7);
        CarAtRest();
        gaCarMechanics[0].GearboxMode = 1;
        Pass({0, 1, 2, 3, 4, 5});
        if (c.boOffCourse)
            Pass({7});
        gnSchoolConesHit = c.nCones;
        const std::string log = EndRun();
        EXPECT_EQ(Marks(), c.marks);
        EXPECT_NE(log.find(c.pszLog), std::string::npos) << log;
        EXPECT_NE(log.find("loops completed b4 init: 0"), std::string::npos);
        EXPECT_FALSE(School_IsOffCourseForTests());
    }
}

// The stopping lesson is marked on position, time and speed: 600 hundredths late gives 12, the
// last line passed 50,000 too fast 5 more (speed 17), the stop 1,000,000 off the mark 2 more for
// brakes (14) and 4 for position after row 0's baseline and scale; sliding (14 + 17) / 2 less 1.
TEST_F(SchoolScoreTest, TheStoppingLessonIsMarkedOnPositionTimeAndSpeed)
{
    Lesson(0, 0, 2, {{0, 0, 0, 0}, {0, 0, 20000, 1}}, true, 1000);
    CarAtRest();
    gaCarMechanics[0].GearboxMode = 0;
    Pass({0});
    gaCarBody[0].Speed = 70000;
    Pass({1});
    ASSERT_EQ(gnSchoolState.load(), SCHOOL_RUN_COMPLETE);
    School_GetRecordedForTests()[0].x = 1000000;
    School_SetRunTimeForTests(1600);
    const std::string log = EndRun();
    EXPECT_NE(log.find("timediff: 12, speeddiff: 5, line index 1"), std::string::npos) << log;
    EXPECT_NE(log.find("current time: 1600, ref: 1000"), std::string::npos);
    EXPECT_NE(log.find("player speed: 70000, ref: 20000"), std::string::npos);
    // position 4; speed 17, brakes 14 and sliding 15 - 1 capped at 10; instruction 34 / 7.
    EXPECT_EQ(Marks(), (std::vector<int>{6, 10, 0, 10, 0, 0, 7, 6}));
}

// The car set-up lessons (level 2, tasks 3 and 4) are marked on the choices: 50 points give 0;
// a choice past its row scores as the row's -1. Any other lesson is reported and gives 10.
TEST_F(SchoolScoreTest, TheSetUpMarkCountsTheChoices)
{
    struct Case
    {
        const char* pszName;
        int nLevel, nTask;
        int anChoices[5]; // tyres, suspension, brakes, steering, gear ratio
        int32_t nMark;
    };
    const Case aCases[] = {
        {"task 3 best", 2, 3, {2, 1, 0, 2, 3}, 0},
        {"task 4 best", 2, 4, {1, 1, 0, 2, 3}, 0},
        {"task 3 worst", 2, 3, {0, 0, 2, 0, 0}, 10 - 14 / 5},
        {"task 4 tyres past the row", 2, 4, {4, 1, 0, 2, 3}, 10 - 39 / 5},
        {"suspension past the row", 2, 3, {2, 3, 0, 2, 3}, 10 - 39 / 5},
        {"every choice past its row", 2, 3, {5, 7, 7, 7, 7}, 10 - (-1 - 1 - 1 - 1 - 1) / 5},
        {"another lesson", 1, 3, {2, 1, 0, 2, 3}, 10},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        School_SetLessonForTests(c.nLevel, c.nTask);
        for (int i = 0; i < 5; ++i)
            gaTestGameData[PlayerByte(0, PI_SETUP_PAIRS + 2 * i + 1)] =
                static_cast<uint8_t>(0xF8 | c.anChoices[i]);
        int32_t nMark = 0;
        const uint32_t uReports = DkGetReportCount();
        CaptureOutput([&] { nMark = SchoolScore_SetupMark(c.nTask); });
        EXPECT_EQ(nMark, c.nMark);
        EXPECT_EQ(DkGetReportCount() - uReports, c.nLevel != 2 ? 1u : 0u);
        if (c.nLevel != 2)
        {
            EXPECT_STREQ(DkGetLastReportMessage(),
                         "we shouldn't be doing car setup mark for lvl 1 task 3");
        }
    }
    // The marking takes it as the instruction mark.
    SingleRun(2, 3, 6);
    for (int i = 0; i < 5; ++i)
        gaTestGameData[PlayerByte(0, PI_SETUP_PAIRS + 2 * i + 1)] =
            static_cast<uint8_t>(i == 0 ? 0 : 1);
    CarAtRest();
    Pass({0, 1, 2, 3, 4, 5});
    EndRun();
    // 3 + 10 + 6 + 6 + 3 = 28 points: 10 - 5 = 5, mark 5.
    EXPECT_EQ(Mark(SCHOOL_INSTRUCTION), 5);
}

// ---- The completed run's end ----

TEST_F(SchoolScoreTest, HoldingTheCarTakesTheControlsAway)
{
    struct Case
    {
        const char* pszName;
        int32_t xSpeed;
        int8_t nGear;
        int32_t xThrottle;
        int32_t xBrake;
        int32_t nHandbrake;
        int8_t nGearAfter;
    };
    const Case aCases[] = {
        {"moving in third", 5000, 3, 777, ONE, 1, 3},
        {"moving in reverse", 5000, 7, 0, ONE, 1, 0},
        {"standing in first", 0, 1, 0, 0, 0, 1},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        CarMechanics& m = gaCarMechanics[0];
        m = CarMechanics{};
        m.InputAccel = ONE;
        m.Throttle = 777;
        m.Gear = c.nGear;
        gaCarBody[0].Speed = c.xSpeed;
        School_HoldCar();
        EXPECT_EQ(m.InputAccel, 0);
        EXPECT_EQ(m.Throttle, c.xThrottle);
        EXPECT_EQ(m.InputBrake, c.xBrake);
        EXPECT_EQ(m.InputHandbrake, c.nHandbrake);
        EXPECT_EQ(m.Gear, c.nGearAfter);
    }
}

// A completed run is held for 50 hundredths (100 after task 1) and then marked; the stopping
// lesson waits further for the car to come to rest and keeps where it stopped.
TEST_F(SchoolScoreTest, TheCompletedRunEndsAfterItsWait)
{
    struct Case
    {
        int nLevel, nTask;
        int32_t nWait;
    };
    for (const Case& c : {Case{1, 1, 50}, Case{1, 2, 100}})
    {
        SCOPED_TRACE(c.nTask);
        SingleRun(c.nLevel, c.nTask, 6);
        CarAtRest();
        gnSchoolState = SCHOOL_RUN_COMPLETE;
        output += CaptureOutput([] { School_CheckRunEnd(); });
        // Each hundredth of the stage clock.
        int nHundredths = 0;
        while (!gboSchoolRunEnded && nHundredths < 1000)
        {
            StageTimer_Advance(ONE / 100 + 1);
            ++nHundredths;
            output += CaptureOutput([] { School_CheckRunEnd(); });
        }
        EXPECT_EQ(nHundredths, c.nWait + 1);
        EXPECT_EQ(School_GetEndRunCallsForTests(), 1);
    }
    SingleRun(0, 0, 2);
    CarAtRest();
    gnSchoolState = SCHOOL_RUN_COMPLETE;
    gaCarBody[0].Speed = 2000;
    gaCarBody[0].Position = {123 << 16, 0, 0};
    gaCarMechanics[0].Gear = 2;
    TakeLog();
    for (int n = 0; n < 100; ++n)
    {
        StageTimer_Advance(ONE / 4);
        output += CaptureOutput([] { School_CheckRunEnd(); });
    }
    EXPECT_FALSE(gboSchoolRunEnded) << "still rolling";
    gaCarBody[0].Speed = 900;
    output += CaptureOutput([] { School_CheckRunEnd(); });
    EXPECT_TRUE(gboSchoolRunEnded);
    EXPECT_EQ(School_GetRecordedForTests()[0].x, 123 << 16);
    EXPECT_NE(TakeLog().find("time of run is: 2500"), std::string::npos);
}

// ---- Player 1's car over the intro pan ----

TEST_F(SchoolScoreTest, PlayerOnesCarIsKeptAndPutBack)
{
    gNumberOfPlayers = 1;
    gaCarBody[0].Position = {1 << 16, 2 << 16, 3 << 16};
    gaCarMechanics[0].SteerAngle = 99;
    gaCarMechanics[0].Gear = 3;
    gaCarMechanics[0].InputAccel = ONE;
    gaCarBody[0].DisplayPosition = {1 << 16, 2 << 16, 3 << 16};
    School_SavePlayerInfo();
    gaCarBody[0].Position = {9 << 16, 9 << 16, 9 << 16};
    gaCarMechanics[0].SteerAngle = 5;
    gaCarTrackSection[0] = 40;
    // What the frames show is theirs (the tick puts the car back while they draw it): the
    // display copies stay as the last frame's blend left them, for the next to write anew.
    gaCarBody[0].DisplayPosition = {8 << 16, 8 << 16, 8 << 16};
    output += CaptureOutput([] { School_RestorePlayerInfo(); });
    EXPECT_EQ(gaCarBody[0].Position.x, 1 << 16);
    EXPECT_EQ(gaCarBody[0].Position.z, 3 << 16);
    EXPECT_EQ(gaCarBody[0].DisplayPosition.x, 8 << 16);
    EXPECT_EQ(gaCarMechanics[0].SteerAngle, 99);
    EXPECT_EQ(gaCarMechanics[0].Gear, 0);
    EXPECT_EQ(gaCarMechanics[0].InputAccel, 0);
    EXPECT_EQ(gaCarTrackSection[0], 1);

    // Two players: reported, nothing copied either way.
    School_ResetForTests();
    gNumberOfPlayers = 2;
    CaptureOutput([] { School_SavePlayerInfo(); });
    EXPECT_STREQ(DkGetLastReportMessage(), "2 PLAYERS, CANNOT STORE P1 INFO IN P2");
    gaCarBody[0].Position = {7 << 16, 0, 0};
    gaCarMechanics[0].Gear = 4;
    CaptureOutput([] { School_RestorePlayerInfo(); });
    EXPECT_STREQ(DkGetLastReportMessage(), "2 PLAYERS");
    EXPECT_EQ(gaCarBody[0].Position.x, 7 << 16);
    EXPECT_EQ(gaCarMechanics[0].Gear, 4);
}

} // namespace
