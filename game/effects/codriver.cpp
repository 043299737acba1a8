#include "game/effects/codriver.h"

const char* const gaSpeechFolders[SPEECH_FOLDERS] = {
    "sounds\\speech\\english\\", "sounds\\speech\\french\\",  "sounds\\speech\\german\\",
    "sounds\\speech\\spanish\\", "sounds\\speech\\italian\\", "sounds\\speech\\helium\\"};

const char* CoDriver_GetSpeechFolder(void)
{
    if (GameData_IsOptionSet(OPTION_HELIUM_VOICE_A) || GameData_IsOptionSet(OPTION_HELIUM_VOICE_B))
        return gaSpeechFolders[SPEECH_FOLDER_HELIUM];
    const int nLanguage = GameData_GetByte(GD_LANGUAGE) & 7;
    return gaSpeechFolders[nLanguage < SPEECH_FOLDER_HELIUM ? nLanguage : 0];
}

namespace
{
int gnQueuedCalls = 0;
CoDriverCall gLastCall{};
int gnCoDriverLoadSamplesCalls = 0;
} // namespace

void CoDriver_QueueCall(int32_t nCall, int nPlayer)
{
    ++gnQueuedCalls;
    gLastCall = {nCall, nPlayer};
}

int CoDriver_GetQueuedCallsForTests(void)
{
    return gnQueuedCalls;
}

CoDriverCall CoDriver_GetLastCallForTests(void)
{
    return gLastCall;
}

void CoDriver_ResetForTests(void)
{
    CoDriver_SetSoundForTests(-1, -1);
    gnCoDriverLoadSamplesCalls = 0;
    gnQueuedCalls = 0;
    gLastCall = CoDriverCall{};
}

void CoDriver_LoadSamples(void)
{
    ++gnCoDriverLoadSamplesCalls;
}

int CoDriver_GetLoadCallsForTests(void)
{
    return gnCoDriverLoadSamplesCalls;
}
namespace
{
int gnUnmuteCalls = 0;
} // namespace

void CoDriver_Unmute(void)
{
    ++gnUnmuteCalls;
}

int CoDriver_GetUnmuteCallsForTests(void)
{
    return gnUnmuteCalls;
}

void CoDriver_Update(void) {}

namespace
{
int gnMuteCalls = 0;
int gnChannel = -1;
int gnFirstSample = -1;
} // namespace

void CoDriver_Mute(void)
{
    ++gnMuteCalls;
}

int CoDriver_GetMuteCallsForTests(void)
{
    return gnMuteCalls;
}

int CoDriver_GetChannel(void)
{
    return gnChannel;
}

int CoDriver_GetFirstSample(void)
{
    return gnFirstSample;
}

void CoDriver_SetSoundForTests(int nChannel, int nFirstSample)
{
    gnChannel = nChannel;
    gnFirstSample = nFirstSample;
}
