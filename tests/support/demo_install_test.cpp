#include "tests/support/demo_install.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"
#include "tools/datakit/file_io.h"

namespace
{
namespace fs = std::filesystem;

struct Entry
{
    fs::file_type type = fs::file_type::none;
    fs::perms perms = fs::perms::none;
    uintmax_t links = 0;
    std::string bytes;
};

// Everything under root, by relative path.
std::map<std::string, Entry> Snapshot(const fs::path& root)
{
    std::map<std::string, Entry> tree;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
    {
        Entry& entry = tree[e.path().lexically_relative(root).string()];
        const fs::file_status status = e.symlink_status();
        entry.type = status.type();
        entry.perms = status.permissions();
        if (entry.type == fs::file_type::regular)
        {
            entry.links = e.hard_link_count();
            entry.bytes = ReadWholeFile(e.path().string());
        }
    }
    return tree;
}

// The stages' folders, whose files a copy links to the template's: each country's numbered
// folders but the demo stage's NZ/1, and the secret stages'.
bool Linked(const std::string& name)
{
    const fs::path path = name;
    std::vector<std::string> parts(path.begin(), path.end());
    if (parts.size() != 5 || parts[0] != "disc" || parts[1] != "game" ||
        name.starts_with("disc/game/NZ/1/"))
        return false;
    return parts[2] == "SECRET" || parts[3].find_first_not_of("0123456789") == std::string::npos;
}

// The names that differ between the trees, each with what is wrong (the first few of them). A
// copy's stage files are further links to the template's (when `linked`) and every other file
// has the one link of the data kit's own.
std::string Differences(const std::map<std::string, Entry>& fresh,
                        const std::map<std::string, Entry>& copied, bool linked = true)
{
    std::vector<std::string> found;
    for (const auto& [name, entry] : fresh)
    {
        const auto it = copied.find(name);
        const bool moreLinks = linked && entry.type == fs::file_type::regular && Linked(name);
        if (it == copied.end())
            found.push_back(name + " missing");
        else if (it->second.type != entry.type)
            found.push_back(name + " of another type");
        else if (it->second.perms != entry.perms)
            found.push_back(name + " with other permissions");
        else if (entry.type == fs::file_type::regular && entry.links != 1)
            found.push_back(name + " of the data kit with other links");
        else if (moreLinks ? it->second.links < 2 : it->second.links != entry.links)
            found.push_back(name + (moreLinks ? " not linked" : " with other links"));
        else if (it->second.bytes != entry.bytes)
            found.push_back(name + " with other bytes");
    }
    for (const auto& [name, entry] : copied)
        if (fresh.count(name) == 0)
            found.push_back(name + " extra");
    std::string out;
    for (size_t i = 0; i < found.size() && i < 10; ++i)
        out += found[i] + "\n";
    if (found.size() > 10)
        out += "and " + std::to_string(found.size() - 10) + " more\n";
    return out;
}

std::vector<std::string> Names(const std::vector<fs::path>& paths)
{
    std::vector<std::string> names;
    for (const fs::path& path : paths)
        names.push_back(path.string());
    return names;
}

struct Case
{
    const char* what;
    // What the directory holds before the installation.
    std::function<void(const fs::path&)> before;
};

// A copy of the demo installation leaves what the data kit's own installation does, in the same
// place and from the same start: the same tree (names, types, permissions, bytes, the registry
// file's included; the stages' files linked to the template's, every other with one link) and the
// same summary.
TEST(DemoInstallCopyTest, LeavesWhatTheDataKitsInstallationLeaves)
{
    const Case cases[] = {
        {"a new directory", [](const fs::path&) {}},
        {"a test's root with its own registry file and saves",
         [](const fs::path& dir)
         {
             fs::create_directories(dir / "c" / "Dezor" / "save");
             WriteWholeFile((dir / "c" / "Dezor" / "save" / "player.sav").string(), "saved");
             WriteWholeFile((dir / "registry.ini").string(),
                            "[Drives]\nC=" + (dir / "c").string() + "\nE=/elsewhere\n\n[" +
                                datakit::kGameKey + "]\nlanguage=GERMAN\nExtra=1\n");
         }},
        {"an installation used before",
         [](const fs::path& dir)
         {
             InstallDemoCopy(dir);
             WriteWholeFile((dir / "disc" / "new_fe" / "ini" / "basepal.pal").string(), "junk");
             fs::remove(dir / "c" / "Dezor" / "ini" / "loading.bmp");
             fs::permissions(dir / "disc" / "game" / "language" / "english.txt",
                             fs::perms::owner_read);
             WriteWholeFile((dir / "registry.ini").string(),
                            "[" + std::string(datakit::kGameKey) + "]\nHardware=3\n");
         }},
    };
    TestEnv env;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The same path both times, so that the drive maps and the summaries compare as they are;
        // a trailing separator as the data kit takes one.
        const fs::path dir = env.Path("demo");
        const std::string named = dir.string() + "/";
        fs::remove_all(dir);
        c.before(dir);
        const datakit::InstallSummary fresh = datakit::InstallDemoForTests(named);
        const std::map<std::string, Entry> freshTree = Snapshot(dir);
        fs::remove_all(dir);
        c.before(dir);
        const datakit::InstallSummary copied = InstallDemoCopy(named);
        const std::map<std::string, Entry> copiedTree = Snapshot(dir);

        EXPECT_EQ(Differences(freshTree, copiedTree), "");
        EXPECT_GT(freshTree.size(), 100u);
        size_t linked = 0;
        for (const auto& [name, entry] : freshTree)
            linked += entry.type == fs::file_type::regular && Linked(name) ? 1 : 0;
        EXPECT_GT(linked, 50u) << "the stages' files";
        EXPECT_EQ(copied.root, fresh.root);
        EXPECT_EQ(copied.registryFile, fresh.registryFile);
        EXPECT_EQ(Names(copied.directories), Names(fresh.directories));
        EXPECT_EQ(Names(copied.files), Names(fresh.files));
    }
}

// The template behind the links stays as the data kit wrote it whatever a test does to its own
// copy's stage files: replacing one (by a rename, as the data kit writes) or removing one, and
// copying again over that copy puts the template's links back (and leaves no temporary name
// behind, where a link already was one). A copy onto another file system, where no link can be
// made, copies the files.
TEST(DemoInstallCopyTest, LinkedStageFilesLeaveTheTemplateAsItWas)
{
    TestEnv env;
    const fs::path fresh = env.Path("fresh"), first = env.Path("first"),
                   second = env.Path("second");
    datakit::InstallDemoForTests(fresh);
    // The registry file names the directories it was written for.
    const auto tree = [](const fs::path& root)
    {
        std::map<std::string, Entry> entries = Snapshot(root);
        entries.erase("registry.ini");
        return entries;
    };
    const std::map<std::string, Entry> freshTree = tree(fresh);
    InstallDemoCopy(first);
    const fs::path replaced = "disc/game/AU/5/AU5.c3d", removed = "disc/game/NZ/7/NZ7.hpc";
    ASSERT_GT(fs::hard_link_count(first / replaced), 1u);
    datakit::WriteFileAtomically(first / replaced, datakit::AsBytes("replaced"));
    fs::remove(first / removed);

    InstallDemoCopy(second);
    EXPECT_EQ(Differences(freshTree, tree(second)), "") << "a later copy";
    InstallDemoCopy(first);
    EXPECT_EQ(Differences(freshTree, tree(first)), "") << "the copy again";

    struct stat tmp = {}, shm = {};
    if (stat(fs::temp_directory_path().c_str(), &tmp) != 0 || stat("/dev/shm", &shm) != 0 ||
        tmp.st_dev == shm.st_dev || access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second file system at /dev/shm";
    struct Removed
    {
        fs::path dir;
        ~Removed()
        {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } elsewhere{fs::path("/dev/shm") / fs::path(env.Root()).filename()};
    InstallDemoCopy(elsewhere.dir / "demo");
    EXPECT_EQ(Differences(freshTree, tree(elsewhere.dir / "demo"), false), "");
}

} // namespace
