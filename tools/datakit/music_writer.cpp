#include "tools/datakit/music_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace datakit
{

namespace
{

constexpr int kBeats = kMusicBars * kMusicBeatsPerBar;
constexpr size_t kFrames = static_cast<size_t>(kBeats) * kMusicFramesPerBeat;

// Each section's four chords, two bars each, as the root's MIDI note and minor or major.
struct Chord
{
    int root;
    bool minor;
};
constexpr std::array<std::array<Chord, 4>, 4> kSections = {{
    // A: A minor, F, C, G.
    {{{57, true}, {53, false}, {48, false}, {55, false}}},
    // B: D minor, A minor, F, E (the turn back to A).
    {{{50, true}, {57, true}, {53, false}, {52, false}}},
    // A again.
    {{{57, true}, {53, false}, {48, false}, {55, false}}},
    // Closing: F, G, E minor, E (leading back to the start).
    {{{53, false}, {55, false}, {52, true}, {52, false}}},
}};

// The melodies, a note a beat over two bars (8 beats), as steps of the chord's scale from its
// root (0 the root, 2 the third, 4 the fifth, 7 the octave; -1 a rest). Each section takes its
// four two-bar phrases from its own row.
constexpr int kRest = -1;
constexpr std::array<std::array<std::array<int, 8>, 4>, 4> kPhrases = {{
    {{{4, 2, 4, 7, 6, 4, 2, kRest},
      {0, 2, 4, 2, 4, 5, 4, kRest},
      {7, 6, 4, 2, 4, 2, 0, kRest},
      {4, 5, 6, 7, 6, 4, 1, kRest}}},
    {{{0, kRest, 2, 4, 5, 4, 2, 0},
      {4, kRest, 4, 6, 7, 6, 4, 2},
      {2, 4, 5, 7, 5, 4, 2, kRest},
      {6, 4, 2, 1, 0, kRest, 1, 2}}},
    {{{4, 2, 4, 7, 6, 4, 2, kRest},
      {0, 2, 4, 2, 4, 5, 4, kRest},
      {7, 6, 4, 2, 4, 2, 0, kRest},
      {4, 5, 6, 7, 6, 4, 1, kRest}}},
    {{{7, kRest, 4, kRest, 2, 4, 5, 4},
      {6, kRest, 4, kRest, 2, 4, 6, 7},
      {4, 2, 0, 2, 4, kRest, 2, kRest},
      {1, 2, 3, 4, 6, kRest, 4, kRest}}},
}};

constexpr int kMajorSteps[8] = {0, 2, 4, 5, 7, 9, 11, 12};
constexpr int kMinorSteps[8] = {0, 2, 3, 5, 7, 8, 10, 12};

double Hertz(int nNote)
{
    return 440.0 * std::pow(2.0, (nNote - 69) / 12.0);
}

const Chord& ChordOfBeat(int nBeat)
{
    const int nBar = nBeat / kMusicBeatsPerBar;
    return kSections[nBar / 8][(nBar % 8) / 2];
}

// A soft-edged waveform: the fundamental with a little of its second and third harmonics.
double Voice(double phase, double second, double third)
{
    const double w = 2.0 * std::numbers::pi * phase;
    return std::sin(w) + second * std::sin(2.0 * w) + third * std::sin(3.0 * w);
}

// A rise over `attack` frames and an exponential fall with time constant `decay` frames.
double Envelope(size_t t, double attack, double decay)
{
    const double rise = std::min(1.0, static_cast<double>(t) / attack);
    return rise * std::exp(-static_cast<double>(t) / decay);
}

// The engine's sort of noise: xorshift32 from a fixed seed, the same on every machine.
struct NoiseSource
{
    uint32_t state = 0x2545F491u;
    double Next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(static_cast<int32_t>(state >> 16) - 32768) / 32768.0;
    }
};

} // namespace

int FrontEndMusicMelodyNote(int nBeat)
{
    if (nBeat < 0 || nBeat >= kBeats)
        return 0;
    const int nBar = nBeat / kMusicBeatsPerBar;
    const int nSection = nBar / 8;
    const int nStep = kPhrases[nSection][(nBar % 8) / 2][nBeat % 8];
    if (nStep == kRest)
        return 0;
    const Chord& chord = ChordOfBeat(nBeat);
    const int* pSteps = chord.minor ? kMinorSteps : kMajorSteps;
    // The melody sits an octave above the chords; the repeat of A another octave up.
    return chord.root + 12 + (nSection == 2 ? 12 : 0) + pSteps[nStep];
}

std::vector<int16_t> FrontEndMusic()
{
    std::vector<double> mix(kFrames, 0.0);
    const double rate = kMusicRate;
    const size_t beat = kMusicFramesPerBeat;
    NoiseSource noise;

    for (int nBeat = 0; nBeat < kBeats; ++nBeat)
    {
        const size_t start = static_cast<size_t>(nBeat) * beat;
        const int nBar = nBeat / kMusicBeatsPerBar;
        const int nSection = nBar / 8;
        const int nInBar = nBeat % kMusicBeatsPerBar;
        const Chord& chord = ChordOfBeat(nBeat);
        const int* pSteps = chord.minor ? kMinorSteps : kMajorSteps;

        // Chords: the triad held for the beat, softly, with a slow swell; thinner in the
        // closing section's last bars.
        const double chordLevel = nSection == 3 && nBar >= 30 ? 0.05 : 0.08;
        for (int nStep : {0, 2, 4})
        {
            const double f = Hertz(chord.root + pSteps[nStep]);
            for (size_t t = 0; t < beat; ++t)
                mix[start + t] += chordLevel * Envelope(t, 400.0, 3.0 * beat) *
                                  Voice(f * static_cast<double>(start + t) / rate, 0.3, 0.1);
        }

        // Bass: the root on each beat, the fifth on the off-beats of sections B and closing.
        {
            const int nBass = chord.root - 12 + ((nSection % 2 == 1 && nInBar % 2 == 1) ? 7 : 0);
            const double f = Hertz(nBass);
            for (size_t t = 0; t < beat; ++t)
                mix[start + t] += 0.22 * Envelope(t, 80.0, 0.6 * beat) *
                                  Voice(f * static_cast<double>(t) / rate, 0.5, 0.25);
        }

        // Melody: one note a beat, plucked; the first bars of the tune leave it out so that
        // the beat comes in first.
        if (const int nNote = FrontEndMusicMelodyNote(nBeat); nNote != 0 && nBar >= 2)
        {
            const double f = Hertz(nNote);
            for (size_t t = 0; t < beat; ++t)
                mix[start + t] += 0.2 * Envelope(t, 60.0, 0.45 * beat) *
                                  Voice(f * static_cast<double>(t) / rate, 0.4, 0.2);
        }

        // The beat: a kick on beats 1 and 3 (and 4 in section B), a snare on 2 and 4, hats on
        // the half beats; the opening two bars have the kick alone.
        const bool boKick = nInBar % 2 == 0 || (nSection == 1 && nInBar == 3);
        if (boKick)
        {
            double phase = 0.0;
            for (size_t t = 0; t < beat / 2; ++t)
            {
                const double f = 50.0 + 90.0 * std::exp(-static_cast<double>(t) / 600.0);
                phase += f / rate;
                mix[start + t] +=
                    0.45 * Envelope(t, 20.0, 1800.0) * std::sin(2.0 * std::numbers::pi * phase);
            }
        }
        if (nBar >= 2 && nInBar % 2 == 1)
            for (size_t t = 0; t < beat / 2; ++t)
                mix[start + t] += 0.16 * Envelope(t, 10.0, 1400.0) * noise.Next();
        if (nBar >= 2)
            for (size_t half : {size_t{0}, beat / 2})
            {
                double last = 0.0;
                for (size_t t = 0; t < beat / 8; ++t)
                {
                    // The noise less its last value: the high end alone.
                    const double n = noise.Next();
                    mix[start + half + t] += 0.05 * Envelope(t, 5.0, 300.0) * (n - last);
                    last = n;
                }
            }
    }

    // Out at 16 bits, the loudest point at about three quarters of full scale, and the last
    // few milliseconds fading to silence so that the loop joins without a click.
    double peak = 0.0;
    for (double v : mix)
        peak = std::max(peak, std::abs(v));
    const double gain = peak > 0.0 ? 24000.0 / peak : 0.0;
    std::vector<int16_t> samples(kFrames);
    constexpr size_t kFade = 256;
    for (size_t i = 0; i < kFrames; ++i)
    {
        double v = mix[i] * gain;
        if (i < kFade)
            v *= static_cast<double>(i) / kFade;
        if (kFrames - 1 - i < kFade)
            v *= static_cast<double>(kFrames - 1 - i) / kFade;
        samples[i] = static_cast<int16_t>(std::lround(std::clamp(v, -32767.0, 32767.0)));
    }
    return samples;
}

} // namespace datakit
