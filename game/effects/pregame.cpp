#include "game/effects/pregame.h"

#include "game/hud/schoolspeech.h"

namespace
{
int gnLoadCalls = 0;
// The language folder the countdown's speech is taken from.
const char* gpszLanguageFolder = nullptr;
} // namespace

void PreSnd_Load(void)
{
    ++gnLoadCalls;
    gpszLanguageFolder = SchoolSpeech_SetLanguage();
}

int PreSnd_GetLoadCallsForTests(void)
{
    return gnLoadCalls;
}

const char* PreSnd_GetLanguageFolderForTests(void)
{
    return gpszLanguageFolder;
}

void PreSnd_ResetForTests(void)
{
    gnLoadCalls = 0;
    gpszLanguageFolder = nullptr;
}
