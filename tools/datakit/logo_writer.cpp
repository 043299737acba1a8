#include "tools/datakit/logo_writer.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "tools/datakit/file_io.h"
#include "tools/datakit/frontend_paint.h"
#include "tools/datakit/install.h"

namespace fs = std::filesystem;

namespace datakit
{

namespace
{

// The colour table: 0 black (the sheet's background), 1 a dark rim, 2 white, then the flags'
// colours, then four shades of each badge's colour, light to dark.
enum : uint8_t
{
    kBlack,
    kRim,
    kWhite,
    kNavy,
    kRed,
    kSky,
    kBlue,
    kYellow,
    kGreen,
    kOrange,
    kGold,
    kPurple,
    kFlagColours
};
constexpr PaletteColour kFlagPalette[kFlagColours] = {
    {0, 0, 0},     {24, 24, 28},   {250, 250, 250}, {24, 40, 120},  {205, 32, 36},  {96, 160, 228},
    {36, 88, 196}, {244, 200, 40}, {32, 128, 64},   {236, 120, 24}, {212, 168, 48}, {112, 52, 140},
};
constexpr int kShades = 4;

// A flag: stripes across (a, b, c top to bottom), stripes down (left to right), a field a with a
// block b in its top-left corner edged in c, a field with a cross, a field with a disc, two
// triangles (a upper left), or a chequer of a and b.
enum class FlagKind
{
    Across,
    Down,
    Corner,
    Cross,
    Disc,
    Diagonal,
    Chequer
};
struct FlagDesign
{
    FlagKind kind;
    uint8_t a, b, c;
};
constexpr FlagDesign kFlagDesigns[kLogoFlags] = {
    {FlagKind::Corner, kNavy, kRed, kWhite}, {FlagKind::Across, kSky, kWhite, kSky},
    {FlagKind::Diagonal, kRed, kWhite, 0},   {FlagKind::Disc, kNavy, kGold, 0},
    {FlagKind::Cross, kBlue, kYellow, 0},    {FlagKind::Disc, kWhite, kRim, 0},
    {FlagKind::Down, kRed, kWhite, kRed},    {FlagKind::Corner, kWhite, kNavy, kRed},
    {FlagKind::Chequer, kBlack, kWhite, 0},  {FlagKind::Chequer, kGold, kRim, 0},
};

// The makers' names by car type, and each maker's colour.
constexpr const char* kMakers[kCarLogos] = {"ORIBAN", "PELA",  "BRANK", "ARLO",   "HALD",
                                            "HALD",   "KORVA", "TM",    "MIRELA", "SANR",
                                            "HALD",   "VERN",  "M4R",   "SANR"};
struct Maker
{
    const char* name;
    PaletteColour colour;
};
constexpr Maker kMakerColours[] = {
    {"ORIBAN", {196, 36, 36}}, {"PELA", {40, 96, 196}},    {"BRANK", {44, 120, 40}},
    {"ARLO", {60, 60, 68}},    {"HALD", {24, 52, 140}},    {"KORVA", {150, 70, 30}},
    {"TM", {130, 24, 24}},     {"MIRELA", {28, 116, 136}}, {"SANR", {96, 72, 140}},
    {"VERN", {180, 140, 30}},  {"M4R", {40, 40, 44}},
};
constexpr int kMakerCount = static_cast<int>(std::size(kMakerColours));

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
    for (int n = 0; n < kFlagColours; ++n)
        palette[n] = kFlagPalette[n];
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

void DrawFlag(Canvas& c, int rally)
{
    const LogoRect r = FlagRect(rally);
    const FlagDesign& d = kFlagDesigns[rally];
    c.Paint(r.x, r.y, r.x + r.w, r.y + r.h,
            [&](int x, int y) -> int
            {
                const int u = x - r.x, v = y - r.y;
                if (u == 0 || v == 0 || u == r.w - 1 || v == r.h - 1)
                    return kRim;
                switch (d.kind)
                {
                    case FlagKind::Across:
                        return v < r.h / 3 ? d.a : v < 2 * r.h / 3 ? d.b : d.c;
                    case FlagKind::Down:
                        return u < r.w / 3 ? d.a : u < 2 * r.w / 3 ? d.b : d.c;
                    case FlagKind::Corner:
                        if (u < r.w / 2 && v < r.h / 2)
                            return u == r.w / 2 - 1 || v == r.h / 2 - 1 ? d.c : d.b;
                        return d.a;
                    case FlagKind::Cross:
                        return std::abs(u - r.w * 3 / 8) <= 1 || std::abs(v - r.h / 2) <= 1 ? d.b
                                                                                            : d.a;
                    case FlagKind::Disc:
                    {
                        const double du = u + 0.5 - r.w / 2.0, dv = v + 0.5 - r.h / 2.0;
                        return du * du + dv * dv <= 12.0 ? d.b : d.a;
                    }
                    case FlagKind::Diagonal:
                        return u * r.h < (r.h - v) * r.w ? d.a : d.b;
                    case FlagKind::Chequer:
                        return ((u / 3) + (v / 3)) % 2 == 0 ? d.a : d.b;
                }
                return d.a;
            });
}

// The maker's name in the built-in glyphs, whose ink lies in their columns 1 to 5: six pixels a
// letter, light with a dark rim.
void Letter(Canvas& c, const std::string& text, int centreX, int top)
{
    const int width = 6 * static_cast<int>(text.size()) - 1;
    const int left = centreX - width / 2;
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
    const int shape = carType % 4;
    const double W = r.w, H = r.h;
    const auto inside = [&](double x, double y)
    {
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
                const double px = x - r.x + 0.5, py = y - r.y + 0.5;
                if (!inside(px, py))
                    return -1;
                if (!inside(px - 1, py) || !inside(px + 1, py) || !inside(px, py - 1) ||
                    !inside(px, py + 1))
                    return MakerShade(maker, kShades - 1);
                return MakerShade(maker, std::clamp(static_cast<int>(py * kShades / H), 0, 2));
            });
    Letter(c, name, r.x + r.w / 2, r.y + (r.h - 8) / 2);
}

} // namespace

LogoRect FlagRect(int rally)
{
    return {2 + 26 * (rally % 8), 2 + 14 * (rally / 8), kFlagWidth, kFlagHeight};
}

LogoRect CarLogoRect(int carType)
{
    if (carType == kSeparateCarLogo)
        return {0, 0, kCarLogoWidth, kCarLogoHeight};
    return {2 + 54 * (carType % 4), 34 + 24 * (carType / 4), kCarLogoWidth, kCarLogoHeight};
}

Image LogoSheetImage()
{
    Canvas c(kLogoSheetSize, kLogoSheetSize);
    for (int rally = 0; rally < kLogoFlags; ++rally)
        DrawFlag(c, rally);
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
    for (const auto& [name, image] : {std::pair<const char*, Image>{"logos2.bmp", LogoSheetImage()},
                                      {"milllogo.bmp", SeparateLogoImage()}})
    {
        WriteImageFile(dir / name, FormatBmp(image));
        summary.files.push_back(dir / name);
    }
}

} // namespace datakit
