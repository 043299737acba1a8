#include "tools/datakit/muddycar_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/datakit/file_io.h"
#include "tools/datakit/image_writer.h"

namespace fs = std::filesystem;

namespace datakit
{
namespace
{

constexpr const char* kBodyNames[kMuddyCarTypes] = {
    "SUBBODY", "SEABODY", "SKOBODY", "QUATBOD", "RS2BODY", "ESCBODY", "MITBODY",
    "VWBOD",   "INTBODY", "CORBODY", "COSBOD",  "MEGBODY", "M4RBODY", "CELBOD"};
// The car codes of the car folders and the wheel folders, by car type.
constexpr const char* kCarCodes[kMuddyCarTypes] = {"ORI", "PEL", "BRA", "TOR", "KV2", "MK2", "KOR",
                                                   "TM",  "ALI", "SAN", "DRY", "LUM", "M4R", "ALC"};
constexpr int kStamp = 32;

// A small deterministic sequence for the art.
uint32_t Next(uint32_t& s)
{
    s = s * 1103515245u + 12345u;
    return (s >> 16) & 0x7FFF;
}

Image Stamp(int k)
{
    Image image;
    image.width = image.height = kStamp;
    image.bits = 8;
    for (int i = 0; i < 256; ++i)
        image.colours.push_back(
            {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
    image.pixels.assign(kStamp * kStamp, 0);
    uint32_t seed = 977u * static_cast<uint32_t>(k + 1);
    // A splash: a blob of a few discs with droplets around it; the dust spot one soft disc.
    const bool dust = k == 8;
    const int discs = dust ? 1 : 3 + k % 3;
    for (int d = 0; d < discs; ++d)
    {
        const double cx = dust ? 15.5 : 10 + Next(seed) % 12;
        const double cy = dust ? 15.5 : 10 + Next(seed) % 12;
        const double r = dust ? 13.0 : 4.0 + Next(seed) % 5 + k % 2;
        for (int y = 0; y < kStamp; ++y)
            for (int x = 0; x < kStamp; ++x)
            {
                const double dd = std::hypot(x - cx, y - cy);
                if (dd > r)
                    continue;
                const int shade = 80 + static_cast<int>(150.0 * (1.0 - dd / r)) + d * 8;
                uint8_t& p = image.pixels[y * kStamp + x];
                p = static_cast<uint8_t>(std::max<int>(p, std::min(shade, 255)));
            }
    }
    if (!dust)
        for (int drop = 0; drop < 6; ++drop)
        {
            const int x = 2 + Next(seed) % 28, y = 2 + Next(seed) % 28;
            image.pixels[y * kStamp + x] = 120;
        }
    return image;
}

// A wheel image: the tread's dark rubber, muddy brown or dusty tan, striped across; the blurred
// one's stripes smeared.
std::vector<uint8_t> WheelBmp(Rgb base, bool blurred)
{
    Image image;
    image.width = image.height = 16;
    image.bits = 8;
    const Rgb light = {static_cast<uint8_t>(std::min(base.red + 40, 255)),
                       static_cast<uint8_t>(std::min(base.green + 40, 255)),
                       static_cast<uint8_t>(std::min(base.blue + 40, 255))};
    image.colours = {{0, 0, 0}, base, light};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image.pixels.push_back(blurred ? 1 : ((x / 2) % 2 == 0 ? 1 : 2));
    return FormatBmp(image);
}

// The car's body texture at 256 x 256: C3dCar's 16 x 16 one (its colour with a lighter diagonal)
// drawn at sixteen times its size, so the car looks as before until it gets dirty.
std::vector<uint8_t> BodyBmp()
{
    Image image;
    image.width = image.height = 256;
    image.bits = 8;
    image.colours = {{0, 0, 0}, {200, 30, 30}, {227, 142, 142}};
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            image.pixels.push_back(x / 16 == y / 16 ? 2 : 1);
    return FormatBmp(image);
}

void WriteIn(InstallSummary& summary, const fs::path& path, const std::vector<uint8_t>& bytes)
{
    WriteImageFile(path, bytes);
    summary.files.push_back(path);
}

} // namespace

const char* MuddyBodyName(int carType)
{
    return carType >= 0 && carType < kMuddyCarTypes ? kBodyNames[carType] : "CARBODY";
}

std::string MuddyRegionText(int carType)
{
    // Sides across the top two thirds of the texture, the rear panel and the floor pan below.
    std::string text = "4\r\n";
    text += "REAR 16 192 224 48 panel\r\n";
    text += "\r\n"; // a blank line between regions counts for nothing
    text += "LHSBODY 0 0 256 96 side\r\n";
    text += "RHSBODY 0 96 256 96 side\r\n";
    if (carType == 9)
        text = "5\r\nREAR 16 192 224 48 panel\r\nREARA 16 192 224 48 top\r\n"
               "LHSBODY 0 0 256 96 side\r\nRHSBODY 0 96 256 96 side\r\n";
    text += "FLOORPAN 0 240 256 16 floor\r\n";
    return text;
}

std::vector<uint8_t> MuddyStampBmp(int k)
{
    return FormatBmp(Stamp(k));
}

C3dScene MuddyCarModel(int carType)
{
    C3dScene car = C3dCar(C3dCarParts::Full);
    // Texture 0 is the body's, 1 the tyres'; the wheel shape is the third.
    car.textures[0] = {MuddyBodyName(carType), BodyBmp(), {}};
    car.textures[1].name = "WHLNORM";
    const int blur = static_cast<int>(car.textures.size());
    car.textures.push_back({"WHLNORMB", C3dSolidBmp(16, 16, {20, 20, 20, 255}), {}});
    for (C3dShape& shape : car.shapes)
        if (shape.name == "WHEEL")
            for (size_t f = 1; f < shape.faces.size(); f += 2)
                shape.faces[f].texture = blur;
    return car;
}

void WriteMuddyCarData(InstallSummary& summary, const fs::path& gameDir)
{
    // The folders other writers share are listed by whichever makes them; this writer's own are
    // listed every time, so that an installation over an earlier one lists what a fresh one does.
    const fs::path cars = gameDir / "OBJECTS" / "CARS";
    const fs::path images = gameDir / "images";
    for (const fs::path& dir : {gameDir / "OBJECTS", cars, images})
        if (!fs::is_directory(dir))
            MakeDirectory(summary, dir);
    MakeDirectory(summary, images / "Muddy");
    MakeDirectory(summary, images / "Wheels");
    for (int t = 0; t < kMuddyCarTypes; ++t)
    {
        MakeDirectory(summary, cars / kCarCodes[t]);
        MakeDirectory(summary, images / "Wheels" / kCarCodes[t]);
        const fs::path path = cars / kCarCodes[t] / (std::string(kCarCodes[t]) + ".TXT");
        WriteFileAtomically(path, AsBytes(MuddyRegionText(t)));
        summary.files.push_back(path);
    }
    for (int k = 0; k < 9; ++k)
    {
        char name[32];
        std::snprintf(name, sizeof name, k < 8 ? "Splat%d.bmp" : "DustSpot.bmp", k + 1);
        WriteIn(summary, images / "Muddy" / name, MuddyStampBmp(k));
    }
    const Rgb rubber{26, 24, 22}, mud{92, 70, 44}, dust{160, 140, 96};
    const std::pair<const char*, std::vector<uint8_t>> wheels[] = {
        {"WhlLow.bmp", WheelBmp(rubber, false)}, {"WhlLowB.bmp", WheelBmp(rubber, true)},
        {"WhlLMud.bmp", WheelBmp(mud, false)},   {"WhlLMudB.bmp", WheelBmp(mud, true)},
        {"WhlLDust.bmp", WheelBmp(dust, false)}, {"WhlLDusB.bmp", WheelBmp(dust, true)},
        {"WhlNMud.bmp", WheelBmp(mud, false)},   {"WhlNMudB.bmp", WheelBmp(mud, true)},
        {"WhlNDust.bmp", WheelBmp(dust, false)}, {"WhlNDusB.bmp", WheelBmp(dust, true)}};
    for (int t = 0; t < kMuddyCarTypes; ++t)
        for (const auto& [name, bytes] : wheels)
            WriteIn(summary, images / "Wheels" / kCarCodes[t] / name, bytes);
}

} // namespace datakit
