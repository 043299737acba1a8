// The small routines the front end shares with the game: the unscrambler of stored lines, the
// millisecond clock and the key reader's auto-repeat, on the fake clock.
#include "game/data/frontshared.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pc/input/dk_input.h"
#include "platform/time/time.h"
#include "platform/win/win_internal.h"

namespace
{

constexpr uint64_t kNsPerMs = 1000000ull;
constexpr int kKeyA = 'A';
constexpr int kKeyB = 'B';
constexpr int kKeyShift = 0x10;

std::string Scramble(const std::string& text)
{
    std::string stored = text;
    for (char& c : stored)
        c = static_cast<char>(c ^ 0x6B);
    return stored;
}

TEST(UnscrambleTest, StoredLinesComeBackAsText)
{
    const struct
    {
        const char* pszName;
        std::string stored;
        std::string text;
    } kCases[] = {
        {"a line", Scramble("CHEAT NAME 1"), "CHEAT NAME 1"},
        {"the empty line", "", ""},
        // 0x6B unscrambles to the terminator: the text ends there.
        {"a stored 0x6B", Scramble("AB") + "\x6B" + Scramble("CD"), "AB"},
        {"a stored 0x6B first", "\x6B" + Scramble("CD"), ""},
        {"bytes with the top bit", Scramble("\xE9t\xE9"), "\xE9t\xE9"},
        {"23 bytes, all kept", Scramble(std::string(23, 'x')), std::string(23, 'x')},
        {"30 bytes, cut to 23", Scramble("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"),
         "ABCDEFGHIJKLMNOPQRSTUVW"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(std::string(Frontend_Unscramble(c.stored.c_str())), c.text) << c.pszName;
    EXPECT_STREQ(Frontend_Unscramble(nullptr), "");
}

TEST(UnscrambleTest, EachCallReusesOneBuffer)
{
    const std::string first = Scramble("FIRST");
    const std::string second = Scramble("2ND");
    const char* pszFirst = Frontend_Unscramble(first.c_str());
    const char* pszSecond = Frontend_Unscramble(second.c_str());
    EXPECT_EQ(pszFirst, pszSecond);
    EXPECT_STREQ(pszSecond, "2ND");
}

// The key reader on the fake clock. Times are whole milliseconds from a base half a
// millisecond past a millisecond, so that the counter's rounding never moves a millisecond.
class KeyRepeatTest : public testing::TestWithParam<uint32_t>
{
protected:
    void SetUp() override
    {
        TimeFakeClock(TRUE);
        WinKeysReset();
        Frontend_ResetKeyRepeatForTests();
        m_uBaseMs = GetParam();
        At(0);
    }
    void TearDown() override
    {
        WinKeysReset();
        Frontend_ResetKeyRepeatForTests();
        TimeFakeClock(FALSE);
    }
    void At(uint64_t uMs) { TimeFakeSetNs((uint64_t{m_uBaseMs} + uMs) * kNsPerMs + kNsPerMs / 2); }
    uint32_t m_uBaseMs = 0;
};

// The base's clock value, and the 32-bit one just before it wraps.
INSTANTIATE_TEST_SUITE_P(Clocks, KeyRepeatTest,
                         testing::Values(uint32_t{86400000}, uint32_t{0xFFFFFFFFu - 300}),
                         [](const testing::TestParamInfo<uint32_t>& info)
                         { return info.param > 0xFFFF0000u ? "BeforeTheWrap" : "AfterADay"; });

TEST_P(KeyRepeatTest, TheClockIsTheFakeClocksMilliseconds)
{
    for (uint64_t uMs : {0u, 1u, 299u, 300u, 301u, 1000u, 123456u})
    {
        At(uMs);
        EXPECT_EQ(Frontend_GetMilliseconds(), static_cast<uint32_t>(m_uBaseMs + uMs)) << uMs;
    }
}

TEST_P(KeyRepeatTest, AHeldKeyRepeatsAfterHalfASecondThenEvery130Ms)
{
    struct Step
    {
        uint64_t uMs;
        int nHeld; // 0: none
        int nReturned;
    };
    const Step kSteps[] = {
        {0, 0, 0},
        {10, kKeyA, kKeyA}, // the press
        {11, kKeyA, 0},
        {510, kKeyA, 0}, // exactly 500 ms after the press
        {511, kKeyA, kKeyA},
        {600, kKeyA, 0},
        {641, kKeyA, 0}, // exactly 130 ms after the last
        {642, kKeyA, kKeyA},
        {773, kKeyA, kKeyA},
        {774, kKeyA, 0},
        {2000, kKeyA, kKeyA}, // a long gap gives one key, not a burst
        {2001, kKeyA, 0},
        // Another key starts again: at once, then after more than 500 ms.
        {2010, kKeyB, kKeyB},
        {2150, kKeyB, 0},
        {2510, kKeyB, 0},
        {2511, kKeyB, kKeyB},
        {2642, kKeyB, kKeyB},
        // Let go, and the same key again counts as a new press.
        {2650, 0, 0},
        {2660, kKeyB, kKeyB},
        {2700, kKeyB, 0},
        {3160, kKeyB, 0},
        {3161, kKeyB, kKeyB},
    };
    int nHeld = 0;
    for (const Step& step : kSteps)
    {
        if (step.nHeld != nHeld)
        {
            if (nHeld != 0)
                WinKeyEvent(nHeld, FALSE);
            if (step.nHeld != 0)
                WinKeyEvent(step.nHeld, TRUE);
            nHeld = step.nHeld;
        }
        At(step.uMs);
        EXPECT_EQ(Frontend_ReadKeyRepeat(nullptr), step.nReturned) << "at " << step.uMs << " ms";
    }
}

TEST_P(KeyRepeatTest, NoKeyGivesNothingAndShiftIsReported)
{
    int nShift = -1;
    EXPECT_EQ(Frontend_ReadKeyRepeat(&nShift), 0);
    EXPECT_EQ(nShift, 0);

    WinKeyEvent(kKeyShift, TRUE);
    At(5);
    nShift = -1;
    EXPECT_EQ(Frontend_ReadKeyRepeat(&nShift), 0) << "Shift alone is no key";
    EXPECT_EQ(nShift, 0);

    WinKeyEvent(kKeyA, TRUE);
    At(10);
    EXPECT_EQ(Frontend_ReadKeyRepeat(&nShift), kKeyA);
    EXPECT_EQ(nShift, 1);
    WinKeyEvent(kKeyShift, FALSE);
    At(600);
    EXPECT_EQ(Frontend_ReadKeyRepeat(&nShift), kKeyA);
    EXPECT_EQ(nShift, 0);
}

} // namespace
