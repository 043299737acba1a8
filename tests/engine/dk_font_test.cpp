// Fonts made from dezor-datakit ".fon" files: lines, wrapping, justification and scaled
// positions on a 640x480 display, glyphs blitted at once or queued as polygon blits, golden
// frames of printed text, and cut or corrupt font files.
#include "engine/pc/display/dk_font.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/common/dk_heap.h"
#include "engine/include/dk_entries.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/3d/3dinit.h"
#include "engine/pc/3d/dk_3dcap.h"
#include "engine/pc/display/dk_dvice.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/dk_image.h"
#include "engine/pc/display/dk_pblit.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/core/main.h"
#include "platform/d3d/d3d.h"
#include "platform/ddraw/ddraw_internal.h"
#include "tests/support/engine_test.h"
#include "tests/support/golden.h"
#include "tools/datakit/image_writer.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// Narrows a byte vector's size to the 32-bit length that DkCreateFont takes.
uint32_t Size(const Bytes& b)
{
    return static_cast<uint32_t>(b.size());
}

// The race flow's loading-screen flag, as this test sets it.
BOOL gboLoadingScreenUp = FALSE;
// Registered as the engine's IsLoadingScreenUp entry in SetUp, so flipping gboLoadingScreenUp in a
// test changes what the font code sees at print time, not at font creation.
BOOL IsLoadingScreenUp(void)
{
    return gboLoadingScreenUp;
}

// Each test opens its own display with Open. Tests that need several displays call TearDown and
// SetUp by hand between them, because the fixture's own pair runs only once per test.
class FontTest : public LoggedTest
{
protected:
    // Picks the display depth, the 3D set-up and the device that Open builds.
    enum class Mode
    {
        Display2D, // no 3D set-up: fonts are surfaces
        Hardware,  // 16-bit display with the hardware-like device
        Software,  // 8-bit display with the ramp device
        Windowed,  // 16-bit display in a window, where the software device draws
    };

    // All engine destructors run first, so no font, heap or display left by an earlier test is
    // still registered. The entry table is registered again and the loading-screen flag is
    // cleared.
    void SetUp() override
    {
        LoggedTest::SetUp();
        CaptureOutput([] { DkCallAllDestructors(); });
        DK_ENTRIES entries{};
        entries.IsLoadingScreenUp = IsLoadingScreenUp;
        DkRegisterEntries(&entries);
        gboLoadingScreenUp = FALSE;
    }

    // Builds a display of exactly one mode, width x height at 16 bits, or 8 bits for Software. The
    // 2D display comes first, then the 3D device and polygon blits for every mode but Display2D,
    // then a font table of 21 entries. The heaps are set up before the window and display, which
    // allocate from them.
    void Open(Mode mode, int width = 640, int height = 480)
    {
        DkForgetDisplayCapabilities();
        DkClear3DCapabilities();
        const DWORD bits = mode == Mode::Software ? 8 : 16;
        const DdMode modes[] = {{static_cast<DWORD>(width), static_cast<DWORD>(height), bits}};
        DdSetModesForTests(modes, 1, 0x7E0);
        D3dSetTextureFormatsForTests(nullptr, 0);
        // Read here, so a test must set hardwareType before calling Open.
        DkSetHardwareType(hardwareType);
        DkSetDisplayDevice(0);
        if (mode == Mode::Windowed)
            DkSetWindowedMode();
        DkMarkDirectDrawForRelease();
        DkTempHeapInit(64 * 1024);
        DkHeapInit(2 * 1024 * 1024);
        ASSERT_TRUE(InitGameWindow(nullptr, &ghWnd, "Font Test", DefWindowProcA));
        output += CaptureOutput(
            [&]
            {
                DkInitialiseDisplay(nullptr, 0, "c:\\none.pal", bits == 8 ? DKID_8BIT : DKID_16BIT,
                                    DKLF_AS_GIVEN);
                if (mode != Mode::Display2D)
                {
                    DkInit3D();
                    DkInitialisePolyBlits();
                }
                // The table size is the limit that CutAndCorruptFontFilesAreRefused counts
                // against: a 22nd font is refused.
                DkInitialiseFonts(21);
            });
        // The display must have taken the requested width, and 3D must be ready exactly when the
        // mode asks for it.
        ASSERT_EQ(d2d->nWidth, width);
        ASSERT_EQ(gbo3DReady, mode != Mode::Display2D);
        Clear();
    }

    // Queued polygon blits are drawn out before the display is destroyed. Afterwards no DirectDraw
    // object may remain alive. The globals a test may change (windowed mode, loading-screen flag,
    // text blit order) are put back so the next test starts from the defaults.
    void TearDown() override
    {
        output += CaptureOutput(
            []
            {
                DkDrawPolyBlitQueue3();
                DkDrawPolyBlitQueue2();
                DkDrawPolyBlitQueue1();
                DkDestroyDisplay();
                DkCallAllDestructors();
            });
        EXPECT_EQ(DdLiveObjects(), 0) << "every DirectDraw object was released";
        DkClear3DCapabilities();
        DdSetModesForTests(nullptr, 0, 0x7E0);
        DkForgetDisplayCapabilities();
        DkSetFullScreenMode();
        gboLoadingScreenUp = FALSE;
        DkSetTextBlitOrder(BLIT_TO_MIDDLE);
        LoggedTest::TearDown();
    }

    // Formats a font file from a datakit style and loads it. DKCF_KEEP_INDICES is the default;
    // pass 0 for the flags most tests use. A failed load is only an EXPECT failure here, so
    // callers check the result for null themselves.
    DK_FONT* Font(const datakit::FontStyle& style = {}, uint32_t flags = DKCF_KEEP_INDICES)
    {
        const Bytes file = datakit::FormatFont(style);
        DK_FONT* font = nullptr;
        output += CaptureOutput([&] { font = DkCreateFont(file.data(), Size(file), flags); });
        EXPECT_NE(font, nullptr) << output;
        return font;
    }

    // Zeroes the back surface, so Drawn afterwards sees only what the next print put there.
    void Clear()
    {
        DdSurfaceData& back = Back();
        std::fill(back.pixels.begin(), back.pixels.end(), 0);
    }

    DdSurfaceData& Back() { return *DdData(d2d->BackSurface.lpSurface); }

    // The smallest rectangle holding every non-zero pixel of the back surface.
    DK_RECT Drawn()
    {
        DdSurfaceData& back = Back();
        int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
        for (DWORD y = 0; y < back.height; ++y)
        {
            const uint8_t* row = DdRow(back, y);
            for (DWORD x = 0; x < back.width; ++x)
            {
                bool set = false;
                // A pixel counts as set if any of its bytes is non-zero, which covers both 8-bit
                // and 16-bit surfaces.
                for (DWORD b = 0; b < back.bytesPerPixel; ++b)
                    set = set || row[x * back.bytesPerPixel + b] != 0;
                if (!set)
                    continue;
                x0 = std::min(x0, static_cast<int>(x)), y0 = std::min(y0, static_cast<int>(y));
                x1 = std::max(x1, static_cast<int>(x)), y1 = std::max(y1, static_cast<int>(y));
            }
        }
        // No set pixel at all gives an all-zero rectangle, so a width of 0 means nothing was
        // drawn.
        if (x1 < 0)
            return {0, 0, 0, 0};
        return {static_cast<int16_t>(x0), static_cast<int16_t>(y0),
                static_cast<int16_t>(x1 - x0 + 1), static_cast<int16_t>(y1 - y0 + 1)};
    }

    // Prints to the back surface with no colour and returns the y just below the printed block.
    // The engine's log output is appended to output.
    int Print(int x, int y, const char* text, DK_FONT* font, int justification = 0)
    {
        int below = 0;
        output += CaptureOutput(
            [&]
            { below = DkPrintText(x, y, text, font, &d2d->BackSurface, nullptr, justification); });
        return below;
    }

    // Captured engine log, used to look for reports and shown when an expectation fails.
    std::string output;
    // Hardware type that Open passes to DkSetHardwareType.
    int hardwareType = 0;
};

TEST_F(FontTest, LinesBreakAtCaretsAndWrapAtTheScreenWidth)
{
    Open(Mode::Display2D);
    DK_FONT* font = Font();
    ASSERT_NE(font, nullptr);
    // One line's advance: glyph height plus vertical spacing.
    const int line = font->nHeight + font->nVSpacing;
    ASSERT_EQ(font->nHeight, 8);
    ASSERT_EQ(font->auMap[uint8_t{' '}], DK_FONT_NO_GLYPH) << "the demo fonts advance over spaces";

    // A caret breaks the line, yet in the length it measures as one space's width added to the
    // lengths of both sides.
    EXPECT_EQ(DkStringLength("AB^CD", font),
              DkStringLength("AB", font) + font->nSpaceWidth + DkStringLength("CD", font));
    // Two lines measure as two glyph heights with one vertical spacing between them; no spacing is
    // added after the last line.
    EXPECT_EQ(DkStringHeight("AB^CD", font), 2 * font->nHeight + font->nVSpacing);

    // A word wider than half the screen: two of them do not fit one line.
    const std::string word(640 / 2 / (DkStringLength("W", font)) + 2, 'W');
    const std::string twoWords = word + " " + word;
    ASSERT_LT(DkStringLength(word.c_str(), font), 640);
    ASSERT_GE(DkStringLength(twoWords.c_str(), font), 640);

    struct Case
    {
        const char* what;
        std::string text;
        int x, y, justification;
        // below is y plus one line per line of text. An empty text still counts as one line, and a
        // trailing caret adds an empty line.
        int below;        // the y returned
        int lines;        // lines with ink
        int left, widest; // left edge of the ink (-1: not checked), gnTextWidestLine
    } cases[] = {
        {"two lines", "AB^CD", 10, 10, 0, 10 + 2 * line, 2, 10, DkStringLength("AB", font)},
        {"one line", "ABCD", 10, 10, 0, 10 + line, 1, 10, DkStringLength("ABCD", font)},
        {"empty", "", 10, 10, 0, 10 + line, 0, -1, 0},
        {"ending in a caret", "AB^", 10, 10, 0, 10 + 2 * line, 1, 10, DkStringLength("AB", font)},
        {"off the right edge", "ABCD", 630, 10, 0, 10 + line, 1, 630, DkStringLength("ABCD", font)},
        {"wrapped at the space", twoWords, 0, 100, 0, 100 + 2 * line, 2, 0,
         DkStringLength(word.c_str(), font)},
        {"centred", "ABCD", 320, 240, DKJ_CENTRE, 240 + line, 1,
         320 - DkStringLength("ABCD", font) / 2, DkStringLength("ABCD", font)},
        {"right-aligned", "ABCD", 320, 240, DKJ_RIGHT, 240 + line, 1,
         320 - DkStringLength("ABCD", font), DkStringLength("ABCD", font)},
        {"block centred", "AB^CD", 320, 240, DKJ_CENTRE | DKJ_VCENTRE,
         240 - DkStringHeight("AB^CD", font) / 2 + 2 * line, 2, -1, DkStringLength("CD", font)},
        {"block ending at y", "AB^CD", 320, 240, DKJ_BOTTOM,
         240 - DkStringHeight("AB^CD", font) + 2 * line, 2, 320, DkStringLength("AB", font)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Clear();
        EXPECT_EQ(Print(c.x, c.y, c.text.c_str(), font, c.justification), c.below);
        // gnTextWidestLine is set by each print. It is the widest line's length, and 0 for empty
        // text.
        EXPECT_EQ(gnTextWidestLine, std::max<int>(c.widest, 0));
        const DK_RECT ink = Drawn();
        if (c.lines == 0)
        {
            EXPECT_EQ(ink.w, 0);
            continue;
        }
        // Top of the first inked line, worked back from the returned y. A trailing caret's empty
        // line carries no ink, so it is taken off too. For "AB^" at y 10: below = 10 + 2·line, one
        // inked line, so top = 10 + 2·line − line − line = 10.
        const int top = c.below - c.lines * line - (c.text.back() == '^' ? line : 0);
        EXPECT_GE(ink.y, top);
        // Ink may not reach below the glyph height of the last inked line, nor start above the
        // first one.
        EXPECT_LE(ink.y + ink.h, top + (c.lines - 1) * line + font->nHeight);
        EXPECT_GT(ink.y + ink.h, top + (c.lines - 1) * line) << "ink on the last line";
        if (c.left >= 0)
        {
            EXPECT_EQ(ink.x, c.left);
        }
    }
    // Each line of a centred block is centred on x by itself.
    Clear();
    // The one-letter line is narrower, so the leftmost ink comes from the W line. It sits at 320
    // minus half that line's own length, not half of any other width.
    Print(320, 100, "A^WWWWWWWW", font, DKJ_CENTRE);
    const DK_RECT ink = Drawn();
    EXPECT_EQ(ink.x, 320 - DkStringLength("WWWWWWWW", font) / 2);
}

TEST_F(FontTest, ASpaceDrawsAGlyphOnlyWhenTheFontHasOne)
{
    Open(Mode::Display2D);
    const Bytes plain = datakit::FormatFont({});
    // BMP width and height are read as little-endian 16-bit values at bytes 18 and 22 of the info
    // header.
    const uint32_t width = plain[18] | plain[19] << 8, height = plain[22] | plain[23] << 8;
    // The font header follows the pixel rows. 1078 bytes of file header, info header and 256-entry
    // palette come before the pixels, and each row is padded to a multiple of 4 bytes; a width of
    // 130 gives rows of 132.
    const size_t header = 1078 + ((width + 3) & ~3u) * height;
    // The first glyph ('!') recoded as the space.
    Bytes spaced = plain;
    // The glyph table starts 24 bytes after the font header, and a glyph entry's first byte is its
    // character code.
    ASSERT_EQ(spaced[header + 24], '!');
    spaced[header + 24] = ' ';
    struct Case
    {
        const char* what;
        // Bound to plain and spaced, which outlive the loop.
        const Bytes& file;
        bool spaceHasGlyph;
    } cases[] = {{"no glyph for the space", plain, false}, {"a glyph for the space", spaced, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DK_FONT* font = nullptr;
        output += CaptureOutput([&] { font = DkCreateFont(c.file.data(), Size(c.file), 0); });
        ASSERT_NE(font, nullptr) << output;
        ASSERT_EQ(font->auMap[uint8_t{' '}] != DK_FONT_NO_GLYPH, c.spaceHasGlyph);
        // Measured as a space either way.
        EXPECT_EQ(DkStringLength(" ", font), font->nSpaceWidth);
        Clear();
        Print(10, 10, " ", font);
        EXPECT_EQ(Drawn().w != 0, c.spaceHasGlyph);
        Clear();
        Print(10, 10, " A", font);
        // With a glyph, a space advances by that glyph's width plus the horizontal spacing.
        // Without one, it advances by nSpaceWidth.
        const int advance = c.spaceHasGlyph
                                ? font->pGlyphs[font->auMap[uint8_t{' '}]].rect.w + font->nHSpacing
                                : font->nSpaceWidth;
        // When the space has a glyph, its ink begins at x 10. Otherwise the first ink is the A's,
        // one advance further on.
        EXPECT_EQ(Drawn().x, c.spaceHasGlyph ? 10 : 10 + advance);
        Clear();
        Print(10, 10, "  A", font);
        const DK_RECT ink = Drawn();
        // DkStringLength("A") includes the spacing after the glyph, which carries no ink, so that
        // spacing is taken off to reach the A's right edge.
        EXPECT_EQ(ink.x + ink.w, 10 + 2 * advance + DkStringLength("A", font) - font->nHSpacing)
            << "the A starts after two spaces";
    }
}

TEST_F(FontTest, ScaledPositionsAreFractionsOfTheScreen)
{
    Open(Mode::Display2D);
    DK_FONT* font = Font();
    ASSERT_NE(font, nullptr);
    const int line = font->nHeight + font->nVSpacing;
    int32_t below = 0;
    // The line ends at pixel 240 of 480.
    const int32_t y = static_cast<int32_t>(((240 - line) * 65536 + 479) / 480);
    output += CaptureOutput(
        [&]
        { below = DkPrintTextScaled(0x8000, y, "HELLO", font, &d2d->BackSurface, nullptr, 0); });
    // x 0x8000 is half of 640.
    EXPECT_EQ(Drawn().x, 320);
    // The block ends at pixel 240, which is returned as half the screen height.
    EXPECT_EQ(below, 0x8000);
    // The widest line is also reported as a fraction of the screen width: its pixel length shifted
    // into 16.16 and divided by 640.
    EXPECT_EQ(gxTextWidestLine, (DkStringLength("HELLO", font) << 16) / 640);
    EXPECT_EQ(DkStringLengthScaled("HELLO", font), DkStringLength("HELLO", font) * 65536 / 640);
}

// A line printed at the place the last one gave back stands under it at the font's line
// spacing, on every screen size.
TEST_F(FontTest, ALinePrintedWhereTheLastEndedKeepsTheLineSpacingAtEverySize)
{
    const std::pair<int, int> sizes[] = {{320, 240}, {512, 384}, {640, 480}, {800, 600}};
    for (const auto& [nWidth, nHeight] : sizes)
    {
        SCOPED_TRACE(testing::Message() << nWidth << "x" << nHeight);
        Open(Mode::Display2D, nWidth, nHeight);
        DK_FONT* font = Font();
        ASSERT_NE(font, nullptr);
        const int line = font->nHeight + font->nVSpacing;
        int32_t below = 0;
        int anTops[3] = {};
        for (int n = 0; n < 3; ++n)
        {
            Clear();
            // The first print is at a fixed fraction; each later one uses the y the previous print
            // returned. At every size the tops must then step by exactly one line, so rounding
            // between fractions and pixels does not build up.
            const int32_t y = n == 0 ? 0x4CCC : below;
            output += CaptureOutput(
                [&] {
                    below =
                        DkPrintTextScaled(0x8000, y, "HELLO", font, &d2d->BackSurface, nullptr, 0);
                });
            anTops[n] = Drawn().y;
        }
        EXPECT_EQ(anTops[1] - anTops[0], line);
        EXPECT_EQ(anTops[2] - anTops[1], line);
        // Tears the display down and sets the engine up afresh before opening the next size.
        TearDown();
        SetUp();
    }
}

TEST_F(FontTest, TextureFontsQueueGlyphsUnlessTheLoadingScreenIsUp)
{
    struct Case
    {
        const char* what;
        Mode mode;
        BOOL loadingScreen;
        // One blit is queued per glyph, so "ABC" gives 3.
        int queued;       // blits queued for "ABC"
        uint32_t flags;   // of the queued blits
        bool drawnAtOnce; // ink on the back surface right after printing
    } cases[] = {
        {"hardware device", Mode::Hardware, FALSE, 3, DKPB_NONE, false},
        {"hardware device, loading screen up", Mode::Hardware, TRUE, 0, 0, true},
        {"software device", Mode::Software, FALSE, 3, DKPB_NONE | DKPB_SURFACE_BLIT, false},
        {"no 3D set-up", Mode::Display2D, FALSE, 0, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Open(c.mode);
        // Fonts become textures when 3D is set up, and surfaces otherwise (checked below).
        DK_FONT* font = Font({}, 0);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->pTexture != nullptr, c.mode != Mode::Display2D);
        EXPECT_EQ(font->pSurface != nullptr, c.mode == Mode::Display2D);
        // Set after the font is made, since the flag is read when text is printed.
        gboLoadingScreenUp = c.loadingScreen;
        const uint8_t yellow[4] = {255, 255, 0, 128};
        output +=
            CaptureOutput([&] { DkPrintText(100, 50, "ABC", font, &d2d->BackSurface, yellow, 0); });
        if (c.mode != Mode::Display2D)
        {
            // With the default text order the glyphs go to the middle queue. Software mode adds
            // DKPB_SURFACE_BLIT to the flags of each blit.
            EXPECT_EQ(DkGetPolyBlitCount(BLIT_TO_MIDDLE), c.queued);
            for (int i = 0; i < c.queued; ++i)
            {
                const DK_POLYBLIT* blit = DkGetPolyBlit(BLIT_TO_MIDDLE, i);
                ASSERT_NE(blit, nullptr);
                EXPECT_EQ(blit->pTexture, font->pTexture);
                EXPECT_EQ(blit->flags, c.flags);
                EXPECT_EQ(blit->destination.y, 50);
                // The colour passed to DkPrintText travels with each queued blit; index 1 holds
                // the 255 of the yellow.
                EXPECT_EQ(blit->colour[1], 255);
            }
            if (c.queued > 0)
            {
                EXPECT_EQ(DkGetPolyBlit(BLIT_TO_MIDDLE, 0)->destination.x, 100);
            }
        }
        // Queued glyphs leave the back surface untouched until the queue is drawn. Surface fonts
        // and the loading-screen path draw straight away.
        EXPECT_EQ(Drawn().w != 0, c.drawnAtOnce);
        if (c.drawnAtOnce)
        {
            EXPECT_EQ(Drawn().x, 100);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(FontTest, TextBlitsTakeTheTextOrderAndClip)
{
    Open(Mode::Hardware);
    DK_FONT* font = Font({}, 0);
    ASSERT_NE(font, nullptr);
    const DK_RECT clip{10, 20, 30, 40};
    // Order and clip are both taken when each blit is queued, so the first blit keeps the clip and
    // the second, queued after the clip is cleared, holds an all-zero one.
    DkSetTextBlitOrder(BLIT_TO_FRONT);
    DkSetTextBlitParam(&clip);
    Print(5, 5, "A", font);
    DkSetTextBlitParam(nullptr);
    Print(5, 5, "B", font);
    ASSERT_EQ(DkGetPolyBlitCount(BLIT_TO_FRONT), 2);
    // Nothing went to the middle queue while the order was set to front.
    EXPECT_EQ(DkGetPolyBlitCount(BLIT_TO_MIDDLE), 0);
    const DK_RECT& first = DkGetPolyBlit(BLIT_TO_FRONT, 0)->clip;
    const DK_RECT& second = DkGetPolyBlit(BLIT_TO_FRONT, 1)->clip;
    EXPECT_EQ(std::vector<int>({first.x, first.y, first.w, first.h}),
              std::vector<int>({10, 20, 30, 40}));
    EXPECT_EQ(std::vector<int>({second.x, second.y, second.w, second.h}),
              std::vector<int>({0, 0, 0, 0}));
}

TEST_F(FontTest, PrintedTextMatchesItsGoldenFrames)
{
    // Surface fonts on a 2D display.
    Open(Mode::Display2D, 320, 240);
    DK_FONT* plain = Font({1, {255, 255, 255}, false}, 0);
    DK_FONT* big = Font({2, {255, 200, 0}, true}, 0);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(big, nullptr);
    Print(160, 8, "Dezor Datakit", big, DKJ_CENTRE);
    Print(4, 40, "Left^aligned", plain);
    Print(316, 40, "Right^aligned", plain, DKJ_RIGHT);
    Print(160, 120, "Centred on^the middle^of the screen", plain, DKJ_CENTRE | DKJ_VCENTRE);
    output += CaptureOutput(
        [&]
        {
            // Half the width across and three quarters of the height down, centred on that point.
            DkPrintTextScaled(0x8000, 0xC000, "0x8000, 0xC000", plain, &d2d->BackSurface, nullptr,
                              DKJ_CENTRE);
        });
    ExpectGoldenFrame(Back(), DEZOR_ENGINE_GOLDEN_DIR, "font_surface_text");
    // Switches to the hardware mode. The fonts must be made again on the new display.
    TearDown();
    SetUp();

    // Texture fonts drawn as polygon blits in the colour given.
    Open(Mode::Hardware, 320, 240);
    big = Font({2, {255, 255, 255}, true}, 0);
    plain = Font({1, {255, 255, 255}, false}, 0);
    ASSERT_NE(big, nullptr);
    const uint8_t orange[4] = {255, 160, 0, 255};
    const uint8_t cyan[4] = {0, 255, 255, 255};
    output += CaptureOutput(
        [&]
        {
            DkPrintText(160, 60, "Queued^glyphs", big, &d2d->BackSurface, orange,
                        DKJ_CENTRE | DKJ_VCENTRE);
            DkPrintText(
                160, 200,
                "A long line of text that wraps at the edge of the screen, as long lines do", plain,
                &d2d->BackSurface, cyan, DKJ_CENTRE);
            // The queued glyphs reach the back surface only when the three queues are drawn inside
            // a scene, in the same 3, 2, 1 order TearDown uses.
            IDirect3DDevice2* device = d3d->lpD3DDevice2;
            device->BeginScene();
            D3DRECT all{0, 0, 320, 240};
            d3d->lpD3DViewport2->Clear(1, &all, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
            // The overlays are drawn as the scene frame draws them: depth test and write off.
            DkSetZEnable(1);
            DkSetZWriteEnable(1);
            device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
            device->SetRenderState(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE);
            DkSetZEnable(0);
            DkSetZWriteEnable(0);
            DkDrawPolyBlitQueue3();
            DkDrawPolyBlitQueue2();
            DkDrawPolyBlitQueue1();
            device->EndScene();
        });
    // The frame holds what the device drew for the queued blits.
    ExpectGoldenFrame(Back(), DEZOR_ENGINE_GOLDEN_DIR, "font_texture_text");
}

TEST_F(FontTest, CutAndCorruptFontFilesAreRefused)
{
    Open(Mode::Display2D);
    const Bytes good = datakit::FormatFont({});
    // The font header lies right after the image's rows.
    const uint32_t width = good[18] | good[19] << 8, height = good[22] | good[23] << 8;
    // Same offset as in ASpaceDrawsAGlyphOnlyWhenTheFontHasOne: palette and padded rows come
    // before the font header.
    const size_t header = 1078 + ((width + 3) & ~3u) * height;
    // Header byte 0 must be 3. The "another version" case writes 2 there and the font is still
    // made.
    ASSERT_EQ(good[header], 3);
    // Header byte 1 counts the glyphs. The file must end exactly after the 24-byte header and 16
    // bytes per glyph.
    const size_t glyphs = good[header + 1];
    ASSERT_EQ(good.size(), header + 24 + glyphs * 16);

    // Both helpers work on a copy, so each case changes only its own file.
    auto cut = [](Bytes b, size_t n)
    {
        b.resize(n);
        return b;
    };
    auto poke = [](Bytes b, size_t at, std::vector<uint8_t> v)
    {
        std::copy(v.begin(), v.end(), b.begin() + at);
        return b;
    };
    struct Case
    {
        const char* what;
        Bytes file;
        bool made;
        const char* report;
    } cases[] = {
        {"shorter than a BMP header", cut(good, 40), false, nullptr},
        {"font header cut", cut(good, header + 10), false, nullptr},
        {"glyph table cut", cut(good, good.size() - 1), false, nullptr},
        {"more glyphs than the table holds", poke(good, header + 1, {255}), false, nullptr},
        {"image taller than the file", poke(good, 22, {0, 0x10}), false, nullptr},
        {"4 bits a pixel", poke(good, 28, {4}), false, ".BMP is not 256 cols"},
        {"compressed", poke(good, 30, {1}), false, ".BMP is compressed"},
        {"a glyph outside the image", poke(good, header + 24 + 2, {0xF0, 0x7F}), true, nullptr},
        {"another version", poke(good, header, {2}), true, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        output.clear();
        Bytes exact(c.file);
        // Requests a buffer no larger than its contents, so a read past the given size falls
        // outside the allocation.
        exact.shrink_to_fit();
        DK_FONT* font = nullptr;
        output += CaptureOutput([&] { font = DkCreateFont(exact.data(), Size(exact), 0); });
        EXPECT_EQ(font != nullptr, c.made) << output;
        // Every case, made or not, leaves at least one report in the log.
        EXPECT_GE(CountReports(output), 1) << output;
        if (c.report != nullptr)
        {
            EXPECT_TRUE(Reported(output, c.report)) << output;
        }
        if (!c.made)
        {
            EXPECT_TRUE(Reported(output, "DkFontFileToFont() failed")) << output;
        }
    }
    // A refused file leaves its table entry free: 21 good fonts still fit, less the two made.
    int made = 0;
    for (int i = 0; i < 21; ++i)
    {
        DK_FONT* font = nullptr;
        output += CaptureOutput([&] { font = DkCreateFont(good.data(), Size(good), 0); });
        made += font != nullptr;
    }
    // The two cases that made a font hold two of the 21 entries, so 19 more fit.
    EXPECT_EQ(made, 19);
    output.clear();
    output += CaptureOutput([&] { EXPECT_EQ(DkCreateFont(good.data(), Size(good), 0), nullptr); });
    EXPECT_TRUE(Reported(output, "DkCreateFont() failed - Too many fonts created")) << output;
}

TEST_F(FontTest, FontsWithMetricsOutOfRangeAreRefusedAndDrawNothing)
{
    Open(Mode::Display2D);
    const Bytes good = datakit::FormatFont({});
    const uint32_t width = good[18] | good[19] << 8, height = good[22] | good[23] << 8;
    const size_t header = 1078 + ((width + 3) & ~3u) * height;
    // The header's line height, space width and spacings, 4 bytes each from byte 4.
    auto with = [&](size_t field, int32_t value)
    {
        Bytes b = good;
        // Converted to unsigned first, so negative values are written as their two's-complement
        // bytes.
        const uint32_t u = static_cast<uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            b[header + 4 + 4 * field + i] = static_cast<uint8_t>(u >> (8 * i));
        return b;
    };
    enum Field
    {
        Height,
        Space,
        HSpacing,
        VSpacing
    };
    struct Case
    {
        const char* what;
        Bytes file;
        const char* report; // nullptr: the font is made
    } cases[] = {
        {"height near INT_MAX", with(Height, 0x7FFFFFF0),
         "DkFontFileToFont() : font height 2147483632 is outside 0..1024"},
        {"negative height", with(Height, -1),
         "DkFontFileToFont() : font height -1 is outside 0..1024"},
        {"height just too large", with(Height, 1025),
         "DkFontFileToFont() : font height 1025 is outside 0..1024"},
        {"huge space width", with(Space, 0x40000000),
         "DkFontFileToFont() : font space width 1073741824 is outside 0..1024"},
        {"negative space width", with(Space, -8),
         "DkFontFileToFont() : font space width -8 is outside 0..1024"},
        {"horizontal spacing at INT_MIN", with(HSpacing, INT32_MIN),
         "DkFontFileToFont() : font horizontal spacing -2147483648 is outside -1024..1024"},
        {"vertical spacing near INT_MAX", with(VSpacing, 0x7FFFFFFF),
         "DkFontFileToFont() : font vertical spacing 2147483647 is outside -1024..1024"},
        {"vertical spacing just too small", with(VSpacing, -1025),
         "DkFontFileToFont() : font vertical spacing -1025 is outside -1024..1024"},
        {"largest height", with(Height, 1024), nullptr},
        {"largest space width", with(Space, 1024), nullptr},
        {"tightest spacing", with(HSpacing, -1024), nullptr},
        {"widest line spacing", with(VSpacing, 1024), nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        output.clear();
        DK_FONT* font = nullptr;
        output += CaptureOutput([&] { font = DkCreateFont(c.file.data(), Size(c.file), 0); });
        if (c.report != nullptr)
        {
            EXPECT_EQ(font, nullptr);
            EXPECT_TRUE(Reported(output, c.report)) << output;
            EXPECT_TRUE(Reported(output, "DkFontFileToFont() failed")) << output;
            // What a caller does with the font it did not get draws and measures nothing.
            Clear();
            // With a null font nothing is drawn, and the given y comes back unchanged.
            EXPECT_EQ(Print(10, 20, "AB^CD", font), 20);
            EXPECT_EQ(Drawn().w, 0);
            output += CaptureOutput(
                [&]
                {
                    EXPECT_EQ(DkStringLength("AB CD", font), 0);
                    EXPECT_EQ(DkStringHeight("AB^CD", font), 0);
                });
            continue;
        }
        ASSERT_NE(font, nullptr) << output;
        // Metrics at the bounds, on strings and positions at the ends of an int's range, are
        // measured and printed without overflow (the sanitizer build checks it).
        const std::string spaces(3'000'000, ' ');
        const std::string carets(3'000'000, '^');
        EXPECT_GE(DkStringLength(spaces.c_str(), font), 0);
        EXPECT_GE(DkStringHeight(carets.c_str(), font), 0);
        Clear();
        // Printing near the top of int's range must return a y no more than 1024 below the start,
        // with no wrap-around.
        EXPECT_GE(Print(10, INT32_MAX - 4, "AB", font), INT32_MAX - 4 - 1024);
    }
    // A valid font still loads beside the refused ones; they took no table entry.
    DK_FONT* font = Font();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->nHeight, 8);
    Print(10, 10, "AB", font);
    EXPECT_EQ(Drawn().x, 10);
}

// The measure's cuts, on a small font: 'A' five pixels, 'W' nine, '.' one, two between glyphs, a
// space four. A text is cut after the last character whose whole measure, by DkStringLength
// (each glyph with its spacing, a space, '_' or '^' a space's width, a character the font lacks
// nothing), still lies within the width; an input line keeps the end that fits whole with its
// cursor after it.
TEST(FontMeasure, TextsAreCutAfterTheirLastWholeCharacterThatFits)
{
    // Measures in this font: 'A' 5 + 2 = 7, 'W' 9 + 2 = 11, '.' 1 + 2 = 3, a space 4.
    DK_FONT_CHAR aGlyphs[3] = {};
    aGlyphs[0].uCode = 'A';
    aGlyphs[0].rect = {0, 0, 5, 8};
    aGlyphs[1].uCode = 'W';
    aGlyphs[1].rect = {5, 0, 9, 8};
    aGlyphs[2].uCode = '.';
    aGlyphs[2].rect = {14, 0, 1, 8};
    DK_FONT font{};
    font.nHeight = 8;
    font.nSpaceWidth = 4;
    font.nHSpacing = 2;
    font.pGlyphs = aGlyphs;
    // Every code starts with no glyph, so characters like '?' measure nothing.
    std::fill(std::begin(font.auMap), std::end(font.auMap), DK_FONT_NO_GLYPH);
    for (uint8_t i = 0; i < 3; ++i)
        font.auMap[aGlyphs[i].uCode] = i;

    struct Start
    {
        const char* pszText;
        int nWidth;
        size_t uFits;
    };
    // Worked through: "AA" is 7 + 7 = 14, so 14 fits both characters and 13 fits one. "A W" is 7 +
    // 4 + 11 = 22. "A^A" is 7 + 4 + 7 = 18, and 15 stops after the caret at 11. "A?A" is still 14
    // because '?' is 0. "W" is 11, more than 10. A width of 0 or below fits nothing.
    const Start aStarts[] = {
        {"AA", 14, 2},  {"AA", 13, 1},  {"AA", 12, 1},  {"A W", 22, 3},
        {"A W", 21, 2}, {"A^A", 18, 3}, {"A^A", 15, 2}, {"A?A", 14, 3},
        {"W", 10, 0},   {"", 10, 0},    {"A", 0, 0},    {"A", -5, 0},
    };
    for (const Start& c : aStarts)
    {
        SCOPED_TRACE(std::string(c.pszText) + " in " + std::to_string(c.nWidth));
        const size_t uFits = DkFittingLength(c.pszText, &font, c.nWidth);
        EXPECT_EQ(uFits, c.uFits);
        // Whatever prefix is kept must itself measure within the width; a negative width counts as
        // 0.
        EXPECT_LE(DkStringLength(std::string(c.pszText, uFits).c_str(), &font),
                  std::max(c.nWidth, 0));
    }
    // A null text or a null font fits nothing.
    EXPECT_EQ(DkFittingLength(nullptr, &font, 100), 0u);
    EXPECT_EQ(DkFittingLength("AA", nullptr, 100), 0u);

    // "AAW" measures 7 + 7 + 11, the cursor 3 more.
    struct End
    {
        const char* pszText;
        const char* pszCursor;
        int nWidth;
        size_t uStart;
    };
    // With "." (3): "AAW." is 28, "AW." is 21, "W." is 14, and "." alone is 3, so 13 keeps only
    // the cursor, at start 3. With no cursor, "W" is 11. " A." is 4 + 7 + 3 = 14 and "A." is 10.
    // When not even the cursor fits, as at −1, the start is the text's length.
    const End aEnds[] = {
        {"AAW", ".", 28, 0}, {"AAW", ".", 27, 1}, {"AAW", ".", 21, 1}, {"AAW", ".", 20, 2},
        {"AAW", ".", 14, 2}, {"AAW", ".", 13, 3}, {"AAW", "", 25, 0},  {"AAW", nullptr, 11, 2},
        {"A A", ".", 14, 1}, {"A A", ".", 10, 2}, {"", ".", 10, 0},    {"AW", ".", -1, 2},
    };
    for (const End& c : aEnds)
    {
        SCOPED_TRACE(std::string(c.pszText) + (c.pszCursor != nullptr ? c.pszCursor : "") + " in " +
                     std::to_string(c.nWidth));
        const size_t uStart = DkFittingEnd(c.pszText, c.pszCursor, &font, c.nWidth);
        EXPECT_EQ(uStart, c.uStart);
        const std::string cursor = c.pszCursor != nullptr ? c.pszCursor : "";
        // When part of the text is kept, that suffix plus the cursor must lie within the width.
        if (uStart < std::strlen(c.pszText))
        {
            EXPECT_LE(DkStringLength((c.pszText + uStart + cursor).c_str(), &font), c.nWidth);
        }
    }
    // A null text gives start 0. A null font gives the text's length, so nothing of "AAW" is kept.
    EXPECT_EQ(DkFittingEnd(nullptr, ".", &font, 100), 0u);
    EXPECT_EQ(DkFittingEnd("AAW", ".", nullptr, 100), 3u);
}

} // namespace

namespace
{

// The glyphs of a font file by character code: the rectangle's pixels, true where the image
// holds anything but the see-through index 0.
std::vector<std::pair<int, std::vector<std::vector<bool>>>> FileGlyphs(const Bytes& font)
{
    // Reads little-endian values straight from the file bytes.
    const auto u16 = [&](size_t at) { return font[at] | font[at + 1] << 8; };
    const auto u32 = [&](size_t at)
    { return static_cast<uint32_t>(u16(at)) | static_cast<uint32_t>(u16(at + 2)) << 16; };
    // Rows of an 8-bit BMP are padded to multiples of 4 bytes.
    const uint32_t width = u32(18), height = u32(22), stride = (width + 3) & ~3u;
    const size_t header = datakit::kFontPixelOffset + size_t{stride} * height;
    const size_t table = header + datakit::kFontHeaderSize;
    std::vector<std::pair<int, std::vector<std::vector<bool>>>> glyphs;
    // The glyph count is byte 1 of the font header.
    for (size_t n = 0; n < font[header + 1]; ++n)
    {
        const size_t g = table + n * datakit::kFontGlyphSize;
        // Each glyph entry holds its code in byte 0 and its x, y, w and h as 16-bit values from
        // byte 2.
        const uint32_t x = u16(g + 2), y = u16(g + 4), w = u16(g + 6), h = u16(g + 8);
        std::vector<std::vector<bool>> rows(h, std::vector<bool>(w));
        for (uint32_t py = 0; py < h; ++py)
            for (uint32_t px = 0; px < w; ++px)
                rows[py][px] =
                    font[datakit::kFontPixelOffset + (height - 1 - (y + py)) * stride + x + px] !=
                    0;
        glyphs.emplace_back(font[g], std::move(rows));
    }
    return glyphs;
}

// Draws the grid as text: '#' for ink, '.' for none, '/' closing each row, so a mismatch prints
// readably.
std::string Picture(const std::vector<std::vector<bool>>& rows)
{
    std::string s;
    for (const auto& row : rows)
    {
        for (bool ink : row)
            s += ink ? '#' : '.';
        s += '/';
    }
    return s;
}

} // namespace

// Every glyph of the race display's fonts shows the font's own pixels, its last column and row
// included, whether the software device copies it from the texture onto the back surface or a
// device draws it as a polygon, whatever the hardware type.
TEST_F(FontTest, EveryGlyphDrawnShowsTheFontsOwnPixels)
{
    struct Case
    {
        const char* what;
        Mode mode;
        int hardwareType;
    } cases[] = {
        {"8-bit display, surface blits", Mode::Software, 0},
        {"16-bit window, surface blits", Mode::Windowed, 0},
        {"polygons, hardware type 0", Mode::Hardware, 0},
        {"polygons, hardware type 1", Mode::Hardware, 1},
        {"polygons, hardware type 5", Mode::Hardware, 5},
    };
    for (const Case& c : cases)
        for (const char* size : {"320x240", "640x480"})
        {
            // Set before Open, which passes it to DkSetHardwareType.
            hardwareType = c.hardwareType;
            Open(c.mode, 320, 240);
            // Only the Hardware mode uses the hardware device; the software device draws in the
            // other modes.
            ASSERT_EQ(d3d->nHardwareDevice, c.mode == Mode::Hardware ? 1 : 0);
            // The display stays 320x240 throughout. The size string only picks which set of
            // datakit font styles is checked.
            for (const auto& [name, style] : datakit::SizedFontStyles(size))
            {
                SCOPED_TRACE(std::string(c.what) + ", " + size + " " + name);
                const Bytes file = datakit::FormatFont(style);
                DK_FONT* font = nullptr;
                output += CaptureOutput([&] { font = DkCreateFont(file.data(), Size(file), 0); });
                ASSERT_NE(font, nullptr) << output;
                for (const auto& [code, rows] : FileGlyphs(file))
                {
                    // Only printable characters are drawn. The caret is skipped because printing
                    // it breaks the line.
                    if (code < '!' || code > '~' || code == '^')
                        continue;
                    Clear();
                    const char text[2] = {static_cast<char>(code), '\0'};
                    const uint8_t white[4] = {255, 255, 255, 255};
                    output += CaptureOutput(
                        [&]
                        {
                            // Each glyph is printed at (8, 8). Only queue 2 is drawn, inside a
                            // scene with depth test and depth write off. The grid read back starts
                            // at that same point.
                            DkPrintText(8, 8, text, font, &d2d->BackSurface, white, 0);
                            IDirect3DDevice2* device = d3d->lpD3DDevice2;
                            device->BeginScene();
                            DkSetZEnable(0);
                            DkSetZWriteEnable(0);
                            device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
                            device->SetRenderState(D3DRENDERSTATE_TEXTUREMAPBLEND,
                                                   D3DTBLEND_MODULATE);
                            DkDrawPolyBlitQueue2();
                            device->EndScene();
                        });
                    DdSurfaceData& back = Back();
                    // The grid read back has the glyph's own size, so its last column and row are
                    // compared too.
                    std::vector<std::vector<bool>> drawn(
                        rows.size(), std::vector<bool>(rows.empty() ? 0 : rows[0].size()));
                    for (size_t y = 0; y < drawn.size(); ++y)
                        for (size_t x = 0; x < drawn[y].size(); ++x)
                        {
                            const uint8_t* pixel = DdRow(back, static_cast<DWORD>(8 + y)) +
                                                   (8 + x) * back.bytesPerPixel;
                            drawn[y][x] = std::any_of(pixel, pixel + back.bytesPerPixel,
                                                      [](uint8_t b) { return b != 0; });
                        }
                    // Any pixel of the glyph lost, or extra ink inside its rectangle, changes the
                    // picture.
                    EXPECT_EQ(Picture(drawn), Picture(rows)) << "'" << text << "'";
                }
            }
            TearDown();
            SetUp();
        }
}
