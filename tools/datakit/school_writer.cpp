#include "tools/datakit/school_writer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <mutex>

#include "tools/datakit/c3d_writer.h"
#include "tools/datakit/file_io.h"
#include "tools/datakit/height_writer.h"
#include "tools/datakit/hud_writer.h"
#include "tools/datakit/palette_writer.h"
#include "tools/datakit/stage_files_writer.h"
#include "tools/datakit/trackcam_writer.h"

namespace fs = std::filesystem;

namespace datakit
{

namespace
{

constexpr double kOne = 65536.0;
// The school's road: as long as twelve block rows, dry tarmac between dry grass, on the demo
// road's centre line and height near its start (the bends and small waves of the demo road; its
// rises lie beyond this road's end).
constexpr int kSchoolRows = 12;
constexpr uint16_t kTarmac = 0;
constexpr uint16_t kDryGrass = 20;
// The reference drive: its accelerating and slowing, metres a second squared; its ticks a
// second for speeds.
constexpr double kAcceleration = 2.5;
constexpr double kDeceleration = 4.0;
// The stopping lesson's drive slows more gently, so that its last line is passed braking.
constexpr double kStopDeceleration = 2.5;
constexpr double kSpeedTicks = 25.0;
// Points along the drive's path this far apart.
constexpr double kPathStep = 0.25;
// The home line of a looping course: across the right lane from 2.0 right of the centre
// line to the road's edge, this far up the road.
constexpr double kHomeLineZ = 48.0;
constexpr double kHomeLineInner = 2.0;
// The loop lanes' lines end this far short of the centre line; the first lies this far past the
// near turn, the last this far short of where the drive slows for the far one.
constexpr double kLaneLineInner = 1.0;
constexpr double kLineAfterTurn = 5.0;
constexpr double kLineBeforeSlowing = 3.0;
constexpr double kConeSpacing = 20.0;
// The stopping lesson's mark, past its last line.
constexpr double kStopPastLastLine = 15.0;
// The intro pan's drive: up the road this far to the left of its centre line (clear of the
// corridors' cones and inside the loops' lanes), from this far up the road to rest this far up
// it (past the longest course's far turn), at this speed (metres a second).
constexpr double kPanAcross = -9.5;
constexpr double kPanSideFrom = 45.0;
constexpr double kPanEnd = 205.0;
constexpr double kPanSpeed = 12.0;
// Where the drive starts: the first start position (the demo stage's).
constexpr double kStartAcross = -kDemoStartAcross;

enum class CourseKind
{
    Stop,
    Loop,
    Run,
};

// Per lesson row (level 0's three, level 1's four, level 2's five): the course's kind; for a
// loop its near and far turns, the lanes' distance from the centre line and the lines a lane;
// for a run or a stop its first line, the lines' spacing and count and the corridor's half
// width; the cruising and (loops) turning speeds, metres a second.
struct LessonPlan
{
    CourseKind kind;
    double first, step; // Run, Stop: lines; Loop: near and far turn
    int lines;          // Run, Stop: lines; Loop: lines a lane
    double width;       // Run, Stop: the corridor's half width; Loop: the lanes' offset
    double cruise, turn;
};

// clang-format off
constexpr LessonPlan kLessonPlans[12] = {
    {CourseKind::Stop, 60.0, 30.0, 4, 5.0, 10.0, 0.0},
    {CourseKind::Loop, 75.0, 135.0, 3, 15.0, 9.0, 4.5},
    {CourseKind::Run, 50.0, 40.0, 7, 5.0, 14.0, 0.0},
    {CourseKind::Loop, 75.0, 145.0, 4, 15.0, 11.0, 4.5},
    {CourseKind::Loop, 75.0, 155.0, 5, 15.0, 12.0, 4.5},
    {CourseKind::Run, 50.0, 30.0, 9, 4.0, 16.0, 0.0},
    {CourseKind::Run, 50.0, 30.0, 9, 4.0, 15.0, 0.0},
    {CourseKind::Loop, 75.0, 155.0, 5, 15.0, 13.0, 4.5},
    {CourseKind::Loop, 75.0, 165.0, 6, 15.0, 14.0, 4.5},
    {CourseKind::Run, 50.0, 25.0, 11, 3.5, 18.0, 0.0},
    {CourseKind::Run, 50.0, 30.0, 9, 4.0, 17.0, 0.0},
    {CourseKind::Run, 50.0, 30.0, 9, 4.0, 17.0, 0.0},
};
// clang-format on

void CheckLesson(int level, int task)
{
    if (level < 0 || level >= kSchoolLevels || task < 0 || task >= SchoolTasks(level))
        throw Error("no school lesson " + std::to_string(task) + " of level " +
                    std::to_string(level));
}

int LessonRow(int level, int task)
{
    return level == 0 ? task : level == 1 ? task + 3 : task + 7;
}

int32_t Fixed(double v, const char* what)
{
    const double scaled = std::round(v * kOne);
    if (!std::isfinite(scaled) || scaled < -2147483648.0 || scaled > 2147483647.0)
        throw Error(std::string("school reference: ") + what + " beyond what 16.16 holds");
    return static_cast<int32_t>(scaled);
}

// A point of the course: `across` from the road's centre line at z (negative to the left of a
// car driving up the road), on the ground.
std::array<double, 3> CoursePoint(const StageRoad& road, double across, double z)
{
    const StagePoint c = road.CentreLine(z);
    const double x = c.x + c.dz * across;
    const double pz = c.z - c.dx * across;
    return {x, road.GroundHeight(x, pz), pz};
}

// A line across the course at z from `from` to `to` across, added to the course.
void AddCourseLine(SchoolCourse& course, double z, double from, double to)
{
    const std::array<double, 3> a = CoursePoint(course.road, from, z);
    const std::array<double, 3> b = CoursePoint(course.road, to, z);
    course.lines.push_back({a[0], a[1], a[2], b[0], b[1], b[2], kSchoolLine, false, 0});
    course.lineMarks.push_back({z, from, to});
}

// A cone `across` the centre line at z, added to the course.
void AddCone(SchoolCourse& course, double across, double z)
{
    const std::array<double, 3> p = CoursePoint(course.road, across, z);
    course.cones.push_back({p[0], p[2]});
    course.coneMarks.push_back({across, z});
}

// The reference drive's path: points in the course's (across, z) every kPathStep, each with
// the highest speed allowed there.
struct PathPoint
{
    double across, z, cap;
};

class Path
{
public:
    explicit Path(double across, double z) { points_.push_back({across, z, 0.0}); }
    void LineTo(double across, double z, double cap)
    {
        const PathPoint from = points_.back();
        const double length = std::hypot(across - from.across, z - from.z);
        const int steps = std::max(1, static_cast<int>(std::ceil(length / kPathStep)));
        for (int i = 1; i <= steps; ++i)
        {
            const double t = static_cast<double>(i) / steps;
            points_.push_back(
                {from.across + (across - from.across) * t, from.z + (z - from.z) * t, cap});
        }
    }
    // Half a circle about (0, z) from the lane at `from` across to the one at -from, over the
    // far side (`far`, towards +z) or the near side.
    void TurnAbout(double z, double from, bool far, double cap)
    {
        const double radius = std::abs(from);
        const int steps = static_cast<int>(std::ceil(std::numbers::pi * radius / kPathStep));
        const double start = from < 0 ? std::numbers::pi : 0.0;
        const double sweep = (from < 0) == far ? -std::numbers::pi : std::numbers::pi;
        for (int i = 1; i <= steps; ++i)
        {
            const double a = start + sweep * i / steps;
            points_.push_back({radius * std::cos(a), z + radius * std::sin(a), cap});
        }
    }
    size_t Last() const { return points_.size() - 1; }
    const std::vector<PathPoint>& Points() const { return points_; }

private:
    std::vector<PathPoint> points_;
};

// Speeds along the path from rest at its start, within its caps, accelerating and slowing
// within their limits; `stop` brings it to rest at its end. The distance between points is
// taken on the ground.
struct Profile
{
    std::vector<double> speed; // metres a second
    std::vector<double> time;  // seconds from the start
    std::vector<bool> slowing; // the drive brakes there
};

Profile SpeedProfile(const StageRoad& road, const std::vector<PathPoint>& points, bool stop)
{
    const size_t n = points.size();
    std::vector<double> gap(n, 0.0);
    for (size_t i = 1; i < n; ++i)
    {
        const std::array<double, 3> a = CoursePoint(road, points[i - 1].across, points[i - 1].z);
        const std::array<double, 3> b = CoursePoint(road, points[i].across, points[i].z);
        gap[i] = std::hypot(b[0] - a[0], b[2] - a[2]);
    }
    const double slowing = stop ? kStopDeceleration : kDeceleration;
    Profile p;
    std::vector<double> forward(n, 0.0);
    for (size_t i = 1; i < n; ++i)
        forward[i] = std::min(
            points[i].cap, std::sqrt(forward[i - 1] * forward[i - 1] + 2 * kAcceleration * gap[i]));
    p.speed = forward;
    if (stop)
        p.speed[n - 1] = 0.0;
    for (size_t i = n - 1; i-- > 0;)
        p.speed[i] = std::min(
            p.speed[i], std::sqrt(p.speed[i + 1] * p.speed[i + 1] + 2 * slowing * gap[i + 1]));
    p.time.assign(n, 0.0);
    p.slowing.assign(n, false);
    for (size_t i = 1; i < n; ++i)
    {
        const double mean = (p.speed[i - 1] + p.speed[i]) / 2;
        p.time[i] = p.time[i - 1] + (mean > 0 ? gap[i] / mean : 0.0);
        p.slowing[i] = p.speed[i] < forward[i] - 1e-9;
    }
    return p;
}

int GearFor(double speed)
{
    return speed < 5.0 ? 1 : speed < 10.0 ? 2 : speed < 15.0 ? 3 : speed < 20.0 ? 4 : 5;
}

// The drive's path with its speeds and times, on the ground.
std::vector<SchoolDrivePoint>
DrivePoints(const StageRoad& road, const std::vector<PathPoint>& points, const Profile& profile)
{
    std::vector<SchoolDrivePoint> drive;
    drive.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i)
    {
        const std::array<double, 3> p = CoursePoint(road, points[i].across, points[i].z);
        drive.push_back(
            {p[0], p[2], points[i].across, points[i].z, profile.speed[i], profile.time[i]});
    }
    return drive;
}

// The cone's middle: on the ground, half its height up.
std::array<double, 3> ConeMiddle(const StageRoad& road, const std::array<double, 2>& cone)
{
    return {cone[0], road.GroundHeight(cone[0], cone[1]) + kConeHalfHeight, cone[1]};
}

// The reference entry of the pass at path point `at` over line `line`.
SchoolEntry PassEntry(const SchoolCourse& course, const std::vector<PathPoint>& points,
                      const Profile& profile, size_t at, int line, bool loops)
{
    const StageRoad& road = course.road;
    const PathPoint& p = points[at];
    const std::array<double, 3> ground = CoursePoint(road, p.across, p.z);
    const std::array<double, 3> car = {ground[0], ground[1] + kSchoolCarHeight, ground[2]};
    // The direction of travel from the points about the pass.
    const PathPoint& before = points[at > 0 ? at - 1 : at];
    const PathPoint& after = points[at + 1 < points.size() ? at + 1 : at];
    const std::array<double, 3> a = CoursePoint(road, before.across, before.z);
    const std::array<double, 3> b = CoursePoint(road, after.across, after.z);
    SchoolEntry e;
    e.x = Fixed(car[0], "a position");
    e.y = Fixed(car[1], "a position");
    e.z = Fixed(car[2], "a position");
    e.heading = SchoolHeading(b[0] - a[0], b[2] - a[2]);
    e.speed = Fixed(profile.speed[at] / kSpeedTicks, "a speed");
    e.brake = profile.slowing[at] ? Fixed(1.0, "the brake") : 0;
    e.gear = GearFor(profile.speed[at]);
    e.line = line;
    if (loops && !course.cones.empty())
    {
        double sum = 0.0;
        for (const std::array<double, 2>& cone : course.cones)
        {
            const std::array<double, 3> c = ConeMiddle(road, cone);
            sum += std::sqrt((car[0] - c[0]) * (car[0] - c[0]) + (car[1] - c[1]) * (car[1] - c[1]) +
                             (car[2] - c[2]) * (car[2] - c[2]));
        }
        e.coneDistance = Fixed(sum / static_cast<double>(course.cones.size()), "a cone distance");
    }
    return e;
}

// The first point of the path at or past z after point `from`, going up (or down) the road.
size_t PassAt(const std::vector<PathPoint>& points, size_t from, double z, bool up)
{
    for (size_t i = from; i < points.size(); ++i)
        if (up ? points[i].z >= z : points[i].z <= z)
            return i;
    throw Error("school course: the drive never reaches a line");
}

void BuildLoop(SchoolCourse& course, const LessonPlan& plan)
{
    course.loops = true;
    const StageRoad& road = course.road;
    const double near = plan.first, far = plan.step, lane = plan.width;
    const double edge = road.halfWidth;
    for (double z = near; z <= far + 1e-9; z += kConeSpacing)
        AddCone(course, 0.0, z);
    // The lanes' lines between the turns, up the left lane, then down the right one, then the
    // home line. They lie where the drive holds its speed or gathers it, short of where it slows
    // for the far turn, so that no pass of the drive is braked.
    const double slowing =
        (plan.cruise * plan.cruise - plan.turn * plan.turn) / (2.0 * kDeceleration) +
        kLineBeforeSlowing;
    const double first = near + kLineAfterTurn, last = far - slowing;
    if (last <= first)
        throw Error("school course: a loop's lanes are too short for its lines");
    std::vector<double> zs;
    for (int i = 0; i < plan.lines; ++i)
        zs.push_back(plan.lines == 1 ? first : first + (last - first) * i / (plan.lines - 1));
    for (double z : zs)
        AddCourseLine(course, z, -edge, -kLaneLineInner);
    for (auto z = zs.rbegin(); z != zs.rend(); ++z)
        AddCourseLine(course, *z, kLaneLineInner, edge);
    AddCourseLine(course, kHomeLineZ, kHomeLineInner, edge);

    Path path(kStartAcross, road.StartZ());
    path.LineTo(-lane, near, plan.cruise);
    std::vector<std::pair<size_t, int>> passes; // path point, line
    for (int loop = 0; loop < kSchoolLoops; ++loop)
    {
        if (loop > 0)
            path.TurnAbout(near, lane, false, plan.turn);
        size_t from = path.Last();
        path.LineTo(-lane, far, plan.cruise);
        for (int i = 0; i < plan.lines; ++i)
        {
            from = PassAt(path.Points(), from, zs[static_cast<size_t>(i)], true);
            passes.push_back({from, i});
        }
        path.TurnAbout(far, -lane, true, plan.turn);
        from = path.Last();
        path.LineTo(lane, near, plan.cruise);
        for (int i = 0; i < plan.lines; ++i)
        {
            from = PassAt(path.Points(), from, zs[static_cast<size_t>(plan.lines - 1 - i)], false);
            passes.push_back({from, plan.lines + i});
        }
    }
    const size_t from = path.Last();
    path.LineTo(lane, kHomeLineZ - 4.0, plan.cruise);
    passes.push_back({PassAt(path.Points(), from, kHomeLineZ, false), 2 * plan.lines});

    const Profile profile = SpeedProfile(road, path.Points(), false);
    course.drive = DrivePoints(road, path.Points(), profile);
    for (const auto& [at, line] : passes)
    {
        course.passes.push_back(line);
        course.reference.entries.push_back(
            PassEntry(course, path.Points(), profile, at, line, true));
    }
    course.reference.time =
        static_cast<int32_t>(std::lround(profile.time[passes.back().first] * 100.0));
}

void BuildRun(SchoolCourse& course, const LessonPlan& plan, bool stop)
{
    const StageRoad& road = course.road;
    const double last = plan.first + plan.step * (plan.lines - 1);
    const double end = stop ? last + kStopPastLastLine : last;
    for (double z = 40.0; z <= end + 10.0 + 1e-9; z += kConeSpacing)
        for (double side : {-plan.width, plan.width})
            AddCone(course, side, z);
    for (int i = 0; i < plan.lines; ++i)
        AddCourseLine(course, plan.first + plan.step * i, -road.halfWidth, road.halfWidth);

    Path path(kStartAcross, road.StartZ());
    path.LineTo(0.0, plan.first - 10.0, plan.cruise);
    path.LineTo(0.0, end, plan.cruise);
    const Profile profile = SpeedProfile(road, path.Points(), stop);
    course.drive = DrivePoints(road, path.Points(), profile);
    size_t at = 0;
    for (int i = 0; i < plan.lines; ++i)
    {
        at = PassAt(path.Points(), at, plan.first + plan.step * i, true);
        course.passes.push_back(i);
        course.reference.entries.push_back(PassEntry(course, path.Points(), profile, at, i, false));
    }
    if (stop)
    {
        // The stopping lesson compares where the car comes to rest with the first entry's
        // position: the mark.
        course.stops = true;
        course.mark = {0.0, end};
        const std::array<double, 3> mark = CoursePoint(road, 0.0, end);
        SchoolEntry& first = course.reference.entries.front();
        first.x = Fixed(mark[0], "the mark");
        first.y = Fixed(mark[1] + kSchoolCarHeight, "the mark");
        first.z = Fixed(mark[2], "the mark");
        course.reference.time = static_cast<int32_t>(std::lround(profile.time.back() * 100.0));
    }
    else
        course.reference.time = static_cast<int32_t>(std::lround(profile.time[at] * 100.0));
}

StageRoad SchoolRoad(int row)
{
    StageRoad road;
    road.rows = kSchoolRows;
    road.halfWidth = kSchoolRoadHalfWidth;
    const StageRoad& demo = DemoRoad();
    road.bends = demo.bends;
    road.waveHeight = demo.waveHeight;
    road.waveLength = demo.waveLength;
    road.roadSurface = kTarmac;
    road.vergeSurface = kDryGrass;
    road.roadDark = {70, 70, 74};
    road.roadLight = {128, 128, 134};
    road.trees = 90;
    road.roadside = false;
    road.treeSeed = 20260101u + static_cast<uint32_t>(row);
    // The chain of cat's eyes runs to the road's last 20.0 step; its splits are spread along it.
    road.finish = 330.0;
    for (int k = 0; k < kStageSplits; ++k)
        road.splits[static_cast<size_t>(k)] = 50.0 + 40.0 * k;
    return road;
}

// A cone: a square foot tapering to a small top, orange with a white band.
C3dShape ConeShape(int texture)
{
    C3dShape s;
    s.name = "CONE";
    const double foot = kConeHalfWidth, top = kConeHalfWidth / 4, height = 2 * kConeHalfHeight;
    const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int level = 0; level < 2; ++level)
        for (const auto& c : corners)
        {
            const double r = level == 0 ? foot : top;
            s.vertices.push_back(C3dVertexAt(c[0] * r, level == 0 ? 0.0 : height, c[1] * r,
                                             c[0] > 0 ? 1.0 : 0.0, level == 0 ? 1.0 : 0.0));
        }
    const C3dRgba white{255, 255, 255, 255};
    for (uint16_t k = 0; k < 4; ++k)
    {
        const uint16_t next = static_cast<uint16_t>((k + 1) % 4);
        for (const std::array<uint16_t, 3>& f :
             {std::array<uint16_t, 3>{k, static_cast<uint16_t>(4 + k),
                                      static_cast<uint16_t>(4 + next)},
              std::array<uint16_t, 3>{k, static_cast<uint16_t>(4 + next), next}})
        {
            C3dFace face;
            face.vertices = f;
            face.texture = texture;
            face.colours = {white, white, white};
            s.faces.push_back(face);
        }
    }
    C3dFace cap;
    cap.vertices = {4, 7, 6};
    cap.texture = texture;
    cap.colours = {white, white, white};
    s.faces.push_back(cap);
    cap.vertices = {4, 6, 5};
    s.faces.push_back(cap);
    return s;
}

std::vector<uint8_t> ConeTexture()
{
    Image image;
    image.width = image.height = 16;
    image.bits = 8;
    image.colours = {{0, 0, 0}, {240, 110, 20}, {245, 245, 240}};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image.pixels.push_back(y >= 6 && y < 9 ? 2 : 1);
    return FormatBmp(image);
}

// Paint on the road: strips a little above the ground in flat colours, in pieces short enough to
// follow its waves, drawn from either side. The pieces go into the track's blocks, which draw
// them with the road and stop nothing.
constexpr double kPaintLift = 0.05;
constexpr double kPaintPiece = 2.0;
constexpr double kLinePaintWidth = 0.6;
constexpr double kHomePaintWidth = 0.8;
constexpr double kMarkPaintWidth = 0.3;
enum Paint
{
    kWhitePaint,
    kBlackPaint,
    kYellowPaint,
    kPaints
};
constexpr const char* kPaintNames[kPaints] = {"PAINTW", "PAINTK", "PAINTY"};
constexpr Rgb kPaintColours[kPaints] = {{245, 245, 240}, {28, 28, 30}, {250, 205, 30}};

// A quad of paint: its corners on the ground (x, z) in order round it, and its paint.
struct PaintPiece
{
    std::array<std::array<double, 2>, 4> corners;
    Paint paint;
};

// A paint's texture: its colour all over.
C3dTexture PaintTexture(Paint paint)
{
    Image image;
    image.width = image.height = 8;
    image.bits = 8;
    const Rgb c = kPaintColours[paint];
    image.colours = {{0, 0, 0}, c};
    image.pixels.assign(64, 1);
    return {kPaintNames[paint], FormatBmp(image), {}};
}

// A strip `width` wide from a to b (x, z on the ground) in pieces at most `piece` long, piece n
// (from a) in colour(n).
void AddStrip(std::vector<PaintPiece>& paint, std::array<double, 2> a, std::array<double, 2> b,
              double width, double piece, const std::function<Paint(int)>& colour)
{
    const double length = std::hypot(b[0] - a[0], b[1] - a[1]);
    if (length <= 0.0)
        return;
    const int pieces = std::max(1, static_cast<int>(std::ceil(length / piece)));
    const double nx = -(b[1] - a[1]) / length * width / 2, nz = (b[0] - a[0]) / length * width / 2;
    for (int i = 0; i < pieces; ++i)
    {
        const double t0 = static_cast<double>(i) / pieces, t1 = static_cast<double>(i + 1) / pieces;
        const double x0 = a[0] + (b[0] - a[0]) * t0, z0 = a[1] + (b[1] - a[1]) * t0;
        const double x1 = a[0] + (b[0] - a[0]) * t1, z1 = a[1] + (b[1] - a[1]) * t1;
        paint.push_back(
            {{{{x0 - nx, z0 - nz}, {x0 + nx, z0 + nz}, {x1 + nx, z1 + nz}, {x1 - nx, z1 - nz}}},
             colour(i)});
    }
}

// The course's paint: each school line in white (a looping course's home line chequered) and the
// stopping lesson's box in yellow, with a bar across it where the car is to stop.
std::vector<PaintPiece> CoursePaint(const SchoolCourse& course)
{
    std::vector<PaintPiece> paint;
    for (size_t i = 0; i < course.lines.size(); ++i)
    {
        const TriggerLine& line = course.lines[i];
        const bool home = course.loops && i + 1 == course.lines.size();
        AddStrip(paint, {line.ax, line.az}, {line.bx, line.bz},
                 home ? kHomePaintWidth : kLinePaintWidth, home ? kHomePaintWidth : kPaintPiece,
                 [home](int n) { return home && n % 2 != 0 ? kBlackPaint : kWhitePaint; });
    }
    if (course.stops)
    {
        const double w = kSchoolMarkHalfWidth, l = kSchoolMarkHalfLength;
        const auto corner = [&](double a, double z)
        {
            const std::array<double, 3> p =
                CoursePoint(course.road, course.mark[0] + a, course.mark[1] + z);
            return std::array<double, 2>{p[0], p[2]};
        };
        const std::array<double, 2> corners[4] = {corner(-w, -l), corner(w, -l), corner(w, l),
                                                  corner(-w, l)};
        const auto yellow = [](int) { return kYellowPaint; };
        for (int k = 0; k < 4; ++k)
            AddStrip(paint, corners[k], corners[(k + 1) % 4], kMarkPaintWidth, kPaintPiece, yellow);
        AddStrip(paint, corner(-w, 0.0), corner(w, 0.0), kMarkPaintWidth, kPaintPiece, yellow);
    }
    return paint;
}

// The ground mesh's height under points, its triangles filed by cells for the look-up.
class GroundHeights
{
public:
    explicit GroundHeights(const HeightMesh& mesh) : mesh_(mesh)
    {
        for (size_t t = 0; t < mesh.triangles.size(); ++t)
        {
            double x0 = 1e18, z0 = 1e18, x1 = -1e18, z1 = -1e18;
            for (uint32_t v : mesh.triangles[t].vertices)
            {
                x0 = std::min(x0, mesh.vertices[v].x), x1 = std::max(x1, mesh.vertices[v].x);
                z0 = std::min(z0, mesh.vertices[v].z), z1 = std::max(z1, mesh.vertices[v].z);
            }
            for (long cx = Cell(x0); cx <= Cell(x1); ++cx)
                for (long cz = Cell(z0); cz <= Cell(z1); ++cz)
                    cells_[{cx, cz}].push_back(t);
        }
    }
    // The height of the mesh's triangle under (x, z); `fallback` off the mesh.
    double At(double x, double z, double fallback) const
    {
        const auto it = cells_.find({Cell(x), Cell(z)});
        if (it == cells_.end())
            return fallback;
        for (size_t t : it->second)
        {
            const HeightVertex& a = mesh_.vertices[mesh_.triangles[t].vertices[0]];
            const HeightVertex& b = mesh_.vertices[mesh_.triangles[t].vertices[1]];
            const HeightVertex& c = mesh_.vertices[mesh_.triangles[t].vertices[2]];
            const double d = (b.z - c.z) * (a.x - c.x) + (c.x - b.x) * (a.z - c.z);
            if (d == 0.0)
                continue;
            const double u = ((b.z - c.z) * (x - c.x) + (c.x - b.x) * (z - c.z)) / d;
            const double v = ((c.z - a.z) * (x - c.x) + (a.x - c.x) * (z - c.z)) / d;
            if (u >= -1e-9 && v >= -1e-9 && u + v <= 1.0 + 1e-9)
                return u * a.y + v * b.y + (1.0 - u - v) * c.y;
        }
        return fallback;
    }

private:
    static constexpr double kCellSize = 4.0;
    static long Cell(double v) { return static_cast<long>(std::floor(v / kCellSize)); }
    const HeightMesh& mesh_;
    std::map<std::pair<long, long>, std::vector<size_t>> cells_;
};

// Each piece of paint into the shape of the track block under its middle, relative to the
// block's place, lifted over the ground's mesh.
void PaintTrack(C3dScene& track, const StageRoad& road, const HeightMesh& ground,
                const std::vector<PaintPiece>& paint)
{
    const GroundHeights heights(ground);
    const int firstTexture = static_cast<int>(track.textures.size());
    for (int k = 0; k < kPaints; ++k)
        track.textures.push_back(PaintTexture(static_cast<Paint>(k)));
    constexpr double kCornerUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const PaintPiece& piece : paint)
    {
        double mx = 0.0, mz = 0.0;
        for (const std::array<double, 2>& c : piece.corners)
            mx += c[0] / 4, mz += c[1] / 4;
        C3dShape* pShape = nullptr;
        double ox = 0.0, oz = 0.0;
        for (const C3dObject& block : track.objects)
        {
            if (block.shapes.empty() || block.shapes[0] < 0)
                continue;
            const double bx = block.matrix[3][0], bz = block.matrix[3][2];
            if (std::abs(mx - bx) <= kDemoStageCell / 2 && std::abs(mz - bz) <= kDemoStageCell / 2)
            {
                pShape = &track.shapes[static_cast<size_t>(block.shapes[0])];
                ox = bx, oz = bz;
                break;
            }
        }
        if (pShape == nullptr || pShape->vertices.size() + 4 > kC3dMaxShapeVertices)
            throw Error("school course: paint on no track block, or too much on one");
        const auto first = static_cast<uint16_t>(pShape->vertices.size());
        for (int k = 0; k < 4; ++k)
        {
            const std::array<double, 2>& c = piece.corners[static_cast<size_t>(k)];
            const double y = heights.At(c[0], c[1], road.GroundHeight(c[0], c[1])) + kPaintLift;
            pShape->vertices.push_back(
                C3dVertexAt(c[0] - ox, y, c[1] - oz, kCornerUv[k][0], kCornerUv[k][1]));
        }
        for (const std::array<int, 3>& f :
             {std::array<int, 3>{0, 1, 2}, {0, 2, 3}, {0, 2, 1}, {0, 3, 2}})
        {
            C3dFace face;
            face.vertices = {static_cast<uint16_t>(first + f[0]),
                             static_cast<uint16_t>(first + f[1]),
                             static_cast<uint16_t>(first + f[2])};
            face.texture = firstTexture + piece.paint;
            face.colours = {C3dRgba{255, 255, 255, 255}, C3dRgba{255, 255, 255, 255},
                            C3dRgba{255, 255, 255, 255}};
            face.surface = road.roadSurface;
            pShape->faces.push_back(face);
        }
    }
}

// Ids of the cones' actors, one each from here.
constexpr uint32_t kFirstConeId = 600;

uint32_t ConeAttribute(size_t index)
{
    return ((kFirstConeId + static_cast<uint32_t>(index)) & 0xFFF) | 1u << 16 | kConeMaterial << 18;
}

void Put(Image& image, int x, int y, uint8_t colour)
{
    if (x >= 0 && y >= 0 && x < image.width && y < image.height)
        image.pixels[static_cast<size_t>(y) * image.width + x] = colour;
}

// A key cap's symbol in a cell: an arrow (dx, dy a unit step), or a bar across for the brakes.
enum class Symbol
{
    Up,
    Down,
    Left,
    Right,
    Bar,
    DoubleBar,
};

void DrawCap(Image& image, int x0, int y0, int width, int height, Symbol symbol)
{
    enum : uint8_t
    {
        kEdge = 1,
        kFace = 2,
        kInk = 3
    };
    for (int y = 2; y < height - 2; ++y)
        for (int x = 2; x < width - 2; ++x)
        {
            const bool edge = x < 5 || y < 5 || x >= width - 5 || y >= height - 5;
            Put(image, x0 + x, y0 + y, edge ? kEdge : kFace);
        }
    const int cx = width / 2, cy = height / 2, r = std::min(width, height) / 4;
    for (int y = -r; y <= r; ++y)
        for (int x = -r; x <= r; ++x)
        {
            bool ink = false;
            switch (symbol)
            {
                case Symbol::Up:
                    ink = (y <= 0 && std::abs(x) <= r + y) || (y > 0 && std::abs(x) <= r / 3);
                    break;
                case Symbol::Down:
                    ink = (y >= 0 && std::abs(x) <= r - y) || (y < 0 && std::abs(x) <= r / 3);
                    break;
                case Symbol::Left:
                    ink = (x <= 0 && std::abs(y) <= r + x) || (x > 0 && std::abs(y) <= r / 3);
                    break;
                case Symbol::Right:
                    ink = (x >= 0 && std::abs(y) <= r - x) || (x < 0 && std::abs(y) <= r / 3);
                    break;
                case Symbol::Bar:
                    ink = std::abs(y) <= r / 3;
                    break;
                case Symbol::DoubleBar:
                    ink = std::abs(y - r / 2) <= r / 5 || std::abs(y + r / 2) <= r / 5;
                    break;
            }
            if (ink)
                Put(image, x0 + cx + x, y0 + cy + y, kInk);
        }
}

void WritePans(InstallSummary& summary, const fs::path& school)
{
    const fs::path pans = school / "pans";
    const auto write = [&](const fs::path& file, bool intro)
    {
        WriteImageFile(file, SchoolPan(intro));
        summary.files.push_back(file);
    };
    MakeDirectory(summary, pans / "skid");
    write(pans / "skid" / "intro.rsp", true);
    write(pans / "skid" / "exit.rsp", false);
    for (const char* level : kSchoolPanFolders)
    {
        MakeDirectory(summary, pans / level);
        write(pans / level / "exit.rsp", false);
    }
}

// The loading screen: the picture, its palette and the caption font of each screen size.
void WriteLoadingScreen(InstallSummary& summary, const fs::path& school)
{
    const fs::path images = school / "images" / "loading";
    MakeDirectory(summary, images);
    WriteImageFile(images / "r_school.bmp",
                   FormatBmp(DemoScreen(640, 480, {"DEZOR", "School", "Loading..."})));
    summary.files.push_back(images / "r_school.bmp");
    WritePaletteFile(school / "TRACKS" / "loading.pal", GreyPalette());
    summary.files.push_back(school / "TRACKS" / "loading.pal");
    int scale = 1;
    for (const char* size : kLoadingFontSizes)
    {
        const fs::path dir = school / "fonts" / "loading" / size;
        MakeDirectory(summary, dir);
        WriteImageFile(dir / "font.fon", FormatFont(FontStyle{scale, {250, 210, 60}, false}));
        summary.files.push_back(dir / "font.fon");
        if (std::string(size) == "512")
            ++scale;
    }
}

// A lesson's stage folder: the stage's files, what a stage loads beside them and the reference
// drive. Returns the files written, in order.
std::vector<fs::path> WriteLessonFolder(const fs::path& dir, const SchoolCourse& course)
{
    const std::string stem = "TASK" + std::to_string(course.task + 1);
    std::vector<fs::path> files =
        WriteStageFiles(dir, stem, MakeSchoolStage(course), course.road).All();
    const auto add = [&](const std::string& extension, const std::vector<uint8_t>& bytes)
    {
        WriteImageFile(dir / (stem + extension), bytes);
        files.push_back(dir / (stem + extension));
    };
    add(".ars", FormatHorizonRecord(DemoHorizonRecord()));
    add(".anm", FormatAnimations(DemoAnimations()));
    add(".srf", {static_cast<uint8_t>(course.road.roadSurface),
                 static_cast<uint8_t>(course.road.vergeSurface)});
    add(".moj", {});
    add(".cat", FormatCatsEyes(CatsEyesAlong(course.road)));
    add(".tsc", FormatTrackCameras(TrackCamerasAlong(course.road)));
    add(".csp", FormatStartPositions(StartPositionsOn(course.road)));
    add(".rsf", FormatSchoolReference(course.reference));
    return files;
}

} // namespace

int SchoolTasks(int level)
{
    return level + 3;
}

bool SchoolLessonLoops(int level, int task)
{
    return (level == 0 && task == 1) || (level >= 1 && (task == 0 || task == 1));
}

bool SchoolStoppingLesson(int level, int task)
{
    return level == 0 && task == 0;
}

std::vector<uint8_t> FormatSchoolReference(const SchoolReference& reference)
{
    if (reference.entries.size() > kSchoolMaxEntries)
        throw Error("school reference: " + std::to_string(reference.entries.size()) +
                    " entries, at most " + std::to_string(kSchoolMaxEntries));
    std::vector<uint8_t> out;
    AppendLittleEndian(out, static_cast<uint32_t>(reference.time), 4);
    for (size_t i = 0; i < reference.entries.size(); ++i)
    {
        const SchoolEntry& e = reference.entries[i];
        const auto check = [&](int32_t v, int32_t low, int32_t high, const char* field)
        {
            if (v < low || v > high)
                throw Error("school reference: entry " + std::to_string(i) + "'s " + field + " " +
                            std::to_string(v) + " is outside " + std::to_string(low) + " to " +
                            std::to_string(high));
        };
        check(e.heading, -32768, 32767, "heading");
        check(e.mechanic, -32768, 32767, "steering word");
        check(e.gear, 0, 255, "gear");
        check(e.line, -128, 127, "line");
        for (int32_t v : {e.x, e.y, e.z})
            AppendLittleEndian(out, static_cast<uint32_t>(v), 4);
        AppendLittleEndian(out, static_cast<uint32_t>(e.heading), 2);
        AppendLittleEndian(out, static_cast<uint32_t>(e.mechanic), 2);
        for (int32_t v : {e.slide, e.speed, e.brake, e.handbrake, e.coneDistance})
            AppendLittleEndian(out, static_cast<uint32_t>(v), 4);
        out.push_back(static_cast<uint8_t>(e.gear));
        out.push_back(static_cast<uint8_t>(e.line));
        out.insert(out.end(), {0, 0});
    }
    return out;
}

SchoolReference ParseSchoolList(std::string_view text)
{
    SchoolReference reference;
    bool timed = false;
    int number = 0;
    while (!text.empty())
    {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++number;
        std::vector<int64_t> values;
        size_t i = 0;
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == ','; };
        while (i < line.size() && blank(line[i]))
            ++i;
        if (i == line.size() || line[i] == '#')
            continue;
        const auto refuse = [&](const std::string& why)
        { return Error("school list line " + std::to_string(number) + ": " + why); };
        while (i < line.size())
        {
            size_t j = i;
            while (j < line.size() && !blank(line[j]))
                ++j;
            std::string_view word = line.substr(i, j - i);
            const bool negative = word.starts_with('-');
            if (negative)
                word.remove_prefix(1);
            const std::optional<uint64_t> v = ParseNumber(word);
            if (!v || *v > (negative ? 2147483648ull : 2147483647ull))
                throw refuse("'" + std::string(line.substr(i, j - i)) +
                             "' is not a signed 32-bit number");
            values.push_back(negative ? -static_cast<int64_t>(*v) : static_cast<int64_t>(*v));
            i = j;
            while (i < line.size() && blank(line[i]))
                ++i;
        }
        if (!timed)
        {
            if (values.size() != 1)
                throw refuse("the first line holds the reference time alone");
            reference.time = static_cast<int32_t>(values[0]);
            timed = true;
            continue;
        }
        if (values.size() != 12)
            throw refuse("an entry is X Y Z HEADING MECHANIC SLIDE SPEED BRAKE HANDBRAKE CONE "
                         "GEAR LINE, not " +
                         std::to_string(values.size()) + " numbers");
        if (reference.entries.size() == kSchoolMaxEntries)
            throw refuse("more than " + std::to_string(kSchoolMaxEntries) + " entries");
        const auto within = [&](int64_t v, int64_t low, int64_t high, const char* field)
        {
            if (v < low || v > high)
                throw refuse(std::string(field) + " " + std::to_string(v) + " is outside " +
                             std::to_string(low) + " to " + std::to_string(high));
            return static_cast<int32_t>(v);
        };
        SchoolEntry e;
        e.x = static_cast<int32_t>(values[0]);
        e.y = static_cast<int32_t>(values[1]);
        e.z = static_cast<int32_t>(values[2]);
        e.heading = within(values[3], -32768, 32767, "HEADING");
        e.mechanic = within(values[4], -32768, 32767, "MECHANIC");
        e.slide = static_cast<int32_t>(values[5]);
        e.speed = static_cast<int32_t>(values[6]);
        e.brake = static_cast<int32_t>(values[7]);
        e.handbrake = static_cast<int32_t>(values[8]);
        e.coneDistance = static_cast<int32_t>(values[9]);
        e.gear = within(values[10], 0, 255, "GEAR");
        e.line = within(values[11], -128, 127, "LINE");
        reference.entries.push_back(e);
    }
    if (!timed)
        throw Error("school list: no reference time");
    return reference;
}

int SchoolHeading(double dx, double dz)
{
    // The angle off +x towards +z, 4096 a turn, within a quarter turn either way, then folded.
    if (dz == 0.0)
        return 0;
    if (dx == 0.0)
        return 1024;
    const double turns = std::atan(dz / dx) / (2 * std::numbers::pi);
    const int angle = static_cast<int>(std::lround(turns * 4096.0));
    return angle < 0 ? angle + 2048 : angle;
}

SchoolCourse MakeSchoolCourse(int level, int task)
{
    CheckLesson(level, task);
    const int row = LessonRow(level, task);
    const LessonPlan& plan = kLessonPlans[row];
    SchoolCourse course;
    course.level = level;
    course.task = task;
    course.road = SchoolRoad(row);
    if (plan.kind == CourseKind::Loop)
        BuildLoop(course, plan);
    else
        BuildRun(course, plan, plan.kind == CourseKind::Stop);
    if (course.reference.entries.size() > kSchoolMaxEntries)
        throw Error("school course: more passes than a reference file holds");
    return course;
}

DemoStage MakeSchoolStage(const SchoolCourse& course)
{
    DemoStage stage = MakeStage(course.road);
    std::erase_if(stage.lines, [](const TriggerLine& line) { return line.type != kWall; });
    stage.lines.insert(stage.lines.end(), course.lines.begin(), course.lines.end());
    C3dScene& scenery = stage.scenery;
    const int texture = static_cast<int>(scenery.textures.size());
    scenery.textures.push_back({"CONE", ConeTexture(), {}});
    scenery.shapes.push_back(ConeShape(texture));
    const int shape = static_cast<int>(scenery.shapes.size() - 1);
    for (size_t i = 0; i < course.cones.size(); ++i)
    {
        const std::array<double, 2>& cone = course.cones[i];
        C3dObject placed =
            C3dPlaced(-1, {shape},
                      C3dTranslation(cone[0], course.road.GroundHeight(cone[0], cone[1]), cone[1]),
                      ConeAttribute(i));
        placed.alwaysDraw = 1;
        scenery.objects.push_back(placed);
    }
    PaintTrack(stage.track, course.road, stage.ground, CoursePaint(course));
    return stage;
}

std::vector<uint8_t> SchoolPan(bool intro)
{
    if (intro)
    {
        const std::span<const uint8_t> snapshot = SchoolPanSnapshot();
        return FormatReplay({snapshot.begin(), snapshot.end()}, ParseReplayRuns(SchoolPanRuns()),
                            0);
    }
    // The closing pan: the demo drive's car creeps a few metres off the start and stops again.
    const std::span<const uint8_t> snapshot = DemoDriveSnapshot();
    constexpr int32_t kFull = 65536;
    const std::vector<ReplayRun> runs = {{.ticks = 30, .accel = kFull / 4},
                                         {.ticks = 90, .brake = kFull}};
    return FormatReplay({snapshot.begin(), snapshot.end()}, runs, 0);
}

std::vector<SchoolDrivePoint> SchoolPanDrive()
{
    const StageRoad road = SchoolRoad(0);
    Path path(kStartAcross, road.StartZ());
    path.LineTo(kPanAcross, kPanSideFrom, kPanSpeed);
    path.LineTo(kPanAcross, kPanEnd, kPanSpeed);
    return DrivePoints(road, path.Points(), SpeedProfile(road, path.Points(), true));
}

Image SchoolKeyHelpImage()
{
    Image image;
    image.width = 512;
    image.height = 256;
    image.bits = 8;
    image.colours = {{0, 0, 0}, {60, 64, 72}, {214, 214, 206}, {200, 30, 24}};
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
    const Symbol caps[5] = {Symbol::Up, Symbol::Bar, Symbol::DoubleBar, Symbol::Left,
                            Symbol::Right};
    for (int k = 0; k < 5; ++k)
        DrawCap(image, 84 * k, 0, 84, 84, caps[k]);
    DrawCap(image, 0, 84, 75, 57, Symbol::Up);
    DrawCap(image, 75, 84, 75, 57, Symbol::Down);
    return image;
}

fs::path SchoolLessonFolder(const fs::path& gameDir, int level, int task)
{
    CheckLesson(level, task);
    return gameDir / "RALLSCHL" / "TRACKS" / kSchoolLevelFolders[level] /
           ("TASK" + std::to_string(task + 1));
}

std::vector<fs::path> WriteSchoolLesson(const fs::path& gameDir, const SchoolCourse& course)
{
    const fs::path dir = SchoolLessonFolder(gameDir, course.level, course.task);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        throw Error("cannot create directory " + dir.string() + ": " + ec.message());
    return WriteLessonFolder(dir, course);
}

void WriteSchoolFiles(InstallSummary& summary, const fs::path& gameDir)
{
    const fs::path school = gameDir / "RALLSCHL";
    struct Folder
    {
        int level, task;
        fs::path dir;
        std::vector<fs::path> files;
    };
    std::vector<Folder> folders;
    for (int level = 0; level < kSchoolLevels; ++level)
        for (int task = 0; task < SchoolTasks(level); ++task)
        {
            const fs::path dir = SchoolLessonFolder(gameDir, level, task);
            MakeDirectory(summary, dir);
            folders.push_back({level, task, dir, {}});
        }
    // The lessons' stages are written on a few threads; the summary lists them in order.
    std::atomic<size_t> next{0};
    std::mutex failed;
    std::exception_ptr failure;
    const auto work = [&]
    {
        for (size_t i = next++; i < folders.size(); i = next++)
            try
            {
                folders[i].files = WriteLessonFolder(
                    folders[i].dir, MakeSchoolCourse(folders[i].level, folders[i].task));
            }
            catch (...)
            {
                const std::lock_guard<std::mutex> lock(failed);
                if (!failure)
                    failure = std::current_exception();
            }
    };
    const size_t threads =
        std::min<size_t>({4, std::max(1u, std::thread::hardware_concurrency()), folders.size()});
    std::vector<std::thread> workers;
    for (size_t t = 1; t < threads; ++t)
        workers.emplace_back(work);
    work();
    for (std::thread& worker : workers)
        worker.join();
    if (failure)
        std::rethrow_exception(failure);
    for (Folder& folder : folders)
        for (fs::path& file : folder.files)
            summary.files.push_back(std::move(file));
    WritePans(summary, school);
    const fs::path keys = school / "images" / "keys";
    MakeDirectory(summary, keys);
    WriteImageFile(keys / "controls.bmp", FormatBmp(SchoolKeyHelpImage()));
    summary.files.push_back(keys / "controls.bmp");
    WriteLoadingScreen(summary, school);
}

} // namespace datakit
