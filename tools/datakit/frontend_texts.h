// The front end's language texts ("language\<language>.txt" under the front end's disc root):
// every string number the menus print, with its wording in the five languages. As with the
// game's texts the wording keeps to the printable ASCII characters the demo fonts draw (accents
// left off, German umlauts written out, no '_', which the printer shows as a space) and is short
// enough for a line of the 640x480 menus; an info panel's body breaks its lines at '^'. A number
// nothing asks for keeps the stand-in "Menu text n".
#pragma once

#include <span>
#include <string>
#include <vector>

#include "tools/datakit/install.h" // kLanguageCount, kFrontEndStrings

namespace datakit
{

struct FrontEndText
{
    int id;
    const char* words[kLanguageCount]; // in the game's language order
};

// The string numbers the menus ask for, grouped by the menu that shows them; each number once.
std::span<const FrontEndText> FrontEndTexts();

// The front end's kFrontEndStrings strings in language `language` (0 English ... 4 Italian).
std::vector<std::string> FrontEndLanguageTexts(int language);

} // namespace datakit
