// The field of drivers a stage is raced against: the handicaps and made-up times of the rivals,
// the humans' seats, the rows of the splits, the best times the split display compares against,
// and a player's place at the last split passed.
#include "game/hud/rivals.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_heap.h"
#include "engine/common/dk_rand.h"
#include "game/data/config.h"
#include "game/data/gamedata.h"
#include "game/data/gameinfo.h"
#include "game/hud/catseye.h"
#include "game/race/gameflow.h"
#include "game/race/netplay.h"
#include "game/race/superspecial.h"
#include "tests/game/race_fixture.h"

namespace
{

constexpr uint32_t kAllBits = 0xFFFFFFFFu;
// The reference times a stage falls back on: fast, middle and slow.
constexpr uint32_t kFast = 6000, kMid = 8000, kSlow = 12000;

class RivalsTest : public RaceTest
{
protected:
    void SetUp() override
    {
        RaceTest::SetUp();
        // The program's own record, with its records tables, so that time trials find a record.
        GameInfo_ResetForTests();
        Records_SetDefaults(pGameInfo);
        gboNetworkGame = FALSE;
        gnCurrentPlayer = 0;
        SuperSpecial_SetForTests(FALSE);
        ResetShared();
    }
    void TearDown() override
    {
        Rivals_FreeSplitTable();
        SuperSpecial_ClearForTests();
        gboNetworkGame = FALSE;
        gnCurrentPlayer = 0;
        ResetShared();
        GameInfo_ResetForTests();
        RaceTest::TearDown();
    }
    static void ResetShared()
    {
        for (uint32_t& u : gaBestSplitTimes)
            u = NO_SPLIT_REFERENCE;
        CatsEye_SetSplitIndexForTests(0, -1);
        CatsEye_SetSplitIndexForTests(1, -1);
        Rivals_ResetPlaces();
    }

    static void SetDifficulty(int n)
    {
        GameData_SetByte(GD_LANGUAGE,
                         static_cast<uint8_t>((GameData_GetByte(GD_LANGUAGE) & ~0x18) | n << 3));
    }
    static void SetCarType(int nPlayer, int nType)
    {
        GameData_GetPlayerInfoForWrite(nPlayer)[PI_CAR_TYPE] = static_cast<uint8_t>(nType);
    }
    static void SetMode(int nMode)
    {
        GameData_SetByte(GD_GAME_TYPE,
                         static_cast<uint8_t>((GameData_GetByte(GD_GAME_TYPE) & ~3) | nMode));
    }
    // Seats the players of the car types given and makes the field from the row differences.
    static void SetUp(unsigned uSeed, std::vector<int> carTypes, std::vector<uint32_t> diffs,
                      uint32_t uFast = kFast, uint32_t uMid = kMid, uint32_t uSlow = kSlow)
    {
        for (size_t m = 0; m < carTypes.size(); ++m)
            SetCarType(static_cast<int>(m), carTypes[m]);
        DkSRand(uSeed);
        Rivals_SetUpField(static_cast<int>(carTypes.size()), uFast, uMid, uSlow,
                          diffs.empty() ? nullptr : diffs.data(), static_cast<int>(diffs.size()));
    }

    static const SplitTableEntry& At(int nRow, int nIndex)
    {
        return gpSplitTable[nRow * RIVAL_ENTRIES + nIndex];
    }
    // A row's entries by id, with the humans as 100 + the player's index.
    static std::vector<int> Order(int nRow)
    {
        std::vector<int> ids;
        for (int i = 0; i < RIVAL_ENTRIES; ++i)
        {
            const SplitTableEntry& e = At(nRow, i);
            ids.push_back(e.player == SPLIT_PLAYER_RIVAL ? e.id : 100 + e.player);
        }
        return ids;
    }
    static std::vector<uint32_t> Times(int nRow)
    {
        std::vector<uint32_t> times;
        for (int i = 0; i < RIVAL_ENTRIES; ++i)
            times.push_back(At(nRow, i).time);
        return times;
    }
    static std::vector<int> Handicaps()
    {
        return {std::begin(gaRivalHandicap), std::end(gaRivalHandicap)};
    }
    static std::vector<int32_t> Totals()
    {
        return {std::begin(gaRivalTotalTime), std::end(gaRivalTotalTime)};
    }
    static std::vector<uint32_t> Best()
    {
        return {std::begin(gaBestSplitTimes), std::end(gaBestSplitTimes)};
    }
    // The entry of row nRow whose kind is nPlayer, and its index there.
    static int IndexOf(int nRow, int nPlayer)
    {
        for (int i = 0; i < RIVAL_ENTRIES; ++i)
            if (At(nRow, i).player == nPlayer)
                return i;
        return -1;
    }
    // Rival nEntry's time in row nRow.
    static uint32_t TimeOf(int nRow, int nEntry)
    {
        for (int i = 0; i < RIVAL_ENTRIES; ++i)
            if (At(nRow, i).player == SPLIT_PLAYER_RIVAL && At(nRow, i).id == nEntry)
                return At(nRow, i).time;
        ADD_FAILURE() << "no rival " << nEntry << " in row " << nRow;
        return 0;
    }
    // View nView's player has passed split nSplit at uTime.
    static void Pass(int nView, int nSplit, uint32_t uTime)
    {
        CatsEye_SetSplitIndexForTests(nView, nSplit);
        Rivals_RecordSplit(CatsEye_GetSplitBit(nView), nSplit, uTime);
    }
};

constexpr uint32_t N = NO_SPLIT_REFERENCE;

// A driver's handicap by grade: the fastest none, grade 6 at the middle reference time, the
// slowest the full 255, straight lines between.
TEST_F(RivalsTest, GradesRunFromNoHandicapThroughTheMiddleToFull)
{
    struct Case
    {
        int nGrade;
        uint32_t uMid255;
        uint32_t uExpected;
    };
    const Case cases[] = {
        {1, 85, 0},    {2, 85, 17},    {3, 85, 34},    {5, 85, 68},    {6, 85, 85},  {7, 85, 102},
        {11, 85, 170}, {15, 85, 238},  {16, 85, 255},  {1, 200, 0},    {2, 200, 40}, {6, 200, 200},
        {7, 200, 205}, {15, 200, 249}, {16, 200, 255}, {4, 0, 0},      {6, 0, 0},    {10, 0, 102},
        {16, 0, 255},  {5, 255, 204},  {6, 255, 255},  {12, 255, 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rivals_GradeHandicap(c.nGrade, c.uMid255), c.uExpected)
            << "grade " << c.nGrade << ", middle " << c.uMid255;
}

// One seed's whole field on a stage of three splits, worked out apart from the game's code:
// the handicaps, each rival's times and total, the sorted rows and the best times.
TEST_F(RivalsTest, AFixedSeedMakesAKnownField)
{
    SetDifficulty(1);
    SetUp(12345, {0}, {2000, 2500, 1500});

    EXPECT_EQ(Handicaps(), (std::vector<int>{25, 0, 1, 19, 85, 44, 51, 113, 131, 168, 146, 180, 216,
                                             235, 199, 255}));
    EXPECT_EQ(Totals(), (std::vector<int32_t>{6623, -1, 6058, 6465, 8019, 7055, 7209, 8668, 9104,
                                              9989, 9440, 10260, 11110, 11582, 10698, 12018}));
    EXPECT_EQ(gaPlayerEntry[0], 1);
    ASSERT_NE(gpSplitTable, nullptr);
    ASSERT_EQ(gnSplitTableRows, 3);
    const std::vector<int> order{2, 3, 0, 5, 6, 4, 7, 8, 10, 9, 11, 14, 12, 13, 15, 100};
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(Order(j), order) << "row " << j;
    EXPECT_EQ(Times(0), (std::vector<uint32_t>{2010, 2150, 2202, 2347, 2405, 2674, 2893, 3035, 3147,
                                               3329, 3423, 3561, 3710, 3862, 4010, kAllBits}));
    EXPECT_EQ(Times(1), (std::vector<uint32_t>{4539, 4840, 4969, 5295, 5405, 6008, 6503, 6820, 7079,
                                               7497, 7692, 8013, 8328, 8689, 9010, kAllBits}));
    // The human's entry: the player's kind and car type, not reached yet.
    EXPECT_EQ(At(2, 15).player, 0);
    EXPECT_EQ(At(2, 15).id, 0);
    // The fastest rival's times at the three splits; the rest of the nine keep theirs.
    EXPECT_EQ(Best(), (std::vector<uint32_t>{2010, 4539, 6058, N, N, N, N, N, N}));
    const std::string log = TakeLog();
    EXPECT_NE(log.find("Player 02: 6058"), std::string::npos) << log;
    EXPECT_NE(log.find("Player 15: 12018"), std::string::npos) << log;
    EXPECT_EQ(log.find("Player 01:"), std::string::npos) << "the human's entry is no rival";
}

// At the lowest difficulty the fast half of the table sits out: the slow half races with the
// fast half's handicaps, the absent sort last in every row, and places count among eight.
TEST_F(RivalsTest, TheLowestDifficultyRacesTheSlowHalf)
{
    SetDifficulty(0);
    // Two humans of one make: entries 3 and 2.
    SetUp(777, {6, 6}, {2000, 2500});

    EXPECT_EQ(Handicaps(), (std::vector<int>{255, 255, 255, 255, 255, 255, 255, 255, 21, 28, 21, 0,
                                             3, 31, 85, 44}));
    EXPECT_EQ(Totals(), (std::vector<int32_t>{-1, -1, -2, -1, -1, -1, -1, -1, 4886, 5013, 4902,
                                              4520, 4567, 5063, 6022, 5304}));
    EXPECT_EQ(Order(0),
              (std::vector<int>{11, 12, 10, 8, 9, 13, 15, 14, 101, 0, 1, 100, 4, 5, 6, 7}));
    EXPECT_EQ(Order(1),
              (std::vector<int>{11, 12, 8, 10, 9, 13, 15, 14, 101, 0, 1, 100, 4, 5, 6, 7}));
    for (int j = 0; j < 2; ++j)
        for (int i = 9; i < RIVAL_ENTRIES; ++i)
        {
            if (At(j, i).player == SPLIT_PLAYER_RIVAL)
            {
                EXPECT_EQ(At(j, i).time, kAllBits) << "row " << j << ", index " << i;
            }
        }
    EXPECT_EQ(Best(), (std::vector<uint32_t>{2001, 4520, N, N, N, N, N, N, N}));

    // Player 0 comes third; player 1 behind all eight racing rivals and player 0 has no place
    // among the eight.
    Pass(0, 0, 2100);
    Pass(1, 0, 3000);
    EXPECT_EQ(IndexOf(0, 0), 2);
    EXPECT_EQ(IndexOf(0, 1), 9);
    EXPECT_EQ(Rivals_GetPlace(0), 2);
    EXPECT_EQ(Rivals_GetPlace(1), 100);
    // The same row searched whole at a harder difficulty.
    SetDifficulty(1);
    EXPECT_EQ(Rivals_GetPlace(1), 9);

    // One human, seated in the slow half: the slowest other rival goes to the back.
    Rivals_FreeSplitTable();
    ResetShared();
    SetDifficulty(0);
    SetUp(4242, {2}, {3000});
    EXPECT_EQ(gaPlayerEntry[0], 9);
    EXPECT_EQ(Handicaps(), (std::vector<int>{255, 255, 255, 255, 255, 255, 255, 255, 8, 0, 60, 85,
                                             55, 57, 85, 255}));
    EXPECT_EQ(Totals(), (std::vector<int32_t>{-1, -1, -1, -1, -1, -1, -1, -1, 3124, -1, 3733, 4025,
                                              3648, 3680, 4026, 6010}));
}

// A human sits in the make's pair: the odd entry, the second player of the same make the even.
TEST_F(RivalsTest, HumansTakeTheirMakesEntries)
{
    struct Case
    {
        std::vector<int> carTypes;
        std::vector<int> entries;
    };
    const Case cases[] = {
        {{0}, {1}},  {{1}, {11}},        {{2}, {9}},       {{3}, {1}},        {{5}, {9}},
        {{6}, {3}},  {{7}, {13}},        {{9}, {7}},       {{10}, {5}},       {{11}, {15}},
        {{15}, {1}}, {{1, 1}, {11, 10}}, {{5, 2}, {9, 8}}, {{7, 9}, {13, 7}}, {{0, 4}, {1, 0}},
    };
    SetDifficulty(1);
    SuperSpecial_SetForTests(TRUE);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.carTypes));
        SetUp(1, c.carTypes, {});
        for (int e = 0; e < RIVAL_ENTRIES; ++e)
        {
            int nPlayer = -1;
            for (size_t m = 0; m < c.entries.size(); ++m)
                if (c.entries[m] == e)
                    nPlayer = static_cast<int>(m);
            // The record's driver byte; its rally total is left alone.
            const uint8_t uEntrant = GameData_GetByte(GD_ENTRANTS + 16 * e + 12);
            EXPECT_EQ(GameData_GetWord(GD_ENTRANTS + 16 * e), 0u) << "entry " << e;
            if (nPlayer >= 0)
            {
                EXPECT_EQ(gaPlayerEntry[nPlayer], e);
                EXPECT_EQ(gaRivalTotalTime[e], ~nPlayer);
                EXPECT_EQ(uEntrant, 0x10 | nPlayer);
                EXPECT_FALSE(Rivals_IsRivalEntry(e));
            }
            else
            {
                EXPECT_GT(gaRivalTotalTime[e], 0) << "entry " << e;
                EXPECT_EQ(uEntrant, e);
                EXPECT_TRUE(Rivals_IsRivalEntry(e)) << "entry " << e;
            }
        }
    }
}

// Two players: one who has not reached a split sorts last with the complement of its index,
// behind the other; passing the split takes the player to its place.
TEST_F(RivalsTest, AHumanNotThereYetSortsLast)
{
    SetDifficulty(1);
    SetUp(5, {11, 11}, {1000, 1000}, kFast, 9000, kSlow);
    EXPECT_EQ(Totals(), (std::vector<int32_t>{2998, 2007, 2653, 2474, 2632, 2808, 3010, 3110, 3423,
                                              3510, 3197, 3920, 3646, 4000, -2, -1}));
    for (int j = 0; j < 2; ++j)
    {
        EXPECT_EQ(At(j, 14).time, ~1u);
        EXPECT_EQ(At(j, 14).player, 1);
        EXPECT_EQ(At(j, 14).id, 11);
        EXPECT_EQ(At(j, 15).time, ~0u);
        EXPECT_EQ(At(j, 15).player, 0);
    }
    EXPECT_EQ(Best(), (std::vector<uint32_t>{1000, 2007, N, N, N, N, N, N, N}));

    Pass(0, 0, 1400);
    EXPECT_EQ(Rivals_GetPlace(0), 4);
    EXPECT_EQ(IndexOf(0, 1), 15);
    EXPECT_EQ(gaBestSplitTimes[0], 1000u) << "the best of the others";
    // Ahead of everyone, the reference is the rival behind.
    Pass(1, 1, 1900);
    EXPECT_EQ(Rivals_GetPlace(1), 0);
    EXPECT_EQ(gaBestSplitTimes[1], 2007u);
    EXPECT_EQ(IndexOf(1, 0), 15) << "player 0 has not reached split 1";
}

// In a network game no rival's time is shown as the best: every reference stays out of reach,
// also after a split.
TEST_F(RivalsTest, ANetworkGameKeepsNoReference)
{
    SetDifficulty(2);
    gboNetworkGame = TRUE;
    SetUp(3, {0}, {2000, 2000, 2000});
    EXPECT_EQ(Best(), std::vector<uint32_t>(NUM_SPLIT_TIMES, 1000000000u));
    Pass(0, 1, 100);
    EXPECT_EQ(Rivals_GetPlace(0), 0);
    EXPECT_EQ(Best(), std::vector<uint32_t>(NUM_SPLIT_TIMES, 1000000000u));
    // Against the clock the first reference is still the start.
    Rivals_FreeSplitTable();
    SetMode(2);
    SetUp(3, {0}, {2000, 2000, 2000});
    EXPECT_EQ(Best(), (std::vector<uint32_t>{0, N, N, N, N, N, N, N, N}));
}

// Against the clock the references are the stage's record, stored by the records table, and
// the split passes leave them be; a stage outside the table keeps the rivals'.
TEST_F(RivalsTest, ATimeTrialRacesTheStagesRecord)
{
    const uint32_t splits[STAGE_SPLITS] = {610, 1220, 1830, 2440, 3050, 3660, 4270};
    ASSERT_EQ(Records_SetStageTime(3, 2, "VERA", 0, splits, 5000, 0, 0), 1);
    SetDifficulty(1);
    SetMode(2);
    GameData_SetByte(GD_STAGE_SELECTION, 0x23);
    SetUp(8, {0}, {2000, 2000, 2000});
    const std::vector<uint32_t> record{0, 610, 1220, 1830, 2440, 3050, 3660, 4270, 5000};
    EXPECT_EQ(Best(), record);
    Pass(0, 1, 1);
    EXPECT_EQ(Rivals_GetPlace(0), 0);
    EXPECT_EQ(Best(), record);

    // Stage 7 has no record.
    Rivals_FreeSplitTable();
    ResetShared();
    GameData_SetByte(GD_STAGE_SELECTION, 0x73);
    SetUp(8, {0}, {2000, 2000, 2000});
    const int nFastest = At(2, 0).id;
    EXPECT_EQ(Best(),
              (std::vector<uint32_t>{0, TimeOf(1, nFastest), At(2, 0).time, N, N, N, N, N, N}));
}

// Stretching the handicaps over 0..255: the sixth fastest rival lands on the middle, humans are
// never that rival, and a field without spread is left as it is.
TEST_F(RivalsTest, TheHandicapsAreStretchedAroundTheSixthFastest)
{
    struct Case
    {
        const char* pszName;
        int nPlayers; // one player drives entry 1
        std::vector<int> before;
        std::vector<int> after;
    };
    std::vector<int> equal(RIVAL_ENTRIES, 77);
    std::vector<int> rising;
    for (int i = 1; i <= RIVAL_ENTRIES; ++i)
        rising.push_back(10 * i);
    const Case cases[] = {
        {"all equal", 0, equal, equal},
        {"rising by ten",
         0,
         rising,
         {0, 20, 40, 60, 80, 100, 115, 131, 146, 162, 177, 193, 208, 224, 239, 255}},
        {"a human among the fastest",
         1,
         rising,
         {0, 16, 33, 50, 66, 83, 100, 117, 134, 151, 168, 186, 203, 220, 237, 255}},
        {"six equal fastest",
         0,
         {5, 5, 5, 5, 5, 5, 105, 200, 200, 200, 200, 200, 200, 200, 200, 200},
         {0, 0, 0, 0, 0, 0, 179, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
        {"only one below 255",
         0,
         {255, 255, 255, 40, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
         {255, 255, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
    };
    SuperSpecial_SetForTests(TRUE);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        SetUp(1, std::vector<int>(c.nPlayers, 0), {});
        for (int i = 0; i < RIVAL_ENTRIES; ++i)
            gaRivalHandicap[i] = static_cast<uint8_t>(c.before[i]);
        Rivals_StretchHandicapsForTests(100);
        EXPECT_EQ(Handicaps(), c.after);
    }
}

// Equal fast and slow reference times leave the field no spread: every rival is as fast as the
// reference, give or take the scatter, on a loop stage and on an ordinary one.
TEST_F(RivalsTest, EqualFastAndSlowTimesLeaveNoSpread)
{
    SetDifficulty(2);
    SuperSpecial_SetForTests(TRUE);
    SetUp(99, {0}, {}, kFast, kFast, kFast);
    EXPECT_EQ(gpSplitTable, nullptr);
    EXPECT_EQ(Handicaps(),
              (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 21, 220, 47, 78, 109, 138, 163, 198, 255}));
    EXPECT_EQ(Totals(), (std::vector<int32_t>{6000, -1, 6006, 6017, 6033, 6001, 6015, 6010, 6044,
                                              6000, 6047, 6032, 6050, 6007, 6000, 6004}));

    SuperSpecial_SetForTests(FALSE);
    const std::vector<uint32_t> diffs{1500, 1500, 3000};
    SetUp(99, {0}, diffs, kFast, kFast, kFast);
    ASSERT_EQ(gnSplitTableRows, 3);
    for (int e = 0; e < RIVAL_ENTRIES; ++e)
    {
        if (e == gaPlayerEntry[0])
            continue;
        // Each split adds its difference and a scatter of at most a hundredth of it.
        uint32_t uPrevious = 0;
        for (int j = 0; j < 3; ++j)
        {
            const uint32_t uTime = TimeOf(j, e);
            EXPECT_GE(uTime, uPrevious + diffs[j]) << "entry " << e << ", row " << j;
            EXPECT_LE(uTime, uPrevious + diffs[j] + diffs[j] / 100) << "entry " << e;
            uPrevious = uTime;
        }
        EXPECT_EQ(static_cast<uint32_t>(gaRivalTotalTime[e]), uPrevious);
    }
}

// The place shown: 100 before the first split, the place in the row of the split passed last,
// the last one found while nothing newer is known; in a game of turns the player driving.
TEST_F(RivalsTest, ThePlaceFollowsTheLastSplit)
{
    SetDifficulty(1);
    SetUp(12345, {0}, {2000, 2500, 1500});
    EXPECT_EQ(Rivals_GetPlace(0), 100);
    EXPECT_EQ(Rivals_GetPlace(1), 100);
    Rivals_RecordSplit(0, 0, 2300);
    EXPECT_EQ(Rivals_GetPlace(0), 100) << "no split passed yet";
    CatsEye_SetSplitIndexForTests(0, 0);
    EXPECT_EQ(Rivals_GetPlace(0), 3);
    Pass(0, 1, 4000);
    EXPECT_EQ(Rivals_GetPlace(0), 0);
    // Back before the first split, or a split the table has no row for: the last place stays.
    CatsEye_SetSplitIndexForTests(0, -1);
    EXPECT_EQ(Rivals_GetPlace(0), 0);
    CatsEye_SetSplitIndexForTests(0, 3);
    EXPECT_EQ(Rivals_GetPlace(0), 0);
    EXPECT_EQ(Rivals_GetPlace(2), 100);
    EXPECT_EQ(Rivals_GetPlace(-1), 100);
    Rivals_ResetPlaces();
    EXPECT_EQ(Rivals_GetPlace(0), 100);

    // Taking turns, the one car's view shows the place of the player driving now.
    Rivals_FreeSplitTable();
    ResetShared();
    gnRaceGameType = 2;
    SetUp(5, {11, 11}, {1000, 1000}, kFast, 9000, kSlow);
    gnCurrentPlayer = 1;
    Pass(0, 0, 1250);
    EXPECT_EQ(IndexOf(0, 1), 2);
    EXPECT_EQ(Rivals_GetPlace(0), 2);
    // Player 0's turn at the same split: not there yet, so last.
    gnCurrentPlayer = 0;
    EXPECT_EQ(Rivals_GetPlace(0), 15);
}

// A chain of more splits than the nine references: every row is kept and sorted, the
// references stop at the ninth, and a split number outside the rows changes nothing.
TEST_F(RivalsTest, SplitsBeyondTheNinthKeepTheirRows)
{
    SetDifficulty(1);
    SetUp(21, {0}, std::vector<uint32_t>(11, 500));
    ASSERT_EQ(gnSplitTableRows, 11);
    // The references are the fastest rival's first nine splits.
    const int nFastest = At(10, 0).id;
    std::vector<uint32_t> fastest;
    for (int j = 0; j < NUM_SPLIT_TIMES; ++j)
        fastest.push_back(TimeOf(j, nFastest));
    EXPECT_EQ(Best(), fastest);

    Pass(0, 10, 1);
    EXPECT_EQ(IndexOf(10, 0), 0);
    EXPECT_EQ(Rivals_GetPlace(0), 0);
    EXPECT_EQ(Best(), fastest);
    const std::vector<SplitTableEntry> before(gpSplitTable, gpSplitTable + 11 * RIVAL_ENTRIES);
    // The heap's next block lies right after the table: nothing may be written there.
    const size_t uCanary = 4 * RIVAL_ENTRIES * sizeof(SplitTableEntry);
    const auto* pCanary = static_cast<const uint8_t*>(DkHeapAlloc(uCanary));
    ASSERT_NE(pCanary, nullptr);
    for (int nSplit : {-1, 11, 12, 1000})
        Rivals_RecordSplit(0, nSplit, 2);
    EXPECT_EQ(std::memcmp(before.data(), gpSplitTable, before.size() * sizeof(SplitTableEntry)), 0);
    EXPECT_EQ(std::vector<uint8_t>(pCanary, pCanary + uCanary), std::vector<uint8_t>(uCanary, 0));
    EXPECT_EQ(Best(), fastest);
}

// Without room on the heap for the rows the stage still has its rivals, made as with room.
TEST_F(RivalsTest, NoRoomForTheRowsStillMakesTheField)
{
    SetDifficulty(1);
    const std::vector<uint32_t> diffs{2000, 2500, 1500};
    SetUp(12345, {0}, diffs);
    const std::vector<int32_t> totals = Totals();
    const std::vector<uint32_t> best = Best();
    Rivals_FreeSplitTable();

    // Fill the heap but for a few bytes.
    const uint32_t uHeap = 32 * 1024 * 1024;
    ASSERT_NE(DkHeapAlloc(uHeap - DkHeapGetBytesUsed() - 64), nullptr);
    ResetShared();
    SetUp(12345, {0}, diffs);
    EXPECT_EQ(gpSplitTable, nullptr);
    EXPECT_EQ(gnSplitTableRows, 0);
    EXPECT_EQ(Totals(), totals);
    EXPECT_EQ(Best(), best);
    Pass(0, 0, 100);
    EXPECT_EQ(Rivals_GetPlace(0), 100);
}

} // namespace
