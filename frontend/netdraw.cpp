/*
 * Maps points of a 640 x 480 layout onto the screen for the network menus. Each point becomes a
 * 16.16 fraction of the screen, shifted by the menu's wipe offset, and then pixels of the 2D
 * display's back surface. Text goes straight to the engine's print calls. Items go to
 * Frontend_DrawCentredItem with a centre worked out from the justification. Pictures are stretched
 * with both corner and size scaled, and every public call returns early while d2d is null.
 */
#include "frontend/netdraw.h"

#include "engine/common/dk_menu.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "frontend/screenwipe.h"
#include "frontend/startup.h"

namespace
{
constexpr int kLayoutWidth = 640;
constexpr int kLayoutHeight = 480;
// The background panel's rectangle in the layout, at rest.
constexpr int kBackgroundLeft = 40, kBackgroundTop = 40;
constexpr int kBackgroundWidth = 560, kBackgroundHeight = 380;

// Gives n / nOf as a 16.16 fraction, shifted in 64 bits so that n << 16 cannot overflow; 320 of
// 640 gives 0x8000, half the screen.
int32_t Fraction(int n, int nOf)
{
    return static_cast<int32_t>((static_cast<int64_t>(n) << 16) / nOf);
}
} // namespace

FrontendPoint NetDraw_Point(const DK_MENU* pMenu, int nX, int nY)
{
    int32_t xX = 0, xY = 0;
    // The offsets are fractions, like the layout's points, so every point of the menu moves
    // together with its wipe.
    ScreenWipe_GetItemOffset(pMenu, &xX, &xY);
    return FrontendPoint{Fraction(nX, kLayoutWidth) + xX, Fraction(nY, kLayoutHeight) + xY};
}

void NetDraw_Print(const DK_MENU* pMenu, int nX, int nY, const char* pszText, int nFont,
                   const uint8_t* pColour, int nJustification)
{
    if (d2d == nullptr || pszText == nullptr || nFont < 0 || nFont >= FRONTEND_FONT_COUNT)
        return;
    const FrontendPoint p = NetDraw_Point(pMenu, nX, nY);
    DkPrintLine(Frontend_Pixels(p.xX, d2d->nWidth), Frontend_Pixels(p.xY, d2d->nHeight), pszText,
                gapFrontendFonts[nFont], &d2d->BackSurface, pColour, nJustification);
}

void NetDraw_PrintText(const DK_MENU* pMenu, int nX, int nY, const char* pszText, int nFont,
                       const uint8_t* pColour, int nJustification)
{
    if (d2d == nullptr || pszText == nullptr || nFont < 0 || nFont >= FRONTEND_FONT_COUNT)
        return;
    const FrontendPoint p = NetDraw_Point(pMenu, nX, nY);
    DkPrintText(Frontend_Pixels(p.xX, d2d->nWidth), Frontend_Pixels(p.xY, d2d->nHeight), pszText,
                gapFrontendFonts[nFont], &d2d->BackSurface, pColour, nJustification);
}

void NetDraw_Item(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int nX, int nY, const char* pszText,
                  BOOL boCurrent)
{
    NetDraw_ItemAt(pMenu, pItem, nX, nY, pszText, boCurrent, DKJ_CENTRE);
}

void NetDraw_ItemAt(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int nX, int nY, const char* pszText,
                    BOOL boCurrent, int nJustification)
{
    if (d2d == nullptr || pMenu == nullptr || pItem == nullptr || pszText == nullptr)
        return;
    // The bar is centred on the text: the text's middle, in pixels, then back to a fraction.
    const FrontendPoint p = NetDraw_Point(pMenu, nX, nY);
    // Starts from the point in pixels; the width is measured in the menu's second font, or is 0
    // without one, which leaves the centre on the point.
    int nCentre = Frontend_Pixels(p.xX, d2d->nWidth);
    const int nWidth =
        pMenu->apFonts[1] != nullptr ? DkStringLength(pszText, pMenu->apFonts[1]) : 0;
    // Only the low four bits give the justification. Right-justified text ends at the point, so
    // its middle lies half the width to the left; left-justified text starts there, so its middle
    // lies half to the right. A 100-pixel name at x 300 gives 250 when right-justified and 350
    // when left-justified.
    if ((nJustification & 0x0F) == DKJ_RIGHT)
        nCentre -= nWidth / 2;
    else if ((nJustification & 0x0F) != DKJ_CENTRE)
        nCentre += nWidth / 2;
    // Frontend_DrawCentredItem takes fractions, so the pixel centre goes back through Fraction of
    // the screen width and is always drawn centred.
    Frontend_DrawCentredItem(pMenu, pItem, Fraction(nCentre, d2d->nWidth), p.xY, pszText, boCurrent,
                             DKJ_CENTRE, TRUE);
}

namespace
{

// Where a sprite laid out on the 640x480 design lands on the screen, in pixels.
struct SpritePlace
{
    int nX, nY, nWidth, nHeight;
};

// Only the corner carries the wipe offset; the size is scaled by the layout ratio alone, so a
// 560-wide panel is 0xE000 of the screen width wherever it slides. This reads d2d without a check,
// so callers check it first.
SpritePlace PlaceSprite(const DK_MENU* pMenu, int nX, int nY, int nWidth, int nHeight)
{
    const FrontendPoint p = NetDraw_Point(pMenu, nX, nY);
    return {Frontend_Pixels(p.xX, d2d->nWidth), Frontend_Pixels(p.xY, d2d->nHeight),
            Frontend_Pixels(Fraction(nWidth, kLayoutWidth), d2d->nWidth),
            Frontend_Pixels(Fraction(nHeight, kLayoutHeight), d2d->nHeight)};
}

} // namespace

void NetDraw_Sprite(const DK_MENU* pMenu, DK_SURFACE* pSurface, int nX, int nY, int nWidth,
                    int nHeight)
{
    if (d2d == nullptr || pSurface == nullptr)
        return;
    const SpritePlace at = PlaceSprite(pMenu, nX, nY, nWidth, nHeight);
    Frontend_DrawStretched(pSurface, at.nX, at.nY, at.nWidth, at.nHeight);
}

void NetDraw_SpritePart(const DK_MENU* pMenu, DK_SURFACE* pSurface, const DK_RECT& part, int nX,
                        int nY, int nWidth, int nHeight)
{
    if (d2d == nullptr || pSurface == nullptr)
        return;
    const SpritePlace at = PlaceSprite(pMenu, nX, nY, nWidth, nHeight);
    Frontend_DrawStretchedPart(pSurface, part, at.nX, at.nY, at.nWidth, at.nHeight);
}

// Only x moves, in layout pixels; the panel's top and size stay fixed.
void NetDraw_Background(const DK_MENU* pMenu, int nSlide)
{
    NetDraw_Sprite(pMenu, gFrontendSprites.pNetPanel, kBackgroundLeft + nSlide, kBackgroundTop,
                   kBackgroundWidth, kBackgroundHeight);
}
