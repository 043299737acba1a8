// The podium stage of each country, "<code>\\8\\<code>8" under the game root (New Zealand's
// "NZ\\8\\NZ8" below, the others' with the country stages), which the game loads when the
// end-of-stage screens send it to the podium after a rally of that country. The game plays three
// short replays there, third place's first, then names the three best placed drivers.
//
//   NZ8.*            the demo stage's files under the stem NZ8 (see WriteDemoCountryStage)
//   NZ8.csp          the demo stage's start positions
//   NZ81.REP, NZ82.REP, NZ83.REP
//                    the replays of first, second and third place (see replay_writer.h): car 0
//                    driving the opening of the demo drive from the start signal, for 200, 150
//                    and 100 ticks
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/datakit/install.h"

namespace datakit
{

// The stage's number in the demo country (1-based), and its replays.
inline constexpr int kPodiumStage = 8;
inline constexpr int kPodiumReplays = 3;
// How long each place's replay plays, in ticks, first place's first.
inline constexpr int kPodiumReplayTicks[kPodiumReplays] = {200, 150, 100};

// The replay file of place `place` (0 first, to 2); throws Error for another.
std::vector<uint8_t> PodiumReplay(int place);

// The start positions and the places' replays beside a stage folder's files in dir (which must
// exist): "<stem>.csp" and "<stem>1.REP" to "<stem>3.REP". Returns the files written; throws
// Error on failure. Safe to run for several folders at once.
std::vector<std::filesystem::path> WritePodiumFiles(const std::filesystem::path& dir,
                                                    const std::string& stem);

// Writes the demo country's podium stage, its folder and files, under the game root gameDir and
// lists them in the summary; throws Error on failure.
void WritePodiumStage(InstallSummary& summary, const std::filesystem::path& gameDir);

} // namespace datakit
