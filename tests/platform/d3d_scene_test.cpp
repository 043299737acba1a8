// The benchmark scenes (a game-like frame of many small indexed calls with a texture change
// before each, and the reference scene) drawn with the drawing shared among threads: the target
// and the Z buffer come out byte for byte as one thread draws them; and drawn on one thread,
// they come out as the golden checksums say (DEZOR_UPDATE_GOLDEN=1 rewrites them), so that
// the span stages of every instruction set draw the same bytes on their full 640x480 spans.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_env.h"
#include "tools/bench/bench_scene.h"

namespace
{

struct Drawn
{
    std::vector<uint32_t> target;
    std::vector<uint16_t> depths;
};

Drawn DrawOn(int threads, const bench::Scene& scene, bench::Variant variant)
{
    const SavedVariable saved("DEZOR_RASTER_THREADS");
    setenv("DEZOR_RASTER_THREADS", std::to_string(threads).c_str(), 1);
    bench::OurDevice device;
    EXPECT_TRUE(device.Ok());
    if (!device.Ok())
        return {};
    device.LoadTextures(scene.textures);
    device.SetVariant(variant);
    // Two frames, so that the second starts from a target the first drew on.
    for (int frame = 0; frame < 2; ++frame)
    {
        device.Clear();
        device.BeginScene();
        device.Draw(scene);
        device.EndScene();
    }
    return {device.Snapshot(), device.Depths()};
}

TEST(D3dSceneTest, BenchmarkScenesComeOutTheSameOnAnyNumberOfThreads)
{
    const struct
    {
        const char* name;
        bench::Scene scene;
    } scenes[] = {{"game frame", bench::BuildGameFrame()},
                  {"reference", bench::BuildReferenceScene()}};
    for (const auto& s : scenes)
        for (bench::Variant variant :
             {bench::Variant::Plain, bench::Variant::Fog, bench::Variant::Alpha})
        {
            SCOPED_TRACE(std::string(s.name) + ", " + bench::VariantName(variant));
            const Drawn one = DrawOn(1, s.scene, variant);
            ASSERT_FALSE(one.target.empty());
            for (int threads : {2, 3, 8})
            {
                SCOPED_TRACE(threads);
                const Drawn shared = DrawOn(threads, s.scene, variant);
                EXPECT_TRUE(shared.target == one.target) << "target";
                EXPECT_TRUE(shared.depths == one.depths) << "Z";
            }
        }
}

// FNV-1a over the bytes of both buffers, as 16 hex digits.
std::string Checksum(const Drawn& d)
{
    uint64_t h = 0xcbf29ce484222325u;
    auto add = [&h](const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ b[i]) * 0x100000001b3u;
    };
    add(d.target.data(), d.target.size() * sizeof d.target[0]);
    add(d.depths.data(), d.depths.size() * sizeof d.depths[0]);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

TEST(D3dSceneTest, BenchmarkScenesComeOutAsTheirGoldenChecksums)
{
    const std::string path = std::string(DEZOR_GOLDEN_DIR) + "/bench_scenes.txt";
    const char* update = std::getenv("DEZOR_UPDATE_GOLDEN");
    const bool updating = update != nullptr && std::string(update) == "1";
    std::map<std::string, std::string> golden;
    {
        std::ifstream in(path);
        ASSERT_TRUE(in || updating)
            << "no golden checksums " << path << " (DEZOR_UPDATE_GOLDEN=1 writes them)";
        std::string name, sum;
        while (in >> name >> sum)
            golden[name] = sum;
    }
    const struct
    {
        const char* name;
        bench::Scene scene;
    } scenes[] = {{"game-frame", bench::BuildGameFrame()},
                  {"reference", bench::BuildReferenceScene()}};
    std::ostringstream written;
    for (const auto& s : scenes)
        for (bench::Variant variant :
             {bench::Variant::Plain, bench::Variant::Fog, bench::Variant::Alpha})
        {
            const std::string name = std::string(s.name) + "/" + bench::VariantName(variant);
            const std::string sum = Checksum(DrawOn(1, s.scene, variant));
            written << name << " " << sum << "\n";
            if (!updating)
            {
                EXPECT_EQ(sum, golden[name]) << name;
            }
        }
    if (updating)
    {
        std::ofstream(path) << written.str();
        std::fprintf(stderr, "wrote golden checksums %s\n", path.c_str());
    }
}

} // namespace
