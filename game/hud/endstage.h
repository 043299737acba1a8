// The end-of-stage screens: results, standings and the choice of what follows the stage.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"

// Enters the screens of the stage just finished: builds its results. Run by the first tick of
// the screens, or at once when a one-player stage is finished outside network play (so that the
// results exist for the spoken comment).
void EndStage_Begin(void);
// One tick of the end-of-stage screens (entering them first when they have not begun).
void EndStage_Update(void);
// The screens are left for the next stage: the next stage's screens begin afresh.
void EndStage_ResetForContinue(void);
// Test hook: whether the screens of this stage have begun.
BOOL EndStage_IsBegunForTests(void);
// 1 while the end-of-stage screens run, 0 when they are over.
int32_t EndStage_IsActive(void);
// The entry chosen on the end-of-stage screens.
int32_t EndStage_GetSelection(void);
// Draws the current results screen.
void ResultsScreen_Draw(void);
// Ends the stage for everyone (network message 22).
void EndStageQuit(void);
// The host's settings for the next stage have arrived in a network game: the end-of-stage
// screens go on to it (boRallyOver: the stage ended a rally game's rally). Nothing yet.
void EndStage_ContinueFromNetwork(BOOL boRallyOver);

// The results table's scroll offset of the last two ticks, and the one drawn: SetTableScroll
// moves the current offset into the previous one and takes a new current one.
void EndStage_SetTableScroll(int16_t nScroll);
// Sets the drawn offset to previous + xFraction x (current - previous), xFraction in 16.16,
// rounded to the nearest whole value (a half goes up).
void EndStage_InterpolateTableScroll(int32_t xFraction);
int16_t EndStage_GetDrawnTableScroll(void);

// The hi-score random value of the stage, 0 to 63: the salt of its hi-score codes, kept with the
// records it sets as their check value. 0 until a stage's screens draw one.
int EndStage_GetHiScoreRandom(void);
// Test hook: sets the value the next codes read.
void EndStage_SetHiScoreRandomForTests(int nValue);

// While the stage loads: the results screens' logo images. Nothing yet.
void EndStage_LoadLogos(void);
// The finish-line results over a network game's view once the player has finished. Nothing yet.
void EndStage_DrawResultsFrame(void);
