// The pause menu: the request the in-race keys make, entering the pause with the car sounds
// silenced, six pages on the menu framework (the main page, sound, display, quit, restart and a
// force-feedback page nothing opens), their keys and menu sounds, their drawing over the frozen
// scene, and the flags and results the game-state machine reads when the pause ends.
//
// DoPauseMode, PauseMenu_Start and PauseMenu_HandleInput run in the tick (the timer thread);
// PauseMenu_Draw runs in the display pass on the main thread. The flags are atomic, and the
// drawer never reads the pages: after each change the tick publishes a copy of the current
// page's lines (title, texts, highlighted line), which the drawer copies inside the engine's
// critical section.
#pragma once

#include <cstdint>

#include "engine/common/dk_menu.h"
#include "engine/include/dk_types.h"

struct DK_RECT;
struct DK_SURFACE;

// Asks for the pause menu on behalf of the player (0 or 1); the next tick builds it. Sets the
// requested and entered flags and clears both resumed flags.
void DoPauseMode(int nPlayer);
// Clears the request, the three results and both resumed flags. The race state calls it right
// after PauseMenu_Start, and the display takes the entered flag afterwards: the entered flag and
// the pages just built are kept.
void PauseMenu_Reset(void);

// When the pause was asked for or the window lost its focus: silences the car sounds and the
// co-driver, builds the pages and returns TRUE (the game then enters the pause state); FALSE
// otherwise.
BOOL PauseMenu_Start(void);
// Builds the six pages for the game being played, makes the main page current and enters it,
// then fills the two sound tables.
void PauseMenu_Build(void);
// One tick of the pause menu's input, the first player's menu keys. The keys act from the first
// poll with no new menu key; then Escape leaves the pause from any page and the others go to the
// current page.
void PauseMenu_HandleInput(void);
// Draws the current page: its title, its lines and the box behind them.
void PauseMenu_Draw(void);
// PauseMenu_Draw in its two halves, for a frame that draws the page over a scene kept from an
// earlier frame: the page the tick published taken for drawing (the split layout it shows
// applied, before the scene's views are placed; TRUE when it is not the page taken before), then
// the page drawn.
BOOL PauseMenu_TakePage(void);
void PauseMenu_DrawPage(void);
// Counts the pauses started (the pages built): a frame kept from one pause is not another's.
int PauseMenu_GetPausesBuilt(void);
// Leaves the pause: both resumed flags set, the focus-lost flag cleared, the input disarmed.
void PauseMenu_Leave(void);
// The quit page's yes: leaves the pause; in the rally school the lesson fails and its run ends,
// otherwise the game is left.
void PauseMenu_OnQuitConfirmed(DK_MENU* pMenu, DK_MENU_ITEM* pItem);
// The entered flag, cleared when taken.
BOOL PauseMenu_TakeEnteredFlag(void);
// The resumed flag, cleared when taken (the co-driver is heard again then); the second copy.
BOOL PauseMenu_TakeResumedFlag(void);
BOOL PauseMenu_TakeResumedFlagB(void);
// The results: quit, restart, and quitting the school lesson.
BOOL PauseMenu_GetQuitChoice(void);
BOOL PauseMenu_GetModeChoice(void);
BOOL PauseMenu_GetSchoolQuitChoice(void);

// The menu sounds of the pages (moved, value changed, submenu entered, back), which the save
// screen's questions share. Its entries stay empty, and the questions silent, until the pause
// menu has been built once.
const DK_MENU_FEEDBACK* PauseMenu_GetFirstSoundTable(void);
// Menu sounds the end-of-stage screens play as well: "FORWARD.WAV" and "UPDOWN.WAV" on the menu
// channel, when the low byte of nPlay is non-zero.
void PauseMenu_PlayForwardSample(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int32_t nPlay);
void PauseMenu_PlayUpDownSample(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int32_t nPlay);
// Fills a rectangle of a surface (the back buffer when none is given) with an RGB colour by a
// colour fill, reporting a failure. Nothing calls it.
void PauseMenu_FillRect(DK_SURFACE* pSurface, const DK_RECT* pRect, const uint8_t* pColour);

// The stage loader's call, before any other sound of the stage: opens the next mixer channel for
// the menu sounds and loads "FORWARD.WAV", "BACKWARD.WAV", "LEFTRIGH.WAV" and "UPDOWN.WAV" from
// "sounds\menu\" under the disc data root, from the next wave number on.
void MenuSound_Load(void);

// Test hooks.
// The requests since the last reset and the player of the last one (-1 none), the resets, and a
// fresh start (the menu sounds' channel and waves forgotten too).
int PauseMenu_GetRequestsForTests(void);
int PauseMenu_GetLastPlayerForTests(void);
int PauseMenu_GetResetsForTests(void);
void PauseMenu_ResetForTests(void);
// Sets the results the pages would choose.
void PauseMenu_SetChoicesForTests(BOOL boQuit, BOOL boRestart, BOOL boSchoolQuit);
// The pages as the last build left them, and the current one.
enum PausePage
{
    PAUSE_PAGE_MAIN,
    PAUSE_PAGE_SOUND,
    PAUSE_PAGE_DISPLAY,
    PAUSE_PAGE_QUIT,
    PAUSE_PAGE_RESTART,
    PAUSE_PAGE_FORCE_FEEDBACK,
    PAUSE_PAGES
};
DK_MENU* PauseMenu_GetPageForTests(PausePage ePage);
DK_MENU* PauseMenu_GetCurrentPageForTests(void);
// A page's lines as the tick publishes them for the drawer: the title, the displayed items'
// texts and the highlighted line (-1 none).
#define PAUSE_LINE_SIZE 128
struct PauseMenuLines
{
    BOOL boShown;
    char szTitle[PAUSE_LINE_SIZE];
    int32_t nLines;
    char aszLines[DK_MENU_MAX_ITEMS][PAUSE_LINE_SIZE];
    int32_t nHighlighted;
    // The split toggle's value while the display page shows it, else -1.
    int32_t nSplitLayout;
};
// The lines last published, and those the last drawing drew.
PauseMenuLines PauseMenu_GetLinesForTests(void);
PauseMenuLines PauseMenu_GetDrawnLinesForTests(void);
// The menu sounds' channel and first wave number (-1 before a load).
int PauseMenu_GetMenuChannelForTests(void);
int PauseMenu_GetMenuWaveBaseForTests(void);
