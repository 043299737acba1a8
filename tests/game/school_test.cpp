// The rally school's lesson run over the race tick: the lesson states by level and tick rate,
// the time limits by lesson row, the cone limits by level, the final approach that ends by time
// only, the failed lesson, an invalid state, the race, school and exit-pan states around the
// run, the lesson's car set-up, the exit pan ending on the results page, the results file's
// marks; and on the demo stage's display, golden frames of the state messages and the loops
// left.
#include "game/hud/rs_main.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_actor.h"
#include "engine/common/dk_text.h"
#include "engine/include/dk_ff.h"
#include "engine/pc/3d/3dinit.h"
#include "engine/pc/3d/cameras.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/core/main.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_2dtri.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_surf.h"
#include "engine/pc/input/dk_input.h"
#include "game/hud/gamefade.h"
#include "game/hud/pause.h"
#include "game/hud/rs_menu.h"
#include "game/hud/schoolspeech.h"
#include "game/race/cameras.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/keys.h"
#include "game/race/replay.h"
#include "game/race/splttime.h"
#include "game/vehicle/gencoll.h"
#include "game/vehicle/knockedover.h"
#include "platform/d3d/d3d.h"
#include "platform/win/win_internal.h"
#include "tests/game/demo_stage_screen.h"
#include "tests/game/race_fixture.h"
#include "tests/support/golden.h"
#include "tools/bench/stage_frame.h"
#include "tools/datakit/game_texts.h"
#include "tools/datakit/install.h"
#include "tools/datakit/language_writer.h"

namespace
{
constexpr int kSelectionByte = 1728;
constexpr int kMarksByte = 1724;

uint8_t Selection(int nLevel, int nTask)
{
    return static_cast<uint8_t>(nLevel << 3 | nTask << 5);
}

class SchoolRunTest : public CarTest
{
protected:
    void SetUp() override
    {
        CarTest::SetUp();
        GameHandler_ResetForTests();
        Keys_ResetForTests();
        PauseMenu_Reset();
        PauseMenu_ResetForTests();
        Replay_Destructor();
        Cameras_ResetForTests();
        WinKeysReset();
        for (DK_CONTROLLER& c : gaControllers)
            c = DK_CONTROLLER{};
        gnNumMechCars = 1;
        gNumberOfPlayers = 1;
        gbo50HzMode = FALSE;
        gnNumMovingObjects = 0;
        StubPerTickCarCalls();
        SchoolSpeech_ResetForTests();
        Coll_SetNewHitForTests(FALSE);
    }
    void TearDown() override
    {
        Coll_SetNewHitForTests(FALSE);
        School_ResetForTests();
        SchoolSpeech_ResetForTests();
        PerTick_ResetForTests();
        Keys_ResetForTests();
        PauseMenu_Reset();
        GameHandler_ResetForTests();
        gboFirstFrameDrawn = FALSE;
        gnNumMechCars = 0;
        gbo50HzMode = FALSE;
        gfQuitRequested = FALSE;
        CarTest::TearDown();
    }

    // The lesson of level and task in the state given, its reference time 30 s, the timer
    // stopped and no line.
    static void Lesson(int nLevel, int nTask, int nState)
    {
        School_ResetForTests();
        SchoolSpeech_ResetForTests();
        gaTestGameData[kSelectionByte] = Selection(nLevel, nTask);
        School_SetLessonForTests(nLevel, nTask);
        School_SetReferenceTimeForTests(3000);
        School_SetState(nState);
        StageTimer_ResetAll();
        gnSchoolAttempts = 1;
    }
    // One lesson tick; returns the state after it.
    int Tick()
    {
        output += CaptureOutput([] { School_UpdateInGame(); });
        return School_GetState();
    }
    // A race tick as the machine runs it.
    int RaceTick()
    {
        int nNext = 0;
        output += CaptureOutput(
            [&]
            {
                GameHandler_SetStateForTests(GAME_STATE_RACE);
                nNext = GameState_Race();
            });
        return nNext;
    }

    std::string output;
};

// ---- The lesson states ----

// Without the accelerator a lesson waiting for its start starts after 20, 10 or 2 s by level,
// at 25 and at 50 ticks a second (the wait adds 1/25 or 1/50 s in 16.16 each tick); with it at
// once. The start runs player 1's timer; the wait running out forces the standing-still remark.
TEST_F(SchoolRunTest, TheLessonStartsAfterTheLevelsWaitOrAtOnceWithTheAccelerator)
{
    struct Case
    {
        int nLevel, nTask;
        bool bo50;
        bool boAccelerator;
        int nTicks; // the tick that starts the lesson
    };
    const Case aCases[] = {
        {0, 0, false, false, 501}, {0, 0, true, false, 1001}, {1, 0, false, false, 251},
        {1, 1, true, false, 501},  {2, 0, false, false, 51},  {2, 1, true, false, 101},
        {0, 1, false, true, 1},    {2, 0, true, true, 1},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << "level " << c.nLevel << (c.bo50 ? " at 50" : " at 25")
                                        << (c.boAccelerator ? " accelerating" : ""));
        Lesson(c.nLevel, c.nTask, SCHOOL_WAITING);
        gbo50HzMode = c.bo50 ? TRUE : FALSE;
        gaCarMechanics[0].InputAccel = c.boAccelerator ? ONE : 0;
        int nTicks = 0;
        while (School_GetState() == SCHOOL_WAITING && nTicks < 2000)
        {
            ++nTicks;
            EXPECT_FALSE(StageTimer_IsRunning(0));
            Tick();
        }
        EXPECT_EQ(nTicks, c.nTicks);
        EXPECT_EQ(School_GetState(), SCHOOL_DRIVING);
        EXPECT_TRUE(StageTimer_IsRunning(0));
        EXPECT_EQ(School_GetStartWaitForTests(), 0);
        const SchoolSpeechCalls& calls = SchoolSpeech_GetCallsForTests();
        EXPECT_EQ(calls.nMaxIdleElapsed == 1000, !c.boAccelerator) << "the forced remark";
        EXPECT_EQ(calls.nUpdate, nTicks) << "the instructor's tick with each";
        Tick();
        EXPECT_EQ(School_GetState(), SCHOOL_DRIVING);
    }
}

// The run is over by time once it has taken longer than the reference (30 s here) by more than
// the lesson row's limit.
TEST_F(SchoolRunTest, TheTimeLimitFollowsTheLessonRow)
{
    struct Row
    {
        int nLevel, nTask;
        int32_t nLimit;
    };
    const Row aRows[] = {{0, 0, 10}, {0, 1, 30}, {0, 2, 40}, {1, 0, 30}, {1, 1, 30}, {1, 2, 30},
                         {1, 3, 30}, {2, 0, 25}, {2, 1, 25}, {2, 2, 30}, {2, 3, 30}, {2, 4, 40}};
    for (const Row& r : aRows)
    {
        SCOPED_TRACE(testing::Message() << "level " << r.nLevel << " task " << r.nTask);
        Lesson(r.nLevel, r.nTask, SCHOOL_DRIVING);
        StageTimer_Start(0);
        StageTimer_Advance((30 + r.nLimit) * ONE);
        EXPECT_EQ(Tick(), SCHOOL_DRIVING);
        StageTimer_Advance(ONE);
        EXPECT_EQ(Tick(), SCHOOL_OUT_OF_TIME);
        // The next tick ends the run with the time penalty.
        Tick();
        EXPECT_EQ(School_GetEndRunCallsForTests(), 1);
        EXPECT_TRUE(gboSchoolRunEnded);
        EXPECT_EQ(gnSchoolAttempts.load(), 0) << "recording stopped";
        Tick();
        EXPECT_EQ(School_GetEndRunCallsForTests(), 1) << "once";
    }
}

// A hit a tick counts a cone: more than 10, 8 or 3 by level fail the looping lessons and the
// stopping lesson; a single run never fails on cones.
TEST_F(SchoolRunTest, TooManyConesFailTheLoopingAndStoppingLessons)
{
    struct Case
    {
        int nLevel, nTask;
        int nLimit; // -1: never fails
    };
    const Case aCases[] = {{0, 1, 10}, {1, 0, 8}, {2, 1, 3}, {0, 0, 10}, {1, 2, -1}, {2, 3, -1}};
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << "level " << c.nLevel << " task " << c.nTask);
        Lesson(c.nLevel, c.nTask, SCHOOL_DRIVING);
        Coll_SetNewHitForTests(TRUE);
        const int nHits = c.nLimit < 0 ? 20 : c.nLimit;
        TakeLog();
        for (int n = 0; n < nHits; ++n)
            ASSERT_EQ(Tick(), SCHOOL_DRIVING) << n;
        const std::string log = TakeLog();
        if (c.nLimit < 0)
        {
            EXPECT_EQ(gnSchoolConesHit, 0) << "not counted";
            continue;
        }
        EXPECT_EQ(gnSchoolConesHit, nHits);
        EXPECT_NE(log.find(DkFormatString("%d cones hit!", nHits)), std::string::npos);
        EXPECT_EQ(Tick(), SCHOOL_TOO_MANY_CONES);
    }
}

// Too many cones: the failed remark once, the run ended once the instructor is silent, with
// the time penalty.
TEST_F(SchoolRunTest, TheFailedLessonEndsOnceTheRemarkIsSaid)
{
    Lesson(1, 0, SCHOOL_TOO_MANY_CONES);
    SchoolSpeech_SetBusyForTests(TRUE);
    for (int n = 0; n < 5; ++n)
        Tick();
    EXPECT_EQ(SchoolSpeech_GetCallsForTests().nSayFailedRemark, 1);
    EXPECT_EQ(School_GetEndRunCallsForTests(), 0);
    EXPECT_TRUE(gboSchoolTimePenalty);
    SchoolSpeech_SetBusyForTests(FALSE);
    Tick();
    EXPECT_EQ(School_GetEndRunCallsForTests(), 1);
    EXPECT_TRUE(gboSchoolRunEnded);
    EXPECT_TRUE(School_IsExitPanRequested());
    EXPECT_FALSE(gboSchoolTimePenalty) << "cleared as the run is marked";
}

// The final approach never fails on cones and still ends by time; the instructor's tick runs
// in it except in the later lessons of level 2.
TEST_F(SchoolRunTest, TheFinalApproachEndsByTimeOnly)
{
    for (const auto& [nTask, nUpdates] : {std::pair{0, 11}, std::pair{3, 0}})
    {
        SCOPED_TRACE(nTask);
        Lesson(2, nTask, SCHOOL_DRIVING);
        StageTimer_Start(0);
        gboSchoolFinalApproach = TRUE;
        EXPECT_EQ(Tick(), SCHOOL_FINAL_APPROACH);
        Coll_SetNewHitForTests(TRUE);
        for (int n = 0; n < 10; ++n)
            ASSERT_EQ(Tick(), SCHOOL_FINAL_APPROACH);
        Coll_SetNewHitForTests(FALSE);
        EXPECT_EQ(SchoolSpeech_GetCallsForTests().nUpdate, nUpdates);
        StageTimer_Advance((30 + 40 + 1) * ONE);
        EXPECT_EQ(Tick(), SCHOOL_OUT_OF_TIME);
    }
}

TEST_F(SchoolRunTest, AnInvalidStateIsReportedAndQuitsTheGame)
{
    Lesson(1, 2, 5);
    gfQuitRequested = FALSE;
    Tick();
    EXPECT_STREQ(DkGetLastReportMessage(), "Invalid in game school state : exiting game");
    EXPECT_TRUE(gfQuitRequested.load());
}

// ---- The game states around the run ----

// The race tick runs the lesson tick only once player 1's start sequence is over.
TEST_F(SchoolRunTest, TheRaceRunsTheLessonTickAfterTheStartSequence)
{
    gboTestRallySchool = TRUE;
    gboFirstFrameDrawn = TRUE;
    for (const auto& [nTask, boTicked] : {std::pair{2, false}, std::pair{0, true}})
    {
        SCOPED_TRACE(nTask);
        Lesson(0, nTask, SCHOOL_WAITING);
        output += CaptureOutput([] { InitPlayerStart(0); });
        RaceTick();
        EXPECT_EQ(School_GetStartWaitForTests() > 0, boTicked);
    }
}

// Once the run is complete the race takes the keys away and holds the car; once it is marked
// the race goes to the exit pan with the car let go, the handbrake on and the run words cleared.
TEST_F(SchoolRunTest, TheMarkedRunLeavesTheRaceForTheExitPan)
{
    gboTestRallySchool = TRUE;
    gboFirstFrameDrawn = TRUE;
    Lesson(1, 1, SCHOOL_DRIVING);
    School_ResetRunChecks();
    ASSERT_TRUE(School_IsRunActive());
    output += CaptureOutput([] { InitPlayerStart(0); });
    StageTimer_Start(0);
    gnSchoolState = SCHOOL_RUN_COMPLETE;
    gaCarBody[0].Speed = 0;
    int nTicks = 0;
    int nNext = GAME_STATE_RACE;
    while (nNext == GAME_STATE_RACE && nTicks < 100)
    {
        gaCarMechanics[0].InputAccel = ONE;
        nNext = RaceTick();
        ++nTicks;
        if (nNext == GAME_STATE_RACE)
        {
            ASSERT_EQ(gaCarMechanics[0].InputAccel, 0) << "held";
        }
    }
    EXPECT_EQ(nNext, GAME_STATE_EXIT_PAN);
    // Fifty hundredths from the first held tick (3 hundredths in) in a lesson up to task 1: the
    // 14th tick at 25 a second reads 55.
    EXPECT_EQ(nTicks, 14);
    EXPECT_EQ(School_GetEndRunCallsForTests(), 1);
    const CarMechanics& m = gaCarMechanics[0];
    EXPECT_EQ(m.InputAccel, 0);
    EXPECT_EQ(m.InputBrake, 0);
    EXPECT_EQ(m.Gear, 0);
    EXPECT_EQ(m.InputHandbrake, 1);
    EXPECT_FALSE(School_IsRunActive());
    EXPECT_FALSE(School_IsExitPanRequested());
}

// The school state: without an intro pan the picture goes down to black, then comes back with
// player 1's car put back and the school's display switched on (shown on single runs).
TEST_F(SchoolRunTest, TheSchoolStateSwitchesTheDisplayOnAfterTheIntro)
{
    gboTestRallySchool = TRUE;
    gboFirstFrameDrawn = TRUE;
    for (const auto& [nTask, boShown] : {std::pair{2, true}, std::pair{1, false}})
    {
        SCOPED_TRACE(nTask);
        Lesson(0, nTask, SCHOOL_DRIVING);
        School_ResetRunChecks();
        gboSchoolPanActive = nTask == 2 ? TRUE : FALSE;
        GameFlow_ResetForTests();
        gboFirstFrameDrawn = TRUE;
        int nNext = GAME_STATE_SCHOOL;
        int nTicks = 0;
        while (nNext == GAME_STATE_SCHOOL && nTicks < 100)
        {
            EXPECT_FALSE(School_IsOsdShown());
            output += CaptureOutput(
                [&]
                {
                    GameHandler_SetStateForTests(GAME_STATE_SCHOOL);
                    nNext = GameState_School();
                });
            ++nTicks;
        }
        EXPECT_EQ(nNext, GAME_STATE_RACE);
        EXPECT_GT(nTicks, 5) << "the fade to black ran first";
        EXPECT_EQ(School_IsOsdShown() != FALSE, boShown);
        EXPECT_EQ(gaCarTrackSection[0], 1) << "the car put back";
    }
}

// The exit pan (none here) ends with the school step 4 and the school's results page next, so
// that the welcome state's menus open on the lesson's marks.
TEST_F(SchoolRunTest, TheExitPanEndsOnTheResultsPage)
{
    gboTestRallySchool = TRUE;
    gboFirstFrameDrawn = TRUE;
    Lesson(1, 2, SCHOOL_DRIVING);
    // The page the menus leave the school for the lesson from.
    gaTestGameData[kSelectionByte] = static_cast<uint8_t>(Selection(1, 2) | SCHOOL_PAGE_STILL);
    int nNext = GAME_STATE_EXIT_PAN;
    for (int n = 0; n < 100 && nNext == GAME_STATE_EXIT_PAN; ++n)
    {
        EXPECT_EQ(gaTestGameData[kSelectionByte] & 7, SCHOOL_PAGE_STILL);
        output += CaptureOutput([&] { nNext = GameState_ExitPan(); });
    }
    EXPECT_EQ(nNext, GAME_STATE_LEAVE_GAME);
    EXPECT_EQ(School_GetStep(), 4);
    EXPECT_EQ(gaTestGameData[kSelectionByte], Selection(1, 2) | SCHOOL_PAGE_RESULTS);
}

// The exit-pan state ends only once the instructor is silent: the verdict it starts plays on the
// speech channel.
TEST_F(SchoolRunTest, TheExitPanWaitsWhileTheInstructorSpeaks)
{
    gboTestRallySchool = TRUE;
    gboFirstFrameDrawn = TRUE;
    Lesson(1, 2, SCHOOL_DRIVING);
    GameFlow_ResetForTests();
    gboFirstFrameDrawn = TRUE;
    SchoolSpeech_SetBusyForTests(TRUE);
    int nNext = 0;
    for (int n = 0; n < 100; ++n)
        output += CaptureOutput([&] { nNext = GameState_ExitPan(); });
    EXPECT_EQ(nNext, GAME_STATE_EXIT_PAN);
    EXPECT_EQ(School_GetStep(), 0);
    SchoolSpeech_SetBusyForTests(FALSE);
    output += CaptureOutput([&] { nNext = GameState_ExitPan(); });
    EXPECT_EQ(nNext, GAME_STATE_LEAVE_GAME);
    EXPECT_EQ(School_GetStep(), 4);
}

// The lesson's set-up, forced at the stage start; the tyres stay the player's.
TEST_F(SchoolRunTest, TheLessonOptionsSetTheCar)
{
    struct Case
    {
        int nLevel, nTask;
        int nBrakes, nGears;
    };
    const Case aCases[] = {{0, 0, 1, 2}, {1, 3, 0, 2}, {2, 2, 0, 3}, {2, 4, 1, 2}};
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << "level " << c.nLevel << " task " << c.nTask);
        for (int i = 0; i < 5; ++i)
            gaTestGameData[PlayerByte(0, PI_SETUP_PAIRS + 2 * i + 1)] = 0xF4;
        gaTestGameData[kSelectionByte] = Selection(c.nLevel, c.nTask);
        School_SetLessonOptions();
        EXPECT_EQ(GameData_GetSetupChoice(0, SETUP_TYRES), 4);
        EXPECT_EQ(GameData_GetSetupChoice(0, SETUP_BRAKES), c.nBrakes);
        EXPECT_EQ(GameData_GetSetupChoice(0, SETUP_SUSPENSION), 1);
        EXPECT_EQ(GameData_GetSetupChoice(0, SETUP_STEERING), 1);
        EXPECT_EQ(GameData_GetSetupChoice(0, SETUP_GEAR_RATIO), c.nGears);
        EXPECT_EQ(gaTestGameData[PlayerByte(0, PI_SETUP_PAIRS + 2 * SETUP_BRAKES + 1)] & 0xF8, 0xF0)
            << "the byte's other bits kept";
    }
}

// The results file ends with the lesson's eight marks as stored.
TEST_F(SchoolRunTest, TheResultsFileHoldsTheSchoolMarks)
{
    const std::string path = env.Path("results.txt");
    setenv("DEZOR_RESULTS", path.c_str(), 1);
    gboTestRallySchool = TRUE;
    gaTestGameData[kMarksByte] = 0x9A;
    gaTestGameData[kMarksByte + 1] = 0x78;
    gaTestGameData[kMarksByte + 2] = 0x05;
    gaTestGameData[kMarksByte + 3] = 0xAB;
    output += CaptureOutput([] { GameHandler_ReturnToFrontend(); });
    unsetenv("DEZOR_RESULTS");
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("school marks 10 9 8 7 5 0 11 10\n"), std::string::npos) << text;
}

// ---- Frames ----

constexpr StageScreen kLarge = {640, 480, 2};

class SchoolFramesTest : public DemoStageScreenTest
{
protected:
    void SetUp() override
    {
        DemoStageScreenTest::SetUp();
        Load(kLarge);
    }
    void TearDown() override
    {
        School_ResetForTests();
        DemoStageScreenTest::TearDown();
    }

    // The demo stage on the screen, with the game's texts and the school's messages in them.
    void Load(const StageScreen& screen)
    {
        LoadDemoStage(screen, 1, GAME_STATE_RACE);
        std::vector<std::string> texts = datakit::GameLanguageTexts(0);
        texts[275] = "Out of time";
        texts[276] = "Too many cones";
        texts[277] = "Loops left";
        texts[292] = "Final approach";
        image_ = datakit::FormatLanguageText(texts);
        char* pImage = image_.data();
        uint32_t uSize = static_cast<uint32_t>(image_.size());
        DkInitialiseLanguageText(1, datakit::kGameStrings, &pImage, &uSize);
        School_ResetForTests();
    }

    // What the school draws over a plain backdrop, as the race frame draws it.
    std::vector<uint8_t> Frame(const std::function<void()>& draw)
    {
        return FrameOverBackdrop(draw);
    }
    void ExpectGolden(const std::vector<uint8_t>& rgb, const std::string& name)
    {
        ExpectGoldenRgb(rgb, d2d->nWidth, d2d->nHeight, DEZOR_GAME_GOLDEN_DIR, name);
    }

    std::string image_;
};

// The messages of the states over by time, failed and final approach, yellow in the title font
// at a fifth of the screen down; nothing in the other states, nor once the run is complete.
TEST_F(SchoolFramesTest, TheStateMessages)
{
    ASSERT_NE(gpTitleFont, nullptr);
    const std::vector<uint8_t> blank = Frame([] {});
    struct Case
    {
        int nState;
        int32_t nRunState;
        const char* pszGolden; // nullptr: nothing drawn
    };
    const Case aCases[] = {
        {SCHOOL_WAITING, 0, nullptr},
        {SCHOOL_DRIVING, 0, nullptr},
        {SCHOOL_OUT_OF_TIME, 0, "school_out_of_time_640"},
        {SCHOOL_TOO_MANY_CONES, 0, "school_too_many_cones_640"},
        {SCHOOL_FINAL_APPROACH, 0, "school_final_approach_640"},
        {SCHOOL_FINAL_APPROACH, SCHOOL_RUN_COMPLETE, nullptr},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << c.nState << " " << c.nRunState);
        School_SetState(c.nState);
        gnSchoolState = c.nRunState;
        const std::vector<uint8_t> frame = Frame([] { School_DrawStateMessage(); });
        if (c.pszGolden == nullptr)
            EXPECT_TRUE(frame == blank);
        else
        {
            EXPECT_FALSE(frame == blank);
            ExpectGolden(frame, c.pszGolden);
        }
    }
}

// The loops left of a looping lesson while it records: 4 at the first loop down to 1 at the
// fourth; none at the final approach, once recording stops, or on a single run.
TEST_F(SchoolFramesTest, TheLoopsLeft)
{
    ASSERT_NE(gpTitleFont, nullptr);
    const std::vector<uint8_t> blank = Frame([] {});
    School_SetLessonForTests(1, 0);
    gnSchoolAttempts = 1;
    std::vector<std::vector<uint8_t>> frames;
    for (int nLoops = 0; nLoops <= 4; ++nLoops)
    {
        SCOPED_TRACE(nLoops);
        School_SetLoopsForTests(nLoops);
        frames.push_back(Frame([] { School_DrawLapsLeft(); }));
        if (nLoops == 4)
            EXPECT_TRUE(frames.back() == blank);
        else
            EXPECT_FALSE(frames.back() == blank);
    }
    EXPECT_FALSE(frames[0] == frames[1]);
    ExpectGolden(frames[0], "school_loops_left_4_640");
    ExpectGolden(frames[3], "school_loops_left_1_640");
    School_SetLoopsForTests(1);
    gnSchoolAttempts = 0;
    EXPECT_TRUE(Frame([] { School_DrawLapsLeft(); }) == blank) << "recording stopped";
    gnSchoolAttempts = 1;
    School_SetLessonForTests(1, 2);
    EXPECT_TRUE(Frame([] { School_DrawLapsLeft(); }) == blank) << "a single run";
}

// The loops left's label and number on every screen the game offers: the number stands wholly
// below its label (the title font's height is in pixels, the places are fractions of the screen,
// so on these screens the number's own place would cut into the label), never above its own
// place, and close under the label, which keeps its place. The label's pixels are those of the
// label printed alone; the number's, what the whole drawing changes of that.
TEST_F(SchoolFramesTest, TheLoopsLeftNumberStandsBelowItsLabelOnEveryScreen)
{
    const StageScreen aScreens[] = {{320, 240, 0}, {512, 384, 1}, {640, 480, 2}, {800, 600, 3}};
    for (const StageScreen& screen : aScreens)
    {
        SCOPED_TRACE(testing::Message() << screen.nWidth << "x" << screen.nHeight);
        Load(screen);
        ASSERT_NE(gpTitleFont, nullptr);
        School_SetLessonForTests(1, 0);
        gnSchoolAttempts = 1;
        School_SetLoopsForTests(0);
        const uint8_t aYellow[4] = {255, 255, 0, 255};
        const std::vector<uint8_t> blank = Frame([] {});
        const std::vector<uint8_t> label = Frame(
            [&]
            {
                DkPrintTextScaled(FfFromDecimal(0.05), FfFromDecimal(0.073), DkGetText(277),
                                  gpTitleFont, &d2d->BackSurface, aYellow, 0);
            });
        const std::vector<uint8_t> whole = Frame([] { School_DrawLapsLeft(); });
        ASSERT_EQ(whole.size(), blank.size());
        ASSERT_EQ(label.size(), blank.size());
        const int nWidth = d2d->nWidth, nHeight = d2d->nHeight;
        // The first and last rows where two frames differ.
        const auto rows = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
        {
            std::pair<int, int> span = {nHeight, -1};
            for (int y = 0; y < nHeight; ++y)
                for (int x = 0; x < nWidth; ++x)
                {
                    const size_t at = (static_cast<size_t>(y) * nWidth + x) * 3;
                    if (!std::equal(&a[at], &a[at] + 3, &b[at]))
                        span = {std::min(span.first, y), std::max(span.second, y)};
                }
            return span;
        };
        const auto [nLabelTop, nLabelBottom] = rows(label, blank);
        const auto [nNumberTop, nNumberBottom] = rows(whole, label);
        ASSERT_GE(nLabelBottom, 0) << "the label drawn";
        ASSERT_GE(nNumberBottom, 0) << "the number drawn";
        EXPECT_LT(nLabelBottom, nNumberTop) << "the number below the whole label";
        EXPECT_GE(nNumberTop, nHeight * 113 / 1000) << "not above its own place";
        EXPECT_LE(nNumberTop - nLabelBottom, gpTitleFont->nHeight / 2) << "close under the label";
    }
}

} // namespace
