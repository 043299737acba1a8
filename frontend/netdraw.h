// What the network menus share in drawing: their places in a 640 x 480 layout, carried onto the
// menu's own place on the backdrop (so that they slide with the pan), and their background.
#pragma once

#include <cstdint>

#include "frontend/fedraw.h"

struct DK_MENU;

// The slide of a network menu's panel: the slide value rests at 38 and lies off the screen at
// 650; what is drawn moves right by the value less 38.
#define NET_SLIDE_REST 38
#define NET_SLIDE_OUT 650
#define NET_SLIDE_TICKS 15

struct DK_MENU_ITEM;

// A point of the 640 x 480 layout on the menu's place, as a fraction of the screen.
FrontendPoint NetDraw_Point(const DK_MENU* pMenu, int nX, int nY);
// Prints a line as it stands (neither '^' nor the screen's width breaks it) at a point of the
// layout.
void NetDraw_Print(const DK_MENU* pMenu, int nX, int nY, const char* pszText, int nFont,
                   const uint8_t* pColour, int nJustification);
// Prints text at a point of the layout, its lines broken at '^' and at the screen's width.
void NetDraw_PrintText(const DK_MENU* pMenu, int nX, int nY, const char* pszText, int nFont,
                       const uint8_t* pColour, int nJustification);
// An item centred on a point of the layout, with the highlight bar when current.
void NetDraw_Item(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int nX, int nY, const char* pszText,
                  BOOL boCurrent);
// An item at a point of the layout, justified as text is (0 left, DKJ_CENTRE, DKJ_RIGHT), with
// the highlight bar around it when current.
void NetDraw_ItemAt(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int nX, int nY, const char* pszText,
                    BOOL boCurrent, int nJustification);
// A picture stretched into a rectangle of the layout, its top left at a point.
void NetDraw_Sprite(const DK_MENU* pMenu, DK_SURFACE* pSurface, int nX, int nY, int nWidth,
                    int nHeight);
// The part of a picture (in its own pixels) stretched the same way.
void NetDraw_SpritePart(const DK_MENU* pMenu, DK_SURFACE* pSurface, const DK_RECT& part, int nX,
                        int nY, int nWidth, int nHeight);
// The network menus' background, moved right by nSlide pixels of the layout.
void NetDraw_Background(const DK_MENU* pMenu, int nSlide);
