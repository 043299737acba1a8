// The rally school's own front end on the data kit's demo installation, on a 640x480 8-bit
// display, the fake clock and the mixer's loopback: which levels and lessons the progress opens,
// the results page's rows, totals and verdict, what a pass opens and what a failure leaves,
// the completed level's page and the end of the school, the typewriter and the fan and plant
// frames, the wipe by tick rate, a lesson chosen through its movies to the lesson's start,
// leaving the school, a school file missing, and golden frames of the pages.
#include "game/hud/rs_menu.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_menu.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/main.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_pal.h"
#include "engine/pc/display/dk_surf.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/gamedata.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/gmhndlr.h"
#include "game/race/keys.h"
#include "platform/qmix/qmix.h"
#include "platform/reg/reg.h"
#include "platform/win/keys.h"
#include "platform/win/win_internal.h"
#include "platform/time/time.h"
#include "tests/game/car_fixture.h"
#include "tests/support/demo_install.h"
#include "tests/support/golden.h"
#include "tools/bench/stage_frame.h"

namespace
{
namespace fs = std::filesystem;

constexpr uint64_t kNsPerMs = 1000000ull;

struct MovieCall
{
    std::string path;
    std::optional<DK_RECT> rect;
    int nKind;
};
std::vector<MovieCall> gMovies;

void RecordMovie(const char* pszFileName, const DK_RECT* pRect, int nKind)
{
    gMovies.push_back({pszFileName != nullptr ? pszFileName : "",
                       pRect != nullptr ? std::optional<DK_RECT>(*pRect) : std::nullopt, nKind});
}

uint8_t Lesson(int nLevel, int nTask, int nPage = 0)
{
    return static_cast<uint8_t>(nPage | nLevel << 3 | nTask << 5);
}

uint8_t Progress(int nLevel, int nTask)
{
    return static_cast<uint8_t>(nLevel | nTask << 2);
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The game data is the test's own record; no scene is made, as the school's exit empties the
// heaps.
class SchoolMenuTest : public GroundTest
{
protected:
    void SetUp() override
    {
        GroundTest::SetUp();
        gaTestGameData.fill(0);
        gnTestGameType = 0;
        RegisterTestEntries();
        output += CaptureOutput([&] { InstallDemoCopy(env.Root()); });
        RegReload();
        TimeFakeClock(TRUE);
        At(0);
        QmixUseLoopbackForTests(TRUE);
        stage::DisplayOptions options;
        options.width = 640;
        options.height = 480;
        options.bits = 8;
        std::string problem;
        output += CaptureOutput([&] { ASSERT_TRUE(stage::PrepareDisplay(options, &problem)); });
        RegisterTestEntries();
        DkSetHardDrivePath((fs::path(env.DriveC()) / "Dezor").string().c_str());
        gboTestRallySchool = TRUE;
        gbo50HzMode = FALSE;
        Keys_ResetForTests();
        DkStopAllWipes();
        Fresh();
        gMovies.clear();
        gfQuitRequested = FALSE;
    }
    void TearDown() override
    {
        SchoolMenu_ResetForTests();
        DkMenu_Reset();
        output += CaptureOutput([] { stage::CloseDisplay(); });
        QmixUseLoopbackForTests(FALSE);
        TimeFakeClock(FALSE);
        DkResetDataPathsForTests();
        gboTestRallySchool = FALSE;
        gbo50HzMode = FALSE;
        gfQuitRequested = FALSE;
        GroundTest::TearDown();
    }

    // The school as a new school game finds it, its movies recorded in place of played.
    static void Fresh()
    {
        SchoolMenu_ResetForTests();
        SchoolMenu_SetMoviePlayerForTests(RecordMovie);
        DkMenu_Reset();
    }
    // The fake clock at uMs past its base.
    void At(uint64_t uMs) { TimeFakeSetNs((86400000ull + uMs) * kNsPerMs + kNsPerMs / 2); }
    // The school's bytes of the game data: the lesson (with its page) and the progress.
    static void Records(uint8_t uSelection, uint8_t uProgress)
    {
        gaTestGameData[GD_SCHOOL_SELECTION] = uSelection;
        gaTestGameData[GD_SCHOOL_PROGRESS] = uProgress;
    }
    // The eight marks of the last lesson: position, direction, sliding, car sympathy, speed,
    // brakes, gears and instruction.
    static void Marks(const std::array<int, 8>& marks)
    {
        for (int i = 0; i < 8; i += 2)
            gaTestGameData[GD_SCHOOL_MARKS + i / 2] =
                static_cast<uint8_t>(marks[i] | marks[i + 1] << 4);
    }
    static int Page() { return gaTestGameData[GD_SCHOOL_SELECTION] & 7; }
    static SchoolMenuState State() { return SchoolMenu_GetStateForTests(); }
    static DK_MENU* Menu(int nMenu) { return SchoolMenu_GetMenuForTests(nMenu); }
    static DK_MENU* Current() { return SchoolMenu_GetCurrentMenuForTests(); }

    // One tick with these keys; whether the handler reported the exit.
    BOOL Tick(uint32_t uKeys = 0)
    {
        BOOL boExit = FALSE;
        output += CaptureOutput([&] { boExit = SchoolMenu_TickForTests(uKeys); });
        return boExit;
    }
    // Ticks until the wipe has stopped; the ticks it took.
    int UntilStill()
    {
        int nTicks = 0;
        do
        {
            EXPECT_FALSE(Tick());
            ++nTicks;
        } while (State().boWipeRunning && nTicks < 100);
        return nTicks;
    }
    int32_t Draw()
    {
        int32_t nResult = 0;
        output += CaptureOutput([&] { nResult = SchoolMenu_Draw(); });
        return nResult;
    }
    // Frames drawn; the last one's pixels.
    std::vector<uint8_t> Frames(int nFrames = 1)
    {
        for (int n = 0; n < nFrames; ++n)
            EXPECT_EQ(Draw(), 0);
        return stage::BackRgb();
    }
    // The results or completion page left with select, and the wipe out run; the exits the
    // handler reported meanwhile.
    int LeavePage()
    {
        const int nPage = Page();
        UntilStill();
        EXPECT_FALSE(Tick(MENU_KEY_SELECT));
        int nExits = 0;
        for (int n = 0; n < 100 && Page() == nPage; ++n)
            nExits += Tick();
        return nExits;
    }
    std::vector<std::string> Lines()
    {
        const SchoolMenuTexts texts = SchoolMenu_GetTextsForTests();
        return {texts.aszLines, texts.aszLines + texts.nLines};
    }
    void ExpectGolden(const std::vector<uint8_t>& rgb, const std::string& name)
    {
        ExpectGoldenRgb(rgb, 640, 480, DEZOR_GAME_GOLDEN_DIR, name);
    }

    std::string output;
};

// Which levels (main menu) and lessons (each level menu) can be chosen, by the progress; the
// main menu starts on the selection's level and each level menu on its lesson.
TEST_F(SchoolMenuTest, TheProgressOpensLevelsAndLessons)
{
    struct Case
    {
        int nOpenLevel, nOpenTask;
        std::array<bool, 3> levels;
        std::array<int, 3> lessonsOpen; // the first n of each level
    } const cases[] = {
        {0, 0, {true, false, false}, {1, 0, 0}}, {0, 2, {true, false, false}, {3, 0, 0}},
        {1, 2, {true, true, false}, {3, 3, 0}},  {2, 0, {true, true, true}, {3, 4, 1}},
        {2, 4, {true, true, true}, {3, 4, 5}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "open " << c.nOpenLevel << "/" << c.nOpenTask);
        Fresh();
        Records(Lesson(c.nOpenLevel, c.nOpenTask), Progress(c.nOpenLevel, c.nOpenTask));
        Tick();
        ASSERT_TRUE(State().boInitialised) << output;
        DK_MENU* pMain = Menu(SCHOOLMENU_MENU_MAIN);
        ASSERT_EQ(pMain->nItemCount, 4);
        EXPECT_EQ(Current(), pMain);
        EXPECT_EQ(pMain->nCurrentItem, c.nOpenLevel);
        EXPECT_TRUE(pMain->aItems[3].uEnabled) << "the exit";
        for (int l = 0; l < 3; ++l)
        {
            EXPECT_EQ(pMain->aItems[l].uEnabled != 0, c.levels[l]) << "level " << l;
            DK_MENU* pLevel = Menu(SCHOOLMENU_MENU_LEVEL + l);
            ASSERT_EQ(pLevel->nItemCount, l + 3);
            for (int t = 0; t < l + 3; ++t)
                EXPECT_EQ(pLevel->aItems[t].uEnabled != 0, t < c.lessonsOpen[l])
                    << "level " << l << " lesson " << t;
        }
        EXPECT_EQ(Menu(SCHOOLMENU_MENU_LEVEL + c.nOpenLevel)->nCurrentItem, c.nOpenTask);
    }

    // With nothing passed yet the keys find only level 0 and its first lesson: down from Easy
    // skips to the exit, and down in Easy's menu stays on the first lesson.
    Fresh();
    Records(Lesson(0, 0), Progress(0, 0));
    UntilStill();
    DK_MENU* pMain = Menu(SCHOOLMENU_MENU_MAIN);
    Tick(MENU_KEY_DOWN);
    EXPECT_EQ(pMain->nCurrentItem, 3);
    Tick(MENU_KEY_UP);
    Tick(MENU_KEY_SELECT);
    ASSERT_EQ(Current(), Menu(SCHOOLMENU_MENU_LEVEL));
    Tick(MENU_KEY_DOWN);
    EXPECT_EQ(Current()->nCurrentItem, 0);
}

// The results page: a row a category with its mark out of 10 (the gears' mark is not shown),
// six rows for level 2's third lesson, seven for the others; the total against ten a row, and
// the lesson passed at three quarters of that. A lesson without an instruction row of its own
// shows the row as an invalid category worth nothing.
TEST_F(SchoolMenuTest, TheResultsPageMarksAndPassesTheLesson)
{
    struct Case
    {
        const char* pszName;
        int nLevel, nTask;
        std::array<int, 8> marks;
        int nRows, nSum;
        bool boPassed;
        const char* pszLast;  // the last row's line
        const char* pszTotal; // the total's
        const char* pszPass;  // the pass line
    } const cases[] = {
        {"seven rows, 53 passes",
         0,
         0,
         {8, 8, 8, 8, 7, 7, 11, 7},
         7,
         53,
         true,
         "Instruction 7/10",
         "53/70",
         "     Pass mark (52/70) "},
        {"seven rows, 52 fails",
         0,
         0,
         {8, 8, 8, 8, 7, 7, 11, 6},
         7,
         52,
         false,
         "Instruction 6/10",
         "52/70",
         "     Pass mark (52/70) "},
        {"six rows, 45 passes",
         2,
         2,
         {8, 8, 8, 7, 7, 7, 11, 15},
         6,
         45,
         true,
         "Brakes 7/10",
         "45/60",
         "     Pass mark (45/60) "},
        {"six rows, 44 fails",
         2,
         2,
         {8, 8, 7, 7, 7, 7, 11, 15},
         6,
         44,
         false,
         "Brakes 7/10",
         "44/60",
         "     Pass mark (45/60) "},
        {"a set-up lesson",
         2,
         3,
         {10, 10, 10, 10, 10, 10, 0, 10},
         7,
         70,
         true,
         "Car set-up 10/10",
         "70/70",
         "     Pass mark (52/70) "},
        {"an invalid category",
         3,
         2,
         {8, 8, 8, 8, 8, 8, 8, 8},
         7,
         48,
         false,
         "------INVALID CATEGORY----- 100/10",
         "48/70",
         "     Pass mark (52/70) "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        Fresh();
        Records(Lesson(c.nLevel, c.nTask, SCHOOL_PAGE_RESULTS), Progress(2, 4));
        Marks(c.marks);
        Tick();
        Frames();
        const std::vector<std::string> lines = Lines();
        // The lesson's name, the rows, the total and the pass line.
        ASSERT_EQ(lines.size(), static_cast<size_t>(c.nRows + 3)) << output;
        EXPECT_EQ(lines[c.nRows], c.pszLast);
        EXPECT_EQ(lines[c.nRows + 1], c.pszTotal);
        EXPECT_EQ(lines[c.nRows + 2], c.pszPass);
        EXPECT_EQ(State().nSum, c.nSum);
        EXPECT_EQ(State().boPassed != FALSE, c.boPassed);
    }
    EXPECT_EQ(Lines()[0], "") << "a lesson the school does not have has no name";
    EXPECT_EQ(Lines()[1], "Position 8/10");
}

// Leaving the results: a pass opens the next lesson (only when it was the furthest open), the
// last lesson of a level completes it and opens the next level, the last of level 2 finishes the
// school; a failure returns to the level's menu with nothing opened.
TEST_F(SchoolMenuTest, APassOpensTheNextLessonAndAFailureLeavesThemAsTheyWere)
{
    constexpr std::array<int, 8> kPass = {9, 9, 9, 9, 9, 9, 11, 9};
    constexpr std::array<int, 8> kFail = {5, 5, 5, 5, 5, 5, 11, 5};
    struct Case
    {
        const char* pszName;
        int nLevel, nTask;
        uint8_t uProgress;
        std::array<int, 8> marks;
        int nPage; // after the results
        uint8_t uLesson, uProgressAfter;
        int nMenu; // the menu current after them, or the completed level
    } const cases[] = {
        {"the first lesson passed", 0, 0, Progress(0, 0), kPass, SCHOOL_PAGE_MENUS, Lesson(0, 1),
         Progress(0, 1), SCHOOLMENU_MENU_LEVEL + 0},
        {"an earlier lesson passed again", 0, 0, Progress(1, 2), kPass, SCHOOL_PAGE_MENUS,
         Lesson(0, 1), Progress(1, 2), SCHOOLMENU_MENU_LEVEL + 0},
        {"a lesson failed", 1, 2, Progress(1, 2), kFail, SCHOOL_PAGE_MENUS, Lesson(1, 2),
         Progress(1, 2), SCHOOLMENU_MENU_LEVEL + 1},
        {"level 0's last lesson passed", 0, 2, Progress(0, 2), kPass, SCHOOL_PAGE_COMPLETE,
         Lesson(1, 0, SCHOOL_PAGE_COMPLETE), Progress(1, 0), 0},
        {"level 1's last lesson passed again", 1, 3, Progress(2, 1), kPass, SCHOOL_PAGE_COMPLETE,
         Lesson(2, 0, SCHOOL_PAGE_COMPLETE), Progress(2, 1), 1},
        {"level 2's last lesson passed", 2, 4, Progress(2, 4), kPass, SCHOOL_PAGE_COMPLETE,
         Lesson(2, 4, SCHOOL_PAGE_COMPLETE), Progress(2, 4), 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        Fresh();
        Records(Lesson(c.nLevel, c.nTask, SCHOOL_PAGE_RESULTS), c.uProgress);
        Marks(c.marks);
        Tick();
        UntilStill();
        Frames();
        EXPECT_EQ(Page(), SCHOOL_PAGE_RESULTS) << "the keys wait for the page";
        LeavePage();
        EXPECT_EQ(Page(), c.nPage);
        EXPECT_EQ(gaTestGameData[GD_SCHOOL_SELECTION], c.uLesson | c.nPage);
        EXPECT_EQ(gaTestGameData[GD_SCHOOL_PROGRESS], c.uProgressAfter);
        if (c.nPage == SCHOOL_PAGE_MENUS)
        {
            EXPECT_EQ(Current(), Menu(c.nMenu));
            EXPECT_EQ(Current()->nCurrentItem, c.uLesson >> 5);
            EXPECT_TRUE(State().boWipeRunning) << "the menus fade in";
            continue;
        }
        EXPECT_EQ(State().nCompletedLevel, c.nMenu);
        const int nExits = LeavePage();
        if (c.nMenu < 2)
        {
            EXPECT_EQ(nExits, 0);
            EXPECT_EQ(Page(), SCHOOL_PAGE_MENUS);
            EXPECT_EQ(Current(), Menu(SCHOOLMENU_MENU_MAIN));
            EXPECT_EQ(Current()->nCurrentItem, c.nMenu + 1) << "on the next level";
            EXPECT_TRUE(Current()->aItems[c.nMenu + 1].uEnabled);
            EXPECT_FALSE(SchoolMenu_IsFadeDone());
            continue;
        }
        // The school is finished: the exit is requested, the handler said so once, and the
        // school counts as left.
        EXPECT_EQ(Page(), SCHOOL_PAGE_FINISHED);
        EXPECT_EQ(nExits, 1);
        EXPECT_TRUE(SchoolMenu_IsFadeDone());
        EXPECT_FALSE(State().boInitialised);
        EXPECT_FALSE(Tick());
        EXPECT_EQ(Draw(), 1);
    }
}

// The typewriter writes one more character of the menu a frame until all of it shows, and
// starts again in another menu; the fan and the plant move a frame whenever 56 ms have passed,
// from 0 up to 30 and back down, turning at both ends.
TEST_F(SchoolMenuTest, TheTypewriterAndTheAnimation)
{
    Records(Lesson(0, 0), Progress(2, 4));
    UntilStill();
    const int nTotal = 4 + 6 + 4 + 9; // Easy, Medium, Hard, Quit game
    for (int n = 1; n <= nTotal + 2; ++n)
    {
        Frames();
        ASSERT_EQ(State().nTypedOf, nTotal);
        ASSERT_EQ(State().nTyped, std::min(n, nTotal)) << n;
    }
    Tick(MENU_KEY_SELECT);
    ASSERT_EQ(Current(), Menu(SCHOOLMENU_MENU_LEVEL));
    Frames();
    EXPECT_EQ(State().nTyped, 1) << "written afresh";
    EXPECT_EQ(State().nTypedOf, 4 + 16 + 9 + 9) << "Easy and its three lessons";

    // The frames drawn at 55 ms and at 56 ms after the last move.
    int nExpected = 0, nStep = 1;
    uint64_t uMs = 0;
    EXPECT_EQ(State().nFrame, 0);
    for (int n = 0; n < 75; ++n)
    {
        At(uMs += 55);
        Frames();
        ASSERT_EQ(State().nFrame, nExpected) << "not yet, " << n;
        At(uMs += 1);
        Frames();
        nExpected += nStep;
        if (nExpected > 30)
            nExpected = 29, nStep = -1;
        else if (nExpected < 0)
            nExpected = 1, nStep = 1;
        ASSERT_EQ(State().nFrame, nExpected) << n;
        ASSERT_EQ(State().nFrameStep, nStep) << n;
    }
}

// The wipe that brings the school up runs 12 ticks at 50 ticks a second and 6 at 25; the keys
// wait for it.
TEST_F(SchoolMenuTest, TheWipeFollowsTheTickRate)
{
    for (const auto& [boFifty, nTicks] : {std::pair{TRUE, 12}, std::pair{FALSE, 6}})
    {
        SCOPED_TRACE(boFifty);
        Fresh();
        Records(Lesson(0, 0), Progress(1, 0));
        gbo50HzMode = boFifty;
        // The first tick sets the school up and steps the wipe once.
        EXPECT_FALSE(Tick(MENU_KEY_DOWN));
        EXPECT_EQ(Menu(SCHOOLMENU_MENU_MAIN)->nCurrentItem, 0) << "no keys during the wipe";
        EXPECT_EQ(UntilStill() + 1, nTicks);
        EXPECT_EQ(State().nWipe, 255);
        Tick(MENU_KEY_DOWN);
        EXPECT_EQ(Menu(SCHOOLMENU_MENU_MAIN)->nCurrentItem, 1);
    }
    EXPECT_NE(TakeLog().find("Using 'D:\\Game\\RallSchl\\' as a path.........................."),
              std::string::npos);
}

// A lesson chosen by the keys: a move's and a choice's sounds on channel 0, the choose animation
// over the board, the selection stored, the introduction movie over the whole screen, the
// lesson's movie in its window with its commentary in the game's language on the next channel,
// the gearbox bit cleared and the picture faded out; then the exit once, and the game's own disc
// root back for the lesson's loaders. The welcome state goes on to the set-up.
TEST_F(SchoolMenuTest, AChosenLessonPlaysItsMoviesAndStarts)
{
    struct Case
    {
        int nLanguage;
        const char* pszCommentary;
    } const cases[] = {
        {0, "RallSchl\\AVI\\MEDIUM\\ENGLISH\\2.wav"},
        {2, "RallSchl\\AVI\\MEDIUM\\GERMAN\\2.wav"},
        {6, "RallSchl\\AVI\\MEDIUM\\2.wav"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nLanguage);
        Fresh();
        gMovies.clear();
        gaTestGameData[GD_LANGUAGE] = static_cast<uint8_t>(c.nLanguage);
        Records(Lesson(0, 2), Progress(1, 1));
        gaTestGameData[PlayerByte(0, PI_CAR_TYPE)] = 0x13;
        UntilStill();
        EXPECT_EQ(std::string(DkGetCDPath()), "D:\\Game\\RallSchl\\");
        Tick(MENU_KEY_DOWN);
        EXPECT_TRUE(EndsWith(DkGetQChannelSampleName(0), "sounds\\menu\\UPDOWN.wav"))
            << DkGetQChannelSampleName(0);
        Tick(MENU_KEY_SELECT);
        ASSERT_EQ(Current(), Menu(SCHOOLMENU_MENU_LEVEL + 1));
        EXPECT_EQ(State().nChooseFrames, 22);
        EXPECT_EQ(State().nLastWave, SCHOOLMENU_WAVE_SELECT);
        EXPECT_TRUE(EndsWith(DkGetQChannelSampleName(0), "sounds\\menu\\SELECT.wav"));
        EXPECT_EQ(Current()->nCurrentItem, 0) << "the lesson chosen lies at another level";
        Tick(MENU_KEY_DOWN);
        Tick(MENU_KEY_SELECT);
        EXPECT_EQ(State().nChooseFrames, 44);
        EXPECT_EQ(gaTestGameData[GD_SCHOOL_SELECTION], Lesson(1, 1, SCHOOL_PAGE_INTRO_MOVIE));

        EXPECT_EQ(Draw(), 0);
        ASSERT_EQ(gMovies.size(), 1u);
        EXPECT_EQ(gMovies[0].path, "D:\\movies\\game\\rallschl\\avi\\zoom.avi");
        EXPECT_FALSE(gMovies[0].rect.has_value());
        EXPECT_EQ(gMovies[0].nKind, DKLF_AS_GIVEN);
        EXPECT_EQ(Page(), SCHOOL_PAGE_LESSON_MOVIE);
        TakeLog();
        EXPECT_EQ(Draw(), 0);
        const std::string log = TakeLog();
        ASSERT_EQ(gMovies.size(), 2u);
        EXPECT_EQ(gMovies[1].path, "D:\\movies\\game\\rallschl\\AVI\\MEDIUM\\2.avi");
        ASSERT_TRUE(gMovies[1].rect.has_value());
        EXPECT_EQ(gMovies[1].rect->x, 80);
        EXPECT_EQ(gMovies[1].rect->y, 32);
        EXPECT_EQ(gMovies[1].rect->w, 320);
        EXPECT_EQ(gMovies[1].rect->h, 208);
        EXPECT_TRUE(EndsWith(DkGetQChannelSampleName(1), c.pszCommentary))
            << DkGetQChannelSampleName(1);
        EXPECT_EQ(log.find("invalid language in switch") != std::string::npos, c.nLanguage > 4);
        EXPECT_EQ(gaTestGameData[PlayerByte(0, PI_CAR_TYPE)], 0x03);
        EXPECT_EQ(Page(), SCHOOL_PAGE_STILL);

        // The still fades out; the exit follows once, and the frame after it draws nothing.
        int nTicks = 0;
        BOOL boExit = FALSE;
        while (!boExit && nTicks < 20)
        {
            Frames();
            boExit = Tick();
            ++nTicks;
        }
        EXPECT_TRUE(boExit);
        EXPECT_EQ(nTicks, 6);
        EXPECT_FALSE(SchoolMenu_IsFadeDone()) << "a lesson, not the way out";
        EXPECT_EQ(std::string(DkGetCDPath()), "D:\\game\\");
        EXPECT_EQ(d2d->BackSurface.lpSurface, nullptr) << "the display went with the heaps";
        EXPECT_EQ(Draw(), 1);
    }

    // The welcome state runs the same way to the set-up state.
    Fresh();
    Records(Lesson(0, 0), Progress(0, 0));
    UntilStill();
    Tick(MENU_KEY_SELECT);
    Tick(MENU_KEY_SELECT);
    ASSERT_EQ(Page(), SCHOOL_PAGE_INTRO_MOVIE);
    Draw();
    Draw();
    int nState = GAME_STATE_WELCOME;
    for (int n = 0; n < 20 && nState == GAME_STATE_WELCOME; ++n)
    {
        output += CaptureOutput([&] { nState = GameState_Welcome(); });
        Draw();
    }
    EXPECT_EQ(nState, GAME_STATE_SETUP_REPAIR);
}

// A film ends as Return or Escape goes down, so it waits for them to be up: the key that chose
// the lesson, or skipped the film before, is still down as the film would start.
TEST_F(SchoolMenuTest, AFilmWaitsForReturnAndEscapeToBeUp)
{
    Fresh();
    gMovies.clear();
    Records(Lesson(0, 0), Progress(0, 0));
    UntilStill();
    Tick(MENU_KEY_SELECT);
    Tick(MENU_KEY_SELECT);
    ASSERT_EQ(Page(), SCHOOL_PAGE_INTRO_MOVIE);
    for (int nPage : {SCHOOL_PAGE_INTRO_MOVIE, SCHOOL_PAGE_LESSON_MOVIE})
    {
        SCOPED_TRACE(nPage);
        const size_t uPlayed = gMovies.size();
        for (int nKey : {VK_RETURN, VK_ESCAPE})
        {
            WinKeyEvent(nKey, TRUE);
            EXPECT_EQ(Draw(), 0);
            EXPECT_EQ(gMovies.size(), uPlayed);
            EXPECT_EQ(Page(), nPage);
            WinKeyEvent(nKey, FALSE);
        }
        EXPECT_EQ(Draw(), 0);
        EXPECT_EQ(gMovies.size(), uPlayed + 1);
    }
    EXPECT_EQ(Page(), SCHOOL_PAGE_STILL);
    WinKeysReset();
}

// The school is left by its exit item or by back from the main menu: the wipe out runs, then the
// fade counts as done, the welcome state ends the game and its display hands back to the front
// end. A new school game starts afresh.
TEST_F(SchoolMenuTest, LeavingTheSchoolReturnsToTheFrontEnd)
{
    for (const auto& keys : {std::vector<uint32_t>{MENU_KEY_BACK},
                             std::vector<uint32_t>{MENU_KEY_DOWN, MENU_KEY_SELECT}})
    {
        SCOPED_TRACE(keys.size());
        Fresh();
        Records(Lesson(0, 0), Progress(0, 0));
        gboTestRallySchool = TRUE;
        gboFrontendActive = 0;
        UntilStill();
        for (uint32_t uKey : keys)
            Tick(uKey);
        EXPECT_EQ(Page(), SCHOOL_PAGE_LEAVING);
        EXPECT_FALSE(SchoolMenu_IsFadeDone()) << "the wipe runs";
        int nState = GAME_STATE_WELCOME;
        int nTicks = 0;
        while (nState == GAME_STATE_WELCOME && nTicks < 20)
        {
            output += CaptureOutput([&] { nState = GameState_Welcome(); });
            ++nTicks;
        }
        EXPECT_EQ(nState, GAME_STATE_OVER);
        EXPECT_EQ(nTicks + 1, 6) << "the key's own tick began the wipe";
        EXPECT_TRUE(SchoolMenu_IsFadeDone());
        EXPECT_TRUE(gboTestRallySchool) << "the display hands back";
        output += CaptureOutput([] { DispWelcome(); });
        EXPECT_FALSE(gboTestRallySchool);
        EXPECT_EQ(gboFrontendActive.load(), 1);
    }
    gboTestRallySchool = TRUE;
    output += CaptureOutput([] { InitGame(); });
    EXPECT_FALSE(SchoolMenu_IsFadeDone());
    EXPECT_FALSE(State().boExitRequested);
    EXPECT_FALSE(State().boFinished);
}

// A school file that cannot be found is named on standard error and ends the program through
// its main loop, with a failure; the school goes on to nothing meanwhile.
TEST_F(SchoolMenuTest, AMissingSchoolFileEndsTheProgram)
{
    const fs::path school = fs::path(env.Root()) / "disc" / "game" / "RALLSCHL";
    struct Case
    {
        const char* pszFile; // as installed
        const char* pszName; // as the school asks for it
    } const cases[] = {
        {"fonts/REDTIP.FON", "D:\\Game\\RallSchl\\FONTS\\REDTIP.FON"},
        {"images/MENU/PLANT/PLANT17.BMP", "D:\\Game\\RallSchl\\IMAGES\\MENU\\PLANT\\PLANT17.BMP"},
        {"palettes/complet.pal", "D:\\Game\\RallSchl\\palettes\\complet.pal"},
        {"ini/schlpal.pal", "D:\\Game\\RallSchl\\ini\\schlpal.pal"},
    };
    for (const Case& c : cases)
    {
        const char* pszFile = c.pszFile;
        SCOPED_TRACE(pszFile);
        Fresh();
        gfQuitRequested = FALSE;
        fs::path file = school / pszFile;
        const fs::path aside = file.string() + ".aside";
        fs::rename(file, aside);
        Records(Lesson(0, 0), Progress(0, 0));
        const std::string said =
            CaptureOutput([] { EXPECT_FALSE(SchoolMenu_TickForTests(MENU_KEY_SELECT)); });
        EXPECT_NE(said.find(std::string("ERROR!!!  File not found.\n") + c.pszName + "\n"),
                  std::string::npos)
            << said;
        EXPECT_TRUE(gfQuitRequested);
        EXPECT_TRUE(State().boAbandoned);
        EXPECT_FALSE(Tick(MENU_KEY_SELECT));
        EXPECT_EQ(Draw(), 0);
        EXPECT_EQ(Page(), SCHOOL_PAGE_MENUS);
        fs::rename(aside, file);
    }
}

// Golden frames at 640x480 through the school's palettes with the wipe at full: the main menu
// with the last level not yet open, a level menu with its later lessons greyed, the results of
// a passed and of a failed lesson, and the page of a completed level.
TEST_F(SchoolMenuTest, GoldenFrames)
{
    Records(Lesson(1, 1), Progress(1, 1));
    UntilStill();
    ExpectGolden(Frames(40), "schoolmenu_main");
    Tick(MENU_KEY_SELECT);
    ASSERT_EQ(Current(), Menu(SCHOOLMENU_MENU_LEVEL + 1));
    ExpectGolden(Frames(60), "schoolmenu_level");

    const struct
    {
        std::array<int, 8> marks;
        const char* pszName;
    } results[] = {{{9, 10, 8, 10, 7, 9, 11, 8}, "schoolmenu_results_passed"},
                   {{6, 5, 3, 10, 4, 6, 11, 2}, "schoolmenu_results_failed"}};
    for (const auto& r : results)
    {
        Fresh();
        Records(Lesson(1, 2, SCHOOL_PAGE_RESULTS), Progress(1, 2));
        Marks(r.marks);
        UntilStill();
        ExpectGolden(Frames(), r.pszName);
    }
    // Passing level 1's last lesson completes the level.
    Fresh();
    Records(Lesson(1, 3, SCHOOL_PAGE_RESULTS), Progress(1, 3));
    Marks({9, 9, 9, 9, 9, 9, 11, 9});
    UntilStill();
    LeavePage();
    ASSERT_EQ(Page(), SCHOOL_PAGE_COMPLETE);
    UntilStill();
    ExpectGolden(Frames(), "schoolmenu_complete");
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"Medium", "Slide control", "Figure of eight", "Gravel run",
                                        "Rain run", "Medium level passed", "CONGRATULATIONS!"}));
}

} // namespace
