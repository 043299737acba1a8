/*
 * Builds the result tables once a stage ends: each entrant's stage time, then either the
 * comparison with the stage record or the stage, rally and championship rankings, then the network
 * tables. Results_Build gathers the times and picks the path; BuildRankings adds the stage times
 * into the entrants' stored totals, so it must run once per stage, or a stage would count twice.
 * The rankings are repeated selection passes over the field, smallest or largest value first. The
 * position queries redo these orders from the stored totals, stage times and points on every call,
 * and leave unplaced any entrant holding the largest unsigned value.
 */
#include "game/hud/results.h"

#include <algorithm>
#include <cstring>

#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "game/data/gamedata.h"
#include "game/data/gameinfo.h"
#include "game/hud/rivals.h"
#include "game/race/gameflow.h"
#include "game/race/netplay.h"
#include "game/race/replay.h"
#include "game/race/splttime.h"
#include "game/race/superspecial.h"
#include "game/vehicle/gencoll.h"

// Indexed by entrant, not by place; Results_Build fills it, and the stage ranking and
// OrderByStageTime read it.
uint32_t gauStageTimes[RESULT_ROWS];
ResultRow gaStageResult[RESULT_ROWS];
ResultRow gaRallyResult[RESULT_ROWS];
ChampionshipRow gaChampionshipResult[RESULT_ROWS];
// Row 0 is the stage record, rows 1 and 2 the local players.
RecordRow gaRecordComparison[3];
int32_t gnRecordComparisonRows = 0;
// Places count from 1; 0 means the player has no entrant in the field.
int32_t gnStagePlace[2];
int32_t gnRallyPlace[2];
int32_t gnPlayerPlace[2];
NetResultRow gaNetStageTable[RESULT_NET_ROWS];
NetResultRow gaNetRallyTable[RESULT_NET_ROWS];
NetResultRow gaNetFinishTable[RESULT_NET_ROWS];
int32_t gnNetStageRows = 0;
int32_t gnNetRallyRows = 0;
int32_t gnNetFinishRows = 0;

namespace
{

// As an unsigned time this ranks after every real time, yet below UINT32_MAX, so the position
// queries still place it.
constexpr uint32_t kOut = static_cast<uint32_t>(-2);
constexpr int kEntrants = RESULT_ROWS;
// The points of the first six places of a rally.
constexpr uint8_t kRallyPoints[6] = {10, 6, 4, 3, 2, 1};
constexpr int kWinPoints = 10;
constexpr int kLowestDifficultyStages = 2;

// The local rally total of network play, and each network player's stage wins (0 this machine,
// 1 + s remote slot s).
uint32_t guNetRallyTotal = 0;
// Counts add up across stages; in this file only Results_ResetForTests clears them.
int32_t ganNetStageWins[1 + NETPLAY_REMOTE_SLOTS] = {};

bool ValidEntrant(int nEntrant)
{
    return nEntrant >= 0 && nEntrant < kEntrants;
}

// The entrant's record; callers pass entrants of the field only.
EntrantRecord& Entrant(int nEntrant)
{
    return *GameData_GetEntrantForWrite(nEntrant);
}

// The total is stored as a 32-bit field of the entrant's record and read through GameInfo_Get32.
int32_t TotalTime(int nEntrant)
{
    return static_cast<int32_t>(GameInfo_Get32(Entrant(nEntrant).aTotal));
}

void SetTotalTime(int nEntrant, int32_t nTime)
{
    GameInfo_Put32(Entrant(nEntrant).aTotal, static_cast<uint32_t>(nTime));
}

uint8_t* Points(int nEntrant)
{
    return Entrant(nEntrant).aPoints;
}

int8_t& Wins(int nEntrant)
{
    return Entrant(nEntrant).nWins;
}

// Every entrant's rally total, as the rankings compare them (unsigned).
void ReadTotals(uint32_t auTotals[kEntrants])
{
    for (int e = 0; e < kEntrants; ++e)
        auTotals[e] = static_cast<uint32_t>(TotalTime(e));
}

// The low nibble of the stage selection is the rally and the high nibble the stage: 0x23 gives
// rally 3, stage 2.
int RallyIndex()
{
    return GameData_GetByte(GD_STAGE_SELECTION) & 0x0F;
}

int StageIndex()
{
    return GameData_GetByte(GD_STAGE_SELECTION) >> 4;
}

// The rallies whose points count: 0 to the current one, never past the eight slots (the bonus
// rallies of the rally mode have indices 8 and 9, and no slot of their own).
int CountedRallies()
{
    // Rally 3 counts four rallies; rally 9 counts only RESULT_RALLIES.
    return std::min(RallyIndex() + 1, RESULT_RALLIES);
}

int PointsSum(int nEntrant)
{
    int nSum = 0;
    const uint8_t* p = Points(nEntrant);
    for (int r = 0; r < CountedRallies(); ++r)
        nSum += p[r];
    return nSum;
}

// The player's entrant, -1 when it has none in the field.
int PlayerEntrant(int nPlayer)
{
    const int nEntrant = gaPlayerEntry[nPlayer];
    return ValidEntrant(nEntrant) ? nEntrant : -1;
}

int LocalRows()
{
    // Players taking turns both get a row, though only one drives at a time.
    if (IsAlternatingGame())
        return 2;
    return std::clamp<int>(gNumberOfPlayers, 1, 2);
}

// The super special stage's opponent entrant: player 2's in a split-screen game, else the
// opponent the current driver raced.
int OpponentEntrant()
{
    if (IsTwoPlayerGame())
        return PlayerEntrant(1);
    return SuperSpecial_GetOpponentEntry(gnCurrentPlayer);
}

// The row's entrant byte: the player for a local entrant.
uint8_t WhoOf(int nEntrant, int nLocalRows)
{
    for (int p = 0; p < nLocalRows; ++p)
        if (PlayerEntrant(p) == nEntrant)
            return static_cast<uint8_t>(RESULT_LOCAL | p);
    // A rival's byte is its entrant number masked by RESULT_WHO_MASK, with no local bit.
    return static_cast<uint8_t>(nEntrant & RESULT_WHO_MASK);
}

// Ranks by the smallest of the values compared unsigned, ties to the lower entrant; the order
// of the entrants. With boPlaceAll every entrant is placed; without, the best of each round
// starts at the largest unsigned value, so an entrant holding it is never placed (-1 in the
// order), as the position queries have it.
void RankSmallest(const uint32_t* pauValue, int aOrder[kEntrants], bool boPlaceAll = true)
{
    bool aboPlaced[kEntrants] = {};
    for (int r = 0; r < kEntrants; ++r)
    {
        int nBest = -1;
        // With values {5, UINT32_MAX, 3}, the order is 2, 0, 1 when every entrant is placed, and
        // 2, 0, -1 otherwise, because no value starts below UINT32_MAX.
        for (int e = 0; e < kEntrants; ++e)
            if (!aboPlaced[e] && (nBest < 0 ? boPlaceAll || pauValue[e] < UINT32_MAX
                                            : pauValue[e] < pauValue[nBest]))
                nBest = e;
        aOrder[r] = nBest;
        if (nBest >= 0)
            aboPlaced[nBest] = true;
    }
}

// Ranks by the largest value strictly above the best so far (starting at nFloor), ties to the
// lower entrant; an entrant never above the floor is not placed (-1 in the order).
void RankLargest(const int32_t* panValue, int32_t nFloor, int aOrder[kEntrants])
{
    bool aboPlaced[kEntrants] = {};
    for (int r = 0; r < kEntrants; ++r)
    {
        int nBest = -1;
        // The championship ranking passes -1 and OrderByPoints passes 0, so a value equal to the
        // floor is never placed.
        int32_t nBestValue = nFloor;
        for (int e = 0; e < kEntrants; ++e)
            if (!aboPlaced[e] && panValue[e] > nBestValue)
            {
                nBest = e;
                nBestValue = panValue[e];
            }
        aOrder[r] = nBest;
        if (nBest >= 0)
            aboPlaced[nBest] = true;
    }
}

// Returns 0 when the entrant appears nowhere in the order.
int PlaceIn(const int aOrder[kEntrants], int nEntrant)
{
    for (int r = 0; r < kEntrants; ++r)
        if (aOrder[r] == nEntrant)
            return r + 1;
    return 0;
}

void BuildRecordComparison(int nLocalRows)
{
    // With no stage record, row 0 stays all zero.
    std::memset(gaRecordComparison, 0, sizeof gaRecordComparison);
    gnRecordComparisonRows = 1 + nLocalRows;
    const StageRecord* pRecord = Records_GetStageEntry(RallyIndex(), StageIndex());
    if (pRecord != nullptr)
    {
        RecordRow& row = gaRecordComparison[0];
        std::memcpy(row.szName, pRecord->szHolder, RECORD_HOLDER_SIZE);
        // The holder's name is copied as fixed bytes, so its end is added here.
        row.szName[RECORD_HOLDER_SIZE] = '\0';
        for (int k = 0; k < RESULT_SPLITS; ++k)
            row.auSplit[k] = GameInfo_Get16(pRecord->aSplits[k]);
        row.uTotal = GameInfo_Get16(pRecord->aTotal);
    }
    for (int p = 0; p < nLocalRows; ++p)
    {
        RecordRow& row = gaRecordComparison[1 + p];
        for (int k = 0; k < RESULT_SPLITS; ++k)
            row.auSplit[k] = static_cast<uint32_t>(gaSplitTimeTable[p][k + 1]);
        row.uTotal = static_cast<uint32_t>(gaPlayerFinishTime[p]);
    }
}

void BuildRankings(int nLocalRows)
{
    const int nPlayer1 = PlayerEntrant(0);
    const int nPlayer2 = nLocalRows == 2 ? PlayerEntrant(1) : -1;
    // After a collision, player 1 and the opponent both get kOut, which puts them after every
    // finisher.
    if (gboCarsCollided)
    {
        if (nPlayer1 >= 0)
            gauStageTimes[nPlayer1] = kOut;
        const int nOpponent = OpponentEntrant();
        if (ValidEntrant(nOpponent))
            gauStageTimes[nOpponent] = kOut;
    }
    for (int e = 0; e < kEntrants; ++e)
    {
        // At the lowest difficulty the first half of the field keeps a total of -2 (0xFFFFFFFE
        // unsigned), so they sink to the bottom of the rally ranking; the rest add this stage's
        // time to their total.
        if (GameData_GetDifficulty() > 0 || e >= kEntrants / 2)
            SetTotalTime(
                e, static_cast<int32_t>(static_cast<uint32_t>(TotalTime(e)) + gauStageTimes[e]));
        else
            SetTotalTime(e, -2);
    }

    int aOrder[kEntrants];
    // Every entrant is placed here, including those at kOut.
    RankSmallest(gauStageTimes, aOrder);
    for (int r = 0; r < kEntrants; ++r)
        gaStageResult[r] = {gauStageTimes[aOrder[r]], WhoOf(aOrder[r], nLocalRows)};
    gnStagePlace[0] = nPlayer1 >= 0 ? PlaceIn(aOrder, nPlayer1) : 0;
    gnStagePlace[1] = nPlayer2 >= 0 ? PlaceIn(aOrder, nPlayer2) : 0;

    uint32_t auTotals[kEntrants];
    ReadTotals(auTotals);
    // Reads the totals just updated above, so the rally ranking already includes this stage.
    RankSmallest(auTotals, aOrder);
    for (int r = 0; r < kEntrants; ++r)
        gaRallyResult[r] = {auTotals[aOrder[r]], WhoOf(aOrder[r], nLocalRows)};
    gnRallyPlace[0] = nPlayer1 >= 0 ? PlaceIn(aOrder, nPlayer1) : 0;
    gnRallyPlace[1] = nPlayer2 >= 0 ? PlaceIn(aOrder, nPlayer2) : 0;
    const int nRally = RallyIndex();
    // Points go only to a finished rally that has a slot: the first six of the rally ranking get
    // 10, 6, 4, 3, 2 and 1, everyone else 0.
    if (Results_IsRallyFinished() && nRally < RESULT_RALLIES)
        for (int r = 0; r < kEntrants; ++r)
            Points(aOrder[r])[nRally] = r < 6 ? kRallyPoints[r] : 0;

    int32_t anValue[kEntrants];
    for (int e = 0; e < kEntrants; ++e)
    {
        int nWins = 0;
        const uint8_t* p = Points(e);
        for (int r = 0; r < CountedRallies(); ++r)
            if (p[r] == kWinPoints)
                ++nWins;
        int8_t& nStored = Wins(e);
        // A negative stored wins count is kept as it is, and such an entrant is scored with -1
        // wins.
        if (nStored >= 0)
            nStored = static_cast<int8_t>(nWins);
        // Points outweigh wins: 16 points with 1 win scores 1601. An entrant with 0 points and
        // negative wins scores -1, which is not above the floor and so is left unplaced.
        anValue[e] = PointsSum(e) * 100 + (nStored >= 0 ? nStored : -1);
    }
    RankLargest(anValue, -1, aOrder);
    for (int r = 0; r < kEntrants; ++r)
    {
        ChampionshipRow& row = gaChampionshipResult[r];
        row = {};
        const int e = aOrder[r];
        if (e < 0)
            continue;
        std::memcpy(row.aPoints, Points(e), static_cast<size_t>(CountedRallies()));
        const uint8_t uWho = WhoOf(e, nLocalRows);
        row.uWho = static_cast<uint8_t>(uWho & RESULT_WHO_MASK);
        // Packs the points sum (low 7 bits) above a local bit: 23 points for a local player gives
        // 47; the podium reads bit 0 to tell a local driver.
        row.uTotal = static_cast<uint8_t>(((PointsSum(e) & 0x7F) << 1) |
                                          ((uWho & RESULT_LOCAL) != 0 ? 1 : 0));
    }
    gnPlayerPlace[0] = nPlayer1 >= 0 ? PlaceIn(aOrder, nPlayer1) : 0;
    gnPlayerPlace[1] = nPlayer2 >= 0 ? PlaceIn(aOrder, nPlayer2) : 0;
}

// A network player's record (0 this machine, 1 + s remote slot s), and its DirectPlay player
// number.
const uint8_t* PlayerRecord(int nPlayer)
{
    return nPlayer == 0 ? GameData_GetPlayerInfo(0) : GameData_GetRemotePlayer(nPlayer - 1);
}

uint32_t PlayerNumber(int nPlayer)
{
    return GameInfo_Get32(PlayerRecord(nPlayer) + PI_PLAYER_ID);
}

// Orders the network players given by time, equal times by their player numbers; the rows
// written (at most the table's eight). pnFirst, when given, receives the player placed first.
int OrderNetwork(const bool* paboIn, const uint32_t* pauTime, NetResultRow* pRows, bool boWins,
                 int* pnFirst = nullptr)
{
    bool aboPlaced[1 + NETPLAY_REMOTE_SLOTS] = {};
    int nRows = 0;
    for (; nRows < RESULT_NET_ROWS; ++nRows)
    {
        int nBest = -1;
        for (int n = 0; n <= NETPLAY_REMOTE_SLOTS; ++n)
        {
            if (!paboIn[n] || aboPlaced[n])
                continue;
            // Equal times go to the lower player number, so every machine orders the players
            // alike.
            if (nBest < 0 || pauTime[n] < pauTime[nBest] ||
                (pauTime[n] == pauTime[nBest] && PlayerNumber(n) < PlayerNumber(nBest)))
                nBest = n;
        }
        if (nBest < 0)
            break;
        aboPlaced[nBest] = true;
        pRows[nRows] = {PlayerRecord(nBest), pauTime[nBest], boWins ? ganNetStageWins[nBest] : 0};
        // The first-place player is reported so that its stage win can be counted.
        if (nRows == 0 && pnFirst != nullptr)
            *pnFirst = nBest;
    }
    return nRows;
}

void BuildNetworkTables()
{
    // The local rally total restarts at a rally's first stage.
    if (StageIndex() == 0)
        guNetRallyTotal = 0;
    guNetRallyTotal += static_cast<uint32_t>(gaPlayerFinishTime[0]);
    // Only slot 0 (this machine) starts as in; the loop fills the remote slots.
    bool aboIn[1 + NETPLAY_REMOTE_SLOTS] = {true};
    uint32_t auStage[1 + NETPLAY_REMOTE_SLOTS] = {static_cast<uint32_t>(gaPlayerFinishTime[0])};
    uint32_t auRally[1 + NETPLAY_REMOTE_SLOTS] = {guNetRallyTotal};
    for (int s = 0; s < NETPLAY_REMOTE_SLOTS; ++s)
    {
        aboIn[1 + s] = GameData_IsRemotePlayerActive(s) != FALSE;
        auStage[1 + s] = gaNetRemoteCar[s].uFinishTime;
        auRally[1 + s] = gaNetRemoteCar[s].uTotalTime;
    }
    int nWinner = -1;
    gnNetStageRows = OrderNetwork(aboIn, auStage, gaNetStageTable, true, &nWinner);
    // The stage's winner counts a stage win.
    if (nWinner >= 0)
        gaNetStageTable[0].nWins = ++ganNetStageWins[nWinner];
    // Only the rally mode gets a rally table; other modes leave it with no rows.
    gnNetRallyRows = GameData_GetGameMode() == GAME_MODE_RALLY
                         ? OrderNetwork(aboIn, auRally, gaNetRallyTable, false)
                         : 0;
}

} // namespace

void OverrideSuperSpecialTime(int nEntrant)
{
    DkLog("OverrideSuperSpecialTime:");
    if (!ValidEntrant(nEntrant))
        return;
    if (gpreplSuperCPU == nullptr)
    {
        // Without the computer's replay, the opponent's time is 0.
        gauStageTimes[nEntrant] = 0;
        return;
    }
    const uint32_t uTicks = static_cast<uint16_t>(Replay_CountFrames(gpreplSuperCPU));
    const int32_t nStart = static_cast<int16_t>(gnSuperCPUStartFrame);
    const uint32_t uRate = gbo50HzMode ? 50u : 25u;
    // Frames at 25 or 50 per second become hundredths of a second after 103 frames are taken off:
    // 2103 frames at 50 Hz, starting at frame 0, give 2000 × 100 / 50 = 4000.
    gauStageTimes[nEntrant] = (uTicks + static_cast<uint32_t>(nStart) - 103u) * 100u / uRate;
    DkLog(DkFormatString("  Set time[%d] to %d", nEntrant,
                         static_cast<int>(gauStageTimes[nEntrant])));
}

BOOL Results_IsRallyFinished(void)
{
    const int nStages = GameData_GetByte(GD_COUNTRY_STAGES) & 0x0F;
    // With 4 stages at difficulty above 0, the rally finishes at stage index 3; at the lowest
    // difficulty it finishes from stage index 2 whatever the country's count.
    const bool boFinished = GameData_GetDifficulty() > 0 ? StageIndex() >= nStages - 1
                                                         : StageIndex() >= kLowestDifficultyStages;
    return boFinished ? TRUE : FALSE;
}

void Results_Build(void)
{
    // Rivals' times come first; each local player's finish time then replaces its entrant's.
    for (int e = 0; e < kEntrants; ++e)
        gauStageTimes[e] = static_cast<uint32_t>(gaRivalTotalTime[e]);
    const int nLocalRows = LocalRows();
    for (int p = 0; p < nLocalRows; ++p)
    {
        const int nEntrant = PlayerEntrant(p);
        if (nEntrant >= 0)
            gauStageTimes[nEntrant] = static_cast<uint32_t>(gaPlayerFinishTime[p]);
    }
    // Only a single-player super special stage takes the opponent's time from its replay.
    if (IsSuperSpecialStage() && !IsAlternatingGame() && !IsTwoPlayerGame())
        OverrideSuperSpecialTime(OpponentEntrant());
    // A game of two taking turns ranks once the second has driven.
    if (IsAlternatingGame() && gnCurrentPlayer == 0)
        return;
    if (GameData_GetGameMode() == GAME_MODE_AGAINST_RECORD)
        BuildRecordComparison(nLocalRows);
    else
        BuildRankings(nLocalRows);
    if (gboNetworkGame)
        BuildNetworkTables();
}

void Results_BuildFinishLine(void)
{
    bool aboIn[1 + NETPLAY_REMOTE_SLOTS] = {true};
    uint32_t auStage[1 + NETPLAY_REMOTE_SLOTS] = {static_cast<uint32_t>(gaPlayerFinishTime[0])};
    for (int s = 0; s < NETPLAY_REMOTE_SLOTS; ++s)
    {
        aboIn[1 + s] = GameData_IsRemotePlayerActive(s) && gaNetRemoteCar[s].boFinished;
        auStage[1 + s] = gaNetRemoteCar[s].uFinishTime;
    }
    // This machine always takes part; a remote player counts only once it is active and has
    // finished.
    gnNetFinishRows = OrderNetwork(aboIn, auStage, gaNetFinishTable, false);
}

// ---- Position queries ----

namespace
{

void OrderByTotal(int aOrder[kEntrants])
{
    uint32_t auTotals[kEntrants];
    ReadTotals(auTotals);
    // Without boPlaceAll, an entrant whose total is UINT32_MAX gets no position.
    RankSmallest(auTotals, aOrder, false);
}

void OrderByStageTime(int aOrder[kEntrants])
{
    RankSmallest(gauStageTimes, aOrder, false);
}

void OrderByPoints(int aOrder[kEntrants])
{
    int32_t anValue[kEntrants];
    for (int e = 0; e < kEntrants; ++e)
        anValue[e] = static_cast<uint16_t>(PointsSum(e) * 10 + Wins(e));
    RankLargest(anValue, 0, aOrder);
}

int EntryAt(void (*pfnOrder)(int*), int nPlace)
{
    if (nPlace < 1 || nPlace > kEntrants)
        return -1;
    int aOrder[kEntrants];
    pfnOrder(aOrder);
    // Can be -1 when fewer entrants are placed than the place asked for.
    return aOrder[nPlace - 1];
}

} // namespace

// Ranks by total time, not by points.
int GetChampionshipPosition(int nEntrant)
{
    if (!ValidEntrant(nEntrant))
        return 0;
    int aOrder[kEntrants];
    OrderByTotal(aOrder);
    return PlaceIn(aOrder, nEntrant);
}

int GetPointsPosition(int nEntrant)
{
    if (!ValidEntrant(nEntrant))
        return 0;
    int aOrder[kEntrants];
    OrderByPoints(aOrder);
    return PlaceIn(aOrder, nEntrant);
}

int GetStageTimePosition(int nEntrant)
{
    if (!ValidEntrant(nEntrant))
        return 0;
    int aOrder[kEntrants];
    OrderByStageTime(aOrder);
    return PlaceIn(aOrder, nEntrant);
}

int GetEntryAtChampionshipPosition(int nPlace)
{
    return EntryAt(OrderByTotal, nPlace);
}

int GetEntryAtPointsPosition(int nPlace)
{
    return EntryAt(OrderByPoints, nPlace);
}

int GetEntryAtStageTimePosition(int nPlace)
{
    return EntryAt(OrderByStageTime, nPlace);
}

uint32_t Results_GetNetRallyTotalForTests(void)
{
    return guNetRallyTotal;
}

// Clears the network counters and the places; the result tables themselves are kept.
void Results_ResetForTests(void)
{
    guNetRallyTotal = 0;
    std::fill(std::begin(ganNetStageWins), std::end(ganNetStageWins), 0);
    std::fill(std::begin(gnStagePlace), std::end(gnStagePlace), 0);
    std::fill(std::begin(gnRallyPlace), std::end(gnRallyPlace), 0);
    std::fill(std::begin(gnPlayerPlace), std::end(gnPlayerPlace), 0);
    gnNetStageRows = gnNetRallyRows = gnNetFinishRows = 0;
    gnRecordComparisonRows = 0;
}
