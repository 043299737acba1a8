// The data kit's demo installation for tests that want a fresh one each. Writing it costs a
// second of drawing and hundreds of synced files, so a test program writes it once, into a
// private template under the system's temporary directory (removed when the program ends), and
// every call copies that tree; the stages' folders (disc/game/<country>/<n>/ and
// disc/game/SECRET/<name>/, but the demo stage's NZ/1, whose start positions tests rewrite), most
// of its bytes, are hard links to the template's files where the file system allows. Their
// files must only be read, or replaced whole by a rename (datakit::WriteFileAtomically), never
// written in place.
#pragma once

#include <filesystem>

#include "tools/datakit/install.h"

// Leaves under `dir` what datakit::InstallDemoForTests(dir) leaves there and returns the same
// summary: the same files with the same bytes (the stages' files linked), every file replaced
// whole, and the registry file written for `dir`, keeping the game key's values of one already
// there. Throws datakit::Error on failure.
datakit::InstallSummary InstallDemoCopy(const std::filesystem::path& dir);
