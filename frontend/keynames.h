// The names the controller menus show for keyboard keys, by language and virtual-key code. Keys
// without a name of their own carry a "ZZn" placeholder; letters beyond ASCII are single
// Windows-1252 bytes, which the menu fonts hold glyphs for.
#pragma once

// The name of a virtual key in a language (GAME_INFO byte 32 bits 0-2; any value outside 0-4 uses
// English), or nullptr for a code outside the table or without a name.
const char* KeyNames_Get(int nLanguage, int nKey);
