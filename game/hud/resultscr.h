// The drawing of the end-of-stage screens over the still-moving scene: the bands and backdrop,
// the headings, the result tables with their scroll window, flags and car-maker logos, the codes,
// the option list, the prompts and the network chat screen. Reads the frame's copy of the
// machine's state (EndStage_GetFrame) and the tables of results; writes nothing the tick reads.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"

// Logo sets of EndStage_DrawLogo.
#define ENDSTAGE_LOGO_FLAG 0 // a rally's flag, by rally index
#define ENDSTAGE_LOGO_CAR 1  // a car maker's logo, by car type

// The pixel layout of the screens for a screen of the size, worked out once a stage when the
// screens begin.
void ResultsScreen_ComputeLayout(int nWidth, int nHeight);
// The frame's drawing of the current screen.
void ResultsScreen_Draw(void);
// Advances the highlight colour's cycle and fills the black bands: 0 both, 1 the top one only,
// 2 the bottom one only.
void ResultsScreen_StepColourFade(int nBands);
// The cycling highlight colour (RGBA) as last stepped.
void ResultsScreen_GetHighlightColour(uint8_t aColour[4]);
// The heading line of the mode: the championship over, or the rally's name.
void ResultsScreen_ShowModeMessage(void);
// Draws a rally's flag (ENDSTAGE_LOGO_FLAG, by rally index) or a car maker's logo
// (ENDSTAGE_LOGO_CAR, by car type) at a pixel position with a text justification code; other
// sets, and indices outside the logo tables, draw nothing.
void EndStage_DrawLogo(int nIndex, int nX, int nY, int nSet, int nJustify, BOOL boScaled);
// While the stage loads: the two logo images.
void EndStage_LoadLogos(void);
// The finish-line results over a network game's view once the player has finished.
void EndStage_DrawResultsFrame(void);

// Test hook: the highlight cycle back to its first phase.
void ResultsScreen_ResetForTests(void);
