// The attract demo's data: the stages the demo plays, the UK podium's donut replay and the
// demo's logo.
//
//   game root  NZ\2\NZ2.*, AU\5\AU5.*, SW\2\SW2.*, IN\3\IN3.*   the demo stage under the four
//              attract stages' names (and its reference times, "NZ2n.cjp" ...), each with
//              the demo drive as its ".REP", and each country's loading-screen fonts (and
//              palette) as New Zealand's; the storm stage IN3's scenery adds markers of
//              spectator groups (object type 14) beside the road, every 120.0 from z = 50
//   game root  UK\8\UK8.DNT                                       the podium's donut replay: car 0
//                                                                 turning circles
//   hard disk  images\demo\demologo.bmp                           the logo: 8 bits, 44 wide, two
//                                                                 bands (rows 0-97, and rows
//                                                                 105-200 for Sweden)
#pragma once

#include <filesystem>
#include <vector>

#include "tools/datakit/image_writer.h"
#include "tools/datakit/install.h"
#include "tools/datakit/replay_writer.h"

namespace datakit
{

// The attract stages: country folder code and stage number.
struct AttractStage
{
    const char* code;
    int stage;
};
inline constexpr AttractStage kAttractStages[] = {{"NZ", 2}, {"AU", 5}, {"SW", 2}, {"IN", 3}};

// The logo picture.
Image DemoLogoImage();
// The donut replay's drive: a short run-up, then full lock to the left with the throttle on.
std::vector<ReplayRun> DonutRuns();

// Writes the files above. New Zealand's first stage (NZ\1 with its FONT folder) must have been
// written under gameDir already: the attract stages are copies of it. Throws Error on failure.
void WriteAttractFiles(InstallSummary& summary, const std::filesystem::path& hardDisk,
                       const std::filesystem::path& gameDir);

} // namespace datakit
