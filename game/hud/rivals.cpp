#include "game/hud/rivals.h"

#include <utility>

#include "engine/common/dk_heap.h"
#include "engine/common/dk_rand.h"
#include "engine/include/dk_services.h"
#include "game/data/gamedata.h"
#include "game/data/gameinfo.h"
#include "game/hud/catseye.h"
#include "game/race/netplay.h"
#include "game/race/superspecial.h"

// Two drivers a make; driver i is graded i+1 in every country.
const RivalDriver gaRivalDrivers[RIVAL_ENTRIES] = {
    {0, {1, 1, 1, 1, 1, 1, 1, 1}, "Ansel Quorrin", "AQ"},
    {0, {2, 2, 2, 2, 2, 2, 2, 2}, "Bruna Tessaly", "BT"},
    {6, {3, 3, 3, 3, 3, 3, 3, 3}, "Corvin Aldmere", "CA"},
    {6, {4, 4, 4, 4, 4, 4, 4, 4}, "Dalia Fenwright", "DF"},
    {10, {5, 5, 5, 5, 5, 5, 5, 5}, "Emrik Vosslund", "EV"},
    {10, {6, 6, 6, 6, 6, 6, 6, 6}, "Fiora Kestrel", "FK"},
    {9, {7, 7, 7, 7, 7, 7, 7, 7}, "Gaspard Trune", "GT"},
    {9, {8, 8, 8, 8, 8, 8, 8, 8}, "Hanne Ostravel", "HO"},
    {2, {9, 9, 9, 9, 9, 9, 9, 9}, "Ivo Pellacott", "IP"},
    {2, {10, 10, 10, 10, 10, 10, 10, 10}, "Jorun Maddix", "JM"},
    {1, {11, 11, 11, 11, 11, 11, 11, 11}, "Kasimir Drole", "KD"},
    {1, {12, 12, 12, 12, 12, 12, 12, 12}, "Linnea Varsk", "LV"},
    {7, {13, 13, 13, 13, 13, 13, 13, 13}, "Mattis Brennock", "MB"},
    {7, {14, 14, 14, 14, 14, 14, 14, 14}, "Nadja Ulverholm", "NU"},
    {11, {15, 15, 15, 15, 15, 15, 15, 15}, "Oskar Tindle", "OT"},
    {11, {16, 16, 16, 16, 16, 16, 16, 16}, "Petra Quillon", "PQ"},
};

uint8_t gaRivalHandicap[RIVAL_ENTRIES];
int32_t gaRivalTotalTime[RIVAL_ENTRIES];
int32_t gaPlayerEntry[2];
SplitTableEntry* gpSplitTable = nullptr;
int32_t gnSplitTableRows = 0;

static_assert(sizeof(SplitTableEntry) == SPLIT_TABLE_ENTRY_SIZE);

namespace
{

constexpr uint32_t kAllBits = 0xFFFFFFFFu;
constexpr int kNoPlace = 100;
constexpr int kViews = 2;
// The field's middle driver is the sixth fastest rival.
constexpr int kPivotPicks = 6;
// Entries 0-7 are the faster half of the table; at the lowest difficulty they sit out.
constexpr int kHalf = RIVAL_ENTRIES / 2;
constexpr int kHumanBit = 0x10;
// The entrant record's driver byte: bits 0-3 the driver, bit 4 a human's entry.
constexpr uint8_t kDriverBits = 0x1F;
constexpr int kTimeTrial = 2;

// The humans counted at the last set-up (0 to 2).
int gnFieldPlayers = 0;
int gaPlace[kViews] = {kNoPlace, kNoPlace};

uint32_t NonZero(uint32_t u)
{
    return u != 0 ? u : 1u;
}

// A draw of the generator on 0..65536: floor(r / DK_RAND_MAX x 65536), exactly, in integers.
uint32_t DrawFraction(void)
{
    return static_cast<uint32_t>(DkRand()) * 65536u / DK_RAND_MAX;
}

// (u - 256)^2 for a fresh u of 0..257: 0..65536, small values the likelier.
uint32_t DrawSpread(void)
{
    const int32_t u = static_cast<int32_t>((DrawFraction() * 257u) >> 16);
    return static_cast<uint32_t>((u - 256) * (u - 256));
}

// A random 0..uScale, weighted toward uScale's low end.
uint32_t Noise(uint32_t uScale)
{
    return (DrawSpread() * uScale) >> 16;
}

int CountryIndex(void)
{
    const int nCountry = GameData_GetByte(GD_STAGE_SELECTION) & 0x0F;
    // The secret set and any other country outside the table take the first country's grades.
    return nCountry < RIVAL_COUNTRIES ? nCountry : 0;
}

int PlayerCarType(int nPlayer)
{
    return GameData_GetPlayerInfo(nPlayer)[PI_CAR_TYPE] & 0x0F;
}

// The first of the two entries of the make of car type nType.
int PairOfCarType(int nType)
{
    switch (nType)
    {
        case 1:
            return 10;
        case 2:
        case 5:
            return 8;
        case 6:
            return 2;
        case 7:
            return 12;
        case 9:
            return 6;
        case 10:
            return 4;
        case 11:
            return 14;
        default:
            return 0;
    }
}

bool IsHumanEntry(int nEntry)
{
    for (int m = 0; m < gnFieldPlayers; ++m)
        if (gaPlayerEntry[m] == nEntry)
            return true;
    return false;
}

// The entry with the highest handicap among 8-15, humans and nSkip left out (first found on a
// tie); -1 when none is left.
int HighestOfSlowHalf(int nSkip)
{
    int nBest = -1;
    for (int i = kHalf; i < RIVAL_ENTRIES; ++i)
        if (i != nSkip && !IsHumanEntry(i) &&
            (nBest < 0 || gaRivalHandicap[i] > gaRivalHandicap[nBest]))
            nBest = i;
    return nBest;
}

// Scatters the grade handicaps at random, each half squeezed into its half of the range: the fast
// half (0..127) pushed slower by up to the grade-8 handicap, the slow half (128..255) faster by
// up to what the grade-9 one leaves to 255.
void ScatterHandicaps(uint32_t uH8, uint32_t uH9)
{
    for (int i = 0; i < RIVAL_ENTRIES; ++i)
    {
        const uint32_t uSpread = DrawSpread();
        uint32_t h = gaRivalHandicap[i];
        if (i < kHalf)
            h = ((h + ((uSpread * uH8) >> 16)) & 0xFF) / 2;
        else
        {
            h = 255 - h;
            h = ((h + ((uSpread * (255 - uH9)) >> 16)) & 0xFF) / 2;
            h = 255 - h;
        }
        gaRivalHandicap[i] = static_cast<uint8_t>(h);
    }
}

// Stretches the handicaps back over 0..255, the sixth fastest rival landing on uMid255.
void RescaleHandicaps(uint32_t uMid255)
{
    uint32_t uMin = 255, uMax = 0;
    for (uint8_t h : gaRivalHandicap)
    {
        uMin = h < uMin ? h : uMin;
        uMax = h > uMax ? h : uMax;
    }
    bool abPicked[RIVAL_ENTRIES] = {};
    uint32_t uPivot = uMin;
    for (int n = 0; n < kPivotPicks; ++n)
    {
        int nPick = -1;
        for (int i = 0; i < RIVAL_ENTRIES; ++i)
            if (!abPicked[i] && !IsHumanEntry(i) && gaRivalHandicap[i] < 255 &&
                (nPick < 0 || gaRivalHandicap[i] < gaRivalHandicap[nPick]))
                nPick = i;
        if (nPick < 0)
            break;
        abPicked[nPick] = true;
        uPivot = gaRivalHandicap[nPick];
    }
    // A field of equal handicaps has no spread to stretch.
    if (uMax <= uMin)
        return;
    for (uint8_t& h : gaRivalHandicap)
    {
        const uint32_t v = h;
        uint32_t uNew;
        if (v == uMin)
            uNew = 0;
        else if (v == uMax)
            uNew = 255;
        else if (v == uPivot)
            uNew = uMid255;
        else if (v < uPivot)
            uNew = ((v - uMin) & 0xFF) * uMid255 / NonZero(uPivot - uMin);
        else
            uNew = uMid255 + ((v - uPivot) & 0xFF) * (255 - uMid255) / NonZero(uMax - uPivot);
        h = static_cast<uint8_t>(uNew);
    }
}

// The lowest difficulty: the slow half races with the fast half's handicaps, the fast half sits
// out, and the slowest rivals are put at the back and the middle.
void HandicapsForFirstDifficulty(uint32_t uMid255)
{
    for (int i = 0; i < kHalf; ++i)
    {
        gaRivalHandicap[kHalf + i] = gaRivalHandicap[i];
        gaRivalHandicap[i] = 255;
    }
    const int nHighest = HighestOfSlowHalf(-1);
    if (nHighest < 0)
        return;
    if (gnFieldPlayers < 2)
    {
        const int nNext = HighestOfSlowHalf(nHighest);
        gaRivalHandicap[nHighest] = 255;
        if (nNext >= 0)
            gaRivalHandicap[nNext] = static_cast<uint8_t>(uMid255);
    }
    else
        gaRivalHandicap[nHighest] = static_cast<uint8_t>(uMid255);
}

// The harder difficulties: the slow half is spread evenly, with a little scatter, from the
// slowest of the fast half to the slowest reference time.
void HandicapsForHarderDifficulty(void)
{
    int nTop = 0;
    for (int i = 0; i < kHalf; ++i)
        nTop = gaRivalHandicap[i] > nTop ? gaRivalHandicap[i] : nTop;
    // The slow half's offsets from the lowest handicap up, the first found first on a tie.
    int anOrder[kHalf];
    bool abTaken[kHalf] = {};
    for (int n = 0; n < kHalf; ++n)
    {
        int nLowest = -1;
        for (int i = 0; i < kHalf; ++i)
            if (!abTaken[i] &&
                (nLowest < 0 || gaRivalHandicap[kHalf + i] < gaRivalHandicap[kHalf + nLowest]))
                nLowest = i;
        abTaken[nLowest] = true;
        anOrder[n] = nLowest;
    }
    for (int n = 0; n + 1 < kHalf; ++n)
    {
        const int nScatter = static_cast<int>((DrawFraction() * 10u) >> 16) - 5;
        int v = nTop + (255 - nTop) * (n + 1) / kHalf + nScatter;
        v = v < nTop ? nTop : v > 255 ? 255 : v;
        gaRivalHandicap[kHalf + anOrder[n]] = static_cast<uint8_t>(v);
    }
    gaRivalHandicap[kHalf + anOrder[kHalf - 1]] = 255;
}

void SortRow(SplitTableEntry* pRow)
{
    bool boSwapped = true;
    while (boSwapped)
    {
        boSwapped = false;
        for (int i = 0; i + 1 < RIVAL_ENTRIES; ++i)
            if (pRow[i].time > pRow[i + 1].time)
            {
                std::swap(pRow[i], pRow[i + 1]);
                boSwapped = true;
            }
    }
}

// Sets the driver and human bits of an entrant's driver byte, its other bits kept.
void SetDriver(int nEntry, int nDriverBits)
{
    EntrantRecord* pEntrant = GameData_GetEntrantForWrite(nEntry);
    if (pEntrant != nullptr)
        pEntrant->uDriver =
            static_cast<uint8_t>((pEntrant->uDriver & ~kDriverBits) | (nDriverBits & kDriverBits));
}

// The entries' seats: rivals in their own entries, each human in the free entry of its make.
void SeatField(int nPlayers)
{
    for (int e = 0; e < RIVAL_ENTRIES; ++e)
    {
        gaRivalTotalTime[e] = 0;
        SetDriver(e, e);
    }
    for (int m = 0; m < nPlayers; ++m)
    {
        const int nPair = PairOfCarType(PlayerCarType(m));
        const int nEntry = gaRivalTotalTime[nPair + 1] == 0 ? nPair + 1 : nPair;
        gaRivalTotalTime[nEntry] = ~m;
        gaPlayerEntry[m] = nEntry;
        SetDriver(nEntry, m | kHumanBit);
    }
}

} // namespace

uint32_t Rivals_GradeHandicap(int nGrade, uint32_t uMid255)
{
    if (nGrade <= 1)
        return 0;
    if (nGrade <= 5)
        return static_cast<uint32_t>(nGrade - 1) * uMid255 / 5;
    if (nGrade == 6)
        return uMid255;
    if (nGrade >= 16)
        return 255;
    return uMid255 + (255 - uMid255) * static_cast<uint32_t>(nGrade - 6) / 10;
}

void Rivals_StretchHandicapsForTests(uint32_t uMid255)
{
    RescaleHandicaps(uMid255);
}

void Rivals_SetHandicaps(uint32_t uFast, uint32_t uMid, uint32_t uSlow)
{
    // Equal fast and slow times leave no spread: no division by it.
    const uint32_t uMid255 = (uMid - uFast) * 255u / NonZero(uSlow - uFast);
    const int nCountry = CountryIndex();
    uint32_t uH8 = 0, uH9 = 0;
    bool boH8 = false, boH9 = false;
    for (int i = 0; i < RIVAL_ENTRIES; ++i)
    {
        const int nGrade = gaRivalDrivers[i].aGrade[nCountry];
        gaRivalHandicap[i] = static_cast<uint8_t>(Rivals_GradeHandicap(nGrade, uMid255));
        if (nGrade == 8 && !boH8)
        {
            uH8 = gaRivalHandicap[i];
            boH8 = true;
        }
        if (nGrade == 9 && !boH9)
        {
            uH9 = gaRivalHandicap[i];
            boH9 = true;
        }
    }
    ScatterHandicaps(uH8, uH9);
    RescaleHandicaps(uMid255);
    if (GameData_GetDifficulty() == 0)
        HandicapsForFirstDifficulty(uMid255);
    else
        HandicapsForHarderDifficulty();
}

void Rivals_SetUpField(int nPlayers, uint32_t uFast, uint32_t uMid, uint32_t uSlow,
                       const uint32_t* pauRowDiff, int nRows)
{
    gnFieldPlayers = nPlayers < 0 ? 0 : nPlayers > 2 ? 2 : nPlayers;
    SeatField(gnFieldPlayers);
    Rivals_SetHandicaps(uFast, uMid, uSlow);

    const uint32_t uSpread = uSlow - uFast;
    const uint32_t uFastDiv = NonZero(uFast);
    const uint32_t uQ = uFast / 100;
    // At the lowest difficulty the fast half of the table does not race.
    const bool boFastHalfOut = GameData_GetDifficulty() == 0;
    gpSplitTable = nullptr;
    gnSplitTableRows = 0;

    if (IsSuperSpecialStage() && !GameData_IsRallySchool())
    {
        for (int i = 0; i < RIVAL_ENTRIES; ++i)
        {
            if (gaRivalTotalTime[i] != 0)
                continue;
            if (boFastHalfOut && i < kHalf)
            {
                gaRivalTotalTime[i] = -1;
                continue;
            }
            const uint32_t uSlowPart = 255u - gaRivalHandicap[i];
            const uint32_t uTotal = uFast + (uSpread - uSpread * uSlowPart / 255u) + Noise(uQ);
            gaRivalTotalTime[i] = static_cast<int32_t>(uTotal);
        }
    }
    else
    {
        if (nRows < 0)
            nRows = 0;
        // Without room for the table the rivals' times are still made, only not kept per row.
        if (nRows > 0)
        {
            void* pTable =
                DkHeapAlloc(static_cast<size_t>(nRows) * RIVAL_ENTRIES * sizeof(SplitTableEntry));
            if (pTable != nullptr)
            {
                gpSplitTable = static_cast<SplitTableEntry*>(pTable);
                gnSplitTableRows = nRows;
            }
        }
        const auto cell = [](int nRow, int nEntry) -> SplitTableEntry* {
            return gpSplitTable != nullptr ? &gpSplitTable[nRow * RIVAL_ENTRIES + nEntry] : nullptr;
        };
        uint32_t uBest = kAllBits;
        for (int i = 0; i < RIVAL_ENTRIES; ++i)
        {
            if (gaRivalTotalTime[i] != 0)
            {
                const int nPlayer = gaRivalTotalTime[i] == -1 ? 0 : 1;
                const SplitTableEntry human{static_cast<uint32_t>(gaRivalTotalTime[i]),
                                            static_cast<int16_t>(nPlayer),
                                            static_cast<int16_t>(PlayerCarType(nPlayer))};
                for (int j = 0; j < nRows; ++j)
                    if (SplitTableEntry* p = cell(j, i))
                        *p = human;
                continue;
            }
            const bool boOut = boFastHalfOut && i < kHalf;
            const uint32_t uSlowPart = 255u - gaRivalHandicap[i];
            uint32_t uTime = boOut ? kAllBits : 0;
            uint32_t auSplits[NUM_SPLIT_TIMES] = {};
            for (int j = 0; j < nRows; ++j)
            {
                if (!boOut)
                {
                    const uint32_t d = pauRowDiff != nullptr ? pauRowDiff[j] : 0;
                    const uint32_t uBehind = uSlow * d / uFastDiv - d;
                    const uint32_t uGap = uBehind - uBehind * uSlowPart / 255u;
                    uTime = uTime + d + uGap + Noise(uQ * d / uFastDiv);
                }
                if (j < NUM_SPLIT_TIMES)
                    auSplits[j] = uTime;
                if (SplitTableEntry* p = cell(j, i))
                    *p = {uTime, SPLIT_PLAYER_RIVAL, static_cast<int16_t>(i)};
            }
            if (uTime < uBest)
            {
                for (int j = 0; j < nRows && j < NUM_SPLIT_TIMES; ++j)
                    gaBestSplitTimes[j] = auSplits[j];
                uBest = uTime;
            }
            gaRivalTotalTime[i] = static_cast<int32_t>(uTime);
            DkLog(DkFormatString("Player %.2d: %d", i, gaRivalTotalTime[i]));
        }
        for (int j = 0; j < gnSplitTableRows; ++j)
            SortRow(cell(j, 0));
    }

    if (gboNetworkGame)
        for (uint32_t& u : gaBestSplitTimes)
            u = NO_SPLIT_REFERENCE;
    if ((GameData_GetByte(GD_GAME_TYPE) & 3) == kTimeTrial)
    {
        // Against the clock the reference is the stage's record.
        gaBestSplitTimes[0] = 0;
        const uint8_t uSelection = GameData_GetByte(GD_STAGE_SELECTION);
        const StageRecord* pRecord = Records_GetStageEntry(uSelection & 0x0F, uSelection >> 4);
        if (!gboNetworkGame && pRecord != nullptr)
        {
            for (int k = 0; k < STAGE_SPLITS && k + 1 < NUM_SPLIT_TIMES; ++k)
                gaBestSplitTimes[k + 1] = GameInfo_Get16(pRecord->aSplits[k]);
            gaBestSplitTimes[NUM_SPLIT_TIMES - 1] = GameInfo_Get16(pRecord->aTotal);
        }
    }
}

void Rivals_RecordSplit(int nSplitBit, int nSplit, uint32_t uTime)
{
    if (gpSplitTable == nullptr || nSplit < 0 || nSplit >= gnSplitTableRows)
        return;
    SplitTableEntry* pRow = &gpSplitTable[nSplit * RIVAL_ENTRIES];
    for (int i = 0; i < RIVAL_ENTRIES; ++i)
        if (pRow[i].player == nSplitBit)
        {
            pRow[i].time = uTime;
            break;
        }
    SortRow(pRow);
    if ((GameData_GetByte(GD_GAME_TYPE) & 3) == kTimeTrial)
        return;
    // The best of the others there becomes the split's reference (a network game keeps none).
    for (int i = 0; i < kHalf; ++i)
        if (pRow[i].player != nSplitBit)
        {
            if (!gboNetworkGame && nSplit < NUM_SPLIT_TIMES)
                gaBestSplitTimes[nSplit] = pRow[i].time;
            break;
        }
}

int Rivals_FindPlace(int nView)
{
    if (nView < 0 || nView >= kViews)
        return kNoPlace;
    const int32_t nSplit = CatsEye_GetSplitIndex(nView);
    if (nSplit < 0 || gpSplitTable == nullptr || nSplit >= gnSplitTableRows)
        return gaPlace[nView];
    const int nBit = CatsEye_GetSplitBit(nView);
    const SplitTableEntry* pRow = &gpSplitTable[nSplit * RIVAL_ENTRIES];
    // At the lowest difficulty only the first half of a row is raced for.
    const int nSearched = GameData_GetDifficulty() == 0 ? kHalf : RIVAL_ENTRIES;
    for (int i = 0; i < nSearched; ++i)
        if (pRow[i].player == nBit)
            return i;
    return gaPlace[nView];
}

int Rivals_GetPlace(int nView)
{
    if (nView < 0 || nView >= kViews)
        return kNoPlace;
    gaPlace[nView] = Rivals_FindPlace(nView);
    return gaPlace[nView];
}

BOOL Rivals_IsRivalEntry(int nEntry)
{
    return IsHumanEntry(nEntry) ? FALSE : TRUE;
}

void Rivals_FreeSplitTable(void)
{
    if (gpSplitTable != nullptr)
        DkHeapFree(gpSplitTable);
    gpSplitTable = nullptr;
    gnSplitTableRows = 0;
}

void Rivals_ResetPlaces(void)
{
    for (int& n : gaPlace)
        n = kNoPlace;
}
