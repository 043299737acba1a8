// The file layer and the registry settings, reading what dezor-datakit writes.

#include "engine/pc/core/dk_file.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/common/dk_heap.h"
#include "engine/pc/core/dk_debug.h"
#include "platform/reg/reg.h"
#include "tests/support/demo_install.h"
#include "tests/support/test_env.h"
#include "tools/datakit/dkpr_writer.h"
#include "tools/datakit/install.h"
#include "tools/datakit/registry_writer.h"

using namespace std::string_literals;

namespace
{

// Copies every character, embedded zeros included, into a byte vector for the datakit writers.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Builds the string from the size rather than a terminator, so zeros in loaded data survive the
// comparison.
std::string AsString(const void* data, uint32_t size)
{
    return std::string(static_cast<const char*>(data), size);
}

class DkFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Roots set by one test would change how the next one resolves names, so the paths are
        // cleared first.
        DkResetDataPathsForTests();
        DkTempHeapInit(64 * 1024);
        DkHeapInit(256 * 1024);
    }
    void TearDown() override
    {
        // The destructors' messages are captured and dropped so they do not clutter the test
        // output.
        testing::internal::CaptureStderr();
        DkCallAllDestructors();
        testing::internal::GetCapturedStderr();
        DkResetDataPathsForTests();
    }

    // Loads and returns the data as text, or "<null>".
    std::string Load(const std::string& name, int kind)
    {
        // Stderr from the load is kept in reports for the message checks. The size is read from
        // DkGetLastFileSize, so zeros are kept.
        testing::internal::CaptureStderr();
        void* data = DkMallocLoadFile(name.c_str(), kind);
        reports = testing::internal::GetCapturedStderr();
        return data != nullptr ? AsString(data, DkGetLastFileSize()) : "<null>";
    }

    // Supplies the drive C folder, the registry file and other paths under a temporary root.
    TestEnv env;
    std::string reports;
};

TEST_F(DkFileTest, WrappedFilesLoadTheirDataWhetherStoredPlainOrCompressed)
{
    // The s suffix keeps the embedded zero, which a plain char pointer would cut off.
    const std::string data = "stage data\0with a zero"s;
    datakit::WriteDkprFile(env.DriveC() + "/plain.dat", Bytes(data), false);
    datakit::WriteDkprFile(env.DriveC() + "/packed.dat", Bytes(data), true);
    EXPECT_EQ(Load("c:\\plain.dat", DKLF_AS_GIVEN), data);
    EXPECT_EQ(Load("c:\\packed.dat", DKLF_AS_GIVEN), data);
    // The size reported is that of the unwrapped data, not of the file on disk.
    EXPECT_EQ(DkGetLastFileSize(), data.size());
}

TEST_F(DkFileTest, OtherFilesLoadAsTheyAreStored)
{
    // A gzip file that is not wrapped, a file of just the four marker bytes, plain text and an
    // empty file all come back exactly as stored.
    const std::vector<uint8_t> gzipped = datakit::Gzip(Bytes("BM not wrapped"));
    WriteWholeFile(env.DriveC() + "/image.gz", std::string(gzipped.begin(), gzipped.end()));
    WriteWholeFile(env.DriveC() + "/short.dat", "DKPR");
    WriteWholeFile(env.DriveC() + "/text.txt", "plain text");
    WriteWholeFile(env.DriveC() + "/empty.dat", "");

    EXPECT_EQ(Load("c:\\image.gz", DKLF_AS_GIVEN), std::string(gzipped.begin(), gzipped.end()));
    EXPECT_EQ(Load("c:\\short.dat", DKLF_AS_GIVEN), "DKPR");
    EXPECT_EQ(Load("c:\\text.txt", DKLF_AS_GIVEN), "plain text");
    EXPECT_EQ(Load("c:\\empty.dat", DKLF_AS_GIVEN), "");
}

TEST_F(DkFileTest, DamagedWrappersFailCleanly)
{
    // A wrapper promising more bytes than it holds, plain and compressed.
    std::vector<uint8_t> wrapper = datakit::DkprWrap(Bytes("0123456789"));
    // Dropping the last four bytes leaves 6 of the 10 bytes the wrapper promises.
    wrapper.resize(wrapper.size() - 4);
    WriteWholeFile(env.DriveC() + "/cut.dat", std::string(wrapper.begin(), wrapper.end()));
    std::vector<uint8_t> packed = datakit::Gzip(wrapper);
    WriteWholeFile(env.DriveC() + "/cut.gz", std::string(packed.begin(), packed.end()));
    // A length of 0xFFFFFFFF, and one larger than the heap.
    WriteWholeFile(env.DriveC() + "/bad.dat", std::string("DKPR\xFF\xFF\xFF\xFF", 8) + "xx");
    WriteWholeFile(env.DriveC() + "/huge.dat", std::string("DKPR\x00\x00\x00\x7F", 8) + "xx");

    // A plain one is refused before the heap gives it a block (the heap gives nothing back
    // before its reset).
    const uint32_t uUsed = DkHeapGetBytesUsed();
    EXPECT_EQ(Load("c:\\cut.dat", DKLF_AS_GIVEN), "<null>");
    EXPECT_NE(reports.find("DkMallocLoadFile() : Only read 6 bytes of 10"), std::string::npos);
    EXPECT_EQ(DkHeapGetBytesUsed(), uUsed);
    EXPECT_EQ(Load("c:\\cut.gz", DKLF_AS_GIVEN), "<null>");
    EXPECT_EQ(Load("c:\\bad.dat", DKLF_AS_GIVEN), "<null>");
    // An all-ones length is reported as a size error rather than attempted.
    EXPECT_NE(reports.find("DkMallocLoadFile() : Error getting file size"), std::string::npos);
    EXPECT_EQ(Load("c:\\huge.dat", DKLF_AS_GIVEN), "<null>");
    EXPECT_EQ(Load("c:\\missing.dat", DKLF_AS_GIVEN), "<null>");
    EXPECT_NE(reports.find("*** Error opening file 'c:\\missing.dat' for input."),
              std::string::npos);
}

TEST_F(DkFileTest, FilesParsedAtOnceGoToTheTemporaryHeap)
{
    // Extensions c3d, obj, bmp, sht, fon, shp, hzn and trg, in any case, load into the temporary
    // heap. The names ending dat and pal, and "bmp" with no dot, go to the main heap.
    for (const char* name : {"a.c3d", "b.OBJ", "c.bmp", "d.sht", "e.Fon", "f.shp", "g.hzn", "h.trg",
                             "i.dat", "j.pal", "bmp"})
        WriteWholeFile(env.DriveC() + "/" + name, name);

    // DkTempHeapAlloc(0) gives the temporary heap's next address. Each temporary-heap load in the
    // loop is expected at this same address.
    void* tempBlock = DkTempHeapAlloc(0);
    for (const char* name :
         {"a.c3d", "b.OBJ", "c.bmp", "d.sht", "e.Fon", "f.shp", "g.hzn", "h.trg"})
    {
        SCOPED_TRACE(name);
        uint32_t used = DkHeapGetBytesUsed();
        void* data = DkMallocLoadFile((std::string("c:\\") + name).c_str(), DKLF_AS_GIVEN);
        EXPECT_EQ(data, tempBlock);
        EXPECT_EQ(DkHeapGetBytesUsed(), used) << "the main heap is untouched";
        EXPECT_EQ(AsString(data, DkGetLastFileSize()), name);
    }
    for (const char* name : {"i.dat", "j.pal", "bmp"})
    {
        SCOPED_TRACE(name);
        uint32_t used = DkHeapGetBytesUsed();
        void* data = DkMallocLoadFile((std::string("c:\\") + name).c_str(), DKLF_AS_GIVEN);
        EXPECT_NE(data, tempBlock);
        EXPECT_GT(DkHeapGetBytesUsed(), used);
    }
}

TEST_F(DkFileTest, RootsAndMixedCaseNamesFindTheirFiles)
{
    // The hard-drive root C:\DEZOR finds Dezor/save/diVevov.cfg, and the CD root finds
    // Images/Back.bmp under the folder mapped to drive D. Names match whatever their case.
    std::filesystem::create_directories(env.Path("disc/new_fe/Images"));
    std::filesystem::create_directories(env.DriveC() + "/Dezor/save");
    WriteWholeFile(env.Path("disc/new_fe/Images/Back.bmp"), "from the disc");
    WriteWholeFile(env.DriveC() + "/Dezor/save/diVevov.cfg", "from the hard disk");
    env.WriteRegistry("[Drives]\nC=" + env.DriveC() + "\nD=" + env.Path("disc") + "\n");

    DkSetHardDrivePath("C:\\DEZOR");
    DkSetCDPath("d:\\New_FE");
    EXPECT_STREQ(DkGetHardDrivePath(), "C:\\DEZOR\\");
    EXPECT_STREQ(DkGetCDPath(), "d:\\New_FE\\");
    EXPECT_EQ(Load("IMAGES\\back.BMP", DKLF_CD), "from the disc");
    EXPECT_EQ(Load("SAVE\\DIVEVOV.CFG", DKLF_HARDDRIVE), "from the hard disk");
}

TEST_F(DkFileTest, RootSettersAddTheirBackslashes)
{
    // The CD setter always appends a backslash, doubling one that is there already. The hard-drive
    // setter adds one only when it is missing.
    DkSetCDPath("d:\\game");
    EXPECT_STREQ(DkGetCDPath(), "d:\\game\\");
    DkSetCDPath("d:\\game\\");
    EXPECT_STREQ(DkGetCDPath(), "d:\\game\\\\");
    DkSetHardDrivePath("c:\\dezor");
    EXPECT_STREQ(DkGetHardDrivePath(), "c:\\dezor\\");
    DkSetHardDrivePath("c:\\dezor\\");
    EXPECT_STREQ(DkGetHardDrivePath(), "c:\\dezor\\");

    // Over-long roots are refused and the old root stays.
    testing::internal::CaptureStderr();
    // 261 hard-drive characters and 259 CD characters are both refused, and each old root stays.
    // Only the hard-drive message is checked.
    DkSetHardDrivePath(std::string(261, 'h').c_str());
    DkSetCDPath(std::string(259, 'd').c_str());
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(DkGetHardDrivePath(), "c:\\dezor\\");
    EXPECT_STREQ(DkGetCDPath(), "d:\\game\\\\");
    EXPECT_NE(out.find("DkSetHardDrivePath() : String too long"), std::string::npos);
}

TEST_F(DkFileTest, UnsetRootsAreReportedAndTheNameIsUsedAsGiven)
{
    // With no roots set, both getters return null. A load with a root kind reports the missing
    // root and then uses the name unchanged.
    EXPECT_EQ(DkGetHardDrivePath(), nullptr);
    EXPECT_EQ(DkGetCDPath(), nullptr);
    WriteWholeFile(env.DriveC() + "/x.dat", "x");
    EXPECT_EQ(Load("c:\\x.dat", DKLF_HARDDRIVE), "x");
    EXPECT_NE(reports.find("DkMallocLoadFile() : HardDrive path has not been set.\nUse "
                           "DkSetHardDrivePath()"),
              std::string::npos);
    EXPECT_EQ(Load("c:\\x.dat", DKLF_CD), "x");
    EXPECT_NE(reports.find("DkMallocLoadFile() : CD path has not been set.\nUse DkSetCDPath()"),
              std::string::npos);

    // A 300-character name is refused outright.
    EXPECT_EQ(Load("c:\\" + std::string(300, 'n'), DKLF_AS_GIVEN), "<null>");
    EXPECT_NE(reports.find("DkMallocLoadFile() : Filename too long"), std::string::npos);
}

TEST_F(DkFileTest, SavesReplaceTheFileWholeAndReportFailure)
{
    DkSetHardDrivePath("c:\\");
    ASSERT_TRUE(DkSaveFile("settings.cfg", DKLF_HARDDRIVE, "first version", 13));
    ASSERT_TRUE(DkSaveFile("settings.cfg", DKLF_HARDDRIVE, "second", 6));
    // The shorter second save leaves nothing of the first version behind.
    EXPECT_EQ(ReadWholeFile(env.DriveC() + "/settings.cfg"), "second");

    testing::internal::CaptureStderr();
    EXPECT_FALSE(DkSaveFile(nullptr, DKLF_AS_GIVEN, "x", 1));
    // A null name, a drive missing from the map and a 260-character name each fail with their own
    // message, and the saved file is untouched.
    EXPECT_FALSE(DkSaveFile("q:\\nowhere.cfg", DKLF_AS_GIVEN, "x", 1)); // unmapped drive
    EXPECT_FALSE(DkSaveFile(std::string(260, 's').c_str(), DKLF_AS_GIVEN, "x", 1));
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("DkSaveFile() : NULL filename"), std::string::npos);
    EXPECT_NE(out.find("DkSaveFile() : Could not create file q:\\nowhere.cfg"), std::string::npos);
    EXPECT_NE(out.find("DkSaveFile() : Filename is longer than MAX_PATH"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(env.DriveC() + "/settings.cfg"), "second");
}

TEST_F(DkFileTest, AFailedSaveKeepsTheOldFile)
{
    // A save goes through a ".new" file beside the target; a directory standing in its place
    // makes the save fail.
    DkSetHardDrivePath("c:\\");
    ASSERT_TRUE(DkSaveFile("slot.dks", DKLF_HARDDRIVE, "old", 3));
    // A directory named like the save's ".new" file makes the save fail. The target still holds
    // the old content.
    std::filesystem::create_directory(env.DriveC() + "/slot.dks.new");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(DkSaveFile("slot.dks", DKLF_HARDDRIVE, "new", 3));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadWholeFile(env.DriveC() + "/slot.dks"), "old");
}

// A ".new" file left beside the target by a save that was cut short (a kill, a power loss) is
// written over by the next save, and nothing of it is left.
TEST_F(DkFileTest, ASaveWritesOverANewFileLeftBehind)
{
    DkSetHardDrivePath("c:\\");
    ASSERT_TRUE(DkSaveFile("slot.dks", DKLF_HARDDRIVE, "old", 3));
    WriteWholeFile(env.DriveC() + "/slot.dks.new", "the longer half-written content of a save");
    ASSERT_TRUE(DkSaveFile("slot.dks", DKLF_HARDDRIVE, "new", 3));
    EXPECT_EQ(ReadWholeFile(env.DriveC() + "/slot.dks"), "new");
    // The longer leftover is written over entirely and leaves no ".new" file behind.
    EXPECT_FALSE(std::filesystem::exists(env.DriveC() + "/slot.dks.new"));
}

// A failed load says why in a few words, for a caller that must tell the player; a load that
// succeeds leaves no reason behind.
TEST_F(DkFileTest, AFailedLoadSaysWhy)
{
    std::vector<uint8_t> wrapper = datakit::DkprWrap(Bytes("0123456789"));
    wrapper.resize(wrapper.size() - 4);
    WriteWholeFile(env.DriveC() + "/cut.dat", std::string(wrapper.begin(), wrapper.end()));
    WriteWholeFile(env.DriveC() + "/good.dat", "good");
    struct Case
    {
        const char* name;
        const char* why;
    };
    const Case cases[] = {
        {"c:\\missing.dat", "No such file or directory"},
        {"c:\\no folder\\missing.dat", "No such file or directory"},
        {"q:\\game\\x.dat", "drive q: is not in the registry's drive map"},
        {"c:\\cut.dat", "its DKPR record promises 10 bytes and holds 6"},
        {"c:\\good.dat", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each round loads the cut file first so a reason is pending, so the good file's empty
        // reason shows success clears it.
        Load("c:\\cut.dat", DKLF_AS_GIVEN);
        Load(c.name, DKLF_AS_GIVEN);
        EXPECT_STREQ(DkGetLastLoadError(), c.why);
    }
}

TEST_F(DkFileTest, FoldersAndHostPathsFollowTheDriveMap)
{
    std::filesystem::create_directories(env.DriveC() + "/Game/NZ");
    WriteWholeFile(env.DriveC() + "/Game/NZ/file.dat", "x");
    EXPECT_TRUE(DkIsFolder("c:\\game"));
    // Folder checks ignore case and a trailing backslash. A file, an absent folder and an unmapped
    // drive are not folders.
    EXPECT_TRUE(DkIsFolder("C:\\GAME\\nz\\"));
    EXPECT_FALSE(DkIsFolder("c:\\game\\nz\\file.dat")) << "a file is no folder";
    EXPECT_FALSE(DkIsFolder("c:\\other"));
    EXPECT_FALSE(DkIsFolder("q:\\game")) << "an unmapped drive";
    char host[512];
    // A host path is found for a file that does not exist, as long as its folders do. Case is
    // matched to what is on disk.
    ASSERT_TRUE(DkGetHostPath("c:\\game\\nz\\missing.dat", host, sizeof host));
    EXPECT_EQ(std::string(host), env.DriveC() + "/Game/NZ/missing.dat");
    EXPECT_FALSE(DkGetHostPath("q:\\game", host, sizeof host));
    char tiny[8];
    // An 8-byte buffer takes the path cut to 7 characters and a terminator, and the call still
    // succeeds.
    ASSERT_TRUE(DkGetHostPath("c:\\game", tiny, sizeof tiny));
    EXPECT_EQ(std::strlen(tiny), sizeof tiny - 1) << "cut to the buffer";
}

class DkRegistryTest : public testing::Test
{
protected:
    TestEnv env;
};

TEST_F(DkRegistryTest, ReadsEverySettingOfADemoInstallation)
{
    // A demo installation is written, DEZOR_REGISTRY is pointed at its registry file, and
    // RegReload reads that file.
    datakit::InstallSummary demo = InstallDemoCopy(env.Path("demo"));
    setenv("DEZOR_REGISTRY", demo.registryFile.c_str(), 1);
    RegReload();

    EXPECT_STREQ(DkRegGetString("CDPath"), "D:");
    EXPECT_STREQ(DkRegGetString("hdpath"), "C:\\Dezor");
    EXPECT_STREQ(DkRegGetString("WAVPath"), "D:\\music");
    EXPECT_STREQ(DkRegGetString("AVIPath"), "D:\\movies");
    // A value that is not there reads as an empty string.
    EXPECT_STREQ(DkRegGetString("Missing"), "");
    EXPECT_EQ(DkRegGetLanguage(), 0);
    EXPECT_EQ(DkRegGetHardware(), 5);
}

TEST_F(DkRegistryTest, ValuesAreConvertedAsTheGameReadsThem)
{
    struct Case
    {
        const char* language;
        int16_t expectedLanguage;
        const char* hardware;
        int expectedHardware;
    };
    // Language names must match exactly, so "french" reads as 0. Hardware is read from leading
    // digits: "3dfx" gives 3 and "none" gives 0.
    const Case cases[] = {
        {"ENGLISH", 0, "0", 0},    {"FRENCH", 1, "3", 3},    {"GERMAN", 2, "7", 7},
        {"SPANISH", 3, "3dfx", 3}, {"ITALIAN", 4, "12", 12}, {"french", 0, "none", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.language);
        datakit::RegistryModel model;
        model.Set(datakit::kGameKey, "Language", c.language);
        model.Set(datakit::kGameKey, "Hardware", c.hardware);
        model.Set(datakit::kGameKey, "CDPath", std::string(100, 'p'));
        model.Set(datakit::kGameKey, "WAVPath", std::string(99, 'w'));
        datakit::WriteRegistryFile(env.RegistryFile(), model);
        RegReload();
        EXPECT_EQ(DkRegGetLanguage(), c.expectedLanguage);
        EXPECT_EQ(DkRegGetHardware(), c.expectedHardware);
        // A 100-character value is read as empty, while 99 characters come back whole.
        EXPECT_STREQ(DkRegGetString("CDPath"), "") << "100 characters do not fit the buffer";
        EXPECT_EQ(std::string(DkRegGetString("WAVPath")), std::string(99, 'w'));
    }
}

// The registry file in use, and whether it is there: a missing one reads as an empty registry.
TEST_F(DkRegistryTest, TheRegistryFileIsNamedAndFoundOrNot)
{
    EXPECT_EQ(std::string(DkRegGetFilePath()), env.RegistryFile());
    EXPECT_TRUE(DkRegFileFound());
    // SavedVariable restores DEZOR_REGISTRY when the test ends, and the last reload puts the
    // test's own file back in use.
    SavedVariable registry("DEZOR_REGISTRY");
    setenv("DEZOR_REGISTRY", env.Path("missing.ini").c_str(), 1);
    RegReload();
    EXPECT_EQ(std::string(DkRegGetFilePath()), env.Path("missing.ini"));
    EXPECT_FALSE(DkRegFileFound());
    EXPECT_STREQ(DkRegGetString("CDPath"), "");
    setenv("DEZOR_REGISTRY", env.RegistryFile().c_str(), 1);
    RegReload();
}

TEST_F(DkRegistryTest, AMissingKeyReadsAsEmptyValues)
{
    // A value under some other key is not read, and nothing is printed about the missing game key.
    env.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmorra\\Other]\nHDPath=c:\\x\n");
    testing::internal::CaptureStderr();
    EXPECT_STREQ(DkRegGetString("HDPath"), "");
    EXPECT_EQ(DkRegGetLanguage(), 0);
    EXPECT_EQ(DkRegGetHardware(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing is reported";
}

TEST_F(DkRegistryTest, AWrittenValueIsReadBackAtOnceAndAfterAReload)
{
    env.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmorra\\Dezor\\1.00]\n"
                      "HDPath=c:\\dezor\n"
                      "Initialised=0\n"
                      "; last line\n");
    const std::string before = ReadWholeFile(env.RegistryFile());
    EXPECT_STREQ(DkRegGetString("Initialised"), "0");

    ASSERT_TRUE(DkRegSetString("Initialised", "1"));
    EXPECT_STREQ(DkRegGetString("Initialised"), "1") << "seen in the same run";
    ASSERT_TRUE(DkRegSetString("Added", "yes"));
    EXPECT_STREQ(DkRegGetString("Added"), "yes");

    std::string expected = before;
    // The changed line is rewritten in place and the new value follows it, before the trailing
    // comment. 13 is the length of "Initialised=0".
    expected.replace(expected.find("Initialised=0"), 13, "Initialised=1\nAdded=yes");
    EXPECT_EQ(ReadWholeFile(env.RegistryFile()), expected);

    RegReload();
    EXPECT_STREQ(DkRegGetString("Initialised"), "1") << "read back from the file";
    EXPECT_STREQ(DkRegGetString("HDPath"), "c:\\dezor");
}

TEST_F(DkRegistryTest, AWriteThatFailsLeavesTheFileAsItWasAndSaysSo)
{
    // The 4000 semicolons make the file larger than the 1024-byte limit, so the rewrite cannot be
    // written whole.
    const std::string gameKey = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmorra\\Dezor\\1.00]\n"
                                "Initialised=0\n" +
                                std::string(4000, ';') + "\n";
    struct Case
    {
        const char* what;
        std::string registry;
        rlim_t fileSizeLimit; // RLIM_INFINITY: none
    };
    const Case cases[] = {
        {"the game's key is missing", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmorra]\nX=1\n",
         RLIM_INFINITY},
        // As a full disk would: the new file cannot be written whole.
        {"the file cannot be written", gameKey, 1024},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        env.WriteRegistry(c.registry);
        const std::string before = ReadWholeFile(env.RegistryFile());
        const std::string value = DkRegGetString("Initialised");

        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit limited = old;
        limited.rlim_cur = c.fileSizeLimit;
        // SIGXFSZ is ignored so that exceeding the limit makes the write fail with an error
        // instead of ending the test process.
        void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const BOOL written = DkRegSetString("Initialised", "1");
        // The limit and the handler are restored at once, so later file writes in the test are not
        // cut short.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);

        EXPECT_FALSE(written);
        EXPECT_EQ(ReadWholeFile(env.RegistryFile()), before);
        // No temporary file is left beside registry.ini in the root directory.
        EXPECT_EQ(std::vector<std::string>{"registry.ini"},
                  [&]
                  {
                      std::vector<std::string> names;
                      for (const auto& entry : std::filesystem::directory_iterator(env.Root()))
                          if (entry.path().filename().string().rfind("registry.ini", 0) == 0)
                              names.push_back(entry.path().filename().string());
                      return names;
                  }())
            << "nothing is left beside the file";
        // The value read in this run is unchanged, both before and after a reload.
        EXPECT_EQ(DkRegGetString("Initialised"), value);
        RegReload();
        EXPECT_EQ(DkRegGetString("Initialised"), value);
    }
}

} // namespace
