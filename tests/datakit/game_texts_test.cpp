// The game's texts: the numbers the game's sources ask for are all in the data kit's list, and
// every wording can be stored and drawn.
#include "tools/datakit/game_texts.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/win/font8x8.h"
#include "tools/datakit/language_writer.h"

namespace
{
namespace fs = std::filesystem;

std::string ReadText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text numbers written literally in the game's, the front end's and the engine's sources,
// with the file each was first seen in: arguments of DkGetText and the named text numbers
// (constants and tables whose names hold "Text", as kTextStage or kLightText). A number worked
// out at run time (a first number plus an index) shows as its first number only.
std::map<int, std::string> TextNumbersInSources()
{
    const std::regex call(R"(DkGetText\(\s*(\d+))");
    const std::regex constant(R"(constexpr\s+int\s+k(?:Text[A-Z]\w*|\w*Text)\s*=\s*(\d+)\s*;)");
    const std::regex table(R"(\bint\w*\s+k\w*Text\s*\[\s*\d*\s*\]\s*=\s*\{([^}]*)\})");
    const std::regex number(R"(\d+)");
    std::map<int, std::string> found;
    const auto add = [&](const std::string& digits, const fs::path& file)
    { found.emplace(std::stoi(digits), file.lexically_relative(DEZOR_SOURCE_DIR).string()); };
    for (const char* dir : {"game", "frontend", "engine"})
        for (const fs::directory_entry& entry :
             fs::recursive_directory_iterator(fs::path(DEZOR_SOURCE_DIR) / dir))
        {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                continue;
            const std::string source = ReadText(entry.path());
            // Line by line, and only lines that name a text: the whole tree through std::regex
            // takes too long.
            std::istringstream lines(source);
            for (std::string line; std::getline(lines, line);)
                if (line.find("Text") != std::string::npos)
                    for (const std::regex* pattern : {&call, &constant})
                        for (std::sregex_iterator m(line.begin(), line.end(), *pattern), end;
                             m != end; ++m)
                            add((*m)[1].str(), entry.path());
            // A table from its name to its closing brace, over as many lines as it takes.
            for (size_t at = source.find("Text["); at != std::string::npos;
                 at = source.find("Text[", at + 1))
            {
                const size_t start = source.rfind('\n', at) + 1; // npos + 1: the file's start
                const size_t close = source.find('}', at);
                if (close == std::string::npos)
                    break;
                const std::string text = source.substr(start, close + 1 - start);
                std::smatch m;
                if (!std::regex_search(text, m, table))
                    continue;
                const std::string list = m[1].str();
                for (std::sregex_iterator n(list.begin(), list.end(), number), end; n != end; ++n)
                    add(n->str(), entry.path());
            }
        }
    return found;
}

TEST(GameTextsTest, EveryNumberTheSourcesAskForHasItsWording)
{
    std::set<int> listed;
    for (const datakit::GameText& text : datakit::GameTexts())
        listed.insert(text.id);
    const std::map<int, std::string> asked = TextNumbersInSources();
    // The scan finds the users it knows of: a scan that finds nothing has lost its way.
    for (int id : {45, 59, 70, 119, 181, 312})
        EXPECT_TRUE(asked.count(id)) << "text " << id << " not found in the sources";
    for (const auto& [id, file] : asked)
        EXPECT_TRUE(listed.count(id))
            << "text " << id << " (" << file << ") has no wording in tools/datakit/game_texts.cpp";
}

TEST(GameTextsTest, EveryWordingIsStoredAndDrawn)
{
    std::set<int> seen;
    for (const datakit::GameText& text : datakit::GameTexts())
    {
        SCOPED_TRACE(text.id);
        EXPECT_TRUE(seen.insert(text.id).second) << "listed twice";
        EXPECT_GE(text.id, 0);
        EXPECT_LT(text.id, datakit::kGameStrings);
        for (const char* words : text.words)
            for (const char* p = words; *p != '\0'; ++p)
                EXPECT_TRUE(*p == ' ' || (*p > font8x8::kFirstGlyph && *p <= font8x8::kLastGlyph))
                    << "'" << words << "': the demo fonts have no glyph for byte "
                    << static_cast<int>(static_cast<unsigned char>(*p));
    }
    // Each language's file takes every string (none empty, none with a control byte).
    for (int language = 0; language < datakit::kLanguageCount; ++language)
    {
        const std::vector<std::string> texts = datakit::GameLanguageTexts(language);
        EXPECT_EQ(texts.size(), static_cast<size_t>(datakit::kGameStrings));
        EXPECT_NO_THROW(datakit::FormatLanguageText(texts)) << language;
    }
}

} // namespace
