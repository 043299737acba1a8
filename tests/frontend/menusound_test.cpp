// The menus' sounds and music on the demo installation, read back from the mixer: which sample
// each menu event starts on which of the menus' channels, at what volume, what each sound
// stops, and the music's stream, fade and volume.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pc/sound/dk_qsnd.h"
#include "frontend/menusound.h"
#include "tests/frontend/frontend_fixture.h"
#include "tools/datakit/config_writer.h"
#include "tools/datakit/frontend_sounds.h"

namespace
{

constexpr int kNothing = -1;
constexpr int kLoopForEver = -1;
constexpr const char* kMusicTail = "\\new_fe\\sounds\\music\\frontend.wav";

class MenuSoundTest : public FrontendTest
{
protected:
    void WriteConfig(const std::string& entries) const
    {
        datakit::WriteConfigFile(env.Path("c/Dezor/save/diVevov.cfg"), entries);
    }
    // The menus built, their sounds loaded; the main menu's first frame not drawn yet.
    void BuildWithSounds()
    {
        Build();
        ASSERT_TRUE(DkIsQSoundInitialised()) << output;
    }
    // The menu channel's mixer channel: the front end's session gives the menus the first three.
    static int Channel(int nMenuChannel) { return nMenuChannel; }
    // A menu event's sound, as the menus would call it.
    static void Call(DK_MENU_FEEDBACK_FN pfn, int32_t nHappened)
    {
        pfn(&gOptionsMenu, &gOptionsMenu.aItems[0], nHappened);
    }
    // Plays a menu sample, looped, on a channel: it plays until something stops it.
    static void Loop(MenuSample eSample, int nChannel)
    {
        DkPlayQSample(eSample, nChannel, kLoopForEver);
        ASSERT_TRUE(DkIsQChannelPlaying(nChannel));
    }
    static int Full(int nPercent) { return MENU_SOUND_FULL * nPercent / 100; }

    // The music's channel once its stream is set up: the last one opened.
    static int MusicChannel() { return DkGetNumQChannels() - 1; }

    void Update()
    {
        output += CaptureOutput([] { Music_Update(); });
    }
};

// The front end's session: the 19 samples in their order as its first, each loaded from the
// disc root's sounds folder, and three channels, the first at the effects volume of the
// record's car sound level. A later set-up counts from the session's next free numbers.
TEST_F(MenuSoundTest, TheSamplesAndChannelsAreTheFirstFree)
{
    WriteConfig("13=4");
    BuildWithSounds();
    ASSERT_EQ(DkGetNumQSamples(), MENU_SAMPLE_COUNT);
    EXPECT_EQ(DkGetNumQChannels(), 3);
    const std::string root = DkGetCDPath();
    for (int n = 0; n < MENU_SAMPLE_COUNT; ++n)
    {
        SCOPED_TRACE(datakit::kMenuSampleFiles[n]);
        EXPECT_EQ(std::string(gaQWaves[n].name), root + "sounds\\" + datakit::kMenuSampleFiles[n]);
        EXPECT_NE(gaQWaves[n].handle, nullptr) << "loaded";
    }
    EXPECT_EQ(DkGetQChannelVolume(0), Full(80));

    // Two channels and a wave taken by someone else first.
    Loop(MENU_SAMPLE_COMPO, Channel(0));
    DkOpenQChannel(3);
    DkOpenQChannel(4);
    DkLoadQSample(gaQWaves[0].name, 22050, 16, 0);
    output += CaptureOutput([] { MenuSound_Initialise(); });
    EXPECT_EQ(DkGetNumQSamples(), 1 + 2 * MENU_SAMPLE_COUNT);
    EXPECT_EQ(DkGetNumQChannels(), 8);
    for (int n = 0; n < MENU_SAMPLE_COUNT; ++n)
        EXPECT_STREQ(gaQWaves[MENU_SAMPLE_COUNT + 1 + n].name, gaQWaves[n].name) << n;
    EXPECT_EQ(DkGetQChannelVolume(5), Full(80));
    MenuSound_PlayMove(&gOptionsMenu, nullptr, 1);
    EXPECT_EQ(DkGetQChannelSampleId(5), MENU_SAMPLE_COUNT + 1 + MENU_SAMPLE_UPDOWN);
    MenuSound_PlayCheatOff();
    EXPECT_EQ(DkGetQChannelSampleId(6), MENU_SAMPLE_COUNT + 1 + MENU_SAMPLE_CHEATOFF);
    MenuSound_PlayCheatOn();
    EXPECT_EQ(DkGetQChannelSampleId(7), MENU_SAMPLE_COUNT + 1 + MENU_SAMPLE_CHEAT_ENGLISH);
    EXPECT_EQ(DkGetQChannelSampleId(0), MENU_SAMPLE_COMPO) << "the first set is left alone";
    EXPECT_TRUE(DkIsQChannelPlaying(0));
}

// Every menu of the tree calls the sounds of its kind: the main menu its own, the three name
// entries theirs, the two markers none, every other menu the standard ones.
TEST_F(MenuSoundTest, EachMenuPlaysTheSoundsOfItsKind)
{
    BuildWithSounds();
    struct Kind
    {
        const char* pszWhat;
        int anSample[4]; // moved, changed, opened, went back
    };
    const Kind kMain{"main menu", {MENU_SAMPLE_WHEEL, kNothing, MENU_SAMPLE_FORWARD, kNothing}};
    const Kind kNameEntry{
        "name entry",
        {MENU_SAMPLE_UPDOWN, MENU_SAMPLE_UPDOWN, MENU_SAMPLE_LEFTRIGHT, MENU_SAMPLE_BACKWARD}};
    const Kind kStandard{
        "standard",
        {MENU_SAMPLE_UPDOWN, MENU_SAMPLE_LEFTRIGHT, MENU_SAMPLE_FORWARD, MENU_SAMPLE_BACKWARD}};
    const Kind kSilent{"none", {kNothing, kNothing, kNothing, kNothing}};
    const auto kindOf = [&](const DK_MENU* pMenu) -> const Kind&
    {
        if (pMenu == &gMainMenu)
            return kMain;
        if (pMenu == &gChampionshipNameEntryMenu || pMenu == &gRallyNameEntryMenu ||
            pMenu == &gTimeTrialNameEntryMenu)
            return kNameEntry;
        if (pMenu == &gRallySchoolMarkerMenu || pMenu == &gStartMarkerMenu)
            return kSilent;
        return kStandard;
    };
    for (int m = 0; m < FRONTEND_MENU_COUNT; ++m)
    {
        DK_MENU* pMenu = Frontend_GetMenu(m);
        const Kind& kind = kindOf(pMenu);
        SCOPED_TRACE(std::string(Frontend_GetMenuName(pMenu)) + " (" + kind.pszWhat + ")");
        const DK_MENU_FEEDBACK table =
            pMenu->pFeedback != nullptr ? *pMenu->pFeedback : DK_MENU_FEEDBACK{};
        const DK_MENU_FEEDBACK_FN apfn[4] = {table.pfnMoved, table.pfnChanged, table.pfnOpened,
                                             table.pfnWentBack};
        for (int e = 0; e < 4; ++e)
        {
            SCOPED_TRACE("event " + std::to_string(e));
            // A sound none of the tables plays, on the channel they play on.
            DkPlayQSample(MENU_SAMPLE_COMPO, Channel(0), 0);
            if (apfn[e] != nullptr)
                apfn[e](pMenu, pMenu->nItemCount > 0 ? &pMenu->aItems[0] : nullptr, 1);
            EXPECT_EQ(DkGetQChannelSampleId(Channel(0)),
                      kind.anSample[e] != kNothing ? kind.anSample[e] : MENU_SAMPLE_COMPO);
        }
    }
}

// When nothing happened no sound starts; the move and value-change sounds still set the
// channel's volume, the others leave it. The channel's volume is the effects level of the
// sound, full, scaled by the percentage; at 0 % the sound still starts, silent, in place of
// the last one.
TEST_F(MenuSoundTest, TheItemSoundsPlayAtTheEffectsVolume)
{
    BuildWithSounds();
    struct Sound
    {
        const char* pszWhat;
        DK_MENU_FEEDBACK_FN pfn;
        MenuSample eSample;
        bool boVolumeAlways;
    };
    const Sound sounds[] = {
        {"move", MenuSound_PlayMove, MENU_SAMPLE_UPDOWN, true},
        {"left-right", MenuSound_PlayLeftRight, MENU_SAMPLE_LEFTRIGHT, true},
        {"forward", MenuSound_PlayForward, MENU_SAMPLE_FORWARD, false},
        {"backward", MenuSound_PlayBackward, MENU_SAMPLE_BACKWARD, false},
        {"wheel", MenuSound_PlayWheel, MENU_SAMPLE_WHEEL, false},
    };
    constexpr int kMarkVolume = 1234;
    for (const int nPercent : {0, 20, 60, 100})
        for (const Sound& s : sounds)
            for (const int32_t nHappened : {0, 1})
            {
                SCOPED_TRACE(std::string(s.pszWhat) + " at " + std::to_string(nPercent) +
                             "%, happened " + std::to_string(nHappened));
                MenuSound_SetEffectsPercent(nPercent);
                Loop(MENU_SAMPLE_COMPO, Channel(0));
                DkSetQChannelVolume(Channel(0), kMarkVolume);
                Call(s.pfn, nHappened);
                EXPECT_EQ(DkGetQChannelSampleId(Channel(0)),
                          nHappened ? s.eSample : MENU_SAMPLE_COMPO);
                EXPECT_EQ(DkGetQChannelVolume(Channel(0)),
                          nHappened || s.boVolumeAlways ? Full(nPercent) : kMarkVolume);
                if (!nHappened)
                {
                    EXPECT_TRUE(DkIsQChannelPlaying(Channel(0))) << "the last sound goes on";
                }
            }
    // The panels' sound: always, at full effects volume.
    MenuSound_SetEffectsPercent(40);
    Loop(MENU_SAMPLE_COMPO, Channel(0));
    MenuSound_PlayBoxMove();
    EXPECT_EQ(DkGetQChannelSampleId(Channel(0)), MENU_SAMPLE_BOXMOVE);
    EXPECT_EQ(DkGetQChannelVolume(Channel(0)), Full(40));
}

// The record's car sound level 0 (from the configuration file) silences every menu sound
// while each still starts in place of the last.
TEST_F(MenuSoundTest, CarSoundLevelZeroPlaysEverySoundSilently)
{
    WriteConfig("13=0");
    BuildWithSounds();
    EXPECT_EQ(DkGetQChannelVolume(Channel(0)), 0);
    Loop(MENU_SAMPLE_COMPO, Channel(0));
    DkSetQChannelVolume(Channel(0), 1234);
    MenuSound_PlayForward(&gOptionsMenu, nullptr, 1);
    EXPECT_EQ(DkGetQChannelSampleId(Channel(0)), MENU_SAMPLE_FORWARD);
    EXPECT_EQ(DkGetQChannelVolume(Channel(0)), 0);
    MenuSound_PlayCheatOn();
    EXPECT_EQ(DkGetQChannelVolume(Channel(1)), 0);
    EXPECT_EQ(DkGetQChannelVolume(Channel(2)), 0);
}

// A cheat switched on, in each language: channels 2 and 1 are stopped, the language's spoken
// cheat plays on 2 at full effects volume over the jingle on 1 at its own level; channel 0
// plays on. The language is bits 0-2 of its byte.
TEST_F(MenuSoundTest, ACheatOnSpeaksTheRecordsLanguageOverTheJingle)
{
    BuildWithSounds();
    struct Case
    {
        const char* pszLanguage;
        uint8_t uLanguage;
        MenuSample eCheat;
    };
    const Case cases[] = {
        {"English", 0, MENU_SAMPLE_CHEAT_ENGLISH}, {"French", 1, MENU_SAMPLE_CHEAT_FRENCH},
        {"German", 2, MENU_SAMPLE_CHEAT_GERMAN},   {"Spanish", 3, MENU_SAMPLE_CHEAT_SPANISH},
        {"Italian", 4, MENU_SAMPLE_CHEAT_ITALIAN},
    };
    MenuSound_SetEffectsPercent(80);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszLanguage);
        pGameInfo->Options.uLanguage = static_cast<uint8_t>(0xF8 | c.uLanguage);
        for (int n = 0; n < 3; ++n)
            Loop(MENU_SAMPLE_COMPO, Channel(n));
        MenuSound_PlayCheatOn();
        EXPECT_EQ(DkGetQChannelSampleId(Channel(2)), c.eCheat);
        EXPECT_EQ(DkGetQChannelVolume(Channel(2)), Full(80));
        EXPECT_EQ(DkGetQChannelSampleId(Channel(1)), MENU_SAMPLE_CHEATON);
        EXPECT_EQ(DkGetQChannelVolume(Channel(1)), MENU_SOUND_JINGLE * 80 / 100);
        EXPECT_EQ(DkGetQChannelSampleId(Channel(0)), MENU_SAMPLE_COMPO);
        EXPECT_TRUE(DkIsQChannelPlaying(Channel(0)));
    }
}

// A cheat switched off plays its jingle on channel 1 over everything else; the secret sound
// silences every channel, the music's too, and plays alone on channel 0.
TEST_F(MenuSoundTest, ACheatOffStopsNothingAndTheSecretStopsEverything)
{
    BuildWithSounds();
    MenuSound_SetEffectsPercent(60);
    Update();
    const int nMusic = MusicChannel();
    ASSERT_GE(nMusic, 3);
    ASSERT_TRUE(DkIsQChannelPlaying(nMusic)) << output;
    Loop(MENU_SAMPLE_BOXMOVE, Channel(0));
    Loop(MENU_SAMPLE_CHEAT_GERMAN, Channel(2));

    MenuSound_PlayCheatOff();
    EXPECT_EQ(DkGetQChannelSampleId(Channel(1)), MENU_SAMPLE_CHEATOFF);
    EXPECT_EQ(DkGetQChannelVolume(Channel(1)), Full(60));
    EXPECT_EQ(DkGetQChannelSampleId(Channel(0)), MENU_SAMPLE_BOXMOVE);
    EXPECT_TRUE(DkIsQChannelPlaying(Channel(0)));
    EXPECT_EQ(DkGetQChannelSampleId(Channel(2)), MENU_SAMPLE_CHEAT_GERMAN);
    EXPECT_TRUE(DkIsQChannelPlaying(Channel(2))) << "a cheat-on voice goes on";
    EXPECT_TRUE(DkIsQChannelPlaying(nMusic));

    Loop(MENU_SAMPLE_CHEATON, Channel(1));
    MenuSound_PlaySecret();
    EXPECT_EQ(DkGetQChannelSampleId(Channel(0)), MENU_SAMPLE_COMPO);
    EXPECT_EQ(DkGetQChannelVolume(Channel(0)), Full(60));
    EXPECT_FALSE(DkIsQChannelPlaying(Channel(1)));
    EXPECT_FALSE(DkIsQChannelPlaying(Channel(2)));
    EXPECT_FALSE(DkIsQChannelPlaying(nMusic));
}

// The music starts silent on a channel of its own and rises one point a frame to the record's
// music level (bits 0-6 of its byte) x 20, and no further; it never fades down. Its volume on
// the 0 to 100 scale is channel volume x 20,000 / 100. Stopped, it starts again from silence on
// the same channel with the same wave.
TEST_F(MenuSoundTest, TheMusicRisesOnePointAFrameToTheRecordsLevel)
{
    BuildWithSounds();
    const int nChannels = DkGetNumQChannels();
    const int nSamples = DkGetNumQSamples();
    struct Case
    {
        uint8_t uLevelByte;
        int nTarget;
    };
    const Case cases[] = {{3, 60}, {0, 0}, {0x80 | 2, 40}, {5, 100}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("level byte " + std::to_string(c.uLevelByte));
        pGameInfo->Options.uMusicVolume = c.uLevelByte;
        Music_Stop();
        Update();
        ASSERT_EQ(DkGetNumQChannels(), nChannels + 1) << output;
        ASSERT_EQ(DkGetNumQSamples(), nSamples + 1);
        const int nMusic = MusicChannel();
        ASSERT_TRUE(DkIsQChannelPlaying(nMusic)) << output;
        EXPECT_EQ(DkGetQChannelVolume(nMusic), 0);
        std::vector<int> seen, expected;
        for (int n = 1; n <= 110; ++n)
        {
            Update();
            seen.push_back(DkGetQChannelVolume(nMusic));
            expected.push_back(std::min(n, c.nTarget) * MUSIC_FULL_VOLUME / 100);
        }
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(MenuSound_GetMusicVolume(), c.nTarget);
    }

    // A lower level leaves the music as loud as it was.
    pGameInfo->Options.uMusicVolume = 1;
    Update();
    EXPECT_EQ(MenuSound_GetMusicVolume(), 100);

    // The volume set on the 0 to 100 scale.
    for (const int nVolume : {0, 37, 100})
    {
        Music_SetVolume(nVolume);
        EXPECT_EQ(DkGetQChannelVolume(MusicChannel()), nVolume * 200) << nVolume;
        EXPECT_EQ(MenuSound_GetMusicVolume(), nVolume);
    }

    Music_Stop();
    EXPECT_FALSE(DkIsQChannelPlaying(MusicChannel()));
    EXPECT_EQ(DkGetNumQChannels(), nChannels + 1) << "one channel for the whole build";
    EXPECT_EQ(DkGetNumQSamples(), nSamples + 1);
}

// The stream's path is the registry's WAVPath without a trailing backslash, then the fixed
// tail; with no WAVPath (a value too long to read is none) it is the tail alone, and said.
TEST_F(MenuSoundTest, TheMusicIsLookedForUnderWavPath)
{
    const std::string kTooLong = "D:\\" + std::string(120, 'w');
    struct Case
    {
        const char* pszWhat;
        const char* pszWavPath;
        bool boPlays;
        std::string looked; // the path said when it cannot be played
        bool boNoEntry;
    };
    const Case cases[] = {
        {"the demo's", "D:\\music", true, "", false},
        {"a trailing backslash", "D:\\music\\", true, "", false},
        {"a folder without it", "D:\\nowhere\\", false,
         std::string(" D:\\nowhere") + kMusicTail + " ", false},
        {"none", nullptr, false, std::string(" ") + kMusicTail + " ", true},
        {"too long", kTooLong.c_str(), false, std::string(" ") + kMusicTail + " ", true},
    };
    BuildWithSounds();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        env.WriteRegistry(DemoRegistry(env, {{"WAVPath", c.pszWavPath}}));
        ASSERT_TRUE(DkOpenLogFile("c:\\error.txt"));
        // The next build's set-up.
        output += CaptureOutput([] { MenuSound_Initialise(); });
        const int nChannels = DkGetNumQChannels();
        Update();
        EXPECT_EQ(DkGetNumQChannels(), nChannels + (c.boPlays ? 1 : 0));
        EXPECT_EQ(DkIsQChannelPlaying(MusicChannel()) != FALSE, c.boPlays);
        const std::string log = Log();
        EXPECT_EQ(log.find("NO REGISTRY ENTRY : WAVPath") != std::string::npos, c.boNoEntry) << log;
        if (!c.boPlays)
        {
            EXPECT_NE(log.find("The menus' music" + c.looked + "cannot be played"),
                      std::string::npos)
                << log;
        }
        Music_Stop();
    }
}

// A music file that is not there is tried once a build: the frames that follow take no more
// channels or waves, every later sound still plays, and once the file is there the next build
// starts the music.
TEST_F(MenuSoundTest, AMissingMusicFileIsTriedOnceABuild)
{
    const std::filesystem::path music = env.Path("disc/music/new_fe/sounds/music/frontend.wav");
    const std::filesystem::path away = env.Path("frontend.wav");
    std::filesystem::rename(music, away);
    BuildWithSounds();
    const int nChannels = DkGetNumQChannels();
    const int nSamples = DkGetNumQSamples();
    // More frames than the mixer has channels and waves.
    for (int n = 0; n < MAX_WAVS + DK_MAX_QCHANNELS; ++n)
        Update();
    EXPECT_LE(DkGetNumQChannels(), nChannels + 1);
    EXPECT_LE(DkGetNumQSamples(), nSamples + 1);

    MenuSound_PlayMove(&gOptionsMenu, nullptr, 1);
    EXPECT_EQ(DkGetQChannelSampleId(Channel(0)), MENU_SAMPLE_UPDOWN);
    // A sound loaded and a channel opened later still play.
    const int nLater = DkGetNumQChannels();
    DkOpenQChannel(nLater);
    ASSERT_LT(DkGetNumQSamples(), MAX_WAVS);
    const int nWave = DkGetNumQSamples();
    output += CaptureOutput([] { DkLoadQSample(gaQWaves[MENU_SAMPLE_WHEEL].name, 22050, 16, 0); });
    DkPlayQSample(nWave, nLater, kLoopForEver);
    EXPECT_TRUE(DkIsQChannelPlaying(nLater)) << output;
    EXPECT_EQ(DkGetQChannelSampleId(nLater), nWave);

    // The file comes: nothing is tried until the next build.
    std::filesystem::rename(away, music);
    const int nBefore = DkGetNumQChannels();
    Update();
    EXPECT_EQ(DkGetNumQChannels(), nBefore);

    // Into the game and back: the front end is built again and its music starts.
    TickUntilInput();
    DkMenu_SetPendingMenu(&gStartMarkerMenu);
    for (int n = 0; n < 40 && gboFrontendActive; ++n)
    {
        ASSERT_TRUE(Tick());
        if (gboFrontendActive)
            Pass();
    }
    ASSERT_FALSE(gboFrontendActive);
    Pass();
    gGamePasses.boHandBack = true;
    Pass();
    ASSERT_TRUE(gboFrontendActive);
    Pass();
    ASSERT_EQ(gnFrontendGameState.load(), MENU_TICK_WIPE) << output;
    ASSERT_TRUE(DkIsQSoundInitialised());
    ASSERT_EQ(DkGetNumQChannels(), 3) << "a new session";
    Update();
    EXPECT_EQ(DkGetNumQChannels(), 4) << output;
    EXPECT_TRUE(DkIsQChannelPlaying(3));
}

} // namespace
