/*
 * Times named stretches of code in cycles and measures the processor's clock rate. Each name
 * claims one slot of a fixed table. QuickTime_Start stores the low 32 bits of the cycle counter,
 * and QuickTime_End reads the counter first. CountRun then adds the run to the slot's count and
 * total and to its sorted fastest and slowest lists. QuickTime_Init clears the table and registers
 * QuickTime_Destroy, which logs each slot's average, time and run lists using the clock rate.
 * DkMeasureCpuClock measures that rate once per run and then returns the stored value.
 */
#include "engine/pc/core/dk_qtime.h"

#include <cstdio>
#include <cstring>

#include "engine/common/destruct.h"
#include "engine/pc/core/dk_debug.h"
#include "platform/time/time.h"
#include "platform/win/win.h"

namespace
{

// A slot becomes in use only in QuickTime_Start and is cleared only by the memset in
// QuickTime_Init.
DK_QTIMER gaQTimers[MAX_QTIMERS];
BOOL gboQTimerInitialised = FALSE;
uint32_t guLastEndCycles = 0;
// 0: one second of the performance counter.
uint32_t guClockMeasureCounts = 0;

const char kReportLine[] = "-------------------------------------"; // 37

// The run length is taken by unsigned subtraction, so a wrap of these 32 bits between start and
// end still gives the right length for runs under 2^32 cycles.
uint32_t ReadCycles(void)
{
    return static_cast<uint32_t>(DkReadCycleCounter());
}

// Compares at most 32 characters, the same limit szName keeps, so longer names that share their
// first 32 characters share a slot. The match is case-sensitive.
int FindTimer(const char* pszName)
{
    for (int i = 0; i < MAX_QTIMERS; ++i)
        if (gaQTimers[i].boInUse &&
            std::strncmp(gaQTimers[i].szName, pszName, DK_QTIMER_NAME_LENGTH) == 0)
            return i;
    return -1;
}

DK_QTIMER* FindEndedTimer(const char* pszName)
{
    int nSlot = FindTimer(pszName != nullptr ? pszName : "");
    if (nSlot < 0)
    {
        DKREPORT("QuickTime_End() : Couldn't match the name to an existing timer\nCheck for case!");
        return nullptr;
    }
    return &gaQTimers[nSlot];
}

void CountRun(DK_QTIMER& timer, uint32_t uRawCycles)
{
    // Runs no longer than the overhead count as 0: a raw 30 gives 0, a raw 100 gives 65.
    uint32_t uRun = uRawCycles >= DK_QTIMER_OVERHEAD ? uRawCycles - DK_QTIMER_OVERHEAD : 0;
    ++timer.uCount;
    timer.ullTotal += uRun;

    const size_t uLast = DK_QTIMER_RUNS_KEPT - 1;
    // The run goes before the first kept value that is greater, and the last entry drops off. With
    // {5, 9, 0xFFFFFFFF, ...} a run of 7 gives {5, 7, 9, ...}. The maximum fill from
    // QuickTime_Init lets the first ten runs always enter.
    for (size_t i = 0; i < DK_QTIMER_RUNS_KEPT; ++i)
        if (timer.auFastest[i] > uRun)
        {
            // At i = 9 this moves nothing and only the last entry is replaced.
            std::memmove(&timer.auFastest[i + 1], &timer.auFastest[i],
                         (uLast - i) * sizeof timer.auFastest[0]);
            timer.auFastest[i] = uRun;
            break;
        }
    for (size_t i = 0; i < DK_QTIMER_RUNS_KEPT; ++i)
        if (timer.auSlowest[i] < uRun)
        {
            std::memmove(&timer.auSlowest[i + 1], &timer.auSlowest[i],
                         (uLast - i) * sizeof timer.auSlowest[0]);
            timer.auSlowest[i] = uRun;
            break;
        }
}

// Each line shows the average minus the run, signed: positive for runs faster than the average.
void LogRuns(const char* pszTitle, const uint32_t* auRuns, uint32_t uAverage)
{
    DkLog(DkFormatString(pszTitle, DK_QTIMER_RUNS_KEPT));
    for (unsigned int j = 0; j < DK_QTIMER_RUNS_KEPT; ++j)
        DkLog(DkFormatString("\t\t%u: %u cycles (%i)", j, auRuns[j],
                             static_cast<int>(uAverage - auRuns[j])));
}

} // namespace

void QuickTime_Init(void)
{
    // A second call keeps the runs measured so far and does not register the destructor again.
    if (gboQTimerInitialised)
    {
        // The runs measured so far stay.
        DKREPORT("Quick timer already inited");
        return;
    }
    std::memset(gaQTimers, 0, sizeof gaQTimers);
    for (DK_QTIMER& timer : gaQTimers)
        for (uint32_t& uFastest : timer.auFastest)
            uFastest = 0xFFFFFFFFu;
    DkAddDestructor(QuickTime_Destroy, "QuickTime_Destroy");
    gboQTimerInitialised = TRUE;
}

void QuickTime_Start(const char* pszName)
{
    const char* name = pszName != nullptr ? pszName : "";
    if (!gboQTimerInitialised)
        DKREPORT("QuickTime_Start() : Quick timer not yet initialised");
    int nSlot = FindTimer(name);
    if (nSlot < 0)
    {
        for (nSlot = 0; nSlot < MAX_QTIMERS && gaQTimers[nSlot].boInUse; ++nSlot)
        {
        }
        if (nSlot == MAX_QTIMERS)
        {
            DKREPORT("QuickTime_Start() : Too many timers added. Increase MAX_QTIMERS");
            // With every slot taken, the name gets no slot, and its QuickTime_End reports that it
            // found no match.
            return;
        }
        gaQTimers[nSlot].boInUse = TRUE;
        std::snprintf(gaQTimers[nSlot].szName, sizeof gaQTimers[nSlot].szName, "%s", name);
    }
    // Starting a name that is already in use overwrites its start, so the earlier start is lost.
    gaQTimers[nSlot].uStart = ReadCycles();
}

BOOL QuickTime_End(const char* pszName)
{
    // First of all, so that the rest of the bracket is not measured.
    uint32_t uEnd = ReadCycles();
    guLastEndCycles = uEnd;
    if (!gboQTimerInitialised)
        DKREPORT("QuickTime_Start() : Quick timer not yet initialised");
    DK_QTIMER* pTimer = FindEndedTimer(pszName);
    if (pTimer == nullptr)
        return FALSE;
    // Unsigned subtraction of the stored start also handles a counter wrap.
    CountRun(*pTimer, uEnd - pTimer->uStart);
    return TRUE;
}

BOOL DkQuickTimeRecordRun(const char* pszName, uint32_t uRawCycles)
{
    DK_QTIMER* pTimer = FindEndedTimer(pszName);
    if (pTimer == nullptr)
        return FALSE;
    CountRun(*pTimer, uRawCycles);
    return TRUE;
}

const DK_QTIMER* DkQuickTimeGetSlot(int nSlot)
{
    if (nSlot < 0 || nSlot >= MAX_QTIMERS)
        return nullptr;
    return &gaQTimers[nSlot];
}

BOOL QuickTime_Destroy(void)
{
    // The slots stay, so a later QuickTime_Init without another Destroy keeps them. Start and End
    // now report that the timer is not initialised.
    gboQTimerInitialised = FALSE;
    uint32_t uClock = DkMeasureCpuClock();
    DkLog("\n--- QUICK-TIME REPORT ---");
    for (const DK_QTIMER& timer : gaQTimers)
    {
        if (!timer.boInUse)
            continue;
        if (timer.uCount == 0)
        {
            DkLog(DkFormatString("%s not timed (QUICKTIME_END() not called)", timer.szName));
            continue;
        }
        // The average is truncated. Together with the clock rate it gives seconds and nanoseconds:
        // 3,500,000,000 cycles at 2,000,000,000 Hz print "1.750000000s".
        uint32_t uAverage = static_cast<uint32_t>(timer.ullTotal / timer.uCount);
        DkLog(DkFormatString("Average Clock Ticks for '%s' : %d cycles", timer.szName,
                             static_cast<int>(uAverage)));
        if (uClock == 0)
        {
            DKREPORT("DBZ error");
        }
        else
        {
            // The remainder is below uClock, so the nanoseconds stay under 1,000,000,000 and fit
            // an int32.
            int32_t nNanos = MulDiv(uAverage % uClock, 1000000000u, uClock);
            if (nNanos == -1)
            {
                DkLog("MulDiv() error! Cannot calculate time.");
            }
            else
            {
                char szTime[48];
                std::snprintf(szTime, sizeof szTime, "%lu.%.9lus",
                              static_cast<unsigned long>(uAverage / uClock),
                              static_cast<unsigned long>(nNanos));
                DkLog(DkFormatString("Time : %s\n", szTime));
            }
        }
        LogRuns("%i Fastest Clock Times:", timer.auFastest, uAverage);
        LogRuns("%i Slowest Clock Times:", timer.auSlowest, uAverage);
        DkLog(kReportLine);
    }
    return TRUE;
}

uint32_t DkClockRateFromCycles(uint64_t ullCycles, uint32_t uCounts, uint32_t uFrequency)
{
    const uint32_t kMegahertz = 1000000u;
    const uint32_t kMaxMegahertz = UINT32_MAX / kMegahertz;
    // 128 bits keep ullCycles x uFrequency from overflowing before the division. When uCounts is 0
    // the cycles stay unscaled.
    unsigned __int128 uPerSecond = ullCycles;
    if (uCounts != 0)
        uPerSecond = uPerSecond * uFrequency / uCounts;
    unsigned __int128 uWhole = uPerSecond / kMegahertz;
    // 3,000,000,000 cycles over one second give 3000 whole MHz, then 3001, and return
    // 3,001,000,000. At 4294 MHz or more the result is held at 4,294,000,000.
    uint32_t uMegahertz =
        uWhole >= kMaxMegahertz ? kMaxMegahertz : static_cast<uint32_t>(uWhole) + 1;
    return uMegahertz * kMegahertz;
}

namespace
{
// The processor's rate, measured once a run: the later questions (a first run's defaults, the
// report at exit) take it rather than freezing the game for another second each.
uint32_t guMeasuredClock = 0;
int gnClockSpins = 0;
} // namespace

void DkSetClockMeasureCounts(uint32_t uCounts)
{
    guClockMeasureCounts = uCounts;
    // Clearing the stored rate makes the next DkMeasureCpuClock spin again with the new span.
    guMeasuredClock = 0;
}

int DkClockSpinsForTests(void)
{
    return gnClockSpins;
}

uint32_t DkGetPerformanceFrequency(void)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<uint32_t>(frequency.QuadPart);
}

uint32_t DkMeasureCpuClock(void)
{
    if (guMeasuredClock != 0)
    {
        DkLog(
            DkFormatString("PC Clock speed : %dMHz", static_cast<int>(guMeasuredClock / 1000000u)));
        return guMeasuredClock;
    }
    ++gnClockSpins;
    TimeMark("clock-start");
    // The process runs at realtime priority only for the spin and returns to normal priority
    // afterwards.
    SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    uint32_t uFrequency = static_cast<uint32_t>(frequency.QuadPart);
    uint32_t uCounts = guClockMeasureCounts != 0 ? guClockMeasureCounts : uFrequency;

    // The cycle counter is read whole: today's clocks pass 2^32 cycles within the second, so
    // its low 32 bits would wrap during the measurement.
    uint64_t ullT0 = 0;
    uint64_t ullT1 = 0;
    do
    {
        LARGE_INTEGER now;
        uint32_t uNow = 0;
        uint32_t uTarget = 0;
        // The start is read again until adding the span does not wrap 32 bits, so the plain
        // comparison in the wait loop below stays valid.
        do
        {
            QueryPerformanceCounter(&now);
            uNow = static_cast<uint32_t>(now.QuadPart);
            uTarget = uNow + uCounts;
        } while (uTarget < uNow);
        ullT0 = DkReadCycleCounter();
        do
        {
            QueryPerformanceCounter(&now);
        } while (static_cast<uint32_t>(now.QuadPart) < uTarget);
        ullT1 = DkReadCycleCounter();
    } while (ullT1 < ullT0);

    SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
    TimeMark("clock-end");
    uint32_t uRate = DkClockRateFromCycles(ullT1 - ullT0, uCounts, uFrequency);
    guMeasuredClock = uRate;
    DkLog(DkFormatString("PC Clock speed : %dMHz", static_cast<int>(uRate / 1000000u)));
    return uRate;
}

int32_t MulDiv(uint32_t uNumber, uint32_t uNumerator, uint32_t uDenominator)
{
    if (uDenominator == 0)
        return -1;
    // Two 32-bit factors always fit the 64-bit product.
    uint64_t ullProduct = static_cast<uint64_t>(uNumber) * uNumerator;
    // Adding half the denominator rounds to the nearest: 7 x 1 / 2 gives 4, and 5 x 1 / 2 gives 3.
    uint64_t ullResult = (ullProduct + uDenominator / 2) / uDenominator;
    if (ullResult > INT32_MAX)
        return -1;
    return static_cast<int32_t>(ullResult);
}
