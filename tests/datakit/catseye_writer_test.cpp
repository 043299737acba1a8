// The cat's eyes and the reference times: the demo installation's chain, split lines and times
// as the files hold them, and the commands that write both kinds of file from a list.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "tests/support/demo_install.h"
#include "tests/support/test_env.h"
#include "tools/datakit/file_io.h"
#include "tools/datakit/hud_writer.h"
#include "tools/datakit/install.h"
#include "tools/datakit/lines_writer.h"
#include "tools/datakit/stage_writer.h"

namespace
{

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// An installed file's data as the game's loader reads it.
Bytes InstalledBytes(const fs::path& file)
{
    const std::string data = ReadDataFile(file.string());
    return Bytes(data.begin(), data.end());
}

uint32_t U32(const Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

double Fixed(const Bytes& b, size_t at)
{
    return static_cast<int32_t>(U32(b, at)) / 65536.0;
}

// The header's fields in file order: fast, slow, nine splits, reserved, middle.
struct TimesFile
{
    uint32_t fast, slow, reserved, mid;
    uint32_t splits[datakit::kCatsEyeSplitTimes];
};

TimesFile ReadTimes(const Bytes& b)
{
    TimesFile t{U32(b, 0), U32(b, 4), U32(b, 44), U32(b, 48), {}};
    for (int k = 0; k < datakit::kCatsEyeSplitTimes; ++k)
        t.splits[k] = U32(b, 8 + 4 * k);
    return t;
}

// The demo installation's NZ1: the chain's split points are its first cat's eye, seven evenly
// spaced up the road and its last; the trigger file's split lines cross the road at the seven,
// each naming the cat's eye there; the three reference-times files run from the start to the
// fast time at the finish, in the road's proportions after a standing start, easier to harder.
// The super special stage's files are the same times.
TEST(DemoCatsEyes, TheInstallationsChainSplitLinesAndTimesAgree)
{
    TestEnv env;
    // A copy of the test run's installation, which is what datakit::InstallDemoForTests writes.
    const datakit::InstallSummary summary = InstallDemoCopy(env.Path("demo"));
    const fs::path dir = summary.root / "disc" / "game" / "NZ" / "1";

    const Bytes chain = InstalledBytes(dir / "NZ1.cat");
    ASSERT_EQ(chain.size() % datakit::kCatsEyeRecordSize, 0u);
    const size_t n = chain.size() / datakit::kCatsEyeRecordSize;
    ASSERT_GT(n, 9u);
    std::vector<size_t> flagged;
    double lastZ = -1.0;
    for (size_t i = 0; i < n; ++i)
    {
        const size_t at = i * datakit::kCatsEyeRecordSize;
        const double z = Fixed(chain, at + 8);
        EXPECT_GT(z, lastZ) << "up the road, record " << i;
        lastZ = z;
        EXPECT_EQ(chain[at + 26] | chain[at + 27] << 8, static_cast<int>(i)) << "in order";
        if (chain[at + 24] != 0)
            flagged.push_back(i);
    }
    ASSERT_EQ(flagged.size(), 2u + datakit::kStageSplits);
    EXPECT_EQ(flagged.front(), 0u) << "the start";
    EXPECT_EQ(flagged.back(), n - 1) << "the finish";
    const auto zOf = [&](size_t i) { return Fixed(chain, i * datakit::kCatsEyeRecordSize + 8); };
    EXPECT_NEAR(zOf(n - 1), datakit::kDemoFinishZ, 1e-4);
    const double even = (zOf(n - 1) - zOf(0)) / (datakit::kStageSplits + 1);
    for (size_t k = 1; k < flagged.size(); ++k)
        EXPECT_NEAR(zOf(flagged[k]) - zOf(flagged[k - 1]), even, datakit::kDemoCatsEyeStep)
            << "split " << k << " evenly spaced";

    // The split lines, each stored once for every track block it crosses.
    const Bytes lines = InstalledBytes(dir / "NZ1.dat");
    ASSERT_EQ(lines.size() % datakit::kTriggerRecordSize, 0u);
    std::vector<std::pair<double, uint32_t>> splitLines; // z, the cat's eye named
    for (size_t at = 0; at < lines.size(); at += datakit::kTriggerRecordSize)
    {
        if (lines[at + 44] != datakit::kSplit)
            continue;
        const double z = (Fixed(lines, at + 8) + Fixed(lines, at + 20)) / 2;
        if (splitLines.empty() || std::abs(splitLines.back().first - z) > 1e-3)
            splitLines.emplace_back(z, U32(lines, at + 36));
        else
            EXPECT_EQ(U32(lines, at + 36), splitLines.back().second) << "the copies agree";
    }
    ASSERT_EQ(splitLines.size(), static_cast<size_t>(datakit::kStageSplits));
    for (int k = 0; k < datakit::kStageSplits; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_EQ(splitLines[k].second, flagged[k + 1]) << "the cat's eye at the line";
        EXPECT_NEAR(splitLines[k].first, zOf(flagged[k + 1]), 1e-3);
    }

    // The share of the road's length from the cars' start to each split point.
    const datakit::StageRoad& road = datakit::DemoRoad();
    const auto length = [&](double to)
    {
        double total = 0.0;
        for (double z = road.StartZ(); z < to; z += 0.25)
        {
            const datakit::StagePoint a = road.CentreLine(z), b = road.CentreLine(z + 0.25);
            total += std::hypot(b.x - a.x, b.z - a.z);
        }
        return total;
    };
    uint32_t easier = UINT32_MAX;
    for (int d = 0; d < datakit::kCatsEyeDifficulties; ++d)
    {
        SCOPED_TRACE(d);
        const std::string name = std::string("NZ1") + "nie"[d] + ".cjp";
        const Bytes bytes = InstalledBytes(dir / name);
        ASSERT_EQ(bytes.size(), datakit::kCatsEyeTimesSize);
        const TimesFile t = ReadTimes(bytes);
        EXPECT_LT(t.fast, easier) << "each difficulty faster than the one before";
        easier = t.fast;
        EXPECT_GT(t.fast, 5000u);
        EXPECT_NEAR(t.mid, 1.35 * t.fast, 1.0);
        EXPECT_NEAR(t.slow, 1.8 * t.fast, 1.0);
        EXPECT_EQ(t.reserved, 0u);
        EXPECT_EQ(t.splits[0], 0u) << "the start";
        EXPECT_EQ(t.splits[8], t.fast) << "the finish";
        for (int k = 1; k < datakit::kCatsEyeSplitTimes - 1; ++k)
        {
            EXPECT_GT(t.splits[k], t.splits[k - 1]) << k;
            // A standing start, then the fast time's share of the road from the start.
            const double share = length(zOf(flagged[k])) / length(zOf(n - 1));
            const double start = datakit::kStandingStartTime;
            EXPECT_NEAR(t.splits[k], start + share * (t.fast - start), 0.002 * t.fast) << k;
        }
        EXPECT_EQ(InstalledBytes(summary.root / "disc" / "game" / "NZ" / "7" /
                                 (std::string("NZ7") + "nie"[d] + ".cjp")),
                  bytes)
            << "the super special stage's";
    }
}

TEST(CatsEyeTimesWriter, StoresTheHeaderInFileOrder)
{
    datakit::CatsEyeTimes times;
    times.fast = 1;
    times.slow = 0xFFFFFFFFu;
    times.mid = 3;
    times.splits = {10, 11, 12, 13, 14, 15, 16, 17, 18};
    const Bytes b = datakit::FormatCatsEyeTimes(times);
    ASSERT_EQ(b.size(), 52u);
    const TimesFile t = ReadTimes(b);
    EXPECT_EQ(t.fast, 1u);
    EXPECT_EQ(t.slow, 0xFFFFFFFFu);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(t.splits[k], 10u + k);
    EXPECT_EQ(t.reserved, 0u);
    EXPECT_EQ(t.mid, 3u) << "after the reserved word";
}

int RunCommand(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

datakit::CatsEye Eye(double x, double z, double dx, double dz, bool split, bool noPlace,
                     uint16_t order)
{
    datakit::CatsEye e;
    e.x = x;
    e.z = z;
    e.dirX = dx;
    e.dirZ = dz;
    e.split = split;
    e.noPlace = noPlace;
    e.order = order;
    return e;
}

// The cats and cjp commands write what the writers would from the list, and refuse a list
// that does not make a file with status 2, writing nothing.
TEST(DatakitCommand, WritesCatsEyesAndReferenceTimesFromAList)
{
    TestEnv env;
    const std::string kit = std::string("'") + DATAKIT_BINARY + "'";
    const std::string out = env.Path("out");
    datakit::CatsEyeTimes times;
    times.fast = 6000;
    times.slow = 4294967295u;
    times.mid = 0;
    times.splits = {0, 1, 2, 3, 4, 5, 6, 7, 6000};
    const struct
    {
        const char* name;
        std::string arguments;
        Bytes want;
    } good[] = {
        {"a chain facing each next row, the last as the one before",
         "cats OUT '0,0,1,0; 3,4,0,1;3,8,0,0'",
         datakit::FormatCatsEyes({Eye(0, 0, 0.6, 0.8, true, false, 0),
                                  Eye(3, 4, 0, 1, false, true, 1),
                                  Eye(3, 8, 0, 1, false, false, 2)})},
        {"rows on lines, a blank one and a parting at the end left out",
         "cats OUT '-1.5,2,0,0\n\n-1.5,-2,1,1;'",
         datakit::FormatCatsEyes(
             {Eye(-1.5, 2, 0, -1, false, false, 0), Eye(-1.5, -2, 0, -1, true, true, 1)})},
        {"a lone cat's eye faces up z", "cats OUT 32767,-32768,0,0",
         datakit::FormatCatsEyes({Eye(32767, -32768, 0, 1, false, false, 0)})},
        {"reference times", "cjp OUT 6000,4294967295,0,0,1,2,3,4,5,6,7,6000",
         datakit::FormatCatsEyeTimes(times)},
    };
    for (const auto& c : good)
    {
        SCOPED_TRACE(c.name);
        std::string command = c.arguments;
        command.replace(command.find("OUT"), 3, "'" + out + "'");
        fs::remove(out);
        ASSERT_EQ(RunCommand(kit + " " + command + " > /dev/null"), 0) << command;
        EXPECT_EQ(datakit::ReadFileBytes(out), c.want);
    }

    fs::remove(out);
    for (const std::string bad : {
             "cats",
             "cats OUT",
             "cats OUT ''",
             "cats OUT ' ; '",
             "cats OUT 1,2,0,0 3,4,0,0",
             "cats OUT 1,2,0",
             "cats OUT 1,2,0,0,0",
             "cats OUT 1,2,2,0",
             "cats OUT 1,2,0,-1",
             "cats OUT 1,x,0,0",
             "cats OUT '1,2,0,0;1,2,0,0'",
             "cats OUT 32768,0,0,0",
             "cats OUT '0,0,0,0;0,-32768.01,0,0'",
             "cjp",
             "cjp OUT",
             "cjp OUT 1,2,3,4,5,6,7,8,9,10,11",
             "cjp OUT 1,2,3,4,5,6,7,8,9,10,11,12,13",
             "cjp OUT 1,2,3,4,5,6,7,8,9,10,11,-1",
             "cjp OUT 1,2,3,4,5,6,7,8,9,10,11,4294967296",
             "cjp OUT 1,2,3,4,5,6,7,8,9,10,11,1.5",
             "cjp OUT 1,2,3,4,5,6,7,8,9,10,,12",
             "cjp OUT 1,2,3,4,5,6,7,8,9,10,11,12 extra",
         })
    {
        std::string command = bad;
        if (const size_t at = command.find("OUT"); at != std::string::npos)
            command.replace(at, 3, "'" + out + "'");
        EXPECT_EQ(RunCommand(kit + " " + command + " > /dev/null 2>&1"), 2) << bad;
        EXPECT_FALSE(fs::exists(out)) << bad;
    }
}

} // namespace
