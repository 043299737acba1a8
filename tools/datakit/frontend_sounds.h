// The menus' samples under the front end's disc root (sounds/<file>), in sample number order:
// 22,050 Hz, 16 bits, mono, each one pure tone of its own pitch with a short fade at both ends,
// so that whoever listens can tell by pitch alone which sample played. The pitches stand at
// least 8 % apart from each other and from the notes of the front end's music.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/datakit/frontend_art.h"

namespace datakit
{

inline constexpr int kMenuSamples = 19;
inline constexpr uint32_t kMenuSampleRate = 22050;
inline constexpr const char* kMenuSampleFiles[kMenuSamples] = {
    "WHEEL.WAV",    "UPDOWN.WAV",   "LEFTRIGH.WAV", "FORWARD.WAV",  "BACKWARD.WAV",
    "BOXMOVE.WAV",  "CHEAT_E.WAV",  "SECRET_E.WAV", "CHEAT_F.WAV",  "SECRET_F.WAV",
    "CHEAT_G.WAV",  "SECRET_G.WAV", "CHEAT_I.WAV",  "SECRET_I.WAV", "CHEAT_S.WAV",
    "SECRET_S.WAV", "COMPO.WAV",    "CHEATON.WAV",  "CHEATOFF.WAV"};
inline constexpr double kMenuSampleHertz[kMenuSamples] = {780,  944,  1142, 1382, 644,  532, 484,
                                                          1672, 586,  1840, 709,  2024, 858, 2226,
                                                          1038, 1520, 1256, 396,  360};
// How long each sample sounds, in milliseconds: short ticks for moves, longer jingles for the
// cheats, secrets and codes.
inline constexpr int kMenuSampleMilliseconds[kMenuSamples] = {
    120, 100, 100, 180, 180, 250, 800, 800, 800, 800, 800, 800, 800, 800, 800, 800, 1000, 800, 400};

// The samples' files.
std::vector<FrontEndFile> FrontEndSampleFiles();

} // namespace datakit
