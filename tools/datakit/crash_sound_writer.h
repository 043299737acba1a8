// The crash sounds under the game root, in the order the game loads them as its 48 waves:
//
//   sounds\prangs\SWIPE1.WAV .. SWIPE4.WAV, COLLIS1.WAV .. COLLIS6.WAV   impacts, light to heavy
//   sounds\prangs\SIGNS.WAV .. RUBBER.WAV                                what a car hits (RUBBER
//                                                                        twice in the list)
//   sounds\prangs\ROLL1.WAV .. ROLL5.WAV                                 landings and scrapes
//   sounds\prangs\HLIGHT1.WAV, HLIGHT2.WAV, SCREEN1.WAV, MIRROR.WAV       breaking parts
//   sounds\accident\1.WAV .. 12.WAV                                      the co-driver's remarks
//
// Each is a tenth of a second of one tone of its own, faded in and out, 11,025 Hz 16-bit mono
// (WriteCueTone): wave n at 2,600 + 25 n Hz (the twice-listed file at its first place's), above
// every voice that can sound beside them (the co-driver's words in any folder, the countdowns
// of a race and of the school, the instructor) and below the helium voice's countdown.
#pragma once

#include <cstdint>
#include <filesystem>

#include "tools/datakit/install.h"

namespace datakit
{

inline constexpr int kCrashSounds = 48;
// The folder under "sounds" and the name of each wave.
struct CrashSoundFile
{
    const char* folder;
    const char* name;
};
inline constexpr CrashSoundFile kCrashSoundFiles[kCrashSounds] = {
    {"prangs", "SWIPE1.WAV"},   {"prangs", "SWIPE2.WAV"},   {"prangs", "SWIPE3.WAV"},
    {"prangs", "SWIPE4.WAV"},   {"prangs", "COLLIS1.WAV"},  {"prangs", "COLLIS2.WAV"},
    {"prangs", "COLLIS3.WAV"},  {"prangs", "COLLIS4.WAV"},  {"prangs", "COLLIS5.WAV"},
    {"prangs", "COLLIS6.WAV"},  {"prangs", "SIGNS.WAV"},    {"prangs", "BUSHES.WAV"},
    {"prangs", "TREES.WAV"},    {"prangs", "POSTS.WAV"},    {"prangs", "METAL.WAV"},
    {"prangs", "ROCK.WAV"},     {"prangs", "GRAVEL.WAV"},   {"prangs", "HAY_BALE.WAV"},
    {"prangs", "MET_SHT.WAV"},  {"prangs", "BSH_TREE.WAV"}, {"prangs", "STRAW.WAV"},
    {"prangs", "MET_PIPE.WAV"}, {"prangs", "PLASTIC.WAV"},  {"prangs", "CROWD.WAV"},
    {"prangs", "WOOD.WAV"},     {"prangs", "RUBBER.WAV"},   {"prangs", "RUBBER.WAV"},
    {"prangs", "ROLL1.WAV"},    {"prangs", "ROLL2.WAV"},    {"prangs", "ROLL3.WAV"},
    {"prangs", "ROLL4.WAV"},    {"prangs", "ROLL5.WAV"},    {"prangs", "HLIGHT1.WAV"},
    {"prangs", "HLIGHT2.WAV"},  {"prangs", "SCREEN1.WAV"},  {"prangs", "MIRROR.WAV"},
    {"accident", "1.WAV"},      {"accident", "2.WAV"},      {"accident", "3.WAV"},
    {"accident", "4.WAV"},      {"accident", "5.WAV"},      {"accident", "6.WAV"},
    {"accident", "7.WAV"},      {"accident", "8.WAV"},      {"accident", "9.WAV"},
    {"accident", "10.WAV"},     {"accident", "11.WAV"},     {"accident", "12.WAV"}};

// The pitch of wave n: its own place's, or for a file listed twice its first place's.
constexpr double CrashSoundHertz(int wave)
{
    return wave == 26 ? CrashSoundHertz(25) : 2600.0 + 25.0 * wave;
}

// Writes every crash sound. Throws Error on failure.
void WriteCrashSounds(InstallSummary& summary, const std::filesystem::path& gameDir);

} // namespace datakit
