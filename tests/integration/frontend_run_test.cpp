// The program's menus, run headless on the demo installation and driven by input scripts timed
// in menu ticks: the legal picture, the pan to the main menu, a move to the options and back,
// a championship and a time trial into the demo stage, the rally school's item, and the quit.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "frontend/nameentry.h"
#include "tests/integration/program_run.h"
#include "tests/integration/spawn_env.h"
#include "tests/support/demo_install.h"
#include "tests/support/sound_measure.h"
#include "tests/support/test_env.h"
#include "tools/datakit/config_writer.h"
#include "tools/datakit/file_io.h"
#include "tools/datakit/frontend_sounds.h"
#include "tools/datakit/install.h"
#include "tools/datakit/music_writer.h"
#include "tools/datakit/wave_writer.h"

namespace
{

struct ProgramRun
{
    std::string name;
    pid_t pid = -1;
    std::string stderrPath, tracePath, framesDir;
};

// Starts the program on a fresh demo installation under the test's root, with the script, its
// states traced, its frames captured and its log on drive C:, its clocks at the rate given. A
// configuration file made of the defaults changed by configEntries is put in place first, and
// the extra variables are added to the program's environment.
ProgramRun Start(const TestEnv& env, const std::string& name, const std::string& script,
                 const char* pszClockRate = kEndToEndClockRate,
                 const std::string& configEntries = "",
                 const std::map<std::string, std::string>& extraVars = {},
                 const std::function<void(const std::filesystem::path&)>& prepare = {})
{
    const datakit::InstallSummary demo = InstallDemoCopy(env.Path(name));
    if (!configEntries.empty())
        datakit::WriteConfigFile(demo.root / "c" / "Dezor" / "save" / "diVevov.cfg", configEntries);
    // Anything else the run needs on the installation, given its root.
    if (prepare)
        prepare(demo.root);
    ProgramRun run{name, -1, env.Path(name + ".stderr"), env.Path(name + ".trace"),
                   env.Path(name + "-frames")};
    std::filesystem::create_directories(run.framesDir);
    WriteWholeFile(env.Path(name + ".input"), script);
    const std::map<std::string, std::string> vars = {{"SDL_VIDEODRIVER", "dummy"},
                                                     {"SDL_AUDIODRIVER", "dummy"},
                                                     {"XDG_RUNTIME_DIR", env.Path(name + "-run")},
                                                     {"DEZOR_REGISTRY", demo.registryFile.string()},
                                                     {"DEZOR_INPUT", env.Path(name + ".input")},
                                                     {"DEZOR_TRACE", run.tracePath},
                                                     {"DEZOR_CAPTURE", run.framesDir},
                                                     {"DEZOR_CLOCK_RATE", pszClockRate},
                                                     {"DEZOR_DEBUG", "1"},
                                                     {"DEZOR_LOG", "1"},
                                                     {"DEZOR_GAME_DATA", ""},
                                                     {"DEZOR_NET", ""}};
    std::map<std::string, std::string> all = vars;
    for (const auto& [key, value] : extraVars)
        all[key] = value;
    std::filesystem::create_directories(env.Path(name + "-run"));
    run.pid = SpawnWithEnvironment(DEZOR_BINARY, all, run.stderrPath);
    EXPECT_GT(run.pid, 0) << "cannot start " << DEZOR_BINARY;
    return run;
}

// The exit status, or -1 when the process did not end within the hang guard.
int WaitFor(const ProgramRun& run)
{
    return WaitForExit(run.pid);
}

// The game states the trace went through, in first-reached order.
std::vector<int> States(const std::string& trace)
{
    std::vector<int> states;
    for (size_t at = trace.find("state "); at != std::string::npos;
         at = trace.find("state ", at + 1))
    {
        const int s = std::atoi(trace.c_str() + at + 6);
        if (std::find(states.begin(), states.end(), s) == states.end())
            states.push_back(s);
    }
    return states;
}

// The tick of the main menu's first move in the scripts' quits (QuitFrom).
constexpr int kFirstQuitMove = 3;
// Back from the options, the script leaves the main menu a few ticks more before its first move.
constexpr int kFirstQuitMoveBack = 10;

// The sound a run wrote (DEZOR_AUDIO_OUT): 16-bit stereo at 22,050 Hz, a menu tick's frames
// after another's. Its frames mixed to one channel; nothing when the file is not such a file.
constexpr int kSoundRate = 22050;
constexpr int kMenuTicksPerSecond = 43;
constexpr size_t kFramesPerTick = kSoundRate / kMenuTicksPerSecond;

std::vector<double> ReadSound(const std::string& path)
{
    return sound::ReadStereoAsMono(path, kSoundRate);
}

std::vector<double> TickFrames(const std::vector<double>& sound, int firstTick, int ticks)
{
    return sound::TickFrames(sound, firstTick, ticks, kFramesPerTick);
}

using sound::Rms;

// The first tick whose sound is more than a whisper; -1 when all is silent.
int FirstHeardTick(const std::vector<double>& sound)
{
    for (size_t t = 0; t * kFramesPerTick < sound.size(); ++t)
        if (Rms(TickFrames(sound, static_cast<int>(t), 1)) > 4.0)
            return static_cast<int>(t);
    return -1;
}

double PowerAt(const std::vector<double>& frames, double hertz)
{
    return sound::PowerAt(frames, hertz, kSoundRate);
}

// The frames' pitch: the strongest whole frequency from 50 Hz to 50 Hz past the data kit's
// highest menu tone.
double Pitch(const std::vector<double>& frames)
{
    const double top = *std::max_element(std::begin(datakit::kMenuSampleHertz),
                                         std::end(datakit::kMenuSampleHertz)) +
                       50.0;
    double best = 0, bestPower = -1;
    for (double hz = 50; hz <= top; hz += 1)
        if (const double p = PowerAt(frames, hz); p > bestPower)
        {
            best = hz;
            bestPower = p;
        }
    return best;
}

// The menu sample whose tone is nearest a pitch.
int NearestSample(double hertz)
{
    int nearest = 0;
    for (int n = 0; n < static_cast<int>(std::size(datakit::kMenuSampleHertz)); ++n)
        if (std::abs(datakit::kMenuSampleHertz[n] - hertz) <
            std::abs(datakit::kMenuSampleHertz[nearest] - hertz))
            nearest = n;
    return nearest;
}

std::string LogFile(const TestEnv& env, const std::string& name)
{
    return env.Path(name + "/c/error.txt");
}

std::string ConfigFile(const TestEnv& env, const std::string& name)
{
    return env.Path(name + "/c/Dezor/save/diVevov.cfg");
}

// The legal picture, the pan to the main menu, a move to the options (left three times from
// the first item) and back with Escape, and the quit from the main menu: the program ends with
// status 0, reporting nothing, and the quit saved the settings with the quit item as the main
// menu's last. Its frames are looked at: the main menu and the options at rest are shots, so
// that they are drawn however few frames a slow (sanitized) or busy run draws.
TEST(FrontendRunTest, TheMenusPanToTheOptionsAndBackAndTheQuitEndsTheProgram)
{
    TestEnv env;
    const ProgramRun run = Start(env, "menus",
                                 "tick 0 from MainMenu\ntick 1 shot main-menu\ntick 3 tap LEFT\n"
                                 "tick 6 tap LEFT\ntick 9 tap LEFT\ntick 19 tap RETURN\n"
                                 "tick 0 from OptionsMenu\ntick 20 shot options\n"
                                 "tick 30 tap ESCAPE\n"
                                 "tick 0 from MainMenu\n" +
                                     QuitFrom(4, kFirstQuitMoveBack) + "tick 400 end\n",
                                 "1");
    ASSERT_EQ(WaitFor(run), 0) << ReadWholeFile(run.stderrPath);
    const std::string errors = ReadWholeFile(run.stderrPath);
    EXPECT_EQ(CountReports(errors), 1) << "only the start-up's notice: " << errors;
    EXPECT_EQ(ReadWholeFile(run.tracePath), "") << "no game ran";
    const std::string config = ReadWholeFile(ConfigFile(env, "menus"));
    ASSERT_EQ(config.size(), 7712u) << "the quit menu saved the settings";
    EXPECT_EQ(static_cast<uint8_t>(config[36]), 6) << "the main menu's last item";

    const std::vector<Frame> frames = ReadFrames(run.framesDir);
    ASSERT_GT(frames.size(), 2u);
    // The legal picture first, dark; then the main menu over the bright backdrop.
    EXPECT_LT(Brightness(frames[0]), 60);
    const Frame mainMenu = ShotFrame(run.framesDir, "main-menu");
    ASSERT_FALSE(mainMenu.rgb.empty());
    EXPECT_GT(Brightness(mainMenu), 100);
    // The options rest at a window of the backdrop other than the main menu's, and the program
    // ends back at the main menu's.
    const Frame options = ShotFrame(run.framesDir, "options");
    ASSERT_FALSE(options.rgb.empty());
    EXPECT_FALSE(SameBackdrop(options, mainMenu)) << "the options rested elsewhere";
    EXPECT_TRUE(SameBackdrop(frames.back(), mainMenu));
}

// The menus heard, one menu tick of sound after another (DEZOR_AUDIO_OUT). With the music's
// level at 0 the first sound is the first press: each move left in the main menu plays the
// wheel's tone on its tick and Return on the options' item the forward tone. With the car sound
// level at 0 the same keys are silent but for the music, which rises from silence under the
// main menu. That run's music is a steady tone, so that its level is the fade's alone.
TEST(FrontendRunTest, TheMenusSoundsAreHeardOnTheTicksOfTheirKeys)
{
    TestEnv env;
    // Each key after the main menu's turn of eight ticks has ended. The music starts with the
    // main menu's first frame, which a busy machine may draw many ticks late: the first key
    // waits for it.
    const auto keys = [](int nFirst) {
        return "tick " + std::to_string(nFirst) + " tap LEFT\ntick " + std::to_string(nFirst + 10) +
               " tap LEFT\ntick " + std::to_string(nFirst + 20) + " tap LEFT\ntick " +
               std::to_string(nFirst + 30) + " tap RETURN\ntick 0 from OptionsMenu\ntick 0 end\n";
    };
    const std::string effectsPath = env.Path("effects.wav"), musicPath = env.Path("music.wav");
    const ProgramRun effectsRun =
        Start(env, "effects", "tick 0 from MainMenu\n" + keys(60), kEndToEndClockRate, "13=5,15=0",
              {{"DEZOR_AUDIO_OUT", effectsPath}});
    const auto steadyMusic = [](const std::filesystem::path& root) {
        constexpr double kHertz = 200; // far below every menu sound
        const std::vector<int16_t> tone =
            datakit::Tone(kHertz, 60 * datakit::kMusicRate, datakit::kMusicRate, 8000);
        datakit::WriteFileAtomically(root / "disc" / "music" / "new_fe" / "sounds" / "music" /
                                         "frontend.wav",
                                     datakit::FormatWaveFile(tone, datakit::kMusicRate));
    };
    // The music's fade steps once a frame the main menu draws, and a busy machine draws few
    // frames a tick. So the music run's main menu first presents the frames of a run of shots,
    // each holding the script until its frame, and the fade has risen by as many steps however
    // many ticks they took. A turn of the wheel after each shot, back and forth, keeps the main
    // menu from going idle into the attract demo meanwhile.
    constexpr int kMainMenuShots = 40;
    static_assert(kMainMenuShots % 2 == 0, "the wheel ends where it started");
    std::string shots;
    for (int n = 1; n <= kMainMenuShots; ++n)
        shots += "tick " + std::to_string(10 * n) + " shot main-menu-" + std::to_string(n) +
                 "\ntick " + std::to_string(10 * n + 1) + (n % 2 ? " tap LEFT\n" : " tap RIGHT\n");
    const ProgramRun musicRun =
        Start(env, "music", "tick 0 from MainMenu\n" + shots + keys(10 * kMainMenuShots + 60),
              kEndToEndClockRate, "13=0,15=5", {{"DEZOR_AUDIO_OUT", musicPath}}, steadyMusic);
    // Both are waited for before either is judged, so that neither is left running.
    const int nEffectsStatus = WaitFor(effectsRun);
    const int nMusicStatus = WaitFor(musicRun);
    ASSERT_EQ(nEffectsStatus, 0) << ReadWholeFile(effectsRun.stderrPath);
    ASSERT_EQ(nMusicStatus, 0) << ReadWholeFile(musicRun.stderrPath);
    const std::vector<double> effects = ReadSound(effectsPath);
    const std::vector<double> music = ReadSound(musicPath);

    const int nFirstPress = FirstHeardTick(effects);
    ASSERT_GT(nFirstPress, 0) << "the menus' sounds were heard, after silent ticks";
    ASSERT_GE(effects.size(), static_cast<size_t>(nFirstPress + 32) * kFramesPerTick)
        << "the sound goes on to the options";
    // The two runs reach their keys on ticks of their own: the music run is looked at whole.
    const int nMusicStart = FirstHeardTick(music);
    ASSERT_GE(nMusicStart, 0) << "the music was heard";
    const int nMusicTicks = static_cast<int>(music.size() / kFramesPerTick);

    struct Press
    {
        const char* pszKey;
        int nTick; // after the first press
        int nSample;
    };
    const Press presses[] = {{"LEFT", 0, 0}, {"LEFT", 10, 0}, {"LEFT", 20, 0}, {"RETURN", 30, 3}};
    for (const Press& p : presses)
    {
        SCOPED_TRACE(std::string(p.pszKey) + " at tick " + std::to_string(p.nTick));
        const double hertz = datakit::kMenuSampleHertz[p.nSample];
        const std::vector<double> heard = TickFrames(effects, nFirstPress + p.nTick, 2);
        const double pitch = Pitch(heard);
        EXPECT_EQ(NearestSample(pitch), p.nSample) << pitch << " Hz";
        EXPECT_NEAR(pitch, hertz, hertz / 100);
        // It starts on the key's tick: the tick before is silent.
        EXPECT_LT(Rms(TickFrames(effects, nFirstPress + p.nTick - 1, 1)), Rms(heard) / 100);
        // The drive at car sound level 0 holds no trace of the tone on any of its ticks.
        for (int t = 0; t + 2 <= nMusicTicks; ++t)
        {
            const double quiet = PowerAt(TickFrames(music, t, 2), hertz);
            if (quiet >= PowerAt(heard, hertz) / 1000)
            {
                ADD_FAILURE() << "the tone at car sound level 0 on tick " << t;
                break;
            }
        }
    }

    // The music comes up from silence under the main menu: its first ticks are a small part of
    // the level its fade has reached by the main menu's shots.
    const double early = Rms(TickFrames(music, nMusicStart, 4));
    double later = 0;
    for (int t = nMusicStart; t + 4 <= nMusicTicks; ++t)
        later = std::max(later, Rms(TickFrames(music, t, 4)));
    EXPECT_GT(later, 3 * early) << "from " << early << " to " << later;
}

// The name stored in a player record of the configuration file, up to its NUL.
std::string StoredName(const std::string& config, size_t nOffset)
{
    return std::string(config.c_str() + nOffset);
}

// A championship from the main menu's first item: in its set-up the car is changed (up from OK
// to the car, right to the next car of the list) and the gearbox set to manual; a name is typed;
// the game loads the demo stage and races it. The settings saved as the game started hold the
// name, the car and the gearbox.
TEST(FrontendRunTest, TheChampionshipGoesFromTheMainMenuToTheDemoStage)
{
    TestEnv env;
    // The first car of the list, ORIBAN (type 0), with the automatic gearbox; the next is type 6.
    const ProgramRun run =
        Start(env, "championship",
              "tick 0 from MainMenu\ntick 3 tap RETURN\n"
              "tick 0 from ChampionshipSetupMenu\ntick 30 tap UP\n"
              "tick 35 tap RIGHT\ntick 40 tap UP\ntick 45 tap RIGHT\n"
              "tick 50 tap DOWN\ntick 55 tap DOWN\ntick 60 tap RETURN\n"
              "tick 0 from ChampionshipNameEntryMenu\n" +
                  TypeName("ZED 9.", 20) + kThroughTheService + "tick 0 from go\ntick 25 end\n",
              kEndToEndClockRate, "190=0");
    ASSERT_EQ(WaitFor(run), 0) << ReadWholeFile(run.stderrPath);
    const std::string errors = ReadWholeFile(run.stderrPath);
    EXPECT_EQ(CountReports(errors), 1) << errors;
    const std::string trace = ReadWholeFile(run.tracePath);
    const std::vector<int> states = States(trace);
    EXPECT_NE(std::find(states.begin(), states.end(), 5), states.end()) << "the race ran";
    // The settings as saved: the championship's mode, one player, the name and its initials,
    // the car chosen (type 6, the list's second) with the manual gearbox.
    const std::string config = ReadWholeFile(ConfigFile(env, "championship"));
    ASSERT_EQ(config.size(), 7712u);
    EXPECT_EQ(static_cast<uint8_t>(config[384]) & 3, 0);
    EXPECT_EQ(static_cast<uint8_t>(config[386]) & 7, 0);
    EXPECT_EQ(StoredName(config, 52), "ZED 9.");
    EXPECT_EQ(StoredName(config, 64), "ZED");
    EXPECT_EQ(static_cast<uint8_t>(config[190]) & 0x1F, 0x16);
}

// A rally for two players on one screen: up from OK to the players item, right to two players,
// up (round to OK) and Return; each player names in turn, and both names are in the settings
// saved as the game started, with the two players' setting.
TEST(FrontendRunTest, ARallyForTwoNamesBothPlayers)
{
    TestEnv env;
    const ProgramRun run =
        Start(env, "tworally",
              "tick 0 from MainMenu\ntick 3 tap RIGHT\ntick 16 tap RETURN\n"
              "tick 0 from RallySetupMenu\ntick 30 tap UP\ntick 35 tap UP\n"
              "tick 40 tap UP\ntick 45 tap UP\ntick 50 tap RIGHT\n"
              "tick 55 tap UP\ntick 60 tap RETURN\n"
              "tick 0 from RallyNameEntryMenu\n" +
                  TypeName("ANNA", 20) + "tick 0 from RallyNameEntryMenu\n" + TypeName("BOB", 20) +
                  kThroughTheService + kThroughTheService + "tick 0 from go\ntick 5 end\n");
    ASSERT_EQ(WaitFor(run), 0) << ReadWholeFile(run.stderrPath);
    const std::string errors = ReadWholeFile(run.stderrPath);
    EXPECT_EQ(CountReports(errors), 1) << errors;
    const std::string config = ReadWholeFile(ConfigFile(env, "tworally"));
    ASSERT_EQ(config.size(), 7712u);
    EXPECT_EQ(static_cast<uint8_t>(config[384]) & 3, 1);
    EXPECT_EQ(static_cast<uint8_t>(config[386]) & 7, 1);
    EXPECT_EQ(StoredName(config, 52), "ANNA");
    EXPECT_EQ(StoredName(config, 208), "BOB");
}

// A cheat name typed in the name entry switches its unlock, which the settings saved as the
// game started keep; the name shown afterwards (the stored one) starts the game.
TEST(FrontendRunTest, ACheatTypedLightsItsBitInTheSettings)
{
    TestEnv env;
    // The second cheat of the list switches the four classic bonus cars (byte 48 bit 3).
    const std::string cheat = NameEntry_GetCheatNameForTests(2);
    const ProgramRun run = Start(env, "cheat",
                                 "tick 0 from MainMenu\ntick 3 tap RETURN\n"
                                 "tick 0 from ChampionshipSetupMenu\ntick 30 tap RETURN\n"
                                 "tick 0 from ChampionshipNameEntryMenu\n" +
                                     TypeName(cheat, 20) +
                                     "tick 0 from ChampionshipNameEntryMenu\ntick 20 tap RETURN\n" +
                                     kThroughTheService + "tick 0 from go\ntick 5 end\n",
                                 kEndToEndClockRate, "48=0");
    ASSERT_EQ(WaitFor(run), 0) << ReadWholeFile(run.stderrPath);
    const std::string config = ReadWholeFile(ConfigFile(env, "cheat"));
    ASSERT_EQ(config.size(), 7712u);
    EXPECT_EQ(static_cast<uint8_t>(config[48]) & 0x08, 0x08);
    EXPECT_NE(StoredName(config, 52), cheat) << "a cheat is never a name";
}

// A time trial (its first stage ticked at the stage select) raced until Escape pauses it and
// Shift+Q leaves it: the game hands back, the loading picture shows while the menus are built
// again, the pan comes back to the main menu (at the time trial's item) and the quit ends the
// program.
TEST(FrontendRunTest, ShiftQInATimeTrialsPauseGoesBackToTheMainMenu)
{
    TestEnv env;
    const ProgramRun run = Start(env, "timetrial",
                                 "tick 0 from MainMenu\ntick 3 tap RIGHT\ntick 6 tap RIGHT\n"
                                 "tick 16 tap RETURN\n"
                                 "tick 0 from TimeTrialSetupMenu\ntick 30 tap RETURN\n"
                                 "tick 0 from TimeTrialNameEntryMenu\ntick 20 tap RETURN\n"
                                 "tick 0 from SelectYourStageMenu\ntick 20 tap RETURN\n"
                                 "tick 25 tap UP\ntick 30 tap RETURN\n" +
                                     std::string(kThroughTheService) +
                                     "tick 0 from go\ntick 10 down ESCAPE\ntick 15 up ESCAPE\n"
                                     "tick 30 down SHIFT\ntick 32 down Q\n"
                                     "tick 0 from MainMenu\ntick 1 up Q\ntick 2 up SHIFT\n" +
                                     QuitFrom(2, kFirstQuitMove) + "tick 400 end\n");
    ASSERT_EQ(WaitFor(run), 0) << ReadWholeFile(run.stderrPath);
    const std::string errors = ReadWholeFile(run.stderrPath);
    EXPECT_EQ(CountReports(errors), 1) << errors;
    const std::string trace = ReadWholeFile(run.tracePath);
    const size_t pause = trace.find("state 5 next 10 ");
    ASSERT_NE(pause, std::string::npos) << trace.substr(0, 300);
    const size_t leave = trace.find("state 10 next 11 ", pause);
    ASSERT_NE(leave, std::string::npos);
    EXPECT_NE(trace.find("state 11 next 12 ", leave), std::string::npos) << "the game ended";

    const std::vector<Frame> frames = ReadFrames(run.framesDir);
    ASSERT_GT(frames.size(), 5u);
    const Frame& mainMenu = frames[1];
    // After the race (frames of neither menu nor picture), the dark loading picture, then the
    // main menu's window again.
    size_t nLast = frames.size() - 1;
    ASSERT_TRUE(SameBackdrop(frames[nLast], mainMenu));
    while (nLast > 0 && SameBackdrop(frames[nLast - 1], mainMenu))
        --nLast;
    ASSERT_GT(nLast, 2u);
    EXPECT_LT(Brightness(frames[nLast - 1]), 60) << "the loading picture before the menus";
}

// The rally school's item pans to its marker and hands over to the school, whose menus open on
// the school selection (level 0's first lesson, the configuration's default): Return chooses the
// level and Return the lesson. Its movies play, its intro pan is skipped with Return, the lesson
// left alone until it runs out of time, with no line reached (the marking's report), then its
// exit pan. The results page is left with Return, the school with Escape from the lesson's menu
// and from its main menu; the main menu comes up again and the quit ends the program.
TEST(FrontendRunTest, TheRallySchoolItemGoesIntoTheSchoolAndBack)
{
    TestEnv env;
    std::string skip;
    for (int nTick = 20; nTick <= 200; nTick += 10)
        skip += "tick " + std::to_string(nTick) + " tap RETURN\n";
    const ProgramRun run = Start(env, "school",
                                 "tick 0 from MainMenu\ntick 3 tap RIGHT\ntick 6 tap RIGHT\n"
                                 "tick 9 tap RIGHT\ntick 19 tap RETURN\n"
                                 "tick 0 from school\ntick 2 tap RETURN\ntick 6 tap RETURN\n" +
                                     skip +
                                     "tick 0 from school-results\ntick 2 tap RETURN\n"
                                     "tick 0 from school\ntick 2 tap ESCAPE\ntick 6 tap ESCAPE\n"
                                     "tick 0 from back\ntick 0 from MainMenu\n" +
                                     QuitFrom(3, kFirstQuitMove) + "tick 400 end\n");
    ASSERT_EQ(WaitFor(run), 0) << ReadWholeFile(run.stderrPath);
    const std::string errors = ReadWholeFile(run.stderrPath);
    EXPECT_EQ(CountReports(errors), 2) << errors;
    EXPECT_NE(errors.find("lines missed"), std::string::npos) << errors;
    // The school's welcome state ran its menus, the lesson's stage its race and its exit pan.
    EXPECT_NE(errors.find("ENTERING SCHOOL FRONTEND"), std::string::npos);
    const std::vector<int> states = States(ReadWholeFile(run.tracePath));
    for (int nState : {2, 5, 9})
        EXPECT_NE(std::find(states.begin(), states.end(), nState), states.end()) << nState;
    const std::string log = ReadWholeFile(LogFile(env, "school"));
    // The hand-over is made once, by the tick that ends the pan: the ticks that fall due before
    // the main thread's shutdown stops the timer leave it alone.
    const size_t handedOver = log.find("MENUMOVE_GO_TO_RALLY_SCHOOL");
    ASSERT_NE(handedOver, std::string::npos) << log;
    EXPECT_EQ(log.find("MENUMOVE_GO_TO_RALLY_SCHOOL", handedOver + 1), std::string::npos) << log;
    EXPECT_NE(log.find("*** GOING INTO THE RALLY SCHOOL FRONTEND ***"), std::string::npos);
    EXPECT_NE(log.find("RALLSCHL\\TRACKS\\EASY\\TASK1\\TASK1 for path in game"), std::string::npos);
    EXPECT_NE(log.find("!!! QUIT !!!"), std::string::npos) << "the quit menu ended it";
}

// A slot file written by the data kit's command into the installation shows in the load-game
// menu with its file's date: two runs whose slot files differ only in their dates rest on frames
// that differ in one line of text alone, the slot's, at the top of the list.
TEST(FrontendRunTest, ASlotWrittenByTheDataKitShowsInTheLoadGameMenuWithItsDate)
{
    TestEnv env;
    // Left twice from the first item to the load game, its list at rest for a while and taken as
    // a shot, then back and the quit.
    const std::string script = "tick 0 from MainMenu\ntick 3 tap LEFT\ntick 6 tap LEFT\n"
                               "tick 16 tap RETURN\n"
                               "tick 0 from LoadGameSlotSelect\ntick 200 shot load-game\n"
                               "tick 240 tap ESCAPE\n"
                               "tick 0 from MainMenu\n" +
                               QuitFrom(5, kFirstQuitMoveBack) + "tick 400 end\n";
    const auto slotOn = [](std::tm date)
    {
        return [date](const std::filesystem::path& root) mutable
        {
            const std::string slot = (root / "c" / "Dezor" / "save" / "SAVESLOT0.dks").string();
            const std::string command = std::string("'") + DATAKIT_BINARY + "' saveslot '" + slot +
                                        "' name=ANNA,car=5,rally=2,stage=1,entrant=0,points=10/6"
                                        " > /dev/null";
            const int status = std::system(command.c_str());
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
            date.tm_isdst = -1;
            const time_t when = std::mktime(&date);
            const timespec times[2] = {{when, 0}, {when, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, slot.c_str(), times, 0), 0);
        };
    };
    std::tm first{}, second{};
    first.tm_year = 2026 - 1900, first.tm_mon = 11, first.tm_mday = 12, first.tm_hour = 10;
    second.tm_year = 2001 - 1900, second.tm_mon = 0, second.tm_mday = 3, second.tm_hour = 22;
    const ProgramRun runs[2] = {Start(env, "slotfirst", script, "1", "", {}, slotOn(first)),
                                Start(env, "slotsecond", script, "1", "", {}, slotOn(second))};
    // Both are waited for before either is judged, so that neither is left running.
    const int aStatus[2] = {WaitFor(runs[0]), WaitFor(runs[1])};
    Frame aRest[2];
    for (int r = 0; r < 2; ++r)
    {
        ASSERT_EQ(aStatus[r], 0) << ReadWholeFile(runs[r].stderrPath);
        const std::string errors = ReadWholeFile(runs[r].stderrPath);
        EXPECT_EQ(CountReports(errors), 1) << "only the start-up's notice: " << errors;
        const std::string log = ReadWholeFile(LogFile(env, r == 0 ? "slotfirst" : "slotsecond"));
        EXPECT_NE(log.find("Init LoadGameSlotSelect_Initialise 1"), std::string::npos) << log;
        aRest[r] = ShotFrame(runs[r].framesDir, "load-game");
        ASSERT_FALSE(aRest[r].rgb.empty()) << "the load game rested";
    }
    const Frame& a = aRest[0];
    const Frame& b = aRest[1];
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    int nTop = -1, nBottom = -1, nLeft = static_cast<int>(a.width), nRight = -1;
    for (DWORD y = 0; y < a.height; ++y)
        for (DWORD x = 0; x < a.width; ++x)
        {
            const size_t at = (static_cast<size_t>(y) * a.width + x) * 3;
            if (std::equal(a.rgb.begin() + at, a.rgb.begin() + at + 3, b.rgb.begin() + at))
                continue;
            nTop = nTop < 0 ? static_cast<int>(y) : nTop;
            nBottom = static_cast<int>(y);
            nLeft = std::min(nLeft, static_cast<int>(x));
            nRight = std::max(nRight, static_cast<int>(x));
        }
    ASSERT_GE(nTop, 0) << "the dates differ on the screen";
    EXPECT_LT(nBottom - nTop, 17) << "one line of the list, rows " << nTop << " to " << nBottom;
    EXPECT_LT(nTop, static_cast<int>(a.height) / 4) << "the list's first line";
    EXPECT_GT(nRight - nLeft, 60) << "a date's width";
}

} // namespace
