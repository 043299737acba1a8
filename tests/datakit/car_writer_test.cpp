// The rally cars the data kit installs: the damageable parts carry the test car's very vertices
// and are drawn as the body panels they stand for, each type wears a livery of its own, and the
// reflection shell is the glass.
#include "tools/datakit/car_writer.h"
#include "tools/datakit/frontend_paint.h" // GlyphPixel
#include "tools/datakit/interior_writer.h"

#include <algorithm>
#include <array>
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

using Point = std::array<double, 3>;

// A vertex through its object's matrix (row vectors: x * X + y * Y + z * Z + translation).
Point Placed(const datakit::C3dMatrix& m, const datakit::C3dVertex& v)
{
    Point at{};
    for (size_t c = 0; c < 3; ++c)
        at[c] = v.x * m[0][c] + v.y * m[1][c] + v.z * m[2][c] + m[3][c];
    return at;
}

Point Minus(const Point& a, const Point& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

double Dot(const Point& a, const Point& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Point Cross(const Point& a, const Point& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The body's faces, each with its corners and its normal.
struct BodyFace
{
    Point corner[3];
    Point normal;
};
std::vector<BodyFace> BodyFaces(const C3dShape& body)
{
    std::vector<BodyFace> faces;
    for (const datakit::C3dFace& face : body.faces)
    {
        BodyFace f;
        for (size_t k = 0; k < 3; ++k)
        {
            const auto& v = body.vertices[face.vertices[k]];
            f.corner[k] = {v.x, v.y, v.z};
        }
        f.normal = Cross(Minus(f.corner[1], f.corner[0]), Minus(f.corner[2], f.corner[0]));
        if (Dot(f.normal, f.normal) > 1e-12)
            faces.push_back(f);
    }
    return faces;
}

// The normal of the body's face the point lies on, in the plane of `along` (either way round);
// NULL when it lies on none.
const Point* BodyNormalAt(const std::vector<BodyFace>& faces, const Point& at, const Point& along)
{
    for (const BodyFace& f : faces)
    {
        const double length = std::sqrt(Dot(f.normal, f.normal));
        const double cosine = Dot(f.normal, along) / length / std::sqrt(Dot(along, along));
        if (std::abs(cosine) < 0.999 ||
            std::abs(Dot(Minus(at, f.corner[0]), f.normal)) / length > 1e-3)
            continue;
        bool inside = true;
        for (size_t k = 0; k < 3 && inside; ++k)
        {
            const Point edge = Minus(f.corner[(k + 1) % 3], f.corner[k]);
            inside = Dot(Cross(edge, Minus(at, f.corner[k])), f.normal) >= -1e-9;
        }
        if (inside)
            return &f.normal;
    }
    return nullptr;
}

// Each damageable part and the main body keep the test car's vertices in its order, every one on
// some face (the damage model walks the drawn lists), so that an impact weighs and dents them as
// before; the objects binding them keep their ids and levels. The floor's parts and the main body
// draw nothing. The others are drawn: through their objects' matrices each lies on the surface of
// the body as it is drawn whole, turned as that is, its corners on corners of the body (the hole
// left for it), and its damaged shape pushed into the car, never out of it.
TEST(CarWriterTest, ThePartsKeepTheTestCarsVerticesAndShowWhereTheBodyLeavesThemRoom)
{
    struct Case
    {
        C3dCarParts parts;
        std::set<std::string> undrawn;
    };
    const Case cases[] = {
        {C3dCarParts::Full, {"PART0", "PART3", "PART6", "SHELL"}},
        {C3dCarParts::Medium, {"PART0", "PART1", "PART3", "SHELL"}},
    };
    for (const Case& c : cases)
        for (int type = 0; type < datakit::kRallyCarTypes; ++type)
        {
            SCOPED_TRACE(type);
            C3dScene car = datakit::RallyCar(type, c.parts);
            const C3dScene fixture = datakit::C3dCar(c.parts);
            // The cabin is an object of its own under the body's mesh, always drawn, the last
            // object but the medium car's shine, which stays last.
            ASSERT_EQ(car.objects.size(), fixture.objects.size() + 1);
            const size_t at = car.objects.size() - (c.parts == C3dCarParts::Medium ? 2 : 1);
            const datakit::C3dObject cabin = car.objects[at];
            EXPECT_EQ(cabin.parent, 1);
            EXPECT_EQ(cabin.flags, 0u);
            EXPECT_EQ(cabin.alwaysDraw, 1);
            ASSERT_EQ(cabin.shapes.size(), 1u);
            EXPECT_EQ(car.shapes[static_cast<size_t>(cabin.shapes[0])].name,
                      c.parts == C3dCarParts::Medium ? "CABINMD" : "CABINHI");
            car.objects.erase(car.objects.begin() + static_cast<ptrdiff_t>(at));
            for (size_t o = 0; o < car.objects.size(); ++o)
            {
                EXPECT_EQ(car.objects[o].flags, fixture.objects[o].flags) << o;
                EXPECT_EQ(car.objects[o].parent, fixture.objects[o].parent) << o;
                // The body's levels hang on its first child (see below).
                const std::vector<int> shapes = o == 0   ? std::vector<int>{}
                                                : o == 1 ? fixture.objects[0].shapes
                                                         : fixture.objects[o].shapes;
                EXPECT_EQ(car.objects[o].shapes, shapes) << o;
            }
            const C3dShape& body = car.shapes[0];
            Point lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
            for (const auto& v : body.vertices)
                for (size_t a = 0; a < 3; ++a)
                {
                    lo[a] = std::min(lo[a], a == 0 ? v.x : a == 1 ? v.y : v.z);
                    hi[a] = std::max(hi[a], a == 0 ? v.x : a == 1 ? v.y : v.z);
                }
            const std::vector<BodyFace> whole =
                BodyFaces(datakit::RallyBody(type, datakit::RallyDetail::High));
            const auto onBodyCorner = [&](const Point& at)
            {
                return std::any_of(body.vertices.begin(), body.vertices.end(),
                                   [&](const datakit::C3dVertex& v)
                                   {
                                       const Point d = Minus(at, {v.x, v.y, v.z});
                                       return Dot(d, d) < 1e-6;
                                   });
            };
            for (size_t o = 0; o < fixture.objects.size(); ++o)
            {
                const uint32_t id = fixture.objects[o].flags;
                if (id < 6 || id > 111 || fixture.objects[o].shapes.size() != 3)
                    continue;
                const C3dShape& rest = car.shapes[static_cast<size_t>(car.objects[o].shapes[0])];
                const C3dShape& damaged = car.shapes[static_cast<size_t>(car.objects[o].shapes[1])];
                const C3dShape& want =
                    fixture.shapes[static_cast<size_t>(fixture.objects[o].shapes[0])];
                SCOPED_TRACE(rest.name);
                ASSERT_EQ(rest.vertices.size(), want.vertices.size());
                ASSERT_EQ(damaged.vertices.size(), want.vertices.size());
                for (size_t v = 0; v < want.vertices.size(); ++v)
                {
                    EXPECT_EQ(rest.vertices[v].x, want.vertices[v].x);
                    EXPECT_EQ(rest.vertices[v].y, want.vertices[v].y);
                    EXPECT_EQ(rest.vertices[v].z, want.vertices[v].z);
                }
                // The damaged level draws the same faces, the vertices taken in the same order.
                ASSERT_EQ(damaged.faces.size(), rest.faces.size());
                for (size_t f = 0; f < rest.faces.size(); ++f)
                    EXPECT_EQ(damaged.faces[f].vertices, rest.faces[f].vertices);
                std::vector<bool> used(rest.vertices.size(), false);
                for (const datakit::C3dFace& face : rest.faces)
                    for (uint16_t v : face.vertices)
                        used[v] = true;
                EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);

                const datakit::C3dMatrix& m = car.objects[o].matrix;
                double area = 0;
                for (const datakit::C3dFace& face : rest.faces)
                    area += Area(rest, face);
                if (c.undrawn.count(rest.name) != 0)
                {
                    EXPECT_EQ(area, 0.0);
                    EXPECT_EQ(m, datakit::C3dIdentity()) << "an undrawn part stays unscaled";
                    continue;
                }
                EXPECT_GT(area, 0.0);
                const bool lamp = rest.faces.size() == 2;
                int corners = 0;
                for (size_t v = 0; v < rest.vertices.size(); ++v)
                {
                    const Point at = Placed(m, rest.vertices[v]);
                    for (size_t a = 0; a < 3; ++a)
                    {
                        EXPECT_GE(at[a], lo[a] - 0.01) << "vertex " << v;
                        EXPECT_LE(at[a], hi[a] + 0.01) << "vertex " << v;
                    }
                    corners += onBodyCorner(at) ? 1 : 0;
                }
                if (!lamp)
                {
                    EXPECT_GE(corners, 4) << "the panel's corners on the body's";
                }
                // Each face lies on a face of the whole body turned the same way, and its dented
                // vertices go in through it.
                for (const datakit::C3dFace& face : rest.faces)
                {
                    Point p[3], dented[3];
                    for (size_t k = 0; k < 3; ++k)
                    {
                        p[k] = Placed(m, rest.vertices[face.vertices[k]]);
                        dented[k] = Placed(m, damaged.vertices[face.vertices[k]]);
                    }
                    const Point n = Cross(Minus(p[1], p[0]), Minus(p[2], p[0]));
                    const Point centre{(p[0][0] + p[1][0] + p[2][0]) / 3,
                                       (p[0][1] + p[1][1] + p[2][1]) / 3,
                                       (p[0][2] + p[1][2] + p[2][2]) / 3};
                    const Point* under = BodyNormalAt(whole, centre, n);
                    ASSERT_NE(under, nullptr) << "a face off the body's surface";
                    EXPECT_GT(Dot(n, *under), 0.0) << "a face turned into the car";
                    for (size_t k = 0; k < 3; ++k)
                    {
                        const Point push = Minus(dented[k], p[k]);
                        EXPECT_GT(Dot(push, push), 1e-4) << "a vertex the dent leaves";
                        EXPECT_LT(Dot(push, *under), 0.0) << "a dent out of the car";
                    }
                }
            }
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

// From the driver's seat (the eye 0.2 forward, 0.5 up and 0.4 to the side in the car's frame)
// the windscreen's side edges are its pillars on both sides, on every car at every level: looking
// at any point along either edge, the first face met is turned toward the eye and is not the
// glass (whose faces turn their backs on the cabin, so that the stage would show through).
TEST(CarWriterTest, BothWindscreenPillarsStandInsideTheGlass)
{
    constexpr int kGlassTexture = 2;
    const Point eye{0.2, 0.5, 0.4};
    for (int type = 0; type < datakit::kRallyCarTypes; ++type)
        for (const datakit::RallyDetail detail :
             {datakit::RallyDetail::High, datakit::RallyDetail::Medium, datakit::RallyDetail::Low})
        {
            SCOPED_TRACE(testing::Message()
                         << "type " << type << " level " << static_cast<int>(detail));
            const C3dShape body = datakit::RallyBody(type, detail);
            struct Face
            {
                Point a, b, c;
                bool glass;
            };
            std::vector<Face> faces;
            // The windscreen: the glass facing forward.
            std::vector<Point> screen;
            for (const datakit::C3dFace& face : body.faces)
            {
                Face f;
                Point* corner[3] = {&f.a, &f.b, &f.c};
                for (size_t k = 0; k < 3; ++k)
                {
                    const auto& v = body.vertices[face.vertices[k]];
                    *corner[k] = {v.x, v.y, v.z};
                }
                f.glass = face.texture == kGlassTexture;
                faces.push_back(f);
                const Point n = Cross(Minus(f.b, f.a), Minus(f.c, f.a));
                if (f.glass && n[0] > 0.5 * std::sqrt(Dot(n, n)))
                    screen.insert(screen.end(), {f.a, f.b, f.c});
            }
            ASSERT_FALSE(screen.empty()) << "no windscreen";
            const auto [low, high] =
                std::minmax_element(screen.begin(), screen.end(),
                                    [](const Point& p, const Point& q) { return p[1] < q[1]; });
            for (const double side : {1.0, -1.0})
            {
                // The edge's foot and head: the windscreen's outermost corners at its lowest and
                // highest.
                Point foot = *low, head = *high;
                for (const Point& p : screen)
                {
                    if (std::abs(p[1] - (*low)[1]) < 1e-6 && p[2] * side > foot[2] * side)
                        foot = p;
                    if (std::abs(p[1] - (*high)[1]) < 1e-6 && p[2] * side > head[2] * side)
                        head = p;
                }
                for (const double t : {0.15, 0.35, 0.5, 0.65, 0.85})
                {
                    SCOPED_TRACE(testing::Message()
                                 << (side > 0 ? "near" : "far") << " edge at " << t);
                    Point target;
                    for (size_t c = 0; c < 3; ++c)
                        target[c] = foot[c] + (head[c] - foot[c]) * t;
                    const Point dir = Minus(target, eye);
                    // The nearest face along the ray, a little past the edge.
                    double nearest = 1.05;
                    const Face* pHit = nullptr;
                    for (const Face& f : faces)
                    {
                        const Point e1 = Minus(f.b, f.a), e2 = Minus(f.c, f.a);
                        const Point p = Cross(dir, e2);
                        const double det = Dot(e1, p);
                        if (std::abs(det) < 1e-12)
                            continue;
                        const Point s0 = Minus(eye, f.a);
                        const double u = Dot(s0, p) / det;
                        const Point q = Cross(s0, e1);
                        const double v = Dot(dir, q) / det;
                        const double at = Dot(e2, q) / det;
                        if (u < 0 || v < 0 || u + v > 1 || at <= 1e-6 || at >= nearest)
                            continue;
                        nearest = at;
                        pHit = &f;
                    }
                    ASSERT_NE(pHit, nullptr) << "nothing along the edge";
                    EXPECT_FALSE(pHit->glass) << "the glass, from behind";
                    EXPECT_LT(Dot(Cross(Minus(pHit->b, pHit->a), Minus(pHit->c, pHit->a)), dir), 0)
                        << "a face turned away from the eye";
                }
            }
        }
}

// Whether the ray from `from` along `dir` meets any face from behind (the face's front, the side
// its corners wind round, turned along the ray).
bool MeetsABack(const std::vector<BodyFace>& faces, const Point& from, const Point& dir)
{
    for (const BodyFace& f : faces)
    {
        if (Dot(f.normal, dir) <= 0)
            continue;
        const Point e1 = Minus(f.corner[1], f.corner[0]), e2 = Minus(f.corner[2], f.corner[0]);
        const Point p = Cross(dir, e2);
        const double det = Dot(e1, p);
        if (std::abs(det) < 1e-12)
            continue;
        const Point s0 = Minus(from, f.corner[0]);
        const double u = Dot(s0, p) / det;
        const Point q = Cross(s0, e1);
        const double v = Dot(dir, q) / det;
        if (u >= 0 && v >= 0 && u + v <= 1 && Dot(e2, q) / det > 1e-9)
            return true;
    }
    return false;
}

// Every car's cabin stays inside its body as the body is drawn, so that nothing of it shows
// outside the car: up, down and out to its nearer side from each corner the ray leaves through
// the body's shell, meeting one of its faces from behind (a corner outside meets none that way).
// The cabin is the car's cabin (see RallyCabin) at each level the driver's seat draws, and the
// dashboard's model turned by the wheel's angle either way, as the game turns it about the car's
// length.
TEST(CarWriterTest, EachCarsCabinStaysInsideItsBody)
{
    constexpr int kCabinTexture = 10;
    // The game's dashboard for each car type, in the types' order.
    const char* const kDashboards[] = {"ORIBANDO.C3D", "PELA.C3D",   "BRANK.C3D",  "ARLO.C3D",
                                       "KV220.C3D",    "MK2.C3D",    "KORVAN.C3D", "PIKA.C3D",
                                       "MIRELA.C3D",   "SANRYU.C3D", "DRYMOR.C3D", "LUMER.C3D",
                                       "SPECIAL.C3D",  "ALCYNA.C3D"};
    for (int type = 0; type < datakit::kRallyCarTypes; ++type)
        for (const datakit::RallyDetail detail :
             {datakit::RallyDetail::High, datakit::RallyDetail::Medium})
        {
            SCOPED_TRACE(testing::Message() << "type " << type << " " << kDashboards[type]
                                            << " level " << static_cast<int>(detail));
            const C3dShape shell = datakit::RallyBody(type, detail);
            const C3dShape own = datakit::RallyCabin(type, detail);
            std::vector<Point> cabin;
            for (const datakit::C3dFace& face : own.faces)
            {
                EXPECT_EQ(face.texture, kCabinTexture);
                for (const uint16_t index : face.vertices)
                {
                    const auto& v = own.vertices[index];
                    cabin.push_back({v.x, v.y, v.z});
                }
            }
            ASSERT_FALSE(cabin.empty()) << "no cabin in the body";
            const C3dScene dashboard = datakit::InteriorScene(kDashboards[type]);
            ASSERT_EQ(dashboard.shapes.size(), 1u);
            // A wheel's angle well past a quarter turn of the car's front wheels, either way.
            for (const int turn : {0, 700, -700})
            {
                const double a = turn * 2 * 3.14159265358979323846 / 4096;
                for (const datakit::C3dVertex& v : dashboard.shapes[0].vertices)
                    cabin.push_back({v.x, v.y * std::cos(a) - v.z * std::sin(a),
                                     v.y * std::sin(a) + v.z * std::cos(a)});
            }
            const std::vector<BodyFace> faces = BodyFaces(shell);
            int nOutside = 0;
            std::string first;
            for (const Point& at : cabin)
            {
                // A little off the axes, so that no ray runs along the seam of two faces.
                const Point rays[] = {{0.0013, 1, 0.0007},
                                      {0.0011, -1, 0.0009},
                                      {0.0012, 0.0008, at[2] >= 0 ? 1.0 : -1.0}};
                for (const Point& dir : rays)
                {
                    if (MeetsABack(faces, at, dir))
                        continue;
                    if (nOutside++ == 0)
                        first = "(" + std::to_string(at[0]) + ", " + std::to_string(at[1]) + ", " +
                                std::to_string(at[2]) + ") toward (" + std::to_string(dir[0]) +
                                ", " + std::to_string(dir[1]) + ", " + std::to_string(dir[2]) + ")";
                }
            }
            EXPECT_EQ(nOutside, 0) << "corners and rays that leave the car, the first " << first;
        }
}

} // namespace

// The race files a car's body actor on the track's blocks and draws an actor without a model
// there as a car, whole and opaque; one with a model it takes for scenery, which a view standing
// near it (the TV shot, the replays' cameras) fades. So the body's actor carries no model and its
// first child, at the body's origin, the body's levels. Each wheel's model reaches in to the
// car's middle (the race sizes the wheel by that reach) but draws nothing beyond the tyre: a wheel
// turned half a turn to show its other face would carry anything drawn along the axle out past
// the body.
TEST(CarWriterTest, TheBodyIsDrawnAsACarAndTheWheelsDrawOnlyTheirTyres)
{
    for (C3dCarParts parts : {C3dCarParts::Full, C3dCarParts::Medium})
        for (int type = 0; type < datakit::kRallyCarTypes; ++type)
        {
            SCOPED_TRACE(type);
            const C3dScene car = datakit::RallyCar(type, parts);
            ASSERT_GE(car.objects.size(), 2u);
            EXPECT_TRUE(car.objects[0].shapes.empty());
            EXPECT_EQ(car.objects[1].parent, 0);
            EXPECT_TRUE(car.objects[1].matrix == datakit::C3dIdentity());
            ASSERT_EQ(car.objects[1].shapes.size(), 2u);
            EXPECT_EQ(
                car.shapes[static_cast<size_t>(car.objects[1].shapes[0])].name.rfind("BODY", 0),
                0u);

            const auto wheel = std::find_if(car.shapes.begin(), car.shapes.end(),
                                            [](const datakit::C3dShape& s)
                                            { return s.name.rfind("WHEEL", 0) == 0; });
            ASSERT_NE(wheel, car.shapes.end());
            double reach = 0, drawnReach = 0, drawnRadius = 0;
            for (const auto& v : wheel->vertices)
                reach = std::max(reach, -v.z);
            for (const auto& f : wheel->faces)
                for (uint16_t i : f.vertices)
                {
                    const auto& v = wheel->vertices[i];
                    drawnReach = std::max(drawnReach, std::abs(v.z));
                    drawnRadius = std::max(drawnRadius, std::hypot(v.x, v.y));
                }
            EXPECT_GT(reach, 1.0) << "the reach the race sizes the wheel by";
            EXPECT_LE(drawnReach, 0.16) << "nothing drawn along the axle past the tyre";
            EXPECT_LE(drawnRadius, datakit::kRallyCarAxleHeight + 1e-9);
        }
}

namespace
{

// The livery's 8-bit BMP as colours, top row first.
struct Picture
{
    int width = 0, height = 0;
    std::vector<datakit::Rgb> texels;
    const datakit::Rgb& At(int x, int y) const
    {
        return texels[static_cast<size_t>(y) * width + x];
    }
};

Picture Decoded(const std::vector<uint8_t>& f)
{
    const auto u32 = [&](size_t at)
    {
        return uint32_t{f[at]} | uint32_t{f[at + 1]} << 8 | uint32_t{f[at + 2]} << 16 |
               uint32_t{f[at + 3]} << 24;
    };
    Picture p;
    if (f.size() < 54 || f[28] != 8)
        return p;
    const uint32_t offset = u32(10), info = u32(14);
    p.width = static_cast<int>(u32(18));
    p.height = static_cast<int>(u32(22));
    const size_t stride = (static_cast<size_t>(p.width) + 3) & ~size_t{3};
    if (f.size() < offset + stride * p.height)
        return {};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
        {
            const size_t entry =
                14 + info + 4 * size_t{f[offset + stride * (p.height - 1 - y) + x]};
            p.texels.push_back({f[entry + 2], f[entry + 1], f[entry]});
        }
    return p;
}

struct Region
{
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // x1, y1 past the end
};

// The bounds of the groups of `ink` patches within the rows [top, bottom) that lie wholly on
// `ground` (a letter's strokes on its plate, not the paint's stripes and edges; a patch's texels
// touching at their corners too), the patches of a group side by side: the words drawn there.
std::vector<Region> Words(const Picture& p, datakit::Rgb ink, datakit::Rgb ground, int top,
                          int bottom)
{
    std::vector<bool> seen(p.texels.size(), false);
    std::vector<Region> patches;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < p.width; ++x)
        {
            if (seen[static_cast<size_t>(y) * p.width + x] || !(p.At(x, y) == ink))
                continue;
            Region r{x, y, x + 1, y + 1};
            bool onGround = true;
            std::vector<std::pair<int, int>> stack = {{x, y}};
            seen[static_cast<size_t>(y) * p.width + x] = true;
            while (!stack.empty())
            {
                const auto [cx, cy] = stack.back();
                stack.pop_back();
                r = {std::min(r.x0, cx), std::min(r.y0, cy), std::max(r.x1, cx + 1),
                     std::max(r.y1, cy + 1)};
                const std::pair<int, int> next[8] = {
                    {cx + 1, cy},     {cx - 1, cy},     {cx, cy + 1},     {cx, cy - 1},
                    {cx + 1, cy + 1}, {cx - 1, cy + 1}, {cx + 1, cy - 1}, {cx - 1, cy - 1}};
                for (const auto& [nx, ny] : next)
                {
                    if (nx < 0 || nx >= p.width || ny < top || ny >= bottom)
                    {
                        onGround = false;
                        continue;
                    }
                    const size_t at = static_cast<size_t>(ny) * p.width + nx;
                    if (p.At(nx, ny) == ink)
                    {
                        if (!seen[at])
                        {
                            seen[at] = true;
                            stack.push_back({nx, ny});
                        }
                    }
                    else if (!(p.At(nx, ny) == ground))
                        onGround = false;
                }
            }
            if (onGround)
                patches.push_back(r);
        }
    // Patches overlapping in rows and less than a letter's height apart make one word.
    for (bool merged = true; merged;)
    {
        merged = false;
        for (size_t i = 0; i < patches.size() && !merged; ++i)
            for (size_t j = i + 1; j < patches.size() && !merged; ++j)
            {
                const Region &a = patches[i], &b = patches[j];
                const int gap = std::max(a.y1 - a.y0, b.y1 - b.y0);
                if (a.y0 < b.y1 && b.y0 < a.y1 && a.x0 <= b.x1 + gap && b.x0 <= a.x1 + gap)
                {
                    patches[i] = {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
                                  std::max(a.y1, b.y1)};
                    patches.erase(patches.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                }
            }
    }
    return patches;
}

// Whether the livery's columns run towards the viewer's left where the car draws the texel
// (u, v), seen from outside along -`outward`: found on the faces of each object's drawn shape
// whose texture coordinates cover it. The engine's frame is left-handed with y up, so a viewer
// looking along d has up x d on the right.
bool ColumnsRunLeftward(const C3dScene& car, double u, double v, const Point& outward)
{
    const Point d = {-outward[0], -outward[1], -outward[2]};
    const Point right = Cross({0, 1, 0}, d);
    int leftward = 0, rightward = 0;
    for (const datakit::C3dObject& object : car.objects)
    {
        if (object.shapes.empty() || object.shapes[0] < 0)
            continue;
        const C3dShape& shape = car.shapes[static_cast<size_t>(object.shapes[0])];
        for (const datakit::C3dFace& face : shape.faces)
        {
            if (face.texture != 0)
                continue;
            const datakit::C3dVertex* q[3];
            Point at[3];
            for (size_t k = 0; k < 3; ++k)
            {
                q[k] = &shape.vertices[face.vertices[k]];
                at[k] = Placed(object.matrix, *q[k]);
            }
            // The texel within the face's texture triangle.
            const auto side = [&](size_t i, size_t j)
            { return (q[j]->u - q[i]->u) * (v - q[i]->v) - (q[j]->v - q[i]->v) * (u - q[i]->u); };
            const double s0 = side(0, 1), s1 = side(1, 2), s2 = side(2, 0);
            if (!((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0)))
                continue;
            // A face across the car from its outer side (the nose maps the same rows as the
            // rear) or not turned to the viewer is not the one.
            const Point n = Cross(Minus(at[1], at[0]), Minus(at[2], at[0]));
            const double length = std::sqrt(Dot(n, n));
            const Point centre = {(at[0][0] + at[1][0] + at[2][0]) / 3,
                                  (at[0][1] + at[1][1] + at[2][1]) / 3,
                                  (at[0][2] + at[1][2] + at[2][2]) / 3};
            if (length < 1e-9 || std::abs(Dot(n, outward)) < 0.7 * length ||
                Dot(centre, outward) <= 0)
                continue;
            for (size_t k = 1; k < 3; ++k)
            {
                const double across = Dot(Minus(at[k], at[0]), right);
                const double du = q[k]->u - q[0]->u;
                if (std::abs(across) > 1e-3 && std::abs(du) > 1e-4)
                    (du / across < 0 ? leftward : rightward)++;
            }
        }
    }
    EXPECT_GT(leftward + rightward, 0) << "nothing draws the texel " << u << ", " << v;
    return leftward > rightward;
}

} // namespace

// The race number reads on each door's roundel and on the rear plate: the number's dark texels
// inside the white patch are exactly the digits' glyphs, each glyph pixel a block of texels,
// turned so as to read the right way round as the body maps the texture and seen from outside,
// and large enough to read at the texture's resolution on the body.
TEST(CarWriterTest, TheRaceNumberReadsOnTheDoorsAndTheRear)
{
    const datakit::Rgb white = {250, 250, 250}, black = {15, 15, 15};
    struct Panel
    {
        const char* name;
        int top, bottom; // the livery's rows
        Point outward;
        int tallest; // the least height of the digits, in texels
    };
    const Panel panels[] = {
        {"left door", 0, 96, {0, 0, 1}, 24},
        {"right door", 96, 192, {0, 0, -1}, 24},
        {"rear plate", 192, 240, {-1, 0, 0}, 12},
    };
    for (int type = 0; type < datakit::kRallyCarTypes; ++type)
    {
        SCOPED_TRACE("type " + std::to_string(type));
        const Picture livery = Decoded(datakit::RallyLiveryBmp(type));
        ASSERT_EQ(livery.width, 256);
        const C3dScene car = datakit::RallyCar(type, C3dCarParts::Full);
        const std::string text = std::to_string(datakit::RallyCarNumber(type));
        const int columns = static_cast<int>(text.size()) * 8;
        const auto glyph = [&](int column, int row) {
            return datakit::GlyphPixel(static_cast<unsigned char>(text[column / 8]), column % 8,
                                       row);
        };
        int gx0 = columns, gx1 = -1, gy0 = 8, gy1 = -1;
        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < columns; ++column)
                if (glyph(column, row))
                {
                    gx0 = std::min(gx0, column);
                    gx1 = std::max(gx1, column);
                    gy0 = std::min(gy0, row);
                    gy1 = std::max(gy1, row);
                }
        for (const Panel& panel : panels)
        {
            SCOPED_TRACE(panel.name);
            const int gw = gx1 - gx0 + 1, gh = gy1 - gy0 + 1;
            // The words on white in the panel's rows; one of them is the number, whole.
            std::string seen;
            bool found = false;
            for (const Region& ink : Words(livery, black, white, panel.top, panel.bottom))
            {
                const int w = ink.x1 - ink.x0, h = ink.y1 - ink.y0;
                seen += " " + std::to_string(w) + "x" + std::to_string(h);
                if (w % gw != 0 || h % gh != 0)
                    continue;
                const int sx = w / gw, sy = h / gh;
                const bool mirrored = ColumnsRunLeftward(car, (ink.x0 + ink.x1) / 512.0,
                                                         (ink.y0 + ink.y1) / 512.0, panel.outward);
                if (sx < 1 || sy < 1 || h < panel.tallest || sx * sy < 2)
                    continue;
                bool same = true;
                for (int y = ink.y0; y < ink.y1 && same; ++y)
                    for (int x = ink.x0; x < ink.x1 && same; ++x)
                    {
                        const int gx = (x - ink.x0) / sx, gy = (y - ink.y0) / sy;
                        same = glyph(gx0 + (mirrored ? gw - 1 - gx : gx), gy0 + gy) ==
                               (livery.At(x, y) == black);
                    }
                found = found || same;
            }
            EXPECT_TRUE(found) << "no word on white draws \"" << text << "\""
                               << " as it reads on the car in blocks at least " << panel.tallest
                               << " texels tall; words:" << seen;
        }
    }
}
