// The front end's pictures, palettes, mode objects and samples as the demo installation lays them
// down: what the menus' loaders, the sprite blits' see-through key, the 8-bit displays' shared
// palette and a listener telling samples apart by pitch need of each file.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/demo_install.h"
#include "tests/support/test_env.h"
#include "tools/datakit/frontend_art.h"
#include "tools/datakit/frontend_backdrop.h"
#include "tools/datakit/frontend_sounds.h"
#include "tools/datakit/install.h"

namespace fs = std::filesystem;

namespace
{

// Little-endian fields; callers check the size first.
uint32_t U16(const std::string& b, size_t at)
{
    return static_cast<uint8_t>(b[at]) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1]))
                                             << 8;
}

uint32_t U32(const std::string& b, size_t at)
{
    return U16(b, at) | U16(b, at + 2) << 16;
}

int32_t I32(const std::string& b, size_t at)
{
    return static_cast<int32_t>(U32(b, at));
}

struct Rgb
{
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
    int Brightness() const { return r + g + b; }
};

struct Bmp
{
    int width = 0;
    int height = 0;
    std::vector<Rgb> colours;
    std::vector<uint8_t> pixels; // top row first

    uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// An uncompressed 8-bit BMP with a full 256-colour table, rows bottom up; "" or what is wrong.
std::string ParseBmp(const std::string& f, Bmp& out)
{
    if (f.size() < 54 || f.compare(0, 2, "BM") != 0)
        return "no BMP headers";
    if (U32(f, 2) != f.size())
        return "the file size field is " + std::to_string(U32(f, 2));
    const int32_t width = I32(f, 18), height = I32(f, 22);
    if (U32(f, 14) != 40 || U16(f, 26) != 1)
        return "not a 40-byte information header of one plane";
    if (U16(f, 28) != 8 || U32(f, 30) != 0)
        return "not 8 bits a pixel uncompressed";
    if (width <= 0 || height <= 0)
        return "a size of " + std::to_string(width) + "x" + std::to_string(height);
    const uint32_t colours = U32(f, 46) == 0 ? 256 : U32(f, 46);
    if (colours != 256 || U32(f, 10) != 54 + 4 * 256)
        return "not a full colour table before the pixels";
    const size_t stride = (static_cast<size_t>(width) + 3) & ~size_t{3};
    if (f.size() != 54 + 4 * 256 + stride * static_cast<size_t>(height))
        return "the pixel rows do not fill the file";
    out.width = width;
    out.height = height;
    out.colours.clear();
    for (size_t i = 0; i < 256; ++i)
        out.colours.push_back({static_cast<uint8_t>(f[54 + 4 * i + 2]),
                               static_cast<uint8_t>(f[54 + 4 * i + 1]),
                               static_cast<uint8_t>(f[54 + 4 * i])});
    out.pixels.clear();
    for (int y = height - 1; y >= 0; --y)
    {
        const size_t row = 54 + 4 * 256 + stride * static_cast<size_t>(y);
        out.pixels.insert(out.pixels.end(), f.begin() + static_cast<ptrdiff_t>(row),
                          f.begin() + static_cast<ptrdiff_t>(row + width));
    }
    return "";
}

// A RIFF "PAL " file of 256 entries; "" or what is wrong.
std::string ParsePalette(const std::string& f, std::vector<Rgb>& out)
{
    if (f.size() != 1048)
        return "a palette of " + std::to_string(f.size()) + " bytes";
    if (f.compare(0, 4, "RIFF") != 0 || U32(f, 4) != 1040 || f.compare(8, 8, "PAL data") != 0 ||
        U32(f, 16) != 1028 || U16(f, 20) != 0x300 || U16(f, 22) != 256)
        return "not a RIFF palette of 256 entries";
    out.clear();
    for (size_t i = 0; i < 256; ++i)
        out.push_back({static_cast<uint8_t>(f[24 + 4 * i]), static_cast<uint8_t>(f[25 + 4 * i]),
                       static_cast<uint8_t>(f[26 + 4 * i])});
    return "";
}

// A 22,050 Hz 16-bit mono PCM file with the plain 44-byte header; "" or what is wrong.
std::string ParseWave(const std::string& f, std::vector<int16_t>& out)
{
    if (f.size() < 44 || f.compare(0, 4, "RIFF") != 0 || f.compare(8, 8, "WAVEfmt ") != 0 ||
        f.compare(36, 4, "data") != 0)
        return "no WAVE headers";
    if (U32(f, 4) != f.size() - 8 || U32(f, 40) != f.size() - 44 || f.size() % 2 != 0)
        return "sizes that do not match the file";
    if (U32(f, 16) != 16 || U16(f, 20) != 1)
        return "not PCM";
    if (U16(f, 22) != 1 || U32(f, 24) != 22050 || U16(f, 34) != 16 || U32(f, 28) != 44100 ||
        U16(f, 32) != 2)
        return "not 22,050 Hz 16-bit mono";
    out.clear();
    for (size_t at = 44; at + 1 < f.size(); at += 2)
        out.push_back(static_cast<int16_t>(U16(f, at)));
    return "";
}

// The pitch of a tone between two sample positions, from the span of its zero crossings.
double Pitch(const std::vector<int16_t>& s, size_t begin, size_t end, double rate)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = begin; i + 1 < end; ++i)
        if ((s[i] < 0) != (s[i + 1] < 0) && s[i] != s[i + 1])
        {
            const double at = i + static_cast<double>(s[i]) / (s[i] - s[i + 1]);
            first = first < 0 ? at : first;
            last = at;
            ++crossings;
        }
    return crossings < 3 ? 0 : (crossings - 1) / 2.0 / ((last - first) / rate);
}

constexpr const char* kCentreIcons[] = {"GLOBE_CH", "GLOBE_TI", "CONE",    "SPANNER",
                                        "DISK",     "quit",     "G_GLOBE", "G_CONE",
                                        "G_SPAN",   "G_DISK",   "G_quit"};
constexpr const char* kFlagFrames[] = {"FLAG/UK/UK/UK",           "FLAG/CORSICA/COR/COR",
                                       "FLAG/INDONESIA/IND/IND",  "FLAG/SWEDEN/SWE/SWED",
                                       "FLAG/NEWZEAL/NZEAL/NEWZ", "FLAG/GREECE/GRE/GRE",
                                       "FLAG/AUS/AUS/AUS",        "FLAG/SUPER/SUPE_",
                                       "FLAG/SECRET/SEC_",        "FLAG/CHEQ/CHEQ_"};
// In the order of the flags above.
constexpr const char* kFlagPalettes[] = {"FUK",  "FCOR", "FIND", "FSWE",  "FNEW",
                                         "FGRE", "FAUS", "FSUP", "FSCRT", "FCHE"};

std::string FlagFrame(size_t flag, int frame)
{
    char number[8];
    std::snprintf(number, sizeof number, "%03d", frame);
    // The game asks for these under "IMAGES\\" and finds the one pictures folder.
    return std::string("images/") + kFlagFrames[flag] + number + ".bmp";
}

std::string ModePicture(const std::string& language, int item)
{
    return "images/MAINOPTS/" + language + "/ANIM/" + language + std::to_string(item) + ".bmp";
}

// One installation for every test here, only read: a copy of the test run's, which is what
// datakit::InstallDemoForTests writes (tests/support/demo_install.h).
class FrontEndArt : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        env_ = std::make_unique<TestEnv>();
        InstallDemoCopy(env_->Path("demo"));
    }
    static void TearDownTestSuite() { env_.reset(); }

    static fs::path PathOf(const std::string& relative)
    {
        return fs::path(env_->Path("demo/disc/new_fe")) / relative;
    }

    static Bmp Picture(const std::string& relative)
    {
        Bmp bmp;
        EXPECT_TRUE(fs::is_regular_file(PathOf(relative))) << relative << " is missing";
        EXPECT_EQ(ParseBmp(ReadDataFile(PathOf(relative).string()), bmp), "") << relative;
        return bmp;
    }

    static std::vector<Rgb> Palette(const std::string& relative)
    {
        std::vector<Rgb> entries;
        EXPECT_EQ(ParsePalette(ReadWholeFile(PathOf(relative).string()), entries), "") << relative;
        return entries;
    }

    static std::vector<int16_t> Samples(const fs::path& path)
    {
        std::vector<int16_t> samples;
        EXPECT_EQ(ParseWave(ReadDataFile(path.string()), samples), "") << path;
        return samples;
    }

    // The pictures drawn over the base palette's shared entries alone.
    static std::vector<std::string> PlainPictures()
    {
        std::vector<std::string> names = {
            "images/select/select.bmp",     "images/METAL/OPTION.BMP",
            "images/METAL/NAME.BMP",        "images/METAL/NAMSMALL.BMP",
            "images/LOAD/LOADPAN.BMP",      "images/HISCORE/HIPANEL.BMP",
            "images/LEDS/LIGHTOFF.BMP",     "images/LEDS/LIGONGR.BMP",
            "images/LEDS/LIGHTON.BMP",      "images/LCDPANEL/LCD_LEF.BMP",
            "images/LCDPANEL/LCD_RIG.BMP",  "images/LCDPANEL/LCD_MID.BMP",
            "images/SWITCHES/SWITCHON.BMP", "images/SWITCHES/SWITCHOF.BMP",
            "images/SLIDER/STRIP.BMP",      "images/SLIDER/SLIDEBIT.BMP",
            "images/BUTTON/DONE_IN.BMP",    "images/BUTTON/DONE_OUT.BMP",
            "images/INFOBOX/L_INFO.BMP",    "images/INFOBOX/R_INFO.BMP",
            "images/THUMBS/FRAME.BMP",      "images/PLAYERS/1PLAY.BMP",
            "images/PLAYERS/2PLAY.BMP",     "images/PLAYERS/HOST.BMP",
            "images/PLAYERS/JOIN.BMP",      "images/NET/LOGOS.BMP",
            "images/NET/NETPANEL.BMP"};
        for (const char* language : datakit::kLanguageDirectories)
        {
            names.push_back(std::string("images/MAINOPTS/") + language + "/main_sel.bmp");
            names.push_back(std::string("images/MAINOPTS/") + language + "/main_shd.bmp");
            for (int item = 0; item < 7; ++item)
                names.push_back(ModePicture(language, item));
        }
        for (const char* country : {"UK", "CORSICA", "INDONES", "SWEDEN", "NEWZEA", "AUSTR",
                                    "MONACO", "SSSTAGE", "SECRET"})
            names.push_back(std::string("images/COUNTRY/") + country + ".BMP");
        for (const char* maker : {"ORIBAN", "PELA", "BRANK", "ARLO", "HALD", "KORVA", "TM",
                                  "MIRELA", "SANR", "VERN", "M4R"})
            names.push_back(std::string("images/CARLOGOS/") + maker + ".BMP");
        return names;
    }

    static std::vector<std::string> AllPictures()
    {
        std::vector<std::string> names = PlainPictures();
        for (const char* icon : kCentreIcons)
            names.push_back(std::string("images/CENICON/") + icon + ".BMP");
        for (size_t flag = 0; flag < std::size(kFlagFrames); ++flag)
            for (int frame = 1; frame <= 15; ++frame)
                names.push_back(FlagFrame(flag, frame));
        return names;
    }

    inline static std::unique_ptr<TestEnv> env_;
};

// The game finds its files by names matched without regard to case: two names in one folder
// that differ only in case would hide one of them (it asks for "IMAGES\\MAINOPTS" and
// "images\\select" alike).
TEST_F(FrontEndArt, NoFolderHoldsTwoNamesThatDifferOnlyInCase)
{
    const fs::path root = PathOf("");
    ASSERT_TRUE(fs::is_directory(root));
    std::vector<fs::path> folders = {root};
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_directory())
            folders.push_back(entry.path());
    for (const fs::path& folder : folders)
    {
        std::set<std::string> folded;
        for (const auto& inside : fs::directory_iterator(folder))
        {
            std::string name = inside.path().filename().string();
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            EXPECT_TRUE(folded.insert(name).second)
                << inside.path().lexically_relative(root) << " has a twin in another case";
        }
    }
}

// Sizes the menus draw at: those the game's layout fixes exactly, and the rest near the size
// their panels were placed for.
TEST_F(FrontEndArt, EveryPictureIsAnEightBitBmpOfItsSize)
{
    struct Size
    {
        std::string path;
        int width, height;
        bool exact;
    };
    std::vector<Size> sizes = {
        {"images/select/select.bmp", 256, 256, true},
        {"images/LEDS/LIGHTOFF.BMP", 12, 12, true},
        {"images/LEDS/LIGONGR.BMP", 12, 12, true},
        {"images/LEDS/LIGHTON.BMP", 12, 12, true},
        {"images/LCDPANEL/LCD_LEF.BMP", 14, 28, true},
        {"images/LCDPANEL/LCD_RIG.BMP", 14, 28, true},
        {"images/LCDPANEL/LCD_MID.BMP", 8, 28, true},
        {"images/METAL/OPTION.BMP", 544, 336, false},
        {"images/METAL/NAME.BMP", 320, 48, false},
        // The name entry draws it from (320, 96) at 640x480 and its lines and text box on it.
        {"images/METAL/NAMSMALL.BMP", 288, 190, true},
        {"images/LOAD/LOADPAN.BMP", 480, 40, false},
        {"images/HISCORE/HIPANEL.BMP", 544, 336, false},
        {"images/SWITCHES/SWITCHON.BMP", 28, 20, false},
        {"images/SWITCHES/SWITCHOF.BMP", 28, 20, false},
        {"images/SLIDER/STRIP.BMP", 200, 8, false},
        {"images/SLIDER/SLIDEBIT.BMP", 12, 16, false},
        {"images/BUTTON/DONE_IN.BMP", 32, 20, false},
        {"images/BUTTON/DONE_OUT.BMP", 32, 20, false},
        // Drawn 142 px right of a narrow panel, whose heading starts 331 px right of it at
        // 640x480: the heading's lines keep about 200 px inside it, and the name entry's frame
        // ends before the name box.
        {"images/INFOBOX/L_INFO.BMP", 384, 144, true},
        {"images/INFOBOX/R_INFO.BMP", 384, 144, true},
        {"images/THUMBS/FRAME.BMP", 160, 120, false},
        {"images/PLAYERS/1PLAY.BMP", 128, 96, false},
        {"images/PLAYERS/2PLAY.BMP", 128, 96, false},
        {"images/PLAYERS/HOST.BMP", 128, 96, false},
        {"images/PLAYERS/JOIN.BMP", 128, 96, false},
        {"images/NET/LOGOS.BMP", 256, 64, false},
        {"images/NET/NETPANEL.BMP", 400, 200, false},
    };
    for (const std::string& name : AllPictures())
    {
        if (name.starts_with("images/CENICON/"))
            sizes.push_back({name, 176, 232, true});
        else if (name.ends_with("/main_sel.bmp") || name.ends_with("/main_shd.bmp"))
            sizes.push_back({name, 256, 256, true});
        else if (name.find("/ANIM/") != std::string::npos)
            sizes.push_back({name, 400, 400, true});
        else if (name.starts_with("images/COUNTRY/") || name.starts_with("images/CARLOGOS/") ||
                 name.starts_with("images/FLAG/"))
            sizes.push_back({name, 182, 128, true});
    }
    for (const Size& s : sizes)
    {
        SCOPED_TRACE(s.path);
        const Bmp bmp = Picture(s.path);
        if (bmp.pixels.empty())
            continue;
        if (s.exact)
        {
            EXPECT_EQ(bmp.width, s.width);
            EXPECT_EQ(bmp.height, s.height);
        }
        else
        {
            EXPECT_NEAR(bmp.width, s.width, s.width / 4);
            EXPECT_NEAR(bmp.height, s.height, s.height / 4);
        }
        // Entry 0 is the blits' see-through key; an opaque pixel of pure black would vanish
        // under a 16-bit display's black key too.
        EXPECT_EQ(bmp.colours[0], Rgb{});
        std::set<uint8_t> used(bmp.pixels.begin(), bmp.pixels.end());
        used.erase(0);
        for (uint8_t index : used)
            EXPECT_NE(bmp.colours[index], Rgb{}) << "opaque index " << int{index};
    }
}

TEST_F(FrontEndArt, PalettesShareTheBasePalettesFirstEntries)
{
    const std::vector<Rgb> base = Palette("ini/basepal.pal");
    ASSERT_EQ(base.size(), 256u);
    std::vector<std::string> names = {"palettes/disk.pal", "palettes/LITEONGR.PAL",
                                      "palettes/NET.PAL"};
    for (const char* flag : kFlagPalettes)
        names.push_back(std::string("palettes/flags/") + flag + ".PAL");
    for (const char* icon : {"globe_ch", "globe_ti", "cone", "spanner", "quit"})
    {
        names.push_back(std::string("palettes/") + icon + ".pal");
        names.push_back(std::string("palettes/g_") + icon + ".pal");
    }
    names.push_back("palettes/g_disk.pal");
    for (const char* car : {"ORIBAN", "SALMA", "BRANK", "TORQUAD", "KV220", "MK2", "KORVANSA",
                            "PIKA", "ALTISSIM", "MERIDAN", "TALVEN", "LUMIER", "M4R", "ALCYNA"})
        names.push_back(std::string("palettes/Cars/") + car + ".pal");
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        const std::vector<Rgb> palette = Palette(name);
        ASSERT_EQ(palette.size(), 256u);
        EXPECT_EQ(palette[0], Rgb{});
        EXPECT_TRUE(std::equal(base.begin(), base.begin() + 192, palette.begin()));
    }
}

// On an 8-bit display a plain sprite is shown through whichever palette is applied, so it may
// use only the entries all of them share.
TEST_F(FrontEndArt, PlainPicturesUseOnlyTheSharedEntries)
{
    const std::vector<Rgb> base = Palette("ini/basepal.pal");
    ASSERT_EQ(base.size(), 256u);
    for (const std::string& name : PlainPictures())
    {
        SCOPED_TRACE(name);
        const Bmp bmp = Picture(name);
        if (bmp.pixels.empty())
            continue;
        EXPECT_TRUE(std::equal(base.begin(), base.begin() + 192, bmp.colours.begin()));
        EXPECT_LT(*std::max_element(bmp.pixels.begin(), bmp.pixels.end()), 192);
    }
}

// An 8-bit display shows the backdrop through whichever front-end palette is applied, and the
// pictures with colours of their own replace the entries from 192 on: the backdrop keeps below
// them. The sprites' spare colours sit in base entries the backdrop leaves alone, or the backdrop
// would show them.
TEST_F(FrontEndArt, TheBackdropKeepsToTheSharedEntriesAndLeavesTheSparesUnused)
{
    const Bmp backdrop = Picture("images/backdrop/main.bmp");
    ASSERT_FALSE(backdrop.pixels.empty());
    std::set<uint8_t> used(backdrop.pixels.begin(), backdrop.pixels.end());
    EXPECT_LT(*used.rbegin(), 192);
    for (int spare : datakit::kBaseSpareEntries)
        EXPECT_EQ(used.count(static_cast<uint8_t>(spare)), 0u) << spare;
}

// Pictures with colours of their own: the colour table is the palette the 8-bit display
// applies for them, and the variant icons look different from the plain ones.
TEST_F(FrontEndArt, OwnColourPicturesMatchTheirPalettes)
{
    struct Own
    {
        std::string picture;
        std::vector<std::string> palettes;
        std::string plain; // the plain icon a variant stands in for
    };
    std::vector<Own> cases = {
        {"images/CENICON/GLOBE_CH.BMP", {"palettes/globe_ch.pal"}, ""},
        {"images/CENICON/GLOBE_TI.BMP", {"palettes/globe_ti.pal"}, ""},
        {"images/CENICON/CONE.BMP", {"palettes/cone.pal"}, ""},
        {"images/CENICON/SPANNER.BMP", {"palettes/spanner.pal"}, ""},
        {"images/CENICON/DISK.BMP", {"palettes/disk.pal"}, ""},
        {"images/CENICON/quit.BMP", {"palettes/quit.pal"}, ""},
        {"images/CENICON/G_GLOBE.BMP",
         {"palettes/g_globe_ch.pal", "palettes/g_globe_ti.pal"},
         "images/CENICON/GLOBE_CH.BMP"},
        {"images/CENICON/G_CONE.BMP", {"palettes/g_cone.pal"}, "images/CENICON/CONE.BMP"},
        {"images/CENICON/G_SPAN.BMP", {"palettes/g_spanner.pal"}, "images/CENICON/SPANNER.BMP"},
        {"images/CENICON/G_DISK.BMP", {"palettes/g_disk.pal"}, "images/CENICON/DISK.BMP"},
        {"images/CENICON/G_quit.BMP", {"palettes/g_quit.pal"}, "images/CENICON/quit.BMP"},
    };
    for (size_t flag = 0; flag < std::size(kFlagFrames); ++flag)
        for (int frame = 1; frame <= 15; ++frame)
            cases.push_back({FlagFrame(flag, frame),
                             {std::string("palettes/flags/") + kFlagPalettes[flag] + ".PAL"},
                             ""});
    for (const Own& c : cases)
    {
        SCOPED_TRACE(c.picture);
        const Bmp bmp = Picture(c.picture);
        if (bmp.pixels.empty())
            continue;
        for (const std::string& palette : c.palettes)
            EXPECT_EQ(Palette(palette), bmp.colours) << palette;
        EXPECT_GE(*std::max_element(bmp.pixels.begin(), bmp.pixels.end()), 192)
            << "no colours of its own";
        if (!c.plain.empty())
        {
            EXPECT_FALSE(std::equal(bmp.colours.begin() + 192, bmp.colours.end(),
                                    Picture(c.plain).colours.begin() + 192))
                << "the same colours as " << c.plain;
        }
    }
    // The flags' cloths differ from each other.
    std::set<std::vector<uint8_t>> cloths;
    for (size_t flag = 0; flag < std::size(kFlagFrames); ++flag)
        cloths.insert(Picture(FlagFrame(flag, 1)).pixels);
    EXPECT_EQ(cloths.size(), std::size(kFlagFrames));
}

// Where the blits look through (index 0) and where they must not.
TEST_F(FrontEndArt, SeeThroughOnlyAroundTheShapes)
{
    struct Spot
    {
        std::string picture;
        int x, y;
        bool seeThrough;
    };
    std::vector<Spot> spots = {
        {"images/LEDS/LIGHTON.BMP", 0, 0, true},
        {"images/LEDS/LIGHTON.BMP", 6, 6, false},
        {"images/LEDS/LIGONGR.BMP", 11, 11, true},
        {"images/LEDS/LIGONGR.BMP", 6, 6, false},
        {"images/LEDS/LIGHTOFF.BMP", 0, 11, true},
        {"images/LEDS/LIGHTOFF.BMP", 6, 6, false},
        {"images/LCDPANEL/LCD_LEF.BMP", 0, 0, true},
        {"images/LCDPANEL/LCD_LEF.BMP", 13, 14, false},
        {"images/LCDPANEL/LCD_RIG.BMP", 13, 27, true},
        {"images/LCDPANEL/LCD_RIG.BMP", 0, 14, false},
        {"images/THUMBS/FRAME.BMP", 80, 60, true},
        {"images/THUMBS/FRAME.BMP", 3, 60, false},
        {FlagFrame(0, 1), 181, 0, true},
        {FlagFrame(0, 1), 90, 60, false},
    };
    // The car select draws the turning car over its maker's badge, below the plate along its
    // top: the car stands on the menu's ground, not on a picture of the badge's.
    for (const char* maker : datakit::kCarBadges)
    {
        const std::string name = std::string("images/CARLOGOS/") + maker + ".BMP";
        for (const auto& [x, y] : {std::pair{91, 50}, std::pair{91, 70}, std::pair{40, 90},
                                   std::pair{150, 100}, std::pair{91, 120}, std::pair{0, 127}})
            spots.push_back({name, x, y, true});
        spots.push_back({name, 20, datakit::kBadgePlateHeight / 2, false}); // the emblem
        spots.push_back({name, 120, 3, false});                             // the plate
    }
    for (const char* icon : kCentreIcons)
    {
        const std::string name = std::string("images/CENICON/") + icon + ".BMP";
        const std::pair<int, int> corners[] = {{0, 0}, {175, 0}, {0, 231}, {175, 231}};
        for (const auto& [x, y] : corners)
            spots.push_back({name, x, y, true});
        // Drawn with its centre at the item's point.
        spots.push_back({name, 88, 116, false});
    }
    for (const Spot& s : spots)
    {
        const Bmp bmp = Picture(s.picture);
        ASSERT_TRUE(s.x < bmp.width && s.y < bmp.height) << s.picture;
        EXPECT_EQ(bmp.At(s.x, s.y) == 0, s.seeThrough) << s.picture << " at " << s.x << ", " << s.y;
    }
    // Stretched or laid edge to edge, these are opaque throughout.
    for (const char* solid :
         {"images/select/select.bmp", "images/METAL/OPTION.BMP", "images/METAL/NAME.BMP",
          "images/METAL/NAMSMALL.BMP", "images/LOAD/LOADPAN.BMP", "images/HISCORE/HIPANEL.BMP",
          "images/LCDPANEL/LCD_MID.BMP", "images/NET/NETPANEL.BMP", "images/SLIDER/STRIP.BMP"})
    {
        const Bmp bmp = Picture(solid);
        EXPECT_EQ(std::count(bmp.pixels.begin(), bmp.pixels.end(), 0), 0) << solid;
    }
}

// The menus draw the info frame over the badges and the name's text box: an opaque rim all
// round, and a window whose dark pixels alternate with see-through ones, so what lies under it
// shows and the panel's text keeps a dark ground.
TEST_F(FrontEndArt, InfoFramesAreRimsAroundACheckeredWindow)
{
    for (const char* name : {"images/INFOBOX/L_INFO.BMP", "images/INFOBOX/R_INFO.BMP"})
    {
        SCOPED_TRACE(name);
        const Bmp bmp = Picture(name);
        const int w = 384, h = 144;
        ASSERT_EQ(bmp.width, w);
        ASSERT_EQ(bmp.height, h);
        // Across the middle of each edge, the rim's first pixels are opaque.
        for (int d = 0; d < 4; ++d)
        {
            EXPECT_NE(bmp.At(d, h / 2), 0) << "left, " << d;
            EXPECT_NE(bmp.At(w - 1 - d, h / 2), 0) << "right, " << d;
            EXPECT_NE(bmp.At(w / 2, d), 0) << "top, " << d;
            EXPECT_NE(bmp.At(w / 2, h - 1 - d), 0) << "bottom, " << d;
        }
        for (int y = 16; y < h - 16; ++y)
            for (int x = 16; x < w - 16; ++x)
            {
                const uint8_t at = bmp.At(x, y);
                ASSERT_NE(at == 0, bmp.At(x + 1, y) == 0)
                    << "no checkerboard at " << x << ", " << y;
                ASSERT_NE(at == 0, bmp.At(x, y + 1) == 0)
                    << "no checkerboard at " << x << ", " << y;
                if (at != 0)
                {
                    ASSERT_LT(bmp.colours[at].Brightness(), 3 * 96)
                        << "a light pixel at " << x << ", " << y;
                }
            }
    }
}

// The name entry prints the player's lines from (141, 34) of its small panel at 640x480 in the
// info fonts, and draws its text box over (51..243, 122..150): both sit on grounds darker than
// the plate, the lines' ground dark enough for those fonts' blue and green.
TEST_F(FrontEndArt, TheNamePanelHasDarkGroundsForItsLinesAndTextBox)
{
    const Bmp bmp = Picture("images/METAL/NAMSMALL.BMP");
    ASSERT_EQ(bmp.width, 288);
    ASSERT_EQ(bmp.height, 190);
    const auto brightness = [&](int x0, int y0, int x1, int y1)
    {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                sum += bmp.colours[bmp.At(x, y)].Brightness();
        return sum / ((x1 - x0) * (y1 - y0));
    };
    const double plate = brightness(10, 84, 278, 108);
    const double lines = brightness(139, 32, 276, 70);
    const double box = brightness(49, 120, 245, 152);
    EXPECT_LT(lines, 3 * 60);
    EXPECT_LT(lines * 2, plate);
    EXPECT_LT(box * 1.5, plate);
}

// At rest the car select's info panel starts its text column 180 pixels from the right edge of
// a 640-wide screen: 22 capitals or digits must fit in it. The fonts set their lines 18 pixels
// apart (16-pixel glyphs and the gap their outline stands in).
TEST_F(FrontEndArt, TheInfoFontsFitTheirColumn)
{
    for (const char* name : {"FONTS/GR_INFO.FON", "FONTS/BL_INFO.FON"})
    {
        SCOPED_TRACE(name);
        const std::string f = ReadDataFile(PathOf(name).string());
        ASSERT_GE(f.size(), 1078u);
        const uint32_t width = U32(f, 18), height = U32(f, 22);
        const size_t header = 1078 + static_cast<size_t>((width + 3) & ~3u) * height;
        ASSERT_LE(header + 24, f.size());
        const size_t glyphs = static_cast<uint8_t>(f[header + 1]);
        ASSERT_EQ(f.size(), header + 24 + 16 * glyphs);
        EXPECT_EQ(U32(f, header + 4) + U32(f, header + 16), 18u) << "line pitch";
        const uint32_t gap = U32(f, header + 12);
        uint32_t widest = 0;
        std::set<char> seen;
        for (size_t g = 0; g < glyphs; ++g)
        {
            const size_t at = header + 24 + 16 * g;
            const char code = f[at];
            if (std::isupper(static_cast<unsigned char>(code)) ||
                std::isdigit(static_cast<unsigned char>(code)))
            {
                seen.insert(code);
                widest = std::max(widest, U16(f, at + 6) + gap);
            }
        }
        EXPECT_EQ(seen.size(), 36u);
        EXPECT_LE(22 * widest, 180u);
    }
}

// The front end keeps its fonts' indices: an 8-bit display shows a glyph pixel as the applied
// palette's entry of that index. So the fonts draw only with the entries every front-end
// palette shares, and each shows there about the colour a 16-bit display takes from the font.
TEST_F(FrontEndArt, FontsShowTheirColoursThroughTheSharedEntries)
{
    const std::vector<Rgb> base = Palette("ini/basepal.pal");
    ASSERT_EQ(base.size(), 256u);
    for (const char* font : datakit::kFrontEndFonts)
    {
        const std::string name = std::string("FONTS/") + font + ".FON";
        SCOPED_TRACE(name);
        const std::string f = ReadDataFile(PathOf(name).string());
        ASSERT_GE(f.size(), 1078u);
        ASSERT_EQ(U16(f, 28), 8u);
        const uint32_t width = U32(f, 18), height = U32(f, 22);
        const size_t pixels = static_cast<size_t>((width + 3) & ~3u) * height;
        ASSERT_LE(1078 + pixels, f.size());
        std::set<uint8_t> used(f.begin() + 1078, f.begin() + 1078 + static_cast<ptrdiff_t>(pixels));
        used.erase(0);
        ASSERT_FALSE(used.empty());
        for (const uint8_t index : used)
        {
            ASSERT_LT(index, 192);
            const Rgb own{static_cast<uint8_t>(f[54 + 4 * index + 2]),
                          static_cast<uint8_t>(f[54 + 4 * index + 1]),
                          static_cast<uint8_t>(f[54 + 4 * index])};
            const Rgb shown = base[index];
            EXPECT_LE(std::abs(own.r - shown.r), 64) << "entry " << int{index};
            EXPECT_LE(std::abs(own.g - shown.g), 64) << "entry " << int{index};
            EXPECT_LE(std::abs(own.b - shown.b), 64) << "entry " << int{index};
        }
    }
}

// Relative luminance of a colour (sRGB), and the contrast of two colours from 1 (none) to 21.
double Luminance(const Rgb& c)
{
    const auto linear = [](uint8_t v)
    {
        const double f = v / 255.0;
        return f <= 0.03928 ? f / 12.92 : std::pow((f + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double Contrast(const Rgb& a, const Rgb& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The menus print over the pale sky and snow of the backdrop, the grey metal panels and the info
// frames' checkered windows. Every menu font edges each glyph in a dark outline, so a text reads
// on whatever ground, and its ink stands out from that outline, as an 8-bit display shows it too.
TEST_F(FrontEndArt, FontsEdgeTheirGlyphsInAnOutlineTheInkStandsOutFrom)
{
    const std::vector<Rgb> base = Palette("ini/basepal.pal");
    ASSERT_EQ(base.size(), 256u);
    for (const char* font : datakit::kFrontEndFonts)
    {
        const std::string name = std::string("FONTS/") + font + ".FON";
        SCOPED_TRACE(name);
        const std::string f = ReadDataFile(PathOf(name).string());
        ASSERT_GE(f.size(), 1078u);
        ASSERT_EQ(U16(f, 28), 8u);
        const int width = static_cast<int>(U32(f, 18)), height = static_cast<int>(U32(f, 22));
        const size_t stride = (static_cast<size_t>(width) + 3) & ~size_t{3};
        ASSERT_LE(1078 + stride * static_cast<size_t>(height), f.size());
        const auto at = [&](int x, int y) -> uint8_t
        {
            if (x < 0 || y < 0 || x >= width || y >= height)
                return 0;
            return static_cast<uint8_t>(
                f[1078 + stride * static_cast<size_t>(height - 1 - y) + static_cast<size_t>(x)]);
        };
        const auto colour = [&](uint8_t index)
        {
            return Rgb{static_cast<uint8_t>(f[54 + 4 * index + 2]),
                       static_cast<uint8_t>(f[54 + 4 * index + 1]),
                       static_cast<uint8_t>(f[54 + 4 * index])};
        };
        std::set<uint8_t> used;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (at(x, y) != 0)
                    used.insert(at(x, y));
        ASSERT_EQ(used.size(), 2u) << "an ink and an outline";
        uint8_t ink = *used.begin(), outline = *used.rbegin();
        if (Luminance(colour(ink)) < Luminance(colour(outline)))
            std::swap(ink, outline);
        EXPECT_GE(Contrast(colour(ink), colour(outline)), 4.5);
        EXPECT_GE(Contrast(base[ink], base[outline]), 4.5) << "on an 8-bit display";
        int bare = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (at(x, y) == ink)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            if (at(x + dx, y + dy) == 0)
                                ++bare;
        EXPECT_EQ(bare, 0) << "ink pixels stand against the see-through ground";
    }
}

// The text box's middle is stretched across, so each of its rows is one colour, and the ends
// meet it without a seam.
TEST_F(FrontEndArt, TheTextBoxJoinsItsStretchedMiddle)
{
    const Bmp left = Picture("images/LCDPANEL/LCD_LEF.BMP");
    const Bmp middle = Picture("images/LCDPANEL/LCD_MID.BMP");
    const Bmp right = Picture("images/LCDPANEL/LCD_RIG.BMP");
    ASSERT_TRUE(left.height == middle.height && right.height == middle.height);
    for (int y = 0; y < middle.height; ++y)
    {
        for (int x = 1; x < middle.width; ++x)
            EXPECT_EQ(middle.At(x, y), middle.At(0, y)) << "row " << y;
        EXPECT_EQ(left.At(left.width - 1, y), middle.At(0, y)) << "row " << y;
        EXPECT_EQ(right.At(0, y), middle.At(0, y)) << "row " << y;
    }
}

// Each item's label is lettered inside its own source rectangle, centred in it, and the shadow
// has the same shapes in a darker colour.
TEST_F(FrontEndArt, MainMenuLabelsFillTheirRows)
{
    struct Row
    {
        int y, height;
    };
    const Row rows[] = {{0, 45}, {46, 31}, {78, 35}, {114, 42}, {157, 32}, {190, 28}, {219, 37}};
    std::set<std::vector<uint8_t>> sheets;
    for (int language = 0; language < datakit::kLanguageCount; ++language)
    {
        const std::string dir =
            std::string("images/MAINOPTS/") + datakit::kLanguageDirectories[language] + "/";
        SCOPED_TRACE(dir);
        const Bmp lit = Picture(dir + "main_sel.bmp");
        const Bmp shadow = Picture(dir + "main_shd.bmp");
        if (lit.pixels.empty() || shadow.pixels.empty())
            continue;
        sheets.insert(lit.pixels);
        std::vector<Row> mine(std::begin(rows), std::end(rows));
        // Spanish and Italian move the second and third labels.
        if (language == 3 || language == 4)
        {
            mine[1] = {46, 26};
            mine[2] = {72, 41};
        }
        std::vector<bool> inRow(256, false);
        for (size_t item = 0; item < mine.size(); ++item)
        {
            int top = 256, bottom = -1;
            for (int y = mine[item].y; y < mine[item].y + mine[item].height; ++y)
            {
                inRow[static_cast<size_t>(y)] = true;
                for (int x = 0; x < lit.width; ++x)
                    if (lit.At(x, y) != 0)
                        top = std::min(top, y), bottom = std::max(bottom, y);
            }
            ASSERT_GE(bottom, 0) << "no lettering for item " << item;
            const int above = top - mine[item].y,
                      below = mine[item].y + mine[item].height - 1 - bottom;
            EXPECT_LE(std::abs(above - below), 1) << "item " << item << " is not centred";
        }
        int litBrightness = 0, shadowBrightness = 0;
        for (int y = 0; y < lit.height; ++y)
            for (int x = 0; x < lit.width; ++x)
            {
                const uint8_t a = lit.At(x, y), b = shadow.At(x, y);
                ASSERT_EQ(a == 0, b == 0) << "the shapes differ at " << x << ", " << y;
                if (a == 0)
                    continue;
                ASSERT_TRUE(inRow[static_cast<size_t>(y)]) << "lettering between rows at " << y;
                litBrightness = std::max(litBrightness, lit.colours[a].Brightness());
                shadowBrightness = std::max(shadowBrightness, shadow.colours[b].Brightness());
            }
        EXPECT_LT(shadowBrightness * 3, litBrightness) << "the shadow is not dark";
    }
    EXPECT_EQ(sheets.size(), static_cast<size_t>(datakit::kLanguageCount))
        << "languages share a sheet";
}

// Drawn over the backdrop at (128, 40), under the centre icon, the same in every language. Each
// mode is shown once: by its spinning object above the icon and by the icon, or for quit, which
// has no object, by its door icon alone. The picture draws nothing: an illustration there showed
// a mode a second time (quit's door over its door icon), and a name in it read as the label twice.
TEST_F(FrontEndArt, ModePicturesLeaveTheModeToItsObjectAndIcon)
{
    for (int item = 0; item < 7; ++item)
    {
        std::set<std::vector<uint8_t>> languages;
        for (const char* language : datakit::kLanguageDirectories)
        {
            const std::string name = ModePicture(language, item);
            SCOPED_TRACE(name);
            const Bmp bmp = Picture(name);
            if (bmp.pixels.empty())
                continue;
            languages.insert(bmp.pixels);
            const auto drawn = std::count_if(bmp.pixels.begin(), bmp.pixels.end(),
                                             [](uint8_t p) { return p != 0; });
            EXPECT_EQ(drawn, 0) << "the picture shows the mode a second time";
        }
        EXPECT_EQ(languages.size(), 1u) << "item " << item << " differs by language";
    }
}

// The wave travels on every frame and the last frame leads into the first as any frame leads
// into the next, so the animation loops without a jump.
TEST_F(FrontEndArt, FlagFramesWaveInALoop)
{
    const auto changed = [](const Bmp& a, const Bmp& b)
    {
        size_t n = 0;
        for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
            n += a.pixels[i] != b.pixels[i];
        return n;
    };
    for (size_t flag = 0; flag < std::size(kFlagFrames); ++flag)
    {
        SCOPED_TRACE(kFlagFrames[flag]);
        std::vector<Bmp> frames;
        for (int frame = 1; frame <= 15; ++frame)
            frames.push_back(Picture(FlagFrame(flag, frame)));
        std::set<std::vector<uint8_t>> distinct;
        size_t least = SIZE_MAX, most = 0;
        for (size_t f = 0; f < frames.size(); ++f)
        {
            distinct.insert(frames[f].pixels);
            const size_t step = changed(frames[f], frames[(f + 1) % frames.size()]);
            least = std::min(least, step);
            most = std::max(most, step);
        }
        EXPECT_EQ(distinct.size(), frames.size()) << "frames repeat";
        EXPECT_GT(least, 0u);
        EXPECT_LE(most, 2 * least) << "a step of the loop jumps";
    }
}

// A country's flag is one picture on every screen that shows it: the front end's waving flag
// (set-up panels, stage select), the welcome screen's and the small one of the results screens'
// logo sheet. The small flag is drawn in flat colours, so its colours are the cloth's; each point
// of the larger cloths, shaded by their folds, must be one of those colours where the small flag
// has it.
TEST_F(FrontEndArt, EachCountryShowsOneFlagOnEveryScreen)
{
    // By country as the menus number them: the front end's flag, the welcome set ("" for none).
    struct Country
    {
        int flag;
        const char* welcome;
    };
    const Country countries[] = {{4, "NEW"}, {5, "GRE"}, {2, "MON"}, {6, "AUS"}, {3, "SWE"},
                                 {1, "COR"}, {2, "IND"}, {0, "UK"},  {7, "SUP"}, {8, ""}};
    const fs::path game = env_->Path("demo/disc/game");
    Bmp logos;
    ASSERT_EQ(ParseBmp(ReadDataFile((game / "images/logos2.bmp").string()), logos), "");

    // How far a colour lies from a cloth colour's shades, from its shadow (towards black) to
    // its sheen (towards white).
    const auto offShade = [](const Rgb& p, const Rgb& cloth)
    {
        const auto toSegment = [&p](const double a[3], const double b[3])
        {
            const double q[3] = {double(p.r), double(p.g), double(p.b)};
            double ab = 0, aq = 0;
            for (int i = 0; i < 3; ++i)
            {
                ab += (b[i] - a[i]) * (b[i] - a[i]);
                aq += (q[i] - a[i]) * (b[i] - a[i]);
            }
            const double t = std::clamp(aq / ab, 0.0, 1.0);
            double d = 0;
            for (int i = 0; i < 3; ++i)
                d += std::pow(q[i] - (a[i] + t * (b[i] - a[i])), 2);
            return std::sqrt(d);
        };
        const double black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
        const double c[3] = {double(cloth.r), double(cloth.g), double(cloth.b)};
        return std::min(toSegment(black, c), toSegment(c, white));
    };

    for (int country = 0; country < static_cast<int>(std::size(countries)); ++country)
    {
        SCOPED_TRACE("country " + std::to_string(country));
        // The small flag: 24 x 12 inside a rim, one pixel a point of the cloth.
        const int left = 2 + 26 * (country % 8) + 1, top = 2 + 14 * (country / 8) + 1;
        constexpr int kColumns = 22, kRows = 10;
        std::vector<Rgb> cloths;
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kColumns; ++x)
            {
                const Rgb& c = logos.colours[logos.At(left + x, top + y)];
                if (std::find(cloths.begin(), cloths.end(), c) == cloths.end())
                    cloths.push_back(c);
            }
        ASSERT_GE(cloths.size(), 2u) << "a plain small flag";

        // Where each larger picture's cloth lies (left, top, width, height) before it waves.
        struct Large
        {
            std::string name;
            Bmp bmp;
            double x, y, w, h;
        };
        std::vector<Large> large;
        large.push_back({FlagFrame(static_cast<size_t>(countries[country].flag), 1),
                         Picture(FlagFrame(static_cast<size_t>(countries[country].flag), 1)), 9, 14,
                         168, 92});
        if (*countries[country].welcome != '\0')
        {
            const std::string code = countries[country].welcome;
            Bmp welcome;
            const fs::path file = game / "WELCOME" / code / ("flag_" + code + ".bmp");
            ASSERT_EQ(ParseBmp(ReadDataFile(file.string()), welcome), "") << file;
            large.push_back({file.string(), welcome, 96, 48, 448, 240});
        }
        for (const Large& picture : large)
        {
            // Each pixel of the small flag against the colour most of its area has on the
            // larger cloth. Rows near the top and foot are left out: the wave lifts the cloth
            // off them.
            int agree = 0, points = 0;
            for (int y = 1; y < kRows - 1; ++y)
                for (int x = 0; x < kColumns; ++x)
                {
                    std::vector<int> count(cloths.size());
                    const int x0 = static_cast<int>(picture.x + x * picture.w / kColumns),
                              x1 = static_cast<int>(picture.x + (x + 1) * picture.w / kColumns),
                              y0 = static_cast<int>(picture.y + y * picture.h / kRows),
                              y1 = static_cast<int>(picture.y + (y + 1) * picture.h / kRows);
                    for (int py = y0; py < y1; ++py)
                        for (int px = x0; px < x1; ++px)
                        {
                            const Rgb& p = picture.bmp.colours[picture.bmp.At(px, py)];
                            size_t nearest = 0;
                            for (size_t k = 1; k < cloths.size(); ++k)
                                if (offShade(p, cloths[k]) < offShade(p, cloths[nearest]))
                                    nearest = k;
                            ++count[nearest];
                        }
                    const size_t most = static_cast<size_t>(
                        std::max_element(count.begin(), count.end()) - count.begin());
                    agree += cloths[most] == logos.colours[logos.At(left + x, top + y)];
                    ++points;
                }
            // The wave shifts fine stripes by most of a stripe, so the same design agrees on
            // three quarters of the points or more (most on nine in ten); another design on
            // well under that.
            EXPECT_GE(agree * 100, points * 75)
                << picture.name << ": " << agree << " of " << points << " points agree";
        }
    }
}

// Each sample is one steady tone at its listed pitch, and no two are close enough to be taken
// for each other.
TEST_F(FrontEndArt, SamplesArePureTonesOfDistinctPitches)
{
    const char* const files[] = {"WHEEL.WAV",    "UPDOWN.WAV",   "LEFTRIGH.WAV", "FORWARD.WAV",
                                 "BACKWARD.WAV", "BOXMOVE.WAV",  "CHEAT_E.WAV",  "SECRET_E.WAV",
                                 "CHEAT_F.WAV",  "SECRET_F.WAV", "CHEAT_G.WAV",  "SECRET_G.WAV",
                                 "CHEAT_I.WAV",  "SECRET_I.WAV", "CHEAT_S.WAV",  "SECRET_S.WAV",
                                 "COMPO.WAV",    "CHEATON.WAV",  "CHEATOFF.WAV"};
    std::vector<double> heard;
    for (size_t n = 0; n < std::size(files); ++n)
    {
        SCOPED_TRACE(files[n]);
        const std::vector<int16_t> s = Samples(PathOf(std::string("sounds/") + files[n]));
        const auto loud = [](int16_t v) { return v != 0; };
        const auto first = std::find_if(s.begin(), s.end(), loud);
        const auto last = std::find_if(s.rbegin(), s.rend(), loud);
        ASSERT_NE(first, s.end()) << "silent";
        const size_t begin = static_cast<size_t>(first - s.begin());
        const size_t end = s.size() - static_cast<size_t>(last - s.rbegin());
        const double seconds = (end - begin) / 22050.0;
        EXPECT_GE(seconds, 0.09);
        EXPECT_LE(seconds, 1.05);
        const double pitch = Pitch(s, begin, end, 22050);
        EXPECT_NEAR(pitch, datakit::kMenuSampleHertz[n], datakit::kMenuSampleHertz[n] * 0.01);
        EXPECT_GE(pitch, 300);
        EXPECT_LE(pitch, 3000);
        heard.push_back(pitch);
    }
    for (size_t i = 0; i < heard.size(); ++i)
        for (size_t j = i + 1; j < heard.size(); ++j)
            EXPECT_GE(std::max(heard[i], heard[j]) / std::min(heard[i], heard[j]), 1.08)
                << files[i] << " and " << files[j];
}

// The stage select's thumbnails and their palettes, by the names the game builds for each set:
// a picture per stage under images\thumbs\, a palette per stage under palettes\thumbs\.
struct Thumbnail
{
    std::string picture, palette;
};

std::vector<Thumbnail> Thumbnails()
{
    struct Country
    {
        const char* pictures;
        const char* palettes;
        int stages;
    };
    const Country countries[] = {
        {"NZ/NEWZ", "NZ/BASENZ_", 6}, {"GR/GRE", "GR/FGRE_", 7}, {"MC/MC", "MO/FMON_", 6},
        {"AU/AUS", "AU/FAUS_", 7},    {"SW/SWE", "SW/FSWE_", 6}, {"CO/COR", "CO/FCOR_", 7},
        {"IN/IND", "IN/FIND_", 6},    {"UK/UK", "UK/FUK_", 7},
    };
    std::vector<Thumbnail> all;
    for (const Country& c : countries)
        for (int stage = 1; stage <= c.stages; ++stage)
        {
            char number[16];
            std::snprintf(number, sizeof number, "%03d", stage);
            all.push_back(
                {std::string("images/THUMBS/") + c.pictures + number + ".bmp",
                 std::string("palettes/thumbs/") + c.palettes + std::to_string(stage) + ".pal"});
        }
    const char* supers[] = {"gre007", "aus007", "cor007", "uk007"};
    const char* secrets[] = {"quarry", "mile", "space", "trout"};
    for (int k = 0; k < 4; ++k)
    {
        all.push_back({std::string("images/THUMBS/super/") + supers[k] + ".bmp",
                       "palettes/thumbs/SS/FSS_" + std::to_string(k + 1) + ".pal"});
        all.push_back({std::string("images/THUMBS/secret/") + secrets[k] + ".bmp",
                       "palettes/thumbs/SECRET/FSEC_" + std::to_string(k + 1) + ".pal"});
    }
    return all;
}

// Each is blitted whole, 4 pixels inside the 160x120 frame, and opaque. On an 8-bit display it is
// shown through its own palette with its indices kept: every entry it uses must hold the
// picture's colour there, and the shared entries the backdrop and sprites use must stay as they
// are while it is applied.
TEST_F(FrontEndArt, ThumbnailsFillTheirFramesInTheirOwnPalettes)
{
    const std::vector<Rgb> base = Palette("ini/basepal.pal");
    ASSERT_EQ(base.size(), 256u);
    const std::vector<Thumbnail> thumbnails = Thumbnails();
    ASSERT_EQ(thumbnails.size(), 60u);
    for (const Thumbnail& t : thumbnails)
    {
        SCOPED_TRACE(t.picture);
        const Bmp bmp = Picture(t.picture);
        const std::vector<Rgb> palette = Palette(t.palette);
        if (bmp.pixels.empty() || palette.size() != 256)
            continue;
        EXPECT_EQ(bmp.width, 152);
        EXPECT_EQ(bmp.height, 112);
        const std::set<uint8_t> used(bmp.pixels.begin(), bmp.pixels.end());
        EXPECT_EQ(used.count(0), 0u) << "a see-through pixel";
        for (const uint8_t index : used)
        {
            EXPECT_NE(bmp.colours[index], Rgb{}) << "black, the 16-bit key, at " << int{index};
            EXPECT_EQ(palette[index], bmp.colours[index]) << t.palette << " entry " << int{index};
        }
        EXPECT_GE(*used.rbegin(), 192) << "no colours of its own";
        EXPECT_TRUE(std::equal(base.begin(), base.begin() + 192, palette.begin())) << t.palette;
    }
}

// Each stage's picture is its own: two stages that differ only in the label in the corner, or in
// the colour table, would look alike.
TEST_F(FrontEndArt, ThumbnailsDifferFromStageToStage)
{
    std::vector<Thumbnail> stages = Thumbnails();
    // The super special set shows the countries' seventh stages again.
    std::erase_if(stages,
                  [](const Thumbnail& t) { return t.picture.starts_with("images/THUMBS/super/"); });
    ASSERT_EQ(stages.size(), 56u);
    std::vector<Bmp> pictures;
    for (const Thumbnail& t : stages)
        pictures.push_back(Picture(t.picture));
    for (size_t a = 0; a < pictures.size(); ++a)
        for (size_t b = a + 1; b < pictures.size(); ++b)
        {
            if (pictures[a].pixels.size() != 152 * 112 || pictures[b].pixels.size() != 152 * 112)
                continue;
            // Below the label's corner, what fraction of the pixels look different.
            size_t differ = 0, compared = 0;
            for (int y = 24; y < 112; ++y)
                for (int x = 0; x < 152; ++x, ++compared)
                    differ += pictures[a].colours[pictures[a].At(x, y)] !=
                              pictures[b].colours[pictures[b].At(x, y)];
            EXPECT_GT(differ * 5, compared) << stages[a].picture << " and " << stages[b].picture;
        }
}

// What the main menu's loader makes of an object file: the first object is an actor under the
// caller's (the loader places and spins that), a shape centred on it, and textures the file
// carries itself. The menu shows it 20 units in front of a camera of projection scale 4, where
// a unit is about 32 px at 640 wide: about 3 units across look as large as a centre icon. The
// reader shares levels and textures between files by name, so no two files may share one.
TEST_F(FrontEndArt, ModeObjectsAreSpinningActorsAsLargeAsTheIcons)
{
    const std::vector<Rgb> base = Palette("ini/basepal.pal");
    ASSERT_EQ(base.size(), 256u);
    std::set<std::string> names;
    std::vector<std::string> images[2];
    for (const char* prefix : {"", "g_"})
        for (const char* object : {"Champ", "Dezor", "Time", "RSchool", "Options", "Load"})
        {
            const std::string path = std::string("OBJECTS/MAINMENU/") + prefix + object + ".C3D";
            SCOPED_TRACE(path);
            const std::string f = ReadDataFile(PathOf(path).string());
            ASSERT_GE(f.size(), 32u);
            ASSERT_EQ(f.substr(0, 4), "DK3D");
            EXPECT_EQ(U32(f, 4), 100u);
            const uint32_t objects = U16(f, 12), shapes = U16(f, 14), textures = U16(f, 16);
            ASSERT_GE(objects, 1u);
            ASSERT_GE(shapes, 1u);

            size_t at = U32(f, 28);
            std::string texturesHere;
            for (uint32_t t = 0; t < textures; ++t)
            {
                ASSERT_LE(at + 16, f.size());
                const std::string name = f.substr(at, 12).c_str();
                EXPECT_TRUE(names.insert("texture " + name).second) << name << " again";
                const size_t length = U32(f, at + 12);
                ASSERT_LE(at + 16 + length, f.size());
                Bmp bmp;
                ASSERT_EQ(ParseBmp(f.substr(at + 16, length), bmp), "") << name;
                EXPECT_TRUE((bmp.width & (bmp.width - 1)) == 0 &&
                            (bmp.height & (bmp.height - 1)) == 0)
                    << name << " is " << bmp.width << "x" << bmp.height;
                // Textures keep their indices on an 8-bit display, and 0 is the key colour.
                EXPECT_TRUE(std::equal(base.begin(), base.begin() + 192, bmp.colours.begin()));
                EXPECT_EQ(std::count(bmp.pixels.begin(), bmp.pixels.end(), 0), 0) << name;
                EXPECT_LT(*std::max_element(bmp.pixels.begin(), bmp.pixels.end()), 192) << name;
                texturesHere += f.substr(at + 16, length);
                at += 16 + length;
            }
            images[prefix[0] == 'g' ? 1 : 0].push_back(texturesHere);

            at = U32(f, 24);
            double low[3] = {1e9, 1e9, 1e9}, high[3] = {-1e9, -1e9, -1e9};
            for (uint32_t s = 0; s < shapes; ++s)
            {
                ASSERT_LE(at + 48, f.size());
                const std::string name = f.substr(at, 12).c_str();
                EXPECT_TRUE(names.insert("shape " + name).second) << name << " again";
                const size_t length = U32(f, at + 12), vertices = U16(f, at + 16),
                             faces = U16(f, at + 18);
                ASSERT_EQ(length, 48 + 32 * vertices + 24 * faces);
                ASSERT_LE(at + length, f.size());
                for (size_t v = 0; v < vertices; ++v)
                    for (int k = 0; k < 3; ++k)
                    {
                        const double c = I32(f, at + 48 + 32 * v + 4 * k) / 65536.0;
                        low[k] = std::min(low[k], c);
                        high[k] = std::max(high[k], c);
                    }
                for (size_t face = 0; face < faces; ++face)
                {
                    const int16_t texture =
                        static_cast<int16_t>(U16(f, at + 48 + 32 * vertices + 24 * face + 8));
                    EXPECT_TRUE(texture >= 0 && texture < static_cast<int>(textures))
                        << "an untextured face takes the loader's fixed colour";
                }
                at += length;
            }
            const double across = std::max(high[0] - low[0], high[2] - low[2]);
            EXPECT_GE(across, 2.4);
            EXPECT_LE(across, 3.3);
            EXPECT_LE(high[1] - low[1], 3.3);
            // Spun about its own vertical axis, it stays in place.
            EXPECT_LE(std::abs(high[0] + low[0]) / 2, 0.05);
            EXPECT_LE(std::abs(high[2] + low[2]) / 2, 0.05);

            at = U32(f, 20);
            ASSERT_LE(at + 82, f.size());
            EXPECT_EQ(static_cast<int16_t>(U16(f, at + 4)), -1) << "not an actor";
            ASSERT_GE(f[at + 76], 1) << "no detail level";
            EXPECT_LT(U16(f, at + 80), shapes);
        }
    for (size_t k = 0; k < images[0].size(); ++k)
        EXPECT_NE(images[0][k], images[1][k]) << "a variant in the same colours";
}

// The lowest and highest y of an object file's vertices, in units; {0, 0} when unreadable.
std::pair<double, double> ObjectHeight(const std::string& f)
{
    if (f.size() < 32 || f.substr(0, 4) != "DK3D")
        return {0, 0};
    double low = 1e9, high = -1e9;
    size_t at = U32(f, 24);
    for (uint32_t s = 0; s < U16(f, 14); ++s)
    {
        if (at + 48 > f.size())
            return {0, 0};
        const size_t length = U32(f, at + 12), vertices = U16(f, at + 16);
        if (48 + 32 * vertices > length || at + length > f.size())
            return {0, 0};
        for (size_t v = 0; v < vertices; ++v)
        {
            const double y = I32(f, at + 48 + 32 * v + 4) / 65536.0;
            low = std::min(low, y);
            high = std::max(high, y);
        }
        at += length;
    }
    return {low, high};
}

// Each mode shows its picture once. The menu places a mode's object 0.3 units right of the
// screen's centre and 0.075 up, where the centre icon is drawn with its middle, at about 32 px a
// unit on a 640x480 screen: the object stands above every icon's drawing rather than on it, and
// the mode's picture (at (128, 40)) leaves clear the place the object spins in.
TEST_F(FrontEndArt, ModeObjectsStandAboveTheCentreIconWhereThePictureLeavesThemRoom)
{
    constexpr double kUnit = 32;
    int iconTop = 480;
    for (const datakit::CentreIcon& icon : datakit::kCentreIcons)
    {
        const Bmp bmp = Picture(std::string("images/CENICON/") + icon.file);
        for (int y = 0; y < bmp.height && y < iconTop - (240 - bmp.height / 2); ++y)
            for (int x = 0; x < bmp.width; ++x)
                if (bmp.At(x, y) != 0)
                {
                    iconTop = 240 - bmp.height / 2 + y;
                    break;
                }
    }
    ASSERT_LT(iconTop, 240) << "no icon drawn";
    const char* objects[] = {"Champ", "Dezor", "Time", "RSchool", "Options", "Load"};
    for (int item = 0; item < 6; ++item)
        for (const char* prefix : {"", "g_"})
        {
            const std::string path =
                std::string("OBJECTS/MAINMENU/") + prefix + objects[item] + ".C3D";
            SCOPED_TRACE(path);
            const auto [low, high] = ObjectHeight(ReadDataFile(PathOf(path).string()));
            ASSERT_LT(low, high) << "no vertices";
            const int foot = static_cast<int>(240 - (low + 0.075) * kUnit);
            const int head = static_cast<int>(240 - (high + 0.075) * kUnit);
            EXPECT_LE(foot, iconTop) << "the object stands on the centre icon";
            EXPECT_GE(head, 0) << "the object stands off the screen";
            // Spun, it sweeps out to half its longest side either way of its axis.
            const int left = static_cast<int>(320 + (0.3 - 1.5) * kUnit);
            const int right = static_cast<int>(320 + (0.3 + 1.5) * kUnit);
            for (const char* language : datakit::kLanguageDirectories)
            {
                const Bmp picture = Picture(ModePicture(language, item));
                if (picture.pixels.empty())
                    continue;
                int drawn = 0;
                for (int y = std::max(head, 40); y < std::min(foot, 440); ++y)
                    for (int x = std::max(left, 128); x < std::min(right, 528); ++x)
                        drawn += picture.At(x - 128, y - 40) != 0;
                EXPECT_EQ(drawn, 0) << language << ": the picture draws where the object spins";
            }
        }
}

// The stage select's thumbnails show each stage in its own light, as the stage is raced: the
// Greek stages are all clear, the first at dawn, the sixth at dusk and the seventh at midday;
// Australia's fourth runs at night; New Zealand's first is a cloudy dawn.
TEST_F(FrontEndArt, ThumbnailsShowTheirStagesOwnLight)
{
    struct Sky
    {
        double brightness = 0; // the channels' mean over the top rows
        double warmth = 0;     // red less blue lower down the sky
    };
    const auto skyOf = [&](const std::string& path)
    {
        SCOPED_TRACE(path);
        const Bmp p = Picture(path);
        Sky sky;
        if (p.width != 152 || p.height != 112)
        {
            ADD_FAILURE() << "not a thumbnail";
            return sky;
        }
        // Right of the label in the corner; the skyline rises no higher than row 24.
        int top = 0, low = 0;
        for (int x = 32; x < p.width; ++x)
        {
            for (int y = 0; y < 8; ++y, ++top)
                sky.brightness += p.colours[p.At(x, y)].Brightness() / 3.0;
            for (int y = 14; y < 22; ++y, ++low)
                sky.warmth += p.colours[p.At(x, y)].r - p.colours[p.At(x, y)].b;
        }
        sky.brightness /= top;
        sky.warmth /= low;
        return sky;
    };
    const Sky dawn = skyOf("images/THUMBS/GR/GRE001.bmp"),
              dusk = skyOf("images/THUMBS/GR/GRE006.bmp"),
              midday = skyOf("images/THUMBS/GR/GRE007.bmp"),
              night = skyOf("images/THUMBS/AU/AUS004.bmp"),
              cloudyDawn = skyOf("images/THUMBS/NZ/NEWZ001.bmp");
    EXPECT_LT(night.brightness, dawn.brightness);
    EXPECT_LT(dawn.brightness + 20, midday.brightness);
    EXPECT_GT(dawn.warmth, midday.warmth + 40);
    EXPECT_GT(dusk.warmth, midday.warmth + 40);
    EXPECT_GT(cloudyDawn.warmth, midday.warmth + 20);
    EXPECT_LT(cloudyDawn.brightness + 20, midday.brightness);
}

// A menu font's ink, the lighter of the two colours its glyphs draw with, as the font file gives
// it and as an 8-bit display shows its entry of the base palette; and the height of the cell a
// line of it takes, outline and all.
struct FontInk
{
    Rgb own, shown;
    uint32_t cell = 0;
};

FontInk ReadFontInk(const std::string& f, const std::vector<Rgb>& base)
{
    FontInk out;
    EXPECT_GE(f.size(), 1078u);
    if (f.size() < 1078)
        return out;
    const uint32_t width = U32(f, 18), height = U32(f, 22);
    const size_t pixels = static_cast<size_t>((width + 3) & ~3u) * height;
    EXPECT_LE(1078 + pixels + 24, f.size());
    if (1078 + pixels + 24 > f.size())
        return out;
    std::set<uint8_t> used(f.begin() + 1078, f.begin() + 1078 + static_cast<ptrdiff_t>(pixels));
    used.erase(0);
    const auto colour = [&](uint8_t index)
    {
        return Rgb{static_cast<uint8_t>(f[54 + 4 * index + 2]),
                   static_cast<uint8_t>(f[54 + 4 * index + 1]),
                   static_cast<uint8_t>(f[54 + 4 * index])};
    };
    uint8_t ink = 0;
    for (const uint8_t index : used)
        if (ink == 0 || Luminance(colour(index)) > Luminance(colour(ink)))
            ink = index;
    out.own = colour(ink);
    out.shown = base.size() > ink ? base[ink] : Rgb{};
    out.cell = U32(f, 1078 + pixels + 4);
    return out;
}

// A text printed in a menu font onto a ground: each pixel's colour, and whether it is the font's
// ink. The font's own colours, or (8-bit) the base palette's entries of its indices.
struct PrintedText
{
    int width = 0, height = 0;
    std::vector<Rgb> colours;
    std::vector<bool> ink;
};

void PrintText(const std::string& f, const std::string& text, int x, int y, bool eightBit,
               const std::vector<Rgb>& base, PrintedText& out)
{
    ASSERT_GE(f.size(), 54u);
    const uint32_t bmpSize = U32(f, 2);
    ASSERT_LE(bmpSize + 24, f.size());
    Bmp image;
    ASSERT_EQ(ParseBmp(f.substr(0, bmpSize), image), "");
    const uint32_t glyphs = static_cast<uint8_t>(f[bmpSize + 1]);
    const int space = I32(f, bmpSize + 8), gap = I32(f, bmpSize + 12);
    ASSERT_LE(bmpSize + 24 + 16 * glyphs, f.size());
    int inkIndex = 0;
    for (const uint8_t p : image.pixels)
        if (p != 0 &&
            (inkIndex == 0 ||
             Luminance(image.colours[p]) > Luminance(image.colours[static_cast<size_t>(inkIndex)])))
            inkIndex = p;
    for (const char c : text)
    {
        size_t at = bmpSize + 24;
        uint32_t n = 0;
        for (; n < glyphs; ++n, at += 16)
            if (static_cast<uint8_t>(f[at]) == static_cast<uint8_t>(c))
                break;
        if (n == glyphs)
        {
            x += space;
            continue;
        }
        const int gx = static_cast<int>(U16(f, at + 2)), gy = static_cast<int>(U16(f, at + 4));
        const int gw = static_cast<int>(U16(f, at + 6)), gh = static_cast<int>(U16(f, at + 8));
        ASSERT_TRUE(gx + gw <= image.width && gy + gh <= image.height) << "glyph " << c;
        for (int v = 0; v < gh; ++v)
            for (int u = 0; u < gw; ++u)
            {
                const uint8_t p = image.At(gx + u, gy + v);
                const int px = x + u, py = y + v;
                if (p == 0 || px < 0 || py < 0 || px >= out.width || py >= out.height)
                    continue;
                const size_t to = static_cast<size_t>(py) * out.width + px;
                out.colours[to] = eightBit ? base[p] : image.colours[p];
                out.ink[to] = p == inkIndex;
            }
        x += gw + gap;
    }
}

// The grounds the menus print their lines on, in the pictures of the data kit, at 640x480: the
// option panel's window under the options pages' labels and their arrows (from 36 pixels in and
// 56 down, to the value boxes' right arrows 506 in and the last line 268 down), the select bar
// under the chosen line of the options menu and the network lobby, and the name panel's window
// under the player's lines. Each font's ink stands out from nearly all of its ground (a few
// light flecks of the brushed metal aside) by a luminance contrast of 3 or more, on a 16-bit and
// on an 8-bit display.
//
// The info frames' windows are checkered, every other pixel showing whatever lies under the
// frame (at its worst the white of a cloud): there no ink stands out from the whole window, and
// the ground a line is read against is what its text leaves within two pixels of its strokes,
// its own outline and the checks beyond it. So the summary's lines on the name entry and the
// info panels' headings and texts are printed onto the window, see-through pixels white.
TEST_F(FrontEndArt, MenuFontsStandOutFromTheGroundTheirLinesArePrintedOn)
{
    const std::vector<Rgb> base = Palette("ini/basepal.pal");
    ASSERT_EQ(base.size(), 256u);
    struct Case
    {
        const char* picture;
        int x0, y0, x1, y1;
        std::vector<const char*> fonts;
        const char* printed = nullptr; // printed onto the window, else the area is the ground
    } cases[] = {
        {"images/METAL/OPTION.BMP", 36, 56, 516, 284, {"BLUE_DY", "RED_DY", "GREY_DY"}},
        {"images/select/select.bmp", 0, 0, 256, 256, {"OP_RED", "RED_DY", "WHITE"}},
        {"images/METAL/NAMSMALL.BMP", 139, 32, 276, 70, {"BL_INFO", "GR_INFO"}},
        {"images/INFOBOX/R_INFO.BMP",
         16,
         16,
         368,
         128,
         {"BL_INFO", "GR_INFO"},
         "Championship Easy gravel"},
        {"images/INFOBOX/L_INFO.BMP",
         16,
         16,
         368,
         128,
         {"BL_INFO", "GR_INFO"},
         "PELA SALMA KIT CAR EVO2"},
    };
    constexpr Rgb kWhite{255, 255, 255};
    constexpr int kReach = 2;
    for (const Case& c : cases)
    {
        const Bmp bmp = Picture(c.picture);
        ASSERT_GE(bmp.width, c.x1);
        ASSERT_GE(bmp.height, c.y1);
        for (const char* font : c.fonts)
        {
            SCOPED_TRACE(std::string(c.picture) + " " + font);
            const std::string file =
                ReadDataFile(PathOf(std::string("FONTS/") + font + ".FON").string());
            const FontInk ink = ReadFontInk(file, base);
            for (const bool eightBit : {false, true})
            {
                const Rgb shown = eightBit ? ink.shown : ink.own;
                std::vector<double> contrasts;
                if (c.printed == nullptr)
                {
                    for (int y = c.y0; y < c.y1; ++y)
                        for (int x = c.x0; x < c.x1; ++x)
                            contrasts.push_back(Contrast(shown, bmp.colours[bmp.At(x, y)]));
                }
                else
                {
                    PrintedText text{bmp.width, bmp.height, {}, {}};
                    for (const uint8_t p : bmp.pixels)
                        text.colours.push_back(p == 0 ? kWhite : bmp.colours[p]);
                    text.ink.assign(bmp.pixels.size(), false);
                    // One pixel apart and the next from an odd column and row, the strokes
                    // meet the checks both ways.
                    ASSERT_NO_FATAL_FAILURE(
                        PrintText(file, c.printed, c.x0 + 8, c.y0 + 8, eightBit, base, text));
                    ASSERT_NO_FATAL_FAILURE(
                        PrintText(file, c.printed, c.x0 + 9, c.y0 + 49, eightBit, base, text));
                    std::vector<bool> near(text.ink.size(), false);
                    for (int y = c.y0; y < c.y1; ++y)
                        for (int x = c.x0; x < c.x1; ++x)
                            if (text.ink[static_cast<size_t>(y) * bmp.width + x])
                                for (int v = -kReach; v <= kReach; ++v)
                                    for (int u = -kReach; u <= kReach; ++u)
                                        near[static_cast<size_t>(y + v) * bmp.width + x + u] = true;
                    for (size_t at = 0; at < near.size(); ++at)
                        if (near[at] && !text.ink[at])
                            contrasts.push_back(Contrast(shown, text.colours[at]));
                    ASSERT_FALSE(contrasts.empty()) << "nothing printed";
                }
                std::sort(contrasts.begin(), contrasts.end());
                EXPECT_GE(contrasts[contrasts.size() / 50], 3.0)
                    << "ink " << int{shown.r} << "," << int{shown.g} << "," << int{shown.b};
            }
        }
    }
}

// The load game prints its slots 17 pixels apart over the landscape at 640x480, in white (a
// saved slot), light grey (an empty one) and yellow (the current line): a line with its outline
// keeps clear of the next, and each ink stands well out from the outline that edges it there.
TEST_F(FrontEndArt, TheLoadGameListsLinesStandClearOfEachOther)
{
    const std::vector<Rgb> base = Palette("ini/basepal.pal");
    ASSERT_EQ(base.size(), 256u);
    constexpr uint32_t kLineStep = 17;
    const Rgb outline{24, 24, 24};
    for (const char* font : {"WHITE", "GREY", "YELLOW"})
    {
        SCOPED_TRACE(font);
        const FontInk ink =
            ReadFontInk(ReadDataFile(PathOf(std::string("FONTS/") + font + ".FON").string()), base);
        EXPECT_LT(ink.cell, kLineStep) << "the cell of a line";
        EXPECT_GE(ink.cell, 12u) << "the cell of a line";
        EXPECT_GE(Contrast(ink.own, outline), 7.0);
        EXPECT_GE(Contrast(ink.shown, outline), 7.0) << "on an 8-bit display";
    }
}

} // namespace
