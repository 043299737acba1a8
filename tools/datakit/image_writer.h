// Image files the engine reads: Windows BMP (4, 8 and 24 bits, uncompressed), TIM (4 and 8 bits
// with a colour table), and bitmap fonts (".fon").
//
// BMP: a 14-byte file header ("BM", file size, 0, offset of the pixels), a 40-byte information
// header (or the 108- and 124-byte ones of later versions, which image editors write: the same
// fields, then colour masks and colour space fields, here those of uncompressed sRGB), the
// colour table (4 bytes blue, green, red, 0 per colour; none for 24 bits), then the rows bottom
// row first, each padded to a multiple of 4 bytes. 4-bit rows hold two pixels a byte, the high
// nibble first; 24-bit pixels are blue, green, red.
//
// TIM: identifier 0x10, flags (pixel mode in bits 0-1, 8 = a colour table follows), the colour
// table block (length, x, y, colours, 1, then 5:5:5 colours with red in the low bits), then the
// image block (length, x, y, width in 16-bit units, height, rows top row first).
//
// Font: an 8-bit BMP with a full 256-colour table, so its pixels start at byte 1,078, followed
// by a 24-byte header (version 3, glyph count, line height, space width, extra advance after a
// glyph and after a line) and 16 bytes per glyph (code, 0, source rectangle x, y, w, h).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tools/datakit/file_io.h" // Error

namespace datakit
{

struct Rgb
{
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    bool operator==(const Rgb&) const = default;
};

// An image as the writers take it: pixels top row first, `width` a row. For 4 and 8 bits a
// pixel is a colour index; for 24 bits three bytes red, green, blue.
struct Image
{
    int width = 0;
    int height = 0;
    int bits = 8;             // 4, 8 or 24
    std::vector<Rgb> colours; // the colour table (at most 16 for 4 bits, 256 for 8)
    std::vector<uint8_t> pixels;
};

// Offset of the pixel rows in a BMP whose colour table has `colours` entries, after an
// information header of `infoSize` bytes.
inline constexpr uint32_t BmpPixelOffset(size_t colours, uint32_t infoSize = 40)
{
    return static_cast<uint32_t>(14 + infoSize + 4 * colours);
}

// The BMP file's bytes with an information header of 40, 108 or 124 bytes; throws Error for an
// image the format cannot hold or another header size.
std::vector<uint8_t> FormatBmp(const Image& image, uint32_t infoSize = 40);

// The TIM file's bytes of a 4-bit (mode 0) or 8-bit (mode 1) image. Its width must be a whole
// number of 16-bit units (a multiple of 4 pixels for 4 bits, of 2 for 8 bits).
std::vector<uint8_t> FormatTim(const Image& image);

inline constexpr uint32_t kFontPixelOffset = 1078;
inline constexpr int kFontVersion = 3;
inline constexpr size_t kFontHeaderSize = 24;
inline constexpr size_t kFontGlyphSize = 16;

// A font drawn from the built-in 8x8 glyph set and the accented letters of latin_glyphs.h (codes
// above 127, after the ASCII ones), each glyph pixel `scale` pixels square, in colour index
// `inkIndex` (`ink`) on index 0 (transparent), with a dark outline in index `outlineIndex` when
// `outline` is set. A `scaleX` of 1 or more makes the glyph pixels that many
// pixels wide in place of `scale`, the gap between glyphs unchanged: a narrower font of the same
// height, for columns short of room. A font the game loads keeping its indices shows them through
// the 8-bit display's palette as they are: its ink and outline go at that palette's entries
// nearest their colours.
//
// A `shadow` puts that dark copy of each glyph one pixel right and one down in place of the
// outline: text that reads on any ground and needs a pixel where the outline needs two. The
// `Small` glyph set (small_glyphs.h) is five pixels tall, capitals only, for lines that have to
// stand in rows of a 320x240 screen. A `figureWidth` of 1 or more draws the digits as
// seven-segment figures that many pixels wide, every digit alike, as a clock's digits that keep
// their places.
enum class GlyphSet
{
    Standard,
    Small,
};
struct FontStyle
{
    int scale = 1;
    Rgb ink{255, 255, 255};
    bool outline = false;
    int scaleX = 0; // 0: square glyph pixels
    uint8_t inkIndex = 1;
    uint8_t outlineIndex = 2;
    bool shadow = false;
    GlyphSet glyphs = GlyphSet::Standard;
    int figureWidth = 0; // 0: the digits of the glyph set
    // The outline stands in the gaps between glyphs and between lines, so that an outlined font
    // sets its text as far apart as a plain one of its scale (which must be at least the
    // outline's width: neighbouring glyphs' outlines overlap, never their ink).
    bool outlineInGap = false;
    // Empty rows above every glyph, part of its rectangle and of the line's height: the ink of a
    // line printed at y starts that many rows lower.
    int topRows = 0;
    // The glyph's rows stretched to this many rows of pixels, a row now and then drawn twice
    // (0: each row drawn `scale` times), for a size between two whole scales.
    int inkRows = 0;
    // How many pixels the outline reaches out from the ink (1 or 2). A two-pixel outline standing
    // in the gaps overlaps the next glyph's and line's outline, not their ink, so the text is set
    // as far apart as with one.
    int outlineWidth = 1;
};

// The font file's bytes.
std::vector<uint8_t> FormatFont(const FontStyle& style);

// The fonts the installation writes under the game root's "fonts\\<size>\\" for a size
// ("320x240", "512x384", "640x480" or "800x600"), by file name.
std::vector<std::pair<std::string, FontStyle>> SizedFontStyles(const std::string& size);

// A screen picture for the demo data: an 8-bit image over a 256-grey colour table (entry i is
// grey i), a dark gradient with the lines of text centred in white, the first one large.
Image DemoScreen(int width, int height, const std::vector<std::string>& lines);

// The legal picture shown at start-up, over the same grey colour table: the title large with a
// shadow on a lighter band between two rules, the subtitle under it and the notice's lines below,
// each centred and each line small enough to fit the picture's width.
Image LegalScreen(int width, int height, const std::string& title, const std::string& subtitle,
                  const std::vector<std::string>& notice);

// The car shadow's soft blob, `size` pixels square: its colour (24 bits, black) and its alpha
// (8 bits over the grey ramp, index = alpha): 255 within the inner half of the radius, falling
// smoothly to 0 at the edge of the circle inside the square.
Image ShadowColourImage(int size);
Image ShadowAlphaImage(int size);

// The developer overlay's frame-rate image: "FPS" on a small screen picture, 64x16.
Image FpsImage();

// Writes any of the above (or any other file the game reads through its loader) atomically, as a
// data file (dkpr_writer.h); throws Error when it cannot.
void WriteImageFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

} // namespace datakit
