// The surfaces stage: Greece's first stage, "GR\1\GR1.*" under the game root, on the road its
// seed draws (country_stages.h), laid in bands of the surfaces the wheels' effects show, over
// and over along the road: dry tarmac, wet tarmac, dusty tarmac, dry grey gravel, wet mud and
// a shallow-water ford, then gravel to the next band; dry grass on the verges; walls of the
// kind a car scrapes along. Its ".srf" lists the road's and the verges' surfaces. A game starts
// it with DEZOR_GAME_DATA=360=1 (country 1, stage 1: a clear day).
#pragma once

#include <filesystem>
#include <vector>

#include "tools/datakit/install.h"
#include "tools/datakit/sky_writer.h"
#include "tools/datakit/stage_writer.h"

namespace datakit
{

inline constexpr int kSurfacesCountry = 1;
inline constexpr int kSurfacesStage = 1;
// The trigger type of its walls: a material wall, which a car scrapes along.
inline constexpr uint8_t kScrapingWall = 14;
// Where the bands repeat along the road, and each band's stretch within the repeat.
inline constexpr double kSurfaceBandRepeat = 300.0;

// The surfaces stage's road.
StageRoad SurfacesRoad();
// Writes its folder (the stage's files and its start positions) and, when the country has
// none yet, Greece's loading fonts and palette; the files are added to the summary.
void WriteSurfacesStage(InstallSummary& summary, const std::filesystem::path& gameDir);

// The same stage climbing steeply through its start, for the car shadows' frames: the road rises
// kSlopeRise from kSlopeFrom to kSlopeTo (the car starts on the climb, where the grade of the
// height data's rows steepens from about 0.24 to 0.48) and its sun record (".shp") holds a low
// sun, 8 degrees up, ahead of the car and to its left.
inline constexpr double kSlopeRise = 6.0;
inline constexpr double kSlopeFrom = 18.0;
inline constexpr double kSlopeTo = 34.0;
StageRoad SlopedSurfacesRoad();
SunRecord LowSun();
void WriteSlopedSurfacesStage(InstallSummary& summary, const std::filesystem::path& gameDir);

} // namespace datakit
