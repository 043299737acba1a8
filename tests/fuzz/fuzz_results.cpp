// The stage's results built from whatever a loaded game and the stage leave behind: the input
// gives the sixteen entrant records of the field, the stage selection, the stage count, the
// game type and difficulty bytes, a flags byte (cars touched, super special stage, network game,
// 50 ticks a second, the computer car's replay loaded, the current player, the local players),
// both players' entrants, the rivals' times, the finish times, the computer car's entrant, the
// replay's length and start tick, the seven remote players, the split table, the stage record,
// the local car types, the hi-score salt and a code kind and key (missing bytes 0). The tables
// are built, then checked: every place and row names an entrant of the field, the rankings are
// in order, only the entrants' totals, points and wins change, the position queries and their
// inverses agree, and the codes of the results are digits.
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/common/destruct.h"
#include "engine/include/dk_entries.h"
#include "engine/include/dk_ff.h"
#include "game/data/gamedata.h"
#include "game/data/gameinfo.h"
#include "game/hud/endstage.h"
#include "game/hud/hiscore.h"
#include "game/hud/results.h"
#include "game/hud/rivals.h"
#include "game/race/gameflow.h"
#include "game/race/netplay.h"
#include "game/race/replay.h"
#include "game/race/splttime.h"
#include "game/race/superspecial.h"
#include "game/vehicle/gencoll.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{

std::array<uint8_t, DK_GAME_DATA_SIZE> gaGameData;
constexpr int kEntrantSize = 16;
constexpr int kReplayFrames = 600; // 600 runs of 63 ticks pass the 16-bit count
ReplayHeader* gpReplay = nullptr;

// The input read in order, its missing bytes 0.
struct Reader
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : (at++, 0); }
    uint32_t Word()
    {
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u |= static_cast<uint32_t>(Byte()) << (8 * i);
        return u;
    }
    uint16_t Half()
    {
        const uint16_t u = Byte();
        return static_cast<uint16_t>(u | Byte() << 8);
    }
};

void Fail(bool boFailed)
{
    if (boFailed)
        std::abort();
}

bool InField(int32_t nEntrant)
{
    return nEntrant >= 0 && nEntrant < RESULT_ROWS;
}

// The computer car's recording, nTicks ticks long.
void SetReplayLength(int nTicks)
{
    int nLast = 0;
    Replay_Frame(gpReplay, 0, 0)[2] = 0;
    for (int nLeft = nTicks; nLeft > 0 && nLast < kReplayFrames; nLeft -= REPLAY_MAX_REPEAT)
        Replay_Frame(gpReplay, 0, nLast++)[2] =
            static_cast<uint8_t>(nLeft < REPLAY_MAX_REPEAT ? nLeft : REPLAY_MAX_REPEAT);
    const int nCount = nLast > 0 ? nLast - 1 : 0;
    uint8_t* pCount = Replay_Frame(gpReplay, 0, kReplayFrames);
    pCount[0] = static_cast<uint8_t>(nCount);
    pCount[1] = static_cast<uint8_t>(nCount >> 8);
    gpReplay->aBytes[REPLAY_SCENES_USED] = 1;
    gpReplay->aBytes[REPLAY_SCENES_USED + 1] = 0;
}

// A table's row: a local player's that has an entrant in the field, or an entrant's.
void CheckWho(uint8_t uWho, int nLocalRows)
{
    if ((uWho & RESULT_LOCAL) != 0)
    {
        const int p = uWho & RESULT_WHO_MASK;
        Fail(p >= nLocalRows || !InField(gaPlayerEntry[p]));
    }
    else
        Fail(uWho >= RESULT_ROWS);
}

void CheckTimeTable(const ResultRow* pRows, int nLocalRows)
{
    for (int r = 0; r < RESULT_ROWS; ++r)
    {
        CheckWho(pRows[r].uWho, nLocalRows);
        Fail(r > 0 && pRows[r].uTime < pRows[r - 1].uTime);
    }
}

// A position query and its inverse agree for every entrant and place; nothing outside the field
// has a place, and no place outside 1 to 16 an entrant.
void CheckInverse(int (*pfnPosition)(int), int (*pfnEntryAt)(int))
{
    int anPlace[RESULT_ROWS];
    int anEntry[RESULT_ROWS + 1];
    for (int e = 0; e < RESULT_ROWS; ++e)
    {
        anPlace[e] = pfnPosition(e);
        Fail(anPlace[e] < 0 || anPlace[e] > RESULT_ROWS);
    }
    for (int nPlace = 1; nPlace <= RESULT_ROWS; ++nPlace)
    {
        anEntry[nPlace] = pfnEntryAt(nPlace);
        Fail(anEntry[nPlace] != -1 &&
             (!InField(anEntry[nPlace]) || anPlace[anEntry[nPlace]] != nPlace));
    }
    for (int e = 0; e < RESULT_ROWS; ++e)
        Fail(anPlace[e] > 0 && anEntry[anPlace[e]] != e);
    for (int e : {-1, RESULT_ROWS, INT32_MIN})
        Fail(pfnPosition(e) != 0);
    for (int nPlace : {0, -1, RESULT_ROWS + 1, INT32_MAX})
        Fail(pfnEntryAt(nPlace) != -1);
}

void CheckNetTable(const NetResultRow* pRows, int nRows)
{
    Fail(nRows < 0 || nRows > RESULT_NET_ROWS);
    for (int r = 0; r < nRows; ++r)
    {
        bool boKnown = pRows[r].pPlayer == GameData_GetPlayerInfo(0);
        for (int s = 0; s < NETPLAY_REMOTE_SLOTS; ++s)
            boKnown = boKnown || pRows[r].pPlayer == GameData_GetRemotePlayer(s);
        Fail(!boKnown || (r > 0 && pRows[r].uTime < pRows[r - 1].uTime));
    }
}

void CheckCode(const HiScoreCode& code)
{
    const void* pEnd = std::memchr(code.sz, '\0', sizeof code.sz);
    Fail(pEnd == nullptr);
    if (std::strcmp(code.sz, " ") == 0 || code.sz[0] == '\0')
        return;
    for (const char* p = code.sz; *p != '\0'; ++p)
        Fail(!std::isdigit(static_cast<unsigned char>(*p)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Set up on the first input: the engine's heaps, the record, the game-type entries and the
    // computer car's replay block.
    static const bool boReady = []
    {
        fuzz::InitEngineHeaps(4 * 1024 * 1024, 64 * 1024);
        GameData_UseRecordForTests(gaGameData.data());
        GameData_RegisterEntries();
        Replay_Init();
        gpReplay = Replay_Create(1, kReplayFrames);
        return gpReplay != nullptr;
    }();
    if (!boReady)
        std::abort();

    Reader in{data, size};
    Results_ResetForTests();
    gaGameData.fill(0);
    for (int i = 0; i < RESULT_ROWS * kEntrantSize; ++i)
        gaGameData[GD_ENTRANTS + i] = in.Byte();
    gaGameData[GD_STAGE_SELECTION] = in.Byte();
    gaGameData[GD_COUNTRY_STAGES] = in.Byte();
    gaGameData[GD_GAME_TYPE] = in.Byte();
    gaGameData[GD_LANGUAGE] = in.Byte();
    const uint8_t uFlags = in.Byte();
    gboCarsCollided = (uFlags & 1) != 0 ? TRUE : FALSE;
    SuperSpecial_SetForTests((uFlags & 2) != 0 ? TRUE : FALSE);
    gboNetworkGame = (uFlags & 4) != 0 ? TRUE : FALSE;
    gbo50HzMode = (uFlags & 8) != 0 ? TRUE : FALSE;
    gpreplSuperCPU = (uFlags & 0x10) != 0 ? gpReplay : nullptr;
    gnCurrentPlayer = static_cast<uint8_t>((uFlags >> 5) & 1);
    gNumberOfPlayers = (uFlags >> 6) & 3;
    for (int32_t& nEntry : gaPlayerEntry)
        nEntry = static_cast<int32_t>(in.Word());
    for (int32_t& nTime : gaRivalTotalTime)
        nTime = static_cast<int32_t>(in.Word());
    for (int32_t& nTime : gaPlayerFinishTime)
        nTime = static_cast<int32_t>(in.Word());
    SuperSpecial_ResetForTests();
    SuperSpecial_SetOpponentEntry(0, static_cast<int32_t>(in.Word()));
    SuperSpecial_SetOpponentEntry(1, static_cast<int32_t>(in.Word()));
    gnSuperCPUStartFrame = in.Half();
    SetReplayLength(in.Half() & 0xFFFF);
    for (int s = 0; s < NETPLAY_REMOTE_SLOTS; ++s)
    {
        uint8_t* p = GameData_GetRemotePlayerForWrite(s);
        p[PI_IN_GAME] = in.Byte() & 1;
        for (int i = 0; i < 4; ++i)
            p[PI_PLAYER_ID + i] = in.Byte();
        gaNetRemoteCar[s].uFinishTime = in.Word();
        gaNetRemoteCar[s].uTotalTime = in.Word();
        gaNetRemoteCar[s].boFinished = in.Byte() & 1;
    }
    for (int p = 0; p < 2; ++p)
    {
        uint8_t* pPlayer = GameData_GetPlayerInfoForWrite(p);
        for (int i = 0; i < 4; ++i)
            pPlayer[PI_PLAYER_ID + i] = in.Byte();
        pPlayer[PI_CAR_TYPE] = in.Byte();
        for (int32_t& nSplit : gaSplitTimeTable[p])
            nSplit = static_cast<int32_t>(in.Word());
    }
    StageRecord* pRecord = Records_GetStageEntry(gaGameData[GD_STAGE_SELECTION] & 0x0F,
                                                 gaGameData[GD_STAGE_SELECTION] >> 4);
    if (pRecord != nullptr)
        for (size_t i = 0; i < sizeof *pRecord; ++i)
            reinterpret_cast<uint8_t*>(pRecord)[i] = in.Byte();
    EndStage_SetHiScoreRandomForTests(in.Byte() & 0x3F);
    const int nKind = in.Byte() % 4;
    const int32_t nKey = static_cast<int32_t>(in.Word());
    const int32_t nOverride = static_cast<int32_t>(in.Word());

    const std::array<uint8_t, DK_GAME_DATA_SIZE> before = gaGameData;
    Results_Build();
    Results_BuildFinishLine();
    OverrideSuperSpecialTime(nOverride);

    // Only the entrants' totals, the points of rallies 0 to 7 and the wins change.
    for (int i = 0; i < DK_GAME_DATA_SIZE; ++i)
    {
        const int nField = i - GD_ENTRANTS;
        const bool boEntrant = nField >= 0 && nField < RESULT_ROWS * kEntrantSize;
        const int nByte = nField % kEntrantSize;
        if (!boEntrant || nByte == 12 || nByte >= 14)
            Fail(gaGameData[i] != before[i]);
        if (boEntrant && nByte >= 4 && nByte < 12 &&
            (gaGameData[GD_STAGE_SELECTION] & 0x0F) >= RESULT_RALLIES)
            Fail(gaGameData[i] != before[i]);
    }

    const int nLocalRows = IsAlternatingGame() ? 2 : gNumberOfPlayers >= 2 ? 2 : 1;
    const bool boRanked =
        (gaGameData[GD_GAME_TYPE] & 3) != 2 && !(IsAlternatingGame() && gnCurrentPlayer == 0);
    for (int p = 0; p < 2; ++p)
    {
        for (int32_t nPlace : {gnStagePlace[p], gnRallyPlace[p], gnPlayerPlace[p]})
            Fail(nPlace < 0 || nPlace > RESULT_ROWS);
        if (boRanked && (p >= nLocalRows || !InField(gaPlayerEntry[p])))
            Fail(gnStagePlace[p] != 0 || gnRallyPlace[p] != 0 || gnPlayerPlace[p] != 0);
    }
    if (boRanked)
    {
        CheckTimeTable(gaStageResult, nLocalRows);
        CheckTimeTable(gaRallyResult, nLocalRows);
        const int nCounted = (gaGameData[GD_STAGE_SELECTION] & 0x0F) + 1;
        for (const ChampionshipRow& row : gaChampionshipResult)
        {
            int nSum = 0;
            for (int r = 0; r < RESULT_RALLIES; ++r)
            {
                Fail(r >= nCounted && row.aPoints[r] != 0);
                nSum += row.aPoints[r];
            }
            Fail((row.uTotal >> 1) != (nSum & 0x7F));
            Fail((row.uTotal & 1) != 0 ? row.uWho >= nLocalRows : row.uWho >= RESULT_ROWS);
        }
    }
    Fail(gnRecordComparisonRows < 0 || gnRecordComparisonRows > 3);
    for (const RecordRow& row : gaRecordComparison)
        Fail(std::memchr(row.szName, '\0', sizeof row.szName) == nullptr);
    CheckNetTable(gaNetStageTable, gnNetStageRows);
    CheckNetTable(gaNetRallyTable, gnNetRallyRows);
    CheckNetTable(gaNetFinishTable, gnNetFinishRows);

    CheckInverse(GetChampionshipPosition, GetEntryAtChampionshipPosition);
    CheckInverse(GetPointsPosition, GetEntryAtPointsPosition);
    CheckInverse(GetStageTimePosition, GetEntryAtStageTimePosition);

    // The codes of each local player's results, and of the kind the input names.
    for (int p = 0; p < nLocalRows; ++p)
    {
        const int32_t nEntrant = gaPlayerEntry[p];
        const uint32_t uStage = InField(nEntrant) ? gauStageTimes[nEntrant] : 0;
        const uint32_t uTotal =
            InField(nEntrant) ? GameData_GetWord(GD_ENTRANTS + kEntrantSize * nEntrant) : 0;
        const uint32_t uPoints =
            gnPlayerPlace[p] > 0 ? gaChampionshipResult[gnPlayerPlace[p] - 1].uTotal >> 1 : 0;
        const uint32_t auValue[3] = {uPoints, uTotal, uStage};
        for (int k = HISCORE_POINTS; k <= HISCORE_STAGE; ++k)
        {
            HiScoreCode code{};
            GenerateHiScoreString(k, p, auValue[k], &code, nKey);
            CheckCode(code);
        }
        HiScoreCode code{};
        GenerateHiScoreString(nKind, p, uStage, &code, nKey);
        CheckCode(code);
    }
    return 0;
}
