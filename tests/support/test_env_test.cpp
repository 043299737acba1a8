#include "tests/support/test_env.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

namespace
{

// A file's bytes as they are, whatever its size, and nothing for a file that is not there; a
// file whose size the system does not tell (a pipe) is read to its end all the same.
TEST(ReadWholeFileTest, GivesTheFilesBytes)
{
    TestEnv env;
    std::string big;
    for (uint32_t i = 0; i < 300000; ++i)
        big += static_cast<char>(i * 2654435761u >> 24);
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"an empty file", ""},
        {"a line", "tick 0 from go\n"},
        {"zero bytes inside", std::string("a\0b\0", 4)},
        {"more than a read's buffer", big},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = env.Path("file");
        WriteWholeFile(path, c.bytes);
        EXPECT_TRUE(ReadWholeFile(path) == c.bytes);
    }
    EXPECT_EQ(ReadWholeFile(env.Path("missing")), "");
    EXPECT_EQ(ReadWholeFile(env.Root()), "") << "a directory";

    const std::string fifo = env.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { WriteWholeFile(fifo, big); });
    const std::string read = ReadWholeFile(fifo);
    writer.join();
    EXPECT_TRUE(read == big) << read.size() << " bytes read of " << big.size();
}

} // namespace
