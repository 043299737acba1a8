// The front end on the data kit's demo installation, driven pass by pass and tick by tick: a
// private registry and drives, a headless display (640x480, 16 bits, unless the test asks for
// another), the fake clock (the menu tick is fired by the test, on the test's thread), and the
// game's pass replaced by a recording stand-in that hands back when told to.
#pragma once

#include <functional>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/common/dk_menu.h"
#include "engine/common/dk_text.h"
#include "engine/include/dk_entries.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/dk_qtime.h"
#include "engine/pc/core/dk_timer.h"
#include "engine/pc/core/main.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_dvice.h"
#include "engine/pc/display/dk_pal.h"
#include "engine/pc/input/dk_input.h"
#include "frontend/frontend.h"
#include "frontend/menutree.h"
#include "game/data/config.h"
#include "game/data/frontshared.h"
#include "game/data/gameinfo.h"
#include "platform/ddraw/ddraw.h"
#include "platform/reg/reg.h"
#include "platform/time/time.h"
#include "platform/win/win.h"
#include "platform/win/win_internal.h"
#include "tests/support/engine_test.h"
#include "tools/bench/stage_frame.h"
#include "tests/support/demo_install.h"
#include "tools/datakit/install.h"

// The demo installation's registry with some values changed: a null value leaves the line out.
inline std::string DemoRegistry(const TestEnv& env,
                                const std::vector<std::pair<std::string, const char*>>& changes)
{
    std::vector<std::pair<std::string, const char*>> values = {
        {"CDPath", "D:"},          {"HDPath", "C:\\Dezor"}, {"WAVPath", "D:\\music"},
        {"AVIPath", "D:\\movies"}, {"Language", "ENGLISH"}, {"Hardware", "0"}};
    for (const auto& [name, value] : changes)
    {
        bool boFound = false;
        for (auto& entry : values)
            if (entry.first == name)
            {
                entry.second = value;
                boFound = true;
            }
        if (!boFound)
            values.emplace_back(name, value);
    }
    std::string text = "[Drives]\nC=" + env.DriveC() + "\nD=" + env.Path("disc") + "\n\n[" +
                       datakit::kGameKey + "]\n";
    for (const auto& [name, value] : values)
        if (value != nullptr)
            text += name + "=" + value + "\n";
    return text;
}

// What the game's stand-in saw, and whether it hands back at its next pass.
struct GamePassRecord
{
    int nPasses = 0;
    bool boHandBack = false;
    // The front end's state at each pass: the display it left (none after its shutdown).
    std::vector<bool> displayUp;
};
inline GamePassRecord gGamePasses;

inline void RecordingGamePass(void)
{
    ++gGamePasses.nPasses;
    gGamePasses.displayUp.push_back(d2d != nullptr && d2d->PrimarySurface.lpSurface != nullptr);
    if (gGamePasses.boHandBack)
    {
        // As the game hands back: its flags down, the front end's up.
        gGamePasses.boHandBack = false;
        gboGoIntoGame = 0;
        gboRallySchool = 0;
        gboFrontendActive = 1;
    }
}

class FrontendTest : public LoggedTest
{
protected:
    // The fake clock starts here (ns), well away from 0.
    static constexpr uint64_t kStartNs = 1000000000000ull;

    void SetUp() override
    {
        LoggedTest::SetUp();
        output += CaptureOutput([&] { InstallDemoCopy(env.Root()); });
        RegReload();
        // The record's defaults measure the processor's clock against the counter, which the
        // fake clock holds still: they are made first, briefly, on the real clock.
        GameInfo_ResetForTests();
        DkSetClockMeasureCounts(1000);
        // As in the program, whose front end finds the keyboards before it makes the record:
        // the players' keys are the keyboards' own.
        CaptureOutput([] { DkSearchForControllers(2); });
        GameInfo_Initialise(pGameInfo);
        // Whatever the machine's clock measured: the pans move (the record's animated wipes).
        pGameInfo->Options.uGraphicsBits |= GRAPHICS_WIPES;
        TimeFakeClock(TRUE);
        TimeFakeSetNs(kStartNs);
        TimeFakeClearEvents();
        std::string problem;
        ASSERT_TRUE(stage::PrepareDisplay(displayOptions, &problem)) << problem;
        gfIsActive = TRUE;
        Frontend_ResetForTests();
        Frontend_ResetKeyRepeatForTests();
        DkMenu_Reset();
        DkResetEntries();
        Frontend_RegisterEntries();
        Frontend_SetGamePassForTests(RecordingGamePass);
        gGamePasses = GamePassRecord{};
        WinKeysReset();
    }

    void TearDown() override
    {
        // The texts and menus point into the heaps, which go next.
        output += CaptureOutput(
            []
            {
                DkStopTimerProcedure();
                DkFreeLanguageText();
                DkCallAllDestructors();
            });
        DkMenu_Reset();
        TimeFakeClearEvents();
        TimeFakeClock(FALSE);
        Frontend_SetGamePassForTests(nullptr);
        DkResetEntries();
        stage::CloseDisplay();
        DkResetDataPathsForTests();
        gfQuitRequested = FALSE;
        LoggedTest::TearDown();
    }

    // One pass of the main step, its reports kept.
    void Pass()
    {
        output += CaptureOutput([] { Frontend_Update(); });
    }
    // The next menu tick, on this thread, uLateMs after it was due.
    bool Tick(DWORD uLateMs = 0)
    {
        bool boFired = false;
        output += CaptureOutput([&] { boFired = TimeFakeFireNext(uLateMs) != FALSE; });
        return boFired;
    }
    // Passes until the menus are up and the tick runs: the build, then the first frame's set-up.
    void Build()
    {
        for (int n = 0; n < 3 && gnFrontendGameState == 0; ++n)
            Pass();
        ASSERT_NE(gnFrontendGameState.load(), 0) << output;
    }
    // Ticks (each followed by a pass, as the main thread would draw) until the tick reads input.
    void TickUntilInput(int nMaxTicks = 40)
    {
        for (int n = 0; n < nMaxTicks && gnMenuTickPhase != MENU_TICK_INPUT; ++n)
        {
            ASSERT_TRUE(Tick());
            Pass();
        }
        ASSERT_EQ(gnMenuTickPhase.load(), MENU_TICK_INPUT);
    }
    // A key held for one tick and let go.
    void Press(int nKey)
    {
        WinKeyEvent(nKey, TRUE);
        Tick();
        WinKeyEvent(nKey, FALSE);
        Pass();
    }
    // A tick that must come, and the frame after it.
    void Step()
    {
        ASSERT_TRUE(Tick());
        Pass();
    }
    void Steps(int n)
    {
        for (int i = 0; i < n; ++i)
            ASSERT_NO_FATAL_FAILURE(Step());
    }
    // A key pressed and let go, and a tick without it, so that the same key counts again.
    void Tap(int nKey)
    {
        Press(nKey);
        Step();
    }

    std::string output;
    // The one display mode offered to the front end; a derived fixture may change it before
    // this fixture's SetUp (8 bits wants hardware type 6, the software device).
    stage::DisplayOptions displayOptions;
};
