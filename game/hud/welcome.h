// The welcome screen: a full-screen phase of its own before a rally's first stage (before every
// stage of the bonus stages), the country's flag and the rally's name in the country's own fonts
// and palette, for two seconds or until a key; before the podium it shows nothing and ends at
// once.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"

// TRUE when the welcome screen is shown before the coming stage.
BOOL Welcome_IsShown(void);
// Sets the screen up and draws it, once a screen.
void Welcome_Initialise(void);
// One tick of the welcome screen; TRUE once, on the tick the screen has closed.
BOOL Welcome_Update(void);
// The display pass; TRUE once after the screen has closed.
BOOL Welcome_Handler(void);
// Draws the screen into both buffers and lets the flag picture go.
void Welcome_Draw(void);
// Fades the screen to black and ends the phase (the heaps reset).
void CloseWelcomeScreen(void);

// Test hooks: the module as at start-up; the grey level the flag was last drawn with.
void Welcome_ResetForTests(void);
int32_t Welcome_GetFlagGreyForTests(void);
