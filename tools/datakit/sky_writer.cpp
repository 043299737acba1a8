#include "tools/datakit/sky_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "tools/datakit/file_io.h"
#include "tools/datakit/image_writer.h"

namespace fs = std::filesystem;

namespace datakit
{
namespace
{

constexpr double kPi = 3.14159265358979323846;

void PutWord(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutDouble(std::vector<uint8_t>& out, size_t at, double d)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    PutWord(out, at, static_cast<uint32_t>(bits));
    PutWord(out, at + 4, static_cast<uint32_t>(bits >> 32));
}

// An 8-bit square picture from a function of the distance from the centre (0 the middle, 1 the
// edge of the inscribed circle) and the angle: the brightness 0..1 of each pixel, an index into a
// ramp of the tint from black.
Image Radial(int size, Rgb tint, const std::function<double(double, double)>& level)
{
    Image image;
    image.width = image.height = size;
    image.bits = 8;
    for (int i = 0; i < 256; ++i)
        image.colours.push_back({static_cast<uint8_t>(tint.red * i / 255),
                                 static_cast<uint8_t>(tint.green * i / 255),
                                 static_cast<uint8_t>(tint.blue * i / 255)});
    image.pixels.resize(static_cast<size_t>(size) * size);
    const double radius = size / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const double dx = x + 0.5 - radius, dy = y + 0.5 - radius;
            const double r = std::sqrt(dx * dx + dy * dy) / radius;
            const double v = std::clamp(level(r, std::atan2(dy, dx)), 0.0, 1.0);
            image.pixels[static_cast<size_t>(y) * size + x] =
                static_cast<uint8_t>(std::lround(255.0 * v));
        }
    return image;
}

double Smooth(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

struct SkyImage
{
    std::string path;
    Image image;
};

std::vector<SkyImage> SkyImages()
{
    const Rgb white = {255, 255, 255};
    std::vector<SkyImage> images;
    // The sun: a white disc, soft at its rim.
    images.push_back(
        {"lensflr/sun.bmp",
         Radial(64, white, [](double r, double) { return 1.0 - Smooth((r - 0.35) / 0.2); })});
    // The halo: a glow falling away from the sun, with faint rays.
    images.push_back(
        {"lensflr/sunhalo.bmp",
         Radial(64, {255, 236, 200},
                [](double r, double a)
                { return (0.6 + 0.4 * std::pow(std::cos(6 * a), 8)) * (1.0 - Smooth(r)) * 0.8; })});
    // The seven flare shapes: discs, rings and hexagon-like plates in soft colours.
    const Rgb tints[7] = {{180, 220, 255}, {255, 200, 150}, {200, 255, 200}, {255, 255, 220},
                          {220, 180, 255}, {150, 200, 255}, {255, 180, 180}};
    for (int k = 0; k < 7; ++k)
    {
        const std::string name = "lensflr/" + std::to_string(k + 1) + ".bmp";
        std::function<double(double, double)> f;
        switch (k % 3)
        {
            case 0: // a plate
                f = [](double r, double) { return 0.7 * (1.0 - Smooth((r - 0.8) / 0.2)); };
                break;
            case 1: // a ring
                f = [](double r, double)
                { return 0.8 * (1.0 - Smooth(std::abs(r - 0.75) / 0.15)); };
                break;
            default: // a hexagon
                f = [](double r, double a)
                {
                    const double edge =
                        std::cos(kPi / 6) / std::cos(std::fmod(std::abs(a), kPi / 3) - kPi / 6);
                    return 0.6 * (1.0 - Smooth((r - 0.85 * edge) / 0.1));
                };
        }
        images.push_back({name, Radial(32, tints[k], f)});
    }
    // The moon: a pale disc with darker seas.
    images.push_back({"lensflr/MOON.BMP", Radial(32, {235, 235, 220},
                                                 [](double r, double a) {
                                                     return (1.0 - Smooth((r - 0.85) / 0.15)) *
                                                            (0.8 + 0.2 * std::cos(3 * a + r * 4));
                                                 })});
    images.push_back(
        {"lensflr/STAR.BMP", Radial(8, white, [](double r, double) { return 1.0 - Smooth(r); })});
    images.push_back(
        {"lensflr/ALIEN.BMP",
         Radial(8, {200, 255, 200}, [](double r, double) { return 1.0 - Smooth(r / 0.8); })});
    images.push_back(
        {"SNOW.BMP",
         Radial(16, white, [](double r, double) { return 1.0 - Smooth((r - 0.3) / 0.7); })});
    return images;
}

} // namespace

std::vector<uint8_t> FormatSunRecord(const SunRecord& sun)
{
    std::vector<uint8_t> out(kSunRecordSize, 0);
    PutWord(out, 4, uint32_t{sun.red} | uint32_t{sun.green} << 8 | uint32_t{sun.blue} << 16);
    PutDouble(out, 28, sun.azimuthDegrees * kPi / 180.0);
    PutDouble(out, 36, kPi - sun.heightDegrees * kPi / 180.0);
    return out;
}

SunRecord DemoSun()
{
    return SunRecord{};
}

void WriteSkyImages(InstallSummary& summary, const fs::path& gameDir)
{
    const fs::path root = gameDir / "images";
    if (!fs::is_directory(root))
        MakeDirectory(summary, root);
    // Its own folder is listed every time, so that an installation over an earlier one lists
    // what a fresh one does.
    MakeDirectory(summary, root / "lensflr");
    for (const SkyImage& s : SkyImages())
    {
        const fs::path file = root / s.path;
        WriteImageFile(file, FormatBmp(s.image));
        summary.files.push_back(file);
    }
}

} // namespace datakit
