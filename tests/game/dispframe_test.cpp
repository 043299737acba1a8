// The frames of the running states on the data kit's demo stage, loaded on a 320 x 240 display:
// the viewports by state and players, a frame during the second turn's set-up, the fade layer,
// the start's lights and run-in through the real start sequence, the finish display leaving the
// race's end to the tick, the scene drawn through the player's camera, a track camera's line
// crossed by the ticks on the timer thread beside the frames, and the recorders' size.
#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/pc/3d/3dinit.h"
#include "engine/pc/3d/cameras.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/3d/dk_tblk.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/dk_qtime.h"
#include "engine/pc/core/dk_timer.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_pal.h"
#include "game/data/gamedata.h"
#include "game/hud/endstage.h"
#include "game/hud/gamefade.h"
#include "game/hud/osd.h"
#include "game/race/cameras.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/loading.h"
#include "game/race/netplay.h"
#include "game/race/pertick.h"
#include "game/race/replay.h"
#include "game/race/startup.h"
#include "game/race/superspecial.h"
#include "game/vehicle/trigger.h"
#include "platform/reg/reg.h"
#include "tests/game/car_fixture.h"
#include "tools/bench/stage_frame.h"
#include "tests/support/demo_install.h"
#include "tools/datakit/install.h"

namespace
{
namespace fs = std::filesystem;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

class DisplayTest : public CarTest
{
protected:
    void SetUp() override
    {
        CarTest::SetUp();
        output += CaptureOutput([&] { InstallDemoCopy(env.Root()); });
        RegReload();
        Cameras_ResetForTests();
        Disp_ResetForTests();
        gboStageInitialised = FALSE;
        gboGameDisplayReady = FALSE;
        stage::DisplayOptions options;
        options.width = kWidth;
        options.height = kHeight;
        std::string problem;
        output += CaptureOutput([&] { ASSERT_TRUE(stage::PrepareDisplay(options, &problem)); });
        RegisterTestEntries();
        DkSetHardDrivePath((fs::path(env.DriveC()) / "Dezor").string().c_str());
        gaTestGameData[GD_CAR_RESOLUTION] = 1;
        gaTestGameData[GD_SCREEN_SIZE] = 0;
        output += CaptureOutput([] { DispInitStage(); });
        ASSERT_TRUE(gboStageInitialised) << output;
        // The race ticks time their parts, as the program's start-up lets them.
        QuickTime_Init();
        // The set-up's own reports (the heaps made again) are not the frames'.
        output.clear();
    }
    void TearDown() override
    {
        // No fade carried into the next test.
        DkStopAllWipes();
        Disp_ResetForTests();
        DkSetHardwareType(0);
        output += CaptureOutput([] { stage::CloseDisplay(); });
        DkResetDataPathsForTests();
        CarTest::TearDown();
    }
    // One frame of the state as the display draws it: the snapshot, then the frame.
    DispFrameRecord Frame(int nState, BOOL boStartLights = FALSE)
    {
        GameHandler_SetStateForTests(nState);
        Disp_TakeFrameSnapshot(0);
        output += CaptureOutput([&] { Disp_RenderFrame(FALSE, FALSE, boStartLights); });
        return Disp_GetFrameRecordForTests();
    }
    std::string output;
};

bool SameRect(const DK_RECT& a, const DK_RECT& b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// Two players race and pause in two viewports, stacked or side by side; every other state, one
// player and the school draw one full-screen viewport.
TEST_F(DisplayTest, TheViewportsFollowTheStateAndThePlayers)
{
    const DK_RECT whole = {0, 0, kWidth, kHeight};
    const DK_RECT top = {0, 0, kWidth, kHeight / 2}, bottom = {0, kHeight / 2, kWidth, kHeight / 2};
    const DK_RECT left = {0, 0, kWidth / 2, kHeight}, right = {kWidth / 2, 0, kWidth / 2, kHeight};
    struct Case
    {
        const char* what;
        int nState, nPlayers;
        BOOL boSchool, boStacked;
        int nViews;
        DK_RECT first, second;
    };
    const Case cases[] = {
        {"one player's race", GAME_STATE_RACE, 1, FALSE, FALSE, 1, whole, {}},
        {"two players' race, stacked", GAME_STATE_RACE, 2, FALSE, TRUE, 2, top, bottom},
        {"two players' race, side by side", GAME_STATE_RACE, 2, FALSE, FALSE, 2, left, right},
        {"two players' pause", GAME_STATE_PAUSE, 2, FALSE, TRUE, 2, top, bottom},
        {"two players' end of stage", GAME_STATE_END_STAGE, 2, FALSE, TRUE, 1, whole, {}},
        {"two players' podium", GAME_STATE_REPLAY, 2, FALSE, TRUE, 1, whole, {}},
        {"the school's race", GAME_STATE_RACE, 2, TRUE, TRUE, 1, whole, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        gNumberOfPlayers = c.nPlayers;
        gboTestRallySchool = c.boSchool;
        gboSplitHorizontal = c.boStacked;
        const DispFrameRecord r = Frame(c.nState);
        ASSERT_TRUE(r.boDrawn);
        EXPECT_EQ(r.nViewports, c.nViews);
        EXPECT_TRUE(SameRect(r.aViewports[0], c.first));
        if (c.nViews == 2)
        {
            EXPECT_TRUE(SameRect(r.aViewports[1], c.second));
        }
    }
    gboTestRallySchool = FALSE;
    EXPECT_EQ(CountReports(output), 0) << output;
}

// While the second player's turn is set up a frame draws nothing and counts no frame.
TEST_F(DisplayTest, AFrameDuringTheSecondTurnsSetUpDrawsNothing)
{
    const int32_t nFrames = Disp_GetFrameCount();
    gboTurnSwitch = TRUE;
    EXPECT_FALSE(Frame(GAME_STATE_RACE).boDrawn);
    EXPECT_EQ(Disp_GetFrameCount(), nFrames);
    // The race's display clears the flag: its frame is drawn.
    GameHandler_SetStateForTests(GAME_STATE_RACE);
    output += CaptureOutput([] { DispRace(); });
    EXPECT_FALSE(gboTurnSwitch.load());
    EXPECT_TRUE(Disp_GetFrameRecordForTests().boDrawn);
    EXPECT_EQ(Disp_GetFrameCount(), nFrames + 1);
}

// The stage's load starts the race's fade in and runs it out, however long it is: the race's
// first frame draws no fade layer and the fade's level is full.
TEST_F(DisplayTest, TheStageLoadsFadeHasEndedByTheFirstFrame)
{
    EXPECT_TRUE(GameFade_IsDone());
    EXPECT_EQ(Frame(GAME_STATE_RACE).nFadeAlpha, -1);
    EXPECT_EQ(GameFade_Step(), ONE);
}

// While a fade runs each frame steps it and covers the screen in black at
// 255 - (level x 255 >> 16); the frame that ends it draws the end level, the next none; hardware
// type 6 draws no fade layer but still steps the fade.
TEST_F(DisplayTest, TheFadeLayersAlphaFollowsTheFadesLevel)
{
    struct Case
    {
        const char* what;
        void (*start)(int32_t);
        int nFrames;
        int nHardware;
        std::vector<int> alphas;
    } const cases[] = {
        {"in over 4 frames", GameFade_In, 4, 0, {255, 192, 128, 0, -1}},
        {"out over 2 frames", GameFade_Out, 2, 0, {0, 255, -1}},
        {"in on type 6", GameFade_In, 2, 6, {-1, -1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DkSetHardwareType(c.nHardware);
        c.start(c.nFrames);
        for (size_t f = 0; f < c.alphas.size(); ++f)
            EXPECT_EQ(Frame(GAME_STATE_RACE).nFadeAlpha, c.alphas[f]) << "frame " << f;
        EXPECT_TRUE(GameFade_IsDone());
    }
}

// At the end of the stage the tick waits for the fade while the frame steps it: a fade of 12
// frames takes 12 passes of a tick and a frame, however the two interleave.
TEST_F(DisplayTest, TheEndOfTheStagesFadeRunsOneStepAFrame)
{
    output += CaptureOutput([] { EndStage_ResetForTests(); });
    GameFade_Out(12);
    int nPasses = 0;
    while (!GameFade_IsDone() && nPasses < 100)
    {
        GameHandler_SetStateForTests(GAME_STATE_END_STAGE);
        int nNext = 0;
        output += CaptureOutput([&] { nNext = GameState_EndStage(); });
        ASSERT_EQ(nNext, GAME_STATE_END_STAGE) << output;
        Frame(GAME_STATE_END_STAGE);
        ++nPasses;
    }
    EXPECT_EQ(nPasses, 12);
    // Ticks alone leave a running fade where it is.
    GameFade_Out(12);
    GameFade_Step();
    for (int n = 0; n < 20; ++n)
    {
        GameHandler_SetStateForTests(GAME_STATE_END_STAGE);
        output += CaptureOutput([] { GameState_EndStage(); });
    }
    EXPECT_FALSE(GameFade_IsDone());
    int nFrames = 0;
    for (; !GameFade_IsDone() && nFrames < 100; ++nFrames)
        Frame(GAME_STATE_END_STAGE);
    EXPECT_EQ(nFrames, 11);
    output += CaptureOutput([] { EndStage_ResetForTests(); });
}

// The start through the game flow's ticks: nothing in the intro, the wait, then each light
// fading and shrinking from 0.6 of the width as its ticks run out, then the run-in's light
// growing to 0.8 of the width as it fades, every 20 ticks.
TEST_F(DisplayTest, TheStartLightsFollowTheLightAndRunInCounters)
{
    GameHandler_SetStateForTests(GAME_STATE_RACE);
    gboFirstFrameDrawn = TRUE;
    InitPlayerStart(0);
    int nLightFrames = 0, nRunInFrames = 0, nWaitFrames = 0;
    for (int nTick = 0; nTick < 200; ++nTick)
    {
        output += CaptureOutput([] { GameState_Race(); });
        const DispFrameRecord r = Frame(GAME_STATE_RACE, TRUE);
        const DISP_FRAME_SNAPSHOT& fr = gDispFrame;
        SCOPED_TRACE(::testing::Message() << "tick " << nTick << " phase " << r.nStartPhase);
        if (r.nStartPhase == DISP_START_WAIT)
            ++nWaitFrames;
        else if (r.nStartPhase == DISP_START_LIGHTS)
        {
            ++nLightFrames;
            const double t = static_cast<double>(fr.anLightTicks[0]) / fr.nStepTicks;
            EXPECT_NEAR(r.nLightAlpha, t * 255 + 1, 1.0);
            EXPECT_NEAR(r.lightRect.w, t * 0.6 * kWidth, 1.0);
            EXPECT_NEAR(r.lightRect.h, t * kHeight, 1.0);
            EXPECT_NEAR(r.lightRect.x + r.lightRect.w / 2.0, kWidth / 2.0, 1.0);
            EXPECT_NEAR(r.lightRect.y + r.lightRect.h / 2.0, kHeight / 2.0, 1.0);
            EXPECT_EQ(r.nLightSource, fr.anLightsLeft[0] - 1);
        }
        else if (r.nStartPhase == DISP_START_RUN_IN)
        {
            ++nRunInFrames;
            const double t = (20 - fr.anRunIn[0] % 20) / 20.0;
            EXPECT_NEAR(r.nLightAlpha, 255 - t * 255, 1.0);
            EXPECT_NEAR(r.lightRect.w, t * 0.8 * kWidth, 1.0);
            EXPECT_NEAR(r.lightRect.h, t * kHeight, 1.0);
            EXPECT_NEAR(r.lightRect.x + r.lightRect.w / 2.0, kWidth / 2.0, 1.0);
        }
    }
    // 3 s of waiting at 25 ticks a second, five lights of 20 ticks (the first tick of each
    // light drawn with its ticks already counted), then the run-in.
    EXPECT_GE(nWaitFrames, 75);
    EXPECT_GE(nLightFrames, 95);
    EXPECT_GT(nRunInFrames, 10);
    EXPECT_EQ(CountReports(output), 0) << output;
}

// The start's wait says what this machine knows: alone, to get ready; in a network race the
// host says that every player is ready only once each is, and a guest, which only ever hears
// that the start has come, that the players are awaited, before the host has answered its
// ready as after.
TEST_F(DisplayTest, TheStartWaitsTextSaysWhatTheMachineKnows)
{
    GameHandler_SetStateForTests(GAME_STATE_RACE);
    gboFirstFrameDrawn = TRUE;
    InitPlayerStart(0);
    for (int n = 0; n < 5 && Frame(GAME_STATE_RACE, TRUE).nStartPhase != DISP_START_WAIT; ++n)
        output += CaptureOutput([] { GameState_Race(); });
    ASSERT_EQ(Frame(GAME_STATE_RACE, TRUE).nStartPhase, DISP_START_WAIT);
    struct Case
    {
        const char* what;
        BOOL boNetwork, boHost, boAwaitingAnswer;
        int nRemoteReady; // the one remote player's ready mark, -1 none in the race
        int nText;
    } const cases[] = {
        {"alone", FALSE, FALSE, FALSE, -1, 45},
        {"a guest before the host has answered its ready", TRUE, FALSE, TRUE, -1, 308},
        {"a guest after it", TRUE, FALSE, FALSE, -1, 308},
        {"the host, a guest not ready", TRUE, TRUE, FALSE, 0, 308},
        {"the host, every guest ready", TRUE, TRUE, FALSE, 1, 302},
    };
    uint8_t* pRemote = GameData_GetRemotePlayerForWrite(0);
    ASSERT_NE(pRemote, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        gboNetworkGame = c.boNetwork;
        gboSessionHost = c.boHost;
        NetPlay_GetRaceStateForTests().boWaitingForAck = c.boAwaitingAnswer;
        pRemote[PI_IN_GAME] = c.nRemoteReady >= 0 ? 1 : 0;
        gaNetRemoteCar[0].boReady = c.nRemoteReady > 0 ? TRUE : FALSE;
        const DispFrameRecord r = Frame(GAME_STATE_RACE, TRUE);
        ASSERT_EQ(r.nStartPhase, DISP_START_WAIT);
        EXPECT_EQ(r.nWaitText, c.nText);
    }
    pRemote[PI_IN_GAME] = 0;
    gboNetworkGame = FALSE;
    gboSessionHost = FALSE;
    NetPlay_ResetForTests();
}

// A finished player gets the finish display, a player still driving none. The frame that sees
// the after-finish hold run out leaves the race to the tick: what tick ends it must not hang on
// when a frame comes.
TEST_F(DisplayTest, TheFinishDisplayLeavesTheRacesEndToTheTick)
{
    struct Case
    {
        BOOL boFinished;
        int32_t nHold;
        int nCalls;
        BOOL boOver;
    } const cases[] = {{FALSE, 0, 0, FALSE}, {TRUE, 5, 1, FALSE}, {TRUE, 0, 1, FALSE}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.boFinished << " hold " << c.nHold);
        output += CaptureOutput([] { Osd_ResetState(); });
        GameHandler_SetFinishedForTests(0, c.boFinished);
        gaStartHold[0] = c.nHold;
        EXPECT_EQ(Frame(GAME_STATE_RACE).nFinishCalls, c.nCalls);
        EXPECT_EQ(gboRaceFinished, c.boOver);
    }
}

// On a super special stage the frames after a finish draw no finish display and end nothing,
// however many they are: the tick counts the stage's end.
TEST_F(DisplayTest, ASuperSpecialFinishIsLeftToTheTick)
{
    SuperSpecial_SetForTests(TRUE);
    GameHandler_SetFinishedForTests(0, TRUE);
    gboEndOfStage = FALSE;
    gaStartHold[0] = gaStartHold[1] = START_HOLD_TICKS;
    for (int n = 0; n < 2 * START_HOLD_TICKS; ++n)
    {
        EXPECT_EQ(Frame(GAME_STATE_RACE).nFinishCalls, 0);
        ASSERT_FALSE(gboEndOfStage) << "frame " << n;
    }
    EXPECT_EQ(gaStartHold[0], START_HOLD_TICKS);
    GameHandler_SetFinishedForTests(0, FALSE);
    SuperSpecial_SetForTests(FALSE);
}

// The race's frame blends, then draws the stage through player 0's camera, which follows its car.
TEST_F(DisplayTest, TheRaceIsDrawnThroughThePlayersCamera)
{
    ASSERT_NE(gapPlayerCamera[0], nullptr);
    GameHandler_SetStateForTests(GAME_STATE_RACE);
    output += CaptureOutput(
        []
        {
            UpdateMechanics();
            UpdateMechanics();
            DispRace();
        });
    EXPECT_EQ(CountReports(output), 0) << output;
    EXPECT_EQ(Disp_GetFrameRecordForTests().nRenders, 1);
    EXPECT_EQ(gpRenderCameraActor, gapPlayerCamera[0]);
    EXPECT_TRUE(gboFirstFrameDrawn.load());
    // The near chase camera stands 6.0 behind and 1.5 above the car.
    const DK_MATRIX& camera = gapPlayerCamera[0]->World;
    const DK_MATRIX& car = gaCarBody[0].paCar->World;
    double d2 = 0;
    for (int k = 0; k < 3; ++k)
        d2 += std::pow((camera.m[3][k] - car.m[3][k]) / 65536.0, 2);
    EXPECT_NEAR(std::sqrt(d2), std::sqrt(6.0 * 6.0 + 1.5 * 1.5), 0.05);
}

// The projection of a view: its scales from the field-of-view value and the screen's shape,
// the split screen's halves, mirror mode's flipped x and culling order, the far plane nearer
// while the director films, and the track drawer's near objects from value C.
TEST_F(DisplayTest, TheProjectionFollowsTheViewAndTheScreen)
{
    struct Case
    {
        const char* what;
        int nPlayers;
        BOOL boStacked;
        int nState;
        uint8_t uOption37;
        BOOL boDirector;
        double dScaleX, dScaleY;
    };
    const double x = 1.14 * 2.46 * 0.625 * kWidth / kHeight, y = 2.73 * 2.46 * 0.625;
    const Case cases[] = {
        {"one player", 1, FALSE, GAME_STATE_RACE, 0, FALSE, x, y},
        {"two stacked", 2, TRUE, GAME_STATE_RACE, 0, FALSE, x, 4 * y},
        {"two side by side", 2, FALSE, GAME_STATE_RACE, 0, FALSE, 2 * x, y / 2},
        {"two at the end of the stage", 2, FALSE, GAME_STATE_END_STAGE, 0, TRUE, x, y},
        {"two leaving", 2, TRUE, GAME_STATE_LEAVE_GAME, 0, TRUE, x, y},
        {"mirror mode", 1, FALSE, GAME_STATE_RACE, 0x20, FALSE, -x, y},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        gNumberOfPlayers = c.nPlayers;
        gboSplitHorizontal = c.boStacked;
        gaTestGameData[37] = c.uOption37;
        GameHandler_SetStateForTests(c.nState);
        gaCameraFrameView[0] = {ONE, 7 * ONE, 40960, c.boDirector};
        Cameras_GetFieldOfView(0);
        EXPECT_NEAR(d3d->Projection.m[0][0] / 65536.0, c.dScaleX / 2, 0.002);
        EXPECT_NEAR(d3d->Projection.m[1][1] / 65536.0, c.dScaleY / 2, 0.002);
        EXPECT_EQ(d3d->anRenderStateCache[DKRS_CULLMODE], c.uOption37 ? 2 : 3);
        EXPECT_NEAR(gxTrackClipDistance / 65536.0,
                    gxHorizonDistance / 65536.0 * (c.boDirector ? 0.8 : 1.0), 0.01);
        EXPECT_TRUE(gboBlendNearObjects);
        EXPECT_EQ(gxNearObjectDistance, 7 * ONE);
    }
    gaCameraFrameView[0].xTrackDraw = 0;
    Cameras_GetFieldOfView(0);
    EXPECT_FALSE(gboBlendNearObjects);
    gaTestGameData[37] = 0;
    gNumberOfPlayers = 1;
    gboSplitHorizontal = FALSE;
}

// A frame draws to the object clip and horizon distances its snapshot took, scaled by the
// detail level then in force: a track camera's switch or a detail changed by the tick after the
// snapshot (on the timer thread, while this frame draws) reaches the frames with the next one.
TEST_F(DisplayTest, TheFrameDrawsToTheDistancesItsSnapshotTook)
{
    const auto fixed = [](int n) { return static_cast<int32_t>(n * 65536); };
    gaTestGameData[GD_OBJECT_PRIORITY] = 3;
    Disp_TakeFrameSnapshot(0);
    // Detail 2 draws the distances as they are.
    gxLoadedObjectClipDistance = fixed(120);
    gxLoadedHorizonDistance = fixed(80);
    gaTestGameData[GD_OBJECT_PRIORITY] = 2;
    Disp_TakeFrameSnapshot(0);
    gxLoadedObjectClipDistance = gxLoadedHorizonDistance = fixed(50);
    gaTestGameData[GD_OBJECT_PRIORITY] = 0;
    Cameras_GetFieldOfView(0);
    EXPECT_EQ(gxObjectClipDistance, fixed(120));
    EXPECT_EQ(gxHorizonDistance, fixed(80));
    // The next snapshot brings both; detail 0 draws half as far.
    Disp_TakeFrameSnapshot(0);
    Cameras_GetFieldOfView(0);
    EXPECT_EQ(gxObjectClipDistance, fixed(25));
    EXPECT_EQ(gxHorizonDistance, fixed(25));
}

// A track camera's line crossed on the tick (the timer thread) changes the distances the scene is
// drawn to while this thread draws the race: the frames take them with their snapshot, inside the
// critical section, never from the tick's values as they draw (under ThreadSanitizer no access of
// the two threads races), and the frame after the ticks draws to the line's distances.
std::atomic<int> gnCameraLineTicks{0};
constexpr int kCameraLineTicks = 40;

int CameraLineTick()
{
    if (gnCameraLineTicks >= kCameraLineTicks)
        return 0;
    UpdateMechanics();
    ++gnCameraLineTicks;
    return 0;
}

TEST_F(DisplayTest, ATrackCamerasLineCrossedOnTheTickReachesTheFramesThroughTheirSnapshot)
{
    // The first camera set's line (50.0) across the road, and the car put across its middle, half
    // a unit on the side its normal faces, which a car crosses from.
    const TrackTrigger* pLine = nullptr;
    for (int32_t i = 0; i < gnNumWallLines && pLine == nullptr; ++i)
        if (gpWallLines[i].uType == TRIGGER_FIRST_CAMERA_SET)
            pLine = &gpWallLines[i];
    ASSERT_NE(pLine, nullptr);
    const DK_VECTOR at = {pLine->ax / 2 + pLine->bx / 2 + pLine->nx / 2,
                          pLine->ay / 2 + pLine->by / 2 + ONE / 2,
                          pLine->az / 2 + pLine->bz / 2 + pLine->nz / 2};
    CarBody& body = gaCarBody[0];
    ASSERT_NE(body.paBodyDummy, nullptr);
    DkSetActorPosition(body.paBodyDummy, &at);
    output += CaptureOutput(
        [&]
        {
            ASSERT_TRUE(
                InitialiseCar(&body, &gaCarMechanics[0], body.paBodyDummy, body.nCarType, &at, 0));
        });
    // Detail 2 draws the distances as they are; the stage's own are farther than the line's.
    gaTestGameData[GD_OBJECT_PRIORITY] = 2;
    ASSERT_GT(gxStageObjectClipDistance, gaTrackCameraClip[0]);
    ASSERT_GT(gxStageHorizonDistance, gaTrackCameraClip[0]);
    GameHandler_SetStateForTests(GAME_STATE_RACE);
    gnCameraLineTicks = 0;
    gnTrackCameraClipSel = 0;
    ASSERT_TRUE(DkStartTimerProcedure(5, CameraLineTick, 200));
    int nFrames = 0;
    // Not captured: a report of ThreadSanitizer's goes to standard error.
    for (int nAfter = 0; nAfter < 2;)
    {
        if (gnCameraLineTicks >= kCameraLineTicks)
            ++nAfter;
        DispRace();
        ++nFrames;
    }
    DkStopTimerProcedure();
    EXPECT_GT(nFrames, 0);
    EXPECT_EQ(gnTrackCameraClipSel, gaTrackCameraClip[0]) << "the car crossed the line";
    EXPECT_EQ(gxObjectClipDistance, gaTrackCameraClip[0]);
    EXPECT_EQ(gxHorizonDistance, gaTrackCameraClip[0]);
}

// The view's value B is the near plane: the driver's seat and the bonnet (0.1) draw what lies a
// few centimetres from the eye, the views outside the car (1.0) keep the plane a metre away.
// A view without the value keeps the plane it had.
TEST_F(DisplayTest, TheNearPlaneIsTheViewsValueB)
{
    const struct
    {
        const char* what;
        int32_t xValueB;
        double dNear;
    } cases[] = {
        {"the driver's seat", 6553, 0.1},
        {"a chase view", ONE, 1.0},
        {"half way through a blend", (ONE + 6553) / 2, 0.55},
        {"no value", 0, 0.55},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        gaCameraFrameView[0] = {c.xValueB, 0, 40960, FALSE};
        Cameras_GetFieldOfView(0);
        // The projection's depth rows: q = far / (far - near) and -near x q.
        const double q = d3d->Projection.m[2][2] / 65536.0;
        const double dNear = -(d3d->Projection.m[3][2] / 65536.0) / q;
        EXPECT_NEAR(dNear, c.dNear, 0.002);
    }
    gaCameraFrameView[0] = {ONE, 0, 40960, FALSE};
    Cameras_GetFieldOfView(0);
}

// The result fonts come from the folder of the screen's size; the title font of the 800-wide
// screen is the 640x480 one (the data has no 800x600 title), taller than the 320-wide one. (The
// stage's font table has room for two more loads.)
TEST_F(DisplayTest, TheTitleFontOfTheWidestScreenIsThe640x480One)
{
    const int nWidth = d2d->nWidth;
    int32_t anTitleHeight[2] = {};
    const int anWidths[2] = {800, 320};
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(anWidths[i]);
        d2d->nWidth = anWidths[i];
        output += CaptureOutput([] { LoadResultFonts(); });
        ASSERT_NE(gpTitleFont, nullptr) << output;
        EXPECT_NE(gpResultFont, nullptr);
        EXPECT_NE(gpResultGrFont, nullptr);
        anTitleHeight[i] = gpTitleFont->nHeight;
    }
    d2d->nWidth = nWidth;
    EXPECT_EQ(CountReports(output), 0) << output;
    EXPECT_GT(anTitleHeight[0], anTitleHeight[1]);
}

// The recorders hold 7,500 frames, 15,000 at 50 ticks a second, one for each player.
TEST_F(DisplayTest, TheRecordersHoldFiveMinutesOfTicks)
{
    for (const auto& [boFifty, nFrames] : {std::pair{FALSE, 7500}, std::pair{TRUE, 15000}})
    {
        gbo50HzMode = boFifty;
        gNumberOfPlayers = 2;
        Replay_Destructor();
        Disp_AllocReplayStates();
        for (int p = 0; p < 2; ++p)
        {
            ASSERT_NE(gapRecorders[p], nullptr);
            EXPECT_EQ(Replay_GetHalf(gapRecorders[p], REPLAY_SCENES), 1);
            EXPECT_EQ(Replay_GetHalf(gapRecorders[p], REPLAY_FRAMES), nFrames);
        }
        EXPECT_EQ(gapRecorders[2], nullptr);
        Replay_Destructor();
    }
    gbo50HzMode = FALSE;
}

} // namespace
