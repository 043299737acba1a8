// The saved-game slots and the save screen on the data kit's demo installation: the three-byte
// summary and the list line of a slot record, the slot files as the game writes and reads them
// with their names and dates, the save screen driven by scripted keys through the keyboard, its
// prompts and drawing with golden frames, and its tick on the timer thread beside its drawing.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/common/dk_actor.h"
#include "engine/common/dk_heap.h"
#include "engine/common/dk_rand.h"
#include "engine/common/dk_text.h"
#include "engine/include/dk_services.h"
#include "engine/pc/3d/cameras.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/dk_timer.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_prompt.h"
#include "engine/pc/input/dk_input.h"
#include "game/data/cartable.h"
#include "game/data/gamedata.h"
#include "game/hud/pause.h"
#include "game/hud/savegame.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/keys.h"
#include "platform/reg/reg.h"
#include "platform/win/win_internal.h"
#include "tests/frontend/saved_slot.h"
#include "tests/support/demo_install.h"
#include "tests/support/engine_test.h"
#include "tests/support/golden.h"
#include "tools/bench/stage_frame.h"
#include "tools/datakit/install.h"
#include "tools/datakit/language_writer.h"
#include "tools/datakit/save_slot_writer.h"

namespace
{

void Put(SaveSlotRecord& record, int nOffset, uint8_t uValue)
{
    reinterpret_cast<uint8_t*>(&record)[nOffset] = uValue;
}

// An entrant of the field: its player byte and its points per rally index.
struct Entrant
{
    int nIndex;
    uint8_t uPlayer;
    uint8_t aPoints[8];
};

struct SummaryCase
{
    const char* pszWhat;
    uint8_t uSelection;    // record 328: rally index, stage index << 4
    uint8_t uStagesNibble; // record 325 (the high nibble is noise)
    uint8_t uDifficulty;   // record 1,702 (the high bits are noise)
    uint8_t uCar;          // record 150
    uint8_t uSummaryByte2; // the caller's byte 2 before the call
    Entrant aEntrants[3];  // uPlayer 0 and no points: no entrant placed
    uint8_t aExpected[3];
};

constexpr Entrant kNone{0, 0, {}};
constexpr Entrant Player1(int nIndex, uint8_t a0, uint8_t a1 = 0, uint8_t a2 = 0, uint8_t a3 = 0,
                          uint8_t a4 = 0, uint8_t a5 = 0, uint8_t a6 = 0, uint8_t a7 = 0)
{
    return {nIndex, 0x10, {a0, a1, a2, a3, a4, a5, a6, a7}};
}

constexpr uint8_t Byte1(int nRally, int nStage, int nDifficulty)
{
    return static_cast<uint8_t>((nRally & 7) | (nStage & 7) << 3 | (nDifficulty & 3) << 6);
}

// The summary names the stage after the saved one, the championship points of player 1's
// entrant before that stage's rally, and player 1's car.
TEST(SaveGameSummaryTest, NamesTheNextStageThePointsBeforeItsRallyAndTheCar)
{
    const SummaryCase aCases[] = {
        {"mid-rally: the next stage of the same rally",
         0x12,
         0xF4,
         0xFD,
         0x03,
         0x00,
         {Player1(0, 10, 20, 30), kNone, kNone},
         {30, Byte1(2, 3, 1), 0x03}},
        {"the rally's last stage: stage 1 of the next rally",
         0x32,
         0x04,
         0x02,
         0x03,
         0x00,
         {Player1(0, 10, 20, 30, 40), kNone, kNone},
         {60, Byte1(3, 1, 2), 0x03}},
        {"difficulty 0 counts 3 stages: the third ends the rally, a nibble of 6 or not",
         0x24,
         0x06,
         0x00,
         0x00,
         0x00,
         {Player1(0, 1, 2, 4, 8, 16), kNone, kNone},
         {31, Byte1(5, 1, 0), 0x00}},
        {"difficulty 0 counts 3 stages: the second does not end it, a nibble of 1 or not",
         0x14,
         0x01,
         0x00,
         0x00,
         0x00,
         {Player1(0, 1, 2, 4, 8, 16), kNone, kNone},
         {15, Byte1(4, 3, 0), 0x00}},
        {"a stage count of 0 ends the rally at its first stage",
         0x01,
         0x00,
         0x01,
         0x00,
         0x00,
         {Player1(0, 9, 9), kNone, kNone},
         {18, Byte1(2, 1, 1), 0x00}},
        {"the first rally: player 1's entrant has no points before it",
         0x00,
         0x05,
         0x01,
         0x00,
         0x00,
         {Player1(7, 99, 99), kNone, kNone},
         {0, Byte1(0, 2, 1), 0x00}},
        {"no entrant of player 1: 255, other players and non-players passed over",
         0x03,
         0x06,
         0x01,
         0x00,
         0x00,
         {{0, 0x11, {5, 5, 5}}, {1, 0x00, {6, 6, 6}}, {2, 0x0F, {7, 7, 7}}},
         {255, Byte1(3, 2, 1), 0x00}},
        {"player 1's entrant found past others, the first of two counted",
         0x03,
         0x06,
         0x01,
         0x00,
         0x00,
         {{4, 0x01, {50, 50, 50}}, Player1(9, 1, 2, 3), Player1(11, 100, 100, 100)},
         {6, Byte1(3, 2, 1), 0x00}},
        {"points summed modulo 256",
         0x03,
         0x06,
         0x01,
         0x00,
         0x00,
         {Player1(0, 200, 100, 10), kNone, kNone},
         {54, Byte1(3, 2, 1), 0x00}},
        // The last entrant: a ninth byte would be its own player byte (0x10) and past the field.
        {"rally index 15: only the entrant's eight points bytes",
         0x0F,
         0x06,
         0x01,
         0x00,
         0x00,
         {Player1(15, 1, 1, 1, 1, 1, 1, 1, 1), kNone, kNone},
         {8, Byte1(15, 2, 1), 0x00}},
        {"rally index 8 after a roll-over: the eight bytes",
         0x57,
         0x06,
         0x01,
         0x00,
         0x00,
         {Player1(0, 1, 1, 1, 1, 1, 1, 1, 1), kNone, kNone},
         {8, Byte1(8, 1, 1), 0x00}},
        {"the car's low nibble; byte 2's high nibble kept",
         0x00,
         0x06,
         0x01,
         0x1D,
         0xA7,
         {kNone, kNone, kNone},
         {255, Byte1(0, 2, 1), 0xAD}},
    };
    for (const SummaryCase& c : aCases)
    {
        SCOPED_TRACE(c.pszWhat);
        SaveSlotRecord record{};
        Put(record, SAVE_SELECTION, c.uSelection);
        Put(record, SAVE_COUNTRY_WORD + 1, c.uStagesNibble);
        Put(record, offsetof(SaveSlotRecord, uDifficulty), c.uDifficulty);
        Put(record, SAVE_CAR_TYPE, c.uCar);
        for (const Entrant& e : c.aEntrants)
        {
            if (e.uPlayer == 0 && e.aPoints[0] == 0)
                continue;
            const int nAt = SAVE_ENTRANTS + e.nIndex * SAVE_ENTRANT_SIZE;
            for (int r = 0; r < 8; ++r)
                Put(record, nAt + SAVE_ENTRANT_POINTS + r, e.aPoints[r]);
            Put(record, nAt + SAVE_ENTRANT_PLAYER, e.uPlayer);
        }
        // Whatever lies past the field would show in the sum.
        for (int n = SAVE_ENTRANTS + 16 * SAVE_ENTRANT_SIZE; n < SAVE_ENTRANTS + 17 * 16; ++n)
            Put(record, n, 0x40);
        uint8_t aSummary[3] = {0x5A, 0x5A, c.uSummaryByte2};
        EXPECT_EQ(SaveGame_PackSummary(aSummary, &record), aSummary);
        EXPECT_EQ(aSummary[0], c.aExpected[0]) << "points";
        EXPECT_EQ(aSummary[1], c.aExpected[1]) << "rally, stage, difficulty";
        EXPECT_EQ(aSummary[2], c.aExpected[2]) << "car";
    }
}

namespace fs = std::filesystem;
constexpr int32_t kOne = 0x10000;

constexpr int32_t Fraction(double v)
{
    return static_cast<int32_t>(v * kOne + 0.5);
}

std::array<uint8_t, DK_GAME_DATA_SIZE> gaGameData{};

// A print the screen or its prompt made.
struct Printed
{
    std::string text;
    int32_t xX, xY;
    DK_FONT* pFont;
    std::array<uint8_t, 4> colour;
    int nJustification;
};
std::vector<Printed> gPrinted;

// Records the print; each line stands 0.05 of the screen below the last.
int32_t RecordPrint(int32_t xX, int32_t xY, const char* pszText, DK_FONT* pFont, DK_SURFACE*,
                    const uint8_t* pColour, int nJustification)
{
    std::array<uint8_t, 4> colour{};
    if (pColour != nullptr)
        std::memcpy(colour.data(), pColour, 4);
    gPrinted.push_back({pszText != nullptr ? pszText : "", xX, xY, pFont, colour, nJustification});
    gxTextWidestLine = 0;
    return xY + kOne / 20;
}

constexpr std::array<uint8_t, 4> kWhite = {255, 255, 255, 255};
constexpr std::array<uint8_t, 4> kGrey = {128, 128, 128, 255};
constexpr std::array<uint8_t, 4> kYellow = {255, 255, 0, 255};

// The slot file's bytes of a data kit description.
std::vector<uint8_t> SlotFile(const std::string& description)
{
    return datakit::FormatSaveSlot(description);
}

std::vector<uint8_t> Bytes(const SaveSlotRecord* pRecord)
{
    const auto* p = reinterpret_cast<const uint8_t*>(pRecord);
    return std::vector<uint8_t>(p, p + sizeof *pRecord);
}

uint32_t Word(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

time_t LocalTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond)
{
    std::tm t{};
    t.tm_year = nYear - 1900;
    t.tm_mon = nMonth - 1;
    t.tm_mday = nDay;
    t.tm_hour = nHour;
    t.tm_min = nMinute;
    t.tm_sec = nSecond;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// The demo installation with a display of its own, the game's language texts and result fonts,
// and a game data record of the test's: the slot files go to its hard disk's save folder.
class SaveGameTest : public LoggedTest
{
protected:
    void SetUp() override
    {
        LoggedTest::SetUp();
        output += CaptureOutput([&] { install = InstallDemoCopy(env.Root()); });
        RegReload();
        hardDisk = install.root / "c" / "Dezor";
        gaGameData.fill(0);
        GameData_UseRecordForTests(gaGameData.data());
        WinKeysReset();
        Keys_ResetForTests();
        SaveGame_ResetForTests();
        gbo50HzMode = FALSE;
        ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    }
    void TearDown() override
    {
        SaveGame_ResetForTests();
        DkPromptBox_SetPrinter(nullptr);
        Close();
        DkResetDataPathsForTests();
        GameData_UseRecordForTests(nullptr);
        WinKeysReset();
        Keys_ResetForTests();
        gbo50HzMode = FALSE;
        LoggedTest::TearDown();
    }

    void Close()
    {
        SaveGame_FreeSlots();
        output += CaptureOutput(
            []
            {
                DkFreeLanguageText();
                stage::CloseDisplay();
            });
        pWorld = pCamera = nullptr;
    }
    // A display of the size, the hard disk and the disc, the English texts and the result fonts.
    void Open(int nWidth, int nHeight)
    {
        Close();
        stage::DisplayOptions options;
        options.width = nWidth;
        options.height = nHeight;
        options.threads = 1;
        std::string problem;
        output += CaptureOutput([&] { ASSERT_TRUE(stage::OpenDisplay(options, &problem)); });
        ASSERT_NE(d2d, nullptr) << problem << output;
        DkSetHardDrivePath((hardDisk.string() + "/").c_str());
        DkSetCDPath((install.root / "disc" / "game").string().c_str());
        output += CaptureOutput(
            []
            {
                ASSERT_TRUE(LoadLanguageText());
                DkInitialiseFonts(4);
                LoadResultFonts();
            });
        ASSERT_NE(gpResultFont, nullptr) << output;
        ASSERT_NE(gpTitleFont, nullptr) << output;
        pWorld = DkCreateActor(nullptr);
        pCamera = DkCreateCamera(nullptr, nullptr, nullptr, pWorld);
        DkUpdateActorTree(pWorld);
    }

    fs::path SlotPath(int nSlot) const
    {
        return hardDisk / "save" / ("SAVESLOT" + std::to_string(nSlot) + ".dks");
    }
    void PutFile(int nSlot, const std::vector<uint8_t>& bytes, time_t when = 0)
    {
        const fs::path path = SlotPath(nSlot);
        fs::create_directories(path.parent_path());
        datakit::WriteFileAtomically(path, bytes);
        if (when != 0)
        {
            const timespec times[2] = {{when, 0}, {when, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
    }
    std::vector<uint8_t> FileBytes(int nSlot) const
    {
        const std::string text = ReadWholeFile(SlotPath(nSlot).string());
        return std::vector<uint8_t>(text.begin(), text.end());
    }

    // One tick of the screen with the key held for it (0: none); whether the screen goes on.
    bool Tick(int nKey = 0)
    {
        if (nKey != 0)
            WinKeyEvent(nKey, TRUE);
        BOOL boOn = FALSE;
        output += CaptureOutput([&] { boOn = SaveGame_Update(); });
        if (nKey != 0)
            WinKeyEvent(nKey, FALSE);
        return boOn != FALSE;
    }
    // A key pressed for a tick and let go the next, so that the same key counts again.
    void Press(int nKey)
    {
        Tick(nKey);
        Tick();
    }
    static int State() { return SaveGame_GetStateForTests(); }
    // The ticks a message stays up.
    int WaitOut()
    {
        int n = 0;
        while (State() == SAVE_STATE_MESSAGE && n < 1000)
        {
            Tick();
            ++n;
        }
        return n;
    }
    // From the first question, yes: the slot list is up.
    void OpenList()
    {
        ASSERT_EQ(State(), SAVE_STATE_ASK);
        Tick();
        ASSERT_EQ(State(), SAVE_STATE_QUESTION);
        Press(DK_VK_RETURN);
        ASSERT_EQ(State(), SAVE_STATE_CHOOSE);
    }
    void MoveTo(int nLine)
    {
        while (SaveGame_GetCursorForTests() < nLine)
            Press(DK_VK_DOWN);
        while (SaveGame_GetCursorForTests() > nLine)
            Press(DK_VK_UP);
    }
    // The message is up with the text of its number.
    static void ExpectMessage(int nText)
    {
        EXPECT_EQ(State(), SAVE_STATE_MESSAGE);
        EXPECT_STREQ(SaveGame_GetMessageForTests(), DkGetText(nText));
    }
    // The game data the screen saves: a pattern, difficulty 2 in the language byte.
    static void FillGameData()
    {
        for (size_t i = 0; i < gaGameData.size(); ++i)
            gaGameData[i] = static_cast<uint8_t>(i * 7 + 3);
        gaGameData[GD_LANGUAGE] = 2 << 3;
        // Player 1 on the first keyboard.
        gaGameData[GD_LOCAL_PLAYERS + PI_CONTROLLER] = 0;
        gaGameData[GD_LOCAL_PLAYERS + PI_CONTROLLER + 1] = 0;
    }

    // The screen drawn alone on a cleared frame.
    void DrawFrame()
    {
        DkSetDrawingFrame(1);
        DkClearTarget();
        DkSetTextBlitOrder(1);
        SaveGame_Draw();
        DkSetTextBlitOrder(2);
        const DK_RECT whole = {0, 0, static_cast<int16_t>(d2d->nWidth),
                               static_cast<int16_t>(d2d->nHeight)};
        stage::DrawActorTree(pWorld, pCamera, whole);
        DkSetDrawingFrame(0);
    }
    // Its pixels.
    std::vector<uint8_t> Frame()
    {
        output += CaptureOutput([&] { DrawFrame(); });
        return stage::BackRgb();
    }
    void ExpectGolden(const std::string& name)
    {
        // The first frame after a change draws nothing; the second is the one seen.
        Frame();
        ExpectGoldenRgb(Frame(), d2d->nWidth, d2d->nHeight, DEZOR_GAME_GOLDEN_DIR, name);
    }

    datakit::InstallSummary install;
    fs::path hardDisk;
    DK_ACTOR* pWorld = nullptr;
    DK_ACTOR* pCamera = nullptr;
    std::string output;
};

// --- Slot files

// A written slot loads back equal to the game data but for player 1's controls (zeros) and the
// validity words: the key drawn from the engine's generator with its top byte 0xAA, the magic,
// the length, the difficulty and the key's complement. Each slot has its own file name under the
// hard-disk root's save folder, and nothing is left of the temporary file.
TEST_F(SaveGameTest, AWrittenSlotLoadsBackAsTheGameDataButForPlayerOnesControls)
{
    output.clear();
    FillGameData();
    for (int nSlot = 0; nSlot < SAVE_SLOTS; ++nSlot)
    {
        SCOPED_TRACE(nSlot);
        DkSRand(static_cast<unsigned>(40 + nSlot));
        const uint32_t r1 = static_cast<uint32_t>(DkRand());
        const uint32_t r2 = static_cast<uint32_t>(DkRand());
        const uint32_t r3 = static_cast<uint32_t>(DkRand());
        const uint32_t uKey = ((r1 << 20) ^ (r2 << 10) ^ r3) | 0xAA000000u;
        DkSRand(static_cast<unsigned>(40 + nSlot));
        gaGameData[GD_STAGE_SELECTION] = static_cast<uint8_t>(nSlot);
        BOOL boWritten = FALSE;
        output += CaptureOutput([&] { boWritten = SaveGame_WriteSlot(nSlot); });
        ASSERT_TRUE(boWritten) << output;
        ASSERT_TRUE(fs::exists(SlotPath(nSlot)));
        EXPECT_FALSE(fs::exists(SlotPath(nSlot).string() + ".new"));
        const std::vector<uint8_t> b = FileBytes(nSlot);
        ASSERT_EQ(b.size(), 1708u);
        EXPECT_EQ(Word(b, 0), uKey);
        EXPECT_EQ(Word(b, 4), 0x12348765u);
        EXPECT_EQ(Word(b, 8), 1680u);
        EXPECT_EQ(Word(b, 1704), ~uKey);
        for (size_t at = 12; at < 1692; ++at)
            ASSERT_EQ(b[at], at >= 28 && at < 112 ? 0 : gaGameData[at + 32]) << "byte " << at;
        for (size_t at = 1692; at < 1702; ++at)
            ASSERT_EQ(b[at], gaGameData[at - 1660]) << "byte " << at;
        EXPECT_EQ(b[1702], 2) << "the difficulty";
        EXPECT_EQ(b[1703], 0);
    }
    // Player 2's controls stay in the file.
    const std::vector<uint8_t> b = FileBytes(0);
    EXPECT_EQ(b[168 + 18], gaGameData[200 + 18]);

    output += CaptureOutput([] { ASSERT_TRUE(SaveGame_LoadAllSlots()); });
    for (int nSlot = 0; nSlot < SAVE_SLOTS; ++nSlot)
    {
        ASSERT_TRUE(SaveGame_IsSlotValid(nSlot)) << nSlot;
        EXPECT_EQ(Bytes(SaveGame_GetSlot(nSlot)), FileBytes(nSlot)) << nSlot;
    }
    EXPECT_EQ(CountReports(output), 0) << output;
}

// Only a file of exactly 1,708 bytes whose magic, length and last word (the key's complement)
// are right is a valid slot; the key's 0xAA plays no part. Missing files make empty slots
// without a report; the date is the file's, or "EMPTY SLOT" when it cannot be opened.
TEST_F(SaveGameTest, OnlyAWholeFileWithRightWordsIsAValidSlot)
{
    struct
    {
        const char* pszWhat;
        const char* pszFile; // a data kit description; null: no file
        bool boValid;
    } const aCases[] = {
        {"the data kit's slot", "", true},
        {"a key without 0xAA above", "key=0x00345678", true},
        {"a key of 0", "key=0", true},
        {"1,707 bytes", "size=1707", false},
        {"1,709 bytes", "size=1709", false},
        {"the key's complement off by a bit", "check=bad", false},
        {"the magic in the wrong byte order", "magic=bad", false},
        {"a length of 1,679", "8=0x8F", false},
        {"an empty file", "size=0", false},
        {"a magic of 0", "4=0,5=0,6=0,7=0", false},
        {"no file", nullptr, false},
    };
    static_assert(std::size(aCases) <= SAVE_SLOTS);
    const time_t when = LocalTime(2003, 7, 4, 18, 5, 9);
    for (int n = 0; n < static_cast<int>(std::size(aCases)); ++n)
        if (aCases[n].pszFile != nullptr)
            PutFile(n,
                    SlotFile(std::string("name=N") + std::to_string(n) +
                             (*aCases[n].pszFile != '\0' ? "," : "") + aCases[n].pszFile),
                    when);
    // A folder where the last slot's file would be.
    fs::create_directories(SlotPath(SAVE_SLOTS - 1));

    for (int n = 0; n < SAVE_SLOTS; ++n)
        EXPECT_FALSE(SaveGame_IsSlotValid(n)) << "nothing is valid before a load";
    output.clear();
    output += CaptureOutput([] { ASSERT_TRUE(SaveGame_LoadAllSlots()); });
    EXPECT_EQ(CountReports(output), 0) << output;
    for (int n = 0; n < static_cast<int>(std::size(aCases)); ++n)
    {
        SCOPED_TRACE(aCases[n].pszWhat);
        EXPECT_EQ(SaveGame_IsSlotValid(n) != FALSE, aCases[n].boValid);
        const SaveSlotRecord* pSlot = SaveGame_GetSlot(n);
        EXPECT_EQ(pSlot != nullptr, aCases[n].boValid);
        if (pSlot != nullptr)
        {
            EXPECT_EQ(Bytes(pSlot), FileBytes(n));
            EXPECT_EQ(
                std::string(SaveGame_GetSlotText(n)).rfind("N" + std::to_string(n) + " - ", 0), 0u)
                << SaveGame_GetSlotText(n);
        }
        else
            EXPECT_STREQ(SaveGame_GetSlotText(n), "");
        EXPECT_EQ(SaveGame_GetSlotDate(n),
                  aCases[n].pszFile != nullptr ? SlotDateText(when) : std::string("EMPTY SLOT"));
    }
    EXPECT_FALSE(SaveGame_IsSlotValid(SAVE_SLOTS - 1));
    EXPECT_STREQ(SaveGame_GetSlotDate(SAVE_SLOTS - 1), "EMPTY SLOT") << "a folder is no file";
    for (int n : {-1, SAVE_SLOTS, 1 << 30})
    {
        EXPECT_FALSE(SaveGame_IsSlotValid(n)) << n;
        EXPECT_EQ(SaveGame_GetSlot(n), nullptr) << n;
        EXPECT_STREQ(SaveGame_GetSlotDate(n), "EMPTY SLOT") << n;
    }

    // Freed, no slot is valid until the next load.
    SaveGame_FreeSlots();
    for (int n = 0; n < SAVE_SLOTS; ++n)
        EXPECT_EQ(SaveGame_GetSlot(n), nullptr) << n;
    output += CaptureOutput([] { ASSERT_TRUE(SaveGame_LoadAllSlots()); });
    EXPECT_TRUE(SaveGame_IsSlotValid(0));
    // A table made without the files holds twelve empty slots.
    ASSERT_TRUE(SaveGame_AllocSlots());
    for (int n = 0; n < SAVE_SLOTS; ++n)
        EXPECT_FALSE(SaveGame_IsSlotValid(n)) << n;
}

// The date is the file's modification time in the C library's form, upper-cased, the day padded
// with a blank; a status that cannot be read gives no date, not the previous call's.
TEST_F(SaveGameTest, TheDateIsTheFilesTimeAndNoneWhenItsStatusCannotBeRead)
{
    const time_t aWhen[] = {LocalTime(2026, 12, 12, 10, 15, 0), LocalTime(1999, 3, 7, 0, 0, 59),
                            LocalTime(2040, 2, 29, 23, 59, 1)};
    for (int n = 0; n < static_cast<int>(std::size(aWhen)); ++n)
        PutFile(n, SlotFile(""), aWhen[n]);
    for (int n = 0; n < static_cast<int>(std::size(aWhen)); ++n)
        EXPECT_EQ(SaveGame_GetSlotDate(n), SlotDateText(aWhen[n])) << n;
    EXPECT_EQ(std::string(SaveGame_GetSlotDate(0)), "SAT DEC 12 10:15:00 2026\n");
    EXPECT_EQ(std::string(SaveGame_GetSlotDate(1)), "SUN MAR  7 00:00:59 1999\n");

    SaveGame_FailStatusForTests(TRUE);
    EXPECT_STREQ(SaveGame_GetSlotDate(2), "");
    EXPECT_STREQ(SaveGame_GetSlotDate(5), "EMPTY SLOT") << "no file: not opened at all";
    SaveGame_FailStatusForTests(FALSE);
    EXPECT_EQ(SaveGame_GetSlotDate(2), SlotDateText(aWhen[2]));
}

// --- The slot's line

// A custom language table for the line's texts; the game's own texts come back with the next
// load.
class SlotTextTest : public SaveGameTest
{
protected:
    void UseTexts(const std::vector<std::pair<int, std::string>>& texts)
    {
        std::vector<std::string> strings(datakit::kGameStrings, "X");
        for (const auto& [id, text] : texts)
            strings[static_cast<size_t>(id)] = text;
        image = datakit::FormatLanguageText(strings);
        char* apImage[1] = {image.data()};
        const uint32_t uSize = static_cast<uint32_t>(image.size());
        DkInitialiseLanguageText(1, datakit::kGameStrings, apImage, &uSize);
    }
    static std::string Line(const std::vector<uint8_t>& file, int nSize = SAVE_SLOT_TEXT_SIZE)
    {
        SaveSlotRecord record{};
        std::memcpy(&record, file.data(), std::min(file.size(), sizeof record));
        std::vector<char> text(static_cast<size_t>(std::max(nSize, 1)), '\x7F');
        SaveGame_FormatSlotText(text.data(), nSize, &record);
        return std::string(text.data(), strnlen(text.data(), text.size()));
    }
    std::string image;
};

// The line names the player, the car, the difficulty, the next stage's rally and stage and the
// points before it; below 512 pixels wide the name is cut to 3 characters, the car and the
// difficulty to 6 and the rally to 11. A name of twelve is read within its field, car types 14
// and 15 show no car text, difficulty 3 shows text 50.
TEST_F(SlotTextTest, TheLineAtEachWidth)
{
    struct
    {
        const char* pszWhat;
        const char* pszFile;
        const char* pszWide;
        const char* pszNarrow;
    } const aCases[] = {
        {"mid-rally",
         "name=ANNABEL,car=5,rally=2,stage=1,stages=6,difficulty=1,entrant=3,points=10/6",
         "ANNABEL - {car5} - Medium - Monaco Stage 3 - 16 points",
         "ANN - {car5:6} - Medium - Monaco - 3 - 16 points"},
        {"the rally's last stage: the next rally's first",
         "name=BO,car=0x1B,rally=3,stage=2,"
         "difficulty=0,entrant=0,points=1/2/3/4",
         "BO - {car11} - Easy - Sweden Stage 1 - 10 points",
         "BO - {car11:6} - Easy - Sweden - 1 - 10 points"},
        {"a name of twelve without its end, no entrant", "name=ABCDEFGHIJKL,initials=XYZ,car=13",
         "ABCDEFGHIJKL - {car13} - Medium - New Zealand Stage 2 - 255 points",
         "ABC - {car13:6} - Medium - New Zealand - 2 - 255 points"},
        {"car type 14 and difficulty 3", "name=CY,car=14,difficulty=3,stages=4",
         "CY -  - Quit game - New Zealand Stage 2 - 255 points",
         "CY -  - Quit g - New Zealand - 2 - 255 points"},
        {"car type 15, a difficulty byte with high bits", "name=DI,car=0xFF,difficulty=0xFE",
         "DI -  - Hard - New Zealand Stage 2 - 255 points",
         "DI -  - Hard - New Zealand - 2 - 255 points"},
        {"the last rally", "name=EVA,rally=7,stage=0,difficulty=2,stages=3",
         "EVA - {car0} - Hard - Britain Stage 2 - 255 points",
         "EVA - {car0:6} - Hard - Britain - 2 - 255 points"},
    };
    const auto fill = [](std::string pattern)
    {
        for (size_t at = pattern.find('{'); at != std::string::npos; at = pattern.find('{'))
        {
            const size_t end = pattern.find('}', at);
            const std::string field = pattern.substr(at + 4, end - at - 4);
            const size_t colon = field.find(':');
            std::string car = CarTable_GetFullName(std::stoi(field.substr(0, colon)));
            if (colon != std::string::npos)
                car = car.substr(0, std::stoul(field.substr(colon + 1)));
            pattern.replace(at, end - at + 1, car);
        }
        return pattern;
    };
    ASSERT_STREQ(DkGetText(223), "%d points");
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(Line(SlotFile(c.pszFile)), fill(c.pszWide));
    }
    ASSERT_NO_FATAL_FAILURE(Open(320, 240));
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(Line(SlotFile(c.pszFile)), fill(c.pszNarrow));
    }
    EXPECT_FALSE(std::string(CarTable_GetFullName(5)).empty());
}

// However long the texts, a line keeps to 260 characters and to the buffer it is given; the
// points' text is the language file's, and nothing in it but its one "%d" is a conversion.
TEST_F(SlotTextTest, TheLineIsBoundedAndThePointsTextIsNoFormat)
{
    const std::string longText(200, 'W');
    UseTexts({{37, longText}, {47 + 1, longText}, {60, longText}, {223, "%s %d %n %d %% points"}});
    const std::vector<uint8_t> file = SlotFile("name=ABCDEFGHIJKL,car=5,entrant=0");
    const std::string line = Line(file, 1000);
    EXPECT_EQ(line.size(), 260u);
    EXPECT_EQ(line.rfind("ABCDEFGHIJKL - ", 0), 0u) << line;
    for (int nSize : {1, 2, 16})
        EXPECT_EQ(Line(file, nSize).size(), static_cast<size_t>(nSize - 1)) << nSize;

    UseTexts({{223, "%s %d %n %d %% points"}});
    const std::string shortLine = Line(file);
    const std::string tail = "2 - %s 0 %n %d % points";
    ASSERT_GE(shortLine.size(), tail.size());
    EXPECT_EQ(shortLine.substr(shortLine.size() - tail.size()), tail) << shortLine;

    // Below 512 pixels the rally is cut to 11 characters, the difficulty to 6.
    ASSERT_NO_FATAL_FAILURE(Open(320, 240));
    UseTexts({{60, "ABCDEFGHIJKLMNOP"}, {48, "QRSTUVWXYZ"}, {223, "%d"}});
    EXPECT_EQ(Line(file), "ABC - " + std::string(CarTable_GetFullName(5)).substr(0, 6) +
                              " - QRSTUV - ABCDEFGHIJK - 2 - 0");
}

// --- The save screen

// Yes opens the slot list; its cancel line (below the twelve slots) shows message 79 for a
// second and asks again; no ends the screen, which starts with its question at the next visit.
TEST_F(SaveGameTest, YesListsTheSlotsCancelAsksAgainAndNoEnds)
{
    PutFile(4, SlotFile("name=OLD"));
    ASSERT_NO_FATAL_FAILURE(OpenList());
    EXPECT_TRUE(SaveGame_IsSlotValid(4)) << "the list's slots are loaded";
    EXPECT_EQ(SaveGame_GetCursorForTests(), 0);
    // Down to the cancel line and no further; up stops at the first slot.
    for (int n = 0; n < SAVE_SLOTS + 2; ++n)
        Press(DK_VK_DOWN);
    EXPECT_EQ(SaveGame_GetCursorForTests(), SAVE_CANCEL_LINE);
    Tick(DK_VK_RETURN);
    ExpectMessage(79);
    EXPECT_FALSE(SaveGame_IsSlotValid(4)) << "the slots are freed on the way out";
    EXPECT_EQ(WaitOut(), 24);
    EXPECT_EQ(State(), SAVE_STATE_ASK);
    EXPECT_TRUE(Tick());
    EXPECT_EQ(State(), SAVE_STATE_QUESTION);
    EXPECT_TRUE(DkPromptBox_IsFirstChoice()) << "yes first";
    Tick(DK_VK_DOWN);
    Tick(DK_VK_RETURN);
    EXPECT_EQ(State(), SAVE_STATE_END);
    EXPECT_FALSE(Tick()) << "the screen ends";
    EXPECT_EQ(State(), SAVE_STATE_ASK);
    EXPECT_FALSE(fs::exists(SlotPath(0)));
    const std::string log = Log();
    EXPECT_NE(log.find("MOVING TO SLOT SELECTION STATE."), std::string::npos) << log;
    EXPECT_NE(log.find("GAMESAVE: Cancel chosen"), std::string::npos);
}

// The list in the installation's fonts at each size: all of it, down to the cancel line under
// the slots, lies above the results screens' bottom band, which starts at 0.94 of the height.
TEST_F(SaveGameTest, TheWholeListStandsAboveTheBottomBand)
{
    for (const auto& [nWidth, nHeight] :
         {std::pair{320, 240}, std::pair{640, 480}, std::pair{800, 600}})
    {
        SCOPED_TRACE(nWidth);
        SaveGame_ResetForTests();
        ASSERT_NO_FATAL_FAILURE(Open(nWidth, nHeight));
        ASSERT_NO_FATAL_FAILURE(OpenList());
        Frame();
        const std::vector<uint8_t> rgb = Frame();
        // The rows with ink (anything but the cleared frame's colour, that of the top left
        // corner), and the runs of them, which the gaps before the slots and the cancel line
        // part.
        std::vector<int> inked;
        for (int y = 0; y < nHeight; ++y)
            for (int x = 0; x < nWidth; ++x)
            {
                const size_t at = (static_cast<size_t>(y) * nWidth + x) * 3;
                if (!std::equal(&rgb[at], &rgb[at + 3], &rgb[0]))
                {
                    inked.push_back(y);
                    break;
                }
            }
        ASSERT_FALSE(inked.empty());
        int nLines = 1;
        for (size_t k = 1; k < inked.size(); ++k)
            nLines += inked[k] != inked[k - 1] + 1 ? 1 : 0;
        EXPECT_GE(nLines, 3) << "the title, the slots and the cancel line, each apart";
        EXPECT_LT(inked.back(), nHeight * 94 / 100);
    }
}

// An occupied slot asks before it is overwritten, "no" first: no shows message 79 and asks the
// first question again, the file untouched; yes shows 89 for four ticks, saves over it, shows 73
// for a second and ends. An empty slot saves at once the same way; the cursor stays where it
// was for the next visit.
TEST_F(SaveGameTest, AnOccupiedSlotAsksBeforeItIsOverwrittenAnEmptyOneSavesAtOnce)
{
    FillGameData();
    PutFile(2, SlotFile("name=OLD,car=3"));
    const std::vector<uint8_t> before = FileBytes(2);
    ASSERT_NO_FATAL_FAILURE(OpenList());
    MoveTo(2);
    Press(DK_VK_RETURN);
    ASSERT_EQ(State(), SAVE_STATE_QUESTION);
    EXPECT_FALSE(DkPromptBox_IsFirstChoice()) << "no first";
    Tick(DK_VK_RETURN);
    EXPECT_EQ(State(), SAVE_STATE_KEEP);
    Tick();
    ExpectMessage(79);
    EXPECT_EQ(WaitOut(), 24);
    EXPECT_EQ(State(), SAVE_STATE_ASK);
    EXPECT_EQ(FileBytes(2), before);

    ASSERT_NO_FATAL_FAILURE(OpenList());
    EXPECT_EQ(SaveGame_GetCursorForTests(), 2) << "the cursor stays";
    Press(DK_VK_RETURN);
    Press(DK_VK_UP);
    EXPECT_TRUE(DkPromptBox_IsFirstChoice());
    Tick(DK_VK_RETURN);
    EXPECT_EQ(State(), SAVE_STATE_OVERWRITE);
    Tick();
    ExpectMessage(89);
    EXPECT_EQ(WaitOut(), 4);
    EXPECT_EQ(State(), SAVE_STATE_SAVE);
    Tick();
    ExpectMessage(73);
    const std::vector<uint8_t> after = FileBytes(2);
    ASSERT_EQ(after.size(), 1708u);
    EXPECT_EQ(after[150], gaGameData[182]) << "the game data's player 1 car byte";
    EXPECT_EQ(WaitOut(), 24);
    EXPECT_EQ(State(), SAVE_STATE_END);
    EXPECT_FALSE(Tick());

    // The next visit: an empty slot saves without a question.
    ASSERT_NO_FATAL_FAILURE(OpenList());
    Press(DK_VK_DOWN);
    EXPECT_EQ(SaveGame_GetCursorForTests(), 3);
    Tick(DK_VK_RETURN);
    ExpectMessage(89);
    EXPECT_EQ(WaitOut(), 4);
    Tick();
    ExpectMessage(73);
    EXPECT_EQ(FileBytes(3).size(), 1708u);
    EXPECT_EQ(WaitOut(), 24);
    EXPECT_FALSE(Tick());
    output.clear();
    output += CaptureOutput([] { SaveGame_LoadAllSlots(); });
    EXPECT_TRUE(SaveGame_IsSlotValid(2) && SaveGame_IsSlotValid(3));
    const std::string log = Log();
    EXPECT_NE(log.find("GAMESAVE: Saving game..."), std::string::npos) << log;
}

// A message waits its duration in half seconds of ticks (12 ticks at 25 a second, 25 at 50),
// four ticks for duration 0, then goes to its next state.
TEST_F(SaveGameTest, AMessageWaitsItsDurationInHalfSeconds)
{
    struct
    {
        BOOL bo50Hz;
        int nDuration;
        int nTicks;
    } const aCases[] = {{FALSE, 0, 4}, {FALSE, 1, 12}, {FALSE, 2, 24}, {FALSE, 5, 60},
                        {TRUE, 0, 4},  {TRUE, 1, 25},  {TRUE, 2, 50}};
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(testing::Message()
                     << (c.bo50Hz ? "50" : "25") << " ticks a second, duration " << c.nDuration);
        gbo50HzMode = c.bo50Hz;
        SaveGame_ShowMessage(SAVE_STATE_KEEP, c.nDuration, "WAIT");
        EXPECT_STREQ(SaveGame_GetMessageForTests(), "WAIT");
        EXPECT_EQ(WaitOut(), c.nTicks);
        EXPECT_EQ(State(), SAVE_STATE_KEEP);
    }
}

// A save that fails says so: message 79, then the first question again; the failure is logged
// and reported. Both ways: the record cannot be made (the heap is full), the file cannot be
// written (the save folder is a file).
TEST_F(SaveGameTest, AFailedSaveShowsMessage79AndAsksAgain)
{
    for (bool boHeapFull : {false, true})
    {
        SCOPED_TRACE(boHeapFull ? "no room for the record" : "the file cannot be written");
        SaveGame_ResetForTests();
        ASSERT_NO_FATAL_FAILURE(OpenList());
        Tick(DK_VK_RETURN);
        ExpectMessage(89);
        WaitOut();
        ASSERT_EQ(State(), SAVE_STATE_SAVE);
        if (boHeapFull)
            output += CaptureOutput(
                []
                {
                    for (size_t uBlock = 1 << 20; uBlock >= 8; uBlock /= 2)
                        while (DkHeapAlloc(uBlock) != nullptr)
                        {
                        }
                });
        else
        {
            fs::remove_all(hardDisk / "save");
            WriteWholeFile((hardDisk / "save").string(), "not a folder");
        }
        const uint32_t uReports = DkGetReportCount();
        Tick();
        ExpectMessage(79);
        EXPECT_GT(DkGetReportCount(), uReports) << "reported";
        EXPECT_EQ(WaitOut(), 24);
        EXPECT_EQ(State(), SAVE_STATE_ASK);
        Tick();
        EXPECT_EQ(State(), SAVE_STATE_QUESTION) << "asked again";
        EXPECT_FALSE(fs::exists(SlotPath(0)));
    }
    const std::string log = Log();
    EXPECT_NE(log.find("SaveGame_WriteSlot: no room for slot 0's record"), std::string::npos)
        << log;
    EXPECT_NE(log.find("SaveGame_WriteSlot: SAVE\\SAVESLOT0.dks could not be written"),
              std::string::npos)
        << log;
}

// The two questions: the save question (text 74) with yes first and the overwrite question (88)
// with no first, each at 0.45 above its two choices (texts 14 and 15) at 0.5 and 0.55, in the
// title font and the result fonts, yellow, grey and white, with the pause menu's sounds (silent
// until the pause menu has been built).
TEST_F(SaveGameTest, TheQuestionsAndTheirSounds)
{
    for (int nWhich : {0, 1})
    {
        SCOPED_TRACE(nWhich);
        const DK_PROMPT_BOX* p = SaveGame_GetPromptForTests(nWhich);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->nTitleId, nWhich == 0 ? 74 : 88);
        EXPECT_EQ(p->nFirstByDefault != 0, nWhich == 0);
        EXPECT_EQ(p->pszTitle, nullptr);
        EXPECT_EQ(p->xTitleX, kOne / 2);
        EXPECT_EQ(p->xTitleY, 29491);
        EXPECT_EQ(p->nTitleJustification, 0x32);
        EXPECT_EQ(p->nFirstId, 14);
        EXPECT_EQ(p->xFirstY, kOne / 2);
        EXPECT_EQ(p->nSecondId, 15);
        EXPECT_EQ(p->xSecondY, 36045);
        EXPECT_EQ(p->nFirstJustification, 0x12);
        EXPECT_EQ(p->nSecondJustification, 0x12);
        EXPECT_EQ(p->ppTitleFont, &gpTitleFont);
        EXPECT_EQ(p->ppChoiceFont, &gpResultFont);
        EXPECT_EQ(p->ppHardware6ChoiceFont, &gpResultGrFont);
        EXPECT_EQ(0, std::memcmp(p->pTitleColour, kYellow.data(), 4));
        EXPECT_EQ(0, std::memcmp(p->pNormalColour, kGrey.data(), 4));
        EXPECT_EQ(0, std::memcmp(p->pHighlightColour, kWhite.data(), 4));
        EXPECT_EQ(p->pFeedback, PauseMenu_GetFirstSoundTable());
    }
    PauseMenu_ResetForTests();
    const DK_MENU_FEEDBACK* pSounds = PauseMenu_GetFirstSoundTable();
    EXPECT_EQ(pSounds->pfnMoved, nullptr);
    EXPECT_EQ(pSounds->pfnChanged, nullptr);
    EXPECT_EQ(pSounds->pfnOpened, nullptr);
    EXPECT_EQ(pSounds->pfnWentBack, nullptr);
    // Moving and answering without them plays nothing and stops nothing.
    Tick();
    Press(DK_VK_DOWN);
    Press(DK_VK_UP);
    Tick(DK_VK_RETURN);
    EXPECT_EQ(State(), SAVE_STATE_OPEN_LIST);
    // The pause menu's build fills the table the questions share.
    output += CaptureOutput([] { PauseMenu_Build(); });
    EXPECT_NE(pSounds->pfnMoved, nullptr);
    EXPECT_NE(pSounds->pfnOpened, nullptr);
    EXPECT_NE(pSounds->pfnWentBack, nullptr);
    PauseMenu_ResetForTests();
}

// The drawing: nothing on the first frame after the state changed; the question as the prompt
// draws it; the list's title in yellow, the twelve slots (a saved one's line, text 75 for an
// empty one) and after a gap the cancel line (76), the cursor's line white and the others grey;
// a message in white at the middle; "NOTHING TO DISPLAY???" in a state with nothing to draw.
TEST_F(SaveGameTest, EachStateDrawsOnlyFromItsSecondFrame)
{
    PutFile(1, SlotFile("name=ANNA,car=5"));
    SaveGame_SetPrinterForTests(RecordPrint);
    DkPromptBox_SetPrinter(RecordPrint);
    const auto draw = []
    {
        gPrinted.clear();
        SaveGame_Draw();
        return gPrinted;
    };

    Tick();
    EXPECT_TRUE(draw().empty()) << "the question's first frame";
    std::vector<Printed> seen = draw();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].text, DkGetText(74));
    EXPECT_EQ(seen[0].colour, kYellow);
    EXPECT_EQ(seen[1].text, DkGetText(14));
    EXPECT_EQ(seen[1].colour, kWhite);
    EXPECT_EQ(seen[2].text, DkGetText(15));
    EXPECT_EQ(seen[2].colour, kGrey);

    Press(DK_VK_RETURN);
    ASSERT_EQ(State(), SAVE_STATE_CHOOSE);
    Press(DK_VK_DOWN);
    EXPECT_TRUE(draw().empty()) << "the list's first frame";
    seen = draw();
    ASSERT_EQ(seen.size(), 14u);
    EXPECT_EQ(seen[0].text, DkGetText(71));
    EXPECT_EQ(seen[0].colour, kYellow);
    EXPECT_EQ(seen[0].xY, Fraction(0.3));
    EXPECT_EQ(seen[0].pFont, gpTitleFont);
    EXPECT_EQ(seen[1].xY, Fraction(0.3) + kOne / 20 + Fraction(0.075));
    for (int n = 0; n < SAVE_SLOTS; ++n)
    {
        const Printed& line = seen[static_cast<size_t>(1 + n)];
        EXPECT_EQ(line.text, n == 1 ? SaveGame_GetSlotText(1) : DkGetText(75)) << n;
        EXPECT_EQ(line.colour, n == 1 ? kWhite : kGrey) << n;
        EXPECT_EQ(line.xX, kOne / 2);
        EXPECT_EQ(line.nJustification & 0x0F, DKJ_CENTRE);
        EXPECT_EQ(line.pFont, gpResultFont);
    }
    EXPECT_EQ(std::string(SaveGame_GetSlotText(1)).rfind("ANNA - ", 0), 0u);
    EXPECT_EQ(seen[13].text, DkGetText(76));
    EXPECT_EQ(seen[13].colour, kGrey);
    EXPECT_EQ(seen[13].xY, seen[12].xY + kOne / 20 + Fraction(0.075));

    MoveTo(SAVE_CANCEL_LINE);
    seen = draw();
    ASSERT_EQ(seen.size(), 14u) << "the same state: drawn at once";
    EXPECT_EQ(seen[13].colour, kWhite);
    EXPECT_EQ(seen[2].colour, kGrey);

    Tick(DK_VK_RETURN);
    EXPECT_TRUE(draw().empty()) << "the message's first frame";
    seen = draw();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, DkGetText(79));
    EXPECT_EQ(seen[0].colour, kWhite);
    EXPECT_EQ(seen[0].xX, kOne / 2);
    EXPECT_EQ(seen[0].xY, Fraction(0.4));
    EXPECT_EQ(seen[0].pFont, gpResultFont);

    WaitOut();
    ASSERT_EQ(State(), SAVE_STATE_ASK);
    EXPECT_TRUE(draw().empty());
    EXPECT_TRUE(draw().empty());
    EXPECT_NE(Log().find("NOTHING TO DISPLAY???"), std::string::npos);
}

// Golden frames, looked at: the slot list with two saved slots among empty ones and the cursor on
// the second, at 800x600 (the demo's result font, 16 pixels high from 640x480 up, leaves the
// thirteen lines no room below 0.3 of a smaller screen); the save question; the message that a
// game was not saved.
TEST_F(SaveGameTest, GoldenFramesOfTheListAQuestionAndAMessage)
{
    PutFile(0, SlotFile("name=CLARA,car=3,rally=2,stage=1,difficulty=1,entrant=0,points=10/8"));
    PutFile(3, SlotFile("name=BORIS,car=4,rally=0,stage=2,stages=4,difficulty=2,entrant=5"));
    ASSERT_NO_FATAL_FAILURE(Open(800, 600));
    ASSERT_NO_FATAL_FAILURE(OpenList());
    MoveTo(3);
    ExpectGolden("savegame_list");
    SaveGame_ResetForTests();
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    Tick();
    ExpectGolden("savegame_question");
    SaveGame_ShowMessage(SAVE_STATE_ASK, 2, DkGetText(79));
    ExpectGolden("savegame_message");
}

// The screen's tick on the timer thread, saving into an empty slot, while this thread draws
// frame after frame: every frame takes the tick's state whole, the question's choice moved by
// the tick while the frames draw it, and the save lands.
std::atomic<int> gnScreenTicks{0};
std::atomic<bool> gboScreenEnded{false};
// The ticks the question's choice goes down and up again, every third tick, ending on yes.
constexpr int kChoiceMoveTicks = 60;

int ScreenTick()
{
    // The choice moved, then yes at the tick after, down to slot 1 three ticks later and select
    // three after that; the keys let go between.
    const int n = gnScreenTicks++;
    int nKey = 0;
    if (n > 0 && n <= kChoiceMoveTicks && n % 3 == 0)
        nKey = (n / 3) % 2 != 0 ? DK_VK_DOWN : DK_VK_UP;
    else if (n == kChoiceMoveTicks + 3 || n == kChoiceMoveTicks + 9)
        nKey = DK_VK_RETURN;
    else if (n == kChoiceMoveTicks + 6)
        nKey = DK_VK_DOWN;
    if (nKey != 0)
        WinKeyEvent(nKey, TRUE);
    if (!gboScreenEnded && !SaveGame_Update())
        gboScreenEnded = true;
    if (nKey != 0)
        WinKeyEvent(nKey, FALSE);
    return 0;
}

TEST_F(SaveGameTest, TheTickOnTheTimerThreadAndTheDrawingMeetOnlyThroughACopy)
{
    FillGameData();
    PutFile(4, SlotFile("name=ANNA"));
    gnScreenTicks = 0;
    gboScreenEnded = false;
    int nFrames = 0;
    output.clear();
    // The prints recorded, so that nothing but the screen's own state is shared.
    SaveGame_SetPrinterForTests(RecordPrint);
    DkPromptBox_SetPrinter(RecordPrint);
    output += CaptureOutput(
        [&]
        {
            ASSERT_TRUE(DkStartTimerProcedure(2, ScreenTick, 500));
            while (!gboScreenEnded)
            {
                gPrinted.clear();
                SaveGame_Draw();
                ++nFrames;
            }
            DkStopTimerProcedure();
        });
    EXPECT_GT(nFrames, 0);
    EXPECT_EQ(FileBytes(1).size(), 1708u) << output;
    EXPECT_EQ(State(), SAVE_STATE_ASK);
    EXPECT_EQ(CountReports(output), 0) << output;
}

} // namespace
