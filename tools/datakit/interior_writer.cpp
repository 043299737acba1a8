#include "tools/datakit/interior_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>
#include <utility>

#include "tools/datakit/file_io.h"
#include "tools/datakit/image_writer.h"

namespace fs = std::filesystem;

namespace datakit
{
namespace
{

struct Named
{
    const char* name;
    C3dRgba colour;
};

constexpr C3dRgba kWheelColour{60, 60, 64, 255};
constexpr C3dRgba kWiperColour{15, 15, 15, 255};

// Dashboards, each its own shade so the car types differ.
constexpr std::array<Named, 14> kDashboards = {{{"ORIBANDO.C3D", {140, 120, 120, 255}},
                                                {"PELA.C3D", {120, 132, 144, 255}},
                                                {"BRANK.C3D", {110, 124, 110, 255}},
                                                {"ARLO.C3D", {128, 128, 128, 255}},
                                                {"KV220.C3D", {116, 116, 140, 255}},
                                                {"MK2.C3D", {124, 116, 140, 255}},
                                                {"KORVAN.C3D", {144, 124, 116, 255}},
                                                {"PIKA.C3D", {132, 120, 104, 255}},
                                                {"MIRELA.C3D", {100, 100, 112, 255}},
                                                {"SANRYU.C3D", {120, 120, 120, 255}},
                                                {"DRYMOR.C3D", {112, 120, 132, 255}},
                                                {"LUMER.C3D", {136, 132, 120, 255}},
                                                {"SPECIAL.C3D", {150, 150, 156, 255}},
                                                {"ALCYNA.C3D", {104, 108, 120, 255}}}};
constexpr std::array<const char*, 5> kWheels = {"WHEEL.C3D", "WHEEL3.C3D", "WHEEL5.C3D",
                                                "WHEEL7.C3D", "WHEELSP.C3D"};
// The gloves' colours by the arm files' suffix.
constexpr std::array<Named, 6> kGloves = {{{"RED", {190, 30, 30, 255}},
                                           {"YEL", {215, 195, 40, 255}},
                                           {"GRE", {40, 150, 60, 255}},
                                           {"BLK", {30, 30, 30, 255}},
                                           {"BLU", {40, 60, 190, 255}},
                                           {"SP", {170, 170, 175, 255}}}};
constexpr const char* kWiperFile = "WIPER37.C3D";

// A box centred on (cx, cy, cz) with half sizes (hx, hy, hz) in one colour.
struct Part
{
    C3dShape shape;
    C3dRgba colour;
};

Part BoxAt(const std::string& name, double cx, double cy, double cz, double hx, double hy,
           double hz, C3dRgba colour)
{
    C3dShape shape = C3dBox(name, hx, hy, hz, 0);
    for (C3dVertex& v : shape.vertices)
    {
        v.x += cx;
        v.y += cy - hy;
        v.z += cz;
    }
    // Wound so that the device draws the faces seen from outside and culls their backs.
    for (C3dFace& face : shape.faces)
        std::swap(face.vertices[1], face.vertices[2]);
    return {shape, colour};
}

// One object of the parts merged into one shape, each part in a small texture of its colour:
// the car models' vertices are lit by the load, and a face without a texture draws black.
C3dScene OneObject(const std::string& name, const std::vector<Part>& parts)
{
    C3dScene scene;
    C3dShape merged;
    merged.name = name;
    for (const Part& part : parts)
    {
        const auto base = static_cast<uint16_t>(merged.vertices.size());
        const int texture = static_cast<int>(scene.textures.size());
        scene.textures.push_back(
            {"COLOUR" + std::to_string(texture), C3dSolidBmp(8, 8, part.colour), {}});
        merged.vertices.insert(merged.vertices.end(), part.shape.vertices.begin(),
                               part.shape.vertices.end());
        for (C3dFace face : part.shape.faces)
        {
            for (uint16_t& index : face.vertices)
                index = static_cast<uint16_t>(index + base);
            face.texture = texture;
            merged.faces.push_back(face);
        }
    }
    scene.shapes.push_back(merged);
    scene.objects.push_back(C3dPlaced(-1, {0}));
    return scene;
}

// The shape's name: the file's stem, at most 12 characters.
std::string Stem(const std::string& fileName)
{
    return fileName.substr(0, std::min<size_t>(fileName.find('.'), kC3dNameLength));
}

// The seat's view: the eye 0.2 forward and 0.5 up in the car's frame, and the renderer's near
// plane 1.0 in front of it. What the driver sees of the cabin is built beyond that plane and below
// the line from the eye over the car's nose (more than 13 degrees down), so that the road fills
// the view above it: the dashboard's top, the wheel's lower rim and the hands on it along the
// foot of the view.
constexpr double kReach = 0.75; // the wheel and arms built this far ahead of their points

// (y, z) turned by `turn` units (4,096 a turn) about x, the way the game turns the interior.
std::pair<double, double> TurnedAboutX(double y, double z, int turn)
{
    const double a = turn * 2.0 * 3.14159265358979323846 / 4096.0;
    return {y * std::cos(a) - z * std::sin(a), y * std::sin(a) + z * std::cos(a)};
}

// The cabin ahead of the driver as the seat sees it, all beyond the near plane: the dashboard
// across the car below the windscreen's foot with a hood over the instruments in front of the
// wheel, two dials under it (a pale face, a dark rim and a needle), the dashboard's face running
// down to the floor pan and the doors' linings at its ends, so that below and beside the
// dashboard the cabin shows as far down as the near plane lets anything inside the body show.
C3dScene Dashboard(const std::string& fileName, C3dRgba colour)
{
    const C3dRgba hood{static_cast<uint8_t>(colour.red * 3 / 4),
                       static_cast<uint8_t>(colour.green * 3 / 4),
                       static_cast<uint8_t>(colour.blue * 3 / 4), 255};
    const C3dRgba lining{static_cast<uint8_t>(colour.red / 2),
                         static_cast<uint8_t>(colour.green / 2),
                         static_cast<uint8_t>(colour.blue / 2), 255};
    constexpr C3dRgba kDialFace{225, 225, 215, 255};
    constexpr C3dRgba kDialRim{20, 20, 22, 255};
    constexpr C3dRgba kNeedle{230, 60, 30, 255};
    std::vector<Part> parts = {
        BoxAt("PANEL", 1.52, -0.02, 0.0, 0.08, 0.07, 0.86, colour),
        // The dashboard's face down to the floor pan and the doors' linings beside it, all
        // inside the body's shell (above its sill, within its sides, under the bonnet).
        BoxAt("FACE", 1.36, -0.125, 0.0, 0.03, 0.145, 0.86, lining),
        BoxAt("DOORA", 1.45, -0.125, 0.85, 0.17, 0.145, 0.02, lining),
        BoxAt("DOORB", 1.45, -0.125, -0.85, 0.17, 0.145, 0.02, lining),
        BoxAt("HOOD", 1.46, 0.065, 0.4, 0.05, 0.02, 0.2, hood),
    };
    // The dials on the hood's face, toward the driver, either side of the wheel's column.
    for (int k = 0; k < 2; ++k)
    {
        const double z = 0.4 + (k == 0 ? -0.1 : 0.1);
        const std::string n = std::to_string(k);
        parts.push_back(BoxAt("RIM" + n, 1.415, 0.035, z, 0.004, 0.05, 0.07, kDialRim));
        parts.push_back(BoxAt("DIAL" + n, 1.41, 0.035, z, 0.004, 0.04, 0.055, kDialFace));
        parts.push_back(BoxAt("NEEDLE" + n, 1.405, 0.04, z + 0.015, 0.002, 0.006, 0.035, kNeedle));
    }
    return OneObject(Stem(fileName), parts);
}

// The game turns the wheel by its steering less a rest turn of 550 units; built turned the other
// way, it stands upright at rest.
constexpr int kWheelRestTurn = 550;
constexpr double kWheelRim = 0.32;

// The wheel's lower rim, an arc about the x axis below the wheel's point, with two spokes rising
// toward its middle.
C3dScene Wheel(const std::string& fileName)
{
    constexpr double t = 0.022;
    std::vector<Part> parts;
    constexpr int kSegments = 8;
    constexpr double kArc = 55.0 * 3.14159265358979323846 / 180.0;
    for (int k = 0; k < kSegments; ++k)
    {
        const double a = -kArc + 2 * kArc * (k + 0.5) / kSegments;
        const double y = -kWheelRim * std::cos(a), z = kWheelRim * std::sin(a);
        const double half = kWheelRim * kArc / kSegments + 0.004;
        Part piece = BoxAt("RIM" + std::to_string(k), 0, 0, 0, t, t, half, kWheelColour);
        // Along the arc's tangent at its place, then out to it.
        for (C3dVertex& v : piece.shape.vertices)
        {
            const double vy = v.y, vz = v.z;
            v.y = y + vy * std::cos(a) - vz * std::sin(a);
            v.z = z + vy * std::sin(a) + vz * std::cos(a);
            v.x += kReach;
        }
        parts.push_back(piece);
    }
    parts.push_back(BoxAt("SPOKEA", kReach, -0.2, 0.12, t, 0.06, t, kWheelColour));
    parts.push_back(BoxAt("SPOKEB", kReach, -0.2, -0.12, t, 0.06, t, kWheelColour));
    for (Part& part : parts)
        for (C3dVertex& v : part.shape.vertices)
        {
            const auto [y, z] = TurnedAboutX(v.y, v.z, kWheelRestTurn);
            v.y = y;
            v.z = z;
        }
    return OneObject(Stem(fileName), parts);
}

// The game turns each arm a quarter turn past the wheel's steering and half a turn about y, so
// that its +x runs back toward the driver: the glove is built on the rim's lower end on its side
// and the forearm reaches back from it, both beyond the near plane.
C3dScene Arm(const std::string& fileName, double side, C3dRgba glove)
{
    const C3dRgba sleeve{200, 200, 205, 255};
    constexpr double kArc = 48.0 * 3.14159265358979323846 / 180.0;
    // Where the hand should stand on the rim. The game's turns (a quarter about x, a half about
    // y, a sixteenth down about z) take a point built at (x, y, z) to the height -0.385 x - z and
    // the side y about the arm's point; the hand is built a tenth lower, over the rim's end.
    const double y = -kWheelRim * std::cos(kArc), z = side * kWheelRim * std::sin(kArc);
    const auto builtZ = [&](double x) { return -0.385 * x - y + 0.1; };
    return OneObject(Stem(fileName),
                     {BoxAt("GLOVE", -kReach, z + 0.04, builtZ(-kReach), 0.04, 0.04, 0.04, glove),
                      BoxAt("SLEEVE", -kReach + 0.08, z + 0.035, builtZ(-kReach + 0.08) + 0.02,
                            0.05, 0.035, 0.035, sleeve)});
}

// A short blade beyond the near plane along the windscreen's foot, so that its sweep stays low
// at the side of the glass.
C3dScene Wiper()
{
    return OneObject("WIPER37", {BoxAt("BLADE", 0.25, 0, 0.11, 0.006, 0.006, 0.11, kWiperColour),
                                 BoxAt("PIVOT", 0.25, 0, 0, 0.015, 0.015, 0.015, kWiperColour)});
}

} // namespace

std::vector<std::string> InteriorFileNames()
{
    std::vector<std::string> names;
    for (const Named& dash : kDashboards)
        names.emplace_back(dash.name);
    for (const char* wheel : kWheels)
        names.emplace_back(wheel);
    for (const Named& glove : kGloves)
    {
        names.push_back(std::string("LARM") + glove.name + ".C3D");
        names.push_back(std::string("RARM") + glove.name + ".C3D");
    }
    names.emplace_back(kWiperFile);
    return names;
}

C3dScene InteriorScene(const std::string& fileName)
{
    for (const Named& dash : kDashboards)
        if (fileName == dash.name)
            return Dashboard(fileName, dash.colour);
    for (const char* wheel : kWheels)
        if (fileName == wheel)
            return Wheel(fileName);
    for (const Named& glove : kGloves)
    {
        if (fileName == std::string("LARM") + glove.name + ".C3D")
            return Arm(fileName, -1.0, glove.colour);
        if (fileName == std::string("RARM") + glove.name + ".C3D")
            return Arm(fileName, 1.0, glove.colour);
    }
    if (fileName == kWiperFile)
        return Wiper();
    throw Error("no interior model is called " + fileName);
}

void WriteInteriorModels(InstallSummary& summary, const fs::path& gameDisc)
{
    const fs::path dir = gameDisc / "OBJECTS" / "CARS" / "INTERIORS";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir))
        throw Error("cannot create directory " + dir.string());
    summary.directories.push_back(dir);
    for (const std::string& name : InteriorFileNames())
    {
        WriteImageFile(dir / name, FormatC3d(InteriorScene(name)));
        summary.files.push_back(dir / name);
    }
}

} // namespace datakit
