// Player 1's keys redefined through the options' controller pages of the real program, run
// headless on a fresh demo installation, and a later run's race driven with them. The scripts
// count menu and race ticks from the moments the program reports, never the wall clock.

#include <sys/types.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/gameinfo.h"
#include "tests/integration/menu_run.h"
#include "tests/integration/program_run.h"
#include "tests/integration/spawn_env.h"
#include "tests/support/demo_install.h"
#include "tests/support/test_env.h"
#include "tools/datakit/config_writer.h"

namespace
{

// Starts the program on a fresh demo installation NAME with the script; with `config`, those
// bytes are its configuration file.
ProgramRun Start(const TestEnv& env, const std::string& name, const std::string& script,
                 const std::string& config = "")
{
    RunOptions options;
    options.configFile = config;
    return StartProgram(env, name, script, options);
}

// The exit status, or -1 when the process did not end within the hang guard.
int WaitFor(const ProgramRun& run)
{
    return WaitForExit(run.pid);
}

// The player record's controls: each one's default function bit, in the record's order.
constexpr uint32_t kFunctionBits[PLAYER_CONTROLS] = {0x1, 0x2, 0x4, 0x8, 0x100, 0x200, 0x80, 0x40};
constexpr int kAccelerator = 2;

// A control of player 1 bound to a new key on the key page.
struct Rebinding
{
    int nControl;
    char cKey; // a letter, which the script names as itself
};

// The accelerator and both gear changes, to keys no control of player 1 has by default.
constexpr Rebinding kRebindings[] = {{kAccelerator, 'A'}, {5, 'G'}, {6, 'V'}};

// The key page's script from its first input tick: down to each control in turn, Return to
// capture, Return let go, a tick without keys, the new key; then down to the continue item
// (past the hidden ninth line) and Return.
std::string RebindOnTheKeyPage(int nTick)
{
    std::string script;
    auto tap = [&](const std::string& key, int nAfter)
    {
        script += "tick " + std::to_string(nTick) + " tap " + key + "\n";
        nTick += nAfter;
    };
    int nItem = 0;
    for (const Rebinding& r : kRebindings)
    {
        for (; nItem < r.nControl; ++nItem)
            tap("DOWN", 5);
        tap("RETURN", 10);
        tap(std::string(1, r.cKey), 10);
    }
    for (; nItem < PLAYER_CONTROLS; ++nItem)
        tap("DOWN", 5);
    tap("RETURN", 0);
    return script;
}

// Player 1's key for a control, and a word of the configuration file.
constexpr size_t kPlayerOne = 52;
constexpr size_t kKeyboardZeroSettings = 6192;
constexpr size_t kSettingsFrom = 16, kSettingsSize = 84; // the player bytes the entry copies

uint32_t Word(const std::string& config, size_t at)
{
    return GameInfo_Get32(reinterpret_cast<const uint8_t*>(config.data() + at));
}

uint32_t PlayerKey(const std::string& config, int nControl)
{
    return Word(config, kPlayerOne + 68 + 4 * static_cast<size_t>(nControl));
}

// The key a control of player 1 should have after the redefinition, given the configuration
// of a run that changed nothing.
uint32_t ExpectedKey(const std::string& before, int nControl)
{
    for (const Rebinding& r : kRebindings)
        if (r.nControl == nControl)
            return static_cast<uint8_t>(r.cKey);
    return PlayerKey(before, nControl);
}

// The first car's place (x, z: along the ground, 16.16) on every race tick of a trace.
struct Place
{
    int32_t x, z;
};

std::vector<Place> RacePlaces(const std::string& trace)
{
    std::vector<Place> places;
    for (size_t at = 0; at < trace.size();)
    {
        int x = 0, y = 0, z = 0;
        if (std::sscanf(trace.c_str() + at, "state 5 next %*d | car 0 %d %d %d", &x, &y, &z) == 3)
            places.push_back({x, z});
        const size_t end = trace.find('\n', at);
        at = end == std::string::npos ? trace.size() : end + 1;
    }
    return places;
}

// How far the car went, in whole units, from its place on the race's first tick to its last.
double Distance(const std::vector<Place>& places)
{
    if (places.empty())
        return -1;
    const double dx = (places.back().x - places.front().x) / 65536.0;
    const double dz = (places.back().z - places.front().z) / 65536.0;
    return std::sqrt(dx * dx + dz * dz);
}

// The time trial from the main menu's first item to the demo stage's start: its set-up's OK,
// the name shown, the demo stage ticked at the stage select (OK is enabled only as a frame draws
// the tick, so UP comes well after it).
const char* const kToTheDemoStage = "tick 0 from MainMenu\ntick 3 tap RIGHT\ntick 6 tap RIGHT\n"
                                    "tick 16 tap RETURN\n"
                                    "tick 0 from TimeTrialSetupMenu\ntick 30 tap RETURN\n"
                                    "tick 0 from TimeTrialNameEntryMenu\ntick 20 tap RETURN\n"
                                    "tick 0 from SelectYourStageMenu\ntick 20 tap RETURN\n"
                                    "tick 120 tap UP\ntick 130 tap RETURN\n";

// The race ticks the accelerator is held from the lights going out.
constexpr int kDriveTicks = 200;

} // namespace

// On a first run player 1 goes from the main menu to the options, the game options and the
// first player's controller: the keyboard kept, the key page binds the accelerator and both gear
// changes to new keys and its continue item goes back to the game options; back out to the main
// menu and its quit. The saved configuration holds the new keys in player 1's record and in
// keyboard 0's settings entry, and the other controls' keys as a first run that only quits
// saves them. A second run on it races the demo stage: the new accelerator key drives the car
// off, the old one leaves it standing at the start.
TEST(ControlsRunTest, KeysRedefinedInTheOptionsDriveTheNextRunsRace)
{
    TestEnv env;
    // Every page of the chain takes keys once its panel has slid in and settled.
    const std::string script =
        "tick 0 from MainMenu\ntick 3 tap LEFT\ntick 6 tap LEFT\ntick 9 tap LEFT\n"
        "tick 19 tap RETURN\n"
        "tick 0 from OptionsMenu\ntick 25 tap RETURN\n"
        "tick 0 from GameOptionsMenu\ntick 25 tap DOWN\ntick 30 tap DOWN\ntick 35 tap RETURN\n"
        // The kind is not offered for a keyboard: down twice is the continue item.
        "tick 0 from ControllerMenu\ntick 25 tap DOWN\ntick 30 tap DOWN\ntick 35 tap RETURN\n"
        "tick 0 from RedefineKeysMenu\n" +
        RebindOnTheKeyPage(25) +
        // Back at the third item: down twice to back, then down three times in the options.
        "tick 0 from GameOptionsMenu\ntick 25 tap DOWN\ntick 30 tap DOWN\ntick 35 tap RETURN\n"
        "tick 0 from OptionsMenu\ntick 25 tap DOWN\ntick 30 tap DOWN\ntick 35 tap DOWN\n"
        "tick 40 tap RETURN\n"
        "tick 0 from MainMenu\n" +
        QuitFrom(4, 20) + "tick 400 end\n";
    const ProgramRun keys = Start(env, "keys", script);
    // The keys a first run keeps, from one that quits at once.
    const ProgramRun unchanged =
        Start(env, "unchanged", "tick 0 from MainMenu\n" + QuitFrom(0, 3) + "tick 400 end\n");
    // Both are waited for before either is judged, so that neither is left running.
    const int nStatus = WaitFor(keys);
    const int nUnchangedStatus = WaitFor(unchanged);
    ASSERT_EQ(nStatus, 0) << ReadWholeFile(keys.stderrPath);
    ASSERT_EQ(nUnchangedStatus, 0) << ReadWholeFile(unchanged.stderrPath);
    const std::string errors = ReadWholeFile(keys.stderrPath);
    EXPECT_EQ(CountReports(errors), 1) << "only the start-up's notice: " << errors;
    EXPECT_NE(ReadWholeFile(keys.logPath).find("!!! QUIT !!!"), std::string::npos)
        << "the main menu's quit ended it";

    const std::string config = ReadWholeFile(keys.configPath);
    const std::string before = ReadWholeFile(unchanged.configPath);
    ASSERT_EQ(config.size(), datakit::kConfigSize) << "the quit saved the settings";
    ASSERT_EQ(before.size(), datakit::kConfigSize);
    for (int n = 0; n < PLAYER_CONTROLS; ++n)
    {
        SCOPED_TRACE("control " + std::to_string(n));
        EXPECT_EQ(PlayerKey(config, n), ExpectedKey(before, n));
        EXPECT_EQ(GameInfo_Get16(reinterpret_cast<const uint8_t*>(config.data()) + kPlayerOne + 48 +
                                 2 * static_cast<size_t>(n)),
                  kFunctionBits[n])
            << "each key on its own function";
    }
    for (const Rebinding& r : kRebindings)
        EXPECT_NE(PlayerKey(before, r.nControl), static_cast<uint8_t>(r.cKey))
            << "control " << r.nControl << " had another key before";
    EXPECT_EQ(Word(config, kPlayerOne + 20), 1u) << "the keyboard's kind";
    EXPECT_EQ(config.substr(kKeyboardZeroSettings, kSettingsSize),
              config.substr(kPlayerOne + kSettingsFrom, kSettingsSize))
        << "keyboard 0's settings entry: the player's controller bytes";

    // The second run's race, once with each accelerator key held from the lights.
    struct Drive
    {
        const char* pszName;
        uint32_t uKey;
        bool boMoves;
    };
    const Drive drives[] = {
        {"new", static_cast<uint8_t>(kRebindings[0].cKey), true},
        {"old", PlayerKey(before, kAccelerator), false},
    };
    std::vector<ProgramRun> runs;
    for (const Drive& d : drives)
    {
        const std::string key = std::to_string(d.uKey), end = std::to_string(kDriveTicks);
        runs.push_back(Start(env, d.pszName,
                             std::string(kToTheDemoStage) + kThroughTheService +
                                 "tick 0 from go\ntick 0 down " + key + "\ntick " + end + " up " +
                                 key + "\ntick " + end + " end\n",
                             config));
    }
    std::vector<int> statuses;
    for (const ProgramRun& run : runs)
        statuses.push_back(WaitFor(run));
    for (size_t i = 0; i < std::size(drives); ++i)
    {
        SCOPED_TRACE(std::string("the ") + drives[i].pszName + " accelerator key");
        ASSERT_EQ(statuses[i], 0) << ReadWholeFile(runs[i].stderrPath);
        EXPECT_EQ(CountReports(ReadWholeFile(runs[i].stderrPath)), 1)
            << ReadWholeFile(runs[i].stderrPath);
        const std::vector<Place> places = RacePlaces(ReadWholeFile(runs[i].tracePath));
        ASSERT_GT(places.size(), static_cast<size_t>(kDriveTicks)) << "the race ran";
        const double distance = Distance(places);
        if (drives[i].boMoves)
            EXPECT_GT(distance, 20.0) << "the car drove off";
        else
            EXPECT_LT(distance, 0.5) << "the car stood at the start";
    }
}
