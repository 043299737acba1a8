// The hi-score code: a result packed into a 32-bit datum and an extra byte (its kind in bits 0-1,
// its check value in bits 2-7), turned into the digits the player can show outside the game.
#pragma once

#include <cstdint>
#include <vector>

// A code: 5 to 15 digits and the terminating zero. Callers pass the whole buffer, never less.
#define HISCORE_CODE_SIZE 16
struct HiScoreCode
{
    char sz[HISCORE_CODE_SIZE];
};

// The results a code is made of, as GenerateHiScoreString takes them.
#define HISCORE_POINTS 0 // the championship points
#define HISCORE_RALLY 1  // a rally total, in hundredths
#define HISCORE_STAGE 2  // a stage time, in hundredths
// The same kinds as the extra byte's bits 0-1 hold them.
#define HISCORE_TYPE_STAGE 0
#define HISCORE_TYPE_RALLY 1
#define HISCORE_TYPE_POINTS 2

// The code of a result of local player nPlayer (0 or 1: whose car type and gearbox bit, and for
// the points whose entrant's rally wins, go in) into pOut: uValue is the time in hundredths or
// the points. The calendar place and the difficulty come from the game data, the salt from the
// end-of-stage screens' hi-score random value. nKey is 0 for a record code, or the entry-code
// number the player gave for an entry code. On the last bonus rally the code is a single blank;
// an unknown kind is logged and leaves pOut as it was.
void GenerateHiScoreString(int nKind, int nPlayer, uint32_t uValue, HiScoreCode* pOut,
                           int32_t nKey);
// Makes the code of a datum and its extra byte into pOut, keyed with nKey when it is above 0.
// The datum and the extra byte are read only: the caller's stay as they were.
void HiScore_MakeCode(int32_t nKey, const uint32_t* puDatum, const uint8_t* puExtra,
                      HiScoreCode* pOut);
// The last step: the digits of the scrambled datum and extra byte, closed by their checksum.
void HiScore_FormatCode(int32_t nKey, uint32_t uDatum, uint8_t uExtra, HiScoreCode* pOut);

// Test hooks: while recording, HiScore_MakeCode makes no code but notes every call, in order,
// and writes the text given (none given: an empty text).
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
