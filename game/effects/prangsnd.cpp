/*
 * Plays the crash, landing and scrape sounds of car 0 on five consecutive channels and 48
 * consecutive waves, each reached by an offset from the first channel and first wave that
 * PrangSnd_Load records. Until that load sets the loaded flag, Heard() is false, so every play
 * call only records itself and returns. Impacts and part hits choose a wave and a level on each
 * call. PrangSnd_Update turns each tick's ground contacts into landings and scrapes through
 * PlayRoll, and the remarks go to the co-driver's channel. The random draws come from a sequence
 * of the module's own, which is reseeded at each load.
 */
#include "game/effects/prangsnd.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "engine/common/destruct.h"
#include "engine/common/dk_rand.h"
#include "engine/include/dk_services.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/effects/codriver.h"
#include "game/effects/pregame.h"
#include "game/data/soundvol.h"
#include "game/effects/soundmix.h"
#include "game/hud/osd.h"
#include "game/vehicle/carmodel.h"

namespace
{

struct WaveFile
{
    const char* pszFolder;
    const char* pszName;
};
// The index is the wave's offset from the first loaded wave, because the waves load in this order.
// Moving an entry shifts every PRANGSND_WAVE_* group after it.
constexpr WaveFile kWaveFiles[PRANGSND_SAMPLES] = {
    {"prangs", "SWIPE1.WAV"},   {"prangs", "SWIPE2.WAV"},   {"prangs", "SWIPE3.WAV"},
    {"prangs", "SWIPE4.WAV"},   {"prangs", "COLLIS1.WAV"},  {"prangs", "COLLIS2.WAV"},
    {"prangs", "COLLIS3.WAV"},  {"prangs", "COLLIS4.WAV"},  {"prangs", "COLLIS5.WAV"},
    {"prangs", "COLLIS6.WAV"},  {"prangs", "SIGNS.WAV"},    {"prangs", "BUSHES.WAV"},
    {"prangs", "TREES.WAV"},    {"prangs", "POSTS.WAV"},    {"prangs", "METAL.WAV"},
    {"prangs", "ROCK.WAV"},     {"prangs", "GRAVEL.WAV"},   {"prangs", "HAY_BALE.WAV"},
    {"prangs", "MET_SHT.WAV"},  {"prangs", "BSH_TREE.WAV"}, {"prangs", "STRAW.WAV"},
    {"prangs", "MET_PIPE.WAV"}, {"prangs", "PLASTIC.WAV"},  {"prangs", "CROWD.WAV"},
    {"prangs", "WOOD.WAV"},     {"prangs", "RUBBER.WAV"},   {"prangs", "RUBBER.WAV"},
    {"prangs", "ROLL1.WAV"},    {"prangs", "ROLL2.WAV"},    {"prangs", "ROLL3.WAV"},
    {"prangs", "ROLL4.WAV"},    {"prangs", "ROLL5.WAV"},    {"prangs", "HLIGHT1.WAV"},
    {"prangs", "HLIGHT2.WAV"},  {"prangs", "SCREEN1.WAV"},  {"prangs", "MIRROR.WAV"},
    {"accident", "1.WAV"},      {"accident", "2.WAV"},      {"accident", "3.WAV"},
    {"accident", "4.WAV"},      {"accident", "5.WAV"},      {"accident", "6.WAV"},
    {"accident", "7.WAV"},      {"accident", "8.WAV"},      {"accident", "9.WAV"},
    {"accident", "10.WAV"},     {"accident", "11.WAV"},     {"accident", "12.WAV"}};
constexpr int kSampleRate = 11025;
constexpr int kSampleBits = 16;

// The strength is held just below 1.0, so that its tenth names an impact wave.
constexpr int32_t kStrongest = 64880; // 0.99
// Only kinds 1..16 in nSound's low byte reach the object channel; the wave name for kind k is
// kWaveFiles[PRANGSND_WAVE_OBJECT + k - 1].
constexpr int kObjectKinds = 16;
constexpr int kRollWaves = 5;
constexpr int kScreenKind = 2;
constexpr int kMirrorKind = 3;
constexpr int kAccidentKind = 3;

// A landing counts after this many ticks with every wheel off the ground, and is at full
// volume after this many more.
constexpr int kAirborneTicks = 5;
// Below this count the landing level climbs by PRANGSND_VOLUME/45 per tick from a third of the
// volume; at this count and above it is the full volume.
constexpr int kFullLanding = 36;
// Holds a long flight's count to a bounded value.
constexpr int kAirborneCap = 1000;
// PointOffGround entries from this index on are body points, and gaboTouching is indexed from
// here.
constexpr int kFirstBodyPoint = 4;
// Any other PointOffGround value counts as contact.
constexpr uint8_t kOffGround = 1;

// The car heard is the first player's.
constexpr int kCar = 0;

constexpr int kAccidentChance = 6;
// Offsets among the accident waves (36..47), chosen at random for kinds other than kAccidentKind.
constexpr int kAccidentRemarks[] = {37, 39, 40, 41};
constexpr int kAccidentRemark = 45;
constexpr int kRandomRemarks[] = {36, 37, 38, 39, 42, 43, 44, 46, 47};

// The module's state. The channel and first wave are read by the pause menu on the main thread;
// the rest is the tick's.
std::atomic<int> gboLoaded{FALSE};
// Set and cleared by Init and Destroy; nothing in this file reads it except Init's repeated-call
// check.
std::atomic<int> gboInitialised{FALSE};
// These stay at -1 until a load, so Channel(k) and Wave(n) are only meaningful once gboLoaded is
// set.
std::atomic<int> gnFirstChannel{-1};
std::atomic<int> gnFirstWave{-1};
// The landing channel that PlayRoll uses next; it swaps only after a wave has actually started.
int gnLanding = PRANGSND_LANDING_A;
// Ticks each wheel has spent off the ground, up to kAirborneCap.
int ganAirborne[CAR_WHEELS] = {};
// Records that this wheel's landing was heard; it is cleared again once the wheel leaves the
// ground.
bool gaboLanded[CAR_WHEELS] = {};
bool gaboTouching[CAR_POINTS - kFirstBodyPoint] = {};
char gszDebug[DK_QWAVE_NAME_SIZE + 64] = {};

// The module's own random sequence: started afresh as each stage loads.
constexpr unsigned int kSeed = 1;
// Reseeded by each PrangSnd_Load, so every stage draws the same sequence.
unsigned int guRand = kSeed;

int Rand()
{
    return DkRandNext(&guRand);
}

// Test hooks' counts.
int gnImpactCalls = 0;
PrangSndCall gLastImpact{};
int gnObjectHitCalls = 0;
PrangSndCall gLastObjectHit{};
std::atomic<int> gnLoadCalls{0};
constexpr int kKeptCountdowns = 8;
int gnCountdownCalls = 0;
int ganCountdownLights[kKeptCountdowns] = {};
int gnGoCalls = 0;

bool Heard()
{
    return gboLoaded.load() && !GameData_IsOptionSet(OPTION_CRASH_SOUNDS_OFF);
}

int Channel(int k)
{
    return gnFirstChannel.load() + k;
}

int Wave(int n)
{
    return gnFirstWave.load() + n;
}

bool Playing(int k)
{
    return DkIsQChannelPlaying(Channel(k)) != FALSE;
}

void SetLevel(int k, int nVolume)
{
    // The requested level is scaled by car 0's distance before it goes to the car class of the
    // mixer.
    SoundMix_SetCarChannelVolume(Channel(k), SoundMix_ScaleByDistance(kCar, nVolume));
}

void Place(int k, int nAzimuth)
{
    DkSetQChannelPosition(Channel(k), nAzimuth, 0, 0);
}

// A landing or a scrape on the landing channel next in turn, when it is idle; FALSE when it is
// busy.
bool PlayRoll(int nVolume)
{
    // Only the channel next in turn is checked. If it is busy the roll is refused, even when the
    // other landing channel is idle.
    if (Playing(gnLanding))
        return false;
    // The roll wave is drawn only when a play happens, so a busy channel consumes no random
    // number.
    DkPlayQSample(Wave(PRANGSND_WAVE_ROLL + Rand() % kRollWaves), Channel(gnLanding), 0);
    SetLevel(gnLanding, nVolume);
    gnLanding = gnLanding == PRANGSND_LANDING_A ? PRANGSND_LANDING_B : PRANGSND_LANDING_A;
    return true;
}

// The landing channel back to the first; nothing airborne, landed or touching.
void ClearMarks()
{
    gnLanding = PRANGSND_LANDING_A;
    for (int w = 0; w < CAR_WHEELS; ++w)
    {
        ganAirborne[w] = 0;
        gaboLanded[w] = false;
    }
    for (bool& bo : gaboTouching)
        bo = false;
}

// One of the accident waves on the co-driver's channel, when it is silent.
void Remark(int nWave)
{
    // A negative channel means the co-driver has none, and then nothing is played.
    const int nChannel = CoDriver_GetChannel();
    if (!Heard() || nChannel < 0 || DkIsQChannelPlaying(nChannel))
        return;
    DkPlayQSample(Wave(nWave), nChannel, 0);
}

} // namespace

void PrangSnd_Load(void)
{
    ++gnLoadCalls;
    // The counts taken before opening and loading become the first channel and first wave. For
    // example, with 20 waves already loaded, SWIPE1 becomes wave 20 and accident 12.WAV becomes
    // wave 67.
    const int nFirstWave = DkGetNumQSamples();
    const int nFirstChannel = DkGetNumQChannels();
    for (int k = 0; k < PRANGSND_CHANNELS; ++k)
    {
        DkOpenQChannel(nFirstChannel + k);
        SoundMix_SetCarChannelVolume(nFirstChannel + k, PRANGSND_VOLUME);
    }
    const std::string root =
        std::string(DkGetCDPath() != nullptr ? DkGetCDPath() : "") + "sounds\\";
    for (const WaveFile& file : kWaveFiles)
        DkLoadQSample((root + file.pszFolder + "\\" + file.pszName).c_str(), kSampleRate,
                      kSampleBits, 0);
    // These are published only after every wave is loaded, and gboLoaded last, so a reader that
    // sees the loaded flag also sees both numbers.
    gnFirstWave = nFirstWave;
    gnFirstChannel = nFirstChannel;
    gboLoaded = TRUE;
    guRand = kSeed;
    PrangSnd_Init();
}

void PrangSnd_Init(void)
{
    // A repeated call is only reported; the destructor is still registered and the marks are still
    // cleared.
    if (gboInitialised.load())
        DKREPORT("PrangSnd_Init() : Already inited");
    DkAddDestructor(PrangSnd_Destroy, "PrangSnd_Destroy");
    ClearMarks();
    gboInitialised = TRUE;
}

BOOL PrangSnd_Destroy(void)
{
    // Only the initialised flag is cleared; the channels, the waves and Heard() are left as they
    // were.
    gboInitialised = FALSE;
    return TRUE;
}

void PrangSnd_PlayImpact(int32_t xStrength, const DK_VECTOR* pPoint, int nSound)
{
    ++gnImpactCalls;
    // The call is recorded before the silence check, and a null point is recorded as the zero
    // vector.
    gLastImpact = {xStrength, pPoint != nullptr ? *pPoint : DK_VECTOR{}, nSound};
    if (!Heard())
        return;
    // For example, a strength of 0.37 (24248) gives 10*s>>16 = 3, so SWIPE4 when the channel is
    // idle. The clamp keeps the result at 9 or below, within the ten swipe and collision waves.
    const int32_t s = std::clamp(xStrength, 0, kStrongest);
    if (!Playing(PRANGSND_IMPACT))
        DkPlayQSample(Wave(PRANGSND_WAVE_SWIPE + (10 * s >> 16)), Channel(PRANGSND_IMPACT), 0);
    // With the same strength, 100*s>>16 = 36 gives d = 6. The impact level is then 6*32000/20 +
    // 16000 = 25600, and the object level is 19200.
    const int d = (100 * s >> 16) % 10;
    // The level and the position are set on every call, so a running impact follows the newest
    // hit.
    SetLevel(PRANGSND_IMPACT, d * PRANGSND_VOLUME / 20 + PRANGSND_VOLUME / 2);
    const int nAzimuth = pPoint != nullptr ? SoundMix_PanForPoint(kCar, pPoint) : 0;
    Place(PRANGSND_IMPACT, nAzimuth);
    const int nKind = nSound & 0xFF;
    if (nKind < 1 || nKind > kObjectKinds)
        return;
    Place(PRANGSND_OBJECT, nAzimuth);
    SetLevel(PRANGSND_OBJECT, d * PRANGSND_VOLUME / 10);
    // The debug text is rewritten only while the object channel is idle, and it shows the table
    // name for the kind.
    if (!Playing(PRANGSND_OBJECT))
    {
        const WaveFile& file = kWaveFiles[PRANGSND_WAVE_OBJECT + nKind - 1];
        std::snprintf(gszDebug, sizeof gszDebug, "last object number collided with = %d     %s",
                      nKind, file.pszName);
    }
}

void PrangSnd_PlayObjectHit(int32_t nKind, const DK_VECTOR* pPoint)
{
    ++gnObjectHitCalls;
    gLastObjectHit = {nKind, pPoint != nullptr ? *pPoint : DK_VECTOR{}, 0};
    if (!Heard())
        return;
    // A headlight's wave is drawn even when the parts channel is busy, so every such hit advances
    // the random sequence.
    const int nWave = nKind == kScreenKind   ? PRANGSND_WAVE_SCREEN
                      : nKind == kMirrorKind ? PRANGSND_WAVE_MIRROR
                                             : PRANGSND_WAVE_HEADLIGHT + Rand() % 2;
    if (!Playing(PRANGSND_PARTS))
    {
        // The level is set before the wave starts. A hit while the channel is busy only moves the
        // sound's position.
        SetLevel(PRANGSND_PARTS, PRANGSND_VOLUME);
        DkPlayQSample(Wave(nWave), Channel(PRANGSND_PARTS), 0);
    }
    Place(PRANGSND_PARTS, pPoint != nullptr ? SoundMix_PanForPoint(kCar, pPoint) : 0);
}

void PrangSnd_Update(void)
{
    if (!Heard())
        return;
    const CarBody& body = gaCarBody[kCar];
    for (int w = 0; w < CAR_WHEELS; ++w)
    {
        if (body.PointOffGround[w] == kOffGround)
        {
            gaboLanded[w] = false;
            ganAirborne[w] = std::min(ganAirborne[w] + 1, kAirborneCap);
            continue;
        }
        // Every wheel's count must be above kAirborneTicks. A grounded wheel's count is zeroed at
        // the end of its turn, so within one tick only the first grounded wheel, in index order,
        // can sound a landing.
        const bool boFlew = std::all_of(std::begin(ganAirborne), std::end(ganAirborne),
                                        [](int n) { return n > kAirborneTicks; });
        if (!gaboLanded[w] && boFlew)
        {
            const int n = ganAirborne[w];
            // For example, 6 ticks airborne gives 1*32000/45 + 10666 = 11377, and 35 ticks gives
            // 31999.
            const int v = n < kFullLanding
                              ? (n - kAirborneTicks) * PRANGSND_VOLUME / 45 + PRANGSND_VOLUME / 3
                              : PRANGSND_VOLUME;
            if (PlayRoll(v))
                gaboLanded[w] = true;
        }
        // The count is zeroed even when PlayRoll refused the landing, so that landing is never
        // retried.
        ganAirborne[w] = 0;
    }
    for (int i = kFirstBodyPoint; i < CAR_POINTS; ++i)
    {
        bool& boTouching = gaboTouching[i - kFirstBodyPoint];
        if (body.PointOffGround[i] == kOffGround)
            boTouching = false;
        else if (!boTouching && PlayRoll(PRANGSND_VOLUME))
            boTouching = true;
    }
}

void PrangSnd_PlayCountdown(int nLightsLeft)
{
    // Only the first eight calls' lights are kept; the count keeps growing beyond them.
    if (gnCountdownCalls < kKeptCountdowns)
        ganCountdownLights[gnCountdownCalls] = nLightsLeft;
    ++gnCountdownCalls;
    // The countdown is passed on whether or not the crash sounds are heard or silenced.
    PreSnd_Play(nLightsLeft);
}

void PrangSnd_PlayGo(void)
{
    ++gnGoCalls;
    PreSnd_Play(PRESND_GO);
}

void PrangSnd_StopAll(void)
{
    if (!gboLoaded.load())
        return;
    for (int k = 0; k < PRANGSND_CHANNELS; ++k)
        DkStopQChannel(Channel(k));
}

void PrangSnd_AccidentRemark(int nKind)
{
    // One draw in kAccidentChance passes. The draws are made before the silence check, so they
    // advance the sequence even when nothing can be heard.
    if (Rand() % kAccidentChance != 0)
        return;
    Remark(nKind == kAccidentKind
               ? kAccidentRemark
               : kAccidentRemarks[Rand() % static_cast<int>(std::size(kAccidentRemarks))]);
}

void PrangSnd_RandomRemark(void)
{
    Remark(kRandomRemarks[Rand() % static_cast<int>(std::size(kRandomRemarks))]);
}

void PrangSnd_PrintDebug(void)
{
    Osd_SetDebugLine(0, gszDebug);
}

int PrangSnd_GetChannel(void)
{
    return gnFirstChannel.load();
}

int PrangSnd_GetFirstSample(void)
{
    return gnFirstWave.load();
}

int PrangSnd_GetImpactCallsForTests(void)
{
    return gnImpactCalls;
}

PrangSndCall PrangSnd_GetLastImpactForTests(void)
{
    return gLastImpact;
}

int PrangSnd_GetObjectHitCallsForTests(void)
{
    return gnObjectHitCalls;
}

PrangSndCall PrangSnd_GetLastObjectHitForTests(void)
{
    return gLastObjectHit;
}

void PrangSnd_SetSoundForTests(int nChannel, int nFirstSample)
{
    gboLoaded = FALSE;
    gnFirstChannel = nChannel;
    gnFirstWave = nFirstSample;
}

int PrangSnd_GetLoadCallsForTests(void)
{
    return gnLoadCalls.load();
}

int PrangSnd_GetLandingChannelForTests(void)
{
    return gnLanding;
}

const char* PrangSnd_GetDebugTextForTests(void)
{
    return gszDebug;
}

int PrangSnd_GetCountdownCallsForTests(void)
{
    return gnCountdownCalls;
}

int PrangSnd_GetCountdownLightsForTests(int nCall)
{
    // Calls outside the kept eight read as -1.
    return nCall >= 0 && nCall < kKeptCountdowns ? ganCountdownLights[nCall] : -1;
}

int PrangSnd_GetGoCallsForTests(void)
{
    return gnGoCalls;
}

void PrangSnd_ResetCountdownForTests(void)
{
    gnCountdownCalls = gnGoCalls = 0;
}

void PrangSnd_SeedForTests(unsigned int uSeed)
{
    guRand = uSeed;
}

void PrangSnd_ResetForTests(void)
{
    // Clears the loaded flag and sets the first channel and first wave back to -1.
    PrangSnd_SetSoundForTests(-1, -1);
    gboInitialised = FALSE;
    gnLoadCalls = 0;
    gnImpactCalls = gnObjectHitCalls = 0;
    gLastImpact = gLastObjectHit = PrangSndCall{};
    ClearMarks();
    gszDebug[0] = '\0';
    guRand = kSeed;
}
