#include "game/data/frontshared.h"

#include <cstring>

#include "engine/pc/core/dk_timer.h"
#include "engine/pc/input/dk_input.h"

namespace
{

constexpr uint8_t kScrambleKey = 0x6B;
constexpr uint32_t kFirstRepeatMs = 500;
constexpr uint32_t kRepeatMs = 130;

char gszUnscrambled[24];

// The repeat's state: the menu tick reads the keys, and so does the network chat screen of the
// game's tick; both on the timer thread, never at once.
int gnLastKey = 0;
bool gboKeyPressed = false;
bool gboKeyRepeating = false;
uint32_t guLastKeyEvent = 0;

} // namespace

const char* Frontend_Unscramble(const char* pszStored)
{
    // Bounded by the buffer: a stored line has no length of its own but its NUL.
    std::strncpy(gszUnscrambled, pszStored != nullptr ? pszStored : "", sizeof gszUnscrambled - 1);
    gszUnscrambled[sizeof gszUnscrambled - 1] = '\0';
    for (size_t i = 0; i < std::strlen(gszUnscrambled); ++i)
        gszUnscrambled[i] = static_cast<char>(gszUnscrambled[i] ^ kScrambleKey);
    return gszUnscrambled;
}

uint32_t Frontend_GetMilliseconds(void)
{
    return DkGetMilliseconds();
}

int Frontend_ReadKeyRepeat(int* pnShift)
{
    int nShift = 0;
    const int nKey = DkGetPressedKey(&nShift);
    if (pnShift != nullptr)
        *pnShift = nShift;
    if (nKey <= 0)
    {
        gboKeyRepeating = false;
        gboKeyPressed = false;
        guLastKeyEvent = Frontend_GetMilliseconds();
        return 0;
    }
    if (nKey != gnLastKey)
    {
        gboKeyRepeating = false;
        gboKeyPressed = false;
        gnLastKey = nKey;
    }
    const uint32_t uNow = Frontend_GetMilliseconds();
    const uint32_t uSince = uNow - guLastKeyEvent;
    if (gboKeyRepeating)
    {
        if (uSince <= kRepeatMs)
            return 0;
        guLastKeyEvent = uNow;
        return nKey;
    }
    if (!gboKeyPressed)
    {
        guLastKeyEvent = uNow;
        gboKeyPressed = true;
        return nKey;
    }
    if (uSince <= kFirstRepeatMs)
        return 0;
    gboKeyRepeating = true;
    guLastKeyEvent = uNow;
    return nKey;
}

void Frontend_ResetKeyRepeatForTests(void)
{
    gnLastKey = 0;
    gboKeyPressed = false;
    gboKeyRepeating = false;
    guLastKeyEvent = 0;
}
