// The co-driver: the pace-note calls read out during a stage. So far only the queue that the
// pace-note triggers feed, recorded, and the speech folders every voice of the race is read
// from.
#pragma once

#include <cstdint>

#include "game/data/gamedata.h"

// The speech folders under the disc data root, by the game data's language (0 English,
// 1 French, 2 German, 3 Spanish, 4 Italian), and the helium voice's, which either helium bit
// chooses over every language. Both helium bits are cheats' bits that the game sees in every game
// mode and that bar no records.
#define SPEECH_FOLDERS 6
#define SPEECH_FOLDER_HELIUM 5
extern const char* const gaSpeechFolders[SPEECH_FOLDERS];
inline constexpr GameOption OPTION_HELIUM_VOICE_A = {37, 6};
inline constexpr GameOption OPTION_HELIUM_VOICE_B = {38, 5};
// The folder the game data chooses; a language number above 4 reads the English folder.
const char* CoDriver_GetSpeechFolder(void);

// Puts a pace-note call word into the co-driver's queue for player nPlayer.
void CoDriver_QueueCall(int32_t nCall, int nPlayer);

// Test hooks: the calls queued since the last reset, and the last one.
struct CoDriverCall
{
    int32_t nCall;
    int nPlayer;
};
int CoDriver_GetQueuedCallsForTests(void);
CoDriverCall CoDriver_GetLastCallForTests(void);
void CoDriver_ResetForTests(void);

// Opens the co-driver's channel and loads the speech of a one-player stage. Counted so far.
void CoDriver_LoadSamples(void);
int CoDriver_GetLoadCallsForTests(void);
// Lets the co-driver speak again after the pause. Counted so far.
void CoDriver_Unmute(void);
int CoDriver_GetUnmuteCallsForTests(void);

// The co-driver in the race: one tick of the calls, silenced at the stage's end and in the
// pause. Seams so far; the silencing counted.
void CoDriver_Update(void);
void CoDriver_Mute(void);
int CoDriver_GetMuteCallsForTests(void);

// The co-driver's mixer channel and the wave number of its first sample, which the pause menu's
// sound page plays as a preview. Seams so far: -1 (no channel, no sample) unless a test set them.
int CoDriver_GetChannel(void);
int CoDriver_GetFirstSample(void);
void CoDriver_SetSoundForTests(int nChannel, int nFirstSample);
