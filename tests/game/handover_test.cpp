// The hand-over between the front end and the game: the field map in both modes, the option
// bits the game may see, the unlocks a game hands back, the volumes, and the copy back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/handover.h"
#include "game/data/soundvol.h"
#include "tests/game/record_fixture.h"

namespace
{

// The option-bit groups over the game data's bytes 35 to 40.
constexpr uint8_t kGroupA[6] = {0x00, 0x40, 0x17, 0x9F, 0x00, 0x00};
constexpr uint8_t kGroupB[6] = {0x01, 0x80, 0xE8, 0x60, 0x03, 0x00};
constexpr uint8_t kGroupC[6] = {0x00, 0x00, 0x00, 0x00, 0xFC, 0x0B};
constexpr uint8_t kGroupD[6] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x04};

uint8_t InfoPattern(int i)
{
    return static_cast<uint8_t>(i * 7 + 3);
}
uint8_t GamePattern(int i)
{
    return static_cast<uint8_t>(i * 13 + 0x55);
}

class HandoverTest : public RecordTest
{
protected:
    void SetUp() override
    {
        RecordTest::SetUp();
        Defaults();
    }
    // Both records full of different patterns; the demo bit as asked, country 3 and stage 5.
    static void Patterns(bool boDemo)
    {
        for (int i = 8; i < RECORDS_OFFSET; ++i)
            Info()[i] = InfoPattern(i);
        for (int i = 0; i < DK_GAME_DATA_SIZE; ++i)
            Game()[i] = GamePattern(i);
        Info()[8] = static_cast<uint8_t>((Info()[8] & 0xFE) | (boDemo ? 1 : 0));
        Info()[385] = 0x53;
    }
    static void Copy() { CopyFrontendDataToGameData(pGameInfo, gpGame_Data); }
};

// Each row of the field map: the GAME_INFO bits and where the game data has them, in the
// normal hand-over and in the attract demo; every other byte of the game data but the option
// bits is left alone, bar the two bytes the hand-over clears bits of.
TEST_F(HandoverTest, FieldMap)
{
    struct Row
    {
        const char* pszName;
        int nInfo, nGame, nBytes;
        int nInfoShift, nGameShift, nBits;
        bool boInDemo;
    };
    const Row rows[] = {
        {"session flags", 8, 0, 1, 0, 0, 8, true},
        {"options", 12, 4, 28, 0, 0, 8, true},
        {"player 1 controls", 68, 60, 84, 0, 0, 8, true},
        {"player 2 controls", 224, 216, 84, 0, 0, 8, true},
        {"entry code", 40, 32, 2, 0, 0, 8, true},
        {"countries opened", 42, 34, 1, 0, 0, 8, true},
        {"byte 43 bits 1-3", 43, 35, 1, 1, 1, 3, true},
        {"byte 44 bits 0-5", 44, 36, 1, 0, 0, 6, true},
        {"player 1 name and initials", 52, 44, 16, 0, 0, 8, false},
        {"player 1 from its set-up on", 152, 144, 56, 0, 0, 8, false},
        {"player 2 name and initials", 208, 200, 16, 0, 0, 8, false},
        {"player 2 from its set-up on", 308, 300, 56, 0, 0, 8, false},
        {"country 3's word", 364 + 6, 356, 2, 0, 0, 8, false},
        {"network block", 388, 620, 1104, 0, 0, 8, false},
        {"mode", 384, 358, 1, 0, 0, 2, false},
        {"players setting", 386, 358, 1, 0, 2, 3, false},
        {"second mode flag", 386, 358, 1, 4, 5, 1, false},
        {"secret stage", 386, 358, 1, 3, 6, 1, false},
        {"country and stage", 385, 360, 1, 0, 0, 8, false},
    };
    for (bool boDemo : {false, true})
    {
        SCOPED_TRACE(boDemo ? "attract demo" : "a game");
        Patterns(boDemo);
        Copy();
        std::vector<uint8_t> touched(DK_GAME_DATA_SIZE, 0);
        for (const Row& row : rows)
        {
            SCOPED_TRACE(row.pszName);
            const uint8_t uMask = static_cast<uint8_t>((1u << row.nBits) - 1);
            const bool boCopied = !boDemo || row.boInDemo;
            for (int i = 0; i < row.nBytes; ++i)
            {
                const int nGame = row.nGame + i;
                const int nFrom = boCopied ? Info()[row.nInfo + i] >> row.nInfoShift
                                           : GamePattern(nGame) >> row.nGameShift;
                EXPECT_EQ((Game()[nGame] >> row.nGameShift) & uMask, nFrom & uMask)
                    << "byte " << nGame;
                touched[nGame] |= static_cast<uint8_t>(uMask << row.nGameShift);
            }
        }
        EXPECT_EQ(Game()[358] & 0x80, 0);
        EXPECT_EQ(Game()[359], GamePattern(359) & 0xC0);
        touched[358] |= 0x80;
        touched[359] = 0xFF;
        for (int i = 35; i <= 40; ++i)
            touched[i] = 0xFF;
        // Bytes 1 to 3 are the game's own.
        for (int i = 1; i <= 3; ++i)
            touched[i] = 0xFF;
        for (int i = 0; i < DK_GAME_DATA_SIZE; ++i)
            ASSERT_EQ(Game()[i] & ~touched[i], GamePattern(i) & ~touched[i]) << "byte " << i;
        // The per-game flags and bytes of the record are cleared before the copy.
        EXPECT_EQ(Info()[32] & 0xC0, 0);
        EXPECT_EQ(Info()[33], 0);
        EXPECT_EQ(Info()[34], 0);
        EXPECT_EQ(Info()[35], 0);
    }
}

// The country nibble picks the country's word; one beyond the ten words gives a zero word.
TEST_F(HandoverTest, CountryWordOfTheSelectedCountry)
{
    for (int nCountry : {0, 3, 9, 10, 15})
    {
        SCOPED_TRACE(nCountry);
        Patterns(false);
        Info()[385] = static_cast<uint8_t>(0x20 | nCountry);
        Copy();
        const int nWord = nCountry < 10 ? GameInfo_Get16(Info() + 364 + 2 * nCountry) : 0;
        EXPECT_EQ(GameInfo_Get16(Game() + 356), nWord);
    }
}

TEST_F(HandoverTest, OptionGroups)
{
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(gaOptionGroupA[i], kGroupA[i]) << i;
        EXPECT_EQ(gaOptionGroupB[i], kGroupB[i]) << i;
        EXPECT_EQ(gaOptionGroupC[i], kGroupC[i]) << i;
        EXPECT_EQ(gaOptionGroupD[i], kGroupD[i]) << i;
    }
}

// What each group of the record's unlock bits becomes in the game data: copied, cleared or
// kept as the game data had it. In the demo and the rally school only byte 40 bits 2 and 3
// come through.
TEST_F(HandoverTest, OptionBitsTheGameSees)
{
    enum Action
    {
        COPY,
        CLEAR,
        KEEP
    };
    struct Case
    {
        const char* pszName;
        BOOL boDemo, boSchool, boSuperSpecial;
        int nMode;
        Action a, b, c, d;
        bool boDemoBits; // byte 40 bits 2 and 3 copied
    };
    const Case cases[] = {
        {"attract demo", TRUE, FALSE, FALSE, 1, CLEAR, CLEAR, CLEAR, KEEP, true},
        {"attract demo of a championship", TRUE, FALSE, FALSE, 0, CLEAR, CLEAR, CLEAR, KEEP, true},
        {"rally school", FALSE, TRUE, FALSE, 2, CLEAR, CLEAR, CLEAR, KEEP, true},
        {"rally school, super special", FALSE, TRUE, TRUE, 1, CLEAR, CLEAR, CLEAR, KEEP, true},
        {"championship", FALSE, FALSE, FALSE, 0, CLEAR, COPY, CLEAR, CLEAR, false},
        {"championship, super special", FALSE, FALSE, TRUE, 0, CLEAR, COPY, CLEAR, CLEAR, false},
        {"rally, super special", FALSE, FALSE, TRUE, 1, CLEAR, COPY, CLEAR, CLEAR, false},
        {"rally", FALSE, FALSE, FALSE, 1, COPY, COPY, COPY, KEEP, false},
        {"time trial", FALSE, FALSE, FALSE, 2, COPY, COPY, COPY, KEEP, false},
        {"time trial, super special", FALSE, FALSE, TRUE, 2, COPY, COPY, COPY, KEEP, false},
    };
    const std::pair<uint8_t, uint8_t> patterns[] = {{0xFF, 0x00}, {0x00, 0xFF}, {0xA5, 0x5A}};
    for (const Case& c : cases)
        for (auto [uUnlocks, uBefore] : patterns)
        {
            SCOPED_TRACE(testing::Message() << c.pszName << ", unlocks " << int(uUnlocks)
                                            << ", game data " << int(uBefore));
            for (int i = 0; i < 6; ++i)
            {
                Info()[43 + i] = uUnlocks;
                Game()[35 + i] = uBefore;
            }
            DkSetGameOptionBits(c.boDemo, c.boSchool, c.boSuperSpecial, c.nMode);
            for (int i = 0; i < 6; ++i)
            {
                uint8_t uExpected = uBefore;
                const std::pair<Action, const uint8_t*> groups[] = {
                    {c.a, kGroupA}, {c.b, kGroupB}, {c.c, kGroupC}, {c.d, kGroupD}};
                for (auto [action, pGroup] : groups)
                {
                    const uint8_t uBits = action == COPY ? uUnlocks : action == KEEP ? uBefore : 0;
                    uExpected =
                        static_cast<uint8_t>((uExpected & ~pGroup[i]) | (uBits & pGroup[i]));
                }
                if (c.boDemoBits && i == 5)
                    uExpected = static_cast<uint8_t>((uExpected & ~0x0C) | (uUnlocks & 0x0C));
                EXPECT_EQ(Game()[35 + i], uExpected) << "byte " << 35 + i;
            }
        }
}

// The front end passes the demo bit, the rally-school bit and the mode: a championship never
// sees groups A or C.
TEST_F(HandoverTest, TheFrontEndsGamesSeeTheirGroups)
{
    struct Case
    {
        const char* pszName;
        uint8_t uSession, uPlayers, uMode;
        uint8_t uSeen[6]; // of all the unlocks, the game data's bits 35-40 outside those always
                          // copied
    };
    const Case cases[] = {
        {"championship", 0, 0, 0, {0x01, 0x80, 0xE8, 0x60, 0x03, 0x00}},
        {"rally", 0, 0, 1, {0x01, 0xC0, 0xFF, 0xFF, 0xFF, 0x0B}},
        {"time trial", 0, 0, 2, {0x01, 0xC0, 0xFF, 0xFF, 0xFF, 0x0B}},
        {"attract demo", 1, 0, 1, {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C}},
        {"rally school", 0, 0x20, 1, {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        Info()[8] = c.uSession;
        Info()[386] = c.uPlayers;
        Info()[384] = c.uMode;
        for (int i = 0; i < 6; ++i)
        {
            Info()[43 + i] = 0xFF;
            Game()[35 + i] = 0;
        }
        Copy();
        const uint8_t always[6] = {0x0E, 0x3F, 0, 0, 0, 0};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(Game()[35 + i] & ~always[i], c.uSeen[i]) << "byte " << 35 + i;
        EXPECT_EQ(Game()[35] & 0x0E, 0x0E);
        EXPECT_EQ(Game()[36] & 0x3F, 0x3F);
    }
}

// After a game the record's unlocks are the OR of its own and the game's, never fewer; bits
// 1-3 of byte 43 and 0-5 of byte 44 are the game's; the rest stay the record's.
TEST_F(HandoverTest, UnlocksSurviveAGame)
{
    const uint8_t merged[6] = {0x01, 0xC0, 0xFF, 0xFF, 0xFF, 0x0B};
    const uint8_t copied[6] = {0x0E, 0x3F, 0x00, 0x00, 0x00, 0x00};
    const std::pair<uint8_t, uint8_t> patterns[] = {{0xFF, 0x00}, {0x00, 0xFF}, {0xA5, 0x5A}};
    for (auto [uRecord, uGame] : patterns)
    {
        SCOPED_TRACE(testing::Message() << "record " << int(uRecord) << ", game " << int(uGame));
        for (int i = 0; i < 6; ++i)
        {
            Info()[43 + i] = uRecord;
            Game()[35 + i] = uGame;
        }
        CopyGameDataToFrontendData(gpGame_Data, pGameInfo);
        for (int i = 0; i < 6; ++i)
        {
            const uint8_t uKept = static_cast<uint8_t>(~(merged[i] | copied[i]));
            const uint8_t uExpected = static_cast<uint8_t>(((uRecord | uGame) & merged[i]) |
                                                           (uGame & copied[i]) | (uRecord & uKept));
            EXPECT_EQ(Info()[43 + i], uExpected) << "byte " << 43 + i;
        }
    }
}

// The three volume levels (bits 0-6 of GAME_INFO 13, 14 and 15) become percentages of 20 a
// level.
TEST_F(HandoverTest, VolumePercentages)
{
    struct Case
    {
        uint8_t uCar, uEffects, uMusic;
        int nCar, nEffects, nMusic;
    };
    const Case cases[] = {
        {0x81, 4, 0x85, 20, 80, 100},
        {0, 5, 3, 0, 100, 60},
        {0x80, 0x80, 0x80, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        Info()[13] = c.uCar;
        Info()[14] = c.uEffects;
        Info()[15] = c.uMusic;
        Copy();
        EXPECT_EQ(gnSoundMixCarPercent.load(), c.nCar);
        EXPECT_EQ(gnSoundMixEffectsPercent.load(), c.nEffects);
        EXPECT_EQ(gnSoundMixMusicPercent.load(), c.nMusic);
    }
}

// The copy back: options, both players whole, entry code and countries opened come back; the
// demo is over and the rally school no longer chosen; nothing else of the record changes.
TEST_F(HandoverTest, CopyBack)
{
    Patterns(true);
    Info()[386] |= 0x20;
    const std::vector<uint8_t> before = InfoBytes();
    CopyGameDataToFrontendData(gpGame_Data, pGameInfo);
    std::vector<uint8_t> expected = before;
    auto Back = [&](int nInfo, int nGame, int nBytes)
    {
        for (int i = 0; i < nBytes; ++i)
            expected[nInfo + i] = Game()[nGame + i];
    };
    Back(12, 4, 28);
    Back(52, 44, 312);
    Back(40, 32, 3);
    for (int i = 0; i < 6; ++i)
        expected[43 + i] = Info()[43 + i]; // the unlocks, above
    expected[8] &= 0xFE;
    expected[386] &= 0xDF;
    EXPECT_EQ(Differences(InfoBytes(), expected), "");
    EXPECT_EQ(Info()[8] & 1, 0);
    EXPECT_EQ(Info()[386] & 0x20, 0);
}

// The message roll's reward guard: GAME_INFO byte 25 bit 0, the game data's byte 17 bit 0,
// both ways.
TEST_F(HandoverTest, TheRewardGuardGoesBothWays)
{
    Info()[25] = 0x01;
    Game()[17] = 0;
    Copy();
    EXPECT_EQ(Game()[17], 0x01);
    Info()[25] = 0;
    CopyGameDataToFrontendData(gpGame_Data, pGameInfo);
    EXPECT_EQ(Info()[25], 0x01);
}

// The hand-over logs its start with the first remote slot's name (cut to its 11 characters)
// and join word, and its end.
TEST_F(HandoverTest, LogLines)
{
    std::memset(Info() + 396, 'N', 12);
    GameInfo_Put32(Info() + 396 + 144, 1);
    TakeLog();
    Copy();
    const std::string log = TakeLog();
    EXPECT_NE(log.find("CopyFrontendDataToGameData Start\r\npl0 (NNNNNNNNNNN) alive: 1\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("CopyFrontendDataToGameData End\r\n"), std::string::npos) << log;
}

} // namespace
