#include "tools/datakit/car_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>

#include "tools/datakit/frontend_paint.h" // GlyphPixel
#include "tools/datakit/image_writer.h"
#include "tools/datakit/muddycar_writer.h"
#include "tools/datakit/shade_ramp.h"

namespace datakit
{
namespace
{

constexpr double kPi = 3.14159265358979323846;

// Where the road lies in the body's frame, and the wheels' size: the tyre's radius and half
// width stay those of the wheel the game measures its ride height from.
// The body is drawn about axles at height 0 and then lowered to the race's axle height.
constexpr double kGround = -kRallyCarAxleHeight;
constexpr double kTyreRadius = kRallyCarAxleHeight;
// The wheel arches' radius.
constexpr double kArch = kTyreRadius + 0.06;
constexpr double kTyreHalfWidth = 0.15;
constexpr double kRimRadius = 0.22;
constexpr double kHalfShaft = 1.05; // from the wheel's middle in toward the car's
constexpr double kAxleX = 1.4;      // the mechanics' corners

// The shape of one car type, in the car's frame (x forward, y up, z to the side).
struct BodyPlan
{
    double front, rear; // the bumpers' faces
    double halfWidth;   // the sides at the waist
    double sill;        // the body's lower edge
    double nose;        // the bonnet's front edge
    double belt;        // the waist under the windscreen
    double tail;        // the boot's rear edge
    double roof;        // the roof's height
    double screenBase;  // the windscreen's foot
    double roofFront;   // the windscreen's head
    double roofRear;    // the rear screen's head
    double rearBase;    // the rear screen's foot
    double tumble;      // how far the roof's sides stand in from the waist
    int wing;           // 0 none, 1 a lip on the boot, 2 a wing on stands
    Rgb paint, stripe, accent;
    int number;
    int mark; // which made-up mark the doors carry
};

// Lamps the car lights draw, the body built around them: headlamps on the nose, the tail lamps
// on the rear panel.
// clang-format off
constexpr std::array<BodyPlan, kRallyCarTypes> kPlans = {{
    // front rear  width sill  nose  belt  tail  roof  screen roofF roofR rearB tumble wing
    {2.01, -2.07, 0.94, -0.12, 0.18, 0.38, 0.3, 0.92, 0.95, 0.25, -0.85, -1.55, 0.22, 2,
     {200, 30, 30}, {252, 240, 60}, {250, 250, 250}, 7, 0},
    {1.82, -1.76, 0.92, -0.14, 0.2, 0.4, 0.38, 0.97, 0.9, 0.3, -1.05, -1.7, 0.2, 1,
     {245, 245, 240}, {30, 90, 200}, {220, 40, 40}, 12, 1},
    {1.85, -1.8, 0.91, -0.14, 0.18, 0.4, 0.36, 0.95, 0.9, 0.25, -0.95, -1.62, 0.21, 0,
     {40, 140, 70}, {250, 250, 250}, {20, 20, 20}, 3, 2},
    {1.84, -2.05, 0.97, -0.16, 0.16, 0.37, 0.28, 0.9, 1, 0.3, -0.9, -1.55, 0.23, 1,
     {120, 180, 230}, {200, 30, 30}, {30, 30, 30}, 21, 3},
    {1.88, -1.92, 0.94, -0.14, 0.2, 0.38, 0.33, 0.93, 0.98, 0.3, -0.95, -1.6, 0.22, 2,
     {30, 60, 170}, {240, 240, 240}, {250, 200, 30}, 5, 4},
    {1.96, -1.96, 0.92, -0.12, 0.22, 0.4, 0.3, 0.95, 0.95, 0.35, -0.8, -1.5, 0.2, 0,
     {150, 200, 60}, {30, 60, 170}, {200, 30, 30}, 14, 0},
    {2.02, -2.06, 0.94, -0.14, 0.18, 0.38, 0.36, 0.94, 0.98, 0.28, -0.95, -1.62, 0.22, 2,
     {20, 20, 25}, {230, 40, 40}, {250, 250, 250}, 9, 1},
    {1.86, -1.87, 0.92, -0.13, 0.2, 0.4, 0.34, 0.96, 0.92, 0.28, -1.05, -1.72, 0.2, 1,
     {240, 200, 20}, {20, 20, 20}, {250, 250, 250}, 17, 2},
    {1.89, -1.87, 0.96, -0.15, 0.18, 0.38, 0.32, 0.93, 0.98, 0.32, -0.9, -1.55, 0.22, 2,
     {230, 110, 20}, {30, 40, 90}, {250, 250, 250}, 4, 3},
    {1.93, -1.9, 0.94, -0.14, 0.2, 0.38, 0.4, 0.94, 0.98, 0.3, -1, -1.6, 0.21, 2,
     {150, 20, 40}, {240, 240, 240}, {200, 170, 60}, 11, 4},
    {1.89, -1.95, 0.94, -0.14, 0.19, 0.38, 0.34, 0.93, 0.95, 0.27, -0.92, -1.58, 0.22, 1,
     {20, 110, 130}, {250, 220, 40}, {20, 20, 20}, 23, 0},
    {2.03, -1.88, 0.94, -0.14, 0.18, 0.38, 0.4, 0.95, 0.96, 0.3, -1.05, -1.68, 0.21, 2,
     {90, 40, 140}, {250, 250, 250}, {250, 160, 30}, 8, 1},
    {1.8, -1.72, 0.94, -0.1, 0.24, 0.42, 0.3, 0.88, 0.8, 0.15, -0.85, -1.4, 0.23, 2,
     {160, 160, 170}, {30, 30, 30}, {220, 30, 30}, 1, 2},
    {1.94, -2.05, 0.94, -0.15, 0.17, 0.37, 0.32, 0.91, 0.98, 0.28, -0.92, -1.6, 0.22, 1,
     {100, 60, 30}, {40, 170, 220}, {250, 250, 250}, 16, 3},
}};

// clang-format on

// The headlamps' points of each type (one side; the other is its mirror), and the extra lamps
// the rally cars carry in front of their grilles.
struct FrontLamps
{
    std::array<std::array<double, 3>, 2> head;
    std::array<std::array<double, 3>, 6> extra;
    int extras;
};
constexpr std::array<FrontLamps, kRallyCarTypes> kFrontLamps = {{
    {{{{1.971, -0.033, 0.49}, {0, 0, 0}}}, {{{2.114, 0.031, 0.303}, {2.033, 0.206, 0.111}}}, 2},
    {{{{1.779, -0.049, 0.57}, {0, 0, 0}}}, {{{1.893, 0.143, 0.366}, {1.893, 0.143, 0.124}}}, 2},
    {{{{1.812, -0.062, 0.466}, {0, 0, 0}}}, {{{1.976, -0.249, 0.428}}}, 1},
    {{{{1.796, -0.058, 0.607}, {0, 0, 0}}},
     {{{1.995, -0.085, 0.394}, {1.995, -0.287, 0.509}, {1.995, -0.287, 0.261}}},
     3},
    {{{{1.838, -0.014, 0.55}, {0, 0, 0}}}, {{{1.972, -0.289, 0.41}}}, 1},
    {{{{1.923, -0.029, 0.589}, {0, 0, 0}}}, {{{2.033, -0.019, 0.343}, {2.033, -0.264, 0.27}}}, 2},
    {{{{1.983, -0.047, 0.496}, {0, 0, 0}}}, {{{2.202, -0.044, 0.294}, {2.2, 0.088, 0.098}}}, 2},
    {{{{1.819, 0.007, 0.52}, {0, 0, 0}}}, {{{1.907, 0.126, 0.339}, {1.907, 0.126, 0.101}}}, 2},
    {{{{1.845, -0.038, 0.653}, {1.845, -0.035, 0.506}}},
     {{{1.978, -0.072, 0.339}, {1.978, -0.238, 0.468}}},
     2},
    {{{{1.892, -0.049, 0.52}, {0, 0, 0}}},
     {{{2.015, -0.249, 0.703}, {2.033, 0.082, 0.327}, {2.033, 0.081, 0.107}}},
     3},
    {{{{1.85, -0.038, 0.631}, {0, 0, 0}}}, {{{2.051, -0.046, 0.364}, {2.051, 0.094, 0.152}}}, 2},
    {{{{1.754, -0.034, 0.523}, {1.994, -0.298, 0.604}}},
     {{{2.021, 0.022, 0.304}, {2.021, 0.037, 0.105}}},
     2},
    {{{{1.341, 0.204, 0.358}, {1.49, 0.163, 0.247}}},
     {{{1.745, -0.193, 0.39}, {1.766, -0.145, 0.143}}},
     2},
    {{{{1.901, -0.051, 0.63}, {0, 0, 0}}},
     {{{2.32, -0.336, 0.439}, {2.256, 0.072, 0.149}, {2.316, -0.082, 0.384}}},
     3},
}};

// The rear lamps' centres (one side) of each type: brake and tail, and reversing.
// clang-format off
constexpr std::array<std::array<double, 6>, kRallyCarTypes> kRearLamps = {{
    {-1.87, 0.04, 0.72, -2.05, 0.00, 0.42},
    {-1.72, 0.18, 0.68, -1.70, 0.25, 0.66},
    {-1.78, 0.01, 0.61, -1.77, 0.08, 0.61},
    {-2.03, -0.11, 0.66, -2.03, -0.03, 0.62},
    {-1.87, 0.03, 0.64, -1.89, 0.03, 0.53},
    {-1.93, -0.07, 0.57, -1.94, -0.07, 0.50},
    {-1.99, 0.16, 0.63, -2.02, 0.07, 0.53},
    {-1.82, 0.05, 0.67, -1.84, 0.12, 0.58},
    {-1.81, -0.02, 0.75, -1.85, 0.11, 0.29},
    {-1.80, 0.25, 0.70, -1.86, 0.15, 0.66},
    {-1.93, 0.08, 0.54, -1.93, 0.16, 0.56},
    {-1.80, 0.14, 0.54, -1.80, 0.20, 0.54},
    {-1.62, 0.03, 0.62, -1.65, 0.06, 0.40},
    {-1.98, 0.10, 0.57, -2.02, 0.10, 0.46},
}};
// clang-format on

// Each type's dashboard colour, the cabin's other colours shaded from it.
constexpr std::array<Rgb, kRallyCarTypes> kDashColours = {{{140, 120, 120},
                                                           {120, 132, 144},
                                                           {110, 124, 110},
                                                           {128, 128, 128},
                                                           {116, 116, 140},
                                                           {124, 116, 140},
                                                           {144, 124, 116},
                                                           {132, 120, 104},
                                                           {100, 100, 112},
                                                           {120, 120, 120},
                                                           {112, 120, 132},
                                                           {136, 132, 120},
                                                           {150, 150, 156},
                                                           {104, 108, 120}}};

// The cabin's colours. Its texture is a shade ramp of few colours, as each car's palette has room
// for few of them: the dashboard's colour, a grey and two flat marks (amber, red); each cabin
// colour is one of them at a share of its shade.
enum CabinColour
{
    kDash,
    kHood,
    kDashFace,
    kLining,
    kCarpet,
    kSwitch,
    kWarningLamp,
    kDialFace,
    kBezel,
    kDialMark,
    kNeedle,
    kVent,      // the vents' dark mouths
    kTripFace,  // the trip meter's dark window
    kTripDigit, // its amber figures
    kMetal,     // switch plates, the vents' slats and the console's frame
    kCabinColours
};
enum CabinRow
{
    kDashRow,
    kGreyRow,
    kAmberRow,
    kRedRow,
    kCabinRows
};
struct CabinShade
{
    CabinRow row;
    double share;
};
constexpr std::array<CabinShade, kCabinColours> kCabinShades = {{{kDashRow, 1.0},
                                                                 {kDashRow, 0.6},
                                                                 {kDashRow, 0.8},
                                                                 {kDashRow, 0.5},
                                                                 {kGreyRow, 0.29},
                                                                 {kGreyRow, 0.16},
                                                                 {kAmberRow, 1.0},
                                                                 {kGreyRow, 1.4},
                                                                 {kGreyRow, 0.13},
                                                                 {kGreyRow, 0.19},
                                                                 {kRedRow, 1.0},
                                                                 {kGreyRow, 0.24},
                                                                 {kGreyRow, 0.12},
                                                                 {kAmberRow, 1.0},
                                                                 {kGreyRow, 1.03}}};
constexpr int kCabinLevels = 8;

ShadeRamp CabinRamp(int carType)
{
    ShadeRamp ramp;
    ramp.colours = {
        kDashColours[static_cast<size_t>(carType)], {160, 160, 164}, {255, 176, 40}, {230, 60, 30}};
    ramp.flat = {false, false, true, true};
    ramp.levels = kCabinLevels;
    return ramp;
}

// The texture indices of a car scene's own textures.
enum Tex
{
    kBody = 0, // the livery
    kTrim,     // black trim, bumpers, arches and grille
    kGlass,
    kHeadlamp,
    kTailLamp,
    kRim,
    kTreadTex,
    kBlurTex,
    kDented,     // a smashed panel: creased, the paint scraped to the metal
    kLampBroken, // a smashed lamp
    kCabinTex,   // the cabin's colours, a cell each
    kTexCount
};

const C3dRgba kWhite{255, 255, 255, 255};

C3dFace Tri(size_t a, size_t b, size_t c, int texture)
{
    C3dFace f;
    f.vertices = {static_cast<uint16_t>(a), static_cast<uint16_t>(b), static_cast<uint16_t>(c)};
    f.texture = texture;
    f.colours = {kWhite, kWhite, kWhite};
    return f;
}

// Builds a shape from quads and triangles, each vertex its own (flat faces).
struct Mesh
{
    C3dShape shape;
    using P = std::array<double, 3>;
    using UV = std::array<double, 2>;
    size_t Vertex(const P& p, const UV& uv, const P& n)
    {
        C3dVertex v = C3dVertexAt(p[0], p[1], p[2], uv[0], uv[1]);
        v.nx = n[0];
        v.ny = n[1];
        v.nz = n[2];
        shape.vertices.push_back(v);
        return shape.vertices.size() - 1;
    }
    static P Normal(const P& a, const P& b, const P& c)
    {
        const P u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const P v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        P n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (l > 0)
            for (double& x : n)
                x /= l;
        return n;
    }
    // A triangle wound a, b, c clockwise as seen from its front (the device culls the other
    // way round).
    void Triangle(const P& a, const P& b, const P& c, int texture, UV ta = {0, 0}, UV tb = {0, 0},
                  UV tc = {0, 0})
    {
        const P n = Normal(a, b, c);
        const size_t i = Vertex(a, ta, n), j = Vertex(b, tb, n), k = Vertex(c, tc, n);
        shape.faces.push_back(Tri(i, j, k, texture));
    }
    // A quad a, b, c, d in order clockwise round its front.
    void Quad(const P& a, const P& b, const P& c, const P& d, int texture, UV ta = {0, 0},
              UV tb = {0, 0}, UV tc = {0, 0}, UV td = {0, 0})
    {
        P n = Normal(a, b, c);
        if (n[0] == 0 && n[1] == 0 && n[2] == 0)
            n = Normal(a, c, d);
        const size_t i = Vertex(a, ta, n), j = Vertex(b, tb, n), k = Vertex(c, tc, n),
                     l = Vertex(d, td, n);
        shape.faces.push_back(Tri(i, j, k, texture));
        shape.faces.push_back(Tri(i, k, l, texture));
    }
    // A triangle turned to face along `outward`.
    void Facing(const P& a, const P& b, const P& c, const P& outward, int texture, UV ta = {0, 0},
                UV tb = {0, 0}, UV tc = {0, 0})
    {
        const P n = Normal(a, b, c);
        if (n[0] * outward[0] + n[1] * outward[1] + n[2] * outward[2] >= 0)
            Triangle(a, b, c, texture, ta, tb, tc);
        else
            Triangle(a, c, b, texture, ta, tc, tb);
    }
    // A box of a texture, every face outward.
    void Box(const P& lo, const P& hi, int texture)
    {
        Box(lo, hi, texture, {0.1, 0.1}, {0.9, 0.9});
    }
    // A box whose every side maps the texture's square from `uvLow` to `uvHigh`.
    void Box(const P& lo, const P& hi, int texture, UV uvLow, UV uvHigh)
    {
        const auto at = [&](int i) {
            return P{i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]};
        };
        // Each side's corners counter-clockwise seen from outside.
        static const int kSides[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                         {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
        for (const auto& s : kSides)
            Quad(at(s[0]), at(s[1]), at(s[2]), at(s[3]), texture, uvLow, {uvHigh[0], uvLow[1]},
                 uvHigh, {uvLow[0], uvHigh[1]});
    }
};

// The livery's layout in the body texture, as the region file names it: the left side (+z)
// across the top rows, the right side below it, the rear panel, the floor; the top (bonnet,
// roof and boot) in the last band beside the rear panel's.
constexpr double kTexSize = 256.0;
constexpr double kLeftTop = 0, kLeftRows = 96;
constexpr double kRightTop = 96, kRightRows = 96;
constexpr double kRearTop = 192, kRearRows = 48, kRearLeft = 16, kRearColumns = 224;
constexpr double kTopBand = 240, kTopRows = 16;

// The top of the body's side at x: the boot, the waist, the bonnet.
double TopAt(const BodyPlan& p, double x)
{
    if (x <= p.rearBase)
        return p.tail + (p.belt - p.tail) * (x - p.rear) / (p.rearBase - p.rear);
    if (x <= p.screenBase)
        return p.belt;
    return p.belt + (p.nose - p.belt) * (x - p.screenBase) / (p.front - p.screenBase);
}

// The bottom of the body's side at x: the sill, or the wheel arch over a wheel.
double BottomAt(const BodyPlan& p, double x, bool arches)
{
    double y = p.sill;
    if (!arches)
        return y;
    const double wheelY = kGround + kTyreRadius;
    for (double axle : {kAxleX, -kAxleX})
    {
        const double d = x - axle;
        // The arch's ends stand on the sill, however the axle's place rounds.
        if (std::abs(d) < kArch - 1e-9)
            y = std::max(y, wheelY + std::sqrt(kArch * kArch - d * d));
    }
    return std::min(y, TopAt(p, x) - 0.06);
}

// The stations along the body where its outline bends: the ends, the screens' feet and the
// arches, sampled more finely at the higher levels.
std::vector<double> Stations(const BodyPlan& p, RallyDetail detail)
{
    std::vector<double> xs = {p.rear, p.rearBase, p.screenBase, p.front};
    const int samples = detail == RallyDetail::High ? 10 : detail == RallyDetail::Medium ? 3 : 0;
    for (double axle : {kAxleX, -kAxleX})
        for (int k = 0; k <= samples && samples > 0; ++k)
            xs.push_back(axle - kArch + 2 * kArch * k / samples);
    const std::vector<double> between = detail == RallyDetail::High
                                            ? std::vector<double>{0.2, 0.4, 0.6, 0.8}
                                        : detail == RallyDetail::Medium ? std::vector<double>{0.5}
                                                                        : std::vector<double>{};
    for (double f : between)
    {
        xs.push_back(p.rear + f * (p.rearBase - p.rear));
        xs.push_back(p.screenBase + f * (p.front - p.screenBase));
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end(),
                         [](double a, double b) { return std::abs(a - b) < 1e-6; }),
             xs.end());
    xs.erase(
        std::remove_if(xs.begin(), xs.end(), [&](double x) { return x < p.rear || x > p.front; }),
        xs.end());
    return xs;
}

// The doors' length: between the wheel arches, and no farther forward than the windscreen's foot,
// where the waist starts down to the nose.
std::pair<double, double> DoorSpan(const BodyPlan& p)
{
    return {-kAxleX + kArch + 0.02, std::min(kAxleX - kArch - 0.02, p.screenBase)};
}

// The body panels a car file draws as damageable parts: the body leaves a hole for each, with a
// dark backing some way behind it that shows where a dented panel's edges pull away.
struct Cuts
{
    bool doors = false, bonnet = false, boot = false, nose = false, rear = false;
    bool tailLamps = false;
};

// The backing's depth behind the panels.
constexpr double kBacking = 0.25;

// Where a body panel drawn as a part lies, in the body's frame before it is lowered: a corner, the
// two edges from it, the way a dent goes and how deep the deepest goes.
enum class Place
{
    DoorA, // the +z side
    DoorB,
    Bonnet,
    Boot,
    Nose,
    Rear,
    TailLampA, // the tail lamps' lenses, +z side first
    TailLampB,
};
struct Target
{
    std::array<double, 3> origin, edgeU, edgeV, inward;
    double depth;
};

Target TargetOf(int carType, Place place)
{
    const BodyPlan& p = kPlans[static_cast<size_t>(carType)];
    const double w = p.halfWidth, wTop = w - 0.04;
    const auto [doorRear, doorFront] = DoorSpan(p);
    const double bf = BottomAt(p, p.front, true), br = BottomAt(p, p.rear, true);
    const double tf = TopAt(p, p.front), tr = TopAt(p, p.rear);
    switch (place)
    {
        case Place::DoorA:
            return {{doorRear, p.sill, w},
                    {doorFront - doorRear, 0, 0},
                    {0, p.belt - p.sill, wTop - w},
                    {0, 0, -1},
                    0.22};
        case Place::DoorB:
            return {{doorRear, p.sill, -w},
                    {doorFront - doorRear, 0, 0},
                    {0, p.belt - p.sill, w - wTop},
                    {0, 0, 1},
                    0.22};
        case Place::Bonnet:
            return {{p.screenBase, p.belt, -wTop},
                    {p.front - p.screenBase, p.nose - p.belt, 0},
                    {0, 0, 2 * wTop},
                    {0, -1, 0},
                    0.2};
        case Place::Boot:
            return {{p.rear, p.tail, -wTop},
                    {p.rearBase - p.rear, p.belt - p.tail, 0},
                    {0, 0, 2 * wTop},
                    {0, -1, 0},
                    0.18};
        case Place::Nose:
            return {{p.front, bf, -wTop}, {0, 0, 2 * wTop}, {0, tf - bf, 0}, {-1, 0, 0}, 0.22};
        case Place::Rear:
            return {{p.rear, br, wTop}, {0, 0, -2 * wTop}, {0, tr - br, 0}, {1, 0, 0}, 0.22};
        case Place::TailLampA:
        case Place::TailLampB:
        default:
        {
            // As the body's own tail lamps: a lens proud of the rear panel.
            const auto& rear = kRearLamps[static_cast<size_t>(carType)];
            const double side = place == Place::TailLampA ? 1 : -1;
            const double y = std::clamp(rear[1], br + 0.05, tr - 0.05);
            const double z = side * std::min(rear[2], wTop - 0.08);
            constexpr double hw = 0.1, hh = 0.06;
            return {
                {p.rear - 0.003, y - hh, z - hw}, {0, 0, 2 * hw}, {0, 2 * hh, 0}, {1, 0, 0}, 0.03};
        }
    }
}

C3dShape BodyShape(int carType, RallyDetail detail, const Cuts& cuts);

// The cabin ahead of the driver, fixed to the body inside it (in the body's frame before it is
// lowered): the dashboard's top with a rolled, lighter edge toward the driver, its face down to
// the floor falling into shadow, a hood arched over the instruments behind the wheel with the rev
// counter and the speedometer under it as round dials, a trip meter's pod beside the hood, a centre
// console with two vents and switches, a vent at each end of the dashboard and a glovebox before
// the passenger, the floor with the tunnel along its middle, and the doors' linings inside the side
// glass with their armrests. The dashboard's top and the hood stand under the windscreen, so that
// nothing of the cabin shows outside the body. What the dashboard's face hides from the seat and
// the glass (the footwell, the pedals, the bulkhead) is left out. The game lights the cabin
// evenly (its vertices all face up): each face's shade is drawn in, a colour's row of the
// cabin's shade ramp, lighter on what faces the light and darker on what turns from it. The
// medium level keeps about half the full level's triangles: coarser dials and hood, no marks on
// the dials, no switches, trip figures, slats, glovebox or end vents.
C3dShape CabinShape(int carType, const BodyPlan& p, RallyDetail detail)
{
    using P = Mesh::P;
    Mesh m;
    m.shape.name = detail == RallyDetail::High ? "CABINHI" : "CABINMD";
    const bool high = detail == RallyDetail::High;
    const ShadeRamp cabinRamp = CabinRamp(carType);
    const auto vertex = [&](const P& at, int colour, double shade)
    {
        const CabinShade& c = kCabinShades[static_cast<size_t>(colour)];
        const auto uv = cabinRamp.Uv(c.row, shade * c.share);
        m.shape.vertices.push_back(C3dVertexAt(at[0], at[1], at[2], uv[0], uv[1]));
        return m.shape.vertices.size() - 1;
    };
    // A triangle of the vertices, seen from the side `outward` points to.
    const auto triangle = [&](size_t a, size_t b, size_t c, const P& outward)
    {
        const auto at = [&](size_t i)
        {
            const C3dVertex& v = m.shape.vertices[i];
            return P{v.x, v.y, v.z};
        };
        const P n = Mesh::Normal(at(a), at(b), at(c));
        if (n[0] * outward[0] + n[1] * outward[1] + n[2] * outward[2] >= 0)
            m.shape.faces.push_back(Tri(a, b, c, kCabinTex));
        else
            m.shape.faces.push_back(Tri(a, c, b, kCabinTex));
    };
    const auto facing = [](const P& n) { return ShadeFacing(n[0], n[1], n[2]); };
    // A flat quad a, b, c, d in order round it, seen from the side `outward` points to, shaded
    // from its first edge (a, b) to its last (c, d), or by the way it faces.
    const auto ramp = [&](const P& a, const P& b, const P& c, const P& d, const P& outward,
                          int colour, double from, double to)
    {
        const size_t i = vertex(a, colour, from), j = vertex(b, colour, from),
                     k = vertex(c, colour, to), l = vertex(d, colour, to);
        triangle(i, j, k, outward);
        triangle(i, k, l, outward);
    };
    const auto quad = [&](const P& a, const P& b, const P& c, const P& d, const P& outward,
                          int colour, double shade = -1)
    {
        const double s = shade >= 0 ? shade : facing(outward);
        ramp(a, b, c, d, outward, colour, s, s);
    };
    // A box from (x0, y0, z0) to (x1, y1, z1), each side shaded by the way it faces and seen
    // from outside but its bottom, which stands on what is under it.
    const auto box =
        [&](double x0, double x1, double y0, double y1, double z0, double z1, int colour)
    {
        static const int kSides[5][4] = {
            {0, 2, 6, 4}, {1, 3, 7, 5}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
        static const double kOut[5][3] = {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
        const auto corner = [&](int k) {
            return P{k & 1 ? x1 : x0, k & 2 ? y1 : y0, k & 4 ? z1 : z0};
        };
        for (int side = 0; side < 5; ++side)
        {
            const auto& s = kSides[side];
            quad(corner(s[0]), corner(s[1]), corner(s[2]), corner(s[3]),
                 P{kOut[side][0], kOut[side][1], kOut[side][2]}, colour);
        }
    };
    const P towardDriver{-1, 0, 0};
    // A flat disc facing the driver at x about (y, z), a fan of twelve (eight at medium detail).
    const int discSides = high ? 12 : 8;
    const auto disc = [&](double x, double y, double z, double radius, int colour, double shade)
    {
        const size_t centre = vertex(P{x, y, z}, colour, shade);
        for (int k = 0; k < discSides; ++k)
        {
            const double a = 2 * kPi * k / discSides;
            vertex(P{x, y + radius * std::cos(a), z + radius * std::sin(a)}, colour, shade);
        }
        for (int k = 0; k < discSides; ++k)
            triangle(centre, centre + 1 + static_cast<size_t>(k),
                     centre + 1 + static_cast<size_t>((k + 1) % discSides), towardDriver);
    };
    // A round dial at x about (y, z): a bezel lit along its top, a pale face with marks round
    // its upper part, and a red needle resting low on its left.
    const auto dial = [&](double x, double y, double z, double radius)
    {
        const size_t centre = vertex(P{x - 0.004, y, z}, kBezel, 0.9);
        for (int k = 0; k < discSides; ++k)
        {
            const double a = 2 * kPi * k / discSides;
            vertex(P{x - 0.004, y + radius * std::cos(a), z + radius * std::sin(a)}, kBezel,
                   0.9 + 0.5 * std::cos(a));
        }
        for (int k = 0; k < discSides; ++k)
            triangle(centre, centre + 1 + static_cast<size_t>(k),
                     centre + 1 + static_cast<size_t>((k + 1) % discSides), towardDriver);
        disc(x - 0.008, y, z, radius * 0.82, kDialFace, 0.95);
        for (int k = 0; k < (high ? 7 : 0); ++k)
        {
            const double a = kPi * (-0.75 + 1.5 * k / 6.0);
            const double c = std::cos(a), s = std::sin(a);
            // A short tick pointing in to the middle.
            const size_t i =
                vertex(P{x - 0.011, y + radius * 0.76 * c, z + radius * 0.76 * s}, kDialMark, 1);
            const size_t j = vertex(
                P{x - 0.011, y + radius * 0.6 * c - 0.007 * s, z + radius * 0.6 * s + 0.007 * c},
                kDialMark, 1);
            const size_t l = vertex(
                P{x - 0.011, y + radius * 0.6 * c + 0.007 * s, z + radius * 0.6 * s - 0.007 * c},
                kDialMark, 1);
            triangle(i, j, l, towardDriver);
        }
        const double a = -0.6, length = radius * 0.7;
        const auto turned = [&](double vy, double vz)
        {
            return P{x - 0.013, y + vy * std::cos(a) - vz * std::sin(a),
                     z + vy * std::sin(a) + vz * std::cos(a)};
        };
        const size_t i = vertex(turned(-0.004, 0), kNeedle, 1),
                     j = vertex(turned(0.004, 0), kNeedle, 1),
                     k = vertex(turned(0, length), kNeedle, 1);
        triangle(i, j, k, towardDriver);
    };
    // A vent in the face at x: a dark mouth from (y0, z0) to (y1, z1) and, at full detail,
    // slats across it catching the light on their tops.
    const auto vent = [&](double x, double y0, double y1, double z0, double z1)
    {
        quad(P{x, y0, z0}, P{x, y1, z0}, P{x, y1, z1}, P{x, y0, z1}, towardDriver, kVent, 0.45);
        const int slats = high ? 3 : 0;
        for (int k = 1; k <= slats; ++k)
        {
            const double y = y0 + (y1 - y0) * k / (slats + 1);
            ramp(P{x - 0.004, y - 0.004, z0}, P{x - 0.004, y - 0.004, z1},
                 P{x - 0.004, y + 0.003, z1}, P{x - 0.004, y + 0.003, z0}, towardDriver, kMetal,
                 0.45, 0.8);
        }
    };

    constexpr double kDriver = 0.4; // the driver's side of the car
    // The instruments' face toward the driver, and the hood's front.
    constexpr double kFace = 0.82, kHoodFront = 0.86;
    const double footX = p.screenBase, footY = p.belt;
    const double slope = (p.roof - p.belt) / (p.screenBase - p.roofFront);
    const auto glassAt = [&](double x) { return footY + (footX - x) * slope; };
    const double floor = p.sill + 0.05;
    const double bulkhead = std::min(footX + 0.15, kAxleX - kArch - 0.02);
    // The dashboard's top, at most a little above the windscreen's foot, with the hood over it
    // under the glass.
    const double top = std::min(footY + 0.1, glassAt(kHoodFront) - 0.05);
    // The top runs forward until it meets the glass (or the bulkhead's place).
    const double topFront = std::min({footX - (top + 0.01 - footY) / slope, footX, bulkhead});
    const double doorFront = std::min(footX, bulkhead);
    const double side = p.halfWidth - 0.06 - 0.03;
    const double doorTop = std::min(footY - 0.01, floor + 0.74);

    // The dashboard's top forward to the glass, its rolled edge (lit along its crown, in shadow
    // under it) and its face: lit under the edge, darkening down to the floor.
    constexpr double kRoll = 0.795, kUnder = 0.035, kBand = 0.2;
    // The instruments' hood stands over the edge from hoodLow to hoodHigh across.
    const double hoodLow = kDriver - 0.2, hoodHigh = kDriver + 0.2;
    const auto across = [&](double x0, double y0, double x1, double y1, const P& outward,
                            int colour, double from, double to, bool boBesideHood)
    {
        const std::pair<double, double> spans[2] = {{-side, hoodLow}, {hoodHigh, side}};
        for (const auto& [z0, z1] : boBesideHood ? std::span(spans) : std::span(spans, 0))
            ramp(P{x0, y0, z0}, P{x0, y0, z1}, P{x1, y1, z1}, P{x1, y1, z0}, outward, colour, from,
                 to);
        if (!boBesideHood)
            ramp(P{x0, y0, -side}, P{x0, y0, side}, P{x1, y1, side}, P{x1, y1, -side}, outward,
                 colour, from, to);
    };
    across(topFront, top, kRoll + 0.008, top, P{0, 1, 0}, kDash, 1.0, 1.08, false);
    across(kRoll + 0.008, top, kRoll, top - 0.012, P{-1, 1, 0}, kDash, 1.08, 1.4, true);
    across(kRoll, top - 0.012, kRoll, top - 0.026, towardDriver, kDash, 1.4, 0.95, true);
    across(kRoll, top - 0.026, kFace, top - kUnder, P{0, -1, -0.3}, kDash, 0.55, 0.4, true);
    across(kFace, top - kUnder, kFace, top - kBand, towardDriver, kDashFace, 0.85, 0.7, false);
    across(kFace, top - kBand, kFace, floor, towardDriver, kDashFace, 0.7, 0.4, false);

    // The instruments' hood: a cowl arched over the dials from side to side, its lip toward
    // the driver, the dark well the dials stand in, and its cheeks.
    constexpr double hoodRise = 0.04;
    const int arch = high ? 8 : 4;
    const auto archAt = [&](int k)
    {
        const double t = -1.0 + 2.0 * k / arch;
        return std::pair{kDriver + 0.2 * t, top + 0.004 + hoodRise * std::sqrt(1 - t * t)};
    };
    constexpr double kLip = 0.78, kWell = 0.804, kLipDepth = 0.016;
    // The arch's shade at its k-th corner: lightest along its crown, falling away down its
    // sides.
    const auto archShade = [&](int k)
    {
        const double t = std::clamp(-1.0 + 2.0 * k / arch, -0.999, 0.999);
        const double slope = hoodRise * t / (0.2 * std::sqrt(1 - t * t));
        return 1.2 * (0.5 + 0.9 / std::sqrt(1 + slope * slope));
    };
    for (int k = 0; k < arch; ++k)
    {
        const auto [z0, y0] = archAt(k);
        const auto [z1, y1] = archAt(k + 1);
        const P up = P{0, z1 - z0, -(y1 - y0)};
        const double l = std::sqrt(up[1] * up[1] + up[2] * up[2]);
        const P n{0, up[1] / l, up[2] / l};
        ramp(P{kLip, y0, z0}, P{kHoodFront, y0, z0}, P{kHoodFront, y1, z1}, P{kLip, y1, z1}, n,
             kHood, archShade(k), archShade(k + 1));
        ramp(P{kLip, y0, z0}, P{kLip, y1, z1}, P{kLip, y1 - kLipDepth, z1},
             P{kLip, y0 - kLipDepth, z0}, towardDriver, kHood, 1.4, 0.8);
    }
    const double wellLow = top - 0.12;
    for (int k = 0; k < arch; ++k)
    {
        const auto [z0, y0] = archAt(k);
        const auto [z1, y1] = archAt(k + 1);
        quad(P{kWell, wellLow, z0}, P{kWell, y0, z0}, P{kWell, y1, z1}, P{kWell, wellLow, z1},
             towardDriver, kHood, 0.35);
    }
    for (const double z : {hoodLow, hoodHigh})
        quad(P{kLip, wellLow, z}, P{kLip, top + 0.004 - kLipDepth, z}, P{kWell, top + 0.004, z},
             P{kWell, wellLow, z}, P{0, 0, z < kDriver ? -1.0 : 1.0}, kHood);
    // The well's sill under the dials.
    quad(P{kLip, wellLow, hoodLow}, P{kWell, wellLow, hoodLow}, P{kWell, wellLow, hoodHigh},
         P{kLip, wellLow, hoodHigh}, P{0, 1, 0}, kHood, 0.9);
    ramp(P{kLip, wellLow, hoodLow}, P{kLip, wellLow, hoodHigh}, P{kLip, wellLow - 0.012, hoodHigh},
         P{kLip, wellLow - 0.012, hoodLow}, towardDriver, kHood, 1.0, 0.6);
    // The rev counter on the driver's right of the column, the speedometer on his left.
    dial(0.8, top - 0.045, kDriver - 0.1, 0.06);
    dial(0.8, top - 0.045, kDriver + 0.1, 0.06);

    // The trip meter in its pod on the dashboard's top at the driver's right of the hood: a
    // dark window toward the driver with its amber figures in two rows and a warning lamp.
    const double podLow = top, podHigh = top + 0.045, podNear = 0.17, podFar = 0.02;
    constexpr double kPodBack = 0.805, kPodFront = 0.845;
    box(kPodBack, kPodFront, podLow, podHigh, podFar, podNear, kHood);
    quad(P{kPodBack - 0.002, podLow + 0.006, podFar + 0.008},
         P{kPodBack - 0.002, podHigh - 0.006, podFar + 0.008},
         P{kPodBack - 0.002, podHigh - 0.006, podNear - 0.008},
         P{kPodBack - 0.002, podLow + 0.006, podNear - 0.008}, towardDriver, kTripFace, 0.7);
    for (int row = 0; row < 2; ++row)
        for (int k = 0; k < (high ? (row == 0 ? 5 : 4) : 0); ++k)
        {
            const double z = podNear - 0.032 - 0.024 * k - (row == 0 ? 0 : 0.024);
            const double y = 0.5 * (podLow + podHigh) + (row == 0 ? 0.009 : -0.009);
            quad(P{kPodBack - 0.004, y - 0.006, z}, P{kPodBack - 0.004, y + 0.006, z},
                 P{kPodBack - 0.004, y + 0.006, z + 0.015},
                 P{kPodBack - 0.004, y - 0.006, z + 0.015}, towardDriver, kTripDigit,
                 row == 0 ? 1.15 : 0.85);
        }
    quad(P{kPodBack - 0.004, podHigh - 0.02, podNear - 0.022},
         P{kPodBack - 0.004, podHigh - 0.008, podNear - 0.022},
         P{kPodBack - 0.004, podHigh - 0.008, podNear - 0.01},
         P{kPodBack - 0.004, podHigh - 0.02, podNear - 0.01}, towardDriver, kWarningLamp, 1.1);

    // The centre console: framed, with two vents at its top and two rows of switches on plates.
    const double consoleLow = std::max(floor, top - 0.36), consoleTop = top - 0.1;
    box(0.77, 0.81, consoleLow, consoleTop, -0.14, 0.14, kHood);
    constexpr double kPanel = 0.765;
    quad(P{kPanel, consoleLow + 0.01, -0.13}, P{kPanel, consoleTop - 0.01, -0.13},
         P{kPanel, consoleTop - 0.01, 0.13}, P{kPanel, consoleLow + 0.01, 0.13}, towardDriver,
         kMetal, 0.45);
    vent(kPanel - 0.002, consoleTop - 0.06, consoleTop - 0.015, -0.12, -0.01);
    vent(kPanel - 0.002, consoleTop - 0.06, consoleTop - 0.015, 0.01, 0.12);
    for (int k = 0; k < (high ? 6 : 0); ++k)
    {
        const double y = consoleTop - 0.1 - 0.065 * (k / 3), z = -0.08 + 0.08 * (k % 3);
        if (y - 0.02 < consoleLow)
            break;
        quad(P{kPanel - 0.003, y - 0.02, z - 0.025}, P{kPanel - 0.003, y + 0.02, z - 0.025},
             P{kPanel - 0.003, y + 0.02, z + 0.025}, P{kPanel - 0.003, y - 0.02, z + 0.025},
             towardDriver, kMetal, 0.95);
        if (high)
            quad(P{kPanel - 0.008, y - 0.012, z - 0.008}, P{kPanel - 0.008, y + 0.012, z - 0.008},
                 P{kPanel - 0.008, y + 0.012, z + 0.008}, P{kPanel - 0.008, y - 0.012, z + 0.008},
                 towardDriver, kSwitch, 1.2);
    }
    if (high)
    {
        // A vent at each end of the dashboard, and the glovebox's lid before the passenger,
        // proud of the face with its top edge lit and its catch.
        vent(kFace - 0.002, top - 0.1, top - 0.05, side - 0.15, side - 0.04);
        vent(kFace - 0.002, top - 0.1, top - 0.05, -side + 0.04, -side + 0.15);
        const double lidLow = top - 0.25, lidHigh = top - 0.09, lidNear = -0.2,
                     lidFar = std::max(-side + 0.2, -0.6);
        ramp(P{kFace - 0.006, lidHigh, lidNear}, P{kFace - 0.006, lidHigh, lidFar},
             P{kFace - 0.006, lidLow, lidFar}, P{kFace - 0.006, lidLow, lidNear}, towardDriver,
             kDashFace, 0.9, 0.6);
        quad(P{kFace - 0.006, lidHigh, lidNear}, P{kFace, lidHigh, lidNear},
             P{kFace, lidHigh, lidFar}, P{kFace - 0.006, lidHigh, lidFar}, P{0, 1, 0}, kDashFace,
             1.25);
        quad(P{kFace - 0.008, lidHigh - 0.03, 0.5 * (lidNear + lidFar) - 0.04},
             P{kFace - 0.008, lidHigh - 0.015, 0.5 * (lidNear + lidFar) - 0.04},
             P{kFace - 0.008, lidHigh - 0.015, 0.5 * (lidNear + lidFar) + 0.04},
             P{kFace - 0.008, lidHigh - 0.03, 0.5 * (lidNear + lidFar) + 0.04}, towardDriver,
             kMetal, 0.8);
    }

    // The floor back from the dashboard's face, in shadow under it, and the tunnel along its
    // middle.
    ramp(P{kFace, floor, -side}, P{kFace, floor, side}, P{-0.75, floor, side},
         P{-0.75, floor, -side}, P{0, 1, 0}, kCarpet, 0.45, 1.0);
    box(-0.15, kFace, floor, floor + 0.16, -0.12, 0.12, kCarpet);
    // The doors' linings, lighter toward their tops, with their armrests.
    for (const double s : {1.0, -1.0})
    {
        const double z = s * (side - 0.04);
        ramp(P{-0.6, floor, z}, P{doorFront, floor, z}, P{doorFront, doorTop, z},
             P{-0.6, doorTop, z}, P{0, 0, -s}, kLining, 0.45, 0.9);
        box(-0.15, 0.55, doorTop - 0.12, doorTop - 0.07, std::min(z, z - s * 0.06),
            std::max(z, z - s * 0.06), kHood);
    }
    for (C3dVertex& v : m.shape.vertices)
        v.y += kRallyCarHubY;
    return m.shape;
}

// The cabin's texture: a shade ramp of its colours.
std::vector<uint8_t> CabinBmp(int carType)
{
    return CabinRamp(carType).Bmp();
}

} // namespace

C3dShape RallyBody(int carType, RallyDetail detail)
{
    return BodyShape(carType, detail, Cuts{});
}

C3dShape RallyCabin(int carType, RallyDetail detail)
{
    if (detail == RallyDetail::Low)
        return C3dShape{};
    const int type = std::clamp(carType, 0, kRallyCarTypes - 1);
    return CabinShape(type, kPlans[static_cast<size_t>(type)], detail);
}

namespace
{

C3dShape BodyShape(int carType, RallyDetail detail, const Cuts& cuts)
{
    const BodyPlan& p = kPlans[static_cast<size_t>(std::clamp(carType, 0, kRallyCarTypes - 1))];
    Mesh m;
    m.shape.name = std::string("BODY") + (detail == RallyDetail::High     ? "HI"
                                          : detail == RallyDetail::Medium ? "MD"
                                                                          : "LO");
    using P = Mesh::P;
    const bool arches = detail != RallyDetail::Low;
    std::vector<double> xs = Stations(p, detail);
    const auto [doorRear, doorFront] = DoorSpan(p);
    if (cuts.doors)
    {
        xs.insert(xs.end(), {doorRear, doorFront});
        std::sort(xs.begin(), xs.end());
        xs.erase(std::unique(xs.begin(), xs.end(),
                             [](double a, double b) { return std::abs(a - b) < 1e-6; }),
                 xs.end());
    }
    const double w = p.halfWidth;
    const double wTop = w - 0.04; // the waist leans in a little
    const double length = p.front - p.rear;
    const double yLow = kGround, yHigh = p.belt + 0.05;
    const auto sideV = [&](double y, double top, double rows)
    { return (top + rows * (1.0 - (y - yLow) / (yHigh - yLow))) / kTexSize; };
    const auto along = [&](double x) { return (x - p.rear) / length; };

    // The sides: strips between stations, from the sill or arch up to the waist.
    for (size_t i = 0; i + 1 < xs.size(); ++i)
    {
        const double x0 = xs[i], x1 = xs[i + 1];
        const double b0 = BottomAt(p, x0, arches), b1 = BottomAt(p, x1, arches);
        const double t0 = TopAt(p, x0), t1 = TopAt(p, x1);
        const bool door = cuts.doors && x0 >= doorRear - 1e-9 && x1 <= doorFront + 1e-9;
        for (int side : {1, -1})
        {
            if (door)
                break;
            const double z = side * w, zt = side * wTop;
            const double top = side > 0 ? kLeftTop : kRightTop;
            const double rows = side > 0 ? kLeftRows : kRightRows;
            // Each side reads front to back as seen from outside it.
            const double u0 = side > 0 ? along(x0) : 1.0 - along(x0);
            const double u1 = side > 0 ? along(x1) : 1.0 - along(x1);
            const P a{x0, b0, z}, b{x1, b1, z}, c{x1, t1, zt}, d{x0, t0, zt};
            if (side > 0)
                m.Quad(a, b, c, d, kBody, {u0, sideV(b0, top, rows)}, {u1, sideV(b1, top, rows)},
                       {u1, sideV(t1, top, rows)}, {u0, sideV(t0, top, rows)});
            else
                m.Quad(b, a, d, c, kBody, {u1, sideV(b1, top, rows)}, {u0, sideV(b0, top, rows)},
                       {u0, sideV(t0, top, rows)}, {u1, sideV(t1, top, rows)});
        }
        // The floor and the arches' wells underneath, and the bonnet and boot on top.
        m.Quad(P{x0, b0, -w}, P{x1, b1, -w}, P{x1, b1, w}, P{x0, b0, w}, kTrim);
        const bool cabin = x0 >= p.rearBase - 1e-9 && x1 <= p.screenBase + 1e-9;
        const bool cut =
            (cuts.bonnet && x0 >= p.screenBase - 1e-9) || (cuts.boot && x1 <= p.rearBase + 1e-9);
        if (!cabin && !cut)
        {
            const double v0 = (kTopBand + kTopRows * along(x0)) / kTexSize;
            const double v1 = (kTopBand + kTopRows * along(x1)) / kTexSize;
            m.Quad(P{x0, t0, wTop}, P{x1, t1, wTop}, P{x1, t1, -wTop}, P{x0, t0, -wTop}, kBody,
                   {0.02, v0}, {0.02, v1}, {0.98, v1}, {0.98, v0});
        }
    }
    // The nose and the rear panel.
    const double bf = BottomAt(p, p.front, arches), br = BottomAt(p, p.rear, arches);
    const double tf = TopAt(p, p.front), tr = TopAt(p, p.rear);
    const double noseU = 0.2 / w;
    const double vBottom = (kRearTop + kRearRows) / kTexSize, vTop = kRearTop / kTexSize;
    const double rearU0 = kRearLeft / kTexSize, rearU1 = (kRearLeft + kRearColumns) / kTexSize;
    const auto rearU = [&](double z) { return rearU0 + (rearU1 - rearU0) * (z / w + 1) / 2; };
    if (!cuts.nose)
        m.Quad(P{p.front, bf, w}, P{p.front, bf, -w}, P{p.front, tf, -wTop}, P{p.front, tf, wTop},
               kBody, {0.3, vBottom}, {0.7, vBottom}, {0.7, vTop}, {0.3, vTop});
    else
        // The panel spans the waist's width; the corners below it out to the sill's.
        for (int side : {1, -1})
            m.Facing(P{p.front, bf, side * w}, P{p.front, bf, side * wTop},
                     P{p.front, tf, side * wTop}, P{1, 0, 0}, kBody,
                     {0.5 - noseU * side * w, vBottom}, {0.5 - noseU * side * wTop, vBottom},
                     {0.5 - noseU * side * wTop, vTop});
    if (!cuts.rear)
        m.Quad(P{p.rear, br, -w}, P{p.rear, br, w}, P{p.rear, tr, wTop}, P{p.rear, tr, -wTop},
               kBody, {rearU0, vBottom}, {rearU1, vBottom}, {rearU1, vTop}, {rearU0, vTop});
    else
        for (int side : {1, -1})
            m.Facing(P{p.rear, br, side * w}, P{p.rear, br, side * wTop},
                     P{p.rear, tr, side * wTop}, P{-1, 0, 0}, kBody, {rearU(side * w), vBottom},
                     {rearU(side * wTop), vBottom}, {rearU(side * wTop), vTop});

    // The cabin: glass all round under the roof, which carries the livery's roof panel.
    const double wc = wTop - 0.02, wr = w - p.tumble;
    const P sb1{p.screenBase, p.belt, wc}, sb2{p.screenBase, p.belt, -wc};
    const P rf1{p.roofFront, p.roof, wr}, rf2{p.roofFront, p.roof, -wr};
    const P rr1{p.roofRear, p.roof, wr}, rr2{p.roofRear, p.roof, -wr};
    const P rb1{p.rearBase, TopAt(p, p.rearBase), wc}, rb2{p.rearBase, TopAt(p, p.rearBase), -wc};
    m.Quad(rf2, rf1, sb1, sb2, kGlass); // the windscreen
    m.Quad(rr1, rr2, rb2, rb1, kGlass); // the rear screen
    m.Quad(sb1, rf1, rr1, rb1, kGlass); // the side windows
    m.Quad(rb2, rr2, rf2, sb2, kGlass);
    const double vr0 = (kTopBand + kTopRows * along(p.roofRear)) / kTexSize;
    const double vr1 = (kTopBand + kTopRows * along(p.roofFront)) / kTexSize;
    m.Quad(rf1, rf2, rr2, rr1, kBody, {0.98, vr1}, {0.02, vr1}, {0.02, vr0}, {0.98, vr0});
    if (detail != RallyDetail::Low)
    {
        // The pillars between the windows, standing a little proud of the glass.
        const double xb = 0.5 * (p.roofFront + p.roofRear) - 0.1;
        for (int side : {1, -1})
        {
            const double zb = side * (wc + 0.005), zt = side * (wr + 0.005);
            const double xbb = xb + 0.15 * (p.screenBase - p.rearBase) / 3.0;
            if (side > 0)
                m.Quad(P{xbb, p.belt, zb}, P{xbb + 0.12, p.belt, zb}, P{xb + 0.12, p.roof, zt},
                       P{xb, p.roof, zt}, kTrim);
            else
                m.Quad(P{xbb + 0.12, p.belt, zb}, P{xbb, p.belt, zb}, P{xb, p.roof, zt},
                       P{xb + 0.12, p.roof, zt}, kTrim);
        }
    }

    // The windscreen's pillars as the driver sees them from the seat: along each side edge of
    // the windscreen a strip a little inside it, one a little inside the side window, and the
    // corner between, all facing into the cabin (from outside the glass hides them, and they
    // turn their backs).
    {
        const auto unit = [](P v)
        {
            const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            return P{v[0] / l, v[1] / l, v[2] / l};
        };
        const auto plus = [](const P& a, const P& b, double k) {
            return P{a[0] + b[0] * k, a[1] + b[1] * k, a[2] + b[2] * k};
        };
        const auto facingQuad = [&](const P& a, const P& b, const P& c, const P& d, const P& in)
        {
            const P n = Mesh::Normal(a, b, c);
            if (n[0] * in[0] + n[1] * in[1] + n[2] * in[2] >= 0)
                m.Quad(a, b, c, d, kTrim);
            else
                m.Quad(a, d, c, b, kTrim);
        };
        constexpr double kInset = 0.015, kAcrossScreen = 0.08, kAlongSide = 0.1;
        const P screenIn = unit({-(p.roof - p.belt), p.roofFront - p.screenBase, 0});
        for (int side : {1, -1})
        {
            const P foot{p.screenBase, p.belt, side * wc}, head{p.roofFront, p.roof, side * wr};
            const double dy = p.roof - p.belt, dz = side * (wr - wc);
            const P sideIn = unit(side > 0 ? P{0, dz, -dy} : P{0, -dz, dy});
            const P a0 = plus(foot, screenIn, kInset), a1 = plus(head, screenIn, kInset);
            const P across{0, 0, -side * kAcrossScreen};
            facingQuad(a0, a1, plus(a1, across, 1), plus(a0, across, 1), screenIn);
            const P c0 = plus(foot, sideIn, kInset), c1 = plus(head, sideIn, kInset);
            const P back{-kAlongSide, 0, 0};
            facingQuad(c0, c1, plus(c1, back, 1), plus(c0, back, 1), sideIn);
            facingQuad(a0, a1, c1, c0, plus(screenIn, sideIn, 1));
            // Each strip's inner end closed nearly up to its glass, so that a look along the
            // glass from the far side of the car meets the pillar, not a gap behind it (and
            // short of the glass, which it would show through at the seams outside).
            constexpr double kShort = 0.003;
            const P a2 = plus(foot, screenIn, kShort), a3 = plus(head, screenIn, kShort);
            facingQuad(plus(a0, across, 1), plus(a1, across, 1), plus(a3, across, 1),
                       plus(a2, across, 1), across);
            const P c2 = plus(foot, sideIn, kShort), c3 = plus(head, sideIn, kShort);
            facingQuad(plus(c0, back, 1), plus(c1, back, 1), plus(c3, back, 1), plus(c2, back, 1),
                       back);
        }
    }

    // Bumpers across the nose and the tail.
    m.Box(P{p.front - 0.05, p.sill - 0.03, -w - 0.01}, P{p.front + 0.05, p.sill + 0.14, w + 0.01},
          kTrim);
    m.Box(P{p.rear - 0.05, p.sill - 0.03, -w - 0.01}, P{p.rear + 0.05, p.sill + 0.14, w + 0.01},
          kTrim);
    // The lamps: headlamps on the nose, tail and reversing lamps on the rear panel.
    const FrontLamps& lamps = kFrontLamps[static_cast<size_t>(carType)];
    for (const auto& h : lamps.head)
    {
        if (h[0] == 0)
            continue;
        for (int side : {1, -1})
        {
            const double x = std::max(h[0], p.front) + 0.003;
            const double y = std::clamp(h[1], p.sill + 0.2, tf - 0.06);
            const double z = side * std::min(h[2], wTop - 0.1);
            const double hw = detail == RallyDetail::Low ? 0.1 : 0.09;
            if (h[0] < p.front - 0.1)
                // Lamps that stand back on the bonnet face forward from it.
                m.Quad(P{h[0], h[1] - 0.05, z + hw}, P{h[0], h[1] - 0.05, z - hw},
                       P{h[0], h[1] + 0.05, z - hw}, P{h[0], h[1] + 0.05, z + hw}, kHeadlamp,
                       {0, 1}, {1, 1}, {1, 0}, {0, 0});
            else
                m.Quad(P{x, y - 0.05, z + hw}, P{x, y - 0.05, z - hw}, P{x, y + 0.05, z - hw},
                       P{x, y + 0.05, z + hw}, kHeadlamp, {0, 1}, {1, 1}, {1, 0}, {0, 0});
        }
    }
    const auto& rear = kRearLamps[static_cast<size_t>(carType)];
    for (int side : {1, -1})
        for (int k = cuts.tailLamps ? 1 : 0; k < (detail == RallyDetail::Low ? 1 : 2); ++k)
        {
            const double y = std::clamp(rear[1 + 3 * k], br + 0.05, tr - 0.05);
            const double z = side * std::min(rear[2 + 3 * k], wTop - 0.08);
            const double hw = k == 0 ? 0.1 : 0.06, hh = k == 0 ? 0.06 : 0.04;
            const double x = p.rear - 0.003;
            m.Quad(P{x, y - hh, z - hw}, P{x, y - hh, z + hw}, P{x, y + hh, z + hw},
                   P{x, y + hh, z - hw}, k == 0 ? kTailLamp : kHeadlamp, {0, 1}, {1, 1}, {1, 0},
                   {0, 0});
        }
    if (detail == RallyDetail::High)
        // The extra lamps in pods on a bar in front of the grille, their tops below the bonnet's
        // front edge: from the driver's seat and the roof the bonnet hides them.
        for (int k = 0; k < lamps.extras; ++k)
            for (int side : {1, -1})
            {
                const auto& e = lamps.extra[static_cast<size_t>(k)];
                const double x = std::max(e[0], p.front + 0.06);
                const double y = std::clamp(e[1], p.sill + 0.05, tf - 0.13);
                const double z = side * e[2];
                m.Box(P{x - 0.08, y - 0.07, z - 0.07}, P{x, y + 0.07, z + 0.07}, kTrim);
                m.Quad(P{x + 0.002, y - 0.06, z + 0.06}, P{x + 0.002, y - 0.06, z - 0.06},
                       P{x + 0.002, y + 0.06, z - 0.06}, P{x + 0.002, y + 0.06, z + 0.06},
                       kHeadlamp, {0, 1}, {1, 1}, {1, 0}, {0, 0});
            }
    // The rear wing: a lip on the boot, or a blade on two stands.
    if (p.wing != 0 && detail != RallyDetail::Low)
    {
        const double x0 = p.rear + 0.02, x1 = p.rear + 0.32;
        const double base = TopAt(p, x1);
        const double y = p.wing == 1 ? base + 0.05 : base + 0.2;
        const double span = wTop - 0.02;
        m.Quad(P{x0, y + 0.03, span}, P{x1, y, span}, P{x1, y, -span}, P{x0, y + 0.03, -span},
               kBody, {0.5, (kTopBand + 1) / kTexSize}, {0.5, (kTopBand + 3) / kTexSize},
               {0.55, (kTopBand + 3) / kTexSize}, {0.55, (kTopBand + 1) / kTexSize});
        m.Quad(P{x0, y + 0.03, -span}, P{x1, y, -span}, P{x1, y, span}, P{x0, y + 0.03, span},
               kTrim);
        m.Quad(P{x0, y + 0.03, -span}, P{x0, y - 0.04, -span}, P{x0, y - 0.04, span},
               P{x0, y + 0.03, span}, kTrim);
        if (p.wing == 2 && detail == RallyDetail::High)
            for (int side : {1, -1})
            {
                const double z = side * (span - 0.25);
                m.Box(P{x0 + 0.08, TopAt(p, x0 + 0.08) - 0.02, z - 0.02}, P{x0 + 0.2, y, z + 0.02},
                      kTrim);
            }
    }
    // Behind each hole a dark backing, facing out.
    const std::pair<bool, Place> holes[] = {
        {cuts.doors, Place::DoorA}, {cuts.doors, Place::DoorB}, {cuts.bonnet, Place::Bonnet},
        {cuts.boot, Place::Boot},   {cuts.nose, Place::Nose},   {cuts.rear, Place::Rear}};
    for (const auto& [cut, place] : holes)
    {
        if (!cut)
            continue;
        const Target t = TargetOf(carType, place);
        P a, b, c, d;
        for (int k = 0; k < 3; ++k)
        {
            a[k] = t.origin[k] + kBacking * t.inward[k];
            b[k] = a[k] + t.edgeU[k];
            c[k] = b[k] + t.edgeV[k];
            d[k] = a[k] + t.edgeV[k];
        }
        const P out{-t.inward[0], -t.inward[1], -t.inward[2]};
        m.Facing(a, b, c, out, kTrim);
        m.Facing(a, c, d, out, kTrim);
    }
    for (C3dVertex& v : m.shape.vertices)
        v.y += kRallyCarHubY;
    return m.shape;
}

// A wheel about its centre, the axle along z: the tread, the tyre's walls, the rim on the outer
// face (+z; the car turns the wheels of its other side half a turn).
C3dShape Wheel(RallyDetail detail)
{
    Mesh m;
    m.shape.name = detail == RallyDetail::High ? "WHEEL" : "WHEELMD";
    const int n = detail == RallyDetail::High ? 12 : 8;
    using P = Mesh::P;
    const double w = kTyreHalfWidth;
    const auto at = [](double r, int k, int n, double z)
    {
        const double a = 2 * kPi * k / n;
        return P{r * std::cos(a), r * std::sin(a), z};
    };
    for (int k = 0; k < n; ++k)
    {
        const P a = at(kTyreRadius, k, n, w), b = at(kTyreRadius, k + 1, n, w);
        const P c = at(kTyreRadius, k + 1, n, -w), d = at(kTyreRadius, k, n, -w);
        // The tread, its faces by turns the plain and the blurred image.
        m.Quad(a, d, c, b, k % 2 == 0 ? kTreadTex : kBlurTex, {0, 0}, {1, 0}, {1, 1}, {0, 1});
        for (double z : {w, -w})
        {
            const P o0 = at(kTyreRadius, k, n, z), o1 = at(kTyreRadius, k + 1, n, z);
            const P i0 = at(kRimRadius, k, n, z), i1 = at(kRimRadius, k + 1, n, z);
            const P centre{0, 0, z > 0 ? z - 0.04 : z};
            if (z > 0)
            {
                m.Quad(o0, o1, i1, i0, kBlurTex, {0, 0}, {1, 0}, {1, 1}, {0, 1});
                m.Triangle(i0, i1, centre, kRim, {0.5 + 0.5 * std::cos(2 * kPi * k / n), 0.5},
                           {0.5 + 0.5 * std::cos(2 * kPi * (k + 1) / n), 0.5}, {0.5, 0.5});
            }
            else
            {
                m.Quad(o1, o0, i0, i1, kBlurTex, {0, 0}, {1, 0}, {1, 1}, {0, 1});
                m.Triangle(i1, i0, centre, kBlurTex);
            }
        }
    }
    // The model's reach in toward the car's middle, which the race takes for the wheel's size
    // when it lowers the drawn car: a vertex on no face, so that nothing is drawn there. A
    // wheel turned half a turn to show its other face outward would carry anything drawn along
    // its axle out past the body.
    m.shape.vertices.push_back(C3dVertexAt(0, 0, -kHalfShaft, 0, 0));
    return m.shape;
}

// A face of no area in place of each of the part's faces, the vertices taken in the same order:
// the damage model reads the part as before, nothing of it is drawn.
void Undrawn(C3dShape& shape)
{
    std::vector<C3dFace> faces;
    for (const C3dFace& face : shape.faces)
    {
        C3dFace first = face, second = face;
        first.vertices = {face.vertices[0], face.vertices[1], face.vertices[1]};
        second.vertices = {face.vertices[2], face.vertices[2], face.vertices[2]};
        faces.push_back(first);
        faces.push_back(second);
    }
    shape.faces = faces;
}

Image Blank(int width, int height, const std::vector<Rgb>& colours)
{
    Image image;
    image.width = width;
    image.height = height;
    image.bits = 8;
    image.colours = colours;
    image.pixels.assign(static_cast<size_t>(width * height), 1);
    return image;
}

void Fill(Image& image, int x0, int y0, int x1, int y1, uint8_t index)
{
    for (int y = std::max(y0, 0); y < std::min(y1, image.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, image.width); ++x)
            image.pixels[static_cast<size_t>(y * image.width + x)] = index;
}

void Disc(Image& image, double cx, double cy, double rx, double ry, uint8_t index)
{
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
        {
            const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            if (dx * dx + dy * dy <= 1.0)
                image.pixels[static_cast<size_t>(y * image.width + x)] = index;
        }
}

// The number in the glyphs, each glyph pixel sx by sy, its ink centred on (cx, cy). The body
// maps the livery's columns so that they run from right to left as its sides and its rear are
// seen from outside, so the number is drawn mirrored to read the right way round on the car.
void Number(Image& image, int number, double cx, double cy, int sx, int sy, uint8_t index)
{
    const std::string text = std::to_string(number);
    const int columns = static_cast<int>(text.size()) * 8;
    // The ink's extent in glyph pixels, the text read left to right.
    int inkLeft = columns, inkRight = -1, inkTop = 8, inkBottom = -1;
    const auto inked = [&](int column, int row)
    {
        const size_t c = static_cast<size_t>(column / 8);
        return GlyphPixel(static_cast<unsigned char>(text[c]), column % 8, row);
    };
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < columns; ++column)
            if (inked(column, row))
            {
                inkLeft = std::min(inkLeft, column);
                inkRight = std::max(inkRight, column);
                inkTop = std::min(inkTop, row);
                inkBottom = std::max(inkBottom, row);
            }
    if (inkRight < 0)
        return;
    const int width = (inkRight - inkLeft + 1) * sx, height = (inkBottom - inkTop + 1) * sy;
    const int left = static_cast<int>(std::lround(cx - width / 2.0));
    const int top = static_cast<int>(std::lround(cy - height / 2.0));
    for (int row = inkTop; row <= inkBottom; ++row)
        for (int column = inkLeft; column <= inkRight; ++column)
            if (inked(column, row))
            {
                // Mirrored: the text's first column drawn at the right.
                const int x = left + (inkRight - column) * sx, y = top + (row - inkTop) * sy;
                Fill(image, x, y, x + sx, y + sy, index);
            }
}

// A made-up mark: a chevron, a star, a ring, a bar pair or a diamond in a box.
void Mark(Image& image, int kind, int x0, int y0, int x1, int y1, uint8_t ground, uint8_t ink)
{
    Fill(image, x0, y0, x1, y1, ground);
    const double cx = 0.5 * (x0 + x1), cy = 0.5 * (y0 + y1);
    const double hw = 0.4 * (x1 - x0), hh = 0.4 * (y1 - y0);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const double dx = (x + 0.5 - cx) / hw, dy = (y + 0.5 - cy) / hh;
            bool on = false;
            switch (kind % 5)
            {
                case 0:
                    on = std::abs(dy - 0.6 * std::abs(dx)) < 0.25 && std::abs(dx) < 1;
                    break;
                case 1:
                    on = std::abs(dx) + std::abs(dy) < 0.9 && std::abs(dx * dy) < 0.08;
                    break;
                case 2:
                    on = std::abs(dx * dx + dy * dy - 0.55) < 0.25;
                    break;
                case 3:
                    on = std::abs(dx) < 0.9 &&
                         (std::abs(dy - 0.4) < 0.18 || std::abs(dy + 0.4) < 0.18);
                    break;
                default:
                    on = std::abs(dx) + std::abs(dy) < 0.9;
                    break;
            }
            if (on)
                image.pixels[static_cast<size_t>(y * image.width + x)] = ink;
        }
}

Rgb Darker(Rgb c, double f)
{
    return {static_cast<uint8_t>(c.red * f), static_cast<uint8_t>(c.green * f),
            static_cast<uint8_t>(c.blue * f)};
}

std::vector<uint8_t> SolidBmp(int size, Rgb colour, Rgb second, bool sheen)
{
    Image image = Blank(size, size, {{0, 0, 0}, colour, second});
    if (sheen)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (std::abs(x - y) <= size / 8 || std::abs(x - y + size / 3) <= size / 16)
                    image.pixels[static_cast<size_t>(y * size + x)] = 2;
    return FormatBmp(image);
}

// A lamp: a bright lens with a darker rim.
std::vector<uint8_t> LampBmp(Rgb lens, Rgb rim)
{
    Image image = Blank(16, 16, {{0, 0, 0}, rim, lens});
    Fill(image, 2, 2, 14, 14, 2);
    return FormatBmp(image);
}

// A rim: spokes of the colour on a darker hub.
std::vector<uint8_t> RimBmp(Rgb colour)
{
    Image image = Blank(32, 32, {{0, 0, 0}, Darker(colour, 0.5), colour});
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            const double a = std::atan2(y - 15.5, x - 15.5);
            if (std::abs(std::sin(a * 5)) < 0.45)
                image.pixels[static_cast<size_t>(y * 32 + x)] = 2;
        }
    return FormatBmp(image);
}

// A smashed panel: grey metal where the paint is scraped off, dark creases across it.
std::vector<uint8_t> DentedBmp()
{
    Image image = Blank(32, 32, {{0, 0, 0}, {70, 70, 74}, {150, 150, 155}, {25, 25, 28}});
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            uint8_t& pixel = image.pixels[static_cast<size_t>(y * 32 + x)];
            if ((x + 2 * y) % 11 == 0 || (3 * x + y) % 17 == 0)
                pixel = 2;
            if (std::abs(x - y) == 7 || std::abs(x + y - 40) == 3)
                pixel = 3;
        }
    return FormatBmp(image);
}

// A smashed lamp: the lens gone dark, cracked across.
std::vector<uint8_t> BrokenLampBmp()
{
    Image image = Blank(16, 16, {{0, 0, 0}, {40, 8, 8}, {90, 20, 20}, {150, 140, 130}});
    Fill(image, 2, 2, 14, 14, 2);
    for (int k = 2; k < 14; ++k)
    {
        image.pixels[static_cast<size_t>(k * 16 + k)] = 3;
        image.pixels[static_cast<size_t>(k * 16 + 15 - k)] = 3;
    }
    return FormatBmp(image);
}

} // namespace

Rgb RallyCarDashColour(int carType)
{
    return kDashColours[static_cast<size_t>(std::clamp(carType, 0, kRallyCarTypes - 1))];
}

RallyLivery RallyCarLivery(int carType)
{
    const BodyPlan& p = kPlans[static_cast<size_t>(std::clamp(carType, 0, kRallyCarTypes - 1))];
    return {p.paint, p.stripe, p.accent};
}

int RallyCarNumber(int carType)
{
    return kPlans[static_cast<size_t>(std::clamp(carType, 0, kRallyCarTypes - 1))].number;
}

namespace
{

// The body's colours stand from entry 5: a palettised texture's first five entries are never
// painted over by the race's mud, dust and snow, nor painted with them.
constexpr uint8_t kLiveryPaint = 5, kLiveryStripe = 6, kLiveryAccent = 7, kLiveryWhite = 8,
                  kLiveryBlack = 9, kLiveryFloor = 10, kLiveryMarkGround = 11;
constexpr size_t kFirstLiveryEntry = kLiveryPaint;

// The colours the race paints a palettised body with, or shifts its colours towards: our mud's
// shades, the two dusts and the snow (a greener snow on car type 0).
constexpr Rgb kMudColour = {96, 72, 44};
constexpr Rgb kDustColours[] = {{161, 147, 89}, {144, 86, 6}};
constexpr Rgb kSnowType0 = {112, 120, 104};
constexpr Rgb kSnowOthers = {237, 235, 235};
// Each dust or snow stamp moves a colour 30 or 20 steps towards its target and takes the nearest
// entry: entries this close along the way let the colour creep all the way there.
constexpr double kRampStep = 30.0;

double Distance(Rgb a, Rgb b)
{
    const double r = a.red - b.red, g = a.green - b.green, bl = a.blue - b.blue;
    return std::sqrt(r * r + g * g + bl * bl);
}

Rgb Towards(Rgb from, Rgb to, double f)
{
    auto mix = [f](uint8_t a, uint8_t b)
    { return static_cast<uint8_t>(std::lround(a + (b - a) * f)); };
    return {mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue)};
}

// The palette of a rally body: five entries of black that nothing paints, the livery's colours,
// our mud's shades, and the steps from each of them to the dusts and the car type's snow, so that
// a palettised body gets as dirty as a 16-bit one.
std::vector<Rgb> LiveryPalette(int carType, const std::vector<Rgb>& livery)
{
    std::vector<Rgb> palette(kFirstLiveryEntry, Rgb{0, 0, 0});
    palette.insert(palette.end(), livery.begin(), livery.end());
    const auto add = [&palette](Rgb c)
    {
        if (palette.size() >= 256)
            return;
        for (size_t i = kFirstLiveryEntry; i < palette.size(); ++i)
            if (Distance(palette[i], c) < 8.0)
                return;
        palette.push_back(c);
    };
    std::vector<Rgb> bases = livery;
    for (int k = 4; k <= 8; ++k)
    {
        const Rgb shade = Towards({0, 0, 0}, kMudColour, k / 8.0);
        add(shade);
        bases.push_back(shade);
    }
    std::vector<Rgb> targets(std::begin(kDustColours), std::end(kDustColours));
    targets.push_back(carType == 0 ? kSnowType0 : kSnowOthers);
    for (const Rgb& from : bases)
        for (const Rgb& to : targets)
        {
            const int steps =
                std::max(1, static_cast<int>(std::ceil(Distance(from, to) / kRampStep)));
            for (int k = 1; k <= steps; ++k)
                add(Towards(from, to, static_cast<double>(k) / steps));
        }
    return palette;
}

} // namespace

std::vector<uint8_t> RallyLiveryBmp(int carType)
{
    const BodyPlan& p = kPlans[static_cast<size_t>(std::clamp(carType, 0, kRallyCarTypes - 1))];
    Image image = Blank(256, 256,
                        LiveryPalette(carType, {p.paint,
                                                p.stripe,
                                                p.accent,
                                                {250, 250, 250},
                                                {15, 15, 15},
                                                {45, 42, 40},
                                                Darker(p.stripe, 0.6)}));
    Fill(image, 0, 0, 256, 256, kLiveryPaint);
    const double length = p.front - p.rear;
    const auto column = [&](double x, bool left)
    {
        const double u = (x - p.rear) / length;
        return static_cast<int>((left ? u : 1.0 - u) * 256);
    };
    const double yLow = kGround, yHigh = p.belt + 0.05;
    const auto row = [&](double y, int top)
    { return top + static_cast<int>(96 * (1.0 - (y - yLow) / (yHigh - yLow))); };
    for (int side = 0; side < 2; ++side)
    {
        const bool left = side == 0;
        const int top = left ? 0 : 96;
        // A stripe along the flank and a thin one of the accent over it.
        const int s0 = row(0.16, top), s1 = row(-0.02, top);
        Fill(image, 0, s0, 256, s1, kLiveryStripe);
        Fill(image, 0, s0 - 3, 256, s0 - 1, kLiveryAccent);
        // The sill dark.
        Fill(image, 0, row(p.sill + 0.04, top), 256, top + 96, kLiveryBlack);
        // The door: a white roundel with the number.
        const int cx = column(0.15, left);
        const int cy = row(0.08, top);
        Disc(image, cx, cy, 24, 20, kLiveryWhite);
        Number(image, p.number, cx, cy, p.number >= 10 ? 2 : 3, 4, kLiveryBlack);
        // Made-up marks on the front and rear wings.
        const int fx = column(1.75, left), rx = column(-1.7, left);
        Mark(image, p.mark, std::min(fx, column(1.35, left)), row(0.3, top),
             std::max(fx, column(1.35, left)), row(0.2, top), kLiveryMarkGround, kLiveryWhite);
        Mark(image, p.mark + 2, std::min(rx, column(-1.3, left)), row(0.3, top),
             std::max(rx, column(-1.3, left)), row(0.2, top), kLiveryWhite, kLiveryBlack);
    }
    // The rear panel: the stripe across, the number on a white plate.
    Fill(image, 16, 192 + 26, 240, 192 + 34, kLiveryStripe);
    Fill(image, 104, 195, 152, 213, kLiveryWhite);
    Number(image, p.number, 128, 204, 2, 2, kLiveryBlack);
    // The floor.
    Fill(image, 0, 240, 256, 256, kLiveryFloor);
    // The top band: the bonnet, roof and boot run down its rows from the rear to the front and
    // across its columns from side to side; two stripes and a thin one down the middle.
    for (int y = 240; y < 256; ++y)
    {
        Fill(image, 0, y, 256, y + 1, kLiveryPaint);
        Fill(image, 100, y, 120, y + 1, kLiveryStripe);
        Fill(image, 136, y, 156, y + 1, kLiveryStripe);
        Fill(image, 122, y, 134, y + 1, kLiveryAccent);
    }
    return FormatBmp(image);
}

namespace
{

// A damageable part's object carries this attribute plus the part's number.
constexpr int kFirstPartAttribute = 6;

// Where each damageable part is drawn: the body panel it stands for, by part number. The rest
// (the floor's and the roof's) stay undrawn.
struct PartPlace
{
    int part;
    Place place;
};
// Part 0 (attribute 6) stays as it is, undrawn and unscaled: the podium sizes a car's shadow and
// the network play fits a remote car to the ground by that actor's scales and extent.
constexpr PartPlace kFullPlaces[] = {
    {1, Place::DoorA}, {2, Place::DoorB},     {4, Place::Bonnet},    {5, Place::Boot},
    {7, Place::Nose},  {8, Place::TailLampA}, {9, Place::TailLampB}, {10, Place::Rear},
};
constexpr PartPlace kMediumPlaces[] = {
    {2, Place::Bonnet}, {4, Place::Boot}, {5, Place::DoorA},
    {6, Place::DoorB},  {7, Place::Nose}, {8, Place::Rear},
};

// The livery's texture coordinates of a point of the panel, as the whole body maps them.
Mesh::UV PanelUv(int carType, Place place, const Mesh::P& at, double s, double t)
{
    const BodyPlan& p = kPlans[static_cast<size_t>(carType)];
    const double w = p.halfWidth, wTop = w - 0.04;
    const double along = (at[0] - p.rear) / (p.front - p.rear);
    const double yLow = kGround, yHigh = p.belt + 0.05;
    const auto sideV = [&](double top, double rows)
    { return (top + rows * (1.0 - (at[1] - yLow) / (yHigh - yLow))) / kTexSize; };
    const double topV = (kTopBand + kTopRows * along) / kTexSize;
    const double vBottom = (kRearTop + kRearRows) / kTexSize, vTop = kRearTop / kTexSize;
    switch (place)
    {
        case Place::Bonnet:
        case Place::Boot:
            return {0.5 - 0.48 * at[2] / wTop, topV};
        case Place::DoorA:
            return {along, sideV(kLeftTop, kLeftRows)};
        case Place::DoorB:
            return {1.0 - along, sideV(kRightTop, kRightRows)};
        case Place::Nose:
            return {0.5 - 0.2 * at[2] / w, vBottom + (vTop - vBottom) * t};
        case Place::Rear:
        {
            const double u0 = kRearLeft / kTexSize, u1 = (kRearLeft + kRearColumns) / kTexSize;
            return {u0 + (u1 - u0) * (at[2] / w + 1) / 2, vBottom + (vTop - vBottom) * t};
        }
        default:
            return {s, 1.0 - t};
    }
}

using Matrix3 = std::array<std::array<double, 3>, 3>;

Matrix3 Inverse(const Matrix3& a)
{
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    Matrix3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            // The cofactor of a[j][i], over the determinant.
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            r[i][j] = (a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0]) / det;
        }
    return r;
}

// Draws the part in its place on the body. Its vertices stay where the damage model weighs and
// dents them (the test car's panel): the part's object carries the map from there onto the body
// panel, the panel's edges onto the place's and its dent onto the place's depth, so that what the
// damage model moves is what shows. Its faces turn outward, in the livery (the damaged level in
// the dented texture) or, for the lamps, in the lamps' own.
void PlacePart(C3dScene& car, int carType, const C3dPanel& panel, int part, Place place)
{
    const std::string name = "PART" + std::to_string(part);
    C3dShape* rest = nullptr;
    C3dShape* damaged = nullptr;
    for (C3dShape& shape : car.shapes)
    {
        if (shape.name == name)
            rest = &shape;
        if (shape.name == name + "D")
            damaged = &shape;
    }
    C3dObject* object = nullptr;
    for (C3dObject& o : car.objects)
        if (o.flags == static_cast<uint32_t>(kFirstPartAttribute + part))
            object = &o;
    if (rest == nullptr || damaged == nullptr || object == nullptr)
        return;
    Target t = TargetOf(carType, place);
    t.origin[1] += kRallyCarHubY;
    // Row vectors: from x (the panel's frame) to x * L + shift (the body's).
    const Matrix3 from = {panel.u, panel.v, panel.push};
    Matrix3 to{};
    for (int k = 0; k < 3; ++k)
    {
        to[0][k] = t.edgeU[k];
        to[1][k] = t.edgeV[k];
        to[2][k] = t.inward[k] * t.depth;
    }
    const Matrix3 inverse = Inverse(from);
    C3dMatrix& m = object->matrix;
    m = C3dIdentity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += inverse[i][k] * to[k][j];
            m[static_cast<size_t>(i)][static_cast<size_t>(j)] = sum;
        }
    for (int j = 0; j < 3; ++j)
    {
        double shifted = t.origin[static_cast<size_t>(j)];
        for (int i = 0; i < 3; ++i)
            shifted -= panel.origin[static_cast<size_t>(i)] *
                       m[static_cast<size_t>(i)][static_cast<size_t>(j)];
        m[3][static_cast<size_t>(j)] = shifted;
    }

    const bool lamp = place == Place::TailLampA || place == Place::TailLampB;
    const int row = panel.nu + 1;
    const auto param = [&](int index)
    {
        return std::pair<double, double>{static_cast<double>(index % row) / panel.nu,
                                         static_cast<double>(index / row) / panel.nv};
    };
    // Each vertex where it shows, less the lowering the origin took.
    std::vector<Mesh::P> shown;
    for (size_t index = 0; index < rest->vertices.size(); ++index)
    {
        const auto [s, u] = param(static_cast<int>(index));
        Mesh::P at;
        for (int k = 0; k < 3; ++k)
            at[k] = t.origin[k] + s * t.edgeU[k] + u * t.edgeV[k];
        at[1] -= kRallyCarHubY;
        shown.push_back(at);
        C3dVertex& r = rest->vertices[index];
        C3dVertex& d = damaged->vertices[index];
        const Mesh::UV uv = PanelUv(carType, place, at, s, u);
        r.u = uv[0];
        r.v = uv[1];
        d.u = s;
        d.v = 1.0 - u;
    }
    const Mesh::P outward{-t.inward[0], -t.inward[1], -t.inward[2]};
    std::vector<C3dFace> faces;
    const auto face = [&](int a, int b, int c)
    {
        const Mesh::P n = Mesh::Normal(shown[static_cast<size_t>(a)], shown[static_cast<size_t>(b)],
                                       shown[static_cast<size_t>(c)]);
        if (n[0] * outward[0] + n[1] * outward[1] + n[2] * outward[2] < 0)
            std::swap(b, c);
        faces.push_back(Tri(static_cast<size_t>(a), static_cast<size_t>(b), static_cast<size_t>(c),
                            lamp ? kTailLamp : kBody));
    };
    for (int j = 0; j < panel.nv; ++j)
        for (int i = 0; i < panel.nu; ++i)
        {
            const int c = j * row + i;
            face(c, c + 1, c + row + 1);
            face(c, c + row + 1, c + row);
        }
    rest->faces = faces;
    damaged->faces = faces;
    for (C3dFace& f : damaged->faces)
        f.texture = lamp ? kLampBroken : kDented;
}

} // namespace

C3dScene RallyCar(int carType, C3dCarParts parts)
{
    const int type = std::clamp(carType, 0, kRallyCarTypes - 1);
    C3dScene car = C3dCar(parts);
    const bool medium = parts == C3dCarParts::Medium;
    // C3dCar's textures 0 (the body) and 1 (the tyres) become the livery and the trim; its
    // shapes 0 and 1 the body's two levels, 2 the wheel. The rest of its textures follow ours.
    std::vector<C3dTexture> own(kTexCount);
    own[kBody] = {MuddyBodyName(type), RallyLiveryBmp(type), {}};
    own[kTrim] = {"TRIM", SolidBmp(16, {28, 28, 30}, {60, 60, 64}, false), {}};
    own[kGlass] = {"GLASS", SolidBmp(32, {40, 52, 70}, {110, 130, 150}, true), {}};
    own[kHeadlamp] = {"HEADLAMP", LampBmp({250, 248, 220}, {150, 150, 140}), {}};
    own[kTailLamp] = {"TAILLAMP", LampBmp({220, 20, 20}, {110, 10, 10}), {}};
    own[kRim] = {"RIM",
                 RimBmp(type % 3 == 0   ? Rgb{220, 220, 225}
                        : type % 3 == 1 ? Rgb{215, 180, 60}
                                        : Rgb{235, 235, 235}),
                 {}};
    own[kTreadTex] = {"WHLNORM", SolidBmp(16, {26, 24, 22}, {50, 48, 44}, false), {}};
    own[kBlurTex] = {"WHLNORMB", SolidBmp(16, {20, 20, 20}, {26, 24, 22}, false), {}};
    own[kDented] = {"DENTED", DentedBmp(), {}};
    own[kLampBroken] = {"LAMPBROKEN", BrokenLampBmp(), {}};
    own[kCabinTex] = {"CABIN" + std::to_string(type), CabinBmp(type), {}};
    const int shift = kTexCount - 2;
    for (C3dShape& shape : car.shapes)
        for (C3dFace& face : shape.faces)
            if (face.texture >= 2)
                face.texture += shift;
    car.textures.erase(car.textures.begin(), car.textures.begin() + 2);
    car.textures.insert(car.textures.begin(), own.begin(), own.end());

    Cuts cuts;
    cuts.doors = cuts.bonnet = cuts.boot = cuts.nose = cuts.rear = true;
    cuts.tailLamps = !medium;
    car.shapes[0] = BodyShape(type, medium ? RallyDetail::Medium : RallyDetail::High, cuts);
    // The low level is the same in both files: it keeps its own tail lamps.
    Cuts lowCuts = cuts;
    lowCuts.tailLamps = false;
    car.shapes[1] = BodyShape(type, RallyDetail::Low, lowCuts);
    car.shapes[2] = Wheel(medium ? RallyDetail::Medium : RallyDetail::High);
    const std::vector<C3dPanel> panels = C3dCarPanels(parts);
    std::vector<std::string> placed;
    for (const PartPlace& at : medium ? std::span<const PartPlace>(kMediumPlaces)
                                      : std::span<const PartPlace>(kFullPlaces))
    {
        PlacePart(car, type, panels[static_cast<size_t>(at.part)], at.part, at.place);
        placed.push_back("PART" + std::to_string(at.part));
    }
    // The body's mesh hangs on its first child, at the body's origin: the body's own actor,
    // which the race files on the track's blocks beside the root, stays without a model, so that
    // it is drawn as a car (whole, opaque, each part in depth) and never as scenery that the view
    // fades when it stands near the camera.
    car.objects[1].shapes = car.objects[0].shapes;
    car.objects[0].shapes.clear();
    // The others and the main body (the reflection's shell) draw nothing.
    for (C3dShape& shape : car.shapes)
    {
        const bool part = shape.name.rfind("PART", 0) == 0;
        std::string base = shape.name;
        if (part && base.back() == 'D')
            base.pop_back();
        const bool shown = part && std::find(placed.begin(), placed.end(), base) != placed.end();
        if ((part && !shown) || shape.name.rfind("SHELL", 0) == 0)
            Undrawn(shape);
    }
    // The cabin: an object of its own under the body's mesh, as the body's shape has no room
    // for it (1,024 vertices at most). It goes before the medium car's shine, which stays the
    // file's last object.
    const int cabin = static_cast<int>(car.shapes.size());
    car.shapes.push_back(RallyCabin(type, medium ? RallyDetail::Medium : RallyDetail::High));
    C3dObject cabinObject = C3dPlaced(1, {cabin});
    cabinObject.alwaysDraw = 1;
    car.objects.insert(medium ? car.objects.end() - 1 : car.objects.end(), cabinObject);
    return car;
}

C3dScene RallyCarReflection(int carType)
{
    // The glass of the cabin, a little proud of it: the sky's map shows on the windows, the
    // paint stays as it is.
    C3dScene shell;
    const C3dRgba sky{200, 210, 230, 255};
    shell.textures.push_back({"REFSHELL", C3dSolidBmp(16, 16, sky), {}});
    const C3dShape body = RallyBody(carType, RallyDetail::Low);
    C3dShape glass;
    glass.name = "REFSHELL";
    for (const C3dFace& face : body.faces)
    {
        if (face.texture != kGlass)
            continue;
        C3dFace copy = face;
        for (uint16_t& index : copy.vertices)
        {
            C3dVertex v = body.vertices[index];
            v.x += 0.01 * v.nx;
            v.y += 0.01 * v.ny;
            v.z += 0.01 * v.nz;
            glass.vertices.push_back(v);
            index = static_cast<uint16_t>(glass.vertices.size() - 1);
        }
        copy.texture = 0;
        glass.faces.push_back(copy);
    }
    shell.shapes.push_back(glass);
    shell.objects.push_back(C3dPlaced(-1, {0}));
    shell.objects.back().alwaysDraw = 1;
    return shell;
}

} // namespace datakit
