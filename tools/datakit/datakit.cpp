// dezor-datakit: writes the data files the game reads, and a demo installation.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/datakit/c3d_writer.h"
#include "tools/datakit/config_writer.h"
#include "tools/datakit/dkpr_writer.h"
#include "tools/datakit/file_io.h"
#include "tools/datakit/grounds.h"
#include "tools/datakit/hiscore_writer.h"
#include "tools/datakit/hud_writer.h"
#include "tools/datakit/image_writer.h"
#include "tools/datakit/install.h"
#include "tools/datakit/palette_writer.h"
#include "tools/datakit/save_slot_writer.h"
#include "tools/datakit/school_writer.h"
#include "tools/datakit/seeds.h"
#include "tools/datakit/stage_writer.h"
#include "tools/datakit/trackcam_writer.h"

namespace
{

// Exit statuses: Run returns kExitOk when a command finishes, Usage returns kExitUsage for a bad
// command line, and main returns kExitFailure when an exception escapes Run.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The help text, printed by help and after every usage problem; the checks in Run are what
// actually decide which arguments are accepted, so the two must be kept in step.
constexpr const char* kUsage =
    "usage: dezor-datakit COMMAND [ARGUMENTS]\n"
    "\n"
    "commands:\n"
    "  install DIR            write a demo installation under DIR: registry file, hard-disk\n"
    "                         root (drive C:) and game disc (drive D:)\n"
    "  dkpr [--gzip] IN OUT   wrap the file IN as a DKPR data file OUT, gzip-compressed with\n"
    "                         --gzip\n"
    "  palette OUT [grey|spectrum]\n"
    "                         write a 256-colour palette file OUT: a grey ramp (the\n"
    "                         default) or a hue spectrum\n"
    "  font OUT [SCALE]       write a bitmap font OUT (\".fon\") from the built-in 8x8\n"
    "                         glyphs, each glyph pixel SCALE pixels square (1 to 8, default 1)\n"
    "  c3d OUT grid|scenery|car|medium-car\n"
    "                         write a generated DK3D file OUT (\".c3d\"): a 3x3 track block\n"
    "                         grid, scenery of fixed models and actors, or a car with\n"
    "                         its wheels (ids 1-4), id-5 dummy (with an id-111 shine on\n"
    "                         the medium-detail car), damageable parts (ids 6-16, 6-14 for\n"
    "                         the medium-detail car) and id-111 main body\n"
    "  seeds DIR              write seed inputs for the fuzz targets, DIR/<target>/\n"
    "  ground NAME DIR        write the generated test ground NAME into DIR: its height data\n"
    "                         (NAME.hpc), trigger lines (NAME.dat), track objects (NAME.obj)\n"
    "                         and scripted moving objects (NAME.moj); NAME is flat-tarmac,\n"
    "                         tilted-plane, bumpy-gravel, crest, side-ramp, bridge,\n"
    "                         snow-water-sea or vertical-triangle\n"
    "  stage DIR              write the demo stage into DIR: track (demo.c3d), scenery\n"
    "                         (demo.obj), shadow casters (demo.sht), sky (demo.hzn), height\n"
    "                         data (demo.hpc) and trigger lines (demo.dat)\n"
    "  tsc OUT CAMERA...      write a stage's track cameras OUT (\".tsc\"), each CAMERA\n"
    "                         X,Y,Z,KIND[,LINK]: its point, its kind 0 to 6 and, for kind 2,\n"
    "                         the cat's eye it looks along (default 0)\n"
    "  csp OUT PLACE PLACE [PLACE PLACE]\n"
    "                         write a stage's start positions OUT (\".csp\"), each PLACE\n"
    "                         X,Y,Z,AX,AY,AZ: car 1's and car 2's point and angles (4096 a\n"
    "                         turn); a second pair is the set for the stage run in reverse\n"
    "  cats OUT LIST          write a stage's cat's eyes OUT (\".cat\") from LIST, rows parted by\n"
    "                         ';' or new lines, each X,Z,SPLIT,NOPLACE: the point (y 0), and\n"
    "                         whether it is a split point and whether a car may not be put\n"
    "                         back there (0 or 1 each); each faces the next row, the last as\n"
    "                         the one before it (a lone one faces +z)\n"
    "  cjp OUT FAST,SLOW,MID,S0,...,S8\n"
    "                         write a stage's reference times OUT (\".cjp\"), whole\n"
    "                         hundredths: the fast, slow and middle stage times and the nine\n"
    "                         cumulative split times (S0 the start, S8 the finish)\n"
    "  config OUT [ENTRY,...] write the game's configuration file OUT (\"diVevov.cfg\"): the\n"
    "                         settings of a first run with key 0xAA5C3E91 and the default\n"
    "                         records, then each ENTRY in order: OFFSET=VALUE sets a byte\n"
    "                         (offset 0 to 7711, value 0 to 255, decimal or 0x hex),\n"
    "                         size=N makes the file N bytes (cut or padded with zeros),\n"
    "                         key=bad spoils the key's complement, magic=bad the magic\n"
    "  saveslot OUT [ENTRY,...]\n"
    "                         write a saved-game slot file OUT (\"SAVESLOTn.dks\"): a valid\n"
    "                         slot of PLAYER 1 at the first stage of a championship, then\n"
    "                         each ENTRY in order: name=TEXT, initials=TEXT, name2=TEXT (the\n"
    "                         players' names and player 1's initials, no commas), car=N and\n"
    "                         car2=N (the car bytes), rally=N and stage=N (indexes 0 to 15),\n"
    "                         stages=N, ticked=N, type=N, progress=N, difficulty=N (their\n"
    "                         bytes), entrant=N (player 1's entrant 0 to 15) with\n"
    "                         points=P0/P1/... (its points per rally), key=N (the key word);\n"
    "                         OFFSET=VALUE sets a byte of the sealed file (offset 0 to 1707),\n"
    "                         check=bad spoils the key's complement, magic=bad the magic,\n"
    "                         size=N makes the file N bytes (cut or padded with zeros).\n"
    "                         Numbers decimal or 0x hex. Example:\n"
    "                         saveslot SAVESLOT0.dks name=ANNA,car=5,rally=2,stage=1,\n"
    "                         entrant=0,points=10/6\n"
    "  hiscore KIND [FIELD,...]\n"
    "                         print the hi-score code the game shows for a result; KIND\n"
    "                         stage, rally, points or raw, each FIELD NAME=VALUE (those\n"
    "                         left out 0): stage takes time (hundredths), rally, stage,\n"
    "                         car, gearbox, random, key; rally takes time, rally, car,\n"
    "                         gearbox, random, key; points takes points, car, gearbox,\n"
    "                         wins (the entrant's wins byte), difficulty, random, key; raw\n"
    "                         takes datum and extra (after the salt) and key. time, points\n"
    "                         and datum 0 to 4294967295, cut to their fields as the game\n"
    "                         cuts them; rally, stage, car 0 to 15; gearbox 0 or 1; wins,\n"
    "                         extra 0 to 255; difficulty 0 to 3; random (the salt) 0 to 63;\n"
    "                         key a signed 32-bit number, 0 or below for a record code, the\n"
    "                         entry-code number for an entry code. Example:\n"
    "                         hiscore stage time=3000,car=5,random=17,key=1234\n"
    "  rsf OUT LIST           write a rally-school lesson's reference drive OUT (\".rsf\")\n"
    "                         from the text file LIST: its first line the reference time\n"
    "                         (hundredths), then one line an entry (at most 200) of twelve\n"
    "                         integers as the file stores them, X Y Z HEADING MECHANIC SLIDE\n"
    "                         SPEED BRAKE HANDBRAKE CONE GEAR LINE: X, Y, Z, SLIDE, SPEED,\n"
    "                         BRAKE, HANDBRAKE and CONE signed 32-bit (65536 = 1.0),\n"
    "                         HEADING and MECHANIC signed 16-bit, GEAR 0 to 255, LINE -128\n"
    "                         to 127; decimal or 0x hex, blanks or commas between them;\n"
    "                         blank lines and lines starting with '#' are skipped\n"
    "  help                   show this text\n";

// Reports a bad command line on standard error, the problem first and then the whole help text,
// and returns kExitUsage so each check can simply return its result.
int Usage(const std::string& problem)
{
    std::fprintf(stderr, "dezor-datakit: %s\n\n%s", problem.c_str(), kUsage);
    return kExitUsage;
}

// Writes the demo installation and lists what it made, each path shown relative to the
// installation root; the registry file is printed in full because that path is the value to
// export.
int Install(const std::string& dir)
{
    datakit::InstallSummary summary = datakit::InstallDemo(dir);
    std::printf("Demo installation written to %s\n", summary.root.c_str());
    std::printf("  drive C: %s (hard-disk root C:\\Dezor)\n", (summary.root / "c").c_str());
    std::printf("  drive D: %s (game disc)\n", (summary.root / "disc").c_str());
    std::printf("  directories:\n");
    for (const auto& dir : summary.directories)
        std::printf("    %s/\n", dir.lexically_relative(summary.root).c_str());
    std::printf("  files:\n");
    for (const auto& file : summary.files)
        std::printf("    %s\n", file.lexically_relative(summary.root).c_str());
    std::printf("Before running the game, export:\n  DEZOR_REGISTRY=%s\n",
                summary.registryFile.c_str());
    return kExitOk;
}

// Reads IN whole into memory and wraps it; the byte count printed is that of IN, not of the
// written DKPR file, which may be gzip-compressed.
int Dkpr(bool compressed, const std::string& in, const std::string& out)
{
    std::vector<uint8_t> data = datakit::ReadFileBytes(in);
    datakit::WriteDkprFile(out, data, compressed);
    std::printf("%s: %zu data bytes, %s\n", out.c_str(), data.size(),
                compressed ? "DKPR gzip" : "DKPR plain");
    return kExitOk;
}

// Run has already limited kind to grey or spectrum, so any kind other than spectrum here means the
// grey ramp.
int Palette(const std::string& out, const std::string& kind)
{
    datakit::WritePaletteFile(out, kind == "spectrum" ? datakit::SpectrumPalette()
                                                      : datakit::GreyPalette());
    std::printf("%s: 256-colour %s palette\n", out.c_str(), kind.c_str());
    return kExitOk;
}

// Scale is 1 to 8, checked in Run; only the style's scale is set, and its other fields keep their
// defaults.
int Font(const std::string& out, int scale)
{
    datakit::FontStyle style;
    style.scale = scale;
    datakit::WriteImageFile(out, datakit::FormatFont(style));
    std::printf("%s: font with %d-pixel glyph pixels\n", out.c_str(), scale);
    return kExitOk;
}

int C3d(const std::string& out, const std::string& kind)
{
    // Run admits only grid, scenery, car and medium-car, so the last branch is reached only by
    // car, which builds the car with default parts.
    const datakit::C3dScene scene = kind == "grid"      ? datakit::C3dBlockGrid({})
                                    : kind == "scenery" ? datakit::C3dScenery(2, 2)
                                    : kind == "medium-car"
                                        ? datakit::C3dCar(datakit::C3dCarParts::Medium)
                                        : datakit::C3dCar();
    datakit::WriteFileAtomically(out, datakit::FormatC3d(scene));
    std::printf("%s: DK3D %s, %zu objects, %zu shapes, %zu textures\n", out.c_str(), kind.c_str(),
                scene.objects.size(), scene.shapes.size(), scene.textures.size());
    return kExitOk;
}

// Builds the named ground, writes its files into dir and reports their contents; Run has checked
// the name against GroundNames before this is called.
int WriteGround(const std::string& name, const std::string& dir)
{
    const datakit::Ground ground = datakit::MakeGround(name);
    const datakit::GroundFiles files = datakit::WriteGround(ground, dir);
    const auto& nodes = files.grid.nodes;
    std::printf("%s: %s\n", name.c_str(), ground.description.c_str());
    // The grid's cell counts for levels 0 to 4 are printed one per level.
    std::printf("%s: %zu triangles, cells on levels 0 to 4: %d %d %d %d %d\n",
                files.heights.c_str(), files.triangles, nodes[0], nodes[1], nodes[2], nodes[3],
                nodes[4]);
    std::printf("%s: %zu lines in %zu records\n", files.lines.c_str(), ground.lines.size(),
                files.records);
    std::printf("%s: %zu objects\n", files.objects.c_str(), datakit::GroundObjects().size());
    std::printf("%s: %zu scripted objects\n", files.scripted.c_str(),
                datakit::GroundScriptedObjects(ground).size());
    return kExitOk;
}

// Writes the demo stage into dir and lists each file returned by All by its file name only.
int WriteStage(const std::string& dir)
{
    const datakit::DemoStageFiles files = datakit::WriteDemoStage(dir);
    std::printf("Demo stage written to %s:\n", dir.c_str());
    for (const auto& file : files.All())
        std::printf("  %s\n", file.filename().c_str());
    return kExitOk;
}

// A comma-separated list of numbers; false when an item is not a finite number.
bool ParseNumbers(const std::string& text, std::vector<double>* pOut)
{
    // The output is cleared first, so on failure it may still hold the numbers read before the bad
    // item.
    pOut->clear();
    size_t at = 0;
    while (true)
    {
        // Each item runs to the next comma; for the last item end is npos, and substr with npos
        // takes the rest of the text. Example: "1,2.5" gives 1, then 2.5, and returns true at the
        // second item.
        const size_t end = text.find(',', at);
        const std::string item = text.substr(at, end == std::string::npos ? end : end - at);
        char* pEnd = nullptr;
        // errno is reset because strtod sets it only on a range error, such as "1e999", and never
        // clears it.
        errno = 0;
        const double v = std::strtod(item.c_str(), &pEnd);
        // Rejects an empty item (so "1,,2" or a trailing comma fails), characters strtod did not
        // consume such as "3x", out-of-range values, and inf or nan, which strtod would otherwise
        // accept.
        if (item.empty() || *pEnd != '\0' || errno != 0 || !std::isfinite(v))
            return false;
        pOut->push_back(v);
        if (end == std::string::npos)
            return true;
        at = end + 1;
    }
}

bool WholeNumber(double v)
{
    return v == std::floor(v) && std::abs(v) < 1e9;
}

// Turns each CAMERA argument into a track camera, in argument order, and writes them all at once;
// the first bad argument ends with a usage error before anything is written.
int TrackCameras(const std::string& out, const std::vector<std::string>& items)
{
    std::vector<datakit::TrackCamera> cameras;
    std::vector<double> v;
    for (const std::string& item : items)
    {
        // Four or five numbers are needed. KIND and LINK must be whole because they are cast to
        // int, while X, Y and Z may carry fractions. Example: "10,0,-5.5,2,3" gives kind 2 linked
        // to 3.
        if (!ParseNumbers(item, &v) || v.size() < 4 || v.size() > 5 || !WholeNumber(v[3]) ||
            (v.size() == 5 && !WholeNumber(v[4])))
            return Usage("a track camera is X,Y,Z,KIND[,LINK], not '" + item + "'");
        datakit::TrackCamera c;
        c.x = v[0];
        c.y = v[1];
        c.z = v[2];
        c.kind = static_cast<int>(v[3]);
        // Without a fifth number the link is 0, the default the help text gives.
        c.link = v.size() == 5 ? static_cast<int>(v[4]) : 0;
        cameras.push_back(c);
    }
    datakit::WriteFileAtomically(out, datakit::FormatTrackCameras(cameras));
    std::printf("%s: %zu track cameras\n", out.c_str(), cameras.size());
    return kExitOk;
}

// Run passes exactly two or four places, so items.size() / 2 gives one or two start sets.
int StartPositions(const std::string& out, const std::vector<std::string>& items)
{
    std::vector<datakit::StartSet> sets(items.size() / 2);
    std::vector<double> v;
    for (size_t i = 0; i < items.size(); ++i)
    {
        // Exactly six numbers are needed; the three angles must be whole because they are cast to
        // int.
        if (!ParseNumbers(items[i], &v) || v.size() != 6 || !WholeNumber(v[3]) ||
            !WholeNumber(v[4]) || !WholeNumber(v[5]))
            return Usage("a start position is X,Y,Z,AX,AY,AZ, not '" + items[i] + "'");
        // Place i goes to set i / 2 as car i % 2. With four places, the third (i = 2) becomes
        // sets[1][0], car 1 of the second set, the set for the reverse run.
        datakit::StartPosition& p = sets[i / 2][i % 2];
        p.x = v[0];
        p.y = v[1];
        p.z = v[2];
        p.angles = {static_cast<int>(v[3]), static_cast<int>(v[4]), static_cast<int>(v[5])};
    }
    datakit::WriteFileAtomically(out, datakit::FormatStartPositions(sets));
    std::printf("%s: %zu start position set%s\n", out.c_str(), sets.size(),
                sets.size() == 1 ? "" : "s");
    return kExitOk;
}

// The rows of a list, parted by ';' or new lines, each trimmed; blank rows are left out.
std::vector<std::string> Rows(const std::string& list)
{
    std::vector<std::string> rows;
    size_t at = 0;
    // The loop runs while at <= size so that the text after the last separator, even an empty one,
    // is looked at as a row.
    while (at <= list.size())
    {
        // A row ends at the next ';' or newline, or at the end of the text when there is none.
        const size_t end = std::min(list.find_first_of(";\n", at), list.size());
        std::string row = list.substr(at, end - at);
        const size_t first = row.find_first_not_of(" \t\r");
        // A row of only blanks, tabs or carriage returns has no other character and is dropped, so
        // "1,2,0,0;;" yields one row and CRLF line ends are trimmed away.
        if (first != std::string::npos)
            rows.push_back(row.substr(first, row.find_last_not_of(" \t\r") - first + 1));
        at = end + 1;
    }
    return rows;
}

// Whether v, in units, fits a signed 16.16 number.
bool FitsFixed(double v)
{
    // Scaling by 65536 gives the stored 16.16 value, which must fit a signed 32-bit integer:
    // 32767.99 fits, 32768 scales to 2147483648 and does not, and -32768 fits exactly.
    const double scaled = std::round(v * 65536.0);
    return scaled >= -2147483648.0 && scaled <= 2147483647.0;
}

// Parses the rows, numbers them in row order and points each eye at the row after it, then writes
// the file. A bad row, or two consecutive rows at one point, ends with a usage error before
// anything is written.
int CatsEyes(const std::string& out, const std::string& list)
{
    constexpr size_t kMaxRows = 65536; // the order number is 16-bit
    const std::vector<std::string> rows = Rows(list);
    if (rows.empty())
        return Usage("cats takes OUT and one or more rows X,Z,SPLIT,NOPLACE");
    // Orders 0 to 65535 are all a uint16_t can hold, so 65536 rows is the limit.
    if (rows.size() > kMaxRows)
        return Usage("cats takes at most 65536 rows");
    std::vector<datakit::CatsEye> eyes;
    std::vector<double> v;
    for (const std::string& row : rows)
    {
        // SPLIT and NOPLACE must be exactly 0 or 1; other values, even 2, are refused rather than
        // read as true.
        if (!ParseNumbers(row, &v) || v.size() != 4 || (v[2] != 0 && v[2] != 1) ||
            (v[3] != 0 && v[3] != 1))
            return Usage("a cat's eye is X,Z,SPLIT,NOPLACE (SPLIT and NOPLACE 0 or 1), not '" +
                         row + "'");
        // Both coordinates must survive the 16.16 conversion checked by FitsFixed.
        if (!FitsFixed(v[0]) || !FitsFixed(v[1]))
            return Usage("the cat's eye '" + row + "' lies beyond what 16.16 holds");
        datakit::CatsEye e;
        e.x = v[0];
        e.z = v[1];
        e.split = v[2] != 0;
        e.noPlace = v[3] != 0;
        // The order equals the row's index, because any rejected row stops the command before
        // later rows are added.
        e.order = static_cast<uint16_t>(eyes.size());
        eyes.push_back(e);
    }
    size_t splits = 0;
    // Counts the split points and sets the directions in one pass; each direction is the unit
    // vector toward the next eye.
    for (size_t i = 0; i < eyes.size(); ++i)
    {
        splits += eyes[i].split ? 1 : 0;
        // The last eye has no next eye, so it copies its predecessor's direction; a lone eye keeps
        // whatever direction a CatsEye starts with.
        if (i + 1 == eyes.size())
        {
            if (i > 0)
                eyes[i].dirX = eyes[i - 1].dirX, eyes[i].dirZ = eyes[i - 1].dirZ;
            continue;
        }
        const double dx = eyes[i + 1].x - eyes[i].x, dz = eyes[i + 1].z - eyes[i].z;
        const double length = std::hypot(dx, dz);
        // Written as !(length > 0.0), which also refuses a NaN; a zero length means two
        // consecutive rows share a point, so no direction exists.
        if (!(length > 0.0))
            return Usage("the rows '" + rows[i] + "' and '" + rows[i + 1] +
                         "' stand at one point: no direction between them");
        // Example: from (0, 0) to (3, 4) the length is 5 and the direction is (0.6, 0.8).
        eyes[i].dirX = dx / length;
        eyes[i].dirZ = dz / length;
    }
    datakit::WriteFileAtomically(out, datakit::FormatCatsEyes(eyes));
    std::printf("%s: %zu cat's eyes, %zu split points\n", out.c_str(), eyes.size(), splits);
    return kExitOk;
}

// Parses the comma-separated reference times and writes them as fast, slow and middle, followed by
// the split times in order.
int ReferenceTimes(const std::string& out, const std::string& list)
{
    std::vector<double> v;
    // Each value must be a whole number from 0 to 4294967295 so the cast to uint32_t keeps it
    // exactly; 12.5 and -1 are refused.
    const bool whole =
        ParseNumbers(list, &v) &&
        std::all_of(v.begin(), v.end(),
                    [](double t) { return t == std::floor(t) && t >= 0 && t <= 4294967295.0; });
    // The count must be three stage times plus kCatsEyeSplitTimes splits, the twelve values the
    // help text names.
    if (!whole || v.size() != 3 + datakit::kCatsEyeSplitTimes)
        return Usage("cjp takes OUT FAST,SLOW,MID,S0,...,S8: twelve whole hundredths, 0 to "
                     "4294967295, not '" +
                     list + "'");
    datakit::CatsEyeTimes times;
    times.fast = static_cast<uint32_t>(v[0]);
    times.slow = static_cast<uint32_t>(v[1]);
    times.mid = static_cast<uint32_t>(v[2]);
    for (int k = 0; k < datakit::kCatsEyeSplitTimes; ++k)
        times.splits[k] = static_cast<uint32_t>(v[3 + k]);
    datakit::WriteFileAtomically(out, datakit::FormatCatsEyeTimes(times));
    std::printf("%s: reference times, fast %u, slow %u, middle %u hundredths\n", out.c_str(),
                times.fast, times.slow, times.mid);
    return kExitOk;
}

// The entries string is passed on unparsed, empty when none was given; the size printed is the one
// WriteConfigFile returns.
int Config(const std::string& out, const std::string& entries)
{
    const size_t size = datakit::WriteConfigFile(out, entries);
    std::printf("%s: configuration file, %zu bytes\n", out.c_str(), size);
    return kExitOk;
}

// As with Config, the entries go unparsed to the writer, and the size it returns is printed.
int SaveSlot(const std::string& out, const std::string& entries)
{
    const size_t size = datakit::WriteSaveSlotFile(out, entries);
    std::printf("%s: saved-game slot file, %zu bytes\n", out.c_str(), size);
    return kExitOk;
}

// LIST is a file name here, not inline text: its bytes are read and viewed as text for
// ParseSchoolList, and that view is valid only while text lives.
int SchoolReference(const std::string& out, const std::string& list)
{
    const std::vector<uint8_t> text = datakit::ReadFileBytes(list);
    const datakit::SchoolReference reference = datakit::ParseSchoolList(
        std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    datakit::WriteFileAtomically(out, datakit::FormatSchoolReference(reference));
    std::printf("%s: reference time %d hundredths, %zu entries\n", out.c_str(), reference.time,
                reference.entries.size());
    return kExitOk;
}

// Dispatches on the first argument. Each branch checks the argument count and form, then either
// returns a usage error or runs the command, whose result becomes the exit status. Most branches
// refuse an OUT or DIR that is empty or starts with '-', so an option typed in the wrong place is
// not taken as a file name.
int Run(const std::vector<std::string>& args)
{
    if (args.empty())
        return Usage("no command given");
    const std::string& command = args[0];
    // help accepts three spellings and prints to standard output with success, unlike the help
    // text printed for an error.
    if (command == "help" || command == "--help" || command == "-h")
    {
        if (args.size() != 1)
            return Usage("help takes no arguments");
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (command == "install")
    {
        if (args.size() != 2 || args[1].empty())
            return Usage("install takes one directory");
        return Install(args[1]);
    }
    if (command == "dkpr")
    {
        // --gzip counts only as the first of exactly three arguments; with "dkpr --gzip X" the
        // flag becomes IN and is refused by the '-' check.
        bool compressed = args.size() == 4 && args[1] == "--gzip";
        size_t first = compressed ? 2 : 1;
        if (args.size() != first + 2 || args[first].empty() || args[first + 1].empty() ||
            args[first].starts_with("-") || args[first + 1].starts_with("-"))
            return Usage("dkpr takes [--gzip] IN OUT");
        return Dkpr(compressed, args[first], args[first + 1]);
    }
    if (command == "palette")
    {
        // A missing kind becomes grey before the check, so only a kind actually given can be
        // refused.
        std::string kind = args.size() == 3 ? args[2] : "grey";
        if (args.size() < 2 || args.size() > 3 || args[1].empty() || args[1].starts_with("-") ||
            (kind != "grey" && kind != "spectrum"))
            return Usage("palette takes OUT [grey|spectrum]");
        return Palette(args[1], kind);
    }
    if (command == "font")
    {
        // SCALE must be one character from '1' to '8', so "10" and "08" are refused; '3' becomes 3
        // by subtracting '0'.
        const std::string scale = args.size() == 3 ? args[2] : "1";
        if (args.size() < 2 || args.size() > 3 || args[1].empty() || args[1].starts_with("-") ||
            scale.size() != 1 || scale[0] < '1' || scale[0] > '8')
            return Usage("font takes OUT [SCALE], SCALE 1 to 8");
        return Font(args[1], scale[0] - '0');
    }
    if (command == "c3d")
    {
        if (args.size() != 3 || args[1].empty() || args[1].starts_with("-") ||
            (args[2] != "grid" && args[2] != "scenery" && args[2] != "car" &&
             args[2] != "medium-car"))
            return Usage("c3d takes OUT grid|scenery|car|medium-car");
        return C3d(args[1], args[2]);
    }
    if (command == "seeds")
    {
        if (args.size() != 2 || args[1].empty() || args[1].starts_with("-"))
            return Usage("seeds takes one directory");
        datakit::WriteFuzzSeeds(args[1]);
        std::printf("Fuzz seeds written to %s\n", args[1].c_str());
        return kExitOk;
    }
    if (command == "ground")
    {
        // Only DIR is checked for a leading '-'; NAME must be one of GroundNames, which is checked
        // next.
        if (args.size() != 3 || args[2].empty() || args[2].starts_with("-"))
            return Usage("ground takes NAME DIR");
        const std::vector<std::string> names = datakit::GroundNames();
        if (std::find(names.begin(), names.end(), args[1]) == names.end())
            return Usage("no ground named '" + args[1] + "'");
        return WriteGround(args[1], args[2]);
    }
    if (command == "stage")
    {
        if (args.size() != 2 || args[1].empty() || args[1].starts_with("-"))
            return Usage("stage takes one directory");
        return WriteStage(args[1]);
    }
    if (command == "tsc")
    {
        if (args.size() < 3 || args[1].empty() || args[1].starts_with("-"))
            return Usage("tsc takes OUT and one or more cameras");
        // Every argument after OUT is one camera, passed on as its own vector.
        return TrackCameras(args[1], {args.begin() + 2, args.end()});
    }
    if (command == "csp")
    {
        // Two places give one start set and four give two; any other count, including three, is
        // refused here, so StartPositions always gets complete pairs.
        if ((args.size() != 4 && args.size() != 6) || args[1].empty() || args[1].starts_with("-"))
            return Usage("csp takes OUT and two or four places");
        return StartPositions(args[1], {args.begin() + 2, args.end()});
    }
    if (command == "cats")
    {
        if (args.size() != 3 || args[1].empty() || args[1].starts_with("-"))
            return Usage("cats takes OUT LIST");
        return CatsEyes(args[1], args[2]);
    }
    if (command == "cjp")
    {
        if (args.size() != 3 || args[1].empty() || args[1].starts_with("-"))
            return Usage("cjp takes OUT FAST,SLOW,MID,S0,...,S8");
        return ReferenceTimes(args[1], args[2]);
    }
    if (command == "config")
    {
        if (args.size() < 2 || args.size() > 3 || args[1].empty() || args[1].starts_with("-"))
            return Usage("config takes OUT [ENTRY,...]");
        // An absent entry list is passed as an empty string.
        return Config(args[1], args.size() == 3 ? args[2] : "");
    }
    if (command == "saveslot")
    {
        if (args.size() < 2 || args.size() > 3 || args[1].empty() || args[1].starts_with("-"))
            return Usage("saveslot takes OUT [ENTRY,...]");
        return SaveSlot(args[1], args.size() == 3 ? args[2] : "");
    }
    if (command == "rsf")
    {
        if (args.size() != 3 || args[1].empty() || args[1].starts_with("-"))
            return Usage("rsf takes OUT LIST");
        return SchoolReference(args[1], args[2]);
    }
    if (command == "hiscore")
    {
        // hiscore writes no file, so there is no OUT to check; the fields go to FormatHiScore, and
        // the code it returns is printed on its own line.
        if (args.size() < 2 || args.size() > 3 ||
            (args[1] != "stage" && args[1] != "rally" && args[1] != "points" && args[1] != "raw"))
            return Usage("hiscore takes KIND [FIELD,...], KIND stage, rally, points or raw");
        const std::string code = datakit::FormatHiScore(args[1], args.size() == 3 ? args[2] : "");
        std::printf("%s\n", code.c_str());
        return kExitOk;
    }
    // Reached only when no branch matched the command.
    return Usage("unknown command '" + command + "'");
}

} // namespace

int main(int argc, char** argv)
{
    // argv[0], the program name, is left out, so args[0] is the command.
    std::vector<std::string> args(argv + 1, argv + argc);
    // Any std::exception thrown while a command runs is reported with its message and gives
    // kExitFailure, kept apart from kExitUsage for a bad command line.
    try
    {
        return Run(args);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "dezor-datakit: %s\n", e.what());
        return kExitFailure;
    }
}
