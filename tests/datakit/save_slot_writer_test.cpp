// The saved-game slot writer: the default slot's fields and validity words, the entries of a
// description and the ones it refuses, and the command that writes a slot file.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"
#include "tools/datakit/file_io.h"
#include "tools/datakit/save_slot_writer.h"

namespace
{

using Bytes = std::vector<uint8_t>;

uint32_t U32(const Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The default slot: PLAYER 1 at the first stage of a championship's first rally, at difficulty 1,
// its key 0xAA000000 with the magic, the length and the key's complement.
TEST(SaveSlotWriter, TheDefaultSlotIsValid)
{
    const Bytes b = datakit::FormatSaveSlot("");
    ASSERT_EQ(b.size(), 1708u);
    EXPECT_EQ(U32(b, 0), 0xAA000000u);
    EXPECT_EQ(U32(b, 4), 0x12348765u);
    EXPECT_EQ(U32(b, 8), 1680u);
    EXPECT_EQ(U32(b, 1704), ~0xAA000000u);
    EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 20), "PLAYER 1");
    EXPECT_EQ(b[325], 6);
    EXPECT_EQ(b[328], 0);
    EXPECT_EQ(b[1702], 1);
    size_t nonZero = 0;
    for (uint8_t byte : b)
        nonZero += byte != 0 ? 1 : 0;
    // The key's 0xAA, the magic, the length, the name, the stage count, the difficulty, the
    // complement.
    EXPECT_EQ(nonZero, 1 + 4 + 2 + 8 + 1 + 1 + 4u) << "nothing else set";
}

// Each entry lands at its field; later entries win; the seal follows the key, and the raw bytes,
// the spoilt words and the size come after it.
TEST(SaveSlotWriter, EachEntrySetsItsField)
{
    struct
    {
        const char* pszEntries;
        std::vector<std::pair<size_t, uint8_t>> bytes;
    } const aCases[] = {
        {"name=ABCDEFGHIJKL,initials=WXYZ,name2=BO",
         {{12, 'A'}, {23, 'L'}, {24, 'W'}, {27, 'Z'}, {168, 'B'}, {169, 'O'}, {170, 0}}},
        {"car=0x1B,car2=200", {{150, 0x1B}, {306, 200}}},
        {"rally=9,stage=6,stages=0xF7,ticked=5,type=0x44,progress=63,difficulty=2",
         {{328, 0x69}, {325, 0xF7}, {324, 5}, {326, 0x44}, {327, 63}, {1702, 2}}},
        {"entrant=15,points=1/2/3/4/5/6/7/255", {{572, 0}, {576, 1}, {583, 255}, {584, 0x10}}},
        {"key=0x12345678", {{0, 0x78}, {3, 0x12}, {1704, 0x87}, {1707, 0xED}}},
        {"name=A,name=B", {{12, 'B'}}},
        {"4=9,1703=1", {{4, 9}, {1703, 1}}},
        {"magic=bad", {{4, 0x12}, {7, 0x65}}},
        {"check=bad", {{1704, 0xFE}}},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pszEntries);
        const Bytes b = datakit::FormatSaveSlot(c.pszEntries);
        ASSERT_EQ(b.size(), 1708u);
        for (const auto& [at, value] : c.bytes)
            EXPECT_EQ(b[at], value) << "byte " << at;
    }
    EXPECT_EQ(datakit::FormatSaveSlot("size=1707").size(), 1707u);
    const Bytes longer = datakit::FormatSaveSlot("size=1800");
    ASSERT_EQ(longer.size(), 1800u);
    EXPECT_EQ(longer[1799], 0);
    // The seal of any image: the key kept, its complement last.
    Bytes image(100, 0x11);
    const Bytes sealed = datakit::SealSaveSlot(image);
    ASSERT_EQ(sealed.size(), 1708u);
    EXPECT_EQ(U32(sealed, 0), 0x11111111u);
    EXPECT_EQ(U32(sealed, 1704), ~0x11111111u);
    EXPECT_EQ(sealed[1000], 0);
}

TEST(SaveSlotWriter, RefusesWhatTheSlotCannotHold)
{
    for (const char* pszEntries :
         {"name=ABCDEFGHIJKLM", "initials=ABCDE", "car=256", "rally=16", "stage=-1", "entrant=16",
          "points=1/2/3/4/5/6/7/8/9", "points=1//2", "key=0x100000000", "1708=1", "0=256",
          "check=good", "size=1048577", "colour=red", "name", ",", "car=1,", "name=A\tB"})
    {
        SCOPED_TRACE(pszEntries);
        EXPECT_THROW(datakit::FormatSaveSlot(pszEntries), datakit::Error);
    }
}

int RunCommand(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SaveSlotWriter, TheCommandWritesTheSlotFile)
{
    TestEnv env;
    const std::string kit = std::string("'") + DATAKIT_BINARY + "'";
    const std::string out = env.Path("SAVESLOT3.dks");
    ASSERT_EQ(RunCommand(kit + " saveslot '" + out + "' > /dev/null"), 0);
    EXPECT_EQ(datakit::ReadFileBytes(out), datakit::FormatSaveSlot(""));
    ASSERT_EQ(RunCommand(kit + " saveslot '" + out + "' name=ANNA,car=5,check=bad > /dev/null"), 0);
    EXPECT_EQ(datakit::ReadFileBytes(out), datakit::FormatSaveSlot("name=ANNA,car=5,check=bad"));

    const std::string refused = env.Path("refused.dks");
    EXPECT_EQ(RunCommand(kit + " saveslot '" + refused + "' car=999 > /dev/null 2>&1"), 1);
    EXPECT_FALSE(std::filesystem::exists(refused)) << "nothing written";
    for (const std::string bad : {"saveslot", "saveslot out a=1 b=2", "saveslot -o"})
        EXPECT_EQ(RunCommand(kit + " " + bad + " > /dev/null 2>&1"), 2) << bad;
}

} // namespace
