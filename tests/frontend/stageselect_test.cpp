// The time trial's stage select on the data kit's demo installation: the stage items a country
// offers by its opened counts, the forced tick, the OK item and where it leads, the ticked
// stages stored on the way out, the stage lines, the thumbnails' files and captions, and the
// thumbnail's swings along the arc as the cursor moves.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pc/display/dk_surf.h"
#include "frontend/carselect.h"
#include "frontend/fedraw.h"
#include "frontend/nameentry.h"
#include "frontend/setupmenus.h"
#include "frontend/stageselect.h"
#include "platform/fs/fs.h"
#include "tests/frontend/frontend_fixture.h"
#include "tests/frontend/menu_keys.h"
#include "tools/datakit/image_writer.h"
#include "tools/datakit/palette_writer.h"

namespace
{

constexpr const char* kHandOverLine = "Stage select: gpDk_Shared_Data, gpGame_Data";
constexpr const char* kSwingLine = "Init SelectYourStageMenu_Handler ";
// The keys the menu takes once its heading is in: moving, accepting and going back.
constexpr KeyFlags kStageKeys{1, 0, 1, 1};
constexpr int32_t kAngleOff = 1706;
constexpr int32_t kAngleRest = 910;
constexpr int32_t kAngleGone = 113;
constexpr int kOkIndex = 7;

uint8_t& RecordByte(int nOffset)
{
    return reinterpret_cast<uint8_t*>(pGameInfo)[nOffset];
}

// The best time of a stage, written where the record keeps it: 210 bytes a country from 4,092,
// 30 an entry, the total at byte 26; the secret set's row at 5,982.
void PutStageTime(int nCountry, int nStage, uint16_t uHundredths)
{
    const int nRow = nCountry == 9 ? 5982 : 4092 + 210 * nCountry;
    GameInfo_Put16(&RecordByte(nRow + 30 * nStage + 26), uHundredths);
}

// The record bytes a visit reads, as a test sets them before the menu comes up.
struct Record
{
    int nCountry = 2;
    uint8_t uOpened = 0xF0; // 42: half-opened countries low nibble, opened high
    uint8_t uSuper = 0;     // 43: bits 1-3 the super special stages opened
    uint8_t uSecret = 0;    // 47: bits 4-7 the secret stages
    int nStageCount = 6;    // low nibble of 365 + 2 x country
    uint8_t uMask = 0;      // 364 + 2 x country: the ticked stages
    uint8_t uPlayers = 0;   // 386 bits 0-2
};

void Apply(const Record& r)
{
    RecordByte(42) = r.uOpened;
    RecordByte(43) = r.uSuper;
    RecordByte(47) = r.uSecret;
    // Other bits around the fields read, which must not count.
    RecordByte(384) = static_cast<uint8_t>((RecordByte(384) & ~3) | GAME_MODE_TIME_TRIAL);
    RecordByte(385) = static_cast<uint8_t>(0x50 | r.nCountry);
    RecordByte(386) = static_cast<uint8_t>((RecordByte(386) & ~7) | r.uPlayers);
    RecordByte(364 + 2 * r.nCountry) = r.uMask;
    RecordByte(365 + 2 * r.nCountry) = static_cast<uint8_t>(0x30 | r.nStageCount);
}

DK_MENU* const kMenu = &gSelectYourStageMenu;

// The stage items as letters: S selectable, D shown only, - hidden.
std::string Items()
{
    std::string s;
    for (int k = 0; k < STAGE_SELECT_ITEMS; ++k)
    {
        const DK_MENU_ITEM& item = kMenu->aItems[k];
        s += item.uDisplayed != 1 ? '-' : item.uEnabled == 1 ? 'S' : 'D';
    }
    return s;
}

// The stage items' values as a mask (bit k item k); -1 for a value other than 0 and 1.
int Values()
{
    int nMask = 0;
    for (int k = 0; k < STAGE_SELECT_ITEMS; ++k)
    {
        const int32_t nValue = kMenu->aItems[k].nValue;
        if (nValue != 0 && nValue != 1)
            return -1;
        nMask |= nValue << k;
    }
    return nMask;
}

const DK_MENU_ITEM& OkItem()
{
    return kMenu->aItems[kOkIndex];
}

// The numbers of the thumbnail swings logged, in order.
std::string SwingsLogged(const std::string& log)
{
    std::string swings;
    for (size_t at = log.find(kSwingLine); at != std::string::npos;
         at = log.find(kSwingLine, at + 1))
        swings += log[at + std::strlen(kSwingLine)];
    return swings;
}

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class StageSelectTest : public FrontendTest
{
protected:
    void SetUp() override
    {
        FrontendTest::SetUp();
        StageSelect_ResetForTests();
        SetupMenus_ResetForTests();
        CarSelect_ResetForTests();
        NameEntry_ResetForTests();
    }
    void TearDown() override
    {
        DkSetWipesInstant(FALSE);
        FrontendTest::TearDown();
        StageSelect_ResetForTests();
    }

    // The menus built, on the main menu taking keys.
    void BuildToInput()
    {
        ASSERT_NO_FATAL_FAILURE(Build());
        ASSERT_NO_FATAL_FAILURE(TickUntilInput());
    }
    // A tick and the frame the main thread draws after it.

    // Asks for the stage select from the menu taking keys and ticks up to the tick that enters
    // it: its Initialise and the first tick of its handler have run, its first frame is not
    // drawn yet. The record is set once the menu before has been left.
    void EnterWithoutSettling(const Record& record)
    {
        if (gnFrontendGameState == 0)
        {
            ASSERT_NO_FATAL_FAILURE(BuildToInput());
        }
        for (int n = 0; n < 80 && gnMenuTickPhase != MENU_TICK_INPUT; ++n)
            Step();
        ASSERT_EQ(gnMenuTickPhase.load(), MENU_TICK_INPUT);
        // A visit after another goes by the main menu.
        if (gpFrontendMenu.load() == kMenu)
        {
            DkMenu_SetPendingMenu(&gMainMenu);
            Step();
            ASSERT_NO_FATAL_FAILURE(TickUntilInput(80));
        }
        // The pans and swings move rather than jump to their ends.
        pGameInfo->Options.uGraphicsBits |= GRAPHICS_WIPES;
        DkMenu_SetPendingMenu(kMenu);
        Step();
        Apply(record);
        for (int n = 0; n < 80 && gpFrontendMenu.load() != kMenu; ++n)
        {
            ASSERT_TRUE(Tick());
            if (gpFrontendMenu.load() != kMenu)
                Pass();
        }
        ASSERT_EQ(gpFrontendMenu.load(), kMenu) << Frontend_GetMenuName(gpFrontendMenu);
    }
    // Enters the stage select and ticks on until it takes keys.
    void Enter(const Record& record)
    {
        ASSERT_NO_FATAL_FAILURE(EnterWithoutSettling(record));
        Pass();
        for (int n = 0;
             n < 40 && (MenuKeyFlags(kMenu) != kStageKeys || gnMenuTickPhase != MENU_TICK_INPUT);
             ++n)
            Step();
        ASSERT_EQ(MenuKeyFlags(kMenu), kStageKeys);
        ASSERT_EQ(gnMenuTickPhase.load(), MENU_TICK_INPUT);
    }

    // The menu's Initialise called as the menu tick calls it, on the built menus, without the
    // pan to it.
    static void Initialise(const Record& record)
    {
        Apply(record);
        SelectYourStageMenu_Initialise(kMenu, 0);
    }
};

// --- The stage items

struct ItemCase
{
    const char* pszWhat;
    Record record;
    const char* pszItems; // after Initialise
    bool boForced;        // the first stage ticked by the first handler tick
};

// Which stages a country offers, and which of them may be ticked, by its opened counts, the
// super special and secret bits and the stage count; the values start from the ticked mask.
// The first stage is ticked by force when it is the only one to choose, but never in the
// secret set.
TEST_F(StageSelectTest, TheItemsFollowTheCountrysOpenedStages)
{
    auto r = [](int nCountry, uint8_t uOpened, int nCount, uint8_t uMask = 0)
    {
        Record record;
        record.nCountry = nCountry;
        record.uOpened = uOpened;
        record.nStageCount = nCount;
        record.uMask = uMask;
        return record;
    };
    auto super = [](uint8_t uBits, uint8_t uOpened = 0)
    {
        Record record = {8, uOpened, uBits, 0, 4, 0, 0};
        return record;
    };
    auto secret = [](uint8_t uBits, int nCount = 4, uint8_t uOpened = 0)
    {
        Record record = {9, uOpened, 0, uBits, nCount, 0, 0};
        return record;
    };
    const ItemCase cases[] = {
        {"fully opened", r(2, 0x30, 6), "SSSSSS-", false},
        {"fully opened, the seventh stage", r(1, 0x20, 7, 0x41), "SSSSSSS", false},
        {"the default record's New Zealand", r(0, 0x11, 6, 0x24), "SSSSSS-", false},
        {"opened counts equal to the country", r(2, 0x22, 6), "SDDDDD-", true},
        {"half opened", r(2, 0x23, 6, 0x08), "SSSDDD-", false},
        {"half opened, seven stages", r(5, 0x06, 7), "SSSDDDD", false},
        {"not opened", r(2, 0x00, 6, 0x10), "SDDDDD-", true},
        {"not opened, seven stages", r(7, 0x77, 7), "SDDDDDD", true},
        {"an even country held to six", r(4, 0xF0, 7), "SSSSSS-", false},
        {"a count of 15, seven stages", r(3, 0x40, 15), "SSSSSSS", false},
        {"a count of 15, six stages", r(6, 0x70, 15), "SSSSSS-", false},
        {"a count below the country's", r(0, 0x10, 4, 0x7F), "SSSS---", false},
        {"super specials: two", super(2 << 1, 0xFF), "SS-----", false},
        {"super specials: two, kit car bit", super((2 << 1) | 1), "SS-----", false},
        {"super specials: one", super(1 << 1, 0xFF), "S------", true},
        {"super specials: seven held to four", super(7 << 1), "SSSS---", false},
        {"super specials: none, the bits around set", super(0xF1), "-------", true},
        {"secret: bit 4", secret(0x10, 4, 0xFF), "SDDD---", false},
        {"secret: bit 5", secret(0x20), "DSDD---", false},
        {"secret: bit 7 opens the third", secret(0x80), "DDSD---", false},
        {"secret: bit 6 opens the fourth", secret(0x40), "DDDS---", false},
        {"secret: all four", secret(0xF0), "SSSS---", false},
        {"secret: none, low bits set", secret(0x0F), "DDDD---", false},
        {"secret: a count of 15", secret(0xF0, 15), "SSSS---", false},
    };
    ASSERT_NO_FATAL_FAILURE(BuildToInput());
    ASSERT_EQ(kMenu->nItemCount, STAGE_SELECT_ITEMS + 1);
    for (const ItemCase& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        // Values left by another visit.
        for (int k = 0; k < STAGE_SELECT_ITEMS; ++k)
            kMenu->aItems[k].nValue = (k + 1) % 2;
        Initialise(c.record);
        EXPECT_EQ(Items(), c.pszItems);
        EXPECT_EQ(Values(), c.record.uMask & 0x7F);
        EXPECT_EQ(kMenu->nCurrentItem, 0);
        EXPECT_EQ(StageSelect_GetShownThumbnail(), 0);
        SelectYourStageMenu_Handler(kMenu);
        const int nExpected = c.boForced ? (c.record.uMask | 1) & 0x7F : c.record.uMask & 0x7F;
        EXPECT_EQ(Values(), nExpected);
        // The force holds on later ticks; nothing else changes.
        SelectYourStageMenu_Handler(kMenu);
        EXPECT_EQ(Values(), nExpected);
        EXPECT_EQ(Items(), c.pszItems);
        SelectYourStageMenu_Exit(kMenu);
    }
}

// --- The ticked stages stored

struct MaskCase
{
    const char* pszWhat;
    int nCountry;
    int nStageCount;
    int nValues; // bit k: item k's value
    uint8_t uStored;
};

// Leaving either way rebuilds the country's mask from the items' values, for the stages the
// record counts and no further (held to the country's own); the counts and the other countries'
// masks stay. Forwards the record goes to the game data with the mask in it, back it does not.
TEST_F(StageSelectTest, LeavingStoresTheTickedStagesEitherWay)
{
    const MaskCase cases[] = {
        {"seven stages", 1, 7, 0x7F, 0x7F},
        {"some ticked", 3, 7, 0x52, 0x52},
        {"six stages, all seven items on", 2, 6, 0x7F, 0x3F},
        {"a count of 15, six stages", 2, 15, 0x7F, 0x3F},
        {"a count of three", 2, 3, 0x7E, 0x06},
        {"a count of 0", 2, 0, 0x7F, 0x00},
        {"nothing ticked", 0, 6, 0x00, 0x00},
        {"super specials", 8, 4, 0x7F, 0x0F},
        {"secret stages", 9, 4, 0x6A, 0x0A},
    };
    ASSERT_NO_FATAL_FAILURE(BuildToInput());
    for (const bool boBack : {true, false})
        for (const MaskCase& c : cases)
        {
            SCOPED_TRACE(std::string(c.pszWhat) + (boBack ? ", back" : ", forwards"));
            Record record;
            record.nCountry = c.nCountry;
            record.nStageCount = c.nStageCount;
            record.uMask = 0x55;
            record.uSuper = 7 << 1;
            record.uSecret = 0xF0;
            std::vector<uint8_t> words(&RecordByte(364), &RecordByte(384));
            Initialise(record);
            words[2 * c.nCountry + 1] = RecordByte(365 + 2 * c.nCountry);
            for (int k = 0; k < STAGE_SELECT_ITEMS; ++k)
                kMenu->aItems[k].nValue = (c.nValues >> k) & 1;
            std::memset(gpGame_Data->aCountryWord, 0xEE, sizeof gpGame_Data->aCountryWord);
            gpGame_Data->uSelection = 0xEE;

            SelectYourStageMenu_Leave(kMenu, boBack ? 1 : 0);
            words[2 * c.nCountry] = c.uStored;
            EXPECT_EQ(std::vector<uint8_t>(&RecordByte(364), &RecordByte(384)), words);
            EXPECT_TRUE(StageSelect_IsLeaving());
            if (boBack)
            {
                EXPECT_EQ(gpGame_Data->aCountryWord[0], 0xEE) << "not handed over";
                EXPECT_EQ(gpGame_Data->uSelection, 0xEE);
            }
            else
            {
                EXPECT_EQ(gpGame_Data->aCountryWord[0], c.uStored);
                EXPECT_EQ(gpGame_Data->aCountryWord[1], RecordByte(365 + 2 * c.nCountry));
                EXPECT_EQ(gpGame_Data->uSelection, RecordByte(385));
            }
            SelectYourStageMenu_Exit(kMenu);
        }
}

// --- The OK item

struct OkCase
{
    const char* pszWhat;
    Record record;
    DK_MENU* pTarget; // null: OK cannot be chosen
};

// The OK item can be chosen only once a stage is ticked, from the record, by force or by the
// player; then it leads to the network link menu for a network host, else to the start marker.
TEST_F(StageSelectTest, OkNeedsATickedStage)
{
    auto r = [](int nCountry, uint8_t uOpened, uint8_t uMask, uint8_t uPlayers = PLAYERS_ONE)
    {
        Record record;
        record.nCountry = nCountry;
        record.uOpened = uOpened;
        record.uMask = uMask;
        record.uPlayers = uPlayers;
        record.nStageCount = StageSelect_GetCountryStages(nCountry);
        return record;
    };
    Record secretOne = r(9, 0xF0, 0);
    secretOne.uSecret = 0x10;
    Record superOne = r(8, 0xF0, 0);
    superOne.uSuper = 1 << 1;
    const OkCase cases[] = {
        {"nothing ticked", r(2, 0xF0, 0), nullptr},
        {"a stage ticked", r(2, 0xF0, 0x04), &gStartMarkerMenu},
        {"the seventh stage ticked", r(1, 0xF0, 0x40), &gStartMarkerMenu},
        {"ticked by force", r(2, 0x00, 0), &gStartMarkerMenu},
        {"the one super special, by force", superOne, &gStartMarkerMenu},
        {"the one secret stage, not forced", secretOne, nullptr},
        {"a network host", r(2, 0xF0, 0x04, PLAYERS_NETWORK_HOST), &gLinkDeviceMenu},
        {"a network host, by force", r(2, 0x00, 0, PLAYERS_NETWORK_HOST), &gLinkDeviceMenu},
        {"two players", r(2, 0xF0, 0x01, 2), &gStartMarkerMenu},
        {"a network guest", r(2, 0xF0, 0x01, PLAYERS_NETWORK_HOST + 1), &gStartMarkerMenu},
    };
    for (const OkCase& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        ASSERT_NO_FATAL_FAILURE(Enter(c.record));
        EXPECT_EQ(OkItem().nId, STAGE_SELECT_OK_ID);
        EXPECT_EQ(OkItem().uEnabled, c.pTarget != nullptr ? 1 : 0);
        EXPECT_EQ(OkItem().pSubmenu, c.pTarget) << Frontend_GetMenuName(OkItem().pSubmenu);
    }
}

// A country whose stage count is 0 shows no stages and OK cannot be chosen.
TEST_F(StageSelectTest, NoStagesCountedNoStagesAndNoOk)
{
    Record record;
    record.nCountry = 2;
    record.uOpened = 0xF0;
    record.nStageCount = 0;
    ASSERT_NO_FATAL_FAILURE(Enter(record));
    EXPECT_EQ(Items(), "-------");
    EXPECT_EQ(OkItem().uEnabled, 0);
    EXPECT_EQ(OkItem().pSubmenu, nullptr) << Frontend_GetMenuName(OkItem().pSubmenu);
}

struct ForwardCase
{
    int nPlayers;
    DK_MENU* pTarget;
};

class StageSelectForwardTest : public StageSelectTest,
                               public testing::WithParamInterface<ForwardCase>
{
};

// The player ticks a stage with Return; the cursor passes over OK until then. OK leads on,
// storing the mask and handing the record to the game, logged once.
TEST_P(StageSelectForwardTest, TickingAStageAndOkLeadOn)
{
    const ForwardCase& c = GetParam();
    Record record;
    record.nCountry = 2;
    record.uPlayers = static_cast<uint8_t>(c.nPlayers);
    ASSERT_NO_FATAL_FAILURE(Enter(record));
    ASSERT_EQ(OkItem().uEnabled, 0);
    // Up from the first stage wraps past OK and the hidden seventh item to the sixth stage.
    Tap(DK_VK_UP);
    ASSERT_EQ(kMenu->nCurrentItem, 5);
    Tap(DK_VK_RETURN);
    EXPECT_EQ(Values(), 0x20);
    EXPECT_EQ(gnMenuTickPhase.load(), MENU_TICK_INPUT) << "a tick goes nowhere";
    EXPECT_EQ(OkItem().uEnabled, 1);
    EXPECT_EQ(OkItem().pSubmenu, c.pTarget);
    Tap(DK_VK_DOWN);
    ASSERT_EQ(kMenu->nCurrentItem, kOkIndex);

    std::memset(gpGame_Data->aCountryWord, 0xEE, sizeof gpGame_Data->aCountryWord);
    Press(DK_VK_RETURN);
    EXPECT_EQ(gpFrontendNextMenu.load(), c.pTarget)
        << Frontend_GetMenuName(gpFrontendNextMenu.load());
    EXPECT_EQ(RecordByte(364 + 2 * 2), 0x20);
    EXPECT_EQ(gpGame_Data->aCountryWord[0], 0x20);
    EXPECT_EQ(gpGame_Data->uSelection, RecordByte(385));
    EXPECT_EQ((gpGame_Data->uGameType >> 2) & 7, c.nPlayers);
    EXPECT_EQ(Occurrences(Log(), kHandOverLine), 1u);
}

INSTANTIATE_TEST_SUITE_P(Players, StageSelectForwardTest,
                         testing::Values(ForwardCase{PLAYERS_ONE, &gStartMarkerMenu},
                                         ForwardCase{PLAYERS_NETWORK_HOST, &gLinkDeviceMenu}),
                         [](const testing::TestParamInfo<ForwardCase>& info)
                         { return "Players" + std::to_string(info.param.nPlayers); });

// Escape goes back to the time trial's name entry, at the second player's name when there are
// two players on this machine (settings 1 to 3), else the first; the ticks changed are stored
// and nothing is handed to the game.
TEST_F(StageSelectTest, GoingBackStoresTheTicksAndReturnsToTheLastName)
{
    const int anPlayerAfter[] = {0, 1, 1, 1, 0, 0};
    for (int nPlayers = 0; nPlayers <= PLAYERS_NETWORK_HOST + 1; ++nPlayers)
    {
        SCOPED_TRACE("players " + std::to_string(nPlayers));
        Record record;
        record.nCountry = 3;
        record.nStageCount = 7;
        record.uMask = 0x01;
        record.uPlayers = static_cast<uint8_t>(nPlayers);
        ASSERT_NO_FATAL_FAILURE(Enter(record));
        gnNameEntryPlayer = 7;
        std::memset(gpGame_Data->aCountryWord, 0xEE, sizeof gpGame_Data->aCountryWord);
        // The first stage off, the third on.
        Tap(DK_VK_RETURN);
        Tap(DK_VK_DOWN);
        Tap(DK_VK_DOWN);
        Tap(DK_VK_RETURN);
        ASSERT_EQ(Values(), 0x04);
        Press(DK_VK_ESCAPE);
        EXPECT_EQ(gpFrontendNextMenu.load(), &gTimeTrialNameEntryMenu);
        EXPECT_EQ(RecordByte(364 + 2 * 3), 0x04);
        EXPECT_EQ(gnNameEntryPlayer, anPlayerAfter[nPlayers]);
        EXPECT_EQ(gpGame_Data->aCountryWord[0], 0xEE);
        // The name entry comes up at that player's name.
        for (int n = 0; n < 80 && gpFrontendMenu.load() != &gTimeTrialNameEntryMenu; ++n)
            Step();
        ASSERT_EQ(gpFrontendMenu.load(), &gTimeTrialNameEntryMenu);
        EXPECT_EQ(NameEntry_GetCurrentPlayer(), anPlayerAfter[nPlayers]);
    }
    EXPECT_EQ(Occurrences(Log(), kHandOverLine), 0u);
}

// --- The stage lines

// A line is the stage's label and its best time in minutes, seconds and hundredths; the super
// special set reads the seventh entries of its home countries, the secret set its own row.
TEST(StageSelectLineTest, LinesShowTheBestTimes)
{
    GameInfo_ResetForTests();
    // What a wrong row would show.
    for (int c = 0; c <= 9; ++c)
        for (int k = 0; k < STAGES_PER_COUNTRY; ++k)
            PutStageTime(c, k, 4444);
    struct Case
    {
        int nCountry;
        int nStage;
        int nStoredCountry; // where the time is put
        int nStoredStage;
        uint16_t uTime;
        const char* pszLine;
    };
    const Case cases[] = {
        {2, 0, 2, 0, 12345, "1      2:03.45"},  {2, 1, 2, 1, 0, "2      0:00.00"},
        {0, 5, 0, 5, 5, "6      0:00.05"},      {3, 6, 3, 6, 59999, "SS      9:59.99"},
        {7, 2, 7, 2, 65535, "3      10:55.35"}, {8, 0, 1, 6, 100, "1      0:01.00"},
        {8, 1, 3, 6, 6000, "2      1:00.00"},   {8, 2, 5, 6, 6001, "3      1:00.01"},
        {8, 3, 7, 6, 59, "4      0:00.59"},     {9, 0, 9, 0, 4321, "1      0:43.21"},
        {9, 3, 9, 3, 0, "4      0:00.00"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.nCountry) + "/" + std::to_string(c.nStage));
        PutStageTime(c.nStoredCountry, c.nStoredStage, c.uTime);
        char szLine[48];
        std::memset(szLine, 'x', sizeof szLine);
        StageSelect_FormatLine(c.nCountry, c.nStage, szLine, sizeof szLine);
        EXPECT_STREQ(szLine, c.pszLine);
        PutStageTime(c.nStoredCountry, c.nStoredStage, 4444);
    }
    // A short buffer holds what fits.
    PutStageTime(2, 0, 12345);
    char szShort[6];
    StageSelect_FormatLine(2, 0, szShort, sizeof szShort);
    EXPECT_STREQ(szShort, "1    ");
}

// --- The thumbnails' files and captions

// A thumbnail and its palette by country and stage, under the disc root; no path for a stage the
// country does not have, nor for one that does not fit.
TEST_F(StageSelectTest, ThumbnailAndPalettePaths)
{
    ASSERT_NO_FATAL_FAILURE(Build());
    const std::string root = DkGetCDPath();
    ASSERT_FALSE(root.empty());
    struct Case
    {
        int nCountry;
        int nStage;
        const char* pszPicture; // null: none
        const char* pszPalette;
    };
    const Case cases[] = {
        {0, 0, "images\\thumbs\\NZ\\NEWZ001.bmp", "palettes\\thumbs\\NZ\\BASENZ_1.pal"},
        {0, 5, "images\\thumbs\\NZ\\NEWZ006.bmp", "palettes\\thumbs\\NZ\\BASENZ_6.pal"},
        {1, 6, "images\\thumbs\\GR\\GRE007.bmp", "palettes\\thumbs\\GR\\FGRE_7.pal"},
        {2, 0, "images\\thumbs\\MC\\MC001.bmp", "palettes\\thumbs\\MO\\FMON_1.pal"},
        {3, 2, "images\\thumbs\\AU\\AUS003.bmp", "palettes\\thumbs\\AU\\FAUS_3.pal"},
        {4, 1, "images\\thumbs\\SW\\SWE002.bmp", "palettes\\thumbs\\SW\\FSWE_2.pal"},
        {5, 6, "images\\thumbs\\CO\\COR007.bmp", "palettes\\thumbs\\CO\\FCOR_7.pal"},
        {6, 3, "images\\thumbs\\IN\\IND004.bmp", "palettes\\thumbs\\IN\\FIND_4.pal"},
        {7, 4, "images\\thumbs\\UK\\UK005.bmp", "palettes\\thumbs\\UK\\FUK_5.pal"},
        {8, 0, "images\\thumbs\\super\\gre007.bmp", "palettes\\thumbs\\SS\\FSS_1.pal"},
        {8, 1, "images\\thumbs\\super\\aus007.bmp", "palettes\\thumbs\\SS\\FSS_2.pal"},
        {8, 2, "images\\thumbs\\super\\cor007.bmp", "palettes\\thumbs\\SS\\FSS_3.pal"},
        {8, 3, "images\\thumbs\\super\\uk007.bmp", "palettes\\thumbs\\SS\\FSS_4.pal"},
        {9, 0, "images\\thumbs\\secret\\quarry.bmp", "palettes\\thumbs\\SECRET\\FSEC_1.pal"},
        {9, 1, "images\\thumbs\\secret\\mile.bmp", "palettes\\thumbs\\SECRET\\FSEC_2.pal"},
        {9, 2, "images\\thumbs\\secret\\space.bmp", "palettes\\thumbs\\SECRET\\FSEC_3.pal"},
        {9, 3, "images\\thumbs\\secret\\trout.bmp", "palettes\\thumbs\\SECRET\\FSEC_4.pal"},
        {0, 6, nullptr, nullptr},
        {2, 6, nullptr, nullptr},
        {1, 7, nullptr, nullptr},
        {1, -1, nullptr, nullptr},
        {8, 4, nullptr, nullptr},
        {9, 4, nullptr, nullptr},
        {10, 0, nullptr, nullptr},
        {-1, 0, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.nCountry) + "/" + std::to_string(c.nStage));
        char szPicture[DK_CD_PATH_SIZE + 64] = "unchanged";
        char szPalette[DK_CD_PATH_SIZE + 64] = "unchanged";
        const BOOL boPicture =
            StageSelect_GetThumbnailPath(c.nCountry, c.nStage, szPicture, sizeof szPicture);
        const BOOL boPalette =
            StageSelect_GetPalettePath(c.nCountry, c.nStage, szPalette, sizeof szPalette);
        EXPECT_EQ(boPicture != FALSE, c.pszPicture != nullptr);
        EXPECT_EQ(boPalette != FALSE, c.pszPalette != nullptr);
        if (c.pszPicture != nullptr)
        {
            EXPECT_EQ(szPicture, root + c.pszPicture);
            EXPECT_EQ(szPalette, root + c.pszPalette);
            // A buffer one short of the path refuses it.
            std::vector<char> shortBuffer(root.size() + std::strlen(c.pszPicture));
            EXPECT_FALSE(StageSelect_GetThumbnailPath(c.nCountry, c.nStage, shortBuffer.data(),
                                                      static_cast<int>(shortBuffer.size())));
        }
    }
}

// The caption under a thumbnail: a super special's home country, a seventh stage's own country,
// a secret stage's name from the name table's last row, else the stage's name; none for a stage
// the country does not have.
TEST_F(StageSelectTest, Captions)
{
    ASSERT_NO_FATAL_FAILURE(Build());
    const int anHomes[4] = {1, 3, 5, 7};
    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE("super special " + std::to_string(k));
        const char* pszHome = DkGetText(34 + anHomes[k]);
        ASSERT_NE(pszHome, nullptr);
        ASSERT_STRNE(pszHome, "");
        ASSERT_STRNE(pszHome, DkGetText(34 + 8)) << "the set's own name is not the caption";
        EXPECT_STREQ(StageSelect_GetCaption(8, k), pszHome);
    }
    for (int c = 1; c <= 7; c += 2)
    {
        SCOPED_TRACE("seventh stage of " + std::to_string(c));
        ASSERT_STRNE(DkGetText(34 + c), "");
        EXPECT_STREQ(StageSelect_GetCaption(c, 6), DkGetText(34 + c));
    }
    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE("secret stage " + std::to_string(k));
        ASSERT_NE(Frontend_GetStageName(8, k), nullptr);
        EXPECT_STREQ(StageSelect_GetCaption(9, k), Frontend_GetStageName(8, k));
    }
    for (int c = 0; c < 8; ++c)
        for (int k = 0; k < 6; ++k)
        {
            SCOPED_TRACE(std::to_string(c) + "/" + std::to_string(k));
            ASSERT_NE(Frontend_GetStageName(c, k), nullptr);
            EXPECT_STREQ(StageSelect_GetCaption(c, k), Frontend_GetStageName(c, k));
        }
    EXPECT_EQ(StageSelect_GetCaption(0, 6), nullptr);
    EXPECT_EQ(StageSelect_GetCaption(8, 4), nullptr);
    EXPECT_EQ(StageSelect_GetCaption(9, 4), nullptr);
    EXPECT_EQ(StageSelect_GetCaption(10, 0), nullptr);
}

// A thumbnail or palette missing from the disc leaves that stage without one; the others are
// loaded, and the cursor on the stage without a picture draws its frames and swings on.
TEST_F(StageSelectTest, AMissingThumbnailLeavesItsStageWithoutOne)
{
    ASSERT_NO_FATAL_FAILURE(BuildToInput());
    constexpr int kCountry = 0;
    constexpr int kNoPicture = 2;
    constexpr int kNoPalette = 4;
    // The test's own pictures and palettes, whatever the installation holds.
    auto hostPath = [](const char* pszName)
    {
        std::string host;
        EXPECT_TRUE(FsHostPath(pszName, host)) << pszName;
        return std::filesystem::path(host);
    };
    for (int k = 0; k < 6; ++k)
    {
        char szPath[DK_CD_PATH_SIZE + 64];
        ASSERT_TRUE(StageSelect_GetThumbnailPath(kCountry, k, szPath, sizeof szPath));
        const std::filesystem::path picture = hostPath(szPath);
        ASSERT_TRUE(StageSelect_GetPalettePath(kCountry, k, szPath, sizeof szPath));
        const std::filesystem::path palette = hostPath(szPath);
        std::filesystem::create_directories(picture.parent_path());
        std::filesystem::create_directories(palette.parent_path());
        if (k == kNoPicture)
            std::filesystem::remove(picture);
        else
        {
            datakit::Image image;
            image.width = 32 + 8 * k;
            image.height = 30;
            image.bits = 8;
            for (int n = 0; n < 256; ++n)
            {
                const auto v = static_cast<uint8_t>(n);
                image.colours.push_back({v, v, v});
            }
            image.pixels.assign(static_cast<size_t>(image.width * image.height),
                                static_cast<uint8_t>(200 + k));
            datakit::WriteImageFile(picture, datakit::FormatBmp(image));
        }
        if (k == kNoPalette)
            std::filesystem::remove(palette);
        else
        {
            datakit::Palette colours = datakit::GreyPalette();
            colours[200] = {static_cast<uint8_t>(10 + k), 20, 30};
            datakit::WritePaletteFile(palette, colours);
        }
    }

    Record record;
    record.nCountry = kCountry;
    record.uMask = 0x01;
    ASSERT_NO_FATAL_FAILURE(Enter(record));
    for (int k = 0; k < 6; ++k)
    {
        SCOPED_TRACE(k);
        DK_SURFACE* pThumb = StageSelect_GetThumbnail(k);
        if (k == kNoPicture)
            EXPECT_EQ(pThumb, nullptr);
        else
        {
            ASSERT_NE(pThumb, nullptr);
            EXPECT_EQ(pThumb->rect.w, 32 + 8 * k);
            EXPECT_EQ(pThumb->rect.h, 30);
        }
        const DK_PALETTE_ENTRY* pPalette = StageSelect_GetThumbnailPalette(k);
        if (k == kNoPalette)
            EXPECT_EQ(pPalette, nullptr);
        else
        {
            ASSERT_NE(pPalette, nullptr);
            EXPECT_EQ(pPalette[200].red, 10 + k);
            EXPECT_EQ(pPalette[200].green, 20);
            EXPECT_EQ(pPalette[200].blue, 30);
        }
    }
    EXPECT_EQ(StageSelect_GetThumbnail(6), nullptr);

    // Onto each of the two stages, and on to the next.
    for (int k = 1; k <= kNoPalette + 1; ++k)
    {
        Tap(DK_VK_DOWN);
        for (int n = 0; n < 30; ++n)
            Step();
        EXPECT_EQ(StageSelect_GetShownThumbnail(), k);
        EXPECT_EQ(StageSelect_GetThumbnailAngle(), kAngleRest);
    }
    EXPECT_EQ(gpFrontendMenu.load(), kMenu);
    EXPECT_EQ(gnMenuTickPhase.load(), MENU_TICK_INPUT);
}

// --- The thumbnail's swings

// On entry the thumbnail swings in along the arc over 15 ticks. A move swings it out over 10
// ticks and the new stage's in over 10 more; on OK it swings out and none is shown until the
// cursor comes back to a stage, which swings in at once.
TEST_F(StageSelectTest, TheThumbnailSwingsAlongTheArc)
{
    Record record;
    record.nCountry = 1;
    record.nStageCount = 7;
    record.uMask = 0x01; // OK can be chosen
    ASSERT_NO_FATAL_FAILURE(EnterWithoutSettling(record));

    // The ticks of a swing: its angles, each no further on than the last, reaching its end on
    // the last tick and not before.
    auto swing = [this](int nTicks, int32_t nFrom, int32_t nTo, bool boFirstStepped)
    {
        std::vector<int32_t> angles;
        if (boFirstStepped)
            angles.push_back(StageSelect_GetThumbnailAngle());
        while (static_cast<int>(angles.size()) < nTicks)
        {
            Step();
            angles.push_back(StageSelect_GetThumbnailAngle());
        }
        const bool boDown = nTo < nFrom;
        for (size_t n = 0; n < angles.size(); ++n)
        {
            SCOPED_TRACE("tick " + std::to_string(n + 1));
            EXPECT_TRUE(boDown ? angles[n] <= nFrom && angles[n] >= nTo
                               : angles[n] >= nFrom && angles[n] <= nTo)
                << angles[n];
            if (n > 0)
            {
                EXPECT_TRUE(boDown ? angles[n] <= angles[n - 1] : angles[n] >= angles[n - 1]);
            }
            EXPECT_EQ(angles[n] == nTo, n + 1 == angles.size()) << angles[n];
        }
        EXPECT_LE(std::abs(angles.front() - nFrom), std::abs(nTo - nFrom) / 4)
            << "starts near " << nFrom;
        return angles;
    };

    EXPECT_EQ(StageSelect_GetShownThumbnail(), 0);
    swing(15, kAngleOff, kAngleRest, true);
    int32_t xX = 0, xY = 0, xArcX = 0, xArcY = 0;
    StageSelect_GetThumbnailPosition(&xX, &xY);
    Frontend_ArcPosition(&gFrontendArc, kAngleRest, &xArcX, &xArcY);
    EXPECT_EQ(xX, xArcX);
    EXPECT_EQ(xY, xArcY);
    for (int n = 0; n < 20 && MenuKeyFlags(kMenu) != kStageKeys; ++n)
        Step();
    ASSERT_EQ(MenuKeyFlags(kMenu), kStageKeys);
    ASSERT_EQ(gnMenuTickPhase.load(), MENU_TICK_INPUT);
    EXPECT_EQ(StageSelect_GetThumbnailAngle(), kAngleRest);

    // To the second stage: out, then the second's thumbnail in.
    Press(DK_VK_DOWN);
    ASSERT_EQ(kMenu->nCurrentItem, 1);
    EXPECT_EQ(StageSelect_GetThumbnailAngle(), kAngleRest);
    for (int n = 1; n < 10; ++n)
    {
        Step();
        EXPECT_EQ(StageSelect_GetShownThumbnail(), 0) << "tick " << n;
    }
    Step();
    EXPECT_EQ(StageSelect_GetThumbnailAngle(), kAngleGone);
    EXPECT_EQ(StageSelect_GetShownThumbnail(), 1);
    swing(10, kAngleOff, kAngleRest, false);
    EXPECT_EQ(StageSelect_GetShownThumbnail(), 1);

    // The out-swing's angles on their own: back to the first stage.
    Press(DK_VK_UP);
    ASSERT_EQ(kMenu->nCurrentItem, 0);
    swing(10, kAngleRest, kAngleGone, false);
    EXPECT_EQ(StageSelect_GetShownThumbnail(), 0);
    swing(10, kAngleOff, kAngleRest, false);

    // Onto OK: out, and nothing comes in.
    Press(DK_VK_UP);
    ASSERT_EQ(kMenu->nCurrentItem, kOkIndex);
    swing(10, kAngleRest, kAngleGone, false);
    for (int n = 0; n < 30; ++n)
        Step();
    EXPECT_EQ(StageSelect_GetShownThumbnail(), STAGE_SELECT_NO_THUMBNAIL);
    EXPECT_EQ(StageSelect_GetThumbnailAngle(), kAngleGone);

    // Back to a stage: it swings in at once.
    Press(DK_VK_DOWN);
    ASSERT_EQ(kMenu->nCurrentItem, 0);
    EXPECT_EQ(StageSelect_GetShownThumbnail(), 0);
    swing(10, kAngleOff, kAngleRest, false);

    EXPECT_EQ(SwingsLogged(Log()), "313132");
}

} // namespace
