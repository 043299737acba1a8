// The cat's-eye checkpoints along a stage: a chain of points from the start line to the finish,
// each with the direction of travel there, that measures every car's progress. Once a tick each
// car is tested against the next one; some are split points, where a player's split time is
// taken and the field of drivers re-ranked; the last one passed is where a rescued car is put back.
// Beside the chain, each difficulty's reference times, from which the rivals' times are made.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"

// The cat's-eye index each car must pass next, one entry per car number (0..7). The trigger
// code's split lines set it too.
extern int32_t gaCatsEyeHead[8];
// One cat's eye of the stage's chain, as a ".cat" file holds it (28 bytes, little-endian):
// position and direction of travel in 16.16; splitFlags non-zero marks a split point (255 after
// loading, one bit a player, cleared as that player passes it); noPlace forbids putting a car
// back on the road there; order is the record's sequence number.
struct CatsEyeRecord
{
    int32_t x, y, z;
    int32_t dirX, dirY, dirZ;
    uint8_t splitFlags;
    uint8_t noPlace;
    uint16_t order;
};
#define CATSEYE_RECORD_SIZE 28

// A difficulty's reference times (".cjp", 52 bytes): the fastest and slowest stage times, the
// cumulative times at split 0 (the start) to split 8 (the finish), and the middle stage time, all
// in hundredths.
#define NUM_SPLIT_TIMES 9
struct CatsEyeTimeHeader
{
    uint32_t fastTime;
    uint32_t slowTime;
    uint32_t splitTime[NUM_SPLIT_TIMES];
    uint32_t reserved;
    uint32_t midTime;
};
#define CATSEYE_TIMES_SIZE 52
#define CATSEYE_DIFFICULTIES 3
// The reference times when a stage has none for its difficulty.
#define CATSEYE_DEFAULT_FAST 6000u
#define CATSEYE_DEFAULT_SLOW 12000u
#define CATSEYE_DEFAULT_MID 8000u

// The stage's cat's-eye checkpoints and their count (none when the file is missing or bad).
extern CatsEyeRecord* gpCatsEyes;
extern int32_t gnNumCatsEyes;
// The chain's split points, counted as it loads (0 without a chain): the rows of the split table.
// Splits are numbered from 0 in the order a car passes them.
extern int32_t gnNumSplitPoints;
// The reference times of the current difficulty, as its file gave them (left as they were when
// the stage has none).
extern CatsEyeTimeHeader gCatsEyeTimes;
// Where along the chain each of the first nine splits lies (16.16, index / count), 1.0 where the
// chain has no such split; the progress bar's marks.
extern int32_t gaSplitFraction[NUM_SPLIT_TIMES];
// Per car, the cat's eye nearest the car when the super special stage placed it: the car's
// offset into the loop.
extern int32_t gaNearestCheckpoint[8];
// The best time of the other drivers at each of the nine splits, hundredths; the split-time
// display's reference. NO_SPLIT_REFERENCE: none.
#define NO_SPLIT_REFERENCE 1000000000u
extern uint32_t gaBestSplitTimes[NUM_SPLIT_TIMES];

// The tick's checkpoint work for car nCar, last car first: a car asking to be put back on the
// road is placed at a cat's eye after its physics; then the test against the chain on an ordinary
// stage or in the rally school, or against the closed loop of a super special stage. A car moves
// on past the next cat's eye once that one lies behind it, and back when it is behind the last one
// passed; driving back several in a row shows the wrong-way text. A player's car that has passed
// the last cat's eye finishes (outside the school). On the loop the car finishes on passing the
// second cat's eye of its last lap.
void CatsEye_PlaceCar(int nCar);
void CatsEye_UpdateCar(int nCar);
void CatsEye_UpdateCarLoop(int nCar);
// TRUE while the car has driven back past several cat's eyes in a row.
BOOL CatsEye_IsWrongWay(int nCar);
// Frames for which the car's wrong-way text still shows; a frame that shows it counts one off.
int CatsEye_GetWrongWayTimer(int nCar);
void CatsEye_CountDownWrongWay(int nCar);
// The laps the car still has to run (1 on an ordinary stage until it finishes; on the loop of a
// super special stage, 0 or below once its last lap is done): the player is active while above 0.
int32_t CatsEye_GetLapsLeft(int nCar);
// The chain index of split point nSplit (0 the first), -1 when the chain has no such split.
int32_t CatsEye_GetSplitPointEye(int nSplit);
// The checkpoint state of a stage's start: every car before the first cat's eye with no split
// passed, one lap to run, no wrong-way passes, and the progress snapshot taken afresh.
void CatsEye_ResetState(void);
// The progress snapshot the display reads: player 0's head and stage time when it last changed,
// and the finish once player 0 has passed the last split.
void CatsEye_TakeProgressSnapshot(void);
// Sets car nCar's gaNearestCheckpoint: the closest cat's eye within 100 whole units, else 0.
void Osd_FindNearestCheckpoint(int nCar);

// Loads the stage's chain from the ".cat" path in a writable buffer (room for one character
// more): whole 28-byte records, a shorter tail ignored; none when the file is missing. The
// reference times are read from the files beside it ("n.cjp", "i.cjp", "e.cjp" after the base
// name), whose names are left in the buffer; then the chain is turned round on a stage run in
// reverse, the split fractions found and the field of drivers set up.
void CatsEye_Load(char* pszPath);
// The same from the ".cat" file's bytes already read; FALSE when they hold no record or more than
// a chain may hold (then there is no chain).
BOOL CatsEye_LoadImage(const uint8_t* pData, uint32_t uSize, char* pszPath);
// The whole set-up from bytes: the chain and the reference-times file of each difficulty (NULL or
// shorter than 52 bytes: none). FALSE when the chain bytes hold no record or too many.
BOOL CatsEye_SetUp(const uint8_t* pChain, uint32_t uChainSize,
                   const uint8_t* const apTimes[CATSEYE_DIFFICULTIES],
                   const uint32_t auTimesSize[CATSEYE_DIFFICULTIES]);
// The chain alone from bytes, no reference times.
BOOL CatsEye_SetChain(const uint8_t* pData, uint32_t uSize);
// The chain in a ".cat" file's bytes, on the main heap, and its count through pnCount; NULL
// (count 0) when the bytes hold no whole record, or more than a chain may hold.
CatsEyeRecord* CatsEye_ReadChain(const uint8_t* pData, uint32_t uSize, int32_t* pnCount);
// A ".cjp" file's bytes as reference times; FALSE when they are shorter than the header.
BOOL CatsEye_ReadTimes(const uint8_t* pData, uint32_t uSize, CatsEyeTimeHeader* pTimes);

// Car nCar's split: the number of the split it passed last (-1 before the first), and the bit of
// a split point's flags that it clears there (its own index, or in a game of two players taking
// turns the bit of the player driving now).
int32_t CatsEye_GetSplitIndex(int nCar);
int CatsEye_GetSplitBit(int nCar);

// A development aid: the average frame rate over each ten cat's eyes, written to the log. Nothing
// fills the samples.
void Osd_LogFps(void);

// Test hooks: sets car nCar's split index; the reference times the load interpolated at cat's
// eye i (FALSE outside the chain); the per-row reference differences handed to the field.
void CatsEye_SetSplitIndexForTests(int nCar, int32_t nSplit);
void CatsEye_SetWrongWayTimerForTests(int nCar, int nFrames);
BOOL CatsEye_GetReferenceTimesForTests(int32_t i, uint32_t* puFast, uint32_t* puSlow);
const uint32_t* CatsEye_GetRowDifferencesForTests(int32_t* pnRows);
