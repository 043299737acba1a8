// The in-car view's interior models: per car type a dashboard, a steering wheel, the driver's
// left and right arms in the type's glove colour, and the wiper blade every type shares, written
// under the game disc's "OBJECTS\CARS\INTERIORS\" as the game loads them. Each is one DK3D
// object of flat-coloured boxes and discs (no textures), in the frame the game places it in: the
// dashboard (the centre console; the rest of the cabin is the car body's) in the car's frame
// (x forward, y up, z to the side), the wheel and the arms about the wheel's centre (the wheel
// turns about x; each arm reaches from the rim along +x), the wiper about its pivot (the blade
// along +z).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/datakit/c3d_writer.h"
#include "tools/datakit/install.h"

namespace datakit
{

// The file names the game asks for, each once.
std::vector<std::string> InteriorFileNames();
// The scene of one interior file (throws Error for a name not in the list).
C3dScene InteriorScene(const std::string& fileName);
// Writes every interior file into gameDisc/OBJECTS/CARS/INTERIORS.
void WriteInteriorModels(InstallSummary& summary, const std::filesystem::path& gameDisc);

} // namespace datakit
