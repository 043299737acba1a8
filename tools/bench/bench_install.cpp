/*
 * Installs the data kit's demo and makes its registry the program's. InstallDemoOnce makes one
 * installation a run, in a fresh temporary directory that is removed at exit, and later calls
 * return the same root. UseInstallation sets DEZOR_REGISTRY first and then reloads the registry,
 * so that the new file is read.
 */
#include "tools/bench/bench_install.h"

#include <cstdlib>
#include <filesystem>

#include "platform/reg/reg.h"
#include "tools/datakit/install.h"

namespace bench
{
namespace
{
// The run's installation, removed when the run ends (each is about 74 MB).
std::string gOwnDir;

void RemoveOwnInstall()
{
    std::error_code ec;
    std::filesystem::remove_all(gOwnDir, ec);
}
} // namespace

std::string UseInstallation(const datakit::InstallSummary& install)
{
    setenv("DEZOR_REGISTRY", install.registryFile.c_str(), 1);
    RegReload();
    return (install.root / "c" / "Dezor").string();
}

std::string InstallDemoAt(const std::string& dir)
{
    return UseInstallation(datakit::InstallDemoForTests(dir));
}

std::string InstallDemoOnce()
{
    static const std::string hardDisk = []
    {
        char pattern[] = "/tmp/dezor-bench-install-XXXXXX";
        // If no directory can be made, the demo goes straight under /tmp and nothing is removed at
        // exit.
        if (mkdtemp(pattern) == nullptr)
            return InstallDemoAt("/tmp");
        gOwnDir = pattern;
        std::atexit(RemoveOwnInstall);
        return InstallDemoAt(gOwnDir);
    }();
    return hardDisk;
}
} // namespace bench
