// The hi-score code: the result's fields packed with the stage's salt, scrambled with the key
// texts, keyed with an entry-code number and closed by a checksum; the log it leaves.
#include "game/hud/hiscore.h"

#include <array>
#include <climits>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/gamedata.h"
#include "game/data/gameinfo.h"
#include "game/hud/endstage.h"
#include "game/hud/rivals.h"
#include "tests/support/engine_test.h"

namespace
{

// What a result is made of, as the game data and the screens hold it.
struct Result
{
    int nKind; // as GenerateHiScoreString takes it
    int nPlayer;
    uint32_t uValue;
    int nRandom;
    int nRally, nStage; // the calendar byte's nibbles
    int nCar, nGearbox; // of the player's record
    int nEntry;         // the player's entrant
    uint8_t uWins;      // that entrant's wins byte
    int nDifficulty;
};

// A code taken apart again, without the game's code: the digits read back, the key removed,
// the checksum checked, the key texts subtracted and the salt taken off.
struct Decoded
{
    bool boWellFormed = false;
    bool boChecksumOk = false;
    uint8_t uChecksum = 0;
    uint32_t uRaw = 0; // the datum before the salt
    int nType = 0, nRandom = 0;
};

Decoded Decode(const std::string& code, int32_t nKey)
{
    Decoded d;
    if (code.size() < 5 || code.size() > 15 ||
        code.find_first_not_of("0123456789") != std::string::npos)
        return d;
    const std::string head = code.substr(0, code.size() - 5), tail = code.substr(code.size() - 5);
    uint64_t uDatum = 0, uTail = 0;
    for (auto it = head.rbegin(); it != head.rend(); ++it)
        uDatum = uDatum * 10 + static_cast<uint64_t>(*it - '0');
    for (auto it = tail.rbegin(); it != tail.rend(); ++it)
        uTail = uTail * 10 + static_cast<uint64_t>(*it - '0');
    if (uDatum > 0xFFFFFFFFu || uTail > 0xFFFF)
        return d;
    d.boWellFormed = true;
    d.uChecksum = static_cast<uint8_t>(uTail & 0xFF);
    uint32_t uBytes = static_cast<uint32_t>(uDatum);
    uint8_t uExtra = static_cast<uint8_t>(uTail >> 8);
    if (nKey > 0)
    {
        uBytes ^= static_cast<uint32_t>(nKey);
        uExtra = static_cast<uint8_t>(uExtra ^ (nKey & 0xFF));
    }
    int nSum = uExtra + 2;
    for (int i = 0; i < 4; ++i)
        nSum += (uBytes >> (8 * i)) & 0xFF;
    d.boChecksumOk = (nSum & 0xFF) == d.uChecksum;
    // What the key texts add to each datum byte and to the extra byte: "hun7" + "+.;{" +
    // "^~?R" + three times the bytes 10, 9, 8, 7 of "hun7ylo4p" and its zeros.
    const int anAdd[4] = {'h' + '+' + '^', 'u' + '.' + '~', 'n' + ';' + '?' + 3 * 'p',
                          '7' + '{' + 'R' + 3 * '4'};
    const int nExtraAdd = 'y' + '~' + 'F' + 'o' + '<' + '#';
    uExtra = static_cast<uint8_t>(uExtra - nExtraAdd);
    d.nType = uExtra & 3;
    d.nRandom = uExtra >> 2;
    for (int i = 0; i < 4; ++i)
    {
        const uint32_t uByte = (((uBytes >> (8 * i)) - anAdd[i]) ^ (d.nRandom * 2)) & 0xFF;
        d.uRaw |= uByte << (8 * i);
    }
    return d;
}

uint32_t Bits(uint32_t u, int nFirst, int nCount)
{
    return (u >> nFirst) & ((1u << nCount) - 1);
}

class HiScoreTest : public LoggedTest
{
protected:
    void SetUp() override
    {
        LoggedTest::SetUp();
        record.fill(0);
        GameData_UseRecordForTests(record.data());
        savedEntries = {gaPlayerEntry[0], gaPlayerEntry[1]};
        HiScore_ResetForTests();
        EndStage_SetHiScoreRandomForTests(0);
    }
    void TearDown() override
    {
        HiScore_ResetForTests();
        EndStage_SetHiScoreRandomForTests(0);
        gaPlayerEntry[0] = savedEntries[0];
        gaPlayerEntry[1] = savedEntries[1];
        GameData_UseRecordForTests(nullptr);
        LoggedTest::TearDown();
    }

    // The game data and the screens' state of a result.
    void Set(const Result& r)
    {
        record.fill(0);
        GameData_SetByte(GD_STAGE_SELECTION, static_cast<uint8_t>(r.nRally | r.nStage << 4));
        GameData_SetByte(GD_LANGUAGE, static_cast<uint8_t>(r.nDifficulty << 3 | 2));
        GameData_GetPlayerInfoForWrite(r.nPlayer)[PI_CAR_TYPE] =
            static_cast<uint8_t>(r.nCar | r.nGearbox << 4);
        // The other player's car and entrant would show in the code if read by mistake.
        GameData_GetPlayerInfoForWrite(1 - r.nPlayer)[PI_CAR_TYPE] = 0x1F;
        gaPlayerEntry[r.nPlayer] = r.nEntry;
        gaPlayerEntry[1 - r.nPlayer] = 0;
        GameData_SetByte(GD_ENTRANTS + 13, 0x0E);
        if (r.nEntry >= 0 && r.nEntry < 16)
            GameData_SetByte(GD_ENTRANTS + 16 * r.nEntry + 13, r.uWins);
        EndStage_SetHiScoreRandomForTests(r.nRandom);
    }

    std::string Generate(const Result& r, int32_t nKey)
    {
        Set(r);
        HiScoreCode code;
        std::memset(code.sz, 'x', sizeof code.sz);
        GenerateHiScoreString(r.nKind, r.nPlayer, r.uValue, &code, nKey);
        return std::string(code.sz, strnlen(code.sz, sizeof code.sz));
    }

    // The log's lines since the last call, which starts a fresh one.
    std::vector<std::string> TakeLogLines()
    {
        std::istringstream text(Log());
        DkOpenLogFile("c:\\error.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);)
        {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                lines.push_back(line);
        }
        return lines;
    }

    std::array<uint8_t, DK_GAME_DATA_SIZE> record{};
    std::array<int32_t, 2> savedEntries{};
};

// --- The codes worked by hand

// Worked through the whole way: the fields over the fill 0x5A5A5A5A; each datum byte XORed
// with twice the salt; the key texts add F1, 21, 38 and A0 to the datum bytes (bytes 9 and 10
// of the first text are zeros) and 0B to the extra byte; checksum = the four bytes + extra + 2;
// a key XORs the datum and, cut to a byte, the extra byte; digits least significant first.
TEST_F(HiScoreTest, EachKindGivesTheCodeWorkedByHandAndLogsEachStep)
{
    struct Case
    {
        const char* pszWhat;
        Result result;
        int32_t nKey;
        int nType;
        const char* pszRaw;       // the fields over the fill
        const char* pszSalted;    // given to HiScore_MakeCode
        const char* pszScrambled; // given to HiScore_FormatCode
        const char* pszCode;
    };
    // Stage: 123,456 = 20:34.56 on rally 3, stage 4, car 5 with the gearbox bit; salt 17 (XOR
    // 22). Checksum E7 + 9B + 38 + EC + 4F + 2 = F7 (mod 256); 4F F7 = 20,471.
    const Result stage{HISCORE_STAGE, 0, 123456, 17, 3, 4, 5, 1, 7, 9, 1};
    // Rally: 400,000 = 66:40.00, the minutes cut to 2; rally 7, car 13; salt 63 (XOR 7E).
    const Result rally{HISCORE_RALLY, 0, 400000, 63, 7, 2, 13, 0, 7, 9, 1};
    // Points: 88 points, car 11 with the gearbox bit, 3 wins, difficulty 2; salt 5 (XOR 0A).
    const Result points{HISCORE_POINTS, 0, 88, 5, 1, 2, 11, 1, 9, 3, 2};
    // Player 2's points: 200 cut to 72, car 2, the entrant's wins byte -1 (low bits 15),
    // difficulty 1; salt 40 (XOR 50).
    const Result points2{HISCORE_POINTS, 1, 200, 40, 1, 2, 2, 0, 14, 0xFF, 1};
    const Case cases[] = {
        {"stage", stage, 0, 0, "data = 6E2258D4, extra = 44", "data = 4C007AF6, extra = 44",
         "data = EC389BE7, extra = 4F", "309231369317402"},
        // EC389BE7 ^ 4D2 = EC389F35, 4F ^ D2 = 9D: 9D F7 = 40,439.
        {"stage keyed", stage, 1234, 0, "data = 6E2258D4, extra = 44",
         "data = 4C007AF6, extra = 44", "data = EC389BE7, extra = 4F", "947331369393404"},
        {"rally", rally, 0, 1, "data = 580A1BC2, extra = FD", "data = 267465BC, extra = FD",
         "data = C6AC86AD, extra = 08", "734591333332220"},
        {"rally keyed", rally, 1234, 1, "data = 580A1BC2, extra = FD",
         "data = 267465BC, extra = FD", "data = C6AC86AD, extra = 08", "763491333338955"},
        {"points", points, 0, 2, "data = 5A5AB07B, extra = 16", "data = 5050BA71, extra = 16",
         "data = F088DB62, extra = 21", "898005530446680"},
        {"points keyed", points, 1234, 2, "data = 5A5AB07B, extra = 16",
         "data = 5050BA71, extra = 16", "data = F088DB62, extra = 21", "000205530442426"},
        {"player 2's points", points2, 0, 2, "data = 5A5991E2, extra = A2",
         "data = 0A09C1B2, extra = A2", "data = AA41E2A3, extra = AD", "975444658291344"},
        {"player 2's points keyed", points2, 1234, 2, "data = 5A5991E2, extra = A2",
         "data = 0A09C1B2, extra = A2", "data = AA41E2A3, extra = AD", "355544658234523"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        TakeLogLines();
        EXPECT_EQ(Generate(c.result, c.nKey), c.pszCode);
        const std::vector<std::string> expected = {
            "nType = " + std::to_string(c.nType),
            "nRandom = " + std::to_string(c.result.nRandom),
            c.pszRaw,
            c.pszSalted,
            c.pszScrambled,
            std::string("Password = ") + c.pszCode,
        };
        EXPECT_EQ(TakeLogLines(), expected);
    }
}

// --- Every field read back

TEST_F(HiScoreTest, ADecoderRecoversEveryFieldOfEachKind)
{
    DkDisableLog(); // many codes, none of whose log is read
    struct Case
    {
        const char* pszWhat;
        Result result;
    };
    const Case cases[] = {
        {"stage, all fields low", {HISCORE_STAGE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"stage, all fields high", {HISCORE_STAGE, 1, 383999, 63, 7, 7, 15, 1, 15, 0, 2}},
        {"stage, rally and stage nibbles cut to 3 bits",
         {HISCORE_STAGE, 0, 6001, 9, 9, 14, 3, 0, 2, 0, 1}},
        {"rally", {HISCORE_RALLY, 1, 207799, 31, 5, 3, 12, 1, 4, 0, 0}},
        {"rally, an hour and more", {HISCORE_RALLY, 0, 383999, 1, 8, 6, 7, 0, 4, 0, 2}},
        {"points", {HISCORE_POINTS, 0, 127, 50, 6, 5, 8, 1, 15, 0x7A, 3}},
        {"points, nothing", {HISCORE_POINTS, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        for (int32_t nKey : {0, 1, 4711, 9999, INT32_MAX})
        {
            SCOPED_TRACE(testing::Message() << c.pszWhat << ", key " << nKey);
            const Result& r = c.result;
            const std::string code = Generate(r, nKey);
            const Decoded d = Decode(code, nKey);
            ASSERT_TRUE(d.boWellFormed) << code;
            EXPECT_TRUE(d.boChecksumOk) << code;
            EXPECT_EQ(d.nRandom, r.nRandom);
            const uint32_t u = d.uRaw;
            const uint32_t uMinutes = r.uValue / 6000 % 64, uSeconds = r.uValue / 100 % 60,
                           uHundredths = r.uValue % 100;
            switch (r.nKind)
            {
                case HISCORE_STAGE:
                    EXPECT_EQ(d.nType, 0);
                    EXPECT_EQ(Bits(u, 0, 6), uMinutes);
                    EXPECT_EQ(Bits(u, 6, 3), static_cast<uint32_t>(r.nRally & 7));
                    EXPECT_EQ(Bits(u, 9, 3), static_cast<uint32_t>(r.nStage & 7));
                    EXPECT_EQ(Bits(u, 12, 4), static_cast<uint32_t>(r.nCar));
                    EXPECT_EQ(Bits(u, 16, 6), uSeconds);
                    EXPECT_EQ(Bits(u, 22, 7), uHundredths);
                    EXPECT_EQ(Bits(u, 29, 1), static_cast<uint32_t>(r.nGearbox));
                    EXPECT_EQ(Bits(u, 30, 2), 1u);
                    break;
                case HISCORE_RALLY:
                    EXPECT_EQ(d.nType, 1);
                    EXPECT_EQ(Bits(u, 0, 6), uMinutes);
                    EXPECT_EQ(Bits(u, 6, 3), static_cast<uint32_t>(r.nRally & 7));
                    EXPECT_EQ(Bits(u, 9, 4), static_cast<uint32_t>(r.nCar));
                    EXPECT_EQ(Bits(u, 13, 1), static_cast<uint32_t>(r.nGearbox));
                    EXPECT_EQ(Bits(u, 14, 6), uSeconds);
                    EXPECT_EQ(Bits(u, 20, 7), uHundredths);
                    EXPECT_EQ(Bits(u, 27, 5), 11u);
                    break;
                default:
                    EXPECT_EQ(d.nType, 2);
                    EXPECT_EQ(Bits(u, 0, 4), static_cast<uint32_t>(r.nCar));
                    EXPECT_EQ(Bits(u, 4, 1), static_cast<uint32_t>(r.nGearbox));
                    EXPECT_EQ(Bits(u, 5, 4), static_cast<uint32_t>(r.uWins & 15));
                    EXPECT_EQ(Bits(u, 9, 7), r.uValue % 128);
                    EXPECT_EQ(Bits(u, 16, 2), static_cast<uint32_t>(r.nDifficulty));
                    EXPECT_EQ(Bits(u, 18, 14), 5782u);
                    break;
            }
        }
}

// --- The key

TEST_F(HiScoreTest, AKeyAboveZeroChangesTheDigitsButNeverTheChecksumAndNoneOtherKeys)
{
    DkDisableLog(); // many codes, none of whose log is read
    const Result results[] = {
        {HISCORE_STAGE, 0, 123456, 17, 3, 4, 5, 1, 7, 9, 1},
        {HISCORE_RALLY, 1, 98765, 0, 2, 0, 1, 0, 3, 0, 2},
        {HISCORE_POINTS, 0, 64, 33, 0, 0, 9, 0, 5, 2, 0},
    };
    for (const Result& r : results)
    {
        SCOPED_TRACE(testing::Message() << "kind " << r.nKind);
        const std::string plain = Generate(r, 0);
        const uint8_t uChecksum = Decode(plain, 0).uChecksum;
        for (int32_t nKey : {-1, -9999, INT32_MIN})
            EXPECT_EQ(Generate(r, nKey), plain) << "key " << nKey;
        for (int32_t nKey : {1, 255, 256, 9999, 0x12345678, INT32_MAX})
        {
            const std::string keyed = Generate(r, nKey);
            EXPECT_NE(keyed, plain) << "key " << nKey;
            // The extra byte and checksum stand in the last five digits.
            const Decoded d = Decode(keyed, nKey);
            EXPECT_EQ(d.uChecksum, uChecksum) << "key " << nKey;
            EXPECT_TRUE(d.boChecksumOk) << "key " << nKey;
        }
    }
}

// --- The fields' widths and the datum of 0

TEST_F(HiScoreTest, SixtyFourMinutesAndOneHundredAndTwentyEightPointsWrap)
{
    DkDisableLog(); // many codes, none of whose log is read
    struct Case
    {
        int nKind;
        uint32_t uValue, uWrapped;
    };
    const Case cases[] = {
        {HISCORE_STAGE, 12345, 12345 + 64 * 6000},
        {HISCORE_STAGE, 0, 384000},
        {HISCORE_RALLY, 359999, 359999 + 64 * 6000},
        {HISCORE_RALLY, 4321, 4321 + 3 * 64 * 6000},
        {HISCORE_POINTS, 5, 133},
        {HISCORE_POINTS, 127, 255},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << c.nKind << ", " << c.uWrapped);
        const Result r{c.nKind, 0, c.uValue, 21, 1, 2, 3, 1, 4, 5, 1};
        Result wrapped = r;
        wrapped.uValue = c.uWrapped;
        EXPECT_EQ(Generate(wrapped, 0), Generate(r, 0));
        EXPECT_EQ(Generate(wrapped, 77), Generate(r, 77));
    }
    // One minute less is another code.
    const Result r{HISCORE_STAGE, 0, 383999, 21, 1, 2, 3, 1, 4, 5, 1};
    Result zero = r;
    zero.uValue = 0;
    EXPECT_NE(Generate(r, 0), Generate(zero, 0));
}

TEST_F(HiScoreTest, ADatumOfZeroWritesOnlyTheFiveClosingDigits)
{
    HiScoreCode code;
    // After the key texts: 0 with extra 0x12 and checksum 0x14, 0x1214 = 4,628.
    HiScore_FormatCode(0, 0, 0x12, &code);
    EXPECT_STREQ(code.sz, "82640");
    // The key brings the datum to 0: 0x1234 ^ 0x1234; extra 0x12 ^ 0x34 = 0x26, the checksum of
    // 0x34 + 0x12 + 0x12 + 2 = 0x5A: 0x265A = 9,818.
    HiScore_FormatCode(0x1234, 0x1234, 0x12, &code);
    EXPECT_STREQ(code.sz, "81890");
    // The datum the key texts turn into 0: each byte short of 256 by what they add. Extra 0xF5
    // becomes 0: checksum 2.
    const uint32_t uDatum = 0x60C8DF0Fu;
    const uint8_t uExtra = 0xF5;
    HiScore_MakeCode(0, &uDatum, &uExtra, &code);
    EXPECT_STREQ(code.sz, "20000");
    EXPECT_EQ(uDatum, 0x60C8DF0Fu);
    EXPECT_EQ(uExtra, 0xF5);
    // The largest datum fills the code: 10 + 5 digits; checksum 4 x FF + FF + 2 = FD, FF FD =
    // 65,533.
    HiScore_FormatCode(0, 0xFFFFFFFFu, 0xFF, &code);
    EXPECT_STREQ(code.sz, "592769492433556");
}

// --- What makes no code

TEST_F(HiScoreTest, AnUnknownKindIsLoggedAndLeavesTheBuffer)
{
    const Result r{HISCORE_STAGE, 0, 5000, 3, 1, 1, 1, 0, 2, 0, 1};
    for (int nKind : {3, -1, 100})
    {
        SCOPED_TRACE(nKind);
        Set(r);
        TakeLogLines();
        HiScoreCode code;
        std::snprintf(code.sz, sizeof code.sz, "old text");
        GenerateHiScoreString(nKind, 0, 5000, &code, 0);
        EXPECT_STREQ(code.sz, "old text");
        EXPECT_EQ(TakeLogLines(), std::vector<std::string>{
                                      "ERROR - invalid switch case - GenerateHiScoreString()"});
    }
}

TEST_F(HiScoreTest, TheLastBonusRallyGivesASingleBlank)
{
    for (int nKind : {HISCORE_STAGE, HISCORE_RALLY, HISCORE_POINTS, 3})
        for (int32_t nKey : {0, 1234})
        {
            SCOPED_TRACE(testing::Message() << "kind " << nKind << ", key " << nKey);
            const Result r{nKind, 0, 5000, 3, 9, 1, 1, 0, 2, 0, 1};
            Set(r);
            GameData_SetByte(GD_GAME_TYPE, 0x40 | 0x20 | 1);
            TakeLogLines();
            HiScoreCode code;
            std::memset(code.sz, 'x', sizeof code.sz);
            GenerateHiScoreString(nKind, 0, 5000, &code, nKey);
            EXPECT_STREQ(code.sz, " ");
            EXPECT_TRUE(TakeLogLines().empty());
        }
    // The bonus-rally bit and the mode alone still give a code.
    const Result r{HISCORE_STAGE, 0, 5000, 3, 8, 1, 1, 0, 2, 0, 1};
    Set(r);
    GameData_SetByte(GD_GAME_TYPE, 0xBF);
    HiScoreCode code{};
    GenerateHiScoreString(HISCORE_STAGE, 0, 5000, &code, 0);
    EXPECT_TRUE(Decode(code.sz, 0).boChecksumOk) << code.sz;
}

// --- The salt and the entrant

TEST_F(HiScoreTest, OneResultOnTwoStagesDiffersByItsSaltInTheExtraByteAndEveryDatumByte)
{
    DkDisableLog(); // many codes, none of whose log is read
    const Result results[] = {
        {HISCORE_STAGE, 0, 123456, 0, 3, 4, 5, 1, 7, 9, 1},
        {HISCORE_RALLY, 1, 98765, 0, 2, 0, 1, 0, 3, 0, 2},
        {HISCORE_POINTS, 0, 64, 0, 0, 0, 9, 0, 5, 2, 0},
    };
    for (const Result& base : results)
        for (const auto& [nFirst, nSecond] : {std::pair{17, 18}, std::pair{0, 63}})
        {
            SCOPED_TRACE(testing::Message()
                         << "kind " << base.nKind << ", salts " << nFirst << ", " << nSecond);
            Result first = base, second = base;
            first.nRandom = nFirst;
            second.nRandom = nSecond;
            const std::string a = Generate(first, 0), b = Generate(second, 0);
            EXPECT_NE(a, b);
            EXPECT_EQ(Decode(a, 0).uRaw, Decode(b, 0).uRaw);
            // What HiScore_MakeCode is given.
            HiScore_StartRecordingForTests("");
            Generate(first, 0);
            Generate(second, 0);
            const std::vector<HiScoreCall> calls = HiScore_GetCallsForTests();
            HiScore_ResetForTests();
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[0].uDatum ^ calls[1].uDatum,
                      static_cast<uint32_t>((nFirst ^ nSecond) * 2) * 0x01010101u);
            EXPECT_EQ(calls[0].uExtra ^ calls[1].uExtra, (nFirst ^ nSecond) << 2);
        }
}

TEST_F(HiScoreTest, TheWinsAreThoseOfThePlayersEntrantAndNoneOutsideTheField)
{
    DkDisableLog(); // many codes, none of whose log is read
    struct Case
    {
        int nPlayer, nEntry;
        uint8_t uWins;
        uint32_t uExpected;
    };
    const Case cases[] = {
        {0, 0, 2, 2},  {0, 15, 0x93, 3}, {1, 6, 0x7F, 15},
        {0, 16, 9, 0}, {1, -1, 9, 0},    {0, INT32_MIN, 9, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "player " << c.nPlayer << ", entry " << c.nEntry);
        const Result r{HISCORE_POINTS, c.nPlayer, 10, 0, 0, 0, 1, 0, c.nEntry, c.uWins, 1};
        EXPECT_EQ(Bits(Decode(Generate(r, 0), 0).uRaw, 5, 4), c.uExpected);
    }
}

// --- The codes the records views ask for go through the recording while it runs

TEST_F(HiScoreTest, TheRecordingNotesEachCallAndWritesItsTextInPlaceOfTheCode)
{
    HiScore_StartRecordingForTests("4071123");
    const uint32_t uDatum = 0xDEADBEEFu;
    const uint8_t uExtra = 0x42;
    HiScoreCode code{};
    HiScore_MakeCode(7, &uDatum, &uExtra, &code);
    EXPECT_STREQ(code.sz, "4071123");
    const Result r{HISCORE_RALLY, 0, 100, 1, 0, 0, 0, 0, 0, 0, 0};
    Generate(r, 0);
    EXPECT_EQ(
        HiScore_GetCallsForTests(),
        (std::vector<HiScoreCall>{{7, 0xDEADBEEFu, 0x42}, {0, 0x58004000u ^ 0x02020202u, 0x05}}));
    HiScore_ResetForTests();
    HiScore_MakeCode(7, &uDatum, &uExtra, &code);
    EXPECT_NE(std::string(code.sz), "4071123");
    EXPECT_TRUE(HiScore_GetCallsForTests().empty());
}

} // namespace
