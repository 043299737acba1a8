// The one record of everything the player chooses and the program remembers between runs
// (GAME_INFO), the part of it the game reads while it runs (GameData) and the player record
// (PlayerInfo). GAME_INFO is written to disk whole as the configuration file and PlayerInfo is
// sent whole over the network, so all three are byte images: every field is a byte or an array
// of bytes, multi-byte values are little-endian and read through the accessors below, and no
// padding can come between the fields.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/include/dk_types.h"

// Little-endian values inside the images.
inline uint16_t GameInfo_Get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GameInfo_Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void GameInfo_Put16(uint8_t* p, uint16_t uValue)
{
    p[0] = static_cast<uint8_t>(uValue);
    p[1] = static_cast<uint8_t>(uValue >> 8);
}
inline void GameInfo_Put32(uint8_t* p, uint32_t uValue)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(uValue >> (8 * i));
}

#define PLAYER_NAME_SIZE 12
#define PLAYER_CONTROLS 8
#define SETUP_ITEMS 5
#define REPAIR_PARTS 5
#define DAMAGE_PERCENTAGES 13

// The player's set-up items, in the order of their pairs in the record.
#define SETUP_TYRES 0
#define SETUP_SUSPENSION 1
#define SETUP_BRAKES 2
#define SETUP_STEERING 3
#define SETUP_GEAR_RATIO 4

struct PlayerInfo
{
    char szName[PLAYER_NAME_SIZE];             // 0: NUL-terminated, at most 11 characters
    char szInitials[4];                        // 12: three characters and a NUL
    uint8_t uControllerOptions;                // 16: bits 0-3
    uint8_t uSpare17;                          // 17
    uint8_t aController[2];                    // 18: controller number 0-17
    uint8_t aControllerType[4];                // 20: 1 keyboard, -1 none, 0/2/4 joysticks
    uint8_t aJoystick[6][4];                   // 24: the controller menus' joystick values
    uint8_t aFunctionBits[PLAYER_CONTROLS][2]; // 48
    uint8_t aSpare64[4];                       // 64
    uint8_t aKeys[PLAYER_CONTROLS][4];         // 68: a key per control, as the function bits
    uint8_t aSetup[SETUP_ITEMS][2];            // 100: bits 0-5 cost; choice bits 0-2, start 3-5
    uint8_t aRepair[REPAIR_PARTS][3];          // 110: cost, condition, condition at the start
    uint8_t aDamage[DAMAGE_PERCENTAGES];       // 125: percentages stored after a stage
    uint8_t uCarType;                          // 138: bits 0-3 car type, bit 4 the gearbox
    uint8_t uFlags;                            // 139: bits 2-6 cleared on defaults
    uint8_t aPlayerId[4];                      // 140: the player's id in the network session
    uint8_t aInGame[4];                        // 144: the slot races ("alive")
    uint8_t aJoining[4];                       // 148: joined during a stage, races from the next
    uint8_t aNetworkSpare[4];                  // 152
};

// The settings record of a menu page: the volumes, graphics, display and detail options, the
// language and difficulty. GAME_INFO 12-39 and GameData 4-31.
struct GameOptions
{
    uint8_t uLevel;            // bits 0-6 a level, bit 7 a switch; no menu edits it
    uint8_t uCarVolume;        // bits 0-6 level 0-5
    uint8_t uEffectsVolume;    // bits 0-6 level 0-5
    uint8_t uMusicVolume;      // bits 0-6 speech and music level 0-5
    uint8_t uGraphicsBits;     // see GRAPHICS_*
    uint8_t uDisplayDevice;    // 0-2
    uint8_t uHardwareType;     // 0-7
    uint8_t uScreenSize;       // 0-3: 320x240, 512x384, 640x480, 800x600
    uint8_t uDisplayItem;      // 0 gives the engine option A
    uint8_t uObjectPriority;   // object detail level 0-3
    uint8_t uDetail13;         // 0-2
    uint8_t uDetail14;         // 0-2
    uint8_t uCarResolution;    // car model detail 0-2
    uint8_t aSpare25[3];       // GAME_INFO 25 bit 0: the message roll's reward was given
    uint8_t aOptimisedMode[4]; // non-zero: the game's paced main step
    uint8_t uLanguage;         // bits 0-2 language, 3-4 difficulty, 5 chosen, 6 back to main,
                               // 7 a per-game flag
    uint8_t uRecordsSet;       // records set during the last game
    uint8_t aCode[2];          // per-game bytes of the end-of-stage code
    uint8_t uMainItem;         // last main-menu item 0-6
    uint8_t aSpare37[3];
};

#define GRAPHICS_WIPES 0x20
#define GRAPHICS_WEATHER 0x40
#define GRAPHICS_3D_BITMAPS 0x80

#define REMOTE_PLAYERS 7
#define LOCAL_PLAYERS 2

// The network block: GAME_INFO 388 and GameData 620.
struct NetworkBlock
{
    uint8_t aLinkDevice[4];
    uint8_t aWord4[4];
    PlayerInfo aRemote[REMOTE_PLAYERS];
    uint8_t uSetting;  // 1,488
    uint8_t uSendRate; // 1,489: the car states' send rate
    uint8_t aSpare[2];
};

// One entrant of the field: rally total, points per rally, driver and wins.
struct EntrantRecord
{
    uint8_t aTotal[4];  // signed hundredths; -2 out of the rally
    uint8_t aPoints[8]; // championship points, one per rally index
    uint8_t uDriver;    // bits 0-3 driver index, bit 4 a human entry
    int8_t nWins;       // the championship tie value; negative when wins do not count
    uint8_t aSpare[2];
};

#define GAME_ENTRANTS 16

struct GameData
{
    uint8_t uSessionFlags;                  // 0: bit 0 the attract demo
    uint8_t aGameBytes[3];                  // 1
    GameOptions Options;                    // 4
    uint8_t aEntryCode[2];                  // 32
    uint8_t uProgress;                      // 34: countries opened halfway (0-3), fully (4-7)
    uint8_t aOptionBits[6];                 // 35: the unlock and cheat bits the game sees
    uint8_t aSpare41[3];                    // 41
    PlayerInfo aPlayers[LOCAL_PLAYERS];     // 44
    uint8_t aCountryWord[2];                // 356: stage mask, stage count (bits 0-3)
    uint8_t uGameType;                      // 358: mode 0-1, players 2-4, second mode 5, secret 6
    uint8_t uStageCounters;                 // 359
    uint8_t uSelection;                     // 360: country 0-3, stage 4-7
    uint8_t aSpare361[3];                   // 361
    EntrantRecord aEntrants[GAME_ENTRANTS]; // 364
    NetworkBlock Network;                   // 620
    uint8_t aSchoolMarks[4];                // 1,724: eight 4-bit marks
    uint8_t uSchoolSelection;               // 1,728: page 0-2, level 3-4, task 5-7
    uint8_t uSchoolProgress;                // 1,729: level open 0-1, task open 2-4
    uint8_t aSpare1730[2];
};

// The records tables.
#define RECORD_ENTRIES 5
#define RECORD_HOLDER_SIZE 12
#define DIFFICULTIES 3
#define RALLY_COUNTRIES 8
#define STAGE_COUNTRIES 9
#define COUNTRY_WORDS 10
#define STAGES_PER_COUNTRY 7
#define STAGE_SPLITS 7
#define CONTROLLER_SETTINGS 18

struct ChampionshipRecord
{
    char szHolder[RECORD_HOLDER_SIZE];
    uint8_t uPoints; // bits 0-6 points, bit 7 set by a player
    uint8_t uTie;    // bits 0-3 tie value, bits 4-7 car type
    uint8_t uFlags;  // bit 0 gearbox, bits 1-6 check value
};

struct RallyRecord
{
    char szHolder[RECORD_HOLDER_SIZE];
    // Bits 0-18 total, 19-22 car type, 23 set by a player, 24 gearbox, 25-30 check value.
    uint8_t aValue[4];
};

struct StageRecord
{
    char szHolder[RECORD_HOLDER_SIZE];
    uint8_t aSplits[STAGE_SPLITS][2];
    uint8_t aTotal[2];
    // Bits 0-3 car type, 4 set by a player, 5 gearbox, 6-11 check value.
    uint8_t aFlags[2];
};

// A controller's settings: a copy of PlayerInfo bytes 16 to 99.
struct ControllerSettings
{
    uint8_t aBytes[84];
};

struct GAME_INFO
{
    uint8_t aMagic[4];                       // 0
    uint8_t aKey[4];                         // 4
    uint8_t uSessionFlags;                   // 8
    uint8_t aGameBytes[3];                   // 9
    GameOptions Options;                     // 12
    uint8_t aEntryCode[2];                   // 40
    uint8_t uProgress;                       // 42
    uint8_t aUnlockBits[6];                  // 43
    uint8_t aSpare49[3];                     // 49
    PlayerInfo aPlayers[LOCAL_PLAYERS];      // 52
    uint8_t aCountryWords[COUNTRY_WORDS][2]; // 364: stage mask, stage count
    uint8_t uMode;                           // 384: bits 0-1 mode, 2-7 a loaded game's progress
    uint8_t uSelection;                      // 385: country 0-3, stage 4-7
    uint8_t uPlayers;                        // 386: players 0-2, secret 3, second mode 4, school 5
    uint8_t uSpare387;                       // 387
    NetworkBlock Network;                    // 388
    GameData Game;                           // 1,492
    ChampionshipRecord aChampionship[DIFFICULTIES][RECORD_ENTRIES]; // 3,224
    uint8_t aPadding[3];                                            // 3,449
    RallyRecord aRally[RALLY_COUNTRIES][RECORD_ENTRIES];            // 3,452
    StageRecord aStages[STAGE_COUNTRIES][STAGES_PER_COUNTRY];       // 4,092
    StageRecord aSecretStages[STAGES_PER_COUNTRY];                  // 5,982
    ControllerSettings aControllers[CONTROLLER_SETTINGS];           // 6,192
    uint8_t aSize[4];                                               // 7,704
    uint8_t aCheck[4]; // 7,708: the complement of the key
};

#define GAME_INFO_SIZE 7712
// The game data record's size in bytes.
#define DK_GAME_DATA_SIZE 1732
#define PLAYER_INFO_SIZE 156
#define GAME_INFO_MAGIC 0x87651234u
// The bytes of the default records block.
#define RECORDS_OFFSET 3224
#define RECORDS_SIZE 2968

static_assert(sizeof(PlayerInfo) == PLAYER_INFO_SIZE && alignof(PlayerInfo) == 1);
static_assert(offsetof(PlayerInfo, aFunctionBits) == 48 && offsetof(PlayerInfo, aKeys) == 68 &&
              offsetof(PlayerInfo, aSetup) == 100 && offsetof(PlayerInfo, aRepair) == 110 &&
              offsetof(PlayerInfo, aDamage) == 125 && offsetof(PlayerInfo, uCarType) == 138 &&
              offsetof(PlayerInfo, aPlayerId) == 140);
static_assert(sizeof(GameOptions) == 28 && offsetof(GameOptions, uLanguage) == 20);
static_assert(sizeof(NetworkBlock) == 1104 && offsetof(NetworkBlock, uSetting) == 1100);
static_assert(sizeof(EntrantRecord) == 16);
static_assert(sizeof(GameData) == DK_GAME_DATA_SIZE);
static_assert(offsetof(GameData, Options) == 4 && offsetof(GameData, aEntryCode) == 32 &&
              offsetof(GameData, aOptionBits) == 35 && offsetof(GameData, aPlayers) == 44 &&
              offsetof(GameData, aCountryWord) == 356 && offsetof(GameData, uGameType) == 358 &&
              offsetof(GameData, aEntrants) == 364 && offsetof(GameData, Network) == 620 &&
              offsetof(GameData, aSchoolMarks) == 1724 &&
              offsetof(GameData, uSchoolSelection) == 1728);
static_assert(sizeof(ChampionshipRecord) == 15 && sizeof(RallyRecord) == 16 &&
              sizeof(StageRecord) == 30 && sizeof(ControllerSettings) == 84);
static_assert(sizeof(GAME_INFO) == GAME_INFO_SIZE);
static_assert(offsetof(GAME_INFO, Options) == 12 && offsetof(GAME_INFO, aEntryCode) == 40 &&
              offsetof(GAME_INFO, aUnlockBits) == 43 && offsetof(GAME_INFO, aPlayers) == 52 &&
              offsetof(GAME_INFO, aCountryWords) == 364 && offsetof(GAME_INFO, uMode) == 384 &&
              offsetof(GAME_INFO, Network) == 388 && offsetof(GAME_INFO, Game) == 1492 &&
              offsetof(GAME_INFO, aChampionship) == RECORDS_OFFSET &&
              offsetof(GAME_INFO, aRally) == 3452 && offsetof(GAME_INFO, aStages) == 4092 &&
              offsetof(GAME_INFO, aSecretStages) == 5982 &&
              offsetof(GAME_INFO, aControllers) == RECORDS_OFFSET + RECORDS_SIZE &&
              offsetof(GAME_INFO, aSize) == 7704 && offsetof(GAME_INFO, aCheck) == 7708);

// The record and the game's part of it. Both threads read them without a lock: the menu ticks
// and the hand-over write while no game runs.
extern GAME_INFO* pGameInfo;
extern GameData* gpGame_Data;

// The record's bytes, for the fields the menus read and copy by offset; the byte at nOffset (0
// outside the record).
uint8_t* GameInfo_Bytes(void);
uint8_t GameInfo_GetByte(int nOffset);

// The hand-over flags between the front end and the game. The front end owns the main step
// while gboFrontendActive is set; gboGoIntoGame says a game was started from the menus (the
// game clears it when it returns); gboFrontendNeedsInit asks the front end's next pass to build
// it; gboRallySchool says the rally school runs.
extern std::atomic<int32_t> gboFrontendActive;
extern std::atomic<int32_t> gboGoIntoGame;
extern std::atomic<int32_t> gboFrontendNeedsInit;
extern std::atomic<int32_t> gboRallySchool;

// The difficulty the player chose, 0 to 2 (the record may hold 3, which offers nothing).
inline int GameInfo_GetDifficulty(const GAME_INFO* pInfo)
{
    return (pInfo->Options.uLanguage >> 3) & 3;
}

// Binds gpGame_Data to the record's game data, checks the record and fills every default when
// it is not valid (magic, size word, and the last word the complement of the key). Returns 1.
int GameInfo_Initialise(GAME_INFO* pInfo);
// Whether the record's magic, size word and check word are right.
BOOL GameInfo_IsValid(const GAME_INFO* pInfo);
// Zeroes the game data.
void GameData_Clear(GameData* pData);

// A stage's name, "SCOTLAND" while the rally school runs, NULL outside the 9 x 6 table.
const char* Frontend_GetStageName(int nCountry, int nStage);
// The best-time entry of a stage (the secret stages' table for country 9, or while the game
// data's secret-stage bit is set); NULL for a country or stage outside the table.
StageRecord* Records_GetStageEntry(int nCountry, int nStage);

// A field of the record with the values the program can use. Loading puts every field outside
// them back to its default.
struct GameInfoField
{
    const char* pszName;
    int nOffset; // in GAME_INFO
    int nShift;
    int nBits;
    int nMin;
    int nMax;
    int nDefault; // FIELD_DEFAULT_* for defaults that are not a constant
};
#define FIELD_DEFAULT_LANGUAGE (-1)
#define FIELD_DEFAULT_HARDWARE (-2)
#define FIELD_DEFAULT_STAGE_COUNT (-3)
extern const GameInfoField gaGameInfoFields[];
extern const int gnGameInfoFields;
// Puts every field of the record outside its values back to its default, terminates the
// names, and gives a name holding a character the game never writes its default (a records
// table, its default table); returns the number of things changed (each kind logged once when
// any).
int GameInfo_CheckFields(GAME_INFO* pInfo);
// Whether a name holds only characters the game writes into names: the name entry's capitals,
// digits, space and full stop, and the small letters, hyphen and underscore a computer's name
// or a default name may hold beside them.
BOOL GameInfo_IsGameName(const char* pszName);
// The default stage count of a country.
int GameInfo_DefaultStageCount(int nCountry);
// Test hook: the record of the program back to zeros, unbound.
void GameInfo_ResetForTests(void);
// Test hook: the game data read and written is the DK_GAME_DATA_SIZE bytes at pBytes (NULL: the
// record's own again).
void GameData_UseRecordForTests(void* pBytes);
