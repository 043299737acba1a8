/*
 * Reads keyboards and joysticks into the global table gaControllers and keeps a separate per-frame
 * keyboard snapshot. DkSearchForControllers must run first. It empties the table, puts keyboards
 * in the first slots and then, through DirectInput enumeration, gives each attached joystick a
 * joypad slot. Each DkReadController call turns a device's state into function bits in uHeld and
 * puts in uPressed the bits that were not set on the previous read. DkScanKeyboard moves the
 * current key array into the previous one before sampling, and DkGetKeyState and
 * DkAnyKeyPressedOnce answer from those two arrays. The table is saved to and loaded from
 * CONTROL.DAT as fixed little-endian records.
 */
#include "engine/pc/input/dk_input.h"

#include <cstddef>
#include <cstring>

#include "engine/common/dk_heap.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/input/dk_ffeed.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/main.h"
#include "platform/ddraw/ddraw.h"
#include "platform/input/input.h"
#include "platform/win/input_script.h"
#include "platform/win/keys.h"
#include "platform/win/win.h"

// These pin the layout that WriteRecord and ReadRecord mirror field by field: five 32-bit fields,
// the 52-byte reading, twelve masks, then the keys.
static_assert(sizeof(DK_CONTROLLER) == 140, "a controller record is 140 bytes");
static_assert(offsetof(DK_CONTROLLER, Reading) == 20, "the reading starts at byte 20");
static_assert(offsetof(DK_CONTROLLER, auButtonMasks) == 72, "the masks start at byte 72");
static_assert(offsetof(DK_CONTROLLER, auKeys) == 120, "the keys start at byte 120");
static_assert(sizeof(DK_JOYREADING) == sizeof(JOYINFOEX), "a reading is a JOYINFOEX");

// One record per slot; slot numbers are the bit numbers in DkGetConfiguredControllersMask.
DK_CONTROLLER gaControllers[DK_MAX_CONTROLLERS];

namespace
{

// Both joypad and analog reads ask winmm for X, Y and buttons; the analog read also asks for
// centred positions.
constexpr uint32_t kJoypadFlags = JOY_RETURNX | JOY_RETURNY | JOY_RETURNBUTTONS;
constexpr uint32_t kAnalogFlags = kJoypadFlags | JOY_RETURNCENTERED;

// One key per slot. Slots 0..3 are left, right, up and down, and slots 4..15 are the buttons whose
// bit is 1 << slot. The first keyboard steers with the arrows, later ones with A, S, R and D.
// Escape fills slots 5 and 10 in both tables.
const uint8_t kFirstKeyboardKeys[16] = {
    VK_LEFT,    VK_RIGHT,  VK_UP,     VK_DOWN,   VK_RETURN,   VK_ESCAPE, VK_PRIOR,   VK_DELETE,
    VK_NUMPAD0, VK_INSERT, VK_ESCAPE, VK_LSHIFT, VK_SUBTRACT, VK_ADD,    VK_NUMPAD7, VK_NUMPAD9};
const uint8_t kOtherKeyboardKeys[16] = {
    'A', 'S',    'R',       'D',       VK_RETURN,   VK_ESCAPE, VK_F1,      'Q',
    'T', VK_TAB, VK_ESCAPE, VK_LSHIFT, VK_SUBTRACT, VK_ADD,    VK_NUMPAD7, VK_NUMPAD9};

int gnNumKeyboards = 0;
// gnNextSlot starts after the keyboards, and gnNextJoystick counts joysticks alone; both advance
// together during enumeration.
int gnNextSlot = 0;
int gnNextJoystick = 0;
int gnForceFeedbackDevices = 0;
// The keyboard snapshot, indexed by key code: 1 for a key found down by the latest scan and by the
// one before it.
uint8_t gaCurrentKeys[256];
uint8_t gaPreviousKeys[256];
// gboAnyKey is set when the latest scan found any key down. gboAnyKeyLatch records that
// DkAnyKeyPressedOnce has already answered 1 for that spell.
BOOL gboAnyKey = FALSE;
BOOL gboAnyKeyLatch = FALSE;

// The analog companion.
int gnDeadZoneX = 2000;
// Dead zones are in raw joystick units around the centre; the ranges scale only
// DkReadAnalogJoystick's output.
int gnDeadZoneY = 2300;
int gnRangeX = 512;
int gnRangeY = 512;

// Down now, or pressed since the last look at it: a tap that went down and up between two reads
// still counts, once, in the read after it.
bool KeyDown(int vKey)
{
    // The high bit means down now and the low bit means pressed since the last query. Asking
    // resets that low bit, which is why ReadKeyboard asks only once per key.
    return vKey != 0 && (GetAsyncKeyState(vKey) & 0x8001) != 0;
}

// Down now, and only that: the keyboard's own questions (which key is held, is every key let go)
// read keys they have not looked at for a long while, whose taps since would be stale.
bool KeyHeld(int vKey)
{
    // A negative result means the high bit is set: the key is down now.
    return vKey != 0 && GetAsyncKeyState(vKey) < 0;
}

// The slot of a single function bit 0x0001..0x8000, or -1.
int SlotOfFunction(uint32_t uFunction)
{
    // Example: 0x0020 gives 5, while 0x0030 (two bits) and 0 both give -1.
    for (int slot = 0; slot < 16; ++slot)
        if (uFunction == (1u << slot))
            return slot;
    return -1;
}

// Buttons 1..12 go to bits 0x0010..0x8000.
uint32_t ButtonBits(uint32_t dwButtons)
{
    // Example: buttons 1 and 3 (0x5) give 0x50. Buttons above the twelfth are dropped.
    return (dwButtons & 0xFFFu) << 4;
}

uint32_t WithAnyButton(uint32_t held)
{
    // Any bit above the four direction bits 0x1..0x8 adds DKC_ANY_BUTTON.
    return (held & ~0xFu) ? held | DKC_ANY_BUTTON : held;
}

void ReadJoypad(DK_CONTROLLER& c)
{
    // A wrong type or port is only reported; the read goes on with the record as it is.
    if (c.nType != DKCT_JOYPAD)
        DKREPORT("not a pad");
    if (c.nPort < 0 || c.nPort > 3)
        DKREPORT(DkFormatString("DkReadJoypad() : Port must be between 0 and 3 (%d)", c.nPort));
    // Cleared first, so a failed read leaves nothing held and gives the next uPressed nothing.
    // Reading keeps its last good value.
    c.uHeld = 0;
    JOYINFOEX info{};
    info.dwSize = sizeof info;
    info.dwFlags = kJoypadFlags;
    if (joyGetPosEx(static_cast<UINT>(c.nPort), &info) != JOYERR_NOERROR)
        return;
    std::memcpy(&c.Reading, &info, sizeof info);
    uint32_t held = 0;
    // The thresholds sit 10000 in from each end of the 0..65535 range: X 5000 sets left, while X
    // 30000 sets neither direction.
    if (info.dwXpos < 10000)
        held |= DKC_LEFT;
    else if (info.dwXpos > 55536)
        held |= DKC_RIGHT;
    if (info.dwYpos < 10000)
        held |= DKC_UP;
    else if (info.dwYpos > 55536)
        held |= DKC_DOWN;
    c.uHeld = WithAnyButton(held | ButtonBits(info.dwButtons));
}

void ReadKeyboard(DK_CONTROLLER& c)
{
    // Each key is looked at once a read: a tap seen for one slot (Escape has two) is seen for
    // every slot of the key, as a key held is.
    int8_t aState[256];
    std::memset(aState, -1, sizeof aState);
    // Each key's answer is cached in aState: -1 not asked yet, 0 up, 1 down.
    const auto down = [&aState](uint8_t uKey)
    {
        if (aState[uKey] < 0)
            aState[uKey] = KeyDown(uKey) ? 1 : 0;
        return aState[uKey] != 0;
    };
    uint32_t held = 0;
    // Left wins over right; up and down may both be held.
    if (down(c.auKeys[0]))
        held |= DKC_LEFT;
    else if (down(c.auKeys[1]))
        held |= DKC_RIGHT;
    if (down(c.auKeys[2]))
        held |= DKC_UP;
    if (down(c.auKeys[3]))
        held |= DKC_DOWN;
    for (int slot = 4; slot < 16; ++slot)
        if (down(c.auKeys[slot]))
            held |= 1u << slot;
    // Slots 16 and 17 set the same bits as slots 14 and 15, so two keys can serve one function. A
    // key code of 0 is never down, so an unset slot adds nothing.
    if (down(c.auKeys[16]))
        held |= 0x4000u;
    if (down(c.auKeys[17]))
        held |= 0x8000u;
    c.uHeld = WithAnyButton(held);
}

int32_t AnalogAxis(uint32_t position, int deadZone)
{
    // The centre is 0x8000, and positions within the dead zone read 0. Beyond it, the rest of the
    // half range is stretched to 32768 and then doubled. With dead zone 2000, position 0 gives
    // -65536 and 0xFFFF gives 65532.
    int32_t v = static_cast<int32_t>(position) - 0x8000;
    if ((v < 0 ? -v : v) <= deadZone)
        return 0;
    int32_t beyond = v > 0 ? v - deadZone : v + deadZone;
    v = static_cast<int32_t>(static_cast<int64_t>(beyond) * 32768 / (0x8000 - deadZone));
    return v * 2;
}

void ReadAnalog(DK_CONTROLLER& c)
{
    // The wrong type is only reported; the read proceeds.
    if (c.nType != DKCT_WHEEL && c.nType != DKCT_ANALOG)
        DKREPORT("not a wheely/analog");
    JOYINFOEX info{};
    info.dwSize = sizeof info;
    info.dwFlags = kAnalogFlags;
    // On a failed read, uHeld and anAxes keep their last values.
    if (joyGetPosEx(static_cast<UINT>(c.nPort), &info) != JOYERR_NOERROR)
        return;
    int32_t x = AnalogAxis(info.dwXpos, gnDeadZoneX);
    int32_t y = AnalogAxis(info.dwYpos, gnDeadZoneY);
    c.anAxes[0] = x;
    c.anAxes[1] = y;
    uint32_t held = 0;
    // A direction needs half deflection, which is 0x8000 on the doubled scale.
    if (x < -0x8000)
        held |= DKC_LEFT;
    else if (x > 0x8000)
        held |= DKC_RIGHT;
    if (y < -0x8000)
        held |= DKC_UP;
    else if (y > 0x8000)
        held |= DKC_DOWN;
    c.uHeld = WithAnyButton(held | ButtonBits(info.dwButtons));
}

// CONTROL.DAT: the records in slot order, 140 bytes each, little-endian, field by field.
void PutU32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void WriteRecord(const DK_CONTROLLER& c, uint8_t* p)
{
    PutU32(p + 0, static_cast<uint32_t>(c.nType));
    PutU32(p + 4, c.uHeld);
    PutU32(p + 8, c.uPressed);
    PutU32(p + 12, static_cast<uint32_t>(c.nButtonCount));
    PutU32(p + 16, static_cast<uint32_t>(c.nPort));
    // The reading is written as 13 consecutive 32-bit words starting at dwSize, the JOYINFOEX
    // layout the static_asserts pin.
    const uint32_t* reading = &c.Reading.dwSize;
    for (int i = 0; i < 13; ++i)
        PutU32(p + 20 + 4 * i, reading[i]);
    for (int i = 0; i < 12; ++i)
        PutU32(p + 72 + 4 * i, c.auButtonMasks[i]);
    std::memcpy(p + 120, c.auKeys, DK_CONTROLLER_KEYS);
    // Bytes 138 and 139 are padding, written as zero.
    p[138] = p[139] = 0;
}

// Every field except the padding is read back unchecked, so type and port come from the file as
// stored.
void ReadRecord(DK_CONTROLLER& c, const uint8_t* p)
{
    c.nType = static_cast<int32_t>(GetU32(p + 0));
    c.uHeld = GetU32(p + 4);
    c.uPressed = GetU32(p + 8);
    c.nButtonCount = static_cast<int32_t>(GetU32(p + 12));
    c.nPort = static_cast<int32_t>(GetU32(p + 16));
    uint32_t* reading = &c.Reading.dwSize;
    for (int i = 0; i < 13; ++i)
        reading[i] = GetU32(p + 20 + 4 * i);
    for (int i = 0; i < 12; ++i)
        c.auButtonMasks[i] = GetU32(p + 72 + 4 * i);
    std::memcpy(c.auKeys, p + 120, DK_CONTROLLER_KEYS);
}

// Once per attached joystick, in DirectInput's order: a force-feedback one also starts force
// feedback; every joystick becomes a joypad in the next slot.
BOOL DkEnumForceFeedbackCallback(const DIDEVICEINSTANCEA* pInstance, LPVOID pContext)
{
    // The context is the DirectInput object that DkSearchForControllers passes to EnumDevices.
    IDirectInputA* di = static_cast<IDirectInputA*>(pContext);
    // The table holds 18 controllers; joysticks beyond it are not taken.
    if (gnNextSlot >= DK_MAX_CONTROLLERS)
        return DIENUM_STOP;
    // The device is opened only to ask about force feedback. The first interface is released once
    // the second is obtained, and the second once its capabilities are read. A device that cannot
    // be opened still gets a joypad slot.
    IDirectInputDeviceA* first = nullptr;
    if (di->CreateDevice(pInstance->guidInstance, &first, nullptr) == DI_OK)
    {
        IDirectInputDevice2A* device = nullptr;
        HRESULT hr =
            first->QueryInterface(IID_IDirectInputDevice2A, reinterpret_cast<void**>(&device));
        first->Release();
        if (hr == DI_OK && device != nullptr)
        {
            DIDEVCAPS caps{};
            caps.dwSize = sizeof caps;
            if (device->GetCapabilities(&caps) == DI_OK && (caps.dwFlags & DIDC_FORCEFEEDBACK))
            {
                // DkInitForceFeedback runs once for each force-feedback device found.
                DkInitForceFeedback();
                ++gnForceFeedbackDevices;
                DkLog("Force feedback detected");
            }
            device->Release();
        }
    }

    const char* line =
        DkFormatString("*** CONTROLLER #%d: Joypad (ID #%d)\n", gnNextSlot, gnNextJoystick);
    DkDebugOutput(line);
    DkLog(line);
    DK_CONTROLLER& c = gaControllers[gnNextSlot];
    c.nType = DKCT_JOYPAD;
    // The port is the number of joysticks enumerated before this one; every read uses it as the
    // winmm joystick id.
    c.nPort = gnNextJoystick;
    JOYCAPSA caps{};
    // Without winmm capabilities the pad is taken to have two buttons.
    c.nButtonCount =
        joyGetDevCapsA(static_cast<UINT>(gnNextJoystick), &caps, sizeof caps) == JOYERR_NOERROR
            ? static_cast<int32_t>(caps.wNumButtons)
            : 2;
    // Button i maps to bit i.
    for (int i = 0; i < 12; ++i)
        c.auButtonMasks[i] = 1u << i;
    ++gnNextSlot;
    ++gnNextJoystick;
    return DIENUM_CONTINUE;
}

} // namespace

uint32_t DkSearchForControllers(int nKeyboards)
{
    DkDebugOutput("*** Searching for controllers...\n***\n");
    // Kept for DkGetAttachedControllersMask.
    gnNumKeyboards = nKeyboards;
    // The key snapshot is cleared so the first scan after a search starts fresh.
    DkClearKeyboardState();
    gnNextSlot = 0;
    gnNextJoystick = 0;
    // The devices are counted afresh: one unplugged since the last search is gone.
    gnForceFeedbackDevices = 0;
    // Every slot is emptied and given port -1, which keyboards keep.
    for (DK_CONTROLLER& c : gaControllers)
    {
        c.nType = DKCT_NONE;
        c.nPort = -1;
    }

    // The first keyboard gets kFirstKeyboardKeys and every later one kOtherKeyboardKeys. Only key
    // slots 0..15 are set here.
    for (int i = 0; i < nKeyboards && gnNextSlot < DK_MAX_CONTROLLERS; ++i)
    {
        DkLog(" ");
        DkLog("=====================================");
        DkLog("       CONTROLLERS CONNECTED");
        DkLog("=====================================");
        const char* line = DkFormatString("*** CONTROLLER #%d: Keyboard\n", gnNextSlot);
        DkDebugOutput(line);
        DkLog(line);
        DK_CONTROLLER& c = gaControllers[gnNextSlot];
        c.nType = DKCT_KEYBOARD;
        std::memcpy(c.auKeys, i == 0 ? kFirstKeyboardKeys : kOtherKeyboardKeys, 16);
        ++gnNextSlot;
    }

    IDirectInputA* di = nullptr;
    // Joysticks are enumerated only when DirectInput can be created; otherwise only keyboards are
    // configured.
    if (DirectInputCreateA(ghInstance, DIRECTINPUT_VERSION, &di, nullptr) == DI_OK && di != nullptr)
    {
        di->EnumDevices(DIDEVTYPE_JOYSTICK, DkEnumForceFeedbackCallback, di, DIEDFL_ATTACHEDONLY);
        if (gnForceFeedbackDevices == 0)
            DkLog("Force feedback not detected");
        di->Release();
    }

    DkDebugOutput(DkFormatString("***\n*** Last controller ID = %d\n", gnNextSlot));
    DkLog("=====================================");
    DkLog(" ");
    // The return has one bit per occupied slot.
    return DkGetConfiguredControllersMask();
}

DK_CONTROLLER* DkReadController(int nSlot)
{
    // An out-of-range slot gives nullptr.
    if (nSlot < 0 || nSlot >= DK_MAX_CONTROLLERS)
        return nullptr;
    DK_CONTROLLER& c = gaControllers[nSlot];
    // Only ports 0..3 are read beyond the two first slots.
    if (nSlot >= 2 && (c.nPort < 0 || c.nPort > 3))
        return nullptr;
    // Keyboards have port -1, so from slot 2 onward a keyboard is never read; slots 0 and 1 skip
    // the port test.
    uint32_t before = c.uHeld;
    switch (c.nType)
    {
        case DKCT_JOYPAD:
            ReadJoypad(c);
            break;
        case DKCT_KEYBOARD:
            ReadKeyboard(c);
            break;
        case DKCT_WHEEL:
        case DKCT_ANALOG:
            ReadAnalog(c);
            break;
        default:
            break;
    }
    // Keeps only the bits newly set since the last read: before 0x11 and now 0x13 give pressed
    // 0x02. A slot of any other type keeps its uHeld, so its pressed is 0.
    c.uPressed = (before ^ c.uHeld) & c.uHeld;
    return &c;
}

void DkReadAllControllers(void)
{
    // The input script steps once per pass, before any slot is read.
    WinInputScriptTick();
    for (int slot = 0; slot < DK_MAX_CONTROLLERS; ++slot)
        DkReadController(slot);
}

// nSlot must be 0..DK_MAX_CONTROLLERS-1, as it indexes the table directly; the same holds for the
// accessors below.
DK_CONTROLLER* DkGetController(int nSlot)
{
    return &gaControllers[nSlot];
}

int DkGetControllerType(int nSlot)
{
    return gaControllers[nSlot].nType;
}

// A keyboard gets port -1; other types keep the port they had.
void DkSetControllerType(int nSlot, int nType)
{
    gaControllers[nSlot].nType = nType;
    if (nType == DKCT_KEYBOARD)
        gaControllers[nSlot].nPort = -1;
}

// Keyboards and empty slots report 0 buttons.
int DkGetControllerButtonCount(int nSlot)
{
    int type = gaControllers[nSlot].nType;
    return (type == DKCT_JOYPAD || type == DKCT_WHEEL || type == DKCT_ANALOG)
               ? gaControllers[nSlot].nButtonCount
               : 0;
}

// ORs together the bits of every occupied slot.
uint32_t DkGetAllControllersHeld(void)
{
    uint32_t bits = 0;
    for (const DK_CONTROLLER& c : gaControllers)
        if (c.nType != DKCT_NONE)
            bits |= c.uHeld;
    return bits;
}

uint32_t DkGetAllControllersPressed(void)
{
    uint32_t bits = 0;
    for (const DK_CONTROLLER& c : gaControllers)
        if (c.nType != DKCT_NONE)
            bits |= c.uPressed;
    return bits;
}

// Example: a keyboard in slot 0 and a joypad in slot 1 give 0x3.
uint32_t DkGetConfiguredControllersMask(void)
{
    uint32_t mask = 0;
    for (int slot = 0; slot < DK_MAX_CONTROLLERS; ++slot)
        if (gaControllers[slot].nType != DKCT_NONE)
            mask |= 1u << slot;
    return mask;
}

// Joysticks are polled live instead of taken from the table. Two keyboards set bits 0 and 1, bit 2
// stays clear, and joystick 0 answering sets bit 3.
uint32_t DkGetAttachedControllersMask(void)
{
    uint32_t mask = 0;
    for (int i = 0; i < gnNumKeyboards && i < 32; ++i)
        mask |= 1u << i;
    // Bit k (after the k keyboards) stays clear; callers count on it. Joysticks whose bit
    // would lie beyond the mask are not shown.
    for (int j = 0; j < 16 && gnNumKeyboards + 1 + j < 32; ++j)
    {
        JOYINFOEX info{};
        info.dwSize = sizeof info;
        info.dwFlags = kJoypadFlags;
        if (joyGetPosEx(static_cast<UINT>(j), &info) == JOYERR_NOERROR)
            mask |= 1u << (gnNumKeyboards + 1 + j);
    }
    return mask;
}

// Scans codes 5..254 from low to high and returns the first held key, or -1 when none is. *pnShift
// is written only when a key is returned.
int DkGetPressedKey(int* pnShift)
{
    // A side of Shift, as the keyboard reports it beside Shift itself, is the key only when no
    // other is held: with Shift it would shadow every key above it (the punctuation typed with
    // Shift), yet alone it is a key a control may take.
    int nShiftSide = -1;
    for (int key = 5; key <= 254; ++key)
    {
        // VK_SHIFT itself is never returned, only a side of it.
        if (key == VK_SHIFT || !KeyHeld(key))
            continue;
        // Example: with left Shift and ';' (VK_OEM_1, above VK_LSHIFT) held, left Shift is passed
        // over and ';' is returned with *pnShift 1. Left Shift alone returns VK_LSHIFT with
        // *pnShift 1.
        if (key == VK_LSHIFT || key == VK_RSHIFT)
        {
            if (nShiftSide < 0)
                nShiftSide = key;
            continue;
        }
        if (pnShift != nullptr)
            *pnShift = KeyHeld(VK_SHIFT) ? 1 : 0;
        return key;
    }
    if (nShiftSide >= 0 && pnShift != nullptr)
        *pnShift = 1;
    return nShiftSide;
}

// Accepts only keyboards 0 and 1 and single function bits. The key comes from that slot's table
// whatever its type.
int DkGetKeyboardKey(uint32_t uFunction, int nKeyboard)
{
    if (nKeyboard < 0 || nKeyboard > 1)
    {
        DKREPORT(DkFormatString("%d is an invalid keyboard number", nKeyboard));
        return 0;
    }
    int slot = SlotOfFunction(uFunction);
    if (slot < 0)
    {
        DKREPORT("Error - invalid joypad function");
        return 0;
    }
    return gaControllers[nKeyboard].auKeys[slot];
}

void DkRedefineKeyboardKey(int nSlot, uint32_t uFunction, int nKey)
{
    if (uFunction == 0)
        return;
    // Only the sixteen single function bits have a key of their own to redefine.
    int function = SlotOfFunction(uFunction);
    if (function < 0 || nSlot < 0 || nSlot >= DK_MAX_CONTROLLERS)
    {
        DKREPORT("Error - redefining keyboard - invalid joypad function");
        return;
    }
    // Only the low byte of nKey is stored.
    gaControllers[nSlot].auKeys[function] = static_cast<uint8_t>(nKey);
}

int DkRunJoystickControlPanel(void)
{
    // The program steps aside only for a panel that started: one that cannot start would leave
    // it inactive, its menus waiting for a return that never comes.
    const UINT uResult = WinExec("control joy.cpl", SW_HIDE);
    if (uResult > 31)
        SendMessageA(ghWnd, WM_ACTIVATEAPP, FALSE, 0);
    // The raw WinExec result is returned; a value above 31 means the panel started.
    return static_cast<int>(uResult);
}

BOOL DkIsForceFeedbackPresent(void)
{
    return gnForceFeedbackDevices > 0 ? TRUE : FALSE;
}

// Only a wrong type is reported; the level is ignored and nothing is stored.
void DkSetControllerSensitivity(int nSlot, int)
{
    int type = gaControllers[nSlot].nType;
    if (type != DKCT_WHEEL && type != DKCT_ANALOG)
        DKREPORT(DkFormatString(
            "DkSetControllerSensitivity: Cannot set the sensitivity of controller %d", nSlot));
}

int DkGetControllerSensitivity(int nSlot)
{
    int type = gaControllers[nSlot].nType;
    if (type != DKCT_WHEEL && type != DKCT_ANALOG)
        DKREPORT(DkFormatString(
            "DkGetControllerSensitivity: Cannot get the sensitivity of controller %d", nSlot));
    // Every slot answers 2.
    return 2;
}

BOOL DkSaveControllerConfig(void)
{
    uint8_t image[DK_CONTROLLER_FILE_SIZE];
    // Every slot is written, empty ones included, 140 bytes apart.
    for (int slot = 0; slot < DK_MAX_CONTROLLERS; ++slot)
        WriteRecord(gaControllers[slot], image + 140 * slot);
    return DkSaveFile("CONTROL.DAT", DKLF_HARDDRIVE, image, sizeof image);
}

BOOL DkLoadControllerConfig(void)
{
    const uint8_t* image =
        static_cast<const uint8_t*>(DkMallocLoadFile("CONTROL.DAT", DKLF_HARDDRIVE));
    // Only a whole image of the 18 records is taken; anything else leaves the table alone.
    if (image == nullptr || DkGetLastFileSize() != DK_CONTROLLER_FILE_SIZE)
    {
        DKREPORT("*** Error opening 'control.dat' file for input.");
        if (image != nullptr)
            DkHeapFree(const_cast<uint8_t*>(image));
        return FALSE;
    }
    for (int slot = 0; slot < DK_MAX_CONTROLLERS; ++slot)
        ReadRecord(gaControllers[slot], image + 140 * slot);
    // The image comes from the heap via DkMallocLoadFile and is freed here, as on the failure
    // path.
    DkHeapFree(const_cast<uint8_t*>(image));
    return TRUE;
}

// Lets engine key numbers go straight to GetAsyncKeyState.
static_assert(DK_VK_ESCAPE == VK_ESCAPE, "the engine numbers keys as the keyboard does");

BOOL DkIsKeyHeld(int nKey)
{
    // Tests only the high bit, so it means held now; taps between calls do not count.
    return (GetAsyncKeyState(nKey) & 0x8000) != 0 ? TRUE : FALSE;
}

BOOL DkGetNumLock(void)
{
    // Bit 0 of GetKeyState is the toggle state.
    return (GetKeyState(VK_NUMLOCK) & 1) != 0 ? TRUE : FALSE;
}

BOOL DkSetNumLock(BOOL boOn)
{
    BYTE keys[256];
    if (!GetKeyboardState(keys))
        return FALSE;
    // 0x81 marks the key both down and toggled on, and 0 clears both. This changes the thread's
    // keyboard state array.
    keys[VK_NUMLOCK] = boOn ? 0x81 : 0;
    return SetKeyboardState(keys);
}

int16_t DkVkKeyScan(char c)
{
    // The high byte is the shift state and the low byte the key code; the result is -1 when the
    // character has no key.
    return VkKeyScanA(c);
}

BOOL DkInputScriptEnded(void)
{
    return WinInputScriptEnded();
}

BOOL DkInputScriptHoldsTicks(void)
{
    return WinInputScriptHoldsTicks();
}

BOOL DkFrameWanted(void)
{
    // TRUE when the display was exposed since the last present or when the input script asks for a
    // frame.
    return DdExposedSincePresent() || WinInputScriptWantsFrame() ? TRUE : FALSE;
}

void DkInputScriptMark(const char* pszName)
{
    WinInputScriptMark(pszName);
}

void DkScanKeyboard(void)
{
    // The old current array becomes the previous one before sampling, so each call moves both one
    // frame on. Call it once per frame, before DkGetKeyState.
    std::memcpy(gaPreviousKeys, gaCurrentKeys, sizeof gaPreviousKeys);
    std::memset(gaCurrentKeys, 0, sizeof gaCurrentKeys);
    gboAnyKey = FALSE;
    // Only codes 5..165 are sampled, so keys above 165 always read 0 in the snapshot.
    for (int key = 5; key <= 165; ++key)
        if (KeyDown(key))
        {
            gaCurrentKeys[key] = 1;
            gboAnyKey = TRUE;
        }
}

int DkGetKeyState(int nKey)
{
    // Masking keeps any int inside the 256-entry arrays: 0x141 reads key 0x41.
    unsigned key = static_cast<unsigned>(nKey) & 0xFFu;
    // 2 means down now but not at the last scan, 1 held across both scans, 4 released since the
    // last scan, 0 up in both.
    if (gaCurrentKeys[key] && !gaPreviousKeys[key])
        return 2;
    if (gaCurrentKeys[key])
        return 1;
    if (gaPreviousKeys[key])
        return 4;
    return 0;
}

int DkAnyKeyPressedOnce(void)
{
    // Answers 1 only once per spell of keys; the latch clears only when a scan finds no key down.
    if (!gboAnyKey)
    {
        gboAnyKeyLatch = FALSE;
        return 0;
    }
    if (gboAnyKeyLatch)
        return 0;
    gboAnyKeyLatch = TRUE;
    return 1;
}

void DkClearKeyboardState(void)
{
    // Both arrays are cleared; the latch is left as it is.
    std::memset(gaCurrentKeys, 0, sizeof gaCurrentKeys);
    std::memset(gaPreviousKeys, 0, sizeof gaPreviousKeys);
    gboAnyKey = FALSE;
}

int DkReadAnalogJoystick(int nJoystick, DK_ANALOG_READING* pOut)
{
    JOYINFOEX info{};
    info.dwSize = sizeof info;
    info.dwFlags = kJoypadFlags;
    // A null pOut or a failed read returns 0 and writes nothing.
    if (pOut == nullptr || joyGetPosEx(static_cast<UINT>(nJoystick), &info) != JOYERR_NOERROR)
        return 0;
    // Here the centre is 0x7FFF and the result is scaled to plus or minus the range. With dead
    // zone 2000 and range 512, position 0xFFFF gives 512, 0 gives -512, and anything within the
    // dead zone gives 0.
    auto axis = [](uint32_t position, int deadZone, int range)
    {
        int32_t v = static_cast<int32_t>(position) - 0x7FFF;
        if ((v < 0 ? -v : v) <= deadZone)
            return 0;
        int32_t beyond = v > 0 ? v - deadZone : v + deadZone;
        return static_cast<int>(static_cast<int64_t>(beyond) * range / (0x7FFF - deadZone));
    };
    pOut->x = axis(info.dwXpos, gnDeadZoneX, gnRangeX);
    pOut->y = axis(info.dwYpos, gnDeadZoneY, gnRangeY);
    // The buttons are passed on raw, as winmm reports them.
    pOut->buttons = info.dwButtons;
    return 1;
}

void DkSetAnalogRange(int nRangeX, int nRangeY)
{
    // Out-of-range values are reported but stored anyway.
    if (nRangeX < 10 || nRangeX > 32767)
        DKREPORT("X range is invalid");
    if (nRangeY < 10 || nRangeY > 32767)
        DKREPORT("Y range is invalid");
    gnRangeX = nRangeX;
    gnRangeY = nRangeY;
}

void DkSetAnalogDeadZone(int nDeadZoneX, int nDeadZoneY)
{
    // Both zones must lie in 0..16384, or neither is changed and nothing is reported. The cap
    // keeps the divisors 0x7FFF - deadZone and 0x8000 - deadZone well above zero.
    if (nDeadZoneX < 0 || nDeadZoneX > 16384 || nDeadZoneY < 0 || nDeadZoneY > 16384)
        return;
    gnDeadZoneX = nDeadZoneX;
    gnDeadZoneY = nDeadZoneY;
}
