// The rally school's files: the reference drive's bytes and the list the `rsf` command reads,
// each lesson's school lines as the trigger file numbers them, the reference drive against those
// lines, the cones, the pans and the key help.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <span>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"
#include "tools/datakit/c3d_writer.h"
#include "tools/datakit/file_io.h"
#include "tools/datakit/height_writer.h"
#include "tools/datakit/lines_writer.h"
#include "tools/datakit/replay_writer.h"
#include "tools/datakit/school_writer.h"

namespace
{

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

int32_t I32(const Bytes& b, size_t at)
{
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                static_cast<uint32_t>(b[at + 3]) << 24);
}

int16_t I16(const Bytes& b, size_t at)
{
    return static_cast<int16_t>(b[at] | b[at + 1] << 8);
}

struct Lesson
{
    int level, task;
};

std::vector<Lesson> AllLessons()
{
    std::vector<Lesson> lessons;
    for (int level = 0; level < 3; ++level)
        for (int task = 0; task < level + 3; ++task)
            lessons.push_back({level, task});
    return lessons;
}

// One entry of a ".rsf" file as the bytes hold it.
struct Entry
{
    double x, y, z;
    int heading;
    double speed;
    int32_t brake, cone;
    int gear, line;
};

struct Reference
{
    int32_t time;
    std::vector<Entry> entries;
};

Reference ReadReference(const Bytes& b)
{
    Reference r{};
    EXPECT_GE(b.size(), 4u);
    EXPECT_EQ((b.size() - 4) % 40, 0u);
    r.time = I32(b, 0);
    for (size_t at = 4; at + 40 <= b.size(); at += 40)
    {
        r.entries.push_back({I32(b, at) / 65536.0, I32(b, at + 4) / 65536.0,
                             I32(b, at + 8) / 65536.0, I16(b, at + 12), I32(b, at + 20) / 65536.0,
                             I32(b, at + 24), I32(b, at + 32), b[at + 36],
                             static_cast<int8_t>(b[at + 37])});
        EXPECT_EQ(b[at + 38], 0);
        EXPECT_EQ(b[at + 39], 0);
    }
    return r;
}

// The trigger file's records numbered as the game numbers them: a school line (type 3) takes
// the next number unless it repeats the record before it (the same ends on the ground, bytes 0,
// 8, 12 and 20), which passes its number on; -1 for a record of another type.
struct NumberedRecord
{
    int number;
    uint32_t block;
    bool school;
    double ax, az, bx, bz;
};

std::vector<NumberedRecord> NumberRecords(const Bytes& dat)
{
    std::vector<NumberedRecord> records;
    int next = 0;
    for (size_t at = 0; at + 48 <= dat.size(); at += 48)
    {
        NumberedRecord r{-1,
                         static_cast<uint32_t>(I32(dat, at + 40)),
                         dat[at + 44] == 3,
                         I32(dat, at) / 65536.0,
                         I32(dat, at + 8) / 65536.0,
                         I32(dat, at + 12) / 65536.0,
                         I32(dat, at + 20) / 65536.0};
        const bool repeat = !records.empty() && records.back().ax == r.ax &&
                            records.back().az == r.az && records.back().bx == r.bx &&
                            records.back().bz == r.bz;
        if (repeat)
            r.number = records.back().number;
        else if (r.school)
            r.number = next++;
        records.push_back(r);
    }
    return records;
}

// The index of the (loops + 1)-th entry of `line` among the first (loops + 1) x lines entries,
// or (loops + 1) x lines: where the game files a pass of the line in the given loop.
int SequencePosition(const Reference& r, int line, int loops, int lines)
{
    const int within = (loops + 1) * lines;
    int seen = 0;
    for (int i = 0; i < within; ++i)
    {
        const int entryLine = i < static_cast<int>(r.entries.size()) ? r.entries[i].line : 0;
        if (entryLine == line && ++seen == loops + 1)
            return i;
    }
    return within;
}

double DistanceToSegment(double px, double pz, const datakit::TriggerLine& l)
{
    const double dx = l.bx - l.ax, dz = l.bz - l.az;
    const double t =
        std::clamp(((px - l.ax) * dx + (pz - l.az) * dz) / (dx * dx + dz * dz), 0.0, 1.0);
    return std::hypot(px - (l.ax + t * dx), pz - (l.az + t * dz));
}

// The height of the ground's mesh at (x, z); -1e9 off it.
double MeshHeight(const datakit::HeightMesh& mesh, double x, double z)
{
    for (const datakit::HeightTriangle& t : mesh.triangles)
    {
        const datakit::HeightVertex& a = mesh.vertices[t.vertices[0]];
        const datakit::HeightVertex& b = mesh.vertices[t.vertices[1]];
        const datakit::HeightVertex& c = mesh.vertices[t.vertices[2]];
        if (x < std::min({a.x, b.x, c.x}) || x > std::max({a.x, b.x, c.x}) ||
            z < std::min({a.z, b.z, c.z}) || z > std::max({a.z, b.z, c.z}))
            continue;
        const double d = (b.z - c.z) * (a.x - c.x) + (c.x - b.x) * (a.z - c.z);
        const double u = ((b.z - c.z) * (x - c.x) + (c.x - b.x) * (z - c.z)) / d;
        const double v = ((c.z - a.z) * (x - c.x) + (a.x - c.x) * (z - c.z)) / d;
        if (u >= -1e-9 && v >= -1e-9 && u + v <= 1 + 1e-9)
            return u * a.y + v * b.y + (1 - u - v) * c.y;
    }
    return -1e9;
}

int RunCommand(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Time 12345; one entry whose every field has bytes of its own, a negative y and line.
datakit::SchoolReference Fixture()
{
    datakit::SchoolReference r;
    r.time = 12345;
    datakit::SchoolEntry e;
    e.x = 0x00010000;
    e.y = -2;
    e.z = 0x12345678;
    e.heading = 2047;
    e.mechanic = -1;
    e.slide = 0x0A0B0C0D;
    e.speed = 0x00020000;
    e.brake = 0x00010000;
    e.handbrake = 0x8000;
    e.coneDistance = 0x7FFFFFFF;
    e.gear = 7;
    e.line = -1;
    r.entries = {e, e};
    r.entries[1].line = 5;
    r.entries[1].gear = 0;
    return r;
}

// The fixture's bytes worked out by hand.
Bytes FixtureBytes()
{
    const Bytes entry = {0x00, 0x00, 0x01, 0x00,  // x 1.0
                         0xFE, 0xFF, 0xFF, 0xFF,  // y -2
                         0x78, 0x56, 0x34, 0x12,  // z
                         0xFF, 0x07,              // heading 2047
                         0xFF, 0xFF,              // steering word -1
                         0x0D, 0x0C, 0x0B, 0x0A,  // slide
                         0x00, 0x00, 0x02, 0x00,  // speed 2.0
                         0x00, 0x00, 0x01, 0x00,  // brake 1.0
                         0x00, 0x80, 0x00, 0x00,  // handbrake 0.5
                         0xFF, 0xFF, 0xFF, 0x7F,  // cone distance
                         0x07, 0xFF, 0x00, 0x00}; // gear 7, line -1, unused
    Bytes bytes = {0x39, 0x30, 0x00, 0x00};       // 12345
    bytes.insert(bytes.end(), entry.begin(), entry.end());
    bytes.insert(bytes.end(), entry.begin(), entry.end());
    bytes[4 + 40 + 36] = 0x00;
    bytes[4 + 40 + 37] = 0x05;
    return bytes;
}

const char* const kFixtureList = "# time, then the entries\n"
                                 "12345\n"
                                 "\n"
                                 "65536 -2 0x12345678 2047 -1 0x0A0B0C0D 131072 65536 32768 "
                                 "2147483647 7 -1\n"
                                 "  # the second one\n"
                                 "65536,-2,305419896,2047,-1,168496141,0x20000,65536,0x8000,"
                                 "0x7FFFFFFF,0,5\r\n";

} // namespace

TEST(SchoolReferenceFile, HoldsEachFieldWhereTheReaderTakesIt)
{
    EXPECT_EQ(datakit::FormatSchoolReference(Fixture()), FixtureBytes());
    // No entries: the time alone.
    datakit::SchoolReference empty;
    empty.time = -1;
    EXPECT_EQ(datakit::FormatSchoolReference(empty), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(SchoolReferenceFile, RefusesWhatItsFieldsCannotHold)
{
    const struct
    {
        const char* name;
        void (*spoil)(datakit::SchoolReference&);
    } cases[] = {
        {"201 entries", [](datakit::SchoolReference& r) { r.entries.resize(201); }},
        {"heading 32768", [](datakit::SchoolReference& r) { r.entries[0].heading = 32768; }},
        {"steering word -32769",
         [](datakit::SchoolReference& r) { r.entries[0].mechanic = -32769; }},
        {"gear 256", [](datakit::SchoolReference& r) { r.entries[1].gear = 256; }},
        {"gear -1", [](datakit::SchoolReference& r) { r.entries[1].gear = -1; }},
        {"line 128", [](datakit::SchoolReference& r) { r.entries[1].line = 128; }},
        {"line -129", [](datakit::SchoolReference& r) { r.entries[0].line = -129; }},
    };
    for (const auto& c : cases)
    {
        datakit::SchoolReference r = Fixture();
        c.spoil(r);
        EXPECT_THROW(datakit::FormatSchoolReference(r), datakit::Error) << c.name;
    }
    datakit::SchoolReference full = Fixture();
    full.entries.resize(200);
    EXPECT_EQ(datakit::FormatSchoolReference(full).size(), 4u + 200 * 40);
}

TEST(SchoolReferenceList, ReadsTheTimeThenOneEntryALine)
{
    EXPECT_EQ(datakit::FormatSchoolReference(datakit::ParseSchoolList(kFixtureList)),
              FixtureBytes());
    const datakit::SchoolReference alone = datakit::ParseSchoolList("# none\n-300\n");
    EXPECT_EQ(alone.time, -300);
    EXPECT_TRUE(alone.entries.empty());
}

TEST(SchoolReferenceList, RefusesABadList)
{
    const std::string entry = "1 2 3 4 5 6 7 8 9 10 3 1\n";
    std::string tooMany = "100\n";
    for (int i = 0; i < 201; ++i)
        tooMany += entry;
    const struct
    {
        const char* name;
        std::string list;
    } cases[] = {
        {"empty", ""},
        {"comments only", "# nothing\n\n"},
        {"two numbers for the time", "100 200\n" + entry},
        {"eleven numbers", "100\n1 2 3 4 5 6 7 8 9 10 3\n"},
        {"thirteen numbers", "100\n1 2 3 4 5 6 7 8 9 10 3 1 0\n"},
        {"a word", "100\n1 2 three 4 5 6 7 8 9 10 3 1\n"},
        {"a fraction", "100\n1.5 2 3 4 5 6 7 8 9 10 3 1\n"},
        {"beyond 32 bits", "100\n2147483648 2 3 4 5 6 7 8 9 10 3 1\n"},
        {"time beyond 32 bits", "-2147483649\n"},
        {"heading beyond 16 bits", "100\n1 2 3 32768 5 6 7 8 9 10 3 1\n"},
        {"gear below 0", "100\n1 2 3 4 5 6 7 8 9 10 -1 1\n"},
        {"line beyond a byte", "100\n1 2 3 4 5 6 7 8 9 10 3 128\n"},
        {"201 entries", tooMany},
    };
    for (const auto& c : cases)
        EXPECT_THROW(datakit::ParseSchoolList(c.list), datakit::Error) << c.name;
    // The most negative numbers a field holds are taken.
    const datakit::SchoolReference low =
        datakit::ParseSchoolList("-2147483648\n-2147483648 0 0 -32768 -32768 0 0 0 0 0 0 -128\n");
    EXPECT_EQ(low.time, INT32_MIN);
    EXPECT_EQ(low.entries.at(0).x, INT32_MIN);
    EXPECT_EQ(low.entries.at(0).heading, -32768);
    EXPECT_EQ(low.entries.at(0).line, -128);
}

TEST(SchoolReferenceCommand, WritesTheFileFromAListAndRefusesABadOne)
{
    TestEnv env;
    const std::string kit = std::string("'") + DATAKIT_BINARY + "'";
    const std::string list = env.Path("lesson.txt"), out = env.Path("lesson.rsf");
    WriteText(list, kFixtureList);
    ASSERT_EQ(RunCommand(kit + " rsf '" + out + "' '" + list + "' > /dev/null"), 0);
    EXPECT_EQ(datakit::ReadFileBytes(out), FixtureBytes());

    const std::string bad = env.Path("bad.txt"), refused = env.Path("refused.rsf");
    WriteText(bad, "100\n1 2 3\n");
    const std::string message = env.Path("message.txt");
    EXPECT_EQ(
        RunCommand(kit + " rsf '" + refused + "' '" + bad + "' > /dev/null 2> '" + message + "'"),
        1);
    EXPECT_FALSE(fs::exists(refused));
    EXPECT_NE(ReadWholeFile(message).find("line 2"), std::string::npos) << ReadWholeFile(message);
    EXPECT_NE(RunCommand(kit + " rsf '" + refused + "' '" + env.Path("missing.txt") +
                         "' > /dev/null 2>&1"),
              0);
    EXPECT_EQ(RunCommand(kit + " rsf '" + refused + "' > /dev/null 2>&1"), 2);
}

TEST(SchoolLessons, ExistAsTheGameNumbersThem)
{
    EXPECT_EQ(AllLessons().size(), 12u);
    for (const Lesson& l : AllLessons())
    {
        const bool loops = (l.level == 0 && l.task == 1) || (l.level > 0 && l.task < 2);
        EXPECT_EQ(datakit::SchoolLessonLoops(l.level, l.task), loops) << l.level << " " << l.task;
    }
    for (const Lesson& missing :
         {Lesson{0, 3}, Lesson{1, 4}, Lesson{2, 5}, Lesson{3, 0}, Lesson{-1, 0}, Lesson{0, -1}})
        EXPECT_THROW(datakit::MakeSchoolCourse(missing.level, missing.task), datakit::Error)
            << missing.level << " " << missing.task;
}

TEST(SchoolHeadings, FoldTheForwardDirectionIntoAHalfTurn)
{
    const struct
    {
        double dx, dz;
        int heading;
    } cases[] = {
        {1.0, 0.0, 0},   {-1.0, 0.0, 0},      {0.0, 1.0, 1024},  {0.0, -1.0, 1024},
        {1.0, 1.0, 512}, {-1.0, -1.0, 512},   {-1.0, 1.0, 1536}, {1.0, -1.0, 1536},
        {1.0, 0.001, 1}, {1.0, -0.001, 2047}, {0.3, 0.95, 825},
    };
    for (const auto& c : cases)
        EXPECT_EQ(datakit::SchoolHeading(c.dx, c.dz), c.heading) << c.dx << ", " << c.dz;
}

// Each lesson's trigger file numbers its school lines in the order the course lists them, each
// line's copies side by side on the blocks it crosses, and its reference drive passes them as
// the game files the passes: one entry a pass, loop by loop, the home line last.
TEST(SchoolLessons, TheReferenceDriveFitsTheLinesAsTheGameNumbersThem)
{
    for (const Lesson& l : AllLessons())
    {
        SCOPED_TRACE("level " + std::to_string(l.level) + " task " + std::to_string(l.task));
        const datakit::SchoolCourse course = datakit::MakeSchoolCourse(l.level, l.task);
        const datakit::DemoStage stage = datakit::MakeSchoolStage(course);
        const std::vector<NumberedRecord> records =
            NumberRecords(datakit::FormatTriggerFile(stage.lines, stage.blocks));
        const int lines = static_cast<int>(course.lines.size());

        // Numbers 0 to lines - 1, in order, each a run of one line's copies on distinct blocks.
        std::vector<int> order;
        std::set<uint32_t> blocks;
        for (const NumberedRecord& r : records)
        {
            if (!r.school)
                continue;
            if (order.empty() || order.back() != r.number)
            {
                order.push_back(r.number);
                blocks.clear();
            }
            EXPECT_TRUE(blocks.insert(r.block).second) << "line " << r.number << " twice a block";
            const datakit::TriggerLine& line = course.lines.at(static_cast<size_t>(r.number));
            EXPECT_NEAR(r.ax, line.ax, 1e-4);
            EXPECT_NEAR(r.bz, line.bz, 1e-4);
        }
        std::vector<int> expected(static_cast<size_t>(lines));
        for (int n = 0; n < lines; ++n)
            expected[static_cast<size_t>(n)] = n;
        EXPECT_EQ(order, expected);
        EXPECT_GT(records.size(), static_cast<size_t>(lines)) << "the walls come first";

        const Reference ref = ReadReference(datakit::FormatSchoolReference(course.reference));
        ASSERT_LE(ref.entries.size(), 200u);
        EXPECT_GT(ref.time, 0);
        const bool loops = datakit::SchoolLessonLoops(l.level, l.task);
        const bool stopping = l.level == 0 && l.task == 0;
        std::vector<int> passed;
        for (const Entry& e : ref.entries)
            passed.push_back(e.line);
        if (loops)
        {
            // Four times the lanes' lines, then the home line.
            std::vector<int> loop;
            for (int n = 0; n + 1 < lines; ++n)
                loop.push_back(n);
            std::vector<int> all;
            for (int k = 0; k < 4; ++k)
                all.insert(all.end(), loop.begin(), loop.end());
            all.push_back(lines - 1);
            EXPECT_EQ(passed, all);
            // The game files pass i of loop k at i, ends the loop on its last line, never takes
            // a lane's line for the off-course mark, and takes the home line for it until the
            // fourth loop is done; the home line alone is not among the entries 1 to lines - 1.
            for (int k = 0; k < 4; ++k)
                for (int n = 0; n + 1 < lines; ++n)
                {
                    const int s = SequencePosition(ref, n, k, lines);
                    EXPECT_EQ(s, k * (lines - 1) + n) << "loop " << k << " line " << n;
                    EXPECT_FALSE(s > 0 && (s / (k + 1)) % lines == 0)
                        << "loop " << k << " line " << n;
                    EXPECT_EQ((lines - 1) * (k + 1) == s + 1, n == lines - 2);
                }
            for (int k = 0; k < 4; ++k)
            {
                const int s = SequencePosition(ref, lines - 1, k, lines);
                EXPECT_TRUE(s > 0 && (s / (k + 1)) % lines == 0) << "home line, loop " << k;
            }
            for (int i = 1; i < lines; ++i)
                EXPECT_NE(ref.entries.at(static_cast<size_t>(i)).line, lines - 1);
        }
        else
        {
            for (int n = 0; n < lines; ++n)
                EXPECT_EQ(passed.at(static_cast<size_t>(n)), n);
            EXPECT_EQ(passed.size(), static_cast<size_t>(lines));
        }

        for (size_t i = 0; i < ref.entries.size(); ++i)
        {
            const Entry& e = ref.entries[i];
            SCOPED_TRACE("entry " + std::to_string(i));
            EXPECT_GE(e.heading, 0);
            EXPECT_LE(e.heading, 2047);
            EXPECT_GT(e.speed, 0.0);
            EXPECT_GE(e.gear, 1);
            EXPECT_LE(e.gear, 5);
            EXPECT_EQ(e.cone != 0, loops);
            const datakit::TriggerLine& line = course.lines.at(static_cast<size_t>(e.line));
            if (stopping && i == 0)
            {
                // The mark, past the last line: where the car should come to rest.
                EXPECT_GT(e.z, course.lines.back().az + 10.0);
                continue;
            }
            // On its line, the car's middle above it, heading across it.
            EXPECT_LT(DistanceToSegment(e.x, e.z, line), 0.3);
            EXPECT_NEAR(e.y - line.ay, datakit::kSchoolCarHeight, 0.2);
            const double a = e.heading * std::numbers::pi / 2048.0;
            const double along =
                (std::cos(a) * (line.bx - line.ax) + std::sin(a) * (line.bz - line.az)) /
                std::hypot(line.bx - line.ax, line.bz - line.az);
            EXPECT_LT(std::abs(along), 0.1) << "heading " << e.heading;
        }
        if (stopping)
        {
            // Slowing for the mark by the last line.
            EXPECT_NE(ref.entries.back().brake, 0);
            EXPECT_LT(ref.entries.back().speed, ref.entries.at(1).speed);
        }
    }
}

TEST(SchoolLessons, TheConesAreKnockableAndClearOfTheReferenceDrive)
{
    for (const Lesson& l : AllLessons())
    {
        SCOPED_TRACE("level " + std::to_string(l.level) + " task " + std::to_string(l.task));
        const datakit::SchoolCourse course = datakit::MakeSchoolCourse(l.level, l.task);
        const datakit::DemoStage stage = datakit::MakeSchoolStage(course);
        size_t cones = 0;
        for (const datakit::C3dObject& o : stage.scenery.objects)
        {
            // Movable kind 1 (knockable), material 13 (a cone), not solid.
            if (((o.flags >> 16) & 3) != 1)
                continue;
            ++cones;
            EXPECT_EQ((o.flags >> 18) & 0x3F, 13u);
            EXPECT_EQ(o.flags & (1u << 29), 0u);
        }
        EXPECT_EQ(cones, course.cones.size());
        EXPECT_GE(cones, 4u);
        for (const Entry& e :
             ReadReference(datakit::FormatSchoolReference(course.reference)).entries)
            for (const std::array<double, 2>& cone : course.cones)
                EXPECT_GT(std::hypot(e.x - cone[0], e.z - cone[1]), 2.5);
        // The whole path, its turns too, clear of the cones and of the walls by a car's width.
        ASSERT_FALSE(course.drive.empty());
        for (const datakit::SchoolDrivePoint& p : course.drive)
        {
            EXPECT_LT(std::abs(p.across), datakit::kSchoolRoadHalfWidth - 2.0) << p.along;
            for (const std::array<double, 2>& cone : course.cones)
                EXPECT_GT(std::hypot(p.x - cone[0], p.z - cone[1]), 2.0) << p.along;
        }
    }
}

// The track carries the course's paint in the road's blocks: a white strip over each school line
// (a looping course's home line in black and white squares) and, in the stopping lesson, a
// yellow box about the mark the reference drive stops on; every piece a little above the
// ground's mesh, so that the road never hides it.
TEST(SchoolLessons, ThePaintMarksEachLineAndTheStoppingLessonsBox)
{
    for (const Lesson& l : AllLessons())
    {
        SCOPED_TRACE("level " + std::to_string(l.level) + " task " + std::to_string(l.task));
        const datakit::SchoolCourse course = datakit::MakeSchoolCourse(l.level, l.task);
        const datakit::DemoStage stage = datakit::MakeSchoolStage(course);
        const datakit::C3dScene& track = stage.track;
        std::map<int, std::string> paints;
        for (size_t t = 0; t < track.textures.size(); ++t)
            if (track.textures[t].name.starts_with("PAINT"))
                paints[static_cast<int>(t)] = track.textures[t].name;
        ASSERT_EQ(paints.size(), 3u);
        // Each painted face's middle on the ground, by paint.
        std::map<std::string, std::vector<std::array<double, 3>>> painted;
        for (const datakit::C3dObject& block : track.objects)
        {
            if (block.shapes.empty() || block.shapes[0] < 0)
                continue;
            const datakit::C3dShape& shape = track.shapes[static_cast<size_t>(block.shapes[0])];
            for (const datakit::C3dFace& face : shape.faces)
            {
                if (!paints.contains(face.texture))
                    continue;
                std::array<double, 3> middle{};
                for (uint16_t v : face.vertices)
                {
                    middle[0] += (shape.vertices[v].x + block.matrix[3][0]) / 3;
                    middle[1] += shape.vertices[v].y / 3;
                    middle[2] += (shape.vertices[v].z + block.matrix[3][2]) / 3;
                }
                painted[paints[face.texture]].push_back(middle);
            }
        }
        const auto near = [](const std::array<double, 3>& p, const datakit::TriggerLine& line)
        { return DistanceToSegment(p[0], p[2], line) < 0.6; };
        for (size_t n = 0; n < course.lines.size(); ++n)
        {
            const datakit::TriggerLine& line = course.lines[n];
            const bool home = course.loops && n + 1 == course.lines.size();
            const auto on = [&](const std::string& paint)
            {
                const auto& faces = painted[paint];
                return std::count_if(faces.begin(), faces.end(),
                                     [&](const auto& p) { return near(p, line); });
            };
            const double length = std::hypot(line.bx - line.ax, line.bz - line.az);
            EXPECT_GE(on("PAINTW"), static_cast<long>(length / 2.0)) << "line " << n;
            EXPECT_EQ(on("PAINTK") > 0, home) << "line " << n;
            EXPECT_EQ(on("PAINTY"), 0) << "line " << n;
        }
        const std::vector<std::array<double, 3>>& box = painted["PAINTY"];
        EXPECT_EQ(!box.empty(), course.stops);
        const Reference ref = ReadReference(datakit::FormatSchoolReference(course.reference));
        for (const std::array<double, 3>& p : box)
        {
            // Within the box's half length and width (and the paint's) of the mark.
            const Entry& mark = ref.entries.front();
            EXPECT_LT(std::hypot(p[0] - mark.x, p[2] - mark.z),
                      std::hypot(datakit::kSchoolMarkHalfLength, datakit::kSchoolMarkHalfWidth) +
                          0.5);
        }
        // Above the road's own surface there, as the ground's mesh lays it (every fifth face).
        for (const auto& [paint, faces] : painted)
            for (size_t i = 0; i < faces.size(); i += 5)
                EXPECT_GT(faces[i][1], MeshHeight(stage.ground, faces[i][0], faces[i][2]) + 0.01)
                    << paint << " at " << faces[i][0] << ", " << faces[i][2];
    }
}

// The intro pan plays the recorded drive (its snapshot the recording's, its controls many
// seconds of them), the closing pan a few seconds of the demo drive's car.
TEST(SchoolPans, TheIntroIsTheRecordedDriveAndTheExitAShortOne)
{
    const struct
    {
        bool intro;
        std::span<const uint8_t> snapshot;
        int fewestTicks, mostTicks;
    } cases[] = {{true, datakit::SchoolPanSnapshot(), 250, 1500},
                 {false, datakit::DemoDriveSnapshot(), 100, 300}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.intro ? "intro" : "exit");
        const Bytes pan = datakit::SchoolPan(c.intro);
        ASSERT_GT(pan.size(), 64u + 86508u + 2u);
        EXPECT_EQ(I16(pan, 48), 1) << "scenes";
        const int frames = I16(pan, 50);
        ASSERT_EQ(pan.size(), 64u + 86508u + frames * 4u + 2u);
        EXPECT_TRUE(std::equal(c.snapshot.begin(), c.snapshot.end(), pan.begin() + 64));
        int ticks = 0;
        for (int f = 0; f < frames; ++f)
            ticks += pan[64 + 86508 + f * 4 + 2] & 0x3F;
        EXPECT_EQ(I16(pan, 64 + 86508 + frames * 4), frames);
        EXPECT_GE(ticks, c.fewestTicks);
        EXPECT_LE(ticks, c.mostTicks);
    }
}

// The path the intro pan's drive was planned on runs the whole length of every course it is
// shown before (the first two lessons of each level), from the start to rest past their last
// line and cone, on the road and clear of their cones.
TEST(SchoolPans, TheIntroDrivesAlongEveryCourseItIsShownBefore)
{
    const std::vector<datakit::SchoolDrivePoint> pan = datakit::SchoolPanDrive();
    ASSERT_FALSE(pan.empty());
    EXPECT_EQ(pan.back().speed, 0.0) << "comes to rest";
    for (const Lesson& l : AllLessons())
    {
        if (l.task > 1)
            continue;
        SCOPED_TRACE("level " + std::to_string(l.level) + " task " + std::to_string(l.task));
        const datakit::SchoolCourse course = datakit::MakeSchoolCourse(l.level, l.task);
        double far = 0.0;
        for (const datakit::SchoolLineMark& line : course.lineMarks)
            far = std::max(far, line.along);
        for (const std::array<double, 2>& cone : course.coneMarks)
            far = std::max(far, cone[1]);
        EXPECT_GT(pan.back().along, far);
        for (const datakit::SchoolDrivePoint& p : pan)
        {
            EXPECT_LT(std::abs(p.across), datakit::kSchoolRoadHalfWidth - 3.0) << p.along;
            for (const std::array<double, 2>& cone : course.cones)
                EXPECT_GT(std::hypot(p.x - cone[0], p.z - cone[1]), 2.5) << p.along;
        }
    }
}

TEST(SchoolKeyHelp, DrawsEveryCellTheGameCutsFromIt)
{
    const datakit::Image sheet = datakit::SchoolKeyHelpImage();
    const struct
    {
        int x, y, w, h;
    } cells[] = {{0, 0, 84, 84},   {84, 0, 84, 84}, {168, 0, 84, 84}, {252, 0, 84, 84},
                 {336, 0, 84, 84}, {0, 84, 75, 57}, {75, 84, 75, 57}};
    std::set<std::vector<uint8_t>> drawn;
    for (const auto& c : cells)
    {
        ASSERT_LE(c.x + c.w, sheet.width);
        ASSERT_LE(c.y + c.h, sheet.height);
        std::vector<uint8_t> pixels;
        for (int y = c.y; y < c.y + c.h; ++y)
            for (int x = c.x; x < c.x + c.w; ++x)
                pixels.push_back(sheet.pixels[static_cast<size_t>(y) * sheet.width + x]);
        // A cap with a symbol: three colours at least.
        EXPECT_GE(std::set<uint8_t>(pixels.begin(), pixels.end()).size(), 3u) << c.x << "," << c.y;
        drawn.insert(pixels);
    }
    EXPECT_EQ(drawn.size(), std::size(cells)) << "each cell drawn apart";
}
