// The rally-school instructor's speech. So far the calls the lesson run and its marking make,
// kept as seams that note their calls, and the collision remark the damage model feeds.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"

// The latest collision's damage (16.16, 0 to 1.0) for the instructor's remarks; keeps the value
// so far.
void SchoolSpeech_SetCollisionSeverity(const int32_t* pxDamage);

// Test hooks: the calls since the last reset, and the last damage handed over.
int SchoolSpeech_GetSeverityCallsForTests(void);
int32_t SchoolSpeech_GetLastSeverityForTests(void);
void SchoolSpeech_ResetForTests(void);

// Plays the queued instructor speech, the spoken total mark, the lesson's intro; the speech's
// mixer channel.
void SchoolSpeech_PlayQueued(void);
void SchoolSpeech_SayTotalMark(void);
void SchoolSpeech_PlayIntro(void);
int32_t SchoolSpeech_GetChannel(void);

// Loads the intro and exit speech, and the advice, as a lesson is set up.
void SchoolSpeech_LoadIntroExit(void);
void SchoolSpeech_LoadAdvice(void);
// Advice after a school line on the scaled deviation from the reference: speed, heading, slide,
// distance, brake, handbrake, cone.
void SchoolSpeech_ChooseAdvice(const int32_t* paDeviation);
// The per-tick remarks during the run.
void SchoolSpeech_Update(void);
// The remark as the fourth loop is counted.
void SchoolSpeech_SayLastLap(void);
// The standing-still remark with the time elapsed; boReset starts its timer again.
void SchoolSpeech_IdleRemark(int32_t nElapsed, BOOL boReset);
// The remark as the lesson fails on too many cones.
void SchoolSpeech_SayFailedRemark(void);
// TRUE while the co-driver or the instructor speaks.
BOOL SchoolSpeech_IsBusy(void);
// Clears the stage the failing warnings have reached.
void SchoolSpeech_ClearFailingStage(void);

// Test hooks: the calls of the seams since the last reset, the last deviation handed over, the
// last standing-still call, and the busy answer to give.
struct SchoolSpeechCalls
{
    int nLoadIntroExit;
    int nLoadAdvice;
    int nChooseAdvice;
    int nUpdate;
    int nSayLastLap;
    int nIdleRemark;
    int nSayFailedRemark;
    int nClearFailingStage;
    int32_t anLastDeviation[7];
    int32_t nLastIdleElapsed;
    int32_t nMaxIdleElapsed;
    BOOL boLastIdleReset;
};
const SchoolSpeechCalls& SchoolSpeech_GetCallsForTests(void);
void SchoolSpeech_SetBusyForTests(BOOL boBusy);
