// The configuration file: saved and loaded back, files of the wrong size, what loading applies
// to the engine, the settings out of range put back to their defaults, failed and skipped saves,
// and the players' default keyboard controls.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pc/3d/c3d.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_image.h"
#include "game/data/gamedata.h"
#include "tests/game/record_fixture.h"

namespace
{

namespace fs = std::filesystem;

constexpr const char* kChanged = "Configuration: ";
constexpr int kNetwork = 388;
constexpr int kNetworkEnd = 1492;

// The function bits of the eight controls, and both players' default keys for them.
constexpr uint16_t kFunctions[8] = {1, 2, 4, 8, 0x100, 0x200, 0x80, 0x40};
constexpr int kDefaultKeys[2][8] = {{37, 39, 38, 40, 100, 104, 98, 102},
                                    {65, 83, 82, 68, 84, 9, 81, 92}};

uint32_t GetN(const uint8_t* p, int nBytes)
{
    uint32_t v = 0;
    for (int i = 0; i < nBytes; ++i)
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

void PutN(uint8_t* p, int nBytes, uint32_t v)
{
    for (int i = 0; i < nBytes; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

class ConfigTest : public RecordTest
{
protected:
    // Loads `bytes` as the configuration file over a zeroed record; the log of the load.
    std::string LoadBytes(const std::vector<uint8_t>& bytes)
    {
        WriteConfigBytes(bytes);
        GameInfo_ResetForTests();
        TakeLog();
        Load();
        return TakeLog();
    }
    std::vector<uint8_t> FileBytes() const
    {
        const std::string text = ReadWholeFile(ConfigPath());
        return {text.begin(), text.end()};
    }
    // Loads the data kit's default file with uWritten in the nBytes at nAt: the field loads as
    // uLoaded, the load logs a change exactly when the two differ, and nothing else changes.
    void ExpectFieldLoads(int nAt, int nBytes, uint32_t uWritten, uint32_t uLoaded)
    {
        std::vector<uint8_t> bytes = datakit::DefaultConfig();
        PutN(&bytes[nAt], nBytes, uWritten);
        const std::string log = LoadBytes(bytes);
        EXPECT_EQ(GetN(Info() + nAt, nBytes), uLoaded);
        EXPECT_EQ(log.find(kChanged) != std::string::npos, uWritten != uLoaded) << log;
        std::vector<uint8_t> expected = bytes;
        PutN(&expected[nAt], nBytes, uLoaded);
        EXPECT_EQ(Differences(InfoBytes(), expected), "");
    }
};

TEST_F(ConfigTest, SavedAndLoadedBackByteForByteButTheNetworkBlock)
{
    SetRegistry("ENGLISH", "3");
    Defaults();
    // A record that differs from the defaults almost everywhere.
    Info()[13] = 5;
    Info()[21] = 1;
    Info()[36] = 4;
    std::memcpy(Info() + 52, "ZED", 4);
    Info()[385] = 0x32;
    std::memcpy(Info() + 396, "REMOTE", 7);
    Info()[396 + 144] = 1;
    Info()[1489] = 7;
    Game()[1728] = 2 | 1 << 3 | 3 << 5;
    ASSERT_EQ(Records_InsertRallyTime(2, "ZED", 4, 100000, 1, 33), 0);
    std::vector<uint8_t> saved = InfoBytes();
    EXPECT_TRUE(GameInfo_SaveConfig());
    EXPECT_EQ(Differences(FileBytes(), saved), "");

    const std::string log = LoadBytes(FileBytes());
    std::fill(saved.begin() + kNetwork, saved.begin() + kNetworkEnd, 0);
    EXPECT_EQ(Differences(InfoBytes(), saved), "");
    EXPECT_EQ(log.find(kChanged), std::string::npos) << log;
}

// The data kit's default file is a record the game takes as it is.
TEST_F(ConfigTest, TheDataKitDefaultFileLoadsWithNothingChanged)
{
    const std::string log = LoadBytes(datakit::DefaultConfig());
    EXPECT_EQ(Differences(InfoBytes(), datakit::DefaultConfig()), "");
    EXPECT_EQ(log.find(kChanged), std::string::npos) << log;
    EXPECT_EQ(CountReports(reports), 0) << reports;
}

// Only a file of exactly 7,712 bytes is taken, whatever its magic and key; otherwise the record
// stays and the hardware type comes from the registry.
TEST_F(ConfigTest, OnlyAFileOfTheRecordsSizeIsTaken)
{
    struct Case
    {
        const char* pszEntries; // NULL: no file
        bool boTaken;
    };
    const Case cases[] = {
        {"", true},           {"magic=bad", true}, {"key=bad", true},     {"size=7711", false},
        {"size=7713", false}, {"size=0", false},   {"size=15424", false}, {nullptr, false},
    };
    SetRegistry("ENGLISH", "6");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszEntries != nullptr ? c.pszEntries : "no file");
        fs::remove(ConfigPath());
        if (c.pszEntries != nullptr)
            WriteConfig(std::string("36=4,18=2,13=1") + (*c.pszEntries ? "," : "") + c.pszEntries);
        GameInfo_ResetForTests();
        Defaults();
        Info()[18] = 1;
        const std::vector<uint8_t> before = InfoBytes();
        Load();
        EXPECT_EQ(CountReports(reports), 0) << reports;
        if (c.boTaken)
        {
            EXPECT_EQ(Info()[36], 4);
            EXPECT_EQ(Info()[18], 2);
            EXPECT_EQ(Info()[13], 1);
        }
        else
        {
            std::vector<uint8_t> expected = before;
            expected[18] = 6;
            EXPECT_EQ(Differences(InfoBytes(), expected), "");
        }
    }
}

TEST_F(ConfigTest, LoadingZeroesTheNetworkBlock)
{
    LoadBytes(datakit::FormatConfig("388=1,392=2,396=65,397=66,540=1,544=1,700=0x55,1488=3,"
                                    "1489=9,1491=0xFF,387=0x5A,1492=0x77"));
    for (int i = kNetwork; i < kNetworkEnd; ++i)
        ASSERT_EQ(Info()[i], 0) << "byte " << i;
    EXPECT_EQ(Info()[387], 0x5A) << "the byte before";
    EXPECT_EQ(Info()[1492], 0x77) << "the byte after";
}

// The players' stored keys go to the two keyboards, and each player's controller type to its
// controller unless it is none.
TEST_F(ConfigTest, LoadingAppliesThePlayersKeysAndControllerTypes)
{
    gaControllers[1].nType = DKCT_WHEEL;
    gaControllers[3].nType = DKCT_KEYBOARD;
    // Player 1: first key Z, controller 3 analogue. Player 2: last key M, controller 1 none.
    LoadBytes(datakit::FormatConfig("120=90,70=3,72=4,304=77,226=1,228=0xFF,229=0xFF,230=0xFF,"
                                    "231=0xFF"));
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < 8; ++k)
        {
            int nKey = kDefaultKeys[p][k];
            if (p == 0 && k == 0)
                nKey = 90;
            if (p == 1 && k == 7)
                nKey = 77;
            EXPECT_EQ(DkGetKeyboardKey(kFunctions[k], p), nKey) << "player " << p << " key " << k;
        }
    EXPECT_EQ(DkGetControllerType(3), DKCT_ANALOG);
    EXPECT_EQ(DkGetControllerType(1), DKCT_WHEEL) << "a player without a controller sets none";
}

// Display device (byte 17), hardware type (18), object detail (21), engine option A (byte 20
// is 0) and 3D bitmaps (byte 16 bit 7) reach the engine after every load, taken or not. Engine
// option A has no getter: its flag is read.
TEST_F(ConfigTest, LoadingAppliesTheEngineSettings)
{
    struct Case
    {
        const char* pszEntries;
        int nDisplay, nHardware, nDetail;
        BOOL boOptionA;
        int nBitmaps;
    };
    const Case cases[] = {
        {"", 0, 0, 3, FALSE, 1},
        {"17=2,18=7,21=0,20=0,16=0x54", 2, 7, 0, TRUE, 0},
        {"17=1,18=4,21=2,20=1,16=0x80", 1, 4, 2, FALSE, 1},
        // Not taken: the defaults of the record, the registry's hardware.
        {"size=100,17=2,21=0,20=0,16=0", 0, 3, 3, FALSE, 1},
    };
    SetRegistry("ENGLISH", "3");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszEntries);
        WriteConfig(c.pszEntries);
        GameInfo_ResetForTests();
        Defaults();
        DkSetDisplayDevice(9);
        DkSetHardwareType(5);
        DkSetObjectDetailLevel(9);
        DkSetEngineOptionA(!c.boOptionA);
        DkSetUse3DBitmaps(!c.nBitmaps);
        Load();
        EXPECT_EQ(DkGetDisplayDevice(), c.nDisplay);
        EXPECT_EQ(DkGetHardwareType(), c.nHardware);
        EXPECT_EQ(DkGetObjectDetailLevel(), c.nDetail);
        EXPECT_EQ(gboDkEngineOptionA, c.boOptionA);
        EXPECT_EQ(DkGetUse3DBitmaps(), c.nBitmaps);
    }
}

// Each field of the fields table, out of range in an otherwise default file, loads at its
// default with nothing else changed, and the load logs one change.
TEST_F(ConfigTest, EachFieldOutOfRangeLoadsAtItsDefault)
{
    SetRegistry("GERMAN", "5");
    const std::vector<uint8_t> clean = datakit::DefaultConfig();
    const int stages[10] = {6, 7, 6, 7, 6, 7, 6, 7, 4, 4};
    ASSERT_GT(gnGameInfoFields, 0);
    for (int f = 0; f < gnGameInfoFields; ++f)
    {
        const GameInfoField& field = gaGameInfoFields[f];
        SCOPED_TRACE(field.pszName);
        const int nBytes = (field.nShift + field.nBits + 7) / 8;
        ASSERT_LE(nBytes, 4);
        ASSERT_LE(field.nOffset + nBytes, GAME_INFO_SIZE);
        const uint32_t uMask = ((field.nBits >= 32 ? 0 : 1u << field.nBits) - 1u) << field.nShift;
        const int nTop = static_cast<int>(uMask >> field.nShift);
        // Values the field can hold that are not in its range: just above, all ones, just below.
        std::vector<int> outside;
        if (field.nMax < nTop)
            outside.push_back(field.nMax + 1);
        if (field.nMax + 1 < nTop)
            outside.push_back(nTop);
        if (field.nMin > 0)
            outside.push_back(field.nMin - 1);
        ASSERT_FALSE(outside.empty()) << "a field with no value out of range";

        int nExpected = field.nDefault;
        if (field.nDefault == FIELD_DEFAULT_LANGUAGE)
            nExpected = 2;
        else if (field.nDefault == FIELD_DEFAULT_HARDWARE)
            nExpected = 5;
        else if (field.nDefault == FIELD_DEFAULT_STAGE_COUNT)
            nExpected = stages[(field.nOffset - 365) / 2];
        ASSERT_GE(nExpected, field.nMin);
        ASSERT_LE(nExpected, field.nMax);

        for (int nValue : outside)
        {
            SCOPED_TRACE(nValue);
            std::vector<uint8_t> bytes = clean;
            uint32_t uWord = GetN(&bytes[field.nOffset], nBytes);
            uWord = (uWord & ~uMask) | (static_cast<uint32_t>(nValue) << field.nShift);
            PutN(&bytes[field.nOffset], nBytes, uWord);
            const std::string log = LoadBytes(bytes);
            const uint32_t uLoaded = GetN(Info() + field.nOffset, nBytes);
            EXPECT_EQ(static_cast<int>((uLoaded & uMask) >> field.nShift), nExpected);
            // The rest of the record is the file's.
            std::vector<uint8_t> expected = bytes;
            PutN(&expected[field.nOffset], nBytes, (uWord & ~uMask) | (uLoaded & uMask));
            EXPECT_EQ(Differences(InfoBytes(), expected), "");
            EXPECT_EQ(CountOf(log, "Configuration: 1 settings out of range were given their "
                                   "defaults\r\n"),
                      1)
                << log;
        }
    }
}

// The local players' controls: controller number 0-17, a known controller kind, single function
// bits, keys up to 255 and car types up to 13; anything else takes the player's default.
TEST_F(ConfigTest, PlayersControlsOutOfRangeLoadAtTheirDefaults)
{
    struct Case
    {
        const char* pszName;
        int nPlayer;
        int nOffset; // within the player record
        int nBytes;
        uint32_t uWritten;
        uint32_t uLoaded;
    };
    const Case cases[] = {
        {"controller 18", 0, 18, 2, 18, 0},
        {"controller 0xFFFF", 1, 18, 2, 0xFFFF, 1},
        {"controller 17", 1, 18, 2, 17, 17},
        {"kind 3", 0, 20, 4, 3, 1},
        {"kind 5", 1, 20, 4, 5, 1},
        {"kind -2", 0, 20, 4, 0xFFFFFFFE, 1},
        {"kind 0x101", 0, 20, 4, 0x101, 1},
        {"kind none", 0, 20, 4, 0xFFFFFFFF, 0xFFFFFFFF},
        {"kind joypad", 1, 20, 4, 0, 0},
        {"kind wheel", 1, 20, 4, 2, 2},
        {"kind analogue", 0, 20, 4, 4, 4},
        {"third control's function bits 3", 0, 52, 2, 3, 4},
        {"first control's function bits 0", 1, 48, 2, 0, 1},
        {"last control's function bits 0x8080", 1, 62, 2, 0x8080, 0x40},
        {"function bit 0x8000", 0, 48, 2, 0x8000, 0x8000},
        {"first key 256", 0, 68, 4, 256, 37},
        {"last key 256", 1, 96, 4, 256, 92},
        {"fifth key 0x80000000", 1, 84, 4, 0x80000000, 84},
        {"key 255", 0, 72, 4, 255, 255},
        {"car type 14 with the gearbox", 0, 138, 1, 0x1E, 0x10},
        {"car type 15", 1, 138, 1, 0xEF, 0xE0},
        {"car type 13", 1, 138, 1, 0xFD, 0xFD},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        ExpectFieldLoads(52 + 156 * c.nPlayer + c.nOffset, c.nBytes, c.uWritten, c.uLoaded);
    }
}

// The eighteen controller settings: number 0-17, a known kind (else none), single function bits
// or none (an entry never set holds none), keys up to 255 (else none).
TEST_F(ConfigTest, ControllerSettingsOutOfRangeLoadAtTheirDefaults)
{
    struct Case
    {
        const char* pszName;
        int nEntry;
        int nOffset; // within the entry
        int nBytes;
        uint32_t uWritten;
        uint32_t uLoaded;
    };
    const Case cases[] = {
        {"number 18", 5, 2, 2, 18, 5},
        {"number 0x1234", 17, 2, 2, 0x1234, 17},
        {"number 17", 0, 2, 2, 17, 17},
        {"kind 3", 2, 4, 4, 3, 0xFFFFFFFF},
        {"kind 0x10000", 2, 4, 4, 0x10000, 0xFFFFFFFF},
        {"kind analogue", 2, 4, 4, 4, 4},
        {"kind keyboard", 9, 4, 4, 1, 1},
        {"second control's function bits 6", 3, 34, 2, 6, 2},
        {"function bit 0x200", 3, 42, 2, 0x200, 0x200},
        {"an entry never set: no function bits", 4, 32, 2, 0, 0},
        {"key 300", 7, 52, 4, 300, 0},
        {"last key 0xFFFFFFFF", 7, 80, 4, 0xFFFFFFFF, 0},
        {"key 200", 7, 56, 4, 200, 200},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        ExpectFieldLoads(6192 + 84 * c.nEntry + c.nOffset, c.nBytes, c.uWritten, c.uLoaded);
    }
}

// The rally school's lesson and the furthest lesson opened: a level past the school's three, or
// a lesson past its level's (level L has L + 3), loads as level 0's first lesson, said once
// whichever of the two (or both) was wrong; the page and the bytes' other bits stay.
TEST_F(ConfigTest, ASchoolLessonTheSchoolDoesNotHaveLoadsAsTheFirst)
{
    constexpr int kSelection = 1492 + 1728;
    constexpr int kProgress = 1492 + 1729;
    constexpr const char* kSaid =
        "Configuration: the rally school's lesson was out of range; level 0's first lesson is "
        "taken";
    struct Case
    {
        const char* pszName;
        uint8_t uSelection, uProgress;
        uint8_t uSelectionLoaded, uProgressLoaded;
    } const cases[] = {
        {"level 2's last lesson", 2 << 3 | 4 << 5, 2 | 4 << 2, 2 << 3 | 4 << 5, 2 | 4 << 2},
        {"level 1's last lesson", 1 << 3 | 3 << 5, 1 | 3 << 2, 1 << 3 | 3 << 5, 1 | 3 << 2},
        {"level 3", 3 << 3, 0, 0, 0},
        {"level 0's fourth lesson", 3 << 5, 0, 0, 0},
        {"level 1's fifth lesson opened", 1 << 3, 1 | 4 << 2, 1 << 3, 0},
        {"level 3 opened, its high bits kept", 0, 0xE0 | 3, 0, 0xE0},
        {"both, the page kept", 1 | 3 << 3 | 1 << 5, 3 | 2 << 2, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        std::vector<uint8_t> bytes = datakit::DefaultConfig();
        bytes[kSelection] = c.uSelection;
        bytes[kProgress] = c.uProgress;
        const std::string log = LoadBytes(bytes);
        EXPECT_EQ(Info()[kSelection], c.uSelectionLoaded);
        EXPECT_EQ(Info()[kProgress], c.uProgressLoaded);
        const bool boChanged =
            c.uSelection != c.uSelectionLoaded || c.uProgress != c.uProgressLoaded;
        EXPECT_EQ(CountOf(log, kSaid), boChanged ? 1 : 0) << log;
        EXPECT_EQ(CountOf(log, kChanged), boChanged ? 1 : 0) << log;
    }
}

// Every country the set-up menus store loads as it is, the time trial's secret stages (9) among
// them, whatever the stage; a country past them takes country 0 and keeps the stage.
TEST_F(ConfigTest, EveryCountryTheSetUpMenusStoreLoadsUnchanged)
{
    struct Case
    {
        uint8_t uWritten, uLoaded;
    } const cases[] = {{0x00, 0x00}, {0x37, 0x37}, {0x08, 0x08}, {0x09, 0x09},
                       {0x69, 0x69}, {0x0A, 0x00}, {0x6F, 0x60}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.uWritten));
        ExpectFieldLoads(385, 1, c.uWritten, c.uLoaded);
    }
}

// Settings out of range in several places (a volume, country and stage, a key, a controller
// kind) are logged once, with their number.
TEST_F(ConfigTest, ChangesAreLoggedOnceWithTheirCount)
{
    const std::string log = LoadBytes(datakit::FormatConfig("13=9,385=0x7A,120=1,121=1,6196=3"));
    EXPECT_EQ(CountOf(log, kChanged), 1) << log;
    EXPECT_NE(log.find("Configuration: 5 settings out of range were given their defaults\r\n"),
              std::string::npos)
        << log;
}

// Names, initials and record holders without their terminator are cut at their last byte.
TEST_F(ConfigTest, UnterminatedNamesAreTerminated)
{
    std::vector<uint8_t> bytes = datakit::DefaultConfig();
    // Player 1's name and initials, player 2's name, and a holder of each table.
    const std::pair<int, int> texts[] = {{52, 12},   {64, 4},    {208, 12},  {3224 + 75, 12},
                                         {3452, 12}, {4092, 12}, {5982, 12}, {5982 + 180, 12}};
    for (auto [nAt, nSize] : texts)
        std::fill(bytes.begin() + nAt, bytes.begin() + nAt + nSize, 'Q');
    LoadBytes(bytes);
    for (auto [nAt, nSize] : texts)
    {
        SCOPED_TRACE(nAt);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(Info() + nAt)),
                  std::string(nSize - 1, 'Q'));
    }
}

// During the attract demo the file is never written.
TEST_F(ConfigTest, NothingIsSavedDuringTheDemo)
{
    Defaults();
    Info()[8] |= 1;
    EXPECT_TRUE(GameInfo_SaveConfig());
    EXPECT_FALSE(FileExists(ConfigPath()));
    WriteConfig("36=2");
    const std::vector<uint8_t> before = FileBytes();
    EXPECT_TRUE(GameInfo_SaveConfig());
    EXPECT_EQ(Differences(FileBytes(), before), "");
    Info()[8] &= 0xFE;
    EXPECT_TRUE(GameInfo_SaveConfig());
    EXPECT_EQ(Differences(FileBytes(), InfoBytes()), "");
}

// A file that says the attract demo runs is taken without it: otherwise every later game would
// start as the demo and no setting would ever be saved again.
TEST_F(ConfigTest, AFileMarkedAsTheDemoIsTakenWithoutTheMark)
{
    std::vector<uint8_t> bytes = datakit::FormatConfig("8=0x03");
    LoadBytes(bytes);
    EXPECT_EQ(Info()[8], 0x02);
    Info()[36] = 5;
    EXPECT_TRUE(GameInfo_SaveConfig());
    EXPECT_EQ(FileBytes()[36], 5);
}

// A save that cannot be written says so, logs it and leaves the previous file as it was.
TEST_F(ConfigTest, AFailedSaveIsReportedAndKeepsThePreviousFile)
{
    struct Case
    {
        const char* pszName;
        bool boOldFile;
    };
    const Case cases[] = {
        {"the new file's name taken by a folder", true},
        {"the save folder a file", false},
        {"the hard-disk root through a file", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        fs::remove_all(env.DriveC() + "/dezor");
        fs::remove_all(env.DriveC() + "/plain");
        fs::create_directories(SaveDir());
        DkSetHardDrivePath("c:\\dezor");
        if (c.boOldFile)
        {
            WriteConfig("36=3");
            fs::create_directory(ConfigPath() + ".new");
        }
        else if (std::string(c.pszName) == "the save folder a file")
        {
            fs::remove_all(SaveDir());
            WriteWholeFile(SaveDir(), "not a folder");
        }
        else
        {
            WriteWholeFile(env.DriveC() + "/plain", "a file");
            DkSetHardDrivePath("c:\\plain\\dezor");
        }
        const std::vector<uint8_t> before = FileBytes();
        GameInfo_ResetForTests();
        Defaults();
        TakeLog();
        BOOL boSaved = TRUE;
        reports = CaptureOutput([&] { boSaved = GameInfo_SaveConfig(); });
        EXPECT_FALSE(boSaved);
        EXPECT_NE(TakeLog().find("GameInfo_SaveConfig: the configuration file "
                                 "save\\diVevov.cfg could not be written"),
                  std::string::npos);
        EXPECT_EQ(Differences(FileBytes(), before), "");
        if (c.boOldFile)
        {
            EXPECT_EQ(FileBytes()[36], 3);
        }
    }
    DkSetHardDrivePath("c:\\dezor");
}

// A file the load does not take, or takes with settings, names or records changed, is kept
// beside it as it was and said once: on standard error and in the log, and as the line the front
// end shows. A file taken as it is leaves nothing beside it and says nothing. The defaults that
// a cut file gives way to are saved over it at the next save; the kept copy stays.
TEST_F(ConfigTest, ADamagedFileIsKeptAsideAndSaid)
{
    const std::vector<uint8_t> good = datakit::DefaultConfig();
    std::vector<uint8_t> cut = good;
    cut.resize(5000);
    std::vector<uint8_t> random(GAME_INFO_SIZE);
    uint32_t seed = 101;
    for (uint8_t& b : random)
        b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    std::vector<uint8_t> badHolder = good;
    std::memcpy(&badHolder[3452 + 16], "OA#9Uy", 7);
    std::vector<uint8_t> schoolGone = good;
    schoolGone[1492 + 1729] = 3;
    const std::string bad = ConfigPath() + ".bad";
    struct Case
    {
        const char* pszName;
        std::vector<uint8_t> file;
        bool boKept;
        const char* pszSaid; // what standard error and the log say of it
    } cases[] = {
        {"taken as it is", good, false, nullptr},
        {"cut short", cut, true, "is refused: it holds 5000 bytes, not the 7712"},
        {"empty", {}, true, "is refused: it holds 0 bytes"},
        {"random bytes", random, true, "settings, names or records out of range"},
        {"a record holder the game never writes", badHolder, true,
         "held 1 settings, names or records out of range"},
        {"a school lesson the school does not have", schoolGone, true,
         "held 1 settings, names or records out of range"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        fs::remove(bad);
        const std::string log = LoadBytes(c.file);
        EXPECT_EQ(FileExists(bad), c.boKept);
        if (c.boKept)
        {
            const std::string kept = ReadWholeFile(bad);
            EXPECT_TRUE(std::vector<uint8_t>(kept.begin(), kept.end()) == c.file)
                << "kept as it was";
            const std::string said =
                std::string("the configuration file save\\diVevov.cfg (") + ConfigPath() + ") ";
            EXPECT_EQ(CountOf(reports, "dezor: " + said), 1) << reports;
            EXPECT_EQ(CountOf(reports, c.pszSaid), 1) << reports;
            EXPECT_EQ(CountOf(log, said), 1) << log;
            EXPECT_EQ(CountOf(reports, "; it is kept as it was as save\\diVevov.cfg.bad\n"), 1)
                << reports;
            EXPECT_STREQ(GameInfo_GetConfigNotice(),
                         "Damaged settings file kept as save\\diVevov.cfg.bad");
        }
        else
        {
            EXPECT_EQ(reports, "");
            EXPECT_STREQ(GameInfo_GetConfigNotice(), "");
        }
    }

    // The cut file's defaults are saved over it; what it held stays beside it.
    fs::remove(bad);
    LoadBytes(cut);
    EXPECT_TRUE(GameInfo_SaveConfig());
    EXPECT_EQ(FileBytes().size(), static_cast<size_t>(GAME_INFO_SIZE));
    EXPECT_EQ(ReadWholeFile(bad).size(), cut.size());
}

// Names keep to the characters the game itself writes: a player's name holding another takes
// its default, such initials are cleared, and a records table with such a holder takes its
// default table (a stage's entry, its default entry); the tables beside it stay.
TEST_F(ConfigTest, NamesAndRecordHoldersKeepToTheGamesCharacters)
{
    const std::vector<uint8_t> good = datakit::DefaultConfig();
    constexpr int kName1 = 52, kInitials1 = 64, kName2 = 52 + 156;
    constexpr int kChampionship1 = 3224 + 75, kRally2 = 3452 + 2 * 80, kStage = 4092 + 30 * 8;
    struct Case
    {
        const char* pszName;
        int nAt;
        const char* pszText;
        int nFrom, nTo; // the bytes that take their defaults ([0, 0): none)
    } cases[] = {
        {"a name the name entry writes", kName1, "ANNE B. 2", 0, 0},
        {"a computer's name", kName2, "lab-pc_7", 0, 0},
        {"an empty name", kName2, "", 0, 0},
        {"a player's name with an ampersand", kName1, "&Z", kName1, kName1 + 12},
        {"a player's name with a control character", kName2, "AB\x01", kName2, kName2 + 12},
        {"initials with a hash", kInitials1, "A#B", kInitials1, kInitials1 + 4},
        {"a championship holder", kChampionship1 + 15, "OA#9Uy", kChampionship1,
         kChampionship1 + 75},
        {"a rally holder with a byte past ASCII", kRally2 + 48, "\xC9LISE", kRally2, kRally2 + 80},
        {"a stage holder", kStage, "X*", kStage, kStage + 30},
    };
    // The record's defaults, which a changed name or table takes.
    Defaults();
    const std::vector<uint8_t> defaults = InfoBytes();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        std::vector<uint8_t> bytes = good;
        std::fill(bytes.begin() + c.nAt, bytes.begin() + c.nAt + 4, 0);
        std::memcpy(&bytes[c.nAt], c.pszText, std::strlen(c.pszText) + 1);
        const std::string log = LoadBytes(bytes);
        std::vector<uint8_t> expected = bytes;
        std::fill(expected.begin() + kNetwork, expected.begin() + kNetworkEnd, 0);
        std::copy(defaults.begin() + c.nFrom, defaults.begin() + c.nTo, expected.begin() + c.nFrom);
        EXPECT_EQ(Differences(InfoBytes(), expected), "");
        EXPECT_EQ(log.find(kChanged) != std::string::npos, c.nTo > c.nFrom) << log;
    }
    // A player's default name is the game's own whatever it holds.
    WinSetHostNameForTests("h&st");
    std::vector<uint8_t> bytes = good;
    std::memcpy(&bytes[kName1], "H&ST", 5);
    const std::string log = LoadBytes(bytes);
    EXPECT_STREQ(reinterpret_cast<const char*>(Info() + kName1), "H&ST");
    EXPECT_EQ(log.find(kChanged), std::string::npos) << log;
}

// A disk that fills while the file is saved: the previous file stays byte for byte, nothing is
// left beside it, and the log says why.
TEST_F(ConfigTest, AFullDiskKeepsThePreviousFileAndTheLogSaysWhy)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full to stand for a full disk";
    WriteConfig("36=3,13=2");
    const std::vector<uint8_t> before = FileBytes();
    // The new file, written beside the old one, lands on a device that is always full.
    fs::create_symlink("/dev/full", ConfigPath() + ".new");
    Defaults();
    TakeLog();
    BOOL boSaved = TRUE;
    reports = CaptureOutput([&] { boSaved = GameInfo_SaveConfig(); });
    EXPECT_FALSE(boSaved);
    EXPECT_EQ(Differences(FileBytes(), before), "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(ConfigPath() + ".new")));
    const std::string log = TakeLog();
    EXPECT_NE(log.find("DkSaveFile() : WriteFile() call failed (c:\\dezor\\save\\diVevov.cfg: "
                       "No space left on device)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("could not be written; the previous one is kept"), std::string::npos);
}

// The nine default keys of each keyboard, the eight controls and Escape.
TEST_F(ConfigTest, DefaultKeysOfBothKeyboards)
{
    const uint32_t functions[9] = {1, 2, 4, 8, 0x100, 0x200, 0x80, 0x40, 0x400};
    const int keys[2][9] = {{37, 39, 38, 40, 100, 104, 98, 102, 27},
                            {65, 83, 82, 68, 84, 9, 81, 92, 27}};
    for (int p = 0; p < 2; ++p)
    {
        Controls_SetDefaultKeys(p);
        for (int k = 0; k < 9; ++k)
        {
            EXPECT_EQ(DkGetKeyboardKey(functions[k], p), keys[p][k]) << p << ", " << k;
            EXPECT_EQ(Controls_GetDefaultKey(functions[k], p), keys[p][k]) << p << ", " << k;
        }
    }
    // Another player number touches no keyboard.
    for (DK_CONTROLLER& c : gaControllers)
        c = DK_CONTROLLER{};
    Controls_SetDefaultKeys(2);
    Controls_SetDefaultKeys(-1);
    for (const DK_CONTROLLER& c : gaControllers)
        for (uint8_t uKey : c.auKeys)
            ASSERT_EQ(uKey, 0);
}

// A player on a joystick that has no port goes back to its own keyboard with the default keys;
// a keyboard, no controller, or a joystick on port 0-3 stays.
TEST_F(ConfigTest, PlayersOnAJoystickWithoutAPortGoBackToTheirKeyboards)
{
    struct Case
    {
        const char* pszName;
        int nType, nPort;
        bool boBack;
    };
    const Case cases[] = {
        {"joypad without a port", DKCT_JOYPAD, -1, true},
        {"wheel on port 4", DKCT_WHEEL, 4, true},
        {"analogue without a port", DKCT_ANALOG, -1, true},
        {"joypad on port 0", DKCT_JOYPAD, 0, false},
        {"analogue on port 3", DKCT_ANALOG, 3, false},
        {"keyboard", DKCT_KEYBOARD, -1, false},
        {"none", DKCT_NONE, -1, false},
    };
    Defaults();
    for (const Case& c : cases)
        for (int p = 0; p < 2; ++p)
        {
            SCOPED_TRACE(testing::Message() << c.pszName << ", player " << p);
            for (DK_CONTROLLER& controller : gaControllers)
                controller = DK_CONTROLLER{};
            // Player p on controller 6, or on the other player's number.
            for (int nController : {6, 1 - p})
            {
                GameInfo_Put16(pGameInfo->aPlayers[p].aController,
                               static_cast<uint16_t>(nController));
                GameInfo_Put16(pGameInfo->aPlayers[1 - p].aController, 1 - p);
                gaControllers[nController].nType = c.nType;
                gaControllers[nController].nPort = c.nPort;
                DkRedefineKeyboardKey(p, 1, 200);
                DkRedefineKeyboardKey(p, 0x400, 201);
                Controls_EnsureKeyboardDefaults();
                EXPECT_EQ(GameInfo_Get16(pGameInfo->aPlayers[p].aController),
                          c.boBack ? p : nController);
                EXPECT_EQ(DkGetKeyboardKey(1, p), c.boBack ? kDefaultKeys[p][0] : 200);
                EXPECT_EQ(DkGetKeyboardKey(0x400, p), c.boBack ? 27 : 201);
                gaControllers[nController] = DK_CONTROLLER{};
            }
        }
}

} // namespace
