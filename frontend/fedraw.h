// The drawing routines the menus share, the palette bank of 8-bit displays and the animated
// flags.
//
// Every routine places its sprites and text at 16.16 fractions of the screen (1.0 = 65536) plus
// the pan's centre offset, so that a menu looks the same at 320x240 and at 800x600 and slides
// with the pan. A palette is only made pending, by either thread, and the main thread applies it
// once a front-end pass, so that the display palette changes at most once a frame and never on
// the timer thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/include/dk_types.h"
#include "engine/pc/display/dk_surf.h"

struct DK_ACTOR;
struct DK_FONT;
struct DK_MENU;
struct DK_MENU_ITEM;

// The pictures the menus draw with; the main menu's loader fills it at each build. Any of them
// may be NULL (an optional picture that is missing, or before the build): drawers skip it.
enum FrontendPanelKind
{
    PANEL_NAME = 0,
    PANEL_OPTION = 1,
    PANEL_NAME_SMALL = 2,
    PANEL_HISCORE = 3,
};

#define FRONTEND_COUNTRY_PICTURES 10
#define FRONTEND_CAR_TYPES 14
#define FRONTEND_PLAYER_PICTURES 4

struct FrontendSprites
{
    DK_SURFACE* pSelectBar;
    DK_SURFACE* pLcdLeft;
    DK_SURFACE* pLcdRight;
    DK_SURFACE* pLcdMiddle;
    DK_SURFACE* pSwitchOn;
    DK_SURFACE* pSwitchOff;
    DK_SURFACE* pDoneIn;
    DK_SURFACE* pDoneOut;
    DK_SURFACE* apPanels[4]; // by FrontendPanelKind
    DK_SURFACE* pLoadPanel;
    DK_SURFACE* pSliderStrip;
    DK_SURFACE* pSliderKnob;
    DK_SURFACE* pLedGreen;
    DK_SURFACE* pLedOn;
    DK_SURFACE* pLedOff;
    DK_SURFACE* pInfoLeft;
    DK_SURFACE* pInfoRight;
    DK_SURFACE* pThumbFrame;
    DK_SURFACE* apPlayers[FRONTEND_PLAYER_PICTURES]; // one player, two, host, join
    DK_SURFACE* pNetLogos;
    DK_SURFACE* pNetPanel;
    DK_SURFACE* apCountries[FRONTEND_COUNTRY_PICTURES];
    DK_SURFACE* apCarLogos[FRONTEND_CAR_TYPES];
};
extern FrontendSprites gFrontendSprites;

// The colours the front end names by number: white, light blue, gold.
extern const uint8_t gaFrontendStandardColours[3][4];

// Where the menu on screen keeps its info panel (16.16 screen fractions, before the pan's
// offset); the flags and badges are placed from it.
struct FrontendPoint
{
    int32_t xX;
    int32_t xY;
};
extern FrontendPoint gFrontendInfoPanel;
// The info panel's point on the screen now, with the pan's offset, in pixels.
void Frontend_GetInfoPanelPixels(int* pnX, int* pnY);
// The text with its lines ('^' apart) broken at spaces where they would be wider than the room,
// in pixels of the font; a single word wider than the room keeps its own line.
std::string Frontend_WrapText(const char* pszText, const DK_FONT* pFont, int nRoom);

// Shows or hides a 3D object with everything it is made of for this frame's render: only
// objects shown are drawn, and the render hides them all again after each frame.
void Frontend_ShowObject(DK_ACTOR* pActor, BOOL boShown);

// --- Sprites and text

// The LCD text box, xWidth a fraction of the screen's width. Bright text is full red, else half.
void Frontend_DrawTextBox(int32_t xX, int32_t xY, int32_t xWidth, const char* pszText,
                          BOOL boBright);
void Frontend_DrawSwitch(int32_t xX, int32_t xY, BOOL boOn, const char* pszText);
void Frontend_DrawDoneButton(int32_t xX, int32_t xY, BOOL boLit);
void Frontend_DrawPanel(int32_t xX, int32_t xY, int nKind);
void Frontend_DrawOptionPanel(int32_t xX, int32_t xY);
// A whole picture stretched into a rectangle of the screen, in pixels, clipped to it.
void Frontend_DrawStretched(DK_SURFACE* pSurface, int nX, int nY, int nWidth, int nHeight);
// The part of a picture (in the picture's own pixels, kept to it) stretched the same way.
void Frontend_DrawStretchedPart(DK_SURFACE* pSurface, const DK_RECT& part, int nX, int nY,
                                int nWidth, int nHeight);
void Frontend_DrawSlider(int32_t xX, int32_t xY, int nMaximum, int nValue);
// nCount - 1 LEDs in a row; LED i (from 1) is lit when i == n, or i < n in a cumulative row.
void Frontend_DrawLedRow(int32_t xX, int32_t xY, int nCount, int n, BOOL boCumulative, BOOL boDim,
                         BOOL boGreen);
// A heading in the menu's title font and colour, faded by the pan's scale.
void Frontend_DrawFadedHeading(DK_MENU* pMenu, int32_t xX, int32_t xY, const char* pszText,
                               int nJustification);
// An item's text; the current item (boCurrent, as the menu framework passes it) gets the
// highlight bar (when boWithBar) and, for a range or toggle item, the bobbing arrows, which a
// still item does not move on.
void Frontend_DrawMenuItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int32_t xX, int32_t xY,
                           const char* pszText, BOOL boCurrent, int nJustification, BOOL boStill,
                           BOOL boWithBar);
// The network menus' item: a small bar centred on x, no pan offset and no arrows.
void Frontend_DrawCentredItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int32_t xX, int32_t xY,
                              const char* pszText, BOOL boCurrent, int nJustification,
                              BOOL boWithBar);
// The info panel at (x, y) with its heading and body; the origin left for the caller's own
// text comes back in pixels. Style low nibble 1 is the panel's narrow placing. The heading and
// body are wrapped at spaces to the room between their column and the screen's right edge, or
// the frame's rim when they start inside the frame. A frame reaching past the screen's edge is
// drawn closed at the edge.
void Frontend_DrawInfoPanel(int32_t xX, int32_t xY, int nStyle, int* pnTextX, int* pnTextY,
                            const char* pszHeading, const char* pszBody);
// The same, the frame closed before the column nRightLimit too (a panel standing there).
void Frontend_DrawInfoPanelBefore(int32_t xX, int32_t xY, int nStyle, int* pnTextX, int* pnTextY,
                                  const char* pszHeading, const char* pszBody, int nRightLimit);
// The columns [left, right) the last info frame was drawn over.
void Frontend_GetInfoFrameColumnsForTests(int* pnLeft, int* pnRight);

// A point of a menu's own place in the drawers' terms: the drawers add the pan's centre, and a
// menu's own panels move with its place as the pan passes.
FrontendPoint Frontend_OnMenuPlace(const DK_MENU* pMenu, int32_t xX, int32_t xY);
// The same point on the screen now, in pixels: where a menu's own pictures and text stand.
void Frontend_OnMenuPixels(const DK_MENU* pMenu, int32_t xX, int32_t xY, int* pnX, int* pnY);
// Prints in a front-end font (FrontendFont) at a point in the drawers' terms, or at a pixel
// row; the pixel row below the text.
int Frontend_PrintAt(int32_t xX, int32_t xY, const char* pszText, int nFont, const uint8_t* pColour,
                     int nJustification);
// Prints at a point in the drawers' terms in one of a menu's own fonts with its colour (nLook
// 0 to 3, the menu's title, selectable, current and unselectable looks); nothing when the menu
// has no such font. The pixel row below the text, or 0.
int Frontend_PrintInMenuFont(const DK_MENU* pMenu, int nLook, int32_t xX, int32_t xY,
                             const char* pszText, int nJustification);
int Frontend_PrintAtRow(int32_t xX, int nY, const char* pszText, int nFont, const uint8_t* pColour,
                        int nJustification);

// The arrows' bounce phase (0-15), shared by every item.
int Frontend_GetBouncePhase(void);
void Frontend_SetBouncePhase(int nPhase);

// --- The arc items and thumbnails swing along

struct FrontendArc
{
    int32_t xA;    // 16.16 pixels
    int32_t xB;    // 16.16 pixels
    int32_t nTilt; // 4096 a turn
};
extern const FrontendArc gFrontendArc;

// One item's swing: angles 4096 a turn, delays in ticks.
struct ItemSwing
{
    int32_t nStart;
    int32_t nRest;
    int32_t nLeave;
    int32_t nEntryDelay;
    int32_t nLeaveDelay;
};
// One swinging thing: its wipe and where the arc puts it (16.16 screen fractions).
struct ItemSwingRecord
{
    uint8_t uWipe;
    int32_t xX;
    int32_t xY;
};

#define ITEM_SWING_TICKS 15

void Frontend_ArcPosition(const FrontendArc* pArc, int32_t nAngle, int32_t* pxX, int32_t* pxY);
// Starts the n swings: in from start to rest after the entry delay, or out from rest to the
// leave angle after the leave delay.
void Frontend_StartItemSwings(const FrontendArc* pArc, const ItemSwing* pSwings,
                              ItemSwingRecord* pSet, int n, BOOL boEntering);
// Steps every running swing and places its record on the arc; TRUE when none was running.
BOOL Frontend_StepItemSwings(const FrontendArc* pArc, ItemSwingRecord* pSet, int n);
void Frontend_StopItemSwings(const FrontendArc* pArc, const ItemSwing* pSwings,
                             ItemSwingRecord* pSet, int n);

// --- The palette bank

// Palette groups and their slots.
#define PALETTE_GROUP_DISK 0
#define PALETTE_GROUP_FLAGS 1
#define PALETTE_GROUP_ICONS 2
#define PALETTE_GROUP_LEDS 3
#define PALETTE_GROUP_CARS 4
#define PALETTE_GROUP_NETWORK 5
#define FRONTEND_PALETTE_SLOTS 33

// Forgets the bank and loads it again (the icons' variant by the record's unlock bit), then
// selects slot 0.
void Frontend_ResetPalettes(void);
void Frontend_LoadPalettes(void);
// Makes the group's palette pending unless it is the one applied; the slot, or -1 for an index
// outside the group (nothing selected).
int Frontend_SelectPalette(int nIndex, int nGroup);
// Makes a picture's own palette pending (copied), unless it is the one applied; main thread.
void Frontend_SelectOwnPalette(const DK_PALETTE_ENTRY* pEntries);
// The next selection of any slot makes it pending, even the one applied now.
void Frontend_ForgetAppliedPalette(void);
// Applies the pending palette, if any; the main thread calls it once a front-end frame.
void Frontend_ApplyPendingPalette(void);
// The applied slot's index within the group.
int Frontend_GetCurrentPaletteIndex(int nGroup);
// A slot's entries (NULL outside the bank), and the slots applied and pending (-1: none).
const DK_PALETTE_ENTRY* Frontend_GetPaletteSlot(int nSlot);
int Frontend_GetAppliedPaletteSlot(void);
int Frontend_GetPendingPaletteSlot(void);

// --- Flags

#define FRONTEND_FLAGS 10
#define FLAG_FRAMES 15
#define FLAG_WIDTH 182
#define FLAG_HEIGHT 128
#define FLAG_FRAME_MS 50

// Loads the ten flags' frames; FALSE (the file named on standard error, the program asked to
// end as a failure) when one is missing.
BOOL Frontend_LoadFlags(void);
// Draws a flag beside the info panel (further right when near the panel), switching to its
// palette when it changed; the frames advance every 50 ms of the clock.
void Frontend_DrawFlag(int nFlag, BOOL boNearPanel);
// The flag of a country of the set-up menus (0-9), near the panel.
void Frontend_DrawCountryFlag(int nCountry);
int Frontend_GetFlagForCountry(int nCountry);
// The next flag drawn selects its palette again.
void Frontend_ForgetLastFlag(void);
int Frontend_GetFlagFrame(void);
DK_SURFACE* Frontend_GetFlagSurface(int nFlag, int nFrame);

// Test hook: the bank, flags, bounce and sprites forgotten.
void Frontend_ResetDrawingForTests(void);
