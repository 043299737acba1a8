/*
 * Paints the end-of-stage logos onto paletted canvases and writes them as BMP files. Every image
 * shares one palette: three fixed colours, then each flag design's colours, then four shades per
 * maker, with FlagColour and MakerShade turning a flag or maker into its palette index. Flags are
 * painted by majority sampling of their design inside a dark rim. Badges are painted as one of
 * four shapes, shaded darker toward the bottom and at the edge, with the maker's name lettered
 * over them. LogoSheetImage and SeparateLogoImage both place badges through CarLogoRect, and
 * WriteEndStageLogos writes both images and records each file in the summary.
 */
#include "tools/datakit/logo_writer.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "tools/datakit/file_io.h"
#include "tools/datakit/flag_designs.h"
#include "tools/datakit/frontend_paint.h"
#include "tools/datakit/install.h"

namespace fs = std::filesystem;

namespace datakit
{

namespace
{

// The colour table: 0 black (the sheet's background), 1 a dark rim, 2 white, then the flags'
// colours (three entries a flag design, flag_designs.h), then four shades of each badge's
// colour, light to dark.
enum : uint8_t
{
    kBlack,
    kRim,
    kWhite,
    kFlagColoursFirst
};
// This is the first maker-shade index: maker m's shade s sits at kFlagColours + 4m + s, so maker
// 2's shade 1 is at kFlagColours + 9.
constexpr int kFlagColours = kFlagColoursFirst + kFlagDesignCount * kFlagDesignColours;
constexpr int kShades = 4;

// Flag 1's colour 2, for example, is at 3 + kFlagDesignColours + 2.
uint8_t FlagColour(int flag, int colour)
{
    return static_cast<uint8_t>(kFlagColoursFirst + flag * kFlagDesignColours + colour);
}

// The makers' names by car type, and each maker's colour.
constexpr const char* kMakers[kCarLogos] = {"ORIBAN", "PELA",  "BRANK", "ARLO",   "HALD",
                                            "HALD",   "KORVA", "TM",    "MIRELA", "SANR",
                                            "HALD",   "VERN",  "M4R",   "SANR"};
struct Maker
{
    const char* name;
    PaletteColour colour;
};
// Every name in kMakers must appear here or MakerIndex throws. Car types that share a maker, such
// as HALD or SANR, also share its colour.
constexpr Maker kMakerColours[] = {
    {"ORIBAN", {196, 36, 36}}, {"PELA", {40, 96, 196}},    {"BRANK", {44, 120, 40}},
    {"ARLO", {60, 60, 68}},    {"HALD", {24, 52, 140}},    {"KORVA", {150, 70, 30}},
    {"TM", {130, 24, 24}},     {"MIRELA", {28, 116, 136}}, {"SANR", {96, 72, 140}},
    {"VERN", {180, 140, 30}},  {"M4R", {40, 40, 44}},
};
constexpr int kMakerCount = static_cast<int>(std::size(kMakerColours));

// Linear search by name. A name with no entry throws Error.
int MakerIndex(const std::string& name)
{
    for (int m = 0; m < kMakerCount; ++m)
        if (name == kMakerColours[m].name)
            return m;
    throw Error("no colour for maker " + name);
}

uint8_t MakerShade(int maker, int shade)
{
    return static_cast<uint8_t>(kFlagColours + maker * kShades + shade);
}

Palette LogoPalette()
{
    Palette palette{};
    palette[kBlack] = {0, 0, 0};
    palette[kRim] = {24, 24, 28};
    palette[kWhite] = {250, 250, 250};
    for (int flag = 0; flag < kFlagDesignCount; ++flag)
    {
        const FlagDesign& design = FlagDesignOf(flag);
        // A design with fewer colours than kFlagDesignColours fills its spare slots with its first
        // colour.
        for (int n = 0; n < kFlagDesignColours; ++n)
            palette[FlagColour(flag, n)] =
                design.colours[n < static_cast<int>(design.colours.size()) ? n : 0];
    }
    for (int m = 0; m < kMakerCount; ++m)
        for (int s = 0; s < kShades; ++s)
        {
            // From half as bright again to half as dark.
            const double t = 1.5 - 0.33 * s;
            const PaletteColour& c = kMakerColours[m].colour;
            const auto scale = [t](uint8_t v)
            { return static_cast<uint8_t>(std::clamp(std::lround(v * t), 0L, 255L)); };
            palette[MakerShade(m, s)] = {scale(c.red), scale(c.green), scale(c.blue)};
        }
    return palette;
}

// The rally's flag inside a dark rim, each pixel the colour the design gives most of its area
// (sampled 4 x 4), so that the small flag keeps what it can of the large ones' shapes.
void DrawFlag(Canvas& c, int rally)
{
    const LogoRect r = FlagRect(rally);
    const int flag = CountryFlag(rally);
    const FlagDesign& design = FlagDesignOf(flag);
    constexpr int kSamples = 4;
    c.Paint(r.x, r.y, r.x + r.w, r.y + r.h,
            [&](int x, int y) -> int
            {
                const int u = x - r.x, v = y - r.y;
                // The outermost pixel ring is the rim. Inner pixels map onto [0,1) across the w-2
                // by h-2 interior: for a width of 24, u = 1 with i = 0 gives su = 0.125 / 22.
                if (u == 0 || v == 0 || u == r.w - 1 || v == r.h - 1)
                    return kRim;
                int count[kFlagDesignColours] = {};
                for (int i = 0; i < kSamples; ++i)
                    for (int j = 0; j < kSamples; ++j)
                    {
                        const double su = (u - 1 + (i + 0.5) / kSamples) / (r.w - 2);
                        const double sv = (v - 1 + (j + 0.5) / kSamples) / (r.h - 2);
                        ++count[design.pattern(su, sv)];
                    }
                // When counts tie, the lower colour index wins.
                int most = 0;
                for (int n = 1; n < kFlagDesignColours; ++n)
                    if (count[n] > count[most])
                        most = n;
                return FlagColour(flag, most);
            });
}

// The maker's name in the built-in glyphs, whose ink lies in their columns 1 to 5: six pixels a
// letter, light with a dark rim.
void Letter(Canvas& c, const std::string& text, int centreX, int top)
{
    // Each letter takes six pixels, less the gap after the last one: "PELA" is 23 wide, so it
    // starts 11 pixels left of centreX.
    const int width = 6 * static_cast<int>(text.size()) - 1;
    const int left = centreX - width / 2;
    // The letters go on a canvas of their own, so the rim is traced around the letters only, and
    // then the result is stamped onto the badge.
    Canvas letters(c.Width(), c.Height());
    for (size_t i = 0; i < text.size(); ++i)
        for (int row = 0; row < 8; ++row)
            for (int column = 1; column <= 5; ++column)
                if (GlyphPixel(static_cast<unsigned char>(text[i]), column, row))
                    letters.Set(left + 6 * static_cast<int>(i) + column - 1, top + row, kWhite);
    letters.Outline(kRim);
    c.Stamp(letters, 0, 0);
}

// A badge: one of four shapes (rounded, oval, slanted, pointed at both ends) in the maker's
// colour, lighter at the top, with the name across it.
void DrawBadge(Canvas& c, int carType, const LogoRect& r)
{
    const std::string name = kMakers[carType];
    const int maker = MakerIndex(name);
    // Car type 5, for example, gets shape 1, the oval.
    const int shape = carType % 4;
    const double W = r.w, H = r.h;
    const auto inside = [&](double x, double y)
    {
        // A one-pixel margin inside the rectangle always falls outside the shape.
        if (x < 1 || y < 1 || x > W - 1 || y > H - 1)
            return false;
        switch (shape)
        {
            case 0:
                return RoundedDepth(x, y, 1, 1, W - 1, H - 1, 6) >= 0;
            case 1:
            {
                const double u = (x - W / 2) / (W / 2 - 1), v = (y - H / 2) / (H / 2 - 1);
                return u * u + v * v <= 1.0;
            }
            case 2:
                return x >= 1 + 0.35 * (H - y) && x <= W - 1 - 0.35 * y;
            default:
                return std::abs(x - W / 2) <= W / 2 - 1 - 0.6 * std::abs(y - H / 2);
        }
    };
    c.Paint(r.x, r.y, r.x + r.w, r.y + r.h,
            [&](int x, int y) -> int
            {
                // Each pixel is tested at its centre.
                const double px = x - r.x + 0.5, py = y - r.y + 0.5;
                if (!inside(px, py))
                    return -1;
                // A pixel whose left, right, upper or lower neighbour lies outside is an edge
                // pixel and takes the darkest shade.
                if (!inside(px - 1, py) || !inside(px + 1, py) || !inside(px, py - 1) ||
                    !inside(px, py + 1))
                    return MakerShade(maker, kShades - 1);
                // With H = 22, a py below 5.5 gives shade 0 and one below 11 gives shade 1.
                // Anything lower clamps to 2, so shade 3 appears only on edges.
                return MakerShade(maker, std::clamp(static_cast<int>(py * kShades / H), 0, 2));
            });
    // The 8-row glyphs are centred vertically: (22 - 8) / 2 = 7 rows down.
    Letter(c, name, r.x + r.w / 2, r.y + (r.h - 8) / 2);
}

} // namespace

LogoRect FlagRect(int rally)
{
    // Rally 9 lands on the second row at (28, 16).
    return {2 + 26 * (rally % 8), 2 + 14 * (rally / 8), kFlagWidth, kFlagHeight};
}

LogoRect CarLogoRect(int carType)
{
    // The separate badge sits at the origin of its own 64x32 image.
    if (carType == kSeparateCarLogo)
        return {0, 0, kCarLogoWidth, kCarLogoHeight};
    // Car type 13, for example, lands at (56, 106).
    return {2 + 54 * (carType % 4), 34 + 24 * (carType / 4), kCarLogoWidth, kCarLogoHeight};
}

Image LogoSheetImage()
{
    Canvas c(kLogoSheetSize, kLogoSheetSize);
    for (int rally = 0; rally < kLogoFlags; ++rally)
        DrawFlag(c, rally);
    // Car type 12's slot on the sheet stays unpainted, because its badge goes in the separate
    // image.
    for (int car = 0; car < kCarLogos; ++car)
        if (car != kSeparateCarLogo)
            DrawBadge(c, car, CarLogoRect(car));
    return c.ToImage(LogoPalette());
}

Image SeparateLogoImage()
{
    Canvas c(kSeparateLogoWidth, kSeparateLogoHeight);
    DrawBadge(c, kSeparateCarLogo, CarLogoRect(kSeparateCarLogo));
    return c.ToImage(LogoPalette());
}

void WriteEndStageLogos(InstallSummary& summary, const fs::path& gameDir)
{
    const fs::path dir = gameDir / "images";
    MakeDirectory(summary, dir);
    // Both images are built before either file is written.
    for (const auto& [name, image] : {std::pair<const char*, Image>{"logos2.bmp", LogoSheetImage()},
                                      {"milllogo.bmp", SeparateLogoImage()}})
    {
        WriteImageFile(dir / name, FormatBmp(image));
        summary.files.push_back(dir / name);
    }
}

} // namespace datakit
