// The body forces: the tip on a steep slope and its wall reset, a car coming to rest unturned,
// the steering's side force and its reversal, the roll started by a large torque, and the timed
// jump's timeline at both tick rates.
#include <cmath>

#include <gtest/gtest.h>

#include "game/data/gamedata.h"
#include "game/effects/prangsnd.h"
#include "game/vehicle/carmodel_internal.h"
#include "tests/game/car_fixture.h"

namespace
{

// Each test drives one CarModel_ step on car 0's body and mechanics records and reads back the
// fields it changed, with every input that step uses set by hand first. SetUp builds the car on
// flat tarmac at 25 ticks a second and points the current-car globals at it. The CarModel_ calls
// take no car argument and work on whatever those globals name, so Current must be called again
// whenever a test clears and rebuilds the records. NormalOfSlope gives a ground normal of an exact
// slope angle for the roll-over step. The sound counters are reset so the jump test can count its
// calls from zero.
class CarForcesTest : public CarTest
{
protected:
    void SetUp() override
    {
        CarTest::SetUp();
        PrangSnd_ResetForTests();
        // The step rate is set before the car is built, since set-up scales some suspension
        // constants by it.
        CarModel_SetStepRate(25 * ONE);
        StandOn("flat-tarmac");
        ASSERT_TRUE(SetUpCar(0, 0)) << last;
        b = &gaCarBody[0];
        m = &gaCarMechanics[0];
        Current();
    }

    void Current()
    {
        gpCurrentCarBody = b;
        gpCurrentCarMechanics = m;
    }

    // The slope's angle (4096 a turn) of a ground normal leaning over the car's side.
    static DK_VECTOR NormalOfSlope(int nAngle)
    {
        // The height whose arcsine leaves the angle, found as the body forces measure it.
        int32_t y = ONE;
        // Walks y down from ONE, so it stops at the largest height whose slope reaches nAngle, at
        // most one step per raw unit; an angle past a quarter turn runs y down to 0.
        while (y > 0 && DK_QUARTER_TURN - FfAsin(y) < nAngle)
            --y;
        // z completes a unit normal with x left at 0, so the whole lean is about the car's long
        // axis.
        const int32_t z = FfSqrt(FfSub(ONE, FfMul(y, y)));
        return {0, y, z};
    }

    CarBody* b = nullptr;
    CarMechanics* m = nullptr;
};

// 30 degrees is 4096/12, about 341.3 units, so 341 is the last whole angle below it and 342 the
// first above; the two cases sit either side.
TEST_F(CarForcesTest, ASlopeOf30DegreesTipsTheCarHarderEachTickForUpTo200Ticks)
{
    struct Case
    {
        const char* name;
        int slope;
        bool tips;
    } cases[] = {{"below 342", 341, false}, {"at 342", 342, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        b->WheelsOnGround = 4;
        b->Rolling = 0;
        b->SlopeTipCounter = 0;
        b->WallHit = 0;
        b->GroundNormal = NormalOfSlope(c.slope);
        b->GravityForce = {0, -ONE, 0};
        // NormalOfSlope must land on the angle exactly, or the boundary case would test a
        // different slope.
        ASSERT_EQ(DK_QUARTER_TURN - FfAsin(b->GroundNormal.y), c.slope);
        int32_t xTorqueBefore = 0;
        for (int nTick = 1; nTick <= 210; ++nTick)
        {
            // Cleared each tick so the torque read is that tick's alone, not a running sum.
            b->ExtTorque = {};
            CarModel_RollOver();
            ASSERT_EQ(b->SlopeTipCounter, c.tips ? std::min(nTick, 200) : 0) << nTick;
            const int32_t xTorque = FfAbs(b->ExtTorque.x);
            // Ticks 2 through 201 are each compared with the tick before, so the push must still
            // grow on tick 201, after the counter has stopped at 200.
            if (c.tips && nTick > 1 && nTick <= 201)
            {
                ASSERT_GT(xTorque, xTorqueBefore) << "harder each tick " << nTick;
            }
            xTorqueBefore = xTorque;
        }
        EXPECT_EQ(b->Rolling, c.tips ? 1 : 0);
        // A wall holds the car.
        b->WallHit = 1;
        // One tick with a wall hit must zero the counter, even after 210 ticks of tipping.
        CarModel_RollOver();
        EXPECT_EQ(b->SlopeTipCounter, 0);
    }
}

// 0.04 of ONE (65536) is 2,621.44 raw, so speeds of 2,600 and 2,700 bracket the limit; yaws of 900
// and 1,010 raw bracket the turning limit in the same way.
TEST_F(CarForcesTest, ACarNotTurningAndSlowerThan0_04IsAtRestAndUnturned)
{
    struct Case
    {
        const char* name;
        int32_t speed;
        int32_t yaw; // the spin about the up axis
        int32_t accel;
        int atRest;
        bool turned;
    } cases[] = {
        {"still", 0, 0, 0, 1, false},
        {"below 0.04", 2600, 0, 0, 1, false},
        {"above 0.04", 2700, 0, 0, 0, false},
        {"a small yaw, no pedal", 0, 9 * 100, 0, 1, false},
        {"a small yaw on the throttle", 0, 9 * 100, ONE, 0, true},
        {"a yaw of 10 units", 0, 10 * 101, 0, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from a freshly built car so AtRest and the rows from an earlier case
        // don't carry over; Current re-points the globals at the rebuilt records.
        CarModel_ClearAll();
        ASSERT_TRUE(SetUpCar(0, 0)) << last;
        Current();
        const DK_VECTOR row0 = b->OrientRow0;
        b->Velocity = VecScaled(row0, c.speed);
        b->Speed = c.speed;
        b->AngularVelocity = {0, c.yaw, 0};
        m->AccelControl = c.accel;
        m->Upright = 1;
        CarModel_IntegrateBody();
        EXPECT_EQ(b->AtRest, c.atRest);
        // A turn shows as a change in the forward row's level components, x and z.
        EXPECT_EQ(b->OrientRow0.x != row0.x || b->OrientRow0.z != row0.z, c.turned);
    }
}

// SteerControl of ONE/2 at a speed of ONE halves the per-unit force, so each front point expects
// 15.0 normally, -15.0 reversed and 45.0 with the handbrake.
TEST_F(CarForcesTest, TheSteeringsSideForcePushesTheFrontAcrossAndTheOptionTurnsItRound)
{
    struct Case
    {
        const char* name;
        bool reversed;
        int handbrake;
        double force; // along the side row, per unit of speed and steering
    } cases[] = {
        {"normal", false, 0, 30.0},
        {"option byte 37 bit 4", true, 0, -30.0},
        {"handbrake", false, 1, 90.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Written on every case so the reversal set for the second case is switched off again for
        // the third.
        gaTestGameData[37] = c.reversed ? 0x10 : 0;
        // Cleared first so only this call's forces are read.
        for (DK_VECTOR& f : b->PointForce)
            f = {};
        b->WheelsOnGround = 4;
        m->Upright = 1;
        m->SteerAngle = 0;
        m->SteerControl = ONE / 2;
        m->HandbrakeOn = c.handbrake;
        b->Velocity = VecScaled(b->OrientRow0, ONE);
        b->Speed = ONE;
        const DK_VECTOR side = b->OrientRow2;
        CarModel_SteerAndSlide();
        for (int i = 0; i < 2; ++i)
            EXPECT_NEAR(Units(FfVecDot(&b->PointForce[i], &side)), c.force * 0.5, 0.01) << i;
        for (int i = 2; i < CAR_POINTS; ++i)
            EXPECT_EQ(FfVecLength(&b->PointForce[i]), 0) << i;
    }
}

// 87,772 on each of x and z gives a vector length near 124,128, well below the limit, yet the two
// sizes add to 175,544, over 175,542; so the limit is not taken on the vector's length.
TEST_F(CarForcesTest, ATorqueBeyond3000AboutTheLongOrTheSideAxisStartsTheRoll)
{
    // The torque is taken times the weight (1,120.0): raw 175,542 makes just under 3,000.0.
    struct Case
    {
        const char* name;
        DK_VECTOR torque;
        int rolls;
    } cases[] = {
        {"x just under", {175542, 0, 0}, 0},           {"x just over", {175543, 0, 0}, 1},
        {"z just over, negative", {0, 0, -175543}, 1}, {"x and z together", {87772, 0, -87772}, 1},
        {"about the up axis", {0, 999999, 0}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Zeroed so a value left by the previous case can't satisfy the checks.
        b->Rolling = b->RollStarted = 0;
        b->AxisDotGround[1] = 0;
        b->ExtTorque = c.torque;
        b->WheelsOnGround = 0;
        b->PointsTouching = 0;
        // Read before the call, since the roll stores this dot product as it starts.
        const int32_t xUpDot = FfVecDot(&b->UpAxis, &b->GroundNormal);
        CarModel_IntegrateBody();
        EXPECT_EQ(b->Rolling, c.rolls);
        EXPECT_EQ(b->RollStarted, c.rolls);
        // Taken as the roll starts, before the tick's turn.
        EXPECT_EQ(b->AxisDotGround[1], c.rolls ? xUpDot : 0);
    }
}

// At 25 ticks a second, 4 s is 100 ticks, 0.4 s is 10 and 0.2 s is 5; at 50 every count doubles
// and the pitch per tick halves from 79 to 39 units, about 395 and 390 units in all.
TEST_F(CarForcesTest, TheJumpLasts4SecondsPushesFor0_4AndPitchesFor0_2)
{
    struct Case
    {
        int rate;
        int ticks, pushing, pitching, pitch;
    } cases[] = {
        {25, 100, 10, 5, 79},
        {50, 200, 20, 10, 39},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        CarModel_SetStepRate(c.rate * ONE);
        PrangSnd_ResetForTests();
        ForceFeedback_ResetForTests();
        b->JumpTicks = 0;
        b->WheelsOnGround = 4;
        m->Upright = 1;
        m->Gear = 1;
        m->JumpControl = 1;
        // Off, nothing jumps.
        gaTestGameData[36] = 0;
        // With byte 36 clear, even a held jump control in first gear leaves JumpTicks at 0.
        CarModel_JumpBoost();
        EXPECT_EQ(b->JumpTicks, 0);
        gaTestGameData[36] = 0x40;
        int nTicks = 0, nPushing = 0, nPitching = 0;
        do
        {
            const DK_VECTOR before = b->OrientRow0;
            const DK_VECTOR up = b->UpAxis;
            // ExtForce is cleared each tick so the push read is this tick's alone.
            b->ExtForce = {};
            // Rolling is cleared each tick and read afterwards as the sign that this tick pushed.
            b->Rolling = 0;
            CarModel_JumpBoost();
            ++nTicks;
            if (nTicks == 1)
            {
                EXPECT_EQ(b->JumpTicks, c.ticks - 1);
            }
            if (b->Rolling)
            {
                ++nPushing;
                EXPECT_NEAR(Units(FfVecDot(&b->ExtForce, &b->UpAxis)), 0.3, 1e-3);
                EXPECT_NEAR(Units(FfVecDot(&b->ExtForce, &b->OrientRow0)), 0.5, 1e-3);
            }
            // The turn in the plane of the forward and up rows.
            const double turn = std::atan2(Units(FfVecDot(&b->OrientRow0, &up)),
                                           Units(FfVecDot(&b->OrientRow0, &before)));
            // 4,096 units make a full turn, so 79 units is about 6.9 degrees; any turn over one
            // unit counts as a pitching tick.
            const double units = std::fabs(turn) * 4096 / (2 * M_PI);
            if (units > 1.0)
            {
                ++nPitching;
                EXPECT_NEAR(units, c.pitch, 1.0) << nTicks;
            }
            // The sound and the jolts on the first tick only.
            EXPECT_EQ(PrangSnd_GetImpactCallsForTests(), 1);
            EXPECT_EQ(ForceFeedback_GetJoltCallsForTests(), 1);
            EXPECT_EQ(ForceFeedback_GetImpactCallsForTests(), 1);
        } while (b->JumpTicks != 0 && nTicks < 1000);
        EXPECT_EQ(nTicks, c.ticks);
        EXPECT_EQ(nPushing, c.pushing);
        EXPECT_EQ(nPitching, c.pitching);
        EXPECT_EQ(PrangSnd_GetLastImpactForTests().nValue, ONE);
        EXPECT_EQ(ForceFeedback_GetLastJoltForTests().xStrength, ONE);
        // Not in reverse or neutral.
        m->Gear = 7;
        CarModel_JumpBoost();
        EXPECT_EQ(b->JumpTicks, 0);
    }
}

} // namespace
