// The rally-school instructor's speech: the introduction before a lesson, advice after each
// school line on the category the player strayed most in, remarks on collisions, crashes,
// reversing, standing still, leaving the road and going the wrong way, the warnings that end in
// failing the lesson, a remark near the end and the verdict on the total mark. Every word is a
// recorded sample of the lesson's language folder, played on the speech channel or, for the
// introduction, the intro channel; this module decides what is said and when. Everything runs
// on the game tick.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"

// The speech categories; the names are the categories' own texts.
enum SchoolSpeechCategory
{
    SPEECH_SPEED,
    SPEECH_DIRECTION,
    SPEECH_SLIDING,
    SPEECH_POSITION,
    SPEECH_BRAKE,
    SPEECH_HANDBRAKE,
    SPEECH_DAMAGE_1,
    SPEECH_DAMAGE_2,
    SPEECH_DAMAGE_3,
    SPEECH_AFTER_CRASH,
    SPEECH_SNIPER,
    SPEECH_FAILED,
    SPEECH_ABOUT_TO_FAIL,
    SPEECH_OBJECT,
    SPEECH_NEAR_END,
    SPEECH_CLOSE_TO_CONE,
    SPEECH_WIDE_OF_CONE,
    SPEECH_CATEGORIES
};
// A verdict of the six driving categories (speed to handbrake), which picks a variant of the
// category's sets: too much (too fast, wrong), correct, too little (too slow); or nothing to say.
#define SPEECH_TOO_MUCH 0
#define SPEECH_CORRECT 1
#define SPEECH_TOO_LITTLE 2
#define SPEECH_NO_VERDICT (-1)
// The verdicts after a run, and the channels' volume before the effects percentage.
#define SPEECH_EXIT_WAVS 8
#define SPEECH_VOLUME 32000

// The speech folder of the game data's language ("rallschl\sounds\<language>\").
const char* SchoolSpeech_SetLanguage(void);

// Loads the introduction (one sample, chosen at random for the lesson) and the eight verdicts,
// opening the intro channel; then the advice with the speech channel, except in the lessons
// that give none. Called as a lesson is set up, the introduction first.
void SchoolSpeech_LoadIntroExit(void);
void SchoolSpeech_LoadAdvice(void);
// The introduction on the intro channel, which the school's game states wait for.
void SchoolSpeech_PlayIntro(void);
int32_t SchoolSpeech_GetChannel(void);
// The verdict on the total of the eight marks, on the speech channel.
void SchoolSpeech_SayTotalMark(void);

// Advice after a school line on the scaled deviation from the reference: speed, heading, slide,
// distance, brake, handbrake, cone.
void SchoolSpeech_ChooseAdvice(const int32_t* paDeviation);
// Changes the deviation's values (not their verdicts) where the driver is already doing what the
// advice would ask.
void SchoolSpeech_FilterAdvice(int32_t* paDeviation);
// The per-tick remarks during the run.
void SchoolSpeech_Update(void);
// The collision, crash, off-road, near-end and wrong-way remarks of the tick; TRUE when one was
// said.
BOOL SchoolSpeech_OnCollision(void);
// Reversing on the road; TRUE when said.
BOOL SchoolSpeech_ReverseRemark(void);
// The standing-still remark with the time elapsed (hundredths; the start wait passes whole
// seconds); boReset starts its timer again.
void SchoolSpeech_IdleRemark(int32_t nElapsed, BOOL boReset);
// The remark as the fourth loop is counted.
void SchoolSpeech_SayLastLap(void);
// The remark as the lesson fails on too many cones.
void SchoolSpeech_SayFailedRemark(void);
// One wrong-way remark, or once two were said in a spell, a failing warning.
void SchoolSpeech_WrongWay(void);
// The next failing warning; once they have run out the lesson is failed.
void SchoolSpeech_Failing(void);
// The failing warnings start again from their first stage.
void SchoolSpeech_ClearFailingStage(void);
// Plays advice sample nOffset on the speech channel and notes the time.
void SchoolSpeech_Say(int32_t nCategory, int32_t nVerdict, int32_t nOffset);

// TRUE while the co-driver, the introduction or the instructor speaks.
BOOL SchoolSpeech_IsBusy(void);
// Fewer hundredths than a random pause since the last speech, or since the last damage or
// object remark.
BOOL SchoolSpeech_TooSoon(void);
BOOL SchoolSpeech_RemarkTooSoon(void);
// Player 1's damage has grown since it was last noted.
BOOL SchoolSpeech_DamageGrew(void);
// Player 1 drives the wrong way: against the loop in a looping lesson, back along the cat's eyes
// on a single run.
BOOL School_IsWrongWay(void);

// The latest impact's severity (16.16, 0 to 1.0) from the damage model.
void SchoolSpeech_SetCollisionSeverity(int32_t xSeverity);

// Test hooks: the calls the lesson run and its marking make, the last deviation handed over and
// the standing-still calls; a busy answer forced on; the last severity; the speech channel and
// the first sample of the advice and of the verdicts (-1 before they load); the failing
// warnings' stage (0 to 2); and every word of the module back to the program's start.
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
int32_t SchoolSpeech_GetLastSeverityForTests(void);
int32_t SchoolSpeech_GetSpeechChannelForTests(void);
int32_t SchoolSpeech_GetSpeechBaseForTests(void);
int32_t SchoolSpeech_GetExitBaseForTests(void);
int32_t SchoolSpeech_GetFailingStageForTests(void);
void SchoolSpeech_ResetForTests(void);
// Test hook: the seed of the speech's own random sequence, from now and at each lesson's load.
void SchoolSpeech_SeedForTests(unsigned int uSeed);
