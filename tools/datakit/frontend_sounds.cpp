/*
 * Builds the menu samples in sample number order: each is a pure tone at its own pitch and length,
 * faded in and out by a raised-cosine gain over its first and last 10 ms, then stored as a WAV
 * file under sounds/.
 */
#include "tools/datakit/frontend_sounds.h"

#include <cmath>
#include <numbers>
#include <string>

#include "tools/datakit/wave_writer.h"

namespace datakit
{

std::vector<FrontEndFile> FrontEndSampleFiles()
{
    constexpr int16_t kAmplitude = 9000;
    // 10 ms fades keep the starts and ends free of clicks.
    constexpr size_t kFade = kMenuSampleRate / 100;
    std::vector<FrontEndFile> files;
    for (int k = 0; k < kMenuSamples; ++k)
    {
        // The fades touch the first and last 220 frames, so each length must give at least that
        // many; 120 ms gives 22050 × 120 / 1000 = 2646.
        const size_t frames =
            kMenuSampleRate * static_cast<size_t>(kMenuSampleMilliseconds[k]) / 1000;
        std::vector<int16_t> tone = Tone(kMenuSampleHertz[k], frames, kMenuSampleRate, kAmplitude);
        for (size_t i = 0; i < kFade; ++i)
        {
            const double gain = 0.5 - 0.5 * std::cos(std::numbers::pi * i / kFade);
            tone[i] = static_cast<int16_t>(std::lround(tone[i] * gain));
            tone[frames - 1 - i] = static_cast<int16_t>(std::lround(tone[frames - 1 - i] * gain));
        }
        files.push_back(
            {std::string("sounds/") + kMenuSampleFiles[k], FormatWaveFile(tone, kMenuSampleRate)});
    }
    return files;
}

} // namespace datakit
