/*
 * Draws the frontend's pieces onto the 2D display's back surface: LCD text boxes, switches,
 * panels, sliders, LED rows, menu items with a selection bar and bouncing arrows, info panels with
 * wrapped text, and animated flags. Most drawers take 16.16 fixed-point positions, add the screen
 * wipe's centre read at that moment, convert the sum to pixels against d2d's width and height, and
 * return early while d2d is null. A bank of palettes is kept alongside: Frontend_LoadPalettes
 * fills the slots, Frontend_SelectPalette or Frontend_SelectOwnPalette only marks a pending slot,
 * and Frontend_ApplyPendingPalette later sets it and records it as applied. Menu items swing along
 * an arc through the engine's wipes, which are started, stepped each frame until none runs, and
 * stopped.
 */
#include "frontend/fedraw.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/common/dk_actor.h"
#include "engine/common/dk_heap.h"
#include "engine/common/dk_menu.h"
#include "engine/common/matrixop.h"
#include "engine/include/dk_ff.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_image.h"
#include "engine/pc/display/dk_pal.h"
#include "frontend/carselect.h"
#include "frontend/menutree.h"
#include "frontend/screenwipe.h"
#include "frontend/startup.h"
#include "game/data/frontshared.h"
#include "game/data/gameinfo.h"

// Sprites the drawers blit; a null member is skipped by Blit and StretchClipped, so a missing
// sprite is simply not drawn.
FrontendSprites gFrontendSprites{};
// Position read by Frontend_GetInfoPanelPixels, from which Frontend_DrawFlag places the flags.
FrontendPoint gFrontendInfoPanel{};

// Three RGBA colours; the info panel prints its headings in colour 2.
const uint8_t gaFrontendStandardColours[3][4] = {
    {255, 255, 255, 255}, {150, 190, 255, 255}, {255, 208, 64, 255}};

// Arc radii A and B in 16.16 and a tilt angle, read by Frontend_ArcPosition through the tangent
// table.
const FrontendArc gFrontendArc = {464 << 16, 388 << 16, 227};

namespace
{

// One in 16.16; the full scale for Scaled and GreyOf, and full brightness for menus that do not
// fade.
constexpr int32_t kOne = 0x10000;
constexpr uint32_t kImageFlags = ITS_CREATE_SURFACE | ITS_KEEP_INDICES;

// --- Placing

struct Centre
{
    // The wipe's centre offset, added to every drawer's position before it becomes pixels.
    int32_t xX;
    int32_t xY;
    // The wipe's brightness in 16.16, where kOne is full colour and 0 is black.
    int32_t xScale;
};

// Read afresh on each draw, so items follow the wipe while it moves.
Centre TakeCentre()
{
    Centre c{};
    ScreenWipe_GetCentre(&c.xX, &c.xY, &c.xScale);
    return c;
}

// Frontend_Pixels against the display's width; d2d must be non-null, which every caller checks
// first.
int PixelsX(int32_t xX)
{
    return Frontend_Pixels(xX, d2d->nWidth);
}

int PixelsY(int32_t xY)
{
    return Frontend_Pixels(xY, d2d->nHeight);
}

// A colour's red, green and blue times a 16.16 scale, clamped; alpha kept.
void Scaled(const uint8_t* pColour, int32_t xScale, uint8_t aOut[4])
{
    // A null colour fades white.
    static const uint8_t kWhite[4] = {255, 255, 255, 255};
    if (pColour == nullptr)
        pColour = kWhite;
    // The scale is clamped to 0..kOne, so the colour can only darken: red 150 at 0x8000 gives 150
    // * 32768 >> 16 = 75.
    const int64_t nScale = std::clamp<int64_t>(xScale, 0, kOne);
    for (int c = 0; c < 3; ++c)
        aOut[c] = static_cast<uint8_t>((pColour[c] * nScale) >> 16);
    aOut[3] = pColour[3];
}

// Same clamp to a grey level: 0x8000 gives 32768 * 255 >> 16 = 127, kOne gives 255.
uint8_t GreyOf(int32_t xScale)
{
    return static_cast<uint8_t>((std::clamp<int64_t>(xScale, 0, kOne) * 255) >> 16);
}

void Blit(DK_SURFACE* pSurface, int nX, int nY)
{
    if (pSurface != nullptr && d2d != nullptr)
        DkBlitSurfaceAt(pSurface, nX, nY, nullptr, 0);
}

// The whole of a picture stretched into a rectangle, clipped to the back surface.
void StretchClipped(DK_SURFACE* pSurface, int nX, int nY, int nWidth, int nHeight,
                    const DK_RECT* pSource = nullptr)
{
    if (pSurface == nullptr || d2d == nullptr)
        return;
    const int nScreenW = d2d->BackSurface.rect.w, nScreenH = d2d->BackSurface.rect.h;
    // Clipping shrinks only the destination: x = -10 with width 100 becomes x = 0 with width 90;
    // the source rectangle is unchanged.
    if (nX < 0)
    {
        nWidth += nX;
        nX = 0;
    }
    if (nY < 0)
    {
        nHeight += nY;
        nY = 0;
    }
    nWidth = std::min(nWidth, nScreenW - nX);
    nHeight = std::min(nHeight, nScreenH - nY);
    // Nothing of the rectangle lies on the back surface.
    if (nWidth <= 0 || nHeight <= 0)
        return;
    const DK_RECT dest{static_cast<int16_t>(nX), static_cast<int16_t>(nY),
                       static_cast<int16_t>(nWidth), static_cast<int16_t>(nHeight)};
    DkBlitPC(pSurface, pSource != nullptr ? pSource : &pSurface->rect, &d2d->BackSurface, &dest, 0,
             0, TRUE, TRUE);
}

// No range check here: Frontend_PrintAt and Frontend_PrintAtRow check nFont against
// FRONTEND_FONT_COUNT, the other callers pass font constants.
DK_FONT* Font(int nFont)
{
    return gapFrontendFonts[nFont];
}

// Prints at a point in the drawers' terms.
int PrintInFont(int32_t xX, int32_t xY, const char* pszText, DK_FONT* pFont, const uint8_t* pColour,
                int nJustification)
{
    // Returns DkPrintText's result, which Frontend_DrawInfoPanelBefore uses as the row below the
    // printed text.
    const Centre c = TakeCentre();
    return DkPrintText(PixelsX(xX + c.xX), PixelsY(xY + c.xY), pszText, pFont, &d2d->BackSurface,
                       pColour, nJustification);
}

// --- The arrows

constexpr int kBounce[16] = {0, 0, 1, 1, 2, 2, 1, 1, 0, 0, -1, -1, -2, -2, -1, -1};
// Index into kBounce, kept in 0..15; advanced by one for each current range item drawn without
// boStill.
std::atomic<int> gnBouncePhase{0};

// Range items, toggles among them, change their value with the arrows' keys.
bool HasArrows(const DK_MENU_ITEM* pItem)
{
    return pItem->nType == DK_MENU_ITEM_RANGE;
}

// --- The palette bank

struct PaletteGroup
{
    int nBase;
    int nSize;
};
// Base slot and size of each group; together the six cover slots 0 to 32 one after another,
// matching the 33 files of kPaletteFiles.
constexpr PaletteGroup kGroups[6] = {{0, 1}, {1, 10}, {11, 6}, {17, 1}, {18, 14}, {32, 1}};

constexpr const char* kPaletteFiles[FRONTEND_PALETTE_SLOTS] = {
    "\\palettes\\disk.pal",         "palettes\\flags\\FUK.PAL",   "palettes\\flags\\FCOR.PAL",
    "palettes\\flags\\FIND.PAL",    "palettes\\flags\\FSWE.PAL",  "palettes\\flags\\FNEW.PAL",
    "palettes\\flags\\FGRE.PAL",    "palettes\\flags\\FAUS.PAL",  "palettes\\flags\\FSUP.PAL",
    "palettes\\flags\\FSCRT.PAL",   "palettes\\flags\\FCHE.PAL",  "palettes\\globe_ch.pal",
    "palettes\\globe_ti.pal",       "palettes\\cone.pal",         "palettes\\spanner.pal",
    "palettes\\disk.pal",           "palettes\\quit.pal",         "\\palettes\\LITEONGR.PAL",
    "palettes\\Cars\\ORIBAN.pal",   "palettes\\Cars\\SALMA.pal",  "palettes\\Cars\\BRANK.pal",
    "palettes\\Cars\\TORQUAD.pal",  "palettes\\Cars\\KV220.pal",  "palettes\\Cars\\MK2.pal",
    "palettes\\Cars\\KORVANSA.pal", "palettes\\Cars\\PIKA.pal",   "palettes\\Cars\\ALTISSIM.pal",
    "palettes\\Cars\\MERIDAN.pal",  "palettes\\Cars\\TALVEN.pal", "palettes\\Cars\\LUMIER.pal",
    "palettes\\Cars\\M4R.pal",      "palettes\\Cars\\ALCYNA.pal", "palettes\\NET.PAL",
};
// The icons' variant palettes, in the icon slots' order.
constexpr const char* kVariantIconPalettes[6] = {
    "palettes\\g_globe_ch.pal", "palettes\\g_globe_ti.pal", "palettes\\g_cone.pal",
    "palettes\\g_spanner.pal",  "palettes\\g_disk.pal",     "palettes\\g_quit.pal"};

// One 256-entry palette per slot; a slot whose file fails to load is all zero.
DK_PALETTE_ENTRY gaPalettes[FRONTEND_PALETTE_SLOTS][256];
// Zero until Frontend_LoadPalettes finishes; Frontend_ApplyPendingPalette and
// Frontend_GetPaletteSlot reject slots at or past it.
int gnPalettesLoaded = 0;
// A picture's own palette (a stage thumbnail's) stands in a slot past the bank's.
constexpr int kOwnPaletteSlot = FRONTEND_PALETTE_SLOTS;
// Entries of kOwnPaletteSlot, copied in by Frontend_SelectOwnPalette.
DK_PALETTE_ENTRY gaOwnPalette[256];
// Slot last set on the display, or -1 for none known.
std::atomic<int> gnAppliedSlot{-1};
// Slot waiting for Frontend_ApplyPendingPalette, or -1 for none.
std::atomic<int> gnPendingSlot{-1};

// --- Flags

constexpr const char* kFlagPaths[FRONTEND_FLAGS] = {
    "FLAG\\UK\\UK\\UK",        "FLAG\\CORSICA\\COR\\COR",    "FLAG\\INDONESIA\\IND\\IND",
    "FLAG\\SWEDEN\\SWE\\SWED", "FLAG\\NEWZEAL\\NZEAL\\NEWZ", "FLAG\\GREECE\\GRE\\GRE",
    "FLAG\\AUS\\AUS\\AUS",     "FLAG\\SUPER\\SUPE_",         "FLAG\\SECRET\\SEC_",
    "FLAG\\CHEQ\\CHEQ_"};
// The flag of each country of the set-up menus.
constexpr int kCountryFlags[10] = {4, 5, 2, 6, 3, 1, 2, 0, 7, 8};

// Frames made by Frontend_LoadFlags; null until then, and a null frame is not drawn.
DK_SURFACE* gapFlagFrames[FRONTEND_FLAGS][FLAG_FRAMES];
// One frame counter shared by all flags, advanced only while a flag is drawn.
int gnFlagFrame = 0;
uint32_t guLastFlagChange = 0;
// Matches no flag index, so the first Frontend_DrawFlag always selects its palette;
// Frontend_ForgetLastFlag uses -1 for the same effect.
int gnLastFlag = -2;

} // namespace

// --- Sprites and text

void Frontend_DrawTextBox(int32_t xX, int32_t xY, int32_t xWidth, const char* pszText,
                          BOOL boBright)
{
    if (d2d == nullptr)
        return;
    const Centre c = TakeCentre();
    const int nWidth = Frontend_Pixels(xWidth, d2d->nWidth);
    // The box's top sits a little above the text point, the text a little below it.
    const int nX = PixelsX(xX + c.xX), nY = PixelsY(xY + c.xY - Frontend_Fraction(0.005));
    const FrontendSprites& s = gFrontendSprites;
    Blit(s.pLcdLeft, nX, nY);
    // Left and right caps of 14 pixels each: a 200-pixel box stretches the middle over 172 pixels
    // from x + 14 and puts the right cap at x + 186.
    const int nMiddle = nWidth - 28;
    if (s.pLcdMiddle != nullptr && nMiddle > 0)
        StretchClipped(s.pLcdMiddle, nX + 14, nY, nMiddle, s.pLcdMiddle->rect.h);
    Blit(s.pLcdRight, nX + 14 + std::max(nMiddle, 0), nY);
    if (pszText == nullptr)
        return;
    // Dim text is half-red, 128, instead of 255.
    const uint8_t aRed[4] = {static_cast<uint8_t>(boBright ? 255 : 128), 0, 0, 255};
    // Centred on the box's middle in the red LCD font.
    DkPrintText(PixelsX(xX + c.xX + xWidth / 2), PixelsY(xY + c.xY + Frontend_Fraction(0.01)),
                pszText, Font(FONT_RED_LCD), &d2d->BackSurface, aRed, 18);
}

void Frontend_DrawSwitch(int32_t xX, int32_t xY, BOOL boOn, const char* pszText)
{
    if (d2d == nullptr)
        return;
    const Centre c = TakeCentre();
    // The sprite sits left of and above the text point; the label is red when on, blue when off.
    Blit(boOn ? gFrontendSprites.pSwitchOn : gFrontendSprites.pSwitchOff,
         PixelsX(xX + c.xX - Frontend_Fraction(0.05)),
         PixelsY(xY + c.xY - Frontend_Fraction(0.02)));
    if (pszText != nullptr)
        DkPrintText(PixelsX(xX + c.xX), PixelsY(xY + c.xY), pszText,
                    Font(boOn ? FONT_RED_DY : FONT_BLUE_DY), &d2d->BackSurface, nullptr, 17);
}

void Frontend_DrawDoneButton(int32_t xX, int32_t xY, BOOL boLit)
{
    if (d2d == nullptr)
        return;
    const Centre c = TakeCentre();
    Blit(boLit ? gFrontendSprites.pDoneIn : gFrontendSprites.pDoneOut,
         PixelsX(xX + c.xX - Frontend_Fraction(0.055)),
         PixelsY(xY + c.xY - Frontend_Fraction(0.002)));
}

void Frontend_DrawPanel(int32_t xX, int32_t xY, int nKind)
{
    if (d2d == nullptr)
        return;
    // Any kind other than these three falls back to PANEL_NAME_SMALL, so only four entries of
    // apPanels are ever read.
    const int nSlot = nKind == PANEL_NAME || nKind == PANEL_OPTION || nKind == PANEL_HISCORE
                          ? nKind
                          : PANEL_NAME_SMALL;
    const Centre c = TakeCentre();
    Blit(gFrontendSprites.apPanels[nSlot], PixelsX(xX + c.xX), PixelsY(xY + c.xY));
}

void Frontend_DrawStretched(DK_SURFACE* pSurface, int nX, int nY, int nWidth, int nHeight)
{
    StretchClipped(pSurface, nX, nY, nWidth, nHeight);
}

void Frontend_DrawStretchedPart(DK_SURFACE* pSurface, const DK_RECT& part, int nX, int nY,
                                int nWidth, int nHeight)
{
    if (pSurface == nullptr)
        return;
    // The part is kept to the picture.
    const int nLeft = std::max<int>(part.x, 0), nTop = std::max<int>(part.y, 0);
    const int nRight = std::min<int>(part.x + part.w, pSurface->rect.w);
    const int nBottom = std::min<int>(part.y + part.h, pSurface->rect.h);
    if (nRight <= nLeft || nBottom <= nTop)
        return;
    // Offsets are from the surface's own rectangle, which need not start at 0.
    const DK_RECT source{static_cast<int16_t>(pSurface->rect.x + nLeft),
                         static_cast<int16_t>(pSurface->rect.y + nTop),
                         static_cast<int16_t>(nRight - nLeft),
                         static_cast<int16_t>(nBottom - nTop)};
    StretchClipped(pSurface, nX, nY, nWidth, nHeight, &source);
}

void Frontend_DrawOptionPanel(int32_t xX, int32_t xY)
{
    Frontend_DrawPanel(xX, xY, PANEL_OPTION);
}

void Frontend_DrawSlider(int32_t xX, int32_t xY, int nMaximum, int nValue)
{
    const FrontendSprites& s = gFrontendSprites;
    if (d2d == nullptr || s.pSliderStrip == nullptr || s.pSliderKnob == nullptr)
        return;
    const Centre c = TakeCentre();
    const int nX = PixelsX(xX + c.xX), nY = PixelsY(xY + c.xY);
    // The strip is drawn 8 pixels below the knob's top.
    Blit(s.pSliderStrip, nX, nY + 8);
    const int nTravel = s.pSliderStrip->rect.w + s.pSliderKnob->rect.w;
    // The knob travels the strip's width plus its own: strip 100, knob 20, value 5 of 10 gives 120
    // * 5 / 10 = 60 pixels; a maximum of 0 or less leaves it at 0.
    const int nKnob = nMaximum > 0 ? nValue * nTravel / nMaximum : 0;
    Blit(s.pSliderKnob, nX + nKnob, nY);
}

void Frontend_DrawLedRow(int32_t xX, int32_t xY, int nCount, int n, BOOL boCumulative, BOOL boDim,
                         BOOL boGreen)
{
    const FrontendSprites& s = gFrontendSprites;
    if (d2d == nullptr || s.pLedOff == nullptr)
        return;
    const Centre c = TakeCentre();
    int nX = PixelsX(xX + c.xX);
    const int nY = PixelsY(xY + c.xY) + 1;
    // Green only when not dim; a dim green row uses the ordinary lit sprite.
    DK_SURFACE* pLit = boGreen && !boDim ? s.pLedGreen : s.pLedOn;
    // Starting at 1 draws nCount - 1 LEDs: nCount 5, n 3, cumulative lights 1 to 3 and leaves 4
    // off; not cumulative lights only 3.
    for (int i = 1; i < nCount; ++i)
    {
        const bool boLit = i == n || (i < n && boCumulative);
        DK_SURFACE* pLed = boLit ? pLit : s.pLedOff;
        Blit(pLed, nX, nY);
        // Each LED steps by the unlit sprite's width plus 2.
        nX += s.pLedOff->rect.w + 2;
    }
}

void Frontend_DrawFadedHeading(DK_MENU* pMenu, int32_t xX, int32_t xY, const char* pszText,
                               int nJustification)
{
    if (d2d == nullptr || pMenu == nullptr || pszText == nullptr)
        return;
    const Centre c = TakeCentre();
    uint8_t aColour[4];
    // Colour 0 scaled by the wipe's brightness, so the heading fades with the menu.
    Scaled(pMenu->apColours[0], c.xScale, aColour);
    DkPrintText(PixelsX(xX + c.xX), PixelsY(xY + c.xY), pszText, pMenu->apFonts[0],
                &d2d->BackSurface, aColour, nJustification);
}

void Frontend_DrawMenuItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int32_t xX, int32_t xY,
                           const char* pszText, BOOL boCurrent, int nJustification, BOOL boStill,
                           BOOL boWithBar)
{
    if (d2d == nullptr || pMenu == nullptr || pItem == nullptr || pszText == nullptr)
        return;
    const Centre c = TakeCentre();
    const int nWidth = d2d->nWidth;
    if (boCurrent)
    {
        // The current item measures in the current font; the flag can only be passed for it.
        DK_FONT* pFont = pMenu->apFonts[2];
        int nBarX = PixelsX(xX + c.xX) - Frontend_Pixels(Frontend_Fraction(0.03), nWidth);
        int nBarY = PixelsY(xY + c.xY) - 2;
        const int nTextWidth = pFont != nullptr ? DkStringLength(pszText, pFont) : 0;
        // Low nibble 3 puts the text left of x, so the bar moves left by the text's width.
        if ((nJustification & 0x0F) == 3)
            nBarX -= nTextWidth;
        // High nibble 0x30 puts the text above y, so the bar moves up by the font's height.
        if ((nJustification & 0xF0) == 0x30 && pFont != nullptr)
            nBarY -= pFont->nHeight;
        nBarX -= Frontend_Pixels(Frontend_Fraction(0.02), nWidth);
        // The bar starts 0.03 and then 0.02 left of the text and spans the text plus 0.06 and 0.04
        // more, 33 pixels high.
        const int nBarWidth =
            nTextWidth + Frontend_Pixels(Frontend_Fraction(0.06) + Frontend_Fraction(0.04), nWidth);
        if (boWithBar)
            StretchClipped(gFrontendSprites.pSelectBar, nBarX, nBarY, nBarWidth, 33);
        Frontend_DrawMenuItemText(pMenu, pItem, PixelsX(xX + c.xX), PixelsY(xY + c.xY), pszText,
                                  c.xScale, nJustification);
        if (HasArrows(pItem))
        {
            // The arrows fade with the wipe as grey.
            const uint8_t uGrey = GreyOf(c.xScale);
            const uint8_t aGrey[4] = {uGrey, uGrey, uGrey, 255};
            // Both arrows move by the same bounce, in opposite directions.
            const int nBounce = kBounce[gnBouncePhase.load() & 15];
            const bool boWraps = pItem->uValueWraps != 0;
            // An arrow shows only where the value can move: value 0 of 3 not wrapping shows only
            // >.
            if (boWraps || pItem->nValue < pItem->nValueCount - 1)
                DkPrintText(nBarX + nBarWidth - 25 + nBounce, nBarY, ">", pFont, &d2d->BackSurface,
                            aGrey, 17);
            if (boWraps || pItem->nValue > 0)
                DkPrintText(nBarX + 25 - nBounce, nBarY, "<", pFont, &d2d->BackSurface, aGrey, 19);
            // The phase advances once per call, so a still menu can hold the arrows in place.
            if (!boStill)
                gnBouncePhase = (gnBouncePhase.load() + 1) & 15;
        }
        return;
    }
    Frontend_DrawMenuItemText(pMenu, pItem, PixelsX(xX + c.xX), PixelsY(xY + c.xY), pszText,
                              c.xScale, nJustification);
}

void Frontend_DrawCentredItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int32_t xX, int32_t xY,
                              const char* pszText, BOOL boCurrent, int nJustification,
                              BOOL boWithBar)
{
    if (d2d == nullptr || pMenu == nullptr || pItem == nullptr || pszText == nullptr)
        return;
    // These positions take no wipe centre.
    const int nX = PixelsX(xX), nY = PixelsY(xY);
    if (boCurrent && boWithBar && pMenu->apFonts[2] != nullptr)
    {
        // The bar is centred on x, 10 pixels wider than the text and 20 high.
        const int nBarWidth = DkStringLength(pszText, pMenu->apFonts[2]) + 10;
        StretchClipped(gFrontendSprites.pSelectBar, nX - nBarWidth / 2, nY - 2, nBarWidth, 20);
    }
    // These menus do not fade: their text is at full brightness.
    Frontend_DrawMenuItemText(pMenu, pItem, nX, nY, pszText, kOne, nJustification);
}

// Pixels kept clear between an info panel's text and the screen's right edge or its frame's rim.
constexpr int kInfoMargin = 4;
// The info frame's rim, inside its right edge.
constexpr int kInfoFrameRim = 6;
// The columns of each end of the info frame: its rim and rounded corners.
constexpr int kInfoFrameEnd = 16;
// The columns the last info frame was drawn over, for the tests; -1 before any.
static std::atomic<int> gnInfoFrameLeft{-1}, gnInfoFrameRight{-1};

// Columns [nFrom, nFrom + nCount) of a sprite drawn from (nX, nY).
static void BlitColumns(DK_SURFACE* pSurface, int nFrom, int nCount, int nX, int nY)
{
    // Columns are copied unscaled: source and destination have the same width and the sprite's
    // height.
    const DK_RECT source{static_cast<int16_t>(pSurface->rect.x + nFrom), pSurface->rect.y,
                         static_cast<int16_t>(nCount), pSurface->rect.h};
    const DK_RECT dest{static_cast<int16_t>(nX), static_cast<int16_t>(nY),
                       static_cast<int16_t>(nCount), pSurface->rect.h};
    DkBlitPC(pSurface, &source, &d2d->BackSurface, &dest, 0, 0, TRUE, TRUE);
}

// The info frame from (nX, nY), kept to the columns [nLow, nHigh): whole where it fits, else
// the part inside closed at each cut by the frame's own end, so that a panel resting against
// the screen's edge or another panel shows a whole frame. Returns the frame's drawn right edge.
static int BlitFrameWithin(DK_SURFACE* pFrame, int nX, int nY, int nLow, int nHigh)
{
    // No frame: the limit itself is reported as the right edge.
    if (pFrame == nullptr)
        return nHigh;
    const int nWidth = pFrame->rect.w;
    const int nLeft = std::max(nX, nLow), nRight = std::min(nX + nWidth, nHigh);
    // Kept for Frontend_GetInfoFrameColumnsForTests before anything is drawn.
    gnInfoFrameLeft = nLeft;
    gnInfoFrameRight = nRight;
    if (nLeft == nX && nRight == nX + nWidth)
    {
        Blit(pFrame, nX, nY);
        return nRight;
    }
    // Too little of it shows to be closed at both ends: it is still coming in.
    if (nRight - nLeft < 2 * kInfoFrameEnd || nWidth < 2 * kInfoFrameEnd)
        return nRight;
    // Example: width 200 at x 500, limit 640: left end columns 0 to 15 at 500, middle columns 16
    // to 123 at 516, right end columns 184 to 199 at 624.
    BlitColumns(pFrame, 0, kInfoFrameEnd, nLeft, nY);
    if (nRight - nLeft > 2 * kInfoFrameEnd)
        BlitColumns(pFrame, nLeft + kInfoFrameEnd - nX, nRight - nLeft - 2 * kInfoFrameEnd,
                    nLeft + kInfoFrameEnd, nY);
    BlitColumns(pFrame, nWidth - kInfoFrameEnd, kInfoFrameEnd, nRight - kInfoFrameEnd, nY);
    return nRight;
}

// Columns of the last frame drawn, -1 for both before any.
void Frontend_GetInfoFrameColumnsForTests(int* pnLeft, int* pnRight)
{
    *pnLeft = gnInfoFrameLeft;
    *pnRight = gnInfoFrameRight;
}

void Frontend_DrawInfoPanel(int32_t xX, int32_t xY, int nStyle, int* pnTextX, int* pnTextY,
                            const char* pszHeading, const char* pszBody)
{
    // The screen's right edge is the limit.
    if (d2d != nullptr)
        Frontend_DrawInfoPanelBefore(xX, xY, nStyle, pnTextX, pnTextY, pszHeading, pszBody,
                                     d2d->nWidth);
}

void Frontend_DrawInfoPanelBefore(int32_t xX, int32_t xY, int nStyle, int* pnTextX, int* pnTextY,
                                  const char* pszHeading, const char* pszBody, int nRightLimit)
{
    if (d2d == nullptr)
        return;
    const Centre c = TakeCentre();
    xX += c.xX;
    xY += c.xY;
    // Low nibble 1: the frame is 142 pixels right instead of 105 and 2 higher, the text starts
    // 0.21 further right, the heading column 0.284 further left.
    const bool boNarrow = (nStyle & 0x0F) == 1;
    const int nFrameX = PixelsX(xX) + (boNarrow ? 142 : 105);
    const int nFrameRight =
        BlitFrameWithin(gFrontendSprites.pInfoRight, nFrameX, PixelsY(xY) - (boNarrow ? 2 : 0), 0,
                        std::min(nRightLimit, d2d->nWidth));
    if (pnTextX != nullptr)
        *pnTextX = PixelsX(boNarrow ? xX + Frontend_Fraction(0.21) : xX);
    if (pnTextY != nullptr)
        *pnTextY = PixelsY(xY);
    const int32_t xHeadingX =
        xX + Frontend_Fraction(0.802) - (boNarrow ? Frontend_Fraction(0.284) : 0);
    // The column starts close to the right edge on some panels: its lines are kept to the room
    // left there rather than run off the screen, and to the frame's rim when they start in it.
    const int nTextX = PixelsX(xHeadingX);
    int nRight = d2d->nWidth;
    // Lines that start inside the frame stop at its rim.
    if (gFrontendSprites.pInfoRight != nullptr && nTextX >= nFrameX && nTextX < nFrameRight)
        nRight = std::min(nRight, nFrameRight - kInfoFrameRim);
    // Example: screen 640, column at 500, no frame: 640 - 4 - 500 = 136 pixels.
    const int nRoom = nRight - kInfoMargin - nTextX;
    int nBelow = PixelsY(xY + Frontend_Fraction(0.03));
    if (pszHeading != nullptr)
        nBelow = DkPrintText(
            nTextX, nBelow, Frontend_WrapText(pszHeading, Font(FONT_BL_INFO), nRoom).c_str(),
            Font(FONT_BL_INFO), &d2d->BackSurface, gaFrontendStandardColours[2], 17);
    if (pszBody == nullptr)
        return;
    uint8_t aWhite[4];
    // The body is white faded by the wipe.
    Scaled(nullptr, c.xScale, aWhite);
    DkPrintText(nTextX, nBelow + PixelsY(Frontend_Fraction(0.02)),
                Frontend_WrapText(pszBody, Font(FONT_GR_INFO), nRoom).c_str(), Font(FONT_GR_INFO),
                &d2d->BackSurface, aWhite, 17);
}

// Splits at spaces and ^; a ^ ends the line there, and a word that does not fit on the line starts
// a new one after a ^. A single word wider than nRoom still gets its own line. Example: "ab cd^ef"
// with "ab cd" fitting gives "ab cd^ef"; null gives an empty string.
std::string Frontend_WrapText(const char* pszText, const DK_FONT* pFont, int nRoom)
{
    if (pszText == nullptr)
        return {};
    const std::string text(pszText);
    std::string out;
    std::string line;
    const auto width = [pFont](const std::string& s) { return DkStringLength(s.c_str(), pFont); };
    size_t uAt = 0;
    for (;;)
    {
        const size_t uEnd = text.find_first_of(" ^", uAt);
        const std::string word = text.substr(uAt, uEnd == std::string::npos ? uEnd : uEnd - uAt);
        // A line's first word is taken whatever its width.
        if (line.empty())
            line = word;
        else if (width(line + " " + word) <= nRoom)
            line += " " + word;
        else
        {
            out += line + "^";
            line = word;
        }
        if (uEnd == std::string::npos)
            break;
        if (text[uEnd] == '^')
        {
            out += line + "^";
            line.clear();
        }
        uAt = uEnd + 1;
    }
    return out + line;
}

void Frontend_GetInfoPanelPixels(int* pnX, int* pnY)
{
    if (d2d == nullptr)
        return;
    const Centre c = TakeCentre();
    if (pnX != nullptr)
        *pnX = PixelsX(gFrontendInfoPanel.xX + c.xX);
    if (pnY != nullptr)
        *pnY = PixelsY(gFrontendInfoPanel.xY + c.xY);
}

// Sets uAlwaysDraw on the actor and, by recursion over each child list, on every descendant.
void Frontend_ShowObject(DK_ACTOR* pActor, BOOL boShown)
{
    if (pActor == nullptr)
        return;
    pActor->uAlwaysDraw = boShown ? 1 : 0;
    for (DK_ACTOR* pPart = pActor->pChild; pPart != nullptr; pPart = pPart->pNext)
        Frontend_ShowObject(pPart, boShown);
}

int Frontend_GetBouncePhase(void)
{
    return gnBouncePhase.load();
}

void Frontend_SetBouncePhase(int nPhase)
{
    // Masked to 0..15: 17 becomes 1.
    gnBouncePhase = nPhase & 15;
}

// --- The arc

void Frontend_ArcPosition(const FrontendArc* pArc, int32_t nAngle, int32_t* pxX, int32_t* pxY)
{
    if (pArc == nullptr || d2d == nullptr)
        return;
    const int32_t xSin = gaSinTable[nAngle & DK_ANGLE_MASK];
    // The cosine is read as the sine 1024 steps further on.
    const int32_t xCos = gaSinTable[(nAngle + 1024) & DK_ANGLE_MASK];
    const int32_t xTan = gaTanTable[pArc->nTilt & DK_ANGLE_MASK];
    // x is A sin minus the tilt's tangent times B cos, y is B cos, both divided by the display's
    // size; x is shifted by kOne / 2.
    const int32_t xDown = FfMul(pArc->xB, xCos);
    if (pxX != nullptr)
        *pxX = (FfMul(pArc->xA, xSin) - FfMul(xTan, xDown)) / d2d->nWidth + kOne / 2;
    if (pxY != nullptr)
        *pxY = xDown / d2d->nHeight;
}

// Entering swings from nStart to nRest after nEntryDelay, leaving from nRest to nLeave after
// nLeaveDelay, each decelerating over ITEM_SWING_TICKS.
void Frontend_StartItemSwings(const FrontendArc* /*pArc*/, const ItemSwing* pSwings,
                              ItemSwingRecord* pSet, int n, BOOL boEntering)
{
    for (int i = 0; i < n; ++i)
    {
        const ItemSwing& s = pSwings[i];
        if (boEntering)
            DkStartWipe(&pSet[i].uWipe, DKWIPE_DECELERATE, ITEM_SWING_TICKS, s.nEntryDelay,
                        s.nStart, s.nRest, FALSE);
        else
            DkStartWipe(&pSet[i].uWipe, DKWIPE_DECELERATE, ITEM_SWING_TICKS, s.nLeaveDelay, s.nRest,
                        s.nLeave, FALSE);
    }
}

// Call each frame until TRUE: a finished wipe is skipped and its item keeps its last position.
BOOL Frontend_StepItemSwings(const FrontendArc* pArc, ItemSwingRecord* pSet, int n)
{
    BOOL boNoneRunning = TRUE;
    for (int i = 0; i < n; ++i)
    {
        if (!DkIsWipeRunning(&pSet[i].uWipe))
            continue;
        boNoneRunning = FALSE;
        Frontend_ArcPosition(pArc, DkStepWipe(pSet[i].uWipe), &pSet[i].xX, &pSet[i].xY);
    }
    return boNoneRunning;
}

void Frontend_StopItemSwings(const FrontendArc* /*pArc*/, const ItemSwing* /*pSwings*/,
                             ItemSwingRecord* pSet, int n)
{
    for (int i = 0; i < n; ++i)
        DkStopWipe(&pSet[i].uWipe);
}

// --- Text placed by the menus

FrontendPoint Frontend_OnMenuPlace(const DK_MENU* pMenu, int32_t xX, int32_t xY)
{
    int32_t xItemX = 0, xItemY = 0;
    ScreenWipe_GetItemOffset(pMenu, &xItemX, &xItemY);
    const Centre c = TakeCentre();
    return FrontendPoint{xX + xItemX - c.xX, xY + xItemY - c.xY};
}

void Frontend_OnMenuPixels(const DK_MENU* pMenu, int32_t xX, int32_t xY, int* pnX, int* pnY)
{
    if (d2d == nullptr)
        return;
    const FrontendPoint at = Frontend_OnMenuPlace(pMenu, xX, xY);
    const Centre c = TakeCentre();
    if (pnX != nullptr)
        *pnX = PixelsX(at.xX + c.xX);
    if (pnY != nullptr)
        *pnY = PixelsY(at.xY + c.xY);
}

// Returns 0 when it prints nothing.
int Frontend_PrintAt(int32_t xX, int32_t xY, const char* pszText, int nFont, const uint8_t* pColour,
                     int nJustification)
{
    if (d2d == nullptr || pszText == nullptr || nFont < 0 || nFont >= FRONTEND_FONT_COUNT)
        return 0;
    return PrintInFont(xX, xY, pszText, Font(nFont), pColour, nJustification);
}

// nLook picks both font and colour; only the font must be present.
int Frontend_PrintInMenuFont(const DK_MENU* pMenu, int nLook, int32_t xX, int32_t xY,
                             const char* pszText, int nJustification)
{
    if (d2d == nullptr || pMenu == nullptr || pszText == nullptr || nLook < 0 ||
        nLook >= static_cast<int>(std::size(pMenu->apFonts)) || pMenu->apFonts[nLook] == nullptr)
        return 0;
    return PrintInFont(xX, xY, pszText, pMenu->apFonts[nLook], pMenu->apColours[nLook],
                       nJustification);
}

// y is already a pixel row; on rejection nY returns unchanged, so a caller stepping rows stays
// put.
int Frontend_PrintAtRow(int32_t xX, int nY, const char* pszText, int nFont, const uint8_t* pColour,
                        int nJustification)
{
    if (d2d == nullptr || pszText == nullptr || nFont < 0 || nFont >= FRONTEND_FONT_COUNT)
        return nY;
    const Centre c = TakeCentre();
    return DkPrintText(PixelsX(xX + c.xX), nY, pszText, Font(nFont), &d2d->BackSurface, pColour,
                       nJustification);
}

// --- The palette bank

void Frontend_ResetPalettes(void)
{
    // Nothing is applied or pending until the reload selects slot 0 of the disk group.
    gnPalettesLoaded = 0;
    gnAppliedSlot = -1;
    gnPendingSlot = -1;
    Frontend_LoadPalettes();
}

void Frontend_LoadPalettes(void)
{
    // With bit 0 of the first unlock word set, only slots of the PALETTE_GROUP_ICONS group take
    // the variant files.
    const bool boVariantIcons = (pGameInfo->aUnlockBits[0] & 1) != 0;
    for (int nSlot = 0; nSlot < FRONTEND_PALETTE_SLOTS; ++nSlot)
    {
        const int nIcon = nSlot - kGroups[PALETTE_GROUP_ICONS].nBase;
        const bool boIcon = nIcon >= 0 && nIcon < kGroups[PALETTE_GROUP_ICONS].nSize;
        const char* pszFile =
            boIcon && boVariantIcons ? kVariantIconPalettes[nIcon] : kPaletteFiles[nSlot];
        // A failed load zeroes the slot and loading goes on.
        if (!DkLoadPalette(pszFile, gaPalettes[nSlot], DKLF_CD))
            std::memset(gaPalettes[nSlot], 0, sizeof gaPalettes[nSlot]);
    }
    // Only now do the slots count as loaded for Frontend_ApplyPendingPalette.
    gnPalettesLoaded = FRONTEND_PALETTE_SLOTS;
    Frontend_SelectPalette(0, PALETTE_GROUP_DISK);
}

// The network group always yields its base slot, the disk group takes nIndex as a slot of the
// whole bank, other groups index within themselves: group 4 index 2 is slot 18 + 2 = 20. Out of
// range returns -1 and leaves the pending slot alone.
int Frontend_SelectPalette(int nIndex, int nGroup)
{
    if (nGroup < 0 || nGroup >= static_cast<int>(std::size(kGroups)))
        return -1;
    const PaletteGroup& group = kGroups[nGroup];
    int nSlot = -1;
    if (nGroup == PALETTE_GROUP_NETWORK)
        nSlot = group.nBase;
    else if (nGroup == PALETTE_GROUP_DISK)
        nSlot = nIndex >= 0 && nIndex < FRONTEND_PALETTE_SLOTS ? nIndex : -1;
    else if (nIndex >= 0 && nIndex < group.nSize)
        nSlot = group.nBase + nIndex;
    if (nSlot < 0)
        return -1;
    // Back to the applied palette before the pending one was shown: nothing left to change.
    gnPendingSlot = nSlot != gnAppliedSlot.load() ? nSlot : -1;
    return nSlot;
}

void Frontend_SelectOwnPalette(const DK_PALETTE_ENTRY* pEntries)
{
    if (pEntries == nullptr)
        return;
    // The same entries already applied: nothing pending, and any other pending slot is dropped
    // too.
    if (gnAppliedSlot.load() == kOwnPaletteSlot &&
        std::memcmp(gaOwnPalette, pEntries, sizeof gaOwnPalette) == 0)
    {
        gnPendingSlot = -1;
        return;
    }
    std::memcpy(gaOwnPalette, pEntries, sizeof gaOwnPalette);
    gnPendingSlot = kOwnPaletteSlot;
}

// The next selection of the applied slot becomes pending again.
void Frontend_ForgetAppliedPalette(void)
{
    gnAppliedSlot = -1;
}

void Frontend_ApplyPendingPalette(void)
{
    // Taking and clearing in one step applies each selection at most once.
    const int nSlot = gnPendingSlot.exchange(-1);
    if (nSlot == kOwnPaletteSlot)
        DkSetPalette(gaOwnPalette);
    else if (nSlot < 0 || nSlot >= gnPalettesLoaded)
        return;
    else
        DkSetPalette(gaPalettes[nSlot]);
    gnAppliedSlot = nSlot;
}

// Can fall outside the group or below 0: applied slot 20 in group 4 (base 18) gives 2, none
// applied gives -1 - base.
int Frontend_GetCurrentPaletteIndex(int nGroup)
{
    if (nGroup < 0 || nGroup >= static_cast<int>(std::size(kGroups)))
        return -1;
    return gnAppliedSlot.load() - kGroups[nGroup].nBase;
}

const DK_PALETTE_ENTRY* Frontend_GetPaletteSlot(int nSlot)
{
    // Null before loading or out of range.
    return nSlot >= 0 && nSlot < gnPalettesLoaded ? gaPalettes[nSlot] : nullptr;
}

int Frontend_GetAppliedPaletteSlot(void)
{
    return gnAppliedSlot.load();
}

int Frontend_GetPendingPaletteSlot(void)
{
    return gnPendingSlot.load();
}

// --- Flags

BOOL Frontend_LoadFlags(void)
{
    // Stops at the first missing file and returns FALSE after Frontend_FileMissing; frames made so
    // far stay.
    for (int nFlag = 0; nFlag < FRONTEND_FLAGS; ++nFlag)
        for (int nFrame = 0; nFrame < FLAG_FRAMES; ++nFrame)
        {
            char szName[64];
            // %.3d pads to three digits: frame 0 reads file 001.
            std::snprintf(szName, sizeof szName, "IMAGES\\%s%.3d.bmp", kFlagPaths[nFlag],
                          nFrame + 1);
            void* pData = DkMallocLoadFile(szName, DKLF_CD);
            if (pData == nullptr)
            {
                Frontend_FileMissing(szName);
                return FALSE;
            }
            gapFlagFrames[nFlag][nFrame] =
                DkImageToSurface(nullptr, pData, DkGetLastFileSize(), kImageFlags);
            // The file's data is freed once the surface is made.
            DkHeapFree(pData);
        }
    return TRUE;
}

void Frontend_DrawFlag(int nFlag, BOOL boNearPanel)
{
    // A country without a flag gives -1 and draws nothing.
    if (d2d == nullptr || nFlag < 0 || nFlag >= FRONTEND_FLAGS)
        return;
    int nX = 0, nY = 0;
    Frontend_GetInfoPanelPixels(&nX, &nY);
    // 144 pixels right of the info panel, 134 more near it.
    nX += 144 + (boNearPanel ? 134 : 0);
    // A new flag selects its palette in the flags group and calls CarSelect_ForgetLastCar.
    if (nFlag != gnLastFlag)
    {
        Frontend_SelectPalette(nFlag, PALETTE_GROUP_FLAGS);
        gnLastFlag = nFlag;
        CarSelect_ForgetLastCar();
    }
    DK_SURFACE* pFrame = gapFlagFrames[nFlag][gnFlagFrame];
    if (pFrame != nullptr)
    {
        const DK_RECT source{0, 0, FLAG_WIDTH, FLAG_HEIGHT};
        const DK_RECT dest{static_cast<int16_t>(nX), static_cast<int16_t>(nY), FLAG_WIDTH,
                           FLAG_HEIGHT};
        // Only the top-left FLAG_WIDTH by FLAG_HEIGHT of a frame that large is drawn.
        if (pFrame->rect.w >= FLAG_WIDTH && pFrame->rect.h >= FLAG_HEIGHT)
            DkBlitPC(pFrame, &source, &d2d->BackSurface, &dest, 0, 0, TRUE, TRUE);
    }
    const uint32_t uNow = Frontend_GetMilliseconds();
    // Unsigned subtraction keeps the step right across the millisecond counter's wrap; the frame
    // changes after more than FLAG_FRAME_MS and returns to 0 after the last.
    if (uNow - guLastFlagChange > FLAG_FRAME_MS)
    {
        guLastFlagChange = uNow;
        gnFlagFrame = gnFlagFrame >= FLAG_FRAMES - 1 ? 0 : gnFlagFrame + 1;
    }
}

int Frontend_GetFlagForCountry(int nCountry)
{
    // Out of range gives -1.
    return nCountry >= 0 && nCountry < static_cast<int>(std::size(kCountryFlags))
               ? kCountryFlags[nCountry]
               : -1;
}

void Frontend_DrawCountryFlag(int nCountry)
{
    Frontend_DrawFlag(Frontend_GetFlagForCountry(nCountry), TRUE);
}

void Frontend_ForgetLastFlag(void)
{
    // -1 differs from every flag, so the next drawn flag selects its palette again.
    gnLastFlag = -1;
}

int Frontend_GetFlagFrame(void)
{
    return gnFlagFrame;
}

DK_SURFACE* Frontend_GetFlagSurface(int nFlag, int nFrame)
{
    if (nFlag < 0 || nFlag >= FRONTEND_FLAGS || nFrame < 0 || nFrame >= FLAG_FRAMES)
        return nullptr;
    return gapFlagFrames[nFlag][nFrame];
}

// Every piece of drawing state goes back to its start value: no sprites, frames or palettes, phase
// 0, gnLastFlag -2.
void Frontend_ResetDrawingForTests(void)
{
    gFrontendSprites = FrontendSprites{};
    gFrontendInfoPanel = FrontendPoint{};
    gnBouncePhase = 0;
    gnPalettesLoaded = 0;
    gnAppliedSlot = -1;
    gnPendingSlot = -1;
    std::memset(gapFlagFrames, 0, sizeof gapFlagFrames);
    gnFlagFrame = 0;
    guLastFlagChange = 0;
    gnLastFlag = -2;
    gnInfoFrameLeft = -1;
    gnInfoFrameRight = -1;
}
