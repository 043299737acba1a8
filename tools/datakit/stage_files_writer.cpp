#include "tools/datakit/stage_files_writer.h"

#include <algorithm>
#include <cmath>

#include "tools/datakit/frontend_paint.h"

namespace datakit
{
namespace
{
constexpr size_t kAnimationRecord = 13;

void PutFixed(std::vector<uint8_t>& out, double value)
{
    const auto word = static_cast<uint32_t>(static_cast<int32_t>(std::lround(value * 65536.0)));
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(word >> (8 * i)));
}
} // namespace

std::vector<uint8_t> FormatHorizonRecord(const HorizonRecord& record)
{
    std::vector<uint8_t> out;
    PutFixed(out, record.horizonHeight);
    PutFixed(out, record.objectClip);
    PutFixed(out, record.farClip);
    PutFixed(out, record.horizonDistance);
    return out;
}

std::vector<uint8_t> FormatAnimations(const std::vector<std::string>& names)
{
    std::vector<uint8_t> out;
    for (const std::string& name : names)
    {
        if (name.size() >= kAnimationRecord)
            throw Error("an animated texture's name is longer than 12 characters: " + name);
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), kAnimationRecord - name.size(), 0);
    }
    return out;
}

namespace
{
Image Solid(int width, int height, Rgb colour)
{
    Image image;
    image.width = width;
    image.height = height;
    image.colours = {colour};
    image.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    return image;
}
} // namespace

Image LoadingBarImage()
{
    return Solid(213, 13, kLoadingBarColour);
}

Image LoadingLineImage()
{
    return Solid(216, 1, {250, 250, 250});
}

namespace
{
// A colour in [0, 1] per channel.
struct Shade
{
    double r, g, b;
};

Shade Mix(Shade a, Shade b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Shade FromRgb(int r, int g, int b)
{
    return {r / 255.0, g / 255.0, b / 255.0};
}

double Hash(int x, int y)
{
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

Shade FromRgb(Rgb c)
{
    return FromRgb(c.red, c.green, c.blue);
}

// The land's colours under the cover's light: as bright as its far land against a cloudy
// morning's.
struct Land
{
    double bright;
    Shade operator()(int r, int g, int b) const
    {
        return {std::min(r / 255.0 * bright, 1.0), std::min(g / 255.0 * bright, 1.0),
                std::min(b / 255.0 * bright, 1.0)};
    }
};

double Luminance(Rgb c)
{
    return 0.3 * c.red + 0.59 * c.green + 0.11 * c.blue;
}

// The loading screen's picture at (u, v), each 0 to 1 across and down a 4:3 screen: a gravel
// road winding off between green hills under the cover's sky, and on the right the dark panel the
// caption and the bar stand on.
Shade LoadingPicture(const SkyCover& cover, double u, double v, int x, int y)
{
    constexpr double kPanelLeft = 0.53, kPanelRight = 0.985, kPanelTop = 0.36, kPanelBottom = 0.78;
    if (u >= kPanelLeft && u < kPanelRight && v >= kPanelTop && v < kPanelBottom)
    {
        const bool edge = u < kPanelLeft + 0.004 || v < kPanelTop + 0.005;
        return edge ? FromRgb(230, 180, 40) : FromRgb(14, 20, 34);
    }
    const Land land{Luminance(cover.landLight) / Luminance(DemoSkyCover().landLight)};
    constexpr double kHorizon = 0.5;
    const double pi = 3.14159265358979;
    const double far = 0.47 + 0.03 * std::sin(u * 2 * pi * 1.5 + 0.7) + 0.015 * std::sin(u * 23);
    const double near = 0.56 + 0.05 * std::sin(u * 2 * pi + 2.0) + 0.01 * std::sin(u * 31);
    // The road: from the bottom's middle left, bending off to the horizon.
    const double depth = std::clamp((v - kHorizon) / (1.0 - kHorizon), 0.0, 1.0);
    const double centre = 0.36 + 0.1 * (1.0 - depth) * (1.0 - depth) - 0.08 * depth;
    const double half = 0.006 + 0.26 * depth * depth;
    if (v > kHorizon + 0.02 && std::abs(u - centre) < half)
    {
        const double grain = Hash(x, y) * 0.12;
        const bool rut = std::abs(std::abs(u - centre) / half - 0.5) < 0.08;
        return Mix(land(120, 112, 98), land(176, 166, 146),
                   0.3 + grain + (rut ? -0.2 : 0.2) + 0.3 * depth);
    }
    if (v > near)
    {
        // The near hills' grass, darker in the furrows; a few pines along their crest.
        const double furrow = 0.5 + 0.5 * std::sin(u * 90 + v * 40);
        return Mix(land(40, 96, 36), land(104, 160, 64),
                   0.35 + 0.3 * furrow * (v - near) * 4 + Hash(x / 2, y / 2) * 0.15);
    }
    const double pine = std::fmod(u * 37.0, 1.0);
    const double pineTop = near - 0.07 * (0.6 + 0.4 * std::sin(u * 97));
    if (v > pineTop && std::abs(pine - 0.5) < 0.5 * (v - pineTop) / (near - pineTop) &&
        std::sin(u * 13) > -0.2)
        return land(26, 60, 30);
    if (v > far)
        return Mix(FromRgb(cover.landDark), FromRgb(cover.landLight), (v - far) / 0.1);
    // The sky, paler down to the horizon, with a few soft clouds; under a thicker cover they
    // grow and a grey layer of cloud closes over the sky behind them.
    const double thicker = DemoSkyCover().cloudThreshold - cover.cloudThreshold;
    Shade sky = Mix(Mix(FromRgb(cover.zenith), FromRgb(cover.horizon), v / kHorizon),
                    FromRgb(cover.cloudShadow), std::clamp(thicker * 2.5, 0.0, 0.7));
    const double cloud = std::sin(u * 9 + 1.0) * std::sin(v * 31 + u * 5) + 0.4 * std::sin(u * 27);
    const double threshold = 0.55 - 0.5 * std::max(thicker, 0.0) + 2.5 * std::max(-thicker, 0.0);
    if (cloud > threshold && v < 0.35)
        sky = Mix(sky, Mix(FromRgb(cover.cloudShadow), FromRgb(cover.cloudLit), 0.8),
                  (cloud - threshold) * 3);
    return sky;
}
} // namespace

Image LoadingBackground(int width, int height, const SkyCover& cover)
{
    // Over a cube of six levels a channel, ordered dither between them.
    Image image;
    image.width = width;
    image.height = height;
    image.bits = 8;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                image.colours.push_back({static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51),
                                         static_cast<uint8_t>(b * 51)});
    // The panel's own colours, exactly.
    const Rgb panel = {14, 20, 34}, gold = {230, 180, 40};
    image.colours.push_back(panel);
    image.colours.push_back(gold);
    image.pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const Shade s = LoadingPicture(cover, (x + 0.5) / width, (y + 0.5) / height, x, y);
            const int ri = static_cast<int>(std::lround(s.r * 255)),
                      gi = static_cast<int>(std::lround(s.g * 255)),
                      bi = static_cast<int>(std::lround(s.b * 255));
            uint8_t& out = image.pixels[static_cast<size_t>(y) * width + x];
            if (ri == panel.red && gi == panel.green && bi == panel.blue)
            {
                out = 216;
                continue;
            }
            if (ri == gold.red && gi == gold.green && bi == gold.blue)
            {
                out = 217;
                continue;
            }
            const double d = Dither(x, y);
            auto level = [d](double c) { return std::clamp(static_cast<int>(c * 5.0 + d), 0, 5); };
            out = static_cast<uint8_t>(level(s.r) * 36 + level(s.g) * 6 + level(s.b));
        }
    return image;
}

HorizonRecord DemoHorizonRecord()
{
    HorizonRecord record;
    record.horizonHeight = -20.0;
    record.objectClip = 160.0;
    record.farClip = 240.0;
    record.horizonDistance = 150.0;
    return record;
}

std::vector<std::string> DemoAnimations()
{
    return {"SIGN"};
}

} // namespace datakit
