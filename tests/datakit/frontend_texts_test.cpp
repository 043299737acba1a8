// The front end's texts: the numbers the front end's sources name are all in the data kit's list,
// every number in it is one the front end's files hold, listed once, and every wording can be
// drawn and fits a menu line. The install test reads them back.
#include "tools/datakit/frontend_texts.h"

#include <map>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/win/font8x8.h"
#include "tests/datakit/text_scan.h"

namespace
{

// Longest line of a wording (an info panel's body breaks at '^'): at the menu fonts' glyphs,
// two to three times the built-in 8 pixels, it leaves room on the 640-pixel screen.
constexpr size_t kLongestLine = 24;

TEST(FrontEndTextsTest, EveryNumberTheSourcesNameHasItsWording)
{
    std::set<int> listed;
    for (const datakit::FrontEndText& text : datakit::FrontEndTexts())
        listed.insert(text.id);
    const std::map<int, std::string> asked = text_scan::TextNumbersInSources({"frontend"});
    // Most of the menus' numbers are passed straight to the menu calls, which the scan does not
    // see; it finds the named ones, and finding none means it has lost its way.
    EXPECT_FALSE(asked.empty()) << "no text number found in frontend/";
    for (const auto& [id, file] : asked)
        EXPECT_TRUE(listed.count(id)) << "text " << id << " (" << file
                                      << ") has no wording in tools/datakit/frontend_texts.cpp";
}

TEST(FrontEndTextsTest, EveryWordingIsStoredDrawnAndFitsALine)
{
    std::set<int> seen;
    for (const datakit::FrontEndText& text : datakit::FrontEndTexts())
    {
        SCOPED_TRACE(text.id);
        EXPECT_TRUE(seen.insert(text.id).second) << "listed twice";
        EXPECT_GE(text.id, 0);
        EXPECT_LT(text.id, datakit::kFrontEndStrings);
        for (const char* words : text.words)
        {
            ASSERT_NE(words, nullptr);
            EXPECT_NE(words[0], '\0');
            // '_' prints as a space; every other byte must have a glyph.
            for (const char* p = words; *p != '\0'; ++p)
                EXPECT_TRUE(*p == ' ' ||
                            (*p > font8x8::kFirstGlyph && *p <= font8x8::kLastGlyph && *p != '_'))
                    << "'" << words << "': no glyph for byte "
                    << static_cast<int>(static_cast<unsigned char>(*p));
            std::istringstream lines(words);
            for (std::string line; std::getline(lines, line, '^');)
            {
                EXPECT_FALSE(line.empty()) << "'" << words << "' has an empty line";
                EXPECT_LE(line.size(), kLongestLine) << "'" << line << "' is too long";
            }
        }
    }
    // Numbers every visit of the menus shows: the main menu's items, the closing item, the first
    // and last countries' names and bodies, and the main menu's hint, the file's last string.
    for (int id : {0, 1, 120, 3, 4, 5, 6, 223, 34, 41, 42, 201, 106, 202, 253})
        EXPECT_TRUE(seen.count(id)) << "text " << id << " has no wording";
}

} // namespace
