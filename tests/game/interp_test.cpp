// The frame's placement between two ticks: the blend's ends, the lifts, the fade, the wheels of
// the local and the remote cars, the remote cars' ground fit, the knocked-over objects and the
// first frame's shadow position.

#include "game/race/interp.h"

#include <cmath>
#include <cstring>
#include <deque>

#include <gtest/gtest.h>

#include "engine/common/dk_actor.h"
#include "engine/common/dk_model.h"
#include "engine/include/dk_entries.h"
#include "engine/include/dk_ff.h"
#include "engine/pc/3d/cameras.h"
#include "game/data/gamedata.h"
#include "game/race/cameras.h"
#include "game/race/gmhndlr.h"
#include "game/race/netplay.h"
#include "game/race/pertick.h"
#include "game/race/startup.h"
#include "game/vehicle/carmodel.h"
#include "game/vehicle/damage.h"
#include "game/vehicle/gencoll.h"
#include "game/vehicle/heightdata.h"
#include "game/vehicle/knockedover.h"
#include "tests/game/ground_data.h"
#include "tests/game/race_fixture.h"

namespace
{

// One whole unit of the fixed-point values, 0x10000 = 65536 steps. The blend factor runs from 0 to
// ONE, so ONE / 2 is half way between the two ticks.
constexpr int32_t ONE = 0x10000;
// Builds a placement from three rows and a position exactly as given, without squaring or scaling
// the rows. m{} zeroes the last column, and only its corner is set to ONE.
DK_MATRIX Placement(DK_VECTOR x, DK_VECTOR y, DK_VECTOR z, DK_VECTOR at)
{
    DK_MATRIX m{};
    FfMatSetRow0(&x, &m);
    FfMatSetRow1(&y, &m);
    FfMatSetRow2(&z, &m);
    FfMatSetPosition(&at, &m);
    m.m[3][3] = ONE;
    return m;
}

// Row 3 holds the position, which is why the tests compare it with positions and with the display
// copies.
DK_VECTOR Row(const DK_MATRIX& m, int r)
{
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}

// The dot product in units. It is 1.0 for a unit-length row with itself and 0.0 for two square
// rows.
double Dot(DK_VECTOR a, DK_VECTOR b)
{
    return Units(a.x) * Units(b.x) + Units(a.y) * Units(b.y) + Units(a.z) * Units(b.z);
}

// Compares in raw fixed-point steps. The default tolerance of 0 asks for the exact value.
void ExpectNear(DK_VECTOR a, DK_VECTOR b, int32_t nTolerance = 0)
{
    EXPECT_NEAR(a.x, b.x, nTolerance);
    EXPECT_NEAR(a.y, b.y, nTolerance);
    EXPECT_NEAR(a.z, b.z, nTolerance);
}

// Each test builds its actors under a world actor and sets the shared race globals through this
// fixture. Those globals are reset both before and after, so none leaks into the next test.
class InterpTest : public RaceTest
{
protected:
    void SetUp() override
    {
        RaceTest::SetUp();
        CarModel_ClearAll();
        Interp_ClearAll();
        PerTick_ResetForTests();
        GameHandler_ResetForTests();
        // The race state with one player, one mechanics car and timing outside 50 Hz mode, unless
        // a test changes them.
        GameHandler_SetStateForTests(GAME_STATE_RACE);
        ResetShared();
        gnNumMechCars = 1;
        gNumberOfPlayers = 1;
        gbo50HzMode = FALSE;
        // Set so that the first frame's copy of the simulated placement stays off. Only the last
        // test clears it.
        gboInitialShadowPositionSet = TRUE;
        pWorld = NewActor(nullptr);
        pWorld->uId = DK_WORLD_ACTOR_ID;
    }
    void TearDown() override
    {
        ResetShared();
        RaceTest::TearDown();
    }
    // Clears what these tests write into the shared tables: the network flag, the loaded cars, the
    // remote wheels, the cameras, the damage and the moving objects.
    static void ResetShared()
    {
        gboNetworkGame = FALSE;
        for (LoadedCar& car : gaLoadedCar)
            car = LoadedCar{};
        for (auto& wheels : gaCarWheelActors)
            for (DK_ACTOR*& p : wheels)
                p = nullptr;
        for (DK_ACTOR*& p : gapPlayerCamera)
            p = nullptr;
        // -1 marks a damage slot tied to no car. The suspension test ties slot 0 to car 0.
        for (int32_t& n : gaCarIndexByDamageSlot)
            n = -1;
        for (DamageRecord& d : gaDamage)
            for (int32_t& v : d.DamageValue)
                v = 0;
        gnNumMovingObjects = 0;
        gboAllCarsMoveObjects = FALSE;
        gboMechanicsTickDone = FALSE;
    }

    // The deque keeps every actor at its address while more are added, so the pointers kept in the
    // global tables stay good for the whole test.
    DK_ACTOR* NewActor(DK_ACTOR* pParent)
    {
        actors.emplace_back();
        DK_ACTOR* p = &actors.back();
        DkInitActorRecord(p);
        if (pParent != nullptr)
        {
            p->pParent = pParent;
            // The new actor goes to the front of its parent's child list.
            p->pNext = pParent->pChild;
            pParent->pChild = p;
        }
        return p;
    }

    // Car k with its body object, root, body part and wheels, a 4.0 x 1.4 x 1.8 box.
    CarBody& LocalCar(int k)
    {
        // HalfSize holds half of each side of that box. Its 0.7 is also the height taken off the
        // wheel radius in the suspension test.
        CarBody& body = gaCarBody[k];
        body.nCarNumber = static_cast<int8_t>(k);
        body.nCarType = 0;
        body.HalfSize = {Fixed(2.0), Fixed(0.7), Fixed(0.9)};
        body.paCar = NewActor(pWorld);
        body.paBodyDummy = NewActor(pWorld);
        body.paSpecialActor = NewActor(body.paBodyDummy);
        body.paSpecialActor->uId = 5;
        for (int w = 0; w < CAR_WHEELS; ++w)
        {
            body.paWheel[w] = NewActor(body.paCar);
            body.paWheel[w]->uId = static_cast<uint32_t>(w + 1);
            // Wheels 0 and 1 sit at the front (x 1.3) and wheels 2 and 3 at the rear. Even wheels
            // are at z 0.8 and odd ones at -0.8.
            body.WheelRestPosition[w] = {w < 2 ? Fixed(1.3) : Fixed(-1.3), Fixed(-0.4),
                                         (w % 2 == 0) ? Fixed(0.8) : Fixed(-0.8)};
        }
        return body;
    }

    // The car's snapshot pairs: the same placement at both ends unless given.
    static void Snap(int k, const DK_MATRIX& previous, const DK_MATRIX& current)
    {
        // A pointer to each two-matrix pair lets one loop fill both the root and the part pairs.
        // The car matrix pair is filled after the loop.
        for (DK_MATRIX(*pair)[2] : {&gaSnapRootMatrix[k], &gaSnapPartMatrix[k]})
        {
            (*pair)[SNAP_PREVIOUS] = previous;
            (*pair)[SNAP_CURRENT] = current;
        }
        gaSnapCarMatrix[k][SNAP_PREVIOUS] = previous;
        gaSnapCarMatrix[k][SNAP_CURRENT] = current;
    }

    // Writes the in-game byte of a remote slot's player record. Slot n belongs to remote record n
    // + 1, as the tests below use it.
    static void SetRemoteActive(int nSlot, bool boActive)
    {
        gaRaceGameData[GD_REMOTE_PLAYERS + nSlot * GAME_DATA_PLAYER_SIZE + PI_IN_GAME] =
            boActive ? 1 : 0;
    }

    // Remote record k's loaded car: a root actor with four wheels.
    DK_ACTOR* RemoteCar(int k)
    {
        // The root is stored as the loaded car's body object, and the four wheels hang under it.
        DK_ACTOR* pRoot = NewActor(pWorld);
        gaLoadedCar[k].paBodyDummy = pRoot;
        for (int w = 0; w < SNAP_WHEELS; ++w)
            gaCarWheelActors[k][w] = NewActor(pRoot);
        return pRoot;
    }

    void StandOn(const std::string& name)
    {
        // The parse reports are shown if the ground fails to load. The assertion ends only this
        // helper, so the calling test then goes on with no ground.
        std::string reports;
        ASSERT_TRUE(ParseGround(name, reports)) << reports;
    }

    // Owns every actor made by NewActor. They all live until the fixture is destroyed.
    std::deque<DK_ACTOR> actors;
    DK_ACTOR* pWorld = nullptr;
};

const DK_VECTOR kX = {ONE, 0, 0}, kY = {0, ONE, 0}, kZ = {0, 0, ONE};

// The previous tick's placement: rows a little off square and long, as the tick's arithmetic
// leaves them; the current one turned a quarter about the up axis and moved.
DK_MATRIX PreviousPlacement()
{
    // Row 0 is 1.02 long and tilted 0.01 towards z. Row 1 is 0.99 long and tilted 0.01 towards x.
    // The position is (10, 1, 20).
    return Placement({Fixed(1.02), 0, Fixed(0.01)}, {Fixed(0.01), Fixed(0.99), 0}, kZ,
                     {Fixed(10.0), Fixed(1.0), Fixed(20.0)});
}
DK_MATRIX CurrentPlacement()
{
    // A quarter turn: the forward row points along -z and the third row along x. The car has moved
    // by (1, 0.5, 1) to (11, 1.5, 21).
    return Placement({0, 0, -ONE}, kY, {ONE, 0, 0}, {Fixed(11.0), Fixed(1.5), Fixed(21.0)});
}

TEST_F(InterpTest, TheEndsOfTheBlendShowThePreviousAndTheCurrentTickWithSquareRows)
{
    CarBody& body = LocalCar(0);
    // The root, part and car pairs all go from the previous placement to the current one.
    Snap(0, PreviousPlacement(), CurrentPlacement());
    gaSnapBodyVector[0][SNAP_PREVIOUS] = kY;
    // A unit normal tilted towards z, so the display ground normal can be seen to follow the
    // blend.
    gaSnapBodyVector[0][SNAP_CURRENT] = {0, Fixed(0.8), Fixed(0.6)};
    struct Case
    {
        int32_t f;
        DK_MATRIX expected;
        DK_VECTOR normal;
    };
    // At 0 the previous placement, once squared, lies near the unit axes. At ONE the current
    // placement comes out as it is.
    const Case cases[] = {
        {0, Placement(kX, kY, kZ, {Fixed(10.0), Fixed(1.0), Fixed(20.0)}), kY},
        {ONE, CurrentPlacement(), {0, Fixed(0.8), Fixed(0.6)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.f);
        InterpolateSceneForDisplay(c.f);
        // The car, the body object and the body part each take the whole blended placement.
        for (const DK_ACTOR* pActor : {body.paCar, body.paBodyDummy, body.paSpecialActor})
        {
            const DK_MATRIX& m = pActor->Local;
            // Square rows of unit length, whatever the snapshot's rows were.
            for (int r = 0; r < 3; ++r)
            {
                EXPECT_NEAR(Dot(Row(m, r), Row(m, r)), 1.0, 0.002) << r;
                EXPECT_NEAR(Dot(Row(m, r), Row(m, (r + 1) % 3)), 0.0, 0.002) << r;
                // The tolerance of 700 raw steps (about 0.011) covers squaring the previous rows.
                // For example, row 0 (1.02, 0, 0.01) made unit length has a z of 0.0098, about 642
                // steps off kX.
                ExpectNear(Row(m, r), Row(c.expected, r), 700);
            }
            // The position is blended without any squaring, so it must match exactly.
            ExpectNear(Row(m, 3), Row(c.expected, 3));
        }
        // The display copies follow the body object.
        ExpectNear(body.DisplayPosition, Row(c.expected, 3));
        ExpectNear(body.DisplayRow[1], Row(body.paCar->Local, 1));
        ExpectNear(body.DisplayGroundNormal, c.normal);
        // Rebuilds the box's eight corners from the display position, rows and half size. The
        // display corners must equal these exactly.
        DK_VECTOR corners[8];
        TransformPoint(corners, &body.DisplayPosition, body.DisplayRow, &body.HalfSize);
        for (int i = 0; i < 8; ++i)
            ExpectNear(body.DisplayCorner[i], corners[i]);
    }
    // Half way: half way along the move.
    InterpolateSceneForDisplay(ONE / 2);
    // At ONE / 2 the position lies half way from (10, 1, 20) to (11, 1.5, 21), within one step of
    // rounding.
    ExpectNear(body.DisplayPosition, {Fixed(10.5), Fixed(1.25), Fixed(20.5)}, 1);
}

TEST_F(InterpTest, TheFadeLevelIsTheBlendOfTheTwoBytes)
{
    LocalCar(0);
    // Both ends hold the same placement, so only the fade bytes change.
    Snap(0, CurrentPlacement(), CurrentPlacement());
    struct Case
    {
        uint8_t uPrevious, uCurrent;
        int32_t f;
        uint8_t uExpected;
    };
    // Half of 255 truncates to 127 in either direction. Going from 100 to 200 a quarter of the way
    // gives 100 + 25 = 125. At the ends each byte comes out unchanged.
    const Case cases[] = {
        {0, 255, ONE / 2, 127}, {255, 0, ONE / 2, 127},   {0, 255, 0, 0},
        {0, 255, ONE, 255},     {100, 200, ONE / 4, 125},
    };
    for (const Case& c : cases)
    {
        gaSnapFadeLevel[0][SNAP_PREVIOUS] = c.uPrevious;
        gaSnapFadeLevel[0][SNAP_CURRENT] = c.uCurrent;
        InterpolateSceneForDisplay(c.f);
        EXPECT_EQ(gaDisplayFadeLevel[0], c.uExpected) << int(c.uPrevious) << " " << c.f;
    }
}

TEST_F(InterpTest, AHeightCorrectionRaisesOnlyWhenItBlendsAboveZero)
{
    CarBody& body = LocalCar(0);
    // The height is 1.5 at both ends, so any raise shows as a height above 1.5.
    Snap(0, CurrentPlacement(), CurrentPlacement());
    struct Case
    {
        double previous, current, f, raise;
    };
    // The lift is blended as previous + f x (current - previous). For example, 0.4 - 0.25 x 0.8 =
    // 0.2, while -1 + 0.5 x 1.5 = -0.25 adds nothing.
    const Case cases[] = {
        {-1.0, 0.5, 0.5, 0.0},  // blends to -0.25
        {0.0, 0.0, 1.0, 0.0},   // exactly 0
        {0.2, 0.4, 0.5, 0.3},   // raises both
        {0.4, -0.4, 0.25, 0.2}, // still above 0
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.previous);
        gaSnapHeightLift[0][SNAP_PREVIOUS] = Fixed(c.previous);
        gaSnapHeightLift[0][SNAP_CURRENT] = Fixed(c.current);
        InterpolateSceneForDisplay(Fixed(c.f));
        // The car and the body object are raised by the same blended lift.
        EXPECT_NEAR(Units(body.paCar->Local.m[3][1]), 1.5 + c.raise, 1e-4);
        EXPECT_NEAR(Units(body.paBodyDummy->Local.m[3][1]), 1.5 + c.raise, 1e-4);
        // The display copies take the placement before the lift.
        EXPECT_EQ(body.DisplayPosition.y, Fixed(1.5));
    }
}

TEST_F(InterpTest, TheLandingLiftShowsOnlyWhileTheCarFallsFasterThanTheLimit)
{
    CarBody& body = LocalCar(0);
    Snap(0, CurrentPlacement(), CurrentPlacement());
    // The lift is 0.5 at both ends, so the case alone decides whether it shows.
    gaSnapImpactLift[0][SNAP_PREVIOUS] = gaSnapImpactLift[0][SNAP_CURRENT] = Fixed(0.5);
    struct Case
    {
        BOOL bo50Hz;
        int16_t nMotion;
        bool boLifted;
    };
    // The limit is -150 outside 50 Hz mode and -300 in it. So -151 and -301 lift, while -150 and
    // -300 do not, and neither do 0 and -200.
    const Case cases[] = {
        {FALSE, -151, true}, {FALSE, -150, false}, {FALSE, 0, false},
        {TRUE, -300, false}, {TRUE, -301, true},   {TRUE, -200, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bo50Hz << " " << c.nMotion);
        gbo50HzMode = c.bo50Hz;
        // The case's motion goes into StartCountdown, the field the landing lift is judged by
        // here.
        body.StartCountdown = c.nMotion;
        InterpolateSceneForDisplay(ONE / 2);
        const double lift = c.boLifted ? 0.5 : 0.0;
        EXPECT_NEAR(Units(body.paCar->Local.m[3][1]), 1.5 + lift, 1e-4);
        EXPECT_NEAR(Units(body.paBodyDummy->Local.m[3][1]), 1.5 + lift, 1e-4);
    }
}

TEST_F(InterpTest, TheSteeringGoesToTheRearWheelsWithTheSwappedFrames)
{
    CarBody& body = LocalCar(0);
    Snap(0, CurrentPlacement(), CurrentPlacement());
    // The two angles differ, so the wheels show which one they take.
    gaCarMechanics[0].SteerAngle = 300;
    gaCarMechanics[0].TargetSteerAngle = -200;
    struct Case
    {
        uint8_t uByte37;
        BOOL boAnalogue;
        int32_t nFront, nRear;
    };
    // Bit 0x10 of byte 37 moves the steering from the front pair to the rear pair. Analogue
    // steering takes TargetSteerAngle in place of SteerAngle.
    const Case cases[] = {
        {0x00, FALSE, 300, 0},
        {0x10, FALSE, 0, 300},
        {0x00, TRUE, -200, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.uByte37) << " " << c.boAnalogue);
        gaRaceGameData[37] = c.uByte37;
        gaCarMechanics[0].AnalogueSteer = c.boAnalogue;
        InterpolateSceneForDisplay(ONE);
        for (int w = 0; w < CAR_WHEELS; ++w)
        {
            // Turned about the up axis by the steering: the forward row swings sideways.
            const double angle = (w < 2 ? c.nFront : c.nRear) * 2.0 * M_PI / 4096.0;
            EXPECT_NEAR(Units(body.paWheel[w]->Local.m[0][0]), std::cos(angle), 0.002) << w;
            // Only the size of the sideways swing is checked, not the direction of the turn.
            EXPECT_NEAR(std::fabs(Units(body.paWheel[w]->Local.m[0][2])),
                        std::fabs(std::sin(angle)), 0.002)
                << w;
        }
    }
}

TEST_F(InterpTest, AWheelSitsOnItsSuspensionAndNarrowTyresAreHalfAsWideAndShifted)
{
    CarBody& body = LocalCar(0);
    Snap(0, CurrentPlacement(), CurrentPlacement());
    // Ties damage slot 0 to car 0, so loaded car 0's wheel radius enters the wheel offset.
    gaCarIndexByDamageSlot[0] = 0;
    gaLoadedCar[0].xHalfWheelRadius = Fixed(0.3); // offset 0.3 - 0.7 = -0.4
    for (int w = 0; w < CAR_WHEELS; ++w)
    {
        // The travel differs per wheel (0.01 to 0.04), so each wheel's height is seen to take its
        // own value.
        body.SuspTravel[w] = Fixed(0.01 * (w + 1));
        body.SuspFollow[w] = Fixed(0.001);
        body.WheelShake[w] = Fixed(0.02);
        body.WheelHubOffset[w][0] = Fixed(0.05);
        body.WheelHubOffset[w][1] = Fixed(-0.03);
    }
    struct Case
    {
        int nTyres;
        int nCarType;
        double shift; // of wheels 0 and 2; wheels 1 and 3 the other way
        double axle;  // the axle row's length
    };
    // Narrow tyres (type 3) halve the axle row and shift the wheel by an amount that depends on
    // the car type. Tyre type 0 does neither.
    const Case cases[] = {
        {0, 12, 0.0, 1.0},
        {3, 12, 0.09, 0.5},
        {3, 3, 0.055, 0.5},
        // A car type beyond the table shifts nothing.
        {3, 20, 0.0, 0.5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.nTyres << " " << c.nCarType);
        body.TyreType = c.nTyres;
        body.nCarType = static_cast<int8_t>(c.nCarType);
        InterpolateSceneForDisplay(ONE);
        for (int w = 0; w < CAR_WHEELS; ++w)
        {
            const DK_ACTOR* pWheel = body.paWheel[w];
            const DK_VECTOR& rest = body.WheelRestPosition[w];
            // Wheels 0 and 2 sit at z +0.8, so a positive shift moves every wheel outwards. For
            // car type 12, wheel 1 goes from -0.8 to -0.89.
            const double side = (w == 0 || w == 2) ? 1.0 : -1.0;
            EXPECT_NEAR(Units(pWheel->Local.m[3][0]), Units(rest.x) + 0.05, 1e-4) << w;
            // Wheel 0's height is -0.4 + 0.01 + 0.001 + 0.02 - 0.4 - 0.03 = -0.799. That is the
            // rest height plus travel, follow and shake, then the radius offset and the hub's
            // second offset.
            EXPECT_NEAR(Units(pWheel->Local.m[3][1]),
                        Units(rest.y) + 0.01 * (w + 1) + 0.001 + 0.02 - 0.4 - 0.03, 1e-4)
                << w;
            EXPECT_NEAR(Units(pWheel->Local.m[3][2]), Units(rest.z) + side * c.shift, 1e-4) << w;
            EXPECT_NEAR(std::sqrt(Dot(Row(pWheel->Local, 2), Row(pWheel->Local, 2))), c.axle, 0.002)
                << w;
            // Each wheel is marked dirty once its placement is written.
            EXPECT_EQ(pWheel->uDirty, 1u);
        }
    }
}

TEST_F(InterpTest, ADamagedCornerLeansItsWheelByUpToFiveDegrees)
{
    CarBody& body = LocalCar(0);
    Snap(0, CurrentPlacement(), CurrentPlacement());
    // Damage values of ONE and ONE / 2 go on corners 1 and 2. Corners 0 and 3 stay undamaged.
    gaDamage[0].DamageValue[1] = ONE;
    gaDamage[0].DamageValue[2] = ONE / 2;
    InterpolateSceneForDisplay(ONE);
    // 5 degrees are 56 angle units (56.9 truncated), half of it 28.
    const int anLean[CAR_WHEELS] = {0, 56, 28, 0};
    // m[1][2] is the up row's sideways part, so its size is the sine of the lean.
    for (int w = 0; w < CAR_WHEELS; ++w)
        EXPECT_NEAR(std::fabs(Units(body.paWheel[w]->Local.m[1][2])),
                    std::sin(anLean[w] * 2.0 * M_PI / 4096.0), 0.001)
            << w;
}

TEST_F(InterpTest, RemoteCarsAreShownOnlyInANetworkGameAndAnInactiveOneIsParkedBelow)
{
    LocalCar(0);
    Snap(0, CurrentPlacement(), CurrentPlacement());
    DK_ACTOR* pActive = RemoteCar(1); // slot 0
    DK_ACTOR* pParked = RemoteCar(3); // slot 2, inactive
    SetRemoteActive(0, true);
    // Record 2 is active but has no loaded car, so the calls must pass over it.
    SetRemoteActive(1, true); // record 2: active, but no car loaded
    const DK_MATRIX previous = Placement(kX, kY, kZ, {Fixed(5.0), Fixed(2.0), Fixed(7.0)});
    const DK_MATRIX current = Placement(kX, kY, kZ, {Fixed(6.0), Fixed(2.0), Fixed(7.0)});
    for (int k : {1, 2, 3})
    {
        gaSnapCarMatrix[k][SNAP_PREVIOUS] = previous;
        gaSnapCarMatrix[k][SNAP_CURRENT] = current;
    }
    // A quarter-turned placement at the origin. Rows left untouched can then be told apart from
    // the current placement's rows.
    const DK_MATRIX parkedBefore = Placement(kZ, kY, {-ONE, 0, 0}, {0, 0, 0});
    pParked->Local = parkedBefore;
    const DK_MATRIX activeBefore = pActive->Local;

    // Outside a network game nothing of a remote record is touched.
    InterpolateSceneForDisplay(ONE / 2);
    InterpolateRemoteCars(ONE / 2);
    EXPECT_EQ(std::memcmp(&pActive->Local, &activeBefore, sizeof(DK_MATRIX)), 0);
    EXPECT_EQ(std::memcmp(&pParked->Local, &parkedBefore, sizeof(DK_MATRIX)), 0);
    EXPECT_EQ(gaRemoteWheelSpin[1], 0);

    gboNetworkGame = TRUE;
    // Both functions take the same blend factor, so one loop runs the checks against each.
    for (auto Frame : {InterpolateSceneForDisplay, InterpolateRemoteCars})
    {
        // Put back each time, so the second function's park is measured from the same start.
        pParked->Local = parkedBefore;
        Frame(ONE / 2);
        // Half way from x 5 to x 6.
        EXPECT_EQ(pActive->Local.m[3][0], Fixed(5.5));
        EXPECT_EQ(pActive->World.m[3][0], Fixed(5.5)) << "the world matrix is updated";
        // Parked 100.0 under the current placement, its rows as they were.
        EXPECT_EQ(pParked->Local.m[3][0], 0 + Fixed(6.0));
        EXPECT_EQ(pParked->Local.m[3][1], Fixed(2.0) - Fixed(100.0));
        EXPECT_EQ(pParked->Local.m[3][2], Fixed(7.0));
        for (int r = 0; r < 3; ++r)
            ExpectNear(Row(pParked->Local, r), Row(parkedBefore, r));
        EXPECT_EQ(pParked->World.m[3][1], Fixed(2.0) - Fixed(100.0));
    }
}

TEST_F(InterpTest, ARemoteCarsWheelsTurnWithTheDistanceAlongItsLength)
{
    LocalCar(0);
    Snap(0, CurrentPlacement(), CurrentPlacement());
    gboNetworkGame = TRUE;
    SetRemoteActive(0, true);
    DK_ACTOR* pRoot = RemoteCar(1);
    struct Case
    {
        DK_VECTOR move; // since the last frame
        bool boFast;    // |r| above 0.5: wheels 0 and 2 reversed
        int16_t nSpin;  // -r x 4096 / (2 pi) in angle units
    };
    // Here r is four times the move along the car's forward row. A move of 0.2 gives 0.8, and -0.8
    // x 4096 / (2 pi) = -521.5, truncated to -521. A move of 0.125 gives exactly 0.5, which does
    // not count as fast.
    const Case cases[] = {
        {{Fixed(0.2), 0, 0}, true, -521},    // r = 0.8
        {{Fixed(-0.2), 0, 0}, true, 521},    // backwards
        {{Fixed(0.1), 0, 0}, false, -260},   // r = 0.4
        {{0, 0, Fixed(0.5)}, false, 0},      // sideways
        {{Fixed(0.125), 0, 0}, false, -325}, // r = 0.5 exactly
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.move.x << " " << c.move.z);
        const DK_VECTOR from = {Fixed(3.0), Fixed(1.0), Fixed(4.0)};
        // The root's placement before the call stands for the last frame. The snapshot at both
        // ends is where the car goes, so at ONE the move is exactly the case's.
        pRoot->Local = Placement(kX, kY, kZ, from);
        const DK_VECTOR to = {from.x + c.move.x, from.y + c.move.y, from.z + c.move.z};
        gaSnapCarMatrix[1][SNAP_PREVIOUS] = gaSnapCarMatrix[1][SNAP_CURRENT] =
            Placement(kX, kY, kZ, to);
        // The spin is cleared so each case shows only its own turn.
        gaRemoteWheelSpin[1] = 0;
        InterpolateSceneForDisplay(ONE);
        EXPECT_EQ(gaRemoteWheelSpin[1], c.nSpin);
        for (int w = 0; w < SNAP_WHEELS; ++w)
        {
            // A fast car reverses wheels 0 and 2. Otherwise wheels 1 and 3 are the reversed pair.
            const bool boReversed = (w == 0 || w == 2) == c.boFast;
            EXPECT_EQ(gaWheelReversed[1][w], boReversed ? 1 : 0) << w;
            // A reversed wheel is turned half about its up axis: its axle points the other way.
            EXPECT_NEAR(Units(gaCarWheelActors[1][w]->Local.m[2][2]), boReversed ? -1.0 : 1.0,
                        0.002)
                << w;
        }
        // The pause's blend leaves the wheels as they are.
        gaSnapCarMatrix[1][SNAP_CURRENT].m[3][0] += Fixed(3.0);
        InterpolateRemoteCars(ONE);
        // Although the snapshot has moved another 3.0, the spin is still the first call's.
        EXPECT_EQ(gaRemoteWheelSpin[1], c.nSpin);
    }
}

TEST_F(InterpTest, TheRadiansToAngleConversionTruncatesAsTheDoubleProductDoes)
{
    // The constant as a double, the product rounded as the processor rounds it.
    const double c = 0.009947183943243459;
    // The cast truncates the product toward zero.
    auto Expected = [c](int32_t v) { return static_cast<int32_t>(static_cast<double>(v) * c); };
    int nChecked = 0;
    // A 64-bit counter can pass INT32_MAX and still end the loop. A step of 2147 samples about two
    // million values across the range.
    for (int64_t v = INT32_MIN; v <= INT32_MAX; v += 2147)
    {
        ASSERT_EQ(Interp_RadiansToAngle(static_cast<int32_t>(v)), Expected(static_cast<int32_t>(v)))
            << v;
        ++nChecked;
    }
    // 6588397 gives a product of about 65535.997, just under 65536, and truncation keeps 65535.
    for (int32_t v : {0, 1, -1, 100, 6588397, -6588397, INT32_MAX, INT32_MIN + 1})
        EXPECT_EQ(Interp_RadiansToAngle(v), Expected(v)) << v;
    // Guards against a sweep that never ran.
    EXPECT_GT(nChecked, 0);
}

TEST_F(InterpTest, TheGroundLiftPutsTheBoxsLowestCornerOnTheGround)
{
    // The flat ground lies at height 0, as the lifts show: each lift is 0 minus the height of the
    // lowest corner.
    StandOn("flat-tarmac");
    // With a half height of 0.5, an upright box centred at 0.3 has its bottom at -0.2 and needs a
    // lift of 0.2. Centred at 1.0, the lift is -0.5, a lowering.
    const DK_VECTOR half = {Fixed(1.0), Fixed(0.5), Fixed(1.0)};
    // The y and z rows are flipped, so the top face is now lowest and also lies 0.5 under the
    // centre.
    const DK_VECTOR upsideX = kX, upsideY = {0, -ONE, 0}, upsideZ = {0, 0, -ONE};
    struct Case
    {
        const char* pszName;
        DK_VECTOR x, y, z;
        double centre;
        DK_VECTOR at; // x and z of the centre
        double lift;
    };
    // At x 500 the box is off the height data, and there the lift is 0.
    const Case cases[] = {
        {"upright, bottom 0.2 under", kX, kY, kZ, 0.3, {0, 0, Fixed(10.0)}, 0.2},
        {"upright, above", kX, kY, kZ, 1.0, {0, 0, Fixed(10.0)}, -0.5},
        {"upside down, measured at its top face",
         upsideX,
         upsideY,
         upsideZ,
         0.3,
         {0, 0, Fixed(10.0)},
         0.2},
        {"off the height data", kX, kY, kZ, 0.3, {Fixed(500.0), 0, Fixed(10.0)}, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        const DK_VECTOR centre = {c.at.x, Fixed(c.centre), c.at.z};
        const DK_MATRIX m = Placement(c.x, c.y, c.z, centre);
        const DK_VECTOR rows[3] = {c.x, c.y, c.z};
        DK_VECTOR corners[8];
        TransformPoint(corners, &centre, rows, &half);
        EXPECT_NEAR(Units(RemoteCar_GroundLift(&centre, &m, corners)), c.lift, 1e-4);
    }
}

TEST_F(InterpTest, TheGroundFitOnlyRaisesARemoteCar)
{
    StandOn("flat-tarmac");
    // Record 2's root carries a body actor, and under that the box actor with the id 6.
    DK_ACTOR* pRoot = RemoteCar(2);
    DK_ACTOR* pBody = NewActor(pRoot);
    DK_ACTOR* pBox = NewActor(pBody);
    pBox->uId = 6;
    // A 2.0 x 1.0 x 2.0 box; the actor's scale doubles its length.
    DK_VERTEX aVertices[2] = {};
    aVertices[0].x = -0.5f;
    aVertices[0].y = -0.5f;
    aVertices[0].z = -1.0f;
    aVertices[1].x = 0.5f;
    aVertices[1].y = 0.5f;
    aVertices[1].z = 1.0f;
    DK_MODEL model{};
    model.pVertices = aVertices;
    model.nNumVertices = 2;
    pBox->uType = DK_ACTOR_MODEL;
    pBox->pObject = &model;
    pBox->Scale = {Fixed(2.0), ONE, ONE};
    struct Case
    {
        double y, expected;
    };
    // At 0.3 the bottom is 0.2 under the ground and is raised to 0.5. At 1.0 the car floats and
    // stays where it is. At 0.5 it stands exactly on the ground.
    const Case cases[] = {{0.3, 0.5}, {1.0, 1.0}, {0.5, 0.5}};
    for (const Case& c : cases)
    {
        gaSnapCarMatrix[2][SNAP_CURRENT] = Placement(kX, kY, kZ, {0, Fixed(c.y), Fixed(10.0)});
        RemoteCar_FitToGround(2);
        EXPECT_NEAR(Units(gaSnapCarMatrix[2][SNAP_CURRENT].m[3][1]), c.expected, 1e-4) << c.y;
    }
    // Without a box model, or with a flat one, nothing moves.
    pBox->Scale = {ONE, 0, ONE};
    // A y scale of 0 flattens the box, and the 0.3 must stay.
    gaSnapCarMatrix[2][SNAP_CURRENT].m[3][1] = Fixed(0.3);
    RemoteCar_FitToGround(2);
    EXPECT_EQ(gaSnapCarMatrix[2][SNAP_CURRENT].m[3][1], Fixed(0.3));
    // With an id other than 6 the height is left as well.
    pBox->uId = 7;
    RemoteCar_FitToGround(2);
    EXPECT_EQ(gaSnapCarMatrix[2][SNAP_CURRENT].m[3][1], Fixed(0.3));
    // Records 0, 8 and -1 have no car set up here, so the calls only need to return.
    for (int k : {0, 8, -1})
        RemoteCar_FitToGround(k);
}

TEST_F(InterpTest, KnockedOverObjectsShowTheCurrentTickWithTheirActorsScale)
{
    LocalCar(0);
    Snap(0, CurrentPlacement(), CurrentPlacement());
    DK_ACTOR* pActor = NewActor(pWorld);
    // A scale of 2 on the first axis and 3 on the third.
    pActor->Scale = {Fixed(2.0), ONE, Fixed(3.0)};
    HitObject& o = gaHitObjects[0][0];
    o = HitObject{};
    o.pActor = pActor;
    // A quarter turn about the up axis.
    o.aRows[0] = {0, 0, -ONE};
    o.aRows[1] = kY;
    o.aRows[2] = kX;
    o.Translation = {Fixed(4.0), Fixed(0.5), Fixed(-2.0)};
    gnNumMovingObjects = 1;
    // Every blend factor gives the same result, since the objects show only the current tick.
    for (int32_t f : {0, ONE / 3, ONE})
    {
        // Cleared so that each frame is seen to set the flag anew.
        pActor->uDirty = 0;
        InterpolateSceneForDisplay(f);
        // Each axis as long as the placement made it, whatever way it points.
        ExpectNear(Row(pActor->Local, 0), {0, 0, Fixed(-2.0)});
        ExpectNear(Row(pActor->Local, 1), kY);
        ExpectNear(Row(pActor->Local, 2), {Fixed(3.0), 0, 0});
        ExpectNear(Row(pActor->Local, 3), o.Translation);
        EXPECT_EQ(pActor->uDirty, 1u);
    }
}

TEST_F(InterpTest, TheFirstFrameAfterTheFirstTickShowsTheSimulatedPlacement)
{
    CarBody& body = LocalCar(0);
    Snap(0, PreviousPlacement(), CurrentPlacement());
    // The simulated state lies far from both snapshots, so each display copy shows which source it
    // came from.
    body.Position = {Fixed(50.0), Fixed(3.0), Fixed(60.0)};
    body.OrientRow0 = kZ;
    body.UpAxis = kY;
    body.OrientRow2 = {-ONE, 0, 0};
    body.GroundNormal = {0, Fixed(0.6), Fixed(0.8)};
    for (int i = 0; i < CAR_POINTS; ++i)
        body.ContactPoint[i] = {Fixed(50.0 + i), Fixed(3.0), Fixed(60.0)};
    // Cleared, so the first frame after the first tick copies the simulated state.
    gboInitialShadowPositionSet = FALSE;

    // Before the first tick the display copies are blended and the flag stays clear.
    InterpolateSceneForDisplay(ONE);
    EXPECT_FALSE(gboInitialShadowPositionSet);
    // x 11 is the current snapshot's, the blend at ONE.
    EXPECT_EQ(body.DisplayPosition.x, Fixed(11.0));

    gboMechanicsTickDone = TRUE;
    // Empties the log so that any line found belongs to this frame.
    TakeLog();
    InterpolateSceneForDisplay(ONE);
    EXPECT_TRUE(gboInitialShadowPositionSet);
    EXPECT_NE(TakeLog().find("Setting initial shadow position"), std::string::npos);
    // Each display copy takes the simulated value: the position, the rows, the ground normal and
    // the contact points.
    ExpectNear(body.DisplayPosition, body.Position);
    ExpectNear(body.DisplayRow[0], kZ);
    ExpectNear(body.DisplayRow[2], {-ONE, 0, 0});
    ExpectNear(body.DisplayGroundNormal, body.GroundNormal);
    for (int i = 0; i < CAR_POINTS; ++i)
        ExpectNear(body.DisplayCorner[i], body.ContactPoint[i]);

    // From the next frame on they hold the blend again.
    InterpolateSceneForDisplay(ONE);
    // The flag is now set, so the blend comes back.
    EXPECT_EQ(body.DisplayPosition.x, Fixed(11.0));
    EXPECT_EQ(TakeLog().find("Setting initial shadow position"), std::string::npos);
}

TEST_F(InterpTest, BothPlayersCameraPositionsAreTakenInATwoPlayerGame)
{
    LocalCar(0);
    LocalCar(1);
    Snap(0, CurrentPlacement(), CurrentPlacement());
    Snap(1, CurrentPlacement(), CurrentPlacement());
    gnNumMechCars = 2;
    // Each player's view moves from x = 6 + p to 8 + p over the tick.
    Cameras_ResetForTests();
    for (int p = 0; p < 2; ++p)
    {
        gapPlayerCamera[p] = NewActor(pWorld);
        DK_MATRIX& from = gaCameraDirector[p].Previous.View;
        DK_MATRIX& to = gaPlayerView[p].View.View;
        // Player p's view goes from x 6 + p to x 8 + p, with z -1 at both ends. Half way that
        // gives 7 + p.
        from.m[3][0] = Fixed(6.0 + p);
        to.m[3][0] = Fixed(8.0 + p);
        from.m[3][2] = to.m[3][2] = Fixed(-1.0);
    }
    for (int nPlayers : {1, 2})
    {
        Interp_ClearAll();
        Snap(0, CurrentPlacement(), CurrentPlacement());
        Snap(1, CurrentPlacement(), CurrentPlacement());
        gNumberOfPlayers = nPlayers;
        InterpolateSceneForDisplay(ONE / 2);
        ExpectNear(gaCameraPosition[0], {Fixed(7.0), 0, Fixed(-1.0)});
        // With one player only the first camera position is taken, and the second stays at zero.
        ExpectNear(gaCameraPosition[1],
                   nPlayers == 2 ? DK_VECTOR{Fixed(8.0), 0, Fixed(-1.0)} : DK_VECTOR{0, 0, 0});
    }
}

} // namespace
