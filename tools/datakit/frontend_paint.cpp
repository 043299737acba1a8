/*
 * Pixel helpers for the front end's 8-bit pictures and textures. Canvas holds palette indices,
 * with 0 as the empty colour, and the drawing routines fill it through Paint callbacks that return
 * an index, or -1 for pixels outside the figure. Colours arrive as Ramps. BaseColours maps wanted
 * colours onto the base palette's shared entries and caches each answer, while OwnColours hands
 * out fresh entries from kFirstOwnColour up. Ramp::Pick then chooses an entry with a 4x4 ordered
 * dither, so gradients over a few entries look smooth. The remaining functions are geometry tests,
 * bitmap text, simple lighting, hashing, and picture routines built from these.
 */
#include "tools/datakit/frontend_paint.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "platform/win/font8x8.h"
#include "tools/datakit/frontend_art.h"
#include "tools/datakit/frontend_backdrop.h"

namespace datakit
{

namespace
{

constexpr double kTurn = 2 * std::numbers::pi;

} // namespace

// Pixels are stored row by row, width × height of them, all starting at `fill`. The sizes are
// multiplied as size_t, not int.
Canvas::Canvas(int width, int height, uint8_t fill)
    : width_(width), height_(height),
      pixels_(static_cast<size_t>(width) * static_cast<size_t>(height), fill)
{
}

uint8_t Canvas::At(int x, int y) const
{
    // Anything outside the canvas reads as 0, the empty index, so Stamp needs no bounds check of
    // its own.
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return 0;
    return pixels_[static_cast<size_t>(y) * width_ + x];
}

void Canvas::Set(int x, int y, uint8_t index)
{
    // Writes outside the canvas are ignored, so figures may run over its edges.
    if (x >= 0 && y >= 0 && x < width_ && y < height_)
        pixels_[static_cast<size_t>(y) * width_ + x] = index;
}

void Canvas::Fill(int x0, int y0, int x1, int y1, uint8_t index)
{
    Paint(x0, y0, x1, y1, [index](int, int) { return index; });
}

void Canvas::Outline(uint8_t index)
{
    // The test reads a copy, so pixels outlined in this pass do not count as drawn for their
    // neighbours; otherwise the border would spread over all the empty space. An empty pixel with
    // a drawn neighbour in one of the four main directions takes `index`, giving a one-pixel
    // border outside the figure. A diagonal neighbour alone does not count.
    const std::vector<uint8_t> before = pixels_;
    const auto drawn = [&](int x, int y)
    {
        return x >= 0 && y >= 0 && x < width_ && y < height_ &&
               before[static_cast<size_t>(y) * width_ + x] != 0;
    };
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            if (!drawn(x, y) &&
                (drawn(x - 1, y) || drawn(x + 1, y) || drawn(x, y - 1) || drawn(x, y + 1)))
                pixels_[static_cast<size_t>(y) * width_ + x] = index;
}

void Canvas::Stamp(const Canvas& other, int x, int y)
{
    // Only the other canvas's non-zero pixels are copied, so its 0 pixels let this canvas show
    // through. Anything that falls off this canvas is dropped by Set.
    for (int v = 0; v < other.height_; ++v)
        for (int u = 0; u < other.width_; ++u)
            if (const uint8_t index = other.At(u, v); index != 0)
                Set(x + u, y + v, index);
}

Image Canvas::ToImage(const Palette& palette) const
{
    Image image;
    image.width = width_;
    image.height = height_;
    image.bits = 8;
    // The palette becomes the image's colour table in the same order, and the pixels are copied as
    // indices, so each index names the same colour in the image.
    for (const PaletteColour& c : palette)
        image.colours.push_back({c.red, c.green, c.blue});
    image.pixels = pixels_;
    return image;
}

double Dither(int x, int y)
{
    // Gives each pixel a threshold from a 4x4 table that repeats across the canvas. Adding 0.5 and
    // dividing by 16 keeps every threshold between 1/32 and 31/32.
    constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return (kBayer[y & 3][x & 3] + 0.5) / 16.0;
}

uint8_t Ramp::Pick(double t, int x, int y) const
{
    const int count = static_cast<int>(entries.size());
    // t is clamped to [0, 1] and spread across the entries. Its fractional part is compared with
    // the pixel's threshold to choose between the lower entry and the next. For example, with 3
    // entries and t = 0.3, at = 0.6, so 10 of every 16 pixels take entry 1 and the rest take entry
    // 0. The min keeps t = 1 on the last entry.
    const double at = std::clamp(t, 0.0, 1.0) * (count - 1);
    const int low = static_cast<int>(at);
    return entries[std::min(count - 1, low + (at - low > Dither(x, y) ? 1 : 0))];
}

PaletteColour Mix(PaletteColour a, PaletteColour b, double t)
{
    // Channels are subtracted as int, so a falling channel goes negative instead of wrapping, and
    // the result is rounded. For example, halfway between 0 and 255 gives 128.
    const auto channel = [t](uint8_t from, uint8_t to)
    { return static_cast<uint8_t>(std::lround(from + (to - from) * t)); };
    return {channel(a.red, b.red), channel(a.green, b.green), channel(a.blue, b.blue)};
}

PaletteColour Along(const std::vector<PaletteColour>& stops, double t)
{
    if (stops.size() == 1)
        return stops.front();
    // The stops are spread evenly over 0 to 1. For example, with three stops, t = 0.75 gives at =
    // 1.5, low = 1, and the colour halfway between the second and third stops. Capping low at size
    // - 2 makes t = 1 the end of the last pair rather than a pair past the end.
    const double at = std::clamp(t, 0.0, 1.0) * static_cast<double>(stops.size() - 1);
    const size_t low = std::min(stops.size() - 2, static_cast<size_t>(at));
    return Mix(stops[low], stops[low + 1], at - static_cast<double>(low));
}

BaseColours::BaseColours() : base_(FrontEndBasePalette()) {}

uint8_t BaseColours::Nearest(PaletteColour colour)
{
    // Answers are cached under the colour packed into 24 bits, so repeated colours skip the
    // search.
    const uint32_t key = static_cast<uint32_t>(colour.red) << 16 |
                         static_cast<uint32_t>(colour.green) << 8 | colour.blue;
    if (const auto it = found_.find(key); it != found_.end())
        return it->second;
    int best = 1, bestDistance = 1 << 30;
    // Only entries 1 to kFirstOwnColour - 1 are searched, so index 0 is never returned. On equal
    // distances the lower index wins, because only a strictly smaller distance replaces the best.
    for (int i = 1; i < kFirstOwnColour; ++i)
    {
        // Weighted as the eye weighs the channels.
        const int dr = colour.red - base_[i].red, dg = colour.green - base_[i].green,
                  db = colour.blue - base_[i].blue;
        const int distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (distance < bestDistance)
            bestDistance = distance, best = i;
    }
    found_.emplace(key, static_cast<uint8_t>(best));
    return static_cast<uint8_t>(best);
}

Ramp BaseColours::RampOf(const std::vector<PaletteColour>& stops, int steps)
{
    Ramp ramp;
    for (int i = 0; i < steps; ++i)
    {
        // Samples `steps` evenly spaced colours; with steps = 1, only the first stop. A sample is
        // dropped only when it matches the entry just before it, so the ramp can be shorter than
        // `steps`, and a repeat that is not adjacent stays.
        const uint8_t entry = Nearest(Along(stops, steps == 1 ? 0.0 : i / (steps - 1.0)));
        if (ramp.entries.empty() || ramp.entries.back() != entry)
            ramp.entries.push_back(entry);
    }
    return ramp;
}

// Starts from the base palette so that the shared entries keep their colours. Own entries are
// handed out from kFirstOwnColour upwards.
OwnColours::OwnColours() : palette_(FrontEndBasePalette()), next_(kFirstOwnColour)
{
    // What the base palette has above the shared entries is the backdrop's, not this picture's.
    for (int i = kFirstOwnColour; i < static_cast<int>(kPaletteColours); ++i)
        palette_[i] = {0, 0, 0};
}

Ramp OwnColours::Add(const std::vector<PaletteColour>& stops, int steps)
{
    // Throws before writing anything if the run would pass the palette's end. Unlike RampOf, every
    // step takes a new entry, even when two colours match, so the ramp always has exactly `steps`
    // entries.
    if (next_ + steps > static_cast<int>(kPaletteColours))
        throw Error("front-end picture: more than 64 colours of its own");
    Ramp ramp;
    for (int i = 0; i < steps; ++i)
    {
        PaletteColour c = Along(stops, steps == 1 ? 0.0 : i / (steps - 1.0));
        // Pure black would be see-through on a 16-bit display's colour key.
        if (c.red == 0 && c.green == 0 && c.blue == 0)
            c = {4, 4, 4};
        palette_[next_] = c;
        ramp.entries.push_back(static_cast<uint8_t>(next_++));
    }
    return ramp;
}

bool InPolygon(const std::vector<Point>& polygon, double x, double y)
{
    bool inside = false;
    // An even-odd test. It counts the edges that straddle the horizontal line through y and cross
    // it to the right of x, and an odd count means inside. A horizontal edge never straddles the
    // line, so its division is never reached.
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++)
    {
        const Point& a = polygon[i];
        const Point& b = polygon[j];
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

double SegmentDistance(Point p, Point a, Point b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = dx * dx + dy * dy;
    // p is projected onto the line through a and b, and the projection is clamped to the segment,
    // so points beyond an end measure to that end. A segment of zero length measures from a.
    const double t =
        length > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

bool GlyphPixel(unsigned char code, int column, int row)
{
    // Codes outside the font's range, and positions outside the glyph cell, are blank. Column 0 is
    // the top bit of each row's byte.
    if (code < font8x8::kFirstGlyph || code > font8x8::kLastGlyph || column < 0 ||
        column >= font8x8::kGlyphSize || row < 0 || row >= font8x8::kGlyphSize)
        return false;
    return (font8x8::kGlyphs[code - font8x8::kFirstGlyph][row] & (0x80 >> column)) != 0;
}

int TextWidth(const std::string& text, const Lettering& style)
{
    // Every character takes the same scaled glyph width, and the whole string is rounded once.
    return static_cast<int>(
        std::lround(static_cast<double>(text.size()) * font8x8::kGlyphSize * style.scaleX));
}

int TextHeight(const Lettering& style)
{
    return static_cast<int>(std::lround(font8x8::kGlyphSize * style.scaleY));
}

void DrawText(Canvas& canvas, const std::string& text, int left, int top, const Lettering& style,
              const std::function<uint8_t(int x, int y, double down)>& ink)
{
    const int width = TextWidth(text, style), height = TextHeight(style);
    for (int y = top; y < top + height; ++y)
    {
        // Each pixel of the text's box maps back to a font row and column by dividing by the
        // scale, so scaling repeats or skips font pixels rather than smoothing them.
        const int row = static_cast<int>((y - top) / style.scaleY);
        for (int x = left; x < left + width; ++x)
        {
            const int column = static_cast<int>((x - left) / style.scaleX);
            const size_t glyph = static_cast<size_t>(column / font8x8::kGlyphSize);
            if (glyph >= text.size())
                continue;
            const unsigned char code = static_cast<unsigned char>(text[glyph]);
            const int c = column % font8x8::kGlyphSize;
            // Bold also sets a pixel when the font pixel to its left is set, thickening strokes
            // one font pixel to the right within each glyph. `ink` receives the pixel's depth
            // through the text, from 0 at the top to 1 at the foot.
            if (GlyphPixel(code, c, row) || (style.bold && GlyphPixel(code, c - 1, row)))
                canvas.Set(x, y, ink(x, y, (y - top + 0.5) / height));
        }
    }
}

void DrawTextCentred(Canvas& canvas, const std::string& text, int x0, int x1, int top,
                     const Lettering& style,
                     const std::function<uint8_t(int x, int y, double down)>& ink)
{
    // Integer division puts an odd spare pixel on the right. Text wider than the span starts left
    // of x0.
    DrawText(canvas, text, x0 + (x1 - x0 - TextWidth(text, style)) / 2, top, style, ink);
}

double Lit(double nx, double ny, double nz)
{
    // A Lambert term for a fixed light from up, left and in front; y runs down on a canvas. A
    // surface facing away gives 0, and one facing straight out, (0, 0, 1), gives about 0.70.
    constexpr double lx = -0.45, ly = -0.55, lz = 0.70;
    const double length = std::sqrt(lx * lx + ly * ly + lz * lz);
    return std::max(0.0, (nx * lx + ny * ly + nz * lz) / length);
}

double Rounded(double u)
{
    // Brightness across a round bar for u from -1 to 1. The peak is at u = -0.35, towards the lit
    // side. At u = 1 the cosine's argument is past a quarter turn, so the value is 0, and the
    // clamp stops it rising again further out.
    return std::max(0.0, std::cos(std::clamp(u + 0.35, -1.5, 1.5) * 1.15));
}

uint32_t Hash(uint32_t v)
{
    v ^= v >> 16;
    v *= 0x7feb352du;
    v ^= v >> 15;
    v *= 0x846ca68bu;
    v ^= v >> 16;
    return v;
}

double Noise(int i, uint32_t seed)
{
    // A repeatable value in [0, 1] for an index and a seed, taken from the low 16 bits of the
    // hash, so the same arguments always give the same value.
    return (Hash(static_cast<uint32_t>(i) * 2654435761u ^ seed) & 0xFFFF) / 65535.0;
}

double RoundedDepth(double px, double py, double x0, double y0, double x1, double y1, double r)
{
    // The depth of a point inside a rectangle whose corners are rounded to radius r: positive
    // inside, negative outside. In a corner zone both dx and dy are positive and the depth is
    // measured to the corner's circle; elsewhere it is the distance to the nearest straight edge.
    // For example, with a box from 0 to 10 and r = 2, the point (0.5, 0.5) gives 2 - 2.12 = -0.12,
    // just outside the corner.
    const double dx = std::max({x0 + r - px, px - (x1 - r), 0.0});
    const double dy = std::max({y0 + r - py, py - (y1 - r), 0.0});
    if (dx > 0 && dy > 0)
        return r - std::hypot(dx, dy);
    return std::min({px - x0, x1 - px, py - y0, y1 - py});
}

bool NearLitEdge(double px, double py, double x0, double y0, double x1, double y1)
{
    // True when the nearer of the left and top edges is no further away than the nearer of the
    // right and bottom edges.
    return std::min(px - x0, py - y0) <= std::min(x1 - px, y1 - py);
}

bool InDisc(double px, double py, double cx, double cy, double r)
{
    return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r;
}

void DrawGlobe(Canvas& c, double cx, double cy, double r, const Ramp& sea, const Ramp& land)
{
    c.Paint(static_cast<int>(cx - r), static_cast<int>(cy - r), static_cast<int>(cx + r) + 1,
            static_cast<int>(cy + r) + 1,
            [&](int x, int y) -> int
            {
                // Each pixel in the bounding square is taken as a point on a unit sphere seen
                // head-on. nz follows from dx and dy, and longitude and latitude follow from the
                // normal. Land is wherever the fixed sum of sine waves passes 0.3. The shade is
                // kept at 0.12 or above, so the side away from the light does not fall to the
                // ramp's darkest entry.
                const double dx = (x + 0.5 - cx) / r, dy = (y + 0.5 - cy) / r;
                const double d2 = dx * dx + dy * dy;
                if (d2 > 1)
                    return -1;
                const double nz = std::sqrt(1 - d2);
                const double lon = std::atan2(dx, nz) + 0.7, lat = std::asin(-dy);
                const bool isLand = std::sin(4 * lon) * std::cos(3 * lat) +
                                        0.6 * std::sin(7 * lon + 1.3) * std::sin(5 * lat + 0.4) >
                                    0.3;
                return (isLand ? land : sea).Pick(0.12 + 0.88 * Lit(dx, dy, nz), x, y);
            });
}

void DrawChequeredFlag(Canvas& c, double poleX, double top, double foot, double w, double h,
                       const Ramp& pole, const Ramp& dark, const Ramp& light)
{
    // The pole is seven pixels wide and shaded across its width. A ball of radius 5, centred 4
    // pixels above `top`, caps the pole.
    c.Paint(static_cast<int>(poleX - 3), static_cast<int>(top), static_cast<int>(poleX + 4),
            static_cast<int>(foot),
            [&](int x, int y) -> int
            {
                const double u = (x + 0.5 - poleX) / 3.0;
                return std::abs(u) > 1 ? -1 : pole.Pick(0.8 - 0.5 * u, x, y);
            });
    c.Paint(static_cast<int>(poleX - 5), static_cast<int>(top - 9), static_cast<int>(poleX + 6),
            static_cast<int>(top + 1),
            [&](int x, int y) -> int
            {
                const double dx = (x + 0.5 - poleX) / 5, dy = (y + 0.5 - top + 4) / 5;
                return dx * dx + dy * dy > 1 ? -1 : pole.Pick(Lit(dx, dy, 0.5), x, y);
            });
    // The cloth starts 3 pixels right of the pole and waves vertically by 5 × u × sin(phase). It
    // stays fixed at the pole and swings by up to 5 pixels at the free end, over 1.3 waves. The
    // box is padded 8 pixels above and below to hold the wave.
    c.Paint(static_cast<int>(poleX + 3), static_cast<int>(top - 8), static_cast<int>(poleX + 4 + w),
            static_cast<int>(top + h + 8),
            [&](int x, int y) -> int
            {
                const double u = (x + 0.5 - poleX - 3) / w;
                if (u < 0 || u > 1)
                    return -1;
                const double phase = kTurn * 1.3 * u;
                const double v = (y + 0.5 - top - 5 * u * std::sin(phase)) / h;
                if (v < 0 || v > 1)
                    return -1;
                // The cloth is chequered 5 columns by 4 rows, with cos(phase) lighting the crests
                // and darkening the troughs.
                const bool odd = (static_cast<int>(u * 5) + static_cast<int>(v * 4)) % 2 != 0;
                return (odd ? dark : light).Pick(0.6 - 0.35 * std::cos(phase), x, y);
            });
}

void DrawSegment(Canvas& c, Point a, Point b, double width, const std::function<int(int, int)>& ink)
{
    const double pad = width + 1;
    c.Paint(static_cast<int>(std::min(a.x, b.x) - pad), static_cast<int>(std::min(a.y, b.y) - pad),
            static_cast<int>(std::max(a.x, b.x) + pad), static_cast<int>(std::max(a.y, b.y) + pad),
            [&](int x, int y) -> int {
                // A thick line: a pixel takes ink when its centre lies within width / 2 of the
                // segment, which rounds the ends. The box is padded by width + 1 to cover them.
                return SegmentDistance({x + 0.5, y + 0.5}, a, b) <= width / 2 ? ink(x, y) : -1;
            });
}

void DrawCone(Canvas& c, double cx, double foot, double h, const Ramp& paint, const Ramp& stripe,
              const Ramp& base)
{
    // The base slab is the bottom 9% of the height and widens from a half-width of 0.4h to 0.46h.
    const double baseTop = foot - 0.09 * h;
    c.Paint(static_cast<int>(cx - 0.5 * h), static_cast<int>(baseTop),
            static_cast<int>(cx + 0.5 * h), static_cast<int>(foot),
            [&](int x, int y) -> int
            {
                const double v = (y + 0.5 - baseTop) / (foot - baseTop);
                const double half = 0.4 * h + 0.06 * h * v;
                const double u = (x + 0.5 - cx) / half;
                return std::abs(u) > 1 ? -1 : base.Pick(0.75 - 0.5 * v - 0.2 * u, x, y);
            });
    // The body's half-width grows from 0.06h at the tip to 0.33h. Its foot reaches 0.01h below the
    // top of the base, so no gap shows between them.
    const double top = foot - h, bodyFoot = baseTop + 0.01 * h;
    c.Paint(static_cast<int>(cx - 0.4 * h), static_cast<int>(top), static_cast<int>(cx + 0.4 * h),
            static_cast<int>(bodyFoot),
            [&](int x, int y) -> int
            {
                const double v = (y + 0.5 - top) / (bodyFoot - top);
                const double half = 0.06 * h + 0.27 * h * v;
                const double u = (x + 0.5 - cx) / half;
                // A rounded tip.
                if (std::abs(u) > 1 || (v < 0.04 && std::abs(u) > std::sqrt(v / 0.04)))
                    return -1;
                const double t = 0.15 + 0.85 * Rounded(u);
                // Two bands are drawn in `stripe`: from 30% to 44% and from 60% to 74% of the
                // body's height.
                const bool band = (v > 0.3 && v < 0.44) || (v > 0.6 && v < 0.74);
                return (band ? stripe : paint).Pick(t, x, y);
            });
}

void DrawSpanner(Canvas& c, Point a, Point b, double width, const Ramp& metal, const Ramp& grip)
{
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    // a and b must differ, because the length divides here. s is the distance along the handle
    // from a, and q is the distance across it.
    const double ax = (b.x - a.x) / length, ay = (b.y - a.y) / length;
    c.Paint(
        static_cast<int>(std::min(a.x, b.x) - 1.3 * width),
        static_cast<int>(std::min(a.y, b.y) - 1.3 * width),
        static_cast<int>(std::max(a.x, b.x) + 1.3 * width),
        static_cast<int>(std::max(a.y, b.y) + 1.3 * width),
        [&](int x, int y) -> int
        {
            const double px = x + 0.5 - a.x, py = y + 0.5 - a.y;
            const double s = px * ax + py * ay, q = -px * ay + py * ax;
            const double toA = std::hypot(px, py);
            const double toB = std::hypot(x + 0.5 - b.x, y + 0.5 - b.y);
            const double light = 0.45 - 0.25 * (px + py - s * (ax + ay)) / width;
            // The ring at a has radius 1.15w. Below, pixels with s < 0.25w and |q| < 0.42w are cut
            // away, which opens the slot on the side away from b.
            if (toA <= 1.15 * width)
            {
                // The jaw opens away from the handle.
                if (s < 0.25 * width && std::abs(q) < 0.42 * width)
                    return -1;
                return metal.Pick(0.2 + 0.8 * Lit((x + 0.5 - a.x) / (1.15 * width),
                                                  (y + 0.5 - a.y) / (1.15 * width), 0.6),
                                  x, y);
            }
            // The ring at b has radius w and a hole of radius 0.45w.
            if (toB <= 1.0 * width)
                return toB < 0.45 * width
                           ? -1
                           : metal.Pick(0.2 + 0.8 * Lit((x + 0.5 - b.x) / width,
                                                        (y + 0.5 - b.y) / width, 0.6),
                                        x, y);
            // The shaft is 0.35w wide on each side of the line. The grip covers the middle of it,
            // from 35% to 75% of its length.
            if (s < 0 || s > length || std::abs(q) > 0.35 * width)
                return -1;
            const bool onGrip = s > 0.35 * length && s < 0.75 * length;
            return (onGrip ? grip : metal).Pick(light + 0.3 * Rounded(q / (0.35 * width)), x, y);
        });
}

void DrawFloppy(Canvas& c, double x0, double y0, double s, const Ramp& body, const Ramp& shutter,
                const Ramp& label, uint8_t ink)
{
    c.Paint(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x0 + s) + 1,
            static_cast<int>(y0 + s) + 1,
            [&](int x, int y) -> int
            {
                const double u = (x + 0.5 - x0) / s, v = (y + 0.5 - y0) / s;
                // In unit coordinates, the corner where (1 - u) + v < 0.1 is cut, at the top
                // right.
                if (u < 0 || v < 0 || u > 1 || v > 1 || (1 - u) + v < 0.1)
                    return -1;
                if (u > 0.22 && u < 0.74 && v < 0.34)
                {
                    // The window in the shutter, at u 0.54 to 0.66 and v 0.06 to 0.28, is filled
                    // with plain `ink`.
                    if (u > 0.54 && u < 0.66 && v > 0.06 && v < 0.28)
                        return ink;
                    return shutter.Pick(0.85 - 0.5 * v - 0.2 * u, x, y);
                }
                if (u > 0.12 && u < 0.88 && v > 0.5 && v < 0.97)
                {
                    // Three ruled lines cross the label, each about 0.024 of the side thick.
                    for (double line : {0.62, 0.72, 0.82})
                        if (std::abs(v - line) < 0.012 && u > 0.2 && u < 0.78)
                            return label.Dark();
                    return label.Pick(0.95 - 0.3 * (v - 0.5), x, y);
                }
                const double edge = std::min({u, v, 1 - u, 1 - v});
                // A rim of 2.5% is light where u + v < 1, the top-left half, and dark on the rest.
                if (edge < 0.025)
                    return body.Pick(u + v < 1 ? 0.95 : 0.1, x, y);
                return body.Pick(0.75 - 0.4 * (u + v) / 2, x, y);
            });
}

void DrawDoor(Canvas& c, double x0, double y0, double w, double h, const Ramp& frame,
              const Ramp& leaf, const Ramp& arrow, uint8_t dark)
{
    // The frame is a tenth of the width. The leaf swings through half the opening, and its free
    // edge reaches 5% higher and 3% lower than the hinged edge.
    const double f = 0.1 * w;
    const double openLeft = x0 + f, openRight = x0 + w - f, openTop = y0 + f, bottom = y0 + h;
    const double swing = 0.5 * (openRight - openLeft);
    const std::vector<Point> door = {{openLeft, openTop},
                                     {openLeft + swing, openTop - 0.05 * h},
                                     {openLeft + swing, bottom + 0.03 * h},
                                     {openLeft, bottom}};
    const double mid = y0 + 0.55 * h;
    const std::vector<Point> head = {
        {x0 + 1.0 * w, mid - 0.13 * h}, {x0 + 1.25 * w, mid}, {x0 + 1.0 * w, mid + 0.13 * h}};
    c.Paint(static_cast<int>(x0), static_cast<int>(y0 - 0.05 * h), static_cast<int>(x0 + 1.26 * w),
            static_cast<int>(bottom + 0.04 * h),
            [&](int x, int y) -> int
            {
                const double px = x + 0.5, py = y + 0.5;
                // The arrow is tested first, so it lies over the door. Its shaft runs from 0.45w
                // to 1.01w, and its head reaches 1.25w, all centred at 55% of the height.
                if ((px > x0 + 0.45 * w && px < x0 + 1.01 * w && std::abs(py - mid) < 0.05 * h) ||
                    InPolygon(head, px, py))
                    return arrow.Pick(0.85 - 0.5 * (py - mid + 0.13 * h) / (0.26 * h), x, y);
                if (InPolygon(door, px, py))
                {
                    if (InDisc(px, py, openLeft + 0.85 * swing, mid, 0.025 * h))
                        return frame.Light();
                    return leaf.Pick(0.3 + 0.6 * (px - openLeft) / swing, x, y);
                }
                if (px < x0 || px > x0 + w || py < y0 || py > bottom)
                    return -1;
                // Inside the opening, wherever the leaf does not cover it, the pixel is the flat
                // `dark` index.
                if (px > openLeft && px < openRight && py > openTop)
                    return dark;
                return frame.Pick(0.8 - 0.5 * (py - y0) / h, x, y);
            });
}

} // namespace datakit
