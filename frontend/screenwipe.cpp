/*
 * Keeps the front end's view centre as a pair of 16.16 screen fractions and moves it between the
 * places that menus keep. ScreenWipe_StartFromItem records where the centre is, the distance to
 * the next menu's place and the code to report, then starts an engine wipe. ScreenWipe_Update runs
 * once a tick: it steps that wipe, moves the centre and returns a WIPE_* code. Drawers read the
 * centre through the getters, and ScreenWipe_Apply passes it to Frontend_SetOverlayOffset, which
 * turns it into a backdrop window in pixels and blits it.
 */
#include "frontend/screenwipe.h"

#include "engine/common/dk_menu.h"
#include "engine/include/dk_ff.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_pal.h"
#include "frontend/menutree.h"
#include "game/data/gameinfo.h"

namespace
{

constexpr int32_t kOne = 0x10000;
// 0x8000 is 0.5 in 16.16, so the centre starts half a screen across, at the top.
constexpr int32_t kStartX = 0x8000;
constexpr int32_t kStartY = 0;
// The backdrop's window is offset by half a 640x480 screen from the centre's pixel.
constexpr int32_t kWindowOffsetX = 320;
constexpr int32_t kWindowOffsetY = 240;
// GAME_INFO byte 386 bit 5: the rally school was chosen.
constexpr uint8_t kPlayersSchoolChosen = 0x20;

// Only Update and Reset write the centre, and every drawer reads it, so a move shows on the next
// frame.
int32_t gxCentreX = kStartX;
int32_t gxCentreY = kStartY;
int32_t gxStartX = 0;
int32_t gxStartY = 0;
int32_t gxDeltaX = 0;
int32_t gxDeltaY = 0;
int32_t gxScale = kOne;
uint8_t guWipeHandle = 0;
// The last code Update returned. From the half-way tick it holds the pending code until the wipe
// stops.
int gnResult = WIPE_IDLE;
int gnPending = WIPE_ENTER_MENU;
int gnTicks = 0;
int gnLength = SCREEN_WIPE_TICKS;

// Only the pointer is kept; the surface is not owned here.
DK_SURFACE* gpBackdrop = nullptr;
int32_t gnWindowX = 0;
int32_t gnWindowY = 0;

} // namespace

const MenuPosition* ScreenWipe_GetMenuPosition(const DK_MENU* pMenu)
{
    // The menu keeps its place as its owner's word: the first of the pair.
    return pMenu != nullptr ? reinterpret_cast<const MenuPosition*>(pMenu->pnUserValue) : nullptr;
}

void ScreenWipe_Reset(void)
{
    gxCentreX = kStartX;
    gxCentreY = kStartY;
}

// The pan starts from the current centre rather than the last target, so a move begun mid-pan
// carries on from where the view is. For example, a centre of (0x8000, 0) and a place of (0x18000,
// 0x4000) give a delta of (0x10000, 0x4000).
void ScreenWipe_StartFromItem(DK_MENU* /*pCurrent*/, DK_MENU* pNext)
{
    gxStartX = gxCentreX;
    gxStartY = gxCentreY;
    const MenuPosition* pPosition = ScreenWipe_GetMenuPosition(pNext);
    if (pPosition != nullptr)
    {
        gxDeltaX = pPosition->xX - gxStartX;
        gxDeltaY = pPosition->xY - gxStartY;
    }
    else
    {
        // With no place the wipe still runs, so the view stays put but the code still arrives
        // half-way.
        gxDeltaX = 0;
        gxDeltaY = 0;
    }
    DkStartWipe(&guWipeHandle, DKWIPE_DECELERATE, SCREEN_WIPE_TICKS, 0, 0, kOne, FALSE);
    if (pNext == &gStartMarkerMenu)
        gnPending = WIPE_START_GAME;
    else if (pNext == &gRallySchoolMarkerMenu)
    {
        gnPending = WIPE_START_SCHOOL;
        pGameInfo->uPlayers |= kPlayersSchoolChosen;
    }
    else
        gnPending = WIPE_ENTER_MENU;
    // The count restarts so that the half-way tick is measured from this pan.
    gnTicks = 0;
    gnLength = SCREEN_WIPE_TICKS;
    gnResult = WIPE_PANNING;
}

int ScreenWipe_Update(void)
{
    const BOOL boRunning = DkIsWipeRunning(&guWipeHandle);
    if (boRunning)
    {
        const int32_t t = DkStepWipe(guWipeHandle);
        // The horizontal move eases in; the vertical one is linear.
        gxCentreX = gxStartX + FfMul(FfMul(t, t), gxDeltaX);
        gxCentreY = gxStartY + FfMul(t, gxDeltaY);
    }
    gxScale = kOne;
    // With 13 ticks, 13 / 2 is 6. Update returns WIPE_PANNING on running ticks 1 to 5, the pending
    // code from tick 6 until the wipe stops, and then WIPE_IDLE. The == test makes the switch
    // once.
    if (!boRunning)
        gnResult = WIPE_IDLE;
    else if (++gnTicks == gnLength / 2)
        gnResult = gnPending;
    return gnResult;
}

// A menu with no place counts as (0, 0). Null outputs are skipped.
void ScreenWipe_GetItemOffset(const DK_MENU* pMenu, int32_t* pxX, int32_t* pxY)
{
    const MenuPosition* pPosition = ScreenWipe_GetMenuPosition(pMenu);
    const int32_t xX = pPosition != nullptr ? pPosition->xX : 0;
    const int32_t xY = pPosition != nullptr ? pPosition->xY : 0;
    if (pxX != nullptr)
        *pxX = xX - gxCentreX;
    if (pxY != nullptr)
        *pxY = xY - gxCentreY;
}

// At the start centre (0x8000, 0) this gives (0, 0x8000).
void ScreenWipe_GetCentre(int32_t* pxX, int32_t* pxY, int32_t* pxScale)
{
    if (pxX != nullptr)
        *pxX = kOne / 2 - gxCentreX;
    if (pxY != nullptr)
        *pxY = kOne / 2 - gxCentreY;
    if (pxScale != nullptr)
        *pxScale = gxScale;
}

void ScreenWipe_Apply(void)
{
    Frontend_SetOverlayOffset(gxCentreX, gxCentreY, gxScale);
}

void ScreenWipe_GetCentreRaw(int32_t* pxX, int32_t* pxY)
{
    *pxX = gxCentreX;
    *pxY = gxCentreY;
}

void Frontend_SetBackdrop(DK_SURFACE* pBackdrop)
{
    gpBackdrop = pBackdrop;
}

void Frontend_ClearOverlayOffset(void)
{
    gnWindowX = 0;
    gnWindowY = 0;
}

// At 640x480 a centre of (0x8000, 0) gives a window at 320 + 320 = 640 across and 0 + 240 = 240
// down. The window is recorded before the checks, so Frontend_GetOverlayOffset reports it even
// when nothing is blitted. A window that reaches outside the backdrop leaves the back surface
// untouched.
void Frontend_SetOverlayOffset(int32_t xCentreX, int32_t xCentreY, int32_t /*xScale*/)
{
    // Without a display, the last window stays as it was.
    if (d2d == nullptr)
        return;
    const int32_t nWidth = d2d->nWidth;
    const int32_t nHeight = d2d->nHeight;
    gnWindowX = Frontend_Pixels(xCentreX, nWidth) + kWindowOffsetX;
    gnWindowY = Frontend_Pixels(xCentreY, nHeight) + kWindowOffsetY;
    if (gpBackdrop == nullptr || gpBackdrop->lpSurface == nullptr)
        return;
    const DK_RECT& backdrop = gpBackdrop->rect;
    if (gnWindowX < 0 || gnWindowY < 0 || gnWindowX + nWidth > backdrop.w ||
        gnWindowY + nHeight > backdrop.h)
        return;
    const DK_RECT source{static_cast<int16_t>(gnWindowX), static_cast<int16_t>(gnWindowY),
                         static_cast<int16_t>(nWidth), static_cast<int16_t>(nHeight)};
    const DK_RECT dest{0, 0, static_cast<int16_t>(nWidth), static_cast<int16_t>(nHeight)};
    DkBlitPC(gpBackdrop, &source, &d2d->BackSurface, &dest, 0, 0, FALSE, TRUE);
}

void Frontend_GetOverlayOffset(int32_t* pnX, int32_t* pnY)
{
    *pnX = gnWindowX;
    *pnY = gnWindowY;
}
