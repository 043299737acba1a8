// A test on a copy of the data kit's demo installation with its demo stage loaded on a screen of
// a size, as a game start loads it: for golden frames of what is drawn over a stage (the
// on-screen display, the pause menu, the end-of-stage screens).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_actor.h"
#include "engine/pc/3d/3dinit.h"
#include "engine/pc/3d/cameras.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_2dtri.h"
#include "engine/pc/display/dk_pal.h"
#include "engine/pc/display/dk_surf.h"
#include "game/race/cameras.h"
#include "game/data/gamedata.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/gmhndlr.h"
#include "game/race/interp.h"
#include "game/race/loading.h"
#include "platform/d3d/d3d.h"
#include "platform/reg/reg.h"
#include "tests/game/car_fixture.h"
#include "tests/support/demo_install.h"
#include "tools/bench/stage_frame.h"

// One frame as the race's display draws it, half way between the last two ticks: the scene
// interpolated and the frame's snapshot taken under the critical section, then drawn. Its
// reports go to `output`; its pixels as RGB rows.
inline std::vector<uint8_t> DrawRaceFrame(std::string& output)
{
    output += CaptureOutput(
        []
        {
            DkEnterCriticalSection();
            InterpolateSceneForDisplay(ONE / 2);
            Disp_TakeFrameSnapshot(ONE / 2);
            DkExitCriticalSection();
            DkSetDrawingFrame(1);
            Disp_RenderFrame(FALSE, FALSE, TRUE);
        });
    return stage::BackRgb();
}

// One race tick with no key held; its reports go to `output`.
inline void RaceTick(std::string& output)
{
    output += CaptureOutput([] { GameState_Race(); });
}

// A line of text in a frame: the rows from its top to its bottom and its brightest channel.
struct TextLine
{
    int nTop, nBottom, nBrightest;
};

// The lines of grey to white text (no colour of their own, bright enough to be text at all)
// between x0 and x1 and y0 and y1 of an RGB frame nWidth wide, top to bottom.
inline std::vector<TextLine> GreyTextLines(const std::vector<uint8_t>& rgb, int nWidth, int x0,
                                           int x1, int y0, int y1)
{
    std::vector<TextLine> lines;
    bool boIn = false;
    for (int y = y0; y < y1; ++y)
    {
        int nBrightest = -1;
        for (int x = x0; x < x1; ++x)
        {
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * nWidth + x) * 3];
            const int nLow = std::min({p[0], p[1], p[2]});
            const int nHigh = std::max({p[0], p[1], p[2]});
            if (nLow >= 60 && nHigh - nLow <= 40)
                nBrightest = std::max(nBrightest, nHigh);
        }
        if (nBrightest < 0)
            boIn = false;
        else if (!boIn)
        {
            lines.push_back({y, y + 1, nBrightest});
            boIn = true;
        }
        else
        {
            lines.back().nBottom = y + 1;
            lines.back().nBrightest = std::max(lines.back().nBrightest, nBrightest);
        }
    }
    return lines;
}

struct StageScreen
{
    int nWidth, nHeight;
    uint8_t uSizeIndex; // the game data's screen size
    int nBits = 16;     // 8: the palettised hardware type's display, on the software device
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
        // The empty scene goes with the heaps the load resets.
        pEmptyScene_ = nullptr;
        gaTestGameData.fill(0);
        Disp_ResetForTests();
        gboStageInitialised = FALSE;
        gboGameDisplayReady = FALSE;
        stage::DisplayOptions options;
        options.width = screen.nWidth;
        options.height = screen.nHeight;
        options.threads = 1;
        options.bits = screen.nBits;
        options.hardwareType = screen.nBits == 8 ? 6 : 0;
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

    // Draws as the race frame ends its last view, over a plain blue backdrop: with the fog off and
    // blending on, the 2D triangles (the backdrop, then the boxes draw queues) under the polygon
    // blits of the text, which the drawing of an empty scene sends.
    void DrawOverBackdrop(const std::function<void()>& draw)
    {
        if (pEmptyScene_ == nullptr)
            pEmptyScene_ = DkCreateActor(nullptr);
        DkSetDrawingFrame(1);
        DkClearTarget();
        const DK_RECT whole = {0, 0, static_cast<int16_t>(d2d->nWidth),
                               static_cast<int16_t>(d2d->nHeight)};
        DkFillPolyRectAlpha(&d2d->BackSurface, &whole, kBackdrop);
        draw();
        d3d->lpD3DDevice2->BeginScene();
        DkSendRenderState(D3DRENDERSTATE_FOGENABLE, 0);
        DkSetTranslucent(1);
        DkSetZEnable(0);
        DkProcess2DTriangles();
        DkSetZEnable(1);
        DkSetTranslucent(0);
        d3d->lpD3DDevice2->EndScene();
        stage::DrawActorTree(pEmptyScene_, gapPlayerCamera[0], whole);
        DkSetDrawingFrame(0);
    }
    // The same, its output kept, and the back buffer's pixels.
    std::vector<uint8_t> FrameOverBackdrop(const std::function<void()>& draw)
    {
        output += CaptureOutput([&] { DrawOverBackdrop(draw); });
        return stage::BackRgb();
    }

private:
    static constexpr uint8_t kBackdrop[4] = {60, 110, 170, 255};
    DK_ACTOR* pEmptyScene_ = nullptr;
};
