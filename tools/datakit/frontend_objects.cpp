#include "tools/datakit/frontend_objects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "tools/datakit/c3d_writer.h"
#include "tools/datakit/frontend_paint.h"
#include "tools/datakit/image_writer.h"

namespace datakit
{

namespace
{

constexpr double kTurn = 2 * std::numbers::pi;
using Stops = std::vector<PaletteColour>;

struct Vec
{
    double x, y, z;
};

Vec operator+(Vec a, Vec b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Vec operator-(Vec a, Vec b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec operator*(Vec a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}

Vec Cross(Vec a, Vec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double Dot(Vec a, Vec b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

struct Uv
{
    double u, v;
};

// One shape built from flat-shaded parts: every triangle has corners of its own carrying its
// normal, turned to face `outward`.
class Mesh
{
public:
    explicit Mesh(const std::string& name)
    {
        shape_.name = name;
        // Drawn from both sides: the cup is open and the thin parts show their backs as they spin.
        shape_.flags = 1;
    }

    void Triangle(Vec a, Vec b, Vec c, Vec outward, int texture, std::array<Uv, 3> uv)
    {
        Vec n = Cross(b - a, c - a);
        const double length = std::sqrt(Dot(n, n));
        if (length < 1e-12)
            return;
        n = n * (1 / length);
        if (Dot(n, outward) < 0)
        {
            std::swap(b, c);
            std::swap(uv[1], uv[2]);
            n = n * -1;
        }
        const uint16_t first = static_cast<uint16_t>(shape_.vertices.size());
        const Vec corners[3] = {a, b, c};
        for (int k = 0; k < 3; ++k)
        {
            C3dVertex v = C3dVertexAt(corners[k].x, corners[k].y, corners[k].z, uv[k].u, uv[k].v);
            v.nx = n.x;
            v.ny = n.y;
            v.nz = n.z;
            shape_.vertices.push_back(v);
        }
        C3dFace face;
        face.vertices = {first, static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 2)};
        face.texture = texture;
        face.colours = {C3dRgba{255, 255, 255, 255}, C3dRgba{255, 255, 255, 255},
                        C3dRgba{255, 255, 255, 255}};
        shape_.faces.push_back(face);
    }

    void Quad(Vec a, Vec b, Vec c, Vec d, Vec outward, int texture)
    {
        Triangle(a, b, c, outward, texture, {Uv{0, 0}, Uv{1, 0}, Uv{1, 1}});
        Triangle(a, c, d, outward, texture, {Uv{0, 0}, Uv{1, 1}, Uv{0, 1}});
    }

    // A box of half sizes `half` about `centre`, turned by `yaw` turns about the vertical.
    void Box(Vec centre, Vec half, int texture, double yaw = 0)
    {
        const double c = std::cos(kTurn * yaw), s = std::sin(kTurn * yaw);
        const auto corner = [&](int i)
        {
            const Vec local{i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y,
                            i & 4 ? half.z : -half.z};
            return centre + Vec{local.x * c - local.z * s, local.y, local.x * s + local.z * c};
        };
        static const int kSides[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                         {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        for (const auto& side : kSides)
        {
            const Vec a = corner(side[0]), b = corner(side[1]), cc = corner(side[2]),
                      d = corner(side[3]);
            const Vec middle = (a + b + cc + d) * 0.25;
            Quad(a, b, cc, d, middle - centre, texture);
        }
    }

    // A body turned about an axis through `centre` (y, or z when `alongZ`): the profile's
    // (radius, height) pairs run from one end to the other, a radius of 0 closing that end.
    void Lathe(Vec centre, const std::vector<std::pair<double, double>>& profile, int segments,
               int texture, bool alongZ = false)
    {
        const auto at = [&](double radius, double height, double angle)
        {
            const double a = radius * std::cos(kTurn * angle), b = radius * std::sin(kTurn * angle);
            return centre + (alongZ ? Vec{a, b, height} : Vec{a, height, b});
        };
        const auto axis = [&](double height) {
            return centre + (alongZ ? Vec{0, 0, height} : Vec{0, height, 0});
        };
        for (size_t p = 0; p + 1 < profile.size(); ++p)
        {
            const auto [r0, h0] = profile[p];
            const auto [r1, h1] = profile[p + 1];
            const double v0 = static_cast<double>(p) / (profile.size() - 1),
                         v1 = static_cast<double>(p + 1) / (profile.size() - 1);
            for (int k = 0; k < segments; ++k)
            {
                const double a0 = static_cast<double>(k) / segments,
                             a1 = static_cast<double>(k + 1) / segments;
                const Vec q[4] = {at(r0, h0, a0), at(r0, h0, a1), at(r1, h1, a1), at(r1, h1, a0)};
                const Vec middle = (q[0] + q[1] + q[2] + q[3]) * 0.25;
                // Out from the axis on the sides. A flat step faces back along the axis where
                // the profile widens and on along it where it narrows.
                Vec outward = middle - axis((h0 + h1) / 2);
                if (std::abs(h1 - h0) < 1e-9)
                    outward = (alongZ ? Vec{0, 0, 1} : Vec{0, 1, 0}) * (r1 > r0 ? -1 : 1);
                Triangle(q[0], q[1], q[2], outward, texture, {Uv{a0, v0}, Uv{a1, v0}, Uv{a1, v1}});
                Triangle(q[0], q[2], q[3], outward, texture, {Uv{a0, v0}, Uv{a1, v1}, Uv{a0, v1}});
            }
        }
    }

    // An outline in the x-y plane, counter-clockwise and star-shaped about its origin,
    // extruded `halfDepth` to either side of `centre` along z.
    void Prism(Vec centre, const std::vector<Point>& outline, double halfDepth, int texture)
    {
        const size_t n = outline.size();
        for (size_t i = 0; i < n; ++i)
        {
            const Point p = outline[i], q = outline[(i + 1) % n];
            for (double side : {-1.0, 1.0})
            {
                const double z = side * halfDepth;
                Triangle(centre + Vec{0, 0, z}, centre + Vec{p.x, p.y, z},
                         centre + Vec{q.x, q.y, z}, {0, 0, side}, texture,
                         {Uv{0.5, 0.5}, Uv{0.5 + p.x * 5, 0.5 - p.y * 5},
                          Uv{0.5 + q.x * 5, 0.5 - q.y * 5}});
            }
            Quad(centre + Vec{p.x, p.y, -halfDepth}, centre + Vec{q.x, q.y, -halfDepth},
                 centre + Vec{q.x, q.y, halfDepth}, centre + Vec{p.x, p.y, halfDepth},
                 {q.y - p.y, p.x - q.x, 0}, texture);
        }
    }

    // A flat strip from the centre towards `angle` turns clockwise from twelve o'clock, on the
    // plane z = `z`, facing along `facing`.
    void Hand(Vec centre, double angle, double length, double width, double z, double facing,
              int texture)
    {
        const double s = std::sin(kTurn * angle), c = std::cos(kTurn * angle);
        const Vec along{s * length, c * length, 0}, across{c * width / 2, -s * width / 2, 0};
        const Vec base = centre + Vec{0, 0, z};
        Quad(base - across, base + across, base + along + across, base + along - across,
             {0, 0, facing}, texture);
    }

    C3dShape Take()
    {
        if (shape_.vertices.size() > kC3dMaxShapeVertices)
            throw Error("mode object " + shape_.name + ": too many vertices");
        return std::move(shape_);
    }

private:
    C3dShape shape_;
};

// The shape moved to have its bounding box's centre on the origin and scaled to be `size` along
// its longest side. Scaling all three axes alike leaves the normals as they are.
void FitToSize(C3dShape& shape, double size)
{
    std::array<double, 3> low{1e9, 1e9, 1e9}, high{-1e9, -1e9, -1e9};
    for (const C3dVertex& v : shape.vertices)
    {
        const double at[3] = {v.x, v.y, v.z};
        for (int k = 0; k < 3; ++k)
        {
            low[k] = std::min(low[k], at[k]);
            high[k] = std::max(high[k], at[k]);
        }
    }
    const double longest = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
    if (longest <= 0)
        throw Error("mode object " + shape.name + ": no extent");
    const double scale = size / longest;
    for (C3dVertex& v : shape.vertices)
    {
        v.x = (v.x - (low[0] + high[0]) / 2) * scale;
        v.y = (v.y - (low[1] + high[1]) / 2) * scale;
        v.z = (v.z - (low[2] + high[2]) / 2) * scale;
    }
}

// A 16-pixel texture over the base palette: a gentle fall from light at the top to dark at the
// foot with a sheen across it, never index 0 (the reader's key colour).
std::vector<uint8_t> ShadedTexture(BaseColours& base, const Stops& stops)
{
    constexpr int kSize = 16;
    const Ramp ramp = base.RampOf(stops, 10);
    Canvas c(kSize, kSize);
    c.Paint(0, 0, kSize, kSize,
            [&](int x, int y)
            {
                const double sheen = std::abs(x - y) < 2 ? 0.15 : 0.0;
                return ramp.Pick(0.75 - 0.4 * y / kSize + sheen, x, y);
            });
    return FormatBmp(c.ToImage(base.Colours()));
}

// A watch face: the face's colour with twelve marks in `marks`.
std::vector<uint8_t> DialTexture(BaseColours& base, const Stops& face, PaletteColour marks)
{
    constexpr int kSize = 32;
    const Ramp ramp = base.RampOf(face, 6);
    const uint8_t ink = base.Nearest(marks);
    Canvas c(kSize, kSize);
    c.Paint(0, 0, kSize, kSize,
            [&](int x, int y) -> int
            {
                const double dx = x + 0.5 - kSize / 2.0, dy = y + 0.5 - kSize / 2.0;
                const double r = std::hypot(dx, dy);
                const double angle = std::atan2(dx, -dy) / kTurn * 12;
                if (r > 11 && r < 15 && std::abs(angle - std::round(angle)) < 0.12)
                    return ink;
                return ramp.Pick(0.9 - 0.02 * r, x, y);
            });
    return FormatBmp(c.ToImage(base.Colours()));
}

struct ObjectColours
{
    std::vector<Stops> textures;
};

const Stops kGold = {{140, 60, 25}, {240, 190, 30}, {245, 240, 210}};
const Stops kSilver = {{60, 70, 80}, {200, 200, 210}, {245, 245, 250}};
const Stops kSoot = {{18, 18, 22}, {60, 70, 80}, {110, 110, 130}};
const Stops kRed = {{125, 18, 16}, {220, 30, 25}, {250, 170, 130}};
const Stops kBlue = {{10, 40, 130}, {30, 90, 190}, {150, 190, 240}};
const Stops kGreen = {{20, 70, 40}, {40, 110, 30}, {120, 190, 80}};
const Stops kPaper = {{155, 155, 170}, {225, 230, 240}, {245, 245, 250}};
const Stops kCream = {{200, 180, 140}, {245, 240, 210}};

// The object of item `item`, its names marked with the set's code so that no two files share a
// shape or a texture name.
C3dScene ModeObject(int item, bool variant, BaseColours& base)
{
    const std::string code = std::string("MM") + "CRTSOL"[item] + (variant ? "G" : "");
    C3dScene scene;
    const auto texture = [&](std::vector<uint8_t> image)
    {
        scene.textures.push_back(
            {code + "_" + std::to_string(scene.textures.size()), std::move(image), {}});
        return static_cast<int>(scene.textures.size() - 1);
    };
    Mesh mesh(code);
    switch (item)
    {
        case 0: // a cup on a plinth
        {
            const int cup = texture(ShadedTexture(base, variant ? kSilver : kGold));
            const int plinth = texture(ShadedTexture(base, variant ? kRed : kSoot));
            mesh.Box({0, -0.06, 0}, {0.04, 0.012, 0.04}, plinth);
            mesh.Lathe({0, 0, 0},
                       {{0, -0.048},
                        {0.03, -0.048},
                        {0.03, -0.044},
                        {0.01, -0.04},
                        {0.007, -0.01},
                        {0.018, 0},
                        {0.04, 0.02},
                        {0.052, 0.05},
                        {0.056, 0.07},
                        {0.05, 0.072}},
                       16, cup);
            for (double side : {-1.0, 1.0})
                mesh.Box({side * 0.062, 0.035, 0}, {0.008, 0.018, 0.004}, cup);
            break;
        }
        case 1: // a small rally car
        {
            const int body = texture(ShadedTexture(base, variant ? kGold : kRed));
            const int glass = texture(ShadedTexture(base, variant ? kSoot : kBlue));
            const int tyre = texture(ShadedTexture(base, kSoot));
            mesh.Box({0, -0.01, 0}, {0.08, 0.018, 0.035}, body);
            mesh.Box({-0.01, 0.022, 0}, {0.042, 0.015, 0.03}, glass);
            mesh.Box({-0.075, 0.015, 0}, {0.006, 0.004, 0.034}, body);
            for (double x : {-0.05, 0.05})
                for (double z : {-0.036, 0.036})
                    mesh.Lathe({x, -0.028, z},
                               {{0, -0.008}, {0.018, -0.008}, {0.018, 0.008}, {0, 0.008}}, 12, tyre,
                               true);
            break;
        }
        case 2: // a stopwatch, its dial on both faces
        {
            const int shell = texture(ShadedTexture(base, variant ? kGold : kSilver));
            const int dial = texture(DialTexture(base, variant ? kCream : kPaper, {18, 18, 22}));
            const int hand = texture(ShadedTexture(base, kSoot));
            const int sweep = texture(ShadedTexture(base, variant ? kSoot : kRed));
            mesh.Lathe(
                {0, 0, 0},
                {{0.056, -0.0125}, {0.066, -0.0125}, {0.07, 0}, {0.066, 0.0125}, {0.056, 0.0125}},
                20, shell, true);
            for (double side : {-1.0, 1.0})
            {
                for (int k = 0; k < 20; ++k)
                {
                    const double a0 = kTurn * k / 20, a1 = kTurn * (k + 1) / 20;
                    const Vec p{0.056 * std::cos(a0), 0.056 * std::sin(a0), side * 0.0125};
                    const Vec q{0.056 * std::cos(a1), 0.056 * std::sin(a1), side * 0.0125};
                    mesh.Triangle({0, 0, side * 0.0125}, p, q, {0, 0, side}, dial,
                                  {Uv{0.5, 0.5}, Uv{0.5 + p.x / 0.112, 0.5 - p.y / 0.112},
                                   Uv{0.5 + q.x / 0.112, 0.5 - q.y / 0.112}});
                }
                mesh.Hand({0, 0, 0}, 0.1, 0.04, 0.006, side * 0.0135, side, hand);
                mesh.Hand({0, 0, 0}, 0.6, 0.05, 0.003, side * 0.0137, side, sweep);
            }
            mesh.Box({0, 0.078, 0}, {0.008, 0.008, 0.008}, shell);
            mesh.Box({0, 0.09, 0}, {0.014, 0.004, 0.006}, shell);
            break;
        }
        case 3: // a mortar-board with its tassel
        {
            const int cap = texture(ShadedTexture(base, variant ? kRed : kBlue));
            const int tassel = texture(ShadedTexture(base, variant ? kSilver : kGold));
            mesh.Box({0, 0.02, 0}, {0.07, 0.004, 0.07}, cap, 0.125);
            mesh.Lathe({0, 0, 0},
                       {{0, -0.03}, {0.042, -0.03}, {0.046, 0}, {0.04, 0.016}, {0, 0.016}}, 16,
                       cap);
            mesh.Box({0, 0.026, 0}, {0.006, 0.003, 0.006}, tassel);
            mesh.Box({0.045, 0.026, 0}, {0.045, 0.002, 0.002}, tassel);
            mesh.Box({0.092, 0.002, 0}, {0.004, 0.024, 0.004}, tassel);
            break;
        }
        case 4: // a cog on a hub
        {
            const int metal = texture(ShadedTexture(base, variant ? kGold : kSilver));
            const int hub = texture(ShadedTexture(base, variant ? kSilver : kGreen));
            constexpr int kTeeth = 10;
            std::vector<Point> outline;
            for (int k = 0; k < kTeeth; ++k)
                for (const auto& [f, r] :
                     {std::pair{0.0, 0.058}, std::pair{0.12, 0.075}, std::pair{0.38, 0.075},
                      std::pair{0.5, 0.058}, std::pair{0.75, 0.058}})
                {
                    const double a = kTurn * (k + f) / kTeeth;
                    outline.push_back({r * std::cos(a), r * std::sin(a)});
                }
            mesh.Prism({0, 0, 0}, outline, 0.012, metal);
            mesh.Lathe({0, 0, 0}, {{0, -0.02}, {0.022, -0.02}, {0.022, 0.02}, {0, 0.02}}, 16, hub,
                       true);
            break;
        }
        default: // a floppy disk
        {
            const int body = texture(ShadedTexture(base, variant ? kGold : kBlue));
            const int shutter = texture(ShadedTexture(base, kSilver));
            const int label = texture(ShadedTexture(base, variant ? kCream : kPaper));
            mesh.Box({0, 0, 0}, {0.06, 0.06, 0.006}, body);
            mesh.Box({0.005, 0.035, 0}, {0.028, 0.025, 0.0075}, shutter);
            mesh.Box({0, -0.025, 0}, {0.045, 0.03, 0.0068}, label);
            break;
        }
    }
    // Modelled a tenth of a unit or so across, then brought to the size the menu shows.
    C3dShape shape = mesh.Take();
    FitToSize(shape, kModeObjectSize);
    scene.shapes.push_back(std::move(shape));
    // One actor under the caller's, which places and spins it.
    scene.objects.push_back(C3dPlaced(-1, {0}));
    return scene;
}

} // namespace

std::vector<FrontEndFile> FrontEndModeObjectFiles()
{
    BaseColours base;
    std::vector<FrontEndFile> files;
    for (bool variant : {false, true})
        for (int item = 0; item < kModeObjects; ++item)
            files.push_back({std::string("OBJECTS/MAINMENU/") + (variant ? "g_" : "") +
                                 kModeObjectNames[item] + ".C3D",
                             FormatC3d(ModeObject(item, variant, base))});
    return files;
}

} // namespace datakit
