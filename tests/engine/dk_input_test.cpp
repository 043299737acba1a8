// The controllers: keyboards through the key-state stand-in, joysticks through SDL's virtual
// joysticks, the force-feedback search through the recording fake.

#include "engine/pc/input/dk_input.h"

#include <SDL.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/common/dk_heap.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/input/dk_ffeed.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/main.h"
#include "platform/input/input_internal.h"
#include "platform/win/keys.h"
#include "platform/win/win.h"
#include "platform/win/win_internal.h"
#include "tests/support/engine_test.h"

namespace
{

// Shorthand for the extra bit every button bit comes with in the expectations below; the direction
// bits (Left, Right, Up, Down) come without it.
constexpr uint32_t kAny = DKC_ANY_BUTTON;

// Every test starts from the same state: earlier destructors run, key state cleared, data paths
// reset, fresh heaps, a hard drive path, a zeroed controller table and a search that makes slots 0
// and 1 keyboards.
class ControllerTest : public LoggedTest
{
protected:
    void SetUp() override
    {
        LoggedTest::SetUp();
        // Runs whatever destructors earlier tests left registered before the heaps are made again;
        // what they print is captured and not kept.
        CaptureOutput([] { DkCallAllDestructors(); });
        WinKeysReset();
        DkResetDataPathsForTests();
        // Temporary heap of 64 KiB, then the main heap of 256 KiB.
        DkTempHeapInit(64 * 1024);
        DkHeapInit(256 * 1024);
        // The controller config tests then find CONTROL.DAT under env.DriveC().
        DkSetHardDrivePath("c:\\");
        // The search leaves key slots 16 and 17 as they were; start every test from a clean
        // table.
        std::memset(gaControllers, 0, sizeof gaControllers);
        // Keeps what the search printed so a test can check the fixture's own search as well as
        // its own.
        output += CaptureOutput([] { DkSearchForControllers(2); });
    }
    // Undoes the set-up in about the reverse order: keys first, then the registered destructors,
    // then the data paths, the base class last.
    void TearDown() override
    {
        WinKeysReset();
        CaptureOutput([] { DkCallAllDestructors(); });
        DkResetDataPathsForTests();
        LoggedTest::TearDown();
    }

    // Sends the same down or up event to each key in turn, so one call can press or release a
    // chord.
    static void Keys(std::initializer_list<int> keys, BOOL down)
    {
        for (int key : keys)
            WinKeyEvent(key, down);
    }

    // Text captured from the set-up's search only; each test captures its own calls separately.
    std::string output;
};

// One of SDL's virtual joysticks (2 axes, 12 buttons) as joystick id 0.
class JoystickTest : public ControllerTest
{
protected:
    // The virtual joystick is attached and opened before the base SetUp, so the fixture's own
    // two-keyboard search already sees it. A failed ASSERT here returns before the base SetUp
    // runs.
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        // Two axes, twelve buttons and no hats; the result is a device index, and the instance id
        // is taken from it so Detach can find the device again by id.
        int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 12, 0);
        ASSERT_GE(index, 0) << SDL_GetError();
        instance_ = SDL_JoystickGetDeviceInstanceID(index);
        handle_ = SDL_JoystickOpen(index);
        ASSERT_NE(handle_, nullptr) << SDL_GetError();
        ControllerTest::SetUp();
    }
    void TearDown() override
    {
        ControllerTest::TearDown();
        Detach();
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }

    // Closes the handle and detaches the device with the remembered instance id, then clears both
    // fields. TearDown calls it again after a test has already detached: the null handle and an id
    // of -1 then make that second call do nothing.
    void Detach()
    {
        if (handle_ != nullptr)
            SDL_JoystickClose(handle_);
        handle_ = nullptr;
        // Searches by instance id because the device index from the attach call need not still
        // point at this device.
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == instance_)
                SDL_JoystickDetachVirtual(i);
        instance_ = -1;
        DkGetAttachedControllersMask(); // lets the layer notice the removal
    }

    // Sets axis 0 (X) and axis 1 (Y) in SDL's signed range of -32768..32767.
    void Axes(Sint16 x, Sint16 y)
    {
        SDL_JoystickSetVirtualAxis(handle_, 0, x);
        SDL_JoystickSetVirtualAxis(handle_, 1, y);
    }
    // One virtual button up or down; SDL_PRESSED and SDL_RELEASED are SDL's button states.
    void Button(int button, bool down)
    {
        SDL_JoystickSetVirtualButton(handle_, button, down ? SDL_PRESSED : SDL_RELEASED);
    }

    // Open handle of the virtual joystick; null once detached.
    SDL_Joystick* handle_ = nullptr;
    // Instance id of the virtual joystick; -1 once detached.
    SDL_JoystickID instance_ = -1;
};

// Slot 0 gets one key table and every later keyboard slot gets the other; slots past the count
// asked for are left empty.
TEST_F(ControllerTest, SearchWritesTheDefaultKeysOfTheFirstAndFurtherKeyboards)
{
    const uint8_t first[16] = {0x25, 0x27, 0x26, 0x28, 0x0D, 0x1B, 0x21, 0x2E,
                               0x60, 0x2D, 0x1B, 0xA0, 0x6D, 0x6B, 0x67, 0x69};
    const uint8_t further[16] = {0x41, 0x53, 0x52, 0x44, 0x0D, 0x1B, 0x70, 0x51,
                                 0x54, 0x09, 0x1B, 0xA0, 0x6D, 0x6B, 0x67, 0x69};
    // Markers in key slots 16 and 17 of keyboard 2 show that the search writes only the first 16
    // key bytes.
    gaControllers[2].auKeys[16] = 0x99;
    gaControllers[2].auKeys[17] = 0x98;
    uint32_t mask = 0;
    // One mask bit per slot filled: three keyboards give bits 0..2, 0b111.
    std::string out = CaptureOutput([&] { mask = DkSearchForControllers(3); });
    EXPECT_EQ(mask, 0b111u);
    for (int slot = 0; slot < 3; ++slot)
    {
        SCOPED_TRACE(slot);
        EXPECT_EQ(DkGetControllerType(slot), DKCT_KEYBOARD);
        EXPECT_EQ(gaControllers[slot].nPort, -1);
        EXPECT_EQ(std::memcmp(gaControllers[slot].auKeys, slot == 0 ? first : further, 16), 0);
    }
    // Slots 16 and 17 are not written.
    EXPECT_EQ(gaControllers[2].auKeys[16], 0x99);
    EXPECT_EQ(gaControllers[2].auKeys[17], 0x98);
    for (int slot = 3; slot < DK_MAX_CONTROLLERS; ++slot)
        EXPECT_EQ(DkGetControllerType(slot), DKCT_NONE) << slot;
    // Controllers are numbered from 0 in the printed lines, so #2 is the third keyboard.
    EXPECT_NE(out.find("*** CONTROLLER #2: Keyboard\n"), std::string::npos);
    // The fixture's search logged two keyboards before this one.
    std::string log = Log();
    // One "CONTROLLERS CONNECTED" line per controller found: two from SetUp's search and three
    // from this one.
    EXPECT_EQ(CountOf(log, "       CONTROLLERS CONNECTED"), 2 + 3);
    EXPECT_NE(log.find("*** CONTROLLER #1: Keyboard"), std::string::npos);
}

// Keys map to function bits through the slot's key table; pressing both Left and Right gives Left
// only, while Up and Down together keep both bits.
TEST_F(ControllerTest, KeyboardReadsFunctionBitsWithLeftBeatingRight)
{
    struct Case
    {
        std::vector<int> keys;
        uint32_t held;
    };
    // Key slots 16 and 17 give keyboard 0 a second key for the bits 0x4000 and 0x8000, as the 'Z'
    // and 'X' cases below show.
    gaControllers[0].auKeys[16] = 'Z';
    gaControllers[0].auKeys[17] = 'X';
    const Case cases[] = {
        {{}, 0},
        {{VK_LEFT, VK_RIGHT}, DKC_LEFT},
        {{VK_RIGHT}, DKC_RIGHT},
        {{VK_UP, VK_DOWN}, 0x000C},
        {{VK_RETURN}, 0x0010 | kAny},
        {{VK_NUMPAD0}, 0x0100 | kAny},
        {{VK_NUMPAD9}, 0x8000 | kAny},
        {{'Z'}, 0x4000 | kAny},
        {{'X', VK_LEFT}, 0x8000 | DKC_LEFT | kAny},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "held " << c.held);
        // Cleared before every case so keys from the previous case are not still down.
        WinKeysReset();
        for (int key : c.keys)
            WinKeyEvent(key, TRUE);
        // A keyboard slot below 2 is read into its own record, which the call returns.
        DK_CONTROLLER* read = DkReadController(0);
        ASSERT_EQ(read, &gaControllers[0]);
        EXPECT_EQ(read->uHeld, c.held);
    }
}

TEST_F(ControllerTest, PressedHoldsOnlyTheBitsThatWentDown)
{
    // On keyboard 1 'A' is the key for Left.
    WinKeyEvent('A', TRUE);
    // The first read after the key went down: nothing was held before, so pressed equals the new
    // held bits.
    DkReadController(1);
    EXPECT_EQ(gaControllers[1].uPressed, DKC_LEFT);
    WinKeyEvent(VK_RETURN, TRUE);
    // Reads every slot, so keyboard 0 sees Return as well.
    DkReadAllControllers();
    EXPECT_EQ(gaControllers[1].uHeld, DKC_LEFT | 0x0010 | kAny);
    EXPECT_EQ(gaControllers[1].uPressed, 0x0010 | kAny);
    // Return is also keyboard 0's; both report it.
    EXPECT_EQ(DkGetAllControllersPressed(), 0x0010 | kAny);
    EXPECT_EQ(DkGetAllControllersHeld(), DKC_LEFT | 0x0010 | kAny);
    DkReadAllControllers();
    EXPECT_EQ(gaControllers[1].uPressed, 0u) << "a held key is no new press";
    // Releasing both keys clears held and pressed on the next read.
    Keys({'A', VK_RETURN}, FALSE);
    DkReadAllControllers();
    EXPECT_EQ(gaControllers[1].uHeld, 0u);
    EXPECT_EQ(gaControllers[1].uPressed, 0u);
}

// A key pressed and let go between two reads counts once, in the read after it: held and
// pressed for that read alone, in every slot of the key (Escape has two). The scan for a held
// key finds keys down only: a tap it has not looked at for a while is stale by then.
TEST_F(ControllerTest, AKeyTappedBetweenTwoReadsCountsOnce)
{
    // One tapped key and the bits it must set on keyboard 0 for the one read that follows it.
    struct Case
    {
        const char* pszName;
        int nKey;
        uint32_t uBits;
    };
    const Case cases[] = {
        {"Return", VK_RETURN, 0x0010 | kAny},
        {"Escape, both of its slots", VK_ESCAPE, 0x0420 | kAny},
        {"left", VK_LEFT, DKC_LEFT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        WinKeysReset();
        // A read with nothing down first, so the tap's bits are new presses in the next read.
        DkReadController(0);
        // Down and up both happen before the read; the read still reports the key.
        WinKeyEvent(c.nKey, TRUE);
        WinKeyEvent(c.nKey, FALSE);
        DkReadController(0);
        EXPECT_EQ(gaControllers[0].uHeld, c.uBits);
        EXPECT_EQ(gaControllers[0].uPressed, c.uBits);
        DkReadController(0);
        EXPECT_EQ(gaControllers[0].uHeld, 0u) << "the tap is not held on";
        EXPECT_EQ(gaControllers[0].uPressed, 0u);
    }
    WinKeysReset();
    // With nothing down the scan returns -1.
    EXPECT_EQ(DkGetPressedKey(nullptr), -1);
    WinKeyEvent(VK_SPACE, TRUE);
    EXPECT_EQ(DkGetPressedKey(nullptr), VK_SPACE);
    WinKeyEvent(VK_SPACE, FALSE);
    WinKeyEvent(VK_TAB, TRUE);
    WinKeyEvent(VK_TAB, FALSE);
    EXPECT_EQ(DkGetPressedKey(nullptr), -1) << "keys let go are not held";
}

// Keyboards beyond slot 1 are never read, and a joypad is read only with a port from 0 to 3; an
// unread slot keeps its record exactly as it was.
TEST_F(ControllerTest, SlotsFromTwoNeedAPortOfZeroToThree)
{
    // Three keyboards, so slot 2 is a keyboard.
    CaptureOutput([] { DkSearchForControllers(3); });
    WinKeyEvent('A', TRUE); // keyboards 1 and 2 both use A for left
    // Values set by hand in slot 2 show that no read writes to it.
    gaControllers[2].uHeld = 0x1234;
    gaControllers[2].uPressed = 0x55;
    DkReadAllControllers();
    EXPECT_EQ(gaControllers[1].uHeld, DKC_LEFT);
    EXPECT_EQ(DkReadController(2), nullptr) << "the third keyboard is never read";
    EXPECT_EQ(gaControllers[2].uHeld, 0x1234u);
    EXPECT_EQ(gaControllers[2].uPressed, 0x55u);

    // A joypad in slot 3 with a port outside 0..3 (-1, 4, 15) returns null without a report and
    // keeps its held bits.
    for (int port : {-1, 4, 15})
    {
        SCOPED_TRACE(port);
        gaControllers[3].nType = DKCT_JOYPAD;
        gaControllers[3].nPort = port;
        gaControllers[3].uHeld = 0x20;
        std::string out;
        out = CaptureOutput([&] { EXPECT_EQ(DkReadController(3), nullptr); });
        EXPECT_EQ(CountReports(out), 0);
        EXPECT_EQ(gaControllers[3].uHeld, 0x20u);
    }
    // Slot numbers outside 0..DK_MAX_CONTROLLERS-1 are refused the same way.
    EXPECT_EQ(DkReadController(-1), nullptr);
    EXPECT_EQ(DkReadController(DK_MAX_CONTROLLERS), nullptr);
    // An empty slot below 2 is read as nothing: pressed becomes 0.
    DkSetControllerType(1, DKCT_NONE);
    gaControllers[1].uPressed = 0x10;
    EXPECT_EQ(DkReadController(1), &gaControllers[1]);
    EXPECT_EQ(gaControllers[1].uPressed, 0u);
}

// DkGetKeyboardKey takes a single function bit and a keyboard 0 or 1; anything else is reported
// and gives 0.
TEST_F(ControllerTest, KeyboardKeysAreReadAndRedefinedByFunctionBit)
{
    struct Case
    {
        uint32_t function;
        int keyboard;
        int key;
        const char* report;
    };
    // 0x0003 has two bits, DKC_ANY_BUTTON is no single function, and 0 has no bit, so all three
    // are invalid functions.
    const Case cases[] = {
        {DKC_LEFT, 0, VK_LEFT, nullptr},
        {0x0040, 1, VK_F1, nullptr},
        {0x8000, 1, VK_NUMPAD9, nullptr},
        {DKC_LEFT, 2, 0, "2 is an invalid keyboard number"},
        {0x0003, 0, 0, "Error - invalid joypad function"},
        {DKC_ANY_BUTTON, 0, 0, "Error - invalid joypad function"},
        {0, 1, 0, "Error - invalid joypad function"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.function << " on " << c.keyboard);
        int key = -1;
        std::string out = CaptureOutput([&] { key = DkGetKeyboardKey(c.function, c.keyboard); });
        EXPECT_EQ(key, c.key);
        if (c.report != nullptr)
            EXPECT_TRUE(Reported(out, c.report)) << out;
        else
            EXPECT_EQ(CountReports(out), 0);
    }

    // Redefining keyboard 1's key for 0x0800 to 'W' is read back through the same function bit.
    std::string out = CaptureOutput([] { DkRedefineKeyboardKey(1, 0x0800, 'W'); });
    EXPECT_EQ(CountReports(out), 0);
    EXPECT_EQ(DkGetKeyboardKey(0x0800, 1), 'W');
    // Copy of keyboard 0 so the rejected redefinitions below can be shown to leave its keys alone.
    DK_CONTROLLER before = gaControllers[0];
    out = CaptureOutput([] { DkRedefineKeyboardKey(0, 0, 'W'); });
    EXPECT_EQ(CountReports(out), 0) << "a bit value of 0 does nothing";
    // Two bits at once, or a bit above the lowest 16, is reported and writes nothing.
    for (uint32_t bad : {0x0003u, 0x10000u})
    {
        out = CaptureOutput([&] { DkRedefineKeyboardKey(0, bad, 'W'); });
        EXPECT_TRUE(Reported(out, "Error - redefining keyboard - invalid joypad function")) << bad;
    }
    EXPECT_EQ(std::memcmp(before.auKeys, gaControllers[0].auKeys, DK_CONTROLLER_KEYS), 0);

    // Any controller's keys can be redefined, the last slot's too.
    out = CaptureOutput([] { DkRedefineKeyboardKey(17, 0x8000, 'Z'); });
    EXPECT_EQ(CountReports(out), 0);
    // Function bit 0x8000 is key index 15 of the slot's table.
    EXPECT_EQ(gaControllers[17].auKeys[15], 'Z');
}

// DkGetPressedKey scans the keys and returns the lowest held key code, -1 if none; the shift out
// value is 1 with Shift held, 0 without, and untouched when no key is found.
TEST_F(ControllerTest, PressedKeyIsTheFirstDownFromFiveSkippingShift)
{
    struct Case
    {
        std::vector<int> keys;
        int key;
        int shift;
    };
    // Key 4 lies below where the scan starts, so it gives -1; 'A' comes before 'Q'; Shift alone
    // returns the side of Shift itself.
    const Case cases[] = {
        {{}, -1, 7},
        {{4}, -1, 7},
        {{'Q', 'A'}, 'A', 0},
        {{VK_LSHIFT, 'B'}, 'B', 1},
        {{VK_LSHIFT}, VK_LSHIFT, 1},
        {{VK_RSHIFT}, VK_RSHIFT, 1},
        // A key above the sides of Shift held with Shift (':' and '?' on a US keyboard) is the
        // key, not the side of Shift.
        {{VK_LSHIFT, 0xBA}, 0xBA, 1},
        {{VK_RSHIFT, 0xBF}, 0xBF, 1},
        {{0xFE}, 0xFE, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key);
        WinKeysReset();
        for (int key : c.keys)
            WinKeyEvent(key, TRUE);
        // 7 is no answer the call gives, so a 7 left after the call shows the shift value was not
        // written.
        int shift = 7;
        EXPECT_EQ(DkGetPressedKey(&shift), c.key);
        EXPECT_EQ(shift, c.shift);
    }
}

// DkScanKeyboard keeps the last two scans; DkGetKeyState compares a key in both: 0 up in both, 1
// down in both, 2 newly down, 4 newly up.
TEST_F(ControllerTest, KeyStateServiceComparesTheLastTwoScans)
{
    // First scan with A and B down; A is released and C, Right Alt, 0xA6 and 4 pressed before the
    // second scan.
    Keys({'A', 'B'}, TRUE);
    DkScanKeyboard();
    WinKeyEvent('A', FALSE);
    Keys({'C', VK_RMENU, 0xA6, 4}, TRUE);
    DkScanKeyboard();
    struct Case
    {
        int key;
        int state;
    };
    // 2 went down, 1 held, 4 went up; only keys 5..165 are scanned.
    const Case cases[] = {{'C', 2},      {'B', 1},  {'A', 4}, {'D', 0},
                          {VK_RMENU, 2}, {0xA6, 0}, {4, 0},   {-1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(DkGetKeyState(c.key), c.state) << c.key;
    // Clearing zeroes every state even though B and C are still down.
    DkClearKeyboardState();
    for (int key : {'A', 'B', 'C'})
        EXPECT_EQ(DkGetKeyState(key), 0) << key;
}

// The front end turns NumLock on while its menus run and puts the player's setting back when
// it quits; turning it on must not leave the key looking held to the key readers.
TEST_F(ControllerTest, NumLockIsSetAndReadBackWithoutLookingHeld)
{
    // TRUE comes twice in a row to show that setting the state it already has also succeeds.
    for (BOOL on : {TRUE, FALSE, TRUE, TRUE, FALSE})
    {
        SCOPED_TRACE(on);
        ASSERT_TRUE(DkSetNumLock(on));
        EXPECT_EQ(DkGetNumLock(), on);
        int shift = 7;
        EXPECT_EQ(DkGetPressedKey(&shift), -1) << "no key is held";
        // DK_VK_NUMLOCK is the key the game treats as NumLock.
        EXPECT_FALSE(DkIsKeyHeld(DK_VK_NUMLOCK));
    }

    // Saved off, turned on, toggled by the player, put back.
    const BOOL saved = DkGetNumLock();
    ASSERT_TRUE(DkSetNumLock(TRUE));
    // The key going down and up toggles NumLock, so it reads off after having been set on.
    WinKeyEvent(DK_VK_NUMLOCK, TRUE);
    WinKeyEvent(DK_VK_NUMLOCK, FALSE);
    EXPECT_FALSE(DkGetNumLock());
    ASSERT_TRUE(DkSetNumLock(saved));
    EXPECT_EQ(DkGetNumLock(), saved);
}

// DkAnyKeyPressedOnce returns 1 once for a new key after a scan and 0 after that, and stays 0
// until a scan finds every key up.
TEST_F(ControllerTest, AnyKeyPressedOnceFiresOncePerPressAfterAllKeysWentUp)
{
    DkScanKeyboard();
    // Nothing down, nothing to report.
    EXPECT_EQ(DkAnyKeyPressedOnce(), 0);
    WinKeyEvent('A', TRUE);
    DkScanKeyboard();
    // A went down: 1, then 0 on the next call without a new scan.
    EXPECT_EQ(DkAnyKeyPressedOnce(), 1);
    EXPECT_EQ(DkAnyKeyPressedOnce(), 0);
    WinKeyEvent('B', TRUE);
    DkScanKeyboard();
    // B goes down while A is still held, so there has been no all-up scan since A's press.
    EXPECT_EQ(DkAnyKeyPressedOnce(), 0) << "not until all keys have been up";
    Keys({'A', 'B'}, FALSE);
    DkScanKeyboard();
    // This scan sees both keys up, which re-arms it, but no new key is down yet.
    EXPECT_EQ(DkAnyKeyPressedOnce(), 0);
    WinKeyEvent('B', TRUE);
    DkScanKeyboard();
    // A new press after the all-up scan fires again.
    EXPECT_EQ(DkAnyKeyPressedOnce(), 1);
}

// Wheel and analog slots take the sensitivity calls without reports; for a keyboard slot each call
// reports once.
TEST_F(ControllerTest, SensitivityOnlyChecksForAWheel)
{
    DkSetControllerType(2, DKCT_WHEEL);
    DkSetControllerType(3, DKCT_ANALOG);
    for (int slot : {2, 3})
    {
        std::string out = CaptureOutput(
            [&]
            {
                DkSetControllerSensitivity(slot, 5);
                EXPECT_EQ(DkGetControllerSensitivity(slot), 2);
            });
        EXPECT_EQ(CountReports(out), 0) << slot;
    }
    std::string out = CaptureOutput(
        []
        {
            DkSetControllerSensitivity(0, 5);
            EXPECT_EQ(DkGetControllerSensitivity(0), 2);
        });
    EXPECT_TRUE(Reported(out, "DkSetControllerSensitivity: Cannot set the sensitivity of "
                              "controller 0"));
    EXPECT_TRUE(Reported(out, "DkGetControllerSensitivity: Cannot get the sensitivity of "
                              "controller 0"));
    // Setting a keyboard also drops the port; the button count is only a joystick's.
    gaControllers[3].nPort = 2;
    gaControllers[3].nButtonCount = 6;
    EXPECT_EQ(DkGetControllerButtonCount(3), 6);
    DkSetControllerType(3, DKCT_KEYBOARD);
    EXPECT_EQ(gaControllers[3].nPort, -1);
    // Once a keyboard, the slot reports no buttons even though the count field was 6.
    EXPECT_EQ(DkGetControllerButtonCount(3), 0);
}

// Distinct values in every field of every record.
void FillTable()
{
    // Slots with slot % 3 == 0 (0, 3, 6 .. 15) become wheels with axes; the rest keyboards with
    // keys, so the file check sees both kinds.
    for (int slot = 0; slot < DK_MAX_CONTROLLERS; ++slot)
    {
        DK_CONTROLLER& c = gaControllers[slot];
        std::memset(&c, 0, sizeof c);
        c.nType = slot % 3 == 0 ? DKCT_WHEEL : DKCT_KEYBOARD;
        // Every value carries the slot number, so a record read into the wrong slot is caught.
        c.uHeld = 0x11223344u + slot;
        c.uPressed = 0x80000000u | slot;
        c.nButtonCount = slot + 1;
        c.nPort = -slot;
        // Reading is filled as 13 consecutive 32-bit words starting at dwSize; in the file they
        // lie at offsets 20 to 71 of the record.
        uint32_t* reading = &c.Reading.dwSize;
        for (int i = 0; i < 13; ++i)
            reading[i] = 0x01000000u * (i + 1) + slot;
        for (int i = 0; i < 12; ++i)
            c.auButtonMasks[i] = 0xA0000000u + 0x100u * i + slot;
        if (c.nType == DKCT_WHEEL)
        {
            // -65536 and 65532 are the wheel's scaled ends seen in the wheel test.
            c.anAxes[0] = -65536 + slot;
            c.anAxes[1] = 65532 - slot;
        }
        else
            for (int i = 0; i < DK_CONTROLLER_KEYS; ++i)
                c.auKeys[i] = static_cast<uint8_t>(0x30 + i + slot);
    }
}

// Builds a 32-bit value from four bytes, low byte first. Each char is cast through uint8_t so
// bytes of 0x80 and up do not sign-extend: bytes 44 33 22 11 give 0x11223344.
uint32_t U32At(const std::string& bytes, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

TEST_F(ControllerTest, ControlDatHoldsTheEighteenRecordsLittleEndian)
{
    FillTable();
    DK_CONTROLLER saved[DK_MAX_CONTROLLERS];
    std::memcpy(saved, gaControllers, sizeof saved);
    ASSERT_TRUE(DkSaveControllerConfig());
    std::string file = ReadWholeFile(env.DriveC() + "/CONTROL.DAT");
    // 18 records of 140 bytes each: 18 * 140 = 2520.
    ASSERT_EQ(file.size(), 2520u);
    for (int slot : {0, 1, 17})
    {
        SCOPED_TRACE(slot);
        // Records follow each other with no header; slot 17 starts at 140 * 17 = 2380.
        size_t base = 140u * slot;
        const DK_CONTROLLER& c = saved[slot];
        EXPECT_EQ(U32At(file, base + 0), static_cast<uint32_t>(c.nType));
        EXPECT_EQ(U32At(file, base + 4), c.uHeld);
        EXPECT_EQ(U32At(file, base + 8), c.uPressed);
        EXPECT_EQ(U32At(file, base + 12), static_cast<uint32_t>(c.nButtonCount));
        EXPECT_EQ(U32At(file, base + 16), static_cast<uint32_t>(c.nPort));
        EXPECT_EQ(U32At(file, base + 20), c.Reading.dwSize);
        EXPECT_EQ(U32At(file, base + 28), c.Reading.dwXpos);
        EXPECT_EQ(U32At(file, base + 68), c.Reading.dwReserved2);
        EXPECT_EQ(U32At(file, base + 72), c.auButtonMasks[0]);
        EXPECT_EQ(U32At(file, base + 116), c.auButtonMasks[11]);
        // Axes and keys both start at offset 120 of the record.
        if (c.nType == DKCT_WHEEL)
        {
            EXPECT_EQ(U32At(file, base + 120), static_cast<uint32_t>(c.anAxes[0]));
            EXPECT_EQ(U32At(file, base + 124), static_cast<uint32_t>(c.anAxes[1]));
        }
        else
            EXPECT_EQ(file.compare(base + 120, 18, reinterpret_cast<const char*>(c.auKeys), 18), 0);
    }
    // Slot 1's uHeld is 0x11223345, so byte 144 (record 1, offset 4) holds its low byte 0x45.
    EXPECT_EQ(file[1 * 140 + 4], static_cast<char>(0x45)) << "low byte first";

    // 0xEE in every byte shows any field the load does not write.
    std::memset(gaControllers, 0xEE, sizeof gaControllers);
    std::string out;
    out = CaptureOutput([] { EXPECT_TRUE(DkLoadControllerConfig()); });
    EXPECT_EQ(CountReports(out), 0);
    for (int slot = 0; slot < DK_MAX_CONTROLLERS; ++slot)
    {
        SCOPED_TRACE(slot);
        const DK_CONTROLLER& a = saved[slot];
        const DK_CONTROLLER& b = gaControllers[slot];
        // Only the bytes up to the end of the keys are compared; bytes after them are not part of
        // the check.
        EXPECT_EQ(std::memcmp(&a, &b, offsetof(DK_CONTROLLER, auKeys) + DK_CONTROLLER_KEYS), 0);
    }
}

TEST_F(ControllerTest, ControlDatOfAnotherSizeIsRefusedAndTheTableKept)
{
    FillTable();
    DK_CONTROLLER before[DK_MAX_CONTROLLERS];
    std::memcpy(before, gaControllers, sizeof before);
    // Empty, one byte short, one byte over and twice the size: any length but 2520 is refused.
    for (size_t size : {size_t{0}, size_t{2519}, size_t{2521}, size_t{5040}})
    {
        SCOPED_TRACE(size);
        WriteWholeFile(env.DriveC() + "/CONTROL.DAT", std::string(size, '\x07'));
        std::string out = CaptureOutput([] { EXPECT_FALSE(DkLoadControllerConfig()); });
        // A file of the wrong size gets the same report as a file that cannot be opened.
        EXPECT_TRUE(Reported(out, "*** Error opening 'control.dat' file for input.")) << out;
        // A refused load leaves every record as it was.
        EXPECT_EQ(std::memcmp(before, gaControllers, sizeof before), 0);
    }
    // A missing file fails the same way.
    std::remove((env.DriveC() + "/CONTROL.DAT").c_str());
    std::string out = CaptureOutput([] { EXPECT_FALSE(DkLoadControllerConfig()); });
    EXPECT_TRUE(Reported(out, "*** Error opening 'control.dat' file for input.")) << out;
    EXPECT_EQ(std::memcmp(before, gaControllers, sizeof before), 0);
}

// The first joystick takes the slot after the keyboards as a joypad on port 0, with one mask bit
// per button.
TEST_F(JoystickTest, SearchMakesTheJoystickAJoypadAfterTheKeyboards)
{
    uint32_t mask = 0;
    std::string out = CaptureOutput([&] { mask = DkSearchForControllers(2); });
    EXPECT_EQ(mask, 0b111u);
    EXPECT_EQ(DkGetControllerType(2), DKCT_JOYPAD);
    EXPECT_EQ(gaControllers[2].nPort, 0);
    EXPECT_EQ(DkGetControllerButtonCount(2), 12);
    // Button i's mask is bit i: button 0 is 1, button 11 is 0x800.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(gaControllers[2].auButtonMasks[i], 1u << i);
    EXPECT_NE(out.find("*** CONTROLLER #2: Joypad (ID #0)\n"), std::string::npos);
    // The last id counts the two keyboards, the clear bit 2 and the joystick's bit 3.
    EXPECT_NE(out.find("*** Last controller ID = 3\n"), std::string::npos);
    // Bit 2 (after the two keyboards) stays clear; joystick 0 is bit 3.
    EXPECT_EQ(DkGetAttachedControllersMask(), 0b1011u);

    // With every slot a keyboard the joystick finds no room; its attached bit would lie
    // beyond 32 bits and is left out.
    out = CaptureOutput([&] { mask = DkSearchForControllers(31); });
    // Only DK_MAX_CONTROLLERS slots exist, so the returned mask has one bit per slot and no more.
    EXPECT_EQ(mask, (1u << DK_MAX_CONTROLLERS) - 1);
    for (int slot = 0; slot < DK_MAX_CONTROLLERS; ++slot)
        EXPECT_EQ(DkGetControllerType(slot), DKCT_KEYBOARD) << slot;
    EXPECT_EQ(out.find("Joypad"), std::string::npos);
    // Bits 0..30 are set for the 31 keyboards asked for; bit 31 stays clear.
    EXPECT_EQ(DkGetAttachedControllersMask(), 0x7FFFFFFFu);
}

// Each axis sets its direction only strictly beyond the threshold; button n sets bit 0x0010 << n
// together with kAny (button 4 is 0x0100, button 11 is 0x8000).
TEST_F(JoystickTest, JoypadReadsDirectionsBeyondTheThresholdsAndButtons)
{
    CaptureOutput([] { DkSearchForControllers(2); });
    // joyGetPosEx reads SDL's value + 32768: X 10000 is SDL -22768, X 55536 is SDL 22768.
    struct Case
    {
        Sint16 x, y;
        int button;
        uint32_t held;
    };
    // -22768 is exactly on the threshold and sets nothing; -22769 is one past it and sets Left.
    // Full left and full down set both bits.
    const Case cases[] = {
        {-22768, 0, -1, 0},
        {-22769, 0, -1, DKC_LEFT},
        {22768, 0, -1, 0},
        {22769, 0, -1, DKC_RIGHT},
        {0, -22769, -1, DKC_UP},
        {0, 22769, -1, DKC_DOWN},
        {-32768, 32767, -1, DKC_LEFT | DKC_DOWN},
        {0, 0, 0, 0x0010 | kAny},
        {0, 0, 4, 0x0100 | kAny},
        {0, 0, 11, 0x8000 | kAny},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " button " << c.button);
        Axes(c.x, c.y);
        // All 12 buttons are written each case so only that case's button is down.
        for (int b = 0; b < 12; ++b)
            Button(b, b == c.button);
        std::string out = CaptureOutput([] { ASSERT_EQ(DkReadController(2), &gaControllers[2]); });
        EXPECT_EQ(CountReports(out), 0);
        EXPECT_EQ(gaControllers[2].uHeld, c.held);
        // The stored reading is SDL's value plus 32768: -22768 is stored as 10000.
        EXPECT_EQ(gaControllers[2].Reading.dwXpos, static_cast<uint32_t>(c.x + 32768));
    }
}

// A button is pressed in the first read that sees it down and only held after that; a joypad that
// stops answering clears its bits, a wheel keeps them.
TEST_F(JoystickTest, HeldButtonIsPressedOnceAndALostJoypadHoldsNothing)
{
    CaptureOutput([] { DkSearchForControllers(2); });
    Axes(0, 0);
    // A read with nothing down, so button 2 shows as a new press next.
    DkReadController(2);
    Button(2, true);
    DkReadController(2);
    // Button 2 is bit 0x0010 << 2 = 0x0040.
    EXPECT_EQ(gaControllers[2].uPressed, 0x0040 | kAny);
    DkReadController(2);
    EXPECT_EQ(gaControllers[2].uHeld, 0x0040 | kAny);
    EXPECT_EQ(gaControllers[2].uPressed, 0u);

    // A wheel that stops answering keeps its bits; a joypad holds nothing.
    DkSetControllerType(2, DKCT_WHEEL);
    // Full left on the wheel adds Left to the still-held button.
    Axes(-32768, 0);
    DkReadController(2);
    EXPECT_EQ(gaControllers[2].uHeld, DKC_LEFT | 0x0040 | kAny);
    // After the device is gone the wheel keeps its held bits but nothing is pressed.
    Detach();
    DkReadController(2);
    EXPECT_EQ(gaControllers[2].uHeld, DKC_LEFT | 0x0040 | kAny);
    EXPECT_EQ(gaControllers[2].uPressed, 0u);
    DkSetControllerType(2, DKCT_JOYPAD);
    DkReadController(2);
    EXPECT_EQ(gaControllers[2].uHeld, 0u);
    EXPECT_EQ(gaControllers[2].uPressed, 0u);
    // Only the two keyboards' bits remain once the joystick is gone.
    EXPECT_EQ(DkGetAttachedControllersMask(), 0b11u);
}

// The wheel subtracts the dead zone and scales what is left to 16.16 fixed point, so 65536 is full
// deflection, and sets a direction only beyond half deflection, 0x8000.
TEST_F(JoystickTest, WheelRemovesTheDeadZoneAndScalesToSixteenSixteen)
{
    CaptureOutput([] { DkSearchForControllers(2); });
    DkSetControllerType(2, DKCT_WHEEL);
    // Dead zones X 2000, Y 2300. Position = SDL value + 32768.
    struct Case
    {
        Sint16 x, y;
        int32_t axisX, axisY;
        uint32_t held;
    };
    // X: 17384 is 15384 past the 2000 dead zone, half of the 30768 between the dead zone and full
    // left, so it scales to exactly 32768; one unit more gives 32770 and sets Right.
    const Case cases[] = {
        {-32768, -32768, -65536, -65536, DKC_LEFT | DKC_UP},
        {32767, 32767, 65532, 65532, DKC_RIGHT | DKC_DOWN},
        {2000, 2300, 0, 0, 0},
        {-2000, -2300, 0, 0, 0},
        {2001, 2301, 2, 2, 0},
        // Half deflection is 0x8000 exactly and sets no direction.
        {17384, 0, 32768, 0, 0},
        {17385, 0, 32770, 0, DKC_RIGHT},
        {-17384, 0, -32768, 0, 0},
        {-17385, 0, -32770, 0, DKC_LEFT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        Axes(c.x, c.y);
        std::string out = CaptureOutput([] { DkReadController(2); });
        EXPECT_EQ(CountReports(out), 0);
        EXPECT_EQ(gaControllers[2].anAxes[0], c.axisX);
        EXPECT_EQ(gaControllers[2].anAxes[1], c.axisY);
        EXPECT_EQ(gaControllers[2].uHeld, c.held);
    }

    // A dead zone outside 0..16384 is ignored; a valid one applies to both axes.
    Axes(2000, 0);
    // 16385 is above 16384, so the call changes nothing and X 2000 still reads as 0.
    DkSetAnalogDeadZone(16385, 0);
    DkReadController(2);
    EXPECT_EQ(gaControllers[2].anAxes[0], 0);
    // With no dead zone, X 2000 scales to 4000.
    DkSetAnalogDeadZone(0, 0);
    DkReadController(2);
    EXPECT_EQ(gaControllers[2].anAxes[0], 4000);
    // Puts back the dead zones the cases above used.
    DkSetAnalogDeadZone(2000, 2300);
}

// DkReadAnalogJoystick scales each axis to the set range (±512 here) and returns the buttons as a
// bit per button; it returns 1 for a joystick it read and 0 for one that is not there.
TEST_F(JoystickTest, AnalogCompanionScalesToTheRange)
{
    DK_ANALOG_READING reading{};
    Axes(-32768, 32767);
    Button(1, true);
    ASSERT_EQ(DkReadAnalogJoystick(0, &reading), 1);
    EXPECT_EQ(reading.x, -512);
    EXPECT_EQ(reading.y, 512);
    // Button 1 held gives bit 1, 0b10.
    EXPECT_EQ(reading.buttons, 0b10u);
    // An invalid range is reported and stored anyway.
    std::string out = CaptureOutput([] { DkSetAnalogRange(5, 40000); });
    EXPECT_TRUE(Reported(out, "X range is invalid"));
    EXPECT_TRUE(Reported(out, "Y range is invalid"));
    ASSERT_EQ(DkReadAnalogJoystick(0, &reading), 1);
    // With an X range of 5, full left reads as -5.
    EXPECT_EQ(reading.x, -5);
    // Back to ±512 before asking for joystick 1, which is not attached.
    DkSetAnalogRange(512, 512);
    EXPECT_EQ(DkReadAnalogJoystick(1, &reading), 0);
}

// With a game window and the haptic device faked, the search finds a joystick with force feedback,
// makes it a joypad and starts force feedback; the destructors stop it again.
TEST_F(ControllerTest, SearchWithAForceFeedbackJoystickStartsForceFeedback)
{
    // The window is made first and stored in ghWnd, before the search that starts force feedback.
    ASSERT_TRUE(InitGameWindow(nullptr, &ghWnd, "Input Test", DefWindowProcA));
    DiUseFakeHapticForTests(true);
    uint32_t mask = 0;
    std::string out = CaptureOutput([&] { mask = DkSearchForControllers(2); });
    EXPECT_EQ(mask, 0b111u);
    EXPECT_EQ(DkGetControllerType(2), DKCT_JOYPAD);
    EXPECT_EQ(gaControllers[2].nPort, 0);
    EXPECT_TRUE(DkIsForceFeedbackPresent());
    EXPECT_TRUE(DkIsForceFeedbackInitialised());
    std::string log = Log();
    log = log.substr(log.rfind("*** CONTROLLER #1: Keyboard")); // this search's lines
    EXPECT_NE(log.find("Force feedback detected"), std::string::npos);
    EXPECT_EQ(log.find("Force feedback not detected"), std::string::npos);
    EXPECT_NE(log.find("*** CONTROLLER #2: Joypad (ID #0)"), std::string::npos);
    // Running the registered destructors shuts force feedback down.
    CaptureOutput([] { DkCallAllDestructors(); });
    EXPECT_FALSE(DkIsForceFeedbackInitialised());
    // Turned off again so later tests see no haptic device.
    DiUseFakeHapticForTests(false);
}

} // namespace
