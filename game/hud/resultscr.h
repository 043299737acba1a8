// The drawing of the end-of-stage screens over the still-moving scene: the bands and backdrop,
// the headings, the result tables with their scroll window, flags and car-maker logos, the codes,
// the option list, the prompts and the network chat screen. Reads the frame's copy of the
// machine's state (EndStage_GetFrame) and the tables of results; writes nothing the tick reads.
//
// What else the screens show of state the tick writes (the game data, the chat lines, the open
// prompt, player 1's camera) is copied once a frame inside the engine's critical section, and
// the finish-line table of a network game is built there too: the drawing itself runs outside
// it and reads only the copies.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"

struct DK_FONT;
struct DK_SURFACE;

// Logo sets of EndStage_DrawLogo.
#define ENDSTAGE_LOGO_FLAG 0 // a rally's flag, by rally index
#define ENDSTAGE_LOGO_CAR 1  // a car maker's logo, by car type

// The logos' places in their images, authored for a 640x480 screen: the rally flags (rallies 0
// to 9) and the car makers' logos (car types 0 to 13) in "images\logos2.bmp", except car type
// 12's, which is the whole of "images\milllogo.bmp" from its top-left corner. Flag r lies at
// (2 + 26 (r mod 8), 2 + 14 (r / 8)), logo c at (2 + 54 (c mod 4), 34 + 24 (c / 4)).
#define ENDSTAGE_FLAGS 10
#define ENDSTAGE_FLAG_WIDTH 24
#define ENDSTAGE_FLAG_HEIGHT 12
#define ENDSTAGE_CAR_LOGOS 14
#define ENDSTAGE_CAR_LOGO_WIDTH 52
#define ENDSTAGE_CAR_LOGO_HEIGHT 22
#define ENDSTAGE_SEPARATE_CAR_LOGO 12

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
// (ENDSTAGE_LOGO_CAR, by car type) at a pixel position with a text justification code (low
// nibble 2 centred and 3 right of x, else left; high nibble 2 centred on y and 3 above it, else
// below), at its 640x480 size scaled to the screen when boScaled is set; other sets, and indices
// outside the logo tables, draw nothing.
void EndStage_DrawLogo(int nIndex, int nX, int nY, int nSet, int nJustify, BOOL boScaled);
// While the stage loads: the two logo images. A missing image leaves its logos undrawn.
void EndStage_LoadLogos(void);
// The finish-line results over a network game's view once the player has finished.
void EndStage_DrawResultsFrame(void);

// Test hooks: the highlight cycle back to its first phase, the logos and the drawing's own
// state forgotten; the printing the screens draw their texts with (DkPrintText and, for the
// chat's lines, DkPrintLine, unless replaced; null puts them back).
void ResultsScreen_ResetForTests(void);
typedef int (*RESULTS_PRINT_FN)(int nX, int nY, const char* pszText, DK_FONT* pFont,
                                DK_SURFACE* pSurface, const uint8_t* pColour, int nJustification);
void ResultsScreen_SetPrinterForTests(RESULTS_PRINT_FN pfnPrint);
