// The twelve saved championships: the slot record as it lies in a slot file, the slot table the
// game and the front end read, and the three-byte summary both show in their lists.
//
// Until the slot files and the save-game screen are written, the table holds only the slots a
// test places (SaveGame_SetSlotForTests): loading reads no files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/include/dk_types.h"

#define SAVE_SLOTS 12
#define SAVE_SLOT_SIZE 1708
#define SAVE_SLOT_MAGIC 0x12348765u
#define SAVE_SLOT_PAYLOAD 1680
#define SAVE_SLOT_DATE_SIZE 100

// A slot file, little-endian, written and read whole. The payload is the game data from its
// first local player record to the end of its network block (game data bytes 44 to 1723), so
// a field at game data byte n lies at record byte n - 32.
struct SaveSlotRecord
{
    uint8_t aKey[4];                     // 0
    uint8_t aMagic[4];                   // 4: SAVE_SLOT_MAGIC
    uint8_t aLength[4];                  // 8: SAVE_SLOT_PAYLOAD
    uint8_t aPayload[SAVE_SLOT_PAYLOAD]; // 12
    uint8_t aEntryCodeBlock[10];         // 1,692: game data bytes 32 to 41
    uint8_t uDifficulty;                 // 1,702: bits 0-1
    uint8_t uSpare;                      // 1,703
    uint8_t aCheck[4];                   // 1,704: the complement of the key
};
static_assert(sizeof(SaveSlotRecord) == SAVE_SLOT_SIZE);
static_assert(offsetof(SaveSlotRecord, aPayload) == 12 &&
              offsetof(SaveSlotRecord, aEntryCodeBlock) == 1692 &&
              offsetof(SaveSlotRecord, uDifficulty) == 1702 &&
              offsetof(SaveSlotRecord, aCheck) == 1704);

// Record offsets of the fields the lists and the load read.
#define SAVE_PLAYERS 12       // 312 bytes: the two local player records
#define SAVE_PLAYER_SIZE 156  // one of them
#define SAVE_CAR_TYPE 150     // player 1's car byte: bits 0-3 car type, bit 4 gearbox
#define SAVE_COUNTRY_WORD 324 // the country's ticked stages, then its stage count (bits 0-3)
#define SAVE_GAME_TYPE 326    // bits 0-1 mode, 2-4 players, 5 special set, 6 secret set
#define SAVE_COUNTERS 327     // bits 0-5 the game's progress counters
#define SAVE_SELECTION 328    // bits 0-3 country (rally index), bits 4-7 stage index
#define SAVE_ENTRANTS 332     // 256 bytes: sixteen 16-byte entrant records
#define SAVE_ENTRANT_SIZE 16
#define SAVE_ENTRANT_POINTS 4 // + rally index: the points won in that rally (eight rallies)
#define SAVE_ENTRANT_RALLIES 8
#define SAVE_ENTRANT_PLAYER 12 // bit 4: a local player's entrant, bits 0-3 the player

// A slot record's byte (0 outside the record).
uint8_t SaveGame_GetByte(const SaveSlotRecord* pRecord, int nOffset);

// Fills the table from the slots; FALSE when it could not be made (every slot then empty).
BOOL SaveGame_LoadAllSlots(void);
// Releases the table: no slot is valid afterwards.
void SaveGame_FreeSlots(void);
// Whether the slot (0-11) holds a record whose magic, length and check word are right.
BOOL SaveGame_IsSlotValid(int nSlot);
// The slot's record while the table is loaded and the slot valid, else NULL.
const SaveSlotRecord* SaveGame_GetSlot(int nSlot);
// Fills the three-byte summary of a record and returns it: byte 0 the championship points of
// player 1's entrant before the next rally (255 without one); byte 1 bits 0-2 the rally index
// and bits 3-5 the stage number (from 1) of the stage that follows the saved one, bits 6-7 the
// difficulty; byte 2 bits 0-3 player 1's car type (bits 4-7 stay as the caller had them).
uint8_t* SaveGame_PackSummary(uint8_t* puSummary, const SaveSlotRecord* pRecord);
// The slot file's date as upper-case text, or "EMPTY SLOT".
const char* SaveGame_GetSlotDate(int nSlot);

// Test hooks: places a record and its date text in a slot for the next load (a NULL record
// empties it), and forgets every placed slot.
void SaveGame_SetSlotForTests(int nSlot, const SaveSlotRecord* pRecord, const char* pszDate);
void SaveGame_ClearSlotsForTests(void);
// Writes the key, magic, length and check word, so that the record passes the validity rule.
void SaveGame_SealForTests(SaveSlotRecord* pRecord, uint32_t uKey);
