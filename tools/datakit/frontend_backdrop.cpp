#include "tools/datakit/frontend_backdrop.h"

#include "tools/datakit/frontend_art.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace datakit
{

namespace
{

// The bands, left to right, each its own sky (top to horizon), hills (crest to foot) and
// ground (far to near).
struct Band
{
    PaletteColour skyTop, skyHorizon, hillCrest, hillFoot, groundFar, groundNear;
};

constexpr Band kBands[] = {
    {{40, 40, 110}, {250, 170, 130}, {120, 100, 140}, {70, 60, 100}, {130, 150, 80}, {50, 90, 40}},
    {{30, 90, 190}, {170, 215, 250}, {90, 150, 110}, {50, 110, 70}, {120, 190, 80}, {40, 110, 30}},
    {{90, 150, 220},
     {245, 240, 210},
     {200, 180, 140},
     {160, 130, 90},
     {220, 200, 150},
     {150, 120, 70}},
    {{10, 40, 130},
     {150, 190, 240},
     {245, 245, 250},
     {110, 110, 130},
     {130, 140, 150},
     {60, 70, 80}},
    {{60, 120, 200}, {250, 210, 150}, {190, 90, 50}, {140, 60, 30}, {220, 120, 60}, {140, 60, 25}},
    {{120, 140, 170},
     {225, 230, 240},
     {200, 210, 225},
     {130, 150, 175},
     {240, 245, 250},
     {170, 185, 205}},
    {{20, 110, 130}, {180, 230, 210}, {40, 110, 60}, {20, 70, 40}, {70, 130, 50}, {30, 70, 20}},
    {{30, 10, 60}, {220, 90, 90}, {80, 60, 90}, {40, 30, 50}, {90, 80, 60}, {40, 35, 30}},
};
constexpr int kBandCount = static_cast<int>(std::size(kBands));
constexpr int kBandWidth = kBackdropWidth / kBandCount;

// Palette layout. An 8-bit display shows a picture with colours of its own through a palette
// whose entries from kFirstOwnColour on are that picture's, so the backdrop keeps below them.
constexpr int kSkyShades = 9, kHillShades = 3, kGroundShades = 8;
constexpr int kBandColours = kSkyShades + kHillShades + kGroundShades;
constexpr int kFirstBand = 1;
constexpr int kFirstRoad = kFirstBand + kBandCount * kBandColours; // 161
constexpr int kRoadShades = 9;
constexpr int kWhite = kFirstRoad + kRoadShades; // 170
constexpr int kKerbRed = kWhite + 1;
constexpr int kSunCore = kKerbRed + 1;
constexpr int kFirstSunGlow = kSunCore + 1;    // 3 shades, inner to outer
constexpr int kFirstCloud = kFirstSunGlow + 3; // 4 shades, top to bottom
constexpr int kFirstTree = kFirstCloud + 4;    // 3 lit shades, then 3 shaded ones
constexpr int kTrunk = kFirstTree + 6;
constexpr int kChequerDark = kTrunk + 1; // 187
static_assert(kChequerDark + 1 == kBaseNearBlack && kBaseDarkRed < kFirstOwnColour,
              "the backdrop's colours, then the spare ones, all below the pictures' own");

constexpr int kHorizon = 430;

PaletteColour Mix(PaletteColour a, PaletteColour b, double t)
{
    const auto channel = [t](uint8_t from, uint8_t to)
    { return static_cast<uint8_t>(std::lround(from + (to - from) * t)); };
    return {channel(a.red, b.red), channel(a.green, b.green), channel(a.blue, b.blue)};
}

// Ordered dither: gradients between palette shades, and soft seams between the bands.
double Threshold(int x, int y)
{
    constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return (kBayer[y & 3][x & 3] + 0.5) / 16.0;
}

// Shade 0..count-1 of a position t (0..1) along a ramp, dithered.
int Shade(double t, int count, int x, int y)
{
    const double at = std::clamp(t, 0.0, 1.0) * (count - 1);
    const int base = static_cast<int>(at);
    return std::min(count - 1, base + (at - base > Threshold(x, y) ? 1 : 0));
}

int BandAt(int x, int y)
{
    // Solid in the middle of a band, dithered into the next over the middle 30% between centres.
    const double u = (x + 0.5) / kBandWidth - 0.5;
    const int low = static_cast<int>(std::floor(u));
    const double t = std::clamp((u - low - 0.35) / 0.3, 0.0, 1.0);
    return std::clamp(t > Threshold(x, y) ? low + 1 : low, 0, kBandCount - 1);
}

constexpr double kTurn = 2 * std::numbers::pi;

// The crest of the distant hills above the horizon, in rows.
int HillCrest(int x)
{
    return kHorizon -
           static_cast<int>(90 + 45 * std::sin(kTurn * x / 620 + 0.4) +
                            25 * std::sin(kTurn * x / 233 + 2.1) + 12 * std::sin(kTurn * x / 97));
}

constexpr int kRoadHalfWidth = 44, kKerbWidth = 7;

int RoadCentre(int x)
{
    return 720 + static_cast<int>(120 * std::sin(kTurn * x / 1100 + 0.6));
}

struct Ellipse
{
    int x, y, rx, ry;
};

// Clouds, each a few overlapping puffs.
constexpr Ellipse kCloudPuffs[] = {
    {300, 90, 70, 22},  {350, 75, 50, 24},   {400, 92, 60, 18},   {820, 60, 90, 20},
    {880, 48, 50, 22},  {1130, 130, 80, 24}, {1180, 112, 55, 26}, {1240, 132, 60, 18},
    {1400, 70, 60, 18}, {1450, 58, 45, 20},  {1700, 160, 90, 22}, {1760, 142, 60, 24},
    {2000, 80, 70, 20}, {2050, 66, 45, 22},
};

struct Tree
{
    int x, y, height;
};

// Trees scattered over the ground clear of the road, farthest first so nearer ones cover them.
std::vector<Tree> Trees()
{
    std::vector<Tree> trees;
    uint32_t state = 0x5EEDu;
    const auto next = [&state]()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int i = 0; i < 220; ++i)
    {
        const int x = static_cast<int>(next() % kBackdropWidth);
        const int y = kHorizon + 15 + static_cast<int>(next() % (kBackdropHeight - kHorizon - 20));
        const int height = 14 + (y - kHorizon) * 9 / 100;
        if (std::abs(y - RoadCentre(x)) < kRoadHalfWidth + 10 ||
            std::abs(y - height - RoadCentre(x)) < kRoadHalfWidth + 10)
            continue;
        trees.push_back({x, y, height});
    }
    std::stable_sort(trees.begin(), trees.end(),
                     [](const Tree& a, const Tree& b) { return a.y < b.y; });
    return trees;
}

} // namespace

Palette FrontEndBasePalette()
{
    Palette palette{};
    for (int b = 0; b < kBandCount; ++b)
    {
        const Band& band = kBands[b];
        const int first = kFirstBand + b * kBandColours;
        for (int i = 0; i < kSkyShades; ++i)
            palette[first + i] = Mix(band.skyTop, band.skyHorizon, i / (kSkyShades - 1.0));
        for (int i = 0; i < kHillShades; ++i)
            palette[first + kSkyShades + i] =
                Mix(band.hillCrest, band.hillFoot, i / (kHillShades - 1.0));
        for (int i = 0; i < kGroundShades; ++i)
            palette[first + kSkyShades + kHillShades + i] =
                Mix(band.groundFar, band.groundNear, i / (kGroundShades - 1.0));
    }
    // Asphalt: lighter along the crown of the road, darker by the kerbs.
    for (int i = 0; i < kRoadShades; ++i)
        palette[kFirstRoad + i] = Mix({105, 105, 110}, {55, 55, 62}, i / (kRoadShades - 1.0));
    palette[kWhite] = {250, 250, 250};
    palette[kKerbRed] = {210, 30, 30};
    palette[kSunCore] = {255, 250, 210};
    for (int i = 0; i < 3; ++i)
        palette[kFirstSunGlow + i] = Mix({255, 225, 120}, {250, 160, 80}, i / 2.0);
    for (int i = 0; i < 4; ++i)
        palette[kFirstCloud + i] = Mix({250, 250, 252}, {175, 180, 195}, i / 3.0);
    for (int i = 0; i < 3; ++i)
    {
        palette[kFirstTree + i] = Mix({70, 140, 60}, {40, 95, 35}, i / 2.0);
        palette[kFirstTree + 3 + i] = Mix({35, 90, 40}, {15, 50, 20}, i / 2.0);
    }
    palette[kTrunk] = {90, 60, 35};
    palette[kChequerDark] = {20, 20, 20};
    // Opaque near-black: pure black is the sprites' see-through key.
    palette[kBaseNearBlack] = {18, 18, 22};
    palette[kBaseRed] = {220, 30, 25};
    palette[kBaseGold] = {240, 190, 30};
    palette[kBaseDarkRed] = {125, 18, 16};
    // Nothing of the front end shows the entries above through this palette: a plain grey ramp.
    for (int i = kFirstOwnColour; i < static_cast<int>(kPaletteColours); ++i)
    {
        const int step = i - kFirstOwnColour,
                  steps = static_cast<int>(kPaletteColours) - 1 - kFirstOwnColour;
        const uint8_t level = static_cast<uint8_t>(4 + step * 251 / steps);
        palette[i] = {level, level, level};
    }
    return palette;
}

Image FrontEndBackdrop()
{
    Image image;
    image.width = kBackdropWidth;
    image.height = kBackdropHeight;
    image.bits = 8;
    for (const PaletteColour& c : FrontEndBasePalette())
        image.colours.push_back({c.red, c.green, c.blue});
    image.pixels.assign(static_cast<size_t>(kBackdropWidth) * kBackdropHeight, 0);
    const auto at = [&image](int x, int y) -> uint8_t&
    { return image.pixels[static_cast<size_t>(y) * kBackdropWidth + x]; };

    // Sky, hills and ground, band by band.
    for (int x = 0; x < kBackdropWidth; ++x)
    {
        const int crest = HillCrest(x);
        for (int y = 0; y < kBackdropHeight; ++y)
        {
            const int first = kFirstBand + BandAt(x, y) * kBandColours;
            int index;
            if (y < crest)
                index = first + Shade(static_cast<double>(y) / kHorizon, kSkyShades, x, y);
            else if (y < kHorizon)
                index =
                    first + kSkyShades +
                    Shade(static_cast<double>(y - crest) / (kHorizon - crest), kHillShades, x, y);
            else
            {
                // Furrows across the fields, so that the ground shows its movement too.
                const double depth =
                    static_cast<double>(y - kHorizon) / (kBackdropHeight - kHorizon);
                const double furrow = 0.06 * std::sin(x / 45.0 + y / 9.0);
                index =
                    first + kSkyShades + kHillShades + Shade(depth + furrow, kGroundShades, x, y);
            }
            at(x, y) = static_cast<uint8_t>(index);
        }
    }

    // The sun over the dawn and green bands, and a pale moon in the dusk.
    const auto disc = [&](int cx, int cy, int radius, int glow, bool moon)
    {
        for (int y = std::max(0, cy - glow); y <= std::min(kHorizon - 1, cy + glow); ++y)
            for (int x = std::max(0, cx - glow); x <= std::min(kBackdropWidth - 1, cx + glow); ++x)
            {
                if (y >= HillCrest(x))
                    continue;
                const double d = std::hypot(x - cx, y - cy);
                if (d < radius * 0.7)
                    at(x, y) = static_cast<uint8_t>(moon ? kFirstCloud : kSunCore);
                else if (d < radius)
                    at(x, y) = static_cast<uint8_t>(moon ? kFirstCloud + 1 : kFirstSunGlow);
                else if (!moon && d < glow &&
                         (1.0 - (d - radius) / (glow - radius)) * 0.7 > Threshold(x, y))
                    at(x, y) = static_cast<uint8_t>(
                        kFirstSunGlow + 1 + static_cast<int>((d - radius) * 2 / (glow - radius)));
            }
    };
    disc(560, 150, 56, 100, false);
    disc(1930, 120, 30, 30, true);

    // Clouds, lit from above.
    for (const Ellipse& e : kCloudPuffs)
        for (int y = e.y - e.ry; y <= e.y + e.ry; ++y)
            for (int x = e.x - e.rx; x <= e.x + e.rx; ++x)
            {
                const double dx = static_cast<double>(x - e.x) / e.rx;
                const double dy = static_cast<double>(y - e.y) / e.ry;
                if (x >= 0 && x < kBackdropWidth && y >= 0 && dx * dx + dy * dy <= 1.0 &&
                    y < HillCrest(x))
                    at(x, y) = static_cast<uint8_t>(kFirstCloud + Shade((dy + 1) / 2, 4, x, y));
            }

    // The road: asphalt between red and white kerbs, a dashed centre line, and a chequered line
    // across it.
    for (int x = 0; x < kBackdropWidth; ++x)
    {
        const int centre = RoadCentre(x);
        for (int y = centre - kRoadHalfWidth + 1; y < centre + kRoadHalfWidth; ++y)
        {
            const int off = std::abs(y - centre);
            int index;
            if (off >= kRoadHalfWidth - kKerbWidth)
                index = (x / 24) % 2 == 0 ? kKerbRed : kWhite;
            else if (x >= 1296 && x < 1328)
                index = ((x / 8) + (y / 8)) % 2 == 0 ? kWhite : kChequerDark;
            else if (off < 3 && (x / 36) % 2 == 0)
                index = kWhite;
            else
                index = kFirstRoad + Shade(static_cast<double>(off) / (kRoadHalfWidth - kKerbWidth),
                                           kRoadShades, x, y);
            at(x, y) = static_cast<uint8_t>(index);
        }
    }

    // Trees: a crown lit on its left over a short trunk.
    for (const Tree& tree : Trees())
    {
        const int crownBase = tree.y - tree.height / 4;
        const int halfWidth = std::max(3, tree.height * 28 / 100);
        for (int y = std::max(0, tree.y - tree.height); y < tree.y; ++y)
        {
            if (y < crownBase)
            {
                const double t = static_cast<double>(y - (tree.y - tree.height)) /
                                 (crownBase - (tree.y - tree.height));
                const int half = static_cast<int>(halfWidth * t);
                for (int x = tree.x - half; x <= tree.x + half; ++x)
                    if (x >= 0 && x < kBackdropWidth)
                        at(x, y) = static_cast<uint8_t>(kFirstTree + (x > tree.x ? 3 : 0) +
                                                        Shade(t, 3, x, y));
            }
            else
            {
                const int half = std::max(1, tree.height / 20);
                for (int x = tree.x - half; x <= tree.x + half; ++x)
                    if (x >= 0 && x < kBackdropWidth)
                        at(x, y) = static_cast<uint8_t>(kTrunk);
            }
        }
    }
    return image;
}

} // namespace datakit
