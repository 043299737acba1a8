// Writes the demo installation that a whole test run copies from: `dezor_demo_template DIR`
// writes it afresh under DIR and then DIR.manifest, its summary, which the tests' environment
// names (DEZOR_DEMO_TEMPLATE). The manifest is written last, so a run cut short leaves none.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/demo_install.h"

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: dezor_demo_template DIR\n");
        return 2;
    }
    try
    {
        const fs::path dir = fs::absolute(argv[1]).lexically_normal();
        const fs::path manifest = dir.string() + ".manifest";
        std::error_code ec;
        fs::remove(manifest, ec);
        fs::remove_all(dir, ec);
        const datakit::InstallSummary summary = datakit::InstallDemoForTests(dir);
        WriteDemoTemplateManifest(manifest, summary);
        std::printf("demo template written under %s (%zu files)\n", dir.c_str(),
                    summary.files.size());
        return 0;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "dezor_demo_template: %s\n", e.what());
        return 1;
    }
}
