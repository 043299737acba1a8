// The car select's car models as the data kit lays them down: files under the names the game's car
// table gives, in the folder the mode objects use; each a sound DK3D file of one actor whose
// shape is centred, kCarModelLength long along z with its nose towards -z and standing on its four
// wheels, with faces that agree with their normals; names no other front-end model uses; and a
// livery of its own.
#include "tools/datakit/frontend_cars.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/cartable.h"
#include "tools/datakit/frontend_backdrop.h"
#include "tools/datakit/frontend_objects.h"

namespace
{

using Bytes = std::vector<uint8_t>;

uint32_t Field(const Bytes& b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    return v;
}

double Fixed(const Bytes& b, size_t at)
{
    return static_cast<int32_t>(Field(b, at, 4)) / 65536.0;
}

std::string NameAt(const Bytes& b, size_t at)
{
    std::string name(b.begin() + static_cast<ptrdiff_t>(at),
                     b.begin() + static_cast<ptrdiff_t>(at + 12));
    return name.substr(0, name.find('\0'));
}

struct Vertex
{
    std::array<double, 3> at, normal;
};

struct Face
{
    std::array<uint16_t, 3> corners;
    int texture;
};

struct Model
{
    std::vector<std::string> textureNames;
    std::vector<std::array<double, 3>> textureColours; // each texture's mean colour
    std::vector<std::string> shapeNames;
    std::vector<Vertex> vertices; // every shape's, in one list
    std::vector<Face> faces;      // corners index the list above
    int firstParent = 0;
    int firstShape = -1;
};

// The file as a menu loader needs it: "" or what is wrong. Textures must be 8-bit BMPs of
// power-of-two sides drawn over `base`'s shared entries and never on the key colour 0.
std::string Parse(const Bytes& f, const datakit::Palette& base, Model& out)
{
    if (f.size() < 32 || std::string(f.begin(), f.begin() + 4) != "DK3D" || Field(f, 4, 4) != 100)
        return "no DK3D header of version 100";
    const uint32_t objects = Field(f, 12, 2), shapes = Field(f, 14, 2), textures = Field(f, 16, 2);
    if (objects < 1 || shapes < 1)
        return "no object or no shape";

    size_t at = Field(f, 28, 4);
    for (uint32_t t = 0; t < textures; ++t)
    {
        if (at + 16 > f.size())
            return "texture " + std::to_string(t) + " beyond the file";
        const std::string name = NameAt(f, at);
        const size_t length = Field(f, at + 12, 4), bmp = at + 16;
        if (length < 54 + 1024 || bmp + length > f.size() || f[bmp] != 'B' || f[bmp + 1] != 'M')
            return name + ": no BMP";
        const int32_t width = static_cast<int32_t>(Field(f, bmp + 18, 4)),
                      height = static_cast<int32_t>(Field(f, bmp + 22, 4));
        if (Field(f, bmp + 28, 2) != 8 || Field(f, bmp + 30, 4) != 0 ||
            Field(f, bmp + 10, 4) != 54 + 1024)
            return name + ": not 8 bits a pixel with a full colour table";
        if (width <= 0 || height <= 0 || (width & (width - 1)) != 0 || (height & (height - 1)) != 0)
            return name + ": " + std::to_string(width) + "x" + std::to_string(height);
        const size_t stride = (static_cast<size_t>(width) + 3) & ~size_t{3};
        if (54 + 1024 + stride * static_cast<size_t>(height) != length)
            return name + ": the pixels do not fill the image";
        for (int i = 0; i < datakit::kFirstOwnColour; ++i)
        {
            const size_t e = bmp + 54 + 4 * static_cast<size_t>(i);
            if (f[e + 2] != base[i].red || f[e + 1] != base[i].green || f[e] != base[i].blue)
                return name + ": entry " + std::to_string(i) + " is not the base palette's";
        }
        std::array<double, 3> sum{};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const uint8_t p = f[bmp + 54 + 1024 + stride * static_cast<size_t>(y) + x];
                if (p == 0 || p >= datakit::kFirstOwnColour)
                    return name + ": pixel index " + std::to_string(p);
                sum[0] += base[p].red;
                sum[1] += base[p].green;
                sum[2] += base[p].blue;
            }
        for (double& c : sum)
            c /= static_cast<double>(width) * height;
        out.textureNames.push_back(name);
        out.textureColours.push_back(sum);
        at = bmp + length;
    }

    at = Field(f, 24, 4);
    for (uint32_t s = 0; s < shapes; ++s)
    {
        if (at + 48 > f.size())
            return "shape " + std::to_string(s) + " beyond the file";
        const std::string name = NameAt(f, at);
        const size_t length = Field(f, at + 12, 4), vertices = Field(f, at + 16, 2),
                     faces = Field(f, at + 18, 2);
        if (length != 48 + 32 * vertices + 24 * faces || at + length > f.size())
            return name + ": a record of " + std::to_string(length) + " bytes";
        const size_t first = out.vertices.size();
        for (size_t v = 0; v < vertices; ++v)
        {
            const size_t p = at + 48 + 32 * v;
            out.vertices.push_back({{Fixed(f, p), Fixed(f, p + 4), Fixed(f, p + 8)},
                                    {Fixed(f, p + 20), Fixed(f, p + 24), Fixed(f, p + 28)}});
        }
        for (size_t k = 0; k < faces; ++k)
        {
            const size_t p = at + 48 + 32 * vertices + 24 * k;
            Face face{};
            for (int c = 0; c < 3; ++c)
            {
                const uint32_t corner = Field(f, p + 2 + 2 * c, 2);
                if (corner >= vertices)
                    return name + ": face " + std::to_string(k) + " has corner " +
                           std::to_string(corner);
                face.corners[c] = static_cast<uint16_t>(first + corner);
            }
            face.texture = static_cast<int16_t>(Field(f, p + 8, 2));
            // An untextured face would take the loader's fixed colour.
            if (face.texture < 0 || face.texture >= static_cast<int>(textures))
                return name + ": face " + std::to_string(k) + " has texture " +
                       std::to_string(face.texture);
            out.faces.push_back(face);
        }
        out.shapeNames.push_back(name);
        at += length;
    }

    at = Field(f, 20, 4);
    if (at + 82 > f.size())
        return "the first object beyond the file";
    out.firstParent = static_cast<int16_t>(Field(f, at + 4, 2));
    if (f[at + 76] < 1)
        return "the first object has no detail level";
    out.firstShape = static_cast<int>(Field(f, at + 80, 2));
    if (out.firstShape >= static_cast<int>(shapes))
        return "the first object's shape " + std::to_string(out.firstShape);
    return "";
}

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The fourteen files, built once, and what parsing each gave.
struct Built
{
    std::vector<datakit::FrontEndFile> files;
    std::vector<Model> models;
    std::vector<std::string> errors;
};

const Built& Cars()
{
    static const Built built = []
    {
        Built b;
        b.files = datakit::FrontEndCarModelFiles();
        for (const datakit::FrontEndFile& file : b.files)
        {
            Model model;
            b.errors.push_back(Parse(file.bytes, datakit::FrontEndBasePalette(), model));
            b.models.push_back(model);
        }
        return b;
    }();
    return built;
}

// The game asks for "Objects\Cars\<model>.c3d" with the model of its car table, matching names
// without regard to case. The folder must be the mode objects' own, spelt alike: two folders
// whose names differ only in case would leave one of them out of reach.
TEST(CarModels, AreTheFilesTheCarTableNamesInTheModeObjectsFolder)
{
    const Built& cars = Cars();
    std::vector<std::string> models;
    for (int nType = 0; CarTable_Get(nType) != nullptr; ++nType)
        models.push_back(CarTable_Get(nType)->pszModel);
    ASSERT_EQ(models.size(), static_cast<size_t>(CAR_TYPES));

    const std::string modeFolder = datakit::FrontEndModeObjectFiles().at(0).path.substr(0, 8);
    ASSERT_EQ(Upper(modeFolder), "OBJECTS/");
    ASSERT_EQ(cars.files.size(), models.size());
    std::set<std::string> paths;
    for (size_t type = 0; type < models.size(); ++type)
    {
        const std::string& path = cars.files[type].path;
        EXPECT_EQ(Upper(path), "OBJECTS/CARS/" + models[type] + ".C3D") << "car type " << type;
        EXPECT_EQ(path.substr(0, 8), modeFolder) << path;
        EXPECT_TRUE(paths.insert(Upper(path)).second) << path << " twice";
    }
}

// What the car select's loader and turntable need of each file: one actor under the caller's
// with one shape, centred on its origin so that it turns in place, its length along z and
// kCarModelLength long, standing on four wheels at y = -height / 2, flat-shaded faces whose
// normals agree with their corners' order.
TEST(CarModels, AreCentredCarsOfTheGivenLengthOnFourWheels)
{
    const Built& cars = Cars();
    for (size_t n = 0; n < cars.files.size(); ++n)
    {
        SCOPED_TRACE(cars.files[n].path);
        ASSERT_EQ(cars.errors[n], "");
        const Model& m = cars.models[n];
        EXPECT_EQ(m.firstParent, -1) << "not an actor";
        EXPECT_EQ(m.firstShape, 0);
        ASSERT_FALSE(m.vertices.empty());

        std::array<double, 3> low{1e9, 1e9, 1e9}, high{-1e9, -1e9, -1e9};
        for (const Vertex& v : m.vertices)
            for (int k = 0; k < 3; ++k)
            {
                low[k] = std::min(low[k], v.at[k]);
                high[k] = std::max(high[k], v.at[k]);
            }
        const double width = high[0] - low[0], height = high[1] - low[1], length = high[2] - low[2];
        EXPECT_NEAR(length, datakit::kCarModelLength, 0.01);
        EXPECT_GT(width, 0.3 * length);
        EXPECT_LT(width, 0.55 * length);
        EXPECT_GT(height, 0.2 * length);
        EXPECT_LT(height, 0.45 * length);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(low[k] + high[k], 0, 0.01) << "axis " << k << " off centre";

        // The lowest points are the wheels' treads, one in each corner.
        std::set<int> corners;
        for (const Vertex& v : m.vertices)
            if (v.at[1] < low[1] + 0.01)
                corners.insert((v.at[0] > 0 ? 1 : 0) + (v.at[2] > 0 ? 2 : 0));
        EXPECT_EQ(corners.size(), 4u) << "the ground touched in " << corners.size() << " corners";
        for (const Vertex& v : m.vertices)
            if (v.at[1] < low[1] + 0.01)
            {
                EXPECT_GT(std::abs(v.at[2]), 0.2 * length) << "a low point between the axles";
                EXPECT_GT(std::abs(v.at[0]), 0.25 * width) << "a low point under the middle";
            }

        // The nose is the bonnet's end, towards -z: the roof (or a wing over the boot) stands
        // behind the middle.
        double topZ = 0;
        int tops = 0;
        for (const Vertex& v : m.vertices)
            if (v.at[1] > high[1] - 0.05 * height)
            {
                topZ += v.at[2];
                ++tops;
            }
        EXPECT_GT(topZ / tops, 0) << "the top ahead of the middle: the nose towards +z?";

        for (const Face& face : m.faces)
        {
            const auto& a = m.vertices[face.corners[0]].at;
            const auto& b = m.vertices[face.corners[1]].at;
            const auto& c = m.vertices[face.corners[2]].at;
            const std::array<double, 3> u{b[0] - a[0], b[1] - a[1], b[2] - a[2]},
                v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            std::array<double, 3> cross{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                        u[0] * v[1] - u[1] * v[0]};
            const double size = std::hypot(cross[0], cross[1], cross[2]);
            if (size < 1e-6)
                continue; // too small for 16.16 to keep its direction
            for (int corner = 0; corner < 3; ++corner)
            {
                const auto& normal = m.vertices[face.corners[corner]].normal;
                EXPECT_NEAR(std::hypot(normal[0], normal[1], normal[2]), 1, 0.001);
                const double along =
                    (cross[0] * normal[0] + cross[1] * normal[1] + cross[2] * normal[2]) / size;
                ASSERT_GT(along, 0.99) << "a face whose normal is not its own";
            }
        }
    }
}

// The reader shares levels and textures between files by name, so no car may use a name another
// car or a mode object uses.
TEST(CarModels, NameNothingAnotherModelNames)
{
    const Built& cars = Cars();
    std::map<std::string, std::string> owner;
    for (const datakit::FrontEndFile& file : datakit::FrontEndModeObjectFiles())
    {
        Model m;
        ASSERT_EQ(Parse(file.bytes, datakit::FrontEndBasePalette(), m), "") << file.path;
        for (const std::string& name : m.textureNames)
            owner.emplace("texture " + Upper(name), file.path);
        for (const std::string& name : m.shapeNames)
            owner.emplace("shape " + Upper(name), file.path);
    }
    for (size_t n = 0; n < cars.files.size(); ++n)
    {
        ASSERT_EQ(cars.errors[n], "") << cars.files[n].path;
        std::vector<std::string> names;
        for (const std::string& name : cars.models[n].textureNames)
            names.push_back("texture " + Upper(name));
        for (const std::string& name : cars.models[n].shapeNames)
            names.push_back("shape " + Upper(name));
        for (const std::string& name : names)
        {
            const auto [it, added] = owner.emplace(name, cars.files[n].path);
            EXPECT_TRUE(added) << name << " in " << cars.files[n].path << " and " << it->second;
        }
    }
}

// The colour a car mostly shows (its textures weighed by the area they cover) sets it apart
// from every other car.
TEST(CarModels, WearLiveriesOfTheirOwn)
{
    const Built& cars = Cars();
    std::vector<std::array<double, 3>> paint;
    for (size_t n = 0; n < cars.files.size(); ++n)
    {
        ASSERT_EQ(cars.errors[n], "") << cars.files[n].path;
        const Model& m = cars.models[n];
        std::vector<double> area(m.textureColours.size(), 0);
        for (const Face& face : m.faces)
        {
            const auto& a = m.vertices[face.corners[0]].at;
            const auto& b = m.vertices[face.corners[1]].at;
            const auto& c = m.vertices[face.corners[2]].at;
            const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2], vx = c[0] - a[0],
                         vy = c[1] - a[1], vz = c[2] - a[2];
            area[face.texture] +=
                std::hypot(uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx) / 2;
        }
        paint.push_back(
            m.textureColours[std::max_element(area.begin(), area.end()) - area.begin()]);
    }
    for (size_t i = 0; i < paint.size(); ++i)
        for (size_t j = i + 1; j < paint.size(); ++j)
        {
            const double apart = std::hypot(paint[i][0] - paint[j][0], paint[i][1] - paint[j][1],
                                            paint[i][2] - paint[j][2]);
            EXPECT_GE(apart, 40) << cars.files[i].path << " and " << cars.files[j].path
                                 << " in much the same colour";
        }
}

} // namespace
