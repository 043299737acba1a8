#include "tools/datakit/crash_sound_writer.h"

#include <string>

#include "tools/datakit/wave_writer.h"

namespace fs = std::filesystem;

namespace datakit
{

namespace
{
constexpr uint32_t kRate = 11025;
constexpr size_t kFrames = kRate / 10;
constexpr int16_t kAmplitude = 9000;
constexpr size_t kFade = kRate / 100;
} // namespace

void WriteCrashSounds(InstallSummary& summary, const fs::path& gameDir)
{
    for (const char* folder : {"prangs", "accident"})
        MakeDirectory(summary, gameDir / "sounds" / folder);
    for (int n = 0; n < kCrashSounds; ++n)
    {
        const fs::path file =
            gameDir / "sounds" / kCrashSoundFiles[n].folder / kCrashSoundFiles[n].name;
        // A file listed twice is written once.
        if (n > 0 && file == gameDir / "sounds" / kCrashSoundFiles[n - 1].folder /
                                 kCrashSoundFiles[n - 1].name)
            continue;
        WriteWaveFile(file, SoftTone(CrashSoundHertz(n), kFrames, kRate, kAmplitude, kFade), kRate);
        summary.files.push_back(file);
    }
}

} // namespace datakit
