// The small routines of the front end that the game's screens use too: the unscrambler of the
// lines the program stores scrambled, and the key reader with its auto-repeat.
#pragma once

#include <cstdint>

// The readable form of a stored line: each byte XOR 0x6B, into one static buffer of 24 bytes
// that the next call overwrites. A stored byte of 0x6B becomes a NUL and ends the text; a line
// longer than 23 bytes is cut there.
const char* Frontend_Unscramble(const char* pszStored);

// The front end's clock for key repeats and animations: milliseconds that never go back (it
// wraps only after 49 days, and differences are taken modulo 2^32).
uint32_t Frontend_GetMilliseconds(void);

// The key held now as a virtual-key code, once when it goes down, again after it has been held
// for more than 500 ms, then every time more than 130 ms have passed; 0 otherwise. Another key
// starts again. *pnShift (may be NULL) is 1 while Shift is held.
int Frontend_ReadKeyRepeat(int* pnShift);
// Test hook: forgets the key being repeated.
void Frontend_ResetKeyRepeatForTests(void);
