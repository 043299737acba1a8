/*
 * Checks how the engine's language text table splits loaded file images into numbered strings,
 * switches between languages and answers out-of-range or failed lookups. Each test hands
 * DkInitialiseLanguageText per-language images copied onto the main heap, with their byte sizes,
 * and then reads strings back through DkGetText after optional DkSetLanguage calls. Errors are
 * checked through the fixture's captured log. The last test loads the demo install's five language
 * files through the CD file layer and compares every game text against the words datakit holds for
 * it.
 */
#include "engine/common/dk_text.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/common/dk_heap.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/dk_file.h"
#include "platform/reg/reg.h"
#include "tests/support/demo_install.h"
#include "tests/support/engine_test.h"
#include "tools/datakit/game_texts.h"
#include "tools/datakit/install.h"

namespace
{

// Each test gets fresh engine heaps, and the text table is freed before the destructors run.
class DkTextTest : public LoggedTest
{
protected:
    void SetUp() override
    {
        LoggedTest::SetUp();
        DkTempHeapInit(64 * 1024);
        // The 1 MB main heap is what makes the 1 << 20 entry build in
        // AFailedBuildLeavesEveryLookupInvalid run out of room.
        DkHeapInit(1024 * 1024);
    }
    void TearDown() override
    {
        // Freeing the table first keeps a later test from reading strings that point into images
        // from this one.
        DkFreeLanguageText();
        CaptureOutput([] { DkCallAllDestructors(); });
        LoggedTest::TearDown();
    }
    // A file image on the main heap, as the loader hands it over.
    char* Image(const std::string& bytes)
    {
        // Copies the bytes without adding a terminator, so the image is exactly bytes.size() long,
        // as a loaded file would be.
        char* image = static_cast<char*>(DkHeapAlloc(bytes.size()));
        std::memcpy(image, bytes.data(), bytes.size());
        return image;
    }
};

TEST_F(DkTextTest, RunsOfControlBytesSeparateStrings)
{
    struct Case
    {
        std::string file;
        std::vector<std::string> strings;
    };
    // Tab, NUL and line ends all split strings, and a run of them counts as one break. Spaces,
    // carets and high-bit bytes stay in the string. A run at the very start still closes an empty
    // first string. Asking for three strings from two leaves the third empty.
    const Case cases[] = {
        {"One\r\nTwo\r\n", {"One", "Two", ""}},
        {"\r\nAfter a blank start\r\n", {"", "After a blank start", ""}},
        {"One\r\n\r\n\r\n\nTwo", {"One", "Two", ""}},
        {"Tab\tsplits", {"Tab", "splits", ""}},
        {"Spaces stay ^ and so do carets\n\xE9t\xE9\n",
         {"Spaces stay ^ and so do carets", "\xE9t\xE9", ""}},
        {std::string("nul\0ends", 8), {"nul", "ends", ""}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        char* image = Image(c.file);
        uint32_t size = static_cast<uint32_t>(c.file.size());
        // One language with three strings, so DkGetText(2) reads past the file's last string.
        DkInitialiseLanguageText(1, 3, &image, &size);
        for (int n = 0; n < 3; ++n)
            EXPECT_EQ(std::string(DkGetText(n)), c.strings[n]) << "string " << n;
    }
}

TEST_F(DkTextTest, LanguagesAreSelectedAndBadNumbersAreLogged)
{
    char* images[2] = {Image("Yes\r\nNo\r\n"), Image("Oui\r\nNon\r\n")};
    // The byte counts of the two files: 3 + 2 + 2 + 2 = 9 and 3 + 2 + 3 + 2 = 10.
    uint32_t sizes[2] = {9, 10};
    DkInitialiseLanguageText(2, 2, images, sizes);
    // Before any DkSetLanguage call, lookups read language 0.
    EXPECT_STREQ(DkGetText(1), "No");
    DkSetLanguage(1);
    EXPECT_STREQ(DkGetText(0), "Oui");
    DkSetLanguage(2);
    EXPECT_STREQ(DkGetText(1), "Non") << "an unknown language keeps the current one";
    EXPECT_STREQ(DkGetText(2), "INVALID TEXT STRING");
    // A negative number is refused like one past the end, and both give the same fixed text.
    EXPECT_STREQ(DkGetText(-1), "INVALID TEXT STRING");

    std::string log = Log();
    EXPECT_NE(log.find("ERROR - Language 2 is invalid (max 2 languages allowed)!\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("ERROR - Text string 2 is invalid in language 1 (max 2 strings allowed)!"),
              std::string::npos);
}

TEST_F(DkTextTest, AFailedBuildLeavesEveryLookupInvalid)
{
    char* image = Image("Text\r\n");
    uint32_t size = 6;
    // Far more entries than the heap holds.
    DkInitialiseLanguageText(5, 1 << 20, &image, &size);
    // With the table never built, even string 0 of language 0 is invalid.
    EXPECT_STREQ(DkGetText(0), "INVALID TEXT STRING");
    EXPECT_NE(Log().find("\nERROR - Cannot allocate \"ppLanguageData\"!\n"), std::string::npos);
}

TEST_F(DkTextTest, ZeroLanguagesAreRefusedAndLookupsStayInvalid)
{
    char* image = Image("One\r\nTwo\r\n");
    uint32_t size = 10;
    // A good table first: the refused build must not leave it half in place either.
    DkInitialiseLanguageText(1, 2, &image, &size);
    ASSERT_STREQ(DkGetText(1), "Two");
    // Zero languages must drop the earlier table entirely, so strings 0 and 1, which read fine a
    // moment ago, turn invalid too.
    DkInitialiseLanguageText(0, 3, &image, &size);
    for (int32_t n : {0, 1, 2, 3})
        EXPECT_STREQ(DkGetText(n), "INVALID TEXT STRING") << n;
    // The language count is now 0, so even language 0 is out of range and is logged as such.
    DkSetLanguage(0);
    EXPECT_STREQ(DkGetText(0), "INVALID TEXT STRING");
    const std::string log = Log();
    EXPECT_NE(log.find("\nERROR - Cannot build \"ppLanguageData\" for 0 languages (3 "
                       "strings)!\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ERROR - Language 0 is invalid (max 0 languages allowed)!"),
              std::string::npos)
        << log;
}

TEST_F(DkTextTest, TheDemoTextsLoadThroughTheFileLayer)
{
    datakit::InstallSummary demo = InstallDemoCopy(env.Path("demo"));
    // The registry layer reads its file from DEZOR_REGISTRY, so it must be reloaded after the
    // variable changes.
    setenv("DEZOR_REGISTRY", demo.registryFile.c_str(), 1);
    RegReload();
    DkResetDataPathsForTests();
    // The CD path is taken from the demo registry's CDPath value with the game folder appended.
    DkSetCDPath((std::string(DkRegGetString("CDPath")) + "\\game").c_str());

    char* images[5];
    uint32_t sizes[5];
    for (int i = 0; i < 5; ++i)
    {
        std::string name = std::string("language\\") + datakit::kLanguageFiles[i] + ".txt";
        images[i] = static_cast<char*>(DkMallocLoadFile(name.c_str(), DKLF_CD));
        ASSERT_NE(images[i], nullptr) << name;
        // DkGetLastFileSize describes the most recent load, so it is read straight after each one.
        sizes[i] = DkGetLastFileSize();
    }
    // The files must supply all datakit::kGameStrings entries for every text id to resolve.
    DkInitialiseLanguageText(5, datakit::kGameStrings, images, sizes);
    // Every number the game asks for reads its wording in every language, never the stand-in
    // or an empty (missing) string.
    for (uint8_t language = 0; language < 5; ++language)
    {
        SCOPED_TRACE(datakit::kLanguageFiles[language]);
        const std::vector<std::string> standIns =
            datakit::PlaceholderTexts(datakit::TextSet::Game, language, datakit::kGameStrings);
        DkSetLanguage(language);
        for (const datakit::GameText& text : datakit::GameTexts())
        {
            // The string is copied so the comparisons below work on std::string values.
            const std::string read = DkGetText(text.id);
            EXPECT_NE(read, standIns[static_cast<size_t>(text.id)]) << "text " << text.id;
            EXPECT_NE(read, "") << "text " << text.id;
            EXPECT_EQ(read, text.words[language]) << "text " << text.id;
        }
    }
    // Numbers nothing asks for keep the stand-in.
    DkSetLanguage(0);
    // Numbers no game text uses keep the per-language text datakit::PlaceholderTexts generates, in
    // English for language 0 and in French for language 1.
    EXPECT_STREQ(DkGetText(33), "Game text 33");
    EXPECT_STREQ(DkGetText(datakit::kGameStrings - 1), "Game text 321");
    DkSetLanguage(1);
    EXPECT_STREQ(DkGetText(33), "Texte du jeu 33");
    // Clears the demo data paths so later tests do not resolve files against this install.
    DkResetDataPathsForTests();
}

} // namespace
