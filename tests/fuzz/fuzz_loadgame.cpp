// The load-game menu over a saved-game slot record. The input is the record, cut or padded with
// zeros to its 1,708 bytes. It is written as it is as slot 0's file, with right validity words
// (the data kit's seal) as slot 1's, and with right validity words and its country, mode,
// players, difficulty and cars brought into range as slot 2's; the other slots have no file. The
// menu is entered (which lists and summarises the slots), each slot's line and panel text are made,
// its tick runs on each slot and on the back item, and each slot is chosen: a slot loads when it is
// valid and its fields fit the record, and the load keeps this machine's controls and puts the rest
// where it belongs. What the fitted slot left in the record then goes through the three set-up
// menus, the three name entries, the stage select and the hand-over to the game data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/common/dk_heap.h"
#include "engine/common/dk_menu.h"
#include "engine/common/dk_text.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/dk_qtime.h"
#include "frontend/carselect.h"
#include "frontend/fedraw.h"
#include "frontend/loadgame.h"
#include "frontend/menutree.h"
#include "frontend/nameentry.h"
#include "frontend/setupmenus.h"
#include "frontend/stageselect.h"
#include "game/data/cartable.h"
#include "game/data/config.h"
#include "game/data/gameinfo.h"
#include "game/data/handover.h"
#include "game/hud/savegame.h"
#include "tests/fuzz/fuzz_display.h"
#include "tests/frontend/saved_slot.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{

constexpr SlotDate kDate = {2001, 1, 1, 12, 0, 0};
constexpr int kInfoPlayers = 52;
constexpr int kControls = 16; // bytes 16 to 99 of a player record
constexpr int kControlsSize = 84;
constexpr int kCarPalettes = 18;
constexpr int kFlagPalettes = 1;

GAME_INFO gDefaults;
GAME_INFO gBefore;

void Expect(bool boHolds, int nLine = __builtin_LINE())
{
    if (boHolds)
        return;
    std::fprintf(stderr, "fuzz_loadgame: the expectation of line %d failed\n", nLine);
    std::abort();
}

uint8_t* Bytes(GAME_INFO& info)
{
    return reinterpret_cast<uint8_t*>(&info);
}
const uint8_t* Bytes(const SaveSlotRecord& record)
{
    return reinterpret_cast<const uint8_t*>(&record);
}

uint32_t Get32(const uint8_t* p)
{
    return GameInfo_Get32(p);
}

// The validity rule, read without the module.
bool Valid(const SaveSlotRecord& record)
{
    const uint8_t* p = Bytes(record);
    return Get32(p + 4) == 0x12348765u && Get32(p + 8) == 1680 && Get32(p + 1704) == ~Get32(p);
}

// Whether the record can hold the slot's fields: a country with a word, a stage of seven and a
// stage count of 1 to 7, a mode, a players setting, a difficulty and two cars of the tables.
bool Fits(const SaveSlotRecord& record)
{
    const uint8_t* p = Bytes(record);
    return (p[328] & 0x0F) < 10 && (p[328] >> 4) < 7 && (p[325] & 0x0F) >= 1 &&
           (p[325] & 0x0F) <= 7 && (p[326] & 3) < 3 && ((p[326] >> 2) & 7) < 6 &&
           (p[1702] & 3) < 3 && (p[150] & 0x0F) < 14 && (p[306] & 0x0F) < 14;
}

// The slot's line as the list shows it: the name read within its twelve bytes and the date.
std::string ExpectedLine(const SaveSlotRecord& record)
{
    const char* pszName = reinterpret_cast<const char*>(Bytes(record) + 12);
    return std::string(pszName, strnlen(pszName, 12)) + " : " + SlotDateText(kDate);
}

void CheckTexts(int nSlot, bool boListed, const SaveSlotRecord& record)
{
    char szLine[PLAYER_NAME_SIZE + SAVE_SLOT_DATE_SIZE + 8];
    LoadGame_FormatLine(nSlot, szLine, sizeof szLine);
    Expect(szLine == (boListed ? ExpectedLine(record) : std::string(DkGetText(101))));
    char szBody[256];
    LoadGame_FormatBody(nSlot, szBody, sizeof szBody);
    Expect(boListed || szBody[0] == '\0');
    if (boListed)
    {
        const std::string car = CarTable_GetShortName(Bytes(record)[150] & 0x0F);
        Expect(std::strncmp(szBody, (car + "^").c_str(), car.size() + 1) == 0);
    }
    // Buffers too small for the text get what fits, ended.
    for (int nSize : {1, 2, 7})
    {
        char sz[8];
        std::memset(sz, 0x7F, sizeof sz);
        LoadGame_FormatLine(nSlot, sz, nSize);
        Expect(strnlen(sz, sizeof sz) < static_cast<size_t>(nSize));
        LoadGame_FormatBody(nSlot, sz, nSize);
        Expect(strnlen(sz, sizeof sz) < static_cast<size_t>(nSize));
    }
}

// What choosing a slot that loads leaves: the players from the slot but for this machine's
// controls, the country word at the slot's country, the mode, selection and players bytes, the
// record elsewhere as it was (but for the bytes the hand-over resets); then in the game data the
// hand-over's players, word and selection, and the slot's standings, progress and difficulty.
void CheckLoaded(const SaveSlotRecord& record)
{
    const uint8_t* pSlot = Bytes(record);
    const uint8_t* pWas = Bytes(gBefore);
    const uint8_t* pNow = Bytes(*pGameInfo);
    for (int i = kInfoPlayers; i < kInfoPlayers + 2 * PLAYER_INFO_SIZE; ++i)
    {
        const int nWithin = (i - kInfoPlayers) % PLAYER_INFO_SIZE;
        const bool boControls = nWithin >= kControls && nWithin < kControls + kControlsSize;
        // The name's and the initials' last bytes are always their ends.
        const bool boEnd = nWithin == PLAYER_NAME_SIZE - 1 || nWithin == PLAYER_NAME_SIZE + 3;
        Expect(pNow[i] == (boControls ? pWas[i] : boEnd ? 0 : pSlot[12 + i - kInfoPlayers]));
    }
    const int nCountry = pSlot[328] & 0x0F;
    for (int i = 364; i < 384; ++i)
        Expect(pNow[i] == ((i - 364) / 2 == nCountry ? pSlot[324 + (i - 364) % 2] : pWas[i]));
    Expect(pNow[384] == ((pSlot[326] & 3) | (pSlot[327] & 0x3F) << 2));
    Expect(pNow[385] == pSlot[328]);
    Expect(pNow[386] == ((pWas[386] & 0xE0) | ((pSlot[326] >> 2) & 7) |
                         ((pSlot[326] >> 6) & 1) << 3 | ((pSlot[326] >> 5) & 1) << 4));
    Expect(std::memcmp(pNow, pWas, 32) == 0);
    Expect(std::memcmp(pNow + 36, pWas + 36, kInfoPlayers - 36) == 0);
    Expect(std::memcmp(pNow + 387, pWas + 387, offsetof(GAME_INFO, Game) - 387) == 0);
    Expect(std::memcmp(pNow + RECORDS_OFFSET, pWas + RECORDS_OFFSET,
                       GAME_INFO_SIZE - RECORDS_OFFSET) == 0);

    const uint8_t* pGame = reinterpret_cast<const uint8_t*>(gpGame_Data);
    Expect(std::memcmp(pGame + 44, pNow + kInfoPlayers, 2 * PLAYER_INFO_SIZE) == 0);
    Expect(pGame[356] == pSlot[324] && pGame[357] == pSlot[325]);
    Expect(pGame[358] == (0x80 | (pSlot[326] & 0x7F)));
    Expect((pGame[359] & 0x3F) == (pSlot[327] & 0x3F));
    Expect(pGame[360] == pSlot[328]);
    Expect(std::memcmp(pGame + 364, pSlot + 332, 256) == 0);
    Expect(((pGame[24] >> 3) & 3) == (pSlot[1702] & 3));
}

// Chooses a slot item with the record as the defaults left it; whether it loaded.
bool Choose(int nSlot, const SaveSlotRecord& record, bool boLoads)
{
    *pGameInfo = gDefaults;
    gpGame_Data = &pGameInfo->Game;
    gBefore = *pGameInfo;
    LoadGameSlotSelect_LoadSlot(&gLoadGameMenu, &gLoadGameMenu.aItems[nSlot]);
    if (!boLoads)
    {
        Expect(std::memcmp(pGameInfo, &gBefore, sizeof gBefore) == 0);
        return false;
    }
    CheckLoaded(record);
    return true;
}

// The menus a loaded game's record goes through when the player sets up a new game instead.
void SetUpAndNameEntries(const GAME_INFO& loaded)
{
    struct
    {
        DK_MENU* pSetup;
        DK_MENU* (*pfnSetup)(DK_MENU*, uint8_t);
        DK_MENU* pNames;
        DK_MENU* (*pfnNames)(DK_MENU*, uint8_t);
    } const aModes[] = {
        {&gChampionshipSetupMenu, ChampionshipSetupMenu_Initialise, &gChampionshipNameEntryMenu,
         ChampionshipNameEntryMenu_Initialise},
        {&gRallySetupMenu, RallySetupMenu_Initialise, &gRallyNameEntryMenu,
         RallyNameEntryMenu_Initialise},
        {&gTimeTrialSetupMenu, TimeTrialSetupMenu_Initialise, &gTimeTrialNameEntryMenu,
         TimeTrialNameEntryMenu_Initialise},
    };
    for (const auto& mode : aModes)
        for (uint8_t uGoingBack : {0, 1})
        {
            *pGameInfo = loaded;
            gpGame_Data = &pGameInfo->Game;
            mode.pfnSetup(mode.pSetup, 0);
            SetupMenus_Handler(mode.pSetup);
            SetupMenus_Leave(mode.pSetup, uGoingBack);
            SetupMenus_Exit(mode.pSetup);
            NameEntry_StartAtFirstPlayer();
            mode.pfnNames(mode.pNames, 0);
            Expect(std::strlen(NameEntry_GetEditBuffer()) < PLAYER_NAME_SIZE);
            NameEntryMenus_Handler(mode.pNames);
            NameEntryMenus_Leave(mode.pNames, uGoingBack);
            NameEntryMenus_Exit(mode.pNames);
            if (mode.pSetup == &gTimeTrialSetupMenu)
            {
                SelectYourStageMenu_Initialise(&gSelectYourStageMenu, 0);
                SelectYourStageMenu_Handler(&gSelectYourStageMenu);
                SelectYourStageMenu_Leave(&gSelectYourStageMenu, uGoingBack);
                SelectYourStageMenu_Exit(&gSelectYourStageMenu);
            }
            CopyFrontendDataToGameData(pGameInfo, gpGame_Data);
            Expect(std::memcmp(gpGame_Data->aPlayers, pGameInfo->aPlayers,
                               sizeof pGameInfo->aPlayers) == 0);
            Expect(gpGame_Data->uSelection == pGameInfo->uSelection);
        }
}

void SetUp()
{
    // The hard-disk root on memory when it can be: every input writes three slot files.
    if (std::getenv("TMPDIR") == nullptr && access("/dev/shm", W_OK) == 0)
        setenv("TMPDIR", "/dev/shm", 0);
    // The menus place their items by the screen's size: a display, made once (with the heaps).
    if (!fuzz::OpenDisplay(16, false))
    {
        std::fprintf(stderr, "fuzz_loadgame: no display\n");
        std::abort();
    }
    DkSetClockMeasureCounts(1);
    Controls_SetDefaultKeys(0);
    Controls_SetDefaultKeys(1);
    GameInfo_ResetForTests();
    GameInfo_Initialise(pGameInfo);
    // Every country, car and stage open, so that the set-up menus offer all they can.
    for (int i = 42; i < 49; ++i)
        Bytes(*pGameInfo)[i] = 0xFF;
    Frontend_BuildMenus();
    gDefaults = *pGameInfo;
    std::filesystem::create_directories(fuzz::DriveCPath("save"));
    DkSetHardDrivePath("c:\\");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool boReady = []
    {
        SetUp();
        return true;
    }();
    (void)boReady;

    SaveSlotRecord raw{};
    // An empty input may come without bytes at all.
    if (size > 0)
        std::memcpy(&raw, data, size < sizeof raw ? size : sizeof raw);
    SaveSlotRecord sealed = raw;
    SealSlot(sealed, Get32(Bytes(raw)));
    SaveSlotRecord fitted = sealed;
    uint8_t* pFitted = reinterpret_cast<uint8_t*>(&fitted);
    pFitted[328] =
        static_cast<uint8_t>(((pFitted[328] >> 4) % 7) << 4 | (pFitted[328] & 0x0F) % 10);
    pFitted[325] = static_cast<uint8_t>((pFitted[325] & 0xF0) | (1 + (pFitted[325] & 0x0F) % 7));
    const int nPlayers = ((pFitted[326] >> 2) & 7) % 6;
    pFitted[326] =
        static_cast<uint8_t>((pFitted[326] & 0xE0) | nPlayers << 2 | (pFitted[326] & 3) % 3);
    fitted.uDifficulty =
        static_cast<uint8_t>((fitted.uDifficulty & 0xFC) | (fitted.uDifficulty & 3) % 3);
    for (int nAt : {150, 306})
        pFitted[nAt] = static_cast<uint8_t>((pFitted[nAt] & 0xF0) | (pFitted[nAt] & 0x0F) % 14);

    const bool boValid = Valid(raw);
    const bool boFits = Fits(raw);
    Expect(Valid(sealed) && Valid(fitted) && Fits(fitted));
    Expect((LoadGame_IsRecordLoadable(&raw) != FALSE) == boFits);

    // The summary keeps the caller's high nibble of its byte 2 and gives the car in the low one.
    uint8_t aSummary[3] = {0, 0, 0xA0};
    SaveGame_PackSummary(aSummary, &raw);
    Expect(aSummary[2] == (0xA0 | (Bytes(raw)[150] & 0x0F)));

    *pGameInfo = gDefaults;
    gpGame_Data = &pGameInfo->Game;
    // Nothing of an earlier input's stays on the heaps: the slot table and the files loaded.
    SaveGame_FreeSlots();
    DkHeapReset();
    DkTempHeapReset();
    const std::filesystem::path hardDisk = fuzz::DriveCPath("");
    PutSlotFile(hardDisk, 0, raw, kDate);
    PutSlotFile(hardDisk, 1, sealed, kDate);
    PutSlotFile(hardDisk, 2, fitted, kDate);
    LoadGameSlotSelect_Initialise(&gLoadGameMenu, 0);
    Expect((SaveGame_IsSlotValid(0) != FALSE) == boValid);
    Expect(SaveGame_IsSlotValid(1) && SaveGame_IsSlotValid(2));
    const bool abListed[3] = {boValid && boFits, boFits, true};
    int nListed = 0;
    for (int n = 0; n < SAVE_SLOTS; ++n)
    {
        const bool boListed = n < 3 && abListed[n];
        Expect((LoadGame_IsSlotListed(n) != FALSE) == boListed);
        nListed += boListed ? 1 : 0;
    }
    Expect(LoadGame_GetValidCount() == nListed);
    CheckTexts(0, abListed[0], raw);
    CheckTexts(1, abListed[1], sealed);
    CheckTexts(2, true, fitted);

    // The tick on each slot and on the back item: the slot's car palette, the flag's.
    for (int nItem : {0, 1, 2, SAVE_SLOTS})
    {
        gLoadGameMenu.nCurrentItem = nItem;
        Frontend_ForgetAppliedPalette();
        LoadGameSlotSelect_Handler(&gLoadGameMenu);
        const int nCar = nItem < 3 && abListed[nItem] ? (Bytes(raw)[150] & 0x0F) % 14 : 0;
        Expect(Frontend_GetPendingPaletteSlot() ==
               (nItem == SAVE_SLOTS ? kFlagPalettes + 9 : kCarPalettes + nCar));
    }

    // Each line drawn, current and not; the first slot item draws the list's panel too.
    for (int nItem : {0, 1, 2, 3, SAVE_SLOTS})
        for (BOOL boCurrent : {FALSE, TRUE})
        {
            LoadGameSlotSelect_DrawSlot(&gLoadGameMenu, &gLoadGameMenu.aItems[nItem], boCurrent);
            Expect(gLoadGameMenu.aItems[nItem].uEnabled ==
                   (nItem == SAVE_SLOTS || (nItem < 3 && abListed[nItem]) ? 1 : 0));
        }
    LoadGameSlotSelect_Draw(&gLoadGameMenu);

    Choose(0, raw, abListed[0]);
    Choose(1, sealed, abListed[1]);
    Choose(2, fitted, true);
    const GAME_INFO loaded = *pGameInfo;
    LoadGameSlotSelect_Leave(&gLoadGameMenu, 0);
    LoadGameSlotSelect_Exit(&gLoadGameMenu);
    Expect(SaveGame_GetSlot(2) == nullptr);
    DkMenu_SetPendingMenu(nullptr);

    SetUpAndNameEntries(loaded);
    return 0;
}
