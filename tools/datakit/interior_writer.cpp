#include "tools/datakit/interior_writer.h"

#include <algorithm>
#include <array>
#include <system_error>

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

constexpr C3dRgba kDashColour{60, 60, 66, 255};
constexpr C3dRgba kWheelColour{25, 25, 25, 255};
constexpr C3dRgba kWiperColour{15, 15, 15, 255};

// Dashboards, each its own shade so the car types differ.
constexpr std::array<Named, 14> kDashboards = {{{"ORIBANDO.C3D", {70, 60, 60, 255}},
                                                {"PELA.C3D", {60, 66, 72, 255}},
                                                {"BRANK.C3D", {55, 62, 55, 255}},
                                                {"ARLO.C3D", {64, 64, 64, 255}},
                                                {"KV220.C3D", {58, 58, 70, 255}},
                                                {"MK2.C3D", {62, 58, 70, 255}},
                                                {"KORVAN.C3D", {72, 62, 58, 255}},
                                                {"PIKA.C3D", {66, 60, 52, 255}},
                                                {"MIRELA.C3D", {50, 50, 56, 255}},
                                                {"SANRYU.C3D", {60, 60, 60, 255}},
                                                {"DRYMOR.C3D", {56, 60, 66, 255}},
                                                {"LUMER.C3D", {68, 66, 60, 255}},
                                                {"SPECIAL.C3D", {90, 90, 96, 255}},
                                                {"ALCYNA.C3D", {52, 54, 60, 255}}}};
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

// A panel across the car in front of the driver, with a hood over the instruments.
C3dScene Dashboard(const std::string& fileName, C3dRgba colour)
{
    const C3dRgba hood{static_cast<uint8_t>(colour.red / 2), static_cast<uint8_t>(colour.green / 2),
                       static_cast<uint8_t>(colour.blue / 2), 255};
    return OneObject(Stem(fileName), {BoxAt("PANEL", 0.85, 0.2, 0.0, 0.12, 0.1, 0.85, colour),
                                      BoxAt("HOOD", 0.8, 0.34, 0.4, 0.08, 0.04, 0.2, hood)});
}

// A square rim of radius 0.18 about the x axis with a spoke across it.
C3dScene Wheel(const std::string& fileName)
{
    constexpr double r = 0.18, t = 0.018;
    return OneObject(Stem(fileName), {BoxAt("TOP", 0, r, 0, t, t, r, kWheelColour),
                                      BoxAt("BOTTOM", 0, -r, 0, t, t, r, kWheelColour),
                                      BoxAt("SIDEA", 0, 0, r, t, r, t, kWheelColour),
                                      BoxAt("SIDEB", 0, 0, -r, t, r, t, kWheelColour),
                                      BoxAt("SPOKE", 0, 0, 0, t, t, r, kWheelColour)});
}

// A forearm from the rim at y = +-0.17 reaching 0.3 along +x, with the glove at the rim.
C3dScene Arm(const std::string& fileName, double side, C3dRgba glove)
{
    const C3dRgba sleeve{200, 200, 205, 255};
    return OneObject(Stem(fileName),
                     {BoxAt("GLOVE", 0.03, 0.17 * side, 0, 0.04, 0.04, 0.04, glove),
                      BoxAt("SLEEVE", 0.19, 0.17 * side, 0, 0.13, 0.035, 0.035, sleeve)});
}

C3dScene Wiper()
{
    return OneObject("WIPER37", {BoxAt("BLADE", 0, 0, 0.22, 0.008, 0.008, 0.22, kWiperColour),
                                 BoxAt("PIVOT", 0, 0, 0, 0.015, 0.015, 0.015, kWiperColour)});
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
