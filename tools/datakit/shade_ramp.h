// Textures of shaded colours for the models the game lights evenly (the cabin fixed to the car's
// body, the driver's wheel and arms): a row a colour, from its shadow at the left to its sheen at
// the right. A face's shade is where its texture coordinates fall along its colour's row, so a
// face whose corners stand at different shades is shaded smoothly across, and faces turned
// toward the light read lighter than the faces turned away from it. A flat row keeps its colour
// whatever the shade (for small marks, where a palette of few colours matters more).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/datakit/image_writer.h"

namespace datakit
{

inline constexpr double kRampDarkest = 0.2;   // the shadow's share of the colour
inline constexpr double kRampBrightest = 1.4; // the sheen's (each channel at most 255)
inline constexpr int kRampRowHeight = 4;      // pixels
inline constexpr int kRampMaxRows = 16;
inline constexpr int kRampMaxLevels = 15;

// The colour at a shade (clamped to the ramp's ends).
Rgb RampColour(const Rgb& colour, double shade);

struct ShadeRamp
{
    std::vector<Rgb> colours;
    std::vector<bool> flat; // by row; missing rows shade
    int levels = kRampMaxLevels;

    // The 8-bit BMP (throws Error for no colours, more than 16 or more than 15 levels): each
    // level at least four pixels wide, the width and the height powers of two, the rows beyond
    // the colours repeating the last.
    std::vector<uint8_t> Bmp() const;
    // The texture coordinates (as drawn) of a row at a shade.
    std::array<double, 2> Uv(int row, double shade) const;
    int Width() const;
    int Height() const;
};

// The shade of a surface whose unit normal is (nx, ny, nz) in the car's frame (x forward, y up,
// z toward the driver's door): lit from above, a little from behind the driver and from his
// side window; surfaces turned down fall toward the shadow.
double ShadeFacing(double nx, double ny, double nz);

} // namespace datakit
