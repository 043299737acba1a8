/*
 * Turns the engine pitch tables into WAV files at 11,025 Hz. Each file is one Tone; one-shot
 * sounds get raised-cosine fades at both ends, while loops stay untouched so their whole cycles
 * join. WriteEngineSounds makes sounds/car and one folder per set, writes each set's six loops and
 * then the shared files, and records each file in the summary.
 */
#include "tools/datakit/engine_sound_writer.h"

#include <cmath>
#include <numbers>

#include "tools/datakit/wave_writer.h"

namespace datakit
{

namespace
{
constexpr int16_t kAmplitude = 8000;
// 10 ms fades keep the one-shot sounds' ends free of clicks.
constexpr size_t kFade = kEngineSoundRate / 100;
} // namespace

std::string EngineLoopName(int set, int loop)
{
    // For example, set 0, loop 0 gives "ORIBAN/FS-ORI.WAV".
    return std::string(kEngineSetFolders[set]) + "/" + kEngineLoopPrefixes[loop] + "-" +
           kEngineSetSuffixes[set] + ".WAV";
}

std::vector<int16_t> EngineSoundSamples(double hertz, size_t frames, bool loop)
{
    std::vector<int16_t> samples = Tone(hertz, frames, kEngineSoundRate, kAmplitude);
    if (loop)
        return samples;
    // Limiting the fade to half the frames keeps the fade-in and fade-out from overlapping on
    // short sounds.
    for (size_t i = 0; i < kFade && i < frames / 2; ++i)
    {
        // The gain rises from 0 at i = 0 toward 1 over kFade = 110 frames; frame 55 gets 0.5.
        const double gain = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / kFade);
        samples[i] = static_cast<int16_t>(std::lround(samples[i] * gain));
        samples[frames - 1 - i] = static_cast<int16_t>(std::lround(samples[frames - 1 - i] * gain));
    }
    return samples;
}

void WriteEngineSounds(InstallSummary& summary, const std::filesystem::path& gameDir)
{
    const std::filesystem::path dir = gameDir / "sounds" / "car";
    MakeDirectory(summary, dir);
    for (int set = 0; set < kEngineSets; ++set)
    {
        MakeDirectory(summary, dir / kEngineSetFolders[set]);
        for (int loop = 0; loop < kEngineLoops; ++loop)
        {
            const std::filesystem::path file = dir / EngineLoopName(set, loop);
            WriteWaveFile(file,
                          EngineSoundSamples(EngineLoopHertz(set, loop), kEngineLoopFrames, true),
                          kEngineSoundRate);
            summary.files.push_back(file);
        }
    }
    for (const SharedEngineSound& sound : kSharedEngineSounds)
    {
        const std::filesystem::path file = dir / sound.name;
        WriteWaveFile(file, EngineSoundSamples(sound.hertz, sound.frames, sound.loop),
                      kEngineSoundRate);
        summary.files.push_back(file);
    }
}

} // namespace datakit
