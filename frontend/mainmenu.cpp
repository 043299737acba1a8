#include "frontend/mainmenu.h"

#include "engine/common/dk_heap.h"
#include "engine/common/dk_text.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_image.h"
#include "frontend/frontend.h"
#include "frontend/menutree.h"
#include "frontend/screenwipe.h"
#include "frontend/startup.h"
#include "game/data/gameinfo.h"

DK_ACTOR* gpMainMenuObjectActor = nullptr;

namespace
{

constexpr const char* kBackdropFile = "images\\backdrop\\main.bmp";
constexpr uint32_t kImageFlags = ITS_CREATE_SURFACE | ITS_KEEP_INDICES;
constexpr int kQuitItem = 6;
// The chosen item's name sits at the foot of the screen, the hint line below it.
constexpr int32_t kItemY = 0xD70A;       // 0.84
constexpr int32_t kArrowsApart = 0x4CCC; // 0.3
constexpr int kHintText = 253;
constexpr int kHintX = 320;
constexpr int kHintY = 470;
constexpr int kHintFlags = 34;
constexpr int32_t kFullBrightness = 0x10000;

} // namespace

BOOL Frontend_LoadResources(void)
{
    void* pData = DkMallocLoadFile(kBackdropFile, DKLF_CD);
    if (pData == nullptr)
    {
        Frontend_FileMissing(kBackdropFile);
        Frontend_SetBackdrop(nullptr);
        return FALSE;
    }
    Frontend_SetBackdrop(DkImageToSurface(nullptr, pData, DkGetLastFileSize(), kImageFlags));
    DkHeapFree(pData);
    return TRUE;
}

void MainMenu_HideObjects(void) {}

DK_MENU* MainMenu_Initialise(DK_MENU* pMenu, uint8_t /*uArgument*/)
{
    // The item chosen last comes back, but a return from the quit item shows the first.
    if (pMenu == &gMainMenu)
    {
        const int nItem = pGameInfo->Options.uMainItem;
        DkMenu_SetOption(pMenu,
                         nItem >= 0 && nItem < pMenu->nItemCount && nItem != kQuitItem ? nItem : 0);
    }
    return pMenu;
}

void MainMenu_Handler(DK_MENU* pMenu)
{
    if (pMenu == &gMainMenu)
        pGameInfo->Options.uMainItem = static_cast<uint8_t>(pMenu->nCurrentItem);
}

void MainMenu_Draw(DK_MENU* pMenu)
{
    if (d2d == nullptr || pMenu->nItemCount == 0)
        return;
    int32_t xOffsetX = 0, xOffsetY = 0;
    ScreenWipe_GetItemOffset(pMenu, &xOffsetX, &xOffsetY);
    const int nWidth = d2d->nWidth, nHeight = d2d->nHeight;
    const int nX = Frontend_Pixels(xOffsetX + 0x8000, nWidth);
    const int nY = Frontend_Pixels(xOffsetY + kItemY, nHeight);
    DK_MENU_ITEM* pItem = &pMenu->aItems[pMenu->nCurrentItem];
    Frontend_DrawMenuItemText(pMenu, pItem, nX, nY, pItem->pszText, kFullBrightness, DKJ_CENTRE);
    DK_FONT* pFont = pMenu->apFonts[2];
    DkPrintLine(nX - Frontend_Pixels(kArrowsApart, nWidth), nY, "<", pFont, &d2d->BackSurface,
                nullptr, DKJ_CENTRE);
    DkPrintLine(nX + Frontend_Pixels(kArrowsApart, nWidth), nY, ">", pFont, &d2d->BackSurface,
                nullptr, DKJ_CENTRE);
    if (!Frontend_MenuTickIsNotInput())
        DkPrintText(kHintX, kHintY, DkGetText(kHintText), gapFrontendFonts[FONT_GR_INFO],
                    &d2d->BackSurface, nullptr, kHintFlags);
}

void MainMenu_Leave(DK_MENU* /*pMenu*/, uint8_t /*uGoingBack*/) {}

void MainMenu_Exit(DK_MENU* /*pMenu*/) {}

void MainMenu_DrawItem(DK_MENU* /*pMenu*/, DK_MENU_ITEM* /*pItem*/, BOOL /*boSelected*/) {}
