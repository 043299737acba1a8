// The pause menu: entering it when asked or when the window lost its focus, the keys (Escape held
// into the pause, Escape from any page, the back lines), the pages each kind of game gets, what
// the sound, display, quit and restart pages write and choose, the menu sounds and the volume
// preview on the mixer with the data kit's samples; then on the demo stage's display, golden
// frames of the pages, the split toggle changing the layout at once, and the tick publishing the
// lines on the timer thread while the main thread draws them.
#include "game/hud/pause.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/common/dk_actor.h"
#include "engine/common/dk_text.h"
#include "engine/pc/3d/3dinit.h"
#include "engine/pc/3d/cameras.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/dk_timer.h"
#include "engine/pc/core/main.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_2dtri.h"
#include "engine/pc/display/dk_surf.h"
#include "engine/pc/input/dk_input.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/soundvol.h"
#include "game/effects/codriver.h"
#include "game/effects/prangsnd.h"
#include "game/effects/vrooom.h"
#include "game/effects/wchhhh.h"
#include "game/hud/endsnd.h"
#include "game/hud/rs_main.h"
#include "game/race/cameras.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/keys.h"
#include "game/race/loading.h"
#include "platform/d3d/d3d.h"
#include "platform/ddraw/ddraw_internal.h"
#include "platform/qmix/qmix.h"
#include "platform/reg/reg.h"
#include "platform/win/win_internal.h"
#include "tests/game/demo_stage_screen.h"
#include "tests/game/race_fixture.h"
#include "tests/support/demo_install.h"
#include "tests/support/golden.h"
#include "tools/bench/stage_frame.h"
#include "tools/datakit/game_texts.h"
#include "tools/datakit/install.h"
#include "tools/datakit/language_writer.h"

namespace
{
namespace fs = std::filesystem;

// The game data's option bytes the pages edit.
constexpr int kCarVolumeByte = 5;
constexpr int kEffectsVolumeByte = 6;
constexpr int kGameModeByte = 358;
constexpr int kPlayerOptionsByte = 44 + 16;
// Main page lines by their texts.
constexpr int kSoundLine = 1;
constexpr int kDisplayLine = 2;
constexpr int kQuitLine = 3;
constexpr int kContinueLine = 5;
constexpr int kRestartLine = 224;
constexpr int kTryAgainLine = 226;
// The ids of the items holding a value.
constexpr int kIconsId = 1;
constexpr int kLevelId = 2;
constexpr int kEffectsId = 3;
constexpr int kSplitId = 4;
constexpr int kCarId = 5;

// The game's texts in English, as the data kit writes them.
class GameTexts
{
public:
    void Load()
    {
        image_ = datakit::FormatLanguageText(datakit::GameLanguageTexts(0));
        char* pImage = image_.data();
        uint32_t uSize = static_cast<uint32_t>(image_.size());
        DkInitialiseLanguageText(1, datakit::kGameStrings, &pImage, &uSize);
    }

private:
    std::string image_;
};

// What a test does with the keys: a press read by one poll and let go at the next, as the
// player's keys reach the menu through the keyboard's state.
void Poll()
{
    PauseMenu_HandleInput();
}
void Press(int nKey, int nTimes = 1)
{
    for (int n = 0; n < nTimes; ++n)
    {
        WinKeyEvent(nKey, TRUE);
        Poll();
        WinKeyEvent(nKey, FALSE);
        Poll();
    }
}

std::vector<int> TextIds(const DK_MENU* pPage)
{
    std::vector<int> ids;
    for (int n = 0; n < pPage->nItemCount; ++n)
        ids.push_back(pPage->aItems[n].nTextId);
    return ids;
}

std::vector<int> ItemIds(const DK_MENU* pPage)
{
    std::vector<int> ids;
    for (int n = 0; n < pPage->nItemCount; ++n)
        if (pPage->aItems[n].nId != 0)
            ids.push_back(pPage->aItems[n].nId);
    return ids;
}

std::vector<std::string> Lines(const PauseMenuLines& lines)
{
    return std::vector<std::string>(lines.aszLines, lines.aszLines + lines.nLines);
}

DK_MENU* Page(PausePage ePage)
{
    return PauseMenu_GetPageForTests(ePage);
}

// Down the main page from its current line to the line of the text.
void SelectLine(int nText)
{
    const DK_MENU* pMain = Page(PAUSE_PAGE_MAIN);
    const std::vector<int> ids = TextIds(pMain);
    const auto it = std::find(ids.begin(), ids.end(), nText);
    ASSERT_NE(it, ids.end()) << "no line " << nText;
    const int nCount = pMain->nItemCount;
    Press(DK_VK_DOWN, (static_cast<int>(it - ids.begin()) - pMain->nCurrentItem + nCount) % nCount);
}

// The main page's line of the text chosen.
void OpenLine(int nText)
{
    SelectLine(nText);
    Press(DK_VK_RETURN);
}

// ---- The menu and its keys ----

class PauseTest : public RaceTest
{
protected:
    void SetUp() override
    {
        RaceTest::SetUp();
        PauseMenu_ResetForTests();
        Keys_ResetForTests();
        WinKeysReset();
        DkMenu_Reset();
        School_ResetForTests();
        gboFocusLostInGame = FALSE;
        gboNetworkGame = FALSE;
        gbo50HzMode = FALSE;
        gboSplitHorizontal = FALSE;
        for (DK_CONTROLLER& c : gaControllers)
            c = DK_CONTROLLER{};
        texts.Load();
    }
    void TearDown() override
    {
        WinKeysReset();
        Keys_ResetForTests();
        PauseMenu_ResetForTests();
        School_ResetForTests();
        DkMenu_Reset();
        DkFreeLanguageText();
        gboFocusLostInGame = FALSE;
        gboNetworkGame = FALSE;
        gbo50HzMode = FALSE;
        gboSplitHorizontal = FALSE;
        RaceTest::TearDown();
    }
    static void Escape(bool boDown) { WinKeyEvent(DK_VK_ESCAPE, boDown ? TRUE : FALSE); }

    // The pause asked for and started, and a poll with no key, after which the keys act.
    static void EnterPause()
    {
        DoPauseMode(0);
        ASSERT_TRUE(PauseMenu_Start());
        Poll();
    }

    GameTexts texts;
};

TEST_F(PauseTest, ThePauseStartsWhenAskedOrWhenTheFocusIsLost)
{
    struct Case
    {
        const char* pszName;
        bool boAsked;
        bool boFocusLost;
        int nGameType;
        BOOL boStarts;
        int nSilenced; // engine sounds set to level 0
    };
    const Case aCases[] = {
        {"neither", false, false, 0, FALSE, 0},
        {"asked", true, false, 0, TRUE, 1},
        {"focus lost", false, true, 0, TRUE, 1},
        {"asked, two players on one screen", true, false, 1, TRUE, 2},
        {"asked, two players taking turns", true, false, 2, TRUE, 1},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        PauseMenu_ResetForTests();
        gnRaceGameType = c.nGameType;
        gboFocusLostInGame = c.boFocusLost ? TRUE : FALSE;
        if (c.boAsked)
            DoPauseMode(0);
        const int nLevels = CarSound_GetSetLevelCallsForTests();
        const int nMutes = CoDriver_GetMuteCallsForTests();
        const int nStops = SurfaceNoise_GetStopAllCallsForTests();
        EXPECT_EQ(PauseMenu_Start(), c.boStarts);
        EXPECT_EQ(CarSound_GetSetLevelCallsForTests() - nLevels, c.nSilenced);
        EXPECT_EQ(CoDriver_GetMuteCallsForTests() - nMutes, c.boStarts ? 1 : 0);
        EXPECT_EQ(SurfaceNoise_GetStopAllCallsForTests() - nStops, c.boStarts ? 1 : 0);
        // The main page is up, on its last line (continue).
        const PauseMenuLines lines = PauseMenu_GetLinesForTests();
        EXPECT_EQ(lines.boShown, c.boStarts);
        if (c.boStarts)
        {
            EXPECT_EQ(PauseMenu_GetCurrentPageForTests(), Page(PAUSE_PAGE_MAIN));
            EXPECT_STREQ(lines.szTitle, "PAUSED");
            EXPECT_EQ(lines.nHighlighted, lines.nLines - 1);
            EXPECT_STREQ(lines.aszLines[lines.nHighlighted], "Continue");
        }
        // The request is taken by the start; a lost focus holds until the pause is left.
        EXPECT_EQ(PauseMenu_Start(), c.boFocusLost ? TRUE : FALSE);
        EXPECT_EQ(PauseMenu_TakeEnteredFlag(), c.boAsked ? TRUE : FALSE);
        EXPECT_FALSE(PauseMenu_TakeEnteredFlag());
    }
}

// Escape held into the pause does not leave it: the keys act only after a poll with no new key,
// and a new press of Escape then resumes. The co-driver is heard again when the flag is taken.
TEST_F(PauseTest, EscapeHeldIntoThePauseClosesNothingUntilItIsLetGo)
{
    gboFocusLostInGame = TRUE;
    Escape(true);
    DoPauseMode(0);
    ASSERT_TRUE(PauseMenu_Start());
    for (int nPoll = 0; nPoll < 3; ++nPoll)
    {
        Poll();
        EXPECT_FALSE(PauseMenu_TakeResumedFlagB()) << nPoll;
    }
    Escape(false);
    Poll();
    EXPECT_FALSE(PauseMenu_TakeResumedFlagB());
    EXPECT_TRUE(gboFocusLostInGame.load());

    const int nUnmutes = CoDriver_GetUnmuteCallsForTests();
    Escape(true);
    Poll();
    EXPECT_FALSE(gboFocusLostInGame.load()) << "leaving the pause forgets the lost focus";
    EXPECT_EQ(CoDriver_GetUnmuteCallsForTests(), nUnmutes) << "not before the flag is taken";
    EXPECT_TRUE(PauseMenu_TakeResumedFlag());
    EXPECT_FALSE(PauseMenu_TakeResumedFlag()) << "taken once";
    EXPECT_EQ(CoDriver_GetUnmuteCallsForTests() - nUnmutes, 1);
    EXPECT_TRUE(PauseMenu_TakeResumedFlagB());
    EXPECT_FALSE(PauseMenu_TakeResumedFlagB());
    EXPECT_FALSE(PauseMenu_Start()) << "nothing asks for the pause any more";
    EXPECT_FALSE(PauseMenu_GetQuitChoice());
    EXPECT_FALSE(PauseMenu_GetModeChoice());
    EXPECT_FALSE(PauseMenu_GetSchoolQuitChoice());
}

// On every page Escape resumes the game and chooses nothing; each page's back line (no, on the
// questions) returns to the main page, where continue resumes.
TEST_F(PauseTest, EscapeResumesFromAnyPageAndTheBackLinesReturnToTheMainPage)
{
    struct Case
    {
        const char* pszName;
        int nLine;
        PausePage ePage;
    };
    const Case aCases[] = {
        {"sound", kSoundLine, PAUSE_PAGE_SOUND},
        {"display", kDisplayLine, PAUSE_PAGE_DISPLAY},
        {"restart", kRestartLine, PAUSE_PAGE_RESTART},
        {"quit", kQuitLine, PAUSE_PAGE_QUIT},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        EnterPause();
        OpenLine(c.nLine);
        ASSERT_EQ(PauseMenu_GetCurrentPageForTests(), Page(c.ePage));
        Press(DK_VK_ESCAPE);
        EXPECT_TRUE(PauseMenu_TakeResumedFlagB());
        EXPECT_FALSE(PauseMenu_GetQuitChoice() || PauseMenu_GetModeChoice());

        EnterPause();
        OpenLine(c.nLine);
        // The back line is the last of a value page; the questions start on theirs (no).
        const DK_MENU* pPage = PauseMenu_GetCurrentPageForTests();
        if (pPage->nCurrentItem != pPage->nItemCount - 1)
            Press(DK_VK_UP);
        Press(DK_VK_RETURN);
        EXPECT_EQ(PauseMenu_GetCurrentPageForTests(), Page(PAUSE_PAGE_MAIN));
        EXPECT_STREQ(PauseMenu_GetLinesForTests().szTitle, "PAUSED");
        EXPECT_FALSE(PauseMenu_TakeResumedFlagB()) << "still paused";
        OpenLine(kContinueLine);
        EXPECT_TRUE(PauseMenu_TakeResumedFlagB());
        EXPECT_FALSE(PauseMenu_GetQuitChoice() || PauseMenu_GetModeChoice());
    }
}

// The race state resets the menu right after starting it, and the display takes the entered flag
// only afterwards: the reset clears the request, the results and the resumed flags, not the
// entered flag or the pages.
TEST_F(PauseTest, TheResetAfterTheStartKeepsTheEnteredFlagAndThePages)
{
    DoPauseMode(1);
    PauseMenu_Leave();
    PauseMenu_SetChoicesForTests(TRUE, TRUE, TRUE);
    DoPauseMode(1); // a new request clears the resumed flags...
    EXPECT_FALSE(PauseMenu_TakeResumedFlag());
    PauseMenu_Leave(); // ...which leaving sets again
    ASSERT_TRUE(PauseMenu_Start());
    PauseMenu_Reset();
    EXPECT_TRUE(PauseMenu_TakeEnteredFlag());
    EXPECT_EQ(PauseMenu_GetCurrentPageForTests(), Page(PAUSE_PAGE_MAIN));
    EXPECT_TRUE(PauseMenu_GetLinesForTests().boShown);
    EXPECT_FALSE(PauseMenu_Start()) << "the request is gone";
    EXPECT_FALSE(PauseMenu_TakeResumedFlag());
    EXPECT_FALSE(PauseMenu_TakeResumedFlagB());
    EXPECT_FALSE(PauseMenu_GetQuitChoice());
    EXPECT_FALSE(PauseMenu_GetModeChoice());
    EXPECT_FALSE(PauseMenu_GetSchoolQuitChoice());
    // The pages work on.
    Poll();
    OpenLine(kSoundLine);
    EXPECT_EQ(PauseMenu_GetCurrentPageForTests(), Page(PAUSE_PAGE_SOUND));
}

// Each kind of game gets its own pages: no effects line and a split layout line with two players
// on one screen, no display level line at 50 ticks a second, no restart line in a network game,
// in the rally school or in game mode 3, and "try again" against a stage's record (mode 2).
TEST_F(PauseTest, ThePagesFollowTheGame)
{
    struct Case
    {
        const char* pszName;
        int nGameType;
        int nMode;
        bool boSchool, boNetwork, bo50Hz;
        std::vector<int> main;    // the main page's texts
        std::vector<int> sound;   // the sound page's value ids
        std::vector<int> display; // the display page's value ids
        int nRestartTitle;
    };
    const std::vector<int> kWithRestart = {kSoundLine, kDisplayLine, kRestartLine, kQuitLine,
                                           kContinueLine};
    const std::vector<int> kNoRestart = {kSoundLine, kDisplayLine, kQuitLine, kContinueLine};
    const Case aCases[] = {
        {"one player",
         0,
         0,
         false,
         false,
         false,
         kWithRestart,
         {kEffectsId, kCarId},
         {kIconsId, kLevelId},
         225},
        {"a rally",
         0,
         1,
         false,
         false,
         false,
         kWithRestart,
         {kEffectsId, kCarId},
         {kIconsId, kLevelId},
         225},
        {"two on one screen",
         1,
         0,
         false,
         false,
         false,
         kWithRestart,
         {kCarId},
         {kIconsId, kLevelId, kSplitId},
         225},
        {"two on one screen, colliding",
         3,
         0,
         false,
         false,
         false,
         kWithRestart,
         {kCarId},
         {kIconsId, kLevelId, kSplitId},
         225},
        {"two taking turns",
         2,
         0,
         false,
         false,
         false,
         kWithRestart,
         {kEffectsId, kCarId},
         {kIconsId, kLevelId},
         225},
        {"50 ticks a second",
         0,
         0,
         false,
         false,
         true,
         kWithRestart,
         {kEffectsId, kCarId},
         {kIconsId},
         225},
        {"network",
         0,
         0,
         false,
         true,
         false,
         kNoRestart,
         {kEffectsId, kCarId},
         {kIconsId, kLevelId},
         225},
        {"rally school",
         1,
         0,
         true,
         false,
         false,
         kNoRestart,
         {kEffectsId, kCarId},
         {kIconsId, kLevelId},
         225},
        {"against the record",
         0,
         2,
         false,
         false,
         false,
         {kSoundLine, kDisplayLine, kTryAgainLine, kQuitLine, kContinueLine},
         {kEffectsId, kCarId},
         {kIconsId, kLevelId},
         227},
        {"mode 3",
         0,
         3,
         false,
         false,
         false,
         kNoRestart,
         {kEffectsId, kCarId},
         {kIconsId, kLevelId},
         225},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        gnRaceGameType = c.nGameType;
        gaRaceGameData[kGameModeByte] = static_cast<uint8_t>(c.nMode | c.nGameType << 2);
        gboRaceSchool = c.boSchool ? TRUE : FALSE;
        gboNetworkGame = c.boNetwork ? TRUE : FALSE;
        gbo50HzMode = c.bo50Hz ? TRUE : FALSE;
        EnterPause();
        EXPECT_EQ(TextIds(Page(PAUSE_PAGE_MAIN)), c.main);
        EXPECT_EQ(ItemIds(Page(PAUSE_PAGE_SOUND)), c.sound);
        EXPECT_EQ(ItemIds(Page(PAUSE_PAGE_DISPLAY)), c.display);
        EXPECT_EQ(Page(PAUSE_PAGE_RESTART)->nTitleId, c.nRestartTitle);
        // Every value page ends with its back line, each question page with no.
        for (PausePage ePage : {PAUSE_PAGE_SOUND, PAUSE_PAGE_DISPLAY, PAUSE_PAGE_FORCE_FEEDBACK})
            EXPECT_EQ(TextIds(Page(ePage)).back(), 9);
        for (PausePage ePage : {PAUSE_PAGE_QUIT, PAUSE_PAGE_RESTART})
            EXPECT_EQ(TextIds(Page(ePage)), (std::vector<int>{14, 15}));
        Press(DK_VK_ESCAPE);
        ASSERT_TRUE(PauseMenu_TakeResumedFlagB());
    }
}

// The sound page shows both levels from the options, writes each change back into its byte with
// the top bit kept and sets the class's percentage (level x 20) at once.
TEST_F(PauseTest, TheSoundPageWritesTheLevelsAndSetsTheVolumes)
{
    gaRaceGameData[kCarVolumeByte] = 0x83;
    gaRaceGameData[kEffectsVolumeByte] = 0x02;
    SoundMix_SetCarPercent(0);
    SoundMix_SetEffectsPercent(0);
    EnterPause();
    OpenLine(kSoundLine);
    EXPECT_EQ(Lines(PauseMenu_GetLinesForTests()),
              (std::vector<std::string>{"Effects - OO---", "Car - OOO--", "Back"}));
    struct Step
    {
        int nKey;
        int nTimes;
        uint8_t uCar, uEffects;
        int nCarPercent, nEffectsPercent;
        const char* pszLine; // the changed line
    };
    const Step aSteps[] = {
        {DK_VK_RIGHT, 1, 0x83, 0x03, 60, 60, "Effects - OOO--"},
        {DK_VK_RIGHT, 5, 0x83, 0x05, 60, 100, "Effects - OOOOO"},
        {DK_VK_DOWN, 1, 0x83, 0x05, 60, 100, "Car - OOO--"},
        {DK_VK_LEFT, 3, 0x80, 0x05, 0, 100, "Car - Off"},
        {DK_VK_LEFT, 1, 0x80, 0x05, 0, 100, "Car - Off"},
        {DK_VK_RIGHT, 1, 0x81, 0x05, 20, 100, "Car - O----"},
    };
    for (const Step& s : aSteps)
    {
        SCOPED_TRACE(s.pszLine);
        Press(s.nKey, s.nTimes);
        EXPECT_EQ(gaRaceGameData[kCarVolumeByte], s.uCar);
        EXPECT_EQ(gaRaceGameData[kEffectsVolumeByte], s.uEffects);
        EXPECT_EQ(gnSoundMixCarPercent.load(), s.nCarPercent);
        EXPECT_EQ(gnSoundMixEffectsPercent.load(), s.nEffectsPercent);
        const PauseMenuLines lines = PauseMenu_GetLinesForTests();
        EXPECT_STREQ(lines.aszLines[lines.nHighlighted], s.pszLine);
    }
}

// The display page: the co-driver's icons (bit 2) and the display level (bits 3-4) of the
// graphics options, the other bits kept; at 50 ticks a second there is no level line and its
// bits stay as they were.
TEST_F(PauseTest, TheDisplayPageWritesItsBitsAndKeepsTheOthers)
{
    struct Case
    {
        const char* pszName;
        bool bo50Hz;
        std::vector<std::string> shown;
        std::vector<std::string> changed; // after right on every line but the last
        uint8_t uAfter;
    };
    // Icons on, level 1, the other bits all set.
    constexpr uint8_t kBefore = 0xE7 | 0x08;
    const Case aCases[] = {
        {"25 ticks",
         false,
         {"Co-driver icons - On", "Display - Some", "Back"},
         {"Co-driver icons - Off", "Display - Full", "Back"},
         0xE3 | 0x10},
        {"50 ticks",
         true,
         {"Co-driver icons - On", "Back"},
         {"Co-driver icons - Off", "Back"},
         0xE3 | 0x08},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        gaRaceGameData[GD_GRAPHICS_OPTIONS] = kBefore;
        gbo50HzMode = c.bo50Hz ? TRUE : FALSE;
        EnterPause();
        OpenLine(kDisplayLine);
        EXPECT_EQ(Lines(PauseMenu_GetLinesForTests()), c.shown);
        for (size_t n = 0; n + 1 < c.shown.size(); ++n)
        {
            Press(DK_VK_RIGHT);
            Press(DK_VK_DOWN);
        }
        EXPECT_EQ(Lines(PauseMenu_GetLinesForTests()), c.changed);
        EXPECT_EQ(gaRaceGameData[GD_GRAPHICS_OPTIONS], c.uAfter);
        Press(DK_VK_ESCAPE);
    }
}

// The force-feedback page, which nothing opens, keeps the pausing player's bit.
TEST_F(PauseTest, TheForceFeedbackPageWritesThePausingPlayersBit)
{
    gaRaceGameData[kPlayerOptionsByte + 156] = 0x07;
    DoPauseMode(1);
    ASSERT_TRUE(PauseMenu_Start());
    DK_MENU* pPage = Page(PAUSE_PAGE_FORCE_FEEDBACK);
    DkMenu_Enter(pPage, 0);
    EXPECT_EQ(DkMenu_GetItemValue(pPage, 7), 0);
    DkMenu_HandleInput(pPage, DK_MENU_INPUT_2);
    EXPECT_EQ(gaRaceGameData[kPlayerOptionsByte + 156], 0x0F);
    EXPECT_EQ(gaRaceGameData[kPlayerOptionsByte], 0x00) << "the other player's";
}

// The questions' yes: quitting a race leaves the game; quitting a lesson fails it (state 1, the
// failed flag) and ends its run; the restart chooses the stage again. Each leaves the pause.
TEST_F(PauseTest, TheQuestionsChooseTheirResults)
{
    struct Case
    {
        const char* pszName;
        bool boSchool;
        int nLine;
        BOOL boQuit, boRestart, boSchoolQuit;
    };
    const Case aCases[] = {
        {"quit the race", false, kQuitLine, TRUE, FALSE, FALSE},
        {"quit the lesson", true, kQuitLine, FALSE, FALSE, TRUE},
        {"restart the stage", false, kRestartLine, FALSE, TRUE, FALSE},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        PauseMenu_Reset();
        School_ResetForTests();
        gboRaceSchool = c.boSchool ? TRUE : FALSE;
        EnterPause();
        OpenLine(c.nLine);
        Press(DK_VK_RETURN); // no, the entry line, goes back
        ASSERT_EQ(PauseMenu_GetCurrentPageForTests(), Page(PAUSE_PAGE_MAIN));
        OpenLine(c.nLine);
        Press(DK_VK_UP);
        EXPECT_FALSE(PauseMenu_TakeResumedFlagB());
        Press(DK_VK_RETURN);
        EXPECT_TRUE(PauseMenu_TakeResumedFlagB());
        EXPECT_EQ(PauseMenu_GetQuitChoice(), c.boQuit);
        EXPECT_EQ(PauseMenu_GetModeChoice(), c.boRestart);
        EXPECT_EQ(PauseMenu_GetSchoolQuitChoice(), c.boSchoolQuit);
        EXPECT_EQ(School_GetEndRunCallsForTests(), c.boSchool ? 1 : 0);
        EXPECT_EQ(gnSchoolState.load(), c.boSchool ? 1 : 0);
        EXPECT_EQ(gboSchoolFailed, c.boSchool ? TRUE : FALSE);
    }
}

// ---- The menu sounds, on a mixer that renders only when asked ----

class PauseSoundTest : public PauseTest
{
protected:
    void SetUp() override
    {
        PauseTest::SetUp();
        datakit::InstallSummary summary;
        summary.root = env.Root();
        datakit::WritePauseMenuSounds(summary, env.Path("disc/game"));
        datakit::WriteEndStageSpeech(summary, env.Path("disc/game"));
        DkSetCDPath(env.Path("disc/game").c_str());
        QmixUseLoopbackForTests(TRUE);
        output = CaptureOutput([] { DkInitQSound(); });
        ASSERT_TRUE(DkIsQSoundInitialised()) << output;
        SoundMix_SetCarPercent(60);
        SoundMix_SetEffectsPercent(100);
    }
    void TearDown() override
    {
        CaptureOutput([] { DkCallAllDestructors(); });
        QmixUseLoopbackForTests(FALSE);
        DkResetDataPathsForTests();
        SoundMix_SetCarPercent(0);
        SoundMix_SetEffectsPercent(0);
        CoDriver_SetSoundForTests(-1, -1);
        PrangSnd_SetSoundForTests(-1, -1);
        PauseTest::TearDown();
    }
    // The wave a channel plays, counted from the first menu sound.
    static int MenuWave()
    {
        const int nChannel = PauseMenu_GetMenuChannelForTests();
        return DkIsQChannelPlaying(nChannel)
                   ? DkGetQChannelSampleId(nChannel) - PauseMenu_GetMenuWaveBaseForTests()
                   : -1;
    }
    std::string output;
};

// The stage's load opens the next channel and loads the four samples in their order; each kind
// of key plays its own on that channel, at full volume by the car sounds' percentage.
TEST_F(PauseSoundTest, EachKeyPlaysItsMenuSound)
{
    const int nFirstWave = DkGetNumQSamples();
    const int nFirstChannel = DkGetNumQChannels();
    output += CaptureOutput([] { MenuSound_Load(); });
    EXPECT_EQ(CountReports(output), 0) << output;
    ASSERT_EQ(PauseMenu_GetMenuWaveBaseForTests(), nFirstWave);
    ASSERT_EQ(PauseMenu_GetMenuChannelForTests(), nFirstChannel);
    ASSERT_EQ(DkGetNumQSamples(), nFirstWave + 4);
    const char* const apszFiles[] = {"FORWARD.WAV", "BACKWARD.WAV", "LEFTRIGH.WAV", "UPDOWN.WAV"};
    for (int k = 0; k < 4; ++k)
        EXPECT_NE(std::string(gaQWaves[nFirstWave + k].name).find(apszFiles[k]), std::string::npos)
            << gaQWaves[nFirstWave + k].name;

    // The car sounds at level 3 (60 %), as the sound page keeps them.
    gaRaceGameData[kCarVolumeByte] = 3;
    EnterPause();
    struct Step
    {
        const char* pszName;
        int nKey;
        int nWave; // 0 forward, 1 backward, 2 left-right, 3 up-down
    };
    const Step aSteps[] = {
        {"moved", DK_VK_DOWN, 3},          {"into the sound page", DK_VK_RETURN, 0},
        {"moved", DK_VK_DOWN, 3},          {"down to back", DK_VK_DOWN, 3},
        {"back", DK_VK_RETURN, 1},         {"on to display", DK_VK_DOWN, 3},
        {"into display", DK_VK_RETURN, 0}, {"a toggle changed", DK_VK_RIGHT, 2},
    };
    for (const Step& s : aSteps)
    {
        SCOPED_TRACE(s.pszName);
        DkStopQChannel(PauseMenu_GetMenuChannelForTests());
        Press(s.nKey);
        EXPECT_EQ(MenuWave(), s.nWave);
        EXPECT_EQ(DkGetQChannelVolume(PauseMenu_GetMenuChannelForTests()), 0x7FFF * 60 / 100);
    }
    // The calls the end-of-stage screens make: silent unless the low byte asks.
    DkStopQChannel(PauseMenu_GetMenuChannelForTests());
    PauseMenu_PlayUpDownSample(nullptr, nullptr, 0x100);
    EXPECT_EQ(MenuWave(), -1);
    PauseMenu_PlayForwardSample(nullptr, nullptr, 1);
    EXPECT_EQ(MenuWave(), 0);
    // The save screen's questions share the first table.
    EXPECT_EQ(PauseMenu_GetFirstSoundTable()->pfnOpened, PauseMenu_PlayForwardSample);
    EXPECT_EQ(PauseMenu_GetFirstSoundTable()->pfnMoved, PauseMenu_PlayUpDownSample);
}

// A volume changed on the sound page plays a sample at the new level (6,550 a level): the first
// line (effects, in a one-screen game) the co-driver's first sample on its channel, any other
// the crash sounds' eighth on theirs; with two players on one screen the first line is the car
// volume's, which plays the crash sample.
TEST_F(PauseSoundTest, AChangedVolumePlaysItsPreview)
{
    output += CaptureOutput([] { EndSnd_Load(); });
    const int nWaves = EndSnd_GetFirstSampleForTests();
    ASSERT_GE(nWaves, 0);
    constexpr int kCoDriverChannel = 20;
    constexpr int kCrashChannel = 21;
    for (int nChannel : {kCoDriverChannel, kCrashChannel})
        DkOpenQChannel(nChannel);
    CoDriver_SetSoundForTests(kCoDriverChannel, nWaves + 2);
    PrangSnd_SetSoundForTests(kCrashChannel, nWaves);
    struct Case
    {
        const char* pszName;
        int nGameType;
        int nDowns; // lines down from the first
        int nKey;
        int nChannel, nWave, nVolume;
    };
    const Case aCases[] = {
        {"effects up", 0, 0, DK_VK_RIGHT, kCoDriverChannel, nWaves + 2, 4 * 6550},
        {"car down", 0, 1, DK_VK_LEFT, kCrashChannel, nWaves + 7, 2 * 6550},
        {"split screen, car up", 1, 0, DK_VK_RIGHT, kCrashChannel, nWaves + 7, 4 * 6550},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        gnRaceGameType = c.nGameType;
        gaRaceGameData[kCarVolumeByte] = 3;
        gaRaceGameData[kEffectsVolumeByte] = 3;
        EnterPause();
        OpenLine(kSoundLine);
        Press(DK_VK_DOWN, c.nDowns);
        for (int nChannel : {kCoDriverChannel, kCrashChannel})
            DkStopQChannel(nChannel);
        Press(c.nKey);
        const int nOther = c.nChannel == kCoDriverChannel ? kCrashChannel : kCoDriverChannel;
        EXPECT_TRUE(DkIsQChannelPlaying(c.nChannel));
        EXPECT_FALSE(DkIsQChannelPlaying(nOther));
        EXPECT_EQ(DkGetQChannelSampleId(c.nChannel), c.nWave);
        EXPECT_EQ(DkGetQChannelVolume(c.nChannel), c.nVolume);
        Press(DK_VK_ESCAPE);
    }
}

// ---- On the demo stage's display ----

constexpr StageScreen kSmall = {320, 240, 0};
constexpr StageScreen kLarge = {640, 480, 2};
// Hardware type 7 has no alpha textures: the box is dark grey.
constexpr int kNoAlphaHardware = 7;

class PauseFramesTest : public DemoStageScreenTest
{
protected:
    void SetUp() override
    {
        DemoStageScreenTest::SetUp();
        PauseMenu_ResetForTests();
        Keys_ResetForTests();
        WinKeysReset();
        DkMenu_Reset();
        for (DK_CONTROLLER& c : gaControllers)
            c = DK_CONTROLLER{};
    }
    void TearDown() override
    {
        WinKeysReset();
        Keys_ResetForTests();
        PauseMenu_ResetForTests();
        DkMenu_Reset();
        DkSetHardwareType(0);
        DemoStageScreenTest::TearDown();
    }

    // The demo stage with the race running, both volumes at level 3.
    void Load(const StageScreen& screen, int nPlayers = 1)
    {
        LoadDemoStage(screen, nPlayers, GAME_STATE_PAUSE,
                      [&]
                      {
                          gaTestGameData[kCarVolumeByte] = 3;
                          gaTestGameData[kEffectsVolumeByte] = 2;
                      });
        // The display page's level line is shown at 25 ticks a second.
        gbo50HzMode = FALSE;
    }

    // The pause menu alone over a plain blue screen, its pixels.
    std::vector<uint8_t> Frame()
    {
        return FrameOverBackdrop([] { PauseMenu_Draw(); });
    }
    // Drawn as the race frame ends its last view.
    void Draw()
    {
        DrawOverBackdrop([] { PauseMenu_Draw(); });
    }

    void ExpectGolden(const std::vector<uint8_t>& rgb, const std::string& name)
    {
        ExpectGoldenRgb(rgb, d2d->nWidth, d2d->nHeight, DEZOR_GAME_GOLDEN_DIR, name);
    }
};

// Each page as it is drawn at both sizes, with the translucent black box of a device with alpha
// textures and the dark grey one of a device without: the yellow title, the highlighted line in
// white over the grey others, the box around them.
TEST_F(PauseFramesTest, ThePagesAtBothSizesWithAndWithoutAlpha)
{
    struct Shown
    {
        const char* pszName;
        int nLine; // the main page's line opened, 0 none
    };
    const Shown aPages[] = {
        {"main", 0}, {"sound", kSoundLine}, {"display", kDisplayLine}, {"quit", kQuitLine}};
    for (const StageScreen& screen : {kLarge, kSmall})
    {
        Load(screen);
        for (const Shown& page : aPages)
            for (bool boAlpha : {true, false})
            {
                const std::string name = std::string("pause_") + page.pszName + "_" +
                                         std::to_string(screen.nWidth) +
                                         (boAlpha ? "" : "_no_alpha");
                SCOPED_TRACE(name);
                DkSetHardwareType(boAlpha ? 0 : kNoAlphaHardware);
                PauseMenu_ResetForTests();
                DoPauseMode(0);
                ASSERT_TRUE(PauseMenu_Start());
                Poll();
                if (page.nLine != 0)
                    OpenLine(page.nLine);
                ExpectGolden(Frame(), name);
            }
    }
}

// The main page's lines read over their box at every screen size, in the font the items take
// with either hardware class (the grey one on hardware 6): every line's letters at least a
// seventieth of the screen's height, the lines not chosen a plain grey, the chosen one white.
TEST_F(PauseFramesTest, TheMainPagesLinesReadAtEachSize)
{
    constexpr int kGreyItemsHardware = 6;
    for (const StageScreen& screen : {kSmall, kLarge, StageScreen{800, 600, 3}})
    {
        Load(screen);
        for (int nHardware : {0, kGreyItemsHardware})
        {
            SCOPED_TRACE(std::to_string(screen.nWidth) + " on hardware " +
                         std::to_string(nHardware));
            DkSetHardwareType(nHardware);
            PauseMenu_ResetForTests();
            DoPauseMode(0);
            ASSERT_TRUE(PauseMenu_Start());
            Poll();
            const int W = screen.nWidth, H = screen.nHeight;
            const auto lines =
                GreyTextLines(Frame(), W, W * 3 / 10, W * 7 / 10, H * 3 / 10, H * 7 / 10);
            // Sound, Display, Restart stage, Quit and Continue.
            ASSERT_EQ(lines.size(), 5u);
            for (size_t n = 0; n < lines.size(); ++n)
            {
                SCOPED_TRACE(n);
                EXPECT_GE((lines[n].nBottom - lines[n].nTop) * 70, H);
                if (n + 1 == lines.size())
                    EXPECT_GE(lines[n].nBrightest, 240);
                else
                    EXPECT_GE(lines[n].nBrightest, 120);
            }
        }
    }
}

// Two players on one screen: the split toggle's new layout shows in the very next frame, each
// view's rectangle and camera made again, and goes back as the toggle does.
TEST_F(PauseFramesTest, TheSplitToggleChangesTheLayoutAtOnce)
{
    Load(kLarge, 2);
    gboSplitHorizontal = FALSE;
    const int w = d2d->nWidth, h = d2d->nHeight;
    DoPauseMode(0);
    ASSERT_TRUE(PauseMenu_Start());
    Poll();
    Press(DK_VK_DOWN, 2);
    Press(DK_VK_RETURN);
    ASSERT_EQ(PauseMenu_GetCurrentPageForTests(), PauseMenu_GetPageForTests(PAUSE_PAGE_DISPLAY));
    Press(DK_VK_DOWN, 2);
    struct Step
    {
        BOOL boHorizontal;
        const char* pszLine;
        DK_RECT first, second;
    };
    const Step aSteps[] = {
        {TRUE,
         "Split screen - Stacked",
         {0, 0, static_cast<int16_t>(w), static_cast<int16_t>(h / 2)},
         {0, static_cast<int16_t>(h / 2), static_cast<int16_t>(w), static_cast<int16_t>(h / 2)}},
        {FALSE,
         "Split screen - Side by side",
         {0, 0, static_cast<int16_t>(w / 2), static_cast<int16_t>(h)},
         {static_cast<int16_t>(w / 2), 0, static_cast<int16_t>(w / 2), static_cast<int16_t>(h)}},
    };
    for (const Step& s : aSteps)
    {
        SCOPED_TRACE(s.pszLine);
        const DK_MATRIX before = gapPlayerCamera[0]->Local;
        Press(DK_VK_RIGHT);
        EXPECT_NE(gboSplitHorizontal, s.boHorizontal) << "the tick leaves the layout to the frame";
        const PauseMenuLines lines = PauseMenu_GetLinesForTests();
        EXPECT_STREQ(lines.aszLines[lines.nHighlighted], s.pszLine);
        output += CaptureOutput(
            [&]
            {
                Disp_TakeFrameSnapshot(ONE);
                DkSetDrawingFrame(1);
                PauseMenu_Draw();
                Disp_RenderFrame(FALSE, TRUE, FALSE);
            });
        EXPECT_EQ(gboSplitHorizontal, s.boHorizontal);
        for (int v = 0; v < 2; ++v)
        {
            const DK_RECT& want = v == 0 ? s.first : s.second;
            const DK_RECT& got = gaPlayerViewport[v];
            EXPECT_EQ(got.x, want.x) << v;
            EXPECT_EQ(got.y, want.y) << v;
            EXPECT_EQ(got.w, want.w) << v;
            EXPECT_EQ(got.h, want.h) << v;
        }
        EXPECT_NE(std::memcmp(&before, &gapPlayerCamera[0]->Local, sizeof before), 0)
            << "the first player's camera placed for the new layout";
    }
}

// A paused game draws its frozen scene once, at the pause's first frame; a frame after it copies
// that picture back and draws the page over it, and shows what a frame drawing the whole scene
// with the page would show (one player and two sharing the screen). A page opened or a line moved
// draws no scene; a changed graphics option draws it again, once; while nothing changes no frame
// is presented at all.
TEST_F(PauseFramesTest, APauseDrawsItsSceneOnceAndEachFrameAsAWholeFrame)
{
    struct Step
    {
        const char* pszName;
        std::function<void()> key;
        int nScenes;    // the scenes the pause's frame draws
        int nPresented; // the frames it presents
    };
    const Step aSteps[] = {
        {"the first frame", [] {}, 1, 1},
        {"the same again", [] {}, 0, 0},
        {"the display page", [] { OpenLine(kDisplayLine); }, 0, 1},
        {"a line down", [] { Press(DK_VK_DOWN); }, 0, 1},
        {"the same again", [] {}, 0, 0},
        {"a line up", [] { Press(DK_VK_UP); }, 0, 1},
        {"the option changed", [] { Press(DK_VK_RIGHT); }, 1, 1},
        {"the same again", [] {}, 0, 0},
    };
    struct Shown
    {
        const char* pszName;
        StageScreen screen;
        int nPlayers;
    };
    for (const Shown& c : {Shown{"one player", kLarge, 1}, Shown{"two players", kSmall, 2}})
    {
        SCOPED_TRACE(c.pszName);
        Load(c.screen, c.nPlayers);
        const auto startPause = [&]
        {
            PauseMenu_ResetForTests();
            gaTestGameData[GD_GRAPHICS_OPTIONS] = 0x14;
            DoPauseMode(0);
            ASSERT_TRUE(PauseMenu_Start());
            Poll();
        };
        // The pause's own frames, as the display shows them, and the scenes they drew.
        std::vector<std::vector<uint8_t>> shown;
        ASSERT_NO_FATAL_FAILURE(startPause());
        for (const Step& step : aSteps)
        {
            SCOPED_TRACE(step.pszName);
            step.key();
            const int nScenes = Disp_GetScenesRenderedForTests();
            const int nPresented = DdFramesPresented();
            output += CaptureOutput([] { DispPause(); });
            EXPECT_EQ(Disp_GetScenesRenderedForTests() - nScenes, step.nScenes);
            EXPECT_EQ(DdFramesPresented() - nPresented, step.nPresented);
            D3dFinishDrawing();
            shown.push_back(DdSurfaceToRgb(*DdData(d2d->PrimarySurface.lpSurface)));
        }
        // The same keys again, each frame the whole scene with the page drawn in it.
        ASSERT_NO_FATAL_FAILURE(startPause());
        for (size_t n = 0; n < std::size(aSteps); ++n)
        {
            SCOPED_TRACE(aSteps[n].pszName);
            aSteps[n].key();
            output += CaptureOutput(
                []
                {
                    Disp_TakeFrameSnapshot(ONE);
                    DkSetDrawingFrame(1);
                    PauseMenu_Draw();
                    Disp_RenderFrame(FALSE, TRUE, FALSE);
                });
            EXPECT_TRUE(stage::BackRgb() == shown[n]) << "not the whole frame's picture";
        }
        EXPECT_EQ(shown.front() == shown[2], false) << "the display page shows";
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

// The tick on the timer thread opens pages, moves, changes values (the split layout among them)
// and leaves the pause, publishing the lines, while this thread draws: every drawing shows one
// whole page, never the title of one with the lines of another (and under ThreadSanitizer no
// access of the two threads races).
std::atomic<int> gnPauseTicks{0};
constexpr int kTicksARound = 24;
constexpr int kRounds = 6;

int PauseTick()
{
    const int n = gnPauseTicks++;
    if (n >= kTicksARound * kRounds)
        return 0;
    // Continue, down to display (wrapping), into it, down to the split line, change it twice,
    // up to the first line, change it, Escape.
    struct Key
    {
        int nKey;
        bool boDown;
    };
    constexpr Key kRound[kTicksARound] = {
        {0, false},           {DK_VK_DOWN, true},   {DK_VK_DOWN, false},   {DK_VK_DOWN, true},
        {DK_VK_DOWN, false},  {DK_VK_RETURN, true}, {DK_VK_RETURN, false}, {DK_VK_DOWN, true},
        {DK_VK_DOWN, false},  {DK_VK_DOWN, true},   {DK_VK_DOWN, false},   {DK_VK_RIGHT, true},
        {DK_VK_RIGHT, false}, {DK_VK_RIGHT, true},  {DK_VK_RIGHT, false},  {DK_VK_UP, true},
        {DK_VK_UP, false},    {DK_VK_UP, true},     {DK_VK_UP, false},     {DK_VK_RIGHT, true},
        {DK_VK_RIGHT, false}, {DK_VK_ESCAPE, true}, {DK_VK_ESCAPE, false}, {0, false},
    };
    const Key& key = kRound[n % kTicksARound];
    if (n % kTicksARound == 0)
    {
        DoPauseMode(0);
        PauseMenu_Start();
    }
    if (key.nKey != 0)
        WinKeyEvent(key.nKey, key.boDown ? TRUE : FALSE);
    PauseMenu_HandleInput();
    return 0;
}

TEST_F(PauseFramesTest, TheDrawerNeverSeesAHalfPublishedPage)
{
    Load(kSmall, 2);
    // The whole lines of each page, as the main thread builds them alone first.
    std::set<std::string> pages;
    const auto seen = []
    {
        const PauseMenuLines lines = PauseMenu_GetDrawnLinesForTests();
        std::string text = lines.szTitle;
        for (int n = 0; n < lines.nLines; ++n)
        {
            // A value line is told by its text before the value.
            const std::string line = lines.aszLines[n];
            text += "|" + line.substr(0, line.find(" - "));
        }
        return text;
    };
    for (int n = 0; n < kTicksARound; ++n)
    {
        PauseTick();
        Frame();
        pages.insert(seen());
    }
    ASSERT_EQ(pages.size(), 2u) << "the main and display pages";
    gnPauseTicks = 0;

    ASSERT_TRUE(DkStartTimerProcedure(5, PauseTick, 200));
    int nBad = 0, nFrames = 0;
    std::string bad;
    while (gnPauseTicks < kTicksARound * kRounds)
    {
        // Not captured: a report of ThreadSanitizer's goes to standard error.
        Draw();
        ++nFrames;
        if (pages.count(seen()) == 0 && nBad++ == 0)
            bad = seen();
    }
    DkStopTimerProcedure();
    EXPECT_EQ(nBad, 0) << "of " << nFrames << " frames, the first: " << bad;
    EXPECT_GT(nFrames, 0);
}

} // namespace
