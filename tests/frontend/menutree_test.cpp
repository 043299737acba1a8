// The front end's menu tree as a build leaves it, the language of its texts, and the first-run
// hardware defaults the build applies once per installation.

#include "frontend/menutree.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pc/display/dk_image.h"
#include "frontend/loadgame.h"
#include "frontend/mainmenu.h"
#include "frontend/menusound.h"
#include "frontend/nameentry.h"
#include "frontend/screenwipe.h"
#include "frontend/startup.h"
#include "platform/d3d/d3d.h"
#include "tests/frontend/frontend_fixture.h"
#include "tools/datakit/config_writer.h"
#include "tools/datakit/frontend_texts.h"

namespace
{

// Tests that build the front end from a configuration whose option bytes differ from every
// default, and check each of the thirty menus against a table of expectations. MenuTable describes
// the expected tree through the ItemRow and MenuRow helpers. The tree test compares build order,
// names, titles, parents, screen positions, fonts, colours, sound sets and items against it, and
// ExpectTexts compares titles and item texts against the data kit's texts for one language. The
// language tests write byte 32 of the configuration or call Frontend_SetLanguage and check the
// byte and the texts. The hardware tests set the registry's Hardware class and Initialised mark,
// scramble option bytes through Byte, rebuild the menus and check the first-run defaults and the
// mark they write.
uint8_t& Byte(int nOffset)
{
    // Returns a writable reference so a test can both read and set a GAME_INFO option byte by its
    // offset; pGameInfo must already point at the built game info, so tests call it only after
    // Build.
    return reinterpret_cast<uint8_t*>(pGameInfo)[nOffset];
}

// The configuration the tests build from: option bytes that differ from every default, so that
// an item made from the wrong byte is seen.
constexpr const char* kConfig = "16=0x14,17=0,18=3,19=3,20=1,21=1,22=2,23=0,24=2,28=7,32=0x20";

// Every test starts with kConfig written, so a plain Build reads those bytes; a test wanting other
// bytes calls WriteConfig again before Build, which replaces the whole file.
class MenuTreeTest : public FrontendTest
{
protected:
    void SetUp() override
    {
        FrontendTest::SetUp();
        WriteConfig(kConfig);
    }
    void WriteConfig(const std::string& entries)
    {
        datakit::WriteConfigFile(env.Path("c/Dezor/save/diVevov.cfg"), entries);
    }
    void Registry(const std::vector<std::pair<std::string, const char*>>& changes)
    {
        // Each call writes a whole registry from DemoRegistry with only the given keys changed, so
        // a key set by an earlier build, such as Initialised, is gone afterwards unless it is
        // listed here.
        env.WriteRegistry(DemoRegistry(env, changes));
    }
    void BuildMenus()
    {
        // Appends the captured output of a menu rebuild to output, so later report counts and log
        // checks see every build of the test, not just the last.
        output += CaptureOutput([] { Frontend_BuildMenus(); });
    }
};

// What the tables leave unchecked: an id or initial value the menus' own callbacks decide.
constexpr int kAny = INT_MIN;

// The expected shape of one menu item; nTextId -1 means the text is either the literal pszText or
// none at all, and pTarget is checked only for submenu items.
struct ItemRow
{
    int nKind;
    int nTextId;
    const char* pszText; // the item's own text, with no text id
    int nId;
    int nCount; // ranges
    int nValue; // ranges: the initial value; lists: the list value
    DK_MENU* pTarget;
};

// A submenu row has no count or value; a null pTarget expects an item whose target is left unset
// by the build.
ItemRow Sub(int nText, DK_MENU* pTarget, int nId)
{
    return {DK_MENU_ITEM_SUBMENU, nText, nullptr, nId, 0, 0, pTarget};
}
ItemRow Range(int nText, int nCount, int nValue, int nId)
{
    return {DK_MENU_ITEM_RANGE, nText, nullptr, nId, nCount, nValue, nullptr};
}
// The literal-text overload sets nTextId to -1, so ExpectTexts compares pszText directly instead
// of looking up a language text.
ItemRow Range(const char* pszText, int nCount, int nValue, int nId)
{
    return {DK_MENU_ITEM_RANGE, -1, pszText, nId, nCount, nValue, nullptr};
}
// A toggle is checked as a range of two values, with nOn its initial value, 0 or 1, or kAny to
// leave it unchecked.
ItemRow Toggle(int nText, int nOn, int nId)
{
    return Range(nText, 2, nOn, nId);
}
ItemRow Toggle(const char* pszText, int nOn, int nId)
{
    return Range(pszText, 2, nOn, nId);
}
// For lists, nValue is compared with the item's nListValue, not its nValue; nCount stays 0 because
// lists have no value count to check.
ItemRow List(int nText, int nValue, int nId)
{
    return {DK_MENU_ITEM_LIST, nText, nullptr, nId, 0, nValue, nullptr};
}
ItemRow List(const char* pszText, int nValue, int nId)
{
    return {DK_MENU_ITEM_LIST, -1, pszText, nId, 0, nValue, nullptr};
}
// An action item: only kind, text id and id are checked.
ItemRow Plain(int nText, int nId)
{
    return {DK_MENU_ITEM_ACTION, nText, nullptr, nId, 0, 0, nullptr};
}

// Fonts by their index in gapFrontendFonts (-1 none): title, normal, selected, disabled.
using FontSet = std::array<int, 4>;
// Each entry is an index into gapFrontendFonts, and the test compares the menu's font pointers
// with the fonts at those indices; kNoFonts expects all four pointers to be null.
constexpr FontSet kF1 = {FONT_TITLE, FONT_OPTIONS, FONT_OP_RED, FONT_OPT_GREY};
constexpr FontSet kF2 = {FONT_TITLE, FONT_RED_DY, FONT_BLUE_DY, FONT_GREY_DY};
constexpr FontSet kF3 = {FONT_TITLE, FONT_BLUE_DY, FONT_RED_DY, FONT_GREY_DY};
constexpr FontSet kF4 = {FONT_TITLE, FONT_BLUETIT, FONT_WHITTIT, FONT_BLUETIT};
constexpr FontSet kF5 = {FONT_TITLE, FONT_WHITTIT, FONT_WHITTIT, FONT_WHITTIT};
constexpr FontSet kMainFonts = {FONT_RED_DY, FONT_OPTIONS, FONT_OPTIONS, FONT_OPTIONS};
constexpr FontSet kNoFonts = {-1, -1, -1, -1};

// Colours red, green, blue, alpha.
using Colour = std::array<uint8_t, 4>;
using ColourSet = std::array<Colour, 4>;
// Compared byte for byte with memcmp over four bytes, so the alpha byte counts: W and S differ
// only in alpha, and G is grey with alpha 2.
constexpr Colour W = {255, 255, 255, 0};
constexpr Colour G = {64, 64, 64, 2};
constexpr Colour S = {255, 255, 255, 255};
constexpr Colour kFrameworkWhite = {255, 255, 255, 255};
constexpr ColourSet kC1 = {W, W, W, G};
constexpr ColourSet kC2 = {W, W, W, W};
constexpr ColourSet kC3 = {W, S, S, W};
constexpr ColourSet kC4 = {W, S, S, S};
constexpr ColourSet kDefaultColours = {kFrameworkWhite, kFrameworkWhite, kFrameworkWhite,
                                       kFrameworkWhite};

// The expected state of one menu. When boPlaced is false, ScreenWipe has no position for the menu,
// and when nTitle is also -1 the menu must carry a title text of its own.
struct MenuRow
{
    DK_MENU* pMenu;
    const char* pszName;
    int nTitle; // -1 none
    DK_MENU* pBack;
    bool boPlaced;
    int32_t xX, xY;
    std::vector<ItemRow> items;
    FontSet fonts;
    ColourSet colours;
    const DK_MENU_FEEDBACK* pSounds;
};

// kHalf is 0x8000, half of 0x10000; the other position constants are compared with the positions
// exactly as they stand.
constexpr int32_t kHalf = 0x8000;
constexpr int32_t kOptionsX = 0x851, kRallyX = 0x12B85, kChampionshipX = 0x14CCC, kLoadX = -0x3147,
                  kLoadY = 0x6BE7, kNetworkX = 0x1A666, kChampionshipNameX = 0x1CCCC;

// The thirty menus in build order, with kConfig's bytes behind the option items' values.
std::vector<MenuRow> MenuTable()
{
    // The three sound feedback sets: main menu, standard, and name entry; the marker menus expect
    // no feedback at all.
    DK_MENU_FEEDBACK* const M = &gMainMenuSounds;
    DK_MENU_FEEDBACK* const Std = &gStandardMenuSounds;
    DK_MENU_FEEDBACK* const N = &gNameEntryMenuSounds;
    std::vector<ItemRow> link, sessions, keys, slots, stages;
    // The link menu expects seven text-less submenus with ids 0 to 6 and no target, followed by a
    // range of ten values starting at 9 with id 7.
    for (int n = 0; n < 7; ++n)
        link.push_back(Sub(-1, nullptr, n));
    link.push_back(Range(-1, 10, 9, 7));
    for (int n = 0; n < 8; ++n)
        sessions.push_back(Sub(-1, nullptr, n));
    // Nine key lists with language text ids and unchecked list values, then a back item (text 223,
    // id 9) leading to the game options.
    const int anKeyTexts[9] = {183, 184, 59, 60, 61, 62, 63, 64, 204};
    for (int n = 0; n < 9; ++n)
        keys.push_back(List(anKeyTexts[n], kAny, n));
    keys.push_back(Sub(223, &gGameOptionsMenu, 9));
    static const char* const kSlots[12] = {"SLOT 1", "SLOT 2",  "SLOT 3",  "SLOT 4",
                                           "SLOT 5", "SLOT 6",  "SLOT 7",  "SLOT 8",
                                           "SLOT 9", "SLOT 10", "SLOT 11", "SLOT 12"};
    // Twelve literal slot texts whose list value is their index; only the first slot's id (99) is
    // checked, and the others are left to the menu's callbacks.
    for (int n = 0; n < 12; ++n)
        slots.push_back(List(kSlots[n], n, n == 0 ? 99 : kAny));
    slots.push_back(Plain(10, 8));
    static const char* const kStages[6] = {"1", "2", "3", "4", "5", "6"};
    // Six stage toggles with their ids unchecked, then a seventh toggle with text 43; all seven
    // start off.
    for (const char* pszStage : kStages)
        stages.push_back(Toggle(pszStage, 0, kAny));
    stages.push_back(Toggle(43, 0, kAny));
    // The OK item's target is set as the menu draws it: none until a stage is ticked.
    stages.push_back(Sub(223, nullptr, 7));
    // The rally and time trial set-ups share these rows; the trial copy differs only in its
    // country count (8 becomes 10) and in the name entry menu its last item leads to.
    const std::vector<ItemRow> raceSetup = {
        Range("PLAYERS", 6, 0, 1),       Range("CHOOSE CAR 1", 14, 0, 2),
        Range("CHOOSE GEAR 1", 2, 0, 4), Range("CHOOSE CAR 2", 14, 0, 3),
        Range("CHOOSE GEAR 2", 2, 0, 5), Range("CHOOSE COUNTRY", 8, 0, 6),
        Sub(24, &gRallyNameEntryMenu, 7)};
    std::vector<ItemRow> trialSetup = raceSetup;
    trialSetup[5].nCount = 10;
    trialSetup[6].pTarget = &gTimeTrialNameEntryMenu;

    // Order matters: the index of each row must equal the index Frontend_GetMenu gives that menu,
    // and the table must hold exactly FRONTEND_MENU_COUNT rows.
    return {
        {&gMainMenu,
         "MainMenu",
         -1,
         nullptr,
         true,
         kHalf,
         0,
         {Sub(0, &gChampionshipSetupMenu, 0), Sub(1, &gRallySetupMenu, 1),
          Sub(120, &gTimeTrialSetupMenu, 2), Sub(3, &gRallySchoolMarkerMenu, 3),
          Sub(4, &gOptionsMenu, 4), Sub(5, &gLoadGameMenu, 5), Sub(6, &gQuitMenu, 6)},
         kMainFonts,
         kDefaultColours,
         M},
        {&gLinkDeviceMenu, "LinkDeviceMenu", 0, &gTimeTrialNameEntryMenu, true, kNetworkX, kHalf,
         link, kF4, kC1, Std},
        {&gSessionListMenu, "SessionListMenu", 0, &gLinkDeviceMenu, true, kNetworkX, kHalf,
         sessions, kF4, kC1, Std},
        {&gNetworkLobbyMenu,
         "NetworkLobbyMenu",
         0,
         nullptr,
         true,
         kNetworkX,
         kHalf,
         {Sub(-1, nullptr, 0), Range(-1, 8, 0, 1), Range(-1, 7, 0, 2)},
         kF1,
         kC1,
         Std},
        {&gNetworkWaitMenu,
         "NetworkWaitMenu",
         0,
         &gLinkDeviceMenu,
         true,
         kNetworkX,
         kHalf,
         {Sub(-1, nullptr, 0)},
         kNoFonts,
         kDefaultColours,
         Std},
        {&gOptionsMenu,
         "OptionsMenu",
         4,
         &gMainMenu,
         true,
         kOptionsX,
         -kHalf,
         {Sub(7, &gGameOptionsMenu, 9), Sub(8, &gRecordsMenu, 10), Sub(102, &gDifficultyMenu, 11),
          Plain(10, 8)},
         kF1,
         kC1,
         Std},
        {&gGameOptionsMenu,
         "GameOptionsMenu",
         7,
         &gOptionsMenu,
         true,
         kOptionsX,
         -kHalf,
         {Sub(11, &gGraphicsOptionsMenu, 14), Sub(12, &gSoundOptionsMenu, 15),
          Sub(13, &gControllerMenu, 16), Sub(14, &gControllerMenu, 17), Plain(10, 8)},
         kF1,
         kC1,
         Std},
        // kConfig: byte 16 bit 2 on, bits 3-4 2.
        {&gGraphicsOptionsMenu,
         "GraphicsOptionsMenu",
         11,
         &gGameOptionsMenu,
         true,
         kOptionsX,
         -kHalf,
         {Toggle(121, 1, 4), Range(122, 3, 2, 5), Toggle(123, kAny, 2), Toggle(124, kAny, 6),
          Sub(224, &gDetailOptionsMenu, kAny), Sub(225, &gDisplayOptionsMenu, kAny), Plain(223, 8)},
         kF2,
         kC2,
         Std},
        // kConfig: byte 21 1, 22 2, 23 0, 24 2; items 14 and 13 hold bytes 23 and 22.
        {&gDetailOptionsMenu,
         "DetailOptionsMenu",
         226,
         &gGraphicsOptionsMenu,
         true,
         kOptionsX,
         -kHalf,
         {Toggle(227, 1, 12), Range(228, 3, 0, 14), Range(229, 3, 2, 13), Range(249, 3, 2, 15),
          Toggle(230, 1, 16), Toggle(231, 1, 17), Plain(223, 8)},
         kF2,
         kC2,
         Std},
        // kConfig: bytes 17 0, 18 3, 19 3, 20 1, 28 non-zero; the display has one device.
        {&gDisplayOptionsMenu,
         "DisplayOptionsMenu",
         232,
         &gGraphicsOptionsMenu,
         true,
         kOptionsX,
         -kHalf,
         {Range(233, 1, 0, 7), Range(234, 8, 3, 8), Range(199, 4, 3, 9), Range(235, 2, 1, 10),
          Range(236, 2, 1, 11), Plain(223, 8)},
         kF2,
         kC2,
         Std},
        {&gSoundOptionsMenu,
         "SoundOptionsMenu",
         12,
         &gGameOptionsMenu,
         true,
         kOptionsX,
         -kHalf,
         {Range(17, 6, 3, 33), Range(18, 6, 3, 34), Range(19, 6, 3, 35), Plain(223, 8)},
         kF2,
         kC2,
         Std},
        {&gControllerMenu,
         "ControllerMenu",
         193,
         &gGameOptionsMenu,
         true,
         kOptionsX,
         -kHalf,
         {Range(194, 18, 0, 18), Range(195, 3, 0, 19), List(197, kAny, kAny),
          Sub(223, &gGameOptionsMenu, kAny)},
         kF2,
         kC2,
         Std},
        {&gControllerOptionsMenu,
         "ControllerOptionsMenu",
         56,
         &gGameOptionsMenu,
         true,
         kOptionsX,
         -kHalf,
         {Toggle(21, 1, 27), Toggle(22, kAny, 29), Toggle(23, kAny, 28), Toggle(196, kAny, 3),
          Sub(223, &gRedefineKeysMenu, kAny)},
         kF2,
         kC2,
         Std},
        {&gRedefineKeysMenu, "RedefineKeysMenu", 57, &gControllerOptionsMenu, true, kOptionsX,
         -kHalf, keys, kF2, kC2, Std},
        {&gRecordsMenu,
         "RecordsMenu",
         8,
         &gOptionsMenu,
         true,
         kOptionsX,
         -kHalf,
         {Sub(46, &gRecordsTableMenuC, 21), Sub(45, &gRecordsTableMenuB, 20),
          Sub(44, &gRecordsTableMenuA, 19), Plain(10, 8)},
         kF1,
         kC1,
         Std},
        {&gRecordsTableMenuA,
         "RecordsTableMenuA",
         44,
         &gRecordsMenu,
         true,
         kOptionsX,
         -kHalf,
         {Range(205, 8, 0, 22)},
         kF2,
         kC2,
         Std},
        {&gRecordsTableMenuB,
         "RecordsTableMenuB",
         45,
         &gRecordsMenu,
         true,
         kOptionsX,
         -kHalf,
         {Range(205, 8, 0, 22)},
         kF2,
         kC2,
         Std},
        {&gRecordsTableMenuC,
         "RecordsTableMenuC",
         46,
         &gRecordsMenu,
         true,
         kOptionsX,
         -kHalf,
         {Range(102, 3, 0, 23)},
         kF2,
         kC2,
         Std},
        {&gDifficultyMenu,
         "DifficultyMenu",
         102,
         &gOptionsMenu,
         true,
         kOptionsX,
         -kHalf,
         {Plain(103, 24), Plain(104, 25), Plain(105, 26), Plain(10, 8)},
         kF1,
         kC1,
         Std},
        {&gChampionshipSetupMenu,
         "ChampionshipSetupMenu",
         0,
         &gMainMenu,
         true,
         kChampionshipX,
         -kHalf,
         {Range("CHOOSE CAR", 14, 0, 2), Range("CHOOSE GEAR", 2, 0, 4),
          Sub(24, &gChampionshipNameEntryMenu, 7)},
         kF1,
         kC1,
         Std},
        {&gChampionshipNameEntryMenu,
         "ChampionshipNameEntryMenu",
         237,
         &gChampionshipSetupMenu,
         true,
         kChampionshipNameX,
         -kHalf,
         {},
         kF3,
         kC3,
         N},
        {&gRallySetupMenu, "RallySetupMenu", 1, &gMainMenu, true, kRallyX, kHalf, raceSetup, kF1,
         kC1, Std},
        {&gRallyNameEntryMenu,
         "RallyNameEntryMenu",
         237,
         &gRallySetupMenu,
         true,
         kNetworkX,
         kHalf,
         {},
         kF3,
         kC3,
         N},
        {&gTimeTrialSetupMenu, "TimeTrialSetupMenu", 120, &gMainMenu, true, kRallyX, kHalf,
         trialSetup, kF1, kC1, Std},
        {&gTimeTrialNameEntryMenu,
         "TimeTrialNameEntryMenu",
         237,
         &gTimeTrialSetupMenu,
         true,
         kNetworkX,
         kHalf,
         {},
         kF3,
         kC3,
         N},
        {&gSelectYourStageMenu, "SelectYourStageMenu", 47, &gTimeTrialNameEntryMenu, true,
         kNetworkX, kHalf, stages, kF3, kC4, Std},
        {&gLoadGameMenu, "LoadGameSlotSelect", 5, &gMainMenu, true, kLoadX, kLoadY, slots, kF5, kC1,
         Std},
        {&gQuitMenu,
         "QuitMenu",
         6,
         &gMainMenu,
         true,
         kHalf,
         0,
         {List(25, 0, kAny), List(26, 1, kAny)},
         kF1,
         kC1,
         Std},
        {&gRallySchoolMarkerMenu,
         "RallySchoolMarker",
         -1,
         nullptr,
         false,
         0,
         0,
         {},
         kNoFonts,
         kDefaultColours,
         nullptr},
        {&gStartMarkerMenu,
         "StartMarker",
         -1,
         nullptr,
         false,
         0,
         0,
         {},
         kNoFonts,
         kDefaultColours,
         nullptr},
    };
}

// The data kit's texts of a language file.
std::vector<std::string> Texts(int nLanguage)
{
    // One string per text id, so texts[id] is the text an item with that id should show.
    return datakit::FrontEndLanguageTexts(nLanguage);
}

// Every menu's title and item texts against a language's texts.
void ExpectTexts(const std::vector<MenuRow>& table, const std::vector<std::string>& texts)
{
    for (const MenuRow& row : table)
    {
        SCOPED_TRACE(row.pszName);
        const DK_MENU* m = row.pMenu;
        // Titles are checked only when a title id is expected; a marker's own title text is
        // checked by the tree test instead.
        if (row.nTitle >= 0)
        {
            ASSERT_NE(m->pszTitle, nullptr);
            EXPECT_EQ(std::string(m->pszTitle), texts[row.nTitle]);
        }
        // Stops at the shorter of the expected and built item lists, so a count mismatch cannot
        // read past aItems; the tree test checks the count itself.
        for (size_t i = 0; i < row.items.size() && i < static_cast<size_t>(m->nItemCount); ++i)
        {
            const ItemRow& want = row.items[i];
            const DK_MENU_ITEM& item = m->aItems[i];
            SCOPED_TRACE(testing::Message() << "item " << i);
            // Three cases: a language text looked up by id, a literal text compared as a string,
            // or an item that must have no text at all.
            if (want.nTextId >= 0)
            {
                ASSERT_NE(item.pszText, nullptr);
                EXPECT_EQ(std::string(item.pszText), texts[want.nTextId]);
            }
            else if (want.pszText != nullptr)
            {
                ASSERT_NE(item.pszText, nullptr);
                EXPECT_STREQ(item.pszText, want.pszText);
            }
            else
                EXPECT_EQ(item.pszText, nullptr);
        }
    }
}

TEST_F(MenuTreeTest, TheBuildMakesTheThirtyMenusAsTheTreeHasThem)
{
    Build();
    const std::vector<MenuRow> table = MenuTable();
    // Asserted before the loop, so an extra or missing menu stops the test before the table and
    // the build are compared by index.
    ASSERT_EQ(table.size(), static_cast<size_t>(FRONTEND_MENU_COUNT));
    for (size_t n = 0; n < table.size(); ++n)
    {
        const MenuRow& row = table[n];
        SCOPED_TRACE(row.pszName);
        const DK_MENU* m = row.pMenu;
        // Frontend_GetMenu(n) must return the n-th row's menu, so the table's order is the build
        // order.
        EXPECT_EQ(Frontend_GetMenu(static_cast<int>(n)), m) << "build order";
        EXPECT_STREQ(Frontend_GetMenuName(m), row.pszName);
        EXPECT_EQ(m->nTitleId, row.nTitle);
        // For a menu with no title id, the title pointer is set only on the unplaced markers; the
        // placed main menu must have none.
        if (row.nTitle < 0)
        {
            // A marker has a title text of its own.
            EXPECT_EQ(m->pszTitle != nullptr, !row.boPlaced);
        }
        EXPECT_EQ(m->pParent, row.pBack);
        // Placed menus must have a ScreenWipe position with both coordinates exact; the markers
        // must have none.
        const MenuPosition* pPlace = ScreenWipe_GetMenuPosition(m);
        if (!row.boPlaced)
        {
            EXPECT_EQ(pPlace, nullptr);
        }
        else
        {
            ASSERT_NE(pPlace, nullptr);
            EXPECT_EQ(pPlace->xX, row.xX);
            EXPECT_EQ(pPlace->xY, row.xY);
        }
        // A font index of -1 expects a null pointer; any other index expects the same pointer
        // gapFrontendFonts holds.
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ(m->apFonts[f], row.fonts[f] >= 0 ? gapFrontendFonts[row.fonts[f]] : nullptr)
                << "font " << f;
        for (int c = 0; c < 4; ++c)
        {
            // Asserted non-null first, because memcmp on a null colour would not fail cleanly.
            ASSERT_NE(m->apColours[c], nullptr);
            EXPECT_EQ(std::memcmp(m->apColours[c], row.colours[c].data(), 4), 0) << "colour " << c;
        }
        EXPECT_EQ(m->pFeedback, row.pSounds);

        // The item count is asserted so the loop below can index aItems by the table's rows.
        ASSERT_EQ(m->nItemCount, static_cast<int>(row.items.size()));
        for (size_t i = 0; i < row.items.size(); ++i)
        {
            const ItemRow& want = row.items[i];
            const DK_MENU_ITEM& item = m->aItems[i];
            SCOPED_TRACE(testing::Message() << "item " << i);
            EXPECT_EQ(item.nType, want.nKind);
            EXPECT_EQ(item.nTextId, want.nTextId);
            // kAny skips the id check for items whose ids the menus' own callbacks decide.
            if (want.nId != kAny)
            {
                EXPECT_EQ(item.nId, want.nId);
            }
            // Ranges carry a value count and an initial value; lists carry a list value instead;
            // only submenus carry a target.
            if (want.nKind == DK_MENU_ITEM_RANGE)
            {
                EXPECT_EQ(item.nValueCount, want.nCount);
                if (want.nValue != kAny)
                {
                    EXPECT_EQ(item.nValue, want.nValue);
                }
            }
            if (want.nKind == DK_MENU_ITEM_LIST && want.nValue != kAny)
            {
                EXPECT_EQ(item.nListValue, want.nValue);
            }
            if (want.nKind == DK_MENU_ITEM_SUBMENU)
            {
                EXPECT_EQ(item.pSubmenu, want.pTarget);
            }
        }
    }
    // kConfig's byte 32 is 0x20: bit 5 set marks the language as chosen, and the low three bits
    // are 0, so the texts are those of language 0.
    ExpectTexts(table, Texts(0));
    // Indices out of range, below zero or at the count, give null, and a menu the front end did
    // not build has an empty name.
    EXPECT_EQ(Frontend_GetMenu(-1), nullptr);
    EXPECT_EQ(Frontend_GetMenu(FRONTEND_MENU_COUNT), nullptr);
    DK_MENU stranger{};
    EXPECT_STREQ(Frontend_GetMenuName(&stranger), "");
    // The first build reports nothing; the id 8 reuse is covered by its own test.
    EXPECT_EQ(CountReports(output), 0) << output;
}

TEST_F(MenuTreeTest, TheMenusLayoutWrapNavigationAndCallbacks)
{
    Build();
    // The main menu: across the screen, wrapping, with its own five callbacks and item drawer.
    EXPECT_NE(gMainMenu.nLayout, DK_MENU_LAYOUT_VERTICAL);
    EXPECT_EQ(gMainMenu.uWrap, 1);
    EXPECT_EQ(gMainMenu.pfnInitialise, MainMenu_Initialise);
    EXPECT_EQ(gMainMenu.pfnHandler, MainMenu_Handler);
    EXPECT_EQ(gMainMenu.pfnDraw, MainMenu_Draw);
    EXPECT_EQ(gMainMenu.pfnLeave, MainMenu_Leave);
    EXPECT_EQ(gMainMenu.pfnExit, MainMenu_Exit);
    for (int i = 0; i < gMainMenu.nItemCount; ++i)
        EXPECT_EQ(gMainMenu.aItems[i].pfnDraw, MainMenu_DrawItem) << i;
    // The load game menu does not wrap, unlike the main menu.
    EXPECT_EQ(gLoadGameMenu.uWrap, 0);
    // The quit menu has an entry and a drawing only.
    EXPECT_EQ(gQuitMenu.pfnInitialise, QuitMenu_Initialise);
    EXPECT_EQ(gQuitMenu.pfnDraw, QuitMenu_Draw);
    EXPECT_EQ(gQuitMenu.pfnHandler, nullptr);
    EXPECT_EQ(gQuitMenu.pfnLeave, nullptr);
    EXPECT_EQ(gQuitMenu.pfnExit, nullptr);
    // The set-ups come up on their last item; the name entries take no navigation.
    for (DK_MENU* pMenu : {&gChampionshipSetupMenu, &gRallySetupMenu, &gTimeTrialSetupMenu})
        EXPECT_EQ(pMenu->nInitialItem, pMenu->nItemCount - 1) << Frontend_GetMenuName(pMenu);
    // Name entry menus turn off all four kinds of input and rely on their shared handler and
    // drawer instead.
    for (DK_MENU* pMenu :
         {&gChampionshipNameEntryMenu, &gRallyNameEntryMenu, &gTimeTrialNameEntryMenu})
    {
        SCOPED_TRACE(Frontend_GetMenuName(pMenu));
        EXPECT_EQ(pMenu->uNavigateAllowed, 0);
        EXPECT_EQ(pMenu->uChangeAllowed, 0);
        EXPECT_EQ(pMenu->uAcceptAllowed, 0);
        EXPECT_EQ(pMenu->uBackAllowed, 0);
        EXPECT_EQ(pMenu->pfnHandler, NameEntryMenus_Handler);
        EXPECT_EQ(pMenu->pfnDraw, NameEntryMenus_Draw);
    }
    // The stage select's seven ticks advance on accept; its back item does not.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(gSelectYourStageMenu.aItems[i].uAcceptAdvances, 1) << i;
    EXPECT_EQ(gSelectYourStageMenu.aItems[7].uAcceptAdvances, 0);
}

// The display options menu gives id 8 both to a range and to its back item; the warning is printed
// once per build, so Build and BuildMenus together give exactly two, and the second count shows no
// other reuse is reported.
TEST_F(MenuTreeTest, TheDisplayOptionsReuseOfId8IsSaidOnceABuild)
{
    Build();
    BuildMenus();
    const std::string log = Log();
    EXPECT_EQ(CountOf(log, "*** WARNING -> MENU ITEM ID 8 RE-USED!!!\n"), 2) << log;
    EXPECT_EQ(CountOf(log, "RE-USED"), 2) << log;
}

// A configuration byte 32 and what the build should make of it: the language kept, the texts
// shown, and the difficulty in bits 3 and 4.
struct LanguageCase
{
    const char* pszWhat;
    int nByte32;     // in the configuration file
    int nLanguage;   // after the build
    int nTexts;      // the language file the texts come from
    int nDifficulty; // bits 3-4, kept
};

class MenuLanguageTest : public MenuTreeTest, public testing::WithParamInterface<LanguageCase>
{
};

// Byte 32 holds the language in bits 0 to 2, the difficulty in bits 3 and 4, and the chosen mark
// in bit 5. For example 0x69 has language 1, difficulty 1, bit 5 and bit 6 set; after the build
// the language stays 1, bit 6 is cleared, and bit 5 remains set.
TEST_P(MenuLanguageTest, TheStoredLanguageIsTakenOnceChosen)
{
    const LanguageCase& c = GetParam();
    WriteConfig("32=" + std::to_string(c.nByte32));
    Build();
    const uint8_t uByte = Byte(32);
    EXPECT_EQ(uByte & 7, c.nLanguage);
    EXPECT_NE(uByte & 0x20, 0) << "the language is chosen now";
    EXPECT_EQ(uByte & 0x40, 0) << "bit 6 is cleared by the build";
    EXPECT_EQ((uByte >> 3) & 3, c.nDifficulty);
    ExpectTexts(MenuTable(), Texts(c.nTexts));
}

// Cases are named by pszWhat. For example 0x13 has bit 5 clear, so language 3 is dropped to 0
// while difficulty 2 is kept, and bit 5 is set by the build. 0x24 is chosen with language 4, which
// the build turns into 0.
INSTANTIATE_TEST_SUITE_P(Configurations, MenuLanguageTest,
                         testing::Values(
                             // Bit 5 clear: not chosen yet, whatever the bits say.
                             LanguageCase{"NotChosenGerman", 0x02, 0, 0, 0},
                             LanguageCase{"NotChosenSpanishDifficulty2", 0x13, 0, 0, 2},
                             LanguageCase{"ChosenGerman", 0x22, 2, 2, 0},
                             LanguageCase{"ChosenFrenchBit6Difficulty1", 0x69, 1, 1, 1},
                             // Italian is given up at the first build: English instead.
                             LanguageCase{"ChosenItalian", 0x24, 0, 0, 0}),
                         [](const testing::TestParamInfo<LanguageCase>& info)
                         { return info.param.pszWhat; });

// Frontend_SetLanguage must change the language bits and retitle every menu without touching the
// other bits of byte 32.
TEST_F(MenuTreeTest, SetLanguageGivesEveryMenuItsTexts)
{
    Build();
    const std::vector<MenuRow> table = MenuTable();
    // The order makes each call change from the previous language; language 0 comes last, so the
    // texts really change back.
    for (int nLanguage : {3, 1, 2, 4, 0})
    {
        SCOPED_TRACE(testing::Message() << "language " << nLanguage);
        // 0xB8 is difficulty 3 (bits 3 and 4), chosen (bit 5) and bit 7; after the call only the
        // low three bits may differ, so language 4 leaves the byte at 0xBC.
        Byte(32) = 0x38 | 0x80; // difficulty 3, chosen, bit 7: kept
        output += CaptureOutput([&] { Frontend_SetLanguage(nLanguage); });
        EXPECT_EQ(Byte(32), 0xB8 | nLanguage);
        // The fifth language's texts are the first's.
        ExpectTexts(table, Texts(nLanguage == 4 ? 0 : nLanguage));
    }
}

// GAME_INFO's option bytes the first-run defaults set, and the bits of byte 16 they keep.
struct Defaults
{
    // The expected values of bytes 21 to 24, of bits 6 and 7 of byte 16, and of bytes 19 and 20
    // after the first-run defaults.
    int n21, n22, n23, n24;
    bool bo6, bo7;
    int n19, n20;
};

// Indexed by the Hardware class; row 8 stands for every class above 7, so the tests check both "8"
// and "12" against it.
constexpr Defaults kDefaultsByClass[9] = {
    {1, 2, 2, 2, true, false, 2, 1},  // 0
    {1, 2, 2, 2, true, true, 0, 1},   // 1
    {0, 0, 0, 0, false, false, 0, 0}, // 2
    {0, 0, 0, 0, false, false, 0, 0}, // 3
    {1, 1, 1, 1, true, true, 0, 0},   // 4
    {1, 2, 2, 2, true, true, 2, 1},   // 5 (by the 3D device: see its own test)
    {0, 0, 0, 0, false, false, 0, 0}, // 6
    {1, 2, 2, 2, true, true, 2, 1},   // 7
    {1, 2, 2, 2, true, true, 2, 1},   // above 7
};

// Values no class gives, and byte 16's other bits set.
void Scramble(const Defaults& d)
{
    // Every byte is set to a value the defaults never give, bits 6 and 7 are set opposite to the
    // class's values, and the low bits 0x25 must survive. gboDkEngineOptionA is set opposite to
    // its expected result, so any write the defaults skip shows up. For class 4, byte 16 becomes
    // 0x25 and option A becomes FALSE, while TRUE is expected.
    Byte(16) = static_cast<uint8_t>(0x25 | (d.bo6 ? 0 : 0x40) | (d.bo7 ? 0 : 0x80));
    Byte(17) = 2;
    Byte(19) = 3;
    Byte(20) = 7;
    Byte(21) = Byte(22) = Byte(23) = Byte(24) = 9;
    gboDkEngineOptionA = d.n20 == 0 ? FALSE : TRUE;
}

void ExpectDefaults(const Defaults& d)
{
    // Byte 17 becomes the last display device index; with the single device these tests assert,
    // that is 0 rather than the scrambled 2.
    EXPECT_EQ(Byte(17), DkGetNumDisplayDevices() - 1);
    EXPECT_EQ(Byte(21), d.n21);
    EXPECT_EQ(Byte(22), d.n22);
    EXPECT_EQ(Byte(23), d.n23);
    EXPECT_EQ(Byte(24), d.n24);
    EXPECT_EQ((Byte(16) & 0x40) != 0, d.bo6);
    EXPECT_EQ((Byte(16) & 0x80) != 0, d.bo7);
    EXPECT_EQ(Byte(16) & 0x3F, 0x25) << "the other bits are kept";
    EXPECT_EQ(Byte(19), d.n19);
    EXPECT_EQ(Byte(20), d.n20);
    // The engine option is on exactly when byte 20 is 0.
    EXPECT_EQ(gboDkEngineOptionA, d.n20 == 0 ? TRUE : FALSE);
}

void ExpectScrambled(const Defaults& d)
{
    // Checks that a build which skips the defaults leaves every scrambled value as Scramble set
    // it.
    EXPECT_EQ(Byte(16), 0x25 | (d.bo6 ? 0 : 0x40) | (d.bo7 ? 0 : 0x80));
    EXPECT_EQ(Byte(17), 2);
    EXPECT_EQ(Byte(19), 3);
    EXPECT_EQ(Byte(20), 7);
    for (int n : {21, 22, 23, 24})
        EXPECT_EQ(Byte(n), 9) << n;
}

class HardwareDefaultsTest : public MenuTreeTest
{
protected:
    // "Initialised" as the registry file holds it, read afresh.
    std::string Initialised()
    {
        // Reloads first so the value comes from the registry file the build wrote, not from a copy
        // held in memory.
        RegReload();
        return DkRegGetString("Initialised");
    }
};

TEST_F(HardwareDefaultsTest, AFirstRunTakesTheClassesDefaultsAndMarksTheInstallation)
{
    // The first Build runs the defaults for the demo registry's class and writes Initialised=1
    // both to the reloaded registry and to the file text.
    Build();
    ASSERT_EQ(DkGetNumDisplayDevices(), 1);
    EXPECT_EQ(Initialised(), "1");
    EXPECT_NE(ReadWholeFile(env.RegistryFile()).find("Initialised=1"), std::string::npos);
    struct Case
    {
        const char* pszClass;
        int nRow;
    };
    // Class 5 is left out here because its values depend on the 3D device; class 12 shares row 8.
    const Case cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"4", 4},
                          {"6", 6}, {"7", 7}, {"8", 8}, {"12", 8}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "class " << c.pszClass);
        Registry({{"Hardware", c.pszClass}});
        // Registry rewrote the file without the mark, so each rebuild is a first run again.
        ASSERT_EQ(Initialised(), "");
        const Defaults& d = kDefaultsByClass[c.nRow];
        Scramble(d);
        BuildMenus();
        ExpectDefaults(d);
        EXPECT_EQ(Initialised(), "1");
        EXPECT_NE(ReadWholeFile(env.RegistryFile()).find("Initialised=1"), std::string::npos);
    }
}

TEST_F(HardwareDefaultsTest, AnInstallationMarkedInitialisedKeepsItsSettings)
{
    // With the installation already marked before Build, the build keeps the configuration's bytes
    // instead of applying class 2's zeros.
    Registry({{"Hardware", "2"}, {"Initialised", "1"}});
    Build();
    // The configuration's bytes, not class 2's zeros.
    EXPECT_EQ(Byte(19), 3);
    EXPECT_EQ(Byte(20), 1);
    EXPECT_EQ(Byte(21), 1);
    EXPECT_EQ(Byte(24), 2);
    const Defaults& d = kDefaultsByClass[2];
    // A later rebuild also leaves the scrambled bytes untouched and keeps the mark as "1".
    Scramble(d);
    BuildMenus();
    ExpectScrambled(d);
    EXPECT_EQ(Initialised(), "1");
}

TEST_F(HardwareDefaultsTest, AnyOtherMarkRunsTheDefaultsAgain)
{
    Build();
    // Only the exact string "1" counts as initialised: "01", "11" and the others all rerun the
    // defaults and are replaced by "1".
    for (const char* pszMark : {"0", "yes", "01", "2", "11"})
    {
        SCOPED_TRACE(pszMark);
        Registry({{"Hardware", "4"}, {"Initialised", pszMark}});
        const Defaults& d = kDefaultsByClass[4];
        Scramble(d);
        BuildMenus();
        ExpectDefaults(d);
        EXPECT_EQ(Initialised(), "1");
    }
}

// The two device capabilities to describe, and the bytes 19 and 20 that class 5 should derive from
// them.
struct DeviceCase
{
    const char* pszWhat;
    bool boPowerVR;
    bool boTextureAlpha;
    int n19, n20;
};

class HardwareClass5Test : public HardwareDefaultsTest,
                           public testing::WithParamInterface<DeviceCase>
{
protected:
    // The device description is altered before Build, because the display's survey reads it during
    // the build; each capability bit is set or cleared explicitly rather than left as the default
    // description has it.
    void SetUp() override
    {
        HardwareDefaultsTest::SetUp();
        D3DDEVICEDESC desc = D3dHardwareDescription();
        if (GetParam().boPowerVR)
            desc.dpcTriCaps.dwRasterCaps |= D3DPRASTERCAPS_ZBUFFERLESSHSR;
        else
            desc.dpcTriCaps.dwRasterCaps &= ~D3DPRASTERCAPS_ZBUFFERLESSHSR;
        if (GetParam().boTextureAlpha)
            desc.dpcTriCaps.dwTextureCaps |= D3DPTEXTURECAPS_ALPHA;
        else
            desc.dpcTriCaps.dwTextureCaps &= ~D3DPTEXTURECAPS_ALPHA;
        D3dSetHardwareDescriptionForTests(&desc);
    }
    // The description override and the engine option are reset after the base tear-down, so
    // neither carries into later tests.
    void TearDown() override
    {
        HardwareDefaultsTest::TearDown();
        D3dSetHardwareDescriptionForTests(nullptr);
        gboDkEngineOptionA = FALSE;
    }
};

TEST_P(HardwareClass5Test, TheScreenSettingsFollowThe3DDevice)
{
    const DeviceCase& c = GetParam();
    Build();
    // What the display's survey found on the device described.
    ASSERT_EQ(gboPowerVR != FALSE, c.boPowerVR);
    ASSERT_EQ(gboDeviceTextureAlpha != FALSE, c.boTextureAlpha);
    ASSERT_EQ(pGameInfo->Network.aLinkDevice[0], 0);
    Registry({{"Hardware", "5"}});
    // The other class 5 values come from the table; only bytes 19 and 20 follow the device.
    Defaults d = kDefaultsByClass[5];
    d.n19 = c.n19;
    d.n20 = c.n20;
    Scramble(d);
    BuildMenus();
    ExpectDefaults(d);
}

// A PowerVR device gives 0 and 0 whether or not it has texture alpha; otherwise a device with
// texture alpha gives 2 and 1, and one without gives 1 and 1.
INSTANTIATE_TEST_SUITE_P(Devices, HardwareClass5Test,
                         testing::Values(DeviceCase{"PowerVR", true, true, 0, 0},
                                         DeviceCase{"PowerVRWithoutTextureAlpha", true, false, 0,
                                                    0},
                                         DeviceCase{"NoTextureAlpha", false, false, 1, 1},
                                         DeviceCase{"TextureAlpha", false, true, 2, 1}),
                         [](const testing::TestParamInfo<DeviceCase>& info)
                         { return info.param.pszWhat; });

} // namespace
