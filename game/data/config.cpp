/*
 * Keeps the settings record in step with its file on the hard disk and maintains the records
 * tables stored inside it. GameInfo_LoadConfig takes the file only at the record's exact size, has
 * out-of-range fields reset, and pushes display and control settings into the engine. A refused or
 * repaired file is saved aside by KeepAside and raised as a one-time notice for the menus. The
 * default records are built at compile time as a raw byte block laid over the record at
 * RECORDS_OFFSET; the same block is the source for repairing tables with bad holders. The records
 * inserts work on pGameInfo and, through MarkRecordSet, flag and count each record written.
 */
#include "game/data/config.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/common/dk_heap.h"
#include "engine/pc/3d/c3d.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/input/dk_input.h"

namespace
{

// Default keyboard controls by function bit: the eight controls, then Escape.
struct DefaultKey
{
    uint32_t uFunction;
    int anKey[LOCAL_PLAYERS];
};
// Each row pairs a function bit with the key for player 0 and the key for player 1; the last row
// gives both players the same key. Lookups search by bit, so the row order only sets the order in
// which keys are redefined.
constexpr DefaultKey kDefaultKeys[9] = {
    {0x1, {37, 65}},   {0x2, {39, 83}},  {0x4, {38, 82}},   {0x8, {40, 68}},   {0x100, {100, 84}},
    {0x200, {104, 9}}, {0x80, {98, 81}}, {0x40, {102, 92}}, {0x400, {27, 27}},
};

// The default records: every holder "DRAVIK", none set by a player, each table sorted.
constexpr char kHolder[] = "DRAVIK";
// Points and tie values for each difficulty, best first, so a fresh table is already in the order
// Records_InsertChampionship compares against.
constexpr uint8_t kChampionshipPoints[DIFFICULTIES][RECORD_ENTRIES] = {
    {50, 30, 20, 10, 5}, {70, 50, 30, 15, 5}, {70, 50, 30, 15, 5}};
constexpr uint8_t kChampionshipTies[DIFFICULTIES][RECORD_ENTRIES] = {
    {4, 2, 1, 0, 0}, {6, 4, 2, 0, 0}, {6, 4, 2, 0, 0}};
// Rally totals in hundredths of a second, fastest first.
constexpr uint32_t kRallyTotals[RALLY_COUNTRIES][RECORD_ENTRIES] = {
    {121565, 125439, 153338, 155990, 164219}, {103812, 118240, 131977, 140315, 152006},
    {128733, 134520, 141288, 159467, 171302}, {110459, 122874, 137611, 149920, 160583},
    {132088, 139745, 148160, 163902, 177415}, {115276, 127392, 136847, 151135, 166708},
    {124910, 130655, 144319, 158276, 169844}, {136502, 145817, 157943, 170128, 182986}};
// A default stage time: about four minutes, longer for later countries and stages.
constexpr uint32_t DefaultStageTotal(int nCountry, int nStage)
{
    // For example, country 2, stage 3 gives 24000 + 3000 + 2700 = 29700. The secret stages are
    // priced as country 9, so secret stage 3 gives 40200.
    return 24000u + 1500u * static_cast<uint32_t>(nCountry) + 900u * static_cast<uint32_t>(nStage);
}
// The secret stages that exist: four.
constexpr int kSecretStages = 4;

// Writes the holder's characters without the NUL. The block starts zeroed, so the rest of the name
// field stays zero.
constexpr void PutHolder(std::array<uint8_t, RECORDS_SIZE>& block, int nOffset)
{
    for (int i = 0; kHolder[i] != '\0'; ++i)
        block[static_cast<size_t>(nOffset + i)] = static_cast<uint8_t>(kHolder[i]);
}

// Lays out one 30-byte stage entry: the holder from byte 0, the splits as low-byte-first pairs
// from byte 12, the total at bytes 26 and 27, and the car type at 28. The 0x10 bit beside the car
// type stays clear, so no default entry is marked as set by a player.
constexpr void PutStage(std::array<uint8_t, RECORDS_SIZE>& block, int nOffset, uint32_t uTotal,
                        int nCarType)
{
    PutHolder(block, nOffset);
    for (int k = 0; k < STAGE_SPLITS; ++k)
    {
        // Split k is total*(k+1)/(STAGE_SPLITS+1), so the splits rise evenly with k and even the
        // last one stays below the total.
        const uint32_t uSplit = uTotal * static_cast<uint32_t>(k + 1) / (STAGE_SPLITS + 1);
        block[static_cast<size_t>(nOffset + 12 + 2 * k)] = static_cast<uint8_t>(uSplit);
        block[static_cast<size_t>(nOffset + 13 + 2 * k)] = static_cast<uint8_t>(uSplit >> 8);
    }
    block[static_cast<size_t>(nOffset + 26)] = static_cast<uint8_t>(uTotal);
    block[static_cast<size_t>(nOffset + 27)] = static_cast<uint8_t>(uTotal >> 8);
    block[static_cast<size_t>(nOffset + 28)] = static_cast<uint8_t>(nCarType);
}

constexpr int StageCountOf(int nCountry)
{
    // Countries 8 and above have four stages; the others have seven when odd and six when even.
    // For example, country 3 gives 7 and country 2 gives 6.
    return nCountry >= 8 ? 4 : (nCountry % 2 == 1 ? 7 : 6);
}

// Writes the tables in the record's own order, so each loop's running offset must end exactly
// where the next table begins. The order is: championship entries of 15 bytes, three bytes left
// zero, rally entries of 16 bytes, then stage entries and secret-stage entries of 30 bytes each.
constexpr std::array<uint8_t, RECORDS_SIZE> MakeDefaultRecords()
{
    std::array<uint8_t, RECORDS_SIZE> block{};
    int nOffset = 0;
    for (int d = 0; d < DIFFICULTIES; ++d)
        for (int e = 0; e < RECORD_ENTRIES; ++e, nOffset += 15)
        {
            PutHolder(block, nOffset);
            block[static_cast<size_t>(nOffset + 12)] = kChampionshipPoints[d][e];
            // The tie value goes in the low nibble and a car type in the high nibble. The points
            // byte stays below 0x80; Records_InsertChampionship sets that bit on an entry a player
            // made.
            block[static_cast<size_t>(nOffset + 13)] =
                static_cast<uint8_t>(kChampionshipTies[d][e] | ((e * 3 % 14) << 4));
        }
    nOffset += 3;
    for (int c = 0; c < RALLY_COUNTRIES; ++c)
        for (int e = 0; e < RECORD_ENTRIES; ++e, nOffset += 16)
        {
            PutHolder(block, nOffset);
            // The total fills bits 0-18 and a car type bits 19-22. Bit 23, which
            // Records_InsertRallyTime sets for a player's time, stays clear. The value is written
            // low byte first.
            const uint32_t uValue =
                kRallyTotals[c][e] | (static_cast<uint32_t>((c + e) % 14) << 19);
            for (int i = 0; i < 4; ++i)
                block[static_cast<size_t>(nOffset + 12 + i)] =
                    static_cast<uint8_t>(uValue >> (8 * i));
        }
    // A stage a country does not have keeps zero times, under the same holder.
    for (int c = 0; c < STAGE_COUNTRIES; ++c)
        for (int s = 0; s < STAGES_PER_COUNTRY; ++s, nOffset += 30)
        {
            PutHolder(block, nOffset);
            // A stage the country lacks keeps a zero total. Records_SetStageTime needs a strictly
            // lower time, so such an entry can never take a record.
            if (s < StageCountOf(c))
                PutStage(block, nOffset, DefaultStageTotal(c, s), (c + s) % 14);
        }
    for (int s = 0; s < STAGES_PER_COUNTRY; ++s, nOffset += 30)
    {
        PutHolder(block, nOffset);
        // Only the first kSecretStages slots get times; the rest stay zero, like missing stages.
        if (s < kSecretStages)
            PutStage(block, nOffset, DefaultStageTotal(9, s), s);
    }
    return block;
}

// Evaluated at compile time, so setting defaults or repairing a table is a plain byte copy.
constexpr std::array<uint8_t, RECORDS_SIZE> kDefaultRecords = MakeDefaultRecords();
static_assert(RECORDS_OFFSET + RECORDS_SIZE == 6192);

// The option bits of the game data that bar records: byte 36 bit 6, byte 37 bits 0-5, byte 38
// bits 0-4 and 7 (bytes 35 to 40 from the first).
constexpr uint8_t kRecordBlockers[6] = {0x00, 0x40, 0x3F, 0x9F, 0x00, 0x00};

// Zero-fills the whole field and copies at most RECORD_HOLDER_SIZE-1 characters, so the stored
// name always ends in NUL. A null name leaves the field empty.
void CopyName(char* pszOut, const char* pszName)
{
    std::memset(pszOut, 0, RECORD_HOLDER_SIZE);
    if (pszName != nullptr)
        std::memcpy(pszOut, pszName, strnlen(pszName, RECORD_HOLDER_SIZE - 1));
}

// Every records insert ends here, so the records bit and count change only when an entry is
// actually written.
void MarkRecordSet()
{
    gpGame_Data->Options.uLanguage |= 0x40;
    ++gpGame_Data->Options.uRecordsSet;
}

// Makes room at nPlace of a five-entry table (the last entry falls out) and counts the record;
// the entry at nPlace is then the caller's to fill.
template <typename Entry> Entry& MakeRoom(Entry* pTable, int nPlace)
{
    // Moves RECORD_ENTRIES-1-nPlace entries down one slot; at place 4 nothing moves and the last
    // entry is simply overwritten. The returned slot still holds the old bytes, which callers read
    // to keep a flag bit. nPlace must be 0 to 4.
    std::memmove(&pTable[nPlace + 1], &pTable[nPlace],
                 sizeof(Entry) * static_cast<size_t>(RECORD_ENTRIES - 1 - nPlace));
    MarkRecordSet();
    return pTable[nPlace];
}

int Clamp(int nValue, int nMin, int nMax)
{
    return nValue < nMin ? nMin : (nValue > nMax ? nMax : nValue);
}

// What the player is told of the last load's configuration file, and whether it is still to be
// shown (the menu tick says it was, the frame reads it).
char gszConfigNotice[128];
// Atomic because the load sets it, the menus clear it and the frame reads it. KeepAside fills the
// text before raising the flag.
std::atomic<bool> gboConfigNoticeDue{false};

// Offsets of the tables within the default records.
constexpr size_t kRallyRecords = offsetof(GAME_INFO, aRally) - RECORDS_OFFSET;
constexpr size_t kStageRecords = offsetof(GAME_INFO, aStages) - RECORDS_OFFSET;
constexpr size_t kSecretRecords = offsetof(GAME_INFO, aSecretStages) - RECORDS_OFFSET;

// True only when every entry's holder passes GameInfo_IsGameName; the first failure ends the scan.
template <typename Entry> bool HoldsOnlyGameNames(const Entry* pEntries, int nEntries)
{
    for (int e = 0; e < nEntries; ++e)
        if (!GameInfo_IsGameName(pEntries[e].szHolder))
            return false;
    return true;
}

// The entries back to the default block's, when a holder's name is not the game's; whether so.
template <typename Entry> bool DefaultUnlessGameNames(Entry* pEntries, int nEntries, size_t uAt)
{
    // One bad holder resets every entry passed in, not just its own. uAt is where those entries
    // start inside the default block. The caller counts a true result as one change.
    if (HoldsOnlyGameNames(pEntries, nEntries))
        return false;
    std::memcpy(pEntries, kDefaultRecords.data() + uAt, sizeof(Entry) * nEntries);
    return true;
}

// A configuration file the load refused, or whose settings it changed: kept beside it as it
// was, so that nothing the player earned is lost unsaid, and told on standard error, in the log
// and on the next screen.
void KeepAside(const void* pFile, uint32_t uSize, const std::string& what)
{
    // The raw bytes as read are saved, not the repaired record, so the .bad file holds exactly
    // what was loaded.
    const BOOL boKept = DkSaveFile(CONFIG_FILE_NAME ".bad", DKLF_HARDDRIVE, pFile, uSize);
    std::string where = CONFIG_FILE_NAME;
    char szHost[2 * DK_HD_PATH_SIZE];
    const char* pszRoot = DkGetHardDrivePath();
    // The host path is added only when DkGetHostPath resolves it. A missing hard-disk root is
    // treated as an empty prefix.
    if (DkGetHostPath((std::string(pszRoot != nullptr ? pszRoot : "") + CONFIG_FILE_NAME).c_str(),
                      szHost, sizeof szHost))
        where += std::string(" (") + szHost + ")";
    const std::string line = "the configuration file " + where + " " + what +
                             (boKept ? "; it is kept as it was as " CONFIG_FILE_NAME ".bad"
                                     : "; it could not be kept aside as " CONFIG_FILE_NAME ".bad");
    std::fprintf(stderr, "dezor: %s\n", line.c_str());
    DkLog(line.c_str());
    // The screen notice is one of two short fixed lines, chosen by whether the copy was saved. The
    // detailed reason goes only to standard error and the log, and snprintf truncates to the
    // 128-byte buffer.
    std::snprintf(gszConfigNotice, sizeof gszConfigNotice, "%s",
                  boKept ? "Damaged settings file kept as " CONFIG_FILE_NAME ".bad"
                         : "Damaged settings file: defaults taken");
    gboConfigNoticeDue = true;
}

} // namespace

// Each championship table and each rally table counts as one unit, while every stage entry and
// secret-stage entry is checked and counted alone. The championship tables open the default block,
// so their offset is simply d times the table size.
int Records_CheckHolders(GAME_INFO* pInfo)
{
    int nChanged = 0;
    for (int d = 0; d < DIFFICULTIES; ++d)
        nChanged += DefaultUnlessGameNames(pInfo->aChampionship[d], RECORD_ENTRIES,
                                           sizeof pInfo->aChampionship[0] * d);
    for (int c = 0; c < RALLY_COUNTRIES; ++c)
        nChanged += DefaultUnlessGameNames(pInfo->aRally[c], RECORD_ENTRIES,
                                           kRallyRecords + sizeof pInfo->aRally[0] * c);
    for (int c = 0; c < STAGE_COUNTRIES; ++c)
        for (int n = 0; n < STAGES_PER_COUNTRY; ++n)
            nChanged += DefaultUnlessGameNames(&pInfo->aStages[c][n], 1,
                                               kStageRecords + sizeof pInfo->aStages[0] * c +
                                                   sizeof(StageRecord) * n);
    for (int n = 0; n < STAGES_PER_COUNTRY; ++n)
        nChanged += DefaultUnlessGameNames(&pInfo->aSecretStages[n], 1,
                                           kSecretRecords + sizeof(StageRecord) * n);
    return nChanged;
}

const char* GameInfo_GetConfigNotice(void)
{
    return gboConfigNoticeDue.load() ? gszConfigNotice : "";
}

void GameInfo_SetConfigNoticeShown(void)
{
    gboConfigNoticeDue = false;
}

void GameInfo_LoadConfig(void)
{
    GAME_INFO* pInfo = pGameInfo;
    // Cleared first, so a notice from an earlier load is not shown again when this file turns out
    // fine.
    gboConfigNoticeDue = false;
    // A missing file is the usual first run, not a fault to report.
    void* pFile = DkFileExists(CONFIG_FILE_NAME, DKLF_HARDDRIVE)
                      ? DkMallocLoadFile(CONFIG_FILE_NAME, DKLF_HARDDRIVE)
                      : nullptr;
    const uint32_t uSize = pFile != nullptr ? DkGetLastFileSize() : 0;
    // Only an exact size match is taken. A shorter or longer file is refused whole, never partly
    // copied.
    const bool boTaken = pFile != nullptr && uSize == GAME_INFO_SIZE;
    if (pFile != nullptr && !boTaken)
        KeepAside(pFile, uSize,
                  DkFormatString("is refused: it holds %u bytes, not the %d of the settings "
                                 "record, so the defaults are taken",
                                 uSize, GAME_INFO_SIZE));
    if (boTaken)
    {
        std::memcpy(pInfo, pFile, GAME_INFO_SIZE);
        // The file's bytes index tables and set counts: what is out of range takes its default.
        const int nChanged = GameInfo_CheckFields(pInfo);
        if (nChanged > 0)
            KeepAside(pFile, uSize,
                      DkFormatString("held %d settings, names or records out of range, which "
                                     "took their defaults",
                                     nChanged));
        // Network state is never taken from the file; it always starts zeroed after a load.
        std::memset(&pInfo->Network, 0, sizeof pInfo->Network);
        // The attract demo is a run's own state: a file that carries it would make every game
        // a demo that never saves.
        pInfo->uSessionFlags &= static_cast<uint8_t>(~1u);
        Controls_ApplyPlayerKeys();
        for (const PlayerInfo& player : pInfo->aPlayers)
        {
            // A stored controller type of -1 leaves the engine's type for that controller
            // unchanged.
            const int32_t nType = static_cast<int32_t>(GameInfo_Get32(player.aControllerType));
            if (nType != -1)
                DkSetControllerType(GameInfo_Get16(player.aController), nType);
        }
    }
    if (pFile != nullptr)
        DkHeapFree(pFile);
    // A refused or missing file leaves the record as it was, except the hardware type. That comes
    // from the registry when the value is 0 to 7, and is 0 otherwise.
    if (!boTaken)
    {
        const int nHardware = DkRegGetHardware();
        pInfo->Options.uHardwareType =
            static_cast<uint8_t>(nHardware >= 0 && nHardware <= 7 ? nHardware : 0);
    }
    // Runs whether or not the file was taken, so the engine always matches the record in use.
    DkSetDisplayDevice(pInfo->Options.uDisplayDevice);
    DkSetHardwareType(pInfo->Options.uHardwareType);
    DkSetObjectDetailLevel(pInfo->Options.uObjectPriority);
    DkSetEngineOptionA(pInfo->Options.uDisplayItem == 0 ? TRUE : FALSE);
    DkSetUse3DBitmaps((pInfo->Options.uGraphicsBits & GRAPHICS_3D_BITMAPS) != 0 ? TRUE : FALSE);
}

BOOL GameInfo_SaveConfig(void)
{
    // Bit 0 of the session flags marks the attract demo. In that case the function reports success
    // without writing, so callers do not treat a demo as a failed save.
    if (pGameInfo->uSessionFlags & 1)
        return TRUE;
    if (DkSaveFile(CONFIG_FILE_NAME, DKLF_HARDDRIVE, pGameInfo, GAME_INFO_SIZE))
        return TRUE;
    DkLog("GameInfo_SaveConfig: the configuration file " CONFIG_FILE_NAME
          " could not be written; the previous one is kept");
    return FALSE;
}

void Records_SetDefaults(GAME_INFO* pInfo)
{
    // A raw byte copy over everything from RECORDS_OFFSET on, replacing every table, including
    // entries players set.
    std::memcpy(reinterpret_cast<uint8_t*>(pInfo) + RECORDS_OFFSET, kDefaultRecords.data(),
                RECORDS_SIZE);
}

int Records_InsertChampionship(const char* pszName, int nCarType, int nTie, int nPoints,
                               int nDifficulty, int nGearbox, int nCheck)
{
    if (nDifficulty < 0 || nDifficulty >= DIFFICULTIES)
        return -1;
    // Clamped to the stored widths: 7 bits of points and 4 bits of tie.
    nPoints = Clamp(nPoints, 0, 0x7F);
    nTie = Clamp(nTie, 0, 0x0F);
    ChampionshipRecord* pTable = pGameInfo->aChampionship[nDifficulty];
    for (int nPlace = 0; nPlace < RECORD_ENTRIES; ++nPlace)
    {
        const int nHeld = pTable[nPlace].uPoints & 0x7F;
        const int nHeldTie = pTable[nPlace].uTie & 0x0F;
        // Higher points win, then a higher tie; an equal pair stays ahead of the newcomer. For
        // example, with points 50, 30, 20 and ties 4, 2, 1, inserting 30 with tie 3 passes place 0
        // and takes place 1, pushing the old 30 to place 2.
        if (nHeld > nPoints || (nHeld == nPoints && nHeldTie >= nTie))
            continue;
        ChampionshipRecord& entry = MakeRoom(pTable, nPlace);
        CopyName(entry.szHolder, pszName);
        entry.uPoints = static_cast<uint8_t>(nPoints | 0x80);
        entry.uTie = static_cast<uint8_t>(nTie | ((nCarType & 0x0F) << 4));
        // Bit 7 is kept from the entry that held this slot before the shift. The gearbox goes in
        // bit 0 and the check in bits 1-6.
        entry.uFlags =
            static_cast<uint8_t>((entry.uFlags & 0x80) | (nGearbox & 1) | ((nCheck & 0x3F) << 1));
        return nPlace;
    }
    return -1;
}

int Records_InsertRallyTime(int nCountry, const char* pszName, int nCarType, int32_t nTotal,
                            int nGearbox, int nCheck)
{
    // The stored total has 19 bits: a longer rally is not a record rather than a wrapped one.
    if (nCountry < 0 || nCountry >= RALLY_COUNTRIES || nTotal < 0 || nTotal > 0x7FFFF)
        return -1;
    RallyRecord* pTable = pGameInfo->aRally[nCountry];
    for (int nPlace = 0; nPlace < RECORD_ENTRIES; ++nPlace)
    {
        const uint32_t uHeld = GameInfo_Get32(pTable[nPlace].aValue) & 0x7FFFF;
        // Lower totals rank higher, and an equal time stays ahead. For example, inserting 125439
        // into country 0's defaults passes 121565 and 125439 and takes place 2.
        if (uHeld <= static_cast<uint32_t>(nTotal))
            continue;
        RallyRecord& entry = MakeRoom(pTable, nPlace);
        CopyName(entry.szHolder, pszName);
        const uint32_t uKept = GameInfo_Get32(entry.aValue) & 0x80000000u;
        // The total fills bits 0-18, the car type 19-22, a player's-time mark bit 23, the gearbox
        // bit 24 and the check bits 25-30. Bit 31 carries over from the slot's previous entry.
        GameInfo_Put32(entry.aValue, static_cast<uint32_t>(nTotal) |
                                         (static_cast<uint32_t>(nCarType & 0x0F) << 19) |
                                         (1u << 23) | (static_cast<uint32_t>(nGearbox & 1) << 24) |
                                         (static_cast<uint32_t>(nCheck & 0x3F) << 25) | uKept);
        return nPlace;
    }
    return -1;
}

int Records_SetStageTime(int nCountry, int nStage, const char* pszName, int nCarType,
                         const uint32_t* puSplits, uint32_t uTotal, int nGearbox, int nCheck)
{
    // The stored total has 16 bits: a longer stage is no record, never a wrapped short one.
    if (uTotal > 0xFFFF)
        return 0;
    StageRecord* pEntry = Records_GetStageEntry(nCountry, nStage);
    // Needs a strictly lower time than the one held. A null entry, which an out-of-range country
    // or stage gives, or a zero total never takes a record.
    if (pEntry == nullptr || uTotal >= GameInfo_Get16(pEntry->aTotal))
        return 0;
    CopyName(pEntry->szHolder, pszName);
    for (int k = 0; k < STAGE_SPLITS; ++k)
    {
        // A null split array stores zeros, and any split over 16 bits is capped at 0xFFFF rather
        // than wrapped.
        const uint32_t uSplit = puSplits != nullptr ? puSplits[k] : 0;
        GameInfo_Put16(pEntry->aSplits[k],
                       static_cast<uint16_t>(uSplit > 0xFFFF ? 0xFFFF : uSplit));
    }
    GameInfo_Put16(pEntry->aTotal, static_cast<uint16_t>(uTotal));
    const uint16_t uKept = GameInfo_Get16(pEntry->aFlags) & 0xF000;
    // The car type goes in bits 0-3, a player's-time mark in bit 4, the gearbox in bit 5 and the
    // check in bits 6-11. The top nibble of the old flags is kept.
    GameInfo_Put16(pEntry->aFlags,
                   static_cast<uint16_t>((nCarType & 0x0F) | 0x10 | ((nGearbox & 1) << 5) |
                                         ((nCheck & 0x3F) << 6) | uKept));
    MarkRecordSet();
    return 1;
}

BOOL Frontend_TimesMayBeRecorded(const GameData* pData)
{
    // A single blocker bit set in any of the six bytes bars recording.
    for (int i = 0; i < 6; ++i)
        if (pData->aOptionBits[i] & kRecordBlockers[i])
            return FALSE;
    return TRUE;
}

char Frontend_CodeCheckDigit(int nNumber)
{
    // The magnitude in 64 bits: the most negative int has none of its own.
    const int n = static_cast<int>(std::llabs(static_cast<long long>(nNumber)) % 10000);
    // Only the last four decimal digits count. For example, 1234 gives |13 - 24| = 11, and 1 xor 1
    // gives '0'; 1000 gives |10 - 0| = 10, and 1 xor 0 gives '1'.
    const int d3 = n / 1000, d2 = n / 100 % 10, d1 = n / 10 % 10, d0 = n % 10;
    const int v = std::abs((10 * d3 + d1) - (10 * d2 + d0));
    return static_cast<char>('0' + ((v / 10) ^ (v % 10)));
}

int Controls_GetDefaultKey(uint32_t uFunction, int nPlayer)
{
    if (nPlayer < 0 || nPlayer >= LOCAL_PLAYERS)
        return 0;
    // A linear search for the exact bit. A combined or unknown bit returns 0.
    for (const DefaultKey& key : kDefaultKeys)
        if (key.uFunction == uFunction)
            return key.anKey[nPlayer];
    return 0;
}

void Controls_SetDefaultKeys(int nPlayer)
{
    if (nPlayer < 0 || nPlayer >= LOCAL_PLAYERS)
        return;
    // Applies all nine rows, Escape included, to the keyboard controller with the player's number.
    for (const DefaultKey& key : kDefaultKeys)
        DkRedefineKeyboardKey(nPlayer, key.uFunction, key.anKey[nPlayer]);
}

void Controls_ApplyPlayerKeys(void)
{
    for (int p = 0; p < LOCAL_PLAYERS; ++p)
    {
        const PlayerInfo& player = pGameInfo->aPlayers[p];
        // The stored values come straight from the record; GameInfo_LoadConfig calls this only
        // after its field check has run.
        for (int k = 0; k < PLAYER_CONTROLS; ++k)
            DkRedefineKeyboardKey(p, GameInfo_Get16(player.aFunctionBits[k]),
                                  static_cast<int>(GameInfo_Get32(player.aKeys[k])));
    }
}

void Controls_EnsureKeyboardDefaults(void)
{
    for (int p = 0; p < LOCAL_PLAYERS; ++p)
    {
        PlayerInfo& player = pGameInfo->aPlayers[p];
        const int nController = GameInfo_Get16(player.aController);
        const DK_CONTROLLER* pController =
            nController < CONTROLLER_SETTINGS ? DkGetController(nController) : nullptr;
        // A player keeps the controller when its type is 1 or -1 or its port is 0 to 3. An index
        // of CONTROLLER_SETTINGS or more, or no controller returned, falls through to the reset.
        if (pController != nullptr && (pController->nType == 1 || pController->nType == -1 ||
                                       (pController->nPort >= 0 && pController->nPort <= 3)))
            continue;
        // Player p goes back to controller p, the keyboard controller that Controls_SetDefaultKeys
        // fills for that player.
        GameInfo_Put16(player.aController, static_cast<uint16_t>(p));
        Controls_SetDefaultKeys(p);
    }
}
