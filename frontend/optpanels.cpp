/*
 * Runs the option panels (graphics, detail, display and sound) and the records table panel, all
 * sharing one OptionPanel state: slide wipe, x position, layout and settled flag. Each Initialise
 * starts the panel's slide. On a fresh entry it also loads the items' values from raw bytes of the
 * game info (offsets 13 to 24, plus a 32-bit optimised value). On every tick, each Handler first
 * steps the slide through RecordsTableMenu_Handler, then writes the items back into those bytes
 * and passes them on to the engine, so a change takes effect at once. OptionMenus_Draw lays the
 * rows out with PanelPage, showing values as text from OptionMenus_ValueText or as LED rows, and
 * adds the records view when the menu has one.
 */
#include "frontend/optpanels.h"

#include <algorithm>
#include <cstdio>

#include "engine/common/dk_text.h"
#include "engine/pc/3d/c3d.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_dvice.h"
#include "engine/pc/display/dk_pal.h"
#include "frontend/fedraw.h"
#include "frontend/menusound.h"
#include "frontend/menutree.h"
#include "frontend/panelpage.h"
#include "frontend/recview.h"
#include "frontend/screenwipe.h"
#include "frontend/startup.h"
#include "game/data/gameinfo.h"

namespace
{

// Item ids of the panels.
enum
{
    // Ids of the panel items that this file reads, writes or draws.
    ID_TEXTURE_FILTER = 2,
    ID_SKY = 4,
    ID_EFFECTS = 5,
    ID_WIPES = 6,
    ID_DEVICE = 7,
    ID_HARDWARE = 8,
    ID_RESOLUTION = 9,
    ID_DISPLAY_OPTION = 10,
    ID_OPTIMISED = 11,
    ID_OBJECT_DETAIL = 12,
    ID_DETAIL_13 = 13,
    ID_DETAIL_14 = 14,
    ID_CAR_DETAIL = 15,
    ID_DETAIL_BIT_6 = 16,
    ID_3D_BITMAPS = 17,
    ID_CAR_VOLUME = 33,
    ID_EFFECTS_VOLUME = 34,
    ID_MUSIC_VOLUME = 35,
};

// The three sound levels. Each level lives in the low seven bits of its byte, and the top bit is
// kept.
constexpr int kLevels = 3;
constexpr uint8_t kLevelBits = 0x7F;

// Shared by every panel; entering, leaving or exiting any of them changes this single state.
OptionPanel gPanel{};
// The resolution item's value as the display panel last left it, kept across its entries.
int gnLastResolution = 0;
// The sound panel's levels as last heard, each taken the first time the panel ticks.
int ganHeardLevels[kLevels] = {0, 0, 0};
// Each flag is set on the first tick and cleared only by OptionPanels_ResetForTests. From then on,
// ganHeardLevels follows every change.
bool gaboLevelHeard[kLevels] = {false, false, false};

uint8_t& Byte(int nOffset)
{
    // Raw byte access at an offset into the game info. Byte 16 packs flags: bit 0 texture filter,
    // bit 2 sky, bits 3 and 4 effects, bit 5 wipes, bit 6 ID_DETAIL_BIT_6, bit 7 3D bitmaps.
    return reinterpret_cast<uint8_t*>(pGameInfo)[nOffset];
}

int Item(DK_MENU* pMenu, int nId)
{
    return DkMenu_GetItemValue(pMenu, nId);
}

void SetItem(DK_MENU* pMenu, int nId, int nValue)
{
    // An id the menu does not have is ignored.
    if (DK_MENU_ITEM* pItem = DkMenu_GetItem(pMenu, nId))
        pItem->nValue = nValue;
}

// Hardware on which the car's detail and the 3D bitmaps stay at their lowest.
bool LimitedHardware()
{
    const int nType = DkGetHardwareType();
    // True when gboPowerVR is set or the hardware type is one of three numbers.
    return gboPowerVR || nType == 2 || nType == 3 || nType == 6;
}

bool IsLedRow(int nId)
{
    // These rows are drawn as LEDs between "-" and "+" rather than as text.
    return nId == ID_DETAIL_13 || nId == ID_DETAIL_14 || nId == ID_CAR_VOLUME ||
           nId == ID_EFFECTS_VOLUME || nId == ID_MUSIC_VOLUME;
}

const char* Text(int nText, char* pszOut, int nSize)
{
    // The text is truncated to fit nSize.
    std::snprintf(pszOut, static_cast<size_t>(nSize), "%s", DkGetText(nText));
    return pszOut;
}

} // namespace

// --- The panel

void OptionMenus_StartSlideIn(DK_MENU* pMenu)
{
    PanelPage_StartSlideIn(pMenu, &gPanel.uWipe, &gPanel.xX);
    gPanel.boSettled = false;
}

// The layout is reset on every entry, including when returning from a submenu.
void OptionMenus_StartPanel(DK_MENU* pMenu)
{
    OptionMenus_StartSlideIn(pMenu);
    gPanel.xTop = Frontend_Fraction(0.15);
    gPanel.xTextColumn = Frontend_Fraction(0.06);
    gPanel.xFirstLine = Frontend_Fraction(0.12);
    gPanel.xLineGap = Frontend_Fraction(0.03);
}

void RecordsTableMenu_Handler(DK_MENU* pMenu)
{
    // While the slide still moves, the keys are left as they are. After that, every tick turns all
    // keys on and marks the panel settled.
    if (PanelPage_StepSlide(&gPanel.uWipe, &gPanel.xX))
        return;
    DkMenu_SetKeyFlags(pMenu, 1, 1, 1, 1);
    gPanel.boSettled = true;
}

void OptionMenus_Leave(DK_MENU* pMenu, uint8_t /*uGoingBack*/)
{
    // Restores the changed-item sound that SoundOptionsMenu_Initialise clears.
    gStandardMenuSounds.pfnChanged = MenuSound_PlayLeftRight;
    PanelPage_StartSlideOut(pMenu, &gPanel.uWipe, &gPanel.xX);
    gPanel.boSettled = false;
}

void OptionMenus_Exit(DK_MENU* pMenu)
{
    PanelPage_StopSlide(pMenu, &gPanel.uWipe);
    gPanel.boSettled = true;
}

// --- Entering

DK_MENU* GraphicsOptionsMenu_Initialise(DK_MENU* pMenu, uint8_t uReturning)
{
    OptionMenus_StartPanel(pMenu);
    if (!uReturning)
    {
        // For example, bits 0x2D give sky 1, filter 1, effects (0x2D >> 3) & 3 = 1 and wipes 1.
        const uint8_t uBits = Byte(16);
        SetItem(pMenu, ID_SKY, (uBits >> 2) & 1);
        SetItem(pMenu, ID_TEXTURE_FILTER, uBits & 1);
        SetItem(pMenu, ID_EFFECTS, (uBits >> 3) & 3);
        SetItem(pMenu, ID_WIPES, (uBits >> 5) & 1);
    }
    return pMenu;
}

DK_MENU* DetailOptionsMenu_Initialise(DK_MENU* pMenu, uint8_t uReturning)
{
    OptionMenus_StartPanel(pMenu);
    if (!uReturning)
    {
        // A two-value toggle: any level is on, which the panel writes back as 1.
        SetItem(pMenu, ID_OBJECT_DETAIL, Byte(21) != 0 ? 1 : 0);
        SetItem(pMenu, ID_DETAIL_13, Byte(22));
        SetItem(pMenu, ID_DETAIL_14, Byte(23));
        SetItem(pMenu, ID_CAR_DETAIL, Byte(24));
        SetItem(pMenu, ID_DETAIL_BIT_6, (Byte(16) >> 6) & 1);
        SetItem(pMenu, ID_3D_BITMAPS, (Byte(16) >> 7) & 1);
    }
    return pMenu;
}

DK_MENU* DisplayOptionsMenu_Initialise(DK_MENU* pMenu, uint8_t uReturning)
{
    OptionMenus_StartPanel(pMenu);
    if (!uReturning)
    {
        // Bytes 17 to 20 are copied unchanged into the item values.
        SetItem(pMenu, ID_DEVICE, Byte(17));
        SetItem(pMenu, ID_HARDWARE, Byte(18));
        SetItem(pMenu, ID_RESOLUTION, Byte(19));
        SetItem(pMenu, ID_DISPLAY_OPTION, Byte(20));
        // Any non-zero 32-bit value shows as 1.
        SetItem(pMenu, ID_OPTIMISED,
                GameInfo_Get32(pGameInfo->Options.aOptimisedMode) != 0 ? 1 : 0);
    }
    return pMenu;
}

DK_MENU* SoundOptionsMenu_Initialise(DK_MENU* pMenu, uint8_t uReturning)
{
    OptionMenus_StartPanel(pMenu);
    if (!uReturning)
    {
        // The top bit is masked off so that only the level reaches the item.
        SetItem(pMenu, ID_CAR_VOLUME, Byte(13) & kLevelBits);
        SetItem(pMenu, ID_EFFECTS_VOLUME, Byte(14) & kLevelBits);
        SetItem(pMenu, ID_MUSIC_VOLUME, Byte(15) & kLevelBits);
    }
    // The panel clicks at the new level itself: the framework stays silent meanwhile.
    gStandardMenuSounds.pfnChanged = nullptr;
    return pMenu;
}

// --- Every tick

void GraphicsOptionsMenu_Handler(DK_MENU* pMenu)
{
    RecordsTableMenu_Handler(pMenu);
    uint8_t& uBits = Byte(16);
    PanelPage_SetBits(uBits, 0x04, Item(pMenu, ID_SKY) > 0);
    PanelPage_SetBits(uBits, 0x01, Item(pMenu, ID_TEXTURE_FILTER) > 0);
    // Clears bits 3 and 4, then inserts the effects value; for example, 2 becomes 0x10.
    uBits = static_cast<uint8_t>((uBits & ~0x18) | ((Item(pMenu, ID_EFFECTS) & 3) << 3));
    PanelPage_SetBits(uBits, 0x20, Item(pMenu, ID_WIPES) > 0);
    // Wipes run instantly while bit 5 is clear.
    DkSetWipesInstant((uBits & 0x20) ? FALSE : TRUE);
}

void DetailOptionsMenu_Handler(DK_MENU* pMenu)
{
    RecordsTableMenu_Handler(pMenu);
    Byte(21) = static_cast<uint8_t>(Item(pMenu, ID_OBJECT_DETAIL));
    DkSetObjectDetailLevel(Byte(21));
    Byte(22) = static_cast<uint8_t>(Item(pMenu, ID_DETAIL_13));
    Byte(23) = static_cast<uint8_t>(Item(pMenu, ID_DETAIL_14));
    // On limited hardware the item is forced to 0 before it is stored, so the player cannot raise
    // it. The same applies to 3D bitmaps below.
    if (LimitedHardware())
        SetItem(pMenu, ID_CAR_DETAIL, 0);
    Byte(24) = static_cast<uint8_t>(Item(pMenu, ID_CAR_DETAIL));
    uint8_t& uBits = Byte(16);
    PanelPage_SetBits(uBits, 0x40, Item(pMenu, ID_DETAIL_BIT_6) > 0);
    if (LimitedHardware())
        SetItem(pMenu, ID_3D_BITMAPS, 0);
    PanelPage_SetBits(uBits, 0x80, Item(pMenu, ID_3D_BITMAPS) > 0);
    DkSetUse3DBitmaps((uBits & 0x80) ? 1 : 0);
}

void DisplayOptionsMenu_Handler(DK_MENU* pMenu)
{
    RecordsTableMenu_Handler(pMenu);
    Byte(17) = static_cast<uint8_t>(Item(pMenu, ID_DEVICE));
    DkSetDisplayDevice(Byte(17));

    // Without point-sampled textures the hardware item is forced to 6 on every tick.
    if (!DkHasPointSampledTextures())
        SetItem(pMenu, ID_HARDWARE, 6);
    Byte(18) = static_cast<uint8_t>(Item(pMenu, ID_HARDWARE));
    DkSetHardwareType(Byte(18));
    if (LimitedHardware())
    {
        // Clears the 3D bitmaps bit and turns them off in the engine, because the hardware may
        // have just changed.
        Byte(16) &= static_cast<uint8_t>(~0x80);
        DkSetUse3DBitmaps(0);
    }

    // The resolution steps past what the device cannot show, the way the player moved.
    int r = Item(pMenu, ID_RESOLUTION);
    const int p = gnLastResolution;
    // When 800x600 is not allowed, device byte is 1 and the item is at 0, the value is replaced: 1
    // coming from 0, otherwise 3 if feature 3 is usable or 2 if not.
    if (!gboMode800x600OK && Byte(17) == 1 && r == 0)
        r = p > 0 ? (DkCanUseFeature(3) ? 3 : 2) : 1;
    // Moving down (the last value is greater), an unusable value drops by one step only. For
    // example, last 3 and now 2 with feature 2 unusable gives 1. Moving up or staying, an unusable
    // value becomes 0; for example, last 2 and now 3 with feature 3 unusable gives 0.
    if (p > r)
    {
        if (!DkCanUseFeature(r) && r != 0)
            --r;
    }
    else if (!DkCanUseFeature(r))
        r = 0;
    gnLastResolution = r;
    SetItem(pMenu, ID_RESOLUTION, r);
    Byte(19) = static_cast<uint8_t>(r);

    // Option A is turned off before feature 0 is checked. It is then set on only when byte 20 is
    // 0.
    DkSetEngineOptionA(FALSE);
    if (!DkCanUseFeature(0))
        SetItem(pMenu, ID_DISPLAY_OPTION, 0);
    Byte(20) = static_cast<uint8_t>(Item(pMenu, ID_DISPLAY_OPTION));
    DkSetEngineOptionA(Byte(20) == 0 ? TRUE : FALSE);
    GameInfo_Put32(pGameInfo->Options.aOptimisedMode,
                   static_cast<uint32_t>(Item(pMenu, ID_OPTIMISED)));
}

void SoundOptionsMenu_Handler(DK_MENU* pMenu)
{
    const int anIds[kLevels] = {ID_CAR_VOLUME, ID_EFFECTS_VOLUME, ID_MUSIC_VOLUME};
    int anLevels[kLevels];
    for (int n = 0; n < kLevels; ++n)
    {
        // The levels are read before the slide step, and the first read of each becomes its
        // baseline, so the first tick never clicks.
        anLevels[n] = Item(pMenu, anIds[n]);
        if (!gaboLevelHeard[n])
        {
            gaboLevelHeard[n] = true;
            ganHeardLevels[n] = anLevels[n];
        }
    }
    RecordsTableMenu_Handler(pMenu);
    // The first level (the car volume item) times 20 sets the effects percent, and the third sets
    // the music volume; for example, level 5 gives 100.
    MenuSound_SetEffectsPercent(anLevels[0] * 20);
    Music_SetVolume(anLevels[2] * 20);
    bool boChanged = false;
    for (int n = 0; n < kLevels; ++n)
        boChanged = boChanged || anLevels[n] != ganHeardLevels[n];
    // Any level that differs from the last one heard makes the panel click once, then all three
    // become the new baseline.
    if (boChanged)
    {
        for (int n = 0; n < kLevels; ++n)
            ganHeardLevels[n] = anLevels[n];
        // The click is heard at the level just set.
        DK_MENU_ITEM* pCurrent = pMenu->nCurrentItem >= 0 && pMenu->nCurrentItem < pMenu->nItemCount
                                     ? &pMenu->aItems[pMenu->nCurrentItem]
                                     : nullptr;
        MenuSound_PlayLeftRight(pMenu, pCurrent, 1);
    }
    for (int n = 0; n < kLevels; ++n)
    {
        uint8_t& uByte = Byte(13 + n);
        // Only the low seven bits are replaced; bit 7 of bytes 13 to 15 is kept.
        uByte = static_cast<uint8_t>((uByte & ~kLevelBits) | (anLevels[n] & kLevelBits));
    }
}

// --- Drawing

const char* OptionMenus_ValueText(int nId, int nValue, char* pszOut, int nSize)
{
    // Returns a literal empty string, not the buffer, when there is no usable buffer.
    if (pszOut == nullptr || nSize <= 0)
        return "";
    // Empties the buffer so that unknown ids return an empty string.
    pszOut[0] = '\0';
    switch (nId)
    {
        case ID_TEXTURE_FILTER:
            // The numbers passed to Text are DkGetText ids.
            return Text(nValue == 0 ? 128 : 129, pszOut, nSize);
        case ID_SKY:
        case ID_WIPES:
        case ID_DETAIL_BIT_6:
        case ID_3D_BITMAPS:
            return Text(nValue == 0 ? 99 : 98, pszOut, nSize);
        case ID_EFFECTS:
            return Text(nValue == 1 ? 126 : nValue == 2 ? 127 : 99, pszOut, nSize);
        case ID_DEVICE:
        {
            // The device's number tells it from the others; alone, its name is enough.
            const int nDevices = DkGetNumDisplayDevices();
            // With 2 or more devices, the number shown is clamped to 0 to n-1; for example, value
            // 5 with 3 devices shows 2.
            if (nDevices < 2)
                return Text(210, pszOut, nSize);
            std::snprintf(pszOut, static_cast<size_t>(nSize), "%s %d", DkGetText(210),
                          std::clamp(nValue, 0, nDevices - 1));
            return pszOut;
        }
        case ID_HARDWARE:
        {
            static constexpr int kHardwareTexts[8] = {239, 241, 242, 243, 245, 211, 247, -1};
            // Value 7 has its own fixed string. Values outside 0 to 6 fall back to text 211, so
            // the last table entry is never read.
            if (nValue == 7)
            {
                std::snprintf(pszOut, static_cast<size_t>(nSize), "%s", "MAVRIX G100");
                return pszOut;
            }
            return Text(nValue >= 0 && nValue < 7 ? kHardwareTexts[nValue] : 211, pszOut, nSize);
        }
        case ID_RESOLUTION:
        {
            static constexpr const char* kModes[4] = {"320 X 240", "512 X 384", "640 X 480",
                                                      "800 X 600"};
            // A value outside 0 to 3 shows the first mode.
            std::snprintf(pszOut, static_cast<size_t>(nSize), "%s",
                          kModes[nValue >= 0 && nValue < 4 ? nValue : 0]);
            return pszOut;
        }
        case ID_DISPLAY_OPTION:
            return Text(nValue == 1 ? 192 : 190, pszOut, nSize);
        case ID_OPTIMISED:
            return Text(nValue == 1 ? 98 : 99, pszOut, nSize);
        case ID_OBJECT_DETAIL:
            return Text(nValue == 0 ? 190 : 192, pszOut, nSize);
        case ID_CAR_DETAIL:
            return Text(nValue == 0 ? 190 : nValue == 1 ? 191 : 192, pszOut, nSize);
        default:
            return pszOut;
    }
}

void OptionMenus_Draw(DK_MENU* pMenu)
{
    // Nothing is drawn without d2d or a menu.
    if (d2d == nullptr || pMenu == nullptr)
        return;
    const RecordsViewFn pfnView = RecordsView_ForMenu(pMenu);
    // A menu that has a records view is drawn as a high-score panel.
    PanelPage page = PanelPage_Start(pMenu, pfnView != nullptr ? PANEL_HISCORE : PANEL_OPTION,
                                     gPanel.xX, gPanel.xTop, gPanel.xFirstLine, gPanel.xLineGap);
    const int32_t xValues = Frontend_Fraction(0.5);
    for (int n = 0; n < pMenu->nItemCount; ++n)
    {
        const DK_MENU_ITEM& item = pMenu->aItems[n];
        if (!item.uDisplayed)
            continue;
        // The country and difficulty selectors are drawn at the panel's first column, at the top,
        // and take no row.
        if (item.nId == RECORDS_ID_COUNTRY || item.nId == RECORDS_ID_DIFFICULTY)
        {
            RecordsView_DrawSelector(&item, page.X(0),
                                     Frontend_OnMenuPlace(pMenu, 0, gPanel.xTop).xY);
            continue;
        }
        const bool boCurrent = n == pMenu->nCurrentItem;
        const int nFont = boCurrent ? FONT_RED_DY : FONT_BLUE_DY;
        // The height Label returns is what moves the page on to the next row.
        const int nBelow = page.Label(gPanel.xTextColumn, item, boCurrent, nFont, nullptr);
        if (PanelPage_HasValues(item))
        {
            if (IsLedRow(item.nId))
            {
                page.Print(xValues, "-", nFont, nullptr, PANEL_LEFT_TOP);
                // The count and value are both passed one higher; for example, value 0 of 4 passes
                // 1 of 5.
                Frontend_DrawLedRow(page.X(xValues + Frontend_Fraction(0.051)), page.Y(),
                                    item.nValueCount + 1, item.nValue + 1, TRUE, FALSE,
                                    boCurrent ? FALSE : TRUE);
                page.Print(xValues + Frontend_Fraction(0.29), "+", nFont, nullptr, PANEL_LEFT_TOP);
            }
            else
            {
                char szValue[64];
                page.Value(xValues, xValues + Frontend_Fraction(0.031), Frontend_Fraction(0.252),
                           xValues + Frontend_Fraction(0.29),
                           OptionMenus_ValueText(item.nId, item.nValue, szValue, sizeof szValue),
                           true, nFont);
            }
        }
        page.Next(nBelow);
    }
    // The view receives the value of the last selector item in the menu, or 0 if there is none.
    if (pfnView != nullptr)
    {
        const FrontendPoint at = Frontend_OnMenuPlace(pMenu, gPanel.xX, gPanel.xTop);
        int nValue = 0;
        for (int n = 0; n < pMenu->nItemCount; ++n)
            if (pMenu->aItems[n].nId == RECORDS_ID_COUNTRY ||
                pMenu->aItems[n].nId == RECORDS_ID_DIFFICULTY)
                nValue = pMenu->aItems[n].nValue;
        pfnView(at.xX, at.xY, nValue);
    }
}

// --- Test hooks

OptionPanel& OptionPanel_GetForTests(void)
{
    return gPanel;
}

void OptionPanels_ResetForTests(void)
{
    // The running wipe is stopped before the panel state is cleared.
    DkStopWipe(&gPanel.uWipe);
    gPanel = OptionPanel{};
    gnLastResolution = 0;
    for (int n = 0; n < kLevels; ++n)
    {
        ganHeardLevels[n] = 0;
        gaboLevelHeard[n] = false;
    }
}
