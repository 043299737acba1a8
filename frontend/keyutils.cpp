/*
 * Reads a player's controller through the engine's controller table and returns its function bits
 * in the keyboard or the joystick half of a KeyPair, by controller type. The repeat reader keeps
 * one last pair and time for the whole module, not per player. Calls that alternate between two
 * players therefore count as changes and restart the repeat each time.
 */
#include "frontend/keyutils.h"

#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/dk_timer.h"
#include "engine/pc/input/dk_input.h"
#include "game/data/frontshared.h"
#include "game/data/gameinfo.h"

namespace
{

constexpr int kKeyboard = 1;
constexpr uint32_t kFirstRepeatMs = 400;
constexpr uint32_t kRepeatMs = 40;

KeyPair gLastPair{0, 0};
bool gboRepeating = false;
uint32_t guLastEvent = 0;

bool Same(const KeyPair& a, const KeyPair& b)
{
    return a.uKeyboard == b.uKeyboard && a.uJoystick == b.uJoystick;
}

} // namespace

KeyPair KeyUtils_ReadPlayerKeys(const PlayerInfo* pPlayer, BOOL boPressed)
{
    if (pPlayer == nullptr)
    {
        DKREPORT("Data Structure invalid");
        return KeyPair{0, 0};
    }
    const int nController = GameInfo_Get16(pPlayer->aController);
    const DK_CONTROLLER* pController =
        nController < DK_MAX_CONTROLLERS ? DkGetController(nController) : nullptr;
    if (pController == nullptr)
        return KeyPair{0, 0};
    const uint32_t uBits = boPressed ? pController->uPressed : pController->uHeld;
    if (pController->nType == kKeyboard)
        return KeyPair{uBits, 0};
    return KeyPair{0, uBits};
}

KeyPair KeyUtils_ReadPlayerKeysRepeat(const PlayerInfo* pPlayer, BOOL boPressed)
{
    const KeyPair pair = KeyUtils_ReadPlayerKeys(pPlayer, boPressed);
    const uint32_t uNow = Frontend_GetMilliseconds();
    if (!Same(pair, gLastPair))
    {
        gLastPair = pair;
        gboRepeating = false;
        guLastEvent = uNow;
        return pair;
    }
    // Worked for a pair held from 1000 ms: the call at 1000 returns it and calls up to 1400 return
    // nothing. At 1401 it is returned again and repeating starts, after which it returns once more
    // than 40 ms have passed. Unsigned subtraction keeps this right across the clock's wrap.
    const uint32_t uWait = gboRepeating ? kRepeatMs : kFirstRepeatMs;
    if (uNow - guLastEvent <= uWait)
        return KeyPair{0, 0};
    gboRepeating = true;
    guLastEvent = uNow;
    return pair;
}

void KeyUtils_WaitKeyRelease(void)
{
    int nShift = 0;
    while (DkGetPressedKey(&nShift) > 0)
        DkSleep(1);
}
