// Finds the text numbers the sources ask for, for the tests that check the data kit words them
// all. The test target defines DEZOR_SOURCE_DIR.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace text_scan
{
namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text numbers written literally in the sources under `dirs` (folders of the source tree),
// with the file each was first seen in: arguments of DkGetText and the named text numbers
// (constants and tables whose names hold "Text", as kTextStage or kLightText). A number worked
// out at run time (a first number plus an index) shows as its first number only, and one passed
// straight to a menu call is not seen.
inline std::map<int, std::string> TextNumbersInSources(std::initializer_list<const char*> dirs)
{
    const std::regex call(R"(DkGetText\(\s*(\d+))");
    const std::regex constant(R"(constexpr\s+int\s+k(?:Text[A-Z]\w*|\w*Text)\s*=\s*(\d+)\s*;)");
    const std::regex table(R"(\bint\w*\s+k\w*Text\s*\[\s*\d*\s*\]\s*=\s*\{([^}]*)\})");
    const std::regex number(R"(\d+)");
    std::map<int, std::string> found;
    const auto add = [&](const std::string& digits, const fs::path& file)
    { found.emplace(std::stoi(digits), file.lexically_relative(DEZOR_SOURCE_DIR).string()); };
    for (const char* dir : dirs)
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

} // namespace text_scan
