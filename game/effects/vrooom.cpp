#include "game/effects/vrooom.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <string>

#include "engine/common/destruct.h"
#include "engine/common/dk_rand.h" // DK_RAND_MAX
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/gamedata.h"
#include "game/data/soundvol.h"
#include "game/effects/soundmix.h"
#include "game/race/cameras.h"
#include "game/race/gameflow.h"
#include "game/vehicle/carmodel.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// The rev tables: a value in low..high maps to step steps x (v - low) / (high - low); each step
// has its hertz (truncated) and its volume in percent.

template <int STEPS> struct RevTable
{
    int32_t nSteps;
    int32_t nLow;
    int32_t nHigh;
    std::array<uint16_t, STEPS + 1> auFrequency;
    std::array<uint8_t, STEPS + 1> auVolume;
};

// e^y by its series, for 0 <= y < 1 (enough terms for a double's precision).
constexpr double ExpSeries(double y)
{
    double sum = 1.0, term = 1.0;
    for (int n = 1; n < 30; ++n)
    {
        term *= y / n;
        sum += term;
    }
    return sum;
}

// The whole hertz of base x 2^(num / den): the whole octaves exact, the rest by the series, so
// that a step a whole number of octaves up lands on its hertz exactly.
constexpr uint16_t Pitch(int nBase, int nNum, int nDen)
{
    constexpr double kLn2 = 0.69314718055994530942;
    const int nOctaves = nNum / nDen;
    const int nRest = nNum % nDen;
    const double v = static_cast<double>(nBase << nOctaves) *
                     (nRest == 0 ? 1.0 : ExpSeries(kLn2 * nRest / nDen));
    return static_cast<uint16_t>(v);
}

constexpr RevTable<20> MakeIdleTable()
{
    RevTable<20> t{20, 2000, 3000, {}, {}};
    constexpr uint8_t kFade[] = {77, 72, 65, 59, 50, 41, 28, 0};
    for (int i = 0; i <= 20; ++i)
    {
        t.auFrequency[i] = Pitch(22050, i, 80);
        t.auVolume[i] = i <= 12 ? 83 : kFade[i - 13];
    }
    return t;
}

constexpr RevTable<126> MakeRangeTable(bool boHigh)
{
    RevTable<126> t{126, 2200, 8500, {}, {}};
    constexpr uint8_t kRise[] = {0, 28, 41, 50, 59, 65, 72, 77};
    for (int i = 0; i <= 126; ++i)
    {
        t.auFrequency[i] = Pitch(11025, i, 63);
        t.auVolume[i] = boHigh ? 100 : i < 8 ? kRise[i] : 83;
    }
    return t;
}

// The whine falls from 77 to nothing between these speeds, straight between each two.
struct WhinePoint
{
    int nSpeed;
    int nVolume;
};
constexpr WhinePoint kWhineFall[] = {{0, 77},   {10, 74},  {60, 64}, {110, 50}, {145, 38},
                                     {176, 20}, {187, 10}, {190, 0}, {193, 0}};

constexpr RevTable<193> MakeWhineTable()
{
    RevTable<193> t{193, 0, 193, {}, {}};
    for (int i = 0; i <= 193; ++i)
    {
        t.auFrequency[i] = Pitch(11025, 2 * i, 193);
        int k = 0;
        while (kWhineFall[k + 1].nSpeed < i)
            ++k;
        const WhinePoint a = kWhineFall[k], b = kWhineFall[k + 1];
        t.auVolume[i] = static_cast<uint8_t>(a.nVolume + (b.nVolume - a.nVolume) * (i - a.nSpeed) /
                                                             (b.nSpeed - a.nSpeed));
    }
    return t;
}

constexpr RevTable<20> kIdleTable = MakeIdleTable();
constexpr RevTable<126> kMidTable = MakeRangeTable(false);
constexpr RevTable<126> kHighTable = MakeRangeTable(true);
constexpr RevTable<193> kWhineTable = MakeWhineTable();

static_assert(kMidTable.auFrequency[0] == 11025 && kMidTable.auFrequency[1] == 11146 &&
              kMidTable.auFrequency[63] == 22050 && kMidTable.auFrequency[126] == 44100);
static_assert(kIdleTable.auFrequency[20] == 26222 && kWhineTable.auFrequency[193] == 44100);
static_assert(kWhineTable.auVolume[10] == 74 && kWhineTable.auVolume[187] == 10);

template <int STEPS> int StepOf(const RevTable<STEPS>& t, int v)
{
    if (v < t.nLow || v > t.nHigh)
        return -1;
    return t.nSteps * (v - t.nLow) / (t.nHigh - t.nLow);
}

// The dip of the whine after a change up, percent; the leading 30 is never read, the step being
// advanced before it is read.
constexpr int kDipSequence[] = {30, 20, 10, 20, 50, 90, 100, 50, 10, 30, 60, 30,
                                10, 40, 70, 20, 5,  20, 50,  30, 20, 10, 5,  0};
constexpr int kDipEnd = 24;       // from here no dip
constexpr int kNoDip = 25;        // the step of a change that dips not
constexpr int kDipChance = 24575; // a draw below this dips not: three changes in four

// ---------------------------------------------------------------------------------------------
// The engine sets and the cars that choose them.

constexpr const char* kSetFolders[CARSOUND_SETS] = {"ORIBAN", "KORVAN", "DRAYMOOR", "SANRYU",
                                                    "KV220",  "MIRELA", "ARLO",     "BRANK",
                                                    "PELA",   "PIKA",   "LUMIER",   "TALVEN"};
constexpr const char* kSetSuffixes[CARSOUND_SETS] = {"ORI", "KOR", "DRY",  "SAN",  "220", "MIR",
                                                     "ARL", "BRA", "PELA", "PIKA", "LUM", "TAL"};
// The prefixes of the set's own loops, in the order of waves 0, 1, 2, 3, 5 and 6.
constexpr const char* kLoopPrefixes[] = {"FS", "RS", "FM", "RM", "FT", "RT"};
constexpr int kLoopWaves[] = {CARSOUND_WAVE_IDLE_FRONT, CARSOUND_WAVE_IDLE_REAR,
                              CARSOUND_WAVE_MID_FRONT,  CARSOUND_WAVE_MID_REAR,
                              CARSOUND_WAVE_HIGH_FRONT, CARSOUND_WAVE_HIGH_REAR};
// The small cars' sets crackle with pops where the others chatter on the over-run.
constexpr int kFirstPopSet = 7;
constexpr int kCarCodes = 16;
constexpr int kSetByCarCode[kCarCodes] = {0, 8, 7, 6, 4, 11, 1, 9, 5, 3, 2, 10, 0, 0, 0, 0};
constexpr bool kSmallCarCode[kCarCodes] = {false, true, true,  false, false, true,
                                           false, true, false, false, false, true};
constexpr int kSchoolCarCode = 2;

constexpr int kSampleRate = 11025;
constexpr int kSampleBits = 16;

constexpr int kFullVolume = 32767;
constexpr int kTransientVolume = 6666;
constexpr int kLevelScale = 128;
constexpr uint8_t kLevelBits = 0x7F;
constexpr int kLevelByte = offsetof(GameData, Options) + offsetof(GameOptions, uLevel);

// The channels' pitches and volumes.
constexpr int kRestFrequency = 11025;
constexpr int kTransientFrequency = 22050;
constexpr int kClunkVolume = 10000;
constexpr int kPopVolume = 10000;
constexpr int kChatterVolume = 10000;
constexpr int kFarChatterVolume = 9000;
constexpr int kWhineScale = 110;
constexpr int kFarWhineScale = 90;
constexpr int kFarLiftOffPercent = 100;
constexpr int kNearLiftOffPercent = 80;
constexpr int kGearChangeCut = 20;
constexpr int kGearChangeFrames = 2;

// The ignition loops from this point of its sample; the rear high loop from one by car code.
constexpr int32_t kIgnitionLoopStart = 1600;
constexpr int kStarterTicks = 13;
constexpr int kStartSequenceFirst = 23;

// The revs and speed the tick hears, and where the engine's noises change.
constexpr int kMinRevs = 2000;
constexpr int kMaxRevs = 8500;
constexpr int kRevSpan = 6500;
constexpr int kMaxSpeed = 260;
constexpr int kWhineTopSpeed = 193;
constexpr int32_t kMphScale = 4395368; // 67.07
constexpr int32_t kKmhDivisor = 40697; // 0.621
constexpr int32_t kMaxRoadSpeed = 16 * DK_FIXED_ONE;
constexpr int kLiftOffRevs = 4501;
constexpr int kChatterRevs = 5000;
constexpr int kCrackleRevs = 5501;
constexpr int kThrottleCut = 50;

// ---------------------------------------------------------------------------------------------
// What the sound reads of the car records, one accessor a field. Where the car model keeps no
// such word the choice is made here:
//
//   field                   read from
//   engine-off flag         no word: the car model's engine never stops. 0, or a test's word
//   starter flag            no word: nothing turns the engine over. 0, or a test's word
//   starter's count         the sound's own per car (the car model's count belongs to the
//                           start sequence below, and the sound writes no car record)
//   start-sequence flag     CarBody.EngineStarting
//   ignition counter        CarBody.EngineStartTicks
//   engine speed fraction   CarMechanics.EngineRevs x InverseMaxRevs: the revs over the type's
//                           most, 0..1.0 (more on the limiter's overshoot)
//   engine load factor      no word: 1.0, so that the revs alone span 2,000..8,500
//   back-fire counter       CarBody.LeanAngle, the rev limiter's bounce count (3 at the limit,
//                           down to 0): a small car pops as it bounces off the limiter
//   road speed              CarBody.Speed
//   gear                    CarMechanics.Gear (0 neutral, 1-6, 7 reverse)
//   throttle pedal          CarMechanics.Throttle (0..1.0)
//   engine offset           CarBody.HalfSize.x, read by the mixing helpers for the pans
//   view type               the camera type of the car's player's view

std::atomic<int> gaboEngineOffForTests[CARSOUND_CARS];
std::atomic<int> gaboStarterForTests[CARSOUND_CARS];

BOOL EngineOff(int nCar)
{
    return gaboEngineOffForTests[nCar].load(std::memory_order_relaxed);
}

BOOL StarterTurning(int nCar)
{
    return gaboStarterForTests[nCar].load(std::memory_order_relaxed);
}

BOOL StartSequenceRunning(int nCar)
{
    return gaCarBody[nCar].EngineStarting != 0;
}

int IgnitionCounter(int nCar)
{
    return gaCarBody[nCar].EngineStartTicks;
}

int32_t EngineSpeedFraction(int nCar)
{
    const CarMechanics& m = gaCarMechanics[nCar];
    return FfMul(m.EngineRevs, m.InverseMaxRevs);
}

int32_t EngineLoadFactor(int)
{
    return DK_FIXED_ONE;
}

int BackFireCounter(int nCar)
{
    return gaCarBody[nCar].LeanAngle;
}

int32_t RoadSpeed(int nCar)
{
    return gaCarBody[nCar].Speed;
}

int Gear(int nCar)
{
    return gaCarMechanics[nCar].Gear;
}

int32_t ThrottlePedal(int nCar)
{
    return gaCarMechanics[nCar].Throttle;
}

int ViewType(int nCar)
{
    return gaPlayerView[nCar].nCameraType;
}

// ---------------------------------------------------------------------------------------------
// The sound's random draws (the dip, the pops, the lift-off's fades) come from a sequence of its
// own, the engine's generator with a state apart: some are made only while the transient channel
// is idle, which on a sound device depends on the wall clock, and the game's sequence must not
// (the super special stage's computer car starts on a draw after the engine has revved up).
// Started afresh at each stage's set-up; the tick's alone.

constexpr unsigned int kSoundSeed = 1;
unsigned int guSoundRand = kSoundSeed;

int SoundRand()
{
    return DkRandNext(&guSoundRand);
}

// ---------------------------------------------------------------------------------------------
// The module's state. The words the level calls read from the main thread are atomic; the
// rest is the tick's alone.

std::atomic<int> gboInitialised{FALSE};
std::atomic<int> gnFirstWave{-1};
std::atomic<int> gnFirstChannel{-1};
std::atomic<int> gaboCarLoaded[CARSOUND_CARS];
int gnSet = 0;
int gnCarCode = 0;
BOOL gboSmallCar = FALSE;

// Each car's engine: the whine's and the throttle's, then the transients'.
struct CarState
{
    int nLastGear = -1; // at the last whine update
    int nDipStep = kNoDip;
    int nWhineRamp = 0;
    int nSlewedThrottle = 0;
    int nVolumeThrottle = 0;
    int nGearChangeFrames = 0;
    int nViewType = 0;
    int nWhineLevel = 0;
    bool boIgnitionLooping = false;

    int nLastGearByte = 0; // at the last gear clunk's test
    bool boClunkPending = false;
    bool boGearAbove1 = false;
    bool boRevsAbove5000 = false;
    bool boChatterPlaying = false;
    bool boPopsActive = false;
    bool boPopStarted = false;
    bool boLiftOffArmed = false;
    int nLiftOffVolume = kFullVolume;
    int nLiftOffFadeSteps = 0;
    int nLiftOffSilentTicks = 0;
    int nLiftOffSpare = 0; // drawn with the others and never read
    int nLastBackFire = 0;
    int nStarterTicks = 0;
};
CarState gaCar[CARSOUND_CARS];

// Counts for tests; the level calls may come from the main thread.
std::atomic<int> gnLoadCalls{0};
std::atomic<int> gnNothingCalls{0};
std::atomic<int> gnLastNothingCar{-1};
std::atomic<int> gnSetLevelCalls{0};
std::atomic<int> gnLastLevel{-1};
std::atomic<int> gnLastLevelCar{-1};

bool ValidCar(int nCar)
{
    return nCar >= 0 && nCar < CARSOUND_CARS;
}

bool CarLoaded(int nCar)
{
    return ValidCar(nCar) && gaboCarLoaded[nCar].load() != FALSE;
}

int Channel(int nCar, int k)
{
    return gnFirstChannel.load() + CARSOUND_CHANNELS * nCar + k;
}

int Wave(int nWave)
{
    return gnFirstWave.load() + nWave;
}

bool Playing(int nCar, int k)
{
    return DkIsQChannelPlaying(Channel(nCar, k)) != FALSE;
}

void SetVolume(int nCar, int k, int nVolume)
{
    SoundMix_SetCarChannelVolume(Channel(nCar, k), nVolume);
}

void SetFrequency(int nCar, int k, int nFrequency)
{
    DkSetQChannelFrequency(Channel(nCar, k), nFrequency);
}

void Stop(int nCar, int k)
{
    DkStopQChannel(Channel(nCar, k));
}

void PlayOnce(int nCar, int k, int nWave)
{
    DkPlayQSample(Wave(nWave), Channel(nCar, k), 0);
}

void PlayLooped(int nCar, int k, int nWave, int32_t nLoopStart = 0)
{
    if (nLoopStart == 0)
        DkPlayQSample(Wave(nWave), Channel(nCar, k), -1);
    else
        DkPlayQSampleEx(Wave(nWave), Channel(nCar, k), -1, 0, nLoopStart, 0, 0);
}

bool FarView(const CarState& s)
{
    return s.nViewType == CAMERA_TYPE_CHASE_NEAR || s.nViewType == CAMERA_TYPE_CHASE_FAR;
}

int CarCode()
{
    if (GameData_IsRallySchool())
        return kSchoolCarCode;
    return GameData_GetPlayerInfo(0)[PI_CAR_TYPE] & 0x0F;
}

// The rear high loop starts where the first player's car's sample has its loop.
int32_t RearLoopStart(int nCarCode)
{
    switch (nCarCode)
    {
        case 1:
        case 7:
            return 39755;
        case 2:
        case 11:
            return 32081;
        case 6:
        case 10:
            return 36115;
        default:
            return 41061;
    }
}

// The car's levels as a stage starts: the idle front full, the rest of the loops silent, the
// transients left alone.
void PresetLevels(int nCar)
{
    SetVolume(nCar, CARSOUND_IDLE_FRONT, kFullVolume);
    for (int k = CARSOUND_IDLE_REAR; k <= CARSOUND_HIGH_REAR; ++k)
        SetVolume(nCar, k, 0);
}

// The volume less the gear change's cut while its frames run, no lower than 0.
int CutForGearChange(const CarState& s, int v)
{
    if (s.nGearChangeFrames == 0)
        return v;
    return v < kGearChangeCut ? 0 : v - kGearChangeCut;
}

// The engine is off: the loops silent, and the starter's sample on the transient channel while
// the starter turns, restarted every 13 ticks.
void EngineOffSound(int nCar, CarState& s)
{
    for (int k = CARSOUND_IDLE_FRONT; k <= CARSOUND_HIGH_REAR; ++k)
        if (Playing(nCar, k))
            SetVolume(nCar, k, 0);
    const BOOL boStarter = StarterTurning(nCar);
    if (s.nStarterTicks != 0 && --s.nStarterTicks == 0)
    {
        if (boStarter)
            s.nStarterTicks = kStarterTicks;
        else
            Stop(nCar, CARSOUND_TRANSIENT);
    }
    if (s.nStarterTicks == 0 && boStarter)
    {
        PlayLooped(nCar, CARSOUND_TRANSIENT, CARSOUND_WAVE_IGNITION, kIgnitionLoopStart);
        SetVolume(nCar, CARSOUND_TRANSIENT, SoundMix_LeftVolume(nCar, kFullVolume));
        s.nStarterTicks = kStarterTicks;
    }
}

// The transient channel with the throttle open or nothing armed: a gear clunk, else a small
// car's pop as its back-fire count falls.
void ClunkOrPop(int nCar, CarState& s, const CarSoundInput& r, int nBackFire)
{
    if (s.boClunkPending)
    {
        if (Playing(nCar, CARSOUND_TRANSIENT))
            Stop(nCar, CARSOUND_TRANSIENT);
        s.boClunkPending = false;
        SetFrequency(nCar, CARSOUND_TRANSIENT, SoundMix_AdjustFrequency(kTransientFrequency));
        DkSetQChannelPosition(Channel(nCar, CARSOUND_TRANSIENT), 0, 0, 0);
        SetVolume(nCar, CARSOUND_TRANSIENT, SoundMix_LeftVolume(nCar, kClunkVolume));
        PlayOnce(nCar, CARSOUND_TRANSIENT, CARSOUND_WAVE_GEAR);
        return;
    }
    if (!s.boPopsActive)
        return;
    if (nBackFire < s.nLastBackFire || nBackFire == 0)
    {
        if (!s.boPopStarted && !Playing(nCar, CARSOUND_TRANSIENT))
        {
            PlayOnce(nCar, CARSOUND_TRANSIENT, CARSOUND_WAVE_CHATTER + SoundRand() % 5);
            s.boPopStarted = true;
        }
        SetVolume(nCar, CARSOUND_TRANSIENT, SoundMix_RightVolume(nCar, kPopVolume));
        SetFrequency(nCar, CARSOUND_TRANSIENT, CarSound_HighRangeFrequency(r.nRevs));
    }
    else if (nBackFire > s.nLastBackFire && Playing(nCar, CARSOUND_TRANSIENT))
    {
        SetVolume(nCar, CARSOUND_TRANSIENT, 0);
        Stop(nCar, CARSOUND_TRANSIENT);
        s.boPopsActive = false;
    }
}

// A big car's crackle as the throttle is lifted at high revs: a pop loop started whenever the
// transient channel is free, faded out and in again at random below 5,501 revs.
void LiftOff(int nCar, CarState& s, const CarSoundInput& r)
{
    if (r.nRevs < kLiftOffRevs)
    {
        s.boLiftOffArmed = false;
        return;
    }
    if (!Playing(nCar, CARSOUND_TRANSIENT))
        PlayOnce(nCar, CARSOUND_TRANSIENT, CARSOUND_WAVE_POP_LOOP + std::abs(SoundRand()) % 4);
    int nVolume = s.nLiftOffVolume;
    if (r.nRevs < kCrackleRevs)
    {
        if (s.nLiftOffVolume == kFullVolume)
        {
            if (s.nLiftOffFadeSteps != 0)
                s.nLiftOffVolume -= kFullVolume / s.nLiftOffFadeSteps;
            else
            {
                s.nLiftOffSilentTicks = 1 + SoundRand() % 5;
                s.nLiftOffFadeSteps = 1 + SoundRand() % 5;
                s.nLiftOffSpare = 1 + SoundRand() % 3;
            }
        }
        else if (s.nLiftOffVolume == 0)
        {
            s.nLiftOffFadeSteps = 0;
            if (s.nLiftOffSilentTicks > 0)
                --s.nLiftOffSilentTicks;
            if (s.nLiftOffSilentTicks == 0)
                s.nLiftOffVolume = kFullVolume;
        }
        else if (s.nLiftOffFadeSteps == 0 ||
                 s.nLiftOffVolume - kFullVolume / s.nLiftOffFadeSteps < 0)
            s.nLiftOffVolume = 0;
        else
            s.nLiftOffVolume -= kFullVolume / s.nLiftOffFadeSteps;
        nVolume = s.nLiftOffVolume;
    }
    else if (!FarView(s))
        nVolume = nVolume * kNearLiftOffPercent / kFarLiftOffPercent;
    SetFrequency(nCar, CARSOUND_TRANSIENT, SoundMix_AdjustFrequency(kTransientFrequency));
    SetVolume(nCar, CARSOUND_TRANSIENT, SoundMix_RightVolume(nCar, nVolume));
}

// The high pair, loud with the volume throttle; with the throttle shut a big car's over-run
// chatter, once, after a high-revving run in a gear above first.
void HighPair(int nCar, CarState& s, const CarSoundInput& r)
{
    const int nStep = StepOf(kHighTable, r.nRevs);
    if (nStep < 0)
    {
        for (int k : {CARSOUND_HIGH_FRONT, CARSOUND_HIGH_REAR})
            if (Playing(nCar, k))
            {
                SetFrequency(nCar, k, kRestFrequency);
                SetVolume(nCar, k, 0);
                Stop(nCar, k);
            }
        return;
    }
    const int t = s.nVolumeThrottle;
    if (t != 0)
    {
        const int v = CutForGearChange(s, kHighTable.auVolume[nStep] * t / 100) * 100;
        const int nFrequency = SoundMix_AdjustFrequency(kHighTable.auFrequency[nStep]);
        if (s.boChatterPlaying)
        {
            Stop(nCar, CARSOUND_HIGH_FRONT);
            s.boChatterPlaying = false;
        }
        if (Playing(nCar, CARSOUND_HIGH_FRONT))
        {
            SetFrequency(nCar, CARSOUND_HIGH_FRONT, nFrequency);
            SetVolume(nCar, CARSOUND_HIGH_FRONT, SoundMix_LeftVolume(nCar, v));
        }
        else
            PlayLooped(nCar, CARSOUND_HIGH_FRONT, CARSOUND_WAVE_HIGH_FRONT);
        const bool boRearPlaying = Playing(nCar, CARSOUND_HIGH_REAR);
        SetFrequency(nCar, CARSOUND_HIGH_REAR, nFrequency);
        SetVolume(nCar, CARSOUND_HIGH_REAR, SoundMix_RightVolume(nCar, v));
        if (!boRearPlaying)
            PlayLooped(nCar, CARSOUND_HIGH_REAR, CARSOUND_WAVE_HIGH_REAR, RearLoopStart(gnCarCode));
        return;
    }
    if (!s.boChatterPlaying)
    {
        Stop(nCar, CARSOUND_HIGH_FRONT);
        if (s.boGearAbove1 && s.boRevsAbove5000)
        {
            SetFrequency(nCar, CARSOUND_HIGH_FRONT, SoundMix_AdjustFrequency(kTransientFrequency));
            SetVolume(nCar, CARSOUND_HIGH_FRONT,
                      SoundMix_LeftVolume(nCar, FarView(s) ? kFarChatterVolume : kChatterVolume));
            PlayOnce(nCar, CARSOUND_HIGH_FRONT, CARSOUND_WAVE_CHATTER);
            s.boChatterPlaying = true;
            s.boGearAbove1 = s.boRevsAbove5000 = false;
        }
    }
    Stop(nCar, CARSOUND_HIGH_REAR);
}

// The whine: a change of gear cuts it for two ticks, and one change up in four dips it along
// the dip sequence in the first four gears; it rises with the road speed while the throttle
// is held fully open.
void Whine(int nCar, CarState& s, const CarSoundInput& r, int g)
{
    if (g != s.nLastGear)
    {
        s.nGearChangeFrames = kGearChangeFrames;
        if (g > s.nLastGear)
            s.nDipStep = SoundRand() < kDipChance ? kNoDip : 0;
        s.nLastGear = g;
    }
    int d = 0;
    const bool boLowGear = g >= 1 && g <= 4;
    if (boLowGear)
    {
        if (s.nDipStep < kNoDip)
            ++s.nDipStep;
        if (s.nDipStep < kDipEnd)
            d = kDipSequence[s.nDipStep];
    }
    int i = -1;
    if (r.nSpeed < kWhineTopSpeed && g != 0)
    {
        if (r.nThrottle > 100)
            DKREPORT("Too much throttle");
        s.nWhineRamp = r.nThrottle == 100 ? std::min(s.nWhineRamp + 10, 100) : 0;
        i = StepOf(kWhineTable, r.nSpeed);
        if (boLowGear && i >= 0)
            i -= d * i / 100;
    }
    if (i < 0)
    {
        if (Playing(nCar, CARSOUND_WHINE))
        {
            SetFrequency(nCar, CARSOUND_WHINE, kRestFrequency);
            SetVolume(nCar, CARSOUND_WHINE, 0);
        }
        return;
    }
    if (!Playing(nCar, CARSOUND_WHINE))
    {
        s.nWhineLevel = std::max(s.nWhineLevel - 10, 0);
        return;
    }
    SetFrequency(nCar, CARSOUND_WHINE, SoundMix_AdjustFrequency(kWhineTable.auFrequency[i]));
    if (r.nFlag1 != 0 || r.nFlag2 != 0)
        return;
    int nTable = kWhineTable.auVolume[i] - d;
    if (nTable < 0)
        nTable = 10;
    const int m = CutForGearChange(s, nTable * s.nWhineRamp / 100);
    if (m < 0 || m > 100)
        DKREPORT("Volume = Granny's knickers");
    SetVolume(nCar, CARSOUND_WHINE,
              SoundMix_LeftVolume(nCar, m * (FarView(s) ? kFarWhineScale : kWhineScale)));
    s.nWhineLevel = m;
}

} // namespace

void CarSound_Load(void)
{
    ++gnLoadCalls;
    gnCarCode = CarCode();
    gnSet = kSetByCarCode[gnCarCode];
    gboSmallCar = GameData_IsRallySchool() || kSmallCarCode[gnCarCode];
    const int nFirstWave = DkGetNumQSamples();
    const int nFirstChannel = DkGetNumQChannels();
    gnFirstWave = nFirstWave;
    gnFirstChannel = nFirstChannel;
    const int nCars = gNumberOfPlayers == 2 ? 2 : 1;
    for (int k = 0; k < CARSOUND_CHANNELS; ++k)
        DkOpenQChannel(nFirstChannel + k);
    gaboCarLoaded[0] = TRUE;

    const std::string root =
        std::string(DkGetCDPath() != nullptr ? DkGetCDPath() : "") + "sounds\\car\\";
    const std::string set = std::string(kSetFolders[gnSet]) + "\\";
    const std::string suffix = std::string("-") + kSetSuffixes[gnSet] + ".WAV";
    for (int nWave = 0; nWave < CARSOUND_SAMPLES; ++nWave)
    {
        std::string name;
        for (size_t j = 0; j < std::size(kLoopWaves); ++j)
            if (kLoopWaves[j] == nWave)
                name = set + kLoopPrefixes[j] + suffix;
        if (nWave == CARSOUND_WAVE_WHINE)
            name = "WHINE.WAV";
        else if (nWave == CARSOUND_WAVE_CHATTER)
            name = gnSet >= kFirstPopSet ? "POP1.WAV" : "CHATTER.WAV";
        else if (nWave >= CARSOUND_WAVE_POP_LOOP && nWave < CARSOUND_WAVE_IGNITION)
            name = "POPLOOP" + std::to_string(nWave - CARSOUND_WAVE_POP_LOOP + 1) + ".WAV";
        else if (nWave == CARSOUND_WAVE_IGNITION)
            name = "IGNITION.WAV";
        else if (nWave == CARSOUND_WAVE_GEAR)
            name = "GEAR.WAV";
        DkLoadQSample((root + name).c_str(), kSampleRate, kSampleBits, 0);
    }
    SetVolume(0, CARSOUND_TRANSIENT, kTransientVolume);
    if (nCars == 2)
    {
        for (int k = 0; k < CARSOUND_CHANNELS; ++k)
            DkOpenQChannel(nFirstChannel + CARSOUND_CHANNELS + k);
        SetVolume(1, CARSOUND_TRANSIENT, kTransientVolume);
    }
    gaboCarLoaded[1] = nCars == 2 ? TRUE : FALSE;
    CarSound_Init();
}

void CarSound_Init(void)
{
    if (gboInitialised.load())
        DKREPORT("CarSound_Init() : Already inited");
    for (int nCar = 0; nCar < CARSOUND_CARS; ++nCar)
    {
        gaCar[nCar] = CarState{};
        if (CarLoaded(nCar))
            PresetLevels(nCar);
    }
    guSoundRand = kSoundSeed;
    DkAddDestructor(CarSound_Destroy, "CarSound_Destroy");
    gboInitialised = TRUE;
}

BOOL CarSound_Destroy(void)
{
    gboInitialised = FALSE;
    return TRUE;
}

void CarSound_Update(int nCar)
{
    if (!CarLoaded(nCar))
        return;
    CarState& s = gaCar[nCar];
    if (EngineOff(nCar))
    {
        EngineOffSound(nCar, s);
        return;
    }
    const int nCounter = IgnitionCounter(nCar);
    if (StartSequenceRunning(nCar) && nCounter != 0)
    {
        if (nCounter != kStartSequenceFirst && !(nCounter == kStarterTicks && !s.boIgnitionLooping))
        {
            if (!Playing(nCar, CARSOUND_IDLE_FRONT))
            {
                PlayLooped(nCar, CARSOUND_IDLE_FRONT, CARSOUND_WAVE_IGNITION, kIgnitionLoopStart);
                SetVolume(nCar, CARSOUND_IDLE_FRONT, SoundMix_LeftVolume(nCar, kFullVolume));
            }
            s.boIgnitionLooping = true;
        }
        else
        {
            if (Playing(nCar, CARSOUND_IDLE_FRONT))
                Stop(nCar, CARSOUND_IDLE_FRONT);
            s.boIgnitionLooping = false;
        }
        return;
    }
    if (s.boIgnitionLooping)
    {
        s.boIgnitionLooping = false;
        Stop(nCar, CARSOUND_IDLE_FRONT);
    }
    if (!Playing(nCar, CARSOUND_IDLE_FRONT))
        for (int k : {CARSOUND_IDLE_FRONT, CARSOUND_IDLE_REAR, CARSOUND_MID_FRONT,
                      CARSOUND_MID_REAR, CARSOUND_HIGH_FRONT, CARSOUND_WHINE})
            PlayLooped(nCar, k, k);

    CarSoundInput r{};
    const int64_t nRevs =
        kMinRevs + (static_cast<int64_t>(FfMul(EngineSpeedFraction(nCar), EngineLoadFactor(nCar))) *
                        kRevSpan >>
                    16);
    r.nRevs = static_cast<int32_t>(std::clamp<int64_t>(nRevs, kMinRevs, kMaxRevs));
    // In whole km/h, toward zero, 0 when negative. The road speed is held to 16 units a tick (far
    // past any car's top speed) so that the sums stay within 32 bits.
    const int32_t xRoad = std::min(RoadSpeed(nCar), kMaxRoadSpeed);
    const int32_t xSpeed = FfDiv(FfMul(xRoad, kMphScale), kKmhDivisor);
    r.nSpeed = std::clamp(xSpeed < 0 ? 0 : xSpeed >> 16, 0, kMaxSpeed);
    r.nGear = Gear(nCar);
    const int nThrottle = static_cast<int>(static_cast<int64_t>(ThrottlePedal(nCar)) * 100 >> 16);
    r.nThrottle = nThrottle < kThrottleCut ? 0 : std::min(nThrottle, 100);
    s.nViewType = ViewType(nCar);
    CarSound_DoEngineSound(&r, nCar);
}

void CarSound_DoEngineSound(const CarSoundInput* pInput, int nCar)
{
    if (pInput == nullptr || !CarLoaded(nCar))
        return;
    const CarSoundInput& r = *pInput;
    CarState& s = gaCar[nCar];

    const int nEngine = SoundMix_GetEngineAzimuth(nCar);
    const int nExhaust = SoundMix_GetExhaustAzimuth(nCar);
    for (int k : {CARSOUND_IDLE_FRONT, CARSOUND_MID_FRONT, CARSOUND_HIGH_FRONT, CARSOUND_WHINE})
        DkSetQChannelPosition(Channel(nCar, k), nEngine, 0, 0);
    for (int k : {CARSOUND_IDLE_REAR, CARSOUND_MID_REAR, CARSOUND_HIGH_REAR, CARSOUND_TRANSIENT})
        DkSetQChannelPosition(Channel(nCar, k), nExhaust, 0, 0);

    if (!gboInitialised.load())
        DKREPORT("CarSound_Init() has not been called");
    if (r.nRevs < kMinRevs)
        DKREPORT("CarSound_DoEngineSound() : Revs too low for current range");
    if (r.nRevs > kMaxRevs)
        DKREPORT("CarSound_DoEngineSound() : Revs too high for current range");
    if (r.nSpeed > kMaxSpeed)
        DKREPORT("Speed is too high ");
    if (r.nSpeed < 0)
        DKREPORT("Speed is < 0mph (Hmmmmm... could be reversing?) ");
    if (r.nThrottle < 0 || r.nThrottle > 100)
        DKREPORT("Throttle out of range");

    int g = r.nGear;
    if ((g == 1 || g == 7) && g != s.nLastGearByte)
        s.boClunkPending = true;
    s.nLastGearByte = g;
    if (g > 6 || g < 0)
        g = 1;

    if (s.nGearChangeFrames != 0)
        --s.nGearChangeFrames;

    const int nBackFire = BackFireCounter(nCar);
    if (!gboSmallCar)
    {
        if (g > 1)
            s.boGearAbove1 = true;
        if (r.nRevs > kChatterRevs)
            s.boRevsAbove5000 = true;
    }
    if (r.nRevs >= kLiftOffRevs)
    {
        if (gboSmallCar)
        {
            if (nBackFire != 0)
            {
                s.boPopsActive = true;
                s.boPopStarted = false;
            }
        }
        else
        {
            s.boLiftOffArmed = true;
            if (r.nThrottle != 0)
            {
                s.nLiftOffVolume = kFullVolume;
                s.nLiftOffFadeSteps = 0;
                s.nLiftOffSilentTicks = 0;
            }
        }
    }

    const int nIdle = StepOf(kIdleTable, r.nRevs);
    if (nIdle < 0)
    {
        for (int k : {CARSOUND_IDLE_FRONT, CARSOUND_IDLE_REAR})
            if (Playing(nCar, k))
                SetVolume(nCar, k, 0);
    }
    else
    {
        const int v = kIdleTable.auVolume[nIdle] * 100;
        SetVolume(nCar, CARSOUND_IDLE_FRONT, SoundMix_LeftVolume(nCar, v));
        SetVolume(nCar, CARSOUND_IDLE_REAR, SoundMix_RightVolume(nCar, v));
    }

    const int nMid = StepOf(kMidTable, r.nRevs);
    if (nMid < 0)
    {
        for (int k : {CARSOUND_MID_FRONT, CARSOUND_MID_REAR})
            if (Playing(nCar, k))
            {
                SetFrequency(nCar, k, kRestFrequency);
                SetVolume(nCar, k, 0);
            }
    }
    else
    {
        const int nFrequency = SoundMix_AdjustFrequency(kMidTable.auFrequency[nMid]);
        const int v = kMidTable.auVolume[nMid] * 100;
        SetFrequency(nCar, CARSOUND_MID_FRONT, nFrequency);
        SetFrequency(nCar, CARSOUND_MID_REAR, nFrequency);
        SetVolume(nCar, CARSOUND_MID_FRONT, SoundMix_LeftVolume(nCar, v));
        SetVolume(nCar, CARSOUND_MID_REAR, SoundMix_RightVolume(nCar, v));
    }

    ThrottleVolumeAdjust(r.nThrottle, nCar);

    if (r.nThrottle != 0 || !s.boLiftOffArmed)
        ClunkOrPop(nCar, s, r, nBackFire);
    else
        LiftOff(nCar, s, r);

    HighPair(nCar, s, r);
    Whine(nCar, s, r, g);
    s.nLastBackFire = nBackFire;
}

void ThrottleVolumeAdjust(int nThrottle, int nCar)
{
    if (!ValidCar(nCar))
        return;
    CarState& s = gaCar[nCar];
    if (nThrottle > s.nSlewedThrottle + 20)
        s.nSlewedThrottle += 20;
    else if (nThrottle < s.nSlewedThrottle - 10)
        s.nSlewedThrottle -= 10;
    else
        s.nSlewedThrottle = nThrottle;
    s.nVolumeThrottle = s.nSlewedThrottle;
    if (s.nVolumeThrottle < 0 || s.nVolumeThrottle > 100)
        DKREPORT("ThrottleVolumeAdjust() : Throttle out of range");
}

void CarSound_SetLevel(int nLevel, int nCar)
{
    ++gnSetLevelCalls;
    gnLastLevel = nLevel;
    gnLastLevelCar = nCar;
    if (!ValidCar(nCar))
        return;
    if (nLevel >= kLevelScale)
        DKREPORT("Bad level dude");
    if (!CarLoaded(nCar))
        return;
    const int nVolume = nLevel * (GameData_GetByte(kLevelByte) & kLevelBits) / kLevelScale;
    for (int k = 0; k < CARSOUND_CHANNELS; ++k)
        if (Playing(nCar, k))
            SetVolume(nCar, k, nVolume);
}

void CarSound_RestoreVolume(void)
{
    if (CarLoaded(0))
        PresetLevels(0);
}

int CarSound_HighRangeFrequency(int nRevs)
{
    const int nStep = StepOf(kHighTable, nRevs);
    return nStep < 0 ? kRestFrequency : kHighTable.auFrequency[nStep];
}

void CarSound_Nothing(int nCar)
{
    ++gnNothingCalls;
    gnLastNothingCar = nCar;
}

int CarSound_TableStep(CarSoundTable eTable, int nValue)
{
    switch (eTable)
    {
        case CARSOUND_TABLE_IDLE:
            return StepOf(kIdleTable, nValue);
        case CARSOUND_TABLE_MID:
            return StepOf(kMidTable, nValue);
        case CARSOUND_TABLE_HIGH:
            return StepOf(kHighTable, nValue);
        case CARSOUND_TABLE_WHINE:
            return StepOf(kWhineTable, nValue);
    }
    return -1;
}

namespace
{
template <int STEPS> int Entry(const RevTable<STEPS>& t, int nStep, bool boVolume)
{
    if (nStep < 0 || nStep > t.nSteps)
        return -1;
    return boVolume ? t.auVolume[nStep] : t.auFrequency[nStep];
}

int TableEntry(CarSoundTable eTable, int nStep, bool boVolume)
{
    switch (eTable)
    {
        case CARSOUND_TABLE_IDLE:
            return Entry(kIdleTable, nStep, boVolume);
        case CARSOUND_TABLE_MID:
            return Entry(kMidTable, nStep, boVolume);
        case CARSOUND_TABLE_HIGH:
            return Entry(kHighTable, nStep, boVolume);
        case CARSOUND_TABLE_WHINE:
            return Entry(kWhineTable, nStep, boVolume);
    }
    return -1;
}
} // namespace

int CarSound_TableFrequency(CarSoundTable eTable, int nStep)
{
    return TableEntry(eTable, nStep, false);
}

int CarSound_TableVolume(CarSoundTable eTable, int nStep)
{
    return TableEntry(eTable, nStep, true);
}

int CarSound_SetForCarCode(int nCarCode)
{
    return nCarCode >= 0 && nCarCode < kCarCodes ? kSetByCarCode[nCarCode] : 0;
}

BOOL CarSound_IsSmallCarCode(int nCarCode)
{
    return nCarCode >= 0 && nCarCode < kCarCodes && kSmallCarCode[nCarCode] ? TRUE : FALSE;
}

int CarSound_GetSetForTests(void)
{
    return gnSet;
}

BOOL CarSound_IsSmallCarForTests(void)
{
    return gboSmallCar;
}

int CarSound_GetFirstWaveForTests(void)
{
    return gnFirstWave.load();
}

int CarSound_GetFirstChannelForTests(void)
{
    return gnFirstChannel.load();
}

BOOL CarSound_IsCarLoadedForTests(int nCar)
{
    return CarLoaded(nCar) ? TRUE : FALSE;
}

BOOL CarSound_IsInitialisedForTests(void)
{
    return gboInitialised.load();
}

CarSoundCarForTests CarSound_GetCarForTests(int nCar)
{
    if (!ValidCar(nCar))
        return {};
    const CarState& s = gaCar[nCar];
    return {s.nSlewedThrottle,   s.nVolumeThrottle,   s.nDipStep,     s.nWhineRamp,
            s.nWhineLevel,       s.nGearChangeFrames, s.nLastGear,    s.nViewType,
            s.boIgnitionLooping, s.boClunkPending,    s.boPopsActive, s.boLiftOffArmed,
            s.boChatterPlaying,  s.nLiftOffVolume,    s.nStarterTicks};
}

void CarSound_SeedForTests(unsigned int uSeed)
{
    guSoundRand = uSeed;
}

void CarSound_SetEngineOffForTests(int nCar, BOOL boEngineOff, BOOL boStarter)
{
    if (!ValidCar(nCar))
        return;
    gaboEngineOffForTests[nCar] = boEngineOff;
    gaboStarterForTests[nCar] = boStarter;
}

void CarSound_ResetForTests(void)
{
    gboInitialised = FALSE;
    gnFirstWave = -1;
    gnFirstChannel = -1;
    gnSet = gnCarCode = 0;
    gboSmallCar = FALSE;
    guSoundRand = kSoundSeed;
    for (int nCar = 0; nCar < CARSOUND_CARS; ++nCar)
    {
        gaboCarLoaded[nCar] = FALSE;
        gaboEngineOffForTests[nCar] = FALSE;
        gaboStarterForTests[nCar] = FALSE;
        gaCar[nCar] = CarState{};
    }
    gnLoadCalls = 0;
    gnNothingCalls = 0;
    gnLastNothingCar = -1;
    gnSetLevelCalls = 0;
    gnLastLevel = -1;
    gnLastLevelCar = -1;
}

int CarSound_GetLoadCallsForTests(void)
{
    return gnLoadCalls.load();
}

int CarSound_GetNothingCallsForTests(void)
{
    return gnNothingCalls.load();
}

int CarSound_GetLastNothingCarForTests(void)
{
    return gnLastNothingCar.load();
}

int CarSound_GetSetLevelCallsForTests(void)
{
    return gnSetLevelCalls.load();
}

int CarSound_GetLastLevelForTests(void)
{
    return gnLastLevel.load();
}

int CarSound_GetLastLevelPlayerForTests(void)
{
    return gnLastLevelCar.load();
}
