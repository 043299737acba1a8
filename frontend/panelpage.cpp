#include "frontend/panelpage.h"

#include "engine/pc/display/2dinit.h"
#include "frontend/fedraw.h"
#include "frontend/optmenus.h"
#include "frontend/screenwipe.h"

namespace
{

constexpr uint8_t kWhite[4] = {255, 255, 255, 255};

// The drawers' y for a pixel row: the row itself, less the pan's centre they add.
int32_t DrawerY(int nRow)
{
    int32_t xCentreY = 0;
    ScreenWipe_GetCentre(nullptr, &xCentreY, nullptr);
    const int nHeight = d2d != nullptr && d2d->nHeight > 0 ? d2d->nHeight : 1;
    const int32_t xRow =
        static_cast<int32_t>((static_cast<int64_t>(nRow) * 0x10000 + nHeight - 1) / nHeight);
    return xRow - xCentreY;
}

} // namespace

int32_t PanelPage::X(int32_t xOffset) const
{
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
    nRow = nBelow + (d2d != nullptr ? Frontend_Pixels(xLineGap, d2d->nHeight) : 0);
}

int PanelPage::Label(int32_t xColumn, const DK_MENU_ITEM& item, bool boCurrent, int nFont,
                     const uint8_t* pColour) const
{
    const char* pszLabel = item.pszText != nullptr ? item.pszText : "";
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
