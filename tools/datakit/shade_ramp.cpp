/*
 * Builds shade-ramp textures: an 8-bit BMP whose palette holds each colour at evenly spaced
 * shades. Bmp lays each colour out as a band of kRampRowHeight rows, split across into one cell
 * per level, with both sides padded to powers of two. Uv reads that layout back, so the two must
 * agree on Width, Height and levels.
 */
#include "tools/datakit/shade_ramp.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "tools/datakit/file_io.h"

namespace datakit
{
namespace
{

int PowerOfTwoAtLeast(int n)
{
    int p = 1;
    while (p < n)
        p *= 2;
    return p;
}

} // namespace

Rgb RampColour(const Rgb& colour, double shade)
{
    const double s = std::clamp(shade, kRampDarkest, kRampBrightest);
    const auto channel = [s](uint8_t c)
    { return static_cast<uint8_t>(std::min(255.0, std::round(c * s))); };
    return {channel(colour.red), channel(colour.green), channel(colour.blue)};
}

int ShadeRamp::Width() const
{
    // At least four columns per level. For example, 5 levels give 32 columns, and x * 5 / 32 puts
    // columns 0 to 6 on level 0.
    return PowerOfTwoAtLeast(levels * 4);
}

int ShadeRamp::Height() const
{
    return PowerOfTwoAtLeast(static_cast<int>(colours.size())) * kRampRowHeight;
}

std::vector<uint8_t> ShadeRamp::Bmp() const
{
    if (colours.empty() || colours.size() > static_cast<size_t>(kRampMaxRows) || levels < 1 ||
        levels > kRampMaxLevels)
        throw Error("a shade ramp holds 1 to 16 colours of 1 to 15 levels, not " +
                    std::to_string(colours.size()) + " of " + std::to_string(levels));
    Image image;
    image.width = Width();
    image.height = Height();
    image.bits = 8;
    // Entry 0 stays black and unused: the engine keys some textures on it.
    image.colours.push_back({0, 0, 0});
    std::vector<int> first;
    for (size_t row = 0; row < colours.size(); ++row)
    {
        first.push_back(static_cast<int>(image.colours.size()));
        // A flat row takes one palette entry at full shade for its whole band.
        const bool boFlat = row < flat.size() && flat[row];
        for (int k = 0; k < (boFlat ? 1 : levels); ++k)
            image.colours.push_back(
                RampColour(colours[row], boFlat ? 1.0
                                                : kRampDarkest + (kRampBrightest - kRampDarkest) *
                                                                     k / std::max(1, levels - 1)));
    }
    image.pixels.resize(static_cast<size_t>(image.width * image.height));
    for (int y = 0; y < image.height; ++y)
    {
        // Bands padded past the last colour repeat it.
        const size_t row = std::min(static_cast<size_t>(y / kRampRowHeight), colours.size() - 1);
        const bool boFlat = row < flat.size() && flat[row];
        for (int x = 0; x < image.width; ++x)
            image.pixels[static_cast<size_t>(y * image.width + x)] =
                static_cast<uint8_t>(first[row] + (boFlat ? 0 : x * levels / image.width));
    }
    return FormatBmp(image);
}

std::array<double, 2> ShadeRamp::Uv(int row, double shade) const
{
    const double s = std::clamp(shade, kRampDarkest, kRampBrightest);
    const double level = (s - kRampDarkest) / (kRampBrightest - kRampDarkest) * (levels - 1);
    // Centres of the level cell and the row band: 5 levels at kRampDarkest give u = 0.1, column
    // 3.2 of 32, inside level 0.
    return {(level + 0.5) / levels, (row + 0.5) * kRampRowHeight / static_cast<double>(Height())};
}

double ShadeFacing(double nx, double ny, double nz)
{
    constexpr double lx = -0.3, ly = 1.0, lz = 0.25;
    const double length = std::sqrt(lx * lx + ly * ly + lz * lz);
    const double d = (nx * lx + ny * ly + nz * lz) / length;
    // Facing the light gives 0.55 to 1.15, facing away 0.3 to 0.55.
    return d >= 0 ? 0.55 + 0.6 * d : 0.55 + 0.25 * d;
}

} // namespace datakit
