// One frame of the front end's main menu as the main thread draws it between two menu ticks:
// the backdrop's window, the item's label panel and animation picture, the hint, the centre
// icon, the spinning mode object rendered in 3D, then the flip. And one frame of the rally's
// set-up menu with its first car item current: the items, the car's info panel and badge and
// the car model turning over it. The front end is built on the
// data kit's demo installation at 640x480 and at 800x600 (16 bits) and brought to its first
// input tick on the fake clock, so that no menu tick runs while frames are timed.
//
// A menu tick comes every 1/43 s (about 23 ms) and the main thread draws one frame a tick, so a
// frame is to take well under that.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/common/destruct.h"
#include "engine/common/dk_menu.h"
#include "engine/common/dk_text.h"
#include "engine/include/dk_entries.h"
#include "engine/include/dk_services.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/dk_qtime.h"
#include "engine/pc/core/dk_timer.h"
#include "engine/pc/core/main.h"
#include "engine/pc/display/2dinit.h"
#include "frontend/fedraw.h"
#include "frontend/frontend.h"
#include "frontend/carselect.h"
#include "frontend/menutree.h"
#include "frontend/setupmenus.h"
#include "frontend/startup.h"
#include "game/data/frontshared.h"
#include "game/data/gameinfo.h"
#include "platform/time/time.h"
#include "tools/bench/bench_install.h"
#include "tools/bench/stage_frame.h"

namespace
{

// The fake clock's start (ns), well away from 0.
constexpr uint64_t kStartNs = 1000000000000ull;

// Builds the front end and runs its menu ticks until the main menu takes input; false, with the
// reason, when it does not get there.
bool BringUpMainMenu(int nWidth, int nHeight, std::string* pProblem)
{
    bench::InstallDemoOnce();
    // The record's defaults measure the processor's clock, which the fake clock holds still.
    GameInfo_ResetForTests();
    DkSetClockMeasureCounts(1000);
    GameInfo_Initialise(pGameInfo);
    TimeFakeClock(TRUE);
    TimeFakeSetNs(kStartNs);
    TimeFakeClearEvents();
    stage::DisplayOptions options;
    options.width = nWidth;
    options.height = nHeight;
    if (!stage::PrepareDisplay(options, pProblem))
        return false;
    gfIsActive = TRUE;
    Frontend_ResetForTests();
    Frontend_ResetKeyRepeatForTests();
    DkMenu_Reset();
    DkResetEntries();
    Frontend_RegisterEntries();
    for (int n = 0; n < 3 && gnFrontendGameState == 0; ++n)
        Frontend_Update();
    for (int n = 0; n < 40 && gnMenuTickPhase != MENU_TICK_INPUT; ++n)
    {
        TimeFakeFireNext(0);
        Frontend_Update();
    }
    if (gnMenuTickPhase != MENU_TICK_INPUT || gpFrontendMenu.load() != &gMainMenu ||
        d2d->nWidth != nWidth || d2d->nHeight != nHeight)
    {
        *pProblem = "the main menu did not come up at the size asked for";
        return false;
    }
    return true;
}

void TearDownFrontend()
{
    DkStopTimerProcedure();
    DkFreeLanguageText();
    DkCallAllDestructors();
    DkMenu_Reset();
    TimeFakeClearEvents();
    TimeFakeClock(FALSE);
    DkResetEntries();
    stage::CloseDisplay();
    DkResetDataPathsForTests();
    gfQuitRequested = FALSE;
}

// From the main menu to the rally's set-up menu, its swings ended and its first car current and
// shown turning; false, with the reason, when it does not get there.
bool BringUpSetupMenu(std::string* pProblem)
{
    DkMenu_SetPendingMenu(&gRallySetupMenu);
    for (int n = 0;
         n < 200 && (gpFrontendMenu.load() != &gRallySetupMenu ||
                     gnMenuTickPhase != MENU_TICK_INPUT || !gRallySetupMenu.uNavigateAllowed);
         ++n)
    {
        TimeFakeFireNext(0);
        Frontend_Update();
    }
    if (gpFrontendMenu.load() != &gRallySetupMenu || !gRallySetupMenu.uNavigateAllowed)
    {
        *pProblem = "the rally's set-up menu did not come up";
        return false;
    }
    DkEnterCriticalSection();
    gRallySetupMenu.nCurrentItem = DkMenu_FindItem(&gRallySetupMenu, SETUP_ID_CAR_1);
    DkExitCriticalSection();
    // The car shows from the second frame that draws its badge at the same place; the render
    // then draws it into its badge's rectangle (and hides it again for the next frame).
    for (int n = 0; n < 2; ++n)
    {
        DkEnterCriticalSection();
        Frontend_Render();
        DkExitCriticalSection();
    }
    const bool boShown = gFrontendViewport.w == CAR_LOGO_WIDTH;
    if (!boShown)
    {
        *pProblem = "the set-up menu's car is not shown";
        return false;
    }
    return true;
}

// As the main step draws a frame.
void DrawFrame()
{
    DkEnterCriticalSection();
    Frontend_Render();
    DkExitCriticalSection();
    if (d2d->nBitsPerPixel == 8)
        Frontend_ApplyPendingPalette();
    DkFlip();
}

void MainMenuFrame(benchmark::State& state)
{
    const int nWidth = static_cast<int>(state.range(0));
    const int nHeight = static_cast<int>(state.range(1));
    std::string problem;
    if (!BringUpMainMenu(nWidth, nHeight, &problem))
    {
        state.SkipWithError(problem.c_str());
        TearDownFrontend();
        return;
    }
    for (auto _ : state)
        DrawFrame();
    TearDownFrontend();
}

void SetupMenuFrame(benchmark::State& state)
{
    const int nWidth = static_cast<int>(state.range(0));
    const int nHeight = static_cast<int>(state.range(1));
    std::string problem;
    if (!BringUpMainMenu(nWidth, nHeight, &problem) || !BringUpSetupMenu(&problem))
    {
        state.SkipWithError(problem.c_str());
        TearDownFrontend();
        return;
    }
    for (auto _ : state)
        DrawFrame();
    TearDownFrontend();
}

} // namespace

BENCHMARK(MainMenuFrame)
    ->ArgNames({"width", "height"})
    ->Args({640, 480})
    ->Args({800, 600})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(SetupMenuFrame)
    ->ArgNames({"width", "height"})
    ->Args({640, 480})
    ->Args({800, 600})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_MAIN();
