#include "tools/datakit/country_stages.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <numbers>
#include <string>
#include <system_error>
#include <utility>

#include "tools/datakit/attract_writer.h"
#include "tools/datakit/file_io.h"
#include "tools/datakit/hud_writer.h"
#include "tools/datakit/palette_writer.h"
#include "tools/datakit/podium_writer.h"
#include "tools/datakit/superspecial_writer.h"
#include "tools/datakit/trackcam_writer.h"

namespace fs = std::filesystem;

namespace datakit
{
namespace
{

// The bends never head the road more than this far across the grid for a unit up it (about 37
// degrees), never take it farther than this from the grid's middle, and never bend it tighter
// than this (a radius of 25.0).
constexpr double kMaxSlope = 0.75;
constexpr double kMaxSwing = 150.0;
constexpr double kMaxCurvature = 0.04;
// No swing shorter than this (2 pi of it a full swing): a wiggle under a car's few lengths.
constexpr double kShortestWavelength = 16.0;
// A bend this sharp (a radius of 200.0) or sharper has its board and pace note; boards stand at
// least this far apart, from the first pace note's place after the timed event.
constexpr double kSharpBend = 1.0 / 200.0;
constexpr double kSignSpacing = 60.0;
constexpr double kFirstSign = 130.0;
// The rises lie between these distances from the road's ends.
constexpr double kRiseMargin = 120.0;
// Height data cells listing up to this many triangles, which keeps a road of 100 rows within
// the file's cells a level.
constexpr size_t kHeightLeafLimit = 12;

// Per country: New Zealand's dry grey gravel (10) among dry grass (20); Greece's twisty dusty
// rocky gravel (17) among dry rock (91); Monaco's mountain dry tarmac (0) with light snow on the
// grass of its verges (54), tight bends and big climbs; Australia's long, fast dry dusty red
// gravel (16) among dry yellow grass (24); Sweden's light snow on ice (52) among packed deep snow
// (58); Corsica's very twisty dusty tarmac (2) among scrub (29); Indonesia's wet mud (46) through
// the jungle's thick wet grass (27); the UK's wet mud and gravel (47) through the forest's mulch
// (99). Colours: the road's dark and light, the verge's dark and light.
// clang-format off
constexpr RoadConditions kCountryConditions[kCountries] = {
    // rows amplitude wavelength crest crests waves road verge
    {40, 60.0, 140.0, 12.0, 2, 1.2, 10, 20,
     {78, 74, 68}, {150, 142, 128}, {36, 82, 30}, {104, 160, 64}, 320},
    {36, 36.0, 55.0, 10.0, 2, 1.8, 17, 91,
     {112, 90, 70}, {184, 160, 128}, {96, 90, 82}, {170, 162, 148}, 120},
    {38, 40.0, 48.0, 24.0, 2, 1.0, 0, 54,
     {44, 44, 48}, {96, 96, 102}, {150, 160, 150}, {236, 240, 240}, 200},
    {56, 85.0, 230.0, 6.0, 2, 0.8, 16, 24,
     {132, 64, 36}, {204, 114, 70}, {124, 110, 54}, {204, 184, 106}, 180},
    {42, 55.0, 115.0, 8.0, 2, 1.0, 52, 58,
     {168, 176, 190}, {234, 238, 246}, {198, 204, 214}, {252, 252, 255}, 420},
    {34, 20.0, 26.0, 9.0, 3, 1.4, 2, 29,
     {68, 66, 62}, {132, 128, 120}, {62, 74, 40}, {128, 132, 72}, 180},
    {38, 45.0, 80.0, 7.0, 2, 1.6, 46, 27,
     {74, 54, 34}, {132, 100, 64}, {18, 58, 22}, {58, 118, 42}, 560},
    {40, 50.0, 95.0, 10.0, 2, 1.3, 47, 99,
     {84, 74, 60}, {142, 126, 106}, {52, 44, 28}, {104, 86, 54}, 520},
};
// clang-format on
// The kind of road of each secret stage: Corsica's, Monaco's, Australia's and the UK's.
constexpr int kSecretKinds[kSecretStages] = {5, 2, 3, 7};

// A road's numbers: the scenery's sequence, its seed spread over the whole word.
Scatter RoadDraw(uint32_t seed)
{
    return Scatter(seed * 2654435761u + 0x9E3779B9u);
}

uint32_t CountrySeed(int country, int stage)
{
    return 1000003u * static_cast<uint32_t>(country + 1) + 7919u * static_cast<uint32_t>(stage);
}

uint32_t SecretSeed(int secret)
{
    return 50000017u + 7919u * static_cast<uint32_t>(secret + 1);
}

void CheckCountry(int country)
{
    if (country < 0 || country >= kCountries)
        throw Error("no country " + std::to_string(country));
}

void CheckSecret(int secret)
{
    if (secret < 0 || secret >= kSecretStages)
        throw Error("no secret stage " + std::to_string(secret));
}

double Square(double v)
{
    return v * v;
}

void AddBends(StageRoad& road, const RoadConditions& c, Scatter& draw)
{
    struct Term
    {
        double amplitude, wavelength;
    };
    Term terms[3] = {
        {c.bendAmplitude * draw.Next(0.85, 1.1), c.bendWavelength * draw.Next(0.85, 1.15)},
        {c.bendAmplitude * draw.Next(0.3, 0.45), c.bendWavelength * draw.Next(0.4, 0.5)},
        {c.bendAmplitude * draw.Next(0.1, 0.18), c.bendWavelength * draw.Next(0.2, 0.27)}};
    double slope = 0.0, swing = 0.0, curvature = 0.0;
    for (Term& t : terms)
    {
        t.wavelength = std::max(t.wavelength, kShortestWavelength);
        slope += t.amplitude / t.wavelength;
        swing += t.amplitude;
        curvature += t.amplitude / Square(t.wavelength);
    }
    const double scale =
        std::min({1.0, kMaxSlope / slope, kMaxSwing / swing, kMaxCurvature / curvature});
    // Each swing is at its farthest to one side at the start, so the road heads straight up the
    // grid there; the first swing's side is drawn and the others' sides are those whose bends
    // cancel best, so that the cars start on a straight.
    const double start = road.StartZ();
    const double first = draw.Next(0.0, 1.0) < 0.5 ? 1.0 : -1.0;
    double best = 0.0, sides[3] = {first, 1.0, 1.0};
    for (int k = 0; k < 4; ++k)
    {
        const double a = k & 1 ? -1.0 : 1.0, b = k & 2 ? -1.0 : 1.0;
        const double bend = std::abs(first * terms[0].amplitude / Square(terms[0].wavelength) +
                                     a * terms[1].amplitude / Square(terms[1].wavelength) +
                                     b * terms[2].amplitude / Square(terms[2].wavelength));
        if (k == 0 || bend < best)
        {
            best = bend;
            sides[1] = a;
            sides[2] = b;
        }
    }
    for (int i = 0; i < 3; ++i)
        road.bends.push_back({terms[i].amplitude * scale, terms[i].wavelength,
                              sides[i] * std::numbers::pi / 2 - start / terms[i].wavelength});
}

// Crests (and now and then a dip), one in each equal stretch of the road: a rise, a stretch
// level at the top and a fall, which may not come all the way down (so mountains climb).
void AddRises(StageRoad& road, const RoadConditions& c, Scatter& draw)
{
    const int count = std::max(c.crests, 0);
    const double low = kRiseMargin, high = road.End() - kRiseMargin;
    const double stretch = count > 0 ? (high - low) / count : 0.0;
    for (int i = 0; i < count; ++i)
    {
        double height = c.crestHeight * draw.Next(0.6, 1.2);
        if (draw.Next(0.0, 1.0) < 0.25)
            height = -0.6 * height;
        const double fallHeight = height * draw.Next(0.5, 1.0);
        // No slope steeper than a quarter, where the stretch has room.
        double rise = std::max(draw.Next(100.0, 220.0), 6.0 * std::abs(height));
        double level = draw.Next(0.0, 120.0);
        double fall = std::max(draw.Next(100.0, 220.0), 6.0 * std::abs(fallHeight));
        const double total = rise + level + fall;
        if (total > stretch)
        {
            rise *= stretch / total;
            level *= stretch / total;
            fall *= stretch / total;
        }
        const double from = low + i * stretch + draw.Next(0.0, stretch - (rise + level + fall));
        road.rises.push_back({height, from, from + rise});
        road.rises.push_back({-fallHeight, from + rise + level, from + rise + level + fall});
    }
    road.waveHeight = c.waveHeight * draw.Next(0.8, 1.2);
    road.waveLength = draw.Next(55.0, 85.0);
}

// The finish on the cat's eyes' steps 50 to 70 short of the grid's end, the splits on the steps
// nearest an eighth, a quarter, ... and seven eighths of the way to it.
void AddTimingLines(StageRoad& road)
{
    constexpr double kFirst = kDemoCatsEyeFirstZ, kStep = kDemoCatsEyeStep;
    const double steps = std::floor((road.Length() - 50.0 - kFirst) / kStep);
    road.finish = kFirst + kStep * steps;
    for (int i = 0; i < kStageSplits; ++i)
        road.splits[i] = kFirst + kStep * std::round(steps * (i + 1) / (kStageSplits + 1));
}

// A board at each sharp bend where it is sharpest, on the outside of the bend.
void AddSigns(StageRoad& road)
{
    constexpr double kStep = 2.0;
    const auto bend = [&](double z)
    { return (road.CentreX(z + kStep) - 2.0 * road.CentreX(z) + road.CentreX(z - kStep)) / 4.0; };
    double last = -kSignSpacing;
    for (double z = kFirstSign; z <= road.finish - 30.0; z += kStep)
    {
        const double here = std::abs(bend(z));
        if (here < kSharpBend || here < std::abs(bend(z - kStep)) ||
            here <= std::abs(bend(z + kStep)) || z - last < kSignSpacing)
            continue;
        // Bending towards -x (the centre line's x falling faster), the outside is towards +x.
        road.signs.push_back({z, bend(z) < 0 ? 1.0 : -1.0});
        last = z;
    }
}

bool IsAttractStage(const std::string& code, int stage)
{
    for (const AttractStage& attract : kAttractStages)
        if (code == attract.code && stage == attract.stage)
            return true;
    return false;
}

// Whether the attract demo's copies give the country its loading fonts and palette.
bool HasAttractFonts(const std::string& code)
{
    if (code == "NZ")
        return false;
    for (const AttractStage& attract : kAttractStages)
        if (code == attract.code)
            return true;
    return false;
}

// The loading screen's fonts and palette of a country's folder or a secret stage's.
void WriteLoadingScreenFolder(InstallSummary& summary, const fs::path& folder)
{
    WriteLoadingFonts(summary, folder / "FONT");
    WritePaletteFile(folder / "Loading.pal", GreyPalette());
    summary.files.push_back(folder / "Loading.pal");
}

// A stage of its own road: its folder and its start positions.
std::vector<fs::path> WriteRoadStage(const fs::path& dir, const std::string& stem,
                                     const StageRoad& road, const StageConditions& conditions)
{
    std::vector<fs::path> files = WriteStageFolder(dir, stem, road, conditions);
    const fs::path csp = dir / (stem + ".csp");
    WriteFileAtomically(csp, FormatStartPositions(StartPositionsOn(road)));
    files.push_back(csp);
    return files;
}

} // namespace

const RoadConditions& CountryConditions(int country)
{
    CheckCountry(country);
    return kCountryConditions[country];
}

const RoadConditions& SecretConditions(int secret)
{
    CheckSecret(secret);
    return kCountryConditions[kSecretKinds[secret]];
}

StageRoad RoadFromSeed(const RoadConditions& conditions, uint32_t seed)
{
    Scatter draw = RoadDraw(seed);
    StageRoad road;
    road.rows = std::max(conditions.rows + static_cast<int>(draw.Next(0.0, 5.0)) - 2, 16);
    AddBends(road, conditions, draw);
    AddRises(road, conditions, draw);
    AddTimingLines(road);
    AddSigns(road);
    road.roadSurface = conditions.roadSurface;
    road.vergeSurface = conditions.vergeSurface;
    road.roadDark = conditions.roadDark;
    road.roadLight = conditions.roadLight;
    road.vergeDark = conditions.vergeDark;
    road.vergeLight = conditions.vergeLight;
    road.trees = static_cast<int>(std::lround(conditions.trees * road.rows / 40.0));
    road.treeSeed = seed;
    road.heightLeafLimit = kHeightLeafLimit;
    return road;
}

StageRoad CountryRoad(int country, int stage)
{
    CheckCountry(country);
    if (stage < 1 || stage > kCountryStages)
        throw Error("no stage " + std::to_string(stage) + " in a country");
    if (country == 0 && stage == 1)
        return DemoRoad();
    return RoadFromSeed(CountryConditions(country), CountrySeed(country, stage));
}

StageRoad SecretRoad(int secret)
{
    CheckSecret(secret);
    return RoadFromSeed(SecretConditions(secret), SecretSeed(secret));
}

CountryStagesWriter::CountryStagesWriter(const fs::path& gameDir) : gameDir_(gameDir)
{
    InstallSummary& summary = made_;
    auto& tasks = tasks_;
    for (int country = 0; country < kCountries; ++country)
    {
        const std::string code = kCountryCodes[country];
        for (int stage = 1; stage <= kCountryStages; ++stage)
        {
            // Greece's first is the surfaces stage (surfaces_stage_writer.h).
            if ((country == 0 && stage == 1) || IsAttractStage(code, stage) ||
                (country == 1 && stage == 1))
                continue;
            const fs::path dir = gameDir_ / code / std::to_string(stage);
            MakeDirectory(summary, dir);
            tasks.push_back(
                [=]
                {
                    return WriteRoadStage(dir, code + std::to_string(stage),
                                          CountryRoad(country, stage),
                                          CountryStageConditions(country, stage));
                });
        }
    }
    // Every other country's podium, on the demo road as New Zealand's (written with the rest of
    // the installation).
    for (int country = 1; country < kCountries; ++country)
    {
        const std::string stem = std::string(kCountryCodes[country]) + std::to_string(kPodiumStage);
        const fs::path dir = gameDir_ / kCountryCodes[country] / std::to_string(kPodiumStage);
        MakeDirectory(summary, dir);
        tasks.push_back(
            [=]
            {
                std::vector<fs::path> files = WriteStageFolder(
                    dir, stem, DemoRoad(), CountryStageConditions(country, kPodiumStage));
                for (fs::path& file : WritePodiumFiles(dir, stem))
                    files.push_back(std::move(file));
                return files;
            });
    }
    for (int country : kSuperSpecialCountries)
    {
        const std::string code = kCountryCodes[country];
        const fs::path dir = gameDir_ / code / std::to_string(kSuperSpecialStage);
        MakeDirectory(summary, dir);
        tasks.push_back(
            [=]
            {
                return WriteSuperSpecialFiles(dir, code + std::to_string(kSuperSpecialStage),
                                              CountryStageConditions(country, kSuperSpecialStage));
            });
    }
    for (int secret = 0; secret < kSecretStages; ++secret)
    {
        const std::string name = kSecretNames[secret];
        const fs::path dir = gameDir_ / "SECRET" / name;
        MakeDirectory(summary, dir);
        // The game races all but one of them as two lanes against a recorded opponent, whose
        // drives exist on the super special road alone.
        if (secret != kOrdinarySecretStage)
            tasks.push_back([=]
                            { return WriteSuperSpecialFiles(dir, name, PlainStageConditions()); });
        else
            tasks.push_back(
                [=]
                { return WriteRoadStage(dir, name, SecretRoad(secret), PlainStageConditions()); });
    }

    // Each stage's drawing and its synced writes take a while: a few at once.
    written_.resize(tasks_.size());
    auto next = std::make_shared<std::atomic<size_t>>(0);
    const auto work = [this, next]()
    {
        for (size_t k = (*next)++; k < tasks_.size(); k = (*next)++)
            try
            {
                written_[k] = tasks_[k]();
            }
            catch (...)
            {
                const std::lock_guard<std::mutex> lock(failed_);
                if (!failure_)
                    failure_ = std::current_exception();
            }
    };
    const size_t threads =
        std::min<size_t>({8, std::max(1u, std::thread::hardware_concurrency()), tasks_.size()});
    try
    {
        for (size_t w = 0; w < threads; ++w)
            workers_.emplace_back(work);
    }
    catch (...)
    {
        // The destructor does not run for a writer not made.
        Wait();
        throw;
    }
}

CountryStagesWriter::~CountryStagesWriter()
{
    Wait();
}

void CountryStagesWriter::Wait()
{
    for (std::thread& worker : workers_)
        if (worker.joinable())
            worker.join();
}

void CountryStagesWriter::Finish(InstallSummary& summary)
{
    Wait();
    if (failure_)
        std::rethrow_exception(failure_);
    summary.directories.insert(summary.directories.end(), made_.directories.begin(),
                               made_.directories.end());
    for (const std::vector<fs::path>& files : written_)
        summary.files.insert(summary.files.end(), files.begin(), files.end());
    for (int country = 1; country < kCountries; ++country)
        if (!HasAttractFonts(kCountryCodes[country]))
            WriteLoadingScreenFolder(summary, gameDir_ / kCountryCodes[country]);
    for (const char* name : kSecretNames)
        WriteLoadingScreenFolder(summary, gameDir_ / "SECRET" / name);
}

void WriteCountryStages(InstallSummary& summary, const fs::path& gameDir)
{
    CountryStagesWriter writer(gameDir);
    writer.Finish(summary);
}

} // namespace datakit
