// The results of a stage: the field ranked by the stage's time, by the rally total and by
// championship points, the points of a rally's last stage, the position queries and their
// inverses, the single-stage mode's record comparison, the super special stage's opponent time,
// the network tables, and fields a loaded game may carry that must not be written past.
#include "game/hud/results.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pc/input/dk_input.h"
#include "game/data/gamedata.h"
#include "game/data/gameinfo.h"
#include "game/hud/endstage.h"
#include "game/hud/rivals.h"
#include "game/race/gameflow.h"
#include "game/race/netplay.h"
#include "game/race/replay.h"
#include "game/race/splttime.h"
#include "game/race/superspecial.h"
#include "game/vehicle/gencoll.h"
#include "platform/win/win_internal.h"
#include "tests/game/race_fixture.h"

namespace
{

constexpr uint32_t kOut = static_cast<uint32_t>(-2);
constexpr int kEntrantSize = 16;
constexpr int kPointsAt = 4;
constexpr int kDriverAt = 12;
constexpr int kWinsAt = 13;
// The game types of the engine's predicates.
constexpr int kSplitScreen = 1;
constexpr int kAlternating = 2;
constexpr int kSplitScreenColliding = 3;

class ResultsTest : public RaceTest
{
protected:
    void SetUp() override
    {
        RaceTest::SetUp();
        Results_ResetForTests();
        SuperSpecial_ResetForTests();
        SuperSpecial_SetForTests(FALSE);
        gpreplSuperCPU = nullptr;
        gnSuperCPUStartFrame = 0;
        gbo50HzMode = FALSE;
        gboCarsCollided = FALSE;
        gboNetworkGame = FALSE;
        gNumberOfPlayers = 1;
        gnCurrentPlayer = 0;
        for (NetRemoteCar& car : gaNetRemoteCar)
            car = NetRemoteCar{};
        std::memset(gaPlayerFinishTime, 0, sizeof gaPlayerFinishTime);
        std::memset(gaSplitTimeTable, 0, sizeof gaSplitTimeTable);
        // Player 1 drives entrant 5 (player 2, when there is one, entrant 11); every rival has
        // a time of its own, slower the higher its number.
        gaPlayerEntry[0] = 5;
        gaPlayerEntry[1] = 11;
        for (int e = 0; e < RIVAL_ENTRIES; ++e)
            gaRivalTotalTime[e] = 4000 + e;
        SetDifficulty(1);
        SetStages(6);
        SetSelection(0, 0);
    }
    void TearDown() override
    {
        gpreplSuperCPU = nullptr;
        gnSuperCPUStartFrame = 0;
        gbo50HzMode = FALSE;
        gboCarsCollided = FALSE;
        gboNetworkGame = FALSE;
        gNumberOfPlayers = 1;
        gnCurrentPlayer = 0;
        SuperSpecial_ResetForTests();
        SuperSpecial_ClearForTests();
        Results_ResetForTests();
        RaceTest::TearDown();
    }

    static void SetDifficulty(int nDifficulty)
    {
        gaRaceGameData[GD_LANGUAGE] = static_cast<uint8_t>(nDifficulty << 3);
    }
    static void SetStages(int nCount)
    {
        gaRaceGameData[GD_COUNTRY_STAGES] = static_cast<uint8_t>(nCount);
    }
    static void SetSelection(int nRally, int nStage)
    {
        gaRaceGameData[GD_STAGE_SELECTION] = static_cast<uint8_t>(nRally | nStage << 4);
    }
    static void SetMode(int nMode) { gaRaceGameData[GD_GAME_TYPE] = static_cast<uint8_t>(nMode); }
    static uint8_t* Entrant(int e)
    {
        return gaRaceGameData.data() + GD_ENTRANTS + kEntrantSize * e;
    }
    static int32_t Total(int e)
    {
        return static_cast<int32_t>(GameData_GetWord(GD_ENTRANTS + kEntrantSize * e));
    }
    static void SetTotal(int e, int32_t nTotal)
    {
        const uint32_t u = static_cast<uint32_t>(nTotal);
        for (int i = 0; i < 4; ++i)
            Entrant(e)[i] = static_cast<uint8_t>(u >> (8 * i));
    }
    static uint8_t* Points(int e) { return Entrant(e) + kPointsAt; }
    static void SetPoints(int e, std::initializer_list<uint8_t> points)
    {
        std::copy(points.begin(), points.end(), Points(e));
    }
    static int8_t Wins(int e) { return static_cast<int8_t>(Entrant(e)[kWinsAt]); }
    static void SetWins(int e, int8_t nWins) { Entrant(e)[kWinsAt] = static_cast<uint8_t>(nWins); }
    static void StartTwoPlayers(int nGameType)
    {
        gnRaceGameType = nGameType;
        gNumberOfPlayers = nGameType == kAlternating ? 1 : 2;
    }
    // The entrants of a table's rows, a local player's row given by its entrant.
    static std::vector<int> Order(const ResultRow* pRows)
    {
        std::vector<int> order;
        for (int r = 0; r < RESULT_ROWS; ++r)
            order.push_back((pRows[r].uWho & RESULT_LOCAL) != 0 ? gaPlayerEntry[pRows[r].uWho & 1]
                                                                : pRows[r].uWho & RESULT_WHO_MASK);
        return order;
    }
    static std::vector<int> Order(const ChampionshipRow* pRows, int nLocalPlayers)
    {
        std::vector<int> order;
        for (int r = 0; r < RESULT_ROWS; ++r)
            order.push_back((pRows[r].uTotal & 1) != 0 && pRows[r].uWho < nLocalPlayers
                                ? gaPlayerEntry[pRows[r].uWho]
                                : pRows[r].uWho);
        return order;
    }
    // The super special stage's computer car: a replay whose recording drives nTicks ticks.
    static void LoadOpponentReplay(int nTicks)
    {
        CaptureOutput([] { Replay_Init(); });
        constexpr int kFrames = 1000;
        ReplayHeader* r = Replay_Create(1, kFrames);
        ASSERT_NE(r, nullptr);
        int nLast = -1;
        for (int nLeft = nTicks; nLeft > 0; nLeft -= REPLAY_MAX_REPEAT)
            Replay_Frame(r, 0, ++nLast)[2] =
                static_cast<uint8_t>(std::min(nLeft, REPLAY_MAX_REPEAT));
        if (nLast < 0)
            Replay_Frame(r, 0, ++nLast)[2] = 0;
        uint8_t* pCount = Replay_Frame(r, 0, kFrames);
        pCount[0] = static_cast<uint8_t>(nLast);
        pCount[1] = static_cast<uint8_t>(nLast >> 8);
        r->aBytes[REPLAY_SCENES_USED] = 1;
        r->aBytes[REPLAY_SCENES_USED + 1] = 0;
        ASSERT_EQ(Replay_CountFrames(r), nTicks);
        gpreplSuperCPU = r;
    }
};

// The stage and the rally rank by time compared unsigned, so that -2 (out) follows every real
// time, however large; equal times go to the lower entrant, so the player loses a tie to rivals
// with lower numbers and wins it against higher ones.
TEST_F(ResultsTest, TimesRankUnsignedWithTiesToTheLowerEntrant)
{
    gaRivalTotalTime[0] = 3000;
    gaRivalTotalTime[1] = -2;
    gaRivalTotalTime[2] = 2500;
    gaRivalTotalTime[3] = 0x70000000;
    gaRivalTotalTime[4] = 2500;
    gaRivalTotalTime[9] = 2500;
    gaPlayerFinishTime[0] = 2500; // entrant 5
    SetTotal(5, 500);             // the player's rally total 3000 ties entrant 0's

    Results_Build();

    EXPECT_EQ(Order(gaStageResult),
              (std::vector<int>{2, 4, 5, 9, 0, 6, 7, 8, 10, 11, 12, 13, 14, 15, 3, 1}));
    EXPECT_EQ(gaStageResult[2].uWho, RESULT_LOCAL | 0) << "the player's row names the player";
    EXPECT_EQ(gaStageResult[2].uTime, 2500u);
    EXPECT_EQ(gaStageResult[14].uTime, 0x70000000u);
    EXPECT_EQ(gaStageResult[15].uTime, kOut);
    EXPECT_EQ(gaStageResult[15].uWho, 1);
    EXPECT_EQ(gnStagePlace[0], 3);

    EXPECT_EQ(Total(5), 3000);
    EXPECT_EQ(Total(1), -2);
    EXPECT_EQ(Order(gaRallyResult),
              (std::vector<int>{2, 4, 9, 0, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 3, 1}));
    EXPECT_EQ(gaRallyResult[4].uTime, 3000u);
    EXPECT_EQ(gaRallyResult[4].uWho, RESULT_LOCAL | 0);
    EXPECT_EQ(gnRallyPlace[0], 5);
    EXPECT_EQ(gnStagePlace[1], 0) << "one player: no second place";
}

// At difficulty 0 only entrants 8 to 15 race: the others' totals become -2 whatever they were,
// and they fill the rally's last eight rows; above it every entrant's stage adds to its total.
TEST_F(ResultsTest, AtDifficultyZeroTheFastHalfIsOutOfTheRally)
{
    for (int nDifficulty : {0, 2})
    {
        SCOPED_TRACE(nDifficulty);
        TearDown();
        SetUp();
        SetDifficulty(nDifficulty);
        gaPlayerEntry[0] = 10;
        for (int e = 0; e < RIVAL_ENTRIES; ++e)
        {
            SetTotal(e, 100 * e);
            gaRivalTotalTime[e] = 1000 - 10 * e;
        }
        gaPlayerFinishTime[0] = 5000;

        Results_Build();

        for (int e = 0; e < RIVAL_ENTRIES; ++e)
        {
            const int32_t nStage = e == 10 ? 5000 : 1000 - 10 * e;
            EXPECT_EQ(Total(e), nDifficulty == 0 && e < 8 ? -2 : 100 * e + nStage) << e;
        }
        if (nDifficulty == 0)
        {
            // 8: 1720, 9: 1810, 11: 1990, 12: 2080, ..., 15: 2350, then the player's 6000.
            EXPECT_EQ(Order(gaRallyResult),
                      (std::vector<int>{8, 9, 11, 12, 13, 14, 15, 10, 0, 1, 2, 3, 4, 5, 6, 7}));
            for (int r = 8; r < RESULT_ROWS; ++r)
                EXPECT_EQ(gaRallyResult[r].uTime, kOut) << r;
            EXPECT_EQ(gnRallyPlace[0], 8);
        }
        else
        {
            // 0: 1000, 1: 1090, ... each 90 more, 10 (the player): 6000.
            EXPECT_EQ(Order(gaRallyResult),
                      (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 10}));
            EXPECT_EQ(gnRallyPlace[0], 16);
        }
    }
}

// When the cars touched, player 1 and the opponent (the super special stage's computer car, or
// player 2 on a shared screen) are out of the stage: time -2, the last rows, and -2 on their
// totals.
TEST_F(ResultsTest, TouchingCarsPutPlayerOneAndTheOpponentOut)
{
    struct Case
    {
        const char* pszName;
        int nGameType;
        int nOpponent;
        int aPlace[2];
    };
    const Case aCases[] = {
        {"one player against the computer car", 0, 4, {16, 0}},
        {"two players on one screen", kSplitScreenColliding, 11, {15, 16}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        TearDown();
        SetUp();
        SuperSpecial_SetForTests(TRUE);
        SuperSpecial_SetOpponentEntry(0, 4);
        if (c.nGameType != 0)
            StartTwoPlayers(c.nGameType);
        gaPlayerFinishTime[0] = 1000;
        gaPlayerFinishTime[1] = 1100;
        for (int e = 0; e < RIVAL_ENTRIES; ++e)
            SetTotal(e, 50000);
        gboCarsCollided = TRUE;

        Results_Build();

        EXPECT_EQ(gauStageTimes[5], kOut);
        EXPECT_EQ(gauStageTimes[c.nOpponent], kOut);
        const int nFirst = std::min(5, c.nOpponent), nSecond = std::max(5, c.nOpponent);
        EXPECT_EQ(Order(gaStageResult)[14], nFirst);
        EXPECT_EQ(Order(gaStageResult)[15], nSecond);
        EXPECT_EQ(gnStagePlace[0], c.aPlace[0]);
        EXPECT_EQ(gnStagePlace[1], c.aPlace[1]);
        EXPECT_EQ(Total(5), 50000 - 2);
        EXPECT_EQ(Total(c.nOpponent), 50000 - 2);
        EXPECT_EQ(Total(0), 50000 + 4000);
    }
}

// Taking turns, the first player's run ranks nothing (the field waits for the second run); the
// second ranks both players, each row and place its own.
TEST_F(ResultsTest, AnAlternatingGameRanksOnlyAfterTheSecondRun)
{
    StartTwoPlayers(kAlternating);
    gaPlayerFinishTime[0] = 3000;
    gaPlayerFinishTime[1] = 2000;
    for (int r = 0; r < RESULT_ROWS; ++r)
        gaStageResult[r] = gaRallyResult[r] = {12345, 31};
    gnStagePlace[0] = gnRallyPlace[0] = gnPlayerPlace[0] = 77;

    Results_Build();

    EXPECT_EQ(gaStageResult[0].uTime, 12345u);
    EXPECT_EQ(gaRallyResult[0].uTime, 12345u);
    EXPECT_EQ(gnStagePlace[0], 77);
    EXPECT_EQ(gnRallyPlace[0], 77);
    EXPECT_EQ(gnPlayerPlace[0], 77);
    for (int e = 0; e < RIVAL_ENTRIES; ++e)
        EXPECT_EQ(Total(e), 0) << "no total moves after the first run";

    gnCurrentPlayer = 1;
    Results_Build();

    EXPECT_EQ(gaStageResult[0].uWho, RESULT_LOCAL | 1);
    EXPECT_EQ(gaStageResult[0].uTime, 2000u);
    EXPECT_EQ(gaStageResult[1].uWho, RESULT_LOCAL | 0);
    EXPECT_EQ(gaStageResult[1].uTime, 3000u);
    EXPECT_EQ(gnStagePlace[0], 2);
    EXPECT_EQ(gnStagePlace[1], 1);
    EXPECT_EQ(Total(5), 3000);
    EXPECT_EQ(Total(11), 2000);
}

// Taking turns, the second run's finish time sits in slot 0 and the first run's in slot 1 (the
// cars were swapped for the second run); the screens put each back by player before the
// results, so each player's entrant gets the time that player drove, and each player's split
// times follow.
TEST_F(ResultsTest, TheSecondTurnRanksEachPlayerWithTheTimeThatPlayerDrove)
{
    StartTwoPlayers(kAlternating);
    gaPlayerFinishTime[0] = 3000; // player 1's run
    gaSplitTimeTable[0][4] = 1300;
    EndStage_Begin();
    EXPECT_EQ(gaPlayerFinishTime[0], 3000) << "the first turn leaves the slots alone";
    EndStage_ResetForContinue();
    // The second turn's start swaps the two cars' slots.
    std::swap(gaPlayerFinishTime[0], gaPlayerFinishTime[1]);
    std::swap(gaSplitTimeTable[0], gaSplitTimeTable[1]);
    gnCurrentPlayer = 1;
    gaPlayerFinishTime[0] = 2000; // player 2's run, in slot 0
    gaPlayerFinishTime[1] = 0;    // whatever the slot held
    gaSplitTimeTable[0][4] = 900;

    EndStage_Begin();

    EXPECT_EQ(gaPlayerFinishTime[0], 3000);
    EXPECT_EQ(gaPlayerFinishTime[1], 2000);
    EXPECT_EQ(gaSplitTimeTable[0][4], 1300);
    EXPECT_EQ(gaSplitTimeTable[1][4], 900);
    EXPECT_EQ(gauStageTimes[5], 3000u) << "player 1's entrant";
    EXPECT_EQ(gauStageTimes[11], 2000u) << "player 2's entrant";
    EXPECT_EQ(gnStagePlace[0], 2);
    EXPECT_EQ(gnStagePlace[1], 1);
    EndStage_ResetForContinue();
}

// Taking turns, each turn's time goes into the stage's best times under the name of the player
// who drove it, read from that player's slot once the second turn has put the times back: Return
// on the second turn's stage times offers both, the first turn's screens offer nothing.
TEST_F(ResultsTest, TakingTurnsEachTurnsTimeIsRecordedUnderItsDriversName)
{
    struct Case
    {
        const char* pszName;
        int32_t nFirstTurn, nSecondTurn;
        const char* pszHolder;
    };
    const Case aCases[] = {
        {"the first turn faster", 2000, 3000, "ANNA"},
        {"the second turn faster", 3000, 2000, "BORIS"},
    };
    // A tick of the screens with Return down, then the ticks of the next screen's wait while
    // the screens run (the game leaves them once they are over).
    const auto pressReturn = []
    {
        WinKeyEvent(DK_VK_RETURN, TRUE);
        EndStage_Update();
        WinKeyEvent(DK_VK_RETURN, FALSE);
        for (int n = 0; n < 6 && EndStage_IsActive(); ++n)
            EndStage_Update();
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        TearDown();
        SetUp();
        GameInfo_ResetForTests();
        EndStage_ResetForTests();
        WinKeysReset();
        StartTwoPlayers(kAlternating);
        std::memcpy(GameData_GetPlayerInfoForWrite(0) + PI_NAME, "ANNA", 5);
        std::memcpy(GameData_GetPlayerInfoForWrite(1) + PI_NAME, "BORIS", 6);
        StageRecord* pRecord = Records_GetStageEntry(0, 0);
        ASSERT_NE(pRecord, nullptr);
        GameInfo_Put16(pRecord->aTotal, 60000);
        const std::string before = pRecord->szHolder;

        gaPlayerFinishTime[0] = c.nFirstTurn;
        OnPlayerFinished(0);
        EndStage_Update();
        pressReturn(); // the turn's time, then "continue"
        pressReturn();
        EXPECT_FALSE(EndStage_IsActive());
        EXPECT_EQ(pRecord->szHolder, before) << "nothing offered after the first turn";

        std::swap(gaPlayerFinishTime[0], gaPlayerFinishTime[1]);
        std::swap(gaSplitTimeTable[0], gaSplitTimeTable[1]);
        gnCurrentPlayer = 1;
        gaPlayerFinishTime[0] = c.nSecondTurn;
        EndStage_Update();
        pressReturn(); // the turn's time, then the stage times
        pressReturn();
        EXPECT_STREQ(pRecord->szHolder, c.pszHolder);
        EXPECT_EQ(GameInfo_Get16(pRecord->aTotal), 2000);
        EndStage_ResetForContinue();
        gnCurrentPlayer = 0;
    }
    EndStage_ResetForTests();
    WinKeysReset();
    GameInfo_ResetForTests();
}

// Points 10, 6, 4, 3, 2, 1 (0 below) go into the rally's slot on its last stage only: above
// difficulty 0 from stage count - 1, at difficulty 0 from stage index 2 whatever the count.
TEST_F(ResultsTest, PointsAreWrittenOnTheRallysLastStageOnly)
{
    struct Case
    {
        int nDifficulty, nStages, nStage, nRally;
        bool boWritten;
    };
    const Case aCases[] = {
        {1, 6, 5, 0, true},  {1, 6, 4, 0, false}, {2, 7, 6, 3, true},
        {3, 7, 7, 7, true},  {1, 2, 1, 5, true},  {0, 6, 2, 1, true},
        {0, 6, 1, 1, false}, {0, 2, 1, 2, false}, {2, 0, 0, 4, true},
    };
    constexpr uint8_t kUnwritten = 99;
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << "difficulty " << c.nDifficulty << ", " << c.nStages
                                        << " stages, stage " << c.nStage << ", rally " << c.nRally);
        TearDown();
        SetUp();
        SetDifficulty(c.nDifficulty);
        SetStages(c.nStages);
        SetSelection(c.nRally, c.nStage);
        // The rally's order: 15, 14, ..., 8 (and 7 to 0 when they race).
        for (int e = 0; e < RIVAL_ENTRIES; ++e)
        {
            gaRivalTotalTime[e] = 5000 - 100 * e;
            for (int r = 0; r < RESULT_RALLIES; ++r)
                Points(e)[r] = r == c.nRally ? kUnwritten : 7;
        }
        gaPlayerEntry[0] = 13;
        gaPlayerFinishTime[0] = 5000 - 100 * 13;

        Results_Build();

        const uint8_t aExpected[RIVAL_ENTRIES] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 10};
        for (int e = 0; e < RIVAL_ENTRIES; ++e)
        {
            EXPECT_EQ(Points(e)[c.nRally], c.boWritten ? aExpected[e] : kUnwritten) << e;
            for (int r = 0; r < RESULT_RALLIES; ++r)
                if (r != c.nRally)
                {
                    EXPECT_EQ(Points(e)[r], 7) << e << ": another rally's points";
                }
        }
    }
}

// The championship value is the points of rallies 0 to the current one x 100 + the rallies won
// among them, stored as the entrant's wins; a negative wins field stays and counts -1, so that
// an entrant without points and with it is never placed. Each row shows the points of rallies
// 0 to the current one and their total, with the local player's bit.
TEST_F(ResultsTest, ChampionshipRanksPointsThenWins)
{
    StartTwoPlayers(kSplitScreen);
    SetSelection(2, 0); // the rally's first stage: no points written
    SetPoints(3, {10, 10, 0});
    SetWins(3, 7);
    SetPoints(5, {6, 4, 10}); // player 1
    SetPoints(7, {10, 10, 0});
    SetWins(7, -5);
    SetPoints(8, {10, 0, 10});
    SetWins(8, -1);
    SetPoints(9, {10, 6, 4});
    SetPoints(1, {0, 0, 0, 10}); // a later rally's points count for nothing yet
    SetWins(1, 3);
    SetWins(11, -1); // player 2, without points

    Results_Build();

    EXPECT_EQ(Wins(3), 2);
    EXPECT_EQ(Wins(5), 1);
    EXPECT_EQ(Wins(7), -5) << "a negative field is left alone";
    EXPECT_EQ(Wins(8), -1);
    EXPECT_EQ(Wins(9), 1);
    EXPECT_EQ(Wins(1), 0);
    EXPECT_EQ(Wins(11), -1);
    // 3: 2002; 5 and 9: 2001, the lower first; 7 and 8: 1999 whatever their negative fields;
    // then the others' 0 by number; 11's -1 is never above the start.
    const std::vector<int> expected = {3, 5, 9, 7, 8, 0, 1, 2, 4, 6, 10, 12, 13, 14, 15};
    const std::vector<int> order = Order(gaChampionshipResult, 2);
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 15), expected);
    EXPECT_EQ(gnPlayerPlace[0], 2);
    EXPECT_EQ(gnPlayerPlace[1], 0) << "never placed";

    const ChampionshipRow& first = gaChampionshipResult[0];
    EXPECT_EQ(std::vector<uint8_t>(first.aPoints, first.aPoints + RESULT_RALLIES),
              (std::vector<uint8_t>{10, 10, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(first.uTotal, 20 << 1);
    EXPECT_EQ(first.uWho, 3);
    const ChampionshipRow& player = gaChampionshipResult[1];
    EXPECT_EQ(player.uTotal, 20 << 1 | 1);
    EXPECT_EQ(player.uWho, 0) << "player 1";
    EXPECT_EQ(std::vector<uint8_t>(player.aPoints, player.aPoints + 3),
              (std::vector<uint8_t>{6, 4, 10}));
    const ChampionshipRow& later = gaChampionshipResult[6];
    EXPECT_EQ(later.uWho, 1);
    EXPECT_EQ(later.aPoints[3], 0) << "only rallies 0 to the current one are shown";
    EXPECT_EQ(later.uTotal, 0);
}

// The bonus rallies of the rally mode have indices 8 and 9 (a loaded game may hold up to 15):
// no slot of points is theirs, so their last stage writes no points, and the bytes after the
// eight slots (the driver and the wins) are neither written nor counted as points.
TEST_F(ResultsTest, RallyIndicesPastTheEightSlotsWriteNoPoints)
{
    for (int nRally : {8, 9, 15})
    {
        SCOPED_TRACE(nRally);
        TearDown();
        SetUp();
        SetMode(1);
        SetStages(4);
        SetSelection(nRally, 3);
        for (int e = 0; e < RIVAL_ENTRIES; ++e)
        {
            for (int r = 0; r < RESULT_RALLIES; ++r)
                Points(e)[r] = static_cast<uint8_t>((e + r) % 3);
            Entrant(e)[kDriverAt] = static_cast<uint8_t>(0x1F - e);
            SetWins(e, -3);
        }
        std::array<uint8_t, RIVAL_ENTRIES * kEntrantSize> before;
        std::memcpy(before.data(), Entrant(0), before.size());

        Results_Build();

        for (int e = 0; e < RIVAL_ENTRIES; ++e)
        {
            SCOPED_TRACE(e);
            EXPECT_EQ(std::memcmp(Entrant(e) + kPointsAt, &before[e * kEntrantSize + kPointsAt],
                                  RESULT_RALLIES + 2),
                      0)
                << "points, driver and wins as they were";
        }
        const std::vector<int> order = Order(gaChampionshipResult, 1);
        for (int r = 0; r < RESULT_ROWS; ++r)
        {
            const ChampionshipRow& row = gaChampionshipResult[r];
            int nSum = 0;
            for (int k = 0; k < RESULT_RALLIES; ++k)
            {
                EXPECT_EQ(row.aPoints[k], Points(order[r])[k]);
                nSum += Points(order[r])[k];
            }
            EXPECT_EQ(row.uTotal >> 1, nSum) << "entrant " << order[r];
        }
    }
}

// The points position: value = points of rallies 0 to the current one x 10 + the wins field, in
// 16 bits, largest first, ties to the lower entrant; a value of 0 is never placed. The
// entry-at query answers the entrant of each place, -1 for a place nobody has.
TEST_F(ResultsTest, PointsPositionsAndTheirInverse)
{
    SetSelection(1, 0);
    SetPoints(0, {5, 0});
    SetWins(0, -50); // 0
    SetPoints(1, {10, 0});
    SetWins(1, 1);         // 101
    SetPoints(2, {10, 0}); // 100
    SetPoints(3, {0, 10});
    SetWins(3, 1);            // 101
    SetPoints(4, {0, 0, 10}); // 0: rally 2 is not counted yet
    SetPoints(5, {6, 4});
    SetWins(5, 2);        // 102
    SetPoints(6, {1, 0}); // 10

    int aExpected[RIVAL_ENTRIES] = {};
    aExpected[5] = 1;
    aExpected[1] = 2;
    aExpected[3] = 3;
    aExpected[2] = 4;
    aExpected[6] = 5;
    for (int e = 0; e < RIVAL_ENTRIES; ++e)
        EXPECT_EQ(GetPointsPosition(e), aExpected[e]) << e;
    const int aEntry[] = {-1, 5, 1, 3, 2, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    for (int nPlace = 0; nPlace <= RESULT_ROWS + 1; ++nPlace)
        EXPECT_EQ(GetEntryAtPointsPosition(nPlace), aEntry[nPlace]) << nPlace;
    EXPECT_EQ(GetPointsPosition(-1), 0);
    EXPECT_EQ(GetPointsPosition(RESULT_ROWS), 0);
}

// The positions by time, of the rally totals and of the stage's times: smallest first compared
// unsigned, ties to the lower entrant, the best starting at the largest unsigned value, so an
// entrant holding it is never placed. Each entry-at query inverts its position query.
TEST_F(ResultsTest, TimePositionsAndTheirInverse)
{
    struct Ranking
    {
        const char* pszName;
        void (*pfnSet)(int, uint32_t);
        int (*pfnPosition)(int);
        int (*pfnEntryAt)(int);
    };
    const Ranking aRankings[] = {
        {"rally totals", [](int e, uint32_t u) { SetTotal(e, static_cast<int32_t>(u)); },
         GetChampionshipPosition, GetEntryAtChampionshipPosition},
        {"stage times", [](int e, uint32_t u) { gauStageTimes[e] = u; }, GetStageTimePosition,
         GetEntryAtStageTimePosition},
    };
    for (const Ranking& k : aRankings)
    {
        SCOPED_TRACE(k.pszName);
        for (int e = 0; e < RIVAL_ENTRIES; ++e)
            k.pfnSet(e, 10000 + e);
        k.pfnSet(0, kOut);
        k.pfnSet(1, 5000);
        k.pfnSet(2, 3000);
        k.pfnSet(3, 3000);
        k.pfnSet(4, 0xFFFFFFFFu);
        k.pfnSet(5, 0x80000000u);

        // 2, 3, 1, then 6 to 15, then 5, then 0 (-2); 4 never.
        const int aExpected[RIVAL_ENTRIES] = {15, 3, 1, 2, 0, 14, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
        for (int e = 0; e < RIVAL_ENTRIES; ++e)
        {
            EXPECT_EQ(k.pfnPosition(e), aExpected[e]) << e;
            if (aExpected[e] > 0)
            {
                EXPECT_EQ(k.pfnEntryAt(aExpected[e]), e) << e;
            }
        }
        EXPECT_EQ(k.pfnEntryAt(16), -1);
        EXPECT_EQ(k.pfnEntryAt(0), -1);
        EXPECT_EQ(k.pfnEntryAt(17), -1);
        EXPECT_EQ(k.pfnPosition(-1), 0);
        EXPECT_EQ(k.pfnPosition(16), 0);
    }
}

// In the single-stage mode the stage record of this rally and stage is laid beside each
// player's seven splits (the split table's entries 1 to 7) and finish time; the field is not
// ranked and no total moves.
TEST_F(ResultsTest, TheSingleStageModeComparesThePlayersWithTheRecord)
{
    for (int nPlayers : {1, 2})
    {
        SCOPED_TRACE(nPlayers);
        TearDown();
        SetUp();
        SetMode(2);
        SetSelection(3, 4);
        if (nPlayers == 2)
            StartTwoPlayers(kSplitScreen);
        StageRecord& record = pGameInfo->aStages[3][4];
        std::memcpy(record.szHolder, "RECORDHOLDER", RECORD_HOLDER_SIZE);
        for (int k = 0; k < STAGE_SPLITS; ++k)
            GameInfo_Put16(record.aSplits[k], static_cast<uint16_t>(1000 * (k + 1) + 7));
        GameInfo_Put16(record.aTotal, 9000);
        for (int p = 0; p < 2; ++p)
        {
            for (int k = 0; k < SPLIT_TIMES; ++k)
                gaSplitTimeTable[p][k] = 100 * (p + 1) + k;
            gaPlayerFinishTime[p] = 8000 + p;
        }

        Results_Build();
        std::memset(&record, 0, sizeof record);

        EXPECT_EQ(gnRecordComparisonRows, 1 + nPlayers);
        EXPECT_STREQ(gaRecordComparison[0].szName, "RECORDHOLDER");
        for (int k = 0; k < RESULT_SPLITS; ++k)
            EXPECT_EQ(gaRecordComparison[0].auSplit[k], 1000u * (k + 1) + 7) << k;
        EXPECT_EQ(gaRecordComparison[0].uTotal, 9000u);
        for (int p = 0; p < nPlayers; ++p)
        {
            const RecordRow& row = gaRecordComparison[1 + p];
            for (int k = 0; k < RESULT_SPLITS; ++k)
                EXPECT_EQ(row.auSplit[k], 100u * (p + 1) + k + 1) << p << ", split " << k;
            EXPECT_EQ(row.uTotal, 8000u + p);
        }
        EXPECT_EQ(gnStagePlace[0], 0);
        for (int e = 0; e < RIVAL_ENTRIES; ++e)
            EXPECT_EQ(Total(e), 0);
    }
}

// The computer car's time on the super special stage: (its replay's ticks + the signed 16-bit
// tick it started at - 103) x 100 / the tick rate, all unsigned, and logged.
TEST_F(ResultsTest, TheComputerCarsTimeComesFromItsReplay)
{
    struct Case
    {
        int nTicks;
        uint16_t uStart;
        BOOL bo50Hz;
        uint32_t uTime;
    };
    const Case aCases[] = {
        {1000, 3, FALSE, 3600},
        {1000, 3, TRUE, 1800},
        {1000, 0xFFFD, FALSE, 3576},               // started 3 ticks early
        {50, 0, FALSE, (0xFFFFFFCBu * 100u) / 25}, // shorter than the hold: unsigned
        {32767, 0, TRUE, (32767u - 103u) * 100u / 50u},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << c.nTicks << " ticks from " << c.uStart);
        TearDown();
        SetUp();
        LoadOpponentReplay(c.nTicks);
        gnSuperCPUStartFrame = c.uStart;
        gbo50HzMode = c.bo50Hz;
        TakeLog();

        OverrideSuperSpecialTime(4);

        EXPECT_EQ(gauStageTimes[4], c.uTime);
        const std::string log = TakeLog();
        EXPECT_NE(log.find("OverrideSuperSpecialTime:\r\n  Set time[4] to " +
                           std::to_string(static_cast<int>(c.uTime)) + "\r\n"),
                  std::string::npos)
            << log;
    }
}

// Without the computer car's replay its time is 0, logged with nothing more, so that it ranks
// first; only a one-player game sets it: on a shared screen the opponent is player 2, and
// taking turns the rival's made-up time stands.
TEST_F(ResultsTest, WithoutItsReplayTheComputerCarRanksFirst)
{
    struct Case
    {
        const char* pszName;
        int nGameType;
        uint32_t uOpponentTime;
        int nPlace;
    };
    const Case aCases[] = {
        {"one player", 0, 0, 2},
        {"two players on one screen", kSplitScreen, 1500, 1},
        {"two players taking turns", kAlternating, 4004, 1},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        TearDown();
        SetUp();
        SuperSpecial_SetForTests(TRUE);
        SuperSpecial_SetOpponentEntry(0, 4);
        SuperSpecial_SetOpponentEntry(1, 4);
        if (c.nGameType != 0)
            StartTwoPlayers(c.nGameType);
        gnCurrentPlayer = c.nGameType == kAlternating ? 1 : 0;
        gaPlayerFinishTime[0] = 1000;
        gaPlayerFinishTime[1] = 1500;
        TakeLog();

        Results_Build();

        const std::string log = TakeLog();
        EXPECT_EQ(log.find("Set time"), std::string::npos) << log;
        EXPECT_EQ(log.find("OverrideSuperSpecialTime:") != std::string::npos, c.nGameType == 0)
            << log;
        const int nOpponent = c.nGameType == kSplitScreen ? 11 : 4;
        EXPECT_EQ(gauStageTimes[nOpponent], c.uOpponentTime);
        EXPECT_EQ(gnStagePlace[0], c.nPlace);
        if (c.nGameType == 0)
        {
            EXPECT_EQ(Order(gaStageResult)[0], 4);
        }
    }
}

// The network tables: the local player and the active remote players by stage time, equal times
// by the player number in each record; the winner counts a stage win; in the rally mode the same
// by rally total, the local total starting again on a rally's first stage; at the finish only
// those who have finished.
class NetworkResultsTest : public ResultsTest
{
protected:
    void SetUp() override
    {
        ResultsTest::SetUp();
        gboNetworkGame = TRUE;
        SetPlayerId(GameData_GetPlayerInfoForWrite(0), 40);
    }
    static void SetPlayerId(uint8_t* pRecord, uint32_t uId)
    {
        for (int i = 0; i < 4; ++i)
            pRecord[PI_PLAYER_ID + i] = static_cast<uint8_t>(uId >> (8 * i));
    }
    static void SetRemote(int nSlot, bool boActive, uint32_t uId, uint32_t uFinish,
                          uint32_t uTotal = 0, bool boFinished = true)
    {
        uint8_t* p = GameData_GetRemotePlayerForWrite(nSlot);
        p[PI_IN_GAME] = boActive ? 1 : 0;
        SetPlayerId(p, uId);
        gaNetRemoteCar[nSlot].uFinishTime = uFinish;
        gaNetRemoteCar[nSlot].uTotalTime = uTotal;
        gaNetRemoteCar[nSlot].boFinished = boFinished ? TRUE : FALSE;
    }
    static const uint8_t* Local() { return GameData_GetPlayerInfo(0); }
    static const uint8_t* Remote(int nSlot) { return GameData_GetRemotePlayer(nSlot); }
};

TEST_F(NetworkResultsTest, TheStageTableOrdersByTimeThenPlayerNumberAndCountsWins)
{
    gaPlayerFinishTime[0] = 5000;
    SetRemote(0, true, 7, 4000);
    SetRemote(1, false, 1, 100); // not in the game
    SetRemote(2, true, 12, 5000);
    SetRemote(4, true, 3, kOut);
    SetRemote(6, true, 50, 5000);

    Results_Build();

    ASSERT_EQ(gnNetStageRows, 5);
    const NetResultRow aExpected[] = {
        {Remote(0), 4000, 1}, {Remote(2), 5000, 0}, {Local(), 5000, 0},
        {Remote(6), 5000, 0}, {Remote(4), kOut, 0},
    };
    for (int r = 0; r < 5; ++r)
    {
        SCOPED_TRACE(r);
        EXPECT_EQ(gaNetStageTable[r].pPlayer, aExpected[r].pPlayer);
        EXPECT_EQ(gaNetStageTable[r].uTime, aExpected[r].uTime);
        EXPECT_EQ(gaNetStageTable[r].nWins, aExpected[r].nWins);
    }
    EXPECT_EQ(gnNetRallyRows, 0) << "not the rally mode";

    // The next stage the local player wins: each keeps the wins counted so far.
    gaPlayerFinishTime[0] = 3000;
    Results_Build();
    EXPECT_EQ(gaNetStageTable[0].pPlayer, Local());
    EXPECT_EQ(gaNetStageTable[0].nWins, 1);
    EXPECT_EQ(gaNetStageTable[1].pPlayer, Remote(0));
    EXPECT_EQ(gaNetStageTable[1].nWins, 1);
}

TEST_F(NetworkResultsTest, TheRallyTableRanksTotalsAndTheLocalTotalRestartsEachRally)
{
    SetMode(1);
    SetRemote(0, true, 7, 0, 9000);
    SetRemote(3, true, 2, 0, 7500);
    struct Step
    {
        int nStage;
        int32_t nFinish;
        uint32_t uTotal;
        const uint8_t* apOrder[3];
        uint32_t auTime[3];
    };
    const Step aSteps[] = {
        {0, 4000, 4000, {Local(), Remote(3), Remote(0)}, {4000, 7500, 9000}},
        // Equal totals: player number 2 before 40.
        {1, 3500, 7500, {Remote(3), Local(), Remote(0)}, {7500, 7500, 9000}},
        {2, 2000, 9500, {Remote(3), Remote(0), Local()}, {7500, 9000, 9500}},
        {0, 1000, 1000, {Local(), Remote(3), Remote(0)}, {1000, 7500, 9000}}, // the next rally
    };
    for (const Step& s : aSteps)
    {
        SCOPED_TRACE(testing::Message() << "stage " << s.nStage << ", finish " << s.nFinish);
        SetSelection(0, s.nStage);
        gaPlayerFinishTime[0] = s.nFinish;
        Results_Build();
        EXPECT_EQ(Results_GetNetRallyTotalForTests(), s.uTotal);
        ASSERT_EQ(gnNetRallyRows, 3);
        for (int r = 0; r < 3; ++r)
        {
            EXPECT_EQ(gaNetRallyTable[r].pPlayer, s.apOrder[r]) << r;
            EXPECT_EQ(gaNetRallyTable[r].uTime, s.auTime[r]) << r;
            EXPECT_EQ(gaNetRallyTable[r].nWins, 0) << "no wins in the rally table";
        }
    }
}

// Every remote slot in the game fills the eight rows and no more; the finish-line table holds
// the local player and the remote players who have finished.
TEST_F(NetworkResultsTest, EightRowsAtMostAndTheFinishLineHoldsTheFinished)
{
    SetMode(1);
    gaPlayerFinishTime[0] = 3333;
    for (int s = 0; s < NETPLAY_REMOTE_SLOTS; ++s)
        SetRemote(s, true, 100 + s, 1000 * (s + 1), 1000 * (s + 1), s % 2 == 0);

    Results_Build();
    Results_BuildFinishLine();

    EXPECT_EQ(gnNetStageRows, RESULT_NET_ROWS);
    EXPECT_EQ(gnNetRallyRows, RESULT_NET_ROWS);
    EXPECT_EQ(gaNetStageTable[3].pPlayer, Local());
    ASSERT_EQ(gnNetFinishRows, 5);
    const uint8_t* apFinish[] = {Remote(0), Remote(2), Local(), Remote(4), Remote(6)};
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(gaNetFinishTable[r].pPlayer, apFinish[r]) << r;
    EXPECT_EQ(gaNetFinishTable[2].uTime, 3333u);
}

// A loaded game may name entrants outside the field: a player's entrant outside 0 to 15 is
// passed over (no time, no row, place 0), as is a computer car the field has none for; nothing
// past the field's records is written and the others are still ranked.
TEST_F(ResultsTest, EntrantsOutsideTheFieldArePassedOver)
{
    struct Case
    {
        const char* pszName;
        int nGameType;
        int32_t anEntry[2];
        int nOpponent; // -1: the field has none
    };
    const Case aCases[] = {
        {"player 1 below the field", kSplitScreenColliding, {-1, 11}, 11},
        {"player 1 past the field", kSplitScreenColliding, {16, 11}, 11},
        {"player 2 far past it", kSplitScreenColliding, {5, 0x40000000}, -1},
        {"one player past the field", 0, {0x7FFFFFFF, 11}, 4},
        {"no computer car in the field", 0, {5, 11}, -1},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        TearDown();
        SetUp();
        if (c.nGameType != 0)
            StartTwoPlayers(c.nGameType);
        SuperSpecial_SetForTests(TRUE);
        if (c.nGameType == 0 && c.nOpponent < 0)
            for (int e = 0; e < RIVAL_ENTRIES; ++e)
                gaRivalTotalTime[e] = -1;
        else
            SuperSpecial_SetOpponentEntry(0, 4);
        gaPlayerEntry[0] = c.anEntry[0];
        gaPlayerEntry[1] = c.anEntry[1];
        gboCarsCollided = TRUE;
        gaPlayerFinishTime[0] = 1000;
        gaPlayerFinishTime[1] = 1100;
        const std::array<uint8_t, DK_GAME_DATA_SIZE> before = gaRaceGameData;

        Results_Build();

        const int nPlayers = c.nGameType != 0 ? 2 : 1;
        for (int e = 0; e < RIVAL_ENTRIES; ++e)
        {
            const bool boOut = e == c.anEntry[0] || e == c.nOpponent;
            const bool boDriven = e == c.anEntry[0] || (nPlayers == 2 && e == c.anEntry[1]);
            if (!boOut && !boDriven)
            {
                EXPECT_EQ(gauStageTimes[e], static_cast<uint32_t>(gaRivalTotalTime[e])) << e;
            }
        }
        for (int p = 0; p < nPlayers; ++p)
        {
            SCOPED_TRACE(p);
            if (c.anEntry[p] >= 0 && c.anEntry[p] < RIVAL_ENTRIES)
            {
                EXPECT_EQ(gauStageTimes[c.anEntry[p]], kOut);
                EXPECT_GT(gnStagePlace[p], 0);
            }
            else
            {
                EXPECT_EQ(gnStagePlace[p], 0);
                EXPECT_EQ(gnRallyPlace[p], 0);
                EXPECT_EQ(gnPlayerPlace[p], 0);
            }
        }
        EXPECT_EQ(std::memcmp(gaRaceGameData.data(), before.data(), GD_ENTRANTS), 0);
        constexpr int kPast = GD_ENTRANTS + RESULT_ROWS * kEntrantSize;
        EXPECT_EQ(std::memcmp(gaRaceGameData.data() + kPast, before.data() + kPast,
                              DK_GAME_DATA_SIZE - kPast),
                  0)
            << "nothing past the field's records";
        std::vector<int> order = Order(gaStageResult);
        std::sort(order.begin(), order.end());
        for (int r = 0; r < RESULT_ROWS; ++r)
            EXPECT_EQ(order[r], r) << "each entrant in one row";
    }
}

} // namespace
