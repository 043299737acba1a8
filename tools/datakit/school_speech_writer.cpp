/*
 * Writes each language's instructor speech as short tone files, walking kSchoolSpeechSets in order
 * under RALLSCHL/sounds/<language> and listing each file in the summary once it is written. A
 * running count n across all sets gives every file of a language its own pitch.
 */
#include "tools/datakit/school_speech_writer.h"

#include <string>

#include "tools/datakit/wave_writer.h"

namespace fs = std::filesystem;

namespace datakit
{

namespace
{
constexpr uint32_t kRate = 11025;
// 11025 / 10 is 1102 frames in integer division, just under a tenth of a second.
constexpr size_t kFrames = kRate / 10;
constexpr int16_t kAmplitude = 9000;
// The pitch of the n-th file of a language: far enough from its neighbours to tell apart.
constexpr double kLowest = 240.0;
constexpr double kStep = 9.0;
constexpr double kLanguageStep = 3.0;
} // namespace

void WriteSchoolSpeechLanguage(InstallSummary& summary, const fs::path& gameDir, int language)
{
    if (language < 0 || language >= kLanguageCount)
        throw Error("no speech language " + std::to_string(language));
    const fs::path root = gameDir / "RALLSCHL" / "sounds" / kLanguageFiles[language];
    int n = 0;
    for (const SchoolSpeechSet& set : kSchoolSpeechSets)
    {
        const fs::path dir = root / fs::path(set.folder);
        MakeDirectory(summary, dir);
        // n is not reset between sets, so pitches never repeat within one language.
        for (int k = 0; k < set.count; ++k, ++n)
        {
            // For example, language 2's fourth file (n = 3) sounds at 240 + 27 + 6 = 273 Hz.
            const double hertz = kLowest + kStep * n + kLanguageStep * language;
            const fs::path file = dir / (std::string(set.prefix) + std::to_string(k) + ".wav");
            WriteWaveFile(file, Tone(hertz, kFrames, kRate, kAmplitude), kRate);
            summary.files.push_back(file);
        }
    }
}

void WriteSchoolSpeech(InstallSummary& summary, const fs::path& gameDir)
{
    for (int language = 0; language < kLanguageCount; ++language)
        WriteSchoolSpeechLanguage(summary, gameDir, language);
}

} // namespace datakit
