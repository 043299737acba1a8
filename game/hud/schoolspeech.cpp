#include "game/hud/schoolspeech.h"

#include <algorithm>

namespace
{
int gnSeverityCalls = 0;
int32_t gxLastSeverity = 0;
SchoolSpeechCalls gCalls = {};
BOOL gboBusy = FALSE;
} // namespace

void SchoolSpeech_SetCollisionSeverity(const int32_t* pxDamage)
{
    ++gnSeverityCalls;
    gxLastSeverity = pxDamage != nullptr ? *pxDamage : 0;
}

int SchoolSpeech_GetSeverityCallsForTests(void)
{
    return gnSeverityCalls;
}

int32_t SchoolSpeech_GetLastSeverityForTests(void)
{
    return gxLastSeverity;
}

void SchoolSpeech_ResetForTests(void)
{
    gnSeverityCalls = 0;
    gxLastSeverity = 0;
    gCalls = SchoolSpeechCalls{};
    gboBusy = FALSE;
}

void SchoolSpeech_PlayQueued(void) {}

void SchoolSpeech_SayTotalMark(void) {}

void SchoolSpeech_PlayIntro(void) {}

int32_t SchoolSpeech_GetChannel(void)
{
    return 0;
}

void SchoolSpeech_LoadIntroExit(void)
{
    ++gCalls.nLoadIntroExit;
}

void SchoolSpeech_LoadAdvice(void)
{
    ++gCalls.nLoadAdvice;
}

void SchoolSpeech_ChooseAdvice(const int32_t* paDeviation)
{
    ++gCalls.nChooseAdvice;
    if (paDeviation != nullptr)
        std::copy(paDeviation, paDeviation + 7, gCalls.anLastDeviation);
}

void SchoolSpeech_Update(void)
{
    ++gCalls.nUpdate;
}

void SchoolSpeech_SayLastLap(void)
{
    ++gCalls.nSayLastLap;
}

void SchoolSpeech_IdleRemark(int32_t nElapsed, BOOL boReset)
{
    ++gCalls.nIdleRemark;
    gCalls.nLastIdleElapsed = nElapsed;
    gCalls.nMaxIdleElapsed = std::max(gCalls.nMaxIdleElapsed, nElapsed);
    gCalls.boLastIdleReset = boReset;
}

void SchoolSpeech_SayFailedRemark(void)
{
    ++gCalls.nSayFailedRemark;
}

BOOL SchoolSpeech_IsBusy(void)
{
    return gboBusy;
}

void SchoolSpeech_ClearFailingStage(void)
{
    ++gCalls.nClearFailingStage;
}

const SchoolSpeechCalls& SchoolSpeech_GetCallsForTests(void)
{
    return gCalls;
}

void SchoolSpeech_SetBusyForTests(BOOL boBusy)
{
    gboBusy = boBusy;
}
