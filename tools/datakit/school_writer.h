// The rally school's files under the game root's "RALLSCHL" folder: a stage for every lesson,
// the camera pans, the key help and the school's loading screen.
//
//   RALLSCHL\TRACKS\<EASY|MEDIUM|HARD>\TASK<n>\TASK<n>.*
//            lesson n (1-based) of level 0, 1 or 2 (3, 4 and 5 lessons): a short course on a
//            road 40.0 wide that starts where the demo stage's does (so the pans' car, the
//            demo drive's, stands on it), with its cones as knockable scenery (a moving object
//            each), walls along both edges and across the start, and school lines (type 3)
//            across the course, each stored once per track block it crosses, numbered in the
//            order a driver meets them and painted on the road (white; a loop's home line in
//            black and white squares; the stopping lesson's mark a yellow box). Beside the
//            stage's files: the horizon record, the animations, the surfaces, no scripted
//            objects, cat's eyes up the road, the track cameras, the start positions and the
//            reference drive ("TASK<n>.rsf").
//   RALLSCHL\pans\skid\intro.rsp, exit.rsp
//   RALLSCHL\pans\<easy|medium|hard>\exit.rsp
//            the pans of lessons 1 and 2 of every level and the closing pan of the later
//            lessons of each level (replay_writer.h): the intro pan a recorded drive up the
//            whole of those courses beside their cones, the television director's cameras
//            following it; the closing pans the demo drive's car rolling off from the start
//   RALLSCHL\images\keys\controls.bmp
//            the key help: five 84 x 84 key caps in a row from (0, 0) (accelerator, brake,
//            handbrake, steer left, steer right) and two 75 x 57 panels below them at (0, 84)
//            and (75, 84) (gear up, gear down), on a 512 x 256 sheet
//   RALLSCHL\TRACKS\loading.pal, RALLSCHL\fonts\loading\<size>\font.fon,
//   RALLSCHL\images\loading\r_school.bmp
//            the loading screen of a lesson: its palette, its caption font per screen-size
//            folder and its picture
//
// A lesson's course is one of three kinds. Lesson 1 of level 0 stops at a mark: four lines up
// a corridor of cones and a box 15.0 past the last one. Lessons 1 and 2 of levels 1 and 2 and
// lesson 2 of level 0 loop: a lane up the left half of the road and one down the right half
// around a row of cones on the centre line, 15.0 either side of it (the car's tightest turn at a
// walking pace), each lane crossed by its own lines (half the road's width, from the edge to 1.0
// short of the centre line, where the drive holds or gathers its speed), driven four times,
// after which the car leaves the loop down the right lane over the home line near the start.
// The other lessons run once up a corridor of cones over lines across the whole road.
//
// The reference drive of a lesson (".rsf", little-endian):
//   bytes 0-3     the reference time, signed 32-bit, hundredths of a second
//   then          one 40-byte entry a line pass, in the order the drive passes them (four
//                 loops' passes, then the home line, in a looping lesson), at most 200:
//     0   x, y, z of the car at the pass, 16.16 each
//     12  heading, signed 16-bit: the car's forward direction as 4096 a turn, taken from
//         its angle off +x towards +z and folded into 0 to 2047 (a half turn)
//     14  signed 16-bit, kept for the car's steering (0 here)
//     16  slide, 20 speed (16.16 world units a tick at 25 ticks a second), 24 brake,
//         28 handbrake (16.16, 1.0 full), 32 mean distance to the cones (looping lessons,
//         else 0), each signed 32-bit
//     36  gear (byte: 0 neutral, 1 to 5, 7 reverse), 37 line number (signed byte), 38 two
//         bytes of 0
// The drive follows the course's middle (the lane's middle on a loop) at speeds of its own:
// from rest at 2.5 a second squared up to the lesson's cruising speed, slowing at 4.0 a
// second squared for the loop's turns and, in the stopping lesson, to rest at the mark,
// whose position its first entry holds (the stopping lesson is marked on where the car
// comes to rest). The brake is full at a pass where the drive is slowing (in the stopping lesson
// alone). The project's drive planner (tests/integration/drive_plan.cpp) drives each lesson
// along this path at these speeds, and its drive passes every lesson.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "tools/datakit/image_writer.h"
#include "tools/datakit/install.h"
#include "tools/datakit/lines_writer.h"
#include "tools/datakit/replay_writer.h"
#include "tools/datakit/stage_writer.h"

namespace datakit
{

inline constexpr int kSchoolLevels = 3;
inline constexpr const char* kSchoolLevelFolders[kSchoolLevels] = {"EASY", "MEDIUM", "HARD"};
inline constexpr const char* kSchoolPanFolders[kSchoolLevels] = {"easy", "medium", "hard"};
// The type of a school line's trigger records.
inline constexpr uint8_t kSchoolLine = 3;
// A looping course is driven this many times.
inline constexpr int kSchoolLoops = 4;
inline constexpr size_t kSchoolMaxEntries = 200;
inline constexpr size_t kSchoolEntrySize = 40;
inline constexpr size_t kSchoolFileHeader = 4;
inline constexpr double kSchoolRoadHalfWidth = 20.0;
// A cone's half sizes: 0.5 across at the foot and 0.8 high.
inline constexpr double kConeHalfWidth = 0.25;
inline constexpr double kConeHalfHeight = 0.4;
// The car's middle stands this far above the ground.
inline constexpr double kSchoolCarHeight = 0.68;
// Knockable (movable kind 1) cone material: the cone's attribute word is its id plus these.
inline constexpr uint32_t kConeMaterial = 13;

// The lessons of level `level` (0 to 2): 3, 4 or 5.
int SchoolTasks(int level);
// Whether lesson `task` (0-based) of the level is driven as a loop four times over.
bool SchoolLessonLoops(int level, int task);
// The stopping lesson: level 0's first.
bool SchoolStoppingLesson(int level, int task);

// One entry of a reference drive, the file's fields as they are stored.
struct SchoolEntry
{
    int32_t x = 0, y = 0, z = 0; // 16.16
    int32_t heading = 0;         // signed 16-bit
    int32_t mechanic = 0;        // signed 16-bit
    int32_t slide = 0, speed = 0, brake = 0, handbrake = 0, coneDistance = 0;
    int32_t gear = 0; // 0 to 255
    int32_t line = 0; // -128 to 127
};

struct SchoolReference
{
    int32_t time = 0; // hundredths
    std::vector<SchoolEntry> entries;
};

// The ".rsf" bytes; throws Error for more than 200 entries or a field its bytes cannot hold.
std::vector<uint8_t> FormatSchoolReference(const SchoolReference& reference);

// A reference drive from a list: the reference time, then one entry a line of twelve integers
//   X Y Z HEADING MECHANIC SLIDE SPEED BRAKE HANDBRAKE CONE GEAR LINE
// as the file stores them (X, Y, Z, SLIDE, SPEED, BRAKE, HANDBRAKE and CONE signed 32-bit,
// 65,536 = 1.0; HEADING and MECHANIC signed 16-bit; GEAR 0 to 255; LINE -128 to 127), each
// decimal or 0x hex with an optional '-'; blanks or commas part them. Blank lines and lines
// whose first character other than a blank is '#' are skipped. Throws Error naming the line
// for anything else, and for no time or more than 200 entries.
SchoolReference ParseSchoolList(std::string_view text);

// The heading stored for a car whose forward direction along the ground is (dx, dz).
int SchoolHeading(double dx, double dz);

// A point of the reference drive's path on the ground: where (x, z, and `across` the road's
// centre line at `along` it, the course's own straight frame), the speed the drive holds there
// (metres a second) and its time from the start (seconds).
struct SchoolDrivePoint
{
    double x = 0.0, z = 0.0;
    double across = 0.0, along = 0.0;
    double speed = 0.0, time = 0.0;
};

// A school line in the course's frame: `along` the road, from `from` to `to` across it.
struct SchoolLineMark
{
    double along = 0.0, from = 0.0, to = 0.0;
};

// A lesson's course: its road, its cones (x, z on the ground, and where they stand in the
// course's frame, across and along), its school lines in the order they are numbered (and in the
// course's frame), the line of each pass of the reference drive, the drive's file, the path it
// follows (a point every quarter unit from the start), and the stopping lesson's mark (across
// and along), painted on the road as a box the car is to stop in.
struct SchoolCourse
{
    int level = 0, task = 0;
    StageRoad road;
    std::vector<std::array<double, 2>> cones;
    std::vector<std::array<double, 2>> coneMarks;
    std::vector<TriggerLine> lines;
    std::vector<SchoolLineMark> lineMarks;
    std::vector<int> passes;
    SchoolReference reference;
    std::vector<SchoolDrivePoint> drive;
    bool loops = false;
    bool stops = false;
    std::array<double, 2> mark{};
};

// The box painted about the stopping lesson's mark: half its width across the road and half its
// length along it.
inline constexpr double kSchoolMarkHalfWidth = 1.75;
inline constexpr double kSchoolMarkHalfLength = 3.0;

// Throws Error for a lesson that does not exist.
SchoolCourse MakeSchoolCourse(int level, int task);
// The stage of the course: the road's, with only its walls among its lines, then the school
// lines, and the cones among its scenery.
DemoStage MakeSchoolStage(const SchoolCourse& course);

// The pans: the intro pan, a recorded drive (tools/datakit/golden/school_pan.*) along the whole
// of every course it is shown before (the first two lessons of each level), up the road's left
// side clear of their cones, from the start to rest past the longest one's far turn; and the
// closing pan, the demo drive's car rolling off from the start.
std::vector<uint8_t> SchoolPan(bool intro);
// The path the intro pan's drive was planned on, and its speeds.
std::vector<SchoolDrivePoint> SchoolPanDrive();
// The key-help sheet.
Image SchoolKeyHelpImage();

// A lesson's stage folder under the game root gameDir; throws Error for a lesson that does not
// exist.
std::filesystem::path SchoolLessonFolder(const std::filesystem::path& gameDir, int level, int task);
// Writes one lesson's stage folder for the course (its level and task say which lesson; a
// course of the caller's own, such as one with cones moved, replaces the lesson's files) and
// returns the files written; throws Error on failure.
std::vector<std::filesystem::path> WriteSchoolLesson(const std::filesystem::path& gameDir,
                                                     const SchoolCourse& course);
// Writes everything above under the game root gameDir and lists it in the summary; throws
// Error on failure.
void WriteSchoolFiles(InstallSummary& summary, const std::filesystem::path& gameDir);

} // namespace datakit
