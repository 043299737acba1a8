/*
 * Paints the stage thumbnails from fixed seeds, so each run gives the same pictures. A Look holds
 * a country's or secret stage's colour stops and kind of land. UnderConditions adjusts it to the
 * stage's sky and weather, and AddPaints turns it into the picture's 64 own palette entries.
 * DrawThumbnail then lays the layers back to front on one canvas, each measured from the winding
 * Road. FrontEndThumbnailFiles shares one BaseColours across all pictures, writes each picture as
 * a BMP with its palette file, and reuses each country's super special picture for the super
 * special set.
 */
#include "tools/datakit/frontend_thumbs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <utility>

#include "tools/datakit/frontend_backdrop.h"
#include "tools/datakit/frontend_paint.h"
#include "tools/datakit/image_writer.h"
#include "tools/datakit/stage_skies.h"

namespace datakit
{

namespace
{

// The pictures' size in pixels, and a full turn in radians for the angles below.
constexpr int kW = kThumbnailWidth;
constexpr int kH = kThumbnailHeight;
constexpr double kTurn = 2 * std::numbers::pi;
using Stops = std::vector<PaletteColour>;

// What grows beside the road and stands on the skyline.
enum class Land
{
    // PaintSkyline shapes the far and near ranges by the land. PaintGround adds sea, heather or
    // fields for three of them, and Growth picks what is planted.
    Meadow,
    Rocky,
    Alpine,
    Outback,
    Snow,
    Maquis,
    Jungle,
    Moor,
    // The secret stages'.
    Quarry,
    Clouds,
    Moon,
    Stream,
};

// Picks how PaintRoad marks and textures the road surface; Mud also switches trunks to the grey
// bark of the hills' ramp.
enum class Surface
{
    Gravel,
    Tarmac,
    Snow,
    Mud,
};

// A picture's colours, each dark to light but the sky's, which runs from the top of the sky to
// the horizon and ends in the clouds' white.
struct Look
{
    // The number of stops in a list does not set a ramp's length; AddPaints fixes each length,
    // spreading the entries through whatever stops are given.
    Stops sky, hills, ground, road, growth;
    Stops accent; // four colours: snow caps, heather, poles, sea, a trout...
    Land land;
    Surface surface;
    // How many clouds PaintSky scatters; UnderConditions raises it for cloud, rain and snow.
    int clouds;
};

// The picture's own ramps, 64 entries in all, and the shared entries it draws with.
struct Paints
{
    // Lengths 14 + 10 + 14 + 10 + 12 + 4 add up to 64, so the own entries run from 192 to the last
    // palette entry, 255.
    Ramp sky, hills, ground, road, growth, accent;
    uint8_t ink;   // shared near-black
    uint8_t white; // shared white
    uint8_t red;   // shared red
    bool greyBark; // trunks take the road's browns, but for a red mud road's

    // Mud roads are red in the looks, so trunks on mud take the hills' greys instead.
    const Ramp& Bark() const { return greyBark ? hills : road; }
};

Paints AddPaints(OwnColours& own, BaseColours& base, const Look& look)
{
    // A braced initialiser is evaluated left to right, so the Add calls take own entries in the
    // order written: the sky gets the first 14, then the hills 10, and so on. The three shared
    // entries come from the base palette and use no own entries.
    Paints p{own.Add(look.sky, 14),
             own.Add(look.hills, 10),
             own.Add(look.ground, 14),
             own.Add(look.road, 10),
             own.Add(look.growth, 12),
             own.Add(look.accent, 4),
             static_cast<uint8_t>(kBaseNearBlack),
             base.Nearest({245, 245, 250}),
             static_cast<uint8_t>(kBaseRed),
             look.surface == Surface::Mud};
    return p;
}

// Value noise, smooth between the integer lattice points, in [0, 1].
double Smooth(double x, uint32_t seed)
{
    // Smoothstep between the noise at the two lattice points around x. For example, x 2.5 gives f
    // 0.5 and s 0.5, halfway between Noise(2) and Noise(3). The floor keeps negative x right:
    // −0.25 gives cell −1 and f 0.75.
    const double cell = std::floor(x), f = x - cell, s = f * f * (3 - 2 * f);
    const int i = static_cast<int>(cell);
    return Noise(i, seed) + (Noise(i + 1, seed) - Noise(i, seed)) * s;
}

double Smooth2(double x, double y, uint32_t seed)
{
    // Mixes two rows of one-dimensional noise, each row seeded by hashing its row number with the
    // seed, by the same smoothstep in y.
    const double cell = std::floor(y), f = y - cell, s = f * f * (3 - 2 * f);
    const uint32_t row = static_cast<uint32_t>(static_cast<int>(cell));
    return Smooth(x, Hash(row ^ seed)) * (1 - s) + Smooth(x, Hash((row + 1) ^ seed)) * s;
}

// Octaves of Smooth, each twice as fine and half as strong, in [0, 1].
double Fractal(double x, uint32_t seed, int octaves)
{
    // Each octave doubles x and halves the weight; dividing by the total keeps the sum in [0, 1].
    // Four octaves weigh 1, 0.5, 0.25 and 0.125, a total of 1.875.
    double sum = 0, weight = 1, total = 0;
    for (int k = 0; k < octaves; ++k)
    {
        sum += weight * Smooth(x, Hash(seed + static_cast<uint32_t>(k)));
        total += weight;
        weight *= 0.5;
        x *= 2;
    }
    return sum / total;
}

// A stage's draws from its seed, in [0, 1], each `n` its own.
struct Draws
{
    // Every random choice in a picture is a fixed number n fed to Noise with this seed, so a
    // choice never depends on the order in which others are made.
    uint32_t seed;
    double operator()(int n) const { return Noise(n, seed); }
    double Between(int n, double low, double high) const
    {
        // For example, Between(1, 14, 18) with a noise of 0.25 gives 15.
        return low + (high - low) * Noise(n, seed);
    }
};

// The road seen from the driver's height: u runs from 0 at the foot of the picture to 1 at the
// horizon, and the road's width shrinks with it as a level road's does.
class Road
{
public:
    // Uses draws 1 to 10. Two sine waves bend the road, scaled by `winding`, which DrawThumbnail
    // sets by the kind of stage. The first wave's sign is drawn too, so the road may bend either
    // way.
    Road(const Draws& draw, double horizon, double winding) : horizon_(horizon)
    {
        half_ = draw.Between(1, 14, 18);
        start_ = draw.Between(2, -16, 16);
        amplitude_[0] = winding * draw.Between(3, 18, 34) * (draw(4) < 0.5 ? -1 : 1);
        frequency_[0] = draw.Between(5, 0.45, 0.95);
        phase_[0] = draw.Between(6, 0, kTurn);
        amplitude_[1] = winding * draw.Between(7, 5, 14);
        frequency_[1] = draw.Between(8, 1.3, 2.2);
        phase_[1] = draw.Between(9, 0, kTurn);
        end_ = draw.Between(10, 0.86, 0.95);
        // Kept within the picture: a road that leaves it is no longer the stage's.
        double widest = 0;
        // Samples the road every 0.01 of u up to End and finds how far from the middle its outer
        // edge reaches.
        for (double u = 0; u <= end_; u += 0.01)
            widest = std::max(widest, std::abs(Centre(u) - kW / 2.0) + HalfWidth(u));
        if (widest > 70)
        {
            // Shrinks the start offset and both waves by the same factor so the outer edge comes
            // back toward 70 columns from the middle. For example, half_ 16 and widest 86 give (70
            // − 16) / (86 − 16) ≈ 0.77.
            const double scale = (70 - half_) / (widest - half_);
            amplitude_[0] *= scale;
            amplitude_[1] *= scale;
            start_ *= scale;
        }
    }

    // Maps a row to depth: the horizon row is u 1 and the picture's foot is u 0. Rows above the
    // horizon clamp to 1. Y is the inverse.
    double U(double y) const { return std::clamp(1 - (y - horizon_) / (kH - horizon_), 0.0, 1.0); }
    double Y(double u) const { return horizon_ + (1 - u) * (kH - horizon_); }
    double Centre(double u) const
    {
        // At u 0 each sine term is sin(phase) − sin(phase) = 0, so the road leaves the foot of the
        // picture at the middle plus start_. Toward the horizon the start offset fades out and the
        // bends are damped to 55 %.
        double x = kW / 2.0 + start_ * (1 - u);
        for (int k = 0; k < 2; ++k)
            x += amplitude_[k] *
                 (std::sin(kTurn * frequency_[k] * u + phase_[k]) - std::sin(phase_[k])) *
                 (1 - 0.45 * u);
        return x;
    }
    // Falls linearly to nothing at the horizon, e.g. 16 at the foot and 8 at u 0.5.
    double HalfWidth(double u) const { return half_ * (1 - u); }
    // Where the road drops out of sight behind a rise.
    double End() const { return end_; }

private:
    double horizon_;
    // Defaults that the constructor overwrites from the draws.
    double half_ = 16, start_ = 0;
    double amplitude_[2] = {}, frequency_[2] = {}, phase_[2] = {};
    double end_ = 0.9;
};

// ---------------------------------------------------------------------------------------------
// Things that stand beside the road, each from its foot (x, foot) and s pixels tall.

void DrawPine(Canvas& c, double x, double foot, double s, const Ramp& growth, const Ramp* snow)
{
    // The widest tier reaches 0.34 s either side. The box adds a pixel beyond that, and rounds the
    // foot up so that the last partial row is covered.
    const double w = 0.34 * s;
    c.Paint(static_cast<int>(x - w - 1), static_cast<int>(foot - s), static_cast<int>(x + w + 2),
            static_cast<int>(std::ceil(foot)),
            [&](int px, int py) -> int
            {
                // v runs up the tree, 0 at the foot and 1 at the tip, measured at the pixel's
                // centre.
                const double dx = px + 0.5 - x, v = (foot - (py + 0.5)) / s;
                if (v < 0 || v > 1)
                    return -1;
                // The lowest 12 % is the trunk, at least 0.6 pixel either side so it still shows
                // on small far trees.
                if (v < 0.12)
                    return std::abs(dx) < std::max(0.6, 0.05 * s) ? growth.Dark() : -1;
                const double up = (v - 0.12) / 0.88;
                // Three tiers: `tier` runs from 0 to 3 up the crown, and f is the place within a
                // tier. Each tier is full width at its base and half width at its top, within an
                // outline that narrows to the tip, which gives the stepped sides. For example, up
                // 0.5 gives f 0.5 and half = w × 0.5 × 0.75 + 0.4.
                const double tier = up * 3, f = tier - std::floor(tier);
                const double half = w * (1 - up) * (0.5 + 0.5 * (1 - f)) + 0.4;
                if (std::abs(dx) > half)
                    return -1;
                // Snow lies on the upper part of each tier, left of 0.4 half-widths right of the
                // middle, on the side toward the light.
                if (snow != nullptr && f > 0.55 && dx < 0.4 * half)
                    return snow->Pick(0.75 + 0.25 * f, px, py);
                // The left edge is 0.22 lighter than the middle and the right edge 0.22 darker.
                // Each tier's base is a little darker than its top.
                return growth.Pick(0.32 - 0.22 * dx / half + 0.1 * (1 - f), px, py);
            });
}

// A round crown on a trunk, or a bush without one.
void DrawTree(Canvas& c, double x, double foot, double s, bool trunk, const Ramp& leaves,
              const Ramp& bark, uint32_t seed)
{
    // A crown on a trunk is a circle 0.32 s in radius at the top of the height. A bush is a wider,
    // flatter ellipse resting on the foot.
    const double rx = trunk ? 0.32 * s : 0.55 * s, ry = trunk ? 0.32 * s : 0.42 * s;
    const double cy = trunk ? foot - s + ry : foot - ry;
    c.Paint(static_cast<int>(x - rx * 1.2 - 1), static_cast<int>(foot - s - 1),
            static_cast<int>(x + rx * 1.2 + 2), static_cast<int>(std::ceil(foot)),
            [&](int px, int py) -> int
            {
                const double dx = (px + 0.5 - x) / rx, dy = (py + 0.5 - cy) / ry;
                const double d = std::hypot(dx, dy);
                // The outline wobbles by up to 18 % with the angle around the centre. atan2 gives
                // −π to π, so the noise argument runs from 2.15 to 17.85 and the rim passes
                // through about seven noise cells.
                const double edge =
                    1 + 0.18 * (Smooth((std::atan2(dy, dx) + 4) * 2.5, seed) - 0.5) * 2;
                if (d <= edge)
                {
                    // nz is the dome's height at the pixel, so Lit shades a sphere. `clump` adds
                    // ±0.15 of leafy patches on a two-pixel grid.
                    const double nz = std::sqrt(std::max(0.0, 1 - std::min(1.0, d * d)));
                    const double clump = Smooth2(px * 0.5, py * 0.5, seed) - 0.5;
                    return leaves.Pick(0.1 + 0.75 * Lit(dx, dy, nz) + 0.3 * clump, px, py);
                }
                // Crown pixels return first, so the trunk shows only outside the crown, below its
                // centre. Its left half is the lighter.
                if (trunk && py + 0.5 > cy && std::abs(px + 0.5 - x) < std::max(0.6, 0.045 * s))
                    return bark.Pick(px + 0.5 < x ? 0.6 : 0.3, px, py);
                return -1;
            });
}

void DrawPalm(Canvas& c, double x, double foot, double s, double lean, const Ramp& leaves,
              const Ramp& bark)
{
    // The trunk follows x + lean · s · t²: upright at the foot and leaning most at the top.
    // DrawThing gives lean in ±0.25.
    const Point top{x + lean * s, foot - s};
    const auto along = [&](double t) -> Point { return {x + lean * s * t * t, foot - s * t}; };
    // Eight segments, each a little narrower, down to about 0.65 of the base width near the top,
    // but never under one pixel.
    for (int k = 0; k < 8; ++k)
    {
        const double width = std::max(1.0, 0.06 * s * (1 - 0.4 * k / 8.0));
        DrawSegment(c, along(k / 8.0), along((k + 1) / 8.0), width,
                    [&](int px, int py) { return static_cast<int>(bark.Pick(0.5, px, py)); });
    }
    // Seven fronds evenly around the top, each drawn as five segments. Each frond rises by up to a
    // quarter of its length, more for steeper angles, and sinks by half its length times t², so it
    // arches and falls. Fronds grow darker and thinner toward their tips.
    for (int f = 0; f < 7; ++f)
    {
        const double a = kTurn * (f + 0.5) / 7, length = 0.42 * s;
        Point from = top;
        for (int k = 1; k <= 5; ++k)
        {
            const double t = k / 5.0;
            const Point to{top.x + std::cos(a) * length * t,
                           top.y - std::abs(std::sin(a)) * 0.25 * length * t +
                               0.5 * length * t * t};
            DrawSegment(c, from, to, std::max(1.0, 0.07 * s * (1.2 - t)),
                        [&](int px, int py)
                        { return static_cast<int>(leaves.Pick(0.95 - 0.5 * t, px, py)); });
            from = to;
        }
    }
}

void DrawRock(Canvas& c, double x, double foot, double s, const Ramp& stone, uint32_t seed)
{
    std::vector<Point> outline;
    // Nine outline points on an ellipse 1.5 s wide and s tall, centred 0.45 s above the foot, each
    // at 0.75 to 1.1 of the radius. Points below the foot are lifted to it, so the rock sits flat.
    const double rx = 0.75 * s, ry = 0.5 * s, cy = foot - 0.45 * s;
    for (int k = 0; k < 9; ++k)
    {
        const double a = kTurn * k / 9, r = 0.75 + 0.35 * Noise(k, seed);
        outline.push_back({x + rx * r * std::cos(a), std::min(foot, cy + ry * r * std::sin(a))});
    }
    c.Paint(static_cast<int>(x - rx * 1.2), static_cast<int>(cy - ry * 1.2),
            static_cast<int>(x + rx * 1.2) + 1, static_cast<int>(std::ceil(foot)),
            [&](int px, int py) -> int
            {
                if (!InPolygon(outline, px + 0.5, py + 0.5))
                    return -1;
                const double dx = (px + 0.5 - x) / rx, dy = (py + 0.5 - cy) / ry;
                const double nz = std::sqrt(std::max(0.0, 1 - std::min(1.0, dx * dx + dy * dy)));
                // Shaded as an ellipsoid facing the viewer, using 0.15 to 0.95 of the ramp.
                return stone.Pick(0.15 + 0.8 * Lit(dx, dy, nz), px, py);
            });
}

void DrawSheep(Canvas& c, double x, double foot, double s, const Ramp& wool, uint8_t ink)
{
    c.Paint(static_cast<int>(x - s), static_cast<int>(foot - s), static_cast<int>(x + s) + 1,
            static_cast<int>(std::ceil(foot)),
            [&](int px, int py) -> int
            {
                // The body is an ellipse 1.1 s wide and 0.64 s tall, centred half s above the
                // foot. The head is an ink disc sticking out on the right, above the middle of the
                // body.
                const double dx = (px + 0.5 - x) / (0.55 * s),
                             dy = (py + 0.5 - (foot - 0.5 * s)) / (0.32 * s);
                if (dx * dx + dy * dy <= 1)
                    return wool.Pick(0.5 + 0.5 * Lit(dx, dy, 0.5), px, py);
                if (InDisc(px + 0.5, py + 0.5, x + 0.6 * s, foot - 0.62 * s, 0.2 * s + 0.3))
                    return ink;
                return -1;
            });
}

// A marker post, its top a band of `band`.
void DrawPost(Canvas& c, double x, double foot, double s, const Ramp& post, uint8_t band)
{
    // At least half a pixel either side, so a far post still covers a column.
    const double half = std::max(0.5, 0.05 * s);
    c.Paint(static_cast<int>(x - half), static_cast<int>(foot - s), static_cast<int>(x + half) + 1,
            static_cast<int>(std::ceil(foot)),
            [&](int px, int py) -> int
            {
                const double v = (foot - (py + 0.5)) / s;
                if (v < 0 || v > 1)
                    return -1;
                return v > 0.75 ? band : post.Pick(0.7, px, py);
            });
}

// DrawThing draws each thing with one of the picture's ramps. PaleTree differs from Tree only in
// taking its bark from the accent ramp.
enum class Thing
{
    Pine,
    SnowPine,
    Tree,
    PaleTree, // pale bark
    Bush,
    Palm,
    Rock,
    Sheep,
    Post,
};

struct Placed
{
    Thing thing;
    // Depth as Road measures it: 0 at the foot of the picture, 1 at the horizon. It sets the
    // thing's foot row.
    double u;    // its depth
    double x;    // its foot's column
    double size; // the height it has at the foot of the picture
    // Seeds the thing's own ragged shape; PaintSkyline's and the other layers' noise are left
    // unchanged by it.
    uint32_t seed;
};

// So many of a thing, each about `size` pixels tall at the foot of the picture.
struct Planting
{
    // What to plant, how many candidates to try, and their size at the foot of the picture;
    // candidates too near the road are dropped.
    Thing thing;
    int count;
    double size;
};

// Things of the mix scattered over the ground, none standing within `margin` of the road's
// half-widths of its middle, far ones first.
std::vector<Placed> Scatter(const Road& road, const std::vector<Planting>& mix, const Draws& draw,
                            double margin)
{
    std::vector<Placed> placed;
    // Candidates take four numbers each from 1000 on: three for depth, column and size, plus the
    // number hashed into the thing's seed. The count advances whether or not a candidate is kept,
    // so dropping one leaves the rest unchanged.
    int n = 1000;
    for (const Planting& m : mix)
        for (int k = 0; k < m.count; ++k, n += 4)
        {
            const double u = draw.Between(n, 0.04, 0.97);
            const double x = draw.Between(n + 1, -10, kW + 10);
            // Size varies from 0.7 to 1.3 of the planting's and shrinks with depth. For example, a
            // 52-pixel tree at u 0.5 is 18 to 34 pixels tall.
            const double size = m.size * (0.7 + 0.6 * draw(n + 2)) * (1 - u);
            // Rocks and bushes spread wider than their height, so they are kept further from the
            // road.
            const double spread = m.thing == Thing::Rock || m.thing == Thing::Bush ? 0.7 : 0.35;
            // For example, at u 0.5 with a half-width of 8 and margin 1.35, a pine of size 20
            // needs its foot more than 10.8 + 7 + 1 = 18.8 pixels from the road's centre.
            if (std::abs(x - road.Centre(u)) < road.HalfWidth(u) * margin + spread * size + 1)
                continue;
            placed.push_back({m.thing, u, x, size, Hash(draw.seed + static_cast<uint32_t>(n))});
        }
    // Larger u is farther, so far things come first and near ones are drawn over them. The stable
    // sort keeps equal depths in planting order.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.u > b.u; });
    return placed;
}

void DrawThing(Canvas& c, const Placed& t, const Road& road, const Paints& p)
{
    // Every thing stands on the ground row of its depth.
    const double foot = road.Y(t.u);
    switch (t.thing)
    {
        case Thing::Pine:
            DrawPine(c, t.x, foot, t.size, p.growth, nullptr);
            break;
        // Growth plants SnowPine only on Snow land, where the ground ramp is the snow.
        case Thing::SnowPine:
            DrawPine(c, t.x, foot, t.size, p.growth, &p.ground);
            break;
        case Thing::Tree:
            DrawTree(c, t.x, foot, t.size, true, p.growth, p.Bark(), t.seed);
            break;
        case Thing::PaleTree:
            DrawTree(c, t.x, foot, t.size, true, p.growth, p.accent, t.seed);
            break;
        case Thing::Bush:
            // A bush has no trunk, so the bark ramp passed to it is never drawn.
            DrawTree(c, t.x, foot, t.size, false, p.growth, p.growth, t.seed);
            break;
        case Thing::Palm:
            // The palm's own seed fixes its lean, from −0.25 to 0.25 of its height.
            DrawPalm(c, t.x, foot, t.size, (Noise(1, t.seed) - 0.5) * 0.5, p.growth, p.Bark());
            break;
        case Thing::Rock:
            DrawRock(c, t.x, foot, t.size, p.hills, t.seed);
            break;
        case Thing::Sheep:
            DrawSheep(c, t.x, foot, t.size, p.accent, p.ink);
            break;
        case Thing::Post:
            DrawPost(c, t.x, foot, t.size, p.accent, p.ink);
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// The layers, back to front.

void PaintSky(Canvas& c, const Look& look, const Paints& p, const Draws& draw, int horizon)
{
    struct Cloud
    {
        double x, y, rx, ry;
    };
    std::vector<Cloud> clouds;
    // Each cloud uses draws 100 + 4k to 103 + 4k: its centre across the picture, its height up to
    // 0.6 of the way down to the horizon, and half-axes of 10 to 24 by 3 to 7.
    for (int k = 0; k < look.clouds; ++k)
        clouds.push_back({draw.Between(100 + 4 * k, -10, kW + 10),
                          draw.Between(101 + 4 * k, 8, horizon * 0.6),
                          draw.Between(102 + 4 * k, 10, 24), draw.Between(103 + 4 * k, 3, 7)});
    c.Paint(0, 0, kW, horizon,
            [&](int x, int y) -> int
            {
                const double px = x + 0.5, py = y + 0.5;
                double puff = -1; // the cloud's ragged edge here, worked out once it is needed
                for (const Cloud& cloud : clouds)
                {
                    const double dx = (px - cloud.x) / cloud.rx, dy = (py - cloud.y) / cloud.ry;
                    // Cloud pixels lying 0.5 of the half-height or more below the centre are cut
                    // off, which gives each cloud a flat base.
                    if (dy >= 0.5 || dx * dx + dy * dy >= 1)
                        continue;
                    // The ragged threshold lies between 0.55 and 1 of the ellipse's squared
                    // radius. Every cloud over this pixel shares it, so it is worked out at most
                    // once per pixel.
                    if (puff < 0)
                        puff = 0.55 + 0.45 * Smooth2(px / 6, py / 3, draw.seed);
                    // Clouds start at 0.78 of the sky ramp, toward its last stop, the lit cloud
                    // colour, and brighten toward their tops.
                    if (dx * dx + dy * dy < puff)
                        return p.sky.Pick(0.78 + 0.25 * (-dy), x, y);
                }
                // The clear sky uses only 0 to 0.7 of the ramp, from the zenith colour at the top
                // row to near the horizon colour, which leaves the light end for clouds.
                return p.sky.Pick(0.7 * py / horizon, x, y);
            });
}

// The skyline over the horizon row: a far range and a nearer one, each a top row per column.
void PaintSkyline(Canvas& c, const Look& look, const Paints& p, const Draws& draw, int horizon)
{
    std::vector<double> far(kW), near(kW);
    // Draws 20 to 23 place the mesa and the volcano and choose the Maquis coast's side.
    // PaintGround reads draw 22 again, so its sea lies on the same side.
    const double mesaAt = draw.Between(20, 20, kW - 20), mesaWide = draw.Between(21, 14, 26);
    const bool seaLeft = draw(22) < 0.5;
    const double volcanoAt = draw.Between(23, 30, kW - 30);
    for (int x = 0; x < kW; ++x)
    {
        // Octaves crowd about one half: spread out again to the full range.
        const auto spread = [](double v) { return std::clamp(0.5 + 2.2 * (v - 0.5), 0.0, 1.0); };
        const double n = spread(Fractal(x / 24.0, draw.seed + 31, 4));
        // `ridge` is 1 where its noise sits at the middle and falls to 0 at either extreme, which
        // gives sharp crests.
        const double ridge = 1 - std::abs(2 * spread(Fractal(x / 30.0, draw.seed + 37, 4)) - 1);
        const double rolling = Fractal(x / 40.0, draw.seed + 41, 2);
        const double bumps = Smooth(x / 9.0, draw.seed + 43);
        // Pines or a canopy, a column of tree tops.
        const double column = x / 4.0, within = column - std::floor(column);
        // Tree tops: a tent 2 to 6 rows high over each four-column cell, peaking at the cell's
        // middle.
        const double pines = (2 + 4 * Noise(static_cast<int>(column), draw.seed + 47)) *
                             (1 - std::abs(2 * within - 1));
        // How many rows above the horizon the far and near ranges rise at this column.
        double f = 0, m = 0;
        switch (look.land)
        {
            case Land::Meadow:
                f = 8 + 24 * ridge;
                m = 3 + 8 * rolling;
                break;
            case Land::Rocky:
                f = 6 + 20 * n;
                m = 2 + 7 * rolling;
                break;
            case Land::Alpine:
                f = 10 + 34 * std::pow(ridge, 1.5);
                m = 4 + 6 * rolling + pines;
                break;
            case Land::Outback:
            {
                // A nearly flat far line with one mesa 13 rows high. The mesa is flat over 0.7 of
                // its half-width and slopes to nothing at its edge; for example, off 0.85 gives 13
                // × 0.15 / 0.3 = 6.5.
                f = 1.5 + 2 * n;
                const double off = std::abs(x - mesaAt) / mesaWide;
                if (off < 1)
                    f = std::max(f, off < 0.7 ? 13.0 : 13 * (1 - off) / 0.3);
                m = 0;
                break;
            }
            case Land::Snow:
                f = 5 + 12 * rolling;
                m = 2 + 3 * bumps + pines;
                break;
            case Land::Maquis:
            {
                // The land rises from nothing at 30 columns from the sea's edge of the picture to
                // full height at 90, leaving the sea's side bare.
                const double land =
                    std::clamp(seaLeft ? (x - 30.0) / 60 : (kW - 30.0 - x) / 60, 0.0, 1.0);
                f = land * (6 + 30 * n);
                m = land * (2 + 6 * rolling);
                break;
            }
            case Land::Jungle:
            {
                const double off = std::abs(x - volcanoAt);
                // A volcano 34 rows high, flat for 8 columns either side, then falling 0.75 row
                // per column until the rolling hills of 4 to 10 rows take over.
                f = std::max(4 + 6 * rolling, off < 8 ? 34.0 : 34 - (off - 8) * 0.75);
                const double bump = x / 8.0 - std::floor(x / 8.0);
                // The near range is a line of rounded canopy bumps, one per eight columns, each 2
                // to 5 rows high.
                m = 4 + 5 * rolling +
                    (2 + 3 * Noise(static_cast<int>(x / 8.0), draw.seed + 53)) *
                        std::sqrt(std::max(0.0, 1 - (2 * bump - 1) * (2 * bump - 1)));
                break;
            }
            case Land::Moor:
                f = 6 + 12 * rolling;
                // Forest stands only where a broad noise passes 0.45.
                m = 2 + 4 * n + (Smooth(x / 30.0, draw.seed + 59) > 0.45 ? pines : 0);
                break;
            case Land::Clouds: // peaks through the clouds
                // Only ridge values above 0.55 show, as peaks up to 60 × 0.45 = 27 rows high.
                f = std::max(0.0, 60 * (ridge - 0.55));
                m = 0;
                break;
            case Land::Moon:
                f = 0;
                m = 2 + 6 * rolling;
                break;
            case Land::Quarry:
            case Land::Stream:
                f = 5 + 14 * n;
                m = 2 + 6 * rolling;
                break;
        }
        // Stored as row numbers, so a smaller value stands higher.
        far[static_cast<size_t>(x)] = horizon - f;
        near[static_cast<size_t>(x)] = horizon - m;
    }
    const bool nearGrowth = look.land == Land::Alpine || look.land == Land::Snow ||
                            look.land == Land::Jungle || look.land == Land::Moor ||
                            look.land == Land::Maquis;
    const bool snowCaps = look.land == Land::Meadow || look.land == Land::Alpine;
    // Snow caps begin 31 rows above the horizon on Alpine land and 24 on Meadow; the ragged line
    // below lowers them by up to about 8 rows.
    const double snowLevel = look.land == Land::Alpine ? 31 : 24;
    // The light on the far range follows its broad slopes, not each notch of its outline.
    std::vector<double> lit(kW);
    // Compares the far range's top four columns to each side. When the left top lies lower on
    // screen, the slope faces up-left toward the light and is brighter. For example, rows 30 and
    // 20 give 0.5 + 1.0, clamped to 0.92.
    for (int x = 0; x < kW; ++x)
    {
        const double left = far[static_cast<size_t>(std::max(0, x - 4))],
                     right = far[static_cast<size_t>(std::min(kW - 1, x + 4))];
        lit[static_cast<size_t>(x)] = std::clamp(0.5 + 0.1 * (left - right), 0.12, 0.92);
    }
    c.Paint(0, 0, kW, horizon,
            [&](int x, int y) -> int
            {
                const size_t i = static_cast<size_t>(x);
                const double py = y + 0.5;
                // The near range stands in front, so it is tested first. A column with no near
                // height (near equals the horizon, as with m 0) skips this branch.
                if (py >= near[i] && near[i] < horizon)
                {
                    // `down` runs from 0 at the near range's top to about 1 at the horizon; the
                    // range darkens toward its foot.
                    const double down = (py - near[i]) / (horizon - near[i] + 1);
                    if (nearGrowth)
                        return p.growth.Pick(0.3 - 0.2 * down, x, y);
                    return p.ground.Pick(0.35 - 0.15 * down, x, y);
                }
                if (py < far[i])
                    return -1;
                // Snow above a ragged line, reaching further down the gullies.
                const double snowLine = horizon - snowLevel + 5 * Smooth(x / 4.0, draw.seed + 57) +
                                        8 * std::max(0.0, Smooth(x / 2.5, draw.seed + 58) - 0.6);
                if (snowCaps && py < snowLine)
                    return p.accent.Pick(0.3 + 0.7 * lit[i], x, y);
                // Rock texture on a grid of 3 by 1.5 pixels; the range also lightens toward the
                // horizon.
                const double rock = Smooth2(x / 3.0, y / 1.5, draw.seed + 63) - 0.5;
                return p.hills.Pick(0.35 + 0.45 * lit[i] + 0.15 * rock +
                                        0.15 * (py - far[i]) / (horizon - far[i] + 1),
                                    x, y);
            });
    // Smoke from the volcano; white houses on the rocky hillside.
    if (look.land == Land::Jungle)
        for (int k = 0; k < 6; ++k)
        {
            // Six smoke puffs, each larger than the last, climbing up and to the right from 2 rows
            // above the volcano's 34-row top, shaded from the sky's cloud end.
            const double cx = volcanoAt + 4 * k + 2 * Noise(k, draw.seed),
                         cy = horizon - 36 - 4 * k;
            const double r = 3 + 1.2 * k;
            c.Paint(static_cast<int>(cx - r), static_cast<int>(cy - r),
                    static_cast<int>(cx + r) + 1, static_cast<int>(cy + r) + 1,
                    [&](int x, int y) -> int {
                        return InDisc(x + 0.5, y + 0.5, cx, cy, r)
                                   ? p.sky.Pick(0.78 + 0.2 * (cy - y) / r, x, y)
                                   : -1;
                    });
        }
    if (look.land == Land::Rocky)
        for (int k = 0; k < 5; ++k)
        {
            // Five houses: draws 60 to 64 set their columns, and draws 70 to 74 drop each up to 3
            // rows below the near range's top. They are 2 rows tall and alternately 3 and 4
            // columns wide, with a bright left wall.
            const int x0 = static_cast<int>(draw.Between(60 + k, 8, kW - 12));
            const int top = static_cast<int>(near[static_cast<size_t>(x0)]) + 1 +
                            static_cast<int>(3 * draw(70 + k));
            c.Paint(x0, top, x0 + 3 + k % 2, top + 2,
                    [&](int x, int y)
                    { return static_cast<int>(p.accent.Pick(x == x0 ? 1.0 : 0.6, x, y)); });
        }
}

void PaintGround(Canvas& c, const Look& look, const Paints& p, const Road& road, const Draws& draw,
                 int horizon)
{
    // The same draw as PaintSkyline's, so the sea lies where the skyline's land falls away.
    const bool seaLeft = draw(22) < 0.5;
    c.Paint(
        0, horizon, kW, kH,
        [&](int x, int y) -> int
        {
            // Undoes the perspective to get ground-plane coordinates: at u 0.5, a pixel 10 right
            // of the middle is 20 across at depth 2. Taking the row's centre keeps u below 1 even
            // on the horizon row, so scale never reaches 0.
            const double u = road.U(y + 0.5), scale = 1 - u;
            const double across = (x + 0.5 - kW / 2.0) / scale, depth = 1 / scale;
            // Patches as long as they are wide on the ground, fading into the haze.
            const double fade = 1 - 0.7 * u;
            // The noise is stretched along depth so that patches, once foreshortened, look as long
            // as they are wide. `fade` flattens them toward the horizon, and `haze` lightens the
            // far ground by up to 0.35.
            const double texture = fade * (Smooth2(across * 0.05, depth * 6, draw.seed + 3) - 0.5);
            const double fine = fade * (Smooth2(across * 0.35, depth * 40, draw.seed + 5) - 0.5);
            const double haze = 0.35 * u * u;
            switch (look.land)
            {
                case Land::Maquis:
                    // The sea between the coast and the horizon.
                    if (y < horizon + 4 &&
                        (seaLeft ? x < 40 - 6 * (y - horizon) : x > kW - 40 + 6 * (y - horizon)))
                        return Noise(x + 131 * y, draw.seed) > 0.92 ? p.white
                                                                    : p.accent.Pick(0.5, x, y);
                    break;
                case Land::Moor:
                    // Heather grows in patches where broad noise plus some fine noise passes 0.6,
                    // in the accent ramp.
                    if (Smooth2(across * 0.03, depth * 3.5, draw.seed + 7) + 0.3 * fine > 0.6)
                        return p.accent.Pick(0.35 + 0.4 * (fine + 0.5) + haze, x, y);
                    break;
                case Land::Clouds:
                    // The land far below, in fields, seen between the clouds.
                    return p.hills.Pick(
                        0.08 + 0.2 * (Smooth2(across * 0.2, depth * 14, draw.seed + 9) > 0.5) +
                            0.7 * u * u,
                        x, y);
                default:
                    break;
            }
            return p.ground.Pick(0.4 + 0.45 * texture + 0.25 * fine + haze, x, y);
        });
}

// The road's surface and verges; two lanes with a wall between them for a super special.
void PaintRoad(Canvas& c, const Look& look, const Paints& p, const Road& road, const Draws& draw,
               int horizon, bool twoLanes)
{
    // Works row by row from the horizon down. Rows past End lie behind the rise and are left as
    // ground.
    for (int y = horizon; y < kH; ++y)
    {
        const double u = road.U(y + 0.5);
        if (u > road.End())
            continue;
        // A super special's road is 1.5 times as wide, to hold two lanes. The verge reaches 22 %
        // beyond the edge on each side.
        const double centre = road.Centre(u), half = road.HalfWidth(u) * (twoLanes ? 1.5 : 1);
        const double depth = 1 / (1 - u);
        const double verge = half * 1.22 + 0.5;
        c.Paint(static_cast<int>(centre - verge), y, static_cast<int>(centre + verge) + 1, y + 1,
                [&](int x, int) -> int
                {
                    // off runs from −1 to 1 across the surface; 1 to 1.22 is the verge.
                    const double px = x + 0.5, off = (px - centre) / half, side = std::abs(off);
                    if (side > 1.22)
                        return -1;
                    const double grain = Smooth2(off * 4, depth * 6, draw.seed + 11) - 0.5;
                    const double haze = 0.3 * u;
                    if (side > 1)
                    {
                        if (look.surface == Surface::Snow)
                            return p.ground.Pick(0.95, x, y);
                        if (twoLanes)
                            return (static_cast<int>(depth * 3) % 2 == 0) ? p.red : p.white;
                        return p.road.Pick(0.2 + haze, x, y);
                    }
                    // Lines are at least 0.55 pixel either side, so they stay a pixel wide at a
                    // distance.
                    const double pixel = std::max(0.55, 0.06 * half);
                    if (twoLanes)
                    {
                        // A concrete wall between the lanes, lit on its left face, with its
                        // shadow beside it, and each lane's outer edge line.
                        const double wall = std::max(0.8, 0.09 * half);
                        if (std::abs(px - centre) < wall)
                            return p.road.Pick(px < centre ? 1.0 : 0.75, x, y);
                        if (std::abs(px - centre) < wall + std::max(0.6, 0.07 * half))
                            return p.road.Pick(0.0, x, y);
                        if (std::abs(side - 0.93) * half < pixel * 0.7)
                            return p.white;
                        return p.road.Pick(0.3 + 0.25 * grain + haze, x, y);
                    }
                    switch (look.surface)
                    {
                        case Surface::Tarmac:
                            // A centre dash shows while depth × 1.4 is in the first half of each
                            // unit, so dashes and gaps alternate, each about 0.36 of a unit of
                            // depth. Light edge lines run at 0.9.
                            if (std::abs(px - centre) < pixel && std::fmod(depth * 1.4, 1.0) < 0.5)
                                return p.white;
                            if (std::abs(side - 0.9) * half < pixel * 0.6)
                                return p.road.Pick(0.85, x, y);
                            return p.road.Pick(0.3 + 0.2 * grain + haze, x, y);
                        case Surface::Snow:
                            // Two darker wheel tracks on packed snow, at 0.45 of the half-width
                            // either side of the centre.
                            if (std::abs(side - 0.45) < 0.14)
                                return p.road.Pick(0.35 + 0.2 * grain + haze, x, y);
                            return p.road.Pick(0.8 + 0.2 * grain + haze, x, y);
                        case Surface::Mud:
                            // Puddles mirror the sky where the noise passes 0.76. The rest of the
                            // mud falls through to the gravel texture, in the road's browns.
                            if (Smooth2(off * 2, depth * 12, draw.seed + 13) > 0.76)
                                return p.sky.Pick(0.45 + haze, x, y);
                            break;
                        case Surface::Gravel:
                            break;
                    }
                    // Darker wheel ruts at 0.45, as on snow but narrower; the outer 15 % of the
                    // surface is a little darker.
                    if (std::abs(side - 0.45) < 0.12)
                        return p.road.Pick(0.25 + 0.2 * grain + haze, x, y);
                    return p.road.Pick(0.5 + 0.3 * grain + haze - 0.15 * (side > 0.85), x, y);
                });
    }
}

// ---------------------------------------------------------------------------------------------
// What only some pictures have.

// A grandstand along the skyline and floodlights over it.
void PaintArena(Canvas& c, const Paints& p, const Draws& draw, int horizon)
{
    // The stand runs from a column in 0 to 40 to one within 40 of the right edge. Its 3-row roof
    // sits above 14 rows of crowd, and every third crowd row is a lighter step.
    const int x0 = static_cast<int>(draw.Between(30, 0, 40)),
              x1 = static_cast<int>(draw.Between(31, kW - 40, kW));
    const int top = horizon - 14;
    c.Paint(x0, top - 3, x1, horizon,
            [&](int x, int y) -> int
            {
                if (y < top)
                    return p.road.Pick(0.15 + 0.1 * (y - top + 3), x, y);
                if ((y - top) % 3 == 2)
                    return p.road.Pick(0.6, x, y);
                // The crowd, in all colours.
                const double n = Noise(x * 7 + y * 311, draw.seed);
                if (n > 0.88)
                    return p.white;
                if (n > 0.66)
                    return p.accent.Pick(n, x, y);
                return n > 0.33 ? p.growth.Pick(n, x, y) : p.road.Pick(n, x, y);
            });
    // Three floodlight masts at 15, 50 and 85 % of the stand's width, each 2 columns wide from 16
    // rows above the crowd down to the roof. Each is topped by a lamp bank 12 columns by 5 rows,
    // striped diagonally in ink and white.
    for (int k = 0; k < 3; ++k)
    {
        const double x = x0 + (x1 - x0) * (0.15 + 0.35 * k);
        // Fill takes a single index, so the mast colour is picked once, at (0, 0).
        c.Fill(static_cast<int>(x), top - 16, static_cast<int>(x) + 2, top - 3,
               p.road.Pick(0.2, 0, 0));
        c.Paint(static_cast<int>(x) - 5, top - 21, static_cast<int>(x) + 7, top - 16,
                [&](int px, int py) -> int { return (px + py) % 3 == 0 ? p.ink : p.white; });
    }
}

// A bridge across both lanes at depth u.
void PaintCrossover(Canvas& c, const Paints& p, const Road& road, double u)
{
    // half is 1.4 road half-widths. The piers stand at 1.35 of that, 1.89 road half-widths, just
    // outside the two-lane verge at 1.5 × 1.22 = 1.83.
    const double y = road.Y(u), half = road.HalfWidth(u) * 1.4;
    const double centre = road.Centre(u), deck = std::max(2.0, 0.35 * half), clearance = 0.9 * half;
    const int left = static_cast<int>(centre - 1.5 * half),
              right = static_cast<int>(centre + 1.5 * half);
    // Piers either side, then the deck.
    for (const double x : {centre - 1.35 * half, centre + 1.35 * half})
        c.Fill(static_cast<int>(x - 0.08 * half), static_cast<int>(y - clearance),
               static_cast<int>(x + 0.08 * half) + 1, static_cast<int>(y), p.road.Pick(0.75, 0, 0));
    c.Paint(left, static_cast<int>(y - clearance - deck), right + 1,
            static_cast<int>(y - clearance),
            [&](int x, int py) -> int
            {
                // v runs from 0 to 1 down the deck. Its top quarter is a white parapet, and the
                // face darkens below.
                const double v = (py + 0.5 - (y - clearance - deck)) / deck;
                if (v < 0.25)
                    return p.white;
                return p.road.Pick(0.75 - 0.5 * v, x, py);
            });
}

// Quarry benches cut into the far wall, with a haul road across them, above the pit floor.
void PaintQuarryWall(Canvas& c, const Paints& p, const Draws& draw, int horizon)
{
    constexpr double kBench = 7;
    // The wall bows down towards the sides, as the far side of a pit does.
    const auto rim = [&](double x)
    {
        // The rim is 33 rows above the horizon in the middle and 9 rows lower at either edge, with
        // up to 3 rows of wobble.
        const double across = (x - kW / 2.0) / (kW / 2.0);
        return horizon - 33 + 9 * across * across + 3 * Smooth(x / 12.0, draw.seed + 61);
    };
    c.Paint(0, 0, kW, horizon,
            [&](int x, int y) -> int
            {
                const double top = rim(x + 0.5), py = y + 0.5;
                if (py < top)
                    return -1;
                // Benches every 7 rows below the rim. The top quarter of each is a bright ledge, a
                // little darker on each bench down; the rest is a streaked face that lightens
                // toward its foot.
                const double level = (py - top) / kBench;
                const double f = level - std::floor(level);
                if (f < 0.25)
                    return p.hills.Pick(0.9 - 0.05 * level, x, y);
                // The streak noise changes from bench to bench, so the faces do not line up.
                const double streak = Smooth2(x / 3.0, std::floor(level) * 3, draw.seed + 67);
                return p.hills.Pick(0.15 + 0.5 * streak + 0.3 * (f - 0.25), x, y);
            });
    // The haul road climbs from the floor to the second bench.
    const double from = draw.Between(80, 12, 50), to = from + draw.Between(81, 40, 70);
    const bool rightward = draw(82) < 0.5;
    const double x0 = rightward ? from : kW - from, x1 = rightward ? to : kW - to;
    DrawSegment(c, {x0, horizon - 1.0}, {x1, rim(x1) + 2 * kBench}, 2.2,
                [&](int x, int y) { return static_cast<int>(p.road.Pick(0.8, x, y)); });
}

// A pool of rain water on the pit floor, clear of the road.
void PaintPool(Canvas& c, const Paints& p, const Road& road, const Draws& draw)
{
    const double u = draw.Between(90, 0.35, 0.6);
    const double side = draw(91) < 0.5 ? -1 : 1;
    // Between u 0.35 and 0.6, centred 3.2 road half-widths to one side so it keeps off the road.
    // Its half-axes are 26 by 7 at the foot of the picture, shrinking with depth.
    const double cx = road.Centre(u) + side * road.HalfWidth(u) * 3.2, cy = road.Y(u);
    const double rx = 26 * (1 - u), ry = 7 * (1 - u);
    c.Paint(static_cast<int>(cx - rx), static_cast<int>(cy - ry), static_cast<int>(cx + rx) + 1,
            static_cast<int>(cy + ry) + 1,
            [&](int x, int y) -> int
            {
                const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
                // The noise shifts the squared distance by ±0.1, roughening the edge. The outer
                // quarter is a dark, muddy rim.
                const double d = dx * dx + dy * dy + 0.2 * (Smooth(x / 5.0, draw.seed) - 0.5);
                if (d > 1)
                    return -1;
                return d > 0.75 ? p.ground.Pick(0.2, x, y)
                                : p.accent.Pick(0.3 + 0.6 * (1 - d), x, y);
            });
}

// The road on a viaduct above the clouds: its side face under the edge it curves away from, and
// piers fading into the clouds below.
void PaintViaduct(Canvas& c, const Paints& p, const Road& road, int horizon)
{
    for (int y = horizon; y < kH; ++y)
    {
        const double u = road.U(y + 0.5);
        if (u > road.End())
            continue;
        // Each road row hangs a face below it, half the deck's half-width plus one pixel deep.
        // PaintRoad later paints the road rows over it, so a face shows only where the nearer
        // rows' road does not cover it.
        const double centre = road.Centre(u), half = road.HalfWidth(u) * 1.22;
        const double face = 0.5 * half + 1;
        c.Paint(static_cast<int>(centre - half), y, static_cast<int>(centre + half) + 1,
                static_cast<int>(y + face) + 1,
                [&](int x, int py) -> int
                { return p.growth.Pick(0.25 - 0.1 * (py - y) / face, x, py); });
        // A pier every few lengths of road.
        const double depth = 1 / (1 - u), next = 1 / (1 - road.U(y + 1.5));
        if (std::floor(depth / 1.6) != std::floor(next / 1.6))
        {
            // A pier drops 60 rows at the foot of the picture, less with depth. Past 40 % of its
            // drop it is dithered away, more and more until nothing is left at its foot.
            const double drop = 60 * (1 - u), width = 0.25 * half + 0.5;
            c.Paint(static_cast<int>(centre - width), y, static_cast<int>(centre + width) + 1,
                    static_cast<int>(y + drop),
                    [&](int x, int py) -> int
                    {
                        const double v = (py - y) / drop;
                        if (v > 0.4 && Dither(x, py) < (v - 0.4) / 0.6)
                            return -1;
                        return p.growth.Pick(x + 0.5 < centre ? 0.6 : 0.3, x, py);
                    });
        }
    }
}

// Guard rails along both edges.
// Guard rails along both edges: a beam on posts.
void PaintRails(Canvas& c, const Paints& p, const Road& road, int horizon)
{
    for (int y = horizon; y < kH; ++y)
    {
        const double u = road.U(y + 0.5);
        if (u > road.End())
            continue;
        // The rails sit at 1.15 half-widths, inside the viaduct face's 1.22. The beam is one
        // pixel, 0.14 half-width + 0.6 above the road row.
        const double half = road.HalfWidth(u) * 1.15, height = 0.14 * half + 0.6;
        // A post stands where 2.5 × depth crosses a whole number, every 0.4 unit of depth.
        const bool post = std::floor(2.5 / (1 - u)) != std::floor(2.5 / (1 - road.U(y + 1.5)));
        for (const double x : {road.Centre(u) - half, road.Centre(u) + half})
        {
            if (post)
                c.Fill(static_cast<int>(x), static_cast<int>(y - height), static_cast<int>(x) + 1,
                       y + 1, p.growth.Pick(0.3, x, y));
            c.Set(static_cast<int>(x), static_cast<int>(y - height), p.accent.Pick(0.7, x, y));
        }
    }
}

// Heaped clouds from the horizon to the foot of the picture, lit on their tops, far ones first.
void PaintCloudSea(Canvas& c, const Paints& p, const Road& road, const Draws& draw, int horizon)
{
    struct Puff
    {
        double u, x;
    };
    std::vector<Puff> puffs;
    // 150 puffs. Taking u as noise^0.6 crowds them toward the horizon: a draw of 0.25 gives u ≈
    // 0.44.
    for (int k = 0; k < 150; ++k)
        puffs.push_back(
            {std::pow(draw(200 + 2 * k), 0.6), draw.Between(201 + 2 * k, -20, kW + 20)});
    // Far puffs first, so nearer ones cover them.
    std::sort(puffs.begin(), puffs.end(), [](const Puff& a, const Puff& b) { return a.u > b.u; });
    // The far deck of cloud meets the horizon in one haze.
    c.Paint(0, horizon, kW, static_cast<int>(road.Y(0.9)) + 1,
            [&](int x, int y) { return static_cast<int>(p.ground.Pick(0.8, x, y)); });
    for (const Puff& puff : puffs)
    {
        // Each puff is 1.5 + 22(1 − u) pixels in half-width and 0.45 of that tall, cut flat 0.4 of
        // its height below its centre.
        const double cy = road.Y(puff.u), rx = 22 * (1 - puff.u) + 1.5, ry = 0.45 * rx;
        c.Paint(static_cast<int>(puff.x - rx), static_cast<int>(cy - ry),
                static_cast<int>(puff.x + rx) + 1, static_cast<int>(cy + 0.4 * ry) + 1,
                [&](int x, int y) -> int
                {
                    const double dx = (x + 0.5 - puff.x) / rx, dy = (y + 0.5 - cy) / ry;
                    const double lumps =
                        0.85 + 0.3 * Smooth(std::atan2(dy, dx) * 3 + puff.x, draw.seed);
                    if (dx * dx + dy * dy > lumps || dy > 0.4)
                        return -1;
                    // Tops are lighter than bases and left sides lighter than right, and far puffs
                    // are lighter overall.
                    return p.ground.Pick(0.55 - 0.45 * dy - 0.15 * dx + 0.2 * puff.u, x, y);
                });
    }
}

void PaintStars(Canvas& c, const Paints& p, const Draws& draw, int horizon)
{
    c.Paint(0, 0, kW, horizon,
            [&](int x, int y) -> int
            {
                const double n = Noise(x + y * 157, draw.seed + 71);
                // About 0.8 % of sky pixels become white stars and another 0.7 % tinted ones.
                return n > 0.992 ? p.white : n > 0.985 ? p.accent.Pick(0.8, x, y) : -1;
            });
}

// A banded planet with a ring, the ring's far half behind it.
void PaintPlanet(Canvas& c, const Paints& p, const Draws& draw)
{
    // Centred 18 to 26 rows down, with a radius of 13 to 17 and a tilt of up to 0.35 radian.
    const double cx = draw.Between(110, 30, kW - 30), cy = draw.Between(111, 18, 26),
                 r = draw.Between(112, 13, 17);
    const double tilt = draw.Between(113, -0.35, 0.35);
    const auto ring = [&](int x, int y, bool front) -> int
    {
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        // along and across are the ring plane's axes turned by the tilt. Dividing across by 0.28
        // squashes the ring into an ellipse seen nearly edge on.
        const double along = dx * std::cos(tilt) + dy * std::sin(tilt),
                     across = (-dx * std::sin(tilt) + dy * std::cos(tilt)) / 0.28;
        const double d = std::hypot(along, across) / r;
        // The ring spans 1.35 to 2.1 radii. Its half with across > 0, below the tilted axis, is
        // the near half.
        if (d < 1.35 || d > 2.1 || (across > 0) != front)
            return -1;
        return p.growth.Pick(0.4 + 0.5 * std::abs(std::sin(d * 9)), x, y);
    };
    const int x0 = static_cast<int>(cx - 2.2 * r), x1 = static_cast<int>(cx + 2.2 * r) + 1,
              y0 = static_cast<int>(cy - 2.2 * r), y1 = static_cast<int>(cy + 2.2 * r) + 1;
    // Drawn in three passes, back half of the ring, then the planet, then the front half, so the
    // planet hides the back half and the front half crosses it.
    c.Paint(x0, y0, x1, y1, [&](int x, int y) { return ring(x, y, false); });
    c.Paint(x0, y0, x1, y1,
            [&](int x, int y) -> int
            {
                const double dx = (x + 0.5 - cx) / r, dy = (y + 0.5 - cy) / r;
                if (dx * dx + dy * dy > 1)
                    return -1;
                // Bands run parallel to the tilt, so they line up with the ring.
                const double band = std::sin((dy * std::cos(tilt) - dx * std::sin(tilt)) * 9);
                const double nz = std::sqrt(1 - dx * dx - dy * dy);
                return p.hills.Pick(0.1 + 0.75 * Lit(dx, dy, nz) + 0.15 * band, x, y);
            });
    c.Paint(x0, y0, x1, y1, [&](int x, int y) { return ring(x, y, true); });
}

// Craters on the plain, squashed by the view's slant.
void PaintCraters(Canvas& c, const Paints& p, const Road& road, const Draws& draw)
{
    // Fourteen tries, from draws 120 + 3k. Any crater whose edge would come within 1.3 road
    // half-widths of the road's centre is dropped, so fewer may show.
    for (int k = 0; k < 14; ++k)
    {
        const double u = draw.Between(120 + 3 * k, 0.1, 0.9);
        const double x = draw.Between(121 + 3 * k, 0, kW), y = road.Y(u);
        // ry is 0.35 of rx, squashed by the view's slant.
        const double rx = (6 + 10 * draw(122 + 3 * k)) * (1 - u) + 1, ry = rx * 0.35;
        if (std::abs(x - road.Centre(u)) < road.HalfWidth(u) * 1.3 + rx)
            continue;
        c.Paint(static_cast<int>(x - rx), static_cast<int>(y - ry), static_cast<int>(x + rx) + 1,
                static_cast<int>(y + ry) + 1,
                [&](int px, int py) -> int
                {
                    const double dx = (px + 0.5 - x) / rx, dy = (py + 0.5 - y) / ry;
                    const double d = std::hypot(dx, dy);
                    if (d > 1)
                        return -1;
                    // The outer quarter is the rim, bright below the centre and dark above.
                    // Inside, the upper half is 0.35 and the lower half 0.15.
                    if (d > 0.75)
                        return p.ground.Pick(dy > 0 ? 0.9 : 0.3, px, py);
                    return p.ground.Pick(dy < 0 ? 0.35 : 0.15, px, py);
                });
    }
}

// Lamps along the road's edges.
void PaintEdgeLights(Canvas& c, const Paints& p, const Road& road)
{
    // Steps of 0.7 in depth from 1.2, with u = 1 − 1/depth: depth 1.2 gives u ≈ 0.17 and depth 2
    // gives 0.5. Lamps crowd together on screen toward the horizon. Since u only grows, the loop
    // stops at the first lamp past End.
    for (double depth = 1.2; depth < 12; depth += 0.7)
    {
        const double u = 1 - 1 / depth;
        if (u > road.End())
            break;
        // Each lamp is a disc resting on its row, brightest at its centre.
        const double y = road.Y(u), half = road.HalfWidth(u) * 1.1, r = 0.12 * half + 0.5;
        for (const double x : {road.Centre(u) - half, road.Centre(u) + half})
            c.Paint(static_cast<int>(x - r), static_cast<int>(y - 2 * r),
                    static_cast<int>(x + r) + 1, static_cast<int>(y) + 1,
                    [&](int px, int py) -> int
                    {
                        return InDisc(px + 0.5, py + 0.5, x, y - r, r)
                                   ? p.accent.Pick(
                                         1 - std::hypot(px + 0.5 - x, py + 0.5 - y + r) / r, px, py)
                                   : -1;
                    });
    }
}

// A stream beside the road, as bright as the sky it mirrors; its banks follow the road.
struct Stream
{
    // side is ±1; offset is in road half-widths. Both the stream's place and its width scale with
    // the road's half-width, so it narrows toward the horizon in step with the road.
    double side, offset;
    double Centre(const Road& road, double u) const
    {
        return road.Centre(u) + side * offset * road.HalfWidth(u);
    }
    double HalfWidth(const Road& road, double u) const { return 0.8 * road.HalfWidth(u) + 0.5; }
};

void PaintStream(Canvas& c, const Paints& p, const Road& road, const Stream& s, const Draws& draw,
                 int horizon)
{
    for (int y = horizon; y < kH; ++y)
    {
        const double u = road.U(y + 0.5), centre = s.Centre(road, u), half = s.HalfWidth(road, u);
        const double depth = 1 / (1 - u);
        c.Paint(static_cast<int>(centre - half - 1), y, static_cast<int>(centre + half) + 2, y + 1,
                [&](int x, int) -> int
                {
                    const double off = (x + 0.5 - centre) / half;
                    if (std::abs(off) > 1.15)
                        return -1;
                    // off from 1 to 1.15 is a dark bank.
                    if (std::abs(off) > 1)
                        return p.ground.Pick(0.1, x, y);
                    const double ripple = Smooth2(off * 3, depth * 10, draw.seed + 73);
                    // Ripple peaks are white glints; the rest takes sky shades, lighter further
                    // away.
                    if (ripple > 0.8)
                        return p.white;
                    return p.sky.Pick(0.25 + 0.45 * ripple + 0.25 * u, x, y);
                });
    }
}

// A large trout leaping out of the stream towards the road, its tail still at the water, with
// the splash it threw up.
void PaintTrout(Canvas& c, const Paints& p, const Road& road, const Stream& s, const Draws& draw)
{
    const double u = draw.Between(130, 0.25, 0.4);
    const double wx = s.Centre(road, u), wy = road.Y(u);
    for (int k = 0; k < 16; ++k)
    {
        // Sixteen drops within 4 to 14 pixels of the splash point, spread wide and only above the
        // water, each a 2-by-2 white square.
        const double a = kTurn * Noise(k, draw.seed + 77),
                     r = 4 + 10 * Noise(k + 50, draw.seed + 77);
        const double x = wx + r * std::cos(a) * 1.4, y = wy - std::abs(r * std::sin(a)) * 0.8;
        c.Fill(static_cast<int>(x), static_cast<int>(y), static_cast<int>(x) + 2,
               static_cast<int>(y) + 2, p.white);
    }
    constexpr double kLength = 50, kThick = 9, kRise = 1.0;
    // Heading up and towards the road; its back on the outside of the arc.
    const double hx = -s.side * std::cos(kRise), hy = -std::sin(kRise);
    const double back = s.side;
    // The body's centre lies 31 pixels along the heading from the water. The tail tip at t −1.3, a
    // = −32.5, ends about a pixel and a half behind the splash point, so the tail touches the
    // water.
    const double cx = wx + hx * kLength * 0.62, cy = wy - 3 + hy * kLength * 0.62;
    c.Paint(static_cast<int>(cx - kLength), static_cast<int>(cy - kLength),
            static_cast<int>(cx + kLength), static_cast<int>(cy + kLength),
            [&](int x, int y) -> int
            {
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                const double a = dx * hx + dy * hy;
                // a runs along the fish and b across it, flipped so the back is on the arc's outer
                // side. The 0.014 a² term bends the fish into that arc.
                const double b = (-dx * hy + dy * hx) * back + 0.014 * a * a;
                const double t = a / (kLength / 2);
                if (t < -1.3 || t > 1)
                    return -1;
                // Tail fin: from t −0.85 to −1.3 it widens from 0.15 to the full thickness.
                if (t < -0.85)
                {
                    const double spread = (t + 0.85) / -0.45;
                    return std::abs(b) < kThick * (0.15 + 0.85 * spread) ? p.accent.Dark() : -1;
                }
                // The body's profile narrows toward the tail, to 0.45 of the elliptical profile
                // where the tail fin begins.
                const double body = kThick * std::sqrt(std::max(0.0, 1 - t * t)) *
                                    (t < 0 ? 0.45 + 0.55 * (1 + t / 0.85) : 1);
                // The fin along its back.
                if (b > body && b < body + 4 * (1 - std::abs(t - 0.05) / 0.2))
                    return p.accent.Dark();
                if (std::abs(b) > body)
                    return -1;
                const double v = b / body;
                // The eye sits near the head, a little toward the back.
                if (std::hypot(t - 0.78, v - 0.1) < 0.09)
                    return p.ink;
                // Spots on a 2-pixel grid cover about 16 % of the cells above the belly.
                if (v > -0.25 && Noise(static_cast<int>(std::floor(a / 2)) * 37 +
                                           static_cast<int>(std::floor(b / 2)) * 7,
                                       draw.seed) > 0.84)
                    return p.ink;
                // Three tones: a dark back, a middle flank and a pale belly, each slightly graded.
                const double shade = v > 0.35 ? 0.0 : v > -0.25 ? 0.4 : 0.95;
                return p.accent.Pick(shade + 0.12 * (v + 0.5) * (v < -0.25 ? -1 : 1), x, y);
            });
}

// The stage's label in the top left-hand corner, as the stage list names it, on a dark plate.
void PaintLabel(Canvas& c, const Paints& p, const std::string& text)
{
    const Lettering style{1, 1, true};
    // The plate sits at (4, 4), 2 pixels larger than the bold text on each side, with its corners
    // rounded to a 2.5-pixel radius.
    const int w = TextWidth(text, style) + 4, h = TextHeight(style) + 4, x0 = 4, y0 = 4;
    c.Paint(x0, y0, x0 + w, y0 + h,
            [&](int x, int y) -> int {
                return RoundedDepth(x + 0.5, y + 0.5, x0, y0, x0 + w, y0 + h, 2.5) < 0 ? -1 : p.ink;
            });
    DrawText(c, text, x0 + 2, y0 + 2, style, [&](int, int, double) { return p.white; });
}

// ---------------------------------------------------------------------------------------------
// The countries and the secret stages.

enum class Kind
{
    // Stage and SuperSpecial serve the countries; each of the other four goes with one secret
    // look, in kSecretKinds' order.
    Stage,
    SuperSpecial,
    Quarry,
    MileHigh,
    Space,
    TroutStream,
};

const Look& CountryLook(int country)
{
    // Eight looks, indexed by country number. Each lists sky, hills, ground, road, growth and
    // accent stops, then the land, the surface and the cloud count.
    static const Look kLooks[] = {
        // New Zealand: green hills under snowy ranges, sheep, gravel.
        {{{40, 100, 190}, {110, 170, 230}, {200, 225, 245}, {250, 252, 255}},
         {{60, 70, 95}, {110, 125, 150}, {175, 190, 210}},
         {{25, 70, 20}, {70, 140, 45}, {160, 210, 110}},
         {{90, 80, 65}, {160, 145, 120}, {225, 215, 190}},
         {{10, 40, 15}, {40, 100, 35}, {120, 180, 80}},
         {{170, 180, 195}, {245, 248, 252}},
         Land::Meadow,
         Surface::Gravel,
         4},
        // Greece: ochre rock, olive trees, white houses, dusty gravel.
        {{{50, 110, 200}, {120, 180, 235}, {215, 230, 240}, {252, 252, 250}},
         {{110, 80, 50}, {180, 140, 90}, {235, 210, 165}},
         {{120, 85, 40}, {200, 150, 80}, {240, 215, 160}},
         {{140, 110, 80}, {205, 180, 140}, {245, 235, 210}},
         {{40, 55, 30}, {100, 120, 70}, {175, 190, 140}},
         {{200, 200, 195}, {255, 255, 250}},
         Land::Rocky,
         Surface::Gravel,
         1},
        // Monaco: grey tarmac among alpine peaks and pines.
        {{{30, 80, 170}, {100, 160, 225}, {195, 220, 240}, {250, 252, 255}},
         {{70, 75, 90}, {125, 130, 145}, {190, 195, 205}},
         {{60, 80, 55}, {120, 140, 105}, {190, 200, 170}},
         {{35, 37, 42}, {85, 88, 95}, {160, 162, 170}},
         {{10, 35, 25}, {35, 80, 50}, {95, 140, 90}},
         {{175, 185, 200}, {250, 252, 255}},
         Land::Alpine,
         Surface::Tarmac,
         2},
        // Australia: red earth, a mesa, pale-barked gums, red gravel.
        {{{60, 130, 210}, {130, 185, 235}, {225, 225, 215}, {252, 250, 245}},
         {{120, 50, 30}, {185, 95, 55}, {230, 160, 110}},
         {{120, 45, 15}, {195, 90, 40}, {240, 160, 95}},
         {{130, 60, 30}, {200, 115, 65}, {245, 190, 140}},
         {{55, 70, 45}, {120, 140, 95}, {190, 200, 160}},
         {{170, 160, 140}, {245, 240, 225}},
         Land::Outback,
         Surface::Gravel,
         0},
        // Sweden: snow, dark pines laden with it, a packed snow road with marker posts.
        {{{120, 150, 190}, {180, 200, 225}, {225, 232, 242}, {252, 253, 255}},
         {{120, 135, 160}, {175, 185, 205}, {225, 230, 240}},
         {{140, 160, 190}, {205, 215, 232}, {250, 252, 255}},
         {{110, 115, 130}, {180, 185, 200}, {240, 242, 250}},
         {{5, 25, 20}, {25, 60, 45}, {70, 110, 90}},
         {{150, 30, 10}, {240, 110, 30}},
         Land::Snow,
         Surface::Snow,
         3},
        // Corsica: maquis above the sea, a narrow tarmac road.
        {{{35, 95, 195}, {100, 165, 230}, {200, 225, 245}, {252, 252, 255}},
         {{80, 80, 90}, {140, 135, 125}, {205, 200, 185}},
         {{50, 60, 25}, {110, 115, 55}, {185, 175, 110}},
         {{40, 40, 45}, {90, 90, 95}, {170, 170, 175}},
         {{20, 40, 15}, {55, 85, 35}, {130, 150, 80}},
         {{20, 70, 150}, {60, 150, 210}},
         Land::Maquis,
         Surface::Tarmac,
         2},
        // Indonesia: jungle and palms, a smoking volcano, red mud.
        {{{90, 140, 170}, {160, 195, 205}, {215, 228, 225}, {250, 252, 250}},
         {{60, 70, 80}, {110, 120, 125}, {175, 185, 185}},
         {{15, 55, 15}, {40, 110, 30}, {120, 180, 60}},
         {{90, 35, 15}, {160, 75, 35}, {215, 140, 90}},
         {{5, 35, 10}, {25, 95, 25}, {110, 185, 60}},
         {{160, 20, 60}, {250, 120, 150}},
         Land::Jungle,
         Surface::Mud,
         5},
        // The UK: heather moorland, dark forest, a grey sky, gravel.
        {{{95, 110, 135}, {150, 160, 180}, {200, 205, 215}, {240, 242, 245}},
         {{70, 70, 95}, {115, 110, 140}, {170, 165, 190}},
         {{60, 55, 30}, {115, 110, 60}, {175, 170, 120}},
         {{85, 80, 75}, {145, 140, 130}, {210, 205, 195}},
         {{10, 30, 20}, {30, 70, 45}, {85, 125, 90}},
         {{80, 40, 90}, {170, 110, 180}},
         Land::Moor,
         Surface::Gravel,
         6},
    };
    return kLooks[country];
}

const Look& SecretLook(int secret)
{
    // Four looks, in the order of kSecretKinds.
    static const Look kLooks[] = {
        // A quarry: benched walls, a pit floor, a green pool.
        {{{110, 150, 190}, {170, 195, 215}, {215, 220, 220}, {250, 250, 248}},
         {{95, 80, 65}, {170, 150, 120}, {235, 225, 200}},
         {{95, 90, 80}, {160, 155, 140}, {225, 220, 205}},
         {{120, 110, 90}, {190, 180, 155}, {245, 240, 225}},
         {{45, 55, 30}, {95, 110, 60}, {160, 170, 110}},
         {{20, 90, 85}, {90, 190, 170}},
         Land::Quarry,
         Surface::Gravel,
         2},
        // A mile up: a viaduct over the clouds, peaks breaking through them.
        {{{15, 40, 120}, {50, 100, 200}, {160, 200, 240}, {255, 255, 255}},
         {{30, 55, 60}, {120, 135, 160}, {235, 240, 250}},
         {{120, 130, 160}, {210, 218, 235}, {255, 255, 255}},
         {{30, 32, 38}, {80, 82, 90}, {160, 162, 170}},
         {{60, 60, 70}, {130, 130, 140}, {200, 200, 205}},
         {{150, 20, 20}, {250, 90, 60}},
         Land::Clouds,
         Surface::Tarmac,
         0},
        // Space: a grey plain under stars and a ringed planet, a lit road.
        {{{2, 2, 8}, {8, 8, 25}, {30, 20, 60}, {90, 70, 130}},
         {{60, 35, 20}, {200, 140, 80}, {250, 225, 180}},
         {{40, 40, 45}, {110, 110, 115}, {200, 200, 205}},
         {{15, 15, 25}, {45, 45, 60}, {100, 100, 120}},
         {{90, 80, 70}, {170, 160, 140}, {230, 225, 210}},
         {{30, 160, 200}, {200, 250, 255}},
         Land::Moon,
         Surface::Tarmac,
         0},
        // A trout stream: meadow, woods, and a fish larger than it should be.
        {{{45, 110, 200}, {115, 175, 235}, {205, 228, 245}, {252, 253, 255}},
         {{40, 70, 80}, {85, 120, 125}, {155, 180, 180}},
         {{30, 80, 25}, {80, 150, 50}, {170, 215, 120}},
         {{100, 90, 70}, {170, 155, 125}, {230, 220, 195}},
         {{10, 40, 15}, {35, 90, 35}, {110, 165, 80}},
         {{70, 80, 40}, {230, 120, 130}, {235, 235, 240}},
         Land::Stream,
         Surface::Gravel,
         4},
    };
    return kLooks[secret];
}

// Candidate counts and sizes for Scatter. Clouds and Moon plant nothing.
std::vector<Planting> Growth(Land land)
{
    switch (land)
    {
        case Land::Meadow:
            return {{Thing::Tree, 10, 52}, {Thing::Bush, 10, 14}, {Thing::Sheep, 14, 7}};
        case Land::Rocky:
            return {{Thing::Rock, 16, 14}, {Thing::Tree, 12, 34}, {Thing::Bush, 8, 10}};
        case Land::Alpine:
            return {{Thing::Pine, 30, 60}, {Thing::Rock, 6, 12}};
        case Land::Outback:
            return {{Thing::PaleTree, 7, 50}, {Thing::Bush, 24, 8}, {Thing::Rock, 3, 10}};
        case Land::Snow:
            return {{Thing::SnowPine, 45, 62}};
        case Land::Maquis:
            return {{Thing::Bush, 40, 14}, {Thing::Tree, 6, 36}, {Thing::Rock, 6, 10}};
        case Land::Jungle:
            return {{Thing::Palm, 14, 62}, {Thing::Tree, 30, 56}, {Thing::Bush, 30, 18}};
        case Land::Moor:
            return {{Thing::Pine, 26, 56}, {Thing::Bush, 10, 10}, {Thing::Rock, 5, 10}};
        case Land::Quarry:
            return {{Thing::Rock, 14, 14}, {Thing::Bush, 4, 10}};
        case Land::Clouds:
        case Land::Moon:
            return {};
        case Land::Stream:
            return {{Thing::Tree, 12, 50}, {Thing::Bush, 10, 12}};
    }
    return {};
}

// A country's look under a stage's light and weather, as the stage is raced and as its other
// pictures show it: the stage's sky, and the land near by in its light, wet in rain, whitened by
// snow and faded in fog.
Look UnderConditions(Look look, const StageConditions& conditions)
{
    const auto colour = [](Rgb c) { return PaletteColour{c.red, c.green, c.blue}; };
    const SkyCover cover = SkyCoverOf(conditions);
    const PaletteColour zenith = colour(cover.zenith), horizon = colour(cover.horizon),
                        cloud = colour(cover.cloudLit);
    // The sky's four stops: the zenith, halfway to the horizon, the horizon, and the lit cloud
    // colour the clouds use.
    look.sky = {zenith, Mix(zenith, horizon, 0.5), horizon, cloud};
    const LandLight light = LandLightOf(conditions);
    // Mixes a colour toward the light's tint by light.tinted, then scales each channel by k and
    // clamps it to 255. For example, a channel of 200 at k 0.8 gives 160.
    const auto lit = [&](PaletteColour c, double k)
    {
        const PaletteColour tinted = Mix(c, colour(light.tint), light.tinted);
        const auto channel = [&](uint8_t v)
        { return static_cast<uint8_t>(std::clamp(std::lround(v * k), 0L, 255L)); };
        return PaletteColour{channel(tinted.red), channel(tinted.green), channel(tinted.blue)};
    };
    // Rain (weather 3) darkens all the land stops by a further fifth, for a wet look.
    const double wet = conditions.weather == 3 ? 0.8 : 1.0;
    for (Stops* land : {&look.hills, &look.ground, &look.road, &look.growth, &look.accent})
        for (PaletteColour& c : *land)
            c = lit(c, light.brightness * wet);
    // The snow colour, lit like the land but not darkened by rain; it is used only for weather 4.
    const PaletteColour white = lit({245, 245, 250}, light.brightness);
    // Fog's grey, halfway between the sky's horizon and its cloud colour.
    const PaletteColour grey = Mix(horizon, cloud, 0.5);
    const auto towards = [](Stops& stops, PaletteColour to, double t)
    {
        for (PaletteColour& c : stops)
            c = Mix(c, to, t);
    };
    switch (conditions.weather)
    {
        case 2: // cloudy: more cloud
            look.clouds = std::max(look.clouds, 6);
            break;
        case 3: // rain: a low cover
            look.clouds = std::max(look.clouds, 9);
            break;
        case 4: // snow
            towards(look.hills, white, 0.5);
            towards(look.ground, white, 0.6);
            look.clouds = std::max(look.clouds, 7);
            break;
        case 5: // fog: everything fades into it
            towards(look.hills, grey, 0.6);
            towards(look.ground, grey, 0.3);
            towards(look.growth, grey, 0.3);
            break;
        default:
            break;
    }
    return look;
}

struct Thumbnail
{
    Canvas canvas;
    Palette palette;
};

Thumbnail DrawThumbnail(const Look& look, Kind kind, uint32_t seed, int number, BaseColours& base)
{
    // Each picture numbers its own entries afresh from 192, while base keeps its found colours
    // across pictures.
    OwnColours own;
    const Paints p = AddPaints(own, base, look);
    const Draws draw{seed};
    // Draw 0 sets the horizon 40 to 48 rows down; every layer is measured from it.
    const int horizon = static_cast<int>(draw.Between(0, 40, 48));
    const bool twoLanes = kind == Kind::SuperSpecial;
    // A super special bends least and a quarry most, so the bends' scale at 1 gives a normal
    // stage's.
    const Road road(draw, horizon,
                    twoLanes                 ? 0.45
                    : kind == Kind::Quarry   ? 1.3
                    : kind == Kind::MileHigh ? 0.8
                                             : 1);
    Canvas c(kW, kH);

    // Layers go back to front: sky, then skyline or quarry wall, ground, what lies on the ground,
    // the road and its fittings, things beside the road, and the label last so nothing covers it.
    PaintSky(c, look, p, draw, horizon);
    if (kind == Kind::Space)
    {
        PaintStars(c, p, draw, horizon);
        PaintPlanet(c, p, draw);
    }
    if (kind == Kind::Quarry)
        PaintQuarryWall(c, p, draw, horizon);
    else
        PaintSkyline(c, look, p, draw, horizon);
    if (twoLanes)
        PaintArena(c, p, draw, horizon);
    PaintGround(c, look, p, road, draw, horizon);
    if (kind == Kind::Space)
        PaintCraters(c, p, road, draw);
    if (kind == Kind::Quarry)
        PaintPool(c, p, road, draw);
    // Draw 140 picks the stream's side; only the trout stream draws it, but Scatter's filtering
    // below uses it too.
    const Stream stream{draw(140) < 0.5 ? -1.0 : 1.0, 2.6};
    if (kind == Kind::TroutStream)
        PaintStream(c, p, road, stream, draw, horizon);
    if (kind == Kind::MileHigh)
    {
        PaintCloudSea(c, p, road, draw, horizon);
        PaintViaduct(c, p, road, horizon);
    }
    PaintRoad(c, look, p, road, draw, horizon, twoLanes);
    if (kind == Kind::MileHigh)
        PaintRails(c, p, road, horizon);
    if (kind == Kind::Space)
        PaintEdgeLights(c, p, road);
    if (twoLanes)
        PaintCrossover(c, p, road, draw.Between(150, 0.45, 0.62));

    // Fewer things crowd a super special's infield; a stream's bank keeps clear of its water.
    std::vector<Planting> mix = Growth(look.land);
    if (twoLanes)
        for (Planting& m : mix)
            m.count = m.count * 2 / 5;
    // A wider margin keeps things off the super special's wider two-lane road.
    const double margin = twoLanes ? 1.9 : 1.35;
    std::vector<Placed> things = Scatter(road, mix, draw, margin);
    if (kind == Kind::TroutStream)
        std::erase_if(things,
                      [&](const Placed& t)
                      {
                          // Drops things whose foot is within 1.3 stream half-widths of the
                          // stream's centre, plus 0.4 of their size.
                          return std::abs(t.x - stream.Centre(road, t.u)) <
                                 stream.HalfWidth(road, t.u) * 1.3 + 0.4 * t.size;
                      });
    if (look.land == Land::Snow)
    {
        // Marker posts along the road's edges.
        for (double depth = 1.15; depth < 9; depth += 0.9)
            for (const double side : {-1.0, 1.0})
            {
                // Posts at depths 1.15, 2.05, … 8.35 on both sides, 1.3 half-widths out and 22
                // pixels tall at the foot; posts past End are left out.
                const double u = 1 - 1 / depth;
                if (u < road.End())
                    things.push_back({Thing::Post, u,
                                      road.Centre(u) + side * road.HalfWidth(u) * 1.3, 22 * (1 - u),
                                      0});
            }
        // Scatter sorted only its own things, so the posts are sorted in again before drawing.
        std::stable_sort(things.begin(), things.end(),
                         [](const Placed& a, const Placed& b) { return a.u > b.u; });
    }
    for (const Placed& t : things)
        DrawThing(c, t, road, p);
    if (kind == Kind::TroutStream)
        PaintTrout(c, p, road, stream, draw);
    // Super specials are labelled "SS" and other stages by number.
    PaintLabel(c, p, twoLanes ? "SS" : std::to_string(number));
    return {std::move(c), own.Colours()};
}

void AddThumbnail(std::vector<FrontEndFile>& files, const std::string& picture,
                  const std::string& palette, const Thumbnail& t)
{
    // Each picture goes out twice, as a BMP in its own palette and as the palette file itself.
    files.push_back({"images/THUMBS/" + picture, FormatBmp(t.canvas.ToImage(t.palette))});
    files.push_back({"palettes/thumbs/" + palette, FormatPaletteFile(t.palette)});
}

} // namespace

std::vector<FrontEndFile> FrontEndThumbnailFiles()
{
    // One BaseColours serves every picture, so nearest-colour lookups carry over from one picture
    // to the next.
    BaseColours base;
    std::vector<FrontEndFile> files;
    // One slot per country, filled when that country's seventh stage is drawn.
    std::vector<std::optional<Thumbnail>> supers(std::size(kCountryThumbnails));
    for (int country = 0; country < static_cast<int>(std::size(kCountryThumbnails)); ++country)
    {
        const ThumbnailSet& set = kCountryThumbnails[country];
        for (int stage = 1; stage <= set.stages; ++stage)
        {
            // Each country's seventh stage is its super special.
            const Kind kind = stage == 7 ? Kind::SuperSpecial : Kind::Stage;
            // A fixed seed per country and stage, so a rerun reproduces every picture.
            const uint32_t seed = Hash(0x7B1u + static_cast<uint32_t>(country) * 131u +
                                       static_cast<uint32_t>(stage) * 17u);
            Thumbnail t = DrawThumbnail(
                UnderConditions(CountryLook(country), CountryStageConditions(country, stage)), kind,
                seed, stage, base);
            char number[16];
            // Pictures are numbered with three digits (stage 7 is 007) and palettes without
            // padding (7.pal).
            std::snprintf(number, sizeof number, "%03d", stage);
            AddThumbnail(files, set.pictures + std::string(number) + ".bmp",
                         set.palettes + std::to_string(stage) + ".pal", t);
            // Moved only after AddThumbnail has written it. The super special set below reads each
            // slot with value(), so each country it names must have a seventh stage.
            if (kind == Kind::SuperSpecial)
                supers[static_cast<size_t>(country)] = std::move(t);
        }
    }
    // The super special set shows the same stages as the countries do.
    for (size_t k = 0; k < std::size(kSuperSpecialThumbnails); ++k)
        AddThumbnail(files, std::string("super/") + kSuperSpecialThumbnails[k].picture,
                     kSuperSpecialPalettes + std::to_string(k + 1) + ".pal",
                     supers[static_cast<size_t>(kSuperSpecialThumbnails[k].country)].value());
    // One kind per secret stage, in the order of kSecretThumbnails; the assert checks that the
    // counts match.
    constexpr Kind kSecretKinds[] = {Kind::Quarry, Kind::MileHigh, Kind::Space, Kind::TroutStream};
    static_assert(std::size(kSecretKinds) == std::size(kSecretThumbnails), "a kind a secret stage");
    // Secret stages are seeded by their own index and labelled 1 to 4.
    for (int k = 0; k < static_cast<int>(std::size(kSecretThumbnails)); ++k)
        AddThumbnail(files, std::string("secret/") + kSecretThumbnails[k],
                     kSecretPalettes + std::to_string(k + 1) + ".pal",
                     DrawThumbnail(SecretLook(k), kSecretKinds[k],
                                   Hash(0x5EC0u + static_cast<uint32_t>(k)), k + 1, base));
    return files;
}

} // namespace datakit
