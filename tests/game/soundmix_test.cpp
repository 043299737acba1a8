// Where the sounds are heard from: the distance attenuation of a car's front, centre and rear
// from its player's camera, the left and right volumes with the side factor, the pans and
// azimuths, the pitch of the fast game speed, and the three volume classes, also while the main
// thread changes them under the tick.
#include "game/effects/soundmix.h"

#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/include/dk_ff.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/gamedata.h"
#include "game/data/soundvol.h"
#include "game/race/cameras.h"
#include "game/vehicle/carmodel.h"
#include "platform/qmix/qmix.h"
#include "tests/game/race_fixture.h"

namespace
{

DK_VECTOR At(double x, double y, double z)
{
    return {Fixed(x), Fixed(y), Fixed(z)};
}

class SoundMixTest : public RaceTest
{
protected:
    void SetUp() override
    {
        RaceTest::SetUp();
        Cameras_ResetForTests();
        SoundMix_ResetForTests();
        for (CarBody& body : gaCarBody)
            body = CarBody{};
    }
    void TearDown() override
    {
        Cameras_ResetForTests();
        SoundMix_ResetForTests();
        RaceTest::TearDown();
    }

    // Car nCar at a point, pointing along a horizontal direction, half nHalfLength long.
    static void PlaceCar(int nCar, DK_VECTOR position, DK_VECTOR forward, double nHalfLength)
    {
        CarBody& body = gaCarBody[nCar];
        body.Position = position;
        body.OrientRow0 = forward;
        body.HalfSize = {Fixed(nHalfLength), 0, 0};
    }
    // Player p's view of type nType with its eye at a point, looking level along the heading
    // (4096 a turn; 0 along +z).
    static void PlaceView(int nPlayer, int nType, DK_VECTOR eye, int nHeading)
    {
        Cameras_SetMode(nPlayer, nType, FALSE);
        const int32_t s = gaSinTable[nHeading & DK_ANGLE_MASK];
        const int32_t c = gaSinTable[(nHeading + DK_QUARTER_TURN) & DK_ANGLE_MASK];
        DK_MATRIX& m = gaPlayerView[nPlayer].View.View;
        DkIdentityMatrix(&m);
        const DK_VECTOR side = {c, 0, FfNeg(s)}, up = {0, DK_FIXED_ONE, 0}, forward = {s, 0, c};
        FfMatSetRow0(&side, &m);
        FfMatSetRow1(&up, &m);
        FfMatSetRow2(&forward, &m);
        FfMatSetPosition(&eye, &m);
    }
};

// The attenuation falls with the squared distance from 1000 at the camera to 0 at 20 units; a
// volume scaled by it keeps a third of itself below 334. A source far off on every axis is
// silent too: its squares are summed in 64 bits, where 32 would wrap past 26,754 units.
TEST_F(SoundMixTest, TheAttenuationFallsToZeroAtTwentyUnits)
{
    struct Case
    {
        DK_VECTOR car;
        int nAttenuation;
        int nScaled; // of 30000
    };
    const Case cases[] = {
        {At(0, 0, 0), 1000, 30000},          {At(0, 0, 10), 750, 22500},
        {At(6, 8, 0), 750, 22500},           {At(0, 0, 16), 360, 10800},
        {At(0, 0, 17), 277, 10000},          {At(0, 0, 19.5), 97, 10000}, // whole units: 19 squared
        {At(0, 0, -20), 0, 10000},           {At(0, 0, 25), 0, 10000},
        {At(30000, 30000, 30000), 0, 10000}, {At(-30000, -30000, -30000), 0, 10000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << Units(c.car.x) << ", " << Units(c.car.y) << ", " << Units(c.car.z));
        PlaceView(0, CAMERA_TYPE_CHASE_NEAR, At(0, 0, 0), 0);
        PlaceCar(0, c.car, At(0, 0, 1), 0);
        SoundMix_UpdateCarPan(0);
        const SoundMixCar car = SoundMix_GetCarForTests(0);
        EXPECT_EQ(car.nFrontAttenuation, c.nAttenuation);
        EXPECT_EQ(car.nCentreAttenuation, c.nAttenuation);
        EXPECT_EQ(car.nRearAttenuation, c.nAttenuation);
        EXPECT_EQ(SoundMix_ScaleByDistance(0, 30000), c.nScaled);
    }
}

// The left volume follows the front's attenuation and the right the rear's; outside the car
// views a fifth of each is moved by the side factor, towards the right when the car points
// along the camera's heading and towards the left when it points back at the camera. In the
// car views the side factor counts for nothing.
TEST_F(SoundMixTest, TheSideFactorMovesAFifthBetweenLeftAndRight)
{
    struct Case
    {
        const char* pszName;
        int nType;
        DK_VECTOR forward;
        int nVolume;
        int nLeft, nRight;
    };
    // Camera 10 units behind the car, the car 5 units long: the front 12.5 units off (640), the
    // rear 7.5 (877) when it points away, whole units counted; across, the front 2 units to
    // the side and 10 ahead (740) and the rear's -2.5 counted as -3 (727). A unit vector normalised
    // by the table square root is 0.9998 long, so the side factor of a car pointing along the
    // heading falls just short of 1.0: 1279 of 1280.
    const Case cases[] = {
        {"away", CAMERA_TYPE_CHASE_NEAR, At(0, 0, 1), 10000, 6400 - 1279, 8770 + 1753},
        {"back", CAMERA_TYPE_CHASE_NEAR, At(0, 0, -1), 10000, 8770 + 1753, 6400 - 1279},
        {"across", CAMERA_TYPE_CHASE_NEAR, At(1, 0, 0), 10000, 7400, 7270},
        {"loud", CAMERA_TYPE_CHASE_NEAR, At(0, 0, 1), 40000, 25600 - 5118, 32767},
        {"in car", CAMERA_TYPE_IN_CAR, At(0, 0, 1), 10000, 6400, 8770},
        {"bonnet", CAMERA_TYPE_BONNET, At(0, 0, 1), 10000, 6400, 8770},
        {"roof", CAMERA_TYPE_ROOF, At(0, 0, 1), 10000, 6400, 8770},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        PlaceView(0, c.nType, At(0, 0, -10), 0);
        PlaceCar(0, At(0, 0, 0), c.forward, 2.5);
        SoundMix_UpdateCarPan(0);
        EXPECT_EQ(SoundMix_LeftVolume(0, c.nVolume), c.nLeft);
        EXPECT_EQ(SoundMix_RightVolume(0, c.nVolume), c.nRight);
    }
}

// Far off, each side keeps a third, the side factor still moving a fifth of that; the result
// never leaves 0..32767.
TEST_F(SoundMixTest, AFarCarKeepsAThirdOnEachSide)
{
    PlaceView(0, CAMERA_TYPE_CHASE_NEAR, At(0, 0, -100), 0);
    PlaceCar(0, At(0, 0, 0), At(0, 0, 1), 2);
    SoundMix_UpdateCarPan(0);
    EXPECT_EQ(SoundMix_LeftVolume(0, 30000), 10000 - 1999);
    EXPECT_EQ(SoundMix_RightVolume(0, 30000), 10000 + 1999);
    EXPECT_EQ(SoundMix_RightVolume(0, 300000), 32767);
    EXPECT_EQ(SoundMix_LeftVolume(0, -300), 0);
}

// The pans, taken from the car: the front and rear sit on opposite sides of it, widened away
// from straight ahead and held to a quarter turn, which is 90 degrees of azimuth. Straight
// across, the bearing's sine is the table's 0.9998 and its angle 1023, not widened. In the car
// views the azimuths are 0.
TEST_F(SoundMixTest, ThePansOfTheFrontAndRearAreHeldToAQuarterTurn)
{
    struct Case
    {
        int nType;
        int nHeading;
        DK_VECTOR forward;
        int nFrontPan, nRearPan;
        int nEngine, nExhaust;
    };
    const double r = std::sqrt(0.5);
    const Case cases[] = {
        {CAMERA_TYPE_CHASE_NEAR, 0, At(0, 0, 1), 0, 0, 0, 0},
        {CAMERA_TYPE_CHASE_NEAR, 0, At(1, 0, 0), 1023, -1023, 89, -89},
        {CAMERA_TYPE_CHASE_NEAR, 0, At(-1, 0, 0), -1023, 1023, -89, 89},
        // Half a quarter turn off, widened 2.5 times: held at the quarter turn.
        {CAMERA_TYPE_CHASE_NEAR, 0, At(r, 0, r), 1024, -1024, 90, -90},
        // The same seen from a camera turned a quarter turn: 45 degrees the other way.
        {CAMERA_TYPE_CHASE_NEAR, 1024, At(r, 0, r), -1024, 1024, -90, 90},
        {CAMERA_TYPE_IN_CAR, 0, At(1, 0, 0), 1023, -1023, 0, 0},
        {CAMERA_TYPE_BONNET, 0, At(1, 0, 0), 1023, -1023, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.nType << " heading " << c.nHeading << " forward "
                     << Units(c.forward.x) << ", " << Units(c.forward.z));
        PlaceView(0, c.nType, At(0, 0, -10), c.nHeading);
        PlaceCar(0, At(0, 0, 0), c.forward, 2);
        SoundMix_UpdateCarPan(0);
        const SoundMixCar car = SoundMix_GetCarForTests(0);
        EXPECT_EQ(car.nFrontPan, c.nFrontPan);
        EXPECT_EQ(car.nRearPan, c.nRearPan);
        EXPECT_EQ(SoundMix_GetEngineAzimuth(0), c.nEngine);
        EXPECT_EQ(SoundMix_GetExhaustAzimuth(0), c.nExhaust);
    }
}

// A bearing between straight ahead and half a quarter turn is widened by a x (1 - cos 4a) x
// 0.75: 30 degrees off sounds 63 degrees out.
TEST_F(SoundMixTest, ABearingIsWidenedAwayFromStraightAhead)
{
    PlaceView(0, CAMERA_TYPE_CHASE_NEAR, At(0, 0, -10), 0);
    PlaceCar(0, At(0, 0, 0), At(0.5, 0, std::sqrt(0.75)), 2);
    SoundMix_UpdateCarPan(0);
    const SoundMixCar car = SoundMix_GetCarForTests(0);
    // 341 units off (30 degrees) and (1 - cos 120 degrees) x 0.75 = 1.125 of that again.
    EXPECT_NEAR(car.nFrontPan, 341 + 384, 2);
    EXPECT_EQ(car.nRearPan, -car.nFrontPan);
    EXPECT_EQ(SoundMix_GetEngineAzimuth(0), 63);
    EXPECT_EQ(SoundMix_GetExhaustAzimuth(0), -63);
}

// In the far chase view the pans are taken from the camera, which hangs well behind the car:
// the car's front, 2 units to its side, is then little more than straight ahead, where from
// the car itself it is a quarter turn out. The points of the crash sounds are placed the same
// way.
TEST_F(SoundMixTest, TheFarChaseViewTakesItsPansFromTheCamera)
{
    PlaceCar(0, At(0, 0, 0), At(1, 0, 0), 2);
    const DK_VECTOR side = At(2, 0, 0);
    const DK_VECTOR ahead = At(0, 0, 5);

    PlaceView(0, CAMERA_TYPE_CHASE_NEAR, At(0, 0, -10), 0);
    SoundMix_UpdateCarPan(0);
    EXPECT_EQ(SoundMix_GetCarForTests(0).nFrontPan, 1023);
    EXPECT_EQ(SoundMix_PanForPoint(0, &side), 89);
    EXPECT_EQ(SoundMix_PanForPoint(0, &ahead), 0);

    PlaceView(0, CAMERA_TYPE_CHASE_FAR, At(0, 0, -10), 0);
    SoundMix_UpdateCarPan(0);
    const SoundMixCar car = SoundMix_GetCarForTests(0);
    // atan(2/10) is 11.3 degrees, 129 units; widened by (1 - cos 45.2 degrees) x 0.75.
    EXPECT_NEAR(car.nFrontPan, 129 + 28, 3);
    EXPECT_EQ(car.nRearPan, -car.nFrontPan);
    EXPECT_EQ(SoundMix_PanForPoint(0, &side), car.nFrontPan * 5760 / 65536);
    EXPECT_EQ(SoundMix_PanForPoint(0, &ahead), 0);
}

// Each car is heard from its own player's view; any other car number leaves its volumes as
// given and its azimuths at 0.
TEST_F(SoundMixTest, EachCarIsHeardFromItsOwnPlayersView)
{
    PlaceView(0, CAMERA_TYPE_CHASE_NEAR, At(0, 0, 0), 0);
    PlaceView(1, CAMERA_TYPE_CHASE_NEAR, At(100, 0, 0), 0);
    PlaceCar(0, At(0, 0, 10), At(0, 0, 1), 0);
    PlaceCar(1, At(100, 0, 0), At(0, 0, 1), 0);
    for (int nCar = -1; nCar <= MAX_CARS; ++nCar)
        SoundMix_UpdateCarPan(nCar);
    EXPECT_EQ(SoundMix_GetCarForTests(0).nCentreAttenuation, 750);
    EXPECT_EQ(SoundMix_GetCarForTests(1).nCentreAttenuation, 1000);
    for (int nCar : {-1, 2, MAX_CARS - 1, MAX_CARS})
    {
        SCOPED_TRACE(nCar);
        const DK_VECTOR point = At(5, 0, 5);
        EXPECT_EQ(SoundMix_ScaleByDistance(nCar, 12345), 12345);
        EXPECT_EQ(SoundMix_LeftVolume(nCar, 12345), 12345);
        EXPECT_EQ(SoundMix_RightVolume(nCar, 12345), 12345);
        EXPECT_EQ(SoundMix_GetEngineAzimuth(nCar), 0);
        EXPECT_EQ(SoundMix_GetExhaustAzimuth(nCar), 0);
        EXPECT_EQ(SoundMix_PanForPoint(nCar, &point), 0);
    }
}

// The fast game-speed option raises every adjusted frequency by 2000 Hz.
TEST_F(SoundMixTest, TheFastGameSpeedRaisesThePitch)
{
    EXPECT_EQ(SoundMix_AdjustFrequency(22050), 22050);
    EXPECT_EQ(SoundMix_AdjustFrequency(11025), 11025);
    gaRaceGameData[OPTION_FIFTY_STEPS.nByte] |= 1 << OPTION_FIFTY_STEPS.nBit;
    EXPECT_EQ(SoundMix_AdjustFrequency(22050), 24050);
    EXPECT_EQ(SoundMix_AdjustFrequency(11025), 13025);
    gaRaceGameData[OPTION_FIFTY_STEPS.nByte] = 0xFF & ~(1 << OPTION_FIFTY_STEPS.nBit);
    EXPECT_EQ(SoundMix_AdjustFrequency(22050), 22050);
}

// The three volume classes on a mixer that renders only when asked.
class SoundClassTest : public SoundMixTest
{
protected:
    void SetUp() override
    {
        SoundMixTest::SetUp();
        QmixUseLoopbackForTests(TRUE);
        CaptureOutput([] { DkInitQSound(); });
        ASSERT_TRUE(DkIsQSoundInitialised());
        nFirst = DkGetNumQChannels();
        for (int i = 0; i < 3; ++i)
            DkOpenQChannel(nFirst + i);
    }
    void TearDown() override
    {
        CaptureOutput([] { DkCallAllDestructors(); });
        QmixUseLoopbackForTests(FALSE);
        SoundMix_SetCarPercent(0);
        SoundMix_SetEffectsPercent(0);
        SoundMix_SetMusicPercent(0);
        SoundMixTest::TearDown();
    }
    int nFirst = 0;
};

// A level of 5 (100 percent) leaves a volume as it is, 0 silences its class; each class
// scales only its own channels.
TEST_F(SoundClassTest, EachClassScalesItsChannelsByItsLevel)
{
    struct Case
    {
        int nCar, nEffects, nMusic; // levels 0..5, 20 percent a step
        int nCarVolume, nEffectsVolume, nMusicVolume;
    };
    const Case cases[] = {
        {5, 5, 5, 32000, 32000, 32000},
        {0, 5, 3, 0, 32000, 19200},
        {3, 0, 5, 19200, 0, 32000},
        {1, 4, 0, 6400, 25600, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.nCar << " " << c.nEffects << " " << c.nMusic);
        SoundMix_SetCarPercent(c.nCar * 20);
        SoundMix_SetEffectsPercent(c.nEffects * 20);
        SoundMix_SetMusicPercent(c.nMusic * 20);
        SoundMix_SetCarChannelVolume(nFirst, 32000);
        SoundMix_SetEffectChannelVolume(nFirst + 1, 32000);
        SoundMix_SetMusicChannelVolume(nFirst + 2, 32000);
        EXPECT_EQ(DkGetQChannelVolume(nFirst), c.nCarVolume);
        EXPECT_EQ(DkGetQChannelVolume(nFirst + 1), c.nEffectsVolume);
        EXPECT_EQ(DkGetQChannelVolume(nFirst + 2), c.nMusicVolume);
    }
}

// The pause menu changes the levels on the main thread while the tick sets volumes with them:
// every volume set is one of the two levels', never a torn value.
TEST_F(SoundClassTest, TheLevelsChangeWhileTheTickSetsVolumes)
{
    constexpr int kRounds = 20000;
    SoundMix_SetCarPercent(100);
    SoundMix_SetEffectsPercent(40);
    std::thread menu(
        []
        {
            for (int i = 0; i < kRounds; ++i)
            {
                SoundMix_SetCarPercent(i % 2 ? 40 : 100);
                SoundMix_SetEffectsPercent(i % 2 ? 100 : 40);
            }
        });
    int nOther = 0;
    for (int i = 0; i < kRounds; ++i)
    {
        SoundMix_SetCarChannelVolume(nFirst, 10000);
        SoundMix_SetEffectChannelVolume(nFirst + 1, 10000);
        for (int nChannel : {nFirst, nFirst + 1})
        {
            const int nVolume = DkGetQChannelVolume(nChannel);
            if (nVolume != 4000 && nVolume != 10000)
                ++nOther;
        }
    }
    menu.join();
    EXPECT_EQ(nOther, 0);
}

} // namespace
