// The cars' engine sounds under the game root's "sounds\car\": twelve engine sets, each a
// folder of six loops named by a prefix and the set's suffix ("ORIBAN\FS-ORI.WAV"), and the
// files every set shares. 11,025 Hz, 16-bit mono, our own tones.
//
// Every file is one pure tone of its own pitch, listed below, so that whoever listens to a mix
// can tell which file plays and at what rate. The game plays the loops at rates from 11,025 to
// 44,100 Hz (up to four times their pitch) and the idle pair at their own; the pitches are
// chosen so that, within one set, the bands the pairs sweep do not meet:
//
//   idle pair (FS, RS)   30 + 10 x set and 35 + 10 x set Hz, heard as they are
//   mid pair (FM, RM)    150 + 10 x set and 155 + 10 x set Hz, heard up to 4x
//   high pair (FT, RT)   1,100 + 10 x set and 1,105 + 10 x set Hz, heard up to 4x
//   whine                1,300 Hz, heard up to 4x
//
// The loops last a fifth of a second, a whole number of cycles of any multiple of 5 Hz, so they
// join without a click. The ignition is one tone too, 1,600 + 2,205 frames long: played from its
// start it loops from frame 1,600, again whole cycles. The one-shot sounds fade in and out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/datakit/install.h"

namespace datakit
{

inline constexpr uint32_t kEngineSoundRate = 11025;
inline constexpr int kEngineSets = 12;
inline constexpr const char* kEngineSetFolders[kEngineSets] = {
    "ORIBAN", "KORVAN", "DRAYMOOR", "SANRYU", "KV220",  "MIRELA",
    "ARLO",   "BRANK",  "PELA",     "PIKA",   "LUMIER", "TALVEN"};
inline constexpr const char* kEngineSetSuffixes[kEngineSets] = {
    "ORI", "KOR", "DRY", "SAN", "220", "MIR", "ARL", "BRA", "PELA", "PIKA", "LUM", "TAL"};

// A set's own loops, by prefix: idle front and rear, mid front and rear, high front and rear.
inline constexpr int kEngineLoops = 6;
inline constexpr const char* kEngineLoopPrefixes[kEngineLoops] = {"FS", "RS", "FM",
                                                                  "RM", "FT", "RT"};
inline constexpr double kEngineLoopBaseHertz[kEngineLoops] = {30, 35, 150, 155, 1100, 1105};
inline constexpr double kEngineLoopSetStep = 10;
inline constexpr size_t kEngineLoopFrames = kEngineSoundRate / 5;

// The loop of a set (0..11) and prefix (0..5): its pitch, and its name under "sounds\car\".
constexpr double EngineLoopHertz(int set, int loop)
{
    return kEngineLoopBaseHertz[loop] + kEngineLoopSetStep * set;
}
std::string EngineLoopName(int set, int loop);

// The files every set shares, and the over-run sounds (sets 0-6 chatter, 7-11 pop).
struct SharedEngineSound
{
    const char* name;
    double hertz;
    size_t frames;
    bool loop; // whole cycles end to end; else faded in and out
};
inline constexpr size_t kIgnitionLoopStart = 1600;
inline constexpr SharedEngineSound kSharedEngineSounds[] = {
    {"WHINE.WAV", 1300, kEngineLoopFrames, true},
    {"IGNITION.WAV", 600, kIgnitionLoopStart + kEngineLoopFrames, true},
    {"GEAR.WAV", 450, kEngineSoundRate * 3 / 20, false},
    {"CHATTER.WAV", 700, kEngineSoundRate * 2 / 5, false},
    {"POP1.WAV", 750, kEngineSoundRate / 10, false},
    {"POPLOOP1.WAV", 800, kEngineSoundRate / 5, false},
    {"POPLOOP2.WAV", 850, kEngineSoundRate / 5, false},
    {"POPLOOP3.WAV", 900, kEngineSoundRate / 5, false},
    {"POPLOOP4.WAV", 950, kEngineSoundRate / 5, false},
};

// The samples of a file (before the silent tail the wave writer adds).
std::vector<int16_t> EngineSoundSamples(double hertz, size_t frames, bool loop);

// Writes every engine set and the shared files under gameDir's "sounds/car". Throws Error on
// failure.
void WriteEngineSounds(InstallSummary& summary, const std::filesystem::path& gameDir);

} // namespace datakit
