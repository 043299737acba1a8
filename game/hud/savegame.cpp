#include "game/hud/savegame.h"

#include <cstdio>
#include <cstring>

namespace
{

constexpr char kEmptyDate[] = "EMPTY SLOT";

struct PlacedSlot
{
    bool boPlaced = false;
    SaveSlotRecord Record{};
    char szDate[SAVE_SLOT_DATE_SIZE] = "";
};

// What the tests placed, and the table a load makes of it.
PlacedSlot gaPlaced[SAVE_SLOTS];
SaveSlotRecord gaTable[SAVE_SLOTS];
bool gaboValid[SAVE_SLOTS];
bool gboLoaded = false;

uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Put32(uint8_t* p, uint32_t u)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
}

bool InRange(int nSlot)
{
    return nSlot >= 0 && nSlot < SAVE_SLOTS;
}

bool RecordIsValid(const SaveSlotRecord& record)
{
    return Get32(record.aMagic) == SAVE_SLOT_MAGIC && Get32(record.aLength) == SAVE_SLOT_PAYLOAD &&
           Get32(record.aCheck) == ~Get32(record.aKey);
}

} // namespace

uint8_t SaveGame_GetByte(const SaveSlotRecord* pRecord, int nOffset)
{
    if (pRecord == nullptr || nOffset < 0 || nOffset >= SAVE_SLOT_SIZE)
        return 0;
    return reinterpret_cast<const uint8_t*>(pRecord)[nOffset];
}

BOOL SaveGame_LoadAllSlots(void)
{
    for (int n = 0; n < SAVE_SLOTS; ++n)
    {
        gaTable[n] = gaPlaced[n].boPlaced ? gaPlaced[n].Record : SaveSlotRecord{};
        gaboValid[n] = RecordIsValid(gaTable[n]);
        // An invalid slot reads as empty.
        if (!gaboValid[n])
            gaTable[n] = SaveSlotRecord{};
    }
    gboLoaded = true;
    return TRUE;
}

void SaveGame_FreeSlots(void)
{
    gboLoaded = false;
    for (int n = 0; n < SAVE_SLOTS; ++n)
    {
        gaboValid[n] = false;
        gaTable[n] = SaveSlotRecord{};
    }
}

BOOL SaveGame_IsSlotValid(int nSlot)
{
    return gboLoaded && InRange(nSlot) && gaboValid[nSlot] ? TRUE : FALSE;
}

const SaveSlotRecord* SaveGame_GetSlot(int nSlot)
{
    return SaveGame_IsSlotValid(nSlot) ? &gaTable[nSlot] : nullptr;
}

uint8_t* SaveGame_PackSummary(uint8_t* puSummary, const SaveSlotRecord* pRecord)
{
    if (puSummary == nullptr)
        return nullptr;
    const uint8_t uSelection = SaveGame_GetByte(pRecord, SAVE_SELECTION);
    const int nDifficulty = pRecord != nullptr ? pRecord->uDifficulty & 3 : 0;
    int nStage = (uSelection >> 4) + 1;
    int nRally = uSelection & 0x0F;
    // The stage after the saved one: the next rally's first after a rally's last.
    const int nStages =
        nDifficulty == 0 ? 3 : SaveGame_GetByte(pRecord, SAVE_COUNTRY_WORD + 1) & 0x0F;
    if (nStage >= nStages)
    {
        nStage = 1;
        ++nRally;
    }
    else
        ++nStage;

    int nPoints = 255;
    for (int e = 0; e < 16; ++e)
    {
        const int nAt = SAVE_ENTRANTS + e * SAVE_ENTRANT_SIZE;
        const uint8_t uPlayer = SaveGame_GetByte(pRecord, nAt + SAVE_ENTRANT_PLAYER);
        if (!(uPlayer & 0x10) || (uPlayer & 0x0F) != 0)
            continue;
        // An entrant keeps eight rallies' points: a later rally index counts those eight.
        nPoints = 0;
        for (int r = 0; r < nRally && r < SAVE_ENTRANT_RALLIES; ++r)
            nPoints += SaveGame_GetByte(pRecord, nAt + SAVE_ENTRANT_POINTS + r);
        nPoints &= 0xFF;
        break;
    }
    puSummary[0] = static_cast<uint8_t>(nPoints);
    puSummary[1] = static_cast<uint8_t>((nRally & 7) | (nStage & 7) << 3 | (nDifficulty & 3) << 6);
    puSummary[2] = static_cast<uint8_t>((puSummary[2] & 0xF0) |
                                        (SaveGame_GetByte(pRecord, SAVE_CAR_TYPE) & 0x0F));
    return puSummary;
}

const char* SaveGame_GetSlotDate(int nSlot)
{
    if (!InRange(nSlot) || !gaPlaced[nSlot].boPlaced)
        return kEmptyDate;
    return gaPlaced[nSlot].szDate;
}

void SaveGame_SetSlotForTests(int nSlot, const SaveSlotRecord* pRecord, const char* pszDate)
{
    if (!InRange(nSlot))
        return;
    PlacedSlot& slot = gaPlaced[nSlot];
    slot.boPlaced = pRecord != nullptr;
    slot.Record = pRecord != nullptr ? *pRecord : SaveSlotRecord{};
    std::snprintf(slot.szDate, sizeof slot.szDate, "%s",
                  pRecord == nullptr ? kEmptyDate : (pszDate != nullptr ? pszDate : ""));
}

void SaveGame_ClearSlotsForTests(void)
{
    for (PlacedSlot& slot : gaPlaced)
        slot = PlacedSlot{};
    SaveGame_FreeSlots();
}

void SaveGame_SealForTests(SaveSlotRecord* pRecord, uint32_t uKey)
{
    if (pRecord == nullptr)
        return;
    Put32(pRecord->aKey, uKey);
    Put32(pRecord->aMagic, SAVE_SLOT_MAGIC);
    Put32(pRecord->aLength, SAVE_SLOT_PAYLOAD);
    Put32(pRecord->aCheck, ~uKey);
}
