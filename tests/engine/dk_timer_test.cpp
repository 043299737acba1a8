// The tick and the critical section, on the fake clock (where the test fires each timer event
// itself) and on the real one.

#include "engine/pc/core/dk_timer.h"

#include <atomic>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/pc/core/dk_debug.h"
#include "platform/time/time.h"

namespace
{

// Nanoseconds in one millisecond, for moving the fake clock.
constexpr uint64_t kMs = 1000000;

// The counters are atomic because ticks run on the timer thread while the test thread reads them.
std::atomic<int> gnTicks{0};
std::atomic<int> gnTicksOnTimerThread{0};
std::atomic<int> gnSecondTicks{0};

int CountingTick()
{
    ++gnTicks;
    if (TimeIsTimerThread())
        ++gnTicksOnTimerThread;
    // A nonzero result lets the critical-section tests tell a deferred tick's return value apart
    // from the 0 of an exit with nothing to run.
    return 7;
}

int SecondTick()
{
    ++gnSecondTicks;
    return 0;
}

// Uses 8 ms of a 10 ms period.
int HeavyTick()
{
    ++gnTicks;
    // Moving the fake clock forward 8 ms from inside the tick makes the timer measure the tick as
    // taking 8 ms.
    TimeFakeSetNs(TimeNowNs() + 8 * kMs);
    return 0;
}

int ReportingTick()
{
    ++gnTicks;
    DKREPORT("raised inside a tick");
    return 0;
}

// As a deferred tick runs at the exit of the section, it lets the timer fire on a thread of
// its own (the event due after the deferred one) and gives it time to get there.
std::thread gFiringThread;
int TickThatLetsTheTimerFire()
{
    ++gnTicks;
    if (TimeIsTimerThread())
        ++gnTicksOnTimerThread;
    else if (!gFiringThread.joinable())
    {
        // The thread fires the event that falls due after the deferred one while this tick is
        // still running at the exit. Sleeping 50 ms gives that event time to reach the timer
        // before the exit finishes.
        gFiringThread = std::thread([] { TimeFakeFireNext(0); });
        Sleep(50);
    }
    return 0;
}

class DkTimerFakeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The clock starts at a known 1,000 s, with no queued events and every accuracy period
        // accepted, so each test sees the same sequence of requested delays.
        TimeFakeClock(TRUE);
        TimeFakeSetNs(1000000 * kMs);
        TimeFakeClearEvents();
        TimeFakeRefusePeriods(0);
        gnTicks = 0;
        gnTicksOnTimerThread = 0;
        gnSecondTicks = 0;
        // TearDown collects this capture after the timer is stopped and the destructors have run.
        testing::internal::CaptureStderr();
    }
    void TearDown() override
    {
        // Stops the timer before the fake clock is turned off, so no chain is left running on the
        // real clock.
        DkStopTimerProcedure();
        DkCallAllDestructors();
        stderrText = testing::internal::GetCapturedStderr();
        TimeFakeClearEvents();
        TimeFakeRefusePeriods(0);
        TimeFakeClock(FALSE);
    }

    // Fires n events on time and returns the delays the timer asked for meanwhile.
    static std::vector<UINT> Fire(int n, DWORD lateMs = 0)
    {
        // Each fire must find a pending event. A missing one fails the test here rather than
        // later, in a count.
        for (int i = 0; i < n; ++i)
            EXPECT_TRUE(TimeFakeFireNext(lateMs));
        return TimeFakeTakeDelays();
    }

    std::string stderrText;
};

TEST_F(DkTimerFakeTest, RatesHoldOnAverageThroughOneMillisecondCorrections)
{
    struct Case
    {
        unsigned rate;
        UINT shortDelay;
        UINT longDelay;
    };
    for (Case c : {Case{43, 23, 24}, Case{50, 20, 20}, Case{25, 40, 40}})
    {
        SCOPED_TRACE(c.rate);
        ASSERT_TRUE(DkStartTimerProcedure(33, CountingTick, c.rate));
        // The first delay is the start delay passed in, not the rate's period.
        EXPECT_EQ(TimeFakeTakeDelays(), std::vector<UINT>{33}) << "the first tick after 33 ms";
        Fire(1);

        // Rate 43 gives 1000 / 43 ≈ 23.26 ms a tick, so 430 ticks mix 23 and 24 ms. If k of them
        // are 24 ms, 23 × 430 + k = 10000 gives k = 110, leaving 320 short ones. That is why the
        // short count must exceed the long one.
        std::vector<UINT> delays = Fire(c.rate * 10);
        ASSERT_EQ(delays.size(), c.rate * 10u);
        for (UINT d : delays)
            EXPECT_TRUE(d == c.shortDelay || d == c.longDelay) << d;
        // Ten seconds' worth of ticks take ten seconds, to the millisecond.
        uint64_t total = std::accumulate(delays.begin(), delays.end(), uint64_t{0});
        // A tolerance of 1 ms allows for the last correction not yet being made up.
        EXPECT_NEAR(static_cast<double>(total), 10000.0, 1.0);
        if (c.shortDelay != c.longDelay)
        {
            EXPECT_NE(std::count(delays.begin(), delays.end(), c.longDelay), 0);
            EXPECT_GT(std::count(delays.begin(), delays.end(), c.shortDelay),
                      std::count(delays.begin(), delays.end(), c.longDelay));
        }
        EXPECT_TRUE(DkStopTimerProcedure());
        TimeFakeClearEvents();
    }
    EXPECT_EQ(gnTicks, gnTicksOnTimerThread) << "every tick ran on the timer thread";
}

TEST_F(DkTimerFakeTest, ALateCallbackResetsTheErrorInsteadOfShorteningLaterTicks)
{
    ASSERT_TRUE(DkStartTimerProcedure(33, CountingTick, 43));
    Fire(20);
    // The event fires 5 ms late, yet the next delay is the normal 23 ms, and the accumulated error
    // is cleared rather than carrying the lateness into later ticks.
    std::vector<UINT> afterLate = Fire(1, 5);
    ASSERT_EQ(afterLate.size(), 1u);
    EXPECT_EQ(afterLate[0], 23u);
    EXPECT_EQ(DkGetTimerAccumulatedError(), 0);
}

TEST_F(DkTimerFakeTest, TicksDueInsideTheSectionRunOnceAtTheExitOnTheMainThread)
{
    ASSERT_TRUE(DkStartTimerProcedure(33, CountingTick, 43));
    Fire(1);
    ASSERT_EQ(gnTicks, 1);

    DkEnterCriticalSection();
    EXPECT_TRUE(DkIsInCriticalSection());
    // Two events fall due inside the section, but only one deferred tick runs at the exit.
    Fire(2);
    EXPECT_EQ(gnTicks, 1) << "nothing runs inside the section";
    // The exit runs the deferred tick on the calling thread, which is why the timer-thread count
    // stays at 1.
    EXPECT_EQ(DkExitCriticalSection(), 7) << "the exit returns the deferred tick's result";
    EXPECT_EQ(gnTicks, 2);
    EXPECT_EQ(gnTicksOnTimerThread, 1);
    EXPECT_FALSE(DkIsInCriticalSection());

    // Nothing was deferred this time.
    DkEnterCriticalSection();
    EXPECT_EQ(DkExitCriticalSection(), 0);
    EXPECT_EQ(gnTicks, 2);
}

TEST_F(DkTimerFakeTest, ATickDueWhileTheExitRunsTheDeferredOneIsNotLost)
{
    ASSERT_TRUE(DkStartTimerProcedure(33, TickThatLetsTheTimerFire, 43));
    DkEnterCriticalSection();
    // This event is deferred, and its tick runs inside DkExitCriticalSection on the main thread.
    Fire(1);
    EXPECT_EQ(gnTicks, 0);
    DkExitCriticalSection();
    ASSERT_TRUE(gFiringThread.joinable());
    gFiringThread.join();
    EXPECT_EQ(gnTicks, 2) << "the tick that fell due during the exit ran as well";
    EXPECT_EQ(gnTicksOnTimerThread, 1) << "the second on the timer thread, after the exit";
}

TEST_F(DkTimerFakeTest, ADeferredTickWithoutAFunctionIsReportedNotCalled)
{
    ASSERT_TRUE(DkStartTimerProcedure(33, CountingTick, 43));
    DkEnterCriticalSection();
    Fire(1);
    // Stopping inside the section leaves a deferred tick with no function, so the exit reports it
    // and returns 0.
    EXPECT_TRUE(DkStopTimerProcedure());
    EXPECT_EQ(DkExitCriticalSection(), 0);
    EXPECT_EQ(gnTicks, 0);
    std::string out = testing::internal::GetCapturedStderr();
    // Capture is restarted so TearDown's GetCapturedStderr has a capture to end.
    testing::internal::CaptureStderr();
    EXPECT_NE(out.find("DkExitCriticalSection()\nArgh - interrupt enabled but no function "
                       "to call!!!"),
              std::string::npos);
}

TEST_F(DkTimerFakeTest, TheTickFractionRisesToOneAndStaysThere)
{
    ASSERT_TRUE(DkStartTimerProcedure(33, CountingTick, 50));
    // At rate 50 the tick length is one 20 ms period.
    Fire(3); // the tick length is now one 20 ms period
    EXPECT_LE(DkGetTickFraction(), 3) << "a tick that has just ended";
    TimeFakeSetNs(TimeNowNs() + 10 * kMs);
    // 10 ms into a 20 ms tick is half of 0x10000, within a few counts.
    EXPECT_NEAR(DkGetTickFraction(), 0x8000, 8);
    // One tick length (20 ms, to within a count of the counter) after the tick.
    TimeFakeSetNs(TimeNowNs() + 10 * kMs + 1000);
    EXPECT_EQ(DkGetTickFraction(), 0x10000);
    TimeFakeSetNs(TimeNowNs() + 30 * kMs);
    // Past a full tick, the fraction is held at 0x10000 rather than growing further.
    EXPECT_EQ(DkGetTickFraction(), 0x10000);
}

TEST_F(DkTimerFakeTest, StopEndsTheChainAndASecondStopReturnsFalse)
{
    ASSERT_TRUE(DkStartTimerProcedure(33, CountingTick, 43));
    Fire(3);
    EXPECT_TRUE(DkStopTimerProcedure());
    EXPECT_FALSE(DkStopTimerProcedure());
    // Stopping also cancels the one-shot event already armed, so nothing is left to fire.
    EXPECT_FALSE(TimeFakeFireNext(0)) << "the pending one-shot went with the stop";

    // A quick restart runs one chain, the new one.
    ASSERT_TRUE(DkStartTimerProcedure(33, SecondTick, 43));
    Fire(5);
    EXPECT_EQ(gnTicks, 3);
    EXPECT_EQ(gnSecondTicks, 5);
    EXPECT_FALSE(DkIsInCriticalSection());
}

TEST_F(DkTimerFakeTest, StartingWhileRunningReplacesTheChain)
{
    ASSERT_TRUE(DkStartTimerProcedure(33, CountingTick, 43));
    // The second start must cancel the first chain's pending event, or both functions would tick.
    ASSERT_TRUE(DkStartTimerProcedure(33, SecondTick, 43));
    Fire(4);
    EXPECT_EQ(gnTicks, 0) << "the first chain must not tick";
    EXPECT_EQ(gnSecondTicks, 4);
}

TEST_F(DkTimerFakeTest, AFailedStartWhileRunningLeavesTheTimerStopped)
{
    ASSERT_TRUE(DkStartTimerProcedure(33, CountingTick, 43));
    // A period of 0 makes no event.
    EXPECT_FALSE(DkStartTimerProcedure(0, SecondTick, 0));
    EXPECT_FALSE(DkIsTimerEnabled());
    EXPECT_FALSE(TimeFakeFireNext(0)) << "no chain is left ticking";
}

TEST_F(DkTimerFakeTest, VeryHighRatesKeepTicking)
{
    // At 900 ticks a second the period falls below a millisecond, yet events must keep being
    // armed.
    ASSERT_TRUE(DkStartTimerProcedure(1, CountingTick, 900));
    Fire(50);
    EXPECT_EQ(gnTicks, 50);
}

TEST_F(DkTimerFakeTest, AccuracyFallsBackAndKeepsTheLastThatWorked)
{
    TimeFakeTakePeriodRequests();
    // Bits 1 and 2 refuse accuracies of 1 ms and 2 ms, so the start moves on until 3 ms is
    // accepted.
    TimeFakeRefusePeriods((1u << 1) | (1u << 2));
    ASSERT_TRUE(DkStartTimerProcedure(33, CountingTick, 43));
    EXPECT_EQ(TimeFakeTakePeriodRequests(), (std::vector<UINT>{1, 2, 3}));
    EXPECT_EQ(DkGetTimerAccuracy(), 3u);
    DkStopTimerProcedure();

    TimeFakeRefusePeriods(0);
    ASSERT_TRUE(DkStartTimerProcedure(33, CountingTick, 43));
    // Once 3 ms has worked, a later start asks for 3 ms first.
    EXPECT_EQ(TimeFakeTakePeriodRequests(), std::vector<UINT>{3});
    DkStopTimerProcedure();

    TimeFakeRefusePeriods((1u << 2) | (1u << 3));
    // With 2 ms and 3 ms refused the start fails, arms nothing and keeps the accuracy it last
    // reached.
    EXPECT_FALSE(DkStartTimerProcedure(33, CountingTick, 43));
    EXPECT_FALSE(DkIsTimerEnabled());
    EXPECT_FALSE(TimeFakeFireNext(0)) << "a failed start arms nothing";
    EXPECT_EQ(DkGetTimerAccuracy(), 3u);
    TimeFakeRefusePeriods(0);
}

TEST_F(DkTimerFakeTest, APeriodicTimerBacksOffWhenTheTickUsesTooMuchOfThePeriod)
{
    // A rate of 0 asks for a periodic timer at the 10 ms period rather than one-shot corrections.
    ASSERT_TRUE(DkStartTimerProcedure(10, HeavyTick, 0));
    EXPECT_EQ(TimeFakeTakeDelays(), std::vector<UINT>{10});
    // After 30 ticks the ring is full; ten overloads in a row restart with 20 ms.
    std::vector<UINT> delays = Fire(45);
    EXPECT_EQ(delays, std::vector<UINT>{20});
    EXPECT_TRUE(DkIsTimerEnabled());
    // Each tick takes 8 ms of a 10 ms period, so the average load stays high after the restart at
    // 20 ms.
    EXPECT_GE(DkGetAverageInterruptLoad(), 40);
}

// A main step with nothing to do waits for the next tick: a tick run on the timer thread, one
// deferred to the section's exit, or one already run since the count was read, ends the wait (a
// wait nothing ended would hold the test for an hour).
TEST_F(DkTimerFakeTest, AWaitForTheNextTickEndsWhenATickHasRun)
{
    ASSERT_TRUE(DkStartTimerProcedure(33, CountingTick, 43));
    constexpr uint32_t kHour = 3600 * 1000;
    enum class How
    {
        OnTheTimerThread,
        DeferredToTheExit,
        BeforeTheWait,
    };
    for (How how : {How::OnTheTimerThread, How::DeferredToTheExit, How::BeforeTheWait})
    {
        SCOPED_TRACE(static_cast<int>(how));
        // The run count is read before the tick, as a main step would read it, so a tick that runs
        // in between still ends the wait.
        const uint64_t seen = DkTicksRun();
        const int ticks = gnTicks;
        if (how == How::BeforeTheWait)
        {
            Fire(1);
            // The tick has already run, so the wait must return at once instead of blocking for an
            // hour.
            DkSleepUntilTick(seen, kHour);
        }
        else
        {
            // The waiter blocks on its own thread while the tick runs either on the timer thread
            // or inside the section's exit.
            std::thread waiter([seen] { DkSleepUntilTick(seen, kHour); });
            if (how == How::DeferredToTheExit)
                DkEnterCriticalSection();
            Fire(1);
            if (how == How::DeferredToTheExit)
                DkExitCriticalSection();
            waiter.join();
        }
        EXPECT_EQ(gnTicks, ticks + 1);
        EXPECT_EQ(DkTicksRun(), seen + 1);
    }
}

TEST_F(DkTimerFakeTest, AReportInsideATickLeavesTheSectionAlone)
{
    ASSERT_TRUE(DkStartTimerProcedure(33, ReportingTick, 43));
    Fire(2);
    EXPECT_EQ(gnTicks, 2);
    EXPECT_FALSE(DkIsInCriticalSection());
}

TEST(DkTimerRealClockTest, EnteringWaitsForARunningTick)
{
    // Static, so the captureless lambda can reach the flags from the timer thread.
    static std::atomic<bool> running{false};
    static std::atomic<bool> started{false};
    auto slowTick = []() -> int
    {
        running = true;
        started = true;
        Sleep(30);
        running = false;
        return 0;
    };
    testing::internal::CaptureStderr();
    // A 30 ms tick on a 5 ms period keeps a tick running most of the time, so entering usually has
    // to wait for one.
    ASSERT_TRUE(DkStartTimerProcedure(5, slowTick, 20));
    while (!started)
        Sleep(1);
    for (int i = 0; i < 50; ++i)
    {
        while (!running)
            Sleep(1);
        // Entering must block until the running tick returns, so running is already false once the
        // call ends.
        DkEnterCriticalSection();
        EXPECT_FALSE(running) << "a tick ran inside the section";
        Sleep(2);
        // After 2 ms inside the section, still no tick has started.
        EXPECT_FALSE(running);
        DkExitCriticalSection();
    }
    DkStopTimerProcedure();
    DkCallAllDestructors();
    testing::internal::GetCapturedStderr();
}

} // namespace
