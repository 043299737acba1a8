#include "tools/datakit/codriver_writer.h"

#include <string>

#include "tools/datakit/wave_writer.h"

namespace fs = std::filesystem;

namespace datakit
{

namespace
{
constexpr int16_t kAmplitude = 9000;
// 10 ms at each end keep the words free of clicks.
constexpr size_t kFade = kCoDriverRate / 100;

void WriteTone(InstallSummary& summary, const fs::path& file, double hertz)
{
    WriteWaveFile(file, CoDriverSamples(hertz), kCoDriverRate);
    summary.files.push_back(file);
}
} // namespace

std::vector<int16_t> CoDriverSamples(double hertz)
{
    return SoftTone(hertz, kCoDriverFrames, kCoDriverRate, kAmplitude, kFade);
}

void WriteCoDriverSpeech(InstallSummary& summary, const fs::path& gameDir)
{
    for (int folder = 0; folder < static_cast<int>(std::size(kSpeechFolders)); ++folder)
    {
        const fs::path voice = gameDir / "sounds" / "speech" / kSpeechFolders[folder];
        MakeDirectory(summary, voice / "codriver");
        for (int word = 0; word < kCoDriverWords; ++word)
            WriteTone(summary, voice / "codriver" / kCoDriverWordFiles[word],
                      CoDriverWordHertz(folder, word));
        MakeDirectory(summary, voice / "countdwn");
        for (int n = 0; n < kCountdownSamples; ++n)
            WriteTone(summary, voice / "countdwn" / kCountdownFiles[n], CountdownHertz(folder, n));
    }
    for (int language = 0; language < kLanguageCount; ++language)
    {
        const fs::path dir = gameDir / "RALLSCHL" / "sounds" / kLanguageFiles[language] / "intro2";
        MakeDirectory(summary, dir);
        for (int n = 0; n < kSchoolCountdownSamples; ++n)
            WriteTone(summary, dir / kSchoolCountdownFiles[n], SchoolCountdownHertz(language, n));
    }
}

} // namespace datakit
