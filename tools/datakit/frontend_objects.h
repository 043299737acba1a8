// The main menu's spinning mode objects under the front end's disc root:
// OBJECTS/MAINMENU/<name>.C3D and the variant set g_<name>.C3D, in item order (quit has none).
// Each is one actor under the caller's (its first object's parent is -1) holding one shape of a
// few parts, kModeObjectSize units along its longest side, centred over its own origin with y
// up and raised kModeObjectRise above it, so that it spins in place about the vertical axis. Colour
// comes from textures of their own inside the file (8 bits over the base palette's shared entries,
// so they keep their indices on an 8-bit display); the variants take other colours. Shape and
// texture names are the object's own, as the reader shares levels and textures between files by
// name.
#pragma once

#include <vector>

#include "tools/datakit/frontend_art.h"

namespace datakit
{

inline constexpr int kModeObjects = 6;
// The menu shows the objects 20 units in front of its camera, where a unit is about 32 pixels
// of a 640-pixel-wide screen: at this size they look about as large as the centre icons.
inline constexpr double kModeObjectSize = 3.0;
// The menu places the objects at the screen's centre, where the centre icon stands: raised this
// far, an object stands above the icon, where the mode's picture is, rather than on the icon.
inline constexpr double kModeObjectRise = 4.8;
inline constexpr const char* kModeObjectNames[kModeObjects] = {"Champ",   "Dezor",   "Time",
                                                               "RSchool", "Options", "Load"};

// The twelve object files.
std::vector<FrontEndFile> FrontEndModeObjectFiles();

} // namespace datakit
