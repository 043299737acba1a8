#include "tools/datakit/setup_screen_writer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "tools/datakit/dkpr_writer.h"
#include "tools/datakit/frontend_paint.h"
#include "tools/datakit/image_writer.h"
#include "tools/datakit/stage_skies.h"
#include "tools/datakit/wave_writer.h"

namespace fs = std::filesystem;

namespace datakit
{

namespace
{

// The palette's named entries; the grey ramp and the colour cube follow them.
enum : uint8_t
{
    kSeeThrough = 0,
    kWhite,
    kWhiteGreen,
    kGrey,
    kDarkGreen,
    kGreen,
    kYellow,
    kYellowGreen,
    kRed,
    kOutlineGrey,
    kBarSound,
    kBarSoundDim,
    kBarRepaired,
    kBarRepairedDim,
    kBarDamaged,
    kBarDamagedDim,
    kGreyFirst,
};
constexpr int kGreys = 24;
constexpr int kCubeFirst = kGreyFirst + kGreys;
static_assert(kCubeFirst + 216 == 256, "the cube fills the palette");

constexpr PaletteColour kNamed[kGreyFirst] = {
    {0, 0, 0},      {255, 255, 255}, {190, 255, 170}, {120, 120, 120}, {30, 140, 30}, {80, 230, 60},
    {255, 230, 40}, {200, 255, 60},  {255, 60, 40},   {24, 24, 24},    {63, 255, 8},  {75, 75, 75},
    {255, 255, 9},  {131, 131, 131}, {12, 37, 0},     {19, 19, 19}};

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr uint32_t kRate = 22050;
// The clock's tens and units stand 0.018 of the width apart and its minutes' "00" 0.007 past
// the colon: figures of 8 pixels (and the colon's 2) leave two or three between them all.
constexpr int kDigitFigureWidth = 8;

// The grey of the ramp nearest v (8 to 238, ten apart), dithered between neighbours.
uint8_t GreyAt(double v, int x, int y)
{
    const double at = std::clamp((v - 8.0) / 10.0, 0.0, kGreys - 1.0);
    const int low = static_cast<int>(at);
    return static_cast<uint8_t>(kGreyFirst + std::min(kGreys - 1, low + (at - low > Dither(x, y))));
}

// The cube's colour nearest (r, g, b), each channel dithered between its two levels. Pure black
// stays off index 0, which every blit leaves out.
uint8_t CubeAt(PaletteColour c, int x, int y)
{
    const auto level = [&](uint8_t v)
    {
        const double at = v / 51.0;
        const int low = static_cast<int>(at);
        return std::min(5, low + (at - low > Dither(x, y) ? 1 : 0));
    };
    const int r = level(c.red), g = level(c.green), b = level(c.blue);
    if (r == 0 && g == 0 && b == 0)
        return kOutlineGrey;
    return static_cast<uint8_t>(kCubeFirst + 36 * r + 6 * g + b);
}

std::vector<uint8_t> Bmp(const Canvas& canvas)
{
    return FormatBmp(canvas.ToImage(SetupPalette()));
}

void FillDisc(Canvas& canvas, double cx, double cy, double radius, uint8_t index)
{
    canvas.Paint(static_cast<int>(cx - radius - 1), static_cast<int>(cy - radius - 1),
                 static_cast<int>(cx + radius + 2), static_cast<int>(cy + radius + 2),
                 [&](int x, int y)
                 { return std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= radius ? index : -1; });
}

void FillRing(Canvas& canvas, double cx, double cy, double inner, double outer, uint8_t index)
{
    canvas.Paint(static_cast<int>(cx - outer - 1), static_cast<int>(cy - outer - 1),
                 static_cast<int>(cx + outer + 2), static_cast<int>(cy + outer + 2),
                 [&](int x, int y)
                 {
                     const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                     return d >= inner && d <= outer ? index : -1;
                 });
}

void FillPolygon(Canvas& canvas, const std::vector<Point>& polygon, uint8_t index)
{
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const Point& p : polygon)
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x),
        y1 = std::max(y1, p.y);
    canvas.Paint(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1) + 1,
                 static_cast<int>(y1) + 1,
                 [&](int x, int y) { return InPolygon(polygon, x + 0.5, y + 0.5) ? index : -1; });
}

void Stroke(Canvas& canvas, Point a, Point b, double width, uint8_t index)
{
    canvas.Paint(static_cast<int>(std::min(a.x, b.x) - width - 1),
                 static_cast<int>(std::min(a.y, b.y) - width - 1),
                 static_cast<int>(std::max(a.x, b.x) + width + 2),
                 static_cast<int>(std::max(a.y, b.y) + width + 2),
                 [&](int x, int y) {
                     return SegmentDistance({x + 0.5, y + 0.5}, a, b) <= width / 2 ? index : -1;
                 });
}

// --- The screen's own pictures

// The backdrop: a dark grey ground, the service clock's housing on the left with a dim mark
// under each of its thirty lit marks, a strip for the header, two recessed panels for the set-up
// and repair sections and a strip for the continue bar.
Canvas Backdrop()
{
    Canvas canvas(kScreenWidth, kScreenHeight);
    canvas.Paint(0, 0, kScreenWidth, kScreenHeight,
                 [](int x, int y) { return GreyAt(44.0 - 26.0 * y / kScreenHeight, x, y); });
    const auto panel = [&](int x0, int y0, int x1, int y1, double grey)
    {
        canvas.Paint(x0, y0, x1, y1, [&](int x, int y) { return GreyAt(grey, x, y); });
        canvas.Fill(x0, y0, x1, y0 + 1, GreyAt(70, 0, 0));
        canvas.Fill(x0, y1 - 1, x1, y1, GreyAt(8, 0, 0));
    };
    panel(0, 44, kScreenWidth, 80, 38);
    panel(176, 88, 608, 236, 18);
    panel(176, 248, 608, 396, 18);
    panel(176, 400, 608, 436, 30);
    // The clock's face, centred on the ring of its marks.
    const double cx = 83.5, cy = 154.5;
    FillDisc(canvas, cx, cy, 50, GreyAt(98, 0, 0));
    FillDisc(canvas, cx, cy, 47, GreyAt(18, 0, 0));
    for (int i = 0; i < 30; ++i)
    {
        const double angle = (i - 0.5) * 6.283185307179586 / 30.0;
        FillDisc(canvas, cx + 38.5 * std::sin(angle), cy - 38.5 * std::cos(angle), 2.2,
                 GreyAt(48, 0, 0));
    }
    FillDisc(canvas, cx, cy, 4, GreyAt(78, 0, 0));
    return canvas;
}

// A lit mark of the service clock: a small red lamp with a bright centre.
Canvas DialMark()
{
    Canvas canvas(7, 7);
    FillDisc(canvas, 3.5, 3.5, 3.4, kRed);
    FillDisc(canvas, 3.0, 3.0, 1.3, kYellow);
    return canvas;
}

enum Icon
{
    kIconBrakes,
    kIconElectric,
    kIconEngine,
    kIconGear,
    kIconSteer,
    kIconSuspension,
    kIconWheel,
    kIconCount
};
constexpr const char* kIconFiles[kIconCount] = {"brakes", "electric", "engine", "gear",
                                                "steer",  "suspen",   "wheel"};

Canvas IconPicture(int icon)
{
    constexpr int kSize = 64;
    Canvas canvas(kSize, kSize);
    const double c = kSize / 2.0;
    switch (icon)
    {
        case kIconBrakes:
            FillRing(canvas, c, c, 9, 26, kGreen);
            for (int i = 0; i < 8; ++i)
            {
                const double a = i * 6.283185307179586 / 8;
                FillDisc(canvas, c + 18 * std::cos(a), c + 18 * std::sin(a), 2.5, kDarkGreen);
            }
            canvas.Fill(38, 14, 54, 34, kWhiteGreen);
            break;
        case kIconElectric:
            FillPolygon(canvas,
                        {{36, 4}, {14, 36}, {30, 36}, {24, 60}, {50, 24}, {34, 24}, {42, 4}},
                        kYellowGreen);
            break;
        case kIconEngine:
            canvas.Fill(10, 24, 54, 52, kGreen);
            for (int k = 0; k < 3; ++k)
                canvas.Fill(14 + 14 * k, 12, 24 + 14 * k, 24, kWhiteGreen);
            canvas.Fill(54, 32, 62, 40, kDarkGreen);
            canvas.Fill(2, 30, 10, 44, kDarkGreen);
            break;
        case kIconGear:
            FillDisc(canvas, c, c, 20, kGreen);
            for (int i = 0; i < 8; ++i)
            {
                const double a = i * 6.283185307179586 / 8;
                Stroke(canvas, {c, c}, {c + 27 * std::cos(a), c + 27 * std::sin(a)}, 8, kGreen);
            }
            FillDisc(canvas, c, c, 8, kSeeThrough);
            FillRing(canvas, c, c, 8, 11, kWhiteGreen);
            break;
        case kIconSteer:
            FillRing(canvas, c, c, 21, 28, kGreen);
            Stroke(canvas, {c - 22, c}, {c + 22, c}, 6, kWhiteGreen);
            Stroke(canvas, {c, c}, {c, c + 22}, 6, kWhiteGreen);
            FillDisc(canvas, c, c, 7, kDarkGreen);
            break;
        case kIconSuspension:
            canvas.Fill(12, 4, 52, 10, kWhiteGreen);
            canvas.Fill(12, 54, 52, 60, kWhiteGreen);
            for (int k = 0; k < 6; ++k)
                Stroke(canvas, {k % 2 == 0 ? 16.0 : 48.0, 10.0 + 7.3 * k},
                       {k % 2 == 0 ? 48.0 : 16.0, 10.0 + 7.3 * (k + 1)}, 5, kGreen);
            break;
        case kIconWheel:
            FillRing(canvas, c, c, 15, 29, GreyAt(60, 0, 0));
            for (int i = 0; i < 12; ++i)
            {
                const double a = i * 6.283185307179586 / 12;
                Stroke(canvas, {c + 22 * std::cos(a), c + 22 * std::sin(a)},
                       {c + 28 * std::cos(a), c + 28 * std::sin(a)}, 2, GreyAt(28, 0, 0));
            }
            FillRing(canvas, c, c, 8, 15, kGreen);
            FillDisc(canvas, c, c, 4, kWhiteGreen);
            break;
        default:
            break;
    }
    canvas.Outline(kOutlineGrey);
    return canvas;
}

Canvas Arrow(bool left)
{
    constexpr int kW = 10, kH = 14;
    Canvas canvas(kW, kH);
    const std::vector<Point> shape = left ? std::vector<Point>{{9, 1}, {9, 13}, {1, 7}}
                                          : std::vector<Point>{{1, 1}, {1, 13}, {9, 7}};
    FillPolygon(canvas, shape, kYellow);
    canvas.Outline(kOutlineGrey);
    return canvas;
}

// The highlight bar under the current line, from the section's left edge to the icon.
Canvas HighlightBar()
{
    constexpr int kW = 290, kH = 18;
    Canvas canvas(kW, kH);
    canvas.Paint(0, 0, kW, kH,
                 [](int x, int y)
                 {
                     const double t = 1.0 - std::abs(y - 8.5) / 9.0;
                     return CubeAt({0, static_cast<uint8_t>(40 + 70 * t), 0}, x, y);
                 });
    return canvas;
}

Canvas PlainBar(PaletteColour colour)
{
    Canvas canvas(64, 8);
    canvas.Paint(0, 0, 64, 8, [&](int x, int y) { return CubeAt(colour, x, y); });
    return canvas;
}

Canvas LcdPanel()
{
    Canvas canvas(96, 24);
    canvas.Paint(0, 0, 96, 24, [](int x, int y) { return CubeAt({0, 51, 0}, x, y); });
    canvas.Fill(0, 0, 96, 1, kDarkGreen);
    canvas.Fill(0, 23, 96, 24, kDarkGreen);
    return canvas;
}

// --- Stage pictures and plaques

struct Scenery
{
    PaletteColour skyTop, skyFoot, hills, ground, road;
};

// Each country's colours, then the secret stages' and the school's.
constexpr Scenery kCountryScenery[] = {
    {{90, 150, 230}, {200, 225, 245}, {40, 120, 50}, {70, 160, 60}, {150, 130, 100}},
    {{100, 170, 240}, {230, 230, 210}, {150, 140, 80}, {200, 180, 110}, {180, 160, 120}},
    {{60, 80, 150}, {180, 190, 220}, {210, 215, 230}, {235, 240, 250}, {90, 90, 100}},
    {{120, 170, 230}, {250, 220, 170}, {170, 80, 40}, {210, 110, 50}, {190, 120, 70}},
    {{140, 160, 200}, {220, 225, 235}, {80, 100, 110}, {245, 245, 250}, {200, 205, 215}},
    {{90, 160, 230}, {210, 230, 240}, {60, 110, 60}, {110, 150, 80}, {80, 80, 90}},
    {{110, 170, 200}, {220, 235, 220}, {20, 90, 40}, {40, 130, 50}, {140, 90, 50}},
    {{110, 130, 160}, {200, 205, 210}, {70, 110, 70}, {100, 140, 80}, {110, 100, 90}},
};
constexpr Scenery kSecretScenery[] = {
    {{50, 40, 70}, {170, 110, 90}, {90, 70, 60}, {120, 100, 80}, {70, 70, 80}},
    {{30, 60, 140}, {170, 200, 240}, {230, 235, 245}, {200, 210, 230}, {120, 120, 130}},
    {{20, 20, 50}, {90, 60, 120}, {60, 50, 80}, {90, 80, 110}, {160, 150, 170}},
    {{120, 180, 220}, {220, 240, 240}, {50, 110, 60}, {60, 140, 110}, {140, 120, 90}},
};
constexpr Scenery kSchoolScenery = {
    {130, 170, 210}, {220, 225, 230}, {90, 110, 90}, {120, 125, 120}, {70, 70, 75}};

struct Conditions
{
    int light = 0;   // 0: the scenery as it is
    int weather = 1; // clear
};

// A rally stage's conditions as the race sets them, which the viewer names under its picture, so
// the picture shows them.
Conditions StagePictureConditions(int country, int stage)
{
    const StageConditions c = CountryStageConditions(country, stage);
    return {c.light, c.weather};
}

// The sky of a light, top and foot; the land lies in the light LandLightOf gives every picture
// of the stage.
struct Daylight
{
    PaletteColour skyTop, skyFoot;
};
constexpr Daylight kDaylight[9] = {
    {{0, 0, 0}, {0, 0, 0}},
    {{70, 80, 150}, {250, 170, 120}},
    {{110, 160, 225}, {245, 225, 190}},
    {{80, 150, 235}, {195, 222, 245}},
    {{50, 125, 235}, {180, 212, 245}},
    {{80, 150, 230}, {200, 222, 240}},
    {{100, 140, 210}, {250, 210, 150}},
    {{60, 50, 120}, {240, 120, 80}},
    {{5, 8, 25}, {25, 35, 70}},
};

PaletteColour Scaled(PaletteColour c, double k)
{
    const auto channel = [k](uint8_t v)
    { return static_cast<uint8_t>(std::clamp(std::lround(v * k), 0L, 255L)); };
    return {channel(c.red), channel(c.green), channel(c.blue)};
}

// The scenery under the stage's light and weather.
Scenery UnderConditions(Scenery scenery, const Conditions& conditions)
{
    if (conditions.light < 1 || conditions.light > 8)
        return scenery;
    const Daylight& day = kDaylight[conditions.light];
    const LandLight light = LandLightOf({conditions.weather, 1, conditions.light});
    const PaletteColour tint{light.tint.red, light.tint.green, light.tint.blue};
    scenery.skyTop = day.skyTop;
    scenery.skyFoot = day.skyFoot;
    for (PaletteColour* land : {&scenery.hills, &scenery.ground, &scenery.road})
        *land = Scaled(Mix(*land, tint, light.tinted), light.brightness);
    const PaletteColour grey = Scaled({200, 202, 208}, light.brightness);
    switch (conditions.weather)
    {
        case 2: // cloudy: a grey cover over the sky
            scenery.skyTop = Mix(scenery.skyTop, grey, 0.55);
            scenery.skyFoot = Mix(scenery.skyFoot, grey, 0.45);
            break;
        case 3: // rain: a low dark cover and wet land
            scenery.skyTop = Mix(scenery.skyTop, Scaled(grey, 0.55), 0.8);
            scenery.skyFoot = Mix(scenery.skyFoot, Scaled(grey, 0.7), 0.7);
            for (PaletteColour* land : {&scenery.hills, &scenery.ground, &scenery.road})
                *land = Scaled(*land, 0.8);
            break;
        case 4: // snow: a pale cover and white land
            scenery.skyTop = Mix(scenery.skyTop, grey, 0.7);
            scenery.skyFoot = Mix(scenery.skyFoot, grey, 0.6);
            scenery.hills = Mix(scenery.hills, Scaled({245, 245, 250}, light.brightness), 0.5);
            scenery.ground = Mix(scenery.ground, Scaled({245, 245, 250}, light.brightness), 0.6);
            break;
        case 5: // fog: everything fades into it
            scenery.skyTop = Mix(scenery.skyTop, grey, 0.8);
            scenery.skyFoot = Mix(scenery.skyFoot, grey, 0.85);
            scenery.hills = Mix(scenery.hills, grey, 0.6);
            scenery.ground = Mix(scenery.ground, grey, 0.3);
            break;
        default:
            break;
    }
    return scenery;
}

// A stage seen from its start line: sky, a ridge of hills, the ground and the road running off
// to a bend, in the stage's light and weather, with the stage's number in a box in the corner
// when it has one.
Canvas StagePicture(const Scenery& countryScenery, uint32_t seed, const std::string& number,
                    const Conditions& conditions = {})
{
    const Scenery scenery = UnderConditions(countryScenery, conditions);
    constexpr int kW = 224, kH = 112;
    constexpr int kHorizon = 52;
    Canvas canvas(kW, kH);
    double phase[3];
    for (int k = 0; k < 3; ++k)
        phase[k] = (Hash(seed * 3 + static_cast<uint32_t>(k)) % 1000) / 1000.0 * 6.283185307179586;
    const double bend = ((Hash(seed + 101) % 1000) / 1000.0 - 0.5) * 120.0;
    canvas.Paint(0, 0, kW, kH,
                 [&](int x, int y)
                 {
                     const double ridge = kHorizon - 10 - 9 * std::sin(x / 23.0 + phase[0]) -
                                          5 * std::sin(x / 9.0 + phase[1]) -
                                          3 * std::sin(x / 4.0 + phase[2]);
                     if (y < ridge)
                         return CubeAt(Mix(scenery.skyTop, scenery.skyFoot, y / ridge), x, y);
                     if (y < kHorizon)
                         return CubeAt(scenery.hills, x, y);
                     const double t = (y - kHorizon) / static_cast<double>(kH - kHorizon);
                     const double centre = kW / 2.0 + bend * (1.0 - t) * (1.0 - t);
                     const double half = 4 + 46 * t;
                     if (std::abs(x + 0.5 - centre) < half)
                         return CubeAt(Mix(scenery.road, {255, 255, 255}, 0.1 * (1.0 - t)), x, y);
                     return CubeAt(Mix(scenery.ground, scenery.hills, 0.4 * (1.0 - t)), x, y);
                 });
    if (!number.empty())
    {
        const Lettering style{2, 2, true};
        const int w = TextWidth(number, style) + 8, h = TextHeight(style) + 6;
        canvas.Fill(4, 4, 4 + w, 4 + h, kOutlineGrey);
        DrawText(canvas, number, 8, 7, style, [](int, int, double) { return kYellow; });
    }
    return canvas;
}

// Frame `frame` (0 to 14) of a plaque dropping on its two chains into place, the label on it.
// The viewer hangs the plaque 0.073 of the screen's height above the stage picture, under the
// heading's rule: nothing is drawn in the rows that lie over the heading at any screen height up
// to 600, so the chains hang from the picture's top edge and the board drops into the picture from
// there. It comes to rest on the picture a little below its top, right of the picture's number
// box.
Canvas PlaqueFrame(const std::string& label, int frame)
{
    constexpr int kW = 126, kH = 81;
    constexpr int kBoardX = 10, kBoardW = 112, kBoardH = 28;
    constexpr int kOverHeading = 44; // 0.073 of 600 rows, rounded up
    Canvas canvas(kW, kH);
    const int top = -kBoardH + (frame + 1) * kH / 15 - 1;
    for (int x : {kBoardX + 18, kBoardX + 94})
        canvas.Fill(x, kOverHeading, x + 2, std::max(kOverHeading, top), GreyAt(150, 0, 0));
    canvas.Paint(kBoardX, std::max(top, kOverHeading), kBoardX + kBoardW, top + kBoardH,
                 [&](int x, int y)
                 {
                     const bool edge = x < kBoardX + 2 || x >= kBoardX + kBoardW - 2 ||
                                       y < top + 2 || y >= top + kBoardH - 2;
                     return edge ? GreyAt(70, x, y) : GreyAt(196 - 2.0 * (y - top), x, y);
                 });
    const Lettering style{2, 2, true};
    const int w = TextWidth(label, style);
    DrawText(canvas, label, kBoardX + (kBoardW - w) / 2, top + (kBoardH - TextHeight(style)) / 2,
             style, [](int, int, double) { return kDarkGreen; });
    // The lettering of a board still dropping in is cut at the picture's edge like the board.
    canvas.Fill(0, 0, kW, kOverHeading, 0);
    return canvas;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// --- Samples and music

// The music: a slow figure of six notes, two seconds long, that loops cleanly.
std::vector<int16_t> Music()
{
    constexpr double kNotes[] = {196.0, 246.94, 293.66, 369.99, 293.66, 246.94};
    std::vector<int16_t> music;
    for (double note : kNotes)
    {
        const std::vector<int16_t> tone = SoftTone(note, kRate / 3, kRate, 5000, 256);
        music.insert(music.end(), tone.begin(), tone.end());
    }
    return music;
}

void Add(std::vector<SetupScreenFile>& files, const std::string& path, std::vector<uint8_t> bytes)
{
    files.push_back({path, std::move(bytes)});
}

} // namespace

Palette SetupPalette()
{
    Palette palette{};
    for (int i = 0; i < kGreyFirst; ++i)
        palette[i] = kNamed[i];
    for (int k = 0; k < kGreys; ++k)
    {
        const uint8_t v = static_cast<uint8_t>(8 + 10 * k);
        palette[kGreyFirst + k] = {v, v, v};
    }
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                palette[kCubeFirst + 36 * r + 6 * g + b] = {static_cast<uint8_t>(51 * r),
                                                            static_cast<uint8_t>(51 * g),
                                                            static_cast<uint8_t>(51 * b)};
    return palette;
}

std::vector<SetupScreenFile> SetupScreenGameFiles()
{
    std::vector<SetupScreenFile> files;
    const std::string root = "setrep/";
    // The digit fonts and the text fonts: glyphs twice as tall as wide, seven lines to a section.
    // The digit fonts' figures are seven-segment ones of a width, as the clock's are printed one
    // at a time a fixed step apart (and its minutes as "00" just after the colon).
    const std::pair<const char*, Rgb> fonts[] = {
        {"diggreen", {80, 230, 60}},   {"diggrey", {120, 120, 120}}, {"digwg", {235, 255, 225}},
        {"digred", {255, 60, 40}},     {"tripwhi", {255, 255, 255}}, {"tripwg", {235, 255, 225}},
        {"tripgrey", {120, 120, 120}}, {"tripdgre", {30, 140, 30}},  {"tripgre", {80, 230, 60}},
        {"tripyel", {255, 230, 40}},   {"tripyg", {200, 255, 60}}};
    for (const auto& [name, ink] : fonts)
    {
        FontStyle style{2, ink, false, 1};
        if (std::string(name).starts_with("dig"))
            style.figureWidth = kDigitFigureWidth;
        Add(files, root + "fonts/" + name + ".fon", FormatFont(style));
    }
    Add(files, root + "BackDrop.bmp", Bmp(Backdrop()));
    const std::vector<uint8_t> mark = Bmp(DialMark());
    for (int i = 0; i < 30; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.bmp", i);
        Add(files, root + "dial/" + name, mark);
    }
    for (int i = 0; i < kIconCount; ++i)
        Add(files, root + "icons/" + kIconFiles[i] + ".bmp", Bmp(IconPicture(i)));
    Add(files, root + "l_arrow.bmp", Bmp(Arrow(true)));
    Add(files, root + "r_arrow.bmp", Bmp(Arrow(false)));
    Add(files, root + "DamBar.bmp", Bmp(HighlightBar()));
    const PaletteColour bars[3] = {{0, 204, 0}, {255, 204, 0}, {204, 0, 0}};
    for (int i = 0; i < 3; ++i)
        Add(files, root + "bar0" + std::to_string(i + 1) + ".bmp", Bmp(PlainBar(bars[i])));
    Add(files, root + "lcd1.bmp", Bmp(LcdPanel()));

    // Each country's pictures, "<code>/<code><n>.bmp", and its plaque, "<code>/plaque/<code>NN".
    int country = 0;
    for (const char* code : kSetupCountryCodes)
    {
        const std::string dir = root + code + "/";
        for (int n = 1; n <= kSetupStagePictures; ++n)
            Add(files, dir + code + std::to_string(n) + ".bmp",
                Bmp(StagePicture(kCountryScenery[country], static_cast<uint32_t>(country * 16 + n),
                                 std::to_string(n), StagePictureConditions(country, n))));
        for (int f = 0; f < kSetupPlaqueFrames; ++f)
        {
            char name[32];
            std::snprintf(name, sizeof name, "%s%02d.bmp", code, f + 1);
            Add(files, dir + "plaque/" + name, Bmp(PlaqueFrame(Upper(code), f)));
        }
        ++country;
    }
    // The secret stages: a picture each, and a plaque each in a folder of its own.
    const struct
    {
        const char* picture;
        const char* folder;
        const char* stem;
        const char* label;
    } secrets[] = {{"Danger.bmp", "Danger", "dang", "S1"},
                   {"MileHigh.bmp", "MileHigh", "mile", "S2"},
                   {"RetSil.bmp", "Retsil", "Retsil", "S3"},
                   {"Trout.bmp", "Trout", "Trout", "S4"}};
    int secret = 0;
    for (const auto& s : secrets)
    {
        Add(files, root + "secret/" + s.picture,
            Bmp(StagePicture(kSecretScenery[secret], static_cast<uint32_t>(200 + secret), "")));
        for (int f = 0; f < kSetupPlaqueFrames; ++f)
        {
            char name[32];
            std::snprintf(name, sizeof name, "%s%02d.bmp", s.stem, f + 1);
            Add(files, root + "secret/plaque/" + s.folder + "/" + name,
                Bmp(PlaqueFrame(s.label, f)));
        }
        ++secret;
    }
    Add(files, root + "school/expert.bmp", Bmp(StagePicture(kSchoolScenery, 300, "")));
    for (int k = 0; k < kSetupSamples; ++k)
        Add(files, root + "sound/new/" + kSetupSampleFiles[k],
            FormatWaveFile(SoftTone(kSetupSampleHertz[k], kRate / 10, kRate, 9000, 256), kRate));
    return files;
}

SetupScreenFile SetupScreenPaletteFile()
{
    return {"ini/setrpal.pal", FormatPaletteFile(SetupPalette())};
}

SetupScreenFile SetupScreenMusicFile()
{
    return {"game/setrep/Sound/SETUP.WAV", FormatWaveFile(Music(), kRate)};
}

void WriteSetupScreen(InstallSummary& summary, const fs::path& hardDisk, const fs::path& gameDir,
                      const fs::path& musicDir)
{
    const std::vector<SetupScreenFile> game = SetupScreenGameFiles();
    const SetupScreenFile palette = SetupScreenPaletteFile();
    const SetupScreenFile music = SetupScreenMusicFile();
    std::vector<FileToWrite> targets;
    for (const SetupScreenFile& file : game)
        targets.push_back({gameDir / file.path, &file.bytes});
    // The palette's and the streamed music's readers take them as they are.
    const FileToWrite plain[] = {{hardDisk / palette.path, &palette.bytes},
                                 {musicDir / music.path, &music.bytes}};
    std::set<fs::path> made;
    for (const std::span<const FileToWrite> group :
         {std::span<const FileToWrite>(targets), std::span<const FileToWrite>(plain)})
        for (const FileToWrite& target : group)
        {
            if (made.insert(target.path.parent_path()).second)
                MakeDirectory(summary, target.path.parent_path());
            summary.files.push_back(target.path);
        }
    WriteDataFiles(targets);
    WriteFilesAtomically(plain);
}

} // namespace datakit
