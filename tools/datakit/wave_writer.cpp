/*
 * Builds 16-bit PCM WAVE files and the plain sounds that go into them. FormatWaveFile checks the
 * format, writes the 44-byte header and the samples, then pads with the silent tail. WriteWaveFile
 * stores those bytes as a data file. Tone, SoftTone and Noise make the sample buffers to pass in.
 */
#include "tools/datakit/wave_writer.h"
#include "tools/datakit/dkpr_writer.h"

#include <algorithm>
#include <cmath>

namespace datakit
{

namespace
{

} // namespace

std::vector<uint8_t> FormatWaveFile(std::span<const int16_t> samples, uint32_t rate, int channels)
{
    if (rate != 11025 && rate != 22050)
        throw Error("a sound file is 11,025 or 22,050 Hz, not " + std::to_string(rate));
    if (channels != 1 && channels != 2)
        throw Error("a sound file is mono or stereo");
    if (samples.size() % static_cast<size_t>(channels) != 0)
        throw Error("a stereo sound needs a sample for each side");
    // The data size counts the silent tail. The limit keeps the whole file, 44 + dataBytes, within
    // 0x7FFFFFFF, so the 32-bit sizes below cannot wrap. For example, 1,000 mono samples give
    // 2,100 data bytes and a RIFF size of 2,136.
    uint64_t dataBytes = samples.size() * 2 + kWaveTailSize;
    if (dataBytes > 0x7FFFFFFF - kWaveHeaderSize)
        throw Error("a sound file this long cannot be written");
    uint32_t blockAlign = static_cast<uint32_t>(channels) * 2;
    std::vector<uint8_t> out;
    out.reserve(kWaveHeaderSize + dataBytes);
    AppendTag(out, "RIFF");
    AppendLittleEndian(out, static_cast<uint32_t>(36 + dataBytes), 4);
    AppendTag(out, "WAVE");
    AppendTag(out, "fmt ");
    AppendLittleEndian(out, 16, 4);
    AppendLittleEndian(out, 1, 2);
    AppendLittleEndian(out, static_cast<uint32_t>(channels), 2);
    AppendLittleEndian(out, rate, 4);
    // Bytes a second: 22,050 Hz stereo has a 4-byte block, so 88,200.
    AppendLittleEndian(out, rate * blockAlign, 4);
    AppendLittleEndian(out, blockAlign, 2);
    AppendLittleEndian(out, 16, 2);
    AppendTag(out, "data");
    AppendLittleEndian(out, static_cast<uint32_t>(dataBytes), 4);
    for (int16_t sample : samples)
        AppendLittleEndian(out, static_cast<uint16_t>(sample), 2);
    out.resize(out.size() + kWaveTailSize, 0);
    return out;
}

void WriteWaveFile(const std::filesystem::path& path, std::span<const int16_t> samples,
                   uint32_t rate, int channels)
{
    WriteDataFile(path, FormatWaveFile(samples, rate, channels));
}

std::vector<int16_t> Tone(double hertz, size_t frames, uint32_t rate, int16_t amplitude)
{
    std::vector<int16_t> samples(frames);
    constexpr double kTwoPi = 6.28318530717958647692;
    for (size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<int16_t>(
            std::lround(amplitude * std::sin(kTwoPi * hertz * static_cast<double>(i) / rate)));
    return samples;
}

std::vector<int16_t> SoftTone(double hertz, size_t frames, uint32_t rate, int16_t amplitude,
                              size_t maxFade)
{
    std::vector<int16_t> tone = Tone(hertz, frames, rate, amplitude);
    // Integer scaling by i / fade ramps both ends alike and silences the first and last frames.
    // With fewer than 4 frames fade is 0 and the tone stays as it is. 1,000 frames with maxFade
    // 400 fade over 250 at each end.
    const size_t fade = std::min<size_t>(maxFade, frames / 4);
    for (size_t i = 0; i < fade; ++i)
    {
        tone[i] = static_cast<int16_t>(tone[i] * static_cast<int>(i) / static_cast<int>(fade));
        tone[frames - 1 - i] = static_cast<int16_t>(tone[frames - 1 - i] * static_cast<int>(i) /
                                                    static_cast<int>(fade));
    }
    return tone;
}

std::vector<int16_t> Noise(size_t frames, int16_t amplitude, uint32_t seed)
{
    std::vector<int16_t> samples(frames);
    // Under xorshift a zero state stays zero forever, so seed 0 starts from 1.
    uint32_t state = seed != 0 ? seed : 1;
    for (size_t i = 0; i < frames; ++i)
    {
        // xorshift32: the same noise on every machine.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The top 16 bits less 32,768 span -32,768 to 32,767. Scaled by amplitude / 32,768, the
        // sample stays within ±amplitude, and the product fits in 32 bits.
        int32_t centred = static_cast<int32_t>(state >> 16) - 32768;
        samples[i] = static_cast<int16_t>(centred * amplitude / 32768);
    }
    return samples;
}

} // namespace datakit
