// The settings record: the field checks a loaded configuration file goes through (a first run's
// defaults pass them unchanged, so the next run's load of the saved defaults has nothing to
// repair, and a controller settings entry keeps what an entry no controller chain has written
// holds while a damaged one is repaired), and the check character of the entry and hi-score
// codes.
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "engine/pc/core/dk_qtime.h"
#include "game/data/config.h"
#include "game/data/gameinfo.h"

namespace
{

class GameInfoFieldsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The defaults measure the processor's clock: briefly here.
        DkSetClockMeasureCounts(1000);
        GameInfo_ResetForTests();
        GameInfo_Initialise(pGameInfo);
    }
    void TearDown() override
    {
        DkSetClockMeasureCounts(0);
        GameInfo_ResetForTests();
    }
};

TEST_F(GameInfoFieldsTest, AFirstRunsDefaultsPassTheChecksUnchanged)
{
    const auto defaults = std::make_unique<GAME_INFO>(*pGameInfo);
    EXPECT_EQ(GameInfo_CheckFields(pGameInfo), 0);
    EXPECT_EQ(std::memcmp(pGameInfo, defaults.get(), sizeof *pGameInfo), 0);
}

TEST_F(GameInfoFieldsTest, ControllerSettingsKeepAnUnwrittenEntryAndRepairADamagedOne)
{
    // Within an entry: the controller number (16-bit at 2), the kind (32-bit at 4), the eight
    // function bits (16-bit from 32) and keys (32-bit from 52).
    struct Case
    {
        const char* what;
        int offset;
        uint32_t value;
        int bytes;
        uint32_t expected;
        int changed;
    };
    const Case cases[] = {
        {"no function bits, as the defaults leave them", 32 + 2 * 3, 0, 2, 0, 0},
        {"a single function bit", 32 + 2 * 3, 0x8000, 2, 0x8000, 0},
        {"two function bits", 32 + 2 * 3, 0x0003, 2, 0x8, 1},
        {"a key past a byte", 52 + 4 * 2, 0x100, 4, 0, 1},
        {"a kind no controller has", 4, 3, 4, 0xFFFFFFFFu, 1},
        {"a controller number past the table", 2, 18, 2, 5, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GameInfo_ResetForTests();
        GameInfo_Initialise(pGameInfo);
        uint8_t* entry = pGameInfo->aControllers[5].aBytes;
        if (c.bytes == 2)
            GameInfo_Put16(entry + c.offset, static_cast<uint16_t>(c.value));
        else
            GameInfo_Put32(entry + c.offset, c.value);
        EXPECT_EQ(GameInfo_CheckFields(pGameInfo), c.changed);
        EXPECT_EQ(c.bytes == 2 ? GameInfo_Get16(entry + c.offset)
                               : GameInfo_Get32(entry + c.offset),
                  c.expected);
    }
}

// A = 10 x thousands + tens, B = 10 x hundreds + units, v = |A - B|: the character 48 +
// ((v / 10) XOR (v mod 10)). A number out of the four digits gives the character of its
// magnitude's last four, the most negative int too.
TEST(CodeCheckDigit, IsTheCharacterOfTheDigitsDifference)
{
    struct Case
    {
        int number;
        char expected;
    };
    // The extremes: 2,147,483,648 gives A = 34 and B = 68, 2,147,483,647 A = 34 and B = 67.
    const Case cases[] = {
        {1234, '0'},  {0, '0'},     {8070, '?'},    {9999, '0'},
        {-1234, '0'}, {21234, '0'}, {INT_MIN, '7'}, {INT_MAX, '0'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Frontend_CodeCheckDigit(c.number), c.expected) << c.number;
}

} // namespace
