// The key names of the controller menus: each language's names where they differ from English,
// the shared runs, the codes and languages outside the tables, and that the menu fonts of the
// demo installation hold a glyph for every byte of every name.

#include "frontend/keynames.h"

#include <climits>
#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "engine/pc/display/dk_font.h"
#include "frontend/startup.h"
#include "tests/frontend/frontend_fixture.h"

namespace
{

constexpr int kLanguages = 5; // English, French, German, Spanish, Italian
constexpr int kNamedKeys = 257;

std::string Name(int nLanguage, int nKey)
{
    const char* psz = KeyNames_Get(nLanguage, nKey);
    return psz != nullptr ? psz : "(null)";
}

TEST(KeyNames, EachLanguageHasItsOwnNames)
{
    // clang-format off
    struct Case
    {
        int nKey;
        const char* apszName[kLanguages];
    } const cases[] = {
        {37,  {"LEFT",     "GAUCHE",      "LINKS",      "IZDA.",         "SINISTRA"}},
        {46,  {"DELETE",   "SUPPR",       "ENTF",       "SUPR",          "CANC"}},
        {144, {"NUMLOCK",  "VERR NUM",    "NUMLOCK",    "BLOQ NUM",      "BLOC NUM"}},
        {191, {"??",       "ZZ95",        "ZZ95",       "ZZ95",          "ZZ95"}},
        // Page up has two codes, both renamed.
        {33,  {"PG UP",    "PG SUIV.",    "BILD OBEN",  "RE P\xE1" "G",  "PAG SU"}},
        {47,  {"PG UP",    "PG SUIV.",    "BILD OBEN",  "RE P\xE1" "G",  "PAG SU"}},
        {34,  {"PG DOWN",  "PG PREC.",    "BILD UNTEN", "AV P\xE1" "G",  "PAG GI\xD9"}},
        {93,  {"MENU",     "MENU",        "MEN\xDC",    "MEN\xDA",       "MENU"}},
        {145, {"SCRLLOCK", "ARRET DEFIL", "ROLLEN",     "BLOQ DESPL",    "BLOC SCORR"}},
    };
    // clang-format on
    for (const Case& c : cases)
        for (int nLanguage = 0; nLanguage < kLanguages; ++nLanguage)
            EXPECT_EQ(Name(nLanguage, c.nKey), c.apszName[nLanguage])
                << "key " << c.nKey << ", language " << nLanguage;
}

// Names every language shares, the ends of each run among them.
TEST(KeyNames, SharedNamesAreTheSameInEveryLanguage)
{
    struct Case
    {
        int nKey;
        const char* pszName;
    } const cases[] = {
        {0, "NUM 5"},  {1, "ZZ2"},     {7, "ZZ8"},     {8, "BACKSP"},   {12, "ZZ11"},
        {19, "ZZ15"},  {21, "ZZ16"},   {26, "ZZ21"},   {28, "ZZ23"},    {31, "ZZ26"},
        {41, "ZZ27"},  {43, "ZZ29"},   {48, "0"},      {57, "9"},       {58, ":"},
        {64, "@"},     {65, "A"},      {90, "Z"},      {94, "^"},       {95, "_"},
        {96, "NUM 0"}, {105, "NUM 9"}, {108, "NUM 5"}, {110, "NUM . "}, {112, "F1"},
        {123, "F12"},  {124, "ZZ31"},  {143, "ZZ50"},  {146, "ZZ51"},   {185, "ZZ90"},
        {186, ";"},    {188, "ZZ92"},  {190, "ZZ94"},  {192, "'"},      {193, "ZZ97"},
        {195, "ZZ99"}, {196, "ZZ90"},  {197, "ZZ100"}, {218, "ZZ121"},  {220, "ZZ123"},
        {222, "#"},    {223, "`"},     {224, "ZZ127"}, {256, "ZZ159"},
    };
    for (const Case& c : cases)
        for (int nLanguage = 0; nLanguage < kLanguages; ++nLanguage)
            EXPECT_EQ(Name(nLanguage, c.nKey), c.pszName)
                << "key " << c.nKey << ", language " << nLanguage;
}

TEST(KeyNames, CodesOutsideTheTableHaveNoName)
{
    for (int nLanguage = -1; nLanguage <= kLanguages; ++nLanguage)
        for (int nKey : {257, -1, 258, INT_MIN, INT_MAX})
            EXPECT_EQ(KeyNames_Get(nLanguage, nKey), nullptr)
                << "key " << nKey << ", language " << nLanguage;
}

TEST(KeyNames, LanguagesOutsideTheFiveReadEnglish)
{
    for (int nLanguage : {-1, 5, 7, 255, INT_MIN, INT_MAX})
        for (int nKey = 0; nKey < kNamedKeys; ++nKey)
            ASSERT_EQ(Name(nLanguage, nKey), Name(0, nKey))
                << "key " << nKey << ", language " << nLanguage;
}

// Every byte of every name has a glyph with a width in each menu font as the front end loads it
// from the demo installation; the space is advanced over by the printer.
class KeyNamesFontTest : public FrontendTest
{
};

TEST_F(KeyNamesFontTest, EveryNamePrintsWholeInEveryMenuFont)
{
    Build();
    std::set<uint8_t> bytes;
    for (int nLanguage = 0; nLanguage < kLanguages; ++nLanguage)
        for (int nKey = 0; nKey < kNamedKeys; ++nKey)
        {
            const char* psz = KeyNames_Get(nLanguage, nKey);
            ASSERT_NE(psz, nullptr) << "key " << nKey << ", language " << nLanguage;
            for (const char* p = psz; *p != '\0'; ++p)
                bytes.insert(static_cast<uint8_t>(*p));
        }
    for (uint8_t uByte : {0xE1, 0xD9, 0xDC, 0xDA})
        EXPECT_TRUE(bytes.count(uByte)) << "no name holds byte " << int{uByte};
    bytes.erase(' ');

    for (int f = 0; f < FRONTEND_FONT_COUNT; ++f)
    {
        const DK_FONT* pFont = gapFrontendFonts[f];
        ASSERT_NE(pFont, nullptr) << gapszFrontendFontNames[f];
        for (uint8_t uByte : bytes)
        {
            const uint8_t uGlyph = pFont->auMap[uByte];
            ASSERT_NE(uGlyph, DK_FONT_NO_GLYPH)
                << gapszFrontendFontNames[f] << " has no glyph for byte " << int{uByte};
            EXPECT_GT(pFont->pGlyphs[uGlyph].rect.w, 0)
                << gapszFrontendFontNames[f] << ", byte " << int{uByte};
            const char text[2] = {static_cast<char>(uByte), '\0'};
            EXPECT_GT(DkStringLength(text, pFont), 0)
                << gapszFrontendFontNames[f] << ", byte " << int{uByte};
        }
    }
}

} // namespace
