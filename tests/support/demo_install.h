// The data kit's demo installation for tests that want a fresh one each. Writing it costs a
// second of drawing and hundreds of synced files (many more under the sanitizers), so the test
// run writes it once for all its programs (below), or, run alone, a test program writes it once
// into a private template under the system's temporary directory (removed when the program
// ends); every call copies that tree; the stages' folders (disc/game/<country>/<n>/ and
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

// A demo installation written once for a whole test run (the demo_template test), which every
// test program then copies from instead of writing its own: the manifest holds the summary of
// the installation at its root, and DEZOR_DEMO_TEMPLATE names it in the tests' environment.
// Throws datakit::Error on failure; reading a manifest that is not whole throws too.
void WriteDemoTemplateManifest(const std::filesystem::path& manifest,
                               const datakit::InstallSummary& summary);
datakit::InstallSummary ReadDemoTemplateManifest(const std::filesystem::path& manifest);
