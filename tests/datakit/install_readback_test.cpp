// The demo installation read back as the game reads it: its data files, most of them stored
// gzip-compressed in the DKPR wrapper, through the engine's loader.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/common/dk_heap.h"
#include "engine/pc/core/dk_file.h"
#include "tests/support/demo_install.h"
#include "tests/support/test_env.h"
#include "tools/datakit/c3d_writer.h"
#include "tools/datakit/car_writer.h"
#include "tools/datakit/dkpr_writer.h"
#include "tools/datakit/file_io.h"
#include "tools/datakit/height_writer.h"
#include "tools/datakit/image_writer.h"
#include "tools/datakit/lines_writer.h"
#include "tools/datakit/stage_files_writer.h"
#include "tools/datakit/stage_writer.h"

namespace fs = std::filesystem;

namespace
{

// The game's temporary heap, which takes the DK3D files whole.
constexpr uint32_t kTemporaryHeap = 3145728;
constexpr uint32_t kMainHeap = 16 * 1024 * 1024;

bool Gzipped(const std::vector<uint8_t>& stored)
{
    return stored.size() >= 2 && stored[0] == 0x1F && stored[1] == 0x8B;
}

size_t Blocks(size_t bytes)
{
    return (bytes + datakit::kDiskBlock - 1) / datakit::kDiskBlock;
}

class InstallReadBackTest : public testing::Test
{
protected:
    void SetUp() override
    {
        DkResetDataPathsForTests();
        DkTempHeapInit(kTemporaryHeap);
        DkHeapInit(kMainHeap);
        summary = InstallDemoCopy(fs::path(env.DriveC()) / "inst");
    }
    void TearDown() override
    {
        testing::internal::CaptureStderr();
        DkCallAllDestructors();
        testing::internal::GetCapturedStderr();
        DkResetDataPathsForTests();
    }

    // The data the game's loader returns for the installation's file, or nothing when it fails.
    std::optional<std::vector<uint8_t>> Load(const fs::path& file)
    {
        std::string name = "c:\\" + fs::relative(file, env.DriveC()).string();
        for (char& ch : name)
            if (ch == '/')
                ch = '\\';
        DkHeapReset();
        testing::internal::CaptureStderr();
        const auto* data =
            static_cast<const uint8_t*>(DkMallocLoadFile(name.c_str(), DKLF_AS_GIVEN));
        const std::string reports = testing::internal::GetCapturedStderr();
        EXPECT_EQ(reports, "") << name;
        if (data == nullptr)
            return std::nullopt;
        return std::vector<uint8_t>(data, data + DkGetLastFileSize());
    }

    TestEnv env;
    datakit::InstallSummary summary;
};

// The sky of a country's stage.
datakit::SkyCover Sky(int country, int stage)
{
    return datakit::SkyCoverOf(datakit::CountryStageConditions(country, stage));
}

} // namespace

// The stages' files, the loading pictures and a car read back as the writers made them, each
// stored compressed and smaller than its data: the demo stage's own, its copy in the seventh
// stage's folder (written once and stored again), an attract stage's copy of it, a school
// lesson's, and a car's.
TEST_F(InstallReadBackTest, TheStagesFilesAndModelsLoadAsTheWritersMadeThem)
{
    const datakit::DemoStage demo = datakit::MakeStage(datakit::DemoRoad());
    datakit::HeightGridOptions heights;
    heights.leafLimit = datakit::DemoRoad().heightLeafLimit;
    const std::vector<uint8_t> track = datakit::FormatC3d(demo.track);
    const std::vector<uint8_t> ground = datakit::FormatHeightData(demo.ground, heights);
    const std::vector<uint8_t> lines = datakit::FormatTriggerFile(demo.lines, demo.blocks);
    struct Case
    {
        const char* file; // under the installation's root
        std::function<std::vector<uint8_t>()> data;
    };
    const Case cases[] = {
        {"disc/game/NZ/1/NZ1.c3d", [&] { return track; }},
        {"disc/game/NZ/1/NZ1.obj", [&] { return datakit::FormatC3d(demo.scenery); }},
        {"disc/game/NZ/1/NZ1.sht", [&] { return datakit::FormatC3d(demo.shadows); }},
        {"disc/game/NZ/1/NZ1.hzn",
         [&] { return datakit::FormatC3d(datakit::HorizonScene(Sky(0, 1))); }},
        {"disc/game/NZ/1/NZ1.hpc", [&] { return ground; }},
        {"disc/game/NZ/1/NZ1.dat", [&] { return lines; }},
        {"disc/game/NZ/1/NZ1.LOA",
         [] { return datakit::FormatBmp(datakit::LoadingBackground(640, 480, Sky(0, 1))); }},
        {"disc/game/NZ/1/NZ1.LOL",
         [] { return datakit::FormatBmp(datakit::LoadingBackground(320, 240, Sky(0, 1))); }},
        {"disc/game/NZ/7/NZ7.c3d", [&] { return track; }},
        {"disc/game/NZ/7/NZ7.hpc", [&] { return ground; }},
        {"disc/game/IN/3/IN3.hpc", [&] { return ground; }},
        {"disc/game/IN/3/IN3.LOA",
         [] { return datakit::FormatBmp(datakit::LoadingBackground(640, 480, Sky(6, 3))); }},
        {"c/Dezor/OBJECTS/CARS/ORI/ORIDAY.C3D",
         [] { return datakit::FormatC3d(datakit::RallyCar(0, datakit::C3dCarParts::Full)); }},
        {"c/Dezor/OBJECTS/CARS/ORI/ORINIGHT.C3D",
         [] { return datakit::FormatC3d(datakit::RallyCar(0, datakit::C3dCarParts::Full)); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const fs::path file = summary.root / c.file;
        const std::vector<uint8_t> expected = c.data();
        const std::optional<std::vector<uint8_t>> loaded = Load(file);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_TRUE(*loaded == expected) << loaded->size() << " bytes, not " << expected.size();
        const std::vector<uint8_t> stored = datakit::ReadFileBytes(file);
        EXPECT_TRUE(Gzipped(stored));
        EXPECT_LT(stored.size(), expected.size());
    }
}

// Every compressed file of the installation loads, and takes fewer blocks than its data; the
// files whose readers take them as they are (the streamed music, the movies, the palettes, the
// registry file) are plain.
TEST_F(InstallReadBackTest, EveryCompressedFileLoadsAndSavesRoomAndTheOthersArePlain)
{
    size_t packed = 0;
    for (const fs::path& file : summary.files)
    {
        SCOPED_TRACE(file.string());
        const std::vector<uint8_t> stored = datakit::ReadFileBytes(file);
        const std::string relative = fs::relative(file, summary.root).string();
        const std::string extension = file.extension().string();
        const bool readAsItIs = relative.starts_with("disc/music/") ||
                                relative.starts_with("disc/movies/") || extension == ".pal" ||
                                extension == ".avi" || extension == ".ini";
        if (readAsItIs)
        {
            EXPECT_FALSE(Gzipped(stored));
            continue;
        }
        if (!Gzipped(stored) || relative.starts_with("disc/game/language/"))
            continue;
        ++packed;
        const std::optional<std::vector<uint8_t>> loaded = Load(file);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_LT(Blocks(stored.size()), Blocks(loaded->size()));
    }
    EXPECT_GT(packed, 0u);
}
