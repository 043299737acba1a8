/*
 * Paints every generated front-end picture and palette and returns them as path and byte pairs for
 * the caller to write. FrontEndArtFiles first sets up one BaseColours and the BaseRamps taken from
 * it; the sprites, label sheets, mode pictures, country pictures and badges are all saved with
 * that shared palette. Centre icons and flags each build an OwnColours and ship its palette beside
 * their images, as do the car and plain palettes. The order is: sprites matched to drawings by
 * file name, centre icons, per-language label sheets and mode pictures, country pictures, car
 * badges, flag frames, car palettes, plain palettes, and finally the stage thumbnails.
 */
#include "tools/datakit/frontend_art.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <utility>

#include "tools/datakit/car_writer.h"
#include "tools/datakit/flag_designs.h"
#include "tools/datakit/frontend_backdrop.h"
#include "tools/datakit/frontend_paint.h"
#include "tools/datakit/frontend_thumbs.h"
#include "tools/datakit/image_writer.h"
#include "tools/datakit/install.h"

namespace datakit
{

namespace
{

// One full turn in radians. The badge star spaces its ten points by a tenth of it, and the flag
// wave's phase is measured in it.
constexpr double kTurn = 2 * std::numbers::pi;
using Stops = std::vector<PaletteColour>;

// Darker and Lighter pass one of these to Mix along with the caller's amount.
constexpr PaletteColour kBlack{0, 0, 0}, kWhite{255, 255, 255};

PaletteColour Darker(PaletteColour c, double by)
{
    return Mix(c, kBlack, by);
}

PaletteColour Lighter(PaletteColour c, double by)
{
    return Mix(c, kWhite, by);
}

// The shared entries the plain pictures draw with.
struct BaseRamps
{
    // C++ initialises members in declaration order, and that order matches this list. Reordering
    // either one changes the order of the RampOf calls made on base.
    explicit BaseRamps(BaseColours& base)
        : metal(base.RampOf({{18, 18, 22}, {60, 70, 80}, {130, 140, 150}, {245, 245, 250}}, 16)),
          glow(base.RampOf({{10, 40, 130}, {30, 90, 190}, {120, 170, 228}, {245, 245, 250}}, 16)),
          green(base.RampOf({{20, 70, 40}, {40, 110, 30}, {120, 190, 80}, {180, 230, 210}}, 12)),
          red(base.RampOf({{125, 18, 16}, {220, 30, 25}, {250, 170, 130}}, 8)),
          gold(base.RampOf({{140, 60, 25}, {240, 190, 30}, {245, 240, 210}}, 8)),
          blue(base.RampOf({{10, 40, 130}, {30, 90, 190}, {150, 190, 240}}, 12)),
          brown(base.RampOf({{70, 60, 100}, {140, 60, 25}, {220, 120, 60}}, 8)),
          white(base.RampOf({{155, 155, 170}, {245, 245, 250}}, 4)),
          navy(base.RampOf({{18, 18, 22}, {10, 40, 130}, {35, 67, 150}}, 6)),
          nearBlack(static_cast<uint8_t>(kBaseNearBlack))
    {
    }
    Ramp metal, glow, green, red, gold, blue, brown, white, navy;
    // The shared palette's index kBaseNearBlack, used for outlines, dark grounds and shadow
    // lettering.
    uint8_t nearBlack;
};

// ---------------------------------------------------------------------------------------------
// The sprites.

// Brushed metal, lit along its top and left edges.
Canvas MetalPlate(int w, int h, const BaseRamps& ramps, uint32_t seed)
{
    Canvas c(w, h);
    c.Paint(0, 0, w, h,
            [&](int x, int y) -> int
            {
                const double px = x + 0.5, py = y + 0.5;
                // The distance to the nearest border decides the layer. The outermost pixel ring
                // is near black, the next three form a bevel that is bright along the lit edges
                // and dull along the others, and the rest is brushed face.
                const double edge = std::min({px, py, w - px, h - py});
                if (edge < 1)
                    return ramps.nearBlack;
                if (edge < 4)
                    return ramps.metal.Pick(NearLitEdge(px, py, 0, 0, w, h) ? 0.92 : 0.25, x, y);
                // Noise of the row dominates, so streaks run across the plate. The second term
                // only changes every 23 columns because x / 23 is integer division. The face reads
                // 0.62 for an average streak at mid-height, and the last term lightens it by up to
                // 0.09 towards the top.
                const double streak = Noise(y, seed) * 0.7 + Noise(y * 7 + x / 23, seed) * 0.3;
                return ramps.metal.Pick(0.62 + 0.16 * (streak - 0.5) - 0.18 * (py / h - 0.5), x, y);
            });
    // Screws in the corners of a plate tall enough for them.
    if (h >= 40)
        for (const Point at :
             {Point{9, 9}, Point{w - 9.0, 9}, Point{9, h - 9.0}, Point{w - 9.0, h - 9.0}})
            c.Paint(static_cast<int>(at.x - 4), static_cast<int>(at.y - 4),
                    static_cast<int>(at.x + 5), static_cast<int>(at.y + 5),
                    [&](int x, int y) -> int
                    {
                        // Each screw is painted in a 9 by 9 box around a centre 9 pixels in from
                        // its corner. Pixels beyond radius 3.2 return -1 and keep the plate, and
                        // the shading brightens towards the top left.
                        const double dx = x + 0.5 - at.x, dy = y + 0.5 - at.y;
                        if (dx * dx + dy * dy > 3.2 * 3.2)
                            return -1;
                        // The slot is the strip along the diagonal where dx and dy are nearly
                        // equal.
                        if (std::abs(dx - dy) < 0.8)
                            return ramps.nearBlack;
                        return ramps.metal.Pick(0.5 - 0.12 * (dx + dy), x, y);
                    });
    return c;
}

Canvas SelectBar(int w, int h, const BaseRamps& ramps)
{
    Canvas c(w, h);
    c.Paint(0, 0, w, h,
            [&](int x, int y) -> int
            {
                // Both u and v run from -1 at one edge to 1 at the other. The glow falls off
                // quickly away from the middle row and a little towards the ends. For example, the
                // centre picks 0.70 and the middle row's ends pick about 0.51.
                const double v = (y + 0.5 - h / 2.0) / (h / 2.0);
                const double u = (x + 0.5 - w / 2.0) / (w / 2.0);
                const double glow = std::exp(-v * v * 3.2) * (1 - 0.3 * std::pow(u, 4));
                return ramps.navy.Pick(0.08 + 0.62 * glow, x, y);
            });
    return c;
}

Canvas Led(int size, const Ramp& lit, const BaseRamps& ramps)
{
    Canvas c(size, size);
    // The radius stops half a pixel inside the square, so a pixel centre on the edge still lands
    // in the disc.
    const double centre = size / 2.0, r = size / 2.0 - 0.5;
    c.Paint(0, 0, size, size,
            [&](int x, int y) -> int
            {
                // Pixels outside the disc are see-through, and a ring about 1.2 pixels wide is
                // dark metal.
                const double d = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
                if (d > r)
                    return -1;
                if (d > r - 1.2)
                    return ramps.metal.Pick(0.15, x, y);
                // The highlight sits up and to the left of the centre. It picks 1 right there and
                // fades with distance over 1.2 radii.
                const double hot = std::hypot(x + 0.5 - centre * 0.8, y + 0.5 - centre * 0.8);
                return lit.Pick(1.0 - hot / (r * 1.2), x, y);
            });
    return c;
}

// The text box: a metal rim around a dark window, rounded at the ends. `side` is -1 for the
// left end, 1 for the right end and 0 for the middle, which is the same in every column.
Canvas LcdPart(int w, int h, int side, const BaseRamps& ramps)
{
    Canvas c(w, h);
    // At most 10 pixels. A part shorter than 20 pixels rounds with half its height, so its ends
    // are semicircles.
    const double radius = std::min(10.0, h / 2.0);
    c.Paint(0, 0, w, h,
            [&](int x, int y) -> int
            {
                // Distance along x from the rounded end; the middle has none.
                const double px = side < 0 ? x + 0.5 : side > 0 ? w - (x + 0.5) : radius;
                const double py = y + 0.5;
                // Outside the rounded corner zones dx and dy are zero and depth equals the radius.
                // Inside them, depth is the distance left to the arc, so the 3-pixel rim follows
                // the curve.
                const double dx = std::max(radius - px, 0.0);
                const double dy = std::max({radius - py, py - (h - radius), 0.0});
                const double depth = radius - std::hypot(dx, dy);
                if (depth < 0)
                    return -1;
                // Dithered by row alone, so that the middle stays the same in every column.
                if (depth < 3)
                    return ramps.metal.Pick(py < h / 2.0 ? 0.85 - 0.1 * depth : 0.3, 0, y);
                // A plain dark window, the red lettering's ground.
                return ramps.nearBlack;
            });
    return c;
}

Canvas Switch(int w, int h, bool on, const BaseRamps& ramps)
{
    Canvas c(w, h);
    // The knob's centre sits half the height from the right end when on and from the left end when
    // off. Its radius leaves 2 pixels free above and below.
    const double knobX = on ? w - h / 2.0 : h / 2.0, cy = h / 2.0, knobR = h / 2.0 - 2;
    c.Paint(
        0, 0, w, h,
        [&](int x, int y) -> int
        {
            const double px = x + 0.5, py = y + 0.5;
            const double dx = (px - knobX) / knobR, dy = (py - cy) / knobR;
            // The knob is tested first, so it covers the track. It is shaded as a sphere whose
            // third coordinate is the disc's height at that point.
            if (dx * dx + dy * dy <= 1)
                return ramps.metal.Pick(
                    0.2 + 0.8 * Lit(dx, dy, std::sqrt(std::max(0.0, 1 - dx * dx - dy * dy))), x, y);
            // The track is a pill inset 1 pixel at the ends and 3 at the top and bottom. Its
            // radius is half its inner height, so the ends are round.
            const double depth = RoundedDepth(px, py, 1, 3, w - 1, h - 3, (h - 6) / 2.0);
            if (depth < 0)
                return -1;
            if (depth < 1.2)
                return ramps.metal.Pick(NearLitEdge(px, py, 1, 3, w - 1, h - 3) ? 0.2 : 0.8, x, y);
            // When on, the floor glows green along the middle row at 0.7, fading to 0.3 six pixels
            // above or below. When off, the floor is the navy ramp's dark entry.
            return on ? ramps.green.Pick(0.3 + 0.4 * (1 - std::abs(py - cy) / 6), x, y)
                      : ramps.navy.Dark();
        });
    return c;
}

Canvas SliderStrip(int w, int h, const BaseRamps& ramps)
{
    Canvas c(w, h);
    c.Paint(0, 0, w, h,
            [&](int x, int y) -> int
            {
                // Here w must be at least 10, since the notch test below takes x modulo w / 10.
                const double v = (y + 0.5) / h;
                // Dark top and left edges and lit bottom and right edges make the strip look
                // sunken.
                if (x == 0 || y == 0)
                    return ramps.metal.Pick(0.3, x, y);
                if (x == w - 1 || y == h - 1)
                    return ramps.metal.Pick(0.9, x, y);
                // A notch every tenth of the way.
                if (x % (w / 10) == 0 && v < 0.5)
                    return ramps.metal.Pick(0.6, x, y);
                // The floor is navy, lighter towards the bottom, from 0 at the top row to 0.4 at
                // the last.
                return ramps.navy.Pick(0.4 * v, x, y);
            });
    return c;
}

Canvas SliderKnob(int w, int h, const BaseRamps& ramps)
{
    Canvas c(w, h);
    c.Paint(0, 0, w, h,
            [&](int x, int y) -> int
            {
                const double px = x + 0.5, py = y + 0.5;
                const double depth = RoundedDepth(px, py, 0, 0, w, h, 3);
                if (depth < 0)
                    return -1;
                if (depth < 1.2)
                    return ramps.metal.Pick(NearLitEdge(px, py, 0, 0, w, h) ? 0.95 : 0.15, x, y);
                // Grooves come every h / 4 rows, and each is a dark row over a lit one. For
                // example, h = 16 gives dark rows 4, 8 and 12 with lit rows 5, 9 and 13. This
                // needs h of at least 4, because otherwise the step is zero and the loop never
                // ends.
                for (int groove = h / 4; groove < h - 2; groove += h / 4)
                {
                    if (y == groove)
                        return ramps.metal.Pick(0.15, x, y);
                    if (y == groove + 1)
                        return ramps.metal.Pick(0.95, x, y);
                }
                // The face darkens from 0.7 at the top to 0.4 at the bottom.
                return ramps.metal.Pick(0.7 - 0.3 * py / h, x, y);
            });
    return c;
}

// The done button, an arrow on a key: raised and dull when out, pressed in and lit when in.
Canvas DoneButton(int w, int h, bool in, const BaseRamps& ramps)
{
    Canvas c(w, h);
    // Pressed in, the face is gold. Out, it is metal.
    const Ramp& face = in ? ramps.gold : ramps.metal;
    c.Paint(0, 0, w, h,
            [&](int x, int y) -> int
            {
                const double px = x + 0.5, py = y + 0.5;
                const double depth = RoundedDepth(px, py, 0, 0, w, h, 5);
                if (depth < 0)
                    return -1;
                if (depth < 1)
                    return ramps.nearBlack;
                // The bevel's lighting flips when pressed: out, the lit edges are bright, and in,
                // they are dark, which reads as a key pushed down.
                if (depth < 3)
                    return ramps.metal.Pick(NearLitEdge(px, py, 0, 0, w, h) != in ? 0.95 : 0.15, x,
                                            y);
                return face.Pick((in ? 0.75 : 0.5) - 0.3 * (py / h - 0.5), x, y);
            });
    const Lettering style{2, 2, false};
    const uint8_t ink = in ? ramps.nearBlack : ramps.white.Light();
    // The arrow is centred in the key and moves down one pixel when pressed, following the face.
    DrawTextCentred(c, ">", 0, w, (h - TextHeight(style)) / 2 + (in ? 1 : 0), style,
                    [ink](int, int, double) { return ink; });
    return c;
}

// The info panel: a narrow rounded metal frame with a gold stripe along the side it opens
// towards. The menus draw it over the badges and the name's text box, so its window is a
// checkerboard of the dark ground and see-through pixels: what lies under it stays in view,
// darkened under the panel's text.
Canvas InfoFrame(int w, int h, bool left, const BaseRamps& ramps)
{
    Canvas c(w, h);
    constexpr double kRim = 6;
    c.Paint(0, 0, w, h,
            [&](int x, int y) -> int
            {
                const double px = x + 0.5, py = y + 0.5;
                // From the outside in, the layers are: one near-black pixel, five pixels of metal
                // rim, another near-black line at depth 6, and the window.
                const double depth = RoundedDepth(px, py, 0, 0, w, h, 14);
                if (depth < 0)
                    return -1;
                if (depth < 1 || (depth >= kRim && depth < kRim + 1))
                    return ramps.nearBlack;
                if (depth < kRim)
                {
                    // The opening side is the wedge nearer that side edge than the top or bottom.
                    // Its innermost two rim pixels turn gold, lighter towards the bottom.
                    const bool opening = left ? px < w / 2.0 && px <= py && px <= h - py
                                              : px > w / 2.0 && w - px <= py && w - px <= h - py;
                    if (opening && depth >= kRim - 2)
                        return ramps.gold.Pick(0.4 + 0.5 * (1 - py / h), x, y);
                    const bool lit = NearLitEdge(px, py, 0, 0, w, h);
                    const double across = (depth - 1) / (kRim - 1);
                    return ramps.metal.Pick(lit ? 0.9 - 0.4 * across : 0.3 + 0.3 * across, x, y);
                }
                // Every other pixel of the window is see-through in a checkerboard. The rest are
                // navy, from 0.45 at the top to 0.05 at the bottom.
                if ((x + y) % 2 != 0)
                    return -1;
                return ramps.navy.Pick(0.45 - 0.4 * py / h, x, y);
            });
    return c;
}

Canvas ThumbFrame(int w, int h, const BaseRamps& ramps)
{
    Canvas c(w, h);
    constexpr double kBand = 8;
    c.Paint(0, 0, w, h,
            [&](int x, int y) -> int
            {
                const double px = x + 0.5, py = y + 0.5;
                // Only an 8-pixel band is painted, with its first and last pixel near black.
                // Inside the band everything is see-through, so a thumbnail shows through.
                const double depth = RoundedDepth(px, py, 0, 0, w, h, 6);
                if (depth < 0 || depth >= kBand)
                    return -1;
                if (depth < 1 || depth > kBand - 1)
                    return ramps.nearBlack;
                const bool lit = NearLitEdge(px, py, 0, 0, w, h);
                return ramps.metal.Pick(lit ? 0.85 : 0.35, x, y);
            });
    return c;
}

// A person: head and shoulders.
void DrawFigure(Canvas& c, double cx, double top, double s, const Ramp& shirt, const Ramp& skin)
{
    c.Paint(static_cast<int>(cx - 0.5 * s), static_cast<int>(top),
            static_cast<int>(cx + 0.5 * s) + 1, static_cast<int>(top + 1.05 * s),
            [&](int x, int y) -> int
            {
                // u and v are measured in units of the figure's size. The head is a disc of radius
                // 0.2 centred at v = 0.22, lit as a sphere.
                const double u = (x + 0.5 - cx) / s, v = (y + 0.5 - top) / s;
                const double dh = std::hypot(u, v - 0.22) / 0.2;
                if (dh <= 1)
                    return skin.Pick(0.25 + 0.75 * Lit(u / 0.2, (v - 0.22) / 0.2, 0.5), x, y);
                // The shoulders are an ellipse centred below the box with half-widths 0.45 across
                // and 0.5 down, cut off at v = 1.02. The box stops at 1.05, which leaves only its
                // upper part.
                const double db = std::hypot(u / 0.45, (v - 0.95) / 0.5);
                if (db <= 1 && v < 1.02)
                    return shirt.Pick(0.2 + 0.8 * Rounded(u / 0.45) - 0.2 * (v - 0.5), x, y);
                return -1;
            });
}

// A computer screen on a stand.
void DrawMonitor(Canvas& c, double x0, double y0, double w, const BaseRamps& ramps)
{
    // The screen is three quarters as tall as it is wide, with a metal border a tenth of the
    // width. The stand adds a quarter of the width below it.
    const double h = 0.75 * w;
    c.Paint(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x0 + w) + 1,
            static_cast<int>(y0 + h + 0.25 * w) + 1,
            [&](int x, int y) -> int
            {
                const double px = x + 0.5, py = y + 0.5;
                if (px >= x0 && px <= x0 + w && py >= y0 && py <= y0 + h)
                {
                    const double edge = std::min({px - x0, x0 + w - px, py - y0, y0 + h - py});
                    return edge < 0.1 * w ? ramps.metal.Pick(0.7 - 0.3 * (py - y0) / h, x, y)
                                          : ramps.glow.Pick(0.2 + 0.5 * (py - y0) / h, x, y);
                }
                // The neck is 0.16 of the width across and 0.15 of it tall, centred under the
                // screen.
                if (std::abs(px - (x0 + w / 2)) < 0.08 * w && py > y0 + h && py < y0 + h + 0.15 * w)
                    return ramps.metal.Pick(0.4, x, y);
                // The base is 0.7 of the width across, in the last tenth of the width below the
                // neck.
                if (std::abs(px - (x0 + w / 2)) < 0.35 * w && py >= y0 + h + 0.15 * w &&
                    py < y0 + h + 0.25 * w)
                    return ramps.metal.Pick(0.55, x, y);
                return -1;
            });
}

Canvas PlayersPicture(int w, int h, int kind, BaseColours& base, const BaseRamps& ramps)
{
    Canvas c(w, h);
    c.Paint(0, 0, w, h,
            [&](int x, int y) -> int
            {
                const double px = x + 0.5, py = y + 0.5;
                // A 2-pixel metal rim on a rounded panel with radius 8, over navy that darkens
                // from 0.9 at the top to 0.1 at the bottom.
                const double depth = RoundedDepth(px, py, 0, 0, w, h, 8);
                if (depth < 0)
                    return -1;
                if (depth < 2)
                    return ramps.metal.Pick(NearLitEdge(px, py, 0, 0, w, h) ? 0.9 : 0.3, x, y);
                return ramps.navy.Pick(0.9 - 0.8 * py / h, x, y);
            });
    const Ramp skin = base.RampOf({{140, 60, 25}, {250, 170, 130}}, 6);
    const double s = 0.55 * h;
    const char* label = "";
    // kind follows the order of the player file names in FrontEndArtFiles. Any value other than 0
    // to 2 draws the join picture.
    switch (kind)
    {
        case 0:
            DrawFigure(c, w / 2.0, 6, s, ramps.red, skin);
            label = "1 PLAYER";
            break;
        case 1:
            DrawFigure(c, w * 0.33, 6, s, ramps.red, skin);
            DrawFigure(c, w * 0.67, 6, s, ramps.blue, skin);
            label = "2 PLAYERS";
            break;
        case 2:
            DrawFigure(c, w * 0.32, 6, s, ramps.green, skin);
            DrawMonitor(c, w * 0.55, 12, w * 0.34, ramps);
            label = "HOST";
            break;
        default:
            DrawFigure(c, w * 0.28, 6, s, ramps.gold, skin);
            DrawMonitor(c, w * 0.6, 12, w * 0.3, ramps);
            // A thick gold bar at row 30 links the figure to the monitor.
            DrawSegment(c, {w * 0.42, 30}, {w * 0.56, 30}, 4,
                        [&](int, int) { return static_cast<int>(ramps.gold.Light()); });
            label = "JOIN";
            break;
    }
    const Lettering style{1, 1.5, true};
    // The label's top sits 20 pixels above the bottom. It is lit at the top of its glyphs and half
    // as bright at their foot.
    DrawTextCentred(c, label, 0, w, h - 20, style,
                    [&](int x, int y, double down)
                    { return ramps.white.Pick(1 - 0.5 * down, x, y); });
    return c;
}

// Four emblems of ways to link machines, a 64-pixel cell each.
Canvas NetworkLogos(int w, int h, const BaseRamps& ramps)
{
    Canvas c(w, h);
    // Any pixels beyond four whole cells at the right are left see-through.
    const int cell = w / 4;
    const char* names[] = {"LAN", "NET", "MODEM", "CABLE"};
    for (int k = 0; k < 4; ++k)
    {
        const double x0 = k * cell, cx = x0 + cell / 2.0, cy = h * 0.38;
        c.Paint(static_cast<int>(x0), 0, static_cast<int>(x0 + cell), h,
                [&](int x, int y) -> int
                {
                    const double px = x + 0.5, py = y + 0.5;
                    // Each cell has its own rounded panel, inset one pixel so that neighbouring
                    // panels leave a gap between them.
                    const double depth = RoundedDepth(px, py, x0 + 1, 1, x0 + cell - 1, h - 1, 8);
                    if (depth < 0)
                        return -1;
                    if (depth < 1.5)
                        return ramps.metal.Pick(0.6, x, y);
                    return ramps.navy.Pick(0.8 - 0.6 * py / h, x, y);
                });
        const auto ink = [&](int x, int y) { return static_cast<int>(ramps.gold.Pick(0.7, x, y)); };
        switch (k)
        {
            case 0: // three linked machines
            {
                // The links are drawn first, so the node discs painted next cover their ends.
                const Point nodes[] = {{cx - 16, cy + 10}, {cx + 16, cy + 10}, {cx, cy - 12}};
                for (int i = 0; i < 3; ++i)
                    DrawSegment(c, nodes[i], nodes[(i + 1) % 3], 2.5, ink);
                for (const Point& n : nodes)
                    c.Paint(static_cast<int>(n.x - 6), static_cast<int>(n.y - 6),
                            static_cast<int>(n.x + 7), static_cast<int>(n.y + 7),
                            [&](int x, int y) -> int {
                                return InDisc(x + 0.5, y + 0.5, n.x, n.y, 5.5)
                                           ? ramps.green.Pick(0.8, x, y)
                                           : -1;
                            });
                break;
            }
            case 1:
                DrawGlobe(c, cx, cy, 17, ramps.blue, ramps.green);
                break;
            case 2: // a box with lamps
                c.Paint(static_cast<int>(cx - 20), static_cast<int>(cy - 8),
                        static_cast<int>(cx + 20), static_cast<int>(cy + 10),
                        [&](int x, int y) -> int
                        {
                            // On the box's middle row, every sixth column counted from cx is a red
                            // lamp.
                            if (y == static_cast<int>(cy) && (x - static_cast<int>(cx)) % 6 == 0)
                                return ramps.red.Light();
                            return ramps.metal.Pick(0.75 - 0.03 * (y - cy), x, y);
                        });
                break;
            default: // a plug on its lead
                DrawSegment(c, {cx - 22, cy + 8}, {cx - 4, cy}, 3, ink);
                c.Paint(static_cast<int>(cx - 4), static_cast<int>(cy - 9),
                        static_cast<int>(cx + 14), static_cast<int>(cy + 10),
                        [&](int x, int y) -> int
                        {
                            // Three prongs, 5 rows apart, stick out from cx + 8. Columns past that
                            // point on other rows are see-through, and the plug's body lies left
                            // of it.
                            if (x >= cx + 8 &&
                                (y == static_cast<int>(cy - 5) || y == static_cast<int>(cy) ||
                                 y == static_cast<int>(cy + 5)))
                                return ramps.white.Light();
                            return x < cx + 8 ? ramps.metal.Pick(0.6, x, y) : -1;
                        });
                break;
        }
        // The name sits 14 pixels above the foot of its own cell.
        DrawTextCentred(c, names[k], static_cast<int>(x0), static_cast<int>(x0 + cell), h - 14,
                        Lettering{1, 1, false},
                        [&](int x, int y, double) { return ramps.white.Pick(0.9, x, y); });
    }
    return c;
}

// A window sunk into a plate over [x0, x1) x [y0, y1): its top and left edges in shadow, the
// others lit, the floor from ground(x, y).
void SinkWindow(Canvas& c, int x0, int y0, int x1, int y1, const BaseRamps& ramps,
                const std::function<int(int, int)>& ground)
{
    c.Paint(x0, y0, x1, y1,
            [&](int x, int y) -> int
            {
                // Where two edges meet, the nearer one has the pixel.
                const int left = x - x0, top = y - y0, right = x1 - 1 - x, bottom = y1 - 1 - y;
                // Inside a 2-pixel border the ground callback decides the pixel.
                const int nearest = std::min({left, top, right, bottom});
                if (nearest >= 2)
                    return ground(x, y);
                // When a shadowed and a lit edge tie, the shadow wins, so the top-right and
                // bottom-left corner pixels are dark.
                const bool shadow =
                    (left == nearest && left <= bottom) || (top == nearest && top <= right);
                return ramps.metal.Pick(shadow ? 0.12 : 0.9, x, y);
            });
}

// The name entry's panel: brushed metal with a window for the player's lines and a recess the
// text box sits in. At 640x480 the menu prints the lines from 141 pixels in and 34 down (16
// pixels high, the longest about 135 wide) and draws the box 51 in and 122 down, 192 wide and
// 28 high; each leaves a few pixels of margin. The window is dark as the info panels are, the
// ground their fonts' colours are read on.
Canvas NamePanel(int w, int h, const BaseRamps& ramps)
{
    Canvas c = MetalPlate(w, h, ramps, 0x7A3u);
    // The window is navy, darkening from 0.45 on row 26 to 0.05 on row 76.
    SinkWindow(c, 131, 26, 281, 76, ramps,
               [&](int x, int y) { return ramps.navy.Pick(0.45 - 0.4 * (y - 26) / 50.0, x, y); });
    // The recess spans 45 to 249 across and 115 to 157 down. The 192 by 28 box at 51, 122 ends at
    // 243, 150, leaving six or seven pixels on each side.
    SinkWindow(c, 45, 115, 249, 157, ramps,
               [&](int x, int y) { return ramps.metal.Pick(0.3 - 0.1 * (y - 115) / 42.0, x, y); });
    return c;
}

// The options' and the records' panel: brushed metal around a dark sunken window that holds the
// pages' labels, their blue, red and grey fonts read on it as on the name panel's window.
Canvas OptionPanel(int w, int h, const BaseRamps& ramps, uint32_t seed)
{
    Canvas c = MetalPlate(w, h, ramps, seed);
    constexpr int kRim = 16;
    // The floor repeats the plate's streak pattern with the same seed, so its grain lines up with
    // the rim's, but it sits far darker, around 0.16.
    SinkWindow(c, kRim, kRim, w - kRim, h - kRim, ramps,
               [&](int x, int y)
               {
                   const double streak = Noise(y, seed) * 0.7 + Noise(y * 7 + x / 23, seed) * 0.3;
                   return ramps.metal.Pick(0.16 + 0.05 * (streak - 0.5), x, y);
               });
    return c;
}

Canvas NetworkPanel(int w, int h, const BaseRamps& ramps)
{
    Canvas c = MetalPlate(w, h, ramps, 0x4E7u);
    // The window that holds the menus' lines, from the headings at the top to the hints at the
    // foot, with faint lines between its rows.
    constexpr int kRim = 8;
    // Near-black top and left edges with a lit bottom and right make the window look sunken. Rows
    // 20 apart, counted from its top, are lighter rule lines.
    c.Paint(kRim, kRim, w - kRim, h - kRim,
            [&](int x, int y) -> int
            {
                if (y == kRim || x == kRim)
                    return ramps.nearBlack;
                if (y == h - kRim - 1 || x == w - kRim - 1)
                    return ramps.metal.Pick(0.95, x, y);
                // Row kRim is caught by the edge test first, so the first rule line is row kRim +
                // 20.
                if ((y - kRim) % 20 == 0)
                    return ramps.navy.Pick(0.9, x, y);
                return ramps.navy.Pick(0.35, x, y);
            });
    return c;
}

// ---------------------------------------------------------------------------------------------
// Centre icons.

// The four ramps an icon draws with, in the palette entries of its own.
struct IconPaints
{
    Ramp a, b, c, d;
};

enum class IconScheme
{
    Own,
    Gold,
};

IconPaints AddIconPaints(OwnColours& own, IconScheme scheme, const std::array<Stops, 4>& stops)
{
    // The gold scheme ignores the shape's stops and takes four fixed warm ramps. Either way the
    // icon gets four 16-entry ramps, 64 entries in all.
    if (scheme == IconScheme::Gold)
        return {own.Add({{60, 35, 0}, {220, 160, 20}, {255, 245, 170}}, 16),
                own.Add({{50, 15, 0}, {200, 100, 30}, {255, 200, 130}}, 16),
                own.Add({{120, 100, 60}, {240, 225, 180}, {255, 252, 235}}, 16),
                own.Add({{15, 8, 2}, {70, 40, 12}, {130, 85, 30}}, 16)};
    return {own.Add(stops[0], 16), own.Add(stops[1], 16), own.Add(stops[2], 16),
            own.Add(stops[3], 16)};
}

struct IconPicture
{
    Canvas canvas;
    Palette palette;
};

enum class IconShape
{
    GlobeFlag,
    GlobeWatch,
    Cone,
    Spanner,
    Disk,
    Door,
};

IconPicture CentreIconPicture(IconShape shape, IconScheme scheme)
{
    const Stops sea = {{5, 20, 70}, {40, 110, 210}, {170, 220, 255}};
    const Stops land = {{10, 45, 10}, {50, 150, 40}, {190, 240, 140}};
    const Stops silver = {{40, 44, 55}, {150, 158, 172}, {250, 252, 255}};
    const Stops signal = {{70, 5, 5}, {230, 40, 30}, {255, 170, 150}};
    const Stops paper = {{130, 130, 140}, {225, 225, 232}, {255, 255, 255}};
    const Stops soot = {{8, 8, 10}, {50, 50, 58}, {100, 100, 110}};
    const Stops orange = {{90, 25, 0}, {240, 110, 20}, {255, 200, 120}};
    const Stops grip = {{5, 20, 70}, {30, 80, 200}, {120, 170, 255}};
    const Stops plastic = {{5, 10, 50}, {30, 60, 170}, {120, 160, 255}};
    const Stops wood = {{50, 20, 5}, {150, 80, 30}, {230, 170, 100}};
    const Stops go = {{5, 50, 10}, {40, 190, 60}, {180, 255, 170}};
    std::array<Stops, 4> stops;
    // Picks each shape's four stop lists. a, b, c and d receive them in this order.
    switch (shape)
    {
        case IconShape::GlobeFlag:
            stops = {sea, land, paper, soot};
            break;
        case IconShape::GlobeWatch:
            stops = {sea, land, silver, signal};
            break;
        case IconShape::Cone:
            stops = {orange, paper, soot, silver};
            break;
        case IconShape::Spanner:
            stops = {silver, grip, paper, soot};
            break;
        case IconShape::Disk:
            stops = {plastic, silver, paper, soot};
            break;
        case IconShape::Door:
            stops = {silver, wood, go, soot};
            break;
    }
    OwnColours own;
    // The icon's palette holds only these ramps. It is returned beside the canvas and saved under
    // the icon's palette names.
    const IconPaints p = AddIconPaints(own, scheme, stops);
    Canvas c(kCentreIconWidth, kCentreIconHeight);
    switch (shape)
    {
        case IconShape::GlobeFlag:
            DrawGlobe(c, 84, 140, 70, p.a, p.b);
            DrawChequeredFlag(c, 130, 22, 84, 38, 30, p.c, p.d, p.c);
            break;
        case IconShape::GlobeWatch:
            // The item's stopwatch spins above the globe.
            DrawGlobe(c, 88, 148, 70, p.a, p.b);
            break;
        case IconShape::Cone:
            DrawCone(c, 88, 218, 196, p.a, p.b, p.c);
            break;
        case IconShape::Spanner:
            DrawSpanner(c, {44, 196}, {134, 40}, 22, p.a, p.b);
            break;
        case IconShape::Disk:
            DrawFloppy(c, 13, 41, 150, p.a, p.b, p.c, p.d.Dark());
            break;
        case IconShape::Door:
            DrawDoor(c, 12, 28, 112, 186, p.a, p.b, p.c, p.d.Dark());
            break;
    }
    // The outline uses the shared palette's near-black index, although the icon is saved with its
    // own palette.
    c.Outline(static_cast<uint8_t>(kBaseNearBlack));
    return {std::move(c), own.Colours()};
}

// ---------------------------------------------------------------------------------------------
// The main menu's labels and mode pictures.

// The items' names in the game's language order, as the labels and pictures show them.
constexpr const char* kModeNames[kLanguageCount][kMainMenuItems] = {
    {"CHAMPIONSHIP", "SINGLE RALLY", "TIME TRIAL", "RALLY SCHOOL", "OPTIONS", "LOAD GAME", "QUIT"},
    {"CHAMPIONNAT", "RALLYE UNIQUE", "CONTRE LA MONTRE", "ECOLE DE RALLYE", "REGLAGES", "CHARGER",
     "QUITTER"},
    {"MEISTERSCHAFT", "EINZELRALLYE", "ZEITFAHREN", "RALLYESCHULE", "OPTIONEN", "SPIEL LADEN",
     "BEENDEN"},
    {"CAMPEONATO", "RALLY UNICO", "CONTRARRELOJ", "ESCUELA DE RALLY", "OPCIONES", "CARGAR PARTIDA",
     "SALIR"},
    {"CAMPIONATO", "RALLY SINGOLO", "CRONOMETRO", "SCUOLA DI RALLY", "OPZIONI", "CARICA PARTITA",
     "ESCI"},
};

struct Row
{
    int y;
    int height;
};

// Where each item's label sits in the sheets; Spanish and Italian move the second and third.
Row LabelRow(int language, int item)
{
    // Rows are stacked down the sheet, each starting one pixel below the end of the last. For
    // example, row 0 ends at 45 and row 1 starts at 46.
    constexpr Row kRows[kMainMenuItems] = {{0, 45},   {46, 31},  {78, 35}, {114, 42},
                                           {157, 32}, {190, 28}, {219, 37}};
    // For languages 3 and 4, item 1 takes rows 46 to 72 and item 2 takes rows 72 to 113. Item 2
    // still ends where its default row does, so the later rows stay put.
    if (language == 3 || language == 4)
    {
        if (item == 1)
            return {46, 26};
        if (item == 2)
            return {72, 41};
    }
    return kRows[item];
}

// The labels of one language: lit lettering, or the same shapes in the shadow's colour.
Canvas LabelSheet(int language, bool shadow, const BaseRamps& ramps, const Ramp& lettering)
{
    Canvas c(kLabelSheetSize, kLabelSheetSize);
    for (int item = 0; item < kMainMenuItems; ++item)
    {
        const Row row = LabelRow(language, item);
        const std::string name = kModeNames[language][item];
        // As tall as the row allows up to three glyph pixels, narrower where the name is long.
        const double tall = std::min(3.0, std::floor((row.height - 4) / 8.0 * 2) / 2);
        // Glyphs are 8 units wide, so a long name is squeezed to fit the sheet less 8 pixels. It
        // is never made wider than it is tall.
        const double wide = std::min(tall, (kLabelSheetSize - 8) / (8.0 * name.size()));
        const Lettering style{wide, tall, true};
        // Capitals fill the glyphs' top seven rows: those are centred in the row.
        const int ink = static_cast<int>(std::ceil(7 * tall));
        // Height is rounded down to half pixels and capped at 3. For example, a 26-row label gets
        // tall = floor(22 / 8 × 2) / 2 = 2.5 and ink = 18, so its top goes 4 rows into the row.
        DrawTextCentred(c, name, 0, kLabelSheetSize, row.y + (row.height - ink) / 2, style,
                        [&](int x, int y, double down) -> uint8_t
                        { return shadow ? ramps.nearBlack : lettering.Pick(1 - down, x, y); });
    }
    return c;
}

// The illustration of each item, drawn once and the same in each language. The centre icon is
// drawn over the middle of the picture and the name below it, over the item's label. A mode's
// spinning object stands above the icon, where the illustration would be, so the picture leaves
// that place to it. Quit has no object, and its centre icon, a door, shows it: a door drawn here
// as well would show it twice.
Canvas ModeIllustration(int, const BaseRamps&)
{
    // The picture stays empty, leaving the spinning object and the centre icon alone in view.
    return Canvas(kModePictureSize, kModePictureSize);
}

// The label panel drawn just below it names the mode, so the picture shows the illustration
// alone: a name of its own there read as the label twice.
Canvas ModePicture(const Canvas& illustration, const BaseRamps& ramps)
{
    // Works on a copy, so the same illustration can be reused for every language.
    Canvas c = illustration;
    c.Outline(ramps.nearBlack);
    return c;
}

// ---------------------------------------------------------------------------------------------
// Country pictures and car badges.

enum class Scenery
{
    Rolling,
    SeaCliffs,
    Volcano,
    Pines,
    Peaks,
    Rock,
    Harbour,
    Arena,
    Mystery,
};

struct Country
{
    const char* name;
    Stops sky, hills, ground;
    Scenery scenery;
};

Canvas CountryPicture(const Country& country, BaseColours& base, const BaseRamps& ramps)
{
    // The label strip begins at row 110. Above it, scenery runs to the horizon at row 70 and
    // ground lies below.
    constexpr int kHorizon = 70, kLabelTop = 110;
    Canvas c(kPictureWidth, kPictureHeight);
    const Ramp sky = base.RampOf(country.sky, 12), hills = base.RampOf(country.hills, 6),
               ground = base.RampOf(country.ground, 10);
    const bool tall = country.scenery == Scenery::SeaCliffs || country.scenery == Scenery::Peaks;
    // The crest lies 10 ± 11 rows above the horizon. Tall scenery multiplies that by 2.2, so peaks
    // can reach row 24.
    const auto crest = [&](int x)
    {
        const double amplitude = tall ? 2.2 : 1.0;
        return kHorizon - amplitude * (10 + 7 * std::sin(x / 23.0 + 1) + 4 * std::sin(x / 9.0));
    };
    // Sky above the crest darkens downwards. Hills are light at the crest and darker towards the
    // horizon. Ground fades from 1 at the horizon to 0.2 at the label strip.
    c.Paint(0, 0, kPictureWidth, kLabelTop,
            [&](int x, int y) -> int
            {
                if (y < crest(x))
                    return sky.Pick(static_cast<double>(y) / kHorizon, x, y);
                if (y < kHorizon)
                    return hills.Pick(1 - (y - crest(x)) / (kHorizon - crest(x) + 1), x, y);
                return ground.Pick(1 - 0.8 * (y - kHorizon) / (kLabelTop - kHorizon), x, y);
            });
    // Paints a disc through ink, and only the pixels whose centres fall inside it.
    const auto disc = [&](double cx, double cy, double r, const std::function<int(int, int)>& ink)
    {
        c.Paint(static_cast<int>(cx - r), static_cast<int>(cy - r), static_cast<int>(cx + r) + 1,
                static_cast<int>(cy + r) + 1,
                [&](int x, int y) { return InDisc(x + 0.5, y + 0.5, cx, cy, r) ? ink(x, y) : -1; });
    };
    switch (country.scenery)
    {
        case Scenery::Rolling: // a nearer green hill with hedges
            c.Paint(0, kHorizon - 10, kPictureWidth, kLabelTop,
                    [&](int x, int y) -> int
                    {
                        // The nearer hill's edge waves 8 ± 6 rows below the horizon. Every 12th
                        // row under it is a dark hedge line.
                        const double near = kHorizon + 8 + 6 * std::sin(x / 30.0);
                        if (y < near)
                            return -1;
                        if (static_cast<int>(y - near) % 12 == 0)
                            return ground.Dark();
                        return ground.Pick(0.9 - 0.6 * (y - near) / 40, x, y);
                    });
            break;
        case Scenery::SeaCliffs:
        case Scenery::Harbour: // sea below the hills
            c.Paint(0, kHorizon, kPictureWidth, kHorizon + 22,
                    [&](int x, int y) -> int
                    {
                        // Sea fills the 22 rows below the horizon and darkens downwards. x / 5 is
                        // integer division, so white flecks are about 5 pixels wide.
                        if (Noise(x / 5 + y * 41, 7) > 0.93)
                            return ramps.white.Light();
                        return ramps.blue.Pick(0.7 - 0.4 * (y - kHorizon) / 22.0, x, y);
                    });
            if (country.scenery == Scenery::Harbour)
                for (int k = 0; k < 7; ++k)
                {
                    // Seven houses, 17 pixels wide, are placed every 21 pixels from x = 20. Each
                    // stands at least 14 rows tall, with Noise(k, 3) raising it further.
                    const int x0 = 20 + k * 21,
                              top = kHorizon - 14 - static_cast<int>(Noise(k, 3) * 22);
                    c.Paint(x0, top, x0 + 17, kHorizon,
                            [&](int x, int y) -> int
                            {
                                // Windows sit in every fifth column and sixth row of a house.
                                if ((x - x0) % 5 == 2 && (y - top) % 6 == 3)
                                    return ramps.gold.Light();
                                return ramps.white.Pick(0.3 + 0.6 * Noise(k, 9) - 0.02 * (x - x0),
                                                        x, y);
                            });
                }
            break;
        case Scenery::Volcano:
        {
            // The cone is a trapezoid from x = 40 to 142 at the horizon, with a flat top from 80
            // to 100 on row 22. Its left half is lit at 0.7 and its right half at 0.2.
            const std::vector<Point> cone = {{40, kHorizon}, {80, 22}, {100, 22}, {142, kHorizon}};
            c.Paint(30, 8, 150, kHorizon,
                    [&](int x, int y) -> int
                    {
                        if (InPolygon(cone, x + 0.5, y + 0.5))
                            return hills.Pick(0.2 + 0.5 * (x < 90 ? 1 : 0), x, y);
                        return -1;
                    });
            // Four smoke puffs rise up and to the right from the crater, centred at (90, 16) to
            // (108, 1), with radii growing from 6 to 9.
            for (int k = 0; k < 4; ++k)
                disc(90 + 6 * k, 16 - 5 * k, 6 + k,
                     [&](int x, int y) { return static_cast<int>(ramps.white.Pick(0.5, x, y)); });
            break;
        }
        case Scenery::Pines:
            for (int k = 0; k < 9; ++k)
            {
                // Trees are placed about every 20 pixels, nudged by noise. A tree whose foot lies
                // lower is taller, 24 plus 0.4 of its drop below the horizon, so nearer trees look
                // bigger.
                const double x0 = 8 + k * 20 + 8 * Noise(k, 5),
                             foot = kHorizon + 12 + 22 * Noise(k, 6);
                const double height = 24 + 0.4 * (foot - kHorizon);
                const std::vector<Point> tree = {
                    {x0, foot - height}, {x0 + 0.3 * height, foot}, {x0 - 0.3 * height, foot}};
                c.Paint(static_cast<int>(x0 - height), static_cast<int>(foot - height),
                        static_cast<int>(x0 + height), static_cast<int>(foot) + 1,
                        [&](int x, int y) -> int {
                            return InPolygon(tree, x + 0.5, y + 0.5)
                                       ? ramps.green.Pick(x < x0 ? 0.25 : 0.1, x, y)
                                       : -1;
                        });
            }
            break;
        case Scenery::Peaks: // snow on the tops of the hills
            c.Paint(0, 0, kPictureWidth, kHorizon,
                    [&](int x, int y) -> int {
                        // Snow covers the 8 rows under the crest, but only above row 40, so the
                        // lower hills keep their colour.
                        return y >= crest(x) && y < crest(x) + 8 && y < 40 ? ramps.white.Light()
                                                                           : -1;
                    });
            break;
        case Scenery::Rock:
        {
            c.Paint(40, kHorizon - 26, 150, kHorizon + 2,
                    [&](int x, int y) -> int
                    {
                        // u spans 52 pixels either side of x = 95 and v spans 24 rows above the
                        // horizon. The test u² + v⁴ ≤ 1 gives a dome with a flattened top that
                        // sits on the horizon.
                        const double u = (x + 0.5 - 95) / 52, v = (y + 0.5 - kHorizon) / 24;
                        if (v > 0 || u * u + std::pow(v, 4) > 1)
                            return -1;
                        return ramps.brown.Pick(0.8 - 0.6 * (u + 1) / 2 + 0.2 * std::sin(x / 3.0),
                                                x, y);
                    });
            break;
        }
        case Scenery::Arena: // stands and floodlights
            c.Paint(0, kHorizon - 22, kPictureWidth, kHorizon,
                    [&](int x, int y) -> int
                    {
                        // Stands fill 22 rows above the horizon. Every fifth row counted from the
                        // horizon is a darker rail, and some pixels chosen by noise are red.
                        if ((y - kHorizon) % 5 == 0)
                            return ramps.metal.Pick(0.3, x, y);
                        return Noise(x + y * 181, 11) > 0.7 ? ramps.red.Pick(0.6, x, y)
                                                            : ramps.metal.Pick(0.55, x, y);
                    });
            // Two floodlights stand at x = 24 and x = 158, each a 3-pixel pole under a 19 by 8
            // white lamp.
            for (int x0 : {24, 158})
            {
                c.Fill(x0, 12, x0 + 3, kHorizon - 22, ramps.metal.Pick(0.4, 0, 0));
                c.Fill(x0 - 8, 6, x0 + 11, 14, ramps.white.Light());
            }
            break;
        case Scenery::Mystery:
            DrawTextCentred(c, "?", 0, kPictureWidth, 16, Lettering{8, 8, true},
                            [&](int x, int y, double down)
                            { return ramps.gold.Pick(1 - 0.7 * down, x, y); });
            break;
    }
    // The strip from row 110 down is near black, with the country's name in white 5 rows below its
    // top.
    c.Fill(0, kLabelTop, kPictureWidth, kPictureHeight, ramps.nearBlack);
    DrawTextCentred(c, country.name, 0, kPictureWidth, kLabelTop + 5, Lettering{1, 1, true},
                    [&](int x, int y, double) { return ramps.white.Pick(0.9, x, y); });
    return c;
}

struct Badge
{
    PaletteColour main, second;
    int emblem;
};

Canvas BadgePicture(const std::string& name, const Badge& badge, BaseColours& base,
                    const BaseRamps& ramps)
{
    // The car select and the name entry draw the turning car over this picture: all of it but a
    // plate along the top, the maker's emblem and name, is see-through, so the car stands on the
    // menu's own ground with its maker's plate above it.
    Canvas c(kPictureWidth, kPictureHeight);
    // Each badge colour gets a small ramp in the shared palette, from darkened to lightened.
    const Ramp main =
        base.RampOf({Darker(badge.main, 0.5), badge.main, Lighter(badge.main, 0.4)}, 8);
    const Ramp second =
        base.RampOf({Darker(badge.second, 0.4), badge.second, Lighter(badge.second, 0.5)}, 8);
    // The plate has a 2-pixel metal edge, bright along its lit sides, round a white face that dims
    // towards the bottom.
    c.Paint(0, 0, kPictureWidth, kBadgePlateHeight,
            [&](int x, int y) -> int
            {
                const double px = x + 0.5, py = y + 0.5;
                const double edge = std::min({px, py, kPictureWidth - px, kBadgePlateHeight - py});
                if (edge < 2)
                    return ramps.metal.Pick(
                        NearLitEdge(px, py, 0, 0, kPictureWidth, kBadgePlateHeight) ? 0.9 : 0.3, x,
                        y);
                return ramps.white.Pick(1 - 0.4 * py / kBadgePlateHeight, x, y);
            });
    // The emblem is centred 20 pixels in and halfway down the plate. Its radius of 12 is the unit
    // for u and v below.
    constexpr double cx = 20, cy = kBadgePlateHeight / 2.0, r = 12;
    const auto star = [&](double radius, double inner)
    {
        std::vector<Point> points;
        for (int k = 0; k < 10; ++k)
        {
            // Ten points start at the top and alternate between the outer radius and inner times
            // it. They are ordered by angle, which gives a five-pointed star.
            const double a = kTurn * k / 10, length = (k % 2 == 0 ? radius : radius * inner);
            points.push_back({cx + length * std::sin(a), cy - length * std::cos(a)});
        }
        return points;
    };
    // The shield has a straight top at cy - r, straight sides down to cy + 0.1r, and a point at cy
    // + r.
    const std::vector<Point> shield = {{cx - 0.8 * r, cy - r},
                                       {cx + 0.8 * r, cy - r},
                                       {cx + 0.8 * r, cy + 0.1 * r},
                                       {cx, cy + r},
                                       {cx - 0.8 * r, cy + 0.1 * r}};
    const std::vector<Point> innerStar = star(0.8 * r, 0.45);
    c.Paint(static_cast<int>(cx - r - 2), static_cast<int>(cy - r - 2),
            static_cast<int>(cx + r + 3), static_cast<int>(cy + r + 3),
            [&](int x, int y) -> int
            {
                const double px = x + 0.5, py = y + 0.5;
                const double u = (px - cx) / r, v = (py - cy) / r;
                const double d = std::hypot(u, v);
                // The shading is lighter towards the top left: 0.55 at the centre, 0.8 at u = v =
                // -0.5.
                const double shade = 0.55 - 0.25 * (u + v);
                bool inside = false, accent = false;
                switch (badge.emblem)
                {
                    case 0: // a disc crossed by a bar
                        inside = d <= 1;
                        accent = std::abs(v) < 0.18;
                        break;
                    case 1: // a shield with a chevron
                        inside = InPolygon(shield, px, py);
                        accent = std::abs(v - 0.4 * std::abs(u) + 0.1) < 0.15;
                        break;
                    case 2: // diamond in diamond
                        inside = std::abs(u) + std::abs(v) <= 1;
                        accent = std::abs(u) + std::abs(v) <= 0.5;
                        break;
                    case 3: // a hexagon with a core
                        inside = std::abs(u) <= 0.87 && std::abs(u) * 0.577 + std::abs(v) <= 1;
                        accent = d < 0.4;
                        break;
                    case 4: // three chevrons, the lowest in the second colour
                        // fmod leaves bands 0.22 wide in each 0.6 of v. Adding 0.6|u| bends each
                        // band into a chevron, and the 1.5 keeps the argument positive.
                        inside = std::abs(u) < 0.95 && std::abs(v) < 0.95 &&
                                 std::fmod(v + 1.5 + 0.6 * std::abs(u), 0.6) < 0.22;
                        accent = v > 0.3;
                        break;
                    case 5: // a ring round a star
                        inside = (d <= 1 && d >= 0.82) || InPolygon(innerStar, px, py);
                        accent = d < 0.82;
                        break;
                    default: // an arrowhead
                        // A triangle runs from its back at u = -0.9 to its tip at u = 1. A wedge
                        // notch cut from the back, up to u = -0.3, leaves a barbed head.
                        inside = u > -0.9 && std::abs(v) < 0.9 * (1 - (u + 0.9) / 1.9) &&
                                 !(u < -0.3 && std::abs(v) < 0.3 * (0.3 - u));
                        accent = u > 0.3;
                        break;
                }
                if (!inside)
                    return -1;
                return (accent ? second : main).Pick(shade, x, y);
            });
    // The name is centred between the emblem's area, 40 pixels in, and 4 pixels from the right
    // edge.
    DrawTextCentred(c, name, 2 * static_cast<int>(cx), kPictureWidth - 4,
                    (kBadgePlateHeight - 16) / 2, Lettering{2, 2, true},
                    [&](int x, int y, double down) { return main.Pick(0.2 + 0.3 * down, x, y); });
    return c;
}

// ---------------------------------------------------------------------------------------------
// Flags.

// The designs are numbered as kFlags.
static_assert(kFlagDesignCount == std::size(kFlags), "a design for every flag");

struct FlagSet
{
    Palette palette;
    std::vector<Canvas> frames;
};

// The flag on its pole with the cloth displaced by a wave that travels a whole wavelength over
// the frames, so that the last frame leads back into the first.
FlagSet WavingFlag(const FlagDesign& design, const BaseRamps& ramps)
{
    // Every design colour gets a 16-entry ramp in the flag's own palette, so a three-colour flag
    // uses 48 entries.
    OwnColours own;
    std::vector<Ramp> shades;
    for (const PaletteColour& colour : design.colours)
        shades.push_back(own.Add({Darker(colour, 0.6), colour, Lighter(colour, 0.45)}, 16));
    // The cloth's box at rest is 168 by 92, starting 9 pixels right of the picture's left edge and
    // 14 down.
    constexpr double kLeft = 9, kTop = 14, kWidth = 168, kHeight = 92;
    FlagSet set{own.Colours(), {}};
    for (int frame = 0; frame < kFlagFrames; ++frame)
    {
        Canvas c(kPictureWidth, kPictureHeight);
        // The pole occupies columns 2 to 7 from row 6 down, shading from 0.9 to 0.15 across.
        c.Paint(2, 6, 8, kPictureHeight,
                [&](int x, int y) { return ramps.metal.Pick(0.9 - 0.15 * (x - 2), x, y); });
        // A gold ball of radius 4.5 at (5, 5) tops the pole.
        c.Paint(0, 0, 10, 10,
                [&](int x, int y) -> int
                {
                    const double dx = (x + 0.5 - 5) / 4.5, dy = (y + 0.5 - 5) / 4.5;
                    return dx * dx + dy * dy > 1 ? -1 : ramps.gold.Pick(Lit(dx, dy, 0.6), x, y);
                });
        // The wave is the same down each column: its lift and light, worked out once a column.
        std::vector<double> lift(kPictureWidth), light(kPictureWidth);
        for (int x = 0; x < kPictureWidth; ++x)
        {
            const double u = (x + 0.5 - kLeft) / kWidth;
            // The cloth holds 1.25 wavelengths. Each frame moves the phase back by 1 / kFlagFrames
            // of a turn, so one frame past the last would match frame 0.
            const double phase = kTurn * (1.25 * u - static_cast<double>(frame) / kFlagFrames);
            // Lift grows along the cloth: zero at the pole, up to 8 pixels at the fly.
            lift[static_cast<size_t>(x)] = 8 * u * std::sin(phase);
            // Light swings around 0.5 with the wave, more strongly towards the fly. At the pole it
            // ranges over 0.35 to 0.65, and at the fly over 0.08 to 0.92.
            light[static_cast<size_t>(x)] = 0.5 - 0.42 * std::cos(phase) * (0.35 + 0.65 * u);
        }
        c.Paint(static_cast<int>(kLeft), 0, kPictureWidth, kPictureHeight,
                [&](int x, int y) -> int
                {
                    const double u = (x + 0.5 - kLeft) / kWidth;
                    if (u > 1)
                        return -1;
                    // The lift shifts the whole column down or up. Rows outside the shifted cloth
                    // are see-through.
                    const double v = (y + 0.5 - kTop - lift[static_cast<size_t>(x)]) / kHeight;
                    if (v < 0 || v > 1)
                        return -1;
                    return shades[static_cast<size_t>(design.pattern(u, v))].Pick(
                        light[static_cast<size_t>(x)], x, y);
                });
        set.frames.push_back(std::move(c));
    }
    return set;
}

// ---------------------------------------------------------------------------------------------
// Palettes of the car select and the plain variants.

Palette CarPalette(PaletteColour body, PaletteColour trim)
{
    OwnColours own;
    // 32 body entries, 16 trim entries and 16 dark greys, making 64 in all.
    own.Add({Darker(body, 0.85), body, Lighter(body, 0.7)}, 32);
    own.Add({Darker(trim, 0.7), trim, Lighter(trim, 0.5)}, 16);
    own.Add({{10, 10, 12}, {60, 64, 72}, {150, 156, 168}}, 16);
    return own.Colours();
}

void AddBmp(std::vector<FrontEndFile>& files, const std::string& path, const Canvas& canvas,
            const Palette& palette)
{
    // The file's bytes are made here, from the canvas mapped through the palette it is given.
    files.push_back({path, FormatBmp(canvas.ToImage(palette))});
}

void AddPalette(std::vector<FrontEndFile>& files, const std::string& path, const Palette& palette)
{
    files.push_back({path, FormatPaletteFile(palette)});
}

} // namespace

std::vector<FrontEndFile> FrontEndArtFiles()
{
    BaseColours base;
    const BaseRamps ramps(base);
    const Palette& shared = base.Colours();
    std::vector<FrontEndFile> files;

    // The sprites, each drawn at the size the table gives it.
    const auto sprite = [&](const std::string& path, int w, int h) -> Canvas
    {
        // The sprite is chosen by the file name after the last '/'. With no '/', rfind gives npos,
        // and npos + 1 wraps to 0, so the whole path is used.
        const std::string name = path.substr(path.rfind('/') + 1);
        if (name == "select.bmp")
            return SelectBar(w, h, ramps);
        if (name == "NAMSMALL.BMP")
            return NamePanel(w, h, ramps);
        if (name == "OPTION.BMP" || name == "HIPANEL.BMP")
            return OptionPanel(w, h, ramps, Hash(static_cast<uint32_t>(w * 7 + h)));
        // Any file under a METAL directory is a plain plate. This test comes before the LED and
        // other name tests.
        if (path.find("/METAL/") != std::string::npos || name == "LOADPAN.BMP")
            return MetalPlate(w, h, ramps, Hash(static_cast<uint32_t>(w * 7 + h)));
        if (name == "LIGHTOFF.BMP")
            return Led(w, base.RampOf({{18, 18, 22}, {60, 70, 80}, {110, 110, 130}}, 4), ramps);
        if (name == "LIGONGR.BMP")
            return Led(w, ramps.green, ramps);
        if (name == "LIGHTON.BMP")
            return Led(w, ramps.red, ramps);
        if (name.starts_with("LCD_"))
            return LcdPart(w, h, name == "LCD_LEF.BMP" ? -1 : name == "LCD_RIG.BMP" ? 1 : 0, ramps);
        if (name.starts_with("SWITCH"))
            return Switch(w, h, name == "SWITCHON.BMP", ramps);
        if (name == "STRIP.BMP")
            return SliderStrip(w, h, ramps);
        if (name == "SLIDEBIT.BMP")
            return SliderKnob(w, h, ramps);
        if (name.starts_with("DONE_"))
            return DoneButton(w, h, name == "DONE_IN.BMP", ramps);
        if (name.ends_with("_INFO.BMP"))
            return InfoFrame(w, h, name == "L_INFO.BMP", ramps);
        if (name == "FRAME.BMP")
            return ThumbFrame(w, h, ramps);
        if (name == "LOGOS.BMP")
            return NetworkLogos(w, h, ramps);
        if (name == "NETPANEL.BMP")
            return NetworkPanel(w, h, ramps);
        const char* players[] = {"1PLAY.BMP", "2PLAY.BMP", "HOST.BMP", "JOIN.BMP"};
        for (int k = 0; k < 4; ++k)
            if (name == players[k])
                return PlayersPicture(w, h, k, base, ramps);
        // A sprite in the table without a drawing here stops the whole build.
        throw Error("front-end art: no drawing for " + path);
    };
    // Sprites are drawn at their table size and saved with the shared palette.
    for (const FrontEndSprite& s : kFrontEndSprites)
        AddBmp(files, s.path, sprite(s.path, s.width, s.height), shared);

    // The centre icons and their palettes.
    constexpr IconShape kIconShapes[] = {
        IconShape::GlobeFlag, IconShape::GlobeWatch, IconShape::Cone,      IconShape::Spanner,
        IconShape::Disk,      IconShape::Door,       IconShape::GlobeFlag, IconShape::Cone,
        IconShape::Spanner,   IconShape::Disk,       IconShape::Door};
    static_assert(std::size(kIconShapes) == std::size(kCentreIcons), "a shape for every icon");
    for (size_t k = 0; k < std::size(kCentreIcons); ++k)
    {
        const CentreIcon& icon = kCentreIcons[k];
        // An icon file named with a "G_" prefix is drawn in the gold scheme. Shapes pair with
        // icons by position.
        const IconScheme scheme =
            std::string(icon.file).starts_with("G_") ? IconScheme::Gold : IconScheme::Own;
        const IconPicture picture = CentreIconPicture(kIconShapes[k], scheme);
        AddBmp(files, std::string("images/CENICON/") + icon.file, picture.canvas, picture.palette);
        // The icon's palette is also written once under each of its non-null palette names.
        for (const char* palette : icon.palettes)
            if (palette != nullptr)
                AddPalette(files, std::string("palettes/") + palette, picture.palette);
    }

    // The main menu's labels and mode pictures, per language.
    const Ramp lettering = base.RampOf({{240, 190, 30}, {245, 240, 210}, {245, 245, 250}}, 8);
    // Mode pictures are drawn once and reused for every language.
    std::vector<Canvas> pictures;
    for (int item = 0; item < kMainMenuItems; ++item)
        pictures.push_back(ModePicture(ModeIllustration(item, ramps), ramps));
    for (int language = 0; language < kLanguageCount; ++language)
    {
        const std::string dir = std::string("images/MAINOPTS/") + kLanguageDirectories[language];
        AddBmp(files, dir + "/main_sel.bmp", LabelSheet(language, false, ramps, lettering), shared);
        AddBmp(files, dir + "/main_shd.bmp", LabelSheet(language, true, ramps, lettering), shared);
        // The picture is named by language directory and item number. For example, item 3 becomes
        // ANIM/ followed by the directory name and "3.bmp".
        for (int item = 0; item < kMainMenuItems; ++item)
            AddBmp(files,
                   dir + "/ANIM/" + kLanguageDirectories[language] + std::to_string(item) + ".bmp",
                   pictures[static_cast<size_t>(item)], shared);
    }

    // Country pictures and car badges.
    const Country countries[] = {
        {"UNITED KINGDOM",
         {{110, 110, 130}, {200, 200, 210}},
         {{90, 150, 110}, {50, 110, 70}},
         {{120, 190, 80}, {40, 110, 30}},
         Scenery::Rolling},
        {"CORSICA",
         {{30, 90, 190}, {170, 215, 250}},
         {{200, 180, 140}, {160, 130, 90}},
         {{220, 200, 150}, {150, 120, 70}},
         Scenery::SeaCliffs},
        {"INDONESIA",
         {{20, 110, 130}, {180, 230, 210}},
         {{80, 60, 90}, {70, 60, 100}},
         {{70, 130, 50}, {20, 70, 40}},
         Scenery::Volcano},
        {"SWEDEN",
         {{120, 140, 170}, {225, 230, 240}},
         {{200, 210, 225}, {130, 150, 175}},
         {{240, 245, 250}, {170, 185, 205}},
         Scenery::Pines},
        {"NEW ZEALAND",
         {{10, 40, 130}, {150, 190, 240}},
         {{110, 110, 130}, {60, 70, 80}},
         {{90, 150, 110}, {40, 110, 30}},
         Scenery::Peaks},
        {"AUSTRALIA",
         {{60, 120, 200}, {250, 210, 150}},
         {{190, 90, 50}, {140, 60, 30}},
         {{220, 120, 60}, {140, 60, 25}},
         Scenery::Rock},
        {"MONACO",
         {{90, 150, 220}, {245, 240, 210}},
         {{120, 100, 140}, {70, 60, 100}},
         {{130, 140, 150}, {60, 70, 80}},
         Scenery::Harbour},
        {"SUPER SPECIAL",
         {{10, 40, 130}, {40, 40, 110}},
         {{60, 70, 80}, {18, 18, 22}},
         {{130, 140, 150}, {60, 70, 80}},
         Scenery::Arena},
        {"SECRET",
         {{18, 18, 22}, {40, 40, 110}},
         {{40, 40, 110}, {18, 18, 22}},
         {{60, 70, 80}, {18, 18, 22}},
         Scenery::Mystery},
    };
    // This checks only the counts. Names in countries and kCountryPictures pair up by position.
    static_assert(std::size(countries) == std::size(kCountryPictures), "a picture a country");
    for (size_t k = 0; k < std::size(countries); ++k)
        AddBmp(files, std::string("images/COUNTRY/") + kCountryPictures[k] + ".BMP",
               CountryPicture(countries[k], base, ramps), shared);
    const Badge badges[] = {
        {{200, 30, 30}, {240, 190, 30}, 0},   {{30, 90, 190}, {245, 245, 250}, 1},
        {{40, 110, 30}, {240, 190, 30}, 2},   {{18, 18, 22}, {220, 30, 25}, 3},
        {{10, 40, 130}, {130, 140, 150}, 4},  {{140, 60, 25}, {245, 240, 210}, 5},
        {{60, 70, 80}, {220, 120, 60}, 6},    {{125, 18, 16}, {200, 200, 210}, 1},
        {{20, 110, 130}, {245, 245, 250}, 5}, {{70, 60, 100}, {240, 190, 30}, 3},
        {{30, 30, 34}, {120, 190, 80}, 0},
    };
    static_assert(std::size(badges) == std::size(kCarBadges), "a badge a maker");
    // A badge's text is its file name from kCarBadges, and its colours and emblem come from badges
    // at the same position.
    for (size_t k = 0; k < std::size(badges); ++k)
        AddBmp(files, std::string("images/CARLOGOS/") + kCarBadges[k] + ".BMP",
               BadgePicture(kCarBadges[k], badges[k], base, ramps), shared);

    // The flags' frames and palettes.
    for (size_t k = 0; k < std::size(kFlags); ++k)
    {
        // Flag k is design k. Its palette is written once, and every frame uses it.
        const FlagSet set = WavingFlag(FlagDesignOf(static_cast<int>(k)), ramps);
        AddPalette(files, std::string("palettes/flags/") + kFlags[k].palette, set.palette);
        for (int frame = 0; frame < kFlagFrames; ++frame)
        {
            char number[8];
            // Frames are numbered from 001 upwards.
            std::snprintf(number, sizeof number, "%03d", frame + 1);
            AddBmp(files, std::string("images/") + kFlags[k].path + number + ".bmp",
                   set.frames[static_cast<size_t>(frame)], set.palette);
        }
    }

    // The cars' palettes, each the stage car's paint and stripe over dark greys.
    for (size_t k = 0; k < std::size(kCarPalettes); ++k)
    {
        // Car palette k is built from stage car k's paint and stripe colours.
        const RallyLivery livery = RallyCarLivery(static_cast<int>(k));
        const auto colour = [](Rgb c) { return PaletteColour{c.red, c.green, c.blue}; };
        AddPalette(files, std::string("palettes/Cars/") + kCarPalettes[k] + ".pal",
                   CarPalette(colour(livery.paint), colour(livery.stripe)));
    }

    // The plain variants: the lit LEDs' greens and the network screens' blues.
    OwnColours leds;
    // Each plain palette is one 64-entry ramp, dark to light.
    leds.Add({{0, 30, 0}, {40, 200, 60}, {220, 255, 220}}, 64);
    AddPalette(files, "palettes/LITEONGR.PAL", leds.Colours());
    OwnColours network;
    network.Add({{0, 10, 40}, {30, 120, 220}, {200, 240, 255}}, 64);
    AddPalette(files, "palettes/NET.PAL", network.Colours());

    // The stage select's thumbnails and their palettes.
    for (FrontEndFile& file : FrontEndThumbnailFiles())
        files.push_back(std::move(file));
    // The thumbnails come last, moved out of their own list into this one.
    return files;
}

} // namespace datakit
