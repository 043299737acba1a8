// dezor-stage-viewer: a test hook, not part of the game. Opens a headless 640x480x16 display,
// writes the data kit's demo stage to disc, loads it through the file layer and the DK3D reader,
// flies a camera down the road behind a car and writes each frame as a PNG file; with --cars it
// lines up the data kit's fourteen cars on the road instead and writes one frame of them.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/common/dk_actor.h"
#include "engine/include/dk_services.h"
#include "engine/pc/3d/dk_tblk.h"
#include "engine/pc/3d/c3d.h"
#include "tools/bench/stage_frame.h"
#include "tools/datakit/c3d_writer.h"
#include "tools/datakit/car_writer.h"
#include "tools/datakit/stage_writer.h"

namespace
{

constexpr const char* kUsage =
    "usage: dezor-stage-viewer OUTDIR [--frames N] [--night] [--split] [--bits 8|16]\n"
    "                          [--width W --height H] [--data DIR] [--cars [--dented]]\n"
    "Writes OUTDIR/frame_NNN.png: N frames (default 8) spread along the road. The stage is\n"
    "written under DIR (default OUTDIR/data) and loaded from there. With --cars it writes\n"
    "OUTDIR/cars.png: the fourteen car types side by side on the road, in two rows; with\n"
    "--dented too, nearer and with every damageable panel dented all the way.\n";

// Command-line choices gathered by Parse; the counts start at their defaults and stay there unless
// a flag overrides them.
struct Options
{
    std::string out;
    std::string data;
    int frames = 8;
    bool night = false;
    bool split = false;
    bool cars = false;
    bool dented = false;
    // Bit depth, width and height of the headless display, set by --bits, --width and --height.
    stage::DisplayOptions display;
};

// Walks argv once and returns false on any unknown flag, a flag missing its value, a rejected
// value or a second bare argument; it also returns false when no output folder was given.
bool Parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // Reads the argument after a numeric flag with atoi, so text that is not a number reads as
        // 0, which each flag's range check then rejects.
        auto value = [&](int& to)
        {
            if (i + 1 >= argc)
                return false;
            to = std::atoi(argv[++i]);
            return true;
        };
        // A numeric flag whose value fails its check falls through to the chain below, matches
        // nothing there, and begins with "-", so Parse returns false; "--bits 12" therefore fails
        // even though 12 was already stored.
        if (a == "--frames" && value(o.frames) && o.frames > 0)
            continue;
        if (a == "--bits" && value(o.display.bits) && (o.display.bits == 8 || o.display.bits == 16))
            continue;
        if (a == "--width" && value(o.display.width) && o.display.width > 0)
            continue;
        if (a == "--height" && value(o.display.height) && o.display.height > 0)
            continue;
        if (a == "--night")
            o.night = true;
        else if (a == "--split")
            o.split = true;
        else if (a == "--cars")
            o.cars = true;
        else if (a == "--dented")
            o.dented = true;
        else if (a == "--data" && i + 1 < argc)
            o.data = argv[++i];
        else if (!a.starts_with("-") && o.out.empty())
            o.out = a;
        else
            return false;
    }
    // The data folder defaults to OUTDIR/data, e.g. "out" gives "out/data".
    if (o.data.empty() && !o.out.empty())
        o.data = (std::filesystem::path(o.out) / "data").string();
    return !o.out.empty();
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!Parse(argc, argv, o))
    {
        std::fputs(kUsage, stderr);
        // Exit code 2 marks a usage error; 1 marks a failure while running.
        return 2;
    }
    std::filesystem::create_directories(o.out);
    // The stage files are written before the display opens.
    stage::WriteData(o.data);
    std::string problem;
    if (!stage::OpenDisplay(o.display, &problem))
    {
        std::fprintf(stderr, "dezor-stage-viewer: %s\n", problem.c_str());
        return 1;
    }
    stage::Stage s;
    if (!stage::LoadStage(o.night, &s, &problem))
    {
        std::fprintf(stderr, "dezor-stage-viewer: %s\n", problem.c_str());
        // The display is already open here, so each later failure closes it before returning.
        stage::CloseDisplay();
        return 1;
    }
    if (o.cars)
    {
        const std::string path = (std::filesystem::path(o.out) / "cars.png").string();
        // DrawFrame runs only when the cars were lined up; the single test below reports either a
        // failed line-up or a failed save.
        const bool ok = stage::LineUpCars(s, o.dented);
        if (ok)
            stage::DrawFrame(s, false);
        if (!ok || !stage::SavePng(path))
        {
            std::fprintf(stderr, "dezor-stage-viewer: cannot draw the cars into %s\n",
                         path.c_str());
            stage::CloseDisplay();
            return 1;
        }
        std::printf("%s\n", path.c_str());
        stage::CloseDisplay();
        return 0;
    }
    for (int f = 0; f < o.frames; ++f)
    {
        // Spreads the car evenly from z = 40 to z = 1180. With 8 frames the step is 1140 / 7 ≈
        // 162.9, so frame 7 lands on 1180; with 1 frame the divisor is forced to 1 and the only
        // frame sits at 40.
        const double z = 40.0 + (1180.0 - 40.0) * f / (o.frames > 1 ? o.frames - 1 : 1);
        stage::MoveAlongRoad(s, z);
        // Extras are queued again before every frame's draw.
        stage::QueueExtras(s);
        stage::DrawFrame(s, o.split);
        char name[32];
        // Three-digit zero-padded index, e.g. frame_007.png.
        std::snprintf(name, sizeof name, "frame_%03d.png", f);
        const std::string path = (std::filesystem::path(o.out) / name).string();
        if (!stage::SavePng(path))
        {
            std::fprintf(stderr, "dezor-stage-viewer: cannot write %s\n", path.c_str());
            stage::CloseDisplay();
            return 1;
        }
        std::printf("%s (car at z = %.0f)\n", path.c_str(), z);
    }
    stage::CloseDisplay();
    return 0;
}
