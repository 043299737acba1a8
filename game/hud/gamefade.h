// The game fade: the one shared brightness ramp of the game screens (16.16, 0 black to 1.0 full),
// a linear wipe of the engine on one handle. Starting a fade while one runs replaces it.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"

// Starts the ramp from black up to full brightness over nFrames frames.
void GameFade_In(int32_t nFrames);
// Starts the ramp from full brightness down to black over nFrames frames.
void GameFade_Out(int32_t nFrames);
// Advances the ramp one frame and returns its level (16.16). Once the ramp has ended it returns
// the level it ended at (1.0 before any fade).
int32_t GameFade_Step(void);
// TRUE when no fade runs.
BOOL GameFade_IsDone(void);
// The frames of the game's own fades in and out of a screen: 25 at 50 ticks a second, 12 at 25.
int32_t GameFade_StandardFrames(void);
