// The records tables of the options: a country's stage best times, a country's five best rally
// totals, a difficulty's five best championship scores, each entry a player set shown with the
// hi-score code made from it. Each table is a panel menu of the options (frontend/optpanels)
// with one selector and the view drawn under it.
#pragma once

#include <cstdint>

#include "engine/common/dk_menu.h"

#define RECORDS_ID_COUNTRY 22
#define RECORDS_ID_DIFFICULTY 23
// The code texts: 8 countries (or 3 difficulties) by 7 stages (or 5 places).
#define RECORDS_CODE_ROWS 8
#define RECORDS_CODE_COLUMNS 7
#define RECORDS_CODE_SIZE 16

DK_MENU* RecordsTableMenu_Initialise(DK_MENU* pMenu, uint8_t uReturning);
// The selector's action: back to the records menu, as Escape.
void RecordsTableMenu_Back(DK_MENU* pMenu, DK_MENU_ITEM* pItem);
// The codes of every entry of the menu's table, made afresh.
void RecordsView_MakeCodes(DK_MENU* pMenu);

// The views, at the panel's left and top in the drawers' terms, for the selector's value.
void RecordsView_DrawStageTimes(int32_t xX, int32_t xTop, int nCountry);
void RecordsView_DrawRallyTimes(int32_t xX, int32_t xTop, int nCountry);
void RecordsView_DrawChampionship(int32_t xX, int32_t xTop, int nDifficulty);
// The view of a records table menu, or null for any other menu.
typedef void (*RecordsViewFn)(int32_t xX, int32_t xTop, int nValue);
RecordsViewFn RecordsView_ForMenu(const DK_MENU* pMenu);
// A table's selector in place of its item's row: "<", the country or difficulty, ">".
void RecordsView_DrawSelector(const DK_MENU_ITEM* pItem, int32_t xX, int32_t xTop);

// "%d:%02d.%02d" of a time in hundredths, in one buffer the next call overwrites.
const char* Records_FormatTime(uint32_t uHundredths);
// Test hook: the code text of an entry (row: country or difficulty; column: stage or place).
const char* RecordsView_GetCodeForTests(int nRow, int nColumn);
