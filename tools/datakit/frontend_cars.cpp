#include "tools/datakit/frontend_cars.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "tools/datakit/c3d_writer.h"
#include "tools/datakit/car_writer.h"
#include "tools/datakit/frontend_mesh.h"
#include "tools/datakit/frontend_paint.h"

namespace datakit
{

namespace
{

// Plans are in metres. Parts go into the mesh at a fortieth of that, the size the shared
// helpers' texture coordinates expect, and the finished shape is brought to kCarModelLength.
constexpr double kBuildScale = 0.025;

enum class WingAt
{
    None,
    Tail, // over the boot, on posts when it rises
    Roof, // behind the roof, over a hatch
};

// The car built lengthwise along x with its nose at -x, ground at y = 0.
struct CarPlan
{
    double length, width;
    double clearance;   // the body's underside above the ground
    double shoulder;    // the body's top at the tail
    double noseDrop;    // how much lower the bonnet's front edge is
    double wheelRadius; // wheels on axles half the wheelbase either side of the middle
    double wheelbase;
    double cabinFront,
        cabinRear;         // the windscreen's and rear window's feet, fractions from the nose
    double cabinHeight;    // the roof above the shoulder
    double rake, backRake; // how far the windscreen and rear window lean
    double cabinInset;     // the cabin's sides in from the body's
    WingAt wing;
    double wingRise, wingChord; // the blade's height above the boot and its depth
};

// Shared by every car, under names of each car's own.
const Stops kGlass = {{18, 18, 22}, {30, 30, 60}, {60, 90, 130}};
const Stops kTyre = {{18, 18, 22}, {40, 40, 45}, {70, 70, 80}};
const Stops kHeadLamp = {{200, 210, 225}, {245, 245, 250}, {255, 250, 210}};
const Stops kTailLamp = {{125, 18, 16}, {220, 30, 25}, {250, 170, 130}};

// By car type: 0 a four-wheel-drive rally saloon, 1 and 2 front-drive kit cars, 3 a wide coupe
// with a big wing, 4 a long low coupe, 5 a small old rear-drive saloon, 6 a saloon, 7 a small
// hatch, 8 a boxy hatch, 9 a saloon with a tall wing, 10 a saloon, 11 a front-drive coupe, 12 a
// short hatch and 13 a coupe.
// clang-format off
const CarPlan kPlans[kCarModels] = {
    // length, width, clearance, shoulder, nose drop, wheel radius, wheelbase,
    // cabin front, rear, height, rake, back rake, inset, wing, rise, chord
    {4.35, 1.77, 0.18, 0.92, 0.12, 0.32, 2.52, 0.36, 0.78, 0.48, 0.50, 0.35, 0.08, WingAt::Tail, 0.18, 0.30},
    {3.90, 1.80, 0.15, 0.88, 0.10, 0.31, 2.44, 0.38, 0.93, 0.50, 0.45, 0.18, 0.08, WingAt::Roof, 0.00, 0.28},
    {4.05, 1.78, 0.16, 0.88, 0.10, 0.31, 2.45, 0.37, 0.90, 0.50, 0.48, 0.22, 0.08, WingAt::Roof, 0.00, 0.28},
    {4.26, 1.95, 0.15, 0.82, 0.15, 0.33, 2.20, 0.40, 0.82, 0.42, 0.55, 0.55, 0.12, WingAt::Tail, 0.32, 0.38},
    {4.80, 1.86, 0.14, 0.78, 0.16, 0.33, 2.53, 0.40, 0.78, 0.40, 0.60, 0.50, 0.10, WingAt::Tail, 0.00, 0.26},
    {4.10, 1.57, 0.20, 0.86, 0.04, 0.30, 2.41, 0.35, 0.72, 0.52, 0.30, 0.25, 0.06, WingAt::None, 0.00, 0.00},
    {4.35, 1.77, 0.18, 0.90, 0.12, 0.32, 2.50, 0.36, 0.76, 0.48, 0.50, 0.38, 0.08, WingAt::Tail, 0.12, 0.28},
    {3.70, 1.70, 0.16, 0.86, 0.12, 0.30, 2.43, 0.38, 0.92, 0.52, 0.45, 0.20, 0.08, WingAt::None, 0.00, 0.00},
    {3.90, 1.75, 0.18, 0.92, 0.04, 0.31, 2.48, 0.37, 0.95, 0.55, 0.30, 0.08, 0.05, WingAt::Roof, 0.00, 0.26},
    {4.36, 1.77, 0.18, 0.90, 0.12, 0.32, 2.47, 0.37, 0.77, 0.47, 0.50, 0.36, 0.08, WingAt::Tail, 0.42, 0.30},
    {4.45, 1.80, 0.18, 0.92, 0.10, 0.32, 2.55, 0.36, 0.76, 0.46, 0.48, 0.36, 0.08, WingAt::Tail, 0.22, 0.32},
    {4.00, 1.75, 0.15, 0.86, 0.14, 0.31, 2.47, 0.40, 0.84, 0.44, 0.52, 0.45, 0.09, WingAt::Tail, 0.00, 0.24},
    {3.60, 1.80, 0.17, 0.90, 0.12, 0.32, 2.35, 0.40, 0.94, 0.50, 0.42, 0.15, 0.08, WingAt::Roof, 0.00, 0.26},
    {4.35, 1.80, 0.16, 0.84, 0.15, 0.32, 2.55, 0.40, 0.82, 0.43, 0.55, 0.50, 0.10, WingAt::Tail, 0.25, 0.32},
};
// clang-format on

Vec Scaled(Vec v)
{
    return v * kBuildScale;
}

Point Scaled(Point p)
{
    return {p.x * kBuildScale, p.y * kBuildScale};
}

// The point t of the way from a to b.
Point Between(Point a, Point b, double t)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// A flat lamp on the body's side outline from a to b (counter-clockwise, so that its outside is
// to the right), over [t0, t1] of that edge and [z0, z1] across, standing just proud of it.
void Lamp(Mesh& mesh, Point a, Point b, double t0, double t1, double z0, double z1, int texture)
{
    const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
    const Vec out{dy / length, -dx / length, 0};
    const Point p = Between(a, b, t0), q = Between(a, b, t1);
    const auto at = [&](Point s, double z) { return Scaled(Vec{s.x, s.y, z} + out * 0.004); };
    mesh.Quad(at(p, z0), at(q, z0), at(q, z1), at(p, z1), out, texture);
}

// A shade ramp through a livery colour: darker in the shadow, paler in the light.
Stops LiveryStops(Rgb colour)
{
    const auto mix = [&](double f, int toward)
    {
        const auto channel = [&](uint8_t c)
        { return static_cast<uint8_t>(std::lround(c + (toward - c) * f)); };
        return PaletteColour{channel(colour.red), channel(colour.green), channel(colour.blue)};
    };
    return {mix(0.55, 0), {colour.red, colour.green, colour.blue}, mix(0.45, 255)};
}

C3dScene CarModel(int type, BaseColours& base)
{
    const CarPlan& plan = kPlans[type];
    const std::string code = std::string("FC_") + kCarModelNames[type];
    C3dScene scene;
    const auto texture = [&](const Stops& stops)
    {
        scene.textures.push_back(
            {code + std::to_string(scene.textures.size()), ShadedTexture(base, stops), {}});
        return static_cast<int>(scene.textures.size() - 1);
    };
    // The stage's car of the type in the same colours: paint, stripe, accent.
    const RallyLivery livery = RallyCarLivery(type);
    const int paint = texture(LiveryStops(livery.paint));
    const int second = texture(LiveryStops(livery.stripe));
    const int third = texture(LiveryStops(livery.accent));
    const int glass = texture(kGlass);
    const int tyre = texture(kTyre);
    const int headLamp = texture(kHeadLamp);
    const int tailLamp = texture(kTailLamp);

    const double halfLength = plan.length / 2, halfWidth = plan.width / 2;
    const double bottom = plan.clearance, waist = plan.shoulder - plan.clearance;
    Mesh mesh(code);

    // The body's side outline, counter-clockwise from the foot of the nose: under the body,
    // the tail's bumper and boot, the bonnet's line forward and the nose's bumper.
    const Point body[6] = {{-halfLength + 0.12, bottom},
                           {halfLength - 0.10, bottom},
                           {halfLength, bottom + 0.35 * waist},
                           {halfLength - 0.05, plan.shoulder},
                           {-halfLength + 0.22, plan.shoulder - plan.noseDrop},
                           {-halfLength, bottom + 0.40 * waist}};
    const auto topAt = [&](double x)
    { return body[4].y + (body[3].y - body[4].y) * (x - body[4].x) / (body[3].x - body[4].x); };
    const auto prism = [&](const std::vector<Point>& outline, double halfDepth, int tex)
    {
        Point middle{0, 0};
        for (const Point& p : outline)
            middle = {middle.x + p.x / outline.size(), middle.y + p.y / outline.size()};
        std::vector<Point> around;
        for (const Point& p : outline)
            around.push_back(Scaled(Point{p.x - middle.x, p.y - middle.y}));
        mesh.Prism(Scaled(Vec{middle.x, middle.y, 0}), around, halfDepth * kBuildScale, tex);
    };
    prism({std::begin(body), std::end(body)}, halfWidth, paint);

    // The cabin, all glass but for its roof, standing a little into the body.
    const double front = -halfLength + plan.cabinFront * plan.length,
                 rear = -halfLength + plan.cabinRear * plan.length,
                 roof = plan.shoulder + plan.cabinHeight;
    const double cabinHalf = halfWidth - plan.cabinInset;
    prism({{front, topAt(front) - 0.02},
           {rear, topAt(rear) - 0.02},
           {rear - plan.backRake, roof},
           {front + plan.rake, roof}},
          cabinHalf, glass);
    const double roofFront = front + plan.rake, roofRear = rear - plan.backRake;
    mesh.Box(Scaled({(roofFront + roofRear) / 2, roof + 0.015, 0}),
             Scaled({(roofRear - roofFront) / 2 + 0.03, 0.015, cabinHalf + 0.01}), second);

    // A stripe down either side.
    for (double side : {-1.0, 1.0})
    {
        const double z = side * (halfWidth + 0.004), y0 = bottom + 0.35 * waist,
                     y1 = bottom + 0.55 * waist, x0 = -halfLength + 0.35, x1 = halfLength - 0.30;
        mesh.Quad(Scaled({x0, y0, z}), Scaled({x1, y0, z}), Scaled({x1, y1, z}),
                  Scaled({x0, y1, z}), {0, 0, side}, second);
    }

    // Head lamps on the nose, tail lamps on the tail.
    for (double side : {-1.0, 1.0})
    {
        const double z0 = side * (halfWidth - 0.42), z1 = side * (halfWidth - 0.10);
        Lamp(mesh, body[4], body[5], 0.2, 0.65, z0, z1, headLamp);
        Lamp(mesh, body[2], body[3], 0.3, 0.8, z0, z1, tailLamp);
    }

    // Wheels with hubs on their outer faces.
    constexpr int kWheelSides = 10;
    constexpr double kTyreHalf = 0.11;
    const double r = plan.wheelRadius;
    for (double x : {-plan.wheelbase / 2, plan.wheelbase / 2})
        for (double side : {-1.0, 1.0})
        {
            const Vec centre = Scaled({x, r, side * (halfWidth - 0.09)});
            const double w = kTyreHalf * kBuildScale, s = r * kBuildScale;
            mesh.Lathe(centre, {{0, -w}, {s, -w}, {s, w}, {0, w}}, kWheelSides, tyre, true);
            // A flat step faces back along the axis as it widens, on along it as it narrows.
            const double hub = side * (kTyreHalf + 0.004) * kBuildScale;
            if (side < 0)
                mesh.Lathe(centre, {{0, hub}, {0.6 * s, hub}}, kWheelSides, third, true);
            else
                mesh.Lathe(centre, {{0.6 * s, hub}, {0, hub}}, kWheelSides, third, true);
        }

    // The wing: a blade across the boot, on two posts when it rises above it, or a spoiler
    // behind the roof.
    if (plan.wing == WingAt::Tail)
    {
        const double x = halfLength - plan.wingChord / 2 - 0.06, boot = topAt(x);
        const double blade = boot + plan.wingRise + 0.03;
        mesh.Box(Scaled({x, blade, 0}),
                 Scaled({plan.wingChord / 2, 0.03,
                         plan.wingRise > 0 ? halfWidth - 0.03 : halfWidth - 0.10}),
                 third);
        if (plan.wingRise > 0)
            for (double side : {-1.0, 1.0})
                mesh.Box(Scaled({x, boot + plan.wingRise / 2, side * halfWidth * 0.55}),
                         Scaled({0.04, plan.wingRise / 2 + 0.01, 0.03}), third);
    }
    else if (plan.wing == WingAt::Roof)
        mesh.Box(Scaled({roofRear + plan.wingChord / 2 - 0.02, roof + 0.035, 0}),
                 Scaled({plan.wingChord / 2, 0.02, cabinHalf + 0.02}), third);

    // Turned a quarter about the vertical so that the length runs along z and the nose faces
    // -z; a proper turn keeps every face's winding and outward normal.
    C3dShape shape = mesh.Take();
    for (C3dVertex& v : shape.vertices)
        v = C3dVertex{-v.z, v.y, v.x, v.u, v.v, -v.nz, v.ny, v.nx};
    FitToSize(shape, kCarModelLength);
    double lowZ = 0, highZ = 0, lowX = 0, highX = 0;
    for (const C3dVertex& v : shape.vertices)
    {
        lowZ = std::min(lowZ, v.z), highZ = std::max(highZ, v.z);
        lowX = std::min(lowX, v.x), highX = std::max(highX, v.x);
    }
    if (highX - lowX >= highZ - lowZ)
        throw Error("car model " + code + ": wider than long");
    scene.shapes.push_back(std::move(shape));
    // One actor under the caller's, which places and turns it.
    scene.objects.push_back(C3dPlaced(-1, {0}));
    return scene;
}

} // namespace

std::vector<FrontEndFile> FrontEndCarModelFiles()
{
    BaseColours base;
    std::vector<FrontEndFile> files;
    for (int type = 0; type < kCarModels; ++type)
        files.push_back({std::string("OBJECTS/Cars/") + kCarModelNames[type] + ".c3d",
                         FormatC3d(CarModel(type, base))});
    return files;
}

} // namespace datakit
