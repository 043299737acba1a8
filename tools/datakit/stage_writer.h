// A generated rally stage: the demo installation's stages, the stage viewer, the scene frame's
// tests and its benchmark. A road 9.0 wide (or as wide as it says) runs up a centre line with
// bends and rises, from z = 16 to 16 short of the grid's far end, through a grid of 13 columns of
// track blocks of 32.0 (x from 0 to 416) and as many rows as the road asks for, between verges
// that bank up into hills. What the road looks like is a StageRoad: the demo stage's (40 rows, z up
// to 1,280) or one drawn from a seed and a country's conditions (country_stages.h).
//
//   NAME.c3d   the track (DK3D, load kind 0 by day, 1 by night): a root, then one block a
//              grid cell, row-major with rows in falling z; each block's mesh is world-space,
//              "GRASS" (the verge) first and "ROAD" after it, its columns bent to the road's
//              edges so the road has straight sides; a few blocks carry a board of the
//              animated "SIGN" at the bends; with `roadside`, the blocks' meshes also hold a
//              barrier standing behind each piece of the walls, its face on the wall's line,
//              and rocks, buildings and spectators' stands away from the road
//   NAME.obj   the scenery (kind 2): fixed models first (hay bales), then actors: a signpost
//              with its board and arrow as child parts, marker posts along both edges (two
//              detail levels), trees as four-vertex camera-facing sprites; and the textures
//              the frame's extras use: "PUFF" (3D bitmaps) and "PANEL" (overlays). Only the
//              actors get collision boxes: the fixed models stop nothing, the wall lines do
//   NAME.sht   the shadow casters (kind 3): world-space dark discs under the trees near the road
//   NAME.hzn   the sky (kind 4): a ring of sky with clouds and distant hills around its actor
//   NAME.hpc   height data: the track's triangles, the road's and the verge's surfaces
//   NAME.dat   trigger lines on the same block grid: walls along both edges and across the
//              road's start, a timed event, pace notes before the bends, seven splits (each
//              naming the cat's eye at it), track-camera sets and the finish
//
// Faces carry their corner colours (baked light), which the engine takes with its
// vertex-colour option on.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/datakit/c3d_writer.h"
#include "tools/datakit/height_writer.h"
#include "tools/datakit/image_writer.h"
#include "tools/datakit/lines_writer.h"
#include "tools/datakit/stage_skies.h"

namespace datakit
{

inline constexpr const char* kDemoStageName = "demo";
inline constexpr int kDemoStageColumns = 13;
inline constexpr int kDemoStageRows = 40;
inline constexpr double kDemoStageCell = 32.0;
inline constexpr double kDemoRoadHalfWidth = 4.5;
// The road runs from here to kDemoRoadEnd along z.
inline constexpr double kDemoRoadStart = 16.0;
inline constexpr double kDemoRoadEnd = 1264.0;
// A stage's split points between its start and its finish.
inline constexpr int kStageSplits = 7;
// Where the split lines and the finish line cross the road: the splits as evenly spaced as the
// cat's eyes' 20.0 steps from z = 30 allow.
inline constexpr std::array<double, kStageSplits> kDemoSplitZ = {190.0, 330.0, 490.0, 630.0,
                                                                 790.0, 930.0, 1090.0};
inline constexpr double kDemoFinishZ = 1230.0;
// Surface ids of the height data and the track's faces.
inline constexpr uint16_t kDemoRoadSurface = 10; // grey gravel
inline constexpr uint16_t kDemoGrassSurface = 20;

// A linear congruential sequence of numbers in a range, the same every run: the scenery's
// places, a road's bends and rises.
class Scatter
{
public:
    explicit Scatter(uint32_t seed) : state_(seed) {}
    double Next(double from, double to)
    {
        state_ = state_ * 1664525u + 1013904223u;
        return from +
               (to - from) * static_cast<double>(state_ >> 8) / static_cast<double>(1u << 24);
    }

private:
    uint32_t state_;
};

// The road's centre at z: its point and its unit heading along the ground.
struct StagePoint
{
    double x, y, z;
    double dx, dz;
};

// One swing of the road's bends: the centre line moves `amplitude` either side of the grid's
// middle, a full swing every 2 pi `wavelength` along z, from `phase` at z = 0.
struct RoadBend
{
    double amplitude, wavelength, phase;
    bool operator==(const RoadBend&) const = default;
};
// A rise of `height` (negative: a drop), eased in from z = `from` to z = `to`.
struct RoadRise
{
    double height, from, to;
    bool operator==(const RoadRise&) const = default;
};
// A chevron board at z beside the road, on the side `side` (-1 towards -x, +1 towards +x).
struct RoadSign
{
    double z;
    double side;
    bool operator==(const RoadSign&) const = default;
};

// A stretch of the road from z = `from` to z = `to` whose surface is `surface` (each of the road's
// quads takes the band its middle lies in), its faces' light tinted by `tint` (out of 255).
struct RoadBand
{
    double from, to;
    uint16_t surface;
    Rgb tint{255, 255, 255};
    bool operator==(const RoadBand&) const = default;
};

// What a stage's road looks like. Its centre line is the grid's middle plus the bends; its
// height the rises plus small waves; the verges bank up beyond its edges.
struct StageRoad
{
    int rows = kDemoStageRows;
    // Half the road's width, from its centre line to either edge.
    double halfWidth = kDemoRoadHalfWidth;
    std::vector<RoadBend> bends;
    std::vector<RoadRise> rises;
    double waveHeight = 0.0;
    double waveLength = 70.0;
    // Where the split lines and the finish line cross the road (on the cat's eyes' 20.0 steps
    // from z = 30), and the boards at the bends, whose pace notes lie 40.0 before them.
    std::array<double, kStageSplits> splits = {};
    double finish = 0.0;
    std::vector<RoadSign> signs;
    // Where groups of spectators stand beside the road (z; alternately left and right, a few
    // units beyond the edge): markers of object type 14 in the scenery, which the crowd's noise
    // hears.
    std::vector<double> spectators;
    uint16_t roadSurface = kDemoRoadSurface;
    uint16_t vergeSurface = kDemoGrassSurface;
    // Stretches of other surfaces along the road (none: roadSurface all along).
    std::vector<RoadBand> bands;
    // The trigger type of the walls along both edges (the plain wall, or a material wall).
    uint8_t wallType = kWall;
    // The road's and the verge's textures run from the dark colour to the light one.
    Rgb roadDark{78, 74, 68}, roadLight{150, 142, 128};
    Rgb vergeDark{36, 82, 30}, vergeLight{104, 160, 64};
    // The barriers behind the walls along both edges (tyre walls, fences, rock faces and banks)
    // and the scenery away from the road (clumps of trees, rocks, buildings, spectators' stands):
    // fixed models, which the engine only draws.
    bool roadside = true;
    // The trees beside the road: how many, and the seed of their places.
    int trees = 320;
    uint32_t treeSeed = 20240601u;
    // The height data's cells are split while they list more triangles than this; a road
    // longer than the demo's needs coarser cells to keep within the file's cells a level.
    size_t heightLeafLimit = HeightGridOptions{}.leafLimit;

    bool operator==(const StageRoad&) const = default;

    double Length() const { return rows * kDemoStageCell; }
    double End() const { return Length() - kDemoRoadStart; }
    // Where the cars start: up the road near its start, and down it near its end.
    double StartZ() const { return kDemoRoadStart + 6.0; }
    double ReverseStartZ() const { return End() - 8.0; }
    // The road's surface at z, and its tint there.
    uint16_t RoadSurfaceAt(double z) const;
    Rgb RoadTintAt(double z) const;
    // Every surface the road and its verges carry, in the order first met (the ".srf" file).
    std::vector<uint8_t> Surfaces() const;
    double CentreX(double z) const;
    double Height(double z) const;
    StagePoint CentreLine(double z) const;
    // The ground's height at (x, z): the road's height across the road, banking up beyond it.
    double GroundHeight(double x, double z) const;
};

// Spectators every `every` units along the road, from `first` to short of its end.
void AddSpectators(StageRoad& road, double first, double every);

// The demo stage's road: 40 rows, gravel between grass, a rise to a crest at z = 650 and a drop.
const StageRoad& DemoRoad();
StagePoint DemoCentreLine(double z);
double DemoGroundHeight(double x, double z);

// The road's pace notes, in the order a car up the road passes them: where each crosses the
// road and its call word. Each board's note lies 40.0 before it; the first board's is a
// four-part call (caution, 3, left, over crest) with a second (2 and the bend's side) 4.0
// behind it, which the co-driver joins to the first with "into"; each later board's is a grade
// (4 down to 1, by its place) and the bend's side.
struct StagePaceNote
{
    double z;
    int32_t call;
};
std::vector<StagePaceNote> PaceNotesOf(const StageRoad& road);

struct DemoStage
{
    BlockGrid blocks;
    C3dScene track;
    C3dScene scenery;
    C3dScene shadows;
    C3dScene horizon;
    HeightMesh ground;
    std::vector<TriggerLine> lines;
};
// The stage under the cover's sky (the demo stage's by default).
DemoStage MakeStage(const StageRoad& road, const SkyCover& cover = DemoSkyCover());
DemoStage MakeDemoStage();
// The scenery file's scene alone of a stage on the road (MakeStage(road).scenery).
C3dScene MakeScenery(const StageRoad& road);
// Every texture the stage's files on the road hold (track with its roadside, scenery, shadows and
// sky), pictures and all, without the meshes.
std::vector<C3dTexture> StageTextures(const StageRoad& road,
                                      const SkyCover& cover = DemoSkyCover());
// The sky file's scene: a ring of the cover's sky and hills around its actor, seen from inside.
C3dScene HorizonScene(const SkyCover& cover);
// The sky ring's picture in the cover's colours: the sky with its clouds over distant hills,
// repeating across, kSkyImageSize square.
inline constexpr int kSkyImageSize = 256;
Image SkyImage(const SkyCover& cover);

// The demo's car, for the viewer, the scene frame's tests and its benchmark (not a stage
// file): a body on four wheels (ids 1 to 4) and, beside it, the cabin's glass (id 111).
C3dScene DemoCar();

// What WriteDemoStage wrote: DIR/NAME.c3d, .obj, .sht, .hzn, .hpc and .dat.
struct DemoStageFiles
{
    std::filesystem::path track, scenery, shadows, horizon, heights, lines;
    std::vector<std::filesystem::path> All() const
    {
        return {track, scenery, shadows, horizon, heights, lines};
    }
};
// DIR is created when missing; throws Error when a file cannot be written.
DemoStageFiles WriteStage(const std::filesystem::path& dir, const std::string& name,
                          const StageRoad& road);
// The same for a stage already made from the road (its lines or scenery changed since).
DemoStageFiles WriteStageFiles(const std::filesystem::path& dir, const std::string& name,
                               const DemoStage& stage, const StageRoad& road);
DemoStageFiles WriteDemoStage(const std::filesystem::path& dir,
                              const std::string& name = kDemoStageName);

} // namespace datakit
