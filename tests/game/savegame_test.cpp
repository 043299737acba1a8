// The saved-game slots: the three-byte summary the lists show of a slot record, and which
// placed records the slot table takes as valid.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include <gtest/gtest.h>

#include "game/hud/savegame.h"

namespace
{

void Put(SaveSlotRecord& record, int nOffset, uint8_t uValue)
{
    reinterpret_cast<uint8_t*>(&record)[nOffset] = uValue;
}

void Put32(SaveSlotRecord& record, int nOffset, uint32_t uValue)
{
    for (int i = 0; i < 4; ++i)
        Put(record, nOffset + i, static_cast<uint8_t>(uValue >> (8 * i)));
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

class SaveGameSlotsTest : public testing::Test
{
protected:
    void SetUp() override { SaveGame_ClearSlotsForTests(); }
    void TearDown() override { SaveGame_ClearSlotsForTests(); }
};

SaveSlotRecord Sealed(uint32_t uKey, uint8_t uMark)
{
    SaveSlotRecord record{};
    std::memset(record.aPayload, uMark, sizeof record.aPayload);
    SaveGame_SealForTests(&record, uKey);
    return record;
}

// A slot is valid when its magic, its length word and its check word (the key's complement)
// are right; the key's top byte plays no part. An invalid slot gives no record, and the dates
// of slots without a record read "EMPTY SLOT".
TEST_F(SaveGameSlotsTest, OnlyARecordWithItsMagicLengthAndCheckIsValid)
{
    struct
    {
        const char* pszWhat;
        bool boPlaced;
        // Applied to a sealed record.
        void (*pfnSpoil)(SaveSlotRecord&);
        bool boValid;
    } const aCases[] = {
        {"sealed", true, nullptr, true},
        {"sealed, the key's top byte not 0xAA", true,
         [](SaveSlotRecord& r) { SaveGame_SealForTests(&r, 0x00345678u); }, true},
        {"sealed, a key of 0", true, [](SaveSlotRecord& r) { SaveGame_SealForTests(&r, 0); }, true},
        {"magic one bit off", true, [](SaveSlotRecord& r) { Put32(r, 4, 0x12348764u); }, false},
        {"magic in the wrong byte order", true, [](SaveSlotRecord& r) { Put32(r, 4, 0x65873412u); },
         false},
        {"length 1,679", true, [](SaveSlotRecord& r) { Put32(r, 8, 1679); }, false},
        {"length 1,708", true, [](SaveSlotRecord& r) { Put32(r, 8, 1708); }, false},
        {"check word equal to the key", true,
         [](SaveSlotRecord& r) { std::memcpy(r.aCheck, r.aKey, 4); }, false},
        {"check word's top bit off", true, [](SaveSlotRecord& r) { r.aCheck[3] ^= 0x80; }, false},
        {"all zeros", true, [](SaveSlotRecord& r) { r = SaveSlotRecord{}; }, false},
        {"not placed", false, nullptr, false},
    };
    static_assert(std::size(aCases) <= SAVE_SLOTS);
    SaveSlotRecord aPlaced[SAVE_SLOTS];
    for (int n = 0; n < static_cast<int>(std::size(aCases)); ++n)
    {
        aPlaced[n] = Sealed(0xAA123456u + static_cast<uint32_t>(n), static_cast<uint8_t>(n + 1));
        if (aCases[n].pfnSpoil != nullptr)
            aCases[n].pfnSpoil(aPlaced[n]);
        if (aCases[n].boPlaced)
            SaveGame_SetSlotForTests(n, &aPlaced[n], "1 JAN 2001");
    }
    // Nothing is valid before the slots are loaded.
    for (int n = 0; n < SAVE_SLOTS; ++n)
        EXPECT_FALSE(SaveGame_IsSlotValid(n)) << n;

    ASSERT_TRUE(SaveGame_LoadAllSlots());
    for (int n = 0; n < static_cast<int>(std::size(aCases)); ++n)
    {
        SCOPED_TRACE(aCases[n].pszWhat);
        EXPECT_EQ(SaveGame_IsSlotValid(n) != FALSE, aCases[n].boValid);
        const SaveSlotRecord* pSlot = SaveGame_GetSlot(n);
        if (!aCases[n].boValid)
        {
            EXPECT_EQ(pSlot, nullptr);
            continue;
        }
        ASSERT_NE(pSlot, nullptr);
        EXPECT_EQ(std::memcmp(pSlot, &aPlaced[n], sizeof *pSlot), 0) << "the record as placed";
        EXPECT_STREQ(SaveGame_GetSlotDate(n), "1 JAN 2001");
    }
    for (int n : {-1, SAVE_SLOTS, 1 << 30})
    {
        EXPECT_FALSE(SaveGame_IsSlotValid(n)) << n;
        EXPECT_EQ(SaveGame_GetSlot(n), nullptr) << n;
        EXPECT_STREQ(SaveGame_GetSlotDate(n), "EMPTY SLOT") << n;
    }
    EXPECT_STREQ(SaveGame_GetSlotDate(static_cast<int>(std::size(aCases)) - 1), "EMPTY SLOT");
    EXPECT_STREQ(SaveGame_GetSlotDate(SAVE_SLOTS - 1), "EMPTY SLOT");

    // Freed, no slot is valid, until the next load.
    SaveGame_FreeSlots();
    for (int n = 0; n < SAVE_SLOTS; ++n)
    {
        EXPECT_FALSE(SaveGame_IsSlotValid(n)) << n;
        EXPECT_EQ(SaveGame_GetSlot(n), nullptr) << n;
    }
    ASSERT_TRUE(SaveGame_LoadAllSlots());
    EXPECT_TRUE(SaveGame_IsSlotValid(0));
}

} // namespace
