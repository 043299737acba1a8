// The game's texts: the numbers the game's sources ask for are all in the data kit's list, and
// every wording can be stored and drawn. The front end's sources ask for the front end's own set
// (frontend_texts_test.cpp).
#include "tools/datakit/game_texts.h"

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/win/font8x8.h"
#include "tests/datakit/text_scan.h"
#include "tools/datakit/language_writer.h"

namespace
{

TEST(GameTextsTest, EveryNumberTheSourcesAskForHasItsWording)
{
    std::set<int> listed;
    for (const datakit::GameText& text : datakit::GameTexts())
        listed.insert(text.id);
    const std::map<int, std::string> asked = text_scan::TextNumbersInSources({"game", "engine"});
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
