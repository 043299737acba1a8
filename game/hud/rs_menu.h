// The rally school's own front end, run by the welcome state while the school runs: a menu of
// the three levels and their lessons, the introduction movie, the chosen lesson's movie with
// its spoken commentary, the results of the last lesson with a pass or fail stamp, and a page
// for a completed level. Its files live under the registry's CDPath + "\Game\RallSchl", its
// movies under AVIPath.
//
// The page, level and task are the game data's school selection (byte 1,728: bits 0-2 the
// page, 3-4 the level, 5-7 the task); the highest level and lesson open are its school
// progress (byte 1,729: bits 0-1 the level, 2-4 the task within it). Both go back to the front
// end with the game data and into its configuration file.
//
// Game state 2 runs the school: its tick calls SchoolMenu_Handler and its display
// SchoolMenu_Draw. Both run on the main thread (the tick timer starts with the race), so the
// module's state needs no guard.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"

struct DK_MENU;
struct DK_MENU_ITEM;
struct DK_RECT;

// The pages of the school selection's bits 0-2.
#define SCHOOL_PAGE_MENUS 0
#define SCHOOL_PAGE_INTRO_MOVIE 1
#define SCHOOL_PAGE_LESSON_MOVIE 2
#define SCHOOL_PAGE_STILL 3
#define SCHOOL_PAGE_RESULTS 4
#define SCHOOL_PAGE_COMPLETE 5
#define SCHOOL_PAGE_FINISHED 6
#define SCHOOL_PAGE_LEAVING 7

#define SCHOOL_LEVELS 3
// Level L has L + 3 lessons.
#define SCHOOL_MAX_LESSONS 5

// The menu waves, in loading order, all played on channel 0.
enum SchoolMenuWave
{
    SCHOOLMENU_WAVE_WHEEL,
    SCHOOLMENU_WAVE_UPDOWN,
    SCHOOLMENU_WAVE_TOGGLE,
    SCHOOLMENU_WAVE_SELECT,
    SCHOOLMENU_WAVE_BACK,
    SCHOOLMENU_WAVES
};

// One tick: sets the school up on the first call while no exit is pending, then runs the page's
// input and the wipe. TRUE once after the exit has been requested (a lesson to load, or the
// school left), else FALSE.
BOOL SchoolMenu_Handler(void);
// One frame of the current page; 0. Once the exit has been requested it draws nothing, takes
// the request and returns 1.
int32_t SchoolMenu_Draw(void);
// TRUE when the school is being left (its exit item, or the last level completed) and the wipe
// has stopped.
BOOL SchoolMenu_IsFadeDone(void);
// Tears the school's display down with the heaps, puts the game's own disc root back for the
// lesson's loaders, and raises the exit-requested and finished flags.
void SchoolMenu_RequestExit(void);
// The set-up: data root, texts, display, fonts, sounds, pictures, animations, palettes and
// menus, and the wipe in.
void SchoolMenu_Initialise(void);
// A new school game: what the last one left (its exit and its leaving) is forgotten.
void SchoolMenu_Reset(void);
// Sets the page bits of the school selection.
void SchoolMenu_SetPage(int nPage);

// The school's data root: the registry's CDPath (a trailing backslash dropped) + "\Game\RallSchl",
// or "Q:\Game\RallSchl" without one, set as the disc root.
void SchoolMenu_SetDataPath(void);

// The pass rule of the results page: the sum of the marks shown against ten a row.
BOOL SchoolMenu_IsPassed(int nSum, int nRows);
// The pass mark shown: three quarters of the maximum, rounded down.
int SchoolMenu_PassMark(int nRows);

// The menus' sound table's entries and the menu items' actions.
void SchoolMenu_PlayMoveSound(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int32_t nResult);
void SchoolMenu_PlayToggleSound(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int32_t nResult);
void SchoolMenu_LeaveOrChoose(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int32_t nResult);
void SchoolMenu_ChooseAnimation(DK_MENU* pMenu, DK_MENU_ITEM* pItem);
void SchoolMenu_ChooseLesson(DK_MENU* pMenu, DK_MENU_ITEM* pItem);
void SchoolMenu_LeaveSchool(DK_MENU* pMenu, DK_MENU_ITEM* pItem);

// --- Test hooks

#define SCHOOLMENU_MENU_MAIN 0
#define SCHOOLMENU_MENU_LEVEL 1 // + the level

struct SchoolMenuState
{
    int nPage;
    int32_t nWipe;
    BOOL boWipeRunning;
    int nFrame;
    int nFrameStep;
    int nTyped;    // characters of the current menu shown
    int nTypedOf;  // characters of the current menu in all
    BOOL boPassed; // the results page's verdict
    int nSum;      // the results page's sum and rows
    int nRows;
    BOOL boLeaving; // the results or completion page is being left
    int nCompletedLevel;
    BOOL boInitialised;
    BOOL boExitRequested;
    BOOL boFinished;
    BOOL boAbandoned; // a school file was missing: the program is on its way out
    int nLastWave;
    int nChooseFrames; // frames of the choose animation drawn since the set-up
};
SchoolMenuState SchoolMenu_GetStateForTests(void);
DK_MENU* SchoolMenu_GetMenuForTests(int nMenu);
DK_MENU* SchoolMenu_GetCurrentMenuForTests(void);
// One tick of the handler with these menu keys in place of the controllers'.
BOOL SchoolMenu_TickForTests(uint32_t uKeys);
// The movie player the pages call (DkPlayMovieInWindow unless a test gives its own; NULL puts it
// back).
typedef void (*SCHOOLMENU_MOVIE_FN)(const char* pszFileName, const DK_RECT* pRect, int nLoadKind);
void SchoolMenu_SetMoviePlayerForTests(SCHOOLMENU_MOVIE_FN pfnPlay);
// The lines the results page printed last (the lesson, each row with its mark, the total and
// the pass line) and the completion page's (the title, the lessons, the two lines below).
struct SchoolMenuTexts
{
    char aszLines[12][96];
    int nLines;
};
SchoolMenuTexts SchoolMenu_GetTextsForTests(void);
void SchoolMenu_ResetForTests(void);
