/*
 * Creates the prangs and accident folders under sounds, then writes each listed crash wave as its
 * own cue tone, skipping any entry equal to the one before it.
 */
#include "tools/datakit/crash_sound_writer.h"

#include <string>

#include "tools/datakit/codriver_writer.h"

namespace fs = std::filesystem;

namespace datakit
{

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
        // The pitch comes from the wave's index n, so later waves keep their own tones: wave 27
        // still gets 2,600 + 25 × 27 = 3,275 Hz.
        WriteCueTone(summary, file, CrashSoundHertz(n));
    }
}

} // namespace datakit
