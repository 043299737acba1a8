/*
 * One queued-sound channel carries either the rain loop heard inside the car or the wet-tyre loop
 * heard outside it. WeatherNoise_Load opens the channel and loads rain_in and/or wet_out after the
 * samples already loaded, so wave numbers are offsets from gnFirstWave. It then registers the
 * destructor through WeatherNoise_Init. Each WeatherSounds call sets the wet level from speed and
 * wheel slip, or lets it decay. While raining with an inside view it also sets the rain's level
 * and pitch from the speed fraction. WeatherNoise_OnViewChange stops and swaps the loop when the
 * view moves between inside and outside.
 */
#include "game/effects/weathsnd.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/common/destruct.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/soundvol.h"
#include "game/effects/soundmix.h"
#include "game/effects/wchhhh.h"
#include "game/race/cameras.h"
#include "game/race/stageinfo.h"
#include "game/vehicle/carmodel.h"

namespace
{

constexpr int32_t ONE = 0x10000;
constexpr int kCar = 0;
constexpr int kRainWeather = 3;
constexpr int kSampleRate = 11025;
constexpr int kSampleBits = 16;
constexpr int kPercent = 66;
constexpr int32_t kSpeedFactor = 0x431168; // 67.07
constexpr int32_t kSlipStart = 13107;      // 0.2
constexpr int kMaxSpeed = 100;
constexpr int kWetGain = 32000;
constexpr int kSlipGain = 64000;
constexpr int kMaxLevel = 32767;
constexpr int kRestPitch = 22050;
constexpr int kRainGain = 32000;
constexpr uint8_t kOffGround = 1;

// -1 until WeatherNoise_Load, and every player here returns early while the channel is below 0.
std::atomic<int> gnChannel{-1};
std::atomic<int> gnFirstWave{-1};
BOOL gboInitialised = FALSE;
BOOL gboRaining = FALSE;
int gnLevel = 0;
int gnRainWave = -1;
int gnWetWave = -1;

bool InsideView(int nType)
{
    return nType == CAMERA_TYPE_IN_CAR || nType == CAMERA_TYPE_SPARE;
}

// The first player's camera type.
int ViewType()
{
    return gaPlayerView[kCar].nCameraType;
}

bool Playing()
{
    return gnChannel.load() >= 0 && DkIsQChannelPlaying(gnChannel.load()) != FALSE;
}

// The channel's volume: 66 percent of the level, heard from the car's distance.
void SetLevel(int nLevel)
{
    SoundMix_SetCarChannelVolume(gnChannel.load(),
                                 SoundMix_ScaleByDistance(kCar, nLevel) * kPercent / 100);
}

void PlayLooping(int nWave)
{
    // A wave of -1, meaning its sample was not loaded, plays nothing.
    if (nWave >= 0)
        DkPlayQSample(gnFirstWave.load() + nWave, gnChannel.load(), -1);
}

int32_t Magnitude(int32_t x)
{
    // std::abs would overflow on INT32_MIN, so that value maps to INT32_MAX.
    return x == INT32_MIN ? INT32_MAX : std::abs(x);
}

int WholeTimes(int32_t x, int n)
{
    // The whole part of x times n: 0.5 times 90 gives 45.
    return static_cast<int>(static_cast<int64_t>(x) * n >> 16);
}

// The wet tyres' level: the road speed's, and the slip's on top while the car moves.
int WetLevel()
{
    const CarBody& body = gaCarBody[kCar];
    const int32_t xFactor = FfMul(body.Speed, kSpeedFactor);
    // A speed factor of 1.0 or less is silent.
    if (xFactor <= ONE)
        return 0;
    // Whole speed capped at 100, times 32000/110: 29090 at full speed.
    int64_t c = static_cast<int64_t>(std::min(xFactor >> 16, kMaxSpeed)) * kWetGain / 110;
    int32_t e = 0, d = 0;
    for (int w = 0; w < CAR_WHEELS; ++w)
    {
        e = std::max(e, Magnitude(gaCarMechanics[kCar].WheelSlipOut[w]));
        d = std::max(d, Magnitude(gaCarMechanics[kCar].WheelSideSpeed[w]));
    }
    // x is the largest wheel slip over 0.2, and y is half the largest side speed over 0.2. The
    // larger of the two adds 64000 times itself: a slip of 0.5 gives x = 0.3 and adds 19200. The
    // total is capped at 32767.
    const int32_t x = FfDiv(FfSub(e, kSlipStart), ONE);
    const int32_t y = FfDiv(FfSub(d, kSlipStart), 2 * ONE);
    if (x > y && e > kSlipStart)
        c += WholeTimes(x, kSlipGain);
    else if (d > kSlipStart)
        c += WholeTimes(y, kSlipGain);
    return static_cast<int>(std::min<int64_t>(c, kMaxLevel));
}

// The rain's speed fraction: the road speed over the car's top speed (its top-speed factor is 4
// over it), 0..1.0.
int32_t SpeedFraction()
{
    const int32_t f = FfMul(gaCarBody[kCar].Speed, gaCarMechanics[kCar].TopSpeedFactor) / 4;
    // An out-of-range fraction is reported through DkTryBoolFailed and then clamped to 0..1.0.
    if (f < 0 || f > ONE)
        DkTryBoolFailed(DkFormatString("WeatherSounds: Speed %d", f), __LINE__, "weathsnd");
    return std::clamp(f, 0, ONE);
}

} // namespace

void WeatherNoise_Load(void)
{
    // The channel opened is the next after those already open, and it is silenced before anything
    // plays.
    const int nChannel = DkGetNumQChannels();
    DkOpenQChannel(nChannel);
    SoundMix_SetCarChannelVolume(nChannel, 0);
    gnChannel = nChannel;
    gnFirstWave = DkGetNumQSamples();
    gboRaining = FALSE;
    gnLevel = 0;
    gnRainWave = gnWetWave = -1;
    const std::string root =
        std::string(DkGetCDPath() != nullptr ? DkGetCDPath() : "") + "sounds\\weather\\";
    // k numbers the loaded weather waves: rain is 0 when raining, and the wet loop is 0 or 1.
    int k = 0;
    if (StageInfo_GetWeather() == kRainWeather)
    {
        DkLog("It's raining!");
        DkLoadQSample((root + "rain_in.wav").c_str(), kSampleRate, kSampleBits, 0);
        gnRainWave = k++;
        if (InsideView(ViewType()))
            PlayLooping(gnRainWave);
        gboRaining = TRUE;
    }
    if (SurfaceNoise_StageHasWetStuff())
    {
        DkLog("It's wet!");
        DkLoadQSample((root + "wet_out.wav").c_str(), kSampleRate, kSampleBits, 0);
        gnWetWave = k++;
    }
    WeatherNoise_Init();
}

BOOL WeatherNoise_Init(void)
{
    // A second call is reported and still registers the destructor again.
    if (gboInitialised)
        DkTryBoolFailed("WeatherNoise_Init() : Already inited", __LINE__, "weathsnd");
    // Listed under the surface noise's name, as each of the three stage sound modules is.
    const int nResult = DkAddDestructor(WeatherNoise_Destroy, "SurfaceNoise_Destroy");
    gboInitialised = TRUE;
    return nResult;
}

BOOL WeatherNoise_Destroy(void)
{
    gboInitialised = FALSE;
    return TRUE;
}

void WeatherSounds(void)
{
    if (gnChannel.load() < 0)
        return;
    const int nView = ViewType();
    bool boDown = false;
    // True when any wheel is on the ground.
    for (int w = 0; w < CAR_WHEELS; ++w)
        boDown = boDown || gaCarBody[kCar].PointOffGround[w] != kOffGround;
    // The wet loop needs an outside view, and the rain needs an inside one, so the channel serves
    // one at a time.
    if (WetStuff() && !InsideView(nView) && boDown)
    {
        const int c = WetLevel();
        if (!Playing())
            PlayLooping(gnWetWave);
        SetLevel(c);
        gnLevel = c;
    }
    else if (Playing())
    {
        // Each call the level loses an eighth: 8000 becomes 7000.
        gnLevel -= gnLevel / 8;
        SetLevel(gnLevel < 1 ? 0 : gnLevel);
    }
    if (gboRaining && InsideView(nView))
    {
        const int32_t f = SpeedFraction();
        // The volume runs from 100 at rest to 10 at top speed, giving a level of 25600 down to
        // 2560. The pitch rises from 22050 to 44100.
        const int e = 100 - WholeTimes(f, 90);
        if (e < 0)
            DkTryBoolFailed(DkFormatString("WeatherSounds: Vol %d", e), __LINE__, "weathsnd");
        const int nPitch = kRestPitch + WholeTimes(f, kRestPitch);
        if (nPitch < kRestPitch || nPitch > 2 * kRestPitch)
            DkTryBoolFailed(DkFormatString("WeatherSounds: Pitch %d", nPitch), __LINE__,
                            "weathsnd");
        if (Playing())
        {
            SetLevel(e * kRainGain * 8 / 1000);
            DkSetQChannelFrequency(gnChannel.load(), nPitch);
        }
    }
}

void WeatherNoise_Stop(void)
{
    if (gnChannel.load() >= 0)
        DkStopQChannel(gnChannel.load());
}

void WeatherNoise_OnViewChange(int nOldType, int nNewType)
{
    // An old type of 1, or a new type outside 1..6, changes nothing.
    if (gnChannel.load() < 0 || nOldType == 1 || nNewType < 1 || nNewType > 6)
        return;
    // Moving inside stops whatever plays and starts the rain if raining. Moving outside stops the
    // channel, and WeatherSounds restarts the wet loop when it finds the channel idle.
    if (InsideView(nNewType))
    {
        DkStopQChannel(gnChannel.load());
        if (gboRaining)
            PlayLooping(gnRainWave);
    }
    else if (Playing())
        DkStopQChannel(gnChannel.load());
}

int WeatherNoise_GetChannel(void)
{
    return gnChannel.load();
}

WeatherNoiseState WeatherNoise_GetStateForTests(void)
{
    return {gboInitialised, gboRaining, gnLevel, gnFirstWave.load(), gnRainWave, gnWetWave};
}

void WeatherNoise_ResetForTests(void)
{
    gnChannel = -1;
    gnFirstWave = -1;
    gboInitialised = gboRaining = FALSE;
    gnLevel = 0;
    gnRainWave = gnWetWave = -1;
}
