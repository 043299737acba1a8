#include "tools/datakit/welcome_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "tools/datakit/file_io.h"
#include "tools/datakit/frontend_paint.h"
#include "tools/datakit/install.h"

namespace fs = std::filesystem;

namespace datakit
{

namespace
{

constexpr double kPi = 3.14159265358979323846;

constexpr uint8_t kBlack = 0;
constexpr uint8_t kWhite = 1;
constexpr uint8_t kOutline = 2;
constexpr uint8_t kGold = 3;
constexpr int kGreysFirst = 4;
constexpr int kClothFirst = 16;
constexpr int kClothShades = 48;
constexpr int kPoleFirst = 160;
constexpr int kPoleShades = 16;
constexpr int kBackdropFirst = 176;
constexpr int kBackdropShades = 80;

constexpr PaletteColour kWhiteColour{255, 255, 255};
constexpr PaletteColour kOutlineColour{24, 24, 24};
constexpr PaletteColour kGoldColour{250, 210, 60};

// The flags' designs: the cloth's colours by where a point lies on it.
enum class Design
{
    Bands,        // horizontal stripes, the colours in turn
    Pales,        // three vertical stripes
    Cross,        // a cross set towards the pole
    SaltireCross, // a diagonal cross under an upright one
    Diagonal,     // a band from the top of the pole to the far foot, a thin line along it
    Chevron,      // a triangle from the pole edged in the third colour
    Disc,         // a disc set towards the pole
    Chequer,      // a chequered cloth
};

struct FlagStyle
{
    Design design;
    int bands; // stripes of the Bands design
    std::array<PaletteColour, 3> colours;
};

constexpr PaletteColour kCloth{236, 236, 236};
constexpr FlagStyle kFlags[kWelcomeRallies] = {
    {Design::Diagonal, 0, {{{22, 44, 120}, kCloth, {196, 32, 44}}}},
    {Design::Bands, 5, {{{24, 92, 184}, kCloth, {24, 92, 184}}}},
    {Design::Bands, 2, {{{200, 28, 40}, kCloth, {200, 28, 40}}}},
    {Design::Chevron, 0, {{{236, 184, 40}, {24, 120, 64}, kCloth}}},
    {Design::Cross, 0, {{{28, 84, 160}, {244, 200, 32}, {244, 200, 32}}}},
    {Design::Disc, 0, {{kCloth, {34, 34, 34}, kCloth}}},
    {Design::Pales, 0, {{{200, 32, 40}, kCloth, {200, 32, 40}}}},
    {Design::SaltireCross, 0, {{{24, 40, 110}, kCloth, {196, 32, 44}}}},
    {Design::Chequer, 0, {{{24, 24, 24}, kCloth, {24, 24, 24}}}},
};

// The cloth on the screen: its edge at the pole, its size, how far it waves.
constexpr double kHoistX = 96;
constexpr double kClothTop = 48;
constexpr double kClothWidth = 448;
constexpr double kClothHeight = 240;
constexpr double kWave = 14;
constexpr double kWaves = 1.6;
constexpr double kPoleX = 88;
constexpr double kPoleHalfWidth = 5;
constexpr double kPoleTop = 36;

void CheckRally(int rally)
{
    if (rally < 0 || rally >= kWelcomeRallies)
        throw Error("welcome screen: rally " + std::to_string(rally) + " has no set");
}

Ramp Entries(int first, int count)
{
    Ramp ramp;
    for (int i = 0; i < count; ++i)
        ramp.entries.push_back(static_cast<uint8_t>(first + i));
    return ramp;
}

// Which of the three colours the design gives at (u, v) on the cloth, both 0..1 (u from the
// pole).
int ClothColour(const FlagStyle& flag, double u, double v)
{
    const double x = u * kClothWidth / kClothHeight; // in cloth heights
    switch (flag.design)
    {
        case Design::Bands:
            return std::min(flag.bands - 1, static_cast<int>(v * flag.bands)) % 2;
        case Design::Pales:
            return std::min(2, static_cast<int>(u * 3));
        case Design::Cross:
            return std::abs(x - 0.7) < 0.1 || std::abs(v - 0.5) < 0.1 ? 1 : 0;
        case Design::SaltireCross:
        {
            if (std::abs(u - 0.5) < 0.05 || std::abs(v - 0.5) < 0.09)
                return 2;
            const bool saltire = std::abs(u - v) < 0.08 || std::abs(u - (1 - v)) < 0.08;
            return saltire ? 1 : 0;
        }
        case Design::Diagonal:
        {
            const double d = std::abs(u - v);
            return d < 0.035 ? 2 : d < 0.13 ? 1 : 0;
        }
        case Design::Chevron:
        {
            const double reach = 0.95 * (1 - std::abs(2 * v - 1));
            return x < reach ? 1 : x < reach + 0.06 ? 2 : 0;
        }
        case Design::Disc:
        {
            const double dx = x - 0.8, dy = v - 0.5;
            return dx * dx + dy * dy < 0.3 * 0.3 ? 1 : 0;
        }
        case Design::Chequer:
            return (static_cast<int>(u * 10) + static_cast<int>(v * 5)) % 2 == 0 ? 0 : 1;
    }
    return 0;
}

// The cloth's phase of its wave at u.
double WavePhase(double u)
{
    return 2 * kPi * kWaves * u + 0.6;
}

} // namespace

Palette WelcomePalette(int rally)
{
    CheckRally(rally);
    Palette palette{};
    palette[kBlack] = {0, 0, 0};
    palette[kWhite] = kWhiteColour;
    palette[kOutline] = kOutlineColour;
    palette[kGold] = kGoldColour;
    for (int i = kGreysFirst; i < kClothFirst; ++i)
    {
        const auto grey = static_cast<uint8_t>(40 + (i - kGreysFirst) * 16);
        palette[i] = {grey, grey, grey};
    }
    // Each cloth colour from its shadow in a fold to a sheen a little towards white.
    for (int c = 0; c < 3; ++c)
    {
        const PaletteColour colour = kFlags[rally].colours[c];
        const PaletteColour shadow = Mix({0, 0, 0}, colour, 0.3);
        const PaletteColour sheen = Mix(colour, {255, 255, 255}, 0.12);
        for (int i = 0; i < kClothShades; ++i)
            palette[kClothFirst + c * kClothShades + i] =
                Along({shadow, colour, sheen}, i / static_cast<double>(kClothShades - 1));
    }
    for (int i = 0; i < kPoleShades; ++i)
        palette[kPoleFirst + i] = Along({{50, 52, 58}, {150, 154, 162}, {226, 228, 232}},
                                        i / static_cast<double>(kPoleShades - 1));
    for (int i = 0; i < kBackdropShades; ++i)
        palette[kBackdropFirst + i] = Along({{6, 8, 14}, {22, 28, 46}, {44, 54, 84}},
                                            i / static_cast<double>(kBackdropShades - 1));
    return palette;
}

Image WelcomeFlag(int rally)
{
    CheckRally(rally);
    const FlagStyle& flag = kFlags[rally];
    Canvas canvas(kWelcomeWidth, kWelcomeHeight);
    const Ramp backdrop = Entries(kBackdropFirst, kBackdropShades);
    const Ramp pole = Entries(kPoleFirst, kPoleShades);
    const std::array<Ramp, 3> cloth = {Entries(kClothFirst, kClothShades),
                                       Entries(kClothFirst + kClothShades, kClothShades),
                                       Entries(kClothFirst + 2 * kClothShades, kClothShades)};
    // A dark sky, lightest behind the flag, darkest under it where the words go.
    canvas.Paint(0, 0, kWelcomeWidth, kWelcomeHeight,
                 [&](int x, int y)
                 {
                     const double dx = (x - 320.0) / 420.0, dy = (y - 150.0) / 420.0;
                     const double light = std::max(0.0, 1.0 - std::sqrt(dx * dx + dy * dy));
                     return backdrop.Pick(light * light, x, y);
                 });
    // The pole, round, with a ball on top.
    canvas.Paint(static_cast<int>(kPoleX - kPoleHalfWidth), static_cast<int>(kPoleTop),
                 static_cast<int>(kPoleX + kPoleHalfWidth) + 1, kWelcomeHeight,
                 [&](int x, int y)
                 { return pole.Pick(Rounded((x - kPoleX) / kPoleHalfWidth), x, y); });
    canvas.Paint(static_cast<int>(kPoleX - 9), static_cast<int>(kPoleTop - 18),
                 static_cast<int>(kPoleX + 10), static_cast<int>(kPoleTop + 1),
                 [&](int x, int y)
                 {
                     const double dx = (x - kPoleX) / 8.0, dy = (y - (kPoleTop - 8)) / 8.0;
                     if (dx * dx + dy * dy > 1)
                         return -1;
                     return static_cast<int>(pole.Pick(
                         Lit(dx, dy, std::sqrt(std::max(0.0, 1 - dx * dx - dy * dy))), x, y));
                 });
    // The cloth, fixed at the pole and waving more towards its far end, its folds shaded.
    canvas.Paint(static_cast<int>(kHoistX), static_cast<int>(kClothTop - kWave),
                 static_cast<int>(kHoistX + kClothWidth),
                 static_cast<int>(kClothTop + kClothHeight + kWave) + 1,
                 [&](int x, int y)
                 {
                     const double u = (x - kHoistX) / kClothWidth;
                     const double lift = kWave * u * std::sin(WavePhase(u));
                     const double v = (y - kClothTop - lift) / kClothHeight;
                     if (u < 0 || u >= 1 || v < 0 || v >= 1)
                         return -1;
                     const double fold = std::cos(WavePhase(u)) * std::min(1.0, 4 * u);
                     const double shade = 0.78 + 0.2 * fold - 0.08 * v;
                     return static_cast<int>(cloth[ClothColour(flag, u, v)].Pick(shade, x, y));
                 });
    return canvas.ToImage(WelcomePalette(rally));
}

std::vector<uint8_t> WelcomeFont()
{
    return FormatFont(FontStyle{4, Rgb{kGoldColour.red, kGoldColour.green, kGoldColour.blue}, true,
                                0, kGold, kOutline});
}

std::vector<uint8_t> WelcomeMainFont()
{
    return FormatFont(FontStyle{3, Rgb{255, 255, 255}, true, 0, kWhite, kOutline});
}

void WriteWelcomeSets(InstallSummary& summary, const fs::path& gameDir)
{
    const fs::path root = gameDir / "WELCOME";
    MakeDirectory(summary, root);
    const std::vector<uint8_t> welcomeFont = WelcomeFont();
    const std::vector<uint8_t> mainFont = WelcomeMainFont();
    for (int rally = 0; rally < kWelcomeRallies; ++rally)
    {
        const std::string code = kWelcomeCodes[rally];
        const fs::path dir = root / code;
        MakeDirectory(summary, dir);
        MakeDirectory(summary, dir / "fonts");
        WritePaletteFile(dir / (code + ".pal"), WelcomePalette(rally));
        summary.files.push_back(dir / (code + ".pal"));
        const std::pair<fs::path, std::vector<uint8_t>> files[] = {
            {dir / ("flag_" + code + ".bmp"), FormatBmp(WelcomeFlag(rally))},
            {dir / "fonts" / (code + "_wel.fon"), welcomeFont},
            {dir / "fonts" / ("main_" + code + ".fon"), mainFont},
        };
        for (const auto& [file, bytes] : files)
        {
            WriteImageFile(file, bytes);
            summary.files.push_back(file);
        }
    }
}

} // namespace datakit
