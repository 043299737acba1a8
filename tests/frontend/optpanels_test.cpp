// The options' panel menus (graphics, detail, display, sound): the panel's slide and keys, the
// items taken from the record, each tick's copy into the record and into the engine, the
// corrections of choices the machine cannot take (hardware, resolution, display item 10, car
// detail and 3D bitmaps), the volumes and their click, and the value texts. The menus run through
// the menu framework one call a tick, as the front end's tick runs them; one test goes through
// the keys from the main menu. The machine's display is the platform's one device, surveyed again
// where a test needs other video memory or a 3D device without point sampling.

#include "frontend/optpanels.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pc/3d/c3d.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/display/dk_image.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "frontend/fedraw.h"
#include "frontend/frontend.h"
#include "frontend/mainmenu.h"
#include "frontend/menusound.h"
#include "frontend/menutree.h"
#include "frontend/screenwipe.h"
#include "platform/d3d/d3d.h"
#include "tests/frontend/frontend_fixture.h"

namespace
{

// Menu keys as the vertical menus read them: 1 lowers a value, 2 raises it.
constexpr uint32_t kNoKey = 0;
constexpr uint32_t kLeft = DK_MENU_INPUT_1;
constexpr uint32_t kRight = DK_MENU_INPUT_2;
constexpr uint32_t kBack = DK_MENU_INPUT_BACK;

constexpr int kSlideTicks = 15;
constexpr int32_t kPanelOut = -(Frontend_Fraction(0.7) + Frontend_Fraction(0.2));
constexpr int32_t kPanelRest = Frontend_Fraction(0.1);

// Item ids.
constexpr int kIdFilter = 2;
constexpr int kIdSky = 4;
constexpr int kIdEffects = 5;
constexpr int kIdWipes = 6;
constexpr int kIdDevice = 7;
constexpr int kIdHardware = 8;
constexpr int kIdResolution = 9;
constexpr int kIdDisplayItem = 10;
constexpr int kIdOptimised = 11;
constexpr int kIdObjects = 12;
constexpr int kIdDetail13 = 13;
constexpr int kIdDetail14 = 14;
constexpr int kIdCar = 15;
constexpr int kIdWeather = 16;
constexpr int kIdBitmaps = 17;
constexpr int kIdCarVolume = 33;
constexpr int kIdEffectsVolume = 34;
constexpr int kIdMusicVolume = 35;

constexpr uint32_t kMegabyte = 1024 * 1024;

class OptionPanelsTest : public FrontendTest
{
protected:
    void SetUp() override
    {
        FrontendTest::SetUp();
        card = D3dHardwareDescription();
        ASSERT_NO_FATAL_FAILURE(Build());
        // The panels move, as the main menu leaves the wipes when it is left.
        DkSetWipesInstant(FALSE);
        OptionPanels_ResetForTests();
        saved = Engine{DkGetHardwareType(), DkGetDisplayDevice(), gboDkEngineOptionA,
                       DkGetUse3DBitmaps(), DkGetObjectDetailLevel()};
    }

    void TearDown() override
    {
        OptionPanels_ResetForTests();
        DkSetWipesInstant(FALSE);
        D3dSetHardwareDescriptionForTests(&card);
        DdSetVideoMemory(0);
        if (DkGetNumDisplayDevices() != 1)
            Survey();
        DkSetHardwareType(saved.nType);
        DkSetDisplayDevice(saved.nDevice);
        gboDkEngineOptionA = saved.boOptionA;
        DkSetUse3DBitmaps(saved.nBitmaps);
        DkSetObjectDetailLevel(saved.nObjects);
        FrontendTest::TearDown();
    }

    void Enter(DK_MENU* pMenu, uint8_t uReturning = 0)
    {
        output += CaptureOutput([&] { DkMenu_Enter(pMenu, uReturning); });
    }
    // One menu tick with these menu keys; the menu it leaves for, if any.
    DK_MENU* Run(DK_MENU* pMenu, uint32_t uFlags = kNoKey)
    {
        DK_MENU* pNext = nullptr;
        output += CaptureOutput([&] { pNext = DkMenu_HandleInput(pMenu, uFlags); });
        return pNext;
    }
    // Entered afresh and ticked until it takes keys.
    void EnterSettled(DK_MENU* pMenu)
    {
        Enter(pMenu);
        for (int n = 0; n < 40 && !pMenu->uChangeAllowed; ++n)
            Run(pMenu);
        ASSERT_TRUE(pMenu->uChangeAllowed);
    }
    // One tick with a key on the item.
    DK_MENU* KeyOn(DK_MENU* pMenu, int nId, uint32_t uFlags)
    {
        const int32_t nIndex = DkMenu_FindItem(pMenu, nId);
        EXPECT_GE(nIndex, 0) << nId;
        pMenu->nCurrentItem = nIndex;
        return Run(pMenu, uFlags);
    }

    static DK_MENU_ITEM* Item(DK_MENU* pMenu, int nId)
    {
        DK_MENU_ITEM* pItem = DkMenu_GetItem(pMenu, nId);
        EXPECT_NE(pItem, nullptr) << "item " << nId;
        return pItem;
    }
    static int Value(DK_MENU* pMenu, int nId) { return DkMenu_GetItemValue(pMenu, nId); }
    static void Set(DK_MENU* pMenu, int nId, int nValue) { Item(pMenu, nId)->nValue = nValue; }
    static GameOptions& Options() { return pGameInfo->Options; }
    static std::array<int, 4> KeyFlags(const DK_MENU* pMenu)
    {
        return {pMenu->uNavigateAllowed, pMenu->uChangeAllowed, pMenu->uAcceptAllowed,
                pMenu->uBackAllowed};
    }

    // Whether a wipe started now stands at its end at once: the engine's instant switch.
    static bool WipesInstant()
    {
        uint8_t uHandle = 0;
        DkStartWipe(&uHandle, DKWIPE_LINEAR, 10, 0, 0, 1000, FALSE);
        const bool boInstant = DkStepWipe(uHandle) == 1000;
        DkStopWipe(&uHandle);
        return boInstant;
    }

    // The display survey made again, as the next display set-up would find the machine.
    void Survey(uint32_t uDevices = 1)
    {
        DdSetDisplayDevicesForTests(static_cast<int>(uDevices));
        DkForgetDisplayCapabilities();
        DISPLAYCAPS caps{};
        output += CaptureOutput([&] { GetDisplayCapabilities(&caps, ghWnd); });
        ASSERT_EQ(caps.uNumDevices, uDevices);
    }
    // The 3D device with point-sampled textures or without.
    void SurveyPointSampling(bool boPointSampled)
    {
        D3DDEVICEDESC desc = card;
        if (boPointSampled)
            desc.dpcTriCaps.dwTextureFilterCaps |= D3DPTFILTERCAPS_NEAREST;
        else
            desc.dpcTriCaps.dwTextureFilterCaps &= ~D3DPTFILTERCAPS_NEAREST;
        D3dSetHardwareDescriptionForTests(&desc);
        ASSERT_NO_FATAL_FAILURE(Survey());
        ASSERT_EQ(DkHasPointSampledTextures(), boPointSampled ? TRUE : FALSE);
    }
    // The device's memory for main surfaces as the survey finds it, whatever the open display
    // already takes; 0 for the platform's own amount.
    void SurveyFreeVideoMemory(uint32_t uFree)
    {
        if (uFree == 0)
        {
            DdSetVideoMemory(0);
            ASSERT_NO_FATAL_FAILURE(Survey());
            return;
        }
        constexpr uint32_t kLarge = 64 * kMegabyte;
        DdSetVideoMemory(kLarge);
        ASSERT_NO_FATAL_FAILURE(Survey());
        const uint32_t uUsed = kLarge - DkGetDeviceSurfaceMemory(0);
        DdSetVideoMemory(uUsed + uFree);
        ASSERT_NO_FATAL_FAILURE(Survey());
        ASSERT_EQ(DkGetDeviceSurfaceMemory(0), uFree);
    }

    struct Engine
    {
        int nType;
        int nDevice;
        BOOL boOptionA;
        int nBitmaps;
        int nObjects;
    };
    Engine saved{};
    D3DDEVICEDESC card{};
};

// ---- The panel ----

// Every panel comes in from -(0.7 + 0.2) to 0.1 over 15 ticks; its keys, Escape too, stay off
// until it has arrived and come on at the tick after. Escape then leads to the parent, and the
// panel goes out from 0.1 to where it came from, its keys off.
TEST_F(OptionPanelsTest, PanelSlidesInAndTakesEveryKeyOnceThere)
{
    struct Case
    {
        DK_MENU* pMenu;
        DK_MENU* pParent;
    };
    const Case cases[] = {
        {&gGraphicsOptionsMenu, &gGameOptionsMenu},
        {&gDetailOptionsMenu, &gGraphicsOptionsMenu},
        {&gDisplayOptionsMenu, &gGraphicsOptionsMenu},
        {&gSoundOptionsMenu, &gGameOptionsMenu},
    };
    const std::array<int, 4> off = {0, 0, 0, 0};
    const std::array<int, 4> on = {1, 1, 1, 1};
    const OptionPanel& panel = OptionPanel_GetForTests();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Frontend_GetMenuName(c.pMenu));
        Enter(c.pMenu);
        EXPECT_EQ(panel.xX, -Frontend_Fraction(0.7));
        EXPECT_EQ(panel.xTop, Frontend_Fraction(0.15));
        EXPECT_EQ(KeyFlags(c.pMenu), off);
        EXPECT_FALSE(panel.boSettled);

        int32_t xLast = panel.xX;
        for (int nTick = 1; nTick <= kSlideTicks + 1; ++nTick)
        {
            SCOPED_TRACE(testing::Message() << "tick " << nTick);
            // Escape on every tick: nothing until the keys are on.
            ASSERT_EQ(Run(c.pMenu, kBack), nullptr);
            if (nTick == 1)
            {
                EXPECT_NEAR(panel.xX, kPanelOut, 1);
            }
            else if (nTick <= kSlideTicks)
            {
                EXPECT_GT(panel.xX, xLast);
            }
            EXPECT_EQ(panel.xX == kPanelRest, nTick >= kSlideTicks) << panel.xX;
            xLast = panel.xX;
            EXPECT_EQ(KeyFlags(c.pMenu), nTick <= kSlideTicks ? off : on);
            EXPECT_EQ(panel.boSettled, nTick > kSlideTicks);
        }

        EXPECT_EQ(Run(c.pMenu, kBack), c.pParent);
        EXPECT_EQ(panel.xX, kPanelRest);
        EXPECT_EQ(KeyFlags(c.pMenu), off);
        EXPECT_FALSE(panel.boSettled);
        // Out, faster and faster, to where it came from.
        std::vector<int32_t> places;
        for (int nTick = 1; nTick <= kSlideTicks; ++nTick)
        {
            Run(c.pMenu);
            places.push_back(panel.xX);
        }
        for (size_t n = 2; n < places.size(); ++n)
            EXPECT_GT(places[n - 1] - places[n], places[n - 2] - places[n - 1]) << n;
        EXPECT_EQ(places.back(), kPanelOut);
        output += CaptureOutput([&] { c.pMenu->pfnExit(c.pMenu); });
    }
}

// The slide decelerates into its place: each tick's step is smaller than the last.
TEST_F(OptionPanelsTest, PanelSlowsDownAsItArrives)
{
    const OptionPanel& panel = OptionPanel_GetForTests();
    Enter(&gGraphicsOptionsMenu);
    std::vector<int32_t> places;
    for (int nTick = 1; nTick <= kSlideTicks; ++nTick)
    {
        Run(&gGraphicsOptionsMenu);
        places.push_back(panel.xX);
    }
    for (size_t n = 2; n < places.size(); ++n)
        EXPECT_LE(places[n] - places[n - 1], places[n - 1] - places[n - 2]) << "tick " << n + 1;
    EXPECT_GT(places[1] - places[0], 4 * (places.back() - places[places.size() - 2]));
    EXPECT_EQ(places.back(), kPanelRest);
}

// The exit stops the slide where it is and leaves the keys off.
TEST_F(OptionPanelsTest, ExitStopsTheSlide)
{
    const OptionPanel& panel = OptionPanel_GetForTests();
    Enter(&gDetailOptionsMenu);
    for (int n = 0; n < 5; ++n)
        Run(&gDetailOptionsMenu);
    const int32_t xHalfWay = panel.xX;
    ASSERT_LT(xHalfWay, kPanelRest);
    output += CaptureOutput([] { OptionMenus_Exit(&gDetailOptionsMenu); });
    EXPECT_EQ(KeyFlags(&gDetailOptionsMenu), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_TRUE(panel.boSettled);
    EXPECT_EQ(panel.xX, xHalfWay);
}

// The graphics panel's wipe item switches the engine's animated wipes: off, the next panel is at
// its place on its first tick; on, it slides.
TEST_F(OptionPanelsTest, WipeItemDecidesWhetherTheNextPanelSlides)
{
    const OptionPanel& panel = OptionPanel_GetForTests();
    for (const int nWipes : {0, 1, 0})
    {
        SCOPED_TRACE(testing::Message() << "wipe item " << nWipes);
        ASSERT_NO_FATAL_FAILURE(EnterSettled(&gGraphicsOptionsMenu));
        Set(&gGraphicsOptionsMenu, kIdWipes, 1 - nWipes);
        Run(&gGraphicsOptionsMenu);
        // The toggle pressed, then the detail panel chosen.
        KeyOn(&gGraphicsOptionsMenu, kIdWipes, kRight);
        ASSERT_EQ(Value(&gGraphicsOptionsMenu, kIdWipes), nWipes);
        gGraphicsOptionsMenu.nCurrentItem = 4;
        ASSERT_EQ(Run(&gGraphicsOptionsMenu, DK_MENU_INPUT_ACCEPT), &gDetailOptionsMenu);
        Enter(&gDetailOptionsMenu);
        Run(&gDetailOptionsMenu);
        if (nWipes == 0)
        {
            EXPECT_EQ(panel.xX, kPanelRest);
        }
        else
        {
            EXPECT_NEAR(panel.xX, kPanelOut, 1);
        }
        output += CaptureOutput([] { OptionMenus_Exit(&gDetailOptionsMenu); });
    }
}

// ---- Entering ----

// Entering afresh sets each panel's items from the record (bit 7 of a volume byte is no part of
// its level; items 13 and 14 take bytes 22 and 23); returning leaves the items as they were.
TEST_F(OptionPanelsTest, EachPanelTakesItsItemsFromTheRecordUnlessReturning)
{
    GameOptions& o = Options();
    o.uGraphicsBits = 0x95; // bits 0, 2, 4, 7: filter, sky, effects 2, bitmaps
    o.uObjectPriority = 1;
    o.uDetail13 = 2;
    o.uDetail14 = 0;
    o.uCarResolution = 1;
    o.uDisplayDevice = 1;
    o.uHardwareType = 5;
    o.uScreenSize = 3;
    o.uDisplayItem = 1;
    GameInfo_Put32(o.aOptimisedMode, 1);
    o.uCarVolume = 0x85;
    o.uEffectsVolume = 0x02;
    o.uMusicVolume = 0x80;

    struct Expected
    {
        int nId;
        int nValue;
    };
    struct Case
    {
        DK_MENU* pMenu;
        std::vector<Expected> items;
    };
    const Case cases[] = {
        {&gGraphicsOptionsMenu, {{kIdSky, 1}, {kIdEffects, 2}, {kIdFilter, 1}, {kIdWipes, 0}}},
        {&gDetailOptionsMenu,
         {{kIdObjects, 1},
          {kIdDetail13, 2},
          {kIdDetail14, 0},
          {kIdCar, 1},
          {kIdWeather, 0},
          {kIdBitmaps, 1}}},
        {&gDisplayOptionsMenu,
         {{kIdDevice, 1},
          {kIdHardware, 5},
          {kIdResolution, 3},
          {kIdDisplayItem, 1},
          {kIdOptimised, 1}}},
        {&gSoundOptionsMenu, {{kIdCarVolume, 5}, {kIdEffectsVolume, 2}, {kIdMusicVolume, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Frontend_GetMenuName(c.pMenu));
        for (const Expected& e : c.items)
            Set(c.pMenu, e.nId, 1 - e.nValue % 2);
        Enter(c.pMenu, 1);
        for (const Expected& e : c.items)
            EXPECT_EQ(Value(c.pMenu, e.nId), 1 - e.nValue % 2) << "returning, item " << e.nId;
        Enter(c.pMenu);
        for (const Expected& e : c.items)
            EXPECT_EQ(Value(c.pMenu, e.nId), e.nValue) << "item " << e.nId;
        output += CaptureOutput([&] { OptionMenus_Exit(c.pMenu); });
    }
}

// ---- The graphics panel ----

// Each tick writes the four items into byte 16 (bits 0, 2, 3-4 and 5), leaves bits 1, 6 and 7,
// and sets the engine's wipes instant exactly when bit 5 is clear.
TEST_F(OptionPanelsTest, GraphicsItemsWriteByte16AndTheWipeSwitch)
{
    struct Case
    {
        int nSky, nEffects, nFilter, nWipes;
        uint8_t uBefore;
        uint8_t uAfter;
    };
    const Case cases[] = {
        {1, 2, 1, 1, 0x00, 0x35}, {0, 0, 0, 0, 0xFF, 0xC2}, {0, 1, 0, 1, 0x40, 0x68},
        {1, 0, 1, 0, 0x9A, 0x87}, {0, 2, 0, 0, 0x08, 0x10}, {1, 1, 0, 1, 0x02, 0x2E},
    };
    DK_MENU* m = &gGraphicsOptionsMenu;
    Enter(m);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "items " << c.nSky << c.nEffects << c.nFilter << c.nWipes
                                        << ", byte 16 before 0x" << std::hex << int{c.uBefore});
        Options().uGraphicsBits = c.uBefore;
        Set(m, kIdSky, c.nSky);
        Set(m, kIdEffects, c.nEffects);
        Set(m, kIdFilter, c.nFilter);
        Set(m, kIdWipes, c.nWipes);
        DkSetWipesInstant(c.nWipes != 0 ? TRUE : FALSE);
        Run(m);
        EXPECT_EQ(Options().uGraphicsBits, c.uAfter);
        EXPECT_EQ(WipesInstant(), c.nWipes == 0);
        // Every tick, not only when an item changes.
        DkSetWipesInstant(c.nWipes != 0 ? TRUE : FALSE);
        Options().uGraphicsBits = c.uBefore;
        Run(m);
        EXPECT_EQ(Options().uGraphicsBits, c.uAfter);
        EXPECT_EQ(WipesInstant(), c.nWipes == 0);
    }
}

// ---- The detail panel ----

// Each tick writes bytes 21 to 24 and bits 6 and 7 of byte 16, and hands the object detail and
// the 3D bitmaps to the engine. Item 13 holds byte 22, item 14 byte 23; a toggle that holds the
// record's 3 gives it back unchanged.
TEST_F(OptionPanelsTest, DetailItemsWriteTheirBytesAndTheEngine)
{
    struct Case
    {
        int nObjects, n13, n14, nCar, nWeather, nBitmaps;
        uint8_t uBits16Before;
        std::array<uint8_t, 4> bytes21To24;
        uint8_t uBits16After;
    };
    const Case cases[] = {
        {1, 2, 0, 2, 1, 1, 0x00, {1, 2, 0, 2}, 0xC0},
        {0, 0, 2, 1, 0, 0, 0xFF, {0, 0, 2, 1}, 0x3F},
        {3, 1, 1, 0, 1, 0, 0x25, {3, 1, 1, 0}, 0x65},
        {1, 0, 1, 2, 0, 1, 0x5A, {1, 0, 1, 2}, 0x9A},
    };
    DK_MENU* m = &gDetailOptionsMenu;
    DkSetHardwareType(0);
    gboPowerVR = FALSE;
    Enter(m);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "items " << c.nObjects << c.n13 << c.n14 << c.nCar
                                        << c.nWeather << c.nBitmaps);
        Options().uGraphicsBits = c.uBits16Before;
        Set(m, kIdObjects, c.nObjects);
        Set(m, kIdDetail13, c.n13);
        Set(m, kIdDetail14, c.n14);
        Set(m, kIdCar, c.nCar);
        Set(m, kIdWeather, c.nWeather);
        Set(m, kIdBitmaps, c.nBitmaps);
        DkSetObjectDetailLevel(7);
        DkSetUse3DBitmaps(1 - c.nBitmaps);
        Run(m);
        const GameOptions& o = Options();
        EXPECT_EQ(
            (std::array<uint8_t, 4>{o.uObjectPriority, o.uDetail13, o.uDetail14, o.uCarResolution}),
            c.bytes21To24);
        EXPECT_EQ(o.uGraphicsBits, c.uBits16After);
        EXPECT_EQ(DkGetObjectDetailLevel(), c.nObjects);
        EXPECT_EQ(DkGetUse3DBitmaps(), c.nBitmaps);
    }
}

// On hardware of type 2, 3 or 6, or a PowerVR device, the car detail and the 3D bitmaps go back
// to 0 on every tick however they are pressed; elsewhere they rise.
TEST_F(OptionPanelsTest, LimitedHardwareHoldsCarDetailAndBitmapsLow)
{
    struct Case
    {
        int nType;
        BOOL boPowerVR;
        bool boLimited;
    };
    const Case cases[] = {
        {0, FALSE, false}, {1, FALSE, false}, {2, FALSE, true}, {3, FALSE, true},
        {4, FALSE, false}, {5, FALSE, false}, {6, FALSE, true}, {7, FALSE, false},
        {0, TRUE, true},   {5, TRUE, true},   {7, TRUE, true},
    };
    DK_MENU* m = &gDetailOptionsMenu;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.nType << ", PowerVR " << c.boPowerVR);
        DkSetHardwareType(c.nType);
        gboPowerVR = c.boPowerVR;
        Options().uCarResolution = 0;
        Options().uGraphicsBits &= static_cast<uint8_t>(~GRAPHICS_3D_BITMAPS);
        ASSERT_NO_FATAL_FAILURE(EnterSettled(m));
        KeyOn(m, kIdCar, kRight);
        KeyOn(m, kIdCar, kRight);
        KeyOn(m, kIdBitmaps, kRight);
        EXPECT_EQ(Value(m, kIdCar), c.boLimited ? 0 : 2);
        EXPECT_EQ(Options().uCarResolution, c.boLimited ? 0 : 2);
        EXPECT_EQ(Value(m, kIdBitmaps), c.boLimited ? 0 : 1);
        EXPECT_EQ((Options().uGraphicsBits & GRAPHICS_3D_BITMAPS) != 0, !c.boLimited);
        EXPECT_EQ(DkGetUse3DBitmaps(), c.boLimited ? 0 : 1);
        // Values left high by another machine's record come down on the first tick too.
        Set(m, kIdCar, 2);
        Set(m, kIdBitmaps, 1);
        Run(m);
        EXPECT_EQ(Options().uCarResolution, c.boLimited ? 0 : 2);
        EXPECT_EQ(DkGetUse3DBitmaps(), c.boLimited ? 0 : 1);
        output += CaptureOutput([&] { OptionMenus_Exit(m); });
    }
}

// ---- The display panel ----

// Each tick hands the device and the hardware type to the record and the engine; on hardware of
// type 2, 3 or 6 or a PowerVR device the 3D bitmaps are switched off, in the record and the
// engine. Device 1, which this machine lacks, has no 3D device with point sampling: its type is
// 6. The optimised item reaches the 32-bit at byte 28.
TEST_F(OptionPanelsTest, DisplayItemsReachTheRecordAndTheEngine)
{
    struct Case
    {
        int nDevice;
        int nType;
        BOOL boPowerVR;
        int nOptimised;
        int nEngineType;
        bool boBitmapsOff;
    };
    const Case cases[] = {
        {0, 0, FALSE, 1, 0, false}, {0, 7, FALSE, 0, 7, false}, {0, 4, FALSE, 1, 4, false},
        {0, 1, FALSE, 0, 1, false}, {0, 5, FALSE, 1, 5, false}, {0, 2, FALSE, 0, 2, true},
        {0, 3, FALSE, 1, 3, true},  {0, 6, FALSE, 0, 6, true},  {0, 5, TRUE, 1, 5, true},
        {0, 1, TRUE, 0, 1, true},   {1, 0, FALSE, 1, 6, true},
    };
    DK_MENU* m = &gDisplayOptionsMenu;
    Enter(m);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "device " << c.nDevice << ", type " << c.nType
                                        << ", PowerVR " << c.boPowerVR);
        gboPowerVR = c.boPowerVR;
        Options().uGraphicsBits = 0xFF;
        DkSetUse3DBitmaps(1);
        GameInfo_Put32(Options().aOptimisedMode, 1u - static_cast<uint32_t>(c.nOptimised));
        Set(m, kIdDevice, c.nDevice);
        Set(m, kIdHardware, c.nType);
        Set(m, kIdOptimised, c.nOptimised);
        Run(m);
        EXPECT_EQ(Options().uDisplayDevice, c.nDevice);
        EXPECT_EQ(DkGetDisplayDevice(), c.nDevice);
        EXPECT_EQ(Value(m, kIdHardware), c.nEngineType);
        EXPECT_EQ(Options().uHardwareType, c.nEngineType);
        EXPECT_EQ(DkGetHardwareType(), c.nEngineType);
        EXPECT_EQ(Options().uGraphicsBits, c.boBitmapsOff ? 0x7F : 0xFF);
        EXPECT_EQ(DkGetUse3DBitmaps(), c.boBitmapsOff ? 0 : 1);
        EXPECT_EQ(GameInfo_Get32(Options().aOptimisedMode), static_cast<uint32_t>(c.nOptimised));
    }
}

// A 3D device without point-sampled textures holds the hardware item at 6 whatever is pressed;
// with them the item moves.
TEST_F(OptionPanelsTest, WithoutPointSampledTexturesTheHardwareItemCannotLeave6)
{
    struct Case
    {
        bool boPointSampled;
        int nFrom;
        uint32_t uKey;
        int nExpected;
    };
    const Case cases[] = {
        {false, 0, kNoKey, 6}, {false, 6, kRight, 6}, {false, 6, kLeft, 6}, {false, 7, kNoKey, 6},
        {true, 6, kRight, 7},  {true, 6, kLeft, 5},   {true, 0, kNoKey, 0}, {true, 7, kRight, 0},
    };
    DK_MENU* m = &gDisplayOptionsMenu;
    ASSERT_NO_FATAL_FAILURE(EnterSettled(m));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "point sampled " << c.boPointSampled << ", from "
                                        << c.nFrom << ", key " << c.uKey);
        ASSERT_NO_FATAL_FAILURE(SurveyPointSampling(c.boPointSampled));
        Set(m, kIdDevice, 0);
        Set(m, kIdHardware, c.nFrom);
        KeyOn(m, kIdHardware, c.uKey);
        EXPECT_EQ(Value(m, kIdHardware), c.nExpected);
        EXPECT_EQ(Options().uHardwareType, c.nExpected);
        EXPECT_EQ(DkGetHardwareType(), c.nExpected);
        // And the tick after.
        KeyOn(m, kIdHardware, kNoKey);
        EXPECT_EQ(DkGetHardwareType(), c.nExpected);
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

// The resolution steps past modes the chosen device cannot use (DkCanUseFeature: the hardware
// type, the device's video memory for main surfaces, and the engine option A as the last tick
// left it): moved down onto one it goes one step further, moved up onto one (or left on one) it
// goes back to 320 x 240. The machine's one device is 0: device 1 has no video memory, so every
// mode is unusable there, and without the 16-bit 800 x 600 mode device 1's 320 x 240 is taken
// for the mode next to it. The value on the tick of the key, and on the next tick.
TEST_F(OptionPanelsTest, ResolutionStepsPastModesTheDeviceCannotUse)
{
    struct Case
    {
        const char* pszWhat;
        int nDevice;
        int nType;
        bool boOptionA;       // as the tick before left it
        BOOL boTextureAlpha;  // type 5's second class
        BOOL bo800x600;       // the 16-bit 800 x 600 mode found
        uint32_t uFreeMemory; // 0: the machine's own (large)
        int nFrom;
        uint32_t uKey;
        int nAfter;
        int nNext;
    };
    constexpr uint32_t kSmall = 3 * kMegabyte;
    constexpr uint32_t kTiny = kMegabyte / 2;
    const Case cases[] = {
        {"every mode", 0, 0, false, TRUE, TRUE, 0, 2, kRight, 3, 3},
        {"every mode, down", 0, 0, false, TRUE, TRUE, 0, 1, kLeft, 0, 0},
        {"every mode, down from 320 wraps up to 800", 0, 0, false, TRUE, TRUE, 0, 0, kLeft, 3, 3},
        {"only 320: up", 0, 6, false, TRUE, TRUE, 0, 0, kRight, 0, 0},
        {"only 320: down skips one", 0, 6, false, TRUE, TRUE, 0, 3, kLeft, 1, 0},
        {"only 320: left alone", 0, 6, false, TRUE, TRUE, 0, 2, kNoKey, 0, 0},
        {"320 and 512 with option A: down skips to 512", 0, 3, true, TRUE, TRUE, 0, 3, kLeft, 1, 1},
        {"320 and 512 with option A: down onto 512", 0, 3, true, TRUE, TRUE, 0, 2, kLeft, 1, 1},
        {"none without option A: down skips to 320", 0, 3, false, TRUE, TRUE, 0, 2, kLeft, 0, 0},
        {"320 and 512 with option A: up onto 640", 0, 3, true, TRUE, TRUE, 0, 1, kRight, 0, 0},
        {"320 and 512 with option A: wrap down onto 800", 0, 3, true, TRUE, TRUE, 0, 0, kLeft, 0,
         0},
        {"type 5 without alpha, option A: up onto 800", 0, 5, true, FALSE, TRUE, 0, 2, kRight, 0,
         0},
        {"type 5 without alpha, no option A: down skips 640", 0, 5, false, FALSE, TRUE, 0, 3, kLeft,
         1, 1},
        {"type 5 with alpha: up onto 800", 0, 5, false, TRUE, TRUE, 0, 2, kRight, 3, 3},
        {"type 1, little memory, no option A: up onto 640", 0, 1, false, TRUE, TRUE, kSmall, 1,
         kRight, 0, 0},
        {"type 1, little memory, option A: up onto 640", 0, 1, true, TRUE, TRUE, kSmall, 1, kRight,
         2, 2},
        {"type 0, little memory: up onto 800", 0, 0, false, TRUE, TRUE, kSmall, 2, kRight, 0, 0},
        {"type 0, little memory: 640 kept", 0, 0, false, TRUE, TRUE, kSmall, 2, kNoKey, 2, 2},
        {"type 0, under 1 MB: down onto 512", 0, 0, false, TRUE, TRUE, kTiny, 2, kLeft, 0, 0},
        {"device 1 without 800x600: right from 800 wraps to 320, taken for 640, skips", 1, 0, false,
         TRUE, FALSE, 0, 3, kRight, 1, 0},
        {"device 1 with 800x600: right from 800 wraps to 320", 1, 0, false, TRUE, TRUE, 0, 3,
         kRight, 0, 0},
        {"device 0 without 800x600: right from 800 wraps to 320", 0, 0, false, TRUE, FALSE, 0, 3,
         kRight, 0, 0},
        {"device 1 without 800x600: down from 512", 1, 0, false, TRUE, FALSE, 0, 1, kLeft, 0, 0},
    };
    DK_MENU* m = &gDisplayOptionsMenu;
    ASSERT_NO_FATAL_FAILURE(EnterSettled(m));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        // The last value: taken on device 0 with every mode usable.
        ASSERT_NO_FATAL_FAILURE(SurveyFreeVideoMemory(0));
        gboPowerVR = FALSE;
        gboDeviceTextureAlpha = TRUE;
        Set(m, kIdDevice, 0);
        Set(m, kIdHardware, 0);
        Set(m, kIdDisplayItem, c.boOptionA ? 0 : 1);
        Set(m, kIdResolution, c.nFrom);
        Run(m);
        ASSERT_EQ(Value(m, kIdResolution), c.nFrom);
        ASSERT_EQ(gboDkEngineOptionA, c.boOptionA ? TRUE : FALSE);

        if (c.uFreeMemory != 0)
        {
            ASSERT_NO_FATAL_FAILURE(SurveyFreeVideoMemory(c.uFreeMemory));
        }
        gboDeviceTextureAlpha = c.boTextureAlpha;
        gboMode800x600OK = c.bo800x600;
        Set(m, kIdDevice, c.nDevice);
        Set(m, kIdHardware, c.nType);
        KeyOn(m, kIdResolution, c.uKey);
        EXPECT_EQ(Value(m, kIdResolution), c.nAfter);
        EXPECT_EQ(Options().uScreenSize, c.nAfter);
        KeyOn(m, kIdResolution, kNoKey);
        EXPECT_EQ(Value(m, kIdResolution), c.nNext);
        EXPECT_EQ(Options().uScreenSize, c.nNext);
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

// The last value is kept across the panel's entries: leaving on 800 x 600 and coming back to
// find 320 x 240 (device 1 without the 800 x 600 mode) counts as a move down from 800.
TEST_F(OptionPanelsTest, ResolutionRemembersItsLastValueAcrossEntries)
{
    DK_MENU* m = &gDisplayOptionsMenu;
    ASSERT_NO_FATAL_FAILURE(EnterSettled(m));
    Set(m, kIdResolution, 3);
    Run(m);
    ASSERT_EQ(Options().uScreenSize, 3);
    output += CaptureOutput([&] { OptionMenus_Exit(m); });

    Options().uDisplayDevice = 1;
    Options().uScreenSize = 0;
    gboMode800x600OK = FALSE;
    Enter(m);
    Run(m);
    // 320 on device 1 is taken for 640 (800 is not usable there), a move down from 800 onto a
    // mode device 1 cannot use: one step further.
    EXPECT_EQ(Value(m, kIdResolution), 1);

    // Without the remembered 800 the same entry counts as a move up: back to 320.
    OptionPanels_ResetForTests();
    output += CaptureOutput([&] { OptionMenus_Exit(m); });
    Options().uScreenSize = 0;
    Enter(m);
    Run(m);
    EXPECT_EQ(Value(m, kIdResolution), 0);
}

// Display item 10: option A is switched off first; where the device then cannot use 320 x 240
// the item is forced to 0; byte 20 takes the item and option A is on exactly when it is 0.
TEST_F(OptionPanelsTest, DisplayItem10IsForcedOffWhereTheFirstModeNeedsOptionA)
{
    struct Case
    {
        const char* pszWhat;
        int nDevice;
        int nType;
        BOOL boPowerVR;
        BOOL boTextureAlpha;
        uint32_t uFreeMemory;
        BOOL boOptionABefore;
        int nItemBefore;
        int nItemAfter;
    };
    const Case cases[] = {
        {"type 0", 0, 0, FALSE, TRUE, 0, FALSE, 1, 1},
        {"type 0, option A on before", 0, 0, FALSE, TRUE, 0, TRUE, 1, 1},
        {"type 0, item off", 0, 0, FALSE, TRUE, 0, FALSE, 0, 0},
        {"type 1", 0, 1, FALSE, TRUE, 0, FALSE, 1, 1},
        {"type 6", 0, 6, FALSE, TRUE, 0, FALSE, 1, 1},
        {"type 7", 0, 7, FALSE, TRUE, 0, TRUE, 1, 1},
        {"type 2, option A on before", 0, 2, FALSE, TRUE, 0, TRUE, 1, 0},
        {"type 3, option A on before", 0, 3, FALSE, TRUE, 0, TRUE, 1, 0},
        {"type 4", 0, 4, FALSE, TRUE, 0, FALSE, 1, 0},
        {"type 5 on a PowerVR", 0, 5, TRUE, TRUE, 0, TRUE, 1, 0},
        {"type 5 without alpha", 0, 5, FALSE, FALSE, 0, FALSE, 1, 1},
        {"device 1 (no video memory)", 1, 0, FALSE, TRUE, 0, TRUE, 1, 0},
        {"under 1 MB of video memory", 0, 0, FALSE, TRUE, kMegabyte / 2, TRUE, 1, 0},
    };
    DK_MENU* m = &gDisplayOptionsMenu;
    Enter(m);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        ASSERT_NO_FATAL_FAILURE(SurveyFreeVideoMemory(c.uFreeMemory));
        gboPowerVR = c.boPowerVR;
        gboDeviceTextureAlpha = c.boTextureAlpha;
        gboDkEngineOptionA = c.boOptionABefore;
        Options().uDisplayItem = static_cast<uint8_t>(1 - c.nItemAfter);
        Set(m, kIdDevice, c.nDevice);
        Set(m, kIdHardware, c.nType);
        Set(m, kIdDisplayItem, c.nItemBefore);
        Run(m);
        EXPECT_EQ(Value(m, kIdDisplayItem), c.nItemAfter);
        EXPECT_EQ(Options().uDisplayItem, c.nItemAfter);
        EXPECT_EQ(gboDkEngineOptionA, c.nItemAfter == 0 ? TRUE : FALSE);
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

// ---- The sound panel ----

// Each tick writes the three levels into bits 0-6 of bytes 13, 14 and 15 and leaves bit 7.
TEST_F(OptionPanelsTest, SoundLevelsWriteBits0To6AndKeepBit7)
{
    struct Case
    {
        uint8_t uBefore;
        int nLevel;
        uint8_t uAfter;
    };
    const Case cases[] = {
        {0x85, 2, 0x82}, {0x03, 5, 0x05}, {0x80, 0, 0x80}, {0x7F, 1, 0x01}, {0xFF, 4, 0x84},
    };
    struct Level
    {
        int nId;
        uint8_t GameOptions::*pByte;
    };
    const Level levels[] = {{kIdCarVolume, &GameOptions::uCarVolume},
                            {kIdEffectsVolume, &GameOptions::uEffectsVolume},
                            {kIdMusicVolume, &GameOptions::uMusicVolume}};
    DK_MENU* m = &gSoundOptionsMenu;
    Enter(m);
    for (const Level& l : levels)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "item " << l.nId << ", byte before 0x" << std::hex
                                            << int{c.uBefore} << ", level " << c.nLevel);
            Options().*l.pByte = c.uBefore;
            Set(m, l.nId, c.nLevel);
            Run(m);
            EXPECT_EQ(Options().*l.pByte, c.uAfter);
        }
}

// On every tick the car sound level sets the menu sounds' loudness and the music level the
// music's, each x 20 %; the effects level neither.
TEST_F(OptionPanelsTest, SoundLevelsSetTheMenuSoundsAndTheMusicEveryTick)
{
    ASSERT_TRUE(DkIsQSoundInitialised());
    output += CaptureOutput([] { Music_Update(); }); // the music's channel
    Music_SetVolume(37);
    ASSERT_EQ(MenuSound_GetMusicVolume(), 37) << "no music channel";
    struct Case
    {
        int nCar, nEffects, nMusic;
    };
    const Case cases[] = {{4, 0, 2}, {0, 5, 5}, {5, 0, 0}, {3, 3, 1}};
    DK_MENU* m = &gSoundOptionsMenu;
    Enter(m);
    // The menu sounds' loudness, read from what a full-level sound on channel 0 is given.
    const auto effectsPercent = []
    {
        MenuSound_SetChannelVolume(0, MENU_SOUND_FULL);
        return DkGetQChannelVolume(0);
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "levels " << c.nCar << c.nEffects << c.nMusic);
        Set(m, kIdCarVolume, c.nCar);
        Set(m, kIdEffectsVolume, c.nEffects);
        Set(m, kIdMusicVolume, c.nMusic);
        Run(m);
        EXPECT_EQ(effectsPercent(), MENU_SOUND_FULL * c.nCar * 20 / 100);
        EXPECT_EQ(MenuSound_GetMusicVolume(), c.nMusic * 20);
        // Set otherwise meanwhile: the next tick sets them again.
        MenuSound_SetEffectsPercent(50);
        Music_SetVolume(70);
        Run(m);
        EXPECT_EQ(effectsPercent(), MENU_SOUND_FULL * c.nCar * 20 / 100);
        EXPECT_EQ(MenuSound_GetMusicVolume(), c.nMusic * 20);
    }
}

// A level that changes clicks once, at the menu sounds' new loudness; pressing past 0 or 5, or
// a tick without a change, makes no click.
TEST_F(OptionPanelsTest, AClickSoundsAtTheNewLevelOnlyWhenALevelChanges)
{
    ASSERT_TRUE(DkIsQSoundInitialised());
    struct Case
    {
        int nId;
        std::array<int, 3> levels; // car, effects, music before the key
        uint32_t uKey;
        bool boClick;
        int nCarAfter;
    };
    const Case cases[] = {
        {kIdCarVolume, {3, 3, 3}, kRight, true, 4},
        {kIdCarVolume, {3, 3, 3}, kLeft, true, 2},
        {kIdCarVolume, {1, 3, 3}, kLeft, true, 0},
        {kIdCarVolume, {5, 3, 3}, kRight, false, 5},
        {kIdCarVolume, {0, 3, 3}, kLeft, false, 0},
        {kIdEffectsVolume, {3, 4, 3}, kLeft, true, 3},
        {kIdEffectsVolume, {2, 0, 3}, kLeft, false, 2},
        {kIdEffectsVolume, {2, 5, 3}, kRight, false, 2},
        {kIdMusicVolume, {5, 3, 2}, kRight, true, 5},
        {kIdMusicVolume, {1, 3, 5}, kRight, false, 1},
        {kIdMusicVolume, {1, 3, 0}, kLeft, false, 1},
    };
    DK_MENU* m = &gSoundOptionsMenu;
    ASSERT_NO_FATAL_FAILURE(EnterSettled(m));
    const int anIds[3] = {kIdCarVolume, kIdEffectsVolume, kIdMusicVolume};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "item " << c.nId << " from " << c.levels[0]
                                        << c.levels[1] << c.levels[2] << ", key " << c.uKey);
        for (int n = 0; n < 3; ++n)
            Set(m, anIds[n], c.levels[n]);
        Run(m); // heard: a click, perhaps
        // A sound no menu plays, looping on the menus' channel 0, marks the channel.
        DkPlayQSample(MENU_SAMPLE_COMPO, 0, -1);
        KeyOn(m, c.nId, c.uKey);
        if (c.boClick)
        {
            EXPECT_EQ(DkGetQChannelSampleId(0), MENU_SAMPLE_LEFTRIGHT);
            EXPECT_EQ(DkGetQChannelVolume(0), MENU_SOUND_FULL * c.nCarAfter * 20 / 100);
        }
        else
        {
            EXPECT_EQ(DkGetQChannelSampleId(0), MENU_SAMPLE_COMPO);
            EXPECT_TRUE(DkIsQChannelPlaying(0));
        }
        // Nothing more on the ticks after.
        DkPlayQSample(MENU_SAMPLE_COMPO, 0, -1);
        Run(m);
        Run(m);
        EXPECT_EQ(DkGetQChannelSampleId(0), MENU_SAMPLE_COMPO);
    }
}

// The levels are first heard on the first tick of the run: entering makes no click. They are
// kept from then on, across entries: levels found changed at a later entry click once.
TEST_F(OptionPanelsTest, TheLevelsAreFirstHeardOnTheRunsFirstTick)
{
    ASSERT_TRUE(DkIsQSoundInitialised());
    DK_MENU* m = &gSoundOptionsMenu;
    Options().uCarVolume = 4;
    Options().uEffectsVolume = 1;
    Options().uMusicVolume = 2;
    Enter(m);
    DkPlayQSample(MENU_SAMPLE_COMPO, 0, -1);
    Run(m);
    Run(m);
    EXPECT_EQ(DkGetQChannelSampleId(0), MENU_SAMPLE_COMPO);
    output += CaptureOutput([&] { OptionMenus_Leave(m, 1); });
    output += CaptureOutput([&] { OptionMenus_Exit(m); });

    Options().uEffectsVolume = 3;
    Enter(m);
    DkPlayQSample(MENU_SAMPLE_COMPO, 0, -1);
    Run(m);
    EXPECT_EQ(DkGetQChannelSampleId(0), MENU_SAMPLE_LEFTRIGHT);
    EXPECT_EQ(DkGetQChannelVolume(0), MENU_SOUND_FULL * 80 / 100);
    DkPlayQSample(MENU_SAMPLE_COMPO, 0, -1);
    Run(m);
    EXPECT_EQ(DkGetQChannelSampleId(0), MENU_SAMPLE_COMPO);
}

// The framework's value-change sound is off while the sound panel is shown, entered afresh or
// returned to, and back once it is left; the other panels leave it.
TEST_F(OptionPanelsTest, TheFrameworksValueSoundIsOffOnlyWhileTheSoundPanelIsShown)
{
    ASSERT_EQ(gStandardMenuSounds.pfnChanged, MenuSound_PlayLeftRight);
    for (DK_MENU* pOther : {&gGraphicsOptionsMenu, &gDetailOptionsMenu, &gDisplayOptionsMenu})
    {
        Enter(pOther);
        EXPECT_EQ(gStandardMenuSounds.pfnChanged, MenuSound_PlayLeftRight)
            << Frontend_GetMenuName(pOther);
        output += CaptureOutput([&] { OptionMenus_Exit(pOther); });
    }
    for (const uint8_t uReturning : {0, 1})
    {
        SCOPED_TRACE(testing::Message() << "returning " << int{uReturning});
        Enter(&gSoundOptionsMenu, uReturning);
        EXPECT_EQ(gStandardMenuSounds.pfnChanged, nullptr);
        for (int n = 0; n <= kSlideTicks; ++n)
            Run(&gSoundOptionsMenu);
        EXPECT_EQ(gStandardMenuSounds.pfnChanged, nullptr);
        ASSERT_EQ(Run(&gSoundOptionsMenu, kBack), &gGameOptionsMenu);
        EXPECT_EQ(gStandardMenuSounds.pfnChanged, MenuSound_PlayLeftRight);
        output += CaptureOutput([] { OptionMenus_Exit(&gSoundOptionsMenu); });
    }
}

// ---- Value texts ----

// The text in a value's box, by item id and value; the rows of lights and the records tables'
// selectors, and ids of no panel, have none.
TEST_F(OptionPanelsTest, ValueTextsByIdAndValue)
{
    const auto text = [](int nText) { return std::string(DkGetText(nText)); };
    // The language's texts named here differ from each other, so a wrong number shows.
    const int anTexts[] = {98,  99,  126, 127, 128, 129, 190, 191, 192,
                           210, 211, 239, 241, 242, 243, 245, 247};
    for (const int a : anTexts)
        for (const int b : anTexts)
            ASSERT_TRUE(a == b || text(a) != text(b)) << a << " and " << b;
    struct Case
    {
        int nId;
        int nValue;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {kIdFilter, 0, text(128)},
        {kIdFilter, 1, text(129)},
        {kIdSky, 0, text(99)},
        {kIdSky, 1, text(98)},
        {kIdWipes, 0, text(99)},
        {kIdWipes, 1, text(98)},
        {kIdWeather, 0, text(99)},
        {kIdWeather, 1, text(98)},
        {kIdBitmaps, 0, text(99)},
        {kIdBitmaps, 1, text(98)},
        {kIdEffects, 0, text(99)},
        {kIdEffects, 1, text(126)},
        {kIdEffects, 2, text(127)},
        {kIdHardware, 0, text(239)},
        {kIdHardware, 1, text(241)},
        {kIdHardware, 2, text(242)},
        {kIdHardware, 3, text(243)},
        {kIdHardware, 4, text(245)},
        {kIdHardware, 5, text(211)},
        {kIdHardware, 6, text(247)},
        {kIdHardware, 7, "MAVRIX G100"},
        {kIdHardware, 8, text(211)},
        {kIdHardware, -1, text(211)},
        {kIdResolution, 0, "320 X 240"},
        {kIdResolution, 1, "512 X 384"},
        {kIdResolution, 2, "640 X 480"},
        {kIdResolution, 3, "800 X 600"},
        {kIdResolution, 4, "320 X 240"},
        {kIdResolution, -1, "320 X 240"},
        {kIdDisplayItem, 0, text(190)},
        {kIdDisplayItem, 1, text(192)},
        {kIdDisplayItem, 2, text(190)},
        {kIdOptimised, 0, text(99)},
        {kIdOptimised, 1, text(98)},
        {kIdOptimised, 2, text(99)},
        {kIdObjects, 0, text(190)},
        {kIdObjects, 1, text(192)},
        {kIdObjects, 3, text(192)},
        {kIdCar, 0, text(190)},
        {kIdCar, 1, text(191)},
        {kIdCar, 2, text(192)},
        {kIdCar, 3, text(192)},
        // Rows of lights, the records tables' selectors, no panel's item.
        {kIdDetail13, 1, ""},
        {kIdDetail14, 2, ""},
        {kIdCarVolume, 3, ""},
        {kIdEffectsVolume, 5, ""},
        {kIdMusicVolume, 0, ""},
        {22, 0, ""},
        {23, 1, ""},
        {0, 1, ""},
        {3, 0, ""},
        {99, 1, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "id " << c.nId << ", value " << c.nValue);
        char szOut[64];
        std::memset(szOut, 'x', sizeof szOut);
        const char* pszText = OptionMenus_ValueText(c.nId, c.nValue, szOut, sizeof szOut);
        EXPECT_EQ(pszText, szOut);
        EXPECT_EQ(std::string(pszText), c.expected);
    }
}

// The display device's box names the software 3D device; its number, counted from 0, shows only
// when there are several to tell apart, whichever of them is chosen.
TEST_F(OptionPanelsTest, TheDisplayDeviceIsNamedWithItsNumberOnlyAmongSeveral)
{
    const std::string device = DkGetText(210);
    ASSERT_EQ(device, "Software 3D");
    struct Case
    {
        uint32_t uDevices;
        int nValue;
        std::string expected;
    };
    const Case cases[] = {
        {1, 0, device},        {1, 1, device},        {2, 0, device + " 0"}, {2, 1, device + " 1"},
        {3, 2, device + " 2"}, {3, 0, device + " 0"}, {3, 5, device + " 2"}, {2, -1, device + " 0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.uDevices << " devices, value " << c.nValue);
        ASSERT_NO_FATAL_FAILURE(Survey(c.uDevices));
        char szOut[64];
        EXPECT_EQ(std::string(OptionMenus_ValueText(kIdDevice, c.nValue, szOut, sizeof szOut)),
                  c.expected);
    }
}

// A text longer than the buffer is cut to it; no buffer gives an empty text and writes nothing.
TEST_F(OptionPanelsTest, ValueTextsKeepToTheirBuffer)
{
    char szOut[8];
    std::memset(szOut, 'x', sizeof szOut);
    EXPECT_STREQ(OptionMenus_ValueText(kIdHardware, 7, szOut, 4), "MAV");
    EXPECT_EQ(szOut[4], 'x');
    EXPECT_STREQ(OptionMenus_ValueText(kIdResolution, 3, szOut, 1), "");
    EXPECT_EQ(szOut[1], 'A');
    std::memset(szOut, 'x', sizeof szOut);
    EXPECT_STREQ(OptionMenus_ValueText(kIdFilter, 0, szOut, 0), "");
    EXPECT_EQ(szOut[0], 'x');
    EXPECT_STREQ(OptionMenus_ValueText(kIdFilter, 0, nullptr, 8), "");
}

// ---- Through the keys ----

class OptionPanelsKeysTest : public OptionPanelsTest
{
protected:
    // Turns the main menu to an item, a key at a time, and waits until the turn is over.
    void GoTo(int nItem)
    {
        for (int n = 0; n < MAIN_MENU_ITEMS && gMainMenu.nCurrentItem != nItem; ++n)
        {
            const int nAhead = (nItem - gMainMenu.nCurrentItem + MAIN_MENU_ITEMS) % MAIN_MENU_ITEMS;
            Press(nAhead <= MAIN_MENU_ITEMS / 2 ? DK_VK_RIGHT : DK_VK_LEFT);
            for (int t = 0; t < 20 && !gMainMenu.uAcceptAllowed; ++t)
                Step();
        }
        ASSERT_EQ(gMainMenu.nCurrentItem, nItem);
        ASSERT_TRUE(gMainMenu.uAcceptAllowed);
    }
    // A key that leads to another menu, and the ticks of the pan, the slide and the settling.
    void Follow(int nKey, DK_MENU* pNext)
    {
        Press(nKey);
        Steps(40);
        ASSERT_EQ(gpFrontendMenu.load(), pNext) << Frontend_GetMenuName(gpFrontendMenu);
    }
    void DownTo(DK_MENU* pMenu, int nItem)
    {
        for (int n = 0; n < DK_MENU_MAX_ITEMS && pMenu->nCurrentItem != nItem; ++n)
            Tap(DK_VK_DOWN);
        ASSERT_EQ(pMenu->nCurrentItem, nItem);
    }
};

// From the main menu: options, game options, the graphics panel, where a switch pressed reaches
// the record; the detail and display panels from it and back with Escape; the sound panel,
// where a level raised clicks at the new loudness and the framework's value sound is off until
// Escape leaves it.
TEST_F(OptionPanelsKeysTest, ThePanelsThroughTheKeys)
{
    ASSERT_NO_FATAL_FAILURE(TickUntilInput());
    ASSERT_EQ(gpFrontendMenu.load(), &gMainMenu);
    ASSERT_NO_FATAL_FAILURE(GoTo(4));
    ASSERT_NO_FATAL_FAILURE(Follow(DK_VK_RETURN, &gOptionsMenu));
    ASSERT_NO_FATAL_FAILURE(Follow(DK_VK_RETURN, &gGameOptionsMenu));
    ASSERT_NO_FATAL_FAILURE(Follow(DK_VK_RETURN, &gGraphicsOptionsMenu));
    EXPECT_TRUE(OptionPanel_GetForTests().boSettled);
    EXPECT_EQ(OptionPanel_GetForTests().xX, kPanelRest);

    ASSERT_EQ(gGraphicsOptionsMenu.aItems[gGraphicsOptionsMenu.nCurrentItem].nId, kIdSky);
    const uint8_t uSky = Options().uGraphicsBits & 0x04;
    Tap(DK_VK_RIGHT);
    EXPECT_EQ(Options().uGraphicsBits & 0x04, uSky ^ 0x04);

    ASSERT_NO_FATAL_FAILURE(DownTo(&gGraphicsOptionsMenu, 4));
    ASSERT_NO_FATAL_FAILURE(Follow(DK_VK_RETURN, &gDetailOptionsMenu));
    EXPECT_TRUE(OptionPanel_GetForTests().boSettled);
    ASSERT_NO_FATAL_FAILURE(Follow(DK_VK_ESCAPE, &gGraphicsOptionsMenu));
    ASSERT_NO_FATAL_FAILURE(DownTo(&gGraphicsOptionsMenu, 5));
    ASSERT_NO_FATAL_FAILURE(Follow(DK_VK_RETURN, &gDisplayOptionsMenu));
    EXPECT_TRUE(OptionPanel_GetForTests().boSettled);
    ASSERT_NO_FATAL_FAILURE(Follow(DK_VK_ESCAPE, &gGraphicsOptionsMenu));
    ASSERT_NO_FATAL_FAILURE(Follow(DK_VK_ESCAPE, &gGameOptionsMenu));

    ASSERT_NO_FATAL_FAILURE(DownTo(&gGameOptionsMenu, 1));
    ASSERT_NO_FATAL_FAILURE(Follow(DK_VK_RETURN, &gSoundOptionsMenu));
    EXPECT_EQ(gStandardMenuSounds.pfnChanged, nullptr);
    ASSERT_EQ(gSoundOptionsMenu.aItems[gSoundOptionsMenu.nCurrentItem].nId, kIdCarVolume);
    const int nLevel = Options().uCarVolume & 0x7F;
    ASSERT_LT(nLevel, 5);
    Press(DK_VK_RIGHT);
    EXPECT_EQ(Options().uCarVolume & 0x7F, nLevel + 1);
    EXPECT_EQ(DkGetQChannelSampleId(0), MENU_SAMPLE_LEFTRIGHT);
    EXPECT_EQ(DkGetQChannelVolume(0), MENU_SOUND_FULL * (nLevel + 1) * 20 / 100);
    Step();
    ASSERT_NO_FATAL_FAILURE(Follow(DK_VK_ESCAPE, &gGameOptionsMenu));
    EXPECT_EQ(gStandardMenuSounds.pfnChanged, MenuSound_PlayLeftRight);
    EXPECT_EQ(CountReports(output), 0) << output;
}

} // namespace
