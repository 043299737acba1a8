// The driver's seat as the data kit builds it: the cabin fixed to each car (a dashboard shaped
// and shaded, its instruments under an arched hood, a trip meter and a centre console), the wheel
// with its padded rim and spokes, and the arms reaching from gloves on the rim to the shoulders,
// each shaded so that it reads as rounded; and the detail levels' budgets.
#include "tools/datakit/car_writer.h"
#include "tools/datakit/interior_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using datakit::C3dScene;
using datakit::C3dShape;
using Point = std::array<double, 3>;

constexpr double kPi = 3.14159265358979323846;
constexpr int kCabinTexture = 10;

uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The colour of an 8-bit BMP's pixel at texture coordinates (u, v), v down from the top row;
// as 0xRRGGBB.
uint32_t Sample(const std::vector<uint8_t>& bmp, double u, double v)
{
    const uint32_t offset = U32(bmp, 10), info = U32(bmp, 14);
    const int width = static_cast<int>(U32(bmp, 18)), height = static_cast<int>(U32(bmp, 22));
    EXPECT_EQ(bmp[28], 8) << "an 8-bit picture";
    const int x = std::clamp(static_cast<int>(u * width), 0, width - 1);
    const int y = std::clamp(static_cast<int>(v * height), 0, height - 1);
    const size_t stride = (static_cast<size_t>(width) + 3) & ~size_t{3};
    const uint8_t index = bmp[offset + stride * static_cast<size_t>(height - 1 - y) + x];
    const size_t entry = 14 + info + 4 * size_t{index};
    return static_cast<uint32_t>(bmp[entry + 2]) << 16 | bmp[entry + 1] << 8 | bmp[entry];
}

double Luma(uint32_t rgb)
{
    return 0.3 * (rgb >> 16 & 255) + 0.59 * (rgb >> 8 & 255) + 0.11 * (rgb & 255);
}

Point Minus(const Point& a, const Point& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

double Distance(const Point& a, const Point& b)
{
    const Point d = Minus(a, b);
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// A triangle as the seat sees it: its corners, unit normal (the side it is drawn from) and the
// colours at its corners and its middle.
struct Tri
{
    std::array<Point, 3> at;
    Point normal;
    std::array<uint32_t, 3> corner;
    uint32_t middle;
    double Low() const { return std::min({at[0][1], at[1][1], at[2][1]}); }
    double High() const { return std::max({at[0][1], at[1][1], at[2][1]}); }
    double Across() const
    {
        return std::max({at[0][2], at[1][2], at[2][2]}) - std::min({at[0][2], at[1][2], at[2][2]});
    }
    Point Centre() const
    {
        return {(at[0][0] + at[1][0] + at[2][0]) / 3, (at[0][1] + at[1][1] + at[2][1]) / 3,
                (at[0][2] + at[1][2] + at[2][2]) / 3};
    }
};

// The faces of the scene's shapes in `texture` (every texture for -1), each vertex placed by
// `place`.
std::vector<Tri> Faces(
    const C3dScene& scene, int texture,
    const std::function<Point(const Point&)>& place = [](const Point& p) { return p; })
{
    std::vector<Tri> out;
    for (const C3dShape& shape : scene.shapes)
        for (const datakit::C3dFace& face : shape.faces)
        {
            if (texture >= 0 && face.texture != texture)
                continue;
            Tri t;
            double u = 0, v = 0;
            const std::vector<uint8_t>& bmp =
                scene.textures[static_cast<size_t>(face.texture)].image;
            for (size_t k = 0; k < 3; ++k)
            {
                const auto& vertex = shape.vertices[face.vertices[k]];
                t.at[k] = place({vertex.x, vertex.y, vertex.z});
                t.corner[k] = Sample(bmp, vertex.u, vertex.v);
                u += vertex.u / 3;
                v += vertex.v / 3;
            }
            t.middle = Sample(bmp, u, v);
            const Point e1 = Minus(t.at[1], t.at[0]), e2 = Minus(t.at[2], t.at[0]);
            Point n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                    e1[0] * e2[1] - e1[1] * e2[0]};
            const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (l < 1e-12)
                continue;
            for (double& c : n)
                c /= l;
            t.normal = n;
            out.push_back(t);
        }
    return out;
}

std::set<uint32_t> Colours(const std::vector<Tri>& faces, bool corners = false)
{
    std::set<uint32_t> colours;
    for (const Tri& t : faces)
    {
        colours.insert(t.middle);
        if (corners)
            colours.insert(t.corner.begin(), t.corner.end());
    }
    return colours;
}

// Each car's dashboard as the driver sees it: its face turned to him lighter at its rolled top
// edge than below and darkening down to the floor, the hood over the dials arched and shaded, a
// trip meter's figures, and a centre console of several colours (vents, switch plates,
// switches) standing before the dashboard.
TEST(InteriorWriterTest, EachCarsDashboardIsShapedAndShaded)
{
    for (int type = 0; type < datakit::kRallyCarTypes; ++type)
    {
        SCOPED_TRACE(testing::Message() << "type " << type);
        const std::vector<Tri> cabin =
            Faces(datakit::RallyCar(type, datakit::C3dCarParts::Full), kCabinTexture);
        ASSERT_FALSE(cabin.empty()) << "no cabin";
        const auto toDriver = [](const Tri& t) { return t.normal[0] < -0.7; };
        // The dashboard's top: the widest face turned up, the highest of them.
        double top = -1e9;
        std::vector<Tri> wide;
        for (const Tri& t : cabin)
        {
            if (t.normal[1] > 0.9 && t.Across() > 0.5 && t.Centre()[0] > 0.7)
                top = std::max(top, t.High());
            if (toDriver(t) && t.Across() > 0.5 && t.Centre()[0] > 0.7)
                wide.push_back(t);
        }
        ASSERT_GT(top, -1e9) << "no dashboard top";
        ASSERT_FALSE(wide.empty()) << "no dashboard face";
        const auto tallest = *std::max_element(wide.begin(), wide.end(),
                                               [](const Tri& a, const Tri& b)
                                               { return a.High() - a.Low() < b.High() - b.Low(); });
        const auto highest =
            *std::max_element(wide.begin(), wide.end(),
                              [](const Tri& a, const Tri& b) { return a.High() < b.High(); });
        EXPECT_GT(Luma(highest.middle), 1.2 * Luma(tallest.middle))
            << "the edge along the dashboard's top reads lighter than its face";
        // The tallest face's corners: the lowest darker than the highest.
        size_t lo = 0, hi = 0;
        for (size_t k = 1; k < 3; ++k)
        {
            lo = tallest.at[k][1] < tallest.at[lo][1] ? k : lo;
            hi = tallest.at[k][1] > tallest.at[hi][1] ? k : hi;
        }
        EXPECT_LT(Luma(tallest.corner[lo]), 0.75 * Luma(tallest.corner[hi]))
            << "the face darkens toward the floor";

        std::vector<Tri> hood, console;
        int figures = 0;
        for (const Tri& t : cabin)
        {
            const Point c = t.Centre();
            if (t.normal[1] > 0.3 && c[1] > top + 0.01 && c[0] < 0.9 && c[2] > 0.2 && c[2] < 0.6)
                hood.push_back(t);
            const uint32_t m = t.middle;
            if (toDriver(t) && (m >> 16) > 200 && (m >> 8 & 255) > 100 && (m >> 8 & 255) < 215 &&
                (m & 255) < 90)
                ++figures;
            if (toDriver(t) && std::abs(c[2]) < 0.15 && c[1] < top - 0.08 && c[0] > 0.7 &&
                c[0] < 0.8)
                console.push_back(t);
        }
        EXPECT_GE(Colours(hood).size(), 3u) << "the hood over the dials, arched and shaded";
        EXPECT_GE(figures, 16) << "the trip meter's figures";
        EXPECT_GE(Colours(console).size(), 4u) << "the console's vents, plates and switches";
    }
}

// The game places the wheel about the wheel's point turned by its rest turn of -550 units about
// x, and each arm about the same point by these rows (a quarter turn about x, half a turn about
// y, a sixteenth down about z): the car's frame about the wheel's point.
Point WheelPlaced(const Point& p)
{
    const double a = -550 * 2 * kPi / 4096;
    return {p[0], p[1] * std::cos(a) - p[2] * std::sin(a), p[1] * std::sin(a) + p[2] * std::cos(a)};
}

Point ArmPlaced(const Point& p)
{
    const double c = std::cos(kPi / 8), s = std::sin(kPi / 8);
    return {-c * p[0] + s * p[2], -s * p[0] - c * p[2], -p[1]};
}

// The faces split into the pieces that share no corner.
std::vector<std::vector<Tri>> Pieces(const std::vector<Tri>& faces)
{
    std::vector<std::vector<Tri>> pieces;
    std::vector<int> of(faces.size(), -1);
    const auto touches = [](const Tri& a, const Tri& b)
    {
        for (const Point& p : a.at)
            for (const Point& q : b.at)
                if (Distance(p, q) < 1e-9)
                    return true;
        return false;
    };
    for (size_t i = 0; i < faces.size(); ++i)
    {
        if (of[i] >= 0)
            continue;
        of[i] = static_cast<int>(pieces.size());
        std::vector<size_t> todo{i};
        pieces.emplace_back();
        while (!todo.empty())
        {
            const size_t f = todo.back();
            todo.pop_back();
            pieces.back().push_back(faces[f]);
            for (size_t j = 0; j < faces.size(); ++j)
                if (of[j] < 0 && touches(faces[f], faces[j]))
                {
                    of[j] = of[i];
                    todo.push_back(j);
                }
        }
    }
    return pieces;
}

double Nearest(const std::vector<Tri>& a, const std::vector<Tri>& b)
{
    double d = 1e9;
    for (const Tri& s : a)
        for (const Tri& t : b)
            for (const Point& p : s.at)
                for (const Point& q : t.at)
                    d = std::min(d, Distance(p, q));
    return d;
}

// The wheel has a padded rim shaded round with a band at its top, and spokes from its boss to
// the rim; each arm, as the game places it, has a glove on that rim, a forearm reaching from it
// back and down to the elbow and an upper arm from there up to the shoulder, each shaded round.
TEST(InteriorWriterTest, TheWheelIsPaddedAndTheArmsReachFromTheRimToTheShoulders)
{
    const std::vector<Tri> wheel = Faces(datakit::InteriorScene("WHEEL.C3D"), -1, WheelPlaced);
    std::vector<Tri> rim, band;
    int spokes = 0;
    for (const auto& piece : Pieces(wheel))
    {
        double inner = 1e9, outer = 0;
        for (const Tri& t : piece)
            for (const Point& p : t.at)
            {
                const double r = std::hypot(p[1], p[2]);
                inner = std::min(inner, r);
                outer = std::max(outer, r);
            }
        if (inner > 0.1)
            rim.insert(rim.end(), piece.begin(), piece.end());
        spokes += inner < 0.05 && outer > 0.12;
    }
    for (const Tri& t : rim)
        if (t.Centre()[1] > 0.14)
            band.push_back(t);
    EXPECT_GE(Colours(rim, true).size(), 5u) << "the rim shaded round";
    ASSERT_FALSE(band.empty());
    const uint32_t top = *Colours(band).rbegin();
    EXPECT_GT(Luma(top), 2 * Luma(rim.front().middle)) << "a band at the rim's top";
    EXPECT_GE(spokes, 3) << "spokes from the boss to the rim";

    for (const char* name : {"LARMYEL.C3D", "RARMYEL.C3D", "LARMBLK.C3D", "RARMSP.C3D"})
    {
        SCOPED_TRACE(name);
        const auto pieces = Pieces(Faces(datakit::InteriorScene(name), -1, ArmPlaced));
        // The glove: the piece nearest the rim, on it.
        const auto glove = std::min_element(pieces.begin(), pieces.end(),
                                            [&](const auto& a, const auto& b)
                                            { return Nearest(a, rim) < Nearest(b, rim); });
        EXPECT_LT(Nearest(*glove, rim), 0.02) << "the glove grips the rim";
        // The forearm: the longest piece that meets the glove (or its cuff).
        const auto length =
            [](const std::vector<Tri>& piece, Point* pNear, Point* pFar, const Point& from)
        {
            double near = 1e9, far = 0;
            for (const Tri& t : piece)
                for (const Point& p : t.at)
                {
                    const double d = Distance(p, from);
                    if (d < near)
                        near = d, *pNear = p;
                    if (d > far)
                        far = d, *pFar = p;
                }
            return far - near;
        };
        Point hand{};
        for (const Tri& t : *glove)
            for (size_t a = 0; a < 3; ++a)
                hand[a] += t.Centre()[a] / static_cast<double>(glove->size());
        const std::vector<Tri>* pForearm = nullptr;
        Point wrist{}, elbow{};
        double longest = 0;
        for (const auto& piece : pieces)
        {
            Point n{}, f{};
            const double l = length(piece, &n, &f, hand);
            if (&piece != &*glove && Distance(n, hand) < 0.15 && l > longest)
                longest = l, pForearm = &piece, wrist = n, elbow = f;
        }
        ASSERT_NE(pForearm, nullptr) << "no forearm at the glove";
        EXPECT_GT(longest, 0.25);
        EXPECT_LT(elbow[0], wrist[0] - 0.2) << "the forearm reaches back";
        EXPECT_LT(elbow[1], wrist[1] - 0.08) << "and down to the elbow";
        // The upper arm: a piece from the elbow up and back toward the shoulder.
        bool boUpper = false;
        for (const auto& piece : pieces)
        {
            Point n{}, f{};
            const double l = length(piece, &n, &f, elbow);
            double highest = -1e9;
            for (const Tri& t : piece)
                highest = std::max(highest, t.High());
            if (&piece != pForearm && Distance(n, elbow) < 0.08 && l > 0.15 &&
                highest > elbow[1] + 0.1)
                boUpper = true;
        }
        EXPECT_TRUE(boUpper) << "no upper arm from the elbow up to the shoulder";
        EXPECT_GE(Colours(*glove, true).size(), 4u) << "the glove shaded round";
        EXPECT_GE(Colours(*pForearm, true).size(), 4u) << "the sleeve shaded round";
    }
}

// Each level of a car has about half the triangles of the level above: the body's three
// levels, and the cabin's two (the full car's and the medium car's).
TEST(InteriorWriterTest, DetailLevelsKeepAboutHalfTheTrianglesOfTheLevelAbove)
{
    // The body's own triangles at a level, without the cabin's.
    const auto body = [](int type, datakit::RallyDetail detail)
    {
        const C3dShape shape = datakit::RallyBody(type, detail);
        return static_cast<size_t>(std::count_if(shape.faces.begin(), shape.faces.end(),
                                                 [](const datakit::C3dFace& f)
                                                 { return f.texture != kCabinTexture; }));
    };
    for (int type = 0; type < datakit::kRallyCarTypes; ++type)
    {
        SCOPED_TRACE(testing::Message() << "type " << type);
        const size_t levels[3] = {body(type, datakit::RallyDetail::High),
                                  body(type, datakit::RallyDetail::Medium),
                                  body(type, datakit::RallyDetail::Low)};
        const size_t cabin[2] = {
            Faces(datakit::RallyCar(type, datakit::C3dCarParts::Full), kCabinTexture).size(),
            Faces(datakit::RallyCar(type, datakit::C3dCarParts::Medium), kCabinTexture).size()};
        const std::pair<size_t, size_t> pairs[] = {
            {levels[0], levels[1]}, {levels[1], levels[2]}, {cabin[0], cabin[1]}};
        for (const auto& [upper, lower] : pairs)
        {
            EXPECT_GT(lower, upper * 3 / 10) << lower << " of " << upper;
            EXPECT_LT(lower, upper * 7 / 10) << lower << " of " << upper;
        }
    }
}

} // namespace
