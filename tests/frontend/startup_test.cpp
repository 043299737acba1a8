// The front end's start-up: the two data roots from the registry, the fonts, the small 3D scene
// and the legal or loading picture, on the demo installation.

#include "frontend/startup.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/checkmem.h"
#include "engine/common/dk_actor.h"
#include "engine/pc/3d/3dinit.h"
#include "engine/pc/3d/dk_light.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/display/dk_font.h"
#include "platform/d3d/d3d.h"
#include "tests/frontend/frontend_fixture.h"
#include "tools/datakit/palette_writer.h"

namespace fs = std::filesystem;

namespace
{

// Reads four bytes from `at` as a little-endian unsigned value. The top byte is widened to
// uint32_t before its shift by 24, so a byte of 128 or more cannot reach an int's sign bit. For
// example, the bytes 0x36, 0x04, 0, 0 give 1078. There is no bounds check: the caller must keep at
// + 3 inside `bytes`.
uint32_t Le32(const std::string& bytes, size_t at)
{
    return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
           static_cast<uint8_t>(bytes[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

// A 256-colour BMP as the data kit writes it: the colour of pixel (x, y), top row first.
struct Bmp
{
    // The whole file. Every offset read below counts from its first byte.
    std::string bytes;
    int nWidth = 0, nHeight = 0;
    // Offset of the first pixel row, taken from the header field at byte 10.
    uint32_t uPixels = 0;
    // Rejects any file shorter than 1078 bytes, which is 54 bytes of headers plus a palette of 256
    // four-byte entries. It also rejects a file that lacks the "BM" mark or whose bit count at
    // byte 28 is not 8. Width and height come from bytes 18 and 22.
    bool Load(const std::string& path)
    {
        bytes = ReadDataFile(path);
        if (bytes.size() < 1078 || bytes[0] != 'B' || bytes[1] != 'M' || bytes[28] != 8)
            return false;
        uPixels = Le32(bytes, 10);
        nWidth = static_cast<int>(Le32(bytes, 18));
        nHeight = static_cast<int>(Le32(bytes, 22));
        // Each row is padded to a multiple of four bytes, so a width of 641 takes 644 bytes per
        // row. At 640×480 the pixels need 307,200 bytes after uPixels, and the whole of them must
        // lie inside the file.
        return uPixels + static_cast<size_t>((nWidth + 3) & ~3) * nHeight <= bytes.size();
    }
    // Writes red, green and blue into pRgb[0..2]. x and y are not checked: callers keep them below
    // nWidth and nHeight.
    void Rgb(int x, int y, int* pRgb) const
    {
        const size_t stride = static_cast<size_t>((nWidth + 3) & ~3);
        // Rows are stored bottom row first, so y is flipped. On a picture 480 high, y = 0 reads
        // the file's row 479.
        const uint8_t index = static_cast<uint8_t>(bytes[uPixels + (nHeight - 1 - y) * stride + x]);
        // The palette starts right after the 54 bytes of headers. Its entries are stored blue
        // first, so they are swapped into red, green, blue order here.
        const size_t entry = 54 + 4u * index; // blue, green, red, 0
        pRgb[0] = static_cast<uint8_t>(bytes[entry + 2]);
        pRgb[1] = static_cast<uint8_t>(bytes[entry + 1]);
        pRgb[2] = static_cast<uint8_t>(bytes[entry]);
    }
};

// Pixels of a 16-bit surface whose colour is further than a step of the surface's precision
// from the picture's.
int CountDifferences(DK_SURFACE* pSurface, const Bmp& picture)
{
    // Returns -1 when the surface cannot be locked. Otherwise only the area covered by both the
    // picture and the surface is compared.
    DK_SURFACE_LOCK lock{};
    if (DkLockSurface(pSurface, &lock) == nullptr)
        return -1;
    // Decides whether each pixel is read as 5-6-5 or as 5-5-5 bits.
    const bool boSixGreen = d2d->uGreenBits == 6;
    int nDifferent = 0;
    for (int y = 0; y < picture.nHeight && y < lock.nHeight; ++y)
    {
        // nPitch counts bytes, not pixels, so the row address is worked out on bytes before it is
        // cast to 16-bit pixels.
        const auto* pRow = reinterpret_cast<const uint16_t*>(
            static_cast<const uint8_t*>(lock.pPixels) + static_cast<size_t>(y) * lock.nPitch);
        for (int x = 0; x < picture.nWidth && x < lock.nWidth; ++x)
        {
            const uint16_t p = pRow[x];
            // Each field is shifted up to 8 bits: 5-bit fields by 3 and the 6-bit green by 2. In
            // 5-6-5 format, 0xF800 decodes to red 31 << 3 = 248.
            const int got[3] = {boSixGreen ? (p >> 11) << 3 : ((p >> 10) & 31) << 3,
                                boSixGreen ? ((p >> 5) & 63) << 2 : ((p >> 5) & 31) << 3,
                                (p & 31) << 3};
            int want[3];
            picture.Rgb(x, y, want);
            // Cutting a channel down to 5 bits drops up to 7 from it, so a matching pixel has got
            // ≤ want ≤ got + 7. For example, a wanted red of 207 is stored as 25 and reads back as
            // 200. The break counts each pixel at most once, however many channels differ.
            for (int c = 0; c < 3; ++c)
                if (got[c] > want[c] || want[c] - got[c] > 8)
                {
                    ++nDifferent;
                    break;
                }
        }
    }
    // The surface stays locked for the whole comparison and is released only here.
    DkUnlockSurface(pSurface);
    return nDifferent;
}

// The paths from the registry alone: the log open, no display.
class StartupPathsTest : public LoggedTest
{
protected:
    // Clears both data roots, so each test starts with no root left from the one before.
    void TearDown() override
    {
        DkResetDataPathsForTests();
        LoggedTest::TearDown();
    }
};

// A registry value is read into a buffer of DK_REGISTRY_STRING_SIZE bytes: one that does not fit
// is not read at all.
const std::string kLongest(DK_REGISTRY_STRING_SIZE - 1 - 3, 'a');
// With its three-character drive prefix, kLongestCd is DK_REGISTRY_STRING_SIZE - 1 characters
// long, which fills the buffer together with its terminator. The too-long values are one character
// longer, so they need one byte more than the buffer holds.
const std::string kTooLong(DK_REGISTRY_STRING_SIZE - 3, 'a');
const std::string kLongestCd = "X:\\" + kLongest;
const std::string kTooLongCd = "X:\\" + kTooLong;
const std::string kLongestHd = "C:\\" + kLongest;
const std::string kTooLongHd = "C:\\" + kTooLong;

// Each case writes the two registry values, runs Startup_SetPaths and checks the roots and the
// log. A CD value gets "\\new_fe\\" appended ("D:" becomes "D:\\new_fe\\"). An HD value gets a
// trailing backslash. An empty value, a missing value and one too long to read all fall back to
// the defaults.
TEST_F(StartupPathsTest, TheRootsComeFromTheRegistryOrTheirDefaults)
{
    // The exact lines expected in the log when a value falls back, including their leading
    // newline.
    static const char* const kNoCd = "\nNO REGISTRY ENTRY : CD path is q:\\new_fe\\\n";
    static const char* const kNoHd = "\nNO REGISTRY ENTRY : HD path is c:\\velmorra\\divevov\\\n";
    struct Case
    {
        const char* pszWhat;
        const char* pszCd; // null: no line
        const char* pszHd;
        std::string cdRoot, hdRoot;
        bool boNoCd, boNoHd; // the "NO REGISTRY ENTRY" lines
    };
    const Case cases[] = {
        {"both set", "D:", "C:\\Dezor", "D:\\new_fe\\", "C:\\Dezor\\", false, false},
        {"CDPath missing", nullptr, "C:\\Dezor", "q:\\new_fe\\", "C:\\Dezor\\", true, false},
        {"CDPath empty", "", "C:\\Dezor", "q:\\new_fe\\", "C:\\Dezor\\", true, false},
        {"HDPath missing", "D:", nullptr, "D:\\new_fe\\", "c:\\velmorra\\divevov\\", false, true},
        {"HDPath empty", "D:", "", "D:\\new_fe\\", "c:\\velmorra\\divevov\\", false, true},
        {"both missing", nullptr, nullptr, "q:\\new_fe\\", "c:\\velmorra\\divevov\\", true, true},
        {"longest values read", kLongestCd.c_str(), kLongestHd.c_str(), kLongestCd + "\\new_fe\\",
         kLongestHd + "\\", false, false},
        {"values too long to read", kTooLongCd.c_str(), kTooLongHd.c_str(), "q:\\new_fe\\",
         "c:\\velmorra\\divevov\\", true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        env.WriteRegistry(DemoRegistry(env, {{"CDPath", c.pszCd}, {"HDPath", c.pszHd}}));
        ASSERT_TRUE(DkOpenLogFile("c:\\error.txt"));
        // Report lines are captured so that the count checked at the end can show that falling
        // back is not reported as an error.
        const std::string out = CaptureOutput([] { Startup_SetPaths(); });
        // Both roots are checked as non-null before they are compared with std::string, because
        // building a string from a null pointer is undefined.
        ASSERT_NE(DkGetCDPath(), nullptr);
        ASSERT_NE(DkGetHardDrivePath(), nullptr);
        EXPECT_EQ(DkGetCDPath(), c.cdRoot);
        EXPECT_EQ(DkGetHardDrivePath(), c.hdRoot);
        const std::string log = Log();
        EXPECT_EQ(log.find(kNoCd) != std::string::npos, c.boNoCd) << log;
        EXPECT_EQ(log.find(kNoHd) != std::string::npos, c.boNoHd) << log;
        // The root in use is said after the fallback line.
        const size_t cdAt = log.find("Using '" + c.cdRoot + "' as a CD path\n");
        const size_t hdAt = log.find("Using '" + c.hdRoot + "' as a HD path\n");
        EXPECT_NE(cdAt, std::string::npos) << log;
        EXPECT_NE(hdAt, std::string::npos) << log;
        if (c.boNoCd)
        {
            EXPECT_LT(log.find(kNoCd), cdAt);
        }
        if (c.boNoHd)
        {
            EXPECT_LT(log.find(kNoHd), hdAt);
        }
        // The CD root is announced before the HD root.
        EXPECT_LT(cdAt, hdAt);
        EXPECT_EQ(CountReports(out), 0) << out;
        // Cleared inside the loop as well, so a root from one case cannot carry over into the
        // next.
        DkResetDataPathsForTests();
    }
}

// With boFirst set, the path is the HD root, then "ini\\", the language and "\\legal.bmp". Without
// it, the path is "ini\\loading.bmp" under the root, whatever the language. A root given with a
// trailing backslash does not get a second one: "C:\\Dezor\\" with GERMAN gives
// "C:\\Dezor\\ini\\GERMAN\\legal.bmp".
TEST_F(StartupPathsTest, ThePictureIsTheLanguagesLegalScreenFirstAndTheLoadingScreenLater)
{
    struct Case
    {
        const char* pszHd;
        const char* pszLanguage;
        BOOL boFirst;
        const char* pszPath;
    };
    const Case cases[] = {
        {"C:\\Dezor", "ENGLISH", TRUE, "C:\\Dezor\\ini\\ENGLISH\\legal.bmp"},
        {"C:\\Dezor\\", "ENGLISH", TRUE, "C:\\Dezor\\ini\\ENGLISH\\legal.bmp"},
        {"C:\\Dezor", "FRENCH", TRUE, "C:\\Dezor\\ini\\FRENCH\\legal.bmp"},
        {"C:\\Dezor\\", "GERMAN", TRUE, "C:\\Dezor\\ini\\GERMAN\\legal.bmp"},
        {"C:\\Dezor", "SPANISH", TRUE, "C:\\Dezor\\ini\\SPANISH\\legal.bmp"},
        {"C:\\Dezor", "ITALIAN", TRUE, "C:\\Dezor\\ini\\ITALIAN\\legal.bmp"},
        {"C:\\Dezor", "GERMAN", FALSE, "C:\\Dezor\\ini\\loading.bmp"},
        {"C:\\Dezor\\", "GERMAN", FALSE, "C:\\Dezor\\ini\\loading.bmp"},
        {"D:\\Other\\Place", "SPANISH", TRUE, "D:\\Other\\Place\\ini\\SPANISH\\legal.bmp"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.pszHd << " " << c.pszLanguage << " " << c.boFirst);
        env.WriteRegistry(DemoRegistry(env, {{"HDPath", c.pszHd}, {"Language", c.pszLanguage}}));
        EXPECT_STREQ(Startup_GetScreenPath(c.boFirst), c.pszPath);
    }
}

class StartupTest : public FrontendTest
{
protected:
    // Nulls the font, scene and camera pointers and clears the quit flag. Afterwards, a pointer
    // that is still null means InitialiseFrontend did not build that part, which the missing-font
    // test relies on.
    void SetUp() override
    {
        FrontendTest::SetUp();
        for (DK_FONT*& pFont : gapFrontendFonts)
            pFont = nullptr;
        gpFrontendScene = nullptr;
        gpFrontendCamera = nullptr;
        gfQuitRequested = FALSE;
    }
    // Appends the captured output to `output` rather than replacing it, and keeps
    // InitialiseFrontend's result in boInitialised.
    void Initialise(BOOL boFirst)
    {
        output += CaptureOutput([&] { boInitialised = InitialiseFrontend(boFirst); });
    }
    // The font's file in the installation copy, for example "TITLE" gives
    // disc/new_fe/FONTS/TITLE.FON.
    std::string FontFile(const char* pszName) const
    {
        return env.Path(std::string("disc/new_fe/FONTS/") + pszName + ".FON");
    }

    BOOL boInitialised = FALSE;
};

// The fonts in the order the menus index them.
constexpr const char* kFontOrder[FRONTEND_FONT_COUNT] = {
    "TITLE",   "OP_RED",  "OPTIONS", "OPT_GREY", "RED_DY",  "BLUE_DY", "GREY_DY", "GR_INFO",
    "BL_INFO", "RED_LCD", "WHITTIT", "WHITSEAR", "BLUETIT", "WHITE",   "GREY",    "YELLOW"};

TEST_F(StartupTest, TheSixteenFontsAreMadeInTheirOrder)
{
    // Each file is marked with a space width of its own (the demo's fonts differ only in their
    // colours and two sizes), so that a font made from the wrong file is seen.
    for (int n = 0; n < FRONTEND_FONT_COUNT; ++n)
    {
        std::string bytes = ReadDataFile(FontFile(kFontOrder[n]));
        ASSERT_GT(bytes.size(), 54u) << kFontOrder[n];
        // Offset just past the BMP pixel rows, which is where the font's own fields begin. The
        // space width is the four bytes at offset 8 from there. The check on the next line
        // requires 24 bytes there.
        const size_t header =
            Le32(bytes, 10) + static_cast<size_t>((Le32(bytes, 18) + 3) & ~3u) * Le32(bytes, 22);
        ASSERT_LE(header + 24, bytes.size()) << kFontOrder[n];
        const uint32_t uWidth = 100 + n;
        // Writes 100 + n low byte first, so the font at index 3 gets the bytes 103, 0, 0, 0.
        for (int b = 0; b < 4; ++b)
            bytes[header + 8 + b] = static_cast<char>(uWidth >> (8 * b));
        WriteWholeFile(FontFile(kFontOrder[n]), bytes);
    }
    Initialise(TRUE);
    ASSERT_TRUE(boInitialised) << output;
    for (int n = 0; n < FRONTEND_FONT_COUNT; ++n)
    {
        SCOPED_TRACE(kFontOrder[n]);
        ASSERT_NE(gapFrontendFonts[n], nullptr);
        // A width of 100 + n at index n proves the file loaded into each slot.
        EXPECT_EQ(gapFrontendFonts[n]->nSpaceWidth, 100 + n);
        EXPECT_GT(gapFrontendFonts[n]->uGlyphs, 0);
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

TEST_F(StartupTest, TheSceneHasItsProjectionDistancesTwoLightsAndACamera)
{
    // Zeroed beforehand, so the checks that follow cannot pass on values left over from earlier
    // runs.
    gxObjectClipDistance = 0;
    gxHorizonDistance = 0;
    Initialise(TRUE);
    ASSERT_TRUE(boInitialised) << output;

    // 4.0 and 406,323/65,536 across, far 1,000.0 and near 1.0, as the device's matrix holds them:
    // half the scales on the diagonal, far / (far - near) and -far x near / (far - near).
    const DK_MATRIX& m = d3d->Projection;
    // 0x20000 is 2.0 in 16.16 fixed point, half of the 4.0 scale across.
    EXPECT_EQ(m.m[0][0], 0x20000);
    EXPECT_NEAR(m.m[1][1], 406323 / 2, 1);
    // far / (far - near) = 1000 / 999, about 65,601.6 in 16.16 fixed point. Each value is allowed
    // a rounding error of 1.
    EXPECT_NEAR(m.m[2][2], 65536.0 * 1000.0 / 999.0, 1);
    EXPECT_EQ(m.m[2][3], 0x10000);
    EXPECT_NEAR(m.m[3][2], -65536.0 * 1000.0 / 999.0, 1);
    // 0x3E80000 is 0x3E8 = 1000 shifted by 16, so all three distances are 1000.0.
    EXPECT_EQ(gxTrackClipDistance, 0x3E80000);
    EXPECT_EQ(gxObjectClipDistance, 0x3E80000);
    EXPECT_EQ(gxHorizonDistance, 0x3E80000);

    ASSERT_NE(gpFrontendScene, nullptr);
    EXPECT_EQ(gpFrontendScene->pParent, nullptr);
    EXPECT_EQ(gFrontendViewport.x, 0);
    EXPECT_EQ(gFrontendViewport.y, 0);
    EXPECT_EQ(gFrontendViewport.w, 640);
    EXPECT_EQ(gFrontendViewport.h, 480);

    std::vector<const DK_LIGHT*> lights;
    std::vector<const DK_ACTOR*> cameras;
    // Walks the scene's children through pNext. Children that are neither lights nor cameras are
    // ignored.
    for (const DK_ACTOR* p = gpFrontendScene->pChild; p != nullptr; p = p->pNext)
    {
        if (p->uType == DK_ACTOR_LIGHT)
            lights.push_back(static_cast<const DK_LIGHT*>(p->pObject));
        else if (p->uType == DK_ACTOR_CAMERA)
            cameras.push_back(p);
    }
    ASSERT_EQ(lights.size(), 2u);
    // Each light is matched to one of these positions whatever its place in the list. Exact float
    // comparison is used, as every coordinate is a whole number.
    const float afFrom[2][3] = {{30, 20, -50}, {-30, 20, 10}};
    std::vector<bool> found(2, false);
    for (const DK_LIGHT* pLight : lights)
    {
        ASSERT_NE(pLight, nullptr);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(pLight->axColour[c], 0x10000 * 8 / 10);
        for (int n = 0; n < 2; ++n)
            if (pLight->Light.afPosition[0] == afFrom[n][0] &&
                pLight->Light.afPosition[1] == afFrom[n][1] &&
                pLight->Light.afPosition[2] == afFrom[n][2])
                found[n] = true;
    }
    EXPECT_TRUE(found[0] && found[1]) << "the lights shine from (30, 20, -50) and (-30, 20, 10)";
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0], gpFrontendCamera);
    EXPECT_EQ(gpFrontendCamera->Position.x, 0);
    EXPECT_EQ(gpFrontendCamera->Position.y, 0);
    EXPECT_EQ(gpFrontendCamera->Position.z, 0);
    EXPECT_NE(gpFrontendCamera->uDirty, 0u);

    bool boObjectsDestructor = false;
    // The destructor is looked up by name. If several entries share the name, the last one
    // decides.
    for (int n = 0; n < gnNumDestructors; ++n)
        if (std::string(gaDestructors[n].szName) == "ObjectsDestructor")
            boObjectsDestructor = gaDestructors[n].pfnCallback == DkKillAllObjects;
    EXPECT_TRUE(boObjectsDestructor);
    const std::string log = Log();
    EXPECT_LT(log.find("InitialiseFrontend - start"), log.find("InitialiseFrontend - end")) << log;
    // find returns npos for a missing line, and npos is the largest value, so the EXPECT_LT above
    // would also pass if "end" were missing. This check rules that out.
    EXPECT_NE(log.find("InitialiseFrontend - end"), std::string::npos) << log;
    EXPECT_EQ(CountReports(output), 0) << output;
}

TEST_F(StartupTest, AMissingFontIsSaidAndEndsTheProgramBeforeAnythingElseIsBuilt)
{
    ASSERT_TRUE(fs::remove(FontFile("GREY")));
    Initialise(TRUE);
    EXPECT_FALSE(boInitialised);
    // The start-up picture, the first frame, came before the fonts.
    Bmp legal;
    // The start-up picture is drawn before any font is loaded, so it is already on the primary
    // surface when the font load fails.
    ASSERT_TRUE(legal.Load(env.DriveC() + "/Dezor/ini/ENGLISH/legal.bmp"));
    EXPECT_EQ(CountDifferences(&d2d->PrimarySurface, legal), 0);
    EXPECT_NE(output.find("ERROR!!!  File not found.\nFONTS\\GREY.FON\n"), std::string::npos)
        << output;
    EXPECT_TRUE(gfQuitRequested);
    // The fonts before it are made, none after it, and the scene is not set up.
    for (int n = 0; n < FONT_GREY; ++n)
        EXPECT_NE(gapFrontendFonts[n], nullptr) << kFontOrder[n];
    // Fonts are made in their menu order, and the first missing file stops the rest, so everything
    // from GREY on stays null.
    EXPECT_EQ(gapFrontendFonts[FONT_GREY], nullptr);
    EXPECT_EQ(gapFrontendFonts[FONT_YELLOW], nullptr);
    EXPECT_EQ(gpFrontendScene, nullptr);
    EXPECT_EQ(gpFrontendCamera, nullptr);
    const std::string log = Log();
    // Without this log line, the lights and the rest of the scene were never set up.
    EXPECT_EQ(log.find("Lights initialised"), std::string::npos) << log;
    EXPECT_EQ(log.find("InitialiseFrontend - end"), std::string::npos) << log;
}

TEST_F(StartupTest, AMissingFontLeavesTheMenusUnbuilt)
{
    ASSERT_TRUE(fs::remove(FontFile("TITLE")));
    // TITLE is the first font, so here no font at all is made. The checks that follow show that
    // the timer, menu and game state were all left untouched.
    Pass();
    EXPECT_NE(output.find("ERROR!!!  File not found.\nFONTS\\TITLE.FON\n"), std::string::npos)
        << output;
    EXPECT_TRUE(gfQuitRequested);
    EXPECT_FALSE(DkIsTimerEnabled());
    EXPECT_EQ(gpFrontendMenu.load(), nullptr);
    EXPECT_EQ(gnFrontendGameState.load(), 0);
}

struct PictureCase
{
    const char* pszWhat;
    BOOL boFirst;
    const char* pszHd;
    const char* pszLanguage;
    // Relative to the installation's drive C, with forward slashes.
    const char* pszShown;    // under the installation's drive C:
    const char* pszNotShown; // a picture it must differ from
};

// Runs the picture test once for each PictureCase listed in the instantiation below.
class StartupPictureTest : public StartupTest, public testing::WithParamInterface<PictureCase>
{
};

TEST_P(StartupPictureTest, ThePictureIsOnBothSurfacesAndTheControllersAreSearchedFirstOnly)
{
    const PictureCase& c = GetParam();
    env.WriteRegistry(DemoRegistry(env, {{"HDPath", c.pszHd}, {"Language", c.pszLanguage}}));
    Initialise(c.boFirst); // shows the picture
    ASSERT_TRUE(boInitialised) << output;
    Bmp shown, other;
    ASSERT_TRUE(shown.Load(env.DriveC() + "/" + c.pszShown));
    ASSERT_TRUE(other.Load(env.DriveC() + "/" + c.pszNotShown));
    // The picture must match the 640×480 viewport, so the comparisons cover every pixel.
    ASSERT_EQ(shown.nWidth, 640);
    ASSERT_EQ(shown.nHeight, 480);
    // The picture is on both the primary surface and the back surface.
    EXPECT_EQ(CountDifferences(&d2d->PrimarySurface, shown), 0);
    EXPECT_EQ(CountDifferences(&d2d->BackSurface, shown), 0);
    // A picture that differs from the one shown must give a count above zero. This shows the
    // comparison can tell two pictures apart.
    EXPECT_GT(CountDifferences(&d2d->BackSurface, other), 0) << "the pictures differ";

    const std::string log = Log();
    // The controller lines are logged only on the first entry, and are absent on later ones.
    for (const char* pszLine :
         {"controller 0 type = ", "controller 1 type = ", "controller 2 type = ",
          "no of buttons on controller 0 = ", "no of buttons on controller 2 = "})
        EXPECT_EQ(log.find(pszLine) != std::string::npos, c.boFirst != FALSE) << pszLine;
    EXPECT_EQ(CountReports(output), 0) << output;
}

// Each case is named after its pszWhat, which gives the test names first,
// firstGermanTrailingBackslash and later.
INSTANTIATE_TEST_SUITE_P(
    Entries, StartupPictureTest,
    testing::Values(PictureCase{"first", TRUE, "C:\\Dezor", "ENGLISH",
                                "Dezor/ini/ENGLISH/legal.bmp", "Dezor/ini/loading.bmp"},
                    PictureCase{"firstGermanTrailingBackslash", TRUE, "C:\\Dezor\\", "GERMAN",
                                "Dezor/ini/GERMAN/legal.bmp", "Dezor/ini/ENGLISH/legal.bmp"},
                    PictureCase{"later", FALSE, "C:\\Dezor", "ENGLISH", "Dezor/ini/loading.bmp",
                                "Dezor/ini/ENGLISH/legal.bmp"}),
    [](const testing::TestParamInfo<PictureCase>& info) { return info.param.pszWhat; });

// On an 8-bit display the picture is shown through its own palette: the legal picture's on the
// first entry, the loading picture's after a game. Here each file has colours of its own (reds,
// greens), so the one taken is seen.
class StartupPaletteTest : public StartupTest, public testing::WithParamInterface<BOOL>
{
protected:
    // Set in the constructor, so the options are already in place when SetUp runs, since gtest
    // calls SetUp after constructing the fixture.
    StartupPaletteTest()
    {
        displayOptions.bits = 8;
        displayOptions.hardwareType = 6;
    }
};

TEST_P(StartupPaletteTest, ThePictureIsShownThroughItsOwnPalette)
{
    const BOOL boFirst = GetParam();
    datakit::Palette legal{}, loading{};
    // Entry i of the legal palette is pure red of strength i, and entry i of the loading palette
    // is pure green of strength i. The value read back from entry 200 therefore names the file
    // that was used.
    for (size_t i = 0; i < legal.size(); ++i)
    {
        legal[i] = {static_cast<uint8_t>(i), 0, 0};
        loading[i] = {0, static_cast<uint8_t>(i), 0};
    }
    datakit::WritePaletteFile(env.DriveC() + "/Dezor/ini/legal.pal", legal);
    datakit::WritePaletteFile(env.DriveC() + "/Dezor/ini/loading.pal", loading);
    Initialise(boFirst); // shows the picture
    ASSERT_TRUE(boInitialised) << output;
    ASSERT_EQ(d2d->nBitsPerPixel, 8);
    // Entry 200 is red 200 after a first entry, and green 200 after a later one.
    const DK_PALETTE_ENTRY& e = d2d->PrimarySurface.aPalette[200];
    EXPECT_EQ(e.red, boFirst ? 200 : 0);
    EXPECT_EQ(e.green, boFirst ? 0 : 200);
    EXPECT_EQ(e.blue, 0);
    EXPECT_EQ(CountReports(output), 0) << output;
}

INSTANTIATE_TEST_SUITE_P(Entries, StartupPaletteTest, testing::Values(TRUE, FALSE),
                         [](const testing::TestParamInfo<BOOL>& info)
                         { return info.param ? "first" : "later"; });

// The whole program on an installation without one of its fonts: it ends, and as a failure.
class StartupProgramTest : public testing::Test
{
protected:
    // Sets up a fresh demo installation with a single 640×480 16-bit mode and the front end's
    // entries registered, so that WinMain below starts from the same state on every run.
    void SetUp() override
    {
        CaptureOutput([&] { InstallDemoCopy(env.Root()); });
        RegReload();
        const DdMode modes[] = {{640, 480, 16}};
        DdSetModesForTests(modes, 1, 0x7E0);
        D3dSetTextureFormatsForTests(nullptr, 0);
        DkForgetDisplayCapabilities();
        DkSetHardwareType(0);
        DkSetDisplayDevice(0);
        DkSetClockMeasureCounts(1000);
        GameInfo_ResetForTests();
        Frontend_ResetForTests();
        DkResetEntries();
        Frontend_RegisterEntries();
        DkResetMemCheckerForTests();
        gfQuitRequested = FALSE;
        gfIsActive = FALSE;
    }
    // Removes the display modes, entries, data paths and flags that SetUp installed.
    void TearDown() override
    {
        DdSetModesForTests(nullptr, 0, 0x7E0);
        DkForgetDisplayCapabilities();
        DkResetEntries();
        DkResetDataPathsForTests();
        gfQuitRequested = FALSE;
        gfIsActive = FALSE;
    }

    TestEnv env;
};

TEST_F(StartupProgramTest, AMissingFontEndsTheProgramWithAFailureStatus)
{
    ASSERT_TRUE(fs::remove(env.Path("disc/new_fe/FONTS/WHITTIT.FON")));
    // Static, so the address passed as the instance handle stays valid for the whole call.
    static char gInstance;
    std::string line;
    int nStatus = -1;
    // An empty command line is passed, with 1 as the show value. line.data() points at a writable
    // terminator.
    const std::string out = CaptureOutput(
        [&]
        { nStatus = WinMain(reinterpret_cast<HINSTANCE>(&gInstance), nullptr, line.data(), 1); });
    // A missing font makes WinMain return 1, the failure status.
    EXPECT_EQ(nStatus, 1);
    EXPECT_NE(out.find("ERROR!!!  File not found.\nFONTS\\WHITTIT.FON\n"), std::string::npos)
        << out;
}

} // namespace
