/*
 * Generates the driving school's front-end files: palettes, fonts, painted bitmaps, menu and
 * commentary sounds, and lesson movies. The files are built in memory as path/bytes pairs, and
 * WriteSchoolFront writes them out. All three palettes share 16 named entries. Each continues with
 * 24 shades of its own between a dark and a light colour, then ends with a 6x6x6 colour cube.
 * Drawing code therefore paints palette indexes: named inks directly, dithered cube colours
 * through CubeAt, and page shades through ShadeAt. Bmp pairs each canvas with the palette of the
 * page it belongs to. SchoolFrontGameFiles and SchoolFrontMovieFiles list the files, and
 * WriteSchoolFront makes their directories and writes the game files and the movie files as two
 * groups.
 */
#include "tools/datakit/school_front_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <set>

#include "tools/datakit/avi_writer.h"
#include "tools/datakit/dkpr_writer.h"
#include "tools/datakit/frontend_paint.h"
#include "tools/datakit/image_writer.h"
#include "tools/datakit/school_movie_writer.h"
#include "tools/datakit/wave_writer.h"

namespace fs = std::filesystem;

namespace datakit
{

namespace
{

constexpr double kPi = std::numbers::pi;

// The palettes' shared entries; the page's own shades and the colour cube follow them.
enum : uint8_t
{
    // Index 0 is the see-through index that blits leave out, so drawing code uses the cube's own
    // black rather than this index.
    kSeeThrough = 0,
    kWhite,
    kBlackInk,
    kGreyInk,
    kRedInk,
    kNavy,
    kDarkInk,
    kGold,
    kOutline,
    kStampGreen,
    kStampRed,
    kTickGreen,
    kBoard,
    kBoardFrame,
    kCream,
    kWood,
    // Equals the number of named entries (16), which is where each palette's own shades begin.
    kShadeFirst,
};
constexpr int kShades = 24;
constexpr int kCubeFirst = kShadeFirst + kShades;
// 16 named entries + 24 shades + 216 cube colours must fill all 256 palette indexes exactly.
static_assert(kCubeFirst + 216 == 256, "the cube fills the palette");

// Listed in enum order, so kNamed[index] is the colour of that index, as the font setup relies on.
constexpr PaletteColour kNamed[kShadeFirst] = {
    {0, 0, 0},       {255, 255, 255}, {24, 24, 40},    {150, 150, 150},
    {205, 30, 30},   {24, 44, 120},   {48, 40, 36},    {240, 190, 50},
    {12, 12, 12},    {30, 150, 60},   {200, 36, 36},   {60, 190, 70},
    {246, 246, 240}, {170, 170, 175}, {236, 226, 204}, {150, 100, 60}};

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
// Sample rate for every wave this file writes.
constexpr uint32_t kRate = 11025;

// Shade k is Mix(dark, light, k / 23), so shade 0 is dark and shade 23 is light. Cube entry 40 +
// 36r + 6g + b holds (51r, 51g, 51b). For example, r = 5, g = 0, b = 0 gives index 220, pure red.
Palette WithShades(PaletteColour dark, PaletteColour light)
{
    Palette palette{};
    for (int i = 0; i < kShadeFirst; ++i)
        palette[i] = kNamed[i];
    for (int k = 0; k < kShades; ++k)
        palette[kShadeFirst + k] = Mix(dark, light, k / (kShades - 1.0));
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                palette[kCubeFirst + 36 * r + 6 * g + b] = {static_cast<uint8_t>(51 * r),
                                                            static_cast<uint8_t>(51 * g),
                                                            static_cast<uint8_t>(51 * b)};
    return palette;
}

// The cube's colour nearest (r, g, b), each channel dithered between its two levels. Black is
// the cube's own, never index 0, which every blit leaves out.
uint8_t CubeAt(PaletteColour c, int x, int y)
{
    // Splits each channel into cube steps of 51 and rounds up where the fraction exceeds Dither(x,
    // y). For example, 128 gives 2.51, so level 3 where the dither is below 0.51 and level 2
    // elsewhere. The min keeps 255 at level 5.
    const auto level = [&](uint8_t v)
    {
        const double at = v / 51.0;
        const int low = static_cast<int>(at);
        return std::min(5, low + (at - low > Dither(x, y) ? 1 : 0));
    };
    return static_cast<uint8_t>(kCubeFirst + 36 * level(c.red) + 6 * level(c.green) +
                                level(c.blue));
}

// The page's own shade at t (0 dark .. 1 light), dithered between neighbours.
uint8_t ShadeAt(double t, int x, int y)
{
    // Scales t to 0-23 and adds the comparison's 0 or 1. For example, t = 0.5 gives 11.5, which
    // picks shade 11 or 12 by dither. The min keeps t = 1 on shade 23.
    const double at = std::clamp(t, 0.0, 1.0) * (kShades - 1);
    const int low = static_cast<int>(at);
    return static_cast<uint8_t>(kShadeFirst +
                                std::min(kShades - 1, low + (at - low > Dither(x, y))));
}

void FillEllipse(Canvas& canvas, double cx, double cy, double rx, double ry,
                 const std::function<int(int, int)>& ink)
{
    // Truncation toward zero can lose a pixel, so the box is widened by one pixel before and two
    // after. The centre test still decides which pixels are inked.
    canvas.Paint(static_cast<int>(cx - rx - 1), static_cast<int>(cy - ry - 1),
                 static_cast<int>(cx + rx + 2), static_cast<int>(cy + ry + 2),
                 [&](int x, int y)
                 {
                     // Samples at the pixel's centre in units of the radii. Pixels outside return
                     // -1 instead of calling ink.
                     const double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
                     return u * u + v * v <= 1.0 ? ink(x, y) : -1;
                 });
}

void FillPolygon(Canvas& canvas, const std::vector<Point>& polygon,
                 const std::function<int(int, int)>& ink)
{
    // Finds the vertices' bounding box. The far edges are passed one past the largest vertex, and
    // InPolygon at pixel centres decides coverage.
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const Point& p : polygon)
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x),
        y1 = std::max(y1, p.y);
    canvas.Paint(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1) + 1,
                 static_cast<int>(y1) + 1,
                 [&](int x, int y)
                 { return InPolygon(polygon, x + 0.5, y + 0.5) ? ink(x, y) : -1; });
}

std::function<int(int, int)> Solid(uint8_t index)
{
    return [index](int, int) { return index; };
}

std::function<int(int, int)> Cube(PaletteColour colour)
{
    return [colour](int x, int y) { return CubeAt(colour, x, y); };
}

std::vector<uint8_t> Bmp(const Canvas& canvas, const Palette& palette)
{
    return FormatBmp(canvas.ToImage(palette));
}

// --- The menus' room

// The room: a papered wall with a window on the left, the plant's shelf, the fan's table in
// front of the board the menus are written on, and a wooden floor.
Canvas MenuBackdrop()
{
    Canvas canvas(kScreenWidth, kScreenHeight);
    // The wall above y = 392 fades downward, and every other 32-pixel column is blended halfway
    // toward a darker tone to form stripes.
    canvas.Paint(0, 0, kScreenWidth, 392,
                 [](int x, int y)
                 {
                     PaletteColour wall = Mix({238, 228, 206}, {206, 192, 164}, y / 392.0);
                     if ((x / 32) % 2 == 0)
                         wall = Mix(wall, {222, 206, 176}, 0.5);
                     return CubeAt(wall, x, y);
                 });
    // An 8-pixel skirting strip between the wall and the floor.
    canvas.Paint(0, 392, kScreenWidth, 400, Cube({96, 60, 36}));
    canvas.Paint(
        0, 400, kScreenWidth, kScreenHeight,
        [](int x, int y)
        {
            // Planks are 16 rows tall. Each plank's end joints are shifted 97 pixels from the
            // previous plank's, so the joints stagger. Joints take the dark end of the mix, and
            // plank faces vary around 0.3 by a sine grain.
            const int plank = (y - 400) / 16;
            const bool joint = (y - 400) % 16 == 0 || (x + 97 * plank) % 160 == 0;
            const double grain = 0.1 * std::sin(x / 9.0 + plank * 1.7);
            return CubeAt(Mix({170, 116, 70}, {120, 78, 44}, joint ? 1.0 : 0.3 + grain), x, y);
        });
    // The window: frame, sky, hills and a road, and its cross.
    canvas.Fill(24, 48, 168, 240, CubeAt({140, 96, 58}, 0, 0));
    canvas.Paint(
        32, 56, 160, 232,
        [](int x, int y)
        {
            // A ridge line made of two sines, roughly 156 to 196 rows down. The sky above it fades
            // lighter toward the horizon.
            const double hill = 176 + 14 * std::sin(x / 17.0) + 6 * std::sin(x / 6.0);
            if (y < hill)
                return CubeAt(Mix({110, 160, 225}, {210, 230, 245}, (y - 56) / 120.0), x, y);
            // A road running diagonally down to the left that widens by 0.2 pixels per row below
            // the ridge.
            if (std::abs(x - 70 - (232 - y) * 0.9) < (y - hill) * 0.2 + 0.8)
                return CubeAt({200, 190, 160}, x, y);
            return CubeAt(Mix({70, 140, 60}, {40, 100, 40}, (y - hill) / 50.0), x, y);
        });
    // The window's cross, painted after the view so it stays on top.
    canvas.Fill(93, 56, 99, 232, CubeAt({140, 96, 58}, 0, 0));
    canvas.Fill(32, 141, 160, 147, CubeAt({140, 96, 58}, 0, 0));
    // The shelf the plant stands on.
    canvas.Fill(150, 280, 300, 290, kWood);
    // Each bracket is a right triangle under the shelf, 6 pixels wide at the top and 22 pixels
    // deep.
    for (int x : {168, 276})
        FillPolygon(canvas, {{x - 3.0, 290}, {x + 3.0, 290}, {x + 3.0, 312}}, Solid(kWood));
    // The board: frame, surface and the pen tray with two pens.
    canvas.Fill(376, 40, 632, 300, kBoardFrame);
    canvas.Fill(382, 46, 626, 294, kBoard);
    canvas.Fill(372, 300, 636, 308, kBoardFrame);
    canvas.Fill(560, 295, 600, 300, kRedInk);
    canvas.Fill(520, 295, 556, 300, kBlackInk);
    // The fan's table, in front of the board's corner.
    canvas.Fill(340, 256, 448, 266, kWood);
    for (int x : {348, 436})
        canvas.Fill(x, 266, x + 6, 400, CubeAt({120, 80, 48}, 0, 0));
    return canvas;
}

// The school's sign: its name on a navy board edged in gold over a chequered strip.
Canvas Logo()
{
    constexpr int kW = 160, kH = 64;
    Canvas canvas(kW, kH);
    canvas.Paint(0, 0, kW, kH,
                 [](int x, int y)
                 {
                     // Depth is the distance inside the rounded rectangle. A negative depth lies
                     // outside the corners and is left unpainted. The outer 2 pixels become the
                     // gold edge.
                     const double depth = RoundedDepth(x + 0.5, y + 0.5, 0, 0, kW, kH, 8);
                     if (depth < 0)
                         return -1;
                     return static_cast<int>(depth < 2 ? kGold : kNavy);
                 });
    const Lettering style{2, 2, true};
    DrawTextCentred(canvas, "DRIVING", 0, kW, 8, style, [](int, int, double) { return kWhite; });
    DrawTextCentred(canvas, "SCHOOL", 0, kW, 28, style, [](int, int, double) { return kGold; });
    // Squares of 4x4 pixels alternate by the parity of x/4 + y/4.
    canvas.Paint(8, 50, kW - 8, 58,
                 [](int x, int y)
                 { return static_cast<int>(((x / 4 + y / 4) % 2) != 0 ? kWhite : kBlackInk); });
    return canvas;
}

// Fan frame k (0 to 30): the head turned from the left (0) to the right (30), its blades a
// little further round each frame.
Canvas FanFrame(int k)
{
    constexpr int kSize = 72;
    Canvas canvas(kSize, kSize);
    // Maps k from 0 to the last frame onto a yaw of -0.9 to 0.9 radians.
    const double yaw = (-1.0 + 2.0 * k / (kSchoolFrontAnimationFrames - 1)) * 0.9;
    // Narrows the head horizontally as it turns. For example, at frame 0 cos(-0.9) is about 0.62,
    // so squash is about 0.75. Facing front, squash is 1.
    const double squash = 0.35 + 0.65 * std::cos(yaw);
    const double hx = 36 + 10 * std::sin(yaw), hy = 28, radius = 24;
    FillEllipse(canvas, 36, 67, 18, 4, Cube({70, 70, 80}));
    canvas.Fill(33, 40, 39, 66, CubeAt({110, 110, 120}, 0, 0));
    // The motor housing behind the head shifts opposite to the head's sideways shift, so it shows
    // on the far side as the head turns.
    FillEllipse(canvas, 36 - 7 * std::sin(yaw), hy, 8, 8, Cube({90, 90, 100}));
    const double spin = k * 0.7;
    canvas.Paint(0, 0, kSize, 56,
                 [&](int x, int y)
                 {
                     // Dividing x by squash undoes the narrowing, so the ring and blade tests run
                     // on an upright circle of radius 24.
                     const double u = (x + 0.5 - hx) / squash, v = y + 0.5 - hy;
                     const double r = std::hypot(u, v);
                     if (r > radius)
                         return -1;
                     if (r > radius - 2.5)
                         return static_cast<int>(CubeAt({120, 125, 135}, x, y));
                     if (r < 4.5)
                         return static_cast<int>(CubeAt({50, 50, 60}, x, y));
                     const double a = std::atan2(v, u) - spin;
                     // Each third of the circle holds one blade. Adding 20π keeps fmod's argument
                     // positive: atan2 is never below -π and spin reaches at most about 21
                     // radians. Blade is the position within the third, from 0 to 1.
                     const double blade = std::fmod(a + 20 * kPi, 2 * kPi / 3) / (2 * kPi / 3);
                     // Each blade covers the first 32% of its third, darkening across its width.
                     // The rest of the disc is open.
                     if (blade < 0.32)
                         return static_cast<int>(
                             CubeAt(Mix({150, 190, 225}, {90, 130, 180}, blade / 0.32), x, y));
                     // The cage's wires over the open part.
                     const double wire = std::fmod(std::atan2(v, u) + 4 * kPi, kPi / 4);
                     if (wire < 0.06 || std::abs(r - radius * 0.6) < 0.6)
                         return static_cast<int>(CubeAt({150, 150, 160}, x, y));
                     return -1;
                 });
    return canvas;
}

// Plant frame k (0 to 30): the leaves bent to the left (0) and to the right (30).
Canvas PlantFrame(int k)
{
    constexpr int kW = 80, kH = 150;
    Canvas canvas(kW, kH);
    // Runs from -1 at frame 0 to 1 at the last frame.
    const double sway = -1.0 + 2.0 * k / (kSchoolFrontAnimationFrames - 1);
    struct Leaf
    {
        double angle; // from upright, degrees
        double length;
        double width;
    };
    constexpr Leaf kLeaves[] = {{-58, 46, 6}, {-34, 70, 7}, {-14, 88, 7}, {2, 96, 8},
                                {18, 84, 7},  {38, 66, 7},  {60, 44, 6}};
    for (const Leaf& leaf : kLeaves)
    {
        // Outer leaves swing further. For example, the -58° leaf moves by sway × 14.8° and the 2°
        // leaf by sway × 9.2°.
        const double angle = (leaf.angle + sway * (9 + std::abs(leaf.angle) * 0.1)) * kPi / 180;
        // Outer leaves droop more, up to 0.35 of their length for the 60° leaves. The droop grows
        // with t², so it bends the tips rather than the bases.
        const double droop = std::abs(leaf.angle) / 60.0 * 0.35;
        // Each leaf is built from overlapping discs along its length, with t stepping by 0.01 from
        // the base at (40, 112).
        for (double t = 0; t <= 1.0; t += 0.01)
        {
            const double px = 40 + leaf.length * t * std::sin(angle);
            const double py = 112 - leaf.length * t * std::cos(angle) + leaf.length * droop * t * t;
            // The width follows a sine that reaches zero at t = 1/1.15, about 0.87. The +0.8 keeps
            // the tip discs from vanishing, so the last stretch tapers to a 0.8-pixel point.
            const double w = leaf.width * std::sin(kPi * std::min(1.0, t * 1.15)) + 0.8;
            FillEllipse(canvas, px, py, w, w,
                        [&](int x, int y)
                        {
                            // Shades each disc from light at its centre to dark at its edge.
                            const double across = std::hypot(x + 0.5 - px, y + 0.5 - py) / w;
                            return CubeAt(Mix({120, 190, 80}, {40, 110, 40}, across), x, y);
                        });
        }
    }
    // The pot and its rim.
    FillPolygon(canvas, {{24, 116}, {56, 116}, {51, 150}, {29, 150}},
                [](int x, int y) {
                    return CubeAt(Mix({200, 100, 56}, {150, 70, 40}, (x - 24) / 32.0), x, y);
                });
    canvas.Fill(22, 110, 58, 118, CubeAt({170, 80, 46}, 0, 0));
    return canvas;
}

// Wipe frame n (1 to 22): a fresh sheet drawn down from its clip over the board.
Canvas WipeFrame(int n)
{
    constexpr int kW = 190, kH = 250;
    Canvas canvas(kW, kH);
    // Integer scaling, so frame kSchoolFrontWipeFrames reaches the full 250 rows and earlier
    // frames cover a proportional part. Rows below bottom are left unpainted.
    const int bottom = n * kH / kSchoolFrontWipeFrames;
    canvas.Paint(0, 0, kW, bottom,
                 [&](int x, int y)
                 {
                     // The lowest 3 rows form the sheet's grey edge, and a ruled line falls every
                     // 20 rows below row 10.
                     if (y >= bottom - 3)
                         return static_cast<int>(CubeAt({190, 190, 185}, x, y));
                     if (y > 10 && y % 20 == 0)
                         return static_cast<int>(CubeAt({190, 205, 230}, x, y));
                     return static_cast<int>(kBoard);
                 });
    // The clip strip is painted last so it always covers the top 6 rows.
    canvas.Fill(0, 0, kW, 6, kBoardFrame);
    return canvas;
}

// The monitor the lesson's movie plays in: its screen is (80, 32) 320x208.
Canvas VideoStill()
{
    Canvas canvas(kScreenWidth, kScreenHeight);
    canvas.Paint(0, 0, kScreenWidth, 300,
                 [](int x, int y) {
                     return CubeAt(Mix({40, 50, 70}, {70, 80, 100}, y / 300.0), x, y);
                 });
    canvas.Paint(0, 300, kScreenWidth, kScreenHeight,
                 [](int x, int y) {
                     return CubeAt(Mix({130, 90, 56}, {90, 60, 36}, (y - 300) / 180.0), x, y);
                 });
    // The monitor's casing as a rounded rectangle of radius 12, lighter in its outer 3 pixels.
    canvas.Paint(60, 14, 420, 262,
                 [](int x, int y)
                 {
                     const double depth = RoundedDepth(x + 0.5, y + 0.5, 60, 14, 420, 262, 12);
                     if (depth < 0)
                         return -1;
                     return static_cast<int>(CubeAt(depth < 3 ? PaletteColour{220, 220, 215}
                                                              : PaletteColour{190, 190, 185},
                                                    x, y));
                 });
    canvas.Fill(74, 26, 406, 246, CubeAt({30, 30, 34}, 0, 0));
    // Every third row of the 320x208 screen is darker, which gives scan lines.
    canvas.Paint(
        80, 32, 400, 240,
        [](int x, int y) {
            return CubeAt(y % 3 == 0 ? PaletteColour{14, 20, 44} : PaletteColour{20, 30, 64}, x, y);
        });
    FillEllipse(canvas, 392, 254, 3, 3, Solid(kStampGreen));
    canvas.Fill(210, 262, 270, 300, CubeAt({170, 170, 165}, 0, 0));
    canvas.Fill(180, 296, 300, 306, CubeAt({150, 150, 145}, 0, 0));
    // A card beside it naming the lesson's film.
    canvas.Fill(448, 48, 616, 160, kBoard);
    canvas.Fill(448, 48, 616, 52, kRedInk);
    const Lettering style{2, 2, true};
    DrawTextCentred(canvas, "LESSON", 448, 616, 68, style, [](int, int, double) { return kNavy; });
    DrawTextCentred(canvas, "FILM", 448, 616, 96, style, [](int, int, double) { return kNavy; });
    DrawTextCentred(canvas, "WATCH AND LEARN", 448, 616, 132, Lettering{1, 1, false},
                    [](int, int, double) { return kBlackInk; });
    return canvas;
}

// --- The results page

// The report sheet on the desk: ruled under the heading and each row, a margin, three punched
// holes, and a double rule over the totals.
Canvas ResultsSheet()
{
    Canvas canvas(kScreenWidth, kScreenHeight);
    canvas.Paint(0, 0, kScreenWidth, kScreenHeight,
                 [](int x, int y)
                 {
                     const double grain = 0.5 + 0.25 * std::sin(y / 5.0 + std::sin(x / 40.0) * 3);
                     return CubeAt(Mix({150, 100, 60}, {100, 64, 38}, grain), x, y);
                 });
    canvas.Paint(150, 60, 590, 462,
                 [](int x, int y) { return ShadeAt(0.93 - 0.08 * (y - 60) / 400.0, x, y); });
    canvas.Fill(154, 462, 594, 466, CubeAt({60, 40, 24}, 0, 0));
    canvas.Fill(590, 64, 594, 466, CubeAt({60, 40, 24}, 0, 0));
    canvas.Fill(178, 60, 180, 462, CubeAt({230, 140, 140}, 0, 0));
    // CubeAt with coordinates (0, 0) gives one fixed index, so this rule colour is a single solid
    // index.
    const uint8_t rule = CubeAt({150, 170, 210}, 0, 0);
    canvas.Fill(186, 134, 570, 136, kNavy);
    for (int r = 0; r < 7; ++r)
    {
        // Seven row rules spaced 27.8 pixels apart under integer division. For example, r = 0, 1,
        // 2 give y = 158, 185, 213.
        const int y = 139 + r * 278 / 10 + 19;
        canvas.Fill(186, y, 570, y + 1, rule);
    }
    canvas.Fill(186, 380, 570, 381, kNavy);
    canvas.Fill(186, 383, 570, 384, kNavy);
    for (int y : {120, 260, 400})
        FillEllipse(canvas, 164, y, 5, 5, Cube({110, 72, 44}));
    // A clip holding the sheet.
    canvas.Fill(330, 50, 410, 64, CubeAt({170, 170, 180}, 0, 0));
    canvas.Fill(336, 54, 404, 60, CubeAt({120, 120, 130}, 0, 0));
    return canvas;
}

// A stamp, tilted a little: its word in a double frame, the ink worn in places.
Canvas Stamp(const std::string& word, uint8_t ink)
{
    constexpr int kW = 168, kH = 60;
    // The stamp is drawn upright first so that the tilt below can sample it.
    Canvas flat(kW, kH);
    flat.Paint(4, 6, kW - 4, kH - 6,
               [&](int x, int y)
               {
                   // The frame has two bands, depth 0 to 3 and 5 to 6.5, which leaves a gap
                   // between them.
                   const double depth = RoundedDepth(x + 0.5, y + 0.5, 4, 6, kW - 4, kH - 6, 6);
                   return (depth < 3 || (depth > 5 && depth < 6.5)) ? static_cast<int>(ink) : -1;
               });
    const Lettering style{4, 4, true};
    DrawTextCentred(flat, word, 0, kW, (kH - TextHeight(style)) / 2, style,
                    [&](int, int, double) { return ink; });
    Canvas canvas(kW, kH);
    // Each output pixel is rotated back by the tilt to find its source in flat. Sampling the
    // inverse this way leaves no holes.
    const double angle = -6.0 * kPi / 180, c = std::cos(angle), s = std::sin(angle);
    canvas.Paint(0, 0, kW, kH,
                 [&](int x, int y)
                 {
                     const double u = x + 0.5 - kW / 2.0, v = y + 0.5 - kH / 2.0;
                     const int fx = static_cast<int>(std::floor(c * u + s * v + kW / 2.0));
                     const int fy = static_cast<int>(std::floor(-s * u + c * v + kH / 2.0));
                     const uint8_t index = flat.At(fx, fy);
                     // Pixels whose source is index 0 (including those outside flat's area or
                     // inside the letters' gaps) stay transparent. So do pixels where Noise falls
                     // below 0.08, which gives the worn look.
                     if (index == 0 || Noise(x * 131 + y * 7, 17) < 0.08)
                         return -1;
                     return static_cast<int>(index);
                 });
    return canvas;
}

// --- The completed level's page

// The certificate: a green field in a double gold frame, gold corners and a rosette.
Canvas Certificate()
{
    Canvas canvas(kScreenWidth, kScreenHeight);
    canvas.Paint(0, 0, kScreenWidth, kScreenHeight,
                 [](int x, int y)
                 {
                     // A radial fade from the screen's centre, reaching the dark end 400 pixels
                     // out.
                     return CubeAt(
                         Mix({30, 80, 50}, {16, 46, 30}, std::hypot(x - 320.0, y - 240.0) / 400.0),
                         x, y);
                 });
    // Paints a band width pixels wide, inset pixels in from each screen edge. The shade brightens
    // from 0.4 at the band's outer edge toward 1 at its inner edge. The inside of the band returns
    // -1, so it is kept.
    const auto frame = [&](int inset, int width)
    {
        canvas.Paint(inset, inset, kScreenWidth - inset, kScreenHeight - inset,
                     [&](int x, int y)
                     {
                         const int edge =
                             std::min({x - inset, y - inset, kScreenWidth - inset - 1 - x,
                                       kScreenHeight - inset - 1 - y});
                         return edge < width
                                    ? static_cast<int>(ShadeAt(0.4 + 0.6 * edge / width, x, y))
                                    : -1;
                     });
    };
    frame(16, 8);
    frame(30, 2);
    // Each corner boss is shaded lightest at its centre and darker toward its 9-pixel rim.
    for (const Point& corner : {Point{40, 40}, Point{600, 40}, Point{40, 440}, Point{600, 440}})
        FillEllipse(
            canvas, corner.x, corner.y, 9, 9,
            [&](int x, int y)
            { return ShadeAt(0.9 - 0.5 * std::hypot(x - corner.x, y - corner.y) / 9, x, y); });
    // The rosette and its ribbons.
    FillPolygon(canvas, {{540, 420}, {556, 420}, {548, 462}, {532, 456}}, Solid(kStampRed));
    FillPolygon(canvas, {{568, 420}, {584, 420}, {592, 456}, {576, 462}}, Solid(kStampRed));
    // cos(12a) gives twelve light and dark lobes around the rosette. The plain centre is drawn
    // over it afterwards.
    FillEllipse(canvas, 562, 408, 34, 34,
                [](int x, int y)
                {
                    const double a = std::atan2(y - 408.0, x - 562.0);
                    return ShadeAt(0.55 + 0.4 * std::cos(a * 12), x, y);
                });
    FillEllipse(canvas, 562, 408, 20, 20,
                [](int x, int y)
                { return ShadeAt(1.0 - std::hypot(x - 562.0, y - 408.0) / 30.0, x, y); });
    const Lettering style{2, 2, true};
    // Lettering shades the text down each glyph, from full light at the top toward 0.6.
    DrawTextCentred(canvas, "CERTIFICATE", 0, kScreenWidth, 70, style,
                    [](int x, int y, double down) { return ShadeAt(1.0 - 0.4 * down, x, y); });
    canvas.Fill(200, 96, 440, 98, kGold);
    return canvas;
}

Canvas Tick()
{
    Canvas canvas(32, 32);
    DrawSegment(canvas, {5, 17}, {13, 26}, 5, [](int, int) { return kTickGreen; });
    DrawSegment(canvas, {13, 26}, {27, 5}, 5, [](int, int) { return kTickGreen; });
    // Outlined after both strokes so the outline surrounds the joined shape.
    canvas.Outline(kOutline);
    return canvas;
}

// --- Sounds

// The instructor's commentary: three notes rising from a pitch of the lesson and language.
std::vector<int16_t> Commentary(int level, int task, int language)
{
    // Level 0, task 0, language 0 gives 196 Hz. Each level raises the pitch by a quarter octave
    // (level 1 is about 233 Hz), each task adds 18 Hz and each language 5 Hz, so every lesson and
    // language sounds different.
    const double base = 196.0 * std::pow(2.0, level / 4.0) + 18.0 * task + 5.0 * language;
    std::vector<int16_t> samples;
    for (double step : {1.0, 1.25, 1.5})
    {
        // Ratios of 1, 1.25 and 1.5 give a rising major triad. Each note is 11025*3/20 = 1653
        // samples long.
        const std::vector<int16_t> note = SoftTone(base * step, kRate * 3 / 20, kRate, 8000, 128);
        samples.insert(samples.end(), note.begin(), note.end());
    }
    return samples;
}

void Add(std::vector<SchoolFrontFile>& files, const std::string& path, std::vector<uint8_t> bytes)
{
    files.push_back({path, std::move(bytes)});
}

} // namespace

Palette SchoolMenuPalette()
{
    // Near-black to near-white shades for the menus.
    return WithShades({20, 20, 24}, {240, 240, 236});
}

Palette SchoolResultsPalette()
{
    // Warm browns to cream shades for the report sheet.
    return WithShades({120, 100, 70}, {252, 246, 228});
}

Palette SchoolCompletePalette()
{
    // Brown to pale gold shades, used for the certificate's frame, corners and rosette.
    return WithShades({90, 60, 10}, {255, 232, 150});
}

std::vector<SchoolFrontFile> SchoolFrontGameFiles()
{
    std::vector<SchoolFrontFile> files;
    const std::string root = "RALLSCHL/";
    const Palette menus = SchoolMenuPalette();
    const Palette results = SchoolResultsPalette();
    const Palette complete = SchoolCompletePalette();
    // The same menu palette is written under both ini/schlpal.pal and palettes/cabin.pal.
    Add(files, root + "ini/schlpal.pal", FormatPaletteFile(menus));
    Add(files, root + "palettes/cabin.pal", FormatPaletteFile(menus));
    Add(files, root + "palettes/results.pal", FormatPaletteFile(results));
    Add(files, root + "palettes/complet.pal", FormatPaletteFile(complete));

    // The fonts: glyphs twice as tall as wide, in the palettes' shared inks.
    const struct
    {
        const char* name;
        uint8_t ink;
        bool outline;
    } fonts[] = {{"BLAKTIP", kBlackInk, false}, {"GREYTIP", kGreyInk, false},
                 {"REDTIP", kRedInk, false},    {"CO_BOLD", kNavy, false},
                 {"FATWRIT", kDarkInk, false},  {"COM_FONT", kGold, true}};
    for (const auto& font : fonts)
    {
        // Each font's colour comes from kNamed at its ink index, so the font's glyph colour
        // matches that palette entry in all three palettes.
        const PaletteColour c = kNamed[font.ink];
        FontStyle style{2, {c.red, c.green, c.blue}, font.outline, 1, font.ink, kOutline};
        Add(files, root + "fonts/" + font.name + ".FON", FormatFont(style));
    }

    const std::string menu = root + "images/MENU/";
    Add(files, menu + "RSBACK.BMP", Bmp(MenuBackdrop(), menus));
    Add(files, menu + "RSLOGO.BMP", Bmp(Logo(), menus));
    Add(files, menu + "VIDEO001.BMP", Bmp(VideoStill(), menus));
    Add(files, menu + "COM_BACK.BMP", Bmp(Certificate(), complete));
    Add(files, menu + "TICK.BMP", Bmp(Tick(), complete));
    for (int k = 0; k < kSchoolFrontAnimationFrames; ++k)
    {
        Add(files, menu + "FAN/FAN" + std::to_string(k) + ".BMP", Bmp(FanFrame(k), menus));
        Add(files, menu + "PLANT/PLANT" + std::to_string(k) + ".BMP", Bmp(PlantFrame(k), menus));
    }
    for (int n = 1; n <= kSchoolFrontWipeFrames; ++n)
    {
        char name[16];
        // Zero-pads to two digits. For example, n = 1 gives WIPE01.BMP.
        std::snprintf(name, sizeof name, "WIPE%02d.BMP", n);
        Add(files, menu + "WIPE/" + name, Bmp(WipeFrame(n), menus));
    }
    const std::string sheets = root + "images/RESULTS/";
    Add(files, sheets + "RESULTS.BMP", Bmp(ResultsSheet(), results));
    Add(files, sheets + "PASSFAIL/PASS.BMP", Bmp(Stamp("PASS", kStampGreen), results));
    Add(files, sheets + "PASSFAIL/FAIL.BMP", Bmp(Stamp("FAIL", kStampRed), results));

    const struct
    {
        const char* name;
        double hertz;
    } samples[] = {
        {"WHEEL", 392}, {"UPDOWN", 988}, {"TOGGLE", 1175}, {"SELECT", 1480}, {"BACK", 698}};
    // Each menu sound is kRate/10 = 1102 samples of a single tone.
    for (const auto& sample : samples)
        Add(files, root + "sounds/menu/" + sample.name + ".wav",
            FormatWaveFile(SoftTone(sample.hertz, kRate / 10, kRate, 9000, 128), kRate));
    // Level L has L + 3 tasks, so 3 + 4 + 5 = 12 lessons. Each gets one commentary per language,
    // numbered from 1.
    for (int level = 0; level < 3; ++level)
        for (int task = 0; task < level + 3; ++task)
            for (int language = 0; language < kLanguageCount; ++language)
                Add(files,
                    root + "AVI/" + kSchoolFrontLevelFolders[level] + "/" +
                        kLanguageDirectories[language] + "/" + std::to_string(task + 1) + ".wav",
                    FormatWaveFile(Commentary(level, task, language), kRate));
    return files;
}

std::vector<SchoolFrontFile> SchoolFrontMovieFiles()
{
    std::vector<SchoolFrontFile> files;
    // Beside the introduction movie's folder ("avi", as the installation writes it).
    for (int level = 0; level < 3; ++level)
        for (int task = 0; task < level + 3; ++task)
            Add(files,
                std::string("game/rallschl/avi/") + kSchoolFrontLevelFolders[level] + "/" +
                    std::to_string(task + 1) + ".avi",
                FormatAviFile(SchoolLessonMovie(level, task)));
    return files;
}

void WriteSchoolFront(InstallSummary& summary, const fs::path& gameDir, const fs::path& movieRoot)
{
    const std::vector<SchoolFrontFile> game = SchoolFrontGameFiles();
    const std::vector<SchoolFrontFile> movies = SchoolFrontMovieFiles();
    // Holds pointers into game and movies, which stay alive until both writes below return.
    std::vector<FileToWrite> targets, plain;
    for (const SchoolFrontFile& file : game)
        targets.push_back({gameDir / file.path, &file.bytes});
    // The movie player reads its files as they are.
    for (const SchoolFrontFile& file : movies)
        plain.push_back({movieRoot / file.path, &file.bytes});
    std::set<fs::path> made;
    // The set ensures each parent directory is made once. Every path is recorded in the summary
    // before any file is written.
    for (const std::vector<FileToWrite>* group : {&targets, &plain})
        for (const FileToWrite& target : *group)
        {
            if (made.insert(target.path.parent_path()).second)
                MakeDirectory(summary, target.path.parent_path());
            summary.files.push_back(target.path);
        }
    // Game files go through WriteDataFiles, while the movie files are written unchanged through
    // WriteFilesAtomically.
    WriteDataFiles(targets);
    WriteFilesAtomically(plain);
}

} // namespace datakit
