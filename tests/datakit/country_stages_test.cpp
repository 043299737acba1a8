// The countries' stages: New Zealand's first is the demo stage, written byte for byte as it
// always was (recorded drives and golden frames rely on it); every other road is drawn from its
// country's conditions, and its stage's lines, start, cat's eyes and cameras follow it.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"
#include "tools/datakit/country_stages.h"
#include "tools/datakit/file_io.h"
#include "tools/datakit/hud_writer.h"
#include "tools/datakit/install.h"
#include "tools/datakit/stage_writer.h"
#include "tools/datakit/trackcam_writer.h"

namespace
{

namespace fs = std::filesystem;

// The demo stage as the game loads it, written as it always was and as New Zealand's first road
// (its files' sizes as before roads could be described, the lines file with its pace notes and
// no timed event; the loading pictures, the track with its roadside, the sky with its
// clouds and the scenery with 160 more trees (and their shadows) as they have been drawn since; the
// frames drawn of the demo stage pin what they hold, as the bytes of a track depend on the build's
// floating point), byte for byte the same whichever writes it.
TEST(CountryStages, NewZealandsFirstIsTheDemoStageAsItWasAlwaysWritten)
{
    struct File
    {
        const char* name;
        size_t size;
    };
    const File files[] = {
        {"NZ1.LOA", 308126}, {"NZ1.LOL", 77726}, {"NZ1.anm", 13},  {"NZ1.ars", 16},
        {"NZ1.c3d", 826406}, {"NZ1.cat", 1708},  {"NZ1.csp", 80},  {"NZ1.dat", 13392},
        {"NZ1.hpc", 782144}, {"NZ1.hzn", 75240}, {"NZ1.moj", 0},   {"NZ1.obj", 60526},
        {"NZ1.sht", 15210},  {"NZ1.srf", 2},     {"NZ1.tsc", 240}, {"NZ1n.cjp", 52},
        {"NZ1i.cjp", 52},    {"NZ1e.cjp", 52},
    };
    TestEnv env;
    datakit::InstallSummary summary;
    const fs::path demo = datakit::WriteDemoCountryStage(summary, env.Path("game"), 1);
    datakit::WriteFileAtomically(demo / "NZ1.csp",
                                 datakit::FormatStartPositions(datakit::DemoStartPositions()));
    // The country's first road is the demo road, whatever writes it.
    const fs::path country = env.Path("country");
    fs::create_directories(country);
    datakit::WriteStageFolder(country, "NZ1", datakit::CountryRoad(0, 1),
                              datakit::CountryStageConditions(0, 1));
    datakit::WriteFileAtomically(
        country / "NZ1.csp",
        datakit::FormatStartPositions(datakit::StartPositionsOn(datakit::CountryRoad(0, 1))));
    for (const File& f : files)
    {
        SCOPED_TRACE(f.name);
        const std::vector<uint8_t> bytes = datakit::ReadFileBytes(demo / f.name);
        EXPECT_EQ(bytes.size(), f.size);
        EXPECT_TRUE(bytes == datakit::ReadFileBytes(country / f.name));
    }
}

// The mean colour (red, green, blue) of an 8-bit BMP's pixels from row y0 to y1 (fractions of its
// height), across its left half.
std::array<double, 3> MeanColour(const std::vector<uint8_t>& f, double y0, double y1)
{
    const auto u32 = [&](size_t at)
    { return static_cast<uint32_t>(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | f[at + 3] << 24); };
    EXPECT_TRUE(f.size() > 54 && f[0] == 'B' && f[1] == 'M' && f[28] == 8);
    if (f.size() <= 54)
        return {};
    const uint32_t offset = u32(10), width = u32(18), height = u32(22);
    const size_t stride = (width + 3) & ~3u;
    EXPECT_EQ(f.size(), offset + stride * height);
    if (f.size() != offset + stride * height)
        return {};
    std::array<double, 3> sum{};
    int n = 0;
    for (auto y = static_cast<uint32_t>(y0 * height); y < static_cast<uint32_t>(y1 * height); ++y)
        for (uint32_t x = 0; x < width / 2; ++x)
        {
            const uint8_t index = f[offset + stride * (height - 1 - y) + x];
            for (int c = 0; c < 3; ++c)
                sum[c] += f[54 + 4 * index + 2 - c];
            ++n;
        }
    for (double& c : sum)
        c /= std::max(n, 1);
    return sum;
}

// Each stage's sky ring and loading pictures are painted under its own light and weather: a dawn
// glows warm down at the horizon, a morning is blue, dusk is dark above a warm horizon, a night
// dark, a storm and a fog grey; the land below darkens with the light. Stages of the same
// conditions share their sky, others' differ.
TEST(CountryStages, EachStageIsDrivenUnderTheSkyItsConditionsName)
{
    enum Sky
    {
        kDawn,
        kMorning,
        kDusk,
        kNight,
        kGrey,
    };
    struct Case
    {
        const char* stem;
        int country, stage;
        Sky sky;
    };
    const Case cases[] = {
        {"NZ1", 0, 1, kDawn},    {"NZ2", 0, 2, kMorning}, {"MC1", 2, 1, kMorning},
        {"MC2", 2, 2, kMorning}, {"NZ6", 0, 6, kDusk},    {"MC4", 2, 4, kNight},
        {"IN3", 6, 3, kGrey},    {"UK5", 7, 5, kGrey},
    };
    TestEnv env;
    std::vector<std::vector<uint8_t>> skies;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stem);
        const fs::path dir = env.Path(c.stem);
        fs::create_directories(dir);
        datakit::WriteStageFolder(dir, c.stem, datakit::DemoRoad(),
                                  datakit::CountryStageConditions(c.country, c.stage));
        skies.push_back(datakit::ReadFileBytes(dir / (std::string(c.stem) + ".hzn")));
        for (const char* extension : {".LOA", ".LOL"})
        {
            SCOPED_TRACE(extension);
            const std::vector<uint8_t> picture =
                datakit::ReadFileBytes(dir / (std::string(c.stem) + extension));
            const auto [r, g, b] = MeanColour(picture, 0.0, 0.15);     // high in the sky
            const auto [hr, hg, hb] = MeanColour(picture, 0.38, 0.45); // down at the horizon
            const auto [lr, lg, lb] = MeanColour(picture, 0.8, 1.0);   // the land
            const double light = (r + g + b) / 3, land = (lr + lg + lb) / 3;
            const double spread = std::max({r, g, b}) - std::min({r, g, b});
            switch (c.sky)
            {
                case kDawn:
                    EXPECT_GT(hr, hb + 40) << "warm at the horizon";
                    EXPECT_GT(b, r) << "blue above";
                    EXPECT_LT(land, 100);
                    break;
                case kMorning:
                    EXPECT_GT(b, r + 60) << "blue";
                    EXPECT_GT(light, 100);
                    EXPECT_GT(land, 110);
                    break;
                case kDusk:
                    EXPECT_LT(light, 90) << "dark above";
                    EXPECT_GT(hr, hb + 40) << "warm at the horizon";
                    EXPECT_LT(land, 70);
                    break;
                case kNight:
                    EXPECT_LT(light, 30);
                    EXPECT_LT((hr + hg + hb) / 3, 50);
                    EXPECT_LT(land, 30);
                    break;
                case kGrey:
                    EXPECT_LT(spread, 45) << "grey: " << r << ", " << g << ", " << b;
                    break;
            }
        }
    }
    for (size_t i = 0; i < skies.size(); ++i)
        for (size_t j = i + 1; j < skies.size(); ++j)
        {
            const bool same =
                std::string(cases[i].stem) == "MC1" && std::string(cases[j].stem) == "MC2";
            EXPECT_EQ(skies[i] == skies[j], same) << cases[i].stem << " and " << cases[j].stem;
        }
}

// Degrees the road turns (either way) in every 100.0 of it, start to finish.
double Turning(const datakit::StageRoad& road)
{
    double total = 0.0, last = 0.0;
    for (double z = datakit::kDemoRoadStart; z <= road.finish; z += 1.0)
    {
        const datakit::StagePoint p = road.CentreLine(z);
        const double heading = std::atan2(p.dx, p.dz);
        if (z > datakit::kDemoRoadStart)
            total += std::abs(heading - last);
        last = heading;
    }
    return total * 180.0 / 3.14159265358979 / (road.finish - datakit::kDemoRoadStart) * 100.0;
}

// From the road's lowest to its highest.
double Climb(const datakit::StageRoad& road)
{
    double low = 1e9, high = -1e9;
    for (double z = datakit::kDemoRoadStart; z <= road.End(); z += 2.0)
    {
        low = std::min(low, road.Height(z));
        high = std::max(high, road.Height(z));
    }
    return high - low;
}

// Each country's six stages, on average, as its conditions say: Australia's the longest and
// least twisty, Corsica's the twistiest, Greece's twisty, Monaco's climbing the most; each on
// its country's road and verge surfaces, which its height data and track carry; no two roads
// alike; the secret stages on roads of their own, of their kind's surfaces.
TEST(CountryStages, RoadsDifferAsTheirCountriesConditionsSay)
{
    struct Country
    {
        const char* code;
        uint16_t road, verge;
    };
    const Country countries[datakit::kCountries] = {
        {"NZ", 10, 20}, // dry grey gravel, dry grass
        {"GR", 17, 91}, // dusty rocky red gravel, dry rock
        {"MC", 0, 54},  // dry tarmac, light snow on grass
        {"AU", 16, 24}, // dry dusty red gravel, dry yellow grass
        {"SW", 52, 58}, // light snow on ice, packed deep snow
        {"CO", 2, 29},  // dusty tarmac, scrub
        {"IN", 46, 27}, // wet mud, thick wet grass
        {"UK", 47, 99}, // wet mud and gravel, mulch
    };
    struct Measure
    {
        int fewestRows = 1000, mostRows = 0;
        double turning = 0.0, climb = 0.0;
    };
    Measure measures[datakit::kCountries];
    std::set<std::vector<double>> shapes;
    const auto shapeOf = [](const datakit::StageRoad& road)
    {
        std::vector<double> shape;
        for (const datakit::RoadBend& bend : road.bends)
            shape.insert(shape.end(), {bend.amplitude, bend.wavelength, bend.phase});
        return shape;
    };
    const auto surfacesOf = [](const datakit::DemoStage& stage)
    {
        std::set<int> surfaces;
        for (const datakit::HeightTriangle& t : stage.ground.triangles)
            surfaces.insert(t.surface);
        for (const datakit::C3dShape& shape : stage.track.shapes)
            for (const datakit::C3dFace& face : shape.faces)
                surfaces.insert(face.surface);
        return surfaces;
    };
    for (int c = 0; c < datakit::kCountries; ++c)
    {
        SCOPED_TRACE(countries[c].code);
        EXPECT_STREQ(datakit::kCountryCodes[c], countries[c].code);
        for (int stage = 1; stage <= datakit::kCountryStages; ++stage)
        {
            SCOPED_TRACE(stage);
            const datakit::StageRoad road = datakit::CountryRoad(c, stage);
            Measure& m = measures[c];
            m.fewestRows = std::min(m.fewestRows, road.rows);
            m.mostRows = std::max(m.mostRows, road.rows);
            m.turning += Turning(road) / datakit::kCountryStages;
            m.climb += Climb(road) / datakit::kCountryStages;
            EXPECT_TRUE(shapes.insert(shapeOf(road)).second) << "a road of its own";
            EXPECT_EQ(road.roadSurface, countries[c].road);
            EXPECT_EQ(road.vergeSurface, countries[c].verge);
            if (stage == 2)
            {
                EXPECT_EQ(surfacesOf(datakit::MakeStage(road)),
                          (std::set<int>{countries[c].road, countries[c].verge}));
            }
        }
    }
    const int kNZ = 0, kGR = 1, kMC = 2, kAU = 3, kCO = 5;
    for (int c = 0; c < datakit::kCountries; ++c)
    {
        SCOPED_TRACE(countries[c].code);
        if (c != kAU)
        {
            EXPECT_GT(measures[kAU].fewestRows, measures[c].mostRows) << "Australia's longest";
            EXPECT_LT(measures[kAU].turning, measures[c].turning) << "Australia's fastest";
        }
        if (c != kCO)
        {
            EXPECT_GT(measures[kCO].turning, measures[c].turning) << "Corsica's twistiest";
        }
        if (c != kMC)
        {
            EXPECT_GT(measures[kMC].climb, measures[c].climb) << "Monaco's climbing most";
        }
    }
    EXPECT_GT(measures[kGR].turning, 1.5 * measures[kNZ].turning) << "Greece's twisty";
    for (int secret = 0; secret < datakit::kSecretStages; ++secret)
    {
        SCOPED_TRACE(datakit::kSecretNames[secret]);
        const datakit::StageRoad road = datakit::SecretRoad(secret);
        const datakit::RoadConditions& kind = datakit::SecretConditions(secret);
        EXPECT_TRUE(shapes.insert(shapeOf(road)).second) << "a road of its own";
        EXPECT_EQ(road.roadSurface, kind.roadSurface);
        EXPECT_EQ(road.vergeSurface, kind.vergeSurface);
    }
    EXPECT_THROW(datakit::CountryRoad(8, 1), datakit::Error);
    EXPECT_THROW(datakit::CountryRoad(1, 7), datakit::Error);
    EXPECT_THROW(datakit::SecretRoad(4), datakit::Error);
}

// Where a point lies across the road: its distance from the nearest point of the centre line,
// negative to the left of a car driving up the road.
double Across(const datakit::StageRoad& road, double x, double z)
{
    const auto distance = [&](double at) { return std::hypot(x - road.CentreX(at), z - at); };
    double best = z;
    for (double at = z - 12.0; at <= z + 12.0; at += 0.25)
        if (distance(at) < distance(best))
            best = at;
    double lo = best - 0.25, hi = best + 0.25;
    for (int i = 0; i < 60; ++i)
    {
        const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
        if (distance(a) < distance(b))
            hi = b;
        else
            lo = a;
    }
    const datakit::StagePoint c = road.CentreLine((lo + hi) / 2);
    const double side = (x - c.x) * c.dz - (z - c.z) * c.dx;
    return side < 0 ? -distance((lo + hi) / 2) : distance((lo + hi) / 2);
}

// Every drawn road stays on the grid, heads no more than its steepest across it and starts
// straight up it; its finish and seven splits lie along it in order on the cat's eyes' steps; and
// its stage follows it: the walls 6.5 either side, every line across it centred on it (the
// finish at its finish, the splits at its splits, each naming the cat's eye there), the cars'
// start on it facing along it, the cat's eyes on its centre line with the start's, the splits'
// and the finish's flagged, the reference times running up to its fast time at its finish, the
// cameras 8.0 beside it.
TEST(CountryStages, EveryStageFollowsItsRoad)
{
    std::vector<std::pair<std::string, datakit::StageRoad>> roads;
    for (int c = 0; c < datakit::kCountries; ++c)
        for (int stage = 1; stage <= datakit::kCountryStages; ++stage)
            roads.emplace_back(datakit::kCountryCodes[c] + std::to_string(stage),
                               datakit::CountryRoad(c, stage));
    for (int secret = 0; secret < datakit::kSecretStages; ++secret)
        roads.emplace_back(datakit::kSecretNames[secret], datakit::SecretRoad(secret));
    const double half = datakit::kDemoRoadHalfWidth;
    for (const auto& [name, road] : roads)
    {
        SCOPED_TRACE(name);
        for (double z = datakit::kDemoRoadStart; z <= road.End(); z += 1.0)
        {
            const datakit::StagePoint p = road.CentreLine(z);
            ASSERT_GE(p.x, 58.0 - 1e-6) << z;
            ASSERT_LE(p.x, 358.0 + 1e-6) << z;
            ASSERT_LE(std::abs(p.dx / p.dz), 0.75 + 1e-3) << z;
        }
        if (name != "NZ1")
        {
            EXPECT_LT(std::abs(road.CentreLine(road.StartZ()).dx), 1e-3) << "a straight start";
        }
        double last = 30.0;
        std::vector<double> timing(road.splits.begin(), road.splits.end());
        timing.push_back(road.finish);
        for (double at : timing)
        {
            EXPECT_GT(at, last);
            EXPECT_EQ(std::fmod(at - 30.0, 20.0), 0.0) << at;
            last = at;
        }
        EXPECT_LT(road.finish, road.End() - 30.0);

        const datakit::DemoStage stage = datakit::MakeStage(road);
        const std::vector<datakit::CatsEye> eyes = datakit::CatsEyesAlong(road);
        ASSERT_FALSE(eyes.empty());
        std::vector<double> splits, finishes;
        for (const datakit::TriggerLine& l : stage.lines)
        {
            const double mx = (l.ax + l.bx) / 2, mz = (l.az + l.bz) / 2;
            const bool across = std::abs(mx - road.CentreX(mz)) < 1e-6;
            if (l.type == datakit::kWall && !across)
            {
                EXPECT_NEAR(std::abs(Across(road, l.ax, l.az)), half + 2.0, 0.02) << l.az;
                EXPECT_NEAR(std::abs(Across(road, l.bx, l.bz)), half + 2.0, 0.02) << l.bz;
                continue;
            }
            EXPECT_TRUE(across) << int(l.type) << " at " << mz;
            if (l.type == datakit::kWall)
            {
                EXPECT_NEAR(mz, datakit::kDemoRoadStart, 1e-6) << "the wall across the start";
                continue;
            }
            EXPECT_NEAR(std::hypot(l.bx - l.ax, l.bz - l.az), 2 * (half + 1.0), 1e-6);
            if (l.type == datakit::kSplit)
            {
                splits.push_back(mz);
                ASSERT_GE(l.param, 0);
                ASSERT_LT(l.param, static_cast<int32_t>(eyes.size()));
                EXPECT_NEAR(eyes[l.param].z, mz, 1e-6) << "the split line names its cat's eye";
            }
            if (l.type == datakit::kFinish)
                finishes.push_back(mz);
        }
        ASSERT_EQ(splits.size(), static_cast<size_t>(datakit::kStageSplits));
        for (size_t i = 0; i < splits.size(); ++i)
            EXPECT_NEAR(splits[i], road.splits[i], 1e-6);
        ASSERT_EQ(finishes.size(), 1u);
        EXPECT_NEAR(finishes[0], road.finish, 1e-6);

        const std::vector<datakit::StartSet> sets = datakit::StartPositionsOn(road);
        ASSERT_EQ(sets.size(), 2u);
        for (size_t s = 0; s < sets.size(); ++s)
            for (const datakit::StartPosition& p : sets[s])
            {
                EXPECT_NEAR(std::abs(Across(road, p.x, p.z)), datakit::kDemoStartAcross, 0.01);
                EXPECT_NEAR(p.y, road.GroundHeight(p.x, p.z), 1e-9);
                const datakit::StagePoint c =
                    road.CentreLine(s == 0 ? road.StartZ() : road.ReverseStartZ());
                EXPECT_EQ(p.angles[1], s == 0 ? datakit::HeadingAngle(c.dx, c.dz)
                                              : datakit::HeadingAngle(-c.dx, -c.dz));
            }
        EXPECT_LT(sets[0][0].z, 30.0) << "forward from the start";
        EXPECT_GT(sets[1][0].z, road.finish) << "the reverse run from past the finish";

        std::vector<double> flagged;
        for (const datakit::CatsEye& e : eyes)
        {
            EXPECT_NEAR(e.x, road.CentreX(e.z), 1e-9);
            if (e.split)
                flagged.push_back(e.z);
        }
        std::vector<double> points = {datakit::kDemoCatsEyeFirstZ};
        points.insert(points.end(), road.splits.begin(), road.splits.end());
        points.push_back(road.finish);
        EXPECT_EQ(flagged, points);
        EXPECT_NEAR(eyes.back().z, road.finish, 1e-6);
        // The reference times: the demo road's pace over this road, from the start through the
        // splits to the finish.
        const datakit::CatsEyeTimes times = datakit::CatsEyeTimesFor(road, 1);
        const datakit::CatsEyeTimes demo = datakit::DemoCatsEyeTimes(1);
        EXPECT_NEAR(static_cast<double>(times.fast) / demo.fast,
                    (road.finish - road.StartZ()) / (datakit::kDemoFinishZ - road.StartZ()), 0.05);
        EXPECT_EQ(times.splits.front(), 0u);
        EXPECT_EQ(times.splits.back(), times.fast);
        for (size_t k = 1; k < times.splits.size(); ++k)
            EXPECT_GT(times.splits[k], times.splits[k - 1]) << k;
        for (const datakit::TrackCamera& camera : datakit::TrackCamerasAlong(road))
            EXPECT_NEAR(std::abs(Across(road, camera.x, camera.z)), 8.0, 0.02) << camera.z;
    }
}

} // namespace

namespace
{

// The barriers, rocks, buildings and stands a stage's roadside adds are drawn and nothing else:
// the height data, the lines and the scenery's actors (what the cars drive on, are stopped by
// and collide with) come out byte for byte as without them, and the track's blocks keep their
// ground and road, the roadside's faces after them. Along every piece of wall on either edge a
// barrier stands at least 1.0 above the ground within 1.6 beyond the wall's line, where a car
// is stopped, and nothing of the roadside stands on the near side of a wall's line.
TEST(CountryStages, TheRoadsideIsDrawnBehindTheWallsAndTheCarsReadNothingOfIt)
{
    std::vector<std::pair<std::string, datakit::StageRoad>> roads = {{"NZ1", datakit::DemoRoad()}};
    for (int c = 1; c < datakit::kCountries; ++c)
        roads.emplace_back(datakit::kCountryCodes[c] + std::string("1"),
                           datakit::CountryRoad(c, 1));
    TestEnv env;
    for (const auto& [name, road] : roads)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(road.roadside);
        datakit::StageRoad bare = road;
        bare.roadside = false;
        const datakit::DemoStage stage = datakit::MakeStage(road);
        const datakit::DemoStage plain = datakit::MakeStage(bare);
        const datakit::DemoStageFiles with =
            datakit::WriteStageFiles(env.Path(name + "/with"), name, stage, road);
        const datakit::DemoStageFiles without =
            datakit::WriteStageFiles(env.Path(name + "/without"), name, plain, bare);
        for (const auto& [a, b] : {std::pair{with.heights, without.heights},
                                   {with.lines, without.lines},
                                   {with.scenery, without.scenery},
                                   {with.shadows, without.shadows}})
            EXPECT_TRUE(datakit::ReadFileBytes(a) == datakit::ReadFileBytes(b)) << a.filename();

        // The roadside's vertices in the world, from each block's shape past the plain one's.
        ASSERT_EQ(stage.track.shapes.size(), plain.track.shapes.size());
        ASSERT_EQ(stage.track.objects.size(), plain.track.objects.size());
        std::vector<std::array<double, 3>> added;
        for (size_t i = 0; i < stage.track.shapes.size(); ++i)
        {
            const datakit::C3dShape& s = stage.track.shapes[i];
            const datakit::C3dShape& p = plain.track.shapes[i];
            ASSERT_GE(s.vertices.size(), p.vertices.size());
            ASSERT_GE(s.faces.size(), p.faces.size());
            for (size_t v = 0; v < p.vertices.size(); ++v)
                ASSERT_TRUE(s.vertices[v].x == p.vertices[v].x &&
                            s.vertices[v].y == p.vertices[v].y &&
                            s.vertices[v].z == p.vertices[v].z)
                    << "block " << i << " vertex " << v;
            for (size_t f = 0; f < p.faces.size(); ++f)
                ASSERT_TRUE(s.faces[f].vertices == p.faces[f].vertices) << "block " << i;
            const auto& m = stage.track.objects[i + 1].matrix;
            for (size_t v = p.vertices.size(); v < s.vertices.size(); ++v)
                added.push_back({s.vertices[v].x + m[3][0], s.vertices[v].y + m[3][1],
                                 s.vertices[v].z + m[3][2]});
        }
        ASSERT_FALSE(added.empty());
        int walls = 0;
        for (const datakit::TriggerLine& l : stage.lines)
        {
            const double mx = (l.ax + l.bx) / 2, mz = (l.az + l.bz) / 2;
            if (l.type != road.wallType || std::abs(mx - road.CentreX(mz)) < 1e-6)
                continue;
            ++walls;
            const double ground = road.GroundHeight(mx, mz);
            const double dx = l.bx - l.ax, dz = l.bz - l.az, len = std::hypot(dx, dz);
            double highest = -1e9;
            for (const auto& v : added)
            {
                // Beyond the line: away from the side it faces.
                const double towards = ((v[0] - l.ax) * dz - (v[2] - l.az) * dx) / len;
                if (std::hypot(v[0] - mx, v[2] - mz) < 1.6 && towards < 0.05)
                    highest = std::max(highest, v[1] - ground);
            }
            EXPECT_GE(highest, 1.0) << "no barrier behind the wall at " << mx << ", " << mz;
        }
        EXPECT_GT(walls, 100);
        // Each vertex near a piece of wall lies on its far side (the lines face the road).
        for (const auto& v : added)
        {
            double nearest = 1e9, beyond = 0.0;
            for (const datakit::TriggerLine& l : stage.lines)
            {
                if (l.type != road.wallType)
                    continue;
                const double dx = l.bx - l.ax, dz = l.bz - l.az, len = std::hypot(dx, dz);
                const double t = ((v[0] - l.ax) * dx + (v[2] - l.az) * dz) / (len * len);
                if (t < 0.0 || t > 1.0)
                    continue;
                // Towards the road's side of the line, positive.
                const double towards = ((v[0] - l.ax) * dz - (v[2] - l.az) * dx) / len;
                if (std::abs(towards) < nearest)
                    nearest = std::abs(towards), beyond = -towards;
            }
            if (nearest < 4.0)
            {
                ASSERT_GT(beyond, -0.05)
                    << "roadside at " << v[0] << ", " << v[2] << " on the near side of a wall";
            }
        }
    }
}

} // namespace
