#include "game/effects/sparks.h"

#include <algorithm>

#include "engine/common/dk_rand.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/3d/dk_line.h"
#include "game/effects/effects_internal.h"
#include "game/race/cameras.h"
#include "game/race/display.h"

namespace
{
using namespace effects;

SparkRecord gaSparks[SPARKS] = {};
int gnOldest = 0;
int gnNext = 0;
int gnLive = 0;
// The sparks spawned since the last update: the newest, which that update leaves as they are.
int gnSpawnedSinceUpdate = 0;
uint8_t gauColour[4] = {};
int gnDrawn = 0;
// The frame's own sequence: the sparks are drawn on the main thread, away from the tick's.
unsigned int guSeed = 1;

constexpr uint8_t kSparkColour[4] = {255, 240, 150, 255};
constexpr int32_t kLeastStrength = 16384; // 0.25
constexpr int32_t kSpeedScale = 24576;    // 0.375
constexpr int32_t kLeastSpeed = 4915;     // 0.075
constexpr int32_t kLift = 19661;          // 0.3
constexpr int32_t kSideShare = 6554;      // 0.1
constexpr int32_t kTailShare = 19661;     // 0.3
// A spark is drawn once it has this much life or less.
constexpr int kDrawnBelow = 7;

int Draw()
{
    return DkRandNext(&guSeed);
}

// A random 16.16 fraction 0..1.0.
int32_t Fraction()
{
    return static_cast<int32_t>(int64_t{Draw()} * ONE / DK_RAND_MAX);
}

// A signed one: a first draw above one half makes the second negative.
int32_t Signed()
{
    const bool boNegative = Draw() > DK_RAND_MAX / 2;
    const int32_t x = Fraction();
    return boNegative ? -x : x;
}

// Whether the view's camera is mounted on its own car.
bool CarMounted(int nType)
{
    return nType == CAMERA_TYPE_BONNET || nType == CAMERA_TYPE_ROOF || nType == CAMERA_TYPE_IN_CAR;
}

} // namespace

void InitialiseSparks(void)
{
    Sparks_ClearPool();
    for (WallImpact& r : effects::gFrame.aWallImpact)
        r.nActive = 0;
    for (WallImpact& r : gaWallImpact)
        r.nActive = 0;
    std::copy(std::begin(kSparkColour), std::end(kSparkColour), gauColour);
    guSeed = 1;
}

void Sparks_ClearPool(void)
{
    gnOldest = gnNext = gnLive = 0;
    gnSpawnedSinceUpdate = 0;
}

void Sparks_SpawnForCar(int nCar)
{
    if (nCar < 0 || nCar >= MAX_CARS)
        return;
    WallImpact& r = effects::gFrame.aWallImpact[nCar];
    if (r.nActive == 0 || gnLive > SPARKS - 1)
        return;
    r.xIntensity = std::clamp(r.xIntensity, kLeastStrength, ONE);
    const int32_t xScale = FfMul(r.xIntensity, kSpeedScale);
    const int nCount = std::min(1 + Draw() % 9, SPARKS - gnLive);
    const DK_VECTOR& d = r.Direction;
    const DK_VECTOR side = {FfNeg(d.z), 0, d.x};
    for (int k = 0; k < nCount; ++k)
    {
        const int32_t R = Fraction();
        const int32_t S1 = Signed();
        const int32_t S2 = Signed();
        const int32_t xSpeed = std::max(FfMul(xScale, R), kLeastSpeed);
        SparkRecord& s = gaSparks[gnNext];
        gnNext = (gnNext + 1) % SPARKS;
        ++gnLive;
        s.Position = r.SparkPoint;
        DK_VECTOR direction = {d.x, FfAdd(d.y, FfMul(kLift, S1)), d.z};
        direction = Add(direction, Scaled(side, FfMul(kSideShare, S2)));
        FfVecNormalise(&direction, &direction);
        s.Tail = Scaled(direction, FfMul(kTailShare, r.xIntensity));
        s.Velocity = Add(Scaled(direction, xSpeed), r.Slide);
        s.uLife = SPARK_LIFE;
        s.nCar = static_cast<int8_t>(nCar);
        ++gnSpawnedSinceUpdate;
    }
}

void Sparks_Update(void)
{
    // A spark is first moved by the update after the pass that spawned it, so it is first drawn
    // two frames on and seen for seven.
    const int nLive = gnLive - std::min(gnSpawnedSinceUpdate, gnLive);
    gnSpawnedSinceUpdate = 0;
    int nSlot = gnOldest;
    for (int k = 0; k < nLive; ++k, nSlot = (nSlot + 1) % SPARKS)
    {
        SparkRecord& s = gaSparks[nSlot];
        if (s.uLife == 0)
        {
            gnOldest = (gnOldest + 1) % SPARKS;
            --gnLive;
            continue;
        }
        --s.uLife;
        s.Position = Add(s.Position, s.Velocity);
    }
}

void Sparks_DrawForView(int nViewPlayer)
{
    gnDrawn = 0;
    if (gnLive == 0 || nViewPlayer < 0 || nViewPlayer >= DISP_PLAYERS)
        return;
    // A camera on the viewport's own car sees none of that car's sparks.
    const int nOwnCar = CarMounted(gDispFrame.anCameraType[nViewPlayer]) ? nViewPlayer : -1;
    int nSlot = gnOldest;
    for (int k = 0; k < gnLive; ++k, nSlot = (nSlot + 1) % SPARKS)
    {
        const SparkRecord& s = gaSparks[nSlot];
        if (s.uLife >= kDrawnBelow || s.nCar == nOwnCar)
            continue;
        const DK_VECTOR from = Add(s.Position, s.Tail);
        DkDrawLine(&from, &s.Position, gauColour, nullptr);
        ++gnDrawn;
    }
}

SparkPoolForTests Sparks_GetPoolForTests(void)
{
    return {gnOldest, gnNext, gnLive};
}

const SparkRecord& Sparks_GetRecordForTests(int nSlot)
{
    return gaSparks[std::clamp(nSlot, 0, SPARKS - 1)];
}

void Sparks_SetRecordForTests(int nSlot, const SparkRecord& record)
{
    if (nSlot >= 0 && nSlot < SPARKS)
        gaSparks[nSlot] = record;
}

void Sparks_SetPoolForTests(int nOldest, int nNext, int nLive)
{
    gnOldest = std::clamp(nOldest, 0, SPARKS - 1);
    gnNext = std::clamp(nNext, 0, SPARKS - 1);
    gnLive = std::clamp(nLive, 0, SPARKS);
    gnSpawnedSinceUpdate = 0;
}

int Sparks_GetDrawnForTests(void)
{
    return gnDrawn;
}

void Sparks_SeedForTests(unsigned int uSeed)
{
    guSeed = uSeed;
}
