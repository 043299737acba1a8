// A saved-game slot's record as the front end's tests place it: the fields the load-game list,
// its summary and the load read, every other byte zero, sealed as a valid slot.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "game/hud/savegame.h"

struct Slot
{
    const char* pszName = "ANNA"; // player 1's, up to 12 bytes, without an end at 12
    uint8_t uCar1 = 2;            // record 150
    uint8_t uCar2 = 3;            // record 306
    uint8_t uSelection = 0x21;    // record 328: country, stage index << 4
    uint8_t uStages = 6;          // record 325
    uint8_t uType = 0x04;         // record 326: mode, players << 2, special 5, secret 6
    uint8_t uDifficulty = 1;      // record 1,702
    int nPlayer1Entrant = -1;     // the entrant with player 1's bit, or none
    uint8_t aPoints[8] = {};      // its points per rally
    // Player 1's initials, the field right behind the name: what a reader past a name of twelve
    // would show.
    const char* pszInitials = "XYZ";
    const char* pszSecondName = ""; // player 2's, up to 12 bytes
    // The seal's key; by default 0xAA000000 with the selection in its low byte.
    std::optional<uint32_t> uKey = std::nullopt;
};

inline SaveSlotRecord MakeSlot(const Slot& s)
{
    SaveSlotRecord record{};
    uint8_t* p = reinterpret_cast<uint8_t*>(&record);
    const auto put = [p](int nOffset, const char* pszText, size_t uMost)
    { std::memcpy(p + nOffset, pszText, std::min(std::strlen(pszText), uMost)); };
    put(SAVE_PLAYERS, s.pszName, 12);
    put(SAVE_PLAYERS + 12, s.pszInitials, 3);
    put(SAVE_PLAYERS + SAVE_PLAYER_SIZE, s.pszSecondName, 12);
    p[SAVE_CAR_TYPE] = s.uCar1;
    p[SAVE_CAR_TYPE + SAVE_PLAYER_SIZE] = s.uCar2;
    p[SAVE_SELECTION] = s.uSelection;
    p[SAVE_COUNTRY_WORD + 1] = s.uStages;
    p[SAVE_GAME_TYPE] = s.uType;
    record.uDifficulty = s.uDifficulty;
    if (s.nPlayer1Entrant >= 0)
    {
        const int nAt = SAVE_ENTRANTS + s.nPlayer1Entrant * SAVE_ENTRANT_SIZE;
        std::memcpy(p + nAt + SAVE_ENTRANT_POINTS, s.aPoints, 8);
        p[nAt + SAVE_ENTRANT_PLAYER] = 0x10;
    }
    SaveGame_SealForTests(&record, s.uKey.value_or(0xAA000000u | s.uSelection));
    return record;
}
