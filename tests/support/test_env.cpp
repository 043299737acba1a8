#include "tests/support/test_env.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/reg/reg.h"

namespace fs = std::filesystem;

TestEnv::TestEnv()
{
    std::string pattern = (fs::temp_directory_path() / "dezor-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    if (made == nullptr)
        ADD_FAILURE() << "mkdtemp failed";
    root_ = pattern;
    fs::create_directories(DriveC());
    fs::create_directories(Path("config"));
    fs::create_directories(Path("state"));
    fs::create_directories(Path("run"));
    setenv("DEZOR_REGISTRY", RegistryFile().c_str(), 1);
    setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
    setenv("XDG_STATE_HOME", Path("state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", Path("run").c_str(), 1);
    WriteRegistry("");
}

TestEnv::~TestEnv()
{
    // DEZOR_KEEP_TEST_FILES=1 keeps the files of a failed test for a look after it.
    const char* pszKeep = std::getenv("DEZOR_KEEP_TEST_FILES");
    if (pszKeep != nullptr && std::string(pszKeep) == "1" && ::testing::Test::HasFailure())
    {
        std::fprintf(stderr, "the test's files are kept in %s\n", root_.c_str());
        return;
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
}

void TestEnv::WriteRegistry(const std::string& text) const
{
    std::string body = text;
    if (body.find("[Drives]") == std::string::npos)
        body = "[Drives]\nC=" + DriveC() + "\n\n" + body;
    WriteWholeFile(RegistryFile(), body);
    RegReload();
}

std::string ReadWholeFile(const std::string& path)
{
    // Read straight into a string of the file's size: tests poll the growing traces of running
    // programs, and a stream's copies, each growth a fresh block, cost the sanitised tests more
    // than the reading. What a file gained meanwhile is read to its end.
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    struct stat st = {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        bytes.resize(static_cast<size_t>(st.st_size));
    size_t uHave = 0;
    char more[65536];
    for (;;)
    {
        const bool boSized = uHave < bytes.size();
        const ssize_t nRead = boSized ? read(fd, bytes.data() + uHave, bytes.size() - uHave)
                                      : read(fd, more, sizeof more);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead <= 0)
            break;
        if (boSized)
            uHave += static_cast<size_t>(nRead);
        else
        {
            bytes.append(more, static_cast<size_t>(nRead));
            uHave = bytes.size();
        }
    }
    close(fd);
    bytes.resize(uHave);
    return bytes;
}

std::string ReadDataFile(const std::string& path)
{
    // zlib's reader passes a file that is not gzip through as it is.
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr)
        return "";
    std::string bytes;
    char buffer[65536];
    for (int got; (got = gzread(file, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<size_t>(got));
    gzclose(file);
    if (bytes.size() >= 8 && bytes.compare(0, 4, "DKPR") == 0)
        return bytes.substr(8);
    return bytes;
}

void WriteWholeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool FileExists(const std::string& path)
{
    return fs::exists(path);
}
