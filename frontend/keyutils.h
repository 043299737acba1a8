// Key readers for a player's controllers that the menus do not use: the held keys of the
// player's controller as a pair (keyboard, joystick), a repeat of that pair, and a wait for every
// key to be let go.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"

struct PlayerInfo;

struct KeyPair
{
    uint32_t uKeyboard; // function bits of the player's controller when it is a keyboard
    uint32_t uJoystick; // and when it is a joystick
};

// The held function bits of the player's controller (boPressed: the newly pressed ones); a
// missing player record is reported and reads no keys.
KeyPair KeyUtils_ReadPlayerKeys(const PlayerInfo* pPlayer, BOOL boPressed);
// The same pair with a repeat of its own: once when it changes, again after more than 400 ms,
// then every 40 ms.
KeyPair KeyUtils_ReadPlayerKeysRepeat(const PlayerInfo* pPlayer, BOOL boPressed);
// Returns once no key is held.
void KeyUtils_WaitKeyRelease(void);
