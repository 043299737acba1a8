/*
 * Places track cameras and start positions along a road and packs them into the byte records of
 * the .tsc and .csp files. Every place comes from Roadside, which reads the road's centre line and
 * ground. The Format functions store each coordinate as 16.16 fixed point and each angle or link
 * in 16 bits. When a value does not fit, they throw Error naming the record it belongs to.
 */
#include "tools/datakit/trackcam_writer.h"

#include <cmath>
#include <numbers>
#include <string>

#include "tools/datakit/file_io.h"
#include "tools/datakit/hud_writer.h"
#include "tools/datakit/stage_writer.h"

namespace datakit
{

namespace
{

constexpr double kCameraStep = 80.0;
constexpr double kCameraAcross = 8.0;
constexpr double kCameraHeight = 2.5;
constexpr int kLinkAhead = 2;

uint32_t Fixed(double v, const std::string& what)
{
    const double scaled = std::round(v * 65536.0);
    if (!(scaled >= -2147483648.0 && scaled <= 2147483647.0))
        throw Error(what + " does not fit 16.16");
    return static_cast<uint32_t>(static_cast<int32_t>(scaled));
}

uint32_t Int16(int v, const std::string& what)
{
    if (v < -32768 || v > 32767)
        throw Error(what + " does not fit 16 bits");
    return static_cast<uint32_t>(v);
}

void AppendPoint(std::vector<uint8_t>& out, double x, double y, double z, const std::string& what)
{
    AppendLittleEndian(out, Fixed(x, what + ": x"), 4);
    AppendLittleEndian(out, Fixed(y, what + ": y"), 4);
    AppendLittleEndian(out, Fixed(z, what + ": z"), 4);
}

} // namespace

std::vector<uint8_t> FormatTrackCameras(const std::vector<TrackCamera>& cameras)
{
    std::vector<uint8_t> out;
    out.reserve(cameras.size() * kTrackCameraRecordSize);
    for (size_t i = 0; i < cameras.size(); ++i)
    {
        const TrackCamera& c = cameras[i];
        const std::string what = "track camera " + std::to_string(i);
        if (c.kind < 0 || c.kind >= kTrackCameraKinds)
            throw Error(what + ": the kind is not 0 to 6");
        // Twelve bytes; with the kind, the padding byte and the two-byte link after them, a record
        // comes to kTrackCameraRecordSize.
        AppendPoint(out, c.x, c.y, c.z, what);
        out.push_back(static_cast<uint8_t>(c.kind));
        out.push_back(0);
        AppendLittleEndian(out, Int16(c.link, what + ": the link"), 2);
    }
    return out;
}

std::vector<uint8_t> FormatStartPositions(const std::vector<StartSet>& sets)
{
    if (sets.size() != 1 && sets.size() != 2)
        throw Error("start positions: one or two sets, not " + std::to_string(sets.size()));
    std::vector<uint8_t> out;
    out.reserve(sets.size() * kStartSetSize);
    // Both cars' points come first (24 bytes), then each car's three angles and two padding bytes
    // (8 bytes each), 40 bytes a set.
    for (size_t s = 0; s < sets.size(); ++s)
    {
        const std::string what = "start set " + std::to_string(s + 1) + ", car ";
        for (size_t car = 0; car < 2; ++car)
        {
            const StartPosition& p = sets[s][car];
            AppendPoint(out, p.x, p.y, p.z, what + std::to_string(car + 1));
        }
        for (size_t car = 0; car < 2; ++car)
        {
            for (int angle : sets[s][car].angles)
                AppendLittleEndian(out, Int16(angle, what + std::to_string(car + 1) + ": an angle"),
                                   2);
            AppendLittleEndian(out, 0, 2);
        }
    }
    return out;
}

int HeadingAngle(double dx, double dz)
{
    // At angle a the car's forward axis is (cos a, 0, -sin a).
    const double turns = std::atan2(-dz, dx) / (2 * std::numbers::pi);
    const int angle = static_cast<int>(std::lround(turns * 4096.0));
    // atan2 gives -0.5 to 0.5 turns, so angle runs from -2,048 to 2,048, and adding 4,096 before
    // the modulo keeps it within 0 to 4,095. Up the road, (0, 1): atan2(-1, 0) is -0.25 turn,
    // -1,024, stored as 3,072, and at 3,072 the axis (cos a, 0, -sin a) is (0, 0, 1).
    return (angle + 4096) % 4096;
}

std::vector<TrackCamera> DemoTrackCameras()
{
    return TrackCamerasAlong(DemoRoad());
}

std::vector<TrackCamera> TrackCamerasAlong(const StageRoad& road)
{
    std::vector<TrackCamera> cameras;
    const double first = kDemoCatsEyeFirstZ + kDemoCatsEyeStep;
    for (double z = first; z <= road.finish - 50.0; z += kCameraStep)
    {
        const int n = static_cast<int>(cameras.size());
        // Even-numbered cameras stand at +8 across and odd ones at -8; their kinds cycle through 0
        // to 6.
        const StartPosition p = Roadside(road, z, n % 2 == 0 ? kCameraAcross : -kCameraAcross);
        TrackCamera c;
        c.x = p.x;
        c.y = p.y + kCameraHeight;
        c.z = p.z;
        c.kind = n % kTrackCameraKinds;
        // Only kind 2 gets a link: the index of the cat's eye nearest z, counted from
        // kDemoCatsEyeFirstZ, plus two. A camera at z = first is beside index 1 and would link 3.
        if (c.kind == 2)
            c.link = static_cast<int>(std::lround((z - kDemoCatsEyeFirstZ) / kDemoCatsEyeStep)) +
                     kLinkAhead;
        cameras.push_back(c);
    }
    return cameras;
}

StartPosition Roadside(const StageRoad& road, double z, double across)
{
    const StagePoint c = road.CentreLine(z);
    StartPosition p;
    // (dz, -dx) is the direction turned a quarter turn: going up +z, a positive across moves to
    // +x. The height is taken at the shifted point, not on the centre line.
    p.x = c.x + c.dz * across;
    p.z = c.z - c.dx * across;
    p.y = road.GroundHeight(p.x, p.z);
    return p;
}

StartPosition DemoRoadside(double z, double across)
{
    return Roadside(DemoRoad(), z, across);
}

std::vector<StartSet> DemoStartPositions()
{
    return StartPositionsOn(DemoRoad());
}

std::vector<StartSet> StartPositionsOn(const StageRoad& road)
{
    const double startZ = road.StartZ(), endZ = road.ReverseStartZ();
    const StagePoint start = road.CentreLine(startZ);
    const StagePoint end = road.CentreLine(endZ);
    const std::array<int, 3> up = {0, HeadingAngle(start.dx, start.dz), 0};
    // The heading is the middle of the three angles. The reverse set negates the direction at its
    // end, so both of its cars face back down the road.
    const std::array<int, 3> down = {0, HeadingAngle(-end.dx, -end.dz), 0};
    // Car 1 stands on the negative (left) side and car 2 on the positive side.
    StartSet forward = {Roadside(road, startZ, -kDemoStartAcross),
                        Roadside(road, startZ, kDemoStartAcross)};
    StartSet reverse = {Roadside(road, endZ, -kDemoStartAcross),
                        Roadside(road, endZ, kDemoStartAcross)};
    for (StartPosition& p : forward)
        p.angles = up;
    for (StartPosition& p : reverse)
        p.angles = down;
    return {forward, reverse};
}

} // namespace datakit
