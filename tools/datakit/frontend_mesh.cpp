/*
 * Builds the flat-shaded shapes of the front end's small models. Mesh gathers triangles into one
 * C3D shape, and its Box, Lathe, Prism and Hand parts all end in Triangle, directly or through
 * Quad. Triangle gives each triangle three corners of its own that carry its face normal, and
 * turns its winding to agree with the outward direction the caller passes. A caller adds parts in
 * model units, takes the shape with Take, and then FitToSize recentres it and scales it so its
 * longest side is the wanted size. ShadedTexture makes the 16-pixel textures that the parts name
 * by index, choosing colours from the base palette's shared entries with dithering.
 */
#include "tools/datakit/frontend_mesh.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tools/datakit/image_writer.h"

namespace datakit
{

namespace
{

// One full turn in radians, so angles and yaws given in turns (0 to 1) become radians with one
// multiplication.
constexpr double kTurn = 2 * std::numbers::pi;

} // namespace

Mesh::Mesh(const std::string& name)
{
    shape_.name = name;
    // Drawn from both sides: open and thin parts show their backs as the models turn.
    shape_.flags = 1;
}

void Mesh::Triangle(Vec a, Vec b, Vec c, Vec outward, int texture, std::array<Uv, 3> uv)
{
    // The normal follows the corner order. When two corners meet or all three lie on a line, the
    // cross product is near zero and the triangle is dropped. For example, a lathe band that
    // starts at radius 0 has two coinciding corners, so its first triangle adds nothing.
    Vec n = Cross(b - a, c - a);
    const double length = std::sqrt(Dot(n, n));
    if (length < 1e-12)
        return;
    n = n * (1 / length);
    // When the normal points against `outward`, swapping b and c (and their uvs) reverses the
    // winding. For example, a normal of (0,0,-1) with outward (0,0,1) has a dot product of -1, so
    // it is flipped to face +z.
    if (Dot(n, outward) < 0)
    {
        std::swap(b, c);
        std::swap(uv[1], uv[2]);
        n = n * -1;
    }
    // Each triangle appends three fresh vertices, so its face indexes the old vertex count and the
    // two after it. No corner is shared, which keeps each face's normal its own.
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

void Mesh::Quad(Vec a, Vec b, Vec c, Vec d, Vec outward, int texture)
{
    // The quad is split along the a-c diagonal, with texture corners a=(0,0), b=(1,0), c=(1,1) and
    // d=(0,1), so each quad shows the whole texture once. The four points should lie in one plane,
    // or the two halves fold.
    Triangle(a, b, c, outward, texture, {Uv{0, 0}, Uv{1, 0}, Uv{1, 1}});
    Triangle(a, c, d, outward, texture, {Uv{0, 0}, Uv{1, 1}, Uv{0, 1}});
}

void Mesh::Box(Vec centre, Vec half, int texture, double yaw)
{
    // The yaw turns each local corner's x and z about the vertical. With yaw 0.125, an eighth of a
    // turn, c = s ≈ 0.707, which sets a square's corners on the x and z axes.
    const double c = std::cos(kTurn * yaw), s = std::sin(kTurn * yaw);
    const auto corner = [&](int i)
    {
        // Bits 0, 1 and 2 of the corner number choose the sign on x, y and z. For example, corner
        // 5 (binary 101) is (+x, -y, +z).
        const Vec local{i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y,
                        i & 4 ? half.z : -half.z};
        return centre + Vec{local.x * c - local.z * s, local.y, local.x * s + local.z * c};
    };
    // Each row lists the four corners that go round one face. The winding is then set by the hint
    // from the box centre to the face's middle, so a row only has to go round its face, in either
    // direction.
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

void Mesh::Lathe(Vec centre, const std::vector<std::pair<double, double>>& profile, int segments,
                 int texture, bool alongZ)
{
    // Gives the point at `radius` from the axis, `height` along it and `angle` turns round it.
    // With alongZ the circle lies in the x-y plane; otherwise it lies in x-z.
    const auto at = [&](double radius, double height, double angle)
    {
        const double a = radius * std::cos(kTurn * angle), b = radius * std::sin(kTurn * angle);
        return centre + (alongZ ? Vec{a, b, height} : Vec{a, height, b});
    };
    const auto axis = [&](double height) {
        return centre + (alongZ ? Vec{0, 0, height} : Vec{0, height, 0});
    };
    // Each neighbouring pair of profile points makes one band of `segments` quads. u runs once
    // round the band and v runs from 0 at the first profile point to 1 at the last. A profile with
    // fewer than two points adds nothing.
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
            // A flat step's hint from the axis would lie in the step's own plane, so the axis
            // direction is used instead. For example, the step from (0, -0.048) to (0.03, -0.048)
            // widens, so its outward direction is -y and it faces down.
            if (std::abs(h1 - h0) < 1e-9)
                outward = (alongZ ? Vec{0, 0, 1} : Vec{0, 1, 0}) * (r1 > r0 ? -1 : 1);
            Triangle(q[0], q[1], q[2], outward, texture, {Uv{a0, v0}, Uv{a1, v0}, Uv{a1, v1}});
            Triangle(q[0], q[2], q[3], outward, texture, {Uv{a0, v0}, Uv{a1, v1}, Uv{a0, v1}});
        }
    }
}

// For each outline edge p→q, one cap triangle is fanned from the centre on each face with outward
// ±z. The edge also gets a side quad whose hint (q.y - p.y, p.x - q.x) is the edge's right-hand
// normal, which points outside for a counter-clockwise outline.
void Mesh::Prism(Vec centre, const std::vector<Point>& outline, double halfDepth, int texture)
{
    const size_t n = outline.size();
    for (size_t i = 0; i < n; ++i)
    {
        const Point p = outline[i], q = outline[(i + 1) % n];
        for (double side : {-1.0, 1.0})
        {
            const double z = side * halfDepth;
            // Cap uvs put the centre at the middle of the texture and scale outline units by 5, so
            // a point 0.1 from the origin reaches the edge of the texture (0.5 + 0.1 × 5 = 1).
            Triangle(
                centre + Vec{0, 0, z}, centre + Vec{p.x, p.y, z}, centre + Vec{q.x, q.y, z},
                {0, 0, side}, texture,
                {Uv{0.5, 0.5}, Uv{0.5 + p.x * 5, 0.5 - p.y * 5}, Uv{0.5 + q.x * 5, 0.5 - q.y * 5}});
        }
        Quad(centre + Vec{p.x, p.y, -halfDepth}, centre + Vec{q.x, q.y, -halfDepth},
             centre + Vec{q.x, q.y, halfDepth}, centre + Vec{p.x, p.y, halfDepth},
             {q.y - p.y, p.x - q.x, 0}, texture);
    }
}

void Mesh::Hand(Vec centre, double angle, double length, double width, double z, double facing,
                int texture)
{
    // The angle runs clockwise from +y: angle 0 gives along = (0, length), and angle 0.25 gives
    // (length, 0). `across` is `along` turned a quarter turn and scaled to half the width, so the
    // strip is `width` wide and starts at the centre.
    const double s = std::sin(kTurn * angle), c = std::cos(kTurn * angle);
    const Vec along{s * length, c * length, 0}, across{c * width / 2, -s * width / 2, 0};
    const Vec base = centre + Vec{0, 0, z};
    Quad(base - across, base + across, base + along + across, base + along - across, {0, 0, facing},
         texture);
}

C3dShape Mesh::Take()
{
    // The vertex limit is checked once, here, rather than per part. The shape is moved out, so
    // Take belongs at the end of a Mesh's use.
    if (shape_.vertices.size() > kC3dMaxShapeVertices)
        throw Error("model " + shape_.name + ": too many vertices");
    return std::move(shape_);
}

void FitToSize(C3dShape& shape, double size)
{
    // The bounds start at ±1e9 so that the first vertex sets them. If there are no vertices, low
    // stays above high, the longest side comes out negative, and the call throws.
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
        throw Error("model " + shape.name + ": no extent");
    // For example, a shape whose longest side is 0.16 along x, fitted to size 3, is scaled by
    // 18.75 about its box centre.
    const double scale = size / longest;
    for (C3dVertex& v : shape.vertices)
    {
        v.x = (v.x - (low[0] + high[0]) / 2) * scale;
        v.y = (v.y - (low[1] + high[1]) / 2) * scale;
        v.z = (v.z - (low[2] + high[2]) / 2) * scale;
    }
}

std::vector<uint8_t> ShadedTexture(BaseColours& base, const Stops& stops)
{
    constexpr int kSize = 16;
    // Ten samples are taken along the stops, but neighbouring samples that land on the same base
    // entry merge, so the ramp may be shorter than ten.
    const Ramp ramp = base.RampOf(stops, 10);
    Canvas c(kSize, kSize);
    c.Paint(0, 0, kSize, kSize,
            [&](int x, int y)
            {
                // The brightness falls from 0.75 on the top row to 0.375 on row 15. The
                // three-pixel diagonal band where |x - y| < 2 is lifted by 0.15, and Pick dithers
                // between neighbouring entries.
                const double sheen = std::abs(x - y) < 2 ? 0.15 : 0.0;
                return ramp.Pick(0.75 - 0.4 * y / kSize + sheen, x, y);
            });
    return FormatBmp(c.ToImage(base.Colours()));
}

} // namespace datakit
