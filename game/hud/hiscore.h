// The hi-score code: a result packed into a 32-bit datum and an extra byte (its kind in bits 0-1,
// its check value in bits 2-7), turned into the digits the player can show outside the game.
#pragma once

#include <cstdint>
#include <vector>

// Callers give a code buffer of at least this many bytes.
#define HISCORE_CODE_SIZE 16

// Makes the code of a datum and its extra byte into pszOut, keyed with nKey when it is above 0.
// The datum and the extra byte are read only: the caller's stay as they were.
void HiScore_MakeCode(int nKey, uint32_t* puDatum, uint8_t* puExtra, char* pszOut);

// Test hooks: every call from the start of a recording, in order, and the text the calls write
// meanwhile (none given: an empty text).
struct HiScoreCall
{
    int nKey;
    uint32_t uDatum;
    uint8_t uExtra;
    bool operator==(const HiScoreCall&) const = default;
};
void HiScore_StartRecordingForTests(const char* pszCode);
const std::vector<HiScoreCall>& HiScore_GetCallsForTests(void);
// Stops the recording and forgets its calls.
void HiScore_ResetForTests(void);
