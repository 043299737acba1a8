// A page of the options' panel menus: the metal panel at its sliding place with the menu's title,
// then lines one under another from the first line, each below the last one's text by the page's
// gap. Positions are 16.16 screen fractions in the menu's own place, from the panel's left.
// The option panels and the controller chain share the panel's slide below.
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

// The panel's slide, kept in the caller's wipe handle and panel x (16.16 of the screen's width).
// In: from -(0.7 + 0.2) to 0.1 over 15 ticks, the panel drawn at -0.7 until the first step;
// out: back the same way. Each start plays the box-move sound and turns the menu's keys off;
// when they come back on is the caller's.
void PanelPage_StartSlideIn(DK_MENU* pMenu, uint8_t* puWipe, int32_t* pxX);
void PanelPage_StartSlideOut(DK_MENU* pMenu, uint8_t* puWipe, int32_t* pxX);
// One tick of the slide: true while it moves the panel, false once the panel is there.
bool PanelPage_StepSlide(const uint8_t* puWipe, int32_t* pxX);
// Stops the slide where the panel is, keys off: the menu is being left.
void PanelPage_StopSlide(DK_MENU* pMenu, const uint8_t* puWipe);

// Sets or clears the mask's bits of a record byte.
void PanelPage_SetBits(uint8_t& uByte, uint8_t uMask, bool boOn);
