// The options branch's four menus (options, game options, records, difficulty): the items'
// swings in and out along the arc with their delays, the keys held off until the swings end,
// the difficulty's entry and choice, the game options' selection kept on enabled items, the
// options palette at every entry, and the current item's bar where its item stands.

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pc/display/dk_font.h"
#include "frontend/fedraw.h"
#include "frontend/optmenus.h"
#include "frontend/screenwipe.h"
#include "tests/frontend/frontend_fixture.h"
#include "tests/frontend/menu_keys.h"
#include "tests/frontend/surface_pixels.h"

namespace
{

constexpr int32_t kStartAngle = 3299;
constexpr int32_t kLeaveAngle = 2104;
constexpr int32_t kReturnId = 8;
constexpr int kOptionsPaletteSlot = 17; // the LED group's only palette
constexpr uint32_t kNext = DK_MENU_INPUT_8;
constexpr uint32_t kAccept = DK_MENU_INPUT_ACCEPT;
constexpr uint32_t kBack = DK_MENU_INPUT_BACK;
constexpr KeyFlags kNoKeys{0, 0, 0, 0};

uint8_t& RecordByte(int nOffset)
{
    return reinterpret_cast<uint8_t*>(pGameInfo)[nOffset];
}

void SetDifficulty(int nDifficulty)
{
    uint8_t& uByte = RecordByte(32);
    uByte = static_cast<uint8_t>((uByte & ~0x18) | (nDifficulty << 3));
}

int Difficulty()
{
    return (RecordByte(32) >> 3) & 3;
}

void SetHardestUnlocked(bool boUnlocked)
{
    uint8_t& uByte = RecordByte(43);
    uByte = static_cast<uint8_t>(boUnlocked ? (uByte | 1) : (uByte & ~1));
}

int32_t CurrentId(const DK_MENU* pMenu)
{
    return pMenu->aItems[pMenu->nCurrentItem].nId;
}

struct ArcPoint
{
    int32_t xX, xY;
    bool operator==(const ArcPoint&) const = default;
};
std::ostream& operator<<(std::ostream& os, const ArcPoint& p)
{
    return os << "(" << p.xX << ", " << p.xY << ")";
}
ArcPoint OnArc(int32_t nAngle)
{
    ArcPoint p{};
    Frontend_ArcPosition(&gFrontendArc, nAngle, &p.xX, &p.xY);
    return p;
}

struct Box
{
    int x = 0, y = 0, w = 0, h = 0;
};
// The smallest box around every pixel of one colour on the back surface.
Box FindOnBack(uint16_t uColour)
{
    const std::vector<uint16_t> pixels = ReadPixels16(&d2d->BackSurface);
    const int nWidth = d2d->nWidth;
    int x0 = nWidth, y0 = INT32_MAX, x1 = -1, y1 = -1;
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        if (pixels[i] != uColour)
            continue;
        const int x = static_cast<int>(i % nWidth), y = static_cast<int>(i / nWidth);
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    return x1 < 0 ? Box{} : Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class OptMenusTest : public FrontendTest
{
protected:
    void SetUp() override
    {
        FrontendTest::SetUp();
        OptionsMenus_ResetForTests();
        ASSERT_NO_FATAL_FAILURE(Build());
        // Until the menu build wires them itself; a second wiring changes nothing.
        OptionsMenus_SetCallbacks();
        OptionsMenus_SetCallbacks();
        DkSetWipesInstant(FALSE);
    }
    void TearDown() override
    {
        OptionsMenus_ResetForTests();
        DkSetWipesInstant(FALSE);
        FrontendTest::TearDown();
    }

    // The tick that enters a menu: the entry, then the framework's first pass over it.
    void Enter(DK_MENU* pMenu)
    {
        output += CaptureOutput(
            [&]
            {
                DkMenu_Enter(pMenu, 0);
                DkMenu_HandleInput(pMenu, 0);
            });
    }
    // One later tick with these menu keys; the menu it leaves for, if any.
    DK_MENU* Run(DK_MENU* pMenu, uint32_t uFlags = 0)
    {
        DK_MENU* pNext = nullptr;
        output += CaptureOutput([&] { pNext = DkMenu_HandleInput(pMenu, uFlags); });
        return pNext;
    }
    void Settle(DK_MENU* pMenu)
    {
        for (int n = 0; n < 40 && MenuKeyFlags(pMenu) != kAllKeys; ++n)
            Run(pMenu);
        ASSERT_EQ(MenuKeyFlags(pMenu), kAllKeys);
    }
    static ArcPoint At(DK_MENU* pMenu, int32_t nId)
    {
        ArcPoint p{};
        EXPECT_TRUE(OptionsMenus_GetItemPosition(pMenu, DkMenu_GetItem(pMenu, nId), &p.xX, &p.xY))
            << nId;
        return p;
    }

    // Through the front end's own tick: from the input phase, a menu asked for and the ticks
    // (each with its frame) until it reads input again.
    void MoveTo(DK_MENU* pMenu)
    {
        ASSERT_EQ(gnMenuTickPhase.load(), MENU_TICK_INPUT);
        DkMenu_SetPendingMenu(pMenu);
        Step();
        WaitFor(pMenu);
    }
    void WaitFor(DK_MENU* pMenu)
    {
        for (int n = 0; n < 60 && (gpFrontendMenu.load() != pMenu ||
                                   gnMenuTickPhase.load() != MENU_TICK_INPUT);
             ++n)
            ASSERT_NO_FATAL_FAILURE(Step());
        ASSERT_EQ(gpFrontendMenu.load(), pMenu) << Frontend_GetMenuName(gpFrontendMenu);
        ASSERT_EQ(gnMenuTickPhase.load(), MENU_TICK_INPUT);
    }
    void WaitForKeys(DK_MENU* pMenu)
    {
        for (int n = 0; n < 40 && MenuKeyFlags(pMenu) != kAllKeys; ++n)
            ASSERT_NO_FATAL_FAILURE(Step());
        ASSERT_EQ(MenuKeyFlags(pMenu), kAllKeys);
    }
};

// --- The swings and the keys

struct SwingSlot
{
    int32_t nId;
    int32_t nRest;
    int nDelay;
};
struct SwingCase
{
    const char* pszName;
    DK_MENU* pMenu;
    DK_MENU* pParent;
    std::vector<SwingSlot> slots;
};
void PrintTo(const SwingCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class SwingTest : public OptMenusTest, public testing::WithParamInterface<SwingCase>
{
protected:
    int LastTick() const
    {
        int nLast = 0;
        for (const SwingSlot& slot : GetParam().slots)
            nLast = std::max(nLast, slot.nDelay + ITEM_SWING_TICKS);
        return nLast;
    }
    // Each item waits its delay where it was (entering: the start; leaving: its rest), swings
    // for 15 ticks and stands where it goes (its rest; the leaving angle); k counts the steps.
    void ExpectAlongTheArc(int k, bool boEntering)
    {
        for (const SwingSlot& slot : GetParam().slots)
        {
            const ArcPoint from = OnArc(boEntering ? kStartAngle : slot.nRest);
            const ArcPoint to = OnArc(boEntering ? slot.nRest : kLeaveAngle);
            const ArcPoint at = At(GetParam().pMenu, slot.nId);
            if (k <= slot.nDelay)
                EXPECT_EQ(at, from) << "item " << slot.nId << " waits";
            else if (k < slot.nDelay + ITEM_SWING_TICKS)
            {
                EXPECT_NE(at, from) << "item " << slot.nId << " swings";
                EXPECT_NE(at, to) << "item " << slot.nId << " swings";
            }
            else
                EXPECT_EQ(at, to) << "item " << slot.nId << " has arrived";
        }
    }
};

// Return and Escape (and the arrows) do nothing while any item swings; the keys come on at the
// tick after the last item has come to rest, and Escape then goes back.
TEST_P(SwingTest, ItemsSwingInAndKeysComeOnlyOnceTheyRest)
{
    const SwingCase& c = GetParam();
    const int nLast = LastTick();
    Enter(c.pMenu);
    const int32_t nFirst = CurrentId(c.pMenu);
    for (int k = 1; k <= nLast + 1; ++k)
    {
        SCOPED_TRACE("tick " + std::to_string(k));
        if (k > 1)
        {
            ASSERT_EQ(Run(c.pMenu, kAccept | kBack | kNext), nullptr);
        }
        EXPECT_EQ(CurrentId(c.pMenu), nFirst);
        ExpectAlongTheArc(k, true);
        EXPECT_EQ(MenuKeyFlags(c.pMenu), k <= nLast ? kNoKeys : kAllKeys);
        EXPECT_EQ(OptionsMenus_IsSettled(c.pMenu), k > nLast);
    }
    EXPECT_EQ(Run(c.pMenu, kBack), c.pParent);
}

// Leaving, by Escape, swings every item from its rest out to the leaving angle after its delay,
// with the keys off.
TEST_P(SwingTest, ItemsSwingOutWhenTheMenuIsLeft)
{
    const SwingCase& c = GetParam();
    Enter(c.pMenu);
    ASSERT_NO_FATAL_FAILURE(Settle(c.pMenu));
    ASSERT_EQ(Run(c.pMenu, kBack), c.pParent);
    EXPECT_EQ(MenuKeyFlags(c.pMenu), kNoKeys);
    EXPECT_FALSE(OptionsMenus_IsSettled(c.pMenu));
    ExpectAlongTheArc(0, false);
    for (int k = 1; k <= LastTick(); ++k)
    {
        SCOPED_TRACE("tick " + std::to_string(k) + " after leaving");
        Run(c.pMenu);
        ExpectAlongTheArc(k, false);
        EXPECT_EQ(MenuKeyFlags(c.pMenu), kNoKeys);
    }
}

// The next menu's entry ends the menu's swings wherever they are: their wipes are given back.
TEST_P(SwingTest, TheExitStopsEverySwing)
{
    const SwingCase& c = GetParam();
    Enter(c.pMenu);
    Run(c.pMenu);
    int nCount = 0;
    ItemSwingRecord* pSet = OptionsMenus_GetSwingSet(c.pMenu, &nCount);
    ASSERT_NE(pSet, nullptr);
    ASSERT_EQ(nCount, static_cast<int>(c.slots.size()));
    for (int n = 0; n < nCount; ++n)
        EXPECT_TRUE(DkIsWipeRunning(&pSet[n].uWipe)) << "slot " << n;
    Enter(&gQuitMenu);
    for (int n = 0; n < nCount; ++n)
        EXPECT_FALSE(DkIsWipeRunning(&pSet[n].uWipe)) << "slot " << n;
    EXPECT_EQ(MenuKeyFlags(c.pMenu), kNoKeys);
    EXPECT_TRUE(OptionsMenus_IsSettled(c.pMenu));
}

INSTANTIATE_TEST_SUITE_P(
    Menus, SwingTest,
    testing::Values(
        SwingCase{"options",
                  &gOptionsMenu,
                  &gMainMenu,
                  {{9, 2582, 0}, {10, 2696, 2}, {11, 2798, 4}, {kReturnId, 2901, 6}}},
        SwingCase{
            "game_options",
            &gGameOptionsMenu,
            &gOptionsMenu,
            {{14, 2412, 0}, {15, 2548, 2}, {16, 2651, 4}, {17, 2753, 6}, {kReturnId, 2855, 8}}},
        SwingCase{"records",
                  &gRecordsMenu,
                  &gOptionsMenu,
                  {{21, 2582, 2}, {20, 2696, 4}, {19, 2798, 6}, {kReturnId, 2901, 8}}},
        SwingCase{"difficulty",
                  &gDifficultyMenu,
                  &gOptionsMenu,
                  {{24, 2582, 0}, {25, 2696, 2}, {26, 2798, 4}, {kReturnId, 2901, 6}}}),
    [](const testing::TestParamInfo<SwingCase>& info) { return std::string(info.param.pszName); });

// --- The difficulty menu

struct DifficultyCase
{
    const char* pszName;
    int nStored;
    bool boUnlocked;
    int32_t nCurrent;   // after the first tick
    int32_t nAfterNext; // one step down once the keys are on
};
void PrintTo(const DifficultyCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class DifficultyEntryTest : public OptMenusTest, public testing::WithParamInterface<DifficultyCase>
{
};

// The selection starts on the stored difficulty whatever it was left on; the hardest is offered
// only once unlocked, and a locked stored hardest leaves the selection on the next item that may
// be chosen.
TEST_P(DifficultyEntryTest, TheStoredDifficultyIsSelectedAndTheHardestOnlyWhenUnlocked)
{
    const DifficultyCase& c = GetParam();
    SetDifficulty(c.nStored);
    SetHardestUnlocked(c.boUnlocked);
    // Left on Return by the last visit.
    DkMenu_SetOption(&gDifficultyMenu, 3);
    Enter(&gDifficultyMenu);
    EXPECT_EQ(CurrentId(&gDifficultyMenu), c.nCurrent);
    EXPECT_EQ(DkMenu_GetItem(&gDifficultyMenu, 26)->uEnabled, c.boUnlocked ? 1 : 0);
    ASSERT_NO_FATAL_FAILURE(Settle(&gDifficultyMenu));
    EXPECT_EQ(Run(&gDifficultyMenu, kNext), nullptr);
    EXPECT_EQ(CurrentId(&gDifficultyMenu), c.nAfterNext);
    EXPECT_EQ(Difficulty(), c.nStored) << "entering changes nothing";
}

INSTANTIATE_TEST_SUITE_P(Cases, DifficultyEntryTest,
                         testing::Values(DifficultyCase{"easy", 0, false, 24, 25},
                                         DifficultyCase{"normal_locked", 1, false, 25, kReturnId},
                                         DifficultyCase{"normal_unlocked", 1, true, 25, 26},
                                         DifficultyCase{"hardest_unlocked", 2, true, 26, kReturnId},
                                         DifficultyCase{"hardest_locked", 2, false, kReturnId, 24},
                                         DifficultyCase{"stored_three", 3, true, 25, 26}),
                         [](const testing::TestParamInfo<DifficultyCase>& info)
                         { return std::string(info.param.pszName); });

struct ChoiceCase
{
    const char* pszName;
    int32_t nItem;
    int nBefore;
    int nAfter;
    bool boStartsAgain; // the next game's country and stage cleared
};
void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class DifficultyChoiceTest : public OptMenusTest, public testing::WithParamInterface<ChoiceCase>
{
};

// Choosing a difficulty stores it, keeps the rest of its byte and the game's mode, starts the
// next game from the first country and stage, and goes back to the options; Return changes
// nothing.
TEST_P(DifficultyChoiceTest, ChoosingStoresItAndGoesBackToTheOptions)
{
    const ChoiceCase& c = GetParam();
    SetDifficulty(c.nBefore);
    SetHardestUnlocked(true);
    const uint8_t uOtherBits = 0xE5;
    RecordByte(32) = static_cast<uint8_t>((RecordByte(32) & 0x18) | uOtherBits);
    RecordByte(384) = 0xFE;
    RecordByte(385) = 0x5A;
    Enter(&gDifficultyMenu);
    ASSERT_NO_FATAL_FAILURE(Settle(&gDifficultyMenu));
    DkMenu_SetOption(&gDifficultyMenu, DkMenu_FindItem(&gDifficultyMenu, c.nItem));
    EXPECT_EQ(Run(&gDifficultyMenu, kAccept), &gOptionsMenu);
    EXPECT_EQ(Difficulty(), c.nAfter);
    EXPECT_EQ(RecordByte(32) & ~0x18, uOtherBits);
    EXPECT_EQ(RecordByte(384), c.boStartsAgain ? 0x02 : 0xFE);
    EXPECT_EQ(RecordByte(385), c.boStartsAgain ? 0x00 : 0x5A);
    EXPECT_EQ(MenuKeyFlags(&gDifficultyMenu), kNoKeys) << "the items swing out";
}

INSTANTIATE_TEST_SUITE_P(Cases, DifficultyChoiceTest,
                         testing::Values(ChoiceCase{"easy", 24, 2, 0, true},
                                         ChoiceCase{"normal", 25, 0, 1, true},
                                         ChoiceCase{"hardest", 26, 1, 2, true},
                                         ChoiceCase{"the_same_again", 25, 1, 1, true},
                                         ChoiceCase{"return", kReturnId, 2, 2, false}),
                         [](const testing::TestParamInfo<ChoiceCase>& info)
                         { return std::string(info.param.pszName); });

// --- The game options' selection

struct EnabledCase
{
    const char* pszName;
    std::vector<int32_t> disabled;
    int32_t nCurrent;
    int32_t nAfter;
};
void PrintTo(const EnabledCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class GameOptionsSelectionTest : public OptMenusTest,
                                 public testing::WithParamInterface<EnabledCase>
{
};

// The handler never leaves the selection on an item that cannot be chosen: it moves on, past the
// end to the first item, and stays put when none can be.
TEST_P(GameOptionsSelectionTest, TheHandlerMovesTheSelectionOffItemsNotEnabled)
{
    const EnabledCase& c = GetParam();
    DK_MENU* pMenu = &gGameOptionsMenu;
    for (int32_t nId : c.disabled)
        ASSERT_TRUE(DkMenu_SetItemEnabled(pMenu, nId, 0));
    DkMenu_SetOption(pMenu, DkMenu_FindItem(pMenu, c.nCurrent));
    output += CaptureOutput([&] { GameOptionsMenu_Handler(pMenu); });
    EXPECT_EQ(CurrentId(pMenu), c.nAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GameOptionsSelectionTest,
    testing::Values(EnabledCase{"enabled_stays", {16}, 15, 15},
                    EnabledCase{"one_skipped", {16}, 16, 17},
                    EnabledCase{"two_skipped", {16, 17}, 16, kReturnId},
                    EnabledCase{"past_the_end", {kReturnId, 14}, kReturnId, 15},
                    EnabledCase{"none_enabled", {14, 15, 16, 17, kReturnId}, 16, 16}),
    [](const testing::TestParamInfo<EnabledCase>& info)
    { return std::string(info.param.pszName); });

// --- Through the front end: the palette and the way back

// The options select their palette at every entry, coming back from a submenu too, where a
// panel below may have put another; choosing a difficulty leads back to them.
TEST_F(OptMenusTest, TheOptionsPaletteComesAtEveryEntryAndAChoiceLeadsBack)
{
    ASSERT_NO_FATAL_FAILURE(TickUntilInput());
    SetDifficulty(0);
    RecordByte(385) = 0x31;
    ASSERT_NO_FATAL_FAILURE(MoveTo(&gOptionsMenu));
    // A 16-bit display applies none: the selection stays pending.
    EXPECT_EQ(Frontend_GetPendingPaletteSlot(), kOptionsPaletteSlot);

    ASSERT_NO_FATAL_FAILURE(WaitForKeys(&gOptionsMenu));
    Tap(DK_VK_DOWN);
    Tap(DK_VK_DOWN);
    ASSERT_EQ(CurrentId(&gOptionsMenu), 11);
    Tap(DK_VK_RETURN);
    ASSERT_NO_FATAL_FAILURE(WaitFor(&gDifficultyMenu));
    // Another palette meanwhile.
    ASSERT_GE(Frontend_SelectPalette(0, PALETTE_GROUP_FLAGS), 0);
    ASSERT_NE(Frontend_GetPendingPaletteSlot(), kOptionsPaletteSlot);

    ASSERT_NO_FATAL_FAILURE(WaitForKeys(&gDifficultyMenu));
    ASSERT_EQ(CurrentId(&gDifficultyMenu), 24);
    Tap(DK_VK_DOWN);
    Tap(DK_VK_RETURN);
    ASSERT_NO_FATAL_FAILURE(WaitFor(&gOptionsMenu));
    EXPECT_EQ(Frontend_GetPendingPaletteSlot(), kOptionsPaletteSlot);
    EXPECT_EQ(Difficulty(), 1);
    EXPECT_EQ(RecordByte(385), 0);
    // The options menu was entered twice, the difficulty menu once.
    EXPECT_EQ(Occurrences(Log(), "Set to Options Palette\r\n"), 2u);
}

// --- The drawing

// The current item's bar, its text right-aligned on the item's point: the bar ends 0.05 of the
// screen right of the point and stands the current font's height above it.
TEST_F(OptMenusTest, TheCurrentItemsBarStandsWhereItsItemSwungTo)
{
    ASSERT_NO_FATAL_FAILURE(TickUntilInput());
    ASSERT_NO_FATAL_FAILURE(MoveTo(&gOptionsMenu));
    ASSERT_NO_FATAL_FAILURE(WaitForKeys(&gOptionsMenu));
    ASSERT_EQ(d2d->nBitsPerPixel, 16);
    constexpr uint16_t kBar = 0xF81F;
    DK_SURFACE* pOldBar = gFrontendSprites.pSelectBar;
    DK_SURFACE* pBar = nullptr;
    output += CaptureOutput([&] { pBar = DkCreateNewSurface(256, 256, 16, 0); });
    ASSERT_NE(pBar, nullptr) << output;
    FillPixels16(pBar, kBar);
    gFrontendSprites.pSelectBar = pBar;
    const int nW = d2d->nWidth, nH = d2d->nHeight;
    const DK_FONT* pFont = gOptionsMenu.apFonts[2];
    ASSERT_NE(pFont, nullptr);
    for (int n = 0; n < gOptionsMenu.nItemCount; ++n)
    {
        DK_MENU_ITEM* pItem = &gOptionsMenu.aItems[n];
        SCOPED_TRACE("item " + std::to_string(pItem->nId));
        DkMenu_SetOption(&gOptionsMenu, n);
        FillPixels16(&d2d->BackSurface, 0);
        DkMenu_Draw(&gOptionsMenu);
        int32_t xCentreX = 0, xCentreY = 0, xScale = 0;
        ScreenWipe_GetCentre(&xCentreX, &xCentreY, &xScale);
        const ArcPoint at = At(&gOptionsMenu, pItem->nId);
        const int nX = Frontend_Pixels(at.xX + xCentreX, nW);
        const int nY = Frontend_Pixels(at.xY + xCentreY, nH);
        const int nRight = nX - Frontend_Pixels(Frontend_Fraction(0.03), nW) -
                           Frontend_Pixels(Frontend_Fraction(0.02), nW) +
                           Frontend_Pixels(Frontend_Fraction(0.06) + Frontend_Fraction(0.04), nW);
        const Box box = FindOnBack(kBar);
        ASSERT_GT(box.w, 0);
        EXPECT_EQ(box.x + box.w, nRight);
        EXPECT_EQ(box.y, nY - 2 - pFont->nHeight);
        EXPECT_EQ(box.h, 33);
    }
    gFrontendSprites.pSelectBar = pOldBar;
}

} // namespace
