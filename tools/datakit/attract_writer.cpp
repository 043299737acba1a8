/*
 * Writes the attract demo's files under the game and hard-disk roots, and appends each directory
 * and file it makes to the InstallSummary in the order they are made. WriteAttractFiles builds
 * each attract stage with CopyDemoStage. That copies New Zealand's first stage under the stage's
 * own name, writes new sky files for the stage's own country and conditions, generates the storm
 * stage's scenery in place of the copied one, and copies New Zealand's fonts and palette to the
 * other countries. It then writes the podium's donut replay from DonutRuns and the logo from
 * DemoLogoImage. Any failure throws Error, and files already written stay where they are.
 */
#include "tools/datakit/attract_writer.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "tools/datakit/c3d_writer.h"
#include "tools/datakit/country_stages.h"
#include "tools/datakit/dkpr_writer.h"
#include "tools/datakit/file_io.h"
#include "tools/datakit/install.h"
#include "tools/datakit/stage_writer.h"

namespace fs = std::filesystem;

namespace datakit
{
namespace
{
// The replay's full input value: DonutRuns sets the throttle and the left steering to it.
constexpr int kOne = 65536;
constexpr int kLogoWidth = 44;
// 202 rows: the bands of kBands end at row 200, and rows 98-104 and row 201 stay black.
constexpr int kLogoHeight = 202;
// The two bands the game cuts from the logo: rows 0-97, and 96 rows from row 105.
constexpr int kBands[2][2] = {{0, 98}, {105, 96}};
// Side of one chequer square: four squares make the flag 44 pixels wide, the logo's full width.
constexpr int kSquare = 11;
// Ticks of the straight run-up, then of the turning circles: 1,550 ticks in all.
constexpr int kDonutRunUp = 50;
constexpr int kDonutTicks = 1500;
// The storm stage's spectator groups along the road: from z = 50, every 120.
constexpr double kStormSpectatorsFrom = 50.0;
constexpr double kStormSpectatorsEvery = 120.0;

// Creating a directory that already exists is no error, so it is listed whether or not it is new;
// the is_directory check also throws when the path exists but is not a directory.
void MakeDirectories(InstallSummary& summary, const fs::path& dir)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir))
        throw Error("cannot create directory " + dir.string());
    summary.directories.push_back(dir);
}

// Reads the whole source into memory and writes it with WriteFileAtomically before listing the
// target.
void CopyFile(InstallSummary& summary, const fs::path& from, const fs::path& to)
{
    WriteFileAtomically(to, ReadFileBytes(from));
    summary.files.push_back(to);
}

// Every file of NZ\1 named "NZ1.<ext>" and the reference times "NZ1<d>.cjp", as "<code><n>.<ext>"
// and "<code><n><d>.cjp" in <code>\<n>; the fonts of the country's loading screen and its palette
// as New Zealand's.
// A directory's entries in the order of their names (a parent before what it holds), so that the
// summary lists the files in the same order on every file system.
template <typename Iterator>
std::vector<fs::directory_entry> SortedEntries(Iterator entries)
{
    std::vector<fs::directory_entry> sorted(begin(entries), end(entries));
    std::sort(sorted.begin(), sorted.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b)
              { return a.path() < b.path(); });
    return sorted;
}

void CopyDemoStage(InstallSummary& summary, const fs::path& gameDir, const AttractStage& stage)
{
    const fs::path from = gameDir / "NZ" / "1";
    const std::string stem = std::string(stage.code) + std::to_string(stage.stage);
    const fs::path country = gameDir / stage.code;
    const fs::path to = country / std::to_string(stage.stage);
    // The target directory is made before the source is checked, so a missing NZ\1 still leaves
    // the new stage directory made and listed before the throw.
    MakeDirectories(summary, to);
    if (!fs::is_directory(from))
        throw Error("the demo stage " + from.string() + " is not written yet");
    // True only for the storm country's storm stage, whose ".obj" is generated rather than copied.
    const bool storm =
        stage.code == std::string(kCountryCodes[kStormCountry]) && stage.stage == kStormStage;
    for (const fs::directory_entry& entry : SortedEntries(fs::directory_iterator(from)))
    {
        const fs::path name = entry.path().filename();
        const std::string base = name.stem().string();
        // Only "NZ1.<ext>" itself and the ".cjp" files with one more character in the stem pass
        // the filter below; subfolders and every other name are ignored.
        const bool times = base.size() == 4 && name.extension() == ".cjp";
        if (!entry.is_regular_file() || !base.starts_with("NZ1") || (base.size() != 3 && !times))
            continue;
        // For AU 5, "NZ1.obj" becomes "AU5.obj" and "NZ12.cjp" becomes "AU52.cjp".
        const fs::path target = to / (stem + base.substr(3) + name.extension().string());
        // Its sky and loading pictures are its own conditions'.
        if (base.size() == 3 && (name.extension() == ".hzn" || name.extension() == ".LOA" ||
                                 name.extension() == ".LOL"))
            continue;
        // Only the storm stage's ".obj" is replaced; its other files are still copied from NZ\1.
        if (storm && base.size() == 3 && name.extension() == ".obj")
        {
            // The storm stage's scenery: the demo road's, and its spectators' markers.
            StageRoad road = DemoRoad();
            AddSpectators(road, kStormSpectatorsFrom, kStormSpectatorsEvery);
            WriteDataFile(target, FormatC3d(MakeScenery(road)));
            summary.files.push_back(target);
        }
        else
            CopyFile(summary, entry.path(), target);
    }
    // The country's index in kCountryCodes chooses its conditions; an unknown code throws only
    // after the stage's files have been copied.
    const auto code = std::find_if(std::begin(kCountryCodes), std::end(kCountryCodes),
                                   [&](const char* c) { return std::string(c) == stage.code; });
    if (code == std::end(kCountryCodes))
        throw Error(std::string("no country ") + stage.code);
    // Writes the stage's sky files for that country's conditions and lists every path it returns.
    for (fs::path& file :
         WriteStageSky(to, stem,
                       CountryStageConditions(static_cast<int>(code - std::begin(kCountryCodes)),
                                              stage.stage)))
        summary.files.push_back(std::move(file));
    // New Zealand's stages use NZ\FONT and NZ\Loading.pal where they are, so only the other
    // countries get copies.
    if (std::string(stage.code) == "NZ")
        return;
    const fs::path fonts = gameDir / "NZ" / "FONT";
    // A missing font folder or palette is skipped without an error.
    if (fs::is_directory(fonts))
        for (const fs::directory_entry& entry :
             SortedEntries(fs::recursive_directory_iterator(fonts)))
        {
            // The font folder's layout is kept under <code>\FONT, and the sorted order makes each
            // subfolder before the files inside it are copied.
            const fs::path target = country / "FONT" / fs::relative(entry.path(), fonts);
            if (entry.is_directory())
                MakeDirectories(summary, target);
            else if (entry.is_regular_file())
                CopyFile(summary, entry.path(), target);
        }
    if (fs::is_regular_file(gameDir / "NZ" / "Loading.pal"))
        CopyFile(summary, gameDir / "NZ" / "Loading.pal", country / "Loading.pal");
}
} // namespace

Image DemoLogoImage()
{
    // Palette indices: their order matches the entries of image.colours.
    enum : uint8_t
    {
        kBlack,
        kDark,
        kWhite,
        kYellow
    };
    Image image;
    image.width = kLogoWidth;
    image.height = kLogoHeight;
    image.bits = 8;
    image.colours = {{0, 0, 0}, {20, 20, 20}, {235, 235, 235}, {250, 200, 30}};
    image.pixels.assign(static_cast<size_t>(kLogoWidth) * kLogoHeight, kBlack);
    const auto put = [&](int x, int y, uint8_t colour)
    { image.pixels[static_cast<size_t>(y) * kLogoWidth + x] = colour; };
    for (const auto& band : kBands)
    {
        const int top = band[0];
        // A chequered flag over a yellow diamond.
        for (int y = 0; y < 4 * kSquare; ++y)
            for (int x = 0; x < kLogoWidth; ++x)
                put(x, top + y, ((x / kSquare + y / kSquare) % 2) != 0 ? kDark : kWhite);
        // Band 0: cy = 0 + 44 + (98 - 44) / 2 = 71 and radius 25, so the diamond covers rows
        // 46-96; band 1: cy = 175, radius 24, rows 151-199; each leaves two black rows under its
        // flag, and the x loop cuts off the corners that pass the image's sides.
        const int cx = kLogoWidth / 2, cy = top + 4 * kSquare + (band[1] - 4 * kSquare) / 2;
        const int radius = (band[1] - 4 * kSquare) / 2 - 2;
        for (int y = cy - radius; y <= cy + radius; ++y)
            for (int x = 0; x < kLogoWidth; ++x)
                if (std::abs(x - cx) + std::abs(y - cy) <= radius)
                    put(x, y, kYellow);
    }
    return image;
}

std::vector<ReplayRun> DonutRuns()
{
    ReplayRun runUp;
    runUp.ticks = kDonutRunUp;
    runUp.accel = kOne;
    // The copy keeps the run-up's full throttle through the circles.
    ReplayRun circles = runUp;
    circles.ticks = kDonutTicks;
    circles.steerLeft = kOne;
    return {runUp, circles};
}

void WriteAttractFiles(InstallSummary& summary, const fs::path& hardDisk, const fs::path& gameDir)
{
    // Each stage is a copy of NZ\1, so the first call throws if that stage is not under gameDir.
    for (const AttractStage& stage : kAttractStages)
        CopyDemoStage(summary, gameDir, stage);

    const fs::path podium = gameDir / "UK" / "8";
    MakeDirectories(summary, podium);
    // The snapshot's bytes are copied into a vector for FormatReplay, together with the donut
    // runs.
    const std::span<const uint8_t> snapshot = DemoDriveSnapshot();
    WriteDataFile(podium / "UK8.DNT",
                  FormatReplay({snapshot.begin(), snapshot.end()}, DonutRuns(), 0));
    summary.files.push_back(podium / "UK8.DNT");

    // The logo goes under the hard-disk root, not the game root.
    const fs::path images = hardDisk / "images" / "demo";
    MakeDirectories(summary, images);
    WriteImageFile(images / "demologo.bmp", FormatBmp(DemoLogoImage()));
    summary.files.push_back(images / "demologo.bmp");
}

} // namespace datakit
