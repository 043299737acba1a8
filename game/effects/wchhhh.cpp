/*
 * Plays the local car's tyre noise on four mixer channels of its own. A compile-time table gives
 * each surface id its sample counts, volume percents and the sound surface it takes samples from.
 * SurfaceNoise_Load reads the stage's surface bytes to mark which sound surfaces to load. It then
 * opens the channels after those already open and records each loaded wave as a number relative to
 * the first. Each SurfaceNoise_Update sorts the grounded wheels into a primary and a secondary
 * loose surface or tarmac, stops channels whose surface changed, then steps or fades each pair, or
 * runs the per-wheel tarmac step. The view class kept in gState picks the inside or outside
 * columns and the volume.
 */
#include "game/effects/wchhhh.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/common/destruct.h"
#include "engine/common/dk_heap.h"
#include "engine/common/dk_rand.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/soundvol.h"
#include "game/effects/soundmix.h"
#include "game/effects/weathsnd.h"
#include "game/race/gameflow.h"
#include "game/vehicle/carmodel.h"

namespace
{

// One in 16.16 fixed point; WholeTimes shifts by 16 and SpeedBase tests against this to get whole
// units.
constexpr int32_t ONE = 0x10000;

// ---------------------------------------------------------------------------------------------
// The surfaces' tables. Row 120 stands for any id outside the table: no samples, no volume.
constexpr int kSilent = SURFNOISE_SURFACES;
// Arrays sized by kRows, gaaWave included, can be indexed by the silent row without overrun, and
// its zero counts mean no entry is ever read.
constexpr int kRows = SURFNOISE_SURFACES + 1;

// One line of the compact table: every id it lists gets the same counts, volumes and sound
// surface.
struct Group
{
    // Shorter initialisers leave the tail zero, so the -1 must be there: without it the zeros
    // would overwrite row 0. The longest list, 14 ids and the end mark, fits in 24.
    std::array<int, 24> anIds; // -1 ends the list
    // Counts in SurfaceNoiseKind order; the largest here, 6, equals SURFNOISE_MAX_SAMPLES, the
    // width of a wave-table row.
    int8_t anCount[4];
    // Volume percent for view classes 0, 1 and 2.
    int8_t anVolume[3];
    // For -1 each listed id maps to itself; 59 maps to 59 and 80 to 80.
    int nSound; // -1: each its own
};

// Ids listed nowhere keep MakeRows' default. For example, id 11 gets sound surface 10, counts
// {1,1,1,3} and volumes {100,75,75}. The last group makes 110-119 silent, with zero counts and
// zero volume.
constexpr Group kGroups[] = {
    {{0, 1, 90, -1}, {4, 0, 4, 0}, {100, 100, 100}, 0},
    {{2, 4, -1}, {6, 1, 6, 1}, {100, 100, 100}, 2},
    {{9, 14, -1}, {0, 1, 0, 1}, {100, 100, 100}, 14},
    {{10, 11, 12, -1}, {1, 1, 1, 3}, {100, 75, 75}, 10},
    {{13, -1}, {1, 1, 1, 3}, {100, 100, 100}, 13},
    {{15, -1}, {1, 1, 1, 3}, {100, 100, 100}, 10},
    {{16, 17, 30, 32, 34, 35, 38, 39, 40, 41, 46, 47, 48, 49, -1},
     {1, 3, 1, 1},
     {100, 100, 100},
     30},
    {{44, -1}, {1, 3, 1, 1}, {100, 100, 100}, 44},
    {{20, 21, 22, 23, 24, 25, -1}, {0, 3, 0, 1}, {75, 75, 75}, 20},
    {{18, 26, 27, 36, 37, 45, -1}, {0, 3, 0, 1}, {100, 100, 100}, 20},
    {{29, -1}, {0, 3, 0, 1}, {100, 100, 100}, 30},
    {{42, 59, 62, 80, 99, -1}, {0, 1, 0, 1}, {100, 100, 100}, -1},
    {{63, -1}, {0, 1, 0, 1}, {100, 100, 100}, 59},
    {{64, -1}, {0, 0, 0, 0}, {100, 100, 100}, 59},
    {{81, 82, 83, -1}, {0, 1, 0, 1}, {100, 100, 100}, 80},
    {{100, -1}, {0, 1, 0, 1}, {100, 100, 100}, 99},
    {{50, -1}, {6, 1, 6, 1}, {100, 100, 100}, 50},
    {{51, 52, 53, 58, 71, -1}, {1, 1, 1, 1}, {100, 100, 100}, 58},
    {{60, 70, -1}, {1, 1, 1, 1}, {100, 100, 100}, 60},
    {{54, 55, -1}, {0, 3, 0, 1}, {90, 90, 90}, 54},
    {{56, 57, -1}, {1, 3, 1, 1}, {80, 80, 80}, 56},
    {{110, 111, 112, 113, 114, 115, 116, 117, 118, 119, -1}, {0, 0, 0, 0}, {0, 0, 0}, 0},
};

// Evaluated at compile time: every row starts with no samples, full volume and itself as sound
// surface, and the groups are then laid over it in table order.
constexpr std::array<SurfaceNoiseRow, kRows> MakeRows()
{
    std::array<SurfaceNoiseRow, kRows> rows{};
    for (int s = 0; s < kRows; ++s)
        rows[s] = {{0, 0, 0, 0}, {100, 100, 100}, s};
    // The silent row has zero volume and maps to itself, which keeps the static_assert below true.
    rows[kSilent] = {{0, 0, 0, 0}, {0, 0, 0}, kSilent};
    for (const Group& g : kGroups)
        for (int id : g.anIds)
        {
            // The end mark stops the walk before the zero-filled tail.
            if (id < 0)
                break;
            // Assignment order matters: an id listed in two groups would take the later group's
            // values.
            rows[id] = {{g.anCount[0], g.anCount[1], g.anCount[2], g.anCount[3]},
                        {g.anVolume[0], g.anVolume[1], g.anVolume[2]},
                        g.nSound < 0 ? id : g.nSound};
        }
    return rows;
}
constexpr std::array<SurfaceNoiseRow, kRows> kRowTable = MakeRows();

// Every sound surface is its own: mapping twice changes nothing.
constexpr bool SoundMapSettles()
{
    // Each row's sound surface must map to itself. A table edit that maps an id to a surface which
    // maps elsewhere fails to compile, so one lookup always reaches a sound surface.
    for (const SurfaceNoiseRow& r : kRowTable)
        if (kRowTable[r.nSoundSurface].nSoundSurface != r.nSoundSurface)
            return false;
    return true;
}
static_assert(SoundMapSettles());

// Raw wheel ids, before any renaming; both wet queries scan this list linearly.
constexpr int kWetIds[15] = {1, 11, 22, 23, 25, 27, 32, 34, 38, 39, 41, 46, 47, 48, 49};

// The renamed surfaces: the sound treats them as the surface they resemble.
constexpr int kCobbles = 90, kNo4 = 4, kQuarryMerge = 9;
constexpr int kDustyTarmac = 2, kSnowOnRoad = 50, kQuarry = 14, kGravel = 10;
constexpr int kMudDitch = 42, kMud = 30;
constexpr int kTarmacBelow = 9;      // ids below: a tarmac tick
constexpr int kTarmacSkidBelow = 10; // ids below: a wheel of its own in the tarmac step

// SpeedBase multiplies the car's speed by this before taking whole units.
constexpr int32_t kSpeedFactor = 0x431168; // 67.0679931640625
constexpr int32_t kSlipStart = 13107;      // 0.2
// Caps each slip at 3.0, so an excess over the start is at most 2.8.
constexpr int32_t kSlipCap = 3 * ONE;
constexpr int32_t kPrimaryCrossCap = 0x23333; // 2.2
// Level per whole unit of speed or excess slip, per wheel counted.
constexpr int kRollingGain = 8000;
// A decaying skid at or below this level snaps to zero.
constexpr int kSkidSnap = 8000;
// The top of the mixer level that every sum is clamped to.
constexpr int kMaxLevel = 32767;
constexpr int kMaxSpeed = 100;
// For example, a speed of 100 whole units with n = 2 gives 100 * 8000 * 2 / 110 = 14545.
constexpr int kSpeedDivisor = 110;
// How many times a rolling draw may be repeated to avoid the wave drawn last time.
constexpr int kRedraws = 3;
// The PointOffGround value that means the wheel is lifted.
constexpr uint8_t kOffGround = 1;
// Index of the local car in the car arrays.
constexpr int kCar = 0;
constexpr int kSampleRate = 11025;
constexpr int kSampleBits = 16;
// Used only by SurfaceNoise_LoadNamedSamples.
constexpr int kNamedChannels = 6;

// Matches no surface below 10, so a wheel's first tarmac skid always counts as a new surface.
constexpr int kLastSurfaceNone = 255;

// ---------------------------------------------------------------------------------------------
// What the noise reads of the local car, one accessor a field; nothing here is written.
int32_t RoadSpeed()
{
    return gaCarBody[kCar].Speed;
}

bool OffGround(int w)
{
    return gaCarBody[kCar].PointOffGround[w] == kOffGround;
}

// The wheel's surface as the sound hears it: renamed, and any id outside the table silent.
int WheelSurface(int w)
{
    // Works on a copy, so the car record keeps its id. For example, 90 becomes 0 and 4 becomes 2,
    // while -3 or 130 becomes the silent row.
    const int s = gaCarMechanics[kCar].WheelSurface[w];
    if (s < 0 || s >= SURFNOISE_SURFACES)
        return kSilent;
    if (s == kCobbles)
        return 0;
    if (s == kNo4)
        return kDustyTarmac;
    if (s == kQuarryMerge)
        return kQuarry;
    return s;
}

int32_t Magnitude(int32_t x)
{
    // std::abs(INT32_MIN) cannot be represented, so that value reads as INT32_MAX before the cap.
    return x == INT32_MIN ? INT32_MAX : std::abs(x);
}

int32_t Slip1(int w)
{
    return std::min(Magnitude(gaCarMechanics[kCar].WheelSlipOut[w]), kSlipCap);
}

int32_t Slip2(int w)
{
    return std::min(Magnitude(gaCarMechanics[kCar].WheelSideSpeed[w]), kSlipCap);
}

// ---------------------------------------------------------------------------------------------
// The module's state. The first channel is read by the pause's stop on the main thread; the rest
// belongs to the tick.
std::atomic<int> gnFirstChannel{-1};
// Absolute index of the module's first sample; gaaWave's relative numbers are added to it in Play
// and FreeSkidWave.
std::atomic<int> gnFirstWave{-1};
// Counts every stop request, even those that return early.
std::atomic<int> gnStopAllCalls{0};
// Indexed [kind][sound surface][entry]; each byte is a relative wave number, or SURFNOISE_NO_WAVE
// when nothing is loaded there.
uint8_t gaaWave[4][kRows][SURFNOISE_MAX_SAMPLES];
// Dusty tarmac's first rolling wave for each view, kept so TarmacStep can start its loop directly.
int gnFirstOutside2 = SURFNOISE_NO_WAVE;
int gnFirstInside2 = SURFNOISE_NO_WAVE;
// Channel 3 carries the tarmac's rolling loop (not wheel 3's skid).
bool gboTarmacLoopOn3 = false;

// Restored at each load and reset, so each stage replays the same sequence of draws.
constexpr unsigned int kSeed = 1;
unsigned int guRand = kSeed;

// The byte-wide memset works because every entry is a uint8_t and the marker is 255.
void ClearTables()
{
    std::memset(gaaWave, SURFNOISE_NO_WAVE, sizeof gaaWave);
    gnFirstOutside2 = gnFirstInside2 = SURFNOISE_NO_WAVE;
}

SurfaceNoiseState StartState()
{
    // Value-initialised: view class 0, or inside, with every level zero and every flag FALSE.
    SurfaceNoiseState s{};
    // SURFNOISE_NO_SURFACE matches no real surface, so the first started surface always counts as
    // a change.
    s.nLastPrimaryStarted = s.nLastSecondaryStarted = SURFNOISE_NO_SURFACE;
    // 9999 matches no draw below SURFNOISE_MAX_SAMPLES, so the first draw is never repeated.
    s.nLastPrimaryWave = s.nLastSecondaryWave = 9999;
    return s;
}
SurfaceNoiseState gState = StartState();
// Runs ClearTables during static initialisation, so the tables start as SURFNOISE_NO_WAVE rather
// than zero, which would name wave 0.
const bool gboTablesCleared = (ClearTables(), true);

// A random index below n.
int RandomBelow(int n)
{
    // Scales a draw from guRand's sequence into 0..n-1. A draw equal to DK_RAND_MAX would give n,
    // so it is clamped, turning 3 into 2 for n = 3. Callers pass only positive n; n = 0 would
    // return -1.
    const int r = DkRandNext(&guRand);
    const int k = r * n / DK_RAND_MAX;
    return k >= n ? n - 1 : k;
}

int Channel(int c)
{
    // Before a load this is -1 + c, which is why callers check Loaded first.
    return gnFirstChannel.load() + c;
}

bool Loaded()
{
    return gnFirstChannel.load() >= 0;
}

bool Playing(int c)
{
    return DkIsQChannelPlaying(Channel(c)) != FALSE;
}

void Stop(int c)
{
    SurfaceNoise_StopChannel(Channel(c));
}

void StopIfPlaying(int c)
{
    if (Playing(c))
        Stop(c);
}

void StopAllFour()
{
    for (int c = 0; c < SURFNOISE_CHANNELS; ++c)
        StopIfPlaying(c);
}

void SetVolume(int c, int nLevel)
{
    // The level is scaled by SoundMix for the car's distance before it reaches the channel.
    SoundMix_SetCarChannelVolume(Channel(c), SoundMix_ScaleByDistance(kCar, nLevel));
}

// Plays a relative wave on a channel; a wave the module did not load is not played.
void Play(int nWave, int c, bool boLoop)
{
    // Skips entries never loaded, as well as borrowed entries whose source had no skid wave.
    if (nWave == SURFNOISE_NO_WAVE)
        return;
    // Turns the relative wave into an absolute sample index; the first two arguments are ignored.
    SurfaceNoise_PlaySample(0, 0, gnFirstWave.load() + nWave, Channel(c), boLoop ? 1 : 0);
}

const SurfaceNoiseRow& Row(int s)
{
    // Applies the same range clamp as WheelSurface, so any id reads a row.
    return kRowTable[static_cast<size_t>(s >= 0 && s < SURFNOISE_SURFACES ? s : kSilent)];
}

int RollingCount(int s)
{
    // Class 0 reads the inside column; classes 1 and 2 share the outside one.
    return Row(s).anCount[gState.nViewClass == 0 ? SURFNOISE_INSIDE : SURFNOISE_OUTSIDE];
}

int SkidCount(int s)
{
    return Row(s).anCount[gState.nViewClass == 0 ? SURFNOISE_SKID_INSIDE : SURFNOISE_SKID_OUTSIDE];
}

int Volume(int s)
{
    // The clamp keeps any stored class within the three volume columns.
    return Row(s).anVolume[std::clamp(gState.nViewClass, 0, 2)];
}

const uint8_t* RollingWaves(int s)
{
    // Indexed by sound surface, because MarkUsed marks and LoadWaves fills only sound surfaces.
    return gaaWave[gState.nViewClass == 0 ? SURFNOISE_INSIDE : SURFNOISE_OUTSIDE]
                  [Row(s).nSoundSurface];
}

const uint8_t* SkidWaves(int s)
{
    return gaaWave[gState.nViewClass == 0 ? SURFNOISE_SKID_INSIDE : SURFNOISE_SKID_OUTSIDE]
                  [Row(s).nSoundSurface];
}

// The whole part of a 16.16 value times a whole number.
int WholeTimes(int32_t x, int n)
{
    // The product is taken in 64 bits so a large gain cannot overflow before the shift drops the
    // fraction. For example, 0x18000 (1.5) times 16000 gives 24000.
    return static_cast<int>(static_cast<int64_t>(x) * n >> 16);
}

// A level by a surface's volume for the view class and the 0.8 that keeps the sum below full.
int Weighted(int nLevel, int s)
{
    // Percent times 8/1000 is 0.8 of the percent. For example, 20000 at volume 75 gives 12000.
    return std::min(static_cast<int>(static_cast<int64_t>(nLevel) * Volume(s) * 8 / 1000),
                    kMaxLevel);
}

int SpeedBase(int n)
{
    // A product below one whole unit means too slow to roll, so the level is 0.
    const int32_t xFactor = FfMul(RoadSpeed(), kSpeedFactor);
    if (xFactor < ONE)
        return 0;
    return std::min(xFactor >> 16, kMaxSpeed) * kRollingGain * n / kSpeedDivisor;
}

// A level that falls by at most an eighth a tick.
int FallAtMostAnEighth(int nLevel, int nOld)
{
    // Rises at once but falls by at most an eighth. For example, old 8000 and new 0 give 7000.
    return nLevel < nOld - nOld / 8 ? nOld - nOld / 8 : nLevel;
}

// One pair's two channels and pointers into gState, so PairStep and PairFade serve either pair.
struct Pair
{
    int nRolling, nSkid;
    int* pnSurface;
    int* pnLastStarted;
    int* pnLastWave;
    int* pnRollingLevel;
    int* pnSkidLevel;
    // Chooses the side-slip cap in PairStep, and whether a faded skid stops or only mutes.
    bool boPrimary;
};

Pair PrimaryPair()
{
    SurfaceNoiseState& s = gState;
    return {0,
            1,
            &s.nPrimary,
            &s.nLastPrimaryStarted,
            &s.nLastPrimaryWave,
            &s.nPrimaryRolling,
            &s.nPrimarySkid,
            true};
}

Pair SecondaryPair()
{
    SurfaceNoiseState& s = gState;
    return {2,
            3,
            &s.nSecondary,
            &s.nLastSecondaryStarted,
            &s.nLastSecondaryWave,
            &s.nSecondaryRolling,
            &s.nSecondarySkid,
            false};
}

// S is the pair's sound surface and n the count of wheels on it, at least 2 when called. The slips
// are the largest over all four wheels, not only the pair's.
void PairStep(const Pair& p, int S, int n)
{
    int nBase = SpeedBase(n);
    int32_t A = 0, B = 0;
    for (int w = 0; w < CAR_WHEELS; ++w)
    {
        A = std::max(A, Slip1(w));
        B = std::max(B, Slip2(w));
    }
    // Excess longitudinal slip, and half the excess side slip, in 16.16. For example, A = 1.2
    // gives x = 1.0 and B = 1.2 gives y = 0.5; both are negative below the start.
    const int32_t x = FfDiv(A - kSlipStart, ONE);
    const int32_t y = FfDiv(B - kSlipStart, 2 * ONE);
    // With skid samples the slip drives the skid channel; without them it is added to the rolling
    // level below.
    const int nSkidCount = SkidCount(S);
    if (nSkidCount > 0)
    {
        if (A > kSlipStart || B > kSlipStart)
        {
            // The primary pair caps side slip at 2.2 first, so yc is at most 1.0.
            const int32_t yc =
                p.boPrimary ? FfDiv(std::min(B, kPrimaryCrossCap) - kSlipStart, 2 * ONE) : y;
            // For example, x = 1.0 with n = 2 gives 16000, which Weighted at 100 percent turns
            // into 12800.
            int nLevel =
                x > yc ? WholeTimes(x, kRollingGain * n) : WholeTimes(yc, kRollingGain * n);
            nLevel = FallAtMostAnEighth(Weighted(nLevel, S), *p.pnSkidLevel);
            *p.pnSkidLevel = nLevel;
            // A running loop keeps going and only its volume follows the slip.
            if (!Playing(p.nSkid))
                Play(SkidWaves(S)[RandomBelow(nSkidCount)], p.nSkid, true);
            SetVolume(p.nSkid, nLevel);
        }
        else if (Playing(p.nSkid))
        {
            *p.pnSkidLevel -= *p.pnSkidLevel / 16;
            // For example, 16000 decays to 15000, and continues until it falls to 8000 or below.
            if (*p.pnSkidLevel > kSkidSnap)
                SetVolume(p.nSkid, *p.pnSkidLevel);
            else
            {
                *p.pnSkidLevel = 0;
                // The secondary pair keeps its loop running silent, while the primary pair stops
                // its loop.
                if (p.boPrimary)
                    Stop(p.nSkid);
                else
                    SetVolume(p.nSkid, 0);
            }
        }
    }
    else if (x > y && A > kSlipStart)
        nBase += WholeTimes(x, 2 * kRollingGain);
    else if (B > kSlipStart)
        nBase += WholeTimes(y, 2 * kRollingGain);

    *p.pnRollingLevel = Weighted(nBase, S);

    // With several waves a one-shot is drawn every tick, even while one plays. This keeps
    // pnLastWave moving, but a new wave starts only when the previous one has ended.
    const int c = RollingCount(S);
    const uint8_t* pWaves = RollingWaves(S);
    if (c > 1)
    {
        int k = RandomBelow(c);
        for (int i = 0; i < kRedraws && k == *p.pnLastWave; ++i)
            k = RandomBelow(c);
        *p.pnLastWave = k;
        if (!Playing(p.nRolling))
        {
            Play(pWaves[k], p.nRolling, false);
            *p.pnLastStarted = S;
        }
    }
    else if (!Playing(p.nRolling))
    {
        // A lone wave loops. With no waves nothing plays, yet the surface is still recorded as
        // started so Update does not keep stopping the pair.
        if (c == 1)
            Play(pWaves[RandomBelow(c)], p.nRolling, true);
        *p.pnLastStarted = S;
    }
    // Set every tick, whether or not a wave started.
    SetVolume(p.nRolling, *p.pnRollingLevel);
}

// Only playing channels change; a stopped channel keeps its stored level.
void PairFade(const Pair& p)
{
    if (Playing(p.nRolling))
    {
        *p.pnRollingLevel -= *p.pnRollingLevel / 8;
        if (*p.pnRollingLevel > 0)
            SetVolume(p.nRolling, *p.pnRollingLevel);
        else
        {
            // Muted, not stopped. Resetting the surfaces to SURFNOISE_NO_SURFACE makes the next
            // start count as a change.
            SetVolume(p.nRolling, 0);
            *p.pnRollingLevel = 0;
            *p.pnSurface = *p.pnLastStarted = SURFNOISE_NO_SURFACE;
        }
    }
    if (Playing(p.nSkid))
    {
        *p.pnSkidLevel -= *p.pnSkidLevel / 8;
        if (*p.pnSkidLevel > 0)
            SetVolume(p.nSkid, *p.pnSkidLevel);
        else
        {
            SetVolume(p.nSkid, 0);
            *p.pnSkidLevel = 0;
        }
    }
}

// A skid wave of surface s's sound surface for channel w, not one another channel plays; a
// bounded search, since a wave may play elsewhere on every draw.
int FreeSkidWave(int s)
{
    // Called only with a nonzero count. After 24 draws it returns the last one even if it is
    // sounding, and a SURFNOISE_NO_WAVE draw ends the search at once.
    const int nCount = SkidCount(s);
    const uint8_t* pWaves = SkidWaves(s);
    int nWave = pWaves[RandomBelow(nCount)];
    for (int i = 0; i < 4 * SURFNOISE_MAX_SAMPLES && nWave != SURFNOISE_NO_WAVE &&
                    DkIsQSamplePlaying(gnFirstWave.load() + nWave);
         ++i)
        nWave = pWaves[RandomBelow(nCount)];
    return nWave;
}

// On tarmac each wheel's skid uses the channel of the same number. A grounded wheel on surface 2
// or 50 also puts a rolling loop on channel 3.
void TarmacStep()
{
    SurfaceNoiseState& st = gState;
    int t2 = 0, t50 = 0;
    for (int w = 0; w < CAR_WHEELS; ++w)
        if (!OffGround(w))
        {
            // Only grounded wheels count towards the loop.
            t2 += WheelSurface(w) == kDustyTarmac;
            t50 += WheelSurface(w) == kSnowOnRoad;
        }
    // The dusty tarmac's loop takes channel 3: wheel 2's skid restarts on the same channel.
    if (t2 != 0)
        Stop(2);
    // While the loop runs, wheel 3 gets no skid, so channel 3 stays the loop's.
    const int nWheels = t2 != 0 || t50 != 0 ? 3 : 4;
    for (int w = 0; w < nWheels; ++w)
    {
        const int s = WheelSurface(w);
        // Only ids 0-8 reach this point, because 9 is renamed to 14; loose, snow and silent
        // surfaces are skipped.
        if (s >= kTarmacSkidBelow)
            continue;
        const int32_t A = Slip1(w), B = Slip2(w);
        // A lifted wheel or too little slip silences that wheel's channel.
        if (OffGround(w) || (A <= kSlipStart && B <= kSlipStart))
        {
            StopIfPlaying(w);
            continue;
        }
        const int32_t x = FfDiv(A - kSlipStart, ONE);
        const int32_t y = FfDiv(B - kSlipStart, 2 * ONE);
        // The gain is three times the rolling gain with no wheel count. For example, x = 1.0 gives
        // 24000.
        const int nLevel = std::min(
            x > y ? WholeTimes(x, 3 * kRollingGain) : WholeTimes(y, 3 * kRollingGain), kMaxLevel);
        const int nCount = SkidCount(s);
        if (Playing(w))
        {
            // A change of surface restarts the loop on the new surface's skid; the same surface
            // leaves it running.
            if (st.auLastSurface[w] != s)
            {
                Stop(w);
                if (nCount != 0)
                    Play(SkidWaves(s)[RandomBelow(nCount)], w, true);
                st.auLastSurface[w] = static_cast<uint8_t>(s);
                // Once wheel 3 uses channel 3, the loop's fade below no longer treats the channel
                // as the loop's.
                gboTarmacLoopOn3 = gboTarmacLoopOn3 && w != 3;
            }
        }
        else
        {
            // On an idle channel, prefers a skid wave that no other wheel is sounding.
            if (nCount != 0)
                Play(FreeSkidWave(s), w, true);
            // Recorded even when the surface has no skid samples, so a change is still noticed.
            st.auLastSurface[w] = static_cast<uint8_t>(s);
            gboTarmacLoopOn3 = gboTarmacLoopOn3 && w != 3;
        }
        SetVolume(w, Weighted(nLevel, s));
    }
    if (t2 != 0 || t50 != 0)
    {
        // Always four wheels' worth of speed, capped, and weighted with surface 2's volume
        // whichever surface is present.
        const int nBase = std::min(SpeedBase(4), kMaxLevel);
        st.nTarmacRolling = FallAtMostAnEighth(Weighted(nBase, kDustyTarmac), st.nTarmacRolling);
        if (!Playing(3))
        {
            const bool boInside = st.nViewClass == 0;
            // Dusty tarmac wins when both surfaces are present; snow uses its first rolling entry.
            const int nWave =
                t2 != 0 ? (boInside ? gnFirstInside2 : gnFirstOutside2)
                        : gaaWave[boInside ? SURFNOISE_INSIDE : SURFNOISE_OUTSIDE][kSnowOnRoad][0];
            Play(nWave, 3, true);
            gboTarmacLoopOn3 = true;
        }
        SetVolume(3, st.nTarmacRolling);
    }
    // The loop's fade; wheel 3's own skid on the channel is left to the wheel.
    else if (gboTarmacLoopOn3 && Playing(3))
    {
        // Falls by an eighth per tick until it reaches zero, then the loop is stopped and
        // released.
        st.nTarmacRolling -= st.nTarmacRolling / 8;
        if (st.nTarmacRolling > 0)
            SetVolume(3, st.nTarmacRolling);
        else
        {
            Stop(3);
            SetVolume(3, 0);
            st.nTarmacRolling = 0;
            gboTarmacLoopOn3 = false;
        }
    }
}

// The stage's ".srf" bytes: the used sound surfaces and the wet mark.
void MarkUsed(const uint8_t* pBytes, size_t uSize)
{
    // Each byte is a raw surface id. Bytes of 120 and above are skipped, and byte 11 marks sound
    // surface 10 for loading.
    for (size_t i = 0; i < uSize; ++i)
    {
        const int b = pBytes[i];
        if (b >= SURFNOISE_SURFACES)
            continue;
        gState.aboUsed[kRowTable[static_cast<size_t>(b)].nSoundSurface] = TRUE;
        if (SurfaceNoise_IsWetSurface(b))
            gState.boStageWet = TRUE;
    }
}

// The path's copy with the extension's three letters replaced; FALSE (reported) when the path is
// shorter than an extension.
bool SurfacePath(const char* pszBasePath, std::string& path)
{
    // A null path reads as empty and is refused.
    path = pszBasePath != nullptr ? pszBasePath : "";
    if (path.size() < 3)
    {
        DKREPORT("SurfaceNoise_Load() : stage path too short for an extension");
        return false;
    }
    // Overwrites the last three characters, whatever they are: "x.abc" becomes "x.srf".
    path.replace(path.size() - 3, 3, "srf");
    return true;
}

// The stage's surface file handed to the reader with its size, and freed; nothing when the path
// is refused or the file cannot be loaded.
template <typename Reader> void ReadSurfaceFile(const char* pszBasePath, Reader read)
{
    std::string path;
    if (!SurfacePath(pszBasePath, path))
        return;
    void* pImage = DkMallocLoadFile(path.c_str(), DKLF_AS_GIVEN);
    if (pImage == nullptr)
        return;
    // The size is read straight after the load, and the reader must not keep the pointer past the
    // free below.
    read(static_cast<const uint8_t*>(pImage), DkGetLastFileSize());
    DkHeapFree(pImage);
}

std::string SoundRoot()
{
    return std::string(DkGetCDPath() != nullptr ? DkGetCDPath() : "") + "sounds\\newsurfs\\";
}

// The last skid-inside wave of a surface (its skid-outside wave when it has no skid-inside file).
int LastSkidInside(int s)
{
    // LoadWaves writes skid-outside waves into both skid tables, so with no skid-inside files
    // entry n-1 is the last skid-outside wave.
    const SurfaceNoiseRow& r = kRowTable[static_cast<size_t>(s)];
    const int n = r.anCount[SURFNOISE_SKID_INSIDE] > 0 ? r.anCount[SURFNOISE_SKID_INSIDE]
                                                       : r.anCount[SURFNOISE_SKID_OUTSIDE];
    return n > 0 ? gaaWave[SURFNOISE_SKID_INSIDE][s][n - 1] : SURFNOISE_NO_WAVE;
}

int LastSkidOutside(int s)
{
    const int n = kRowTable[static_cast<size_t>(s)].anCount[SURFNOISE_SKID_OUTSIDE];
    return n > 0 ? gaaWave[SURFNOISE_SKID_OUTSIDE][s][n - 1] : SURFNOISE_NO_WAVE;
}

// k numbers each load call in order from 0, matching DkGetNumQSamples read before loading began.
void LoadWaves()
{
    const std::string root = SoundRoot();
    int k = 0;
    auto load = [&](const char* pszPattern, int s, int i)
    {
        char name[64];
        std::snprintf(name, sizeof name, pszPattern, s, i);
        DkLoadQSample((root + name).c_str(), kSampleRate, kSampleBits, 0);
        return static_cast<uint8_t>(k++);
    };
    for (int s = 0; s < SURFNOISE_SURFACES; ++s)
    {
        // The quarry rolls with the gravel's skid, the mud ditch with the mud's.
        const int nBorrowed = s == kQuarry ? kGravel : s == kMudDitch ? kMud : -1;
        // The sources, 10 and 30, come before 14 and 42 in the loop, so their waves already exist
        // when copied. An unused source lets the surface load its own files.
        if (nBorrowed >= 0 && gState.aboUsed[nBorrowed])
        {
            // Only entry 0 is filled; rows 14 and 42 have one rolling wave in each view.
            gaaWave[SURFNOISE_OUTSIDE][s][0] = static_cast<uint8_t>(LastSkidOutside(nBorrowed));
            gaaWave[SURFNOISE_INSIDE][s][0] = static_cast<uint8_t>(LastSkidInside(nBorrowed));
            continue;
        }
        if (!gState.aboUsed[s])
            continue;
        const int8_t* n = kRowTable[static_cast<size_t>(s)].anCount;
        // Outside files fill both tables, so a surface without inside files uses them inside too;
        // inside files then overwrite the leading entries. Surface 10, entry 0, reads "10_o0.wav".
        for (int i = 0; i < n[SURFNOISE_OUTSIDE]; ++i)
            gaaWave[SURFNOISE_OUTSIDE][s][i] = gaaWave[SURFNOISE_INSIDE][s][i] =
                load("%d_o%d.wav", s, i);
        for (int i = 0; i < n[SURFNOISE_INSIDE]; ++i)
            gaaWave[SURFNOISE_INSIDE][s][i] = load("%d_i%d.wav", s, i);
        for (int i = 0; i < n[SURFNOISE_SKID_OUTSIDE]; ++i)
            gaaWave[SURFNOISE_SKID_OUTSIDE][s][i] = gaaWave[SURFNOISE_SKID_INSIDE][s][i] =
                load("%d_sko%d.wav", s, i);
        for (int i = 0; i < n[SURFNOISE_SKID_INSIDE]; ++i)
            gaaWave[SURFNOISE_SKID_INSIDE][s][i] = load("%d_ski%d.wav", s, i);
        // Kept for TarmacStep's loop.
        if (s == kDustyTarmac)
        {
            gnFirstOutside2 = gaaWave[SURFNOISE_OUTSIDE][s][0];
            gnFirstInside2 = gaaWave[SURFNOISE_INSIDE][s][0];
        }
    }
}

// The older loader's table of names: the files of each sound surface under its own names.
struct NamedRecord
{
    int nSurface;
    int nCount;
    char aszNames[SURFNOISE_MAX_SAMPLES][20];
};
// Each record lists the files for one surface id; a byte equal to that id loads them.
constexpr NamedRecord kNamedRecords[] = {
    {0, 2, {"tarmac_a.wav", "tarmac_b.wav"}},
    {2, 2, {"dusty_a.wav", "dusty_b.wav"}},
    {10, 2, {"gravel_a.wav", "gravel_b.wav"}},
    {20, 1, {"grass_a.wav"}},
    {30, 2, {"mud_a.wav", "mud_b.wav"}},
    {50, 1, {"snow_a.wav"}},
    {60, 1, {"ice_a.wav"}},
};

} // namespace

const SurfaceNoiseRow& SurfaceNoise_Row(int nSurface)
{
    return Row(nSurface);
}

BOOL SurfaceNoise_IsWetSurface(int nSurface)
{
    // Tests the raw id against the list.
    return std::find(std::begin(kWetIds), std::end(kWetIds), nSurface) != std::end(kWetIds);
}

void SurfaceNoise_Load(const char* pszBasePath)
{
    // Cleared before reading, so a refused path or a failed load marks nothing.
    std::fill(std::begin(gState.aboUsed), std::end(gState.aboUsed), FALSE);
    gState.boStageWet = FALSE;
    ReadSurfaceFile(pszBasePath, MarkUsed);
    // Bases are read before opening and loading, so the module's numbers follow whatever is
    // already open or loaded.
    const int nFirstWave = DkGetNumQSamples();
    const int nFirstChannel = DkGetNumQChannels();
    for (int c = 0; c < SURFNOISE_CHANNELS; ++c)
    {
        DkOpenQChannel(nFirstChannel + c);
        SoundMix_SetCarChannelVolume(nFirstChannel + c, 0);
    }
    // From here on Loaded is true, even when no surface was marked.
    gnFirstWave = nFirstWave;
    gnFirstChannel = nFirstChannel;
    // Clears the previous stage's entries before new waves are numbered.
    ClearTables();
    LoadWaves();
    guRand = kSeed;
    // A second load before SurfaceNoise_Destroy reaches Init's already-initialised report.
    SurfaceNoise_Init();
}

void SurfaceNoise_LoadNamedSamples(const char* pszBasePath)
{
    const int nFirstChannel = DkGetNumQChannels();
    for (int c = 0; c < kNamedChannels; ++c)
    {
        DkOpenQChannel(nFirstChannel + c);
        SoundMix_SetCarChannelVolume(nFirstChannel + c, 0);
    }
    const std::string root = SoundRoot();
    ReadSurfaceFile(pszBasePath,
                    [&root](const uint8_t* pBytes, uint32_t uSize)
                    {
                        // Runs once per byte, so an id that appears in several bytes loads its
                        // files again each time. Names read like "0 tarmac_a.wav".
                        for (uint32_t i = 0; i < uSize; ++i)
                            for (const NamedRecord& r : kNamedRecords)
                            {
                                if (r.nSurface != pBytes[i])
                                    continue;
                                for (int n = 0; n < r.nCount; ++n)
                                {
                                    char name[64];
                                    std::snprintf(name, sizeof name, "%d %s", n, r.aszNames[n]);
                                    DkLoadQSample((root + name).c_str(), kSampleRate, kSampleBits,
                                                  0);
                                }
                            }
                    });
}

BOOL SurfaceNoise_Init(void)
{
    if (gState.boInitialised)
        DkTryBoolFailed("SurfaceNoise_Init() : Already inited", __LINE__, "wchhhh");
    // All eight entries are set, including the four beyond the wheels.
    std::fill(std::begin(gState.auLastSurface), std::end(gState.auLastSurface),
              static_cast<uint8_t>(kLastSurfaceNone));
    // Registers Destroy with the destructor list on every Init, and returns that call's result.
    const int nResult = DkAddDestructor(SurfaceNoise_Destroy, "SurfaceNoise_Destroy");
    gState.boInitialised = TRUE;
    return nResult;
}

BOOL SurfaceNoise_Destroy(void)
{
    // Clears only the flag; channels, tables and levels stay as they are.
    gState.boInitialised = FALSE;
    return TRUE;
}

void SurfaceNoise_Update(void)
{
    if (!Loaded() || GameData_IsOptionSet(OPTION_SURFACE_NOISE_OFF))
        return;
    SurfaceNoiseState& st = gState;
    int nPrimary = 0, nSecondary = 0;
    bool boTarmac = false;
    bool boAnyDown = false;
    // If every wheel is lifted, no wheel is classified and both pairs fade.
    for (int w = 0; w < CAR_WHEELS; ++w)
        boAnyDown = boAnyDown || !OffGround(w);
    if (boAnyDown)
        for (int w = 0; w < CAR_WHEELS; ++w)
        {
            const int s = WheelSurface(w);
            // Ids of 9 and above whose sound surface has rolling samples count as loose; others,
            // such as the silent row, are ignored. For example, wheels on 10, 10, 11, 11 give
            // nPrimary 2 and nSecondary 3.
            if (s > kTarmacBelow - 1 && RollingCount(Row(s).nSoundSurface) != 0)
            {
                if (nPrimary == 0)
                {
                    st.nPrimary = s;
                    nPrimary = 1;
                    st.boPrimarySeen = TRUE;
                }
                else
                {
                    // Once the secondary surface counts, each further wheel on it counts twice.
                    if (nSecondary != 0 && s == st.nSecondary)
                        ++nSecondary;
                    // Raw ids are compared here, so 10 and 11 count as different surfaces even
                    // though both sound like 10.
                    if (s == st.nPrimary)
                        ++nPrimary;
                    else
                    {
                        ++nSecondary;
                        st.nSecondary = s;
                        st.boSecondarySeen = TRUE;
                    }
                }
            }
            else if (s < kTarmacBelow)
            {
                boTarmac = true;
                st.boTarmacSeen = TRUE;
            }
        }
    // Mapped only after the loop; the stored values then index rows and wave tables.
    if (nPrimary != 0)
        st.nPrimary = Row(st.nPrimary).nSoundSurface;
    if (nSecondary != 0)
        st.nSecondary = Row(st.nSecondary).nSoundSurface;

    // Only the first matching change is handled per tick; the pair steps below still run.
    if (nPrimary != 0 || nSecondary != 0 || boTarmac)
    {
        if (!boTarmac && st.boTarmacSeen)
        {
            StopAllFour();
            st.boTarmacSeen = FALSE;
        }
        else if (nPrimary == 0 && st.boPrimarySeen)
        {
            StopAllFour();
            st.boPrimarySeen = FALSE;
        }
        else if (nSecondary == 0 && st.boSecondarySeen)
        {
            StopIfPlaying(3);
            st.boSecondarySeen = FALSE;
        }
        else
        {
            // A changed primary surface silences channels 0 and 1, so PairStep starts the new
            // surface's waves.
            if (st.nPrimary != st.nLastPrimaryStarted)
            {
                StopIfPlaying(0);
                StopIfPlaying(1);
            }
            if (nSecondary != 0 && st.nSecondary != st.nLastSecondaryStarted)
            {
                StopIfPlaying(2);
                StopIfPlaying(3);
            }
        }
    }

    // A pair needs two wheels; a single wheel on a surface fades the pair. While two or more
    // wheels are on the primary, tarmac wheels get no step.
    if (nSecondary >= 2)
        PairStep(SecondaryPair(), st.nSecondary, nSecondary);
    else
        PairFade(SecondaryPair());
    if (nPrimary >= 2)
        PairStep(PrimaryPair(), st.nPrimary, nPrimary);
    else if (boTarmac)
        TarmacStep();
    else
        PairFade(PrimaryPair());
}

void SurfaceNoise_OnViewChange(int nPlayer, int nType)
{
    // A player whose low byte is 1 is ignored; any other value changes the view class.
    if ((nPlayer & 0xFF) == 1)
        return;
    // For example, type 10 gives 0, type 5 gives 1, and types 0 or 6 give 2.
    gState.nViewClass = (nType >= 1 && nType <= 4) || nType == 10 ? 0 : nType == 5 ? 1 : 2;
    if (Loaded())
        StopAllFour();
}

void SurfaceNoise_StopAll(void)
{
    // Counted before either check.
    ++gnStopAllCalls;
    if (gNumberOfPlayers != 1 || !Loaded())
        return;
    // Stops each channel whether or not it is playing.
    for (int c = 0; c < SURFNOISE_CHANNELS; ++c)
        Stop(c);
    const int nWeather = WeatherNoise_GetChannel();
    // A negative channel means the weather noise has none.
    if (nWeather >= 0)
        SurfaceNoise_StopChannel(nWeather);
}

BOOL SurfaceNoise_StageHasWetStuff(void)
{
    // Reports when asked before Init, then returns the flag anyway.
    if (!gState.boInitialised)
        DkTryBoolFailed("WetStuff(): Surfaces not loaded first!", __LINE__, "wchhhh");
    return gState.boStageWet;
}

BOOL WetStuff(void)
{
    if (!gState.boInitialised)
        DkTryBoolFailed("WetStuff(): Surfaces not loaded first!", __LINE__, "wchhhh");
    // Reads the car's raw ids, without the module's renaming.
    for (int nWet : kWetIds)
        for (int w = 0; w < CAR_WHEELS; ++w)
            if (gaCarMechanics[kCar].WheelSurface[w] == nWet)
                return TRUE;
    return FALSE;
}

void SurfaceNoise_StopChannel(int nChannel)
{
    DkStopQChannel(nChannel);
}

void SurfaceNoise_PlaySample(int, int, int nWave, int nChannel, int nLoop)
{
    // A nonzero nLoop passes -1 to the mixer, and zero passes 0.
    DkPlayQSample(nWave, nChannel, nLoop != 0 ? -1 : 0);
}

BOOL SurfaceNoise_IsChannelPlaying(int nChannel)
{
    return DkIsQChannelPlaying(nChannel);
}

int SurfaceNoise_GetChannel(void)
{
    return gnFirstChannel.load();
}

int SurfaceNoise_GetFirstWave(void)
{
    return gnFirstWave.load();
}

int SurfaceNoise_GetStopAllCallsForTests(void)
{
    return gnStopAllCalls.load();
}

SurfaceNoiseState* SurfaceNoise_GetStateForTests(void)
{
    return &gState;
}

int SurfaceNoise_GetWaveForTests(int nKind, int nSurface, int nEntry)
{
    // Out-of-range requests, including the silent row, read as SURFNOISE_NO_WAVE.
    if (nKind < 0 || nKind > 3 || nSurface < 0 || nSurface >= SURFNOISE_SURFACES || nEntry < 0 ||
        nEntry >= SURFNOISE_MAX_SAMPLES)
        return SURFNOISE_NO_WAVE;
    return gaaWave[nKind][nSurface][nEntry];
}

void SurfaceNoise_SeedForTests(unsigned int uSeed)
{
    guRand = uSeed;
}

void SurfaceNoise_ResetForTests(void)
{
    // Channels already opened and the stop counter are left as they are.
    gState = StartState();
    ClearTables();
    gboTarmacLoopOn3 = false;
    gnFirstChannel = -1;
    gnFirstWave = -1;
    guRand = kSeed;
}
