#include "tools/datakit/surfaces_stage_writer.h"

#include <string>

#include "tools/datakit/country_stages.h"
#include "tools/datakit/file_io.h"
#include "tools/datakit/palette_writer.h"
#include "tools/datakit/trackcam_writer.h"

namespace fs = std::filesystem;

namespace datakit
{
namespace
{

// The surface ids the bands use (the game's surface table).
constexpr uint16_t kDryTarmac = 0;
constexpr uint16_t kWetTarmac = 1;
constexpr uint16_t kDustyTarmac = 2;
constexpr uint16_t kDryGreyGravelRoad = 10;
constexpr uint16_t kDryGrass1 = 20;
constexpr uint16_t kWetMud1 = 32;
constexpr uint16_t kShallowWater = 80;

// One repeat of the bands, from the road's start: where each begins and ends within it, and its
// tint (tarmac grey, light enough for the black tyre marks to show, the wet darker and bluer,
// dusty pale, mud brown, the ford blue). The rest of each repeat is the dry gravel the road
// carries everywhere else.
constexpr RoadBand kRepeat[] = {
    {0.0, 50.0, kDryTarmac, {196, 196, 204}},    {50.0, 70.0, kWetTarmac, {150, 158, 182}},
    {70.0, 90.0, kDustyTarmac, {220, 204, 176}}, {90.0, 110.0, kDryGreyGravelRoad},
    {110.0, 130.0, kWetMud1, {150, 104, 66}},    {130.0, 146.0, kShallowWater, {110, 165, 235}},
};

} // namespace

StageRoad SurfacesRoad()
{
    StageRoad road = CountryRoad(kSurfacesCountry, kSurfacesStage);
    road.roadSurface = kDryGreyGravelRoad;
    road.vergeSurface = kDryGrass1;
    road.vergeDark = {82, 96, 40};
    road.vergeLight = {160, 168, 84};
    road.roadDark = {96, 92, 86};
    road.roadLight = {176, 170, 158};
    road.wallType = kScrapingWall;
    AddSpectators(road, 60.0, 150.0);
    for (double start = kDemoRoadStart; start < road.End(); start += kSurfaceBandRepeat)
        for (const RoadBand& band : kRepeat)
            road.bands.push_back({start + band.from, start + band.to, band.surface, band.tint});
    return road;
}

namespace
{

// The stage's folder for the road, with its sun record; the path of the sun record.
fs::path WriteFolder(InstallSummary& summary, const fs::path& gameDir, const StageRoad& road)
{
    const std::string code = kCountryCodes[kSurfacesCountry];
    const std::string stem = code + std::to_string(kSurfacesStage);
    const fs::path country = gameDir / code;
    const fs::path dir = country / std::to_string(kSurfacesStage);
    MakeDirectory(summary, country);
    MakeDirectory(summary, dir);
    for (fs::path& file : WriteStageFolder(
             dir, stem, road, CountryStageConditions(kSurfacesCountry, kSurfacesStage)))
        summary.files.push_back(std::move(file));
    const fs::path csp = dir / (stem + ".csp");
    WriteFileAtomically(csp, FormatStartPositions(StartPositionsOn(road)));
    summary.files.push_back(csp);
    if (!fs::exists(country / "FONT"))
    {
        WriteLoadingFonts(summary, country / "FONT");
        WritePaletteFile(country / "Loading.pal", GreyPalette());
        summary.files.push_back(country / "Loading.pal");
    }
    return dir / (stem + ".shp");
}

} // namespace

void WriteSurfacesStage(InstallSummary& summary, const fs::path& gameDir)
{
    WriteFolder(summary, gameDir, SurfacesRoad());
}

StageRoad SlopedSurfacesRoad()
{
    StageRoad road = SurfacesRoad();
    road.rises.insert(road.rises.begin(), {kSlopeRise, kSlopeFrom, kSlopeTo});
    return road;
}

SunRecord LowSun()
{
    SunRecord sun;
    sun.azimuthDegrees = 145.0;
    sun.heightDegrees = 8.0;
    return sun;
}

void WriteSlopedSurfacesStage(InstallSummary& summary, const fs::path& gameDir)
{
    const fs::path shp = WriteFolder(summary, gameDir, SlopedSurfacesRoad());
    WriteFileAtomically(shp, FormatSunRecord(LowSun()));
}

} // namespace datakit
