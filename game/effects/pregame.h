// The start's countdown heard, on the co-driver's channel. In a race the samples come from the
// speech folder's "countdwn\" (the helium voice's too): "go!" and the lights left, 1 to 5; in
// the rally school from the school's language folder's "intro2\": go, one, two and three, and
// none in the school's first two lessons, which start without lights.
#pragma once

#include "engine/include/dk_types.h"

#define PRESND_RACE_SAMPLES 6
#define PRESND_SCHOOL_SAMPLES 4
// The sample of the "go"; sample n of the others is n lights left.
#define PRESND_GO 0

// Loads the countdown of the stage and initialises the module. Called by the stage loader.
void PreSnd_Load(void);
void PreSnd_Init(void);
BOOL PreSnd_Destroy(void);
// Plays countdown sample n once on the co-driver's channel; nothing for a sample this stage has
// not loaded.
void PreSnd_Play(int n);

// Test hooks: the loads since the last reset and the school's language folder of the last; the
// first wave and the count the last load took; everything back to before the first load.
int PreSnd_GetLoadCallsForTests(void);
const char* PreSnd_GetLanguageFolderForTests(void);
int PreSnd_GetFirstSampleForTests(void);
int PreSnd_GetSampleCountForTests(void);
void PreSnd_ResetForTests(void);
