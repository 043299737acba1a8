/*
 * Loads a stage's sun record and turns it into the state the getters hand out. Sun_LoadData reads
 * the file, Sun_ReadRecord checks the bytes and copies out the colour and angles, and
 * SetSunFromAngles derives the colour, the shadow strength and, through Sun_SetVector, the
 * direction. That state holds until the next load or reset; a missing or refused record resets
 * vector and strength but keeps the colour. The ambient light is set apart from the sun, from the
 * stage conditions.
 */
#include "game/effects/sun.h"

#include <cmath>
#include <cstring>

#include "engine/common/dk_heap.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/3d/dk_light.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/core/dk_file.h"
#include "game/race/stageinfo.h"

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr size_t kColourAt = 4;
constexpr size_t kAzimuthAt = 28;
constexpr size_t kElevationAt = 36;
// Keeps the elevation's eight bytes last in the record, so the size check in Sun_ReadRecord covers
// every field it reads.
static_assert(kElevationAt + 8 == SUN_RECORD_SIZE, "the record ends with the elevation");

constexpr DK_VECTOR kDefaultVector = {50 * DK_FIXED_ONE, 75 * DK_FIXED_ONE, 75 * DK_FIXED_ONE};
constexpr DK_VECTOR kOverhead = {0, 100 * DK_FIXED_ONE, 0};
constexpr uint8_t kWhite[4] = {255, 255, 255, 255};

DK_VECTOR gSunVector = kDefaultVector;
int32_t gxSunStrength = DK_FIXED_ONE;
uint8_t gauSunColour[4] = {255, 255, 255, 255};
int gnLoadCalls = 0;

uint32_t ReadU32(const uint8_t* p)
{
    // Assembled byte by byte as little-endian, whatever the host's byte order.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

double ReadDouble(const uint8_t* p)
{
    // Low word first; memcpy then takes the 64 bits unchanged as the double's bit pattern.
    const uint64_t uBits = uint64_t{ReadU32(p)} | uint64_t{ReadU32(p + 4)} << 32;
    double d = 0;
    std::memcpy(&d, &uBits, sizeof d);
    return d;
}

// A value known to be small (|v| well below 32768) to 16.16, to the nearest.
int32_t ToFixed(double v)
{
    return static_cast<int32_t>(std::lround(v * DK_FIXED_ONE));
}
} // namespace

BOOL Sun_ReadRecord(const uint8_t* pBytes, size_t uSize, SunAngles* pOut)
{
    if (pBytes == nullptr || pOut == nullptr || uSize < SUN_RECORD_SIZE)
        return FALSE;
    const double dAzimuth = ReadDouble(pBytes + kAzimuthAt);
    const double dElevation = ReadDouble(pBytes + kElevationAt);
    // NaN fails every comparison, so without this test it would slip through the range check
    // below.
    if (!std::isfinite(dAzimuth) || !std::isfinite(dElevation))
        return FALSE;
    if (dAzimuth < -2 * kPi || dAzimuth > 2 * kPi || dElevation < 0 || dElevation > kPi)
        return FALSE;
    // Written only after every check has passed, so a refused record leaves *pOut as it was.
    pOut->uColour = ReadU32(pBytes + kColourAt);
    pOut->dAzimuth = dAzimuth;
    pOut->dElevation = dElevation;
    return TRUE;
}

void SetSunFromAngles(const SunAngles* pRecord)
{
    if (pRecord == nullptr)
    {
        gSunVector = kDefaultVector;
        gxSunStrength = DK_FIXED_ONE;
        return;
    }
    gauSunColour[0] = static_cast<uint8_t>(pRecord->uColour);
    gauSunColour[1] = static_cast<uint8_t>(pRecord->uColour >> 8);
    gauSunColour[2] = static_cast<uint8_t>(pRecord->uColour >> 16);
    gauSunColour[3] = 255;
    const double dHeight = (kPi - pRecord->dElevation) * 180.0 / kPi;
    double dAzimuth = pRecord->dAzimuth * 180.0 / kPi;
    if (dAzimuth < 0)
        dAzimuth += 360.0;
    // Example: an elevation of pi/2 gives a height of 90 degrees, c = (90 - 15) / 75 = 1 and a
    // strength of 0; a height of 45 gives c = 0.4 and 0.9; any height of 15 or less gives 1.5.
    double c = (dHeight - 15.0) / 75.0;
    c = c < 0 ? 0 : (c > 1 ? 1 : c);
    gxSunStrength = ToFixed((1.0 - c) * 1.5);
    // z is the angle from straight up, so a height of 90 gives (0, 100, 0) and a height of 0 at
    // azimuth 0 gives (100, 0, 0); each component is rounded to 16.16 before it is multiplied by
    // 100.
    const double z = (90.0 - dHeight) * kPi / 180.0;
    const double a = dAzimuth * kPi / 180.0;
    Sun_SetVector(ToFixed(std::sin(z) * std::cos(a)) * 100, ToFixed(std::cos(z)) * 100,
                  ToFixed(std::sin(a) * std::sin(z)) * 100);
}

void Sun_LoadData(const char* pszPath)
{
    // Counted first, so calls with a missing or refused file count as well.
    ++gnLoadCalls;
    // A stage without the file keeps the default sun, unreported.
    void* pImage = pszPath != nullptr && DkFileExists(pszPath, DKLF_AS_GIVEN)
                       ? DkMallocLoadFile(pszPath, DKLF_AS_GIVEN)
                       : nullptr;
    if (pImage == nullptr)
    {
        SetSunFromAngles(nullptr);
        return;
    }
    SunAngles angles{};
    const BOOL boRead =
        Sun_ReadRecord(static_cast<const uint8_t*>(pImage), DkGetLastFileSize(), &angles);
    DkHeapFree(pImage);
    if (!boRead)
    {
        DkLog(DkFormatString("Sun data %s refused: the default sun is used", pszPath));
        SetSunFromAngles(nullptr);
        return;
    }
    SetSunFromAngles(&angles);
}

void Sun_SetVector(int32_t xX, int32_t xY, int32_t xZ)
{
    // Only an exact zero is replaced, which keeps the vector Sun_GetVector returns from ever being
    // zero.
    gSunVector = xX == 0 && xY == 0 && xZ == 0 ? kOverhead : DK_VECTOR{xX, xY, xZ};
}

const DK_VECTOR* Sun_GetVector(void)
{
    return &gSunVector;
}

int32_t Sun_GetStrength(void)
{
    return gxSunStrength;
}

void Sun_SetStrengthForTests(int32_t xStrength)
{
    gxSunStrength = xStrength;
}

const uint8_t* Sun_GetColour(void)
{
    return gauSunColour;
}

int Sun_GetLoadCallsForTests(void)
{
    return gnLoadCalls;
}

void Sun_ResetForTests(void)
{
    gnLoadCalls = 0;
    // Unlike SetSunFromAngles(nullptr), this also puts the colour back to white.
    gSunVector = kDefaultVector;
    gxSunStrength = DK_FIXED_ONE;
    std::memcpy(gauSunColour, kWhite, sizeof gauSunColour);
}

void InitialiseAmbientLight(void)
{
    // The conditions are looked up before the track colours below are read from them.
    StageInfo_InitConditions();
    // The stage's faces carry their own (baked) colours; the track colours the conditions chose
    // light the world, the objects and the cars.
    DkSetC3dLoadOption(1);
    DkSetAmbientLightStates(StageInfo_GetTrackColour(0), StageInfo_GetTrackColour(1),
                            StageInfo_GetTrackColour(2), StageInfo_GetTrackColour(3),
                            StageInfo_GetTrackColour(4), StageInfo_GetTrackColour(5));
}
