// The countdown sounds. So far only the stage loader's call, counted, and the language folder
// the countdown's speech will come from.
#pragma once

void PreSnd_Load(void);

// Test hooks: the calls since the last reset, and the language folder of the last.
int PreSnd_GetLoadCallsForTests(void);
const char* PreSnd_GetLanguageFolderForTests(void);
void PreSnd_ResetForTests(void);
