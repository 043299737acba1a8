/*
 * Runs the time trial's stage select menu for the country held in the record's selection byte.
 * Initialise loads that country's thumbnails and palettes, and sets each stage item's shown,
 * enabled and ticked state from record bytes. Handler steps the heading, panel and thumbnail wipes
 * on each tick and keeps the OK item's target in step with the ticks. Draw paints the heading, the
 * stage lines with best times and tick LEDs, the OK item, the flag and the thumbnail. The
 * file-scope state (country, shown thumbnail, leaving flag, wipe handles, positions) is shared by
 * all five callbacks. Leave swings everything out, writes the ticks back as a bit mask and, going
 * forwards, copies the record into the game data; Exit stops every wipe.
 */
#include "frontend/stageselect.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "engine/common/dk_heap.h"
#include "engine/common/dk_text.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_image.h"
#include "engine/pc/display/dk_pal.h"
#include "engine/pc/display/dk_surf.h"
#include "frontend/carselect.h"
#include "frontend/fedraw.h"
#include "frontend/menusound.h"
#include "frontend/menutree.h"
#include "frontend/nameentry.h"
#include "frontend/screenwipe.h"
#include "frontend/setupmenus.h"
#include "frontend/startup.h"
#include "game/data/gameinfo.h"
#include "game/data/handover.h"

namespace
{

// 1.0 in 16.16 fixed point; the heading and panel wipes run between 0 and kOne, which is one
// screen's width.
constexpr int32_t kOne = 0x10000;
// Each thumbnail gets a surface of its own and keeps the picture's colour indices, so an 8-bit
// display can show it with the stage's palette.
constexpr uint32_t kImageFlags = ITS_CREATE_SURFACE | ITS_KEEP_INDICES;
// Ticks for the heading and panel slides, and for the thumbnail's swing when the menu is entered
// or left.
constexpr int kWipeTicks = 15;
// Ticks for a thumbnail swing when the cursor moves to another stage.
constexpr int kThumbSwingTicks = 10;
// The thumbnail's angles on the arc (4096 a turn): off to one side, at rest, off to the other.
constexpr int32_t kThumbOff = 1706;
constexpr int32_t kThumbRest = 910;
// A cursor change swings the old thumbnail from rest to here, and leaving swings it back to
// kThumbOff, so the two exits go opposite ways.
constexpr int32_t kThumbGone = 113;
// The thumbnail stands inside its frame.
constexpr int kFrameOffsetX = 30;
constexpr int kThumbInset = 4;

// Countries 0-7 are the regular ones with picture folders; 8 and 9 are the two sets; kCountries
// bounds the palette prefixes and the record's country words.
constexpr int kSuperSpecialCountry = 8;
constexpr int kSecretCountry = 9;
constexpr int kCountries = 10;
// The stages of the super special set are the seventh stages of these countries.
constexpr int kSuperSpecialHomes[4] = {1, 3, 5, 7};
// The secret set's stages open by these bits of record byte 47, item by item.
constexpr int kSecretBits[4] = {4, 5, 7, 6};
// Row of the stage name table that holds the secret set's names.
constexpr int kSecretNameRow = 8;

constexpr int kTextTitle = 47;
constexpr int kTextOk = 24;
// A country's name text is kTextCountryFirst plus its number: country 3 gives text 37.
constexpr int kTextCountryFirst = 34;
// Bits 0-2 of uPlayers, which are compared with the PLAYERS_ values.
constexpr uint8_t kPlayersBits = 0x07;

// Indexed by country 0-7 only; both sets use their own picture tables.
constexpr const char* kPictureFolders[8] = {"NZ\\NEWZ", "GR\\GRE", "MC\\MC",  "AU\\AUS",
                                            "SW\\SWE",  "CO\\COR", "IN\\IND", "UK\\UK"};
constexpr const char* kSuperSpecialPictures[4] = {"gre007.bmp", "aus007.bmp", "cor007.bmp",
                                                  "uk007.bmp"};
constexpr const char* kSecretPictures[4] = {"quarry.bmp", "mile.bmp", "space.bmp", "trout.bmp"};
constexpr const char* kPalettePrefixes[kCountries] = {
    "NZ\\BASENZ_", "GR\\FGRE_", "MO\\FMON_", "AU\\FAUS_", "SW\\FSWE_",
    "CO\\FCOR_",   "IN\\FIND_", "UK\\FUK_",  "SS\\FSS_",  "SECRET\\FSEC_"};
// Labels of the stage lines; the seventh stage reads "SS".
constexpr const char* kStageLabels[STAGE_SELECT_ITEMS] = {"1", "2", "3", "4", "5", "6", "SS"};

// --- State

std::atomic<int> gnCountry{0};
// STAGE_SELECT_NO_THUMBNAIL is one past the last stage index, so no stage's thumbnail matches it.
std::atomic<int> gnShownThumb{STAGE_SELECT_NO_THUMBNAIL};
// Set by Leave and cleared by Initialise; while set, the handler neither turns the keys on nor
// starts a new swing-in.
std::atomic<bool> gboLeaving{false};
// Wipe handles for DkStartWipe and DkStepWipe; all are 0 after the test reset.
uint8_t guHeadingWipe = 0;
uint8_t guPanelWipe = 0;
uint8_t guSwingIn = 0;
uint8_t guSwingOut = 0;
// Heading offset in 16.16: it starts a screen width off (kOne) and slides to 0.
std::atomic<int32_t> gxHeadingX{kOne};
// The thumbnail's arc angle; gxThumbX and gxThumbY are the arc position for it, taken relative to
// the screen wipe's centre when drawn.
std::atomic<int32_t> gnThumbAngle{kThumbOff};
std::atomic<int32_t> gxThumbX{0};
std::atomic<int32_t> gxThumbY{0};

// One surface per stage, destroyed by FreeThumbnails; a slot stays null where the picture failed
// to load.
DK_SURFACE* gapThumbs[STAGE_SELECT_ITEMS] = {};
DK_PALETTE_ENTRY gaThumbPalettes[STAGE_SELECT_ITEMS][256];
// Whether gaThumbPalettes holds a loaded palette for that stage.
bool gaboThumbPalette[STAGE_SELECT_ITEMS] = {};

int FullyOpened()
{
    // High nibble of record byte 42: every stage is open in each country numbered below it.
    return GameInfo_GetByte(42) >> 4;
}

int HalfOpened()
{
    // Low nibble of byte 42: the first three stages are open in each country numbered below it.
    return GameInfo_GetByte(42) & 0x0F;
}

int SuperSpecialsOpen()
{
    // Bits 1-3 of byte 43: how many super special stages are open (0-7); Initialise also holds
    // this to 4 items.
    return (GameInfo_GetByte(43) >> 1) & 7;
}

const char* DiscRoot()
{
    const char* pszRoot = DkGetCDPath();
    // With no CD path, every path built here starts at the path tail instead.
    return pszRoot != nullptr ? pszRoot : "";
}

// How many thumbnails (and palettes) a country has.
int ThumbnailCount(int nCountry)
{
    // One thumbnail per stage the country offers, not per stage the record counts.
    return StageSelect_GetCountryStages(nCountry);
}

void FreeThumbnails()
{
    for (DK_SURFACE*& pThumb : gapThumbs)
    {
        if (pThumb != nullptr)
            DkDestroySurface(pThumb, __FILE__, __LINE__);
        // Every slot is left null and every palette flag false, so a country with fewer stages
        // shows nothing left over from the last one.
        pThumb = nullptr;
    }
    std::fill(std::begin(gaboThumbPalette), std::end(gaboThumbPalette), false);
}

// A missing picture or palette leaves its stage without one: the stage goes on without a
// thumbnail, and the display keeps its palette.
void LoadThumbnails(int nCountry)
{
    FreeThumbnails();
    // Room for the disc root plus the longest tail built by the path functions.
    char szPath[DK_CD_PATH_SIZE + 64];
    for (int k = 0; k < ThumbnailCount(nCountry); ++k)
    {
        // The file data is freed once converted; a failed load or conversion leaves the slot null.
        if (StageSelect_GetThumbnailPath(nCountry, k, szPath, sizeof szPath))
            if (void* pData = DkMallocLoadFile(szPath, DKLF_AS_GIVEN))
            {
                gapThumbs[k] = DkImageToSurface(nullptr, pData, DkGetLastFileSize(), kImageFlags);
                DkHeapFree(pData);
            }
        // The palette loads whether or not the picture did.
        if (StageSelect_GetPalettePath(nCountry, k, szPath, sizeof szPath))
            gaboThumbPalette[k] = DkLoadPalette(szPath, gaThumbPalettes[k], DKLF_AS_GIVEN) != 0;
    }
}

void StartSwingIn(int nTicks)
{
    // Decelerating swing from the off angle to the rest angle.
    DkStartWipe(&guSwingIn, DKWIPE_DECELERATE, nTicks, 0, kThumbOff, kThumbRest, FALSE);
}

void PlaceThumbnail(int32_t nAngle)
{
    // The angle and its arc position are stored for Draw and the test hooks.
    gnThumbAngle = nAngle;
    int32_t xX = 0, xY = 0;
    Frontend_ArcPosition(&gFrontendArc, nAngle, &xX, &xY);
    gxThumbX = xX;
    gxThumbY = xY;
}

bool ItemShown(const DK_MENU_ITEM& item)
{
    return item.uDisplayed == 1;
}

bool ItemSelectable(const DK_MENU_ITEM& item)
{
    return item.uDisplayed == 1 && item.uEnabled == 1;
}

// Only a stage the menu shows counts: a hidden item's value (the forced tick of a country with
// no stage open, a mask bit past the country's stages) would start a game on nothing.
bool AnyTicked(const DK_MENU* pMenu, int nCountry)
{
    // Only the record's stage count is checked, so a tick on an item past it never counts.
    const int nCount = StageSelect_GetStageCount(nCountry);
    for (int k = 0; k < nCount && k < pMenu->nItemCount; ++k)
        if (ItemShown(pMenu->aItems[k]) && pMenu->aItems[k].nValue > 0)
            return true;
    return false;
}

// The OK item can be chosen once a stage is ticked; it starts the game, or opens the network
// link menu for a host. Set on the tick, so that the keys of the next find it as it is.
void UpdateOk(DK_MENU* pMenu)
{
    const bool boTicked = AnyTicked(pMenu, gnCountry.load());
    DK_MENU* pTarget = nullptr;
    // With nothing ticked, OK gets no target and is disabled.
    if (boTicked)
        pTarget = (pGameInfo->uPlayers & kPlayersBits) == PLAYERS_NETWORK_HOST ? &gLinkDeviceMenu
                                                                               : &gStartMarkerMenu;
    DkMenu_SetItemSubmenu(pMenu, STAGE_SELECT_OK_ID, pTarget);
    DkMenu_SetItemEnabled(pMenu, STAGE_SELECT_OK_ID, boTicked ? 1 : 0);
}

// Prints in the menu's font for an item: current, selectable or not.
void PrintItemText(DK_MENU* pMenu, int32_t xX, int32_t xY, const char* pszText, bool boCurrent,
                   bool boSelectable, int nJustification)
{
    // Look 2 is current, 1 selectable and 3 greyed; the current look wins even on an item that
    // cannot be chosen.
    const int nLook = boCurrent ? 2 : (boSelectable ? 1 : 3);
    Frontend_PrintInMenuFont(pMenu, nLook, xX, xY, pszText, nJustification);
}

// The thumbnail of the shown stage in its frame, on the arc, with its caption.
void DrawThumbnail(int nCountry)
{
    const int nShown = gnShownThumb.load();
    // Nothing is drawn when the shown index is the none value or past the country's stages (the
    // sets have 4), or before the display exists.
    if (nShown < 0 || nShown >= StageSelect_GetCountryStages(nCountry) || d2d == nullptr)
        return;
    // Only an 8-bit display switches to the stage's palette; otherwise, or without a palette, the
    // display keeps its own.
    if (d2d->nBitsPerPixel == 8 && gaboThumbPalette[nShown])
        Frontend_SelectOwnPalette(gaThumbPalettes[nShown]);
    int32_t xCentreX = 0, xCentreY = 0;
    // The arc position is added to the wipe centre before conversion to pixels; the frame then
    // shifts right by kFrameOffsetX.
    ScreenWipe_GetCentre(&xCentreX, &xCentreY, nullptr);
    const int nX = Frontend_Pixels(gxThumbX.load() + xCentreX, d2d->nWidth) + kFrameOffsetX;
    const int nY = Frontend_Pixels(gxThumbY.load() + xCentreY, d2d->nHeight);
    DK_SURFACE* pFrame = gFrontendSprites.pThumbFrame;
    if (pFrame != nullptr)
        DkBlitSurfaceAt(pFrame, nX, nY, nullptr, 0);
    // The picture is drawn even without a frame, its corner kThumbInset pixels in from the
    // frame's.
    if (gapThumbs[nShown] != nullptr)
        DkBlitSurfaceAt(gapThumbs[nShown], nX + kThumbInset, nY + kThumbInset, nullptr, 0);
    // Without a frame the caption falls at the frame's corner.
    const int nFrameWidth = pFrame != nullptr ? pFrame->rect.w : 0;
    const int nFrameHeight = pFrame != nullptr ? pFrame->rect.h : 0;
    // The caption's x is the middle of the frame and its y is the frame's bottom edge.
    if (const char* pszCaption = StageSelect_GetCaption(nCountry, nShown))
        DkPrintText(nX + nFrameWidth / 2, nY + nFrameHeight, pszCaption,
                    gapFrontendFonts[FONT_GR_INFO], &d2d->BackSurface, gaFrontendStandardColours[0],
                    50);
}

} // namespace

// --- What a country offers

int StageSelect_GetCountryStages(int nCountry)
{
    // Any country outside 0-9 offers no stages.
    if (nCountry < 0 || nCountry > kSecretCountry)
        return 0;
    return GameInfo_DefaultStageCount(nCountry);
}

int StageSelect_GetStageCount(int nCountry)
{
    if (nCountry < 0 || nCountry >= kCountries)
        return 0;
    // Low nibble of the country's record word 1, held to the stages it offers: a record count of 9
    // for a six-stage country gives 6.
    return std::min<int>(pGameInfo->aCountryWords[nCountry][1] & 0x0F,
                         StageSelect_GetCountryStages(nCountry));
}

BOOL StageSelect_GetThumbnailPath(int nCountry, int nStage, char* pszOut, int nSize)
{
    // An out-of-range country offers 0 stages, so the stage check rejects it too.
    if (pszOut == nullptr || nSize <= 0 || nStage < 0 ||
        nStage >= StageSelect_GetCountryStages(nCountry))
        return FALSE;
    int nWritten = 0;
    // Regular countries build folder plus a three-digit stage number: country 1, stage 2 gives
    // "images\thumbs\GR\GRE003.bmp" after the root.
    if (nCountry == kSuperSpecialCountry)
        nWritten = std::snprintf(pszOut, nSize, "%simages\\thumbs\\super\\%s", DiscRoot(),
                                 kSuperSpecialPictures[nStage]);
    else if (nCountry == kSecretCountry)
        nWritten = std::snprintf(pszOut, nSize, "%simages\\thumbs\\secret\\%s", DiscRoot(),
                                 kSecretPictures[nStage]);
    else
        nWritten = std::snprintf(pszOut, nSize, "%simages\\thumbs\\%s%.3d.bmp", DiscRoot(),
                                 kPictureFolders[nCountry], nStage + 1);
    // Output that was cut short, or an encoding error, gives FALSE.
    return nWritten > 0 && nWritten < nSize ? TRUE : FALSE;
}

BOOL StageSelect_GetPalettePath(int nCountry, int nStage, char* pszOut, int nSize)
{
    if (pszOut == nullptr || nSize <= 0 || nStage < 0 ||
        nStage >= StageSelect_GetCountryStages(nCountry))
        return FALSE;
    // The stage number here is not padded: country 0, stage 0 gives
    // "palettes\thumbs\NZ\BASENZ_1.pal".
    const int nWritten = std::snprintf(pszOut, nSize, "%spalettes\\thumbs\\%s%d.pal", DiscRoot(),
                                       kPalettePrefixes[nCountry], nStage + 1);
    return nWritten > 0 && nWritten < nSize ? TRUE : FALSE;
}

const char* StageSelect_GetCaption(int nCountry, int nStage)
{
    if (nStage < 0 || nStage >= StageSelect_GetCountryStages(nCountry))
        return nullptr;
    if (nCountry == kSuperSpecialCountry)
        return DkGetText(kTextCountryFirst + kSuperSpecialHomes[nStage]);
    if (nStage == 6)
        return DkGetText(kTextCountryFirst + nCountry);
    // The secret set's names fill the name table's last row.
    return Frontend_GetStageName(nCountry == kSecretCountry ? kSecretNameRow : nCountry, nStage);
}

void StageSelect_FormatLine(int nCountry, int nStage, char* pszOut, int nSize)
{
    if (pszOut == nullptr || nSize <= 0)
        return;
    // A super special stage's time comes from its home country's seventh stage (index 6).
    const StageRecord* pEntry = nCountry == kSuperSpecialCountry && nStage >= 0 && nStage < 4
                                    ? Records_GetStageEntry(kSuperSpecialHomes[nStage], 6)
                                    : Records_GetStageEntry(nCountry, nStage);
    // Time is in hundredths; with no record the line reads 0:00.00.
    const int nTime = pEntry != nullptr ? GameInfo_Get16(pEntry->aTotal) : 0;
    const char* pszLabel = nStage >= 0 && nStage < STAGE_SELECT_ITEMS ? kStageLabels[nStage] : "";
    // 12345 hundredths gives 12345/6000 = 2 minutes, 123 % 60 = 3 seconds and 45 hundredths, so
    // "2:03.45".
    std::snprintf(pszOut, nSize, "%s      %d:%02d.%02d", pszLabel, nTime / 6000, nTime / 100 % 60,
                  nTime % 100);
}

// --- The menu's callbacks

DK_MENU* SelectYourStageMenu_Initialise(DK_MENU* pMenu, uint8_t /*uArgument*/)
{
    // The low nibble of uSelection is the country.
    const int nCountry = pGameInfo->uSelection & 0x0F;
    gnCountry = nCountry;
    Frontend_ForgetLastFlag();
    CarSelect_ForgetLastCar();
    gboLeaving = false;
    // Thumbnails are loaded before the items are set, and the handler swings thumbnail 0 in
    // straight away.
    LoadThumbnails(nCountry);

    const int nCount = StageSelect_GetStageCount(nCountry);
    // The country's record word 0 is its tick mask: bit k ticks item k.
    const uint8_t uMask = nCountry < kCountries ? pGameInfo->aCountryWords[nCountry][0] : 0;
    for (int k = 0; k < STAGE_SELECT_ITEMS && k < pMenu->nItemCount; ++k)
    {
        DK_MENU_ITEM& item = pMenu->aItems[k];
        // Each item starts hidden and disabled, so items past the country's stages stay that way.
        item.uDisplayed = 0;
        item.uEnabled = 0;
        if (nCountry == kSuperSpecialCountry)
        {
            // A super special item is shown and enabled only within the open count, 4 items and
            // the record's count.
            if (k < 4 && k < SuperSpecialsOpen() && k < nCount)
                item.uDisplayed = item.uEnabled = 1;
        }
        else if (nCountry == kSecretCountry)
        {
            if (k < 4 && k < nCount)
            {
                item.uDisplayed = 1;
                // Shown, but enabled by its own bit of byte 47: item 0 by bit 4, 1 by 5, 2 by 7
                // and 3 by 6.
                item.uEnabled = (GameInfo_GetByte(47) >> kSecretBits[k]) & 1;
            }
        }
        else if (k < nCount)
        {
            item.uDisplayed = 1;
            // All stages if the country is below FullyOpened, the first three if below HalfOpened,
            // and always the first. With FullyOpened 2 and HalfOpened 4, country 3 has stages 1-3
            // enabled and 4-6 greyed.
            const bool boOpen =
                nCountry < FullyOpened() || (nCountry < HalfOpened() && k < 3) || k == 0;
            item.uEnabled = boOpen ? 1 : 0;
        }
        // Every item takes its tick from the mask, hidden ones too; AnyTicked and Draw skip hidden
        // items.
        item.nValue = (uMask >> k) & 1;
    }

    pMenu->nCurrentItem = 0;
    // Thumbnail 0 is marked shown so it swings in with the menu.
    gnShownThumb = 0;
    // The heading and panel slide from a screen width off to rest over kWipeTicks.
    DkStartWipe(&guHeadingWipe, DKWIPE_DECELERATE, kWipeTicks, 0, kOne, 0, FALSE);
    DkStartWipe(&guPanelWipe, DKWIPE_DECELERATE, kWipeTicks, 0, kOne, 0, FALSE);
    gxHeadingX = kOne;
    MenuSound_PlayBoxMove();
    StartSwingIn(kWipeTicks);
    PlaceThumbnail(kThumbOff);
    UpdateOk(pMenu);
    // Keys stay off until the heading wipe ends; the handler then turns them on.
    DkMenu_SetKeyFlags(pMenu, 0, 0, 0, 0);
    return pMenu;
}

void SelectYourStageMenu_Handler(DK_MENU* pMenu)
{
    // Once the heading wipe has ended, the keys are turned on again each tick unless the menu is
    // leaving.
    if (DkIsWipeRunning(&guHeadingWipe))
        gxHeadingX = DkStepWipe(guHeadingWipe);
    else if (!gboLeaving.load())
        DkMenu_SetKeyFlags(pMenu, 1, 0, 1, 1);
    if (DkIsWipeRunning(&guPanelWipe))
    {
        const FrontendPoint anchor = SetupMenus_GetLayoutOf(GAME_MODE_TIME_TRIAL)->Anchor;
        // The panel's x is the time trial layout's anchor minus the wipe value: a screen width
        // left of it at first, reaching it at the end.
        gFrontendInfoPanel = FrontendPoint{anchor.xX - DkStepWipe(guPanelWipe), anchor.xY};
    }

    const int nCurrent = pMenu->nCurrentItem;
    // A running swing-in is finished before a cursor change is acted on.
    if (DkIsWipeRunning(&guSwingIn))
        PlaceThumbnail(DkStepWipe(guSwingIn));
    else if (DkIsWipeRunning(&guSwingOut))
    {
        PlaceThumbnail(DkStepWipe(guSwingOut));
        if (!DkIsWipeRunning(&guSwingOut))
        {
            // When the swing-out ends, the current item becomes the shown one; no swing-in starts
            // while leaving or when the cursor index equals the none value.
            gnShownThumb = nCurrent;
            if (nCurrent != STAGE_SELECT_NO_THUMBNAIL && !gboLeaving.load())
            {
                StartSwingIn(kThumbSwingTicks);
                DkLog("Init SelectYourStageMenu_Handler 1");
            }
        }
    }
    else if (nCurrent != gnShownThumb.load())
    {
        // From no thumbnail, the new one swings in directly without a swing-out.
        if (gnShownThumb.load() == STAGE_SELECT_NO_THUMBNAIL)
        {
            gnShownThumb = nCurrent;
            StartSwingIn(kThumbSwingTicks);
            DkLog("Init SelectYourStageMenu_Handler 2");
        }
        else
        {
            // Otherwise the old thumbnail swings out first; the new one is picked only when that
            // wipe ends.
            DkStartWipe(&guSwingOut, DKWIPE_ACCELERATE, kThumbSwingTicks, 0, kThumbRest, kThumbGone,
                        FALSE);
            DkLog("Init SelectYourStageMenu_Handler 3");
        }
    }

    // A country with one stage to drive drives it: it is ticked. The secret set is never forced.
    int nOpen = 0;
    // Counts the stage items that are shown and enabled.
    for (int k = 0; k < STAGE_SELECT_ITEMS && k < pMenu->nItemCount; ++k)
        if (ItemSelectable(pMenu->aItems[k]))
            ++nOpen;
    // With at most one open stage, item 0 is re-ticked on every tick, even after the player
    // unticks it.
    if (nOpen <= 1 && gnCountry.load() != kSecretCountry && pMenu->nItemCount > 0)
        pMenu->aItems[0].nValue = 1;
    // Runs after the forced tick, so OK sees it on the same tick.
    UpdateOk(pMenu);
}

void SelectYourStageMenu_Draw(DK_MENU* pMenu)
{
    if (d2d == nullptr || pMenu == nullptr)
        return;
    const int nCountry = gnCountry.load();
    // With nothing ticked, OK is printed in the greyed look.
    const bool boTicked = AnyTicked(pMenu, nCountry);
    DrawThumbnail(nCountry);

    const int32_t xHeading = gxHeadingX.load();
    // Every heading piece is offset by xHeading so they all slide together.
    const FrontendPoint panel =
        Frontend_OnMenuPlace(pMenu, xHeading + Frontend_Fraction(0.5), Frontend_Fraction(0.06));
    Frontend_DrawPanel(panel.xX, panel.xY, PANEL_NAME);
    // The time trial layout's background drawer is called with the time trial set-up menu, not
    // with this one.
    if (const DK_MENU_FN pfnHeading = SetupMenus_GetLayoutOf(GAME_MODE_TIME_TRIAL)->pfnBackground)
        pfnHeading(&gTimeTrialSetupMenu);
    const FrontendPoint title =
        Frontend_OnMenuPlace(pMenu, xHeading + Frontend_Fraction(0.72), Frontend_Fraction(0.1));
    // White on the plate's grey metal: the info panels' blue font in their gold read as a dim
    // olive there.
    Frontend_PrintAt(title.xX, title.xY, DkGetText(kTextTitle), FONT_WHITE,
                     gaFrontendStandardColours[0], 18);

    const int nCount = StageSelect_GetStageCount(nCountry);
    for (int k = 0; k < nCount && k < pMenu->nItemCount; ++k)
    {
        const DK_MENU_ITEM& item = pMenu->aItems[k];
        if (!ItemShown(item))
            continue;
        char szLine[48];
        StageSelect_FormatLine(nCountry, k, szLine, sizeof szLine);
        // Row k stands at 0.2 + k × 0.08 of the screen height.
        const int32_t xY = Frontend_Fraction(0.2) + k * Frontend_Fraction(0.08);
        const FrontendPoint line =
            Frontend_OnMenuPlace(pMenu, xHeading + Frontend_Fraction(0.65), xY);
        PrintItemText(pMenu, line.xX, line.xY, szLine, k == pMenu->nCurrentItem,
                      ItemSelectable(item), 17);
        const FrontendPoint tick =
            Frontend_OnMenuPlace(pMenu, xHeading + Frontend_Fraction(0.6), xY);
        // The LED is lit only when nValue is exactly 1.
        Frontend_DrawLedRow(tick.xX, tick.xY, 2, item.nValue == 1 ? 1 : 0, FALSE, FALSE, FALSE);
    }

    const int nOk = DkMenu_FindItem(pMenu, STAGE_SELECT_OK_ID);
    // A negative index from the search never counts as current.
    const bool boOkCurrent = nOk >= 0 && nOk == pMenu->nCurrentItem;
    const FrontendPoint ok =
        Frontend_OnMenuPlace(pMenu, xHeading + Frontend_Fraction(0.67), Frontend_Fraction(0.77));
    PrintItemText(pMenu, ok.xX, ok.xY, DkGetText(kTextOk), boOkCurrent, boTicked, 17);
    const FrontendPoint done =
        Frontend_OnMenuPlace(pMenu, xHeading + Frontend_Fraction(0.67), Frontend_Fraction(0.78));
    Frontend_DrawDoneButton(done.xX, done.xY, boOkCurrent ? TRUE : FALSE);

    Frontend_DrawFlag(Frontend_GetFlagForCountry(nCountry),
                      SetupMenus_PicturesNearPanelOf(SetupMenus_GetLayoutOf(GAME_MODE_TIME_TRIAL)));
}

void SelectYourStageMenu_Leave(DK_MENU* pMenu, uint8_t uGoingBack)
{
    // Set first, so the handler stops turning the keys on and starting swing-ins.
    gboLeaving = true;
    // The slides reverse, accelerating from rest to a screen width off.
    DkStartWipe(&guHeadingWipe, DKWIPE_ACCELERATE, kWipeTicks, 0, 0, kOne, FALSE);
    DkStartWipe(&guPanelWipe, DKWIPE_ACCELERATE, kWipeTicks, 0, 0, kOne, FALSE);
    MenuSound_PlayBoxMove();
    // The swing-in is stopped, so the handler's swing-out branch carries the thumbnail back to the
    // off angle.
    DkStartWipe(&guSwingOut, DKWIPE_ACCELERATE, kWipeTicks, 0, kThumbRest, kThumbOff, FALSE);
    DkStopWipe(&guSwingIn);

    const int nCountry = gnCountry.load();
    if (nCountry >= 0 && nCountry < kCountries)
    {
        // The mask is rebuilt from the record's stages only, so bits past the count are cleared.
        uint8_t uMask = 0;
        const int nCount = StageSelect_GetStageCount(nCountry);
        for (int k = 0; k < nCount && k < pMenu->nItemCount; ++k)
            if (pMenu->aItems[k].nValue > 0)
                uMask = static_cast<uint8_t>(uMask | (1u << k));
        // Written whether going back or forwards, so going back keeps the ticks.
        pGameInfo->aCountryWords[nCountry][0] = uMask;
    }
    if (uGoingBack)
    {
        const int nPlayers = pGameInfo->uPlayers & kPlayersBits;
        // Going back sets gnNameEntryPlayer to 1 for players values 1-3 and to 0 otherwise.
        gnNameEntryPlayer = nPlayers >= 1 && nPlayers <= 3 ? 1 : 0;
        return;
    }
    DkLog("Stage select: gpDk_Shared_Data, gpGame_Data");
    // Only leaving forwards hands the record to the game data.
    CopyFrontendDataToGameData(pGameInfo, gpGame_Data);
}

void SelectYourStageMenu_Exit(DK_MENU* /*pMenu*/)
{
    // Stops all four wipes; the thumbnails are not freed here.
    DkStopWipe(&guHeadingWipe);
    DkStopWipe(&guPanelWipe);
    DkStopWipe(&guSwingIn);
    DkStopWipe(&guSwingOut);
}

void StageSelect_ResetThumbnails(void)
{
    // Unlike FreeThumbnails, this destroys nothing; it only drops the pointers and the palette
    // flags.
    std::fill(std::begin(gapThumbs), std::end(gapThumbs), nullptr);
    std::fill(std::begin(gaboThumbPalette), std::end(gaboThumbPalette), false);
}

// --- Test hooks

int StageSelect_GetShownThumbnail(void)
{
    return gnShownThumb.load();
}

int32_t StageSelect_GetThumbnailAngle(void)
{
    return gnThumbAngle.load();
}

void StageSelect_GetThumbnailPosition(int32_t* pxX, int32_t* pxY)
{
    if (pxX != nullptr)
        *pxX = gxThumbX.load();
    if (pxY != nullptr)
        *pxY = gxThumbY.load();
}

int32_t StageSelect_GetHeadingX(void)
{
    return gxHeadingX.load();
}

DK_SURFACE* StageSelect_GetThumbnail(int nStage)
{
    return nStage >= 0 && nStage < STAGE_SELECT_ITEMS ? gapThumbs[nStage] : nullptr;
}

const DK_PALETTE_ENTRY* StageSelect_GetThumbnailPalette(int nStage)
{
    return nStage >= 0 && nStage < STAGE_SELECT_ITEMS && gaboThumbPalette[nStage]
               ? gaThumbPalettes[nStage]
               : nullptr;
}

BOOL StageSelect_IsLeaving(void)
{
    return gboLeaving.load() ? TRUE : FALSE;
}

void StageSelect_ResetForTests(void)
{
    // Returns every piece of file state to its starting value; the thumbnails are forgotten, not
    // destroyed.
    StageSelect_ResetThumbnails();
    gnCountry = 0;
    gnShownThumb = STAGE_SELECT_NO_THUMBNAIL;
    gboLeaving = false;
    guHeadingWipe = guPanelWipe = guSwingIn = guSwingOut = 0;
    gxHeadingX = kOne;
    gnThumbAngle = kThumbOff;
    gxThumbX = gxThumbY = 0;
}
