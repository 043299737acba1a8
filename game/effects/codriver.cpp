#include "game/effects/codriver.h"

#include <atomic>
#include <string>

#include "engine/common/destruct.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/gamedata.h"
#include "game/data/soundvol.h"
#include "game/effects/soundmix.h"
#include "game/hud/osd.h"
#include "game/hud/schoolspeech.h"
#include "game/vehicle/carmodel.h"

const char* const gaSpeechFolders[SPEECH_FOLDERS] = {
    "sounds\\speech\\english\\", "sounds\\speech\\french\\",  "sounds\\speech\\german\\",
    "sounds\\speech\\spanish\\", "sounds\\speech\\italian\\", "sounds\\speech\\helium\\"};

const char* CoDriver_GetSpeechFolder(void)
{
    if (GameData_IsOptionSet(OPTION_HELIUM_VOICE_A) || GameData_IsOptionSet(OPTION_HELIUM_VOICE_B))
        return gaSpeechFolders[SPEECH_FOLDER_HELIUM];
    const int nLanguage = GameData_GetByte(GD_LANGUAGE) & 7;
    return gaSpeechFolders[nLanguage < SPEECH_FOLDER_HELIUM ? nLanguage : 0];
}

namespace
{

constexpr const char* kSampleFiles[CODRIVER_SAMPLES] = {
    "CAUTION.WAV",  "CARE.WAV",     "LONG.WAV",     "1.WAV",       "2.WAV",        "3.WAV",
    "4.WAV",        "5.WAV",        "SQUARE.WAV",   "HAIRPIN.WAV", "TIGHTHAI.WAV", "RIGHT.WAV",
    "LEFT.WAV",     "OVERCRES.WAV", "OVERJUMP.WAV", "OVERBR.WAV",  "UNDERBR.WAV",  "OVERFIN.WAV",
    "OVERBUMP.WAV", "TIGHTENS.WAV", "OPENS.WAV",    "DONTCUT.WAV", "ROCKS.WAV",    "CONES.WAV",
    "BAILS.WAV",    "TREES.WAV",    "TREE.WAV",     "GATE.WAV",    "THRUGATE.WAV", "POST.WAV",
    "FENCE.WAV",    "WALL.WAV",     "DITCH.WAV",    "BANK.WAV",    "TYRES.WAV",    "WATERSP.WAV",
    "LOGS.WAV",     "HOLEINS.WAV",  "HOLEOUT.WAV",  "INTO.WAV"};
constexpr int kSampleRate = 11025;
constexpr int kSampleBits = 16;

constexpr GameOption kMirrorMode = {37, 5};
constexpr int kSchoolSpeechMode = 2;

// The parts of a call word in the order they are spoken: the field, the values that name a
// word, and the sample of value v (v + offset).
struct CallPart
{
    int nShift;
    uint32_t uMask; // of the field, after the shift
    uint32_t uHighest;
    int nOffset;
};
enum
{
    PART_WARNING,
    PART_LONG,
    PART_SEVERITY,
    PART_DIRECTION,
    PART_MODIFIER,
    PART_SHAPE,
    PART_DONT_CUT,
    PART_HAZARD,
    PARTS
};
constexpr CallPart kParts[PARTS] = {
    {0, 3, 3, -1}, {2, 1, 1, 1},   {3, 15, 8, 2},  {7, 3, 2, 10},
    {9, 7, 7, 12}, {12, 3, 3, 18}, {14, 1, 1, 20}, {15, 31, 18, 21},
};
// Bits 20 and up name nothing; a call word keeps only the parts.
constexpr uint32_t kCallBits = (1u << 20) - 1;
constexpr uint32_t kDirectionRight = 1;
constexpr uint32_t kDirectionLeft = 2;
// A view's arrow: right arrows 0-8, left 9-17, by the severity.
constexpr int kArrowsPerSide = 9;
constexpr int kPlayers = 2;

uint32_t Field(uint32_t uCall, int nPart)
{
    return uCall >> kParts[nPart].nShift & kParts[nPart].uMask;
}

// The module's state. The channel, the first sample and the counts are read by the main thread
// too; the queue, the severity and the into mark are the tick's alone.
std::atomic<int> gboInitialised{FALSE};
std::atomic<int> gnChannel{-1};
std::atomic<int> gnFirstSample{-1};
uint32_t gauQueue[CODRIVER_QUEUE] = {};
int gnWrite = 0;
int gnRead = 0;
uint32_t guSeverity = 0; // of the call being spoken, for its arrow
bool gboIntoSpoken = false;

std::atomic<int> gnQueuedCalls{0};
std::atomic<int32_t> gnLastCall{0};
std::atomic<int> gnLastPlayer{0};
std::atomic<int> gnLoadCalls{0};
std::atomic<int> gnMuteCalls{0};
std::atomic<int> gnUnmuteCalls{0};

int Waiting()
{
    return (gnWrite - gnRead + CODRIVER_QUEUE) % CODRIVER_QUEUE;
}

// The arrow of a severity and a direction; -1 for values that name none.
int Arrow(uint32_t uSeverity, uint32_t uDirection)
{
    if (uSeverity > kParts[PART_SEVERITY].uHighest || uDirection < kDirectionRight ||
        uDirection > kDirectionLeft)
        return -1;
    return static_cast<int>(uSeverity + kArrowsPerSide * (uDirection - 1));
}

// A new arrow in the player's view: its first arrow cleared first when asked (and when it has
// one), then the new arrow after what is left; with two still there the older goes.
void ShowArrow(int nPlayer, int nArrow, bool boClearFirst)
{
    if (nPlayer < 0 || nPlayer >= kPlayers || nArrow < 0)
        return;
    int s0 = OSD_NO_ICON, s1 = OSD_NO_ICON, n = 0;
    Osd_GetCoDriverIcons(nPlayer, &s0, &s1, &n);
    if (boClearFirst && n != 0)
    {
        Osd_ClearMessageSlot(s0, nPlayer);
        Osd_GetCoDriverIcons(nPlayer, &s0, &s1, &n);
    }
    if (n == 0)
        Osd_SetCoDriverIcons(nPlayer, nArrow, OSD_NO_ICON, 1);
    else if (n == 1)
        Osd_SetCoDriverIcons(nPlayer, s0, nArrow, 2);
    else
    {
        Osd_ClearMessageSlot(s0, nPlayer);
        Osd_SetCoDriverIcons(nPlayer, s1, nArrow, 2);
    }
}

void Speak(int nSample)
{
    const int nChannel = gnChannel.load();
    CoDriver_PlaySample(gnFirstSample.load() + nSample, nChannel, 0);
    SoundMix_SetEffectChannelVolume(nChannel, CODRIVER_VOLUME);
}

// Clears the call's first part and gives its sample; a part whose value names no word is
// cleared unspoken and the next one taken. -1 once nothing is left.
int TakePart(uint32_t& uCall)
{
    for (int nPart = 0; nPart < PARTS; ++nPart)
    {
        const uint32_t v = Field(uCall, nPart);
        if (v == 0)
            continue;
        uCall &= ~(kParts[nPart].uMask << kParts[nPart].nShift);
        if (v > kParts[nPart].uHighest)
            continue;
        if (nPart == PART_SEVERITY)
            guSeverity = v;
        else if (nPart == PART_DIRECTION)
        {
            ShowArrow(0, Arrow(guSeverity, v), !gboIntoSpoken);
            gboIntoSpoken = false;
        }
        return static_cast<int>(v) + kParts[nPart].nOffset;
    }
    return -1;
}

bool NamesSeverity(uint32_t uCall)
{
    const uint32_t v = Field(uCall, PART_SEVERITY);
    return v != 0 && v <= kParts[PART_SEVERITY].uHighest;
}

} // namespace

void CoDriver_LoadSamples(void)
{
    ++gnLoadCalls;
    gboInitialised = FALSE;
    gnFirstSample = -1;
    const int nChannel = DkGetNumQChannels();
    DkOpenQChannel(nChannel);
    gnChannel = nChannel;
    SoundMix_SetEffectChannelVolume(nChannel, CODRIVER_VOLUME);
    if (IsTwoPlayerGame())
        return;
    const int nFirst = DkGetNumQSamples();
    const std::string folder = std::string(DkGetCDPath() != nullptr ? DkGetCDPath() : "") +
                               CoDriver_GetSpeechFolder() + "codriver\\";
    for (const char* pszFile : kSampleFiles)
        DkLoadQSample((folder + pszFile).c_str(), kSampleRate, kSampleBits, 0);
    gnFirstSample = nFirst;
    CoDriver_Init();
}

void CoDriver_Init(void)
{
    if (gboInitialised.load())
        DKREPORT("CoDriver_Init() : Already inited");
    gnRead = gnWrite = 0;
    guSeverity = 0;
    gboIntoSpoken = false;
    for (int p = 0; p < kPlayers; ++p)
        Osd_SetCoDriverIcons(p, OSD_NO_ICON, OSD_NO_ICON, 0);
    DkAddDestructor(CoDriver_Destroy, "CoDriver_Destroy");
    gboInitialised = TRUE;
}

BOOL CoDriver_Destroy(void)
{
    gboInitialised = FALSE;
    return TRUE;
}

void CoDriver_QueueCall(int32_t nCall, int nCar)
{
    ++gnQueuedCalls;
    gnLastCall = nCall;
    gnLastPlayer = nCar;
    uint32_t uCall = static_cast<uint32_t>(nCall) & kCallBits;
    const uint32_t uDirection = Field(uCall, PART_DIRECTION);
    if (GameData_IsOptionSet(kMirrorMode) &&
        (uDirection == kDirectionRight || uDirection == kDirectionLeft))
        uCall ^= (kDirectionRight | kDirectionLeft) << kParts[PART_DIRECTION].nShift;

    if (IsTwoPlayerGame())
    {
        const uint32_t d = Field(uCall, PART_DIRECTION);
        if (d != 0)
            ShowArrow(nCar, Arrow(Field(uCall, PART_SEVERITY), d), true);
        return;
    }
    if (gnNumMechCars != 1 && nCar != 0)
        return;
    if (Waiting() == CODRIVER_QUEUE - 1)
    {
        DkLog(DkFormatString("CoDriver_QueueCall() : %d calls waiting, call %d dropped",
                             CODRIVER_QUEUE - 1, nCall));
        return;
    }
    gauQueue[gnWrite] = uCall;
    gnWrite = (gnWrite + 1) % CODRIVER_QUEUE;
}

void CoDriver_Update(void)
{
    const int nChannel = gnChannel.load();
    if (!gboInitialised.load() || nChannel < 0)
        return;
    if (GameData_IsOptionSet(OPTION_CODRIVER_ALTERNATIVE_RATE))
        DkSetQChannelFrequency(nChannel, CODRIVER_ALTERNATIVE_RATE);
    if (GameData_IsRallySchool() && DkIsQChannelPlaying(SchoolSpeech_GetChannel()))
        return;
    if (DkIsQChannelPlaying(nChannel) || gnRead == gnWrite)
        return;
    // One sample a tick at most: a call's last part is spoken, and only on a later tick, its
    // channel idle again, does the queue move on.
    uint32_t& uCall = gauQueue[gnRead];
    if (uCall != 0)
    {
        const int nSample = TakePart(uCall);
        if (nSample >= 0)
        {
            Speak(nSample);
            return;
        }
    }
    gnRead = (gnRead + 1) % CODRIVER_QUEUE;
    if (gnRead != gnWrite && NamesSeverity(gauQueue[gnRead]))
    {
        gboIntoSpoken = true;
        Speak(CODRIVER_SAMPLE_INTO);
    }
}

void CoDriver_Mute(void)
{
    ++gnMuteCalls;
    const int nChannel = gnChannel.load();
    if (nChannel >= 0)
        SoundMix_SetEffectChannelVolume(nChannel, 0);
}

void CoDriver_Unmute(void)
{
    ++gnUnmuteCalls;
    const int nChannel = gnChannel.load();
    if (nChannel >= 0)
        SoundMix_SetEffectChannelVolume(nChannel, CODRIVER_VOLUME);
}

int CoDriver_GetChannel(void)
{
    return gnChannel.load();
}

int CoDriver_GetFirstSample(void)
{
    return gnFirstSample.load();
}

void CoDriver_PlaySample(int nWave, int nChannel, int nFlags)
{
    if (GameData_IsRallySchool() && CoDriver_GetSchoolSpeechMode() != kSchoolSpeechMode)
        return;
    DkPlayQSample(nWave, nChannel, nFlags);
}

int CoDriver_GetSchoolSpeechMode(void)
{
    return GameData_GetByte(GD_SCHOOL_SELECTION) & 7;
}

int CoDriver_GetQueuedCallsForTests(void)
{
    return gnQueuedCalls.load();
}

CoDriverCall CoDriver_GetLastCallForTests(void)
{
    return {gnLastCall.load(), gnLastPlayer.load()};
}

int CoDriver_GetWaitingCallsForTests(void)
{
    return Waiting();
}

int CoDriver_GetLoadCallsForTests(void)
{
    return gnLoadCalls.load();
}

int CoDriver_GetUnmuteCallsForTests(void)
{
    return gnUnmuteCalls.load();
}

int CoDriver_GetMuteCallsForTests(void)
{
    return gnMuteCalls.load();
}

void CoDriver_SetSoundForTests(int nChannel, int nFirstSample)
{
    gnChannel = nChannel;
    gnFirstSample = nFirstSample;
}

void CoDriver_ResetForTests(void)
{
    gboInitialised = FALSE;
    gnChannel = -1;
    gnFirstSample = -1;
    for (uint32_t& u : gauQueue)
        u = 0;
    gnRead = gnWrite = 0;
    guSeverity = 0;
    gboIntoSpoken = false;
    gnQueuedCalls = 0;
    gnLastCall = 0;
    gnLastPlayer = 0;
    gnLoadCalls = 0;
}
