// Collisions with track objects and cars: a box car driven into static boxes is pushed back
// along its approach with its normal speed removed, damaged and sounded only on the first tick
// of a contact; the two-player and detail gates; the corner normals and the roll they start;
// soft objects; knockable boxes of each mass class; car against car by shared blocks; and the
// knockable objects' lists by block.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "tests/game/objects_fixture.h"

namespace
{

using CollisionTest = ObjectsTest;

// Converts a fixed-point value to a double so that EXPECT_NEAR can compare it with a tolerance in
// whole units.
double U(int32_t v)
{
    return Units(v);
}

TEST_F(CollisionTest, AStaticBoxPushesTheCarOutAlongItsApproachAndTakesItsNormalSpeed)
{
    // The box overlaps the car's front (or side) by 0.2 as the car comes on at 0.5 a tick.
    struct Case
    {
        // Labels the case in SCOPED_TRACE output so that a failure names the approach direction.
        const char* name;
        DK_VECTOR velocity;
        DK_VECTOR box;
        // The car's position after the push. Its front contact point sits 2.0 ahead of its centre,
        // and the box face is 1.0 from the box centre at 2.8, so the overlap is 0.2 and head on
        // gives x = -0.2.
        DK_VECTOR expectedAt;
        // Only x and z are compared. Backing keeps the same +x normal as head on, so the normal's
        // sign does not follow the direction of travel.
        DK_VECTOR expectedNormal;
    } cases[] = {
        {"head on",
         {ONE / 2, 0, 0},
         {Fixed(2.8), Fixed(1.0), 0},
         {Fixed(-0.2), Fixed(0.7), 0},
         {ONE, 0, 0}},
        {"into its side",
         {0, 0, ONE / 2},
         {0, Fixed(1.0), Fixed(1.8)},
         {0, Fixed(0.7), Fixed(-0.2)},
         {0, 0, ONE}},
        {"backing",
         {-ONE / 2, 0, 0},
         {Fixed(-2.8), Fixed(1.0), 0},
         {Fixed(0.2), Fixed(0.7), 0},
         {ONE, 0, 0}},
    };
    // Each case clears the collision records and the sound counters first, so the one expected
    // impact call belongs to that case alone.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Coll_ClearAll();
        PrangSnd_ResetForTests();
        // The car stands at height 0.7; the push must leave that height unchanged, as the exact
        // check on y below shows.
        CarBody* pCar = BoxCar(0, {0, Fixed(0.7), 0}, c.velocity);
        StaticBox(c.box, {ONE, ONE, ONE}, 3);
        EXPECT_TRUE(Coll_CarVsTrackObjects(pCar));
        EXPECT_NEAR(U(pCar->Position.x), U(c.expectedAt.x), 0.002);
        EXPECT_NEAR(U(pCar->Position.z), U(c.expectedAt.z), 0.002);
        EXPECT_EQ(pCar->Position.y, c.expectedAt.y);
        // The front point is still 2.0 ahead of the centre after the push, so the points were
        // shifted together with the position.
        EXPECT_NEAR(U(pCar->ContactPoint[0].x - pCar->Position.x), 2.0, 0.0001)
            << "the contact points move with the car";
        DK_VECTOR normal;
        int32_t xRoll, xCorner;
        Coll_GetContactForTests(&normal, &xRoll, &xCorner);
        EXPECT_EQ(normal.x, c.expectedNormal.x);
        EXPECT_EQ(normal.z, c.expectedNormal.z);
        EXPECT_EQ(xRoll, 10 * ONE);
        // This is the same base value that the corner test scales by the diagonal's travel
        // component.
        EXPECT_EQ(xCorner, 87949);
        // No bounce: the impulse cancels the velocity into the box and nothing more.
        EXPECT_EQ(pCar->ExtForce.x, FfNeg(c.velocity.x));
        EXPECT_EQ(pCar->ExtForce.z, FfNeg(c.velocity.z));
        EXPECT_EQ(pCar->ExtForce.y, 0);
        EXPECT_EQ(pCar->Rolling, 0);
        // A single impact call is made because this is the first tick of the contact.
        EXPECT_EQ(PrangSnd_GetImpactCallsForTests(), 1);
        // Removes every object between cases; CaptureOutput keeps whatever the kill prints out of
        // the test log.
        CaptureOutput([] { DkKillAllObjects(); });
    }
}

TEST_F(CollisionTest, OnlyTheFirstTickOfAContactDamagesTheRestPlayTheObjectHitSound)
{
    // The car and box are made once for all ticks, so the sound and jolt counters below are
    // cumulative across the table.
    CarBody* pCar = BoxCar(0, {0, Fixed(0.7), 0}, {ONE / 2, 0, 0});
    StaticBox({Fixed(2.8), Fixed(1.0), 0}, {ONE, ONE, ONE}, 3);
    const DK_VECTOR velocity = {ONE / 2, 0, 0};
    struct Tick
    {
        const char* name;
        // The car's x for that tick. At -3.0 the front is at -1.0, well short of the box face at
        // 1.8; 0.0 and 0.1 both overlap it.
        double x;
        bool contact;
        // Running totals. Impacts and jolts rise only on the first tick of each contact, while
        // object hits rise on the pressing ticks in between.
        int impacts;
        int hits;
        int jolts;
    } ticks[] = {
        {"first touch", 0.0, true, 1, 0, 1},    {"still pressing", 0.0, true, 1, 1, 1},
        {"sliding along", 0.1, true, 1, 2, 1},  {"clear of it", -3.0, false, 1, 2, 1},
        {"touching again", 0.0, true, 2, 2, 2},
    };
    for (const Tick& t : ticks)
    {
        SCOPED_TRACE(t.name);
        // Resets the car's position and velocity each tick, so the earlier ticks' push-back does
        // not carry over.
        Place(pCar, {Fixed(t.x), Fixed(0.7), 0}, velocity);
        EXPECT_EQ(Coll_CarVsTrackObjects(pCar), t.contact ? TRUE : FALSE);
        EXPECT_EQ(PrangSnd_GetImpactCallsForTests(), t.impacts);
        EXPECT_EQ(PrangSnd_GetObjectHitCallsForTests(), t.hits);
        EXPECT_EQ(ForceFeedback_GetJoltCallsForTests(), t.jolts);
        EXPECT_EQ(ForceFeedback_GetImpactCallsForTests(), t.jolts);
    }
    // The value 3 is the kind passed to StaticBox above.
    EXPECT_EQ(PrangSnd_GetLastObjectHitForTests().nValue, 3) << "the object's material kind";
}

TEST_F(CollisionTest, TheTwoPlayerAndDetailGatesLetTheCarThrough)
{
    struct Case
    {
        const char* name;
        // Game types 1 and 3 need the object's two-player byte to allow contact; types 0 and 2 do
        // not.
        int gameType;
        uint8_t twoPlayerByte;
        uint8_t minimumDetail;
        bool contact;
    } cases[] = {
        {"one player", 0, 0, 0, true},
        {"two players, allowed", 1, 1, 0, true},
        {"two players, not allowed", 1, 0, 0, false},
        {"split-screen collisions, not allowed", 3, 0, 0, false},
        {"taking turns", 2, 0, 0, true},
        {"detail at the object's level", 0, 1, 2, true},
        {"detail below the object's level", 0, 1, 3, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Coll_ClearAll();
        gnObjectsGameType = c.gameType;
        CarBody* pCar = BoxCar(0, {0, Fixed(0.7), 0}, {ONE / 2, 0, 0});
        TrackObject* pBox = StaticBox({Fixed(2.8), Fixed(1.0), 0}, {ONE, ONE, ONE}, 3);
        // uAlwaysDraw serves as the byte that allows two-player contact here.
        pBox->pActor->uAlwaysDraw = c.twoPlayerByte;
        // With the object at level 2, a minimum detail of 2 still collides and 3 does not, as the
        // last two cases show.
        pBox->pActor->uMinimumDetail = c.minimumDetail;
        EXPECT_EQ(Coll_CarVsTrackObjects(pCar), c.contact ? TRUE : FALSE);
        // When a gate blocks the contact the car is not moved, so its x stays exactly 0.
        EXPECT_EQ(pCar->Position.x == 0, !c.contact);
    }
}

TEST_F(CollisionTest, AContactNearAFrontCornerTakesTheDiagonalNormalAndAHardOneRollsTheCar)
{
    // A box off the car's front left corner, struck at 0.5 and at 2.0 a tick.
    const DK_VECTOR n = []
    {
        DK_VECTOR v = {Fixed(1.5), 0, Fixed(0.6)}, out;
        FfVecNormalise(&out, &v);
        return out;
    }();
    // The expected normal swaps and negates the components of the normalised offset (1.5, 0.6).
    const DK_VECTOR diagonal = {FfNeg(n.z), 0, FfNeg(n.x)};
    for (const double speed : {0.5, 2.0})
    {
        SCOPED_TRACE(speed);
        Coll_ClearAll();
        CarBody* pCar = BoxCar(0, {0, Fixed(0.7), 0}, {Fixed(speed), 0, 0});
        StaticBox({Fixed(2.8), Fixed(1.0), Fixed(1.8)}, {ONE, ONE, ONE}, 3);
        ASSERT_TRUE(Coll_CarVsTrackObjects(pCar));
        DK_VECTOR normal;
        int32_t xRoll, xCorner;
        Coll_GetContactForTests(&normal, &xRoll, &xCorner);
        // A tolerance of 1 raw fixed-point unit allows for rounding in the normalisation.
        EXPECT_NEAR(normal.x, diagonal.x, 1);
        EXPECT_NEAR(normal.z, diagonal.z, 1);
        EXPECT_EQ(xRoll, ONE / 2);
        // k is the direction of travel (+x in the car's frame) across the diagonal.
        const int32_t k = diagonal.x < 0 ? FfNeg(diagonal.x) : diagonal.x;
        // The corner threshold is the base value scaled by |diagonal.x|, with 16 raw units of
        // rounding allowed.
        EXPECT_NEAR(xCorner, FfMul(87949, k), 16);
        const int32_t xAlong = FfMul(Fixed(speed), diagonal.x);
        // The car is kicked when the speed along the normal exceeds the threshold. At 0.5 it does
        // not; at 2.0 it does, as the next check asserts.
        const bool boKick = (xAlong < 0 ? FfNeg(xAlong) : xAlong) > xCorner;
        EXPECT_EQ(boKick, speed > 1.0);
        EXPECT_EQ(pCar->Rolling, boKick ? 1 : 0);
        EXPECT_EQ(pCar->RollStarted, boKick ? 1 : 0);
        // The kick lifts the car by 0.5; the impulse is halved once it rolls.
        const int32_t xImpulse = FfMul(FfNeg(FfMul(Fixed(speed), diagonal.x)), diagonal.x);
        EXPECT_NEAR(pCar->ExtForce.x, boKick ? xImpulse / 2 : xImpulse, 2);
        EXPECT_EQ(pCar->ExtForce.y, boKick ? ONE / 2 : 0);
        const DK_VECTOR& t = pCar->ExtTorque;
        // Torque stays within ±8 on x and z and ±4 on y in every case.
        EXPECT_TRUE(t.x >= -8 * ONE && t.x <= 8 * ONE && t.y >= -4 * ONE && t.y <= 4 * ONE &&
                    t.z >= -8 * ONE && t.z <= 8 * ONE);
        if (boKick)
        {
            EXPECT_TRUE(t.x == 8 * ONE || t.x == -8 * ONE || t.z == 8 * ONE || t.z == -8 * ONE)
                << "the corner kick's spin is held at its limits";
        }
    }
}

TEST_F(CollisionTest, ASoftObjectSlowsTheCarAndMarksHowDeepEachPointIsInIt)
{
    // The car moves at (1, -0.1, 0.5), so both horizontal damping and an untouched vertical speed
    // can be checked.
    CarBody* pCar = BoxCar(0, {0, Fixed(0.7), 0}, {ONE, Fixed(-0.1), ONE / 2});
    const DK_VECTOR centre = {Fixed(2.0), Fixed(0.5), 0};
    StaticBox(centre, {Fixed(1.5), Fixed(1.0), Fixed(1.5)}, 3 | TRACK_OBJECT_SOFT);
    // Reads the radius from the record that StaticBox just appended, for use in the per-point
    // depth formula below.
    const int32_t xRadius = collisions.back().xRadius;
    Place(pCar, pCar->Position, pCar->Velocity);
    // Seeds a depth for point 2 to show that the old depth is copied into PointObjectDepthPrev
    // before new depths are written.
    pCar->PointObjectDepth[2] = ONE / 3;
    Coll_CarVsTrackObjects(pCar);
    EXPECT_EQ(pCar->Position.x, 0) << "driven through, not pushed";
    EXPECT_EQ(pCar->ExtForce.x, 0);
    // 2% of the speed across the up row goes; the vertical speed stays.
    EXPECT_EQ(pCar->Velocity.x, FfAdd(ONE, FfMul(ONE, -1310)));
    EXPECT_EQ(pCar->Velocity.z, FfAdd(ONE / 2, FfMul(ONE / 2, -1310)));
    EXPECT_EQ(pCar->Velocity.y, Fixed(-0.1));
    EXPECT_EQ(pCar->PointObjectDepthPrev[2], ONE / 3);
    for (int i = 0; i < CAR_POINTS; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(pCar->PointInObject[i], 1);
        const DK_VECTOR d = {FfSub(pCar->ContactPoint[i].x, centre.x),
                             FfSub(pCar->ContactPoint[i].y, centre.y),
                             FfSub(pCar->ContactPoint[i].z, centre.z)};
        const double r = U(FfVecLength(&d)) / U(xRadius);
        // A point outside the radius has depth 0. Inside it, 1 - r is capped at 0.75 and scaled
        // up, so r = 0.4 gives 0.6 / 0.75 = 0.8, and any r <= 0.25 gives 1.0.
        const double expected = r > 1.0 ? 0.0 : std::min(std::max(1.0 - r, 0.0), 0.75) / 0.75;
        EXPECT_NEAR(U(pCar->PointObjectDepth[i]), expected, 0.002);
    }
    EXPECT_GT(pCar->PointObjectDepth[0], 0) << "in it at the front";
}

TEST_F(CollisionTest, KnockableBoxesShareTheImpulseByTheirMassClass)
{
    struct Case
    {
        int massClass;
        double mass;
    } cases[] = {{0, 100.0}, {1, 500.0}, {2, 5000.0}, {3, 0.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.massClass);
        Coll_ClearAll();
        CarBody* pCar = BoxCar(0, {0, Fixed(0.7), 0}, {ONE, 0, 0});
        HitObject* pBox = KnockableBox(0, {Fixed(2.3), Fixed(0.5), 0}, c.massClass, 9);
        // Files the knockable records into their block lists; the car-versus-moving-objects check
        // is run only after this.
        MovingObjects_Reset(0);
        ASSERT_TRUE(Coll_CarVsMovingObjects(pCar));
        EXPECT_EQ((pBox->uFlags & HIT_STATE_MASK) >> HIT_STATE_SHIFT, HIT_STATE_HIT);
        // The common speed with no bounce: the car keeps the share of its mass.
        const double common = 1120.0 / (1120.0 + c.mass);
        // Class 0 is handled apart from the formula: the car keeps all its speed even though the
        // box still takes the common share.
        const double carChange = c.massClass == 0 ? 0.0 : common - 1.0;
        EXPECT_NEAR(U(pCar->ExtForce.x), carChange, 0.002);
        EXPECT_NEAR(U(pBox->Impulse.x), common, 0.002);
        // A box on the ground struck at more than 0.5 is lifted by 100 x speed / mass.
        EXPECT_NEAR(U(pBox->Impulse.y), c.mass == 0.0 ? 0.0 : 100.0 / c.mass, 0.002);
        // The box's key (9) is recorded in the car's moving keys, and one key is counted for the
        // next tick.
        EXPECT_EQ(pCar->MovingKeys[0], 9);
        EXPECT_EQ(pCar->nMovingKeysPrev, 1);
    }
}

TEST_F(CollisionTest, ALightBoxIsKnockedAwayWhileTheCarKeepsItsSpeed)
{
    StandOn("flat-tarmac");
    // Placed at z 20 on flat tarmac in block (0, 0), so that the box update has ground under it.
    CarBody* pCar = BoxCar(0, {0, Fixed(0.7), Fixed(20.0)}, {ONE, 0, 0}, Block(0, 0));
    pCar->nCurrentBlock = DkGetTrackBlockIndex(0, 0, Fixed(20.0));
    HitObject* pBox = KnockableBox(0, {Fixed(2.3), Fixed(0.5), Fixed(20.0)}, 0, 4);
    MovingObjects_Reset(0);
    ASSERT_TRUE(Coll_CarVsMovingObjects(pCar));
    EXPECT_EQ(pCar->ExtForce.x, 0);
    // One update shows the struck box moving forward, away from where it was placed.
    HitObjects_UpdateAll();
    EXPECT_GT(pBox->Velocity.x, 0);
    EXPECT_GT(pBox->Position.x, Fixed(2.3));
    EXPECT_EQ((pBox->uFlags & HIT_STATE_MASK) >> HIT_STATE_SHIFT, HIT_STATE_MOVING);
}

TEST_F(CollisionTest, TheSchoolKeepsTheMaterialOfTheLastObjectHit)
{
    // The same two hits are made with the school flag off and on; only with it on is a kind
    // recorded.
    for (const BOOL boSchool : {FALSE, TRUE})
    {
        SCOPED_TRACE(boSchool);
        Coll_ClearAll();
        gboObjectsSchool = boSchool;
        CarBody* pCar = BoxCar(0, {0, Fixed(0.7), 0}, {ONE / 2, 0, 0});
        StaticBox({Fixed(2.8), Fixed(1.0), 0}, {ONE, ONE, ONE}, 0x45);
        Coll_CarVsTrackObjects(pCar);
        EXPECT_EQ(Coll_GetLastHitKind(), boSchool ? 0x45 : 0);
        // The second car is at z -40, away from the static box at z 0, so only the knockable box
        // is hit.
        pCar = BoxCar(0, {0, Fixed(0.7), Fixed(-40.0)}, {ONE / 2, 0, 0});
        pCar->nCurrentBlock = DkGetTrackBlockIndex(0, 0, Fixed(-40.0));
        HitObject* pBox = KnockableBox(0, {Fixed(2.3), Fixed(0.5), Fixed(-40.0)}, 1, 7);
        // The kind is 7 << 5 | 22 = 246; the expected 22 is its low five bits.
        pBox->uKind = static_cast<uint16_t>(7 << 5 | 22);
        MovingObjects_Reset(0);
        Coll_CarVsMovingObjects(pCar);
        EXPECT_EQ(Coll_GetLastHitKind(), boSchool ? 22 : 0);
    }
}

TEST_F(CollisionTest, TheSameBoxHitAgainWithinTwoSecondsIsNoNewHit)
{
    for (const int rate : {25, 50})
    {
        SCOPED_TRACE(rate);
        Coll_ClearAll();
        // The step rate sets how many ticks make up the two-second window, so the loops below
        // scale with rate.
        CarModel_SetStepRate(rate * ONE);
        CarBody* pCar = BoxCar(0, {0, Fixed(0.7), 0}, {ONE / 4, 0, 0});
        KnockableBox(0, {Fixed(2.3), Fixed(0.5), 0}, 2, 1);
        KnockableBox(1, {Fixed(2.3), Fixed(0.5), Fixed(-40.0)}, 2, 2);
        MovingObjects_Reset(0);
        // Each call re-places the car at z, points its block at that z, runs the check and returns
        // the new-hit count for that tick.
        auto hit = [&](double z)
        {
            Place(pCar, {0, Fixed(0.7), Fixed(z)}, {ONE / 4, 0, 0});
            pCar->nCurrentBlock = DkGetTrackBlockIndex(0, 0, Fixed(z));
            Coll_CarVsMovingObjects(pCar);
            return Coll_GetHitCount();
        };
        EXPECT_EQ(hit(0.0), 1);
        EXPECT_EQ(hit(0.0), 0) << "the same box again";
        EXPECT_EQ(hit(-40.0), 1) << "another box";
        // Ticks spent at z -100, where there is no box, only move time forward.
        for (int k = 0; k < 2 * rate - 2; ++k)
            hit(-100.0);
        EXPECT_EQ(hit(0.0), 0) << "within two seconds";
        for (int k = 0; k < 2 * rate + 1; ++k)
            EXPECT_EQ(hit(-100.0), 0);
        EXPECT_EQ(hit(0.0), 1) << "two seconds on";
    }
    // Restores the default step rate so that later tests run at 25.
    CarModel_SetStepRate(25 * ONE);
}

TEST_F(CollisionTest, CarsCollideOnlyWhenTheyShareABlock)
{
    struct Case
    {
        const char* name;
        int blockA, neighbourA, blockB;
        int players;
        bool contact;
    } cases[] = {
        {"same block", 7, -1, 7, 1, true},
        {"a neighbour of the first", 7, 9, 9, 1, true},
        {"different blocks, spheres overlapping", 7, -1, 70, 1, false},
        {"two players", 7, -1, 7, 2, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Coll_ClearAll();
        PrangSnd_ResetForTests();
        ForceFeedback_ResetForTests();
        gNumberOfPlayers = c.players;
        // Car a's front is at 2.0 and car b's rear at 3.8 - 2.0 = 1.8, so the two overlap by 0.2.
        CarBody* a = BoxCar(0, {0, Fixed(0.7), 0}, {ONE / 2, 0, 0}, c.blockA);
        // Slot 1 of a's neighbour list decides whether b's block counts as shared; -1 leaves it
        // unused.
        a->anNeighbourBlocks[1] = static_cast<int16_t>(c.neighbourA);
        CarBody* b = BoxCar(1, {Fixed(3.8), Fixed(0.7), 0}, {0, 0, 0}, c.blockB);
        // Cleared so that the check below shows whether this contact set it.
        b->Collided = 0;
        EXPECT_EQ(Coll_CarVsCar(a, b), c.contact ? TRUE : FALSE);
        // Equal masses meet at half the speed: each takes half of it.
        EXPECT_NEAR(U(a->ExtForce.x), c.contact ? -0.25 : 0.0, 0.001);
        EXPECT_NEAR(U(b->ExtForce.x), c.contact ? 0.25 : 0.0, 0.001);
        EXPECT_EQ(ForceFeedback_GetJoltCallsForTests(), c.contact ? 2 : 0) << "both damaged";
        EXPECT_EQ(PrangSnd_GetImpactCallsForTests(), c.contact ? 1 : 0);
        // The stop flag, the 60 end counter and b's Collided mark are set only for a one-player
        // contact.
        const bool boStops = c.contact && c.players == 1;
        EXPECT_EQ(gboCarsCollided, boStops ? TRUE : FALSE);
        EXPECT_EQ(gnCollisionEndCounter, boStops ? 60 : 0);
        EXPECT_EQ(b->Collided, boStops ? 1 : 0);
    }
    // The rally school has no car contacts; a contact the next tick is no new impact.
    Coll_ClearAll();
    PrangSnd_ResetForTests();
    CarBody* a = BoxCar(0, {0, Fixed(0.7), 0}, {ONE / 2, 0, 0}, 7);
    CarBody* b = BoxCar(1, {Fixed(3.8), Fixed(0.7), 0}, {0, 0, 0}, 7);
    gboObjectsSchool = TRUE;
    EXPECT_FALSE(Coll_CarVsCar(a, b));
    gboObjectsSchool = FALSE;
    EXPECT_TRUE(Coll_CarVsCar(a, b));
    Place(a, {0, Fixed(0.7), 0}, {ONE / 2, 0, 0});
    // The same pair touching again on the next tick still collides but makes no new impact call.
    EXPECT_TRUE(Coll_CarVsCar(a, b));
    EXPECT_EQ(PrangSnd_GetImpactCallsForTests(), 1);
    EXPECT_EQ(PrangSnd_GetObjectHitCallsForTests(), 2);
}

TEST_F(CollisionTest, TheListsFileEachRecordByBlockAndRefileTheMovingOnes)
{
    // Three boxes in block (1, 1), one in (2, 1).
    for (int i = 0; i < 3; ++i)
        KnockableBox(i, InBlock(1, 1, 0.5), 1, static_cast<uint16_t>(i));
    KnockableBox(3, InBlock(2, 1, 0.5), 1, 3);
    MovingObjects_Reset(0);
    HitObject* o = gaHitObjects[0];
    // Two lists are in use: block (1, 1) and block (2, 1).
    EXPECT_EQ(MovingObjects_GetListCount(0), 2);
    ASSERT_EQ(MovingObjects_GetList(0, Block(1, 1)), &o[0]);
    EXPECT_EQ(o[0].pNext, &o[1]) << "filed in order";
    EXPECT_EQ(o[1].pNext, &o[2]);
    EXPECT_EQ(o[3].uBlock, Block(2, 1));

    struct Move
    {
        const char* name;
        int record;
        int column;
    } moves[] = {{"the middle one to a block with a list", 1, 2},
                 {"the head to a block with no list", 0, 3},
                 {"the last one back", 2, 2}};
    for (const Move& m : moves)
    {
        SCOPED_TRACE(m.name);
        o[m.record].Position = InBlock(m.column, 1, 0.5);
        // Marks the single record as moving, so that Relink refiles only that record.
        gaMovingObjectList[0][0] = static_cast<int16_t>(m.record);
        gaNumMovingInList[0] = 1;
        // Refiling unlinks the record from its old list and puts it at the head of the list for
        // its new position.
        MovingObjects_Relink();
        EXPECT_EQ(o[m.record].uBlock, Block(m.column, 1));
        EXPECT_EQ(MovingObjects_GetList(0, Block(m.column, 1)), &o[m.record]) << "at the front";
        EXPECT_EQ(o[m.record].pPrev, nullptr);
    }
    // After the three moves block (1, 1) is empty, and block (2, 1) holds o[2], o[1], o[3] in that
    // order.
    EXPECT_EQ(MovingObjects_GetList(0, Block(1, 1)), nullptr);
    EXPECT_EQ(MovingObjects_GetList(0, Block(2, 1)), &o[2]);
    EXPECT_EQ(o[2].pNext, &o[1]);
    EXPECT_EQ(o[1].pNext, &o[3]);
    EXPECT_EQ(o[3].pPrev, &o[1]);
    EXPECT_EQ(MovingObjects_GetList(0, Block(3, 1)), &o[0]);
    EXPECT_EQ(o[0].pNext, nullptr);

    // Linking one record puts it at the front of its block's list, or opens one.
    HitObject* pLinked = KnockableBox(4, InBlock(2, 1, 0.5), 1, 4);
    // The block is set by hand because Link files a record by its uBlock, not by its position.
    pLinked->uBlock = static_cast<uint16_t>(Block(2, 1));
    MovingObjects_Link(0, pLinked);
    EXPECT_EQ(MovingObjects_GetList(0, Block(2, 1)), pLinked);
    EXPECT_EQ(pLinked->pNext, &o[2]);
    EXPECT_EQ(o[2].pPrev, pLinked);
    HitObject* pAlone = KnockableBox(5, InBlock(9, 9, 0.5), 1, 5);
    pAlone->uBlock = static_cast<uint16_t>(Block(9, 9));
    MovingObjects_Link(0, pAlone);
    EXPECT_EQ(MovingObjects_GetList(0, Block(9, 9)), pAlone);
    // Four list slots are in use: the emptied (1, 1), (2, 1), (3, 1) and (9, 9).
    EXPECT_EQ(MovingObjects_GetListCount(0), 4) << "the emptied list keeps its slot";
}

TEST_F(CollisionTest, ASetServesAtMost256BlocksAndAnUnfiledRecordIsReportedNotWritten)
{
    for (int i = 0; i < 257; ++i)
        KnockableBox(i, InBlock(i % 64, i / 64, 0.5), 1, 0);
    std::string out = CaptureOutput([] { MovingObjects_Reset(0); });
    EXPECT_NE(out.find("more than 256 blocks"), std::string::npos) << out;
    EXPECT_EQ(MovingObjects_GetListCount(0), 256);
    EXPECT_EQ(MovingObjects_GetList(0, Block(0, 4)), nullptr) << "the 257th is left unfiled";
    // Record 255 is in block (63, 3), the 256th and last block given a list.
    EXPECT_EQ(MovingObjects_GetList(0, Block(63, 3)), &gaHitObjects[0][255]);

    // The unfiled record moves: its old list is not found, which is reported, and the new
    // block has no free list either.
    gaHitObjects[0][256].Position = InBlock(5, 10, 0.5);
    gaMovingObjectList[0][0] = 256;
    gaNumMovingInList[0] = 1;
    out = CaptureOutput([] { MovingObjects_Relink(); });
    EXPECT_NE(out.find("Oh bother - VLX"), std::string::npos) << out;
    // Block (0, 0) still holds only record 0, so the failed refile wrote nothing into it.
    EXPECT_EQ(MovingObjects_GetList(0, Block(0, 0)), &gaHitObjects[0][0]);
    EXPECT_EQ(gaHitObjects[0][0].pNext, nullptr);
    // A record moved onto a block that already has a list is filed there.
    gaHitObjects[0][256].Position = InBlock(3, 0, 0.5);
    CaptureOutput([] { MovingObjects_Relink(); });
    EXPECT_EQ(MovingObjects_GetList(0, Block(3, 0)), &gaHitObjects[0][256]);
    EXPECT_EQ(gaHitObjects[0][256].pNext, &gaHitObjects[0][3]);
}

TEST_F(CollisionTest, TheStaticListsTakeEveryBlockOfTheGrid)
{
    // 4095 is used as the block for both the car and the box, and it is still accepted.
    CarBody* pCar = BoxCar(0, {0, Fixed(0.7), 0}, {ONE / 2, 0, 0}, 4095);
    StaticBox({Fixed(2.8), Fixed(1.0), 0}, {ONE, ONE, ONE}, 3, 4095);
    EXPECT_TRUE(Coll_CarVsTrackObjects(pCar));
    // Block numbers outside the grid are skipped.
    Place(pCar, {0, Fixed(0.7), 0}, {ONE / 2, 0, 0});
    // 4096 and -2 are both outside the grid and are skipped, leaving no block to find the box in.
    pCar->nCurrentBlock = 4096;
    pCar->anNeighbourBlocks[0] = -2;
    EXPECT_FALSE(Coll_CarVsTrackObjects(pCar));
}

TEST_F(CollisionTest, TheOverlapTestNeitherPushesNorResponds)
{
    CarBody* pCar = BoxCar(0, {0, Fixed(0.7), 0}, {ONE, 0, 0});
    HitObject* pBox = KnockableBox(0, {Fixed(2.3), Fixed(0.5), 0}, 1, 1);
    // The box at 2.3 overlaps the car's front at 2.0.
    EXPECT_TRUE(Coll_OverlapMovingObject(pCar, pBox));
    EXPECT_EQ(pCar->Position.x, 0);
    EXPECT_EQ(pCar->ExtForce.x, 0);
    // Flags still equal to 1 show that the overlap check wrote no hit state.
    EXPECT_EQ(pBox->uFlags, 1);
    // Raised to height 3.0, the box is clear above the car, so it no longer overlaps.
    pBox->Position.y = Fixed(3.0);
    EXPECT_FALSE(Coll_OverlapMovingObject(pCar, pBox)) << "above the car";
}

} // namespace
