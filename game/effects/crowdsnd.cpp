/*
 * Plays the crowd's cheer while spectator groups stand near car 0, the storm's thunder and a
 * one-off special sample, all on one mixer channel. CrowdNoise_Load must run first: it opens the
 * channel, records where in the sample table its waves begin and loads them in a fixed order, so
 * each wave is reached as that start plus its offset. Each tick CrowdNoise_Update gives the
 * thunder first claim on the channel. Three marks record what the channel carries, and while a
 * thunder or special mark is set the crowd is left alone.
 */
#include "game/effects/crowdsnd.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include "engine/common/destruct.h"
#include "engine/include/dk_services.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/soundvol.h"
#include "game/effects/soundmix.h"
#include "game/effects/weather.h"
#include "game/race/startup.h"
#include "game/race/stageinfo.h"
#include "game/vehicle/carmodel.h"

namespace
{

// The car the groups are measured from, and whose distance scaling the crowd's volume goes
// through.
constexpr int kCar = 0;
constexpr int kRainWeather = 3;
constexpr int kSampleRate = 11025;
constexpr int kSampleBits = 16;
// Wave offsets from gnFirstWave, in the order CrowdNoise_Load loads them: 0 the crowd, 1 the
// special, 2 to 5 the thunder.
constexpr int kCrowdWave = 0;
constexpr int kSpecialWave = 1;
constexpr int kThunderWave = 2;
constexpr int kThunderWaves = 4;
// Groups count as near within 25 whole units, compared as squares (625) so no root is needed.
constexpr int64_t kNearSquared = 25 * 25;
constexpr int kCrowdVolume = 32000;
// The crowd's volume is the near groups' summed squared distance times 32000 over this, capped at
// 32000: one group at 10 units gives 100 * 32000 / 5000 = 640, and eight groups at 25 units sum to
// 5000 and reach the cap.
constexpr int64_t kCrowdSpread = 5000;
constexpr int kFullVolume = 32767;

// -1 until a load; every entry point returns early or stops nothing while it is negative.
std::atomic<int> gnChannel{-1};
int gnFirstWave = -1;
// The waves loaded; Play ignores an offset at or past this count, so on a dry stage (two waves)
// the thunder offsets play nothing.
int gnWaves = 0;
BOOL gboInitialised = FALSE;
BOOL gboCrowdPlaying = FALSE;
BOOL gboSpecialPlaying = FALSE;
BOOL gboThunder = FALSE;
// The last path loaded, which the crowd's log line reports.
std::string gLastPath;

// The thunder's timing and choice, swapped by the test hook.
BOOL (*gpfnThunderDue)(void) = Weather_IsThunderDue;
void (*gpfnPickThunder)(int*, int*) = Weather_PickThunderSample;

int Channel()
{
    return gnChannel.load();
}

bool Playing()
{
    return DkIsQChannelPlaying(Channel()) != FALSE;
}

// Plays a wave the module loaded once or looping; any other is not played.
void Play(int nWave, bool boLoop)
{
    if (nWave < gnWaves)
        DkPlayQSample(gnFirstWave + nWave, Channel(), boLoop ? -1 : 0);
}

void Load(const std::string& root, const char* pszName, int nFlag)
{
    gLastPath = root + pszName;
    DkLoadQSample(gLastPath.c_str(), kSampleRate, kSampleBits, nFlag);
    ++gnWaves;
}

void PlayThunder(int nSample, int nVolume)
{
    SoundMix_SetCarChannelVolume(Channel(), nVolume);
    // The pick is clamped to the four thunder waves: a sample of 7 plays offset 3 + 2 = 5, the
    // last rumble.
    Play(kThunderWave + std::clamp(nSample, 0, kThunderWaves - 1), false);
}

// The whole-unit squared distance of a group from the car.
int64_t SquaredDistance(const DK_VECTOR& group, const DK_VECTOR& car)
{
    // Subtracted in 64 bits so far-apart 16.16 positions cannot overflow, then the fraction is
    // dropped: groups 10.5 units apart count as 10, squared 100.
    const int64_t dx = (static_cast<int64_t>(group.x) - car.x) >> 16;
    const int64_t dy = (static_cast<int64_t>(group.y) - car.y) >> 16;
    const int64_t dz = (static_cast<int64_t>(group.z) - car.z) >> 16;
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

void CrowdNoise_Load(void)
{
    // The new channel is numbered by the current count, so it follows every channel opened before;
    // it stays silent until a tick sets its volume.
    const int nChannel = DkGetNumQChannels();
    DkOpenQChannel(nChannel);
    SoundMix_SetCarChannelVolume(nChannel, 0);
    gnChannel = nChannel;
    // The next sample loaded gets this number, so the waves sit at gnFirstWave plus the offsets
    // above.
    gnFirstWave = DkGetNumQSamples();
    gnWaves = 0;
    gboCrowdPlaying = gboSpecialPlaying = FALSE;
    // A storm's thunder keeps the crowd quiet for the rest of its stage only.
    gboThunder = FALSE;
    const std::string root =
        std::string(DkGetCDPath() != nullptr ? DkGetCDPath() : "") + "sounds\\";
    Load(root, "crowd\\crowd.wav", 0);
    Load(root, "weather\\abduct.wav", 1);
    if (StageInfo_GetWeather() == kRainWeather)
        for (const char* pszName : {"weather\\clap1.wav", "weather\\clap2.wav",
                                    "weather\\rumble1.wav", "weather\\rumble2.wav"})
            Load(root, pszName, 0);
    // Registers the destructor; a second load with no destroy in between reports the module as
    // already initialised.
    CrowdNoise_Init();
}

BOOL CrowdNoise_Init(void)
{
    if (gboInitialised)
        DkTryBoolFailed("CrowdNoise_Init() : Already inited", __LINE__, "crowdsnd");
    // Listed under the surface noise's name, as each of the three stage sound modules is.
    const int nResult = DkAddDestructor(CrowdNoise_Destroy, "SurfaceNoise_Destroy");
    gboInitialised = TRUE;
    return nResult;
}

BOOL CrowdNoise_Destroy(void)
{
    gboInitialised = FALSE;
    return TRUE;
}

void CrowdNoise_Update(void)
{
    if (Channel() < 0)
        return;
    // A due thunder takes the channel: a playing crowd is cut off for it, the stage's first
    // thunder always starts, and a later one starts only once the last has ended. Every thunder
    // tick returns before the crowd is touched.
    if (gpfnThunderDue())
    {
        int nSample = 0, nVolume = 0;
        gpfnPickThunder(&nSample, &nVolume);
        if (gboCrowdPlaying && Playing())
        {
            DkStopQChannel(Channel());
            gboCrowdPlaying = FALSE;
            gboThunder = TRUE;
            PlayThunder(nSample, nVolume);
        }
        else if (!gboThunder)
        {
            gboThunder = TRUE;
            PlayThunder(nSample, nVolume);
        }
        else if (!Playing())
            PlayThunder(nSample, nVolume);
        return;
    }
    // After the first thunder the crowd stays silent until the next load clears the mark; a
    // special sample holds the channel until its mark is cleared.
    if (gboThunder || gboSpecialPlaying)
        return;
    const DK_VECTOR& car = gaCarBody[kCar].Position;
    const int nGroups = std::clamp<int>(gnNumType14Positions, 0, MAX_TYPE14_POSITIONS);
    int nNear = 0;
    int64_t nSum = 0;
    for (int i = 0; i < nGroups; ++i)
    {
        const int64_t d = SquaredDistance(gaType14Positions[i], car);
        if (d <= kNearSquared)
        {
            ++nNear;
            nSum += d;
        }
    }
    // No group near: the channel stops and the mark clears, so the loop restarts when a group
    // comes near again.
    if (nNear == 0)
    {
        if (Playing())
            DkStopQChannel(Channel());
        gboCrowdPlaying = FALSE;
        return;
    }
    DkLog(DkFormatString("Crowd = %d, %s", nNear, gLastPath.c_str()));
    const int nVolume =
        static_cast<int>(std::min<int64_t>(nSum * kCrowdVolume / kCrowdSpread, kCrowdVolume));
    SoundMix_SetCarChannelVolume(Channel(), SoundMix_ScaleByDistance(kCar, nVolume));
    // The loop is started only on an idle channel, so it is not restarted every tick while its
    // volume follows the groups.
    if (!Playing())
    {
        Play(kCrowdWave, true);
        gboCrowdPlaying = TRUE;
    }
}

void CrowdNoise_PlayAbduct(void)
{
    if (Channel() < 0)
        return;
    // While the special mark is set a call starts nothing: it only clears the mark once the
    // channel has gone idle, so a second special needs a further call.
    if (gboSpecialPlaying)
    {
        if (!Playing())
            gboSpecialPlaying = FALSE;
        return;
    }
    // Whatever the channel carries, crowd or thunder, is stopped; the thunder mark is left as it
    // is.
    DkStopQChannel(Channel());
    gboCrowdPlaying = FALSE;
    SoundMix_SetCarChannelVolume(Channel(), kFullVolume);
    Play(kSpecialWave, false);
    gboSpecialPlaying = TRUE;
}

void CrowdNoise_Stop(void)
{
    if (Channel() >= 0)
        DkStopQChannel(Channel());
}

void CrowdNoise_StopForView(int nType)
{
    if (nType >= 2 && nType <= 4)
        CrowdNoise_Stop();
}

int CrowdNoise_GetChannel(void)
{
    return Channel();
}

CrowdNoiseState CrowdNoise_GetStateForTests(void)
{
    return {gboInitialised, gboCrowdPlaying, gboSpecialPlaying, gboThunder, gnFirstWave, gnWaves};
}

void CrowdNoise_SetThunderForTests(BOOL (*pfnDue)(void), void (*pfnPick)(int*, int*))
{
    // A null pointer puts back the weather's own function.
    gpfnThunderDue = pfnDue != nullptr ? pfnDue : Weather_IsThunderDue;
    gpfnPickThunder = pfnPick != nullptr ? pfnPick : Weather_PickThunderSample;
}

void CrowdNoise_ResetForTests(void)
{
    gnChannel = -1;
    gnFirstWave = -1;
    gnWaves = 0;
    gboInitialised = gboCrowdPlaying = gboSpecialPlaying = gboThunder = FALSE;
    gLastPath.clear();
    CrowdNoise_SetThunderForTests(nullptr, nullptr);
}

void CrowdNoise_SetChannelForTests(int nChannel)
{
    // No waves, so Play starts nothing while the update's bookkeeping still runs.
    gnChannel = nChannel;
    gnWaves = 0;
}
