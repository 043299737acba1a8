// The key-state table. The main thread writes it as it pumps events; the timer thread reads it
// in the game's ticks, so every entry is atomic.

#include <SDL.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/win/keys.h"
#include "platform/win/win_internal.h"

namespace
{

// Bits of one table entry. KEY_DOWN is the high bit, the same one GetKeyboardState hands out.
// KEY_TOGGLED is the low bit, the lock state. KEY_PRESSED_SINCE_QUERY is set by a press and
// cleared only by GetAsyncKeyState.
enum : uint8_t
{
    KEY_DOWN = 0x80,
    KEY_TOGGLED = 0x01,
    KEY_PRESSED_SINCE_QUERY = 0x02,
};

// One entry per virtual-key code 0..255, indexed by the code, holding the bits above.
std::array<std::atomic<uint8_t>, 256> gaKeys;
// Set once the lock keys have been taken from SDL, so ReadToggles reads them at most once between
// resets; WinKeysReset clears it.
std::atomic<bool> gbTogglesRead{false};
// The lock keys' modifiers SetKeyboardState asked SDL to take on (-1: nothing asked).
std::atomic<int> gnDeferredLockMods{-1};

// A name WinVirtualKeyFromName accepts (case ignored) and the code it gives.
struct KeyName
{
    const char* name;
    int vk;
};

// Searched in order, last of all. Single letters and digits, F1 to F12 and NUMPAD0 to NUMPAD9 are
// parsed before it, so they are not listed here.
constexpr KeyName kKeyNames[] = {
    {"BACK", VK_BACK},
    {"TAB", VK_TAB},
    {"CLEAR", VK_CLEAR},
    {"RETURN", VK_RETURN},
    {"SHIFT", VK_SHIFT},
    {"CONTROL", VK_CONTROL},
    {"MENU", VK_MENU},
    {"PAUSE", VK_PAUSE},
    {"CAPITAL", VK_CAPITAL},
    {"ESCAPE", VK_ESCAPE},
    {"SPACE", VK_SPACE},
    {"PRIOR", VK_PRIOR},
    {"NEXT", VK_NEXT},
    {"END", VK_END},
    {"HOME", VK_HOME},
    {"LEFT", VK_LEFT},
    {"UP", VK_UP},
    {"RIGHT", VK_RIGHT},
    {"DOWN", VK_DOWN},
    {"SELECT", VK_SELECT},
    {"PRINT", VK_PRINT},
    {"EXECUTE", VK_EXECUTE},
    {"SNAPSHOT", VK_SNAPSHOT},
    {"INSERT", VK_INSERT},
    {"DELETE", VK_DELETE},
    {"HELP", VK_HELP},
    {"LWIN", VK_LWIN},
    {"RWIN", VK_RWIN},
    {"APPS", VK_APPS},
    {"MULTIPLY", VK_MULTIPLY},
    {"ADD", VK_ADD},
    {"SEPARATOR", VK_SEPARATOR},
    {"SUBTRACT", VK_SUBTRACT},
    {"DECIMAL", VK_DECIMAL},
    {"DIVIDE", VK_DIVIDE},
    {"NUMLOCK", VK_NUMLOCK},
    {"SCROLL", VK_SCROLL},
    {"LSHIFT", VK_LSHIFT},
    {"RSHIFT", VK_RSHIFT},
    {"LCONTROL", VK_LCONTROL},
    {"RCONTROL", VK_RCONTROL},
    {"LMENU", VK_LMENU},
    {"RMENU", VK_RMENU},
    {"OEM_1", VK_OEM_1},
    {"OEM_PLUS", VK_OEM_PLUS},
    {"OEM_COMMA", VK_OEM_COMMA},
    {"OEM_MINUS", VK_OEM_MINUS},
    {"OEM_PERIOD", VK_OEM_PERIOD},
    {"OEM_2", VK_OEM_2},
    {"OEM_3", VK_OEM_3},
    {"OEM_4", VK_OEM_4},
    {"OEM_5", VK_OEM_5},
    {"OEM_6", VK_OEM_6},
    {"OEM_7", VK_OEM_7},
    {"OEM_102", VK_OEM_102},
};

// The generic Shift, Control and Alt keys are down while either of their sides is.
int GenericOf(int vKey)
{
    // Returns 0 for every key that is not one side of Shift, Control or Alt; WinKeyEvent takes 0
    // as "no generic key".
    switch (vKey)
    {
        case VK_LSHIFT:
        case VK_RSHIFT:
            return VK_SHIFT;
        case VK_LCONTROL:
        case VK_RCONTROL:
            return VK_CONTROL;
        case VK_LMENU:
        case VK_RMENU:
            return VK_MENU;
        default:
            return 0;
    }
}

// A press sets down and pressed-since-query and flips toggled only on the up-to-down change, so
// repeated downs do not flip a lock key. CAPITAL at 0x00: a down gives 0x83, a repeat keeps 0x83,
// an up gives 0x03, and the next down gives 0x82.
void SetDown(int vKey, bool down)
{
    std::atomic<uint8_t>& key = gaKeys[vKey & 0xFF];
    if (down)
    {
        // The flip depends on the old value while the timer thread may clear bits at the same
        // time. A failed exchange reloads old and the value is worked out again.
        uint8_t old = key.load();
        uint8_t now;
        do
        {
            now = old | KEY_DOWN | KEY_PRESSED_SINCE_QUERY;
            if (!(old & KEY_DOWN))
                now ^= KEY_TOGGLED;
        } while (!key.compare_exchange_weak(old, now));
    }
    else
    {
        // A release clears only the down bit; toggled and pressed-since-query stay.
        key.fetch_and(static_cast<uint8_t>(~KEY_DOWN));
    }
}

// The lock keys start in the state the system has them in.
void ReadToggles()
{
    // The exchange sets the flag even when video is not yet initialised, so the read is tried once
    // per reset. It only ever adds toggled bits.
    if (gbTogglesRead.exchange(true) || !SDL_WasInit(SDL_INIT_VIDEO))
        return;
    SDL_Keymod mod = SDL_GetModState();
    if (mod & KMOD_NUM)
        gaKeys[VK_NUMLOCK].fetch_or(KEY_TOGGLED);
    if (mod & KMOD_CAPS)
        gaKeys[VK_CAPITAL].fetch_or(KEY_TOGGLED);
}

} // namespace

// Letters, 1 to 9, F1 to F12 and keypad 1 to 9 are consecutive SDL scancodes, so they map by
// offset: SDL_SCANCODE_C gives 'A'+2, F5 gives VK_F1+4. The 0 keys come after 9 in SDL, so they
// are in the switch.
int WinVirtualKeyFromScancode(int scancode)
{
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return 'A' + (scancode - SDL_SCANCODE_A);
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return '1' + (scancode - SDL_SCANCODE_1);
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return VK_F1 + (scancode - SDL_SCANCODE_F1);
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return VK_NUMPAD1 + (scancode - SDL_SCANCODE_KP_1);

    // Both Enter keys give VK_RETURN, and backslash and the non-US hash both give VK_OEM_5. An
    // unmapped scancode gives 0, which WinKeyEvent drops.
    switch (scancode)
    {
        case SDL_SCANCODE_0:
            return '0';
        case SDL_SCANCODE_RETURN:
            return VK_RETURN;
        case SDL_SCANCODE_ESCAPE:
            return VK_ESCAPE;
        case SDL_SCANCODE_BACKSPACE:
            return VK_BACK;
        case SDL_SCANCODE_TAB:
            return VK_TAB;
        case SDL_SCANCODE_SPACE:
            return VK_SPACE;
        case SDL_SCANCODE_MINUS:
            return VK_OEM_MINUS;
        case SDL_SCANCODE_EQUALS:
            return VK_OEM_PLUS;
        case SDL_SCANCODE_LEFTBRACKET:
            return VK_OEM_4;
        case SDL_SCANCODE_RIGHTBRACKET:
            return VK_OEM_6;
        case SDL_SCANCODE_BACKSLASH:
            return VK_OEM_5;
        case SDL_SCANCODE_NONUSHASH:
            return VK_OEM_5;
        case SDL_SCANCODE_SEMICOLON:
            return VK_OEM_1;
        case SDL_SCANCODE_APOSTROPHE:
            return VK_OEM_7;
        case SDL_SCANCODE_GRAVE:
            return VK_OEM_3;
        case SDL_SCANCODE_COMMA:
            return VK_OEM_COMMA;
        case SDL_SCANCODE_PERIOD:
            return VK_OEM_PERIOD;
        case SDL_SCANCODE_SLASH:
            return VK_OEM_2;
        case SDL_SCANCODE_NONUSBACKSLASH:
            return VK_OEM_102;
        case SDL_SCANCODE_CAPSLOCK:
            return VK_CAPITAL;
        case SDL_SCANCODE_PRINTSCREEN:
            return VK_SNAPSHOT;
        case SDL_SCANCODE_SCROLLLOCK:
            return VK_SCROLL;
        case SDL_SCANCODE_PAUSE:
            return VK_PAUSE;
        case SDL_SCANCODE_INSERT:
            return VK_INSERT;
        case SDL_SCANCODE_HOME:
            return VK_HOME;
        case SDL_SCANCODE_PAGEUP:
            return VK_PRIOR;
        case SDL_SCANCODE_DELETE:
            return VK_DELETE;
        case SDL_SCANCODE_END:
            return VK_END;
        case SDL_SCANCODE_PAGEDOWN:
            return VK_NEXT;
        case SDL_SCANCODE_RIGHT:
            return VK_RIGHT;
        case SDL_SCANCODE_LEFT:
            return VK_LEFT;
        case SDL_SCANCODE_DOWN:
            return VK_DOWN;
        case SDL_SCANCODE_UP:
            return VK_UP;
        case SDL_SCANCODE_NUMLOCKCLEAR:
            return VK_NUMLOCK;
        case SDL_SCANCODE_KP_DIVIDE:
            return VK_DIVIDE;
        case SDL_SCANCODE_KP_MULTIPLY:
            return VK_MULTIPLY;
        case SDL_SCANCODE_KP_MINUS:
            return VK_SUBTRACT;
        case SDL_SCANCODE_KP_PLUS:
            return VK_ADD;
        case SDL_SCANCODE_KP_ENTER:
            return VK_RETURN;
        case SDL_SCANCODE_KP_0:
            return VK_NUMPAD0;
        case SDL_SCANCODE_KP_PERIOD:
            return VK_DECIMAL;
        case SDL_SCANCODE_APPLICATION:
            return VK_APPS;
        case SDL_SCANCODE_LCTRL:
            return VK_LCONTROL;
        case SDL_SCANCODE_LSHIFT:
            return VK_LSHIFT;
        case SDL_SCANCODE_LALT:
            return VK_LMENU;
        case SDL_SCANCODE_LGUI:
            return VK_LWIN;
        case SDL_SCANCODE_RCTRL:
            return VK_RCONTROL;
        case SDL_SCANCODE_RSHIFT:
            return VK_RSHIFT;
        case SDL_SCANCODE_RALT:
            return VK_RMENU;
        case SDL_SCANCODE_RGUI:
            return VK_RWIN;
        default:
            return 0;
    }
}

int WinVirtualKeyFromName(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return 0;
    // One character is the letter or digit key itself: "a" gives 'A', "7" gives '7', but "07" is
    // parsed below as the number 7.
    if (name[1] == '\0')
    {
        char c = name[0];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return c;
    }
    if (name[0] >= '0' && name[0] <= '9')
    {
        char* end = nullptr;
        // Decimal, or hexadecimal after 0x; a leading zero does not make it octal.
        bool hex = name[0] == '0' && (name[1] == 'x' || name[1] == 'X');
        long value = std::strtol(name, &end, hex ? 16 : 10);
        // The whole string must parse, and the value must be 1..255: "0x1B" gives 27, while "256"
        // and "12abc" give 0.
        return (*end == '\0' && value > 0 && value < 256) ? static_cast<int>(value) : 0;
    }
    // "F10" gives VK_F1+9. "F13" fails here, then finds no table entry and gives 0.
    if ((name[0] == 'F' || name[0] == 'f') && name[1] >= '1' && name[1] <= '9')
    {
        char* end = nullptr;
        long n = std::strtol(name + 1, &end, 10);
        if (*end == '\0' && n >= 1 && n <= 12)
            return static_cast<int>(VK_F1 + n - 1);
    }
    // Exactly one digit after NUMPAD: "numpad3" gives VK_NUMPAD0+3.
    if (strncasecmp(name, "NUMPAD", 6) == 0 && name[6] >= '0' && name[6] <= '9' && name[7] == '\0')
        return VK_NUMPAD0 + (name[6] - '0');
    for (const KeyName& k : kKeyNames)
        if (strcasecmp(k.name, name) == 0)
            return k.vk;
    return 0;
}

// Updates the side key and its generic key in the table, then posts a keyboard message to the
// current window.
void WinKeyEvent(int vKey, BOOL down)
{
    // Codes outside 1..255 are ignored, so a 0 from the lookups above does nothing.
    if (vKey <= 0 || vKey > 0xFF)
        return;
    // The system's lock state is merged in before this press can flip it.
    ReadToggles();
    // Taken before SetDown, for the previous-state bit of lParam.
    bool wasDown = (gaKeys[vKey].load() & KEY_DOWN) != 0;
    SetDown(vKey, down);
    const int generic = GenericOf(vKey);
    if (generic != 0)
    {
        // Releasing LSHIFT while RSHIFT is held scans every entry for another side still down, and
        // then the generic Shift stays down.
        bool any = down;
        if (!down)
            for (int side = 0; side < 256; ++side)
                if (GenericOf(side) == generic && (gaKeys[side].load() & KEY_DOWN))
                    any = true;
        // Letting one side go while the other is held is no new press of the generic key.
        if (down || !any)
            SetDown(generic, down);
    }

    // The message carries the generic code, as the system's keyboard messages do; the bits of
    // lParam give the repeat count 1, the previous state and the transition.
    int messageKey = generic != 0 ? generic : vKey;
    // Repeat count 1, bit 30 the previous state, bit 31 set on release: first press 0x00000001, a
    // repeat 0x40000001, a release 0xC0000001.
    LPARAM lParam = 1 | (wasDown ? (1L << 30) : 0) | (down ? 0 : (1L << 31));
    // Read after the table update, so pressing Alt itself posts WM_SYSKEYDOWN. Releasing the last
    // Alt posts WM_KEYUP, because VK_MENU is already up.
    bool alt = (gaKeys[VK_MENU].load() & KEY_DOWN) != 0;
    UINT message = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    // With no window the table still changes, but no message is posted.
    if (HWND hWnd = WinCurrentWindow())
        WinQueuePost(hWnd, message, static_cast<WPARAM>(messageKey), lParam);
}

// Clears every bit, so the next query reads the lock keys from SDL again. A pending lock request
// in gnDeferredLockMods is left as it is.
void WinKeysReset(void)
{
    for (auto& key : gaKeys)
        key.store(0);
    gbTogglesRead.store(false);
}

// The fetch_and clears pressed-since-query as it reads. A tap made between two queries shows the
// low bit 1 once, even if the key is already up.
SHORT GetAsyncKeyState(int vKey)
{
    if (vKey < 0 || vKey > 0xFF)
        return 0;
    uint8_t state = gaKeys[vKey].fetch_and(static_cast<uint8_t>(~KEY_PRESSED_SINCE_QUERY));
    int result = ((state & KEY_DOWN) ? 0x8000 : 0) | ((state & KEY_PRESSED_SINCE_QUERY) ? 1 : 0);
    return static_cast<SHORT>(result);
}

// When the key is down the result is 0xFF80, which is negative as a SHORT. The low bit is the
// toggle: CAPITAL down and on gives 0xFF81.
SHORT GetKeyState(int nVirtKey)
{
    if (nVirtKey < 0 || nVirtKey > 0xFF)
        return 0;
    ReadToggles();
    uint8_t state = gaKeys[nVirtKey].load();
    int result = ((state & KEY_DOWN) ? 0xFF80 : 0) | ((state & KEY_TOGGLED) ? 1 : 0);
    return static_cast<SHORT>(result);
}

// Meant for the video thread. The exchange takes each request once; only the Num and Caps
// modifiers are replaced, and a request taken while video is down is dropped.
void WinKeysApplyDeferred(void)
{
    const int mods = gnDeferredLockMods.exchange(-1);
    if (mods < 0 || !SDL_WasInit(SDL_INIT_VIDEO))
        return;
    SDL_SetModState(static_cast<SDL_Keymod>((SDL_GetModState() & ~(KMOD_NUM | KMOD_CAPS)) | mods));
}

// Copies only the down and toggled bits, and does not clear pressed-since-query.
BOOL GetKeyboardState(BYTE* lpKeyState)
{
    if (lpKeyState == nullptr)
        return FALSE;
    ReadToggles();
    for (int i = 0; i < 256; ++i)
        lpKeyState[i] = gaKeys[i].load() & (KEY_DOWN | KEY_TOGGLED);
    return TRUE;
}

// Only the toggled bits of lpKeyState are taken; its down bits are ignored.
BOOL SetKeyboardState(const BYTE* lpKeyState)
{
    if (lpKeyState == nullptr)
        return FALSE;
    // The table now says where the lock keys stand: the system's state is not read over it.
    ReadToggles();
    gbTogglesRead = true;
    for (int i = 0; i < 256; ++i)
    {
        if (lpKeyState[i] & KEY_TOGGLED)
            gaKeys[i].fetch_or(KEY_TOGGLED);
        else
            gaKeys[i].fetch_and(static_cast<uint8_t>(~KEY_TOGGLED));
    }
    // SDL keeps the lock keys too, and a new window reads them from there.
    gnDeferredLockMods = ((lpKeyState[VK_NUMLOCK] & KEY_TOGGLED) ? KMOD_NUM : 0) |
                         ((lpKeyState[VK_CAPITAL] & KEY_TOGGLED) ? KMOD_CAPS : 0);
    // Off the video thread, the request waits in gnDeferredLockMods until WinKeysApplyDeferred
    // runs there.
    if (WinOnVideoThread())
        WinKeysApplyDeferred();
    return TRUE;
}

// The low byte is the key code and 0x100 means Shift; -1 means no key. 'a' gives 0x41, 'A' gives
// 0x141, and '!' is at index 1 of the shifted digits, so it gives 0x131.
SHORT VkKeyScanA(CHAR ch)
{
    constexpr int kShift = 0x100;
    // Punctuation of a US layout: the character unshifted, then shifted, and its key.
    struct Punctuation
    {
        char plain;
        char shifted;
        int vk;
    };
    static constexpr Punctuation kPunctuation[] = {
        {';', ':', VK_OEM_1},      {'=', '+', VK_OEM_PLUS},   {',', '<', VK_OEM_COMMA},
        {'-', '_', VK_OEM_MINUS},  {'.', '>', VK_OEM_PERIOD}, {'/', '?', VK_OEM_2},
        {'`', '~', VK_OEM_3},      {'[', '{', VK_OEM_4},      {'\\', '|', VK_OEM_5},
        {']', '}', VK_OEM_6},      {'\'', '"', VK_OEM_7},     {' ', '\0', VK_SPACE},
        {'\t', '\0', VK_TAB},      {'\r', '\0', VK_RETURN},   {'\b', '\0', VK_BACK},
        {'\x1b', '\0', VK_ESCAPE},
    };
    static constexpr char kShiftedDigits[] = ")!@#$%^&*(";

    if (ch >= 'a' && ch <= 'z')
        return static_cast<SHORT>(ch - 'a' + 'A');
    if (ch >= 'A' && ch <= 'Z')
        return static_cast<SHORT>(kShift | ch);
    if (ch >= '0' && ch <= '9')
        return static_cast<SHORT>(ch);
    // Must come before strchr: strchr finds the terminator, which would give the code '0'+10.
    if (ch == '\0')
        return -1;
    if (const char* digit = std::strchr(kShiftedDigits, ch))
        return static_cast<SHORT>(kShift | ('0' + (digit - kShiftedDigits)));
    for (const Punctuation& p : kPunctuation)
    {
        if (ch == p.plain)
            return static_cast<SHORT>(p.vk);
        // Entries with '\0' have no shifted character and match only their plain one.
        if (p.shifted != '\0' && ch == p.shifted)
            return static_cast<SHORT>(kShift | p.vk);
    }
    // Any character not on this US table, for example one outside ASCII, has no key.
    return -1;
}
