// The options' panel menus: the graphics, detail, display and sound settings on a metal panel
// that slides in from the left, their values copied into the record and handed to the engine on
// every tick. The records tables (frontend/recview) are panels of the same look and behaviour.
#pragma once

#include <cstdint>

#include "engine/common/dk_menu.h"

// The panel's place and the page's layout, 16.16 screen fractions.
struct OptionPanel
{
    int32_t xX;     // the panel's left, sliding
    int32_t xTop;   // always 0.15
    uint8_t uWipe;  // the slide
    bool boSettled; // keys on
    int32_t xTextColumn;
    int32_t xFirstLine;
    int32_t xLineGap;
};

DK_MENU* GraphicsOptionsMenu_Initialise(DK_MENU* pMenu, uint8_t uReturning);
DK_MENU* DetailOptionsMenu_Initialise(DK_MENU* pMenu, uint8_t uReturning);
DK_MENU* DisplayOptionsMenu_Initialise(DK_MENU* pMenu, uint8_t uReturning);
DK_MENU* SoundOptionsMenu_Initialise(DK_MENU* pMenu, uint8_t uReturning);
void GraphicsOptionsMenu_Handler(DK_MENU* pMenu);
void DetailOptionsMenu_Handler(DK_MENU* pMenu);
void DisplayOptionsMenu_Handler(DK_MENU* pMenu);
void SoundOptionsMenu_Handler(DK_MENU* pMenu);

// The slide in from -(0.7 + 0.2) to 0.1 over 15 ticks; keys off until it has arrived.
void OptionMenus_StartSlideIn(DK_MENU* pMenu);
// The slide in and the page's layout: how every panel menu is entered.
void OptionMenus_StartPanel(DK_MENU* pMenu);
// The panel step of every panel menu (the records tables' handler): the slide, then every key,
// Escape too, once the panel is there.
void RecordsTableMenu_Handler(DK_MENU* pMenu);
void OptionMenus_Leave(DK_MENU* pMenu, uint8_t uGoingBack);
void OptionMenus_Exit(DK_MENU* pMenu);
// The panel, the title, the items with their values, and a records table's view.
void OptionMenus_Draw(DK_MENU* pMenu);

// The value text of an item of these menus by id and value; empty for an id shown otherwise.
const char* OptionMenus_ValueText(int nId, int nValue, char* pszOut, int nSize);

// Test hooks.
OptionPanel& OptionPanel_GetForTests(void);
void OptionPanels_ResetForTests(void);
