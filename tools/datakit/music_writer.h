// The front end's music, made here: 32 bars at 120 beats a minute (64 seconds, 22,050 Hz
// mono), a melody over chords, a bass line and a beat. Four sections of eight bars (A, B, A
// with its melody an octave up, and a closing section) change the chords, the melody and the
// beat over the minute; the last bar leads back to the first, so the loop joins cleanly.
#pragma once

#include <cstdint>
#include <vector>

namespace datakit
{

inline constexpr uint32_t kMusicRate = 22050;
inline constexpr int kMusicBars = 32;
inline constexpr int kMusicBeatsPerBar = 4;
// 120 beats a minute: half a second a beat.
inline constexpr uint32_t kMusicFramesPerBeat = kMusicRate / 2;

std::vector<int16_t> FrontEndMusic();

// The melody's note (a MIDI note number, 0 for a rest) on each beat of the tune, for tests that
// check it changes over the minute.
int FrontEndMusicMelodyNote(int nBeat);

} // namespace datakit
