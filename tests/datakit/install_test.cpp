#include "tools/datakit/install.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/datakit/gunzip.h"
#include "tests/support/demo_install.h"
#include "tests/support/test_env.h"
#include "tools/datakit/attract_writer.h"
#include "tools/datakit/codriver_writer.h"
#include "tools/datakit/crash_sound_writer.h"
#include "tools/datakit/ground_sound_writer.h"
#include "tools/datakit/dkpr_writer.h"
#include "tools/datakit/effect_images_writer.h"
#include "tools/datakit/engine_sound_writer.h"
#include "tools/datakit/frontend_art.h"
#include "tools/datakit/frontend_cars.h"
#include "tools/datakit/frontend_objects.h"
#include "tools/datakit/frontend_sounds.h"
#include "tools/datakit/frontend_texts.h"
#include "tools/datakit/game_texts.h"
#include "tools/datakit/interior_writer.h"
#include "tools/datakit/school_front_writer.h"
#include "tools/datakit/school_writer.h"
#include "tools/datakit/setup_screen_writer.h"
#include "tools/datakit/surfaces_stage_writer.h"

namespace fs = std::filesystem;

namespace
{

const char* const kLanguages[] = {"english", "french", "german", "spanish", "italian"};

std::string ExpectedRegistry(const std::string& root)
{
    return "; Dezor settings and drive map, written by dezor-datakit.\n"
           "\n"
           "[Drives]\n"
           "C=" +
           root +
           "/c\n"
           "D=" +
           root +
           "/disc\n"
           "\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmorra\\Dezor\\1.00]\n"
           "CDPath=D:\n"
           "HDPath=C:\\Dezor\n"
           "WAVPath=D:\\music\n"
           "AVIPath=D:\\movies\n"
           "Language=ENGLISH\n"
           "Hardware=5\n";
}

// Every entry under `root`, relative, with file contents ("/" marks a directory): the data as
// the game's loader reads it, or the bytes as they are stored.
std::map<std::string, std::string> Tree(const fs::path& root, bool loaded = true)
{
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root))
    {
        std::string name = entry.path().lexically_relative(root).string();
        const std::string file = entry.path().string();
        tree[name] = entry.is_directory() ? "/" : loaded ? ReadDataFile(file) : ReadWholeFile(file);
    }
    return tree;
}

// Splits a language image the way the game does: at every run of bytes below 32.
std::vector<std::string> GameStrings(const std::string& image)
{
    std::vector<std::string> strings;
    size_t i = 0;
    while (i < image.size())
    {
        size_t end = i;
        while (end < image.size() && static_cast<unsigned char>(image[end]) >= 32)
            ++end;
        strings.push_back(image.substr(i, end - i));
        while (end < image.size() && static_cast<unsigned char>(image[end]) < 32)
            ++end;
        i = end;
    }
    return strings;
}

// The text inside a DKPR gzip file, after checking the wrapper.
std::string Unwrap(const std::string& stored)
{
    std::vector<uint8_t> plain = Gunzip(BytesOf(stored));
    EXPECT_GE(plain.size(), 8u);
    if (plain.size() < 8)
        return "";
    EXPECT_EQ(std::string(plain.begin(), plain.begin() + 4), "DKPR");
    uint32_t n = plain[4] | plain[5] << 8 | plain[6] << 16 | uint32_t(plain[7]) << 24;
    EXPECT_EQ(n, plain.size() - 8);
    return std::string(plain.begin() + 8, plain.end());
}

// The race display's pictures as the game asks for them (under the game root), each with the
// least size it needs: the source rectangles the display cuts from it.
struct OsdPicture
{
    std::string path;
    int width, height;
};

// The Modern cluster's texture of each screen size: its size and its pairs' source rectangles
// (x, y, w, h), in order the backplate, the side strip, the two unit labels and the 15 rev
// segments.
struct ModernTexture
{
    const char* size;
    int width, height;
    int src[19][4];
};
const ModernTexture kModernTextures[] = {
    {"320x240",
     128,
     128,
     {{18, 66, 72, 36},
      {67, 23, 23, 43},
      {50, 4, 13, 6},
      {51, 17, 12, 6},
      {0, 61, 7, 3},
      {22, 0, 8, 4},
      {31, 0, 9, 5},
      {64, 0, 11, 6},
      {76, 0, 12, 7},
      {89, 0, 13, 8},
      {103, 0, 17, 10},
      {22, 6, 20, 11},
      {0, 8, 20, 10},
      {64, 8, 20, 9},
      {85, 11, 20, 8},
      {106, 11, 20, 7},
      {21, 18, 20, 6},
      {0, 19, 20, 6},
      {1, 1, 20, 6}}},
    {"512x384",
     256,
     128,
     {{136, 69, 117, 57},
      {216, 1, 37, 68},
      {31, 23, 14, 6},
      {60, 23, 13, 6},
      {2, 119, 10, 5},
      {0, 0, 13, 6},
      {14, 0, 14, 8},
      {29, 0, 18, 10},
      {48, 0, 19, 11},
      {68, 0, 21, 13},
      {90, 0, 27, 16},
      {118, 0, 33, 18},
      {152, 0, 33, 16},
      {74, 17, 33, 14},
      {152, 17, 33, 13},
      {0, 11, 33, 11},
      {34, 12, 33, 10},
      {108, 19, 33, 10},
      {97, 60, 33, 9}}},
    {"640x480",
     256,
     256,
     {{35, 127, 147, 71},
      {135, 41, 47, 87},
      {111, 20, 18, 9},
      {148, 20, 17, 8},
      {3, 119, 14, 6},
      {50, 108, 16, 8},
      {50, 96, 18, 10},
      {50, 82, 22, 12},
      {50, 66, 24, 14},
      {50, 48, 26, 16},
      {50, 26, 34, 20},
      {50, 2, 41, 22},
      {3, 92, 41, 20},
      {3, 73, 41, 18},
      {3, 56, 41, 16},
      {3, 41, 41, 14},
      {3, 27, 41, 13},
      {3, 14, 41, 12},
      {3, 2, 41, 11}}},
    {"800x600",
     256,
     256,
     {{2, 111, 181, 87},
      {125, 3, 58, 109},
      {208, 12, 35, 17},
      {208, 31, 35, 17},
      {3, 101, 17, 7},
      {0, 0, 20, 10},
      {21, 0, 22, 12},
      {44, 0, 27, 15},
      {72, 0, 30, 17},
      {0, 13, 32, 20},
      {33, 18, 42, 25},
      {0, 44, 50, 27},
      {51, 44, 50, 25},
      {51, 70, 50, 22},
      {0, 72, 50, 20},
      {184, 76, 50, 17},
      {21, 93, 50, 16},
      {72, 93, 50, 15},
      {200, 62, 51, 13}}},
};

// The Classic panels' source rectangles by screen size: panel a, b, c and c's second part.
struct ClassicPanels
{
    const char* size;
    int src[4][4];
};
const ClassicPanels kClassicPanels[] = {
    {"320x240", {{21, 2, 79, 30}, {5, 0, 54, 64}, {1, 24, 29, 40}, {4, 0, 25, 24}}},
    {"512x384", {{2, 3, 124, 49}, {3, 0, 87, 128}, {13, 48, 39, 43}, {10, 7, 42, 39}}},
    {"640x480", {{1, 1, 256, 64}, {2, 5, 5, 212}, {3, 1, 104, 148}, {36, 164, 52, 47}}},
    {"800x600", {{7, 19, 197, 75}, {0, 0, 125, 128}, {71, 8, 133, 131}, {5, 36, 63, 61}}},
};

std::vector<OsdPicture> OsdPictures()
{
    std::vector<OsdPicture> pictures;
    const std::string osd = "images/osdnew/";
    const std::pair<const char*, int> common[] = {
        {"hbar", 4},    {"tlc", 4},     {"curve", 16},  {"pbartop", 16},  {"redspot", 32},
        {"white", 1},   {"hbarend", 4}, {"greybar", 1}, {"redarra", 1},   {"greenspot", 32},
        {"red", 1},     {"green", 1},   {"blue", 1},    {"black", 1},     {"hbarend2", 4},
        {"grey", 1},    {"grey2", 1},   {"arlo", 64},   {"korvnsak", 64}, {"hald", 64},
        {"sanryu", 64}, {"lumier", 64}, {"pika", 64},   {"mirela", 64},   {"mk2", 64},
        {"kv220", 64},  {"pela", 64},   {"brank", 64},  {"oriban", 64},   {"alcyna", 64},
        {"mr4", 64}};
    for (const auto& [folder, vertical] : {std::pair{"low", "verbar"}, {"High", "vbar"}})
    {
        pictures.push_back({osd + folder + "/common/" + vertical + ".bmp", 4, 4});
        for (const auto& [name, width] : common)
        {
            // The bars' and spots' sources are square, the badges' 64 x 16, the cap's 16 x 4.
            const int height = width == 64 ? 16 : std::string(name) == "pbartop" ? 4 : width;
            pictures.push_back({osd + folder + "/common/" + name + ".bmp", width, height});
        }
    }
    for (const auto& [folder, numerals] : {std::pair{"low", 21}, {"High", 15}})
    {
        pictures.push_back({osd + folder + "/classic/needle.bmp", 4, 64});
        for (int k = 1; k <= numerals; ++k)
            pictures.push_back({osd + folder + "/classic/clswhl" + (k < 10 ? "0" : "") +
                                    std::to_string(k) + ".bmp",
                                32, 32});
    }
    for (const ModernTexture& texture : kModernTextures)
        pictures.push_back({osd + "revs/" + texture.size + ".bmp", texture.width, texture.height});
    for (const ClassicPanels& panels : kClassicPanels)
    {
        // Panel c holds its second part too.
        const std::pair<char, std::vector<int>> files[] = {{'a', {0}}, {'b', {1}}, {'c', {2, 3}}};
        for (const auto& [letter, pieces] : files)
        {
            int width = 0, height = 0;
            for (int piece : pieces)
            {
                width = std::max(width, panels.src[piece][0] + panels.src[piece][2]);
                height = std::max(height, panels.src[piece][1] + panels.src[piece][3]);
            }
            pictures.push_back(
                {osd + "revs/classic/" + panels.size + letter + ".bmp", width, height});
        }
    }
    pictures.push_back({osd + "arrws.bmp", 256, 128});
    return pictures;
}

// An 8-bit BMP as the engine's texture loader takes it, read back; `error` says what is wrong
// with a file that is not one.
struct Bmp
{
    int width = 0, height = 0;
    std::vector<std::array<uint8_t, 3>> colours; // red, green, blue
    std::vector<uint8_t> pixels;                 // top row first
    std::string error;

    uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Bmp ReadBmp(const std::string& f)
{
    Bmp bmp;
    const auto u16 = [&](size_t at)
    { return static_cast<uint32_t>(uint8_t(f[at]) | uint8_t(f[at + 1]) << 8); };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (f.size() < 54 || f.substr(0, 2) != "BM")
        return bmp.error = "not a BMP", bmp;
    if (u16(28) != 8 || u32(30) != 0)
        return bmp.error = "not 8 bits uncompressed", bmp;
    const uint32_t offset = u32(10), width = u32(18), height = u32(22);
    const uint32_t colours = u32(46) == 0 ? 256 : u32(46);
    if (width == 0 || height == 0 || width > 4096 || height > 4096 || colours > 256 ||
        offset < 54 + 4 * colours)
        return bmp.error = "a bad header", bmp;
    const size_t stride = (width + 3) & ~3u;
    if (f.size() != offset + stride * height)
        return bmp.error = "a size that does not match its header", bmp;
    bmp.width = static_cast<int>(width);
    bmp.height = static_cast<int>(height);
    for (uint32_t i = 0; i < colours; ++i)
        bmp.colours.push_back(
            {uint8_t(f[54 + 4 * i + 2]), uint8_t(f[54 + 4 * i + 1]), uint8_t(f[54 + 4 * i])});
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            const uint8_t index = uint8_t(f[offset + stride * (height - 1 - y) + x]);
            if (index >= colours)
                return bmp.error = "a pixel past the colour table", bmp;
            bmp.pixels.push_back(index);
        }
    return bmp;
}

// One installation for the checks that only read it, made on first use and removed when the
// program ends: a copy of the test run's, which is what datakit::InstallDemoForTests writes
// (tests/support/demo_install.h), since writing one costs seconds of drawing and thousands of
// files.
TestEnv& SharedDemo()
{
    static TestEnv env;
    static const bool boInstalled = (InstallDemoCopy(env.Path("demo")), true);
    (void)boInstalled;
    return env;
}

// The display's checks.
class RaceDisplayFiles : public ::testing::Test
{
protected:
    static std::string Read(const std::string& underGame)
    {
        return ReadDataFile(SharedDemo().Path("demo/disc/game/" + underGame));
    }
};

void ExpectDemoTree(const fs::path& root)
{
    std::map<std::string, std::string> tree = Tree(root);
    std::set<std::string> names;
    for (const auto& [name, content] : tree)
        names.insert(name);
    std::set<std::string> expected = {"registry.ini",
                                      "c",
                                      "c/Dezor",
                                      "c/Dezor/save",
                                      "disc",
                                      "disc/music",
                                      "disc/movies",
                                      "disc/game",
                                      "disc/game/language",
                                      "disc/game/images",
                                      "disc/game/images/shadpc.bmp",
                                      "disc/game/images/shadam.bmp",
                                      "disc/game/images/fps2.bmp",
                                      "disc/game/images/headglow.bmp",
                                      "disc/game/images/bglow2.bmp",
                                      "disc/game/images/cntdown2.bmp",
                                      "disc/game/images/go!.bmp",
                                      "disc/game/images/logos2.bmp",
                                      "disc/game/images/milllogo.bmp",
                                      "disc/new_fe",
                                      "disc/new_fe/language",
                                      "disc/music/new_fe",
                                      "disc/music/new_fe/sounds",
                                      "disc/music/new_fe/sounds/music",
                                      "disc/music/new_fe/sounds/music/frontend.wav",
                                      "disc/movies/game",
                                      "disc/movies/game/rallschl",
                                      "disc/movies/game/rallschl/avi",
                                      "disc/movies/game/rallschl/avi/zoom.avi"};
    for (const char* language : kLanguages)
    {
        expected.insert(std::string("disc/game/language/") + language + ".txt");
        expected.insert(std::string("disc/new_fe/language/") + language + ".txt");
    }
    // The menus' backdrop and their 8-bit palette.
    expected.insert({"disc/new_fe/ini", "disc/new_fe/ini/basepal.pal", "disc/new_fe/images",
                     "disc/new_fe/images/backdrop", "disc/new_fe/images/backdrop/main.bmp"});
    expected.insert({"disc/new_fe/FONTS", "c/Dezor/ini", "c/Dezor/ini/loading.bmp",
                     "c/Dezor/ini/legal.pal", "c/Dezor/ini/loading.pal"});
    for (const char* font : datakit::kFrontEndFonts)
        expected.insert(std::string("disc/new_fe/FONTS/") + font + ".FON");
    expected.insert({"disc/game/stages", "disc/game/stages/demo"});
    for (const char* extension : {".c3d", ".obj", ".sht", ".hzn", ".hpc", ".dat"})
        expected.insert(std::string("disc/game/stages/demo/demo") + extension);
    // The demo stage as the game loads it, with its loading screen.
    expected.insert({"disc/game/NZ", "disc/game/NZ/1", "disc/game/NZ/FONT",
                     "disc/game/images/LOADING", "disc/game/images/LOADING/BAR.BMP",
                     "disc/game/images/LOADING/LINE.BMP"});
    for (const char* extension : {".c3d", ".obj", ".sht", ".hzn", ".hpc", ".dat", ".ars", ".anm",
                                  ".cat", "n.cjp", "i.cjp", "e.cjp", ".LOA", ".LOL"})
        expected.insert(std::string("disc/game/NZ/1/NZ1") + extension);
    // Its track cameras, start positions and the demo's replay.
    for (const char* extension : {".tsc", ".csp", ".REP"})
        expected.insert(std::string("disc/game/NZ/1/NZ1") + extension);
    // Its surfaces, and no scripted moving objects.
    for (const char* extension : {".srf", ".moj"})
        expected.insert(std::string("disc/game/NZ/1/NZ1") + extension);
    // The super special stage, the demo country's seventh: the demo stage's files, the two
    // lanes' start, and a lane ghost for each lane and difficulty.
    expected.insert("disc/game/NZ/7");
    for (const char* extension :
         {".c3d", ".obj", ".sht", ".hzn", ".hpc", ".dat", ".ars", ".anm", ".cat", "n.cjp", "i.cjp",
          "e.cjp", ".LOA", ".LOL", ".tsc", ".csp", ".srf", ".shp", ".moj"})
        expected.insert(std::string("disc/game/NZ/7/NZ7") + extension);
    for (const char* ghost : {"L1N", "L1I", "L1E", "R1N", "R1I", "R1E"})
        expected.insert(std::string("disc/game/NZ/7/NZ7") + ghost + ".SSR");
    // The podium stage, the demo country's eighth: the demo stage's files and start, and the
    // three places' replays.
    expected.insert("disc/game/NZ/8");
    for (const char* extension :
         {".c3d", ".obj",  ".sht",  ".hzn",  ".hpc",  ".dat", ".ars", ".anm",
          ".cat", "n.cjp", "i.cjp", "e.cjp", ".LOA",  ".LOL", ".tsc", ".csp",
          ".srf", ".shp",  ".moj",  "1.REP", "2.REP", "3.REP"})
        expected.insert(std::string("disc/game/NZ/8/NZ8") + extension);
    for (const char* size : datakit::kLoadingFontSizes)
    {
        expected.insert(std::string("disc/game/NZ/FONT/") + size);
        expected.insert(std::string("disc/game/NZ/FONT/") + size + "/Title.fon");
        expected.insert(std::string("disc/game/NZ/FONT/") + size + "/Data.fon");
    }
    // The rally school: a stage for each lesson of the three levels with its reference drive,
    // the pans, the key help and the loading screen.
    const std::string school = "disc/game/RALLSCHL";
    expected.insert({school, school + "/TRACKS", school + "/TRACKS/loading.pal"});
    const char* const levels[] = {"EASY", "MEDIUM", "HARD"};
    for (int level = 0; level < 3; ++level)
    {
        expected.insert(school + "/TRACKS/" + levels[level]);
        for (int lesson = 1; lesson <= level + 3; ++lesson)
        {
            const std::string task = "TASK" + std::to_string(lesson);
            const std::string folder = school + "/TRACKS/" + levels[level] + "/" + task;
            expected.insert(folder);
            for (const char* extension : {".c3d", ".obj", ".sht", ".hzn", ".hpc", ".dat", ".ars",
                                          ".anm", ".srf", ".moj", ".cat", ".tsc", ".csp", ".rsf"})
                expected.insert(folder + "/" + task + extension);
            // Each folder holds its own lesson's reference drive, TASK1 the level's first.
            const std::vector<uint8_t> reference = datakit::FormatSchoolReference(
                datakit::MakeSchoolCourse(level, lesson - 1).reference);
            EXPECT_EQ(tree[folder + "/" + task + ".rsf"],
                      std::string(reference.begin(), reference.end()))
                << folder;
        }
    }
    expected.insert({school + "/pans", school + "/pans/skid", school + "/pans/skid/intro.rsp",
                     school + "/pans/skid/exit.rsp"});
    for (const std::string level : {"easy", "medium", "hard"})
        expected.insert({school + "/pans/" + level, school + "/pans/" + level + "/exit.rsp"});
    expected.insert({school + "/images", school + "/images/keys",
                     school + "/images/keys/controls.bmp", school + "/images/loading",
                     school + "/images/loading/r_school.bmp", school + "/fonts",
                     school + "/fonts/loading"});
    for (const char* size : datakit::kLoadingFontSizes)
        expected.insert(
            {school + "/fonts/loading/" + size, school + "/fonts/loading/" + size + "/font.fon"});
    for (const char* language : datakit::kLanguageDirectories)
    {
        expected.insert(std::string("c/Dezor/ini/") + language);
        expected.insert(std::string("c/Dezor/ini/") + language + "/legal.bmp");
    }
    // The stage clock: the time fonts on the hard disk, the split cues under the game root.
    expected.insert({"c/Dezor/fonts", "disc/game/sounds", "disc/game/sounds/UP.WAV",
                     "disc/game/sounds/DOWN.WAV"});
    for (const char* size : {"320x240", "512x384", "640x480", "800x600"})
    {
        expected.insert(std::string("c/Dezor/fonts/") + size);
        expected.insert(std::string("c/Dezor/fonts/") + size + "/timenum.fon");
    }
    // The spoken end-of-stage comments of every speech folder.
    expected.insert("disc/game/sounds/speech");
    for (const char* folder : datakit::kSpeechFolders)
    {
        const std::string dir = std::string("disc/game/sounds/speech/") + folder;
        expected.insert({dir, dir + "/endstage"});
        for (int k = 1; k <= datakit::kEndStageSamples; ++k)
            expected.insert(dir + "/endstage/" + std::to_string(k) + ".WAV");
    }
    // The pause menu's samples.
    expected.insert("disc/game/sounds/menu");
    for (const char* file : datakit::kPauseMenuSampleFiles)
        expected.insert(std::string("disc/game/sounds/menu/") + file);
    // The instructor's speech of every language: each set's folder and its numbered samples.
    expected.insert(school + "/sounds");
    const std::pair<std::string, int> speechSets[] = {{"advice/speed/toofast/", 7},
                                                      {"advice/speed/correct/", 7},
                                                      {"advice/speed/tooslow/", 7},
                                                      {"advice/dirctn/wrong/", 5},
                                                      {"advice/dirctn/correct/", 5},
                                                      {"advice/sliding/toomuch/", 3},
                                                      {"advice/sliding/correct/", 3},
                                                      {"advice/sliding/toolttle/", 3},
                                                      {"advice/position/wrong/", 1},
                                                      {"advice/position/correct/", 1},
                                                      {"advice/brake/toomuch/", 1},
                                                      {"advice/brake/correct/", 1},
                                                      {"advice/brake/toolttle/", 1},
                                                      {"advice/hndbrake/toomuch/", 1},
                                                      {"advice/hndbrake/correct/", 1},
                                                      {"advice/hndbrake/toolttle/", 1},
                                                      {"advice/damage/damage", 10},
                                                      {"advice/apcrash/", 3},
                                                      {"advice/sniper/", 5},
                                                      {"advice/failing/", 11},
                                                      {"advice/objects/", 6},
                                                      {"advice/nearend/", 4},
                                                      {"advice/cones/tooclose/", 1},
                                                      {"advice/cones/toowide/", 3},
                                                      {"easy/task1/intask/", 2},
                                                      {"intro0/", 3},
                                                      {"intro1/", 3},
                                                      {"intro2/", 4},
                                                      {"exit/", 8}};
    for (const char* language : datakit::kLanguageFiles)
    {
        const std::string dir = school + "/sounds/" + language + "/";
        for (const auto& [set, count] : speechSets)
        {
            for (fs::path p = fs::path(dir + set).parent_path(); p.string() + "/" != dir;
                 p = p.parent_path())
                expected.insert(p.string());
            for (int k = 0; k < count; ++k)
                expected.insert(dir + set + std::to_string(k) + ".wav");
        }
        expected.insert(dir.substr(0, dir.size() - 1));
    }
    // The cars' engine sets and the files they share.
    expected.insert("disc/game/sounds/car");
    for (int set = 0; set < datakit::kEngineSets; ++set)
    {
        expected.insert(std::string("disc/game/sounds/car/") + datakit::kEngineSetFolders[set]);
        for (int loop = 0; loop < datakit::kEngineLoops; ++loop)
            expected.insert("disc/game/sounds/car/" + datakit::EngineLoopName(set, loop));
    }
    for (const datakit::SharedEngineSound& sound : datakit::kSharedEngineSounds)
        expected.insert(std::string("disc/game/sounds/car/") + sound.name);
    // The co-driver's words and countdown in every speech folder, the school's countdown in
    // every language, and the crash sounds (a file listed twice written once).
    for (const char* folder : datakit::kSpeechFolders)
    {
        const std::string dir = std::string("disc/game/sounds/speech/") + folder;
        expected.insert({dir + "/codriver", dir + "/countdwn"});
        for (const char* file : datakit::kCoDriverWordFiles)
            expected.insert(dir + "/codriver/" + file);
        for (const char* file : datakit::kCountdownFiles)
            expected.insert(dir + "/countdwn/" + file);
    }
    for (const char* language : datakit::kLanguageFiles)
        for (const char* file : datakit::kSchoolCountdownFiles)
            expected.insert(school + "/sounds/" + language + "/intro2/" + file);
    expected.insert({"disc/game/sounds/prangs", "disc/game/sounds/accident"});
    for (const datakit::CrashSoundFile& file : datakit::kCrashSoundFiles)
        expected.insert(std::string("disc/game/sounds/") + file.folder + "/" + file.name);
    // The tyres' noise of every sound surface in its four kinds, the crowd and the weather.
    expected.insert({"disc/game/sounds/newsurfs", "disc/game/sounds/crowd",
                     "disc/game/sounds/weather", "disc/game/sounds/crowd/crowd.wav"});
    for (const datakit::GroundSoundSurface& s : datakit::kGroundSoundSurfaces)
        for (int kind = 0; kind < 4; ++kind)
            for (int i = 0; i < s.counts[kind]; ++i)
                expected.insert("disc/game/sounds/newsurfs/" + std::to_string(s.id) + "_" +
                                datakit::kGroundKindLetters[kind] + std::to_string(i) + ".wav");
    for (const char* file :
         {"abduct", "clap1", "clap2", "rumble1", "rumble2", "rain_in", "wet_out"})
        expected.insert(std::string("disc/game/sounds/weather/") + file + ".wav");
    // The results screens' and the race display's fonts under the game root (at 800x600 only
    // the option font of the display's).
    expected.insert("disc/game/fonts");
    for (const char* size : {"320x240", "512x384", "640x480", "800x600"})
    {
        const std::string dir = std::string("disc/game/fonts/") + size;
        expected.insert({dir, dir + "/result.fon", dir + "/resultgr.fon", dir + "/option.fon"});
        if (std::string(size) != "800x600")
            expected.insert({dir + "/title.fon", dir + "/placenum.fon", dir + "/numbers.fon",
                             dir + "/classic.fon"});
    }
    // The race display's pictures.
    for (const OsdPicture& picture : OsdPictures())
        for (fs::path p = "disc/game/" + picture.path; p != "disc/game/images"; p = p.parent_path())
            expected.insert(p.string());
    // The wheels' particle images and their folders.
    for (const datakit::EffectImage& image : datakit::EffectImages())
        for (fs::path p = "disc/game/images/" + image.path; p != "disc/game/images";
             p = p.parent_path())
            expected.insert(p.string());
    // The cars on the hard disk, a folder a car code.
    expected.insert({"c/Dezor/OBJECTS", "c/Dezor/OBJECTS/CARS"});
    for (const std::string code : {"ORI", "PEL", "BRA", "TOR", "KV2", "MK2", "KOR", "TM", "ALI",
                                   "SAN", "DRY", "LUM", "M4R", "ALC"})
    {
        const std::string dir = "c/Dezor/OBJECTS/CARS/" + code;
        expected.insert(dir);
        for (const std::string& name : {code + "DAY.C3D", code + "NIGHT.C3D", code + "DAYmed.C3D",
                                        code + "DAYref.c3d", std::string("ref_map.bmp")})
            expected.insert(dir + "/" + name);
    }
    // The dirty cars: each car's body regions on the disc and its wheels' mud and dust textures,
    // the mud, snow and dust stamps.
    expected.insert({"disc/game/images/Wheels", "disc/game/images/Muddy",
                     "disc/game/images/Muddy/DustSpot.bmp"});
    for (int n = 1; n <= 8; ++n)
        expected.insert("disc/game/images/Muddy/Splat" + std::to_string(n) + ".bmp");
    for (const std::string code : {"ORI", "PEL", "BRA", "TOR", "KV2", "MK2", "KOR", "TM", "ALI",
                                   "SAN", "DRY", "LUM", "M4R", "ALC"})
    {
        expected.insert({"disc/game/OBJECTS/CARS/" + code,
                         "disc/game/OBJECTS/CARS/" + code + "/" + code + ".TXT"});
        const std::string wheels = "disc/game/images/Wheels/" + code;
        expected.insert(wheels);
        for (const char* tyre : {"N", "L"})
            for (const char* state : {"Mud", "MudB", "Dust", "DusB"})
                expected.insert(wheels + "/Whl" + tyre + state + ".bmp");
        expected.insert({wheels + "/WhlLow.bmp", wheels + "/WhlLowB.bmp"});
    }
    // The sky: the sun, its halo and flare, the moon and stars; the snow flake.
    expected.insert({"disc/game/images/lensflr", "disc/game/images/SNOW.BMP"});
    for (const char* name : {"1.bmp", "2.bmp", "3.bmp", "4.bmp", "5.bmp", "6.bmp", "7.bmp",
                             "ALIEN.BMP", "MOON.BMP", "STAR.BMP", "sun.bmp", "sunhalo.bmp"})
        expected.insert(std::string("disc/game/images/lensflr/") + name);
    // The set-up and repair screen's folder under the game root, its palette on the hard disk
    // and its music under the music root.
    for (const datakit::SetupScreenFile& file : datakit::SetupScreenGameFiles())
        for (fs::path p = "disc/game/" + file.path; p != "disc/game"; p = p.parent_path())
            expected.insert(p.string());
    expected.insert("c/Dezor/" + datakit::SetupScreenPaletteFile().path);
    for (fs::path p = "disc/music/" + datakit::SetupScreenMusicFile().path; p != "disc/music";
         p = p.parent_path())
        expected.insert(p.string());
    // The rally school's own front end under the game root, and its lessons' movies.
    for (const datakit::SchoolFrontFile& file : datakit::SchoolFrontGameFiles())
        for (fs::path p = "disc/game/" + file.path; p != "disc/game"; p = p.parent_path())
            expected.insert(p.string());
    for (const datakit::SchoolFrontFile& file : datakit::SchoolFrontMovieFiles())
        for (fs::path p = "disc/movies/" + file.path; p != "disc/movies"; p = p.parent_path())
            expected.insert(p.string());
    // The in-car view's interiors on the disc, where the game loads them.
    expected.insert(
        {"disc/game/OBJECTS", "disc/game/OBJECTS/CARS", "disc/game/OBJECTS/CARS/INTERIORS"});
    for (const std::string& name : datakit::InteriorFileNames())
        expected.insert("disc/game/OBJECTS/CARS/INTERIORS/" + name);
    // The menus' pictures, palettes, mode objects, car models and samples, and their folders.
    for (const std::vector<datakit::FrontEndFile>& files :
         {datakit::FrontEndArtFiles(), datakit::FrontEndModeObjectFiles(),
          datakit::FrontEndCarModelFiles(), datakit::FrontEndSampleFiles()})
        for (const datakit::FrontEndFile& file : files)
            for (fs::path p = "disc/new_fe/" + file.path; p != "disc/new_fe"; p = p.parent_path())
                expected.insert(p.string());
    // The palettised display's palettes: the start-up palette on the hard disk, the demo
    // country's loading palette, the cars' and the countries' under the game root.
    expected.insert({"c/Dezor/ini/loadpal.pal", "disc/game/NZ/Loading.pal", "disc/game/palettes",
                     "disc/game/palettes/cars", "disc/game/palettes/countries"});
    for (const char* name : {"sub64", "sea64", "sko64", "qua64", "rs264", "mk264", "mit64", "vw64",
                             "int64", "cor64", "cos64", "meg64", "m4r64", "cars64"})
        expected.insert(std::string("disc/game/palettes/cars/") + name + ".pal");
    for (const char* name : {"nz", "gre", "mon", "aus", "swe", "cor", "ind", "uk"})
        expected.insert(std::string("disc/game/palettes/countries/") + name + ".pal");
    // The welcome screen's set of every rally, which the congratulations screen reads too.
    expected.insert("disc/game/WELCOME");
    for (const std::string code : {"NEW", "GRE", "MON", "AUS", "SWE", "COR", "IND", "UK", "SUP"})
    {
        const std::string dir = "disc/game/WELCOME/" + code;
        expected.insert({dir, dir + "/fonts", dir + "/" + code + ".pal",
                         dir + "/flag_" + code + ".bmp", dir + "/fonts/" + code + "_wel.fon",
                         dir + "/fonts/main_" + code + ".fon"});
    }
    // The attract demo's stages: the demo stage's files under their names, and in another
    // country New Zealand's loading fonts and palette; the UK podium's donut replay and the logo.
    std::set<std::string> attract;
    for (const datakit::AttractStage& stage : datakit::kAttractStages)
    {
        const std::string code = stage.code, number = std::to_string(stage.stage);
        const std::string country = "disc/game/" + code;
        attract.insert({country, country + "/" + number});
        const std::string stem = "disc/game/NZ/1/NZ1";
        for (const std::string& name : expected)
            if (name.compare(0, stem.size(), stem) == 0)
                attract.insert(country + "/" + number + "/" + code + number +
                               name.substr(stem.size()));
        if (code == "NZ")
            continue;
        attract.insert({country + "/FONT", country + "/Loading.pal"});
        for (const char* size : datakit::kLoadingFontSizes)
            attract.insert({country + "/FONT/" + size, country + "/FONT/" + size + "/Title.fon",
                            country + "/FONT/" + size + "/Data.fon"});
    }
    attract.insert({"disc/game/UK", "disc/game/UK/8", "disc/game/UK/8/UK8.DNT", "c/Dezor/images",
                    "c/Dezor/images/demo", "c/Dezor/images/demo/demologo.bmp"});
    expected.insert(attract.begin(), attract.end());
    // Every stage the menus can start, as the game names them: each country's stages 1 to 6
    // (with the demo's and the attract demo's above), the super special set's (the seventh
    // stages of Greece, Australia, Corsica and the UK, with their lane ghosts) and the secret
    // stages (those the game races as two lanes with their ghosts too); and the loading screen's
    // fonts and palette of every country and secret stage.
    struct StageFolder
    {
        std::string folder, stem;
        bool ghosts;
    };
    const char* const countries[] = {"NZ", "GR", "MC", "AU", "SW", "CO", "IN", "UK"};
    std::vector<StageFolder> stages;
    std::vector<std::string> loading;
    for (const std::string code : countries)
    {
        for (int stage = 1; stage <= 6; ++stage)
            stages.push_back({"disc/game/" + code + "/" + std::to_string(stage),
                              code + std::to_string(stage), false});
        loading.push_back("disc/game/" + code);
    }
    for (const std::string code : {"GR", "AU", "CO", "UK"})
        stages.push_back({"disc/game/" + code + "/7", code + "7", true});
    expected.insert("disc/game/SECRET");
    for (const std::string name : {"DANGER", "MILEHIGH", "RETSIL", "TROUT"})
    {
        stages.push_back({"disc/game/SECRET/" + name, name, name != "RETSIL"});
        loading.push_back("disc/game/SECRET/" + name);
    }
    for (const StageFolder& stage : stages)
    {
        expected.insert({stage.folder, stage.folder.substr(0, stage.folder.rfind('/'))});
        for (const char* extension :
             {".c3d", ".obj", ".sht", ".hzn", ".hpc", ".dat", ".ars", ".anm", ".srf", ".shp",
              ".moj", ".cat", "n.cjp", "i.cjp", "e.cjp", ".tsc", ".LOA", ".LOL", ".csp"})
            expected.insert(stage.folder + "/" + stage.stem + extension);
        if (stage.ghosts)
            for (const char* ghost : {"L1N", "L1I", "L1E", "R1N", "R1I", "R1E"})
                expected.insert(stage.folder + "/" + stage.stem + ghost + ".SSR");
    }
    for (const std::string& folder : loading)
    {
        expected.insert({folder + "/FONT", folder + "/Loading.pal"});
        for (const char* size : datakit::kLoadingFontSizes)
            expected.insert({folder + "/FONT/" + size, folder + "/FONT/" + size + "/Title.fon",
                             folder + "/FONT/" + size + "/Data.fon"});
    }
    // Every other country's podium stage, New Zealand's eighth under its stem (below).
    std::set<std::string> podiums;
    for (const std::string code : countries)
        for (const std::string& name : expected)
            if (code != "NZ" && name.starts_with("disc/game/NZ/8"))
                podiums.insert("disc/game/" + code + "/8" +
                               (name.size() > 14 ? "/" + code + "8" + name.substr(18) : ""));
    expected.insert(podiums.begin(), podiums.end());
    EXPECT_EQ(names, expected);
    // The countries' podiums are New Zealand's, byte for byte: their replays were recorded on the
    // demo road. The super special set's stages and the secret stages the game races as two lanes
    // are New Zealand's seventh, byte for byte but for their skies and loading pictures, which are
    // their own conditions': their ghosts were recorded on its road. The other secret stage
    // (RETSIL) starts as a stage does (a set each way).
    for (const std::string code : countries)
        for (const auto& [name, content] : tree)
        {
            const std::string nz = "disc/game/NZ/8/NZ8";
            if (code != "NZ" && name.starts_with(nz))
            {
                EXPECT_EQ(tree["disc/game/" + code + "/8/" + code + "8" + name.substr(nz.size())],
                          content)
                    << code << " " << name;
            }
        }
    for (const std::string folder :
         {"GR/7/GR7", "AU/7/AU7", "CO/7/CO7", "UK/7/UK7", "SECRET/DANGER/DANGER",
          "SECRET/MILEHIGH/MILEHIGH", "SECRET/TROUT/TROUT"})
        for (const auto& [name, content] : tree)
        {
            const std::string nz = "disc/game/NZ/7/NZ7";
            const bool sky =
                name.ends_with(".hzn") || name.ends_with(".LOA") || name.ends_with(".LOL");
            if (name.starts_with(nz) && !sky)
            {
                EXPECT_EQ(tree["disc/game/" + folder + name.substr(nz.size())], content)
                    << folder << " " << name;
            }
        }
    for (const auto& [name, sets] : {std::pair<std::string, size_t>{"DANGER", 1},
                                     {"MILEHIGH", 1},
                                     {"RETSIL", 2},
                                     {"TROUT", 1}})
        EXPECT_EQ(tree["disc/game/SECRET/" + name + "/" + name + ".csp"].size(), 40 * sets) << name;
    // Greece's first stage lists the surfaces of its bands and verges.
    {
        const std::vector<uint8_t> surfaces = datakit::SurfacesRoad().Surfaces();
        EXPECT_EQ(tree["disc/game/GR/1/GR1.srf"], std::string(surfaces.begin(), surfaces.end()));
        EXPECT_EQ(surfaces, (std::vector<uint8_t>{10, 20, 0, 1, 2, 32, 80}));
    }
    // The demo's replay: one scene, its size as its header's frames per scene make it.
    {
        const std::string& rep = tree["disc/game/NZ/1/NZ1.REP"];
        ASSERT_GE(rep.size(), 64u);
        const auto i16 = [&](size_t at)
        { return static_cast<int16_t>(static_cast<uint8_t>(rep[at]) | rep[at + 1] << 8); };
        EXPECT_EQ(i16(48), 1) << "scenes";
        EXPECT_GE(i16(50), 1) << "frames per scene";
        EXPECT_EQ(rep.size(), 64 + 86510 + i16(50) * 4u);
    }
    // Fonts: pixels at byte 1,078, the version-3 header right after the rows.
    for (const char* font : datakit::kFrontEndFonts)
    {
        const std::string& f = tree[std::string("disc/new_fe/FONTS/") + font + ".FON"];
        ASSERT_GT(f.size(), 1078u) << font;
        auto u32 = [&](size_t at)
        {
            uint32_t v;
            std::memcpy(&v, f.data() + at, 4);
            return v;
        };
        EXPECT_EQ(u32(10), 1078u) << font;
        const size_t header = 1078 + ((u32(18) + 3) & ~3u) * u32(22);
        ASSERT_LT(header + 24, f.size()) << font;
        EXPECT_EQ(f[header], 3) << font;
        EXPECT_EQ(f.size(), header + 24 + static_cast<uint8_t>(f[header + 1]) * 16u) << font;
    }
    EXPECT_EQ(tree["c/Dezor/ini/loading.bmp"].substr(0, 2), "BM");
    for (const char* image : {"shadpc.bmp", "shadam.bmp", "fps2.bmp", "cntdown2.bmp", "go!.bmp"})
        EXPECT_EQ(tree[std::string("disc/game/images/") + image].substr(0, 2), "BM") << image;
    EXPECT_EQ(tree["registry.ini"], ExpectedRegistry(root.string()));
    // The game writes "Initialised" on its first run and applies its hardware defaults then.
    EXPECT_EQ(tree["registry.ini"].find("Initialised"), std::string::npos);

    struct Set
    {
        const char* dir;
        bool gzip;
        size_t strings;
    };
    std::set<std::string> firstStrings;
    for (const Set& set : {Set{"disc/game", true, 322}, Set{"disc/new_fe", false, 254}})
        for (size_t language = 0; language < std::size(kLanguages); ++language)
        {
            std::string name = std::string(set.dir) + "/language/" + kLanguages[language] + ".txt";
            SCOPED_TRACE(name);
            const std::string stored = ReadWholeFile((root / name).string());
            std::string text = set.gzip ? Unwrap(stored) : stored;
            EXPECT_EQ(stored.substr(0, 2) == "\x1F\x8B", set.gzip);
            std::vector<std::string> strings = GameStrings(text);
            ASSERT_EQ(strings.size(), set.strings);
            // The game's and the menus' texts stand at their numbers; every other string is
            // numbered n, so a stand-in shown on screen names the id asked for.
            std::map<size_t, std::string> worded;
            if (std::string(set.dir) == "disc/game")
                for (const datakit::GameText& game : datakit::GameTexts())
                    worded[static_cast<size_t>(game.id)] = game.words[language];
            else
                for (const datakit::FrontEndText& menu : datakit::FrontEndTexts())
                    worded[static_cast<size_t>(menu.id)] = menu.words[language];
            for (size_t n = 0; n < strings.size(); ++n)
                if (worded.count(n))
                    ASSERT_EQ(strings[n], worded[n]) << n;
                else
                    ASSERT_TRUE(strings[n].ends_with(" " + std::to_string(n))) << strings[n];
            firstStrings.insert(strings[0]);
        }
    EXPECT_EQ(firstStrings.size(), 10u) << "each file has texts of its own";
}

int RunCommand(const std::string& command)
{
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quote(const std::string& s)
{
    return "'" + s + "'";
}

} // namespace

TEST(Install, WritesTheDemoTreeIntoANewDirectory)
{
    TestEnv env;
    const fs::path root = env.Path("a/b/demo");
    datakit::InstallSummary summary = datakit::InstallDemo(env.Path("a/b/demo/"));
    EXPECT_EQ(summary.root, root);
    EXPECT_EQ(summary.registryFile, root / "registry.ini");
    ExpectDemoTree(root);
}

TEST(Install, SecondRunRestoresTheSameTree)
{
    TestEnv env;
    const fs::path root = env.Path("demo");
    InstallDemoCopy(root);
    std::map<std::string, std::string> first = Tree(root, false);

    WriteWholeFile((root / "registry.ini").string(), "[Drives]\nC=/elsewhere\n");
    WriteWholeFile((root / "disc/new_fe/language/french.txt").string(), "x");
    fs::remove(root / "disc/game/language/german.txt");
    datakit::InstallDemoForTests(root);

    EXPECT_EQ(Tree(root, false), first);
}

TEST(Install, AnotherRunKeepsThePlayersSettingsAndAddsWhatIsMissing)
{
    TestEnv env;
    const fs::path root = env.Path("demo");
    InstallDemoCopy(root);
    // The player's edits: another language, a value of the game's own, a line taken out, and
    // a drive map from a copy that lived elsewhere.
    WriteWholeFile((root / "registry.ini").string(),
                   "[Drives]\nC=/moved/c\n\n"
                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmorra\\Dezor\\1.00]\n"
                   "; mine\n  language = FRENCH \nCDPath=D:\nHDPath=C:\\Dezor\n"
                   "WAVPath=D:\\music\nAVIPath=D:\\movies\nPlayerName=Ana\n");
    datakit::InstallDemoForTests(root);

    std::string want = ExpectedRegistry(root.string());
    want.replace(want.find("Language=ENGLISH\nHardware=5\n"), 28, "");
    want.replace(want.find("CDPath=D:\n"), 0, "language=FRENCH\n");
    want += "PlayerName=Ana\nHardware=5\n";
    EXPECT_EQ(ReadWholeFile((root / "registry.ini").string()), want);
}

// The backdrop the menus pan over: 8 bits a pixel over the menus' palette (so the 8-bit display
// shows it as drawn), small enough for the engine's 3 MB loading heap, and wide and tall enough
// for every menu's window, each of which shows a picture of its own.
TEST(Install, WritesTheMenusBackdropOverTheirPalette)
{
    const fs::path root = SharedDemo().Path("demo");
    const std::string bmp = ReadDataFile((root / "disc/new_fe/images/backdrop/main.bmp").string());
    const std::string pal = ReadWholeFile((root / "disc/new_fe/ini/basepal.pal").string());
    const auto u16 = [](const std::string& f, size_t at)
    {
        return static_cast<uint32_t>(static_cast<uint8_t>(f[at]) | static_cast<uint8_t>(f[at + 1])
                                                                       << 8);
    };
    const auto u32 = [&](const std::string& f, size_t at)
    { return u16(f, at) | u16(f, at + 2) << 16; };

    ASSERT_GE(bmp.size(), 54u);
    EXPECT_LE(bmp.size(), 2'621'440u) << "over 2.5 MB";
    ASSERT_EQ(bmp.substr(0, 2), "BM");
    const uint32_t offset = u32(bmp, 10), width = u32(bmp, 18), height = u32(bmp, 22);
    EXPECT_EQ(u16(bmp, 28), 8u) << "bits a pixel";
    EXPECT_EQ(u32(bmp, 30), 0u) << "compression";
    ASSERT_GE(width, 2112u);
    ASSERT_GE(height, 960u);
    ASSERT_LT(height, 0x80000000u) << "rows stored bottom up";
    const uint32_t colours = u32(bmp, 46) == 0 ? 256 : u32(bmp, 46);
    EXPECT_EQ(colours, 256u);
    ASSERT_GE(offset, 54 + 4 * colours);
    const size_t stride = (width + 3) & ~3u;
    ASSERT_EQ(bmp.size(), offset + stride * height);

    // The palette file: 256 entries of red, green, blue and a flag from byte 24, equal to the
    // backdrop's colour table (blue, green, red and a zero per entry).
    ASSERT_EQ(pal.size(), 1048u);
    EXPECT_EQ(pal.substr(0, 4), "RIFF");
    EXPECT_EQ(u16(pal, 22), 256u) << "palette entries";
    for (size_t i = 0; i < 256; ++i)
    {
        SCOPED_TRACE(i);
        const size_t p = 24 + 4 * i, b = 54 + 4 * i;
        EXPECT_EQ(pal[p], bmp[b + 2]);
        EXPECT_EQ(pal[p + 1], bmp[b + 1]);
        EXPECT_EQ(pal[p + 2], bmp[b]);
    }

    // The windows of the menus' positions (16.16 fractions of the 640x480 screen; the window's
    // corner is the position times the screen size plus half a screen): main, options,
    // championship set-up and name entry, rally set-up, network and rally name entry, load game.
    struct Window
    {
        int32_t x, y;
    };
    const Window positions[] = {{0x8000, 0},        {0x851, -0x8000},  {0x14ccc, -0x8000},
                                {0x1cccc, -0x8000}, {0x12b85, 0x8000}, {0x1a666, 0x8000},
                                {-0x3147, 0x6be7}};
    std::vector<std::vector<uint8_t>> windows;
    for (const Window& w : positions)
    {
        const int64_t left = (int64_t{w.x} * 640 >> 16) + 320,
                      top = (int64_t{w.y} * 480 >> 16) + 240;
        SCOPED_TRACE(std::to_string(left) + "," + std::to_string(top));
        ASSERT_GE(left, 0);
        ASSERT_GE(top, 0);
        ASSERT_LE(left + 640, int64_t{width});
        ASSERT_LE(top + 480, int64_t{height});
        std::vector<uint8_t> pixels;
        for (int64_t y = top; y < top + 480; ++y)
        {
            const size_t row = offset + stride * static_cast<size_t>(height - 1 - y);
            pixels.insert(pixels.end(), bmp.begin() + row + left, bmp.begin() + row + left + 640);
        }
        windows.push_back(std::move(pixels));
    }
    for (size_t a = 0; a < windows.size(); ++a)
        for (size_t b = a + 1; b < windows.size(); ++b)
        {
            size_t differ = 0;
            for (size_t i = 0; i < windows[a].size(); ++i)
                differ += windows[a][i] != windows[b][i];
            EXPECT_GT(differ, windows[a].size() / 4) << "windows " << a << " and " << b;
        }
}

TEST(Install, FailsWhenAFileIsInTheWay)
{
    TestEnv env;
    WriteWholeFile(env.Path("demo"), "not a directory");
    EXPECT_THROW(datakit::InstallDemoForTests(env.Path("demo")), datakit::Error);
    fs::create_directories(env.Path("demo2/disc"));
    WriteWholeFile(env.Path("demo2/disc/game"), "not a directory");
    EXPECT_THROW(datakit::InstallDemoForTests(env.Path("demo2")), datakit::Error);
}

TEST(DatakitCommand, InstallsIntoARelativeDirectory)
{
    TestEnv env;
    const std::string out = env.Path("out.txt");
    ASSERT_EQ(RunCommand("cd " + Quote(env.Root()) + " && " + Quote(DATAKIT_BINARY) +
                         " install demo > " + Quote(out)),
              0);
    const fs::path root = env.Path("demo");
    ExpectDemoTree(root);
    EXPECT_NE(ReadWholeFile(out).find("DEZOR_REGISTRY=" + (root / "registry.ini").string() + "\n"),
              std::string::npos)
        << ReadWholeFile(out);
}

TEST(DatakitCommand, WrapsOneFile)
{
    TestEnv env;
    const std::string data = "track data\x01\x02\xFF";
    WriteWholeFile(env.Path("in.bin"), data);
    const std::string command = Quote(DATAKIT_BINARY) + " dkpr ";
    ASSERT_EQ(RunCommand(command + Quote(env.Path("in.bin")) + " " + Quote(env.Path("plain.dkp")) +
                         " > /dev/null"),
              0);
    ASSERT_EQ(RunCommand(command + "--gzip " + Quote(env.Path("in.bin")) + " " +
                         Quote(env.Path("packed.dkp")) + " > /dev/null"),
              0);
    EXPECT_EQ(BytesOf(ReadWholeFile(env.Path("plain.dkp"))), datakit::DkprWrap(BytesOf(data)));
    EXPECT_EQ(Gunzip(BytesOf(ReadWholeFile(env.Path("packed.dkp")))),
              datakit::DkprWrap(BytesOf(data)));
}

TEST(DatakitCommand, ExitStatus)
{
    TestEnv env;
    struct Case
    {
        const char* arguments;
        int status;
    };
    const Case cases[] = {
        {"help", 0},
        {"", 2},
        {"bogus", 2},
        {"install", 2},
        {"install a b", 2},
        {"dkpr in", 2},
        {"dkpr --gzip in", 2},
        {"dkpr --fast in out", 2},
        {"dkpr missing-input out", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(RunCommand("cd " + Quote(env.Root()) + " && " + Quote(DATAKIT_BINARY) + " " +
                             c.arguments + " > /dev/null 2>&1"),
                  c.status);
    }
    EXPECT_FALSE(FileExists(env.Path("out")));
}

// Every picture of the race display is where the game asks for it, an 8-bit BMP the texture
// loader takes, at least as large as the rectangles cut from it, and not all transparent
// (entry 0).
TEST_F(RaceDisplayFiles, EveryPictureIsAnEightBitBmpLargeEnoughForItsSources)
{
    for (const OsdPicture& picture : OsdPictures())
    {
        SCOPED_TRACE(picture.path);
        const Bmp bmp = ReadBmp(Read(picture.path));
        ASSERT_EQ(bmp.error, "");
        EXPECT_GE(bmp.width, picture.width);
        EXPECT_GE(bmp.height, picture.height);
        EXPECT_NE(std::count(bmp.pixels.begin(), bmp.pixels.end(), 0), std::ssize(bmp.pixels))
            << "nothing drawn";
    }
}

// The Modern cluster's textures have the sizes the game's rectangles assume, and every piece
// is drawn within its source rectangle: the backplate and strip dark, the rev segments light
// (the game tints them), the two unit labels different.
TEST_F(RaceDisplayFiles, EachModernPieceIsDrawnInItsSourceRectangle)
{
    for (const ModernTexture& texture : kModernTextures)
    {
        SCOPED_TRACE(texture.size);
        const Bmp bmp = ReadBmp(Read(std::string("images/osdnew/revs/") + texture.size + ".bmp"));
        ASSERT_EQ(bmp.error, "");
        EXPECT_EQ(bmp.width, texture.width);
        EXPECT_EQ(bmp.height, texture.height);
        std::vector<uint8_t> labels[2];
        for (int k = 0; k < 19; ++k)
        {
            SCOPED_TRACE("pair " + std::to_string(k));
            const auto [x0, y0, w, h] = texture.src[k];
            ASSERT_TRUE(x0 >= 0 && y0 >= 0 && x0 + w <= bmp.width && y0 + h <= bmp.height);
            int drawn = 0, darkest = 255, lightest = 0;
            double sum = 0;
            for (int y = y0; y < y0 + h; ++y)
                for (int x = x0; x < x0 + w; ++x)
                {
                    const uint8_t index = bmp.At(x, y);
                    if (k == 2 || k == 3)
                        labels[k - 2].push_back(index);
                    if (index == 0)
                        continue;
                    const auto& c = bmp.colours[index];
                    const int grey = std::min({c[0], c[1], c[2]});
                    ++drawn, sum += grey;
                    darkest = std::min(darkest, grey), lightest = std::max(lightest, grey);
                }
            EXPECT_GT(drawn, 0) << "nothing drawn";
            if (k < 2)
            {
                EXPECT_GT(drawn, w * h * 9 / 10) << "the panel has holes";
                EXPECT_LT(sum / std::max(drawn, 1), 80.0) << "the panel is not dark";
            }
            if (k >= 4)
            {
                EXPECT_GE(darkest, 160) << "a segment is not light";
            }
        }
        EXPECT_NE(labels[0], labels[1]) << "the two unit labels look the same";
        // A piece drawn off its rectangle leaves pixels outside them all.
        int stray = 0;
        for (int y = 0; y < bmp.height; ++y)
            for (int x = 0; x < bmp.width; ++x)
                if (bmp.At(x, y) != 0 &&
                    std::none_of(std::begin(texture.src), std::end(texture.src),
                                 [&](const int* r) {
                                     return x >= r[0] && x < r[0] + r[2] && y >= r[1] &&
                                            y < r[1] + r[3];
                                 }))
                    ++stray;
        EXPECT_EQ(stray, 0) << "pixels drawn outside the source rectangles";
    }
}

// Each Classic panel has its pieces drawn, the drum's numerals are all different, and the
// needle is light.
TEST_F(RaceDisplayFiles, TheClassicPanelsAndWheelAreDrawn)
{
    for (const ClassicPanels& panels : kClassicPanels)
        for (int piece = 0; piece < 4; ++piece)
        {
            const char letter = "abcc"[piece];
            SCOPED_TRACE(std::string(panels.size) + letter + " piece " + std::to_string(piece));
            const Bmp bmp = ReadBmp(
                Read(std::string("images/osdnew/revs/classic/") + panels.size + letter + ".bmp"));
            ASSERT_EQ(bmp.error, "");
            const auto [x0, y0, w, h] = panels.src[piece];
            ASSERT_TRUE(x0 + w <= bmp.width && y0 + h <= bmp.height);
            int drawn = 0;
            for (int y = y0; y < y0 + h; ++y)
                for (int x = x0; x < x0 + w; ++x)
                    drawn += bmp.At(x, y) != 0;
            EXPECT_GT(drawn, w * h / 4);
        }
    for (const char* folder : {"low", "High"})
    {
        SCOPED_TRACE(folder);
        std::set<std::vector<uint8_t>> numerals;
        const int count = std::string(folder) == "low" ? 21 : 15;
        for (int k = 1; k <= count; ++k)
        {
            const Bmp bmp =
                ReadBmp(Read(std::string("images/osdnew/") + folder + "/classic/clswhl" +
                             (k < 10 ? "0" : "") + std::to_string(k) + ".bmp"));
            ASSERT_EQ(bmp.error, "") << k;
            numerals.insert(bmp.pixels);
        }
        EXPECT_EQ(numerals.size(), static_cast<size_t>(count)) << "numerals alike";
        const Bmp needle =
            ReadBmp(Read(std::string("images/osdnew/") + folder + "/classic/needle.bmp"));
        ASSERT_EQ(needle.error, "");
        for (uint8_t index : needle.pixels)
            if (index != 0)
            {
                EXPECT_GE(std::min({needle.colours[index][0], needle.colours[index][1],
                                    needle.colours[index][2]}),
                          160);
            }
    }
}

// The co-driver's sheet: eight tiles of 64 x 64 at the places the game's icon slots take them,
// each a different picture clear of its tile's edges, and none the same mirrored (the game
// mirrors them for the other direction).
TEST_F(RaceDisplayFiles, TheArrowSheetHoldsEightDistinctOneSidedArrows)
{
    const Bmp sheet = ReadBmp(Read("images/osdnew/arrws.bmp"));
    ASSERT_EQ(sheet.error, "");
    ASSERT_GE(sheet.width, 256);
    ASSERT_GE(sheet.height, 128);
    std::set<std::vector<uint8_t>> tiles;
    for (const auto& [tx, ty] :
         {std::pair{192, 64}, {128, 64}, {64, 64}, {0, 64}, {192, 0}, {128, 0}, {64, 0}, {0, 0}})
    {
        SCOPED_TRACE(std::to_string(tx) + "," + std::to_string(ty));
        std::vector<uint8_t> tile, mirrored;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
            {
                tile.push_back(sheet.At(tx + x, ty + y));
                mirrored.push_back(sheet.At(tx + 63 - x, ty + y));
                if (x == 0 || y == 0 || x == 63 || y == 63)
                {
                    EXPECT_EQ(tile.back(), 0) << "drawn at the edge, " << x << "," << y;
                }
            }
        EXPECT_GT(64 * 64 - std::count(tile.begin(), tile.end(), 0), 200) << "hardly drawn";
        EXPECT_NE(tile, mirrored);
        tiles.insert(tile);
    }
    EXPECT_EQ(tiles.size(), 8u) << "tiles alike";
}

// The display's fonts: every size folder the game reads from has them, each a font file with
// the characters the display prints in it, growing with the screen.
TEST_F(RaceDisplayFiles, TheDisplayFontsHoldTheirCharacters)
{
    struct Font
    {
        const char* name;
        bool at800;
        std::string characters;
    };
    const Font fonts[] = {{"option.fon", true, "0123456789ABCZ"},
                          {"placenum.fon", false, "0123456789"},
                          {"numbers.fon", false, "0123456789NR"},
                          {"classic.fon", false, "0123456789NR"}};
    for (const Font& font : fonts)
    {
        uint32_t lastHeight = 0;
        for (const char* size : {"320x240", "512x384", "640x480", "800x600"})
        {
            if (!font.at800 && std::string(size) == "800x600")
                continue;
            SCOPED_TRACE(std::string(size) + "/" + font.name);
            const std::string f = Read(std::string("fonts/") + size + "/" + font.name);
            // The image, its pixels at byte 1,078, then the font's header and glyph table.
            ASSERT_GT(f.size(), 1078u);
            const auto u32 = [&](size_t at)
            {
                uint32_t v;
                std::memcpy(&v, f.data() + at, 4);
                return v;
            };
            ASSERT_EQ(u32(10), 1078u);
            const size_t header = 1078 + ((u32(18) + 3) & ~3u) * u32(22);
            ASSERT_LT(header + 24, f.size());
            EXPECT_EQ(f[header], 3);
            const size_t glyphs = static_cast<uint8_t>(f[header + 1]);
            ASSERT_EQ(f.size(), header + 24 + glyphs * 16);
            std::set<char> codes;
            for (size_t g = 0; g < glyphs; ++g)
                codes.insert(f[header + 24 + g * 16]);
            for (char ch : font.characters)
                EXPECT_TRUE(codes.count(ch)) << "no '" << ch << "'";
            const uint32_t height = u32(header + 4);
            EXPECT_GE(height, lastHeight) << "smaller than the smaller screen's";
            lastHeight = height;
        }
        EXPECT_GE(lastHeight, 16u) << font.name << " not scaled up for the large screens";
    }
}

namespace
{

// The checks of what a player meets first.
class FirstScreenFiles : public ::testing::Test
{
protected:
    static std::string Path(const std::string& underRoot)
    {
        return SharedDemo().Path("demo/" + underRoot);
    }
};

} // namespace

// The legal picture is a title and notice, not a placeholder: in each language a 640x480
// picture whose lit rows form the title, its subtitle and the notice's lines (at least six
// bands of text), every one inside the picture's side margins, and each language's words its
// own.
TEST_F(FirstScreenFiles, TheLegalPictureIsATitleAndANoticeInEachLanguage)
{
    std::set<std::vector<uint8_t>> seen;
    for (const char* language : datakit::kLanguageDirectories)
    {
        SCOPED_TRACE(language);
        const Bmp bmp =
            ReadBmp(ReadDataFile(Path(std::string("c/Dezor/ini/") + language + "/legal.bmp")));
        ASSERT_EQ(bmp.error, "");
        ASSERT_EQ(bmp.width, 640);
        ASSERT_EQ(bmp.height, 480);
        // Text is drawn in the bright greys; the backdrop stays well below them.
        const auto lit = [&](int x, int y) { return bmp.At(x, y) >= 180; };
        int bands = 0;
        bool inBand = false;
        int left = bmp.width, right = -1;
        for (int y = 0; y < bmp.height; ++y)
        {
            // A rule across the whole width is no text.
            bool wholeRow = true;
            for (int x = 0; x < bmp.width && wholeRow; ++x)
                wholeRow = lit(x, y);
            bool rowLit = false;
            for (int x = 0; x < bmp.width && !wholeRow; ++x)
                if (lit(x, y))
                {
                    rowLit = true;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            bands += rowLit && !inBand;
            inBand = rowLit;
        }
        EXPECT_GE(bands, 6) << "title, subtitle and the notice's lines";
        EXPECT_GE(left, 16) << "text past the left edge";
        EXPECT_LT(right, bmp.width - 16) << "text past the right edge";
        EXPECT_TRUE(seen.insert(bmp.pixels).second) << "the same picture as another language";
    }
}

// The menu music is a minute's listening, not a short figure going round: 16-bit mono, at
// least a minute long, with no stretch of up to half its length repeating at once (a loop of
// a few seconds would match itself one period on), a beat (the start of each half-second beat
// louder than its middle, in most beats), and quiet at both ends so that the loop joins cleanly.
TEST_F(FirstScreenFiles, TheMenuMusicLastsAMinuteAndChangesOverIt)
{
    const std::string f = ReadWholeFile(Path("disc/music/new_fe/sounds/music/frontend.wav"));
    ASSERT_GE(f.size(), 44u);
    const auto u16 = [&](size_t at)
    { return static_cast<uint32_t>(uint8_t(f[at]) | uint8_t(f[at + 1]) << 8); };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    ASSERT_EQ(f.substr(0, 4), "RIFF");
    ASSERT_EQ(u16(22), 1u) << "channels";
    ASSERT_EQ(u16(34), 16u) << "bits";
    const uint32_t rate = u32(24);
    const uint32_t bytes = u32(40);
    ASSERT_LE(size_t{44} + bytes, f.size());
    std::vector<int> s(bytes / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(u16(44 + 2 * i));
    ASSERT_GE(s.size(), size_t{60} * rate) << "under a minute";

    double level = 0;
    for (int v : s)
        level += std::abs(v);
    level /= static_cast<double>(s.size());
    ASSERT_GT(level, 500.0) << "all but silent";
    // Lags of whole beats up to half the length; every 5th sample is enough to tell.
    const size_t beat = rate / 2;
    for (size_t lag = beat; lag <= s.size() / 2; lag += beat)
    {
        double differ = 0;
        size_t n = 0;
        for (size_t i = 0; i + lag < s.size(); i += 5, ++n)
            differ += std::abs(s[i] - s[i + lag]);
        EXPECT_GT(differ / static_cast<double>(n), 0.3 * level)
            << "repeats itself " << lag / beat << " beats on";
    }

    size_t beats = 0, accented = 0;
    for (size_t start = 0; start + beat <= s.size(); start += beat, ++beats)
    {
        double head = 0, middle = 0;
        for (size_t i = 0; i < beat / 8; ++i)
        {
            head += std::abs(s[start + i]);
            middle += std::abs(s[start + beat / 2 - beat / 16 + i]);
        }
        accented += head > middle;
    }
    EXPECT_GT(accented, beats * 3 / 4) << "no beat";
    EXPECT_LT(std::abs(s.front()), 64);
    EXPECT_LT(std::abs(s.back()), 64);
}
