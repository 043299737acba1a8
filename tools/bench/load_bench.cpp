// The stage's load time: the data kit's demo stage as the game names it ("NZ\1\NZ1"), loaded
// through the fourteen stage-file rows onto a fresh 640x480x16 display each time (the display's
// set-up and teardown not timed); and the whole display set-up of the stage on the data kit's
// demo installation, from no display to the faded-in stage (its teardown not timed); one race
// frame of the loaded stage (the blend, the snapshot and the viewport drawn, no flip); and the
// same frame held still with one and with two views, with the on-screen display over them and
// without it (display level 0, no co-driver icons), whose difference is what the display costs;
// the race frame on Greece's surfaces stage with the effects off and on (the particles and tyre
// marks sixty ticks of sliding over its surfaces leave up the road, sparks off a wall spawned
// every frame, the car braking with its lights on and casting its shadow; by day and by night;
// under a storm, snow, a clear night and a storm by night),
// one tick of the wheels' effects of eight cars sliding on eight surfaces (Effects_StepAll and
// the particles' move), and the lamps and shadows of eight cars in two viewports.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "engine/common/dk_actor.h"
#include "engine/include/dk_entries.h"
#include "engine/include/dk_services.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/3d/c3d.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/3d/cameras.h"
#include "engine/pc/3d/dk_fog.h"
#include "game/data/gamedata.h"
#include "game/effects/effects.h"
#include "game/effects/lights.h"
#include "game/effects/muddycar.h"
#include "game/effects/shadows.h"
#include "game/effects/surfaces.h"
#include "game/effects/sun.h"
#include "game/effects/weather.h"
#include "game/hud/catseye.h"
#include "game/hud/osd.h"
#include "game/hud/rivals.h"
#include "game/race/gameflow.h"
#include "game/race/display.h"
#include "game/race/gmhndlr.h"
#include "game/race/interp.h"
#include "game/race/loading.h"
#include "game/race/pertick.h"
#include "game/race/stageinfo.h"
#include "game/vehicle/carmodel.h"
#include "platform/d3d/d3d.h"
#include "tools/bench/bench_install.h"
#include "tools/bench/stage_frame.h"
#include "tools/datakit/file_io.h"
#include "tools/datakit/stage_files_writer.h"
#include "tools/datakit/stage_writer.h"
#include "tools/datakit/surfaces_stage_writer.h"
#include "game/vehicle/trigger.h"

namespace
{
namespace fs = std::filesystem;

// The data under a fresh directory, which becomes the working directory the stage path is
// relative to.
void WriteData()
{
    static const bool boWritten = []
    {
        char pattern[] = "/tmp/dezor-bench-load-XXXXXX";
        const std::string dir = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
        stage::WriteData(dir);
        const fs::path stageDir = fs::path(dir) / "NZ" / "1";
        datakit::WriteDemoStage(stageDir, "NZ1");
        datakit::WriteFileAtomically(stageDir / "NZ1.ars",
                                     datakit::FormatHorizonRecord(datakit::DemoHorizonRecord()));
        datakit::WriteFileAtomically(stageDir / "NZ1.anm",
                                     datakit::FormatAnimations(datakit::DemoAnimations()));
        return chdir(dir.c_str()) == 0;
    }();
    (void)boWritten;
}

void StageLoad(benchmark::State& state)
{
    WriteData();
    stage::DisplayOptions options;
    std::string problem;
    for (auto _ : state)
    {
        state.PauseTiming();
        stage::CloseDisplay();
        if (!stage::OpenDisplay(options, &problem))
        {
            state.SkipWithError(problem.c_str());
            break;
        }
        DkCreateWorldActor();
        char path[STAGE_PATH_LENGTH] = "NZ\\1\\NZ1.BFP";
        state.ResumeTiming();
        LoadStageData(path, path + std::strlen(path) - 4);
        benchmark::DoNotOptimize(path);
    }
    stage::CloseDisplay();
}

// One player on a 640x480 screen with the full-detail car.
std::array<uint8_t, DK_GAME_DATA_SIZE> gaGameData{};
int gnGameType = 0;

// A fresh display with the game's entries and the installation's hard disk, nothing on screen;
// FALSE (the benchmark skipped) when the display cannot be made.
bool PrepareStageDisplay(benchmark::State& state, const std::string& hardDisk,
                         const stage::DisplayOptions& options = {})
{
    std::string problem;
    stage::CloseDisplay();
    if (!stage::PrepareDisplay(options, &problem))
    {
        state.SkipWithError(problem.c_str());
        return false;
    }
    DK_ENTRIES entries{};
    GameData_UseRecordForTests(gaGameData.data());
    entries.GetGameType = [] { return gnGameType; };
    DkRegisterEntries(&entries);
    DkSetHardDrivePath(hardDisk.c_str());
    return true;
}

void WholeStage(benchmark::State& state)
{
    const std::string hardDisk = bench::InstallDemoOnce();
    gaGameData[GD_SCREEN_SIZE] = 2;
    gaGameData[GD_CAR_RESOLUTION] = 1;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (!PrepareStageDisplay(state, hardDisk))
            break;
        state.ResumeTiming();
        DispInitStage();
        if (!gboStageInitialised)
        {
            state.SkipWithError("the stage did not load");
            break;
        }
    }
    stage::CloseDisplay();
}

// The race frames of the stage loaded, as the race's display draws them, without the flip and
// its wait: the blend and the snapshot in the critical section, the viewports, the drawing
// finished; the views and the triangles a frame counted.
void DrawRaceFrames(benchmark::State& state, void (*pfnBeforeFrame)(void) = nullptr)
{
    int32_t xFraction = 0;
    const uint32_t uTrianglesBefore = stage::TrianglesDrawn();
    for (auto _ : state)
    {
        if (pfnBeforeFrame != nullptr)
            pfnBeforeFrame();
        DkEnterCriticalSection();
        InterpolateSceneForDisplay(xFraction);
        Disp_TakeFrameSnapshot(xFraction);
        DkExitCriticalSection();
        DkSetDrawingFrame(1);
        Disp_RenderFrame(FALSE, FALSE, TRUE);
        D3dFinishDrawing();
        xFraction = (xFraction + 0x1000) & 0xFFFF;
    }
    state.counters["views"] = Disp_GetFrameRecordForTests().nRenders;
    if (state.iterations() > 0)
        state.counters["triangles"] =
            static_cast<double>(stage::TrianglesDrawn() - uTrianglesBefore) /
            static_cast<double>(state.iterations());
}

// One race frame of the demo stage at 640x480x16 as the race's display draws it, without the
// flip and its wait: the blend and the snapshot in the critical section, the viewport with its
// display and the start's light, the scene through the player's camera, the drawing finished.
void RaceFrame(benchmark::State& state)
{
    const std::string hardDisk = bench::InstallDemoOnce();
    gaGameData[GD_SCREEN_SIZE] = 2;
    gaGameData[GD_CAR_RESOLUTION] = 1;
    gaGameData[GD_OBJECT_PRIORITY] = 2;
    if (!PrepareStageDisplay(state, hardDisk))
        return;
    // The stage's start lights the world before the stage loads.
    InitialiseAmbientLight();
    DispInitStage();
    if (!gboStageInitialised)
    {
        state.SkipWithError("the stage did not load");
        return;
    }
    GameHandler_SetStateForTests(GAME_STATE_RACE);
    // Two ticks fill the snapshots the frame blends.
    UpdateMechanics();
    UpdateMechanics();
    DrawRaceFrames(state);
    stage::CloseDisplay();
}

// The race frame of RaceFrame with the whole display over it, on the 16-bit display and on the
// palettised hardware type's 8-bit one (the software device, the display's pictures blitted from
// their surfaces), on one raster thread or on as many as the machine has (0): what the 8-bit
// display costs beside the 16-bit one.
void RaceFrameDepth(benchmark::State& state)
{
    const std::string hardDisk = bench::InstallDemoOnce();
    gaGameData[GD_SCREEN_SIZE] = 2;
    gaGameData[GD_CAR_RESOLUTION] = 1;
    gaGameData[GD_OBJECT_PRIORITY] = 2;
    gaGameData[GD_GRAPHICS_OPTIONS] = 0x14;
    stage::DisplayOptions options;
    options.bits = static_cast<int>(state.range(0));
    options.hardwareType = options.bits == 8 ? 6 : 0;
    options.threads = state.range(1) > 0 ? static_cast<int>(state.range(1))
                                         : static_cast<int>(std::thread::hardware_concurrency());
    if (PrepareStageDisplay(state, hardDisk, options))
    {
        InitialiseAmbientLight();
        DispInitStage();
        if (!gboStageInitialised || d2d->nBitsPerPixel != options.bits)
            state.SkipWithError("the stage did not load at the depth asked for");
        else
        {
            GameHandler_SetStateForTests(GAME_STATE_RACE);
            UpdateMechanics();
            UpdateMechanics();
            DrawRaceFrames(state);
        }
    }
    stage::CloseDisplay();
    gaGameData.fill(0);
}

// The race frame of the demo stage held still, with one view or two (game type 1) and the
// on-screen display on (everything, the co-driver's two icons up, the player placed at the
// third split) or off.
void RaceDisplay(benchmark::State& state)
{
    const int nViews = static_cast<int>(state.range(0));
    const bool boDisplay = state.range(1) != 0;
    const std::string hardDisk = bench::InstallDemoOnce();
    gaGameData[GD_SCREEN_SIZE] = 2;
    gaGameData[GD_CAR_RESOLUTION] = 1;
    gaGameData[GD_OBJECT_PRIORITY] = 2;
    gaGameData[GD_GRAPHICS_OPTIONS] = boDisplay ? 0x14 : 0;
    gnGameType = nViews == 2 ? 1 : 0;
    gaGameData[GD_GAME_TYPE] = static_cast<uint8_t>(gnGameType << 2);
    if (!PrepareStageDisplay(state, hardDisk))
        return;
    gNumberOfPlayers = nViews;
    InitialiseAmbientLight();
    DispInitStage();
    if (!gboStageInitialised || gnNumMechCars != nViews)
    {
        state.SkipWithError("the stage did not load with the views' cars");
        gNumberOfPlayers = 1;
        return;
    }
    GameHandler_SetStateForTests(GAME_STATE_RACE);
    UpdateMechanics();
    UpdateMechanics();
    for (int v = 0; v < nViews; ++v)
    {
        CatsEye_SetSplitIndexForTests(v, 3);
        Rivals_RecordSplit(CatsEye_GetSplitBit(v), 3, 2000 + 100 * v);
        Osd_SetCoDriverIcons(v, 3, 12, 2);
        gaCarMechanics[v].EngineRevs = gaCarMechanics[v].MaxRevs / 4 * 3;
        gaCarBody[v].Speed = 2 * DK_FIXED_ONE;
    }
    for (auto _ : state)
    {
        DkEnterCriticalSection();
        InterpolateSceneForDisplay(DK_FIXED_ONE / 2);
        Disp_TakeFrameSnapshot(DK_FIXED_ONE / 2);
        DkExitCriticalSection();
        DkSetDrawingFrame(1);
        Disp_RenderFrame(FALSE, FALSE, FALSE);
        D3dFinishDrawing();
    }
    state.counters["views"] = Disp_GetFrameRecordForTests().nRenders;
    gNumberOfPlayers = 1;
    gnGameType = 0;
    gaGameData[GD_GAME_TYPE] = 0;
    stage::CloseDisplay();
}

// The demo installation with Greece's surfaces stage beside it, once.
std::string InstallWithSurfacesStage()
{
    static const std::string hardDisk = []
    {
        const std::string disk = bench::InstallDemoOnce();
        datakit::InstallSummary summary;
        datakit::WriteSurfacesStage(summary,
                                    fs::path(disk).parent_path().parent_path() / "disc" / "game");
        return disk;
    }();
    return hardDisk;
}

// Greece's surfaces stage loaded at 640x480 for one player, its effects on or off, its textures
// at full size (the dirty car is painted only then), by night (the dark option) or by day;
// FALSE (the benchmark skipped) when it does not load.
bool LoadSurfacesStage(benchmark::State& state, bool boEffects, bool boPainting = false,
                       bool boNight = false)
{
    const std::string hardDisk = InstallWithSurfacesStage();
    gaGameData.fill(0);
    gnGameType = 0;
    gaGameData[GD_SCREEN_SIZE] = 2;
    gaGameData[GD_CAR_RESOLUTION] = 1;
    gaGameData[GD_OBJECT_PRIORITY] = 2;
    gaGameData[GD_STAGE_SELECTION] = 0x01;
    gaGameData[GD_GRAPHICS_OPTIONS] = boEffects ? 0x40 : 0;
    // The wheels' effects go with the secret mode's option alone (the weather and sky with
    // byte 8).
    gaGameData[OPTION_NO_EFFECTS.nByte] =
        static_cast<uint8_t>(boEffects ? 0 : 1 << OPTION_NO_EFFECTS.nBit);
    gaGameData[12] = boPainting ? 1 : 0;
    gaGameData[35] = boNight ? 0x80 : 0;
    if (!PrepareStageDisplay(state, hardDisk))
        return false;
    DkSetUse3DBitmaps(1);
    InitialiseAmbientLight();
    DispInitStage();
    if (!gboStageInitialised || (gboDoEffects != FALSE) != boEffects)
    {
        state.SkipWithError("the surfaces stage did not load with its effects as asked");
        return false;
    }
    GameHandler_SetStateForTests(GAME_STATE_RACE);
    UpdateMechanics();
    UpdateMechanics();
    return true;
}

DK_VECTOR Offset(const DK_VECTOR& v, double x, double y, double z)
{
    return {v.x + static_cast<int32_t>(x * DK_FIXED_ONE),
            v.y + static_cast<int32_t>(y * DK_FIXED_ONE),
            v.z + static_cast<int32_t>(z * DK_FIXED_ONE)};
}

// Player 0's effects as a drive leaves them: the car's records moved 0.5 a tick up the road for
// 60 ticks, its wheels sliding hard over dusty tarmac, gravel, the ford and mud, every tick's
// effects stepped and moved (the particles thrown, the clouds, the marks on the tarmac and the
// mud), then the car put back at its start, the camera's view of them up the road; a wall
// scraped, so that every frame throws sparks.
void FillEffects()
{
    const CarBody savedBody = gaCarBody[0];
    const CarMechanics savedMechanics = gaCarMechanics[0];
    CarBody& body = gaCarBody[0];
    CarMechanics& mech = gaCarMechanics[0];
    constexpr int32_t kStep = DK_FIXED_ONE / 2;
    for (int t = 0; t < 60; ++t)
    {
        const int16_t nSurface = t < 20   ? SURFACE_DUSTY_TARMAC
                                 : t < 40 ? SURFACE_DRY_GREY_GRAVEL_ROAD
                                 : t < 50 ? SURFACE_SHALLOW_WATER
                                          : SURFACE_WET_MUD1;
        body.Position.z += kStep;
        body.Velocity = {0, 0, kStep};
        for (DK_VECTOR& corner : body.ContactPoint)
            corner.z += kStep;
        for (int w = 0; w < 4; ++w)
        {
            body.WheelOnGround[w] = 1;
            body.PointOffGround[w] = 0;
            mech.WheelSurface[w] = nSurface;
            mech.WheelSlipOut[w] = 3 * DK_FIXED_ONE;
            mech.WheelSideSpeed[w] = DK_FIXED_ONE;
        }
        ::Effects_StepAll();
        Effects_UpdateAll();
    }
    gaCarBody[0] = savedBody;
    gaCarMechanics[0] = savedMechanics;
    gaWallImpact[0] = {
        DK_FIXED_ONE, {0, 0, -DK_FIXED_ONE}, Offset(savedBody.Position, -1.0, 0.0, 1.0), {}, 1};
}

// What a tick brings the dirty car: mud, dust and snow on every counter, a wall hit.
void DirtFromATick()
{
    for (int c = 0; c < 4; ++c)
    {
        MuddyCar_AddMud(0, c, 12, DK_FIXED_ONE);
        MuddyCar_AddDust(0, c, 8, DK_FIXED_ONE);
        MuddyCar_AddSnow(0, c, 6, DK_FIXED_ONE);
    }
    MuddyCar_CountHit(0, 0, DK_FIXED_ONE);
}

// The race frame of Greece's surfaces stage at 640x480x16 on one raster thread, with the effects
// off (0), on by day (1), on with the dirty car painted every frame (2: textures at full size, a
// tick's dirt before each frame), on by night (3) and off by night (4: what the night's scene
// costs of itself), as RaceFrame draws it; with the effects the car brakes with its lamps lit.
void RaceFrameEffects(benchmark::State& state)
{
    const bool boEffects = state.range(0) != 0 && state.range(0) != 4;
    const bool boPainting = state.range(0) == 2;
    const bool boNight = state.range(0) == 3 || state.range(0) == 4;
    if (!LoadSurfacesStage(state, boEffects, boPainting, boNight))
    {
        gaGameData.fill(0);
        return;
    }
    if (boEffects)
    {
        FillEffects();
        gaCarBody[0].BrakeLamp = 1;
        gaCarBody[0].WetStage = 1;
    }
    DrawRaceFrames(state, boPainting ? DirtFromATick : nullptr);
    if (boPainting)
        state.counters["uploads"] = MuddyCar_GetStateForTests(0).nUploads;
    gaWallImpact[0].nActive = 0;
    stage::CloseDisplay();
    // The benchmarks after take the demo stage again.
    gaGameData.fill(0);
}

// The race frame of Greece's surfaces stage with the effects on, as RaceFrameEffects draws it,
// under other skies: the stage's conditions set to a storm (0: rain of severity 3, its fog and
// lightning), snow of severity 3 (1), a clear night (2: the moon and stars), or the storm by
// night (3: the stage loaded with the dark option, then the rain and lightning without the fog,
// which the night's light type turns off; the car braking with its lamps lit and their trails),
// and the weather set up again for them. The clear day of RaceFrameEffects/1 draws the sun and
// its flare.
void RaceFrameWeather(benchmark::State& state)
{
    struct Sky
    {
        int nWeather, nTime, nLight;
        bool boNight;
    };
    constexpr Sky kSkies[] = {{WEATHER_RAIN, 3, 7, false},
                              {WEATHER_SNOW, 3, 2, false},
                              {1, 1, 8, false},
                              {WEATHER_RAIN, 3, 8, true}};
    const Sky& sky = kSkies[state.range(0)];
    if (!LoadSurfacesStage(state, true, false, sky.boNight))
    {
        gaGameData.fill(0);
        return;
    }
    FillEffects();
    if (sky.boNight)
    {
        // The trails' option (byte 38, bit 1).
        gaGameData[38] |= 0x02;
        gaCarBody[0].BrakeLamp = 1;
        gaCarBody[0].WetStage = 1;
    }
    StageInfo_SetWeatherForTests(sky.nWeather, sky.nTime);
    StageInfo_SetLightForTests(sky.nLight);
    InitialiseWeather(gapPlayerCamera[0], sky.nWeather, sky.nTime);
    DrawRaceFrames(state);
    gaWallImpact[0].nActive = 0;
    DkDisableFog();
    stage::CloseDisplay();
    gaGameData.fill(0);
}

// One tick of the wheels' effects of eight cars, each car 0's copy sliding hard on a surface of
// its own (tarmac, gravel, grass, mud, water, dusty tarmac, sand, snow): the samples, the
// spawners, the marks, then every car's particles moved.
void Effects_StepAll(benchmark::State& state)
{
    if (!LoadSurfacesStage(state, true))
    {
        gaGameData.fill(0);
        return;
    }
    constexpr int16_t kSurfaces[8] = {SURFACE_DRY_TARMAC,    SURFACE_DRY_GREY_GRAVEL_ROAD,
                                      SURFACE_DRY_GRASS1,    SURFACE_WET_MUD1,
                                      SURFACE_SHALLOW_WATER, SURFACE_DUSTY_TARMAC,
                                      SURFACE_TRACK_SAND,    SURFACE_LIGHT_SNOW_ON_ROAD};
    const int32_t nCars = gnNumMechCars;
    for (int c = 0; c < 8; ++c)
    {
        if (c > 0)
        {
            gaCarBody[c] = gaCarBody[0];
            gaCarMechanics[c] = gaCarMechanics[0];
            gaCarBody[c].nCarNumber = static_cast<int8_t>(c);
        }
        gaCarBody[c].Velocity = {DK_FIXED_ONE / 2, 0, DK_FIXED_ONE / 2};
        for (int w = 0; w < 4; ++w)
        {
            gaCarBody[c].WheelOnGround[w] = 1;
            gaCarBody[c].PointOffGround[w] = 0;
            gaCarMechanics[c].WheelSurface[w] = kSurfaces[c];
            gaCarMechanics[c].WheelSlipOut[w] = 3 * DK_FIXED_ONE;
            gaCarMechanics[c].WheelSideSpeed[w] = 2 * DK_FIXED_ONE;
        }
    }
    gnNumMechCars = 8;
    for (auto _ : state)
    {
        ::Effects_StepAll();
        Effects_UpdateAll();
    }
    gnNumMechCars = nCars;
    stage::CloseDisplay();
    gaGameData.fill(0);
}

// The lamps and shadows of eight cars (car 0's copies in a row up the road, braking and
// reversing with their lights on) in the two viewports of a split screen, by night (1) or by day
// (0): the frame's copy, each viewport's shadows built and every car's lamps placed, then the
// lamps and shadows queued; the queues emptied by the next frame's drawing, not timed.
void LampsAndShadows(benchmark::State& state)
{
    if (!LoadSurfacesStage(state, true, state.range(0) != 0))
    {
        gaGameData.fill(0);
        return;
    }
    const int32_t nCars = gnNumMechCars;
    for (int c = 0; c < 8; ++c)
    {
        if (c > 0)
        {
            gaCarBody[c] = gaCarBody[0];
            gaCarMechanics[c] = gaCarMechanics[0];
            gaCarBody[c].nCarNumber = static_cast<int8_t>(c);
            gaCarBody[c].Position = Offset(gaCarBody[0].Position, 0.0, 0.0, 6.0 * c);
        }
        gaCarBody[c].BrakeLamp = gaCarBody[c].Reversing = gaCarBody[c].WetStage = 1;
    }
    gnNumMechCars = 8;
    gnGameType = 1;
    InitialiseShadows();
    for (int c = 0; c < 8; ++c)
        InitialiseAllLights(&gaCarBody[c], c);
    for (auto _ : state)
    {
        Effects_TakeFrameSnapshot(0);
        for (int v = 0; v < 2; ++v)
        {
            Shadow_UpdateAll();
            for (int c = 0; c < 8; ++c)
                Lights_Update(&gaCarBody[c], &gaCarMechanics[c], c);
            for (int c = 0; c < 8; ++c)
                Lights_Render(&gaCarBody[c], &gaCarMechanics[c], v);
            Shadow_DrawAll(v);
        }
        state.PauseTiming();
        DkSetDrawingFrame(1);
        Disp_RenderFrame(FALSE, FALSE, FALSE);
        D3dFinishDrawing();
        state.ResumeTiming();
    }
    gnGameType = 0;
    gnNumMechCars = nCars;
    stage::CloseDisplay();
    gaGameData.fill(0);
}

} // namespace

BENCHMARK(LampsAndShadows)
    ->ArgName("night")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);
BENCHMARK(RaceFrameEffects)
    ->ArgName("effects")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(RaceFrameWeather)
    ->ArgName("sky")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(Effects_StepAll)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(RaceDisplay)
    ->ArgNames({"views", "display"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(RaceFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(RaceFrameDepth)
    ->ArgNames({"bits", "threads"})
    ->Args({16, 1})
    ->Args({8, 1})
    ->Args({16, 0})
    ->Args({8, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(WholeStage)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(StageLoad)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_MAIN();
