// The data kit's hi-score codes against the game's: the same results give the same digits, and
// the command prints them.
#include "tools/datakit/hiscore_writer.h"

#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "game/data/gamedata.h"
#include "game/data/gameinfo.h"
#include "game/hud/endstage.h"
#include "game/hud/hiscore.h"
#include "game/hud/rivals.h"
#include "tests/support/test_env.h"

namespace
{

// One agreement case: the result's kind, the fields both sides encode, and which of the two player
// slots and which entrant the game reads them through.
struct Case
{
    datakit::HiScoreKind kind;
    datakit::HiScoreFields fields;
    int nPlayer;
    int nEntry;
};

// Each test runs the game's code on a zeroed record of the fixture's own, with both player-entry
// slots saved beforehand and the hi-score state reset, so no test sees another's globals.
class HiScoreAgreementTest : public testing::Test
{
protected:
    void SetUp() override
    {
        record.fill(0);
        GameData_UseRecordForTests(record.data());
        savedEntries = {gaPlayerEntry[0], gaPlayerEntry[1]};
        HiScore_ResetForTests();
    }
    // Undoes SetUp: clears the forced random value and puts both player-entry slots back before
    // the record is detached.
    void TearDown() override
    {
        EndStage_SetHiScoreRandomForTests(0);
        gaPlayerEntry[0] = savedEntries[0];
        gaPlayerEntry[1] = savedEntries[1];
        GameData_UseRecordForTests(nullptr);
    }

    // The game's code of the result the fields describe.
    std::string GameCode(const Case& c)
    {
        const datakit::HiScoreFields& f = c.fields;
        // Zeroed for each case, so bytes a previous case wrote never carry over and every field
        // not set below reads as zero.
        record.fill(0);
        // Rally in the low nibble, stage in the high one: rally 3, stage 4 gives 0x43; 15 and 15
        // give 0xFF.
        GameData_SetByte(GD_STAGE_SELECTION, static_cast<uint8_t>(f.rally | f.stage << 4));
        // Difficulty sits from bit 3 up, so 2 writes 16 and the rest of the byte stays zero.
        GameData_SetByte(GD_LANGUAGE, static_cast<uint8_t>(f.difficulty << 3));
        // Car in the low nibble and gearbox at bit 4: car 5, gearbox 1 gives 0x15.
        GameData_GetPlayerInfoForWrite(c.nPlayer)[PI_CAR_TYPE] =
            static_cast<uint8_t>(f.car | f.gearbox << 4);
        gaPlayerEntry[c.nPlayer] = c.nEntry;
        // Entrants take 16 bytes each, with the win count at byte 13; the uint8_t cast keeps 255
        // and 0x80 as they are.
        GameData_SetByte(GD_ENTRANTS + 16 * c.nEntry + 13, static_cast<uint8_t>(f.wins));
        EndStage_SetHiScoreRandomForTests(static_cast<int>(f.random));
        const int nKind = c.kind == datakit::HiScoreKind::Stage   ? HISCORE_STAGE
                          : c.kind == datakit::HiScoreKind::Rally ? HISCORE_RALLY
                                                                  : HISCORE_POINTS;
        // Stage and rally codes carry the time, points codes the points; the other value is
        // ignored.
        const uint32_t uValue = c.kind == datakit::HiScoreKind::Points ? f.points : f.time;
        HiScoreCode code{};
        GenerateHiScoreString(nKind, c.nPlayer, uValue, &code, f.key);
        return code.sz;
    }

    std::array<uint8_t, DK_GAME_DATA_SIZE> record{};
    std::array<int32_t, 2> savedEntries{};
};

// Positional order matches the table's columns: time, points, rally, stage, car, gearbox, wins,
// difficulty, random, key.
datakit::HiScoreFields Fields(uint32_t time, uint32_t points, uint32_t rally, uint32_t stage,
                              uint32_t car, uint32_t gearbox, uint32_t wins, uint32_t difficulty,
                              uint32_t random, int32_t key)
{
    datakit::HiScoreFields f;
    f.time = time;
    f.points = points;
    f.rally = rally;
    f.stage = stage;
    f.car = car;
    f.gearbox = gearbox;
    f.wins = wins;
    f.difficulty = difficulty;
    f.random = random;
    f.key = key;
    return f;
}

TEST_F(HiScoreAgreementTest, TheKitAndTheGameGiveOneResultTheSameCode)
{
    using K = datakit::HiScoreKind;
    // Pairs that differ only in key, an all-zero result, every field at its largest with key
    // INT32_MAX, a negative key, and both player slots are covered.
    const Case cases[] = {
        {K::Stage, Fields(123456, 0, 3, 4, 5, 1, 0, 0, 17, 0), 0, 7},
        {K::Stage, Fields(123456, 0, 3, 4, 5, 1, 0, 0, 17, 1234), 0, 7},
        {K::Stage, Fields(0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1, 0},
        {K::Stage, Fields(4294967295u, 0, 15, 15, 15, 1, 0, 3, 63, INT32_MAX), 1, 15},
        {K::Stage, Fields(384000 + 5999, 0, 8, 6, 13, 0, 0, 2, 40, -5), 0, 3},
        {K::Rally, Fields(400000, 0, 7, 0, 13, 0, 0, 0, 63, 0), 0, 2},
        {K::Rally, Fields(400000, 0, 7, 0, 13, 0, 0, 0, 63, 9999), 1, 2},
        {K::Rally, Fields(98765, 0, 9, 0, 1, 1, 0, 1, 30, 255), 0, 11},
        {K::Points, Fields(0, 88, 0, 0, 11, 1, 3, 2, 5, 0), 0, 9},
        {K::Points, Fields(0, 88, 0, 0, 11, 1, 3, 2, 5, 4321), 0, 9},
        {K::Points, Fields(0, 200, 0, 0, 2, 0, 255, 1, 40, 0), 1, 14},
        {K::Points, Fields(0, 4294967295u, 0, 0, 15, 1, 0x80, 3, 63, 65536), 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "kind " << static_cast<int>(c.kind) << ", value " << c.fields.time
                     << c.fields.points << ", key " << c.fields.key);
        EXPECT_EQ(datakit::HiScoreCode(c.kind, c.fields), GameCode(c));
    }
}

// The raw kind skips the packing of fields: the datum and the extra byte go straight to the game's
// last encoding step, so only that step is compared here.
TEST_F(HiScoreAgreementTest, TheKitsRawCodeIsTheGamesCodeOfADatumAndExtraByte)
{
    struct Raw
    {
        uint32_t uDatum;
        uint8_t uExtra;
        int32_t nKey;
    };
    const Raw cases[] = {
        {0x4C007AF6u, 0x44, 0},  {0x4C007AF6u, 0x44, 1234}, {0x60C8DF0Fu, 0xF5, 0},
        {0xFFFFFFFFu, 0xFF, -1}, {0, 0, 0x7FFFFFFF},        {0x12345678u, 0x9A, 0x5678},
    };
    for (const Raw& r : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << std::hex << r.uDatum << ", " << int{r.uExtra} << ", key " << r.nKey);
        datakit::HiScoreFields f;
        f.datum = r.uDatum;
        f.extra = r.uExtra;
        f.key = r.nKey;
        HiScoreCode code{};
        HiScore_MakeCode(r.nKey, &r.uDatum, &r.uExtra, &code);
        EXPECT_EQ(datakit::HiScoreCode(datakit::HiScoreKind::Raw, f), code.sz);
    }
}

// Names may come in any order, as the first list shows.
TEST(HiScoreFieldsTest, TheFieldListsAreReadByNameAndRefusedWhenMalformed)
{
    using K = datakit::HiScoreKind;
    datakit::HiScoreFields f;
    f.time = 123456;
    f.rally = 3;
    f.stage = 4;
    f.car = 5;
    f.gearbox = 1;
    f.random = 17;
    f.key = 1234;
    EXPECT_EQ(datakit::FormatHiScore("stage", "key=1234,random=17,gearbox=1,car=5,stage=4,rally=3,"
                                              "time=123456"),
              datakit::HiScoreCode(K::Stage, f));
    // Hex values are read: 0x1E240 is 123456, so these are the first list's fields, and the
    // literal pins the kit's digits for them.
    EXPECT_EQ(datakit::FormatHiScore("stage", "time=0x1E240,rally=3,stage=4,car=0x5,gearbox=1,"
                                              "random=17,key=1234"),
              "947331369393404");
    EXPECT_EQ(datakit::FormatHiScore("points", "key=-7"), datakit::HiScoreCode(K::Points, {}));
    // An empty list is accepted and gives the same code as default fields.
    EXPECT_EQ(datakit::FormatHiScore("raw", ""), datakit::HiScoreCode(K::Raw, {}));

    // Refused: an unknown kind, a field the kind lacks, a repeated field, a trailing comma, a name
    // without a value, values beyond each field's range (32 bits, nibble, one bit, 63, 3, 255,
    // int32), a hex key, and signed or padded numbers.
    const char* const refused[][2] = {
        {"lap", "time=1"},
        {"stage", "points=1"}, // not a stage field
        {"rally", "stage=1"},  // nor a rally one
        {"raw", "random=1"},
        {"stage", "time=1,time=2"},
        {"stage", "time=1,"},
        {"stage", "time"},
        {"stage", "time=4294967296"},
        {"stage", "car=16"},
        {"stage", "gearbox=2"},
        {"stage", "random=64"},
        {"points", "difficulty=4"},
        {"points", "wins=256"},
        {"raw", "extra=256"},
        {"stage", "key=2147483648"},
        {"stage", "key=-2147483649"},
        {"stage", "key=0x10"},
        {"stage", "time=-1"},
        {"stage", "time= 1"},
    };
    for (const auto& [kind, fields] : refused)
        EXPECT_THROW(datakit::FormatHiScore(kind, fields), datakit::Error) << kind << " " << fields;
}

// std::system gives a wait status, so the exit code is read only on a normal exit; any other end
// gives -1, which no expectation here matches.
int RunCommand(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Opened in binary so the trailing newline compares exactly; a file that cannot be opened reads as
// empty, and the test then fails on the comparison.
std::string Read(const std::string& path)
{
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb"))
    {
        char buffer[256];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

TEST(DatakitCommand, PrintsTheHiScoreCode)
{
    TestEnv env;
    // Quoted so a path with spaces survives the shell.
    const std::string kit = std::string("'") + DATAKIT_BINARY + "'";
    const std::string out = env.Path("code");
    ASSERT_EQ(RunCommand(kit +
                         " hiscore stage time=123456,rally=3,stage=4,car=5,gearbox=1,"
                         "random=17,key=1234 > '" +
                         out + "'"),
              0);
    // The command prints the same digits as the parsing test's hex list, followed by a newline.
    EXPECT_EQ(Read(out), "947331369393404\n");
    ASSERT_EQ(RunCommand(kit + " hiscore raw > '" + out + "'"), 0);
    EXPECT_EQ(Read(out), datakit::HiScoreCode(datakit::HiScoreKind::Raw, {}) + "\n");

    const std::string message = env.Path("message");
    // A value out of range exits with 1 and names the offending field in quotes; a malformed
    // command line (no kind, an unknown kind, an extra argument) exits with 2.
    EXPECT_EQ(RunCommand(kit + " hiscore points car=99 > /dev/null 2> '" + message + "'"), 1);
    EXPECT_NE(Read(message).find("'car=99'"), std::string::npos) << Read(message);
    for (const std::string bad : {"hiscore", "hiscore lap time=1", "hiscore stage time=1 car=2"})
        EXPECT_EQ(RunCommand(kit + " " + bad + " > /dev/null 2>&1"), 2) << bad;
}

} // namespace
