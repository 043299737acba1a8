#include "tools/datakit/stage_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <unordered_map>

#include "tools/datakit/dkpr_writer.h"
#include "tools/datakit/hud_writer.h"
#include "tools/datakit/image_writer.h"

namespace datakit
{

namespace
{

namespace fs = std::filesystem;

constexpr double kCell = kDemoStageCell;
constexpr double kWidth = kDemoStageColumns * kCell;
// A block's mesh has rows of vertices every kRowStep along z, and more where the road's edges
// cross a column boundary.
constexpr double kRowStep = kCell / 4;

// Actor ids of the scenery.
constexpr uint32_t kPostId = 20;
constexpr uint32_t kTreeId = 30;
constexpr uint32_t kSignpostId = 40;
constexpr uint32_t kShadowId = 50;
// A marker the game records as a spectator group's place.
constexpr uint32_t kSpectatorId = 14;
constexpr double kSpectatorOut = 3.0;

double Smooth(double edge0, double edge1, double v)
{
    const double t = std::clamp((v - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// A small deterministic noise, 0 to 255.
uint8_t Noise(int x, int y, uint32_t seed)
{
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<uint8_t>((h ^ (h >> 16)) & 0xFF);
}

// An 8-bit image over `palette`, each pixel the index `paint` gives.
// The engine keys an 8-bit texture on its first colour, so that entry is black and taken
// only where `paint` gives -1 (transparent); `paint`'s index i is palette entry i + 1.
// An 8-bit image of that size over `palette`, after the black key colour, with no pixels yet.
Image PalettedImage(int width, int height, const std::vector<Rgb>& palette)
{
    Image image;
    image.width = width;
    image.height = height;
    image.bits = 8;
    image.colours = {{0, 0, 0}};
    image.colours.insert(image.colours.end(), palette.begin(), palette.end());
    return image;
}

Image Painted(int width, int height, const std::vector<Rgb>& palette,
              const std::function<int(int, int)>& paint)
{
    Image image = PalettedImage(width, height, palette);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.pixels.push_back(static_cast<uint8_t>(paint(x, y) + 1));
    return image;
}

// Sixteen shades from `dark` to `light`.
std::vector<Rgb> Ramp(Rgb dark, Rgb light)
{
    std::vector<Rgb> ramp;
    for (int i = 0; i < 16; ++i)
    {
        auto mix = [i](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + (b - a) * i / 15); };
        ramp.push_back(
            {mix(dark.red, light.red), mix(dark.green, light.green), mix(dark.blue, light.blue)});
    }
    return ramp;
}

C3dTexture ImageTexture(const std::string& name, const Image& image)
{
    return {name, FormatBmp(image), {}};
}

// The road: grains, worn tracks where the wheels run, and a lighter edge.
Image RoadImage(const StageRoad& road)
{
    std::vector<Rgb> palette = Ramp(road.roadDark, road.roadLight);
    return Painted(64, 64, palette,
                   [](int x, int y)
                   {
                       const int grain = Noise(x, y, 1) >> 5;
                       const bool worn = (x >= 14 && x < 22) || (x >= 42 && x < 50);
                       const bool edge = x < 3 || x >= 61;
                       return std::clamp(grain + (worn ? 6 : 3) + (edge ? 5 : 0), 0, 15);
                   });
}

Image GrassImage(const StageRoad& road)
{
    return Painted(64, 64, Ramp(road.vergeDark, road.vergeLight),
                   [](int x, int y)
                   { return (Noise(x, y, 2) >> 5) + (Noise(x / 4, y / 4, 3) >> 5); });
}

// A chevron board of the bends, in two colourings that the animated texture alternates.
Image ChevronImage(bool lit)
{
    const std::vector<Rgb> palette = {{250, 250, 245}, lit ? Rgb{230, 30, 20} : Rgb{40, 40, 160}};
    return Painted(32, 32, palette,
                   [](int x, int y) {
                       return ((x + (y < 16 ? y : 31 - y)) / 6) % 2 == 0 && y > 3 && y < 28 ? 1 : 0;
                   });
}

Image PostImage()
{
    const std::vector<Rgb> palette = {{235, 235, 225}, {210, 30, 25}, {90, 70, 50}};
    return Painted(8, 32, palette,
                   [](int, int y) { return y >= 3 && y < 8 ? 1
                                           : y >= 28       ? 2
                                                           : 0; });
}

Image WoodImage()
{
    return Painted(16, 16, Ramp({80, 52, 30}, {140, 96, 56}),
                   [](int x, int y) { return (Noise(x / 2, y * 5, 4) >> 5) + 4; });
}

Image SignboardImage()
{
    const std::vector<Rgb> palette = {{30, 110, 60}, {240, 240, 240}};
    return Painted(64, 32, palette,
                   [](int x, int y)
                   {
                       const bool border = x < 2 || x >= 62 || y < 2 || y >= 30;
                       const bool arrow = y >= 12 && y < 20 && x >= 10 && x < 44;
                       const bool head = x >= 44 && x < 54 && std::abs(y - 16) <= 53 - x;
                       return border || arrow || head ? 1 : 0;
                   });
}

Image ArrowImage()
{
    return Painted(8, 8, {{210, 40, 30}}, [](int, int) { return 0; });
}

// A fir on black (the colour key), 64 square: a trunk and three tiers of needles.
Image TreeImage()
{
    std::vector<Rgb> palette = Ramp({18, 60, 26}, {70, 130, 60});
    palette.push_back({90, 62, 40});
    return Painted(64, 64, palette,
                   [](int x, int y)
                   {
                       const int dx = std::abs(x - 32);
                       if (y >= 56)
                           return dx < 3 ? 16 : -1;
                       const int tier = y < 22 ? y : y < 40 ? y - 12 : y - 22;
                       if (dx > tier * 3 / 4 + 2)
                           return -1;
                       return std::clamp((Noise(x, y, 5) >> 5) + (x < 32 ? 2 : 6), 0, 15);
                   });
}

// A soft round puff of dust on black.
Image PuffImage()
{
    return Painted(32, 32, Ramp({14, 13, 11}, {210, 198, 170}),
                   [](int x, int y)
                   {
                       const double r = std::hypot(x - 15.5, y - 15.5) / 15.5;
                       return static_cast<int>(std::lround(15.0 * (1.0 - Smooth(0.2, 1.0, r)))) - 1;
                   });
}

// The overlays' panel: a dark frame with a dial face.
Image PanelImage()
{
    const std::vector<Rgb> palette = {{20, 24, 40}, {200, 200, 210}, {240, 160, 30}, {60, 70, 110}};
    return Painted(64, 32, palette,
                   [](int x, int y)
                   {
                       if (x < 2 || x >= 62 || y < 2 || y >= 30)
                           return 1;
                       const double r = std::hypot(x - 32.0, y - 30.0);
                       if (r > 20.0 && r < 24.0)
                           return x > 44 ? 2 : 3;
                       return 0;
                   });
}

Image BaleImage()
{
    return Painted(16, 16, Ramp({150, 120, 50}, {230, 200, 110}),
                   [](int x, int y) { return (Noise(x, y / 3, 6) >> 5) + 5; });
}

Image ShadowDiscImage()
{
    return Painted(32, 32, {{22, 40, 20}},
                   [](int x, int y) { return std::hypot(x - 15.5, y - 15.5) < 14.0 ? 0 : -1; });
}

// A smooth noise that repeats every `period` cells across, 0 to 1: values on a lattice of
// cells `cw` by `ch` pixels, eased between.
double PeriodicNoise(double x, double y, int cw, int ch, int period, uint32_t seed)
{
    const double fx = x / cw, fy = y / ch;
    const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
    const double tx = Smooth(0.0, 1.0, fx - ix), ty = Smooth(0.0, 1.0, fy - iy);
    auto at = [&](int i, int j)
    { return Noise(((i % period) + period) % period, j, seed) / 255.0; };
    const double top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * tx;
    const double bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * tx;
    return top + (bottom - top) * ty;
}

// Banks of cloud, 0 to 1, on a picture 256 across: the smooth noise of large cells with
// finer and weaker octaves in them, repeating across.
double CloudNoise(double x, double y)
{
    return 0.6 * PeriodicNoise(x, y, 64, 28, 4, 21) + 0.25 * PeriodicNoise(x, y, 32, 14, 8, 22) +
           0.15 * PeriodicNoise(x, y, 16, 8, 16, 23);
}

struct Colour
{
    double red, green, blue;
};

Colour Mix(const Colour& a, const Colour& b, double t)
{
    return {a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t,
            a.blue + (b.blue - a.blue) * t};
}

Colour ColourOf(Rgb c)
{
    return {static_cast<double>(c.red), static_cast<double>(c.green), static_cast<double>(c.blue)};
}

double DistanceSquared(const Colour& a, const Rgb& b)
{
    const double r = a.red - b.red, g = a.green - b.green, bl = a.blue - b.blue;
    return r * r + g * g + bl * bl;
}

// Up to `count` colours standing for `colours`: the box of colours split again and again across
// its longest side at its median, each final box giving its mean. Each colour channel is kept at
// 1 or more (black is the colour key).
std::vector<Rgb> MedianCut(const std::vector<Colour>& colours, size_t count)
{
    struct Box
    {
        std::vector<Colour> members;
        double Extent(int channel) const
        {
            double lo = 1e9, hi = -1e9;
            for (const Colour& c : members)
            {
                const double v = channel == 0 ? c.red : channel == 1 ? c.green : c.blue;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            return hi - lo;
        }
    };
    std::vector<Box> boxes = {{colours}};
    while (boxes.size() < count)
    {
        // The box with the widest spread of any channel is split next.
        size_t widest = 0;
        int channel = 0;
        double extent = 0.0;
        for (size_t i = 0; i < boxes.size(); ++i)
            for (int c = 0; c < 3; ++c)
                if (boxes[i].members.size() > 1 && boxes[i].Extent(c) > extent)
                {
                    extent = boxes[i].Extent(c);
                    widest = i;
                    channel = c;
                }
        if (extent < 0.5)
            break;
        std::vector<Colour>& m = boxes[widest].members;
        const auto key = [channel](const Colour& c) {
            return channel == 0 ? c.red : channel == 1 ? c.green : c.blue;
        };
        std::sort(m.begin(), m.end(),
                  [&](const Colour& a, const Colour& b) { return key(a) < key(b); });
        const auto half = m.begin() + static_cast<std::ptrdiff_t>(m.size() / 2);
        Box upper{std::vector<Colour>(half, m.end())};
        m.erase(half, m.end());
        boxes.push_back(std::move(upper));
    }
    std::vector<Rgb> palette;
    for (const Box& box : boxes)
    {
        Colour sum{0, 0, 0};
        for (const Colour& c : box.members)
            sum = {sum.red + c.red, sum.green + c.green, sum.blue + c.blue};
        const double n = static_cast<double>(box.members.size());
        const auto channel = [n](double v)
        { return static_cast<uint8_t>(std::clamp(std::lround(v / n), 1L, 255L)); };
        palette.push_back({channel(sum.red), channel(sum.green), channel(sum.blue)});
    }
    return palette;
}

// An 8-bit picture of the true colours, `width` a row: their own palette of 255 colours, each
// texel the nearest to its colour moved by a 4 x 4 ordered dither, so that a gradient of more
// shades than the palette has spreads its steps instead of banding. The pattern repeats every
// four texels, so a picture that repeats across still does.
Image Dithered(int width, int height, const std::vector<Colour>& colours)
{
    static constexpr int kBayer[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const std::vector<Rgb> palette = MedianCut(colours, 255);
    Image image = PalettedImage(width, height, palette);
    image.pixels.resize(colours.size());
    // The dither's reach: about the palette's step between neighbouring shades.
    constexpr double kSpread = 3.0;
    std::unordered_map<uint32_t, size_t> nearest;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const double d = (kBayer[y % 4][x % 4] + 0.5) / 16.0 - 0.5;
            const Colour& c = colours[static_cast<size_t>(y) * width + x];
            // The nearest entry to the moved colour, to the level: a gradient's texels share few
            // colours.
            const auto level = [](double v)
            { return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
            const uint32_t key = level(c.red + d * kSpread) << 16 |
                                 level(c.green + d * kSpread) << 8 | level(c.blue + d * kSpread);
            auto [found, fresh] = nearest.try_emplace(key, 0);
            if (fresh)
            {
                const Colour moved = {static_cast<double>(key >> 16),
                                      static_cast<double>(key >> 8 & 0xFF),
                                      static_cast<double>(key & 0xFF)};
                double bestDistance = 1e18;
                for (size_t i = 0; i < palette.size(); ++i)
                {
                    const double distance = DistanceSquared(moved, palette[i]);
                    if (distance < bestDistance)
                    {
                        bestDistance = distance;
                        found->second = i;
                    }
                }
            }
            const size_t best = found->second;
            image.pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(best + 1);
        }
    return image;
}

} // namespace

// Sky with clouds over distant hills and the land below them, in the colours of the cover; nothing
// black (the colour key). Of its rows, 128 to a unit here, the sky takes 0 to 71, the hills' tops
// lie between 76 and 100, the land ends it; across, it repeats seamlessly. The sky's gradient runs
// smoothly from the zenith to the horizon and the clouds fade in at their edges: the colours are
// worked out whole and then dithered onto the picture's palette.
Image SkyImage(const SkyCover& cover)
{
    constexpr int kSize = kSkyImageSize;
    constexpr double kUnit = kSize / 128.0;
    const Colour zenith = ColourOf(cover.zenith), horizon = ColourOf(cover.horizon);
    const Colour landDark = ColourOf(cover.landDark), landLight = ColourOf(cover.landLight);
    const Colour under = ColourOf(cover.cloudShadow), top = ColourOf(cover.cloudLit);
    const double threshold = cover.cloudThreshold;
    const auto at = [](int x, int y) { return static_cast<size_t>(y) * kSize + x; };
    // The clouds: how much of each texel they cover, and how brightly they are lit there.
    std::vector<double> alpha(static_cast<size_t>(kSize) * kSize, 0.0);
    std::vector<double> lit(alpha.size(), 0.0);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            // Banks of cloud, thinning towards the horizon and gone above the hills.
            const double nx = x * (256.0 / kSize), ny = y * (256.0 / kSize);
            const double density = CloudNoise(nx, ny);
            const double thick = density - threshold - 0.0025 * y / kUnit;
            const double fade = 1.0 - Smooth(56.0 * kUnit, 70.0 * kUnit, y + 0.5);
            alpha[at(x, y)] = Smooth(-0.02, 0.12, thick) * fade;
            // Lit from above: the upper part of a cloud whiter.
            const double below = CloudNoise(nx, ny + 8.0);
            lit[at(x, y)] =
                std::clamp((thick * 40.0 + (density - below) * 30.0 + 2.0) / 7.0, 0.0, 1.0);
        }
    // Softened at their edges and through their shading: a box blur across (wrapping round, as
    // the picture does) and down.
    const auto blur = [&](std::vector<double>& field, int radius)
    {
        std::vector<double> across(field.size());
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                double sum = 0.0;
                for (int k = -radius; k <= radius; ++k)
                    sum += field[at((x + k + kSize) % kSize, y)];
                across[at(x, y)] = sum / (2 * radius + 1);
            }
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                double sum = 0.0;
                for (int k = -radius; k <= radius; ++k)
                    sum += across[at(x, std::clamp(y + k, 0, kSize - 1))];
                field[at(x, y)] = sum / (2 * radius + 1);
            }
    };
    blur(alpha, 4);
    blur(lit, 4);
    std::vector<Colour> colours;
    colours.reserve(alpha.size());
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const double a = x / static_cast<double>(kSize) * 2 * std::numbers::pi;
            const double hill =
                kUnit * (88.0 - 8.0 * std::sin(a * 2) - 4.0 * std::sin(a * 5 + 1.0));
            const double row = y + 0.5;
            const Colour sky = Mix(zenith, horizon, std::clamp(row / (80.0 * kUnit), 0.0, 1.0));
            const Colour clouded = Mix(sky, Mix(under, top, lit[at(x, y)]), alpha[at(x, y)]);
            // The land lit at the hills' tops, darker towards the foot of the picture; the hills'
            // outline is shaded by how much of the texel it covers.
            const Colour land =
                Mix(landLight, landDark, std::clamp((row - hill) / (64.0 * kUnit), 0.0, 1.0));
            colours.push_back(Mix(clouded, land, std::clamp(y + 1.0 - hill, 0.0, 1.0)));
        }
    return Dithered(kSize, kSize, colours);
}

namespace
{

// The ground's slope at (x, z) turned into a grey by a low sun.
uint8_t Shade(const StageRoad& road, double x, double z, double bright)
{
    const double e = 0.5;
    const double gx = (road.GroundHeight(x + e, z) - road.GroundHeight(x - e, z)) / (2 * e);
    const double gz = (road.GroundHeight(x, z + e) - road.GroundHeight(x, z - e)) / (2 * e);
    const double n[3] = {-gx, 1.0, -gz};
    const double l[3] = {-0.45, 0.8, -0.4};
    const double nl = (n[0] * l[0] + n[1] * l[1] + n[2] * l[2]) /
                      (std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) *
                       std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]));
    return static_cast<uint8_t>(std::clamp(bright * (0.55 + 0.45 * nl), 0.0, 255.0));
}

C3dRgba Grey(uint8_t v, uint8_t alpha = 255)
{
    return {v, v, v, alpha};
}

C3dFace FaceOf(uint16_t a, uint16_t b, uint16_t c, int texture, uint16_t surface,
               const std::array<C3dRgba, 3>& colours)
{
    C3dFace face;
    face.vertices = {a, b, c};
    face.texture = texture;
    face.colours = colours;
    face.surface = surface;
    return face;
}

// Texture indices of the track file.
enum TrackTexture
{
    kTrackGrass,
    kTrackRoad,
    kTrackSignA,
    kTrackSignB,
    kTrackSign,
};

// One block's mesh, world-space, relative to its centre; its triangles also go into the
// height data.
struct BlockMesh
{
    C3dShape shape;
    std::vector<std::array<HeightVertex, 3>> triangles;
    std::vector<uint8_t> surfaces;
};

// The columns of a row of vertices across a block at z: its edges, the road's edges (held to
// the block) and one between each; the same at a row two blocks share, so no crack opens.
std::array<double, 6> Columns(const StageRoad& road, double x0, double z)
{
    const double x1 = x0 + kCell;
    const double xc = road.CentreX(z);
    const double l = std::clamp(xc - road.halfWidth, x0, x1);
    const double r = std::clamp(xc + road.halfWidth, x0, x1);
    return {x0, (x0 + l) / 2, l, r, (r + x1) / 2, x1};
}

// The z of each row of vertices of a grid row: every kRowStep from its bottom to its top, and
// wherever a road edge meets a column boundary, so that an edge never bends at the boundary
// between two rows. Every block of the grid row takes the same rows, so no crack opens.
std::vector<double> RowsOfGridRow(const StageRoad& road, int row)
{
    const double zTop = (road.rows - row) * kCell;
    const double zBottom = zTop - kCell;
    std::vector<double> zs;
    for (double z = zBottom; z <= zTop; z += kRowStep)
        zs.push_back(z);
    constexpr double kSample = 0.5;
    for (double edge : {-road.halfWidth, road.halfWidth})
        for (int column = 1; column < kDemoStageColumns; ++column)
        {
            const double x = column * kCell;
            auto f = [&](double z) { return road.CentreX(z) + edge - x; };
            for (double z = zBottom; z < zTop; z += kSample)
            {
                double a = z, b = std::min(z + kSample, zTop);
                if ((f(a) < 0) == (f(b) < 0))
                    continue;
                for (int i = 0; i < 40; ++i)
                {
                    const double m = (a + b) / 2;
                    ((f(a) < 0) == (f(m) < 0) ? a : b) = m;
                }
                // Stored as the file stores it, so both blocks meet at the same point.
                const double crossing = std::round((a + b) / 2 * 65536.0) / 65536.0;
                if (crossing > zBottom + 0.01 && crossing < zTop - 0.01)
                    zs.push_back(crossing);
            }
        }
    std::sort(zs.begin(), zs.end());
    zs.erase(std::unique(zs.begin(), zs.end(),
                         [](double a, double b) { return std::abs(a - b) < 0.01; }),
             zs.end());
    return zs;
}

BlockMesh BuildBlock(const StageRoad& road, int row, int column, const std::vector<double>& zs)
{
    BlockMesh mesh;
    C3dShape& s = mesh.shape;
    s.name = "B" + std::to_string(row * kDemoStageColumns + column);
    s.scale = {-1, -1, -1};
    const double x0 = column * kCell;
    const double zTop = zs.back();
    const double cx = x0 + kCell / 2, cz = zTop - kCell / 2;
    const int rows = static_cast<int>(zs.size()) - 1;

    std::vector<std::array<double, 6>> cols;
    for (double z : zs)
        cols.push_back(Columns(road, x0, z));

    // The grass shares its vertices across the block; the road takes its own a quad, since
    // its texture runs 0 to 1 along each quad.
    std::map<std::pair<int, int>, uint16_t> grassVertex;
    auto vertex = [&](double x, double z, double u, double v)
    {
        s.vertices.push_back(C3dVertexAt(x - cx, road.GroundHeight(x, z), z - cz, u, v));
        return static_cast<uint16_t>(s.vertices.size() - 1);
    };
    auto grass = [&](int j, int k)
    {
        const auto key = std::make_pair(j, k);
        auto it = grassVertex.find(key);
        if (it != grassVertex.end())
            return it->second;
        const double x = cols[j][k], z = zs[j];
        const uint16_t i = vertex(x, z, (x - x0) / kCell, (zTop - z) / kCell);
        grassVertex[key] = i;
        return i;
    };
    auto colourAt = [&](uint16_t i, double bright)
    {
        const C3dVertex& v = s.vertices[i];
        return Grey(Shade(road, v.x + cx, v.z + cz, bright));
    };
    // The road's faces take their band's tint.
    auto tinted = [](C3dRgba c, Rgb tint)
    {
        c.red = static_cast<uint8_t>(c.red * tint.red / 255);
        c.green = static_cast<uint8_t>(c.green * tint.green / 255);
        c.blue = static_cast<uint8_t>(c.blue * tint.blue / 255);
        return c;
    };
    auto world = [&](uint16_t i)
    {
        const C3dVertex& v = s.vertices[i];
        return HeightVertex{v.x + cx, v.y, v.z + cz};
    };
    auto triangle = [&](uint16_t a, uint16_t b, uint16_t c, int texture, uint16_t surface,
                        double bright, Rgb tint = {255, 255, 255})
    {
        s.faces.push_back(
            FaceOf(a, b, c, texture, surface,
                   {tinted(colourAt(a, bright), tint), tinted(colourAt(b, bright), tint),
                    tinted(colourAt(c, bright), tint)}));
        mesh.triangles.push_back({world(a), world(b), world(c)});
        mesh.surfaces.push_back(static_cast<uint8_t>(surface));
    };
    constexpr double kFlat = 1e-6;

    // Grass first, the road after it: one list each.
    for (int j = 0; j < rows; ++j)
        for (int k : {0, 1, 3, 4})
        {
            const bool top = cols[j + 1][k + 1] - cols[j + 1][k] > kFlat;
            const bool bottom = cols[j][k + 1] - cols[j][k] > kFlat;
            // Clockwise from above: top left, top right, bottom right; top left, bottom right,
            // bottom left.
            if (top)
                triangle(grass(j + 1, k), grass(j + 1, k + 1), grass(j, k + 1), kTrackGrass,
                         road.vergeSurface, 245.0);
            if (bottom)
                triangle(grass(j + 1, k), grass(j, k + 1), grass(j, k), kTrackGrass,
                         road.vergeSurface, 245.0);
        }
    for (int j = 0; j < rows; ++j)
    {
        const bool top = cols[j + 1][3] - cols[j + 1][2] > kFlat;
        const bool bottom = cols[j][3] - cols[j][2] > kFlat;
        if (!top && !bottom)
            continue;
        const double zLow = zs[j], zHigh = zs[j + 1];
        auto across = [&](double x, double z)
        { return (x - (road.CentreX(z) - road.halfWidth)) / (2 * road.halfWidth); };
        // Along the road the texture runs down each kRowStep, whatever rows split it.
        const double step =
            zs.front() + kRowStep * std::floor((zLow - zs.front()) / kRowStep + 1e-6);
        auto along = [&](double z)
        { return std::clamp((step + kRowStep - z) / kRowStep, 0.0, 1.0); };
        const uint16_t tl =
            vertex(cols[j + 1][2], zHigh, across(cols[j + 1][2], zHigh), along(zHigh));
        const uint16_t tr =
            vertex(cols[j + 1][3], zHigh, across(cols[j + 1][3], zHigh), along(zHigh));
        const uint16_t br = vertex(cols[j][3], zLow, across(cols[j][3], zLow), along(zLow));
        const uint16_t bl = vertex(cols[j][2], zLow, across(cols[j][2], zLow), along(zLow));
        const double zMiddle = (zLow + zHigh) / 2;
        const uint16_t surface = road.RoadSurfaceAt(zMiddle);
        const Rgb tint = road.RoadTintAt(zMiddle);
        if (top)
            triangle(tl, tr, br, kTrackRoad, surface, 255.0, tint);
        if (bottom)
            triangle(tl, br, bl, kTrackRoad, surface, 255.0, tint);
    }
    return mesh;
}

// A chevron board beside the road at z, facing the way the road comes from; both sides drawn.
void AddSign(const StageRoad& road, C3dShape& s, double cx, double cz, double z, double side)
{
    const StagePoint p = road.CentreLine(z);
    const double x = p.x + side * (road.halfWidth + 3.0);
    const double y = road.GroundHeight(x, z);
    const auto base = static_cast<uint16_t>(s.vertices.size());
    s.vertices.push_back(C3dVertexAt(x - 1.5 - cx, y + 2.6, z - cz, 0, 0));
    s.vertices.push_back(C3dVertexAt(x + 1.5 - cx, y + 2.6, z - cz, 1, 0));
    s.vertices.push_back(C3dVertexAt(x + 1.5 - cx, y + 1.0, z - cz, 1, 1));
    s.vertices.push_back(C3dVertexAt(x - 1.5 - cx, y + 1.0, z - cz, 0, 1));
    const std::array<C3dRgba, 3> white = {Grey(250), Grey(250), Grey(250)};
    const std::array<std::array<int, 3>, 4> faces = {{{0, 1, 2}, {0, 2, 3}, {0, 2, 1}, {0, 3, 2}}};
    for (const auto& f : faces)
        s.faces.push_back(
            FaceOf(static_cast<uint16_t>(base + f[0]), static_cast<uint16_t>(base + f[1]),
                   static_cast<uint16_t>(base + f[2]), kTrackSign, road.vergeSurface, white));
}

// The roadside: barriers behind the walls and the scenery away from the road, drawn as part of
// the track blocks' meshes (as the chevron boards are). The ground the cars drive on is the
// height data's and what stops them the wall lines: neither takes anything from these meshes.

// Barrier and scenery images, opaque (the track's textures are not colour-keyed): a stack of
// tyres, a plank fence, a rock face, an earth bank under grass, a building's boarded wall with a
// window, its roof, and a crowd before a green cloth.
Image TyresImage()
{
    const std::vector<Rgb> palette = {{16, 16, 18},    {44, 44, 46},  {78, 78, 80},
                                      {235, 235, 230}, {200, 40, 30}, {8, 8, 9}};
    return Painted(64, 64, palette,
                   [](int x, int y)
                   {
                       // Three rows of tyres seen side on, ten a row, every other row offset.
                       const int row = y / 22;
                       const double cx = std::fmod(x + (row % 2 ? 3.2 : 0.0), 6.4) - 3.2;
                       const double cy = y - (row * 22 + 10.5);
                       const double r = std::hypot(cx * 1.9, cy * 0.55);
                       if (r > 6.2)
                           return 5;
                       if (r < 2.2)
                           return 0;
                       // The top row painted, alternately white and red.
                       if (row == 0 && r > 4.6)
                           return (x / 6 + 1) % 2 ? 3 : 4;
                       return r > 5.2 ? 2 : 1 + (Noise(x, y, 7) >> 7);
                   });
}

Image FenceImage()
{
    const std::vector<Rgb> palette = {
        {70, 50, 32}, {150, 110, 70}, {120, 86, 54}, {240, 110, 20}, {40, 30, 20}};
    return Painted(64, 64, palette,
                   [](int x, int y)
                   {
                       // Upright planks between two posts, an orange band across them.
                       const int px = x % 32;
                       if (px < 3)
                           return px == 0 ? 4 : 0;
                       if (y >= 20 && y < 25)
                           return 3;
                       if (x % 8 == 3)
                           return 4;
                       return (Noise(x / 8, y / 2, 19) >> 7) + 1 + (y > 58 ? 1 : 0);
                   });
}

Image RockImage()
{
    return Painted(64, 64, Ramp({62, 58, 54}, {170, 162, 150}),
                   [](int x, int y)
                   {
                       const int layer = (Noise(0, y / 5, 8) >> 6) + 6;
                       const int crack = (Noise(x / 9, y / 3, 9) < 24) ? -4 : 0;
                       return std::clamp(layer + (Noise(x, y, 10) >> 5) + crack, 0, 15);
                   });
}

Image BankImage(const StageRoad& road)
{
    std::vector<Rgb> palette = Ramp({70, 52, 36}, {150, 118, 84});
    for (const Rgb& c : Ramp(road.vergeDark, road.vergeLight))
        palette.push_back(c);
    return Painted(64, 64, palette,
                   [](int x, int y)
                   {
                       // Grass over the bank's top third, ragged where it meets the earth.
                       const int edge = 18 + (Noise(x, 0, 11) >> 5);
                       if (y < edge)
                           return 16 + std::clamp((Noise(x, y, 12) >> 5) + 6, 0, 15);
                       return std::clamp((Noise(x / 2, y, 13) >> 5) + 5 - y / 16, 0, 15);
                   });
}

Image HouseWallImage()
{
    const std::vector<Rgb> palette = {
        {190, 178, 150}, {150, 138, 112}, {60, 80, 110}, {240, 240, 232}, {110, 60, 40}};
    return Painted(64, 64, palette,
                   [](int x, int y)
                   {
                       const bool frame = x >= 14 && x < 34 && y >= 16 && y < 38;
                       if (frame)
                       {
                           const bool glass = x >= 16 && x < 32 && y >= 18 && y < 36 && x != 23 &&
                                              x != 24 && y != 26 && y != 27;
                           return glass ? 2 : 3;
                       }
                       if (x >= 42 && x < 56 && y >= 24)
                           return 4;
                       return y % 8 == 7 ? 1 : 0;
                   });
}

Image RoofImage()
{
    return Painted(32, 32, Ramp({90, 30, 24}, {176, 70, 50}),
                   [](int x, int y)
                   {
                       const int course = y / 4;
                       const bool gap = y % 4 == 3 || (x + course * 3) % 6 == 0;
                       return gap ? 2 : std::clamp((Noise(x / 3, course, 14) >> 5) + 7, 0, 15);
                   });
}

Image CrowdImage()
{
    const std::vector<Rgb> palette = {{200, 40, 40},   {40, 80, 190},   {230, 200, 40},
                                      {40, 150, 70},   {230, 230, 230}, {30, 30, 40},
                                      {200, 150, 110}, {28, 72, 40}};
    return Painted(64, 64, palette,
                   [](int x, int y)
                   {
                       // Two rows of people, heads and bodies, the back row higher.
                       for (int row = 0; row < 2; ++row)
                       {
                           const int base = row == 0 ? 34 : 62;
                           const int shift = row == 0 ? 4 : 0;
                           const int person = (x + shift) / 8;
                           const int cx = person * 8 + 4 - shift;
                           const int dx = std::abs(x - cx);
                           const int top = base - 26 + (Noise(person, row, 15) >> 6);
                           if (y >= top && y < top + 6 && dx <= 2)
                               return 6;
                           if (y >= top + 6 && y < base && dx <= 3)
                               return y >= base - 8 ? 5 : Noise(person, row, 16) % 5;
                       }
                       return 7;
                   });
}

// The faces' light: the face's normal against the low sun, from `bright` down to 55% of it.
C3dRgba SunLit(const C3dVertex& a, const C3dVertex& b, const C3dVertex& c, double bright)
{
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    const double n[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
    const double l[3] = {-0.45, 0.8, -0.4};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) *
                       std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    const double nl = len > 0 ? (n[0] * l[0] + n[1] * l[1] + n[2] * l[2]) / len : 0.0;
    return Grey(static_cast<uint8_t>(std::clamp(bright * (0.62 + 0.38 * nl), 0.0, 255.0)));
}

// A piece of the roadside: its mesh in world points, and where it stands (the block it joins).
struct PieceMesh
{
    C3dShape shape;
    double ox, oy, oz;

    uint16_t Vertex(double x, double y, double z, double u, double v)
    {
        shape.vertices.push_back(C3dVertexAt(x - ox, y - oy, z - oz, u, v));
        return static_cast<uint16_t>(shape.vertices.size() - 1);
    }
    // A triangle clockwise as seen from its front, lit by the sun.
    void Triangle(uint16_t a, uint16_t b, uint16_t c, int texture, double bright = 245.0)
    {
        const C3dRgba lit = SunLit(shape.vertices[a], shape.vertices[b], shape.vertices[c], bright);
        shape.faces.push_back(FaceOf(a, b, c, texture, 0, {lit, lit, lit}));
    }
    // A quad of four points, the texture's top left first, top right, bottom right, bottom
    // left; its front the side the points go round clockwise.
    void Quad(const std::array<std::array<double, 3>, 4>& p, int texture, bool twoSided = false,
              double uSpan = 1.0, double bright = 245.0)
    {
        const double uv[4][2] = {{0, 0}, {uSpan, 0}, {uSpan, 1}, {0, 1}};
        std::array<uint16_t, 4> i{};
        for (int k = 0; k < 4; ++k)
            i[k] = Vertex(p[k][0], p[k][1], p[k][2], uv[k][0], uv[k][1]);
        Triangle(i[0], i[1], i[2], texture, bright);
        Triangle(i[0], i[2], i[3], texture, bright);
        if (twoSided)
        {
            Triangle(i[0], i[2], i[1], texture, bright);
            Triangle(i[0], i[3], i[2], texture, bright);
        }
    }
    // The same with its front towards `want` (the texture mirrored when the points go round
    // the other way).
    void QuadFacing(const std::array<std::array<double, 3>, 4>& p, std::array<double, 3> want,
                    int texture, bool twoSided = false, double bright = 245.0)
    {
        double n[3], u[3], v[3];
        for (int k = 0; k < 3; ++k)
            u[k] = p[1][k] - p[0][k], v[k] = p[2][k] - p[0][k];
        n[0] = u[1] * v[2] - u[2] * v[1];
        n[1] = u[2] * v[0] - u[0] * v[2];
        n[2] = u[0] * v[1] - u[1] * v[0];
        if (n[0] * want[0] + n[1] * want[1] + n[2] * want[2] >= 0)
            Quad(p, texture, twoSided, 1.0, bright);
        else
            Quad({p[1], p[0], p[3], p[2]}, texture, twoSided, 1.0, bright);
    }
};

// Texture indices of the scenery file past the actors' own.
enum RoadsideTexture
{
    kTyres = kTrackSign + 1,
    kFence,
    kRock,
    kBank,
    kHouseWall,
    kRoof,
    kCrowd,
};

// The roadside's images, in the track's texture order from kTyres.
std::vector<C3dTexture> RoadsideTextures(const StageRoad& road)
{
    return {ImageTexture("TYRES", TyresImage()),         ImageTexture("FENCE", FenceImage()),
            ImageTexture("ROCK", RockImage()),           ImageTexture("BANK", BankImage(road)),
            ImageTexture("HOUSEWALL", HouseWallImage()), ImageTexture("ROOF", RoofImage()),
            ImageTexture("CROWD", CrowdImage())};
}

enum class Barrier
{
    Tyres,
    Fence,
    Rock,
    Bank,
};

// The barrier behind a piece of the wall on `side` (-1 left, +1 right) from z to z + 16: tyre
// walls on the outside of the tighter bends and by the start, rock faces where the hill beyond
// rises steeply, fences and banks elsewhere, changing every few pieces.
Barrier BarrierAt(const StageRoad& road, double z, double side, int piece)
{
    const double turn = road.CentreLine(z + 24.0).dx - road.CentreLine(z - 8.0).dx;
    // The heading swinging towards +x turns right: the outside is the left.
    if (z < 56.0 || turn * -side > 0.15)
        return Barrier::Tyres;
    const StagePoint p = road.CentreLine(z + 8.0);
    const double out = road.halfWidth + 12.0;
    const double x = p.x + side * out * p.dz, zz = p.z - side * out * p.dx;
    if (road.GroundHeight(x, zz) - p.y > 4.2)
        return Barrier::Rock;
    return Noise(piece / 4, side > 0 ? 1 : 0, 17) % 2 ? Barrier::Fence : Barrier::Bank;
}

// The barrier's mesh from wall point a to wall point b, `out` the unit direction away from the
// road; the wall line is its face towards the road.
void BarrierMesh(const StageRoad& road, PieceMesh& m, Barrier kind, std::array<double, 2> a,
                 std::array<double, 2> b, std::array<double, 2> out, int piece)
{
    // Two halves, each taking its texture once across.
    for (int half = 0; half < 2; ++half)
    {
        const double t0 = half * 0.5, t1 = t0 + 0.5;
        const std::array<double, 2> p0 = {a[0] + (b[0] - a[0]) * t0, a[1] + (b[1] - a[1]) * t0};
        const std::array<double, 2> p1 = {a[0] + (b[0] - a[0]) * t1, a[1] + (b[1] - a[1]) * t1};
        // A point `o` out from the wall at p and `h` above the ground there (or above the
        // ground at the wall with `atWall`).
        auto at = [&](const std::array<double, 2>& p, double o, double h, bool atWall = true)
        {
            const double x = p[0] + out[0] * o, z = p[1] + out[1] * o;
            const double g = atWall ? road.GroundHeight(p[0], p[1]) : road.GroundHeight(x, z);
            return std::array<double, 3>{x, g + h, z};
        };
        // Each face looks up and towards the road.
        const std::array<double, 3> want = {-0.1 * out[0], 1.0, -0.1 * out[1]};
        auto face = [&](std::array<double, 3> n0, std::array<double, 3> n1,
                        std::array<double, 3> f0, std::array<double, 3> f1, int texture,
                        bool twoSided = false, double bright = 245.0)
        {
            // n: the edge nearer the road, f: the one further up or away; 0 at p0, 1 at p1.
            m.QuadFacing({f0, f1, n1, n0}, want, texture, twoSided, bright);
        };
        const double jitter0 = (Noise(piece, half, 18) >> 4) / 16.0;
        const double jitter1 = (Noise(piece, half + 1, 18) >> 4) / 16.0;
        switch (kind)
        {
            case Barrier::Tyres:
                face(at(p0, 0, -0.3), at(p1, 0, -0.3), at(p0, 0, 1.05), at(p1, 0, 1.05), kTyres);
                face(at(p0, 0, 1.05), at(p1, 0, 1.05), at(p0, 0.9, 1.05), at(p1, 0.9, 1.05), -1,
                     false, 70.0);
                break;
            case Barrier::Fence:
                face(at(p0, 0.25, -0.2), at(p1, 0.25, -0.2), at(p0, 0.25, 1.5), at(p1, 0.25, 1.5),
                     kFence, true);
                break;
            case Barrier::Rock:
            {
                const double top0 = 2.8 + 1.4 * jitter0, top1 = 2.8 + 1.4 * jitter1;
                face(at(p0, 0, -0.4), at(p1, 0, -0.4), at(p0, 0.7, top0 * 0.5),
                     at(p1, 0.5, top1 * 0.5), kRock);
                face(at(p0, 0.7, top0 * 0.5), at(p1, 0.5, top1 * 0.5), at(p0, 1.4, top0),
                     at(p1, 1.3, top1), kRock);
                face(at(p0, 1.4, top0), at(p1, 1.3, top1), at(p0, 5.0, 0.3, false),
                     at(p1, 5.0, 0.3, false), kRock, false, 200.0);
                break;
            }
            case Barrier::Bank:
                face(at(p0, 0, -0.4), at(p1, 0, -0.4), at(p0, 1.5, 1.2), at(p1, 1.5, 1.2), kBank);
                face(at(p0, 1.5, 1.2), at(p1, 1.5, 1.2), at(p0, 5.0, 0.1, false),
                     at(p1, 5.0, 0.1, false), kBank);
                break;
        }
    }
}

PieceMesh MeshAt(double x, double y, double z)
{
    return PieceMesh{{}, x, y, z};
}

// The barriers along both walls, piece by piece as the wall lines run. The wall across the
// road's start has none: the chase camera stands behind it at the start.
void AddBarriers(const StageRoad& road, std::vector<PieceMesh>& s)
{
    const double w = road.halfWidth + 2.0;
    int piece = 0;
    for (double z = kDemoRoadStart; z + 16.0 <= road.End(); z += 16.0, ++piece)
    {
        const StagePoint a = road.CentreLine(z), b = road.CentreLine(z + 16.0);
        for (double side : {-1.0, 1.0})
        {
            const std::array<double, 2> pa = {a.x + side * w * a.dz, z - side * w * a.dx};
            const std::array<double, 2> pb = {b.x + side * w * b.dz, z + 16.0 - side * w * b.dx};
            // Away from the road: square to the piece.
            const double dx = pb[0] - pa[0], dz = pb[1] - pa[1];
            const double len = std::hypot(dx, dz);
            const std::array<double, 2> out = {side * dz / len, -side * dx / len};
            const double mx = (pa[0] + pb[0]) / 2, mz = (pa[1] + pb[1]) / 2;
            PieceMesh m = MeshAt(mx, road.GroundHeight(mx, mz), mz);
            BarrierMesh(road, m, BarrierAt(road, z, side, piece), pa, pb, out, piece);
            s.push_back(std::move(m));
        }
    }
}

// A place away from the road, at least `clear` beyond its edge, drawn from the scatter.
std::array<double, 2> AwayFromRoad(const StageRoad& road, Scatter& scatter, double clear)
{
    for (;;)
    {
        const double z = scatter.Next(24.0, road.Length() - 24.0);
        const double x = scatter.Next(10.0, kWidth - 10.0);
        if (std::abs(x - road.CentreX(z)) > road.halfWidth + clear)
            return {x, z};
    }
}

// A rock: a lumpy five-sided mound.
void AddRock(const StageRoad& road, std::vector<PieceMesh>& s, Scatter& scatter)
{
    const auto [x, z] = AwayFromRoad(road, scatter, 10.0);
    const double size = scatter.Next(0.8, 2.4);
    const double y = road.GroundHeight(x, z);
    PieceMesh m = MeshAt(x, y, z);
    constexpr int kSides = 5;
    std::array<std::array<double, 3>, kSides> ring{};
    for (int k = 0; k < kSides; ++k)
    {
        const double a = 2 * std::numbers::pi * k / kSides + scatter.Next(0.0, 0.6);
        const double r = size * scatter.Next(0.8, 1.2);
        const double px = x + r * std::sin(a), pz = z + r * std::cos(a);
        ring[static_cast<size_t>(k)] = {px, road.GroundHeight(px, pz) - 0.3, pz};
    }
    const uint16_t top = m.Vertex(x + size * 0.2, y + size * scatter.Next(0.7, 1.1), z, 0.5, 0);
    for (int k = 0; k < kSides; ++k)
    {
        const auto& p = ring[static_cast<size_t>(k)];
        const auto& q = ring[static_cast<size_t>((k + 1) % kSides)];
        const uint16_t i = m.Vertex(p[0], p[1], p[2], 0, 1);
        const uint16_t j = m.Vertex(q[0], q[1], q[2], 1, 1);
        m.Triangle(top, i, j, kRock);
    }
    s.push_back(std::move(m));
}

// A building: four boarded walls under a pitched roof, square to the road.
void AddBuilding(const StageRoad& road, std::vector<PieceMesh>& s, double z, double side)
{
    const StagePoint p = road.CentreLine(z);
    const double x = p.x + side * (road.halfWidth + 26.0);
    const double hw = 4.0, hd = 3.0, wall = 3.2, ridge = 5.4;
    double ground = 1e9;
    for (double ex : {-hw, hw})
        for (double ez : {-hd, hd})
            ground = std::min(ground, road.GroundHeight(x + ex, z + ez));
    const double y0 = ground - 0.5, y1 = ground + wall, y2 = ground + ridge;
    PieceMesh m = MeshAt(x, ground, z);
    const double x0 = x - hw, x1 = x + hw, z0 = z - hd, z1 = z + hd;
    // Walls, each clockwise from outside (x right, z away, y up).
    m.Quad({{{x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, {x0, y0, z0}}}, kHouseWall);
    m.Quad({{{x1, y1, z1}, {x0, y1, z1}, {x0, y0, z1}, {x1, y0, z1}}}, kHouseWall);
    m.Quad({{{x0, y1, z1}, {x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}}}, kHouseWall);
    m.Quad({{{x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}, {x1, y0, z0}}}, kHouseWall);
    // Gables and the roof, its ridge along x.
    const uint16_t g0 = m.Vertex(x0, y2, z, 0.5, 0), g0a = m.Vertex(x0, y1, z0, 1, 1),
                   g0b = m.Vertex(x0, y1, z1, 0, 1);
    m.Triangle(g0, g0a, g0b, kHouseWall);
    const uint16_t g1 = m.Vertex(x1, y2, z, 0.5, 0), g1a = m.Vertex(x1, y1, z1, 1, 1),
                   g1b = m.Vertex(x1, y1, z0, 0, 1);
    m.Triangle(g1, g1a, g1b, kHouseWall);
    const double e = 0.4;
    m.Quad({{{x0 - e, y2, z},
             {x1 + e, y2, z},
             {x1 + e, y1 - 0.3, z0 - e},
             {x0 - e, y1 - 0.3, z0 - e}}},
           kRoof);
    m.Quad({{{x1 + e, y2, z},
             {x0 - e, y2, z},
             {x0 - e, y1 - 0.3, z1 + e},
             {x1 + e, y1 - 0.3, z1 + e}}},
           kRoof);
    s.push_back(std::move(m));
}

// A spectators' stand beside the road beyond the wall: a crowd on two steps facing the road.
void AddStand(const StageRoad& road, std::vector<PieceMesh>& s, double z, double side)
{
    const StagePoint p = road.CentreLine(z);
    const double out = road.halfWidth + 9.0;
    const double x = p.x + side * out * p.dz, zz = p.z - side * out * p.dx;
    const double y = road.GroundHeight(x, zz);
    PieceMesh m = MeshAt(x, y, zz);
    // Along the road and away from it.
    const double ax = p.dx, az = p.dz, ox = side * p.dz, oz = -side * p.dx;
    const double half = 5.0;
    auto point = [&](double along, double o, double h) {
        return std::array<double, 3>{x + ax * along + ox * o, y + h, zz + az * along + oz * o};
    };
    const double l = -half, r = half;
    const std::array<double, 3> toRoad = {-ox, 0.0, -oz};
    m.QuadFacing({point(l, 0.0, 2.2), point(r, 0.0, 2.2), point(r, 0.0, -0.2), point(l, 0.0, -0.2)},
                 toRoad, kCrowd, false, 250.0);
    m.QuadFacing({point(l, 1.6, 3.2), point(r, 1.6, 3.2), point(r, 1.6, 0.5), point(l, 1.6, 0.5)},
                 toRoad, kCrowd, false, 235.0);
    // The step under the back row.
    m.QuadFacing({point(l, 0.4, 0.6), point(r, 0.4, 0.6), point(r, 0.4, -0.3), point(l, 0.4, -0.3)},
                 toRoad, kHouseWall, false, 150.0);
    s.push_back(std::move(m));
}

// The roadside's pieces: the barriers, rocks over the hills, a building every 420 or so and
// spectators' stands beyond the walls every 260.
std::vector<PieceMesh> RoadsidePieces(const StageRoad& road)
{
    std::vector<PieceMesh> pieces;
    if (!road.roadside)
        return pieces;
    AddBarriers(road, pieces);
    Scatter scatter(road.treeSeed ^ 0x5A17u);
    for (int n = 0; n < road.rows; ++n)
        AddRock(road, pieces, scatter);
    int n = 0;
    for (double z = 230.0; z < road.End() - 100.0; z += 420.0, ++n)
        AddBuilding(road, pieces, z, n % 2 ? 1.0 : -1.0);
    n = 0;
    for (double z = 120.0; z < road.End() - 60.0; z += 260.0, ++n)
        AddStand(road, pieces, z, n % 2 ? -1.0 : 1.0);
    return pieces;
}

// Joins the piece to the block's mesh, whose vertices lie around (cx, 0, cz).
void JoinPiece(C3dShape& block, const PieceMesh& piece, double cx, double cz, uint16_t surface)
{
    const auto base = static_cast<uint16_t>(block.vertices.size());
    for (C3dVertex v : piece.shape.vertices)
    {
        v.x += piece.ox - cx;
        v.y += piece.oy;
        v.z += piece.oz - cz;
        block.vertices.push_back(v);
    }
    for (C3dFace f : piece.shape.faces)
    {
        for (uint16_t& i : f.vertices)
            i = static_cast<uint16_t>(i + base);
        f.surface = surface;
        block.faces.push_back(f);
    }
}

// The track's textures: the ground's, the road's and the bends' signs, and the roadside's when
// the road has any.
std::vector<C3dTexture> TrackTextures(const StageRoad& road, bool roadside)
{
    std::vector<C3dTexture> textures = {ImageTexture("GRASS", GrassImage(road)),
                                        ImageTexture("ROAD", RoadImage(road)),
                                        ImageTexture("SIGNA", ChevronImage(true)),
                                        ImageTexture("SIGNB", ChevronImage(false)),
                                        {"SIGN", {}, {{kTrackSignA, 8}, {kTrackSignB, 8}}}};
    if (roadside)
        for (C3dTexture& texture : RoadsideTextures(road))
            textures.push_back(std::move(texture));
    return textures;
}

void BuildTrack(const StageRoad& road, DemoStage& stage)
{
    C3dScene& track = stage.track;
    const std::vector<PieceMesh> pieces = RoadsidePieces(road);
    track.textures = TrackTextures(road, !pieces.empty());
    track.objects.push_back(C3dObject{});
    std::map<std::pair<double, double>, uint32_t> heightVertex;
    for (int r = 0; r < road.rows; ++r)
    {
        const std::vector<double> zs = RowsOfGridRow(road, r);
        for (int c = 0; c < kDemoStageColumns; ++c)
        {
            BlockMesh mesh = BuildBlock(road, r, c, zs);
            const double cx = (c + 0.5) * kCell, cz = (road.rows - r - 0.5) * kCell;
            for (const RoadSign& sign : road.signs)
            {
                const double x = road.CentreX(sign.z) + sign.side * (road.halfWidth + 3.0);
                if (x >= cx - kCell / 2 && x < cx + kCell / 2 && sign.z >= cz - kCell / 2 &&
                    sign.z < cz + kCell / 2)
                    AddSign(road, mesh.shape, cx, cz, sign.z, sign.side);
            }
            // The roadside's pieces standing on the block, after everything else: the corners'
            // heights come from the ground's vertices first.
            for (const PieceMesh& piece : pieces)
                if (piece.ox >= cx - kCell / 2 && piece.ox < cx + kCell / 2 &&
                    piece.oz >= cz - kCell / 2 && piece.oz < cz + kCell / 2 &&
                    mesh.shape.vertices.size() + piece.shape.vertices.size() <=
                        kC3dMaxShapeVertices)
                    JoinPiece(mesh.shape, piece, cx, cz, road.vergeSurface);
            for (size_t t = 0; t < mesh.triangles.size(); ++t)
            {
                HeightTriangle tri{};
                for (int k = 0; k < 3; ++k)
                {
                    const HeightVertex& v = mesh.triangles[t][k];
                    const auto key = std::make_pair(v.x, v.z);
                    auto it = heightVertex.find(key);
                    if (it == heightVertex.end())
                    {
                        it = heightVertex
                                 .emplace(key, static_cast<uint32_t>(stage.ground.vertices.size()))
                                 .first;
                        stage.ground.vertices.push_back(v);
                    }
                    tri.vertices[k] = it->second;
                }
                tri.surface = mesh.surfaces[t];
                stage.ground.triangles.push_back(tri);
            }
            track.shapes.push_back(std::move(mesh.shape));
            track.objects.push_back(C3dPlaced(0, {static_cast<int>(track.shapes.size() - 1)},
                                              C3dTranslation(cx, 0.0, cz)));
        }
    }
}

C3dShape Quad(const std::string& name, std::array<C3dVertex, 4> corners, int texture, bool twoSided,
              uint8_t flags = 0)
{
    C3dShape s;
    s.name = name;
    s.flags = flags;
    s.vertices.assign(corners.begin(), corners.end());
    const std::array<C3dRgba, 3> white = {Grey(255), Grey(255), Grey(255)};
    s.faces.push_back(FaceOf(0, 1, 2, texture, 0, white));
    s.faces.push_back(FaceOf(0, 2, 3, texture, 0, white));
    if (twoSided)
    {
        s.faces.push_back(FaceOf(0, 2, 1, texture, 0, white));
        s.faces.push_back(FaceOf(0, 3, 2, texture, 0, white));
    }
    return s;
}

// A box of half sizes hx, hz standing from y = 0 to 2 hy, its texture's top at the top.
C3dShape Column(const std::string& name, double hx, double hy, double hz, int texture)
{
    C3dShape s;
    s.name = name;
    for (int i = 0; i < 8; ++i)
        s.vertices.push_back(C3dVertexAt(i & 1 ? hx : -hx, i & 2 ? 2 * hy : 0, i & 4 ? hz : -hz,
                                         (i & 1) ^ (i >> 2 & 1) ? 1 : 0, i & 2 ? 0 : 1));
    // Each side clockwise seen from outside.
    static const uint16_t kSides[5][4] = {
        {2, 3, 1, 0}, {7, 6, 4, 5}, {6, 2, 0, 4}, {3, 7, 5, 1}, {6, 7, 3, 2}};
    const std::array<C3dRgba, 3> white = {Grey(255), Grey(255), Grey(255)};
    for (const auto& q : kSides)
    {
        s.faces.push_back(FaceOf(q[0], q[1], q[2], texture, 0, white));
        s.faces.push_back(FaceOf(q[0], q[2], q[3], texture, 0, white));
    }
    return s;
}

C3dMatrix Placed(double x, double y, double z, double scale = 1.0)
{
    C3dMatrix m = C3dTranslation(x, y, z);
    for (int i = 0; i < 3; ++i)
        m[i][i] = scale;
    return m;
}

// Points beside the road where trees stand, away from its edges; the same every run.
std::vector<std::array<double, 3>> TreePlaces(const StageRoad& road)
{
    std::vector<std::array<double, 3>> places;
    Scatter scatter(road.treeSeed);
    while (places.size() < static_cast<size_t>(std::max(road.trees, 0)))
    {
        const double z = scatter.Next(24.0, road.Length() - 24.0);
        const double x = scatter.Next(8.0, kWidth - 8.0);
        const double scale = scatter.Next(0.8, 1.5);
        if (std::abs(x - road.CentreX(z)) > road.halfWidth + 7.0)
            places.push_back({x, z, scale});
    }
    return places;
}

enum SceneryTexture
{
    kPost,
    kWood,
    kSignboard,
    kArrow,
    kTree,
    kPuff,
    kPanel,
    kBale,
};

std::vector<C3dTexture> SceneryTextures()
{
    return {ImageTexture("POST", PostImage()),           ImageTexture("WOOD", WoodImage()),
            ImageTexture("SIGNBOARD", SignboardImage()), ImageTexture("ARROW", ArrowImage()),
            ImageTexture("TREE", TreeImage()),           ImageTexture("PUFF", PuffImage()),
            ImageTexture("PANEL", PanelImage()),         ImageTexture("BALE", BaleImage())};
}

void BuildScenery(const StageRoad& road, DemoStage& stage)
{
    C3dScene& s = stage.scenery;
    s.textures = SceneryTextures();

    enum
    {
        kBaleShape,
        kPostHigh,
        kPostLow,
        kPole,
        kBoard,
        kArrowShape,
        kTreeShape,
    };
    s.shapes.push_back(Column("BALE", 0.9, 0.55, 0.6, kBale));
    s.shapes.push_back(Column("POSTHI", 0.1, 0.55, 0.1, kPost));
    s.shapes.push_back(Quad("POSTLO",
                            {C3dVertexAt(-0.1, 1.1, 0, 0, 0), C3dVertexAt(0.1, 1.1, 0, 1, 0),
                             C3dVertexAt(0.1, 0, 0, 1, 1), C3dVertexAt(-0.1, 0, 0, 0, 1)},
                            kPost, true));
    s.shapes.push_back(Column("SIGNPOLE", 0.08, 1.4, 0.08, kWood));
    s.shapes.push_back(Quad("SIGNBRD",
                            {C3dVertexAt(-1.2, 0.5, 0, 0, 0), C3dVertexAt(1.2, 0.5, 0, 1, 0),
                             C3dVertexAt(1.2, -0.3, 0, 1, 1), C3dVertexAt(-1.2, -0.3, 0, 0, 1)},
                            kSignboard, true));
    C3dShape arrow;
    arrow.name = "SIGNARW";
    arrow.vertices = {C3dVertexAt(0, 0.35, 0, 0, 0), C3dVertexAt(0.6, 0, 0, 1, 0.5),
                      C3dVertexAt(0, -0.35, 0, 0, 1)};
    const std::array<C3dRgba, 3> white = {Grey(255), Grey(255), Grey(255)};
    arrow.faces = {FaceOf(0, 1, 2, kArrow, 0, white), FaceOf(0, 2, 1, kArrow, 0, white)};
    s.shapes.push_back(arrow);
    // The sprite's z is its width across the view; vertex 1 is its top left as seen.
    s.shapes.push_back(Quad("TREE",
                            {C3dVertexAt(0, 0, 1.7, 0, 1), C3dVertexAt(0, 5.5, 1.7, 0, 0),
                             C3dVertexAt(0, 5.5, -1.7, 1, 0), C3dVertexAt(0, 0, -1.7, 1, 1)},
                            kTree, false, 4));
    // Quad's faces go 0, 1, 2 and 0, 2, 3; the sprite wants its top left first.
    s.shapes.back().faces = {FaceOf(1, 2, 3, kTree, 0, white), FaceOf(1, 3, 0, kTree, 0, white)};

    // Fixed models first: a dummy places each bale, every 190.0 from z = 90 to 240.0 short of
    // the grid's end.
    for (int i = 0; 90.0 + 190.0 * i <= road.Length() - 240.0; ++i)
    {
        const double z = 90.0 + 190.0 * i;
        const double x = road.CentreX(z) + (i % 2 ? 1 : -1) * (road.halfWidth + 4.0);
        s.objects.push_back(C3dPlaced(0, {}, C3dTranslation(x, road.GroundHeight(x, z), z)));
        s.objects.push_back(C3dPlaced(0, {kBaleShape}));
    }
    // The signpost near the start, with its board and the board's arrow.
    {
        const double z = 60.0, x = road.CentreX(z) + road.halfWidth + 2.5;
        s.objects.push_back(
            C3dPlaced(-1, {kPole}, C3dTranslation(x, road.GroundHeight(x, z), z), kSignpostId));
        s.objects.push_back(C3dPlaced(0, {kBoard}, C3dTranslation(0, 2.4, -0.1), kSignpostId + 1));
        s.objects.push_back(
            C3dPlaced(1, {kArrowShape}, C3dTranslation(1.2, 0.1, 0), kSignpostId + 2));
    }
    for (double z = 40.0; z < road.Length() - 30.0; z += 32.0)
        for (double side : {-1.0, 1.0})
        {
            const double x = road.CentreX(z) + side * (road.halfWidth + 1.2);
            s.objects.push_back(C3dPlaced(-1, {kPostHigh, kPostLow},
                                          C3dTranslation(x, road.GroundHeight(x, z), z), kPostId));
        }
    for (size_t i = 0; i < road.spectators.size(); ++i)
    {
        const double z = road.spectators[i];
        const double x = road.CentreX(z) + (i % 2 ? 1 : -1) * (road.halfWidth + kSpectatorOut);
        s.objects.push_back(
            C3dPlaced(-1, {}, C3dTranslation(x, road.GroundHeight(x, z), z), kSpectatorId));
    }
    for (const auto& [x, z, scale] : TreePlaces(road))
        s.objects.push_back(C3dPlaced(-1, {kTreeShape},
                                      Placed(x, road.GroundHeight(x, z) - 0.2, z, scale), kTreeId));
}

C3dTexture ShadowTexture()
{
    return ImageTexture("SHADOW", ShadowDiscImage());
}

// Painting a sky takes a while and stages of the same light and weather share their cover, so
// each cover is painted once and its picture kept for the other stages and the palettes.
C3dTexture SkyTexture(const SkyCover& cover)
{
    static std::mutex mutex;
    static std::vector<std::pair<SkyCover, Image>> painted;
    const auto same = [&cover](const std::pair<SkyCover, Image>& entry)
    {
        const SkyCover& c = entry.first;
        return c.zenith == cover.zenith && c.horizon == cover.horizon &&
               c.cloudShadow == cover.cloudShadow && c.cloudLit == cover.cloudLit &&
               c.landDark == cover.landDark && c.landLight == cover.landLight &&
               c.cloudThreshold == cover.cloudThreshold;
    };
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = std::find_if(painted.begin(), painted.end(), same);
        if (found != painted.end())
            return ImageTexture("SKY", found->second);
    }
    Image image = SkyImage(cover);
    std::lock_guard<std::mutex> lock(mutex);
    if (std::find_if(painted.begin(), painted.end(), same) == painted.end())
        painted.emplace_back(cover, image);
    return ImageTexture("SKY", image);
}

// Dark discs on the ground under the trees nearest the road.
void BuildShadows(const StageRoad& road, DemoStage& stage)
{
    C3dScene& s = stage.shadows;
    s.textures = {ShadowTexture()};
    int n = 0;
    for (const auto& [x, z, scale] : TreePlaces(road))
    {
        if (std::abs(x - road.CentreX(z)) > road.halfWidth + 24.0)
            continue;
        const double r = 2.0 * scale;
        // Cast away from the low sun.
        const double ox = x + 0.8 * r, oz = z + 0.6 * r;
        C3dShape shape;
        shape.name = "SH" + std::to_string(n++);
        shape.scale = {-1, -1, -1};
        const double corners[4][2] = {{-r, r}, {r, r}, {r, -r}, {-r, -r}};
        const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int k = 0; k < 4; ++k)
        {
            const double px = ox + corners[k][0], pz = oz + corners[k][1];
            shape.vertices.push_back(C3dVertexAt(px - ox, road.GroundHeight(px, pz) + 0.08, pz - oz,
                                                 uv[k][0], uv[k][1]));
        }
        const std::array<C3dRgba, 3> white = {Grey(255), Grey(255), Grey(255)};
        shape.faces = {FaceOf(0, 1, 2, 0, 0, white), FaceOf(0, 2, 3, 0, 0, white)};
        s.shapes.push_back(shape);
        s.objects.push_back(C3dPlaced(-1, {static_cast<int>(s.shapes.size() - 1)},
                                      C3dTranslation(ox, 0.0, oz), kShadowId));
    }
}

// A ring of sky and hills around its actor, seen from inside: the sky's part of the texture
// from the top down to a little above the eye, the hills and land below it.
void BuildHorizon(C3dScene& s, const SkyCover& cover)
{
    s.textures = {SkyTexture(cover)};
    C3dShape ring;
    ring.name = "SKYRING";
    constexpr int kSegments = 24;
    constexpr double kRadius = 1600.0;
    // Heights of the ring's three rows of vertices and the texture rows they take.
    constexpr std::array<double, 3> kHeights = {1500.0, 110.0, -120.0};
    constexpr std::array<double, 3> kV = {0.02, 0.56, 1.0};
    const std::array<C3dRgba, 3> white = {Grey(255), Grey(255), Grey(255)};
    for (int i = 0; i < kSegments; ++i)
    {
        const double a0 = 2 * std::numbers::pi * i / kSegments;
        const double a1 = 2 * std::numbers::pi * (i + 1) / kSegments;
        for (int band = 0; band < 2; ++band)
        {
            const auto base = static_cast<uint16_t>(ring.vertices.size());
            // Seen from the centre, the segment runs left to right from a0 to a1.
            auto at = [&](double a, int row, double u)
            {
                ring.vertices.push_back(C3dVertexAt(kRadius * std::sin(a), kHeights[row],
                                                    kRadius * std::cos(a), u, kV[row]));
            };
            // Six segments take the picture once across.
            const double u0 = (i % 6) / 6.0, u1 = (i % 6 + 1) / 6.0;
            at(a0, band, u0);
            at(a1, band, u1);
            at(a1, band + 1, u1);
            at(a0, band + 1, u0);
            ring.faces.push_back(FaceOf(base, base + 1, base + 2, 0, 0, white));
            ring.faces.push_back(FaceOf(base, base + 2, base + 3, 0, 0, white));
        }
    }
    s.shapes.push_back(ring);
    s.objects.push_back(C3dPlaced(-1, {0}));
}

} // namespace

C3dScene HorizonScene(const SkyCover& cover)
{
    C3dScene s;
    BuildHorizon(s, cover);
    return s;
}

namespace
{

// The walls along both edges, in pieces along the road; the lines across it. No stage of the
// set carries a timed event: by night its line puts the car's lamps out for the rest of the drive
// and has the car taken over with a penalty 21 seconds on, which no road here is meant to do.
void BuildLines(const StageRoad& road, DemoStage& stage)
{
    auto across = [&](double z, uint8_t type, int32_t param)
    {
        const StagePoint p = road.CentreLine(z);
        const double w = road.halfWidth + 1.0;
        // From the left edge to the right: the normal faces a car coming up the road.
        stage.lines.push_back({p.x - w * p.dz, p.y, z + w * p.dx, p.x + w * p.dz, p.y, z - w * p.dx,
                               type, false, param});
    };
    constexpr double kWallBelow = 1.0;
    constexpr double kWallAbove = 4.0;
    for (double z = kDemoRoadStart; z + 16.0 <= road.End(); z += 16.0)
    {
        const StagePoint a = road.CentreLine(z), b = road.CentreLine(z + 16.0);
        const double w = road.halfWidth + 2.0;
        // A wall stands from below the road to well above a car: the heights of its two ends
        // are the span a car's corners must reach into to meet it.
        const double low = std::min(a.y, b.y) - kWallBelow;
        const double high = std::max(a.y, b.y) + kWallAbove;
        // Left wall up the road faces the road (+x side), the right one down it.
        stage.lines.push_back({a.x - w * a.dz, low, z + w * a.dx, b.x - w * b.dz, high,
                               z + 16.0 + w * b.dx, road.wallType, false, 0});
        stage.lines.push_back({b.x + w * b.dz, low, z + 16.0 - w * b.dx, a.x + w * a.dz, high,
                               z - w * a.dx, road.wallType, false, 0});
    }
    {
        // A wall across the road's start, from the right wall to the left, faces up the road:
        // a car that rolls back from the start line stops there rather than leave the stage.
        const StagePoint p = road.CentreLine(kDemoRoadStart);
        const double w = road.halfWidth + 2.0;
        stage.lines.push_back({p.x + w * p.dz, p.y - kWallBelow, p.z - w * p.dx, p.x - w * p.dz,
                               p.y + kWallAbove, p.z + w * p.dx, kWall, false, 0});
    }
    for (const StagePaceNote& note : PaceNotesOf(road))
        across(note.z, kPaceNote, note.call);
    // A split line names the cat's eye at it: the car's next one to pass while it crosses.
    for (double split : road.splits)
        across(split, kSplit, CatsEyeIndexAt(split));
    // The five camera sets from z = 100, spread with the road's length (240.0 apart on 40 rows).
    const double cameraStep = 10.0 * std::round(road.rows * 0.6);
    for (int i = 0; i < 5; ++i)
        across(100.0 + cameraStep * i, static_cast<uint8_t>(kFirstCameraSet + i), 0);
    across(road.finish, kFinish, 0);
}

} // namespace

C3dScene DemoCar()
{
    C3dScene car;
    car.textures = {ImageTexture("DCBODY", Painted(16, 16, {{190, 28, 24}, {240, 220, 60}},
                                                   [](int, int y) { return y == 7 || y == 8; })),
                    ImageTexture("DCTYRE", Painted(8, 8, {{26, 24, 22}, {70, 70, 70}},
                                                   [](int x, int) { return x == 3 || x == 4; })),
                    ImageTexture("DCGLASS", Painted(8, 8, {{150, 190, 230}, {230, 240, 250}},
                                                    [](int x, int y) { return x == y; }))};
    car.shapes = {Column("DCBODY", 0.95, 0.3, 2.1, 0), Column("DCWHEEL", 0.14, 0.34, 0.34, 1),
                  Column("DCCABIN", 0.75, 0.28, 0.95, 2)};
    // The body and its wheels (ids 1 to 4), then the cabin's glass beside it (id 111).
    car.objects.push_back(C3dPlaced(-1, {0}, C3dTranslation(0.0, 0.3, 0.0), 10));
    const double corners[4][2] = {{-0.95, 1.35}, {0.95, 1.35}, {-0.95, -1.35}, {0.95, -1.35}};
    for (int w = 0; w < 4; ++w)
        car.objects.push_back(C3dPlaced(0, {1}, C3dTranslation(corners[w][0], -0.3, corners[w][1]),
                                        static_cast<uint32_t>(1 + w)));
    car.objects.push_back(C3dPlaced(-1, {2}, C3dTranslation(0.0, 0.9, -0.2), 111));
    return car;
}

uint16_t StageRoad::RoadSurfaceAt(double z) const
{
    for (const RoadBand& band : bands)
        if (z >= band.from && z < band.to)
            return band.surface;
    return roadSurface;
}

Rgb StageRoad::RoadTintAt(double z) const
{
    for (const RoadBand& band : bands)
        if (z >= band.from && z < band.to)
            return band.tint;
    return {255, 255, 255};
}

std::vector<uint8_t> StageRoad::Surfaces() const
{
    std::vector<uint8_t> surfaces = {static_cast<uint8_t>(roadSurface),
                                     static_cast<uint8_t>(vergeSurface)};
    for (const RoadBand& band : bands)
        if (std::find(surfaces.begin(), surfaces.end(), band.surface) == surfaces.end())
            surfaces.push_back(static_cast<uint8_t>(band.surface));
    return surfaces;
}

double StageRoad::CentreX(double z) const
{
    double x = kWidth / 2;
    for (const RoadBend& bend : bends)
        x += bend.amplitude * std::sin(z / bend.wavelength + bend.phase);
    return x;
}

double StageRoad::Height(double z) const
{
    double y = 0.0;
    for (const RoadRise& rise : rises)
        y += rise.height * Smooth(rise.from, rise.to, z);
    return y + waveHeight * std::sin(z / waveLength);
}

StagePoint StageRoad::CentreLine(double z) const
{
    const double e = 0.25;
    const double dx = (CentreX(z + e) - CentreX(z - e)) / (2 * e);
    const double len = std::sqrt(dx * dx + 1.0);
    return {CentreX(z), Height(z), z, dx / len, 1.0 / len};
}

double StageRoad::GroundHeight(double x, double z) const
{
    const double d = std::abs(x - CentreX(z)) - halfWidth;
    if (d <= 0)
        return Height(z);
    const double t = Smooth(0.0, 14.0, d);
    const double rolling =
        2.2 * std::sin(x / 37.0) * std::cos(z / 29.0) + 1.3 * std::sin(z / 53.0 + x / 41.0) + 1.3;
    return Height(z) + t * (0.9 + 0.14 * d + rolling);
}

std::vector<StagePaceNote> PaceNotesOf(const StageRoad& road)
{
    constexpr double kAhead = 40.0;
    constexpr double kSecondCall = 4.0;
    // The side a bend turns to: the heading swinging towards +x turns right for a car up the
    // road.
    const auto side = [&](double z)
    {
        return road.CentreLine(z + 20.0).dx > road.CentreLine(z - 20.0).dx ? kPaceNoteRight
                                                                           : kPaceNoteLeft;
    };
    std::vector<StagePaceNote> notes;
    for (size_t i = 0; i < road.signs.size(); ++i)
    {
        const double z = road.signs[i].z - kAhead;
        const uint32_t direction = side(road.signs[i].z);
        if (i == 0)
        {
            notes.push_back(
                {z, PaceNoteCall(
                        {.warning = 1, .severity = 3, .direction = kPaceNoteLeft, .modifier = 1})});
            notes.push_back(
                {z + kSecondCall, PaceNoteCall({.severity = 2, .direction = direction})});
            continue;
        }
        const uint32_t grade = static_cast<uint32_t>(std::max<size_t>(1, 5 - i));
        notes.push_back({z, PaceNoteCall({.severity = grade, .direction = direction})});
    }
    return notes;
}

const StageRoad& DemoRoad()
{
    static const StageRoad road = []
    {
        StageRoad r;
        r.rows = kDemoStageRows;
        r.bends = {{55.0, 150.0, 0.0}, {20.0, 61.0, 1.3}};
        r.rises = {{14.0, 350.0, 650.0}, {-6.0, 800.0, 1050.0}};
        r.waveHeight = 1.2;
        r.waveLength = 70.0;
        // The first 320 trees where they always stood, and 160 more over the hills.
        r.trees = 480;
        r.splits = kDemoSplitZ;
        r.finish = kDemoFinishZ;
        // Each board away from where the road is heading.
        for (double z : {150.0, 420.0, 690.0, 930.0, 1150.0})
            r.signs.push_back({z, r.CentreLine(z).dx > 0 ? -1.0 : 1.0});
        return r;
    }();
    return road;
}

StagePoint DemoCentreLine(double z)
{
    return DemoRoad().CentreLine(z);
}

double DemoGroundHeight(double x, double z)
{
    return DemoRoad().GroundHeight(x, z);
}

std::vector<C3dTexture> StageTextures(const StageRoad& road, const SkyCover& cover)
{
    std::vector<C3dTexture> textures = TrackTextures(road, true);
    for (C3dTexture& texture : SceneryTextures())
        textures.push_back(std::move(texture));
    textures.push_back(ShadowTexture());
    textures.push_back(SkyTexture(cover));
    return textures;
}

DemoStage MakeStage(const StageRoad& road, const SkyCover& cover)
{
    if (road.rows < 8 || road.rows > 100)
        throw Error("a stage's road has 8 to 100 rows, not " + std::to_string(road.rows));
    DemoStage stage;
    stage.blocks =
        BlockGrid{kCell, kCell / 2, road.Length() - kCell / 2, kDemoStageColumns, road.rows};
    BuildTrack(road, stage);
    BuildScenery(road, stage);
    BuildShadows(road, stage);
    BuildHorizon(stage.horizon, cover);
    BuildLines(road, stage);
    return stage;
}

C3dScene MakeScenery(const StageRoad& road)
{
    DemoStage stage;
    BuildScenery(road, stage);
    return stage.scenery;
}

DemoStage MakeDemoStage()
{
    return MakeStage(DemoRoad());
}

DemoStageFiles WriteDemoStage(const fs::path& dir, const std::string& name)
{
    return WriteStage(dir, name, DemoRoad());
}

namespace
{

constexpr size_t kStageFileCount = 6;

DemoStageFiles StageFilesIn(const fs::path& dir, const std::string& name)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir))
        throw Error("cannot create directory " + dir.string());
    DemoStageFiles files;
    files.track = dir / (name + ".c3d");
    files.scenery = dir / (name + ".obj");
    files.shadows = dir / (name + ".sht");
    files.horizon = dir / (name + ".hzn");
    files.heights = dir / (name + ".hpc");
    files.lines = dir / (name + ".dat");
    return files;
}

// The files' bytes in the order DemoStageFiles::All lists them.
std::array<std::vector<uint8_t>, kStageFileCount> FormatStageFiles(const DemoStage& stage,
                                                                   const StageRoad& road)
{
    HeightGridOptions heights;
    heights.leafLimit = road.heightLeafLimit;
    return {FormatC3d(stage.track),
            FormatC3d(stage.scenery),
            FormatC3d(stage.shadows),
            FormatC3d(stage.horizon),
            FormatHeightData(stage.ground, heights),
            FormatTriggerFile(stage.lines, stage.blocks)};
}

// The demo road's stage is written many times over (the podiums', the super special stages'):
// made once.
const std::vector<std::unique_ptr<const RepeatedDataFile>>& DemoStageBytes()
{
    static const std::vector<std::unique_ptr<const RepeatedDataFile>> files = []
    {
        std::vector<std::unique_ptr<const RepeatedDataFile>> made;
        for (std::vector<uint8_t>& bytes : FormatStageFiles(MakeStage(DemoRoad()), DemoRoad()))
            made.push_back(std::make_unique<const RepeatedDataFile>(std::move(bytes)));
        return made;
    }();
    return files;
}

} // namespace

DemoStageFiles WriteStage(const fs::path& dir, const std::string& name, const StageRoad& road)
{
    if (road != DemoRoad())
        return WriteStageFiles(dir, name, MakeStage(road), road);
    const DemoStageFiles files = StageFilesIn(dir, name);
    const std::vector<fs::path> paths = files.All();
    for (size_t k = 0; k < kStageFileCount; ++k)
        DemoStageBytes()[k]->Write(paths[k]);
    return files;
}

DemoStageFiles WriteStageFiles(const fs::path& dir, const std::string& name, const DemoStage& stage,
                               const StageRoad& road)
{
    const DemoStageFiles files = StageFilesIn(dir, name);
    const std::vector<fs::path> paths = files.All();
    const std::array<std::vector<uint8_t>, kStageFileCount> bytes = FormatStageFiles(stage, road);
    for (size_t k = 0; k < kStageFileCount; ++k)
        WriteDataFile(paths[k], bytes[k]);
    return files;
}

void AddSpectators(StageRoad& road, double first, double every)
{
    for (double z = first; z < road.End() - 20.0; z += every)
        road.spectators.push_back(z);
}

} // namespace datakit
