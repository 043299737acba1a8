/*
 * Builds the hi-score codes of the records tables and draws their three views. Entering a table
 * menu starts the panel and calls RecordsView_MakeCodes, which clears the one shared code grid and
 * fills it for that menu's table only. Each entry marked as set has its fields packed into a
 * 32-bit datum over a fill. The datum is salted by the entry's check value and passed to
 * HiScore_MakeCode with a kind-and-check byte. The view picked by RecordsView_ForMenu then reads
 * the same records and grid, colouring each row by whether its code text starts with a digit.
 */
#include "frontend/recview.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/common/dk_text.h"
#include "frontend/fedraw.h"
#include "frontend/menutree.h"
#include "frontend/optpanels.h"
#include "frontend/screenwipe.h"
#include "frontend/stageselect.h"
#include "frontend/startup.h"
#include "game/data/cartable.h"
#include "game/data/gameinfo.h"
#include "game/hud/hiscore.h"

// The grid is sized by the header's code size and filled as the engine's code type, so the two
// must agree.
static_assert(RECORDS_CODE_SIZE == sizeof(HiScoreCode));

namespace
{

// Headings and the rows of entries with a code; rows without one and every code.
constexpr uint8_t kBright[4] = {0, 255, 0, 255};
constexpr uint8_t kDim[4] = {0, 144, 96, 255};
constexpr uint8_t kWhite[4] = {255, 255, 255, 255};

// Justifications: top-aligned left, centred, right; bottom-aligned the same.
constexpr int kLeft = 17;
constexpr int kCentre = 18;
constexpr int kRight = 19;
constexpr int kBottomLeft = 49;
constexpr int kBottomCentre = 50;
constexpr int kBottomRight = 51;
// The rows of a line's dark edge that may lie on the edge of the line above it: a glyph's ink
// stands inside its edge, so two lines so placed still keep a dark row between their inks.
constexpr int kSharedEdgeRows = 1;

constexpr int kTextStage = 2;
constexpr int kTextCountryFirst = 34;
constexpr int kTextPoints = 100;
constexpr int kTextDifficultyFirst = 103;
constexpr int kTextFirstPlace = 149;
constexpr int kTextTime = 165;
constexpr int kTextDriver = 166;
constexpr int kTextWins = 167;

// The kinds of result a code is made of, in the extra byte's bits 0-1.
constexpr uint8_t kKindStage = 0;
constexpr uint8_t kKindRally = 1;
constexpr uint8_t kKindChampionship = 2;

// The datum starts as this fill; the fields are written over it.
constexpr uint32_t kFill = 0x5A5A5A5Au;

// Every table's codes; the one opened last fills it.
HiScoreCode gaCodes[RECORDS_CODE_ROWS][RECORDS_CODE_COLUMNS];
// The one buffer Records_FormatTime returns, so each formatted time must be printed before the
// next call.
char gszTime[32];

enum class Table
{
    None,
    Stages,
    Rally,
    Championship,
};

// Tables are told apart only by the menu's address, so any other menu gives None, which means no
// codes and no view.
Table TableOf(const DK_MENU* pMenu)
{
    if (pMenu == &gRecordsTableMenuA)
        return Table::Stages;
    if (pMenu == &gRecordsTableMenuB)
        return Table::Rally;
    if (pMenu == &gRecordsTableMenuC)
        return Table::Championship;
    return Table::None;
}

// A field of nBits bits at nShift written over the datum, the value cut to its width.
void PutField(uint32_t& uDatum, int nShift, int nBits, uint32_t uValue)
{
    // Example: a country of 5 at shift 6 with 3 bits gives mask 0x1C0 and 5 << 6 = 0x140, so only
    // bits 6-8 change. A value wider than the field loses its high bits.
    const uint32_t uMask = ((1u << nBits) - 1u) << nShift;
    uDatum = (uDatum & ~uMask) | ((uValue << nShift) & uMask);
}

// A time's minutes, seconds and hundredths at their places of the datum.
struct TimeFields
{
    int nMinutes;
    int nSeconds;
    int nHundredths;
};
void PutTime(uint32_t& uDatum, uint32_t uHundredths, const TimeFields& at)
{
    // Example: 12345 hundredths gives minutes 2, seconds 123 % 60 = 3 and hundredths 45, each at
    // its own place. Minutes above 63 lose their high bits in the 6-bit field.
    PutField(uDatum, at.nMinutes, 6, uHundredths / 6000);
    PutField(uDatum, at.nSeconds, 6, uHundredths / 100 % 60);
    PutField(uDatum, at.nHundredths, 7, uHundredths % 100);
}

// The extra byte (kind and check value), the check value over every datum byte, and the code.
void MakeCode(uint32_t uDatum, uint8_t uKind, int nCheck, HiScoreCode& code)
{
    // The check value's low 6 bits sit above the 2 kind bits. A check of 5 with the rally kind
    // gives 1 | 20 = 21.
    uint8_t uExtra = static_cast<uint8_t>(uKind | (nCheck & 0x3F) << 2);
    // The salt is the check value doubled, cut to a byte and repeated in all four datum bytes. A
    // check of 5 XORs the datum with 0x0A0A0A0A.
    const uint32_t uSalt = static_cast<uint8_t>(nCheck * 2);
    uDatum ^= uSalt | uSalt << 8 | uSalt << 16 | uSalt << 24;
    HiScore_MakeCode(0, &uDatum, &uExtra, &code);
}

void MakeStageCodes()
{
    for (int c = 0; c < RALLY_COUNTRIES; ++c)
        for (int s = 0; s < STAGES_PER_COUNTRY; ++s)
        {
            const StageRecord& entry = pGameInfo->aStages[c][s];
            const uint16_t uFlags = GameInfo_Get16(entry.aFlags);
            // Bit 4 of the flags marks a set entry. An unset entry keeps the cleared code, which
            // RowColour shows dim.
            if (!(uFlags & 0x10))
                continue;
            uint32_t uDatum = kFill;
            // Stage layout: minutes in bits 0-5, country 6-8, stage 9-11, car 12-15, seconds
            // 16-21, hundredths 22-28, and flag bit 5 at bit 29. Bits 30-31 keep the fill.
            PutTime(uDatum, GameInfo_Get16(entry.aTotal), TimeFields{0, 16, 22});
            PutField(uDatum, 6, 3, static_cast<uint32_t>(c));
            PutField(uDatum, 9, 3, static_cast<uint32_t>(s));
            PutField(uDatum, 12, 4, uFlags & 0x0F);
            PutField(uDatum, 29, 1, uFlags >> 5);
            // The check value is flag bits 6-11.
            MakeCode(uDatum, kKindStage, (uFlags >> 6) & 0x3F, gaCodes[c][s]);
        }
}

void MakeRallyCodes()
{
    for (int c = 0; c < RALLY_COUNTRIES; ++c)
        for (int i = 0; i < RECORD_ENTRIES; ++i)
        {
            const uint32_t uValue = GameInfo_Get32(pGameInfo->aRally[c][i].aValue);
            // Bit 23 marks a set entry. Bits 0-18 are the time in hundredths, 19-22 the car, 24 a
            // flag and 25-30 the check value.
            if (!(uValue & (1u << 23)))
                continue;
            uint32_t uDatum = kFill;
            // Rally layout: minutes in bits 0-5, country 6-8, car 9-12, flag 13, seconds 14-19 and
            // hundredths 20-26. Bits 27-31 keep the fill.
            PutTime(uDatum, uValue & 0x7FFFF, TimeFields{0, 14, 20});
            PutField(uDatum, 6, 3, static_cast<uint32_t>(c));
            PutField(uDatum, 9, 4, uValue >> 19);
            PutField(uDatum, 13, 1, uValue >> 24);
            MakeCode(uDatum, kKindRally, (uValue >> 25) & 0x3F, gaCodes[c][i]);
        }
}

void MakeChampionshipCodes()
{
    for (int d = 0; d < DIFFICULTIES; ++d)
        for (int i = 0; i < RECORD_ENTRIES; ++i)
        {
            const ChampionshipRecord& entry = pGameInfo->aChampionship[d][i];
            // Bit 7 of the points marks a set entry, and the low 7 bits are the points. The tie
            // byte's high nibble is the car and its low nibble the wins.
            if (!(entry.uPoints & 0x80))
                continue;
            uint32_t uDatum = kFill;
            // Championship layout: car in bits 0-3, flag bit 0 at bit 4, wins 5-8, points 9-15 and
            // difficulty 16-17. The check value is flag bits 1-6.
            PutField(uDatum, 0, 4, entry.uTie >> 4);
            PutField(uDatum, 4, 1, entry.uFlags);
            PutField(uDatum, 5, 4, entry.uTie);
            PutField(uDatum, 9, 7, entry.uPoints);
            PutField(uDatum, 16, 2, static_cast<uint32_t>(d));
            MakeCode(uDatum, kKindChampionship, (entry.uFlags >> 1) & 0x3F, gaCodes[d][i]);
        }
}

// A holder's name as stored: at most its 12 bytes, with or without an end.
struct Holder
{
    char sz[RECORD_HOLDER_SIZE + 1];
};
// The stored name need not end in a zero byte, so its bytes are copied into a buffer one longer
// that always does. Callers use .sz of the returned temporary inside the same call, which keeps it
// alive.
Holder HolderOf(const char (&name)[RECORD_HOLDER_SIZE])
{
    Holder holder{};
    std::memcpy(holder.sz, name, RECORD_HOLDER_SIZE);
    holder.sz[RECORD_HOLDER_SIZE] = '\0';
    return holder;
}

// The pixel row below the text.
int Print(int32_t xX, int32_t xY, const char* pszText, int nFont, const uint8_t* pColour,
          int nJustification)
{
    return Frontend_PrintAt(xX, xY, pszText, nFont, pColour, nJustification);
}

// A row's colour: bright when its entry has a code.
const uint8_t* RowColour(const char* pszCode)
{
    // A code counts as present when its first character is a digit. The cleared grid's zero first
    // byte does not count.
    return std::isdigit(static_cast<unsigned char>(pszCode[0])) ? kBright : kDim;
}

// One row of the rally or championship view: place, holder, car, then the view's own columns.
struct PlaceRow
{
    int32_t xX;
    int32_t xY;
    int nPlace;
    const char (&holder)[RECORD_HOLDER_SIZE];
    int nCarType;
    const char* pszCode;
};
// Place texts run from kTextFirstPlace by place index. The code goes 0.055 below the row, always
// dim, whatever the row's colour.
void PrintPlaceRow(const PlaceRow& row)
{
    const uint8_t* pColour = RowColour(row.pszCode);
    Print(row.xX + Frontend_Fraction(0.09), row.xY, DkGetText(kTextFirstPlace + row.nPlace),
          FONT_RED_LCD, pColour, kLeft);
    Print(row.xX + Frontend_Fraction(0.19), row.xY, HolderOf(row.holder).sz, FONT_RED_LCD, pColour,
          kLeft);
    Print(row.xX + Frontend_Fraction(0.52), row.xY, CarTable_GetShortName(row.nCarType),
          FONT_RED_LCD, pColour, kCentre);
    Print(row.xX + Frontend_Fraction(0.19), row.xY + Frontend_Fraction(0.055), row.pszCode,
          FONT_GR_INFO, kDim, kLeft);
}

} // namespace

DK_MENU* RecordsTableMenu_Initialise(DK_MENU* pMenu, uint8_t /*uReturning*/)
{
    OptionMenus_StartPanel(pMenu);
    // Codes are remade on every entry, so they follow the current records and replace those of
    // whichever table was opened before.
    RecordsView_MakeCodes(pMenu);
    return pMenu;
}

void RecordsTableMenu_Back(DK_MENU* pMenu, DK_MENU_ITEM* /*pItem*/)
{
    // Sets the parent as the pending menu. A null menu does nothing.
    if (pMenu != nullptr)
        DkMenu_SetPendingMenu(pMenu->pParent);
}

void RecordsView_MakeCodes(DK_MENU* pMenu)
{
    // Cleared first, so entries that are not set, and every row of the other tables, have no code.
    std::memset(gaCodes, 0, sizeof gaCodes);
    switch (TableOf(pMenu))
    {
        case Table::Stages:
            MakeStageCodes();
            break;
        case Table::Rally:
            MakeRallyCodes();
            break;
        case Table::Championship:
            MakeChampionshipCodes();
            break;
        case Table::None:
            break;
    }
}

void RecordsView_DrawStageTimes(int32_t xX, int32_t xTop, int nCountry)
{
    if (nCountry < 0 || nCountry >= RALLY_COUNTRIES)
        return;
    Print(xX + Frontend_Fraction(0.07), xTop + Frontend_Fraction(0.16), DkGetText(kTextStage),
          FONT_GR_INFO, kBright, kBottomLeft);
    Print(xX + Frontend_Fraction(0.73), xTop + Frontend_Fraction(0.16), DkGetText(kTextTime),
          FONT_GR_INFO, kBright, kBottomRight);
    // The record's count may say up to 15: the rows stop at the country's own stages.
    const int nStages = StageSelect_GetStageCount(nCountry);
    // Also bounded by the grid's columns, so the code lookup stays inside gaCodes whatever count
    // StageSelect returns.
    for (int s = 0; s < nStages && s < RECORDS_CODE_COLUMNS; ++s)
    {
        const StageRecord& entry = pGameInfo->aStages[nCountry][s];
        const char* pszCode = gaCodes[nCountry][s].sz;
        const uint8_t* pColour = RowColour(pszCode);
        // Rows are 0.073 apart. For example, the third stage (s = 2) sits at top + 0.19 + 0.146 =
        // top + 0.336.
        const int32_t xRow = xTop + Frontend_Fraction(0.19) + s * Frontend_Fraction(0.073);
        char szNumber[8];
        std::snprintf(szNumber, sizeof szNumber, "%d.", s + 1);
        Print(xX + Frontend_Fraction(0.11), xRow, szNumber, FONT_RED_LCD, pColour, kRight);
        const int nBelow = Print(xX + Frontend_Fraction(0.14), xRow, HolderOf(entry.szHolder).sz,
                                 FONT_RED_LCD, pColour, kLeft);
        Print(xX + Frontend_Fraction(0.49), xRow,
              CarTable_GetShortName(GameInfo_Get16(entry.aFlags) & 0x0F), FONT_RED_LCD, pColour,
              kCentre);
        Print(xX + Frontend_Fraction(0.77), xRow, Records_FormatTime(GameInfo_Get16(entry.aTotal)),
              FONT_RED_LCD, pColour, kRight);
        // The rows are close: the code goes straight under its row's text, its top edge on the
        // row's bottom edge, so that it keeps clear of the next row: the next row's edge would
        // cover the foot of its letters.
        Frontend_PrintAtRow(xX + Frontend_Fraction(0.14), nBelow - kSharedEdgeRows, pszCode,
                            FONT_GR_INFO, kDim, kLeft);
    }
}

void RecordsView_DrawRallyTimes(int32_t xX, int32_t xTop, int nCountry)
{
    if (nCountry < 0 || nCountry >= RALLY_COUNTRIES)
        return;
    Print(xX + Frontend_Fraction(0.07), xTop + Frontend_Fraction(0.17), DkGetText(kTextDriver),
          FONT_GR_INFO, kBright, kBottomLeft);
    Print(xX + Frontend_Fraction(0.71), xTop + Frontend_Fraction(0.17), DkGetText(kTextTime),
          FONT_GR_INFO, kBright, kBottomRight);
    for (int i = 0; i < RECORD_ENTRIES; ++i)
    {
        const RallyRecord& entry = pGameInfo->aRally[nCountry][i];
        const uint32_t uValue = GameInfo_Get32(entry.aValue);
        const char* pszCode = gaCodes[nCountry][i].sz;
        const int32_t xRow = xTop + Frontend_Fraction(0.2) + i * Frontend_Fraction(0.1);
        // The car type is bits 19-22 of the value, as packed into the rally code.
        PrintPlaceRow(PlaceRow{xX, xRow, i, entry.szHolder, static_cast<int>((uValue >> 19) & 0x0F),
                               pszCode});
        Print(xX + Frontend_Fraction(0.77), xRow, Records_FormatTime(uValue & 0x7FFFF),
              FONT_RED_LCD, RowColour(pszCode), kRight);
    }
}

void RecordsView_DrawChampionship(int32_t xX, int32_t xTop, int nDifficulty)
{
    if (nDifficulty < 0 || nDifficulty >= DIFFICULTIES)
        return;
    Print(xX + Frontend_Fraction(0.07), xTop + Frontend_Fraction(0.17), DkGetText(kTextDriver),
          FONT_GR_INFO, kBright, kBottomLeft);
    Print(xX + Frontend_Fraction(0.66), xTop + Frontend_Fraction(0.17), DkGetText(kTextWins),
          FONT_GR_INFO, kBright, kBottomCentre);
    Print(xX + Frontend_Fraction(0.79), xTop + Frontend_Fraction(0.17), DkGetText(kTextPoints),
          FONT_GR_INFO, kBright, kBottomRight);
    for (int i = 0; i < RECORD_ENTRIES; ++i)
    {
        const ChampionshipRecord& entry = pGameInfo->aChampionship[nDifficulty][i];
        const char* pszCode = gaCodes[nDifficulty][i].sz;
        const uint8_t* pColour = RowColour(pszCode);
        const int32_t xRow = xTop + Frontend_Fraction(0.2) + i * Frontend_Fraction(0.1);
        // The tie byte's high nibble is passed as the car type. Below, its low nibble is printed
        // as the wins, and the points' low 7 bits as the points, without the set bit.
        PrintPlaceRow(PlaceRow{xX, xRow, i, entry.szHolder, entry.uTie >> 4, pszCode});
        char szNumber[8];
        std::snprintf(szNumber, sizeof szNumber, "%d", entry.uTie & 0x0F);
        Print(xX + Frontend_Fraction(0.66), xRow, szNumber, FONT_RED_LCD, pColour, kCentre);
        std::snprintf(szNumber, sizeof szNumber, "%d", entry.uPoints & 0x7F);
        Print(xX + Frontend_Fraction(0.77), xRow, szNumber, FONT_RED_LCD, pColour, kRight);
    }
}

RecordsViewFn RecordsView_ForMenu(const DK_MENU* pMenu)
{
    switch (TableOf(pMenu))
    {
        case Table::Stages:
            return RecordsView_DrawStageTimes;
        case Table::Rally:
            return RecordsView_DrawRallyTimes;
        case Table::Championship:
            return RecordsView_DrawChampionship;
        case Table::None:
            break;
    }
    // Any other menu gives null.
    return nullptr;
}

void RecordsView_DrawSelector(const DK_MENU_ITEM* pItem, int32_t xX, int32_t xTop)
{
    if (pItem == nullptr)
        return;
    const int32_t xY = xTop + Frontend_Fraction(0.05);
    const int nValue = pItem->nValue;
    // Only the country and difficulty items draw; any other id draws nothing.
    if (pItem->nId == RECORDS_ID_COUNTRY)
    {
        // A value out of range shows an empty box instead of indexing past the country texts.
        const bool boKnown = nValue >= 0 && nValue < RALLY_COUNTRIES;
        Print(xX + Frontend_Fraction(0.204), xY, "<", FONT_RED_DY, kWhite, kLeft);
        Frontend_DrawTextBox(xX + Frontend_Fraction(0.235), xY, Frontend_Fraction(0.4),
                             boKnown ? DkGetText(kTextCountryFirst + nValue) : "", TRUE);
        Print(xX + Frontend_Fraction(0.645), xY, ">", FONT_RED_DY, kWhite, kLeft);
    }
    else if (pItem->nId == RECORDS_ID_DIFFICULTY)
    {
        const bool boKnown = nValue >= 0 && nValue < DIFFICULTIES;
        Print(xX + Frontend_Fraction(0.104), xY, "<", FONT_RED_DY, kWhite, kLeft);
        Frontend_DrawTextBox(xX + Frontend_Fraction(0.135), xY, Frontend_Fraction(0.6),
                             boKnown ? DkGetText(kTextDifficultyFirst + nValue) : "", TRUE);
        Print(xX + Frontend_Fraction(0.735), xY, ">", FONT_RED_DY, kWhite, kLeft);
    }
}

const char* Records_FormatTime(uint32_t uHundredths)
{
    // 12345 hundredths gives "2:03.45". Minutes have no upper limit, so 600000 gives "100:00.00".
    std::snprintf(gszTime, sizeof gszTime, "%u:%02u.%02u", uHundredths / 6000,
                  uHundredths / 100 % 60, uHundredths % 100);
    return gszTime;
}

const char* RecordsView_GetCodeForTests(int nRow, int nColumn)
{
    // Out-of-range indices give an empty text instead of reading outside the grid.
    if (nRow < 0 || nRow >= RECORDS_CODE_ROWS || nColumn < 0 || nColumn >= RECORDS_CODE_COLUMNS)
        return "";
    return gaCodes[nRow][nColumn].sz;
}
