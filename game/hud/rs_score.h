// The rally school's marking: the lesson's school lines and its reference drive (the ".rsf"
// file), the passes recorded while the player drives, the run's end, and the eight marks that
// go into the game data.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/include/dk_types.h"

// The reference block and the recorded passes hold this many entries; lines are numbered below it.
#define SCHOOL_MAX_LINES 200
// The ".rsf" file: the reference time, then the entries.
#define SCHOOL_FILE_HEADER 4
#define SCHOOL_RECORD_SIZE 40
#define SCHOOL_FILE_SIZE (SCHOOL_FILE_HEADER + SCHOOL_MAX_LINES * SCHOOL_RECORD_SIZE)
// The eight penalties, in the order the marks are packed.
#define SCHOOL_MARKS 8
enum SchoolMark
{
    SCHOOL_POSITION,
    SCHOOL_DIRECTION,
    SCHOOL_SLIDING,
    SCHOOL_SYMPATHY,
    SCHOOL_SPEED,
    SCHOOL_BRAKES,
    SCHOOL_GEARS,
    SCHOOL_INSTRUCTION
};
// The lesson state 1 marks a complete run (the driver's controls are taken away).
#define SCHOOL_RUN_COMPLETE 1

// The car at one line pass: the same 40 bytes in the file and in the recorded passes.
struct SchoolLineRecord
{
    int32_t x; // position, 16.16
    int32_t y;
    int32_t z;
    int16_t nHeading;  // 0 to 2047: the car's heading folded into a half turn
    int16_t nMechanic; // the front wheels' angle, kept but never compared
    int32_t xSlide;    // |third orientation row . velocity|
    int32_t xSpeed;
    int32_t xBrake;        // the brake pedal
    int32_t xHandbrake;    // the handbrake's torque
    int32_t xConeDistance; // looping lessons: the mean distance to the cones
    int8_t nGear;          // 0 neutral, 7 reverse
    int8_t nLine;
    uint16_t uUnused;
};
static_assert(sizeof(SchoolLineRecord) == SCHOOL_RECORD_SIZE, "a school line record is 40 bytes");
static_assert(offsetof(SchoolLineRecord, x) == 0 && offsetof(SchoolLineRecord, nHeading) == 12 &&
                  offsetof(SchoolLineRecord, nMechanic) == 14 &&
                  offsetof(SchoolLineRecord, xSlide) == 16 &&
                  offsetof(SchoolLineRecord, xSpeed) == 20 &&
                  offsetof(SchoolLineRecord, xBrake) == 24 &&
                  offsetof(SchoolLineRecord, xHandbrake) == 28 &&
                  offsetof(SchoolLineRecord, xConeDistance) == 32 &&
                  offsetof(SchoolLineRecord, nGear) == 36 &&
                  offsetof(SchoolLineRecord, nLine) == 37 &&
                  offsetof(SchoolLineRecord, uUnused) == 38,
              "the school line record's fields at 0, 12, 14, 16, 20, 24, 28, 32, 36, 37, 38");

// The lesson: level 0-2 and task within it (from the school selection), whether the course is
// driven four times over, and its row of the marking tables.
extern uint8_t gnSchoolLevel;
extern uint8_t gnSchoolTask;
extern BOOL gboSchoolLooping;
extern int32_t gnSchoolRow;
// The recording flag: the trigger code reports school lines only while it is non-zero.
extern std::atomic<int32_t> gnSchoolAttempts;
// 0 while the run is driven, 1 once it is complete.
extern std::atomic<int32_t> gnSchoolState;
// The failed flag (every mark 0) and the time-penalty flag (3 added to every mark below 7).
extern BOOL gboSchoolFailed;
extern BOOL gboSchoolTimePenalty;
// Cones hit during the run.
extern int32_t gnSchoolConesHit;
// The eight penalties.
extern int32_t gaSchoolPenalty[SCHOOL_MARKS];
// The renderer's pan flag: single runs show the race display.
extern std::atomic<BOOL> gboSchoolPanActive;
// Set once School_EndRun has marked the run.
extern BOOL gboSchoolRunEnded;
// The run's final approach after the fourth loop.
extern BOOL gboSchoolFinalApproach;

// Sets the lesson up for the stage being loaded (the stage base path plus ".rsf"); FALSE when
// the reference file cannot be loaded or the selected lesson does not exist.
BOOL School_Init(const char* pszPath);
// Reads a reference file's uSize bytes into the reference block; FALSE (and the block zeroed)
// below 4 bytes. A longer file than the block is cut to its 200 entries with a report.
BOOL School_ReadReference(const uint8_t* pBytes, uint32_t uSize);
// Numbers the school lines (type 3) of nRecords 48-byte trigger records in place; logs and
// returns the text "%d Dezor School Lines found".
const char* School_NumberLines(void* pRecords, int32_t nRecords);
// Player 1 crossed school line nLine while recording.
void School_PassLine(int32_t nLine);
void School_StartRun(void);
void School_StopRecording(void);
// Once the run is complete: holds the car and ends the run after a short wait.
void School_CheckRunEnd(void);
void School_HoldCar(void);
// Marks the run and closes it, however it ended.
void School_EndRun(void);
void SchoolScore_Compute(void);
void SchoolScore_ScaleMarks(void);
void SchoolScore_ClampMarks(void);
// The set-up lessons' mark (level 2, tasks 3 and 4) for the task.
int32_t SchoolScore_SetupMark(int32_t nTask);
void GetFastestLap(int32_t* pnTime);
int32_t School_GetReferenceTime(void);
int32_t School_GetLoopNumber(void);
int32_t School_GetNumLines(void);
void School_RecordStopPosition(void);
// Whether the looping course was seen driven the wrong way.
BOOL School_IsLoopWrongWay(void);
// The reference passes (200 entries).
const SchoolLineRecord* School_GetReference(void);
// The line passed last, and the sequence recorded last (-1 before the first).
int32_t School_GetLastLine(void);
int32_t School_GetLastSequence(void);

// Test hooks: the reference block and the recorded passes, the line-armed flags, the loop count
// and the run's counters; and every word of the module back to its start (the last-five
// history included).
SchoolLineRecord* School_GetReferenceForTests(void);
SchoolLineRecord* School_GetRecordedForTests(void);
void School_SetReferenceTimeForTests(int32_t nTime);
BOOL School_IsLineArmedForTests(int32_t nLine);
int32_t School_GetLoopsForTests(void);
void School_SetLoopsForTests(int32_t nLoops);
int32_t School_GetSkippedForTests(void);
int School_GetEndRunCallsForTests(void);
int32_t School_GetRunTimeForTests(void);
void School_SetRunTimeForTests(int32_t nTime);
BOOL School_IsOffCourseForTests(void);
BOOL School_IsLoopValidForTests(void);
void School_SetLessonForTests(int nLevel, int nTask);
void School_ResetScoreForTests(void);
