// The rally cars the data kit installs: the damageable parts carry the test car's very vertices
// and draw nothing, each type wears a livery of its own, and the reflection shell is the glass.
#include "tools/datakit/car_writer.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using datakit::C3dCarParts;
using datakit::C3dScene;
using datakit::C3dShape;

const C3dShape* ShapeNamed(const C3dScene& scene, const std::string& name)
{
    for (const C3dShape& shape : scene.shapes)
        if (shape.name == name)
            return &shape;
    return nullptr;
}

// Twice the area of the face, in the shape's units.
double Area(const C3dShape& shape, const datakit::C3dFace& face)
{
    const auto& a = shape.vertices[face.vertices[0]];
    const auto& b = shape.vertices[face.vertices[1]];
    const auto& c = shape.vertices[face.vertices[2]];
    const double u[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const double v[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                         u[0] * v[1] - u[1] * v[0]};
    return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

// Each damageable part and the main body: the test car's vertices, in its order, every one of
// them on some face (the damage model walks the drawn lists), and no face with an area. The
// objects binding them keep their ids and levels.
TEST(CarWriterTest, ThePartsAreTheTestCarsAndDrawNothing)
{
    for (C3dCarParts parts : {C3dCarParts::Full, C3dCarParts::Medium})
        for (int type = 0; type < datakit::kRallyCarTypes; ++type)
        {
            SCOPED_TRACE(type);
            const C3dScene car = datakit::RallyCar(type, parts);
            const C3dScene fixture = datakit::C3dCar(parts);
            ASSERT_EQ(car.objects.size(), fixture.objects.size());
            for (size_t o = 0; o < car.objects.size(); ++o)
            {
                EXPECT_EQ(car.objects[o].flags, fixture.objects[o].flags) << o;
                EXPECT_EQ(car.objects[o].parent, fixture.objects[o].parent) << o;
                EXPECT_EQ(car.objects[o].shapes.size(), fixture.objects[o].shapes.size()) << o;
            }
            int checked = 0;
            for (const C3dShape& want : fixture.shapes)
            {
                if (want.name.rfind("PART", 0) != 0 && want.name.rfind("SHELL", 0) != 0)
                    continue;
                SCOPED_TRACE(want.name);
                const C3dShape* got = ShapeNamed(car, want.name);
                ASSERT_NE(got, nullptr);
                ASSERT_EQ(got->vertices.size(), want.vertices.size());
                std::vector<bool> used(got->vertices.size(), false);
                for (size_t v = 0; v < want.vertices.size(); ++v)
                {
                    EXPECT_EQ(got->vertices[v].x, want.vertices[v].x);
                    EXPECT_EQ(got->vertices[v].y, want.vertices[v].y);
                    EXPECT_EQ(got->vertices[v].z, want.vertices[v].z);
                }
                for (const datakit::C3dFace& face : got->faces)
                {
                    EXPECT_EQ(Area(*got, face), 0.0);
                    for (uint16_t v : face.vertices)
                        used[v] = true;
                }
                EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
                ++checked;
            }
            EXPECT_EQ(checked, parts == C3dCarParts::Full ? 24 : 20);
        }
}

// The liveries differ from type to type, and so do the bodies.
TEST(CarWriterTest, EachTypeHasALiveryAndABodyOfItsOwn)
{
    std::set<std::vector<uint8_t>> liveries;
    std::set<std::vector<double>> bodies;
    for (int type = 0; type < datakit::kRallyCarTypes; ++type)
    {
        liveries.insert(datakit::RallyLiveryBmp(type));
        const C3dShape body = datakit::RallyBody(type, datakit::RallyDetail::High);
        std::vector<double> at;
        for (const auto& v : body.vertices)
            at.insert(at.end(), {v.x, v.y, v.z});
        bodies.insert(at);
    }
    EXPECT_EQ(liveries.size(), static_cast<size_t>(datakit::kRallyCarTypes));
    EXPECT_EQ(bodies.size(), static_cast<size_t>(datakit::kRallyCarTypes));
}

// The reflection shell is the cabin's glass, just outside it: in the body's upper half, inside its
// length and width.
TEST(CarWriterTest, TheReflectionIsTheGlass)
{
    for (int type = 0; type < datakit::kRallyCarTypes; ++type)
    {
        SCOPED_TRACE(type);
        const C3dScene shell = datakit::RallyCarReflection(type);
        ASSERT_EQ(shell.shapes.size(), 1u);
        const C3dShape body = datakit::RallyBody(type, datakit::RallyDetail::Low);
        double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
        for (const auto& v : body.vertices)
        {
            const double at[3] = {v.x, v.y, v.z};
            for (int a = 0; a < 3; ++a)
            {
                lo[a] = std::min(lo[a], at[a]);
                hi[a] = std::max(hi[a], at[a]);
            }
        }
        ASSERT_FALSE(shell.shapes[0].faces.empty());
        for (const auto& v : shell.shapes[0].vertices)
        {
            EXPECT_GT(v.y, lo[1] + 0.45 * (hi[1] - lo[1]));
            EXPECT_LT(v.x, hi[0]);
            EXPECT_GT(v.x, lo[0]);
            EXPECT_LT(std::abs(v.z), hi[2]);
        }
    }
}

} // namespace
