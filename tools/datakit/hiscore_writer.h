// The hi-score codes the game shows for a result, made from the result's fields, for the tests
// that check the game's codes and for anyone who wants to see what a result's code is.
//
// A result is packed into a 32-bit datum, from bit 0 up:
//   stage time   minutes (6 bits), rally (3), stage (3), car (4), seconds (6), hundredths (7),
//                gearbox (1), then the filler 1 in 2 bits
//   rally total  minutes (6), rally (3), car (4), gearbox (1), seconds (6), hundredths (7),
//                then the filler 11 in 5 bits
//   points       car (4), gearbox (1), rally wins (4), points (7), difficulty (2), then the
//                filler 5782 in 14 bits
// and an extra byte: the type (0 stage, 1 rally, 2 points) in bits 0-1 and the random salt
// (0-63) in bits 2-7. Every field is cut to its width. Each datum byte is XORed with twice the
// salt, each byte and the extra byte are moved on by sums of three fixed key texts, a checksum
// (the four bytes, the extra byte and 2, modulo 256) is taken, and a key above 0 is XORed into
// the datum and, cut to a byte, into the extra byte. The code is the datum's decimal digits
// least significant first (none for 0), then the five digits of extra x 256 + checksum, also
// least significant first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/datakit/file_io.h" // Error

namespace datakit
{

enum class HiScoreKind
{
    Stage,
    Rally,
    Points,
    Raw, // a datum and extra byte as they are after the salt, before the key texts
};

struct HiScoreFields
{
    uint32_t time = 0;   // hundredths (stage, rally)
    uint32_t points = 0; // (points)
    uint32_t rally = 0, stage = 0, car = 0, gearbox = 0;
    uint32_t wins = 0;             // the entrant's wins byte (points)
    uint32_t difficulty = 0;       // (points)
    uint32_t random = 0;           // the salt, 0 to 63
    int32_t key = 0;               // 0 or below: no key
    uint32_t datum = 0, extra = 0; // (raw)
};

// The code text of a result.
std::string HiScoreCode(HiScoreKind kind, const HiScoreFields& fields);

// The code of `kind` ("stage", "rally", "points" or "raw") and `fields`, a comma-separated list
// of NAME=VALUE in any order, each at most once, the ones left out 0:
//   stage   time, rally, stage, car, gearbox, random, key
//   rally   time, rally, car, gearbox, random, key
//   points  points, car, gearbox, wins, difficulty, random, key
//   raw     datum, extra, key
// time, points and datum 0 to 4294967295; rally, stage and car 0 to 15; gearbox 0 or 1; wins
// and extra 0 to 255; difficulty 0 to 3; random 0 to 63; key -2147483648 to 2147483647. Numbers
// are decimal or hexadecimal with 0x (key: decimal, a leading '-' allowed). Throws Error naming
// the kind or the first malformed field.
std::string FormatHiScore(std::string_view kind, std::string_view fields);

} // namespace datakit
