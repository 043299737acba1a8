// The three volume classes of the game's sounds: car, effects, and speech with music. Each is a
// percentage that the options set (the level byte times 20) and every channel volume of that
// class is scaled by. The front end and the pause menu write them on the main thread; the
// sound modules read them on the tick thread.
#pragma once

#include <atomic>

extern std::atomic<int> gnSoundMixCarPercent;
extern std::atomic<int> gnSoundMixEffectsPercent;
extern std::atomic<int> gnSoundMixMusicPercent;

void SoundMix_SetCarPercent(int nPercent);
void SoundMix_SetEffectsPercent(int nPercent);
void SoundMix_SetMusicPercent(int nPercent);

// Sets a mixer channel's volume (0..32767) scaled by the class's percentage / 100.
void SoundMix_SetCarChannelVolume(int nChannel, int nVolume);
void SoundMix_SetEffectChannelVolume(int nChannel, int nVolume);
void SoundMix_SetMusicChannelVolume(int nChannel, int nVolume);
