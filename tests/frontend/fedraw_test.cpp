// The menus' shared drawing routines, the palette bank and the flags, on a headless display.
// Every sprite is a solid surface of a colour of its own, so where each blit landed is read
// back from the back surface; text goes to the polygon blit queue (the fonts are made after the
// 3D set-up, as textures), where each glyph keeps its font, place and colour.

#include "frontend/fedraw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pc/3d/3dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_image.h"
#include "engine/pc/display/dk_pblit.h"
#include "frontend/screenwipe.h"
#include "frontend/startup.h"
#include "tests/frontend/frontend_fixture.h"
#include "tools/datakit/image_writer.h"
#include "tools/datakit/palette_writer.h"

namespace fs = std::filesystem;

namespace
{

constexpr int32_t kOne = 0x10000;

// The pan rests at (0.4375, 0.375) for every drawing test, so the routines add (0.0625, 0.125)
// of the screen: whole pixels at every size used here.
MenuPosition gPanPlace{0x7000, 0x6000};
constexpr int32_t kOffsetX = 0x1000;
constexpr int32_t kOffsetY = 0x2000;

// Sprite colours: raw pixels of the 16-bit display, none of them the see-through 0.
constexpr uint16_t kSelectBar = 0x1001;
constexpr uint16_t kLcdLeft = 0x1002;
constexpr uint16_t kLcdMiddle = 0x1003;
constexpr uint16_t kLcdRight = 0x1004;
constexpr uint16_t kSwitchOn = 0x1005;
constexpr uint16_t kSwitchOff = 0x1006;
constexpr uint16_t kDoneIn = 0x1007;
constexpr uint16_t kDoneOut = 0x1008;
constexpr uint16_t kPanels[4] = {0x1010, 0x1011, 0x1012, 0x1013};
constexpr uint16_t kStrip = 0x1020;
constexpr uint16_t kKnob = 0x1021;
constexpr uint16_t kLedGreen = 0x1030;
constexpr uint16_t kLedOn = 0x1031;
constexpr uint16_t kLedOff = 0x1032;
constexpr uint16_t kInfoLeft = 0x1040;
constexpr uint16_t kInfoRight = 0x1041;

constexpr int kLedSize = 12;
constexpr int kStripWidth = 100;
constexpr int kKnobWidth = 10;
constexpr int kInfoWidth = 60;
constexpr int kInfoHeight = 40;

// Where a colour lies on the back surface: its bounding box and how many pixels have it.
struct Box
{
    int x = 0, y = 0, w = 0, h = 0, n = 0;
    bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Box& b)
{
    return os << "{" << b.x << ", " << b.y << ", " << b.w << " x " << b.h << ", " << b.n
              << " pixels}";
}
// A rectangle filled wholly and nothing else.
Box Filled(int x, int y, int w, int h)
{
    return Box{x, y, w, h, w * h};
}

// One printed line as the glyph queue holds it.
struct Printed
{
    int nFont = -1; // the front end's font number
    std::string text;
    int x = 0, y = 0; // the first glyph's corner
    std::array<uint8_t, 4> colour{};
    bool operator==(const Printed&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Printed& p)
{
    os << "{font " << p.nFont << " \"" << p.text << "\" at " << p.x << ", " << p.y << " colour";
    for (uint8_t c : p.colour)
        os << " " << static_cast<int>(c);
    return os << "}";
}

std::array<uint8_t, 4> Colour(const uint8_t* p)
{
    return {p[0], p[1], p[2], p[3]};
}
constexpr std::array<uint8_t, 4> kWhite{255, 255, 255, 255};

int Width(const char* pszText, int nFont)
{
    return DkStringLength(pszText, gapFrontendFonts[nFont]);
}
// How far a printed line moves the next one down.
int LineStep(int nFont)
{
    return gapFrontendFonts[nFont]->nHeight + gapFrontendFonts[nFont]->nVSpacing;
}

class FedrawTest : public FrontendTest
{
protected:
    void SetUp() override
    {
        FrontendTest::SetUp();
        if (HasFatalFailure())
            return;
        OpenDisplay(DKID_16BIT, true);
    }
    void TearDown() override
    {
        Frontend_ResetDrawingForTests();
        ScreenWipe_Reset();
        FrontendTest::TearDown();
    }

    // The front end's display and data roots, its sixteen fonts made after the 3D set-up, and
    // the pan at its test place; the drawing state forgotten and the back surface black.
    void OpenDisplay(uint32_t uDepthFlag, bool boFonts)
    {
        BOOL boFontsMade = TRUE;
        output += CaptureOutput(
            [&]
            {
                Startup_SetPaths();
                DkInitialiseDisplay(nullptr, 0, "ini\\loading.pal", uDepthFlag, DKLF_HARDDRIVE);
                DkInit3D();
                DkInitialiseTrigTables();
                DkInitialisePolyBlits();
                if (boFonts)
                {
                    DkInitialiseFonts(FRONTEND_FONT_COUNT);
                    boFontsMade = Frontend_LoadFonts();
                }
            });
        ASSERT_TRUE(boFontsMade) << output;
        ASSERT_EQ(d2d->nWidth, displayOptions.width);
        Frontend_ResetDrawingForTests();
        DK_MENU place{};
        place.pnUserValue = reinterpret_cast<int32_t*>(&gPanPlace);
        ScreenWipe_StartFromItem(nullptr, &place);
        for (int n = 0; n < 100 && ScreenWipe_Update() != WIPE_IDLE; ++n)
        {
        }
        int32_t xX = 0, xY = 0, xScale = 0;
        ScreenWipe_GetCentre(&xX, &xY, &xScale);
        ASSERT_EQ(xX, kOffsetX);
        ASSERT_EQ(xY, kOffsetY);
        ASSERT_EQ(xScale, kOne);
        if (d2d->nBitsPerPixel == 16)
        {
            ASSERT_TRUE(ClearBack());
        }
    }

    // Fractions of the screen, before the pan's offset, that land at a pixel position (a
    // fraction of a pixel in keeps the place clear of rounding in the constants added to it).
    static int32_t AtX(double px)
    {
        return static_cast<int32_t>(std::lround(px * kOne / d2d->nWidth)) - kOffsetX;
    }
    static int32_t AtY(double py)
    {
        return static_cast<int32_t>(std::lround(py * kOne / d2d->nHeight)) - kOffsetY;
    }

    // --- Sprites

    static DK_SURFACE* Solid(int w, int h, uint16_t uColour)
    {
        DK_SURFACE* pSurface = DkCreateNewSurface(w, h, 16, 0);
        DK_SURFACE_LOCK lock{};
        if (pSurface == nullptr || DkLockSurface(pSurface, &lock) == nullptr)
            return nullptr;
        for (int y = 0; y < lock.nHeight; ++y)
        {
            auto* pRow = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(lock.pPixels) +
                                                     static_cast<size_t>(y) * lock.nPitch);
            for (int x = 0; x < lock.nWidth; ++x)
                pRow[x] = uColour;
        }
        DkUnlockSurface(pSurface);
        return pSurface;
    }

    void MakeSprites()
    {
        FrontendSprites& s = gFrontendSprites;
        output += CaptureOutput(
            [&]
            {
                s.pSelectBar = Solid(256, 256, kSelectBar);
                s.pLcdLeft = Solid(14, 28, kLcdLeft);
                s.pLcdMiddle = Solid(8, 28, kLcdMiddle);
                s.pLcdRight = Solid(14, 28, kLcdRight);
                s.pSwitchOn = Solid(28, 20, kSwitchOn);
                s.pSwitchOff = Solid(28, 20, kSwitchOff);
                s.pDoneIn = Solid(72, 28, kDoneIn);
                s.pDoneOut = Solid(72, 28, kDoneOut);
                const int anPanel[4][2] = {{40, 10}, {50, 12}, {30, 8}, {60, 14}};
                for (int k = 0; k < 4; ++k)
                    s.apPanels[k] = Solid(anPanel[k][0], anPanel[k][1], kPanels[k]);
                s.pSliderStrip = Solid(kStripWidth, 8, kStrip);
                s.pSliderKnob = Solid(kKnobWidth, 16, kKnob);
                s.pLedGreen = Solid(kLedSize, kLedSize, kLedGreen);
                s.pLedOn = Solid(kLedSize, kLedSize, kLedOn);
                s.pLedOff = Solid(kLedSize, kLedSize, kLedOff);
                s.pInfoLeft = Solid(kInfoWidth, kInfoHeight, kInfoLeft);
                s.pInfoRight = Solid(kInfoWidth, kInfoHeight, kInfoRight);
            });
        for (DK_SURFACE* p : {s.pSelectBar, s.pLcdLeft, s.pLcdMiddle, s.pLcdRight, s.pSwitchOn,
                              s.pSwitchOff, s.pDoneIn, s.pDoneOut, s.apPanels[0], s.apPanels[1],
                              s.apPanels[2], s.apPanels[3], s.pSliderStrip, s.pSliderKnob,
                              s.pLedGreen, s.pLedOn, s.pLedOff, s.pInfoLeft, s.pInfoRight})
            ASSERT_NE(p, nullptr) << output;
    }

    // --- The back surface

    template <typename Fn> static bool EachBackPixel(Fn fn)
    {
        DK_SURFACE_LOCK lock{};
        if (DkLockSurface(&d2d->BackSurface, &lock) == nullptr)
            return false;
        for (int y = 0; y < lock.nHeight; ++y)
        {
            auto* pRow = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(lock.pPixels) +
                                                     static_cast<size_t>(y) * lock.nPitch);
            for (int x = 0; x < lock.nWidth; ++x)
                fn(x, y, pRow[x]);
        }
        DkUnlockSurface(&d2d->BackSurface);
        return true;
    }
    static bool ClearBack()
    {
        return EachBackPixel([](int, int, uint16_t& u) { u = 0; });
    }
    static Box Find(uint16_t uColour)
    {
        int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1, n = 0;
        EachBackPixel(
            [&](int x, int y, uint16_t& u)
            {
                if (u != uColour)
                    return;
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
                ++n;
            });
        return n == 0 ? Box{} : Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1, n};
    }
    static uint16_t BackPixel(int x, int y)
    {
        DK_SURFACE_LOCK lock{};
        if (x < 0 || y < 0 || DkLockSurface(&d2d->BackSurface, &lock) == nullptr)
            return 0xFFFF;
        uint16_t u = 0xFFFF;
        if (x < lock.nWidth && y < lock.nHeight)
            u = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(lock.pPixels) +
                                                  static_cast<size_t>(y) * lock.nPitch)[x];
        DkUnlockSurface(&d2d->BackSurface);
        return u;
    }
    static bool BackIsBlack()
    {
        bool boBlack = true;
        EachBackPixel([&](int, int, uint16_t& u) { boBlack = boBlack && u == 0; });
        return boBlack;
    }

    // --- Text: the glyphs queued since the mark, read back as lines

    void MarkText()
    {
        for (int o = 1; o <= 3; ++o)
            m_anMark[o - 1] = DkGetPolyBlitCount(o);
    }
    std::vector<Printed> TakeText()
    {
        std::vector<Printed> lines;
        int nNextX = 0;
        for (int o = 1; o <= 3; ++o)
            for (int i = m_anMark[o - 1]; i < DkGetPolyBlitCount(o); ++i)
            {
                const DK_POLYBLIT* pBlit = DkGetPolyBlit(o, i);
                int nFont = -1;
                char c = '?';
                for (int f = 0; f < FRONTEND_FONT_COUNT; ++f)
                {
                    const DK_FONT* pFont = gapFrontendFonts[f];
                    if (pFont == nullptr || pFont->pTexture != pBlit->pTexture)
                        continue;
                    nFont = f;
                    for (int g = 0; g < pFont->uGlyphs; ++g)
                    {
                        const DK_RECT& r = pFont->pGlyphs[g].rect;
                        if (r.x == pBlit->source.x && r.y == pBlit->source.y &&
                            r.w == pBlit->source.w && r.h == pBlit->source.h)
                            c = static_cast<char>(pFont->pGlyphs[g].uCode);
                    }
                }
                const auto colour = Colour(pBlit->colour);
                const int x = pBlit->destination.x, y = pBlit->destination.y;
                if (lines.empty() || lines.back().nFont != nFont || lines.back().y != y ||
                    lines.back().colour != colour || x != nNextX)
                    lines.push_back(Printed{nFont, "", x, y, colour});
                lines.back().text += c;
                nNextX = x + pBlit->destination.w +
                         (nFont >= 0 ? gapFrontendFonts[nFont]->nHSpacing : 0);
            }
        MarkText();
        return lines;
    }

    int m_anMark[3] = {};
};

// --- The menu item's bar and arrows, at the smallest and the largest screen

// The screen and, worked by hand, its widths of 0.03, 0.02 and 0.06 + 0.04 in 16.16 fractions
// (1966, 1311 and 6553 times the width, >> 16), and where a right-justified item's bar ends:
// 0.05 of the width after the item's x.
struct Screen
{
    int w, h;
    int n003, n002, n010;
    int nRightEnd;
};
std::ostream& operator<<(std::ostream& os, const Screen& s)
{
    return os << s.w << "x" << s.h;
}

constexpr int kBarHeight = 33;
constexpr int kBounce[16] = {0, 0, 1, 1, 2, 2, 1, 1, 0, 0, -1, -1, -2, -2, -1, -1};
// The item's colours by state: title, selectable, current, not selectable.
constexpr uint8_t kItemColours[4][4] = {
    {200, 180, 20, 255}, {20, 40, 200, 255}, {230, 30, 20, 255}, {90, 90, 90, 255}};

class MenuItemTest : public FedrawTest, public testing::WithParamInterface<Screen>
{
protected:
    void SetUp() override
    {
        displayOptions.width = GetParam().w;
        displayOptions.height = GetParam().h;
        FedrawTest::SetUp();
        if (HasFatalFailure())
            return;
        MakeSprites();
        // The current item's font is larger than the others, so measuring in the wrong one
        // shows in the bar.
        m_menu.apFonts[0] = gapFrontendFonts[FONT_TITLE];
        m_menu.apFonts[1] = gapFrontendFonts[FONT_OPTIONS];
        m_menu.apFonts[2] = gapFrontendFonts[FONT_WHITTIT];
        m_menu.apFonts[3] = gapFrontendFonts[FONT_OPT_GREY];
        for (int n = 0; n < 4; ++n)
            m_menu.apColours[n] = kItemColours[n];
        // Item 0 is the menu's current item, item 1 a selectable one.
        m_menu.nItemCount = 2;
        m_menu.nCurrentItem = 0;
        for (DK_MENU_ITEM& item : m_menu.aItems)
            item.uEnabled = item.uDisplayed = 1;
        ASSERT_NE(Width(kText, FONT_WHITTIT), Width(kText, FONT_OPTIONS));
        MarkText();
    }

    DK_MENU_ITEM* Range(int nCount, int nValue, bool boWraps, int nItem = 0)
    {
        DK_MENU_ITEM& item = m_menu.aItems[nItem];
        item.nType = DK_MENU_ITEM_RANGE;
        item.nValueCount = nCount;
        item.nValue = nValue;
        item.uValueWraps = boWraps ? 1 : 0;
        return &item;
    }
    DK_MENU_ITEM* Action()
    {
        DK_MENU_ITEM& item = m_menu.aItems[0];
        item.nType = DK_MENU_ITEM_ACTION;
        return &item;
    }
    void Draw(DK_MENU_ITEM* pItem, int nX, int nY, BOOL boCurrent, int nJustification, BOOL boStill,
              BOOL boWithBar)
    {
        output += CaptureOutput(
            [&]
            {
                Frontend_DrawMenuItem(&m_menu, pItem, AtX(nX + 0.5), AtY(nY + 0.5), kText,
                                      boCurrent, nJustification, boStill, boWithBar);
            });
    }
    // The bar of a left-justified item at (nX, nY), worked from the item's place.
    Box Bar(int nX, int nY) const
    {
        const Screen& s = GetParam();
        return Filled(nX - s.n003 - s.n002, nY - 2, TextWidth() + s.n010, kBarHeight);
    }
    static int TextWidth() { return Width(kText, FONT_WHITTIT); }
    static Printed Arrow(const char* pszArrow, int x, int y)
    {
        return Printed{FONT_WHITTIT, pszArrow, x, y, kWhite};
    }

    static constexpr const char* kText = "MODE";
    DK_MENU m_menu{};
};

TEST_P(MenuItemTest, TheCurrentItemsBarLiesByItsJustification)
{
    const Screen& s = GetParam();
    const int nX = s.w / 2, nY = s.h / 2;
    const int w = TextWidth();
    const int nLift = gapFrontendFonts[FONT_WHITTIT]->nHeight;
    struct Case
    {
        const char* pszWhat;
        int nJustification;
        int nBarX, nBarY; // from the left-justified bar's corner
        int nTextX;       // from the item's x
    };
    const Case cases[] = {
        {"left", 0x11, 0, 0, 0},
        {"right: the bar ends 0.05 of the width after x", 0x13, -w, 0, -w},
        {"bottom: lifted by the current font's height", 0x31, 0, -nLift, 0},
        {"right and bottom", 0x33, -w, -nLift, -w},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        ASSERT_TRUE(ClearBack());
        Draw(Action(), nX, nY, TRUE, c.nJustification, FALSE, TRUE);
        Box bar = Bar(nX, nY);
        bar.x += c.nBarX;
        bar.y += c.nBarY;
        EXPECT_EQ(Find(kSelectBar), bar);
        if ((c.nJustification & 0x0F) == 3)
        {
            EXPECT_EQ(bar.x + bar.w, nX + s.nRightEnd);
        }
        // The text at the item's place in the current item's font and colour; no arrows.
        const std::vector<Printed> expected = {
            {FONT_WHITTIT, kText, nX + c.nTextX, nY, Colour(kItemColours[2])}};
        EXPECT_EQ(TakeText(), expected);
    }
    EXPECT_EQ(Frontend_GetBouncePhase(), 0);
    EXPECT_EQ(CountReports(output), 0) << output;
}

TEST_P(MenuItemTest, TheBarIsClippedToTheScreen)
{
    const Screen& s = GetParam();
    const int w = TextWidth();
    const int nLeft = 3 - s.n003 - s.n002; // below 0
    const int nRight = s.w - 20 - s.n003 - s.n002;
    struct Case
    {
        const char* pszWhat;
        int nX, nY;
        Box bar;
    };
    const Case cases[] = {
        {"over the left and top edges", 3, 0, Filled(0, 0, w + s.n010 + nLeft, kBarHeight - 2)},
        {"over the right and bottom edges", s.w - 20, s.h - 10,
         Filled(nRight, s.h - 12, s.w - nRight, 12)},
        {"past the right edge", s.w + 50, s.h / 2, Box{}},
        {"above the top", s.w / 2, -40, Box{}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        ASSERT_TRUE(ClearBack());
        Draw(Action(), c.nX, c.nY, TRUE, 0x11, FALSE, TRUE);
        EXPECT_EQ(Find(kSelectBar), c.bar);
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

TEST_P(MenuItemTest, ArrowsShowWhereTheValueCanGo)
{
    const int nX = GetParam().w / 4, nY = GetParam().h / 2;
    const Box bar = Bar(nX, nY);
    const int nLess = Width("<", FONT_WHITTIT);
    const Printed more = Arrow(">", bar.x + bar.w - 25, bar.y);
    const Printed less = Arrow("<", bar.x + 25 - nLess, bar.y);
    const Printed text{FONT_WHITTIT, kText, nX, nY, Colour(kItemColours[2])};
    struct Case
    {
        const char* pszWhat;
        int nCount, nValue;
        bool boWraps;
        std::vector<Printed> printed;
    };
    const Case cases[] = {
        {"at the top, not wrapping", 5, 4, false, {text, less}},
        {"at 0, not wrapping", 5, 0, false, {text, more}},
        {"between", 5, 2, false, {text, more, less}},
        {"at the top, wrapping", 5, 4, true, {text, more, less}},
        {"at 0, wrapping", 5, 0, true, {text, more, less}},
        {"a toggle", 2, 1, true, {text, more, less}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        ASSERT_TRUE(ClearBack());
        Draw(Range(c.nCount, c.nValue, c.boWraps), nX, nY, TRUE, 0x11, TRUE, TRUE);
        EXPECT_EQ(TakeText(), c.printed);
        EXPECT_EQ(Find(kSelectBar), bar);
    }
    // A still item leaves the bounce where it was.
    EXPECT_EQ(Frontend_GetBouncePhase(), 0);

    // Without the bar nothing is blitted, and the arrows stand where its ends would be.
    ASSERT_TRUE(ClearBack());
    Draw(Range(5, 2, false), nX, nY, TRUE, 0x11, TRUE, FALSE);
    EXPECT_EQ(Find(kSelectBar), Box{});
    const std::vector<Printed> expected = {text, more, less};
    EXPECT_EQ(TakeText(), expected);
    EXPECT_EQ(CountReports(output), 0) << output;
}

TEST_P(MenuItemTest, TheArrowsBounceOneStepADrawnCurrentRangeItem)
{
    const int nX = GetParam().w / 4, nY = GetParam().h / 2;
    const Box bar = Bar(nX, nY);
    const int nLess = Width("<", FONT_WHITTIT);
    Frontend_SetBouncePhase(0);
    // A full turn of the table and one more: the phase wraps at 16.
    for (int n = 0; n <= 16; ++n)
    {
        SCOPED_TRACE(testing::Message() << "draw " << n);
        Draw(Range(5, 2, false), nX, nY, TRUE, 0x11, FALSE, TRUE);
        const int b = kBounce[n % 16];
        const std::vector<Printed> expected = {
            {FONT_WHITTIT, kText, nX, nY, Colour(kItemColours[2])},
            Arrow(">", bar.x + bar.w - 25 + b, bar.y),
            Arrow("<", bar.x + 25 - b - nLess, bar.y)};
        EXPECT_EQ(TakeText(), expected);
        EXPECT_EQ(Frontend_GetBouncePhase(), (n + 1) % 16);
    }

    // Nothing else moves it: a still item, an item that is not current, one without values.
    Frontend_SetBouncePhase(5);
    Draw(Range(5, 2, false), nX, nY, TRUE, 0x11, TRUE, TRUE);
    Draw(Range(5, 2, false, 1), nX, nY, FALSE, 0x11, FALSE, TRUE);
    Draw(Action(), nX, nY, TRUE, 0x11, FALSE, TRUE);
    EXPECT_EQ(Frontend_GetBouncePhase(), 5);
    EXPECT_EQ(CountReports(output), 0) << output;
}

TEST_P(MenuItemTest, AnItemThatIsNotCurrentIsItsTextAlone)
{
    const int nX = GetParam().w / 4, nY = GetParam().h / 2;
    Draw(Range(5, 2, false, 1), nX, nY, FALSE, 0x13, FALSE, TRUE);
    EXPECT_EQ(Find(kSelectBar), Box{});
    // In the selectable item's font and colour, right-justified at the item's place.
    const std::vector<Printed> expected = {
        {FONT_OPTIONS, kText, nX - Width(kText, FONT_OPTIONS), nY, Colour(kItemColours[1])}};
    EXPECT_EQ(TakeText(), expected);
    EXPECT_EQ(CountReports(output), 0) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Screens, MenuItemTest,
    testing::Values(Screen{320, 240, 9, 6, 31, 16}, Screen{800, 600, 23, 16, 79, 40}),
    [](const testing::TestParamInfo<Screen>& info)
    { return std::to_string(info.param.w) + "x" + std::to_string(info.param.h); });

// --- Sprites and text of the other routines, at 640x480

class SpriteTest : public FedrawTest
{
protected:
    void SetUp() override
    {
        FedrawTest::SetUp();
        if (HasFatalFailure())
            return;
        MakeSprites();
        MarkText();
    }
    template <typename Fn> void Drawn(Fn fn)
    {
        ASSERT_TRUE(ClearBack());
        output += CaptureOutput(fn);
    }
};

TEST_F(SpriteTest, TheTextBoxStretchesItsMiddleAndCentresItsText)
{
    // At (100.5, 300.5), 100 pixels (0.15625 of 640) wide: the box 0.005 of 480 (2.4 pixels)
    // higher, the text 0.01 (4.8) lower.
    struct Case
    {
        BOOL boBright;
        uint8_t uRed;
    };
    for (const Case& c : {Case{TRUE, 255}, Case{FALSE, 128}})
    {
        SCOPED_TRACE(c.boBright ? "bright" : "dim");
        Drawn([&] { Frontend_DrawTextBox(AtX(100.5), AtY(300.5), 10240, "CODE", c.boBright); });
        EXPECT_EQ(Find(kLcdLeft), Filled(100, 298, 14, 28));
        EXPECT_EQ(Find(kLcdMiddle), Filled(114, 298, 72, 28));
        EXPECT_EQ(Find(kLcdRight), Filled(186, 298, 14, 28));
        const std::vector<Printed> expected = {{FONT_RED_LCD,
                                                "CODE",
                                                150 - Width("CODE", FONT_RED_LCD) / 2,
                                                305,
                                                {c.uRed, 0, 0, 255}}};
        EXPECT_EQ(TakeText(), expected);
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

TEST_F(SpriteTest, TheSwitchAndTheDoneButtonShowTheirState)
{
    // The switch 0.05 of 640 (32 pixels) left of its text and 0.02 of 480 (9.6) above it.
    struct Case
    {
        BOOL boOn;
        uint16_t uSprite, uOther;
        int nFont;
    };
    for (const Case& c : {Case{TRUE, kSwitchOn, kSwitchOff, FONT_RED_DY},
                          Case{FALSE, kSwitchOff, kSwitchOn, FONT_BLUE_DY}})
    {
        SCOPED_TRACE(c.boOn ? "on" : "off");
        Drawn([&] { Frontend_DrawSwitch(AtX(200.5), AtY(300.5), c.boOn, "SOUND"); });
        EXPECT_EQ(Find(c.uSprite), Filled(168, 290, 28, 20));
        EXPECT_EQ(Find(c.uOther), Box{});
        const std::vector<Printed> expected = {{c.nFont, "SOUND", 200, 300, kWhite}};
        EXPECT_EQ(TakeText(), expected);
    }
    // The button 0.055 of 640 (35.2 pixels) left and 0.002 of 480 (0.96) above its place.
    for (const Case& c : {Case{TRUE, kDoneIn, kDoneOut, 0}, Case{FALSE, kDoneOut, kDoneIn, 0}})
    {
        SCOPED_TRACE(c.boOn ? "lit" : "unlit");
        Drawn([&] { Frontend_DrawDoneButton(AtX(200.5), AtY(300.5), c.boOn); });
        EXPECT_EQ(Find(c.uSprite), Filled(165, 299, 72, 28));
        EXPECT_EQ(Find(c.uOther), Box{});
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

TEST_F(SpriteTest, EachPanelKindHasItsPictureAndAnyOtherIsTheSmallNamePanel)
{
    struct Case
    {
        int nKind;
        int nPicture;
        int w, h;
    };
    const Case cases[] = {
        {0, PANEL_NAME, 40, 10},    {1, PANEL_OPTION, 50, 12},    {2, PANEL_NAME_SMALL, 30, 8},
        {3, PANEL_HISCORE, 60, 14}, {4, PANEL_NAME_SMALL, 30, 8}, {-1, PANEL_NAME_SMALL, 30, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << c.nKind);
        Drawn([&] { Frontend_DrawPanel(AtX(50.5), AtY(60.5), c.nKind); });
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(Find(kPanels[k]), k == c.nPicture ? Filled(50, 60, c.w, c.h) : Box{});
    }
    Drawn([&] { Frontend_DrawOptionPanel(AtX(50.5), AtY(60.5)); });
    EXPECT_EQ(Find(kPanels[PANEL_OPTION]), Filled(50, 60, 50, 12));
    EXPECT_EQ(CountReports(output), 0) << output;
}

TEST_F(SpriteTest, AnLedRowLightsOneOrAllUpToN)
{
    // 'g' the green LED, 'o' the plain lit one, '.' an unlit one; count - 1 LEDs in all.
    struct Case
    {
        const char* pszWhat;
        int nCount, n;
        BOOL boCumulative, boDim, boGreen;
        const char* pszRow;
    };
    const Case cases[] = {
        {"cumulative, green", 5, 3, TRUE, FALSE, TRUE, "ggg."},
        {"single, green", 5, 3, FALSE, FALSE, TRUE, "..g."},
        {"dim is never green", 5, 3, TRUE, TRUE, TRUE, "ooo."},
        {"not green", 5, 2, TRUE, FALSE, FALSE, "oo.."},
        {"none lit", 5, 0, TRUE, FALSE, TRUE, "...."},
        {"n past the last, cumulative", 5, 5, TRUE, FALSE, TRUE, "gggg"},
        {"n past the last, single", 5, 5, FALSE, FALSE, TRUE, "...."},
        {"a row of one has no LEDs", 1, 1, TRUE, FALSE, TRUE, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        Drawn(
            [&] {
                Frontend_DrawLedRow(AtX(100.5), AtY(50.5), c.nCount, c.n, c.boCumulative, c.boDim,
                                    c.boGreen);
            });
        // One pixel lower than the row's place, each the LED's width and 2 after the last.
        std::string row;
        for (int i = 0; i < 8; ++i)
        {
            const uint16_t u = BackPixel(100 + i * (kLedSize + 2), 51);
            const uint16_t uCorner =
                BackPixel(100 + i * (kLedSize + 2) + kLedSize - 1, 51 + kLedSize - 1);
            EXPECT_EQ(u, uCorner);
            if (u == 0)
                break;
            row += u == kLedGreen ? 'g' : u == kLedOn ? 'o' : u == kLedOff ? '.' : '?';
        }
        EXPECT_EQ(row, c.pszRow);
        EXPECT_EQ(BackPixel(100, 50), 0);
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

TEST_F(SpriteTest, TheSlidersKnobTravelsTheStripAndItsOwnWidth)
{
    struct Case
    {
        int nMaximum, nValue;
        int nKnobX;
    };
    // The knob moves value x (strip width + knob width) / maximum pixels.
    const Case cases[] = {{10, 0, 100}, {10, 5, 155}, {10, 10, 210}, {3, 1, 136}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.nValue << " of " << c.nMaximum);
        Drawn([&] { Frontend_DrawSlider(AtX(100.5), AtY(200.5), c.nMaximum, c.nValue); });
        EXPECT_EQ(Find(kKnob), Filled(c.nKnobX, 200, kKnobWidth, 16));
        // The strip 8 pixels lower, under the knob where they meet.
        const Box strip = Find(kStrip);
        EXPECT_EQ(strip.y, 208);
        EXPECT_EQ(strip.h, 8);
        for (int x : {100, 100 + kStripWidth - 1})
        {
            const bool boUnderKnob = x >= c.nKnobX && x < c.nKnobX + kKnobWidth;
            EXPECT_EQ(BackPixel(x, 208), boUnderKnob ? kKnob : kStrip) << "x " << x;
        }
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

TEST_F(SpriteTest, TheInfoPanelPlacesItsFrameTextOriginHeadingAndBody)
{
    // The panel at (100.3, 200.5): heading 0.802 of 640 right (narrow: 0.802 - 0.284) and 0.03
    // of 480 (14.4) down; the narrow style's text origin 0.21 of 640 (134.4) right.
    struct Case
    {
        int nStyle;
        Box frame;
        int nTextX, nTextY;
        int nHeadingX;
    };
    const Case cases[] = {
        {0x00, Filled(205, 200, kInfoWidth, kInfoHeight), 100, 200, 613},
        {0x10, Filled(205, 200, kInfoWidth, kInfoHeight), 100, 200, 613},
        {0x01, Filled(242, 198, kInfoWidth, kInfoHeight), 234, 200, 431},
        {0x11, Filled(242, 198, kInfoWidth, kInfoHeight), 234, 200, 431},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "style " << c.nStyle);
        int nTextX = -1, nTextY = -1;
        Drawn(
            [&]
            {
                Frontend_DrawInfoPanel(AtX(100.3), AtY(200.5), c.nStyle, &nTextX, &nTextY,
                                       "CAR^MAKER", "POWER^GRIP");
            });
        EXPECT_EQ(Find(kInfoRight), c.frame);
        EXPECT_EQ(Find(kInfoLeft), Box{});
        EXPECT_EQ(nTextX, c.nTextX);
        EXPECT_EQ(nTextY, c.nTextY);
        // The body 0.02 of 480 (9 pixels) below the heading's last line.
        const int nHeadingY = 214;
        const int nBodyY = nHeadingY + 2 * LineStep(FONT_BL_INFO) + 9;
        const auto gold = Colour(gaFrontendStandardColours[2]);
        const std::vector<Printed> expected = {
            {FONT_BL_INFO, "CAR", c.nHeadingX, nHeadingY, gold},
            {FONT_BL_INFO, "MAKER", c.nHeadingX, nHeadingY + LineStep(FONT_BL_INFO), gold},
            {FONT_GR_INFO, "POWER", c.nHeadingX, nBodyY, kWhite},
            {FONT_GR_INFO, "GRIP", c.nHeadingX, nBodyY + LineStep(FONT_GR_INFO), kWhite}};
        EXPECT_EQ(TakeText(), expected);
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

// A panel whose text column starts close to the right edge (as the championship's car panel's
// does, at 495 of 640) breaks its lines at spaces so that none runs off the screen; a line that
// fits, and a word too long for any line, are left as they are.
TEST_F(SpriteTest, TheInfoPanelKeepsItsLinesOnTheScreen)
{
    // The narrow style's column at 0.518 of 640 (331.5 pixels) right of the panel.
    const int32_t xPanelX = AtX(164.3);
    const int nTextX = 164 + 331;
    Drawn(
        [&]
        {
            Frontend_DrawInfoPanel(xPanelX, AtY(100.5), 0x11, nullptr, nullptr, "TALVEN",
                                   "POWER: 290 BHP^WHEELBASE: 2550 MM^FOUR WHEEL DRIVE ON "
                                   "GRAVEL^SUPERCALIFRAGILISTICEXPIALIDOCIOUS");
        });
    // Words are printed as runs of their own (no glyph stands for a space): a line is the runs
    // at one height.
    const std::vector<Printed> runs = TakeText();
    std::vector<std::string> words;
    for (size_t i = 0; i < runs.size(); ++i)
    {
        const Printed& p = runs[i];
        SCOPED_TRACE(p.text);
        words.push_back(p.text);
        const bool boFirst = i == 0 || runs[i - 1].y != p.y;
        const bool boAlone = boFirst && (i + 1 == runs.size() || runs[i + 1].y != p.y);
        if (boFirst)
        {
            EXPECT_EQ(p.x, nTextX) << "a line starts at the column";
        }
        if (!boAlone)
        {
            EXPECT_LE(p.x + DkStringLength(p.text.c_str(), gapFrontendFonts[p.nFont]), 640 - 4)
                << "runs off the right edge";
        }
    }
    const std::vector<std::string> expected = {"TALVEN",
                                               "POWER:",
                                               "290",
                                               "BHP",
                                               "WHEELBASE:",
                                               "2550",
                                               "MM",
                                               "FOUR",
                                               "WHEEL",
                                               "DRIVE",
                                               "ON",
                                               "GRAVEL",
                                               "SUPERCALIFRAGILISTICEXPIALIDOCIOUS"};
    EXPECT_EQ(words, expected) << "every word once, in order";
    EXPECT_EQ(CountReports(output), 0) << output;
}

// --- The arc and the item swings, at 640x480

using ArcTest = FedrawTest;

TEST_F(ArcTest, ThePositionFollowsTheTiltedEllipse)
{
    // Worked with real numbers, A = 464, B = 388, tan(227/4096 of a turn) = 0.363005:
    // x = (A sin - 0.363005 B cos) / 640 + 0.5, y = B cos / 480, as 16.16 fractions.
    struct Case
    {
        int32_t nAngle;
        double x, y;
    };
    const Case cases[] = {
        {0, 18345.4, 52974.9},          {512, 56166.8, 37458.9}, {1024, 80281.6, 0.0},
        {2048, 47190.6, -52974.9},      {3072, -14745.6, 0.0},   {3500, -13671.2, 32335.0},
        {4096 + 512, 56166.8, 37458.9},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "angle " << c.nAngle);
        int32_t xX = 0, xY = 0;
        Frontend_ArcPosition(&gFrontendArc, c.nAngle, &xX, &xY);
        // The products' and quotients' fractions dropped: within 2/65536 of the screen.
        EXPECT_NEAR(xX, c.x, 2.0);
        EXPECT_NEAR(xY, c.y, 2.0);
    }
}

struct Placed
{
    int32_t x, y;
    bool operator==(const Placed&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Placed& p)
{
    return os << "(" << p.x << ", " << p.y << ")";
}
Placed OnArc(int32_t nAngle)
{
    Placed p{};
    Frontend_ArcPosition(&gFrontendArc, nAngle, &p.x, &p.y);
    return p;
}

TEST_F(ArcTest, SwingsWaitTheirDelayThenMoveFifteenSteps)
{
    // start, rest, leave, entry delay, leave delay
    const ItemSwing swings[3] = {
        {0, 1024, 2048, 0, 5}, {3072, 512, 1536, 4, 0}, {100, 700, 300, 2, 2}};
    struct Case
    {
        const char* pszWhat;
        BOOL boEntering;
        int32_t ItemSwing::*pFrom;
        int32_t ItemSwing::*pTo;
        int32_t ItemSwing::*pDelay;
    };
    const Case cases[] = {
        {"entering", TRUE, &ItemSwing::nStart, &ItemSwing::nRest, &ItemSwing::nEntryDelay},
        {"leaving", FALSE, &ItemSwing::nRest, &ItemSwing::nLeave, &ItemSwing::nLeaveDelay},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        ItemSwingRecord set[3] = {};
        Frontend_StartItemSwings(&gFrontendArc, swings, set, 3, c.boEntering);
        int nLongest = 0;
        for (const ItemSwing& s : swings)
            nLongest = std::max(nLongest, s.*c.pDelay + ITEM_SWING_TICKS);
        for (int nStep = 1; nStep <= nLongest; ++nStep)
        {
            SCOPED_TRACE(testing::Message() << "step " << nStep);
            EXPECT_FALSE(Frontend_StepItemSwings(&gFrontendArc, set, 3));
            for (int i = 0; i < 3; ++i)
            {
                const ItemSwing& s = swings[i];
                const Placed at{set[i].xX, set[i].xY};
                if (nStep <= s.*c.pDelay)
                {
                    EXPECT_EQ(at, OnArc(s.*c.pFrom)) << "swing " << i << " moved in its delay";
                }
                else if (nStep == s.*c.pDelay + ITEM_SWING_TICKS)
                {
                    EXPECT_EQ(at, OnArc(s.*c.pTo)) << "swing " << i;
                }
                else if (nStep == s.*c.pDelay + 2)
                {
                    EXPECT_NE(at, OnArc(s.*c.pFrom)) << "swing " << i << " did not move";
                }
            }
        }
        // Every swing at its end, where the steps that run none leave it.
        EXPECT_TRUE(Frontend_StepItemSwings(&gFrontendArc, set, 3));
        EXPECT_TRUE(Frontend_StepItemSwings(&gFrontendArc, set, 3));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ((Placed{set[i].xX, set[i].xY}), OnArc(swings[i].*c.pTo)) << "swing " << i;
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

TEST_F(ArcTest, StoppedSwingsStayWhereTheyAre)
{
    const ItemSwing swings[2] = {{0, 1024, 2048, 0, 0}, {3072, 512, 1536, 1, 0}};
    ItemSwingRecord set[2] = {};
    Frontend_StartItemSwings(&gFrontendArc, swings, set, 2, TRUE);
    for (int n = 0; n < 4; ++n)
        ASSERT_FALSE(Frontend_StepItemSwings(&gFrontendArc, set, 2));
    const Placed before[2] = {{set[0].xX, set[0].xY}, {set[1].xX, set[1].xY}};
    Frontend_StopItemSwings(&gFrontendArc, swings, set, 2);
    EXPECT_TRUE(Frontend_StepItemSwings(&gFrontendArc, set, 2));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ((Placed{set[i].xX, set[i].xY}), before[i]) << "swing " << i;
    EXPECT_EQ(CountReports(output), 0) << output;
}

// --- The palette bank, on an 8-bit display

// The bank's files in slot order, the icons' variants after them. Slot 15 loads slot 0's file.
constexpr const char* kPaletteFiles[] = {
    "palettes/disk.pal",          "palettes/flags/FUK.PAL",
    "palettes/flags/FCOR.PAL",    "palettes/flags/FIND.PAL",
    "palettes/flags/FSWE.PAL",    "palettes/flags/FNEW.PAL",
    "palettes/flags/FGRE.PAL",    "palettes/flags/FAUS.PAL",
    "palettes/flags/FSUP.PAL",    "palettes/flags/FSCRT.PAL",
    "palettes/flags/FCHE.PAL",    "palettes/globe_ch.pal",
    "palettes/globe_ti.pal",      "palettes/cone.pal",
    "palettes/spanner.pal",       nullptr,
    "palettes/quit.pal",          "palettes/LITEONGR.PAL",
    "palettes/Cars/ORIBAN.pal",   "palettes/Cars/SALMA.pal",
    "palettes/Cars/BRANK.pal",    "palettes/Cars/TORQUAD.pal",
    "palettes/Cars/KV220.pal",    "palettes/Cars/MK2.pal",
    "palettes/Cars/KORVANSA.pal", "palettes/Cars/PIKA.pal",
    "palettes/Cars/ALTISSIM.pal", "palettes/Cars/MERIDAN.pal",
    "palettes/Cars/TALVEN.pal",   "palettes/Cars/LUMIER.pal",
    "palettes/Cars/M4R.pal",      "palettes/Cars/ALCYNA.pal",
    "palettes/NET.PAL",           "palettes/g_globe_ch.pal",
    "palettes/g_globe_ti.pal",    "palettes/g_cone.pal",
    "palettes/g_spanner.pal",     "palettes/g_disk.pal",
    "palettes/g_quit.pal",
};
constexpr int kVariantFiles = FRONTEND_PALETTE_SLOTS;

// A palette that tells its file: entry i of file f.
datakit::Palette FilePalette(int f)
{
    datakit::Palette palette{};
    for (int i = 0; i < 256; ++i)
        palette[i] = {static_cast<uint8_t>(f + 1), static_cast<uint8_t>(i),
                      static_cast<uint8_t>((f * 37 + i * 3) & 255)};
    return palette;
}

class PaletteTest : public FedrawTest
{
protected:
    void SetUp() override
    {
        displayOptions.bits = 8;
        displayOptions.hardwareType = 6;
        FrontendTest::SetUp();
        if (HasFatalFailure())
            return;
        OpenDisplay(DKID_8BIT, false);
        ASSERT_EQ(d2d->nBitsPerPixel, 8);
        for (int f = 0; f < static_cast<int>(std::size(kPaletteFiles)); ++f)
            if (kPaletteFiles[f] != nullptr)
                datakit::WritePaletteFile(env.Path(std::string("disc/new_fe/") + kPaletteFiles[f]),
                                          FilePalette(f));
    }
    // The file whose palette a slot holds, or -1.
    static int SlotFile(int nSlot)
    {
        const DK_PALETTE_ENTRY* p = Frontend_GetPaletteSlot(nSlot);
        if (p == nullptr)
            return -1;
        const int f = p[0].red - 1;
        if (f < 0 || f >= static_cast<int>(std::size(kPaletteFiles)))
            return -1;
        const datakit::Palette file = FilePalette(f);
        for (int i = 0; i < 256; ++i)
            if (p[i].red != file[i].red || p[i].green != file[i].green || p[i].blue != file[i].blue)
                return -1;
        return f;
    }
    // The file whose palette the display shows, or -1.
    static int DisplayFile()
    {
        PALETTEENTRY entries[256];
        if (d2d->lpDDPal == nullptr || d2d->lpDDPal->GetEntries(0, 0, 256, entries) != DD_OK)
            return -1;
        const int f = entries[0].peRed - 1;
        if (f < 0 || f >= static_cast<int>(std::size(kPaletteFiles)))
            return -1;
        const datakit::Palette file = FilePalette(f);
        for (int i = 0; i < 256; ++i)
            if (entries[i].peRed != file[i].red || entries[i].peGreen != file[i].green ||
                entries[i].peBlue != file[i].blue)
                return -1;
        return f;
    }
    void Reset()
    {
        output += CaptureOutput([] { Frontend_ResetPalettes(); });
    }
    void Apply()
    {
        output += CaptureOutput([] { Frontend_ApplyPendingPalette(); });
    }
};

TEST_F(PaletteTest, TheBankLoadsItsFilesInOrderWithTheIconsVariant)
{
    for (bool boVariant : {false, true})
    {
        SCOPED_TRACE(boVariant ? "variant icons" : "plain icons");
        pGameInfo->aUnlockBits[0] = static_cast<uint8_t>(
            boVariant ? pGameInfo->aUnlockBits[0] | 1 : pGameInfo->aUnlockBits[0] & ~1);
        Reset();
        for (int nSlot = 0; nSlot < FRONTEND_PALETTE_SLOTS; ++nSlot)
        {
            const bool boIcon = nSlot >= 11 && nSlot <= 16;
            const int nFile = boIcon && boVariant ? kVariantFiles + nSlot - 11
                              : nSlot == 15       ? 0
                                                  : nSlot;
            EXPECT_EQ(SlotFile(nSlot), nFile) << "slot " << nSlot;
        }
        EXPECT_EQ(Frontend_GetPaletteSlot(FRONTEND_PALETTE_SLOTS), nullptr);
        EXPECT_EQ(Frontend_GetPaletteSlot(-1), nullptr);
        // Slot 0 is selected, and shown at the next apply.
        EXPECT_EQ(Frontend_GetAppliedPaletteSlot(), -1);
        EXPECT_EQ(Frontend_GetPendingPaletteSlot(), 0);
        Apply();
        EXPECT_EQ(Frontend_GetAppliedPaletteSlot(), 0);
        EXPECT_EQ(DisplayFile(), 0);
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

TEST_F(PaletteTest, ASelectedPaletteIsShownOnceAtTheNextApply)
{
    Reset();
    Apply();
    ASSERT_EQ(DisplayFile(), 0);

    // A flag's palette: pending until applied, then shown.
    EXPECT_EQ(Frontend_SelectPalette(3, PALETTE_GROUP_FLAGS), 4);
    EXPECT_EQ(Frontend_GetPendingPaletteSlot(), 4);
    EXPECT_EQ(DisplayFile(), 0);
    Apply();
    EXPECT_EQ(Frontend_GetAppliedPaletteSlot(), 4);
    EXPECT_EQ(Frontend_GetPendingPaletteSlot(), -1);
    EXPECT_EQ(DisplayFile(), 4);
    EXPECT_EQ(Frontend_GetCurrentPaletteIndex(PALETTE_GROUP_FLAGS), 3);

    // The same again sets nothing pending; a car's palette does, and going back to the one
    // shown before it was applied leaves nothing to change.
    EXPECT_EQ(Frontend_SelectPalette(3, PALETTE_GROUP_FLAGS), 4);
    EXPECT_EQ(Frontend_GetPendingPaletteSlot(), -1);
    EXPECT_EQ(Frontend_SelectPalette(5, PALETTE_GROUP_CARS), 23);
    EXPECT_EQ(Frontend_GetPendingPaletteSlot(), 23);
    EXPECT_EQ(Frontend_SelectPalette(3, PALETTE_GROUP_FLAGS), 4);
    EXPECT_EQ(Frontend_GetPendingPaletteSlot(), -1);
    Apply();
    EXPECT_EQ(Frontend_GetAppliedPaletteSlot(), 4);
    EXPECT_EQ(DisplayFile(), 4);

    // Each group from its base.
    struct Case
    {
        int nIndex, nGroup;
        int nSlot;
        int nCurrent; // the applied slot's index in the group
    };
    // No two in a row name the same slot: the second would leave nothing to change.
    const Case cases[] = {
        {0, PALETTE_GROUP_DISK, 0, 0},    {7, PALETTE_GROUP_NETWORK, 32, 0},
        {9, PALETTE_GROUP_FLAGS, 10, 9},  {-3, PALETTE_GROUP_NETWORK, 32, 0},
        {0, PALETTE_GROUP_ICONS, 11, 0},  {32, PALETTE_GROUP_DISK, 32, 32},
        {5, PALETTE_GROUP_ICONS, 16, 5},  {0, PALETTE_GROUP_LEDS, 17, 0},
        {13, PALETTE_GROUP_CARS, 31, 13}, {0, PALETTE_GROUP_NETWORK, 32, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "index " << c.nIndex << " of group " << c.nGroup);
        EXPECT_EQ(Frontend_SelectPalette(c.nIndex, c.nGroup), c.nSlot);
        EXPECT_EQ(Frontend_GetPendingPaletteSlot(), c.nSlot);
        Apply();
        EXPECT_EQ(Frontend_GetAppliedPaletteSlot(), c.nSlot);
        EXPECT_EQ(DisplayFile(), c.nSlot);
        EXPECT_EQ(Frontend_GetCurrentPaletteIndex(c.nGroup), c.nCurrent);
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

TEST_F(PaletteTest, AnIndexOutsideItsGroupSelectsNothing)
{
    Reset();
    Apply();
    ASSERT_EQ(Frontend_SelectPalette(2, PALETTE_GROUP_CARS), 20);
    struct Case
    {
        int nIndex, nGroup;
    };
    const Case cases[] = {
        {14, PALETTE_GROUP_CARS},
        {15, PALETTE_GROUP_CARS},
        {-1, PALETTE_GROUP_CARS},
        {10, PALETTE_GROUP_FLAGS},
        {-1, PALETTE_GROUP_FLAGS},
        {6, PALETTE_GROUP_ICONS},
        {1, PALETTE_GROUP_LEDS},
        {33, PALETTE_GROUP_DISK},
        {-1, PALETTE_GROUP_DISK},
        {0, 6},
        {0, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "index " << c.nIndex << " of group " << c.nGroup);
        EXPECT_EQ(Frontend_SelectPalette(c.nIndex, c.nGroup), -1);
        EXPECT_EQ(Frontend_GetPendingPaletteSlot(), 20) << "the earlier choice stands";
    }
    Apply();
    EXPECT_EQ(DisplayFile(), 20);
    EXPECT_EQ(Frontend_GetCurrentPaletteIndex(PALETTE_GROUP_CARS), 2);
    EXPECT_EQ(Frontend_GetCurrentPaletteIndex(PALETTE_GROUP_DISK), 20);
    EXPECT_EQ(CountReports(output), 0) << output;
}

// --- The flags, at 640x480 with the fake clock

constexpr const char* kFlagPaths[FRONTEND_FLAGS] = {
    "FLAG/UK/UK/UK",        "FLAG/CORSICA/COR/COR",    "FLAG/INDONESIA/IND/IND",
    "FLAG/SWEDEN/SWE/SWED", "FLAG/NEWZEAL/NZEAL/NEWZ", "FLAG/GREECE/GRE/GRE",
    "FLAG/AUS/AUS/AUS",     "FLAG/SUPER/SUPE_",        "FLAG/SECRET/SEC_",
    "FLAG/CHEQ/CHEQ_"};
constexpr uint64_t kNsPerMs = 1000000ull;

class FlagTest : public FedrawTest
{
protected:
    void SetUp() override
    {
        FedrawTest::SetUp();
        if (HasFatalFailure())
            return;
        // Every frame one colour of its own.
        for (int nFlag = 0; nFlag < FRONTEND_FLAGS; ++nFlag)
            for (int nFrame = 0; nFrame < FLAG_FRAMES; ++nFrame)
            {
                datakit::Image image;
                image.width = FLAG_WIDTH;
                image.height = FLAG_HEIGHT;
                image.bits = 8;
                image.colours = {{0, 0, 0},
                                 {static_cast<uint8_t>(16 + nFlag * 24),
                                  static_cast<uint8_t>(8 + nFrame * 16), 128}};
                image.pixels.assign(FLAG_WIDTH * FLAG_HEIGHT, 1);
                fs::create_directories(fs::path(FramePath(nFlag, nFrame)).parent_path());
                datakit::WriteImageFile(FramePath(nFlag, nFrame), datakit::FormatBmp(image));
            }
        // Where the info panel is: pixel (60, 100) after the pan's offset.
        gFrontendInfoPanel = {AtX(60.5), AtY(100.5)};
        TimeFakeSetNs(kStartNs + kNsPerMs / 2);
        m_uStartMs = Frontend_GetMilliseconds();
    }
    std::string FramePath(int nFlag, int nFrame) const
    {
        char szName[16];
        std::snprintf(szName, sizeof szName, "%.3d.bmp", nFrame + 1);
        return env.Path(std::string("disc/new_fe/IMAGES/") + kFlagPaths[nFlag] + szName);
    }
    bool Load()
    {
        BOOL boLoaded = FALSE;
        output += CaptureOutput([&] { boLoaded = Frontend_LoadFlags(); });
        return boLoaded != FALSE;
    }
    // A frame's colour on the display.
    static uint16_t FrameColour(int nFlag, int nFrame)
    {
        DK_SURFACE* pFrame = Frontend_GetFlagSurface(nFlag, nFrame);
        DK_SURFACE_LOCK lock{};
        if (pFrame == nullptr || DkLockSurface(pFrame, &lock) == nullptr)
            return 0;
        const uint16_t u = *static_cast<const uint16_t*>(lock.pPixels);
        DkUnlockSurface(pFrame);
        return u;
    }
    // Draws at uMs on the fake clock, half-way into that millisecond so that the clock's
    // counter steps do not move it to the next or the last.
    void DrawAt(uint64_t uMs, int nFlag, BOOL boNearPanel = FALSE)
    {
        TimeFakeSetNs(kStartNs + uMs * kNsPerMs + kNsPerMs / 2);
        ASSERT_EQ(Frontend_GetMilliseconds() - m_uStartMs, uMs);
        ASSERT_TRUE(ClearBack());
        output += CaptureOutput([&] { Frontend_DrawFlag(nFlag, boNearPanel); });
    }

    uint32_t m_uStartMs = 0;
};

TEST_F(FlagTest, TheFramesTurnOverEveryFiftyMilliseconds)
{
    ASSERT_TRUE(Load()) << output;
    // Distinct colours, so the frame shown is told by its pixels.
    for (int nFrame = 1; nFrame < FLAG_FRAMES; ++nFrame)
        ASSERT_NE(FrameColour(3, nFrame), FrameColour(3, nFrame - 1));
    ASSERT_NE(FrameColour(3, 0), 0);

    // The first draw changes frame: the last change was long before.
    DrawAt(0, 3);
    EXPECT_EQ(Find(FrameColour(3, 0)), Filled(204, 100, FLAG_WIDTH, FLAG_HEIGHT));
    EXPECT_EQ(Frontend_GetFlagFrame(), 1);
    struct Case
    {
        uint64_t uMs;
        int nShown, nAfter;
    };
    // More than 50 ms since the last change, not since the last draw.
    const Case cases[] = {{50, 1, 1}, {51, 1, 2}, {80, 2, 2}, {101, 2, 2}, {102, 2, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.uMs << " ms");
        DrawAt(c.uMs, 3);
        EXPECT_EQ(Find(FrameColour(3, c.nShown)), Filled(204, 100, FLAG_WIDTH, FLAG_HEIGHT));
        EXPECT_EQ(Frontend_GetFlagFrame(), c.nAfter);
    }
    // On to the last frame, then back to the first.
    uint64_t uMs = 102;
    for (int nShown = 3; nShown < FLAG_FRAMES; ++nShown)
    {
        uMs += 51;
        DrawAt(uMs, 3);
        EXPECT_EQ(Find(FrameColour(3, nShown)), Filled(204, 100, FLAG_WIDTH, FLAG_HEIGHT));
        EXPECT_EQ(Frontend_GetFlagFrame(), (nShown + 1) % FLAG_FRAMES);
    }
    DrawAt(uMs + 51, 3);
    EXPECT_EQ(Find(FrameColour(3, 0)), Filled(204, 100, FLAG_WIDTH, FLAG_HEIGHT));
    EXPECT_EQ(CountReports(output), 0) << output;
}

TEST_F(FlagTest, AChangeOfFlagSelectsItsPaletteOnce)
{
    ASSERT_TRUE(Load()) << output;
    // Take whatever is pending, so that each draw shows what it selected.
    const auto selected = []
    {
        const int nSlot = Frontend_GetPendingPaletteSlot();
        Frontend_ApplyPendingPalette();
        return nSlot;
    };
    DrawAt(0, 3);
    EXPECT_EQ(selected(), 4);
    DrawAt(10, 3);
    EXPECT_EQ(selected(), -1) << "the same flag again";
    Frontend_ForgetLastFlag();
    DrawAt(20, 3);
    EXPECT_EQ(selected(), 4) << "after the last flag was forgotten";
    DrawAt(30, 9);
    EXPECT_EQ(selected(), 10);

    // A flag out of range draws and selects nothing.
    for (int nFlag : {-1, FRONTEND_FLAGS})
    {
        SCOPED_TRACE(testing::Message() << "flag " << nFlag);
        DrawAt(40, nFlag);
        EXPECT_TRUE(BackIsBlack());
        EXPECT_EQ(selected(), -1);
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

TEST_F(FlagTest, ACountrysFlagIsDrawnNearThePanel)
{
    ASSERT_TRUE(Load()) << output;
    const int kFlags[10] = {4, 5, 2, 6, 3, 1, 2, 0, 7, 8};
    for (int nCountry = 0; nCountry < 10; ++nCountry)
    {
        SCOPED_TRACE(testing::Message() << "country " << nCountry);
        EXPECT_EQ(Frontend_GetFlagForCountry(nCountry), kFlags[nCountry]);
        const int nFrame = Frontend_GetFlagFrame();
        ASSERT_TRUE(ClearBack());
        output += CaptureOutput([&] { Frontend_DrawCountryFlag(nCountry); });
        // 134 pixels further right than a flag by itself.
        EXPECT_EQ(Find(FrameColour(kFlags[nCountry], nFrame)),
                  Filled(60 + 144 + 134, 100, FLAG_WIDTH, FLAG_HEIGHT));
    }
    EXPECT_EQ(Frontend_GetFlagForCountry(-1), -1);
    EXPECT_EQ(Frontend_GetFlagForCountry(10), -1);
    EXPECT_EQ(CountReports(output), 0) << output;
}

TEST_F(FlagTest, AMissingFrameIsSaidAndEndsTheProgramAsAFailure)
{
    ASSERT_TRUE(fs::remove(FramePath(5, 6)));
    gfQuitRequested = FALSE;
    EXPECT_FALSE(Load());
    EXPECT_NE(output.find("ERROR!!!  File not found.\nIMAGES\\FLAG\\GREECE\\GRE\\GRE007.bmp\n"),
              std::string::npos)
        << output;
    // The same end as a missing font's: asked for, with a failure status.
    EXPECT_TRUE(gfQuitRequested);
    // Loaded in order up to the missing one.
    EXPECT_NE(Frontend_GetFlagSurface(5, 5), nullptr);
    EXPECT_EQ(Frontend_GetFlagSurface(5, 6), nullptr);
    EXPECT_EQ(Frontend_GetFlagSurface(6, 0), nullptr);
}

} // namespace
