// The image writers: BMP rows bottom-up and padded, TIM blocks, font files, and the images
// they refuse; the start lights' strip laid out as the race cuts it. (The engine's image and
// font tests read these files back.)
#include "tools/datakit/image_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/datakit/hud_writer.h"
#include "tools/datakit/latin_glyphs.h"

namespace
{

using datakit::Image;

uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

Image Make(int w, int h, int bits, std::vector<uint8_t> pixels, size_t colours)
{
    Image image;
    image.width = w;
    image.height = h;
    image.bits = bits;
    image.pixels = std::move(pixels);
    image.colours.assign(colours, datakit::Rgb{1, 2, 3});
    return image;
}

TEST(ImageWriter, BmpRowsAreStoredBottomUpAndPadded)
{
    struct Case
    {
        const char* what;
        Image image;
        std::vector<uint8_t> rows; // as stored, bottom row first
    } cases[] = {
        {"4 bits, high nibble first",
         Make(3, 2, 4, {1, 2, 3, 4, 5, 6}, 16),
         {0x45, 0x60, 0, 0, 0x12, 0x30, 0, 0}},
        {"8 bits",
         Make(5, 2, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 256),
         {6, 7, 8, 9, 10, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0}},
        {"24 bits as blue, green, red",
         Make(1, 2, 24, {10, 20, 30, 40, 50, 60}, 0),
         {60, 50, 40, 0, 30, 20, 10, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> file = datakit::FormatBmp(c.image);
        const uint32_t offset = datakit::BmpPixelOffset(c.image.colours.size());
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(U32(file, 2), file.size());
        EXPECT_EQ(U32(file, 10), offset);
        EXPECT_EQ(U32(file, 18), static_cast<uint32_t>(c.image.width));
        EXPECT_EQ(file[28], c.image.bits);
        EXPECT_EQ(U32(file, 46), c.image.colours.size());
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + offset, file.end()), c.rows);
    }
}

TEST(ImageWriter, TimAndFontFilesHaveTheirBlocksInPlace)
{
    const std::vector<uint8_t> tim = datakit::FormatTim(Make(4, 1, 4, {1, 2, 3, 4}, 16));
    EXPECT_EQ(U32(tim, 0), 0x10u);
    EXPECT_EQ(U32(tim, 4), 8u) << "4-bit with a colour table";
    EXPECT_EQ(U32(tim, 8), 12u + 32u);
    const size_t image = 8 + 12 + 32;
    EXPECT_EQ(tim[image + 8], 1) << "one 16-bit unit wide";
    EXPECT_EQ(tim[image + 10], 1);
    EXPECT_EQ(tim[image + 12], 0x21) << "low nibble first";
    EXPECT_EQ(tim[image + 13], 0x43);
    EXPECT_EQ(tim.size(), image + 14);

    // Square glyph pixels, and narrow ones that keep the height and the gap between glyphs.
    // 'M' has five columns; its top row sets the first and the last.
    struct FontCase
    {
        const char* what;
        datakit::FontStyle style;
        uint32_t lineHeight, spaceWidth, gap, mWidth;
    } fonts[] = {
        {"scale 1", {1, {255, 255, 255}, false}, 8, 4, 1, 5},
        {"scale 3", {3, {255, 255, 255}, false}, 24, 12, 3, 15},
        {"scale 2, one pixel wide", {2, {255, 255, 255}, false, 1}, 16, 5, 2, 5},
    };
    for (const FontCase& c : fonts)
    {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> font = datakit::FormatFont(c.style);
        EXPECT_EQ(U32(font, 10), datakit::kFontPixelOffset);
        const uint32_t width = U32(font, 18), height = U32(font, 22), stride = (width + 3) & ~3u;
        const size_t header = datakit::kFontPixelOffset + stride * height;
        ASSERT_LE(header + datakit::kFontHeaderSize, font.size());
        EXPECT_EQ(font[header], datakit::kFontVersion);
        EXPECT_EQ(U32(font, header + 4), c.lineHeight) << "line height";
        EXPECT_EQ(U32(font, header + 8), c.spaceWidth);
        EXPECT_EQ(U32(font, header + 12), c.gap);
        ASSERT_EQ(font.size(),
                  header + datakit::kFontHeaderSize + font[header + 1] * datakit::kFontGlyphSize);
        EXPECT_EQ(font[header + datakit::kFontHeaderSize], '!') << "the first glyph";

        size_t m = header + datakit::kFontHeaderSize;
        while (m < font.size() && font[m] != 'M')
            m += datakit::kFontGlyphSize;
        ASSERT_LT(m, font.size());
        const uint32_t x = font[m + 2] | font[m + 3] << 8, y = font[m + 4] | font[m + 5] << 8;
        EXPECT_EQ(uint32_t{font[m + 6]}, c.mWidth);
        const auto ink = [&](uint32_t px, uint32_t py)
        { return font[datakit::kFontPixelOffset + (height - 1 - (y + py)) * stride + x + px]; };
        const uint32_t pixel = c.mWidth / 5; // a glyph pixel's width
        const uint32_t rows = c.lineHeight / 8;
        for (uint32_t py = 0; py < rows; ++py)
        {
            EXPECT_EQ(ink(0, py), 1) << "row " << py;
            EXPECT_EQ(ink(pixel - 1, py), 1) << "row " << py;
            EXPECT_EQ(ink(pixel, py), 0) << "row " << py;
            EXPECT_EQ(ink(c.mWidth - 1, py), 1) << "row " << py;
        }
    }
}

// The ink and the outline at the entries the style names, each with its colour there; nothing
// else drawn.
TEST(ImageWriter, FontsDrawAtTheEntriesTheirStyleNames)
{
    struct Case
    {
        const char* what;
        datakit::FontStyle style;
        uint8_t ink, outline;
    } cases[] = {
        {"plain, the first entries", {2, {255, 255, 255}, false}, 1, 2},
        {"outlined, entries of its own", {2, {70, 130, 255}, true, 0, 24, 188}, 24, 188},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> font = datakit::FormatFont(c.style);
        const auto colour = [&](size_t i)
        {
            const size_t at = 54 + 4 * i;
            return std::array<uint8_t, 3>{font[at + 2], font[at + 1], font[at]};
        };
        EXPECT_EQ(colour(c.ink),
                  (std::array<uint8_t, 3>{c.style.ink.red, c.style.ink.green, c.style.ink.blue}));
        const uint32_t width = U32(font, 18), height = U32(font, 22), stride = (width + 3) & ~3u;
        std::set<uint8_t> used(font.begin() + datakit::kFontPixelOffset,
                               font.begin() + datakit::kFontPixelOffset + stride * height);
        const std::set<uint8_t> drawn =
            c.style.outline ? std::set<uint8_t>{0, c.ink, c.outline} : std::set<uint8_t>{0, c.ink};
        EXPECT_EQ(used, drawn);
        if (c.style.outline)
        {
            EXPECT_EQ(colour(c.outline), (std::array<uint8_t, 3>{24, 24, 24}));
        }
    }
}

// The accented letters come after the ASCII glyphs, which keep their places, each drawn from its
// rows: its accent or dots in the top row, the letter below, nothing in the bottom row.
TEST(ImageWriter, FontsHoldTheAccentedLettersAfterTheAsciiOnes)
{
    const std::vector<uint8_t> font = datakit::FormatFont({1, {255, 255, 255}, false});
    const uint32_t width = U32(font, 18), height = U32(font, 22), stride = (width + 3) & ~3u;
    const size_t header = datakit::kFontPixelOffset + stride * height;
    ASSERT_LE(header + datakit::kFontHeaderSize, font.size());
    const size_t count = font[header + 1];
    const size_t table = header + datakit::kFontHeaderSize;
    ASSERT_EQ(font.size(), table + count * datakit::kFontGlyphSize);
    const size_t ascii = '~' - '!' + 1;
    ASSERT_EQ(count, ascii + datakit::kLatinGlyphs.size());
    for (size_t n = 0; n < ascii; ++n)
        ASSERT_EQ(font[table + n * datakit::kFontGlyphSize], '!' + n) << "glyph " << n;

    struct Case
    {
        uint8_t code;
        const char* what;
    } const cases[] = {
        {0xE1, "a acute"}, {0xD9, "U grave"}, {0xDA, "U acute"}, {0xDC, "U diaeresis"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        size_t g = table + ascii * datakit::kFontGlyphSize;
        while (g < font.size() && font[g] != c.code)
            g += datakit::kFontGlyphSize;
        ASSERT_LT(g, font.size());
        const auto* glyph = std::find_if(datakit::kLatinGlyphs.begin(), datakit::kLatinGlyphs.end(),
                                         [&](const auto& e) { return e.code == c.code; });
        ASSERT_NE(glyph, datakit::kLatinGlyphs.end());
        const uint32_t x = font[g + 2] | font[g + 3] << 8, y = font[g + 4] | font[g + 5] << 8;
        const uint32_t w = font[g + 6] | font[g + 7] << 8, h = font[g + 8] | font[g + 9] << 8;
        ASSERT_EQ(h, 8u);
        ASSERT_LE(x + w, width);
        ASSERT_LE(y + h, height);
        // The glyph's columns are cut to its ink: its first column is the leftmost set bit.
        uint8_t all = 0;
        for (uint8_t row : glyph->rows)
            all |= row;
        int first = 0;
        while (!(all & (0x80 >> first)))
            ++first;
        EXPECT_NE(glyph->rows[0], 0) << "an accent in the top row";
        EXPECT_EQ(glyph->rows[7], 0) << "nothing in the bottom row";
        for (uint32_t py = 0; py < h; ++py)
            for (uint32_t px = 0; px < w; ++px)
            {
                const bool set = glyph->rows[py] & (0x80 >> (first + px));
                EXPECT_EQ(
                    font[datakit::kFontPixelOffset + (height - 1 - (y + py)) * stride + x + px],
                    set ? 1 : 0)
                    << "pixel " << px << ", " << py;
            }
    }
}

TEST(ImageWriter, ImagesTheFormatsCannotHoldAreRefused)
{
    const std::vector<Image> bad = {
        Make(0, 1, 8, {}, 256),          // no width
        Make(2, 2, 16, {0, 0, 0, 0}, 0), // a depth of neither
        Make(2, 2, 8, {1, 2, 3}, 256),   // pixels missing
        Make(2, 1, 4, {1, 16}, 16),      // a 4-bit pixel above 15
        Make(1, 1, 4, {0}, 17),          // colours beyond the depth
    };
    for (const Image& image : bad)
        EXPECT_THROW(datakit::FormatBmp(image), datakit::Error);
    EXPECT_THROW(datakit::FormatTim(Make(3, 1, 8, {1, 2, 3}, 256)), datakit::Error)
        << "not a whole number of 16-bit units";
    EXPECT_THROW(datakit::FormatFont({0, {0, 0, 0}, false}), datakit::Error);
    EXPECT_THROW(datakit::FormatFont({9, {0, 0, 0}, false}), datakit::Error);
    EXPECT_THROW(datakit::FormatFont({2, {0, 0, 0}, false, 9}), datakit::Error);
    // The ink and the outline on the see-through entry, or on one entry together.
    EXPECT_THROW(datakit::FormatFont({2, {9, 9, 9}, true, 0, 0, 2}), datakit::Error);
    EXPECT_THROW(datakit::FormatFont({2, {9, 9, 9}, true, 0, 1, 0}), datakit::Error);
    EXPECT_THROW(datakit::FormatFont({2, {9, 9, 9}, true, 0, 5, 5}), datakit::Error);
    // An outline and a shadow at once; figures wider than a cell can hold.
    EXPECT_THROW(datakit::FormatFont({1, {9, 9, 9}, true, 0, 1, 2, true}), datakit::Error);
    datakit::FontStyle wide{2, {9, 9, 9}, false};
    wide.figureWidth = 33;
    EXPECT_THROW(datakit::FormatFont(wide), datakit::Error);
    EXPECT_THROW(datakit::SizedFontStyles("1024x768"), datakit::Error);
}

// The shadow's blob: solid in the middle, gone at the corners, fading without a step between.
TEST(ImageWriter, TheShadowBlobIsSolidInTheMiddleAndFadesToNothing)
{
    const Image alpha = datakit::ShadowAlphaImage(64);
    ASSERT_EQ(alpha.pixels.size(), 64u * 64u);
    auto at = [&](int x, int y) { return alpha.pixels[static_cast<size_t>(y) * 64 + x]; };
    EXPECT_EQ(at(31, 31), 255);
    EXPECT_EQ(at(24, 32), 255) << "the inner half of the radius is solid";
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_LE(at(0, 32), 2) << "the edge of the circle";
    for (int x = 1; x < 32; ++x)
    {
        EXPECT_GE(at(x, 32), at(x - 1, 32)) << x;
        EXPECT_LE(at(x, 32) - at(x - 1, 32), 40) << x;
    }
    EXPECT_EQ(alpha.colours.size(), 256u);
    const Image colour = datakit::ShadowColourImage(64);
    EXPECT_EQ(colour.bits, 24);
    EXPECT_EQ(colour.pixels, std::vector<uint8_t>(64 * 64 * 3, 0));
    EXPECT_NO_THROW(datakit::FormatBmp(alpha));
    EXPECT_NO_THROW(datakit::FormatBmp(colour));
}

// The race cuts each light from the strip at fixed rectangles, by lights left 1 to 5: each holds
// the gantry whole, with as many lamps lit (entries 1 and 2) as lights are left along the lamps'
// middle row, and nothing lies between the rectangles or beyond (entry 0 is transparent). The
// go light is the same gantry with all five lit.
TEST(ImageWriter, TheStartLightsStripHoldsAGantryInEachRectangleTheRaceCuts)
{
    struct Cut
    {
        int x, width;
    };
    const Cut cuts[5] = {{213, 35}, {157, 47}, {104, 46}, {51, 50}, {0, 44}};
    const Image strip = datakit::StartLightsImage();
    ASSERT_GE(strip.width, 213 + 35);
    ASSERT_EQ(strip.pixels.size(), static_cast<size_t>(strip.width) * strip.height);
    EXPECT_NO_THROW(datakit::FormatBmp(strip));
    auto lit = [](uint8_t p) { return p == 1 || p == 2; };
    // Runs of lit pixels along a row from x0 to x1.
    auto litRuns = [&](const Image& image, int y, int x0, int x1)
    {
        int runs = 0;
        bool in = false;
        for (int x = x0; x < x1; ++x)
        {
            const bool now = lit(image.pixels[static_cast<size_t>(y) * image.width + x]);
            runs += now && !in;
            in = now;
        }
        return runs;
    };
    for (int y = 0; y < strip.height; ++y)
        for (int x = 0; x < strip.width; ++x)
        {
            const uint8_t p = strip.pixels[static_cast<size_t>(y) * strip.width + x];
            int nCut = -1;
            for (int n = 0; n < 5; ++n)
                if (x >= cuts[n].x && x < cuts[n].x + cuts[n].width)
                    nCut = n;
            if (nCut < 0)
            {
                EXPECT_EQ(p, 0) << "ink outside the rectangles at (" << x << ", " << y << ")";
                continue;
            }
            // The gantry touches no edge of its rectangle.
            const bool boEdge = x == cuts[nCut].x + cuts[nCut].width - 1 || x == cuts[nCut].x ||
                                y == 0 || y == strip.height - 1;
            if (boEdge)
            {
                EXPECT_EQ(p, 0) << "a gantry cut at (" << x << ", " << y << ")";
            }
        }
    // The lamps' middle row, where each lit lamp is one run.
    const int lampRow = static_cast<int>(strip.height * 0.18);
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(litRuns(strip, lampRow, cuts[n].x, cuts[n].x + cuts[n].width), n + 1)
            << n + 1 << " lights left";
    const Image go = datakit::GoLightImage();
    ASSERT_EQ(go.width, go.height) << "the race draws the whole texture";
    EXPECT_EQ(litRuns(go, static_cast<int>(go.height * 0.18), 0, go.width), 5);
    EXPECT_NO_THROW(datakit::FormatBmp(go));
}

// The ink of each glyph a font file holds, as its picture: the glyph's rectangle with 1 where the
// ink index stands, by character code.
std::vector<std::pair<int, std::vector<std::vector<uint8_t>>>>
GlyphPictures(const std::vector<uint8_t>& font, uint8_t inkIndex)
{
    const uint32_t width = U32(font, 18), height = U32(font, 22), stride = (width + 3) & ~3u;
    const size_t header = datakit::kFontPixelOffset + stride * height;
    EXPECT_LE(header + datakit::kFontHeaderSize, font.size());
    const size_t count = font[header + 1];
    const size_t table = header + datakit::kFontHeaderSize;
    EXPECT_EQ(font.size(), table + count * datakit::kFontGlyphSize);
    std::vector<std::pair<int, std::vector<std::vector<uint8_t>>>> pictures;
    for (size_t n = 0; n < count && table + (n + 1) * datakit::kFontGlyphSize <= font.size(); ++n)
    {
        const size_t g = table + n * datakit::kFontGlyphSize;
        const uint32_t x = font[g + 2] | font[g + 3] << 8, y = font[g + 4] | font[g + 5] << 8;
        const uint32_t w = font[g + 6] | font[g + 7] << 8, h = font[g + 8] | font[g + 9] << 8;
        EXPECT_LE(x + w, width);
        EXPECT_LE(y + h, height);
        if (x + w > width || y + h > height)
            continue;
        std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(w));
        for (uint32_t py = 0; py < h; ++py)
            for (uint32_t px = 0; px < w; ++px)
                rows[py][px] =
                    font[datakit::kFontPixelOffset + (height - 1 - (y + py)) * stride + x + px] ==
                    inkIndex;
        pictures.emplace_back(font[g], std::move(rows));
    }
    return pictures;
}

// Every font of the race display at every screen size draws each mark, figure and capital as a
// picture of its own (the small letters may take the capitals' pictures), and D shows ink in the
// middle of its last column where E has none, so that one is never read as the other.
TEST(ImageWriter, EachSizedFontDrawsEveryLetterDistinctly)
{
    for (const char* size : {"320x240", "512x384", "640x480", "800x600"})
        for (const auto& [name, style] : datakit::SizedFontStyles(size))
        {
            SCOPED_TRACE(std::string(size) + " " + name);
            const auto pictures = GlyphPictures(datakit::FormatFont(style), style.inkIndex);
            std::vector<std::vector<uint8_t>> d, e;
            for (size_t i = 0; i < pictures.size(); ++i)
            {
                const int code = pictures[i].first;
                if (code == 'D')
                    d = pictures[i].second;
                if (code == 'E')
                    e = pictures[i].second;
                if ((code >= 'a' && code <= 'z') || code > '~')
                    continue;
                for (size_t j = i + 1; j < pictures.size(); ++j)
                {
                    const int other = pictures[j].first;
                    if ((other >= 'a' && other <= 'z') || other > '~')
                        continue;
                    EXPECT_NE(pictures[i].second, pictures[j].second)
                        << "'" << static_cast<char>(code) << "' and '" << static_cast<char>(other)
                        << "' look the same";
                }
            }
            ASSERT_FALSE(d.empty());
            ASSERT_FALSE(e.empty());
            // The middle of the ink's rows, and whether the rightmost column that holds ink has
            // ink there.
            const auto middleOfLastColumn = [](const std::vector<std::vector<uint8_t>>& rows)
            {
                int top = -1, bottom = -1, last = -1;
                for (size_t y = 0; y < rows.size(); ++y)
                    for (size_t x = 0; x < rows[y].size(); ++x)
                        if (rows[y][x])
                        {
                            top = top < 0 ? static_cast<int>(y) : top;
                            bottom = static_cast<int>(y);
                            last = std::max(last, static_cast<int>(x));
                        }
                return last >= 0 && rows[(top + bottom) / 2][last] != 0;
            };
            EXPECT_TRUE(middleOfLastColumn(d)) << "D's last column is open in the middle";
            EXPECT_FALSE(middleOfLastColumn(e)) << "E's last column is closed in the middle";
        }
}

// The texts of the race's menus and results screens (the pause menu, the end of the stage's
// options, the save screen's question and slots, the record's lines) print in the result fonts
// over the running picture: at every screen size a capital stands at least a 48th of the
// screen's height tall, which the standings' rows and the save screen's list still hold.
TEST(ImageWriter, TheResultFontsCapitalsStandTallEnoughForTheirScreen)
{
    struct Case
    {
        const char* size;
        int height;
    } cases[] = {{"320x240", 240}, {"512x384", 384}, {"640x480", 480}, {"800x600", 600}};
    for (const Case& c : cases)
        for (const auto& [name, style] : datakit::SizedFontStyles(c.size))
        {
            if (name != "result.fon" && name != "resultgr.fon")
                continue;
            SCOPED_TRACE(std::string(c.size) + " " + name);
            int tallest = 0;
            for (const auto& [code, rows] :
                 GlyphPictures(datakit::FormatFont(style), style.inkIndex))
            {
                if (code < 'A' || code > 'Z')
                    continue;
                int top = -1, bottom = -1;
                for (size_t y = 0; y < rows.size(); ++y)
                    for (const uint8_t pixel : rows[y])
                        if (pixel != 0)
                        {
                            top = top < 0 ? static_cast<int>(y) : top;
                            bottom = static_cast<int>(y);
                        }
                tallest = std::max(tallest, bottom - top + 1);
            }
            EXPECT_GE(tallest * 48, c.height) << "capitals " << tallest << " pixels tall";
        }
}

// From 640x480 up the race's menus and the save screen print their lines in the result fonts over
// the running picture, whatever lies under them (the white of a car, the sky): every pixel of a
// glyph's ink is edged all round, its eight neighbours ink or the glyph's dark edge, none of them
// see-through.
TEST(ImageWriter, TheResultFontsEdgeTheirInkAllRoundFrom640x480Up)
{
    for (const char* size : {"640x480", "800x600"})
        for (const auto& [name, style] : datakit::SizedFontStyles(size))
        {
            if (name != "result.fon" && name != "resultgr.fon")
                continue;
            SCOPED_TRACE(std::string(size) + " " + name);
            const std::vector<uint8_t> font = datakit::FormatFont(style);
            const auto inks = GlyphPictures(font, style.inkIndex);
            const auto clear = GlyphPictures(font, 0);
            ASSERT_EQ(inks.size(), clear.size());
            for (size_t n = 0; n < inks.size(); ++n)
            {
                const auto& ink = inks[n].second;
                const auto& open = clear[n].second;
                int unedged = 0;
                for (int y = 0; y < static_cast<int>(ink.size()); ++y)
                    for (int x = 0; x < static_cast<int>(ink[y].size()); ++x)
                        if (ink[y][x])
                            for (int v = -1; v <= 1; ++v)
                                for (int u = -1; u <= 1; ++u)
                                {
                                    const int py = y + v, px = x + u;
                                    unedged +=
                                        py < 0 || px < 0 || py >= static_cast<int>(ink.size()) ||
                                        px >= static_cast<int>(ink[py].size()) || open[py][px];
                                }
                EXPECT_EQ(unedged, 0) << "'" << static_cast<char>(inks[n].first) << "'";
            }
        }
}

} // namespace
