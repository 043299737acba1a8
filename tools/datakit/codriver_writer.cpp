/*
 * WriteCoDriverSpeech walks each speech folder, making its codriver and countdwn directories
 * before writing one tone file per word and countdown sample into them, then does the same for
 * each school language's intro2 directory. WriteCueTone writes each file and adds its path to the
 * summary.
 */
#include "tools/datakit/codriver_writer.h"

#include <string>

#include "tools/datakit/wave_writer.h"

namespace fs = std::filesystem;

namespace datakit
{

namespace
{
constexpr uint32_t kRate = 11025;
// 11025 / 10 gives 1102 frames, just under a tenth of a second, since integer division drops the
// half frame.
constexpr size_t kFrames = kRate / 10;
constexpr int16_t kAmplitude = 9000;
// 10 ms at each end keep the cues free of clicks.
constexpr size_t kFade = kRate / 100;
} // namespace

void WriteCueTone(InstallSummary& summary, const fs::path& file, double hertz)
{
    WriteWaveFile(file, SoftTone(hertz, kFrames, kRate, kAmplitude, kFade), kRate);
    summary.files.push_back(file);
}

void WriteCoDriverSpeech(InstallSummary& summary, const fs::path& gameDir)
{
    for (int folder = 0; folder < static_cast<int>(std::size(kSpeechFolders)); ++folder)
    {
        const fs::path voice = gameDir / "sounds" / "speech" / kSpeechFolders[folder];
        MakeDirectory(summary, voice / "codriver");
        // The folder index feeds the pitch too, so folder 5 comes out an octave above the English
        // files.
        for (int word = 0; word < kCoDriverWords; ++word)
            WriteCueTone(summary, voice / "codriver" / kCoDriverWordFiles[word],
                         CoDriverWordHertz(folder, word));
        MakeDirectory(summary, voice / "countdwn");
        for (int n = 0; n < kCountdownSamples; ++n)
            WriteCueTone(summary, voice / "countdwn" / kCountdownFiles[n],
                         CountdownHertz(folder, n));
    }
    for (int language = 0; language < kLanguageCount; ++language)
    {
        const fs::path dir = gameDir / "RALLSCHL" / "sounds" / kLanguageFiles[language] / "intro2";
        MakeDirectory(summary, dir);
        for (int n = 0; n < kSchoolCountdownSamples; ++n)
            WriteCueTone(summary, dir / kSchoolCountdownFiles[n],
                         SchoolCountdownHertz(language, n));
    }
}

} // namespace datakit
