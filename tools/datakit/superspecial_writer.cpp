/*
 * Builds a two-lane super special on the demo road: both cars start side by side at the road's
 * start, and each lane gets a ghost replay made from data embedded in the program.
 * WriteSuperSpecialStage makes the country's folder and the stage's folder, finds the country's
 * conditions, and hands them to WriteSuperSpecialFiles. That writes the usual stage folder, then
 * the start positions and one ghost file for each lane and difficulty, collecting every path it
 * writes.
 */
#include "tools/datakit/superspecial_writer.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <system_error>

#include "tools/datakit/country_stages.h"
#include "tools/datakit/file_io.h"
#include "tools/datakit/replay_writer.h"
#include "tools/datakit/stage_writer.h"
#include "tools/datakit/dkpr_writer.h"

namespace datakit::embedded
{
extern const uint8_t kSuperSpecialLSnapshot[], kSuperSpecialRSnapshot[];
extern const size_t kSuperSpecialLSnapshotSize, kSuperSpecialRSnapshotSize;
extern const uint8_t kSuperSpecialLRuns[], kSuperSpecialRRuns[];
extern const size_t kSuperSpecialLRunsSize, kSuperSpecialRRunsSize;
} // namespace datakit::embedded

namespace datakit
{

namespace
{

// Every lane accessor below calls this first, so a lane outside 0 to kSuperSpecialLanes - 1 throws
// Error before any embedded array is indexed.
void CheckLane(int lane)
{
    if (lane < 0 || lane >= kSuperSpecialLanes)
        throw Error("no super special lane " + std::to_string(lane));
}

} // namespace

double SuperSpecialLaneAcross(int lane)
{
    CheckLane(lane);
    // Lane 0 lies on the -x side of the centre line and every other valid lane on the +x side, the
    // same distance out.
    return lane == 0 ? -kSuperSpecialLaneAcross : kSuperSpecialLaneAcross;
}

StartSet SuperSpecialStartSet()
{
    return SuperSpecialStartSet(DemoRoad());
}

StartSet SuperSpecialStartSet(const StageRoad& road)
{
    // Both lanes start at the same z and differ only in their offset across the road.
    const StagePoint start = road.CentreLine(road.StartZ());
    StartSet set;
    for (int lane = 0; lane < kSuperSpecialLanes; ++lane)
    {
        set[lane] = Roadside(road, road.StartZ(), SuperSpecialLaneAcross(lane));
        // These angles are assigned after Roadside, so they replace whatever it set; the cars face
        // along the centre line's heading at the start.
        set[lane].angles = {0, HeadingAngle(start.dx, start.dz), 0};
    }
    return set;
}

std::span<const uint8_t> SuperSpecialGhostSnapshot(int lane)
{
    CheckLane(lane);
    return lane == 0 ? std::span<const uint8_t>(embedded::kSuperSpecialLSnapshot,
                                                embedded::kSuperSpecialLSnapshotSize)
                     : std::span<const uint8_t>(embedded::kSuperSpecialRSnapshot,
                                                embedded::kSuperSpecialRSnapshotSize);
}

std::string_view SuperSpecialGhostRuns(int lane)
{
    CheckLane(lane);
    const uint8_t* bytes = lane == 0 ? embedded::kSuperSpecialLRuns : embedded::kSuperSpecialRRuns;
    const size_t size =
        lane == 0 ? embedded::kSuperSpecialLRunsSize : embedded::kSuperSpecialRRunsSize;
    // The view points straight at the embedded bytes, so it stays valid for the whole run.
    return {reinterpret_cast<const char*>(bytes), size};
}

std::vector<uint8_t> SuperSpecialGhost(int lane)
{
    CheckLane(lane);
    // A lane's ghost is built from the other lane's recording: lane 0 gets lane 1's data and lane
    // 1 gets lane 0's.
    const int other = 1 - lane;
    const std::span<const uint8_t> snapshot = SuperSpecialGhostSnapshot(other);
    // The ghost drives the computer's car, car 1.
    return FormatReplay({snapshot.begin(), snapshot.end()},
                        ParseReplayRuns(SuperSpecialGhostRuns(other)), 1);
}

std::vector<std::filesystem::path> WriteSuperSpecialFiles(const std::filesystem::path& dir,
                                                          const std::string& stem,
                                                          const StageConditions& conditions)
{
    std::vector<std::filesystem::path> files = WriteStageFolder(dir, stem, DemoRoad(), conditions);
    // Writing and recording a path in one step keeps the returned list in step with what is on
    // disk.
    const auto add = [&](const std::string& name, const std::vector<uint8_t>& bytes)
    {
        WriteDataFile(dir / name, bytes);
        files.push_back(dir / name);
    };
    add(stem + ".csp", FormatStartPositions({SuperSpecialStartSet()}));
    for (int lane = 0; lane < kSuperSpecialLanes; ++lane)
    {
        const std::vector<uint8_t> ghost = SuperSpecialGhost(lane);
        // The same ghost bytes are written once for each difficulty, and only the difficulty
        // letter in the name changes.
        for (char difficulty : kSuperSpecialDifficulties)
            add(stem + kSuperSpecialLaneLetters[lane] + "1" + difficulty + ".SSR", ghost);
    }
    return files;
}

void WriteSuperSpecialStage(InstallSummary& summary, const std::filesystem::path& gameDir,
                            const std::string& code)
{
    const std::filesystem::path country = gameDir / code;
    const std::filesystem::path dir = country / std::to_string(kSuperSpecialStage);
    for (const std::filesystem::path& made : {country, dir})
    {
        std::error_code ec;
        std::filesystem::create_directories(made, ec);
        // A path that exists but is not a directory is refused as well.
        if (ec || !std::filesystem::is_directory(made))
            throw Error("cannot create directory " + made.string());
        summary.directories.push_back(made);
    }
    // The code's position in kCountryCodes selects its conditions; an unknown code throws only
    // after both folders have been made.
    const auto index = std::find(std::begin(kCountryCodes), std::end(kCountryCodes), code);
    if (index == std::end(kCountryCodes))
        throw Error("no country " + code);
    const StageConditions conditions = CountryStageConditions(
        static_cast<int>(index - std::begin(kCountryCodes)), kSuperSpecialStage);
    for (std::filesystem::path& file :
         WriteSuperSpecialFiles(dir, code + std::to_string(kSuperSpecialStage), conditions))
        summary.files.push_back(std::move(file));
}

} // namespace datakit
