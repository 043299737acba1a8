/*
 * Rain and snow are particles kept as offsets inside a 12.0 cube that each move re-centres ahead
 * of its viewport's camera. Weather_Move shifts the offsets by wind, fall and the camera's own
 * travel, then wraps them back into the cube. Weather_Draw draws the first visible ones as line
 * streaks or screen-aligned bitmaps. InitialiseWeather resets every piece of shared state, sets
 * the counts from the severity, scatters the offsets and applies the fog, and it must run before
 * the updates. The wind and count updates feed the move, and at severity 3 the lightning step
 * latches each flash's thunder delay into an atomic that Weather_IsThunderDue exchanges away for
 * Weather_PickThunderSample.
 */
#include "game/effects/weather.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/common/dk_actor.h"
#include "engine/common/dk_heap.h"
#include "engine/common/dk_rand.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/3d/dk_3dbmp.h"
#include "engine/pc/3d/dk_fog.h"
#include "engine/pc/3d/dk_line.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_2dtri.h"
#include "engine/pc/display/dk_image.h"
#include "game/effects/effects.h"
#include "game/effects/effects_internal.h"
#include "game/effects/randfrac.h"
#include "game/effects/sky.h"
#include "game/hud/gamefade.h"
#include "game/race/stageinfo.h"

int gnWeatherType = 0;
int gnWeatherSeverity = 0;

namespace
{
using effects::ONE;

// The light type StageInfo_GetLight reports for night: it suppresses the rain and snow fog and
// wetness and turns on the lit patch in Weather_Move.
constexpr int kNightLight = 8;
constexpr const char* kSnowImage = "IMAGES\\SNOW.BMP";
constexpr uint32_t kSnowTextureFlags = ITT_BMP;

// The particle box: a cube of side 12.0 centred 10.0 ahead of the camera.
constexpr int32_t kBoxAhead = 10 * ONE;
// After Wrap every offset lies in -6.0..6.0 on each axis.
constexpr int32_t kBoxHalf = 6 * ONE;
constexpr int32_t kBoxSide = 12 * ONE;
// A camera that moved further than this between passes jumped: its particles stay put.
constexpr int64_t kJump = 4 * ONE;
// The lit patch of a night: measured from 8.0 ahead of the car and 6.0 up, fading out at 8.0.
constexpr int32_t kPatchAhead = 8 * ONE;
constexpr int32_t kPatchUp = 6 * ONE;
constexpr int32_t kPatchReach = 8 * ONE;

// The visible fraction: (visible count - 50) x 0.00665.
constexpr int32_t kVisibleStep = 436;
// At 50 visible the fraction is 0, and at 200 it is 150 x 436 = 65400, just under ONE.
constexpr int kVisibleFloor = 50;

// Wind: strength 0..0.5, moving at most 0.005 and 11 units of direction an update; gusts and
// calms of at least 50 updates, calms of 80.
constexpr int32_t kMaxStrength = ONE / 2;
constexpr int32_t kStrengthStep = 327;
constexpr int kDirectionStep = 11;
constexpr int kMinGust = 50;
constexpr int kCalm = 80;

// Count renewals: up to 1000 updates, at least 200; a target within 25 of the base.
constexpr int kRenewalRange = 1000;
constexpr int kRenewalFloor = 200;
constexpr int kCountSpread = 25;

// Lightning.
constexpr int kFlashFrames = 5;
constexpr int kGapBase = 500;
// A gap lasts 500 plus up to 125 updates, and the thunder delay is 1 plus up to 100.
constexpr int32_t kGapSpread = 125;
constexpr int32_t kThunderSpread = 100;
constexpr int32_t kRumbleFrom = 8192; // 0.125
// Indexed by pattern and by the counter, which counts down from 5. Pattern 0 therefore shows 180,
// 0, 180, 140, 100, 60 over the flash's updates, and pattern 1 shows 0, 0, 180, 140, 100, 60.
constexpr uint8_t kFlashAlpha[2][6] = {{60, 100, 140, 180, 0, 180}, {60, 100, 140, 180, 0, 0}};

constexpr uint8_t kRainColour[3] = {100, 100, 100};
// A snow flake's corners, 0.05 from its centre.
constexpr int32_t kFlake = 3276;

struct Fall
{
    int32_t xLight, xHeavy;
};
// The pair the visible fraction blends between: how far a particle falls a move, the light end
// at the fewest visible and the heavy end at the most (set here: a heavier shower falls faster).
constexpr Fall kSnowFall = {ONE / 5, ONE / 5};
// Rain falls 0.4 a move at the fewest visible and 0.6 at the most, while snow falls 0.2 either
// way.
constexpr Fall kRainFall = {2 * ONE / 5, 3 * ONE / 5};

// One per player, and only the first Viewports() of them are set up, moved or drawn.
WeatherViewport gaViewport[WEATHER_VIEWPORTS] = {};
WeatherCount gCount = {};
WeatherWind gWind = {};
WeatherLightning gLightning = {};
DK_TEXTURE* gpSnowTexture = nullptr;
// What the frames drew, for the tests' record.
int gnDrawnParticles = 0;
int gnDrawnFlash = 0;
// The weather's own frame sequence (particle places, count renewals).
unsigned int guSeed = 1;
// The thunder mark: the flash's delay (1..101), 0 none. The frame sets it, the tick takes it.
std::atomic<int> gnThunderLatch{0};
// The tick's side: the delay of the thunder it last took, and the sample choice's sequence.
int gnTakenDelay = 0;
unsigned int guThunderSeed = 1;

// Advances only guSeed, so particle places and count renewals repeat from the same seed.
int Rand()
{
    return DkRandNext(&guSeed);
}

int32_t RandFraction()
{
    // The 64-bit product keeps Rand() x ONE from overflowing before the division, giving 0..ONE
    // inclusive.
    return static_cast<int32_t>(int64_t{Rand()} * ONE / DK_RAND_MAX);
}

DK_VECTOR Translation(const DK_MATRIX& m)
{
    // Row 3 of the world matrix holds the camera's position.
    return {m.m[3][0], m.m[3][1], m.m[3][2]};
}

bool SplitScreen()
{
    return IsTwoPlayerGame() == TRUE;
}

bool Particles()
{
    return gnWeatherType == WEATHER_RAIN || gnWeatherType == WEATHER_SNOW;
}

int Viewports()
{
    return SplitScreen() ? 2 : 1;
}

int32_t Cos(int nAngle)
{
    // A quarter turn is 1024 in the 4096-step table, so Cos(a) reads Sin(a + 1024).
    return gaSinTable[(nAngle + 1024) & DK_ANGLE_MASK];
}

int32_t Sin(int nAngle)
{
    return gaSinTable[nAngle & DK_ANGLE_MASK];
}

// Must run after every change to nVisible. Example: 100 visible gives 50 x 436 = 21800 (about
// 0.333), so rain falls 0.4 + 0.2 x 0.333, about 0.467, a move. Below 50 visible the fraction
// clamps to 0.
void SetVisibleFraction()
{
    const int64_t x = int64_t{gCount.nVisible - kVisibleFloor} * kVisibleStep;
    gCount.xVisibleFraction = static_cast<int32_t>(std::clamp<int64_t>(x, 0, ONE));
    const Fall& f = gnWeatherType == WEATHER_SNOW ? kSnowFall : kRainFall;
    gCount.xFall = f.xLight + FfMul(f.xHeavy - f.xLight, gCount.xVisibleFraction);
}

DK_VECTOR BoxCentre(const DK_ACTOR* pCamera)
{
    // Row 2 of the world matrix is the forward axis, and the centre lies 10.0 along it.
    const DK_MATRIX& m = pCamera->World;
    return {FfAdd(m.m[3][0], FfMul(m.m[2][0], kBoxAhead)),
            FfAdd(m.m[3][1], FfMul(m.m[2][1], kBoxAhead)),
            FfAdd(m.m[3][2], FfMul(m.m[2][2], kBoxAhead))};
}

int32_t Wrap(int32_t x)
{
    if (x < -kBoxHalf)
        return x + kBoxSide * ((-kBoxHalf - x) / kBoxSide + 1);
    if (x > kBoxHalf)
        return x - kBoxSide * ((x - kBoxHalf) / kBoxSide + 1);
    return x;
}

DK_TEXTURE* LoadSnow()
{
    void* pImage = DkMallocLoadFile(kSnowImage, DKLF_CD);
    if (pImage == nullptr)
        return nullptr;
    DK_TEXTURE* pTexture = DkImageToTexture(pImage, DkGetLastFileSize(), kSnowTextureFlags);
    // The loaded file is freed once the texture is made from it, and a failed load returns null
    // before any texture is made.
    DkHeapFree(pImage);
    return pTexture;
}

void ApplyFog(const WeatherFog& fog)
{
    if (!fog.boOn)
    {
        DkDisableFog();
        return;
    }
    // Packs the first three colour bytes as 0xRRGGBB, and the fourth byte is not used.
    const uint32_t uColour =
        uint32_t{fog.auColour[0]} << 16 | uint32_t{fog.auColour[1]} << 8 | fog.auColour[2];
    DkSetFog(fog.xStart, fog.xEnd, uColour);
    DkSetFogDensity(fog.fDensity);
    DkSetHorizonFogDistance(fog.xValue);
}

} // namespace

int Weather_Severity(int nTime)
{
    return nTime >= 1 && nTime <= 3 ? nTime : 1;
}

BOOL Weather_IsWetStage(void)
{
    if (StageInfo_GetLight() == kNightLight)
        return FALSE;
    switch (StageInfo_GetWeather())
    {
        case WEATHER_RAIN:
        case WEATHER_SNOW:
            return Weather_Severity(StageInfo_GetTime()) != 1 ? TRUE : FALSE;
        case WEATHER_FOG:
            return TRUE;
        default:
            return FALSE;
    }
}

// Light settings 2, 4 and above 6 give white for snow and grey otherwise, 3 and 6 give blue, and
// any other setting gives grey. Under the night light type rain and snow leave the fog off, as
// does any other weather but fog. Example: rain at severity 2 (s = 1) ends at 140.0 with density
// 0.4 and horizon distance 40.0.
WeatherFog Weather_ChooseFog(int nWeather, int nSeverity, int nLightSetting, int nLightType)
{
    WeatherFog fog{};
    const int s = Weather_Severity(nSeverity) - 1;
    fog.xStart = 10 * ONE;
    const uint8_t kGrey[4] = {100, 100, 100, 120};
    const uint8_t kWhite[4] = {255, 255, 255, 120};
    const uint8_t kBlue[4] = {42, 73, 100, 120};
    const uint8_t* pColour = kGrey;
    if (nLightSetting == 2 || nLightSetting == 4 || nLightSetting > 6)
        pColour = nWeather == WEATHER_SNOW ? kWhite : kGrey;
    else if (nLightSetting == 3 || nLightSetting == 6)
        pColour = kBlue;
    std::memcpy(fog.auColour, pColour, sizeof fog.auColour);
    if (nWeather == WEATHER_FOG)
    {
        fog.boOn = TRUE;
        fog.xEnd = 80 * ONE;
        fog.fDensity = 0.8f;
        fog.xValue = 70 * ONE;
    }
    else if (nWeather == WEATHER_RAIN && nLightType != kNightLight)
    {
        fog.boOn = TRUE;
        fog.xEnd = 140 * ONE;
        fog.fDensity = 0.2f * static_cast<float>(s + 1);
        fog.xValue = (20 + 20 * s) * ONE;
    }
    else if (nWeather == WEATHER_SNOW && nLightType != kNightLight)
    {
        fog.boOn = TRUE;
        fog.xEnd = 80 * ONE;
        fog.fDensity = 0.2f * static_cast<float>(s + 2);
        fog.xValue = (40 + 20 * s) * ONE;
    }
    return fog;
}

void InitialiseWeather(DK_ACTOR* pCamera, int nWeather, int nTime)
{
    Effects_NoteSeam("InitialiseWeather");
    gnWeatherType = nWeather;
    gnWeatherSeverity = Weather_Severity(nTime);
    // Both sequences restart from 1, so each stage's particles, renewals and thunder samples
    // repeat.
    guSeed = 1;
    guThunderSeed = 1;
    gnTakenDelay = 0;
    gnThunderLatch.store(0);
    gWind = WeatherWind{};
    // The counter and limit start at 0, so the first wind update takes the gust branch.
    gWind.boCalm = TRUE; // the first update draws a gust
    gLightning = WeatherLightning{};
    gCount = WeatherCount{};
    for (WeatherViewport& v : gaViewport)
        v = WeatherViewport{};
    Effects_FillRandomFractions();
    // A missing snow image leaves only the snow undrawn.
    gpSnowTexture = LoadSnow();
    if (gpSnowTexture == nullptr)
        DkLog(DkFormatString("Failed to load %s", kSnowImage));

    if (Particles())
    {
        // Severity 3, 2 and 1 give 200, 100 and 50 particles. A split screen halves the base and
        // the slots, giving 100 slots per viewport.
        const int n = gnWeatherSeverity == 3 ? 200 : (gnWeatherSeverity == 2 ? 100 : 50);
        gCount.nBase = SplitScreen() ? n / 2 : n;
        gCount.nSlots = SplitScreen() ? WEATHER_PARTICLES / 2 : WEATHER_PARTICLES;
        gCount.nVisible = gCount.nTarget = gCount.nBase;
        for (int v = 0; v < Viewports(); ++v)
        {
            WeatherViewport& w = gaViewport[v];
            for (int i = 0; i < gCount.nSlots; ++i)
            {
                w.aOffset[i].x = FfMul(RandFraction(), kBoxSide) - kBoxHalf;
                w.aOffset[i].y = FfMul(RandFraction(), kBoxSide) - kBoxHalf;
                w.aOffset[i].z = FfMul(RandFraction(), kBoxSide) - kBoxHalf;
                w.auAlpha[i] = 128;
            }
            // Only viewport 0 is placed here. Viewport 1 keeps boPlaced false, so its first move
            // counts as a cut: the box is centred and its offsets are left as scattered.
            if (pCamera != nullptr && v == 0)
            {
                w.Centre = BoxCentre(pCamera);
                w.LastCamera = Translation(pCamera->World);
                w.boPlaced = TRUE;
            }
        }
        SetVisibleFraction();
    }
    // gLightning was already zeroed above, so this only repeats that reset for storms.
    if (gnWeatherSeverity == 3)
        Weather_ResetLightning();

    Sky_LoadLensFlare();
    Sky_LoadNightSky();

    // The light setting is the low four bits of the light byte, and the light type is the whole
    // byte.
    ApplyFog(Weather_ChooseFog(nWeather, gnWeatherSeverity, StageInfo_GetLight() & 0x0F,
                               StageInfo_GetLight()));
}

void Weather_UpdateWind(void)
{
    Effects_NoteSeam("Weather_UpdateWind");
    WeatherWind& w = gWind;
    // A gust that has run its limit starts a calm of 80 updates with target strength 0. Otherwise
    // the counter climbs to the limit, and a calm that has ended draws a new gust: direction
    // 0..4096, strength 0..0.5 and a limit of 50..150 updates.
    if (w.nGustCounter >= w.nGustLimit && !w.boCalm)
    {
        // A calm: the wind dies away for a while, then the next gust is drawn.
        w.xTargetStrength = 0;
        Effects_AdvanceRandomFraction();
        w.nGustCounter = 0;
        w.nGustLimit = kCalm;
        w.boCalm = TRUE;
    }
    else if (w.nGustCounter < w.nGustLimit)
        ++w.nGustCounter;
    else
    {
        // FfMul by 4096 x ONE and then >> 16 turns the fraction into whole direction units.
        w.nTargetDirection = FfMul(Effects_TakeRandomFraction(), 4096 * ONE) >> 16;
        w.xTargetStrength = FfMul(Effects_TakeRandomFraction(), kMaxStrength);
        w.nGustCounter = 0;
        w.nGustLimit = kMinGust + (FfMul(Effects_TakeRandomFraction(), 100 * ONE) >> 16);
        w.boCalm = FALSE;
    }
    // Strength moves at most 327 a step, so rising from 0 to 0.5 (32768) takes about 101 updates.
    w.xStrength += std::clamp(w.xTargetStrength - w.xStrength, -kStrengthStep, kStrengthStep);
    // The shorter way round.
    const int nTurn = ((w.nTargetDirection - w.nDirection + 2048) & DK_ANGLE_MASK) - 2048;
    w.nDirection =
        (w.nDirection + std::clamp(nTurn, -kDirectionStep, kDirectionStep)) & DK_ANGLE_MASK;
    // The wind lies flat on the x-z plane.
    w.Vector = {FfMul(Cos(w.nDirection), w.xStrength), 0, FfMul(Sin(w.nDirection), w.xStrength)};
}

void Weather_UpdateCount(void)
{
    Effects_NoteSeam("Weather_UpdateCount");
    if (!Particles())
        return;
    // nTimer starts at 0, so the first call after set-up renews at once. After that, renewals come
    // every 200..999 updates.
    if (--gCount.nTimer > 0)
        return;
    gCount.nTimer = std::max(Rand() % kRenewalRange, kRenewalFloor);
    // At severity 1 a fifth of renewals bring a dry spell: target 0 for at least 1000 updates.
    if (gnWeatherSeverity == 1 && RandFraction() < ONE / 5)
    {
        gCount.nTarget = 0;
        gCount.nTimer = std::max(2 * gCount.nTimer, kRenewalRange);
        return;
    }
    const int nSpread = SplitScreen() ? kCountSpread / 2 : kCountSpread;
    // The change is 0..25 (0..12 in a split screen), added or taken away at even odds.
    const int nChange = FfMul(RandFraction(), nSpread * ONE) >> 16;
    int nTarget = gCount.nBase + (Rand() % 2 == 0 ? nChange : -nChange);
    if (nTarget <= 4)
        nTarget = 5;
    // The result is always 5 or more and capped at the slots.
    gCount.nTarget = std::min(nTarget, gCount.nSlots);
}

void Weather_Move(DK_ACTOR* pCamera, int nPlayer)
{
    Effects_NoteSeam("Weather_Move");
    if (!Particles() || pCamera == nullptr || nPlayer < 0 || nPlayer >= Viewports())
        return;
    WeatherViewport& w = gaViewport[nPlayer];
    const DK_VECTOR camera = Translation(pCamera->World);
    const DK_VECTOR moved = effects::Sub(camera, w.LastCamera);
    // A pass is a cut when the viewport is unplaced, when the frame's copy flags a camera cut, or
    // when any axis moved more than 4.0. A cut re-centres the box but leaves the offsets
    // unchanged.
    const bool boCut = !w.boPlaced || effects::gFrame.aboCameraCut[nPlayer] ||
                       std::max({effects::Magnitude(moved.x), effects::Magnitude(moved.y),
                                 effects::Magnitude(moved.z)}) > kJump;
    w.Centre = BoxCentre(pCamera);
    w.LastCamera = camera;
    w.boPlaced = TRUE;
    const bool boNight = StageInfo_GetLight() == kNightLight;
    // The slot at the edge of the visible set: the first hidden one while growing, otherwise the
    // last visible one. The visible count steps only when this slot wraps, so a particle joins or
    // leaves as it crosses a face of the cube. With nothing visible and a target of 0, nEdge is -1
    // and never matches.
    const int nEdge = gCount.nVisible < gCount.nTarget ? gCount.nVisible : gCount.nVisible - 1;
    bool boEdgeWrapped = false;
    if (!boCut)
    {
        // Taking away the camera's translation keeps the particles still in the world as the box
        // travels with it.
        const DK_VECTOR step = {FfSub(gWind.Vector.x, moved.x),
                                FfSub(FfSub(gWind.Vector.y, gCount.xFall), moved.y),
                                FfSub(gWind.Vector.z, moved.z)};
        for (int i = 0; i < gCount.nSlots; ++i)
        {
            DK_VECTOR& p = w.aOffset[i];
            const DK_VECTOR raw = effects::Add(p, step);
            p = {Wrap(raw.x), Wrap(raw.y), Wrap(raw.z)};
            // A wrap is detected as any axis changed by Wrap.
            if (i == nEdge && (p.x != raw.x || p.y != raw.y || p.z != raw.z))
                boEdgeWrapped = true;
        }
    }
    // The particles' alphas: at night every second one lights up in the patch before the car.
    const CarBody* pCar = nPlayer < MAX_CARS ? &gaCarBody[nPlayer] : nullptr;
    DK_VECTOR patch{};
    if (boNight && pCar != nullptr)
        patch = effects::Add(
            effects::Add(pCar->DisplayPosition, effects::Scaled(pCar->DisplayRow[2], kPatchAhead)),
            {0, kPatchUp, 0});
    // By day every particle is 128. At night even slots are 255 at the patch, fading linearly to 0
    // at 8.0: 4.0 away gives 255 - 127 = 128. Odd slots, and every slot when there is no car, are
    // 20 for snow and 50 for rain.
    for (int i = 0; i < gCount.nSlots; ++i)
    {
        if (!boNight)
            w.auAlpha[i] = 128;
        else if (i % 2 == 0 && pCar != nullptr)
        {
            DK_VECTOR d = effects::Sub(effects::Add(w.Centre, w.aOffset[i]), patch);
            const int32_t xDistance = FfVecLength(&d);
            const int64_t a = 255 - int64_t{255} * xDistance / kPatchReach;
            w.auAlpha[i] = static_cast<uint8_t>(std::clamp<int64_t>(a, 0, 255));
        }
        else
            w.auAlpha[i] = gnWeatherType == WEATHER_SNOW ? 20 : 50;
    }
    // The visible count moves at most one a pass, and its fall speed is recomputed with it.
    if (boEdgeWrapped && gCount.nVisible != gCount.nTarget)
    {
        gCount.nVisible += gCount.nVisible < gCount.nTarget ? 1 : -1;
        SetVisibleFraction();
    }
}

void Weather_Draw(int nPlayer)
{
    Effects_NoteSeam("Weather_Draw");
    if (!Particles() || nPlayer < 0 || nPlayer >= Viewports() || !gboEffectsCapable)
        return;
    const WeatherViewport& w = gaViewport[nPlayer];
    const int n = std::min(gCount.nVisible, gCount.nSlots);
    // Particles are counted for the tests only when they can be drawn: as rain, or as snow with
    // its texture loaded.
    if (gnWeatherType == WEATHER_RAIN || gpSnowTexture != nullptr)
        gnDrawnParticles += n;
    if (gnWeatherType == WEATHER_RAIN)
    {
        // Each drop a streak back up the way it falls, the wind's way.
        const DK_VECTOR trail = {FfMul(gWind.Vector.x, 4 * ONE), FfAdd(gCount.xFall, ONE / 4),
                                 FfMul(gWind.Vector.z, 4 * ONE)};
        for (int i = 0; i < n; ++i)
        {
            const DK_VECTOR at = effects::Add(w.Centre, w.aOffset[i]);
            const DK_VECTOR from = effects::Add(at, trail);
            const uint8_t colour[4] = {kRainColour[0], kRainColour[1], kRainColour[2],
                                       w.auAlpha[i]};
            DkDrawLine(&from, &at, colour, nullptr);
        }
        return;
    }
    if (gpSnowTexture == nullptr || n == 0)
        return;
    // Reused by every call and chained through pNext for the single DkDraw3DBitmap call. The
    // extents are plus or minus 0.05 around each flake's position.
    static DK_3DBITMAP aFlake[WEATHER_PARTICLES];
    for (int i = 0; i < n; ++i)
    {
        DK_3DBITMAP& b = aFlake[i];
        b = DK_3DBITMAP{};
        b.Position = effects::Add(w.Centre, w.aOffset[i]);
        b.axExtent[0] = b.axExtent[1] = -kFlake;
        b.axExtent[3] = b.axExtent[4] = kFlake;
        b.uColourA = w.auAlpha[i];
        b.uColourB = 255;
        b.pNext = i + 1 < n ? &aFlake[i + 1] : nullptr;
    }
    DkDraw3DBitmap(aFlake, n, gpSnowTexture, DK3DB_SCREEN_ALIGNED | DK3DB_ADDITIVE, 0);
}

void Weather_ResetLightning(void)
{
    gLightning = WeatherLightning{};
}

// Runs only at severity 3 once the game fade is done. Starting from a zeroed state, the first
// update begins a flash. A flash ends when its counter drops below 0. A single fraction then sets
// both the gap and the thunder delay, so longer gaps go with later thunder.
void Weather_UpdateLightning(void)
{
    Effects_NoteSeam("Weather_UpdateLightning");
    if (gnWeatherSeverity != 3 || !GameFade_IsDone())
        return;
    WeatherLightning& l = gLightning;
    if (l.boFlashing)
    {
        if (--l.nCounter < 0)
        {
            l.boFlashing = FALSE;
            const int32_t r = Effects_TakeRandomFraction();
            l.nCounter = static_cast<int16_t>(kGapBase + (FfMul(r, kGapSpread * ONE) >> 16));
            l.nThunderCountdown = l.nThunderDelay =
                static_cast<int16_t>(1 + (FfMul(r, kThunderSpread * ONE) >> 16));
        }
    }
    else if (--l.nCounter < 0)
    {
        l.boFlashing = TRUE;
        l.nPattern = Effects_TakeRandomFraction() > ONE / 2 ? 1 : 0;
        l.nCounter = kFlashFrames;
    }
    // A delay of D is latched D - 1 updates after the flash ends, and a delay of 1 is latched in
    // that same update.
    if (l.nThunderCountdown == 1)
    {
        l.nThunderCountdown = 0;
        gnThunderLatch.store(l.nThunderDelay);
    }
    else if (l.nThunderCountdown > 1)
        --l.nThunderCountdown;
}

BOOL Weather_IsThunderDue(void)
{
    // The exchange takes and clears the mark in one step, so only one caller sees each flash. The
    // taken delay is kept for Weather_PickThunderSample, which should follow this call.
    const int nDelay = gnThunderLatch.exchange(0);
    if (nDelay == 0)
        return FALSE;
    gnTakenDelay = nDelay;
    return TRUE;
}

void Weather_PickThunderSample(int* pnSample, int* pnVolume)
{
    // b is the delay over 100, for example 0.5 for a delay of 50.
    const int32_t b = FfDiv(gnTakenDelay * ONE, 100 * ONE);
    int32_t x;
    int nSample;
    // Delays above 12.5 pick a rumble, sample 2 or 3, with b rescaled over 0.125..1. Shorter ones
    // pick a clap, sample 0 or 1, rescaled over 0..0.125.
    if (b > kRumbleFrom)
    {
        x = FfDiv(b - kRumbleFrom, ONE - kRumbleFrom);
        nSample = 2 + (DkRandNext(&guThunderSeed) & 1);
    }
    else
    {
        x = FfDiv(b, kRumbleFrom);
        nSample = DkRandNext(&guThunderSeed) & 1;
    }
    const int32_t xNear = std::max(0, ONE - x);
    // The volume runs from 22767 for the farthest of its kind up to 32767. Example: delay 50 gives
    // x = 24576 / 57344, about 0.43, so the volume is 5714 + 22767 = 28481. A delay of 101 pushes
    // x past 1, clamping xNear to 0.
    int nVolume = (FfMul(xNear, 10000 * ONE) >> 16) + 22767;
    if (nVolume < 0)
        nVolume = 32767;
    if (pnSample != nullptr)
        *pnSample = nSample;
    if (pnVolume != nullptr)
        *pnVolume = nVolume;
}

uint8_t Weather_GetFlashAlpha(void)
{
    if (gnWeatherSeverity != 3 || !gLightning.boFlashing)
        return 0;
    // The counter is clamped to 0..5 before it indexes the row.
    return kFlashAlpha[gLightning.nPattern & 1]
                      [std::clamp<int>(gLightning.nCounter, 0, kFlashFrames)];
}

void Weather_DrawLightning(void)
{
    Effects_NoteSeam("Weather_DrawLightning");
    if (gnWeatherSeverity != 3 || !gLightning.boFlashing || d2d == nullptr)
        return;
    const uint8_t colour[4] = {255, 255, 255, Weather_GetFlashAlpha()};
    gnDrawnFlash = std::max<int>(gnDrawnFlash, colour[3]);
    // Screen size in 16.16 for the two triangles that cover the whole screen. gnDrawnFlash keeps
    // the brightest alpha drawn since the last take.
    const int32_t w = d2d->nWidth << 16;
    const int32_t h = d2d->nHeight << 16;
    const DK_2D_VERTEX a = {0, 0}, b = {w, 0}, c = {w, h}, d = {0, h};
    DkDraw2DTriangle(&a, &b, &c, colour, 0.0f);
    DkDraw2DTriangle(&a, &c, &d, colour, 0.0f);
}

void Weather_TakeDrawnForTests(int* pnParticles, int* pnFlashAlpha)
{
    *pnParticles = gnDrawnParticles;
    *pnFlashAlpha = gnDrawnFlash;
    gnDrawnParticles = gnDrawnFlash = 0;
}

WeatherWind* Weather_GetWindForTests(void)
{
    return &gWind;
}

WeatherLightning* Weather_GetLightningForTests(void)
{
    return &gLightning;
}

WeatherViewport* Weather_GetViewportForTests(int nViewport)
{
    return nViewport >= 0 && nViewport < WEATHER_VIEWPORTS ? &gaViewport[nViewport] : nullptr;
}

WeatherCount* Weather_GetCountForTests(void)
{
    return &gCount;
}

void Weather_SeedForTests(unsigned int uSeed)
{
    guSeed = uSeed;
}

void Weather_ResetForTests(void)
{
    gnWeatherType = gnWeatherSeverity = 0;
    gWind = WeatherWind{};
    gLightning = WeatherLightning{};
    gCount = WeatherCount{};
    for (WeatherViewport& v : gaViewport)
        v = WeatherViewport{};
    gnThunderLatch.store(0);
    gnTakenDelay = 0;
    guSeed = guThunderSeed = 1;
    gpSnowTexture = nullptr;
}

DK_TEXTURE* Weather_GetSnowTexture(void)
{
    return gpSnowTexture;
}

void Weather_SetCameraCutForTests(int nPlayer, BOOL boCut)
{
    if (nPlayer >= 0 && nPlayer < WEATHER_VIEWPORTS)
        effects::gFrame.aboCameraCut[nPlayer] = boCut;
}
