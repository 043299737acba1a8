#include "platform/time/time.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "tests/support/test_env.h"

extern char** environ;

namespace
{

int64_t MonotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t Counter()
{
    LARGE_INTEGER count;
    EXPECT_TRUE(QueryPerformanceCounter(&count));
    return count.QuadPart;
}

TEST(TimeTest, FrequencyIsTheTimerChipRate)
{
    LARGE_INTEGER frequency;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 1193182);
    EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

TEST(TimeTest, ClocksFollowTheMonotonicClock)
{
    // Each reading must fall between monotonic-clock readings taken around it.
    int64_t before = MonotonicNs();
    int64_t count = Counter();
    DWORD ms = timeGetTime();
    int64_t after = MonotonicNs();

    auto toCounts = [](int64_t ns)
    { return static_cast<int64_t>(static_cast<__int128>(ns) * 1193182 / 1000000000); };
    EXPECT_GE(count, toCounts(before));
    EXPECT_LE(count, toCounts(after));
    EXPECT_GE(ms, static_cast<DWORD>(before / 1000000));
    EXPECT_LE(ms, static_cast<DWORD>(after / 1000000));
}

TEST(TimeTest, CountersNeverStepBack)
{
    int64_t lastCount = Counter();
    DWORD lastMs = GetTickCount();
    uint64_t lastCycles = DkReadCycleCounter();
    for (int i = 0; i < 10000; ++i)
    {
        int64_t count = Counter();
        DWORD ms = GetTickCount();
        uint64_t cycles = DkReadCycleCounter();
        ASSERT_GE(count, lastCount);
        ASSERT_GE(ms, lastMs);
        ASSERT_GE(cycles, lastCycles);
        lastCount = count;
        lastMs = ms;
        lastCycles = cycles;
    }
}

TEST(TimeTest, SleepMovesBothClocksByAtLeastItsLength)
{
    int64_t count0 = Counter();
    DWORD ms0 = timeGetTime();
    uint64_t cycles0 = DkReadCycleCounter();
    Sleep(50);
    uint64_t cycles1 = DkReadCycleCounter();
    DWORD ms1 = timeGetTime();
    int64_t count1 = Counter();

    int64_t counts = count1 - count0;
    DWORD ms = ms1 - ms0;
    EXPECT_GE(counts, 50 * 1193182 / 1000);
    EXPECT_GE(ms, 50u);
    EXPECT_GT(cycles1, cycles0);
    // The counter's span contains the ms clock's; loose above, as CI machines stall.
    int64_t countMs = counts * 1000 / 1193182;
    EXPECT_GE(countMs, static_cast<int64_t>(ms) - 1);
    EXPECT_LE(countMs, static_cast<int64_t>(ms) + 1000);
}

void IgnoreAlarm(int) {}

TEST(TimeTest, SleepResumesAfterASignal)
{
    struct sigaction action = {};
    struct sigaction old = {};
    action.sa_handler = IgnoreAlarm; // no SA_RESTART: nanosleep returns EINTR
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &action, &old), 0);
    itimerval timer = {};
    timer.it_value.tv_usec = 10000;
    timer.it_interval.tv_usec = 10000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

    DWORD start = timeGetTime();
    Sleep(100);
    DWORD slept = timeGetTime() - start;

    timer = {};
    setitimer(ITIMER_REAL, &timer, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    EXPECT_GE(slept, 100u);
}

// A wait until a due time ends at it or after, through signals too, and one already due
// returns.
TEST(TimeTest, WaitUntilEndsNoEarlierThanItsDueTime)
{
    struct sigaction action = {};
    struct sigaction old = {};
    action.sa_handler = IgnoreAlarm;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &action, &old), 0);
    itimerval timer = {};
    timer.it_value.tv_usec = 7000;
    timer.it_interval.tv_usec = 7000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

    for (uint64_t ms : {0, 1, 30})
    {
        const uint64_t due = TimeNowNs() + ms * 1000000u;
        TimeWaitUntilNs(due);
        EXPECT_GE(TimeNowNs(), due) << ms << " ms";
    }
    TimeWaitUntilNs(TimeNowNs() - 1000000u); // in the past

    timer = {};
    setitimer(ITIMER_REAL, &timer, nullptr);
    sigaction(SIGALRM, &old, nullptr);
}

// --- The clocks' rate (DEZOR_CLOCK_RATE) ----------------------------------------------------

uint64_t RawCycles()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return DkReadCycleCounter();
#endif
}

// Runs in a process of its own, started by the test below with DEZOR_CLOCK_RATE and the rate it
// must find in DEZOR_EXPECT_CLOCK_RATE (the rate is read once, at the first reading of a clock).
// Each clock is read between readings of the real one, so its span must lie within the rate
// times the real spans inside and around it, however long the machine kept the process away.
TEST(TimeRateChild, ClocksRunAtTheRateTheEnvironmentGives)
{
    const char* pszExpected = std::getenv("DEZOR_EXPECT_CLOCK_RATE");
    if (pszExpected == nullptr)
        GTEST_SKIP() << "run by TimeTest.ClockRateComesFromTheEnvironment";
    const int64_t rate = std::atoi(pszExpected);
    EXPECT_EQ(TimeClockRate(), static_cast<UINT>(rate));

    const int64_t outer0 = MonotonicNs();
    const uint64_t rawOuter0 = RawCycles();
    const int64_t count0 = Counter();
    const uint64_t cycles0 = DkReadCycleCounter();
    const uint64_t rawInner0 = RawCycles();
    const int64_t inner0 = MonotonicNs();
    Sleep(20);
    const int64_t inner1 = MonotonicNs();
    const uint64_t rawInner1 = RawCycles();
    const uint64_t cycles1 = DkReadCycleCounter();
    const int64_t count1 = Counter();
    const uint64_t rawOuter1 = RawCycles();
    const int64_t outer1 = MonotonicNs();

    const auto toCounts = [](int64_t ns)
    { return static_cast<int64_t>(static_cast<__int128>(ns) * 1193182 / 1000000000); };
    // One count either way for the rounding of each reading.
    EXPECT_GE(count1 - count0, toCounts(rate * (inner1 - inner0)) - 1);
    EXPECT_LE(count1 - count0, toCounts(rate * (outer1 - outer0)) + 1);
    // The cycle counter runs as much faster, so the processor's clock measured against the
    // performance counter stays what it is.
    EXPECT_GE(cycles1 - cycles0, static_cast<uint64_t>(rate) * (rawInner1 - rawInner0));
    EXPECT_LE(cycles1 - cycles0, static_cast<uint64_t>(rate) * (rawOuter1 - rawOuter0));
    // Sleep waits its length of the program's clocks, a rate-th of it in real time.
    EXPECT_GE(inner1 - inner0, 20000000 / rate);
}

// The rate comes from DEZOR_CLOCK_RATE: 1 to 64; anything else is reported once on standard error
// and 1 used, as with the other hooks.
TEST(TimeTest, ClockRateComesFromTheEnvironment)
{
    struct Case
    {
        const char* value; // nullptr: unset
        int rate;
        bool reported;
    };
    const Case cases[] = {
        {nullptr, 1, false}, {"1", 1, false}, {"8", 8, false}, {"64", 64, false}, {"0", 1, true},
        {"65", 1, true},     {"x", 1, true},  {"", 1, true},   {"-8", 1, true},   {"8x", 1, true},
    };
    TestEnv env;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value != nullptr ? std::string("\"") + c.value + "\"" : "unset");
        SavedVariable rate("DEZOR_CLOCK_RATE"), expected("DEZOR_EXPECT_CLOCK_RATE");
        if (c.value != nullptr)
            setenv("DEZOR_CLOCK_RATE", c.value, 1);
        else
            unsetenv("DEZOR_CLOCK_RATE");
        setenv("DEZOR_EXPECT_CLOCK_RATE", std::to_string(c.rate).c_str(), 1);
        const std::string errPath = env.Path("child.stderr");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const std::string outPath = env.Path("child.stdout");
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        char filter[] = "--gtest_filter=TimeRateChild.*";
        char self[] = "/proc/self/exe";
        char* argv[] = {self, filter, nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, self, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const std::string err = ReadWholeFile(errPath);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err << ReadWholeFile(outPath);
        const std::string report = std::string("dezor: DEZOR_CLOCK_RATE=\"") +
                                   (c.value != nullptr ? c.value : "") +
                                   "\" is not a whole number from 1 to 64; using 1\n";
        EXPECT_EQ(err, c.reported ? report : "");
    }
}

} // namespace
