// The game flow: the stage's start with its lights, the stage's initialisation and the game's,
// the stepping onto the next stage and country, the pause, the exchange of the two players'
// data, the finish, the two-player end stage and the language texts. The car-touching calls of
// the tick are stubbed: the flow's own words are what is looked at.
#include "game/race/gameflow.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_text.h"
#include "engine/pc/3d/c3d.h"
#include "engine/pc/3d/dk_light.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/input/dk_input.h"
#include "game/data/gamedata.h"
#include "game/effects/codriver.h"
#include "game/effects/prangsnd.h"
#include "game/hud/catseye.h"
#include "game/hud/endstage.h"
#include "game/hud/gamefade.h"
#include "game/hud/osd.h"
#include "game/hud/pause.h"
#include "game/hud/results.h"
#include "game/race/cameras.h"
#include "game/race/gmhndlr.h"
#include "game/race/keys.h"
#include "game/race/netmsg.h"
#include "game/race/netplay.h"
#include "game/race/pertick.h"
#include "game/race/replay.h"
#include "game/race/splttime.h"
#include "game/race/stageinfo.h"
#include "game/race/superspecial.h"
#include "game/vehicle/carmodel.h"
#include "platform/reg/reg.h"
#include "platform/win/win_internal.h"
#include "tests/game/race_fixture.h"
#include "tests/support/demo_install.h"
#include "tools/datakit/install.h"

namespace
{

constexpr int kVkShift = 0x10;

// Whether the log holds line a with line b right after it (whatever the line ends).
bool LinesFollow(const std::string& log, const std::string& a, const std::string& b)
{
    const size_t at = log.find(a);
    if (at == std::string::npos)
        return false;
    size_t next = at + a.size();
    while (next < log.size() && (log[next] == '\r' || log[next] == '\n'))
        ++next;
    return log.compare(next, b.size(), b) == 0;
}

class GameFlowTest : public RaceTest
{
protected:
    void SetUp() override
    {
        RaceTest::SetUp();
        DK_ENTRIES entries{};
        GameData_UseRecordForTests(gaRaceGameData.data());
        DkRegisterEntries(&entries);
        GameHandler_ResetForTests();
        Keys_ResetForTests();
        PauseMenu_Reset();
        PauseMenu_ResetForTests();
        StageTimer_ResetForTests();
        PrangSnd_ResetCountdownForTests();
        Replay_Destructor();
        gpreplSuperCPU = nullptr;
        gnSuperCPUStartFrame = 0;
        Cameras_ResetForTests();
        SuperSpecial_SetForTests(FALSE);
        StageInfo_SetLightForTests(2);
        WinKeysReset();
        for (DK_CONTROLLER& c : gaControllers)
            c = DK_CONTROLLER{};
        for (int n = 0; n < MAX_CARS; ++n)
        {
            gaCarBody[n] = CarBody{};
            gaCarMechanics[n] = CarMechanics{};
        }
        for (PlayerView& v : gaPlayerView)
            v = PlayerView{};
        gnNumMechCars = 1;
        gboRaceFinished = FALSE;
        StubPerTickCarCalls();
    }
    void TearDown() override
    {
        PerTick_ResetForTests();
        WinKeysReset();
        Keys_ResetForTests();
        PauseMenu_Reset();
        GameHandler_ResetForTests();
        gnNumMechCars = 0;
        RaceTest::TearDown();
    }

    static void SetByte(int nOffset, uint8_t uValue) { gaRaceGameData[nOffset] = uValue; }
    // The game on the second of the first rally's six stages, one stage run, at the second
    // difficulty.
    static void OnTheSecondOfSixStages()
    {
        SetByte(GD_LANGUAGE, 0x08);
        SetByte(GD_COUNTRY_STAGES, 6);
        SetByte(GD_STAGE_SELECTION, 0x10);
        SetByte(GD_STAGE_COUNTERS, 1);
    }
    // A table's next case starts from the fixture's start again, on that stage.
    void AfreshOnTheSecondOfSixStages()
    {
        TearDown();
        SetUp();
        OnTheSecondOfSixStages();
    }
    // Player 0's recorder: none, one whose recording starts, or one already recording (so that
    // the start's recording fails).
    static void GiveRecorder(bool boRecorder, bool boStarts)
    {
        Replay_Destructor();
        if (!boRecorder)
            return;
        ReplayHeader* r = Replay_Create(1, 100);
        ASSERT_NE(r, nullptr);
        if (!boStarts)
            Replay_StartRecording(r, 0, 0);
    }
    // A race tick as the machine runs it: the state recorded as the one that ticked.
    static int RaceTick()
    {
        GameHandler_SetStateForTests(GAME_STATE_RACE);
        return GameState_Race();
    }
};

// The start at 25 and 50 ticks a second and in the school: the phases' lengths, the car held
// while the start waits, the lights and their samples, and the stage's clock and recording
// started as the lights go out.
TEST_F(GameFlowTest, TheStartSequenceRunsItsPhasesAtEachRate)
{
    struct Case
    {
        const char* pszName;
        bool bo50Hz, boSchool;
        int nStepTicks;
        int nIntroTicks, nHeldTicks, nHoldTicks;
        int nLights, nLightTicks, nRunInTicks;
    };
    const Case aCases[] = {
        {"25 ticks a second", false, false, 19, 1, 75, 1, 5, 20, 19},
        {"50 ticks a second", true, false, 39, 1, 150, 1, 5, 40, 19},
        // Three lights over 2.5 s: each as many whole ticks as make up its third.
        {"school at 25", false, true, 19, 0, 0, 0, 3, 21, 19},
        {"school at 50", true, true, 40, 0, 0, 0, 3, 42, 19},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        TearDown();
        SetUp();
        gboRaceSchool = c.boSchool ? TRUE : FALSE;
        SetByte(GD_SCHOOL_SELECTION, 2 << 5); // a lesson with a start
        gbo50HzMode = c.bo50Hz ? TRUE : FALSE;
        GiveRecorder(true, true);
        InitPlayerStart(0);
        EXPECT_EQ(StartLights_GetStepTicks(), c.nStepTicks);
        gboFirstFrameDrawn = TRUE;
        TakeLog();

        int anPhaseTicks[6] = {};
        int nHeld = 0;
        std::vector<int> lightChanges;
        int nTimerStartTick = -1;
        int nCameraAfterIntro = -1;
        int nTick = 0;
        while (GameFlow_GetStartPhaseForTests(0) != 0 && nTick < 1000)
        {
            const int nPhase = GameFlow_GetStartPhaseForTests(0);
            ++anPhaseTicks[nPhase];
            ++nTick;
            ASSERT_EQ(RaceTick(), GAME_STATE_RACE);
            if (nPhase == 1)
                nCameraAfterIntro = gaPlayerView[0].nCameraType;
            if (StartSeq_IsHoldingCar(0))
                ++nHeld;
            if (nPhase == 4 && StartLights_GetChanged(0))
                lightChanges.push_back(nTick);
            if (nTimerStartTick < 0 && StageTimer_IsRunning(0))
            {
                nTimerStartTick = nTick;
                EXPECT_EQ(gaCarMechanics[0].Started, 1);
            }
            else if (nTimerStartTick < 0)
            {
                EXPECT_EQ(gaCarMechanics[0].Started, 0);
            }
        }
        EXPECT_EQ(anPhaseTicks[1], c.nIntroTicks);
        if (c.nIntroTicks > 0)
        {
            EXPECT_EQ(nCameraAfterIntro, 8) << "the TV camera";
        }
        EXPECT_EQ(nHeld, c.nHeldTicks);
        // The wait's last tick lets the car go; the hold lasts a tick.
        EXPECT_EQ(anPhaseTicks[2], c.nHeldTicks > 0 ? c.nHeldTicks + 1 : 0);
        EXPECT_EQ(anPhaseTicks[3], c.nHoldTicks);
        EXPECT_EQ(anPhaseTicks[4], c.nLights * c.nLightTicks);
        ASSERT_EQ(static_cast<int>(lightChanges.size()), c.nLights);
        for (size_t i = 1; i < lightChanges.size(); ++i)
            EXPECT_EQ(lightChanges[i] - lightChanges[i - 1], c.nLightTicks);
        EXPECT_EQ(anPhaseTicks[5], c.nRunInTicks);
        EXPECT_EQ(nTimerStartTick, lightChanges.back()) << "the clock starts as the lights go";
        // The lights' samples count down, then the "go".
        ASSERT_EQ(PrangSnd_GetCountdownCallsForTests(), c.nLights);
        for (int i = 0; i < c.nLights; ++i)
            EXPECT_EQ(PrangSnd_GetCountdownLightsForTests(i), c.nLights - i);
        EXPECT_EQ(PrangSnd_GetGoCallsForTests(), 1);
        const std::string log = TakeLog();
        EXPECT_TRUE(LinesFollow(log, "Replay constructed...", "Started recording successfully"))
            << log;
        if (c.boSchool)
        {
            EXPECT_LE(2.5, c.nLights * c.nLightTicks / (c.bo50Hz ? 50.0 : 25.0));
        }
    }
}

// The recording started as the lights go out: its outcome logged, or no recorder.
TEST_F(GameFlowTest, TheLightsGoingOutLogTheRecording)
{
    struct Case
    {
        BOOL boRecorder, boStarts;
        const char* pszLine;
    };
    const Case aCases[] = {
        {TRUE, TRUE, "Started recording successfully"},
        {TRUE, FALSE, "Recording unsuccessful"},
        {FALSE, FALSE, nullptr},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszLine != nullptr ? c.pszLine : "no recorder");
        TearDown();
        SetUp();
        GiveRecorder(c.boRecorder, c.boStarts);
        InitPlayerStart(0);
        TakeLog();
        for (int n = 0; n < 200 && !StageTimer_IsRunning(0); ++n)
            StartSeq_Countdown(0);
        ASSERT_TRUE(StageTimer_IsRunning(0));
        const std::string log = TakeLog();
        if (c.pszLine != nullptr)
            EXPECT_TRUE(LinesFollow(log, "Replay constructed...", c.pszLine)) << log;
        else
            EXPECT_NE(log.find("Replay not constructed..."), std::string::npos) << log;
    }
}

// The podium, the demo and the first school lessons have no start: the car goes at once.
TEST_F(GameFlowTest, NoStartSequenceWhereThereIsNoStart)
{
    struct Case
    {
        const char* pszName;
        bool boPodium, boDemo, boSchool;
        int nSchoolTask;
        bool boSequence;
    };
    const Case aCases[] = {
        {"a stage", false, false, false, 0, true},
        {"the podium", true, false, false, 0, false},
        {"the demo", false, true, false, 0, false},
        {"school lesson task 1", false, false, true, 1, false},
        {"school lesson task 2", false, false, true, 2, true},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        TearDown();
        SetUp();
        boThisIsPodiumStage = c.boPodium ? TRUE : FALSE;
        SetByte(GD_SESSION_FLAGS, c.boDemo ? 1 : 0);
        gboRaceSchool = c.boSchool ? TRUE : FALSE;
        SetByte(GD_SCHOOL_SELECTION, static_cast<uint8_t>(c.nSchoolTask << 5));
        InitPlayerStart(0);
        EXPECT_EQ(StartSeq_IsRunning(0) != FALSE, c.boSequence);
        EXPECT_EQ(gaCarMechanics[0].Started, c.boSequence ? 0 : 1);
        EXPECT_EQ(gaStartHold[0], START_HOLD_TICKS);
    }
}

// The stage's start looks up its conditions and lights the world with their track colours: the
// dark mode's night darkens the first record; the stage's faces keep their own colours.
TEST_F(GameFlowTest, InitStageLightsTheWorldByTheStageConditions)
{
    for (const bool boDark : {false, true})
    {
        SCOPED_TRACE(boDark ? "dark" : "day");
        TearDown();
        SetUp();
        gboC3dLoadOption = FALSE;
        SetByte(35, boDark ? 0x80 : 0);
        InitStage();
        EXPECT_EQ(StageInfo_GetLight() == STAGEINFO_LIGHT_NIGHT, boDark);
        EXPECT_TRUE(gboC3dLoadOption);
        const uint8_t* pColour = StageInfo_GetTrackColour(0);
        EXPECT_EQ(std::memcmp(gaAmbientLight[0], pColour, 4), 0);
        if (boDark)
        {
            EXPECT_EQ(gaAmbientLight[0][0], 50);
        }
    }
}

// The stage's rate and the state it starts in.
TEST_F(GameFlowTest, InitStageChoosesTheRateAndTheFirstState)
{
    struct Case
    {
        const char* pszName;
        bool boSchool;
        int nGameType;
        int nLight;
        bool boFiftyAllowed;
        bool boPodium, boDemo;
        BOOL bo50Hz;
        int nState;
        int nMode = 1; // the rally: the unlock bits reach the stage
    };
    const Case aCases[] = {
        {"allowed", false, 0, 2, true, false, false, TRUE, GAME_STATE_RACE},
        {"not in a championship", false, 0, 2, true, false, false, FALSE, GAME_STATE_RACE, 0},
        {"not allowed (38 bit 2)", false, 0, 2, false, false, false, FALSE, GAME_STATE_RACE},
        {"the school", true, 0, 2, true, false, false, FALSE, GAME_STATE_SCHOOL},
        {"two players", false, 1, 2, true, false, false, FALSE, GAME_STATE_RACE},
        {"two players with collisions", false, 3, 2, true, false, false, FALSE, GAME_STATE_RACE},
        {"players taking turns", false, 2, 2, true, false, false, TRUE, GAME_STATE_RACE},
        {"light type 8", false, 0, 8, true, false, false, FALSE, GAME_STATE_RACE},
        {"the podium", false, 0, 2, true, true, false, TRUE, GAME_STATE_REPLAY},
        {"not in the attract demo", false, 0, 2, true, false, true, FALSE, GAME_STATE_END_STAGE},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        TearDown();
        SetUp();
        gboRaceSchool = c.boSchool ? TRUE : FALSE;
        gnRaceGameType = c.nGameType;
        // The stage's conditions are looked up at the stage's start: the dark mode gives light
        // type 8.
        SetByte(35, c.nLight == STAGEINFO_LIGHT_NIGHT ? 0x80 : 0);
        // The stage sees the unlock bits its mode allows.
        pGameInfo->aUnlockBits[38 - 35] = c.boFiftyAllowed ? 4 : 0;
        SetByte(GD_GAME_TYPE, static_cast<uint8_t>(c.nMode));
        gboGoToPodium = c.boPodium ? TRUE : FALSE;
        SetByte(GD_SESSION_FLAGS, c.boDemo ? 1 : 0);
        gbo50HzMode = !c.bo50Hz;
        gboPodiumSkip = TRUE; // a skip of the last podium does not end the next at once
        EXPECT_EQ(InitStage(), c.nState);
        EXPECT_FALSE(gboPodiumSkip);
        EXPECT_EQ(gbo50HzMode, c.bo50Hz);
        EXPECT_EQ(boThisIsPodiumStage, c.boPodium ? TRUE : FALSE);
        EXPECT_EQ(gNumberOfPlayers, c.nGameType == 1 || c.nGameType == 3 ? 2 : 1);
    }
}

// A game starts at the welcome state in the school and before a rally's first stage (a
// championship's, a rally's, the bonus stages'), else at the service screen (the time trial, a
// stage run already); a first stage is set up by the stage mode, a restart starts over.
TEST_F(GameFlowTest, InitGameSetsUpTheFirstStage)
{
    struct Case
    {
        const char* pszName;
        bool boSchool, boRestart;
        uint8_t uGameType, uCounters, uSelection, uMask, uLanguage;
        int nState;
        uint8_t uSelectionAfter, uCountersAfter;
        bool boFieldSet;
    };
    const Case aCases[] = {
        {"school", true, false, 0, 0, 0x32, 0, 0, GAME_STATE_WELCOME, 0x32, 0, false},
        {"championship", false, false, 0, 0, 0x32, 0, 0, GAME_STATE_WELCOME, 0x02, 0, true},
        {"rally", false, false, 1, 0, 0x34, 0, 0, GAME_STATE_WELCOME, 0x04, 0, true},
        {"bonus rally", false, false, 0x21, 0, 0x34, 0, 0, GAME_STATE_WELCOME, 0x61, 0, true},
        {"time trial", false, false, 2, 0, 0x04, 0x14, 0, GAME_STATE_SETUP_REPAIR, 0x24, 0, true},
        // The super special set's stages 1 and 3 ticked: the first is the seventh stage of the
        // bonus table's second country.
        {"time trial of the super special set", false, false, 0x22, 0, 0x08, 0x0A, 0,
         GAME_STATE_SETUP_REPAIR, 0x63, 0, true},
        {"a stage run already", false, false, 0, 2, 0x24, 0, 0, GAME_STATE_SETUP_REPAIR, 0x24, 2,
         false},
        {"restart", false, true, 0, 0x42, 0x24, 0, 0, GAME_STATE_WELCOME, 0x04, 0x40, false},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        TearDown();
        SetUp();
        gboRaceSchool = c.boSchool ? TRUE : FALSE;
        gboStageRestart = c.boRestart ? TRUE : FALSE;
        SetByte(GD_GAME_TYPE, c.uGameType);
        SetByte(GD_STAGE_COUNTERS, c.uCounters);
        SetByte(GD_STAGE_SELECTION, c.uSelection);
        SetByte(GD_COUNTRY_WORD, c.uMask);
        SetByte(GD_LANGUAGE, c.uLanguage);
        for (int i = 0; i < 256; ++i)
            SetByte(GD_ENTRANTS + i, 0xAA);
        EXPECT_EQ(InitGame(), c.nState);
        EXPECT_EQ(gaRaceGameData[GD_STAGE_SELECTION], c.uSelectionAfter);
        EXPECT_EQ(gaRaceGameData[GD_STAGE_COUNTERS], c.uCountersAfter);
        EXPECT_FALSE(gboStageRestart);
        if (!c.boFieldSet)
        {
            EXPECT_EQ(gaRaceGameData[GD_ENTRANTS], 0xAA);
            continue;
        }
        // The field's records cleared, each driver its index; drivers 0, 6, 9 and 10 take no
        // wins without the championship layout.
        for (int e = 0; e < 16; ++e)
        {
            const uint8_t* p = gaRaceGameData.data() + GD_ENTRANTS + 16 * e;
            EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0);
            EXPECT_EQ(p[12], e);
            EXPECT_EQ(p[13], e == 0 || e == 6 || e == 9 || e == 10 ? 255 : 0) << e;
        }
    }
}

// The next stage by the stage mode, and the next country of a championship.
TEST_F(GameFlowTest, StepOntoNextStageFollowsTheStageMode)
{
    struct Case
    {
        const char* pszName;
        uint8_t uGameType, uLayout, uStages, uCounters, uSelection, uMask;
        bool boPodium, boRestart, boSecondTurn, boRunning, boSchool;
        int nResult;
        uint8_t uSelectionAfter, uCountersAfter, uStagesAfter;
    };
    // clang-format off
    const Case aCases[] = {
        {"championship: next stage", 0, 0, 6, 1, 0x10, 0, false, false, false, true, false, 1, 0x20, 2, 6},
        {"championship without layout: 3 stages a country", 0, 0, 6, 2, 0x22, 0, false, false, false, true, false, 1, 0x03, 3, 7},
        {"championship with layout: the country's count", 0, 0x08, 6, 2, 0x22, 0, false, false, false, true, false, 1, 0x32, 3, 6},
        {"championship with layout: count reached", 0, 0x08, 6, 5, 0x52, 0, false, false, false, true, false, 1, 0x03, 6, 7},
        {"last country without layout (above 4)", 0, 0, 6, 2, 0x25, 0, false, false, false, true, false, 0, 0x35, 3, 6},
        {"country 4 without layout goes on", 0, 0, 6, 2, 0x24, 0, false, false, false, true, false, 1, 0x05, 3, 7},
        {"last country with layout (above 6)", 0, 0x10, 3, 2, 0x27, 0, false, false, false, true, false, 0, 0x37, 3, 3},
        {"country 6 with layout goes on", 0, 0x10, 3, 2, 0x26, 0, false, false, false, true, false, 1, 0x07, 3, 7},
        {"rally: next stage", 1, 0, 6, 0, 0x03, 0, false, false, false, true, false, 1, 0x13, 1, 6},
        {"rally: over where a championship steps on", 1, 0, 6, 2, 0x23, 0, false, false, false, true, false, 0, 0x33, 3, 6},
        {"bonus rally: the next listed country", 0x21, 0, 6, 1, 0x63, 0, false, false, false, true, false, 1, 0x65, 2, 6},
        {"bonus rally: over after 4", 0x21, 0, 6, 3, 0x67, 0, false, false, false, true, false, 0, 0x67, 4, 6},
        {"time trial: next ticked stage", 2, 0, 6, 0, 0x14, 0x2A, false, false, false, true, false, 1, 0x34, 1, 6},
        {"time trial: none left", 2, 0, 6, 0, 0x54, 0x2A, false, false, false, true, false, 0, 0x54, 1, 6},
        {"super special set time trial: the next ticked", 0x22, 0, 6, 0, 0x63, 0x0A, false, false, false, true, false, 1, 0x67, 1, 6},
        {"super special set time trial: none left", 0x22, 0, 6, 0, 0x67, 0x0A, false, false, false, true, false, 0, 0x67, 1, 6},
        {"secret set time trial: the stages themselves", 0x62, 0, 6, 0, 0x09, 0x06, false, false, false, true, false, 1, 0x19, 1, 6},
        {"mode 3: over", 3, 0, 6, 0, 0x10, 0, false, false, false, true, false, 0, 0x10, 1, 6},
        {"the podium next: no step", 0, 0, 6, 1, 0x10, 0, true, false, false, true, false, 1, 0x10, 1, 6},
        {"a restart: no step", 0, 0, 6, 1, 0x10, 0, false, true, false, true, false, 1, 0x10, 1, 6},
        {"the second turn steps past the podium flag", 0, 0, 6, 1, 0x10, 0, true, false, true, true, false, 1, 0x20, 2, 6},
        {"no game running", 0, 0, 6, 1, 0x10, 0, false, false, false, false, false, 0, 0x10, 1, 6},
        {"the school steps whatever", 0, 0, 6, 0x41, 0x10, 0, true, false, false, false, true, 1, 0x20, 0x42, 6},
        // A network host's choice after a rally's last stage: stage 15 of the rally chosen.
        {"championship: stage 15 steps onto the chosen rally's first", 0, 0x08, 6, 1, 0xF3, 0, false, false, false, true, false, 1, 0x03, 2, 6},
        {"rally: stage 15 steps onto the chosen rally's first", 1, 0x08, 6, 1, 0xF2, 0, false, false, false, true, false, 1, 0x02, 2, 6},
        // A network host's choice of a single stage: stage 15 stands before the one ticked.
        {"time trial: stage 15 steps onto the chosen stage", 2, 0, 6, 0, 0xF1, 0x08, false, false, false, true, false, 1, 0x31, 1, 6},
        {"time trial: stage 15 steps onto a chosen first stage", 2, 0, 6, 0, 0xF2, 0x01, false, false, false, true, false, 1, 0x02, 1, 6},
        {"time trial: the chosen stage run, none left", 2, 0, 6, 1, 0x31, 0x08, false, false, false, true, false, 0, 0x31, 2, 6},
    };
    // clang-format on
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        TearDown();
        SetUp();
        SetByte(GD_GAME_TYPE, c.uGameType);
        SetByte(GD_LANGUAGE, c.uLayout);
        SetByte(GD_COUNTRY_STAGES, c.uStages);
        SetByte(GD_STAGE_COUNTERS, c.uCounters);
        SetByte(GD_STAGE_SELECTION, c.uSelection);
        SetByte(GD_COUNTRY_WORD, c.uMask);
        gboGoToPodium = c.boPodium ? TRUE : FALSE;
        gboStageRestart = c.boRestart ? TRUE : FALSE;
        if (c.boSecondTurn)
        {
            gnRaceGameType = 2;
            gboSecondPlayerTurn = TRUE;
        }
        gboGameRunning = c.boRunning ? TRUE : FALSE;
        gboRaceSchool = c.boSchool ? TRUE : FALSE;
        for (int i = 0; i < 4; ++i)
            SetByte(GD_ENTRANTS + 16 * 3 + i, 0x11);
        EXPECT_EQ(StepOntoNextStage(), c.nResult);
        EXPECT_EQ(gaRaceGameData[GD_STAGE_SELECTION], c.uSelectionAfter);
        EXPECT_EQ(gaRaceGameData[GD_STAGE_COUNTERS], c.uCountersAfter);
        EXPECT_EQ(gaRaceGameData[GD_COUNTRY_STAGES], c.uStagesAfter);
    }
}

// Escape held through the pause's close does not open it again until it is let go and pressed;
// Shift+Q leaves the stage at once; resuming goes back to the race, or to the school's state,
// with the co-driver heard again.
TEST_F(GameFlowTest, ThePauseOpensAndClosesOnEscape)
{
    gboFirstFrameDrawn = TRUE;
    InitPlayerStart(0);
    EXPECT_EQ(RaceTick(), GAME_STATE_RACE); // the intro
    EXPECT_EQ(RaceTick(), GAME_STATE_RACE); // Escape up: the pause is armed
    WinKeyEvent(DK_VK_ESCAPE, TRUE);
    ASSERT_EQ(RaceTick(), GAME_STATE_PAUSE);
    // Held into the menu, Escape does nothing there; let go and pressed, it resumes.
    EXPECT_EQ(PauseGame(), GAME_STATE_PAUSE);
    WinKeyEvent(DK_VK_ESCAPE, FALSE);
    EXPECT_EQ(PauseGame(), GAME_STATE_PAUSE);
    WinKeyEvent(DK_VK_ESCAPE, TRUE);
    const int nUnmutes = CoDriver_GetUnmuteCallsForTests();
    ASSERT_EQ(PauseGame(), GAME_STATE_RACE);
    EXPECT_EQ(CoDriver_GetUnmuteCallsForTests(), nUnmutes + 1) << "the co-driver is heard again";
    EXPECT_TRUE(gboPauseLocked);
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(RaceTick(), GAME_STATE_RACE) << "Escape still held from the pause";
    WinKeyEvent(DK_VK_ESCAPE, FALSE);
    EXPECT_EQ(RaceTick(), GAME_STATE_RACE);
    EXPECT_FALSE(gboPauseLocked);
    WinKeyEvent(DK_VK_ESCAPE, TRUE);
    ASSERT_EQ(RaceTick(), GAME_STATE_PAUSE) << "pressed again, it pauses";
    WinKeyEvent(DK_VK_ESCAPE, FALSE);

    // Shift+Q in the pause.
    EXPECT_EQ(PauseGame(), GAME_STATE_PAUSE);
    WinKeyEvent(kVkShift, TRUE);
    WinKeyEvent('Q', TRUE);
    EXPECT_EQ(PauseGame(), GAME_STATE_LEAVE_GAME);
    WinKeyEvent('Q', FALSE);
    WinKeyEvent(kVkShift, FALSE);
}

TEST_F(GameFlowTest, ThePauseResumesTheStateItCameFrom)
{
    struct Case
    {
        const char* pszName;
        bool boSchool;
        int nFrom;
    };
    const Case aCases[] = {
        {"the race", false, GAME_STATE_RACE},
        {"the school's state", true, GAME_STATE_SCHOOL},
        {"the school's run", true, GAME_STATE_RACE},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        TearDown();
        SetUp();
        gboRaceSchool = c.boSchool ? TRUE : FALSE;
        SetByte(GD_SCHOOL_SELECTION, 2 << 5);
        InitPlayerStart(0);
        gboFirstFrameDrawn = TRUE;
        DoPauseMode(0);
        GameHandler_SetStateForTests(c.nFrom);
        ASSERT_EQ(c.nFrom == GAME_STATE_SCHOOL ? GameState_School() : GameState_Race(),
                  GAME_STATE_PAUSE);
        EXPECT_EQ(PauseGame(), GAME_STATE_PAUSE);
        PauseMenu_Leave();
        EXPECT_EQ(PauseGame(), c.nFrom);
    }
}

// The second player's turn: once exchanged the second player's data sits in slot 0, twice
// every value is back.
TEST_F(GameFlowTest, SwappingThePlayersTwiceRestoresEveryValue)
{
    // Slot 1 gets its own values in every per-player record.
    auto Fill = [](int nSlot, uint8_t uSeed)
    {
        uint8_t* pBody = reinterpret_cast<uint8_t*>(&gaCarBody[nSlot]);
        for (size_t i = 0; i < sizeof(CarBody); ++i)
            pBody[i] = static_cast<uint8_t>(uSeed + i);
        uint8_t* pMech = reinterpret_cast<uint8_t*>(&gaCarMechanics[nSlot]);
        for (size_t i = 0; i < sizeof(CarMechanics); ++i)
            pMech[i] = static_cast<uint8_t>(uSeed * 3 + i);
        gaStartHold[nSlot] = uSeed;
        gaPlayerStartScale[nSlot] = uSeed * 7;
        gaPlayerFinishTime[nSlot] = uSeed * 11;
        for (int s = 0; s < SPLIT_TIMES; ++s)
            gaSplitTimeTable[nSlot][s] = uSeed * 13 + s;
        gaSplitsPassed[nSlot] = uSeed;
        gaCatsEyeHead[nSlot] = uSeed * 17;
        gaNearestCheckpoint[nSlot] = uSeed * 19;
        gaCarTrackSection[nSlot] = uSeed * 23;
        gaPlayerView[nSlot].nCameraType = uSeed;
    };
    struct Image
    {
        std::vector<uint8_t> bytes;
        int nPhase;
        BOOL boFinished, boHolding;
    };
    auto Take = [](int nSlot)
    {
        Image image;
        auto Add = [&](const void* p, size_t n)
        {
            const uint8_t* b = static_cast<const uint8_t*>(p);
            image.bytes.insert(image.bytes.end(), b, b + n);
        };
        Add(&gaCarBody[nSlot], sizeof(CarBody));
        Add(&gaCarMechanics[nSlot], sizeof(CarMechanics));
        Add(&gaStartHold[nSlot], sizeof gaStartHold[0]);
        Add(&gaPlayerStartScale[nSlot], sizeof gaPlayerStartScale[0]);
        Add(&gaPlayerFinishTime[nSlot], sizeof gaPlayerFinishTime[0]);
        Add(gaSplitTimeTable[nSlot], sizeof gaSplitTimeTable[0]);
        Add(&gaSplitsPassed[nSlot], sizeof gaSplitsPassed[0]);
        Add(&gaCatsEyeHead[nSlot], sizeof gaCatsEyeHead[0]);
        Add(&gaNearestCheckpoint[nSlot], sizeof gaNearestCheckpoint[0]);
        Add(&gaCarTrackSection[nSlot], sizeof gaCarTrackSection[0]);
        Add(&gaPlayerView[nSlot], sizeof gaPlayerView[0]);
        image.nPhase = GameFlow_GetStartPhaseForTests(nSlot);
        image.boFinished = HasPlayerFinished(nSlot);
        image.boHolding = StartSeq_IsHoldingCar(nSlot);
        return image;
    };
    Fill(0, 1);
    Fill(1, 101);
    // Player 0 waits at the start, player 1 has finished and is held.
    InitPlayerStart(0);
    GameHandler_SetFinishedForTests(1, TRUE);
    StartSeq_SetHoldingForTests(1, TRUE);
    const Image first = Take(0), second = Take(1);
    ASSERT_NE(first.bytes, second.bytes);

    SwapTwoPlayerAlternateCars();
    const Image now0 = Take(0), now1 = Take(1);
    EXPECT_EQ(now0.bytes, second.bytes);
    EXPECT_EQ(now1.bytes, first.bytes);
    EXPECT_EQ(now0.nPhase, second.nPhase);
    EXPECT_EQ(now0.boFinished, TRUE);
    EXPECT_EQ(now0.boHolding, TRUE);
    EXPECT_EQ(now1.nPhase, first.nPhase);

    SwapTwoPlayerAlternateCars();
    const Image back0 = Take(0), back1 = Take(1);
    EXPECT_EQ(back0.bytes, first.bytes);
    EXPECT_EQ(back1.bytes, second.bytes);
    EXPECT_EQ(back0.nPhase, first.nPhase);
    EXPECT_EQ(back1.boFinished, TRUE);
    EXPECT_EQ(back1.boHolding, TRUE);
    gaCarBody[0] = gaCarBody[1] = CarBody{};
    gaCarMechanics[0] = gaCarMechanics[1] = CarMechanics{};
}

// The finish is recorded, and the co-driver's comment played, only for the one player of a
// one-player race; the finished flag is set whatever.
// The race ends once the finish has been shown, or on a super special stage once its finish
// display has run out and raised the end-of-stage flag.
TEST_F(GameFlowTest, TheRaceEndsAfterTheFinishShownOrTheSuperSpecialFinishDisplay)
{
    struct Case
    {
        const char* pszName;
        BOOL boRaceFinished, boEndOfStage;
        int nNext;
    };
    const Case aCases[] = {
        {"racing", FALSE, FALSE, GAME_STATE_RACE},
        {"the finish shown", TRUE, FALSE, GAME_STATE_END_STAGE},
        {"the super special finish display run out", FALSE, TRUE, GAME_STATE_END_STAGE},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        gboFirstFrameDrawn = TRUE;
        gboRaceFinished = c.boRaceFinished;
        gboEndOfStage = c.boEndOfStage;
        EXPECT_EQ(RaceTick(), c.nNext);
    }
    gboRaceFinished = FALSE;
    gboEndOfStage = FALSE;
}

// The race ends on the tick the finished players' holds run out: the one player's, both players'
// on a shared screen, the player's now driving when they take turns; a network race waits for
// every other machine's finish too, and a super special stage for its own finish display.
TEST_F(GameFlowTest, TheRaceEndsOnTheTickTheFinishHoldsRunOut)
{
    struct Case
    {
        const char* pszName;
        int nGameType;
        BOOL boNetwork;
        BOOL aboFinished[2];
        int32_t anHold[2];
        BOOL boOtherFinished; // the one other machine's player of a network game
        int nNext;
    };
    const Case aCases[] = {
        {"one player, holding", 0, FALSE, {TRUE, FALSE}, {40, 100}, FALSE, GAME_STATE_RACE},
        {"one player, run out", 0, FALSE, {TRUE, FALSE}, {0, 100}, FALSE, GAME_STATE_END_STAGE},
        {"one player, still driving", 0, FALSE, {FALSE, FALSE}, {0, 100}, FALSE, GAME_STATE_RACE},
        {"two players, one driving", 1, FALSE, {TRUE, FALSE}, {0, 100}, FALSE, GAME_STATE_RACE},
        {"two players, the other holding", 3, FALSE, {TRUE, TRUE}, {0, 40}, FALSE, GAME_STATE_RACE},
        {"two players, both run out", 1, FALSE, {TRUE, TRUE}, {0, 0}, FALSE, GAME_STATE_END_STAGE},
        {"turns count one player", 2, FALSE, {TRUE, FALSE}, {0, 100}, FALSE, GAME_STATE_END_STAGE},
        {"network, the other racing", 0, TRUE, {TRUE, FALSE}, {0, 100}, FALSE, GAME_STATE_RACE},
        {"network, holding", 0, TRUE, {TRUE, FALSE}, {40, 100}, TRUE, GAME_STATE_RACE},
        {"network, still driving", 0, TRUE, {FALSE, FALSE}, {0, 100}, TRUE, GAME_STATE_RACE},
        {"network, all run out", 0, TRUE, {TRUE, FALSE}, {0, 100}, TRUE, GAME_STATE_END_STAGE},
    };
    uint8_t* pOther = &gaRaceGameData[GD_REMOTE_PLAYERS];
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        gnRaceGameType = c.nGameType;
        gboNetworkGame = c.boNetwork;
        pOther[PI_IN_GAME] = c.boNetwork ? 1 : 0;
        gaNetRemoteCar[0].boFinished = c.boOtherFinished;
        gboFirstFrameDrawn = TRUE;
        gboRaceFinished = FALSE;
        gboEndOfStage = FALSE;
        for (int p = 0; p < 2; ++p)
        {
            GameHandler_SetFinishedForTests(p, c.aboFinished[p]);
            gaStartHold[p] = c.anHold[p];
        }
        EXPECT_EQ(RaceTick(), c.nNext);
    }
    // The hold counts down on the ticks, and the race is over on the tick it reaches 0.
    gnRaceGameType = 0;
    gboNetworkGame = FALSE;
    pOther[PI_IN_GAME] = 0;
    gaNetRemoteCar[0].boFinished = FALSE;
    gboRaceFinished = FALSE;
    GameHandler_SetFinishedForTests(1, FALSE);
    gaStartHold[0] = 3;
    int nTicks = 1;
    for (; nTicks <= 10 && RaceTick() == GAME_STATE_RACE; ++nTicks)
        EXPECT_GT(gaStartHold[0], 0);
    EXPECT_EQ(nTicks, 3);
    EXPECT_EQ(gaStartHold[0], 0);
    gboRaceFinished = FALSE;
    for (int p = 0; p < 2; ++p)
    {
        GameHandler_SetFinishedForTests(p, FALSE);
        gaStartHold[p] = START_HOLD_TICKS;
    }
}

// On a super special stage the finish display runs 100 ticks from the player's finish: the
// stage, and both holds, end on the hundredth. A stage where no one has finished starts the count
// afresh.
TEST_F(GameFlowTest, ASuperSpecialStageEndsOnTheTickItsFinishDisplayRunsOut)
{
    SuperSpecial_SetForTests(TRUE);
    gboFirstFrameDrawn = TRUE;
    for (int nStage = 0; nStage < 2; ++nStage)
    {
        SCOPED_TRACE(nStage == 0 ? "the first stage" : "the next");
        GameHandler_SetFinishedForTests(0, FALSE);
        gboEndOfStage = FALSE;
        EXPECT_EQ(RaceTick(), GAME_STATE_RACE);
        GameHandler_SetFinishedForTests(0, TRUE);
        gaStartHold[0] = gaStartHold[1] = START_HOLD_TICKS;
        for (int n = 1; n < START_HOLD_TICKS; ++n)
            ASSERT_EQ(RaceTick(), GAME_STATE_RACE) << "tick " << n;
        EXPECT_EQ(RaceTick(), GAME_STATE_END_STAGE);
        EXPECT_TRUE(gboEndOfStage);
        EXPECT_EQ(gaStartHold[0], 0);
        EXPECT_EQ(gaStartHold[1], 0);
    }
    GameHandler_SetFinishedForTests(0, FALSE);
    gboEndOfStage = FALSE;
    SuperSpecial_SetForTests(FALSE);
}

TEST_F(GameFlowTest, OnPlayerFinishedRecordsOnlyTheOnePlayerRace)
{
    struct Case
    {
        const char* pszName;
        int nPlayer;
        bool boSchool, boDemo, boAlreadyFinished;
        int nGameType, nState;
        bool boRecorded;
    };
    const Case aCases[] = {
        {"one player racing", 0, false, false, false, 0, GAME_STATE_RACE, true},
        {"the school", 0, true, false, false, 0, GAME_STATE_RACE, false},
        {"the end stage", 0, false, false, false, 0, GAME_STATE_END_STAGE, false},
        {"finished already", 0, false, false, true, 0, GAME_STATE_RACE, false},
        {"the demo", 0, false, true, false, 0, GAME_STATE_RACE, false},
        {"two players", 0, false, false, false, 1, GAME_STATE_RACE, false},
        {"taking turns", 0, false, false, false, 2, GAME_STATE_RACE, false},
        {"player 1", 1, false, false, false, 0, GAME_STATE_RACE, false},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        TearDown();
        SetUp();
        gboRaceSchool = c.boSchool ? TRUE : FALSE;
        SetByte(GD_SESSION_FLAGS, c.boDemo ? 1 : 0);
        gnRaceGameType = c.nGameType;
        GameHandler_SetFinishedForTests(c.nPlayer, c.boAlreadyFinished ? TRUE : FALSE);
        GameHandler_SetStateForTests(c.nState);
        StageTimer_Start(0);
        for (int n = 0; n < 30; ++n)
            StageTimer_Advance(65536);
        gaPlayerFinishTime[0] = -1;
        EndStage_ResetForContinue();
        OnPlayerFinished(c.nPlayer);
        EXPECT_TRUE(HasPlayerFinished(c.nPlayer));
        // The one-player race's results are built at once, for the comment on them.
        EXPECT_EQ(EndStage_IsBegunForTests(), c.boRecorded ? TRUE : FALSE);
        EXPECT_EQ(gaPlayerFinishTime[0], c.boRecorded ? 3000 : -1);
    }
}

// In a two-player end stage the shown car changes after every 10 s of the end stage's clock
// while the other car still drives; once it has finished, the view stays.
TEST_F(GameFlowTest, TheTwoPlayerEndStageShowsTheOtherCarEveryTenSeconds)
{
    for (const BOOL bo50Hz : {FALSE, TRUE})
    {
        SCOPED_TRACE(bo50Hz ? "50" : "25");
        TearDown();
        SetUp();
        gnRaceGameType = 1;
        gNumberOfPlayers = 2;
        gnNumMechCars = 2;
        gbo50HzMode = bo50Hz;
        const int32_t xTick = 65536 / (bo50Hz ? 50 : 25);
        // The first tick whose time is past 0x9ffff.
        const int nSwitch = 0x9ffff / xTick + 1;
        std::vector<int> switches;
        int nShown = GameFlow_GetShownCarForTests();
        for (int n = 1; n <= 2 * nSwitch + 5; ++n)
        {
            GameState_EndStage();
            if (GameFlow_GetShownCarForTests() != nShown)
            {
                nShown = GameFlow_GetShownCarForTests();
                switches.push_back(n);
                EXPECT_EQ(gaPlayerView[0].nCameraType, 9);
            }
        }
        ASSERT_EQ(switches.size(), 2u);
        EXPECT_EQ(switches[0], nSwitch);
        EXPECT_EQ(switches[1], 2 * nSwitch);
        // The car not shown (car 1 now... or 0) has finished: no more switches.
        GameHandler_SetFinishedForTests(1 - nShown, TRUE);
        for (int n = 0; n < nSwitch + 5; ++n)
            GameState_EndStage();
        EXPECT_EQ(GameFlow_GetShownCarForTests(), nShown);
    }
}

// The language index of the game data (three bits) is checked before the five files are named.
TEST_F(GameFlowTest, TheLanguageIndexIsCheckedBeforeUse)
{
    for (int nLanguage = 5; nLanguage < 8; ++nLanguage)
    {
        SCOPED_TRACE(nLanguage);
        SetByte(GD_LANGUAGE, static_cast<uint8_t>(0x18 | nLanguage));
        TakeLog();
        EXPECT_FALSE(LoadLanguageText());
        const std::string log = TakeLog();
        EXPECT_NE(log.find("the language index is out of range"), std::string::npos) << log;
    }

    datakit::InstallSummary demo = InstallDemoCopy(env.Path("demo"));
    {
        SavedVariable registry("DEZOR_REGISTRY");
        setenv("DEZOR_REGISTRY", demo.registryFile.c_str(), 1);
        RegReload();
        DkResetDataPathsForTests();
        SetCDPathFromRegistry();
        const char* const aszStandIn[] = {"Game text 33", "Texte du jeu 33"};
        for (int nLanguage = 0; nLanguage <= 4; ++nLanguage)
        {
            SCOPED_TRACE(nLanguage);
            SetByte(GD_LANGUAGE, static_cast<uint8_t>(0x18 | nLanguage));
            EXPECT_TRUE(LoadLanguageText());
            if (nLanguage < 2)
            {
                EXPECT_STREQ(DkGetText(33), aszStandIn[nLanguage]);
            }
        }
        DkFreeLanguageText();
        DkResetDataPathsForTests();
    }
    RegReload();
}

// The hand-back to the front end writes each player's stage time for DEZOR_RESULTS, then each
// player's three places, each player's nine split times and the field's entrants (total, points
// by rally, wins).
TEST_F(GameFlowTest, TheResultsHookGetsEachPlayersTime)
{
    const std::string path = env.Path("results.txt");
    SavedVariable results("DEZOR_RESULTS");
    setenv("DEZOR_RESULTS", path.c_str(), 1);
    gNumberOfPlayers = 2;
    gaPlayerFinishTime[0] = 12345;
    gaPlayerFinishTime[1] = 6789;
    gnStagePlace[0] = 3;
    gnRallyPlace[0] = 4;
    gnPlayerPlace[0] = 5;
    gnStagePlace[1] = 16;
    gnRallyPlace[1] = gnPlayerPlace[1] = 0;
    EntrantRecord* pEntrant = GameData_GetEntrantForWrite(2);
    ASSERT_NE(pEntrant, nullptr);
    GameInfo_Put32(pEntrant->aTotal, 10000);
    pEntrant->aPoints[1] = 6; // six points in rally 1
    pEntrant->nWins = -1;     // wins that do not count
    gaSplitTimeTable[0][0] = 130;
    gaSplitTimeTable[0][8] = 12345;
    gaSplitTimeTable[1][7] = 6000;
    gboGoIntoGame = 1;
    gboFrontendActive = 0;
    GameHandler_ReturnToFrontend();
    EXPECT_EQ(gboGoIntoGame.load(), 0);
    EXPECT_EQ(gboFrontendActive.load(), 1);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string expected = "12345\n6789\nplaces 0 3 4 5\nplaces 1 16 0 0\n"
                           "splits 0 130 0 0 0 0 0 0 0 12345\nsplits 1 0 0 0 0 0 0 0 6000 0\n";
    for (int e = 0; e < 16; ++e)
        expected += e == 2 ? "entrant 2 10000 0 6 0 0 0 0 0 0 -1\n"
                           : "entrant " + std::to_string(e) + " 0 0 0 0 0 0 0 0 0 0\n";
    EXPECT_EQ(text, expected);
    *GameData_GetEntrantForWrite(2) = EntrantRecord{};
}

// The way the end-of-stage screens are left decides what follows the stage: continue steps onto
// the next stage (its service first), with the podium flag the stage stays for the podium
// (welcome first), a restart runs the same stage again from its service (in a network game, where
// it ends a rally, it ends the game with the stage counters back at the rally's first stage), and
// a quit or a game lost at the screens goes back to the front end.
TEST_F(GameFlowTest, TheWayTheEndScreensAreLeftDecidesWhatFollows)
{
    struct Case
    {
        const char* pszName;
        void (*pfnLeave)(void);
        bool boPodium, boLost, boNetwork;
        int nState;
        uint8_t uSelection, uCounters;
    };
    const Case aCases[] = {
        {"continue", EndStage_ResetForContinue, false, false, false, GAME_STATE_SETUP_REPAIR, 0x20,
         2},
        {"continue to the podium", EndStage_ResetForContinue, true, false, false,
         GAME_STATE_WELCOME, 0x10, 1},
        {"restart", EndStage_ResetForRestart, false, false, false, GAME_STATE_SETUP_REPAIR, 0x10,
         1},
        {"restart with the podium to come", EndStage_ResetForRestart, true, false, false,
         GAME_STATE_SETUP_REPAIR, 0x10, 1},
        {"restart of a single stage", RestartStage, false, false, false, GAME_STATE_SETUP_REPAIR,
         0x10, 1},
        {"a network rally's end", EndStage_ResetForRestart, false, false, true, GAME_STATE_OVER,
         0x00, 0},
        {"quit", EndStageQuit, true, false, false, GAME_STATE_OVER, 0x10, 1},
        {"out of the game, then continue", EndStage_ResetForContinue, false, true, false,
         GAME_STATE_OVER, 0x10, 1},
    };
    SavedVariable results("DEZOR_RESULTS");
    unsetenv("DEZOR_RESULTS");
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        AfreshOnTheSecondOfSixStages();
        gboGoIntoGame = 1;
        gboFrontendActive = 0;
        EndStage_Begin();
        ASSERT_TRUE(gboGameRunning.load());
        gboGoToPodium = c.boPodium ? TRUE : FALSE;
        if (c.boLost)
            gboGameRunning = FALSE;
        gboNetworkGame = c.boNetwork ? TRUE : FALSE;
        c.pfnLeave();
        EXPECT_EQ(EndStage_IsActive(), 0);
        // The fade out that state 8 starts as the screens end, run out.
        GameFade_Out(2);
        while (!GameFade_IsDone())
            GameFade_Step();
        EXPECT_EQ(GameState_LeaveGame(), c.nState);
        EXPECT_EQ(gaRaceGameData[GD_STAGE_SELECTION], c.uSelection);
        EXPECT_EQ(gaRaceGameData[GD_STAGE_COUNTERS] & 0x3F, c.uCounters);
        EXPECT_EQ(gboFrontendActive.load(), c.nState == GAME_STATE_OVER ? 1 : 0);
        EXPECT_EQ(gboGoIntoGame.load(), c.nState == GAME_STATE_OVER ? 0 : 1);
        if (c.nState == GAME_STATE_SETUP_REPAIR && c.pfnLeave != EndStage_ResetForContinue)
        {
            EXPECT_FALSE(gboGoToPodium) << "the stage itself, not the podium";
        }
        gboNetworkGame = FALSE;
    }
    gboGameRunning = FALSE;
    gboGoIntoGame = 0;
    gboFrontendActive = 0;
    EndStage_ResetForTests();
}

// A restart runs the stage with the progress it began with: what its run wrote into the field
// (a stage time, a rally's points and wins) and into each player's car (set-up, repairs, damage)
// is put back; a stage run to its end and continued keeps them. The pause's restart and the end
// screens' lead to the same stage; in an alternating game the first player drives first again.
TEST_F(GameFlowTest, ARestartPutsBackTheProgressTheStageBeganWith)
{
    struct Case
    {
        const char* pszName;
        bool boPause, boRestart, boSecondTurn;
    };
    const Case aCases[] = {
        {"the end screens' restart", false, true, false},
        {"the pause's restart", true, true, false},
        {"the pause's restart in the second player's turn", true, true, true},
        {"continue keeps the stage's run", false, false, false},
    };
    SavedVariable results("DEZOR_RESULTS");
    unsetenv("DEZOR_RESULTS");
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        AfreshOnTheSecondOfSixStages();
        // The progress of the stages before: entrant 3's total and points, player 1's damage.
        EntrantRecord* pEntrant = GameData_GetEntrantForWrite(3);
        ASSERT_NE(pEntrant, nullptr);
        GameInfo_Put32(pEntrant->aTotal, 5000);
        pEntrant->aPoints[0] = 6;
        uint8_t* pInfo = GameData_GetPlayerInfoForWrite(0);
        ASSERT_NE(pInfo, nullptr);
        pInfo[PI_DAMAGE + 4] = 20;
        gboGameRunning = TRUE;
        gboGoIntoGame = 1;
        gboFrontendActive = 0;
        InitStage();
        if (c.boSecondTurn)
        {
            gnRaceGameType = 2;
            gboSecondPlayerTurn = TRUE;
            gnCurrentPlayer = 1;
            InitStage();
        }
        // The stage's run: its time added to the field, a rally's points, more damage.
        GameInfo_Put32(pEntrant->aTotal, 11000);
        pEntrant->aPoints[0] = 10;
        pEntrant->nWins = 1;
        pInfo[PI_DAMAGE + 4] = 55;
        pInfo[PI_SETUP_PAIRS + 1] = 0x42;
        if (c.boPause)
            gboStageRestart = TRUE;
        else
        {
            EndStage_Begin();
            if (c.boRestart)
                EndStage_ResetForRestart();
            else
                EndStage_ResetForContinue();
        }
        // What the results made of the run, kept by a continue.
        const uint32_t uRunTotal = GameInfo_Get32(pEntrant->aTotal);
        const int nRunWins = pEntrant->nWins;
        GameFade_Out(2);
        while (!GameFade_IsDone())
            GameFade_Step();
        EXPECT_EQ(GameState_LeaveGame(), GAME_STATE_SETUP_REPAIR);
        EXPECT_EQ(gaRaceGameData[GD_STAGE_SELECTION], c.boRestart ? 0x10 : 0x20);
        EXPECT_EQ(GameInfo_Get32(pEntrant->aTotal), c.boRestart ? 5000u : uRunTotal);
        EXPECT_EQ(pEntrant->aPoints[0], c.boRestart ? 6 : 10);
        EXPECT_EQ(pEntrant->nWins, c.boRestart ? 0 : nRunWins);
        EXPECT_EQ(pInfo[PI_DAMAGE + 4], c.boRestart ? 20 : 55);
        EXPECT_EQ(pInfo[PI_SETUP_PAIRS + 1], c.boRestart ? 0 : 0x42);
        EXPECT_FALSE(gboSecondPlayerTurn.load());
        EXPECT_EQ(gnCurrentPlayer, 0);
        EXPECT_EQ(gboFrontendActive.load(), 0) << "the game goes on";
        *pEntrant = EntrantRecord{};
        pInfo[PI_DAMAGE + 4] = pInfo[PI_SETUP_PAIRS + 1] = 0;
        gnRaceGameType = 0;
    }
    gboGameRunning = FALSE;
    gboGoIntoGame = 0;
    gboFrontendActive = 0;
    EndStage_ResetForTests();
}

// A network game goes on only with its host's settings: Shift+Q in the pause leaves it for the
// front end rather than stepping onto the next stage alone, and a session lost (the host gone)
// leaves it from the race, the pause and the end screens alike, where the machine would wait for
// ever; the menus then say so. The host's word that it ended the game leaves it as a quit does,
// from the race and the pause as from the screens: a guest that finishes after it never begins
// screens that would wait for the host, and the session that goes with the host is no loss.
TEST_F(GameFlowTest, ANetworkGameLeftByShiftQOrALostSessionGoesBackToTheFrontEnd)
{
    enum How
    {
        kShiftQ,
        kSessionLost,
        kHostEnded,
        kHostEndedThenLost,
    };
    struct Case
    {
        const char* pszName;
        int nState;
        How how;
    };
    const Case aCases[] = {
        {"Shift+Q in the pause", GAME_STATE_PAUSE, kShiftQ},
        {"the session lost in the race", GAME_STATE_RACE, kSessionLost},
        {"the session lost in the pause", GAME_STATE_PAUSE, kSessionLost},
        {"the session lost at the end screens", GAME_STATE_END_STAGE, kSessionLost},
        {"the host's end in the race", GAME_STATE_RACE, kHostEnded},
        {"the host's end in the pause", GAME_STATE_PAUSE, kHostEnded},
        {"the host's end before this machine's screens", GAME_STATE_END_STAGE, kHostEnded},
        {"the host's end, then its session gone", GAME_STATE_RACE, kHostEndedThenLost},
    };
    SavedVariable results("DEZOR_RESULTS");
    unsetenv("DEZOR_RESULTS");
    const uint8_t aSessionLost[4] = {static_cast<uint8_t>(NETSYS_SESSION_LOST), 0, 0, 0};
    uint8_t aHostEnded[NETMSG_SIZE_EMPTY];
    ASSERT_EQ(NetMsg_WriteEmpty(NETMSG_LEAVE_GAME, aHostEnded), sizeof aHostEnded);
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        AfreshOnTheSecondOfSixStages();
        ASSERT_EQ(InitGame(), GAME_STATE_SETUP_REPAIR);
        gboNetworkGame = TRUE;
        gboGoIntoGame = 1;
        gboFrontendActive = 0;
        gboGameRunning = TRUE;
        gboFirstFrameDrawn = TRUE;
        GameHandler_SetStateForTests(c.nState);
        if (c.how == kShiftQ)
        {
            WinKeyEvent(kVkShift, TRUE);
            WinKeyEvent('Q', TRUE);
        }
        if (c.how == kHostEnded || c.how == kHostEndedThenLost)
            NetPlay_HandleMessage(aHostEnded, sizeof aHostEnded, 1);
        if (c.how == kSessionLost || c.how == kHostEndedThenLost)
            NetPlay_HandleSystemMessage(aSessionLost, sizeof aSessionLost);
        const int nNext = c.nState == GAME_STATE_RACE    ? GameState_Race()
                          : c.nState == GAME_STATE_PAUSE ? PauseGame()
                                                         : GameState_EndStage();
        WinKeyEvent('Q', FALSE);
        WinKeyEvent(kVkShift, FALSE);
        EXPECT_EQ(nNext, GAME_STATE_LEAVE_GAME);
        EXPECT_FALSE(EndStage_IsBegunForTests()) << "no screens to wait on";
        while (!GameFade_IsDone())
            GameFade_Step();
        EXPECT_EQ(GameState_LeaveGame(), GAME_STATE_OVER) << "no stage alone";
        EXPECT_EQ(gaRaceGameData[GD_STAGE_SELECTION], 0x10);
        EXPECT_EQ(gboFrontendActive.load(), 1);
        EXPECT_EQ(GameFlow_WasNetworkGameLost(), c.how == kSessionLost ? TRUE : FALSE);
        gboNetworkGame = FALSE;
        NetPlay_ResetForTests();
    }
    gboGameRunning = FALSE;
    gboGoIntoGame = 0;
    gboFrontendActive = 0;
    EndStage_ResetForTests();
}

// The step onto the next stage waits while the stage's display is up: its frames, drawing the
// way out on the main thread, read the stage's selection that the step changes. So do a network
// rally's end, which starts the next rally from its first stage, and the next stage's bytes a
// network host chose, kept until then: the frames read the game type and selection they change.
// The frame that tears the display down (and the timer with it) lets the next tick go on, which
// writes them before it steps.
TEST_F(GameFlowTest, TheStepOntoTheNextStageWaitsForTheStagesDisplayToGo)
{
    struct Case
    {
        const char* pszName;
        bool boNetwork, boRallyOver;
        int nKept; // the next stage's selection kept, or -1
        int nNext;
        uint8_t uSelection; // after the display has gone
    };
    const Case aCases[] = {
        {"the step onto the stage after", false, false, -1, GAME_STATE_SETUP_REPAIR, 0x20},
        // Stage 15 of rally 2 kept: the step wraps onto the rally's first stage, which the
        // rally's welcome opens.
        {"a network stage with the host's next rally kept", true, false, 0xF2, GAME_STATE_WELCOME,
         0x02},
        {"a network rally's end", true, true, -1, GAME_STATE_OVER, 0x00},
        {"a network rally's end with the host's next rally kept", true, true, 0xF3, GAME_STATE_OVER,
         0x03},
    };
    SavedVariable results("DEZOR_RESULTS");
    unsetenv("DEZOR_RESULTS");
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        AfreshOnTheSecondOfSixStages();
        gboGoIntoGame = 1;
        gboFrontendActive = 0;
        gboNetworkGame = c.boNetwork ? TRUE : FALSE;
        EndStage_Begin();
        if (c.nKept >= 0)
            GameData_SetNextStageByte(GD_STAGE_SELECTION, static_cast<uint8_t>(c.nKept));
        if (c.boRallyOver)
            EndStage_ResetForRestart();
        else
            EndStage_ResetForContinue();
        GameFade_Out(2);
        while (!GameFade_IsDone())
            GameFade_Step();
        // Any surfaces stand for the display still up: only whether there are is looked at.
        DK_SURFACE& primary = d2d->PrimarySurface;
        DK_SURFACE& back = d2d->BackSurface;
        IDirectDrawSurface* const apWas[2] = {primary.lpSurface, back.lpSurface};
        primary.lpSurface = back.lpSurface = reinterpret_cast<IDirectDrawSurface*>(&gaRaceGameData);
        for (int n = 0; n < 2; ++n)
            EXPECT_EQ(GameState_LeaveGame(), GAME_STATE_LEAVE_GAME);
        EXPECT_EQ(gaRaceGameData[GD_STAGE_SELECTION], 0x10);
        primary.lpSurface = apWas[0];
        back.lpSurface = apWas[1];
        EXPECT_EQ(GameState_LeaveGame(), c.nNext);
        EXPECT_EQ(gaRaceGameData[GD_STAGE_SELECTION], c.uSelection);
        EXPECT_FALSE(GameData_HasNextStage());
        EXPECT_NE(TakeLog().find("Leaving game, not ready to go onto next state though"),
                  std::string::npos);
        gboNetworkGame = FALSE;
        gboStageRestart = FALSE;
        gboGameRunning = FALSE;
        gboGoIntoGame = 0;
        gboFrontendActive = 0;
        EndStage_ResetForTests();
    }
}

// A stage whose set-up failed leaves the game at the next tick, whatever the pause or a turn
// would have done: back to the front end with nothing stored (no results, the stage selection
// and counters as they were), the player's message kept until the next game starts.
TEST_F(GameFlowTest, AnAbandonedStageGoesBackToTheFrontEndStoringNothing)
{
    struct Case
    {
        const char* pszName;
        uint8_t uGameType; // 0 a championship, which would otherwise step onto the next stage
    };
    const Case aCases[] = {
        {"a championship stage", 0},
        {"a single stage", 3},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        TearDown();
        SetUp();
        const std::string path = env.Path("results.txt");
        std::remove(path.c_str());
        SavedVariable results("DEZOR_RESULTS");
        setenv("DEZOR_RESULTS", path.c_str(), 1);
        SetByte(GD_GAME_TYPE, c.uGameType);
        SetByte(GD_STAGE_SELECTION, 0x10);
        SetByte(GD_STAGE_COUNTERS, 1);
        gboGameRunning = TRUE;
        gboGoIntoGame = 1;
        gboFrontendActive = 0;
        GameHandler_SetInitialised(TRUE);
        GameHandler_SetStateForTests(GAME_STATE_INIT_STAGE);
        gnGameState = GAME_STATE_RACE;

        GameFlow_SetStageFailure("NZ1.c3d cannot be read.");
        GameFlow_SetStageFailure("a later failure is not the one told");
        GameFlow_AbandonStage();
        EXPECT_EQ(gnGameState.load(), GAME_STATE_LEAVE_GAME);
        EXPECT_TRUE(GameFlow_IsStageAbandoned());

        EXPECT_EQ(GameState_LeaveGame(), GAME_STATE_OVER);
        EXPECT_EQ(gboGoIntoGame.load(), 0);
        EXPECT_EQ(gboFrontendActive.load(), 1);
        EXPECT_FALSE(GameHandler_IsInitialised());
        EXPECT_TRUE(gboGameOver);
        EXPECT_FALSE(std::ifstream(path).good()) << "no results of a stage that never ran";
        EXPECT_EQ(gaRaceGameData[GD_STAGE_SELECTION], 0x10);
        EXPECT_EQ(gaRaceGameData[GD_STAGE_COUNTERS], 1);
        EXPECT_STREQ(GameFlow_GetStageFailure(), "NZ1.c3d cannot be read.");

        // The next game starts afresh.
        InitGame();
        EXPECT_STREQ(GameFlow_GetStageFailure(), "");
        EXPECT_FALSE(GameFlow_IsStageAbandoned());
    }
    gboGameRunning = FALSE;
    gboGoIntoGame = 0;
    gboFrontendActive = 0;
}

} // namespace
