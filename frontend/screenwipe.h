// The pan across the backdrop between menus. Every menu has its place on one large backdrop
// picture; a move pans the view there over 13 menu ticks, the backdrop is blitted at a window
// that follows the pan's centre, and every drawer places its text and pictures relative to
// that centre, so the whole screen slides. Half-way through a pan a result code tells the menu
// tick to start the game or the rally school.
//
// The pan advances on the menu tick (timer thread) and the frame reads the centre on the main
// thread; the front end draws inside the engine's critical section, so the two never overlap.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"

struct DK_MENU;
struct DK_SURFACE;

// ScreenWipe_Update's results.
#define WIPE_IDLE 0
#define WIPE_PANNING 1
#define WIPE_ENTER_MENU 2
#define WIPE_START_GAME 3
#define WIPE_START_SCHOOL 4

// A 16.16 fraction of the screen's width or height (nSize pixels) in pixels: the whole part of
// the product, as every front-end position is placed.
inline int32_t Frontend_Pixels(int32_t xFraction, int32_t nSize)
{
    return static_cast<int32_t>((static_cast<int64_t>(xFraction) * nSize) >> 16);
}

// A fraction of the screen written as a decimal, rounded to the nearest 16.16 value.
constexpr int32_t Frontend_Fraction(double f)
{
    return static_cast<int32_t>(f * 65536.0 + (f < 0 ? -0.5 : 0.5));
}

// Ticks a pan takes; the codes that leave the front end come at half of them.
#define SCREEN_WIPE_TICKS 13

// The centre back at the backdrop's start, (0.5, 0.0) in 16.16 screen fractions.
void ScreenWipe_Reset(void);
// Starts a pan from where the centre is to the next menu's place (none for the marker menus:
// the view stays). A pan to the start marker leaves for the game, one to the rally-school
// marker for the school, which it also marks in the record.
void ScreenWipe_StartFromItem(DK_MENU* pCurrent, DK_MENU* pNext);
// Advances the pan one tick; a WIPE_* code.
int ScreenWipe_Update(void);
// A menu's place minus the centre.
void ScreenWipe_GetItemOffset(const DK_MENU* pMenu, int32_t* pxX, int32_t* pxY);
// 0.5 minus the centre, and the scale (always 1.0): what drawers add to their layout.
void ScreenWipe_GetCentre(int32_t* pxX, int32_t* pxY, int32_t* pxScale);
// Blits the backdrop's window at the centre into the back surface; called first in a frame.
void ScreenWipe_Apply(void);

// The backdrop the pans cross; NULL draws none.
void Frontend_SetBackdrop(DK_SURFACE* pBackdrop);
void Frontend_ClearOverlayOffset(void);
// Blits the screen-sized window of the backdrop at (centre x x width + 320, centre y x height +
// 240) to the back surface at (0, 0), when that window lies wholly inside the backdrop.
void Frontend_SetOverlayOffset(int32_t xCentreX, int32_t xCentreY, int32_t xScale);
// The window last blitted (pixels of the backdrop).
void Frontend_GetOverlayOffset(int32_t* pnX, int32_t* pnY);

// A menu's place on the backdrop: a pair of 16.16 fractions that the menu record keeps for its
// owner. The marker menus have none.
struct MenuPosition
{
    int32_t xX;
    int32_t xY;
};
// The place a menu keeps, or NULL.
const MenuPosition* ScreenWipe_GetMenuPosition(const DK_MENU* pMenu);

// Test hooks.
void ScreenWipe_GetCentreRaw(int32_t* pxX, int32_t* pxY);
