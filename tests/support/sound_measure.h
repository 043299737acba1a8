// Measures of what a mix sounds like, for tests that listen: the sound a run wrote
// (DEZOR_AUDIO_OUT, 16-bit stereo) as mono frames, ticks of it, its level, its strength at a
// frequency and its strongest frequency within a band.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace sound
{

inline uint32_t Little(const std::string& bytes, size_t at, int size)
{
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return v;
}

// The frames of a 16-bit stereo WAV file at the rate, each the mean of its two sides; nothing
// when the file is not such a file.
inline std::vector<double> ReadStereoAsMono(const std::string& path, uint32_t rate)
{
    constexpr size_t kHeader = 44;
    const std::string b = ReadWholeFile(path);
    if (b.size() < kHeader || b.compare(0, 4, "RIFF") != 0 || b.compare(36, 4, "data") != 0 ||
        Little(b, 22, 2) != 2 || Little(b, 24, 4) != rate || Little(b, 34, 2) != 16)
        return {};
    const size_t bytes = std::min<size_t>(Little(b, 40, 4), b.size() - kHeader);
    std::vector<double> mono;
    for (size_t at = kHeader; at + 4 <= kHeader + bytes; at += 4)
        mono.push_back(
            (static_cast<int16_t>(Little(b, at, 2)) + static_cast<int16_t>(Little(b, at + 2, 2))) /
            2.0);
    return mono;
}

// The frames of ticks [firstTick, firstTick + ticks), those the sound holds.
inline std::vector<double> TickFrames(const std::vector<double>& sound, int firstTick, int ticks,
                                      size_t framesPerTick)
{
    const size_t from = std::min(sound.size(), static_cast<size_t>(firstTick) * framesPerTick);
    const size_t to = std::min(sound.size(), from + static_cast<size_t>(ticks) * framesPerTick);
    return {sound.begin() + static_cast<std::ptrdiff_t>(from),
            sound.begin() + static_cast<std::ptrdiff_t>(to)};
}

inline double Rms(const std::vector<double>& frames)
{
    double sum = 0;
    for (double v : frames)
        sum += v * v;
    return frames.empty() ? 0 : std::sqrt(sum / static_cast<double>(frames.size()));
}

// The frames' strength at a frequency, under a Hann window.
inline double PowerAt(const std::vector<double>& frames, double hertz, double rate)
{
    const double kTwoPi = 6.283185307179586;
    const double n = static_cast<double>(frames.size());
    double re = 0, im = 0;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(i) / n);
        const double phase = kTwoPi * hertz * static_cast<double>(i) / rate;
        re += w * frames[i] * std::cos(phase);
        im -= w * frames[i] * std::sin(phase);
    }
    return (re * re + im * im) / (n * n);
}

// The frames' strongest frequency between lo and hi hertz: the peak of their spectrum under a
// Hann window (zero-padded to at least 8,192 points), placed between bins by the parabola
// through the peak and its neighbours. 0 for no frames.
inline double PitchBetween(const std::vector<double>& frames, double lo, double hi, double rate)
{
    if (frames.empty())
        return 0;
    size_t n = 8192;
    while (n < frames.size())
        n *= 2;
    const double kTwoPi = 6.283185307179586;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < frames.size(); ++i)
        a[i] = frames[i] * (0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(i) /
                                                 static_cast<double>(frames.size())));
    // Radix-2, in place.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const std::complex<double> w = std::polar(1.0, -kTwoPi / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> t = 1;
            for (size_t k = 0; k < len / 2; ++k, t *= w)
            {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * t;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    const double bin = rate / static_cast<double>(n);
    const size_t first = std::max<size_t>(1, static_cast<size_t>(lo / bin));
    const size_t last = std::min(n / 2 - 1, static_cast<size_t>(hi / bin) + 1);
    size_t best = first;
    for (size_t k = first; k <= last; ++k)
        if (std::abs(a[k]) > std::abs(a[best]))
            best = k;
    const double l = std::abs(a[best - 1]), m = std::abs(a[best]), r = std::abs(a[best + 1]);
    const double d = l - 2 * m + r;
    const double shift = d != 0 ? 0.5 * (l - r) / d : 0;
    return (static_cast<double>(best) + shift) * bin;
}

} // namespace sound
