// The game's texts: the numbers the game's sources ask for are all in the data kit's list, and
// every wording can be stored and drawn. The front end's sources ask for the front end's own set
// (frontend_texts_test.cpp).
#include "tools/datakit/game_texts.h"

#include <cctype>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/win/font8x8.h"
#include "tests/datakit/text_scan.h"
#include "tools/datakit/install.h"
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

// The race display's texts are worded in every language, not left to the stand-in: the
// wrong-way warning, the finish, the heading over the start, and the sixteen places from 195
// on, each naming its place's number.
TEST(GameTextsTest, TheRaceDisplaysTextsAreWordedInEveryLanguage)
{
    for (int language = 0; language < datakit::kLanguageCount; ++language)
    {
        SCOPED_TRACE(language);
        const std::vector<std::string> texts = datakit::GameLanguageTexts(language);
        const std::vector<std::string> stand_ins =
            datakit::PlaceholderTexts(datakit::TextSet::Game, language, datakit::kGameStrings);
        for (int id : {43, 44, 299})
        {
            EXPECT_NE(texts[id], stand_ins[id]) << id;
            EXPECT_LE(texts[id].size(), 17u) << id << " too long for a split screen";
        }
        std::set<std::string> places;
        for (int place = 0; place < 16; ++place)
        {
            const std::string& text = texts[195 + place];
            EXPECT_NE(text, stand_ins[195 + place]) << place;
            const std::string number = std::to_string(place + 1);
            EXPECT_EQ(text.compare(0, number.size(), number), 0) << text;
            EXPECT_FALSE(text.size() > number.size() && std::isdigit(text[number.size()])) << text;
            places.insert(text);
        }
        EXPECT_EQ(places.size(), 16u);
    }
}

} // namespace
