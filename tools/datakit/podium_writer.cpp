/*
 * Builds the podium stage's files from the built-in demo drive. PodiumReplay cuts the demo drive's
 * parsed runs to the place's tick count and formats them with the demo snapshot. WritePodiumFiles
 * writes the start positions and one replay per place into a folder and returns their paths.
 * WritePodiumStage takes the stage folder WriteDemoCountryStage returns, adds the podium files to
 * it and lists each one in the summary.
 */
#include "tools/datakit/podium_writer.h"

#include <string>
#include <utility>

#include "tools/datakit/file_io.h"
#include "tools/datakit/image_writer.h"
#include "tools/datakit/replay_writer.h"
#include "tools/datakit/trackcam_writer.h"

namespace datakit
{

std::vector<uint8_t> PodiumReplay(int place)
{
    if (place < 0 || place >= kPodiumReplays)
        throw Error("no podium place " + std::to_string(place));
    // The demo drive's runs up to the place's length, the last one cut short.
    int left = kPodiumReplayTicks[place];
    std::vector<ReplayRun> runs;
    for (ReplayRun run : ParseReplayRuns(DemoDriveRuns()))
    {
        if (left <= 0)
            break;
        // Trims the run that crosses the limit: for place 2 (100 ticks), runs of 40, 50 and 30
        // become 40, 50 and 10, and the next pass stops with left at 0.
        if (run.ticks > left)
            run.ticks = left;
        left -= run.ticks;
        runs.push_back(run);
    }
    const std::span<const uint8_t> snapshot = DemoDriveSnapshot();
    return FormatReplay({snapshot.begin(), snapshot.end()}, runs);
}

std::vector<std::filesystem::path> WritePodiumFiles(const std::filesystem::path& dir,
                                                    const std::string& stem)
{
    std::vector<std::filesystem::path> files;
    const auto add = [&](const std::string& name, const std::vector<uint8_t>& bytes)
    {
        WriteImageFile(dir / name, bytes);
        files.push_back(dir / name);
    };
    add(stem + ".csp", FormatStartPositions(DemoStartPositions()));
    for (int place = 0; place < kPodiumReplays; ++place)
        add(stem + std::to_string(place + 1) + ".REP", PodiumReplay(place));
    return files;
}

void WritePodiumStage(InstallSummary& summary, const std::filesystem::path& gameDir)
{
    const std::filesystem::path dir = WriteDemoCountryStage(summary, gameDir, kPodiumStage);
    // With kPodiumStage 8 the stem is "NZ8", giving NZ8.csp and NZ81.REP to NZ83.REP.
    for (std::filesystem::path& file : WritePodiumFiles(dir, "NZ" + std::to_string(kPodiumStage)))
        summary.files.push_back(std::move(file));
}

} // namespace datakit
