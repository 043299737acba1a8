// A headless run of the whole program on a fresh demo installation, driven through its menus by
// an input script: its states traced, its results and log written, its stage seeded.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/integration/spawn_env.h"
#include "tests/support/demo_install.h"
#include "tests/support/test_env.h"
#include "tools/datakit/config_writer.h"
#include "tools/datakit/install.h"

struct ProgramRun
{
    pid_t pid = -1;
    std::string stderrPath, tracePath, resultsPath, framesDir, logPath, configPath;
};

struct RunOptions
{
    // A configuration file of the defaults changed by these entries, or these bytes as the
    // file; with neither, the run is the installation's first.
    std::string configEntries;
    std::string configFile;
    bool capture = false;      // its frames saved
    bool everyCountry = false; // every country's stages installed, not only the demo stage's few
    std::string seed = "1";    // the stage's random numbers
    std::string clockRate = kEndToEndClockRate;
    // Called with the installation's root once it is written, before the program starts.
    std::function<void(const std::filesystem::path&)> prepare;
};

// Starts the program on a fresh demo installation NAME under the test's root with the script.
inline ProgramRun StartProgram(const TestEnv& env, const std::string& name,
                               const std::string& script, const RunOptions& options = {})
{
    const datakit::InstallSummary demo = options.everyCountry ? datakit::InstallDemo(env.Path(name))
                                                              : InstallDemoCopy(env.Path(name));
    ProgramRun run;
    run.stderrPath = env.Path(name + ".stderr");
    run.tracePath = env.Path(name + ".trace");
    run.resultsPath = env.Path(name + ".results");
    run.logPath = (demo.root / "c" / "error.txt").string();
    run.configPath = (demo.root / "c" / "Dezor" / "save" / "diVevov.cfg").string();
    if (!options.configEntries.empty())
        datakit::WriteConfigFile(run.configPath, options.configEntries);
    else if (!options.configFile.empty())
    {
        std::filesystem::create_directories(std::filesystem::path(run.configPath).parent_path());
        WriteWholeFile(run.configPath, options.configFile);
    }
    if (options.prepare)
        options.prepare(demo.root);
    WriteWholeFile(env.Path(name + ".input"), script);
    std::filesystem::create_directories(env.Path(name + "-run"));
    std::map<std::string, std::string> vars = {{"SDL_VIDEODRIVER", "dummy"},
                                               {"SDL_AUDIODRIVER", "dummy"},
                                               {"XDG_RUNTIME_DIR", env.Path(name + "-run")},
                                               {"DEZOR_REGISTRY", demo.registryFile.string()},
                                               {"DEZOR_INPUT", env.Path(name + ".input")},
                                               {"DEZOR_TRACE", run.tracePath},
                                               {"DEZOR_RESULTS", run.resultsPath},
                                               {"DEZOR_RANDOM_SEED", options.seed},
                                               {"DEZOR_CLOCK_RATE", options.clockRate},
                                               {"DEZOR_DEBUG", "1"},
                                               {"DEZOR_LOG", "1"},
                                               {"DEZOR_CAPTURE", ""},
                                               {"DEZOR_GAME_DATA", ""},
                                               {"DEZOR_NET", ""}};
    if (options.capture)
    {
        run.framesDir = env.Path(name + "-frames");
        std::filesystem::create_directories(run.framesDir);
        vars["DEZOR_CAPTURE"] = run.framesDir;
    }
    run.pid = SpawnWithEnvironment(DEZOR_BINARY, vars, run.stderrPath);
    EXPECT_GT(run.pid, 0) << "cannot start " << DEZOR_BINARY;
    return run;
}
