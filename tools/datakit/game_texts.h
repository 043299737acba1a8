// The game's language texts ("language\<language>.txt" under the game's data directory): every
// string number the game asks for, with its wording in the five languages. The wording keeps to
// the printable ASCII characters, the only ones the demo fonts draw (accents are left off,
// German umlauts written out), and is short enough for the lines that print it on 320x240 and
// 640x480 screens. A number nothing asks for keeps the stand-in "Game text n".
#pragma once

#include <span>
#include <string>
#include <vector>

#include "tools/datakit/install.h" // kLanguageCount

namespace datakit
{

struct GameText
{
    int id;
    const char* words[kLanguageCount]; // in the game's language order
};

// The string numbers the game asks for, grouped by where they are shown; each number once.
std::span<const GameText> GameTexts();

// The game's kGameStrings strings in language `language` (0 English ... 4 Italian).
std::vector<std::string> GameLanguageTexts(int language);

} // namespace datakit
