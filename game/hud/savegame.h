// The twelve saved championships: the slot files on the hard disk, the slot table the game and
// the front end read, the three-byte summary and the line both show in their lists, and the
// save screen between championship stages that asks whether to save, lets the player pick a
// slot, asks before overwriting and writes the file.
//
// The save screen's tick (SaveGame_Update) runs on the timer thread and its drawing
// (SaveGame_Draw) on the main thread: the tick writes the screen's state, the drawer takes a copy
// of it inside the engine's critical section and draws from the copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/include/dk_types.h"
#include "engine/pc/display/dk_prompt.h"

#define SAVE_SLOTS 12
#define SAVE_SLOT_SIZE 1708
#define SAVE_SLOT_MAGIC 0x12348765u
#define SAVE_SLOT_PAYLOAD 1680
#define SAVE_SLOT_DATE_SIZE 100
// A slot's list line, its end included.
#define SAVE_SLOT_TEXT_SIZE 261
// The slot file of slot n under the hard-disk root: "SAVE\SAVESLOT" n ".dks".
#define SAVE_SLOT_FILE_FORMAT "SAVE\\SAVESLOT%d.dks"

// A slot file, little-endian, written and read whole. The payload is the game data from its
// first local player record to the end of its network block (game data bytes 44 to 1723), so
// a field at game data byte n lies at record byte n - 32.
struct SaveSlotRecord
{
    uint8_t aKey[4];                     // 0: top byte 0xAA
    uint8_t aMagic[4];                   // 4: SAVE_SLOT_MAGIC
    uint8_t aLength[4];                  // 8: SAVE_SLOT_PAYLOAD
    uint8_t aPayload[SAVE_SLOT_PAYLOAD]; // 12
    uint8_t aEntryCodeBlock[10];         // 1,692: game data bytes 32 to 41
    uint8_t uDifficulty;                 // 1,702: bits 0-1
    uint8_t uSpare;                      // 1,703
    uint8_t aCheck[4];                   // 1,704: the complement of the key
};
static_assert(sizeof(SaveSlotRecord) == SAVE_SLOT_SIZE && alignof(SaveSlotRecord) == 1);
static_assert(offsetof(SaveSlotRecord, aKey) == 0 && offsetof(SaveSlotRecord, aMagic) == 4 &&
              offsetof(SaveSlotRecord, aLength) == 8 && offsetof(SaveSlotRecord, aPayload) == 12 &&
              offsetof(SaveSlotRecord, aEntryCodeBlock) == 1692 &&
              offsetof(SaveSlotRecord, uDifficulty) == 1702 &&
              offsetof(SaveSlotRecord, uSpare) == 1703 && offsetof(SaveSlotRecord, aCheck) == 1704);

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
// Player 1's controls, which a saved game does not keep: zeros in the file.
#define SAVE_CONTROLS_FIRST 28
#define SAVE_CONTROLS_END 112

// A slot record's byte (0 outside the record).
uint8_t SaveGame_GetByte(const SaveSlotRecord* pRecord, int nOffset);

// --- The slots. The table lives on the main heap between a load and a free.

// Makes the table of twelve empty slots and reads the slot files into it: a slot whose file is
// missing, is not 1,708 bytes or fails the validity rule stays empty; each valid slot's line is
// made. FALSE when the table could not be made (every slot then empty).
BOOL SaveGame_LoadAllSlots(void);
// Makes the table of twelve empty slots without reading a file.
BOOL SaveGame_AllocSlots(void);
// Releases the table: no slot is valid afterwards.
void SaveGame_FreeSlots(void);
// Whether the slot (0-11) holds a record whose magic, length and check word are right.
BOOL SaveGame_IsSlotValid(int nSlot);
// The slot's record while the table is loaded and the slot valid, else NULL.
const SaveSlotRecord* SaveGame_GetSlot(int nSlot);
// The slot's list line made at the load ("" for an empty slot or outside the table).
const char* SaveGame_GetSlotText(int nSlot);
// Writes the slot's file from the game data through a temporary file and a rename: the record
// with player 1's controls left out, the difficulty, and a key drawn from the engine's
// generator. FALSE, logged and reported, when the record could not be made or the file could not
// be written (the previous file then stays as it was).
BOOL SaveGame_WriteSlot(int nSlot);
// Fills the three-byte summary of a record and returns it: byte 0 the championship points of
// player 1's entrant before the next rally (255 without one); byte 1 bits 0-2 the rally index
// and bits 3-5 the stage number (from 1) of the stage that follows the saved one, bits 6-7 the
// difficulty; byte 2 bits 0-3 player 1's car type (bits 4-7 stay as the caller had them).
uint8_t* SaveGame_PackSummary(uint8_t* puSummary, const SaveSlotRecord* pRecord);
// Writes the list line of a record into pszText (nSize bytes, at most SAVE_SLOT_TEXT_SIZE used):
// the name, the car, the difficulty, the rally and the next stage, then the points; on a screen
// narrower than 512 pixels the fields are cut to 3, 6, 6 and 11 characters.
void SaveGame_FormatSlotText(char* pszText, int nSize, const SaveSlotRecord* pRecord);
// The slot file's modification time as upper-case text, "WWW MMM DD HH:MM:SS YYYY" and a line
// feed; "EMPTY SLOT" when the file cannot be opened, "" when its status cannot be read. The text
// stays until the next call.
const char* SaveGame_GetSlotDate(int nSlot);

// --- The save screen, the end-of-stage machine's screen 5.

// Save screen states.
#define SAVE_STATE_ASK 0
#define SAVE_STATE_END 1
#define SAVE_STATE_MESSAGE 2
#define SAVE_STATE_QUESTION 3
#define SAVE_STATE_OPEN_LIST 5
#define SAVE_STATE_CHOOSE 6
#define SAVE_STATE_SAVE 7
#define SAVE_STATE_OVERWRITE 8
#define SAVE_STATE_KEEP 9
// The list's cancel line, below the twelve slots.
#define SAVE_CANCEL_LINE SAVE_SLOTS

// One tick of the screen with player 1's menu keys; FALSE on the tick that ends it.
BOOL SaveGame_Update(void);
// One frame of the screen. Nothing is drawn on the first frame after the state changed.
void SaveGame_Draw(void);
// Shows a text for nDuration half seconds (duration 0: four ticks), then goes to state nNext.
void SaveGame_ShowMessage(int nNext, int nDuration, const char* pszText);
// A yes-or-no question over the results screens' fonts: the question yellow above, the answers
// grey and the chosen one white, "yes" chosen first or "no".
DK_PROMPT_BOX SaveGame_QuestionBox(int nQuestion, BOOL boYesFirst);
// Opens the prompt; its first choice leads to state nYes, the second to nNo.
void SaveGame_AskQuestion(const DK_PROMPT_BOX* pRecord, int nYes, int nNo);
// Draws a message, centred on the screen.
void SaveGame_DrawPrompt(const char* pszText);
// Draws the slot list: the title, nLines - 1 slot lines and the cancel line, the cursor's white.
void SaveGame_DrawSlotList(int nCursor, int nLines);

// Test hooks: the screen's state, cursor, message wait and text; the two prompts (0 the save
// question, 1 the overwrite question); the screen back to its start (state 0, cursor 0, slots
// freed); the printing the screen's own texts go through (DkPrintTextScaled unless replaced,
// null puts it back); the status query of SaveGame_GetSlotDate made to fail.
int SaveGame_GetStateForTests(void);
int SaveGame_GetCursorForTests(void);
int SaveGame_GetWaitForTests(void);
const char* SaveGame_GetMessageForTests(void);
const DK_PROMPT_BOX* SaveGame_GetPromptForTests(int nWhich);
void SaveGame_ResetForTests(void);
void SaveGame_SetPrinterForTests(DK_PROMPT_PRINT_FN pfnPrint);
void SaveGame_FailStatusForTests(BOOL boFail);
