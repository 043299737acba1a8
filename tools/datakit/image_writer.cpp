#include "tools/datakit/image_writer.h"

#include <algorithm>
#include <cmath>

#include "platform/win/font8x8.h"
#include "tools/datakit/latin_glyphs.h"
#include "tools/datakit/small_glyphs.h"
#include "tools/datakit/dkpr_writer.h"

namespace datakit
{

namespace
{

void CheckImage(const Image& image, const char* what)
{
    if (image.width <= 0 || image.height <= 0)
        throw Error(std::string(what) + ": an image needs a width and a height");
    if (image.bits != 4 && image.bits != 8 && image.bits != 24)
        throw Error(std::string(what) + ": " + std::to_string(image.bits) +
                    " bits a pixel is not 4, 8 or 24");
    const size_t bytesPerPixel = image.bits == 24 ? 3 : 1;
    if (image.pixels.size() !=
        static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * bytesPerPixel)
        throw Error(std::string(what) + ": the pixels do not fill the image");
    const size_t maxColours = image.bits == 4 ? 16 : image.bits == 8 ? 256 : 0;
    if (image.colours.size() > maxColours)
        throw Error(std::string(what) + ": too many colours for the depth");
    if (image.bits == 4)
        for (uint8_t index : image.pixels)
            if (index >= 16)
                throw Error(std::string(what) + ": a 4-bit pixel above 15");
}

// The glyphs of a set: every printable character but the space, which the printer advances over
// by itself, then the accented letters of the key names after them, so the ASCII glyphs keep
// their places. The small set draws the small letters and the accented ones as capitals.
std::vector<ExtraGlyph> GlyphsOf(GlyphSet glyphs)
{
    std::vector<ExtraGlyph> set;
    if (glyphs == GlyphSet::Small)
    {
        const auto& marks = small_glyphs::kMarksDigitsCapitals;
        const auto rowsOf = [&](char capital)
        {
            for (const ExtraGlyph& g : marks)
                if (g.code == static_cast<uint8_t>(capital))
                    return g.rows;
            throw Error("font: the small set has no capital " + std::string(1, capital));
        };
        for (const ExtraGlyph& g : marks)
        {
            set.push_back(g);
            if (g.code == '`')
                for (char c = 'a'; c <= 'z'; ++c)
                    set.push_back({static_cast<uint8_t>(c), rowsOf(static_cast<char>(c - 32))});
        }
        for (const ExtraGlyph& g : kLatinGlyphs)
            set.push_back({g.code, rowsOf(g.code == 0xE1 ? 'A' : 'U')});
        return set;
    }
    using font8x8::kFirstGlyph;
    using font8x8::kGlyphs;
    using font8x8::kLastGlyph;
    for (int code = kFirstGlyph + 1; code <= kLastGlyph; ++code)
        set.push_back({static_cast<uint8_t>(code), kGlyphs[code - kFirstGlyph]});
    set.insert(set.end(), kLatinGlyphs.begin(), kLatinGlyphs.end());
    return set;
}

// Whether pixel (x, y) of a seven-segment figure `width` by `height` is lit: bars `thick` rows
// thick across the top, the middle and the bottom, uprights a quarter of the width wide down
// both sides, the uprights running on past the bars' inner edges so that the figure's corners
// are cut.
bool FigurePixel(int digit, int x, int y, int width, int height, int thick)
{
    // a top, b upper right, c lower right, d bottom, e lower left, f upper left, g middle.
    constexpr uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    const uint8_t on = kSegments[digit];
    const int upright = std::max(1, width / 4);
    const int half = thick / 2;
    const int middle = (height - thick) / 2;
    const bool across = x >= upright && x < width - upright;
    const bool left = x < upright, right = x >= width - upright;
    const bool upper = y >= half && y < middle + half;
    const bool lower = y >= middle + half && y < height - half;
    return ((on & 0x01) && across && y < thick) || ((on & 0x02) && right && upper) ||
           ((on & 0x04) && right && lower) || ((on & 0x08) && across && y >= height - thick) ||
           ((on & 0x10) && left && lower) || ((on & 0x20) && left && upper) ||
           ((on & 0x40) && across && y >= middle && y < middle + thick);
}

// Rows as the BMP stores them: padded to 4 bytes.
size_t BmpStride(const Image& image)
{
    return (static_cast<size_t>(image.width) * image.bits + 31) / 32 * 4;
}

} // namespace

std::vector<uint8_t> FormatBmp(const Image& image, uint32_t infoSize)
{
    CheckImage(image, "BMP");
    if (infoSize != 40 && infoSize != 108 && infoSize != 124)
        throw Error("BMP: an information header of " + std::to_string(infoSize) +
                    " bytes is not written");
    const size_t stride = BmpStride(image);
    const uint32_t offset = BmpPixelOffset(image.colours.size(), infoSize);
    const size_t pixelBytes = stride * static_cast<size_t>(image.height);
    std::vector<uint8_t> out;
    out.reserve(offset + pixelBytes);
    out.push_back('B');
    out.push_back('M');
    AppendLittleEndian(out, static_cast<uint32_t>(offset + pixelBytes), 4);
    AppendLittleEndian(out, 0, 4);
    AppendLittleEndian(out, offset, 4);
    AppendLittleEndian(out, infoSize, 4);
    AppendLittleEndian(out, static_cast<uint32_t>(image.width), 4);
    AppendLittleEndian(out, static_cast<uint32_t>(image.height), 4);
    AppendLittleEndian(out, 1, 2);
    AppendLittleEndian(out, static_cast<uint32_t>(image.bits), 2);
    AppendLittleEndian(out, 0, 4); // no compression
    AppendLittleEndian(out, static_cast<uint32_t>(pixelBytes), 4);
    AppendLittleEndian(out, 2835, 4); // 72 dots an inch
    AppendLittleEndian(out, 2835, 4);
    AppendLittleEndian(out, static_cast<uint32_t>(image.colours.size()), 4);
    AppendLittleEndian(out, 0, 4);
    if (infoSize >= 108)
    {
        // No masks (the pixels are not bit fields), the sRGB colour space, whose end points and
        // gamma are not given.
        out.insert(out.end(), 16, 0);
        AppendLittleEndian(out, 0x73524742, 4); // "sRGB"
        out.insert(out.end(), 36 + 12, 0);
    }
    if (infoSize == 124)
    {
        AppendLittleEndian(out, 4, 4); // rendered for pictures
        out.insert(out.end(), 12, 0);  // no profile
    }
    for (const Rgb& c : image.colours)
        out.insert(out.end(), {c.blue, c.green, c.red, 0});
    for (int y = image.height - 1; y >= 0; --y)
    {
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < image.width; ++x)
        {
            const size_t at = static_cast<size_t>(y) * image.width + x;
            if (image.bits == 24)
            {
                row[x * 3] = image.pixels[at * 3 + 2];
                row[x * 3 + 1] = image.pixels[at * 3 + 1];
                row[x * 3 + 2] = image.pixels[at * 3];
            }
            else if (image.bits == 8)
            {
                row[x] = image.pixels[at];
            }
            else
            {
                row[x / 2] |= static_cast<uint8_t>((image.pixels[at] & 0x0F) << (x % 2 ? 0 : 4));
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

std::vector<uint8_t> FormatTim(const Image& image)
{
    CheckImage(image, "TIM");
    if (image.bits == 24)
        throw Error("TIM: only 4-bit and 8-bit images are written");
    const int pixelsPerUnit = image.bits == 4 ? 4 : 2;
    if (image.width % pixelsPerUnit != 0)
        throw Error("TIM: the width is not a whole number of 16-bit units");
    const size_t colours = image.bits == 4 ? 16 : 256;
    const int units = image.width / pixelsPerUnit;
    std::vector<uint8_t> out;
    AppendLittleEndian(out, 0x10, 4);
    AppendLittleEndian(out, (image.bits == 4 ? 0u : 1u) | 8u, 4);
    AppendLittleEndian(out, static_cast<uint32_t>(12 + colours * 2), 4);
    AppendLittleEndian(out, 0, 2);
    AppendLittleEndian(out, 0, 2);
    AppendLittleEndian(out, static_cast<uint32_t>(colours), 2);
    AppendLittleEndian(out, 1, 2);
    for (size_t i = 0; i < colours; ++i)
    {
        const Rgb c = i < image.colours.size() ? image.colours[i] : Rgb{0, 0, 0};
        AppendLittleEndian(
            out, static_cast<uint32_t>(c.red >> 3 | (c.green >> 3) << 5 | (c.blue >> 3) << 10), 2);
    }
    AppendLittleEndian(out, static_cast<uint32_t>(12 + units * 2 * image.height), 4);
    AppendLittleEndian(out, 0, 2);
    AppendLittleEndian(out, 0, 2);
    AppendLittleEndian(out, static_cast<uint32_t>(units), 2);
    AppendLittleEndian(out, static_cast<uint32_t>(image.height), 2);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; x += pixelsPerUnit / 2)
        {
            const size_t at = static_cast<size_t>(y) * image.width + x;
            if (image.bits == 8)
                out.push_back(image.pixels[at]);
            else
                out.push_back(static_cast<uint8_t>((image.pixels[at] & 0x0F) |
                                                   (image.pixels[at + 1] & 0x0F) << 4));
        }
    return out;
}

std::vector<uint8_t> FormatFont(const FontStyle& style)
{
    if (style.scale < 1 || style.scale > 8)
        throw Error("font: the scale must be 1 to 8");
    if (style.scaleX < 0 || style.scaleX > 8)
        throw Error("font: the width scale must be 0 to 8");
    if (style.inkIndex == 0 || style.outlineIndex == 0 || style.inkIndex == style.outlineIndex)
        throw Error("font: the ink and the outline need indices of their own, not 0");
    if (style.outline && style.shadow)
        throw Error("font: an outline or a shadow, not both");
    if (style.figureWidth < 0 || style.figureWidth > 32)
        throw Error("font: the figures' width must be 0 to 32");
    if (style.outlineInGap && (!style.outline || style.scale < style.outlineWidth))
        throw Error("font: only an outline no wider than the font's scale stands in the gaps");
    if (style.topRows < 0 || style.topRows > 32)
        throw Error("font: the empty rows above the glyphs must be 0 to 32");
    if (style.inkRows < 0 || style.inkRows > 64 || (style.inkRows > 0 && style.figureWidth > 0))
        throw Error("font: the stretched rows must be 0 to 64, and not with figures");
    if (style.outlineWidth < 1 || style.outlineWidth > 2)
        throw Error("font: the outline must be 1 or 2 pixels wide");
    using font8x8::kGlyphSize;
    const bool small = style.glyphs == GlyphSet::Small;
    const int s = style.scale;
    const int sx = style.scaleX > 0 ? style.scaleX : s;
    const int border = style.outline ? style.outlineWidth : 0;
    const int shadow = style.shadow ? 1 : 0;
    const int rows = small ? kSmallGlyphRows : kGlyphSize;
    const int top = style.topRows;
    const int tall = style.inkRows > 0 ? style.inkRows : rows * s;
    if (tall < rows)
        throw Error("font: the stretched rows must be at least the glyphs' own");
    const int cell = top + tall + 2 * border + shadow;
    const int cellWidth = std::max(kGlyphSize * sx, style.figureWidth) + 2 * border + shadow;
    constexpr int kPerRow = 16;
    const std::vector<ExtraGlyph> set = GlyphsOf(style.glyphs);
    const int glyphs = static_cast<int>(set.size());
    const int gridRows = (glyphs + kPerRow - 1) / kPerRow;

    Image image;
    image.bits = 8;
    image.width = kPerRow * (cellWidth + 1);
    image.height = gridRows * (cell + 1);
    image.colours.assign(256, Rgb{0, 0, 0});
    image.colours[style.inkIndex] = style.ink;
    image.colours[style.outlineIndex] = Rgb{24, 24, 24};
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, 0);

    std::vector<uint8_t> table;
    for (int n = 0; n < glyphs; ++n)
    {
        const int code = set[n].code;
        const int cellX = (n % kPerRow) * (cellWidth + 1);
        const int cellY = (n / kPerRow) * (cell + 1);
        auto plot = [&](int x, int y, uint8_t value)
        {
            uint8_t& p = image.pixels[static_cast<size_t>(y) * image.width + x];
            if (value == style.inkIndex || p == 0)
                p = value;
        };
        // One pixel of ink at (x, y) of the glyph, with its outline or shadow.
        auto ink = [&](int x, int y)
        {
            const int px = cellX + border + x, py = cellY + top + border + y;
            for (int oy = -border; oy <= border + shadow; ++oy)
                for (int ox = -border; ox <= border + shadow; ++ox)
                    if (border > 0 || (ox == shadow && oy == shadow))
                        plot(px + ox, py + oy, style.outlineIndex);
            plot(px, py, style.inkIndex);
        };
        int inkWidth = 0;
        if (style.figureWidth > 0 && code >= '0' && code <= '9')
        {
            inkWidth = style.figureWidth;
            const int height = (small ? kSmallGlyphRows : kGlyphSize - 1) * s;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < inkWidth; ++x)
                    if (FigurePixel(code - '0', x, y, inkWidth, height, s))
                        ink(x, y);
        }
        else
        {
            const auto& bitsOf = set[n].rows;
            // The glyph's own columns, so the font is proportional.
            int first = kGlyphSize, last = -1;
            for (int row = 0; row < rows; ++row)
                for (int col = 0; col < kGlyphSize; ++col)
                    if (bitsOf[row] & (0x80 >> col))
                        first = std::min(first, col), last = std::max(last, col);
            if (last < 0)
                first = 0, last = 0;
            inkWidth = (last - first + 1) * sx;
            for (int y = 0; y < tall; ++y)
            {
                const int row = y * rows / tall;
                for (int col = first; col <= last; ++col)
                    if (bitsOf[row] & (0x80 >> col))
                        for (int dx = 0; dx < sx; ++dx)
                            ink((col - first) * sx + dx, y);
            }
        }
        const int w = inkWidth + 2 * border + shadow;
        AppendLittleEndian(table, static_cast<uint32_t>(code), 1);
        AppendLittleEndian(table, 0, 1);
        AppendLittleEndian(table, static_cast<uint32_t>(cellX), 2);
        AppendLittleEndian(table, static_cast<uint32_t>(cellY), 2);
        AppendLittleEndian(table, static_cast<uint32_t>(w), 2);
        AppendLittleEndian(table, static_cast<uint32_t>(cell), 2);
        AppendLittleEndian(table, 0, 4);
        AppendLittleEndian(table, 0, 2);
    }

    std::vector<uint8_t> out = FormatBmp(image);
    AppendLittleEndian(out, kFontVersion, 1);
    AppendLittleEndian(out, static_cast<uint32_t>(glyphs), 1);
    AppendLittleEndian(out, 0, 2);
    AppendLittleEndian(out, static_cast<uint32_t>(cell), 4); // line height
    // A narrow font keeps the full gap between glyphs, which keeps its tall letters apart; a
    // space is as wide as a three-column glyph and its gap (two columns in the small set). A
    // shadow already stands in the gap's first column.
    AppendLittleEndian(out, static_cast<uint32_t>((small ? 2 : 3) * sx + s), 4); // space width
    const int gap = style.outlineInGap ? s - 2 * border : s - shadow;
    AppendLittleEndian(out, static_cast<uint32_t>(gap), 4); // after each glyph
    AppendLittleEndian(out, static_cast<uint32_t>(style.outlineInGap ? s - 2 * border : s),
                       4); // after each line
    AppendLittleEndian(out, 0, 4);
    out.insert(out.end(), table.begin(), table.end());
    return out;
}

// Names and times, the options not chosen in grey, and the headings (no 800x600 title: that
// screen takes the 640x480 one); the race display's option font, and (again none at 800x600) the
// standings' place numbers, the Modern cluster's speed and gear, in glyphs one pixel a column
// wide as the cluster moves its speed only a few pixels left for each further digit, and the
// Classic cluster's gear.
//
// The standings' rows are 19 pixels of 480 (9 at 320x240) and their names and place numbers are
// printed a little below the rows' tops, so the names and times are of the glyphs' own size with
// a shadow (at 320x240 the five-pixel set without one, the place numbers too, so that a
// nine-letter surname reads whole after them and the badge) and the place numbers twice that
// size from 640x480 up. At 640x480 the names and times are half as tall again but no wider
// (twelve rows, every other glyph row drawn twice; ten at 512x384), so that the pause menu's and
// the end of the stage's items, the save question and the record's lines read over the picture
// while a standings row and the save screen's thirteen lines under its title, clear of the bottom
// band, still hold them. At 800x600 they are twice as tall but no wider, keeping the standings'
// names their room. From 640x480 up the names and times are edged all round in a dark outline, not
// a shadow, so that a line reads over whatever part of the picture lies under it (the save
// screen's slots over a white car); the outline stands in the gaps between glyphs and lines where
// the shadow stood, the ink a row taller, so that a text is set as wide and its lines as far
// apart as before. The grey options' font is inked white like the other: the screens that print
// in it tint it grey themselves.
std::vector<std::pair<std::string, FontStyle>> SizedFontStyles(const std::string& size)
{
    if (size != "320x240" && size != "512x384" && size != "640x480" && size != "800x600")
        throw Error("font: no fonts of the size " + size);
    const Rgb white{255, 255, 255};
    const bool smallest = size == "320x240";
    const int scale = smallest || size == "512x384" ? 1 : 2;
    const auto text = [&](Rgb ink)
    {
        FontStyle style{1, ink, false};
        style.shadow = !smallest;
        style.glyphs = smallest ? GlyphSet::Small : GlyphSet::Standard;
        if (size == "512x384")
            style.inkRows = 10;
        if (size == "800x600")
            style.scale = 2, style.scaleX = 1;
        if (size == "640x480" || size == "800x600")
        {
            style.shadow = false;
            style.outline = true;
            style.outlineInGap = true;
            style.inkRows = size == "640x480" ? 13 : 17;
        }
        return style;
    };
    FontStyle places{scale, white, false};
    places.shadow = !smallest;
    if (smallest)
        places.glyphs = GlyphSet::Small;
    std::vector<std::pair<std::string, FontStyle>> fonts = {
        {"result.fon", text(white)},
        {"resultgr.fon", text(white)},
        {"option.fon", FontStyle{scale, white, true}}};
    if (size != "800x600")
        fonts.insert(fonts.end(), {{"title.fon", FontStyle{scale + 1, {250, 210, 60}, true}},
                                   {"placenum.fon", places},
                                   {"numbers.fon", FontStyle{scale, white, true, 1}},
                                   {"classic.fon", FontStyle{scale, white, true}}});
    return fonts;
}

Image DemoScreen(int width, int height, const std::vector<std::string>& lines)
{
    using font8x8::kFirstGlyph;
    using font8x8::kGlyphs;
    using font8x8::kGlyphSize;
    using font8x8::kLastGlyph;
    if (width <= 0 || height <= 0)
        throw Error("screen picture: the image needs a width and a height");
    Image image;
    image.width = width;
    image.height = height;
    image.bits = 8;
    for (int i = 0; i < 256; ++i)
        image.colours.push_back(
            {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
    image.pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        std::fill_n(image.pixels.begin() + static_cast<ptrdiff_t>(y) * width, width,
                    static_cast<uint8_t>(16 + 48 * y / height));
    int top = height / 3;
    for (size_t n = 0; n < lines.size(); ++n)
    {
        const int scale = std::max(1, (n == 0 ? width / 160 : width / 320));
        const int advance = kGlyphSize * scale;
        const int left = (width - static_cast<int>(lines[n].size()) * advance) / 2;
        for (size_t i = 0; i < lines[n].size(); ++i)
        {
            const int code = static_cast<unsigned char>(lines[n][i]);
            if (code < kFirstGlyph || code > kLastGlyph)
                continue;
            const auto& rows = kGlyphs[code - kFirstGlyph];
            for (int row = 0; row < kGlyphSize; ++row)
                for (int col = 0; col < kGlyphSize; ++col)
                    if (rows[row] & (0x80 >> col))
                        for (int dy = 0; dy < scale; ++dy)
                            for (int dx = 0; dx < scale; ++dx)
                            {
                                const int x =
                                    left + static_cast<int>(i) * advance + col * scale + dx;
                                const int y = top + row * scale + dy;
                                if (x >= 0 && x < width && y >= 0 && y < height)
                                    image.pixels[static_cast<size_t>(y) * width + x] = 255;
                            }
        }
        top += advance + advance / 2;
    }
    return image;
}

namespace
{

// Draws `text` centred on `centreX` with its top at `top`, each glyph pixel `scale` square, in
// grey `ink`; glyph pixels off the picture are dropped.
void DrawCentredText(Image& image, int centreX, int top, const std::string& text, int scale,
                     uint8_t ink)
{
    using font8x8::kFirstGlyph;
    using font8x8::kGlyphs;
    using font8x8::kGlyphSize;
    using font8x8::kLastGlyph;
    const int advance = kGlyphSize * scale;
    const int left = centreX - static_cast<int>(text.size()) * advance / 2;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const int code = static_cast<unsigned char>(text[i]);
        if (code < kFirstGlyph || code > kLastGlyph)
            continue;
        const auto& rows = kGlyphs[code - kFirstGlyph];
        for (int row = 0; row < kGlyphSize; ++row)
            for (int col = 0; col < kGlyphSize; ++col)
                if (rows[row] & (0x80 >> col))
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx)
                        {
                            const int x = left + static_cast<int>(i) * advance + col * scale + dx;
                            const int y = top + row * scale + dy;
                            if (x >= 0 && x < image.width && y >= 0 && y < image.height)
                                image.pixels[static_cast<size_t>(y) * image.width + x] = ink;
                        }
    }
}

// The largest glyph scale, at most `wanted`, at which `text` fits `room` pixels.
int FittingScale(const std::string& text, int room, int wanted)
{
    const int glyphs = std::max<int>(1, static_cast<int>(text.size()));
    return std::max(1, std::min(wanted, room / (glyphs * font8x8::kGlyphSize)));
}

} // namespace

Image LegalScreen(int width, int height, const std::string& title, const std::string& subtitle,
                  const std::vector<std::string>& notice)
{
    if (width < 64 || height < 64)
        throw Error("legal picture: the image is too small for its texts");
    Image image = DemoScreen(width, height, {});
    const auto fill = [&](int top, int rows, uint8_t grey)
    {
        for (int y = std::max(0, top); y < std::min(height, top + rows); ++y)
            std::fill_n(image.pixels.begin() + static_cast<ptrdiff_t>(y) * width, width, grey);
    };
    const int margin = width / 16;
    const int room = width - 2 * margin;
    // The title's band: a lighter grey than the backdrop, bright rules above and below.
    const int titleScale = FittingScale(title, room, width / 112);
    const int titleSize = font8x8::kGlyphSize * titleScale;
    const int bandTop = height / 6;
    const int bandRows = titleSize * 2;
    fill(bandTop, bandRows, 56);
    fill(bandTop - 4, 2, 200);
    fill(bandTop + bandRows + 2, 2, 200);
    const int titleTop = bandTop + (bandRows - titleSize) / 2;
    const int shadow = std::max(1, titleScale / 2);
    DrawCentredText(image, width / 2 + shadow, titleTop + shadow, title, titleScale, 8);
    DrawCentredText(image, width / 2, titleTop, title, titleScale, 255);
    // The subtitle just under the band, the notice lower down, a line's height apart.
    int top = bandTop + bandRows + 2 + titleSize / 2;
    const int subtitleScale = FittingScale(subtitle, room, width / 320 + 1);
    DrawCentredText(image, width / 2, top, subtitle, subtitleScale, 220);
    top = height / 2 + height / 16;
    for (const std::string& line : notice)
    {
        const int scale = FittingScale(line, room, std::max(1, width / 320));
        DrawCentredText(image, width / 2, top, line, scale, 190);
        top += font8x8::kGlyphSize * scale * 2;
    }
    return image;
}

namespace
{

// A black square of `size` pixels at the given depth; 8 bits over the grey ramp.
Image BlackSquare(int size, int bits)
{
    if (size <= 0)
        throw Error("shadow image: the image needs a size");
    Image image;
    image.width = image.height = size;
    image.bits = bits;
    if (bits == 8)
        for (int i = 0; i < 256; ++i)
            image.colours.push_back(
                {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
    image.pixels.assign(static_cast<size_t>(size) * size * (bits / 8), 0);
    return image;
}

} // namespace

Image ShadowColourImage(int size)
{
    return BlackSquare(size, 24);
}

Image ShadowAlphaImage(int size)
{
    Image image = BlackSquare(size, 8);
    const double radius = size / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // Distance of the pixel's centre from the middle, as a fraction of the radius.
            const double dx = x + 0.5 - radius, dy = y + 0.5 - radius;
            const double r = std::sqrt(dx * dx + dy * dy) / radius;
            const double t = std::clamp((r - 0.5) / 0.5, 0.0, 1.0);
            const double alpha = 255.0 * (1.0 - t * t * (3.0 - 2.0 * t));
            image.pixels[static_cast<size_t>(y) * size + x] =
                static_cast<uint8_t>(std::lround(alpha));
        }
    return image;
}

Image FpsImage()
{
    return DemoScreen(64, 16, {"FPS"});
}

void WriteImageFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    WriteDataFile(path, bytes);
}

} // namespace datakit
