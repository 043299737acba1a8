// The configuration-file writer: the defaults of a first run at their offsets, the validity
// words, the default records tables, the entries that change the file and the ones it refuses,
// and the command that writes it.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"
#include "tools/datakit/config_writer.h"
#include "tools/datakit/file_io.h"

namespace
{

using Bytes = std::vector<uint8_t>;
using datakit::kConfigSize;

// Reads a little-endian 32-bit word. The top byte is widened to uint32_t before its shift of 24,
// so a byte of 0x80 or more cannot land in an int's sign bit; for example, bytes 34 12 65 87 give
// 0x87651234.
uint32_t U32(const Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Reads a little-endian 16-bit word; for example, bytes 0x00 0x01 give 0x100.
uint16_t U16(const Bytes& b, size_t at)
{
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// A 12-byte name field: the name and NULs after it.
std::string Holder(const Bytes& b, size_t at)
{
    // Copies all 12 bytes, trailing NULs included, so a comparison also catches stray bytes after
    // the name.
    return std::string(b.begin() + at, b.begin() + at + 12);
}

// The explicit length of 12 is needed because a literal with embedded NULs would otherwise end at
// the first NUL.
const std::string kDravik("DRAVIK\0\0\0\0\0\0", 12);

TEST(ConfigDefaults, HoldAFirstRunsSettingsAtTheirOffsets)
{
    const Bytes b = datakit::DefaultConfig();
    ASSERT_EQ(b.size(), kConfigSize);
    const struct
    {
        const char* what;
        size_t at;
        int width; // bytes
        uint32_t value;
    } cases[] = {
        {"magic", 0, 4, 0x87651234},
        {"session flags", 8, 1, 0},
        {"level 5 with its switch", 12, 1, 0x85},
        {"car volume", 13, 1, 3},
        {"effects volume", 14, 1, 3},
        {"speech and music volume", 15, 1, 3},
        {"graphics bits 2, 4, 6, 7; clock bit 5 left to the game", 16, 1, 0xD4},
        {"display device", 17, 1, 0},
        {"resolution 640x480", 19, 1, 2},
        {"display item 10", 20, 1, 1},
        {"object detail", 21, 1, 3},
        {"detail item 13", 22, 1, 2},
        {"detail item 14", 23, 1, 2},
        {"car detail medium", 24, 1, 1},
        {"optimised mode off", 28, 4, 0},
        {"language 0, difficulty 1, language chosen", 32, 1, 0x28},
        {"records set in the last game", 33, 1, 0},
        {"entry code", 40, 2, 0},
        {"one country opened halfway, one fully", 42, 1, 0x11},
        {"unlock bits", 43, 4, 0},
        {"next game's mode, country, players", 384, 4, 0},
        {"player 1 controller 0", 52 + 18, 2, 0},
        {"player 2 controller 1", 52 + 156 + 18, 2, 1},
        {"player 1 keyboard", 52 + 20, 4, 1},
        {"player 2 keyboard", 52 + 156 + 20, 4, 1},
        {"player 2 car type", 52 + 156 + 138, 1, 0},
    };
    for (const auto& c : cases)
    {
        // A width of 1 reads the raw byte, 2 reads U16, and any other width reads U32.
        const uint32_t got = c.width == 1 ? b[c.at] : c.width == 2 ? U16(b, c.at) : U32(b, c.at);
        EXPECT_EQ(got, c.value) << c.what << " at " << c.at;
    }
    // The two player blocks are 156 bytes long, at 52 and 208, each beginning with its 12-byte
    // name.
    EXPECT_EQ(Holder(b, 52), std::string("PLAYER 1\0\0\0\0", 12));
    EXPECT_EQ(Holder(b, 52 + 156), std::string("PLAYER 2\0\0\0\0", 12));

    const uint16_t functions[8] = {1, 2, 4, 8, 0x100, 0x200, 0x80, 0x40};
    const uint32_t keys[2][8] = {{37, 39, 38, 40, 100, 104, 98, 102},
                                 {65, 83, 82, 68, 84, 9, 81, 92}};
    const uint8_t costs[5] = {3, 15, 10, 12, 20};
    const uint8_t choices[5] = {0, 1, 1, 1, 2};
    for (int p = 0; p < 2; ++p)
    {
        SCOPED_TRACE("player " + std::to_string(p + 1));
        // Every offset below is relative to the player's block: function words at +48..+63, keys
        // at +68..+99, set-up pairs at +100..+109 and three-byte service entries at +110..+124.
        const size_t at = 52 + 156 * p;
        for (int c = 0; c < 8; ++c)
        {
            EXPECT_EQ(U16(b, at + 48 + 2 * c), functions[c]) << "function bits of control " << c;
            EXPECT_EQ(U32(b, at + 68 + 4 * c), keys[p][c]) << "key of control " << c;
        }
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ(b[at + 100 + 2 * i], costs[i]) << "set-up cost " << i;
            EXPECT_EQ(b[at + 101 + 2 * i], choices[i]) << "set-up choice " << i;
        }
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ(b[at + 110 + 3 * i], 0) << "repair cost " << i;
            EXPECT_EQ(b[at + 111 + 3 * i], 100) << "condition " << i;
            EXPECT_EQ(b[at + 112 + 3 * i], 100) << "condition at the service's start " << i;
        }
    }

    // Row 9 is the secret stages' row, so the pairs run from 364 to 383.
    const int stages[10] = {6, 7, 6, 7, 6, 7, 6, 7, 4, 4};
    for (int c = 0; c < 10; ++c)
    {
        // Each country has two bytes, the ticked-stage byte and then its stage count.
        EXPECT_EQ(b[364 + 2 * c], 0) << "no stage ticked, country " << c;
        EXPECT_EQ(b[365 + 2 * c], stages[c]) << "stages of country " << c;
    }
    // There are 18 records of 84 bytes from 6192; only their second word is checked.
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(U32(b, 6192 + 84 * i + 4), 0xFFFFFFFFu) << "controller setting " << i;

    // The network block and the in-game record start empty: no remote players.
    for (size_t at = 388; at < 3224; ++at)
        ASSERT_EQ(b[at], 0) << "byte " << at;
}

TEST(ConfigDefaults, AreValidAndReproducible)
{
    const Bytes b = datakit::DefaultConfig();
    EXPECT_EQ(U32(b, 0), 0x87651234u);
    EXPECT_EQ(U32(b, 4), datakit::kConfigKey);
    EXPECT_EQ(U32(b, 4) >> 24, 0xAAu) << "a key's top byte";
    // The word at 7704 holds the default file size, and the word at 7708 holds the bitwise
    // complement of the key at 4.
    EXPECT_EQ(U32(b, 7704), 7712u);
    EXPECT_EQ(U32(b, 7708), ~U32(b, 4));
    // Two calls give identical bytes, so nothing in the defaults varies between runs.
    EXPECT_EQ(datakit::DefaultConfig(), b);
    EXPECT_EQ(datakit::FormatConfig(""), b) << "no entries, the defaults";
}

TEST(ConfigDefaults, ChampionshipTablesAreSortedDefaultsOfDravik)
{
    const Bytes b = datakit::DefaultConfig();
    const uint8_t points[3][5] = {{50, 30, 20, 10, 5}, {70, 50, 30, 15, 5}, {70, 50, 30, 15, 5}};
    const uint8_t ties[3][5] = {{4, 2, 1, 0, 0}, {6, 4, 2, 0, 0}, {6, 4, 2, 0, 0}};
    for (int d = 0; d < 3; ++d)
        for (int p = 0; p < 5; ++p)
        {
            SCOPED_TRACE("difficulty " + std::to_string(d) + ", place " + std::to_string(p));
            // Three difficulties of five 15-byte places fill 3224..3448, which leaves three
            // padding bytes before the rally tables at 3452.
            const size_t at = 3224 + 75 * d + 15 * p;
            EXPECT_EQ(Holder(b, at), kDravik);
            // Comparing the whole byte with a small value also proves that its high bit, the
            // player bit, is clear.
            EXPECT_EQ(b[at + 12], points[d][p]) << "points, the player bit clear";
            // Only the low nibble holds the tie count; the high nibble is not checked.
            EXPECT_EQ(b[at + 13] & 0x0F, ties[d][p]);
        }
    EXPECT_EQ(b[3449] | b[3450] | b[3451], 0) << "padding";
}

TEST(ConfigDefaults, RallyTablesAreSortedDefaultsOfDravik)
{
    const Bytes b = datakit::DefaultConfig();
    const uint32_t country0[5] = {121565, 125439, 153338, 155990, 164219};
    uint32_t fastest = UINT32_MAX, slowest = 0;
    for (int c = 0; c < 8; ++c)
    {
        uint32_t last = 0;
        for (int p = 0; p < 5; ++p)
        {
            SCOPED_TRACE("country " + std::to_string(c) + ", place " + std::to_string(p));
            // Eight countries of five 16-byte places fill 3452..4091, ending just before the stage
            // tables.
            const size_t at = 3452 + 80 * c + 16 * p;
            const uint32_t word = U32(b, at + 12);
            // The word packs the total into bits 0..18 (at most 524287), the car type into bits
            // 19..22 and the player flag into bit 23; bit 31 must stay clear.
            const uint32_t total = word & 0x7FFFF;
            EXPECT_EQ(Holder(b, at), kDravik);
            EXPECT_EQ(word & 1u << 23, 0u) << "set by a player";
            EXPECT_LE(word >> 19 & 0xF, 13u) << "car type";
            EXPECT_EQ(word >> 31, 0u);
            // last restarts at 0 for each country, so order is checked only within a country.
            EXPECT_GT(total, last) << "fastest first";
            if (c == 0)
            {
                EXPECT_EQ(total, country0[p]);
            }
            last = total;
            fastest = std::min(fastest, total);
            slowest = std::max(slowest, total);
        }
    }
    // These bounds cover all eight countries, not just country 0.
    EXPECT_EQ(fastest, 103812u);
    EXPECT_EQ(slowest, 182986u);
}

TEST(ConfigDefaults, StageTablesHoldSplitSeriesForStagesThatExist)
{
    const Bytes b = datakit::DefaultConfig();
    // Nine countries, then the secret stages' row.
    const int stages[10] = {6, 7, 6, 7, 6, 7, 6, 7, 4, 4};
    for (int c = 0; c < 10; ++c)
        for (int s = 0; s < 7; ++s)
        {
            SCOPED_TRACE("row " + std::to_string(c) + ", stage " + std::to_string(s));
            // Ten rows of seven 30-byte stages fill 4092..6191, ending exactly where the
            // controller settings begin at 6192.
            const size_t at = 4092 + 210 * c + 30 * s;
            EXPECT_EQ(Holder(b, at), kDravik);
            // The word at +28 keeps the car type in bits 0..3 and the player flag in bit 4;
            // +12..+25 hold seven split times and +26 the total.
            EXPECT_EQ(U16(b, at + 28) & 0x10, 0) << "set by a player";
            EXPECT_LE(U16(b, at + 28) & 0xF, 13) << "car type";
            // A stage beyond the row's count still carries the name, but its times and flags are
            // all zero.
            if (s >= stages[c])
            {
                for (size_t i = 12; i < 30; ++i)
                    EXPECT_EQ(b[at + i], 0) << "no such stage, byte " << i;
                continue;
            }
            uint16_t last = 0;
            for (int k = 0; k < 7; ++k)
            {
                EXPECT_GT(U16(b, at + 12 + 2 * k), last) << "split " << k;
                last = U16(b, at + 12 + 2 * k);
            }
            EXPECT_GT(U16(b, at + 26), last) << "the total after the last split";
            // 3000 is half a minute only if the times are in hundredths of a second.
            EXPECT_GE(U16(b, at + 26), 3000) << "at least half a minute";
        }
}

// The defaults with a change made by hand.
Bytes Changed(const std::function<void(Bytes&)>& change)
{
    // This is the expected result for one set of entries: the defaults edited directly by the
    // given function.
    Bytes b = datakit::DefaultConfig();
    change(b);
    return b;
}

TEST(ConfigEntries, ChangeTheDefaultsInOrder)
{
    const struct
    {
        const char* entries;
        std::function<void(Bytes&)> change;
    } cases[] = {
        {"12=0", [](Bytes& b) { b[12] = 0; }},
        {"0x1E1F=0xff,0X10=0XD5",
         [](Bytes& b)
         {
             b[7711] = 0xFF;
             b[16] = 0xD5;
         }},
        {"032=041", [](Bytes& b) { b[32] = 41; }}, // decimal, whatever its zeros
        {"13=5,13=0", [](Bytes& b) { b[13] = 0; }},
        {"size=7711", [](Bytes& b) { b.resize(7711); }},
        {"size=7713", [](Bytes& b) { b.push_back(0); }},
        {"size=0", [](Bytes& b) { b.clear(); }},
        {"size=0x10", [](Bytes& b) { b.resize(16); }},
        {"size=10,5000=7,size=7712", [](Bytes& b) { b[5000] = 7; }},
        {"size=20000", [](Bytes& b) { b.resize(20000, 0); }},
        {"key=bad", [](Bytes& b) { b[7708] = static_cast<uint8_t>(~datakit::kConfigKey ^ 1); }},
        {"magic=bad", [](Bytes& b) { b[0] = 0x87, b[1] = 0x65, b[2] = 0x12, b[3] = 0x34; }},
        {"magic=bad,0=0x34", [](Bytes& b) { b[0] = 0x34, b[1] = 0x65, b[2] = 0x12, b[3] = 0x34; }},
        // The complement is taken of the key as it stands.
        {"4=0,key=bad",
         [](Bytes& b)
         {
             b[4] = 0;
             b[7708] = 0xFE; // ~0x00 with bit 0 flipped
         }},
        {"key=bad,7708=0", [](Bytes& b) { b[7708] = 0; }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(datakit::FormatConfig(c.entries), Changed(c.change)) << c.entries;

    const Bytes bad = datakit::FormatConfig("key=bad,magic=bad,size=7712");
    EXPECT_NE(U32(bad, 0), 0x87651234u);
    EXPECT_EQ(U32(bad, 4), datakit::kConfigKey) << "the key itself stays";
    EXPECT_NE(U32(bad, 7708), ~U32(bad, 4));
    // Neither keyword touches the size word at 7704.
    EXPECT_EQ(U32(bad, 7704), 7712u);
}

TEST(ConfigEntries, RefuseMalformedEntriesNamingThem)
{
    const struct
    {
        const char* entries;
        const char* named;
    } cases[] = {
        {"12", "12"},
        {"12=", "12="},
        {"=12", "=12"},
        {"12=1=2", "12=1=2"},
        {"12=256", "12=256"},
        {"12=0x100", "12=0x100"},
        {"12=-1", "12=-1"},
        {"12=+1", "12=+1"},
        {"12=1.5", "12=1.5"},
        {"12=x", "12=x"},
        {"12=0x", "12=0x"},
        {"7712=0", "7712=0"},
        {"0x1E20=0", "0x1E20=0"},
        {"-1=0", "-1=0"},
        {"0x=0", "0x=0"},
        {"99999999999999999999999=0", "99999999999999999999999=0"},
        {" 12=1", " 12=1"},
        {"12=1 ", "12=1 "},
        {"size=", "size="},
        {"size=-1", "size=-1"},
        {"size=big", "size=big"},
        {"size=1048577", "size=1048577"},
        {"Size=10", "Size=10"},
        {"key=good", "key=good"},
        {"key=", "key="},
        {"KEY=bad", "KEY=bad"},
        {"magic=BAD", "magic=BAD"},
        {"13=1,12=300,14=1", "12=300"},
        {"13=1,,14=1", ""},
        {"13=1,", ""},
        {",13=1", ""},
    };
    for (const auto& c : cases)
    {
        try
        {
            datakit::FormatConfig(c.entries);
            ADD_FAILURE() << "accepted: " << c.entries;
        }
        catch (const datakit::Error& e)
        {
            // The message must contain the entry wrapped in single quotes.
            EXPECT_NE(std::string(e.what()).find("'" + std::string(c.named) + "'"),
                      std::string::npos)
                << e.what();
        }
    }
    // 1048576 bytes is accepted as a size, one byte more than the refused 1048577.
    EXPECT_EQ(datakit::FormatConfig("size=1048576").size(), 1048576u) << "the largest file";
}

TEST(ConfigFile, IsWrittenWholeOrNotAtAll)
{
    TestEnv env;
    const std::filesystem::path path = env.Path("diVevov.cfg");
    // WriteConfigFile returns the number of bytes written. Entries are checked before the file is
    // touched, so a refusal after a valid size entry leaves the old file as it was.
    EXPECT_EQ(datakit::WriteConfigFile(path, "20=0"), kConfigSize);
    EXPECT_EQ(datakit::ReadFileBytes(path), datakit::FormatConfig("20=0"));
    EXPECT_THROW(datakit::WriteConfigFile(path, "size=7711,20=x"), datakit::Error);
    EXPECT_EQ(datakit::ReadFileBytes(path), datakit::FormatConfig("20=0")) << "left as it was";
}

int RunCommand(const std::string& command)
{
    // Any exit other than a normal one, such as a signal, becomes -1, which no expected status
    // matches.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DatakitCommand, WritesTheConfigurationFile)
{
    TestEnv env;
    // The single quotes keep a path containing spaces whole for the shell.
    const std::string kit = std::string("'") + DATAKIT_BINARY + "'";
    const std::string out = env.Path("diVevov.cfg");
    // With no entries, the command writes the defaults.
    ASSERT_EQ(RunCommand(kit + " config '" + out + "' > /dev/null"), 0);
    EXPECT_EQ(datakit::ReadFileBytes(out), datakit::DefaultConfig());
    ASSERT_EQ(RunCommand(kit + " config '" + out + "' 12=0,size=7713,key=bad > /dev/null"), 0);
    EXPECT_EQ(datakit::ReadFileBytes(out), datakit::FormatConfig("12=0,size=7713,key=bad"));

    const std::string refused = env.Path("refused.cfg"), message = env.Path("message");
    // Refused entries give status 1 and quote the entry on stderr, while usage errors below, such
    // as a missing path, extra arguments or an option, give status 2.
    EXPECT_EQ(
        RunCommand(kit + " config '" + refused + "' 12=0,13=999 > /dev/null 2> '" + message + "'"),
        1);
    EXPECT_FALSE(std::filesystem::exists(refused)) << "nothing written";
    const Bytes text = datakit::ReadFileBytes(message);
    EXPECT_NE(std::string(text.begin(), text.end()).find("'13=999'"), std::string::npos);

    for (const std::string bad : {"config", "config out 1=1 2=2", "config -o"})
        EXPECT_EQ(RunCommand(kit + " " + bad + " > /dev/null 2>&1"), 2) << bad;
}

} // namespace
