// The set-up and repair screen between stages: each player in turn changes the car's five
// set-up choices and repairs damaged parts, paying for both out of a service allowance of 60
// minutes, on a full-screen phase of its own (palette, fonts, pictures, samples and looping
// music under the disc's "game\setrep" folder).
//
// The records are each player's PlayerInfo bytes 100 to 124 (PI_SETUP_PAIRS): five set-up pairs
// (cost in bits 0-5 of the first byte; the choice in bits 0-2 and the choice at the start of the
// service in bits 3-5 of the second) and five repairable parts of three bytes (cost in bits 0-5;
// condition and condition at the start of the service in percent, bits 0-6).
//
// Game state 3 runs the screen: its tick calls SetupRepair_Handler, its display
// SetupRepair_Update; both run on the main thread (the tick timer starts with the race).
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"

struct DK_MENU;
struct DK_MENU_ITEM;

// The set-up settings and repairable parts, in their records' order, and the menu item ids.
#define SETUPREPAIR_SETTINGS 5
#define SETUPREPAIR_PARTS 5
#define SETUPREPAIR_ALLOWANCE 60
#define SETUPREPAIR_ID_TYRES 1
#define SETUPREPAIR_ID_GEAR_RATIO 5
#define SETUPREPAIR_ID_FIRST_PART 6
#define SETUPREPAIR_ID_VIEW_STAGES 11
#define SETUPREPAIR_ID_CONTINUE 12
#define SETUPREPAIR_ID_RESET 13

// The waves of the screen's samples, in loading order.
enum SetupRepairWave
{
    SETUPREPAIR_WAVE_WHEEL,
    SETUPREPAIR_WAVE_UPDOWN,
    SETUPREPAIR_WAVE_TOGGLE,
    SETUPREPAIR_WAVE_FORWARD,
    SETUPREPAIR_WAVE_BACK,
    SETUPREPAIR_WAVE_DO,
    SETUPREPAIR_WAVE_UNDO,
    SETUPREPAIR_WAVES
};

// TRUE when the service screen is shown before the coming stage.
BOOL SetupRepair_IsAvailable(void);
// One tick of the screen: sets it up on the first call of a visit, then fades each player's
// service in, runs its menus and fades it out. TRUE once, when the last player's service has
// closed.
BOOL SetupRepair_Handler(void);
// One frame of the screen; TRUE once after the screen closed (nothing is drawn then), else
// FALSE.
BOOL SetupRepair_Update(void);

// The set-up of a visit: data root, texts, display, fonts, sounds, pictures, the first player's
// service and the music. Does nothing while a visit is open or its close not yet taken.
void SetupRepair_Initialise(void);
// The registry's CDPath + "\game\setrep" (or "Q:\Game\setrep") as the disc root.
void SetupRepair_SetDataPath(void);
void SetupRepair_LoadSounds(void);
void SetupRepair_LoadImages(void);
void SetupRepair_StartMusic(void);
// The file names of stage picture nIndex (0 to 6) and of plaque frame nIndex (0 to 14) for the
// coming stage; FALSE, with an empty name, when the stage has none.
BOOL SetupRepair_LoadStageImage(int nIndex, char* pszName, int nSize);
BOOL SetupRepair_LoadPlaque(char* pszName, int nSize, int nIndex);

// The current set-up player's records made ready, the fade in started and the menus built.
void SetupRepair_Open(void);
// The five menus built, linked and the continue bar entered.
void SetupRepair_BuildMenus(void);
// The end of the visit: the heaps reset with the display.
void SetupRepair_Close(void);

// Menu actions.
void SetupRepair_ChooseSetting(DK_MENU* pMenu, DK_MENU_ITEM* pItem);
void SetupRepair_ToggleRepair(DK_MENU* pMenu, DK_MENU_ITEM* pItem);
void SetupRepair_Continue(DK_MENU* pMenu, DK_MENU_ITEM* pItem);
void SetupRepair_ResetAll(DK_MENU* pMenu, DK_MENU_ITEM* pItem);
// The menus' sounds: each plays its wave on channel 0 when nPlay is set; the back sound always.
void SetupRepair_PlayMoveSound(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int32_t nPlay);
void SetupRepair_PlayChangeSound(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int32_t nPlay);
void SetupRepair_PlayForwardSound(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int32_t nPlay);
void SetupRepair_PlayBackSound(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int32_t nPlay);
void SetupRepair_PlayDoSound(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int32_t nPlay);
void SetupRepair_PlayUndoSound(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int32_t nPlay);

// Test hooks: the screen's state, its menus, the viewer's stage count, and every word of the
// module back to its start (without touching the heaps).
struct SetupRepairState
{
    int32_t nAllowance;
    int32_t nAllowanceAtStart;
    int nPlayer;
    int nPlayers;
    int nScreenState; // 0 fading in, 1 active, 2 fading out
    int32_t xFade;
    BOOL boOpened, boClosed, boFinished;
    int nShownClock;
    int nMusicVolume;
    int nAnimationStep;
    int nPlaqueFrame;
    int nLastWave; // the wave the last sound played, -1 before any
};
SetupRepairState SetupRepair_GetStateForTests(void);
// What the last frame printed in its header and stage line, its clock ("MM:00"), the colon's
// brightness and how many of the clock's marks it lit.
struct SetupRepairFrameTexts
{
    char szHeader[96];
    char szStageLine[192];
    char szClock[8];
    uint8_t uColon;
    int nDialMarks;
};
SetupRepairFrameTexts SetupRepair_GetFrameTextsForTests(void);
enum SetupRepairMenu
{
    SETUPREPAIR_MENU_SETUP,
    SETUPREPAIR_MENU_TYRES, // then the other four settings' submenus
    SETUPREPAIR_MENU_REPAIR = SETUPREPAIR_MENU_TYRES + SETUPREPAIR_SETTINGS,
    SETUPREPAIR_MENU_CONTINUE,
    SETUPREPAIR_MENU_VIEWER,
    SETUPREPAIR_MENUS
};
DK_MENU* SetupRepair_GetMenuForTests(int nMenu);
DK_MENU* SetupRepair_GetCurrentMenuForTests(void);
// Runs the menus' input handling as the tick does, with these menu key bits.
void SetupRepair_HandleKeysForTests(uint32_t uKeys);
// The stage viewer's value count as its menu's entry sets it.
int SetupRepair_GetViewerCountForTests(void);
// The allowance (the clock follows it frame by frame).
void SetupRepair_SetAllowanceForTests(int32_t nAllowance);
void SetupRepair_ResetForTests(void);
