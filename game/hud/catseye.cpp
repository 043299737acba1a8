#include "game/hud/catseye.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/common/destruct.h"
#include "engine/common/dk_heap.h"
#include "engine/include/dk_entries.h"
#include "engine/include/dk_ff.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/dk_file.h"
#include "game/data/gamedata.h"
#include "game/hud/osd.h"
#include "game/hud/pause.h"
#include "game/hud/rivals.h"
#include "game/race/gameflow.h"
#include "game/race/netplay.h"
#include "game/race/splttime.h"
#include "game/race/superspecial.h"
#include "game/vehicle/carmodel.h"
#include "game/vehicle/le_bytes.h"

int32_t gaCatsEyeHead[8];
CatsEyeRecord* gpCatsEyes = nullptr;
int32_t gnNumCatsEyes = 0;
int32_t gnNumSplitPoints = 0;
CatsEyeTimeHeader gCatsEyeTimes = {};
int32_t gaSplitFraction[NUM_SPLIT_TIMES];
int32_t gaNearestCheckpoint[8];
uint32_t gaBestSplitTimes[NUM_SPLIT_TIMES] = {
    NO_SPLIT_REFERENCE, NO_SPLIT_REFERENCE, NO_SPLIT_REFERENCE,
    NO_SPLIT_REFERENCE, NO_SPLIT_REFERENCE, NO_SPLIT_REFERENCE,
    NO_SPLIT_REFERENCE, NO_SPLIT_REFERENCE, NO_SPLIT_REFERENCE};

namespace
{

constexpr int kCars = 8;
// Backward passes in a row after which the wrong-way text shows, and for how many frames.
constexpr int kWrongWayPasses = 5;
constexpr int kWrongWayFrames = 15;
// Beyond this the vector to a cat's eye is scaled down before it is normalised.
constexpr int64_t kNormaliseLimit = 100LL << 16;
// A car is not put back within this of the other car, across or along the world.
constexpr int64_t kPlaceClearance = 5LL << 16;
// A chain's indices are taken as 16.16 numbers, so it holds fewer records than 32768.
constexpr uint32_t kMaxCatsEyes = 32767;
// The split a car has passed once it has finished.
constexpr int kFinishSplit = 8;
// The split whose mark the second secret stage waits for before its finish counts.
constexpr int kSecretWaitSplit = 4;
constexpr int kSecretWaitStage = 2;
// The nearest cat's eye is looked for within this many whole units (squared).
constexpr int64_t kNearestRange = 10000;
// Split points a stage is made with, start and finish not counted.
constexpr int kExpectedSplits = 7;
// The frame-rate samples kept per cat's eye for the development log.
constexpr int kFpsSamples = 1000;
// The difficulty files' letters, after the chain's base name.
constexpr char kDifficultyLetters[CATSEYE_DIFFICULTIES] = {'n', 'i', 'e'};
constexpr uint32_t kDebugWhite = 0x00FFFFFF;

int32_t gaSplitIndex[kCars];
uint8_t gaWrongWayCount[kCars];
// Set by the tick, counted down by the frames that show the text.
std::atomic<uint8_t> gaWrongWayTimer[kCars];
// Per car, the laps still to run on the closed loop of a super special stage.
int32_t gaLapsLeft[kCars];
// The reference times the last load interpolated along the chain, and the differences between
// split rows it handed to the field.
std::vector<uint32_t> gauFast;
std::vector<uint32_t> gauSlow;
std::vector<uint32_t> gauRowDiff;
// The development aid's samples, cleared by the first ordinary tick test of a run.
uint32_t gauFpsSample[kFpsSamples];
bool gboFpsCleared = false;

bool ValidCar(int nCar)
{
    return nCar >= 0 && nCar < kCars;
}

// The stage is run from its finish to its start.
bool ReversedChain(void)
{
    return !GameData_IsRallySchool() && GameData_IsOptionSet(OPTION_REVERSE_DIRECTION) &&
           !IsSuperSpecialStage();
}

// The players whose progress is kept: two when they take turns, else the game's players.
int CountedPlayers(void)
{
    if (IsAlternatingGame())
        return 2;
    return gNumberOfPlayers < 0 ? 0 : gNumberOfPlayers > 2 ? 2 : gNumberOfPlayers;
}

// Once the stage's heap goes, so do the chain and the split table.
BOOL CatsEye_Destructor(void)
{
    Rivals_FreeSplitTable();
    gpCatsEyes = nullptr;
    gnNumCatsEyes = 0;
    gnNumSplitPoints = 0;
    return TRUE;
}

void ReadRecord(const uint8_t* p, CatsEyeRecord* pRecord)
{
    pRecord->x = LeRead32(p + 0);
    pRecord->y = LeRead32(p + 4);
    pRecord->z = LeRead32(p + 8);
    pRecord->dirX = LeRead32(p + 12);
    pRecord->dirY = LeRead32(p + 16);
    pRecord->dirZ = LeRead32(p + 20);
    // A split point is passed by each player once: one bit a player.
    pRecord->splitFlags = p[24] != 0 ? 0xFF : 0;
    pRecord->noPlace = p[25];
    pRecord->order = LeRead16(p + 26);
}

// Records i and N-1-i change places, facing the other way.
void ReverseChain(CatsEyeRecord* pRecords, int32_t nCount)
{
    const auto turn = [nCount](CatsEyeRecord& r)
    {
        r.dirX = FfNeg(r.dirX);
        r.dirY = FfNeg(r.dirY);
        r.dirZ = FfNeg(r.dirZ);
        r.order = static_cast<uint16_t>(nCount - 1 - r.order);
    };
    for (int32_t i = 0, j = nCount - 1; i <= j; ++i, --j)
    {
        const CatsEyeRecord a = pRecords[i];
        pRecords[i] = pRecords[j];
        pRecords[j] = a;
        turn(pRecords[i]);
        if (i != j)
            turn(pRecords[j]);
    }
}

// Run backwards, the time to split c is the whole stage less the time from the finish back to
// the split that now lies there.
void MirrorSplitTimes(CatsEyeTimeHeader* pTimes)
{
    uint32_t au[NUM_SPLIT_TIMES];
    std::memcpy(au, pTimes->splitTime, sizeof au);
    for (int c = 0; c < NUM_SPLIT_TIMES; ++c)
        pTimes->splitTime[c] = au[0] + au[NUM_SPLIT_TIMES - 1] - au[NUM_SPLIT_TIMES - 1 - c];
}

// Straight-line reference times between the cat's eyes that have one (unsigned arithmetic, as
// the times were made); the slow time of each scales its fast time.
void InterpolateTimes(std::vector<uint32_t>& fast, std::vector<uint32_t>& slow)
{
    const size_t uLast = fast.size() - 1;
    // A stage whose fastest time is 0 takes 1, as the working times do.
    const uint32_t uFastEnd = fast[uLast] != 0 ? fast[uLast] : 1;
    const uint32_t uSlowEnd = slow[uLast];
    size_t uPrev = 0;
    for (size_t i = 0; i < fast.size(); ++i)
    {
        if (fast[i] == 0)
            continue;
        const uint32_t uSpan = static_cast<uint32_t>(i - uPrev);
        for (size_t j = uPrev + 1; j <= i; ++j)
        {
            fast[j] =
                (fast[i] - fast[uPrev]) * static_cast<uint32_t>(j - uPrev) / uSpan + fast[uPrev];
            slow[j] = fast[j] * uSlowEnd / uFastEnd;
        }
        uPrev = i;
    }
}

// The difference each split row of the field is made from: the reference file's for the first
// nine rows when the difficulty has one, else the difference of the interpolated times at the two
// split points.
void MakeRowDifferences(const uint32_t* pauHeaderDiff, bool boHeader)
{
    gauRowDiff.clear();
    uint32_t uPrevTime = 0;
    for (int32_t i = 0; i < gnNumCatsEyes; ++i)
    {
        if (gpCatsEyes[i].splitFlags == 0)
            continue;
        const size_t uRow = gauRowDiff.size();
        const uint32_t uTime = gauFast[static_cast<size_t>(i)];
        gauRowDiff.push_back(boHeader && uRow < NUM_SPLIT_TIMES ? pauHeaderDiff[uRow]
                                                                : uTime - uPrevTime);
        uPrevTime = uTime;
    }
}

// Which stages are made with other than the usual split points.
bool SplitCountChecked(void)
{
    return !IsSuperSpecialStage() && !GameData_IsRallySchool() && !boThisIsPodiumStage;
}

// The flat unit vector from the car to cat's eye e.
DK_VECTOR FlatToward(const DK_VECTOR& car, const CatsEyeRecord& e)
{
    int64_t d[3] = {static_cast<int64_t>(e.x) - car.x, static_cast<int64_t>(e.y) - car.y,
                    static_cast<int64_t>(e.z) - car.z};
    const auto outside = [](int64_t v) { return std::llabs(v) > kNormaliseLimit; };
    if (outside(d[0]) || outside(d[1]) || outside(d[2]))
        for (int64_t& v : d)
            v /= 512;
    // Far across the world the flat part may still be too long to square in 16.16.
    while (outside(d[0]) || outside(d[2]))
    {
        d[0] /= 512;
        d[2] /= 512;
    }
    DK_VECTOR v{static_cast<int32_t>(d[0]), 0, static_cast<int32_t>(d[2])};
    FfVecNormalise(&v, &v);
    return v;
}

// The sign of the cat's eye's direction against the way from the car to it: negative once the
// car has passed it, positive while the car is behind it.
int32_t FacingSign(int nCar, const CatsEyeRecord& e)
{
    const DK_VECTOR flat = FlatToward(gaCarBody[nCar].Position, e);
    const DK_VECTOR dir{e.dirX, e.dirY, e.dirZ};
    return FfVecDot(&dir, &flat);
}

// A backward pass: the wrong-way text shows after several in a row.
void CountBackwardPass(int nCar)
{
    if (gaWrongWayCount[nCar] == kWrongWayPasses)
        gaWrongWayTimer[nCar] = kWrongWayFrames;
    else
        ++gaWrongWayCount[nCar];
}

// A value brought into the chain's range: modulo its length, a negative value as 0.
int32_t IntoChain(int32_t n)
{
    return n < 0 || gnNumCatsEyes <= 0 ? 0 : n % gnNumCatsEyes;
}

// The view a car's display is drawn in: the players' cars have one each.
int ViewOf(int nCar)
{
    return IsAlternatingGame() ? 0 : nCar;
}

// The car's debug line: its number, the track, and its place along the chain.
void SetDebugLine(int nCar)
{
    if (nCar >= OSD_DEBUG_LINES || !Osd_IsDebugTextOn())
        return;
    char szLine[OSD_DEBUG_TEXT_SIZE];
    std::snprintf(szLine, sizeof szLine, "%d %s %d/%d", nCar, Osd_GetTrackName(),
                  gaCatsEyeHead[nCar], gnNumCatsEyes);
    Osd_SetDebugLine(nCar, szLine);
}

// The player passed a split point: its split time is taken, told to the other machines, ranked
// in the field, and shown against the best of the others there.
void PassSplitPoint(int nCar, int nSplitBit)
{
    const int32_t nSplit = ++gaSplitIndex[nCar];
    PauseMenu_Start();
    const int32_t nTime = StageTimer_GetHundredths(nCar);
    if (gboNetworkGame && !gboRaceFinished)
        NetPlay_SendSplitTime(nSplit, static_cast<uint32_t>(nTime));
    Rivals_RecordSplit(nSplitBit, nSplit, static_cast<uint32_t>(nTime));
    gaSplitsPassed[nCar] = static_cast<int16_t>(nSplit);
    SplitTime_PassSplit(nCar, nSplit, nTime);
}

// Whether the finish may count: the second secret stage waits until the car's mark for its
// fifth split has been set.
bool FinishMayCount(int nCar)
{
    const bool boSecret = (GameData_GetByte(GD_GAME_TYPE) & 0x40) != 0;
    if (!boSecret || (GameData_GetByte(GD_STAGE_SELECTION) >> 4) != kSecretWaitStage)
        return true;
    return Osd_GetSplitMark(kSecretWaitSplit, ViewOf(nCar)) != 0;
}

} // namespace

void CatsEye_TakeProgressSnapshot(void)
{
    const int32_t nHead = gaCatsEyeHead[0];
    if (nHead != gnLastSplitState && gaSplitsPassed[0] < kFinishSplit)
    {
        gnLastSplitTime = StageTimer_GetHundredths(0);
        gnLastSplitState = nHead;
    }
    else if (gaSplitsPassed[0] == kFinishSplit && gboFinishReached == 0)
    {
        gboFinishReached = 1;
        gnLastSplitTime = StageTimer_GetHundredths(0);
        gnLastSplitState = nHead;
    }
}

void CatsEye_ResetState(void)
{
    for (int n = 0; n < kCars; ++n)
    {
        gaCatsEyeHead[n] = 0;
        gaSplitIndex[n] = -1;
        gaSplitsPassed[n] = -1;
        gaWrongWayCount[n] = 0;
        gaWrongWayTimer[n] = 0;
        gaLapsLeft[n] = 1;
    }
    // A new stage's finish is taken again: no split of the last stage's is left to take it.
    gboFinishReached = 0;
    gnLastSplitState = -1;
    Rivals_ResetPlaces();
    CatsEye_TakeProgressSnapshot();
}

void CatsEye_PlaceCar(int nCar)
{
    if (!ValidCar(nCar) || gaCarBody[nCar].NeedsRescue == 0)
        return;
    const bool boSchool = GameData_IsRallySchool() != FALSE;
    // A player's car is put back until it finishes (its hold then counts down the finish).
    const bool boRacing = nCar < SPLIT_PLAYERS && gaStartHold[nCar] == START_HOLD_TICKS;
    if (!boRacing && !boSchool)
        return;
    CarBody& body = gaCarBody[nCar];
    CarMechanics& mech = gaCarMechanics[nCar];
    const int32_t n = gnNumCatsEyes;
    if (gpCatsEyes == nullptr || n <= 0)
    {
        const DK_VECTOR where = body.Position, heading = body.OrientRow0;
        CarModel_PlaceOnTrack(&body, &mech, &where, &heading, 0);
        return;
    }
    // Not within 5.0 of the other car on the ground (car 0 against car 1, the rest against 0).
    const int nOther = nCar == 0 ? 1 : 0;
    const auto nearOther = [nOther](int32_t i)
    {
        if (nOther >= gnNumMechCars)
            return false;
        const DK_VECTOR& other = gaCarBody[nOther].Position;
        const int64_t dx = static_cast<int64_t>(gpCatsEyes[i].x) - other.x;
        const int64_t dz = static_cast<int64_t>(gpCatsEyes[i].z) - other.z;
        return std::llabs(dx) <= kPlaceClearance && std::llabs(dz) <= kPlaceClearance;
    };
    int32_t& nHead = gaCatsEyeHead[nCar];
    int32_t nCandidate = 0;
    if (IsSuperSpecialStage() && !boSchool)
    {
        nCandidate = IntoChain(IntoChain(nHead) + IntoChain(gaNearestCheckpoint[nCar]));
        // Round the loop at most once: a loop whose every cat's eye is near the other car
        // takes the last one tried.
        for (int32_t nTried = 0; nTried < n && nearOther(nCandidate); ++nTried)
            nCandidate = nCandidate > 0 ? nCandidate - 1 : n - 1;
        if (nHead < 0)
            nHead += n;
    }
    else
    {
        // The head is the next cat's eye to pass; past the last one the car is put at the last.
        nCandidate = nHead < 0 ? 0 : nHead >= n ? n - 1 : nHead;
        if (IsSplitScreenCollisionGame() && !boSchool)
            while (nearOther(nCandidate))
                if (--nCandidate < 0)
                {
                    nCandidate = n > 1 ? 1 : 0;
                    break;
                }
        while (nCandidate > 0 && gpCatsEyes[nCandidate].noPlace != 0)
            --nCandidate;
        nHead = nCandidate;
        CatsEye_TakeProgressSnapshot();
    }
    const CatsEyeRecord& e = gpCatsEyes[nCandidate];
    const DK_VECTOR where{e.x, e.y, e.z}, heading{e.dirX, e.dirY, e.dirZ};
    CarModel_PlaceOnTrack(&body, &mech, &where, &heading, 0);
}

void CatsEye_UpdateCar(int nCar)
{
    if (!ValidCar(nCar))
        return;
    if (!gboFpsCleared)
    {
        std::memset(gauFpsSample, 0, sizeof gauFpsSample);
        gboFpsCleared = true;
    }
    const int nSplitBit = CatsEye_GetSplitBit(nCar);
    SetDebugLine(nCar);
    const int32_t n = gpCatsEyes != nullptr ? gnNumCatsEyes : 0;
    int32_t& nHead = gaCatsEyeHead[nCar];
    if (n > 0)
    {
        if (nHead < 0)
            nHead = 0;
        if (nHead < n)
        {
            CatsEyeRecord& e = gpCatsEyes[nHead];
            if (FacingSign(nCar, e) < 0)
            {
                if (nHead == 0)
                    gaWrongWayTimer[nCar] = 0;
                const uint8_t uBit = static_cast<uint8_t>(1u << (nSplitBit & 7));
                if ((e.splitFlags & uBit) != 0)
                {
                    e.splitFlags &= static_cast<uint8_t>(~uBit);
                    PassSplitPoint(nCar, nSplitBit);
                }
                gaWrongWayCount[nCar] = 0;
                ++nHead;
                CatsEye_TakeProgressSnapshot();
                if (nCar < SPLIT_PLAYERS)
                    Osd_AgeMessageSlots(ViewOf(nCar));
            }
            else if (nHead > 0 && FacingSign(nCar, gpCatsEyes[nHead - 1]) > 0)
            {
                CountBackwardPass(nCar);
                --nHead;
                CatsEye_TakeProgressSnapshot();
            }
        }
        // Only the two players' cars finish.
        if (nHead >= n && nCar < SPLIT_PLAYERS && !GameData_IsRallySchool() &&
            !HasPlayerFinished(nCar) && FinishMayCount(nCar))
            OnPlayerFinished(nCar);
    }
    Osd_UpdateMeter(nCar);
}

void CatsEye_UpdateCarLoop(int nCar)
{
    if (!ValidCar(nCar))
        return;
    const int32_t n = gpCatsEyes != nullptr ? gnNumCatsEyes : 0;
    int32_t& nHead = gaCatsEyeHead[nCar];
    if (Osd_IsDebugTextOn())
    {
        char szLine[OSD_DEBUG_TEXT_SIZE];
        std::snprintf(szLine, sizeof szLine, "%s %d/%d", Osd_GetTrackName(), nHead, n);
        DkDebugText(szLine, 0, 30, kDebugWhite);
    }
    if (n > 0)
    {
        if (nHead < 0 || nHead >= n)
            nHead = 0;
        // The car's own start on the loop offsets its chain.
        const int32_t nTested = IntoChain(nHead + IntoChain(gaNearestCheckpoint[nCar]));
        if (FacingSign(nCar, gpCatsEyes[nTested]) < 0)
        {
            gaWrongWayTimer[nCar] = 0;
            gaWrongWayCount[nCar] = 0;
            ++nHead;
            CatsEye_TakeProgressSnapshot();
            if (nCar < SPLIT_PLAYERS)
                Osd_AgeMessageSlots(ViewOf(nCar));
            if (nHead >= n)
            {
                nHead = 0;
                CatsEye_TakeProgressSnapshot();
                --gaLapsLeft[nCar];
                DkLog(DkFormatString("Positive wrap for player %d", nCar));
            }
            else if (nHead == 1 && gaLapsLeft[nCar] < 1 && nCar < SPLIT_PLAYERS &&
                     !HasPlayerFinished(nCar))
            {
                PauseMenu_Start();
                gaPlayerFinishTime[nCar] = StageTimer_GetHundredths(nCar);
                OnPlayerFinished(nCar);
            }
        }
        else if (nTested > 0 && FacingSign(nCar, gpCatsEyes[nTested - 1]) > 0)
        {
            CountBackwardPass(nCar);
            --nHead;
            CatsEye_TakeProgressSnapshot();
            if (nHead < 0)
            {
                nHead = n - 1;
                CatsEye_TakeProgressSnapshot();
                ++gaLapsLeft[nCar];
                DkLog(DkFormatString("Negative wrap for player %d", nCar));
            }
        }
    }
    Osd_UpdateMeter(nCar);
}

void Osd_FindNearestCheckpoint(int nCar)
{
    if (!ValidCar(nCar))
        return;
    const DK_VECTOR& car = gaCarBody[nCar].Position;
    int32_t nBest = 0;
    int64_t nBestSquare = kNearestRange;
    const int32_t n = gpCatsEyes != nullptr ? gnNumCatsEyes : 0;
    for (int32_t i = 0; i < n; ++i)
    {
        const CatsEyeRecord& e = gpCatsEyes[i];
        // Whole units; far points square past 32 bits.
        const int64_t dx = (static_cast<int64_t>(e.x) - car.x) >> 16;
        const int64_t dy = (static_cast<int64_t>(e.y) - car.y) >> 16;
        const int64_t dz = (static_cast<int64_t>(e.z) - car.z) >> 16;
        const int64_t nSquare = dx * dx + dy * dy + dz * dz;
        if (nSquare < nBestSquare)
        {
            nBestSquare = nSquare;
            nBest = i;
        }
    }
    gaNearestCheckpoint[nCar] = nBest;
}

CatsEyeRecord* CatsEye_ReadChain(const uint8_t* pData, uint32_t uSize, int32_t* pnCount)
{
    *pnCount = 0;
    // Whole records only: a shorter tail is ignored.
    const uint32_t uCount = pData != nullptr ? uSize / CATSEYE_RECORD_SIZE : 0;
    if (uCount == 0 ||
        !TRYBOOL_MSG(uCount <= kMaxCatsEyes, "Too many cat's eyes in the stage's chain"))
        return nullptr;
    auto* pRecords = static_cast<CatsEyeRecord*>(DkHeapAlloc(uCount * sizeof(CatsEyeRecord)));
    if (pRecords == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < uCount; ++i)
        ReadRecord(pData + i * CATSEYE_RECORD_SIZE, &pRecords[i]);
    *pnCount = static_cast<int32_t>(uCount);
    return pRecords;
}

BOOL CatsEye_ReadTimes(const uint8_t* pData, uint32_t uSize, CatsEyeTimeHeader* pTimes)
{
    // A file cut short is no reference at all.
    if (pData == nullptr || uSize < CATSEYE_TIMES_SIZE)
        return FALSE;
    pTimes->fastTime = static_cast<uint32_t>(LeRead32(pData + 0));
    pTimes->slowTime = static_cast<uint32_t>(LeRead32(pData + 4));
    for (int c = 0; c < NUM_SPLIT_TIMES; ++c)
        pTimes->splitTime[c] = static_cast<uint32_t>(LeRead32(pData + 8 + 4 * c));
    pTimes->reserved = static_cast<uint32_t>(LeRead32(pData + 44));
    pTimes->midTime = static_cast<uint32_t>(LeRead32(pData + 48));
    return TRUE;
}

BOOL CatsEye_SetUp(const uint8_t* pChain, uint32_t uChainSize,
                   const uint8_t* const apTimes[CATSEYE_DIFFICULTIES],
                   const uint32_t auTimesSize[CATSEYE_DIFFICULTIES])
{
    Rivals_FreeSplitTable();
    gpCatsEyes = nullptr;
    gnNumCatsEyes = 0;
    gnNumSplitPoints = 0;
    gauFast.clear();
    gauSlow.clear();
    gauRowDiff.clear();
    int32_t n = 0;
    CatsEyeRecord* pRecords = CatsEye_ReadChain(pChain, uChainSize, &n);
    if (pRecords == nullptr)
        return FALSE;
    const bool boReversed = ReversedChain();
    if (boReversed)
        ReverseChain(pRecords, n);
    gpCatsEyes = pRecords;
    gnNumCatsEyes = n;

    // The current difficulty's reference times, when it has them.
    const int nDifficulty = GameData_GetDifficulty();
    CatsEyeTimeHeader times{};
    const bool boTimes = nDifficulty >= 0 && nDifficulty < CATSEYE_DIFFICULTIES &&
                         apTimes != nullptr && auTimesSize != nullptr &&
                         CatsEye_ReadTimes(apTimes[nDifficulty], auTimesSize[nDifficulty], &times);
    gauFast.assign(static_cast<size_t>(n), 0);
    gauSlow.assign(static_cast<size_t>(n), 0);
    const size_t uLast = static_cast<size_t>(n - 1);
    uint32_t uFast = CATSEYE_DEFAULT_FAST, uSlow = CATSEYE_DEFAULT_SLOW, uMid = CATSEYE_DEFAULT_MID;
    uint32_t auHeaderDiff[NUM_SPLIT_TIMES] = {};
    if (boTimes)
    {
        if (boReversed)
            MirrorSplitTimes(&times);
        gCatsEyeTimes = times;
        gauFast[uLast] = times.fastTime;
        gauSlow[uLast] = times.slowTime;
        uFast = times.fastTime != 0 ? times.fastTime : 1;
        uSlow = times.slowTime != 0 ? times.slowTime : 1;
        uMid = times.midTime != 0 ? times.midTime : 1;
        int nSplits = 0;
        for (int32_t i = 1; i < n - 1; ++i)
            if (pRecords[i].splitFlags != 0)
            {
                if (nSplits < NUM_SPLIT_TIMES)
                    gauFast[static_cast<size_t>(i)] = times.splitTime[nSplits];
                ++nSplits;
            }
        auHeaderDiff[0] = times.splitTime[0];
        for (int c = 1; c < NUM_SPLIT_TIMES; ++c)
            auHeaderDiff[c] = times.splitTime[c] - times.splitTime[c - 1];
        if (nSplits != kExpectedSplits && SplitCountChecked())
            DkTryBoolFailed(
                DkFormatString("%d splits, should be 7 (not including start finish)", nSplits),
                __LINE__, __FILE__);
    }
    else
    {
        gauFast[uLast] = CATSEYE_DEFAULT_FAST;
        gauSlow[uLast] = CATSEYE_DEFAULT_SLOW;
    }
    InterpolateTimes(gauFast, gauSlow);

    // Where the splits lie along the chain; the count of split points sizes the split table.
    for (int32_t& x : gaSplitFraction)
        x = DK_FIXED_ONE;
    int32_t k = 0;
    if (pRecords[0].splitFlags != 0)
        gaSplitFraction[k++] = 0;
    for (int32_t i = 1; i < n; ++i)
        if (pRecords[i].splitFlags != 0)
        {
            if (k < NUM_SPLIT_TIMES)
                gaSplitFraction[k] = FfDiv(i << 16, n << 16);
            ++k;
        }
    gnNumSplitPoints = k;

    MakeRowDifferences(auHeaderDiff, boTimes);
    Rivals_SetUpField(CountedPlayers(), uFast, uMid, uSlow, gauRowDiff.data(),
                      static_cast<int>(gauRowDiff.size()));
    if (!DkIsDestructorAdded(CatsEye_Destructor))
        DkAddDestructor(CatsEye_Destructor, "CatsEye_Destructor");
    return TRUE;
}

BOOL CatsEye_SetChain(const uint8_t* pData, uint32_t uSize)
{
    return CatsEye_SetUp(pData, uSize, nullptr, nullptr);
}

BOOL CatsEye_LoadImage(const uint8_t* pData, uint32_t uSize, char* pszPath)
{
    // The reference files sit beside the chain: its base name with a difficulty's letter and
    // ".cjp", each name written over the path in turn.
    void* apFile[CATSEYE_DIFFICULTIES] = {};
    const uint8_t* apTimes[CATSEYE_DIFFICULTIES] = {};
    uint32_t auSize[CATSEYE_DIFFICULTIES] = {};
    const size_t uLength = pszPath != nullptr ? std::strlen(pszPath) : 0;
    if (uLength >= 4)
    {
        char* pszExtension = pszPath + uLength - 4;
        for (int d = 0; d < CATSEYE_DIFFICULTIES; ++d)
        {
            pszExtension[0] = kDifficultyLetters[d];
            std::memcpy(pszExtension + 1, ".cjp", 5);
            // A stage may have no reference times: only a file that is there is read.
            if (!DkFileExists(pszPath, DKLF_AS_GIVEN))
                continue;
            apFile[d] = DkMallocLoadFile(pszPath, DKLF_AS_GIVEN);
            apTimes[d] = static_cast<const uint8_t*>(apFile[d]);
            auSize[d] = apFile[d] != nullptr ? DkGetLastFileSize() : 0;
        }
    }
    const BOOL boChain = CatsEye_SetUp(pData, uSize, apTimes, auSize);
    for (void* p : apFile)
        if (p != nullptr)
            DkHeapFree(p);
    return boChain;
}

void CatsEye_Load(char* pszPath)
{
    void* pFile = pszPath != nullptr && DkFileExists(pszPath, DKLF_AS_GIVEN)
                      ? DkMallocLoadFile(pszPath, DKLF_AS_GIVEN)
                      : nullptr;
    if (pFile == nullptr)
    {
        // No chain: nothing is measured, and nothing is there to free.
        Rivals_FreeSplitTable();
        gpCatsEyes = nullptr;
        gnNumCatsEyes = 0;
        gnNumSplitPoints = 0;
        return;
    }
    const uint32_t uSize = DkGetLastFileSize();
    CatsEye_LoadImage(static_cast<const uint8_t*>(pFile), uSize, pszPath);
    DkHeapFree(pFile);
}

BOOL CatsEye_IsWrongWay(int nCar)
{
    return ValidCar(nCar) && gaWrongWayCount[nCar] == kWrongWayPasses ? TRUE : FALSE;
}

int CatsEye_GetWrongWayTimer(int nCar)
{
    return ValidCar(nCar) ? gaWrongWayTimer[nCar].load() : 0;
}

void CatsEye_CountDownWrongWay(int nCar)
{
    if (!ValidCar(nCar))
        return;
    uint8_t uTimer = gaWrongWayTimer[nCar].load();
    while (uTimer > 0 && !gaWrongWayTimer[nCar].compare_exchange_weak(uTimer, uTimer - 1))
    {
    }
}

int32_t CatsEye_GetLapsLeft(int nCar)
{
    return ValidCar(nCar) ? gaLapsLeft[nCar] : 0;
}

int32_t CatsEye_GetSplitPointEye(int nSplit)
{
    if (gpCatsEyes == nullptr || nSplit < 0)
        return -1;
    for (int32_t i = 0, n = 0; i < gnNumCatsEyes; ++i)
        if (gpCatsEyes[i].splitFlags != 0 && n++ == nSplit)
            return i;
    return -1;
}

int32_t CatsEye_GetSplitIndex(int nCar)
{
    return ValidCar(nCar) ? gaSplitIndex[nCar] : -1;
}

int CatsEye_GetSplitBit(int nCar)
{
    if (IsAlternatingGame())
        return gnCurrentPlayer;
    return nCar;
}

void Osd_LogFps(void)
{
    for (const char* psz : {" ", " ", "FPS INFO", "========", " "})
        DkLog(psz);
    uint32_t uAverage = 0;
    const int32_t n = gnNumCatsEyes < kFpsSamples ? gnNumCatsEyes : kFpsSamples;
    for (int32_t i = 0; i < n; ++i)
    {
        if (i > 0 && i % 10 == 0 && uAverage != 0)
        {
            DkLog(DkFormatString("Average FPS for cats eyes [%d to %d] is %d", i - 9, i,
                                 static_cast<int>(uAverage)));
            uAverage = 0;
        }
        else
            uAverage = (uAverage + gauFpsSample[i]) / 2;
    }
    DkLog(" ");
    DkLog(" ");
}

void CatsEye_SetWrongWayTimerForTests(int nCar, int nFrames)
{
    if (ValidCar(nCar))
        gaWrongWayTimer[nCar] = static_cast<uint8_t>(nFrames);
}

void CatsEye_SetSplitIndexForTests(int nCar, int32_t nSplit)
{
    if (ValidCar(nCar))
        gaSplitIndex[nCar] = nSplit;
}

BOOL CatsEye_GetReferenceTimesForTests(int32_t i, uint32_t* puFast, uint32_t* puSlow)
{
    if (i < 0 || static_cast<size_t>(i) >= gauFast.size())
        return FALSE;
    *puFast = gauFast[static_cast<size_t>(i)];
    *puSlow = gauSlow[static_cast<size_t>(i)];
    return TRUE;
}

const uint32_t* CatsEye_GetRowDifferencesForTests(int32_t* pnRows)
{
    *pnRows = static_cast<int32_t>(gauRowDiff.size());
    return gauRowDiff.data();
}
