// The sky's files: each stage's sun record (".shp") and the sky's images, our own art: the sun,
// its halo and seven flare shapes ("images/lensflr/"), the moon, a star, the odd third star,
// and the snow flake ("images/SNOW.BMP").
//
// The sun record, 44 bytes: a zero word, the sun's colour word at 4 (red in the low byte, then
// green, then blue), zeros to 28, then the azimuth and the elevation angle as little-endian
// doubles (radians; the sun's height above the horizon is pi - elevation).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "tools/datakit/install.h"

namespace datakit
{

constexpr size_t kSunRecordSize = 44;

struct SunRecord
{
    uint8_t red = 255, green = 244, blue = 214;
    double azimuthDegrees = 90.0; // up the demo road at its start
    double heightDegrees = 15.0;
};

std::vector<uint8_t> FormatSunRecord(const SunRecord& sun);
// The sun every stage copy carries.
SunRecord DemoSun();

// Writes the sky's images under gameDir/images.
void WriteSkyImages(InstallSummary& summary, const std::filesystem::path& gameDir);

} // namespace datakit
