#include "platform/time/time.h"

#include "platform/crt/crt.h"

#include <atomic>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sched.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace
{

timespec Now(clockid_t clock)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return ts;
}

std::atomic<bool> gbFakeClock{false};
std::atomic<uint64_t> guFakeNs{0};

constexpr uint64_t kMaxClockRate = 64;

uint64_t RawCycles()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    timespec ts = Now(CLOCK_MONOTONIC_RAW);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
#endif
}

uint64_t RealNowNs()
{
    timespec ts = Now(CLOCK_MONOTONIC);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// The clocks' rate and the moment from which they run at it. Read once, before the first
// reading of any clock, so that no clock ever steps.
struct ClockRate
{
    uint64_t uRate;
    uint64_t uRealBase;
    uint64_t uCycleBase;
};

const ClockRate& Rate()
{
    static const ClockRate rate{
        crt_env_number("DEZOR_CLOCK_RATE", 1, kMaxClockRate, 1, "a whole number"), RealNowNs(),
        RawCycles()};
    return rate;
}

} // namespace

UINT TimeClockRate(void)
{
    return static_cast<UINT>(Rate().uRate);
}

uint64_t TimeToRealNs(uint64_t ns)
{
    return ns / Rate().uRate;
}

uint64_t TimeNowNs(void)
{
    if (gbFakeClock.load())
        return guFakeNs.load();
    const ClockRate& rate = Rate();
    const uint64_t real = RealNowNs();
    return rate.uRate == 1 ? real : rate.uRealBase + (real - rate.uRealBase) * rate.uRate;
}

void TimeFakeClock(BOOL bFake)
{
    if (bFake)
        guFakeNs.store(TimeNowNs());
    gbFakeClock.store(bFake != FALSE);
}

BOOL TimeIsFakeClock(void)
{
    return gbFakeClock.load() ? TRUE : FALSE;
}

void TimeFakeSetNs(uint64_t ns)
{
    guFakeNs.store(ns);
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency)
{
    if (lpFrequency == nullptr)
        return FALSE;
    lpFrequency->QuadPart = DK_PERFORMANCE_FREQUENCY;
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount)
{
    if (lpPerformanceCount == nullptr)
        return FALSE;
    // floor(ns * F / 1e9) computed in 128 bits, so the count is exact and never steps back.
    unsigned __int128 ns = TimeNowNs();
    lpPerformanceCount->QuadPart =
        static_cast<LONGLONG>(ns * DK_PERFORMANCE_FREQUENCY / 1000000000u);
    return TRUE;
}

DWORD timeGetTime(void)
{
    return static_cast<DWORD>(TimeNowNs() / 1000000u);
}

DWORD GetTickCount(void)
{
    return timeGetTime();
}

void Sleep(DWORD dwMilliseconds)
{
    if (dwMilliseconds == 0)
    {
        sched_yield();
        return;
    }
    const uint64_t ns = TimeToRealNs(uint64_t{dwMilliseconds} * 1000000u);
    timespec left;
    left.tv_sec = static_cast<time_t>(ns / 1000000000u);
    left.tv_nsec = static_cast<long>(ns % 1000000000u);
    while (nanosleep(&left, &left) != 0 && errno == EINTR)
    {
    }
}

void TimeWaitUntilNs(uint64_t dueNs)
{
    constexpr uint64_t kSpinNs = 200000;
    if (!gbFakeClock.load())
    {
        // The real moment the clocks reach dueNs, less the spin.
        const uint64_t now = TimeNowNs();
        if (dueNs > now && TimeToRealNs(dueNs - now) > kSpinNs)
        {
            const uint64_t wake = RealNowNs() + TimeToRealNs(dueNs - now) - kSpinNs;
            timespec at;
            at.tv_sec = static_cast<time_t>(wake / 1000000000u);
            at.tv_nsec = static_cast<long>(wake % 1000000000u);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR)
            {
            }
        }
    }
    while (TimeNowNs() < dueNs)
        if (gbFakeClock.load())
            sched_yield();
}

void TimeMark(const char* pszWhat)
{
    static const bool marks = []
    {
        const char* on = std::getenv("DEZOR_STARTUP_MARKS");
        return on != nullptr && std::strcmp(on, "1") == 0;
    }();
    if (marks)
        std::fprintf(stderr, "dezor: mark %s %llu\n", pszWhat,
                     static_cast<unsigned long long>(RealNowNs()));
}

uint64_t DkReadCycleCounter(void)
{
    // At a faster clock rate the processor seems as much faster, so that what the engine
    // measures of it against the performance counter comes out as at the normal rate.
    const ClockRate& rate = Rate();
    const uint64_t cycles = RawCycles();
    return rate.uRate == 1 ? cycles : rate.uCycleBase + (cycles - rate.uCycleBase) * rate.uRate;
}
