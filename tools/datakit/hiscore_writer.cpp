/*
 * Turns a result's fields into the game's hi-score code text. FormatHiScore checks a
 * comma-separated NAME=VALUE list against the rules for the chosen kind and fills a HiScoreFields.
 * HiScoreCode then packs the fields with PackResult, salts them, shifts each byte by sums of the
 * key texts, adds a checksum, applies any key, and writes the digits least significant first.
 */
#include "tools/datakit/hiscore_writer.h"

#include <array>
#include <charconv>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace datakit
{

namespace
{

// The key texts; a byte past a text's end counts as 0.
constexpr std::string_view kTextA = "hun7ylo4p";
constexpr std::string_view kTextB = "+.;{~)<|?R";
constexpr std::string_view kTextC = "^~?RFV#TGB";

// Reading past a text's end gives 0. For example, At(kTextA, 10) and At(kTextA, 9) are both 0,
// because kTextA has 9 characters.
unsigned At(std::string_view text, size_t i)
{
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
}

// Fields laid from bit 0 up: (width, value), each value cut to its width.
uint32_t Pack(std::initializer_list<std::pair<int, uint32_t>> fields)
{
    // The field widths of each kind add up to exactly 32. The 64-bit sum leaves room for the last
    // shift, and the cast keeps the low 32 bits.
    uint64_t datum = 0;
    int bit = 0;
    for (const auto& [width, value] : fields)
    {
        // Each value is reduced modulo 2^width. For example, wins 255 in 4 bits becomes 15, and
        // minutes 70 in 6 bits becomes 6.
        datum += static_cast<uint64_t>(value % (1u << width)) << bit;
        bit += width;
    }
    return static_cast<uint32_t>(datum);
}

// Holds the salted 32-bit datum and the extra byte, before the key texts shift them.
struct Packed
{
    uint32_t datum;
    unsigned extra;
};

Packed PackResult(HiScoreKind kind, const HiScoreFields& f)
{
    // For example, time 12345 gives minutes 2, seconds 3 (123 % 60) and hundredths 45. Minutes
    // above 63 are later cut by Pack.
    const uint32_t minutes = f.time / 6000, seconds = f.time / 100 % 60, hundredths = f.time % 100;
    uint32_t datum = 0;
    unsigned type = 0;
    switch (kind)
    {
        case HiScoreKind::Stage:
            datum = Pack({{6, minutes},
                          {3, f.rally},
                          {3, f.stage},
                          {4, f.car},
                          {6, seconds},
                          {7, hundredths},
                          {1, f.gearbox},
                          {2, 1}});
            type = 0;
            break;
        case HiScoreKind::Rally:
            datum = Pack({{6, minutes},
                          {3, f.rally},
                          {4, f.car},
                          {1, f.gearbox},
                          {6, seconds},
                          {7, hundredths},
                          {5, 11}});
            type = 1;
            break;
        case HiScoreKind::Points:
            datum = Pack({{4, f.car},
                          {1, f.gearbox},
                          {4, f.wins},
                          {7, f.points},
                          {2, f.difficulty},
                          {14, 5782}});
            type = 2;
            break;
        case HiScoreKind::Raw:
            // Raw returns its datum as given and skips the salt below. Only extra is cut to a
            // byte.
            return {f.datum, f.extra % 256};
    }
    // Salt bits 1-6 are repeated into all four bytes by XOR. For example, random 5 gives salt 10
    // on each byte and extra = type + 20.
    const unsigned salt = (f.random % 64) * 2;
    return {datum ^ (salt * 0x01010101u), type + (f.random % 64) * 4};
}

} // namespace

std::string HiScoreCode(HiScoreKind kind, const HiScoreFields& fields)
{
    const Packed packed = PackResult(kind, fields);
    std::array<unsigned, 4> bytes{};
    for (size_t i = 0; i < 4; ++i)
    {
        const unsigned shift =
            At(kTextA, i) + At(kTextB, i) + At(kTextC, i) + 3 * At(kTextA, 10 - i);
        bytes[i] = ((packed.datum >> (8 * i)) + shift) % 256;
    }
    unsigned extra = (packed.extra + At(kTextA, 4) + At(kTextB, 4) + At(kTextC, 4) + At(kTextA, 6) +
                      At(kTextB, 6) + At(kTextC, 6)) %
                     256;
    // The checksum is taken from the shifted bytes before the key is XORed in, so a key never
    // changes it.
    const unsigned checksum = (bytes[0] + bytes[1] + bytes[2] + bytes[3] + extra + 2) % 256;
    uint32_t datum = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24;
    // A key of 0 or below leaves the datum and extra unchanged.
    if (fields.key > 0)
    {
        datum ^= static_cast<uint32_t>(fields.key);
        extra ^= static_cast<uint32_t>(fields.key) % 256;
    }
    // A zero datum contributes no digits, so the code is then just the five tail digits.
    std::string digits = datum == 0 ? "" : std::to_string(datum);
    std::string code(digits.rbegin(), digits.rend());
    unsigned tail = extra * 256 + checksum;
    // The tail is at most 255 * 256 + 255 = 65535, so five digits always hold it. For example,
    // tail 513 is written "31500".
    for (int i = 0; i < 5; ++i, tail /= 10)
        code += static_cast<char>('0' + tail % 10);
    return code;
}

namespace
{

// Accepts decimal only, with an optional leading '-'. Empty text, text that fails to parse, and
// text with trailing characters all give nullopt.
std::optional<int64_t> SignedNumber(std::string_view text)
{
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

[[noreturn]] void Refuse(std::string_view field, const std::string& why)
{
    throw Error("hi-score field '" + std::string(field) + "': " + why);
}

// Says which field name a kind accepts, its inclusive maximum, and the HiScoreFields member that
// receives the value.
struct FieldRule
{
    std::string_view name;
    uint64_t max;
    uint32_t HiScoreFields::*member;
};

constexpr FieldRule kTime{"time", 4294967295u, &HiScoreFields::time};
constexpr FieldRule kPoints{"points", 4294967295u, &HiScoreFields::points};
constexpr FieldRule kRally{"rally", 15, &HiScoreFields::rally};
constexpr FieldRule kStage{"stage", 15, &HiScoreFields::stage};
constexpr FieldRule kCar{"car", 15, &HiScoreFields::car};
constexpr FieldRule kGearbox{"gearbox", 1, &HiScoreFields::gearbox};
constexpr FieldRule kWins{"wins", 255, &HiScoreFields::wins};
constexpr FieldRule kDifficulty{"difficulty", 3, &HiScoreFields::difficulty};
constexpr FieldRule kRandom{"random", 63, &HiScoreFields::random};
constexpr FieldRule kDatum{"datum", 4294967295u, &HiScoreFields::datum};
constexpr FieldRule kExtra{"extra", 255, &HiScoreFields::extra};

} // namespace

// Throws Error for an unknown kind or for the first bad field. An empty list gives all-zero
// fields, while a trailing comma leaves an empty field that fails the NAME=VALUE check.
std::string FormatHiScore(std::string_view kindName, std::string_view fields)
{
    HiScoreKind kind;
    std::vector<FieldRule> rules;
    if (kindName == "stage")
    {
        kind = HiScoreKind::Stage;
        rules = {kTime, kRally, kStage, kCar, kGearbox, kRandom};
    }
    else if (kindName == "rally")
    {
        kind = HiScoreKind::Rally;
        rules = {kTime, kRally, kCar, kGearbox, kRandom};
    }
    else if (kindName == "points")
    {
        kind = HiScoreKind::Points;
        rules = {kPoints, kCar, kGearbox, kWins, kDifficulty, kRandom};
    }
    else if (kindName == "raw")
    {
        kind = HiScoreKind::Raw;
        rules = {kDatum, kExtra};
    }
    else
        throw Error("no hi-score kind '" + std::string(kindName) +
                    "' (stage, rally, points or raw)");

    HiScoreFields result;
    // Names are stored wrapped in commas, so a lookup matches only a whole name and not a
    // substring of another.
    std::string seen = ",";
    size_t at = 0;
    while (!fields.empty())
    {
        const size_t comma = fields.find(',', at);
        const std::string_view field =
            fields.substr(at, comma == std::string_view::npos ? comma : comma - at);
        const size_t equals = field.find('=');
        if (equals == std::string_view::npos)
            Refuse(field, "not NAME=VALUE");
        const std::string_view name = field.substr(0, equals);
        const std::string_view value = field.substr(equals + 1);
        const std::string tag = "," + std::string(name) + ",";
        if (seen.find(tag) != std::string::npos)
            Refuse(field, "given twice");
        seen += std::string(name) + ",";
        if (name == "key")
        {
            const std::optional<int64_t> key = SignedNumber(value);
            if (!key || *key < -2147483648LL || *key > 2147483647LL)
                Refuse(field, "the key is not a number from -2147483648 to 2147483647");
            result.key = static_cast<int32_t>(*key);
        }
        else
        {
            const FieldRule* rule = nullptr;
            for (const FieldRule& s : rules)
                if (s.name == name)
                    rule = &s;
            if (rule == nullptr)
                Refuse(field, "no such field for a " + std::string(kindName) + " code");
            const std::optional<uint64_t> n = ParseNumber(value);
            if (!n || *n > rule->max)
                Refuse(field, "not a number from 0 to " + std::to_string(rule->max));
            // Each rule's maximum is at most 4294967295, so the checked value fits in the uint32_t
            // member.
            result.*(rule->member) = static_cast<uint32_t>(*n);
        }
        if (comma == std::string_view::npos)
            break;
        at = comma + 1;
    }
    return HiScoreCode(kind, result);
}

} // namespace datakit
