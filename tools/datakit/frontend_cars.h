// The car select's turning car models under the front end's disc root: OBJECTS/Cars/<model>.c3d
// in car-type order (the game asks for "Objects\Cars\..." without regard to case; the folder is
// spelt as the mode objects' one, so that both share it). Each is one actor under the caller's
// (its first object's parent is -1) holding one low-polygon shape: body, cabin with darker
// windows and a roof, four wheels, lamps and, on some, a wing or spoiler. It is centred on its own
// origin with y up, kCarModelLength units long along z with its nose towards -z (towards the
// camera when unturned) and its wheels on y = -height / 2. Colour comes from textures of its own
// inside the file (8 bits over the base palette's shared entries, so they keep their indices on an
// 8-bit display), each car in the colours of the type's stage car (RallyCarLivery); shape and
// texture names are the car's own, as the reader shares levels and textures between files by name.
#pragma once

#include <vector>

#include "tools/datakit/frontend_art.h"

namespace datakit
{

inline constexpr int kCarModels = 14;
inline constexpr double kCarModelLength = 4.0;
// By car type.
inline constexpr const char* kCarModelNames[kCarModels] = {
    "ORIBAN", "SALMA",    "BRANK",   "TORQUAD", "KV220",  "MK2", "KORVANSA",
    "PIKA",   "ALTISSIM", "MERIDAN", "TALVEN",  "LUMIER", "M4R", "ALCYNA"};

// The fourteen model files.
std::vector<FrontEndFile> FrontEndCarModelFiles();

} // namespace datakit
