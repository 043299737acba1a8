// The rally school's lesson run: the lesson state machine over the race tick (waiting for the
// start, driving, over by time, failed by cones, final approach), the camera pans before and
// after, the messages over the view, the lesson's car set-up, player 1's car kept around the
// intro pan, and the game-state words the school's states and the display read.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"
#include "game/hud/rs_score.h"

// The lesson states.
#define SCHOOL_WAITING 0
#define SCHOOL_DRIVING 1
#define SCHOOL_OUT_OF_TIME 2
#define SCHOOL_TOO_MANY_CONES 3
#define SCHOOL_FINAL_APPROACH 4

// The key-help texture (NULL when its image is missing).
struct DK_TEXTURE;
extern DK_TEXTURE* gpSchoolKeyHelpTexture;

// Loads the lesson's pans and the instructor's speech; called as the lesson is set up.
void School_LoadPanReplays(void);
void School_SetState(int32_t nState);
int32_t School_GetState(void);
// Clears the run's own checks for a new lesson: the start wait, the time limit's noted
// reference, the failed remark, the pans' progress and the game-state words.
void School_ResetRunChecks(void);
// One lesson tick, after the cars have moved.
void School_UpdateInGame(void);
// The checks of the lesson tick: TRUE when the run has taken longer than the reference by more
// than the lesson's limit, and FALSE while the cones hit stay within the level's limit.
BOOL School_CheckTimeLimit(void);
BOOL School_CheckCones(void);
// The failed lesson: the remark once, then the run ends once the instructor is silent.
void School_UpdateFailed(void);
// Non-zero while the intro or exit pan plays.
int32_t School_PlayIntroPan(void);
int32_t School_PlayExitPan(void);
// Return or Escape on player 1's controls.
BOOL School_IsSkipKey(void);
// Draws the lesson state's message, and the loops left of a looping lesson.
void School_DrawStateMessage(void);
void School_DrawLapsLeft(void);
// The key-help icons and the routine that would ask for them (nothing calls it).
void School_DrawKeyHelp(const BOOL* paboKeys);
void School_UpdateKeyHelp(void);
// Loads the key-help image into its texture at the stage display's set-up.
void School_LoadKeyHelpImage(void);
// Forces the lesson's car set-up into player 1's choices.
void School_SetLessonOptions(void);
// Keeps player 1's car records before the intro pan and puts them back after it.
void School_SavePlayerInfo(void);
void School_RestorePlayerInfo(void);
// The "Dezor School Destructor".
BOOL School_Destroy(void);
// Leaves the rally-school mode after a failed start (records the call so far).
void School_Leave(void);

// The game-state words. The exit pan is asked for once the run has been marked; the run word
// is set while a lesson is set up and cleared when the race leaves for the exit pan; the step
// is 4 once the exit pan has ended (kept over the stage's teardown for the school menus); the
// school's on-screen display is switched on once the intro is over.
void School_RequestExitPan(void);
BOOL School_IsExitPanRequested(void);
void School_ClearRunWords(void);
BOOL School_IsRunActive(void);
void School_SetStep(int32_t nStep);
int32_t School_GetStep(void);
void School_ShowOsd(BOOL boShown);
// The race display shows in the school once switched on, on the single-run courses.
BOOL School_IsOsdShown(void);
// The progress bar stands still once the run is complete.
BOOL School_IsProgressHeld(void);
// The wrong-way text shows in the later lessons of the later levels.
BOOL School_IsWrongWayShown(void);

// Test hooks.
int School_GetLeaveCallsForTests(void);
int School_GetSaveCallsForTests(void);
// The start wait (16.16 seconds).
int32_t School_GetStartWaitForTests(void);
// Every word of the lesson run and its marking back to its start.
void School_ResetForTests(void);
