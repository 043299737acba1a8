/*
 * Loads the start countdown's samples for each stage and plays them on the co-driver's channel.
 * PreSnd_Load chooses the race set from the co-driver's speech folder, or, in the rally school
 * from task 2 on, the school set from the language folder. It records the number of the first
 * sample and how many were added. PreSnd_Play treats its argument as an offset into that run and
 * ignores anything outside it.
 */
#include "game/effects/pregame.h"

#include <atomic>
#include <string>

#include "engine/common/destruct.h"
#include "engine/include/dk_services.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/gamedata.h"
#include "game/effects/codriver.h"
#include "game/hud/schoolspeech.h"

namespace
{

// Slot 0 holds the go and slot n the call for n lights left; both sets follow this order.
constexpr const char* kRaceFiles[PRESND_RACE_SAMPLES] = {"go!.wav", "1.wav", "2.wav",
                                                         "3.wav",   "4.wav", "5.wav"};
constexpr const char* kSchoolFiles[PRESND_SCHOOL_SAMPLES] = {"go.wav", "one.wav", "two.wav",
                                                             "three.wav"};
constexpr int kSampleRate = 11025;
constexpr int kSampleBits = 16;
// The school's lessons before this one start without lights.
constexpr int kFirstSchoolTaskWithLights = 2;

std::atomic<int> gboInitialised{FALSE};
std::atomic<int> gnFirstSample{-1};
// Samples added by the last load. A value of 0, such as for an early school lesson, leaves
// PreSnd_Play silent.
std::atomic<int> gnSamples{0};

int gnLoadCalls = 0;
// The school's language folder, which the loader asks for in every game.
const char* gpszLanguageFolder = nullptr;

void Load(const std::string& folder, const char* const* apszFiles, int nFiles, bool boLog)
{
    for (int n = 0; n < nFiles; ++n)
    {
        const std::string path = folder + apszFiles[n];
        // Only the school set logs each path it loads.
        if (boLog)
            DkLog(path.c_str());
        DkLoadQSample(path.c_str(), kSampleRate, kSampleBits, 0);
    }
}

} // namespace

void PreSnd_Load(void)
{
    ++gnLoadCalls;
    // Asked on every load, in races as well as the school; the folder is kept for the school path
    // below.
    gpszLanguageFolder = SchoolSpeech_SetLanguage();
    const std::string root = DkGetCDPath() != nullptr ? DkGetCDPath() : "";
    const int nFirst = DkGetNumQSamples();
    if (!GameData_IsRallySchool())
        Load(root + CoDriver_GetSpeechFolder() + "countdwn\\", kRaceFiles, PRESND_RACE_SAMPLES,
             false);
    else if (GameData_GetSchoolTask() >= kFirstSchoolTaskWithLights)
        Load(root + gpszLanguageFolder + "intro2\\", kSchoolFiles, PRESND_SCHOOL_SAMPLES, true);
    gnFirstSample = nFirst;
    // Counted from the engine's total, so 10 before and 16 after gives the 6 race samples.
    gnSamples = DkGetNumQSamples() - nFirst;
    PreSnd_Init();
}

void PreSnd_Init(void)
{
    if (gboInitialised.load())
        DKREPORT("PreSnd_Init() : Already initialised");
    DkAddDestructor(PreSnd_Destroy, "PreSnd_Destroy");
    gboInitialised = TRUE;
}

BOOL PreSnd_Destroy(void)
{
    gboInitialised = FALSE;
    return TRUE;
}

void PreSnd_Play(int n)
{
    const int nChannel = CoDriver_GetChannel();
    // Negative, too-large or unloaded numbers, and a missing co-driver channel, all play nothing.
    if (n < 0 || n >= gnSamples.load() || nChannel < 0)
        return;
    DkPlayQSample(gnFirstSample.load() + n, nChannel, 0);
}

int PreSnd_GetLoadCallsForTests(void)
{
    return gnLoadCalls;
}

const char* PreSnd_GetLanguageFolderForTests(void)
{
    return gpszLanguageFolder;
}

int PreSnd_GetFirstSampleForTests(void)
{
    return gnFirstSample.load();
}

int PreSnd_GetSampleCountForTests(void)
{
    return gnSamples.load();
}

void PreSnd_ResetForTests(void)
{
    gboInitialised = FALSE;
    gnFirstSample = -1;
    gnSamples = 0;
    gnLoadCalls = 0;
    gpszLanguageFolder = nullptr;
}
