/*
 * Scores the rally school's lessons by comparing how player 1's car passes numbered track lines
 * with a reference run loaded from a lesson file. School_NumberLines numbers the school line
 * triggers and sets the line count. School_Init then reads the lesson from the game data's school
 * selection, loads its reference and starts a run; School_StartRun only arms lines when that count
 * is above zero. Each trigger crossing goes to School_PassLine, which records the car's state at
 * that pass, adds per-line penalties and picks spoken advice. School_CheckRunEnd and School_EndRun
 * close the run, and SchoolScore_Compute turns the penalties into marks from 0 (best) to 10,
 * packed into the game data.
 */
#include "game/hud/rs_score.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/common/destruct.h"
#include "engine/common/dk_heap.h"
#include "engine/common/dk_rand.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/include/dk_trigger.h"
#include "engine/pc/core/dk_file.h"
#include "game/data/gamedata.h"
#include "game/data/gameinfo.h"
#include "game/hud/gamefade.h"
#include "game/hud/rs_main.h"
#include "game/hud/schoolspeech.h"
#include "game/race/gameflow.h"
#include "game/race/splttime.h"
#include "game/vehicle/carmodel.h"
#include "game/vehicle/damage.h"
#include "game/vehicle/knockedover.h"
#include "game/vehicle/le_bytes.h"

// Decoded by School_Init from bits 3-4 of the school selection.
uint8_t gnSchoolLevel = 0;
// Decoded by School_Init from bits 5-7 of the school selection.
uint8_t gnSchoolTask = 0;
// TRUE for level 0 task 1 and for tasks 0 and 1 of levels 1 and 2. Those lessons are driven as
// kLoops laps of the course and are scored on cone distance instead of position.
BOOL gboSchoolLooping = FALSE;
// Row of kBaseline and kScale: kFirstRow[level] + task, so level 2 task 3 gives row 10.
int32_t gnSchoolRow = 0;
// School_StartRun sets this to 1 and School_StopRecording sets it to 0, so
// School_RecordStopPosition acts at most once per run.
std::atomic<int32_t> gnSchoolAttempts{0};
// School_PassLine compares a pass with the reference and gives advice only while this is 0.
std::atomic<int32_t> gnSchoolState{0};
// When set, SchoolScore_Compute gives every mark the cap of 10 and skips all other scoring.
BOOL gboSchoolFailed = FALSE;
// Adds kTimePenalty to each mark below kTimePenaltyBelow. School_EndRun clears it after the marks
// are computed.
BOOL gboSchoolTimePenalty = FALSE;
int32_t gnSchoolConesHit = 0;
// Raw deviations summed per line during the run. SchoolScore_Compute turns them in place into
// marks, where 0 is best and 10 is worst.
int32_t gaSchoolPenalty[SCHOOL_MARKS] = {};
std::atomic<BOOL> gboSchoolPanActive{FALSE};
BOOL gboSchoolRunEnded = FALSE;
// Set once a looping lesson's fourth valid loop ends. The next armed line that is not a course
// line ends the run.
BOOL gboSchoolFinalApproach = FALSE;

namespace
{
constexpr int kLevels = 3;
constexpr int kRows = 12;
// Only the first six penalties (position to brakes) have a baseline and a scale; gears and
// instruction are set in other ways.
constexpr int kScaledColumns = 6;
// The first row of each level; a level has level + 3 tasks.
constexpr int kFirstRow[kLevels] = {0, 3, 7};
// Per lesson row: the baselines subtracted first and the scales divided by, in the order
// position, direction, sliding, car sympathy, speed, brakes.
constexpr int32_t kBaseline[kRows][kScaledColumns] = {
    {100000, 0, 1, 0, 0, 0},          {80000, 0, 1000, 0, 4000, 0},
    {100000, 0, 3000, 0, 4000, 1000}, {40000, 0, 1000, 0, 3000, 0},
    {140000, 0, 1200, 0, 24000, 0},   {110000, 0, 5000, 0, 2400, 500},
    {110000, 0, 5000, 0, 2400, 500},  {40000, 0, 1000, 0, 3000, 0},
    {140000, 0, 1200, 0, 24000, 0},   {110000, 0, 5000, 0, 2400, 500},
    {110000, 0, 5000, 0, 2400, 500},  {110000, 0, 5000, 0, 2400, 500}};
// Row 0's position column as an example: a raw 500000 loses the baseline of 100000, and the
// remaining 400000 divided by 200000 gives a mark of 2.
constexpr int32_t kScale[kRows][kScaledColumns] = {
    {200000, 40, 1, 6500, 1, 1},         {30000, 60, 3000, 6500, 2000, 3000},
    {70000, 40, 5000, 30000, 1500, 500}, {20000, 100, 3000, 3500, 1100, 4000},
    {60000, 50, 800, 6500, 20000, 3000}, {20000, 50, 2000, 40000, 1500, 600},
    {20000, 50, 2000, 40000, 1500, 600}, {20000, 100, 3000, 3500, 1100, 4000},
    {40000, 35, 600, 5500, 18000, 2000}, {20000, 50, 2000, 40000, 1500, 600},
    {20000, 50, 2000, 40000, 1500, 600}, {20000, 50, 2000, 40000, 1500, 600}};
// The set-up lessons' points by choice; -1 where a row has no such choice.
constexpr int kChoices = 5;
// Row 0 is task 3 and row 1 is task 4, indexed by the player's tyre choice.
constexpr int32_t kTyrePoints[2][kChoices] = {{3, 4, 10, 7, -1}, {3, 10, 7, 6, -1}};
// One row per entry of kItemOrder, indexed by the player's choice for that setup item.
constexpr int32_t kItemPoints[4][kChoices] = {
    {5, 10, 5, -1, -1}, {10, 6, 2, -1, -1}, {2, 6, 10, -1, -1}, {2, 3, 6, 10, 7}};
constexpr int kItemOrder[4] = {SETUP_SUSPENSION, SETUP_BRAKES, SETUP_STEERING, SETUP_GEAR_RATIO};
// Tyres task 4 has four choices; a choice past its row scores as the row's missing entry.
constexpr int kTyreChoices[2] = {5, 4};

// Loops a looping lesson needs before the final approach begins.
constexpr int32_t kLoops = 4;
// Length of ganLastFive: a line found there is ignored, so re-crossing a recent line does not
// count twice.
constexpr int32_t kHistory = 5;
// Six strictly falling sequence positions in a row mean the car is driving the loop backwards.
constexpr int32_t kDirectionHistory = 6;
// The car is at rest below this speed (16.16).
constexpr int32_t kRestSpeed = 1000;
// The worst mark. SchoolScore_ClampMarks caps every penalty at this value, and a failed run gets
// it for every mark.
constexpr int32_t kMarkCap = 10;
constexpr int32_t kTimePenaltyBelow = 7;
constexpr int32_t kTimePenalty = 3;

// The lesson file's passes in driving order. Entry i holds the car state expected at sequence
// position i, and its nLine says which line that pass crosses.
SchoolLineRecord gaReference[SCHOOL_MAX_LINES] = {};
// Filled by RecordLine at the same sequence positions as gaReference.
SchoolLineRecord gaRecorded[SCHOOL_MAX_LINES] = {};
// Read from the file header's first four bytes and compared in hundredths with gnRunTime by the
// stopping lesson.
int32_t gnReferenceTime = 0;
int32_t gnRunTime = 0;
// A line counts once per loop or run. Recording a pass disarms it, and ArmAll re-arms every line
// at the start of a run and at each loop's end.
BOOL gaboArmed[SCHOOL_MAX_LINES] = {};
// Set by School_NumberLines.
int32_t gnLines = 0;
// Read by the display for the loops left.
std::atomic<int32_t> gnLoops{0};
int gnEndRunCalls = 0;
// Cleared when the wrong-way check fires. An invalid loop's last line re-arms the lines without
// counting the loop.
BOOL gboLoopValid = TRUE;
BOOL gboWrongWay = FALSE;
// Keeps the start-line wrong-way check in School_PassLine from firing more than once until a pass
// gets past that check.
BOOL gboWrongWayLatch = FALSE;
// When set, SchoolScore_Compute adds 2 to six marks and then clears it.
BOOL gboOffCourse = FALSE;
// The last five lines taken: -1 at program start, kept between runs.
int32_t ganLastFive[kHistory] = {-1, -1, -1, -1, -1};
// Most recent first. Only looping lessons fill it, and only with passes made while the stage timer
// runs.
int32_t ganSequenceHistory[kDirectionHistory] = {};
// Last line entered into the direction history, so that repeated triggers from the same line add
// nothing.
int32_t gnDirectionLine = -1;
// -1 before the first pass of a run is recorded. RecordLine and CountReached measure skipped
// passes from it.
int32_t gnLastSequence = -1;
int32_t gnSkipped = 0;
// The stopping lesson compares speeds at this line's entry.
int32_t gnLastLinePassed = 0;
// The completed run's wait before it is marked.
BOOL gboEndWaitStarted = FALSE;
// Stage-timer hundredths at the moment School_CheckRunEnd began waiting.
int32_t gnEndWaitStart = 0;
// Hundredths to wait: 100 for tasks above 1, and 50 otherwise.
int32_t gnEndWait = 0;

bool LineInRange(int32_t nLine)
{
    return nLine >= 0 && nLine < SCHOOL_MAX_LINES;
}

bool Armed(int32_t nLine)
{
    // A line without a number has no flag of its own: it is never disarmed.
    if (nLine == -1)
        return true;
    return LineInRange(nLine) && gaboArmed[nLine];
}

void Disarm(int32_t nLine)
{
    if (LineInRange(nLine))
        gaboArmed[nLine] = FALSE;
}

void ArmAll()
{
    for (BOOL& bo : gaboArmed)
        bo = TRUE;
}

// A record is little-endian: three 32-bit coordinates, 16-bit signed heading and steering, five
// 32-bit values, then signed bytes for gear and line at offsets 36 and 37. A line byte of 0xFF
// therefore reads as -1.
SchoolLineRecord ParseRecord(const uint8_t* p)
{
    SchoolLineRecord r = {};
    r.x = LeRead32(p + 0);
    r.y = LeRead32(p + 4);
    r.z = LeRead32(p + 8);
    r.nHeading = static_cast<int16_t>(LeRead16(p + 12));
    r.nMechanic = static_cast<int16_t>(LeRead16(p + 14));
    r.xSlide = LeRead32(p + 16);
    r.xSpeed = LeRead32(p + 20);
    r.xBrake = LeRead32(p + 24);
    r.xHandbrake = LeRead32(p + 28);
    r.xConeDistance = LeRead32(p + 32);
    r.nGear = static_cast<int8_t>(p[36]);
    r.nLine = static_cast<int8_t>(p[37]);
    r.uUnused = LeRead16(p + 38);
    return r;
}

int32_t Abs32(int32_t n)
{
    // The most negative value has no positive twin: it reads as the largest.
    if (n == INT32_MIN)
        return INT32_MAX;
    return n < 0 ? -n : n;
}

// Per-axis fixed-point difference of the two records' positions.
DK_VECTOR Difference(const SchoolLineRecord& a, const SchoolLineRecord& b)
{
    return {FfSub(a.x, b.x), FfSub(a.y, b.y), FfSub(a.z, b.z)};
}

// Index 0 is player 1's car, and every recording and scoring step uses only that car.
CarMechanics& Mech()
{
    return gaCarMechanics[0];
}

CarBody& Body()
{
    return gaCarBody[0];
}

// Level 0 task 0 is scored on where and when the car stops, not pass by pass.
bool StoppingLesson()
{
    return gnSchoolLevel == 0 && gnSchoolTask == 0;
}

// Level 2 tasks 3 and 4 take their instruction mark from the car set-up choices.
bool SetupLesson()
{
    return gnSchoolLevel == 2 && (gnSchoolTask == 3 || gnSchoolTask == 4);
}

// Where line nLine stands among the reference passes of the loops so far: the index of its
// (loops + 1)-th pass, or (loops + 1) x lines when it has fewer.
int32_t SequencePosition(int32_t nLine)
{
    const int32_t nLoops = gnLoops;
    const int32_t nPasses = (nLoops + 1) * gnLines;
    const int32_t nSearch = std::min(nPasses, static_cast<int32_t>(SCHOOL_MAX_LINES));
    int32_t nFound = 0;
    for (int32_t i = 0; i < nSearch; ++i)
        if (gaReference[i].nLine == nLine && ++nFound == nLoops + 1)
            return i;
    return nPasses;
}

// The car's heading from its first orientation row, folded into 0 to 2047.
int16_t CarHeading()
{
    const CarBody& b = Body();
    // The loops bring any angle into one turn of 2048, which CompareLine's wrap test relies on.
    int32_t nHeading = FfAtan(b.OrientRow0.z, b.OrientRow0.x);
    while (nHeading < 0)
        nHeading += 2048;
    while (nHeading >= 2048)
        nHeading -= 2048;
    return static_cast<int16_t>(nHeading);
}

int32_t SlideMeasure()
{
    const CarBody& b = Body();
    // The size of the velocity's component along the body's third orientation row.
    return Abs32(FfVecDot(&b.OrientRow2, &b.Velocity));
}

int32_t MeanConeDistance()
{
    // Returning early when there are no objects also avoids dividing by zero.
    if (!gboSchoolLooping || gnNumMovingObjects <= 0)
        return 0;
    const int32_t nObjects = std::min<int32_t>(gnNumMovingObjects, HIT_OBJECT_RECORDS);
    int64_t nSum = 0;
    for (int32_t i = 0; i < nObjects; ++i)
    {
        const DK_VECTOR& cone = gaHitObjects[0][i].Position;
        const DK_VECTOR offset = {FfSub(Body().Position.x, cone.x),
                                  FfSub(Body().Position.y, cone.y),
                                  FfSub(Body().Position.z, cone.z)};
        // Lengths are summed as unsigned values in 64 bits, so a large number of long distances
        // cannot overflow the sum.
        nSum += static_cast<uint32_t>(FfVecLength(&offset));
    }
    return static_cast<int32_t>(nSum / nObjects);
}

// Fills recorded entry nSequence from player 1's car; zeroes and disarms the passes skipped
// since the last one recorded.
void RecordLine(int32_t nSequence, int32_t nLine)
{
    if (nSequence < 0 || nSequence >= SCHOOL_MAX_LINES)
        return;
    const CarBody& b = Body();
    const CarMechanics& m = Mech();
    SchoolLineRecord& r = gaRecorded[nSequence];
    r.x = b.Position.x;
    r.y = b.Position.y;
    r.z = b.Position.z;
    r.xConeDistance = MeanConeDistance();
    r.nHeading = CarHeading();
    r.nMechanic = m.SteerAngle;
    r.xSlide = SlideMeasure();
    r.xSpeed = b.Speed;
    r.xBrake = m.BrakeInput;
    r.xHandbrake = m.HandbrakeTorque;
    r.nGear = m.Gear;
    r.nLine = static_cast<int8_t>(nLine);
    r.uUnused = 0;
    gnSkipped = 0;
    for (int32_t s = gnLastSequence + 1; s < nSequence; ++s)
    {
        gaRecorded[s] = SchoolLineRecord{};
        Disarm(gaReference[s].nLine);
        ++gnSkipped;
    }
    gnLastSequence = nSequence;
}

// Adds the pass at nSequence to the penalties; its deviation from the reference in paDeviation:
// speed, heading, slide, distance, brake, handbrake, cone.
void CompareLine(int32_t nSequence, int32_t* paDeviation)
{
    const SchoolLineRecord& r = gaRecorded[nSequence];
    const SchoolLineRecord& f = gaReference[nSequence];
    // Positive when the car stayed farther from the cones than the reference car did.
    const int32_t nCone = gboSchoolLooping ? FfSub(r.xConeDistance, f.xConeDistance) : 0;
    const DK_VECTOR offset = Difference(r, f);
    const int32_t nDistance = Abs32(FfVecLength(&offset));
    gaSchoolPenalty[SCHOOL_POSITION] =
        FfAdd(gaSchoolPenalty[SCHOOL_POSITION], gboSchoolLooping ? nCone : nDistance);
    int32_t nReference = f.nHeading;
    // Heading wrap across zero. For a recorded 100 against a reference 2000, the reference becomes
    // 48 and the deviation is 52.
    if ((r.nHeading < 512 && f.nHeading > 1536) || (r.nHeading > 1536 && f.nHeading < 512))
        nReference = 2048 - f.nHeading;
    const int32_t nHeading = Abs32(r.nHeading - nReference);
    gaSchoolPenalty[SCHOOL_DIRECTION] = FfAdd(gaSchoolPenalty[SCHOOL_DIRECTION], nHeading);
    const int32_t nSpeed = FfSub(r.xSpeed, f.xSpeed);
    // Speed is added with its sign, so being faster on one line and slower on another can cancel
    // out.
    gaSchoolPenalty[SCHOOL_SPEED] = FfAdd(gaSchoolPenalty[SCHOOL_SPEED], nSpeed);
    const int32_t nSlide = FfSub(Abs32(r.xSlide), Abs32(f.xSlide));
    gaSchoolPenalty[SCHOOL_SLIDING] = FfAdd(gaSchoolPenalty[SCHOOL_SLIDING], Abs32(nSlide));
    const int32_t nBrake = FfSub(r.xBrake, f.xBrake);
    const int32_t nHandbrake = FfSub(r.xHandbrake, f.xHandbrake);
    gaSchoolPenalty[SCHOOL_BRAKES] =
        FfAdd(gaSchoolPenalty[SCHOOL_BRAKES], FfAdd(Abs32(nBrake), Abs32(nHandbrake)));
    paDeviation[0] = nSpeed;
    paDeviation[1] = nHeading;
    paDeviation[2] = nSlide;
    paDeviation[3] = nDistance;
    paDeviation[4] = nBrake;
    paDeviation[5] = nHandbrake;
    paDeviation[6] = nCone;
}

void ScaleDeviation(int32_t* paDeviation)
{
    // Brings the deviations into the units the advice chooser uses. Heading and brake stay
    // unscaled.
    paDeviation[3] /= 61250;
    paDeviation[2] /= 500;
    paDeviation[5] /= 100;
    paDeviation[0] /= gboSchoolLooping ? 1000 : 200;
    if (gboSchoolLooping)
        paDeviation[6] /= paDeviation[6] > 0 ? 8000 : 3000;
}

// The format must take exactly seven integers: the first seven penalties.
void LogPenalties(const char* pszFormat)
{
    const int32_t* p = gaSchoolPenalty;
    DkLog(DkFormatString(pszFormat, p[0], p[1], p[2], p[3], p[4], p[5], p[6]));
}

// The lines of the run for the marking (a looping lesson's loops but the last line), and those
// of them missed.
void CountReached(int32_t* pnLines, int32_t* pnSkipped)
{
    // Example: looping with 5 lines gives 16 lines. A last sequence of 14 then gives 20 - 18 - 1 =
    // 1 skipped.
    if (gboSchoolLooping)
    {
        *pnLines = kLoops * gnLines - kLoops;
        *pnSkipped = kLoops * gnLines - (gnLastSequence + kLoops) - 1;
    }
    else
    {
        *pnLines = gnLines;
        *pnSkipped = gnLines - (gnLastSequence + 1);
    }
}

int32_t DamageSum()
{
    const DamageRecord& d = gaDamage[0];
    int32_t nSum = 0;
    // Sums player 1's deformation values with fixed-point adds.
    for (int32_t xValue : d.xDeformation)
        nSum = FfAdd(nSum, xValue);
    return nSum;
}

int32_t PointsOf(const int32_t* paRow, int nChoices, int nChoice)
{
    // A choice past the row scores as the row's missing entry.
    return nChoice >= 0 && nChoice < nChoices ? paRow[nChoice] : -1;
}

void ZeroReference()
{
    gnReferenceTime = 0;
    for (SchoolLineRecord& r : gaReference)
        r = SchoolLineRecord{};
}
} // namespace

// Parses the header's reference time and as many whole records as fit, up to SCHOOL_MAX_LINES.
// Returns FALSE on no data or a size below the header.
BOOL School_ReadReference(const uint8_t* pBytes, uint32_t uSize)
{
    // Zeroing first means that a failed read leaves no earlier lesson's reference behind, and
    // entries past the file's records stay zero.
    ZeroReference();
    if (pBytes == nullptr || uSize < SCHOOL_FILE_HEADER)
        return FALSE;
    gnReferenceTime = LeRead32(pBytes);
    // A partial trailing record is dropped by the division.
    uint32_t uEntries = (uSize - SCHOOL_FILE_HEADER) / SCHOOL_RECORD_SIZE;
    if (uEntries > SCHOOL_MAX_LINES)
    {
        DKREPORT(DkFormatString("School reference of %u bytes holds more than %d lines: the first "
                                "%d are kept",
                                uSize, SCHOOL_MAX_LINES, SCHOOL_MAX_LINES));
        uEntries = SCHOOL_MAX_LINES;
    }
    for (uint32_t i = 0; i < uEntries; ++i)
        gaReference[i] = ParseRecord(pBytes + SCHOOL_FILE_HEADER + i * SCHOOL_RECORD_SIZE);
    return TRUE;
}

// Needs School_NumberLines to have run first: the logging loop and School_StartRun's arming both
// use gnLines. Returns FALSE, leaving gnSchoolRow as it was, for a lesson outside the tables, a
// null path, or a file that fails to load or read.
BOOL School_Init(const char* pszPath)
{
    const uint8_t uSelection = GameData_GetByte(GD_SCHOOL_SELECTION);
    gnSchoolTask = static_cast<uint8_t>(uSelection >> 5 & 7);
    gnSchoolLevel = static_cast<uint8_t>(uSelection >> 3 & 3);
    gnSchoolAttempts = 0;

    // A lesson outside the three levels' tasks has no row in the tables: no reference either.
    const bool boLesson = gnSchoolLevel < kLevels && gnSchoolTask < gnSchoolLevel + 3;
    void* pFile = nullptr;
    if (boLesson && pszPath != nullptr)
        pFile = DkMallocLoadFile(pszPath, DKLF_AS_GIVEN);
    if (!boLesson)
        DKREPORT(DkFormatString("There is no school lesson %d of level %d", gnSchoolTask,
                                gnSchoolLevel));
    // The size is read straight after the load, so no other file operation can change it first.
    const uint32_t uSize = pFile != nullptr ? DkGetLastFileSize() : 0;
    const BOOL boRead = School_ReadReference(static_cast<const uint8_t*>(pFile), uSize);
    // The records now live in gaReference, so the loaded buffer is no longer needed.
    if (pFile != nullptr)
        DkHeapFree(pFile);
    if (!boRead)
        return FALSE;
    gnSchoolRow = kFirstRow[gnSchoolLevel] + gnSchoolTask;
    int32_t nTime = 0;
    GetFastestLap(&nTime);
    for (int32_t n = 0; n < gnLines; ++n)
        DkLog(DkFormatString("line index %d = %d", n, gaReference[n].nLine));

    gboSchoolLooping =
        (gnSchoolLevel == 0 && gnSchoolTask == 1) || (gnSchoolLevel >= 1 && gnSchoolTask <= 1)
            ? TRUE
            : FALSE;
    DkLog(DkFormatString("RS               level:%d, task %d", gnSchoolLevel, gnSchoolTask));
    // Only lessons that are neither looping nor the stopping lesson use the pan replays.
    gboSchoolPanActive = gboSchoolLooping || StoppingLesson() ? FALSE : TRUE;
    School_LoadPanReplays();

    gboSchoolRunEnded = FALSE;
    gboSchoolFinalApproach = FALSE;
    gboSchoolFailed = FALSE;
    gnLastLinePassed = 0;
    School_ResetRunChecks();
    gnSchoolConesHit = 0;
    for (int32_t& n : gaSchoolPenalty)
        n = 0;
    // Sets the state to 0 for looping and stopping lessons and to 1 otherwise. School_PassLine
    // makes per-line comparisons only in state 0.
    School_SetState(gboSchoolLooping || StoppingLesson() ? 0 : 1);
    School_StartRun();
    // The check keeps a second lesson start from registering the destructor twice.
    if (!DkIsDestructorAdded(School_Destroy))
        DkAddDestructor(School_Destroy, "Dezor School Destructor");
    return TRUE;
}

// Numbers the trigger records of type 3 from 0 in table order and stores the count in gnLines. A
// record whose endpoints repeat the previous record's takes that record's nParam, whatever its
// type.
const char* School_NumberLines(void* pRecords, int32_t nRecords)
{
    TrackTrigger* pTable = static_cast<TrackTrigger*>(pRecords);
    int32_t nLines = 0;
    bool boCut = false;
    for (int32_t i = 0; pTable != nullptr && i < nRecords; ++i)
    {
        TrackTrigger& r = pTable[i];
        const TrackTrigger* pPrevious = i > 0 ? &pTable[i - 1] : nullptr;
        if (pPrevious != nullptr && pPrevious->ax == r.ax && pPrevious->az == r.az &&
            pPrevious->bx == r.bx && pPrevious->bz == r.bz)
            r.nParam = pPrevious->nParam;
        else if (r.uType == 3)
        {
            if (nLines < SCHOOL_MAX_LINES)
                r.nParam = nLines++;
            else
            {
                // No number is left for it: it has no reference and marks nothing.
                r.nParam = -1;
                boCut = true;
            }
        }
    }
    if (boCut)
        DKREPORT(DkFormatString("More than %d school lines: the others are not numbered",
                                SCHOOL_MAX_LINES));
    gnLines = nLines;
    const char* pszText = DkFormatString("%d Dezor School Lines found", nLines);
    DkLog(pszText);
    return pszText;
}

// Called for each crossing of a numbered line. It works out the pass's sequence position, runs the
// looping lessons' wrong-way and loop checks, and then records, compares and advises. -1 is
// accepted and treated as always armed.
void School_PassLine(int32_t nLine)
{
    // A line field that is not a number given here indexes nothing.
    if (nLine < -1 || nLine >= SCHOOL_MAX_LINES)
        return;
    const bool boRunning = StageTimer_IsRunning(0) != FALSE;
    gnLastLinePassed = nLine;
    const int32_t nSequence = SequencePosition(nLine);

    // Example: with no loops done and 4 lines, a line not found among the first 4 passes gets
    // position 4, and 4 / 1 % 4 == 0 flags it. The pass is not recorded.
    if (gboSchoolLooping && !gboSchoolFinalApproach && nSequence > 0 && gnLines > 0 &&
        (nSequence / (gnLoops + 1)) % gnLines == 0 && boRunning)
    {
        if (!gboWrongWayLatch)
        {
            gboWrongWay = TRUE;
            gboWrongWayLatch = TRUE;
            gboOffCourse = TRUE;
        }
        return;
    }
    gboWrongWayLatch = FALSE;

    // During the final approach every armed pass returns here. Only a line outside reference
    // entries 1 to gnLines - 1, such as the start line at entry 0, ends the run.
    if (gboSchoolLooping && gboSchoolFinalApproach && Armed(nLine))
    {
        bool boCourseLine = false;
        for (int32_t i = 1; i < std::min<int32_t>(gnLines, SCHOOL_MAX_LINES); ++i)
            if (gaReference[i].nLine == nLine)
                boCourseLine = true;
        if (!boCourseLine)
        {
            School_StopRecording();
            gnSchoolState = SCHOOL_RUN_COMPLETE;
            gboSchoolFinalApproach = FALSE;
        }
        return;
    }

    if (gboSchoolLooping && nLine != gnDirectionLine && boRunning)
    {
        gnDirectionLine = nLine;
        for (int32_t i = kDirectionHistory - 1; i > 0; --i)
            ganSequenceHistory[i] = ganSequenceHistory[i - 1];
        ganSequenceHistory[0] = nSequence;
        bool boFalling = true;
        // History entry 0 is the newest, so "each newer entry below the older one" means the
        // positions fall over time.
        for (int32_t i = 0; i < kDirectionHistory - 1; ++i)
            if (!(ganSequenceHistory[i] < ganSequenceHistory[i + 1]))
                boFalling = false;
        gboWrongWay = boFalling ? TRUE : FALSE;
        if (gboWrongWay)
            gboLoopValid = FALSE;
    }

    if (!Armed(nLine))
        return;
    // The line is pushed into ganLastFive even if the stage timer is not running yet.
    if (std::find(std::begin(ganLastFive), std::end(ganLastFive), nLine) != std::end(ganLastFive))
        return;
    for (int32_t i = kHistory - 1; i > 0; --i)
        ganLastFive[i] = ganLastFive[i - 1];
    ganLastFive[0] = nLine;

    // Before the stage timer runs, only the first reference line (or an unnumbered line) is
    // recorded, which is how a run's first pass gets in.
    if (!boRunning && nLine != -1 && nLine != gaReference[0].nLine)
        return;
    // A pass beyond the block (a line without a number) is not recorded and ends nothing.
    if (nSequence >= SCHOOL_MAX_LINES)
        return;

    const int32_t nOldSequence = gnLastSequence;
    RecordLine(nSequence, nLine);
    DkLog(DkFormatString("Line Index: %d,  OldLineIndex: %d,  do line ? %d, current line %d",
                         nSequence, nOldSequence, Armed(nLine) ? 1 : 0, nLine));
    Disarm(nLine);

    // Example with 4 lines: with no loops done the last pass is sequence 2 (3 == 3), and after one
    // loop it is sequence 5. A non-looping lesson ends at any sequence of 3 or more.
    const bool boLastLine =
        gnLines > 0 && (gboSchoolLooping ? (gnLines - 1) * (gnLoops + 1) == nSequence + 1
                                         : nSequence >= gnLines - 1);
    if (boLastLine)
    {
        if (gboSchoolLooping && gboLoopValid)
        {
            ++gnLoops;
            DkLog(DkFormatString("RS               loop: %d", gnLoops.load()));
            if (gnLoops >= kLoops)
            {
                SchoolSpeech_SayLastLap();
                gboSchoolFinalApproach = TRUE;
            }
            else
            {
                gboSchoolFinalApproach = FALSE;
                ArmAll();
            }
            return;
        }
        // The loop was invalid: the lines are re-armed for another try without counting it.
        if (gboSchoolLooping)
        {
            ArmAll();
            gboLoopValid = TRUE;
            return;
        }
        School_StopRecording();
        gnSchoolState = SCHOOL_RUN_COMPLETE;
    }

    if (gnSchoolState != 0 || nSequence < 0 || nSequence >= SCHOOL_MAX_LINES)
        return;
    int32_t anDeviation[7] = {};
    CompareLine(nSequence, anDeviation);
    ScaleDeviation(anDeviation);
    DkLog(DkFormatString("postn %d,dirctn %d,slide %d,brakw %d,h.brake %d,speed %d,cone dist %d\n",
                         anDeviation[3], anDeviation[1], anDeviation[2], anDeviation[4],
                         anDeviation[5], anDeviation[0], anDeviation[6]));
    // No advice is given for level 2 tasks above 1, before the timer runs, at the start line, or
    // in the stopping lesson.
    const bool boQuiet = (gnSchoolLevel == 2 && gnSchoolTask > 1) || !boRunning ||
                         nLine == gaReference[0].nLine || StoppingLesson();
    if (!boQuiet)
        SchoolSpeech_ChooseAdvice(anDeviation);
}

// Clears the recording and the per-run history for a fresh attempt. The stage timer is stopped
// here, so School_PassLine takes only the first reference line until the timer runs.
void School_StartRun(void)
{
    for (SchoolLineRecord& r : gaRecorded)
        r = SchoolLineRecord{};
    gnRunTime = 0;
    if (gnLines > 0)
        ArmAll();
    gnSchoolAttempts = 1;
    gnLastSequence = -1;
    gboLoopValid = TRUE;
    // The lines the last run took (the last attempt's, or the intro pan's) are not this run's:
    // kept, a new attempt at a lesson would ignore its own first lines.
    for (int32_t& n : ganLastFive)
        n = -1;
    gnLastLinePassed = 0;
    StageTimer_Stop(0);
}

// Setting the attempts to 0 stops School_RecordStopPosition from acting again. The run time is
// taken from stage timer 0 in hundredths.
void School_StopRecording(void)
{
    DkDebugOutput("RS-  stopping rally school recording");
    gnSchoolAttempts = 0;
    DkLog(DkFormatString("RS               %d moving objects, which are hopefully all cones",
                         gnNumMovingObjects));
    gnRunTime = StageTimer_GetHundredths(0);
}

// Takes the accelerator away. A moving car gets full brake and handbrake, and a car that is not
// moving gets no throttle. A gear of 7 becomes 0, and gear 0 never keeps any throttle.
void School_HoldCar(void)
{
    CarMechanics& m = Mech();
    m.InputAccel = 0;
    if (Body().Speed <= 0)
        m.Throttle = 0;
    else
    {
        m.InputBrake = DK_FIXED_ONE;
        m.InputHandbrake = 1;
    }
    if (m.Gear == 7)
        m.Gear = 0;
    if (m.Gear == 0)
        m.Throttle = 0;
}

// The first call starts a wait measured on the stage timer. Later calls end the run once the wait
// has passed. The stopping lesson also waits until the car is at rest, then records where it
// stopped and the run time. gboSchoolRunEnded makes every call after the end do nothing more than
// hold the car.
void School_CheckRunEnd(void)
{
    CarMechanics& m = Mech();
    if (!StoppingLesson())
        School_HoldCar();
    else if (m.Gear == 0)
        m.InputAccel = m.Throttle = 0;
    if (gboSchoolRunEnded)
        return;
    const int32_t nNow = StageTimer_GetHundredths(0);
    if (!gboEndWaitStarted)
    {
        gboEndWaitStarted = TRUE;
        gnEndWaitStart = nNow;
        gnEndWait = gnSchoolTask > 1 ? 100 : 50;
        return;
    }
    if (nNow - gnEndWaitStart <= gnEndWait)
        return;
    if (StoppingLesson())
    {
        School_HoldCar();
        if (Body().Speed > kRestSpeed)
            return;
        gaRecorded[0].x = Body().Position.x;
        gaRecorded[0].y = Body().Position.y;
        gaRecorded[0].z = Body().Position.z;
        gnRunTime = StageTimer_GetHundredths(0);
        DkLog(DkFormatString("time of run is: %d", gnRunTime));
    }
    School_EndRun();
}

// Puts the car in gear 0 with no inputs and computes the marks while the run's state is still
// intact. It then clears the per-run flags, so the time penalty already applied does not reach the
// next run, and fades out.
void School_EndRun(void)
{
    ++gnEndRunCalls;
    CarMechanics& m = Mech();
    m.Gear = 0;
    m.BrakeInput = 0;
    m.InputAccel = 0;
    m.Throttle = 0;
    SchoolScore_Compute();
    gboSchoolRunEnded = TRUE;
    if (gboSchoolLooping)
    {
        DkLog(DkFormatString("loops completed b4 init: %d\n", gnLoops.load()));
        gnLoops = 0;
        DkLog(DkFormatString("loops completed after init: %d\n", gnLoops.load()));
    }
    if (gboSchoolTimePenalty)
    {
        gboSchoolTimePenalty = FALSE;
        gboSchoolFailed = FALSE;
        SchoolSpeech_ClearFailingStage();
    }
    School_RequestExitPan();
    // Cleared so the next run's School_CheckRunEnd starts a new wait.
    gboEndWaitStarted = FALSE;
    StageTimer_Stop(0);
    gboSchoolFinalApproach = FALSE;
    GameFade_Out(GameFade_StandardFrames());
}

// Turns the run's penalties into eight marks. The order is: per-line average, row scaling, cone,
// off-course and missed-line additions, the cap, the instruction average or set-up mark, and the
// time penalty. Each mark is then written as 10 - mark, two per game data byte.
void SchoolScore_Compute(void)
{
    int32_t* p = gaSchoolPenalty;
    int32_t nLines = 0;
    int32_t nSkipped = 0;
    CountReached(&nLines, &nSkipped);
    const int32_t nReached = nLines - nSkipped;
    // When nothing is reached, the failed branch is taken, so the later divisions by nReached
    // never see zero.
    if (nReached <= 0)
    {
        DKREPORT(DkFormatString("ERROR - %d lines missed, %d lines !", nSkipped, nLines));
        // Nothing was driven to compare: the run counts as failed.
        gboSchoolFailed = TRUE;
    }
    const BOOL boTimePenalty = gboSchoolTimePenalty;
    if (gboSchoolFailed)
    {
        for (int i = 0; i < SCHOOL_MARKS; ++i)
            p[i] = kMarkCap;
    }
    else
    {
        p[SCHOOL_SYMPATHY] = DamageSum();
        p[SCHOOL_GEARS] = Mech().GearboxMode == 0 ? 3 : -1;
        if (StoppingLesson())
        {
            const DK_VECTOR offset = Difference(gaRecorded[0], gaReference[0]);
            p[SCHOOL_POSITION] = Abs32(FfVecLength(&offset));
            // Only time beyond the reference counts: 150 hundredths over gives 3, and a faster run
            // gives 0.
            const int32_t nTime = std::max(FfSub(gnRunTime, gnReferenceTime), 0) / 50;
            const int32_t nIndex = LineInRange(gnLastLinePassed) ? gnLastLinePassed : 0;
            const int32_t nSpeedDiff =
                std::max(FfSub(gaRecorded[nIndex].xSpeed, gaReference[nIndex].xSpeed), 0) / 10000;
            DkLog(DkFormatString("timediff: %d, speeddiff: %d, line index %d", nTime, nSpeedDiff,
                                 nIndex));
            DkLog(DkFormatString("current time: %d, ref: %d", gnRunTime, gnReferenceTime));
            DkLog(DkFormatString("player speed: %d, ref: %d", gaRecorded[nIndex].xSpeed,
                                 gaReference[nIndex].xSpeed));
            p[SCHOOL_SPEED] = FfAdd(nTime, nSpeedDiff);
            p[SCHOOL_BRAKES] = FfAdd(
                nTime, static_cast<int32_t>(static_cast<uint32_t>(p[SCHOOL_POSITION]) / 400000u));
            p[SCHOOL_SLIDING] = static_cast<int32_t>(
                (static_cast<int64_t>(p[SCHOOL_BRAKES]) + p[SCHOOL_SPEED]) / 2);
        }
        else
        {
            // Per-line averages of the sums that CompareLine built up.
            p[SCHOOL_POSITION] /= nReached;
            p[SCHOOL_SPEED] /= nReached;
            p[SCHOOL_BRAKES] /= nReached;
            p[SCHOOL_SLIDING] /= nReached;
        }
        p[SCHOOL_DIRECTION] /= nReached;
        LogPenalties("\nposition %d\ndirection %d\nsliding %d\ncar symp %d\nspeed %d\nbrakes "
                     "%d\ngears %d\n");
        SchoolScore_ScaleMarks();

        if (gboSchoolLooping)
        {
            // Cones count half on level 0. Example: 7 hits on level 0 gives 3, which also adds 1
            // to direction. The value is capped at 5.
            const int32_t nCones = std::min(gnSchoolConesHit / (gnSchoolLevel == 0 ? 2 : 1), 5);
            DkLog(DkFormatString("%d cones hit in school, score = %d", gnSchoolConesHit, nCones));
            p[SCHOOL_POSITION] += nCones;
            if (nCones > 2)
                p[SCHOOL_DIRECTION] += 1;
            p[SCHOOL_SYMPATHY] += nCones;
        }
        if (gboOffCourse)
        {
            for (int i : {SCHOOL_POSITION, SCHOOL_DIRECTION, SCHOOL_SPEED, SCHOOL_SYMPATHY,
                          SCHOOL_SLIDING, SCHOOL_BRAKES})
                p[i] += 2;
            gboOffCourse = FALSE;
        }
        // Fewer than five lines reached adds a random 0 to nSkipped - 1 to five marks.
        if (nReached < 5)
        {
            DkLog(DkFormatString("%d lines missed in school", nSkipped));
            // With nothing skipped there is nothing to draw from.
            if (nSkipped > 0)
                for (int i : {SCHOOL_POSITION, SCHOOL_DIRECTION, SCHOOL_SLIDING, SCHOOL_SPEED,
                              SCHOOL_BRAKES})
                    p[i] += DkRand() % nSkipped;
        }
        LogPenalties("\nposition %d\ndirection %d\nsliding %d\ncar symp %d\nspeed %d\nbrakes "
                     "%d\ngears %d\n");
        // Caps marks at 10. There is no lower bound.
        SchoolScore_ClampMarks();
        int32_t nTotal = 0;
        for (int i : {SCHOOL_POSITION, SCHOOL_DIRECTION, SCHOOL_SLIDING, SCHOOL_SYMPATHY,
                      SCHOOL_SPEED, SCHOOL_BRAKES, SCHOOL_INSTRUCTION})
            nTotal += p[i];
        DkLog(DkFormatString("total %d\n", nTotal));
        // The average of the seven marks, including the instruction mark's own current value. The
        // set-up lessons replace it.
        p[SCHOOL_INSTRUCTION] = nTotal / 7;
        DkLog(DkFormatString("total %d\n", p[SCHOOL_INSTRUCTION]));
        if (SetupLesson())
            p[SCHOOL_INSTRUCTION] = SchoolScore_SetupMark(gnSchoolTask);
    }
    // This is applied after the cap, so a mark of 6 becomes 9 and nothing passes 9.
    if (boTimePenalty)
        for (int i : {SCHOOL_POSITION, SCHOOL_DIRECTION, SCHOOL_SLIDING, SCHOOL_SYMPATHY,
                      SCHOOL_SPEED, SCHOOL_BRAKES, SCHOOL_INSTRUCTION})
            if (p[i] < kTimePenaltyBelow)
                p[i] += kTimePenalty;

    int32_t nScore = 0;
    for (int i = 0; i < SCHOOL_MARKS; i += 2)
    {
        // Example: marks 2 and 4 give nibbles 8 and 6, so the byte is 0x68 and the score grows by
        // 14. A failed run stores 0 in every nibble.
        const int nLow = (10 - p[i]) & 15;
        const int nHigh = (10 - p[i + 1]) & 15;
        GameData_SetByte(static_cast<int>(offsetof(GameData, aSchoolMarks)) + i / 2,
                         static_cast<uint8_t>(nLow | nHigh << 4));
        nScore += nLow + nHigh;
    }
    DkLog(DkFormatString("\n\nposition %d\ndirection %d\nsliding %d\ncar symp %d\nspeed %d\nbrakes "
                         "%d\ngears %d\ninstruction %d",
                         p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]));
    DkLog(DkFormatString("\n total score: %d", nScore));
}

// For the lesson's row, each of the first six penalties becomes its absolute value less the
// baseline, floored at 0, then divided by the scale. The stopping lesson's speed and brakes are
// left undivided because they are already in mark units.
void SchoolScore_ScaleMarks(void)
{
    int32_t* p = gaSchoolPenalty;
    // Clamping keeps a row out of range from indexing past the tables.
    const int32_t nRow = std::clamp<int32_t>(gnSchoolRow, 0, kRows - 1);
    const int32_t* pBase = kBaseline[nRow];
    const int32_t* pScale = kScale[nRow];
    for (int i = 0; i < kScaledColumns; ++i)
    {
        p[i] = std::max(Abs32(p[i]) - pBase[i], 0);
        const bool boDivided = !(StoppingLesson() && (i == SCHOOL_SPEED || i == SCHOOL_BRAKES));
        if (boDivided)
            p[i] /= pScale[i];
    }
    DkLog(DkFormatString("position: %d", pScale[0]));
    DkLog(DkFormatString("direction: %d", pScale[1]));
    DkLog(DkFormatString("sliding: %d", pScale[2]));
    DkLog(DkFormatString("sympathy: %d", pScale[3]));
    DkLog(DkFormatString("speed: %d", pScale[4]));
    DkLog(DkFormatString("brakes: %d", pScale[5]));
    DkLog(DkFormatString("\nSCALE: \nposition %d\ndirection %d\nsliding %d\ncar symp %d\nspeed "
                         "%d\nbrakes %d\ngears %d\ninstruction %d",
                         p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]));
}

void SchoolScore_ClampMarks(void)
{
    for (int32_t& n : gaSchoolPenalty)
        n = std::min(n, kMarkCap);
}

// Adds the tyre points and the four items' points and returns 10 - total / 5. Example: five
// choices worth 10 each give 50, and a mark of 0. Any lesson other than a set-up lesson gets the
// cap.
int32_t SchoolScore_SetupMark(int32_t nTask)
{
    if (!(gnSchoolLevel == 2 && (nTask == 3 || nTask == 4)))
    {
        DKREPORT(DkFormatString("we shouldn't be doing car setup mark for lvl %d task %d",
                                gnSchoolLevel, nTask));
        return kMarkCap;
    }
    const int nTyres = nTask - 3;
    int32_t nPoints = PointsOf(kTyrePoints[nTyres], kTyreChoices[nTyres],
                               GameData_GetSetupChoice(0, SETUP_TYRES));
    DkLog(DkFormatString("mark total: %d", nPoints));
    for (int i = 0; i < 4; ++i)
    {
        nPoints += PointsOf(kItemPoints[i], kChoices, GameData_GetSetupChoice(0, kItemOrder[i]));
        DkLog(DkFormatString("mark total: %d", nPoints));
    }
    return 10 - nPoints / 5;
}

void GetFastestLap(int32_t* pnTime)
{
    if (pnTime != nullptr)
        *pnTime = gnReferenceTime;
    DkLog(DkFormatString("GetFastestLap() - Fastest time is %d", gnReferenceTime));
}

int32_t School_GetReferenceTime(void)
{
    return gnReferenceTime;
}

// The loop being driven, counting from 1.
int32_t School_GetLoopNumber(void)
{
    return gnLoops + 1;
}

int32_t School_GetNumLines(void)
{
    return gnLines;
}

// Acts only after the run is complete, while still recording, and once the car is below the rest
// speed. It stores the stop position into recorded entry 0 and stops recording, so it runs once.
void School_RecordStopPosition(void)
{
    if (gnSchoolState != SCHOOL_RUN_COMPLETE || gnSchoolAttempts == 0 || Body().Speed >= kRestSpeed)
        return;
    gaRecorded[0].x = Body().Position.x;
    gaRecorded[0].y = Body().Position.y;
    gaRecorded[0].z = Body().Position.z;
    School_StopRecording();
}

BOOL School_IsLoopWrongWay(void)
{
    return gboWrongWay;
}

const SchoolLineRecord* School_GetReference(void)
{
    return gaReference;
}

SchoolLineRecord* School_GetReferenceForTests(void)
{
    return gaReference;
}

SchoolLineRecord* School_GetRecordedForTests(void)
{
    return gaRecorded;
}

void School_SetReferenceTimeForTests(int32_t nTime)
{
    gnReferenceTime = nTime;
}

BOOL School_IsLineArmedForTests(int32_t nLine)
{
    // Out of range reads FALSE here, whereas Armed treats -1 as always armed.
    return LineInRange(nLine) ? gaboArmed[nLine] : FALSE;
}

int32_t School_GetLoopsForTests(void)
{
    return gnLoops;
}

void School_SetLoopsForTests(int32_t nLoops)
{
    gnLoops = nLoops;
}

int32_t School_GetSkippedForTests(void)
{
    return gnSkipped;
}

int32_t School_GetLastSequence(void)
{
    return gnLastSequence;
}

int32_t School_GetLastLine(void)
{
    return gnLastLinePassed;
}

int School_GetEndRunCallsForTests(void)
{
    return gnEndRunCalls;
}

int32_t School_GetRunTimeForTests(void)
{
    return gnRunTime;
}

void School_SetRunTimeForTests(int32_t nTime)
{
    gnRunTime = nTime;
}

BOOL School_IsOffCourseForTests(void)
{
    return gboOffCourse;
}

BOOL School_IsLoopValidForTests(void)
{
    return gboLoopValid;
}

// Follows School_Init's looping and row rules without loading anything. A level outside the three
// gives row 0.
void School_SetLessonForTests(int nLevel, int nTask)
{
    gnSchoolLevel = static_cast<uint8_t>(nLevel);
    gnSchoolTask = static_cast<uint8_t>(nTask);
    gboSchoolLooping = (nLevel == 0 && nTask == 1) || (nLevel >= 1 && nTask <= 1) ? TRUE : FALSE;
    gnSchoolRow = nLevel >= 0 && nLevel < kLevels ? kFirstRow[nLevel] + nTask : 0;
}

// Restores every piece of scoring state to its program-start value, including ganLastFive at -1
// and every line disarmed.
void School_ResetScoreForTests(void)
{
    gnSchoolLevel = gnSchoolTask = 0;
    gboSchoolLooping = FALSE;
    gnSchoolRow = 0;
    gnSchoolAttempts = 0;
    gnSchoolState = 0;
    gboSchoolFailed = gboSchoolTimePenalty = FALSE;
    gnSchoolConesHit = 0;
    for (int32_t& n : gaSchoolPenalty)
        n = 0;
    gboSchoolPanActive = gboSchoolRunEnded = gboSchoolFinalApproach = FALSE;
    ZeroReference();
    for (SchoolLineRecord& r : gaRecorded)
        r = SchoolLineRecord{};
    gnRunTime = 0;
    for (BOOL& bo : gaboArmed)
        bo = FALSE;
    gnLines = 0;
    gnLoops = 0;
    gboLoopValid = TRUE;
    gboWrongWay = gboWrongWayLatch = gboOffCourse = FALSE;
    for (int32_t& n : ganLastFive)
        n = -1;
    for (int32_t& n : ganSequenceHistory)
        n = 0;
    gnDirectionLine = -1;
    gnLastSequence = -1;
    gnSkipped = 0;
    gnLastLinePassed = 0;
    gboEndWaitStarted = FALSE;
    gnEndWaitStart = gnEndWait = 0;
    gnEndRunCalls = 0;
}
