// Shape building for the front end's small 3D models (the main menu's mode objects, the car
// select's cars): flat-shaded parts in one C3D shape, fitting it to a size, and the shaded 8-bit
// textures that colour it over the base palette's shared entries.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/datakit/c3d_writer.h"
#include "tools/datakit/frontend_paint.h"

namespace datakit
{

using Stops = std::vector<PaletteColour>;

struct Vec
{
    double x, y, z;
};

inline Vec operator+(Vec a, Vec b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

inline Vec operator-(Vec a, Vec b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

inline Vec operator*(Vec a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}

inline Vec Cross(Vec a, Vec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline double Dot(Vec a, Vec b)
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
    explicit Mesh(const std::string& name);

    void Triangle(Vec a, Vec b, Vec c, Vec outward, int texture, std::array<Uv, 3> uv);
    void Quad(Vec a, Vec b, Vec c, Vec d, Vec outward, int texture);
    // A box of half sizes `half` about `centre`, turned by `yaw` turns about the vertical.
    void Box(Vec centre, Vec half, int texture, double yaw = 0);
    // A body turned about an axis through `centre` (y, or z when `alongZ`): the profile's
    // (radius, height) pairs run from one end to the other, a radius of 0 closing that end.
    void Lathe(Vec centre, const std::vector<std::pair<double, double>>& profile, int segments,
               int texture, bool alongZ = false);
    // An outline in the x-y plane, counter-clockwise and star-shaped about its origin,
    // extruded `halfDepth` to either side of `centre` along z.
    void Prism(Vec centre, const std::vector<Point>& outline, double halfDepth, int texture);
    // A flat strip from the centre towards `angle` turns clockwise from twelve o'clock, on the
    // plane z = `z`, facing along `facing`.
    void Hand(Vec centre, double angle, double length, double width, double z, double facing,
              int texture);

    // The shape; throws Error for more vertices than a shape holds.
    C3dShape Take();

private:
    C3dShape shape_;
};

// The shape moved to have its bounding box's centre on the origin and scaled to be `size` along
// its longest side. Scaling all three axes alike leaves the normals as they are.
void FitToSize(C3dShape& shape, double size);

// A 16-pixel texture over the base palette: a gentle fall from light at the top to dark at the
// foot with a sheen across it, never index 0 (the reader's key colour).
std::vector<uint8_t> ShadedTexture(BaseColours& base, const Stops& stops);

} // namespace datakit
