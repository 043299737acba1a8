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

// Dashboards in the order of the car types, each its own shade so the types differ.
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
// renderer's near plane 0.1 in front of it. The cabin is built where a driver finds it: the
// steering wheel about its point 0.43 ahead of the eye, the dashboard beyond it under the foot
// of the windscreen, the footwell and the floor below, the doors' linings at the sides. The
// body's own shell shows only its outside, so that whatever of the cabin is not built here
// shows the road through the car.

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

// A round dial on the dashboard's face toward the driver, about (x, y, z): a dark bezel, a pale
// face with marks at its rim, and a red needle resting low on its left.
void AddDial(std::vector<Part>& parts, const std::string& n, double x, double y, double z,
             double radius)
{
    constexpr C3dRgba kDialFace{225, 225, 215, 255};
    constexpr C3dRgba kBezel{20, 20, 22, 255};
    constexpr C3dRgba kMark{30, 30, 30, 255};
    constexpr C3dRgba kNeedle{230, 60, 30, 255};
    constexpr double kPi = 3.14159265358979323846;
    parts.push_back(DiscAt("BEZEL" + n, x, y, z, radius, 0.004, kBezel));
    parts.push_back(DiscAt("FACE" + n, x - 0.006, y, z, radius * 0.82, 0.002, kDialFace));
    // Marks round the face's upper part, and the needle from the middle toward the lower left.
    for (int k = 0; k < 7; ++k)
    {
        const double a = kPi * (-0.75 + 1.5 * k / 6.0);
        parts.push_back(BoxAt("MARK" + n + std::to_string(k), x - 0.009,
                              y + radius * 0.68 * std::cos(a), z + radius * 0.68 * std::sin(a),
                              0.002, 0.006, 0.006, kMark));
    }
    Part needle = BoxAt("NEEDLE" + n, 0, 0, 0, 0.002, 0.003, radius * 0.35, kNeedle);
    const double a = -0.6;
    for (C3dVertex& v : needle.shape.vertices)
    {
        const double vy = v.y, vz = v.z + radius * 0.35;
        v.y = y + vy * std::cos(a) - vz * std::sin(a);
        v.z = z + vy * std::sin(a) + vz * std::cos(a);
        v.x += x - 0.011;
    }
    parts.push_back(needle);
}

// A box from (x0, y0, z0) to (x1, y1, z1) in one colour.
Part Slab(const std::string& name, double x0, double x1, double y0, double y1, double z0, double z1,
          C3dRgba colour)
{
    return BoxAt(name, (x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2, (x1 - x0) / 2, (y1 - y0) / 2,
                 (z1 - z0) / 2, colour);
}

// The cabin ahead of the driver, inside the type's body as it is drawn: the dashboard across the
// car with a hood over the instruments behind the wheel, the rev counter and the speedometer
// under it, a centre panel with its switches, the dashboard's face down to the floor, the floor
// pan with the tunnel along the middle and the pedals, the bulkhead ahead of them short of the
// front wheels' arches, and the doors' linings inside the side glass. The dashboard's top and
// the hood stand under the windscreen, so that nothing of the cabin shows outside the body.
C3dScene Dashboard(const std::string& fileName, C3dRgba colour, const RallyCabin& cabin)
{
    const C3dRgba hood = Shade(colour, 3, 5);
    const C3dRgba face = Shade(colour, 4, 5);
    const C3dRgba lining = Shade(colour, 1, 2);
    constexpr C3dRgba kCarpet{46, 46, 50, 255};
    constexpr C3dRgba kMetal{150, 150, 155, 255};
    constexpr C3dRgba kSwitch{25, 25, 25, 255};
    constexpr C3dRgba kLamp{240, 170, 40, 255};
    constexpr double kDriver = 0.4; // the driver's side of the car
    // The instruments' face toward the driver, and the hood's front.
    constexpr double kFace = 0.82, kHoodFront = 0.86;
    const double slope =
        (cabin.screenHeadY - cabin.screenFootY) / (cabin.screenFootX - cabin.screenHeadX);
    const auto glassAt = [&](double x)
    { return cabin.screenFootY + (cabin.screenFootX - x) * slope; };
    const double floor = cabin.floor + 0.05;
    const double bulkhead = std::min(cabin.screenFootX + 0.15, cabin.frontArch - 0.02);
    // The dashboard's top, at most a little above the windscreen's foot, with the hood over it
    // under the glass.
    const double top = std::min(cabin.screenFootY + 0.1, glassAt(kHoodFront) - 0.05);
    // The top runs forward until it meets the glass (or the bulkhead).
    const double topFront = std::min({cabin.screenFootX - (top + 0.01 - cabin.screenFootY) / slope,
                                      cabin.screenFootX, bulkhead});
    // Ahead of the windscreen the bonnet falls away: what stands there stays below its foot.
    const double bulkheadTop = std::min(top - 0.06, cabin.screenFootY - 0.05);
    const double doorFront = std::min(cabin.screenFootX, bulkhead);
    const double side = cabin.halfWidth - 0.03;
    const double doorTop = std::min(cabin.screenFootY - 0.01, floor + 0.74);
    std::vector<Part> parts = {
        Slab("TOP", kFace, topFront, top - 0.06, top, -side, side, colour),
        Slab("FACE", kFace, kFace + 0.03, floor, top - 0.03, -side, side, face),
        Slab("HOOD", 0.8, kHoodFront, top, top + 0.04, kDriver - 0.2, kDriver + 0.2, hood),
        Slab("BINNACLE", 0.804, kFace, top - 0.16, top, kDriver - 0.2, kDriver + 0.2, hood),
        Slab("CENTRE", 0.77, 0.81, std::max(floor, top - 0.36), top - 0.1, -0.14, 0.14, hood),
        Slab("FLOOR", -0.75, bulkhead, floor - 0.04, floor, -side, side, kCarpet),
        Slab("TUNNEL", -0.15, kFace, floor, floor + 0.16, -0.12, 0.12, kCarpet),
        Slab("BULKHEAD", bulkhead - 0.04, bulkhead, floor, bulkheadTop, -side, side, lining),
        Slab("PEDALA", bulkhead - 0.11, bulkhead - 0.09, floor + 0.06, floor + 0.16, kDriver - 0.16,
             kDriver - 0.08, kMetal),
        Slab("PEDALB", bulkhead - 0.11, bulkhead - 0.09, floor + 0.07, floor + 0.15,
             kDriver - 0.015, kDriver + 0.055, kMetal),
        Slab("PEDALC", bulkhead - 0.11, bulkhead - 0.09, floor + 0.03, floor + 0.15, kDriver + 0.13,
             kDriver + 0.19, kMetal),
        // The doors' linings with their armrests.
        Slab("DOORA", -0.6, doorFront, floor, doorTop, side - 0.04, side, lining),
        Slab("DOORB", -0.6, doorFront, floor, doorTop, -side, -side + 0.04, lining),
        Slab("RESTA", -0.15, 0.55, doorTop - 0.12, doorTop - 0.07, side - 0.1, side - 0.04, hood),
        Slab("RESTB", -0.15, 0.55, doorTop - 0.12, doorTop - 0.07, -side + 0.04, -side + 0.1, hood),
    };
    for (int k = 0; k < 6; ++k)
        parts.push_back(BoxAt("SWITCH" + std::to_string(k), 0.765, top - 0.17 - 0.07 * (k / 3),
                              -0.08 + 0.08 * (k % 3), 0.006, 0.012, 0.018, kSwitch));
    parts.push_back(BoxAt("LAMP", 0.765, top - 0.135, 0.0, 0.004, 0.01, 0.01, kLamp));
    // The rev counter on the driver's right of the column, the speedometer on his left.
    AddDial(parts, "R", 0.8, top - 0.06, kDriver - 0.1, 0.062);
    AddDial(parts, "S", 0.8, top - 0.06, kDriver + 0.1, 0.062);
    return OneObject(Stem(fileName), parts);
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
    // Each dashboard goes into the car type of its place in the list.
    for (size_t type = 0; type < kDashboards.size(); ++type)
        if (fileName == kDashboards[type].name)
            return Dashboard(fileName, kDashboards[type].colour,
                             RallyCarCabin(static_cast<int>(type)));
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
