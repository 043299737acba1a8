// The data kit's demo installation the game's stage benchmarks load from, made once a run
// and removed when the run ends.
#pragma once

#include <string>

#include "tools/datakit/install.h"

namespace bench
{
// Installs the demo under a fresh directory on the first call (removed at exit) and makes its
// registry the program's; returns the installation's hard-disk root.
std::string InstallDemoOnce();
// Installs the demo under dir and makes its registry the program's; returns the installation's
// hard-disk root.
std::string InstallDemoAt(const std::string& dir);
// Makes an installation's registry the program's; returns its hard-disk root.
std::string UseInstallation(const datakit::InstallSummary& install);
} // namespace bench
