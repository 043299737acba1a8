// A page of the options' panel menus: the metal panel at its sliding place with the menu's title,
// then lines one under another from the first line, each below the last one's text by the page's
// gap. Positions are 16.16 screen fractions in the menu's own place, from the panel's left.
#pragma once

#include <cstdint>

#include "engine/common/dk_menu.h"

// Text justifications of the pages: top at y, left-aligned, centred or right-aligned on x.
#define PANEL_LEFT_TOP 17
#define PANEL_RIGHT_TOP 19

struct PanelPage
{
    DK_MENU* pMenu;
    int32_t xPanelX;
    int32_t xLineGap;
    int nRow; // the next line's pixel row

    // The drawers' x of a point of the panel, and the drawers' y of the next line.
    int32_t X(int32_t xOffset) const;
    int32_t Y() const;
    // Prints on the next line; the pixel row below the text.
    int Print(int32_t xOffset, const char* pszText, int nFont, const uint8_t* pColour,
              int nJustification) const;
    // Moves the next line below a text that ended at that row.
    void Next(int nBelow);
    // An item's label: a range or toggle at the column, any other item a little further right
    // behind its done button. The row below it.
    int Label(int32_t xColumn, const DK_MENU_ITEM& item, bool boCurrent, int nFont,
              const uint8_t* pColour) const;
    // "<", the value in a text box, ">".
    void Value(int32_t xLeft, int32_t xBox, int32_t xWidth, int32_t xRight, const char* pszValue,
               bool boBright, int nFont) const;
};

// Draws the panel of the kind (PANEL_*) at (x, top) and the menu's title; the page's first line
// at top + first line.
PanelPage PanelPage_Start(DK_MENU* pMenu, int nPanelKind, int32_t xPanelX, int32_t xTop,
                          int32_t xFirstLine, int32_t xLineGap);
// Range and toggle items show values.
bool PanelPage_HasValues(const DK_MENU_ITEM& item);
