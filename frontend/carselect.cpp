/*
 * Decides which cars the set-up menus offer and may be chosen, and draws each car's item, info
 * panel, badge and 3D model. The models are loaded once a build into gapCars from the Objects\Cars
 * files. A model is shown only in a frame where DrawCarModel finds its badge drawn at the same
 * pixel as in the frame before and the shown area inside the screen. A car item stores its type in
 * ganItemCar so that the gearbox item under it draws the same car's panel. Availability is read
 * from the difficulty, the mode and bytes 43, 44 and 48 of the game info record.
 */
#include "frontend/carselect.h"

#include <atomic>
#include <cstdio>

#include "engine/common/dk_actor.h"
#include "engine/common/dk_heap.h"
#include "engine/common/dk_text.h"
#include "engine/pc/3d/c3d.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_surf.h"
#include "engine/pc/input/dk_input.h"
#include "frontend/fedraw.h"
#include "frontend/screenwipe.h"
#include "frontend/setupmenus.h"
#include "frontend/startup.h"
#include "game/data/gameinfo.h"

// gapCars and gaboMissingSaid are indexed by car type, so the frontend's count of types must equal
// CAR_TYPES.
static_assert(FRONTEND_CAR_TYPES == CAR_TYPES);

namespace
{

constexpr uint32_t kModelOptions = 0x18;
constexpr int kKeyF9 = 0x78;
constexpr int kKeyF10 = 0x79;
constexpr int32_t kStillOffset = -0x6666; // -0.4
// The badge and the car stand within this part of the screen before the car is shown.
constexpr int32_t kShownWidth = 0x48F6;  // 0.285
constexpr int32_t kShownHeight = 0x4459; // 0.267
constexpr int32_t kFarLogoX = 0x399A;    // 0.225
constexpr int kNearLogoX = 278;

// The eight standard cars, always offered first and in this order.
constexpr int kStandardCars[] = {0, 6, 10, 9, 11, 1, 7, 2};
// The bonus cars by their bit of GAME_INFO byte 44.
constexpr int kBonusCars[] = {5, 4, 8, 3, 12, 13};
// When byte 48 has kAllClassicsBit, these bits are forced on, opening the first four bonus cars
// (5, 4, 8, 3) whatever byte 44 holds.
constexpr uint8_t kClassicBonusBits = 0x0F;
constexpr uint8_t kAllClassicsBit = 0x08; // byte 48

constexpr int kTextPower = 169;
constexpr int kTextWheelbase = 170;
constexpr int kTextNotYetEasy = 118;
constexpr int kTextNotYetMedium = 119;
constexpr int kTextGearboxFirst = 29;

DK_ACTOR* gapCars[CAR_TYPES] = {};
bool gboModelsLoaded = false;
// The car models whose file is missing were said once.
bool gaboMissingSaid[CAR_TYPES] = {};

// The model view: both angles persist from menu to menu.
int32_t gnTilt = CAR_TILT_START;
int32_t gnTurn = 0;
int32_t gxOffset = 0;
CarPlacement gPlacement{};
int gnLastCar = -1;
// No drawn position equals INT32_MIN, so the first frame after a reset or a new view never counts
// as settled.
int gnLastLogoX = INT32_MIN;
int gnLastLogoY = INT32_MIN;
// The car each car item showed last, for the gearbox item under it; the tick may change the
// items while a frame draws.
std::atomic<int> ganItemCar[2] = {0, 0};

// Reads one raw byte of the game info record at a byte offset.
uint8_t Byte(int nOffset)
{
    return reinterpret_cast<const uint8_t*>(pGameInfo)[nOffset];
}

int Difficulty()
{
    return GameInfo_GetDifficulty(pGameInfo);
}

int Mode()
{
    return pGameInfo->uMode & 3;
}

// Kit cars are the only ones open at difficulty 0, and at difficulty 1 they depend on a bit of
// byte 43.
bool IsKitCar(int nType)
{
    return nType == 1 || nType == 2 || nType == 7 || nType == 11;
}

// The car item of a player: its car type, -1 for a position outside the visit's list.
int ItemCar(const DK_MENU_ITEM* pItem)
{
    return SetupMenus_GetListedCar(pItem->nValue);
}

void DrawItemText(DK_MENU* pMenu, DK_MENU_ITEM* pItem, const char* pszText, BOOL boCurrent)
{
    int32_t xX = 0, xY = 0;
    if (!SetupMenus_GetItemPosition(pItem, &xX, &xY))
        return;
    const SetupLayout* pLayout = SetupMenus_GetLayout();
    Frontend_DrawMenuItem(pMenu, pItem, xX, xY, pszText, boCurrent, pLayout->nJustification, FALSE,
                          TRUE);
}

void DrawCar(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boCurrent, int nPlayer)
{
    const int nType = ItemCar(pItem);
    const BOOL boAvailable = CarSelect_IsCarAvailable(nType);
    // An enabled item showing a car the player may not take calls SetupMenus_BlockOk.
    if (pItem->uEnabled && !boAvailable)
        SetupMenus_BlockOk();
    // Slot 0 serves the first player's items and slot 1 the second's.
    ganItemCar[nPlayer] = nType;
    DrawItemText(pMenu, pItem, CarTable_GetFullName(nType), boCurrent);
    if (boCurrent)
        CarSelect_DrawCarPanel(nType, boAvailable);
}

void DrawGearbox(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boCurrent, int nPlayer)
{
    // Text 29 is shown for a value of zero and text 30 for any other value.
    DrawItemText(pMenu, pItem, DkGetText(kTextGearboxFirst + (pItem->nValue != 0 ? 1 : 0)),
                 boCurrent);
    if (!boCurrent)
        return;
    // The car its player's car item drew last, so the panel matches the car listed above the
    // gearbox.
    const int nType = ganItemCar[nPlayer];
    CarSelect_DrawCarPanel(nType, CarSelect_IsCarAvailable(nType));
}

} // namespace

// --- The models

void CarSelect_ResetModels(void)
{
    gboModelsLoaded = false;
    for (DK_ACTOR*& pCar : gapCars)
        pCar = nullptr;
    gnLastCar = -1;
}

void CarSelect_LoadModels(void)
{
    // Loading happens once until CarSelect_ResetModels clears the flag.
    if (gboModelsLoaded)
        return;
    for (int nType = 0; nType < CAR_TYPES; ++nType)
        CarSelect_LoadCarModel(nType);
    gboModelsLoaded = true;
}

void CarSelect_LoadCarModel(int nType)
{
    const CarTableEntry* pCar = CarTable_Get(nType);
    if (pCar == nullptr || gpFrontendScene == nullptr)
        return;
    // Cleared first so that a failed load leaves no actor from an earlier build in the slot.
    gapCars[nType] = nullptr;
    char szName[64];
    std::snprintf(szName, sizeof szName, "Objects\\Cars\\%s.c3d", pCar->pszModel);
    void* pData = DkFileExists(szName, DKLF_CD) ? DkMallocLoadFile(szName, DKLF_CD) : nullptr;
    if (pData == nullptr)
    {
        // The badge is shown alone; said once a run, not at every build.
        if (!gaboMissingSaid[nType])
            DkLog(DkFormatString("%s is missing: the car shows its badge only", szName));
        // Set after the check, so each type logs at most once; only CarSelect_ResetForTests clears
        // it.
        gaboMissingSaid[nType] = true;
        return;
    }
    DK_ACTOR* pActor = DkCreateActor(gpFrontendScene);
    // Without an actor the file buffer is freed and the slot stays null, so only the badge is
    // drawn.
    if (pActor == nullptr)
    {
        DkHeapFree(pData);
        return;
    }
    DkProcessC3dObject(pData, DkGetLastFileSize(), DK3D_SELECT_CAR, pActor, TRUE, kModelOptions);
    DkHeapFree(pData);
    // The actor starts at the base placement and hidden; CarSelect_DrawCarModel alone shows it.
    DkSetActor(pActor, &gPlacement.Position, gPlacement.anAngles);
    Frontend_ShowObject(pActor, FALSE);
    gapCars[nType] = pActor;
}

void CarSelect_HideModels(void)
{
    for (DK_ACTOR* pCar : gapCars)
        Frontend_ShowObject(pCar, FALSE);
}

void CarSelect_ForgetLastCar(void)
{
    gnLastCar = -1;
}

// --- The cars offered

int CarSelect_BuildCarList(int anList[CAR_TYPES])
{
    // Example: byte 44 = 0x21 sets bits 0 and 5, giving cars 5 and 13 after the eight standard
    // ones, so 10 is returned; with byte 48's classics bit as well the mask is 0x2F, giving cars
    // 5, 4, 8, 3 and 13, so 13.
    int n = 0;
    for (int nType : kStandardCars)
        anList[n++] = nType;
    uint8_t uBonus = Byte(44);
    if (Byte(48) & kAllClassicsBit)
        uBonus |= kClassicBonusBits;
    for (int k = 0; k < static_cast<int>(std::size(kBonusCars)); ++k)
        if (uBonus & (1u << k))
            anList[n++] = kBonusCars[k];
    return n;
}

BOOL CarSelect_IsCarAvailable(int nType)
{
    if (CarTable_Get(nType) == nullptr)
        return FALSE;
    // Difficulty 0: kit cars only; 1: cars 0, 6, 9 and 10 always, kit cars when bit 0 of byte 43
    // is set, any other car only in mode 2; 2: every car in the table; any other value: none.
    switch (Difficulty())
    {
        case 0:
            return IsKitCar(nType);
        case 1:
            if (nType == 0 || nType == 6 || nType == 9 || nType == 10)
                return TRUE;
            if (IsKitCar(nType))
                return (Byte(43) & 1) != 0;
            return Mode() == 2;
        case 2:
            return TRUE;
        default:
            return FALSE;
    }
}

// --- Drawing

void CarSelect_SetCarView(const DK_RECT* pView, const CarPlacement* pPlacement)
{
    if (pView != nullptr)
        gFrontendViewport = *pView;
    if (pPlacement != nullptr)
        gPlacement = *pPlacement;
    // Forgetting the badge position keeps the model hidden in the next frame, until the badge is
    // drawn at the same place twice.
    gnLastLogoX = gnLastLogoY = INT32_MIN;
}

void CarSelect_DrawCarModel(int nType, BOOL boAvailable, BOOL boNearPanel, BOOL boTurning)
{
    (void)boAvailable;
    if (d2d == nullptr || CarTable_Get(nType) == nullptr)
        return;
    if (boTurning)
    {
        // The bound is checked before the step is taken; F10 counts only while F9 is not held.
        if (DkIsKeyHeld(kKeyF9) && gnTilt > CAR_TILT_LOWEST)
            gnTilt -= CAR_TILT_STEP;
        else if (DkIsKeyHeld(kKeyF10) && gnTilt < CAR_TILT_HIGHEST)
            gnTilt += CAR_TILT_STEP;
        // The turn wraps through DK_ANGLE_MASK, advancing 22 units a drawn frame.
        gnTurn = (gnTurn + CAR_TURN_STEP) & DK_ANGLE_MASK;
    }
    else
    {
        gnTurn = CAR_STILL_TURN;
        gxOffset = kStillOffset;
    }

    int nX = 0, nY = 0;
    Frontend_GetInfoPanelPixels(&nX, &nY);
    // The badge's x is the panel's left plus 278 pixels when near, else a fixed fraction of the
    // screen width.
    nX += boNearPanel ? kNearLogoX : Frontend_Pixels(kFarLogoX, d2d->nWidth);
    // Settled means the badge is at the same pixel as in the previous frame, so a panel still
    // sliding in keeps the model hidden.
    const bool boSettled = nX == gnLastLogoX && nY == gnLastLogoY;
    gnLastLogoX = nX;
    gnLastLogoY = nY;
    // The whole shown area, badge and car, must lie within the screen.
    const bool boOnScreen = nX >= 0 && nY >= 0 &&
                            nX + Frontend_Pixels(kShownWidth, d2d->nWidth) <= d2d->nWidth &&
                            nY + Frontend_Pixels(kShownHeight, d2d->nHeight) <= d2d->nHeight;

    DK_ACTOR* pActor = gapCars[nType];
    if (pActor != nullptr)
    {
        // The tilt replaces the placement's first base angle; the other two are kept.
        const int16_t anAngles[3] = {static_cast<int16_t>(gnTilt), gPlacement.anAngles[1],
                                     gPlacement.anAngles[2]};
        DkSetActor(pActor, &gPlacement.Position, anAngles);
        const DK_VECTOR offset = {gxOffset, 0, 0};
        const int16_t anTurn[3] = {0, static_cast<int16_t>(gnTurn), 0};
        // The offset and the turn are applied after the placement has been set.
        DkMoveActor2(pActor, &offset, anTurn);
        const bool boShown = boSettled && boOnScreen;
        Frontend_ShowObject(pActor, boShown ? TRUE : FALSE);
        // The car is rendered into its badge's rectangle.
        if (boShown)
            gFrontendViewport = DK_RECT{static_cast<int16_t>(nX), static_cast<int16_t>(nY),
                                        CAR_LOGO_WIDTH, CAR_LOGO_HEIGHT};
    }

    if (DK_SURFACE* pLogo = gFrontendSprites.apCarLogos[nType])
        DkBlitSurfaceAt(pLogo, nX, nY, nullptr, 0);

    // The palette and the flag are reselected only when the car drawn changes.
    if (nType != gnLastCar)
    {
        // A car's own colours matter only where the display has a palette.
        if (d2d->nBitsPerPixel == 8)
            Frontend_SelectPalette(nType, PALETTE_GROUP_CARS);
        gnLastCar = nType;
        Frontend_ForgetLastFlag();
    }
}

void CarSelect_DrawCarStats(int nType, int32_t xX, int32_t xY, int nStyle, BOOL boAvailable)
{
    const CarTableEntry* pCar = CarTable_Get(nType);
    if (pCar == nullptr)
        return;
    char szBody[256];
    if (boAvailable)
    {
        std::snprintf(szBody, sizeof szBody, "%s: %d BHP^%s: %d MM^%s", DkGetText(kTextPower),
                      pCar->nPower, DkGetText(kTextWheelbase), pCar->nWheelbase,
                      DkGetText(CAR_DRIVE_TEXT_FIRST + pCar->nDrive));
    }
    else
    {
        const int nDifficulty = Difficulty();
        // Any difficulty other than 0 or 1 gives the fixed text.
        const char* pszWhy = nDifficulty == 0   ? DkGetText(kTextNotYetEasy)
                             : nDifficulty == 1 ? DkGetText(kTextNotYetMedium)
                                                : "OH MY GOD!!!";
        std::snprintf(szBody, sizeof szBody, "%s", pszWhy);
    }
    Frontend_DrawInfoPanel(xX, xY, nStyle, nullptr, nullptr, pCar->pszShortName, szBody);
}

void CarSelect_DrawCarPanel(int nType, BOOL boAvailable)
{
    const SetupLayout* pLayout = SetupMenus_GetLayout();
    CarSelect_DrawCarStats(nType, gFrontendInfoPanel.xX, gFrontendInfoPanel.xY,
                           pLayout->nPanelStyle, boAvailable);
    // The badge stands near the panel unless the low four bits of the panel style equal 1; the
    // model always turns here.
    CarSelect_DrawCarModel(nType, boAvailable, (pLayout->nPanelStyle & 0x0F) != 1, TRUE);
}

void CarSelect_DrawCarItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boCurrent)
{
    DrawCar(pMenu, pItem, boCurrent, 0);
}

void CarSelect_DrawSecondCarItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boCurrent)
{
    DrawCar(pMenu, pItem, boCurrent, 1);
}

void CarSelect_DrawGearboxItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boCurrent)
{
    DrawGearbox(pMenu, pItem, boCurrent, 0);
}

void CarSelect_DrawSecondGearboxItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boCurrent)
{
    DrawGearbox(pMenu, pItem, boCurrent, 1);
}

// --- Test hooks

DK_ACTOR* CarSelect_GetActor(int nType)
{
    // The type is checked through the car table before it indexes gapCars.
    return CarTable_Get(nType) != nullptr ? gapCars[nType] : nullptr;
}

BOOL CarSelect_IsModelShown(int nType)
{
    const DK_ACTOR* pActor = CarSelect_GetActor(nType);
    // Reports the actor's uAlwaysDraw field, FALSE when the type has no actor.
    return pActor != nullptr && pActor->uAlwaysDraw ? TRUE : FALSE;
}

int32_t CarSelect_GetTilt(void)
{
    return gnTilt;
}

int32_t CarSelect_GetTurn(void)
{
    return gnTurn;
}

int CarSelect_GetLastCar(void)
{
    return gnLastCar;
}

void CarSelect_ResetForTests(void)
{
    // Only drops the actor pointers and the loaded flag; the actors themselves are left to the
    // scene.
    CarSelect_ResetModels();
    for (bool& boSaid : gaboMissingSaid)
        boSaid = false;
    gnTilt = CAR_TILT_START;
    gnTurn = 0;
    gxOffset = 0;
    gPlacement = CarPlacement{};
    gnLastLogoX = gnLastLogoY = INT32_MIN;
    ganItemCar[0] = ganItemCar[1] = 0;
}
