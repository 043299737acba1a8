#include "game/effects/sky.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/common/dk_actor.h"
#include "engine/common/dk_heap.h"
#include "engine/common/dk_rand.h"
#include "engine/include/dk_ff.h"
#include "engine/pc/3d/3dinit.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_image.h"
#include "engine/pc/display/dk_pblit.h"
#include "game/effects/effects.h"
#include "game/effects/effects_internal.h"
#include "game/effects/sun.h"
#include "game/effects/weather.h"
#include "game/hud/osd.h"
#include "game/race/display.h"
#include "game/race/stageinfo.h"

namespace
{
using effects::ONE;

// Far enough off the screen to mean "outside", near enough to stay a 16.16 word.
constexpr int64_t kPixelLimit = int64_t{1} << 30;
constexpr int64_t kNdcLimit = int64_t{1} << 24;

int32_t Clamp(int64_t v)
{
    return static_cast<int32_t>(std::clamp(v, -kPixelLimit, kPixelLimit));
}

// ---- What this module settles for itself ----
//
// The sun, halo, moon and stars go to the back blit queue, behind the scene; the chain, the
// glare, the water's tint and the bubbles to the front one, over it.
// Sprites: a sprite of size 1.0 is 64 pixels across on a 640 x 480 screen (the screen scale makes
// it grow with the screen), showing its texture's whole image. The sun is drawn at size 1.0, the
// halo at 2.0. Each chain element shows one of the seven flare images, by the table below; the
// last element (factor 0, on the sun) shows the halo's image in the sampled colour.
constexpr int32_t kSpriteSpan = 64;
constexpr int32_t kHaloSize = 2 * ONE;
constexpr uint32_t kAdditive = DKPB_ADDITIVE; // blend mode 3
constexpr uint32_t kBlend = 0;                // blend mode 1
constexpr int kFlareImages = 7;

struct ChainElement
{
    int32_t xFactor;
    int32_t xSize;
    uint8_t uMode;
    int8_t nImage; // 0..6 a flare image, -1 the halo
};
constexpr ChainElement kChain[SKY_FLARE_ELEMENTS] = {
    {-157286, 32768, 5, 0}, {176947, 19661, 1, 1}, {235930, 30605, 1, 2}, {209715, 65536, 1, 3},
    {340787, 19661, 4, 4},  {445645, 6554, 3, 5},  {589824, 9830, 3, 6},  {661914, 35389, 4, 0},
    {694682, 17039, 4, 1},  {688128, 65536, 4, 2}, {792986, 30802, 2, 3}, {969933, 65536, 5, 4},
    {1127219, 65536, 6, 5}, {0, 65536, 0, -1},
};
// The chain fades out from 100 to 400 pixels off the centre; the glare shows inside 20.
constexpr int32_t kChainFull = 100 * ONE;
constexpr int32_t kChainGone = 400 * ONE;
constexpr int32_t kGlareReach = 20 * ONE;
constexpr int32_t kGlareMax = 80;
constexpr int32_t kGlareDarken = 52429; // 0.8

// The night sky. Azimuths run 65536 a turn, elevations are 16.16 fractions of a quarter turn up
// from the horizon. The stars and moon sit 100 units out from the sky's point.
constexpr uint16_t kFixedAzimuth[SKY_FIXED_STARS] = {2616, 2646, 2678, 2681, 2691, 2701, 2721};
constexpr int32_t kFixedElevation[SKY_FIXED_STARS] = {13762, 13762, 11140, 7208, 8519, 4915, 4915};
// The box the random stars keep out of: the fixed group's range widened by 3 azimuth units and
// 0.04 of elevation.
constexpr int kBoxAzimuth = 3;
constexpr int32_t kBoxElevation = 2621;
// The turn's speed wanders: one tick in 20 a new target up to 20.0 either way, moved towards by
// at most 0.3 a tick.
constexpr int32_t kMaxSpeed = 20 * ONE;
constexpr int32_t kSpeedStep = 19661;
constexpr int kNewTargetChance = 20;
constexpr int32_t kSkyDistance = 100 * ONE;
// The moon: its place in the sky (it turns with the stars), 40 pixels across at 640.
constexpr uint16_t kMoonAzimuth = 9000;
constexpr int32_t kMoonElevation = 22938; // 0.35
constexpr int32_t kMoonSpan = 40;
// The stars: the fixed ones 5 pixels across at 640, the others 3 (the brightest 4).
constexpr int kFixedStarSpan = 5;
constexpr int kStarSpan = 3;
// The odd one out: a 5 x 5 sprite at its own place, pulsing, ringed by six more 60 degrees
// apart 8 pixels out, the ring turning with the sky.
constexpr uint16_t kOddAzimuth = 41000;
constexpr int32_t kOddElevation = 19661; // 0.3
constexpr int kOddSpan = 5;
constexpr int kRingRadius = 8;

// The view in water: a blue-green tint whose alpha grows over 6 seconds' worth of ticks in
// water (counted by the frames drawn, a tick's worth each), to at most 150; bubbles rise from
// the bottom, two a frame, up to 200, 3 pixels across, 3 pixels a frame, drifting sideways.
// The tinted actors: the player's car body.
constexpr uint8_t kWaterTint[3] = {30, 90, 110};
constexpr int kMaxTintAlpha = 150;
constexpr int kWaterColourIndex = 1;
constexpr int kMaxBubbles = 200;
constexpr int kBubblesAFrame = 2;
constexpr int kBubbleRise = 3;
constexpr int kBubbleSpan = 3;
constexpr int kWaterWheels = 2; // wheels on water that put the car in it

// ---- State ----

DK_TEXTURE* gpSun = nullptr;
DK_TEXTURE* gpHalo = nullptr;
DK_TEXTURE* gapFlare[kFlareImages] = {};
DK_TEXTURE* gpMoon = nullptr;
DK_TEXTURE* gpStar = nullptr;
DK_TEXTURE* gpOdd = nullptr;

SkyFlare gFlare = {};
int32_t gxScaleX = ONE, gxScaleY = ONE;
int64_t gnSampleOverride = -1;

SkyNight gNight = {};
unsigned int guNightSeed = 1; // the tick's
unsigned int guFrameSeed = 1; // the frame's (bubbles, star places at load)
int gnFrame = 0;
// The sprites drawn since the tests' record last took them.
int gnSkyDrawn = 0;

struct Bubble
{
    int32_t x, y; // pixels 16.16
    int16_t nDrift;
};
Bubble gaBubble[kMaxBubbles] = {};
int gnBubbles = 0;
int ganWaterDepth[2] = {};
bool gaboTinted[2] = {};

DK_TEXTURE* LoadTexture(const char* pszPath)
{
    void* pImage = DkMallocLoadFile(pszPath, DKLF_CD);
    if (pImage == nullptr)
    {
        DkLog(DkFormatString("Failed to load %s", pszPath));
        return nullptr;
    }
    DK_TEXTURE* pTexture = DkImageToTexture(pImage, DkGetLastFileSize(), ITT_BMP);
    DkHeapFree(pImage);
    return pTexture;
}

DK_RECT WholeImage(const DK_TEXTURE* pTexture)
{
    if (pTexture != nullptr && pTexture->pDeviceSurface != nullptr)
    {
        const DK_RECT& r = pTexture->pDeviceSurface->rect;
        return {0, 0, std::max<int16_t>(r.w, 1), std::max<int16_t>(r.h, 1)};
    }
    return {0, 0, 1, 1};
}

// A sprite of the given span (pixels at 640 x 480, 16.16 size) centred on (x, y) pixels 16.16;
// nothing when its rectangle lies wholly off the screen. 1 when queued.
int Sprite(DK_TEXTURE* pTexture, int32_t x, int32_t y, int64_t nSpanX, int64_t nSpanY,
           const uint8_t* pColour, uint32_t uFlags, const DK_RECT* pClip, int nOrder = BLIT_TO_BACK)
{
    if (pTexture == nullptr || d2d == nullptr)
        return 0;
    const int64_t w = std::max<int64_t>(1, nSpanX);
    const int64_t h = std::max<int64_t>(1, nSpanY);
    const int64_t left = (int64_t{x} >> 16) - w / 2;
    const int64_t top = (int64_t{y} >> 16) - h / 2;
    if (left + w <= 0 || top + h <= 0 || left >= d2d->nWidth || top >= d2d->nHeight || w > 4096 ||
        h > 4096)
        return 0;
    const DK_RECT source = WholeImage(pTexture);
    const DK_RECT dest = {static_cast<int16_t>(left), static_cast<int16_t>(top),
                          static_cast<int16_t>(w), static_cast<int16_t>(h)};
    // Behind the scene means tested against its depth: a hill or a car in front hides the sun,
    // which the flare's sample of the frame then finds hidden.
    if (nOrder == BLIT_TO_BACK)
        uFlags |= DKPB_ZTEST;
    DkPolyAlphaBlit(&source, &dest, pTexture, pColour, nOrder, 0, DK_PIVOT_CENTRE, pClip, uFlags);
    return 1;
}

// The span in pixels of a sprite of span nBase at 640 across, of the 16.16 size.
int64_t SpanX(int nBase, int32_t xSize)
{
    return (int64_t{nBase} * xSize >> 16) * gxScaleX >> 16;
}
int64_t SpanY(int nBase, int32_t xSize)
{
    return (int64_t{nBase} * xSize >> 16) * gxScaleY >> 16;
}

int32_t Isqrt64(int64_t v)
{
    if (v <= 0)
        return 0;
    int64_t r = 0;
    for (int64_t bit = int64_t{1} << 62; bit != 0; bit >>= 2)
        if (v >= r + bit)
        {
            v -= r + bit;
            r = (r >> 1) + bit;
        }
        else
            r >>= 1;
    return static_cast<int32_t>(std::min<int64_t>(r, INT32_MAX));
}

void Scale(uint8_t* pOut, const uint8_t* pColour, int32_t xK, uint8_t uAlpha)
{
    for (int c = 0; c < 3; ++c)
        pOut[c] = static_cast<uint8_t>(std::clamp<int64_t>(int64_t{pColour[c]} * xK >> 16, 0, 255));
    pOut[3] = uAlpha;
}

int32_t Cos(int n)
{
    return gaSinTable[(n + 1024) & DK_ANGLE_MASK];
}
int32_t Sin(int n)
{
    return gaSinTable[n & DK_ANGLE_MASK];
}

// The world point of a sky place seen from the sky's point: azimuth (65536 a turn) and
// elevation (a 16.16 fraction of a quarter turn).
DK_VECTOR SkyPlace(const DK_VECTOR& from, uint32_t uAzimuth, int32_t xElevation)
{
    const int a = static_cast<int>((uAzimuth & 0xFFFF) >> 4);
    const int e = static_cast<int>(int64_t{std::clamp(xElevation, 0, ONE)} * 1024 >> 16);
    const int32_t xFlat = FfMul(Cos(e), kSkyDistance);
    return {FfAdd(from.x, FfMul(Cos(a), xFlat)), FfAdd(from.y, FfMul(Sin(e), kSkyDistance)),
            FfAdd(from.z, FfMul(Sin(a), xFlat))};
}

int FrameRand()
{
    return DkRandNext(&guFrameSeed);
}
int32_t FrameFraction()
{
    return static_cast<int32_t>(int64_t{FrameRand()} * ONE / DK_RAND_MAX);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The projection.

BOOL Sky_ProjectPoint(int32_t* pOut, const DK_VECTOR* pPoint, const DK_ACTOR* pCamera)
{
    if (pOut == nullptr || pPoint == nullptr || pCamera == nullptr)
        return FALSE;
    const int64_t nWidth = d2d->nWidth;
    const int64_t nHeight = d2d->nHeight;
    if (nWidth <= 0 || nHeight <= 0)
        return FALSE;
    const DK_MATRIX& world = pCamera->World;
    const int64_t d[3] = {int64_t{pPoint->x} - world.m[3][0], int64_t{pPoint->y} - world.m[3][1],
                          int64_t{pPoint->z} - world.m[3][2]};
    // The point in the camera's frame: its distance along each of the camera's rows.
    const auto along = [&](int r)
    { return (d[0] * world.m[r][0] + d[1] * world.m[r][1] + d[2] * world.m[r][2]) >> 16; };
    const int64_t vx = along(0);
    const int64_t vy = along(1);
    const int64_t vz = along(2);
    if (vz <= 0)
        return FALSE;
    // The projection's x and y scales give the device's -1..1 across the viewport's width and
    // -w/h..w/h down its height (y up).
    // (A point far off to the side of a near plane is held where the products stay in range.)
    const int64_t xNdcX = std::clamp(vx * d3d->Projection.m[0][0] / vz, -kNdcLimit, kNdcLimit);
    const int64_t xNdcY = std::clamp(vy * d3d->Projection.m[1][1] / vz, -kNdcLimit, kNdcLimit);
    pOut[0] = Clamp((DK_FIXED_ONE + xNdcX) * nWidth / 2);
    pOut[1] = Clamp(nHeight * DK_FIXED_ONE / 2 - xNdcY * nHeight * nHeight / (2 * nWidth));
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// The lens flare.

void Sky_LoadLensFlare(void)
{
    gpSun = LoadTexture("images\\lensflr\\sun.bmp");
    gpHalo = LoadTexture("images\\lensflr\\sunhalo.bmp");
    for (int i = 0; i < kFlareImages; ++i)
    {
        char szPath[32];
        std::snprintf(szPath, sizeof szPath, "images\\lensflr\\%d.bmp", i + 1);
        gapFlare[i] = LoadTexture(szPath);
    }
    gFlare = SkyFlare{};
    gFlare.xFade = ONE;
    std::memset(gFlare.auChainColour, 255, sizeof gFlare.auChainColour);
    std::memset(gFlare.auGlareColour, 255, sizeof gFlare.auGlareColour);
    const uint8_t* pSky = Sun_GetColour();
    for (int c = 0; c < 3; ++c)
        gFlare.auThreshold[c] = static_cast<uint8_t>(std::min(255, 2 * pSky[c]));
    if (d2d != nullptr && d2d->nWidth > 0 && d2d->nHeight > 0)
    {
        gxScaleX = FfDiv(d2d->nWidth << 16, 640 << 16);
        gxScaleY = FfDiv(d2d->nHeight << 16, 480 << 16);
    }
}

uint8_t Sky_ChainAlpha(int32_t xR, int32_t xFade)
{
    if (xR >= kChainGone)
        return 0;
    const int32_t xFading = std::clamp(FfDiv(xR - kChainFull, kChainGone - kChainFull), 0, ONE);
    const int64_t a = int64_t{255} * FfMul(xFade, ONE - xFading) >> 16;
    return static_cast<uint8_t>(std::clamp<int64_t>(a, 0, 255));
}

uint8_t Sky_GlareAlpha(int32_t xR, int32_t xFade)
{
    if (xR >= kGlareReach)
        return 0;
    const int32_t xNear = ONE - FfDiv(std::max(xR, 0), kGlareReach);
    const int64_t a = int64_t{kGlareMax} * FfMul(xFade, xNear) >> 16;
    return static_cast<uint8_t>(std::clamp<int64_t>(a, 0, 255));
}

BOOL Sky_SunVisible(uint32_t uSample, const uint8_t* pThreshold)
{
    return (uSample & 0xFF) >= pThreshold[0] && (uSample >> 8 & 0xFF) >= pThreshold[1] &&
                   (uSample >> 16 & 0xFF) >= pThreshold[2]
               ? TRUE
               : FALSE;
}

void Sky_DrawLensFlare(const DK_RECT* pRect, DK_ACTOR* pCamera, const DK_VECTOR* pSkyPoint)
{
    Effects_NoteSeam("Sky_DrawLensFlare");
    gFlare.nDrawn = 0;
    if (!gboEffectsCapable || pRect == nullptr || pCamera == nullptr || d2d == nullptr)
        return;
    // A sun at or behind the camera's plane draws nothing.
    const DK_VECTOR camera = {pCamera->World.m[3][0], pCamera->World.m[3][1],
                              pCamera->World.m[3][2]};
    const DK_VECTOR sunAt = effects::Add(camera, *Sun_GetVector());
    int32_t axSun[2];
    if (!Sky_ProjectPoint(axSun, &sunAt, pCamera))
        return;
    (void)pSkyPoint;
    gFlare.axSun[0] = axSun[0];
    gFlare.axSun[1] = axSun[1];
    const int64_t cx = (int64_t{pRect->x} << 16) + (int64_t{pRect->w} << 15);
    const int64_t cy = (int64_t{pRect->y} << 16) + (int64_t{pRect->h} << 15);
    const int64_t dx = axSun[0] - cx;
    const int64_t dy = axSun[1] - cy;
    // Distances in 16.16 pixels, from squares kept in 64 bits.
    const int64_t nSquare = (dx >> 8) * (dx >> 8) + (dy >> 8) * (dy >> 8);
    const int32_t xR =
        static_cast<int32_t>(std::min<int64_t>(int64_t{Isqrt64(nSquare)} << 8, INT32_MAX));

    const uint8_t* pSky = Sun_GetColour();
    gFlare.uChainAlpha = Sky_ChainAlpha(xR, gFlare.xFade);
    gFlare.uGlareAlpha = Sky_GlareAlpha(xR, gFlare.xFade);
    if (gFlare.uGlareAlpha != 0)
    {
        const int32_t xNear = ONE - FfDiv(std::max(xR, 0), kGlareReach);
        const int32_t xTint = ONE - FfMul(kGlareDarken, FfMul(gFlare.xFade, xNear));
        Scale(gFlare.auGlareColour, pSky, xTint, 255);
    }
    uint8_t chain[4];
    uint8_t glare[4];
    Scale(chain, pSky, gFlare.uChainAlpha * ONE / 255, gFlare.uChainAlpha);
    Scale(glare, gFlare.auGlareColour, gFlare.uGlareAlpha * ONE / 255, gFlare.uGlareAlpha);
    std::memcpy(gFlare.auChainColour, chain, sizeof chain);

    // The sun and its halo.
    const uint8_t sky[4] = {pSky[0], pSky[1], pSky[2], 255};
    gFlare.nDrawn += Sprite(gpSun, axSun[0], axSun[1], SpanX(kSpriteSpan, ONE),
                            SpanY(kSpriteSpan, ONE), sky, kAdditive, pRect);
    gFlare.nDrawn += Sprite(gpHalo, axSun[0], axSun[1], SpanX(kSpriteSpan, kHaloSize),
                            SpanY(kSpriteSpan, kHaloSize), sky, kAdditive, pRect);

    // The last frame's pixel at the sun point says whether the sun shows.
    const int nSx = static_cast<int>(axSun[0] >> 16);
    const int nSy = static_cast<int>(axSun[1] >> 16);
    const bool boInside = nSx >= pRect->x && nSy >= pRect->y && nSx < pRect->x + pRect->w &&
                          nSy < pRect->y + pRect->h;
    uint32_t uSample = DkSetSamplePoint(nSx, nSy);
    if (gnSampleOverride >= 0)
        uSample = static_cast<uint32_t>(gnSampleOverride);
    gFlare.auSampled[0] = boInside ? static_cast<uint8_t>(uSample) : 0;
    gFlare.auSampled[1] = boInside ? static_cast<uint8_t>(uSample >> 8) : 0;
    gFlare.auSampled[2] = boInside ? static_cast<uint8_t>(uSample >> 16) : 0;
    gFlare.auSampled[3] = gFlare.uChainAlpha;
    gFlare.xFade = boInside && Sky_SunVisible(uSample, gFlare.auThreshold) ? ONE : 0;
    gnSkyDrawn += gFlare.nDrawn;
    if (gFlare.xFade == 0)
        return;

    if (gFlare.uChainAlpha != 0)
    {
        // Along the line from the sun through the viewport's centre.
        const int64_t vx = -dx / 10;
        const int64_t vy = -dy / 10;
        for (int i = 0; i < SKY_FLARE_ELEMENTS; ++i)
        {
            const ChainElement& e = kChain[i];
            const int32_t x = Clamp(axSun[0] + (vx * e.xFactor >> 16));
            const int32_t y = Clamp(axSun[1] + (vy * e.xFactor >> 16));
            gFlare.axElement[i][0] = x;
            gFlare.axElement[i][1] = y;
            uint8_t colour[4];
            if (e.uMode == 0)
                std::memcpy(colour, gFlare.auSampled, sizeof colour);
            else
                std::memcpy(colour, chain, sizeof colour);
            if (e.uMode == 8)
                colour[3] = static_cast<uint8_t>(colour[3] / 2);
            DK_TEXTURE* pTexture = e.nImage < 0 ? gpHalo : gapFlare[e.nImage];
            gFlare.nDrawn +=
                Sprite(pTexture, x, y, SpanX(kSpriteSpan, e.xSize), SpanY(kSpriteSpan, e.xSize),
                       colour, kAdditive, pRect, BLIT_TO_FRONT);
        }
    }
    if (gFlare.uGlareAlpha != 0 && gpOsdWhiteTexture != nullptr)
    {
        const DK_RECT source = {0, 0, 1, 1};
        DkPolyAlphaBlit(&source, pRect, gpOsdWhiteTexture, glare, BLIT_TO_FRONT, 0, DK_PIVOT_CENTRE,
                        pRect, kBlend);
        ++gFlare.nDrawn;
    }
    gnSkyDrawn += gFlare.nDrawn - 2;
}

SkyFlare* Sky_GetFlareForTests(void)
{
    return &gFlare;
}

void Sky_SetSampleForTests(int64_t nSample)
{
    gnSampleOverride = nSample;
}

// ---------------------------------------------------------------------------------------------
// The night sky.

void Sky_LoadNightSky(void)
{
    gpMoon = LoadTexture("IMAGES\\LENSFLR\\MOON.BMP");
    gpStar = LoadTexture("IMAGES\\LENSFLR\\STAR.BMP");
    gpOdd = LoadTexture("IMAGES\\LENSFLR\\ALIEN.BMP");
    gNight = SkyNight{};
    guNightSeed = 1;
    guFrameSeed = 1;
    for (int i = 0; i < SKY_FIXED_STARS; ++i)
        gNight.aStar[i] = {kFixedAzimuth[i], kFixedElevation[i], 255};
    const int nAzLow = kFixedAzimuth[0] - kBoxAzimuth;
    const int nAzHigh = kFixedAzimuth[SKY_FIXED_STARS - 1] + kBoxAzimuth;
    const int32_t xElLow =
        *std::min_element(kFixedElevation, kFixedElevation + SKY_FIXED_STARS) - kBoxElevation;
    const int32_t xElHigh =
        *std::max_element(kFixedElevation, kFixedElevation + SKY_FIXED_STARS) + kBoxElevation;
    for (int i = SKY_FIXED_STARS; i < SKY_STARS; ++i)
    {
        SkyStar& s = gNight.aStar[i];
        do
        {
            s.uAzimuth = static_cast<uint16_t>(int64_t{FrameFraction()} * 65535 >> 16);
            s.xElevation = FfMul(FrameFraction(), FrameFraction());
        } while (s.uAzimuth >= nAzLow && s.uAzimuth <= nAzHigh && s.xElevation >= xElLow &&
                 s.xElevation <= xElHigh);
        s.uBrightness = static_cast<uint8_t>(128 + (FfMul(FrameFraction(), 127 * ONE) >> 16));
    }
}

void Sky_StepNight(void)
{
    Effects_NoteSeam("Sky_StepNight");
    SkyNight& n = gNight;
    if (DkRandNext(&guNightSeed) % kNewTargetChance == 0)
    {
        const int32_t r =
            static_cast<int32_t>(int64_t{DkRandNext(&guNightSeed)} * 2 * ONE / DK_RAND_MAX) - ONE;
        n.xTargetSpeed = FfMul(r, kMaxSpeed);
    }
    n.xSpeed += std::clamp(n.xTargetSpeed - n.xSpeed, -kSpeedStep, kSpeedStep);
    n.uPreviousTurn = n.uTurn;
    // The word's wrap keeps the turn within one turn.
    n.uTurn += static_cast<uint32_t>(n.xSpeed);
}

void Sky_InterpolateLight(int32_t xFraction)
{
    const int32_t xStep = static_cast<int32_t>(gNight.uTurn - gNight.uPreviousTurn);
    gNight.uFrameTurn =
        gNight.uPreviousTurn +
        static_cast<uint32_t>(static_cast<int32_t>(int64_t{xStep} * xFraction >> 16));
}

void Sky_DrawNightSky(const DK_RECT* pRect, DK_ACTOR* pCamera, const DK_VECTOR* pSkyPoint)
{
    Effects_NoteSeam("Sky_DrawNightSky");
    if (pRect == nullptr || pCamera == nullptr || pSkyPoint == nullptr || d2d == nullptr)
        return;
    ++gnFrame;
    const uint32_t uTurn = gNight.uFrameTurn >> 16;
    int32_t at[2];
    const auto place = [&](uint32_t uAzimuth, int32_t xElevation)
    {
        const DK_VECTOR p = SkyPlace(*pSkyPoint, uAzimuth + uTurn, xElevation);
        return Sky_ProjectPoint(at, &p, pCamera) == TRUE;
    };
    if (place(kMoonAzimuth, kMoonElevation))
    {
        const uint8_t white[4] = {255, 255, 255, 255};
        gnSkyDrawn += Sprite(gpMoon, at[0], at[1], SpanX(kMoonSpan, ONE), SpanY(kMoonSpan, ONE),
                             white, kAdditive, pRect);
    }
    for (int i = 0; i < SKY_STARS; ++i)
    {
        const SkyStar& s = gNight.aStar[i];
        if (!place(s.uAzimuth, s.xElevation))
            continue;
        const int nSpan =
            i < SKY_FIXED_STARS ? kFixedStarSpan : (s.uBrightness > 240 ? 4 : kStarSpan);
        const uint8_t colour[4] = {s.uBrightness, s.uBrightness, s.uBrightness, 255};
        gnSkyDrawn += Sprite(gpStar, at[0], at[1], SpanX(nSpan, ONE), SpanY(nSpan, ONE), colour,
                             kAdditive, pRect);
    }
    if (place(kOddAzimuth, kOddElevation))
    {
        // Pulses over 32 frames between half and full brightness.
        const int nPhase = gnFrame & 31;
        const uint8_t uLevel =
            static_cast<uint8_t>(128 + 127 * (nPhase < 16 ? nPhase : 31 - nPhase) / 15);
        const uint8_t colour[4] = {uLevel, uLevel, uLevel, 255};
        Sprite(gpOdd, at[0], at[1], kOddSpan, kOddSpan, colour, kAdditive, pRect);
        const uint8_t ring[4] = {200, 200, 200, 255};
        for (int k = 0; k < 6; ++k)
        {
            const int nAngle = static_cast<int>((uTurn >> 4) + k * 4096 / 6);
            const int32_t x = at[0] + Cos(nAngle) * kRingRadius;
            const int32_t y = at[1] + Sin(nAngle) * kRingRadius;
            Sprite(gpOdd, x, y, kOddSpan, kOddSpan, ring, kAdditive, pRect);
        }
    }
}

SkyNight* Sky_GetNightForTests(void)
{
    return &gNight;
}

void Sky_SeedNightForTests(unsigned int uSeed)
{
    guNightSeed = uSeed;
}

// ---------------------------------------------------------------------------------------------
// The view in water.

void Effects_DrawWaterView(const DK_RECT* pRect, DK_ACTOR* pCamera, int nPlayer)
{
    Effects_NoteSeam("Effects_DrawWaterView");
    if (pRect == nullptr || pCamera == nullptr || nPlayer < 0 || nPlayer >= 2 || d2d == nullptr)
        return;
    const bool boInWater = effects::gFrame.anWheelsInWater[nPlayer] >= kWaterWheels;
    const int nLimit = 6 * 25 * effects::TickRate();
    int& nDepth = ganWaterDepth[nPlayer];
    nDepth = boInWater ? std::min(nDepth + 1, nLimit) : 0;
    // The car's body actor as the frame's snapshot took it: a replay's start binds the record
    // anew on the tick.
    DK_ACTOR* pCar = nPlayer < MAX_CARS ? gDispFrame.apCarActors[nPlayer][1] : nullptr;
    if (nDepth == 0)
    {
        if (gaboTinted[nPlayer] && pCar != nullptr)
            DkSetActorColourIndex(pCar, -1);
        gaboTinted[nPlayer] = false;
        if (nPlayer == 0)
            gnBubbles = 0;
        return;
    }
    if (!gaboTinted[nPlayer] && pCar != nullptr)
        DkSetActorColourIndex(pCar, kWaterColourIndex);
    gaboTinted[nPlayer] = true;
    const uint8_t tint[4] = {kWaterTint[0], kWaterTint[1], kWaterTint[2],
                             static_cast<uint8_t>(kMaxTintAlpha * nDepth / nLimit)};
    const DK_RECT white = {0, 0, 1, 1};
    if (gpOsdWhiteTexture != nullptr)
        DkPolyAlphaBlit(&white, pRect, gpOsdWhiteTexture, tint, BLIT_TO_FRONT, 0, DK_PIVOT_CENTRE,
                        pRect, kBlend);
    const int nWeather = StageInfo_GetWeather();
    if (nPlayer != 0 || nWeather == WEATHER_RAIN || nWeather == WEATHER_SNOW)
        return;
    // The bubbles rise and drift; the ones past the top go.
    int nKept = 0;
    for (int i = 0; i < gnBubbles; ++i)
    {
        Bubble b = gaBubble[i];
        b.y -= kBubbleRise * ONE;
        b.x += b.nDrift * (ONE / 4);
        if ((b.y >> 16) >= pRect->y)
            gaBubble[nKept++] = b;
    }
    gnBubbles = nKept;
    for (int k = 0; k < kBubblesAFrame && gnBubbles < kMaxBubbles; ++k)
    {
        Bubble& b = gaBubble[gnBubbles++];
        b.x = (pRect->x << 16) + static_cast<int32_t>(int64_t{FrameFraction()} * pRect->w);
        b.y = (pRect->y + pRect->h) << 16;
        b.nDrift = static_cast<int16_t>(FrameRand() % 3 - 1);
    }
    const uint8_t bubble[4] = {220, 240, 255, 160};
    for (int i = 0; i < gnBubbles; ++i)
        Sprite(gpOsdWhiteTexture, gaBubble[i].x, gaBubble[i].y, kBubbleSpan, kBubbleSpan, bubble,
               kBlend, pRect, BLIT_TO_FRONT);
}

int Sky_GetWaterDepthForTests(int nPlayer)
{
    return nPlayer >= 0 && nPlayer < 2 ? ganWaterDepth[nPlayer] : 0;
}

int Sky_TakeDrawnForTests(void)
{
    const int n = gnSkyDrawn;
    gnSkyDrawn = 0;
    return n;
}

int Sky_GetBubblesForTests(void)
{
    return gnBubbles;
}

void Sky_ResetForTests(void)
{
    gFlare = SkyFlare{};
    gFlare.xFade = ONE;
    gNight = SkyNight{};
    guNightSeed = guFrameSeed = 1;
    gnSampleOverride = -1;
    gnBubbles = 0;
    gnFrame = 0;
    ganWaterDepth[0] = ganWaterDepth[1] = 0;
    gaboTinted[0] = gaboTinted[1] = false;
}
