// The particle systems of the wheels: the stage's set-up, the image families, the per-player
// update on the tick, the particles' motion, the display records and the drawing.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/common/dk_actor.h"
#include "engine/common/dk_heap.h"
#include "engine/common/dk_rand.h"
#include "engine/include/dk_services.h"
#include "engine/pc/3d/cameras.h"
#include "engine/pc/3d/dk_3dbmp.h"
#include "engine/pc/3d/dk_tri.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_image.h"
#include "game/data/gamedata.h"
#include "game/effects/effects.h"
#include "game/effects/effects_internal.h"
#include "game/effects/muddycar.h"
#include "game/effects/surface.h"
#include "game/race/interp.h"
#include "game/race/loading.h"
#include "game/race/stageinfo.h"
#include "game/race/startup.h"

EffectParticle gaParticles[EFFECTS_PLAYERS][EFFECTS_PARTICLES];
EffectDisplay gaParticleDisplay[EFFECTS_PLAYERS][EFFECTS_PARTICLES];
EffectPlayer gaEffectPlayer[EFFECTS_PLAYERS];

namespace
{
using namespace effects;

// ---------------------------------------------------------------------------------------------
// The image families: where each family's images lie, how many, and the survey total that
// loads it. A pattern with a country takes the stage's country code first (twice for the
// gravel, whose file names carry it too); a country without its own files takes the fallback.

enum CountryUse
{
    kNoCountry,   // one set for every country
    kCountryDir,  // images\<CC>\..., else the fallback without the country
    kCountryTwice // images\<CC>\...\<CC>..., else New Zealand's
};
struct FamilyRow
{
    const char* pszPattern;
    const char* pszFallback; // kCountryDir's pattern without the country
    CountryUse eCountry;
    int nImages;
    int nTotal; // the survey total (SurfaceValue) that loads the family
};
// clang-format off
constexpr FamilyRow kFamilies[EFFECTS_FAMILIES] = {
    {"images\\%s\\Dust\\Dstcors%1d.bmp", "images\\Dust\\Dstcors%1d.bmp", kCountryDir, 8, SV_DUST},
    {"images\\Mud\\Clots%02d.bmp", nullptr, kNoCountry, 4, SV_MUD},
    {"images\\Mud\\Splat%02d.bmp", nullptr, kNoCountry, 4, SV_MUD},
    {"images\\CarDust\\CDust%02d.bmp", nullptr, kNoCountry, 4, SV_DUST},
    {"images\\NewSnow\\Snow%02d.bmp", nullptr, kNoCountry, 4, SV_DRY_SNOW},
    {"images\\NewSnow\\SCloud%02d.bmp", nullptr, kNoCountry, 4, SV_DRY_SNOW},
    {"images\\NewSand\\IndSand%d.bmp", nullptr, kNoCountry, 4, SV_LOOSE_SAND},
    {"images\\Wsplsh9\\%02d.bmp", nullptr, kNoCountry, 4, SV_WET},
    {"images\\%s\\Grass\\GrassA%02d.bmp", "images\\Grass\\GrassA%02d.bmp", kCountryDir, 4, SV_GRASS1},
    {"images\\%s\\Grass\\GrassB%02d.bmp", "images\\Grass\\GrassB%02d.bmp", kCountryDir, 4, SV_GRASS2},
    {"images\\%s\\Grass\\YGrass%02d.bmp", "images\\Grass\\YGrass%02d.bmp", kCountryDir, 4, SV_YELLOW_GRASS},
    {"images\\%s\\Leaves\\Leaf%02d.bmp", "images\\Leaves\\Leaf%02d.bmp", kCountryDir, 4, SV_LEAVES},
    {"images\\%s\\Mulch\\Mulch%02d.bmp", "images\\Mulch\\Mulch%02d.bmp", kCountryDir, 4, SV_MULCH_SCRUB},
    {"images\\%s\\Grav\\%sGrav%02d.bmp", nullptr, kCountryTwice, 4, SV_GREY_GRAVEL},
    {"images\\%s\\RGrav\\%sRGrav%02d.bmp", nullptr, kCountryTwice, 4, SV_RED_GRAVEL},
    {"images\\GravDust\\GGDust%02d.bmp", nullptr, kNoCountry, 4, SV_GREY_GRAVEL_DUST},
    {"images\\GravDust\\RGDust%02d.bmp", nullptr, kNoCountry, 4, SV_RED_GRAVEL_DUST},
    {"images\\DryMud\\DMud%02d.bmp", nullptr, kNoCountry, 4, SV_DRY_MUD1},
};
// clang-format on
constexpr const char* kCountryCodes[8] = {"NZ", "GR", "MC", "AU", "SW", "CO", "IN", "UK"};
// Red gravel comes in three countries' colours; the others take New Zealand's.
constexpr bool kOwnRedGravel[8] = {true, true, false, true, false, false, false, false};

// ---------------------------------------------------------------------------------------------
// What each kind of particle is like: its image families (two alternate), its size (half the
// sprite's side), how it grows, how long it lives, how gravity and the air slow it, how much of
// the wheel's own motion it keeps, how fast it is thrown up and about, how opaque it starts and
// how fast it fades, and whether it lands on the car as mud. Speeds are a tick's move at 25
// ticks a second (50: halved, gravity quartered, lives doubled). Clouds start at the
// "Initial_follow_size" and grow by "Follow_size_growth" up to "Max_dust_size"; their opacity
// follows the amount of material and falls by the alpha delta rows ("Gas_alpha_delta" for dust
// and gravel dust, "Dry_snow_alpha_delta" for snow) until they are gone.

enum Deposit
{
    kNoDeposit,
    kMudDeposit,
};
struct KindRow
{
    int nFamily;
    int nFamily2;       // -1: one family
    int32_t xSize;      // half side
    int32_t xSizeRange; // plus up to this
    bool boCloud;
    int nLife;        // ticks (solid kinds)
    int32_t xGravity; // a tick's fall of the speed
    int nDrag;        // air friction weight
    int32_t xShare;   // of the wheel's motion
    int32_t xUp;      // thrown up by "Min_dirt_vertical" plus up to this
    int32_t xSpread;  // thrown about by up to this
    uint8_t uAlpha;   // solid kinds' starting opacity
    int nAlphaStep;   // its fall a tick (solid kinds), 0: none
    Deposit eDeposit;
};
constexpr int32_t F(double v)
{
    return FfFromDecimal(v);
}
constexpr KindRow kNoKind = {-1, -1, 0, 0, false, 0, 0, 0, 0, 0, 0, 0, 0, kNoDeposit};
// clang-format off
constexpr KindRow MakeKind(int nKind)
{
    switch (nKind)
    {
    case PK_MUD:
        return {EF_MUD_CLOTS, EF_MUD_SPLATS, F(0.05), F(0.04), false, 30, F(0.016), 5, F(0.6), F(0.1), F(0.08), 255, 0, kMudDeposit};
    case PK_DRY_MUD:
        return {EF_DRY_MUD, -1, F(0.05), F(0.03), false, 28, F(0.016), 5, F(0.55), F(0.08), F(0.08), 255, 0, kMudDeposit};
    case PK_GREY_GRAVEL:
        return {EF_GREY_GRAVEL, -1, F(0.035), F(0.025), false, 24, F(0.018), 3, F(0.5), F(0.12), F(0.1), 255, 0, kNoDeposit};
    case PK_RED_GRAVEL:
        return {EF_RED_GRAVEL, -1, F(0.035), F(0.025), false, 24, F(0.018), 3, F(0.5), F(0.12), F(0.1), 255, 0, kNoDeposit};
    case PK_GRASS1:
        return {EF_GRASS1, -1, F(0.06), F(0.04), false, 34, F(0.008), 15, F(0.4), F(0.1), F(0.08), 255, 0, kNoDeposit};
    case PK_GRASS2:
        return {EF_GRASS2, -1, F(0.06), F(0.04), false, 34, F(0.008), 15, F(0.4), F(0.1), F(0.08), 255, 0, kNoDeposit};
    case PK_YELLOW_GRASS:
        return {EF_YELLOW_GRASS, -1, F(0.06), F(0.04), false, 34, F(0.008), 15, F(0.4), F(0.1), F(0.08), 255, 0, kNoDeposit};
    case PK_LEAVES:
        return {EF_LEAVES, -1, F(0.07), F(0.04), false, 40, F(0.006), 20, F(0.4), F(0.12), F(0.1), 255, 0, kNoDeposit};
    case PK_MULCH:
        return {EF_MULCH, -1, F(0.06), F(0.04), false, 32, F(0.01), 12, F(0.45), F(0.1), F(0.08), 255, 0, kNoDeposit};
    case PK_DRY_SNOW:
        return {EF_DRY_SNOW, -1, F(0.08), F(0.05), false, 26, F(0.012), 8, F(0.45), F(0.1), F(0.1), 230, 4, kNoDeposit};
    case PK_SPLASH:
        return {EF_SPLASH, -1, F(0.14), F(0.08), false, 18, F(0.012), 10, F(0.3), F(0.12), F(0.12), 210, 10, kNoDeposit};
    case PK_WALL_DEBRIS:
        return {EF_DUST, -1, F(0.14), F(0.08), false, 22, F(0.004), 20, F(0.5), F(0.05), F(0.1), 190, 8, kNoDeposit};
    case PK_DUST:
        return {EF_DUST, -1, 0, F(0.05), true, 0, F(-0.001), 60, F(0.1), F(0.02), F(0.02), 0, 0, kNoDeposit};
    case PK_CAR_DUST:
        return {EF_CAR_DUST, -1, 0, F(0.08), true, 0, F(-0.001), 60, F(0.15), F(0.02), F(0.02), 0, 0, kNoDeposit};
    case PK_GREY_GRAVEL_DUST:
        return {EF_GREY_GRAVEL_DUST, -1, 0, F(0.05), true, 0, F(-0.001), 60, F(0.1), F(0.02), F(0.02), 0, 0, kNoDeposit};
    case PK_RED_GRAVEL_DUST:
        return {EF_RED_GRAVEL_DUST, -1, 0, F(0.05), true, 0, F(-0.001), 60, F(0.1), F(0.02), F(0.02), 0, 0, kNoDeposit};
    case PK_LOOSE_SAND:
        return {EF_LOOSE_SAND, -1, 0, F(0.05), true, 0, F(-0.0005), 50, F(0.12), F(0.02), F(0.03), 0, 0, kNoDeposit};
    case PK_SNOW_CLOUD:
        return {EF_SNOW_CLOUD, -1, 0, F(0.05), true, 0, F(-0.0005), 50, F(0.12), F(0.02), F(0.03), 0, 0, kNoDeposit};
    default:
        return kNoKind;
    }
}
// clang-format on
struct KindTable
{
    KindRow a[PARTICLE_KINDS];
};
constexpr KindTable BuildKinds()
{
    KindTable t{};
    for (int k = 0; k < PARTICLE_KINDS; ++k)
        t.a[k] = MakeKind(k);
    return t;
}
constexpr KindTable kKinds = BuildKinds();

const KindRow& Kind(int nKind)
{
    return nKind > 0 && nKind < PARTICLE_KINDS ? kKinds.a[nKind] : kKinds.a[0];
}

// The parameter rows the particles read.
int32_t Param(int nRow)
{
    return gaEffectParams[nRow].xValue;
}
int ParamCount(int nRow)
{
    return gaEffectParams[nRow].nCount;
}

// The slip limits of the spawners and the gravel and dry mud systems.
constexpr int32_t kWheelSlipLimit = 19660;      // 0.3
constexpr int32_t kVegetationSlipLimit = 78643; // 1.2
constexpr int32_t kFirstSlipLarge = 2 * ONE;
constexpr int32_t kSecondSlipLarge = 78643; // 1.2
constexpr int kGreyGravelQuiet = 23;
constexpr int kSolidSandLimit = 40;
constexpr int kSandTimerTicks = 30;
// The wheel point is lowered along the car's up axis by this.
constexpr int32_t kWheelPointDrop = 10158; // 0.155
// The fallback wheel contact factors (0.78 and 0.22).
constexpr int32_t kNearFallback = 51118;
constexpr int32_t kFarFallback = 14417;
// A freed particle lies here, under every stage.
constexpr int32_t kFreedHeight = -100 * ONE;
// A car this slow throws up no clouds (a tick's move).
constexpr int32_t kCloudSpeed = 3277; // 0.05
// The splash particles of a wet wheel.
constexpr int kSplashesAWheel = 3;
// The wall impact's debris: a few plus the request's value's share.
constexpr int kWallDebrisBase = 4;
constexpr int kWallDebrisPerOne = 20;
// The light type of the darkest stages, whose particles are dim.
constexpr int kNightLight = 8;
constexpr uint8_t kNightBrightness = 50;

// The images of each family (NULL where a file did not load), and which families loaded.
const DK_TEXTURE* gapImages[EFFECTS_FAMILIES][EFFECTS_FAMILY_IMAGES] = {};
BOOL gaboFamilyLoaded[EFFECTS_FAMILIES] = {};
int gnMudBrightness = 0;
BOOL gboMudBrightnessFixed = FALSE;

// The wheel points are those of the car's box: the bottom corner weighted by the near factor,
// the top one by the far.
DK_VECTOR WheelPoint(int nPlayer, int nWheel)
{
    const CarBody& body = gaCarBody[nPlayer];
    const EffectPlayer& e = gaEffectPlayer[nPlayer];
    const DK_VECTOR p = Add(Scaled(body.ContactPoint[nWheel], e.xNearFactor),
                            Scaled(body.ContactPoint[nWheel + 4], e.xFarFactor));
    return Sub(p, Scaled(body.UpAxis, kWheelPointDrop));
}

// The wheel's two slip measures, as the car model keeps them: along the wheel, then across.
int32_t FirstSlip(int nPlayer, int nWheel)
{
    return Magnitude(gaCarMechanics[nPlayer].WheelSlipOut[nWheel]);
}
int32_t SecondSlip(int nPlayer, int nWheel)
{
    return Magnitude(gaCarMechanics[nPlayer].WheelSideSpeed[nWheel]);
}

uint8_t Brightness(int nKind)
{
    if ((nKind == PK_MUD || nKind == PK_DRY_MUD) && gboMudBrightnessFixed)
        return static_cast<uint8_t>(gnMudBrightness);
    if (StageInfo_GetLight() == kNightLight)
        return kNightBrightness;
    uint8_t rgb[3];
    SceneLight(rgb);
    return static_cast<uint8_t>((rgb[0] + rgb[1] + rgb[2]) / 3);
}

bool KindLoaded(int nKind)
{
    const KindRow& row = Kind(nKind);
    return row.nFamily >= 0 && gaboFamilyLoaded[row.nFamily];
}

// e^-x by its fifth-order series, 16.16.
int32_t Decay(int32_t x)
{
    const int32_t x2 = FfMul(x, x);
    const int32_t x3 = FfMul(x2, x);
    const int32_t x4 = FfMul(x3, x);
    const int32_t x5 = FfMul(x4, x);
    return ONE - x + x2 / 2 - x3 / 6 + x4 / 24 - x5 / 120;
}

// The particle's image (one of the two families by the slot's parity).
const DK_TEXTURE* ImageOf(const EffectParticle& p)
{
    const KindRow& row = Kind(p.uKind);
    int nFamily = row.nFamily;
    if (row.nFamily2 >= 0 && (p.uImage & 1) != 0)
        nFamily = row.nFamily2;
    if (nFamily < 0)
        return nullptr;
    const int nCount = std::max(1, Effects_GetFamilyCount(nFamily));
    return gapImages[nFamily][(p.uImage >> 1) % nCount];
}

// A cloud between the pair's wheels (the rear pair, the front for car type 7), its opacity by
// the amount; the count of clouds made.
int Cloud(int nPlayer, int nKind, int nAmount, int nAlphaStep, int nWheel = -1)
{
    if (nAmount < 1 || !KindLoaded(nKind))
        return 0;
    const CarBody& body = gaCarBody[nPlayer];
    const int nFirst = body.nCarType == 7 ? 0 : 2;
    const EffectPlayer& e = gaEffectPlayer[nPlayer];
    DK_VECTOR at;
    DK_VECTOR motion;
    if (nWheel >= 0)
    {
        at = e.aWheel[nWheel].Point;
        motion = Sub(at, e.aWheel[nWheel].PointTickBefore);
    }
    else
    {
        const EffectWheel& a = e.aWheel[nFirst];
        const EffectWheel& b = e.aWheel[nFirst + 1];
        at = {FfAdd(a.Point.x, b.Point.x) / 2, FfAdd(a.Point.y, b.Point.y) / 2,
              FfAdd(a.Point.z, b.Point.z) / 2};
        motion = Sub(a.Point, a.PointTickBefore);
    }
    const KindRow& row = Kind(nKind);
    const DK_VECTOR velocity = {FfMul(motion.x, row.xShare) + FfMul(row.xSpread, RandSigned()),
                                FfMul(motion.y, row.xShare) + FfMul(row.xUp, RandFraction()),
                                FfMul(motion.z, row.xShare) + FfMul(row.xSpread, RandSigned())};
    EffectParticle* p = Effects_NewParticle(nPlayer, nKind, at, velocity);
    if (p == nullptr)
        return 0;
    p->uAlpha = static_cast<uint8_t>(std::clamp(30 + 2 * nAmount, 0, 180));
    p->nAlphaStep = std::max(1, nAlphaStep);
    p->nLife = p->uAlpha / p->nAlphaStep * TickRate() + 1;
    return 1;
}

// The speed of the car's body, a tick's move.
int32_t CarSpeed(int nPlayer)
{
    const DK_VECTOR& v = gaCarBody[nPlayer].Velocity;
    return static_cast<int32_t>(std::min<int64_t>(FfVecLength(&v), INT32_MAX));
}

// ---------------------------------------------------------------------------------------------
// The systems.

void MudClots(int nPlayer, int nWheel)
{
    Effects_SpawnAtWheel(nPlayer, nWheel, PK_MUD,
                         gaWheelSurfaceSample[nPlayer][nWheel].anValue[SV_MUD], kWheelSlipLimit);
}

void Gravel(int nPlayer, int nWheel)
{
    const int32_t* v = gaWheelSurfaceSample[nPlayer][nWheel].anValue;
    const int nGrey = v[SV_GREY_GRAVEL], nRed = v[SV_RED_GRAVEL];
    if (nGrey == 0 && nRed == 0)
        return;
    if (FirstSlip(nPlayer, nWheel) < kFirstSlipLarge &&
        SecondSlip(nPlayer, nWheel) < kSecondSlipLarge && nGrey <= kGreyGravelQuiet)
        return;
    if (nRed >= nGrey)
        Effects_SpawnAtWheel(nPlayer, nWheel, PK_RED_GRAVEL, nRed, kWheelSlipLimit);
    else
        Effects_SpawnAtWheel(nPlayer, nWheel, PK_GREY_GRAVEL, nGrey, kWheelSlipLimit);
}

void SandTimer(int nPlayer, int nWheel)
{
    EffectWheel& w = gaEffectPlayer[nPlayer].aWheel[nWheel];
    if (w.nSandTimer > 0)
        --w.nSandTimer;
    if (gaWheelSurfaceSample[nPlayer][nWheel].anValue[SV_SOLID_SAND] > kSolidSandLimit)
        w.nSandTimer = kSandTimerTicks;
}

void Vegetation(int nPlayer, int nWheel)
{
    const int32_t* v = gaWheelSurfaceSample[nPlayer][nWheel].anValue;
    const std::pair<int, int> kinds[] = {{SV_GRASS1, PK_GRASS1},
                                         {SV_GRASS2, PK_GRASS2},
                                         {SV_YELLOW_GRASS, PK_YELLOW_GRASS},
                                         {SV_LEAVES, PK_LEAVES},
                                         {SV_MULCH_SCRUB, PK_MULCH}};
    for (const auto& [nValue, nKind] : kinds)
        if (v[nValue] != 0)
            Effects_SpawnAtWheel(nPlayer, nWheel, nKind, v[nValue], kVegetationSlipLimit);
}

void DryMud(int nPlayer, int nWheel)
{
    if (FirstSlip(nPlayer, nWheel) > kFirstSlipLarge ||
        SecondSlip(nPlayer, nWheel) > kSecondSlipLarge)
        Effects_SpawnAtWheel(nPlayer, nWheel, PK_DRY_MUD,
                             gaWheelSurfaceSample[nPlayer][nWheel].anValue[SV_DRY_MUD1],
                             kWheelSlipLimit);
}

void Splash(int nPlayer)
{
    const int nThreshold = ParamCount(EP_SPRAY_WETNESS);
    if (!KindLoaded(PK_SPLASH))
        return;
    for (int w = 0; w < EFFECTS_WHEELS; ++w)
    {
        const int nWet = gaWheelSurfaceSample[nPlayer][w].anValue[SV_WET];
        if (nWet <= 0 || nWet < nThreshold)
            continue;
        const EffectWheel& wheel = gaEffectPlayer[nPlayer].aWheel[w];
        const DK_VECTOR motion = Sub(wheel.Point, wheel.PointTickBefore);
        const KindRow& row = Kind(PK_SPLASH);
        for (int k = 0; k < kSplashesAWheel; ++k)
        {
            const int32_t xUp = FfAdd(Param(EP_MIN_DIRT_VERTICAL), FfMul(row.xUp, RandFraction()));
            const DK_VECTOR velocity = {
                FfMul(motion.x, row.xShare) + FfMul(row.xSpread, RandSigned()), xUp / TickRate(),
                FfMul(motion.z, row.xShare) + FfMul(row.xSpread, RandSigned())};
            Effects_NewParticle(nPlayer, PK_SPLASH, wheel.Point, velocity);
        }
    }
}

int PairMax(int nPlayer, int nValue)
{
    const int nFirst = gaCarBody[nPlayer].nCarType == 7 ? 0 : 2;
    return std::max(gaWheelSurfaceSample[nPlayer][nFirst].anValue[nValue],
                    gaWheelSurfaceSample[nPlayer][nFirst + 1].anValue[nValue]);
}

void DustCloud(int nPlayer)
{
    const int nDust = PairMax(nPlayer, SV_DUST);
    const int32_t xSpeed = CarSpeed(nPlayer);
    if (nDust < 1 || xSpeed < kCloudSpeed)
        return;
    const int nStep = ParamCount(EP_GAS_ALPHA_DELTA);
    Cloud(nPlayer, PK_DUST, nDust, nStep);
    // Every other tick a larger puff of the car's own dust behind the pair.
    if ((gaEffectPlayer[nPlayer].nStepCounter & 1) == 0)
        Cloud(nPlayer, PK_CAR_DUST, nDust, nStep);
    MuddyCar_AddDust(nPlayer, MUDDYCAR_REAR, nDust, xSpeed);
}

void GravelDust(int nPlayer)
{
    if (CarSpeed(nPlayer) < kCloudSpeed)
        return;
    const int nStep = ParamCount(EP_GAS_ALPHA_DELTA);
    Cloud(nPlayer, PK_GREY_GRAVEL_DUST, PairMax(nPlayer, SV_GREY_GRAVEL_DUST), nStep);
    Cloud(nPlayer, PK_RED_GRAVEL_DUST, PairMax(nPlayer, SV_RED_GRAVEL_DUST), nStep);
}

void LooseSand(int nPlayer)
{
    if (CarSpeed(nPlayer) < kCloudSpeed)
        return;
    Cloud(nPlayer, PK_LOOSE_SAND, PairMax(nPlayer, SV_LOOSE_SAND),
          gaEffectParams[EP_LOOSE_SAND_ALPHA_DELTA].nCount);
}

void Snow(int nPlayer)
{
    const int nSnow = PairMax(nPlayer, SV_DRY_SNOW);
    const int32_t xSpeed = CarSpeed(nPlayer);
    if (nSnow < 1 || xSpeed < kCloudSpeed)
        return;
    const int nFirst = gaCarBody[nPlayer].nCarType == 7 ? 0 : 2;
    const int nStep = ParamCount(EP_DRY_SNOW_ALPHA_DELTA);
    Cloud(nPlayer, PK_SNOW_CLOUD, nSnow, nStep, nFirst);
    Cloud(nPlayer, PK_SNOW_CLOUD, nSnow, nStep, nFirst + 1);
    // The snow thrown from the pair's snowier wheel.
    const int nWheel = gaWheelSurfaceSample[nPlayer][nFirst].anValue[SV_DRY_SNOW] >=
                               gaWheelSurfaceSample[nPlayer][nFirst + 1].anValue[SV_DRY_SNOW]
                           ? nFirst
                           : nFirst + 1;
    Effects_SpawnAtWheel(nPlayer, nWheel, PK_DRY_SNOW, nSnow, kWheelSlipLimit);
    MuddyCar_AddSnow(nPlayer, MUDDYCAR_REAR, nSnow, xSpeed);
}

void WallImpactEmitter(int nPlayer)
{
    EffectPlayer& e = gaEffectPlayer[nPlayer];
    if (!e.boWallImpactPending)
        return;
    e.boWallImpactPending = FALSE;
    if (!KindLoaded(PK_WALL_DEBRIS))
        return;
    const CarBody& body = gaCarBody[nPlayer];
    const DK_VECTOR at = body.ContactPoint[e.nWallCorner & 3];
    const KindRow& row = Kind(PK_WALL_DEBRIS);
    // Twenty more for a value of 1.0, found in 64 bits; never more than the ring holds.
    const int nCount = static_cast<int>(std::clamp<int64_t>(
        kWallDebrisBase + (int64_t{e.xWallValue} * kWallDebrisPerOne >> 16), 0, EFFECTS_PARTICLES));
    for (int k = 0; k < nCount; ++k)
    {
        const DK_VECTOR velocity = {
            FfMul(body.Velocity.x, row.xShare) + FfMul(row.xSpread, RandSigned()),
            FfMul(body.Velocity.y, row.xShare) + FfMul(row.xUp, RandFraction()),
            FfMul(body.Velocity.z, row.xShare) + FfMul(row.xSpread, RandSigned())};
        Effects_NewParticle(nPlayer, PK_WALL_DEBRIS, at, velocity);
    }
}

// Before the player's update: each wheel's point now and a tick ago.
void PrepareStep(int nPlayer)
{
    EffectPlayer& e = gaEffectPlayer[nPlayer];
    for (int w = 0; w < EFFECTS_WHEELS; ++w)
    {
        EffectWheel& wheel = e.aWheel[w];
        const DK_VECTOR now = WheelPoint(nPlayer, w);
        wheel.PointTickBefore = e.nStepCounter == 0 ? now : wheel.Point;
        wheel.Point = now;
    }
}

// A thrown particle entering the car's box lands on the side it came through (or the rear):
// the counter of that side, and a rate from how low it lands (1.0 at the bottom).
void LandOnCar(int nPlayer, const EffectParticle& p)
{
    const CarBody& body = gaCarBody[nPlayer];
    const DK_VECTOR& h = body.HalfSize;
    auto local = [&](const DK_VECTOR& at)
    {
        const DK_VECTOR d = Sub(at, body.Position);
        return DK_VECTOR{Dot(d, body.OrientRow0), Dot(d, body.UpAxis), Dot(d, body.OrientRow2)};
    };
    auto inside = [&](const DK_VECTOR& l)
    { return Magnitude(l.x) < h.x && Magnitude(l.y) < h.y && Magnitude(l.z) < h.z; };
    const DK_VECTOR now = local(p.Position);
    const DK_VECTOR before = local(p.PrevPosition);
    if (!inside(now) || inside(before))
        return;
    int nCounter = MUDDYCAR_REAR;
    if (before.x >= -h.x)
        nCounter = before.z < 0 ? MUDDYCAR_LEFT : MUDDYCAR_RIGHT;
    const int32_t xRate = h.y > 0 ? std::clamp(FfDiv(FfSub(h.y, now.y), 2 * h.y), 0, ONE) : ONE;
    MuddyCar_AddMud(nPlayer, nCounter, 1, xRate);
}

} // namespace

// ---------------------------------------------------------------------------------------------

void effects::ResetParticleStores()
{
    for (int p = 0; p < EFFECTS_PLAYERS; ++p)
    {
        for (int s = 0; s < EFFECTS_PARTICLES; ++s)
            Effects_FreeParticle(p, s);
        EffectPlayer& e = gaEffectPlayer[p];
        const int32_t xNear = e.xNearFactor, xFar = e.xFarFactor;
        e = EffectPlayer{};
        e.xNearFactor = xNear;
        e.xFarFactor = xFar;
    }
}

void effects::ReleaseImages()
{
    std::memset(gapImages, 0, sizeof gapImages);
    std::memset(gaboFamilyLoaded, 0, sizeof gaboFamilyLoaded);
}

void InitializeEffects(void)
{
    DkLog("Started InitializeEffects");
    gboMudBrightnessFixed = FALSE;
    gnMudBrightness = 0;
    const int nLight = StageInfo_GetLight();
    const uint8_t uSelection = GameData_GetByte(GD_STAGE_SELECTION);
    const int nCountry = uSelection & 0x0F;
    const int nStage = uSelection >> 4;
    if (nLight == kNightLight)
    {
        gnMudBrightness = kNightBrightness;
        gboMudBrightnessFixed = TRUE;
    }
    else if (StageInfo_GetWeather() == 3 && StageInfo_GetTime() >= 2)
    {
        if (GameData_IsRallySchool())
            gnMudBrightness = 110, gboMudBrightnessFixed = TRUE;
        else if (nCountry == 6 && nStage == 2)
            gnMudBrightness = 120, gboMudBrightnessFixed = TRUE;
        else if (nCountry == 7 && nStage == 6)
            gnMudBrightness = 50, gboMudBrightnessFixed = TRUE;
    }
    if (gboMudBrightnessFixed)
        DkLog(DkFormatString("Fixed Mud Brightness : %d", gnMudBrightness));

    // Whether effects run is the stage loading's one decision (gboDoEffects: 3D bitmaps drawn
    // and the secret mode off); without them the triangle batches are still made, as the brake
    // lights draw with them.
    effects::ReleaseImages();
    if (!gboDoEffects)
    {
        DkLog("Triangles Initialised as otherwise brake lights crash it");
        DkInitialiseTriangles();
        DkLog("No 3D Hardware or does not support 3D Bitmaps so No effects");
        DkLog("Or its a secret mode");
    }
    else
    {
        DkLog("Have 3D Hardware which can do 3D Bitmaps so doing effects");
        Effects_LoadImages();
        effects::ResetParticleStores();
        DkLog("Triangles Initialised");
        DkInitialiseTriangles();
    }
    for (int p = 0; p < EFFECTS_PLAYERS; ++p)
    {
        gaEffectPlayer[p].xNearFactor = kNearFallback;
        gaEffectPlayer[p].xFarFactor = kFarFallback;
        SetupWheelFactors(p);
        gaEffectPlayer[p].boWallImpactPending = FALSE;
    }
    Effects_ResetTyreMarks();
    InitBackFires();
    DkLog("Ended InitializeEffects");
}

void Effects_LoadImages(void)
{
    const uint8_t uSelection = GameData_GetByte(GD_STAGE_SELECTION);
    const int nCountry = uSelection & 0x0F;
    const bool boSecret = (GameData_GetByte(GD_GAME_TYPE) & 0x40) != 0;
    const char* pszCode = GameData_IsRallySchool() ? "UK"
                          : boSecret               ? "SP"
                          : nCountry < 8           ? kCountryCodes[nCountry]
                                                   : "NZ";
    const bool boOwnRed =
        !boSecret && !GameData_IsRallySchool() && nCountry < 8 && kOwnRedGravel[nCountry];
    const bool bo8Bit = d2d != nullptr && d2d->nBitsPerPixel == 8;
    const uint32_t uFlags = ITT_BMP | ITT_KEY_COLOUR | (bo8Bit ? ITT_KEY_COLOUR_8BIT : 0);
    for (int f = 0; f < EFFECTS_FAMILIES; ++f)
    {
        const FamilyRow& row = kFamilies[f];
        if (Effects_GetTrackTotal(row.nTotal) == 0)
            continue;
        gaboFamilyLoaded[f] = TRUE;
        for (int i = 0; i < row.nImages && i < EFFECTS_FAMILY_IMAGES; ++i)
        {
            char szPath[96];
            const char* pszOwn = f == EF_RED_GRAVEL ? (boOwnRed ? pszCode : "NZ") : pszCode;
            switch (row.eCountry)
            {
                case kNoCountry:
                    std::snprintf(szPath, sizeof szPath, row.pszPattern, i);
                    break;
                case kCountryDir:
                    std::snprintf(szPath, sizeof szPath, row.pszPattern, pszOwn, i);
                    if (!DkFileExists(szPath, DKLF_CD))
                        std::snprintf(szPath, sizeof szPath, row.pszFallback, i);
                    break;
                case kCountryTwice:
                    std::snprintf(szPath, sizeof szPath, row.pszPattern, pszOwn, pszOwn, i);
                    if (!DkFileExists(szPath, DKLF_CD))
                        std::snprintf(szPath, sizeof szPath, row.pszPattern, "NZ", "NZ", i);
                    break;
            }
            if (!DkFileExists(szPath, DKLF_CD))
            {
                DkLog(DkFormatString("Could not find %s", szPath));
                continue;
            }
            void* pData = DkMallocLoadFile(szPath, DKLF_CD);
            if (pData == nullptr)
            {
                DkLog(DkFormatString("Could not find %s", szPath));
                continue;
            }
            gapImages[f][i] = DkImageToTexture(pData, DkGetLastFileSize(), uFlags);
            DkHeapFree(pData);
        }
    }
}

const DK_TEXTURE* Effects_GetFamilyImage(int nFamily, int nImage)
{
    if (nFamily < 0 || nFamily >= EFFECTS_FAMILIES || nImage < 0 || nImage >= EFFECTS_FAMILY_IMAGES)
        return nullptr;
    return gapImages[nFamily][nImage];
}

int Effects_GetFamilyCount(int nFamily)
{
    return nFamily >= 0 && nFamily < EFFECTS_FAMILIES ? kFamilies[nFamily].nImages : 0;
}

BOOL Effects_IsFamilyLoadedForTests(int nFamily)
{
    return nFamily >= 0 && nFamily < EFFECTS_FAMILIES ? gaboFamilyLoaded[nFamily] : FALSE;
}

void Effects_SetFamilyLoadedForTests(int nFamily, BOOL boLoaded)
{
    if (nFamily >= 0 && nFamily < EFFECTS_FAMILIES)
        gaboFamilyLoaded[nFamily] = boLoaded;
}

void Effects_SetFamilyImageForTests(int nFamily, int nImage, const DK_TEXTURE* pTexture)
{
    if (nFamily >= 0 && nFamily < EFFECTS_FAMILIES && nImage >= 0 && nImage < EFFECTS_FAMILY_IMAGES)
        gapImages[nFamily][nImage] = pTexture;
}

int Effects_GetMudBrightness(void)
{
    return gboMudBrightnessFixed ? gnMudBrightness : 0;
}

void SetupWheelFactors(int nPlayer)
{
    if (nPlayer < 0 || nPlayer >= EFFECTS_PLAYERS)
        return;
    const CarBody& body = gaCarBody[nPlayer];
    EffectPlayer& e = gaEffectPlayer[nPlayer];
    if (body.paWheel[0] == nullptr)
    {
        DkLog(DkFormatString("SetupWheelFactors returning as wheel actor NULL for Player : %d",
                             nPlayer));
        return;
    }
    // Three heights in the car's frame: the box's top (b), the wheel's hub (c) and the box's
    // bottom (d), where the contact points lie. The hub is the wheel actor's place below the
    // drawn body, which stands the height offset above the box's centre.
    const int32_t b = body.HalfSize.y;
    const int32_t d = FfNeg(body.HalfSize.y);
    const int32_t c = FfAdd(body.WheelRestPosition[0].y, Interp_GetHeightOffset(&body));
    int32_t xNear = -1;
    if (d != b)
        xNear = FfDiv(FfSub(c, b), FfSub(d, b));
    if (xNear < 0 || xNear > ONE)
    {
        DKREPORT("Could not determine wheel contact factors");
        DkLog(DkFormatString("Wheel heights : %d %d %d", b, c, d));
        e.xNearFactor = kNearFallback;
        e.xFarFactor = kFarFallback;
    }
    else
    {
        e.xNearFactor = xNear;
        e.xFarFactor = ONE - xNear;
    }
    DkLog(DkFormatString("Near %d  Far %d", e.xNearFactor, e.xFarFactor));
}

int Effects_SpawnCount(int nValue, int32_t xSecondSlip, int32_t xSlipLimit)
{
    if (nValue < 1)
        return 0;
    if (Magnitude(xSecondSlip) < xSlipLimit)
        return 1;
    const int r = Rand() % nValue;
    return r < 13 ? 1 : r < 16 ? 2 : 4;
}

int Effects_SpawnAtWheel(int nPlayer, int nWheel, int nKind, int nValue, int32_t xSlipLimit)
{
    if (nPlayer < 0 || nPlayer >= EFFECTS_PLAYERS || nWheel < 0 || nWheel >= EFFECTS_WHEELS ||
        !KindLoaded(nKind))
        return 0;
    const int nCount =
        Effects_SpawnCount(nValue, gaCarMechanics[nPlayer].WheelSideSpeed[nWheel], xSlipLimit);
    const EffectWheel& wheel = gaEffectPlayer[nPlayer].aWheel[nWheel];
    const DK_VECTOR motion = Sub(wheel.Point, wheel.PointTickBefore);
    const KindRow& row = Kind(nKind);
    const CarBody& body = gaCarBody[nPlayer];
    const int nRate = TickRate();
    for (int k = 0; k < nCount; ++k)
    {
        // Somewhere along the wheel's move of the tick, thrown with part of it, up and about.
        const DK_VECTOR at = Sub(wheel.Point, Scaled(motion, RandFraction()));
        const int32_t xUp =
            FfAdd(Param(EP_MIN_DIRT_VERTICAL), FfMul(row.xUp, RandFraction())) / nRate;
        const int32_t xSide = FfMul(row.xSpread, RandSigned()) / nRate;
        const int32_t xAlong = FfMul(row.xSpread, RandSigned()) / nRate;
        DK_VECTOR velocity = Scaled(motion, row.xShare);
        velocity = Add(velocity, Scaled(body.OrientRow2, xSide));
        velocity = Add(velocity, Scaled(body.OrientRow0, xAlong));
        velocity.y = FfAdd(velocity.y, xUp);
        EffectParticle* p = Effects_NewParticle(nPlayer, nKind, at, velocity);
        if (p != nullptr)
            p->xGround = body.ContactPoint[nWheel].y;
    }
    return nCount;
}

EffectParticle* Effects_NewParticle(int nPlayer, int nKind, const DK_VECTOR& point,
                                    const DK_VECTOR& velocity)
{
    if (nPlayer < 0 || nPlayer >= EFFECTS_PLAYERS || nKind <= PK_NONE || nKind >= PARTICLE_KINDS)
        return nullptr;
    EffectPlayer& e = gaEffectPlayer[nPlayer];
    // The ring: the slot after the one taken last, whatever it holds.
    const int nSlot = ((e.nNextSlot % EFFECTS_PARTICLES) + EFFECTS_PARTICLES) % EFFECTS_PARTICLES;
    e.nNextSlot = (nSlot + 1) % EFFECTS_PARTICLES;
    const KindRow& row = Kind(nKind);
    const int nRate = TickRate();
    EffectParticle& p = gaParticles[nPlayer][nSlot];
    p = EffectParticle{};
    p.Position = point;
    p.PrevPosition = point;
    p.Velocity = velocity;
    p.uKind = static_cast<uint8_t>(nKind);
    p.uImage = static_cast<uint8_t>(Rand() & 0x0F);
    p.uMirror = static_cast<uint8_t>(Rand() & 1);
    p.uBrightness = Brightness(nKind);
    p.xGround = INT32_MIN;
    if (row.boCloud)
    {
        p.xSize = FfAdd(Param(EP_INITIAL_FOLLOW_SIZE), FfMul(row.xSizeRange, RandFraction()));
        p.xGrowth = Param(EP_FOLLOW_SIZE_GROWTH) / nRate;
        p.uAlpha = 128;
        p.nAlphaStep = 3;
        p.nLife = 128 / 3 * nRate + 1;
    }
    else
    {
        p.xSize = FfAdd(row.xSize, FfMul(row.xSizeRange, RandFraction()));
        p.nLife = row.nLife * nRate;
        p.uAlpha = row.uAlpha;
        p.nAlphaStep = row.nAlphaStep;
    }
    return &p;
}

void Effects_FreeParticle(int nPlayer, int nSlot)
{
    if (nPlayer < 0 || nPlayer >= EFFECTS_PLAYERS || nSlot < 0 || nSlot >= EFFECTS_PARTICLES)
        return;
    EffectParticle& p = gaParticles[nPlayer][nSlot];
    // Its display record is the frame's: the next copy shows it no more.
    p = EffectParticle{};
    p.Position.y = kFreedHeight;
    p.PrevPosition.y = kFreedHeight;
}

void Effects_StepAll(void)
{
    if (!effects::EffectsOn())
        return;
    for (int p = 0; p < Cars(); ++p)
    {
        PrepareStep(p);
        Effects_UpdatePlayer(p);
    }
}

void Effects_UpdatePlayer(int nPlayer)
{
    if (nPlayer < 0 || nPlayer >= EFFECTS_PLAYERS || nPlayer >= MAX_CARS)
        return;
    EffectPlayer& e = gaEffectPlayer[nPlayer];
    const int nDirtyWheels = std::clamp(ParamCount(EP_DIRTY_WHEELS), 0, EFFECTS_WHEELS);
    for (int w = 0; w < EFFECTS_WHEELS; ++w)
    {
        Effects_SampleWheelSurface(nPlayer, w);
        if (w >= nDirtyWheels)
            continue;
        MudClots(nPlayer, w);
        Gravel(nPlayer, w);
        SandTimer(nPlayer, w);
        Vegetation(nPlayer, w);
        DryMud(nPlayer, w);
    }

    ++e.nStepCounter;
    Splash(nPlayer);
    DustCloud(nPlayer);
    if (StageInfo_GetLight() != kNightLight)
        Effects_UpdateTyreMarks(nPlayer);
    GravelDust(nPlayer);
    LooseSand(nPlayer);
    Snow(nPlayer);
    WallImpactEmitter(nPlayer);

    // The wheels' contact points and surfaces for the next update, their counts on the ground.
    const CarBody& body = gaCarBody[nPlayer];
    const CarMechanics& mech = gaCarMechanics[nPlayer];
    e.nWheelsOnGround = 0;
    for (int w = 0; w < EFFECTS_WHEELS; ++w)
    {
        EffectWheel& wheel = e.aWheel[w];
        wheel.PrevContact = body.ContactPoint[w];
        wheel.nPrevSurface = mech.WheelSurface[w];
        if (body.WheelOnGround[w] != 1 || body.PointOffGround[w] == 1)
            wheel.nGroundTicks = 0;
        else
        {
            ++wheel.nGroundTicks;
            ++e.nWheelsOnGround;
        }
        const int32_t* v = gaWheelSurfaceSample[nPlayer][w].anValue;
        wheel.nMudCount = std::min(wheel.nMudCount + v[SV_MUD], 1 << 24);
        wheel.nDustCount = std::min(wheel.nDustCount + v[SV_DUST], 1 << 24);
        wheel.nCleanCount = std::min(wheel.nCleanCount + v[SV_WET], 1 << 24);
    }
}

void Effects_UpdateAll(void)
{
    if (!effects::EffectsOn())
        return;
    for (int p = 0; p < Cars(); ++p)
        Effects_UpdateParticles(p);
}

void Effects_UpdateParticles(int nPlayer)
{
    if (nPlayer < 0 || nPlayer >= EFFECTS_PLAYERS)
        return;
    const int nRate = TickRate();
    const int32_t xFriction = FfDiv(Param(EP_FUNC_AIR_FRIC_SOLID), Param(EP_FUNC_TIME_PERIOD));
    const int32_t xMaxSize = Param(EP_MAX_DUST_SIZE);
    const bool boFadeTick = nRate == 1 || (gaEffectPlayer[nPlayer].nStepCounter & 1) == 0;
    for (int s = 0; s < EFFECTS_PARTICLES; ++s)
    {
        EffectParticle& p = gaParticles[nPlayer][s];
        if (p.uKind == PK_NONE)
            continue;
        const KindRow& row = Kind(p.uKind);
        p.PrevPosition = p.Position;
        p.Velocity.y = FfSub(p.Velocity.y, row.xGravity / (nRate * nRate));
        const int32_t xDecay = Decay(xFriction * row.nDrag / nRate);
        p.Velocity = Scaled(p.Velocity, xDecay);
        p.Position = Add(p.Position, p.Velocity);
        // A thrown particle that reaches the ground it left from lies there.
        if (p.xGround != INT32_MIN && p.Position.y < p.xGround)
        {
            p.Position.y = p.xGround;
            p.Velocity = {};
        }
        p.xSize = std::min(FfAdd(p.xSize, p.xGrowth), std::max(p.xSize, xMaxSize));
        if (boFadeTick && p.nAlphaStep > 0)
            p.uAlpha = static_cast<uint8_t>(std::max(0, p.uAlpha - p.nAlphaStep));
        if (row.eDeposit == kMudDeposit)
            LandOnCar(nPlayer, p);
        if (--p.nLife <= 0 || p.uAlpha == 0)
            Effects_FreeParticle(nPlayer, s);
    }
}

void Effects_InterpolateParticles(int nPlayer, int32_t xFraction)
{
    if (nPlayer < 0 || nPlayer >= EFFECTS_PLAYERS)
        return;
    const int32_t f = std::clamp(xFraction, 0, ONE);
    for (int s = 0; s < EFFECTS_PARTICLES; ++s)
    {
        const EffectParticle& p = gaParticles[nPlayer][s];
        EffectDisplay& d = gaParticleDisplay[nPlayer][s];
        if (p.uKind == PK_NONE)
        {
            d = EffectDisplay{};
            d.Position.y = kFreedHeight;
            continue;
        }
        d.Position = Add(p.PrevPosition, Scaled(Sub(p.Position, p.PrevPosition), f));
        d.xSize = p.xSize;
        d.pTexture = ImageOf(p);
        d.uGrey = p.uBrightness;
        d.uAlpha = p.uAlpha;
        d.uMirror = p.uMirror;
        d.uFlags = EFFECT_SHOWN;
    }
}

void Effects_DrawForPlayer(int nPlayer, int nViewPlayer)
{
    if (nPlayer < 0 || nPlayer >= EFFECTS_PLAYERS || nViewPlayer < 0 ||
        nViewPlayer >= DK_PLAYER_CAMERAS)
        return;
    const DK_ACTOR* pCamera = gapPlayerCamera[nViewPlayer];
    const int nLimit = std::min({nPlayer == nViewPlayer ? ParamCount(EP_DRAW_DIRT_MY_VIEWPORT)
                                                        : ParamCount(EP_DRAW_DIRT_OTHER_VIEWPORT),
                                 EFFECTS_PARTICLES});
    struct Entry
    {
        int32_t xDepth;
        int nSlot;
    };
    Entry aList[EFFECTS_PARTICLES];
    int nList = 0;
    DK_VECTOR eye{}, forward{0, 0, ONE};
    if (pCamera != nullptr)
    {
        FfMatGetPosition(&eye, &pCamera->World);
        FfMatGetRow(&forward, &pCamera->World, 2);
    }
    // The newest first, so that the nearest to the car are the ones kept.
    const int nNewest = effects::gFrame.anNextSlot[nPlayer] - 1;
    bool boListed = false;
    for (int k = 0; k < EFFECTS_PARTICLES && nList < nLimit; ++k)
    {
        const int s = ((nNewest - k) % EFFECTS_PARTICLES + EFFECTS_PARTICLES) % EFFECTS_PARTICLES;
        const EffectDisplay& d = gaParticleDisplay[nPlayer][s];
        if ((d.uFlags & EFFECT_SHOWN) == 0)
            continue;
        if (d.pTexture == nullptr)
        {
            // No image for it: what the wheels held instead, once a drawing.
            if (!boListed)
            {
                boListed = true;
                for (int w = 0; w < EFFECTS_WHEELS; ++w)
                {
                    const int32_t* v = effects::gFrame.aSamples[nPlayer][w].anValue;
                    DkLog(DkFormatString(
                        "No texture: player %d wheel %d mud %d wet %d dust %d sand %d snow %d "
                        "grass %d gravel %d/%d",
                        nPlayer, w, v[SV_MUD], v[SV_WET], v[SV_DUST], v[SV_LOOSE_SAND],
                        v[SV_DRY_SNOW], v[SV_GRASS1], v[SV_GREY_GRAVEL], v[SV_RED_GRAVEL]));
                }
            }
            continue;
        }
        const int32_t xDepth = Dot(Sub(d.Position, eye), forward);
        if (pCamera != nullptr && xDepth <= 0)
            continue;
        aList[nList++] = {xDepth, s};
    }
    // Far first.
    std::stable_sort(aList, aList + nList,
                     [](const Entry& a, const Entry& b) { return a.xDepth > b.xDepth; });
    effects::NoteParticlesDrawn(nPlayer, nList);
    DK_3DBITMAP aBitmaps[EFFECTS_PARTICLES] = {};
    int nRun = 0;
    for (int i = 0; i < nList; ++i)
    {
        const EffectDisplay& d = gaParticleDisplay[nPlayer][aList[i].nSlot];
        effects::NoteParticleDepth(aList[i].xDepth);
        DK_3DBITMAP& b = aBitmaps[i];
        b.Position = d.Position;
        b.axExtent[0] = FfNeg(d.xSize);
        b.axExtent[1] = FfNeg(d.xSize);
        b.axExtent[3] = d.xSize;
        b.axExtent[4] = d.xSize;
        b.uColourA = d.uAlpha;
        b.uColourB = d.uGrey;
        b.pNext = nullptr;
        if (nRun > 0)
            aBitmaps[i - 1].pNext = &b;
        ++nRun;
        // A run of one image and one mirroring goes in one call.
        const bool boLast = i + 1 == nList;
        const EffectDisplay* pNext =
            boLast ? nullptr : &gaParticleDisplay[nPlayer][aList[i + 1].nSlot];
        if (boLast || pNext->pTexture != d.pTexture || pNext->uMirror != d.uMirror)
        {
            aBitmaps[i].pNext = nullptr;
            DkDraw3DBitmap(&aBitmaps[i - nRun + 1], nRun, d.pTexture, DK3DB_SCREEN_ALIGNED,
                           d.uMirror);
            nRun = 0;
        }
    }
    Effects_DrawTyreMarks(nPlayer);
}

void Effects_DrawAll(int nViewPlayer)
{
    if (!effects::EffectsOn())
        return;
    for (int p = 0; p < effects::gFrame.nCars; ++p)
        Effects_DrawForPlayer(p, nViewPlayer);
}

void KillAllEffectStuff(void)
{
    DkLog("KillAllEffectStuff");
    for (int p = 0; p < EFFECTS_PLAYERS; ++p)
        for (int s = 0; s < EFFECTS_PARTICLES; ++s)
            Effects_FreeParticle(p, s);
    DkLog("End of KillAllEffectStuff");
}
