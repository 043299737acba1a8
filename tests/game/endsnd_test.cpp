// The spoken comment at a one-player stage's end, on a mixer that renders only when asked and
// the data kit's samples: the sixteen samples and their channel, the speech folder by language
// and helium bits, which comment speaks of which place with which samples under a seeded
// generator, and the games that get none.
#include "game/hud/endsnd.h"

#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/common/dk_rand.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/soundvol.h"
#include "game/effects/codriver.h"
#include "game/hud/results.h"
#include "game/race/gameflow.h"
#include "game/race/netplay.h"
#include "game/vehicle/gencoll.h"
#include "platform/qmix/qmix.h"
#include "tests/game/race_fixture.h"
#include "tools/datakit/install.h"

namespace
{

constexpr int kModeChampionship = 0;
constexpr int kModeRally = 1;
constexpr int kModeSingleStage = 2;
constexpr unsigned kSeed = 59;
// Stage endings run in a row for each case.
constexpr int kEndings = 200;

class EndSndTest : public RaceTest
{
protected:
    void SetUp() override
    {
        RaceTest::SetUp();
        gNumberOfPlayers = 1;
        gboNetworkGame = FALSE;
        gboCarsCollided = FALSE;
        SetPlaces(0, 0, 0);
        SoundMix_SetEffectsPercent(100);
        datakit::InstallSummary summary;
        summary.root = env.Root();
        datakit::WriteEndStageSpeech(summary, env.Path("disc/game"));
        DkSetCDPath(env.Path("disc/game").c_str());
        QmixUseLoopbackForTests(TRUE);
        output = CaptureOutput([] { DkInitQSound(); });
        ASSERT_TRUE(DkIsQSoundInitialised()) << output;
    }
    void TearDown() override
    {
        CaptureOutput([] { DkCallAllDestructors(); });
        QmixUseLoopbackForTests(FALSE);
        DkResetDataPathsForTests();
        SoundMix_SetEffectsPercent(0);
        gboNetworkGame = FALSE;
        gboCarsCollided = FALSE;
        SetPlaces(0, 0, 0);
        RaceTest::TearDown();
    }

    void Load()
    {
        output += CaptureOutput([] { EndSnd_Load(); });
        ASSERT_EQ(CountReports(output), 0) << output;
        ASSERT_TRUE(EndSnd_IsInitialisedForTests());
    }
    static void SetPlaces(int32_t nStage, int32_t nRally, int32_t nChampionship)
    {
        gnStagePlace[0] = nStage;
        gnRallyPlace[0] = nRally;
        gnPlayerPlace[0] = nChampionship;
    }
    // The game mode and bits 5-7 of the game type, the difficulty, and the stage index (0-based)
    // of a rally of nStages stages.
    static void SetGame(int nMode, int nDifficulty, int nStage, int nStages, uint8_t uTypeBits = 0)
    {
        GameData_SetByte(GD_GAME_TYPE, static_cast<uint8_t>(nMode | uTypeBits));
        GameData_SetByte(GD_LANGUAGE, static_cast<uint8_t>(nDifficulty << 3));
        GameData_SetByte(GD_STAGE_SELECTION, static_cast<uint8_t>(nStage << 4));
        GameData_SetByte(GD_COUNTRY_STAGES, static_cast<uint8_t>(nStages));
    }
    static void SetOption(GameOption option)
    {
        GameData_SetByte(option.nByte,
                         static_cast<uint8_t>(GameData_GetByte(option.nByte) | (1 << option.nBit)));
    }

    // What kEndings stage endings in a row said, from the seeded generator: the samples heard
    // (numbered 0-15) and how many endings spoke.
    struct Heard
    {
        std::set<int> samples;
        int nSpoken = 0;
    };
    template <typename Call> Heard RunEndings(Call call)
    {
        Heard heard;
        const int nChannel = EndSnd_GetChannelForTests();
        DkSRand(kSeed);
        for (int i = 0; i < kEndings; ++i)
        {
            DkStopQChannel(nChannel);
            output += CaptureOutput(call);
            if (!DkIsQChannelPlaying(nChannel))
                continue;
            ++heard.nSpoken;
            heard.samples.insert(DkGetQChannelSampleId(nChannel) - EndSnd_GetFirstSampleForTests());
        }
        return heard;
    }

    std::string output;
};

std::string EndStageFile(const std::string& root, const char* pszFolder, int k)
{
    return root + pszFolder + "endstage\\" + std::to_string(k + 1) + ".WAV";
}

// The sixteen samples follow the waves loaded before them, in file order, and the channel is
// the next one, at the comment volume scaled by the effects percentage; a comment sets that
// volume again before it plays.
TEST_F(EndSndTest, TheSamplesAndChannelAreTheNextFree)
{
    DkOpenQChannel(DkGetNumQChannels());
    DkLoadQSample(EndStageFile(DkGetCDPath(), gaSpeechFolders[0], 0).c_str(), 11025, 16, 0);
    const int nWaves = DkGetNumQSamples();
    const int nChannels = DkGetNumQChannels();
    SoundMix_SetEffectsPercent(60);
    Load();
    EXPECT_EQ(EndSnd_GetFirstSampleForTests(), nWaves);
    EXPECT_EQ(EndSnd_GetChannelForTests(), nChannels);
    ASSERT_EQ(DkGetNumQSamples(), nWaves + ENDSND_SAMPLES);
    EXPECT_EQ(DkGetNumQChannels(), nChannels + 1);
    for (int k = 0; k < ENDSND_SAMPLES; ++k)
    {
        EXPECT_EQ(std::string(gaQWaves[nWaves + k].name),
                  EndStageFile(DkGetCDPath(), "sounds\\speech\\english\\", k));
        EXPECT_NE(gaQWaves[nWaves + k].handle, nullptr) << k;
    }
    EXPECT_EQ(DkGetQChannelVolume(nChannels), 19200);

    DkSetQChannelVolume(nChannels, 0);
    SetGame(kModeRally, 1, 5, 6);
    SetPlaces(9, 1, 9);
    EndSnd_PlayEndOfStageComment();
    EXPECT_TRUE(DkIsQChannelPlaying(nChannels));
    EXPECT_EQ(DkGetQChannelVolume(nChannels), 19200);
}

// The module registers its teardown under its name. A second set-up without a teardown
// between is reported, and its second registration is the registry's to refuse (reported too,
// the one entry kept). The teardown clears the flag and leaves the samples to the mixer; a
// set-up after it starts afresh.
TEST_F(EndSndTest, ASecondInitIsReportedAndTheTeardownClearsTheFlag)
{
    const int nBefore = gnNumDestructors;
    Load();
    ASSERT_EQ(gnNumDestructors, nBefore + 1);
    EXPECT_STREQ(gaDestructors[nBefore].szName, "EndSnd_Destroy");
    EXPECT_EQ(gaDestructors[nBefore].pfnCallback, &EndSnd_Destroy);

    output = CaptureOutput([] { EndSnd_Init(); });
    EXPECT_TRUE(Reported(output, "EndSnd_Init() : Already initialised")) << output;
    EXPECT_TRUE(
        Reported(output, "Error : Destructor function (EndSnd_Destroy) has been previously added!"))
        << output;
    EXPECT_EQ(CountReports(output), 2);
    EXPECT_EQ(gnNumDestructors, nBefore + 1);
    EXPECT_TRUE(EndSnd_IsInitialisedForTests());

    const int nWaves = DkGetNumQSamples();
    EXPECT_TRUE(EndSnd_Destroy());
    EXPECT_FALSE(EndSnd_IsInitialisedForTests());
    EXPECT_EQ(DkGetNumQSamples(), nWaves);

    CaptureOutput([] { DkCallAllDestructors(); });
    output = CaptureOutput([] { EndSnd_Init(); });
    EXPECT_EQ(CountReports(output), 0) << output;
    EXPECT_TRUE(EndSnd_IsInitialisedForTests());
    EXPECT_TRUE(DkIsDestructorAdded(EndSnd_Destroy));
}

// The folder of the record's language, or the helium voice's when either helium bit is set,
// whatever the language; a language number the five folders do not cover reads English.
TEST_F(EndSndTest, TheSpeechFolderByLanguageAndHeliumBits)
{
    const char* const apszLanguage[8] = {"english", "french",  "german",  "spanish",
                                         "italian", "english", "english", "english"};
    for (int nLanguage = 0; nLanguage < 8; ++nLanguage)
        for (int nHelium = 0; nHelium < 3; ++nHelium)
        {
            SCOPED_TRACE(testing::Message() << "language " << nLanguage << " helium " << nHelium);
            gaRaceGameData.fill(0);
            GameData_SetByte(GD_LANGUAGE, static_cast<uint8_t>(nLanguage | 0x18));
            if (nHelium == 1)
                SetOption(OPTION_HELIUM_VOICE_A);
            if (nHelium == 2)
                SetOption(OPTION_HELIUM_VOICE_B);
            const std::string expected = std::string("sounds\\speech\\") +
                                         (nHelium != 0 ? "helium" : apszLanguage[nLanguage]) + "\\";
            EXPECT_EQ(std::string(CoDriver_GetSpeechFolder()), expected);
        }
}

// With a helium bit set in French the comment heard is the helium folder's file.
TEST_F(EndSndTest, AHeliumCommentPlaysTheHeliumFile)
{
    GameData_SetByte(GD_LANGUAGE, 1);
    SetOption(OPTION_HELIUM_VOICE_B);
    Load();
    SetPlaces(0, 0, 1);
    SetGame(kModeChampionship, 1, 5, 6);
    EndSnd_PlayEndOfStageComment();
    const int nChannel = EndSnd_GetChannelForTests();
    ASSERT_TRUE(DkIsQChannelPlaying(nChannel));
    const int k = DkGetQChannelSampleId(nChannel) - EndSnd_GetFirstSampleForTests();
    EXPECT_EQ(std::string(DkGetQChannelSampleName(nChannel)),
              EndStageFile(DkGetCDPath(), "sounds\\speech\\helium\\", k));
}

// Which comment a stage's end gets, by the game mode, whether the stage ends the rally, the
// difficulty and the place it speaks of, over a run of endings: the samples of the place's
// group, every one of them; the rally and championship comments always, the stage comment
// about once in five. A place outside 1-16 (1-8 at difficulty 0) gets none. Each case gives the
// other two places groups of their own, so that a comment reading the wrong place shows.
TEST_F(EndSndTest, TheCommentAndItsSamplesByModeStageAndPlace)
{
    struct Case
    {
        const char* pszWhat;
        int nMode, nDifficulty, nStage, nStages;
        int32_t nStagePlace, nRallyPlace, nChampionshipPlace;
        std::set<int> samples; // empty: none
        bool boAlways;
    };
    const Case aCases[] = {
        {"single stage, first", kModeSingleStage, 1, 0, 6, 2, 5, 9, {0, 1, 9, 10}, false},
        {"single stage, 4th", kModeSingleStage, 2, 5, 6, 4, 1, 12, {2, 3, 4, 8}, false},
        {"rally, 16th on a stage", kModeRally, 1, 3, 6, 16, 1, 4, {5, 6, 7}, false},
        {"rally, 17th on a stage", kModeRally, 1, 3, 6, 17, 1, 4, {}, false},
        {"rally, unplaced on a stage", kModeRally, 1, 3, 6, 0, 1, 4, {}, false},
        {"rally over, 1st", kModeRally, 1, 5, 6, 9, 1, 5, {11, 14, 10, 9}, true},
        {"rally over, 6th", kModeRally, 2, 6, 6, 1, 6, 12, {2, 3, 4}, true},
        {"rally over, 7th", kModeRally, 1, 5, 6, 1, 7, 2, {12, 13, 15}, true},
        {"rally over, 16th", kModeRally, 1, 5, 6, 1, 16, 2, {12, 13, 15}, true},
        {"rally over, 17th", kModeRally, 1, 5, 6, 1, 17, 2, {}, false},
        {"championship rally over, 3rd", kModeChampionship, 1, 6, 7, 12, 5, 3, {14, 10, 9}, true},
        {"championship rally over, 4th",
         kModeChampionship,
         1,
         6,
         7,
         1,
         12,
         4,
         {2, 3, 4, 15, 1},
         true},
        {"championship rally over, 11th", kModeChampionship, 2, 5, 6, 1, 5, 11, {12, 13, 7}, true},
        {"championship, a stage before the end",
         kModeChampionship,
         1,
         4,
         6,
         5,
         1,
         1,
         {2, 3, 4, 8},
         false},
        // At difficulty 0 the rally ends at its third stage, and eight places count.
        {"easy rally over, 8th", kModeRally, 0, 2, 6, 1, 8, 1, {12, 13, 15}, true},
        {"easy rally over, 9th", kModeRally, 0, 2, 6, 1, 9, 1, {}, false},
        {"easy championship over, 2nd", kModeChampionship, 0, 3, 6, 9, 9, 2, {14, 10, 9}, true},
        {"easy championship, second stage", kModeChampionship, 0, 1, 6, 8, 2, 2, {5, 6, 7}, false},
        {"easy championship, second stage, 9th", kModeChampionship, 0, 1, 6, 9, 2, 2, {}, false},
    };
    Load();
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszWhat);
        SetGame(c.nMode, c.nDifficulty, c.nStage, c.nStages);
        SetPlaces(c.nStagePlace, c.nRallyPlace, c.nChampionshipPlace);
        const Heard heard = RunEndings([] { EndSnd_PlayEndOfStageComment(); });
        EXPECT_EQ(heard.samples, c.samples);
        if (c.samples.empty())
            EXPECT_EQ(heard.nSpoken, 0);
        else if (c.boAlways)
            EXPECT_EQ(heard.nSpoken, kEndings);
        else
        {
            EXPECT_GE(heard.nSpoken, kEndings / 5 - 15);
            EXPECT_LE(heard.nSpoken, kEndings / 5 + 15);
        }
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

// The games that get no comment at their stages' end, on a rally's last stage won (which
// otherwise always speaks): network play (where no comment of the three plays even when asked
// for), the rally school, the attract run, split-screen and alternating games, a stage where
// the two cars touched, and a bonus rally.
TEST_F(EndSndTest, TheGamesWithoutAComment)
{
    struct Case
    {
        const char* pszWhat;
        void (*pfnSet)();
    };
    const Case aCases[] = {
        {"network game", [] { gboNetworkGame = TRUE; }},
        {"rally school", [] { gboRaceSchool = TRUE; }},
        {"attract run", [] { GameData_SetByte(GD_SESSION_FLAGS, 1); }},
        {"split screen", [] { gnRaceGameType = 1; }},
        {"split screen with collisions", [] { gnRaceGameType = 3; }},
        {"alternating", [] { gnRaceGameType = 2; }},
        {"two players", [] { gNumberOfPlayers = 2; }},
        {"cars touched", [] { gboCarsCollided = TRUE; }},
        {"bonus rally", [] { GameData_SetByte(GD_GAME_TYPE, kModeRally | 0x20); }},
    };
    Load();
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszWhat);
        SetGame(kModeRally, 1, 5, 6);
        SetPlaces(1, 1, 1);
        c.pfnSet();
        EXPECT_EQ(RunEndings([] { EndSnd_PlayEndOfStageComment(); }).nSpoken, 0);
        gboNetworkGame = FALSE;
        gboRaceSchool = FALSE;
        gnRaceGameType = 0;
        gNumberOfPlayers = 1;
        gboCarsCollided = FALSE;
        GameData_SetByte(GD_SESSION_FLAGS, 0);
    }
    gboNetworkGame = TRUE;
    for (void (*pfnPlay)() :
         {&EndSnd_PlayStageComment, &EndSnd_PlayRallyComment, &EndSnd_PlayFinalComment})
        EXPECT_EQ(RunEndings(pfnPlay).nSpoken, 0);
    gboNetworkGame = FALSE;
    EXPECT_EQ(RunEndings([] { EndSnd_PlayRallyComment(); }).nSpoken, kEndings);
    EXPECT_EQ(CountReports(output), 0) << output;
}

// Before the samples are loaded a comment asked for plays nothing and asks the mixer for no
// wave it lacks.
TEST_F(EndSndTest, NothingIsHeardBeforeTheSamplesAreLoaded)
{
    ASSERT_FALSE(EndSnd_IsInitialisedForTests());
    DkOpenQChannel(DkGetNumQChannels());
    SetGame(kModeRally, 1, 5, 6);
    SetPlaces(1, 1, 1);
    output = CaptureOutput(
        []
        {
            EndSnd_PlayEndOfStageComment();
            EndSnd_PlayRallyComment();
        });
    EXPECT_EQ(CountReports(output), 0) << output;
    EXPECT_FALSE(DkIsQChannelPlaying(0));
}

} // namespace
