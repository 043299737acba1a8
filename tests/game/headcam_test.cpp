// The in-car view: the interior's files and log lines by car type (and the fallback row for any
// other type), the wipers in the weather, the head's follow rate, lean and offset, the driver's
// colours as the camera director enters and leaves the view, and a player whose interior files
// are missing. A display is open: the interior's textures live on its device.
#include "game/race/headdk.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pc/core/dk_file.h"
#include "game/race/cameras.h"
#include "game/race/interp.h"
#include "game/race/startup.h"
#include "tests/game/car_fixture.h"
#include "tools/bench/stage_frame.h"
#include "tools/datakit/install.h"
#include "tools/datakit/interior_writer.h"

namespace
{
namespace fs = std::filesystem;

int32_t Fx(double v)
{
    return static_cast<int32_t>(std::lround(v * 65536.0));
}

class HeadCamTest : public CarTest
{
protected:
    void SetUp() override
    {
        CarTest::SetUp();
        Interp_ClearAll();
        for (auto& pair : gaSnapCarMatrix)
            for (DK_MATRIX& m : pair)
                DkIdentityMatrix(&m);
        gboMediumDetailCar = 0;
        gboDoInterior = TRUE;
        HeadCam_ResetForTests();
        Cameras_ResetForTests();
        stage::DisplayOptions options;
        options.width = 320;
        options.height = 240;
        std::string problem;
        output += CaptureOutput([&] { ASSERT_TRUE(stage::OpenDisplay(options, &problem)); });
        RegisterTestEntries();
    }
    void TearDown() override
    {
        HeadCam_ResetForTests();
        Cameras_ResetForTests();
        output += CaptureOutput([] { stage::CloseDisplay(); });
        DkResetDataPathsForTests();
        CarTest::TearDown();
    }
    // The disc's game root with the data kit's interiors, or with none.
    void UseDisc(bool boWithInteriors)
    {
        const fs::path disc = env.DriveC() + (boWithInteriors ? "/disc" : "/empty");
        fs::create_directories(disc);
        if (boWithInteriors)
        {
            datakit::InstallSummary summary;
            datakit::WriteInteriorModels(summary, disc);
        }
        DkSetCDPath(disc.string().c_str());
    }
    // Loads player nPlayer's interior on a bare body actor; returns what was logged.
    std::string LoadInterior(int nCarType, int nPlayer = 0)
    {
        DK_ACTOR* pBody = DkCreateActor(world);
        output += CaptureOutput([&] { InitialiseHead(pBody, nCarType, nPlayer); });
        const std::string log = Log();
        EXPECT_TRUE(DkOpenLogFile("c:\\error.txt"));
        return log;
    }
};

// The lines stand in the log in this order.
bool InOrder(const std::string& log, const std::vector<std::string>& lines, std::string* pMissing)
{
    size_t at = 0;
    for (const std::string& line : lines)
    {
        const size_t found = log.find(line, at);
        if (found == std::string::npos)
        {
            *pMissing = line;
            return false;
        }
        at = found + line.size();
    }
    return true;
}

// Every car type loads its own dashboard, wheel and arms with its own log lines, and the shared
// wiper twice; any other type logs the error and takes the fallback row. Each loaded model
// hangs under the car body, and the wipers start hidden.
TEST_F(HeadCamTest, EachCarTypeLoadsItsOwnInteriorAndAnyOtherTheFallbackRow)
{
    struct Case
    {
        int nType;
        std::vector<std::string> lines; // the interior's lines
        const char *pszDash, *pszWheel, *pszLeft, *pszRight;
    };
    const Case cases[] = {
        {0,
         {"Loading Oriban Interior", "Loading Oriban Dash"},
         "ORIBANDO",
         "WHEEL5",
         "LARMRED",
         "RARMRED"},
        {1, {"Loading Pela Salma Interior"}, "PELA", "WHEEL", "LARMYEL", "RARMYEL"},
        {2, {"Loading Brank Interior"}, "BRANK", "WHEEL", "LARMGRE", "RARMGRE"},
        {3, {"Loading Arlo Torquad Interior"}, "ARLO", "WHEEL3", "LARMBLK", "RARMBLK"},
        {4, {"Loading Talven KV220 Interior"}, "KV220", "WHEEL3", "LARMBLU", "RARMBLU"},
        {5, {"Loading Mk II Talven Interior"}, "MK2", "WHEEL3", "LARMBLU", "RARMBLU"},
        {6,
         {"Loading KORVANSAKI Interior", "Loading KORVANSAKI Dash"},
         "KORVAN",
         "WHEEL5",
         "LARMRED",
         "RARMRED"},
        {7,
         {"Loading TM Pika Interior", "Loading Pika Dash"},
         "PIKA",
         "WHEEL7",
         "LARMRED",
         "RARMRED"},
        {8, {"Loading Mirela Altissima Interior"}, "MIRELA", "WHEEL3", "LARMBLK", "RARMBLK"},
        {9, {"Loading Sanryu Interior"}, "SANRYU", "WHEEL3", "LARMBLK", "RARMBLK"},
        {10, {"Loading Talven Draymoor Interior"}, "DRYMOR", "WHEEL3", "LARMBLU", "RARMBLU"},
        {11,
         {"Loading Lumier Interior", "Loading Lumier Dash"},
         "LUMER",
         "WHEEL5",
         "LARMYEL",
         "RARMYEL"},
        {12, {"Loading Special Car Interior"}, "SPECIAL", "WHEELSP", "LARMSP", "RARMSP"},
        {13, {"Loading Alcyna Altissima Interior"}, "ALCYNA", "WHEEL3", "LARMBLK", "RARMBLK"},
        {14,
         {"ERROR What Car Type is this ? nCarType : 14", "Loading Oriban Interior"},
         "ORIBANDO",
         "WHEEL",
         "LARMBLK",
         "RARMBLK"},
        {255,
         {"ERROR What Car Type is this ? nCarType : 255", "Loading Oriban Interior"},
         "ORIBANDO",
         "WHEEL",
         "LARMBLK",
         "RARMBLK"},
        {-1,
         {"ERROR What Car Type is this ? nCarType : -1", "Loading Oriban Interior"},
         "ORIBANDO",
         "WHEEL",
         "LARMBLK",
         "RARMBLK"},
    };
    UseDisc(true);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nType);
        const std::string dash = std::string(c.pszDash) + ".C3D";
        const std::string wheel = std::string(c.pszWheel) + ".C3D";
        const std::string left = std::string(c.pszLeft) + ".C3D";
        const std::string right = std::string(c.pszRight) + ".C3D";
        std::vector<std::string> lines = {
            "gboDoInterior was 1", "About to do dashboard for car type " + std::to_string(c.nType),
            "Player : 0"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        const std::vector<std::string> rest = {"Finished assigning filenames",
                                               "File Pointers Dash " + dash + " Wheel " + wheel +
                                                   " Left Arm " + left + " Right Arm " + right +
                                                   " FileNameWiper WIPER37.C3D",
                                               "About to load " + dash,
                                               "Dashboard loaded",
                                               "About to load " + right + "  nPlayer 0",
                                               "nPlayer : 0  RightArm[nPlayer] : 1",
                                               "About to load " + wheel,
                                               "About to load " + left + "  nPlayer 0",
                                               "nPlayer : 0  LeftArm[nPlayer] : 1",
                                               "Loaded WiperRight 0",
                                               "Loaded WiperLeft 0",
                                               "Completed Initialise Head"};
        lines.insert(lines.end(), rest.begin(), rest.end());
        const std::string log = LoadInterior(c.nType);
        std::string missing;
        EXPECT_TRUE(InOrder(log, lines, &missing)) << "missing: " << missing << "\n" << log;
        EXPECT_EQ(log.find("ERROR What Car Type") != std::string::npos,
                  c.nType < 0 || c.nType > 13);

        const HeadInterior& interior = gaHeadInterior[0];
        for (DK_ACTOR* pActor : {interior.paDashboard, interior.paWheel, interior.paLeftArm,
                                 interior.paRightArm, interior.paWiperRight, interior.paWiperLeft})
        {
            ASSERT_NE(pActor, nullptr);
            EXPECT_NE(pActor->pParent, world); // under the car's body
        }
        EXPECT_EQ(interior.paWiperRight->uPassMask, 0);
        EXPECT_EQ(interior.paWiperLeft->uPassMask, 0);
        EXPECT_GE(interior.nWiperStep, 0);
        EXPECT_LT(interior.nWiperStep, 1000);

        // A few ticks in rain on the type's rows, whatever the type.
        CameraView view{};
        HeadCam_Start(&view, c.nType);
        for (int t = 0; t < 3; ++t)
        {
            HeadCam_UpdateWipers(0, 3, 2);
            HeadCam_UpdateInterior(0);
        }
        HeadCam_PlaceForFrame();
        EXPECT_EQ(interior.paWiperRight->uPassMask, 0xFF);
    }
}

// With the interior view off only the flag is logged; without a body the load stops with the
// report.
TEST_F(HeadCamTest, NothingLoadsWithTheInteriorOffOrWithoutABody)
{
    UseDisc(true);
    gboDoInterior = FALSE;
    std::string log = LoadInterior(0);
    EXPECT_NE(log.find("gboDoInterior was 0"), std::string::npos);
    EXPECT_NE(log.find("gboDoInterior was false so later.."), std::string::npos);
    EXPECT_EQ(log.find("About to do dashboard"), std::string::npos);
    EXPECT_EQ(gaHeadInterior[0].paDashboard, nullptr);

    gboDoInterior = TRUE;
    output += CaptureOutput([] { InitialiseHead(nullptr, 0, 0); });
    log = Log();
    EXPECT_TRUE(Reported(log, "Failed to find car body")) << log;
    EXPECT_EQ(log.find("About to load"), std::string::npos);
    EXPECT_EQ(gaHeadInterior[0].paWheel, nullptr);
}

// The wipers run only in rain and snow: a step a tick modulo 30 at severity 1, three modulo 60
// otherwise (the curve read at half the step), the angle the curve x the type's percentage /
// 100 plus the rest angle (-24).
TEST_F(HeadCamTest, TheWipersRunOnlyInRainAndSnowAtTheSeveritysPace)
{
    struct Case
    {
        int nWeather, nSeverity, nStart;
        std::vector<int> steps;  // after each tick
        std::vector<int> angles; // of both wipers after each tick (car type 0: 100%)
        bool boShown;
    };
    const Case cases[] = {
        {3, 1, 28, {29, 0, 1}, {53 - 24, 47 - 24, 50 - 24}, true},
        {4, 1, 13, {14, 15}, {1584 - 24, 1530 - 24}, true},
        {3, 2, 57, {0, 3, 6}, {47 - 24, 50 - 24, 112 - 24}, true},
        {4, 3, 25, {28, 31}, {1584 - 24, 1530 - 24}, true},
        {1, 1, 5, {5, 5}, {0, 0}, false},
        {2, 2, 5, {5}, {0}, false},
        {5, 1, 5, {5}, {0}, false},
    };
    UseDisc(true);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "weather " << c.nWeather << " severity " << c.nSeverity);
        HeadCam_ResetForTests();
        LoadInterior(0);
        CameraView view{};
        HeadCam_Start(&view, 0);
        HeadInterior& interior = gaHeadInterior[0];
        interior.nWiperStep = c.nStart;
        const DK_MATRIX loaded = interior.paWiperLeft->Local;
        for (size_t t = 0; t < c.steps.size(); ++t)
        {
            HeadCam_UpdateWipers(0, c.nWeather, c.nSeverity);
            EXPECT_EQ(interior.nWiperStep, c.steps[t]) << "tick " << t;
            EXPECT_EQ(interior.anWiperAngle[0], c.angles[t]) << "tick " << t;
            EXPECT_EQ(interior.anWiperAngle[1], c.angles[t]) << "tick " << t;
        }
        // The ticks leave the actors alone (a frame may be drawing them); the frame puts the
        // wipers where the last tick set them, shown in rain and snow.
        EXPECT_EQ(interior.paWiperLeft->uPassMask, 0);
        EXPECT_EQ(std::memcmp(&interior.paWiperLeft->Local, &loaded, sizeof loaded), 0);
        HeadCam_PlaceForFrame();
        EXPECT_EQ(interior.paWiperLeft->uPassMask, c.boShown ? 0xFF : 0);
        if (c.boShown)
        {
            EXPECT_NE(std::memcmp(&interior.paWiperLeft->Local, &loaded, sizeof loaded), 0);
        }
    }
}

class HeadMotionTest : public HeadCamTest
{
protected:
    void SetUp() override
    {
        HeadCamTest::SetUp();
        gaCarBody[0].nCarNumber = 0;
        HeadMotion_Reset(&head);
        // The first update takes the car's rows.
        HeadMotion_Update(&head, &gaCarBody[0], 0);
    }
    // The car's matrix rolled about its forward row by nAngle (4096 a turn).
    static void RollCar(int nAngle)
    {
        DK_MATRIX& m = gaSnapCarMatrix[0][SNAP_CURRENT];
        DkIdentityMatrix(&m);
        DkRotateMatrixX(&m, nAngle);
    }
    HeadMotion head{};
};

// The head's up row follows the car's at 0.1 while they lie within 0.26 of each other, faster
// beyond, up to 0.9 from 0.76 apart.
TEST_F(HeadMotionTest, TheFollowRateGrowsWithTheDistanceOfTheUpRows)
{
    struct Case
    {
        int nRoll; // 4096 a turn
        double dApart;
        double dRate;
    };
    // d = 2 sin(roll / 2): k = 0.1 + 0.8 min((d - 0.26) x 2, 1).
    const Case cases[] = {{100, 2 * std::sin(M_PI * 100 / 4096), 0.1},
                          {160, 2 * std::sin(M_PI * 160 / 4096), 0.1},
                          {300, 2 * std::sin(M_PI * 300 / 4096), 0.0},
                          {520, 2 * std::sin(M_PI * 520 / 4096), 0.9},
                          {1024, std::sqrt(2.0), 0.9}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nRoll);
        HeadMotion_Reset(&head);
        RollCar(0);
        HeadMotion_Update(&head, &gaCarBody[0], 0);
        RollCar(c.nRoll);
        const DK_VECTOR before = head.aRows[1];
        HeadMotion_Update(&head, &gaCarBody[0], 0);
        const double dExpected =
            c.dApart > 0.26 ? 0.1 + 0.8 * std::min((c.dApart - 0.26) * 2.0, 1.0) : 0.1;
        if (c.dRate != 0.0)
        {
            EXPECT_NEAR(dExpected, c.dRate, 1e-9);
        }
        EXPECT_NEAR(head.xFollow / 65536.0, dExpected, 0.01);
        // The up row moved by that share of the way toward the car's.
        const DK_MATRIX& car = gaSnapCarMatrix[0][SNAP_CURRENT];
        const double dMoved = std::hypot((head.aRows[1].y - before.y) / 65536.0,
                                         (head.aRows[1].z - before.z) / 65536.0);
        const double dGap =
            std::hypot((car.m[1][1] - before.y) / 65536.0, (car.m[1][2] - before.z) / 65536.0);
        EXPECT_NEAR(dMoved / dGap, dExpected, 0.05);
    }
}

// The lean moves at most 3 units a tick toward the yaw rate x 5.0 (in 4096 a turn), and back to
// 0 while the yaw rate stays within 0.05.
TEST_F(HeadMotionTest, TheLeanMovesThreeUnitsATickTowardTheYawRate)
{
    struct Case
    {
        double dYaw;
        int nStart, nTicks, nLean;
    };
    const Case cases[] = {
        {0.2, 0, 10, 30},      // target 651
        {-0.2, 0, 4, -12},     // target -651
        {0.2, 640, 10, 651},   // arrives and stays
        {0.04, 10, 2, 4},      // within the dead band: back toward 0
        {0.04, 2, 3, 0},       // and stays at 0
        {-0.06, 0, 100, -195}, // -0.06 x 5 x 651.9 = -195.6
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dYaw);
        head.nLean = static_cast<int16_t>(c.nStart);
        gaCarBody[0].AngularVelocity = {0, Fx(c.dYaw), 0};
        for (int t = 0; t < c.nTicks; ++t)
        {
            const int nBefore = head.nLean;
            HeadMotion_Update(&head, &gaCarBody[0], 0);
            EXPECT_LE(std::abs(head.nLean - nBefore), 3);
        }
        EXPECT_EQ(head.nLean, c.nLean);
    }
}

// A change of velocity pushes the head against it by (push - 0.01) x 0.1, its offset capped at
// 0.1; a smaller push lets it return by 0.007 a tick, to 0 when shorter.
TEST_F(HeadMotionTest, TheOffsetIsPushedCappedAndReturns)
{
    // Braking by 1.0 a tick along the car's forward row (x): a push of 0.6 forward.
    const std::vector<double> velocities = {10.0, 9.0, 8.0, 8.0, 8.0, 8.0};
    const std::vector<double> lengths = {0.059, 0.1, 0.1, 0.093, 0.086, 0.079};
    HeadMotion_Reset(&head);
    gaCarBody[0].Velocity = {Fx(11.0), 0, 0};
    HeadMotion_Update(&head, &gaCarBody[0], 0);
    for (size_t t = 0; t < velocities.size(); ++t)
    {
        gaCarBody[0].Velocity = {Fx(velocities[t]), 0, 0};
        HeadMotion_Update(&head, &gaCarBody[0], 0);
        const double dLength =
            std::sqrt(std::pow(head.Offset.x / 65536.0, 2) + std::pow(head.Offset.z / 65536.0, 2));
        EXPECT_NEAR(dLength, lengths[t], 0.002) << "tick " << t;
        EXPECT_GT(head.Offset.x, 0) << "the head goes forward as the car brakes";
        EXPECT_EQ(head.Position.x, head.Offset.x);
    }
    // A push below 0.01 (0.005 x 0.6) still lets it return; near 0 it snaps to 0.
    for (int t = 0; t < 20; ++t)
    {
        gaCarBody[0].Velocity.x = FfSub(gaCarBody[0].Velocity.x, Fx(0.005));
        HeadMotion_Update(&head, &gaCarBody[0], 0);
    }
    EXPECT_EQ(head.Offset.x, 0);
    EXPECT_EQ(head.Offset.z, 0);
}

// Entering the in-car view gives the driver the player's own colours; leaving it for the chase
// view takes the car's away and the interior back to the shared colour. The bonnet view gives
// the car its colour with the shared interior colour.
TEST_F(HeadCamTest, TheDirectorSetsTheDriversColoursOnEnteringAndLeavingTheView)
{
    UseDisc(true);
    LoadInterior(0);
    Cameras_Init();
    const HeadInterior& interior = gaHeadInterior[0];
    struct Step
    {
        int nType;
        int nInterior, nCar;
    };
    const Step steps[] = {{CAMERA_TYPE_IN_CAR, 1, 1},
                          {CAMERA_TYPE_CHASE_NEAR, 0, -1},
                          {CAMERA_TYPE_BONNET, 0, 1},
                          {CAMERA_TYPE_IN_CAR, 1, 1},
                          {CAMERA_TYPE_ROOF, 0, 1}};
    for (const Step& s : steps)
    {
        Cameras_SetMode(0, s.nType, FALSE);
        Cameras_Update(0);
        EXPECT_EQ(interior.nInteriorColour, s.nInterior) << "type " << s.nType;
        EXPECT_EQ(interior.nCarColour, s.nCar) << "type " << s.nType;
    }
    // Leaving the in-car view also stops the wipers and puts the hand back.
    Cameras_SetMode(0, CAMERA_TYPE_IN_CAR, FALSE);
    EXPECT_TRUE(interior.boWipersRun);
    Cameras_SetMode(0, CAMERA_TYPE_CHASE_FAR, FALSE);
    EXPECT_FALSE(interior.boWipersRun);
    EXPECT_EQ(interior.nHandState, HAND_ON_WHEEL);
}

// Missing interior files leave the actors null and the log says so; the in-car view still
// places the eye, and the wheel, arms and wipers of that player are left alone. A player missing
// only the dashboard is skipped the same way.
TEST_F(HeadCamTest, MissingInteriorFilesLeaveTheActorsNullAndTheUpdatesSkipThePlayer)
{
    UseDisc(false);
    std::string log = LoadInterior(3);
    const HeadInterior& interior = gaHeadInterior[0];
    for (DK_ACTOR* pActor : {interior.paDashboard, interior.paWheel, interior.paLeftArm,
                             interior.paRightArm, interior.paWiperRight, interior.paWiperLeft})
        EXPECT_EQ(pActor, nullptr);
    for (const char* pszLine :
         {"nPlayer : 0  RightArm[nPlayer] : 0", "nPlayer : 0  LeftArm[nPlayer] : 0",
          "Failed to load WiperRight", "Failed to load WiperLeft", "Completed Initialise Head"})
        EXPECT_NE(log.find(pszLine), std::string::npos) << pszLine;
    EXPECT_EQ(log.find("Dashboard loaded"), std::string::npos);

    gaCarMechanics[0].SteerAngle = 300;
    gaCarMechanics[0].InputHandbrake = 1;
    CameraView view{};
    HeadCam_Start(&view, 3);
    for (int t = 0; t < 5; ++t)
        HeadCam_Update(&view, FALSE);
    EXPECT_EQ(interior.nWheelAngle, 0);
    EXPECT_EQ(interior.nHandState, HAND_ON_WHEEL);
    EXPECT_EQ(view.View.m[3][1], Fx(0.5)) << "the eye is placed all the same";

    // Everything but the dashboard: still skipped.
    UseDisc(true);
    HeadCam_ResetForTests();
    LoadInterior(3);
    gaHeadInterior[0].paDashboard = nullptr;
    HeadCam_Start(&view, 3);
    for (int t = 0; t < 5; ++t)
        HeadCam_Update(&view, FALSE);
    EXPECT_EQ(interior.nWheelAngle, 0);
    EXPECT_EQ(interior.nHandState, HAND_ON_WHEEL);
    // With it, the wheel turns and the hand leaves for the lever.
    HeadCam_ResetForTests();
    LoadInterior(3);
    HeadCam_Start(&view, 3);
    HeadCam_Update(&view, FALSE);
    HeadCam_Update(&view, FALSE);
    EXPECT_EQ(interior.nWheelAngle, 600);
    EXPECT_NE(interior.nHandState, HAND_ON_WHEEL);
}

// The dashboard turns about the column with the steering wheel, tick by tick, and the frame puts
// the turn on its actor: twice the front wheels' angle, plus their lead when the angle changes.
TEST_F(HeadCamTest, TheDashboardTurnsWithTheWheel)
{
    UseDisc(true);
    LoadInterior(3);
    const HeadInterior& interior = gaHeadInterior[0];
    ASSERT_NE(interior.paDashboard, nullptr);
    CameraView view{};
    HeadCam_Start(&view, 3);
    struct Step
    {
        int nSteer;
        int16_t nWheel;
    } const steps[] = {{0, 0},       {300, 1050}, {300, 600}, {-200, -1150},
                       {-200, -400}, {0, 300},    {0, 0}};
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.nSteer);
        gaCarMechanics[0].SteerAngle = static_cast<int16_t>(step.nSteer);
        HeadCam_Update(&view, FALSE);
        ASSERT_EQ(interior.nWheelAngle, step.nWheel);
        HeadCam_PlaceForFrame();
        // Turned about its own x row (the column) by the wheel's angle: x stays, y and z turn.
        const DK_MATRIX& m = interior.paDashboard->Local;
        const double a = step.nWheel * 2.0 * M_PI / 4096.0;
        EXPECT_NEAR(m.m[0][0] / 65536.0, 1.0, 0.002);
        EXPECT_NEAR(m.m[0][1] / 65536.0, 0.0, 0.002);
        EXPECT_NEAR(m.m[0][2] / 65536.0, 0.0, 0.002);
        EXPECT_NEAR(m.m[1][1] / 65536.0, std::cos(a), 0.002);
        EXPECT_NEAR(std::abs(m.m[1][2] / 65536.0), std::abs(std::sin(a)), 0.002);
        EXPECT_NEAR(m.m[2][2] / 65536.0, std::cos(a), 0.002);
    }
}

// The car data's destructor forgets the interior, whose models go with the heaps.
TEST_F(HeadCamTest, FreeingTheCarDataForgetsTheInterior)
{
    UseDisc(true);
    LoadInterior(0);
    ASSERT_NE(gaHeadInterior[0].paWheel, nullptr);
    Startup_FreeCarData();
    EXPECT_EQ(gaHeadInterior[0].paWheel, nullptr);
    EXPECT_EQ(gaHeadInterior[0].paWiperLeft, nullptr);
}

} // namespace
