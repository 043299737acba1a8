/*
 * Drives the options, game options, records and difficulty menus, whose items swing along
 * gFrontendArc. Each menu is a Branch: kBranches pairs its DK_MENU with a SwingTable of item ids
 * and swings, and gaStates holds that branch's live swing records and settled flag. The four
 * routines run in order: Initialise starts the swings in and turns the keys off; each Handler tick
 * steps them until the step reports them ended, then turns every key on; Leave swings them out
 * with the keys off; Exit stops them. DrawItem finds an item's slot by its id and draws it at that
 * slot's current position. OptionsMenus_SetCallbacks must run after the menus are built to hook
 * all of this in, and the difficulty items write the chosen difficulty into the game info.
 */
#include "frontend/optmenus.h"

#include <atomic>

#include "engine/common/dk_text.h"
#include "engine/pc/core/dk_debug.h"
#include "frontend/menutree.h"
#include "frontend/screenwipe.h"
#include "game/data/gameinfo.h"

namespace
{

// Every item swings in from the same angle and out to the same angle; only its resting place
// and its delays differ.
constexpr int32_t kSwingStart = 3299;
constexpr int32_t kSwingLeave = 2104;
// The text right-aligned on the arc point, its bar raised by the current font's height.
constexpr int kItemJustification = 0x33;
constexpr int kTitleJustification = 17;
// The return item's id, which is the last slot of every table.
constexpr int kReturnId = 8;

// Difficulty 0 to 2 is stored in bits 3 and 4 of the byte. For example, difficulty 2 is stored as
// 2 << 3 = 0x10.
constexpr uint8_t kDifficultyBits = 0x18;
constexpr int kDifficultyShift = 3;
// The bits of uMode that survive a change of difficulty. The rest are cleared.
constexpr uint8_t kModeBits = 0x03;
// Byte 43 of the game info; its bit 0 says whether the hardest difficulty may be chosen.
constexpr int kUnlocksByte = 43;
constexpr uint8_t kHardestUnlocked = 0x01;
// Indexed by difficulty: 0, 1 and 2 map to ids 24, 25 and 26.
constexpr int32_t kDifficultyIds[3] = {24, 25, 26};

// Builds one item's swing from the shared start and leave angles. The same nDelay is passed for
// both of the last two fields.
constexpr ItemSwing Swing(int32_t nRest, int32_t nDelay)
{
    return ItemSwing{kSwingStart, nRest, kSwingLeave, nDelay, nDelay};
}

// The game options table fills all 5 slots; the other tables use only the first nCount.
constexpr int kMostSlots = 5;

// A menu's items by slot: the id each slot draws and its swing.
struct SwingTable
{
    // Number of slots in use. Every loop over anIds and aSwings stops here.
    int nCount;
    int32_t anIds[kMostSlots];
    ItemSwing aSwings[kMostSlots];
};

// Each slot rests at its own angle, and the delays rise by 2 per slot so the items arrive one
// after another. The records table starts its delays at 2 instead of 0.
constexpr SwingTable kOptionsTable = {
    4,
    {9, 10, 11, kReturnId},
    {Swing(2582, 0), Swing(2696, 2), Swing(2798, 4), Swing(2901, 6)},
};
constexpr SwingTable kGameOptionsTable = {
    5,
    {14, 15, 16, 17, kReturnId},
    {Swing(2412, 0), Swing(2548, 2), Swing(2651, 4), Swing(2753, 6), Swing(2855, 8)},
};
// Slots are matched by id, not by position in the menu, so ids in descending order still map to
// slots 0 to 3.
constexpr SwingTable kRecordsTable = {
    4,
    {21, 20, 19, kReturnId},
    {Swing(2582, 2), Swing(2696, 4), Swing(2798, 6), Swing(2901, 8)},
};
constexpr SwingTable kDifficultyTable = {
    4,
    {kDifficultyIds[0], kDifficultyIds[1], kDifficultyIds[2], kReturnId},
    {Swing(2582, 0), Swing(2696, 2), Swing(2798, 4), Swing(2901, 6)},
};

// Indexes both kBranches and gaStates. BRANCHES is their length.
enum Branch
{
    BRANCH_OPTIONS,
    BRANCH_GAME_OPTIONS,
    BRANCH_RECORDS,
    BRANCH_DIFFICULTY,
    BRANCHES
};

struct BranchMenu
{
    DK_MENU* pMenu;
    const SwingTable* pTable;
};
// The order must match Branch and kCallbacks in OptionsMenus_SetCallbacks.
constexpr BranchMenu kBranches[BRANCHES] = {
    {&gOptionsMenu, &kOptionsTable},
    {&gGameOptionsMenu, &kGameOptionsTable},
    {&gRecordsMenu, &kRecordsTable},
    {&gDifficultyMenu, &kDifficultyTable},
};

// The tick writes the swings and the settled flag, the frame reads the positions (the drawing
// holds the critical section, which a tick never runs inside).
struct BranchState
{
    // One record per slot. StartItems, StepItems, LeaveItems and ExitItems write it, and DrawItem
    // reads xX and xY from it.
    ItemSwingRecord aSet[kMostSlots];
    // Starts true, so a menu that has never been entered counts as settled.
    std::atomic<bool> boSettled{true};
};
BranchState gaStates[BRANCHES];

// Linear search by menu pointer. Returns -1 for any menu outside the four, which the hooks below
// treat as "no data".
int BranchOf(const DK_MENU* pMenu)
{
    for (int n = 0; n < BRANCHES; ++n)
        if (kBranches[n].pMenu == pMenu)
            return n;
    return -1;
}

// Returns the first slot whose id matches, or -1 if none does.
int SlotOf(const SwingTable& table, int32_t nId)
{
    for (int n = 0; n < table.nCount; ++n)
        if (table.anIds[n] == nId)
            return n;
    return -1;
}

void KeysOff(DK_MENU* pMenu)
{
    DkMenu_SetKeyFlags(pMenu, 0, 0, 0, 0);
}

// TRUE swings the items in from kSwingStart. The keys stay off until StepItems sees every swing
// ended.
void StartItems(Branch eBranch, DK_MENU* pMenu)
{
    const SwingTable& table = *kBranches[eBranch].pTable;
    BranchState& state = gaStates[eBranch];
    Frontend_StartItemSwings(&gFrontendArc, table.aSwings, state.aSet, table.nCount, TRUE);
    KeysOff(pMenu);
    state.boSettled = false;
}

// Every key, Escape too, only once nothing swings any more.
void StepItems(Branch eBranch, DK_MENU* pMenu)
{
    BranchState& state = gaStates[eBranch];
    // When the step reports that nothing swings any more, every key is turned on; this repeats on
    // every later tick.
    if (Frontend_StepItemSwings(&gFrontendArc, state.aSet, kBranches[eBranch].pTable->nCount))
    {
        DkMenu_SetKeyFlags(pMenu, 1, 1, 1, 1);
        state.boSettled = true;
    }
}

// FALSE swings the items out toward kSwingLeave. The keys go off so nothing can be picked while
// the menu leaves.
void LeaveItems(Branch eBranch, DK_MENU* pMenu)
{
    const SwingTable& table = *kBranches[eBranch].pTable;
    BranchState& state = gaStates[eBranch];
    Frontend_StartItemSwings(&gFrontendArc, table.aSwings, state.aSet, table.nCount, FALSE);
    KeysOff(pMenu);
    state.boSettled = false;
}

// Stops any running swings and marks the branch settled. The keys stay off until the next
// StartItems and StepItems.
void ExitItems(Branch eBranch, DK_MENU* pMenu)
{
    const SwingTable& table = *kBranches[eBranch].pTable;
    BranchState& state = gaStates[eBranch];
    Frontend_StopItemSwings(&gFrontendArc, table.aSwings, state.aSet, table.nCount);
    KeysOff(pMenu);
    state.boSettled = true;
}

void DrawItem(Branch eBranch, DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boSelected)
{
    if (pItem == nullptr)
        return;
    // An item with no slot in the table is not drawn at all.
    const int nSlot = SlotOf(*kBranches[eBranch].pTable, pItem->nId);
    if (nSlot < 0)
        return;
    const ItemSwingRecord& at = gaStates[eBranch].aSet[nSlot];
    Frontend_DrawMenuItem(pMenu, pItem, at.xX, at.xY, pItem->pszText, boSelected,
                          kItemJustification, FALSE, TRUE);
}

void SetDifficulty(int nDifficulty)
{
    // The difficulty shares the byte named uLanguage with other bits.
    uint8_t& uByte = pGameInfo->Options.uLanguage;
    // Only bits 3 and 4 change. For example, byte 0xFF with difficulty 1 gives (0xFF & ~0x18) |
    // 0x08 = 0xEF. Callers pass only 0 to 2.
    uByte = static_cast<uint8_t>((uByte & ~kDifficultyBits) | (nDifficulty << kDifficultyShift));
}

} // namespace

void GameOptionsMenu_Draw(DK_MENU* pMenu)
{
    // A null menu draws no heading.
    if (pMenu == nullptr)
        return;
    Frontend_DrawFadedHeading(pMenu, Frontend_Fraction(-0.42), Frontend_Fraction(-0.95),
                              DkGetText(pMenu->nTitleId), kTitleJustification);
}

// --- Options

void OptionsMenu_StartItems(DK_MENU* pMenu)
{
    StartItems(BRANCH_OPTIONS, pMenu);
}

DK_MENU* OptionsMenu_Initialise(DK_MENU* pMenu, uint8_t /*uReturning*/)
{
    // At every entry, coming back from a submenu too: a panel menu below may have changed it.
    Frontend_SelectPalette(0, PALETTE_GROUP_LEDS);
    DkLog("Set to Options Palette");
    OptionsMenu_StartItems(pMenu);
    return pMenu;
}

void OptionsMenu_Handler(DK_MENU* pMenu)
{
    StepItems(BRANCH_OPTIONS, pMenu);
}

void OptionsMenu_Draw(DK_MENU* pMenu)
{
    GameOptionsMenu_Draw(pMenu);
}

void OptionsMenu_Leave(DK_MENU* pMenu, uint8_t /*uGoingBack*/)
{
    LeaveItems(BRANCH_OPTIONS, pMenu);
}

void OptionsMenu_Exit(DK_MENU* pMenu)
{
    ExitItems(BRANCH_OPTIONS, pMenu);
}

void OptionsMenu_DrawItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boSelected)
{
    DrawItem(BRANCH_OPTIONS, pMenu, pItem, boSelected);
}

// --- Game options

void GameOptionsMenu_StartItems(DK_MENU* pMenu)
{
    StartItems(BRANCH_GAME_OPTIONS, pMenu);
}

void GameOptionsMenu_StepItems(DK_MENU* pMenu)
{
    StepItems(BRANCH_GAME_OPTIONS, pMenu);
}

DK_MENU* GameOptionsMenu_Initialise(DK_MENU* pMenu, uint8_t /*uReturning*/)
{
    GameOptionsMenu_StartItems(pMenu);
    return pMenu;
}

void GameOptionsMenu_Handler(DK_MENU* pMenu)
{
    GameOptionsMenu_StepItems(pMenu);
    // Bounded: with no item enabled the selection stays where it is.
    const int32_t nCount = pMenu->nItemCount;
    if (nCount <= 0)
        return;
    // The search starts at the current item, or at 0 when the current item is out of range. For
    // example, with 5 items, current item 3 and items 3 and 4 disabled, the search wraps round and
    // item 0 becomes current if it is enabled.
    int32_t nIndex =
        pMenu->nCurrentItem >= 0 && pMenu->nCurrentItem < nCount ? pMenu->nCurrentItem : 0;
    for (int32_t n = 0; n < nCount; ++n)
    {
        if (pMenu->aItems[nIndex].uEnabled)
        {
            pMenu->nCurrentItem = nIndex;
            return;
        }
        nIndex = (nIndex + 1) % nCount;
    }
}

void GameOptionsMenu_Leave(DK_MENU* pMenu, uint8_t /*uGoingBack*/)
{
    LeaveItems(BRANCH_GAME_OPTIONS, pMenu);
}

void GameOptionsMenu_Exit(DK_MENU* pMenu)
{
    ExitItems(BRANCH_GAME_OPTIONS, pMenu);
}

void GameOptionsMenu_DrawItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boSelected)
{
    DrawItem(BRANCH_GAME_OPTIONS, pMenu, pItem, boSelected);
}

// --- Records

void RecordsMenu_StartItems(DK_MENU* pMenu)
{
    StartItems(BRANCH_RECORDS, pMenu);
}

DK_MENU* RecordsMenu_Initialise(DK_MENU* pMenu, uint8_t /*uReturning*/)
{
    RecordsMenu_StartItems(pMenu);
    return pMenu;
}

void RecordsMenu_Handler(DK_MENU* pMenu)
{
    StepItems(BRANCH_RECORDS, pMenu);
}

void RecordsMenu_Draw(DK_MENU* pMenu)
{
    GameOptionsMenu_Draw(pMenu);
}

void RecordsMenu_Leave(DK_MENU* pMenu, uint8_t /*uGoingBack*/)
{
    LeaveItems(BRANCH_RECORDS, pMenu);
}

void RecordsMenu_Exit(DK_MENU* pMenu)
{
    ExitItems(BRANCH_RECORDS, pMenu);
}

void RecordsMenu_DrawItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boSelected)
{
    DrawItem(BRANCH_RECORDS, pMenu, pItem, boSelected);
}

// --- Difficulty

void DifficultyMenu_StartItems(DK_MENU* pMenu)
{
    StartItems(BRANCH_DIFFICULTY, pMenu);
}

void DifficultyMenu_StepItems(DK_MENU* pMenu)
{
    StepItems(BRANCH_DIFFICULTY, pMenu);
}

DK_MENU* DifficultyMenu_Initialise(DK_MENU* pMenu, uint8_t uReturning)
{
    // Returning from a submenu keeps the selection and the enabled state as they were.
    if (!uReturning)
    {
        const int nDifficulty = GameInfo_GetDifficulty(pGameInfo);
        // Stored 0 maps to id 24 and 2 maps to id 26; 1 or any other value maps to id 25.
        const int32_t nId = nDifficulty == 0   ? kDifficultyIds[0]
                            : nDifficulty == 2 ? kDifficultyIds[2]
                                               : kDifficultyIds[1];
        // If the item is missing, the selection is left unchanged.
        const int32_t nIndex = DkMenu_FindItem(pMenu, nId);
        if (nIndex >= 0)
            pMenu->nCurrentItem = nIndex;
        // A locked hardest difficulty that is the stored one: the framework moves the selection
        // on to the next item that may be chosen at the first tick.
        DkMenu_SetItemEnabled(pMenu, kDifficultyIds[2],
                              (GameInfo_GetByte(kUnlocksByte) & kHardestUnlocked) ? 1 : 0);
    }
    DifficultyMenu_StartItems(pMenu);
    return pMenu;
}

void DifficultyMenu_Handler(DK_MENU* pMenu)
{
    DifficultyMenu_StepItems(pMenu);
}

void DifficultyMenu_Draw(DK_MENU* pMenu)
{
    GameOptionsMenu_Draw(pMenu);
}

void DifficultyMenu_Leave(DK_MENU* pMenu, uint8_t /*uGoingBack*/)
{
    LeaveItems(BRANCH_DIFFICULTY, pMenu);
}

void DifficultyMenu_Exit(DK_MENU* pMenu)
{
    ExitItems(BRANCH_DIFFICULTY, pMenu);
}

void DifficultyMenu_DrawItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boSelected)
{
    DrawItem(BRANCH_DIFFICULTY, pMenu, pItem, boSelected);
}

void DifficultyMenu_SelectItem(DK_MENU* /*pMenu*/, DK_MENU_ITEM* pItem)
{
    if (pItem == nullptr)
        return;
    // The item's id chooses the index written. An id outside kDifficultyIds writes no difficulty,
    // but the mode and selection below are still cleared.
    for (int n = 0; n < 3; ++n)
        if (pItem->nId == kDifficultyIds[n])
            SetDifficulty(n);
    // A new difficulty starts its games from the first country and stage.
    pGameInfo->uMode &= kModeBits;
    pGameInfo->uSelection = 0;
}

// --- Wiring

void OptionsMenus_SetCallbacks(void)
{
    // One row per Branch, in the same order as kBranches.
    struct Callbacks
    {
        DK_MENU_INIT_FN pfnInitialise;
        DK_MENU_FN pfnHandler;
        DK_MENU_FN pfnDraw;
        DK_MENU_LEAVE_FN pfnLeave;
        DK_MENU_FN pfnExit;
        DK_MENU_ITEM_DRAW_FN pfnDrawItem;
    };
    static constexpr Callbacks kCallbacks[BRANCHES] = {
        {OptionsMenu_Initialise, OptionsMenu_Handler, OptionsMenu_Draw, OptionsMenu_Leave,
         OptionsMenu_Exit, OptionsMenu_DrawItem},
        {GameOptionsMenu_Initialise, GameOptionsMenu_Handler, GameOptionsMenu_Draw,
         GameOptionsMenu_Leave, GameOptionsMenu_Exit, GameOptionsMenu_DrawItem},
        {RecordsMenu_Initialise, RecordsMenu_Handler, RecordsMenu_Draw, RecordsMenu_Leave,
         RecordsMenu_Exit, RecordsMenu_DrawItem},
        {DifficultyMenu_Initialise, DifficultyMenu_Handler, DifficultyMenu_Draw,
         DifficultyMenu_Leave, DifficultyMenu_Exit, DifficultyMenu_DrawItem},
    };
    for (int n = 0; n < BRANCHES; ++n)
    {
        DK_MENU* pMenu = kBranches[n].pMenu;
        const Callbacks& c = kCallbacks[n];
        // Every menu gets wrapping turned on.
        DkMenu_SetCallbacks(pMenu, c.pfnInitialise, c.pfnHandler, c.pfnDraw, c.pfnLeave, c.pfnExit);
        DkMenu_SetWrap(pMenu, 1);
        // Every item present when this runs gets the branch's drawer.
        for (int32_t i = 0; i < pMenu->nItemCount; ++i)
            pMenu->aItems[i].pfnDraw = c.pfnDrawItem;
    }
    // Only the three difficulty items get an accept action. An id not found in the menu is
    // skipped.
    for (const int32_t nId : kDifficultyIds)
        if (DK_MENU_ITEM* pItem = DkMenu_GetItem(&gDifficultyMenu, nId))
            pItem->pfnAccept = DifficultyMenu_SelectItem;
}

// --- Test hooks

BOOL OptionsMenus_GetItemPosition(const DK_MENU* pMenu, const DK_MENU_ITEM* pItem, int32_t* pxX,
                                  int32_t* pxY)
{
    const int nBranch = BranchOf(pMenu);
    if (nBranch < 0 || pItem == nullptr)
        return FALSE;
    const int nSlot = SlotOf(*kBranches[nBranch].pTable, pItem->nId);
    if (nSlot < 0)
        return FALSE;
    if (pxX != nullptr)
        *pxX = gaStates[nBranch].aSet[nSlot].xX;
    if (pxY != nullptr)
        *pxY = gaStates[nBranch].aSet[nSlot].xY;
    return TRUE;
}

ItemSwingRecord* OptionsMenus_GetSwingSet(const DK_MENU* pMenu, int* pnCount)
{
    const int nBranch = BranchOf(pMenu);
    // The count is set to 0 for a menu outside the four, matching the null return.
    if (pnCount != nullptr)
        *pnCount = nBranch < 0 ? 0 : kBranches[nBranch].pTable->nCount;
    return nBranch < 0 ? nullptr : gaStates[nBranch].aSet;
}

BOOL OptionsMenus_IsSettled(const DK_MENU* pMenu)
{
    const int nBranch = BranchOf(pMenu);
    // FALSE for a menu outside the four.
    return nBranch >= 0 && gaStates[nBranch].boSettled.load() ? TRUE : FALSE;
}

void OptionsMenus_ResetForTests(void)
{
    for (int n = 0; n < BRANCHES; ++n)
    {
        BranchState& state = gaStates[n];
        const SwingTable& table = *kBranches[n].pTable;
        // Running swings are stopped before their records are zeroed, and each branch is marked
        // settled again.
        Frontend_StopItemSwings(&gFrontendArc, table.aSwings, state.aSet, table.nCount);
        for (ItemSwingRecord& record : state.aSet)
            record = ItemSwingRecord{};
        state.boSettled = true;
    }
}
