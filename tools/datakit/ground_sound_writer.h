// The tyres' noise on each ground and the crowd's and weather's sounds under the game root:
//
//   sounds\newsurfs\S_oI.wav, S_iI.wav      rolling outside and inside the car, I from 0 up to
//                                           the sound surface S's count of each
//   sounds\newsurfs\S_skoI.wav, S_skiI.wav  skids outside and inside
//   sounds\crowd\crowd.wav                  the crowd's cheer (a loop)
//   sounds\weather\abduct.wav               the special sample (stereo)
//   sounds\weather\clap1.wav, clap2.wav     thunder near
//   sounds\weather\rumble1.wav, rumble2.wav thunder far
//   sounds\weather\rain_in.wav              rain on the roof (a loop)
//   sounds\weather\wet_out.wav              wet tyres (a loop)
//
// 11,025 Hz 16-bit, of our own making, each at a pitch of its own so that a mix tells which
// plays: the rolling noises, the rain and the wet tyres are noise through a narrow resonator at
// their pitch; the skids, cheers and thunder pure tones. The surface files are numbered in the
// order of kGroundSoundSurfaces and, within a surface, outside, inside, skid-outside and
// skid-inside; file n sounds at 1,000 + 20 n Hz.
#pragma once

#include <cstddef>
#include <filesystem>

#include "tools/datakit/install.h"

namespace datakit
{

inline constexpr unsigned kGroundSoundRate = 11025;
// Every loop's length in frames: a fifth of a second holds whole cycles of any multiple of 5 Hz,
// so the loops join cleanly; two of them.
inline constexpr size_t kGroundLoopFrames = kGroundSoundRate / 5 * 2;

// The surfaces that carry samples of their own, and their counts: skid-inside, inside,
// skid-outside and outside (the game's loading order is outside, inside, skid-outside,
// skid-inside).
struct GroundSoundSurface
{
    int id;
    int counts[4];
};
inline constexpr GroundSoundSurface kGroundSoundSurfaces[] = {
    {0, {4, 0, 4, 0}},  {2, {6, 1, 6, 1}},  {10, {1, 1, 1, 3}}, {13, {1, 1, 1, 3}},
    {14, {0, 1, 0, 1}}, {20, {0, 3, 0, 1}}, {30, {1, 3, 1, 1}}, {42, {0, 1, 0, 1}},
    {44, {1, 3, 1, 1}}, {50, {6, 1, 6, 1}}, {54, {0, 3, 0, 1}}, {56, {1, 3, 1, 1}},
    {58, {1, 1, 1, 1}}, {59, {0, 1, 0, 1}}, {60, {1, 1, 1, 1}}, {62, {0, 1, 0, 1}},
    {80, {0, 1, 0, 1}}, {99, {0, 1, 0, 1}}};

// The kinds, in the order of a surface's counts, and their names' letters.
inline constexpr int kGroundSkidInside = 0, kGroundInside = 1, kGroundSkidOutside = 2,
                     kGroundOutside = 3;
inline constexpr const char* kGroundKindLetters[4] = {"ski", "i", "sko", "o"};

// The pitch of surface file (id, kind, index), 0 for a file not written.
constexpr double GroundSoundHertz(int id, int kind, int index)
{
    int n = 0;
    for (const GroundSoundSurface& s : kGroundSoundSurfaces)
        for (int k : {kGroundOutside, kGroundInside, kGroundSkidOutside, kGroundSkidInside})
            for (int i = 0; i < s.counts[k]; ++i, ++n)
                if (s.id == id && k == kind && i == index)
                    return 1000.0 + 20.0 * n;
    return 0.0;
}

inline constexpr double kCrowdHertz = 600.0;
inline constexpr double kAbductHertz = 520.0;
inline constexpr double kClapHertz[2] = {240.0, 270.0};
inline constexpr double kRumbleHertz[2] = {160.0, 180.0};
inline constexpr double kRainHertz = 450.0;
inline constexpr double kWetHertz = 2300.0;

// Writes every file above. Throws Error on failure.
void WriteGroundSounds(InstallSummary& summary, const std::filesystem::path& gameDir);

} // namespace datakit
