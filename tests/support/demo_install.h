// The data kit's demo installation for tests that want a fresh one each. Writing it costs a
// second of drawing and hundreds of synced files, so a test program writes it once, into a
// private template under the system's temporary directory (removed when the program ends), and
// every call copies that tree.
#pragma once

#include <filesystem>

#include "tools/datakit/install.h"

// Leaves under `dir` what datakit::InstallDemo(dir) leaves there and returns the same summary:
// the same files with the same bytes, every file replaced whole, and the registry file written
// for `dir`, keeping the game key's values of one already there. Throws datakit::Error on
// failure.
datakit::InstallSummary InstallDemoCopy(const std::filesystem::path& dir);
