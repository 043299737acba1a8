// The settings record: its layout, when a record counts as valid, the defaults of a first run,
// the stage names and the best-time entries.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_text.h"
#include "game/data/handover.h"
#include "platform/time/time.h"
#include "tests/game/record_fixture.h"

namespace
{

uint32_t Get32(const uint8_t* p)
{
    return GameInfo_Get32(p);
}

// The default player name: language text 95 and the player's number, at most 11 characters.
std::string NumberedName(int nNumber)
{
    return (std::string(DkGetText(95)) + " " + std::to_string(nNumber)).substr(0, 11);
}

using GameInfoTest = RecordTest;

TEST_F(GameInfoTest, RecordSizes)
{
    EXPECT_EQ(sizeof(GAME_INFO), 7712u);
    EXPECT_EQ(sizeof(GameData), 1732u);
    EXPECT_EQ(sizeof(PlayerInfo), 156u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&pGameInfo->Game) - Info(), 1492);
}

// The game data's first 44 bytes are the record's bytes 8 to 51, eight places down: each byte
// the hand-over always copies lands there.
TEST_F(GameInfoTest, GameDataIsTheRecordFromByte8ShiftedBy8)
{
    for (int i = 8; i < 52; ++i)
        Info()[i] = static_cast<uint8_t>(0xA0 + i * 3);
    Info()[8] &= 0xFE; // not the attract demo
    for (int i = 0; i < 44; ++i)
        Game()[i] = static_cast<uint8_t>(0x11 * i + 7);
    std::vector<uint8_t> before(Game(), Game() + 44);
    CopyFrontendDataToGameData(pGameInfo, gpGame_Data);

    // GAME_INFO byte and the bits of it the hand-over always copies.
    struct Copied
    {
        int nFirst, nLast;
        uint8_t uMask;
    };
    const Copied copied[] = {{8, 8, 0xFF},   {12, 39, 0xFF}, {40, 41, 0xFF},
                             {42, 42, 0xFF}, {43, 43, 0x0E}, {44, 44, 0x3F}};
    for (const Copied& c : copied)
        for (int i = c.nFirst; i <= c.nLast; ++i)
            EXPECT_EQ(Game()[i - 8] & c.uMask, Info()[i] & c.uMask) << "GAME_INFO byte " << i;
    // The three bytes after the session flags and the three unused after the option bits.
    for (int i : {9, 10, 11, 49, 50, 51})
        EXPECT_EQ(Game()[i - 8], before[i - 8]) << "GAME_INFO byte " << i;
}

// Magic, size word and the last word the complement of the key: anything else is a record to
// fill with defaults.
TEST_F(GameInfoTest, AValidRecordIsKeptAndAnyOtherFilledWithDefaults)
{
    struct Case
    {
        const char* pszName;
        int nByte; // flipped in a valid record (-1 none)
        bool boKept;
    };
    const Case cases[] = {
        {"valid", -1, true},
        {"magic", 0, false},
        {"key alone", 4, false},
        {"size word", 7704, false},
        {"last word alone", 7708, false},
        {"last word's top byte", 7711, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        GameInfo_ResetForTests();
        const std::vector<uint8_t> valid = datakit::FormatConfig("36=5,12=0x44");
        std::memcpy(Info(), valid.data(), GAME_INFO_SIZE);
        if (c.nByte >= 0)
            Info()[c.nByte] ^= 1;
        EXPECT_EQ(GameInfo_IsValid(pGameInfo), c.boKept ? TRUE : FALSE);
        const std::vector<uint8_t> before = InfoBytes();
        TakeLog();
        Defaults();
        const std::string log = TakeLog();
        EXPECT_EQ(gpGame_Data, &pGameInfo->Game);
        if (c.boKept)
        {
            EXPECT_EQ(Differences(InfoBytes(), before), "");
            EXPECT_EQ(log.find("GAME_INFO is using"), std::string::npos);
        }
        else
        {
            EXPECT_EQ(Info()[36], 0);
            EXPECT_EQ(Info()[12], 0x85);
            EXPECT_TRUE(GameInfo_IsValid(pGameInfo));
            EXPECT_NE(log.find("GAME_INFO is using 7712 bytes\r\n"), std::string::npos) << log;
        }
    }
}

// Every default a first run gives, over a record full of ones.
TEST_F(GameInfoTest, DefaultsOfAFirstRun)
{
    SetRegistry("GERMAN", "5");
    // The keys the keyboards report become the players' keys.
    const uint16_t functions[8] = {1, 2, 4, 8, 0x100, 0x200, 0x80, 0x40};
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < 8; ++k)
            DkRedefineKeyboardKey(p, functions[k], 40 * p + k + 3);
    std::memset(Info(), 0xFF, GAME_INFO_SIZE);
    TakeLog();
    Defaults();
    const std::string log = TakeLog();
    const uint8_t* b = Info();

    EXPECT_EQ(Get32(b), 0x87651234u);
    const uint32_t uKey = Get32(b + 4);
    EXPECT_EQ(uKey & 0xAA000000u, 0xAA000000u);
    EXPECT_EQ(Get32(b + 7708), ~uKey);
    EXPECT_EQ(Get32(b + 7704), 7712u);
    EXPECT_EQ(b[8], 0xFE) << "only the demo bit cleared";

    // Bytes 12 to 24: the level byte, the three volumes, the graphics bits (bit 5 is the
    // clock's, tested below), display device, hardware from the registry, 640x480, display item
    // 1, detail levels 3, 2, 2 and medium car detail.
    const uint8_t settings[13] = {0x85, 3, 3, 3, 0, 0, 5, 2, 1, 3, 2, 2, 1};
    for (int i = 0; i < 13; ++i)
    {
        if (i != 4)
        {
            EXPECT_EQ(b[12 + i], settings[i]) << "byte " << 12 + i;
        }
    }
    EXPECT_EQ(b[16] & ~0x20, 0x04 | 0x10 | 0x40 | 0x80);
    EXPECT_EQ(Get32(b + 28), 0u);
    EXPECT_EQ(b[32], 2 | 0x28) << "German, difficulty 1, language chosen";
    for (int i : {33, 34, 35, 36, 40, 41, 43, 44, 45, 46, 47, 48})
        EXPECT_EQ(b[i], 0) << "byte " << i;
    EXPECT_EQ(b[42], 0x11);

    // Countries 1, 3, 5 and 7 have seven stages, 8 and 9 four, the others six; none ticked.
    const int stages[10] = {6, 7, 6, 7, 6, 7, 6, 7, 4, 4};
    for (int c = 0; c < 10; ++c)
    {
        EXPECT_EQ(b[364 + 2 * c], 0) << "country " << c;
        EXPECT_EQ(b[365 + 2 * c] & 0x0F, stages[c]) << "country " << c;
    }

    for (int p = 0; p < 2; ++p)
    {
        SCOPED_TRACE(testing::Message() << "player " << p);
        const uint8_t* pl = b + 52 + 156 * p;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(pl)),
                  p == 0 ? "TESTHOST" : NumberedName(2));
        for (int i = 12; i < 18; ++i)
            EXPECT_EQ(pl[i], 0) << i;
        EXPECT_EQ(GameInfo_Get16(pl + 18), p);
        EXPECT_EQ(Get32(pl + 20), 1u);
        for (int i = 24; i < 48; ++i)
            EXPECT_EQ(pl[i], 0) << i;
        for (int k = 0; k < 8; ++k)
        {
            EXPECT_EQ(GameInfo_Get16(pl + 48 + 2 * k), functions[k]);
            EXPECT_EQ(Get32(pl + 68 + 4 * k), static_cast<uint32_t>(40 * p + k + 3));
        }
        EXPECT_EQ(Get32(pl + 64), 0xFFFFFFFFu) << "not the front end's bytes";
        const uint8_t setup[10] = {3, 0, 15, 1, 10, 1, 12, 1, 20, 2};
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(pl[100 + i], setup[i]) << 100 + i;
        for (int part = 0; part < 5; ++part)
        {
            EXPECT_EQ(pl[110 + 3 * part], 0);
            EXPECT_EQ(pl[111 + 3 * part], 100);
            EXPECT_EQ(pl[112 + 3 * part], 100);
        }
        for (int i = 125; i < 139; ++i)
            EXPECT_EQ(pl[i], 0) << i;
        EXPECT_EQ(pl[139], 0x83) << "bits 2-6 cleared";
        for (int i = 140; i < 156; ++i)
            EXPECT_EQ(pl[i], 0) << i;
    }

    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(Get32(b + 6192 + 84 * i + 4), 0xFFFFFFFFu) << "controller settings " << i;
    for (int r = 0; r < 7; ++r)
    {
        const uint8_t* remote = b + 396 + 156 * r;
        EXPECT_EQ(remote[0], 0) << "remote " << r;
        EXPECT_EQ(remote[1], 0xFF) << "remote " << r << ": only the first name byte";
        for (int i = 140; i < 156; ++i)
            EXPECT_EQ(remote[i], 0) << "remote " << r << " byte " << i;
    }

    // The game data was cleared, then handed the settings.
    EXPECT_EQ(gpGame_Data, &pGameInfo->Game);
    for (int i = 12; i < 40; ++i)
        EXPECT_EQ(Game()[i - 8], b[i]) << "byte " << i;
    for (int i : {1, 2, 3, 361, 364, 1724, 1728, 1731})
        EXPECT_EQ(Game()[i], 0) << "game data byte " << i;

    for (const char* line :
         {"GAME_INFO is using 7712 bytes\r\n", "In game data is using 1732 bytes\r\n",
          "Ensure that the in game data is initialised: pGameInfo, gpGame_Data "
          "(gpdk_shared_data)\r\nCopyFrontendDataToGameData Start\r\n",
          "CopyFrontendDataToGameData End\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(GameInfoTest, TheRegistryLanguageGoesIntoTheLanguageByte)
{
    const char* languages[] = {"ENGLISH", "FRENCH", "GERMAN", "SPANISH", "ITALIAN"};
    for (int l = 0; l < 5; ++l)
    {
        SCOPED_TRACE(languages[l]);
        SetRegistry(languages[l], "0");
        GameInfo_ResetForTests();
        Defaults();
        EXPECT_EQ(Info()[32], l | 0x28);
    }
}

// Player 1 is named after the computer, cut to 11 characters; player 2, and player 1 when the
// name cannot be read, get the numbered name.
TEST_F(GameInfoTest, DefaultPlayerNames)
{
    struct Case
    {
        const char* pszHost;
        std::string first;
    };
    const Case cases[] = {
        {"abcdefghijklmn", "ABCDEFGHIJK"}, {"abcdefghijk", "ABCDEFGHIJK"}, {"pit-lane", "PIT-LANE"},
        {"rally.example.org", "RALLY"},    {"", NumberedName(1)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszHost);
        WinSetHostNameForTests(c.pszHost);
        GameInfo_ResetForTests();
        Defaults();
        const char* pszFirst = reinterpret_cast<const char*>(Info() + 52);
        EXPECT_EQ(std::string(pszFirst), c.first);
        EXPECT_EQ(pszFirst[11], '\0');
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(Info() + 52 + 156)), NumberedName(2));
    }
}

// Animated screen wipes are on by default only above a 198 MHz processor clock. The fast case
// measures the real cycle counter (hundreds of MHz and more on every machine, however loaded:
// a slow measurement only counts more cycles); the slow one runs the performance counter far
// ahead of the cycles while the clock is measured.
TEST_F(GameInfoTest, ScreenWipesFollowTheMeasuredClock)
{
    Defaults();
    EXPECT_EQ(Info()[16] & 0x20, 0x20) << "a real processor";

    GameInfo_ResetForTests();
    // The measurement waits for a hundred seconds of counter, which the counter's low 32 bits
    // (what it compares) reach within one round of sixty-second steps from 0 up to their top
    // value, wherever in the round it starts: a few hundred milliseconds at most, where 198 MHz
    // would have to count 19.8 billion cycles.
    DkSetClockMeasureCounts(100 * DK_PERFORMANCE_FREQUENCY);
    const uint64_t uTopNs =
        (0xFFFFFFFFull * 1000000000ull + DK_PERFORMANCE_FREQUENCY - 1) / DK_PERFORMANCE_FREQUENCY;
    const uint64_t uStepNs = 60ull * 1000000000ull;
    TimeFakeClock(TRUE);
    TimeFakeSetNs(0);
    std::atomic<bool> done{false};
    std::thread stepper(
        [&]
        {
            uint64_t ns = 0;
            while (!done.load())
            {
                ns = ns == uTopNs ? 0 : ns + uStepNs > uTopNs ? uTopNs : ns + uStepNs;
                TimeFakeSetNs(ns);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    Defaults();
    done = true;
    stepper.join();
    TimeFakeClock(FALSE);
    DkSetClockMeasureCounts(1000);
    EXPECT_EQ(Info()[16], 0x04 | 0x10 | 0x40 | 0x80) << "a slow processor";
}

TEST_F(GameInfoTest, StageNames)
{
    struct Case
    {
        int nCountry, nStage;
        const char* pszName; // NULL: none
    };
    const Case cases[] = {
        {0, 0, "WELLSFORD"},     {0, 5, "WAIHL"},        {1, 3, "KARIANI"},
        {2, 4, "RIEZ"},          {3, 3, "WONGAN HILLS"}, {4, 1, "LILIJENDAL"},
        {5, 5, "AJACCIO"},       {6, 5, "TANJUNGBALAI"}, {7, 0, "NEW CASTLETON"},
        {7, 4, "F. OF BOWLAND"}, {8, 1, "6,000FT"},      {8, 2, "RETSIL CLUSTER"},
        {8, 5, "-----"},         {9, 0, nullptr},        {0, 6, nullptr},
        {-1, 0, nullptr},        {0, -1, nullptr},       {8, 6, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.nCountry << ", " << c.nStage);
        const char* pszName = Frontend_GetStageName(c.nCountry, c.nStage);
        if (c.pszName == nullptr)
            EXPECT_EQ(pszName, nullptr);
        else
            EXPECT_STREQ(pszName, c.pszName);
        gboRallySchool = 1;
        EXPECT_STREQ(Frontend_GetStageName(c.nCountry, c.nStage), "SCOTLAND");
        gboRallySchool = 0;
    }
}

// The best-time entry of a stage, from the secret stages' table for country 9 (the menus' secret
// set) or while the game data's secret stage bit is set.
TEST_F(GameInfoTest, StageEntries)
{
    struct Case
    {
        int nCountry, nStage;
        bool boSecret;
        int nOffset; // -1: none
    };
    const Case cases[] = {
        {0, 0, false, 4092},       {8, 6, false, 4092 + 210 * 8 + 30 * 6},
        {3, 2, false, 4092 + 690}, {9, 3, false, 5982 + 30 * 3},
        {10, 0, false, -1},        {0, 7, false, -1},
        {-1, 0, false, -1},        {0, -1, false, -1},
        {0, 0, true, 5982},        {5, 6, true, 5982 + 30 * 6},
        {0, 7, true, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.nCountry << ", " << c.nStage << ", " << c.boSecret);
        Game()[358] = c.boSecret ? 0x40 : 0xBF;
        const StageRecord* pEntry = Records_GetStageEntry(c.nCountry, c.nStage);
        if (c.nOffset < 0)
            EXPECT_EQ(pEntry, nullptr);
        else
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(pEntry) - Info(), c.nOffset);
    }
}

} // namespace
