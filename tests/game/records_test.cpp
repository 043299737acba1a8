// The records tables: their defaults, the three inserts, when records may be set at all, and the
// check character of the codes.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/game/record_fixture.h"

namespace
{

constexpr int kChampionship = 3224;
constexpr int kRally = 3452;
constexpr int kStages = 4092;
constexpr int kSecretStages = 5982;

class RecordsTest : public RecordTest
{
protected:
    void SetUp() override
    {
        RecordTest::SetUp();
        Defaults();
        Game()[24] = 0x2A; // German, difficulty 1, language chosen: bit 6 clear
        Game()[25] = 0;
    }
    std::vector<uint8_t> Block() const
    {
        return {Info() + RECORDS_OFFSET, Info() + RECORDS_OFFSET + RECORDS_SIZE};
    }
    static std::string Text(int nAt) { return reinterpret_cast<const char*>(Info() + nAt); }
    // The game data shows a record set and counts it: bit 6 of byte 24, byte 25.
    static void ExpectMarked(int nCount)
    {
        EXPECT_EQ(Game()[24], nCount > 0 ? 0x6A : 0x2A);
        EXPECT_EQ(Game()[25], nCount);
    }
};

// Every default holder is "DRAVIK", none set by a player, every table in order.
TEST_F(RecordsTest, DefaultTables)
{
    const int points[3][5] = {{50, 30, 20, 10, 5}, {70, 50, 30, 15, 5}, {70, 50, 30, 15, 5}};
    const int ties[3][5] = {{4, 2, 1, 0, 0}, {6, 4, 2, 0, 0}, {6, 4, 2, 0, 0}};
    for (int d = 0; d < 3; ++d)
        for (int e = 0; e < 5; ++e)
        {
            SCOPED_TRACE(testing::Message() << "championship " << d << ", " << e);
            const int nAt = kChampionship + 75 * d + 15 * e;
            EXPECT_EQ(Text(nAt), "DRAVIK");
            EXPECT_EQ(Info()[nAt + 12], points[d][e]) << "not set by a player";
            EXPECT_EQ(Info()[nAt + 13] & 0x0F, ties[d][e]);
        }
    for (int c = 0; c < 8; ++c)
        for (int e = 0; e < 5; ++e)
        {
            SCOPED_TRACE(testing::Message() << "rally " << c << ", " << e);
            const int nAt = kRally + 80 * c + 16 * e;
            EXPECT_EQ(Text(nAt), "DRAVIK");
            const uint32_t uValue = GameInfo_Get32(Info() + nAt + 12);
            EXPECT_EQ(uValue & (1u << 23), 0u);
            const uint32_t uTotal = uValue & 0x7FFFF;
            EXPECT_GE(uTotal, 103812u);
            EXPECT_LE(uTotal, 182986u);
            if (e > 0)
            {
                EXPECT_GT(uTotal, GameInfo_Get32(Info() + nAt - 4) & 0x7FFFF);
            }
        }
    const uint32_t country0[5] = {121565, 125439, 153338, 155990, 164219};
    for (int e = 0; e < 5; ++e)
        EXPECT_EQ(GameInfo_Get32(Info() + kRally + 16 * e + 12) & 0x7FFFF, country0[e]);

    // Stage times: a split series for every stage a country has, zero for the others; the
    // secret stages' table (the tenth row here) holds four.
    const int stages[10] = {6, 7, 6, 7, 6, 7, 6, 7, 4, 4};
    for (int c = 0; c < 10; ++c)
        for (int s = 0; s < 7; ++s)
        {
            SCOPED_TRACE(testing::Message() << "stage " << c << ", " << s);
            const int nAt = c < 9 ? kStages + 210 * c + 30 * s : kSecretStages + 30 * s;
            EXPECT_EQ(Text(nAt), "DRAVIK");
            EXPECT_EQ(GameInfo_Get16(Info() + nAt + 28) & 0x10, 0);
            const uint16_t uTotal = GameInfo_Get16(Info() + nAt + 26);
            if (s < stages[c])
            {
                EXPECT_GT(uTotal, 0);
                uint16_t uLast = 0;
                for (int k = 0; k < 7; ++k)
                {
                    const uint16_t uSplit = GameInfo_Get16(Info() + nAt + 12 + 2 * k);
                    EXPECT_GT(uSplit, uLast) << "split " << k;
                    uLast = uSplit;
                }
                EXPECT_GT(uTotal, uLast);
            }
            else
            {
                for (int i = 12; i < 28; ++i)
                    EXPECT_EQ(Info()[nAt + i], 0) << i;
            }
        }
}

// A new score goes below every entry with more points, or as many points and a tie value at
// least as high: one equal to the fifth is not entered.
TEST_F(RecordsTest, ChampionshipInserts)
{
    struct Case
    {
        int nPoints, nTie, nPlace;
    };
    // Difficulty 1: 70/6, 50/4, 30/2, 15/0, 5/0.
    const Case cases[] = {
        {70, 6, 1}, {70, 7, 0}, {71, 0, 0}, {69, 15, 1}, {50, 4, 2},  {50, 5, 1}, {15, 0, 4},
        {15, 1, 3}, {5, 1, 4},  {6, 0, 4},  {5, 0, -1},  {4, 15, -1}, {0, 0, -1},
    };
    const std::vector<uint8_t> defaults = Block();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.nPoints << " points, tie " << c.nTie);
        std::memcpy(Info() + RECORDS_OFFSET, defaults.data(), RECORDS_SIZE);
        Game()[24] = 0x2A;
        Game()[25] = 0;
        EXPECT_EQ(Records_InsertChampionship("VERA", 9, c.nTie, c.nPoints, 1, 1, 45), c.nPlace);
        std::vector<uint8_t> expected = defaults;
        if (c.nPlace >= 0)
        {
            uint8_t* pTable = expected.data() + 75;
            std::memmove(pTable + 15 * (c.nPlace + 1), pTable + 15 * c.nPlace, 15 * (4 - c.nPlace));
            uint8_t* pEntry = pTable + 15 * c.nPlace;
            std::memset(pEntry, 0, 12);
            std::memcpy(pEntry, "VERA", 4);
            pEntry[12] = static_cast<uint8_t>(c.nPoints | 0x80);
            pEntry[13] = static_cast<uint8_t>(c.nTie | 9 << 4);
            pEntry[14] = static_cast<uint8_t>((pEntry[14] & 0x80) | 1 | 45 << 1);
        }
        EXPECT_EQ(Differences(Block(), expected), "");
        ExpectMarked(c.nPlace >= 0 ? 1 : 0);
    }
}

// A new total goes below every entry as fast or faster: an equal time goes below.
TEST_F(RecordsTest, RallyInserts)
{
    struct Case
    {
        int nCountry;
        int32_t nTotal;
        int nPlace;
    };
    // Country 0: 121,565, 125,439, 153,338, 155,990, 164,219.
    const Case cases[] = {
        {0, 121565, 1},     {0, 121564, 0},  {0, 0, 0},        {0, 125439, 2},
        {0, 164218, 4},     {0, 164219, -1}, {0, 0x7FFFF, -1}, {0, 0x80000, -1},
        {0, 0x1000000, -1}, {0, -1, -1},     {-1, 1000, -1},   {8, 1000, -1},
    };
    const std::vector<uint8_t> defaults = Block();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "country " << c.nCountry << ", " << c.nTotal);
        std::memcpy(Info() + RECORDS_OFFSET, defaults.data(), RECORDS_SIZE);
        Game()[24] = 0x2A;
        Game()[25] = 0;
        EXPECT_EQ(Records_InsertRallyTime(c.nCountry, "VERA", 13, c.nTotal, 1, 63), c.nPlace);
        std::vector<uint8_t> expected = defaults;
        if (c.nPlace >= 0)
        {
            uint8_t* pTable = expected.data() + (kRally - RECORDS_OFFSET) + 80 * c.nCountry;
            std::memmove(pTable + 16 * (c.nPlace + 1), pTable + 16 * c.nPlace, 16 * (4 - c.nPlace));
            uint8_t* pEntry = pTable + 16 * c.nPlace;
            std::memset(pEntry, 0, 12);
            std::memcpy(pEntry, "VERA", 4);
            const uint32_t uKept = GameInfo_Get32(pEntry + 12) & 0x80000000u;
            GameInfo_Put32(pEntry + 12, static_cast<uint32_t>(c.nTotal) | 13u << 19 | 1u << 23 |
                                            1u << 24 | 63u << 25 | uKept);
        }
        EXPECT_EQ(Differences(Block(), expected), "");
        ExpectMarked(c.nPlace >= 0 ? 1 : 0);
    }
    // The last country's table.
    EXPECT_EQ(Records_InsertRallyTime(7, "VERA", 0, 1, 0, 0), 0);
    EXPECT_EQ(Text(kRally + 560), "VERA");
}

// A stage time is stored only when faster than the best; it is a 16-bit total with 16-bit
// splits, a longer one never stored wrapped.
TEST_F(RecordsTest, StageTimes)
{
    const int nAt = kStages + 210 * 2 + 30 * 3;
    const uint16_t uBest = GameInfo_Get16(Info() + nAt + 26);
    ASSERT_GT(uBest, 1);
    const uint32_t splits[7] = {100, 70000, 65535, 65536, 0, 5, 0xFFFFFFFF};
    const uint16_t stored[7] = {100, 65535, 65535, 65535, 0, 5, 65535};
    struct Case
    {
        const char* pszName;
        int nCountry, nStage;
        bool boSecret;
        uint32_t uTotal;
        int nStored; // offset of the entry written, -1 none
    };
    const Case cases[] = {
        {"equal to the best", 2, 3, false, uBest, -1},
        {"slower", 2, 3, false, uBest + 1u, -1},
        {"faster by one", 2, 3, false, uBest - 1u, nAt},
        {"zero", 2, 3, false, 0, nAt},
        {"a stage the country does not have", 0, 6, false, 1, -1},
        {"the secret set as country 9", 9, 1, false, 1, kSecretStages + 30},
        {"country 10", 10, 0, false, 1, -1},
        {"stage 7", 2, 7, false, 1, -1},
        {"stage -1", 2, -1, false, 1, -1},
        {"a secret stage", 2, 3, true, 1, kSecretStages + 90},
        {"a secret stage, country ignored", 12, 0, true, 1, kSecretStages},
        {"above 65,535", 2, 3, false, 65536, -1},
        {"far above", 2, 3, false, 0x10000 + 5, -1},
    };
    const std::vector<uint8_t> defaults = Block();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        std::memcpy(Info() + RECORDS_OFFSET, defaults.data(), RECORDS_SIZE);
        Game()[24] = 0x2A;
        Game()[25] = 0;
        Game()[358] = c.boSecret ? 0x40 : 0;
        // The best of this stage the longest a 16-bit total can hold, for the long times.
        if (c.uTotal > 0xFFFF)
            GameInfo_Put16(Info() + nAt + 26, 0xFFFF);
        std::vector<uint8_t> expected = Block();
        const int nResult =
            Records_SetStageTime(c.nCountry, c.nStage, "VERA", 11, splits, c.uTotal, 1, 50);
        EXPECT_EQ(nResult, c.nStored >= 0 ? 1 : 0);
        if (c.nStored >= 0)
        {
            uint8_t* pEntry = expected.data() + (c.nStored - RECORDS_OFFSET);
            std::memset(pEntry, 0, 12);
            std::memcpy(pEntry, "VERA", 4);
            for (int k = 0; k < 7; ++k)
                GameInfo_Put16(pEntry + 12 + 2 * k, stored[k]);
            GameInfo_Put16(pEntry + 26, static_cast<uint16_t>(c.uTotal));
            const uint16_t uKept = GameInfo_Get16(pEntry + 28) & 0xF000;
            GameInfo_Put16(pEntry + 28,
                           static_cast<uint16_t>(11 | 0x10 | 1 << 5 | 50 << 6 | uKept));
        }
        EXPECT_EQ(Differences(Block(), expected), "");
        ExpectMarked(c.nStored >= 0 ? 1 : 0);
    }
}

// Inserts refused outside the tables leave everything as it was.
TEST_F(RecordsTest, InsertsOutsideTheTablesAreRefused)
{
    const std::vector<uint8_t> before = InfoBytes();
    for (int nDifficulty : {-1, 3, 100})
        EXPECT_EQ(Records_InsertChampionship("VERA", 0, 15, 127, nDifficulty, 0, 0), -1);
    for (int nCountry : {-1, 8, 255})
        EXPECT_EQ(Records_InsertRallyTime(nCountry, "VERA", 0, 1, 0, 0), -1);
    const uint32_t splits[7] = {};
    const std::pair<int, int> stages[] = {{-1, 0}, {10, 0}, {9, 7}, {0, 7}, {0, -1}};
    for (auto [nCountry, nStage] : stages)
        EXPECT_EQ(Records_SetStageTime(nCountry, nStage, "VERA", 0, splits, 1, 0, 0), 0);
    EXPECT_EQ(Differences(InfoBytes(), before), "");
}

// Every record set marks the game data and counts one more.
TEST_F(RecordsTest, EachRecordSetIsCounted)
{
    const uint32_t splits[7] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(Records_InsertChampionship("A", 0, 0, 100, 0, 0, 0), 0);
    ExpectMarked(1);
    EXPECT_EQ(Records_InsertRallyTime(3, "B", 0, 1000, 0, 0), 0);
    ExpectMarked(2);
    EXPECT_EQ(Records_SetStageTime(4, 0, "C", 0, splits, 8, 0, 0), 1);
    ExpectMarked(3);
    EXPECT_EQ(Records_InsertChampionship("D", 0, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(Records_SetStageTime(4, 0, "E", 0, splits, 8, 0, 0), 0);
    ExpectMarked(3);
}

// Holders are cut to 11 characters and terminated; no name is an empty one.
TEST_F(RecordsTest, LongNamesAreCut)
{
    struct Case
    {
        const char* pszName;
        std::string stored;
    };
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJK"},
        {"ABCDEFGHIJKL", "ABCDEFGHIJK"},
        {"ABCDEFGHIJK", "ABCDEFGHIJK"},
        {"AB", "AB"},
        {nullptr, ""},
    };
    const uint32_t splits[7] = {};
    const std::vector<uint8_t> defaults = Block();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName != nullptr ? c.pszName : "NULL");
        std::memcpy(Info() + RECORDS_OFFSET, defaults.data(), RECORDS_SIZE);
        ASSERT_EQ(Records_InsertChampionship(c.pszName, 0, 15, 127, 2, 0, 0), 0);
        EXPECT_EQ(Text(kChampionship + 150), c.stored);
        EXPECT_EQ(Info()[kChampionship + 150 + 11], 0);
        ASSERT_EQ(Records_InsertRallyTime(5, c.pszName, 0, 1000, 0, 0), 0);
        EXPECT_EQ(Text(kRally + 400), c.stored);
        EXPECT_EQ(Info()[kRally + 400 + 11], 0);
        ASSERT_EQ(Records_SetStageTime(5, 5, c.pszName, 0, splits, 1000, 0, 0), 1);
        EXPECT_EQ(Text(kStages + 1050 + 150), c.stored);
        EXPECT_EQ(Info()[kStages + 1050 + 150 + 11], 0);
    }
}

// Records may be set unless one of thirteen option bits is set: byte 36 bit 6, byte 37 bits
// 0-5, byte 38 bits 0-4 and 7. Every bit of bytes 35 to 40 alone, then all the others at once.
TEST_F(RecordsTest, BlockingOptionBits)
{
    const uint8_t blocking[6] = {0x00, 0x40, 0x3F, 0x9F, 0x00, 0x00};
    int nBlocking = 0;
    GameData data{};
    for (int nByte = 35; nByte <= 40; ++nByte)
        for (int nBit = 0; nBit < 8; ++nBit)
        {
            SCOPED_TRACE(testing::Message() << "byte " << nByte << " bit " << nBit);
            data = GameData{};
            reinterpret_cast<uint8_t*>(&data)[nByte] = static_cast<uint8_t>(1 << nBit);
            const bool boBlocks = (blocking[nByte - 35] >> nBit) & 1;
            nBlocking += boBlocks;
            EXPECT_EQ(Frontend_TimesMayBeRecorded(&data), boBlocks ? FALSE : TRUE);
        }
    EXPECT_EQ(nBlocking, 13);
    std::memset(&data, 0xFF, sizeof data);
    for (int i = 0; i < 6; ++i)
        reinterpret_cast<uint8_t*>(&data)[35 + i] = static_cast<uint8_t>(~blocking[i]);
    EXPECT_TRUE(Frontend_TimesMayBeRecorded(&data));
}

// The check character: 48 + ((v / 10) XOR (v mod 10)) with v = |(10 d3 + d1) - (10 d2 + d0)|,
// so "0" to "9" and the six characters after.
TEST_F(RecordsTest, CodeCheckDigit)
{
    struct Case
    {
        int nNumber;
        char cCheck;
    };
    const Case cases[] = {
        {1234, '0'}, {0, '0'},    {9999, '0'}, {1000, '1'}, {10, '1'},
        {3000, '3'}, {2080, ':'}, {2090, ';'}, {4080, '<'}, {5080, '='},
        {6080, '>'}, {7080, '?'}, {708, '?'},  {8, '8'},    {9000, '9'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Frontend_CodeCheckDigit(c.nNumber), c.cCheck) << c.nNumber;
}

} // namespace
