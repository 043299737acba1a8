/*
 * Loads the main menu's pictures and spinning mode objects, then runs the main menu as a carousel
 * that turns between items. Frontend_LoadResources resets the model, thumbnail and object state,
 * then loads the graphics; only when the graphics succeed does it go on to the car models and the
 * mode objects. Each tick the handler steps the carousel wipe toward the current item's angle and
 * starts a new turn when the item changes. The draw callbacks read that angle: an item's panel
 * shows only once the carousel stands on the item's angle, and the selected item draws its icon
 * and spins its object. Leave starts the fade and hides the objects, and Exit stops every wipe;
 * all of them share the file-scope state below.
 */
#include "frontend/mainmenu.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "engine/common/dk_actor.h"
#include "engine/common/dk_heap.h"
#include "engine/common/dk_text.h"
#include "engine/pc/3d/c3d.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_image.h"
#include "engine/pc/display/dk_pal.h"
#include "frontend/carselect.h"
#include "frontend/fedraw.h"
#include "frontend/frontend.h"
#include "frontend/menusound.h"
#include "frontend/menutree.h"
#include "frontend/screenwipe.h"
#include "frontend/stageselect.h"
#include "frontend/startup.h"
#include "game/data/config.h"
#include "game/data/gameinfo.h"

// Parent of every mode object's actor; while it is null, MainMenu_LoadModeObject creates nothing.
DK_ACTOR* gpMainMenuObjectActor = nullptr;

namespace
{

// Angles use the same unit, so kOne is a whole turn: WholeDegrees multiplies by 360 and shifts
// right by 16.
constexpr int32_t kOne = 0x10000;
constexpr uint32_t kImageFlags = ITS_CREATE_SURFACE | ITS_KEEP_INDICES;
// Index of the quit item, which Initialise never restores as the remembered item.
constexpr int kQuitItem = 6;

// --- Tables

constexpr int32_t kItemAngles[MAIN_MENU_ITEMS] = {0, 10558, 18750, 29491, 40413, 48423, 56069};
// Target of the second wipe for each item: whole for items 0-2, half for the others; it is read
// back through MainMenu_GetSecondValue.
constexpr int32_t kItemSecondValues[MAIN_MENU_ITEMS] = {kOne,     kOne,     kOne,    kOne / 2,
                                                        kOne / 2, kOne / 2, kOne / 2};
// Index into gapIcons for each item; items 0 and 1 share icon 0, which also picks the icon's
// palette.
constexpr int kItemIcons[MAIN_MENU_ITEMS] = {0, 0, 1, 2, 3, 4, 5};
// Every icon is drawn with its centre on the item's point.
constexpr int kIconOffsetX = -88;
constexpr int kIconOffsetY = -116;

// A horizontal band of the labels and shadows pictures, and the screen point where that band is
// drawn; every band is kPanelWidth wide.
struct PanelPlace
{
    int16_t nSourceY;
    int16_t nHeight;
    int16_t nX;
    int16_t nY;
};
constexpr int16_t kPanelWidth = 256;
// Item 3, for example, takes rows 114-155 of each picture and draws them at (188, 395).
constexpr PanelPlace kPanels[MAIN_MENU_ITEMS] = {
    {0, 45, 178, 394},   {46, 31, 221, 410},  {78, 35, 208, 400}, {114, 42, 188, 395},
    {157, 32, 210, 405}, {190, 28, 226, 409}, {219, 37, 233, 406}};
// Spanish and Italian set the rally and time trial labels apart differently.
constexpr PanelPlace kLongLabelPanels[2] = {{46, 26, 221, 410}, {72, 41, 208, 400}};
// Values of Language() that switch items 1 and 2 to kLongLabelPanels.
constexpr int kSpanish = 3;
constexpr int kItalian = 4;
// The shadow is drawn this many pixels right and down of the label, and before it, so the label
// covers it.
constexpr int kShadowOffset = 2;
// The item's animation picture is drawn at (128, 40), clipped to at most 400 by 400 pixels.
constexpr int kAnimationX = 128;
constexpr int kAnimationY = 40;
constexpr int kAnimationSize = 400;

// Indexed by Language(); the values 5-7, which the three-bit mask allows, fall back to the first
// entry.
constexpr const char* kLanguageFolders[5] = {"ENGLISH", "FRENCH", "GERMAN", "SPANISH", "ITALIAN"};

// Used when VariantIcons() is false; every entry is required.
constexpr const char* kIconFiles[MAIN_MENU_ICONS] = {
    "images\\CENICON\\GLOBE_CH.BMP", "images\\CENICON\\GLOBE_TI.BMP", "images\\CENICON\\CONE.BMP",
    "images\\CENICON\\SPANNER.BMP",  "images\\CENICON\\DISK.BMP",     "images\\CENICON\\quit.BMP"};
// Used when the first unlock bit is set; every entry is required.
constexpr const char* kVariantIconFiles[MAIN_MENU_ICONS] = {
    "images\\CENICON\\G_GLOBE.BMP", "images\\CENICON\\G_GLOBE.BMP", "images\\CENICON\\G_CONE.BMP",
    "images\\CENICON\\G_SPAN.BMP",  "images\\CENICON\\G_DISK.BMP",  "images\\CENICON\\G_quit.BMP"};

// Entry n is loaded into gapModeActors[n] and spun while item n is selected.
constexpr const char* kModeObjects[MAIN_MENU_MODE_OBJECTS] = {
    "Champ.C3D", "Dezor.C3D", "Time.C3D", "RSchool.C3D", "Options.C3D", "Load.C3D"};
constexpr DK_VECTOR kObjectPlace = {0x4CCD, 0x1333, 20 * kOne}; // (0.3, 0.075, 20.0)
constexpr int kObjectKind = 2;
constexpr uint32_t kObjectOptions = 17;

// Optional stems that LoadOptionalPicture turns into "images\<stem>.BMP"; the CORSICA stem appears
// twice, so it is loaded into two slots.
constexpr const char* kCountryPictures[FRONTEND_COUNTRY_PICTURES] = {
    "COUNTRY\\UK",      "COUNTRY\\CORSICA", "COUNTRY\\INDONES", "COUNTRY\\SWEDEN",
    "COUNTRY\\NEWZEA",  "COUNTRY\\CORSICA", "COUNTRY\\AUSTR",   "COUNTRY\\MONACO",
    "COUNTRY\\SSSTAGE", "COUNTRY\\SECRET"};

// --- State

// The pictures of the build.
DK_SURFACE* gpLabels = nullptr;
DK_SURFACE* gpShadows = nullptr;
DK_SURFACE* gapAnimations[MAIN_MENU_ITEMS] = {};
DK_SURFACE* gapIcons[MAIN_MENU_ICONS] = {};

// The mode objects.
DK_ACTOR* gapModeActors[MAIN_MENU_MODE_OBJECTS] = {};
// Each object's spin angle, kept inside DK_ANGLE_MASK.
int32_t ganModeAngles[MAIN_MENU_MODE_OBJECTS] = {};
// Stops MainMenu_LoadObjects from loading twice until MainMenu_ResetObjects clears it.
bool gboObjectsLoaded = false;
// Set only at the end of a full Frontend_LoadResources.
bool gboResourcesLoaded = false;

// The carousel: the tick turns it, the frame reads it.
std::atomic<int32_t> gxCarouselAngle{0};
std::atomic<int32_t> gxSecondValue{kOne};
// Set by Leave and cleared by Initialise; while it is set, every item draw hides the objects and
// draws nothing.
std::atomic<bool> gboLeaving{false};
// False from Initialise until a handler tick finds no carousel wipe running.
std::atomic<bool> gboReady{false};
// The item the carousel last turned toward; the handler starts a turn when the menu's current item
// differs from it.
int gnRememberedItem = 0;
// Initialise resets the carousel only when the language or the menu differs from these two.
int gnSeenLanguage = -1;
const DK_MENU* gpSeenMenu = nullptr;
// Flag palette index recorded by Leave; -1 until the first Leave.
int gnLeavingPaletteIndex = -1;
// Wipe handles that the wipe calls read and write through their addresses.
uint8_t guCarouselWipe = 0;
uint8_t guSecondWipe = 0;
uint8_t guFadeWipe = 0;

// The low three bits give 0-7, so callers that index five-entry tables must clamp.
int Language()
{
    return pGameInfo->Options.uLanguage & 7;
}

bool VariantIcons()
{
    // The first unlock bit selects the variant icons and the "g_" mode objects.
    return (pGameInfo->aUnlockBits[0] & 1) != 0;
}

// A picture from the front end's disc: NULL when it is missing.
DK_SURFACE* LoadPicture(const char* pszName)
{
    // A missing file gives null, so optional pictures can be skipped quietly.
    if (!DkFileExists(pszName, DKLF_CD))
        return nullptr;
    void* pData = DkMallocLoadFile(pszName, DKLF_CD);
    if (pData == nullptr)
        return nullptr;
    // DkGetLastFileSize reads the size of the latest load, so no other load may come between it
    // and DkMallocLoadFile.
    DK_SURFACE* pSurface = DkImageToSurface(nullptr, pData, DkGetLastFileSize(), kImageFlags);
    // The loaded bytes are freed once the surface is made from them.
    DkHeapFree(pData);
    return pSurface;
}

// A picture every build needs; when it is missing the build fails.
bool LoadRequired(DK_SURFACE** ppSurface, const char* pszName)
{
    *ppSurface = LoadPicture(pszName);
    if (*ppSurface != nullptr)
        return true;
    // The failure is reported with the name, and the caller's slot is left null.
    Frontend_FileMissing(pszName);
    return false;
}

// A table's ".TIM" names stand for the pictures' ".BMP" files.
DK_SURFACE* LoadOptionalPicture(const char* pszStem)
{
    char szName[64];
    // A stem too long for 64 characters is cut short by snprintf rather than overrunning the
    // buffer.
    std::snprintf(szName, sizeof szName, "images\\%s.BMP", pszStem);
    return LoadPicture(szName);
}

// The language's pictures; a missing one is left out.
void LoadLanguagePictures()
{
    const int nLanguage = Language();
    // Languages 5-7 use the English folder.
    const char* pszFolder = kLanguageFolders[nLanguage < 5 ? nLanguage : 0];
    char szName[96];
    DkLog(DkFormatString("country for main opts sel %s", pszFolder));
    // For French this gives "IMAGES\MAINOPTS\FRENCH\main_sel.bmp".
    std::snprintf(szName, sizeof szName, "IMAGES\\MAINOPTS\\%s\\%s", pszFolder, "main_sel.bmp");
    gpLabels = LoadPicture(szName);
    DkLog(DkFormatString("country for main opts shad %s", pszFolder));
    std::snprintf(szName, sizeof szName, "IMAGES\\MAINOPTS\\%s\\%s", pszFolder, "main_shd.bmp");
    gpShadows = LoadPicture(szName);
    for (int n = 0; n < MAIN_MENU_ITEMS; ++n)
    {
        DkLog(DkFormatString("country for rest of opts %s", pszFolder));
        // Animation n, for example 3 in German, is "IMAGES\MAINOPTS\GERMAN\ANIM\GERMAN3.bmp".
        std::snprintf(szName, sizeof szName, "IMAGES\\MAINOPTS\\%s\\ANIM\\%s%d.bmp", pszFolder,
                      pszFolder, n);
        gapAnimations[n] = LoadPicture(szName);
    }
}

PanelPlace PanelFor(int nItem, int nLanguage)
{
    // Spanish (3) with item 2 gives kLongLabelPanels[1], rows 72-112; every other pair uses
    // kPanels.
    if ((nLanguage == kSpanish || nLanguage == kItalian) && (nItem == 1 || nItem == 2))
        return kLongLabelPanels[nItem - 1];
    return kPanels[nItem];
}

// Part of a picture at a point, the rectangle kept inside the picture.
void BlitPart(DK_SURFACE* pSurface, int nSourceX, int nSourceY, int nWidth, int nHeight, int nX,
              int nY)
{
    // A missing picture or display draws nothing, so optional pictures need no check by callers.
    if (pSurface == nullptr || d2d == nullptr)
        return;
    // Only the source side is clipped: a 400x400 request on a 320x240 picture becomes 320x240; the
    // destination is not checked.
    nWidth = std::min(nWidth, pSurface->rect.w - nSourceX);
    nHeight = std::min(nHeight, pSurface->rect.h - nSourceY);
    if (nWidth <= 0 || nHeight <= 0)
        return;
    const DK_RECT source{static_cast<int16_t>(nSourceX), static_cast<int16_t>(nSourceY),
                         static_cast<int16_t>(nWidth), static_cast<int16_t>(nHeight)};
    const DK_RECT dest{static_cast<int16_t>(nX), static_cast<int16_t>(nY),
                       static_cast<int16_t>(nWidth), static_cast<int16_t>(nHeight)};
    DkBlitPC(pSurface, &source, &d2d->BackSurface, &dest, 0, 0, TRUE, TRUE);
}

int ItemIndex(const DK_MENU* pMenu, const DK_MENU_ITEM* pItem)
{
    // Pointer difference within the menu's item array; an item outside it gives -1.
    const ptrdiff_t n = pItem - pMenu->aItems;
    return n >= 0 && n < pMenu->nItemCount ? static_cast<int>(n) : -1;
}

int32_t AngleOf(int nItem)
{
    // Out-of-range items get angle 0, the first item's.
    return nItem >= 0 && nItem < MAIN_MENU_ITEMS ? kItemAngles[nItem] : 0;
}

int32_t WholeDegrees(int32_t xAngle)
{
    // The product is taken in 64 bits; for example 10558 gives 3800880 >> 16 = 57 degrees.
    return static_cast<int32_t>((static_cast<int64_t>(xAngle) * 360) >> 16);
}

} // namespace

// --- Loading

BOOL Frontend_LoadResources(void)
{
    // Cleared first, so any failure below leaves it false.
    gboResourcesLoaded = false;
    Frontend_ResetPalettes();
    // Only the objects a frame shows are drawn: the main menu's and the car selection's.
    DkSetAlwaysDrawOnly(1);
    // The holders are reset before anything loads, so a failed load leaves them empty.
    CarSelect_ResetModels();
    StageSelect_ResetThumbnails();
    MainMenu_ResetObjects();
    // A missing required picture stops here, before the car models and mode objects load.
    if (!MainMenu_LoadGraphics())
        return FALSE;
    CarSelect_LoadModels();
    MainMenu_LoadObjects();
    // Forces the next Initialise to reset the carousel angle and item.
    gpSeenMenu = nullptr;
    gboResourcesLoaded = true;
    return TRUE;
}

BOOL MainMenu_LoadGraphics(void)
{
    FrontendSprites& s = gFrontendSprites;
    // Every slot starts null, so pictures after a missing required one stay null.
    s = FrontendSprites{};
    // The language pictures are optional and never fail the load.
    LoadLanguagePictures();

    DK_SURFACE* pBackdrop = nullptr;
    if (!LoadRequired(&pBackdrop, "images\\backdrop\\main.bmp"))
    {
        // On failure the backdrop is cleared rather than left pointing at an older picture.
        Frontend_SetBackdrop(nullptr);
        return FALSE;
    }
    Frontend_SetBackdrop(pBackdrop);
    const char* const* apszIcons = VariantIcons() ? kVariantIconFiles : kIconFiles;
    if (!LoadRequired(&s.pSelectBar, "images\\select\\select.bmp"))
        return FALSE;
    for (int n = 0; n < MAIN_MENU_ICONS; ++n)
        if (!LoadRequired(&gapIcons[n], apszIcons[n]))
            return FALSE;
    // Required pictures loaded in order; the first missing one ends the load with FALSE.
    const struct
    {
        DK_SURFACE** ppSurface;
        const char* pszName;
    } aRequired[] = {
        {&s.apPanels[PANEL_OPTION], "images\\METAL\\OPTION.BMP"},
        {&s.apPanels[PANEL_NAME], "images\\METAL\\NAME.BMP"},
        {&s.apPanels[PANEL_NAME_SMALL], "images\\METAL\\NAMSMALL.BMP"},
        {&s.pLoadPanel, "images\\LOAD\\LOADPAN.BMP"},
        {&s.apPanels[PANEL_HISCORE], "images\\HISCORE\\HIPANEL.BMP"},
        {&s.pLedOff, "images\\LEDS\\LIGHTOFF.BMP"},
        {&s.pLedGreen, "images\\LEDS\\LIGONGR.BMP"},
        {&s.pLedOn, "images\\LEDS\\LIGHTON.BMP"},
        {&s.pLcdLeft, "images\\LCDPANEL\\LCD_LEF.BMP"},
        {&s.pLcdRight, "images\\LCDPANEL\\LCD_RIG.BMP"},
        {&s.pLcdMiddle, "images\\LCDPANEL\\LCD_MID.BMP"},
        {&s.pSwitchOn, "images\\SWITCHES\\SWITCHON.BMP"},
        {&s.pSwitchOff, "images\\SWITCHES\\SWITCHOF.BMP"},
        {&s.pSliderStrip, "images\\SLIDER\\STRIP.BMP"},
        {&s.pSliderKnob, "images\\SLIDER\\SLIDEBIT.BMP"},
        {&s.pDoneIn, "images\\BUTTON\\DONE_IN.BMP"},
        {&s.pDoneOut, "images\\BUTTON\\DONE_OUT.BMP"},
        {&s.pInfoLeft, "images\\INFOBOX\\L_INFO.BMP"},
        {&s.pInfoRight, "images\\INFOBOX\\R_INFO.BMP"},
    };
    for (const auto& picture : aRequired)
        if (!LoadRequired(picture.ppSurface, picture.pszName))
            return FALSE;
    // The flags load between the two tables, so a flag failure leaves the second table unloaded.
    if (!Frontend_LoadFlags())
        return FALSE;
    const struct
    {
        DK_SURFACE** ppSurface;
        const char* pszName;
    } aRequiredAfterFlags[] = {
        {&s.pThumbFrame, "images\\THUMBS\\FRAME.BMP"},
        {&s.apPlayers[0], "images\\PLAYERS\\1PLAY.BMP"},
        {&s.apPlayers[1], "images\\PLAYERS\\2PLAY.BMP"},
        {&s.apPlayers[2], "images\\PLAYERS\\HOST.BMP"},
        {&s.apPlayers[3], "images\\PLAYERS\\JOIN.BMP"},
        {&s.pNetLogos, "images\\NET\\LOGOS.BMP"},
        {&s.pNetPanel, "images\\NET\\NETPANEL.BMP"},
    };
    for (const auto& picture : aRequiredAfterFlags)
        if (!LoadRequired(picture.ppSurface, picture.pszName))
            return FALSE;
    // Country pictures and car logos are optional; a missing one leaves its slot null.
    for (int n = 0; n < FRONTEND_COUNTRY_PICTURES; ++n)
        s.apCountries[n] = LoadOptionalPicture(kCountryPictures[n]);
    for (int n = 0; n < FRONTEND_CAR_TYPES; ++n)
    {
        char szLogo[32];
        // The logo stem comes from the car table's entry for each car type.
        std::snprintf(szLogo, sizeof szLogo, "CARLOGOS\\%s", CarTable_Get(n)->pszLogo);
        s.apCarLogos[n] = LoadOptionalPicture(szLogo);
    }
    return TRUE;
}

void MainMenu_ResetObjects(void)
{
    // Forgets the actors and angles so the next MainMenu_LoadObjects loads them again.
    gboObjectsLoaded = false;
    for (int n = 0; n < MAIN_MENU_MODE_OBJECTS; ++n)
    {
        gapModeActors[n] = nullptr;
        ganModeAngles[n] = 0;
    }
}

void MainMenu_LoadObjects(void)
{
    // Loads once; the flag is set even when some objects are missing.
    if (gboObjectsLoaded)
        return;
    // The objects' holder is always drawn; each object only in the frames that show it.
    if (gpMainMenuObjectActor != nullptr)
        gpMainMenuObjectActor->uAlwaysDraw = 1;
    for (int n = 0; n < MAIN_MENU_MODE_OBJECTS; ++n)
        MainMenu_LoadModeObject(n);
    gboObjectsLoaded = true;
}

void MainMenu_LoadModeObject(int nIndex)
{
    // Without the holder the slot is left as it was.
    if (nIndex < 0 || nIndex >= MAIN_MENU_MODE_OBJECTS || gpMainMenuObjectActor == nullptr)
        return;
    // Cleared first, so every failure below leaves the slot null.
    gapModeActors[nIndex] = nullptr;
    char szName[64];
    // With the variant bit this gives, for example, "OBJECTS\MAINMENU\g_Time.C3D".
    std::snprintf(szName, sizeof szName, "OBJECTS\\MAINMENU\\%s%s", VariantIcons() ? "g_" : "",
                  kModeObjects[nIndex]);
    void* pData = DkFileExists(szName, DKLF_CD) ? DkMallocLoadFile(szName, DKLF_CD) : nullptr;
    if (pData == nullptr)
    {
        DkLog(DkFormatString("%s is missing: the item has no object", szName));
        return;
    }
    DK_ACTOR* pActor = DkCreateActor(gpMainMenuObjectActor);
    if (pActor == nullptr)
    {
        DkHeapFree(pData);
        return;
    }
    // The size comes from the latest load, so this must follow DkMallocLoadFile with no load
    // between them.
    DkProcessC3dObject(pData, DkGetLastFileSize(), kObjectKind, pActor, FALSE, kObjectOptions);
    DkHeapFree(pData);
    // Placed at kObjectPlace with no rotation given; spinning sets the angles later.
    DkSetActor(pActor, &kObjectPlace, nullptr);
    ganModeAngles[nIndex] = 0;
    // Hidden until its item is drawn selected.
    Frontend_ShowObject(pActor, FALSE);
    gapModeActors[nIndex] = pActor;
}

void MainMenu_SpinModeObject(int nIndex, int32_t nStep)
{
    if (nIndex < 0 || nIndex >= MAIN_MENU_MODE_OBJECTS || gapModeActors[nIndex] == nullptr)
        return;
    // Each selected draw adds nStep, wrapped by DK_ANGLE_MASK.
    ganModeAngles[nIndex] = (ganModeAngles[nIndex] + nStep) & DK_ANGLE_MASK;
    // Only the middle of the three angles is spun.
    const int16_t anAngles[3] = {0, static_cast<int16_t>(ganModeAngles[nIndex]), 0};
    DkSetActor(gapModeActors[nIndex], &kObjectPlace, anAngles);
    // Shown only in frames whose item draw calls this.
    Frontend_ShowObject(gapModeActors[nIndex], TRUE);
}

void MainMenu_HideObjects(void)
{
    for (DK_ACTOR* pActor : gapModeActors)
        Frontend_ShowObject(pActor, FALSE);
}

// --- Drawing

void MainMenu_DrawModePanel(int32_t xAngle, int nItem)
{
    // The panel appears only when the carousel matches the item in whole degrees: item 1 is 57
    // degrees, and an angle of 10500 also gives 57, so it shows just before the turn ends.
    if (nItem < 0 || nItem >= MAIN_MENU_ITEMS ||
        WholeDegrees(xAngle) != WholeDegrees(kItemAngles[nItem]))
        return;
    const PanelPlace panel = PanelFor(nItem, Language());
    // The shadow is drawn even when the labels picture is missing.
    BlitPart(gpShadows, 0, panel.nSourceY, kPanelWidth, panel.nHeight, panel.nX + kShadowOffset,
             panel.nY + kShadowOffset);
    // Without labels, neither the animation nor the label is drawn.
    if (gpLabels == nullptr)
        return;
    BlitPart(gapAnimations[nItem], 0, 0, kAnimationSize, kAnimationSize, kAnimationX, kAnimationY);
    BlitPart(gpLabels, 0, panel.nSourceY, kPanelWidth, panel.nHeight, panel.nX, panel.nY);
}

// --- The menu's callbacks

DK_MENU* MainMenu_Initialise(DK_MENU* pMenu, uint8_t /*uArgument*/)
{
    // The viewport covers the whole display.
    if (d2d != nullptr)
        gFrontendViewport =
            DK_RECT{0, 0, static_cast<int16_t>(d2d->nWidth), static_cast<int16_t>(d2d->nHeight)};
    const int nLanguage = Language();
    // A return to the same menu in the same language keeps the carousel where it was.
    if (pMenu != gpSeenMenu || nLanguage != gnSeenLanguage)
    {
        gxCarouselAngle = AngleOf(pMenu->nCurrentItem);
        gnRememberedItem = pMenu->nCurrentItem;
        gnSeenLanguage = nLanguage;
        gpSeenMenu = pMenu;
    }
    // The item chosen last comes back, but a return from the quit item shows the first.
    if (pMenu == &gMainMenu)
    {
        const int nItem = pGameInfo->Options.uMainItem;
        DkMenu_SetOption(pMenu,
                         nItem >= 0 && nItem < pMenu->nItemCount && nItem != kQuitItem ? nItem : 0);
    }
    // Keys are off and the menu is not ready until a handler tick finds no wipe running.
    gboLeaving = false;
    DkSetWipesInstant(TRUE);
    DkMenu_SetKeyFlags(pMenu, 0, 0, 0, 0);
    gboReady = false;
    return pMenu;
}

void MainMenu_Handler(DK_MENU* pMenu)
{
    // The main menu's item is saved into the options every tick.
    if (pMenu == &gMainMenu)
        pGameInfo->Options.uMainItem = static_cast<uint8_t>(pMenu->nCurrentItem);
    // While the carousel turns, its angle follows the wipe; the second wipe is stepped only during
    // a carousel turn.
    if (DkIsWipeRunning(&guCarouselWipe))
    {
        gxCarouselAngle = DkStepWipe(guCarouselWipe);
        if (DkIsWipeRunning(&guSecondWipe))
            gxSecondValue = DkStepWipe(guSecondWipe);
    }
    else
    {
        // No turn running: every key flag is on and the menu reports ready.
        DkMenu_SetKeyFlags(pMenu, 1, 1, 1, 1);
        gboReady = true;
    }
    const int nItem = pMenu->nCurrentItem;
    if (nItem == gnRememberedItem)
        return;
    // Round the shorter way: from the last item to the first is a step forward past a whole
    // turn, from the first to the last one back.
    if (gnRememberedItem - nItem > 1)
        gxCarouselAngle = gxCarouselAngle.load() + kOne;
    else if (nItem - gnRememberedItem > 1)
        gxCarouselAngle = gxCarouselAngle.load() - kOne;
    // Starts a decelerating turn over MAIN_MENU_TURN_TICKS and a one-tick wipe of the second
    // value; two key flags stay off while it turns.
    gnRememberedItem = nItem;
    DkStartWipe(&guCarouselWipe, DKWIPE_DECELERATE, MAIN_MENU_TURN_TICKS, 0, gxCarouselAngle.load(),
                AngleOf(nItem), FALSE);
    DkStartWipe(&guSecondWipe, DKWIPE_DECELERATE, 1, 0, gxSecondValue.load(),
                nItem >= 0 && nItem < MAIN_MENU_ITEMS ? kItemSecondValues[nItem] : kOne, FALSE);
    DkMenu_SetKeyFlags(pMenu, 1, 1, 0, 0);
}

void MainMenu_Draw(DK_MENU* pMenu)
{
    if (d2d == nullptr || pMenu == nullptr)
        return;
    // Panels and the foot text are drawn only on input ticks; the music is updated on every call.
    const bool boInput = !Frontend_MenuTickIsNotInput();
    if (boInput)
    {
        const int32_t xAngle = gxCarouselAngle.load();
        for (int n = 0; n < pMenu->nItemCount && n < MAIN_MENU_ITEMS; ++n)
            MainMenu_DrawModePanel(xAngle, n);
    }
    Music_Update();
    // A damaged configuration file is told once, along the foot in place of the hint, until
    // the player first leaves the main menu.
    const char* pszNotice = GameInfo_GetConfigNotice();
    // A non-empty notice replaces the hint text.
    const bool boNotice = pszNotice[0] != '\0';
    if (!boInput)
        return;
    const char* pszFoot = boNotice ? pszNotice : DkGetText(253);
    int nX = 0, nY = 0;
    MainMenu_GetFootPoint(pszFoot, &nX, &nY);
    DkPrintText(nX, nY, pszFoot, gapFrontendFonts[FONT_GR_INFO], &d2d->BackSurface,
                gaFrontendStandardColours[0], DKJ_VCENTRE | DKJ_CENTRE);
}

void MainMenu_GetFootPoint(const char* pszText, int* pnX, int* pnY)
{
    // The point is the 640x480 screen's; the rows below it hold only part of a taller text.
    constexpr int kAuthoredWidth = 640, kAuthoredHeight = 480, kX = 320, kY = 470;
    constexpr int kClearRows = 2;
    // Without a display the 640x480 size is used.
    const int nWidth = d2d != nullptr ? d2d->nWidth : kAuthoredWidth;
    const int nHeight = d2d != nullptr ? d2d->nHeight : kAuthoredHeight;
    const int nTextHeight =
        pszText != nullptr ? DkStringHeight(pszText, gapFrontendFonts[FONT_GR_INFO]) : 0;
    // Centred vertically, the text reaches its height less half of it below the point.
    const int nBelow = nTextHeight - nTextHeight / 2;
    *pnX = kX * nWidth / kAuthoredWidth;
    *pnY = std::min(kY * nHeight / kAuthoredHeight, nHeight - kClearRows - nBelow);
}

void MainMenu_DrawItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boSelected)
{
    if (gboLeaving.load())
    {
        MainMenu_HideObjects();
        return;
    }
    const int nItem = ItemIndex(pMenu, pItem);
    // Only the current, selected item of this menu draws, and only when a display exists.
    if (nItem < 0 || nItem != pMenu->nCurrentItem || nItem >= MAIN_MENU_ITEMS || !boSelected ||
        d2d == nullptr)
        return;
    int32_t xCentreX = 0, xCentreY = 0, xScale = 0;
    ScreenWipe_GetCentre(&xCentreX, &xCentreY, &xScale);
    const int nIcon = kItemIcons[nItem];
    const int nX = Frontend_Pixels(xCentreX + kOne / 2, d2d->nWidth) + kIconOffsetX;
    const int nY = Frontend_Pixels(xCentreY, d2d->nHeight) + kIconOffsetY;
    // The icon's palette is selected before the icon is drawn.
    Frontend_SelectPalette(nIcon, PALETTE_GROUP_ICONS);
    if (gapIcons[nIcon] != nullptr)
        DkBlitSurfaceAt(gapIcons[nIcon], nX, nY, nullptr, 0);
    // Every such draw advances the object by MAIN_MENU_SPIN_STEP, so it spins frame by frame.
    MainMenu_SpinModeObject(nItem, MAIN_MENU_SPIN_STEP);
}

void MainMenu_Leave(DK_MENU* pMenu, uint8_t /*uGoingBack*/)
{
    gboLeaving = true;
    // Leaving marks the configuration notice as shown, so it goes from the foot.
    GameInfo_SetConfigNoticeShown();
    // Wipes run instantly unless the graphics option enables them.
    DkSetWipesInstant((pGameInfo->Options.uGraphicsBits & GRAPHICS_WIPES) ? FALSE : TRUE);
    gnLeavingPaletteIndex = Frontend_GetCurrentPaletteIndex(PALETTE_GROUP_FLAGS);
    // The second value wipes to 0 and the fade from kOne to 0, each over one tick, with all keys
    // off.
    DkStartWipe(&guSecondWipe, DKWIPE_ACCELERATE, 1, 0, gxSecondValue.load(), 0, FALSE);
    DkStartWipe(&guFadeWipe, DKWIPE_DECELERATE, 1, 0, kOne, 0, FALSE);
    DkMenu_SetKeyFlags(pMenu, 0, 0, 0, 0);
}

void MainMenu_Exit(DK_MENU* pMenu)
{
    // Stops all three wipes and marks the menu ready, whatever state Leave left.
    DkStopWipe(&guCarouselWipe);
    DkStopWipe(&guFadeWipe);
    DkStopWipe(&guSecondWipe);
    DkMenu_SetKeyFlags(pMenu, 0, 0, 0, 0);
    gboReady = true;
}

// --- Tables and test hooks

int32_t MainMenu_GetItemAngle(int nItem)
{
    return AngleOf(nItem);
}

int MainMenu_GetItemIcon(int nItem)
{
    return nItem >= 0 && nItem < MAIN_MENU_ITEMS ? kItemIcons[nItem] : -1;
}

int32_t MainMenu_GetCarouselAngle(void)
{
    return gxCarouselAngle.load();
}

int32_t MainMenu_GetSecondValue(void)
{
    return gxSecondValue.load();
}

BOOL MainMenu_IsLeaving(void)
{
    return gboLeaving.load() ? TRUE : FALSE;
}

BOOL MainMenu_IsReady(void)
{
    return gboReady.load() ? TRUE : FALSE;
}

int MainMenu_GetLeavingPaletteIndex(void)
{
    return gnLeavingPaletteIndex;
}

DK_ACTOR* MainMenu_GetModeActor(int nIndex)
{
    return nIndex >= 0 && nIndex < MAIN_MENU_MODE_OBJECTS ? gapModeActors[nIndex] : nullptr;
}

int32_t MainMenu_GetModeAngle(int nIndex)
{
    return nIndex >= 0 && nIndex < MAIN_MENU_MODE_OBJECTS ? ganModeAngles[nIndex] : 0;
}

BOOL MainMenu_IsModeShown(int nIndex)
{
    const DK_ACTOR* pActor = MainMenu_GetModeActor(nIndex);
    // Reports the actor's always-draw flag as whether it is shown.
    return pActor != nullptr && pActor->uAlwaysDraw ? TRUE : FALSE;
}

DK_SURFACE* MainMenu_GetIcon(int nIcon)
{
    return nIcon >= 0 && nIcon < MAIN_MENU_ICONS ? gapIcons[nIcon] : nullptr;
}

DK_SURFACE* MainMenu_GetAnimation(int nItem)
{
    return nItem >= 0 && nItem < MAIN_MENU_ITEMS ? gapAnimations[nItem] : nullptr;
}

DK_SURFACE* MainMenu_GetLabels(void)
{
    return gpLabels;
}

void MainMenu_GetPanelSource(int nItem, int nLanguage, int16_t anRect[4])
{
    // The item is clamped, so out-of-range items give the nearest end's band.
    const PanelPlace panel = PanelFor(std::clamp(nItem, 0, MAIN_MENU_ITEMS - 1), nLanguage);
    anRect[0] = 0;
    anRect[1] = panel.nSourceY;
    anRect[2] = kPanelWidth;
    anRect[3] = panel.nHeight;
}

void MainMenu_ResetForTests(void)
{
    // Pointers are only set to null here; the surfaces are not freed by this call.
    gpLabels = gpShadows = nullptr;
    std::fill(std::begin(gapAnimations), std::end(gapAnimations), nullptr);
    std::fill(std::begin(gapIcons), std::end(gapIcons), nullptr);
    MainMenu_ResetObjects();
    gboResourcesLoaded = false;
    gxCarouselAngle = 0;
    gxSecondValue = kOne;
    gboLeaving = false;
    gboReady = false;
    gnRememberedItem = 0;
    gnSeenLanguage = -1;
    gpSeenMenu = nullptr;
    gnLeavingPaletteIndex = -1;
}
