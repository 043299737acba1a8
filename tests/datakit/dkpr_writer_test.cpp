/*
 * Checks the data kit's file framing and storage: DkprWrap puts a "DKPR" tag and a 4-byte
 * little-endian length before the bytes, Gzip compresses at a zlib level, and WriteDkprFile stores
 * the wrapper plain or gzipped. StoredDataFile decides what a data file becomes on disk from the
 * CompressedDataFiles object currently alive. WriteDataFile, RepeatedDataFile::Write and
 * WriteDataFiles are each checked against it. Nested CompressedDataFiles objects replace the level
 * while they live, and the outer level returns when the inner one is destroyed.
 */
#include "tools/datakit/dkpr_writer.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/mman.h>

#include <gtest/gtest.h>

#include "tests/datakit/gunzip.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using datakit::DkprWrap;
using datakit::Gzip;

namespace
{

// Bytes that deflate cannot shrink, so the compressed stream spans many output chunks.
std::vector<uint8_t> Noise(size_t n)
{
    std::vector<uint8_t> v(n);
    // A fixed seed makes every run produce the same bytes, so a failure can be repeated.
    uint32_t x = 12345;
    for (auto& b : v)
    {
        x = x * 1103515245u + 12345u;
        // The top byte is kept because the low bits of a power-of-two linear congruential
        // generator repeat over short periods.
        b = static_cast<uint8_t>(x >> 24);
    }
    return v;
}

std::vector<uint8_t> ReadBytes(const fs::path& p)
{
    return BytesOf(ReadWholeFile(p.string()));
}

size_t EntriesIn(const fs::path& dir)
{
    // Counts only the directory's direct entries, files and folders alike.
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

} // namespace

TEST(DkprWrap, SmallDataByteForByte)
{
    // Three data bytes give the length bytes 03 00 00 00, which come straight after the tag and
    // before the data.
    std::vector<uint8_t> expected = {'D', 'K', 'P', 'R', 3, 0, 0, 0, 'a', 'b', 'c'};
    EXPECT_EQ(DkprWrap(BytesOf("abc")), expected);
    EXPECT_EQ(DkprWrap({}), (std::vector<uint8_t>{'D', 'K', 'P', 'R', 0, 0, 0, 0}));
}

TEST(DkprWrap, LengthIsLittleEndianInEveryByte)
{
    // Four distinct non-zero length bytes show both the order and every shift.
    const size_t n = 0x01020304;
    // 0x01020304 bytes is about 16.9 MB, large enough to set a distinct non-zero value in every
    // length byte.
    std::vector<uint8_t> data = Noise(n);
    std::vector<uint8_t> out = DkprWrap(data);
    ASSERT_EQ(out.size(), 8 + n);
    // Low byte first: 0x01020304 is stored as 04 03 02 01.
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 4, out.begin() + 8),
              (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01}));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin() + 8));
}

TEST(DkprWrap, RefusesLengthsTheReaderCannotTake)
{
    TestEnv env;
    // Both the largest 32-bit value and the first value beyond 32 bits must throw, so the limit
    // lies below 0xFFFFFFFF.
    for (size_t n : {size_t{0xFFFFFFFFu}, size_t{0x100000000u}})
    {
        SCOPED_TRACE(n);
        // Address space only: touching it would fault, so the check must come first.
        void* p = mmap(nullptr, n, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(p, MAP_FAILED);
        std::span<const uint8_t> huge(static_cast<const uint8_t*>(p), n);
        EXPECT_THROW(DkprWrap(huge), datakit::Error);
        EXPECT_THROW(datakit::WriteDkprFile(env.Path("huge.dat"), huge, false), datakit::Error);
        EXPECT_THROW(datakit::WriteDkprFile(env.Path("huge.dat"), huge, true), datakit::Error);
        // Neither write may leave even a partial file when it refuses the size.
        EXPECT_FALSE(FileExists(env.Path("huge.dat")));
        munmap(p, n);
    }
}

TEST(Gzip, InflatesToTheInputAtEveryLevel)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> data;
    };
    const Case cases[] = {
        {"empty", {}},
        {"text", BytesOf("the quick brown fox")},
        {"incompressible 300 KB", Noise(300 * 1024)},
        {"repetitive 1 MB", std::vector<uint8_t>(1 << 20, 'x')},
    };
    for (const Case& c : cases)
        for (int level : {-1, 0, 1, 9})
        {
            SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level));
            std::vector<uint8_t> gz = Gzip(c.data, level);
            // The smallest gzip stream is 18 bytes: a 10-byte header and an 8-byte trailer holding
            // the CRC-32 and the size.
            ASSERT_GE(gz.size(), 18u);
            EXPECT_EQ(gz[0], 0x1F);
            EXPECT_EQ(gz[1], 0x8B);
            EXPECT_EQ(gz[2], 8) << "deflate";
            EXPECT_EQ(Gunzip(gz), c.data);
        }
}

TEST(Gzip, RefusesLevelsZlibDoesNotHave)
{
    // -2 and 10 lie one step outside zlib's range of -1 to 9.
    for (int level : {-2, 10})
        EXPECT_THROW(Gzip(BytesOf("x"), level), datakit::Error) << level;
}

TEST(WriteDkprFile, BothStoredFormsHoldTheWrapper)
{
    TestEnv env;
    const std::vector<uint8_t> data = Noise(70000);
    const fs::path plain = env.Path("plain.dat");
    const fs::path packed = env.Path("packed.dat");
    // The old file is 100,000 bytes, longer than the 70,008-byte wrapper, so any leftover tail
    // would show that the write did not replace the whole file.
    WriteWholeFile(plain.string(), std::string(100000, 'o'));

    datakit::WriteDkprFile(plain, data, false);
    datakit::WriteDkprFile(packed, data, true);

    EXPECT_EQ(ReadBytes(plain), DkprWrap(data));
    EXPECT_EQ(Gunzip(ReadBytes(packed)), DkprWrap(data));
}

TEST(WriteDkprFile, FailureNamesThePathAndLeavesNothing)
{
    TestEnv env;
    const fs::path dir = env.Path("out");
    fs::create_directories(dir);
    try
    {
        // The folder "missing" does not exist, so the write fails, and the error message must name
        // the path.
        datakit::WriteDkprFile(dir / "missing" / "x.dat", BytesOf("abc"), true);
        FAIL() << "no error";
    }
    catch (const datakit::Error& e)
    {
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
    }
    // A directory where the file should go: the rename fails after the temporary was written.
    fs::create_directories(dir / "taken.dat" / "inside");
    EXPECT_THROW(datakit::WriteDkprFile(dir / "taken.dat", BytesOf("abc"), false), datakit::Error);
    // Only the "taken.dat" folder may remain in the directory.
    EXPECT_EQ(EntriesIn(dir), 1u) << "temporary file left behind";
}

namespace
{

// Text of many different words, which the levels of deflate compress differently.
std::vector<uint8_t> Words(size_t n)
{
    std::string text;
    for (uint32_t i = 0; text.size() < n; ++i)
        text += std::to_string(i * i % 9973) + (i % 7 == 0 ? "\n" : " ");
    text.resize(n);
    return BytesOf(text);
}

size_t Blocks(size_t bytes)
{
    // Rounds up: kDiskBlock + 1 bytes take 2 blocks, and 0 bytes take 0 blocks.
    return (bytes + datakit::kDiskBlock - 1) / datakit::kDiskBlock;
}

bool Gzipped(const std::vector<uint8_t>& stored)
{
    return stored.size() >= 2 && stored[0] == 0x1F && stored[1] == 0x8B;
}

} // namespace

// Inside an installation a data file larger than a block is stored as the wrapper in one gzip
// stream when that takes fewer blocks; a small file, one deflate cannot shrink by a block, and
// every file outside an installation stay as they are.
TEST(DataFile, StoredCompressedOnlyInAnInstallationAndWhereItSavesABlock)
{
    TestEnv env;
    struct Case
    {
        const char* name;
        std::vector<uint8_t> data;
        bool installing;
        bool packed;
    };
    const Case cases[] = {
        {"empty", {}, true, false},
        {"one block", std::vector<uint8_t>(datakit::kDiskBlock, 'x'), true, false},
        {"a byte over a block", std::vector<uint8_t>(datakit::kDiskBlock + 1, 'x'), true, true},
        {"noise over a block", Noise(datakit::kDiskBlock + 1), true, false},
        {"noise of 300 KB", Noise(300 * 1024), true, false},
        {"text of 300 KB", Words(300 * 1024), true, true},
        {"text of 300 KB, no installation", Words(300 * 1024), false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The optional is declared inside the loop, so each case's installation ends before the
        // next case starts.
        std::optional<datakit::CompressedDataFiles> installing;
        if (c.installing)
            installing.emplace(4);
        // Computed under the same level that WriteDataFile sees in the next steps.
        const std::vector<uint8_t> stored = datakit::StoredDataFile(c.data);
        const fs::path file = env.Path("data.bin");
        datakit::WriteDataFile(file, c.data);
        EXPECT_EQ(ReadBytes(file), stored);
        ASSERT_EQ(Gzipped(stored), c.packed);
        if (c.packed)
        {
            EXPECT_EQ(Gunzip(stored), DkprWrap(c.data));
            // For example, kDiskBlock + 1 bytes of 'x' take 2 blocks plain, and their gzipped
            // wrapper fits in 1 block.
            EXPECT_LT(Blocks(stored.size()), Blocks(c.data.size()));
        }
        else
            EXPECT_EQ(stored, c.data);
    }
}

TEST(DataFile, EachInstallationCompressesAtItsLevelAndEndsWithIt)
{
    const std::vector<uint8_t> data = Words(200 * 1024);
    // Unlike Gzip, an installation refuses level 0 as well as 10.
    EXPECT_THROW(datakit::CompressedDataFiles(0), datakit::Error);
    EXPECT_THROW(datakit::CompressedDataFiles(10), datakit::Error);
    {
        const datakit::CompressedDataFiles outer(9);
        const std::vector<uint8_t> best = datakit::StoredDataFile(data);
        {
            const datakit::CompressedDataFiles inner(1);
            const std::vector<uint8_t> fast = datakit::StoredDataFile(data);
            EXPECT_EQ(Gunzip(fast), DkprWrap(data));
            EXPECT_GT(fast.size(), best.size()) << "level 1 packs less tightly than level 9";
        }
        // When the inner object is destroyed, level 9 applies again, so the output must match the
        // first result byte for byte.
        EXPECT_EQ(datakit::StoredDataFile(data), best) << "the outer level is back";
    }
    EXPECT_EQ(datakit::StoredDataFile(data), data) << "plain again after the installation";
}

// A file written to many places stores what WriteDataFile stores, at whatever level is in force
// each time, from several threads at once.
TEST(DataFile, ARepeatedFileStoresWhatWriteDataFileStores)
{
    TestEnv env;
    // The data is held once, and each Write stores it at whatever level is in force at the time of
    // that call.
    const datakit::RepeatedDataFile repeated(Words(100 * 1024));
    const auto check = [&](const char* what)
    {
        SCOPED_TRACE(what);
        const std::vector<uint8_t> expected = datakit::StoredDataFile(repeated.Data());
        std::vector<fs::path> paths;
        for (int k = 0; k < 8; ++k)
            paths.push_back(env.Path("copy" + std::to_string(k) + ".bin"));
        // Each of the 8 indices names its own path, so the threads never write the same file.
        datakit::ShareAmongWriters(paths.size(), [&](size_t k) { repeated.Write(paths[k]); });
        for (const fs::path& path : paths)
            EXPECT_EQ(ReadBytes(path), expected) << path;
    };
    check("outside an installation");
    {
        const datakit::CompressedDataFiles installing(1);
        check("at level 1");
    }
    {
        const datakit::CompressedDataFiles installing(6);
        check("at level 6");
    }
}

// The batch writer stores each of its files as WriteDataFile does.
TEST(DataFile, ABatchStoresEachFileAsWriteDataFileDoes)
{
    TestEnv env;
    const std::vector<uint8_t> contents[] = {Words(50 * 1024), Noise(50 * 1024), BytesOf("small")};
    const datakit::CompressedDataFiles installing(4);
    std::vector<datakit::FileToWrite> files;
    for (size_t k = 0; k < std::size(contents); ++k)
        files.push_back({env.Path("batch" + std::to_string(k) + ".bin"), &contents[k]});
    datakit::WriteDataFiles(files);
    for (const datakit::FileToWrite& file : files)
        EXPECT_EQ(ReadBytes(file.path), datakit::StoredDataFile(*file.bytes)) << file.path;
    // Repetitive text shrinks by at least a block and is gzipped, while noise of the same size
    // stays plain.
    EXPECT_TRUE(Gzipped(ReadBytes(files[0].path)));
    EXPECT_FALSE(Gzipped(ReadBytes(files[1].path)));
}
