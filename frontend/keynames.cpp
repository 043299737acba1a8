/*
 * Builds one table of 258 name pointers for each of five languages, all at compile time, and looks
 * names up in them. MakeNamePool writes the generated names into kPool: the ZZ placeholders,
 * one-character strings, function keys and number-pad digits. MakeEnglish points each key at a
 * literal or a pool entry. MakeTable copies the English table and overwrites the keys in
 * kDifferences with that language's column. KeyNames_Get only range-checks and indexes the
 * finished tables, so nothing is built or allocated at run time.
 */
#include "frontend/keynames.h"

#include <array>

namespace
{

// Keys 0 to 256 get a name. Key 257 is never assigned, so it keeps the null pointer that
// value-initialisation of the table gives it, and KeyNames_Get returns nullptr for it.
constexpr int kKeyCount = 258; // the last entry has no name
constexpr int kLanguageCount = 5;

using KeyTable = std::array<const char*, kKeyCount>;

// The names that run in sequences, made once so the tables can point into them.
struct NamePool
{
    // Each row is sized for its longest name plus the terminator ("ZZ159" and "NUM 9" are five
    // characters, "F12" three). The one-character rows take their second byte from the zero fill,
    // so character row 0 is an empty string.
    char aaPlaceholder[160][6]; // "ZZ0".."ZZ159"
    char aaCharacter[128][2];   // one-character names, by character
    char aaFunction[13][4];     // "F1".."F12" (0 unused)
    char aaNumberPad[10][6];    // "NUM 0".."NUM 9"
};

// Writes n in decimal with no leading zeros, then a terminator, so n must be 0 to 999. For 42: n
// >= 10 writes '4' (42 / 10 % 10), then '2', then the end.
constexpr void WriteNumber(char* p, int n)
{
    if (n >= 100)
        *p++ = static_cast<char>('0' + n / 100);
    if (n >= 10)
        *p++ = static_cast<char>('0' + n / 10 % 10);
    *p++ = static_cast<char>('0' + n % 10);
    *p = '\0';
}

constexpr NamePool MakeNamePool()
{
    NamePool pool{};
    for (int n = 0; n < 160; ++n)
    {
        pool.aaPlaceholder[n][0] = 'Z';
        pool.aaPlaceholder[n][1] = 'Z';
        WriteNumber(pool.aaPlaceholder[n] + 2, n);
    }
    for (int c = 0; c < 128; ++c)
        pool.aaCharacter[c][0] = static_cast<char>(c);
    for (int n = 1; n <= 12; ++n)
    {
        pool.aaFunction[n][0] = 'F';
        WriteNumber(pool.aaFunction[n] + 1, n);
    }
    for (int n = 0; n < 10; ++n)
    {
        const char prefix[] = "NUM ";
        for (int i = 0; i < 4; ++i)
            pool.aaNumberPad[n][i] = prefix[i];
        WriteNumber(pool.aaNumberPad[n] + 4, n);
    }
    return pool;
}

constexpr NamePool kPool = MakeNamePool();

constexpr KeyTable MakeEnglish()
{
    KeyTable t{};
    // Keys first..last named "ZZn" from n on.
    auto placeholders = [&t](int first, int last, int n)
    {
        // n advances with each key, so placeholders(1, 7, 2) names keys 1 to 7 "ZZ2" to "ZZ8".
        for (int key = first; key <= last; ++key)
            t[key] = kPool.aaPlaceholder[n++];
    };
    // Keys named by the character of their own code.
    auto characters = [&t](int first, int last)
    {
        for (int key = first; key <= last; ++key)
            t[key] = kPool.aaCharacter[key];
    };
    t[0] = "NUM 5";
    placeholders(1, 7, 2);
    t[8] = "BACKSP";
    t[9] = "TAB";
    placeholders(10, 12, 9);
    t[13] = "RETURN";
    placeholders(14, 15, 13);
    t[16] = "SHIFT";
    t[17] = "CTRL";
    t[18] = "ALT";
    placeholders(19, 19, 15);
    t[20] = "CAPS";
    placeholders(21, 26, 16);
    t[27] = "ESC";
    placeholders(28, 31, 23);
    t[32] = "SPACE";
    t[33] = "PG UP";
    t[34] = "PG DOWN";
    t[35] = "END";
    t[36] = "HOME";
    t[37] = "LEFT";
    t[38] = "UP";
    t[39] = "RIGHT";
    t[40] = "DOWN";
    placeholders(41, 43, 27);
    t[44] = "PRTSCRN";
    t[45] = "INSERT";
    t[46] = "DELETE";
    t[47] = "PG UP";
    characters('0', 'Z'); // digits, ":;<=>?@" and letters
    t[91] = "RIGHT WIN";
    t[92] = "LEFT WIN";
    t[93] = "MENU";
    characters('^', '_');
    for (int n = 0; n < 10; ++n)
        t[96 + n] = kPool.aaNumberPad[n];
    t[106] = "NUM *";
    t[107] = "NUM +";
    t[108] = "NUM 5";
    t[109] = "NUM -";
    t[110] = "NUM . ";
    t[111] = "NUM /";
    for (int n = 1; n <= 12; ++n)
        t[111 + n] = kPool.aaFunction[n];
    placeholders(124, 143, 31);
    t[144] = "NUMLOCK";
    t[145] = "SCRLLOCK";
    placeholders(146, 185, 51);
    t[186] = ";";
    t[187] = "=";
    placeholders(188, 188, 92);
    t[189] = "-";
    placeholders(190, 190, 94);
    t[191] = "??";
    t[192] = "'";
    placeholders(193, 195, 97);
    placeholders(196, 196, 90);
    placeholders(197, 218, 100);
    t[219] = "[";
    placeholders(220, 220, 123);
    t[221] = "]";
    t[222] = "#";
    t[223] = "`";
    // Keys 224 to 256 take ZZ127 to ZZ159, which ends on the pool's last placeholder row.
    placeholders(224, 256, 127);
    return t;
}

// Where a language's names differ from English's.
struct Difference
{
    int nKey;
    const char* apszName[kLanguageCount - 1]; // French, German, Spanish, Italian
};

// Letters beyond ASCII are Windows-1252 bytes: \xE1 a acute, \xD9 U grave, \xDC U diaeresis,
// \xDA U acute.
// clang-format off
constexpr Difference kDifferences[] = {
    {33,  {"PG SUIV.",    "BILD OBEN",  "RE P\xE1" "G",  "PAG SU"}},
    {34,  {"PG PREC.",    "BILD UNTEN", "AV P\xE1" "G",  "PAG GI\xD9"}},
    {35,  {"FIN",         "ENDE",       "FIN",           "FINE"}},
    {36,  {"HOME",        "POS 1",      "INICIO",        "HOME"}},
    {37,  {"GAUCHE",      "LINKS",      "IZDA.",         "SINISTRA"}},
    {38,  {"HAUT",        "OBEN",       "ARRIBA",        "SU"}},
    {39,  {"DROITE",      "RECHTS",     "DCHA.",         "DESTRA"}},
    {40,  {"BAS",         "UNTEN",      "ABAJO",         "GI\xD9"}},
    {44,  {"IMPR ECRAN",  "DRUCK",      "IMPR PANT",     "STAMP"}},
    {45,  {"INSER",       "EINFG",      "INSERT",        "INS"}},
    {46,  {"SUPPR",       "ENTF",       "SUPR",          "CANC"}},
    {47,  {"PG SUIV.",    "BILD OBEN",  "RE P\xE1" "G",  "PAG SU"}},
    {91,  {"WIN DROIT",   "WIN RECHTS", "WIN DCHA.",     "WIN DESTRO"}},
    {92,  {"WIN GAUCHE",  "WIN LINKS",  "WIN IZDA.",     "WIN SINISTRO"}},
    {93,  {"MENU",        "MEN\xDC",    "MEN\xDA",       "MENU"}},
    {144, {"VERR NUM",    "NUMLOCK",    "BLOQ NUM",      "BLOC NUM"}},
    {145, {"ARRET DEFIL", "ROLLEN",     "BLOQ DESPL",    "BLOC SCORR"}},
    {191, {"ZZ95",        "ZZ95",       "ZZ95",          "ZZ95"}},
};
// clang-format on

constexpr KeyTable MakeTable(int nLanguage)
{
    // Every language starts from the full English table, so only the keys in kDifferences change.
    // nLanguage 2 takes the second column of apszName, for example.
    KeyTable t = MakeEnglish();
    if (nLanguage > 0)
        for (const Difference& d : kDifferences)
            t[d.nKey] = d.apszName[nLanguage - 1];
    return t;
}

// Index 0 is English; the rest follow the column order of Difference::apszName.
constexpr std::array<KeyTable, kLanguageCount> kTables = {MakeTable(0), MakeTable(1), MakeTable(2),
                                                          MakeTable(3), MakeTable(4)};

} // namespace

const char* KeyNames_Get(int nLanguage, int nKey)
{
    // A key outside 0 to 257 is refused before any table is touched. A bad language only falls
    // back to English.
    if (nKey < 0 || nKey >= kKeyCount)
        return nullptr;
    if (nLanguage < 0 || nLanguage >= kLanguageCount)
        nLanguage = 0;
    return kTables[nLanguage][nKey];
}
