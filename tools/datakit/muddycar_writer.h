// The dirty cars' data (our own art): per car type a region file naming where its body texture
// holds the sides, the rear panel and the floor pan; the car models with each type's body
// texture (256 x 256) and wheels whose tread faces the game can switch; the wheel images per
// car-type folder; the stamp images the dirt is laid with.
//
//   OBJECTS\CARS\<code>\<code>.TXT           the region file (game root on the disc)
//   images\Muddy\Splat1..8.bmp, DustSpot.bmp  the stamps: 32 x 32, 8 bits, index 0 unpainted,
//                                             the others shades
//   images\Wheels\<folder>\Whl*.bmp           the wheel images, normal and low profile, clean,
//                                             muddy and dusty, each with its blurred one
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/datakit/c3d_writer.h"
#include "tools/datakit/install.h"

namespace datakit
{

inline constexpr int kMuddyCarTypes = 14;

// The body texture's name of the car type (0..13).
const char* MuddyBodyName(int carType);
// The region file of the car type: a count line, then REAR, LHSBODY, RHSBODY and FLOORPAN
// (type 9: REAR and REARA, which its rear count rule takes for two).
std::string MuddyRegionText(int carType);
// Stamp image k (0..7 the splashes, 8 the dust spot).
std::vector<uint8_t> MuddyStampBmp(int k);
// The full-detail car of the type: C3dCar with the type's body texture (256 x 256, solid) and
// wheels textured "WHLNORM" with "WHLNORMB" on every other face.
C3dScene MuddyCarModel(int carType);
// Writes the region files, stamps and wheel images under the disc's game root.
void WriteMuddyCarData(InstallSummary& summary, const std::filesystem::path& gameDir);

} // namespace datakit
