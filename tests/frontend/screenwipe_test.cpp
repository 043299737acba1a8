// The pan across the backdrop between menus, tick by tick, its result codes, and the backdrop's
// window blitted at the pan's centre.

#include "frontend/screenwipe.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pc/display/dk_pal.h"
#include "engine/pc/display/dk_surf.h"
#include "tests/frontend/frontend_fixture.h"

namespace
{

constexpr int32_t kOne = 0x10000;
constexpr int32_t kHalf = 0x8000;
// The options menus' place on the backdrop.
constexpr int32_t kOptionsX = 0x851;
constexpr int32_t kOptionsY = -0x8000;
// GAME_INFO byte 386 bit 5: the rally school was chosen.
constexpr uint8_t kSchoolChosen = 0x20;

int32_t Mul(int32_t a, int32_t b)
{
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 16);
}

// The centre, from what the drawers are given: 0.5 minus it.
void Centre(int32_t* pxX, int32_t* pxY)
{
    int32_t xX = 0, xY = 0, xScale = 0;
    ScreenWipe_GetCentre(&xX, &xY, &xScale);
    EXPECT_EQ(xScale, kOne);
    *pxX = kHalf - xX;
    *pxY = kHalf - xY;
}

// The menus built, the pans' engine wipes running at their speed, the centre at its start.
class ScreenWipeTest : public FrontendTest
{
protected:
    void SetUp() override
    {
        FrontendTest::SetUp();
        Build();
        // A slow processor makes the first build's wipes instant; the pan is measured at its pace.
        DkSetWipesInstant(FALSE);
        ScreenWipe_Reset();
    }
    void TearDown() override
    {
        Frontend_SetBackdrop(nullptr);
        DkSetWipesInstant(FALSE);
        FrontendTest::TearDown();
    }
};

TEST_F(ScreenWipeTest, ThePanEasesInAcrossAndMovesEvenlyDown)
{
    int32_t xX = 0, xY = 0;
    Centre(&xX, &xY);
    ASSERT_EQ(xX, kHalf);
    ASSERT_EQ(xY, 0);
    const int32_t dx = kOptionsX - kHalf, dy = kOptionsY;
    ScreenWipe_StartFromItem(&gMainMenu, &gOptionsMenu);
    // The engine's decelerating wipe from 0 to 1.0 over 13 frames, run alongside.
    uint8_t uAlongside = 0;
    DkStartWipe(&uAlongside, DKWIPE_DECELERATE, SCREEN_WIPE_TICKS, 0, 0, kOne, FALSE);
    // Its values worked out by hand: step -(65536 x 4096 / 91), value 1.0 + T(13 - k) x step /
    // 4096 with T the triangle numbers, the last frame at the end value.
    const int32_t kHand[SCREEN_WIPE_TICKS + 1] = {0,     1,     9363,  18005, 25927, 33129, 39610,
                                                  45372, 50413, 54734, 58335, 61215, 63376, 65536};
    std::vector<int32_t> xs = {xX}, ys = {xY};
    for (int nTick = 1; nTick <= SCREEN_WIPE_TICKS; ++nTick)
    {
        SCOPED_TRACE(testing::Message() << "tick " << nTick);
        ScreenWipe_Update();
        const int32_t t = DkStepWipe(uAlongside);
        EXPECT_EQ(t, kHand[nTick]);
        Centre(&xX, &xY);
        EXPECT_EQ(xX, kHalf + Mul(Mul(t, t), dx));
        EXPECT_EQ(xY, Mul(t, dy));
        xs.push_back(xX);
        ys.push_back(xY);
    }
    // Half-way across, the move is short of its share of the way down.
    const double fAcross = static_cast<double>(xs[6] - kHalf) / dx;
    const double fDown = static_cast<double>(ys[6]) / dy;
    EXPECT_LT(fAcross, fDown);
    EXPECT_NEAR(fAcross, fDown * fDown, 0.001);
    // The seventh tick by hand: t 45,372, t x t 31,411.
    EXPECT_EQ(xs[7], kHalf + Mul(31411, dx));
    EXPECT_EQ(ys[7], Mul(45372, dy));
    // It ends at the place exactly, and stays there.
    EXPECT_EQ(xs[SCREEN_WIPE_TICKS], kOptionsX);
    EXPECT_EQ(ys[SCREEN_WIPE_TICKS], kOptionsY);
    EXPECT_EQ(ScreenWipe_Update(), WIPE_IDLE);
    Centre(&xX, &xY);
    EXPECT_EQ(xX, kOptionsX);
    EXPECT_EQ(xY, kOptionsY);
}

TEST_F(ScreenWipeTest, ThePendingCodeComesAtTheSixthTickAndNothingAfterThePan)
{
    struct Case
    {
        DK_MENU* pNext;
        int nPending;
        bool boMoves;
    };
    const Case cases[] = {
        {&gOptionsMenu, WIPE_ENTER_MENU, true},
        // The quit menu shares the main menu's place: the pan still takes its 13 ticks.
        {&gQuitMenu, WIPE_ENTER_MENU, false},
        {&gStartMarkerMenu, WIPE_START_GAME, false},
        {&gRallySchoolMarkerMenu, WIPE_START_SCHOOL, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Frontend_GetMenuName(c.pNext));
        ScreenWipe_Reset();
        pGameInfo->uPlayers = static_cast<uint8_t>(pGameInfo->uPlayers & ~kSchoolChosen);
        ScreenWipe_StartFromItem(&gMainMenu, c.pNext);
        EXPECT_EQ((pGameInfo->uPlayers & kSchoolChosen) != 0, c.nPending == WIPE_START_SCHOOL);
        for (int nTick = 1; nTick <= SCREEN_WIPE_TICKS + 2; ++nTick)
        {
            SCOPED_TRACE(testing::Message() << "tick " << nTick);
            const int nWant = nTick < 6                    ? WIPE_PANNING
                              : nTick <= SCREEN_WIPE_TICKS ? c.nPending
                                                           : WIPE_IDLE;
            EXPECT_EQ(ScreenWipe_Update(), nWant);
            int32_t xX = 0, xY = 0;
            Centre(&xX, &xY);
            if (!c.boMoves)
            {
                // A marker has no place, and the quit menu's is where the pan starts.
                EXPECT_EQ(xX, kHalf);
                EXPECT_EQ(xY, 0);
            }
        }
    }
}

TEST_F(ScreenWipeTest, TheDrawersOffsetsFollowTheCentre)
{
    int32_t xX = 0, xY = 0, xScale = 0;
    ScreenWipe_GetCentre(&xX, &xY, &xScale);
    EXPECT_EQ(xX, 0);
    EXPECT_EQ(xY, kHalf);
    EXPECT_EQ(xScale, kOne);
    ScreenWipe_GetItemOffset(&gMainMenu, &xX, &xY);
    EXPECT_EQ(xX, 0);
    EXPECT_EQ(xY, 0);
    ScreenWipe_GetItemOffset(&gLoadGameMenu, &xX, &xY);
    EXPECT_EQ(xX, -0x3147 - kHalf);
    EXPECT_EQ(xY, 0x6BE7);

    ScreenWipe_StartFromItem(&gMainMenu, &gOptionsMenu);
    while (ScreenWipe_Update() != WIPE_IDLE)
    {
    }
    ScreenWipe_GetCentre(&xX, &xY, &xScale);
    EXPECT_EQ(xX, kHalf - kOptionsX);
    EXPECT_EQ(xY, kHalf - kOptionsY);
    EXPECT_EQ(xScale, kOne);
    ScreenWipe_GetItemOffset(&gGameOptionsMenu, &xX, &xY);
    EXPECT_EQ(xX, 0);
    EXPECT_EQ(xY, 0);
    ScreenWipe_GetItemOffset(&gMainMenu, &xX, &xY);
    EXPECT_EQ(xX, kHalf - kOptionsX);
    EXPECT_EQ(xY, -kOptionsY);
    ScreenWipe_GetItemOffset(&gRallySetupMenu, &xX, &xY);
    EXPECT_EQ(xX, 0x12B85 - kOptionsX);
    EXPECT_EQ(xY, kHalf - kOptionsY);
}

// A backdrop of 700 x 540 pixels, each pixel's value telling its place (even values only).
constexpr int kBackdropWidth = 700;
constexpr int kBackdropHeight = 540;
constexpr uint16_t kUntouched = 0x0001;

uint16_t Pattern(int x, int y)
{
    return static_cast<uint16_t>(((x * 37 + y * 1009) << 1) & 0xFFFE);
}

bool Fill(DK_SURFACE* pSurface, bool boPattern)
{
    DK_SURFACE_LOCK lock{};
    if (DkLockSurface(pSurface, &lock) == nullptr)
        return false;
    for (int y = 0; y < lock.nHeight; ++y)
    {
        auto* pRow = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(lock.pPixels) +
                                                 static_cast<size_t>(y) * lock.nPitch);
        for (int x = 0; x < lock.nWidth; ++x)
            pRow[x] = boPattern ? Pattern(x, y) : kUntouched;
    }
    DkUnlockSurface(pSurface);
    return true;
}

uint16_t BackPixel(int x, int y)
{
    DK_SURFACE_LOCK lock{};
    if (DkLockSurface(&d2d->BackSurface, &lock) == nullptr)
        return 0;
    const uint16_t p = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(lock.pPixels) +
                                                         static_cast<size_t>(y) * lock.nPitch)[x];
    DkUnlockSurface(&d2d->BackSurface);
    return p;
}

TEST_F(ScreenWipeTest, TheBackdropsWindowIsBlittedOnlyWhenWhollyInside)
{
    ASSERT_EQ(d2d->nWidth, 640);
    ASSERT_EQ(d2d->nHeight, 480);
    ASSERT_EQ(d2d->nBitsPerPixel, 16);
    DK_SURFACE* pBackdrop = nullptr;
    output += CaptureOutput(
        [&] { pBackdrop = DkCreateNewSurface(kBackdropWidth, kBackdropHeight, 16, 0); });
    ASSERT_NE(pBackdrop, nullptr) << output;
    ASSERT_EQ(pBackdrop->rect.w, kBackdropWidth);
    ASSERT_EQ(pBackdrop->rect.h, kBackdropHeight);
    ASSERT_TRUE(Fill(pBackdrop, true));
    Frontend_SetBackdrop(pBackdrop);

    // The window's corner is (centre x x 640 + 320, centre y x 480 + 240), the products' integer
    // parts taken downwards.
    struct Case
    {
        const char* pszWhat;
        int32_t xX, xY;
        int nWindowX, nWindowY;
        bool boBlitted;
    };
    const Case cases[] = {
        {"top left corner", -kHalf, -kHalf, 0, 0, true},
        {"bottom right corner", -26624, -24576, 60, 60, true},
        {"left edge just inside", -kHalf, -24576, 0, 60, true},
        {"left edge just outside", -32769, -kHalf, -1, 0, false},
        {"top edge just outside", -kHalf, -32769, 0, -1, false},
        {"right edge just outside", -26521, -kHalf, 61, 0, false},
        {"bottom edge just outside", -kHalf, -24439, 0, 61, false},
        {"the main menu's place", kHalf, 0, 640, 240, false},
        {"the options' place", kOptionsX, kOptionsY, 340, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        ASSERT_TRUE(Fill(&d2d->BackSurface, false));
        output += CaptureOutput([&] { Frontend_SetOverlayOffset(c.xX, c.xY, kOne); });
        int32_t nX = 0, nY = 0;
        Frontend_GetOverlayOffset(&nX, &nY);
        EXPECT_EQ(nX, c.nWindowX);
        EXPECT_EQ(nY, c.nWindowY);
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{639, 0}, std::pair{0, 479},
                                   std::pair{639, 479}, std::pair{123, 321}})
        {
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            EXPECT_EQ(BackPixel(x, y),
                      c.boBlitted ? Pattern(c.nWindowX + x, c.nWindowY + y) : kUntouched);
        }
    }
    Frontend_SetBackdrop(nullptr);
    output += CaptureOutput([&] { DkDestroySurface(pBackdrop, __FILE__, __LINE__); });
    EXPECT_EQ(CountReports(output), 0) << output;
}

} // namespace
