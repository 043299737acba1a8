// A test on a copy of the data kit's demo installation with its demo stage loaded on a screen of
// a size, as a game start loads it: for golden frames of what is drawn over a stage (the
// on-screen display, the pause menu, the end-of-stage screens).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/dk_pal.h"
#include "game/data/gamedata.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/gmhndlr.h"
#include "game/race/loading.h"
#include "platform/reg/reg.h"
#include "tests/game/car_fixture.h"
#include "tests/support/demo_install.h"
#include "tools/bench/stage_frame.h"

struct StageScreen
{
    int nWidth, nHeight;
    uint8_t uSizeIndex; // the game data's screen size
};

class DemoStageScreenTest : public CarTest
{
protected:
    void SetUp() override
    {
        CarTest::SetUp();
        output += CaptureOutput([&] { InstallDemoCopy(env.Root()); });
        RegReload();
    }
    void TearDown() override
    {
        // No fade carried into the next test.
        DkStopAllWipes();
        Disp_ResetForTests();
        output += CaptureOutput([] { stage::CloseDisplay(); });
        DkResetDataPathsForTests();
        gnTestGameType = 0;
        gNumberOfPlayers = 1;
        gboSplitHorizontal = FALSE;
        gbo50HzMode = FALSE;
        CarTest::TearDown();
    }

    // The demo stage on a screen of the size for one or two players sharing the screen, with
    // everything of the display shown (the co-driver's icons too) at difficulty 1. setGameData
    // sets the test's own game data bytes before the stage loads. The game's state is left as
    // nState.
    void LoadDemoStage(const StageScreen& screen, int nPlayers, int nState,
                       const std::function<void()>& setGameData = {})
    {
        output += CaptureOutput([] { stage::CloseDisplay(); });
        gaTestGameData.fill(0);
        Disp_ResetForTests();
        gboStageInitialised = FALSE;
        gboGameDisplayReady = FALSE;
        stage::DisplayOptions options;
        options.width = screen.nWidth;
        options.height = screen.nHeight;
        options.threads = 1;
        std::string problem;
        output += CaptureOutput([&] { ASSERT_TRUE(stage::PrepareDisplay(options, &problem)); });
        RegisterTestEntries();
        DkSetHardDrivePath((std::filesystem::path(env.DriveC()) / "Dezor").string().c_str());
        gaTestGameData[GD_CAR_RESOLUTION] = 1;
        gaTestGameData[GD_SCREEN_SIZE] = screen.uSizeIndex;
        gaTestGameData[GD_OBJECT_PRIORITY] = 2;
        gaTestGameData[GD_GRAPHICS_OPTIONS] = 0x14;
        gaTestGameData[GD_LANGUAGE] = 1 << 3;
        gnTestGameType = nPlayers == 2 ? 1 : 0;
        gaTestGameData[GD_GAME_TYPE] = static_cast<uint8_t>(gnTestGameType << 2);
        if (setGameData)
            setGameData();
        // The rivals' made-up times, and so the standings, follow the stage's random seed.
        setenv("DEZOR_RANDOM_SEED", "1", 1);
        output += CaptureOutput(
            [&]
            {
                InitStage();
                gNumberOfPlayers = nPlayers;
                DispInitStage();
            });
        unsetenv("DEZOR_RANDOM_SEED");
        ASSERT_TRUE(gboStageInitialised) << output;
        GameHandler_SetStateForTests(nState);
        output.clear();
    }
};
