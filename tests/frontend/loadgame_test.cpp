// The load-game menu over the data kit's slot files on its demo installation: the lines of valid
// and empty slots, the summary in the info panel, the palette that follows the cursor, the slots
// whose bytes the record cannot hold, the load itself into the record and the game data, and the
// quit menu that saves and ends the program.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_text.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "frontend/carselect.h"
#include "frontend/fedraw.h"
#include "frontend/loadgame.h"
#include "frontend/menusound.h"
#include "game/data/cartable.h"
#include "game/data/gamedata.h"
#include "game/hud/savegame.h"
#include "tests/frontend/frontend_fixture.h"
#include "tests/frontend/saved_slot.h"

namespace
{

constexpr int kBackItem = SAVE_SLOTS;
constexpr int kCarPalettes = 18; // the car group's first slot in the palette bank
constexpr int kChequeredFlagPalette = 1 + 9;
constexpr int kPlayerControls = 16; // bytes 16 to 99 of a player record
constexpr int kPlayerControlsSize = 84;

uint8_t& At(SaveSlotRecord& record, int nOffset)
{
    return reinterpret_cast<uint8_t*>(&record)[nOffset];
}

std::string Text(int nId)
{
    return DkGetText(nId);
}

class LoadGameTest : public FrontendTest
{
protected:
    void SetUp() override
    {
        FrontendTest::SetUp();
        SaveGame_FreeSlots();
        LoadGame_ResetForTests();
        CarSelect_ResetForTests();
    }
    void TearDown() override
    {
        FrontendTest::TearDown();
        SaveGame_FreeSlots();
        LoadGame_ResetForTests();
        gStandardMenuSounds.pfnMoved = MenuSound_PlayMove;
    }

    // The slot's file in the installation's save folder, written on the default date.
    void Place(int nSlot, const SaveSlotRecord& record)
    {
        PutSlotFile(std::filesystem::path(env.DriveC()) / "Dezor", nSlot, record);
    }

    // From the main menu into the load-game menu, until it takes keys and its items have been
    // drawn once (the draw is what makes an empty slot unselectable).
    void Enter()
    {
        Build();
        TickUntilInput();
        DkMenu_SetPendingMenu(&gLoadGameMenu);
        Step();
        for (int n = 0; n < 80 && (gpFrontendMenu.load() != &gLoadGameMenu ||
                                   gnMenuTickPhase.load() != MENU_TICK_INPUT);
             ++n)
            Step();
        ASSERT_EQ(gpFrontendMenu.load(), &gLoadGameMenu) << Frontend_GetMenuName(gpFrontendMenu);
        Step();
        Step();
    }
    static int Current() { return gLoadGameMenu.nCurrentItem; }
    static std::string Line(int nSlot)
    {
        char sz[256];
        LoadGame_FormatLine(nSlot, sz, sizeof sz);
        return sz;
    }
    static std::string Body(int nSlot)
    {
        char sz[256];
        LoadGame_FormatBody(nSlot, sz, sizeof sz);
        return sz;
    }
};

// The menu's title stands on the load panel at the head of the list, wholly inside it, once the
// list has come to rest on the screen.
TEST_F(LoadGameTest, TheTitleStandsOnTheLoadPanel)
{
    ASSERT_NO_FATAL_FAILURE(Enter());
    for (int n = 0; n < 40; ++n)
        Step();
    const DK_SURFACE* pPanel = gFrontendSprites.pLoadPanel;
    ASSERT_NE(pPanel, nullptr);
    int nPanelX = 0, nPanelY = 0;
    LoadGame_GetListPixels(&gLoadGameMenu, &nPanelX, &nPanelY);
    EXPECT_GE(nPanelX, 0);
    EXPECT_GE(nPanelY, 0);
    EXPECT_LE(nPanelX + pPanel->rect.w, d2d->nWidth);
    const char* pszTitle = DkGetText(gLoadGameMenu.nTitleId);
    ASSERT_STRNE(pszTitle, "");
    const DK_FONT* pFont = gLoadGameMenu.apFonts[0];
    ASSERT_NE(pFont, nullptr);
    int nX = 0, nY = 0;
    LoadGame_GetTitlePixels(&gLoadGameMenu, &nX, &nY);
    const int nWidth = DkStringLength(pszTitle, pFont), nHeight = DkStringHeight(pszTitle, pFont);
    EXPECT_GE(nX - nWidth / 2, nPanelX);
    EXPECT_LE(nX - nWidth / 2 + nWidth, nPanelX + pPanel->rect.w);
    EXPECT_GE(nY - nHeight / 2, nPanelY);
    EXPECT_LE(nY - nHeight / 2 + nHeight, nPanelY + pPanel->rect.h);
}

// Valid slot files are listed with the player's name and the file's date, a name of twelve read
// within its field; an empty or invalid slot shows text 101; the info panel shows the car's short
// name, the difficulty, the country of the next stage's rally, that stage and the points before
// it.
TEST_F(LoadGameTest, ValidSlotsShowNameDateAndSummaryOthersShowTheEmptyText)
{
    struct
    {
        const char* pszWhat;
        int nSlot;
        Slot slot;
        bool boSpoilt;
        const char* pszLine; // the name before the date; null: the empty text
        // The panel: car type, difficulty, rally index, stage number, points.
        int nCar, nDifficulty, nRally, nStage, nPoints;
    } const aCases[] = {
        {"a name of twelve without its end, mid-rally", 0,
         Slot{"ABCDEFGHIJKL", 5, 3, 0x13, 6, 0x04, 2, 4, {7, 8, 9, 50}}, false, "ABCDEFGHIJKL", 5,
         2, 3, 3, 24},
        {"the rally's last stage: the next rally's first, no entrant", 2,
         Slot{"BO", 13, 0, 0x24, 6, 0x04, 0, -1, {}}, false, "BO", 13, 0, 5, 1, 255},
        {"the first rally", 4, Slot{"CY", 0, 0, 0x00, 4, 0x04, 1, 0, {3, 3}}, false, "CY", 0, 1, 0,
         2, 0},
        {"a slot that fails its check", 5, Slot{"DI"}, true, nullptr, 0, 0, 0, 0, 0},
    };
    for (const auto& c : aCases)
    {
        SaveSlotRecord record = MakeSlot(c.slot);
        if (c.boSpoilt)
            record.aCheck[0] ^= 1;
        Place(c.nSlot, record);
    }
    ASSERT_NO_FATAL_FAILURE(Enter());
    EXPECT_EQ(LoadGame_GetValidCount(), 3);
    const std::string empty = Text(101);
    for (int n : {1, 3, 6, 11})
    {
        EXPECT_FALSE(LoadGame_IsSlotListed(n)) << n;
        EXPECT_EQ(Line(n), empty) << n;
        EXPECT_EQ(gLoadGameMenu.aItems[n].uEnabled, 0) << n;
    }
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(LoadGame_IsSlotListed(c.nSlot) != FALSE, c.pszLine != nullptr);
        EXPECT_EQ(gLoadGameMenu.aItems[c.nSlot].uEnabled, c.pszLine != nullptr ? 1 : 0);
        if (c.pszLine == nullptr)
        {
            EXPECT_EQ(Line(c.nSlot), empty);
            EXPECT_EQ(Body(c.nSlot), "");
            continue;
        }
        EXPECT_EQ(Line(c.nSlot), std::string(c.pszLine) + " : " + SlotDateText(kSlotDate));
        EXPECT_EQ(Body(c.nSlot), std::string(CarTable_GetShortName(c.nCar)) + "^" +
                                     Text(103 + c.nDifficulty) + "^" + Text(34 + c.nRally) + "^" +
                                     Text(2) + " " + std::to_string(c.nStage) + "^" +
                                     std::to_string(c.nPoints) + " " + Text(100));
    }
    EXPECT_FALSE(std::string(CarTable_GetShortName(5)).empty());
    EXPECT_NE(empty, Text(103));
}

// The cursor passes over the empty slots, the palette follows the current slot's car and is the
// chequered flag's on the back item, and moves sound.
TEST_F(LoadGameTest, TheCursorSkipsEmptySlotsAndThePaletteFollowsTheSlotsCar)
{
    Place(1, MakeSlot(Slot{"ANNA", 5}));
    Place(3, MakeSlot(Slot{"BO", 0x1B}));
    ASSERT_NO_FATAL_FAILURE(Enter());
    EXPECT_EQ(gStandardMenuSounds.pfnMoved, MenuSound_PlayMove);
    struct
    {
        int nKey; // 0: none, the state on coming
        int nItem;
        int nPalette;
    } const aSteps[] = {
        {0, 1, kCarPalettes + 5},
        {DK_VK_DOWN, 3, kCarPalettes + 11},
        {DK_VK_DOWN, kBackItem, kChequeredFlagPalette},
        {DK_VK_UP, 3, kCarPalettes + 11},
        {DK_VK_UP, 1, kCarPalettes + 5},
        {DK_VK_DOWN, 3, kCarPalettes + 11},
    };
    for (const auto& s : aSteps)
    {
        SCOPED_TRACE(testing::Message() << "key " << s.nKey << " to item " << s.nItem);
        if (s.nKey != 0)
            Press(s.nKey);
        // The tick selects; the main thread's frame applies (on an 8-bit display).
        ASSERT_TRUE(Tick());
        EXPECT_EQ(Current(), s.nItem);
        EXPECT_EQ(Frontend_GetPendingPaletteSlot(), s.nPalette);
        Pass();
    }
    EXPECT_EQ(gpFrontendMenu.load(), &gLoadGameMenu);
}

// With twelve empty slots nothing can be chosen but the back item, which works, and moves make
// no sound until the menu is left.
TEST_F(LoadGameTest, TwelveEmptySlotsLeaveTheBackItemAndSilentMoves)
{
    ASSERT_NO_FATAL_FAILURE(Enter());
    EXPECT_EQ(LoadGame_GetValidCount(), 0);
    EXPECT_EQ(gStandardMenuSounds.pfnMoved, nullptr);
    for (int n = 0; n < SAVE_SLOTS; ++n)
    {
        EXPECT_EQ(Line(n), Text(101)) << n;
        EXPECT_EQ(gLoadGameMenu.aItems[n].uEnabled, 0) << n;
    }
    EXPECT_EQ(Current(), kBackItem);
    Tap(DK_VK_UP);
    EXPECT_EQ(Current(), kBackItem);
    EXPECT_EQ(gStandardMenuSounds.pfnMoved, nullptr);
    Tap(DK_VK_RETURN);
    EXPECT_EQ(gStandardMenuSounds.pfnMoved, MenuSound_PlayMove);
    for (int n = 0; n < 80 && gpFrontendMenu.load() != &gMainMenu; ++n)
        Step();
    EXPECT_EQ(gpFrontendMenu.load(), &gMainMenu) << Frontend_GetMenuName(gpFrontendMenu);
    EXPECT_EQ(gGamePasses.nPasses, 0);
}

// A slot whose country, mode, players, difficulty or cars the record cannot hold is shown as
// empty and cannot be loaded: its country word would land on the mode, stage and players bytes,
// its car would index past the car tables.
TEST_F(LoadGameTest, SlotsTheRecordCannotHoldAreShownEmptyAndDoNotLoad)
{
    struct
    {
        const char* pszWhat;
        Slot slot;
        bool boLoadable;
    } const aCases[] = {
        {"the highest of each: country 9 at stage index 6 of 7, mode 2, players 5, difficulty 2, "
         "cars 13",
         Slot{"OK", 0x1D, 0x0D, 0x69, 7, 0x16, 2}, true},
        {"stage index 7", Slot{"S", 2, 3, 0x71}, false},
        {"stage count 0", Slot{"S", 2, 3, 0x21, 0}, false},
        {"stage count 8", Slot{"S", 2, 3, 0x21, 8}, false},
        {"country 10", Slot{"C", 2, 3, 0x0A}, false},
        {"country 15", Slot{"C", 2, 3, 0x3F}, false},
        {"mode 3", Slot{"M", 2, 3, 0x21, 6, 0x07}, false},
        {"players 6", Slot{"P", 2, 3, 0x21, 6, 0x18}, false},
        {"players 7", Slot{"P", 2, 3, 0x21, 6, 0x7C}, false},
        {"difficulty 3", Slot{"D", 2, 3, 0x21, 6, 0x04, 3}, false},
        {"player 1's car 15", Slot{"A", 0x1F, 3}, false},
        {"player 2's car 15", Slot{"B", 2, 0xFF}, false},
    };
    for (int n = 0; n < static_cast<int>(std::size(aCases)); ++n)
        Place(n, MakeSlot(aCases[n].slot));
    ASSERT_NO_FATAL_FAILURE(Enter());
    std::vector<uint8_t> before(GameInfo_Bytes(), GameInfo_Bytes() + GAME_INFO_SIZE);
    for (int n = 0; n < static_cast<int>(std::size(aCases)); ++n)
    {
        SCOPED_TRACE(aCases[n].pszWhat);
        SaveSlotRecord record = MakeSlot(aCases[n].slot);
        EXPECT_EQ(LoadGame_IsRecordLoadable(&record) != FALSE, aCases[n].boLoadable);
        EXPECT_EQ(LoadGame_IsSlotListed(n) != FALSE, aCases[n].boLoadable);
        EXPECT_EQ(gLoadGameMenu.aItems[n].uEnabled, aCases[n].boLoadable ? 1 : 0);
        if (aCases[n].boLoadable)
            continue;
        EXPECT_EQ(Line(n), Text(101));
        // Chosen all the same (as a stale cursor would): nothing changes and no game starts.
        LoadGameSlotSelect_LoadSlot(&gLoadGameMenu, &gLoadGameMenu.aItems[n]);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), GameInfo_Bytes()));
        Step();
        EXPECT_EQ(gnMenuTickPhase.load(), MENU_TICK_INPUT);
        EXPECT_EQ(gpFrontendMenu.load(), &gLoadGameMenu);
    }
    // The one that fits loads and starts the game.
    LoadGameSlotSelect_LoadSlot(&gLoadGameMenu, &gLoadGameMenu.aItems[0]);
    EXPECT_EQ(GameInfo_Bytes()[385], 0x69);
    for (int n = 0; n < 80 && gGamePasses.nPasses == 0; ++n)
        Step();
    EXPECT_GT(gGamePasses.nPasses, 0);
}

struct LoadCase
{
    const char* pszWhat;
    uint8_t uSelection;     // record 328
    uint8_t aWord[2];       // record 324
    uint8_t uType;          // record 326
    uint8_t uCounters;      // record 327
    uint8_t uDifficulty;    // record 1,702
    uint8_t uPlayersBefore; // GAME_INFO 386 before the load
    int nMachineDifficulty; // GAME_INFO 32 bits 3-4
};
void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.pszWhat;
}

class LoadActionTest : public LoadGameTest, public testing::WithParamInterface<LoadCase>
{
};

// Choosing a slot puts its players (names, cars, set-up) and its game back, keeps both players'
// controls this machine's, and starts the game at the saved stage with the saved standings.
TEST_P(LoadActionTest, ChoosingASlotPutsItsGameBackAndStartsIt)
{
    const LoadCase& c = GetParam();
    SaveSlotRecord record{};
    for (int i = 0; i < SAVE_SLOT_SIZE; ++i)
        At(record, i) = static_cast<uint8_t>(i * 7 + 1);
    std::memcpy(&At(record, SAVE_PLAYERS), "ANNA", 5);
    std::memcpy(&At(record, SAVE_PLAYERS + SAVE_PLAYER_SIZE), "BORIS", 6);
    // A slot's controls would be another machine's: a pattern no machine has.
    for (int p = 0; p < LOCAL_PLAYERS; ++p)
        std::memset(&At(record, SAVE_PLAYERS + p * SAVE_PLAYER_SIZE + kPlayerControls), 0xEE,
                    kPlayerControlsSize);
    At(record, SAVE_CAR_TYPE) = 0x17;
    At(record, SAVE_CAR_TYPE + SAVE_PLAYER_SIZE) = 0x0C;
    At(record, SAVE_COUNTRY_WORD) = c.aWord[0];
    At(record, SAVE_COUNTRY_WORD + 1) = c.aWord[1];
    At(record, SAVE_GAME_TYPE) = c.uType;
    At(record, SAVE_COUNTERS) = c.uCounters;
    At(record, SAVE_SELECTION) = c.uSelection;
    record.uDifficulty = c.uDifficulty;
    SealSlot(record, 0xAA5A5A5Au);
    ASSERT_TRUE(LoadGame_IsRecordLoadable(&record));
    Place(0, record);
    ASSERT_NO_FATAL_FAILURE(Enter());
    ASSERT_EQ(Current(), 0);

    uint8_t* pInfo = GameInfo_Bytes();
    for (int i = 364; i < 384; ++i)
        pInfo[i] = static_cast<uint8_t>(0x80 + i);
    pInfo[386] = c.uPlayersBefore;
    uint8_t& uLanguage = pGameInfo->Options.uLanguage;
    uLanguage = static_cast<uint8_t>((uLanguage & ~0x18) | c.nMachineDifficulty << 3);
    const std::vector<uint8_t> before(pInfo, pInfo + GAME_INFO_SIZE);
    const uint8_t* pSlot = &At(record, 0);

    Press(DK_VK_RETURN);

    // The record: players from the slot but for their controls, the ends of their names and
    // initials always there.
    for (int i = 52; i < 364; ++i)
    {
        const int nWithin = (i - 52) % SAVE_PLAYER_SIZE;
        const bool boControls =
            nWithin >= kPlayerControls && nWithin < kPlayerControls + kPlayerControlsSize;
        const bool boEnd = nWithin == PLAYER_NAME_SIZE - 1 || nWithin == PLAYER_NAME_SIZE + 3;
        ASSERT_EQ(pInfo[i], boControls ? before[i]
                            : boEnd    ? 0
                                       : pSlot[SAVE_PLAYERS + i - 52])
            << "GAME_INFO byte " << i;
    }
    const int nCountry = c.uSelection & 0x0F;
    for (int i = 364; i < 384; ++i)
    {
        const bool boWord = i == 364 + 2 * nCountry || i == 365 + 2 * nCountry;
        EXPECT_EQ(pInfo[i], boWord ? c.aWord[i - 364 - 2 * nCountry] : before[i])
            << "GAME_INFO byte " << i;
    }
    EXPECT_EQ(pInfo[384], (c.uType & 0x03) | (c.uCounters & 0x3F) << 2);
    EXPECT_EQ(pInfo[385], c.uSelection);
    EXPECT_EQ(pInfo[386], (c.uPlayersBefore & 0xE0) | (c.uType >> 2 & 7) | (c.uType >> 6 & 1) << 3 |
                              (c.uType >> 5 & 1) << 4);
    EXPECT_EQ(pInfo[32] & 0x18, c.nMachineDifficulty << 3) << "the machine's difficulty stays";

    // The game data: the hand-over's, then the saved game's own state over it.
    const auto checkGame = [&]
    {
        const uint8_t* pGame = GameData_Bytes();
        EXPECT_EQ(std::memcmp(pGame + 44, pInfo + 52, 2 * SAVE_PLAYER_SIZE), 0) << "players";
        EXPECT_EQ(pGame[356], c.aWord[0]);
        EXPECT_EQ(pGame[357], c.aWord[1]);
        EXPECT_EQ(pGame[358], 0x80 | (c.uType & 0x7F));
        EXPECT_EQ(pGame[359] & 0x3F, c.uCounters & 0x3F);
        EXPECT_EQ(pGame[360], c.uSelection);
        EXPECT_EQ(std::memcmp(pGame + 364, pSlot + SAVE_ENTRANTS, 256), 0) << "standings";
        EXPECT_EQ(pGame[24] >> 3 & 3, c.uDifficulty & 3);
        EXPECT_EQ(pGame[24] & 7, pInfo[32] & 7) << "the language";
    };
    checkGame();

    // The start marker is next: the game runs with what was loaded.
    for (int n = 0; n < 80 && gGamePasses.nPasses == 0; ++n)
        Step();
    ASSERT_GT(gGamePasses.nPasses, 0);
    checkGame();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadActionTest,
    testing::Values(
        LoadCase{"a championship in country 3 at its third stage, both set bits, bits 5-7 kept",
                 0x23,
                 {0x07, 0x06},
                 0x64,
                 0xEA,
                 0xFE,
                 0xE3,
                 0},
        LoadCase{"a rally of the last country word, the second set bit alone",
                 0x09,
                 {0x0F, 0x04},
                 0x21,
                 0x15,
                 0x01,
                 0x5F,
                 2}));

struct QuitCase
{
    const char* pszWhat;
    bool boDemo;
    bool boNumLock;
};
void PrintTo(const QuitCase& c, std::ostream* os)
{
    *os << c.pszWhat;
}

class QuitTest : public LoadGameTest, public testing::WithParamInterface<QuitCase>
{
};

// Entering the quit menu saves the configuration (but not in the attract demo), puts NumLock
// back as it was before the menus and ends the program.
TEST_P(QuitTest, TheQuitSavesTheConfigurationRestoresNumLockAndEnds)
{
    const QuitCase& c = GetParam();
    Build();
    TickUntilInput();
    const std::string config = env.DriveC() + "/Dezor/save/diVevov.cfg";
    std::filesystem::remove(config);
    // The pass remembers the state; the menus' own setting differs from it.
    DkSetNumLock(c.boNumLock ? TRUE : FALSE);
    Pass();
    DkSetNumLock(c.boNumLock ? FALSE : TRUE);
    if (c.boDemo)
        pGameInfo->uSessionFlags |= 0x01;
    DkMenu_SetPendingMenu(&gQuitMenu);
    for (int n = 0; n < 80 && !gfQuitRequested; ++n)
        ASSERT_TRUE(Tick());
    ASSERT_TRUE(gfQuitRequested);
    EXPECT_EQ(DkGetNumLock() != FALSE, c.boNumLock);

    const std::string log = Log();
    EXPECT_NE(log.find(std::string("Restoring NumLock to ") + (c.boNumLock ? "1" : "0")),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("!!! QUIT !!! QUIT !!! QUIT !!! QUIT !!! QUIT !!! QUIT !!! QUIT !!!"),
              std::string::npos)
        << log;
    if (c.boDemo)
    {
        EXPECT_FALSE(std::filesystem::exists(config));
        return;
    }
    const std::string saved = ReadWholeFile(config);
    ASSERT_EQ(saved.size(), static_cast<size_t>(GAME_INFO_SIZE));
    EXPECT_EQ(std::memcmp(saved.data(), pGameInfo, GAME_INFO_SIZE), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuitTest,
                         testing::Values(QuitCase{"NumLock off before the menus", false, false},
                                         QuitCase{"NumLock on before the menus", false, true},
                                         QuitCase{"the attract demo saves nothing", true, false}));

} // namespace
