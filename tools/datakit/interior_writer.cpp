#include "tools/datakit/interior_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <system_error>
#include <utility>

#include "tools/datakit/car_writer.h"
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

// Dashboards in the order of the car types.
constexpr std::array<const char*, 14> kDashboards = {
    "ORIBANDO.C3D", "PELA.C3D",   "BRANK.C3D",   "ARLO.C3D",   "KV220.C3D",
    "MK2.C3D",      "KORVAN.C3D", "PIKA.C3D",    "MIRELA.C3D", "SANRYU.C3D",
    "DRYMOR.C3D",   "LUMER.C3D",  "SPECIAL.C3D", "ALCYNA.C3D"};
static_assert(kDashboards.size() == kRallyCarTypes);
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
// the car models' vertices are lit by the load, and a face without a texture draws black. Parts
// of one colour share its texture, as each texture is a surface of the game's own.
C3dScene OneObject(const std::string& name, const std::vector<Part>& parts)
{
    C3dScene scene;
    C3dShape merged;
    merged.name = name;
    std::map<uint32_t, int> textureOfColour;
    for (const Part& part : parts)
    {
        const auto base = static_cast<uint16_t>(merged.vertices.size());
        const uint32_t uColour = static_cast<uint32_t>(part.colour.red) << 24 |
                                 static_cast<uint32_t>(part.colour.green) << 16 |
                                 static_cast<uint32_t>(part.colour.blue) << 8 | part.colour.alpha;
        const auto [at, boNew] =
            textureOfColour.try_emplace(uColour, static_cast<int>(scene.textures.size()));
        const int texture = at->second;
        if (boNew)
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

// The seat's view: the eye 0.2 forward, 0.5 up and 0.4 to the side in the car's frame, with the
// renderer's near plane 0.1 in front of it. The interior is built where a driver finds it: the
// steering wheel about its point 0.43 ahead of the eye, the centre console below on the car's
// middle; the body carries the dashboard beyond the wheel, the floor and the doors' linings.

// (y, z) turned by `turn` units (4,096 a turn) about x, the way the game turns the interior.
std::pair<double, double> TurnedAboutX(double y, double z, int turn)
{
    const double a = turn * 2.0 * 3.14159265358979323846 / 4096.0;
    return {y * std::cos(a) - z * std::sin(a), y * std::sin(a) + z * std::cos(a)};
}

C3dRgba Shade(C3dRgba colour, int num, int den)
{
    return {static_cast<uint8_t>(colour.red * num / den),
            static_cast<uint8_t>(colour.green * num / den),
            static_cast<uint8_t>(colour.blue * num / den), 255};
}

// A flat disc of `sides` sides facing the driver (-x), about (x, y, z): its face, its back and
// its edge, each face wound to be seen from outside.
Part DiscAt(const std::string& name, double x, double y, double z, double radius,
            double halfThickness, C3dRgba colour, int sides = 24)
{
    constexpr double kPi = 3.14159265358979323846;
    constexpr C3dRgba kWhite{255, 255, 255, 255};
    C3dShape shape;
    shape.name = name;
    const auto at = [&](double px, double py, double pz)
    {
        shape.vertices.push_back(C3dVertexAt(px, py, pz));
        return static_cast<uint16_t>(shape.vertices.size() - 1);
    };
    // Wound so that (b - a) x (c - a) points along `outward`.
    const auto face = [&](uint16_t a, uint16_t b, uint16_t c, const std::array<double, 3>& outward)
    {
        const C3dVertex &va = shape.vertices[a], &vb = shape.vertices[b], &vc = shape.vertices[c];
        const double ux = vb.x - va.x, uy = vb.y - va.y, uz = vb.z - va.z;
        const double vx = vc.x - va.x, vy = vc.y - va.y, vz = vc.z - va.z;
        const double dot = (uy * vz - uz * vy) * outward[0] + (uz * vx - ux * vz) * outward[1] +
                           (ux * vy - uy * vx) * outward[2];
        C3dFace f;
        f.vertices = dot >= 0 ? std::array<uint16_t, 3>{a, b, c} : std::array<uint16_t, 3>{a, c, b};
        f.colours = {kWhite, kWhite, kWhite};
        shape.faces.push_back(f);
    };
    const uint16_t front = at(x - halfThickness, y, z), back = at(x + halfThickness, y, z);
    std::vector<std::array<uint16_t, 2>> rim;
    for (int k = 0; k < sides; ++k)
    {
        const double a = 2 * kPi * k / sides;
        const double py = y + radius * std::cos(a), pz = z + radius * std::sin(a);
        rim.push_back({at(x - halfThickness, py, pz), at(x + halfThickness, py, pz)});
    }
    for (int k = 0; k < sides; ++k)
    {
        const auto& p = rim[k];
        const auto& q = rim[(k + 1) % sides];
        const double a = 2 * kPi * (k + 0.5) / sides;
        const std::array<double, 3> out{0, std::cos(a), std::sin(a)};
        face(front, p[0], q[0], {-1, 0, 0});
        face(back, p[1], q[1], {1, 0, 0});
        face(p[0], p[1], q[1], out);
        face(p[0], q[1], q[0], out);
    }
    return {shape, colour};
}

// The game turns the dashboard by the wheel's angle about its model's x row: the car's length,
// along its middle at the body's origin. So the dashboard's model is only what looks the same at
// any turn about that line: the centre console, a round cover over the tunnel between the seats
// and in front of the centre panel. All that is fixed to the car (the dashboard's top and face
// with the dials, the floor, the bulkhead, the doors' linings) is built into the car's body.
C3dScene Dashboard(const std::string& fileName, const Rgb& colour)
{
    constexpr double kRear = -0.15, kFront = 0.76, kRadius = 0.11;
    const C3dRgba console = Shade({colour.red, colour.green, colour.blue, 255}, 3, 5);
    return OneObject(Stem(fileName), {DiscAt("CONSOLE", 0.5 * (kRear + kFront), 0, 0, kRadius,
                                             0.5 * (kFront - kRear), console)});
}

// The game turns the wheel by its steering less a rest turn of 550 units; built turned the other
// way, it stands upright at rest.
constexpr int kWheelRestTurn = 550;
constexpr double kWheelRim = 0.15;
// The wheel and the hands on it stand this far ahead of the wheel's point, up the column.
constexpr double kReach = 0.1;

// The wheel about its point, square to the column: a ring of 24 pieces, three spokes (left,
// right and down) to a padded boss, a little up the column from the wheel's point, built upright
// and then turned the other way of the game's rest turn.
C3dScene Wheel(const std::string& fileName)
{
    constexpr double t = 0.012;
    constexpr C3dRgba kSpoke{150, 150, 155, 255};
    constexpr double kPi = 3.14159265358979323846;
    std::vector<Part> parts;
    constexpr int kSegments = 24;
    for (int k = 0; k < kSegments; ++k)
    {
        const double a = 2 * kPi * (k + 0.5) / kSegments;
        const double y = -kWheelRim * std::cos(a), z = kWheelRim * std::sin(a);
        // A little longer than its share of the rim, so that the pieces meet.
        const double half = kWheelRim * kPi / kSegments + 0.004;
        Part piece = BoxAt("RIM" + std::to_string(k), 0, 0, 0, t, t, half, kWheelColour);
        // Its length along the rim's tangent at its place, (sin a, cos a), then out to it.
        for (C3dVertex& v : piece.shape.vertices)
        {
            const double vy = v.y, vz = v.z;
            v.y = y + vy * std::cos(a) + vz * std::sin(a);
            v.z = z - vy * std::sin(a) + vz * std::cos(a);
        }
        parts.push_back(piece);
    }
    parts.push_back(BoxAt("SPOKEL", 0.008, 0.0, 0.08, 0.004, 0.008, 0.06, kSpoke));
    parts.push_back(BoxAt("SPOKER", 0.008, 0.0, -0.08, 0.004, 0.008, 0.06, kSpoke));
    parts.push_back(BoxAt("SPOKED", 0.008, -0.08, 0.0, 0.004, 0.06, 0.008, kSpoke));
    parts.push_back(BoxAt("BOSS", 0.012, 0.0, 0.0, 0.012, 0.028, 0.032, kWheelColour));
    for (Part& part : parts)
        for (C3dVertex& v : part.shape.vertices)
            v.x += kReach;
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
// that its +x runs back toward the driver: the glove is built on the rim at its side, a little
// above the middle, and the forearm in its sleeve reaches back and down from it toward the
// elbow.
C3dScene Arm(const std::string& fileName, double side, C3dRgba glove)
{
    const C3dRgba sleeve{50, 60, 85, 255};
    constexpr double kArc = 100.0 * 3.14159265358979323846 / 180.0;
    // Where the hand should stand on the rim. The game's turns (a quarter about x, a half about
    // y, a sixteenth down about z) take a point built at (x, y, z) to the height -0.385 x - z and
    // the side y about the arm's point.
    const double y = -kWheelRim * std::cos(kArc), z = side * kWheelRim * std::sin(kArc);
    const auto builtZ = [&](double x) { return -0.385 * x - y; };
    return OneObject(
        Stem(fileName),
        {BoxAt("GLOVE", -kReach, z + 0.03, builtZ(-kReach) - 0.005, 0.035, 0.03, 0.028, glove),
         BoxAt("SLEEVE", -kReach + 0.19, z + 0.03, builtZ(-kReach + 0.19) + 0.005, 0.16, 0.03, 0.03,
               sleeve)});
}

// A blade along the windscreen's foot from its pivot, so that its sweep stays low at the side of
// the glass.
C3dScene Wiper()
{
    return OneObject("WIPER37", {BoxAt("BLADE", 0.0, 0, 0.2, 0.006, 0.006, 0.2, kWiperColour),
                                 BoxAt("PIVOT", 0.0, 0, 0, 0.015, 0.015, 0.015, kWiperColour)});
}

} // namespace

std::vector<std::string> InteriorFileNames()
{
    std::vector<std::string> names;
    for (const char* dash : kDashboards)
        names.emplace_back(dash);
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
    // Each dashboard takes the colour of the car type of its place in the list.
    for (size_t type = 0; type < kDashboards.size(); ++type)
        if (fileName == kDashboards[type])
            return Dashboard(fileName, RallyCarDashColour(static_cast<int>(type)));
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
