// Every stage the menus can start, and the countries' podiums, under the game root: each country's
// stages 1 to 6, the seventh stages of the super special set and the secret stages, each with a
// road of its own drawn from a seed and its country's conditions.
//
//   <CC>\<k>\<CC><k>.*       stage k (1 to 6) of the country with folder code CC (NZ GR MC AU
//                            SW CO IN UK): the stage's folder (install.h) and its start
//                            positions, forward and reverse. New Zealand's first stage is the
//                            demo stage, and the attract demo's stages (attract_writer.h) are
//                            copies of it, since its recorded drive plays there; Greece's first
//                            is the surfaces stage (surfaces_stage_writer.h) on its road; none
//                            of them is written here.
//   <CC>\7\<CC>7.*           the super special stage of the countries GR, AU, CO and UK (the
//                            super special set's stages 1 to 4): New Zealand's seventh under
//                            their stems, since the lane ghosts were recorded on that road
//   <CC>\8\<CC>8.*           the podium stage of every country but New Zealand (whose
//                            podium_writer.h writes): the demo stage with the podium's start and
//                            replays
//   SECRET\<NAME>\<NAME>.*   the secret stages DANGER, MILEHIGH, RETSIL and TROUT; the game
//                            races all but RETSIL as two lanes, so theirs start as the super
//                            special's lanes do, on their own road
//   <CC>\FONT\, <CC>\Loading.pal, SECRET\<NAME>\FONT\, SECRET\<NAME>\Loading.pal
//                            the loading screen's fonts and 8-bit palette of each country (New
//                            Zealand's and the attract countries' are written with theirs) and
//                            of each secret stage
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/datakit/image_writer.h"
#include "tools/datakit/install.h"
#include "tools/datakit/stage_writer.h"

namespace datakit
{

inline constexpr int kCountries = 8;
inline constexpr const char* kCountryCodes[kCountries] = {"NZ", "GR", "MC", "AU",
                                                          "SW", "CO", "IN", "UK"};
inline constexpr int kCountryStages = 6;
// The storm stage, India's third: one of the attract demo's stages (the demo road), with
// spectators beside its road (attract_writer.h).
inline constexpr int kStormCountry = 6;
inline constexpr int kStormStage = 3;
// The countries whose seventh stage is a super special (the super special set, in its order).
inline constexpr int kSuperSpecialCountries[4] = {1, 3, 5, 7};
inline constexpr int kSecretStages = 4;
inline constexpr const char* kSecretNames[kSecretStages] = {"DANGER", "MILEHIGH", "RETSIL",
                                                            "TROUT"};
// The secret stage the game races as an ordinary stage; the others are run as two lanes.
inline constexpr int kOrdinarySecretStage = 2;

// What a country's roads are like. Each stage's road is drawn from a seed within these.
struct RoadConditions
{
    int rows;              // the stage's length in block rows of 32.0 (each stage within 2)
    double bendAmplitude;  // how far the main swing of the bends takes the road either side
    double bendWavelength; // and how long it is (2 pi of it a full swing)
    double crestHeight;    // the crests' usual height
    int crests;
    double waveHeight; // the small waves along the road
    uint16_t roadSurface, vergeSurface;
    Rgb roadDark, roadLight, vergeDark, vergeLight;
    int trees; // for 40 rows
};

// The country's conditions (0 to 7); throws Error for another.
const RoadConditions& CountryConditions(int country);
// The secret stage's (0 to 3), which takes one country's kind of road with seeds of its own.
const RoadConditions& SecretConditions(int secret);

// A road within the conditions, the same for the same seed. The cars start on a straight
// heading up the grid; its bends never turn it more than about 37 degrees from straight up the
// grid, nor take it within 58.0 of the grid's sides; its crests and drops lie between z = 120
// and 120 short of its end; its finish stands 50 to 70 short of the grid's end, its seven splits
// near each eighth of the way to it; and a sign stands at each sharp bend.
StageRoad RoadFromSeed(const RoadConditions& conditions, uint32_t seed);

// Stage `stage` (1 to 6) of country `country`: New Zealand's first the demo road, every other
// from its own seed. Throws Error for another country or stage.
StageRoad CountryRoad(int country, int stage);
StageRoad SecretRoad(int secret);

// Writes the stages' folders and files under the game root on a few threads of its own, from its
// making, while the rest of the installation is written; Finish waits for them and writes the
// countries' and the secret stages' loading fonts and palettes.
class CountryStagesWriter
{
public:
    // Makes the stages' folders and starts writing; throws Error when a folder cannot be made.
    explicit CountryStagesWriter(const std::filesystem::path& gameDir);
    // Waits for the writing (a failure not taken by Finish is dropped).
    ~CountryStagesWriter();
    CountryStagesWriter(const CountryStagesWriter&) = delete;
    CountryStagesWriter& operator=(const CountryStagesWriter&) = delete;

    // Waits, then adds the folders and files to the summary (the same order every time) and
    // writes the loading screens' folders. Throws the first failure as Error.
    void Finish(InstallSummary& summary);

private:
    void Wait();

    std::filesystem::path gameDir_;
    InstallSummary made_;
    std::vector<std::function<std::vector<std::filesystem::path>()>> tasks_;
    std::vector<std::vector<std::filesystem::path>> written_;
    std::vector<std::thread> workers_;
    std::mutex failed_;
    std::exception_ptr failure_;
};

// The same at once.
void WriteCountryStages(InstallSummary& summary, const std::filesystem::path& gameDir);

} // namespace datakit
