// The options' controller chain: the choice of controller and kind, the analogue options, the
// panel's slide, and the key page's bindings, capture and confirmation. The menus run through
// the menu framework one call a tick, as the front end's tick runs them, or through their
// callbacks; joysticks are SDL's virtual joysticks, force feedback the input layer's recording
// fake.

#include "frontend/m_cntrl.h"

#include <SDL.h>

#include <array>
#include <cstdint>
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pc/core/main.h"
#include "engine/pc/input/dk_input.h"
#include "frontend/frontend.h"
#include "frontend/menutree.h"
#include "frontend/screenwipe.h"
#include "game/data/config.h"
#include "game/data/gameinfo.h"
#include "game/race/gameflow.h"
#include "platform/input/input_internal.h"
#include "tests/frontend/frontend_fixture.h"

namespace
{

using Codes = std::array<uint16_t, PLAYER_CONTROLS>;
using Keys = std::array<int32_t, PLAYER_CONTROLS>;

constexpr Codes kDefaultCodes = {0x1, 0x2, 0x4, 0x8, 0x100, 0x200, 0x80, 0x40};
constexpr Keys kNoKeys = {};
// A kind no controller has.
constexpr int32_t kOddKind = 9;
constexpr int kKindKeyboard = CONTROLS_KIND_KEYBOARD;
constexpr int kKindDigital = CONTROLS_KIND_DIGITAL;

constexpr int kTextPressKey = 58;
constexpr int kTextYAxisUp = 141;
constexpr int kTextYAxisDown = 142;
constexpr int kTextButton = 200;

// A settings entry holds the player's bytes 16 to 99: the kind at 4, the codes at 32, the keys
// at 52.
constexpr int kEntryKind = 4;
constexpr int kEntryCodes = 32;
constexpr int kEntryKeys = 52;
constexpr size_t kEntrySize = 84;

struct Pad
{
    SDL_Joystick* pHandle;
    SDL_JoystickID instance;
};

class ControllersTest : public FrontendTest
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        // The headless window never has the keyboard's focus, without which SDL drops what a
        // joystick presses.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        FrontendTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Build());
        // The panels move, as the main menu leaves the wipes when it is left.
        DkSetWipesInstant(FALSE);
        ControlsChain_ResetForTests();
        gnKeyPressed = 0;
        gbo50HzMode = FALSE;
    }

    void TearDown() override
    {
        ControlsChain_ResetForTests();
        gnKeyPressed = 0;
        gbo50HzMode = FALSE;
        WinKeysReset();
        UnplugAll();
        FrontendTest::TearDown();
        DiUseFakeHapticForTests(false);
        SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }

    // A joystick plugged in: two axes, no hat, this many buttons. The engine's table learns of
    // it only at a search; the list of attached joysticks at its next read.
    Pad& Plug(int nButtons)
    {
        const int nIndex =
            SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, nButtons, 0);
        EXPECT_GE(nIndex, 0) << SDL_GetError();
        pads.push_back(Pad{SDL_JoystickOpen(nIndex), SDL_JoystickGetDeviceInstanceID(nIndex)});
        EXPECT_NE(pads.back().pHandle, nullptr) << SDL_GetError();
        return pads.back();
    }
    void Unplug(size_t n)
    {
        if (pads[n].pHandle != nullptr)
            SDL_JoystickClose(pads[n].pHandle);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == pads[n].instance)
                SDL_JoystickDetachVirtual(i);
        pads.erase(pads.begin() + static_cast<long>(n));
        DkGetAttachedControllersMask(); // the input layer notices the removal
    }
    void UnplugAll()
    {
        while (!pads.empty())
            Unplug(pads.size() - 1);
    }
    void Search()
    {
        output += CaptureOutput([] { DkSearchForControllers(2); });
    }
    // A pad of this many buttons as the only joystick, in the engine's table.
    void OnlyPad(int nButtons)
    {
        UnplugAll();
        Plug(nButtons);
        Search();
    }
    // The pad's state as the next read of the controllers finds it.
    static void Hold(const Pad& pad, std::vector<int> buttons, Sint16 x = 0, Sint16 y = 0)
    {
        for (int n = 0; n < SDL_JoystickNumButtons(pad.pHandle); ++n)
            SDL_JoystickSetVirtualButton(pad.pHandle, n, SDL_RELEASED);
        for (int n : buttons)
            SDL_JoystickSetVirtualButton(pad.pHandle, n, SDL_PRESSED);
        SDL_JoystickSetVirtualAxis(pad.pHandle, 0, x);
        SDL_JoystickSetVirtualAxis(pad.pHandle, 1, y);
        DkReadAllControllers();
    }

    void Enter(DK_MENU* pMenu)
    {
        output += CaptureOutput([&] { DkMenu_Enter(pMenu, 0); });
    }
    // One menu tick with these menu keys; the menu it leaves for, if any.
    DK_MENU* Run(DK_MENU* pMenu, uint32_t uFlags = 0)
    {
        DK_MENU* pNext = nullptr;
        output += CaptureOutput([&] { pNext = DkMenu_HandleInput(pMenu, uFlags); });
        return pNext;
    }
    // One tick of the key page with the key the key repeat read on it.
    void KeyTick(int nKey)
    {
        gnKeyPressed = nKey;
        Run(&gRedefineKeysMenu);
        gnKeyPressed = 0;
    }
    // Ticks until the page takes keys.
    void Settle(DK_MENU* pMenu)
    {
        for (int n = 0; n < 40 && !pMenu->uAcceptAllowed; ++n)
            Run(pMenu);
        ASSERT_TRUE(pMenu->uAcceptAllowed);
    }

    static ControlsChain& Chain() { return ControlsChain_GetForTests(); }
    static PlayerInfo& Player(int nPlayer) { return pGameInfo->aPlayers[nPlayer]; }
    static uint8_t* Entry(int nController) { return pGameInfo->aControllers[nController].aBytes; }
    static DK_MENU_ITEM* Item(DK_MENU* pMenu, int nId) { return DkMenu_GetItem(pMenu, nId); }
    static DK_MENU_ITEM* Continue(DK_MENU* pMenu) { return &pMenu->aItems[pMenu->nItemCount - 1]; }
    static void Select(DK_MENU* pMenu, const DK_MENU_ITEM* pItem)
    {
        pMenu->nCurrentItem = static_cast<int32_t>(pItem - pMenu->aItems);
    }
    static std::array<int, 4> KeyFlags(const DK_MENU* pMenu)
    {
        return {pMenu->uNavigateAllowed, pMenu->uChangeAllowed, pMenu->uAcceptAllowed,
                pMenu->uBackAllowed};
    }
    static Codes CodesNow()
    {
        Codes codes{};
        std::copy(std::begin(Chain().auCodes), std::end(Chain().auCodes), codes.begin());
        return codes;
    }
    static Keys KeysNow()
    {
        Keys keys{};
        std::copy(std::begin(Chain().anKeys), std::end(Chain().anKeys), keys.begin());
        return keys;
    }
    static void SetChain(const Codes& codes, const Keys& keys)
    {
        std::copy(codes.begin(), codes.end(), Chain().auCodes);
        std::copy(keys.begin(), keys.end(), Chain().anKeys);
    }
    static void SetRecord(int nPlayer, int32_t nKind, const Codes& codes, const Keys& keys)
    {
        PlayerInfo& player = Player(nPlayer);
        GameInfo_Put32(player.aControllerType, static_cast<uint32_t>(nKind));
        for (int n = 0; n < PLAYER_CONTROLS; ++n)
        {
            GameInfo_Put16(player.aFunctionBits[n], codes[n]);
            GameInfo_Put32(player.aKeys[n], static_cast<uint32_t>(keys[n]));
        }
    }
    static void SetEntry(int nController, int32_t nKind, const Codes& codes, const Keys& keys)
    {
        uint8_t* p = Entry(nController);
        GameInfo_Put32(p + kEntryKind, static_cast<uint32_t>(nKind));
        for (int n = 0; n < PLAYER_CONTROLS; ++n)
        {
            GameInfo_Put16(p + kEntryCodes + 2 * n, codes[n]);
            GameInfo_Put32(p + kEntryKeys + 4 * n, static_cast<uint32_t>(keys[n]));
        }
    }
    static int32_t RecordKind(int nPlayer)
    {
        return static_cast<int32_t>(GameInfo_Get32(Player(nPlayer).aControllerType));
    }
    static int RecordController(int nPlayer) { return GameInfo_Get16(Player(nPlayer).aController); }

    // The game options' controller item of the player, then the selection page's continue with
    // these values; the page it leads to.
    DK_MENU* Choose(int nPlayer, int nController, int nKind)
    {
        GameOptionsMenu_PickPlayer(&gGameOptionsMenu,
                                   Item(&gGameOptionsMenu, nPlayer == 0 ? 16 : 17));
        Item(&gControllerMenu, CONTROLS_ID_CONTROLLER)->nValue = nController;
        Item(&gControllerMenu, CONTROLS_ID_KIND)->nValue = nKind;
        output += CaptureOutput(
            [&] { ControllerMenu_Confirm(&gControllerMenu, Continue(&gControllerMenu)); });
        return Continue(&gControllerMenu)->pSubmenu;
    }
    // The options page entered and left with the analogue pedals so.
    void LeaveOptions(bool boAccelerator, bool boBrake)
    {
        Enter(&gControllerOptionsMenu);
        Item(&gControllerOptionsMenu, CONTROLS_ID_ACCELERATOR)->nValue = boAccelerator ? 1 : 0;
        Item(&gControllerOptionsMenu, CONTROLS_ID_BRAKE)->nValue = boBrake ? 1 : 0;
        ControllerOptionsMenu_Leave(&gControllerOptionsMenu, 0);
    }
    // The key page entered afresh, its first item current.
    void EnterKeys()
    {
        gRedefineKeysMenu.nCurrentItem = 0;
        Enter(&gRedefineKeysMenu);
    }
    // The capture of a control begun as choosing its line begins it.
    void StartCapture(int nControl)
    {
        DK_MENU_ITEM* pItem = Item(&gRedefineKeysMenu, nControl);
        Select(&gRedefineKeysMenu, pItem);
        output += CaptureOutput([&] { RedefineKeysMenu_StartCapture(&gRedefineKeysMenu, pItem); });
    }
    static bool Capturing()
    {
        return Chain().nPage == CONTROLS_PAGE_CAPTURE && Chain().boCaptureActive;
    }

    std::vector<Pad> pads;
};

// ---- The selection page ----

// With the two keyboards alone the list holds the keyboard only and the kind is blank.
TEST_F(ControllersTest, KeyboardsAloneGiveOneControllerAndNoKind)
{
    ASSERT_EQ(DkGetAttachedControllersMask(), 0b11u) << "no joystick may be attached";
    DK_MENU* m = &gControllerMenu;
    Item(m, CONTROLS_ID_CONTROLLER)->nValue = 3;
    Item(m, CONTROLS_ID_KIND)->nValue = 2;
    Enter(m);
    Run(m);
    EXPECT_EQ(Item(m, CONTROLS_ID_CONTROLLER)->nValueCount, 1);
    EXPECT_EQ(Item(m, CONTROLS_ID_CONTROLLER)->nValue, 0);
    EXPECT_EQ(Item(m, CONTROLS_ID_KIND)->uEnabled, 0);
    EXPECT_EQ(Item(m, CONTROLS_ID_KIND)->nValue, -1);
}

// The list follows the joysticks that answer, tick by tick, without a search: it ends at the
// highest one, and a value left beyond it falls back.
TEST_F(ControllersTest, PluggingAndUnpluggingChangeTheListOnTheNextTick)
{
    DK_MENU* m = &gControllerMenu;
    DK_MENU_ITEM* pController = Item(m, CONTROLS_ID_CONTROLLER);
    DK_MENU_ITEM* pKind = Item(m, CONTROLS_ID_KIND);
    Enter(m);
    Run(m);
    ASSERT_EQ(pController->nValueCount, 1);

    Plug(4);
    EXPECT_EQ(pController->nValueCount, 1) << "not before the tick";
    Run(m);
    EXPECT_EQ(pController->nValueCount, 2);
    EXPECT_EQ(pController->nValue, 0);
    pController->nValue = 1;
    Run(m);
    EXPECT_EQ(pKind->uEnabled, 1);
    EXPECT_EQ(pKind->nValue, 0) << "a blank kind becomes the first";

    Plug(6);
    Run(m);
    EXPECT_EQ(pController->nValueCount, 3);
    pController->nValue = 2;
    Unplug(0);
    Run(m);
    EXPECT_EQ(pController->nValueCount, 3) << "the second joystick keeps its place";
    EXPECT_EQ(pController->nValue, 2);

    Unplug(0);
    Run(m);
    EXPECT_EQ(pController->nValueCount, 1);
    EXPECT_EQ(pController->nValue, 0);
    EXPECT_EQ(pKind->uEnabled, 0);
    EXPECT_EQ(pKind->nValue, -1);
}

// A joystick's stored kind picks the kind item; another kind is reported and leaves the item
// as it was. A keyboard's kind is never looked at.
TEST_F(ControllersTest, StoredKindSetsTheKindItem)
{
    struct Case
    {
        int nController;
        int32_t nKind;
        int nBefore;
        int nExpected;
        bool boReported;
    };
    const Case cases[] = {
        {2, 0, 2, 0, false}, {2, 2, 0, 1, false}, {2, 4, 0, 2, false}, {2, 1, 1, 1, true},
        {2, 3, 2, 2, true},  {2, -1, 0, 0, true}, {0, 3, 2, 2, false},
    };
    OnlyPad(4);
    DK_MENU* m = &gControllerMenu;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "controller " << c.nController << ", kind " << c.nKind);
        GameInfo_Put16(Player(0).aController, static_cast<uint16_t>(c.nController));
        GameInfo_Put32(Player(0).aControllerType, static_cast<uint32_t>(c.nKind));
        Item(m, CONTROLS_ID_KIND)->nValue = c.nBefore;
        std::string out = CaptureOutput([&] { DkMenu_Enter(m, 0); });
        EXPECT_EQ(Item(m, CONTROLS_ID_KIND)->nValue, c.nExpected);
        EXPECT_EQ(Reported(out, "ARSE : no valid controller type"), c.boReported) << out;
    }
}

// Both keyboards show as the keyboard; a number beyond the joysticks found leaves the item as it
// was, and one beyond the table is the player's own keyboard.
TEST_F(ControllersTest, StoredControllerNumberPicksTheValue)
{
    struct Case
    {
        int nPlayer;
        int nNumber;
        int nBefore;
        int nExpected;
    };
    const Case cases[] = {
        {0, 0, 1, 0}, {0, 1, 1, 0}, {1, 0, 1, 0},  {1, 1, 1, 0},
        {0, 2, 0, 1}, {1, 9, 1, 1}, {0, 18, 1, 0}, {1, 40, 1, 0},
    };
    OnlyPad(4);
    DK_MENU* m = &gControllerMenu;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "player " << c.nPlayer << ", number " << c.nNumber);
        GameOptionsMenu_PickPlayer(&gGameOptionsMenu,
                                   Item(&gGameOptionsMenu, c.nPlayer == 0 ? 16 : 17));
        GameInfo_Put16(Player(c.nPlayer).aController, static_cast<uint16_t>(c.nNumber));
        GameInfo_Put32(Player(c.nPlayer).aControllerType, 0);
        Item(m, CONTROLS_ID_CONTROLLER)->nValue = c.nBefore;
        Enter(m);
        EXPECT_EQ(Item(m, CONTROLS_ID_CONTROLLER)->nValueCount, 2);
        EXPECT_EQ(Item(m, CONTROLS_ID_CONTROLLER)->nValue, c.nExpected);
    }
}

// The continue item: the controller number and its type in the engine's table, the kind kept
// for the end of the chain, and the next page with the key page's way back.
TEST_F(ControllersTest, ConfirmSetsTheControllerAndTheRoute)
{
    struct Case
    {
        int nPlayer;
        int nValue;
        int nKindItem;
        int nNumber;
        int nKind;
        bool boAnalogue;
    };
    const Case cases[] = {
        {0, 0, -1, 0, 1, false}, {1, 0, -1, 1, 1, false}, {0, 1, 0, 2, 0, false},
        {1, 1, 1, 2, 2, true},   {0, 1, 2, 2, 4, true},   {1, 1, -1, 0, 1, false},
    };
    OnlyPad(12);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "player " << c.nPlayer << ", values " << c.nValue << ", " << c.nKindItem);
        GameInfo_Put32(Player(c.nPlayer).aControllerType, kOddKind);
        DK_MENU* pNext = Choose(c.nPlayer, c.nValue, c.nKindItem);
        EXPECT_EQ(RecordController(c.nPlayer), c.nNumber);
        EXPECT_EQ(DkGetControllerType(c.nNumber), c.nKind);
        EXPECT_EQ(Chain().nKind, c.nKind);
        EXPECT_EQ(Chain().boAnalogueChosen, c.boAnalogue);
        EXPECT_EQ(RecordKind(c.nPlayer), kOddKind) << "the kind waits for the chain's end";
        if (c.boAnalogue)
        {
            EXPECT_EQ(pNext, &gControllerOptionsMenu);
            EXPECT_EQ(gRedefineKeysMenu.pParent, &gControllerOptionsMenu);
            EXPECT_EQ(Chain().nPage, CONTROLS_PAGE_OPTIONS);
        }
        else
        {
            EXPECT_EQ(pNext, &gRedefineKeysMenu);
            EXPECT_EQ(gRedefineKeysMenu.pParent, &gControllerMenu);
            EXPECT_EQ(Chain().nPage, CONTROLS_PAGE_KEYS);
        }
    }
}

// Going on from the settled page: a keyboard or a digital pad loses the analogue and force-
// feedback bits, an analogue joystick keeps them for its options page.
TEST_F(ControllersTest, ContinuingClearsTheAnalogueBitsOfDigitalControllers)
{
    struct Case
    {
        int nPlayer;
        int nValue;
        int nKindItem;
        DK_MENU* pNext;
        uint8_t uBitsAfter;
    };
    const Case cases[] = {
        {0, 0, 0, &gRedefineKeysMenu, 0xF0},
        {1, 1, 0, &gRedefineKeysMenu, 0xF0},
        {0, 1, 1, &gControllerOptionsMenu, 0xFF},
        {1, 1, 2, &gControllerOptionsMenu, 0xFF},
    };
    OnlyPad(12);
    DK_MENU* m = &gControllerMenu;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "player " << c.nPlayer << ", values " << c.nValue << ", " << c.nKindItem);
        GameOptionsMenu_PickPlayer(&gGameOptionsMenu,
                                   Item(&gGameOptionsMenu, c.nPlayer == 0 ? 16 : 17));
        Player(c.nPlayer).uControllerOptions = 0xFF;
        Enter(m);
        ASSERT_NO_FATAL_FAILURE(Settle(m));
        Item(m, CONTROLS_ID_CONTROLLER)->nValue = c.nValue;
        Run(m);
        Item(m, CONTROLS_ID_KIND)->nValue = c.nKindItem;
        Select(m, Continue(m));
        EXPECT_EQ(Run(m, DK_MENU_INPUT_ACCEPT), c.pNext);
        EXPECT_EQ(Player(c.nPlayer).uControllerOptions, c.uBitsAfter);
        EXPECT_EQ(Player(1 - c.nPlayer).uControllerOptions & 0x0F, 0) << "the other player's";
        Player(c.nPlayer).uControllerOptions = 0;
    }
}

// ---- The options page ----

// The stored bits show on entry, steering switched on whatever it was.
TEST_F(ControllersTest, OptionsPageShowsTheStoredBitsWithSteeringOn)
{
    struct Case
    {
        uint8_t uBits;
        int nAccelerator;
        int nBrake;
    };
    const Case cases[] = {{0x00, 0, 0}, {0x0B, 1, 1}, {0x0A, 1, 0}, {0x0D, 0, 1}};
    DK_MENU* m = &gControllerOptionsMenu;
    Choose(1, 0, 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "bits " << int(c.uBits));
        Player(1).uControllerOptions = c.uBits;
        Item(m, CONTROLS_ID_STEERING)->nValue = 0;
        Enter(m);
        EXPECT_EQ(Item(m, CONTROLS_ID_STEERING)->nValue, 1);
        EXPECT_EQ(Item(m, CONTROLS_ID_ACCELERATOR)->nValue, c.nAccelerator);
        EXPECT_EQ(Item(m, CONTROLS_ID_BRAKE)->nValue, c.nBrake);
        EXPECT_EQ(Player(1).uControllerOptions, c.uBits | CONTROLS_OPTION_STEERING_AXIS);
        const DK_MENU_ITEM& current = m->aItems[m->nCurrentItem];
        EXPECT_TRUE(current.uEnabled && current.uDisplayed);
    }
}

// Without a force-feedback device its item is off and cannot be chosen, whatever the stored
// bit; with one found it can, and shows the bit.
TEST_F(ControllersTest, ForceFeedbackItemFollowsTheDevice)
{
    // The input module counts the devices over every search of the process: no other test
    // here makes one.
    ASSERT_FALSE(DkIsForceFeedbackPresent());
    struct Case
    {
        bool boDevice;
        uint8_t uBits;
        int nEnabled;
        int nValue;
    };
    // Those without the device first: a search does not forget a device found before.
    const Case cases[] = {
        {false, 0x08, 0, 0}, {false, 0x00, 0, 0}, {true, 0x08, 1, 1}, {true, 0x00, 1, 0}};
    Plug(12);
    DK_MENU* m = &gControllerOptionsMenu;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "device " << c.boDevice << ", bits " << int(c.uBits));
        DiUseFakeHapticForTests(c.boDevice);
        Search();
        ASSERT_EQ(DkIsForceFeedbackPresent() != FALSE, c.boDevice);
        Choose(0, 1, 1);
        Player(0).uControllerOptions = c.uBits;
        Item(m, CONTROLS_ID_FORCE_FEEDBACK)->nValue = 1 - c.nValue;
        Enter(m);
        EXPECT_EQ(Item(m, CONTROLS_ID_FORCE_FEEDBACK)->uEnabled, c.nEnabled);
        EXPECT_EQ(Item(m, CONTROLS_ID_FORCE_FEEDBACK)->nValue, c.nValue);
    }
}

// Going on from the options page writes the four items into the player's bits and the chain's
// flags, and leads to the key page.
TEST_F(ControllersTest, LeavingTheOptionsSetsTheFourBits)
{
    struct Case
    {
        int anItems[4]; // steering, accelerator, brake, force feedback
        uint8_t uBits;
    };
    const Case cases[] = {
        {{1, 0, 0, 0}, 0x04}, {{0, 1, 0, 0}, 0x02}, {{0, 0, 1, 0}, 0x01},
        {{0, 0, 0, 1}, 0x08}, {{1, 1, 1, 1}, 0x0F}, {{0, 0, 0, 0}, 0x00},
    };
    const int anIds[4] = {CONTROLS_ID_STEERING, CONTROLS_ID_ACCELERATOR, CONTROLS_ID_BRAKE,
                          CONTROLS_ID_FORCE_FEEDBACK};
    OnlyPad(12);
    DK_MENU* m = &gControllerOptionsMenu;
    Choose(0, 1, 1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "bits " << int(c.uBits));
        Player(0).uControllerOptions = static_cast<uint8_t>(0xF0 | (~c.uBits & 0x0F));
        Enter(m);
        ASSERT_NO_FATAL_FAILURE(Settle(m));
        for (int n = 0; n < 4; ++n)
            Item(m, anIds[n])->nValue = c.anItems[n];
        Select(m, Continue(m));
        EXPECT_EQ(Run(m, DK_MENU_INPUT_ACCEPT), &gRedefineKeysMenu);
        EXPECT_EQ(Player(0).uControllerOptions, 0xF0 | c.uBits);
        EXPECT_EQ(Chain().boSteeringAxis, c.anItems[0] != 0);
        EXPECT_EQ(Chain().boAcceleratorAxis, c.anItems[1] != 0);
        EXPECT_EQ(Chain().boBrakeAxis, c.anItems[2] != 0);
        EXPECT_EQ(Chain().boForceFeedback, c.anItems[3] != 0);
    }
}

// ---- The panel's slide ----

// Each page's panel comes in from -0.7 over the wipe's 15 ticks and rests at 0.1; its keys stay
// off for 6 more ticks (12 at 50 ticks a second) and come on at the next, Escape never.
TEST_F(ControllersTest, PanelSlidesInAndTheKeysComeOnAfterItSettles)
{
    struct Case
    {
        DK_MENU* pMenu;
        BOOL bo50Hz;
        int nSettleTicks;
    };
    const Case cases[] = {
        {&gControllerMenu, FALSE, 6},        {&gControllerMenu, TRUE, 12},
        {&gControllerOptionsMenu, FALSE, 6}, {&gControllerOptionsMenu, TRUE, 12},
        {&gRedefineKeysMenu, FALSE, 6},      {&gRedefineKeysMenu, TRUE, 12},
    };
    constexpr int kWipeTicks = 15;
    const std::array<int, 4> off = {0, 0, 0, 0};
    const std::array<int, 4> on = {1, 1, 1, 0};
    Choose(0, 0, 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << Frontend_GetMenuName(c.pMenu) << ", 50 Hz " << c.bo50Hz);
        gbo50HzMode = c.bo50Hz;
        Enter(c.pMenu);
        EXPECT_EQ(Chain().xPanelX, -Frontend_Fraction(0.7));
        EXPECT_EQ(KeyFlags(c.pMenu), off);
        int32_t xLast = Chain().xPanelX;
        // The wipe's last step, then the settling ticks: on the last of them the keys come on.
        const int nOnAt = kWipeTicks + c.nSettleTicks;
        for (int nTick = 1; nTick <= nOnAt + 3; ++nTick)
        {
            SCOPED_TRACE(testing::Message() << "tick " << nTick);
            // Escape on every tick: the chain is never left by it.
            ASSERT_EQ(Run(c.pMenu, DK_MENU_INPUT_BACK), nullptr);
            // The wipe starts a little further out than the panel's first place.
            if (nTick == 1)
            {
                EXPECT_LT(Chain().xPanelX, Frontend_Fraction(0.1));
            }
            else if (nTick <= kWipeTicks)
            {
                EXPECT_GT(Chain().xPanelX, xLast);
            }
            if (nTick >= kWipeTicks)
            {
                EXPECT_EQ(Chain().xPanelX, Frontend_Fraction(0.1));
            }
            xLast = Chain().xPanelX;
            EXPECT_EQ(KeyFlags(c.pMenu), nTick < nOnAt ? off : on);
            EXPECT_EQ(Chain().boSettled, nTick >= nOnAt);
        }
    }
}

// ---- The key page: where the bindings come from ----

// The first source kept for the chosen kind: the player's record, the settings entry of the
// player's controller, or the defaults (for a keyboard with its default keys). A control on a
// button beyond the pad falls back to a key: the record's when the record is of the kind, else
// the key the player's keyboard has for that function.
TEST_F(ControllersTest, KeyPageTakesTheFirstSourceOfTheKind)
{
    constexpr Codes kRecordCodes = {0x1, 0x2, 0x10, 0x20, 0x40, 0x80, 0x800, 0x400};
    constexpr Keys kRecordKeys = {'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I'};
    constexpr Codes kEntryCodes = {0x1, 0x2, 0x80, 0x40, 0x20, 0x10, 0x2000, 0x1000};
    constexpr Keys kEntryKeys = {'Z', 'X', 'C', 'V', 'B', 'N', 'M', 'L'};
    // What every other entry holds, of the chosen kind: taken only by reading the wrong entry.
    constexpr Codes kDecoyCodes = {0x1, 0x2, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10};
    constexpr Keys kDecoyKeys = {'D', 'D', 'D', 'D', 'D', 'D', 'D', 'D'};
    // The player's keyboard's keys for the functions of buttons 5 to 10.
    const struct
    {
        uint16_t uCode;
        int nKey;
    } keyboard[] = {{0x100, '1'}, {0x200, '2'}, {0x1000, '5'}, {0x2000, '6'}};
    struct Case
    {
        const char* pszName;
        int nPlayer;
        int nKind;
        int nButtons; // 0: a keyboard
        int32_t nRecordKind;
        int32_t nEntryKind;
        Codes codes;
        Keys keys;
        bool boDefaultKeys;
    };
    // clang-format off
    const Case cases[] = {
        {"keyboard, own record",        0, 1, 0,  1,  1, kRecordCodes,  kRecordKeys, false},
        {"keyboard, its entry",         0, 1, 0,  0,  1, kEntryCodes,   kEntryKeys,  false},
        {"keyboard, defaults",          0, 1, 0,  0,  0, kDefaultCodes, kNoKeys,     true},
        {"second keyboard, its entry",  1, 1, 0,  2,  1, kEntryCodes,   kEntryKeys,  false},
        {"second keyboard, defaults",   1, 1, 0,  2,  4, kDefaultCodes, kNoKeys,     true},
        {"12 buttons, own record",      0, 0, 12, 0,  2, kRecordCodes,  kNoKeys,     false},
        {"12 buttons, its entry",       0, 0, 12, 2,  0, kEntryCodes,   kNoKeys,     false},
        {"12 buttons, defaults",        0, 0, 12, 2,  1, kDefaultCodes, kNoKeys,     false},
        {"4 buttons, own record",       0, 0, 4,  0, -1, {0x1, 0x2, 0x10, 0x20, 0x40, 0x80, 0, 0},
                                                         {0, 0, 0, 0, 0, 0, 'U', 'I'}, false},
        {"4 buttons, its entry",        0, 0, 4,  2,  0, {0x1, 0x2, 0x80, 0x40, 0x20, 0x10, 0, 0},
                                                         {0, 0, 0, 0, 0, 0, '6', '5'}, false},
        {"4 buttons, defaults",         0, 0, 4,  2,  2, {0x1, 0x2, 0x4, 0x8, 0, 0, 0x80, 0x40},
                                                         {0, 0, 0, 0, '1', '2', 0, 0}, false},
        {"6 buttons, second analogue kind, its entry",
                                        1, 4, 6,  2,  4, {0x1, 0x2, 0x80, 0x40, 0x20, 0x10, 0, 0},
                                                         {0, 0, 0, 0, 0, 0, '6', '5'}, false},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        if (c.nButtons > 0)
            OnlyPad(c.nButtons);
        else
            Search();
        const int nKindItem = c.nKind == 0 ? 0 : c.nKind == 2 ? 1 : 2;
        Choose(c.nPlayer, c.nButtons > 0 ? 1 : 0, nKindItem);
        const int nController = RecordController(c.nPlayer);
        for (const auto& k : keyboard)
            DkRedefineKeyboardKey(c.nPlayer, k.uCode, k.nKey);
        SetRecord(c.nPlayer, c.nRecordKind, kRecordCodes, kRecordKeys);
        for (int n = 0; n < CONTROLLER_SETTINGS; ++n)
            SetEntry(n, c.nKind, kDecoyCodes, kDecoyKeys);
        SetEntry(nController, c.nEntryKind, kEntryCodes, kEntryKeys);
        EnterKeys();
        EXPECT_EQ(Chain().nButtonCount, c.nButtons > 0 ? c.nButtons : 12);
        EXPECT_EQ(CodesNow(), c.codes);
        Keys keys = c.keys;
        if (c.boDefaultKeys)
            for (int n = 0; n < PLAYER_CONTROLS; ++n)
                keys[n] = Controls_GetDefaultKey(kDefaultCodes[n], c.nPlayer);
        EXPECT_EQ(KeysNow(), keys);
    }
}

// An analogue pedal takes its line away and leaves its direction of the Y axis to no other of
// the controls 4 to 7; a digital kind chosen afterwards forgets the pedals.
TEST_F(ControllersTest, AnaloguePedalsHideTheirLinesAndFreeTheirAxis)
{
    constexpr Codes kCodes = {0x1, 0x2, 0x4, 0x8, 0x4, 0x8, 0x10, 0x4};
    struct Case
    {
        int nKindItem; // 1 analogue, 0 digital
        bool boAccelerator;
        bool boBrake;
        int nLine2;
        int nLine3;
        Codes codes;
    };
    const Case cases[] = {
        {1, false, false, 1, 1, kCodes},
        {1, true, false, 0, 1, {0x1, 0x2, 0x4, 0x8, 0, 0x8, 0x10, 0}},
        {1, false, true, 1, 0, {0x1, 0x2, 0x4, 0x8, 0x4, 0, 0x10, 0x4}},
        {1, true, true, 0, 0, {0x1, 0x2, 0x4, 0x8, 0, 0, 0x10, 0}},
        {0, true, true, 1, 1, kCodes},
    };
    OnlyPad(12);
    DK_MENU* m = &gRedefineKeysMenu;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind item " << c.nKindItem << ", accelerator "
                                        << c.boAccelerator << ", brake " << c.boBrake);
        Choose(0, 1, 1);
        LeaveOptions(c.boAccelerator, c.boBrake);
        if (c.nKindItem == 0)
            Choose(0, 1, 0);
        SetRecord(0, Chain().nKind, kCodes, kNoKeys);
        EnterKeys();
        EXPECT_EQ(Item(m, 2)->uEnabled, c.nLine2);
        EXPECT_EQ(Item(m, 3)->uEnabled, c.nLine3);
        const DK_MENU_ITEM& current = m->aItems[m->nCurrentItem];
        EXPECT_TRUE(current.uEnabled && current.uDisplayed) << "line " << current.nId;
        EXPECT_EQ(CodesNow(), c.codes);
    }
}

// The steering lines are a keyboard's alone; the ninth line is never shown.
TEST_F(ControllersTest, SteeringLinesOnlyForAKeyboard)
{
    OnlyPad(12);
    DK_MENU* m = &gRedefineKeysMenu;
    for (const int nValue : {0, 1})
    {
        SCOPED_TRACE(nValue == 0 ? "keyboard" : "pad");
        Choose(0, nValue, 0);
        EnterKeys();
        for (const int nLine : {0, 1})
        {
            EXPECT_EQ(Item(m, nLine)->uEnabled, nValue == 0 ? 1 : 0) << "line " << nLine;
            EXPECT_EQ(Item(m, nLine)->uDisplayed, nValue == 0 ? 1 : 0) << "line " << nLine;
        }
        EXPECT_EQ(Item(m, CONTROLS_HIDDEN_ITEM)->uEnabled, 0);
        EXPECT_EQ(Item(m, CONTROLS_HIDDEN_ITEM)->uDisplayed, 0);
        EXPECT_EQ(m->aItems[m->nCurrentItem].nId, nValue == 0 ? 0 : 2);
    }
}

// Control 4's label follows the record's bonus bits: byte 46 bit 3 before byte 44 bit 6.
TEST_F(ControllersTest, ControlFourLabelFollowsTheBonusBits)
{
    struct Case
    {
        bool bo46;
        bool bo44;
        int nText;
    };
    const Case cases[] = {
        {false, false, 61}, {true, false, 59}, {false, true, 203}, {true, true, 59}};
    Choose(0, 0, 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "byte 46 " << c.bo46 << ", byte 44 " << c.bo44);
        pGameInfo->aUnlockBits[3] = c.bo46 ? 0xFF : static_cast<uint8_t>(~0x08);
        pGameInfo->aUnlockBits[1] = c.bo44 ? 0xFF : static_cast<uint8_t>(~0x40);
        EnterKeys();
        const DK_MENU_ITEM* pItem = Item(&gRedefineKeysMenu, 4);
        EXPECT_EQ(pItem->nTextId, c.nText);
        ASSERT_NE(pItem->pszText, nullptr);
        EXPECT_STREQ(pItem->pszText, DkGetText(c.nText));
        EXPECT_STRNE(pItem->pszText, "");
    }
}

// ---- The key page: capture ----

// The key that chose the line is let go before any key counts: only after a tick with no key
// held and none read is a key taken. Meanwhile the page's keys stay off.
TEST_F(ControllersTest, CaptureWaitsForTheStartingKeyToBeLetGo)
{
    struct Step
    {
        bool boReturnHeld;
        int nKeyRead;
        bool boTaken;
    };
    const Step steps[] = {
        {true, 0, false},            // the starting key still down
        {true, DK_VK_RETURN, false}, // and repeating
        {false, 'A', false},         // let go, but a key read on the tick
        {false, 'B', false},         // and another
        {false, 0, false},           // nothing held or read: from now on a key counts
        {false, 'A', true},
    };
    Choose(0, 0, 0);
    EnterKeys();
    ASSERT_NO_FATAL_FAILURE(Settle(&gRedefineKeysMenu));
    const int32_t nBefore = Chain().anKeys[4];
    WinKeyEvent(DK_VK_RETURN, TRUE);
    StartCapture(4);
    for (const Step& s : steps)
    {
        SCOPED_TRACE(testing::Message()
                     << "key read " << s.nKeyRead << ", Return held " << s.boReturnHeld);
        WinKeyEvent(DK_VK_RETURN, s.boReturnHeld ? TRUE : FALSE);
        KeyTick(s.nKeyRead);
        EXPECT_EQ(Chain().anKeys[4], s.boTaken ? 'A' : nBefore);
        EXPECT_EQ(Capturing(), !s.boTaken);
        EXPECT_EQ(Chain().nPage, s.boTaken ? CONTROLS_PAGE_KEYS : CONTROLS_PAGE_CAPTURE);
        EXPECT_EQ(KeyFlags(&gRedefineKeysMenu),
                  (s.boTaken ? std::array<int, 4>{1, 1, 1, 0} : std::array<int, 4>{0, 0, 0, 0}));
    }
}

// A capture begun while the panel still slides keeps the keys off after the panel settles.
TEST_F(ControllersTest, CaptureKeepsTheKeysOffPastTheSlide)
{
    Choose(0, 0, 0);
    EnterKeys();
    StartCapture(5);
    for (int n = 0; n < 40; ++n)
        KeyTick(0);
    EXPECT_TRUE(Capturing());
    EXPECT_EQ(KeyFlags(&gRedefineKeysMenu), (std::array<int, 4>{0, 0, 0, 0}));
    KeyTick('K');
    EXPECT_EQ(Chain().anKeys[5], 'K');
    EXPECT_EQ(KeyFlags(&gRedefineKeysMenu), (std::array<int, 4>{1, 1, 1, 0}));
}

// A keyboard control takes any key, the menu's own included; one another control had goes to
// that control in exchange.
TEST_F(ControllersTest, KeyboardCaptureSwapsKeysWithTheControlThatHadIt)
{
    struct Case
    {
        int nControl;
        int nKey;
        Keys keys; // defaults of the first player: 37 39 38 40 100 104 98 102
    };
    const Case cases[] = {
        {5, 38, {37, 39, 104, 40, 100, 38, 98, 102}},
        {0, 'A', {'A', 39, 38, 40, 100, 104, 98, 102}},
        {7, DK_VK_ESCAPE, {37, 39, 38, 40, 100, 104, 98, DK_VK_ESCAPE}},
        {2, DK_VK_RETURN, {37, 39, DK_VK_RETURN, 40, 100, 104, 98, 102}},
        {4, 100, {37, 39, 38, 40, 100, 104, 98, 102}},
    };
    Choose(0, 0, 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "control " << c.nControl << ", key " << c.nKey);
        SetRecord(0, kOddKind, kDefaultCodes, kNoKeys);
        EnterKeys();
        StartCapture(c.nControl);
        KeyTick(0);
        KeyTick(c.nKey);
        EXPECT_FALSE(Capturing());
        EXPECT_EQ(KeysNow(), c.keys);
        EXPECT_EQ(CodesNow(), kDefaultCodes);
    }
}

// A pad's control takes a key away from another control, leaves the key the other player has
// for the same control alone, and loses its button for the key.
TEST_F(ControllersTest, PadCaptureOfAKeyboardKey)
{
    constexpr Codes kCodes = {0x1, 0x2, 0x4, 0, 0x10, 0x20, 0x40, 0x80};
    constexpr Keys kKeys = {0, 0, 0, 'K', 0, 0, 0, 0};
    struct Case
    {
        const char* pszName;
        int nKey;
        int nOtherControl; // where the other player has the key
        bool boTaken;
        Codes codes;
        Keys keys;
    };
    constexpr Codes kTaken = {0x1, 0x2, 0x4, 0, 0x10, 0x20, 0, 0x80};
    // clang-format off
    const Case cases[] = {
        {"a free key",                             'J', 0, true,  kTaken,
         {0, 0, 0, 'K', 0, 0, 'J', 0}},
        {"another control's key",                  'K', 0, true,  kTaken,
         {0, 0, 0, 0, 0, 0, 'K', 0}},
        {"the other player's for this control",    'J', 6, false, kCodes, kKeys},
        {"the other player's for another control", 'J', 5, true,  kTaken,
         {0, 0, 0, 'K', 0, 0, 'J', 0}},
    };
    // clang-format on
    OnlyPad(12);
    Choose(0, 1, 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        Keys other{};
        other[c.nOtherControl] = 'J';
        SetRecord(1, 1, kDefaultCodes, other);
        EnterKeys();
        SetChain(kCodes, kKeys);
        StartCapture(6);
        KeyTick(0);
        KeyTick(c.nKey);
        EXPECT_EQ(Capturing(), !c.boTaken);
        EXPECT_EQ(CodesNow(), c.codes);
        EXPECT_EQ(KeysNow(), c.keys);
        if (!c.boTaken)
        {
            KeyTick('H');
            EXPECT_FALSE(Capturing()) << "the capture went on waiting";
            EXPECT_EQ(Chain().anKeys[6], 'H');
        }
    }
}

// A pad's control takes one button or a direction of the Y axis held alone, from the first
// other control that had it; the X axis and several inputs at once are ignored; a key read on
// the same tick gives way to the button.
TEST_F(ControllersTest, PadCaptureOfAButtonOrAnAxis)
{
    constexpr Codes kCodes = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80};
    constexpr Sint16 kFull = -32768;
    struct Case
    {
        const char* pszName;
        int nKindItem;
        std::vector<int> buttons;
        Sint16 x;
        Sint16 y;
        int nKey;
        uint16_t uCode; // control 5's afterwards; 0 when nothing is taken
        int nLoser;     // the control that had it, -1 none
    };
    // clang-format off
    const Case cases[] = {
        {"button 3",                0, {2},    0,     0,     0,   0x40,  6},
        {"button 6",                0, {5},    0,     0,     0,   0x200, -1},
        {"stick up",                0, {},     0,     kFull, 0,   0x4,   2},
        {"stick left",              0, {},     kFull, 0,     0,   0,     -1},
        {"stick left and a button", 0, {3},    kFull, 0,     0,   0,     -1},
        {"two buttons",             0, {2, 3}, 0,     0,     0,   0,     -1},
        {"a key and a button",      0, {4},    0,     0,     'K', 0x100, -1},
        {"analogue, button 1",      1, {0},    0,     0,     0,   0x10,  4},
    };
    // clang-format on
    OnlyPad(12);
    const Pad& pad = pads.back();
    SetRecord(1, 1, kDefaultCodes, kNoKeys);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        const bool boTaken = c.uCode != 0;
        Codes codes = kCodes;
        if (boTaken)
            codes[5] = c.uCode;
        if (c.nLoser >= 0)
            codes[c.nLoser] = 0;
        Choose(0, 1, c.nKindItem);
        EnterKeys();
        SetChain(kCodes, {0, 0, 0, 0, 0, 'Q', 0, 0});
        StartCapture(5);
        KeyTick(0);
        Hold(pad, c.buttons, c.x, c.y);
        KeyTick(c.nKey);
        EXPECT_EQ(Capturing(), !boTaken);
        EXPECT_EQ(CodesNow(), codes);
        EXPECT_EQ(Chain().anKeys[5], boTaken ? 0 : 'Q');
        if (boTaken)
        {
            EXPECT_EQ(KeyFlags(&gRedefineKeysMenu), (std::array<int, 4>{1, 1, 1, 0}));
        }
        Hold(pad, {});
    }
}

// A button taken leaves the release latch set, so the next capture takes a key on its first
// tick; a key taken clears it, so the next one waits for a quiet tick again.
TEST_F(ControllersTest, OnlyATakenKeyClearsTheReleaseLatch)
{
    OnlyPad(12);
    const Pad& pad = pads.back();
    SetRecord(1, 1, kDefaultCodes, kNoKeys);
    Choose(0, 1, 0);
    EnterKeys();
    StartCapture(5);
    KeyTick(0);
    Hold(pad, {2});
    KeyTick(0);
    ASSERT_EQ(Chain().auCodes[5], 0x40);
    Hold(pad, {});

    StartCapture(6);
    KeyTick('K');
    EXPECT_EQ(Chain().anKeys[6], 'K') << "taken at once after a button";

    StartCapture(7);
    KeyTick('J');
    EXPECT_EQ(Chain().anKeys[7], 0) << "not before a quiet tick after a key";
    KeyTick(0);
    KeyTick('J');
    EXPECT_EQ(Chain().anKeys[7], 'J');
}

// ---- The key page: confirmation ----

// A control left unbound gets the first function no control has: the Y axis first on a small
// pad, then buttons 1 to 4, and 0x100 when all are taken.
TEST_F(ControllersTest, FreeCodeForAnUnboundControl)
{
    struct Case
    {
        int nButtons;
        Codes codes;
        uint16_t uFree;
    };
    const Case cases[] = {
        {4, {0x1, 0x2, 0, 0, 0, 0, 0, 0}, 0x4},
        {4, {0x1, 0x2, 0x4, 0, 0, 0, 0, 0}, 0x8},
        {5, {0x1, 0x2, 0, 0, 0, 0, 0, 0}, 0x4},
        {6, {0x1, 0x2, 0, 0, 0, 0, 0, 0}, 0x10},
        {4, {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0}, 0x80},
        {4, {0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0, 0}, 0x100},
        {12, {0x1, 0x2, 0x10, 0x20, 0x40, 0x80, 0, 0}, 0x100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.nButtons << " buttons, free " << c.uFree);
        Chain().nButtonCount = c.nButtons;
        SetChain(c.codes, kNoKeys);
        EXPECT_EQ(RedefineKeys_FindFreeCode(), c.uFree);
    }
}

// The confirm fills the unbound controls in order, each seeing the ones filled before it.
TEST_F(ControllersTest, ConfirmFillsUnboundControlsInOrder)
{
    constexpr Codes kBefore = {0x1, 0x2, 0, 0, 0x10, 0, 0x20, 0x40};
    struct Case
    {
        int nButtons;
        Codes codes;
    };
    const Case cases[] = {
        {4, {0x1, 0x2, 0x4, 0x8, 0x10, 0x80, 0x20, 0x40}},
        {6, {0x1, 0x2, 0x80, 0x100, 0x10, 0x100, 0x20, 0x40}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.nButtons << " buttons");
        OnlyPad(c.nButtons);
        Choose(0, 1, 0);
        EnterKeys();
        SetChain(kBefore, kNoKeys);
        output += CaptureOutput(
            [&] { RedefineKeysMenu_Confirm(&gRedefineKeysMenu, Continue(&gRedefineKeysMenu)); });
        EXPECT_EQ(CodesNow(), c.codes);
        for (int n = 0; n < PLAYER_CONTROLS; ++n)
            EXPECT_EQ(GameInfo_Get16(Player(0).aFunctionBits[n]), c.codes[n]) << "control " << n;
    }
}

// The confirm writes the player's record (codes, keys, and now the kind), maps each key onto
// its function in the player's keyboard, and copies the record's bytes 16 to 99 over the
// settings entry of the player's controller alone. A key outside the virtual keys is kept in
// the record but never handed to the keyboard.
TEST_F(ControllersTest, ConfirmWritesTheRecordTheKeyboardAndTheEntry)
{
    struct Case
    {
        const char* pszName;
        int nPlayer;
        int nValue;
        int nController;
        Codes codes;
        Keys keys;
        Codes codesAfter;
    };
    // clang-format off
    const Case cases[] = {
        {"second player's keyboard", 1, 0, 1,
         kDefaultCodes, {'A', 'D', 'W', 'S', 'K', 'L', 300, -1},
         kDefaultCodes},
        {"first player's pad", 0, 1, 2,
         {0x1, 0x2, 0x10, 0, 0x20, 0x80, 0x100, 0x200}, {0, 0, 0, 'K', 0, 0, 0, 0},
         {0x1, 0x2, 0x10, 0x40, 0x20, 0x80, 0x100, 0x200}},
    };
    // clang-format on
    OnlyPad(12);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        Choose(c.nPlayer, c.nValue, 0);
        EnterKeys();
        SetChain(c.codes, c.keys);
        std::array<int, 16> keyboardBefore{};
        for (int n = 0; n < 16; ++n)
            keyboardBefore[n] = DkGetKeyboardKey(1u << n, c.nPlayer);
        std::vector<std::vector<uint8_t>> entriesBefore;
        for (int n = 0; n < CONTROLLER_SETTINGS; ++n)
            entriesBefore.emplace_back(Entry(n), Entry(n) + kEntrySize);

        output += CaptureOutput(
            [&] { RedefineKeysMenu_Confirm(&gRedefineKeysMenu, Continue(&gRedefineKeysMenu)); });

        const PlayerInfo& player = Player(c.nPlayer);
        EXPECT_EQ(RecordKind(c.nPlayer), Chain().nKind);
        for (int n = 0; n < PLAYER_CONTROLS; ++n)
        {
            SCOPED_TRACE(testing::Message() << "control " << n);
            EXPECT_EQ(GameInfo_Get16(player.aFunctionBits[n]), c.codesAfter[n]);
            EXPECT_EQ(static_cast<int32_t>(GameInfo_Get32(player.aKeys[n])), c.keys[n]);
            int nSlot = 0;
            while ((1u << nSlot) != c.codesAfter[n])
                ++nSlot;
            const bool boVirtualKey = c.keys[n] >= 0 && c.keys[n] <= 0xFF;
            EXPECT_EQ(DkGetKeyboardKey(c.codesAfter[n], c.nPlayer),
                      boVirtualKey ? c.keys[n] : keyboardBefore[nSlot]);
        }
        const uint8_t* pBytes = reinterpret_cast<const uint8_t*>(&player) + 16;
        for (int n = 0; n < CONTROLLER_SETTINGS; ++n)
        {
            const std::vector<uint8_t> now(Entry(n), Entry(n) + kEntrySize);
            if (n == c.nController)
                EXPECT_EQ(now, std::vector<uint8_t>(pBytes, pBytes + kEntrySize));
            else
                EXPECT_EQ(now, entriesBefore[n]) << "entry " << n;
        }
    }
}

// Whichever way the chain came, its continue item leads back to the game options.
TEST_F(ControllersTest, ChainEndsAtTheGameOptionsOnBothRoutes)
{
    OnlyPad(12);
    DK_MENU* m = &gRedefineKeysMenu;
    for (const int nKindItem : {0, 1})
    {
        SCOPED_TRACE(nKindItem == 0 ? "digital" : "analogue");
        if (Choose(0, 1, nKindItem) == &gControllerOptionsMenu)
            LeaveOptions(false, false);
        Continue(m)->pSubmenu = &gControllerMenu;
        EnterKeys();
        ASSERT_NO_FATAL_FAILURE(Settle(m));
        Select(m, Continue(m));
        EXPECT_EQ(Run(m, DK_MENU_INPUT_ACCEPT), &gGameOptionsMenu);
        EXPECT_EQ(RecordKind(0), nKindItem == 0 ? 0 : 2);
    }
}

// ---- The names on the key page ----

TEST_F(ControllersTest, KeyPageNamesEachBinding)
{
    struct Case
    {
        const char* pszName;
        int nKind;
        int32_t nKey;
        uint16_t uCode;
        bool boCapturing;
        int nLanguage;
        bool boShown;
        int nText;   // -1: pszText
        int nButton; // -1: none
        const char* pszText;
    };
    const Case cases[] = {
        {"stick up", kKindDigital, 0, 0x4, false, 0, true, kTextYAxisUp, -1, nullptr},
        {"stick down", kKindDigital, 0, 0x8, false, 0, true, kTextYAxisDown, -1, nullptr},
        {"button 1", kKindDigital, 0, 0x10, false, 0, true, kTextButton, 1, nullptr},
        {"button 3", kKindDigital, 0, 0x40, false, 0, true, kTextButton, 3, nullptr},
        {"button 12", kKindDigital, 0, 0x8000, false, 0, true, kTextButton, 12, nullptr},
        {"stick left", kKindDigital, 0, 0x1, false, 0, false, -1, -1, ""},
        {"stick right", kKindDigital, 0, 0x2, false, 0, false, -1, -1, ""},
        {"nothing bound", kKindDigital, 0, 0, false, 0, true, -1, -1, ""},
        {"a pad's key", kKindDigital, 'K', 0x10, false, 0, true, -1, -1, "K"},
        {"capturing", kKindKeyboard, 37, 0x1, true, 0, true, kTextPressKey, -1, nullptr},
        {"a pad's line capturing", kKindDigital, 0, 0x1, true, 0, true, kTextPressKey, -1, nullptr},
        {"keyboard", kKindKeyboard, 37, 0x1, false, 0, true, -1, -1, "LEFT"},
        {"keyboard in French", kKindKeyboard, 37, 0x1, false, 1, true, -1, -1, "GAUCHE"},
        {"a key below the table", kKindKeyboard, -1, 0x1, false, 0, true, -1, -1, ""},
        {"a key of 256", kKindKeyboard, 256, 0x1, false, 0, true, -1, -1, ""},
        {"a key beyond the table", kKindKeyboard, 300, 0x1, false, 0, true, -1, -1, ""},
        {"a pad's key beyond the table", kKindDigital, 300, 0x10, false, 0, true, -1, -1, ""},
    };
    const uint8_t uLanguage = pGameInfo->Options.uLanguage;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        Chain().nKind = c.nKind;
        Chain().anKeys[3] = c.nKey;
        Chain().auCodes[3] = c.uCode;
        pGameInfo->Options.uLanguage = static_cast<uint8_t>((uLanguage & ~7) | c.nLanguage);
        std::string expected = c.pszText != nullptr ? c.pszText : "";
        if (c.nText >= 0)
        {
            ASSERT_STRNE(DkGetText(c.nText), "");
            expected = DkGetText(c.nText);
            if (c.nButton >= 0)
                expected += " " + std::to_string(c.nButton);
        }
        char szValue[64] = "untouched";
        EXPECT_EQ(RedefineKeys_FormatValue(3, c.boCapturing, szValue, sizeof szValue), c.boShown);
        if (c.boShown)
        {
            EXPECT_EQ(std::string(szValue), expected);
        }
    }
    pGameInfo->Options.uLanguage = uLanguage;
}

// ---- Mended faults ----

// The same in a window of the game's own procedure, which keeps the engine's active flag.
class ControllersInGameWindowTest : public ControllersTest
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ghWnd, nullptr);
        ASSERT_TRUE(InitGameWindow(nullptr, &ghWnd, "Controllers", DkWindowProc));
        ControllersTest::SetUp();
    }
};

// The calibration item starts no panel on this system: the program stays active (the menu tick
// runs on) and the reason goes to standard error.
TEST_F(ControllersInGameWindowTest, CalibrateLeavesTheProgramActive)
{
    DK_MENU* m = &gControllerMenu;
    Enter(m);
    ASSERT_NO_FATAL_FAILURE(Settle(m));
    for (int n = 0; n < m->nItemCount; ++n)
        if (m->aItems[n].pfnAccept == ControllerMenu_Calibrate)
            m->nCurrentItem = n;
    ASSERT_EQ(m->aItems[m->nCurrentItem].pfnAccept, ControllerMenu_Calibrate);
    output.clear();
    EXPECT_EQ(Run(m, DK_MENU_INPUT_ACCEPT), nullptr);
    EXPECT_TRUE(gfIsActive.load());
    EXPECT_NE(output.find("cannot run \"control joy.cpl\""), std::string::npos) << output;

    // The window does reach the flag.
    SendMessageA(ghWnd, WM_ACTIVATEAPP, FALSE, 0);
    EXPECT_FALSE(gfIsActive.load());
    gfIsActive = TRUE;
}

// A controller number beyond the table in the player's record is the player's own keyboard:
// its entry is read at the key page's entry and written at the confirm, and its held functions
// are what a pad's capture reads.
TEST_F(ControllersTest, NumberBeyondTheTableIsThePlayersOwnKeyboard)
{
    constexpr Codes kEntryCodes = {0x1, 0x2, 0x80, 0x40, 0x20, 0x10, 0x2000, 0x1000};
    constexpr Keys kEntryKeys = {'Z', 'X', 'C', 'V', 'B', 'N', 'M', 'L'};
    Search();
    Choose(1, 0, 0);
    GameInfo_Put16(Player(1).aController, 40);
    SetRecord(1, kOddKind, kDefaultCodes, kNoKeys);
    SetEntry(0, 1, kDefaultCodes, kNoKeys);
    SetEntry(1, 1, kEntryCodes, kEntryKeys);
    EnterKeys();
    EXPECT_EQ(CodesNow(), kEntryCodes);
    EXPECT_EQ(KeysNow(), kEntryKeys);

    const std::vector<uint8_t> entry0(Entry(0), Entry(0) + kEntrySize);
    output += CaptureOutput(
        [&] { RedefineKeysMenu_Confirm(&gRedefineKeysMenu, Continue(&gRedefineKeysMenu)); });
    const uint8_t* pBytes = reinterpret_cast<const uint8_t*>(&Player(1)) + 16;
    EXPECT_EQ(std::vector<uint8_t>(Entry(1), Entry(1) + kEntrySize),
              std::vector<uint8_t>(pBytes, pBytes + kEntrySize));
    EXPECT_EQ(std::vector<uint8_t>(Entry(0), Entry(0) + kEntrySize), entry0);

    // A pad's capture with the number beyond the table reads the second keyboard.
    Chain().nKind = kKindDigital;
    Chain().boAnalogueChosen = false;
    GameInfo_Put16(Player(1).aController, 40);
    SetRecord(1, kKindDigital, kDefaultCodes, kNoKeys);
    EnterKeys();
    DkRedefineKeyboardKey(1, 0x20, 'G');
    StartCapture(6);
    KeyTick(0);
    WinKeyEvent('G', TRUE);
    DkReadAllControllers();
    KeyTick(0);
    WinKeyEvent('G', FALSE);
    EXPECT_FALSE(Capturing());
    EXPECT_EQ(Chain().auCodes[6], 0x20);
}

} // namespace
