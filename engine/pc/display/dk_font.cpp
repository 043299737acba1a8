// Bitmap fonts and text printing.

#include "engine/pc/display/dk_font.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/common/destruct.h"
#include "engine/common/dk_heap.h"
#include "engine/include/dk_entries.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/3d/3dinit.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/dk_image.h"
#include "engine/pc/display/dk_pblit.h"
#include "platform/ddraw/ddraw.h"

// Loads bitmap fonts from 256-colour BMP files that carry a glyph table, and measures and prints
// strings with them. DkInitialiseFonts sizes two shared tables: one DK_FONT per allowed font, and
// a pool of 256 glyph entries per font. DkCreateFont fills the next DK_FONT, points its glyphs at
// the pool's next free entries and turns the image into a plain surface or, once Direct3D is
// ready, a texture. Printing runs DkPrintTextScaled, then DkPrintText (wrapping and '^' breaks),
// then DkPrintLine (justification), then DkPrintChar. The pen position and current font sit in
// file-level state, so one line must finish before the next begins.
int32_t gnTextWidestLine = 0;
// Set only by DkPrintTextScaled, from gnTextWidestLine; DkPrintText clears both to 0 when it
// starts.
int32_t gxTextWidestLine = 0;

namespace
{

// One DK_FONT per font DkInitialiseFonts allowed, handed out in order by DkCreateFont.
DK_FONT* paFont = nullptr;
// Glyph pool shared by all fonts: 256 entries per allowed font, each font taking the next uGlyphs
// entries from guGlyphsUsed on.
DK_FONT_CHAR* paFontChar = nullptr;
// Capacity and count of paFont; DkCreateFont refuses once they are equal, and a failed allocation
// sets the capacity to 0.
uint16_t guFontsAllowed = 0;
uint16_t guFontsCreated = 0;
// Pool entries already given to fonts; since uGlyphs is at most 255, a pool of 256 a font is never
// overrun.
uint32_t guGlyphsUsed = 0;

constexpr int kGlyphsPerFont = 256;
// Where the pixel rows of an 8-bit BMP with a full palette begin: the 54-byte header plus 256
// colours of 4 bytes.
constexpr uint32_t kFontPixelOffset = 1078;
// The font header after the pixel rows: version byte, count byte, then four 32-bit metrics at
// offsets 4, 8, 12 and 16; the glyph table follows at 24.
constexpr uint32_t kFontHeaderSize = 24;
// Shortest file that can hold a BMP header; the width and height at 18 and 22 are read only after
// this is checked.
constexpr uint32_t kBmpHeaderSize = 54;
// Line heights, space widths and spacings beyond these are no font's: refusing them at load keeps
// every sum the printer and the measurers make far inside an int.
constexpr int32_t kFontMetricMax = 1024;
constexpr int32_t kFontSpacingMin = -kFontMetricMax; // spacings may pull glyphs together

// Colour DkPrintText uses when the caller passes none.
const uint8_t kWhite[4] = {255, 255, 255, 255};

// Blit order handed to DkPolyAlphaBlit for queued glyphs; set by DkSetTextBlitOrder.
uint8_t guTextBlitOrder = BLIT_TO_MIDDLE;
// Clip for queued glyphs, used only while gboTextClip is set; glyphs blitted directly are not
// clipped by it.
DK_RECT gTextClip;
BOOL gboTextClip = FALSE;

// The line being drawn.
DK_FONT* gpCurrentFont = nullptr;
// Pen of the line being drawn, held in 16 bits; DkPrintChar moves gnPenX right by each glyph's
// width and the font's spacing.
int16_t gnPenX = 0;
int16_t gnPenY = 0;

// Little-endian signed 32-bit field, as the BMP and font headers store them.
int32_t Read32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

// Screen size from the 2D context, used as the wrap width and for the 16.16 scaling.
int ScreenWidth(void)
{
    return d2d->nWidth;
}

int ScreenHeight(void)
{
    return d2d->nHeight;
}

// The surface a font's glyphs are blitted from: its own, or its texture's.
DK_SURFACE* FontSurface(const DK_FONT* pFont)
{
    // Fonts made without Direct3D hold a surface; those made with it reach the image only through
    // the texture's device surface, and null comes back when neither exists.
    if (pFont->pSurface != nullptr)
        return pFont->pSurface;
    return pFont->pTexture != nullptr ? pFont->pTexture->pDeviceSurface : nullptr;
}

// Direct blit from the font image at the glyph's rectangle; only a nonzero result from DkBlitPC
// counts as drawn.
BOOL BlitGlyph(const DK_FONT_CHAR& glyph, const DK_RECT& dest, DK_SURFACE* pDest)
{
    return DkBlitPC(FontSurface(gpCurrentFont), &glyph.rect, pDest, &dest, 0, 0, TRUE, TRUE) != 0;
}

// Queues the glyph as a coloured polygon blit from the font's texture, with the current blit order
// and, if set, the text clip; it always reports success.
BOOL QueueGlyph(const DK_FONT_CHAR& glyph, const DK_RECT& dest, const uint8_t* pColour,
                uint32_t uFlags)
{
    DkPolyAlphaBlit(&glyph.rect, &dest, gpCurrentFont->pTexture, pColour, guTextBlitOrder, 0,
                    DK_VECTOR{0, 0, 0}, gboTextClip ? &gTextClip : nullptr, uFlags);
    return TRUE;
}

// Draws one character at the pen and moves the pen on. A character the font lacks moves the pen a
// space's width when it is ' ' or '_', is passed over when it is '^', and otherwise returns FALSE,
// the only failing case.
BOOL DkPrintChar(uint8_t uChar, DK_SURFACE* pSurface, const uint8_t* pColour)
{
    DK_FONT* pFont = gpCurrentFont;
    const uint8_t uGlyph = pFont->auMap[uChar];
    if (uGlyph == DK_FONT_NO_GLYPH)
    {
        if (uChar == ' ' || uChar == '_')
        {
            gnPenX = static_cast<int16_t>(gnPenX + pFont->nSpaceWidth);
            return TRUE;
        }
        return uChar == '^';
    }
    // Tested after the map, so even a font that maps '^' never draws it or moves the pen for it.
    if (uChar == '^')
        return TRUE;
    const DK_FONT_CHAR& glyph = pFont->pGlyphs[uGlyph];
    const DK_RECT dest{gnPenX, gnPenY, glyph.rect.w, glyph.rect.h};
    BOOL boDrawn;
    // Before Direct3D is ready only direct blits work. On hardware device 1 a textured font is
    // queued unless the loading screen is up, when it is blitted instead. Other devices queue
    // textured fonts with DKPB_SURFACE_BLIT, and fonts without a texture are always blitted.
    if (!gbo3DReady)
        boDrawn = BlitGlyph(glyph, dest, pSurface);
    else if (d3d->nHardwareDevice == 1)
        boDrawn = pFont->pTexture != nullptr && !DkEntries().IsLoadingScreenUp()
                      ? QueueGlyph(glyph, dest, pColour, DKPB_NONE)
                      : BlitGlyph(glyph, dest, pSurface);
    else
        boDrawn = pFont->pTexture != nullptr
                      ? QueueGlyph(glyph, dest, pColour, DKPB_NONE | DKPB_SURFACE_BLIT)
                      : BlitGlyph(glyph, dest, pSurface);
    // The pen moves even when the draw failed: by the glyph's width plus the horizontal spacing,
    // which may be negative.
    gnPenX = static_cast<int16_t>(gnPenX + glyph.rect.w + pFont->nHSpacing);
    // A glyph that could not be drawn still takes its place in the line.
    (void)boDrawn;
    return TRUE;
}

// Checks the font file's layout against its size: BMP header, the font header right after the
// pixel rows, and the glyph table after it. Returns the header's offset, or 0.
uint32_t FontHeaderOffset(const uint8_t* p, uint32_t uSize)
{
    // Tested first so that the width and height fields at 18 and 22 lie inside the file.
    if (uSize < kBmpHeaderSize)
    {
        DKREPORT(DkFormatString("DkFontFileToFont() : file of %u bytes is too short", uSize));
        return 0;
    }
    const int32_t nWidth = Read32(p + 18);
    const int32_t nHeight = Read32(p + 22);
    // Width stops at 32764 so that rounding it up to a multiple of 4 stays within 32767.
    if (nWidth < 1 || nWidth > 32764 || nHeight < 1 || nHeight > 32767)
    {
        DKREPORT(DkFormatString("DkFontFileToFont() : font image size %d x %d is not usable",
                                nWidth, nHeight));
        return 0;
    }
    // 8-bit rows are padded to 4 bytes: a 101 x 16 image stores 104-byte rows, so the header lies
    // at 1078 + 104 * 16 = 2742. The sum is worked in 64 bits so it cannot wrap before it meets
    // uSize.
    const uint64_t uHeader = kFontPixelOffset + static_cast<uint64_t>((nWidth + 3) & ~3) *
                                                    static_cast<uint64_t>(nHeight);
    if (uHeader + kFontHeaderSize > uSize)
    {
        DKREPORT(DkFormatString("DkFontFileToFont() : font header at %llu lies past the end of "
                                "the file (%u bytes)",
                                static_cast<unsigned long long>(uHeader), uSize));
        return 0;
    }
    // The glyph count byte, read only once the whole header is known to fit; each table entry is
    // 16 bytes.
    const uint32_t uGlyphs = p[uHeader + 1];
    if (uHeader + kFontHeaderSize + uGlyphs * sizeof(DK_FONT_CHAR) > uSize)
    {
        DKREPORT(DkFormatString("DkFontFileToFont() : glyph table of %u entries runs past the "
                                "end of the file",
                                uGlyphs));
        return 0;
    }
    // On success the offset is at least 1078, so 0 can stand for failure.
    return static_cast<uint32_t>(uHeader);
}

// The header's line height, space width and spacings, checked before anything is made of the
// file.
BOOL FontMetricsUsable(const uint8_t* pHeader)
{
    struct Metric
    {
        const char* pszName;
        int32_t nValue;
        int32_t nMin;
    } const aMetric[] = {
        {"height", Read32(pHeader + 4), 0},
        {"space width", Read32(pHeader + 8), 0},
        {"horizontal spacing", Read32(pHeader + 12), kFontSpacingMin},
        {"vertical spacing", Read32(pHeader + 16), kFontSpacingMin},
    };
    // Height and space width must be 0..1024, spacings -1024..1024; the first value out of range
    // is reported and the font refused.
    for (const Metric& m : aMetric)
        if (m.nValue < m.nMin || m.nValue > kFontMetricMax)
        {
            DKREPORT(DkFormatString("DkFontFileToFont() : font %s %d is outside %d..%d", m.pszName,
                                    m.nValue, m.nMin, kFontMetricMax));
            return FALSE;
        }
    return TRUE;
}

// Fills pFont from a font file's bytes. Every layout and metric check runs before pFont is
// cleared, so a file they refuse leaves pFont as it was. After that it makes the image, copies the
// header metrics, copies the glyph table into the shared pool and builds the character map.
BOOL DkFontFileToFont(DK_FONT* pFont, const void* pData, uint32_t uSize, uint32_t uFlags)
{
    if (pFont == nullptr)
    {
        DKREPORT("DkFontFileToFont() : Pointer to DK_FONT is NULL");
        return FALSE;
    }
    if (pData == nullptr)
    {
        DKREPORT("DkFontFileToFont() : Pointer to file data is invalid");
        return FALSE;
    }
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    const uint32_t uHeader = FontHeaderOffset(p, uSize);
    if (uHeader == 0)
        return FALSE;
    // Offset 30 is the compression field and 28 the bits per pixel; FontHeaderOffset assumed
    // uncompressed 8-bit rows.
    if (Read32(p + 30) != 0)
    {
        DKREPORT(".BMP is compressed");
        return FALSE;
    }
    if ((p[28] | p[29] << 8) != 8)
    {
        DKREPORT(".BMP is not 256 cols");
        return FALSE;
    }

    if (!FontMetricsUsable(p + uHeader))
        return FALSE;

    std::memset(pFont, 0, sizeof *pFont);
    DK_SURFACE* pImage;
    // A texture when Direct3D is ready, else a plain surface; which pointer is set decides how
    // FontSurface and DkPrintChar draw the font later.
    if (gbo3DReady)
    {
        pFont->pTexture = DkImageToTexture(
            pData, uSize, ITT_BMP | ((uFlags & DKCF_KEEP_INDICES) ? ITT_KEEP_INDICES : 0));
        pImage = pFont->pTexture != nullptr ? pFont->pTexture->pDeviceSurface : nullptr;
    }
    else
    {
        pFont->pSurface = DkImageToSurface(
            nullptr, pData, uSize,
            ITS_CREATE_SURFACE | ((uFlags & DKCF_KEEP_INDICES) ? ITS_KEEP_INDICES : 0));
        pImage = pFont->pSurface;
    }
    // A failed image returns before any glyphs are taken from the pool.
    if (pImage == nullptr || pImage->lpSurface == nullptr)
        return FALSE;
    // Pixel value 0 becomes the source colour key, so index 0 of the font image is see-through
    // when glyphs are blitted.
    DDCOLORKEY key{0, 0};
    TRYDD(pImage->lpSurface->SetColorKey(DDCKEY_SRCBLT, &key));

    const uint8_t* pHeader = p + uHeader;
    pFont->nVersion = static_cast<int8_t>(pHeader[0]);
    pFont->uGlyphs = pHeader[1];
    pFont->nHeight = Read32(pHeader + 4);
    pFont->nSpaceWidth = Read32(pHeader + 8);
    pFont->nHSpacing = Read32(pHeader + 12);
    pFont->nVSpacing = Read32(pHeader + 16);
    DkDebugOutput("Loading font header");
    DkDebugOutput("Read header:\n");
    DkDebugOutput(DkFormatString("\tFont Height: %d\n\tSpace Width: %d\n\tH Spacing: %d\n\tV "
                                 "Spacing: %d\n\tNum Entries: %d\n",
                                 pFont->nHeight, pFont->nSpaceWidth, pFont->nHSpacing,
                                 pFont->nVSpacing, pFont->uGlyphs));
    // A wrong version is only reported; the font is still built from the header as read.
    if (pFont->nVersion != DK_FONT_VERSION)
        DKREPORT(DkFormatString("DkFontFileToFont: Wrong font version!\nYou tried to load a font "
                                "with version no. %d\nbut we want fonts of version no. %d!",
                                pFont->nVersion, DK_FONT_VERSION));

    // The glyphs are copied into the shared pool, so the file's bytes may be freed once this
    // returns, as DkLoadFont does.
    pFont->pGlyphs = paFontChar + guGlyphsUsed;
    std::memcpy(pFont->pGlyphs, pHeader + kFontHeaderSize, pFont->uGlyphs * sizeof(DK_FONT_CHAR));
    guGlyphsUsed += pFont->uGlyphs;

    // 255 marks a character without a glyph; glyph index 255 is never mapped, since uGlyphs stops
    // at 255.
    std::memset(pFont->auMap, DK_FONT_NO_GLYPH, sizeof pFont->auMap);
    const DK_RECT& image = pImage->rect;
    for (int i = 0; i < pFont->uGlyphs; ++i)
    {
        const DK_RECT& r = pFont->pGlyphs[i].rect;
        // A glyph outside the image would draw whatever lies beyond it: left without a glyph.
        if (r.x < 0 || r.y < 0 || r.w < 0 || r.h < 0 || r.x + r.w > image.w || r.y + r.h > image.h)
        {
            DKREPORT(DkFormatString("DkFontFileToFont() : glyph %d (code %d) lies outside the "
                                    "font image",
                                    i, pFont->pGlyphs[i].uCode));
            continue;
        }
        // When two glyphs carry the same code the later one takes the map entry; a refused glyph
        // keeps its pool entry but is never reached.
        if (i != DK_FONT_NO_GLYPH)
            pFont->auMap[pFont->pGlyphs[i].uCode] = static_cast<uint8_t>(i);
    }
    return TRUE;
}

// A character's share of a string's measure: its glyph with the spacing after it; a space, '_'
// or '^' a space's width; a character the font lacks nothing.
int64_t CharLength(uint8_t c, const DK_FONT* pFont)
{
    if (c == ' ' || c == '_' || c == '^')
        return pFont->nSpaceWidth;
    // Widened to 64 bits before the spacing is added, so the callers' running sums cannot
    // overflow.
    if (pFont->auMap[c] != DK_FONT_NO_GLYPH)
        return static_cast<int64_t>(pFont->pGlyphs[pFont->auMap[c]].rect.w) + pFont->nHSpacing;
    return 0;
}

} // namespace

// Prints one line with its left, centre or right edge at nX by the low nibble, moving nX left by
// all or half of DkStringLength first. Returns nY plus the font's height and vertical spacing,
// held to int range. A null line, font or surface prints nothing and returns nY unchanged.
int DkPrintLine(int nX, int nY, const char* pszLine, DK_FONT* pFont, DK_SURFACE* pSurface,
                const uint8_t* pColour, int nJustification)
{
    if (pszLine == nullptr || pFont == nullptr || pSurface == nullptr)
        return nY;
    if ((nJustification & 0x0F) == DKJ_CENTRE)
        nX -= DkStringLength(pszLine, pFont) / 2;
    else if ((nJustification & 0x0F) == DKJ_RIGHT)
        nX -= DkStringLength(pszLine, pFont);
    // Sets the shared font and pen that DkPrintChar reads; the coordinates are cut to 16 bits
    // here.
    gpCurrentFont = pFont;
    gnPenX = static_cast<int16_t>(nX);
    gnPenY = static_cast<int16_t>(nY);
    BOOL boAll = TRUE;
    // Every character is tried even after one fails; the failure is logged once for the whole
    // line.
    for (const char* p = pszLine; *p != '\0'; ++p)
        if (!DkPrintChar(static_cast<uint8_t>(*p), pSurface, pColour))
            boAll = FALSE;
    if (!boAll)
        DkDebugOutput(DkFormatString("Error printing string '%s' at (%d,%d)\n", pszLine, nX, nY));
    return static_cast<int>(std::clamp<int64_t>(
        static_cast<int64_t>(nY) + pFont->nHeight + pFont->nVSpacing, INT32_MIN, INT32_MAX));
}

// Frees any earlier tables, then allocates room for nFonts fonts and their glyph pools. A count
// below 1 is reported and gives capacity 0, and counts over 65535 are held to 65535 to fit
// guFontsAllowed. Returns what DkAddDestructor gives for registering DkFontDestructor.
int DkInitialiseFonts(int nFonts)
{
    if (paFont != nullptr || paFontChar != nullptr)
        dkFreeFont();
    if (nFonts < 1)
        DKREPORT("DkInitialiseFonts() : Must be >=1 font");
    const int nAllowed = std::clamp(nFonts, 0, 0xFFFF);
    guFontsAllowed = static_cast<uint16_t>(nAllowed);
    guFontsCreated = 0;
    guGlyphsUsed = 0;
    if (nAllowed > 0)
    {
        paFont = static_cast<DK_FONT*>(DkHeapAlloc(sizeof(DK_FONT) * nAllowed));
        if (paFont == nullptr)
            DKREPORT("DkInitialiseFonts() : heap allocation failed");
        paFontChar = static_cast<DK_FONT_CHAR*>(
            DkHeapAlloc(sizeof(DK_FONT_CHAR) * kGlyphsPerFont * nAllowed));
    }
    // Without both tables no font can be made.
    if (paFont == nullptr || paFontChar == nullptr)
        guFontsAllowed = 0;
    return DkAddDestructor(DkFontDestructor, "Font destructor");
}

// Fonts are filled in order; a file that fails leaves guFontsCreated as it was, so the next call
// reuses the same slot.
DK_FONT* DkCreateFont(const void* pFileData, uint32_t uSize, uint32_t uFlags)
{
    if (guFontsCreated >= guFontsAllowed)
    {
        DKREPORT("DkCreateFont() failed - Too many fonts created");
        return nullptr;
    }
    DK_FONT* pFont = &paFont[guFontsCreated];
    if (!DkFontFileToFont(pFont, pFileData, uSize, uFlags))
    {
        DKREPORT("DkFontFileToFont() failed");
        return nullptr;
    }
    ++guFontsCreated;
    return pFont;
}

DK_FONT* DkLoadFont(const char* pszFileName, int nKind)
{
    // DkGetLastFileSize must be read right after this load, before any other file is loaded.
    void* pData = DkMallocLoadFile(pszFileName, nKind);
    if (pData == nullptr)
        return nullptr;
    DK_FONT* pFont = DkCreateFont(pData, DkGetLastFileSize(), 0);
    DkHeapFree(pData);
    return pFont;
}

// Loads from the DKLF_CD root and reports a failure by file name; *ppFont, when given, receives
// the font or null.
BOOL DkCreateAndLoadFont(DK_FONT** ppFont, const char* pszFileName)
{
    DK_FONT* pFont = DkLoadFont(pszFileName, DKLF_CD);
    if (pFont == nullptr)
        DKREPORT(DkFormatString("Error creating font, from file %s", pszFileName));
    if (ppFont != nullptr)
        *ppFont = pFont;
    return pFont != nullptr;
}

// Frees both tables and resets the counts of fonts made and glyphs used, logging how many allowed
// fonts went unused. guFontsAllowed is left as it was; DkFontDestructor clears it.
void dkFreeFont(void)
{
    if (paFont == nullptr)
        DKREPORT("dkFreeFont(), paFont NULL pointer");
    if (paFontChar == nullptr)
        DKREPORT("dkFreeFont(), paFontChar NULL pointer");
    if (paFont != nullptr)
        DkHeapFree(paFont);
    if (paFontChar != nullptr)
        DkHeapFree(paFontChar);
    paFont = nullptr;
    paFontChar = nullptr;
    if (guFontsCreated < guFontsAllowed)
        DkLog(DkFormatString("*** ONLY ALLOCATED %d OUT OF %d FONTS - WHAT A WASTE OF MEMORY!!!",
                             guFontsCreated, guFontsAllowed));
    guFontsCreated = 0;
    guGlyphsUsed = 0;
}

// Registered by DkInitialiseFonts; it also zeroes the capacity so DkCreateFont refuses until fonts
// are initialised again.
BOOL DkFontDestructor(void)
{
    dkFreeFont();
    guFontsAllowed = 0;
    return TRUE;
}

// Sums CharLength over the string: a glyph's width plus horizontal spacing, a space width for ' ',
// '_' and '^', and nothing for characters the font lacks. '^' is not treated as a break, so the
// whole string is measured as one line. A null string or font is reported and gives 0.
int DkStringLength(const char* pszString, const DK_FONT* pFont)
{
    if (pszString == nullptr)
    {
        DKREPORT("DkStringLength got a NULL string");
        return 0;
    }
    if (pFont == nullptr)
    {
        DKREPORT("DkStringLength got a NULL font");
        return 0;
    }
    // Summed wide and held to an int: a string long enough could pass INT_MAX even with a
    // font's metrics in range.
    int64_t nLength = 0;
    for (const char* p = pszString; *p != '\0'; ++p)
        nLength += CharLength(static_cast<uint8_t>(*p), pFont);
    return static_cast<int>(std::clamp<int64_t>(nLength, INT32_MIN, INT32_MAX));
}

// Example: three glyphs 5 wide with no spacing and nWidth 12 give sums 5, 10, 15; the third passes
// 12, so 2 is returned, while nWidth 15 returns all 3.
size_t DkFittingLength(const char* pszString, const DK_FONT* pFont, int nWidth)
{
    if (pszString == nullptr || pFont == nullptr)
        return 0;
    int64_t nLength = 0;
    size_t n = 0;
    for (; pszString[n] != '\0'; ++n)
    {
        nLength += CharLength(static_cast<uint8_t>(pszString[n]), pFont);
        if (nLength > nWidth)
            break;
    }
    return n;
}

// Tries each start from the front and returns the first whose remainder, with the cursor appended,
// fits whole by DkFittingLength. The cursor is measured with the text, so a cursor that cannot fit
// alone gives the string's length. Each try builds and measures a new copy, so the work grows with
// the square of the length.
size_t DkFittingEnd(const char* pszString, const char* pszCursor, const DK_FONT* pFont, int nWidth)
{
    if (pszString == nullptr)
        return 0;
    const size_t uLength = std::strlen(pszString);
    const std::string cursor = pszCursor != nullptr ? pszCursor : "";
    for (size_t uStart = 0; uStart < uLength; ++uStart)
    {
        const std::string shown = pszString + uStart + cursor;
        if (DkFittingLength(shown.c_str(), pFont, nWidth) == shown.size())
            return uStart;
    }
    return uLength;
}

// One line's height plus height and vertical spacing per '^': height 10 and spacing 2 give 22 for
// "a^b". Lines that DkPrintText would add by wrapping are not counted.
int DkStringHeight(const char* pszString, const DK_FONT* pFont)
{
    if (pszString == nullptr || pFont == nullptr)
        return 0;
    int64_t nHeight = pFont->nHeight;
    for (const char* p = pszString; *p != '\0'; ++p)
        if (*p == '^')
            nHeight += pFont->nHeight + pFont->nVSpacing;
    return static_cast<int>(std::clamp<int64_t>(nHeight, INT32_MIN, INT32_MAX));
}

// Width as a 16.16 fraction of the screen width: 320 pixels on a 640-wide screen is 32768; 0 when
// the width is not positive.
int32_t DkStringLengthScaled(const char* pszString, const DK_FONT* pFont)
{
    const int nWidth = ScreenWidth();
    return nWidth > 0 ? static_cast<int32_t>(
                            static_cast<int64_t>(DkStringLength(pszString, pFont)) * 65536 / nWidth)
                      : 0;
}

// Height as a 16.16 fraction of the screen height: 240 pixels on a 480-high screen is 32768.
int32_t DkStringHeightScaled(const char* pszString, const DK_FONT* pFont)
{
    const int nHeight = ScreenHeight();
    return nHeight > 0
               ? static_cast<int32_t>(static_cast<int64_t>(DkStringHeight(pszString, pFont)) *
                                      65536 / nHeight)
               : 0;
}

// Vertical justification by the high nibble shifts the whole block once, by DkStringHeight, which
// counts only '^' breaks. Horizontal justification is applied per line by DkPrintLine, and
// gnTextWidestLine grows with each line printed.
int DkPrintText(int nX, int nY, const char* pszString, DK_FONT* pFont, DK_SURFACE* pSurface,
                const uint8_t* pColour, int nJustification)
{
    if (pszString == nullptr || pFont == nullptr || pSurface == nullptr)
        return nY;
    if ((nJustification & 0xF0) == DKJ_VCENTRE)
        nY -= DkStringHeight(pszString, pFont) / 2;
    else if ((nJustification & 0xF0) == DKJ_BOTTOM)
        nY -= DkStringHeight(pszString, pFont);
    if (pColour == nullptr)
        pColour = kWhite;
    gnTextWidestLine = 0;
    gxTextWidestLine = 0;
    const int nScreenWidth = ScreenWidth();

    std::string rest(pszString);
    for (;;)
    {
        const int nLength = DkStringLength(rest.c_str(), pFont);
        // The rest fits the screen and holds no break, so it is printed as the last line and its y
        // below returned.
        if (nLength < nScreenWidth && rest.find('^') == std::string::npos)
        {
            gnTextWidestLine = std::max(gnTextWidestLine, nLength);
            return DkPrintLine(nX, nY, rest.c_str(), pFont, pSurface, pColour, nJustification);
        }
        // Words one at a time until the line is full or a '^' ends it.
        size_t uAccepted = 0; // start of the next word
        size_t uLineEnd = 0;
        size_t uConsumed = 0;
        BOOL boCaret = FALSE;
        for (;;)
        {
            // A word ends at the next space or '^'; uAccepted is where the current word starts,
            // one past the space after the last word kept.
            size_t uWordEnd = rest.find_first_of(" ^", uAccepted);
            if (uWordEnd == std::string::npos)
                uWordEnd = rest.size();
            // This width test runs before the end-of-text test, so a last word that overflows
            // moves to the next line. The line ends before the space ahead of that word, and the
            // space is consumed.
            if (uAccepted > 0 &&
                DkStringLength(rest.substr(0, uWordEnd).c_str(), pFont) >= nScreenWidth)
            {
                uLineEnd = uAccepted - 1;
                uConsumed = uAccepted;
                break;
            }
            if (uWordEnd == rest.size())
            {
                // The whole rest fits as one line; after printing it the outer loop returns, since
                // rest is then empty and no '^' ended it.
                uLineEnd = uConsumed = uWordEnd;
                break;
            }
            // A '^' ends the line at the caret and is consumed; boCaret makes a '^' at the very
            // end print one empty line after it.
            if (rest[uWordEnd] == '^')
            {
                uLineEnd = uWordEnd;
                uConsumed = uWordEnd + 1;
                boCaret = TRUE;
                break;
            }
            if (uAccepted == 0 &&
                DkStringLength(rest.substr(0, uWordEnd).c_str(), pFont) >= nScreenWidth)
            {
                // A word as wide as the screen is a line of its own.
                uLineEnd = uWordEnd;
                uConsumed = uWordEnd + 1;
                break;
            }
            // The word fits; move past it and the space after it.
            uAccepted = uWordEnd + 1;
        }
        const std::string line = rest.substr(0, uLineEnd);
        gnTextWidestLine = std::max(gnTextWidestLine, DkStringLength(line.c_str(), pFont));
        nY = DkPrintLine(nX, nY, line.c_str(), pFont, pSurface, pColour, nJustification);
        // Drops the printed line and the space or '^' that ended it from the front of rest.
        rest.erase(0, uConsumed);
        // Text that ended without a '^' leaves no empty line below it.
        if (rest.empty() && !boCaret)
            return nY;
    }
}

// Turns 16.16 screen fractions into pixels by multiplying by the screen size and shifting right
// 16: xY 32768 on a 480-high screen is y 240.
int32_t DkPrintTextScaled(int32_t xX, int32_t xY, const char* pszString, DK_FONT* pFont,
                          DK_SURFACE* pSurface, const uint8_t* pColour, int nJustification)
{
    const int nWidth = ScreenWidth();
    const int nHeight = ScreenHeight();
    const int nX = xX == -1 ? -1 : static_cast<int>((static_cast<int64_t>(xX) * nWidth) >> 16);
    const int nY = static_cast<int>((static_cast<int64_t>(xY) * nHeight) >> 16);
    const int nBelow = DkPrintText(nX, nY, pszString, pFont, pSurface, pColour, nJustification);
    // The widest line as a 16.16 fraction of the screen width.
    if (nWidth > 0)
        gxTextWidestLine =
            static_cast<int32_t>((static_cast<int64_t>(gnTextWidestLine) << 16) / nWidth);
    // Rounded up, so that the fraction given back as the next line's place is this pixel row
    // again: the truncated one lands a row higher on most screen heights, and lines printed one
    // under another would lose their spacing a row at a time.
    if (nHeight <= 0)
        return 0;
    // Example: 480 rows and nBelow 100 give 6553600 / 480 = 13653 remainder 160, raised to 13654;
    // 13654 * 480 >> 16 is 100 again, while 13653 would give 99.
    const int64_t nScaled = static_cast<int64_t>(nBelow) << 16;
    const int64_t nFloor = nScaled / nHeight;
    return static_cast<int32_t>(nFloor + (nFloor * nHeight < nScaled ? 1 : 0));
}

// Applies to glyphs queued after it; direct blits ignore it.
void DkSetTextBlitOrder(uint8_t uOrder)
{
    guTextBlitOrder = uOrder;
}

// Null turns the clip off; otherwise the rectangle is copied, so the caller's need not outlive the
// call.
void DkSetTextBlitParam(const DK_RECT* pClip)
{
    if (pClip == nullptr)
    {
        gboTextClip = FALSE;
        return;
    }
    gTextClip = *pClip;
    gboTextClip = TRUE;
}
