// The end-of-stage screens: the screens the keys lead through for each kind of game, the wait and
// the sound of each change, the codes, saves, unlocks and records of the progress steps, the
// results table's scroll, the network chat screen (its rows, the host's choice, typing, quit and
// continue over the loopback transport), the tick running the screens on the timer thread
// while this thread takes the frames' copies, and a race frame's display drawn while the tick
// writes what the stage won.
#include "game/hud/endstage.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <numeric>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/include/dk_entries.h"
#include "engine/include/dk_services.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/dk_timer.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_prompt.h"
#include "engine/pc/input/dk_input.h"
#include "engine/pc/network/dk_play.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/config.h"
#include "game/data/gamedata.h"
#include "game/data/gameinfo.h"
#include "game/data/soundvol.h"
#include "game/effects/effects.h"
#include "game/hud/hiscore.h"
#include "game/hud/osd.h"
#include "game/hud/pause.h"
#include "game/hud/results.h"
#include "game/hud/rivals.h"
#include "game/hud/savegame.h"
#include "game/race/cameras.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/keys.h"
#include "game/race/netmsg.h"
#include "game/race/netplay.h"
#include "game/race/replay.h"
#include "game/race/splttime.h"
#include "game/race/superspecial.h"
#include "game/vehicle/gencoll.h"
#include "platform/qmix/qmix.h"
#include "platform/win/win_internal.h"
#include "tests/game/race_fixture.h"
#include "tests/support/loopback.h"
#include "tools/datakit/install.h"

namespace
{

const GUID kApp = {0x2D892000, 0x0C3F, 0x11D2, {0xB1, 0x4B, 0x00, 0x60, 0x08, 0x4E, 0x01, 0xE9}};

// The game data's words the screens read and write.
constexpr int kRecordsChanged = 0x40; // of the language byte
constexpr int kFirstCounter = 26;
constexpr int kSecondCounter = 27;
constexpr int kEntryCode = 32;
constexpr int kRalliesOpen = 34;
constexpr int kUnlockLevel = 35;
constexpr int kBonusUnlocks = 36;
constexpr int kEntrantSize = 16;
// The game types of the engine's predicates.
constexpr int kSplitScreen = 1;
constexpr int kAlternating = 2;
// Player 1's entrant of the field: one that races at every difficulty.
constexpr int kPlayerEntrant = 13;

enum Key : char
{
    kEnter = 'E',
    kLeft = 'L',
    kRight = 'R',
    kUp = 'U',
    kDown = 'D',
};

int VirtualKey(char c)
{
    switch (c)
    {
        case kEnter:
            return DK_VK_RETURN;
        case kLeft:
            return DK_VK_LEFT;
        case kRight:
            return DK_VK_RIGHT;
        case kUp:
            return DK_VK_UP;
        case kDown:
            return DK_VK_DOWN;
        default:
            return 0;
    }
}

const EndStageFrame& Frame()
{
    EndStage_TakeFrameSnapshot();
    return EndStage_GetFrame();
}

// The chat's lines as the front end would keep them, recorded.
std::vector<std::string> gChatCalls;
std::string gChatInput;

void RegisterRecordingChat()
{
    DK_ENTRIES entries{};
    entries.Chat_Clear = []
    {
        gChatInput.clear();
        gChatCalls.push_back("clear");
    };
    entries.Chat_AddChar = [](char c)
    {
        const int nBefore = static_cast<int>(gChatInput.size());
        gChatInput += c;
        gChatCalls.push_back(std::string("char ") + c);
        return nBefore;
    };
    entries.Chat_RemoveChar = []
    {
        if (!gChatInput.empty())
            gChatInput.pop_back();
        gChatCalls.push_back("remove");
    };
    entries.Chat_AddLine = [](const char* pszLine, int nOrigin)
    { gChatCalls.push_back("line " + std::to_string(nOrigin) + " " + pszLine); };
    entries.Chat_SendLine = []
    {
        gChatCalls.push_back("send " + gChatInput);
        gChatInput.clear();
    };
    entries.Chat_GetInputLine = [](char* pszOut, int nSize)
    { std::snprintf(pszOut, static_cast<size_t>(nSize), "%s", gChatInput.c_str()); };
    DkRegisterEntries(&entries);
}

class EndStageTest : public RaceTest
{
protected:
    void SetUp() override
    {
        RaceTest::SetUp();
        GameInfo_ResetForTests();
        Records_SetDefaults(pGameInfo);
        GameData_UseRecordForTests(gaRaceGameData.data());
        EndStage_ResetForTests();
        Results_ResetForTests();
        SaveGame_ResetForTests();
        SuperSpecial_ResetForTests();
        SuperSpecial_SetForTests(FALSE);
        NetPlay_ResetForTests();
        Cameras_ResetForTests();
        gboNetworkGame = FALSE;
        gboSessionHost = FALSE;
        gboCarsCollided = FALSE;
        gNumberOfPlayers = 1;
        gnCurrentPlayer = 0;
        gboGoToPodium = gboStageRestart = FALSE;
        gboGameRunning = FALSE;
        gpreplSuperCPU = nullptr;
        gChatCalls.clear();
        gChatInput.clear();
        WinKeysReset();
        Keys_ResetForTests();
        for (DK_CONTROLLER& c : gaControllers)
            c = DK_CONTROLLER{};
        std::memset(gaPlayerFinishTime, 0, sizeof gaPlayerFinishTime);
        std::memset(gaSplitTimeTable, 0, sizeof gaSplitTimeTable);
        gaPlayerEntry[0] = kPlayerEntrant;
        gaPlayerEntry[1] = kPlayerEntrant + 1;
        // The rivals slower than the stage's records, the player slower still.
        for (int e = 0; e < RIVAL_ENTRIES; ++e)
            gaRivalTotalTime[e] = 40000 + 100 * e;
        gaPlayerFinishTime[0] = gaPlayerFinishTime[1] = 60000;
        // The players' rally totals so far slower than the rally's records.
        SetTotal(kPlayerEntrant, 200000);
        SetTotal(kPlayerEntrant + 1, 200000);
        SetGame(0, 1, 0, 1, 6);
        SetName(0, "ANNE");
        SetName(1, "BORIS");
        // The screens' sounds on a mixer that plays only when asked.
        datakit::InstallSummary summary;
        summary.root = env.Root();
        datakit::WritePauseMenuSounds(summary, env.Path("disc/game"));
        DkSetCDPath(env.Path("disc/game").c_str());
        QmixUseLoopbackForTests(TRUE);
        CaptureOutput([] { DkInitQSound(); });
        SoundMix_SetCarPercent(100);
        CaptureOutput([] { MenuSound_Load(); });
        ReadMenuKeys(0);
    }
    void TearDown() override
    {
        listener.Close();
        CaptureOutput([] { DkCallAllDestructors(); });
        QmixUseLoopbackForTests(FALSE);
        DkResetDataPathsForTests();
        SoundMix_SetCarPercent(0);
        if (d2d == &fakeDisplay)
            d2d = pSavedDisplay;
        WinKeysReset();
        EndStage_ResetForTests();
        SaveGame_ResetForTests();
        SuperSpecial_ResetForTests();
        SuperSpecial_SetForTests(FALSE);
        NetPlay_ResetForTests();
        gboNetworkGame = FALSE;
        gboSessionHost = FALSE;
        gboCarsCollided = FALSE;
        gboGoToPodium = gboStageRestart = FALSE;
        gboGameRunning = FALSE;
        gNumberOfPlayers = 1;
        gnCurrentPlayer = 0;
        GameInfo_ResetForTests();
        RaceTest::TearDown();
    }

    static void SetGame(int nMode, int nDifficulty, int nRally, int nStage, int nStages)
    {
        gaRaceGameData[GD_GAME_TYPE] = static_cast<uint8_t>(nMode);
        gaRaceGameData[GD_LANGUAGE] = static_cast<uint8_t>(nDifficulty << 3);
        gaRaceGameData[GD_STAGE_SELECTION] = static_cast<uint8_t>(nRally | nStage << 4);
        gaRaceGameData[GD_COUNTRY_STAGES] = static_cast<uint8_t>(nStages);
    }
    static void SetName(int nPlayer, const char* pszName)
    {
        uint8_t* p = GameData_GetPlayerInfoForWrite(nPlayer) + PI_NAME;
        std::memset(p, 0, PLAYER_NAME_SIZE);
        std::memcpy(p, pszName, std::strlen(pszName));
    }
    static void SetEntryCode(int nNumber)
    {
        gaRaceGameData[kEntryCode] = static_cast<uint8_t>(nNumber);
        gaRaceGameData[kEntryCode + 1] = static_cast<uint8_t>(nNumber >> 8);
    }
    static uint8_t* Entrant(int e)
    {
        return gaRaceGameData.data() + GD_ENTRANTS + kEntrantSize * e;
    }
    static void SetTotal(int e, int32_t nTotal)
    {
        GameInfo_Put32(Entrant(e), static_cast<uint32_t>(nTotal));
    }
    static void TwoPlayers(int nGameType)
    {
        gnRaceGameType = nGameType;
        gNumberOfPlayers = nGameType == kAlternating ? 1 : 2;
    }
    static void SetPlaces(int nStage, int nRally, int nChampionship)
    {
        gnStagePlace[0] = nStage;
        gnRallyPlace[0] = nRally;
        gnPlayerPlace[0] = nChampionship;
    }
    void UseScreen(int nWidth, int nHeight)
    {
        pSavedDisplay = d2d;
        fakeDisplay = {};
        fakeDisplay.nWidth = nWidth;
        fakeDisplay.nHeight = nHeight;
        d2d = &fakeDisplay;
    }

    // The wave the menu channel plays, counted from the first menu sound (0 "FORWARD.WAV",
    // 3 "UPDOWN.WAV"), or -1.
    static int MenuWave()
    {
        const int nChannel = PauseMenu_GetMenuChannelForTests();
        return DkIsQChannelPlaying(nChannel)
                   ? DkGetQChannelSampleId(nChannel) - PauseMenu_GetMenuWaveBaseForTests()
                   : -1;
    }

    // One tick of the screens, as state 8 runs them while they are active. Each change of
    // screen plays the forward sound and waits five ticks; no other tick plays it.
    void Tick()
    {
        if (!EndStage_IsActive())
            return;
        const int nBefore = Frame().nScreen;
        DkStopQChannel(PauseMenu_GetMenuChannelForTests());
        EndStage_Update();
        const EndStageFrame& f = Frame();
        if (f.nScreen != nBefore)
        {
            screens.push_back(f.nScreen);
            EXPECT_EQ(MenuWave(), 0) << "the change to " << f.nScreen;
            EXPECT_EQ(f.uWait, 5);
        }
        else
            EXPECT_NE(MenuWave(), 0) << "no change on " << f.nScreen;
    }
    // The screens begin (their first tick).
    void Begin()
    {
        screens.clear();
        EndStage_Update();
        screens.push_back(Frame().nScreen);
    }
    // A key as a player presses it on the current screen: once the screen's wait is over and its
    // handler has seen no key (which may have changed the screen: the save screen's end), down for
    // a tick, then up.
    void Press(int nKey)
    {
        do
        {
            while (EndStage_IsActive() && Frame().uWait > 0)
                Tick();
            if (!EndStage_IsActive())
                return;
            Tick();
        } while (Frame().uWait > 0);
        WinKeyEvent(nKey, TRUE);
        Tick();
        WinKeyEvent(nKey, FALSE);
    }
    void Keys(const std::string& keys)
    {
        for (char c : keys)
            Press(VirtualKey(c));
    }
    // The ticks until the screen's handler has run once more after its wait.
    void Settle()
    {
        while (EndStage_IsActive() && Frame().uWait > 0)
            Tick();
        Tick();
    }

    std::vector<int> screens;
    LoopbackListener listener;
    DK_D2D fakeDisplay{};
    DK_D2D* pSavedDisplay = nullptr;
};

// ---- The screens the keys lead through ----

// Each kind of game's screens, as Return (and the keys given) leads through them, and the flags
// they leave for the game: a championship stage with its save, a rally's end with or without a
// podium place, a seventh place that ends the game, a rally game's and a single stage's end with
// the restart, the turns, a super special stage, touching cars, a bonus won, the championship
// complete, and the network's standings up to the chat screens.
TEST_F(EndStageTest, TheKeysLeadThroughEachKindOfGamesScreens)
{
    struct Case
    {
        const char* pszName;
        int nMode, nDifficulty, nRally, nStage, nStages;
        int nGameType, nCurrentPlayer;
        bool boSuperSpecial, boTouched, boNetwork, boHost;
        int anPlaces[3]; // stage, rally, championship
        const char* pszKeys;
        std::vector<int> expected;
        bool boActive, boRunning, boPodium, boRestart;
        uint8_t uOptions; // the option list's byte at the end
    };
    // clang-format off
    const Case aCases[] = {
        {"a championship's middle stage: the save declined", 0, 1, 0, 1, 6, 0, 0, false, false, false, false,
         {3, 3, 3}, "EEDEE", {1, 2, 5, 4, 11}, false, true, false, false, 0x13},
        {"a rally's last stage with a podium place", 0, 1, 0, 5, 6, 0, 0, false, false, false, false,
         {2, 2, 2}, "EEEDEE", {1, 2, 3, 5, 4, 11}, false, true, true, false, 0x01},
        {"a rally's last stage without", 0, 1, 0, 5, 6, 0, 0, false, false, false, false,
         {5, 5, 5}, "EEEDEEE", {1, 2, 3, 5, 21, 4, 11}, false, true, false, false, 0x01},
        {"seventh in the rally: out of the game", 0, 1, 0, 5, 6, 0, 0, false, false, false, false,
         {7, 7, 7}, "EEE", {1, 2, 8, 4}, true, false, false, false, 0x12},
        {"seventh, then continue", 0, 1, 0, 5, 6, 0, 0, false, false, false, false,
         {7, 7, 7}, "EEEE", {1, 2, 8, 4, 11}, false, false, false, false, 0x12},
        {"a rally game's end", 1, 1, 0, 5, 6, 0, 0, false, false, false, false,
         {3, 3, 3}, "EEE", {1, 2, 4, 11}, false, true, false, false, 0x13},
        {"a single stage: restart confirmed", 2, 1, 0, 3, 6, 0, 0, false, false, false, false,
         {3, 3, 3}, "ELEUE", {1, 4, 10, 11}, false, true, true, true, 0x03},
        {"a single stage: restart declined", 2, 1, 0, 3, 6, 0, 0, false, false, false, false,
         {3, 3, 3}, "ELEE", {1, 4, 10, 4}, true, true, true, false, 0x03},
        {"a championship stage: quit confirmed", 0, 1, 0, 0, 6, 0, 0, false, false, false, false,
         {3, 3, 3}, "EEREUE", {1, 2, 4, 9, 11}, false, false, false, false, 0x23},
        {"taking turns, after the first", 0, 1, 0, 1, 6, kAlternating, 0, false, false, false, false,
         {3, 3, 3}, "EE", {19, 25, 11}, false, true, false, false, 0x13},
        {"taking turns, after the second", 0, 1, 0, 1, 6, kAlternating, 1, false, false, false, false,
         {3, 3, 3}, "E", {19, 1}, true, true, false, false, 0x13},
        {"a super special stage", 0, 1, 3, 6, 7, 0, 0, true, false, false, false,
         {2, 2, 2}, "E", {6, 1}, true, true, false, false, 0x13},
        {"the cars touched", 0, 1, 0, 1, 6, kSplitScreen, 0, false, true, false, false,
         {3, 3, 3}, "EE", {8, 4, 11}, false, false, false, false, 0x12},
        {"a super special won on a bonus rally", 0, 1, 1, 6, 7, 0, 0, true, false, false, false,
         {1, 3, 3}, "EEE", {6, 1, 18, 2}, true, true, false, false, 0x13},
        {"the championship complete", 0, 1, 7, 6, 7, 0, 0, false, false, false, false,
         {5, 5, 5}, "EEEEE", {1, 2, 3, 20, 4, 11}, false, true, false, false, 0x01},
        {"the network's host during a rally", 0, 1, 0, 1, 6, 0, 0, false, false, true, true,
         {3, 3, 3}, "EE", {22, 23, 26}, true, true, false, false, 0x00},
        {"the network's guest at a rally's end", 0, 1, 0, 5, 6, 0, 0, false, false, true, false,
         {3, 3, 3}, "EEE", {22, 23, 24, 27}, true, true, false, false, 0x00},
        {"the network's single stage", 2, 1, 0, 1, 6, 0, 0, false, false, true, true,
         {3, 3, 3}, "E", {22, 26}, true, true, true, false, 0x00},
    };
    // clang-format on
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        TearDown();
        SetUp();
        SetGame(c.nMode, c.nDifficulty, c.nRally, c.nStage, c.nStages);
        if (c.nGameType != 0)
            TwoPlayers(c.nGameType);
        gnCurrentPlayer = static_cast<uint8_t>(c.nCurrentPlayer);
        SuperSpecial_SetForTests(c.boSuperSpecial ? TRUE : FALSE);
        gboCarsCollided = c.boTouched ? TRUE : FALSE;
        gboNetworkGame = c.boNetwork ? TRUE : FALSE;
        gboSessionHost = c.boHost ? TRUE : FALSE;
        // The restart of a single stage leaves the podium as it was.
        gboGoToPodium = c.nMode == 2 ? TRUE : FALSE;
        gboStageRestart = TRUE; // the last stage's, cleared as the screens begin

        Begin();
        EXPECT_FALSE(gboStageRestart);
        EXPECT_TRUE(gboGameRunning.load());
        SetPlaces(c.anPlaces[0], c.anPlaces[1], c.anPlaces[2]);
        Keys(c.pszKeys);
        Settle();

        EXPECT_EQ(screens, c.expected);
        EXPECT_EQ(EndStage_IsActive() != 0, c.boActive);
        EXPECT_EQ(gboGameRunning.load() != FALSE, c.boRunning);
        EXPECT_EQ(gboGoToPodium != FALSE, c.boPodium);
        EXPECT_EQ(gboStageRestart != FALSE, c.boRestart);
        EXPECT_EQ(Frame().uOptionByte, c.uOptions);
        if (c.nMode == 2 && !c.boNetwork)
        {
            const DK_PROMPT_BOX* pPrompt = EndStage_GetPromptForTests();
            ASSERT_NE(pPrompt, nullptr);
            EXPECT_EQ(pPrompt->nTitleId, 227) << "the single stage's own question";
            EXPECT_EQ(pPrompt->nFirstId, 14);
            EXPECT_EQ(pPrompt->nSecondId, 15);
        }
    }
}

// A screen's handler first runs six ticks after the change (five waiting), so a key pressed on
// the change, or during the wait, does nothing more; one pressed when the wait is over acts.
TEST_F(EndStageTest, AChangeOfScreenWaitsFiveTicksBeforeTheNextKey)
{
    SetGame(1, 1, 0, 5, 6);
    Begin();
    Press(DK_VK_RETURN);
    Press(DK_VK_RETURN);
    ASSERT_EQ(Frame().nScreen, ENDSTAGE_OPTIONS);
    ASSERT_EQ(Frame().uWait, 5);
    EXPECT_EQ(Frame().uOptionByte, 0x13) << "continue chosen";
    // Right held from the tick after the change: the list reads it when its wait is over.
    WinKeyEvent(DK_VK_RIGHT, TRUE);
    for (int n = 1; n <= 5; ++n)
    {
        Tick();
        EXPECT_EQ(Frame().uOptionByte, 0x13) << n;
        EXPECT_EQ(Frame().uWait, 5 - n);
    }
    Tick();
    EXPECT_EQ(Frame().uOptionByte, 0x23) << "quit chosen";
    EXPECT_EQ(MenuWave(), 3) << "the up-down sound";
    WinKeyEvent(DK_VK_RIGHT, FALSE);
    Tick();
    // Right at the last item does nothing.
    WinKeyEvent(DK_VK_RIGHT, TRUE);
    Tick();
    EXPECT_EQ(Frame().uOptionByte, 0x23);
    EXPECT_EQ(MenuWave(), -1);
    WinKeyEvent(DK_VK_RIGHT, FALSE);
    EXPECT_EQ(screens, (std::vector<int>{1, 2, 4}));
}

// ---- The progress steps ----

// On the championship's last stage: an entry-code number of 1 to 3000 gives the stage's entry
// code (only to one player on one screen), 3001 to 6000 the rally's, 6001 to 9999 the
// championship's (to split screens too); 0 and 10000 none. Each code is the hi-score code of the
// result keyed with the number.
TEST_F(EndStageTest, TheEntryCodeNumbersRangeGivesItsCode)
{
    struct Case
    {
        int nNumber;
        int nGameType;
        const char* pszKeys;
        std::vector<int> expected;
        int nSlot; // the code shown, or -1
    };
    // clang-format off
    const Case aCases[] = {
        {0, 0, "EEE", {1, 2, 3, 20}, -1},
        {1, 0, "E", {1, 15}, ENDSTAGE_CODE_STAGE_ENTRY},
        {3000, 0, "E", {1, 15}, ENDSTAGE_CODE_STAGE_ENTRY},
        {3001, 0, "EE", {1, 2, 16}, ENDSTAGE_CODE_RALLY_ENTRY},
        {6000, 0, "EE", {1, 2, 16}, ENDSTAGE_CODE_RALLY_ENTRY},
        {6001, 0, "EEE", {1, 2, 3, 17}, ENDSTAGE_CODE_CHAMPIONSHIP_ENTRY},
        {9999, 0, "EEE", {1, 2, 3, 17}, ENDSTAGE_CODE_CHAMPIONSHIP_ENTRY},
        {10000, 0, "EEE", {1, 2, 3, 20}, -1},
        {2000, kSplitScreen, "EEE", {1, 2, 3, 20}, -1},
        {5000, kSplitScreen, "EEE", {1, 2, 3, 20}, -1},
        {7000, kSplitScreen, "EEE", {1, 2, 3, 17}, ENDSTAGE_CODE_CHAMPIONSHIP_ENTRY},
    };
    // clang-format on
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << c.nNumber << (c.nGameType != 0 ? " split" : ""));
        TearDown();
        SetUp();
        SetGame(0, 1, 7, 6, 7);
        if (c.nGameType != 0)
            TwoPlayers(c.nGameType);
        SetEntryCode(c.nNumber);
        Entrant(kPlayerEntrant)[4] = 3; // points from the first rally: no record
        Begin();
        SetPlaces(5, 5, 5);
        Keys(c.pszKeys);
        Settle();
        EXPECT_EQ(screens, c.expected);
        const EndStageFrame& f = Frame();
        for (int n = 0; n < ENDSTAGE_CODES; ++n)
        {
            if (n != c.nSlot)
            {
                EXPECT_STREQ(f.aCode[n].sz, "") << n;
            }
        }
        if (c.nSlot < 0)
            continue;
        const EntrantRecord* pEntrant = GameData_GetEntrant(kPlayerEntrant);
        const int nPoints =
            std::accumulate(std::begin(pEntrant->aPoints), std::end(pEntrant->aPoints), 0);
        HiScoreCode expected{};
        if (c.nSlot == ENDSTAGE_CODE_STAGE_ENTRY)
            GenerateHiScoreString(HISCORE_STAGE, 0, 60000, &expected, c.nNumber);
        else if (c.nSlot == ENDSTAGE_CODE_RALLY_ENTRY)
            GenerateHiScoreString(HISCORE_RALLY, 0, GameInfo_Get32(pEntrant->aTotal), &expected,
                                  c.nNumber);
        else
            GenerateHiScoreString(HISCORE_POINTS, 0, static_cast<uint32_t>(nPoints), &expected,
                                  c.nNumber);
        EXPECT_NE(expected.sz[0], '\0');
        EXPECT_STREQ(f.aCode[c.nSlot].sz, expected.sz);
    }
}

// The save is offered between a championship's stages: above difficulty 0 after the stages of
// the rally's mask, at difficulty 0 after every stage but rally 5's third on; never in a rally
// game, nor for a loaded game's rally index beyond the championship's eight.
TEST_F(EndStageTest, TheSaveIsOfferedAfterTheStagesOfTheRallysMask)
{
    struct Case
    {
        int nMode, nDifficulty, nRally, nStages;
        std::vector<int> offered; // the stages (before the last) after which it is offered
    };
    const Case aCases[] = {
        {0, 1, 0, 6, {1, 3}},    {0, 1, 1, 7, {1, 4, 5}}, {0, 2, 2, 6, {1, 3}},
        {0, 1, 3, 7, {1, 3, 5}}, {0, 1, 4, 6, {1, 3}},    {0, 1, 5, 7, {1, 4, 5}},
        {0, 1, 6, 6, {1, 3}},    {0, 1, 7, 7, {1, 3, 5}}, {0, 1, 9, 6, {}},
        {1, 1, 0, 6, {}},        {0, 0, 2, 6, {0, 1}},    {0, 0, 5, 6, {0, 1}},
    };
    for (const Case& c : aCases)
    {
        const int nLast = c.nDifficulty == 0 ? 2 : c.nStages - 1;
        for (int nStage = 0; nStage < nLast; ++nStage)
        {
            SCOPED_TRACE(testing::Message()
                         << "mode " << c.nMode << ", difficulty " << c.nDifficulty << ", rally "
                         << c.nRally << ", stage " << nStage);
            TearDown();
            SetUp();
            SetGame(c.nMode, c.nDifficulty, c.nRally, nStage, c.nStages);
            Begin();
            SetPlaces(3, 3, 3);
            Keys("EE");
            const bool boOffered =
                std::find(c.offered.begin(), c.offered.end(), nStage) != c.offered.end();
            EXPECT_EQ(screens, (std::vector<int>{1, 2, boOffered ? 5 : 4}));
        }
    }
}

// The end of a championship's rally opens the next rallies and unlocks: at difficulty 0 its own
// nibble (+3 after rally 2, else +2 on the first counter); above, both nibbles (+6 or +5) and the
// unlock level (+1), with the podium for a rally place of 3 or better. The last rally sets the
// unlock level to 5 and ends at the podium or the championship's end.
TEST_F(EndStageTest, ARallysEndOpensTheNextRalliesAndUnlocks)
{
    struct Case
    {
        const char* pszName;
        int nDifficulty, nRally, nStages, nRallyPlace, nChampionshipPlace;
        uint8_t uOpen, uLevel;
        int nNext;
        uint8_t uOpenAfter;
        int nLevelAfter, nCounterAdded;
        bool boChanged, boPodium;
    };
    // clang-format off
    const Case aCases[] = {
        {"easy, rally 1 opens rally 2", 0, 1, 6, 4, 4, 0x11, 0, 5, 0x13, 0, 2, true, false},
        {"easy, rally 3 opened already", 0, 3, 6, 4, 4, 0x15, 0, 5, 0x15, 0, 0, false, false},
        {"easy, rally 3 opens rally 4", 0, 3, 6, 4, 4, 0x14, 0, 5, 0x15, 0, 3, true, false},
        {"easy, the last rally", 0, 5, 6, 1, 1, 0x17, 0, 20, 0x17, 0, 0, false, false},
        {"rally 0 with a podium place", 1, 0, 6, 3, 4, 0x11, 0, 5, 0x22, 1, 6, true, true},
        {"rally 4, fourth", 1, 4, 6, 4, 2, 0x33, 2, 5, 0x66, 3, 7, true, false},
        {"rally 4 opened already", 2, 4, 6, 4, 2, 0x77, 3, 5, 0x77, 3, 0, false, false},
        {"the last rally with a podium place", 1, 7, 7, 6, 3, 0x88, 4, 4, 0x88, 5, 0, false, true},
        {"the last rally without", 1, 7, 7, 4, 5, 0x88, 4, 20, 0x88, 5, 0, false, false},
    };
    // clang-format on
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        TearDown();
        SetUp();
        SetGame(0, c.nDifficulty, c.nRally, c.nDifficulty == 0 ? 2 : c.nStages - 1, c.nStages);
        gaRaceGameData[kRalliesOpen] = c.uOpen;
        gaRaceGameData[kUnlockLevel] = static_cast<uint8_t>(0x01 | c.uLevel << 1);
        gaRaceGameData[kFirstCounter] = 10;
        Begin();
        SetPlaces(3, c.nRallyPlace, c.nChampionshipPlace);
        const uint8_t uLanguage = gaRaceGameData[GD_LANGUAGE];
        Keys("EEE");
        EXPECT_EQ(screens, (std::vector<int>{1, 2, 3, c.nNext}));
        EXPECT_EQ(gaRaceGameData[kRalliesOpen], c.uOpenAfter);
        EXPECT_EQ(gaRaceGameData[kUnlockLevel], 0x01 | c.nLevelAfter << 1) << "bit 0 kept";
        EXPECT_EQ(gaRaceGameData[kFirstCounter], 10 + c.nCounterAdded);
        EXPECT_EQ(gaRaceGameData[GD_LANGUAGE],
                  c.boChanged ? (uLanguage | kRecordsChanged) : uLanguage);
        EXPECT_EQ(gboGoToPodium != FALSE, c.boPodium);
    }
}

// A championship's super special won on a bonus rally opens that rally's bonus once (its bit,
// the changed bit, the second counter) and shows it with the orbiting camera; on another rally,
// or placed lower, the rally standings follow.
TEST_F(EndStageTest, ASuperSpecialWonOnABonusRallyOpensItsBonusOnce)
{
    struct Case
    {
        const char* pszName;
        int nRally, nPlace;
        uint8_t uUnlocks;
        int nNext;
        uint8_t uUnlocksAfter;
        int nCounterAdded;
    };
    const Case aCases[] = {
        {"rally 5, first", 5, 1, 0x01, ENDSTAGE_BONUS_UNLOCKED, 0x05, 1},
        {"rally 5 again", 5, 1, 0x05, ENDSTAGE_BONUS_UNLOCKED, 0x05, 0},
        {"rally 5, second", 5, 2, 0x01, ENDSTAGE_RALLY_STANDINGS, 0x01, 0},
        {"rally 2, first", 2, 1, 0x00, ENDSTAGE_RALLY_STANDINGS, 0x00, 0},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        TearDown();
        SetUp();
        SetGame(0, 1, c.nRally, 3, 7);
        SuperSpecial_SetForTests(TRUE);
        gaRaceGameData[kBonusUnlocks] = c.uUnlocks;
        gaRaceGameData[kSecondCounter] = 4;
        Begin();
        SetPlaces(c.nPlace, 3, 3);
        Keys("EE");
        EXPECT_EQ(screens, (std::vector<int>{6, 1, c.nNext}));
        EXPECT_EQ(gaRaceGameData[kBonusUnlocks], c.uUnlocksAfter);
        EXPECT_EQ(gaRaceGameData[kSecondCounter], 4 + c.nCounterAdded);
        EXPECT_EQ((gaRaceGameData[GD_LANGUAGE] & kRecordsChanged) != 0, c.nCounterAdded != 0);
        EXPECT_EQ(gaPlayerView[0].nCameraType == CAMERA_TYPE_ORBIT,
                  c.nNext == ENDSTAGE_BONUS_UNLOCKED);
    }
}

// The records a stage sets are those the tables hold afterwards, with the stage's check value,
// each with its code: the stage time with its splits, the rally total, the championship points.
// A player who has not finished offers no time at all (a time of 0 would beat every record), and
// one whose entrant lies outside the field no total or points.
TEST_F(EndStageTest, TheRecordsSetAreTheTablesNewEntries)
{
    // The championship's last stage, driven fast, after ten points in each rally before and
    // ahead of the field.
    SetGame(0, 1, 7, 6, 7);
    for (int r = 0; r < 7; ++r)
        Entrant(kPlayerEntrant)[4 + r] = 10;
    for (int e = 0; e < RIVAL_ENTRIES; ++e)
        SetTotal(e, e == kPlayerEntrant ? 20000 : 100000);
    gaPlayerFinishTime[0] = 30000;
    for (int k = 1; k <= 7; ++k)
        gaSplitTimeTable[0][k] = 4000 * k;
    Begin();
    const int nRandom = EndStage_GetHiScoreRandom();
    Keys("EEEEEE");
    EXPECT_EQ(screens, (std::vector<int>{1, 12, 2, 13, 3, 14, 4}));
    EXPECT_TRUE(gboGoToPodium) << "the rally won";

    const StageRecord& stage = pGameInfo->aStages[7][6];
    EXPECT_STREQ(stage.szHolder, "ANNE");
    EXPECT_EQ(GameInfo_Get16(stage.aTotal), 30000);
    for (int k = 0; k < STAGE_SPLITS; ++k)
        EXPECT_EQ(GameInfo_Get16(stage.aSplits[k]), 4000 * (k + 1)) << k;
    EXPECT_EQ((GameInfo_Get16(stage.aFlags) >> 6) & 0x3F, nRandom);
    const RallyRecord& rally = pGameInfo->aRally[7][0];
    EXPECT_STREQ(rally.szHolder, "ANNE");
    const uint32_t uTotal = GameInfo_Get32(GameData_GetEntrant(kPlayerEntrant)->aTotal);
    EXPECT_EQ(GameInfo_Get32(rally.aValue) & 0x7FFFF, uTotal);
    EXPECT_EQ((GameInfo_Get32(rally.aValue) >> 25) & 0x3F, static_cast<uint32_t>(nRandom));
    const ChampionshipRecord& championship = pGameInfo->aChampionship[1][0];
    EXPECT_STREQ(championship.szHolder, "ANNE");
    EXPECT_EQ(championship.uPoints & 0x7F, 80) << "seven rallies won before, and this one";
    EXPECT_EQ((championship.uFlags >> 1) & 0x3F, nRandom);

    const EndStageFrame& f = Frame();
    EXPECT_EQ(f.nStageRecords, 1);
    EXPECT_EQ(f.anRallyRecord[0], 0);
    EXPECT_EQ(f.nChampionshipPosition, 0);
    HiScoreCode aExpected[3] = {};
    GenerateHiScoreString(HISCORE_STAGE, 0, 30000, &aExpected[0], 0);
    GenerateHiScoreString(HISCORE_RALLY, 0, uTotal, &aExpected[1], 0);
    GenerateHiScoreString(HISCORE_POINTS, 0, 80, &aExpected[2], 0);
    EXPECT_STREQ(f.aCode[ENDSTAGE_CODE_STAGE_RECORD].sz, aExpected[0].sz);
    EXPECT_STREQ(f.aCode[ENDSTAGE_CODE_RALLY_RECORD].sz, aExpected[1].sz);
    EXPECT_STREQ(f.aCode[ENDSTAGE_CODE_CHAMPIONSHIP_RECORD].sz, aExpected[2].sz);

    // Two players on one screen, the second not finished: neither time is a record.
    TearDown();
    SetUp();
    TwoPlayers(kSplitScreen);
    SetGame(0, 1, 0, 1, 6);
    gaPlayerFinishTime[1] = 0;
    const StageRecord before = pGameInfo->aStages[0][1];
    Begin();
    SetPlaces(3, 3, 3);
    Keys("E");
    EXPECT_EQ(screens, (std::vector<int>{1, 2}));
    EXPECT_EQ(std::memcmp(&pGameInfo->aStages[0][1], &before, sizeof before), 0);

    // A player's entrant outside the field (a loaded game's): no total, no points, no record.
    TearDown();
    SetUp();
    SetGame(0, 1, 7, 6, 7);
    gaPlayerEntry[0] = 40;
    const GAME_INFO tables = *pGameInfo;
    Begin();
    SetPlaces(5, 5, 5);
    Keys("EEE");
    EXPECT_EQ(screens, (std::vector<int>{1, 2, 3, 20}));
    EXPECT_EQ(std::memcmp(pGameInfo->aRally, tables.aRally, sizeof tables.aRally), 0);
    EXPECT_EQ(
        std::memcmp(pGameInfo->aChampionship, tables.aChampionship, sizeof tables.aChampionship),
        0);
}

// ---- The table's scroll ----

// Eight rows never scroll. Of sixteen, the table starts five rows above the place and, while Down
// is held, moves a row at a time down to row 8 as the first: 37 pixels a row at 480 lines in
// steps of 5 (18 and 2 at 240), each tick's offset between the last two drawn to the nearest.
TEST_F(EndStageTest, SixteenRowsScrollARowAtATimeWhileDownIsHeld)
{
    struct Case
    {
        int nDifficulty, nHeight, nPlace;
        int nFirstRow; // at the start
        std::vector<int> firstTicks;
        int nLastRow, nLastOffset;
    };
    const Case aCases[] = {
        {0, 480, 7, 0, {0, 0, 0}, 0, 0},
        {1, 480, 1, 0, {-5, -10, -15, -20, -25, -30, -35, -37, -42}, 8, -296},
        {1, 240, 1, 0, {-2, -4, -6, -8, -10, -12, -14, -16, -18, -20}, 8, -144},
        {1, 480, 10, 5, {-190, -195}, 8, -296},
        {2, 480, 14, 8, {-296, -296}, 8, -296},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << "difficulty " << c.nDifficulty << ", " << c.nHeight
                                        << " lines, place " << c.nPlace);
        TearDown();
        SetUp();
        UseScreen(c.nHeight * 4 / 3, c.nHeight);
        SetGame(0, c.nDifficulty, 0, 1, 6);
        gaPlayerFinishTime[0] = 40000 + 100 * c.nPlace - 150; // placed c.nPlace of the field
        Begin();
        if (c.nDifficulty > 0)
        {
            ASSERT_EQ(gnStagePlace[0], c.nPlace);
        }
        EXPECT_EQ(Frame().nFirstRow, c.nFirstRow);
        EndStage_InterpolateTableScroll(0x10000);
        EXPECT_EQ(Frame().nScrollDrawn, -c.nFirstRow * (c.nHeight * 37 / 480));
        WinKeyEvent(DK_VK_DOWN, TRUE);
        std::vector<int> offsets;
        for (size_t n = 0; n < c.firstTicks.size(); ++n)
        {
            Tick();
            EndStage_InterpolateTableScroll(0);
            const int nBefore = Frame().nScrollDrawn;
            EndStage_InterpolateTableScroll(0x10000);
            const int nNow = Frame().nScrollDrawn;
            offsets.push_back(nNow);
            // Half way between the two ticks, rounded to the nearest (a half up).
            EndStage_InterpolateTableScroll(0x8000);
            EXPECT_EQ(Frame().nScrollDrawn, (nBefore + nNow + 1) >> 1) << n;
        }
        EXPECT_EQ(offsets, c.firstTicks);
        for (int n = 0; n < 200; ++n)
            Tick();
        EndStage_InterpolateTableScroll(0x10000);
        EXPECT_EQ(Frame().nFirstRow, c.nLastRow);
        EXPECT_EQ(Frame().nScrollDrawn, c.nLastOffset);
        // Up held goes back to the first row.
        WinKeyEvent(DK_VK_DOWN, FALSE);
        WinKeyEvent(DK_VK_UP, TRUE);
        for (int n = 0; n < 200; ++n)
            Tick();
        EndStage_InterpolateTableScroll(0x10000);
        EXPECT_EQ(Frame().nFirstRow, 0);
        EXPECT_EQ(Frame().nScrollDrawn, 0);
        WinKeyEvent(DK_VK_UP, FALSE);
        EXPECT_EQ(screens, (std::vector<int>{1})) << "no key but the arrows";
    }
}

// The drawn offset lies between the last two ticks' by the fraction, to the nearest pixel.
TEST_F(EndStageTest, TheDrawnOffsetIsRoundedToTheNearestPixel)
{
    struct Case
    {
        int16_t nBefore, nNow;
        int32_t xFraction;
        int16_t nDrawn;
    };
    const Case aCases[] = {
        {0, -5, 0, 0},
        {0, -5, 0x4CCC, -1},
        {0, -5, 0x8000, -2},
        {0, -5, 0xB333, -3},
        {0, -5, 0xC000, -4},
        {0, -5, 0x10000, -5},
        {-185, -180, 0x8000, -182},
        {-37, -37, 0x5555, -37},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << c.nBefore << " to " << c.nNow << " at " << c.xFraction);
        EndStage_SetTableScroll(c.nBefore);
        EndStage_SetTableScroll(c.nNow);
        EndStage_InterpolateTableScroll(c.xFraction);
        EXPECT_EQ(EndStage_GetDrawnTableScroll(), c.nDrawn);
    }
}

// ---- The network chat screen ----

class EndStageChatTest : public EndStageTest
{
protected:
    void SetUp() override
    {
        EndStageTest::SetUp();
        RegisterRecordingChat();
        gboNetworkGame = TRUE;
        gaRaceGameData[GD_CAR_STATE_RATE] = 5;
        pGameInfo->uProgress = 0x88;
    }
    // The network's screens up to the chat screen, the listener hearing what is sent.
    void ToTheChatScreen(bool boHost, int nMode, int nRally, int nStage)
    {
        ASSERT_NO_FATAL_FAILURE(listener.Open(kApp));
        gboSessionHost = boHost ? TRUE : FALSE;
        SetGame(nMode, 1, nRally, nStage, 6);
        NetPlay_RefreshSessionOpen();
        Begin();
        while (EndStage_IsActive() && Frame().nScreen < ENDSTAGE_NET_CHAT_HOST)
            Press(DK_VK_RETURN);
        Settle();
        ASSERT_EQ(Frame().nScreen, boHost ? ENDSTAGE_NET_CHAT_HOST : ENDSTAGE_NET_CHAT_GUEST);
        listener.Heard();
        gChatCalls.clear();
    }
    // The types of the messages heard since the last call, with each stage choice's rally and
    // stage.
    std::vector<std::string> Heard()
    {
        std::vector<std::string> got;
        for (const std::vector<uint8_t>& m : listener.Heard())
        {
            int32_t nRally = 0, nStage = 0;
            if (NetMsg_ReadStageChoice(m.data(), m.size(), &nRally, &nStage))
                got.push_back("21 " + std::to_string(nRally) + " " + std::to_string(nStage));
            else
                got.push_back(std::to_string(NetMsg_GetType(m.data(), m.size())));
            messages.push_back(m);
        }
        return got;
    }
    std::vector<std::vector<uint8_t>> messages;
};

// The rows' links: the host in the single-stage mode has the rally, the stage, continue and quit;
// on a rally's last stage the rally, continue and quit; otherwise continue and quit; a guest's
// rows have none.
TEST_F(EndStageChatTest, TheHostsAndTheGuestsRowGraphs)
{
    constexpr int N = ENDSTAGE_NO_LINK;
    struct Case
    {
        const char* pszName;
        bool boHost;
        int nMode, nStage;
        int8_t aanLinks[ENDSTAGE_CHAT_ROWS][4]; // up, down, left, right
    };
    // clang-format off
    const Case aCases[] = {
        {"host, single stage", true, 2, 1,
         {{N, N, N, N}, {2, 4, N, N}, {N, 1, N, N}, {1, N, 4, N}, {1, N, N, 3}}},
        {"host, a rally's last stage", true, 0, 5,
         {{N, N, N, N}, {N, N, N, N}, {N, 4, N, N}, {2, N, 4, N}, {2, N, N, 3}}},
        {"host, within a rally", true, 0, 2,
         {{N, N, N, N}, {N, N, N, N}, {N, N, N, N}, {N, N, 4, N}, {N, N, N, 3}}},
        {"guest, single stage", false, 2, 1,
         {{N, N, N, N}, {N, N, N, N}, {N, N, N, N}, {N, N, N, N}, {N, N, N, N}}},
    };
    // clang-format on
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        TearDown();
        SetUp();
        ToTheChatScreen(c.boHost, c.nMode, 0, c.nStage);
        const EndStageFrame& f = Frame();
        EXPECT_EQ(f.uChatCursor, ENDSTAGE_ROW_CHAT);
        EXPECT_TRUE(f.boPanelShown);
        EXPECT_EQ(f.boHost != FALSE, c.boHost);
        for (int r = 0; r < ENDSTAGE_CHAT_ROWS; ++r)
        {
            EXPECT_EQ(f.aChatRow[r].uId, r);
            for (int l = 0; l < 4; ++l)
                EXPECT_EQ(f.aChatRow[r].anLink[l], c.aanLinks[r][l])
                    << "row " << r << " link " << l;
        }
    }
}

// The host moves along the links and changes the stage and the rally, each change sent (21):
// never below 0, the stage to 5 (6 on a bonus rally the front end's unlock level has opened), the
// rally to those the front end has opened, where the stage is 0. A guest, whatever it presses,
// reaches only the chat and quit rows and changes and sends nothing.
TEST_F(EndStageChatTest, OnlyTheHostChoosesAndOnlyWhatIsOpen)
{
    // Five countries opened: rallies up to 4.
    pGameInfo->uProgress = 0x55;
    pGameInfo->aUnlockBits[0] = 1 << 1; // unlock level 1: rally 1's seventh stage
    ToTheChatScreen(true, 2, 0, 0);
    struct Step
    {
        const char* pszKeys;
        int nCursor, nRally, nStage;
        std::vector<std::string> heard;
    };
    const std::vector<Step> steps = {
        {"L", ENDSTAGE_ROW_CHAT, 0, 0, {}},
        {"", ENDSTAGE_ROW_CONTINUE, 0, 0, {}}, // Tab, below
        {"U", ENDSTAGE_ROW_STAGE, 0, 0, {}},
        {"LR", ENDSTAGE_ROW_STAGE, 0, 1, {"21 0 1"}},
        {"RRRRRR", ENDSTAGE_ROW_STAGE, 0, 5, {"21 0 2", "21 0 3", "21 0 4", "21 0 5"}},
        {"UR", ENDSTAGE_ROW_RALLY, 1, 5, {"21 1 5"}},
        {"DRR", ENDSTAGE_ROW_STAGE, 1, 6, {"21 1 6"}},
        {"URRRRR", ENDSTAGE_ROW_RALLY, 4, 0, {"21 2 5", "21 3 5", "21 4 0"}},
        {"LLLLLL", ENDSTAGE_ROW_RALLY, 0, 0, {"21 3 0", "21 2 0", "21 1 0", "21 0 0"}},
        {"DDR", ENDSTAGE_ROW_QUIT, 0, 0, {}},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.pszKeys);
        if (*s.pszKeys == '\0')
            Press(DK_VK_TAB);
        Keys(s.pszKeys);
        const EndStageFrame& f = Frame();
        EXPECT_EQ(f.uChatCursor, s.nCursor);
        EXPECT_EQ(f.nNextRally, s.nRally);
        EXPECT_EQ(f.nNextStage, s.nStage);
        EXPECT_EQ(f.aChatRow[ENDSTAGE_ROW_RALLY].nValue, s.nRally);
        EXPECT_EQ(f.aChatRow[ENDSTAGE_ROW_STAGE].nValue, s.nStage);
        EXPECT_EQ(Heard(), s.heard);
    }

    TearDown();
    SetUp();
    ToTheChatScreen(false, 2, 2, 3);
    for (int nKey :
         {DK_VK_LEFT, DK_VK_RIGHT, DK_VK_TAB, DK_VK_UP, DK_VK_LEFT, DK_VK_RIGHT, DK_VK_DOWN,
          DK_VK_RIGHT, DK_VK_ESCAPE, DK_VK_UP, DK_VK_LEFT, DK_VK_ESCAPE, DK_VK_TAB, DK_VK_RIGHT})
    {
        Press(nKey);
        const EndStageFrame& f = Frame();
        EXPECT_TRUE(f.uChatCursor == ENDSTAGE_ROW_CHAT || f.uChatCursor == ENDSTAGE_ROW_QUIT)
            << nKey;
        EXPECT_EQ(f.nNextRally, 2);
        EXPECT_EQ(f.nNextStage, 3);
    }
    EXPECT_EQ(Heard(), std::vector<std::string>{});
}

// On the chat row the keyboard types into the chat line (a key held from before the screen is
// not typed), Backspace takes the last character back and Return sends "name: line"; Tab goes
// to the options (where letters type nothing) and back; Escape hides the panel and puts the
// cursor on quit.
TEST_F(EndStageChatTest, TheChatRowTypesTheLine)
{
    WinKeyEvent('X', TRUE);
    ToTheChatScreen(false, 0, 0, 1);
    Tick();
    WinKeyEvent('X', FALSE);
    for (int nKey : {int{'H'}, int{'I'}, DK_VK_BACK, int{'O'}, int{'7'}, DK_VK_SPACE, DK_VK_RETURN,
                     DK_VK_TAB, int{'Z'}, DK_VK_TAB, int{'A'}})
        Press(nKey);
    const std::vector<std::string> expected = {
        "char H",    "char I", "remove", "char O", "char 7", "char  ", "line 0 ANNE: HO7 ",
        "send HO7 ", "char A"};
    EXPECT_EQ(gChatCalls, expected);
    EXPECT_EQ(Frame().uChatCursor, ENDSTAGE_ROW_CHAT);
    Press(DK_VK_ESCAPE);
    EXPECT_FALSE(Frame().boPanelShown);
    EXPECT_EQ(Frame().uChatCursor, ENDSTAGE_ROW_QUIT);
    Press(DK_VK_ESCAPE);
    EXPECT_TRUE(Frame().boPanelShown);
}

// Quit: the host closes its session to joiners and sends 22 before it leaves; a guest leaves
// without a word. Continue (the host's): the session closed, the choice written into the game
// data (the single stage's rally and mask, from stage 15 before it; at a rally's last stage the
// chosen rally from its first stage, its stage mask and bonus bits), the settings sent (2), then
// the game goes on, or a rally game that has run its last stage starts over.
TEST_F(EndStageChatTest, QuitAndContinueTellTheOthers)
{
    struct Case
    {
        const char* pszName;
        bool boHost;
        int nMode, nRally, nStage;
        const char* pszKeys; // from the options, after Tab
        std::vector<std::string> heard;
        bool boRunning, boRestart;
        uint8_t uSelection, uMask, uTypeBits;
    };
    // clang-format off
    const Case aCases[] = {
        {"the host quits", true, 0, 0, 1, "RE", {"22"}, false, false, 0x10, 0x00, 0x00},
        {"a guest quits", false, 0, 0, 1, "E", {}, false, false, 0x10, 0x00, 0x00},
        {"the host goes on within the rally", true, 0, 0, 1, "E", {"2"}, true, false, 0x10, 0x00, 0x00},
        {"the host chooses rally 3 after the last stage", true, 0, 0, 5, "URRRDE",
         {"21 1 5", "21 2 5", "21 3 5", "2"}, true, false, 0xF3, 127, 0x00},
        {"rally 2 after the last stage", true, 0, 2, 5, "E", {"2"}, true, false, 0xF2, 63, 0x00},
        {"the bonus set after its last stage", true, 0, 8, 3, "E", {"2"}, true, false, 0xF8, 15, 0x20},
        {"the last bonus rally", true, 0, 9, 3, "E", {"2"}, true, false, 0xF9, 15, 0x60},
        {"a single stage chosen", true, 2, 0, 1, "URRURDDE",
         {"21 0 2", "21 0 3", "21 1 3", "2"}, true, false, 0xF1, 0x08, 0x00},
        {"a rally game's last stage", true, 1, 0, 5, "E", {"2"}, true, true, 0xF0, 63, 0x00},
    };
    // clang-format on
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        TearDown();
        SetUp();
        messages.clear();
        gaRaceGameData[GD_STAGE_COUNTERS] = 0x45;
        ToTheChatScreen(c.boHost, c.nMode, c.nRally, c.nStage);
        const std::vector<uint8_t> before(gaRaceGameData.begin(), gaRaceGameData.end());
        EXPECT_EQ(DkGetSessionFlags() & DK_DP_SESSION_JOIN_DISABLED, 0u) << "open to joiners";
        Press(DK_VK_TAB);
        Keys(c.pszKeys);
        Settle();
        EXPECT_EQ(Heard(), c.heard);
        EXPECT_FALSE(EndStage_IsActive());
        EXPECT_EQ(gboGameRunning.load() != FALSE, c.boRunning);
        EXPECT_EQ(gboStageRestart != FALSE, c.boRestart);
        if (c.boHost)
        {
            EXPECT_NE(DkGetSessionFlags() & DK_DP_SESSION_JOIN_DISABLED, 0u) << "closed";
        }
        if (c.heard.empty() || c.heard.back() != "2")
            continue;
        EXPECT_TRUE(gboHostContinued);
        // The choice is the next stage's, written once the stage is let go.
        EXPECT_TRUE(std::equal(before.begin(), before.end(), gaRaceGameData.begin()))
            << "the game data as the stage's frames read it";
        GameData_TakeNextStage();
        EXPECT_EQ(gaRaceGameData[GD_STAGE_SELECTION], c.uSelection);
        if (c.uMask != 0)
        {
            EXPECT_EQ(gaRaceGameData[GD_COUNTRY_WORD], c.uMask);
            EXPECT_EQ(gaRaceGameData[GD_GAME_TYPE] & 0x60, c.uTypeBits);
            EXPECT_EQ(gaRaceGameData[GD_STAGE_COUNTERS], 0x40) << "the stages run counted afresh";
        }
        NetGameSettings settings{};
        ASSERT_TRUE(
            NetMsg_ReadGameSettings(messages.back().data(), messages.back().size(), &settings));
        EXPECT_EQ(settings.uCountryStage, gaRaceGameData[GD_STAGE_SELECTION]);
        EXPECT_EQ(settings.uGameType & 3, c.nMode);
        EXPECT_EQ(settings.uProgress & 0xFF, gaRaceGameData[GD_COUNTRY_WORD]);
        EXPECT_EQ((settings.uStageFlags & 0x10) != 0, (c.uTypeBits & 0x20) != 0);
        EXPECT_EQ((settings.uStageFlags & 0x08) != 0, (c.uTypeBits & 0x40) != 0);
        EXPECT_EQ(settings.uCarStateRate, 5);
    }
}

// The single stage the host chooses is the one both machines run next: the host's step onto the
// next stage, and a guest's from the host's settings, land on it (the stage driven among them)
// rather than finding no stage after it and ending the game.
TEST_F(EndStageChatTest, TheHostsChosenSingleStageIsTheNextOnEveryMachine)
{
    struct Case
    {
        const char* pszName;
        int nRally, nStage;  // the stage driven
        const char* pszKeys; // from continue, after Tab
        uint8_t uNext;       // the selection stepped onto
    };
    const Case aCases[] = {
        {"the same stage again", 0, 0, "E", 0x00},
        {"a later stage", 0, 1, "URRDE", 0x30},
        {"an earlier stage of another rally", 0, 4, "ULLLURRDDE", 0x12},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        TearDown();
        SetUp();
        messages.clear();
        gaRaceGameData[GD_COUNTRY_WORD] = static_cast<uint8_t>(1u << c.nStage);
        ToTheChatScreen(true, 2, c.nRally, c.nStage);
        Press(DK_VK_TAB);
        Keys(c.pszKeys);
        Settle();
        ASSERT_FALSE(Heard().empty());
        ASSERT_EQ(NetMsg_GetType(messages.back().data(), messages.back().size()),
                  NETMSG_GAME_SETTINGS);
        ASSERT_TRUE(gboGameRunning.load());
        GameData_TakeNextStage();
        EXPECT_EQ(StepOntoNextStage(), 1) << "the host goes on";
        EXPECT_EQ(gaRaceGameData[GD_STAGE_SELECTION], c.uNext);

        // A guest that drove the same stage takes the host's settings and steps alike.
        gboSessionHost = FALSE;
        gaRaceGameData[GD_STAGE_SELECTION] = static_cast<uint8_t>(c.nRally | c.nStage << 4);
        gaRaceGameData[GD_COUNTRY_WORD] = static_cast<uint8_t>(1u << c.nStage);
        NetPlay_HandleMessage(messages.back().data(), static_cast<uint32_t>(messages.back().size()),
                              1);
        GameData_TakeNextStage();
        EXPECT_EQ(StepOntoNextStage(), 1) << "the guest goes on";
        EXPECT_EQ(gaRaceGameData[GD_STAGE_SELECTION], c.uNext);
    }
}

// A guest's rows of the next rally and stage show the host's choice (its message 21): on the chat
// screen, or from the screens' start when the choice came while the guest still raced. A choice
// of the stage before is forgotten, one that names no stage is dropped, and the host keeps its
// own.
TEST_F(EndStageChatTest, AGuestsRowsShowTheHostsChoice)
{
    struct Case
    {
        const char* pszName;
        bool boHost;
        bool boBeforeScreens; // the choice comes before the screens begin
        bool boStageBefore;   // ... and a new stage has begun since
        int nChoiceStage;     // the stage the message names
        int nRally, nStage;   // the rows after it
    };
    const Case aCases[] = {
        {"on the chat screen", false, false, false, 4, 2, 4},
        {"while the guest still races", false, true, false, 4, 2, 4},
        {"a choice of the stage before", false, true, true, 4, 0, 1},
        {"a stage out of range", false, false, false, 99, 0, 1},
        {"the host's own rows", true, false, false, 4, 0, 1},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        TearDown();
        SetUp();
        uint8_t aChoice[NETMSG_SIZE_STAGE_CHOICE];
        ASSERT_EQ(NetMsg_WriteStageChoice(2, c.nChoiceStage, aChoice), sizeof aChoice);
        gboSessionHost = c.boHost ? TRUE : FALSE;
        if (c.boBeforeScreens)
        {
            NetPlay_HandleMessage(aChoice, sizeof aChoice, 1);
            if (c.boStageBefore)
                EndStage_ResetForStage();
        }
        ToTheChatScreen(c.boHost, 2, 0, 1);
        if (!c.boBeforeScreens)
            NetPlay_HandleMessage(aChoice, sizeof aChoice, 1);
        Settle();
        const EndStageFrame& f = Frame();
        EXPECT_EQ(f.nNextRally, c.nRally);
        EXPECT_EQ(f.nNextStage, c.nStage);
        EXPECT_EQ(f.aChatRow[ENDSTAGE_ROW_RALLY].nValue, c.nRally);
        EXPECT_EQ(f.aChatRow[ENDSTAGE_ROW_STAGE].nValue, c.nStage);
        EXPECT_EQ(EndStage_GetChatRowValue(ENDSTAGE_ROW_RALLY), c.nRally);
        EXPECT_EQ(EndStage_GetChatRowValue(ENDSTAGE_ROW_STAGE), c.nStage);
    }
}

// The guest goes on with the host's settings: a rally game's last stage starts over, any other
// stage steps on; settings that come before the screens have begun leave the race alone.
TEST_F(EndStageChatTest, TheGuestGoesOnWithTheHostsSettings)
{
    for (const BOOL boRallyOver : {FALSE, TRUE})
    {
        SCOPED_TRACE(boRallyOver);
        TearDown();
        SetUp();
        EndStage_ContinueFromNetwork(boRallyOver);
        EXPECT_FALSE(gboStageRestart);
        ToTheChatScreen(false, 0, 0, 1);
        EndStage_ContinueFromNetwork(boRallyOver);
        EXPECT_FALSE(EndStage_IsActive());
        EXPECT_EQ(gboStageRestart, boRallyOver);
        EXPECT_TRUE(gboGameRunning.load());
    }
}

// ---- The frames' copies ----

// The tick runs the screens on the timer thread (scrolling, changing screens, leaving and
// beginning again) while this thread takes each frame's copy inside the critical section and
// reads only the copy: each copy is one tick's whole state, its offset within a row of its first
// row (and under ThreadSanitizer no access of the two threads races).
std::atomic<int> gnEndStageTicks{0};
constexpr int kTicksARound = 60;
constexpr int kRounds = 8;

int EndStageTick()
{
    const int n = gnEndStageTicks++;
    if (n >= kTicksARound * kRounds)
        return 0;
    const int t = n % kTicksARound;
    // Down held over the stage times, Return, Up held over the standings, Return, then Right,
    // Left and Return on the option list.
    struct Key
    {
        int nTick, nKey;
        bool boDown;
    };
    constexpr Key kRound[] = {
        {1, DK_VK_DOWN, true},     {20, DK_VK_DOWN, false},   {22, DK_VK_RETURN, true},
        {23, DK_VK_RETURN, false}, {30, DK_VK_UP, true},      {40, DK_VK_UP, false},
        {41, DK_VK_RETURN, true},  {42, DK_VK_RETURN, false}, {49, DK_VK_RIGHT, true},
        {50, DK_VK_RIGHT, false},  {51, DK_VK_LEFT, true},    {52, DK_VK_LEFT, false},
        {53, DK_VK_RETURN, true},  {54, DK_VK_RETURN, false},
    };
    for (const Key& key : kRound)
        if (key.nTick == t)
            WinKeyEvent(key.nKey, key.boDown ? TRUE : FALSE);
    if (t == 0 || EndStage_IsActive())
        EndStage_Update();
    return 0;
}

TEST_F(EndStageTest, TheDisplayReadsOnlyTheFramesCopy)
{
    UseScreen(640, 480);
    SetGame(1, 1, 0, 2, 6);
    gaPlayerFinishTime[0] = 40000 + 100 * 12 - 150; // twelfth: the table can scroll
    gnEndStageTicks = 0;
    ASSERT_TRUE(DkStartTimerProcedure(5, EndStageTick, 200));
    int nFrames = 0, nBad = 0;
    std::vector<int> seen;
    while (gnEndStageTicks < kTicksARound * kRounds)
    {
        DkEnterCriticalSection();
        EndStage_InterpolateTableScroll(0x8000);
        EndStage_TakeFrameSnapshot();
        DkExitCriticalSection();
        const EndStageFrame& f = EndStage_GetFrame();
        ++nFrames;
        if (f.nScreen == ENDSTAGE_NONE)
            continue; // before the first tick
        if (std::find(seen.begin(), seen.end(), f.nScreen) == seen.end())
            seen.push_back(f.nScreen);
        if (f.nScreen == ENDSTAGE_STAGE_TIMES || f.nScreen == ENDSTAGE_RALLY_STANDINGS)
            nBad += std::abs(f.nScrollDrawn + f.nFirstRow * 37) > 37 ? 1 : 0;
        nBad += (f.uOptionByte & 0x0F) != 3 ? 1 : 0;
    }
    DkStopTimerProcedure();
    WinKeysReset();
    EXPECT_EQ(nBad, 0) << "of " << nFrames << " frames";
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 4, 11}));
}

// A race frame still being drawn when the end of the stage's ticks write what the player won:
// the records and the changed bit in the language byte, a bonus, the rallies opened. The frame
// copies what it draws inside the critical section and draws after leaving it, while the tick
// writes (the flag between them is relaxed, so that nothing but the critical section orders the
// two threads and ThreadSanitizer sees any byte the drawing reads of the tick's).
TEST_F(EndStageTest, ARaceFrameDrawnWhileTheEndOfTheStageWritesReadsOnlyItsCopy)
{
    struct Case
    {
        const char* pszName;
        int nRally, nStage, nStages;
        bool boSuperSpecial;
        int32_t nFinish;
        const char* pszKeysBefore; // on the screens before the last Return, which the tick takes
        int nWritten;              // a byte of the game data the last Return changes
    };
    const Case aCases[] = {
        {"a stage record", 0, 1, 6, false, 20000, "", GD_LANGUAGE + 1},
        {"a bonus opened", 5, 3, 7, true, 60000, "E", kBonusUnlocks},
        {"the next rally opened", 0, 5, 6, false, 60000, "EE", kRalliesOpen},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        TearDown();
        SetUp();
        UseScreen(640, 480);
        SetGame(0, 1, c.nRally, c.nStage, c.nStages);
        SuperSpecial_SetForTests(c.boSuperSpecial ? TRUE : FALSE);
        gaPlayerFinishTime[0] = c.nFinish; // 20000 beats the stage's record
        gaRaceGameData[kRalliesOpen] = 0x11;
        Begin();
        SetPlaces(1, 4, 4);
        Keys(c.pszKeysBefore);
        while (EndStage_IsActive() && Frame().uWait > 0)
            Tick();
        Tick();
        ASSERT_EQ(Frame().uWait, 0);
        const uint8_t uBefore = gaRaceGameData[c.nWritten];

        // The frame's copy, the whole display drawn (its cluster, the standings, the bar).
        gDispFrame.nState = GAME_STATE_RACE;
        gDispFrame.uGraphicsOptions = 2 << 3;
        WinKeyEvent(DK_VK_RETURN, TRUE);
        std::atomic<bool> boDrawn{false};
        std::thread tick(
            [&boDrawn]
            {
                while (!boDrawn.load(std::memory_order_relaxed))
                    std::this_thread::yield();
                DkEnterCriticalSection();
                EndStage_Update();
                DkExitCriticalSection();
            });
        DkEnterCriticalSection();
        Osd_PrepareView(0);
        DkExitCriticalSection();
        Osd_DrawPlayerView(0);
        boDrawn.store(true, std::memory_order_relaxed);
        tick.join();
        WinKeyEvent(DK_VK_RETURN, FALSE);
        EXPECT_NE(gaRaceGameData[c.nWritten], uBefore) << "the tick wrote byte " << c.nWritten;
    }
}

// A frame drawn while the tick chooses the next stage of a network game: a guest's race frame
// while its tick takes the host's settings (a guest still racing when the host goes on), and the
// host's end screens' frame while its continue after a championship rally's last stage chooses
// rally 2. The game type and selection the frame reads stay the stage's: the next stage's are
// kept aside and written once the stage is let go. The game type is read from the game data, as
// in the game; as above, only the critical section orders the two threads.
TEST_F(EndStageChatTest, TheNextStageChosenBesideAFrameIsKeptUntilTheStageIsLetGo)
{
    UseScreen(640, 480);
    const DK_ENTRIES entries = DkEntries();
    // The host's continue after a championship rally's last stage: its settings.
    ToTheChatScreen(true, 0, 2, 5);
    Press(DK_VK_TAB); // onto continue
    Keys("E");
    Settle();
    ASSERT_FALSE(Heard().empty());
    const std::vector<uint8_t> settings = messages.back();
    ASSERT_EQ(NetMsg_GetType(settings.data(), settings.size()), NETMSG_GAME_SETTINGS);

    // Draws the frame of `nState` from its copy, taken before another thread runs `tick` inside
    // the critical section, and after the tick.
    const auto drawBeside = [](int nState, const std::function<void()>& tick)
    {
        gDispFrame.nState = nState;
        gDispFrame.uGraphicsOptions = 2 << 3;
        DkEnterCriticalSection();
        Osd_PrepareView(0);
        Effects_TakeFrameSnapshot(0);
        DkExitCriticalSection();
        std::atomic<bool> boTicked{false};
        std::thread thread(
            [&boTicked, &tick]
            {
                DkEnterCriticalSection();
                tick();
                DkExitCriticalSection();
                boTicked.store(true, std::memory_order_relaxed);
            });
        while (!boTicked.load(std::memory_order_relaxed))
            std::this_thread::yield();
        if (nState == GAME_STATE_RACE)
            Osd_DrawPlayerView(0);
        Effects_Draw(0);
        thread.join();
    };
    struct Case
    {
        const char* pszName;
        bool boHost;
        int nState;
    };
    for (const Case& c : {Case{"a guest still racing", false, GAME_STATE_RACE},
                          Case{"the host on its end screens", true, GAME_STATE_END_STAGE}})
    {
        SCOPED_TRACE(c.pszName);
        TearDown();
        SetUp();
        UseScreen(640, 480);
        GameData_RegisterEntries();
        if (c.boHost)
        {
            ToTheChatScreen(true, 0, 2, 5);
            Press(DK_VK_TAB);
        }
        else
        {
            gboSessionHost = FALSE;
            SetGame(0, 1, 2, 5, 6);
        }
        SuperSpecial_ClearForTests(); // the stage's kind from the game data
        const uint8_t uType = gaRaceGameData[GD_GAME_TYPE];
        drawBeside(c.nState,
                   [this, &c, &settings]
                   {
                       if (c.boHost)
                       {
                           Keys("E");
                           Settle();
                       }
                       else
                           NetPlay_HandleMessage(settings.data(),
                                                 static_cast<uint32_t>(settings.size()), 1);
                   });
        EXPECT_EQ(gaRaceGameData[GD_STAGE_SELECTION], 2 | 5 << 4) << "the stage's own";
        EXPECT_EQ(gaRaceGameData[GD_GAME_TYPE], uType);
        ASSERT_TRUE(GameData_HasNextStage());
        GameData_TakeNextStage();
        EXPECT_EQ(gaRaceGameData[GD_STAGE_SELECTION], 0xF2) << "the stage before rally 2's first";
        EXPECT_EQ(gaRaceGameData[GD_COUNTRY_WORD], 63) << "rally 2's six stages";
        EXPECT_FALSE(GameData_HasNextStage());
    }
    DkRegisterEntries(&entries);
}

} // namespace
