// The developer's free camera: the mode's keys, the eye and aim moved by the controller's
// directions and the fly keys, the view switch, the effects bit and the screen shots; the
// frame's viewports for one and two players, what it draws through which camera, and the
// critical section held only while the tick's words are copied.
#include "game/race/snapshot.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/common/dk_actor.h"
#include "engine/include/dk_ff.h"
#include "engine/pc/3d/cameras.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/input/dk_input.h"
#include "game/data/gamedata.h"
#include "game/race/cameras.h"
#include "game/race/gameflow.h"
#include "game/vehicle/carmodel.h"
#include "platform/win/win_internal.h"
#include "tests/game/race_fixture.h"
#include "tools/bench/stage_frame.h"

namespace
{
namespace fs = std::filesystem;

constexpr int kVkSpace = 0x20;
constexpr int kVkKeypadStar = 0x6A;
constexpr int kVkKeypadSlash = 0x6F;

const int32_t kStep = Fixed(0.1);

DK_VECTOR Vec(double x, double y, double z)
{
    return {Fixed(x), Fixed(y), Fixed(z)};
}

DK_VECTOR Position(const DK_MATRIX& m)
{
    return {m.m[3][0], m.m[3][1], m.m[3][2]};
}

double Distance(const DK_VECTOR& a, const DK_VECTOR& b)
{
    const double dx = Units(a.x - b.x), dy = Units(a.y - b.y), dz = Units(a.z - b.z);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

::testing::AssertionResult Near(const DK_VECTOR& a, const DK_VECTOR& b, int32_t nSlack = 0)
{
    if (std::abs(a.x - b.x) <= nSlack && std::abs(a.y - b.y) <= nSlack &&
        std::abs(a.z - b.z) <= nSlack)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs ("
                                         << b.x << ", " << b.y << ", " << b.z << ")";
}

class SnapshotTest : public RaceTest
{
protected:
    void SetUp() override
    {
        RaceTest::SetUp();
        Snapshot_ResetForTests();
        WinKeysReset();
        for (DK_CONTROLLER& c : gaControllers)
            c = DK_CONTROLLER{};
        gNumberOfPlayers = 1;
        gaCarBody[0].Position = Vec(10.0, 2.0, -30.0);
        gaCarBody[1].Position = Vec(-5.0, 1.0, 7.0);
    }
    void TearDown() override
    {
        WinKeysReset();
        for (DK_CONTROLLER& c : gaControllers)
            c = DK_CONTROLLER{};
        for (CarBody& b : gaCarBody)
            b.Position = {};
        gNumberOfPlayers = 1;
        Snapshot_ResetForTests();
        RaceTest::TearDown();
    }
    // One tick with the keys held (and let go after it).
    static void Tick(std::initializer_list<int> keys = {})
    {
        for (int k : keys)
            WinKeyEvent(k, TRUE);
        Snapshot_Update();
        for (int k : keys)
            WinKeyEvent(k, FALSE);
    }
    static SnapshotStateForTests State() { return Snapshot_GetStateForTests(); }
};

// Keypad / puts each player's eye 8.0 along x and 4.0 above the car and aims it at the car;
// keypad * ends the mode. Either key in the state it leads to does nothing.
TEST_F(SnapshotTest, KeypadSlashSwitchesOnAtTheCarsAndKeypadStarOff)
{
    gNumberOfPlayers = 2;
    TakeLog();
    Tick({kVkKeypadStar});
    EXPECT_FALSE(Snapshot_IsEnabled());
    Tick({kVkKeypadSlash});
    ASSERT_TRUE(Snapshot_IsEnabled());
    const SnapshotStateForTests s = State();
    EXPECT_TRUE(Near(s.aEye[0], Vec(18.0, 6.0, -30.0)));
    EXPECT_TRUE(Near(s.aAim[0], gaCarBody[0].Position));
    EXPECT_TRUE(Near(s.aEye[1], Vec(3.0, 5.0, 7.0)));
    EXPECT_TRUE(Near(s.aAim[1], gaCarBody[1].Position));
    // The view stands at the eye and looks down at the car: forward -(2, 1, 0) normalised.
    for (int p = 0; p < 2; ++p)
    {
        SCOPED_TRACE(p);
        EXPECT_TRUE(Near(Position(s.aView[p]), s.aEye[p]));
        EXPECT_NEAR(Units(s.aView[p].m[2][0]), -2.0 / std::sqrt(5.0), 1e-3);
        EXPECT_NEAR(Units(s.aView[p].m[2][1]), -1.0 / std::sqrt(5.0), 1e-3);
        EXPECT_EQ(s.aView[p].m[2][2], 0);
    }
    gaCarBody[0].Position = Vec(50.0, 0.0, 0.0);
    Tick({kVkKeypadSlash});
    EXPECT_TRUE(Near(State().aAim[0], Vec(10.0, 2.0, -30.0))) << "already on: nothing moves";
    Tick({kVkKeypadStar});
    EXPECT_FALSE(Snapshot_IsEnabled());
    EXPECT_EQ(TakeLog(), "snapshot mode enabled\r\nsnapshot mode disabled\r\n");
}

// The controller's direction bits move the eye by 0.1 a tick, or with the space bar held the
// aim point, five times as far with X held; each player by its own controller.
TEST_F(SnapshotTest, DirectionBitsMoveTheEyeOrWithSpaceTheAimPoint)
{
    struct Case
    {
        uint32_t uBits;
        BOOL boSpace, boFast;
        DK_VECTOR eyeSteps, aimSteps; // in steps along x, y and z
    };
    const Case cases[] = {
        {1u << 0, FALSE, FALSE, {0, 0, 1}, {}},
        {1u << 1, FALSE, FALSE, {0, 0, -1}, {}},
        {1u << 2, FALSE, FALSE, {-1, 0, 0}, {}},
        {1u << 3, FALSE, FALSE, {1, 0, 0}, {}},
        {1u << 13, FALSE, FALSE, {0, 1, 0}, {}},
        {1u << 12, FALSE, FALSE, {0, -1, 0}, {}},
        {(1u << 0) | (1u << 3) | (1u << 13), FALSE, FALSE, {1, 1, 1}, {}},
        {1u << 0, FALSE, TRUE, {0, 0, 5}, {}},
        {1u << 0, TRUE, FALSE, {}, {1, 0, 0}},
        {1u << 1, TRUE, FALSE, {}, {-1, 0, 0}},
        {1u << 2, TRUE, FALSE, {}, {0, 0, -1}},
        {1u << 3, TRUE, FALSE, {}, {0, 0, 1}},
        {1u << 13, TRUE, FALSE, {}, {0, 1, 0}},
        {1u << 12, TRUE, TRUE, {}, {0, -5, 0}},
        {1u << 6, FALSE, FALSE, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "bits " << c.uBits << " space " << c.boSpace << " fast " << c.boFast);
        Snapshot_ResetForTests();
        Tick({kVkKeypadSlash});
        const SnapshotStateForTests before = State();
        gaControllers[0].uHeld = c.uBits;
        std::vector<int> keys;
        if (c.boSpace)
            keys.push_back(kVkSpace);
        if (c.boFast)
            keys.push_back('X');
        for (int k : keys)
            WinKeyEvent(k, TRUE);
        Snapshot_Update();
        for (int k : keys)
            WinKeyEvent(k, FALSE);
        gaControllers[0].uHeld = 0;
        const SnapshotStateForTests after = State();
        const DK_VECTOR eye = {before.aEye[0].x + c.eyeSteps.x * kStep,
                               before.aEye[0].y + c.eyeSteps.y * kStep,
                               before.aEye[0].z + c.eyeSteps.z * kStep};
        const DK_VECTOR aim = {before.aAim[0].x + c.aimSteps.x * kStep,
                               before.aAim[0].y + c.aimSteps.y * kStep,
                               before.aAim[0].z + c.aimSteps.z * kStep};
        EXPECT_TRUE(Near(after.aEye[0], eye));
        EXPECT_TRUE(Near(after.aAim[0], aim));
        EXPECT_TRUE(Near(Position(after.aView[0]), eye)) << "the view follows the eye";
    }
    TakeLog();

    // Two players: the second's controller moves only the second's eye; with the mode off
    // nothing moves.
    Snapshot_ResetForTests();
    gNumberOfPlayers = 2;
    Tick({kVkKeypadSlash});
    const SnapshotStateForTests before = State();
    gaControllers[1].uHeld = 1u << 3;
    Tick();
    EXPECT_TRUE(Near(State().aEye[0], before.aEye[0]));
    EXPECT_TRUE(Near(State().aEye[1], Vec(3.1, 5.0, 7.0)));
    Tick({kVkKeypadStar});
    const SnapshotStateForTests off = State();
    Tick();
    EXPECT_TRUE(Near(State().aEye[1], off.aEye[1]));
}

// T and F fly the first player's eye along its view, toward and away from the aim point, and
// leave the rest of the tick's moves undone; R aims back at where the car is now.
TEST_F(SnapshotTest, TAndFFlyAlongTheViewAndRAimsBackAtTheCar)
{
    gNumberOfPlayers = 2;
    Tick({kVkKeypadSlash});
    const SnapshotStateForTests start = State();
    const double startDistance = Distance(start.aEye[0], start.aAim[0]);
    struct Case
    {
        int nKey;
        BOOL boFast;
        double change; // of the eye's distance from the aim point
    };
    const Case cases[] = {
        {'T', FALSE, -0.1}, {'F', FALSE, 0.1}, {'T', TRUE, -0.5}, {'F', TRUE, 0.5}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << static_cast<char>(c.nKey) << " fast " << c.boFast);
        const SnapshotStateForTests before = State();
        // The direction bits held with it move nothing.
        gaControllers[0].uHeld = gaControllers[1].uHeld = 1u << 13;
        if (c.boFast)
            Tick({c.nKey, 'X'});
        else
            Tick({c.nKey});
        gaControllers[0].uHeld = gaControllers[1].uHeld = 0;
        const SnapshotStateForTests after = State();
        EXPECT_NEAR(Distance(after.aEye[0], after.aAim[0]) -
                        Distance(before.aEye[0], before.aAim[0]),
                    c.change, 1e-3);
        EXPECT_EQ(after.aEye[0].z, before.aEye[0].z) << "along the view, which is level in z";
        EXPECT_TRUE(Near(after.aAim[0], before.aAim[0]));
        EXPECT_TRUE(Near(after.aEye[1], before.aEye[1])) << "only the first player's camera";
        EXPECT_TRUE(Near(Position(after.aView[0]), after.aEye[0]));
    }
    EXPECT_NEAR(Distance(State().aEye[0], State().aAim[0]), startDistance, 1e-3);

    WinKeyEvent(kVkSpace, TRUE);
    gaControllers[0].uHeld = 1u << 0;
    Tick();
    gaControllers[0].uHeld = 0;
    WinKeyEvent(kVkSpace, FALSE);
    ASSERT_FALSE(Near(State().aAim[0], gaCarBody[0].Position));
    gaCarBody[0].Position = Vec(11.0, 2.5, -31.0);
    gaCarBody[1].Position = Vec(-6.0, 1.0, 8.0);
    Tick({'R'});
    EXPECT_TRUE(Near(State().aAim[0], gaCarBody[0].Position));
    EXPECT_TRUE(Near(State().aAim[1], gaCarBody[1].Position));
}

// V flips the view switch once a press, in or out of the mode; the effects follow the first
// player's controller bit 6 tick by tick.
TEST_F(SnapshotTest, VFlipsTheViewSwitchAndBitSixSwitchesTheEffects)
{
    WinKeyEvent('V', TRUE);
    Tick();
    Tick();
    EXPECT_EQ(State().nViewSwitch, SNAPSHOT_VIEW_PLAYER) << "held, it flips once";
    WinKeyEvent('V', FALSE);
    Tick();
    Tick({'V'});
    EXPECT_EQ(State().nViewSwitch, SNAPSHOT_VIEW_FREE);

    struct Case
    {
        uint32_t uFirst, uSecond;
        BOOL boEffects;
    };
    const Case cases[] = {{1u << 6, 0, TRUE},
                          {0, 1u << 6, FALSE},
                          {1u << 5, 0, FALSE},
                          {0xFFFFFFFFu, 0, TRUE},
                          {0, 0, FALSE}};
    for (const Case& c : cases)
    {
        gaControllers[0].uHeld = c.uFirst;
        gaControllers[1].uHeld = c.uSecond;
        Tick();
        EXPECT_EQ(State().boEffects, c.boEffects) << c.uFirst << " " << c.uSecond;
    }
}

// What a frame calls, in order, with the section's state at each call.
struct Call
{
    std::string what;
    int nPlayer;
    DK_ACTOR* pCamera;
    DK_RECT rect;
    bool boSectionHeld;
};
std::vector<Call> gCalls;
bool gboFakeSectionHeld = false;
// Run by the fake section's entry and exit: a tick that ends just as the frame enters, and one
// deferred to the frame's exit.
void (*gpfnTickAtEnter)(void) = nullptr;
void (*gpfnTickAtExit)(void) = nullptr;

void Record(const char* what, int nPlayer = -1, DK_ACTOR* pCamera = nullptr,
            const DK_RECT& rect = {})
{
    gCalls.push_back({what, nPlayer, pCamera, rect, gboFakeSectionHeld || DkIsInCriticalSection()});
}

class SnapshotFrameTest : public SnapshotTest
{
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    void SetUp() override
    {
        SnapshotTest::SetUp();
        stage::DisplayOptions options;
        options.width = kWidth;
        options.height = kHeight;
        std::string problem;
        output +=
            CaptureOutput([&] { ASSERT_TRUE(stage::OpenDisplay(options, &problem)) << problem; });
        // The display's set-up registered its own entries; the race's come back.
        DK_ENTRIES entries{};
        GameData_UseRecordForTests(gaRaceGameData.data());
        entries.IsRallySchool = GameData_IsRallySchool;
        entries.GetGameType = [] { return gnRaceGameType; };
        DkRegisterEntries(&entries);
        hardDisk = fs::path(env.DriveC()) / "Dezor";
        fs::create_directories(hardDisk);
        DkSetHardDrivePath(hardDisk.string().c_str());
        output += CaptureOutput(
            [&]
            {
                world = DkCreateWorldActor();
                for (int p = 0; p < DK_PLAYER_CAMERAS; ++p)
                    gapPlayerCamera[p] = DkCreateCamera(nullptr, nullptr, nullptr, world);
            });
        // The display's set-up reports what it finds (heaps already made, no disc); the frames'
        // reports are counted from here.
        output.clear();
        SetUpCallees();
    }
    void TearDown() override
    {
        Snapshot_ResetForTests();
        gboSplitHorizontal = FALSE;
        for (DK_ACTOR*& pCamera : gapPlayerCamera)
            pCamera = nullptr;
        output += CaptureOutput([] { stage::CloseDisplay(); });
        DkResetDataPathsForTests();
        SnapshotTest::TearDown();
    }
    // Recorders in place of the drawing; the real section.
    static void SetUpCallees()
    {
        gCalls.clear();
        gboFakeSectionHeld = false;
        gpfnTickAtEnter = gpfnTickAtExit = nullptr;
        SnapshotCallees& c = Snapshot_Callees();
        c.DrawRaceOverlay = [](int p) { Record("overlay", p); };
        c.DrawEffects = [](DK_ACTOR* pCamera, int p) { Record("effects", p, pCamera); };
        c.Render3D =
            [](DK_ACTOR*, DK_ACTOR* pCamera, const DK_RECT* pRect, DK_ACTOR*, DK_ACTOR*, int nPass)
        {
            Record("render", nPass, pCamera, *pRect);
            return 1;
        };
        c.Present = [] { Record("present"); };
    }
    static void FakeSection()
    {
        SnapshotCallees& c = Snapshot_Callees();
        c.EnterCriticalSection = []
        {
            if (gpfnTickAtEnter != nullptr)
                gpfnTickAtEnter();
            gboFakeSectionHeld = true;
            Record("enter");
        };
        c.ExitCriticalSection = []
        {
            gboFakeSectionHeld = false;
            Record("exit");
            if (gpfnTickAtExit != nullptr)
                gpfnTickAtExit();
            return 0;
        };
    }
    void Frame()
    {
        output += CaptureOutput([] { Snapshot_Render(); });
    }
    DK_ACTOR* world = nullptr;
    fs::path hardDisk;
    std::string output;
};

bool SameRect(const DK_RECT& a, const DK_RECT& b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// One player fills the screen; two split it top and bottom or left and right. The free cameras
// (made by the first frame that needs them, at the eye) or the players' own show the world;
// the race overlay comes with the players' cameras for one player only, the effects with
// their bit; the frame is presented last.
TEST_F(SnapshotFrameTest, TheViewportsCamerasAndOverlaysFollowThePlayersAndSwitches)
{
    const DK_RECT whole = {0, 0, kWidth, kHeight};
    const DK_RECT top = {0, 0, kWidth, kHeight / 2}, bottom = {0, kHeight / 2, kWidth, kHeight / 2};
    const DK_RECT left = {0, 0, kWidth / 2, kHeight}, right = {kWidth / 2, 0, kWidth / 2, kHeight};
    struct Case
    {
        const char* what;
        int nPlayers;
        BOOL boStacked;
        int nViewSwitch;
        BOOL boEffects;
        DK_RECT first, second;
        int nOverlays;
    };
    const Case cases[] = {
        {"one player, free camera", 1, FALSE, SNAPSHOT_VIEW_FREE, FALSE, whole, {}, 0},
        {"one player, own camera", 1, FALSE, SNAPSHOT_VIEW_PLAYER, FALSE, whole, {}, 1},
        {"one player, effects", 1, TRUE, SNAPSHOT_VIEW_FREE, TRUE, whole, {}, 0},
        {"two stacked, free cameras", 2, TRUE, SNAPSHOT_VIEW_FREE, TRUE, top, bottom, 0},
        {"two side by side, own cameras", 2, FALSE, SNAPSHOT_VIEW_PLAYER, FALSE, left, right, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Snapshot_ResetForTests();
        SetUpCallees();
        gNumberOfPlayers = c.nPlayers;
        gboSplitHorizontal = c.boStacked;
        Tick({kVkKeypadSlash});
        if (c.nViewSwitch == SNAPSHOT_VIEW_PLAYER)
            Tick({'V'});
        gaControllers[0].uHeld = c.boEffects ? 1u << 6 : 0;
        Tick();
        gaControllers[0].uHeld = 0;
        gCalls.clear();
        Frame();

        const SnapshotStateForTests s = State();
        std::vector<Call> renders, effects;
        int nOverlays = 0;
        for (const Call& call : gCalls)
        {
            if (call.what == "render")
                renders.push_back(call);
            else if (call.what == "effects")
                effects.push_back(call);
            else if (call.what == "overlay")
                ++nOverlays;
        }
        ASSERT_EQ(static_cast<int>(renders.size()), c.nPlayers);
        EXPECT_EQ(nOverlays, c.nOverlays);
        EXPECT_EQ(static_cast<int>(effects.size()), c.boEffects ? c.nPlayers : 0);
        for (int p = 0; p < c.nPlayers; ++p)
        {
            SCOPED_TRACE(p);
            EXPECT_EQ(renders[p].nPlayer, p);
            EXPECT_TRUE(SameRect(renders[p].rect, p == 0 ? c.first : c.second));
            EXPECT_TRUE(SameRect(s.aViewport[p], renders[p].rect));
            DK_ACTOR* pExpected =
                c.nViewSwitch == SNAPSHOT_VIEW_FREE ? s.apCamera[p] : gapPlayerCamera[p];
            ASSERT_NE(pExpected, nullptr);
            EXPECT_EQ(renders[p].pCamera, pExpected);
            if (c.nViewSwitch == SNAPSHOT_VIEW_FREE)
            {
                EXPECT_NE(pExpected, gapPlayerCamera[p]);
                EXPECT_TRUE(Near(Position(pExpected->Local), s.aEye[p]));
            }
        }
        ASSERT_FALSE(gCalls.empty());
        EXPECT_EQ(gCalls.back().what, "present");
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

// The engine's section is held while the frame copies the tick's words and let go before any
// drawing: a tick that ends as the frame enters is shown, one deferred to its exit is not.
TEST_F(SnapshotFrameTest, TheFrameHoldsTheSectionOnlyWhileItCopiesTheTick)
{
    Tick({kVkKeypadSlash});
    Frame();
    EXPECT_FALSE(DkIsInCriticalSection());
    ASSERT_FALSE(gCalls.empty());
    for (const Call& call : gCalls)
        EXPECT_FALSE(call.boSectionHeld) << call.what << " drawn inside the section";

    FakeSection();
    gpfnTickAtEnter = []
    {
        gaControllers[0].uHeld = 1u << 3;
        Snapshot_Update();
    };
    gpfnTickAtExit = []
    {
        gaControllers[0].uHeld = 1u << 2;
        Snapshot_Update();
        Snapshot_Update();
    };
    const DK_VECTOR eye = State().aEye[0];
    gCalls.clear();
    Frame();
    gaControllers[0].uHeld = 0;
    ASSERT_GE(gCalls.size(), 3u);
    EXPECT_EQ(gCalls[0].what, "enter");
    EXPECT_EQ(gCalls[1].what, "exit");
    const DK_ACTOR* pCamera = State().apCamera[0];
    ASSERT_NE(pCamera, nullptr);
    EXPECT_TRUE(Near(Position(pCamera->Local), {eye.x + kStep, eye.y, eye.z}));
    EXPECT_EQ(CountReports(output), 0) << output;
}

// S names the next screen shot, once a press, and counts to 9999 before starting over; the
// frame writes it as a 24-bit BMP of what it drew and logs where.
TEST_F(SnapshotFrameTest, SNamesCountsAndWritesTheScreenShots)
{
    WinKeyEvent('S', TRUE);
    Tick();
    Tick();
    WinKeyEvent('S', FALSE);
    Tick();
    EXPECT_STREQ(State().szPendingShot, "shot0000.bmp");
    EXPECT_EQ(State().nShotCount, 1) << "held, it counts once";

    // The frame: its top row red, the rest blue, as the back surface holds it when presented.
    DK_SURFACE_LOCK lock{};
    ASSERT_NE(DkLockSurface(&d2d->BackSurface, &lock), nullptr);
    ASSERT_EQ(d2d->nBitsPerPixel, 16);
    const uint16_t uRed = d2d->uGreenBits == 6 ? 0xF800 : 0x7C00;
    for (int y = 0; y < kHeight; ++y)
    {
        auto* pRow = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(lock.pPixels) +
                                                 static_cast<size_t>(y) * lock.nPitch);
        for (int x = 0; x < kWidth; ++x)
            pRow[x] = y == 0 ? uRed : 0x001F;
    }
    DkUnlockSurface(&d2d->BackSurface);
    TakeLog();
    Frame();
    EXPECT_STREQ(State().szPendingShot, "") << "written once";
    const fs::path file = hardDisk / "shot0000.bmp";
    ASSERT_TRUE(fs::exists(file)) << output;
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bmp((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    auto le32 = [&](size_t at)
    { return bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | bmp[at + 3] << 24; };
    constexpr size_t kRow = kWidth * 3;
    ASSERT_EQ(bmp.size(), 54u + kRow * kHeight);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(le32(2), static_cast<int>(bmp.size()));
    EXPECT_EQ(le32(10), 54);
    EXPECT_EQ(le32(18), kWidth);
    EXPECT_EQ(le32(22), kHeight);
    EXPECT_EQ(bmp[28], 24);
    // Blue, green, red, bottom row first: the screen's top row is the file's last.
    const uint8_t* pBottom = bmp.data() + 54;
    const uint8_t* pTop = bmp.data() + 54 + kRow * (kHeight - 1);
    for (int x : {0, kWidth - 1})
    {
        SCOPED_TRACE(x);
        EXPECT_EQ(pTop[3 * x], 0);
        EXPECT_EQ(pTop[3 * x + 1], 0);
        EXPECT_EQ(pTop[3 * x + 2], 255);
        EXPECT_EQ(pBottom[3 * x], 255);
        EXPECT_EQ(pBottom[3 * x + 1], 0);
        EXPECT_EQ(pBottom[3 * x + 2], 0);
    }
    const std::string log = TakeLog();
    EXPECT_NE(log.find("taken screen shot written to: "), std::string::npos) << log;
    EXPECT_NE(log.find("shot0000.bmp"), std::string::npos) << log;

    // The next presses count on and start over after 9999.
    for (int i = 1; i < SNAPSHOT_MAX_SHOTS; ++i)
    {
        Tick({'S'});
        Tick();
    }
    EXPECT_STREQ(State().szPendingShot, "shot9999.bmp");
    EXPECT_EQ(State().nShotCount, 0);
    Tick({'S'});
    EXPECT_STREQ(State().szPendingShot, "shot0000.bmp");
}

// A shot that cannot be written is not logged as taken.
TEST_F(SnapshotFrameTest, AShotThatCannotBeWrittenIsNotLoggedAsTaken)
{
    fs::remove_all(hardDisk);
    Tick({'S'});
    TakeLog();
    Frame();
    EXPECT_EQ(TakeLog().find("taken screen shot"), std::string::npos);
    EXPECT_FALSE(fs::exists(hardDisk / "shot0000.bmp"));
}

// The heaps' reset takes the free cameras with the stage's; the next frame makes them anew.
TEST_F(SnapshotFrameTest, TheFreeCamerasGoWithTheHeapsAndComeBack)
{
    const int nMark = gnNumDestructors;
    Tick({kVkKeypadSlash});
    Frame();
    ASSERT_NE(State().apCamera[0], nullptr);
    output += CaptureOutput([&] { DkCallDestructors(nMark); });
    EXPECT_EQ(State().apCamera[0], nullptr);
    Tick();
    Frame();
    ASSERT_NE(State().apCamera[0], nullptr);
    EXPECT_TRUE(Near(Position(State().apCamera[0]->Local), State().aEye[0]));
}

} // namespace
