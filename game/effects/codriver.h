// The co-driver: the pace notes read out during a stage. The pace-note triggers hand over call
// words as the car passes them; the calls wait in a ring of eight and, once a tick, the next
// part of the call at its head is spoken from forty samples, one at a time on the co-driver's
// own channel, each started on the first tick after the one before has ended. A call with a
// severity that waits while another ends is joined to it with "into". In a two-player game on
// one screen nothing is spoken: each call shows its arrow in its player's view instead.
//
// A call word's parts, lowest bits first, each 0 when absent, and the sample each part speaks:
//
//   bits 0-1    warning: 1 caution, 2 care, 3 long          samples 0-2 (value - 1)
//   bit 2       long                                        sample 2
//   bits 3-6    severity: 1-5 the grades, 6 square,         samples 3-10 (value + 2)
//               7 hairpin, 8 tight hairpin
//   bits 7-8    direction: 1 right, 2 left                  samples 11-12 (value + 10)
//   bits 9-11   modifier: 1 over crest .. 7 tightens        samples 13-19 (value + 12)
//   bits 12-13  shape: 1 tightens, 2 opens, 3 don't cut     samples 19-21 (value + 18)
//   bit 14      don't cut                                   sample 21
//   bits 15-19  hazard: 1 rocks .. 17 hole out, 18 into     samples 22-39 (value + 21)
//
// A value outside these (a severity of 9 to 15, a direction of 3, a hazard of 19 to 31) names
// no word: that part is cleared unspoken and shows no arrow.
//
// Threads: the calls are queued and spoken on the tick, whose alone the queue is; the mute and
// unmute of the pause come from the main thread and only set the channel's volume through the
// mixer, which locks for itself.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"
#include "game/data/gamedata.h"

#define CODRIVER_SAMPLES 40
#define CODRIVER_QUEUE 8
// The speech volume, before the effects percentage.
#define CODRIVER_VOLUME 32000
// The co-driver's rate under the option that asks for it.
#define CODRIVER_ALTERNATIVE_RATE 16640

// The samples, by the word each speaks.
#define CODRIVER_SAMPLE_CAUTION 0
#define CODRIVER_SAMPLE_LONG 2
#define CODRIVER_SAMPLE_GRADE_1 3
#define CODRIVER_SAMPLE_RIGHT 11
#define CODRIVER_SAMPLE_LEFT 12
#define CODRIVER_SAMPLE_OVER_CREST 13
#define CODRIVER_SAMPLE_INTO 39

// The speech folders under the disc data root, by the game data's language (0 English,
// 1 French, 2 German, 3 Spanish, 4 Italian), and the helium voice's, which either helium bit
// chooses over every language. Both helium bits are cheats' bits that the game sees in every game
// mode and that bar no records.
#define SPEECH_FOLDERS 6
#define SPEECH_FOLDER_HELIUM 5
extern const char* const gaSpeechFolders[SPEECH_FOLDERS];
inline constexpr GameOption OPTION_HELIUM_VOICE_A = {37, 6};
inline constexpr GameOption OPTION_HELIUM_VOICE_B = {38, 5};
// The co-driver speaks at 16,640 Hz.
inline constexpr GameOption OPTION_CODRIVER_ALTERNATIVE_RATE = {38, 6};
// The folder the game data chooses; a language number above 4 reads the English folder.
const char* CoDriver_GetSpeechFolder(void);

// Opens the co-driver's channel at the speech volume; with one player loads the forty samples
// from the speech folder's "codriver\" and initialises the module. Called by the stage loader.
void CoDriver_LoadSamples(void);
// The queue empty, no arrows, nothing remembered; registers CoDriver_Destroy.
void CoDriver_Init(void);
BOOL CoDriver_Destroy(void);

// A pace-note call word for the car's player (the trigger processing, as a car passes the
// note). In mirror mode left and right trade places. With one player the call is queued when
// the car is car 0 or the only car the mechanics drive; a call that finds seven waiting is
// dropped with a log line. With two players a call with a direction shows its arrow in the
// car's player's view instead (cars 0 and 1 only).
void CoDriver_QueueCall(int32_t nCall, int nCar);
// One tick: the next part of the call at the head of the queue, once the channel is idle (and in
// the rally school the instructor's).
void CoDriver_Update(void);
// The channel silenced, and its speech volume back (pause, end of stage).
void CoDriver_Mute(void);
void CoDriver_Unmute(void);

// The co-driver's mixer channel and the wave number of its first sample (-1 before they are
// loaded); the countdown and the pause menu's preview play on the channel.
int CoDriver_GetChannel(void);
int CoDriver_GetFirstSample(void);
// Plays a wave on a channel; in the rally school only in the school's speech mode 2.
void CoDriver_PlaySample(int nWave, int nChannel, int nFlags);
// The school's speech mode: the school selection byte's low three bits.
int CoDriver_GetSchoolSpeechMode(void);

// Test hooks: the calls queued since the last reset, and the last one; the calls waiting; the
// loads, mutes and unmutes; the channel and first sample set by a test; everything back to
// before the first load.
struct CoDriverCall
{
    int32_t nCall;
    int nPlayer;
};
int CoDriver_GetQueuedCallsForTests(void);
CoDriverCall CoDriver_GetLastCallForTests(void);
int CoDriver_GetWaitingCallsForTests(void);
int CoDriver_GetLoadCallsForTests(void);
int CoDriver_GetUnmuteCallsForTests(void);
int CoDriver_GetMuteCallsForTests(void);
void CoDriver_SetSoundForTests(int nChannel, int nFirstSample);
void CoDriver_ResetForTests(void);
