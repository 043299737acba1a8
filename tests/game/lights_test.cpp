// The car lamps and the brake-lamp trails on car records set by hand: the facing and fade of the
// views, breakage, smashed lamp parts, the lamps each car type draws, flicker, the options, and
// the trails' restart, widths, alphas and colours. What is drawn is read from the lamps' and
// the trails' own records and the engine's queues.
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_actor.h"
#include "engine/pc/3d/cameras.h"
#include "engine/pc/3d/dk_3dbmp.h"
#include "engine/pc/3d/dk_tri.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_image.h"
#include "game/effects/effects.h"
#include "game/effects/effects_internal.h"
#include "game/effects/lights.h"
#include "game/effects/randfrac.h"
#include "game/effects/trails.h"
#include "game/effects/weather.h"
#include "game/race/display.h"
#include "game/race/gmhndlr.h"
#include "game/race/stageinfo.h"
#include "tests/game/car_fixture.h"

namespace
{

// A default-constructed texture whose address SetUp puts in gpHeadGlowTexture; the lamp code only
// needs the pointer to be non-null to queue glows of that kind, and TearDown clears the pointer
// again.
DK_TEXTURE gHeadGlow{};
// The same for gpBrakeGlowTexture; AMissingGlowImageLeavesItsGlowsOut sets that pointer to null to
// show the brake glows are then left out while the reversing glows stay.
DK_TEXTURE gBrakeGlow{};

// The heading of a view looking along (x, z).
constexpr int kLookingAlongX = 1024;
// In these headings a quarter turn is 1024: 0 looks along z, 1024 along x and 3072, three quarters
// round, along -x, so a camera placed at -x with heading 1024 looks straight at the car's rear.
constexpr int kLookingAlongZ = 0;
constexpr int kLookingAlongMinusX = 3072;

// Builds car 0 on hand-made actors (a root, a body and a separate camera), then runs one frame of
// view 0 through the frame copy, Lights_Update and Lights_Render, and hands back the lamps' draw
// record for the checks.
class LightsTest : public CarTest
{
protected:
    // The order matters: the base fixture first, then the engine's bitmap and triangle queues,
    // then the lamp, trail and display resets, and Car(0) last, because InitialiseAllLights reads
    // the actor pointers that are created just before it.
    void SetUp() override
    {
        CarTest::SetUp();
        output += CaptureOutput(
            []
            {
                // The 3D bitmap and triangle queues are created here and destroyed in TearDown;
                // the tests count queued glows and outline triangles through DkGet3DBitmapCount
                // and DkGetActorTriangleCount.
                Effects_ResetForTests();
                DkInitialise3DBitmaps();
                DkInitialiseTriangles();
            });
        Disp_ResetForTests();
        Lights_ResetForTests();
        Lights_ResetTrailsForTests(1);
        // No fixed random fractions by default; the flicker test installs its own table.
        Effects_SetRandomFractionsForTests(nullptr, 0);
        gboEffectsCapable = TRUE;
        gpHeadGlowTexture = &gHeadGlow;
        gpBrakeGlowTexture = &gBrakeGlow;
        gnNumMechCars = 1;
        gboMediumDetailCar = 0;
        // The hardware type is a global of the engine, so it is saved for TearDown to restore;
        // type 1 is the one most cases expect, and some tests change it per case.
        nHardware_ = DkGetHardwareType();
        DkSetHardwareType(1);
        // The body actor hangs under the root, and the camera hangs from the world on its own, so
        // moving the car never moves the camera.
        root = DkCreateActor(world);
        body = DkCreateActor(root);
        camera = DkCreateActor(world);
        gapPlayerCamera[0] = camera;
        Car(0);
    }
    void TearDown() override
    {
        // TearDown undoes SetUp in reverse: the hardware type, the capability flag, the glow
        // pointers, the car count, every player camera and the car's three actor pointers are
        // cleared before the base fixture tears down.
        DkSetHardwareType(nHardware_);
        gboEffectsCapable = FALSE;
        gpHeadGlowTexture = gpBrakeGlowTexture = nullptr;
        gnNumMechCars = 0;
        for (DK_ACTOR*& p : gapPlayerCamera)
            p = nullptr;
        // These pointers refer to actors made by this fixture, so they are cleared and no later
        // test sees them.
        gaCarBody[0].paBodyDummy = gaCarBody[0].paSpecialActor = gaCarBody[0].paCar = nullptr;
        output += CaptureOutput(
            []
            {
                DkDestroy3DBitmaps();
                DkTriangleDestructor();
            });
        CarTest::TearDown();
    }

    // Car 0 of the type at the origin facing +x, set up for its lamps.
    void Car(int nType)
    {
        // The three orientation rows form the identity, so the car faces +x with y up; a test that
        // changes the type calls Car again, which reinitialises the lamps for that type.
        CarBody& b = gaCarBody[0];
        b.nCarNumber = 0;
        b.nCarType = static_cast<int8_t>(nType);
        b.OrientRow0 = {ONE, 0, 0};
        b.UpAxis = {0, ONE, 0};
        b.OrientRow2 = {0, 0, ONE};
        b.DisplayRow[1] = {0, ONE, 0};
        // The root stands as the body dummy, and the body actor serves both as the special actor
        // and as the drawn model.
        b.paBodyDummy = root;
        b.paSpecialActor = body;
        b.paCar = body;
        output += CaptureOutput([&] { InitialiseAllLights(&b, 0); });
    }
    void Flags(bool boBrake, bool boLights, bool boReversing)
    {
        // The lights flag is carried by WetStage here, set alongside the brake and reversing
        // flags.
        gaCarBody[0].BrakeLamp = boBrake ? 1 : 0;
        gaCarBody[0].WetStage = boLights ? 1 : 0;
        gaCarBody[0].Reversing = boReversing ? 1 : 0;
    }
    // The camera at (x, y, z) (the car at the origin), the view's heading h.
    void View(int nHeading, double x = -8.0, double y = 1.0, double z = 0.0)
    {
        // Fixed turns a distance into 16.16 fixed point, as the tests' divisions by 65536 undo it;
        // the camera's world matrix is written directly, with no actor update.
        camera->World.m[3][0] = Fixed(x);
        camera->World.m[3][1] = Fixed(y);
        camera->World.m[3][2] = Fixed(z);
        // The heading is only stored here; Frame writes it into the frame record.
        nHeading_ = nHeading;
    }
    // One frame's copy, update and drawing of view 0.
    LightsDrawRecord Frame()
    {
        // The copy comes first, then the view heading goes into the frame record and the draw
        // record is reset, so the returned record holds this frame's drawing alone.
        effects::CopyCarsForFrame();
        effects::gFrame.anViewHeading[0] = nHeading_;
        Lights_ResetDrawRecordForTests();
        output += CaptureOutput(
            [&]
            {
                Lights_Update(&gaCarBody[0], &gaCarMechanics[0], 0);
                Lights_Render(&gaCarBody[0], &gaCarMechanics[0], 0);
            });
        return Lights_GetDrawRecordForTests();
    }
    static std::vector<int> Outlines(const LightsDrawRecord& r)
    {
        // At most 32 outline entries are copied, the count clipped so a larger nOutlines cannot
        // read past that many.
        return std::vector<int>(r.anOutline, r.anOutline + std::min(r.nOutlines, 32));
    }
    static std::vector<int> Glows(const LightsDrawRecord& r)
    {
        // At most 64 glow entries, by the same clipping.
        return std::vector<int>(r.anGlow, r.anGlow + std::min(r.nGlows, 64));
    }

    DK_ACTOR* root = nullptr;
    DK_ACTOR* body = nullptr;
    DK_ACTOR* camera = nullptr;

private:
    // Frames look along x, at the car's rear, until a test calls View.
    int nHeading_ = kLookingAlongX;
    int nHardware_ = 0;
};

// ---- Facing ----

TEST_F(LightsTest, AViewFromBehindSeesTheRearAtNearlyFullFadeAndSideOnAtNone)
{
    // Brake lamps and lights lit, so there is something to face in every case.
    Flags(true, true, false);
    struct Case
    {
        const char* pszName;
        int nHeading;
        int32_t xFade;
        bool boRear, boFront;
    };
    // A fade of 64800 out of 65536 is about 0.989; side-on the fade is 0, yet the rear still
    // counts as facing the view.
    const Case kCases[] = {
        {"straight behind", kLookingAlongX, 64800, true, false}, // 0.989
        {"side-on", kLookingAlongZ, 0, true, false},
        {"straight ahead", kLookingAlongMinusX, 64800, false, true},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        View(c.nHeading);
        const LightsDrawRecord r = Frame();
        EXPECT_EQ(gaCarLights[0].axFade[0], c.xFade);
        EXPECT_EQ(gaCarLights[0].aboRearFacing[0] != 0, c.boRear);
        EXPECT_EQ(gaCarLights[0].aboFrontFacing[0] != 0, c.boFront);
        bool boFrontGlow = false, boRearGlow = false;
        // Glow ids of 10 and over are counted as front lamps, the lower ones as rear lamps.
        for (int g : Glows(r))
            (g >= 10 ? boFrontGlow : boRearGlow) = true;
        EXPECT_EQ(boRearGlow, c.boRear);
        EXPECT_EQ(boFrontGlow, c.boFront);
    }
    View(kLookingAlongX);
    const LightsDrawRecord r = Frame();
    ASSERT_GT(r.nGlows, 0);
    // 100 × 64800 / 65536 = 98.88, which ends up as 98.
    EXPECT_EQ(r.anGlowIntensity[0], 98) << "the brake glow's 100 at the fade 0.989";
}

TEST_F(LightsTest, NoLampLitMeansNoFacing)
{
    // With no lamp lit, the rear-facing flag stays 0 and neither glows nor outlines are queued.
    Flags(false, false, false);
    View(kLookingAlongX);
    const LightsDrawRecord r = Frame();
    EXPECT_EQ(gaCarLights[0].aboRearFacing[0], 0);
    EXPECT_EQ(r.nGlows, 0);
    EXPECT_EQ(r.nOutlines, 0);
}

// The tick may change the car's records while the frame draws: the frame draws what its copy
// holds.
TEST_F(LightsTest, TheFrameDrawsTheCopyTakenInsideTheCriticalSection)
{
    View(kLookingAlongX);
    Flags(true, false, false);
    // The copy is taken here with only the brake lamp on; the flag changes and the smashed part
    // set afterwards act as the tick's changes and must not reach this frame.
    effects::CopyCarsForFrame();
    effects::gFrame.anViewHeading[0] = kLookingAlongX;
    Flags(false, false, true);
    gaDamage[0].auRole[11] = 3;
    gaDamage[0].anSmashed[3] = 1;
    Lights_ResetDrawRecordForTests();
    output += CaptureOutput(
        []
        {
            Lights_Update(&gaCarBody[0], &gaCarMechanics[0], 0);
            Lights_Render(&gaCarBody[0], &gaCarMechanics[0], 0);
        });
    // Type 0's brake lamps: the brake and tail outlines a side; no reversing lamp.
    EXPECT_EQ(Outlines(Lights_GetDrawRecordForTests()), (std::vector<int>{0, 0, 1, 1}));
}

// ---- Where the lamps sit ----

// The body is drawn on the body model, lower than the simulated car by the offset its wheels
// take; the root and the sway pivot on it lag and sway with the suspension (raised by the
// suspension's base height) but carry nothing that is drawn. However they stand, the brake lamps
// sit at their points on the drawn body, and their outlines are drawn on the body model over the
// lamps as the camera sees them (each vertex moved one unit straight toward the camera).
TEST_F(LightsTest, TheLampsSitOnTheDrawnBodyHoweverTheSuspensionSways)
{
    // Type 1 with the brake lamp lit; the body model is a fresh actor placed away from the origin,
    // so the lamps must follow it rather than the root.
    Car(1);
    Flags(true, false, false);
    CarBody& b = gaCarBody[0];
    // The body model away from the origin, turned a little about the vertical.
    DK_ACTOR* pCar = DkCreateActor(world);
    const DK_VECTOR at = {Fixed(12.0), Fixed(2.5), Fixed(-4.0)};
    const int16_t anHeading[3] = {0, 60, 0};
    DkSetActor(pCar, &at, anHeading);
    DkUpdateActorMatrix(pCar);
    DK_ACTOR* pPivot = DkCreateActor(root);
    b.paCar = pCar;
    b.paSpecialActor = pPivot;
    // The car's orientation rows are taken from the body model's own matrix, so simulated and
    // drawn orientation agree.
    FfMatGetRow0(&b.OrientRow0, &pCar->Local);
    FfMatGetRow1(&b.UpAxis, &pCar->Local);
    FfMatGetRow2(&b.OrientRow2, &pCar->Local);
    b.DisplayRow[1] = b.UpAxis;
    // The wheels' offset: half the wheel radius less half the body's height.
    constexpr double kOffset = 0.445 - 0.6;
    b.HalfSize.y = Fixed(0.6);
    gaLoadedCar[0].xHalfWheelRadius = Fixed(0.445);
    // Damage slot 0 mapped to model slot 0; NothingIsDrawnWhileTheLampsAreOff shows that slot 2
    // draws nothing.
    gaCarIndexByDamageSlot[0] = 0;
    // The camera stands 8 behind the body model along -x, 1.2 above it and 0.3 to one side.
    View(kLookingAlongX, 12.0 - 8.0, 2.5 + 1.2, -4.0 + 0.3);

    struct Case
    {
        const char* pszName;
        double dRaise;      // the suspension's base height of the sway pivot
        double dSwayHeight; // the sway's rise
        int16_t anTilt[3];  // the sway's tilt
        int16_t anRootLag[3];
    };
    const Case kCases[] = {
        {"stiff suspension at rest", 0.2, 0.0, {0, 0, 0}, {0, 60, 0}},
        {"medium suspension braking: the nose dips", 0.6, -0.04, {0, 0, -40}, {0, 52, 12}},
        {"soft suspension swaying across", 1.0, 0.2, {30, 0, 0}, {-20, 70, 0}},
    };
    // The type's brake outline and its centre, on the body: the table's points moved by the
    // wheels' offset.
    const double kOutline[4][3] = {{-1.685, 0.212, 0.744},
                                   {-1.730, 0.212, 0.617},
                                   {-1.748, 0.140, 0.617},
                                   {-1.708, 0.140, 0.744}};
    // The centre is the mean of the four points, (-1.71775, 0.176, 0.6805), with y then moved by
    // -0.155 to 0.021.
    double centre[3] = {};
    for (const auto& v : kOutline)
        for (int k = 0; k < 3; ++k)
            centre[k] += v[k] / 4;
    centre[1] += kOffset;
    // A world point in the body model's frame.
    auto onCar = [&](const DK_VECTOR& world)
    {
        // The model's position is removed before the transform, so the result is relative to the
        // body model's origin, returned in units.
        DK_VECTOR d = {world.x - at.x, world.y - at.y, world.z - at.z}, local;
        DkTransformPoint(&local, &d, &pCar->Local);
        return std::vector<double>{local.x / 65536.0, local.y / 65536.0, local.z / 65536.0};
    };
    const std::vector<double> eye =
        onCar({camera->World.m[3][0], camera->World.m[3][1], camera->World.m[3][2]});
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        // The root is lifted 0.03 and turned by each case's lag; the pivot is raised by the base
        // height, the sway and the wheels' offset and then tilted; none of this should move the
        // lamps.
        const DK_VECTOR lagged = {at.x, at.y + Fixed(0.03), at.z};
        DkSetActor(root, &lagged, c.anRootLag);
        const DK_VECTOR sway = {0, Fixed(c.dRaise + c.dSwayHeight + kOffset), 0};
        DkSetActor(pPivot, &sway, c.anTilt);
        DkUpdateActorMatrix(root);
        output += CaptureOutput(
            []
            {
                // The triangle queue is rebuilt each case, so the count of 4 and triangle 0 belong
                // to this case's frame alone.
                DkTriangleDestructor();
                DkInitialiseTriangles();
            });
        Frame();
        for (int nLamp : {0, 1})
        {
            SCOPED_TRACE(nLamp);
            const std::vector<double> lamp = onCar(gaCarLights[0].aRear[nLamp]);
            // Lamp 1 is lamp 0 mirrored across the car, so its z is negated.
            const double z = nLamp == 0 ? centre[2] : -centre[2];
            EXPECT_NEAR(lamp[0], centre[0], 0.002);
            EXPECT_NEAR(lamp[1], centre[1], 0.002);
            EXPECT_NEAR(lamp[2], z, 0.002);
        }
        // Type 1's outline a side: (0, 1, 2) and (3, 0, 2); side 0 first.
        ASSERT_EQ(DkGetActorTriangleCount(), 4);
        const DK_ACTOR* pActor = nullptr;
        const DK_VECTOR* pPoints = DkGetActorTrianglePoints(0, &pActor);
        ASSERT_NE(pPoints, nullptr);
        EXPECT_EQ(pActor, pCar) << "the outline is drawn on the body model";
        for (int k = 0; k < 3; ++k)
        {
            SCOPED_TRACE(k);
            // Each vertex is expected at its table point (moved by the offset) plus a unit vector
            // toward the camera.
            const double v[3] = {kOutline[k][0], kOutline[k][1] + kOffset, kOutline[k][2]};
            const double p[3] = {pPoints[k].x / 65536.0, pPoints[k].y / 65536.0,
                                 pPoints[k].z / 65536.0};
            double toward[3], length = 0;
            for (int i = 0; i < 3; ++i)
            {
                toward[i] = eye[static_cast<size_t>(i)] - v[i];
                length += toward[i] * toward[i];
            }
            length = std::sqrt(length);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(p[i], v[i] + toward[i] / length, 0.003) << "axis " << i;
        }
    }
}

// ---- Breakage ----

TEST_F(LightsTest, TheNearestExtraLampBreaksPastTwoTenthsThenAnotherPastFourTenths)
{
    DamageRecord& d = gaDamage[0];
    // One impact: deformation slot 0 and the impact point are set, then the breakage check runs.
    auto impact = [&](double dDeformation, DK_VECTOR at)
    {
        d.xDeformation[0] = Fixed(dDeformation);
        gaCarBody[0].ImpactOffset = at;
        Lights_CheckBreakage(&gaCarBody[0]);
    };
    // The first six broken-lamp entries, enough for every extra lamp the tests break.
    auto broken = [&] { return std::vector<int32_t>(d.anBrokenLight, d.anBrokenLight + 6); };
    // Type 0's extra lamp 2 at (2.033, 0.205, 0.113).
    const DK_VECTOR nearLamp2 = {Fixed(2.033), Fixed(0.205), Fixed(0.113)};
    impact(0.2, nearLamp2);
    EXPECT_EQ(d.uBrokenLights, 0) << "0.2 itself breaks nothing";
    // One impact that jumps from 0.2 to 0.5 breaks only one lamp, lamp 2, the one nearest the
    // impact point.
    impact(0.5, nearLamp2);
    EXPECT_EQ(d.uBrokenLights, 1) << "one impact from 0 to 0.5 breaks one lamp";
    EXPECT_EQ(broken(), (std::vector<int32_t>{0, 0, 1, 0, 0, 0}));
    // The same 0.5 again passes the 0.4 mark on a later impact and breaks the next nearest, lamp
    // 1.
    impact(0.5, nearLamp2);
    EXPECT_EQ(d.uBrokenLights, 2) << "past 0.4 on a later impact";
    EXPECT_EQ(broken(), (std::vector<int32_t>{0, 1, 1, 0, 0, 0})) << "the nearest still whole";
    impact(1.0, nearLamp2);
    EXPECT_EQ(d.uBrokenLights, 2) << "a third never breaks";

    // Type 1's extra lamps 1 and 2 lie 0.124 either side of the middle: a tie goes to the first.
    d = DamageRecord{};
    gaCarBody[0].nCarType = 1;
    // The impact point lies midway between type 1's lamps 1 and 2, and lamp 1 breaks.
    impact(0.3, {Fixed(1.893), Fixed(0.143), 0});
    EXPECT_EQ(broken(), (std::vector<int32_t>{0, 1, 0, 0, 0, 0}));
    // Past 0.4 with only one broken but the deformation at 0.3: nothing more.
    impact(0.3, {Fixed(1.893), Fixed(0.143), 0});
    EXPECT_EQ(d.uBrokenLights, 1);
}

TEST_F(LightsTest, AtNightBrokenExtraLampsGoDarkAndAMediumDetailCarShowsHeadlampsOnly)
{
    // Night light 8 with only the lights flag, seen from x = 8 looking along -x, at the car's
    // front.
    StageInfo_SetLightForTests(8);
    Flags(false, true, false);
    View(kLookingAlongMinusX, 8.0);
    struct Case
    {
        const char* pszName;
        int nType;
        int32_t nMedium;
        int anBroken[2];
        std::vector<int> glows;
    };
    // Each broken extra lamp drops its pair of glow ids from the list, 12 and 22 for lamp 0 and 13
    // and 23 for lamp 1; medium detail drops both pairs though nothing is broken.
    const Case kCases[] = {
        {"full detail, type 2", 2, 0, {0, 0}, {12, 22, 13, 23, 10, 20, 11, 21}},
        {"type 2, one broken", 2, 0, {1, 0}, {13, 23, 10, 20, 11, 21}},
        {"type 2, both broken", 2, 0, {1, 1}, {10, 20, 11, 21}},
        {"medium detail", 2, 1, {0, 0}, {10, 20, 11, 21}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        // Car runs first, since it reinitialises the lamps; the detail and broken-lamp fields are
        // set after it.
        Car(c.nType);
        gboMediumDetailCar = c.nMedium;
        gaDamage[0].anBrokenLight[0] = c.anBroken[0];
        gaDamage[0].anBrokenLight[1] = c.anBroken[1];
        const LightsDrawRecord r = Frame();
        EXPECT_EQ(Glows(r), c.glows);
    }
}

// ---- Which lamps each car draws ----

TEST_F(LightsTest, TheLampsDrawnByTypeFlagsSmashedPartsAndHardware)
{
    View(kLookingAlongX);
    struct Case
    {
        const char* pszName;
        int nType;
        bool boBrake, boLights, boReversing;
        bool boSmashA; // the role 11 part
        int nHardware;
        std::vector<int> outlines; // lamps; 8 the extra rear lamp of kind 1
        std::vector<int> glows;
    };
    const Case kCases[] = {
        {"type 1 braking, lights on: one outline a side, brake and tail glows",
         1,
         true,
         true,
         false,
         false,
         1,
         {0, 1},
         {0, 1, 2, 3}},
        {"type 3 braking, lights on: the tail its own outline",
         3,
         true,
         true,
         false,
         false,
         1,
         {0, 1, 2, 3},
         {0, 1, 2, 3}},
        {"type 0 braking: the brake and tail outlines in brake colour",
         0,
         true,
         false,
         false,
         false,
         1,
         {0, 0, 1, 1},
         {0, 1}},
        {"type 1, everything lit, role 11 smashed",
         1,
         true,
         true,
         true,
         true,
         1,
         {1, 5},
         {1, 5, 3}},
        {"type 2 braking: the extra brake lamp",
         2,
         true,
         false,
         false,
         false,
         1,
         {0, 1, 8},
         {0, 1, 6}},
        {"type 6 lights on: the white pair",
         6,
         false,
         true,
         false,
         false,
         1,
         {2, 3, 6, 7},
         {2, 3, 6, 7}},
        {"type 5 reversing with lights: no lamp 4, no tail lamps",
         5,
         false,
         true,
         true,
         false,
         1,
         {5},
         {5}},
        {"hardware 6: no brake or reversing lamps", 3, true, true, true, false, 6, {2, 3}, {2, 3}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        Car(c.nType);
        Flags(c.boBrake, c.boLights, c.boReversing);
        DamageRecord& d = gaDamage[0];
        // The damage record is cleared each case so nothing carries over; roles 11 and 12 get
        // parts 3 and 4, and only part 3 is ever smashed.
        d = DamageRecord{};
        d.auRole[11] = 3;
        d.auRole[12] = 4;
        d.anSmashed[3] = c.boSmashA ? 1 : 0;
        // Hardware is set per case; hardware 6 drops the brake and reversing lamps, leaving only
        // the tail pair.
        DkSetHardwareType(c.nHardware);
        const LightsDrawRecord r = Frame();
        EXPECT_EQ(Outlines(r), c.outlines);
        EXPECT_EQ(Glows(r), c.glows);
    }
    // Back to type 1 for what follows; TearDown still restores the saved type.
    DkSetHardwareType(1);
}

TEST_F(LightsTest, ASharedTailIsDrawnOnceInBrakeColour)
{
    View(kLookingAlongX);
    // Type 1 shares one outline per side between brake and tail, so with both lit just two
    // outlines are drawn, both in the brake colour.
    Car(1);
    Flags(true, true, false);
    const LightsDrawRecord r = Frame();
    ASSERT_EQ(r.nOutlines, 2);
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(std::vector<uint8_t>(r.auOutlineColour[k], r.auOutlineColour[k] + 4),
                  (std::vector<uint8_t>{255, 10, 10, 128}));
    EXPECT_EQ(Glows(r), (std::vector<int>{0, 1, 2, 3}));
    // Four triangles: two for each of the two outlines.
    EXPECT_EQ(DkGetActorTriangleCount(), 4);
}

TEST_F(LightsTest, NothingIsDrawnWhileTheLampsAreOff)
{
    View(kLookingAlongX);
    Flags(true, true, true);
    struct Case
    {
        const char* pszName;
        std::function<void()> set, undo;
    };
    // Each case sets one condition and undoes it afterwards, so the next case starts from lamps
    // that draw.
    const Case kCases[] = {
        {"the lights-out countdown", [] { gaCarBody[0].StartCountdown = 5; },
         [] { gaCarBody[0].StartCountdown = 0; }},
        {"damage off", [] { gaTestGameData[38] |= 1; }, [] { gaTestGameData[38] &= ~1; }},
        {"the car without damage", [] { gaCarBody[0].NoDamage = 1; },
         [] { gaCarBody[0].NoDamage = 0; }},
        {"the podium", [] { boThisIsPodiumStage = TRUE; }, [] { boThisIsPodiumStage = FALSE; }},
        {"model slot 2", [] { gaCarIndexByDamageSlot[0] = 2; },
         [] { gaCarIndexByDamageSlot[0] = 0; }},
    };
    // The baseline frame must draw glows, so an empty record in a case comes from that case's
    // condition.
    ASSERT_GT(Frame().nGlows, 0);
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        c.set();
        const LightsDrawRecord r = Frame();
        EXPECT_EQ(r.nOutlines, 0);
        EXPECT_EQ(r.nGlows, 0);
        c.undo();
    }
}

TEST_F(LightsTest, AMissingGlowImageLeavesItsGlowsOut)
{
    View(kLookingAlongX);
    Flags(true, false, true);
    // The brake glow image is removed before Car, and the lamps are then set up without it.
    gpBrakeGlowTexture = nullptr;
    Car(3);
    const LightsDrawRecord r = Frame();
    EXPECT_EQ(Glows(r), (std::vector<int>{4, 5})) << "the reversing lamps' white glows alone";
    // Two queued bitmaps match the two reversing glows, while the outlines stay unchanged.
    EXPECT_EQ(DkGet3DBitmapCount(), 2);
    EXPECT_EQ(Outlines(r), (std::vector<int>{0, 1, 4, 5}));
}

// ---- Flicker ----

TEST_F(LightsTest, WaterDamageGivesFiveDimCallsThenABrightSpell)
{
    View(kLookingAlongX);
    Flags(true, false, false);
    // A table of 23 fractions, the first three 0.5 and the rest zero.
    const int32_t axHalf[23] = {ONE / 2, ONE / 2, ONE / 2};
    Effects_SetRandomFractionsForTests(axHalf, 23);
    gaDamage[0].DamageValue[4] = ONE / 2;
    // 500 x 0.5 x (1.2 - 0.5) in 16.16: 174 bright calls.
    std::vector<bool> dim;
    for (int k = 0; k < 5 + 174 + 2; ++k)
    {
        Frame();
        dim.push_back(Lights_IsDimForTests(0) != FALSE);
    }
    // The expected run: five dim frames, 174 bright ones, then dim again for the last two.
    std::vector<bool> want(5, true);
    want.insert(want.end(), 174, false);
    want.insert(want.end(), 2, true);
    EXPECT_EQ(dim, want);
    // A dimmed lamp fades at half the rate: 0.494 straight behind, in dim red.
    const LightsDrawRecord r = Frame();
    ASSERT_TRUE(Lights_IsDimForTests(0));
    // 32400 is exactly half of the 64800 fade an undimmed lamp reaches straight behind.
    EXPECT_EQ(gaCarLights[0].axFade[0], 32400);
    EXPECT_EQ(std::vector<uint8_t>(r.auOutlineColour[0], r.auOutlineColour[0] + 4),
              (std::vector<uint8_t>{128, 5, 5, 120}));

    // With the damage cleared, no frame dims again.
    gaDamage[0].DamageValue[4] = 0;
    for (int k = 0; k < 10; ++k)
    {
        Frame();
        EXPECT_FALSE(Lights_IsDimForTests(0));
    }
}

// ---- The trail option ----

TEST_F(LightsTest, UnderTheTrailOptionNoTailGlowsAndTwoBrakeGlowsByTheThrottle)
{
    // Bit 2 of game data 38 is the bit the trail tests set for the trail option.
    gaTestGameData[38] |= 2;
    View(kLookingAlongX);
    Car(3);
    Flags(true, true, false);
    gaCarMechanics[0].MaxThrottle = ONE;
    struct Case
    {
        int32_t xThrottle;
        int nIntensity; // 127.5 or 255 at the fade 0.989
    };
    // At fade 0.989, 127.5 × 64800 / 65536 = 126.07 gives 126, and 255 × 64800 / 65536 = 252.14
    // gives 252; half throttle already gives the full value.
    for (const Case& c : {Case{0, 126}, Case{ONE / 2, 252}, Case{ONE, 252}})
    {
        SCOPED_TRACE(c.xThrottle);
        gaCarMechanics[0].Throttle = c.xThrottle;
        const LightsDrawRecord r = Frame();
        // Two glows for each brake lamp and none for the tail, though the lights are on.
        EXPECT_EQ(Glows(r), (std::vector<int>{0, 0, 1, 1}));
        for (int g = 0; g < 4; ++g)
            EXPECT_EQ(r.anGlowIntensity[g], c.nIntensity);
        EXPECT_EQ(r.nTrails, 2);
    }
}

// ---- Outlines ----

TEST_F(LightsTest, OutlinesOfFourFiveSixAndEightVerticesAndNoneOtherwise)
{
    // Outlines of 4, 5, 6 and 8 vertices give n - 2 triangles (2, 3, 4 and 6); every other count
    // gives none.
    const int anTriangles[10] = {0, 0, 0, 0, 2, 3, 4, 0, 6, 0};
    for (int n = 0; n < 10; ++n)
    {
        const uint8_t* puIndex = nullptr;
        EXPECT_EQ(Lights_OutlineTrianglesForTests(n, &puIndex), anTriangles[n]) << n;
        for (int i = 0; i < 3 * anTriangles[n]; ++i)
            EXPECT_LT(puIndex[i], n);
    }
}

TEST_F(LightsTest, EveryOutlineVertexIsPulledOneUnitTowardTheCamera)
{
    const DK_VECTOR camera = {Fixed(-6.0), Fixed(1.5), Fixed(2.0)};
    for (BOOL boMirrored : {FALSE, TRUE})
    {
        SCOPED_TRACE(boMirrored);
        // The array is rebuilt on each pass, since the pull changes it in place.
        DK_VECTOR v[4] = {{Fixed(-1.9), 0, Fixed(0.6)},
                          {Fixed(-1.9), Fixed(0.1), Fixed(0.5)},
                          {Fixed(-2.0), Fixed(0.1), Fixed(0.5)},
                          {Fixed(-2.0), 0, Fixed(0.6)}};
        DK_VECTOR before[4];
        std::copy(v, v + 4, before);
        // The call returns the vertex count it pulled, 4 here.
        ASSERT_EQ(Lights_PullOutlineForTests(v, 4, boMirrored, &camera), 4);
        for (int i = 0; i < 4; ++i)
        {
            // In the mirrored side's frame the vertex is (x, y, -z).
            const double s = boMirrored ? -1.0 : 1.0;
            // Units turns a 16.16 value back into units; on the mirrored side the z of the move is
            // negated back.
            const double dx = Units(v[i].x - before[i].x), dy = Units(v[i].y - before[i].y),
                         dz = s * Units(v[i].z - before[i].z);
            EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 1.0, 0.001);
            const double cx = Units(camera.x - before[i].x), cy = Units(camera.y - before[i].y),
                         cz = Units(camera.z) - s * Units(before[i].z);
            const double c = std::sqrt(cx * cx + cy * cy + cz * cz);
            EXPECT_NEAR(dx, cx / c, 0.001);
            EXPECT_NEAR(dz, cz / c, 0.001);
        }
    }
}

// ---- Trails ----

class TrailsTest : public LightsTest
{
protected:
    // Each trail test starts with the trail option set, the view at the rear, type 3 and only the
    // brake lamp lit.
    void SetUp() override
    {
        LightsTest::SetUp();
        gaTestGameData[38] |= 2;
        View(kLookingAlongX);
        Car(3);
        Flags(true, false, false);
    }
    // The car's body actor at x along +x.
    void MoveTo(double x)
    {
        // Only the Local translations of the body and root are moved; the next Frame picks up the
        // new place.
        body->Local.m[3][0] = Fixed(x);
        root->Local.m[3][0] = Fixed(x);
    }
    std::vector<DK_VECTOR> Points(int nLamp)
    {
        std::vector<DK_VECTOR> p(TRAIL_POINTS);
        // A null widths pointer asks for the points alone; Widths passes null for the points.
        Lights_GetTrailForTests(nLamp, p.data(), nullptr);
        return p;
    }
    std::vector<int32_t> Widths(int nLamp)
    {
        std::vector<int32_t> w(TRAIL_POINTS);
        Lights_GetTrailForTests(nLamp, nullptr, w.data());
        return w;
    }
};

// Exact equality of the fixed-point components, as the tests need.
bool Same(const DK_VECTOR& a, const DK_VECTOR& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

TEST_F(TrailsTest, ATwoPlayerGameKeepsNoTrails)
{
    // Game type 1 is a two-player game: the trail points stay all zero and no segment is drawn.
    gnTestGameType = 1;
    MoveTo(0.5);
    const LightsDrawRecord r = Frame();
    EXPECT_EQ(r.nTrails, 0);
    for (const DK_VECTOR& p : Points(0))
        EXPECT_TRUE(Same(p, DK_VECTOR{}));
    EXPECT_EQ(Lights_GetTrailDrawRecordForTests().nSegments, 0);
}

TEST_F(TrailsTest, AJumpRestartsAndAStillCarLeavesNoWidth)
{
    for (int k = 0; k < 5; ++k)
    {
        MoveTo(0.3 * k);
        Frame();
    }
    // After five moves of 0.3, the two newest points differ.
    EXPECT_FALSE(Same(Points(0)[0], Points(0)[1])) << "a moving car's trail";
    // A jump of about 8.8 in one frame restarts the trail: every point sits at the new place with
    // zero width.
    MoveTo(10.0);
    Frame();
    const std::vector<DK_VECTOR> p = Points(0);
    for (int i = 1; i < TRAIL_POINTS; ++i)
        EXPECT_TRUE(Same(p[i], p[0])) << i;
    for (int32_t w : Widths(0))
        EXPECT_EQ(w, 0);
    // 20 still updates: every point the same, no width.
    for (int k = 0; k < 5; ++k)
    {
        MoveTo(10.0 + 0.3 * k);
        Frame();
    }
    bool boWide = false;
    for (int32_t w : Widths(0))
        boWide = boWide || w != 0;
    // Moving again in steps of 0.3 gives the points widths.
    EXPECT_TRUE(boWide) << "a moving trail jitters";
    // Twenty frames with the car still bring every width back to 0 and every point together.
    for (int k = 0; k < 20; ++k)
        Frame();
    for (int32_t w : Widths(0))
        EXPECT_EQ(w, 0);
    for (const DK_VECTOR& q : Points(0))
        EXPECT_TRUE(Same(q, Points(0)[0]));
}

TEST_F(TrailsTest, TheRibbonFadesFrom200By200Over19)
{
    for (int k = 0; k < 25; ++k)
    {
        MoveTo(0.2 * k);
        Frame();
    }
    const TrailDrawRecord r = Lights_GetTrailDrawRecordForTests();
    // Each drawn ribbon has 19 segments, and each segment takes 4 triangles.
    EXPECT_EQ(r.nSegments % 19, 0);
    EXPECT_EQ(r.nTriangles, 4 * r.nSegments);
    // The alphas are consistent with falling 200 / 19 a segment: 200 - 10.53 = 189.47 gives 189,
    // and 200 - 18 × 10.53 = 10.5 gives 10.
    EXPECT_EQ(r.anFirstAlpha[0], 200);
    EXPECT_EQ(r.anFirstAlpha[1], 189);
    EXPECT_EQ(r.anLastAlpha[0], 10);
    EXPECT_EQ(r.anLastAlpha[1], 10);
}

TEST_F(TrailsTest, ASmashedLampStopsItsOwnTrailOnly)
{
    // Role 11's part, number 3, is smashed, and lamp 0 is the lamp whose trail stops.
    gaDamage[0].auRole[11] = 3;
    gaDamage[0].anSmashed[3] = 1;
    for (int k = 0; k < 3; ++k)
    {
        MoveTo(0.3 * k);
        Frame();
    }
    for (const DK_VECTOR& p : Points(0))
        EXPECT_TRUE(Same(p, DK_VECTOR{}));
    // Lamp 1's trail still records points, and only it is drawn.
    EXPECT_FALSE(Same(Points(1)[0], DK_VECTOR{}));
    EXPECT_EQ(Lights_GetDrawRecordForTests().nTrails, 1);
}

TEST_F(TrailsTest, TheColoursOnHardwareZeroAndTheOthers)
{
    MoveTo(0.0);
    // One frame fills the trail, and it is then drawn by hand on each hardware type.
    Frame();
    // The alphas for hardware other than 0, one row per triangle and one entry per vertex: edge
    // vertices 0, near and far ones 10.
    const std::vector<std::vector<int>> kOthers = {
        {0, 0, 10}, {10, 0, 10}, {10, 10, 0}, {0, 10, 0}}; // the alphas: edge 0, near and far 10
    for (int nHardware : {0, 1})
    {
        SCOPED_TRACE(nHardware);
        DkSetHardwareType(nHardware);
        Lights_DrawTrail(0, 0);
        const TrailDrawRecord r = Lights_GetTrailDrawRecordForTests();
        for (int t = 0; t < 4; ++t)
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_EQ(r.auLastColours[t][k][0], 255);
                EXPECT_EQ(r.auLastColours[t][k][1], 0);
                // Every vertex is red with no green; on hardware 0 every alpha is 10, while the
                // others follow the table.
                EXPECT_EQ(r.auLastColours[t][k][3], nHardware == 0 ? 10 : kOthers[t][k])
                    << t << " " << k;
            }
    }
    // Back to type 1; TearDown restores the saved type.
    DkSetHardwareType(1);
}

} // namespace
