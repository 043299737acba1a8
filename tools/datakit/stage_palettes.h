// The 8-bit palettised display's race palettes, made from the pictures they are to show.
//
// In a race the display shows one palette: the country's (palettes\countries\<cc>.pal) with the
// first 64 entries taken by the car's (palettes\cars\<car>64.pal, or the shared cars64.pal), and
// every texture is mapped onto it by nearest colour when it loads. So:
//   - a car palette holds black in entry 0 (the textures' key) and, in 1 to 63, the colours of
//     that car's textures (the shared one: of every car's);
//   - a country palette holds, in 64 to 95, a coarse spread of colours for what no file names
//     (lamps, sparks, fonts) and, in 96 to 255, the colours of the country's stages' textures and
//     of the race display's pictures; its first 64 entries, which the car's replace, hold a grey
//     ramp.
// Each set of colours is cut down to its entries by median cut: the colours, weighted by the
// square root of the pixels showing them in each picture (so that a large ground texture does not
// crowd out a small sign), are split into boxes at the weighted median of each box's longest
// side, and each entry is its box's weighted mean.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/datakit/image_writer.h"
#include "tools/datakit/palette_writer.h"

namespace datakit
{

inline constexpr int kCarPaletteColours = 64;
inline constexpr int kCountryFixedFirst = 64;
inline constexpr int kCountryFixedColours = 32;
inline constexpr int kCountryCutFirst = kCountryFixedFirst + kCountryFixedColours;

// How much the sky ring's picture weighs in a country's palette against the other textures: its
// gradient is dithered over many fine shades, which would otherwise outweigh the scenery's few.
inline constexpr double kSkyPaletteWeight = 0.25;

struct WeightedColour
{
    Rgb colour;
    double weight;
};

// Adds the colours the pixels of a BMP file as FormatBmp writes it (4, 8 or 24 bits) show, each
// weighted by the square root of its pixel count times `scale`; a file of another kind adds
// nothing.
void AddBmpColours(std::vector<WeightedColour>& colours, const std::vector<uint8_t>& bmp,
                   double scale = 1.0);
// The same for an image.
void AddImageColours(std::vector<WeightedColour>& colours, const Image& image, double scale = 1.0);

// At most `count` colours standing for the weighted colours (fewer when fewer differ).
std::vector<Rgb> MedianCut(const std::vector<WeightedColour>& colours, size_t count);

// The palettes of a car type (0 to 13), of every car together, and of a country (0 to 7).
Palette CarPalette(int carType);
Palette SharedCarPalette();
Palette CountryPalette(int country);

} // namespace datakit
