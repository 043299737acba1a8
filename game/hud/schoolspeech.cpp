#include "game/hud/schoolspeech.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "engine/common/dk_rand.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/gamedata.h"
#include "game/data/soundvol.h"
#include "game/effects/codriver.h"
#include "game/hud/catseye.h"
#include "game/hud/rs_score.h"
#include "game/race/splttime.h"
#include "game/vehicle/carmodel.h"
#include "game/vehicle/damage.h"
#include "game/vehicle/gencoll.h"

namespace
{
constexpr int kDrivingCategories = 6;
constexpr int kVariants = 16;
// Advice samples of a looping lesson (the cone sets included) and of a single run.
constexpr int32_t kLoopingWavs = 91;
constexpr int32_t kSingleRunWavs = 87;
// Where each category's first sample lies among the advice samples; the driving categories'
// first variants, and the samples of each variant.
constexpr std::array<int32_t, SPEECH_CATEGORIES> kFirstOffset = {0,  21, 31, 40, 42, 45, 48, 53, 56,
                                                                 58, 61, 66, 73, 77, 83, 87, 88};
constexpr std::array<int32_t, kDrivingCategories> kFirstVariant = {0, 3, 5, 8, 10, 13};
constexpr std::array<int32_t, kVariants> kVariantWavs = {7, 7, 7, 5, 5, 3, 3, 3,
                                                         1, 1, 1, 1, 1, 1, 1, 1};

// Where a variant's samples start: the samples of every variant before it.
constexpr int32_t VariantOffset(int nVariant)
{
    int32_t nOffset = 0;
    for (int v = 0; v < nVariant; ++v)
        nOffset += kVariantWavs[v];
    return nOffset;
}

// The driving categories' samples are their variants' samples, in order.
constexpr bool VariantsMatchCategories()
{
    for (int c = 0; c < kDrivingCategories; ++c)
        if (VariantOffset(kFirstVariant[c]) != kFirstOffset[c])
            return false;
    return VariantOffset(kVariants) == kFirstOffset[SPEECH_DAMAGE_1];
}
static_assert(VariantsMatchCategories(), "the variants' samples are the driving categories'");
static_assert(kFirstOffset[SPEECH_WIDE_OF_CONE] + 3 == kLoopingWavs &&
                  kFirstOffset[SPEECH_CLOSE_TO_CONE] == kSingleRunWavs,
              "the cone sets close the advice");

// The categories' names, as the debugger output gives them.
constexpr const char* kCategoryName[SPEECH_CATEGORIES] = {
    "Speed",         "Direction",      "Sliding",        "Position",        "Brake",
    "Handbrake",     "Damage Level 1", "Damage Level 2", "Damage Level 3",  "After crash",
    "Sniper",        "Failed",         "About to Fail",  "Object Specific", "Near End",
    "Close to Cone", "Wide of Cone"};

// The advice sets in load order: the folder under the language folder, the file name's prefix
// (each file is the prefix and its number, then ".wav") and the count. The sets of one entry of
// the load log follow it; the cone sets load only in looping lessons.
struct SpeechSet
{
    const char* pszFolder;
    const char* pszPrefix;
    int nCount;
};
struct SpeechGroup
{
    const char* pszLog;
    int nSets;
    SpeechSet aSets[3];
    bool boLoopingOnly;
};
constexpr SpeechGroup kAdviceGroups[] = {
    {"Offset for Speed: %d",
     3,
     {{"advice\\speed\\toofast", "\\", 7},
      {"advice\\speed\\correct", "\\", 7},
      {"advice\\speed\\tooslow", "\\", 7}},
     false},
    {"Offset for Direction: %d",
     2,
     {{"advice\\dirctn\\wrong", "\\", 5}, {"advice\\dirctn\\correct", "\\", 5}},
     false},
    {"Offset for Siding: %d",
     3,
     {{"advice\\sliding\\toomuch", "\\", 3},
      {"advice\\sliding\\correct", "\\", 3},
      {"advice\\sliding\\toolttle", "\\", 3}},
     false},
    {"Offset for Position: %d",
     2,
     {{"advice\\position\\wrong", "\\", 1}, {"advice\\position\\correct", "\\", 1}},
     false},
    {"Offset for Braking: %d",
     3,
     {{"advice\\brake\\toomuch", "\\", 1},
      {"advice\\brake\\correct", "\\", 1},
      {"advice\\brake\\toolttle", "\\", 1}},
     false},
    {"Offset for Hand Brake: %d",
     3,
     {{"advice\\hndbrake\\toomuch", "\\", 1},
      {"advice\\hndbrake\\correct", "\\", 1},
      {"advice\\hndbrake\\toolttle", "\\", 1}},
     false},
    {"Offset for Damage: %d", 1, {{"advice\\damage", "\\damage", 10}}, false},
    {"Offset for Post Crash: %d", 1, {{"advice\\apcrash", "\\", 3}}, false},
    {"Offset for Sniper: %d", 1, {{"advice\\sniper", "\\", 5}}, false},
    {"Offset for Fail: %d", 1, {{"advice\\failing", "\\", 11}}, false},
    {"Offset for Object: %d", 1, {{"advice\\objects", "\\", 6}}, false},
    {"Offset for Near finish: %d", 1, {{"advice\\nearend", "\\", 4}}, false},
    {"Offset for Close Cones: %d", 1, {{"advice\\cones\\tooclose", "\\", 1}}, true},
    {"Offset for Wide Cones: %d", 1, {{"advice\\cones\\toowide", "\\", 3}}, true},
};
// The stopping lesson's own samples, after the advice (nothing plays them).
constexpr SpeechSet kTaskSet = {"easy\\task1\\intask", "\\", 2};
// The introductions: a folder for a level's first, second and later lessons, and its variants.
constexpr int kIntroFolders = 3;
constexpr int kIntroVariants[kIntroFolders] = {3, 3, 4};

const char* const kLanguageFolders[] = {"rallschl\\sounds\\english\\", "rallschl\\sounds\\french\\",
                                        "rallschl\\sounds\\german\\", "rallschl\\sounds\\spanish\\",
                                        "rallschl\\sounds\\italian\\"};
constexpr int kSampleRate = 11025;
constexpr int kSampleBits = 16;

// The thresholds of the verdicts (scaled deviation units) and of the filter.
constexpr int32_t kSpeedFast = 40;
constexpr int32_t kSpeedSlow = -10;
constexpr int32_t kHeadingFirstTask = 20;
constexpr int32_t kHeading = 340;
constexpr int32_t kHeadingScale = 10;
constexpr int32_t kPositionClose = 40;
constexpr int32_t kSlide = 55;
constexpr int32_t kSlideMoving = -5;
constexpr int32_t kSlideMeasureSliding = 30000;
constexpr int32_t kSlideMeasureStill = 1000;
constexpr int32_t kBrakeLooping = 45;
constexpr int32_t kBrake = 30;
constexpr int32_t kFilterBrake = -30;
constexpr int32_t kConeClose = -40;
constexpr int32_t kConeWide = 40;
constexpr int32_t kConeWideLater = 10;
constexpr int32_t kTooFastWhileSliding = 6;
// Pauses in hundredths: after any speech, after a damage or object remark, before a collision's
// remark, reversing, standing still; the near-end remark of the stopping lesson.
constexpr int32_t kPauseBase = 400;
constexpr int32_t kPauseStep = 100;
constexpr int32_t kRemarkPause = 100;
constexpr int32_t kCollisionDelay = 20;
constexpr int32_t kReverseTime = 500;
constexpr int32_t kIdleTime = 500;
constexpr int32_t kStoppingNearEnd = 200;
// Speeds (16.16): standing still, slow enough to be warned twice more.
constexpr int32_t kStillSpeed = 19659;
constexpr int32_t kFailingSlowSpeed = 4000;
// From this severity on a collision is a damage remark of level 2 or 3.
constexpr int32_t kHardCollision = 19660;
// The object kinds with a remark of their own.
constexpr int kKindMetal = 5;
constexpr int kKindHayBale = 8;
constexpr int kKindPlastic = 13;
constexpr int kKindRubber = 16;
// Surfaces: 0 and 15 are not road for the reverse remark; 20 to 29 are off the road.
constexpr int kNoSurface = 0;
constexpr int kNoRoadSurface = 15;
constexpr int kFirstOffRoad = 20;
constexpr int kLastOffRoad = 29;
constexpr int8_t kReverseGear = 7;
// The damage part left out of the damage-grew test.
constexpr int kUncountedPart = 12;
// Near the end: the last loop, the last cat's eyes of a single run.
constexpr int32_t kLastLoop = 4;
constexpr int32_t kNearEndCatsEyes = 20;
// The wrong-way remarks and the failing warnings.
constexpr int kWrongWayWavs = 5;
constexpr int kWrongWayBeforeFailing = 3;
constexpr int kFailingWavs = 11;
constexpr int kFailingFirstStage[2] = {0, 4};
constexpr int kFailingSecondStage[2] = {4, 7};
constexpr int kFailingPerStage = 2;
enum FailingStage
{
    FAILING_FIRST,
    FAILING_SECOND,
    FAILING_LAST
};
// The near-end remarks: a single run's, a looping lesson's, the last lap's, the stopping
// lesson's two.
constexpr int32_t kNearEndSingle = 83;
constexpr int32_t kNearEndLooping = 84;
constexpr int32_t kNearEndStopping = 85;
constexpr int32_t kLastLapRemark = 86;
// Offsets within the object and damage sets.
constexpr int32_t kObjectRubber = 77;
constexpr int32_t kObjectHayBale = 78;
constexpr int32_t kObjectMetal = 79;
constexpr int32_t kObjectPlastic = 80;
constexpr int32_t kReverseRemark = 55;
// Total marks: up to these give verdict 0, one of 1-3, one of 4-6; above, 7.
constexpr int32_t kPoorTotal = 40;
constexpr int32_t kFairTotal = 70;
constexpr int32_t kGoodTotal = 75;

// The channels and samples of the loaded lesson.
int32_t gnSpeechChannel = -1;
int32_t gnIntroChannel = -1;
int32_t gnSpeechBase = -1;
int32_t gnAdviceWavs = 0; // advice samples loaded from the base
int32_t gnIntroWave = -1;
int32_t gnExitBase = -1;
// The times (stage-timer hundredths) of the last speech and of the last damage or object remark.
int32_t gnLastSpeech = 0;
int32_t gnLastRemark = 0;
// The collision remark said once 20 hundredths have passed.
BOOL gboPending = FALSE;
int32_t gnPendingCategory = 0;
int32_t gnPendingOffset = 0;
int32_t gnPendingTime = 0;
// A collision has been remarked on; the crash state was seen on since.
BOOL gboCrash = FALSE;
BOOL gboCrashSeen = FALSE;
// Said once after the program starts.
BOOL gboNearEndSaid = FALSE;
// The reverse remark's time, noted by its first call after the program starts.
BOOL gboReverseNoted = FALSE;
int32_t gnReverseTime = 0;
// The standing-still timer.
BOOL gboIdleStarted = FALSE;
int32_t gnIdleStart = 0;
// The wrong-way remarks of a spell and whether the next is its first.
std::array<BOOL, kWrongWayWavs> gaboWrongWaySaid = {};
int gnWrongWayLeft = kWrongWayWavs;
BOOL gboWrongWayFirst = TRUE;
BOOL gboWrongWaySpell = FALSE;
// The failing warnings said, their stage and the warnings left in it.
std::array<BOOL, kFailingWavs> gaboFailingSaid = {};
int gnFailingStage = FAILING_FIRST;
int gnFailingLeft = kFailingPerStage;
int32_t gnDamageNoted = 0;
int32_t gxSeverity = 0;
int gnTickHits = 0;
// Test hooks.
SchoolSpeechCalls gCalls = {};
BOOL gboForcedBusy = FALSE;

int32_t Now()
{
    return StageTimer_GetHundredths(0);
}

bool StoppingLesson()
{
    return gnSchoolLevel == 0 && gnSchoolTask == 0;
}

int32_t Abs(int32_t n)
{
    return n == INT32_MIN ? INT32_MAX : std::abs(n);
}

// The speech's random draws come from a sequence of its own (the engine's generator with a state
// apart): many are made only when no one speaks, which depends on the sound device's clock, and
// the game's sequence must not. Started afresh as each lesson loads.
constexpr unsigned int kSpeechSeed = 1;
unsigned int guSpeechSeed = kSpeechSeed;
unsigned int guSpeechRand = kSpeechSeed;

// A random whole number below n (n above 0).
int32_t Below(int32_t n)
{
    return DkRandNext(&guSpeechRand) % n;
}

int32_t DamageSum()
{
    const DamageRecord& d = gaDamage[0];
    const int nParts = std::clamp(d.nNoOfParts, 0, DAMAGE_PARTS);
    int64_t nSum = 0;
    for (int i = 0; i < nParts; ++i)
        if (i != kUncountedPart)
            nSum += d.xDeformation[i];
    return static_cast<int32_t>(std::clamp<int64_t>(nSum, INT32_MIN, INT32_MAX));
}

void NoteDamage()
{
    gnDamageNoted = DamageSum();
}

// The effects percentage may have changed since the channel was opened.
void Play(int32_t nWave, int32_t nChannel)
{
    SoundMix_SetEffectChannelVolume(nChannel, SPEECH_VOLUME);
    DkPlayQSample(nWave, nChannel, 0);
}

const char* Root()
{
    const char* pszRoot = DkGetCDPath();
    return pszRoot != nullptr ? pszRoot : "";
}

// Loads one sample of the language folder. The path is kept apart from the shared formatting
// buffer, which the loader's own reports write into.
void LoadSample(const char* pszPart, const char* pszPrefix, int n)
{
    char szPath[DK_QWAVE_NAME_SIZE];
    std::snprintf(szPath, sizeof szPath, "%s%s%s%s%d.wav", Root(), SchoolSpeech_SetLanguage(),
                  pszPart, pszPrefix, n);
    DkLoadQSample(szPath, kSampleRate, kSampleBits, 0);
}

void LoadSet(const SpeechSet& set)
{
    for (int n = 0; n < set.nCount; ++n)
        LoadSample(set.pszFolder, set.pszPrefix, n);
}

int32_t OpenChannel()
{
    const int32_t nChannel = DkGetNumQChannels();
    DkOpenQChannel(nChannel);
    SoundMix_SetEffectChannelVolume(nChannel, SPEECH_VOLUME);
    return nChannel;
}

void InitWrongWay()
{
    gaboWrongWaySaid.fill(FALSE);
    gnWrongWayLeft = kWrongWayWavs;
    gboWrongWayFirst = TRUE;
}

// A new round of the failing warnings: every warning may be said again; the stage stays.
void InitFailing()
{
    gaboFailingSaid.fill(FALSE);
}

// Picks one not said yet of the samples [nFirst, nEnd) of a said list at random; -1 when all
// were said.
template <size_t N> int PickUnsaid(std::array<BOOL, N>& aboSaid, int nFirst, int nEnd)
{
    int nLeft = 0;
    for (int i = nFirst; i < nEnd; ++i)
        nLeft += aboSaid[i] ? 0 : 1;
    if (nLeft == 0)
        return -1;
    int nPick = Below(nLeft);
    for (int i = nFirst; i < nEnd; ++i)
        if (!aboSaid[i] && nPick-- == 0)
        {
            aboSaid[i] = TRUE;
            return i;
        }
    return -1;
}

bool AllWheelsOn(int nFirst, int nLast)
{
    const CarMechanics& m = gaCarMechanics[0];
    for (int w = 0; w < CAR_WHEELS; ++w)
        if (m.WheelSurface[w] < nFirst || m.WheelSurface[w] > nLast)
            return false;
    return true;
}

int32_t SlideMeasure()
{
    const CarBody& b = gaCarBody[0];
    return Abs(FfVecDot(&b.OrientRow2, &b.Velocity));
}

// The collision's remark from its severity, made pending.
void NoteCollision()
{
    DkLog("KERASH!!!\n");
    int32_t nCategory = SPEECH_DAMAGE_1;
    int32_t nOffset = 0;
    const char* pszText = nullptr;
    if (gxSeverity < kHardCollision)
    {
        const int nKind = Below(2) == 0 ? Coll_GetLastHitKind() : 0;
        switch (nKind)
        {
            case kKindMetal:
                pszText = "METAL collision\n";
                nCategory = SPEECH_OBJECT;
                nOffset = kObjectMetal;
                break;
            case kKindHayBale:
                pszText = "HAY_BALE collision\n";
                nCategory = SPEECH_OBJECT;
                nOffset = kObjectHayBale;
                break;
            case kKindPlastic:
                pszText = "PLASTIC collision\n";
                nCategory = SPEECH_OBJECT;
                nOffset = kObjectPlastic + Below(3);
                break;
            case kKindRubber:
                pszText = "RUBBER collision\n";
                nCategory = SPEECH_OBJECT;
                nOffset = kObjectRubber;
                break;
            default:
                pszText = "RSPS_DAMAGE_1 collision\n";
                nCategory = SPEECH_DAMAGE_1;
                nOffset = kFirstOffset[SPEECH_DAMAGE_1] + Below(5);
                break;
        }
    }
    else if (gaCarBody[0].Rolling == 0)
    {
        pszText = "RSPS_DAMAGE_2 collision\n";
        nCategory = SPEECH_DAMAGE_2;
        nOffset = kFirstOffset[SPEECH_DAMAGE_2] + Below(3);
    }
    else
    {
        pszText = "RSPS_DAMAGE_3 collision\n";
        nCategory = SPEECH_DAMAGE_3;
        nOffset = kFirstOffset[SPEECH_DAMAGE_3] + Below(2);
    }
    DkLog(pszText);
    gboCrash = TRUE;
    gboPending = TRUE;
    gnPendingCategory = nCategory;
    gnPendingOffset = nOffset;
    gnPendingTime = Now();
}

// Near the end of the lesson, once after the program starts.
BOOL NearEndRemark()
{
    if (gboNearEndSaid)
        return FALSE;
    int32_t nOffset = -1;
    if (StoppingLesson())
    {
        if (Now() > kStoppingNearEnd)
            nOffset = kNearEndStopping + Below(2);
    }
    else if (gboSchoolLooping)
    {
        if (School_GetLoopNumber() >= kLastLoop)
            nOffset = kNearEndLooping;
    }
    else if (gnNumCatsEyes - gaCatsEyeHead[0] < kNearEndCatsEyes)
        nOffset = kNearEndSingle;
    if (nOffset < 0)
        return FALSE;
    SchoolSpeech_Say(SPEECH_NEAR_END, SPEECH_TOO_MUCH, nOffset);
    gboNearEndSaid = TRUE;
    return TRUE;
}
} // namespace

const char* SchoolSpeech_SetLanguage(void)
{
    const int nLanguage = GameData_GetByte(GD_LANGUAGE) & 7;
    // A language the school has no folder for speaks English.
    return kLanguageFolders[nLanguage < static_cast<int>(std::size(kLanguageFolders)) ? nLanguage
                                                                                      : 0];
}

void SchoolSpeech_LoadIntroExit(void)
{
    ++gCalls.nLoadIntroExit;
    guSpeechRand = guSpeechSeed;
    // A lesson loads its introduction first and its advice only when it gives any: until then
    // the last lesson's advice samples are gone with its stage.
    gnAdviceWavs = 0;
    gnSpeechBase = -1;
    gnSpeechChannel = -1;
    gnIntroChannel = OpenChannel();
    const int nFolder = std::min<int>(gnSchoolTask, kIntroFolders - 1);
    gnIntroWave = DkGetNumQSamples();
    char szFolder[16];
    std::snprintf(szFolder, sizeof szFolder, "intro%d", nFolder);
    LoadSample(szFolder, "\\", Below(kIntroVariants[nFolder]));
    DkLog(DkFormatString("total wavs loaded: %d", DkGetNumQSamples()));
    gnExitBase = DkGetNumQSamples();
    LoadSet({"exit", "\\", SPEECH_EXIT_WAVS});
}

void SchoolSpeech_LoadAdvice(void)
{
    ++gCalls.nLoadAdvice;
    gnSpeechChannel = OpenChannel();
    gnSpeechBase = DkGetNumQSamples();
    for (const SpeechGroup& group : kAdviceGroups)
    {
        if (group.boLoopingOnly && !gboSchoolLooping)
            continue;
        DkLog(DkFormatString(group.pszLog, DkGetNumQSamples()));
        for (int s = 0; s < group.nSets; ++s)
            LoadSet(group.aSets[s]);
    }
    gnAdviceWavs = DkGetNumQSamples() - gnSpeechBase;
    DkLog(DkFormatString("TOTAL WAVS NOW LOADED: %d", DkGetNumQSamples()));
    DkLog(DkFormatString("Offset for Task Specific: %d", DkGetNumQSamples()));
    if (StoppingLesson())
        LoadSet(kTaskSet);
    for (int32_t nOffset : kFirstOffset)
        DkLog(DkFormatString("Offset: %d", nOffset));
    gnLastSpeech = gnLastRemark = 0;
    gboPending = FALSE;
    InitWrongWay();
    InitFailing();
}

void SchoolSpeech_PlayIntro(void)
{
    if (gnIntroWave >= 0 && gnIntroChannel >= 0)
        Play(gnIntroWave, gnIntroChannel);
}

int32_t SchoolSpeech_GetChannel(void)
{
    return gnIntroChannel;
}

void SchoolSpeech_SayTotalMark(void)
{
    int32_t nTotal = 0;
    for (int i = 0; i < 4; ++i)
    {
        const uint8_t uMarks =
            GameData_GetByte(static_cast<int>(offsetof(GameData, aSchoolMarks)) + i);
        nTotal += (uMarks & 15) + (uMarks >> 4);
    }
    DkLog(DkFormatString("RS\t\t\t\ttotal mark for the rally school : %d", nTotal));
    int32_t nWav = 7;
    if (nTotal <= kPoorTotal)
        nWav = 0;
    else if (nTotal <= kFairTotal)
        nWav = 1 + Below(3);
    else if (nTotal <= kGoodTotal)
        nWav = 4 + Below(3);
    // The lessons that give no advice have no speech channel: their verdict takes the intro's.
    const int32_t nChannel = gnSpeechChannel >= 0 ? gnSpeechChannel : gnIntroChannel;
    if (gnExitBase >= 0 && nChannel >= 0)
        Play(gnExitBase + nWav, nChannel);
}

void SchoolSpeech_ChooseAdvice(const int32_t* paDeviation)
{
    ++gCalls.nChooseAdvice;
    if (paDeviation == nullptr)
        return;
    std::copy(paDeviation, paDeviation + 7, gCalls.anLastDeviation);
    if (SchoolSpeech_IsBusy() || SchoolSpeech_TooSoon())
        return;
    int32_t a[7];
    std::copy(paDeviation, paDeviation + 7, a);
    int32_t& nSpeed = a[0];
    int32_t& nHeading = a[1];
    int32_t& nSlide = a[2];
    int32_t& nDistance = a[3];
    int32_t& nBrake = a[4];
    int32_t& nHandbrake = a[5];
    const int32_t nCone = a[6];
    const int32_t nMeasure = SlideMeasure();
    int32_t anVerdict[kDrivingCategories] = {};

    anVerdict[SPEECH_SPEED] = nSpeed > kSpeedFast   ? SPEECH_TOO_MUCH
                              : nSpeed < kSpeedSlow ? SPEECH_TOO_LITTLE
                                                    : SPEECH_CORRECT;
    if (gboSchoolLooping)
    {
        anVerdict[SPEECH_DIRECTION] = SPEECH_NO_VERDICT;
        nHeading = 0;
    }
    else
    {
        const int32_t nLimit = gnSchoolTask == 0 ? kHeadingFirstTask : kHeading;
        anVerdict[SPEECH_DIRECTION] =
            nHeading < -nLimit || nHeading > nLimit ? SPEECH_TOO_MUCH : SPEECH_CORRECT;
    }
    nHeading /= kHeadingScale;
    if (gboSchoolLooping)
    {
        anVerdict[SPEECH_POSITION] = SPEECH_NO_VERDICT;
        nDistance = 0;
    }
    else
        anVerdict[SPEECH_POSITION] =
            Abs(nDistance) <= kPositionClose ? SPEECH_CORRECT : SPEECH_NO_VERDICT;
    if (nSlide < -kSlide && nSpeed > kSlideMoving)
        anVerdict[SPEECH_SLIDING] = SPEECH_TOO_LITTLE;
    else if (nSlide > kSlide)
        anVerdict[SPEECH_SLIDING] = SPEECH_TOO_MUCH;
    else if (nMeasure > kSlideMeasureSliding && nSlide >= -kSlide)
        anVerdict[SPEECH_SLIDING] = SPEECH_CORRECT;
    else
    {
        anVerdict[SPEECH_SLIDING] = SPEECH_NO_VERDICT;
        nSlide = 0;
    }
    const int32_t nBrakeLimit = gboSchoolLooping ? kBrakeLooping : kBrake;
    if (nBrake > nBrakeLimit && nSpeed < 0)
        anVerdict[SPEECH_BRAKE] = SPEECH_TOO_MUCH;
    else if (nBrake < -nBrakeLimit && nSpeed < 0)
        anVerdict[SPEECH_BRAKE] = SPEECH_TOO_LITTLE;
    else if (nBrake > -nBrakeLimit && nBrake < nBrakeLimit)
        anVerdict[SPEECH_BRAKE] = SPEECH_CORRECT;
    else
    {
        anVerdict[SPEECH_BRAKE] = SPEECH_NO_VERDICT;
        nBrake = 0;
    }
    if (nHandbrake > nBrakeLimit)
        anVerdict[SPEECH_HANDBRAKE] = SPEECH_TOO_MUCH;
    else if (nHandbrake < -nBrakeLimit)
        anVerdict[SPEECH_HANDBRAKE] = SPEECH_TOO_LITTLE;
    else if (nHandbrake > -nBrakeLimit && nHandbrake < nBrakeLimit)
        anVerdict[SPEECH_HANDBRAKE] = SPEECH_CORRECT;
    else
    {
        anVerdict[SPEECH_HANDBRAKE] = SPEECH_NO_VERDICT;
        nHandbrake = 0;
    }

    SchoolSpeech_FilterAdvice(a);

    int nCategory = SPEECH_SPEED;
    int32_t nLargest = 0;
    for (int c = 0; c < kDrivingCategories; ++c)
    {
        const int32_t nValue = Abs(a[c]);
        DkLog(DkFormatString("%d", nValue));
        if (nValue > nLargest)
        {
            nLargest = nValue;
            nCategory = c;
        }
    }

    if (gboSchoolLooping && Abs(nCone) >= nLargest)
    {
        const int32_t nWide = gnSchoolTask == 1 && gnSchoolLevel > 0 ? kConeWideLater : kConeWide;
        if (nCone < kConeClose)
        {
            SchoolSpeech_Say(SPEECH_CLOSE_TO_CONE, SPEECH_TOO_MUCH,
                             kFirstOffset[SPEECH_CLOSE_TO_CONE]);
            return;
        }
        if (nCone > nWide)
        {
            SchoolSpeech_Say(SPEECH_WIDE_OF_CONE, SPEECH_TOO_MUCH,
                             kFirstOffset[SPEECH_WIDE_OF_CONE] + Below(3));
            return;
        }
    }

    const int32_t nVerdict = anVerdict[nCategory];
    const int nVariant = kFirstVariant[nCategory] + nVerdict;
    int32_t nShift = 0;
    if (nCategory == SPEECH_SPEED && nVerdict == SPEECH_TOO_MUCH && nMeasure != 0)
        nShift = kTooFastWhileSliding;
    else if (nVariant >= 0 && nVariant < kVariants)
        nShift = Below(kVariantWavs[nVariant]);
    if (nVerdict != SPEECH_NO_VERDICT)
        SchoolSpeech_Say(nCategory, nVerdict, VariantOffset(nVariant) + nShift);
    DkLog(DkFormatString("RS           line is %d, rand shift is %d", nVariant, nShift));
}

void SchoolSpeech_FilterAdvice(int32_t* paDeviation)
{
    int32_t* a = paDeviation;
    const CarMechanics& m = gaCarMechanics[0];
    if (a[5] < kFilterBrake && m.InputHandbrake != 0)
        a[5] = 0;
    if (a[2] < -kSlide && SlideMeasure() < kSlideMeasureStill)
        a[2] = 0;
    // Reversing by the brake pedal: holding the brake drives, and the accelerator brakes.
    if (m.InputSwap != 0)
        return;
    if (a[4] < kFilterBrake && m.InputBrake != 0)
        a[4] = 0;
    if (a[0] < kSpeedSlow && m.InputAccel != 0)
        a[0] = 0;
}

void SchoolSpeech_Update(void)
{
    ++gCalls.nUpdate;
    gnTickHits = Coll_GetHitCount();
    const BOOL boSaid = SchoolSpeech_OnCollision();
    if (SchoolSpeech_IsBusy() || SchoolSpeech_TooSoon() || boSaid)
        return;
    if (SchoolSpeech_ReverseRemark())
        return;
    SchoolSpeech_IdleRemark(Now(), FALSE);
}

BOOL SchoolSpeech_OnCollision(void)
{
    // Asked first, so that damage taken while someone speaks is noted before it is looked at.
    const BOOL boBusy = SchoolSpeech_IsBusy();
    if (gboPending && !boBusy)
    {
        if (Now() - gnPendingTime <= kCollisionDelay)
            return FALSE;
        gboPending = FALSE;
        SchoolSpeech_Say(gnPendingCategory, SPEECH_TOO_MUCH, gnPendingOffset);
        return TRUE;
    }
    if (SchoolSpeech_RemarkTooSoon())
        return FALSE;
    if (gboCrash)
    {
        if (gaCarBody[0].Rolling != 0)
            gboCrashSeen = TRUE;
        else
        {
            gboCrash = FALSE;
            if (gboCrashSeen)
            {
                gboCrashSeen = FALSE;
                SchoolSpeech_Say(SPEECH_AFTER_CRASH, SPEECH_TOO_MUCH,
                                 kFirstOffset[SPEECH_AFTER_CRASH] + Below(3));
                return TRUE;
            }
        }
    }
    if ((SchoolSpeech_DamageGrew() || gnTickHits > 0) && !gboCrash)
    {
        NoteCollision();
        return FALSE;
    }
    if (boBusy)
        return FALSE;
    BOOL boSaid = FALSE;
    if (!gboSchoolLooping && !SchoolSpeech_TooSoon() && !gboCrash &&
        AllWheelsOn(kFirstOffRoad, kLastOffRoad))
    {
        SchoolSpeech_Say(SPEECH_POSITION, SPEECH_TOO_MUCH, kFirstOffset[SPEECH_POSITION]);
        boSaid = TRUE;
    }
    if (NearEndRemark())
        boSaid = TRUE;
    if (School_IsWrongWay())
    {
        if (!gboSchoolFinalApproach && !SchoolSpeech_TooSoon() && !boSaid)
        {
            gboWrongWaySpell = TRUE;
            SchoolSpeech_WrongWay();
            boSaid = TRUE;
        }
    }
    else if (gboWrongWaySpell)
    {
        gboWrongWaySpell = FALSE;
        InitWrongWay();
    }
    return boSaid;
}

BOOL SchoolSpeech_ReverseRemark(void)
{
    if (!gboReverseNoted)
    {
        gboReverseNoted = TRUE;
        gnReverseTime = Now();
        return FALSE;
    }
    const CarMechanics& m = gaCarMechanics[0];
    bool boOnRoad = true;
    for (int w = 0; w < CAR_WHEELS; ++w)
        if (m.WheelSurface[w] == kNoSurface || m.WheelSurface[w] == kNoRoadSurface)
            boOnRoad = false;
    if (Now() - gnReverseTime <= kReverseTime || !boOnRoad || m.Gear != kReverseGear)
        return FALSE;
    SchoolSpeech_Say(SPEECH_DAMAGE_1, SPEECH_TOO_MUCH, kReverseRemark);
    gnReverseTime = Now();
    return TRUE;
}

void SchoolSpeech_IdleRemark(int32_t nElapsed, BOOL boReset)
{
    ++gCalls.nIdleRemark;
    gCalls.nLastIdleElapsed = nElapsed;
    gCalls.nMaxIdleElapsed = std::max(gCalls.nMaxIdleElapsed, nElapsed);
    gCalls.boLastIdleReset = boReset;
    if (gaCarBody[0].Speed > kStillSpeed)
    {
        gboIdleStarted = FALSE;
        return;
    }
    if (!gboIdleStarted || boReset)
    {
        gnIdleStart = nElapsed;
        gboIdleStarted = TRUE;
    }
    if (nElapsed - gnIdleStart > kIdleTime)
    {
        SchoolSpeech_Say(SPEECH_SNIPER, SPEECH_TOO_MUCH, kFirstOffset[SPEECH_SNIPER] + Below(5));
        gboIdleStarted = FALSE;
    }
}

void SchoolSpeech_SayLastLap(void)
{
    ++gCalls.nSayLastLap;
    SchoolSpeech_Say(SPEECH_NEAR_END, SPEECH_TOO_MUCH, kLastLapRemark);
}

void SchoolSpeech_SayFailedRemark(void)
{
    ++gCalls.nSayFailedRemark;
    SchoolSpeech_Say(SPEECH_OBJECT, SPEECH_TOO_MUCH, kObjectPlastic + Below(3));
}

void SchoolSpeech_WrongWay(void)
{
    if (gboWrongWayFirst)
    {
        gboWrongWayFirst = FALSE;
        InitFailing();
    }
    if (gnWrongWayLeft <= kWrongWayBeforeFailing)
    {
        SchoolSpeech_Failing();
        return;
    }
    const int nRandom = Below(gnWrongWayLeft);
    int nWav = -1;
    for (int i = 0, n = nRandom; i < kWrongWayWavs && nWav < 0; ++i)
        if (!gaboWrongWaySaid[i] && n-- == 0)
            nWav = i;
    if (nWav < 0)
        return;
    gaboWrongWaySaid[nWav] = TRUE;
    --gnWrongWayLeft;
    DkLog(DkFormatString("random %d, wavs left %d", nRandom, gnWrongWayLeft));
    SchoolSpeech_Say(SPEECH_DIRECTION, SPEECH_TOO_MUCH, kFirstOffset[SPEECH_DIRECTION] + nWav);
}

void SchoolSpeech_Failing(void)
{
    if (gnFailingStage == FAILING_LAST)
    {
        gboSchoolFailed = TRUE;
        School_StopRecording();
        School_EndRun();
        return;
    }
    const int* pRange = gnFailingStage == FAILING_FIRST ? kFailingFirstStage : kFailingSecondStage;
    // A car that has all but stopped may hear the last two warnings of the stage again.
    if (gnFailingStage == FAILING_SECOND && gaCarBody[0].Speed <= kFailingSlowSpeed)
        gaboFailingSaid[5] = gaboFailingSaid[6] = FALSE;
    const int nWav = PickUnsaid(gaboFailingSaid, pRange[0], pRange[1]);
    if (nWav >= 0)
        SchoolSpeech_Say(SPEECH_FAILED, SPEECH_TOO_MUCH, kFirstOffset[SPEECH_FAILED] + nWav);
    if (--gnFailingLeft > 0)
        return;
    gnFailingLeft = kFailingPerStage;
    if (++gnFailingStage == FAILING_LAST)
        gboSchoolTimePenalty = TRUE;
}

void SchoolSpeech_ClearFailingStage(void)
{
    ++gCalls.nClearFailingStage;
    gnFailingStage = FAILING_FIRST;
    gnFailingLeft = kFailingPerStage;
}

void SchoolSpeech_Say(int32_t nCategory, int32_t nVerdict, int32_t nOffset)
{
    const int32_t nWave = gnSpeechBase + nOffset;
    if (nCategory >= 0 && nCategory < SPEECH_CATEGORIES)
        DkDebugOutput(DkFormatString("SAYING - %s, type %d, wav being played %d",
                                     kCategoryName[nCategory], nVerdict, nWave));
    // Only samples this lesson loaded: the cone sets are not there on a single run, nor any
    // advice in the lessons that give none.
    if (gnSpeechBase >= 0 && gnSpeechChannel >= 0 && nOffset >= 0 && nOffset < gnAdviceWavs)
        Play(nWave, gnSpeechChannel);
    gnLastSpeech = Now();
    if ((nCategory >= SPEECH_DAMAGE_1 && nCategory <= SPEECH_OBJECT) ||
        (nCategory == SPEECH_POSITION && nVerdict == SPEECH_TOO_MUCH))
        gnLastRemark = gnLastSpeech;
    NoteDamage();
}

BOOL SchoolSpeech_IsBusy(void)
{
    const BOOL boBusy = gboForcedBusy || DkIsQChannelPlaying(CoDriver_GetChannel()) ||
                        DkIsQChannelPlaying(gnIntroChannel) || DkIsQChannelPlaying(gnSpeechChannel);
    // Damage taken while someone speaks is never remarked on.
    if (boBusy)
        NoteDamage();
    return boBusy;
}

BOOL SchoolSpeech_TooSoon(void)
{
    return Now() - gnLastSpeech < kPauseBase + kPauseStep * Below(5) ? TRUE : FALSE;
}

BOOL SchoolSpeech_RemarkTooSoon(void)
{
    return Now() - gnLastRemark < kRemarkPause * (1 + Below(2)) ? TRUE : FALSE;
}

BOOL SchoolSpeech_DamageGrew(void)
{
    return DamageSum() > gnDamageNoted ? TRUE : FALSE;
}

BOOL School_IsWrongWay(void)
{
    if (gboSchoolLooping)
        return School_IsLoopWrongWay();
    return CatsEye_IsWrongWay(0);
}

void SchoolSpeech_SetCollisionSeverity(int32_t xSeverity)
{
    gxSeverity = xSeverity;
}

const SchoolSpeechCalls& SchoolSpeech_GetCallsForTests(void)
{
    return gCalls;
}

void SchoolSpeech_SetBusyForTests(BOOL boBusy)
{
    gboForcedBusy = boBusy;
}

int32_t SchoolSpeech_GetLastSeverityForTests(void)
{
    return gxSeverity;
}

int32_t SchoolSpeech_GetSpeechChannelForTests(void)
{
    return gnSpeechChannel;
}

int32_t SchoolSpeech_GetSpeechBaseForTests(void)
{
    return gnSpeechBase;
}

int32_t SchoolSpeech_GetExitBaseForTests(void)
{
    return gnExitBase;
}

int32_t SchoolSpeech_GetFailingStageForTests(void)
{
    return gnFailingStage;
}

void SchoolSpeech_ResetForTests(void)
{
    guSpeechSeed = guSpeechRand = kSpeechSeed;
    gnSpeechChannel = gnIntroChannel = -1;
    gnSpeechBase = gnIntroWave = gnExitBase = -1;
    gnAdviceWavs = 0;
    gnLastSpeech = gnLastRemark = 0;
    gboPending = FALSE;
    gnPendingCategory = gnPendingOffset = gnPendingTime = 0;
    gboCrash = gboCrashSeen = FALSE;
    gboNearEndSaid = FALSE;
    gboReverseNoted = FALSE;
    gnReverseTime = 0;
    gboIdleStarted = FALSE;
    gnIdleStart = 0;
    InitWrongWay();
    gboWrongWaySpell = FALSE;
    InitFailing();
    gnFailingStage = FAILING_FIRST;
    gnFailingLeft = kFailingPerStage;
    gnDamageNoted = 0;
    gxSeverity = 0;
    gnTickHits = 0;
    gCalls = SchoolSpeechCalls{};
    gboForcedBusy = FALSE;
}

void SchoolSpeech_SeedForTests(unsigned int uSeed)
{
    guSpeechSeed = guSpeechRand = uSeed;
}
