// The car shadows on car records set by hand: the car-type geometry and its halving, the shape
// each stage and car gets, the footprint's frame and size, the ground following, the pull
// toward the camera, the views that hide a car's own shadow, the podium's box shadows, and one
// car's eleven points worked out by hand.
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_actor.h"
#include "engine/common/dk_model.h"
#include "engine/pc/3d/cameras.h"
#include "game/effects/effects.h"
#include "game/effects/effects_internal.h"
#include "game/effects/shadows.h"
#include "game/effects/sun.h"
#include "game/effects/weather.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/interp.h"
#include "game/race/stageinfo.h"
#include "tests/game/car_fixture.h"

namespace
{

// The stage's weather before a case set its own.
int gnWeatherBefore = 0, gnTimeBefore = 0;

struct V
{
    double x, y, z;
};
V operator+(V a, V b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V operator-(V a, V b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V operator*(V a, double k)
{
    return {a.x * k, a.y * k, a.z * k};
}
double Dot(V a, V b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V Of(const DK_VECTOR& v)
{
    return {Units(v.x), Units(v.y), Units(v.z)};
}
DK_VECTOR Fx(V v)
{
    return {Fixed(v.x), Fixed(v.y), Fixed(v.z)};
}

class ShadowsTest : public CarTest
{
protected:
    void SetUp() override
    {
        CarTest::SetUp();
        output += CaptureOutput([] { Effects_ResetForTests(); });
        Shadow_ResetForTests();
        gboInitialShadowPositionSet = FALSE;
        gaPlayerStartScale[0] = gaPlayerStartScale[1] = 0;
        Sun_SetVector(0, 75 * ONE, 100 * ONE);
        Sun_SetStrengthForTests(ONE);
        gnNumMechCars = 1;
        camera = DkCreateActor(world);
        gapPlayerCamera[0] = gapPlayerCamera[1] = camera;
        Car(0, 0, {0, 0.5, 0});
    }
    void TearDown() override
    {
        gnNumMechCars = 0;
        for (DK_ACTOR*& p : gapPlayerCamera)
            p = nullptr;
        Sun_SetVector(50 * ONE, 75 * ONE, 75 * ONE);
        CarTest::TearDown();
    }

    // Car slot c of the type at pos, its rows X, Y, Z, a box 2.0 x 0.5 x 0.8 either way, level
    // ground at height 0 under it.
    void Car(int c, int nType, V pos, V X = {1, 0, 0}, V Y = {0, 1, 0}, V Z = {0, 0, 1})
    {
        CarBody& b = gaCarBody[c];
        b.nCarNumber = static_cast<int8_t>(c);
        b.nCarType = static_cast<int8_t>(nType);
        b.Position = Fx(pos);
        b.OrientRow0 = Fx(X);
        b.UpAxis = Fx(Y);
        b.OrientRow2 = Fx(Z);
        b.GroundNormal = {0, ONE, 0};
        for (int k = 0; k < CAR_POINTS; ++k)
        {
            const double sx = (k & 2) ? -1 : 1, sz = (k & 1) ? 1 : -1, sy = k < 4 ? -1 : 1;
            b.ContactPoint[k] = Fx(pos + X * (2.0 * sx) + Y * (0.5 * sy) + Z * (0.8 * sz));
            b.PointGroundHeight[k] = 0;
            b.PointOffGround[k] = 0;
        }
        b.AllPointsOff = 0;
        gaCarIndexByDamageSlot[c] = c;
    }
    void Initialise()
    {
        effects::CopyCarsForFrame();
        TakeLog();
        output += CaptureOutput([] { InitialiseShadows(); });
        log = TakeLog();
    }
    // The shadow of slot c built from the frame's copy.
    const DK_SHADOW& Build(int c = 0)
    {
        effects::CopyCarsForFrame();
        output += CaptureOutput([&] { Shadow_BuildCarShadow(c); });
        return gaCarShadow[gaCarBody[c].nCarNumber];
    }
    static int Points(const DK_SHADOW& s) { return s.nShape == 0 ? 4 : s.nShape == 1 ? 7 : 11; }

    DK_ACTOR* camera = nullptr;
    std::string log;
};

TEST_F(ShadowsTest, CarTypesOutsideOneToThirteenTakeRowZero)
{
    auto geometry = [&](int nType)
    {
        Car(0, nType, {0, 0.5, 0});
        Initialise();
        std::vector<int32_t> g;
        for (const DK_VECTOR& p : gaShadowProfile[0])
            g.insert(g.end(), {p.x, p.y, p.z});
        g.insert(g.end(), {gaShadowProfileLimit[0][0], gaShadowProfileLimit[0][1],
                           gaShadowFrontReach[0], gaShadowRearReach[0]});
        return g;
    };
    const std::vector<int32_t> row0 = geometry(0);
    for (int nType : {14, -1, 99})
        EXPECT_EQ(geometry(nType), row0) << nType;
    EXPECT_NE(geometry(1), row0);
    EXPECT_NE(geometry(13), row0);
    EXPECT_EQ(geometry(13)[14], 24772) << "0.378 x 65,536 truncated";
}

TEST_F(ShadowsTest, TheSetUpPutsTheProfileInTheBumperLinesFrameAndLogsTheLimits)
{
    Initialise();
    // Row 0 by hand: the bumper line from (-2.010, 0.297) to (2.031, 0.080).
    const V front = {2.031, 0, 0.080}, rear = {-2.010, 0, 0.297};
    const V d = front - rear;
    const double L = std::sqrt(Dot(d, d));
    const V D = d * (1.0 / L), M = rear + D * (L * 0.5), P = {-D.z, 0, D.x};
    const V profile[4] = {
        {0.863, 0, 0.281}, {0.265, 0, 0.650}, {-0.890, 0, 0.678}, {-1.440, 0, 0.281}};
    EXPECT_NEAR(Units(gaShadowProfileLimit[0][0]), Dot(front - profile[0], D), 0.001);
    EXPECT_NEAR(Units(gaShadowProfileLimit[0][1]), Dot(rear - profile[3], D), 0.001);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(Units(gaShadowProfile[0][i].x), Dot(profile[i] - M, D), 0.001) << i;
        EXPECT_EQ(gaShadowProfile[0][i].y, 0);
        EXPECT_NEAR(Units(gaShadowProfile[0][i].z), Dot(profile[i] - M, P), 0.001) << i;
    }
    // Logged as bare raw numbers, the forward limit first.
    EXPECT_EQ(log, std::to_string(gaShadowProfileLimit[0][0]) + "\r\n" +
                       std::to_string(gaShadowProfileLimit[0][1]) + "\r\n");
    EXPECT_EQ(gaShadowTriangleCache[0][0], -1) << "no triangle named before the first query";
    // Away from the sun, unit length.
    EXPECT_NEAR(Units(gxShadowDirection.y), -0.6, 0.001);
    EXPECT_NEAR(Units(gxShadowDirection.z), -0.8, 0.001);
}

TEST_F(ShadowsTest, TheHalfSizeOptionHalvesTheSetUpAndScalesByTheStartScale)
{
    Initialise();
    const DK_SHADOW whole = Build();
    const int32_t xReach = gaShadowFrontReach[0];
    const DK_VECTOR profile = gaShadowProfile[0][1];
    gaTestGameData[37] |= 4;
    Initialise();
    EXPECT_EQ(gaShadowFrontReach[0], xReach / 2);
    EXPECT_NEAR(gaShadowProfile[0][1].x, profile.x / 2, 2);
    EXPECT_NEAR(gaShadowProfile[0][1].z, profile.z / 2, 2);
    const DK_SHADOW half = Build();
    ASSERT_EQ(half.nShape, whole.nShape);
    // A start scale of 0.5 grows the shadow about its mean by 1.5.
    gaPlayerStartScale[0] = ONE / 2;
    const DK_SHADOW grown = Build();
    V mean = {};
    for (int i = 0; i < Points(half); ++i)
        mean = mean + Of(half.aPoints[i]) * (1.0 / Points(half));
    for (int i = 0; i < Points(half); ++i)
    {
        const V want = mean + (Of(half.aPoints[i]) - mean) * 1.5;
        EXPECT_NEAR(Units(grown.aPoints[i].x), want.x, 0.002) << i;
        EXPECT_NEAR(Units(grown.aPoints[i].z), want.z, 0.002) << i;
    }
}

TEST_F(ShadowsTest, TheShapeByStageCarAndSun)
{
    struct Case
    {
        const char* pszName;
        std::function<void()> set, undo;
        int nShape;
        double dHeight; // the footprint's corners after the pass; the ground is 0, the plane 0.3
    };
    const Case kCases[] = {
        {"sunshine", [] {}, [] {}, 2, 0.0},
        {"night", [] { StageInfo_SetLightForTests(8); }, [] { StageInfo_SetLightForTests(0); }, 0,
         0.0},
        {"a wet stage (fog)",
         []
         {
             gnWeatherBefore = StageInfo_GetWeather();
             gnTimeBefore = StageInfo_GetTime();
             StageInfo_SetWeatherForTests(WEATHER_FOG, 1);
         },
         [] { StageInfo_SetWeatherForTests(gnWeatherBefore, gnTimeBefore); }, 0, 0.0},
        {"the podium", [] { boThisIsPodiumStage = TRUE; }, [] { boThisIsPodiumStage = FALSE; }, 0,
         0.0},
        {"no sun strength", [] { Sun_SetStrengthForTests(0); },
         [] { Sun_SetStrengthForTests(ONE); }, 0, 0.0},
        {"model slot 2", [] { gaCarIndexByDamageSlot[0] = 2; },
         [] { gaCarIndexByDamageSlot[0] = 0; }, 0, 0.0},
        {"split screen: no ground following", [] { gnTestGameType = 1; },
         [] { gnTestGameType = 0; }, 0, 0.3},
        {"on its side",
         [] {
             gaCarBody[0].UpAxis = {0, 19660, 62515};
         },
         [] {
             gaCarBody[0].UpAxis = {0, ONE, 0};
         },
         1, 0.0},
        {"just upright enough",
         [] {
             gaCarBody[0].UpAxis = {0, 19661, 62515};
         },
         [] {
             gaCarBody[0].UpAxis = {0, ONE, 0};
         },
         2, 0.0},
    };
    // The ground under corner 1 at 0.3 (the footprint's plane), the height data's at 0.
    gaCarBody[0].PointGroundHeight[1] = Fixed(0.3);
    Initialise();
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        c.set();
        for (int16_t& n : gaShadowTriangleCache[0])
            n = -1;
        for (int32_t& x : gaShadowGroundHeight[0])
            x = 0;
        const DK_SHADOW& s = Build();
        EXPECT_EQ(s.nShape, c.nShape);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(Units(s.aPoints[i].y), c.dHeight, 0.001) << i;
        EXPECT_EQ(gaShadowActive[0], 1);
        c.undo();
    }
}

TEST_F(ShadowsTest, ASplitScreensFootprintIsPulledTwoUnitsWhenFartherThanThree)
{
    gnTestGameType = 1;
    Initialise();
    const DK_SHADOW& s = Build();
    ASSERT_EQ(s.nShape, 0);
    // The camera 3.5 from corner 0 along x and nearer the others' far side.
    const V corner0 = Of(s.aPoints[0]);
    camera->World.m[3][0] = Fixed(corner0.x + 3.5);
    camera->World.m[3][1] = Fixed(corner0.y);
    camera->World.m[3][2] = Fixed(corner0.z);
    DK_SHADOW moved;
    Shadow_MoveTowardCamera(&s, &moved, camera);
    EXPECT_NEAR(Units(moved.aPoints[0].x), corner0.x + 2.0, 0.001);
    // Corner 1 (0.8 * 2 across) is 3.85 away: pulled 2.0 toward the camera.
    const V c1 = Of(s.aPoints[1]), eye = {corner0.x + 3.5, corner0.y, corner0.z};
    const V toward = eye - c1;
    const double d = std::sqrt(Dot(toward, toward));
    ASSERT_GT(d, 3.0);
    const V want = c1 + toward * (2.0 / d);
    EXPECT_NEAR(Units(moved.aPoints[1].z), want.z, 0.002);
    // A one-screen footprint: 1.0 when farther than 2.0.
    gnTestGameType = 0;
    Shadow_MoveTowardCamera(&s, &moved, camera);
    EXPECT_NEAR(Units(moved.aPoints[0].x), corner0.x + 1.0, 0.001);
    // Within the distance: left alone.
    camera->World.m[3][0] = Fixed(corner0.x + 1.5);
    Shadow_MoveTowardCamera(&s, &moved, camera);
    EXPECT_EQ(moved.aPoints[0].x, s.aPoints[0].x);
}

TEST_F(ShadowsTest, AnXAxisAlongTheGroundNormalBuildsTheFrameFromY)
{
    StageInfo_SetLightForTests(8);
    // The nose straight up; the roof toward -x.
    Car(0, 0, {0, 2.5, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
    Initialise();
    const DK_SHADOW& s = Build();
    // A = (-1, 0, 0), B = A x N = (0, 0, -1); a = 0.5 (the Y half size), b = 0.8.
    EXPECT_NEAR(Units(s.aPoints[0].x), -0.5, 0.002);
    EXPECT_NEAR(Units(s.aPoints[0].z), -0.8, 0.002);
    EXPECT_NEAR(Units(s.aPoints[2].x), 0.5, 0.002);
    EXPECT_NEAR(Units(s.aPoints[2].z), 0.8, 0.002);
}

TEST_F(ShadowsTest, ACarInTheAirCastsASmallerFootprintNeverBelowFourTenths)
{
    StageInfo_SetLightForTests(8);
    struct Case
    {
        double dAbove;
        double dShare;
    };
    for (const Case& c : {Case{6.0, 0.7}, Case{12.0, 0.4}, Case{100.0, 0.4}, Case{1.0, 0.95}})
    {
        SCOPED_TRACE(c.dAbove);
        Car(0, 0, {0, 0.5 + c.dAbove, 0});
        CarBody& b = gaCarBody[0];
        b.AllPointsOff = 1;
        for (int k = 0; k < CAR_POINTS; ++k)
        {
            b.PointOffGround[k] = 1;
            b.PointGroundHeight[k] = 0;
        }
        Initialise();
        const DK_SHADOW& s = Build();
        EXPECT_NEAR(Units(s.aPoints[0].x), 2.0 * c.dShare, 0.002);
        EXPECT_NEAR(Units(s.aPoints[0].z), 0.8 * c.dShare, 0.002);
    }
}

TEST_F(ShadowsTest, APointFarFromTheGroundMovesHalfAUnitAPass)
{
    StageInfo_SetLightForTests(8);
    // The footprint's plane at 1.2, the ground found at 0 (no height data: the last height).
    gaCarBody[0].PointGroundHeight[1] = Fixed(1.2);
    Initialise();
    EXPECT_NEAR(Units(Build().aPoints[0].y), 0.7, 0.001);
    gaCarBody[0].PointGroundHeight[1] = Fixed(-0.3);
    EXPECT_NEAR(Units(Build().aPoints[0].y), 0.0, 0.001);
    gaCarBody[0].PointGroundHeight[1] = Fixed(-0.9);
    EXPECT_NEAR(Units(Build().aPoints[0].y), -0.4, 0.001);
}

TEST_F(ShadowsTest, AnInCarViewHidesTheOwnCarInItsOwnViewportOnly)
{
    gnNumMechCars = 2;
    gnTestGameType = 1;
    Car(1, 0, {0, 0.5, 10});
    Initialise();
    effects::CopyCarsForFrame();
    output += CaptureOutput([] { Shadow_UpdateAll(); });
    effects::gFrame.aboViewInCar[0] = TRUE;
    effects::gFrame.aboViewInCar[1] = FALSE;
    struct Case
    {
        int nPlayer;
        int nShadows;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 2}})
    {
        const int nBefore = Shadow_GetQueuedForTests(nullptr);
        output += CaptureOutput([&] { Shadow_DrawAll(c.nPlayer); });
        EXPECT_EQ(Shadow_GetQueuedForTests(nullptr) - nBefore, c.nShadows) << c.nPlayer;
    }
    effects::gFrame.aboViewInCar[0] = FALSE;
    Shadow_ResetForTests();
    output += CaptureOutput([&] { Shadow_DrawAll(0); });
    EXPECT_EQ(Shadow_GetQueuedForTests(nullptr), 0) << "nothing built since the reset";
}

TEST_F(ShadowsTest, APodiumObjectWithoutAModelOrOfNoSizeCastsNone)
{
    DK_ACTOR* pRoot = DkCreateActor(world);
    DK_ACTOR* pChild = DkCreateActor(pRoot);
    pRoot->Local.m[3][1] = Fixed(1.0);
    DK_MODEL model{};
    model.Scale = {Fixed(4.0), Fixed(1.0), Fixed(2.0)};
    pChild->Scale = {ONE, ONE, ONE};
    pChild->uType = DK_ACTOR_MODEL;
    pChild->pObject = &model;
    struct Case
    {
        const char* pszName;
        uint32_t uId;
        DK_VECTOR scale;
        int nShadows;
    };
    const Case kCases[] = {
        {"no ID-6 actor", 5, {Fixed(4.0), ONE, Fixed(2.0)}, 0},
        {"no size across", 6, {Fixed(4.0), ONE, 0}, 0},
        {"a box", 6, {Fixed(4.0), ONE, Fixed(2.0)}, 1},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        Shadow_ResetForTests();
        pChild->uId = c.uId;
        model.Scale = c.scale;
        camera->World.m[3][0] = camera->World.m[3][1] = camera->World.m[3][2] = 0;
        output += CaptureOutput([&] { Shadow_DrawObject(pRoot, 0); });
        DK_SHADOW s;
        EXPECT_EQ(Shadow_GetObjectShadowsForTests(&s), c.nShadows);
        if (c.nShadows == 1)
        {
            EXPECT_EQ(s.nShape, 0);
            // The bottom of the box: 1.0 - 0.5, its corners 2.0 and 1.0 out.
            EXPECT_EQ(s.aPoints[0].x, Fixed(2.0));
            EXPECT_EQ(s.aPoints[0].y, Fixed(0.5));
            EXPECT_EQ(s.aPoints[0].z, Fixed(1.0));
            EXPECT_EQ(s.aPoints[2].x, Fixed(-2.0));
            EXPECT_EQ(s.aPoints[2].z, Fixed(-1.0));
        }
    }
}

// The eleven-point shadow is drawn as its footprint and a fan from the middle through the ring
// P0, P1, P4 ... P10, P3. As the light comes along the car, the silhouette's shift brings the
// cabin's inner corner next to its end corner; two ring points a few centimetres apart make a fan
// triangle as long as the shadow and hardly wider than a pixel, which carries the blob's dark
// middle all the way out to the ring (a thin dark line across the road). Each car type under the
// sun at every angle around it: neighbouring ring points are one point or a tenth of a unit apart.
TEST_F(ShadowsTest, TheRingHasNoSliverBetweenNeighbouringPoints)
{
    constexpr int kRing[] = {0, 1, 4, 5, 6, 7, 8, 9, 10, 3, 0};
    int nRings = 0;
    for (int nType = 0; nType < NUM_CAR_TYPES; ++nType)
    {
        Car(0, nType, {0, 0.5, 0});
        for (int nDegrees = 0; nDegrees < 360; nDegrees += 3)
        {
            const double a = nDegrees * 3.14159265358979 / 180;
            Sun_SetVector(Fixed(100 * std::cos(a)), 75 * ONE, Fixed(100 * std::sin(a)));
            Initialise();
            for (int16_t& n : gaShadowTriangleCache[0])
                n = -1;
            const DK_SHADOW& s = Build();
            if (s.nShape != 2)
                continue;
            ++nRings;
            for (int k = 0; k + 1 < 11; ++k)
            {
                const V d = Of(s.aPoints[kRing[k + 1]]) - Of(s.aPoints[kRing[k]]);
                const double dGap = std::sqrt(Dot(d, d));
                EXPECT_TRUE(dGap == 0 || dGap > 0.099)
                    << "type " << nType << ", sun at " << nDegrees << " degrees: P" << kRing[k]
                    << " and P" << kRing[k + 1] << " " << dGap << " apart";
            }
        }
    }
    EXPECT_GT(nRings, 0) << "no sun gave the eleven-point shape";
}

// A level car facing +x at the origin of type 0 under a sun at (0, 75, 100): the light runs
// along (0, -0.6, -0.8), flattened (0, 0, -0.8); A = (1, 0, 0), B = (0, 0, 1); a = 2.0, b = 0.8.
// Lf . A = 0 and Lf . B < 0: the first quadrant row, K3 K0 K1 K2 E0 E1 E2 with E0 = K0 + Lf,
// E1 = K1 + Lf, E2 = K2 + Lr; the far edge E1 to E2, flag 1. c = 0 (the light straight across),
// the B-part -0.8: the silhouette S1..S4 goes in as points 6..9 and E2 moves to 10. With c = 0
// no shift and no stretch: S = Mf + U q.x - W q.z (u = 1: v = 0.7 x 1.429).
TEST_F(ShadowsTest, OneCarsElevenPointsByHand)
{
    Initialise();
    const DK_SHADOW& s = Build();
    ASSERT_EQ(s.nShape, 2);
    const double fr = Units(gaShadowFrontReach[0]), rr = Units(gaShadowRearReach[0]);
    const V K0 = {2.0, 0, 0.8}, K1 = {2.0, 0, -0.8}, K2 = {-2.0, 0, -0.8}, K3 = {-2.0, 0, 0.8};
    const V Lf = {0, 0, -0.8 * fr}, Lr = {0, 0, -0.8 * rr};
    const V E0 = K0 + Lf, E1 = K1 + Lf, E2 = K2 + Lr;
    const V H = (E1 - E2) * 0.5;
    const double e = std::sqrt(Dot(H, H));
    const V Mf = H + E2, U = H * (1.0 / e);
    // W = normalise(U x N), N = (0, 1, 0): (-U.z, 0, U.x).
    const V W = {-U.z, 0, U.x};
    const double v = 0.7 * 1.429;
    V S[4];
    for (int i = 0; i < 4; ++i)
        S[i] = Mf + U * Units(gaShadowProfile[0][i].x) - W * (Units(gaShadowProfile[0][i].z) * v);
    const V want[11] = {K3, K0, K1, K2, E0, E1, S[0], S[1], S[2], S[3], E2};
    for (int i = 0; i < 11; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(Units(s.aPoints[i].x), want[i].x, 0.005);
        EXPECT_NEAR(Units(s.aPoints[i].y), 0.0, 0.001);
        EXPECT_NEAR(Units(s.aPoints[i].z), want[i].z, 0.005);
    }
}

} // namespace
