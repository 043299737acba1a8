// The game's reader of the game data record: the option bits that change the car physics
// (bytes 35 to 40), the rally-school lesson, and the players' records with their set-up choices,
// as byte offsets over the record's image (game/data/gameinfo.h holds its layout).
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"
#include "game/data/gameinfo.h"

// Byte positions within the record that the race flow reads (the layout is the front end's).
inline constexpr int GD_SESSION_FLAGS = 0;    // bit 0: the attract demo
inline constexpr int GD_GRAPHICS_OPTIONS = 8; // bit 2 co-driver icons, bits 3-4 display level
inline constexpr int GD_SCREEN_SIZE = 11;     // 0-3: 320, 512, 640 and 800 wide
inline constexpr int GD_OBJECT_PRIORITY = 13; // object detail level
inline constexpr int GD_CAR_RESOLUTION = 16;  // car model detail: 0 low, 1 medium, 2 high
inline constexpr int GD_PACING_MODE = 20;     // 32-bit: non-zero runs the optimised pacing
inline constexpr int GD_LANGUAGE = 24;        // bits 0-2 language, bits 3-4 difficulty 0-2
inline constexpr int GD_LOCAL_PLAYERS = 44;   // two PlayerInfo records
inline constexpr int GD_COUNTRY_WORD = 356;   // stage mask, stage count
inline constexpr int GD_COUNTRY_STAGES = 357; // bits 0-3 the current country's stage count
inline constexpr int GD_GAME_TYPE = 358;      // bits 0-1 mode, 2-4 players, 5 special car, 6 secret
inline constexpr int GD_STAGE_COUNTERS = 359; // bits 0-5
inline constexpr int GD_STAGE_SELECTION = 360; // low nibble country, high nibble stage
inline constexpr int GD_ENTRANTS = 364;        // 16 stage result records of 16 bytes
inline constexpr int GD_REMOTE_PLAYERS = 628;  // seven PlayerInfo records
inline constexpr int GD_NETWORK_SETTINGS = 1720;
inline constexpr int GD_CAR_STATE_RATE = 1721;   // 0-9
inline constexpr int GD_SCHOOL_MARKS = 1724;     // eight 4-bit marks of the last lesson
inline constexpr int GD_SCHOOL_SELECTION = 1728; // page 0-2, level 3-4, task 5-7
inline constexpr int GD_SCHOOL_PROGRESS = 1729;  // level open 0-1, task open 2-4
// Within a PlayerInfo record.
inline constexpr int PI_NAME = 0;
inline constexpr int PI_CONTROLLER_OPTIONS = 16;
inline constexpr int PI_CONTROLLER = 18;      // 16-bit controller number 0-17
inline constexpr int PI_CONTROLLER_TYPE = 20; // 32-bit: 1 keyboard, -1 none
inline constexpr int PI_FUNCTION_BITS = 48;   // eight 16-bit function bits
inline constexpr int PI_KEYS = 68;            // eight 32-bit keys, in the function bits' order
inline constexpr int PI_SETUP_PAIRS = 100;
inline constexpr int PI_DAMAGE = 125;
inline constexpr int PI_CAR_TYPE = 138; // bits 0-3 car type, bit 4 the gearbox
inline constexpr int PI_CAMERA_CHOICE = 139;
// The network words of a remote record: the player's id in the session, the slot races
// (its "alive" word), and the slot holds a player who joined during a stage and races from the
// next one.
inline constexpr int PI_PLAYER_ID = 140; // 32-bit
inline constexpr int PI_IN_GAME = 144;   // 32-bit
inline constexpr int PI_JOINING = 148;   // 32-bit
inline constexpr int PI_NETWORK_SPARE = 152;

// Player records: two local ones at byte 44, seven remote ones at byte 628.
#define GAME_DATA_PLAYER_SIZE 156
#define GAME_DATA_LOCAL_PLAYERS 2
#define GAME_DATA_REMOTE_PLAYERS 7

// An option bit: its byte and bit.
struct GameOption
{
    int nByte;
    int nBit;
};
// The option bits that change the car physics.
// A jump on the jump button: the car pitches up and is pushed up and forward.
inline constexpr GameOption OPTION_TIMED_JUMP = {36, 6};
inline constexpr GameOption OPTION_LOW_GRAVITY = {37, 0};
inline constexpr GameOption OPTION_MORE_POWER = {37, 1};
inline constexpr GameOption OPTION_HALF_SIZE = {37, 2};
// The stage driven from its finish to its start.
inline constexpr GameOption OPTION_REVERSE_DIRECTION = {37, 3};
// The front and rear wheel frames swapped, the steering side force reversed.
inline constexpr GameOption OPTION_SWAPPED_FRAMES = {37, 4};
// The wobble of loose body parts on every car.
inline constexpr GameOption OPTION_WOBBLE_ALWAYS = {38, 0};
// Flat raised gravel ground, suspension choice 0 and wheel shake -0.5 at set-up.
inline constexpr GameOption OPTION_FLAT_GRAVEL = {38, 1};
// The same secret mode runs without the wheels' effects (particles, marks, splashes, dirt).
inline constexpr GameOption OPTION_NO_EFFECTS = OPTION_FLAT_GRAVEL;
// Impacts do no damage: bit 0 (the bit that wobbles every car) and bit 4 (without the wobble).
inline constexpr GameOption OPTION_DAMAGE_OFF = OPTION_WOBBLE_ALWAYS;
inline constexpr GameOption OPTION_DAMAGE_OFF_NO_WOBBLE = {38, 4};
// The rear wheel frame mirrored from the front: the rear wheels steer against the fronts.
inline constexpr GameOption OPTION_MIRRORED_REAR = {38, 7};
// The local car pulled towards the remote cars of a network game.
inline constexpr GameOption OPTION_NETWORK_PULL = {39, 2};
// The same bit draws the debug lines to the remote cars.
inline constexpr GameOption OPTION_NETWORK_DEBUG_LINES = OPTION_NETWORK_PULL;
// The director's cuts blend, and a track-side camera's aim is the car itself rather than
// following it.
inline constexpr GameOption OPTION_DIRECTOR_BLENDS = {39, 1};
// The stage may run 50 ticks a second.
inline constexpr GameOption OPTION_FIFTY_STEPS = {38, 2};
// The start light grows with the time of its light; the lights' end chooses camera type 7.
inline constexpr GameOption OPTION_START_LIGHT_SCALE = OPTION_HALF_SIZE;
// The stage option bits: the dark special mode (weather 1, the night light type, a plain
// background for the horizon) and the stage in weather type 5.
inline constexpr GameOption OPTION_DARK_STAGE = {35, 7};
inline constexpr GameOption OPTION_STORM_STAGE = {35, 6};

// The record's bytes.
const uint8_t* GameData_Bytes(void);
// The byte at nOffset of the record, 0 outside it; the little-endian 32-bit word there (bytes
// outside the record read 0).
uint8_t GameData_GetByte(int nOffset);
uint32_t GameData_GetWord(int nOffset);
// Writes the byte at nOffset of the record; nothing outside it.
void GameData_SetByte(int nOffset, uint8_t uValue);
BOOL GameData_IsOptionSet(GameOption option);

// The next stage's bytes, chosen on the tick at the end of a network stage (the host's continue,
// the host's settings on a guest): kept aside while the stage's frames, drawn beside the tick,
// still read the game type and selection they change, and written into the record once the
// stage's display is gone (GameData_TakeNextStage). A byte reads as the next stage will have it
// through GameData_GetNextStageByte. Only the game's tick uses them (and the stage's set-up,
// once the timer has stopped).
void GameData_SetNextStageByte(int nOffset, uint8_t uValue);
uint8_t GameData_GetNextStageByte(int nOffset);
BOOL GameData_HasNextStage(void);
void GameData_TakeNextStage(void);
// Forgets the bytes kept (a stage's start: they belonged to the stage before).
void GameData_DropNextStage(void);

// The rally-school lesson of byte 1728: its group (bits 3-4) and task (bits 5-7).
int GameData_GetSchoolGroup(void);
int GameData_GetSchoolTask(void);

// The record of the player whose number the car carries. Cars 0 and 1 are the two local
// players; the other car numbers have no record of their own and read the first player's.
const uint8_t* GameData_GetPlayerInfo(int nCarNumber);
// The name field of a player record (pInfo), which need not end within its 12 bytes, as a
// terminated text; empty without a record.
void GameData_CopyPlayerName(const uint8_t* pInfo, char (&szOut)[PLAYER_NAME_SIZE + 1]);
// Local player nPlayer's record (0 or 1) for the game to write its results into; NULL for
// another player.
uint8_t* GameData_GetPlayerInfoForWrite(int nPlayer);
// Entrant nEntrant's record of the field (at 364 + 16 x nEntrant), to read and to write; NULL
// outside 0..15.
const EntrantRecord* GameData_GetEntrant(int nEntrant);
EntrantRecord* GameData_GetEntrantForWrite(int nEntrant);
// The choice (bits 0-2) of a set-up item of the car's player.
int GameData_GetSetupChoice(int nCarNumber, int nItem);
// The gearbox bit (bit 4 of the car-type byte): set chooses gearbox mode 1.
BOOL GameData_GetGearboxBit(int nCarNumber);
// Whether remote player slot nSlot (0..6) takes part in the game: the slot's in-game word.
BOOL GameData_IsRemotePlayerActive(int nSlot);
// Remote player slot nSlot's record (0..6): to read (slot 0's for another slot) and to write
// (NULL for another slot).
const uint8_t* GameData_GetRemotePlayer(int nSlot);
uint8_t* GameData_GetRemotePlayerForWrite(int nSlot);

// The rally school runs (gboRallySchool), and the attract demo runs (session byte, bit 0).
BOOL GameData_IsRallySchool(void);
BOOL GameData_IsAttractDemo(void);
// The difficulty, 0 to 3 (the front end offers 0 to 2): bits 3-4 of the language byte.
int GameData_GetDifficulty(void);
// The game mode: bits 0-1 of byte 358.
#define GAME_MODE_CHAMPIONSHIP 0
#define GAME_MODE_RALLY 1
#define GAME_MODE_AGAINST_RECORD 2 // a single stage against the stage's record
int GameData_GetGameMode(void);
// The game type: bits 2-4 of byte 358. 1 and 3 are two players on one screen (3 with
// collisions between their cars), 2 is two players taking turns.
int GameData_GetGameType(void);
// Registers the game type and the rally school with the engine, for its game-mode predicates.
void GameData_RegisterEntries(void);
