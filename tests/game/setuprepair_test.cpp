// The set-up and repair screen. Its rules on a game data record of the test's own: when service
// is offered, the set-ups and conditions a player's service starts from, what a change or a
// repair costs and gives back, the reset, the links between the three top menus and the stage
// viewer's count. Its screen on a 640x480 8-bit display with the data kit's demo installation:
// two players served in turn, the clock and its marks, the condition bars' colours, the music's
// rise, the names of the stage pictures and plaques, the data root, missing files, the menus'
// sounds, and golden frames.
#include "game/hud/setuprepair.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_menu.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/gamedata.h"
#include "game/race/gameflow.h"
#include "game/race/keys.h"
#include "platform/qmix/qmix.h"
#include "platform/reg/reg.h"
#include "platform/time/time.h"
#include "tests/game/car_fixture.h"
#include "tests/support/demo_install.h"
#include "tests/support/golden.h"
#include "tools/bench/stage_frame.h"

namespace
{
namespace fs = std::filesystem;

constexpr int kPairs = 100;
constexpr int kParts = 110;
constexpr int kTyres = 0;
constexpr int kSuspension = 1;
constexpr int kSettingCosts[5] = {3, 15, 10, 12, 20};
constexpr int kSettingChoices[5] = {0, 1, 1, 1, 2};
// The country defaults of rally 0 and of rally 4.
constexpr int kNewZealand[5] = {1, 1, 1, 1, 2};
constexpr int kSweden[5] = {3, 2, 1, 1, 4};
// The school's car set-up lessons, tasks 3 and 4.
constexpr int kSchoolTask3[5] = {2, 1, 1, 1, 2};
constexpr int kSchoolTask4[5] = {1, 1, 1, 1, 2};

struct Colour
{
    uint8_t red, green, blue;
};

uint8_t& At(int nPlayer, int nOffset)
{
    return gaTestGameData[PlayerByte(nPlayer, nOffset)];
}

int Choice(int nPlayer, int nSetting)
{
    return At(nPlayer, kPairs + 2 * nSetting + 1) & 7;
}

int StartChoice(int nPlayer, int nSetting)
{
    return (At(nPlayer, kPairs + 2 * nSetting + 1) >> 3) & 7;
}

int Condition(int nPlayer, int nPart)
{
    return At(nPlayer, kParts + 3 * nPart + 1) & 0x7F;
}

int StartCondition(int nPlayer, int nPart)
{
    return At(nPlayer, kParts + 3 * nPart + 2) & 0x7F;
}

void Damage(int nPlayer, int nPart, int nCost, int nCondition)
{
    At(nPlayer, kParts + 3 * nPart) = static_cast<uint8_t>(nCost);
    At(nPlayer, kParts + 3 * nPart + 1) = static_cast<uint8_t>(nCondition);
    At(nPlayer, kParts + 3 * nPart + 2) = static_cast<uint8_t>(nCondition);
}

void Select(int nRally, int nStage)
{
    gaTestGameData[GD_STAGE_SELECTION] = static_cast<uint8_t>(nRally | nStage << 4);
}

void SetDifficulty(int nDifficulty)
{
    gaTestGameData[GD_LANGUAGE] = static_cast<uint8_t>(nDifficulty << 3);
}

DK_MENU* Menu(int nMenu)
{
    return SetupRepair_GetMenuForTests(nMenu);
}

DK_MENU* Current()
{
    return SetupRepair_GetCurrentMenuForTests();
}

int CurrentId()
{
    DK_MENU* pMenu = Current();
    return pMenu->aItems[pMenu->nCurrentItem].nId;
}

int32_t Allowance()
{
    return SetupRepair_GetStateForTests().nAllowance;
}

int LastWave()
{
    return SetupRepair_GetStateForTests().nLastWave;
}

void Keys(std::initializer_list<uint32_t> keys)
{
    for (uint32_t uKey : keys)
        SetupRepair_HandleKeysForTests(uKey);
}

// From the continue bar: down to the set-up menu's first item (the tyres).
void ToTheTyres()
{
    Keys({MENU_KEY_DOWN});
    ASSERT_EQ(Current(), Menu(SETUPREPAIR_MENU_SETUP));
    ASSERT_EQ(CurrentId(), SETUPREPAIR_ID_TYRES);
}

// In the set-up menu on a setting: its submenu opened, the value moved by nSteps and chosen.
void ChooseBy(int nSteps)
{
    Keys({MENU_KEY_SELECT});
    bool boSubmenu = false;
    for (int s = 0; s < 5; ++s)
        boSubmenu = boSubmenu || Current() == Menu(SETUPREPAIR_MENU_TYRES + s);
    ASSERT_TRUE(boSubmenu) << "a setting's submenu";
    for (int n = 0; n < std::abs(nSteps); ++n)
        Keys({nSteps > 0 ? MENU_KEY_RIGHT : MENU_KEY_LEFT});
    Keys({MENU_KEY_SELECT});
    ASSERT_EQ(Current(), Menu(SETUPREPAIR_MENU_SETUP)) << "back to the set-up menu";
}

class SetupRepairRulesTest : public CarTest
{
protected:
    void SetUp() override
    {
        CarTest::SetUp();
        Defaults();
    }
    // The module and the menus at their start, and a record whose players have the settings'
    // first-run costs and choices and every part sound.
    void Defaults()
    {
        gaTestGameData.fill(0);
        gboTestRallySchool = FALSE;
        SetupRepair_ResetForTests();
        DkMenu_Reset();
        gboGoToPodium = FALSE;
        gboStageRestart = FALSE;
        gboNetworkGame = FALSE;
        SetDifficulty(1);
        for (int p = 0; p < 2; ++p)
        {
            for (int s = 0; s < 5; ++s)
            {
                At(p, kPairs + 2 * s) = static_cast<uint8_t>(kSettingCosts[s]);
                At(p, kPairs + 2 * s + 1) = static_cast<uint8_t>(kSettingChoices[s]);
            }
            for (int k = 0; k < 5; ++k)
                Damage(p, k, 0, 100);
        }
    }
    void TearDown() override
    {
        SetupRepair_ResetForTests();
        DkMenu_Reset();
        gboGoToPodium = FALSE;
        gboStageRestart = FALSE;
        gboNetworkGame = FALSE;
        CarTest::TearDown();
    }
    // A later stage of a rally, service as it found the car.
    void OpenLaterStage()
    {
        Select(0, 2);
        gaTestGameData[GD_STAGE_COUNTERS] = 2;
        SetupRepair_Open();
    }
    DK_MENU_ITEM* PartItem(int nPart)
    {
        return DkMenu_GetItem(Menu(SETUPREPAIR_MENU_REPAIR), SETUPREPAIR_ID_FIRST_PART + nPart);
    }
    void Toggle(int nPart)
    {
        SetupRepair_ToggleRepair(Menu(SETUPREPAIR_MENU_REPAIR), PartItem(nPart));
    }
};

// Whether service is offered: in the school only for the car set-up lessons (level 2 from task
// 3); never before the podium or in the attract demo; always against the record and at the
// easiest difficulty; otherwise before the stages whose bit the rally's service byte sets
// (0x15 for rally 0: stages 0, 2 and 4). Rallies past the tables have no service byte.
TEST_F(SetupRepairRulesTest, ServiceIsOfferedByTheRules)
{
    struct Case
    {
        const char* what;
        bool boSchool;
        uint8_t uSchool; // level in bits 3-4, task in bits 5-7
        bool boPodium, boAttract;
        int nMode, nDifficulty, nRally, nStage;
        bool boOffered;
    } const cases[] = {
        {"school level 2 task 3", true, 2 << 3 | 3 << 5, false, false, 0, 1, 0, 0, true},
        {"school level 2 task 7", true, 2 << 3 | 7 << 5, false, false, 0, 1, 0, 0, true},
        {"school level 2 task 2", true, 2 << 3 | 2 << 5, false, false, 0, 1, 0, 0, false},
        {"school level 1 task 4", true, 1 << 3 | 4 << 5, false, false, 2, 0, 0, 0, false},
        {"before the podium", false, 0, true, false, 2, 0, 0, 0, false},
        {"the attract demo", false, 0, false, true, 2, 0, 0, 0, false},
        {"against the record", false, 0, false, false, 2, 1, 0, 1, true},
        {"the easiest difficulty", false, 0, false, false, 0, 0, 0, 1, true},
        {"rally 0 stage 0", false, 0, false, false, 0, 1, 0, 0, true},
        {"rally 0 stage 1", false, 0, false, false, 0, 1, 0, 1, false},
        {"rally 0 stage 2", false, 0, false, false, 1, 2, 0, 2, true},
        {"rally 0 stage 3", false, 0, false, false, 0, 1, 0, 3, false},
        {"rally 0 stage 4", false, 0, false, false, 0, 1, 0, 4, true},
        {"rally 0 stage 6", false, 0, false, false, 0, 1, 0, 6, false},
        {"rally 1 stage 5", false, 0, false, false, 0, 1, 1, 5, true},
        {"rally 8 stage 3", false, 0, false, false, 1, 1, 8, 3, true},
        {"rally 8 stage 4", false, 0, false, false, 1, 1, 8, 4, false},
        {"rally 9 stage 0", false, 0, false, false, 1, 1, 9, 0, false},
        {"rally 15 stage 15", false, 0, false, false, 0, 2, 15, 15, false},
        {"rally 15 against the record", false, 0, false, false, 2, 2, 15, 15, true},
        {"rally 12 at the easiest", false, 0, false, false, 0, 0, 12, 2, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        gboTestRallySchool = c.boSchool;
        gaTestGameData[GD_SCHOOL_SELECTION] = c.uSchool;
        gboGoToPodium = c.boPodium;
        gaTestGameData[GD_SESSION_FLAGS] = c.boAttract ? 1 : 0;
        gaTestGameData[GD_GAME_TYPE] = static_cast<uint8_t>(c.nMode);
        SetDifficulty(c.nDifficulty);
        Select(c.nRally, c.nStage);
        EXPECT_EQ(SetupRepair_IsAvailable(), c.boOffered ? TRUE : FALSE);
    }
}

// The set-ups a service starts from: the country's at a rally's first stage (or with the stage
// counters at 0), against the record at the first stage unless it is restarted and at every
// stage of a network game, the lesson's in the school; otherwise the car's own, as also for a
// rally past the tables and a school task past the two set-up lessons. Conditions are made
// sound at a first stage, against the record and in the school. Every service starts with 60
// minutes and takes each choice and condition as its start.
TEST_F(SetupRepairRulesTest, EachServiceStartsFromTheSetUpsTheRulesGive)
{
    struct Case
    {
        const char* what;
        int nMode, nRally, nStage;
        uint8_t uCounters;
        bool boRestart, boNetwork, boSchool;
        int nTask;
        const int* pnExpected; // null: the car's own
        bool boSound;
    } const cases[] = {
        {"a rally's first stage", 0, 4, 0, 0, false, false, false, 0, kSweden, true},
        {"stage 2 with the counters at 0", 1, 0, 2, 0, false, false, false, 0, kNewZealand, true},
        {"a later stage", 0, 0, 2, 3, false, false, false, 0, nullptr, false},
        {"the first stage against the record", 2, 0, 0, 0, false, false, false, 0, kNewZealand,
         true},
        {"the same, restarted", 2, 0, 0, 0, true, false, false, 0, nullptr, true},
        {"a later stage against the record", 2, 0, 3, 1, false, false, false, 0, nullptr, true},
        {"the same, on the network", 2, 0, 3, 1, false, true, false, 0, kNewZealand, true},
        {"a rally past the tables", 0, 9, 0, 0, false, false, false, 0, nullptr, true},
        {"rally 15", 1, 15, 15, 0, false, false, false, 0, nullptr, true},
        {"school task 3", 0, 0, 0, 0, false, false, true, 3, kSchoolTask3, true},
        {"school task 4", 0, 0, 0, 0, false, false, true, 4, kSchoolTask4, true},
        {"school task 5", 0, 0, 0, 0, false, false, true, 5, nullptr, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Defaults();
        // A car set up and worn as no table has it.
        const int anOwn[5] = {2, 0, 2, 0, 3};
        for (int s = 0; s < 5; ++s)
            At(0, kPairs + 2 * s + 1) = static_cast<uint8_t>(0xC0 | anOwn[s] | 5 << 3);
        Damage(0, 2, 0x40 | 17, 0x80 | 55);
        gaTestGameData[GD_GAME_TYPE] = static_cast<uint8_t>(c.nMode);
        Select(c.nRally, c.nStage);
        gaTestGameData[GD_STAGE_COUNTERS] = c.uCounters;
        gboStageRestart = c.boRestart;
        gboNetworkGame = c.boNetwork;
        gboTestRallySchool = c.boSchool;
        gaTestGameData[GD_SCHOOL_SELECTION] = static_cast<uint8_t>(2 << 3 | c.nTask << 5);
        SetupRepair_Open();
        for (int s = 0; s < 5; ++s)
        {
            EXPECT_EQ(Choice(0, s), c.pnExpected != nullptr ? c.pnExpected[s] : anOwn[s]) << s;
            EXPECT_EQ(StartChoice(0, s), Choice(0, s)) << s;
            EXPECT_EQ(At(0, kPairs + 2 * s + 1) & 0xC0, 0xC0) << "bits 6-7 kept";
            EXPECT_EQ(At(0, kPairs + 2 * s), kSettingCosts[s]) << "the cost stays";
        }
        EXPECT_EQ(Condition(0, 2), c.boSound ? 100 : 55);
        EXPECT_EQ(At(0, kParts + 6) & 0x3F, c.boSound ? 0 : 17);
        EXPECT_EQ(At(0, kParts + 6) & 0xC0, 0x40) << "the cost's top bits kept";
        EXPECT_EQ(At(0, kParts + 7) & 0x80, 0x80) << "the condition's top bit kept";
        EXPECT_EQ(StartCondition(0, 2), Condition(0, 2));
        EXPECT_EQ(Allowance(), 60);
        EXPECT_EQ(SetupRepair_GetStateForTests().nAllowanceAtStart, 60);
        EXPECT_EQ(Current(), Menu(SETUPREPAIR_MENU_CONTINUE)) << "the continue bar is entered";
        EXPECT_EQ(CurrentId(), SETUPREPAIR_ID_CONTINUE) << "Return at once goes on";
    }
}

// The tyres changed from 1 to 2 and on to 3 cost their 3 minutes once; back at 1 they are paid
// back. Choosing the value already chosen changes nothing.
TEST_F(SetupRepairRulesTest, ASettingIsPaidForOnceAndRefundedWhenPutBack)
{
    Select(0, 0);
    SetupRepair_Open();
    ASSERT_EQ(Choice(0, kTyres), 1);
    ToTheTyres();
    ChooseBy(0);
    EXPECT_EQ(Allowance(), 60);
    EXPECT_EQ(LastWave(), SETUPREPAIR_WAVE_FORWARD);
    ChooseBy(+1);
    EXPECT_EQ(Choice(0, kTyres), 2);
    EXPECT_EQ(StartChoice(0, kTyres), 1);
    EXPECT_EQ(Allowance(), 57);
    EXPECT_EQ(LastWave(), SETUPREPAIR_WAVE_DO);
    ChooseBy(+1);
    EXPECT_EQ(Choice(0, kTyres), 3);
    EXPECT_EQ(Allowance(), 57) << "paid once";
    EXPECT_EQ(LastWave(), SETUPREPAIR_WAVE_DO);
    ChooseBy(-2);
    EXPECT_EQ(Choice(0, kTyres), 1);
    EXPECT_EQ(Allowance(), 60) << "paid back";
    EXPECT_EQ(LastWave(), SETUPREPAIR_WAVE_UNDO);
}

// With 2 minutes left a 3-minute change is refused with the forward sound; a change back to the
// start's choice, or on from a change already paid for, is always taken.
TEST_F(SetupRepairRulesTest, AChangeTheAllowanceCannotPayIsRefusedButAChangeBackIsTaken)
{
    Select(0, 0);
    SetupRepair_Open();
    ToTheTyres();
    SetupRepair_SetAllowanceForTests(2);
    ChooseBy(+1);
    EXPECT_EQ(Choice(0, kTyres), 1);
    EXPECT_EQ(Allowance(), 2);
    EXPECT_EQ(LastWave(), SETUPREPAIR_WAVE_FORWARD);
    EXPECT_EQ(DkMenu_GetItemValue(Menu(SETUPREPAIR_MENU_TYRES), SETUPREPAIR_ID_TYRES), 2)
        << "the cursor stays where it was";
    Keys({MENU_KEY_SELECT});
    EXPECT_EQ(DkMenu_GetItemValue(Menu(SETUPREPAIR_MENU_TYRES), SETUPREPAIR_ID_TYRES), 1)
        << "entered again, the submenu shows the choice";
    Keys({MENU_KEY_BACK});
    EXPECT_EQ(LastWave(), SETUPREPAIR_WAVE_BACK);

    SetupRepair_SetAllowanceForTests(60);
    ChooseBy(+1);
    ASSERT_EQ(Allowance(), 57);
    SetupRepair_SetAllowanceForTests(0);
    ChooseBy(+1);
    EXPECT_EQ(Choice(0, kTyres), 3) << "already paid for";
    EXPECT_EQ(Allowance(), 0);
    ChooseBy(-2);
    EXPECT_EQ(Choice(0, kTyres), 1);
    EXPECT_EQ(Allowance(), 3);
    EXPECT_EQ(LastWave(), SETUPREPAIR_WAVE_UNDO);
}

// A repair makes the part sound for its cost; chosen again it is undone and paid back. A part
// sound from the start does nothing, and a repair the allowance cannot pay is not made.
TEST_F(SetupRepairRulesTest, ARepairAndItsUndo)
{
    Damage(0, 0, 20, 40);
    OpenLaterStage();
    Toggle(0);
    EXPECT_EQ(Condition(0, 0), 100);
    EXPECT_EQ(StartCondition(0, 0), 40);
    EXPECT_EQ(Allowance(), 40);
    EXPECT_EQ(LastWave(), SETUPREPAIR_WAVE_DO);
    Toggle(0);
    EXPECT_EQ(Condition(0, 0), 40);
    EXPECT_EQ(Allowance(), 60);
    EXPECT_EQ(LastWave(), SETUPREPAIR_WAVE_UNDO);

    SetupRepair_ResetForTests();
    OpenLaterStage();
    Toggle(1);
    EXPECT_EQ(Condition(0, 1), 100);
    EXPECT_EQ(Allowance(), 60);
    EXPECT_EQ(LastWave(), -1) << "no sound";
    SetupRepair_SetAllowanceForTests(19);
    Toggle(0);
    EXPECT_EQ(Condition(0, 0), 40);
    EXPECT_EQ(Allowance(), 19);
    EXPECT_EQ(LastWave(), -1);
}

// The reset puts back the 60 minutes, every choice (and its submenu's value) and every
// condition the service started with.
TEST_F(SetupRepairRulesTest, TheResetRestoresTheStart)
{
    Damage(0, 0, 20, 40);
    Damage(0, 3, 9, 75);
    OpenLaterStage();
    ToTheTyres();
    ChooseBy(+2);
    Keys({MENU_KEY_DOWN, MENU_KEY_DOWN, MENU_KEY_DOWN});
    ChooseBy(-1);
    Toggle(0);
    Toggle(3);
    ASSERT_EQ(Allowance(), 60 - 3 - 12 - 20 - 9);
    // Up past the set-up menu's top: the continue bar; right to the reset.
    Keys({MENU_KEY_UP, MENU_KEY_UP, MENU_KEY_UP, MENU_KEY_UP});
    ASSERT_EQ(Current(), Menu(SETUPREPAIR_MENU_CONTINUE));
    Keys({MENU_KEY_RIGHT, MENU_KEY_SELECT});
    EXPECT_EQ(Allowance(), 60);
    EXPECT_EQ(LastWave(), SETUPREPAIR_WAVE_UNDO);
    for (int s = 0; s < 5; ++s)
    {
        EXPECT_EQ(Choice(0, s), kSettingChoices[s]) << s;
        EXPECT_EQ(DkMenu_GetItemValue(Menu(SETUPREPAIR_MENU_TYRES + s), SETUPREPAIR_ID_TYRES + s),
                  kSettingChoices[s])
            << s;
    }
    EXPECT_EQ(Condition(0, 0), 40);
    EXPECT_EQ(Condition(0, 3), 75);
}

// Down and up run round the set-up menu, the repair menu and the continue bar; with nothing to
// repair (every cost 0) the repair menu is left out and cannot be reached.
TEST_F(SetupRepairRulesTest, TheLinksLeaveOutTheRepairMenuWhenNothingCosts)
{
    struct Case
    {
        const char* what;
        int nCost;
        uint32_t uKey;
        std::vector<std::pair<int, int>> expected; // menu and item id after each press
    } const cases[] = {
        {"down, nothing to repair",
         0,
         MENU_KEY_DOWN,
         {{SETUPREPAIR_MENU_SETUP, 1},
          {SETUPREPAIR_MENU_SETUP, 2},
          {SETUPREPAIR_MENU_SETUP, 3},
          {SETUPREPAIR_MENU_SETUP, 4},
          {SETUPREPAIR_MENU_SETUP, 5},
          {SETUPREPAIR_MENU_CONTINUE, SETUPREPAIR_ID_CONTINUE},
          {SETUPREPAIR_MENU_SETUP, 1}}},
        {"up, nothing to repair",
         0,
         MENU_KEY_UP,
         {{SETUPREPAIR_MENU_SETUP, 5},
          {SETUPREPAIR_MENU_SETUP, 4},
          {SETUPREPAIR_MENU_SETUP, 3},
          {SETUPREPAIR_MENU_SETUP, 2},
          {SETUPREPAIR_MENU_SETUP, 1},
          {SETUPREPAIR_MENU_CONTINUE, SETUPREPAIR_ID_CONTINUE},
          {SETUPREPAIR_MENU_SETUP, 5}}},
        {"down, a part to repair",
         7,
         MENU_KEY_DOWN,
         {{SETUPREPAIR_MENU_SETUP, 1},
          {SETUPREPAIR_MENU_SETUP, 2},
          {SETUPREPAIR_MENU_SETUP, 3},
          {SETUPREPAIR_MENU_SETUP, 4},
          {SETUPREPAIR_MENU_SETUP, 5},
          {SETUPREPAIR_MENU_REPAIR, 6},
          {SETUPREPAIR_MENU_REPAIR, 7},
          {SETUPREPAIR_MENU_REPAIR, 8},
          {SETUPREPAIR_MENU_REPAIR, 9},
          {SETUPREPAIR_MENU_REPAIR, 10},
          {SETUPREPAIR_MENU_CONTINUE, SETUPREPAIR_ID_CONTINUE},
          {SETUPREPAIR_MENU_SETUP, 1}}},
        {"up, a part to repair",
         7,
         MENU_KEY_UP,
         {{SETUPREPAIR_MENU_REPAIR, 10},
          {SETUPREPAIR_MENU_REPAIR, 9},
          {SETUPREPAIR_MENU_REPAIR, 8},
          {SETUPREPAIR_MENU_REPAIR, 7},
          {SETUPREPAIR_MENU_REPAIR, 6},
          {SETUPREPAIR_MENU_SETUP, 5},
          {SETUPREPAIR_MENU_SETUP, 4},
          {SETUPREPAIR_MENU_SETUP, 3},
          {SETUPREPAIR_MENU_SETUP, 2},
          {SETUPREPAIR_MENU_SETUP, 1},
          {SETUPREPAIR_MENU_CONTINUE, SETUPREPAIR_ID_CONTINUE},
          {SETUPREPAIR_MENU_REPAIR, 10}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Defaults();
        Damage(0, 4, c.nCost, c.nCost != 0 ? 80 : 100);
        OpenLaterStage();
        for (size_t n = 0; n < c.expected.size(); ++n)
        {
            Keys({c.uKey});
            EXPECT_EQ(Current(), Menu(c.expected[n].first)) << "press " << n;
            EXPECT_EQ(CurrentId(), c.expected[n].second) << "press " << n;
        }
        EXPECT_EQ(LastWave(), SETUPREPAIR_WAVE_UPDOWN);
    }
}

// The stage viewer offers the stages from the coming one up to the next with service (the
// rally's end when none is left): one in the school, against the record and at the easiest
// difficulty; every stage to the end for a rally past the service table.
TEST_F(SetupRepairRulesTest, TheStageViewerCountsUpToTheNextService)
{
    struct Case
    {
        const char* what;
        bool boSchool;
        int nMode, nDifficulty, nRally, nStage, nStages;
        int nCount;
    } const cases[] = {
        {"rally 0 stage 0 of 6", false, 0, 1, 0, 0, 6, 2},
        {"rally 0 stage 2 of 6", false, 0, 1, 0, 2, 6, 2},
        {"rally 0 stage 4 of 6", false, 0, 2, 0, 4, 6, 2},
        {"rally 1 stage 2 of 7", false, 1, 1, 1, 2, 7, 3},
        {"rally 1 stage 6 of 7", false, 1, 1, 1, 6, 7, 1},
        {"rally 3 stage 0 of 4", false, 0, 1, 3, 0, 4, 2},
        {"rally 10 stage 1 of 4", false, 0, 1, 10, 1, 4, 3},
        {"past the last stage", false, 0, 1, 0, 9, 6, 1},
        {"the easiest difficulty", false, 0, 0, 0, 0, 6, 1},
        {"against the record", false, 2, 1, 0, 0, 6, 1},
        {"the school", true, 0, 1, 0, 0, 6, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        gboTestRallySchool = c.boSchool;
        gaTestGameData[GD_GAME_TYPE] = static_cast<uint8_t>(c.nMode);
        SetDifficulty(c.nDifficulty);
        Select(c.nRally, c.nStage);
        gaTestGameData[GD_COUNTRY_STAGES] = static_cast<uint8_t>(c.nStages);
        EXPECT_EQ(SetupRepair_GetViewerCountForTests(), c.nCount);
    }
}

// The names of the stage pictures and plaque frames: the school's, the secret stages' by their
// index, each country's by its code; rally 8 without the secret bit and the rallies past the
// table have none, and a secret stage past the four is reported.
TEST_F(SetupRepairRulesTest, TheStagePicturesAndPlaquesAreNamedByTheStage)
{
    struct Case
    {
        const char* what;
        bool boSchool, boSecret;
        int nRally, nStage, nIndex;
        const char* pszPicture;
        const char* pszPlaque;
    } const cases[] = {
        {"school", true, false, 3, 0, 0, "school\\expert.bmp", "uk\\plaque\\uk01.bmp"},
        {"school's last", true, false, 3, 0, 14, "school\\expert.bmp", "uk\\plaque\\uk15.bmp"},
        {"secret 2, picture 0", false, true, 8, 2, 0, "secret\\Danger.bmp",
         "secret\\plaque\\Retsil\\Retsil01.bmp"},
        {"secret 0, picture 3", false, true, 8, 0, 3, "secret\\Trout.bmp",
         "secret\\plaque\\Danger\\dang04.bmp"},
        {"secret 1, picture 5", false, true, 8, 1, 5, "secret\\trout.bmp",
         "secret\\plaque\\MileHigh\\mile06.bmp"},
        {"secret 3", false, true, 8, 3, 1, "secret\\MileHigh.bmp",
         "secret\\plaque\\Trout\\Trout02.bmp"},
        {"New Zealand", false, false, 0, 0, 0, "nz\\nz1.bmp", "nz\\plaque\\nz01.bmp"},
        {"New Zealand's seventh", false, false, 0, 4, 6, "nz\\nz7.bmp", "nz\\plaque\\nz07.bmp"},
        {"Australia", false, false, 3, 1, 2, "aus\\aus3.bmp", "aus\\plaque\\aus03.bmp"},
        {"Britain", false, false, 7, 2, 9, "uk\\uk10.bmp", "uk\\plaque\\uk10.bmp"},
        {"rally 8 without the secret bit", false, false, 8, 0, 0, "", ""},
        {"rally 13", false, false, 13, 0, 0, "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        gboTestRallySchool = c.boSchool;
        gaTestGameData[GD_GAME_TYPE] = c.boSecret ? 0x40 : 0;
        Select(c.nRally, c.nStage);
        char szName[260] = "junk";
        EXPECT_EQ(SetupRepair_LoadStageImage(c.nIndex, szName, sizeof szName),
                  c.pszPicture[0] != '\0' ? TRUE : FALSE);
        EXPECT_STREQ(szName, c.pszPicture);
        std::strcpy(szName, "junk");
        EXPECT_EQ(SetupRepair_LoadPlaque(szName, sizeof szName, c.nIndex),
                  c.pszPlaque[0] != '\0' ? TRUE : FALSE);
        EXPECT_STREQ(szName, c.pszPlaque);
    }
    gboTestRallySchool = FALSE;
    gaTestGameData[GD_GAME_TYPE] = 0x40;
    Select(8, 5);
    char szName[260];
    TakeLog();
    CaptureOutput([&] { EXPECT_FALSE(SetupRepair_LoadPlaque(szName, sizeof szName, 0)); });
    EXPECT_NE(TakeLog().find("invalid secret stage"), std::string::npos) << "reported";
    EXPECT_STREQ(szName, "");
}

// --- The screen

// The segment colours of the condition bar: damage repaired before the service, repaired now and
// not repaired, in the current menu and outside it.
const Colour kSound{63, 255, 8}, kSoundDim{75, 75, 75}, kRepaired{255, 255, 9},
    kRepairedDim{131, 131, 131}, kDamaged{12, 37, 0}, kDamagedDim{19, 19, 19};

class SetupRepairScreenTest : public SetupRepairRulesTest
{
protected:
    void SetUp() override
    {
        SetupRepairRulesTest::SetUp();
        output += CaptureOutput([&] { InstallDemoCopy(env.Root()); });
        RegReload();
        TimeFakeClock(TRUE);
        TimeFakeSetNs(1000000000ull);
        QmixUseLoopbackForTests(TRUE);
        stage::DisplayOptions options;
        options.width = 640;
        options.height = 480;
        options.bits = 8;
        std::string problem;
        output += CaptureOutput([&] { ASSERT_TRUE(stage::PrepareDisplay(options, &problem)); });
        RegisterTestEntries();
        DkSetHardDrivePath((fs::path(env.DriveC()) / "Dezor").string().c_str());
        std::strcpy(reinterpret_cast<char*>(&At(0, 0)), "ANN");
        std::strcpy(reinterpret_cast<char*>(&At(1, 0)), "BOB");
        At(0, 138) = 0;
        At(1, 138) = 3;
        Select(0, 0);
        gaTestGameData[GD_COUNTRY_STAGES] = 6;
    }
    void TearDown() override
    {
        output += CaptureOutput([] { stage::CloseDisplay(); });
        QmixUseLoopbackForTests(FALSE);
        TimeFakeClock(FALSE);
        DkResetDataPathsForTests();
        gnTestGameType = 0;
        SetupRepairRulesTest::TearDown();
    }
    // One tick of the screen; whether it ended the visit.
    BOOL Tick()
    {
        BOOL boDone = FALSE;
        output += CaptureOutput([&] { boDone = SetupRepair_Handler(); });
        return boDone;
    }
    // Ticks until the menus take keys.
    void UntilActive()
    {
        for (int n = 0; n < 100 && SetupRepair_GetStateForTests().nScreenState != 1; ++n)
            ASSERT_FALSE(Tick());
        ASSERT_EQ(SetupRepair_GetStateForTests().nScreenState, 1) << output;
    }
    // Frames drawn; the last one's pixels.
    std::vector<uint8_t> Frames(int nFrames = 1)
    {
        for (int n = 0; n < nFrames; ++n)
            output += CaptureOutput([] { EXPECT_FALSE(SetupRepair_Update()); });
        return stage::BackRgb();
    }
    Colour Pixel(const std::vector<uint8_t>& rgb, int x, int y)
    {
        const size_t at = (static_cast<size_t>(y) * 640 + x) * 3;
        return {rgb[at], rgb[at + 1], rgb[at + 2]};
    }
    // The first condition bar's top row: the first line of the repair section.
    int BarRow(const std::vector<uint8_t>& rgb)
    {
        for (int y = 250; y < 400; ++y)
            for (const Colour& c :
                 {kSound, kSoundDim, kRepaired, kRepairedDim, kDamaged, kDamagedDim})
                if (Same(Pixel(rgb, kBarX, y), c))
                    return y;
        return -1;
    }
    static bool Same(const Colour& a, const Colour& b)
    {
        return a.red == b.red && a.green == b.green && a.blue == b.blue;
    }
    // The 35 segments' colours of the bar at row y.
    std::vector<Colour> Segments(const std::vector<uint8_t>& rgb, int y)
    {
        std::vector<Colour> segments;
        for (int k = 0; k < 35; ++k)
            segments.push_back(Pixel(rgb, kBarX + 3 * k, y));
        return segments;
    }
    // From the continue bar: up to the repair menu's last item, then up to its first.
    void ToTheFirstPart()
    {
        Keys({MENU_KEY_UP, MENU_KEY_UP, MENU_KEY_UP, MENU_KEY_UP, MENU_KEY_UP});
        ASSERT_EQ(Current(), Menu(SETUPREPAIR_MENU_REPAIR));
        ASSERT_EQ(CurrentId(), SETUPREPAIR_ID_FIRST_PART);
    }
    void ExpectGolden(const std::vector<uint8_t>& rgb, const std::string& name)
    {
        ExpectGoldenRgb(rgb, 640, 480, DEZOR_GAME_GOLDEN_DIR, name);
    }

    static constexpr int kBarX = 345; // 0.54 of the width
    std::string output;
};

// Two players sharing the screen are served in turn, each with 60 minutes of their own; after the
// second the screen closes through the heaps' reset, the tick reports it once, and the frame
// once.
TEST_F(SetupRepairScreenTest, TwoPlayersAreServedInTurn)
{
    gnTestGameType = 1;
    UntilActive();
    EXPECT_NE(TakeLog().find("ENTERING SETUP REPAIR"), std::string::npos);
    SetupRepairState state = SetupRepair_GetStateForTests();
    EXPECT_EQ(state.nPlayers, 2);
    EXPECT_EQ(state.nPlayer, 0);
    Frames();
    EXPECT_STREQ(SetupRepair_GetFrameTextsForTests().szHeader, "Player 1: ANN");
    ToTheTyres();
    ChooseBy(+1);
    EXPECT_EQ(Allowance(), 57);
    Keys({MENU_KEY_UP, MENU_KEY_SELECT});
    EXPECT_EQ(SetupRepair_GetStateForTests().nScreenState, 2);
    EXPECT_EQ(LastWave(), SETUPREPAIR_WAVE_FORWARD);

    UntilActive();
    state = SetupRepair_GetStateForTests();
    EXPECT_EQ(state.nPlayer, 1);
    EXPECT_EQ(state.nAllowance, 60);
    Frames();
    EXPECT_STREQ(SetupRepair_GetFrameTextsForTests().szHeader, "Player 2: BOB");
    EXPECT_EQ(Choice(0, kTyres), 2);
    EXPECT_EQ(Choice(1, kTyres), 1) << "the second player's own record";
    ToTheTyres();
    Keys({MENU_KEY_DOWN});
    ChooseBy(+1);
    EXPECT_EQ(Choice(1, kSuspension), 2);
    EXPECT_EQ(Allowance(), 45);
    Keys({MENU_KEY_UP, MENU_KEY_UP, MENU_KEY_SELECT});

    int nDone = 0;
    for (int n = 0; n < 100 && nDone == 0; ++n)
        nDone += Tick();
    EXPECT_EQ(nDone, 1);
    EXPECT_NE(TakeLog().find("*** CLOSING SETUP/REPAIR ***"), std::string::npos);
    EXPECT_EQ(d2d->BackSurface.lpSurface, nullptr) << "the display went with the heaps";
    EXPECT_FALSE(Tick()) << "reported once";
    BOOL boClosed = FALSE;
    output += CaptureOutput([&] { boClosed = SetupRepair_Update(); });
    EXPECT_TRUE(boClosed);
    output += CaptureOutput([&] { boClosed = SetupRepair_Update(); });
    EXPECT_FALSE(boClosed);
    EXPECT_EQ(Choice(0, kTyres), 2);
    EXPECT_EQ(Choice(1, kSuspension), 2);
}

// The header: the player, and the clock with its leading zero, its blinking colon and one lit
// mark for every two minutes, following the allowance a minute a frame. The stage line by
// rally and stage.
TEST_F(SetupRepairScreenTest, TheHeaderClockAndStageLine)
{
    UntilActive();
    Frames();
    SetupRepairFrameTexts texts = SetupRepair_GetFrameTextsForTests();
    EXPECT_STREQ(texts.szClock, "01:00") << "counting up from nothing";
    const uint8_t uColon = texts.uColon;
    Frames();
    EXPECT_NE(SetupRepair_GetFrameTextsForTests().uColon, uColon) << "the colon blinks";
    Frames(60);
    texts = SetupRepair_GetFrameTextsForTests();
    EXPECT_STREQ(texts.szClock, "60:00");
    EXPECT_EQ(texts.nDialMarks, 30);
    EXPECT_STREQ(texts.szStageLine, "Rally: New Zealand (Stage 1 - WELLSFORD)");
    SetupRepair_SetAllowanceForTests(9);
    Frames(50);
    EXPECT_STREQ(SetupRepair_GetFrameTextsForTests().szClock, "10:00");
    Frames();
    texts = SetupRepair_GetFrameTextsForTests();
    EXPECT_STREQ(texts.szClock, "09:00");
    EXPECT_EQ(texts.nDialMarks, 5);
    Frames();
    EXPECT_STREQ(SetupRepair_GetFrameTextsForTests().szClock, "09:00") << "it stays there";

    struct Case
    {
        int nRally, nStage;
        uint8_t uGameType;
        const char* pszLine;
    } const cases[] = {
        {3, 2, 0, "Rally: Australia (Stage 3 - DONNYBROOK)"},
        {1, 6, 0, "Rally: Greece (Super special)"},
        {8, 1, 0x40, "Rally: Bonus stages (Cloud Pass)"},
        {8, 5, 0x40, "Rally: Bonus stages ()"},
        {8, 0, 0, "Rally: Super special (Super special)"},
        {9, 3, 0, "Rally: Super special (Super special)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszLine);
        Select(c.nRally, c.nStage);
        gaTestGameData[GD_GAME_TYPE] = c.uGameType;
        Frames();
        EXPECT_STREQ(SetupRepair_GetFrameTextsForTests().szStageLine, c.pszLine);
    }
}

// A part repaired shows its former damage as yellow segments, dark again once the repair is
// undone; outside the repair menu the bar is grey, and while the screen fades in its colours are
// dimmed.
TEST_F(SetupRepairScreenTest, TheConditionBarShowsARepair)
{
    Damage(0, 0, 20, 40);
    Select(0, 2);
    gaTestGameData[GD_STAGE_COUNTERS] = 2;
    Tick();
    ASSERT_EQ(SetupRepair_GetStateForTests().nScreenState, 0);
    ASSERT_LT(SetupRepair_GetStateForTests().xFade, 0x8000);
    std::vector<uint8_t> rgb = Frames();
    EXPECT_EQ(BarRow(rgb), -1) << "no segment in its own colour while the screen fades in";

    UntilActive();
    rgb = Frames();
    int y = BarRow(rgb);
    ASSERT_GT(y, 0);
    std::vector<Colour> segments = Segments(rgb, y);
    // 40 per cent: segments 0 to 13 stand below it.
    for (int k = 0; k < 35; ++k)
        EXPECT_TRUE(Same(segments[k], k < 14 ? kSoundDim : kDamagedDim)) << "outside, " << k;

    ToTheFirstPart();
    Keys({MENU_KEY_SELECT});
    ASSERT_EQ(Condition(0, 0), 100);
    rgb = Frames();
    y = BarRow(rgb);
    ASSERT_GT(y, 0);
    segments = Segments(rgb, y);
    for (int k = 0; k < 35; ++k)
        EXPECT_TRUE(Same(segments[k], k < 14 ? kSound : kRepaired)) << "repaired, " << k;

    Keys({MENU_KEY_SELECT});
    ASSERT_EQ(Condition(0, 0), 40);
    segments = Segments(Frames(), y);
    for (int k = 0; k < 35; ++k)
        EXPECT_TRUE(Same(segments[k], k < 14 ? kSound : kDamaged)) << "undone, " << k;

    Keys({MENU_KEY_SELECT, MENU_KEY_UP});
    ASSERT_EQ(Current(), Menu(SETUPREPAIR_MENU_SETUP));
    segments = Segments(Frames(), y);
    for (int k = 0; k < 35; ++k)
        EXPECT_TRUE(Same(segments[k], k < 14 ? kSoundDim : kRepairedDim))
            << "set-up current, " << k;
}

// The music rises by 100 a frame from silence to 20,000 and stays there.
TEST_F(SetupRepairScreenTest, TheMusicRisesToItsLevel)
{
    Tick();
    EXPECT_EQ(SetupRepair_GetStateForTests().nMusicVolume, 0);
    Frames();
    EXPECT_EQ(SetupRepair_GetStateForTests().nMusicVolume, 100);
    Frames(150);
    EXPECT_EQ(SetupRepair_GetStateForTests().nMusicVolume, 15100);
    Frames(60);
    EXPECT_EQ(SetupRepair_GetStateForTests().nMusicVolume, 20000);
    EXPECT_TRUE(DkIsQChannelPlaying(1)) << "streamed on the channel after the samples'";
}

// The data root: the registry's CDPath with "\game\setrep", or "Q:\Game\setrep" without one.
TEST_F(SetupRepairScreenTest, TheDataRootFollowsTheRegistry)
{
    struct Case
    {
        const char* pszCdPath;
        const char* pszRoot;
    } const cases[] = {
        {"D:", "D:\\game\\setrep\\"},
        {"D:\\", "D:\\game\\setrep\\"},
        {"", "Q:\\Game\\setrep\\"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszCdPath);
        ASSERT_TRUE(DkRegSetString("CDPath", c.pszCdPath));
        SetupRepair_SetDataPath();
        EXPECT_STREQ(DkGetCDPath(), c.pszRoot);
    }
}

// Each menu sound plays its own wave, once, on channel 0; all but the back sound only when asked.
TEST_F(SetupRepairScreenTest, EachSoundPlaysItsWaveOnChannelZero)
{
    Tick();
    ASSERT_TRUE(DkIsQSoundInitialised());
    struct Case
    {
        void (*play)(DK_MENU*, DK_MENU_ITEM*, int32_t);
        int nWave;
        const char* pszFile;
        bool boAlways;
    } const cases[] = {
        {SetupRepair_PlayMoveSound, SETUPREPAIR_WAVE_UPDOWN, "UPDOWN.WAV", false},
        {SetupRepair_PlayChangeSound, SETUPREPAIR_WAVE_TOGGLE, "TOGGLE.WAV", false},
        {SetupRepair_PlayForwardSound, SETUPREPAIR_WAVE_FORWARD, "FORWARD.WAV", false},
        {SetupRepair_PlayBackSound, SETUPREPAIR_WAVE_BACK, "BACK.WAV", true},
        {SetupRepair_PlayDoSound, SETUPREPAIR_WAVE_DO, "DO.WAV", false},
        {SetupRepair_PlayUndoSound, SETUPREPAIR_WAVE_UNDO, "UNDO.WAV", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszFile);
        SetupRepair_PlayMoveSound(nullptr, nullptr, TRUE);
        SetupRepair_PlayMoveSound(nullptr, nullptr, TRUE);
        const int nBefore =
            c.nWave == SETUPREPAIR_WAVE_UPDOWN ? SETUPREPAIR_WAVE_TOGGLE : SETUPREPAIR_WAVE_UPDOWN;
        SetupRepair_PlayChangeSound(nullptr, nullptr, nBefore == SETUPREPAIR_WAVE_TOGGLE);
        c.play(nullptr, nullptr, FALSE);
        EXPECT_EQ(DkGetQChannelSampleId(0), c.boAlways ? c.nWave : nBefore);
        c.play(nullptr, nullptr, TRUE);
        EXPECT_EQ(DkGetQChannelSampleId(0), c.nWave);
        const std::string name = DkGetQChannelSampleName(0);
        EXPECT_EQ(name.substr(name.size() - std::string(c.pszFile).size()), c.pszFile) << name;
        EXPECT_NE(name.find("setrep\\sound\\new\\"), std::string::npos) << name;
    }
}

// A file the screen cannot find is reported, and what it holds is not drawn; the screen still
// runs and closes through the heaps' reset.
TEST_F(SetupRepairScreenTest, AMissingFileIsReportedAndLeftOut)
{
    const fs::path setrep = fs::path(env.Root()) / "disc" / "game" / "setrep";
    fs::remove(setrep / "BackDrop.bmp");
    fs::remove(setrep / "fonts" / "digred.fon");
    fs::remove(setrep / "sound" / "new" / "DO.WAV");
    TakeLog();
    UntilActive();
    const std::string log = TakeLog();
    for (const char* pszFile : {"BackDrop.bmp", "digred.fon", "DO.WAV"})
        EXPECT_NE(log.find(std::string(pszFile) + "' for input."), std::string::npos)
            << pszFile << " reported";
    const std::vector<uint8_t> rgb = Frames(3);
    // Where only the backdrop draws: black.
    EXPECT_TRUE(Same(Pixel(rgb, 630, 470), {0, 0, 0}));
    EXPECT_TRUE(Same(Pixel(rgb, 20, 20), {0, 0, 0}));
    ToTheTyres();
    ChooseBy(+1);
    EXPECT_EQ(Choice(0, kTyres), 2) << "the change is made without its sound";
    Keys({MENU_KEY_UP, MENU_KEY_SELECT});
    int nDone = 0;
    for (int n = 0; n < 100 && nDone == 0; ++n)
        nDone += Tick();
    EXPECT_EQ(nDone, 1);
    EXPECT_NE(TakeLog().find("*** CLOSING SETUP/REPAIR ***"), std::string::npos);
    EXPECT_EQ(d2d->BackSurface.lpSurface, nullptr);
}

// Golden frames of the screen at 640x480 through its palette: the set-up menu with a changed
// choice, the suspension's submenu with an arrow each way, the repair menu with a part repaired,
// and the stage viewer on its plaque's last frame.
TEST_F(SetupRepairScreenTest, GoldenFrames)
{
    Damage(0, 0, 20, 40);
    Damage(0, 3, 18, 70);
    Select(0, 2);
    gaTestGameData[GD_STAGE_COUNTERS] = 2;
    UntilActive();
    Frames(60);
    ToTheTyres();
    ChooseBy(+1);
    ExpectGolden(Frames(), "setuprepair_setup_menu");

    Keys({MENU_KEY_DOWN, MENU_KEY_SELECT});
    ASSERT_EQ(Current(), Menu(SETUPREPAIR_MENU_TYRES + kSuspension));
    ExpectGolden(Frames(), "setuprepair_setup_submenu");

    Keys({MENU_KEY_BACK, MENU_KEY_UP, MENU_KEY_UP});
    ASSERT_EQ(Current(), Menu(SETUPREPAIR_MENU_CONTINUE));
    ToTheFirstPart();
    Keys({MENU_KEY_SELECT});
    ASSERT_EQ(Condition(0, 0), 100);
    ExpectGolden(Frames(), "setuprepair_repair_menu");

    // Up past the set-up menu's top to the continue bar, and left to the viewer's item.
    Keys({MENU_KEY_UP, MENU_KEY_UP, MENU_KEY_UP, MENU_KEY_UP, MENU_KEY_UP, MENU_KEY_UP});
    ASSERT_EQ(Current(), Menu(SETUPREPAIR_MENU_CONTINUE));
    Keys({MENU_KEY_LEFT, MENU_KEY_SELECT});
    ASSERT_EQ(Current(), Menu(SETUPREPAIR_MENU_VIEWER));
    EXPECT_EQ(DkMenu_GetItem(Current(), SETUPREPAIR_ID_VIEW_STAGES)->nValueCount, 2);
    Keys({MENU_KEY_RIGHT});
    ExpectGolden(Frames(16), "setuprepair_stage_viewer");
    EXPECT_EQ(SetupRepair_GetStateForTests().nPlaqueFrame, 14);
    std::fprintf(stderr, "DEBUGOUT %s\n", output.c_str());
}

} // namespace
