/*
 * Draws the particle pictures procedurally and writes them as 8-bit BMPs. Shade gives each pixel a
 * palette index from its position around the centre, a hash-based noise and the picture number k,
 * in one of six looks. Colours gives a tinted dark-to-light ramp behind key colour 0. EffectImages
 * lists every file in a fixed order: the country families per country plus an untinted fallback,
 * grey and red gravel, then the single families. WriteEffectImages encodes every BMP, creates the
 * needed folders outermost first, then hands the files to the shared writers.
 */
#include "tools/datakit/effect_images_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <set>

#include "tools/datakit/file_io.h"
#include "tools/datakit/dkpr_writer.h"

namespace fs = std::filesystem;

namespace datakit
{
namespace
{

// The index into this table also selects the row of kCountryTint, so the two tables must stay in
// the same order.
constexpr const char* kCountries[8] = {"NZ", "GR", "MC", "AU", "SW", "CO", "IN", "UK"};
// The countries with red gravel of their own.
constexpr const char* kRedGravelCountries[3] = {"NZ", "GR", "AU"};
// kSmall and kCloud are picture sides in pixels; Picture uses kCloud for Puff looks only.
constexpr int kImages = 4;
constexpr int kDustImages = 8;
constexpr int kSmall = 16;
constexpr int kCloud = 32;

enum class Look
{
    Puff,
    Clump,
    Blades,
    Leaf,
    Bits,
    Droplets,
};

// A family: its file pattern under "images\" (%s the country where the pattern has it, %d the
// image), how many, its look and its colours from dark to light.
struct Family
{
    // Format fills this pattern with only the image number, since these families carry no country.
    const char* pszPattern;
    int nImages;
    Look look;
    Rgb dark, light;
};

// The country's tint of a family's colours (out of 256): greener in New Zealand and the UK,
// paler and warmer in Greece and Australia, colder in Sweden.
constexpr int kCountryTint[8][3] = {
    {236, 256, 236}, {256, 246, 222}, {246, 246, 246}, {256, 228, 206},
    {232, 240, 256}, {250, 244, 230}, {226, 252, 226}, {236, 250, 236},
};

// A small number sequence for the shapes, the same every run.
uint32_t Hash(uint32_t a, uint32_t b, uint32_t c)
{
    // Mixes the three inputs into 32 bits with no state, so equal inputs always give equal values
    // and the pictures repeat exactly from run to run.
    uint32_t h =
        a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}
double Unit(uint32_t h)
{
    // Maps the low 16 bits onto 0 to 1: 0 gives 0.0, 0x8000 gives about 0.5 and 0xFFFF gives 1.0.
    return static_cast<double>(h & 0xFFFF) / 65535.0;
}

// Fifteen colours from dark to light, tinted; index 0 is the key colour.
std::vector<Rgb> Colours(Rgb dark, Rgb light, const int* tint)
{
    // One key entry plus fifteen ramp entries make sixteen colours, matching the 0 to 15 range
    // Shade returns.
    std::vector<Rgb> colours = {{0, 0, 0}};
    for (int i = 0; i < 15; ++i)
    {
        const auto mix = [&](uint8_t a, uint8_t b, int k)
        {
            // i / 14 runs from dark at i = 0 to light at i = 14, then the tint scales by k/256.
            // For example, red 120 to 214 at i = 7 gives 167, and tint 236 makes that 153. The
            // floor of 8 keeps every ramp colour off the black key colour.
            const int v = (a + (b - a) * i / 14) * tint[k] / 256;
            return static_cast<uint8_t>(std::clamp(v, 8, 255));
        };
        colours.push_back({mix(dark.red, light.red, 0), mix(dark.green, light.green, 1),
                           mix(dark.blue, light.blue, 2)});
    }
    return colours;
}

// The shade (1 to 15, 0 outside) of the look at (x, y) of a size x size picture, picture k.
int Shade(Look look, int size, int k, int x, int y)
{
    // dx and dy are normalised to -1 to 1 around the centre: at size 16, c = 7.5, so x = 0 gives
    // -1 and x = 15 gives 1.
    const double c = (size - 1) / 2.0;
    const double dx = (x - c) / c, dy = (y - c) / c;
    const double r = std::hypot(dx, dy);
    const double a = std::atan2(dy, dx);
    // The noise depends on the pixel and the picture, so pictures of one family differ in texture
    // as well as outline.
    const double noise = Unit(Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), k));
    switch (look)
    {
        case Look::Puff:
        {
            // Soft edges, a lumpy outline that differs picture to picture.
            const double edge = 0.8 + 0.15 * std::sin(3 * a + k) + 0.05 * std::sin(7 * a + 2 * k);
            if (r >= edge)
                return 0;
            // t * t * (3 - 2 * t) eases from 0 at the rim to 1 at the centre. The centre then
            // shades 13 to 15 and the rim 2, and the clamp to at least 1 keeps inside pixels off
            // the key.
            const double t = 1.0 - r / edge;
            return std::clamp(
                static_cast<int>(2 + 13 * t * t * (3 - 2 * t) * (0.85 + 0.15 * noise)), 1, 15);
        }
        case Look::Clump:
        {
            const double edge = 0.55 + 0.2 * std::sin(2 * a + k * 1.7) + 0.12 * std::sin(5 * a + k);
            if (r >= edge)
                return 0;
            // Lit from above left.
            return std::clamp(static_cast<int>(8 - 5 * (dx + dy) / 2 + 4 * noise), 1, 15);
        }
        case Look::Blades:
        {
            // Three or four blades leaning across the picture.
            for (int b = 0; b < 3 + (k & 1); ++b)
            {
                const double base = -0.6 + 0.4 * b + 0.1 * Unit(Hash(k, b, 7));
                const double lean = 0.5 * (Unit(Hash(k, b, 9)) - 0.5);
                const double along = (1.0 - dy) / 2; // 0 at the foot, 1 at the tip
                const double at = base + lean * along;
                // A blade narrows from 0.12 at the foot to 0.036 at the tip, and rows above along
                // 0.95 are cut off.
                if (std::abs(dx - at) < 0.12 * (1.0 - 0.7 * along) && along < 0.95)
                    return std::clamp(static_cast<int>(5 + 9 * along), 1, 15);
            }
            return 0;
        }
        case Look::Leaf:
        {
            const double turn = 0.7 * k;
            // Rotating by 0.7 k radians turns each leaf a different way. The ellipse has half-axes
            // √0.7 and √0.18, and the band |v| < 0.06 draws the dark midrib.
            const double u = dx * std::cos(turn) + dy * std::sin(turn);
            const double v = -dx * std::sin(turn) + dy * std::cos(turn);
            const double e = u * u / 0.7 + v * v / 0.18;
            if (e >= 1.0)
                return 0;
            return std::abs(v) < 0.06 ? 4 : std::clamp(static_cast<int>(7 + 7 * (1 - e)), 1, 15);
        }
        case Look::Bits:
        {
            // A few small pieces scattered over the picture.
            for (int b = 0; b < 4; ++b)
            {
                // The piece centres fall within ±0.6 of the middle, with radii between 0.18 and
                // 0.26.
                const double bx = 1.2 * (Unit(Hash(k, b, 1)) - 0.5),
                             by = 1.2 * (Unit(Hash(k, b, 2)) - 0.5);
                if (std::hypot(dx - bx, dy - by) < 0.18 + 0.08 * Unit(Hash(k, b, 3)))
                    return std::clamp(static_cast<int>(5 + 9 * noise), 1, 15);
            }
            return 0;
        }
        case Look::Droplets:
        {
            for (int b = 0; b < 5; ++b)
            {
                const double bx = 1.3 * (Unit(Hash(k, b, 4)) - 0.5),
                             by = 1.3 * (Unit(Hash(k, b, 5)) - 0.5);
                // d is the distance as a fraction of the droplet's radius, so the shade falls from
                // 15 at the middle to 7 at the rim.
                const double d = std::hypot(dx - bx, dy - by) / (0.15 + 0.1 * Unit(Hash(k, b, 6)));
                if (d < 1.0)
                    return std::clamp(static_cast<int>(15 - 8 * d), 1, 15);
            }
            return 0;
        }
    }
    // Reached only for a value outside the enum, which is drawn fully transparent.
    return 0;
}

Image Picture(Look look, int k, Rgb dark, Rgb light, const int* tint)
{
    // Puff looks get 32 × 32 pictures and every other look 16 × 16.
    const int size = look == Look::Puff ? kCloud : kSmall;
    Image image;
    image.width = image.height = size;
    image.bits = 8;
    image.colours = Colours(dark, light, tint);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.pixels.push_back(static_cast<uint8_t>(Shade(look, size, k, x, y)));
    return image;
}

std::string Format(const char* pszPattern, const char* pszCountry, int k)
{
    char buffer[96];
    // A pattern with a country takes %s and then %d, in that order. Output longer than the buffer
    // is truncated by snprintf.
    if (pszCountry != nullptr)
        std::snprintf(buffer, sizeof buffer, pszPattern, pszCountry, k);
    else
        std::snprintf(buffer, sizeof buffer, pszPattern, k);
    return buffer;
}

// clang-format off
// The families found by country, their folder pattern with the country and without.
struct CountryFamily
{
    const char* pszOwn;
    const char* pszFallback;
    int nImages;
    Look look;
    Rgb dark, light;
};
// Each entry gives the tinted per-country path and the untinted fallback path, both drawn with the
// same look and colours.
constexpr CountryFamily kCountryFamilies[] = {
    {"%s/Dust/Dstcors%1d.bmp", "Dust/Dstcors%1d.bmp", kDustImages, Look::Puff, {120, 104, 84}, {214, 196, 166}},
    {"%s/Grass/GrassA%02d.bmp", "Grass/GrassA%02d.bmp", kImages, Look::Blades, {30, 84, 22}, {120, 190, 70}},
    {"%s/Grass/GrassB%02d.bmp", "Grass/GrassB%02d.bmp", kImages, Look::Blades, {40, 96, 40}, {150, 200, 110}},
    {"%s/Grass/YGrass%02d.bmp", "Grass/YGrass%02d.bmp", kImages, Look::Blades, {120, 110, 40}, {230, 210, 110}},
    {"%s/Leaves/Leaf%02d.bmp", "Leaves/Leaf%02d.bmp", kImages, Look::Leaf, {110, 50, 16}, {220, 140, 50}},
    {"%s/Mulch/Mulch%02d.bmp", "Mulch/Mulch%02d.bmp", kImages, Look::Bits, {50, 34, 20}, {130, 96, 60}},
};
constexpr Family kFamilies[] = {
    {"Mud/Clots%02d.bmp", kImages, Look::Clump, {46, 30, 16}, {120, 86, 50}},
    {"Mud/Splat%02d.bmp", kImages, Look::Droplets, {52, 34, 18}, {128, 92, 56}},
    {"CarDust/CDust%02d.bmp", kImages, Look::Puff, {130, 116, 96}, {220, 206, 180}},
    {"NewSnow/Snow%02d.bmp", kImages, Look::Clump, {180, 190, 210}, {255, 255, 255}},
    {"NewSnow/SCloud%02d.bmp", kImages, Look::Puff, {190, 200, 220}, {255, 255, 255}},
    {"NewSand/IndSand%d.bmp", kImages, Look::Puff, {170, 140, 90}, {240, 220, 170}},
    {"Wsplsh9/%02d.bmp", kImages, Look::Droplets, {120, 160, 200}, {240, 250, 255}},
    {"GravDust/GGDust%02d.bmp", kImages, Look::Puff, {120, 120, 116}, {210, 208, 200}},
    {"GravDust/RGDust%02d.bmp", kImages, Look::Puff, {150, 90, 60}, {230, 170, 130}},
    {"DryMud/DMud%02d.bmp", kImages, Look::Clump, {110, 80, 48}, {200, 160, 110}},
};
// clang-format on
constexpr int kNoTint[3] = {256, 256, 256};

} // namespace

std::vector<EffectImage> EffectImages()
{
    std::vector<EffectImage> images;
    for (const CountryFamily& f : kCountryFamilies)
    {
        // For each family, the eight tinted country sets come before its untinted fallback set.
        for (int c = 0; c < 8; ++c)
            for (int k = 0; k < f.nImages; ++k)
                images.push_back({Format(f.pszOwn, kCountries[c], k),
                                  Picture(f.look, k, f.dark, f.light, kCountryTint[c])});
        for (int k = 0; k < f.nImages; ++k)
            images.push_back(
                {Format(f.pszFallback, nullptr, k), Picture(f.look, k, f.dark, f.light, kNoTint)});
    }
    // The gravels carry the country in their names too.
    for (int c = 0; c < 8; ++c)
        for (int k = 0; k < kImages; ++k)
        {
            char name[64];
            std::snprintf(name, sizeof name, "%s/Grav/%sGrav%02d.bmp", kCountries[c], kCountries[c],
                          k);
            // Picture numbers 4 to 7 (and 8 to 11 for red gravel) feed different hash inputs than
            // the Clump families drawn with 0 to 3, so the gravel shapes differ from them.
            images.push_back({name, Picture(Look::Clump, k + 4, {70, 70, 68}, {190, 188, 182},
                                            kCountryTint[c])});
        }
    for (const char* pszCountry : kRedGravelCountries)
        for (int k = 0; k < kImages; ++k)
        {
            char name[64];
            std::snprintf(name, sizeof name, "%s/RGrav/%sRGrav%02d.bmp", pszCountry, pszCountry, k);
            // Finds the country's index, which selects its tint. Comparing as std::string matches
            // by content, not by pointer.
            const int c = static_cast<int>(
                std::find(std::begin(kCountries), std::end(kCountries), std::string(pszCountry)) -
                std::begin(kCountries));
            images.push_back(
                {name, Picture(Look::Clump, k + 8, {96, 40, 22}, {210, 120, 80}, kCountryTint[c])});
        }
    for (const Family& f : kFamilies)
        for (int k = 0; k < f.nImages; ++k)
            images.push_back(
                {Format(f.pszPattern, nullptr, k), Picture(f.look, k, f.dark, f.light, kNoTint)});
    return images;
}

void WriteEffectImages(InstallSummary& summary, const fs::path& gameDir)
{
    const std::vector<EffectImage> images = EffectImages();
    std::vector<std::vector<uint8_t>> bytes;
    bytes.reserve(images.size());
    std::set<fs::path> made;
    const fs::path root = gameDir / "images";
    std::vector<FileToWrite> targets;
    for (const EffectImage& e : images)
        bytes.push_back(FormatBmp(e.image));
    for (size_t i = 0; i < images.size(); ++i)
    {
        const fs::path path = root / images[i].path;
        // Walks up from the file's folder, stopping at root or at the first folder already
        // recorded, whose parents were recorded with it. For example, images/NZ/Dust/x.bmp records
        // images/NZ/Dust and then images/NZ.
        for (fs::path dir = path.parent_path(); dir != root && made.insert(dir).second;
             dir = dir.parent_path())
            ;
        targets.push_back({path, &bytes[i]});
    }
    // The folders outermost first.
    std::vector<fs::path> dirs(made.begin(), made.end());
    // Sorting by component count puts each folder after its parent, so every MakeDirectory call
    // finds its parent already made.
    std::sort(dirs.begin(), dirs.end(),
              [](const fs::path& a, const fs::path& b)
              { return std::distance(a.begin(), a.end()) < std::distance(b.begin(), b.end()); });
    if (!fs::is_directory(root))
        MakeDirectory(summary, root);
    for (const fs::path& dir : dirs)
        MakeDirectory(summary, dir);
    // The summary gets the files only after every write has succeeded; a thrown error leaves them
    // out.
    WriteDataFiles(targets);
    for (const FileToWrite& t : targets)
        summary.files.push_back(t.path);
}

} // namespace datakit
