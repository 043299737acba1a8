#include "tools/datakit/hud_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <numeric>
#include <string>
#include <utility>

#include "tools/datakit/file_io.h"
#include "tools/datakit/frontend_paint.h"

namespace datakit
{

namespace
{

constexpr Rgb kPanel{24, 24, 28};

int32_t Fixed(double v, const char* what)
{
    const double scaled = std::round(v * 65536.0);
    if (!(scaled >= -2147483648.0 && scaled <= 2147483647.0))
        throw Error(std::string("cat's eye: the ") + what + " does not fit 16.16");
    return static_cast<int32_t>(scaled);
}

} // namespace

namespace
{
// The start's gantry as the race draws it, in units of the screen's height from its top left:
// a light's cell is stretched to three fifths of the screen's width and its whole height (0.8 x
// 1.0 on a 4:3 screen) and the go light to four fifths (1.0667 x 1.0). A dark housing across the
// top holds five round lamps; `lit` of them, from the left, shine in `lamp`, the rest are dark.
constexpr double kGantryWidth = 0.8;
constexpr int kGantryLamps = 5;

enum GantryInk : uint8_t
{
    kGantryClear = 0,
    kGantryLit = 1,
    kGantryShine = 2,
    kGantryDark = 3,
    kGantryHousing = 4,
    kGantryRim = 5,
};

uint8_t GantryAt(double x, double y, int lit)
{
    constexpr double kLeft = 0.03, kRight = kGantryWidth - 0.03, kTop = 0.07, kBottom = 0.29;
    constexpr double kLampY = (kTop + kBottom) / 2, kLampR = 0.064;
    // Two struts from the top hold it.
    if (y >= 0.02 && y < kTop && (std::abs(x - 0.2) < 0.012 || std::abs(x - 0.6) < 0.012))
        return kGantryHousing;
    // The housing, its ends rounded.
    const double r = (kBottom - kTop) / 2;
    const double ex = std::clamp(x, kLeft + r, kRight - r);
    const double d = std::hypot(x - ex, y - kLampY);
    if (d > r)
        return kGantryClear;
    if (d > r - 0.012)
        return kGantryRim;
    const double pitch = (kRight - kLeft) / kGantryLamps;
    const int lamp = std::clamp(static_cast<int>((x - kLeft) / pitch), 0, kGantryLamps - 1);
    const double lx = kLeft + pitch * (lamp + 0.5);
    const double l = std::hypot(x - lx, y - kLampY);
    if (l > kLampR)
        return kGantryHousing;
    if (l > kLampR - 0.01)
        return kGantryRim;
    if (lamp >= lit)
        return kGantryDark;
    // A highlight up and to the left of each lit lamp's middle.
    return std::hypot(x - lx + 0.02, y - kLampY + 0.02) < 0.028 ? kGantryShine : kGantryLit;
}

Image GantryImage(int width, int height, Rgb lamp, Rgb shine, Rgb dark,
                  const std::function<uint8_t(int, int)>& ink)
{
    Image image;
    image.width = width;
    image.height = height;
    image.bits = 8;
    image.colours = {kPanel, lamp, shine, dark, {34, 34, 38}, {10, 10, 12}};
    image.pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.pixels[static_cast<size_t>(y) * width + x] = ink(x, y);
    return image;
}
} // namespace

Image StartLightsImage()
{
    // Each cell the gantry with as many lamps lit as lights are left.
    return GantryImage(kStartLightsWidth, kStartLightsHeight, {235, 28, 20}, {255, 190, 170},
                       {60, 10, 8},
                       [](int x, int y)
                       {
                           for (int n = 0; n < kStartLights; ++n)
                           {
                               const StartLightCell& cell = kStartLightCells[n];
                               if (x < cell.x || x >= cell.x + cell.width)
                                   continue;
                               const double gx = (x - cell.x + 0.5) / cell.width * kGantryWidth;
                               const double gy = (y + 0.5) / kStartLightsHeight;
                               return GantryAt(gx, gy, n + 1);
                           }
                           return uint8_t{kGantryClear};
                       });
}

Image GoLightImage()
{
    // The same gantry as the lights, every lamp green: drawn four fifths wide, it is the lights'
    // size in the middle three quarters.
    constexpr int kSize = 128;
    return GantryImage(kSize, kSize, {40, 220, 60}, {200, 255, 200}, {10, 50, 14},
                       [](int x, int y)
                       {
                           const double gx =
                               (x + 0.5) / kSize * kGantryWidth * 4 / 3 - kGantryWidth / 6;
                           return GantryAt(gx, (y + 0.5) / kSize, kGantryLamps);
                       });
}

std::vector<uint8_t> FormatCatsEyes(const std::vector<CatsEye>& eyes)
{
    std::vector<uint8_t> out;
    out.reserve(eyes.size() * kCatsEyeRecordSize);
    for (const CatsEye& e : eyes)
    {
        for (auto [v, what] : {std::pair{e.x, "x"},
                               {e.y, "y"},
                               {e.z, "z"},
                               {e.dirX, "dirX"},
                               {e.dirY, "dirY"},
                               {e.dirZ, "dirZ"}})
            AppendLittleEndian(out, static_cast<uint32_t>(Fixed(v, what)), 4);
        out.push_back(e.split ? 1 : 0);
        out.push_back(e.noPlace ? 1 : 0);
        AppendLittleEndian(out, e.order, 2);
    }
    return out;
}

std::vector<CatsEye> DemoCatsEyes()
{
    return CatsEyesAlong(DemoRoad());
}

std::vector<CatsEye> CatsEyesAlong(const StageRoad& road)
{
    std::vector<CatsEye> eyes;
    for (double z = kDemoCatsEyeFirstZ; z <= road.finish + 1e-9; z += kDemoCatsEyeStep)
    {
        const StagePoint p = road.CentreLine(z);
        CatsEye e;
        e.x = p.x;
        e.y = p.y;
        e.z = p.z;
        e.dirX = p.dx;
        e.dirY = 0.0;
        e.dirZ = p.dz;
        // The start and the finish are split points too: split 0 and split 8.
        e.split = eyes.empty() || std::abs(z - road.finish) < 1e-9;
        for (double split : road.splits)
            e.split = e.split || std::abs(z - split) < 1e-9;
        e.order = static_cast<uint16_t>(eyes.size());
        eyes.push_back(e);
    }
    return eyes;
}

int32_t CatsEyeIndexAt(double z)
{
    return static_cast<int32_t>(std::lround((z - kDemoCatsEyeFirstZ) / kDemoCatsEyeStep));
}

std::vector<uint8_t> FormatCatsEyeTimes(const CatsEyeTimes& times)
{
    std::vector<uint8_t> out;
    out.reserve(kCatsEyeTimesSize);
    AppendLittleEndian(out, times.fast, 4);
    AppendLittleEndian(out, times.slow, 4);
    for (uint32_t split : times.splits)
        AppendLittleEndian(out, split, 4);
    AppendLittleEndian(out, 0, 4);
    AppendLittleEndian(out, times.mid, 4);
    return out;
}

namespace
{

// The lengths of the road's centre line from the cars' start to each of `tos`, in steps of 0.5
// along z: one walk up the road, each length summed over the same steps in the same order as a
// walk of its own would sum it.
template <size_t N>
std::array<double, N> LengthsTo(const StageRoad& road, const std::array<double, N>& tos)
{
    constexpr double kStep = 0.5;
    std::array<size_t, N> order;
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return tos[a] < tos[b]; });
    std::array<double, N> lengths{};
    double length = 0.0, z = road.StartZ();
    StagePoint a = road.CentreLine(z);
    for (size_t i : order)
    {
        const double to = tos[i];
        // The whole steps short of it, which the farther ones take too.
        for (; z + kStep < to; z += kStep)
        {
            const StagePoint b = road.CentreLine(z + kStep);
            length += std::hypot(b.x - a.x, b.z - a.z);
            a = b;
        }
        lengths[i] = length;
        if (z < to)
        {
            const StagePoint b = road.CentreLine(to);
            lengths[i] += std::hypot(b.x - a.x, b.z - a.z);
        }
    }
    return lengths;
}

double LengthTo(const StageRoad& road, double to)
{
    return LengthsTo<1>(road, {to})[0];
}

} // namespace

CatsEyeTimes CatsEyeTimesAlong(const StageRoad& road, uint32_t fast)
{
    static_assert(kStageSplits + 2 == kCatsEyeSplitTimes, "the start, the splits, the finish");
    const auto hundredths = [](double t) { return static_cast<uint32_t>(std::lround(t)); };
    CatsEyeTimes times;
    times.fast = fast;
    times.mid = hundredths(1.35 * fast);
    times.slow = hundredths(1.8 * fast);
    const double start = std::min<double>(kStandingStartTime, fast);
    std::array<double, kStageSplits + 1> ends;
    std::copy(road.splits.begin(), road.splits.end(), ends.begin());
    ends[kStageSplits] = road.finish;
    const std::array<double, kStageSplits + 1> along = LengthsTo(road, ends);
    const double whole = along[kStageSplits];
    for (size_t k = 0; k < road.splits.size(); ++k)
        times.splits[k + 1] = hundredths(start + (fast - start) * along[k] / whole);
    times.splits[kCatsEyeSplitTimes - 1] = fast;
    return times;
}

CatsEyeTimes CatsEyeTimesFor(const StageRoad& road, int difficulty)
{
    if (difficulty < 0 || difficulty >= kCatsEyeDifficulties)
        throw Error("no difficulty " + std::to_string(difficulty));
    static const double demoLength = LengthTo(DemoRoad(), DemoRoad().finish);
    const double scale = LengthTo(road, road.finish) / demoLength;
    return CatsEyeTimesAlong(
        road, static_cast<uint32_t>(std::lround(kDemoFastTimes[difficulty] * scale)));
}

CatsEyeTimes DemoCatsEyeTimes(int difficulty)
{
    return CatsEyeTimesFor(DemoRoad(), difficulty);
}

} // namespace datakit

// The on-screen display's pictures.

namespace datakit
{

namespace
{

constexpr double kPi = std::numbers::pi;

enum Hue
{
    kRed,
    kGreen,
    kBlue,
    kAmber,
    kTeal,
    kPurple,
    kOrange,
    kHueCount
};
constexpr PaletteColour kHueColours[kHueCount] = {{210, 40, 36},  {40, 180, 70},  {50, 100, 220},
                                                  {230, 170, 30}, {30, 170, 170}, {140, 70, 200},
                                                  {240, 110, 30}};

// The colour patches, stretched by the game over what they colour: the standings' rows take the
// dark greys, the player's row the green or the red one.
enum PatchColour
{
    kPatchWhite,
    kPatchRed,
    kPatchGreen,
    kPatchBlue,
    kPatchBlack,
    kPatchGrey,
    kPatchGrey2,
    kPatchCount
};
constexpr PaletteColour kPatchColours[kPatchCount] = {{255, 255, 255}, {220, 32, 32}, {32, 200, 64},
                                                      {40, 80, 220},   {16, 16, 16},  {52, 52, 58},
                                                      {80, 80, 88}};

constexpr int kGreySteps = 64;
constexpr int kHueSteps = 16;

// The display's colour table and its ramps: after the transparent entry 0 a grey ramp from
// near black to white, a ramp per hue from dark through the hue to a light tint, then the
// patches' colours. No entry but 0 is black, so none matches the colour key.
struct OsdColours
{
    Palette palette{};
    Ramp grey;
    Ramp hue[kHueCount];
    uint8_t patch[kPatchCount] = {};

    // The grey at t (0 near black .. 1 white), undithered and dithered.
    uint8_t Grey(double t) const
    {
        const double at = std::clamp(t, 0.0, 1.0) * (grey.entries.size() - 1);
        return grey.entries[static_cast<size_t>(std::lround(at))];
    }
    uint8_t Grey(double t, int x, int y) const { return grey.Pick(t, x, y); }
};

const OsdColours& Colours()
{
    static const OsdColours colours = []
    {
        OsdColours c;
        c.palette.fill({0, 0, 0});
        int next = 1;
        const auto add = [&](const std::vector<PaletteColour>& stops, int steps)
        {
            Ramp ramp;
            for (int i = 0; i < steps; ++i)
            {
                c.palette[next] = Along(stops, i / (steps - 1.0));
                ramp.entries.push_back(static_cast<uint8_t>(next++));
            }
            return ramp;
        };
        c.grey = add({{20, 20, 22}, {255, 255, 255}}, kGreySteps);
        for (int h = 0; h < kHueCount; ++h)
        {
            const PaletteColour hue = kHueColours[h];
            c.hue[h] =
                add({Mix({16, 16, 18}, hue, 0.3), hue, Mix(hue, {255, 255, 255}, 0.55)}, kHueSteps);
        }
        for (int p = 0; p < kPatchCount; ++p)
        {
            c.palette[next] = kPatchColours[p];
            c.patch[p] = static_cast<uint8_t>(next++);
        }
        return c;
    }();
    return colours;
}

Image ToOsdImage(const Canvas& canvas)
{
    return canvas.ToImage(Colours().palette);
}

// The frame's bars across their width, t from 0 at one edge to 1 at the other: light along the
// middle, darker at the edges, so that a bar reads as rounded whichever way it runs.
double BarShade(double t)
{
    return 0.45 + 0.5 * std::sin(kPi * std::clamp(t, 0.0, 1.0));
}

// A picture of the size whose pixel (x, y) takes shade(x + 0.5, y + 0.5): a grey from 0 to 1,
// or below 0 for a transparent one.
template <class Shade> Image GreyPicture(int width, int height, Shade&& shade)
{
    const OsdColours& c = Colours();
    Canvas canvas(width, height);
    canvas.Paint(0, 0, width, height,
                 [&](int x, int y) -> int
                 {
                     const double t = shade(x + 0.5, y + 0.5);
                     return t < 0 ? -1 : c.Grey(t);
                 });
    return ToOsdImage(canvas);
}

// A marker: a lit ball of the hue with a dark rim, on transparent.
Image Spot(Hue hue)
{
    const Ramp& ramp = Colours().hue[hue];
    Canvas canvas(32, 32);
    constexpr double kCentre = 16.0, kRadius = 13.0;
    canvas.Paint(0, 0, 32, 32,
                 [&](int x, int y) -> int
                 {
                     const double dx = (x + 0.5 - kCentre) / kRadius,
                                  dy = (y + 0.5 - kCentre) / kRadius;
                     const double d = std::sqrt(dx * dx + dy * dy);
                     if (d > 1.0)
                         return -1;
                     if (d > 0.88)
                         return ramp.Dark();
                     const double lit = Lit(dx, dy, std::sqrt(std::max(0.0, 1.0 - d * d)));
                     return ramp.Pick(0.3 + 0.7 * lit, x, y);
                 });
    return ToOsdImage(canvas);
}

// The game stretches the patch's first texel over what it colours; the texels around it are
// the same colour, so that a filtered stretch stays flat to its edges.
constexpr int kPatchSize = 8;

Image Patch(PatchColour patch)
{
    Canvas canvas(kPatchSize, kPatchSize, Colours().patch[patch]);
    return ToOsdImage(canvas);
}

// Lettering in the built-in glyphs' 5 x 7 inks fitted to the box (x0, y0, w, h): a character
// is 6 columns (its 5 and a gap), the last gap left off, and 7 rows. A pixel takes the ink when a
// quarter of it or more lies on a glyph, so that strokes thinner than a pixel stay visible.
void FitText(Canvas& canvas, const std::string& text, double x0, double y0, double w, double h,
             uint8_t ink)
{
    const int columns = 6 * static_cast<int>(text.size()) - 1;
    if (columns <= 0 || w <= 0 || h <= 0)
        return;
    constexpr int kSamples = 4;
    for (int py = static_cast<int>(std::floor(y0)); py < std::ceil(y0 + h); ++py)
        for (int px = static_cast<int>(std::floor(x0)); px < std::ceil(x0 + w); ++px)
        {
            int hits = 0;
            for (int j = 0; j < kSamples; ++j)
                for (int i = 0; i < kSamples; ++i)
                {
                    const double gx = (px + (i + 0.5) / kSamples - x0) / w * columns;
                    const double gy = (py + (j + 0.5) / kSamples - y0) / h * 7;
                    if (gx < 0 || gy < 0 || gx >= columns || gy >= 7)
                        continue;
                    const int column = static_cast<int>(gx);
                    if (column % 6 == 5)
                        continue;
                    // The inks of the built-in cells lie in their columns 1 to 5.
                    if (GlyphPixel(static_cast<unsigned char>(text[column / 6]), column % 6 + 1,
                                   static_cast<int>(gy)))
                        ++hits;
                }
            if (hits * 4 >= kSamples * kSamples)
                canvas.Set(px, py, ink);
        }
}

// The same light lettering with a dark rim, stamped over the canvas.
void RimmedText(Canvas& canvas, const std::string& text, double x0, double y0, double w, double h)
{
    const OsdColours& c = Colours();
    Canvas letters(canvas.Width(), canvas.Height());
    FitText(letters, text, x0, y0, w, h, c.Grey(0.97));
    letters.Outline(c.Grey(0.0));
    canvas.Stamp(letters, 0, 0);
}

// A car make's badge: one of four shapes in a hue, the pair different for every make. It is the
// plate a standings row prints its rival's name on, so it is dark and bears no lettering.
Image Badge(int index)
{
    const int badge = index < 30 ? index - 10 : index - 18;
    const Ramp& ramp = Colours().hue[badge % kHueCount];
    const int shape = (badge + 2 * (badge / kHueCount)) % 4;
    constexpr double W = kOsdBadgeWidth, H = kOsdBadgeHeight;
    const auto inside = [shape](double x, double y)
    {
        if (x < 1 || y < 1 || x > W - 1 || y > H - 1)
            return false;
        switch (shape)
        {
            case 0: // rounded
                return RoundedDepth(x, y, 1, 1, W - 1, H - 1, 5) >= 0;
            case 1: // oval
            {
                const double u = (x - W / 2) / (W / 2 - 1), v = (y - H / 2) / (H / 2 - 1);
                return u * u + v * v <= 1.0;
            }
            case 2: // slanted
                return x >= 1 + 0.35 * (H - y) && x <= W - 1 - 0.35 * y;
            default: // pointed at both ends
                return std::abs(x - W / 2) <= W / 2 - 1 - 0.8 * std::abs(y - H / 2);
        }
    };
    Canvas canvas(kOsdBadgeWidth, kOsdBadgeHeight);
    canvas.Paint(0, 0, kOsdBadgeWidth, kOsdBadgeHeight,
                 [&](int x, int y) -> int
                 {
                     const double cx = x + 0.5, cy = y + 0.5;
                     if (!inside(cx, cy))
                         return -1;
                     if (!inside(cx - 1, cy) || !inside(cx + 1, cy) || !inside(cx, cy - 1) ||
                         !inside(cx, cy + 1))
                         return ramp.Dark();
                     return ramp.Pick(0.2 + 0.25 * (1.0 - cy / H), x, y);
                 });
    return ToOsdImage(canvas);
}

} // namespace

bool IsOsdBadge(int index)
{
    return (index >= 10 && index <= 21) || index == 30 || index == 31;
}

const Palette& OsdPalette()
{
    return Colours().palette;
}

Image OsdCommonImage(int index)
{
    if (index < 0 || index >= kOsdCommonImages)
        throw Error("no display picture " + std::to_string(index));
    if (IsOsdBadge(index))
        return Badge(index);
    const std::string name = kOsdCommonNames[index];
    const double quarter = 0.25; // of the bars' 4 pixels
    if (name == "hbar")
        return GreyPicture(4, 4, [&](double, double y) { return BarShade(y * quarter); });
    if (name == "greybar")
        return GreyPicture(4, 4, [&](double, double y) { return 0.5 * BarShade(y * quarter); });
    if (name == "verbar")
        return GreyPicture(4, 4, [&](double x, double) { return BarShade(x * quarter); });
    // The corner joins the panel's top bar (to its right) and its left edge (below it): a
    // quarter of a ring about its bottom right corner.
    if (name == "tlc")
        return GreyPicture(4, 4,
                           [&](double x, double y)
                           {
                               const double d = std::hypot(4 - x, 4 - y);
                               return d > 4 ? -1.0 : BarShade(1 - d * quarter);
                           });
    // The bottom curve takes the left edge (at its top left) round to the bottom line (at its
    // bottom right): a quarter of a ring 4 wide about its top right corner.
    if (name == "curve")
        return GreyPicture(16, 16,
                           [&](double x, double y)
                           {
                               const double d = std::hypot(16 - x, y);
                               return d < 12 || d > 16 ? -1.0 : BarShade((16 - d) * quarter);
                           });
    // The progress bar's cap over its two rails, its upper corners rounded off.
    if (name == "pbartop")
        return GreyPicture(16, 4,
                           [&](double x, double y)
                           {
                               if (y < 1 && (x < 1 || x > 15))
                                   return -1.0;
                               return BarShade(y * quarter);
                           });
    // The ends of a bar, rounded on the left (hbarend) or the right (hbarend2).
    if (name == "hbarend" || name == "hbarend2")
    {
        const bool right = name == "hbarend2";
        return GreyPicture(4, 4,
                           [&](double x, double y)
                           {
                               const double along = right ? x : 4 - x;
                               if (along > 2 && std::hypot(along - 2, y - 2) > 2)
                                   return -1.0;
                               return BarShade(y * quarter);
                           });
    }
    if (name == "redspot")
        return Spot(kRed);
    if (name == "greenspot")
        return Spot(kGreen);
    // A red arrow pointing down.
    if (name == "redarra")
    {
        const Ramp& red = Colours().hue[kRed];
        Canvas canvas(16, 16);
        const std::vector<Point> arrow = {{5, 1},  {11, 1}, {11, 8}, {15, 8},
                                          {8, 15}, {1, 8},  {5, 8}};
        canvas.Paint(0, 0, 16, 16,
                     [&](int x, int y) -> int
                     { return InPolygon(arrow, x + 0.5, y + 0.5) ? red.Pick(0.6, x, y) : -1; });
        canvas.Outline(red.Dark());
        return ToOsdImage(canvas);
    }
    const std::pair<const char*, PatchColour> patches[] = {
        {"white", kPatchWhite}, {"red", kPatchRed},   {"green", kPatchGreen}, {"blue", kPatchBlue},
        {"black", kPatchBlack}, {"grey", kPatchGrey}, {"grey2", kPatchGrey2}};
    for (const auto& [patchName, patch] : patches)
        if (name == patchName)
            return Patch(patch);
    throw Error("no drawing for the display picture " + name);
}

namespace
{

bool InRect(const OsdRect& r, double x, double y)
{
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// Draws each pixel of the piece's source rectangle as shade(x, y) gives it at the piece's
// destination on the screen (pixel centres); 0 is transparent.
template <class Shade> void DrawPiece(Canvas& canvas, const OsdPair& pair, Shade&& shade)
{
    for (int v = 0; v < pair.src.h; ++v)
        for (int u = 0; u < pair.src.w; ++u)
            canvas.Set(pair.src.x + u, pair.src.y + v,
                       shade(pair.dst.x + u * pair.dst.w / static_cast<double>(pair.src.w) + 0.5,
                             pair.dst.y + v * pair.dst.h / static_cast<double>(pair.src.h) + 0.5));
}

// The Modern cluster as it stands on the screen. The backplate and the strip make one dark
// panel with a light rim and rounded outer corners; the rev bar's track runs over it. Each rev
// segment is a bar across the track through the centre of its rectangle, the track's direction
// there taken from the neighbouring segments' centres, about 0.6 of the way to them thick.
class ModernCluster
{
public:
    explicit ModernCluster(const OsdModernLayout& layout) : layout_(layout)
    {
        const OsdRect& plate = layout.pairs[0].dst;
        corner_ = std::max(2.0, plate.h / 10.0);
        for (const OsdRect& r : {layout.pairs[0].dst, layout.pairs[1].dst})
            for (const auto [cx, cy, sx, sy] :
                 {std::array<double, 4>{double(r.x), double(r.y), 1, 1},
                  {double(r.x + r.w), double(r.y), -1, 1},
                  {double(r.x), double(r.y + r.h), 1, -1},
                  {double(r.x + r.w), double(r.y + r.h), -1, -1}})
            {
                // A corner of the panel's outline that turns outwards.
                if (!InPlates(cx - sx * 0.5, cy - sy * 0.5) &&
                    !InPlates(cx - sx * 0.5, cy + sy * 0.5) &&
                    !InPlates(cx + sx * 0.5, cy - sy * 0.5))
                    corners_.push_back({cx + sx * corner_, cy + sy * corner_, sx, sy});
            }
        top_ = std::min(layout.pairs[0].dst.y, layout.pairs[1].dst.y);
        bottom_ = std::max(plate.y + plate.h, layout.pairs[1].dst.y + layout.pairs[1].dst.h);
        Point centres[kOsdRevSegments];
        for (int k = 0; k < kOsdRevSegments; ++k)
        {
            const OsdRect& r = layout.pairs[kOsdFirstSegment + k].dst;
            centres[k] = {r.x + r.w / 2.0, r.y + r.h / 2.0};
        }
        for (int k = 0; k < kOsdRevSegments; ++k)
        {
            const Point before = centres[std::max(0, k - 1)];
            const Point after = centres[std::min(kOsdRevSegments - 1, k + 1)];
            double dx = after.x - before.x, dy = after.y - before.y;
            const double length = std::hypot(dx, dy);
            dx /= length, dy /= length;
            double gap = 1e9;
            for (int n : {k - 1, k + 1})
                if (n >= 0 && n < kOsdRevSegments)
                    gap = std::min(gap, std::abs((centres[n].x - centres[k].x) * dx +
                                                 (centres[n].y - centres[k].y) * dy));
            bars_[k] = {centres[k], dx, dy, std::max(1.0, 0.3 * gap)};
        }
    }

    // The panel's pixel at a screen point: rim, track or plate.
    int Panel(double x, double y) const
    {
        const OsdColours& c = Colours();
        if (!InPanel(x, y))
            return 0;
        if (!InPanel(x - 1, y) || !InPanel(x + 1, y) || !InPanel(x, y - 1) || !InPanel(x, y + 1))
            return c.Grey(0.45);
        for (int k = 0; k < kOsdRevSegments; ++k)
            if (InBar(k, x, y))
                return c.Grey(0.22);
        return c.Grey(0.13 - 0.06 * (y - top_) / (bottom_ - top_), static_cast<int>(x),
                      static_cast<int>(y));
    }

    // Segment k's (0 to 14) pixel: light, brightest along the bar's middle.
    int Segment(int k, double x, double y) const
    {
        if (!InBar(k, x, y))
            return 0;
        const Bar& bar = bars_[k];
        const double off = std::abs((x - bar.centre.x) * bar.dx + (y - bar.centre.y) * bar.dy);
        return Colours().Grey(0.78 + 0.22 * (1.0 - off / bar.half));
    }

private:
    struct Bar
    {
        Point centre;
        double dx, dy; // along the track
        double half;   // half the thickness along it
    };
    struct Corner
    {
        double cx, cy; // the rounding's centre
        double sx, sy; // towards the panel's inside
    };

    bool InPlates(double x, double y) const
    {
        return InRect(layout_.pairs[0].dst, x, y) || InRect(layout_.pairs[1].dst, x, y);
    }
    bool InPanel(double x, double y) const
    {
        if (!InPlates(x, y))
            return false;
        for (const Corner& k : corners_)
            if ((x - k.cx) * k.sx < 0 && (y - k.cy) * k.sy < 0 &&
                std::hypot(x - k.cx, y - k.cy) > corner_)
                return false;
        return true;
    }
    bool InBar(int k, double x, double y) const
    {
        const Bar& bar = bars_[k];
        return InRect(layout_.pairs[kOsdFirstSegment + k].dst, x, y) &&
               std::abs((x - bar.centre.x) * bar.dx + (y - bar.centre.y) * bar.dy) <= bar.half;
    }

    const OsdModernLayout& layout_;
    double corner_ = 2;
    std::vector<Corner> corners_;
    double top_ = 0, bottom_ = 1;
    Bar bars_[kOsdRevSegments];
};

// The Classic cluster as it stands on the screen: panel a is the rev dial, the part of its
// rectangle within an arc about the needle's pivot, with a scale of ticks (red at the top of
// the range) inside the arc; panels b and c are plain dark panels. All three leave the drum's
// window open, which is a dark drum shaded round.
class ClassicCluster
{
public:
    explicit ClassicCluster(const OsdClassicLayout& layout) : layout_(layout)
    {
        scale_ = layout.screenHeight / 480.0;
        pivotX_ = layout.screenWidth * 578.0 / 640.0;
        pivotY_ = layout.screenHeight * 804.0 / 480.0;
        // The needle reaches from 804 - 483 to 804 - 419 below its pivot at 640x480.
        tip_ = 385.0 * scale_;
        outer_ = tip_ + 6.0 * scale_;
        top_ = std::min({layout.a.dst.y, layout.b.dst.y, layout.c.dst.y});
        bottom_ = std::max({layout.a.dst.y + layout.a.dst.h, layout.b.dst.y + layout.b.dst.h,
                            layout.c.dst.y + layout.c.dst.h});
    }

    int Panel(double x, double y) const
    {
        const OsdColours& c = Colours();
        if (!InPanel(x, y))
            return 0;
        if (!InPanel(x - 1, y) || !InPanel(x + 1, y) || !InPanel(x, y - 1) || !InPanel(x, y + 1))
            return c.Grey(0.45);
        if (InDial(x, y))
        {
            const double r = std::hypot(x - pivotX_, y - pivotY_);
            const double degrees = std::atan2(x - pivotX_, pivotY_ - y) * 180.0 / kPi;
            const double step = std::abs(std::remainder(degrees, 10.0)) < 1.25 ? 10.0 : 2.5;
            const double off = std::abs(std::remainder(degrees, step)) * kPi / 180.0 * r;
            const double length = (step == 10.0 ? 18.0 : 10.0) * scale_;
            if (r <= tip_ - scale_ && r >= tip_ - length && off <= 0.75 * std::max(1.0, scale_))
                return degrees >= -1.0 ? Colours().hue[kRed].Pick(0.7, int(x), int(y))
                                       : c.Grey(0.85);
        }
        return c.Grey(0.13 - 0.06 * (y - top_) / (bottom_ - top_), static_cast<int>(x),
                      static_cast<int>(y));
    }

    int Window(double x, double y) const
    {
        const OsdRect& w = layout_.window.dst;
        if (!InRect(w, x, y))
            return 0;
        return Colours().Grey(0.04 + 0.2 * std::sin(kPi * (y - w.y) / w.h), static_cast<int>(x),
                              static_cast<int>(y));
    }

private:
    bool InDial(double x, double y) const
    {
        return InRect(layout_.a.dst, x, y) && std::hypot(x - pivotX_, y - pivotY_) <= outer_;
    }
    bool InPanel(double x, double y) const
    {
        return (InDial(x, y) || InRect(layout_.b.dst, x, y) || InRect(layout_.c.dst, x, y)) &&
               !InRect(layout_.window.dst, x, y);
    }

    const OsdClassicLayout& layout_;
    double scale_ = 1, pivotX_ = 0, pivotY_ = 0, tip_ = 0, outer_ = 0;
    int top_ = 0, bottom_ = 1;
};

int Right(const OsdRect& r)
{
    return r.x + r.w;
}
int Bottom(const OsdRect& r)
{
    return r.y + r.h;
}

// A pace-note arrow: a stroke from the tile's foot turning right by `turn` degrees on a bend of
// `radius` (0: a sharp corner), with a head at its end, fitted into the tile with a margin and
// rimmed in dark grey.
Canvas Arrow(double turn, double radius)
{
    constexpr double kWidth = 9.0, kLead = 18.0, kExit = 10.0;
    std::vector<Point> path = {{0, 0}};
    double heading = 0; // radians clockwise from straight up
    Point at{0, 0};
    const auto ahead = [&](double length)
    {
        at = {at.x + length * std::sin(heading), at.y - length * std::cos(heading)};
        path.push_back(at);
    };
    ahead(kLead);
    const double sweep = turn * kPi / 180.0;
    if (radius <= 0)
        heading += sweep;
    else
        for (int n = 0, steps = static_cast<int>(std::ceil(turn / 5.0)); n < steps; ++n)
        {
            const double step = sweep / steps;
            heading += step / 2;
            ahead(2 * radius * std::sin(step / 2));
            heading += step / 2;
        }
    ahead(kExit);
    const double fx = std::sin(heading), fy = -std::cos(heading); // forward
    const double head = 1.3 * kWidth, half = 1.25 * kWidth;
    std::vector<Point> tip = {{at.x + fx * head, at.y + fy * head},
                              {at.x - fy * half, at.y + fx * half},
                              {at.x + fy * half, at.y - fx * half}};
    // Fit the whole arrow, stroke and head, into the tile.
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const std::vector<Point>* points : {&path, &tip})
        for (const Point& p : *points)
            x0 = std::min(x0, p.x - kWidth / 2), x1 = std::max(x1, p.x + kWidth / 2),
            y0 = std::min(y0, p.y - kWidth / 2), y1 = std::max(y1, p.y + kWidth / 2);
    const double room = kArrowTileSize - 10.0;
    const double fit = std::min(1.0, room / std::max(x1 - x0, y1 - y0));
    const double ox = kArrowTileSize / 2.0 - fit * (x0 + x1) / 2,
                 oy = kArrowTileSize / 2.0 - fit * (y0 + y1) / 2;
    for (std::vector<Point>* points : {&path, &tip})
        for (Point& p : *points)
            p = {ox + fit * p.x, oy + fit * p.y};

    const OsdColours& c = Colours();
    Canvas canvas(kArrowTileSize, kArrowTileSize);
    const auto ink = [&](int x, int y) { return c.Grey(0.8 + 0.2 * (1.0 - y / 64.0), x, y); };
    for (size_t n = 1; n < path.size(); ++n)
        DrawSegment(canvas, path[n - 1], path[n], kWidth * fit, ink);
    canvas.Paint(0, 0, kArrowTileSize, kArrowTileSize,
                 [&](int x, int y) { return InPolygon(tip, x + 0.5, y + 0.5) ? ink(x, y) : -1; });
    canvas.Outline(c.Grey(0.0));
    return canvas;
}

} // namespace

Image OsdModernImage(const OsdModernLayout& layout)
{
    for (const OsdPair& pair : layout.pairs)
        if (pair.src.x < 0 || pair.src.y < 0 || Right(pair.src) > layout.width ||
            Bottom(pair.src) > layout.height || pair.src.w <= 0 || pair.src.h <= 0)
            throw Error(std::string("the cluster texture ") + layout.file +
                        " cannot hold its pieces");
    const ModernCluster cluster(layout);
    Canvas canvas(layout.width, layout.height);
    for (int k = 0; k < 2; ++k)
        DrawPiece(canvas, layout.pairs[k], [&](double x, double y) { return cluster.Panel(x, y); });
    // The labels lettered in light grey to fill their rectangles.
    const char* const labels[] = {"MPH", "KM/H"};
    for (int k = 0; k < 2; ++k)
    {
        const OsdRect& r = layout.pairs[2 + k].src;
        canvas.Fill(r.x, r.y, Right(r), Bottom(r), 0);
        FitText(canvas, labels[k], r.x, r.y, r.w, r.h, Colours().Grey(0.85));
    }
    for (int k = 0; k < kOsdRevSegments; ++k)
        DrawPiece(canvas, layout.pairs[kOsdFirstSegment + k],
                  [&](double x, double y) { return cluster.Segment(k, x, y); });
    return ToOsdImage(canvas);
}

Image OsdClassicPanelImage(const OsdClassicLayout& layout, char panel)
{
    std::vector<const OsdPair*> pieces;
    if (panel == 'a')
        pieces = {&layout.a};
    else if (panel == 'b')
        pieces = {&layout.b};
    else if (panel == 'c')
        pieces = {&layout.c, &layout.window};
    else
        throw Error(std::string("no Classic panel ") + panel);
    int width = 1, height = 1;
    for (const OsdPair* pair : pieces)
        width = std::max(width, Right(pair->src)), height = std::max(height, Bottom(pair->src));
    const ClassicCluster cluster(layout);
    Canvas canvas(width, height);
    for (const OsdPair* pair : pieces)
        DrawPiece(canvas, *pair,
                  [&](double x, double y)
                  { return pair == &layout.window ? cluster.Window(x, y) : cluster.Panel(x, y); });
    return ToOsdImage(canvas);
}

Image ClassicNeedleImage()
{
    // Two pixels wide at the tip (the top), the full four at the foot.
    return GreyPicture(4, 64,
                       [](double x, double y)
                       {
                           const double half = 0.7 + 1.3 * y / 64.0, off = std::abs(x - 2.0);
                           return off > half ? -1.0 : 0.75 + 0.25 * (1.0 - off / 2.0);
                       });
}

Image ClassicNumeralImage(int k)
{
    if (k < 1 || k > kClassicNumerals)
        throw Error("no drum numeral " + std::to_string(k));
    const std::string text = std::to_string(10 * (k - 1));
    const int columns = 6 * static_cast<int>(text.size()) - 1;
    // Twice the glyphs' size, the three-figure ones narrowed to keep within the picture.
    const double w = columns * std::min(2.0, 28.0 / columns);
    Canvas canvas(32, 32);
    RimmedText(canvas, text, std::round((32 - w) / 2), 9, w, 14);
    return ToOsdImage(canvas);
}

Image ArrowSheetImage()
{
    // By severity: the numbered grades turn further on tighter bends, then the square corner,
    // the hairpin and the tight hairpin.
    constexpr std::pair<double, double> kBends[kArrowTileCount] = {
        {30, 40}, {45, 28}, {60, 20}, {75, 14}, {85, 9}, {90, 0}, {180, 13}, {180, 7.5}};
    Canvas sheet(kArrowSheetWidth, kArrowSheetHeight);
    for (int n = 0; n < kArrowTileCount; ++n)
        sheet.Stamp(Arrow(kBends[n].first, kBends[n].second), kArrowTiles[n].x, kArrowTiles[n].y);
    return ToOsdImage(sheet);
}

} // namespace datakit
