// The game's force feedback on the recording fake joystick: the six effects as the stage makes
// them and when they start; the jolt's strength, decay and rate; the impact's level and
// bearing; the road's damping, the vibration and the steering pull worked by hand from a car on
// gravel and on tarmac; only changes sent, the pause's silence and what follows it; and the
// surface ids and players out of range.
#include "game/effects/forcefeedback.h"

#include <SDL.h>

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/pc/core/main.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/input/dk_ffeed.h"
#include "game/data/gamedata.h"
#include "game/race/gameflow.h"
#include "game/vehicle/carmodel.h"
#include "game/vehicle/damage.h"
#include "platform/input/input_internal.h"
#include "platform/win/win.h"
#include "tests/game/race_fixture.h"

namespace
{

constexpr int32_t ONE = DK_FIXED_ONE;

// The fake's force: -10000..10000 to -32767..32767.
Sint16 Force(int value)
{
    return static_cast<Sint16>(int64_t{value} * 32767 / 10000);
}

class ForceFeedbackTest : public RaceTest
{
protected:
    void SetUp() override
    {
        RaceTest::SetUp();
        ForceFeedback_ResetForTests();
        gbo50HzMode = FALSE;
        gNumberOfPlayers = 1;
        for (CarBody& b : gaCarBody)
            b = CarBody{};
        for (CarMechanics& m : gaCarMechanics)
            m = CarMechanics{};
        for (DamageRecord& d : gaDamage)
            d = DamageRecord{};
        DiUseFakeHapticForTests(true);
        ASSERT_TRUE(InitGameWindow(nullptr, &ghWnd, "FF Test", DefWindowProcA));
        ASSERT_EQ(DkInitForceFeedback(), 1);
        SetOption(0, true);
    }
    void TearDown() override
    {
        CaptureOutput([] { DkCallAllDestructors(); });
        DiUseFakeHapticForTests(false);
        ForceFeedback_ResetForTests();
        gbo50HzMode = FALSE;
        RaceTest::TearDown();
    }

    static void SetOption(int nPlayer, bool boOn)
    {
        uint8_t* p = GameData_GetPlayerInfoForWrite(nPlayer);
        p[PI_CONTROLLER_OPTIONS] = static_cast<uint8_t>(boOn ? FF_OPTION_BIT : 0);
    }
    // The effects made and started, the fake's number of each slot's noted and the record
    // cleared.
    static void Started()
    {
        DiFakeClearRecords();
        ForceFeedback_CreateEffects();
        ForceFeedback_StartEffects();
        int nSlot = 0;
        for (const DiFakeRecord& r : DiFakeRecords())
            if (r.op == DiFakeOp::Create && nSlot < FORCEFEEDBACK_EFFECTS)
                ganEffect[nSlot++] = r.effect;
        DiFakeClearRecords();
    }
    // What was sent to a slot's effect since the record was cleared.
    static std::vector<DiFakeRecord> Updates(int nSlot)
    {
        std::vector<DiFakeRecord> found;
        for (const DiFakeRecord& r : DiFakeRecords())
            if (r.op == DiFakeOp::Update && r.effect == ganEffect[nSlot])
                found.push_back(r);
        return found;
    }
    static inline int ganEffect[FORCEFEEDBACK_EFFECTS] = {0, 1, 2, 3, 4, 5};
    // The jolt's gain sent on each tick until it has been 0 for a tick (at most 40 ticks).
    static std::vector<int> JoltGains()
    {
        std::vector<int> gains;
        int nGain = 0;
        for (int t = 0; t < 40; ++t)
        {
            DiFakeClearRecords();
            ForceFeedback_Update(0);
            const std::vector<DiFakeRecord> sent = Updates(FF_SLOT_JOLT);
            if (!sent.empty())
                nGain = static_cast<int>(sent.back().gain);
            if (nGain == 0)
                break;
            gains.push_back(nGain);
        }
        return gains;
    }

    // Car 0 facing +z (its side row +x), every wheel on the surface, moving at the speed with
    // the velocity (ahead, sideways) a tick, the front wheels turned by the angle (degrees,
    // towards the side row) and hanging by the travel.
    static void Car(int nSurface, double dSpeed, double dAhead, double dSideways,
                    double dWheelDegrees = 0, double dTravel = 0)
    {
        CarBody& b = gaCarBody[0];
        CarMechanics& m = gaCarMechanics[0];
        b.nCarNumber = 0;
        b.OrientRow0 = {0, 0, ONE};
        b.OrientRow2 = {ONE, 0, 0};
        b.Speed = Fixed(dSpeed);
        b.Velocity = {Fixed(dSideways), 0, Fixed(dAhead)};
        const double r = dWheelDegrees * 3.14159265358979 / 180;
        b.FrontWheelForward = {Fixed(std::sin(r)), 0, Fixed(std::cos(r))};
        for (int w = 0; w < CAR_WHEELS; ++w)
        {
            b.WheelOnGround[w] = 1;
            b.SuspTravel[w] = Fixed(dTravel);
            m.WheelSurface[w] = static_cast<int16_t>(nSurface);
        }
    }
};

// The six effects in their slots, silent; started, all six, only when player 0 has force
// feedback on, or with two players on one screen either player.
TEST_F(ForceFeedbackTest, TheSixEffectsAreMadeSilentAndStartOnlyWithTheOption)
{
    DiFakeClearRecords();
    ForceFeedback_CreateEffects();
    std::vector<DiFakeRecord> made;
    for (const DiFakeRecord& r : DiFakeRecords())
        if (r.op == DiFakeOp::Create)
            made.push_back(r);
    ASSERT_EQ(made.size(), 6u);
    struct Expected
    {
        Uint16 type;
        Uint16 period; // ms, periodic only
        Uint16 direction;
        Sint16 level; // magnitude or level
    };
    const Expected expected[6] = {{SDL_HAPTIC_SINE, 36, 9000, Force(10000)},
                                  {SDL_HAPTIC_CONSTANT, 0, 0, Force(10000)},
                                  {SDL_HAPTIC_SPRING, 0, 0, 0},
                                  {SDL_HAPTIC_DAMPER, 0, 0, 0},
                                  {SDL_HAPTIC_CONSTANT, 0, 9000, Force(5000)},
                                  {SDL_HAPTIC_SINE, 100, 9000, Force(10000)}};
    for (int s = 0; s < 6; ++s)
    {
        SCOPED_TRACE(s);
        const SDL_HapticEffect& e = made[static_cast<size_t>(s)].data;
        EXPECT_EQ(made[static_cast<size_t>(s)].effect, s);
        EXPECT_EQ(e.type, expected[s].type);
        if (e.type == SDL_HAPTIC_SINE)
        {
            EXPECT_EQ(e.periodic.period, expected[s].period);
            EXPECT_EQ(e.periodic.direction.dir[0], expected[s].direction);
            EXPECT_EQ(e.periodic.magnitude, expected[s].level);
            EXPECT_EQ(e.periodic.length, SDL_HAPTIC_INFINITY);
        }
        else if (e.type == SDL_HAPTIC_CONSTANT)
        {
            EXPECT_EQ(e.constant.direction.dir[0], expected[s].direction);
            EXPECT_EQ(e.constant.level, expected[s].level);
            EXPECT_EQ(e.constant.length, SDL_HAPTIC_INFINITY);
        }
        else
        {
            EXPECT_EQ(e.condition.right_coeff[0], 0);
            EXPECT_EQ(e.condition.left_coeff[0], 0);
        }
    }
    for (int s = 0; s < FORCEFEEDBACK_EFFECTS; ++s)
        ganEffect[s] = s;
    for (int s : {FF_SLOT_JOLT, FF_SLOT_IMPACT, FF_SLOT_STEERING, FF_SLOT_VIBRATION})
    {
        ASSERT_FALSE(Updates(s).empty()) << s;
        EXPECT_EQ(Updates(s).back().gain, 0u) << s;
    }
    EXPECT_EQ(Updates(FF_SLOT_VIBRATION).back().samplePeriod, 100000u);

    struct Case
    {
        bool bo0, bo1;
        int nGameType;
        bool boStarted;
    };
    const Case cases[] = {{true, false, 0, true},
                          {false, true, 0, false},
                          {false, true, 1, true},
                          {false, false, 1, false},
                          {true, false, 3, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bo0 << c.bo1 << " type " << c.nGameType);
        SetOption(0, c.bo0);
        SetOption(1, c.bo1);
        gnRaceGameType = c.nGameType;
        ForceFeedback_CreateEffects();
        DiFakeClearRecords();
        ForceFeedback_StartEffects();
        int nStarts = 0;
        for (const DiFakeRecord& r : DiFakeRecords())
            nStarts += r.op == DiFakeOp::Start ? 1 : 0;
        EXPECT_EQ(nStarts, c.boStarted ? 6 : 0);
        EXPECT_EQ(ForceFeedback_IsRunningForTests(), c.boStarted ? TRUE : FALSE);
    }
}

// A jolt's gain falls to nothing in 0.2 s times its length over its strength: below 0.1 there is
// none, above 1.0 it acts as 1.0, at 50 ticks a second it lasts twice the ticks, and a weaker jolt
// while a stronger decays changes nothing.
TEST_F(ForceFeedbackTest, AJoltDecaysByItsStrengthAndTheRate)
{
    struct Case
    {
        double dStrength, dLength;
        bool bo50;
        double dWeaker; // after the first tick, 0 for none
        std::vector<int> gains;
    };
    const Case cases[] = {
        {0.09, 1.0, false, 0, {}},
        {1.0, 1.0, false, 0, {10000, 8000, 6000, 4000, 2000}},
        {1.5, 1.0, false, 0, {10000, 8000, 6000, 4000, 2000}},
        {1.0, 1.0, true, 0, {10000, 9000, 8000, 7000, 6000, 5000, 4000, 3000, 2000, 1000}},
        {0.5, 1.0, false, 0, {5000, 4000, 3000, 2000, 1000}},
        {1.0, 2.0, false, 0, {10000, 6000, 2000}},
        {1.0, 1.0, false, 0.5, {10000, 8000, 6000, 4000, 2000}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.dStrength << " x " << c.dLength << (c.bo50 ? " at 50" : " at 25")
                     << " weaker " << c.dWeaker);
        gbo50HzMode = c.bo50 ? TRUE : FALSE;
        Started();
        ForceFeedback_Jolt(0, Fixed(c.dStrength), Fixed(c.dLength));
        std::vector<int> gains;
        if (c.dWeaker != 0)
        {
            DiFakeClearRecords();
            ForceFeedback_Update(0);
            gains.push_back(static_cast<int>(Updates(FF_SLOT_JOLT).back().gain));
            ForceFeedback_Jolt(0, Fixed(c.dWeaker), ONE);
        }
        for (int n : JoltGains())
            gains.push_back(n);
        EXPECT_EQ(gains, c.gains);
    }
}

// An impact's level (a wheel's doubled, full from a half) and its bearing in the car's frame,
// turned half round: a wheel takes 9000 from behind, 27000 from ahead and 0 from the side, a
// stick the whole degrees x 100; skip-if-wheel leaves a wheel alone.
TEST_F(ForceFeedbackTest, AnImpactsBearingIsTakenInTheCarsFrame)
{
    struct Case
    {
        bool boWheel;
        DK_VECTOR row0, row2; // the car's ahead and side rows
        DK_VECTOR direction;
        double dStrength;
        int nSkip;
        int nLevel, nDirection;
    };
    const DK_VECTOR z = {0, 0, ONE}, x = {ONE, 0, 0}, mz = {0, 0, -ONE}, mx = {-ONE, 0, 0};
    const DK_VECTOR diagonal = {Fixed(0.6), 0, Fixed(0.6)};
    const Case cases[] = {
        {true, z, x, z, 0.3, 0, 6000, 27000},
        {true, z, x, mz, 0.6, 0, 10000, 9000},
        {true, z, x, x, 0.3, 0, 6000, 0},
        {true, z, x, mx, 0.3, 0, 6000, 0},
        {true, z, x, diagonal, 0.3, 0, 6000, 27000},
        {true, x, mz, x, 0.3, 0, 6000, 27000},
        {true, z, x, z, 0.3, 1, 0, 0},
        {false, z, x, z, 0.3, 0, 3000, 27000},
        {false, z, x, mz, 0.3, 1, 3000, 9000},
        {false, z, x, x, 0.3, 0, 3000, 18000},
        {false, z, x, mx, 0.3, 0, 3000, 0},
        {false, z, x, diagonal, 0.3, 0, 3000, 22500},
        {false, z, x, z, 0.09, 0, 0, 0},
        {false, z, x, z, 1.7, 0, 10000, 27000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.boWheel ? "wheel " : "stick ") << c.direction.x << ","
                                        << c.direction.z << " skip " << c.nSkip);
        ForceFeedback_ResetForTests();
        if (c.boWheel)
            ForceFeedback_CreateEffects();
        gaCarBody[0].OrientRow0 = c.row0;
        gaCarBody[0].OrientRow2 = c.row2;
        ForceFeedback_Impact(0, &c.direction, Fixed(c.dStrength), ONE, c.nSkip);
        const ForceFeedbackValues v = ForceFeedback_GetValuesForTests(0);
        EXPECT_EQ(v.nImpactLevel, c.nLevel);
        EXPECT_EQ(v.nImpactDirection, c.nDirection);
    }

    // What the device gets on the next tick.
    Started();
    gaCarBody[0].OrientRow0 = z;
    gaCarBody[0].OrientRow2 = x;
    ForceFeedback_Impact(0, &mz, Fixed(0.3), ONE, 0);
    ForceFeedback_Update(0);
    ASSERT_EQ(Updates(FF_SLOT_IMPACT).size(), 1u);
    EXPECT_EQ(Updates(FF_SLOT_IMPACT)[0].gain, 6000u);
    EXPECT_EQ(Updates(FF_SLOT_IMPACT)[0].data.constant.direction.dir[0], 9000);
}

// The road worked by hand. Gravel (damping base 2000, vibration 2000 at 10 ms, speed term 5000)
// at 0.1 a tick (0.8 ahead, 0.5 sideways), the front wheels hanging by 0.05 and turned 10
// degrees: the crawl term 10000 x (1 - 0.06 / 0.16) = 6250, the load -1000 x 0.5 = -500, the
// speed share (0.8 - 0.7) / 0.3 = 1/3: each front wheel -500 + 2000 + 6250 - (-500 + 5000) / 3
// = 6250. Four wheels shake 2000, scaled by 0.5 / 1.3 = 0.3846: 769, period 100000 - 10 x 3846.
// The steering: 10 degrees x 2000 x 19 / 65536 twice, over 20, times (0.1 - 0.04) / 0.46: about
// 758, to 27000. Tarmac (2000, 0, 0, 4000) the same: -500 + 2000 + 6250 - 3500 / 3, no shake,
// no pull. At rest with both front corners half damaged and the steering offset at half: full
// damping, a shake that the standstill scales away, and a pull of 5000.
TEST_F(ForceFeedbackTest, DampingVibrationAndSteeringFollowTheRoadAndTheCar)
{
    struct Case
    {
        const char* what;
        int nSurface;
        double dSpeed, dAhead, dSideways, dDegrees, dTravel;
        bool boDamaged;
        int nDamping, nVibration, nPeriod, nSteering, nDirection;
    };
    const Case cases[] = {
        {"gravel", 10, 0.1, 0.8, 0.5, 10, -0.05, false, 6250, 769, 61540, 758, 27000},
        {"tarmac", 0, 0.1, 0.8, 0.5, 10, -0.05, false, 6584, 0, 100000, 0, 9000},
        {"gravel, turned the other way", 10, 0.1, 0.8, 0.5, -10, -0.05, false, 6250, 769, 61540,
         758, 9000},
        {"damaged, at rest", 10, 0, 0, 0, 0, 0, true, 10000, 0, 100000, 5000, 27000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Started();
        Car(c.nSurface, c.dSpeed, c.dAhead, c.dSideways, c.dDegrees, c.dTravel);
        if (c.boDamaged)
        {
            gaDamage[0].DamageValue[0] = gaDamage[0].DamageValue[1] = ONE / 2;
            gaDamage[0].DamageValue[5] = ONE / 4;
            gaDamage[0].SteeringOffset = 34;
        }
        ForceFeedback_Update(0);
        const ForceFeedbackValues v = ForceFeedback_GetValuesForTests(0);
        EXPECT_NEAR(v.nDamping, c.nDamping, 2);
        EXPECT_NEAR(v.nVibration, c.nVibration, 2);
        EXPECT_NEAR(v.nPeriod, c.nPeriod, 20);
        EXPECT_NEAR(v.nSteering, c.nSteering, 8);
        EXPECT_EQ(v.nSteeringDirection, c.nDirection);
        // Sent as worked out.
        ASSERT_EQ(Updates(FF_SLOT_DAMPER).size(), 1u);
        EXPECT_EQ(Updates(FF_SLOT_DAMPER)[0].data.condition.right_coeff[0], Force(v.nDamping));
        EXPECT_EQ(Updates(FF_SLOT_VIBRATION).empty(), v.nVibration == 0);
        if (v.nVibration != 0)
        {
            EXPECT_EQ(Updates(FF_SLOT_VIBRATION)[0].gain, static_cast<DWORD>(v.nVibration));
            EXPECT_EQ(Updates(FF_SLOT_VIBRATION)[0].samplePeriod, static_cast<DWORD>(v.nPeriod));
        }
        EXPECT_EQ(Updates(FF_SLOT_STEERING).empty(), v.nSteering == 0);
        if (v.nSteering != 0)
        {
            EXPECT_EQ(Updates(FF_SLOT_STEERING)[0].gain, static_cast<DWORD>(v.nSteering));
            EXPECT_EQ(Updates(FF_SLOT_STEERING)[0].data.constant.direction.dir[0],
                      v.nSteeringDirection);
        }
        gaDamage[0] = DamageRecord{};
    }

    // A sliding wheel shakes in full: (3 x 2000 + 2000 + 10000) / 4 x 0.3846.
    Started();
    Car(10, 0.1, 0.8, 0.5, 10, -0.05);
    gaCarMechanics[0].WheelSideSpeed[2] = Fixed(0.3);
    ForceFeedback_Update(0);
    EXPECT_NEAR(ForceFeedback_GetValuesForTests(0).nVibration, 1730, 2);
}

// Only what changed is sent; the pause's silence sends the gains as 0 and the next tick sends
// the live ones again; with the option off nothing is sent.
TEST_F(ForceFeedbackTest, OnlyChangesAreSentAndTheTickAfterTheSilenceResends)
{
    Started();
    Car(10, 0.1, 0.8, 0.5, 10, -0.05);
    ForceFeedback_Update(0);
    const size_t nFirst = DiFakeRecords().size();
    EXPECT_EQ(nFirst, 3u) << "damping, vibration and steering";
    DiFakeClearRecords();
    ForceFeedback_Update(0);
    EXPECT_TRUE(DiFakeRecords().empty());

    ForceFeedback_Silence();
    for (int s : {FF_SLOT_VIBRATION, FF_SLOT_STEERING})
    {
        ASSERT_EQ(Updates(s).size(), 1u) << s;
        EXPECT_EQ(Updates(s)[0].gain, 0u) << s;
    }
    DiFakeClearRecords();
    ForceFeedback_Silence();
    EXPECT_TRUE(DiFakeRecords().empty()) << "the second silent tick";
    ForceFeedback_Update(0);
    EXPECT_EQ(Updates(FF_SLOT_VIBRATION).size(), 1u);
    EXPECT_EQ(Updates(FF_SLOT_STEERING).size(), 1u);
    EXPECT_GT(Updates(FF_SLOT_STEERING)[0].gain, 0u);

    DiFakeClearRecords();
    SetOption(0, false);
    Car(14, 0.3, 0.9, 0.9, -20, 0);
    ForceFeedback_Jolt(0, ONE, ONE);
    ForceFeedback_Update(0);
    EXPECT_TRUE(DiFakeRecords().empty());
}

// A wheel's surface outside 0..119 reads a row of zeros; a player outside 0..7 is refused.
TEST_F(ForceFeedbackTest, SurfacesAndPlayersOutOfRangeAreSafe)
{
    struct Case
    {
        int nSurface;
        int nDamping;
    };
    // At 0.3 a tick, straight on and unloaded, the damping is the surface's base.
    const Case cases[] = {{10, 2000}, {60, -1000}, {82, 10000}, {119, 0},
                          {120, 0},   {-5, 0},     {32000, 0}};
    Started();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nSurface);
        Car(c.nSurface, 0.3, 0.3, 0, 0, 0);
        ForceFeedback_Update(0);
        EXPECT_EQ(ForceFeedback_GetValuesForTests(0).nDamping, c.nDamping);
    }
    DiFakeClearRecords();
    for (int nPlayer : {-1, 8, 1000})
    {
        ForceFeedback_Jolt(nPlayer, ONE, ONE);
        ForceFeedback_Impact(nPlayer, nullptr, ONE, ONE, 0);
        ForceFeedback_Update(nPlayer);
    }
    EXPECT_TRUE(DiFakeRecords().empty());
}

} // namespace
