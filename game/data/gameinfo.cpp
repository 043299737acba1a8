/*
 * Owns the front end's settings image GAME_INFO, with the game data record inside it, and the
 * pointers pGameInfo and gpGame_Data that the rest of the program reads through.
 * GameInfo_Initialise points gpGame_Data at the image's record; when the magic, size or key check
 * fails, it fills the whole image with defaults and copies it into the record.
 * GameInfo_CheckFields repairs a loaded image: it clamps the bit fields of gaGameInfoFields, the
 * school lesson, the local players' names and controls and the saved controller settings,
 * terminates every stored name, and logs and returns how many values it changed. Stage names and
 * the stage record lookup sit alongside.
 */
#include "game/data/gameinfo.h"

#include <cstring>

#include "engine/common/dk_rand.h"
#include "engine/common/dk_text.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/dk_qtime.h"
#include "engine/pc/core/main.h"
#include "engine/pc/input/dk_input.h"
#include "game/data/config.h"
#include "game/data/handover.h"

std::atomic<int32_t> gboFrontendActive{1};
std::atomic<int32_t> gboGoIntoGame{0};
std::atomic<int32_t> gboFrontendNeedsInit{1};
std::atomic<int32_t> gboRallySchool{0};

// The rally school's bytes of the record: its lesson and the furthest lesson opened.
#define SCHOOL_SELECTION (1492 + 1728)
// 1728 and 1729 are the record's own offsets of GD_SCHOOL_SELECTION and GD_SCHOOL_PROGRESS; adding
// 1492 makes them offsets from GAME_INFO's start, the base that CheckSchool and the field table
// use.
#define SCHOOL_PROGRESS (1492 + 1729)

namespace
{

// The image that pGameInfo and gpGame_Data point into until GameInfo_Initialise or a test hook
// moves them; GameInfo_ResetForTests zeroes it.
GAME_INFO gGameInfo;

// The processor clock above which the animated screen wipes are on by default.
constexpr uint32_t kFastClockHz = 198000000;
// The language text of the default player name ("PLAYER").
constexpr int kPlayerText = 95;
// The stage counts: six, seven for the four countries of the rally index table, four for the
// last two.
constexpr int kRallyIndexCountries[4] = {1, 3, 5, 7};

// One single-bit function code per control, in control order; CheckPlayer and
// CheckControllerSettings restore these when a stored code is not a single bit.
constexpr uint16_t kFunctionBits[PLAYER_CONTROLS] = {0x1, 0x2, 0x4, 0x8, 0x100, 0x200, 0x80, 0x40};
// Set-up items: the cost in minutes of a change at the service and the first choice.
constexpr uint8_t kSetupCosts[SETUP_ITEMS] = {3, 15, 10, 12, 20};
constexpr uint8_t kSetupChoices[SETUP_ITEMS] = {0, 1, 1, 1, 2};

// Nine countries of six stages each, indexed [country][stage] by Frontend_GetStageName.
constexpr const char* kStageNames[9][6] = {
    {"WELLSFORD", "OKAHU", "MAKARU", "GLENBROOK", "THAMES", "WAIHL"},
    {"STANOS", "STAGIRA", "EMBESOS", "KARIANI", "AVLI", "KRINIDES"},
    {"CHAROLS", "PRADELLE", "SERRES", "SISTERON", "RIEZ", "BROVES"},
    {"BROOMEHILL", "CORRIGIN", "DONNYBROOK", "WONGAN HILLS", "BLUFF KNOLL", "MOORA"},
    {"FILIPSTAD", "LILIJENDAL", "VANSBRO", "BORLANGE", "LUDVIK", "ROCKESHOLM"},
    {"NONZA", "LURI", "CAMPITELLO", "SERMANO", "EVISA", "AJACCIO"},
    {"GEBANG", "BOHOROK", "PRAPAT", "PORSEA", "SUKAJADI", "TANJUNGBALAI"},
    {"NEW CASTLETON", "KIELDER WATERS", "BARNINGHAM", "GREENHOW HILL", "F. OF BOWLAND",
     "DOLGELLAU"},
    {"TIPTON", "6,000FT", "RETSIL CLUSTER", "C. LONDON", "-----", "-----"},
};

// Clears all PLAYER_NAME_SIZE bytes, then copies at most PLAYER_NAME_SIZE - 1 of them, so the name
// always ends in a NUL; with the 12-byte field, a 20-character text keeps its first 11.
void SetName(char* pszName, const char* pszText)
{
    std::memset(pszName, 0, PLAYER_NAME_SIZE);
    std::memcpy(pszName, pszText, strnlen(pszText, PLAYER_NAME_SIZE - 1));
}

// A local player's name on a first run: the computer's name for player 1, else the language's
// "Player" and the player's number.
void DefaultPlayerName(char* pszName, int nPlayer)
{
    char szComputer[255];
    // dwSize carries the buffer's size in. A failed lookup for player 0 falls back to the text and
    // number that every other player gets, so player index 1 gets the text followed by 2.
    DWORD dwSize = sizeof szComputer;
    if (nPlayer == 0 && DkGetComputerName(szComputer, &dwSize))
        SetName(pszName, szComputer);
    else
        SetName(pszName, DkFormatString("%s %d", DkGetText(kPlayerText), nPlayer + 1));
}

void SetDefaultPlayer(PlayerInfo& player, int nPlayer)
{
    // Bytes 64 to 67 are not the front end's and bits 0, 1 and 7 of byte 139 are kept.
    const uint8_t uKeptFlags = player.uFlags & 0x83;
    uint8_t aSpare64[4];
    std::memcpy(aSpare64, player.aSpare64, sizeof aSpare64);
    // The memset clears everything else, so the kept spare bytes and flag bits are saved first and
    // put back after it.
    std::memset(&player, 0, sizeof player);
    std::memcpy(player.aSpare64, aSpare64, sizeof aSpare64);
    player.uFlags = uKeptFlags;

    DefaultPlayerName(player.szName, nPlayer);

    // Each player starts on the controller of its own number, kind 1 (the keyboard), with keys
    // asked of DkGetKeyboardKey for each function bit.
    GameInfo_Put16(player.aController, static_cast<uint16_t>(nPlayer));
    GameInfo_Put32(player.aControllerType, 1);
    for (int k = 0; k < PLAYER_CONTROLS; ++k)
    {
        GameInfo_Put16(player.aFunctionBits[k], kFunctionBits[k]);
        GameInfo_Put32(player.aKeys[k],
                       static_cast<uint32_t>(DkGetKeyboardKey(kFunctionBits[k], nPlayer)));
    }
    for (int i = 0; i < SETUP_ITEMS; ++i)
    {
        player.aSetup[i][0] = kSetupCosts[i];
        player.aSetup[i][1] = kSetupChoices[i];
    }
    // Every repair part starts as 0, 100, 100.
    for (auto& part : player.aRepair)
    {
        part[0] = 0;
        part[1] = 100;
        part[2] = 100;
    }
}

void SetDefaults(GAME_INFO* pInfo)
{
    DkLog(DkFormatString("GAME_INFO is using %d bytes", GAME_INFO_SIZE));
    GameInfo_Put32(pInfo->aMagic, GAME_INFO_MAGIC);
    GameInfo_Put32(pInfo->aSize, GAME_INFO_SIZE);
    // Three DkRand values are spread 10 bits apart and the bits of 0xAA000000 forced on;
    // GameInfo_IsValid accepts the image only while aCheck stays the complement of this key.
    const uint32_t r1 = static_cast<uint32_t>(DkRand());
    const uint32_t r2 = static_cast<uint32_t>(DkRand());
    const uint32_t r3 = static_cast<uint32_t>(DkRand());
    const uint32_t uKey = ((r1 << 20) ^ (r2 << 10) ^ r3) | 0xAA000000u;
    GameInfo_Put32(pInfo->aKey, uKey);
    GameInfo_Put32(pInfo->aCheck, ~uKey);

    // The record is zeroed before the image's own fields are set; it is filled from them only at
    // the end.
    GameData_Clear(&pInfo->Game);

    const int nLanguage = DkRegGetLanguage();
    // 0x28 sets bits 3 and 5 above the language number.
    pInfo->Options.uLanguage = static_cast<uint8_t>(nLanguage | 0x28);

    pInfo->uSessionFlags &= ~1u;
    for (auto& word : pInfo->aCountryWords)
        word[0] = 0;
    pInfo->Options.uRecordsSet = 0;
    std::memset(pInfo->Options.aCode, 0, sizeof pInfo->Options.aCode);
    pInfo->Options.uMainItem = 0;
    std::memset(pInfo->aEntryCode, 0, sizeof pInfo->aEntryCode);
    pInfo->uProgress = 0x11;
    std::memset(pInfo->aUnlockBits, 0, sizeof pInfo->aUnlockBits);

    GameOptions& options = pInfo->Options;
    options.uLevel = 0x85;
    options.uCarVolume = 3;
    options.uEffectsVolume = 3;
    options.uMusicVolume = 3;
    options.uGraphicsBits = 0x04 | 0x10 | GRAPHICS_WEATHER | GRAPHICS_3D_BITMAPS;
    // Animated wipes are on only when the measured clock exceeds 198 MHz.
    if (DkMeasureCpuClock() > kFastClockHz)
        options.uGraphicsBits |= GRAPHICS_WIPES;
    options.uDisplayDevice = 0;
    options.uHardwareType = static_cast<uint8_t>(DkRegGetHardware());
    options.uScreenSize = 2;
    options.uDisplayItem = 1;
    options.uObjectPriority = 3;
    options.uDetail13 = 2;
    options.uDetail14 = 2;
    options.uCarResolution = 1;
    std::memset(options.aOptimisedMode, 0, sizeof options.aOptimisedMode);

    // Byte 1 of each country word is its stage count: 7 for countries 1, 3, 5 and 7, 4 from
    // country 8 on, and 6 otherwise.
    for (int c = 0; c < COUNTRY_WORDS; ++c)
        pInfo->aCountryWords[c][1] = static_cast<uint8_t>(GameInfo_DefaultStageCount(c));

    for (int p = 0; p < LOCAL_PLAYERS; ++p)
        SetDefaultPlayer(pInfo->aPlayers[p], p);

    for (auto& settings : pInfo->aControllers)
        GameInfo_Put32(settings.aBytes + 4, 0xFFFFFFFFu);

    for (auto& remote : pInfo->Network.aRemote)
    {
        remote.szName[0] = '\0';
        std::memset(remote.aPlayerId, 0, 16);
    }

    Records_SetDefaults(pInfo);

    DkLog("Ensure that the in game data is initialised: pGameInfo, gpGame_Data "
          "(gpdk_shared_data)");
    // Runs last, after every default above and Records_SetDefaults, so the game data record
    // receives the finished settings.
    CopyFrontendDataToGameData(pInfo, &pInfo->Game);
}

// Every field of the table lies within one byte of the record.
uint8_t FieldMask(const GameInfoField& field)
{
    // With 2 bits at shift 3, the mask is 0x18.
    return static_cast<uint8_t>(((1u << field.nBits) - 1) << field.nShift);
}

int ReadField(const uint8_t* pBase, const GameInfoField& field)
{
    // The difficulty field (byte 32, shift 3, 2 bits) of a byte 0x2A reads (0x2A & 0x18) >> 3 = 1.
    return (pBase[field.nOffset] & FieldMask(field)) >> field.nShift;
}

void WriteField(uint8_t* pBase, const GameInfoField& field, int nValue)
{
    uint8_t& uByte = pBase[field.nOffset];
    // The value is shifted and masked, so bits beyond the field's width are dropped: 5 written to
    // the 2-bit difficulty field stores 1, and the byte's other bits stay.
    uByte = static_cast<uint8_t>((uByte & ~FieldMask(field)) |
                                 ((nValue << field.nShift) & FieldMask(field)));
}

int FieldDefault(const GameInfoField& field, int nIndex)
{
    // Registry values outside the field's range fall to 0, a stage count takes its country's
    // count, and any other nDefault is itself the value.
    switch (field.nDefault)
    {
        case FIELD_DEFAULT_LANGUAGE:
        {
            const int nLanguage = DkRegGetLanguage();
            return nLanguage >= 0 && nLanguage <= 4 ? nLanguage : 0;
        }
        case FIELD_DEFAULT_HARDWARE:
        {
            const int nHardware = DkRegGetHardware();
            return nHardware >= 0 && nHardware <= 7 ? nHardware : 0;
        }
        case FIELD_DEFAULT_STAGE_COUNT:
            return GameInfo_DefaultStageCount(nIndex);
        default:
            return field.nDefault;
    }
}

// The kinds a controller record can have: none, a digital joypad, a keyboard, analogue.
bool IsControllerKind(int32_t nKind)
{
    // 3 and every other value are refused.
    return nKind == -1 || nKind == 0 || nKind == 1 || nKind == 2 || nKind == 4;
}

bool IsFunctionBit(uint32_t uBits)
{
    // Exactly one bit set, no higher than bit 15: 0x100 passes, while 0x180 and 0 fail.
    return uBits != 0 && uBits <= 0x8000 && (uBits & (uBits - 1)) == 0;
}

void Terminate(char* pszText, size_t uSize)
{
    // Forces the last byte of a fixed field to NUL, so later string calls stop inside it; uSize
    // must be at least 1.
    pszText[uSize - 1] = '\0';
}

// A local player's name and initials: a name that holds a character the game never writes
// takes the player's default name, such initials are cleared. The count of those changed.
int CheckPlayerNames(PlayerInfo& player, int nPlayer)
{
    int nChanged = 0;
    // Terminated first because GameInfo_IsGameName and strcmp read up to a NUL.
    Terminate(player.szName, sizeof player.szName);
    Terminate(player.szInitials, sizeof player.szInitials);
    if (!GameInfo_IsGameName(player.szName))
    {
        // A default name is the game's own, whatever it holds.
        char szDefault[PLAYER_NAME_SIZE];
        DefaultPlayerName(szDefault, nPlayer);
        // A stored name that already equals the default is neither rewritten nor counted, so it
        // does not count as a change on every load.
        if (std::strcmp(szDefault, player.szName) != 0)
        {
            SetName(player.szName, szDefault);
            ++nChanged;
        }
    }
    if (!GameInfo_IsGameName(player.szInitials))
    {
        // Bad initials are cleared to all NULs rather than given a default.
        std::memset(player.szInitials, 0, sizeof player.szInitials);
        ++nChanged;
    }
    return nChanged;
}

// A local player's controls: controller number, kind, function bits and keys, car type.
int CheckPlayer(PlayerInfo& player, int nPlayer)
{
    int nChanged = 0;
    // A controller number past the saved settings returns to the player's own number.
    if (GameInfo_Get16(player.aController) >= CONTROLLER_SETTINGS)
    {
        GameInfo_Put16(player.aController, static_cast<uint16_t>(nPlayer));
        ++nChanged;
    }
    if (!IsControllerKind(static_cast<int32_t>(GameInfo_Get32(player.aControllerType))))
    {
        GameInfo_Put32(player.aControllerType, 1);
        ++nChanged;
    }
    for (int k = 0; k < PLAYER_CONTROLS; ++k)
    {
        if (!IsFunctionBit(GameInfo_Get16(player.aFunctionBits[k])))
        {
            GameInfo_Put16(player.aFunctionBits[k], kFunctionBits[k]);
            ++nChanged;
        }
        // Keys are single-byte codes; anything above 0xFF takes Controls_GetDefaultKey's key for
        // that function bit.
        if (GameInfo_Get32(player.aKeys[k]) > 0xFF)
        {
            GameInfo_Put32(player.aKeys[k], static_cast<uint32_t>(
                                                Controls_GetDefaultKey(kFunctionBits[k], nPlayer)));
            ++nChanged;
        }
    }
    // Only the low nibble is checked and cleared, so 14 and 15 become 0, while the high nibble
    // with the gearbox bit 4 is kept.
    if ((player.uCarType & 0x0F) > 13)
    {
        player.uCarType &= 0xF0;
        ++nChanged;
    }
    return nChanged;
}

// The rally school's lesson and the furthest lesson opened: a level the school does not have (it
// has three) or a lesson past its level's (level L has L + 3) is taken as level 0's first
// lesson. Either or both wrong, the load says so once.
bool SchoolLessonExists(int nLevel, int nTask)
{
    // The level has two bits, so 3 is the only level refused; level 0 offers tasks 0-2, and level
    // 2 offers tasks 0-4.
    return nLevel <= 2 && nTask < nLevel + 3;
}

bool CheckSchool(uint8_t* pBase)
{
    uint8_t& uSelection = pBase[SCHOOL_SELECTION];
    uint8_t& uProgress = pBase[SCHOOL_PROGRESS];
    bool boChanged = false;
    // A selection of 0xB9 has level 3 and task 5, which is refused; & 0x07 clears both and keeps
    // the page, giving 0x01.
    if (!SchoolLessonExists((uSelection >> 3) & 3, uSelection >> 5))
    {
        uSelection &= 0x07;
        boChanged = true;
    }
    if (!SchoolLessonExists(uProgress & 3, (uProgress >> 2) & 7))
    {
        // Clears the open level (bits 0-1) and task (bits 2-4), leaving bits 5-7 as they were.
        uProgress &= static_cast<uint8_t>(~0x1F);
        boChanged = true;
    }
    if (boChanged)
        DkLog("Configuration: the rally school's lesson was out of range; level 0's first "
              "lesson is taken");
    return boChanged;
}

// A controller's saved settings: the number, kind and keys of PlayerInfo bytes 16 to 99.
int CheckControllerSettings(ControllerSettings& settings, int nIndex)
{
    int nChanged = 0;
    uint8_t* p = settings.aBytes;
    // Offsets are PlayerInfo's less 16: the number at 2 (18), the kind at 4 (20), function bits
    // from 32 (48) and keys from 52 (68).
    if (GameInfo_Get16(p + 2) >= CONTROLLER_SETTINGS)
    {
        GameInfo_Put16(p + 2, static_cast<uint16_t>(nIndex));
        ++nChanged;
    }
    if (!IsControllerKind(static_cast<int32_t>(GameInfo_Get32(p + 4))))
    {
        // Unlike a local player's, a bad kind here becomes -1 (no controller), and a bad key
        // becomes 0.
        GameInfo_Put32(p + 4, 0xFFFFFFFFu);
        ++nChanged;
    }
    for (int k = 0; k < PLAYER_CONTROLS; ++k)
    {
        // Settings never set hold no function bits at all: that is no fault.
        const uint16_t uBits = GameInfo_Get16(p + 32 + 2 * k);
        if (uBits != 0 && !IsFunctionBit(uBits))
        {
            GameInfo_Put16(p + 32 + 2 * k, kFunctionBits[k]);
            ++nChanged;
        }
        if (GameInfo_Get32(p + 52 + 4 * k) > 0xFF)
        {
            GameInfo_Put32(p + 52 + 4 * k, 0);
            ++nChanged;
        }
    }
    return nChanged;
}

} // namespace

// Both start on the static image; GameInfo_Initialise moves gpGame_Data onto the record of the
// image it is given.
GAME_INFO* pGameInfo = &gGameInfo;
GameData* gpGame_Data = &gGameInfo.Game;

uint8_t* GameInfo_Bytes(void)
{
    return reinterpret_cast<uint8_t*>(pGameInfo);
}

uint8_t GameInfo_GetByte(int nOffset)
{
    if (nOffset < 0 || nOffset >= GAME_INFO_SIZE)
        return 0;
    return GameInfo_Bytes()[nOffset];
}

// Each entry holds a name, a byte offset from GAME_INFO's start, a shift, a width, a min, a max
// and a default (a value or a FIELD_DEFAULT_ choice). The ten stage counts sit on the odd bytes
// 365 to 383, one per country, and must stay 1 to 7.
constexpr GameInfoField gaGameInfoFields[] = {
    {"car volume", 13, 0, 7, 0, 5, 3},
    {"effects volume", 14, 0, 7, 0, 5, 3},
    {"music volume", 15, 0, 7, 0, 5, 3},
    {"display device", 17, 0, 8, 0, 2, 0},
    {"hardware type", 18, 0, 8, 0, 7, FIELD_DEFAULT_HARDWARE},
    {"screen size", 19, 0, 8, 0, 3, 2},
    {"object detail", 21, 0, 8, 0, 3, 3},
    {"car detail", 24, 0, 8, 0, 2, 1},
    {"language", 32, 0, 3, 0, 4, FIELD_DEFAULT_LANGUAGE},
    {"difficulty", 32, 3, 2, 0, 2, 1},
    {"main item", 36, 0, 8, 0, 6, 0},
    {"countries opened halfway", 42, 0, 4, 0, 8, 1},
    {"countries opened", 42, 4, 4, 0, 8, 1},
    {"mode", 384, 0, 2, 0, 2, 0},
    // The time trial's set-up stores 9 for the secret stages: a country word of its own.
    {"country", 385, 0, 4, 0, COUNTRY_WORDS - 1, 0},
    {"stage", 385, 4, 4, 0, STAGES_PER_COUNTRY - 1, 0},
    {"players", 386, 0, 3, 0, 5, 0},
    {"stage count 0", 365, 0, 4, 1, 7, FIELD_DEFAULT_STAGE_COUNT},
    {"stage count 1", 367, 0, 4, 1, 7, FIELD_DEFAULT_STAGE_COUNT},
    {"stage count 2", 369, 0, 4, 1, 7, FIELD_DEFAULT_STAGE_COUNT},
    {"stage count 3", 371, 0, 4, 1, 7, FIELD_DEFAULT_STAGE_COUNT},
    {"stage count 4", 373, 0, 4, 1, 7, FIELD_DEFAULT_STAGE_COUNT},
    {"stage count 5", 375, 0, 4, 1, 7, FIELD_DEFAULT_STAGE_COUNT},
    {"stage count 6", 377, 0, 4, 1, 7, FIELD_DEFAULT_STAGE_COUNT},
    {"stage count 7", 379, 0, 4, 1, 7, FIELD_DEFAULT_STAGE_COUNT},
    {"stage count 8", 381, 0, 4, 1, 7, FIELD_DEFAULT_STAGE_COUNT},
    {"stage count 9", 383, 0, 4, 1, 7, FIELD_DEFAULT_STAGE_COUNT},
    {"school page", SCHOOL_SELECTION, 0, 3, 0, 2, 0},
};
const int gnGameInfoFields = static_cast<int>(sizeof gaGameInfoFields / sizeof gaGameInfoFields[0]);
// Checked at compile time because FieldMask, ReadField and WriteField touch a single byte.
static_assert(
    []
    {
        for (const GameInfoField& field : gaGameInfoFields)
            if (field.nShift + field.nBits > 8)
                return false;
        return true;
    }(),
    "every field lies within one byte");

int GameInfo_DefaultStageCount(int nCountry)
{
    // Country 8 and above have 4 stages, countries 1, 3, 5 and 7 have 7, and every other country,
    // negatives included, has 6.
    if (nCountry >= 8)
        return 4;
    for (int nIndexed : kRallyIndexCountries)
        if (nIndexed == nCountry)
            return 7;
    return 6;
}

int GameInfo_CheckFields(GAME_INFO* pInfo)
{
    uint8_t* pBase = reinterpret_cast<uint8_t*>(pInfo);
    int nChanged = 0;
    for (int i = 0; i < gnGameInfoFields; ++i)
    {
        const GameInfoField& field = gaGameInfoFields[i];
        const int nValue = ReadField(pBase, field);
        if (nValue < field.nMin || nValue > field.nMax)
        {
            // Stage counts are the only fields with an index: the country.
            WriteField(pBase, field, FieldDefault(field, (field.nOffset - 365) / 2));
            ++nChanged;
        }
    }
    const int nSchool = CheckSchool(pBase) ? 1 : 0;
    int nNames = 0;
    for (int p = 0; p < LOCAL_PLAYERS; ++p)
    {
        nNames += CheckPlayerNames(pInfo->aPlayers[p], p);
        nChanged += CheckPlayer(pInfo->aPlayers[p], p);
    }
    for (int i = 0; i < CONTROLLER_SETTINGS; ++i)
        nChanged += CheckControllerSettings(pInfo->aControllers[i], i);
    // Remote records and every records table only have their names terminated here;
    // Records_CheckHolders then reports how many tables it gave their defaults.
    for (auto& remote : pInfo->Network.aRemote)
    {
        Terminate(remote.szName, sizeof remote.szName);
        Terminate(remote.szInitials, sizeof remote.szInitials);
    }
    for (auto& table : pInfo->aChampionship)
        for (auto& entry : table)
            Terminate(entry.szHolder, sizeof entry.szHolder);
    for (auto& table : pInfo->aRally)
        for (auto& entry : table)
            Terminate(entry.szHolder, sizeof entry.szHolder);
    for (auto& country : pInfo->aStages)
        for (auto& entry : country)
            Terminate(entry.szHolder, sizeof entry.szHolder);
    for (auto& entry : pInfo->aSecretStages)
        Terminate(entry.szHolder, sizeof entry.szHolder);
    const int nTables = Records_CheckHolders(pInfo);
    if (nChanged > 0)
        DkLog(DkFormatString("Configuration: %d settings out of range were given their defaults",
                             nChanged));
    if (nNames > 0)
        DkLog(DkFormatString("Configuration: %d names holding characters the game never writes "
                             "were given their defaults",
                             nNames));
    if (nTables > 0)
        DkLog(DkFormatString("Configuration: %d records tables holding names the game never "
                             "writes were given their defaults",
                             nTables));
    // The log lines report the groups apart, but the return sums all four, school included; 0
    // means the image was left as loaded.
    return nChanged + nSchool + nNames + nTables;
}

BOOL GameInfo_IsGameName(const char* pszName)
{
    // Accepts letters, digits, space, '.', '-' and '_', and an empty name passes; the text must be
    // terminated.
    for (const char* p = pszName; *p != '\0'; ++p)
    {
        const char c = *p;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == ' ' || c == '.' || c == '-' || c == '_'))
            return FALSE;
    }
    return TRUE;
}

BOOL GameInfo_IsValid(const GAME_INFO* pInfo)
{
    // The check word must be the bitwise complement of the key, as SetDefaults writes them.
    return GameInfo_Get32(pInfo->aMagic) == GAME_INFO_MAGIC &&
                   GameInfo_Get32(pInfo->aSize) == GAME_INFO_SIZE &&
                   GameInfo_Get32(pInfo->aCheck) == ~GameInfo_Get32(pInfo->aKey)
               ? TRUE
               : FALSE;
}

int GameInfo_Initialise(GAME_INFO* pInfo)
{
    // Set before the check, so SetDefaults and every GameData_ reader work on this image's record;
    // the result is always 1.
    gpGame_Data = &pInfo->Game;
    if (!GameInfo_IsValid(pInfo))
        SetDefaults(pInfo);
    return 1;
}

void GameData_Clear(GameData* pData)
{
    DkLog(DkFormatString("In game data is using %d bytes", DK_GAME_DATA_SIZE));
    std::memset(pData, 0, sizeof *pData);
}

const char* Frontend_GetStageName(int nCountry, int nStage)
{
    // During the rally school, every country and stage, even one out of range, gives the one
    // school name.
    if (gboRallySchool)
        return "SCOTLAND";
    if (nCountry < 0 || nCountry > 8 || nStage < 0 || nStage > 5)
        return nullptr;
    return kStageNames[nCountry][nStage];
}

StageRecord* Records_GetStageEntry(int nCountry, int nStage)
{
    if (nStage < 0 || nStage >= STAGES_PER_COUNTRY)
        return nullptr;
    // The secret set is the records' tenth row: a secret stage in the game, country 9 in the
    // menus.
    if ((gpGame_Data->uGameType & 0x40) || nCountry == STAGE_COUNTRIES)
        return &pGameInfo->aSecretStages[nStage];
    if (nCountry < 0 || nCountry >= STAGE_COUNTRIES)
        return nullptr;
    return &pGameInfo->aStages[nCountry][nStage];
}

void GameInfo_ResetForTests(void)
{
    // Zeroes the whole image and puts both pointers and the rally-school flag back to their
    // starting state.
    std::memset(&gGameInfo, 0, sizeof gGameInfo);
    pGameInfo = &gGameInfo;
    gpGame_Data = &gGameInfo.Game;
    gboRallySchool = 0;
}

void GameData_UseRecordForTests(void* pBytes)
{
    // NULL puts gpGame_Data back on the image's own record.
    gpGame_Data = pBytes != nullptr ? static_cast<GameData*>(pBytes) : &pGameInfo->Game;
}
