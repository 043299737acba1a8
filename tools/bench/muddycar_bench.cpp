// One frame of the dirty car's painting (MuddyCar_UpdateAll: mud, snow, scrapes, dust and the
// upload) on a 256 x 256 body texture in 8 and in 16 bits, with the data kit's regions and
// stamps drawn as discs: every deposit counter full (600, enough for each kind's most stamps a
// frame), every rate 1.0, the levels back at 0 and a scrape due on every start each frame (set
// up untimed).
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "engine/include/dk_entries.h"
#include "engine/pc/3d/c3d.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_surf.h"
#include "game/data/gamedata.h"
#include "game/effects/muddycar.h"
#include "game/race/display.h"
#include "tools/datakit/muddycar_writer.h"

namespace
{

std::array<uint8_t, DK_GAME_DATA_SIZE> gaGameData{};

void PaintFrame(benchmark::State& state)
{
    const int nDepth = static_cast<int>(state.range(0));
    DK_ENTRIES entries{};
    GameData_UseRecordForTests(gaGameData.data());
    DkRegisterEntries(&entries);
    DkSetUse3DBitmaps(1);
    DkSetHardwareType(2);
    gDispFrame.nState = 5;
    static uint8_t aStamps[9][32 * 32];
    for (auto& stamp : aStamps)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                stamp[y * 32 + x] = (x - 16) * (x - 16) + (y - 16) * (y - 16) < 150 ? 180 : 0;
    MuddyCar_SetStampsForTests(aStamps);
    std::vector<uint8_t> pixels(256 * 256 * nDepth / 8);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(40 + i % 80);
    std::vector<DK_PALETTE_ENTRY> palette(256);
    for (int i = 0; i < 256; ++i)
        palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3 / 4),
                      static_cast<uint8_t>(i / 2), 0};
    const std::string text = datakit::MuddyRegionText(0);
    MuddyCarRegions regions{};
    MuddyCar_ReadRegions(text.data(), static_cast<uint32_t>(text.size()), 0, &regions);
    MuddyCar_AttachCanvasForTests(0, 0, {pixels.data(), 256 * nDepth / 8, 256, 256, nDepth},
                                  palette.data(), 6, FALSE, regions);
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 4; ++c)
            {
                MuddyCar_SetCounterForTests(0, k, c, 600, 0x10000);
                MuddyCar_SetLevelForTests(0, k, c, 0);
            }
        for (int c = 0; c < 4; ++c)
            for (int h = 0; h < 3; ++h)
                MuddyCar_CountHit(0, c, 0x10000);
        MuddyCar_TakeFrame();
        state.ResumeTiming();
        MuddyCar_UpdateAll();
        benchmark::DoNotOptimize(pixels.data());
        // Ten scrapes fill a start: the texture and the scrape counts start again.
        if (MuddyCar_GetStateForTests(0).anScrapes[0] >= 10)
        {
            state.PauseTiming();
            MuddyCar_AttachCanvasForTests(0, 0, {pixels.data(), 256 * nDepth / 8, 256, 256, nDepth},
                                          palette.data(), 6, FALSE, regions);
            state.ResumeTiming();
        }
    }
    MuddyCar_ResetForTests();
}

} // namespace

BENCHMARK(PaintFrame)
    ->ArgName("bits")
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);
BENCHMARK_MAIN();
