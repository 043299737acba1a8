// The options of the real program, run headless on a fresh demo installation: the screen size
// and the music level set through the options' panels on a first run, and a later run on the
// configuration it saved, whose time trial is shown at that size and whose time the records'
// stage table then lists. The scripts count menu and race ticks from the moments the program
// reports, never the wall clock.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/integration/drive_plan_run.h"
#include "tests/integration/menu_run.h"
#include "tests/integration/program_run.h"
#include "tests/support/test_env.h"
#include "tools/datakit/config_writer.h"

namespace
{

// The stage's random numbers of the plan and of the run that drives it: the same drive.
constexpr const char* kSeed = "1";

// Configuration bytes: the music level (bits 0-6; bit 7 is another setting's) and the screen
// size (0 is 320 x 240).
constexpr size_t kMusicLevel = 15, kScreenSize = 19;
// The graphics bits, and the display and detail settings a first run fits to the hardware class.
constexpr size_t kGraphicsBits = 16, kDisplayItem = 20, kObjectDetail = 21, kDetail22 = 22,
                 kDetail23 = 23, kCarDetail = 24;
constexpr unsigned kLevelBits = 0x7F, kLevelTopBit = 0x80;

// The demo stage's record (the first country's first stage): holder, total in hundredths at 26,
// flags at 28 with bit 4 for a time a player set.
constexpr size_t kStageRecord = datakit::kConfigStageTimes;
constexpr size_t kRecordTotal = 26, kRecordFlags = 28, kHolderSize = 12;
constexpr unsigned kSetByAPlayer = 0x10;

ProgramRun Start(const TestEnv& env, const std::string& name, const std::string& script,
                 const std::string& config = "", bool capture = false)
{
    RunOptions options;
    options.configFile = config;
    options.capture = capture;
    options.seed = kSeed;
    return StartProgram(env, name, script, options);
}

// The exit status, or -1 when the process did not end within the hang guard.
int WaitFor(const ProgramRun& run)
{
    return WaitForExit(run.pid);
}

unsigned Byte(const std::string& config, size_t at)
{
    return static_cast<uint8_t>(config[at]);
}

unsigned Word(const std::string& config, size_t at)
{
    return Byte(config, at) | Byte(config, at + 1) << 8;
}

std::string Holder(const std::string& config)
{
    const std::string field = config.substr(kStageRecord, kHolderSize);
    return field.substr(0, field.find('\0'));
}

// The first player's stage time in hundredths from the results, or -1.
int StageTime(const ProgramRun& run)
{
    int nTime = -1;
    std::sscanf(ReadWholeFile(run.resultsPath).c_str(), "%d", &nTime);
    return nTime;
}

// From the main menu's first item to the options (three to the left). The options' menus take
// keys once their items have swung in, the panels once they have slid in.
const char* const kToTheOptions = "tick 0 from MainMenu\ntick 3 tap LEFT\ntick 6 tap LEFT\n"
                                  "tick 9 tap LEFT\ntick 19 tap RETURN\n";
// The game's hand-back, then the main menu as the front end comes up again.
const char* const kBackAtTheMainMenu = "tick 0 from back\ntick 0 from MainMenu\n";

} // namespace

// The demo installation's first start fits the settings to its hardware class before the main
// menu comes up, and a quit at once saves them: every detail on, the weather and the 3D sprites
// (the thrown dust and mud, the tyre marks and the car getting dirty) among them, at 640 x 480.
TEST(OptionsRunTest, TheDemoInstallationsFirstStartTurnsEveryDetailOn)
{
    TestEnv env;
    const ProgramRun first =
        Start(env, "first", "tick 0 from MainMenu\n" + QuitFrom(0, 3) + "tick 400 end\n");
    ASSERT_EQ(WaitFor(first), 0) << ReadWholeFile(first.stderrPath);
    EXPECT_NE(ReadWholeFile(env.Path("first/registry.ini")).find("Initialised=1"),
              std::string::npos)
        << "the first-run settings were made";
    const std::string config = ReadWholeFile(first.configPath);
    ASSERT_EQ(config.size(), datakit::kConfigSize) << "the quit saved the settings";
    constexpr unsigned kWeather = 0x40, k3DSprites = 0x80;
    EXPECT_EQ(Byte(config, kGraphicsBits) & (kWeather | k3DSprites), kWeather | k3DSprites);
    EXPECT_EQ(Byte(config, kObjectDetail), 1u);
    for (size_t at : {kDetail22, kDetail23, kCarDetail})
        EXPECT_EQ(Byte(config, at), 2u) << "byte " << at;
    EXPECT_EQ(Byte(config, kScreenSize), 2u) << "640 x 480";
    EXPECT_EQ(Byte(config, kDisplayItem), 1u);
}

// A first run goes to the options, the game options, the graphics panel and its display panel,
// where the screen size goes two to the left from 640 x 480 to 320 x 240; back to the game
// options, its sound panel's third level one to the left; back out to the main menu and its quit.
// The saved configuration holds both. A second run on it plays a time trial of the demo stage
// with the planned keys: its frames are 320 x 240 from the loading to the finish, and the time is
// the stage's record in the stage table of the records, which is drawn otherwise than before the
// race; the music level is what the first run set.
TEST(OptionsRunTest, TheScreenSizeAndMusicLevelSetInTheOptionsHoldForTheNextRunsTimeTrial)
{
    TestEnv env;
    const std::string options =
        std::string(kToTheOptions) +
        "tick 0 from OptionsMenu\ntick 30 tap RETURN\n"
        "tick 0 from GameOptionsMenu\ntick 30 tap RETURN\n"
        // Five down past the graphics' own items and the detail panel to the display panel.
        "tick 0 from GraphicsOptionsMenu\ntick 20 tap DOWN\ntick 25 tap DOWN\ntick 30 tap DOWN\n"
        "tick 35 tap DOWN\ntick 40 tap DOWN\ntick 45 tap RETURN\n"
        // Two down to the screen size, two to the left.
        "tick 0 from DisplayOptionsMenu\ntick 20 tap DOWN\ntick 25 tap DOWN\ntick 30 tap LEFT\n"
        "tick 35 tap LEFT\ntick 45 tap ESCAPE\n"
        "tick 0 from GraphicsOptionsMenu\ntick 20 tap ESCAPE\n"
        // The game options' current item is still the graphics: one down is the sound.
        "tick 0 from GameOptionsMenu\ntick 30 tap DOWN\ntick 35 tap RETURN\n"
        "tick 0 from SoundOptionsMenu\ntick 20 tap DOWN\ntick 25 tap DOWN\ntick 30 tap LEFT\n"
        "tick 40 tap ESCAPE\n"
        "tick 0 from GameOptionsMenu\ntick 30 tap ESCAPE\n"
        "tick 0 from OptionsMenu\ntick 30 tap ESCAPE\n"
        "tick 0 from MainMenu\n" +
        QuitFrom(4, 20) + "tick 400 end\n";
    const ProgramRun first = Start(env, "options", options);
    // The settings a first run keeps, from one that quits at once.
    const ProgramRun unchanged =
        Start(env, "unchanged", "tick 0 from MainMenu\n" + QuitFrom(0, 3) + "tick 400 end\n");
    const DrivePlan plan = [&]
    {
        SavedVariable seed("DEZOR_RANDOM_SEED");
        setenv("DEZOR_RANDOM_SEED", kSeed, 1);
        return PlanDrive(env, "plan");
    }();
    // Both are waited for before either is judged, so that neither is left running.
    const int nStatus = WaitFor(first);
    const int nUnchangedStatus = WaitFor(unchanged);
    ASSERT_EQ(nStatus, 0) << ReadWholeFile(first.stderrPath);
    ASSERT_EQ(nUnchangedStatus, 0) << ReadWholeFile(unchanged.stderrPath);
    EXPECT_EQ(CountReports(ReadWholeFile(first.stderrPath)), 1)
        << "only the start-up's notice: " << ReadWholeFile(first.stderrPath);
    EXPECT_NE(ReadWholeFile(first.logPath).find("!!! QUIT !!!"), std::string::npos)
        << "the main menu's quit ended it";

    const std::string config = ReadWholeFile(first.configPath);
    const std::string before = ReadWholeFile(unchanged.configPath);
    ASSERT_EQ(config.size(), datakit::kConfigSize) << "the quit saved the settings";
    ASSERT_EQ(before.size(), datakit::kConfigSize);
    EXPECT_EQ(Byte(before, kScreenSize), 2u) << "a first run's 640 x 480";
    EXPECT_EQ(Byte(config, kScreenSize), 0u) << "320 x 240";
    EXPECT_EQ(Byte(config, kMusicLevel) & kLevelBits, (Byte(before, kMusicLevel) & kLevelBits) - 1)
        << "the music one level lower";
    EXPECT_EQ(Byte(config, kMusicLevel) & kLevelTopBit, Byte(before, kMusicLevel) & kLevelTopBit)
        << "the top bit kept";

    // The second run: the stage table as the first run left it, the time trial, and the table
    // again.
    ASSERT_GT(plan.nFinishTicks, 0) << ReadWholeFile(env.Path("plan.stderr"));
    const std::string script = kToTheOptions + ThroughTheStageTable("table-before") +
                               // From the options' item two to the left is the time trial.
                               "tick 20 tap LEFT\ntick 23 tap LEFT\ntick 33 tap RETURN\n"
                               "tick 0 from TimeTrialSetupMenu\ntick 30 tap RETURN\n"
                               "tick 0 from TimeTrialNameEntryMenu\n" +
                               TypeName("KEA", 20) +
                               "tick 0 from SelectYourStageMenu\ntick 20 tap RETURN\n"
                               "tick 120 tap UP\ntick 130 tap RETURN\n" +
                               kThroughTheService + plan.script +
                               // The stage times, the record set and continue.
                               ThroughTheEndScreens("RRR") + kBackAtTheMainMenu +
                               // Back at the time trial's item: two to the right is the options.
                               "tick 20 tap RIGHT\ntick 23 tap RIGHT\ntick 33 tap RETURN\n" +
                               ThroughTheStageTable("table-after") + QuitFrom(4, 20) +
                               "tick 400 end\n";
    // The same machine: the registry the first run left says its first-run settings were made,
    // which a fresh installation's would make again over the configuration's.
    std::filesystem::create_directories(env.Path("second"));
    std::filesystem::copy_file(env.Path("options/registry.ini"), env.Path("second/registry.ini"));
    const ProgramRun second = Start(env, "second", script, config, true);
    const int nSecondStatus = WaitFor(second);
    ASSERT_EQ(nSecondStatus, 0) << ReadWholeFile(second.stderrPath);
    const std::string errors = ReadWholeFile(second.stderrPath);
    EXPECT_EQ(CountReports(errors), 1) << "only the start-up's notice: " << errors;
    EXPECT_NE(ReadWholeFile(second.logPath).find("!!! QUIT !!!"), std::string::npos)
        << "the main menu's quit ended it";

    const int nTime = StageTime(second);
    EXPECT_NEAR(nTime, plan.nFinishTicks * 4, 5 * 4) << "the car finished";
    const std::string saved = ReadWholeFile(second.configPath);
    ASSERT_EQ(saved.size(), datakit::kConfigSize);
    EXPECT_EQ(Byte(saved, kMusicLevel), Byte(config, kMusicLevel)) << "the music level held";
    EXPECT_EQ(Byte(saved, kScreenSize), 0u);
    EXPECT_EQ(Word(saved, kStageRecord + kRecordTotal), static_cast<unsigned>(nTime));
    EXPECT_EQ(Holder(saved), "KEA");
    EXPECT_NE(Word(saved, kStageRecord + kRecordFlags) & kSetByAPlayer, 0u);
    EXPECT_EQ(Word(config, kStageRecord + kRecordFlags) & kSetByAPlayer, 0u)
        << "the first run's record was the default";

    // The menus at 640 x 480, the stage from its loading picture to the finish at 320 x 240, the
    // menus again.
    const std::vector<Frame> frames = ReadFrames(second.framesDir);
    std::vector<std::string> sizes;
    for (const Frame& f : frames)
    {
        const std::string size = std::to_string(f.width) + "x" + std::to_string(f.height);
        if (sizes.empty() || sizes.back() != size)
            sizes.push_back(size);
    }
    ASSERT_EQ(sizes, (std::vector<std::string>{"640x480", "320x240", "640x480"}));
    const auto small = [](const Frame& f) { return f.width == 320; };
    const size_t nStageFrom =
        static_cast<size_t>(std::find_if(frames.begin(), frames.end(), small) - frames.begin());
    const size_t nStageTo = static_cast<size_t>(
        std::find_if(frames.rbegin(), frames.rend(), small).base() - frames.begin());

    // The stage table before the race and after it, each shot while it waited (frames of the
    // menus on either side of the stage): alike but for the first row, whose holder and time are
    // the new record's.
    const Frame tableBefore = ShotFrame(second.framesDir, "table-before");
    const Frame tableAfter = ShotFrame(second.framesDir, "table-after");
    const auto shown = [](const Frame& shot, auto from, auto to)
    { return std::any_of(from, to, [&](const Frame& f) { return f.rgb == shot.rgb; }); };
    ASSERT_FALSE(tableBefore.rgb.empty());
    ASSERT_FALSE(tableAfter.rgb.empty());
    EXPECT_TRUE(shown(tableBefore, frames.begin(),
                      frames.begin() + static_cast<std::ptrdiff_t>(nStageFrom)));
    EXPECT_TRUE(
        shown(tableAfter, frames.begin() + static_cast<std::ptrdiff_t>(nStageTo), frames.end()));
    ExpectTheFirstRowsChanged(tableBefore, tableAfter, 1);
}
