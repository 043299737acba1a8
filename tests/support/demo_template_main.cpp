// Writes the demo installation that a whole test run copies from, and removes it at the run's end:
//   dezor_demo_template MANIFEST           writes it afresh into a directory of its own under the
//                                          temporary directory (TMPDIR), where the tests make their
//                                          files, so that their copies link to its stage files;
//                                          then MANIFEST, its summary, which the tests' environment
//                                          names (DEZOR_DEMO_TEMPLATE). The manifest is written
//                                          last, so a run cut short leaves none.
//   dezor_demo_template --remove MANIFEST  removes the installation MANIFEST names, and MANIFEST.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/demo_install.h"

namespace fs = std::filesystem;

namespace
{

constexpr const char kPrefix[] = "dezor-demo-template-";

// Removes the installation a manifest names, and the manifest. Only a directory this program made
// is removed, whatever a damaged manifest names.
void Remove(const fs::path& manifest)
{
    std::error_code ec;
    if (!fs::exists(manifest, ec))
        return;
    const fs::path root = ReadDemoTemplateManifest(manifest).root;
    if (root.filename().string().rfind(kPrefix, 0) != 0)
        throw datakit::Error(manifest.string() + " names " + root.string() +
                             ", which is not a template's directory");
    fs::remove_all(root, ec);
    if (ec)
        throw datakit::Error("cannot remove " + root.string() + ": " + ec.message());
    fs::remove(manifest);
}

} // namespace

int main(int argc, char** argv)
{
    const bool remove = argc == 3 && std::string(argv[1]) == "--remove";
    if (argc != 2 && !remove)
    {
        std::fprintf(stderr, "usage: dezor_demo_template [--remove] MANIFEST\n");
        return 2;
    }
    try
    {
        const fs::path manifest = fs::absolute(argv[argc - 1]).lexically_normal();
        if (remove)
        {
            Remove(manifest);
            return 0;
        }
        // One a run cut short left behind.
        try
        {
            Remove(manifest);
        }
        catch (const std::exception& e)
        {
            std::fprintf(stderr, "dezor_demo_template: %s\n", e.what());
            std::error_code ec;
            fs::remove(manifest, ec);
        }
        std::string dir = (fs::temp_directory_path() / (std::string(kPrefix) + "XXXXXX")).string();
        if (mkdtemp(dir.data()) == nullptr)
            throw datakit::Error("cannot make a directory " + dir + ": " + std::strerror(errno));
        try
        {
            const datakit::InstallSummary summary = datakit::InstallDemoForTests(dir);
            WriteDemoTemplateManifest(manifest, summary);
            std::printf("demo template written under %s (%zu files)\n", dir.c_str(),
                        summary.files.size());
        }
        catch (...)
        {
            std::error_code ec;
            fs::remove_all(dir, ec);
            throw;
        }
        return 0;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "dezor_demo_template: %s\n", e.what());
        return 1;
    }
}
