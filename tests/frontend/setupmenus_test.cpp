// The three set-up menus on the data kit's demo installation: the countries each visit offers
// and which of them may be chosen, the cars the car items start on, the OK item that only a
// choice that may be taken lets through, the players item's effect on the other items, what
// leaving writes into the record, and the swing of the items and the slide of the info panel
// that keep the keys off until they are over.

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/carselect.h"
#include "frontend/fedraw.h"
#include "frontend/nameentry.h"
#include "frontend/screenwipe.h"
#include "frontend/setupmenus.h"
#include "tests/frontend/frontend_fixture.h"
#include "tests/frontend/menu_keys.h"
#include "tests/frontend/surface_pixels.h"

namespace
{

constexpr int32_t kOne = 0x10000;

constexpr KeyFlags kNoKeys{0, 0, 0, 0};

KeyFlags Flags(const DK_MENU* pMenu)
{
    return MenuKeyFlags(pMenu);
}

uint8_t& RecordByte(int nOffset)
{
    return reinterpret_cast<uint8_t*>(pGameInfo)[nOffset];
}

// The record bytes a set-up visit reads, as a test sets them before the menu comes up.
struct Record
{
    int nDifficulty = 2;  // byte 32 bits 3-4
    uint8_t uOpened = 0;  // 42: half-opened countries low nibble, opened high
    uint8_t uUnlocks = 0; // 43: bit 0 kit cars at difficulty 1, bits 1-3 super special stages
    uint8_t uBonus = 0;   // 44
    uint8_t uSecret = 0;  // 47: bits 4-7 secret stages
    uint8_t uClassic = 0; // 48: bit 3 the four classic bonus cars
    uint8_t uCar1 = 0;    // 190
    uint8_t uCar2 = 0;    // 346
    uint8_t uMode = 0;    // 384
    uint8_t uCountry = 0; // 385
    uint8_t uPlayers = 0; // 386
};

constexpr uint8_t SuperSpecials(int n)
{
    return static_cast<uint8_t>(n << 1);
}

void Apply(const Record& r)
{
    uint8_t& uDifficulty = pGameInfo->Options.uLanguage;
    uDifficulty = static_cast<uint8_t>((uDifficulty & ~0x18) | (r.nDifficulty << 3));
    RecordByte(42) = r.uOpened;
    RecordByte(43) = r.uUnlocks;
    RecordByte(44) = r.uBonus;
    RecordByte(47) = r.uSecret;
    RecordByte(48) = r.uClassic;
    RecordByte(190) = r.uCar1;
    RecordByte(346) = r.uCar2;
    RecordByte(384) = r.uMode;
    RecordByte(385) = r.uCountry;
    RecordByte(386) = r.uPlayers;
}

const char* MenuName(const DK_MENU* pMenu)
{
    if (pMenu == &gChampionshipSetupMenu)
        return "championship";
    if (pMenu == &gRallySetupMenu)
        return "rally";
    if (pMenu == &gTimeTrialSetupMenu)
        return "time trial";
    return "?";
}

// A 16-bit surface's pixels.
std::vector<uint16_t> Read(DK_SURFACE* pSurface)
{
    return ReadPixels16(pSurface);
}

void Fill(DK_SURFACE* pSurface, uint16_t uValue)
{
    FillPixels16(pSurface, uValue);
}

class SetupMenusTest : public FrontendTest
{
protected:
    void SetUp() override
    {
        FrontendTest::SetUp();
        SetupMenus_ResetForTests();
        CarSelect_ResetForTests();
        NameEntry_ResetForTests();
    }
    void TearDown() override
    {
        DkSetWipesInstant(FALSE);
        FrontendTest::TearDown();
    }

    // A tick and the frame the main thread draws after it.

    // Asks for a set-up menu from the input phase of the menu on screen. The record is set once
    // that menu has been left (leaving a set-up menu writes the record); the ticks then run up
    // to the one that enters the set-up menu, whose frame is not drawn yet.
    void AskFor(DK_MENU* pMenu, const Record& record)
    {
        ASSERT_EQ(gnMenuTickPhase.load(), MENU_TICK_INPUT);
        // The pans and swings move rather than jump to their ends.
        pGameInfo->Options.uGraphicsBits |= GRAPHICS_WIPES;
        DkMenu_SetPendingMenu(pMenu);
        Step();
        Apply(record);
        for (int n = 0; n < 80 && gpFrontendMenu.load() != pMenu; ++n)
        {
            ASSERT_TRUE(Tick());
            if (gpFrontendMenu.load() != pMenu)
                Pass();
        }
        ASSERT_EQ(gpFrontendMenu.load(), pMenu) << Frontend_GetMenuName(gpFrontendMenu);
    }
    // Enters a set-up menu with the record given, building the front end first or coming by
    // the main menu from the menu on screen; returns once the items stand still and the menu
    // takes keys.
    void Enter(DK_MENU* pMenu, const Record& record)
    {
        if (gnFrontendGameState == 0)
            Build();
        else if (gpFrontendMenu.load() != &gMainMenu)
        {
            DkMenu_SetPendingMenu(&gMainMenu);
            Step();
        }
        TickUntilInput();
        ASSERT_EQ(gpFrontendMenu.load(), &gMainMenu) << Frontend_GetMenuName(gpFrontendMenu);
        AskFor(pMenu, record);
        Pass();
        for (int n = 0; n < 40 && Flags(pMenu) != kAllKeys; ++n)
            Step();
        ASSERT_EQ(Flags(pMenu), kAllKeys);
        ASSERT_EQ(gnMenuTickPhase.load(), MENU_TICK_INPUT);
    }

    static DK_MENU_ITEM* Item(DK_MENU* pMenu, int32_t nId)
    {
        DK_MENU_ITEM* pItem = DkMenu_GetItem(pMenu, nId);
        EXPECT_NE(pItem, nullptr) << "item " << nId;
        return pItem;
    }
    static int32_t CurrentId(const DK_MENU* pMenu)
    {
        return pMenu->aItems[pMenu->nCurrentItem].nId;
    }
    // Moves the selection up to an item, as the player would.
    void Select(DK_MENU* pMenu, int32_t nId)
    {
        for (int n = 0; n < DK_MENU_MAX_ITEMS && CurrentId(pMenu) != nId; ++n)
            Tap(DK_VK_UP);
        ASSERT_EQ(CurrentId(pMenu), nId);
    }
    // Selects an item and changes its value to the one wanted, a key at a time.
    void ChangeTo(DK_MENU* pMenu, int32_t nId, int32_t nValue)
    {
        ASSERT_NO_FATAL_FAILURE(Select(pMenu, nId));
        DK_MENU_ITEM* pItem = Item(pMenu, nId);
        for (int n = 0; n < 2 * DK_MENU_MAX_ITEMS && pItem->nValue != nValue; ++n)
            Tap(pItem->nValue < nValue ? DK_VK_RIGHT : DK_VK_LEFT);
        ASSERT_EQ(pItem->nValue, nValue);
    }
};

// --- The countries a visit offers

// The rally opens the super special stages with more than four of them and never offers the
// secret stages; the time trial offers the super special stages with any open and the secret
// stages with any of those open. A stored country the item does not offer comes back as the
// first; the stage in the byte's high nibble does not count. One build, a visit a case: what a
// visit offers owes nothing to the visit before.
TEST_F(SetupMenusTest, TheCountryItemOffersTheCountriesOpenAndKeepsAStoredOneItOffers)
{
    const struct
    {
        const char* pszWhat;
        DK_MENU* pMenu;
        uint8_t uUnlocks; // byte 43
        uint8_t uSecret;  // byte 47
        uint8_t uStored;  // byte 385
        int nCount;       // the visit's country count
        int nOffered;     // the country item's values
        int nShown;       // the country the item starts on
    } aCases[] = {
        {"rally, five super specials: 10, the item offers 0-8 and keeps 8", &gRallySetupMenu,
         SuperSpecials(5), 0, 0x38, 10, 9, 8},
        {"rally, four super specials: 8, a stored 8 is not offered", &gRallySetupMenu,
         SuperSpecials(4), 0xF0, 8, 8, 8, 0},
        {"rally, four super specials: a stored 7 stays", &gRallySetupMenu, SuperSpecials(4), 0, 7,
         8, 8, 7},
        {"rally, seven super specials and the secret stages: a stored 9 is 0", &gRallySetupMenu,
         SuperSpecials(7) | 1, 0xF0, 9, 10, 9, 0},
        {"time trial, a secret stage open: 10, keeps 9", &gTimeTrialSetupMenu, SuperSpecials(1),
         0x10, 9, 10, 10, 9},
        {"time trial, none open: 8 even with the secret stages", &gTimeTrialSetupMenu, 0, 0xF0, 8,
         8, 8, 0},
        {"time trial, one super special: 9, keeps 8", &gTimeTrialSetupMenu, SuperSpecials(1), 0x0F,
         8, 9, 9, 8},
        {"time trial, one super special: a stored 9 is 0", &gTimeTrialSetupMenu, SuperSpecials(1),
         0, 0x49, 9, 9, 0},
        {"time trial, the last secret stage open: 10", &gTimeTrialSetupMenu, SuperSpecials(3), 0x80,
         0x25, 10, 10, 5},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pszWhat);
        Record record;
        record.uUnlocks = c.uUnlocks;
        record.uSecret = c.uSecret;
        record.uCountry = c.uStored;
        ASSERT_NO_FATAL_FAILURE(Enter(c.pMenu, record));
        EXPECT_EQ(SetupMenus_GetCountryCount(), c.nCount);
        const DK_MENU_ITEM* pCountry = Item(c.pMenu, SETUP_ID_COUNTRY);
        EXPECT_EQ(pCountry->nValueCount, c.nOffered);
        EXPECT_EQ(pCountry->nValue, c.nShown);
    }
}

// --- Which countries may be chosen

// The time trial: 0-3 always, the super special and secret sets with any super special open,
// and those below either count of the record. The rally: the super special set with more than
// four open, those below the opened count and, at difficulty 0 only, below the half-opened one.
TEST_F(SetupMenusTest, ACountryMayBeChosenByModeRecordAndDifficulty)
{
    const struct
    {
        const char* pszWhat;
        int nMode;
        int nDifficulty;
        uint8_t uOpened;
        uint8_t uUnlocks;
        const char* pszAvailable; // countries 0-9
    } aCases[] = {
        {"time trial, nothing open", 2, 2, 0x00, 0, "1111000000"},
        {"time trial, one super special", 2, 2, 0x00, SuperSpecials(1), "1111000011"},
        {"time trial, kit cars bit alone", 2, 2, 0x00, 1, "1111000000"},
        {"time trial, six half-opened", 2, 1, 0x06, 0, "1111110000"},
        {"time trial, seven opened", 2, 1, 0x70, 0, "1111111000"},
        {"time trial, ten opened", 2, 0, 0xA0, 0, "1111111111"},
        {"rally, nothing open", 1, 2, 0x00, 0, "0000000000"},
        {"rally, three opened", 1, 2, 0x30, 0, "1110000000"},
        {"rally, five half-opened at difficulty 0", 1, 0, 0x05, 0, "1111100000"},
        {"rally, five half-opened at difficulty 1", 1, 1, 0x05, 0, "0000000000"},
        {"rally, five half-opened at difficulty 2", 1, 2, 0x05, 0, "0000000000"},
        {"rally, one opened, five half at difficulty 1", 1, 1, 0x15, 0, "1000000000"},
        {"rally, four super specials", 1, 2, 0x00, SuperSpecials(4), "0000000000"},
        {"rally, five super specials", 1, 2, 0x00, SuperSpecials(5), "0000000010"},
        {"rally, seven super specials", 1, 0, 0x00, SuperSpecials(7), "0000000010"},
        {"rally, nine opened", 1, 2, 0x90, 0, "1111111110"},
    };
    for (const auto& c : aCases)
    {
        Record record;
        record.nDifficulty = c.nDifficulty;
        record.uOpened = c.uOpened;
        record.uUnlocks = c.uUnlocks;
        record.uMode = static_cast<uint8_t>(c.nMode);
        Apply(record);
        std::string available;
        for (int nCountry = 0; nCountry < 10; ++nCountry)
            available += SetupMenus_IsCountryAvailable(nCountry) ? '1' : '0';
        EXPECT_EQ(available, c.pszAvailable) << c.pszWhat;
        EXPECT_FALSE(SetupMenus_IsCountryAvailable(-1)) << c.pszWhat;
        EXPECT_FALSE(SetupMenus_IsCountryAvailable(10)) << c.pszWhat;
    }
}

// --- The cars the items start on

Record Cars(int nDifficulty, uint8_t uBonus, uint8_t uCar1, uint8_t uCar2, uint8_t uUnlocks = 0,
            uint8_t uClassic = 0)
{
    Record r;
    r.nDifficulty = nDifficulty;
    r.uBonus = uBonus;
    r.uCar1 = uCar1;
    r.uCar2 = uCar2;
    r.uUnlocks = uUnlocks;
    r.uClassic = uClassic;
    return r;
}

// A car item's value is the stored car's place in the visit's list (the standard cars 0, 6,
// 10, 9, 11, 1, 7, 2, then the bonus cars open), moved to the first car of the list that may be
// taken when the stored one may not, and left where it is when none may. Bonus bit 2 puts car
// 8 ninth (position 8); byte 48 bit 3 adds 5, 4, 8 and 3 (positions 8-11). One build, a visit
// a case.
TEST_F(SetupMenusTest, TheCarItemsStartOnTheStoredCarOrTheFirstAllowed)
{
    const struct
    {
        const char* pszWhat;
        DK_MENU* pMenu;
        Record record;
        int nListed;          // the car items' values
        int nCar1, nGearbox1; // the items' values
        int nCar2, nGearbox2; // -1: no such item
    } aCases[] = {
        {"difficulty 1 rally: a bonus car moves to the first allowed", &gRallySetupMenu,
         Cars(1, 0x04, 8, 0x18), 9, 0, 0, 0, 1},
        {"difficulty 1 time trial: a bonus car stays", &gTimeTrialSetupMenu, Cars(1, 0x04, 0x18, 8),
         9, 8, 1, 8, 0},
        {"difficulty 1 championship: a bonus car moves", &gChampionshipSetupMenu,
         Cars(1, 0x04, 8, 0x4C), 9, 0, 0, -1, -1},
        {"difficulty 1 rally, kit cars open: a kit car stays", &gRallySetupMenu,
         Cars(1, 0, 7, 11, 1), 8, 6, 0, 4, 0},
        {"difficulty 1 rally, kit cars closed: a kit car moves", &gRallySetupMenu, Cars(1, 0, 7, 9),
         8, 0, 0, 3, 0},
        {"difficulty 0 time trial: the first kit car of the list", &gTimeTrialSetupMenu,
         Cars(0, 0x3F, 0x10, 2), 14, 4, 1, 7, 0},
        {"difficulty 3: none allowed, the cars stay", &gRallySetupMenu, Cars(3, 0x04, 6, 8), 9, 1,
         0, 8, 0},
        {"the classic cars' bit alone", &gRallySetupMenu, Cars(2, 0, 3, 5, 0, 0x08), 12, 11, 0, 8,
         0},
        {"a car not in the list starts on the first", &gTimeTrialSetupMenu, Cars(2, 0x20, 12, 13),
         9, 0, 0, 8, 0},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pszWhat);
        ASSERT_NO_FATAL_FAILURE(Enter(c.pMenu, c.record));
        const DK_MENU_ITEM* pCar1 = Item(c.pMenu, SETUP_ID_CAR_1);
        EXPECT_EQ(pCar1->nValueCount, c.nListed);
        EXPECT_EQ(pCar1->nValue, c.nCar1);
        EXPECT_EQ(Item(c.pMenu, SETUP_ID_GEARBOX_1)->nValue, c.nGearbox1);
        if (c.nCar2 < 0)
        {
            EXPECT_EQ(DkMenu_GetItem(c.pMenu, SETUP_ID_CAR_2), nullptr);
            EXPECT_EQ(RecordByte(346), c.record.uCar2) << "the second player's car is not touched";
            continue;
        }
        const DK_MENU_ITEM* pCar2 = Item(c.pMenu, SETUP_ID_CAR_2);
        EXPECT_EQ(pCar2->nValueCount, c.nListed);
        EXPECT_EQ(pCar2->nValue, c.nCar2);
        EXPECT_EQ(Item(c.pMenu, SETUP_ID_GEARBOX_2)->nValue, c.nGearbox2);
    }
}

// --- The OK item

// A car or country that cannot be taken keeps the OK item from being chosen in the frames it
// is shown on an item the player can select; the second car does not count while one player
// plays, nor the country while it is hidden.
TEST_F(SetupMenusTest, OkIsSelectableOnlyWhileEverySelectableChoiceMayBeTaken)
{
    DK_MENU* pMenu = &gRallySetupMenu;
    // Difficulty 0: the kit cars 1, 2, 7 and 11 (positions 7, 5, 6 and 4 of the list); one
    // country opened.
    Record record = Cars(0, 0, 1, 1);
    record.uOpened = 0x11;
    ASSERT_NO_FATAL_FAILURE(Enter(pMenu, record));
    const DK_MENU_ITEM* pOk = Item(pMenu, SETUP_ID_OK);
    const auto okAfterAFrame = [&]
    {
        Step();
        return pOk->uEnabled;
    };
    EXPECT_EQ(okAfterAFrame(), 1);

    ASSERT_NO_FATAL_FAILURE(ChangeTo(pMenu, SETUP_ID_CAR_1, 4));
    EXPECT_EQ(okAfterAFrame(), 1) << "car 11";
    ASSERT_NO_FATAL_FAILURE(ChangeTo(pMenu, SETUP_ID_CAR_1, 3));
    EXPECT_EQ(okAfterAFrame(), 0) << "car 9";
    EXPECT_EQ(okAfterAFrame(), 0) << "car 9, a frame later";
    ASSERT_NO_FATAL_FAILURE(ChangeTo(pMenu, SETUP_ID_CAR_1, 6));
    EXPECT_EQ(okAfterAFrame(), 1) << "car 7";

    // The second player's car counts only while it may be selected.
    ASSERT_NO_FATAL_FAILURE(ChangeTo(pMenu, SETUP_ID_PLAYERS, 1));
    ASSERT_NO_FATAL_FAILURE(ChangeTo(pMenu, SETUP_ID_CAR_2, 0));
    EXPECT_EQ(okAfterAFrame(), 0) << "two players, the second on car 0";
    ASSERT_NO_FATAL_FAILURE(ChangeTo(pMenu, SETUP_ID_PLAYERS, 0));
    EXPECT_EQ(Item(pMenu, SETUP_ID_CAR_2)->nValue, 0);
    EXPECT_EQ(okAfterAFrame(), 1) << "one player, the second car still showing car 0";

    // The country counts only while it is shown.
    ASSERT_NO_FATAL_FAILURE(ChangeTo(pMenu, SETUP_ID_COUNTRY, 1));
    EXPECT_EQ(okAfterAFrame(), 0) << "country 1 is not open";
    ASSERT_NO_FATAL_FAILURE(ChangeTo(pMenu, SETUP_ID_PLAYERS, 4));
    EXPECT_EQ(okAfterAFrame(), 1) << "network host: no country shown";
    ASSERT_NO_FATAL_FAILURE(ChangeTo(pMenu, SETUP_ID_PLAYERS, 0));
    EXPECT_EQ(okAfterAFrame(), 0) << "the country shown again";

    // While it cannot be chosen the selection passes it by.
    ASSERT_NO_FATAL_FAILURE(Select(pMenu, SETUP_ID_COUNTRY));
    Tap(DK_VK_DOWN);
    EXPECT_EQ(CurrentId(pMenu), SETUP_ID_PLAYERS);
}

// --- The players item

// The players item shows and enables the second car, its gearbox and the country by its value,
// as the player changes it, and names the value with its own text.
TEST_F(SetupMenusTest, ThePlayersValueShowsOrHidesTheOtherItems)
{
    DK_MENU* pMenu = &gRallySetupMenu;
    ASSERT_NO_FATAL_FAILURE(Enter(pMenu, Record{}));
    const struct
    {
        int nDisplayed;        // car 2, gearbox 2 and the country
        int nSecondSelectable; // car 2 and gearbox 2
        int nCountrySelectable;
        bool boTwoPlayers;
        int nText;
    } aRows[SETUP_PLAYER_VALUES] = {{1, 0, 1, false, 27},  {1, 1, 1, true, 139},
                                    {1, 1, 1, true, 138},  {1, 1, 1, true, 177},
                                    {0, 0, 0, false, 181}, {0, 0, 0, false, 182}};
    DK_MENU_ITEM* pPlayers = Item(pMenu, SETUP_ID_PLAYERS);
    ASSERT_NO_FATAL_FAILURE(Select(pMenu, SETUP_ID_PLAYERS));
    DK_SURFACE* pBack = &d2d->BackSurface;
    std::vector<std::vector<uint16_t>> drawn;
    // Every value in turn, and round to 0 again.
    for (int n = 0; n <= SETUP_PLAYER_VALUES; ++n)
    {
        if (n > 0)
            Tap(DK_VK_RIGHT);
        const int nValue = n % SETUP_PLAYER_VALUES;
        ASSERT_EQ(pPlayers->nValue, nValue);
        const auto& row = aRows[nValue];
        SCOPED_TRACE("players " + std::to_string(nValue));
        for (int32_t nId : {SETUP_ID_CAR_2, SETUP_ID_GEARBOX_2, SETUP_ID_COUNTRY})
        {
            const DK_MENU_ITEM* pItem = Item(pMenu, nId);
            EXPECT_EQ(pItem->uDisplayed, row.nDisplayed) << "item " << nId;
            EXPECT_EQ(pItem->uEnabled,
                      nId == SETUP_ID_COUNTRY ? row.nCountrySelectable : row.nSecondSelectable)
                << "item " << nId;
        }
        EXPECT_EQ(SetupMenus_IsTwoPlayers() != FALSE, row.boTwoPlayers);
        if (n == SETUP_PLAYER_VALUES)
            break;

        // The item's text: what the item draws against the value's text drawn at its place.
        int32_t xX = 0, xY = 0;
        ASSERT_TRUE(SetupMenus_GetItemPosition(pPlayers, &xX, &xY));
        constexpr uint16_t kBackground = 0xF81F;
        Fill(pBack, kBackground);
        SetupMenus_DrawPlayersItem(pMenu, pPlayers, FALSE);
        drawn.push_back(Read(pBack));
        Fill(pBack, kBackground);
        Frontend_DrawMenuItem(pMenu, pPlayers, xX, xY, DkGetText(row.nText), FALSE,
                              SetupMenus_GetLayout()->nJustification, FALSE, TRUE);
        EXPECT_TRUE(Read(pBack) == drawn.back()) << "not text " << row.nText;
        EXPECT_FALSE(drawn.back() == std::vector<uint16_t>(drawn.back().size(), kBackground));
    }
    // The comparison tells the texts apart.
    for (size_t i = 0; i < drawn.size(); ++i)
        for (size_t j = i + 1; j < drawn.size(); ++j)
            EXPECT_FALSE(drawn[i] == drawn[j]) << "values " << i << " and " << j;
}

// --- Leaving

struct LeaveCase
{
    const char* pszWhat;
    DK_MENU* pMenu;
    Record record;
    // The choices: the players, the cars' list positions and gearboxes, the country; -1 for an
    // item the menu lacks.
    int nPlayers, nCar1, nGearbox1, nCar2, nGearbox2, nCountry;
    bool boForwards;
    uint8_t uCar1, uCar2, uMode, uCountry, uPlayers; // bytes 190, 346, 384, 385, 386 after
};
void PrintTo(const LeaveCase& c, std::ostream* os)
{
    *os << c.pszWhat;
}

Record Stored(uint8_t uUnlocks, uint8_t uSecret, uint8_t uCar1, uint8_t uCar2, uint8_t uMode,
              uint8_t uCountry, uint8_t uPlayers)
{
    Record r;
    r.nDifficulty = 2;
    r.uOpened = 0x88;
    r.uBonus = 0x3F; // every bonus car: 0, 6, 10, 9, 11, 1, 7, 2, 5, 4, 8, 3, 12, 13
    r.uUnlocks = uUnlocks;
    r.uSecret = uSecret;
    r.uCar1 = uCar1;
    r.uCar2 = uCar2;
    r.uMode = uMode;
    r.uCountry = uCountry;
    r.uPlayers = uPlayers;
    return r;
}

class LeaveTest : public SetupMenusTest, public testing::WithParamInterface<LeaveCase>
{
};

// Either way out the choices go into the record: the car types from the list positions with
// the gearbox in bit 4 (the byte's other bits kept), the mode, the country under the stage
// nibble, the players with bit 3 for the secret stages and bit 4 for either special set. The
// championship writes one player and country 0, and clears the stage as it comes up. The
// naming starts again at the first player.
TEST_P(LeaveTest, TheChoicesAreWrittenIntoTheRecord)
{
    const LeaveCase& c = GetParam();
    DK_MENU* pMenu = c.pMenu;
    ASSERT_NO_FATAL_FAILURE(Enter(pMenu, c.record));
    const bool boChampionship = pMenu == &gChampionshipSetupMenu;
    if (boChampionship)
        EXPECT_EQ(RecordByte(385), c.record.uCountry & 0x0F) << "the stage cleared on entry";
    else
    {
        EXPECT_EQ(RecordByte(385), c.record.uCountry);
        Item(pMenu, SETUP_ID_PLAYERS)->nValue = c.nPlayers;
        Item(pMenu, SETUP_ID_CAR_2)->nValue = c.nCar2;
        Item(pMenu, SETUP_ID_GEARBOX_2)->nValue = c.nGearbox2;
        Item(pMenu, SETUP_ID_COUNTRY)->nValue = c.nCountry;
    }
    Item(pMenu, SETUP_ID_CAR_1)->nValue = c.nCar1;
    Item(pMenu, SETUP_ID_GEARBOX_1)->nValue = c.nGearbox1;
    Step();
    Step();
    ASSERT_EQ(CurrentId(pMenu), SETUP_ID_OK);
    ASSERT_EQ(Item(pMenu, SETUP_ID_OK)->uEnabled, 1);
    gnNameEntryPlayer = 1;

    // The key's tick leaves; the frame after it draws the menu once more as the pan begins.
    const int nKey = c.boForwards ? DK_VK_RETURN : DK_VK_ESCAPE;
    WinKeyEvent(nKey, TRUE);
    ASSERT_TRUE(Tick());
    WinKeyEvent(nKey, FALSE);
    ASSERT_EQ(gnMenuTickPhase.load(), MENU_TICK_MOVE);
    EXPECT_FALSE(SetupMenus_IsTwoPlayers());
    Pass();
    DK_MENU* pNext = &gMainMenu;
    if (c.boForwards)
        pNext = boChampionship              ? &gChampionshipNameEntryMenu
                : pMenu == &gRallySetupMenu ? &gRallyNameEntryMenu
                                            : &gTimeTrialNameEntryMenu;
    EXPECT_EQ(gpFrontendNextMenu.load(), pNext) << Frontend_GetMenuName(gpFrontendNextMenu);
    EXPECT_EQ(RecordByte(190), c.uCar1);
    EXPECT_EQ(RecordByte(346), c.uCar2);
    EXPECT_EQ(RecordByte(384), c.uMode);
    EXPECT_EQ(RecordByte(385), c.uCountry);
    EXPECT_EQ(RecordByte(386), c.uPlayers);
    EXPECT_EQ(gnNameEntryPlayer, 0);
    EXPECT_EQ(NameEntry_GetCurrentPlayer(), 0);
    EXPECT_EQ(Flags(pMenu), kNoKeys);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeaveTest,
    testing::Values(
        LeaveCase{"rally forwards, two players, the super special stages", &gRallySetupMenu,
                  Stored(SuperSpecials(5), 0, 0xE0, 0x56, 0xA6, 0x32, 0x28), 2, 3, 1, 12, 0, 8,
                  true, 0xF9, 0x4C, 0xA5, 0x38, 0x32},
        LeaveCase{"time trial back, network join, the secret stages", &gTimeTrialSetupMenu,
                  Stored(SuperSpecials(1), 0x10, 0x10, 0x00, 0x00, 0x00, 0x00), 5, 13, 0, 0, 1, 9,
                  false, 0x0D, 0x10, 0x02, 0x09, 0x1D},
        LeaveCase{"time trial forwards, an ordinary country clears bits 3 and 4",
                  &gTimeTrialSetupMenu,
                  Stored(SuperSpecials(1), 0x10, 0x1F, 0x00, 0x01, 0x59, 0x39), 3, 0, 0, 1, 1, 2,
                  true, 0x00, 0x16, 0x02, 0x52, 0x23},
        LeaveCase{"time trial forwards, the super special set", &gTimeTrialSetupMenu,
                  Stored(SuperSpecials(1), 0, 0x00, 0x00, 0x02, 0x00, 0x08), 0, 7, 1, 0, 0, 8, true,
                  0x12, 0x00, 0x02, 0x08, 0x10},
        LeaveCase{"championship forwards: one player, country 0", &gChampionshipSetupMenu,
                  Stored(SuperSpecials(5), 0x10, 0x80, 0x4C, 0x02, 0x57, 0x3B), -1, 2, 1, -1, -1,
                  -1, true, 0x9A, 0x4C, 0x00, 0x00, 0x20},
        LeaveCase{"championship back: the same", &gChampionshipSetupMenu,
                  Stored(0, 0, 0x10, 0x00, 0x01, 0x09, 0x1D), -1, 13, 0, -1, -1, -1, false, 0x0D,
                  0x00, 0x00, 0x00, 0x00}));

// --- The swings and the panel

struct SwingSlot
{
    int32_t nId;
    int32_t nRest;
    int nDelay;
};
struct SwingCase
{
    DK_MENU* pMenu;
    std::vector<SwingSlot> slots;
    FrontendPoint anchor;
};
void PrintTo(const SwingCase& c, std::ostream* os)
{
    *os << MenuName(c.pMenu);
}

const std::vector<SwingSlot> kArcSlots = {{SETUP_ID_PLAYERS, 938, 12},  {SETUP_ID_CAR_1, 860, 10},
                                          {SETUP_ID_GEARBOX_1, 798, 8}, {SETUP_ID_CAR_2, 716, 6},
                                          {SETUP_ID_GEARBOX_2, 648, 4}, {SETUP_ID_COUNTRY, 557, 2},
                                          {SETUP_ID_OK, 409, 0}};
const std::vector<SwingSlot> kChampionshipSlots = {
    {SETUP_ID_CAR_1, 1365, 0}, {SETUP_ID_GEARBOX_1, 1285, 2}, {SETUP_ID_OK, 1206, 4}};
constexpr FrontendPoint kArcAnchor = {Frontend_Fraction(0.872), Frontend_Fraction(0.625)};
constexpr FrontendPoint kChampionshipAnchor = {Frontend_Fraction(1.058), Frontend_Fraction(-0.865)};

class SwingTest : public SetupMenusTest, public testing::WithParamInterface<SwingCase>
{
protected:
    // Builds and runs up to the tick that enters the menu.
    void AskForMenu()
    {
        Build();
        TickUntilInput();
        AskFor(GetParam().pMenu, Record{});
    }
};

struct ArcPoint
{
    int32_t xX, xY;
    bool operator==(const ArcPoint&) const = default;
};
std::ostream& operator<<(std::ostream& os, const ArcPoint& p)
{
    return os << "(" << p.xX << ", " << p.xY << ")";
}
ArcPoint OnArc(int32_t nAngle)
{
    ArcPoint p{};
    Frontend_ArcPosition(&gFrontendArc, nAngle, &p.xX, &p.xY);
    return p;
}

// Each item waits its delay at the start of the arc, swings for 15 ticks and stands at its
// resting angle; the keys stay off until the last has come to rest and come on the tick after.
TEST_P(SwingTest, TheKeysComeOnTheTickAfterTheLastItemComesToRest)
{
    const SwingCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(AskForMenu());
    int nLast = 0;
    for (const SwingSlot& slot : c.slots)
        nLast = std::max(nLast, slot.nDelay + ITEM_SWING_TICKS);
    const ArcPoint start = OnArc(0);
    // Tick 1 entered the menu.
    for (int nTick = 1; nTick <= nLast + 2; ++nTick)
    {
        if (nTick > 1)
        {
            ASSERT_TRUE(Tick());
        }
        SCOPED_TRACE("tick " + std::to_string(nTick));
        for (const SwingSlot& slot : c.slots)
        {
            ArcPoint at{};
            ASSERT_TRUE(SetupMenus_GetItemPosition(Item(c.pMenu, slot.nId), &at.xX, &at.xY));
            const ArcPoint rest = OnArc(slot.nRest);
            if (nTick <= slot.nDelay)
                EXPECT_EQ(at, start) << "item " << slot.nId << " waits at the start";
            else if (nTick < slot.nDelay + ITEM_SWING_TICKS)
                EXPECT_NE(at, rest) << "item " << slot.nId << " still swinging";
            else
                EXPECT_EQ(at, rest) << "item " << slot.nId << " at rest";
        }
        EXPECT_EQ(Flags(c.pMenu), nTick <= nLast ? kNoKeys : kAllKeys);
        Pass();
    }
}

// The info panel slides in from a screen to the right of its place, slowing, in 15 ticks.
TEST_P(SwingTest, TheInfoPanelSlidesInToItsAnchor)
{
    const SwingCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(AskForMenu());
    int32_t xLast = c.anchor.xX + kOne;
    int32_t xLastStep = 0;
    for (int nTick = 1; nTick <= 17; ++nTick)
    {
        if (nTick > 1)
        {
            ASSERT_TRUE(Tick());
        }
        SCOPED_TRACE("tick " + std::to_string(nTick));
        const FrontendPoint at = gFrontendInfoPanel;
        EXPECT_EQ(at.xY, c.anchor.xY);
        // The wipe's first value falls short of its start by its rounding, a unit at most.
        if (nTick == 1)
            EXPECT_NEAR(at.xX, c.anchor.xX + kOne, 1);
        else if (nTick < 15)
        {
            EXPECT_LT(at.xX, xLast);
            EXPECT_GT(at.xX, c.anchor.xX);
            if (nTick > 2)
            {
                EXPECT_LE(xLast - at.xX, xLastStep) << "it slows";
            }
        }
        else
            EXPECT_EQ(at.xX, c.anchor.xX);
        xLastStep = xLast - at.xX;
        xLast = at.xX;
        Pass();
    }
}

INSTANTIATE_TEST_SUITE_P(Menus, SwingTest,
                         testing::Values(SwingCase{&gRallySetupMenu, kArcSlots, kArcAnchor},
                                         SwingCase{&gTimeTrialSetupMenu, kArcSlots, kArcAnchor},
                                         SwingCase{&gChampionshipSetupMenu, kChampionshipSlots,
                                                   kChampionshipAnchor}),
                         [](const testing::TestParamInfo<SwingCase>& info)
                         {
                             std::string name = MenuName(info.param.pMenu);
                             for (char& ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name;
                         });

} // namespace
