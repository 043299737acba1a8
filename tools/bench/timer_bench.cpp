// The tick's mean rate on the real clock: the timer thread's chain of one-shot events, re-armed
// from each callback with its one-millisecond corrections, counted over a few seconds. How close
// it comes depends on how soon the machine lets the timer thread run, so it is measured here;
// the tests check the chain's delays on the fake clock.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>

#include "engine/common/destruct.h"
#include "engine/pc/core/dk_timer.h"
#include "platform/time/time.h"

namespace
{

std::atomic<int> gnTicks{0};
std::atomic<uint64_t> gllFirstNs{0};
std::atomic<uint64_t> gllLastNs{0};

int CountTick()
{
    uint64_t now = TimeNowNs();
    if (gnTicks++ == 0)
        gllFirstNs = now;
    gllLastNs = now;
    return 0;
}

// Ticks a second between the first tick and the last of a run of about 2.5 s; 0 if the timer
// did not start or hardly ticked.
double MeasureMeanRate(unsigned uRate)
{
    gnTicks = 0;
    BOOL started = DkStartTimerProcedure(33, CountTick, uRate);
    Sleep(2500);
    DkStopTimerProcedure();
    DkCallAllDestructors();
    if (!started || gnTicks <= 10)
        return 0.0;
    double seconds = static_cast<double>(gllLastNs - gllFirstNs) / 1e9;
    return (gnTicks - 1) / seconds;
}

void MeanRate(benchmark::State& state)
{
    unsigned rate = static_cast<unsigned>(state.range(0));
    double measured = 0.0;
    for (auto _ : state)
        measured = MeasureMeanRate(rate);
    state.counters["ticks_per_s"] = measured;
    state.counters["error_percent"] = (measured - rate) * 100.0 / rate;
}

} // namespace

BENCHMARK(MeanRate)->Arg(25)->Arg(43)->Arg(50)->Iterations(1)->UseRealTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK_MAIN();
