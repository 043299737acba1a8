// dezor-stage-viewer: a test hook, not part of the game. Opens a headless 640x480x16 display,
// writes the data kit's demo stage to disc, loads it through the file layer and the DK3D reader,
// flies a camera down the road behind a car and writes each frame as a PNG file; with --cars it
// lines up the data kit's fourteen cars on the road instead and writes one frame of them.
#include <cmath>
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
    "                          [--width W --height H] [--data DIR] [--cars]\n"
    "Writes OUTDIR/frame_NNN.png: N frames (default 8) spread along the road. The stage is\n"
    "written under DIR (default OUTDIR/data) and loaded from there. With --cars it writes\n"
    "OUTDIR/cars.png: the fourteen car types side by side on the road, in two rows.\n";

struct Options
{
    std::string out;
    std::string data;
    int frames = 8;
    bool night = false;
    bool split = false;
    bool cars = false;
    stage::DisplayOptions display;
};

bool Parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        auto value = [&](int& to)
        {
            if (i + 1 >= argc)
                return false;
            to = std::atoi(argv[++i]);
            return true;
        };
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
        else if (a == "--data" && i + 1 < argc)
            o.data = argv[++i];
        else if (!a.starts_with("-") && o.out.empty())
            o.out = a;
        else
            return false;
    }
    if (o.data.empty() && !o.out.empty())
        o.data = (std::filesystem::path(o.out) / "data").string();
    return !o.out.empty();
}

// The fourteen car types on the road at z, two rows of seven facing the camera's side of the
// road, the first row nearer; the frame is written to OUTDIR/cars.png.
bool DrawCarLineup(stage::Stage& s, const std::string& out)
{
    constexpr double kAt = 300.0;
    stage::MoveAlongRoad(s, kAt);
    // The demo's own car stands aside, out of sight; the lined-up cars are drawn as the view's
    // own car is, not see-through as another's.
    const datakit::StagePoint aside = datakit::DemoCentreLine(kAt + 400.0);
    stage::Look(s.pCarRoot, aside.x, aside.y - 50.0, aside.z, aside.x, aside.y - 50.0,
                aside.z + 1.0);
    DkUpdateActorMatrix(s.pCarRoot);
    DkUpdateActorTrackBlock(s.pCarRoot);
    s.pCar = s.pCarRoot;
    const datakit::StagePoint centre = datakit::DemoCentreLine(kAt);
    // Across the road (to the cars' front) and along it.
    const double ax = centre.dz, az = -centre.dx;
    for (int type = 0; type < datakit::kRallyCarTypes; ++type)
    {
        const int row = type / 7, place = type % 7;
        const double along = (place - 3) * 2.6 + row * 1.3;
        const double across = row == 0 ? 1.8 : -2.6;
        const double z = kAt + along * centre.dz + across * az;
        const datakit::StagePoint ground = datakit::DemoCentreLine(z);
        const double x = ground.x + across * ax + along * centre.dx;
        const double y = ground.y + 0.35;
        DK_ACTOR* pRoot = DkCreateActor(s.pWorld);
        const std::vector<uint8_t> bytes =
            datakit::FormatC3d(datakit::RallyCar(type, datakit::C3dCarParts::Full));
        if (pRoot == nullptr ||
            DkProcessC3dObject(bytes.data(), static_cast<uint32_t>(bytes.size()), DK3D_CAR, pRoot,
                               TRUE, 2) == nullptr)
            return false;
        // The root's X axis (the car's forward) points across the road toward the camera.
        stage::Look(pRoot, x, y, z, x + centre.dx, y, z + centre.dz);
        DkUpdateActorMatrix(pRoot);
        DkUpdateActorTrackBlock(pRoot);
    }
    // The camera stands off the road on the cars' front side, above them.
    const double kBack = std::getenv("CARS_NEAR") ? 6.0 : 13.0;
    const double ex = centre.x + kBack * ax - 3.0 * centre.dx, ez = kAt + kBack * az - 3.0 * centre.dz;
    stage::Look(s.pCamera, ex, centre.y + 5.5, ez, centre.x, centre.y + 0.2, kAt);
    if (const char* dbg = std::getenv("CARS_DEBUG"))
    {
        double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
        std::sscanf(dbg, "%lf,%lf,%lf,%lf,%lf,%lf", &a, &b, &c, &d, &e, &f);
        stage::Look(s.pCamera, centre.x + a, centre.y + b, kAt + c, centre.x + d, centre.y + e,
                    kAt + f);
    }
    DkUpdateActorMatrix(s.pCamera);
    DkUpdateActorTree(s.pWorld);
    stage::DrawFrame(s, false);
    const std::string path = (std::filesystem::path(out) / "cars.png").string();
    if (!stage::SavePng(path))
        return false;
    std::printf("%s\n", path.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!Parse(argc, argv, o))
    {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::filesystem::create_directories(o.out);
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
        stage::CloseDisplay();
        return 1;
    }
    if (o.cars)
    {
        const bool ok = DrawCarLineup(s, o.out);
        if (!ok)
            std::fprintf(stderr, "dezor-stage-viewer: cannot draw the cars\n");
        stage::CloseDisplay();
        return ok ? 0 : 1;
    }
    for (int f = 0; f < o.frames; ++f)
    {
        const double z = 40.0 + (1180.0 - 40.0) * f / (o.frames > 1 ? o.frames - 1 : 1);
        stage::MoveAlongRoad(s, z);
        stage::QueueExtras(s);
        stage::DrawFrame(s, o.split);
        char name[32];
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
