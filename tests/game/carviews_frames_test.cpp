// The player's car on the data kit's demo stage at 640x480, seen from each of the race's views
// once the start lights are out: the chase views near and far, the bonnet and roof views and the
// driver's seat, as golden frames. From the driver's seat the road and the scenery fill the upper
// half of the screen, and the wheel and the arms stay in its lower part.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/include/dk_services.h"
#include "engine/pc/3d/cameras.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/dk_qtime.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_pal.h"
#include "game/data/gamedata.h"
#include "game/vehicle/carmodel.h"
#include "game/race/cameras.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/headdk.h"
#include "game/race/interp.h"
#include "game/race/loading.h"
#include "platform/reg/reg.h"
#include "tests/game/demo_stage_screen.h"
#include "tests/support/demo_install.h"
#include "tests/support/golden.h"
#include "tools/bench/stage_frame.h"

namespace
{
namespace fs = std::filesystem;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kTicksPerSecond = 25;

class CarViewsFramesTest : public DemoStageScreenTest
{
protected:
    void SetUp() override
    {
        DemoStageScreenTest::SetUp();
        Cameras_ResetForTests();
        LoadDemoStage({kWidth, kHeight, 2}, 1, GAME_STATE_RACE);
        QuickTime_Init();
    }
    std::vector<uint8_t> Frame() { return DrawRaceFrame(output); }
    void Tick() { RaceTick(output); }
    // The lights out and the last one faded from the view, the car at the line.
    void PastTheLights()
    {
        Frame();
        for (int nTicks = 0; !StartSeq_IsCountdownDone(0) && nTicks < 20 * kTicksPerSecond;
             ++nTicks)
            Tick();
        ASSERT_TRUE(StartSeq_IsCountdownDone(0));
        for (int k = 0; k < 2 * kTicksPerSecond; ++k)
            Tick();
    }
    // The view of the type, settled for two ticks, then drawn.
    std::vector<uint8_t> ViewOf(int nType)
    {
        output += CaptureOutput([&] { Cameras_SetMode(0, nType, FALSE); });
        Tick();
        Tick();
        return Frame();
    }
};

// Colour classes of what a player sees: the sky's blues and violets and the warm glow and clouds
// of a dawn, the grass and trees' greens, the road's warm greys. Anything else over the scenery is
// the car's own.
bool IsSky(int r, int g, int b)
{
    return (b >= 90 && b >= g) || (r >= 120 && g >= 90 && b >= 90);
}
bool IsGreenery(int r, int g, int b)
{
    return g > r && g > b && g >= 40;
}
bool IsRoad(int r, int g, int b)
{
    return std::max({r, g, b}) - std::min({r, g, b}) <= 30 && r >= 70 && r <= 200;
}
bool IsScenery(int r, int g, int b)
{
    return IsSky(r, g, b) || IsGreenery(r, g, b) || IsRoad(r, g, b);
}

// Pixels of rows [top, bottom) (of columns [left, right)) whose colour passes the test.
template <typename Test>
int CountRows(const std::vector<uint8_t>& rgb, int top, int bottom, Test test, int left = 0,
              int right = kWidth)
{
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
        {
            const size_t i = (static_cast<size_t>(y) * kWidth + x) * 3;
            n += test(rgb[i], rgb[i + 1], rgb[i + 2]) ? 1 : 0;
        }
    return n;
}

struct ViewCase
{
    const char* golden;
    int nType;
};

TEST_F(CarViewsFramesTest, EachViewOfTheCarOnTheDemoStage)
{
    PastTheLights();
    const ViewCase cases[] = {{"carviews_chase_near", 5},
                              {"carviews_chase_far", 6},
                              {"carviews_bonnet", 1},
                              {"carviews_roof", 2}};
    for (const ViewCase& c : cases)
    {
        SCOPED_TRACE(c.golden);
        const std::vector<uint8_t> rgb = ViewOf(c.nType);
        ExpectGoldenRgb(rgb, kWidth, kHeight, DEZOR_GAME_GOLDEN_DIR, c.golden);
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

// Takes the actor and the parts below it out of every pass, so that a frame drawn next leaves
// them out.
void Hide(DK_ACTOR* pActor)
{
    ASSERT_NE(pActor, nullptr);
    for (DK_ACTOR* pPart = pActor; pPart != nullptr;
         pPart = pPart == pActor ? pActor->pChild : pPart->pNext)
    {
        pPart->uPassMask = 0;
        DkMarkActorDirty(pPart);
    }
}

// Where two frames differ, pixel by pixel: what the actors hidden between them drew.
std::vector<bool> Differ(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    std::vector<bool> mask(a.size() / 3);
    for (size_t i = 0; i < mask.size(); ++i)
        mask[i] =
            a[i * 3] != b[i * 3] || a[i * 3 + 1] != b[i * 3 + 1] || a[i * 3 + 2] != b[i * 3 + 2];
    return mask;
}

struct Box
{
    int left = kWidth, top = kHeight, right = -1, bottom = -1; // inclusive
    void Take(int x, int y)
    {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    bool Empty() const { return right < left; }
};

// The steering wheel's pixels as a ring: about the middle of their bounds, on rays at even
// angles, how many rays meet the wheel in the outer band of the ellipse the bounds make (the
// rim) and how many meet it in the middle band between the rim and the boss (only the spokes
// should).
struct RingMeasure
{
    int nRays = 0, nRim = 0, nBetween = 0;
};
RingMeasure MeasureRing(const std::vector<bool>& wheel)
{
    Box box;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (wheel[static_cast<size_t>(y) * kWidth + x])
                box.Take(x, y);
    RingMeasure m;
    if (box.Empty())
        return m;
    const double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
    const double ax = (box.right - box.left) / 2.0 + 0.5, ay = (box.bottom - box.top) / 2.0 + 0.5;
    const auto meets = [&](double a, double from, double to)
    {
        for (double r = from; r <= to; r += 0.01)
        {
            const int x = static_cast<int>(std::lround(cx + r * ax * std::cos(a)));
            const int y = static_cast<int>(std::lround(cy + r * ay * std::sin(a)));
            if (x >= 0 && x < kWidth && y >= 0 && y < kHeight &&
                wheel[static_cast<size_t>(y) * kWidth + x])
                return true;
        }
        return false;
    };
    m.nRays = 72;
    for (int k = 0; k < m.nRays; ++k)
    {
        const double a = 2 * 3.14159265358979323846 * k / m.nRays;
        m.nRim += meets(a, 0.82, 1.0) ? 1 : 0;
        m.nBetween += meets(a, 0.45, 0.7) ? 1 : 0;
    }
    return m;
}

// The dials' pale faces: each group of touching pixels the test passes, of at least `nLeast`,
// with how far its rows' widths stray from those of the ellipse its bounds make (the mean, as a
// share of its width).
struct Blob
{
    Box box;
    int nPixels = 0;
    double straying = 0;
};
std::vector<Blob> Blobs(const std::vector<bool>& in, int nLeast)
{
    std::vector<bool> seen(in.size());
    std::vector<Blob> blobs;
    for (size_t start = 0; start < in.size(); ++start)
    {
        if (!in[start] || seen[start])
            continue;
        Blob blob;
        std::vector<size_t> todo = {start};
        seen[start] = true;
        std::vector<std::pair<int, int>> rows(kHeight, {kWidth, -1});
        while (!todo.empty())
        {
            const size_t at = todo.back();
            todo.pop_back();
            const int x = static_cast<int>(at % kWidth), y = static_cast<int>(at / kWidth);
            blob.box.Take(x, y);
            ++blob.nPixels;
            rows[y] = {std::min(rows[y].first, x), std::max(rows[y].second, x)};
            const std::pair<int, int> next[] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& [nx, ny] : next)
            {
                if (nx < 0 || nx >= kWidth || ny < 0 || ny >= kHeight)
                    continue;
                const size_t n = static_cast<size_t>(ny) * kWidth + nx;
                if (in[n] && !seen[n])
                {
                    seen[n] = true;
                    todo.push_back(n);
                }
            }
        }
        if (blob.nPixels < nLeast)
            continue;
        const double w = blob.box.right - blob.box.left + 1.0;
        const double h = blob.box.bottom - blob.box.top + 1.0;
        double stray = 0;
        for (int y = blob.box.top; y <= blob.box.bottom; ++y)
        {
            const double t = (y - blob.box.top + 0.5) / h;
            const double want = w * 2 * std::sqrt(t * (1 - t));
            const double got = rows[y].second < 0 ? 0 : rows[y].second - rows[y].first + 1.0;
            stray += std::abs(got - want);
        }
        blob.straying = stray / h / w;
        blobs.push_back(blob);
    }
    return blobs;
}

// The driver's red gloves in the cabin's shade (the demo car's type wears red ones; the
// scenery's red marks are brighter).
bool IsGlove(int r, int g, int b)
{
    return r >= 70 && r <= 160 && g * 3 <= r && b * 3 <= r;
}

// From the driver's seat the upper half of the screen is the stage seen through the glass: at
// least nine pixels in ten are sky, greenery or road. The hands hold the wheel below the middle
// of the view, between the display's gauges at its sides, and none shows above it. Below the
// dashboard's top everything is the cabin: hidden with the car, hardly a pixel there stays as it
// was (the scenery seen through the cabin would), away from the display's clock and gauges. The
// wheel is a ring with its spokes, the dials are round, and the windscreen's pillar stands at
// the side of the glass.
TEST_F(CarViewsFramesTest, TheDriversSeatLooksOutAtTheRoad)
{
    PastTheLights();
    const std::vector<uint8_t> rgb = ViewOf(3);
    EXPECT_TRUE(Cameras_IsInCar(0));
    const int nUpper = kWidth * kHeight / 2;
    const int nScenery = CountRows(rgb, 0, kHeight / 2, IsScenery);
    EXPECT_GE(nScenery * 10, nUpper * 9) << nScenery << " of " << nUpper;
    const int nGlovesAbove = CountRows(rgb, 0, kHeight / 2, IsGlove, kWidth / 4, 3 * kWidth / 4);
    const int nGlovesBelow =
        CountRows(rgb, kHeight / 2, kHeight, IsGlove, kWidth / 4, 3 * kWidth / 4);
    EXPECT_GE(nGlovesBelow, 100) << "the hands on the wheel";
    EXPECT_LE(nGlovesAbove * 50, nGlovesBelow) << nGlovesAbove << " above, " << nGlovesBelow;
    ExpectGoldenRgb(rgb, kWidth, kHeight, DEZOR_GAME_GOLDEN_DIR, "carviews_drivers_seat");

    // The arms away, then the wheel: what the wheel drew is where those two frames differ.
    const HeadInterior& cabin = gaHeadInterior[0];
    Hide(cabin.paLeftArm);
    Hide(cabin.paRightArm);
    const std::vector<uint8_t> withWheel = Frame();
    Hide(cabin.paWheel);
    const std::vector<uint8_t> cabinOnly = Frame();
    const RingMeasure ring = MeasureRing(Differ(withWheel, cabinOnly));
    // The rim is whole all round, and between it and the boss only the three spokes meet the
    // rays (a rim of pieces turned across it shows their ends there).
    EXPECT_GE(ring.nRim * 10, ring.nRays * 9) << ring.nRim << " of " << ring.nRays << " rays";
    EXPECT_LE(ring.nBetween * 5, ring.nRays) << ring.nBetween << " of " << ring.nRays << " rays";

    // Then the dashboard's model (the centre console), and the car with the cabin built into its
    // body: the body's and the root's parts out of every pass.
    Hide(cabin.paDashboard);
    const std::vector<uint8_t> bodyOnly = Frame();
    for (DK_ACTOR* pActor : {gaCarBody[0].paBodyDummy, gaCarBody[0].paCar})
        Hide(pActor);
    const std::vector<uint8_t> without = Frame();
    struct Area
    {
        int top, bottom, left, right;
    };
    // Below the dashboard's top (the bonnet shows over it through the windscreen): the middle
    // down to the foot of the view, and the dashboard's face left of the wheel, above the clock
    // (the door's window beside it shows the stage, and the gauges fill the right).
    const Area areas[] = {{3 * kHeight / 4, kHeight, kWidth / 4, 3 * kWidth / 4},
                          {3 * kHeight / 4, 6 * kHeight / 7, kWidth / 6, kWidth / 4}};
    int nArea = 0, nSeenThrough = 0;
    for (const Area& a : areas)
        for (int y = a.top; y < a.bottom; ++y)
            for (int x = a.left; x < a.right; ++x)
            {
                const size_t i = (static_cast<size_t>(y) * kWidth + x) * 3;
                ++nArea;
                nSeenThrough += rgb[i] == without[i] && rgb[i + 1] == without[i + 1] &&
                                        rgb[i + 2] == without[i + 2]
                                    ? 1
                                    : 0;
            }
    EXPECT_LE(nSeenThrough * 50, nArea)
        << nSeenThrough << " of " << nArea << " pixels below the dashboard show the stage";

    // The dials' pale faces, the wheel away, are two round discs side by side below the
    // dashboard's top (the bonnet's stripes show over it): each row as wide as the ellipse of
    // the face's bounds has it there.
    const std::vector<bool> car = Differ(bodyOnly, without);
    std::vector<bool> pale(car.size());
    for (size_t i = 3 * kHeight / 4 * kWidth; i < car.size(); ++i)
    {
        const int r = bodyOnly[i * 3], g = bodyOnly[i * 3 + 1], b = bodyOnly[i * 3 + 2];
        pale[i] =
            car[i] && std::min({r, g, b}) >= 110 && std::max({r, g, b}) - std::min({r, g, b}) <= 24;
    }
    const std::vector<Blob> dials = Blobs(pale, 200);
    ASSERT_EQ(dials.size(), 2u) << "the rev counter and the speedometer";
    for (const Blob& dial : dials)
    {
        SCOPED_TRACE(testing::Message() << "the dial at " << dial.box.left << "," << dial.box.top);
        EXPECT_LE(dial.straying, 0.1) << "its rows' widths from an ellipse's";
    }
    // The windscreen's pillar on the driver's side runs up the left of the view through the
    // upper half (the far one stands out of the view): the car's own pixels in the left quarter
    // on many rows, where the glass alone shows the stage.
    int nPillarRows = 0;
    for (int y = kHeight / 8; y < kHeight / 2; ++y)
    {
        int n = 0;
        for (int x = 0; x < kWidth / 4; ++x)
            n += car[static_cast<size_t>(y) * kWidth + x] ? 1 : 0;
        nPillarRows += n >= 4 ? 1 : 0;
    }
    EXPECT_GE(nPillarRows * 4, kHeight / 2 - kHeight / 8) << nPillarRows << " rows";
    EXPECT_EQ(CountReports(output), 0) << output;
}

// Steering turns the wheel and the arms on it, the car's front wheels, and the dashboard's model
// about the car's length; the cabin around the driver stays with the car. With those wheels and
// the arms hidden, the view from the seat at a steered moment, either way, is the view straight
// ahead (but for the edge of the round console, should it show).
TEST_F(CarViewsFramesTest, SteeringMovesNoneOfTheCabinButTheWheelAndTheArms)
{
    PastTheLights();
    ViewOf(3);
    ASSERT_TRUE(Cameras_IsInCar(0));
    HeadInterior& cabin = gaHeadInterior[0];
    Hide(cabin.paLeftArm);
    Hide(cabin.paRightArm);
    Hide(cabin.paWheel);
    // The car's own front wheels turn with the steering too, and show past the bonnet.
    for (DK_ACTOR* pRoadWheel : gaCarBody[0].paWheel)
        Hide(pRoadWheel);
    // The in-car view's tick with the front wheels held at an angle (and at it the tick before,
    // so that the wheel takes no lead), placing the view in a record of its own.
    CameraView view = gaPlayerView[0].View;
    const auto steered = [&](int nSteer)
    {
        gaCarMechanics[0].SteerAngle = static_cast<int16_t>(nSteer);
        cabin.nLastSteer = static_cast<int16_t>(nSteer);
        HeadCam_Update(&view, FALSE);
        return Frame();
    };
    const std::vector<uint8_t> straight = steered(0);
    for (const int nSteer : {-200, 200})
    {
        SCOPED_TRACE(testing::Message() << "front wheels at " << nSteer);
        const std::vector<uint8_t> rgb = steered(nSteer);
        ASSERT_GE(std::abs(cabin.nWheelAngle), 300) << "the wheel's angle";
        const std::vector<bool> moved = Differ(straight, rgb);
        const int nMoved = static_cast<int>(std::count(moved.begin(), moved.end(), true));
        EXPECT_LE(nMoved * 1000, kWidth * kHeight) << nMoved << " pixels changed";
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

// The storm stage (India's third, with the weather option) from the driver's seat, the lights
// out: rain falling past the glass and the wipers partway through a sweep, as a golden frame.
TEST_F(CarViewsFramesTest, TheDriversSeatInTheStormWithTheWipersSweeping)
{
    LoadDemoStage({kWidth, kHeight, 2}, 1, GAME_STATE_RACE,
                  []
                  {
                      gaTestGameData[GD_GRAPHICS_OPTIONS] = 0x14 | 64;
                      gaTestGameData[GD_STAGE_SELECTION] = 38;
                      gaTestGameData[GD_STAGE_COUNTERS] = 2;
                  });
    QuickTime_Init();
    PastTheLights();
    ViewOf(3);
    ASSERT_TRUE(Cameras_IsInCar(0));
    // A frame a tick, as the race draws them: the lightning counts frames, and its first flash
    // is over after a few.
    for (int k = 0; k < 12; ++k)
    {
        Tick();
        Frame();
    }
    const std::vector<uint8_t> rgb = Frame();
    ExpectGoldenRgb(rgb, kWidth, kHeight, DEZOR_GAME_GOLDEN_DIR, "carviews_drivers_seat_storm");
    EXPECT_EQ(CountReports(output), 0) << output;
}

} // namespace

namespace
{

// The race's TV shot stands within a few metres of the car, where the view fades the scenery it
// draws near the camera (the track-draw value). The car is not scenery: it is drawn whole and
// opaque, so that where it stands in the frame (the pixels that change when it is hidden) few
// pixels have the colours of the road, the verge or the sky (the car's own greys pass for the
// road's; a car drawn faded shows the scenery through about half of its pixels).
TEST_F(CarViewsFramesTest, TheTvShotShowsTheCarWhole)
{
    Frame();
    output += CaptureOutput([&] { Cameras_SetMode(0, CAMERA_TYPE_TV, FALSE); });
    Tick();
    Tick();
    const std::vector<uint8_t> rgb = Frame();
    // Hidden: the body's and the root's parts leave every pass (a part out of the pass is not
    // drawn, nor anything below it).
    for (DK_ACTOR* pActor : {gaCarBody[0].paBodyDummy, gaCarBody[0].paCar})
    {
        ASSERT_NE(pActor, nullptr);
        for (DK_ACTOR* pPart = pActor; pPart != nullptr;
             pPart = pPart == pActor ? pActor->pChild : pPart->pNext)
        {
            pPart->uPassMask = 0;
            DkMarkActorDirty(pPart);
        }
    }
    const std::vector<uint8_t> without = Frame();
    int nCar = 0, nSceneryThrough = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    {
        if (rgb[i] == without[i] && rgb[i + 1] == without[i + 1] && rgb[i + 2] == without[i + 2])
            continue;
        ++nCar;
        nSceneryThrough += IsScenery(rgb[i], rgb[i + 1], rgb[i + 2]) ? 1 : 0;
    }
    EXPECT_GE(nCar, kWidth * kHeight / 20) << "the shot stands near the car";
    EXPECT_LE(nSceneryThrough * 4, nCar)
        << nSceneryThrough << " of the car's " << nCar << " pixels show the scenery's colours";
    EXPECT_EQ(CountReports(output), 0) << output;
}

} // namespace
