#include "game/effects/soundmix.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/include/dk_ff.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/gamedata.h"
#include "game/data/soundvol.h"
#include "game/race/cameras.h"
#include "game/vehicle/carmodel.h"

namespace
{
constexpr int32_t ONE = DK_FIXED_ONE;

// The game-speed option that runs the stage at 50 steps a second also raises the pitch.
constexpr GameOption OPTION_FAST_GAME_SPEED = OPTION_FIFTY_STEPS;
constexpr int kFastPitchRaise = 2000;

// Below this attenuation a volume keeps a third of itself.
constexpr int kAttenuationFloor = 334;
// The share of a volume the side factor moves between left and right, in percent.
constexpr int kSidePercent = 20;
constexpr int kVolumeMax = 32767;
// A direction whose x or z part lies beyond 100.0 is scaled down by 512 before it is
// normalised, so that its squared length stays within 32 bits.
constexpr int32_t kDirectionLimit = 100 * ONE;
constexpr int32_t kDirectionScale = 512;
// The pans widen away from straight ahead, to 2.5 times the bearing at 45 degrees off it.
constexpr int kPanWidening = 750;
// Pan units (4096 a turn, as 16.16 angles) to degrees: x 5760 / 65536 is x 360 / 4096.
constexpr int kDegreesScale = 5760;

constexpr int kReplayMusicVolume = 32000;

struct CarPan
{
    int nFrontAttenuation;
    int nCentreAttenuation;
    int nRearAttenuation;
    int16_t nFrontPan;
    int16_t nRearPan;
    int32_t xSide;
};

// The cars heard are the local players', numbered as their cameras' players.
CarPan gaCarPan[CAMERA_PLAYERS];

int gnReplayMusicWave = -1;

bool IsHeard(int nCar)
{
    return nCar >= 0 && nCar < CAMERA_PLAYERS;
}

// a - b, kept within 32 bits: points that far apart are out of hearing whichever way.
int32_t Difference(int32_t a, int32_t b)
{
    const int64_t nDiff = static_cast<int64_t>(a) - b;
    return static_cast<int32_t>(std::clamp<int64_t>(nDiff, INT32_MIN, INT32_MAX));
}

// 1000 at the listener, falling with the squared distance in whole units to 0 at 20 units.
// The squares are summed in 64 bits: a source more than 26,754 units off on each axis
// would wrap a 32-bit sum.
int Attenuation(const DK_VECTOR& listener, const DK_VECTOR& point)
{
    constexpr int64_t nRange2 = SOUNDMIX_RANGE * SOUNDMIX_RANGE;
    int64_t nDistance2 = 0;
    for (int64_t nDiff :
         {static_cast<int64_t>(point.x) - listener.x, static_cast<int64_t>(point.y) - listener.y,
          static_cast<int64_t>(point.z) - listener.z})
    {
        const int64_t nUnits = nDiff >> 16;
        nDistance2 += nUnits * nUnits;
        if (nDistance2 >= nRange2)
            return 0;
    }
    return static_cast<int>((nRange2 - nDistance2) * SOUNDMIX_FULL / nRange2);
}

// The horizontal unit direction of a vector: its height dropped, scaled down when it is long.
DK_VECTOR Horizontal(DK_VECTOR v)
{
    v.y = 0;
    if (v.x < -kDirectionLimit || v.x > kDirectionLimit || v.z < -kDirectionLimit ||
        v.z > kDirectionLimit)
    {
        v.x /= kDirectionScale;
        v.z /= kDirectionScale;
    }
    DK_VECTOR n;
    FfVecNormalise(&n, &v);
    return n;
}

// The camera's heading as a horizontal unit vector.
DK_VECTOR HeadingDirection(int nPlayer)
{
    const int nHeading = Cameras_GetHeadingFromView(nPlayer);
    return {gaSinTable[nHeading & DK_ANGLE_MASK], 0,
            gaSinTable[(nHeading + DK_QUARTER_TURN) & DK_ANGLE_MASK]};
}

// The pan of a point seen from the reference with the given heading: the bearing's angle a,
// widened by a x (1 - cos 4a) x 0.75, so that points well to a side sound further out.
int16_t PanOf(const DK_VECTOR& point, const DK_VECTOR& reference, const DK_VECTOR& heading)
{
    const DK_VECTOR v =
        Horizontal({Difference(point.x, reference.x), 0, Difference(point.z, reference.z)});
    const DK_VECTOR side = {v.z, 0, FfNeg(v.x)};
    const int32_t a = FfAsin(FfVecDot(&side, &heading));
    // (1 - sin(1024 - 4a)) x 750, whole part: exact in integers, as 1 - sin is a multiple of
    // 1/65536 no greater than 2.
    const int32_t xSin = gaSinTable[(DK_QUARTER_TURN - 4 * a) & DK_ANGLE_MASK];
    const int32_t k = (ONE - xSin) * kPanWidening >> 16;
    const int32_t nPan = -a + (-a) * k / SOUNDMIX_FULL;
    return static_cast<int16_t>(std::clamp(nPan, -SOUNDMIX_PAN_LIMIT, SOUNDMIX_PAN_LIMIT));
}

int Degrees(int nPan)
{
    return nPan * kDegreesScale / 65536;
}

// The car as the sounds place it, from its body record: the position, the forward row (the car
// frame's x axis) as its direction, and half the body box's length as the engine's offset, so
// that the engine sits at the front of the box and the exhaust at its back.
DK_VECTOR CarPosition(int nCar)
{
    return gaCarBody[nCar].Position;
}

DK_VECTOR CarDirection(int nCar)
{
    return Horizontal(gaCarBody[nCar].OrientRow0);
}

int32_t EngineOffset(int nCar)
{
    return gaCarBody[nCar].HalfSize.x;
}

// The point the pans are taken from: the camera in the far chase view, which hangs well behind
// the car, and the car itself in every other.
DK_VECTOR PanReference(int nPlayer, const DK_VECTOR& car)
{
    if (gaPlayerView[nPlayer].nCameraType != CAMERA_TYPE_CHASE_FAR)
        return car;
    DK_VECTOR camera;
    Cameras_GetViewPosition(nPlayer, &camera);
    return camera;
}

int Attenuated(int nVolume, int nAttenuation)
{
    if (nAttenuation < kAttenuationFloor)
        return nVolume / 3;
    return static_cast<int>(static_cast<int64_t>(nVolume) * nAttenuation / SOUNDMIX_FULL);
}

// The volume by the attenuation, with the side factor's share taken (nSign -1) or given (+1)
// outside the car views.
int SideVolume(int nCar, int nVolume, int nAttenuation, int nSign)
{
    const int nScaled = Attenuated(nVolume, nAttenuation);
    const int nPlayer = nCar;
    if (Cameras_IsInCar(nPlayer))
        return nScaled;
    const int64_t nShare = static_cast<int64_t>(nScaled) * kSidePercent / 100;
    const int64_t nTerm = gaCarPan[nCar].xSide * nShare / ONE; // its whole part
    return static_cast<int>(std::clamp<int64_t>(nScaled + nSign * nTerm, 0, kVolumeMax));
}

} // namespace

int SoundMix_AdjustFrequency(int nFrequency)
{
    if (GameData_IsOptionSet(OPTION_FAST_GAME_SPEED))
        nFrequency += kFastPitchRaise;
    return static_cast<uint16_t>(nFrequency);
}

void SoundMix_UpdateCarPan(int nCar)
{
    if (!IsHeard(nCar))
        return;
    const int nPlayer = nCar;
    CarPan& pan = gaCarPan[nCar];
    const DK_VECTOR heading = HeadingDirection(nPlayer);
    const DK_VECTOR direction = CarDirection(nCar);
    pan.xSide = FfVecDot(&heading, &direction);

    DK_VECTOR listener;
    Cameras_GetViewPosition(nPlayer, &listener);
    const DK_VECTOR car = CarPosition(nCar);
    DK_VECTOR offset;
    FfVecScale(&offset, &direction, EngineOffset(nCar));
    const DK_VECTOR front = {FfAdd(car.x, offset.x), FfAdd(car.y, offset.y),
                             FfAdd(car.z, offset.z)};
    const DK_VECTOR rear = {FfSub(car.x, offset.x), FfSub(car.y, offset.y), FfSub(car.z, offset.z)};
    pan.nFrontAttenuation = Attenuation(listener, front);
    pan.nCentreAttenuation = Attenuation(listener, car);
    pan.nRearAttenuation = Attenuation(listener, rear);

    const DK_VECTOR reference = PanReference(nPlayer, car);
    pan.nFrontPan = PanOf(front, reference, heading);
    pan.nRearPan = PanOf(rear, reference, heading);
}

int SoundMix_ScaleByDistance(int nCar, int nVolume)
{
    if (!IsHeard(nCar))
        return nVolume;
    return Attenuated(nVolume, gaCarPan[nCar].nCentreAttenuation);
}

int SoundMix_LeftVolume(int nCar, int nVolume)
{
    if (!IsHeard(nCar))
        return nVolume;
    return SideVolume(nCar, nVolume, gaCarPan[nCar].nFrontAttenuation, -1);
}

int SoundMix_RightVolume(int nCar, int nVolume)
{
    if (!IsHeard(nCar))
        return nVolume;
    return SideVolume(nCar, nVolume, gaCarPan[nCar].nRearAttenuation, 1);
}

int SoundMix_PanForPoint(int nCar, const DK_VECTOR* pPoint)
{
    if (!IsHeard(nCar) || pPoint == nullptr)
        return 0;
    const int nPlayer = nCar;
    const DK_VECTOR reference = PanReference(nPlayer, CarPosition(nCar));
    return Degrees(PanOf(*pPoint, reference, HeadingDirection(nPlayer)));
}

int SoundMix_GetEngineAzimuth(int nCar)
{
    if (!IsHeard(nCar) || Cameras_IsInCar(nCar))
        return 0;
    return Degrees(gaCarPan[nCar].nFrontPan);
}

int SoundMix_GetExhaustAzimuth(int nCar)
{
    if (!IsHeard(nCar) || Cameras_IsInCar(nCar))
        return 0;
    return Degrees(gaCarPan[nCar].nRearPan);
}

void SoundMix_StartReplayMusic(void)
{
    char szRoot[260];
    const char* pszWav = DkRegGetString("WAVPath");
    std::snprintf(szRoot, sizeof szRoot, "%s", pszWav != nullptr ? pszWav : "");
    const size_t nLength = std::strlen(szRoot);
    if (nLength > 0 && szRoot[nLength - 1] == '\\')
        szRoot[nLength - 1] = '\0';
    char szPath[300];
    std::snprintf(szPath, sizeof szPath, "%s\\new_fe\\sounds\\replay\\replay.wav", szRoot);
    const int nChannel = DkGetNumQChannels();
    DkOpenQChannel(nChannel);
    gnReplayMusicWave = DkGetNumQSamples();
    DkSetUpQStream(szPath);
    SoundMix_SetMusicChannelVolume(nChannel, kReplayMusicVolume);
    DkPlayQSample(gnReplayMusicWave, nChannel, -1);
}

void SoundMix_FreeReplayMusic(void)
{
    if (gnReplayMusicWave < 0)
        return;
    DkFreeQSample(gnReplayMusicWave);
    gnReplayMusicWave = -1;
}

SoundMixCar SoundMix_GetCarForTests(int nCar)
{
    if (!IsHeard(nCar))
        return SoundMixCar{};
    const CarPan& pan = gaCarPan[nCar];
    return {pan.nFrontAttenuation, pan.nCentreAttenuation, pan.nRearAttenuation,
            pan.nFrontPan,         pan.nRearPan,           pan.xSide};
}

void SoundMix_ResetForTests(void)
{
    for (CarPan& pan : gaCarPan)
        pan = CarPan{};
    gnReplayMusicWave = -1;
}
