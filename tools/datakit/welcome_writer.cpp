/*
 * Paints each rally's welcome screen from its flag design and writes the screen's set under
 * WELCOME: a palette, the flag image and two fonts. WelcomePalette fills fixed entries, greys,
 * three cloth ramps, a pole ramp and a backdrop ramp. WelcomeFlag paints the backdrop, the pole,
 * its ball and the waving cloth onto a Canvas in that order, picking entries from those ramps, and
 * converts the result with the same palette. So the entry layout below must stay the same for
 * both.
 */
#include "tools/datakit/welcome_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "tools/datakit/file_io.h"
#include "tools/datakit/flag_designs.h"
#include "tools/datakit/frontend_paint.h"
#include "tools/datakit/install.h"

namespace fs = std::filesystem;

namespace datakit
{

namespace
{

constexpr double kPi = 3.14159265358979323846;

// The palette's layout: entries 0 to 3 are fixed colours, 4 to 15 greys, 16 to 159 three cloth
// ramps of 48, 160 to 175 the pole and 176 to 255 the backdrop.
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

// The cloth on the screen: its edge at the pole, its size, how far it waves.
constexpr double kHoistX = 96;
constexpr double kClothTop = 48;
constexpr double kClothWidth = 448;
constexpr double kClothHeight = 240;
constexpr double kWave = 14;
constexpr double kWaves = 1.6;
// The pole's centre x, half its width and its top; the ball is painted above the top.
constexpr double kPoleX = 88;
constexpr double kPoleHalfWidth = 5;
constexpr double kPoleTop = 36;

void CheckRally(int rally)
{
    // Both public builders call this before using the rally.
    if (rally < 0 || rally >= kWelcomeRallies)
        throw Error("welcome screen: rally " + std::to_string(rally) + " has no set");
}

// The palette indices first to first + count - 1 as a ramp: Entries(160, 16) gives 160 to 175.
Ramp Entries(int first, int count)
{
    Ramp ramp;
    for (int i = 0; i < count; ++i)
        ramp.entries.push_back(static_cast<uint8_t>(first + i));
    return ramp;
}

// The rally's flag: the welcome sets are numbered as the menus' countries (8 the super special
// set).
const FlagDesign& RallyFlag(int rally)
{
    return FlagDesignOf(CountryFlag(rally));
}

// The cloth's colour c (0 to 2); a design of two colours leaves the third entries as its first.
PaletteColour ClothColour(const FlagDesign& flag, int c)
{
    // A two-colour design asked for colour 2 gets colours[0].
    return flag.colours[c < static_cast<int>(flag.colours.size()) ? c : 0];
}

// The cloth's phase of its wave at u.
double WavePhase(double u)
{
    // 1.6 waves across the cloth's width as u goes from 0 to 1, offset by 0.6 radians.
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
        // Twelve greys from 40 up in steps of 16, ending at 216.
        const auto grey = static_cast<uint8_t>(40 + (i - kGreysFirst) * 16);
        palette[i] = {grey, grey, grey};
    }
    // Each cloth colour from its shadow in a fold to a sheen a little towards white.
    for (int c = 0; c < 3; ++c)
    {
        const PaletteColour colour = ClothColour(RallyFlag(rally), c);
        const PaletteColour shadow = Mix({0, 0, 0}, colour, 0.3);
        const PaletteColour sheen = Mix(colour, {255, 255, 255}, 0.12);
        // Each ramp spreads over 48 entries, with t going from 0 to 1 in steps of 1/47.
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
    const FlagDesign& flag = RallyFlag(rally);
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
                     // Light falls off with distance from (320, 150) and reaches 0 at 420 pixels
                     // away. Squaring it darkens faster, so a point 210 away gets 0.25.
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
                     // The ball is centred at (88, 28) with radius 8. Pixels outside the circle
                     // return -1; inside, Lit gets the sphere's normal, whose z comes from 1 - dx²
                     // - dy².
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
                     // The painted box reaches kWave above and below the cloth to hold the lifted
                     // columns. Lift is 0 at the pole and grows with u to at most 14 pixels. At u
                     // = 0.5 the phase is about 5.63 and its sine about -0.61, so lift is about
                     // -4.3 and that column starts about 4.3 pixels higher.
                     const double u = (x - kHoistX) / kClothWidth;
                     const double lift = kWave * u * std::sin(WavePhase(u));
                     const double v = (y - kClothTop - lift) / kClothHeight;
                     if (u < 0 || u >= 1 || v < 0 || v >= 1)
                         return -1;
                     // Fold follows the wave's slope (the cosine of its phase) and is damped over
                     // the first quarter of the width, near the pole. Shade then runs from about
                     // 0.50 to 0.98, darker lower down. At u = 0.5, v = 0, the cosine is about
                     // 0.79, so shade is about 0.94.
                     const double fold = std::cos(WavePhase(u)) * std::min(1.0, 4 * u);
                     const double shade = 0.78 + 0.2 * fold - 0.08 * v;
                     // pattern(u, v) indexes the three ramps, so it must give 0 to 2; the result
                     // chooses which cloth colour shades the pixel.
                     return static_cast<int>(
                         cloth[static_cast<size_t>(flag.pattern(u, v))].Pick(shade, x, y));
                 });
    return canvas.ToImage(WelcomePalette(rally));
}

std::vector<uint8_t> WelcomeFont()
{
    // Passes gold both as an RGB colour and as the palette entry kGold, with kOutline;
    // WelcomePalette sets both entries.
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
    // Both fonts are the same for every rally, so they are built once, outside the loop.
    const std::vector<uint8_t> welcomeFont = WelcomeFont();
    const std::vector<uint8_t> mainFont = WelcomeMainFont();
    for (int rally = 0; rally < kWelcomeRallies; ++rally)
    {
        const std::string code = kWelcomeCodes[rally];
        const fs::path dir = root / code;
        MakeDirectory(summary, dir);
        MakeDirectory(summary, dir / "fonts");
        // The palette goes through WritePaletteFile and the other three files through
        // WriteImageFile. Every file written is added to summary.files.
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
