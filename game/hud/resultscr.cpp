#include "game/hud/resultscr.h"

void ResultsScreen_ComputeLayout(int, int) {}

void ResultsScreen_Draw(void) {}

void ResultsScreen_StepColourFade(int) {}

void ResultsScreen_GetHighlightColour(uint8_t aColour[4])
{
    aColour[0] = 247;
    aColour[1] = 197;
    aColour[2] = 39;
    aColour[3] = 255;
}

void ResultsScreen_ShowModeMessage(void) {}

void EndStage_DrawLogo(int, int, int, int, int, BOOL) {}

void EndStage_LoadLogos(void) {}

void EndStage_DrawResultsFrame(void) {}

void ResultsScreen_ResetForTests(void) {}
