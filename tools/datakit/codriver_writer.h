// The co-driver's voice under the game root, in every speech folder (kSpeechFolders: english
// to italian, then helium):
//
//   sounds\speech\<folder>\codriver\CAUTION.WAV ... INTO.WAV   the forty pace-note words
//   sounds\speech\<folder>\countdwn\go!.wav, 1.wav ... 5.wav     the start's countdown
//
// and the rally school's countdown in each school language:
//
//   RALLSCHL\sounds\<language>\intro2\go.wav, one.wav, two.wav, three.wav
//
// None of it is speech: each file is a tenth of a second of one tone of its own, faded in and
// out, 11,025 Hz 16-bit mono, so that whoever listens to a mix can tell which file plays. The
// pace-note words lie between the engine's mid and high loops (10 Hz apart from 650 Hz); the
// countdowns above them (the school's above the helium words, which a cheat may choose there
// too); each language 2 Hz above the one before; the helium voice is the English codes an
// octave up.
#pragma once

#include <cstdint>
#include <filesystem>

#include "tools/datakit/install.h"

namespace datakit
{

// The pace-note words in the order the game numbers them.
inline constexpr int kCoDriverWords = 40;
inline constexpr const char* kCoDriverWordFiles[kCoDriverWords] = {
    "CAUTION.WAV",  "CARE.WAV",     "LONG.WAV",     "1.WAV",       "2.WAV",        "3.WAV",
    "4.WAV",        "5.WAV",        "SQUARE.WAV",   "HAIRPIN.WAV", "TIGHTHAI.WAV", "RIGHT.WAV",
    "LEFT.WAV",     "OVERCRES.WAV", "OVERJUMP.WAV", "OVERBR.WAV",  "UNDERBR.WAV",  "OVERFIN.WAV",
    "OVERBUMP.WAV", "TIGHTENS.WAV", "OPENS.WAV",    "DONTCUT.WAV", "ROCKS.WAV",    "CONES.WAV",
    "BAILS.WAV",    "TREES.WAV",    "TREE.WAV",     "GATE.WAV",    "THRUGATE.WAV", "POST.WAV",
    "FENCE.WAV",    "WALL.WAV",     "DITCH.WAV",    "BANK.WAV",    "TYRES.WAV",    "WATERSP.WAV",
    "LOGS.WAV",     "HOLEINS.WAV",  "HOLEOUT.WAV",  "INTO.WAV"};
// The countdown, "go" first and then the lights left.
inline constexpr int kCountdownSamples = 6;
inline constexpr const char* kCountdownFiles[kCountdownSamples] = {"go!.wav", "1.wav", "2.wav",
                                                                   "3.wav",   "4.wav", "5.wav"};
inline constexpr int kSchoolCountdownSamples = 4;
inline constexpr const char* kSchoolCountdownFiles[kSchoolCountdownSamples] = {
    "go.wav", "one.wav", "two.wav", "three.wav"};

// The speech folder of index 0..5 (5 the helium voice) and the pitch of its files.
inline constexpr int kHeliumFolder = 5;
constexpr double VoiceHertz(int folder, double english)
{
    return folder == kHeliumFolder ? 2.0 * english : english + 2.0 * folder;
}
constexpr double CoDriverWordHertz(int folder, int word)
{
    return VoiceHertz(folder, 650.0 + 10.0 * word);
}
constexpr double CountdownHertz(int folder, int sample)
{
    return VoiceHertz(folder, 2000.0 + 100.0 * sample);
}
constexpr double SchoolCountdownHertz(int language, int sample)
{
    return 2200.0 + 100.0 * sample + 2.0 * language;
}

// One cue file: a tenth of a second of the tone, faded in and out, 11,025 Hz 16-bit mono,
// written and listed in the summary (the crash sounds are written the same way). Throws Error
// on failure.
void WriteCueTone(InstallSummary& summary, const std::filesystem::path& file, double hertz);

// Writes every folder's words and countdown, and the school's countdowns. Throws Error on
// failure.
void WriteCoDriverSpeech(InstallSummary& summary, const std::filesystem::path& gameDir);

} // namespace datakit
