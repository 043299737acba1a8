/*
 * Holds the quit menu, which saves the configuration and requests the quit as soon as it is
 * entered. Also holds the load-game menu, which lists save slots and starts a saved game.
 * Initialise loads every slot, copies what the list shows into gaSlots and starts the panel's and
 * list's wipes. Handler steps those wipes each tick into the positions the draw reads, and
 * DrawSlot draws each item. LoadSlot writes the chosen record into the front end's and the game's
 * data, then queues the start marker menu. Leave starts the list's outgoing wipe, and Exit stops
 * both wipes and frees the slot table.
 */
#include "frontend/loadgame.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/common/dk_text.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/main.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_pal.h"
#include "engine/pc/display/dk_surf.h"
#include "frontend/carselect.h"
#include "frontend/fedraw.h"
#include "frontend/frontend.h"
#include "frontend/menusound.h"
#include "frontend/menutree.h"
#include "frontend/screenwipe.h"
#include "frontend/startup.h"
#include "game/data/cartable.h"
#include "game/data/config.h"
#include "game/data/gameinfo.h"
#include "game/data/handover.h"
#include "game/hud/savegame.h"

namespace
{

constexpr uint8_t kAttractDemo = 0x01;
// One whole unit of the fixed-point positions. Panel and list start one unit short of their rest
// points, and the wipes run between 0 and this value.
constexpr int32_t kOne = 0x10000;

// The info panel rests here; the list slides in to its place.
constexpr int32_t kPanelRestX = -Frontend_Fraction(0.877);
constexpr int32_t kPanelY = Frontend_Fraction(0.625);
constexpr int32_t kListX = Frontend_Fraction(0.06);
constexpr int32_t kListY = Frontend_Fraction(0.02);
constexpr int kPanelWipeTicks = 15;
constexpr int kListWipeTicks = 20;
constexpr int kPanelStyle = 0;
constexpr int kChequeredFlag = 9;
constexpr int kLineX = 270;
constexpr int kLineY = 50;
constexpr int kLineStep = 17;
constexpr int kBackRow = 12;

constexpr DK_RECT kCarView = {24, 336, CAR_LOGO_WIDTH, CAR_LOGO_HEIGHT};
constexpr CarPlacement kCarPlacement = {{0, 0, 5 * kOne + kOne / 2}, {0, 0, 0}};

constexpr int kTextBack = 10;
constexpr int kTextBackBody = 148;
constexpr int kTextStage = 2;
constexpr int kTextPoints = 100;
constexpr int kTextEmpty = 101;
constexpr int kTextDifficultyFirst = 103;
constexpr int kTextCountryFirst = 34;

// The record's layout where a slot's bytes go.
constexpr int kInfoPlayers = 52;
constexpr int kPlayerSize = SAVE_PLAYER_SIZE;
constexpr int kPlayerControls = 16; // to byte 99 of a player record: this machine's controls
constexpr int kPlayerControlsSize = 84;
constexpr int kCountries = 10;
constexpr int kModes = 3;
constexpr int kPlayerSettings = 6;
constexpr int kDifficulties = 3;
constexpr int kMostStages = 7;

// What the list shows of each slot, copied at the visit's start: the draw never reads the slot
// table, which the tick frees as the next menu comes.
struct ListedSlot
{
    // False for an empty, invalid or unloadable slot; the draw shows the empty text for it and
    // disables its item.
    bool boValid = false;
    char szName[PLAYER_NAME_SIZE + 1] = "";
    uint8_t aSummary[3] = {};
    char szDate[SAVE_SLOT_DATE_SIZE] = "";
};
ListedSlot gaSlots[SAVE_SLOTS];
std::atomic<int> gnValid{0};
uint8_t guPanelWipe = 0;
uint8_t guListWipe = 0;
std::atomic<int32_t> gxPanelX{kPanelRestX - kOne};
std::atomic<int32_t> gxPanelY{kPanelY};
std::atomic<int32_t> gxListX{kListX - kOne};
std::atomic<int32_t> gxListY{kListY};

bool InRange(int nSlot)
{
    return nSlot >= 0 && nSlot < SAVE_SLOTS;
}

int SummaryCar(const ListedSlot& slot)
{
    return slot.aSummary[2] & 0x0F;
}

// The list stands on the menu's own place and moves with it as the pan passes: its point in
// pixels.
void ListPixels(const DK_MENU* pMenu, int* pnX, int* pnY)
{
    Frontend_OnMenuPixels(pMenu, gxListX.load(), gxListY.load(), pnX, pnY);
}

void PrintLine(const DK_MENU* pMenu, int nRow, const char* pszText, FrontendFont eFont)
{
    int nX = 0, nY = 0;
    ListPixels(pMenu, &nX, &nY);
    // Each row is kLineStep pixels below the last, starting kLineY under the list's point. Row 3,
    // for example, prints 50 + 17 * 3 = 101 pixels down.
    DkPrintText(nX + kLineX, nY + kLineY + kLineStep * nRow, pszText, gapFrontendFonts[eFont],
                &d2d->BackSurface, nullptr, 18);
}

void DrawPanel(const char* pszHeading, const char* pszBody)
{
    Frontend_DrawInfoPanel(gxPanelX.load(), gxPanelY.load(), kPanelStyle, nullptr, nullptr,
                           pszHeading, pszBody);
}

} // namespace

// --- The quit menu

DK_MENU* QuitMenu_Initialise(DK_MENU* pMenu, uint8_t /*uArgument*/)
{
    // When the session flag kAttractDemo is set, quitting writes no configuration.
    if (!(pGameInfo->uSessionFlags & kAttractDemo))
        GameInfo_SaveConfig();
    Frontend_RestoreNumLock();
    DkLog("!!! QUIT !!! QUIT !!! QUIT !!! QUIT !!! QUIT !!! QUIT !!! QUIT !!!");
    DkRequestQuit();
    return pMenu;
}

// The menu is never shown: the program ends as it is entered.
void QuitMenu_Draw(DK_MENU* /*pMenu*/) {}

// --- Slots

BOOL LoadGame_IsRecordLoadable(const SaveSlotRecord* pRecord)
{
    if (pRecord == nullptr)
        return FALSE;
    // Every field LoadGame_Apply uses as an index is checked against its bound. The stage count
    // (low nibble of the byte after the country word) must be 1 to kMostStages, so 0 or 8 to 15
    // rejects the record. Both players' car types must be in the car table; the second is read one
    // player record further on.
    const uint8_t uType = SaveGame_GetByte(pRecord, SAVE_GAME_TYPE);
    const uint8_t uSelection = SaveGame_GetByte(pRecord, SAVE_SELECTION);
    const int nStages = SaveGame_GetByte(pRecord, SAVE_COUNTRY_WORD + 1) & 0x0F;
    const bool boFits =
        (uSelection & 0x0F) < kCountries && (uSelection >> 4) < kMostStages && nStages >= 1 &&
        nStages <= kMostStages && (uType & 3) < kModes && ((uType >> 2) & 7) < kPlayerSettings &&
        (pRecord->uDifficulty & 3) < kDifficulties &&
        CarTable_Get(SaveGame_GetByte(pRecord, SAVE_CAR_TYPE) & 0x0F) != nullptr &&
        CarTable_Get(SaveGame_GetByte(pRecord, SAVE_CAR_TYPE + kPlayerSize) & 0x0F) != nullptr;
    return boFits ? TRUE : FALSE;
}

void LoadGame_Apply(const SaveSlotRecord* pRecord)
{
    if (pRecord == nullptr)
        return;
    const uint8_t* pSlot = reinterpret_cast<const uint8_t*>(pRecord);
    uint8_t* pInfo = GameInfo_Bytes();

    // Names, cars and set-up come from the slot; the controls stay this machine's, for both
    // players.
    uint8_t aControls[LOCAL_PLAYERS][kPlayerControlsSize];
    // Bytes 16 to 99 of each player record are kept aside first. The copy of both records from the
    // slot overwrites them, and they are put back over the copied records afterwards.
    for (int p = 0; p < LOCAL_PLAYERS; ++p)
        std::memcpy(aControls[p], pInfo + kInfoPlayers + p * kPlayerSize + kPlayerControls,
                    kPlayerControlsSize);
    std::memcpy(pInfo + kInfoPlayers, pSlot + SAVE_PLAYERS, LOCAL_PLAYERS * kPlayerSize);
    for (int p = 0; p < LOCAL_PLAYERS; ++p)
    {
        // A slot's name and initials may lack their ends: the record's always have them.
        PlayerInfo& player = pGameInfo->aPlayers[p];
        player.szName[PLAYER_NAME_SIZE - 1] = '\0';
        player.szInitials[sizeof player.szInitials - 1] = '\0';
        std::memcpy(pInfo + kInfoPlayers + p * kPlayerSize + kPlayerControls, aControls[p],
                    kPlayerControlsSize);
    }

    const uint8_t uType = pSlot[SAVE_GAME_TYPE];
    const uint8_t uCounters = pSlot[SAVE_COUNTERS];
    const uint8_t uSelection = pSlot[SAVE_SELECTION];
    const int nCountry = uSelection & 0x0F;
    if (nCountry < COUNTRY_WORDS)
        std::memcpy(pGameInfo->aCountryWords[nCountry], pSlot + SAVE_COUNTRY_WORD, 2);
    // Worked for uType 0x25 and uCounters 0x07: uMode is 1 | 7 << 2 = 0x1D. uPlayers keeps its top
    // three bits and takes 1 from type bits 2-4, 0 from bit 6 into bit 3, and 1 from bit 5 into
    // bit 4.
    pGameInfo->uMode = static_cast<uint8_t>((uType & 3) | (uCounters & 0x3F) << 2);
    pGameInfo->uSelection = uSelection;
    pGameInfo->uPlayers = static_cast<uint8_t>((pGameInfo->uPlayers & 0xE0) | ((uType >> 2) & 7) |
                                               ((uType >> 6) & 1) << 3 | ((uType >> 5) & 1) << 4);

    // The game fields below are written after this copy, so they replace whatever it puts in them.
    CopyFrontendDataToGameData(pGameInfo, gpGame_Data);

    GameData& game = *gpGame_Data;
    std::memcpy(game.aEntrants, pSlot + SAVE_ENTRANTS, sizeof game.aEntrants);
    // Every loaded game gets bit 7 of the game type. The stage counters take their low six bits
    // from the slot. The record's difficulty goes into bits 3 and 4 of the language byte, and the
    // byte's other bits are kept.
    game.uGameType |= 0x80;
    game.uStageCounters = static_cast<uint8_t>((game.uStageCounters & 0xC0) | (uCounters & 0x3F));
    game.Options.uLanguage =
        static_cast<uint8_t>((game.Options.uLanguage & ~0x18) | (pRecord->uDifficulty & 3) << 3);
}

// --- The load-game menu

DK_MENU* LoadGameSlotSelect_Initialise(DK_MENU* pMenu, uint8_t /*uArgument*/)
{
    // Each visit reloads the slots and clears every gaSlots entry first. A slot listed on an
    // earlier visit that is now invalid or unloadable therefore shows as empty.
    SaveGame_LoadAllSlots();
    int nValid = 0;
    for (int n = 0; n < SAVE_SLOTS; ++n)
    {
        ListedSlot& slot = gaSlots[n];
        slot = ListedSlot{};
        const SaveSlotRecord* pRecord = SaveGame_GetSlot(n);
        if (!SaveGame_IsSlotValid(n) || !LoadGame_IsRecordLoadable(pRecord))
            continue;
        slot.boValid = true;
        ++nValid;
        // The name field may lack its end: it is read within its twelve bytes.
        std::memcpy(slot.szName, reinterpret_cast<const uint8_t*>(pRecord) + SAVE_PLAYERS,
                    PLAYER_NAME_SIZE);
        slot.szName[PLAYER_NAME_SIZE] = '\0';
        SaveGame_PackSummary(slot.aSummary, pRecord);
        std::snprintf(slot.szDate, sizeof slot.szDate, "%.99s", SaveGame_GetSlotDate(n));
    }
    gnValid = nValid;

    CarSelect_SetCarView(&kCarView, &kCarPlacement);
    DkStartWipe(&guPanelWipe, DKWIPE_DECELERATE, kPanelWipeTicks, 0, kOne, 0, FALSE);
    DkStartWipe(&guListWipe, DKWIPE_DECELERATE, kListWipeTicks, 0, kOne, 0, FALSE);
    gxPanelX = kPanelRestX - kOne;
    gxPanelY = kPanelY;
    gxListX = kListX - kOne;
    gFrontendInfoPanel = FrontendPoint{gxPanelX.load(), gxPanelY.load()};
    DkLog("Init LoadGameSlotSelect_Initialise 1");
    gStandardMenuSounds.pfnMoved = nValid == 0 ? nullptr : MenuSound_PlayMove;
    // The key flags are cleared here and set only from the handler's first tick onward; Leave and
    // Exit clear them again.
    DkMenu_SetKeyFlags(pMenu, 0, 0, 0, 0);
    return pMenu;
}

void LoadGameSlotSelect_Handler(DK_MENU* pMenu)
{
    const DK_MENU_ITEM* pItem = pMenu->nCurrentItem >= 0 && pMenu->nCurrentItem < pMenu->nItemCount
                                    ? &pMenu->aItems[pMenu->nCurrentItem]
                                    : nullptr;
    if (pItem != nullptr && pItem->nId == LOAD_GAME_BACK_ID)
    {
        // Back forgets the applied palette before choosing the flag palette, while a slot item
        // chooses the palette of its summary's car.
        Frontend_ForgetAppliedPalette();
        Frontend_SelectPalette(kChequeredFlag, PALETTE_GROUP_FLAGS);
    }
    else if (pItem != nullptr && InRange(pItem->nListValue))
        Frontend_SelectPalette(SummaryCar(gaSlots[pItem->nListValue]), PALETTE_GROUP_CARS);

    if (DkIsWipeRunning(&guPanelWipe))
    {
        // The panel reaches kPanelRestX exactly when the wipe's step is 0, and DrawSlot draws the
        // car model only then. Once the wipe stops running, the last stepped position stays.
        gxPanelX = -DkStepWipe(guPanelWipe) + kPanelRestX;
        gxPanelY = kPanelY;
    }
    // The flag and the car's badge stand beside the panel.
    gFrontendInfoPanel = FrontendPoint{gxPanelX.load(), gxPanelY.load()};
    if (DkIsWipeRunning(&guListWipe))
    {
        gxListX = kListX - DkStepWipe(guListWipe);
        gxListY = kListY;
    }
    DkMenu_SetKeyFlags(pMenu, 1, 1, 1, 1);
}

void LoadGameSlotSelect_Draw(DK_MENU* /*pMenu*/)
{
    // The title stands on the load panel at the list's head, which the first slot's line draws
    // after this (LoadGameSlotSelect_DrawSlot). At (-1.0, 0.86) from the wipe centre, the title
    // lay beyond the screen's left edge and left the panel empty.
}

void LoadGame_GetListPixels(const DK_MENU* pMenu, int* pnX, int* pnY)
{
    ListPixels(pMenu, pnX, pnY);
}

void LoadGame_GetTitlePixels(const DK_MENU* pMenu, int* pnX, int* pnY)
{
    int nX = 0, nY = 0;
    ListPixels(pMenu, &nX, &nY);
    if (const DK_SURFACE* pPanel = gFrontendSprites.pLoadPanel)
    {
        nX += pPanel->rect.w / 2;
        nY += pPanel->rect.h / 2;
    }
    *pnX = nX;
    *pnY = nY;
}

void LoadGameSlotSelect_Leave(DK_MENU* pMenu, uint8_t /*uGoingBack*/)
{
    DkStartWipe(&guListWipe, DKWIPE_DECELERATE, kPanelWipeTicks, 0, 0, kOne, FALSE);
    gStandardMenuSounds.pfnMoved = MenuSound_PlayMove;
    DkMenu_SetKeyFlags(pMenu, 0, 0, 0, 0);
}

void LoadGameSlotSelect_Exit(DK_MENU* pMenu)
{
    DkStopWipe(&guPanelWipe);
    DkStopWipe(&guListWipe);
    SaveGame_FreeSlots();
    DkMenu_SetKeyFlags(pMenu, 0, 0, 0, 0);
}

void LoadGameSlotSelect_DrawSlot(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boCurrent)
{
    if (d2d == nullptr || pMenu == nullptr || pItem == nullptr)
        return;
    // Only the item with LOAD_GAME_FIRST_SLOT_ID draws the load panel and the title, so both are
    // drawn before that item's line.
    if (pItem->nId == LOAD_GAME_FIRST_SLOT_ID && gFrontendSprites.pLoadPanel != nullptr)
    {
        int nX = 0, nY = 0;
        ListPixels(pMenu, &nX, &nY);
        DkBlitSurfaceAt(gFrontendSprites.pLoadPanel, nX, nY, nullptr, 0);
        // The menu's title, centred on the panel, faded in and out with the pan.
        const FrontendPoint at = Frontend_OnMenuPlace(pMenu, gxListX.load(), gxListY.load());
        const DK_SURFACE* pPanel = gFrontendSprites.pLoadPanel;
        // (w << 15) / width is half the panel's width as a share of the screen, scaled by 0x10000.
        // A 200-pixel panel on a 640-pixel screen gives 10240, that is 100/640 of a unit. The
        // height is handled the same way, centring the heading on the panel. The shift is done in
        // 64 bits so it cannot overflow.
        Frontend_DrawFadedHeading(
            pMenu, at.xX + static_cast<int32_t>((int64_t{pPanel->rect.w} << 15) / d2d->nWidth),
            at.xY + static_cast<int32_t>((int64_t{pPanel->rect.h} << 15) / d2d->nHeight),
            DkGetText(pMenu->nTitleId), DKJ_VCENTRE | DKJ_CENTRE);
    }
    // Each item is enabled as it is drawn, and an empty slot turns itself back off below. Which
    // slots can be chosen thus follows the listing.
    pItem->uEnabled = 1;

    if (pItem->nId == LOAD_GAME_BACK_ID)
    {
        if (boCurrent)
        {
            DrawPanel(DkGetText(kTextBack), DkGetText(kTextBackBody));
            Frontend_DrawFlag(kChequeredFlag, TRUE);
        }
        const char* pszText = pItem->pszText != nullptr ? pItem->pszText : DkGetText(kTextBack);
        PrintLine(pMenu, kBackRow, pszText, boCurrent ? FONT_YELLOW : FONT_WHITE);
        return;
    }

    const int nSlot = pItem->nListValue;
    if (!InRange(nSlot))
        return;
    const ListedSlot& slot = gaSlots[nSlot];
    char szLine[PLAYER_NAME_SIZE + SAVE_SLOT_DATE_SIZE + 8];
    if (!slot.boValid)
    {
        pItem->uEnabled = 0;
        PrintLine(pMenu, nSlot, DkGetText(kTextEmpty), boCurrent ? FONT_YELLOW : FONT_GREY);
        return;
    }
    if (boCurrent)
    {
        char szBody[256];
        LoadGame_FormatBody(nSlot, szBody, sizeof szBody);
        DrawPanel(slot.szName, szBody);
        const int nCar = SummaryCar(slot);
        if (gxPanelX.load() == kPanelRestX && CarTable_Get(nCar) != nullptr)
            CarSelect_DrawCarModel(nCar, TRUE, TRUE, FALSE);
    }
    LoadGame_FormatLine(nSlot, szLine, sizeof szLine);
    PrintLine(pMenu, nSlot, szLine, boCurrent ? FONT_YELLOW : FONT_WHITE);
}

void LoadGameSlotSelect_LoadSlot(DK_MENU* /*pMenu*/, DK_MENU_ITEM* pItem)
{
    if (pItem == nullptr || !InRange(pItem->nListValue))
        return;
    const SaveSlotRecord* pRecord = SaveGame_GetSlot(pItem->nListValue);
    if (pRecord == nullptr || !LoadGame_IsRecordLoadable(pRecord))
        return;
    LoadGame_Apply(pRecord);
    // The record is checked again against the live slot table before anything is written. Only a
    // record that is applied queues the start marker menu.
    DkMenu_SetPendingMenu(&gStartMarkerMenu);
}

// --- What the tests ask

int LoadGame_GetValidCount(void)
{
    return gnValid.load();
}

BOOL LoadGame_IsSlotListed(int nSlot)
{
    return InRange(nSlot) && gaSlots[nSlot].boValid ? TRUE : FALSE;
}

void LoadGame_FormatLine(int nSlot, char* pszOut, int nSize)
{
    if (pszOut == nullptr || nSize <= 0)
        return;
    if (!InRange(nSlot) || !gaSlots[nSlot].boValid)
    {
        std::snprintf(pszOut, nSize, "%s", DkGetText(kTextEmpty));
        return;
    }
    std::snprintf(pszOut, nSize, "%s : %s", gaSlots[nSlot].szName, gaSlots[nSlot].szDate);
}

void LoadGame_FormatBody(int nSlot, char* pszOut, int nSize)
{
    if (pszOut == nullptr || nSize <= 0)
        return;
    pszOut[0] = '\0';
    if (!InRange(nSlot) || !gaSlots[nSlot].boValid)
        return;
    const uint8_t* s = gaSlots[nSlot].aSummary;
    // Summary byte 1 holds the difficulty in bits 6-7, the stage in bits 3-5 and the country in
    // bits 0-2; byte 0 is the points. For {120, 0x4B, 3} this gives difficulty 1, stage 1, country
    // 3, 120 points and car 3. Difficulty 3 has no text and prints as an empty part.
    const int nDifficulty = (s[1] >> 6) & 3;
    std::snprintf(pszOut, nSize, "%s^%s^%s^%s %d^%d %s", CarTable_GetShortName(s[2] & 0x0F),
                  nDifficulty < kDifficulties ? DkGetText(kTextDifficultyFirst + nDifficulty) : "",
                  DkGetText(kTextCountryFirst + (s[1] & 7)), DkGetText(kTextStage), (s[1] >> 3) & 7,
                  s[0], DkGetText(kTextPoints));
}

void LoadGame_GetPanelPosition(int32_t* pxX, int32_t* pxY)
{
    if (pxX != nullptr)
        *pxX = gxPanelX.load();
    if (pxY != nullptr)
        *pxY = gxPanelY.load();
}

void LoadGame_GetListPosition(int32_t* pxX, int32_t* pxY)
{
    if (pxX != nullptr)
        *pxX = gxListX.load();
    if (pxY != nullptr)
        *pxY = gxListY.load();
}

void LoadGame_ResetForTests(void)
{
    for (ListedSlot& slot : gaSlots)
        slot = ListedSlot{};
    gnValid = 0;
    guPanelWipe = guListWipe = 0;
    gxPanelX = kPanelRestX - kOne;
    gxPanelY = kPanelY;
    gxListX = kListX - kOne;
    gxListY = kListY;
}
