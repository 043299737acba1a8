// The super special stage: the seventh stage of the demo country, "NZ\\7\\NZ7" under the game
// root, and of the countries of the super special set (the same stage under their stems), which
// the game races as two lanes side by side. Its road is the demo stage's, 9.0 wide, and
// the two lanes are its halves: lane L left of the centre line (towards -x at the start), lane
// R right of it, each car starting 2.25 from the centre line at z = 22 facing up the road; both
// lanes run to the demo stage's finish line.
//
//   NZ7.*            the demo stage's files under the stem NZ7 (see WriteDemoCountryStage)
//   NZ7.csp          one start set: lane L's car first, lane R's second
//   NZ7<lane>1<difficulty>.SSR
//                    the lane ghosts, a replay file each (see replay_writer.h): the opponent of a
//                    player on lane <lane> (L or R), who drives the computer's car (car 1) on the
//                    other lane from its start to the finish; difficulties N, I and E (the three
//                    difficulties share one drive)
//
// The ghosts' drives are tools/datakit/golden/superspecial_<lane>.snapshot and .runs, built into
// the program. They were recorded by the game: tests/integration/superspecial_run_test.cpp run
// with DEZOR_UPDATE_GOLDEN=1 plans a drive that keeps to the lane (dezor_drive_plan with the
// lane's offset) on the demo stage NZ1 with the lane's start as its first start position, runs
// the game on it with DEZOR_RANDOM_SEED=1 and DEZOR_REPLAY_OUT, and keeps the player's recorder
// (the car's snapshot at the start signal and its controls from there).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/datakit/install.h"
#include "tools/datakit/trackcam_writer.h"

namespace datakit
{

struct StageRoad;

// The stage's number in the demo country (1-based; the game's stage index 6).
inline constexpr int kSuperSpecialStage = 7;
// Each lane's cars keep this far from the centre line.
inline constexpr double kSuperSpecialLaneAcross = 2.25;
inline constexpr int kSuperSpecialLanes = 2;
inline constexpr char kSuperSpecialLaneLetters[kSuperSpecialLanes] = {'L', 'R'};
inline constexpr char kSuperSpecialDifficulties[3] = {'N', 'I', 'E'};

// The lane's offset from the centre line: negative for lane 0 (L), positive for lane 1 (R).
double SuperSpecialLaneAcross(int lane);
// The start set: lane L's car (first) and lane R's (second); on the demo road, or on another.
StartSet SuperSpecialStartSet();
StartSet SuperSpecialStartSet(const StageRoad& road);

// The recorded drive along lane `lane` (0 L, 1 R); throws Error for another lane.
std::span<const uint8_t> SuperSpecialGhostSnapshot(int lane);
std::string_view SuperSpecialGhostRuns(int lane);
// The ghost file of lane `lane`, the opponent of a player on it: the other lane's drive as a
// replay of car 1.
std::vector<uint8_t> SuperSpecialGhost(int lane);

// The stage's files, "<stem>.*" and its ghosts in `dir` (which must exist): the demo stage's
// folder (install.h), the start set and the ghosts. Returns the files written; throws Error on
// failure. Safe to run for several folders at once.
std::vector<std::filesystem::path> WriteSuperSpecialFiles(const std::filesystem::path& dir,
                                                          const std::string& stem,
                                                          const StageConditions& conditions);

// Writes the stage as the seventh of the country whose folder code is `code`,
// "<code>\\7\\<code>7" under the game root gameDir. Throws Error on failure.
void WriteSuperSpecialStage(InstallSummary& summary, const std::filesystem::path& gameDir,
                            const std::string& code = "NZ");

} // namespace datakit
