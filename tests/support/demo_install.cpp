#include "tests/support/demo_install.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tools/datakit/file_io.h"
#include "tools/datakit/registry_writer.h"

namespace fs = std::filesystem;

namespace
{

// The installation's root as the data kit names it: absolute, normalised, and without the
// empty last component a trailing separator leaves.
fs::path RootOf(const fs::path& dir)
{
    fs::path p = fs::absolute(dir).lexically_normal();
    if (!p.has_filename() && p.has_relative_path())
        p = p.parent_path();
    return p;
}

// One installation written by the data kit into a directory of this process's own, and what it
// holds: every directory and file (in an order that puts a directory before its contents) but
// the registry file, which names the installation's own directories and is written per copy.
class DemoTemplate
{
public:
    DemoTemplate()
    {
        // A template the test run wrote once for all its programs (demo_template_main.cpp).
        if (const char* manifest = std::getenv("DEZOR_DEMO_TEMPLATE");
            manifest != nullptr && *manifest != '\0')
        {
            owner_ = -1;
            summary_ = ReadDemoTemplateManifest(manifest);
            dir_ = summary_.root;
            ReadRegistryAndEntries();
            return;
        }
        std::string pattern = (fs::temp_directory_path() / "dezor-demo-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw datakit::Error("cannot make the demo template's directory " + pattern + ": " +
                                 std::strerror(errno));
        dir_ = pattern;
        try
        {
            summary_ = datakit::InstallDemoForTests(dir_);
            ReadRegistryAndEntries();
        }
        catch (...)
        {
            Remove();
            throw;
        }
    }
    ~DemoTemplate() { Remove(); }
    DemoTemplate(const DemoTemplate&) = delete;
    DemoTemplate& operator=(const DemoTemplate&) = delete;

    const datakit::InstallSummary& Summary() const { return summary_; }
    const datakit::RegistryModel& Registry() const { return registry_; }
    // Paths relative to the root, and whether each is a directory.
    const std::vector<std::pair<fs::path, bool>>& Entries() const { return entries_; }

    // `path` under the template's root moved to the same place under `root`.
    fs::path Rebase(const fs::path& path, const fs::path& root) const
    {
        return root / path.lexically_relative(summary_.root);
    }

private:
    void ReadRegistryAndEntries()
    {
        const std::vector<uint8_t> bytes = datakit::ReadFileBytes(summary_.registryFile);
        registry_ = datakit::ParseRegistry(std::string(bytes.begin(), bytes.end()));
        for (auto it = fs::recursive_directory_iterator(summary_.root);
             it != fs::recursive_directory_iterator(); ++it)
            if (it->path() != summary_.registryFile)
                entries_.emplace_back(it->path().lexically_relative(summary_.root),
                                      it->is_directory());
    }

    void Remove()
    {
        // A forked child that exits (a death test's) leaves the template to its parent; a shared
        // template belongs to the test run.
        if (owner_ != getpid())
            return;
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    pid_t owner_ = getpid();
    fs::path dir_;
    datakit::InstallSummary summary_;
    datakit::RegistryModel registry_;
    std::vector<std::pair<fs::path, bool>> entries_;
};

const DemoTemplate& Template()
{
    // Made on the first call; a failed attempt is tried again on the next.
    static const DemoTemplate made;
    return made;
}

void MakeDirectory(const fs::path& dir)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir))
        throw datakit::Error("cannot create directory " + dir.string() + ": " +
                             (ec ? ec.message() : "a file of that name is in the way"));
}

// Whether the file (relative to the root) lies in a stage's folder, "disc/game/<country>/<n>/" or
// "disc/game/SECRET/<name>/": files that the game and the tests only read, most of the
// installation's bytes. The demo stage's own folder is not one: tests rewrite its start
// positions in place.
bool InStageFolder(const fs::path& relative)
{
    std::vector<std::string> parts;
    for (const fs::path& part : relative)
        parts.push_back(part.string());
    if (parts.size() != 5 || parts[0] != "disc" || parts[1] != "game")
        return false;
    if (parts[2] == "SECRET")
        return true;
    return parts[2].size() == 2 && !parts[3].empty() &&
           parts[3].find_first_not_of("0123456789") == std::string::npos &&
           !(parts[2] == "NZ" && parts[3] == "1");
}

// Puts the template's file at `to`: a hard link to it when `link` is asked and can be made (the
// same file system), otherwise a copy. A file already there is replaced whole by a rename, as
// the data kit's writes replace it: a reader that has it open keeps the old one, and a file
// linked to the template is never written through.
void PlaceFile(const fs::path& from, const fs::path& to, bool link)
{
    const bool exists = fs::exists(fs::symlink_status(to));
    // Already the template's own file: a rename of one link over another of the same file
    // would do nothing and leave the temporary name behind.
    if (exists && link && fs::equivalent(from, to))
        return;
    const fs::path temp = exists ? to.parent_path() / ("." + to.filename().string() + ".copy." +
                                                       std::to_string(getpid()))
                                 : to;
    try
    {
        std::error_code ec;
        if (exists)
            fs::remove(temp, ec);
        bool linked = false;
        if (link)
        {
            fs::create_hard_link(from, temp, ec);
            linked = !ec;
        }
        if (!linked)
            fs::copy_file(from, temp);
        if (exists)
            fs::rename(temp, to);
    }
    catch (...)
    {
        std::error_code ec;
        if (exists)
            fs::remove(temp, ec);
        throw;
    }
}

} // namespace

datakit::InstallSummary InstallDemoCopy(const fs::path& dir)
{
    try
    {
        const DemoTemplate& demo = Template();
        const fs::path root = RootOf(dir);
        MakeDirectory(root);
        const fs::path& from = demo.Summary().root;
        for (const auto& [relative, isDirectory] : demo.Entries())
            if (isDirectory)
                MakeDirectory(root / relative);
            else
                PlaceFile(from / relative, root / relative, InStageFolder(relative));

        datakit::InstallSummary summary;
        summary.root = root;
        summary.registryFile = demo.Rebase(demo.Summary().registryFile, root);
        for (const fs::path& made : demo.Summary().directories)
            summary.directories.push_back(demo.Rebase(made, root));
        for (const fs::path& file : demo.Summary().files)
            summary.files.push_back(demo.Rebase(file, root));

        // The drive map names this installation's directories; a registry file already there
        // keeps the game key's values and gains the ones it lacks, as the data kit keeps them.
        datakit::RegistryModel registry = demo.Registry();
        for (datakit::RegistrySection& section : registry.sections)
            if (section.name == datakit::kDrivesSection)
                for (datakit::RegistryValue& value : section.values)
                    value.value = demo.Rebase(value.value, root).string();
        if (fs::exists(summary.registryFile))
        {
            const std::vector<uint8_t> bytes = datakit::ReadFileBytes(summary.registryFile);
            datakit::RegistryModel kept =
                datakit::ParseRegistry(std::string(bytes.begin(), bytes.end()));
            for (const datakit::RegistrySection& section : registry.sections)
                for (const datakit::RegistryValue& value : section.values)
                    if (section.name == datakit::kDrivesSection ||
                        !kept.Has(section.name, value.name))
                        kept.Set(section.name, value.name, value.value);
            registry = std::move(kept);
        }
        datakit::WriteRegistryFile(summary.registryFile, registry);
        return summary;
    }
    catch (const fs::filesystem_error& e)
    {
        throw datakit::Error(e.what());
    }
}

namespace
{
constexpr const char* kManifestHeader = "dezor demo template 1";
} // namespace

void WriteDemoTemplateManifest(const fs::path& manifest, const datakit::InstallSummary& summary)
{
    std::string text = std::string(kManifestHeader) + "\n";
    text += "R " + summary.root.string() + "\n";
    text += "G " + summary.registryFile.string() + "\n";
    for (const fs::path& dir : summary.directories)
        text += "D " + dir.string() + "\n";
    for (const fs::path& file : summary.files)
        text += "F " + file.string() + "\n";
    text += "end\n";
    datakit::WriteFileAtomically(
        manifest,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

datakit::InstallSummary ReadDemoTemplateManifest(const fs::path& manifest)
{
    const std::vector<uint8_t> bytes = datakit::ReadFileBytes(manifest);
    const std::string text(bytes.begin(), bytes.end());
    datakit::InstallSummary summary;
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    bool whole = lines.size() >= 4 && lines.front() == kManifestHeader && lines.back() == "end";
    for (size_t k = 1; whole && k + 1 < lines.size(); ++k)
    {
        const std::string& line = lines[k];
        whole = line.size() > 2 && line[1] == ' ';
        const fs::path path = whole ? fs::path(line.substr(2)) : fs::path();
        switch (whole ? line[0] : '\0')
        {
            case 'R':
                summary.root = path;
                break;
            case 'G':
                summary.registryFile = path;
                break;
            case 'D':
                summary.directories.push_back(path);
                break;
            case 'F':
                summary.files.push_back(path);
                break;
            default:
                whole = false;
                break;
        }
    }
    if (!whole || summary.root.empty() || summary.registryFile.empty())
        throw datakit::Error("the demo template's manifest " + manifest.string() +
                             " is not whole: was the demo_template test run first?");
    return summary;
}
