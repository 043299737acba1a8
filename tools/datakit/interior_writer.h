// The in-car view's interior models: per car type a dashboard, a steering wheel, the driver's
// left and right arms in the type's glove colour, and the wiper blade every type shares, written
// under the game disc's "OBJECTS\CARS\INTERIORS\" as the game loads them. Each is one DK3D
// object of one shape in one texture, a shade ramp of the model's colours (see shade_ramp.h):
// the game lights the models evenly, so each vertex carries its shade, and round parts (the
// wheel's padded rim, the sleeves, the gloves) shade smoothly round. Each is in the frame the
// game places it in: the dashboard (the centre console; the rest of the cabin is the car's own)
// in the car's frame (x forward, y up, z to the side), the wheel and the arms about the wheel's
// centre (the wheel turns about x; each arm reaches from its glove on the rim back toward the
// driver's shoulder), the wiper about its pivot (the blade along +z).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/datakit/c3d_writer.h"
#include "tools/datakit/install.h"

namespace datakit
{

// A part of an interior model as it is built, before the parts merge into the file's one shape:
// its name, its colour, its shape (in the file's frame, its texture coordinates on the file's
// shade ramp) and the shade of each of its vertices. The wheel's are "RIM", "MARKER" (the rim's
// band at its top), "SPOKE" (one a spoke), "HUB" and "BADGE"; an arm's "GLOVE", "THUMB", "CUFF",
// "FOREARM", "ELBOW", "UPPERARM" and "SHOULDER".
struct InteriorPart
{
    std::string name;
    C3dRgba colour;
    C3dShape shape;
    std::vector<double> shades;
};
std::vector<InteriorPart> InteriorParts(const std::string& fileName);

// The file names the game asks for, each once.
std::vector<std::string> InteriorFileNames();
// The scene of one interior file (throws Error for a name not in the list).
C3dScene InteriorScene(const std::string& fileName);
// Writes every interior file into gameDisc/OBJECTS/CARS/INTERIORS.
void WriteInteriorModels(InstallSummary& summary, const std::filesystem::path& gameDisc);

} // namespace datakit
