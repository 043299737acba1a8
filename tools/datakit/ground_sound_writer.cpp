/*
 * Generates the game's tyre, crowd and weather sounds as WAV files under the game directory and
 * records each written path in the summary. WriteGroundSounds first creates the three target
 * directories, then walks kGroundSoundSurfaces kind by kind. Rolling kinds get band-limited noise
 * from NoiseAt, with a running seed so no two noise files match; skid kinds get pure tones. The
 * crowd, special and thunder samples are pure tones, and rain and wet tyres are noise. Every file
 * passes through Write, so summary.files lists them in the order they were written.
 */
#include "tools/datakit/ground_sound_writer.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/datakit/wave_writer.h"

namespace fs = std::filesystem;

namespace datakit
{

namespace
{

constexpr uint32_t kRate = kGroundSoundRate;
constexpr size_t kLoopFrames = kGroundLoopFrames;
constexpr int16_t kAmplitude = 12000;
constexpr size_t kFade = 400;
// Frames that settle the resonator before the noise is kept.
constexpr size_t kSettle = 8000;

// White noise through a two-pole resonator at the pitch: a narrow band of noise around it,
// scaled to the amplitude.
std::vector<int16_t> NoiseAt(double hertz, size_t frames, uint32_t seed)
{
    // Asks for kSettle extra frames so that exactly `frames` remain after the start-up frames are
    // dropped below.
    const std::vector<int16_t> white = Noise(frames + kSettle, 16000, seed);
    const double kTwoPi = 6.283185307179586;
    const double r = 0.999;
    // The recurrence y[i] = x[i] + c y[i-1] - r^2 y[i-2] puts two poles at radius r and angle 2 pi
    // hertz / rate, so it passes a narrow band around the pitch. For 1,000 Hz at 11,025 Hz: angle
    // 0.570 rad, cos 0.842, c = 1.682.
    const double c = 2.0 * r * std::cos(kTwoPi * hertz / kRate);
    std::vector<double> y(white.size());
    // Starting at 1.0 keeps the division below well defined even if the filtered noise is silent.
    // Only the kept frames raise the peak, so the loudest kept frame lands exactly on
    // +-kAmplitude.
    double peak = 1.0;
    for (size_t i = 0; i < white.size(); ++i)
    {
        const double y1 = i > 0 ? y[i - 1] : 0.0, y2 = i > 1 ? y[i - 2] : 0.0;
        y[i] = white[i] + c * y1 - r * r * y2;
        if (i >= kSettle)
            peak = std::max(peak, std::abs(y[i]));
    }
    // The first frames settle the resonator and are dropped.
    std::vector<int16_t> out(frames);
    for (size_t i = 0; i < frames; ++i)
        out[i] = static_cast<int16_t>(std::lround(y[i + kSettle] / peak * kAmplitude));
    return out;
}

// The one place that writes a file, so nothing is written without also being listed in the
// summary.
void Write(InstallSummary& summary, const fs::path& file, const std::vector<int16_t>& samples,
           int channels = 1)
{
    WriteWaveFile(file, samples, kRate, channels);
    summary.files.push_back(file);
}

} // namespace

void WriteGroundSounds(InstallSummary& summary, const fs::path& gameDir)
{
    const fs::path surfaces = gameDir / "sounds" / "newsurfs";
    const fs::path crowd = gameDir / "sounds" / "crowd";
    const fs::path weather = gameDir / "sounds" / "weather";
    for (const fs::path& dir : {surfaces, crowd, weather})
        MakeDirectory(summary, dir);
    // Each rolling file takes the next seed. The surface table has 48 rolling files, so they use
    // 7001 to 7048 and never reach the fixed 7901 and 7902 used for rain and wet tyres.
    uint32_t seed = 7001;
    for (const GroundSoundSurface& s : kGroundSoundSurfaces)
        for (int kind = 0; kind < 4; ++kind)
            for (int i = 0; i < s.counts[kind]; ++i)
            {
                const double hertz = GroundSoundHertz(s.id, kind, i);
                // Names follow "<id>_<letters><index>.wav", for example surface 2, kind inside,
                // index 0 gives "2_i0.wav". The pitch comes from GroundSoundHertz, whose numbering
                // order differs from this loop's kind order.
                const std::string name = std::to_string(s.id) + "_" + kGroundKindLetters[kind] +
                                         std::to_string(i) + ".wav";
                const bool rolling = kind == kGroundInside || kind == kGroundOutside;
                Write(summary, surfaces / name,
                      rolling ? NoiseAt(hertz, kLoopFrames, seed++)
                              : Tone(hertz, kLoopFrames, kRate, kAmplitude));
            }
    Write(summary, crowd / "crowd.wav", Tone(kCrowdHertz, kLoopFrames, kRate, kAmplitude));
    // The special sample is read as stereo: the tone on both sides.
    const std::vector<int16_t> abduct = SoftTone(kAbductHertz, kRate / 2, kRate, kAmplitude, kFade);
    // Interleaves each mono sample twice (left, right) to build the two-channel frames.
    std::vector<int16_t> stereo;
    for (int16_t v : abduct)
        stereo.insert(stereo.end(), {v, v});
    Write(summary, weather / "abduct.wav", stereo, 2);
    for (int i = 0; i < 2; ++i)
    {
        // kRate / 2 is 5,512 frames by integer division: half a second for each clap, and a full
        // second for each rumble.
        Write(summary, weather / ("clap" + std::to_string(i + 1) + ".wav"),
              SoftTone(kClapHertz[i], kRate / 2, kRate, kAmplitude, kFade));
        Write(summary, weather / ("rumble" + std::to_string(i + 1) + ".wav"),
              SoftTone(kRumbleHertz[i], kRate, kRate, kAmplitude, kFade));
    }
    Write(summary, weather / "rain_in.wav", NoiseAt(kRainHertz, kLoopFrames, 7901));
    Write(summary, weather / "wet_out.wav", NoiseAt(kWetHertz, kLoopFrames, 7902));
}

} // namespace datakit
