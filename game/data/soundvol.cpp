/*
 * Keeps one volume percentage each for car sounds, effects, and music with speech. The channel
 * setters scale a requested volume by their class's percentage and pass the result to the mixer.
 */
#include "game/data/soundvol.h"

#include "engine/pc/sound/dk_qsnd.h"

// Each percentage starts at 0, so every scaled volume is 0 until a setter runs.
std::atomic<int> gnSoundMixCarPercent{0};
std::atomic<int> gnSoundMixEffectsPercent{0};
std::atomic<int> gnSoundMixMusicPercent{0};

namespace
{

// For example, a volume of 32767 at 60 percent gives 1966020 / 100 = 19660.
void SetScaledVolume(int nChannel, int nVolume, const std::atomic<int>& percent)
{
    // 64-bit: a percentage may run to 2,540 (a level byte of 127) before it is clamped by the
    // mixer.
    const long long nScaled = static_cast<long long>(nVolume) * percent.load() / 100;
    // Caps the result at the largest int before it is narrowed.
    DkSetQChannelVolume(nChannel, static_cast<int>(nScaled > 0x7FFFFFFF ? 0x7FFFFFFF : nScaled));
}

} // namespace

void SoundMix_SetCarPercent(int nPercent)
{
    gnSoundMixCarPercent = nPercent;
}

void SoundMix_SetEffectsPercent(int nPercent)
{
    gnSoundMixEffectsPercent = nPercent;
}

void SoundMix_SetMusicPercent(int nPercent)
{
    gnSoundMixMusicPercent = nPercent;
}

void SoundMix_SetCarChannelVolume(int nChannel, int nVolume)
{
    SetScaledVolume(nChannel, nVolume, gnSoundMixCarPercent);
}

void SoundMix_SetEffectChannelVolume(int nChannel, int nVolume)
{
    SetScaledVolume(nChannel, nVolume, gnSoundMixEffectsPercent);
}

void SoundMix_SetMusicChannelVolume(int nChannel, int nVolume)
{
    SetScaledVolume(nChannel, nVolume, gnSoundMixMusicPercent);
}
