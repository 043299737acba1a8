// The field of sixteen drivers a stage is raced against: the human players and computer rivals
// whose times are made up when the stage loads, from a table of drivers graded per country and
// the stage's reference times. Each split point has a row of the field sorted by time; a human
// passing a split takes a place in that row.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"

#define RIVAL_ENTRIES 16
#define RIVAL_COUNTRIES 8

// One driver of the table: car make, grade per country (1 fastest to 16 slowest), display name
// and two-letter tag. Two drivers a make.
struct RivalDriver
{
    uint8_t carType;
    uint8_t aGrade[RIVAL_COUNTRIES];
    const char* pszName;
    const char* pszTag;
};
extern const RivalDriver gaRivalDrivers[RIVAL_ENTRIES];

// Per entry: the handicap (0 as fast as the fastest reference time, 255 as slow as the slowest)
// and the made-up stage time in hundredths (-1 an entry that does not race; a human's entry holds
// the player's index complemented: -1 player 0, -2 player 1).
extern uint8_t gaRivalHandicap[RIVAL_ENTRIES];
extern int32_t gaRivalTotalTime[RIVAL_ENTRIES];
// Per human player, the entry (0..15) the player drives in.
extern int32_t gaPlayerEntry[2];

// One entry of a split's row: the cumulative time there (all bits set for an entry that does not
// race, the complemented player index for a human who has not reached it), the driver's kind
// (0 or 1 a human player, 2 a rival) and id (the entry for a rival, the car type for a human).
struct SplitTableEntry
{
    uint32_t time;
    int16_t player;
    int16_t id;
};
#define SPLIT_TABLE_ENTRY_SIZE 8
#define SPLIT_PLAYER_RIVAL 2
// The rows, one per split point of the chain, each RIVAL_ENTRIES entries sorted by time
// (unsigned); NULL without split points or on a super special stage.
extern SplitTableEntry* gpSplitTable;
extern int32_t gnSplitTableRows;

// Fills gaRivalHandicap from the working fast, middle and slow reference times (each at least 1).
// The human entries of the last Rivals_SetUpField are never taken as the field's middle driver.
void Rivals_SetHandicaps(uint32_t uFast, uint32_t uMid, uint32_t uSlow);
// Test hook: a driver's handicap from its grade alone, before the field is scattered and spread
// (uMid255: where the middle reference time lies between the fast and the slow one, 0..255).
uint32_t Rivals_GradeHandicap(int nGrade, uint32_t uMid255);
// Test hook: the last step of Rivals_SetHandicaps before the difficulty's own: stretches
// gaRivalHandicap as it stands over 0..255, the sixth fastest rival (humans left out) to uMid255.
void Rivals_StretchHandicapsForTests(uint32_t uMid255);
// Sets up the field at the stage's load: the humans' entries for the nPlayers counted players,
// the handicaps, and on an ordinary stage the split table of nRows rows with every rival's time
// at each split, from the per-row reference differences pauRowDiff (row 0's is the time of the
// first split); on the super special stage only the rivals' totals. Then the best split times
// the split-time display compares against.
void Rivals_SetUpField(int nPlayers, uint32_t uFast, uint32_t uMid, uint32_t uSlow,
                       const uint32_t* pauRowDiff, int nRows);
// A human passing split nSplit at uTime (hundredths): the time goes into the row of the entry
// whose kind is the player's split bit nSplitBit, the row is sorted again, and outside the time
// trial the best time of the others there becomes the split's reference.
void Rivals_RecordSplit(int nSplitBit, int nSplit, uint32_t uTime);
// The place (0 first) of view nView's player at the last split it passed; 100 before the first,
// and the last place found while the player has passed none since.
int Rivals_GetPlace(int nView);
// The same place without keeping it (the trace's look at the field).
int Rivals_FindPlace(int nView);
// Whether the entry is a computer rival's rather than a human's.
BOOL Rivals_IsRivalEntry(int nEntry);
// Drops the split table (the heap it lives on is reset with the stage).
void Rivals_FreeSplitTable(void);
// The places back to 100, for a new stage.
void Rivals_ResetPlaces(void);
