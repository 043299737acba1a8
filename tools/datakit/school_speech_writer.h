// The rally-school instructor's speech under the game root, for each language:
//
//   RALLSCHL\sounds\<language>\advice\...      the advice and remarks, a set a folder:
//            speed\toofast, speed\correct, speed\tooslow (0-6.wav each), dirctn\wrong,
//            dirctn\correct (0-4), sliding\toomuch, sliding\correct, sliding\toolttle (0-2),
//            position\wrong, position\correct, brake\toomuch, brake\correct, brake\toolttle,
//            hndbrake\toomuch, hndbrake\correct, hndbrake\toolttle (0 each), damage\damage0-9,
//            apcrash (0-2), sniper (0-4), failing (0-10), objects (0-5), nearend (0-3),
//            cones\tooclose (0), cones\toowide (0-2)
//   RALLSCHL\sounds\<language>\easy\task1\intask\0-1.wav
//            the stopping lesson's own pair
//   RALLSCHL\sounds\<language>\intro0\0-2.wav, intro1\0-2.wav, intro2\0-3.wav
//            the introductions of the first, second and later lessons of a level
//   RALLSCHL\sounds\<language>\exit\0-7.wav
//            the verdicts, from the poorest total mark to the best
//
// Each file is a short tone of its own pitch (a tenth of a second, 11,025 Hz 16-bit mono),
// every file of a language at a different pitch, and each language a little apart.
#pragma once

#include <filesystem>

#include "tools/datakit/install.h"

namespace datakit
{

// A set of samples: its folder under the language's (parts joined by '/'), the file names'
// prefix and how many there are, numbered from 0 ("<prefix><n>.wav").
struct SchoolSpeechSet
{
    const char* folder;
    const char* prefix;
    int count;
};
inline constexpr SchoolSpeechSet kSchoolSpeechSets[] = {
    {"advice/speed/toofast", "", 7},
    {"advice/speed/correct", "", 7},
    {"advice/speed/tooslow", "", 7},
    {"advice/dirctn/wrong", "", 5},
    {"advice/dirctn/correct", "", 5},
    {"advice/sliding/toomuch", "", 3},
    {"advice/sliding/correct", "", 3},
    {"advice/sliding/toolttle", "", 3},
    {"advice/position/wrong", "", 1},
    {"advice/position/correct", "", 1},
    {"advice/brake/toomuch", "", 1},
    {"advice/brake/correct", "", 1},
    {"advice/brake/toolttle", "", 1},
    {"advice/hndbrake/toomuch", "", 1},
    {"advice/hndbrake/correct", "", 1},
    {"advice/hndbrake/toolttle", "", 1},
    {"advice/damage", "damage", 10},
    {"advice/apcrash", "", 3},
    {"advice/sniper", "", 5},
    {"advice/failing", "", 11},
    {"advice/objects", "", 6},
    {"advice/nearend", "", 4},
    {"advice/cones/tooclose", "", 1},
    {"advice/cones/toowide", "", 3},
    {"easy/task1/intask", "", 2},
    {"intro0", "", 3},
    {"intro1", "", 3},
    {"intro2", "", 4},
    {"exit", "", 8},
};

// One language's speech (0 English ... 4 Italian, kLanguageFiles) under the game root gameDir.
// Throws Error on failure.
void WriteSchoolSpeechLanguage(InstallSummary& summary, const std::filesystem::path& gameDir,
                               int language);
// Every language's.
void WriteSchoolSpeech(InstallSummary& summary, const std::filesystem::path& gameDir);

} // namespace datakit
