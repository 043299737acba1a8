#include "tools/datakit/interior_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <tuple>
#include <system_error>
#include <utility>

#include "tools/datakit/car_writer.h"
#include "tools/datakit/file_io.h"
#include "tools/datakit/image_writer.h"
#include "tools/datakit/shade_ramp.h"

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

constexpr C3dRgba kWheelColour{48, 48, 52, 255};
constexpr C3dRgba kWiperColour{15, 15, 15, 255};
constexpr C3dRgba kWhite{255, 255, 255, 255};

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

constexpr double kPi = 3.14159265358979323846;

struct V3
{
    double x = 0, y = 0, z = 0;
};
V3 operator+(const V3& a, const V3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator-(const V3& a, const V3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator*(const V3& a, double k)
{
    return {a.x * k, a.y * k, a.z * k};
}
double Dot(const V3& a, const V3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 Cross(const V3& a, const V3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
V3 Unit(const V3& a)
{
    const double l = std::sqrt(Dot(a, a));
    return l > 0 ? a * (1 / l) : a;
}

// A part as it is built, in the car's frame about the model's point: its corners, each with the
// normal it is shaded by, and its triangles, each wound so that (b - a) x (c - a) points out of
// the part (the device culls the faces turned away).
struct Build
{
    Build(std::string partName, C3dRgba partColour) : name(std::move(partName)), colour(partColour)
    {
    }
    std::string name;
    C3dRgba colour;
    std::vector<V3> points, normals;
    std::vector<std::array<uint16_t, 3>> faces;
    double fixedShade = -1; // at or above 0: every corner this shade, whichever way it faces

    uint16_t Point(const V3& at, const V3& normal)
    {
        points.push_back(at);
        normals.push_back(Unit(normal));
        return static_cast<uint16_t>(points.size() - 1);
    }
    void Face(uint16_t a, uint16_t b, uint16_t c, const V3& outward)
    {
        const V3 n = Cross(points[b] - points[a], points[c] - points[a]);
        faces.push_back(Dot(n, outward) >= 0 ? std::array<uint16_t, 3>{a, b, c}
                                             : std::array<uint16_t, 3>{a, c, b});
    }
};

// One ring of a tube: its centre, its half widths (`ra` along `across` made square to the
// tube, `rb` square to both) and, where it is known, the tube's direction there.
struct Ring
{
    V3 centre;
    double ra, rb;
    V3 across{0, 1, 0};
    V3 axis{}; // zero: along the centres either side
};

// A tube of `sides` corners a ring through the rings, shaded smoothly round; an end closes on a
// pole `dome` beyond it (0 leaves it open, where another part covers it). With `loop` the last
// ring joins the first.
void Tube(Build& b, const std::vector<Ring>& rings, int sides, double domeStart, double domeEnd,
          bool loop = false)
{
    const size_t n = rings.size();
    std::vector<V3> axes(n);
    for (size_t i = 0; i < n; ++i)
    {
        if (Dot(rings[i].axis, rings[i].axis) > 0)
        {
            axes[i] = Unit(rings[i].axis);
            continue;
        }
        const V3& before = loop ? rings[(i + n - 1) % n].centre : rings[i == 0 ? 0 : i - 1].centre;
        const V3& after = loop ? rings[(i + 1) % n].centre : rings[i + 1 < n ? i + 1 : i].centre;
        axes[i] = Unit(after - before);
    }
    std::vector<uint16_t> first(n);
    for (size_t i = 0; i < n; ++i)
    {
        const Ring& r = rings[i];
        const V3 e1 = Unit(r.across - axes[i] * Dot(r.across, axes[i]));
        const V3 e2 = Cross(axes[i], e1);
        for (int k = 0; k < sides; ++k)
        {
            const double a = 2 * kPi * k / sides;
            const uint16_t at =
                b.Point(r.centre + e1 * (r.ra * std::cos(a)) + e2 * (r.rb * std::sin(a)),
                        e1 * (std::cos(a) / r.ra) + e2 * (std::sin(a) / r.rb));
            if (k == 0)
                first[i] = at;
        }
    }
    const auto corner = [&](size_t ring, int k)
    { return static_cast<uint16_t>(first[ring] + (k % sides)); };
    for (size_t i = 0; i + 1 < n + (loop ? 1 : 0); ++i)
    {
        const size_t j = (i + 1) % n;
        for (int k = 0; k < sides; ++k)
        {
            const uint16_t p = corner(i, k), q = corner(i, k + 1), r = corner(j, k + 1),
                           t = corner(j, k);
            const V3 out = b.normals[p] + b.normals[q] + b.normals[r] + b.normals[t];
            b.Face(p, q, r, out);
            b.Face(p, r, t, out);
        }
    }
    const auto cap = [&](size_t ring, double dome, double sign)
    {
        if (dome <= 0 || loop)
            return;
        const V3 axis = axes[ring] * sign;
        const uint16_t pole = b.Point(rings[ring].centre + axis * dome, axis);
        for (int k = 0; k < sides; ++k)
            b.Face(pole, corner(ring, k), corner(ring, k + 1), axis);
    };
    cap(0, domeStart, -1);
    cap(n - 1, domeEnd, 1);
}

// A ball of radius r about c (squashed to `rb` across), a tube of rings along `axis`.
void Ball(Build& b, const V3& c, const V3& axis, double r, double rb, const V3& across, int sides)
{
    const V3 u = Unit(axis);
    std::vector<Ring> rings;
    for (const double a : {-0.6, -0.2, 0.2, 0.6})
    {
        const double k = std::cos(a * kPi / 2);
        rings.push_back({c + u * (r * std::sin(a * kPi / 2)), r * k, rb * k, across, u});
    }
    Tube(b, rings, sides, r * 0.2, r * 0.2);
}

// A box about c with half sizes h, each side flat and shaded by the way it faces.
void Block(Build& b, const V3& c, const V3& h)
{
    static const int kSides[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                     {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
    static const double kOut[6][3] = {{-1, 0, 0}, {1, 0, 0},  {0, -1, 0},
                                      {0, 1, 0},  {0, 0, -1}, {0, 0, 1}};
    for (int side = 0; side < 6; ++side)
    {
        const V3 out{kOut[side][0], kOut[side][1], kOut[side][2]};
        uint16_t at[4];
        for (int k = 0; k < 4; ++k)
        {
            const int i = kSides[side][k];
            at[k] =
                b.Point(c + V3{i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z}, out);
        }
        b.Face(at[0], at[1], at[2], out);
        b.Face(at[0], at[2], at[3], out);
    }
}

// The parts in the file's frame: each corner moved by `place` and given its shade by its normal
// in the car's frame, its texture coordinates on the ramp's row of its part's colour (the
// colours in the order the parts first use them).
std::vector<InteriorPart> Finish(const std::vector<Build>& builds,
                                 const std::function<V3(const V3&)>& place)
{
    ShadeRamp ramp;
    std::vector<int> rows;
    for (const Build& b : builds)
    {
        const Rgb colour{b.colour.red, b.colour.green, b.colour.blue};
        auto at = std::find(ramp.colours.begin(), ramp.colours.end(), colour);
        if (at == ramp.colours.end())
            at = ramp.colours.insert(ramp.colours.end(), colour);
        rows.push_back(static_cast<int>(at - ramp.colours.begin()));
    }
    std::vector<InteriorPart> parts;
    for (size_t p = 0; p < builds.size(); ++p)
    {
        const Build& b = builds[p];
        InteriorPart part;
        part.name = b.name;
        part.colour = b.colour;
        part.shape.name = b.name.substr(0, kC3dNameLength);
        for (size_t i = 0; i < b.points.size(); ++i)
        {
            const V3& n = b.normals[i];
            const double shade = b.fixedShade >= 0 ? b.fixedShade : ShadeFacing(n.x, n.y, n.z);
            const V3 at = place(b.points[i]);
            const auto uv = ramp.Uv(rows[p], shade);
            part.shape.vertices.push_back(C3dVertexAt(at.x, at.y, at.z, uv[0], uv[1]));
            part.shades.push_back(shade);
        }
        for (const auto& f : b.faces)
        {
            C3dFace face;
            face.vertices = f;
            face.texture = 0;
            face.colours = {kWhite, kWhite, kWhite};
            part.shape.faces.push_back(face);
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

// One object of the parts merged into one shape, in one texture: the shade ramp of their
// colours, in the order the parts first use them.
C3dScene OneObject(const std::string& name, const std::vector<InteriorPart>& parts)
{
    C3dScene scene;
    C3dShape merged;
    merged.name = name;
    ShadeRamp ramp;
    for (const InteriorPart& part : parts)
    {
        const Rgb colour{part.colour.red, part.colour.green, part.colour.blue};
        if (std::find(ramp.colours.begin(), ramp.colours.end(), colour) == ramp.colours.end())
            ramp.colours.push_back(colour);
        const auto base = static_cast<uint16_t>(merged.vertices.size());
        merged.vertices.insert(merged.vertices.end(), part.shape.vertices.begin(),
                               part.shape.vertices.end());
        for (C3dFace face : part.shape.faces)
        {
            for (uint16_t& index : face.vertices)
                index = static_cast<uint16_t>(index + base);
            merged.faces.push_back(face);
        }
    }
    scene.textures.push_back({"SHADES", ramp.Bmp(), {}});
    scene.shapes.push_back(merged);
    scene.objects.push_back(C3dPlaced(-1, {0}));
    return scene;
}

// The shape's name: the file's stem, at most 12 characters.
std::string Stem(const std::string& fileName)
{
    return fileName.substr(0, std::min<size_t>(fileName.find('.'), kC3dNameLength));
}

// (y, z) turned by `turn` units (4,096 a turn) about x, the way the game turns the interior.
std::pair<double, double> TurnedAboutX(double y, double z, int turn)
{
    const double a = turn * 2.0 * kPi / 4096.0;
    return {y * std::cos(a) - z * std::sin(a), y * std::sin(a) + z * std::cos(a)};
}

V3 AsBuilt(const V3& at)
{
    return at;
}

// The game turns the dashboard by the wheel's angle about its model's x row: the car's length,
// along its middle at the body's origin. So the dashboard's model is only what looks the same at
// any turn about that line: the centre console, a round cover over the tunnel between the seats
// and in front of the centre panel, in one even shade (a shade that turned with the wheel would
// show it turning). All that is fixed to the car (the dashboard's top and face with the dials,
// the floor, the bulkhead, the doors' linings) is the car's cabin (see RallyCabin).
std::vector<InteriorPart> DashboardParts(const Rgb& colour)
{
    constexpr double kRear = -0.15, kFront = 0.76, kRadius = 0.11;
    Build console{"CONSOLE", {colour.red, colour.green, colour.blue, 255}};
    console.fixedShade = 0.6;
    Tube(console,
         {{{kRear, 0, 0}, kRadius, kRadius, {0, 1, 0}},
          {{kFront, 0, 0}, kRadius, kRadius, {0, 1, 0}}},
         16, 1e-3, 1e-3);
    return Finish({console}, AsBuilt);
}

// The game turns the wheel by its steering less a rest turn of 550 units; built turned the other
// way, it stands upright at rest.
constexpr int kWheelRestTurn = 550;
constexpr double kWheelRim = 0.15;
// The wheel and the hands on it stand this far ahead of the wheel's point, up the column.
constexpr double kReach = 0.1;

// A point of the rim's circle, `a` radians round from its top toward the driver's door (+z).
V3 RimAt(double a, double radius = kWheelRim)
{
    return {kReach, radius * std::cos(a), radius * std::sin(a)};
}

// The wheel about its point, square to the column and dished: a padded rim (a ring of 24
// sections, six corners round) with a yellow band at its top, three spokes (down and either
// side) from the rim to a padded boss set forward of it, with a badge
// on the boss; built upright, shaded as it stands at rest, then turned the other way of the
// game's rest turn.
std::vector<InteriorPart> WheelParts()
{
    constexpr int kSections = 24, kRound = 6;
    constexpr double kPad = 0.017, kDepth = 0.013; // the rim's half widths across and along x
    const auto rimRing = [&](double a)
    {
        const V3 out{0, std::cos(a), std::sin(a)};
        return Ring{RimAt(a), kPad, kDepth, out, {0, -std::sin(a), std::cos(a)}};
    };
    // The rim's sections from `from` round to `to`, the marker's band their first.
    const auto arc = [&](Build& b, double from, double to, int sections)
    {
        std::vector<Ring> rings;
        for (int k = 0; k <= sections; ++k)
            rings.push_back(rimRing(from + (to - from) * k / sections));
        Tube(b, rings, kRound, 0, 0);
    };
    constexpr double kBand = 7.0 * kPi / 180;
    Build rim{"RIM", kWheelColour}, marker{"MARKER", {225, 185, 40, 255}};
    arc(rim, kBand, 2 * kPi - kBand, kSections - 1);
    arc(marker, -kBand, kBand, 1);
    std::vector<Build> builds{rim, marker};
    constexpr double kBossX = kReach + 0.035;
    for (const double degrees : {180.0, 90.0, -90.0})
    {
        const double a = degrees * kPi / 180;
        const V3 out{0, std::cos(a), std::sin(a)};
        const V3 across = Cross(out, V3{1, 0, 0});
        Build spoke{"SPOKE", {170, 170, 176, 255}};
        Tube(spoke,
             {{V3{kBossX - 0.005, 0, 0} + out * 0.03, 0.012, 0.004, across},
              {RimAt(a, kWheelRim - 0.01) + V3{0.002, 0, 0}, 0.01, 0.004, across}},
             6, 0, 0);
        builds.push_back(spoke);
    }
    Build hub{"HUB", {30, 30, 33, 255}};
    Tube(hub,
         {{{kBossX + 0.02, 0, 0}, 0.032, 0.032},
          {{kBossX - 0.005, 0, 0}, 0.036, 0.036},
          {{kBossX - 0.015, 0, 0}, 0.033, 0.033},
          {{kBossX - 0.022, 0, 0}, 0.024, 0.024}},
         10, 0, 0.006);
    builds.push_back(hub);
    Build badge{"BADGE", {200, 40, 30, 255}};
    Tube(badge, {{{kBossX - 0.026, 0, 0}, 0.011, 0.011}, {{kBossX - 0.029, 0, 0}, 0.011, 0.011}}, 8,
         0, 0.002);
    builds.push_back(badge);
    return Finish(builds,
                  [](const V3& at)
                  {
                      const auto [y, z] = TurnedAboutX(at.y, at.z, kWheelRestTurn);
                      return V3{at.x, y, z};
                  });
}

// The game places an arm about the wheel's point turned a quarter about x, half a turn about y
// and a sixteenth down about z: a point built at (x, y, z) stands at x X + y Y + z Z in the car's
// frame (x forward, y up, z toward the driver's door). The arm is built in the car's frame and
// taken back to its own by these rows.
V3 ArmBuilt(const V3& at)
{
    const double c = std::cos(kPi / 8), s = std::sin(kPi / 8);
    const V3 x{-c, -s, 0}, y{0, 0, -1}, z{s, -c, 0};
    return {Dot(at, x), Dot(at, y), Dot(at, z)};
}

// The driver's arm on the side `side` of the wheel (+1 the door's, -1 the car's middle): the
// glove gripping the rim a little above its middle with its thumb over the rim, a gauntlet cuff,
// the forearm in its sleeve back and down to the elbow, the upper arm up and back to the round of
// the shoulder. Each is round and shaded round, so that it reads as an arm from the seat.
std::vector<InteriorPart> ArmParts(double side, C3dRgba glove)
{
    const C3dRgba sleeve{55, 70, 110, 255};
    const double grip = 80.0 * kPi / 180;
    const V3 onRim = RimAt(side * grip);
    const V3 down = Unit(V3{0, -std::sin(grip), side * std::cos(grip)}); // along the rim
    const V3 out = Unit(V3{0, std::cos(grip), side * std::sin(grip)});   // away from its middle
    const V3 fist = onRim + V3{-0.008, 0, 0} + out * 0.006;
    const V3 elbow{-0.3, -0.17, side * 0.27}, toShoulder{-0.62, 0.07, side * 0.22};
    const V3 wrist = fist + V3{-0.045, -0.02, side * 0.01};
    const V3 along = Unit(elbow - wrist);

    std::vector<Build> builds;
    Build hand{"GLOVE", glove};
    std::vector<Ring> fistRings;
    for (const auto& [t, ra, rb] : {std::tuple{-0.05, 0.018, 0.02}, std::tuple{-0.034, 0.03, 0.03},
                                    std::tuple{0.0, 0.034, 0.033}, std::tuple{0.034, 0.03, 0.03},
                                    std::tuple{0.05, 0.018, 0.02}})
        fistRings.push_back({fist + down * t, ra, rb, V3{1, 0, 0}, down});
    Tube(hand, fistRings, 8, 0.008, 0.008);
    builds.push_back(hand);
    Build thumb{"THUMB", glove};
    Tube(thumb,
         {{fist - out * 0.02 - down * 0.022 + V3{-0.004, 0, 0}, 0.01, 0.01, V3{1, 0, 0}},
          {fist - out * 0.034 - down * 0.006 + V3{0.006, 0, 0}, 0.008, 0.008, V3{1, 0, 0}}},
         6, 0, 0.005);
    builds.push_back(thumb);
    Build cuff{"CUFF", glove};
    Tube(cuff, {{wrist, 0.031, 0.031}, {wrist + along * 0.055, 0.037, 0.037}}, 8, 0.01, 0);
    builds.push_back(cuff);
    Build forearm{"FOREARM", sleeve};
    Tube(forearm,
         {{wrist + along * 0.045, 0.034, 0.034},
          {(wrist + elbow) * 0.5, 0.041, 0.04},
          {elbow - along * 0.02, 0.045, 0.044}},
         8, 0, 0);
    builds.push_back(forearm);
    Build joint{"ELBOW", sleeve};
    Ball(joint, elbow, along, 0.05, 0.05, V3{0, 1, 0}, 8);
    builds.push_back(joint);
    // The upper arm runs from the elbow up toward the shoulder, ending in the shoulder's round
    // below the eye: what lies further back, nearer the car's middle, the roof view would see
    // through the roof, as the car's pieces are drawn in the order of their distance.
    const V3 shoulder = elbow + (toShoulder - elbow) * 0.5;
    Build upper{"UPPERARM", sleeve};
    Tube(upper, {{elbow, 0.05, 0.05}, {shoulder, 0.054, 0.053}}, 8, 0, 0);
    builds.push_back(upper);
    Build top{"SHOULDER", sleeve};
    Ball(top, shoulder, Unit(shoulder - elbow), 0.058, 0.056, V3{0, 1, 0}, 8);
    builds.push_back(top);
    return Finish(builds, ArmBuilt);
}

// A blade along the windscreen's foot from its pivot, so that its sweep stays low at the side of
// the glass.
std::vector<InteriorPart> WiperParts()
{
    Build blade{"BLADE", kWiperColour}, pivot{"PIVOT", kWiperColour};
    Block(blade, {0, 0.006, 0.2}, {0.006, 0.006, 0.2});
    Block(pivot, {0, 0.015, 0}, {0.015, 0.015, 0.015});
    return Finish({blade, pivot}, AsBuilt);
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

std::vector<InteriorPart> InteriorParts(const std::string& fileName)
{
    // Each dashboard takes the colour of the car type of its place in the list.
    for (size_t type = 0; type < kDashboards.size(); ++type)
        if (fileName == kDashboards[type])
            return DashboardParts(RallyCarDashColour(static_cast<int>(type)));
    for (const char* wheel : kWheels)
        if (fileName == wheel)
            return WheelParts();
    for (const Named& glove : kGloves)
    {
        if (fileName == std::string("LARM") + glove.name + ".C3D")
            return ArmParts(1.0, glove.colour);
        if (fileName == std::string("RARM") + glove.name + ".C3D")
            return ArmParts(-1.0, glove.colour);
    }
    if (fileName == kWiperFile)
        return WiperParts();
    throw Error("no interior model is called " + fileName);
}

C3dScene InteriorScene(const std::string& fileName)
{
    return OneObject(Stem(fileName), InteriorParts(fileName));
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
