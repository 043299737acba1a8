/*
 * Draws the option panels' pages and drives the panel's slide. PanelPage_Start draws the panel and
 * the title, then turns the first line's 16.16 place into a pixel row. The page then prints one
 * line at a time: Print returns the row below its text, and Next moves the row down by the gap. X
 * maps panel offsets through the menu's place, and Y maps the pixel row back to the drawers'
 * fraction. The slide functions keep their state only in the caller's wipe handle and x.
 */
#include "frontend/panelpage.h"

#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_pal.h"
#include "frontend/fedraw.h"
#include "frontend/menusound.h"
#include "frontend/optmenus.h"
#include "frontend/screenwipe.h"

namespace
{

constexpr uint8_t kWhite[4] = {255, 255, 255, 255};

constexpr int32_t kPanelWidth = Frontend_Fraction(0.7);
constexpr int32_t kPanelRest = Frontend_Fraction(0.1);
constexpr int32_t kPanelOut = -(Frontend_Fraction(0.7) + Frontend_Fraction(0.2));
constexpr int kSlideTicks = 15;

// The drawers' y for a pixel row: the row itself, less the pan's centre they add.
int32_t DrawerY(int nRow)
{
    int32_t xCentreY = 0;
    ScreenWipe_GetCentre(nullptr, &xCentreY, nullptr);
    // Without a display the height is taken as 1, so the division is always defined.
    const int nHeight = d2d != nullptr && d2d->nHeight > 0 ? d2d->nHeight : 1;
    // Rounds up: row 10 of a 480-row screen gives (655360 + 479) / 480 = 1366 instead of the
    // truncated 1365.
    const int32_t xRow =
        static_cast<int32_t>((static_cast<int64_t>(nRow) * 0x10000 + nHeight - 1) / nHeight);
    return xRow - xCentreY;
}

} // namespace

int32_t PanelPage::X(int32_t xOffset) const
{
    // Only the x of the placed point is used, so 0 is passed as the y.
    return Frontend_OnMenuPlace(pMenu, xPanelX + xOffset, 0).xX;
}

int32_t PanelPage::Y() const
{
    return DrawerY(nRow);
}

int PanelPage::Print(int32_t xOffset, const char* pszText, int nFont, const uint8_t* pColour,
                     int nJustification) const
{
    return Frontend_PrintAtRow(X(xOffset), nRow, pszText, nFont, pColour, nJustification);
}

void PanelPage::Next(int nBelow)
{
    // The gap is a 16.16 fraction turned into pixels of the screen's height. With no display the
    // next row is the text's own bottom.
    nRow = nBelow + (d2d != nullptr ? Frontend_Pixels(xLineGap, d2d->nHeight) : 0);
}

int PanelPage::Label(int32_t xColumn, const DK_MENU_ITEM& item, bool boCurrent, int nFont,
                     const uint8_t* pColour) const
{
    const char* pszLabel = item.pszText != nullptr ? item.pszText : "";
    // Range items print their label at the column. Every other item draws its done button and its
    // label at the column plus 0.05, both at that same x.
    if (PanelPage_HasValues(item))
        return Print(xColumn, pszLabel, nFont, pColour, PANEL_LEFT_TOP);
    const int32_t xLabel = xColumn + Frontend_Fraction(0.05);
    Frontend_DrawDoneButton(X(xLabel), Y(), boCurrent ? TRUE : FALSE);
    return Print(xLabel, pszLabel, nFont, pColour, PANEL_LEFT_TOP);
}

void PanelPage::Value(int32_t xLeft, int32_t xBox, int32_t xWidth, int32_t xRight,
                      const char* pszValue, bool boBright, int nFont) const
{
    Print(xLeft, "<", nFont, kWhite, PANEL_LEFT_TOP);
    Frontend_DrawTextBox(X(xBox), Y(), xWidth, pszValue, boBright ? TRUE : FALSE);
    Print(xRight, ">", nFont, kWhite, PANEL_LEFT_TOP);
}

PanelPage PanelPage_Start(DK_MENU* pMenu, int nPanelKind, int32_t xPanelX, int32_t xTop,
                          int32_t xFirstLine, int32_t xLineGap)
{
    const FrontendPoint panel = Frontend_OnMenuPlace(pMenu, xPanelX, xTop);
    Frontend_DrawPanel(panel.xX, panel.xY, nPanelKind);
    GameOptionsMenu_Draw(pMenu);
    int nRow = 0;
    Frontend_OnMenuPixels(pMenu, xPanelX, xTop + xFirstLine, nullptr, &nRow);
    return PanelPage{pMenu, xPanelX, xLineGap, nRow};
}

bool PanelPage_HasValues(const DK_MENU_ITEM& item)
{
    return item.nType == DK_MENU_ITEM_RANGE;
}

void PanelPage_StartSlideIn(DK_MENU* pMenu, uint8_t* puWipe, int32_t* pxX)
{
    // The wipe runs from kPanelOut, but x starts at -kPanelWidth and only takes the wipe's values
    // once StepSlide is called.
    DkStartWipe(puWipe, DKWIPE_DECELERATE, kSlideTicks, 0, kPanelOut, kPanelRest, FALSE);
    *pxX = -kPanelWidth;
    MenuSound_PlayBoxMove();
    DkMenu_SetKeyFlags(pMenu, 0, 0, 0, 0);
}

void PanelPage_StartSlideOut(DK_MENU* pMenu, uint8_t* puWipe, int32_t* pxX)
{
    DkStartWipe(puWipe, DKWIPE_ACCELERATE, kSlideTicks, 0, kPanelRest, kPanelOut, FALSE);
    *pxX = kPanelRest;
    MenuSound_PlayBoxMove();
    DkMenu_SetKeyFlags(pMenu, 0, 0, 0, 0);
}

bool PanelPage_StepSlide(const uint8_t* puWipe, int32_t* pxX)
{
    // Once the wipe has stopped, x is left as it was, so the panel stays at its last stepped
    // place.
    if (!DkIsWipeRunning(puWipe))
        return false;
    *pxX = DkStepWipe(*puWipe);
    return true;
}

void PanelPage_StopSlide(DK_MENU* pMenu, const uint8_t* puWipe)
{
    DkStopWipe(puWipe);
    DkMenu_SetKeyFlags(pMenu, 0, 0, 0, 0);
}

void PanelPage_SetBits(uint8_t& uByte, uint8_t uMask, bool boOn)
{
    // For example, 0x05 with mask 0x04 cleared gives 0x01, and setting it again gives 0x05.
    uByte = static_cast<uint8_t>(boOn ? (uByte | uMask) : (uByte & ~uMask));
}
