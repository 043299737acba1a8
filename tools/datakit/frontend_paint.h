// Drawing helpers of the front end's pictures: an 8-bit canvas, ramps of palette entries shaded
// with an ordered dither, the nearest base-palette entries to wanted colours, a picture's own
// colours above the shared ones, shapes, lettering in the built-in glyphs, and the illustrations
// the centre icons and the main menu's mode pictures share. Ramps run from dark to light; each
// illustration shades its parts with the ramps it is given, so one drawing serves any colours.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/datakit/image_writer.h"
#include "tools/datakit/palette_writer.h"

namespace datakit
{

struct Point
{
    double x;
    double y;
};

// 8-bit pixels, top row first, all see-through (index 0) until drawn.
class Canvas
{
public:
    Canvas(int width, int height, uint8_t fill = 0);

    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::vector<uint8_t>& Pixels() const { return pixels_; }
    // Index 0 outside the canvas.
    uint8_t At(int x, int y) const;
    // Ignored outside the canvas.
    void Set(int x, int y, uint8_t index);
    void Fill(int x0, int y0, int x1, int y1, uint8_t index); // x1, y1 excluded

    // Calls paint(x, y) for each pixel of [x0, x1) x [y0, y1) on the canvas and stores a result
    // of 0 or more; -1 leaves the pixel.
    template <class Painter> void Paint(int x0, int y0, int x1, int y1, Painter&& paint)
    {
        for (int y = std::max(0, y0); y < std::min(height_, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(width_, x1); ++x)
            {
                const int index = paint(x, y);
                if (index >= 0)
                    pixels_[static_cast<size_t>(y) * width_ + x] = static_cast<uint8_t>(index);
            }
    }

    // Every see-through pixel beside a drawn one takes `index`: a dark rim that keeps a sprite
    // readable on any part of the backdrop.
    void Outline(uint8_t index);
    // Copies the canvas into this one with its top-left corner at (x, y), see-through pixels
    // left out.
    void Stamp(const Canvas& other, int x, int y);

    Image ToImage(const Palette& palette) const;

private:
    int width_;
    int height_;
    std::vector<uint8_t> pixels_;
};

// The ordered dither's threshold at a pixel, in (0, 1).
double Dither(int x, int y);

// Palette entries from dark to light.
struct Ramp
{
    std::vector<uint8_t> entries;

    // The entry at t (0 dark .. 1 light), dithered between neighbours.
    uint8_t Pick(double t, int x, int y) const;
    uint8_t Dark() const { return entries.front(); }
    uint8_t Light() const { return entries.back(); }
};

PaletteColour Mix(PaletteColour a, PaletteColour b, double t);

// The base palette's shared entries (1..191) nearest to wanted colours.
class BaseColours
{
public:
    BaseColours();
    const Palette& Colours() const { return base_; }
    uint8_t Nearest(PaletteColour colour);
    // A ramp through the stops, `steps` colours long, each the nearest shared entry; repeats
    // of one entry are kept once.
    Ramp RampOf(const std::vector<PaletteColour>& stops, int steps);

private:
    Palette base_;
    std::unordered_map<uint32_t, uint8_t> found_;
};

// A picture's own colours from entry 192 on, over the base palette's shared entries.
class OwnColours
{
public:
    OwnColours();
    // `steps` new entries from dark to light through the stops.
    Ramp Add(const std::vector<PaletteColour>& stops, int steps);
    const Palette& Colours() const { return palette_; }

private:
    Palette palette_;
    int next_;
};

// The colour `t` of the way along the stops (0..1).
PaletteColour Along(const std::vector<PaletteColour>& stops, double t);

bool InPolygon(const std::vector<Point>& polygon, double x, double y);
double SegmentDistance(Point p, Point a, Point b);

// Lettering in the built-in 8x8 glyphs, each glyph pixel scaleX by scaleY pixels; `bold` widens
// every stroke by a glyph pixel to the right.
struct Lettering
{
    double scaleX = 1;
    double scaleY = 1;
    bool bold = false;
};
// Whether the glyph of `code` has its pixel (column, row) set, each 0..7; false for codes
// without a glyph.
bool GlyphPixel(unsigned char code, int column, int row);
int TextWidth(const std::string& text, const Lettering& style);
int TextHeight(const Lettering& style);
// Draws the text with its box's top-left corner at (left, top); ink(x, y, down) gives the
// index of each lettered pixel, `down` running from 0 at the top of the glyphs to 1 at the foot.
void DrawText(Canvas& canvas, const std::string& text, int left, int top, const Lettering& style,
              const std::function<uint8_t(int x, int y, double down)>& ink);
// The same centred across [x0, x1) on the row starting at `top`.
void DrawTextCentred(Canvas& canvas, const std::string& text, int x0, int x1, int top,
                     const Lettering& style,
                     const std::function<uint8_t(int x, int y, double down)>& ink);

// Shading: light falls from the upper left, a little in front.
// The brightness (0..1) of a surface facing (nx, ny, nz).
double Lit(double nx, double ny, double nz);
// A round body's brightness across its width, u from -1 (left edge) to 1 (right edge).
double Rounded(double u);

uint32_t Hash(uint32_t v);
// A fixed pseudo-random value in [0, 1] for an integer.
double Noise(int i, uint32_t seed);

// How far a point lies inside a rectangle with rounded corners of radius r; negative outside.
double RoundedDepth(double px, double py, double x0, double y0, double x1, double y1, double r);
// Whether the rectangle's nearest edge to the point is its left or top one, the lit ones.
bool NearLitEdge(double px, double py, double x0, double y0, double x1, double y1);
bool InDisc(double px, double py, double cx, double cy, double r);

// A stroke `width` wide from a to b, each pixel's index from ink(x, y).
void DrawSegment(Canvas& c, Point a, Point b, double width,
                 const std::function<int(int, int)>& ink);

// The illustrations, each placed by the box or centre its arguments give.
void DrawGlobe(Canvas& c, double cx, double cy, double r, const Ramp& sea, const Ramp& land);
// A chequered flag flying to the right of a pole from `top` down to `foot`, the cloth w x h.
void DrawChequeredFlag(Canvas& c, double poleX, double top, double foot, double w, double h,
                       const Ramp& pole, const Ramp& dark, const Ramp& light);
// A traffic cone h tall standing on `foot`.
void DrawCone(Canvas& c, double cx, double foot, double h, const Ramp& paint, const Ramp& stripe,
              const Ramp& base);
// A spanner from its open jaw at `a` to its ring at `b`.
void DrawSpanner(Canvas& c, Point a, Point b, double width, const Ramp& metal, const Ramp& grip);
// A floppy disk s square from (x0, y0).
void DrawFloppy(Canvas& c, double x0, double y0, double s, const Ramp& body, const Ramp& shutter,
                const Ramp& label, uint8_t ink);
// A door in its frame (w x h from (x0, y0)) swung open, and an arrow leaving through it that
// reaches a quarter of w beyond the frame.
void DrawDoor(Canvas& c, double x0, double y0, double w, double h, const Ramp& frame,
              const Ramp& leaf, const Ramp& arrow, uint8_t dark);

} // namespace datakit
